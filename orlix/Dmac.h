#pragma once

// The EE's DMA controller: ten channels (VIF0, VIF1, GIF, IPU0, IPU1, SIF0, SIF1, SIF2,
// SPR0, SPR1), each started by a write of its CHCR with STR set. While the controller is
// off (DMAC_CTRL.DMAE clear) or holds transfers (DMAC_ENABLER bits 16-23), a start is
// remembered in DmaPendingMask and released when the controller comes back on; a start is
// never lost. The channels' registers live in EeHwRegBlock at their guest addresses.
//
// Thread use: core thread only.

#include "Utilities/Dependencies.h"

static const u32 DmaChannelCount = 10;

// CHCR bits.
namespace DmaChcr {
static const u32 Str = 1u << 8;
static const u32 ModeShift = 2; // bits 2-3: 0 normal, 1 chain
static const u32 Tie = 1u << 7;
} // namespace DmaChcr

// Bit n: channel n's STR was written while the controller could not start it. Only bits
// 0-9 are ever set. Lives for the process; not part of the savestate.
extern u16 DmaPendingMask;
static __fi bool DmaPendingMaskClear() {
    return DmaPendingMask == 0;
}

// The guest address of channel n's CHCR.
u32 dmaChannelChcrAddr(u32 channel);
// Channel n's start operation: reads the channel's registers, already stored. Null when
// the channel's unit is not part of this build.
typedef void (*DmaStartFn)();
DmaStartFn dmaChannelStartOp(u32 channel);

// The CHCR write rule of channel n with its start operation.
void dmaWriteChcr(u32 channel, u32 value, DmaStartFn start);
// Starts the held-back channels whose STR is still set, in channel order, while the
// controller can start them.
void dmacStartPendingChannels();

// A DMA event delay: `cycles`, or 8 with the EETimingHack game fix.
s32 dmaEventDelay(s32 cycles);
