// The GIF DMA channel (channel 2, PATH3) in normal and chain mode, its MFIFO drain, and
// the "GIFdma" savestate block.

#include "Gif.h"

#include "Dmac.h"
#include "Hw.h"
#include "HwRegs.h"
#include "Mtgs.h"
#include "R5900.h"
#include "Vif.h"
#include "MemoryTypes.h"
#include "System/SaveState.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Channel 2 runs as a series of small steps, one per scheduled event: a step reads a chain tag,
// moves one block into PATH3, or both, then schedules the next event after the cycles it cost.
// gifDmaStart and an unmask enter through gifDmaEvent, which sends MFIFO mode to gifMfifoEvent and
// all else to ContinueChannel. Progress lives in the channel's own MADR, TADR and QWC, so a step
// can stop part-way and a later one resumes. Path3Done says that no further tag follows; the
// channel ends only once QWC is zero too.
u8 Path3Done;
u32 gifCycles;
// Non-zero while a refs block waits on stall control. It then holds the cycles its tag cost, which
// the resumed step starts from.
u32 gifStallCycles;
// ChainEnd means the last tag was read, Done that its data has moved as well; Empty means the ring
// has run out of data.
u32 gifMfifoFlags;
u32 gifMfifoCycles;

namespace {

const u32 GifChannel = 2;
const u32 Cis2 = 1u << 2;
const u32 Cim2 = 1u << 18;

DmaChannelRegs& Gif() {
    return dmaChannel(GifChannel);
}
u32& GifStat() {
    return eeHwReg32(EeHwAddr::GifStat);
}
// The cap keeps the count inside the five-bit field: an uncapped 40 would set bit 29, outside FQC.
void SetFqc(u32 n) {
    GifStat() = (GifStat() & ~GifStatBits::Fqc) | (std::min(n, 16u) << 24);
}
bool Path3Masked() {
    return eeHwReg32(EeHwAddr::Vif1Path3Mask) != 0 ||
           (eeHwReg32(EeHwAddr::GifMode) & GifStatBits::M3r);
}
bool Paused() {
    return (eeHwReg32(EeHwAddr::GifCtrl) & GifStatBits::Pse) != 0;
}
bool DmacEnabled() {
    return (eeHwReg32(EeHwAddr::DmacCtrl) & DmacCtrlBits::Dmae) != 0;
}
bool MfifoMode() {
    return dmacMfifoDrain() == DmacMfifoGif;
}

// A step after a hand-back: end, transfer, or wait for the controller.
void ContinueChannel() {
    if (!Gif().str()) return;
    // Both conditions are needed: the last tag's block may still have quadwords to move when
    // Path3Done is already set.
    if (Gif().qwcCount() == 0 && Path3Done) {
        gifEndChannel();
    } else if (DmacEnabled()) {
        gifDmaTransfer();
    } else {
        // The channel stays started and looks at the controller again 64 cycles later.
        MainConsole.WriteWarning("gs dma masked, re-scheduling...");
        dmaScheduleEvent(EeEventGif, 64);
    }
}

// The read form of the translation (both reads of a tag or a block). It reports an I/O
// address itself: a second report here wrote every bus error's line twice.
DmaHostSpan TranslateRead(u32 addr) {
    return dmaTranslate(addr, false);
}

// Reads the tag at TADR and applies the id rules. False: a bus error ended the step.
bool ReadChainTag() {
    DmaChannelRegs& ch = Gif();
    const DmaHostSpan span = TranslateRead(ch.tadr);
    // Has to come before dmaReadTag: a false return ends the step before the tag is read through
    // the pointer.
    if (!dmaApplyTag(span.ptr, GifChannel, "Gif")) return false;
    ch.madr = dmaReadTag(span.ptr).addr;
    Path3Done = dmaChainStep(GifChannel, ch.tagId(), DmaCallToZero::AsCnt);
    // Comes after dmaChainStep, whose result is assigned to Path3Done and would wipe out a 1 set
    // here.
    gifTagIrqEndsChain(span.ptr);
    return true;
}

} // namespace

// Replaces CSR bits 14-15 and keeps the rest: the reset value 0x551B4000 (empty) becomes
// 0x551B8000 when almost full.
void gsCsrSetFifo(bool almostFull) {
    u32 csr;
    std::memcpy(&csr, GsPrivRegs + GsRegOffset::Csr, 4);
    csr = (csr & ~0xC000u) | (almostFull ? 0x8000u : 0x4000u);
    std::memcpy(GsPrivRegs + GsRegOffset::Csr, &csr, 4);
}

// Sets Path3Done but never clears it, so an end found by the tag id stands whatever the IRQ bit
// says.
void gifTagIrqEndsChain(const u8* tag) {
    if (Gif().tie() && dmaReadTag(tag).irq()) Path3Done = 1;
}

void gifEndChannel() {
    Gif().chcr &= ~DmaChcr::Str;
    GifStat() &= ~GifStatBits::Fqc;
    gsCsrSetFifo(false);
    u32& stat = eeHwReg32(EeHwAddr::DmacStat);
    // The status bit is set whether or not the interrupt is enabled; only the test below depends
    // on the mask bit, 16 places higher.
    stat |= Cis2;
    Path3Done = 0;
    gifCycles = 0;
    if (stat & Cim2) hwDmacTestIrq();
}

// Turns a PATH3 status of 3 into 5, idle. OPH and APATH are released only if APATH still names
// PATH3, so another path's hold is untouched. PATH1 packets queued behind PATH3 are then moved on.
void gifPath3HandBack() {
    if (gifPathStatusOf(GifPath3) != 3) return;
    gifSetPathStatus(GifPath3, 5);
    if (((GifStat() >> GifStatBits::ApathShift) & 3) == 3) {
        GifStat() &= ~(GifStatBits::Apath | GifStatBits::Oph);
        if (GifStat() & GifStatBits::P1q) gifPath1Flush();
    }
}

void gifDmaStart() {
    DmaChannelRegs& ch = Gif();
    Path3Done = 0;
    // Bit 28 is the top bit of FQC, which reads as 16 when the field was zero.
    GifStat() |= 1u << 28;
    // Normal mode has no tags, so the channel ends as soon as QWC runs out.
    if (ch.mode() == 0) Path3Done = 1;
    gsCsrSetFifo(true);
    // A chain started with QWC left over first moves that block under the tag id already in CHCR.
    // If that id is refe or end, no tag may be read after it.
    if (ch.mode() == 1 && ch.qwcCount() != 0 &&
        (ch.tagId() == DmaTagRefe || ch.tagId() == DmaTagEnd))
        Path3Done = 1;
    gifDmaEvent();
}

// The start, the event and an unmask look at the channel the same way.
void gifDmaEvent() {
    if (MfifoMode()) {
        gifMfifoEvent();
    } else if (GsSignalPending) {
        // A held SIGNAL stops the channel before it touches PATH3; it looks again after 128
        // cycles.
        dmaScheduleEvent(EeEventGif, 128);
    } else {
        gifPath3HandBack();
        ContinueChannel();
    }
}

s32 gifDmaMoveData() {
    DmaChannelRegs& ch = Gif();
    const DmaHostSpan span = TranslateRead(ch.madr);
    if (span.ptr) {
        // A block that runs past its host area is moved up to there; the next step
        // translates the rest.
        return s32(gifPath3Transfer(span.ptr, std::min(ch.qwcCount(), span.qwc)));
    }
    // No host memory at MADR: PATH3 is put back to idle and the block is skipped by moving MADR
    // past it and zeroing QWC. The 4 posted to the ring is PATH3's bit, 1 << 2.
    gifPathReset(GifPath3);
    gifSetPathStatus(GifPath3, 5);
    if (GSgifSoftReset) GetMtgs().PostSimpleCommand(RingCmd_SoftReset, 4, 0);
    ch.madr += ch.qwcCount() * 16;
    ch.setQwcCount(0);
    MainConsole.WriteWarning("Hackfix - NULL GIFchain");
    return -1;
}

// One step of the channel outside MFIFO mode. A tag and its block can share a step: the tag costs
// 2 cycles and each quadword 2, so a tag with 8 quadwords schedules the next event after 18.
void gifDmaTransfer() {
    DmaChannelRegs& ch = Gif();
    gifCycles = gifStallCycles;
    if (Paused()) {
        MainConsole.WriteLine("Gif dma temp paused? (non MFIFO GIF)");
        dmaScheduleEvent(EeEventGif, 16);
        return;
    }
    const bool stallDrain = dmacStallDrain() == DmacStallGif;
    if (stallDrain && gifStallCycles != 0) {
        // The held block still stalls, so it is tried again in 4 cycles with its tag cost kept in
        // gifStallCycles.
        if (dmaRefsBlockStalls(ch.madr, ch.qwcCount(), false)) {
            dmaScheduleEvent(EeEventGif, 4);
            gifCycles = 0;
            return;
        }
        gifStallCycles = 0;
        ch.setQwcCount(0);
    }
    if (ch.mode() == 1 && !Path3Done && ch.qwcCount() == 0) {
        if (!ReadChainTag()) return;
        gifCycles += 2;
        SetFqc(ch.qwcCount());
        if (stallDrain && !Path3Done && ch.tagId() == DmaTagRefs &&
            dmaRefsBlockStalls(ch.madr, ch.qwcCount(), false)) {
            dmaStallDrain(GifChannel);
            // At least 2 here because a tag was just read, so the value also serves as the mark
            // that a block is held.
            gifStallCycles = gifCycles;
            dmaScheduleEvent(EeEventGif, s32(gifCycles));
            gifCycles = 0;
            return;
        }
    }
    gsCsrSetFifo(true);
    SetFqc(ch.qwcCount());
    // The mask takes hold only while PATH3 is idle, so a packet already under way runs to its end.
    // An empty block goes on to the next tag or the end through an event; one with data parks with
    // P3Q set and no event.
    if (Path3Masked() && gifPathStatusOf(GifPath3) == 5) {
        if (ch.qwcCount() == 0)
            dmaScheduleEvent(EeEventGif, 4);
        else
            GifStat() |= GifStatBits::P3q;
        return;
    }
    if (ch.qwcCount() > 0) {
        SetFqc(ch.qwcCount());
        GifStat() |= GifStatBits::P3q;
        // P3Q is set before asking, so a refusal leaves the transfer marked as queued.
        if (!gifPath3CanTransfer()) return;
        GifStat() &= ~GifStatBits::P3q;
        const s32 taken = gifDmaMoveData();
        gifCycles += u32(2 * taken);
        dmaScheduleEvent(EeEventGif, s32(gifCycles));
        return;
    }
    // Nothing to move, as after a tag with QWC 0: the next event reads the following tag or ends
    // the channel.
    gifStallCycles = 0;
    dmaScheduleEvent(EeEventGif, s32(gifCycles));
    GifStat() &= ~GifStatBits::Fqc;
}

void gifApplyPath3Mask() {
    const u32 mask = vifPath3MaskRequest & 1;
    eeHwReg32(EeHwAddr::Vif1Path3Mask) = mask;
    GifStat() = (GifStat() & ~GifStatBits::M3p) | (mask ? GifStatBits::M3p : 0);
    // A masked step that parked with P3Q scheduled no event, so this call is what resumes it. If
    // GIF_MODE still masks PATH3, the step parks again.
    if (mask == 0 && (GifStat() & GifStatBits::P3q)) gifDmaEvent();
    vifPath3MaskRequest = 0;
}

// ---- MFIFO drain ----

namespace {

using namespace GifMfifoFlagBits;

u32 RingBase() {
    return eeHwReg32(EeHwAddr::DmacRbor) & 0x7FFFFFFF;
}
u32 RingEnd() {
    // RBSR holds the ring size less 16, and the end is exclusive: base 0x100000 with RBSR 0xFF0
    // ends at 0x101000, 256 quadwords.
    return RingBase() + (eeHwReg32(EeHwAddr::DmacRbsr) & 0x7FFFFFFF) + 16;
}

// The ring is walked through one host pointer: only a ring wholly in directly mapped EE
// RAM gives one. Null otherwise.
const u8* RingHostPtr(u32 addr) {
    const u32 base = RingBase(), end = RingEnd();
    // MoveRingBlock reads from the returned pointer up to the ring's end without looking at the
    // span's length, so the whole ring is checked here, not just addr.
    if (base >= end || end > EeMemSize::MainRam || (base & 15)) return nullptr;
    if (addr < base || addr >= end) return nullptr;
    const DmaHostSpan span = dmaRamSpan(addr);
    return span.ptr;
}

void DmaChainError() {
    const DmaChannelRegs& ch = Gif();
    MainConsole.WriteLine("GIF dmaChain error size=%d, madr=%lx, tadr=%lx", ch.qwcCount(),
                          (unsigned long)ch.madr, (unsigned long)ch.tadr);
    // Replaces all the flags, so the next event that gets through closes the channel as if the
    // chain had finished.
    gifMfifoFlags = Done;
}

void AdvanceAfterWalk(u32 taken) {
    DmaChannelRegs& ch = Gif();
    ch.setQwcCount(ch.qwcCount() - taken);
    ch.madr += taken * 16;
    // A cnt tag's successor lies right behind its data, so TADR has to follow MADR.
    if (ch.tagId() == DmaTagCnt) ch.tadr = ch.madr;
}

// Moves up to the available quadwords of a block inside the ring, in one GS packet.
void MoveRingBlock() {
    DmaChannelRegs& ch = Gif();
    // SPR0's MADR outside the ring makes the count unbounded; the ring never holds more
    // than itself, so the wrapped part cannot read past its end.
    const u32 k =
        std::min({ch.qwcCount(), mfifoQwcAvailable(ch.madr), (RingEnd() - RingBase()) / 16});
    if (k == 0) return;
    const u32 start = mfifoWrapAddr(ch.madr);
    const u8* src = RingHostPtr(start);
    const u8* base = RingHostPtr(RingBase());
    if (!src || !base) {
        DmaChainError();
        return;
    }
    MtgsThread& gs = GetMtgs();
    // Both parts of a wrapped block are walked into this one packet, so it is reserved for all k
    // before the first walk and committed after the last.
    gs.ReservePacket(RingCmd_GifPath3, k);
    u32 moved = 0;
    const u32 toEnd = (RingEnd() - start) / 16;
    // With the ring at 0x100000-0x101000, a start of 0x100FC0 and k = 10, 4 quadwords come from
    // the end and 6 from the base.
    if (k > toEnd) {
        const u32 taken = gifPathTransfer(GifPath3, src, toEnd);
        AdvanceAfterWalk(taken);
        moved = taken;
        // A walk cut short must not jump to the base: MADR stays at the first quadword not taken.
        if (taken == toEnd) {
            ch.madr = RingBase();
            const u32 rest = gifPathTransfer(GifPath3, base, k - toEnd);
            AdvanceAfterWalk(rest);
            moved += rest;
        }
    } else {
        moved = gifPathTransfer(GifPath3, src, k);
        AdvanceAfterWalk(moved);
    }
    gs.CommitPacket();
    gifMfifoCycles += 2 * moved;
}

} // namespace

void gifMfifoEvent() {
    gifMfifoCycles = 0;
    if (!MfifoMode()) {
        if (IsDevelLogEnabled()) DiagConsole.WriteWarning("Not in GIF MFIFO mode! Stopping GIF MFIFO");
        return;
    }
    if (GsSignalPending) {
        dmaScheduleEvent(EeEventGifMfifo, 128);
        return;
    }
    gifPath3HandBack();
    // With the ring empty and the chain unfinished, no event is scheduled; gifMfifoStep with a
    // non-zero count wakes the channel when data arrives.
    if (gifMfifoFlags & Empty) {
        hwDmacMfifoEmpty();
        if (!(gifMfifoFlags & Done)) return;
    }
    if (!gifPath3CanTransfer()) return;
    if (!Gif().str()) {
        MainConsole.WriteLine("WTF GIFMFIFO");
        eeRegs.interrupt &= ~(1u << EeEventGifMfifo);
        return;
    }
    if (!(gifMfifoFlags & Done)) {
        // Nothing has been written at the next tag's address yet. The event scheduled here reports
        // the ring empty.
        if (mfifoQwcAvailable(Gif().tadr) == 0) {
            gifMfifoFlags |= Empty;
            dmaScheduleEvent(EeEventGifMfifo, 4);
        } else {
            gifMfifoStep(0);
        }
        return;
    }
    GifStat() &= ~(GifStatBits::Fqc | GifStatBits::Apath | GifStatBits::P3q);
    eeHwReg32(EeHwAddr::Vif1Stat) &= ~(1u << 3);
    Gif().chcr &= ~DmaChcr::Str;
    u32& stat = eeHwReg32(EeHwAddr::DmacStat);
    stat |= Cis2;
    Path3Done = 0;
    gifCycles = 0;
    // Cleared before the interrupt test, so a later start does not inherit Done or ChainEnd.
    gifMfifoFlags = 0;
    if (stat & Cim2) hwDmacTestIrq();
    gsCsrSetFifo(false);
}

// Has two uses: n > 0 announces n new quadwords in the ring and at most schedules an event, while
// n = 0 performs one drain step.
void gifMfifoStep(u32 n) {
    DmaChannelRegs& ch = Gif();
    if (n > 0) {
        if (gifMfifoFlags & Empty) {
            // An event already pending is left alone, so its time is not pushed back.
            if (ch.str() && !(eeRegs.interrupt & (1u << EeEventGifMfifo)))
                dmaScheduleEvent(EeEventGifMfifo, 4);
            gifMfifoFlags &= ~Empty;
        }
        SetFqc(16);
        return;
    }

    gifMfifoCycles = 0;
    if (Paused()) {
        MainConsole.WriteLine("Gif dma temp paused?");
        dmaScheduleEvent(EeEventGifMfifo, 16);
        return;
    }
    if (ch.qwcCount() == 0) {
        ch.tadr = mfifoWrapAddr(ch.tadr);
        const DmaHostSpan span = TranslateRead(ch.tadr);
        if (!dmaApplyTag(span.ptr, GifChannel, "Gif")) return;
        gifMfifoCycles += 2;
        ch.madr = dmaReadTag(span.ptr).addr;
        Path3Done = dmaChainStep(GifChannel, ch.tagId(), DmaCallToZero::AsCnt);
        gifTagIrqEndsChain(span.ptr);
        // An assignment, so flags of the previous tag are dropped; Empty is then worked out anew
        // from the next tag's address.
        gifMfifoFlags = Path3Done ? ChainEnd : 0;
        if (mfifoQwcAvailable(ch.tadr) == 0) gifMfifoFlags |= Empty;
    }
    if (Path3Masked()) {
        // Settled before parking, so the event after an unmask finds Done and closes the channel.
        if (ch.qwcCount() == 0 && (gifMfifoFlags & ChainEnd)) gifMfifoFlags |= Done;
        if (gifPathStatusOf(GifPath3) == 5) {
            if (IsDevelLogEnabled())
                DiagConsole.WriteWarning("GIFMFIFO PTH3 MASK Paused by VIF QWC %x", ch.qwcCount());
            GifStat() |= GifStatBits::P3q;
            return;
        }
    }
    // An MADR equal to the ring's end is accepted too, as MoveRingBlock wraps it before use.
    // Blocks elsewhere, as ref tags can name, take the branch below.
    if (ch.qwcCount() > 0 && ch.madr >= RingBase() && ch.madr <= RingEnd()) {
        MoveRingBlock();
        if (mfifoQwcAvailable(ch.madr) == 0) gifMfifoFlags |= Empty;
        ch.madr = mfifoWrapAddr(ch.madr);
        ch.tadr = mfifoWrapAddr(ch.tadr);
    } else if (ch.qwcCount() > 0) {
        const DmaHostSpan span = TranslateRead(ch.madr);
        if (span.ptr) {
            const u32 taken = gifPath3Transfer(span.ptr, std::min(ch.qwcCount(), span.qwc));
            gifMfifoCycles += 2 * taken;
        } else {
            DmaChainError();
        }
    }
    // Only marks the end; the event scheduled next does the closing.
    if (ch.qwcCount() == 0 && (gifMfifoFlags & ChainEnd)) gifMfifoFlags |= Done;
    dmaScheduleEvent(EeEventGifMfifo, s32(gifMfifoCycles));
}

void gifDmaReset() {
    Path3Done = 0;
    gifCycles = gifStallCycles = 0;
    gifMfifoFlags = gifMfifoCycles = 0;
    gifPath1QueueReset();
}

// ---- savestate ----

void gifFreezeDma(StateFreezeBase& state) {
    SaveStateCheckTag(state, "GIFdma");
    Path1QueueState& q = Path1Queue;
    u32 flags = gifMfifoFlags, reserved = 0, cycles = gifCycles;
    u8 done = Path3Done;
    // Only the unread part of the queue is stored, and a load places it at the start: indices 100
    // and 228 give 2048 bytes and come back as 0 and 128.
    u32 count = (q.writeIndex - q.readIndex) * 16; // bytes, so the data that follows is found
    if (state.IsWriting()) {
        state.Freeze(flags);
        state.Freeze(reserved);
        state.Freeze(done);
        state.Freeze(cycles);
        state.Freeze(count);
        state.FreezeBytes(q.data + 16 * q.readIndex, int(count));
        return;
    }
    state.Freeze(flags);
    state.Freeze(reserved);
    state.Freeze(done);
    state.Freeze(cycles);
    state.Freeze(count);
    // A damaged count must neither overrun the queue nor leave its indices apart from the data.
    if (count % 16 != 0 || count > sizeof(q.data) || s64(count) > s64(state.Remaining()))
        state.ThrowLoadError(L"GIFdma: bad PATH1 queue size");
    state.FreezeBytes(q.data, int(count));
    // The flags, cycles and indices change only after the count has passed its check and the data
    // is read.
    gifMfifoFlags = flags;
    Path3Done = done;
    gifCycles = cycles;
    q.readIndex = 0;
    q.writeIndex = count / 16;
}

void gifClearRegisters() {
    eeHwReg32(EeHwAddr::GifStat) = 0;
    eeHwReg32(EeHwAddr::GifCtrl) = 0;
    eeHwReg32(EeHwAddr::GifMode) = 0;
}
