#pragma once

// The GIF: the walk of GIFtags shared by the three paths into the GS ring, the PATH1
// queue, PATH3's arbitration, and the GIF DMA channel (PATH3) with its MFIFO drain.
//
// Thread use: core thread only. The GS ring is the one hand-off to the GS ring thread.

#include "Gs.h"

namespace GifStatBits {
static const u32 M3r = 1u << 0;
static const u32 M3p = 1u << 1;
static const u32 Imt = 1u << 2;
static const u32 Pse = 1u << 3;
static const u32 Ip3 = 1u << 5;
static const u32 P3q = 1u << 6;
static const u32 P2q = 1u << 7;
static const u32 P1q = 1u << 8;
static const u32 Oph = 1u << 9;
static const u32 ApathShift = 10;
static const u32 Apath = 3u << ApathShift;
static const u32 Fqc = 0x1Fu << 24;
} // namespace GifStatBits

// GIFtag fields the walk reads.
struct GifTagFields {
    u32 nloop;
    bool eop;
    u32 flg;     // 0 PACKED, 1 REGLIST, 2 IMAGE, 3 disabled (moved like IMAGE)
    u32 numregs; // NREG, 0 taken as 16
};
GifTagFields gifTagFields(const u128& tag);

// ---- the walk ----

// Walks path `path` over n quadwords at `src` into the open GS ring packet (its cursor
// advances) and returns the quadwords taken: all, fewer at the packet's end, or fewer at
// a SIGNAL stall. The end-of-walk status, OPH/APATH and FINISH handling are done.
u32 gifPathTransfer(GifPathId path, const u8* src, u32 n);
// The GIF FIFO's form: a held SIGNAL does not stop it.
u32 gifPathTransferFifo(GifPathId path, const u8* src, u32 n);
// Whether a path record is idle (no loops left and the tag's EOP set).
bool gifPathIdle(GifPathId path);
u32 gifPathStatusOf(GifPathId path);
void gifSetPathStatus(GifPathId path, u32 status);

void gifAdRegisterHook(const u8* quadword);
typedef void (*GifRegHandler)(const u8* quadword);
extern GifRegHandler gifRegisterHandlers[256];

// Copies qwc quadwords into 16-byte aligned ring memory: pairs at a time with a
// non-temporal prefetch ahead, cache-bypassing stores from 128 quadwords.
void gifCopyQuadwords(u8* dst, const u8* src, u32 qwc);

// ---- PATH1 ----

static const u32 Path1QueueUnits = 4 * 1024; // four whole VU1 packets
struct Path1QueueState {
    alignas(16) u8 data[Path1QueueUnits * 16];
    u32 readIndex;  // units
    u32 writeIndex; // units
};
extern Path1QueueState Path1Queue;
// Appends one whole PATH1 packet (a recompiled XGKICK). A queue without room is flushed
// first; a packet that still does not fit is dropped with an error and false.
bool gifPath1Append(const u8* units, u32 count);
void gifPath1QueueReset();

// VU1's XGKICK, which walks PATH1's GIFtags into a PATH1 packet of the GS ring.
// Opens the PATH1 packet of this kick.
void gifXgkickBegin();
// Walks PATH1 over `qwc` quadwords at `src` (tags and data) into the open packet and returns
// how many it took: all of them, fewer when the packet ended (`*complete`: EOP with no loops
// left), or fewer when a SIGNAL stall stopped it.
u32 gifXgkickWalk(const u8* src, u32 qwc, bool* complete);
// Ends the kick and commits the packet. `overrun`: the packet ran past VU1 memory; the data
// walked is dropped (an empty packet is committed) and PATH1 is closed as at EOP.
void gifXgkickEnd(bool overrun);

// ---- PATH3 ----

u32 gifPath3Transfer(const u8* src, u32 n);
bool gifPath3CanTransfer();

// ---- the GIF DMA channel ----

extern u8 Path3Done;
extern u32 gifCycles;
extern u32 gifStallCycles;
extern u32 gifMfifoFlags;
extern u32 gifMfifoCycles;
namespace GifMfifoFlagBits {
static const u32 Done = 1u << 0;
static const u32 ChainEnd = 1u << 1;
static const u32 Empty = 1u << 4;
} // namespace GifMfifoFlagBits

void gsCsrSetFifo(bool almostFull);
void gifPath3HandBack();
void gifEndChannel();
void gifDmaStart();
void gifDmaEvent();
void gifDmaTransfer();
s32 gifDmaMoveData();
void gifApplyPath3Mask();
void gifTagIrqEndsChain(const u8* tag);
void gifMfifoEvent();
void gifMfifoStep(u32 n);
// The channel's state at a machine reset (queue emptied, flags cleared).
void gifDmaReset();
// GIF_CTRL RST: the GIF's registers cleared; the paths and the PATH1 queue stay.
void gifClearRegisters();

class StateFreezeBase;
// The "GIFdma" savestate block.
void gifFreezeDma(StateFreezeBase& state);
