// The IPU DMA channels' steps. Every copy moves at most what the address translation
// reports to lie in one host area, then translates again, so no copy runs from RAM into
// whatever the host placed after it.

#include "IpuDma.h"
#include "IpuState.h"

#include "Dmac.h"
#include "Gs.h"
#include "Ipu.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/SaveState.h"

#include "Utilities/Console.h"

#include <algorithm>

u32 IpuDmaFlags;
Ipu1DmaStatus ipu1Dma;

namespace {

const u32 Ipu0 = EeEventIpu0;
const u32 Ipu1 = EeEventIpu1;

bool EventPending(u32 bit) {
    return (eeRegs.interrupt & (1u << bit)) != 0;
}

u32& IpuCtrl() {
    return eeHwReg32(EeHwAddr::IpuCtrl);
}
bool IpuBusy() {
    return (IpuCtrl() & IpuCtrlBusy) != 0;
}

// With IPUWaitHack on, IPU1 holds back while any GIF path is busy (a path's status 5 is
// idle): the step comes back in 32 cycles. True when the step must return now.
bool WaitForGif() {
    if (!EmuConfig.Gamefixes.IPUWaitHack || (GifPathStatus & 0xFFF) == 0x555) return false;
    if (!EventPending(Ipu1)) dmaScheduleEvent(Ipu1, 32);
    return true;
}

// The current block's data into the input FIFO, as far as the FIFO takes it.
int Ipu1MoveBlock() {
    DmaChannelRegs& ch = dmaChannel(Ipu1);
    int moved = 0;
    while (ch.qwcCount() != 0) {
        const DmaHostSpan span = dmaTranslate(ch.madr, false);
        if (!span.ptr) {
            MainConsole.WriteError("ipu1dma NULL!");
            break;
        }
        const int want = static_cast<int>(std::min(ch.qwcCount(), span.qwc));
        const int n = ipuInFifoPush(want, reinterpret_cast<const u128*>(span.ptr));
        ch.madr += 16 * n;
        ch.setQwcCount(ch.qwcCount() - n);
        moved += n;
        if (n < want) break;
    }
    if (ipu1Dma.TransferMode == 1) {
        switch (ipu1Dma.ChainTagId) {
        case DmaTagRefe:
        case DmaTagEnd:
            ipu1Dma.NoMoreTags = 1;
            break;
        case DmaTagCnt:
            ch.tadr = ch.madr;
            break;
        case DmaTagNext:
            ch.tadr = ipu1Dma.NextTagAddr;
            break;
        default:
            break;
        }
    }
    if (ch.qwcCount() == 0) ipu1Dma.InProgress = 0;
    return moved;
}

// The next source-chain tag and its block's data; false when the tag cannot be read.
bool Ipu1NextTag(int& total) {
    DmaChannelRegs& ch = dmaChannel(Ipu1);
    const DmaHostSpan span = dmaTranslate(ch.tadr, false);
    if (!dmaApplyTag(span.ptr, Ipu1, "IPU1")) return false;
    const DmaTag tag = dmaReadTag(span.ptr);
    ipu1Dma.ChainTagId = static_cast<u8>(tag.id());
    if (IsDevelLogEnabled() && ch.tte()) DiagConsole.WriteLineColored(Color_StrongOrange, "TTE?");
    switch (tag.id()) {
    case DmaTagRefe:
    case DmaTagRef:
        ch.madr = tag.addr;
        ch.tadr += 16;
        break;
    case DmaTagCnt:
        ch.tadr += 16;
        ch.madr = ch.tadr;
        break;
    case DmaTagNext:
        ch.madr = ch.tadr + 16;
        ipu1Dma.NextTagAddr = tag.addr;
        break;
    case DmaTagEnd:
        ch.madr = ch.tadr + 16;
        break;
    default: // refs, call, ret: the IPU has no stall or call stack
        MainConsole.WriteError("IPU ERROR: different transfer mode!, Please report to ORLIX Team");
        break;
    }
    if (ch.qwcCount() != 0) ipu1Dma.InProgress = 1;
    if (ch.tie() && tag.irq()) ipu1Dma.NoMoreTags = 1;
    // A tag of QWC 0 takes the chain rules after its empty block all the same: without
    // them a next would be read again for ever and an end would never end the chain.
    if (ch.qwcCount() != 0 && WaitForGif()) return false;
    total += Ipu1MoveBlock();
    return true;
}

} // namespace

int ipu1DmaEvent() {
    DmaChannelRegs& ch = dmaChannel(Ipu1);
    if (!ch.str() || ipu1Dma.TransferMode == 2) {
        if (IsDevelLogEnabled())
            DiagConsole.WriteLineColored(Color_StrongOrange,
                                         "IPU1 running when IPU1 DMA disabled! CHCR %x QWC %x",
                                         ch.chcr, ch.qwc);
        return 0;
    }
    const bool chain = ipu1Dma.TransferMode == 1;
    int total = 0;
    if (!chain && WaitForGif()) return 0;
    if (ipu1Dma.InProgress) {
        if (chain && WaitForGif()) return 0;
        total += Ipu1MoveBlock();
    }
    if (chain && !ipu1Dma.InProgress && !ipu1Dma.NoMoreTags && !Ipu1NextTag(total)) return total;
    if (total == 0 && ch.qwcCount() != 0) {
        // Parked: the input FIFO is full and the IPU's next read below 3 wakes the channel.
        eeRegs.eCycle[Ipu1] = Ipu1DmaWaitingMark;
        return 0;
    }
    if (!EventPending(Ipu1)) dmaScheduleEvent(Ipu1, 2 * total);
    if (IpuBusy()) ipuResumeCommand();
    return total;
}

void ipu1DmaInterrupt() {
    if (ipu1Dma.NoMoreTags && !ipu1Dma.InProgress) {
        ipu1Dma.TransferMode = 2;
        dmaEndChannel(Ipu1);
        return;
    }
    ipu1DmaEvent();
}

void ipu0DmaTransfer() {
    DmaChannelRegs& ch = dmaChannel(Ipu0);
    const u32 available = ipuOutFifoCount();
    if (available == 0) {
        dmaScheduleEvent(Ipu0, 64);
        if (IpuBusy()) ipuResumeCommand();
        return;
    }
    if (!ch.str() || EventPending(Ipu0) || ch.qwcCount() == 0) {
        if (IsDevelLogEnabled()) DiagConsole.WriteLineColored(Color_StrongOrange, "How??");
        return;
    }
    const u32 n = std::min(available, ch.qwcCount());
    u32 moved = 0;
    while (moved < n) {
        const DmaHostSpan span = dmaTranslate(ch.madr, true);
        if (!span.ptr) break; // nothing is written through a failed translation
        const u32 k = std::min(n - moved, span.qwc);
        ipuOutFifoRead(static_cast<int>(k), reinterpret_cast<u128*>(span.ptr));
        ch.madr += 16 * k;
        ch.setQwcCount(ch.qwcCount() - k);
        moved += k;
    }
    if (moved == 0) {
        // A bad MADR: a step that moved nothing; poll again as while the IPU has no output.
        dmaScheduleEvent(Ipu0, 64);
        return;
    }
    if (ch.qwcCount() == 0 && dmacStallSource() == DmacStallIpu0) {
        dmacSetStallAddress(ch.madr);
        switch (dmacStallDrain()) {
        case DmacStallVif1:
            MainConsole.WriteWarning("VIFSTALL");
            IpuDmaFlags |= IpuDmaVifStall;
            break;
        case DmacStallGif:
            MainConsole.WriteWarning("GIFSTALL");
            IpuDmaFlags |= IpuDmaGifStall;
            break;
        case DmacStallSif1:
            MainConsole.WriteWarning("SIFSTALL");
            IpuDmaFlags |= IpuDmaSifStall;
            break;
        default:
            break;
        }
    }
    dmaScheduleEvent(Ipu0, 2 * static_cast<s32>(moved));
    // IFC as last stored in the register.
    if ((IpuCtrl() & 0xF) != 0 && IpuBusy()) ipuResumeCommand();
}

void ipu0DmaEvent() {
    if (dmaChannel(Ipu0).qwcCount() != 0) {
        ipu0DmaTransfer();
        return;
    }
    static const struct {
        u32 bit;
        const char* text;
    } Stalls[] = {{IpuDmaGifStall, "IPU GIF Stall"},
                  {IpuDmaVifStall, "IPU VIF Stall"},
                  {IpuDmaSifStall, "IPU SIF Stall"}};
    for (const auto& s : Stalls) {
        if (IpuDmaFlags & s.bit) {
            MainConsole.WriteWarning("%s", s.text);
            IpuDmaFlags &= ~s.bit;
        }
    }
    dmaEndChannel(Ipu0);
}

void ipuDmaReset() {
    ipu1Dma = {};
    ipu1Dma.NoMoreTags = 1;
    IpuDmaFlags = 0;
}

void ipu1SetTransfer(bool blockPending, u32 stage, bool endAfterBlock, u32 tagId) {
    ipu1Dma.InProgress = blockPending ? 1 : 0;
    ipu1Dma.TransferMode = static_cast<u8>(stage);
    ipu1Dma.NoMoreTags = endAfterBlock ? 1 : 0;
    if (stage == 1) ipu1Dma.ChainTagId = static_cast<u8>(tagId & 7);
}

void ipuFreezeDmaState(StateFreezeBase& state) {
    if (state.IsWriting()) {
        state.Freeze(IpuDmaFlags);
        state.FreezeBytes(&ipu1Dma, sizeof(ipu1Dma));
        return;
    }
    // Loaded into copies and checked: the stage and the flags select what the next DMA step
    // does, and only values a transfer leaves are taken from a file.
    u32 flags = 0;
    Ipu1DmaStatus loaded = ipu1Dma;
    state.Freeze(flags);
    state.FreezeBytes(&loaded, sizeof(loaded));
    const u32 stallBits = IpuDmaGifStall | IpuDmaVifStall | IpuDmaSifStall;
    if ((flags & ~stallBits) != 0 || loaded.InProgress > 1 || loaded.NoMoreTags > 1 ||
        loaded.TransferMode > 2 || loaded.ChainTagId > 7)
        state.ThrowLoadError(L"IPUdma section: the IPU1 transfer state holds values no "
                             L"transfer leaves.");
    IpuDmaFlags = flags;
    ipu1Dma = loaded;
}
