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

// The SIGNAL register write waiting for its acknowledgment (GS side).
struct GsSignalView {
    bool* pending;
    u32* mask;
    u32* value;
};

struct EeHwServices {
    // The FIFO windows and the IPU block are filled at every reset by their units
    // (VifDma.cpp, Ipu.cpp), all built; the FIFO-window and IPU-register tests still put
    // recording doubles here.

    // ---- GIF ----
    void (*GifPathTransfer)(); // resumes a transfer stalled on SIGNAL
    void (*GifFifoPush)(const u128* qw);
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
