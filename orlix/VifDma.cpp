// The VIF0 and VIF1 DMA channels and VIF1's MFIFO drain. Each scheduled event moves one
// block into the VIF's command loop, or reads one source-chain tag (whose upper half the
// VIF receives first with CHCR.TTE), and reschedules itself with the cycles the step cost.
// A VIF that stalled inside a block keeps the words of the current quadword it already
// used, so the next step feeds the rest of the block from there. VIF1 with CHCR.DIR clear
// moves GS download data into memory instead. With DMAC_CTRL.MFD naming VIF1 the tags and
// the data of VIF1's chain come from the MFIFO ring that SPR0 fills.

#include "VifDma.h"
#include "VifDmaInternal.h"

#include "Dmac.h"
#include "Gif.h"
#include "Gs.h"
#include "Hw.h"
#include "MemoryTypes.h"
#include "Mtgs.h"
#include "R5900.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstring>

u32 vifTteBuffer[2][4] = {};
u32 vif1MfifoTteBuffer[4] = {};

namespace {

const u32 IntcVif[2] = {4, 5};
const u32 DelayWaitForGif = 128;

bool DevelLog() {
    return IsDevelLogEnabled();
}

DmaChannelRegs& Channel(u32 unit) {
    return dmaChannel(unit);
}

bool DmacEnabled() {
    return (eeHwReg32(EeHwAddr::DmacCtrl) & DmacCtrlBits::Dmae) != 0;
}

bool TransferWords(u32 unit, const u32* data, u32 n, bool isTag) {
    return unit ? vif1TransferWords(data, n, isTag) : vif0TransferWords(data, n, isTag);
}

// A block's words from `src`, starting wordOffset words in when the VIF stalled inside
// its first quadword.
bool FeedBlock(u32 unit, const u8* src, u32 words) {
    const VifUnitState& v = vifState[unit];
    const u32 skip = v.stalled ? std::min<u32>(v.wordOffset, words) : 0;
    return TransferWords(unit, reinterpret_cast<const u32*>(src + 4 * skip), words - skip, false);
}

// ---- errors a stuck channel would repeat at every event ----

// One report per start: the first failure is written in full; the repeats are counted
// and written as one line at the next start or at the channel's end.
struct ErrorRun {
    u32 addr;
    u32 count;
    bool stoppedReported; // "running when CHCR" already written
    bool ringReported;    // the MFIFO ring outside EE RAM already written
};
ErrorRun errorRuns[2] = {};

void CloseErrorRun(u32 unit) {
    ErrorRun& run = errorRuns[unit];
    if (run.count > 1)
        MainConsole.WriteError("*ORLIX*: DMA error: %8.8x repeated %u times", run.addr, run.count);
    run = {};
}

// dmaTranslate's failing range: outside the scratchpad bit, at or above 0x10004000.
bool FailsTranslation(u32 addr) {
    return !(addr & 0x80000000) && (addr & 0x1FFFFFF0) >= 0x10004000;
}

// dmaGetAddr, whose failure is reported once per start. Returns whether this failure is
// the first of the run (the caller's own messages follow it then).
DmaHostSpan GetAddr(u32 unit, u32 addr, bool forWrite, bool* firstFailure = nullptr) {
    if (firstFailure) *firstFailure = false;
    if (!FailsTranslation(addr)) return dmaGetAddr(addr, unit, forWrite);
    ErrorRun& run = errorRuns[unit];
    if (run.count++ == 0) {
        run.addr = addr & 0x1FFFFFF0;
        if (firstFailure) *firstFailure = true;
        return dmaGetAddr(addr, unit, forWrite);
    }
    // A bad address re-read at every event: the same effect, without a new report.
    dmaEndChannelBusError(unit);
    return {nullptr, 0};
}

void ReportStopped(u32 unit) {
    ErrorRun& run = errorRuns[unit];
    if (run.stoppedReported) return;
    run.stoppedReported = true;
    MainConsole.WriteLine(unit ? "Vif1 running when CHCR == %x" : "vif0 running when CHCR == %x",
                          Channel(unit).chcr);
}

// ---- steps shared by both channels ----

// The interrupt of a completed VIFcode with the interrupt bit. True: the VIF stays stopped
// (VSS, VFS or VIS) and the event ends without rescheduling until FBRST.STC.
bool RaiseInterrupt(u32 unit, bool alsoWhenEmpty = true) {
    VifUnitState& v = vifState[unit];
    if (v.irqCount == 0 || v.tagSize != 0) return false;
    VifRegisters& regs = vifRegs(unit);
    regs.stat |= VifStat::Int;
    hwIntcRaise(IntcVif[unit]);
    --v.irqCount;
    if (!(regs.stat & VifStat::StallMask)) return false;
    vifSetFqcFromQwc(unit);
    return (Channel(unit).qwcCount() != 0 || !v.done) && alsoWhenEmpty;
}

void FeedTagWords(u32 unit, const DmaTag& tag, u32* buffer, bool* cutShort) {
    VifUnitState& v = vifState[unit];
    buffer[0] = buffer[1] = 0;
    buffer[2] = tag.extra[0];
    buffer[3] = tag.extra[1];
    bool ok;
    if (v.stalled) {
        const u32 from = std::min<u32>(v.wordOffset, 4);
        ok = TransferWords(unit, buffer + from, 4 - from, true);
    } else {
        v.wordOffset = 2;
        ok = TransferWords(unit, buffer + 2, 2, true);
    }
    // A VIFcode in the tag's words stopped the VIF: the tag is read and fed again from
    // wordOffset by a later step.
    *cutShort = !ok && v.wordOffset != 0;
}

// Reads the tag at TADR (chain mode). False when the step ends without a tag.
bool ReadTag(u32 unit) {
    VifUnitState& v = vifState[unit];
    DmaChannelRegs& ch = Channel(unit);
    bool first = false;
    const DmaHostSpan span = GetAddr(unit, ch.tadr, false, &first);
    if (!span.ptr) {
        if (first) {
            dmaApplyTag(nullptr, unit, unit ? "Vif1 Tag" : "vif0 Tag");
        } else {
            eeHwReg32(EeHwAddr::DmacStat) |= DmacStatBits::Beis;
        }
        return false;
    }
    const DmaTag tag = dmaReadTag(span.ptr);
    dmaLoadTag(span.ptr, unit);
    ch.madr = tag.addr;
    vifDmaCycles += 1;

    // VIF1 as the stall drain: a refs block that reaches the stall address waits, and the
    // same tag is read again by the next step.
    if (unit == 1 && !v.done && dmacStallDrain() == DmacStallVif1 && tag.id() == DmaTagRefs &&
        dmaRefsBlockStalls(ch.madr, ch.qwcCount(), true)) {
        u32& stat = eeHwReg32(EeHwAddr::DmacStat);
        stat |= DmacStatBits::Sis;
        if (stat & DmacStatBits::Sim) hwDmacTestIrq();
        return false;
    }

    v.dmaFlags &= ~VifDmaFlags::InProgress;
    if (ch.tte()) {
        bool cutShort = false;
        FeedTagWords(unit, tag, vifTteBuffer[unit], &cutShort);
        if (cutShort) return false;
    }
    v.wordOffset = 0;
    if (dmaChainStep(unit, tag.id(), DmaCallToZero::AsCnt)) v.done = 1;
    if (ch.qwcCount() != 0) v.dmaFlags |= VifDmaFlags::InProgress;
    if (ch.tie() && tag.irq()) v.done = 1;
    return true;
}

bool MoveData(u32 unit) {
    VifUnitState& v = vifState[unit];
    DmaChannelRegs& ch = Channel(unit);
    if (ch.qwcCount() == 0) {
        if (unit == 0) {
            v.dmaFlags = 0;
        } else {
            v.dmaFlags &= ~VifDmaFlags::InProgress;
            v.wordOffset = 0;
        }
        return true;
    }
    if (unit == 1 && v.dmaMode == 0) {
        vif1DownloadToMemory();
        v.dmaFlags &= ~VifDmaFlags::InProgress;
        return true;
    }
    const DmaHostSpan span = GetAddr(unit, ch.madr, !(ch.chcr & DmaChcr::Dir));
    if (!span.ptr) {
        // The block and any VIFcode in progress are dropped.
        ch.setQwcCount(0);
        v.cmd = 0;
        v.tagSize = 0;
        return true;
    }
    // Up to the end of the host area only; the next step translates the rest.
    const u32 qwc = std::min(ch.qwcCount(), span.qwc);
    return FeedBlock(unit, span.ptr, 4 * qwc);
}

void EndChannel(u32 unit) {
    CloseErrorRun(unit);
    dmaEndChannel(unit);
}

void Schedule(u32 event) {
    dmaScheduleEvent(event, s32(vifDmaCycles));
}

// The last block is in but the VIF still owes an interrupt: it runs again at once.
bool LoopsOnStall(u32 unit) {
    const VifUnitState& v = vifState[unit];
    if (!v.stalled || v.irqCount == 0) return false;
    if (DevelLog())
        DiagConsole.WriteLine(unit ? "VIF1 looping on stall\n" : "VIF0 looping on stall\n");
    dmaScheduleEvent(unit, 0);
    return true;
}

void ApplyMaskRequest() {
    if (vifPath3MaskRequest & 0x10) gifApplyPath3Mask();
}

bool DirSet() {
    return (Channel(1).chcr & DmaChcr::Dir) != 0;
}

} // namespace

void vifSetFqcFromQwc(u32 unit) {
    vifSetFqc(unit, std::min(Channel(unit).qwcCount(), unit ? 16u : 8u));
}

void vifUpdateVps(u32 unit) {
    const VifUnitState& v = vifState[unit];
    u32& stat = vifRegs(unit).stat;
    if (v.cmd == 0)
        stat &= ~VifStat::Vps;
    else if (v.done && Channel(unit).qwcCount() == 0)
        stat = (stat & ~VifStat::Vps) | 1;
}

// ---- starts ----

void vif0DmaStart() {
    VifUnitState& v = vif0;
    const DmaChannelRegs& ch = Channel(0);
    CloseErrorRun(0);
    vifDmaCycles = 0;
    vifVuCycles[0] = 0;
    v.done = 0;
    if (ch.mode() != 0 && ch.qwcCount() == 0) {
        v.dmaMode = 2;
    } else {
        v.dmaMode = 0;
        if (ch.mode() == DmaModeChain) {
            // A chain restarted with data of its last tag pending.
            v.dmaMode = 2;
            if (DevelLog()) DiagConsole.WriteLine("VIF0 QWC on Chain CHCR Chcr: 0x%x", ch.chcr);
            if (ch.tagId() == DmaTagRefe || ch.tagId() == DmaTagEnd) v.done = 1;
        }
    }
    vifSetFqcFromQwc(0);
    dmaScheduleEvent(EeEventVif0, 4);
}

void vif1DmaStart() {
    VifUnitState& v = vif1;
    const DmaChannelRegs& ch = Channel(1);
    CloseErrorRun(1);
    vifDmaCycles = 0;
    vifVuCycles[1] = 0;
    v.done = 0;
    const bool dir = (ch.chcr & DmaChcr::Dir) != 0;
    if (ch.mode() != 0 && ch.qwcCount() == 0) {
        v.dmaMode = 2;
        v.dmaFlags = 0;
    } else {
        if (dmacStallDrain() == DmacStallVif1)
            MainConsole.WriteLine("DMA Stall Control on VIF1 normal");
        v.dmaMode = dir ? 1 : 0;
        if (ch.mode() == DmaModeChain && dir) {
            v.dmaMode = 2;
            if (ch.tagId() == DmaTagRefe || ch.tagId() == DmaTagEnd) v.done = 1;
        }
    }
    if (dir) vifSetFqcFromQwc(1);
    dmaScheduleEvent(EeEventVif1, 4);
}

// ---- events ----

void vif0DmaEvent() {
    VifUnitState& v = vif0;
    vifDmaCycles = 0;
    vifSetFqcFromQwc(0);
    if (!Channel(0).str()) ReportStopped(0);
    if (RaiseInterrupt(0)) return;
    vifUpdateVps(0);

    if (v.dmaFlags & VifDmaFlags::InProgress) {
        vif0DmaMoveData();
        vifSetFqcFromQwc(0);
        Schedule(EeEventVif0);
        return;
    }
    if (v.done) {
        if (LoopsOnStall(0)) return;
        vifDmaCycles = 0;
        EndChannel(0);
        vifSetFqc(0, 0);
        return;
    }
    if (!DmacEnabled()) {
        MainConsole.WriteLine("vif0 dma masked");
        return;
    }
    if (v.dmaMode == 0) {
        v.dmaFlags |= VifDmaFlags::InProgress;
        v.done = 1;
        vifDmaCycles = 2;
    } else {
        ReadTag(0);
    }
    vifSetFqcFromQwc(0);
    Schedule(EeEventVif0);
}

void vif1DmaEvent() {
    VifUnitState& v = vif1;
    vifDmaCycles = 0;
    ApplyMaskRequest();
    vifReleaseGifAfterDirect();
    DmaChannelRegs& ch = Channel(1);
    if (dmacMfifoDrain() == DmacMfifoVif1) {
        if (ch.mode() == 0)
            MainConsole.WriteLine("MFIFO mode is normal (which isn't normal here)! %x", ch.chcr);
        vifSetFqcFromQwc(1);
        vif1MfifoEvent();
        return;
    }
    const bool dir = DirSet();
    if (dir) {
        if (!vif1GifPathAvailable(EeEventVif1)) return;
        vifSetFqcFromQwc(1);
    }
    if (!ch.str()) ReportStopped(1);
    if (RaiseInterrupt(1)) return;
    vifUpdateVps(1);

    if (v.dmaFlags & VifDmaFlags::InProgress) {
        vif1DmaMoveData();
        if (dir) vifSetFqcFromQwc(1);
        Schedule(EeEventVif1);
        return;
    }
    if (v.done) {
        if (LoopsOnStall(1)) return;
        if (!dir && v.gsDownloadQwc <= 16) eeHwReg32(EeHwAddr::GifStat) &= ~GifStatBits::Oph;
        if (dir) vifSetFqcFromQwc(1);
        v.stalled = 0;
        vifDmaCycles = 0;
        vifVuCycles[1] = 0;
        EndChannel(1);
        return;
    }
    if (!DmacEnabled()) {
        MainConsole.WriteLine("vif1 dma masked");
        return;
    }
    if (v.dmaMode < 2) {
        v.dmaFlags |= VifDmaFlags::InProgress;
        v.done = 1;
        vifDmaCycles = 2;
    } else {
        ReadTag(1);
    }
    if (dir) vifSetFqcFromQwc(1);
    Schedule(EeEventVif1);
}

bool vif0DmaMoveData() {
    return MoveData(0);
}
bool vif1DmaMoveData() {
    return MoveData(1);
}

// ---- GS download ----

namespace {

// n quadwords of GS download data to dest, after all GIF data queued before has reached
// the GS plugin. A GS plugin without download entries (none loaded) gives nothing.
void ReadGsData(u8* dest, u32 n) {
    if (n == 0) return;
    MtgsThread& gs = GetMtgs();
    if (GSreadFIFO2) {
        gs.WaitUntilIdle();
        GSreadFIFO2(reinterpret_cast<uint64_t*>(dest), s32(n));
    } else if (GSreadFIFO) {
        for (u32 i = 0; i < n; ++i) {
            gs.WaitUntilIdle();
            GSreadFIFO(reinterpret_cast<uint64_t*>(dest + 16 * i));
        }
    }
}

} // namespace

void vif1DownloadToMemory() {
    VifUnitState& v = vif1;
    DmaChannelRegs& ch = Channel(1);
    const u32 qwc = ch.qwcCount();
    bool first = false;
    DmaHostSpan span = GetAddr(1, ch.madr, true, &first);
    if (!span.ptr) {
        if (first) MainConsole.WriteError("%s BUSERR", "Vif1 Tag");
        eeHwReg32(EeHwAddr::DmacStat) |= DmacStatBits::Beis;
        vifSetFqc(1, 0);
        ch.setQwcCount(0);
        v.done = 1;
        // The event reschedules itself with the cycles of this step: none.
        return;
    }
    const u32 data = std::min(qwc, v.gsDownloadQwc);
    if (data < qwc && DevelLog())
        DiagConsole.WriteLine("GS Transfer < VIF QWC, Clearing end of space");
    // The block is written area by area, each translated on its own, so that a block at
    // the end of RAM or of the scratchpad never runs past it.
    u32 done = 0;
    while (done < qwc && span.ptr) {
        const u32 k = std::min(qwc - done, span.qwc);
        const u32 fromGs = done < data ? std::min(k, data - done) : 0;
        ReadGsData(span.ptr, fromGs);
        std::memset(span.ptr + 16 * fromGs, 0, 16 * size_t(k - fromGs));
        done += k;
        if (done < qwc) span = dmaTranslate(ch.madr + 16 * done, true);
    }
    ch.madr += 16 * qwc;
    vifDmaCycles += 2 * qwc;
    if (v.gsDownloadQwc < qwc) {
        vifSetFqc(1, 0);
        v.gsDownloadQwc = 0;
    } else {
        v.gsDownloadQwc -= qwc;
        vifSetFqc(1, std::min(v.gsDownloadQwc, 16u));
    }
    ch.setQwcCount(0);
}

// ---- VIF1 and the GIF ----

bool vif1GifPathAvailable(u32 event) {
    VifUnitState& v = vif1;
    const auto wait = [event] {
        dmaScheduleEvent(event, DelayWaitForGif);
        return false;
    };
    if (vif1Regs.stat & VifStat::Vgw) {
        const u32 s = gifPathStatusOf(GifPath3);
        const u32 gifStat = eeHwReg32(EeHwAddr::GifStat);
        const bool p1 = (gifStat & GifStatBits::P1q) != 0;
        const bool imt = (gifStat & GifStatBits::Imt) != 0;
        bool busy;
        switch (v.gifWait) {
        case 0: // DIRECT cuts into PATH3 only in intermittent mode; DIRECTHL waits for idle
            busy = (s < 5 || p1) && (!imt || s > 1 || (v.cmd & 0x7F) != VifCmd::Direct || p1);
            break;
        case 1: // FLUSHA
            busy = p1 || s < 5;
            break;
        case 3: // the GIF paused by GIF_CTRL
            busy = (eeHwReg32(EeHwAddr::GifCtrl) & GifStatBits::Pse) != 0;
            break;
        default:
            busy = p1;
            break;
        }
        if (busy) return wait();
        vif1Regs.stat &= ~VifStat::Vgw;
    }
    if (GsSignalPending && (v.cmd & 0x7E) == VifCmd::Direct) return wait();
    return true;
}

// ---- MFIFO drain ----

namespace {

u32 RingBase() {
    return eeHwReg32(EeHwAddr::DmacRbor) & 0x7FFFFFFF;
}
u32 RingEnd() {
    return RingBase() + (eeHwReg32(EeHwAddr::DmacRbsr) & 0x7FFFFFFF) + 16;
}
bool MfifoEmpty() {
    return (vif1.dmaFlags & VifDmaFlags::MfifoEmpty) != 0;
}
void SetMfifoEmptyWhenDrained(u32 addr) {
    if ((mfifoQwcAvailable(addr) & 0xFFFF) == 0) vif1.dmaFlags |= VifDmaFlags::MfifoEmpty;
}

// The ring is fed through one pointer into EE RAM; a ring anywhere else (or past the end
// of RAM) would be read outside it. Null then, reported once per start.
const u8* RingInRam() {
    const u32 base = RingBase(), end = RingEnd();
    if (base < end && end <= EeMemSize::MainRam && !(base & 15)) return dmaRamSpan(0).ptr;
    ErrorRun& run = errorRuns[1];
    if (!run.ringReported) {
        run.ringReported = true;
        dmaReportAddressError(base);
    }
    return nullptr;
}

void EndMfifoChannel() {
    VifUnitState& v = vif1;
    vifSetFqc(1, 0);
    v.done = 1;
    v.stalled = 0;
    vifDmaCycles = 0;
    EndChannel(1);
}

} // namespace

void vif1MfifoEvent() {
    VifUnitState& v = vif1;
    DmaChannelRegs& ch = Channel(1);
    vifDmaCycles = 0;
    if (dmacMfifoDrain() != DmacMfifoVif1) {
        if (DevelLog()) DiagConsole.WriteLine("Not in VIF MFIFO mode! Stopping VIF MFIFO");
        return;
    }
    vifReleaseGifAfterDirect();
    ApplyMaskRequest();
    if (DirSet() && !vif1GifPathAvailable(EeEventVif1Mfifo)) return;
    if (RaiseInterrupt(1, !MfifoEmpty())) return;
    vifUpdateVps(1);

    const bool ends = v.done && ch.qwcCount() == 0;
    if (MfifoEmpty()) {
        hwDmacMfifoEmpty();
        if (!ends) return;
    }
    if (ends) {
        EndMfifoChannel();
        return;
    }
    if (!(v.dmaFlags & VifDmaFlags::InProgress)) {
        if (mfifoQwcAvailable(ch.tadr) == 0) {
            v.dmaFlags |= VifDmaFlags::MfifoEmpty;
            dmaScheduleEvent(EeEventVif1Mfifo, 4);
            return;
        }
        vif1MfifoReadTag(0);
        vifSetFqcFromQwc(1);
    }
    if (ch.qwcCount() != 0)
        vif1MfifoTransfer();
    else
        v.dmaFlags &= ~VifDmaFlags::InProgress;
    dmaScheduleEvent(EeEventVif1Mfifo, vifDmaCycles ? s32(vifDmaCycles) : 4);
    vifSetFqcFromQwc(1);
}

u32 vif1MfifoReadTag(u32 count) {
    VifUnitState& v = vif1;
    DmaChannelRegs& ch = Channel(1);
    vifDmaCycles = 0;
    if (count > 0) {
        u32 delay = 0;
        if (MfifoEmpty() && ch.str() && !(eeRegs.interrupt & (1u << EeEventVif1Mfifo))) {
            dmaScheduleEvent(EeEventVif1Mfifo, 4);
            delay = u32(dmaEventDelay(4));
        }
        v.dmaFlags &= ~VifDmaFlags::MfifoEmpty;
        return delay;
    }
    if (ch.qwcCount() != 0) {
        if (DevelLog()) DiagConsole.WriteLine("Vif MFIFO QWC not 0 on tag");
        return 0;
    }
    ch.tadr = mfifoWrapAddr(ch.tadr);
    const DmaHostSpan span = GetAddr(1, ch.tadr, false);
    if (!span.ptr) return 0;
    const DmaTag tag = dmaReadTag(span.ptr);
    if (ch.tte()) {
        bool cutShort = false;
        FeedTagWords(1, tag, vif1MfifoTteBuffer, &cutShort);
        if (cutShort) {
            v.dmaFlags &= ~VifDmaFlags::InProgress;
            return 0;
        }
    }
    vifDmaCycles += 2;
    v.wordOffset = 0;
    dmaLoadTag(span.ptr, 1);
    ch.madr = tag.addr;
    if (dmaChainStep(1, tag.id(), DmaCallToZero::AsCnt)) v.done = 1;
    if (ch.tie() && tag.irq()) v.done = 1;
    if (ch.qwcCount() != 0) v.dmaFlags |= VifDmaFlags::InProgress;
    ch.tadr = mfifoWrapAddr(ch.tadr);
    const u32 available = mfifoQwcAvailable(ch.tadr) & 0xFFFF;
    if (available == 0) v.dmaFlags |= VifDmaFlags::MfifoEmpty;
    return available;
}

void vif1MfifoTransfer() {
    VifUnitState& v = vif1;
    DmaChannelRegs& ch = Channel(1);
    if (ch.qwcCount() == 0) {
        v.dmaFlags &= ~VifDmaFlags::InProgress;
        return;
    }
    const u32 base = RingBase(), end = RingEnd();
    if (ch.madr < base || ch.madr > end) {
        // ref or refs data elsewhere in memory: no wrap.
        const DmaHostSpan span = GetAddr(1, ch.madr, !DirSet());
        if (span.ptr) FeedBlock(1, span.ptr, 4 * std::min(ch.qwcCount(), span.qwc));
        return;
    }
    ch.madr = mfifoWrapAddr(ch.madr);
    // SPR0's MADR outside the ring makes the count unbounded; the ring never holds more
    // than itself, so the wrapped part cannot read past its end.
    const u32 n = std::min({ch.qwcCount(), mfifoQwcAvailable(ch.madr), (end - base) / 16});
    if (n != 0) {
        const u8* ram = RingInRam();
        if (!ram) {
            // Nothing of the ring can be read: the block is dropped as a bad data address.
            ch.setQwcCount(0);
            v.cmd = 0;
            v.tagSize = 0;
        } else if (ch.madr + 16 * n > end) {
            const u32 firstWords = (end - ch.madr) / 4;
            if (FeedBlock(1, ram + ch.madr, firstWords)) {
                if (v.wordOffset != 0 && DevelLog())
                    DiagConsole.WriteLine("VIF1 MFIFO Offest != 0! vifoffset=%x", v.wordOffset);
                ch.madr = base;
                vif1TransferWords(reinterpret_cast<const u32*>(ram + base), 4 * n - firstWords,
                                  false);
            }
        } else {
            FeedBlock(1, ram + ch.madr, 4 * n);
        }
    }
    ch.tadr = mfifoWrapAddr(ch.tadr);
    ch.madr = mfifoWrapAddr(ch.madr);
    SetMfifoEmptyWhenDrained(ch.madr);
}

// ---- reset and seams ----

void vifDmaReset() {
    vif1DirectPartialClear();
    vifFifoReset();
    errorRuns[0] = errorRuns[1] = {};
    std::memset(vifTteBuffer, 0, sizeof(vifTteBuffer));
    std::memset(vif1MfifoTteBuffer, 0, sizeof(vif1MfifoTteBuffer));
}

namespace {

// The event test clears an event's bit before it runs the event: one that leaves for the
// core thread (a pause while the VIF waits for its VU) must be due again, or the channel
// would never run after the resume.
template <u32 Event, void (*Run)()> void LeavesDue() {
    try {
        Run();
    } catch (const Exception::ExitCpuExecute&) {
        if (!(eeRegs.interrupt & (1u << Event))) dmaScheduleEvent(Event, s32(vifDmaCycles));
        throw;
    }
}

} // namespace

void vif0ScheduledEvent() {
    LeavesDue<EeEventVif0, vif0DmaEvent>();
}
void vif1ScheduledEvent() {
    LeavesDue<EeEventVif1, vif1DmaEvent>();
}
void vif1MfifoScheduledEvent() {
    LeavesDue<EeEventVif1Mfifo, vif1MfifoEvent>();
}

