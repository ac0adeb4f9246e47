#pragma once

// The EE hardware registers: a 64 KB host copy of guest physical 0x10000000-0x1000FFFF,
// each register at offset address - 0x10000000 at its own width, little-endian. Every
// unit reads and writes its registers here (the register page handlers, the interrupt
// raise, the event test, BC0's condition, generated INTC_STAT polls); the few registers
// that live elsewhere (live counters, VIF ROW/COL, IPU_CTRL fields, MCH_DRD) are put
// together by the read handlers. Saved whole as the savestate member "eeHwRegs.bin".
//
// Thread use: core thread only.

#include "Utilities/Dependencies.h"

#include <cstring>

struct alignas(16) EeHwRegBlock {
    u8 bytes[0x10000];
};
static_assert(sizeof(EeHwRegBlock) == 0x10000, "the EE register page block is 64 KB");

extern EeHwRegBlock eeHwRegs;

namespace EeHwAddr {
static const u32 Base = 0x10000000;
static const u32 End = 0x10010000;

static const u32 Rcnt0 = 0x10000000;
static const u32 IpuCmd = 0x10002000;
static const u32 IpuCtrl = 0x10002010;
static const u32 IpuBp = 0x10002020;
static const u32 IpuTop = 0x10002030;
static const u32 GifCtrl = 0x10003000;
static const u32 GifMode = 0x10003010;
static const u32 GifStat = 0x10003020;
static const u32 Vif0Stat = 0x10003800;
static const u32 Vif0Fbrst = 0x10003810;
static const u32 Vif0Err = 0x10003820;
static const u32 Vif0Mark = 0x10003830;
static const u32 Vif1Stat = 0x10003C00;
static const u32 Vif1Fbrst = 0x10003C10;
static const u32 Vif1Err = 0x10003C20;
static const u32 Vif1Mark = 0x10003C30;
static const u32 Vif1Path3Mask = 0x10003CF0; // an unused register word kept for that flag
static const u32 Vif0Fifo = 0x10004000;
static const u32 Vif1Fifo = 0x10005000;
static const u32 GifFifo = 0x10006000;
static const u32 IpuFifo = 0x10007000;
static const u32 DmaVif0 = 0x10008000;
static const u32 DmaVif1 = 0x10009000;
static const u32 DmaGif = 0x1000A000;
static const u32 DmaIpu0 = 0x1000B000;
static const u32 DmaIpu1 = 0x1000B400;
static const u32 DmaSif0 = 0x1000C000;
static const u32 DmaSif1 = 0x1000C400;
static const u32 DmaSif2 = 0x1000C800;
static const u32 DmaSpr0 = 0x1000D000;
static const u32 DmaSpr1 = 0x1000D400;
static const u32 DmacCtrl = 0x1000E000;
static const u32 DmacStat = 0x1000E010;
static const u32 DmacPcr = 0x1000E020;
static const u32 DmacSqwc = 0x1000E030;
static const u32 DmacRbsr = 0x1000E040;
static const u32 DmacRbor = 0x1000E050;
static const u32 DmacStadr = 0x1000E060;
static const u32 DmacStatAlias = 0x1000E100;
static const u32 IntcStat = 0x1000F000;
static const u32 IntcMask = 0x1000F010;
static const u32 SioIsr = 0x1000F130;
static const u32 SioTxFifo = 0x1000F180;
static const u32 SbusF220 = 0x1000F220;
static const u32 SbusF230 = 0x1000F230;
static const u32 SbusF240 = 0x1000F240;
static const u32 SbusF260 = 0x1000F260;
static const u32 MchF410 = 0x1000F410;
static const u32 MchRicm = 0x1000F430;
static const u32 MchDrd = 0x1000F440;
static const u32 DmacEnabler = 0x1000F520;
static const u32 DmacEnablew = 0x1000F590;
} // namespace EeHwAddr

// Offsets of a DMA channel's registers from its CHCR.
namespace DmaReg {
static const u32 Chcr = 0x00;
static const u32 Madr = 0x10;
static const u32 Qwc = 0x20;
static const u32 Tadr = 0x30;
static const u32 Asr0 = 0x40;
static const u32 Asr1 = 0x50;
static const u32 Sadr = 0x80;
} // namespace DmaReg

// The 32-bit register at a physical address of the EE register pages. The offset is
// masked and word-aligned, so no address can reach outside the block.
static __fi u32& eeHwReg32(u32 physAddr) {
    return *reinterpret_cast<u32*>(&eeHwRegs.bytes[(physAddr - EeHwAddr::Base) & 0xFFFC]);
}

// Raw copies of `size` bytes (1-16, a power of two) at an address, aligned to the size.
static __fi void eeHwRegLoad(u32 physAddr, void* dest, u32 size) {
    std::memcpy(dest, &eeHwRegs.bytes[(physAddr - EeHwAddr::Base) & 0xFFFF & ~(size - 1)], size);
}
static __fi void eeHwRegStore(u32 physAddr, const void* src, u32 size) {
    std::memcpy(&eeHwRegs.bytes[(physAddr - EeHwAddr::Base) & 0xFFFF & ~(size - 1)], src, size);
}

// DMAC_ENABLER bits 16-23: a non-zero value holds every transfer.
static __fi u32 dmacEnablerHold() {
    return (eeHwReg32(EeHwAddr::DmacEnabler) >> 16) & 0xFF;
}
// Whether a channel may start now: DMAC_CTRL.DMAE set and nothing held.
static __fi bool dmacCanStart() {
    return (eeHwReg32(EeHwAddr::DmacCtrl) & 1) != 0 && dmacEnablerHold() == 0;
}
