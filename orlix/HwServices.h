#pragma once

// What the EE's memory map and hardware registers reach in units around them: the DMA
// channels, VIF0/VIF1, the GIF's FIFO, the IPU, SIF, the IOP's registers and memory, CDVD,
// and the SPU2, DEV9 and VU units. The GS privileged registers and the GS ring are called
// directly. Each entry is filled by
// the unit that provides it. A null entry means that unit is not part of this build: the
// register write is still stored, the unit's own step is skipped as a machine without
// the unit would, and a device window of a missing unit reads 0 and drops writes.
// Nothing here stands in for a unit's result.
//
// Thread use: set before the core thread executes; called on the core thread only.

#include "Utilities/Dependencies.h"

struct EeHwServices {
    // The channel starts and IPU1, filled by their units (VifDma.cpp, GifDma.cpp, Spr.cpp,
    // IpuDma.cpp) when the machine is connected.

    // ---- DMA channel starts (registers already stored) ----
    void (*Vif0DmaStart)();
    void (*Vif1DmaStart)();
    void (*GifDmaStart)();
    void (*Spr0DmaStart)();
    void (*Spr1DmaStart)();
    // IPU1: its transfer state at a start, then its step.
    void (*Ipu1SetTransfer)(bool blockPending, u32 stage, bool endAfterBlock, u32 tagId);
    void (*Ipu1DmaEvent)();
};

extern EeHwServices eeHwServices;

// Runs an entry that takes no arguments; a null entry's step is skipped.
static __fi void eeHwCall(void (*entry)()) {
    if (entry) entry();
}
