#pragma once

// The GS privileged registers as the emulated program sees them, the state of the three
// GIF paths that a GS reset touches, and the savestate block of both. The GS plugin never
// reads these registers here: it reads the GS ring thread's copy, which vsync packets and
// MtgsThread::WaitUntilIdle refresh.
//
// Thread use: core thread only (or a producer while the core thread is parked).

#include "Utilities/Dependencies.h"

static const u32 GsRegBlockSize = 0x2000;

// Guest address 0x12000000 + k lies at block offset k & 0x13FF.
extern u8 GsPrivRegs[GsRegBlockSize];

namespace GsRegOffset {
const u32 Smode1 = 0x0010;
const u32 Smode2 = 0x0020;
const u32 Csr = 0x1000;
const u32 Imr = 0x1010;
const u32 Busdir = 0x1040;
const u32 Siglblid = 0x1080;
} // namespace GsRegOffset

// A 64-bit register of the block by its offset (CSR, IMR); the block is 16-byte aligned.
inline u64& GsPrivReg64(u32 offset) {
    return *reinterpret_cast<u64*>(GsPrivRegs + offset);
}

static const u32 GsCsrResetValue = 0x551B4000;
static const u32 GsImrResetValue = 0x7F00;
static const u32 GsCsrField = 0x2000;

// Ring commands (the GS ring's packet header word 0).
enum GsRingCommand : u32 {
    RingCmd_GifPath1 = 0,
    RingCmd_GifPath2,
    RingCmd_GifPath3,
    RingCmd_Vsync,
    RingCmd_FrameSkipOff,
    RingCmd_Freeze,
    RingCmd_Reset,
    RingCmd_SoftReset,
    RingCmd_RateNotice,
    RingCmd_GameCrc,
};

// The held SIGNAL: a signal register write that arrived while CSR SIGNAL was still set.
extern bool GsSignalPending;
extern u32 GsPendingSignalId;
extern u32 GsPendingSignalMask;

// ---- the GIF paths as far as the GS reset and the savestate need them ----

struct GifPathState {
    u128 tag;    // the current GIFtag as read
    u8 regs[16]; // register descriptors of the current PACKED loop
    u32 nloop;   // loops of the current tag still to come
    u32 curreg;  // next register within the loop
    u32 numregs; // registers per loop (NREG, 0 taken as 16)
    u32 adCount; // how many of the first numregs descriptors are A+D
};
static_assert(sizeof(GifPathState) == 48, "a GIF path record is stored byte for byte");

enum GifPathId : u32 { GifPath1 = 0, GifPath2, GifPath3, GifPathCount };

extern GifPathState gifPaths[GifPathCount];
// One 4-bit status per path (PATH1 bits 0-3 ...); 5 is idle.
extern u32 GifPathStatus;

// A path record cleared, then the end-of-packet bit of its tag set (idle).
void gifPathReset(GifPathId path);
void gifPathResetAll();
// A CSR RESET's path reset: the record reset and the path's status field set to idle.
void gifPathSoftReset(u32 path);
// Moves queued PATH1 packets on (the GIF's, Gif.cpp).
void gifPath1Flush();

// ---- register rules (the memory map's 8/16/32-bit handlers use these too) ----

void gsCsrWrite(u32 value);
void gsImrWrite(u32 value);
// address: the guest address (only SMODE1 has an effect).
void gsDisplayModeWrite(u32 address, u32 value);
// SMODE2 bit 0 as stored in the register block: the output is interlaced.
bool gsIsInterlaced();
// 0 NTSC, 1 PAL; recomputes the vsync rate when it changes.
void gsSetRegionMode(u32 mode);
u32 gsGetRegionMode();
void gsIrq();
void gsReset();
// At the end of every vsync: toggles CSR FIELD, then posts the vsync packet.
void gsPostVsyncEnd();
void gsClearRegs();
void gsClearRegs(u8* block);

// Wide handlers of the three page kinds (page 0x12000000, page 0x12001000, the mirrors).
void gsWrite64_DisplayPage(u32 address, const u64* value);
void gsWrite128_DisplayPage(u32 address, const u128* value);
void gsWrite64_ControlPage(u32 address, const u64* value);
void gsWrite128_ControlPage(u32 address, const u128* value);
void gsWrite64_Mirror(u32 address, const u64* value);
void gsWrite128_Mirror(u32 address, const u128* value);
