// The IOP DMA controller. The channels without a device unit of their own (SPU2 cores 0
// and 1, the ordering-table clear, DEV9) transfer here; the SIF channels start the SIF
// loop, whose IOP events end them.

#include "IopDma.h"

#include "CdRom.h"
#include "IopCore.h"
#include "IopCounters.h"
#include "IopHw.h"
#include "IopMem.h"
#include "Sif.h"
#include "Sio.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

#include <algorithm>

namespace {

const u32 Busy = 1u << 24;
const u32 ToMemory = 0x01000200;
const u32 FromMemory = 0x01000201;

__fi u32& Madr(u32 c) {
    return iopHwReg32(iopDmaChannelBase(c));
}
__fi u32& Bcr(u32 c) {
    return iopHwReg32(iopDmaChannelBase(c) + 4);
}
__fi u32& Chcr(u32 c) {
    return iopHwReg32(iopDmaChannelBase(c) + 8);
}

void EndIrq(u32 dicrAddr, u32 n, u32 causeBit) {
    u32& dicr = iopHwReg32(dicrAddr);
    if (!(dicr & (1u << (16 + n)))) return;
    dicr |= 1u << (24 + n);
    iopRegs.cp0[IopCop0::Cause] |= 1u << causeBit;
    iopHwReg32(IopHwAddr::IStat) |= 1u << 3;
    iopIntcCheckPending();
}

void Complete(u32 c) {
    Chcr(c) &= ~Busy;
    if (c < 7)
        iopDmaEndIrq(c);
    else
        iopDma2EndIrq(c - 7);
}

// The start mask keeps MADR inside IOP RAM but nothing bounds the length: a copy that
// would run past the end of RAM is cut there, so a plugin never reads or writes host
// memory beyond it.
u32 ClampToRam(const char* channel, u32 madr, u64 bytes) {
    const u32 avail = IopRamSize - (madr & (IopRamSize - 1));
    if (bytes <= avail) return (u32)bytes;
    if (IsDevelLogEnabled())
        DiagConsole.WriteWarning("IOP DMA %s: %llu bytes at 0x%08x cut at the end of IOP RAM",
                                 channel, (unsigned long long)bytes, madr);
    return avail;
}

__fi u64 BlockWords(u32 bcr) {
    return (u64)(bcr >> 16) * (bcr & 0xFFFF);
}

void SpuTransfer(u32 c, char name, u32 madr, u32 bcr, u32 chcr,
                 SPU2writeDMA4MemFn write, SPU2readDMA4MemFn read) {
    const char label[] = {'S', 'P', 'U', name, '\0'};
    const u32 words = ClampToRam(label, madr, BlockWords(bcr) * 4) / 4;
    iopCountersSpu2DmaPace(words);
    u16* mem = reinterpret_cast<u16*>(iopRamPointer(madr));
    if (chcr == ToMemory) {
        if (read && mem) read(mem, words * 2);
        if (iopCpu) iopCpu->Clear(Madr(c), words);
    } else if (chcr == FromMemory) {
        if (write && mem) write(mem, words * 2);
    } else {
        MainConsole.WriteError("*** DMA %c - SPU unknown *** %x addr = %x size = %x", name,
                               chcr, madr, bcr);
    }
}

void Start(u32 c) {
    const u32 madr = Madr(c), bcr = Bcr(c), chcr = Chcr(c);
    switch (c) {
    case 3:
        cdromDmaStart(madr, bcr, chcr);
        break;
    case 4:
        iopDmaSpuStart(madr, bcr, chcr);
        break;
    case 6:
        iopDmaOtcStart(madr, bcr, chcr);
        break;
    case 7:
        iopDmaSpu2Start(madr, bcr, chcr);
        break;
    case 8:
        iopDmaDev9Start(madr, bcr, chcr);
        break;
    case 9:
        sif0IopStart();
        break;
    case 10:
        sif1IopStart();
        break;
    case 11:
        sio2DmaInStart(madr, bcr, chcr);
        break;
    case 12:
        sio2DmaOutStart(madr, bcr, chcr);
        break;
    default:
        break;
    }
}

void Spu2DmaEnd(u32 c, SPU2interruptDMA4Fn interrupt) {
    if (interrupt) interrupt();
    Complete(c);
}

} // namespace

void iopDmaEndIrq(u32 n) {
    EndIrq(IopDmaAddr::Dicr, n, 9 + n);
}

void iopDma2EndIrq(u32 n) {
    EndIrq(IopDmaAddr::Dicr2, n, 16 + n);
}

void iopDmaChcrWritten(u32 c) {
    if (!(Chcr(c) & Busy)) return;
    const u32 dpcr = iopHwReg32(c < 7 ? IopDmaAddr::Dpcr : IopDmaAddr::Dpcr2);
    const u32 enable = 1u << (4 * (c < 7 ? c : c - 7) + 3);
    if (dpcr & enable) Start(c);
}

void iopDmaSpuStart(u32 madr, u32 bcr, u32 chcr) {
    SpuTransfer(4, '4', madr, bcr, chcr, SPU2writeDMA4Mem, SPU2readDMA4Mem);
}

void iopDmaSpu2Start(u32 madr, u32 bcr, u32 chcr) {
    SpuTransfer(7, '7', madr, bcr, chcr, SPU2writeDMA7Mem, SPU2readDMA7Mem);
}

void iopDmaOtcStart(u32 madr, u32 bcr, u32 chcr) {
    // The table runs downwards from MADR with no lower bound of its own: every entry is
    // kept inside IOP RAM, and no table can be longer than RAM holds words.
    const u32 MaxEntries = IopRamSize / 4;
    u8* ram = iopRamPointer(0);
    if (chcr == 0x11000002 && ram) {
        const u32 count = std::min(bcr, MaxEntries);
        u32 p = madr;
        auto store = [ram](u32 addr, u32 value) {
            std::memcpy(ram + (addr & (IopRamSize - 4)), &value, 4);
        };
        for (u32 i = 0; i < count; ++i, p -= 4)
            store(p, (p - 4) & 0xFFFFFF);
        store(p + 4, 0xFFFFFF);
    }
    Complete(6);
}

void iopDmaDev9Start(u32 madr, u32 bcr, u32 chcr) {
    const s32 size = (s32)ClampToRam("DEV9", madr, BlockWords(bcr) * 8);
    u32* mem = reinterpret_cast<u32*>(iopRamPointer(madr));
    if (mem) {
        if ((chcr & FromMemory) == ToMemory && DEV9readDMA8Mem) DEV9readDMA8Mem(mem, size);
        if ((chcr & FromMemory) == FromMemory && DEV9writeDMA8Mem) DEV9writeDMA8Mem(mem, size);
    }
    Complete(8);
}

void VOXA_CALLBACK spu2Dma4EndCallback() {
    Spu2DmaEnd(4, SPU2interruptDMA4);
}

void VOXA_CALLBACK spu2Dma7EndCallback() {
    Spu2DmaEnd(7, SPU2interruptDMA7);
}
