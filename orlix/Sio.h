#pragma once

// The controller and memory-card port (SIO) and its command-list front end (SIO2). Software
// talks to a pad, a multitap or a card one byte at a time: a start byte picks the kind of
// device, the next bytes are its command and data, and after each byte the reply byte at
// the same position can be read back. SIO2 feeds the bytes of up to 16 commands into the
// SIO, by IOP DMA channel 11 or its FIFO, and keeps the reply bytes for channel 12 or the
// FIFO. Both run on the core thread inside IOP execution.

#include "Utilities/Dependencies.h"

#include <cstddef>

class StateFreezeBase;

// ---- SIO ----

// Saved and loaded as raw bytes in this layout.
struct SioState {
    u16 stat; // bit 0 and 2 after reset, bit 1 a reply byte is readable, bit 9 interrupt
    u16 mode; // stored only
    u16 ctrl; // bit 1 select, bit 4 acknowledge (never stored), bit 6 reset, bit 13 port
    u16 baud; // stored only
    u8 buf[256];
    u32 bufCount; // position of the current command's last reply byte
    u32 parp;     // position of the byte just transferred
    u32 mcdState; // 0 idle, 1 card selected, 99 inside a card command
    u32 rdwr;     // 0, or 1 / 2 after the card commands 0x52 / 0x57
    u32 reserved280;
    u32 padState;   // 0 idle, 1 selected, 2 polling, 3 no pad
    u32 mtapState;  // 0 idle, 1 selected, 2 counting out, 0x21 / 0x22 expects a slot byte
    u32 packetSize; // bytes of the current command (read back through SIO2's RECV3)
    u8 terminator;  // card reply terminator
    u8 reserved297;
    u8 mcdCommand;
    u8 reserved299;
    u32 reserved300;
    u32 sector;        // card page of commands 0x21-0x23
    u32 sectorOffset;  // byte offset within the page for consecutive transfers
    u32 dmaBlockStart; // 1 while an SIO2 DMA block may start a new command
    u8 activePadSlot[2];
    u8 activeMcdSlot[2];
};
static_assert(sizeof(SioState) == 320, "sio: the saved block");
static_assert(offsetof(SioState, buf) == 8 && offsetof(SioState, bufCount) == 264 &&
                  offsetof(SioState, parp) == 268 && offsetof(SioState, mcdState) == 272 &&
                  offsetof(SioState, rdwr) == 276 && offsetof(SioState, padState) == 284 &&
                  offsetof(SioState, mtapState) == 288 && offsetof(SioState, packetSize) == 292 &&
                  offsetof(SioState, terminator) == 296 && offsetof(SioState, mcdCommand) == 298 &&
                  offsetof(SioState, sector) == 304 && offsetof(SioState, sectorOffset) == 308 &&
                  offsetof(SioState, dmaBlockStart) == 312 &&
                  offsetof(SioState, activePadSlot) == 316 &&
                  offsetof(SioState, activeMcdSlot) == 318,
              "sio: the saved layout");

extern SioState sio;
// Per port: card selections of slot 0 still to report absent after a loaded state found
// another card there. Not saved.
extern u32 mcdEjectCountdown[2];

// Card selections to report absent after a load that found a changed card.
static const u32 McdEjectSelections = 128;

void sioDataWrite8(u8 b, bool fromDma);
u8 sioDataRead8();
// SIO2's port selection: stores ctrl without bit 4; bit 4 acknowledges the interrupt; a
// stored ctrl with bit 6 or of 0 resets the command state.
void sioCtrlWrite16(u16 value);
void sioReset();

// The 16-bit registers 0x1F801044 (status), 0x1F801048 (mode), 0x1F80104A (control,
// stored only), 0x1F80104E (baud).
u16 sioRead16(u32 addr);
void sioWrite16(u32 addr, u16 value);

// ---- SIO2 ----

static const u32 Sio2BufferSize = 8448;

// Saved and loaded as raw bytes in this layout.
struct Sio2State {
    u32 recv1;    // device present: 0x1100, none 0x1D100, 0x1600 / 0x1700 after a card commit
    u32 send1[4]; // stored only
    u32 send2[4]; // stored only
    u32 reserved36;
    u32 send3[16]; // the command list: bit 0 port, bits 8-16 the command's length
    u32 recv3;     // reply class of the card commands, cleared when read
    u32 sendSize;  // bytes in buf
    u32 reserved112[9];
    u32 ctrl;
    u32 intr;
    u32 reg8278;
    u32 reg827C;
    u32 recvIndex; // next position of buf to hand out
    u32 reserved168;
    u32 cmdPort;   // index of the next command word
    u32 cmdLength; // bytes still to go in the current command
    u8 buf[Sio2BufferSize];
};
static_assert(sizeof(Sio2State) == 8628, "sio2: the saved block");
static_assert(offsetof(Sio2State, send1) == 4 && offsetof(Sio2State, send2) == 20 &&
                  offsetof(Sio2State, send3) == 40 && offsetof(Sio2State, recv3) == 104 &&
                  offsetof(Sio2State, sendSize) == 108 && offsetof(Sio2State, ctrl) == 148 &&
                  offsetof(Sio2State, intr) == 152 && offsetof(Sio2State, reg8278) == 156 &&
                  offsetof(Sio2State, reg827C) == 160 && offsetof(Sio2State, recvIndex) == 164 &&
                  offsetof(Sio2State, cmdPort) == 172 && offsetof(Sio2State, cmdLength) == 176 &&
                  offsetof(Sio2State, buf) == 180,
              "sio2: the saved layout");

// Zero when the program starts; no hardware reset clears it.
extern Sio2State sio2;

void sio2CtrlWrite(u32 value);
void sio2SerialWrite(u8 b, bool fromDma);
u8 sio2FifoRead();
u32 sio2Recv3Read();
// Registers 0x1F808200-0x1F808283 but the FIFO bytes and RECV2.
u32 sio2Read32(u32 addr);
void sio2Write32(u32 addr, u32 value);
void sio2DmaInStart(u32 madr, u32 bcr, u32 chcr);  // channel 11
void sio2DmaOutStart(u32 madr, u32 bcr, u32 chcr); // channel 12
void sio2DmaInDone();                              // IOP event 11
void sio2DmaOutDone();                             // IOP event 12
