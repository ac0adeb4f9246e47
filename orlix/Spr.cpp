// The scratchpad DMA channels. Each step moves one chunk (all but the last quadword of a
// block, so that the next step sees a block still in progress), reads a chain tag first
// when the block is done, or moves a whole interleaved transfer; it schedules the next
// step 2 cycles per quadword ahead. The event after the last block ends the channel.
//
// Every scratchpad offset wraps at 16 KB byte by byte, and the memory side is translated
// again wherever its host area ends, so no copy leaves the area it started in.

#include "Spr.h"

#include "Gif.h"
#include "MemoryTypes.h"
#include "R5900.h"
#include "VifDma.h"
#include "Vtlb.h"
#include "System/SysCpuProviders.h"
#include "VuExec.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"
#include "Utilities/MemcpyFast.h"

#include <algorithm>
#include <cstring>

SprDmaState sprDma = {};

namespace {

enum Spr : u32 { Spr0 = 0, Spr1 = 1 };

const u32 ScratchMask = EeMemSize::Scratch - 1;

u32 ChannelOf(Spr spr) {
    return spr == Spr0 ? EeEventSpr0 : EeEventSpr1;
}
DmaChannelRegs& Regs(Spr spr) {
    return dmaChannel(ChannelOf(spr));
}

bool DevelLog() {
    return IsDevelLogEnabled();
}

// ---- messages that a stuck channel would repeat at every event ----

// One report per start: the first failed address is written at once, the repeats are
// counted and written as one line when the next start begins or the channel ends.
struct ErrorRun {
    u32 addr;
    u32 count;
    bool ringUnmapped; // "not in EE RAM" already written for the MFIFO ring
};
ErrorRun errorRuns[2] = {};

void ReportBusError(Spr spr, u32 addr) {
    ErrorRun& run = errorRuns[spr];
    if (run.count++ == 0) {
        run.addr = addr;
        dmaReportAddressError(addr);
    }
}

void CloseErrorRun(Spr spr) {
    ErrorRun& run = errorRuns[spr];
    if (run.count > 1)
        MainConsole.WriteError("*ORLIX*: DMA error: %8.8x repeated %u times", run.addr, run.count);
    run = {};
}

DmaHostSpan Translate(Spr spr, u32 addr, bool forWrite) {
    bool busError = false;
    const DmaHostSpan span = sprTranslate(addr, forWrite, busError);
    if (busError) ReportBusError(spr, addr & 0x1FFFFFF0);
    return span;
}

// ---- copies ----

// SPR0 may name the scratchpad as its memory side: such a copy can overlap itself.
void CopyBytes(u8* dest, const u8* src, u32 bytes) {
    if (dest < src + bytes && src < dest + bytes)
        std::memmove(dest, src, bytes);
    else
        FastMemcpy(dest, src, bytes);
}

void ScratchRead(u32 sadr, u8* dest, u32 bytes) {
    u8* scratch = EeMemArea(EeMemOffset::Scratch);
    if (!scratch) return;
    for (u32 offset = sadr & ScratchMask; bytes != 0; offset = 0) {
        const u32 k = std::min(bytes, EeMemSize::Scratch - offset);
        CopyBytes(dest, scratch + offset, k);
        dest += k;
        bytes -= k;
    }
}

void ScratchWrite(u32 sadr, const u8* src, u32 bytes) {
    u8* scratch = EeMemArea(EeMemOffset::Scratch);
    if (!scratch) return;
    for (u32 offset = sadr & ScratchMask; bytes != 0; offset = 0) {
        const u32 k = std::min(bytes, EeMemSize::Scratch - offset);
        CopyBytes(scratch + offset, src, k);
        src += k;
        bytes -= k;
    }
}

// Moves up to n quadwords between memory at MADR (first: its translation) and the
// scratchpad at SADR, in the channel's direction. Returns the quadwords moved: fewer than
// n only when an address on the way does not translate.
u32 MoveQwords(Spr spr, DmaHostSpan first, u32 madr, u32 sadr, u32 n) {
    u32 moved = 0;
    DmaHostSpan span = first;
    while (span.ptr) {
        const u32 k = std::min(n - moved, span.qwc);
        if (spr == Spr1)
            ScratchWrite(sadr + 16 * moved, span.ptr, 16 * k);
        else
            ScratchRead(sadr + 16 * moved, span.ptr, 16 * k);
        moved += k;
        if (moved == n) break;
        span = Translate(spr, madr + 16 * moved, spr == Spr0);
    }
    return moved;
}

// A failed chunk (-1) retries at the next event test: twice -1 would be a negative delay.
void ScheduleStep(Spr spr, int moved) {
    dmaScheduleEvent(ChannelOf(spr), moved > 0 ? 2 * moved : 0);
}

// ---- the MFIFO ring ----

u32 RingMask() {
    return eeHwReg32(EeHwAddr::DmacRbsr) & 0x7FFFFFFF;
}

// The ring's host memory, copied to through one pointer: only a ring that lies wholly in
// EE RAM may be, since no other area continues past its page.
u8* RingHost() {
    const u32 base = eeHwReg32(EeHwAddr::DmacRbor) & 0x1FFFFFFF;
    if (u64(base) + RingMask() + 16 > EeMemSize::MainRam) return nullptr;
    return dmaRamSpan(base).ptr;
}

// Copies qwc quadwords from the scratchpad at SADR into the ring at MADR's offset,
// continuing at the ring's start when they reach its end.
void RingCopy(const DmaChannelRegs& ch, u32 qwc) {
    const u32 rbsr = RingMask();
    const u32 ringQwc = (rbsr >> 4) + 1;
    if (qwc > ringQwc && DevelLog())
        DiagConsole.WriteWarning("MFIFO Write bigger than MFIFO! QWC=%x FifoSize=%x", qwc, ringQwc);
    u8* ring = RingHost();
    if (!ring) {
        if (!errorRuns[Spr0].ringUnmapped)
            MainConsole.WriteWarning("SPR MFIFO ring at %8.8x is not in EE RAM: nothing copied",
                                     eeHwReg32(EeHwAddr::DmacRbor));
        errorRuns[Spr0].ringUnmapped = true;
        return;
    }
    const u32 o = (ch.madr >> 4) & (rbsr >> 4);
    if (o + qwc < ringQwc) {
        ScratchRead(ch.sadr, ring + 16 * o, 16 * qwc);
        return;
    }
    const u32 first = ringQwc - o;
    ScratchRead(ch.sadr, ring + 16 * o, 16 * first);
    ScratchRead(ch.sadr + 16 * first, ring, 16 * ((o + qwc) % ringQwc));
}

bool MfifoMode() {
    const u32 mfd = dmacMfifoDrain();
    return mfd == DmacMfifoVif1 || mfd == DmacMfifoGif;
}

void MfifoWrite(DmaChannelRegs& ch) {
    const u32 qwc = ch.qwcCount();
    if (!mfifoInRing(ch.madr))
        MainConsole.WriteLine("SPR MFIFO Write outside MFIFO area");
    else
        sprDma.SprMfifoTransferred += qwc;
    RingCopy(ch, qwc);
    ch.sadr += 16 * qwc;
    ch.madr = mfifoWrapAddr(ch.madr + 16 * qwc);
    ch.setQwcCount(0);
}

void TellDrain(u32 qwc) {
    if (dmacMfifoDrain() == DmacMfifoGif)
        gifMfifoStep(qwc);
    else
        vif1MfifoReadTag(qwc);
}

// ---- chunks and interleave ----

int TransferChunk(Spr spr) {
    DmaChannelRegs& ch = Regs(spr);
    const u32 qwc = ch.qwcCount();
    if (qwc == 0) return 0;
    const DmaHostSpan first = Translate(spr, ch.madr, spr == Spr0);
    if (!first.ptr) return -1;
    if (spr == Spr0 && MfifoMode()) {
        MfifoWrite(ch);
        return 0;
    }

    const u32 n = qwc > 1 ? qwc - 1 : 1;
    const u32 moved = MoveQwords(spr, first, ch.madr, ch.sadr, n);
    if (spr == Spr0) sprClearVuMicro(ch.madr, moved * 4);
    ch.setQwcCount(qwc - moved);
    ch.sadr += 16 * moved;
    ch.madr += 16 * moved;
    if (spr == Spr1 && ch.tagId() == DmaTagCnt) ch.tadr = ch.madr;
    return static_cast<int>(moved);
}

void TransferInterleave(Spr spr) {
    DmaChannelRegs& ch = Regs(spr);
    const u32 sqwc = eeHwReg32(EeHwAddr::DmacSqwc);
    const u32 skip = sqwc & 0xFF;
    u32 remaining = ch.qwcCount();
    const u32 tqwc = ((sqwc >> 16) & 0xFF) != 0 ? (sqwc >> 16) & 0xFF : remaining;
    dmaScheduleEvent(ChannelOf(spr), 2 * static_cast<s32>(remaining));

    const bool mfifo = spr == Spr0 && MfifoMode();
    while (remaining > 0) {
        const u32 n = std::min(remaining, tqwc);
        ch.setQwcCount(n);
        remaining -= n;
        // A chunk whose address does not translate is skipped; the next goes on.
        const DmaHostSpan first = Translate(spr, ch.madr, spr == Spr0);
        if (first.ptr) {
            if (mfifo) {
                RingCopy(ch, n);
                sprDma.SprMfifoTransferred += n;
            } else {
                if (spr == Spr0) sprClearVuMicro(ch.madr, n * 4);
                MoveQwords(spr, first, ch.madr, ch.sadr, n);
            }
        }
        ch.sadr += 16 * n;
        ch.madr += 16 * (n + skip);
    }
    ch.setQwcCount(0);
}

} // namespace

// --------------------------------------------------------------------------------------
//  Translation
// --------------------------------------------------------------------------------------

DmaHostSpan sprTranslate(u32 addr, bool forWrite, bool& busError) {
    busError = false;
    if (((addr >> 28) & 7) == 7) return dmaScratchSpan(addr);
    const u32 a = addr & 0x1FFFFFF0;
    if (a < EeMemSize::MainRam) return dmaRamSpan(a);
    if (a < 0x10000000) return dmaDummySpan(forWrite);
    if (a >= 0x11004000 && a <= 0x1100FFFF) {
        // VU0 data, VU1 micro and VU1 data through the page map: only direct pages serve,
        // and a copy stops at the page's end.
        u8* host = static_cast<u8*>(VtlbGetPhysHostPtr(a));
        if (!host) return {nullptr, 0};
        return {host, (VtlbPageSize - (a & VtlbPageMask)) / 16};
    }
    busError = true;
    return {nullptr, 0};
}

// --------------------------------------------------------------------------------------
//  SPR0: scratchpad to memory
// --------------------------------------------------------------------------------------

int spr0TransferChunk() {
    return TransferChunk(Spr0);
}

void spr0TransferInterleave() {
    TransferInterleave(Spr0);
}

void spr0DmaStep() {
    DmaChannelRegs& ch = Regs(Spr0);
    const bool stallSource = dmacStallSource() == DmacStallSpr0;
    if (stallSource) MainConsole.WriteLine("SPR0 stall %d", 2);

    switch (ch.mode()) {
    case DmaModeNormal:
        ScheduleStep(Spr0, spr0TransferChunk());
        sprDma.Spr0Finished = true;
        return;
    case DmaModeChain: {
        if (ch.qwcCount() > 0) {
            ScheduleStep(Spr0, spr0TransferChunk());
            return;
        }
        DmaTag tag = {};
        ScratchRead(ch.sadr, reinterpret_cast<u8*>(&tag), sizeof(tag));
        ch.sadr += 16;
        dmaLoadTag(&tag, EeEventSpr0);
        ch.madr = tag.addr;
        if (stallSource) MainConsole.WriteLine("SPR stall control");
        bool done = false;
        if (tag.id() == DmaTagRefe) { // "cnts": the stall address follows the block
            if (stallSource) dmacSetStallAddress(ch.madr + 16 * ch.qwcCount());
        } else if (tag.id() == DmaTagEnd) {
            done = true;
        }
        ScheduleStep(Spr0, spr0TransferChunk());
        if (ch.tie() && tag.irq()) done = true;
        sprDma.Spr0Finished = done;
        return;
    }
    default:
        spr0TransferInterleave();
        sprDma.Spr0Finished = true;
        return;
    }
}

void spr0DmaEvent() {
    DmaChannelRegs& ch = Regs(Spr0);
    if (sprDma.Spr0Finished && ch.qwcCount() == 0) {
        CloseErrorRun(Spr0);
        dmaEndChannel(EeEventSpr0);
        return;
    }
    spr0DmaStep();

    if (sprDma.SprMfifoTransferred == 0 || !MfifoMode()) return;
    if (!mfifoInRing(ch.madr))
        MainConsole.WriteLine(dmacMfifoDrain() == DmacMfifoGif
                                  ? "GIF MFIFO Write outside MFIFO area"
                                  : "VIF MFIFO Write outside MFIFO area");
    ch.madr = mfifoWrapAddr(ch.madr);
    TellDrain(sprDma.SprMfifoTransferred);
    sprDma.SprMfifoTransferred = 0;
}

void spr0DmaStart() {
    CloseErrorRun(Spr0);
    const DmaChannelRegs& ch = Regs(Spr0);
    sprDma.Spr0Finished = ch.mode() == DmaModeChain && ch.qwcCount() > 0 && ch.tagId() == DmaTagEnd;
    spr0DmaEvent();
}

// --------------------------------------------------------------------------------------
//  SPR1: memory to scratchpad
// --------------------------------------------------------------------------------------

int spr1TransferChunk() {
    return TransferChunk(Spr1);
}

void spr1TransferInterleave() {
    TransferInterleave(Spr1);
}

void spr1DmaStep() {
    DmaChannelRegs& ch = Regs(Spr1);
    switch (ch.mode()) {
    case DmaModeNormal:
        ScheduleStep(Spr1, spr1TransferChunk());
        sprDma.Spr1Finished = true;
        return;
    case DmaModeChain: {
        if (ch.qwcCount() > 0) {
            ScheduleStep(Spr1, spr1TransferChunk());
            return;
        }
        const DmaHostSpan tagSpan = Translate(Spr1, ch.tadr, false);
        if (!dmaApplyTag(tagSpan.ptr, EeEventSpr1, "SPR1 Tag")) {
            // Nothing may be taken from a tag that was never read: the chain ends empty,
            // and the next event ends the channel.
            ch.setQwcCount(0);
            sprDma.Spr1Finished = true;
            ScheduleStep(Spr1, 0);
            return;
        }
        const DmaTag tag = dmaReadTag(tagSpan.ptr);
        ch.madr = tag.addr;
        if (ch.tte()) {
            ScratchWrite(ch.sadr, reinterpret_cast<const u8*>(&tag), sizeof(tag));
            ch.sadr += 16;
        }
        bool done = DmaChainTagStep(EeEventSpr1, tag.id());
        ScheduleStep(Spr1, spr1TransferChunk());
        if (ch.tie() && tag.irq()) done = true;
        sprDma.Spr1Finished = done;
        return;
    }
    default:
        spr1TransferInterleave();
        sprDma.Spr1Finished = true;
        return;
    }
}

void spr1DmaEvent() {
    if (sprDma.Spr1Finished && Regs(Spr1).qwcCount() == 0) {
        CloseErrorRun(Spr1);
        dmaEndChannel(EeEventSpr1);
        return;
    }
    spr1DmaStep();
}

void spr1DmaStart() {
    CloseErrorRun(Spr1);
    const DmaChannelRegs& ch = Regs(Spr1);
    const u32 id = ch.tagId();
    sprDma.Spr1Finished =
        ch.mode() == DmaModeChain && ch.qwcCount() > 0 && (id == DmaTagEnd || id == DmaTagRefe);
    spr1DmaStep();
}

// --------------------------------------------------------------------------------------
//  VU micro memory, seams and reset
// --------------------------------------------------------------------------------------

void sprClearVuMicro(u32 addr, u32 size) {
    if (addr >= 0x11000000 && addr <= 0x11003FFF) {
        vuCurrentProvider(0).Clear(addr & 0xFFF, size);
    } else if (addr >= 0x11008000 && addr <= 0x1100BFFF) {
        vuCurrentProvider(1).Clear(addr & 0x3FFF, size);
    }
}

void sprDmaReset() {
    sprDma = {};
    errorRuns[Spr0] = {};
    errorRuns[Spr1] = {};
}
