#pragma once

// The PS1-mode CD-ROM controller at the IOP's byte registers 0x1F801800-0x1F801803.
// Software writes parameters and a command byte; the controller answers after a delay
// (IOP event 17) with an interrupt on I_STAT bit 2 and a few response bytes. A read
// command then delivers sectors one by one (IOP event 18), each announced by an
// interrupt; the sector is taken through the data register or IOP DMA channel 3. Sectors
// come from the active disc source through the disc access layer.
//
// Thread use: core thread only, inside IOP execution.

#include "Utilities/Dependencies.h"

#include <cstddef>

class StateFreezeBase;

static const u32 CdromSectorBufferSize = 2352;

// Command bytes; the codes 0x17, 0x18, 0x1D and those above 0x1E have no name.
enum CdromCommand : u8 {
    CdlSync = 0x00,
    CdlNop = 0x01,
    CdlSetloc = 0x02,
    CdlPlay = 0x03,
    CdlForward = 0x04,
    CdlBackward = 0x05,
    CdlReadN = 0x06,
    CdlStandby = 0x07,
    CdlStop = 0x08,
    CdlPause = 0x09,
    CdlInit = 0x0A,
    CdlMute = 0x0B,
    CdlDemute = 0x0C,
    CdlSetfilter = 0x0D,
    CdlSetmode = 0x0E,
    CdlGetmode = 0x0F,
    CdlGetlocL = 0x10,
    CdlGetlocP = 0x11,
    Cdl18 = 0x12,
    CdlGetTN = 0x13,
    CdlGetTD = 0x14,
    CdlSeekL = 0x15,
    CdlSeekP = 0x16,
    CdlTest = 0x19,
    CdlID = 0x1A,
    CdlReadS = 0x1B,
    CdlReset = 0x1C,
    CDlReadToc = 0x1E,
};

// The controller's state, saved and loaded raw as the block "cdrom": the layout is the
// savestate format. Every byte not named is reserved and zero after reset.
struct CdromState {
    u8 dataRequest; // a sector has arrived; status bit 6
    u8 reserved1;
    u8 irqMask; // 0x18 keeps command completions off the line
    u8 reserved3;
    u8 indexStatus;                         // bits 0-1 register index, bit 7 busy
    u8 irqType;                             // 0 none, 1 sector, 2 complete, 3 first reply, 5 error
    u8 driveStatus;                         // bit 0 error, 1 motor, 5 reading, 7 playing
    u8 sectorBuffer[CdromSectorBufferSize]; // the last sector, from its header on
    u8 reserved2359;
    u32 sectorReadPos; // offset into sectorBuffer of the next data byte
    u8 lastReadPos[3]; // BCD minute, second, frame of the last read
    u8 reserved2367;
    u8 params[8];   // parameter FIFO
    u8 results[8];  // response bytes
    u8 paramPos;    // parameters written since the FIFO was emptied
    u8 paramCount;  // parameters held (at most 8)
    u8 resultCount; // response bytes held (at most 8)
    u8 resultPos;   // next response byte
    u8 resultReady; // response bytes can be read; status bit 5
    u8 command;     // last command byte written
    u8 dataState;   // 0xFF reading, 0 sector not requested, 1 requested
    u8 reserved2391;
    u32 readingMode;  // 0 off, 1 CdlReadN, 2 CdlReadS
    u8 trackCount[2]; // first and last track
    u8 trackStart[3]; // BCD minute, second, frame of the last track asked
    u8 reserved2401;
    u8 playPos[4]; // plain minute, second, frame, 0: the next sector
    u8 seekPos[4]; // the last seek target, same form
    u8 reserved2410[2];
    u32 audioPlaying; // 1 after CdlPlay until audio stops
    u32 reserved2416;
    u32 readMode; // bit 1 end-of-file pause, 4-5 data size, 7 speed
    u32 fileFilter;
    u32 channelFilter;
    u8 reserved2432[8];
    s32 readResult; // last read-track answer: 0, or -1 failed
    u8 reserved2444[35252 - 2444];
    u8 pendingCode; // next command-event code; 0xFF nothing
    u8 reserved35253[3];
    u32 pendingDelay; // cycles from the acknowledge to the continuation
    u8 reserved35260[39348 - 35260];
};

static_assert(sizeof(CdromState) == 39348, "the cdrom block is 39348 bytes");
static_assert(offsetof(CdromState, irqMask) == 2, "CdromState layout");
static_assert(offsetof(CdromState, indexStatus) == 4, "CdromState layout");
static_assert(offsetof(CdromState, irqType) == 5, "CdromState layout");
static_assert(offsetof(CdromState, driveStatus) == 6, "CdromState layout");
static_assert(offsetof(CdromState, sectorBuffer) == 7, "CdromState layout");
static_assert(offsetof(CdromState, sectorReadPos) == 2360, "CdromState layout");
static_assert(offsetof(CdromState, lastReadPos) == 2364, "CdromState layout");
static_assert(offsetof(CdromState, params) == 2368, "CdromState layout");
static_assert(offsetof(CdromState, results) == 2376, "CdromState layout");
static_assert(offsetof(CdromState, paramPos) == 2384, "CdromState layout");
static_assert(offsetof(CdromState, resultPos) == 2387, "CdromState layout");
static_assert(offsetof(CdromState, dataState) == 2390, "CdromState layout");
static_assert(offsetof(CdromState, readingMode) == 2392, "CdromState layout");
static_assert(offsetof(CdromState, trackCount) == 2396, "CdromState layout");
static_assert(offsetof(CdromState, trackStart) == 2398, "CdromState layout");
static_assert(offsetof(CdromState, playPos) == 2402, "CdromState layout");
static_assert(offsetof(CdromState, seekPos) == 2406, "CdromState layout");
static_assert(offsetof(CdromState, audioPlaying) == 2412, "CdromState layout");
static_assert(offsetof(CdromState, readMode) == 2420, "CdromState layout");
static_assert(offsetof(CdromState, fileFilter) == 2424, "CdromState layout");
static_assert(offsetof(CdromState, channelFilter) == 2428, "CdromState layout");
static_assert(offsetof(CdromState, readResult) == 2440, "CdromState layout");
static_assert(offsetof(CdromState, pendingCode) == 35252, "CdromState layout");
static_assert(offsetof(CdromState, pendingDelay) == 35256, "CdromState layout");

extern CdromState cdromState;
// IOP cycles per sector at single speed; not saved.
extern u32 sectorReadTime;
static const u32 CdromSectorReadTime = 41962;

// How often the sector fetch asks a source that answers "not ready yet" (-2) before it
// takes the answer as a failure.
static const u32 CdromSourceBusyTries = 1000;

// ---- the sector buffer, shared with the CDVD drive ----
// Every copy into or out of the buffer goes through these two, so that no block size of a
// source or a drive mode can run past it.
// Stores `bytes` from `data`: at most CdromSectorBufferSize, the rest of the buffer zero
// (all of it for a null `data`). Returns the bytes stored.
u32 cdromSectorBufferStore(const u8* data, u32 bytes);
// Copies `bytes` from `offset` of the buffer into `out`; what lies past the buffer's end
// comes out as zero. Returns the bytes that came from the buffer.
u32 cdromSectorBufferLoad(u8* out, u32 offset, u32 bytes);

// ---- registers (reg = address & 3) ----
u8 cdromStatusRead();
u8 cdromResponseRead();
u8 cdromDataRead();
u8 cdromInterruptRead();
void cdromIndexWrite(u8 value);
void cdromCommandWrite();
void cdromParamWrite(u8 value);
void cdromRequestWrite(u8 value);
u8 cdromRead8(u32 reg);
void cdromWrite8(u32 reg, u8 value);

// ---- events, DMA, reset, savestate ----
void cdromCommandEvent(); // IOP event 17
void cdromReadEvent();    // IOP event 18
void cdromReadTrack();    // starts the read of playPos
// IOP DMA channel 3 started by its CHCR write.
void cdromDmaStart(u32 madr, u32 bcr, u32 chcr);
void cdromReset();
// The block "cdrom" (its tag is the stream's). A loaded block whose positions or counts
// lie outside their buffers throws Exception::SaveStateLoadError and changes nothing.
void cdromFreeze(StateFreezeBase& state);
