#pragma once

// What the EE's memory map and hardware registers reach in units around them: the DMA
// channels, VIF0/VIF1, the GIF and the GS privileged registers, the IPU, SIF, the IOP's
// registers and memory, CDVD, and the SPU2, DEV9 and VU units. Each entry is filled by
// the unit that provides it. A null entry means that unit is not part of this build: the
// register write is still stored, the unit's own step is skipped as a machine without
// the unit would, and a device window of a missing unit reads 0 and drops writes.
// Nothing here stands in for a unit's result.
//
// Thread use: set before the core thread executes; called on the core thread only.

#include "Utilities/Dependencies.h"

// The SIGNAL register write waiting for its acknowledgment (GS side).
struct GsSignalView {
    bool* pending;
    u32* mask;
    u32* value;
};

struct EeHwServices {
    // The channel starts and IPU1 are filled at every reset by their units (VifDma.cpp,
    // GifDma.cpp, Spr.cpp, IpuDma.cpp), all built; the DMAC tests still put recording
    // doubles here.

    // ---- DMA channel starts (registers already stored) ----
    void (*Vif0DmaStart)();
    void (*Vif1DmaStart)();
    void (*GifDmaStart)();
    void (*Spr0DmaStart)();
    void (*Spr1DmaStart)();
    // IPU1: its transfer state at a start, then its step.
    void (*Ipu1SetTransfer)(bool blockPending, u32 stage, bool endAfterBlock, u32 tagId);
    void (*Ipu1DmaEvent)();

    // ---- GIF ----
    void (*GifPathTransfer)(); // resumes a transfer stalled on SIGNAL
    // The GIF path status word (one 4-bit field per path) and the path reset of a CSR
    // RESET write: the path's state cleared with its reset bit set, its field = 5.
    u32* gifPathStatus;
    void (*GifPathSoftReset)(u32 path);

    // ---- GS privileged registers ----
    u8* gsRegs; // the 8 KB host block, addressed with address & 0x13FF
    GsSignalView gsSignal;
    bool (*GsPluginHasSoftReset)(); // the GS plugin exports "GSgifSoftReset"
    // The GS side's wide writes: [0] the area, [1] page 0x12000000, [2] page 0x12001000.
    void (*GsWrite64[3])(u32 addr, const u64* value);
    void (*GsWrite128[3])(u32 addr, const u128* value);
    void (*MtgsResetRing)();
};

extern EeHwServices eeHwServices;

// Runs an entry that takes no arguments; a null entry's step is skipped.
static __fi void eeHwCall(void (*entry)()) {
    if (entry) entry();
}
