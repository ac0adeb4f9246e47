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

// The IPU decoder's settings taken from IPU_CTRL and the command word at IDEC and BDEC.
struct IpuDecoderSetup {
    u32 command; // 1 IDEC, 2 BDEC
    bool mpeg1;
    u32 pictureCodingType;
    bool intraVlcFormat;
    bool qScaleType;
    u32 intraDcPrecision;
    bool alternateScan;
    u32 quantiserScale; // IDEC: the scale code; BDEC: the scale
    bool idecFlags[4];  // IDEC only
    bool dctType;
    u32 macroblockType; // BDEC only
};

// The IPU state that the register page reads and the command start advances.
struct IpuRegView {
    u32* bitPointer;              // 0-127
    u32* bitBufferHeld;           // quadwords held in the two-quadword bit buffer, 0-2
    u128* bitBuffer;              // [2]
    const u32* inFifoCount;       // input FIFO quadwords
    const u32* codedBlockPattern; // 6 bits
    u32* currentCommand;
    u8* commandState; // the command progress state, IpuCommandStateSize bytes
};
static const u32 IpuCommandStateSize = 32;

struct EeHwServices {
    // The channel starts, IPU1, the FIFO windows and the IPU block are filled at every reset
    // by their units (VifDma.cpp, GifDma.cpp, Spr.cpp, IpuDma.cpp, Ipu.cpp), all built; the
    // DMAC, FIFO-window and IPU-register tests still put recording doubles here.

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
    void (*GifFifoPush)(const u128* qw);

    // ---- VIF ----
    void (*VifFifoPush[2])(const u128* qw);
    void (*Vif1FifoRead)(u128* qw); // ReadFIFO_VIF1

    // ---- IPU ----
    IpuRegView ipu;
    void (*IpuResumeCommand)();
    void (*IpuSoftReset)();
    void (*IpuCmdBclr)(u32 command);
    void (*IpuStartDecoder)(const IpuDecoderSetup& setup);
    void (*IpuSetThresholds)(u8 low, u8 high);
    int (*IpuInFifoPop)(u128* dest);
    int (*IpuInFifoPush)(int count, const u128* qw);
    void (*IpuOutFifoPop)(u128* dest);
};

extern EeHwServices eeHwServices;

// Runs an entry that takes no arguments; a null entry's step is skipped.
static __fi void eeHwCall(void (*entry)()) {
    if (entry) entry();
}
