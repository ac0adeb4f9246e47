#pragma once

// The scratchpad DMA channels: SPR0 (channel 8) moves data from the 16 KB scratchpad to
// memory, SPR1 (channel 9) from memory to the scratchpad. Both run in normal, chain and
// interleave mode, one scheduled EE event per step. SPR0 is also the only writer of the
// MFIFO ring: while DMAC_CTRL.MFD names a drain (VIF1 or the GIF) its data goes into the
// ring and the drain is told how much arrived. SPR0 can be the stall source.
//
// Thread use: core thread only.

#include "Utilities/Dependencies.h"

#include "Dmac.h"

// The channels' own state (savestate section "SPRdma").
struct SprDmaState {
    bool Spr0Finished;       // SPR0's current block is its last
    bool Spr1Finished;       // the same for SPR1
    u32 SprMfifoTransferred; // quadwords SPR0 put into the ring since the drain was told
};
extern SprDmaState sprDma;

// Started by a CHCR write with STR set while the controller runs, or a held-back start.
void spr0DmaStart();
void spr1DmaStart();
// Run by the EE's event test for event bits 8 and 9.
void spr0DmaEvent();
void spr1DmaEvent();

void spr0DmaStep();
void spr1DmaStep();
// One chunk in normal or chain mode: the quadwords moved, or -1 when MADR does not
// translate (nothing moved).
int spr0TransferChunk();
int spr1TransferChunk();
// A whole interleaved transfer (DMAC_SQWC skip and transfer counts).
void spr0TransferInterleave();
void spr1TransferInterleave();

// Before SPR0 writes VU micro memory: the VU's CPU provider drops recompiled code over
// (address in micro memory, size in 32-bit words).
void sprClearVuMicro(u32 addr, u32 size);

// The SPR channels' address translation. Failure: null; busError tells whether it was an
// address no area answers ("*ORLIX*: DMA error" is due) rather than a VU page served by
// handlers (no message).
DmaHostSpan sprTranslate(u32 addr, bool forWrite, bool& busError);

// Machine reset: the channel state cleared.
void sprDmaReset();
