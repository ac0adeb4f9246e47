// The SIF's FIFOs, both directions' transfer loops and their side steps, the side ends
// and the EE-side events.

#include "Sif.h"

#include "Dmac.h"
#include "Hw.h"
#include "IopMem.h"
#include "MemoryTypes.h"
#include "R5900.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

#include <algorithm>
#include <cstring>

SifChannelState Sif0State = {};
SifChannelState Sif1State = {};

namespace {

const u32 IopAddrMask = 0x1FFFFF; // IOP RAM is 2 MB: addresses wrap word by word
const u32 IopTagAddrMask = 0xFFFFFF;
const u32 IopTagLast = 0xC0000000;

bool DevelLog() {
    return IsDevelLogEnabled();
}

// Before the IOP's memory is reserved its side has nothing to read or write: it never
// steps, and the EE side waits as for an IOP that never starts its channel.
bool IopSideBuilt() {
    return GuestMemory.iopMem != nullptr;
}

// The IOP channel registers the SIF steps: channel 9 MADR and TADR, channel 10 MADR.
__fi u32& Ch9Madr() {
    return iopHwReg32(0x1F801520);
}
__fi u32& Ch9Tadr() {
    return iopHwReg32(0x1F80152C);
}
__fi u32& Ch10Madr() {
    return iopHwReg32(0x1F801530);
}

// A SIF1 call or ret tag does not advance the chain; the line is written once per start
// and reading the same tag again is no progress.
bool sif1BadTagSeen = false;

// Tags read in the current pass of each direction's loop.
u32 passTags[2] = {};

// ---- IOP memory, wrapping at 2 MB word by word ----

void IopRead(u32 addr, u32* dest, u32 words) {
    addr &= IopAddrMask & ~3u;
    while (words) {
        const u32 piece = std::min(words, (IopMainRamSize - addr) / 4);
        std::memcpy(dest, GuestMemory.iopMem + addr, 4 * piece);
        dest += piece;
        words -= piece;
        addr = 0;
    }
}

void IopWrite(u32 addr, const u32* src, u32 words) {
    addr &= IopAddrMask & ~3u;
    while (words) {
        const u32 piece = std::min(words, (IopMainRamSize - addr) / 4);
        std::memcpy(GuestMemory.iopMem + addr, src, 4 * piece);
        if (iopCpu) iopCpu->Clear(addr, piece);
        src += piece;
        words -= piece;
        addr = 0;
    }
}

// ---- FIFO ----

void FifoCopyIn(SifFifo& fifo, const u8* src, u32 n) {
    const u32 first = std::min(n, SifFifoWords - static_cast<u32>(fifo.writePos));
    std::memcpy(&fifo.data[fifo.writePos], src, 4 * first);
    std::memcpy(&fifo.data[0], src + 4 * first, 4 * (n - first));
    fifo.writePos = static_cast<s32>((fifo.writePos + n) % SifFifoWords);
}

void FifoCopyOut(SifFifo& fifo, u8* dest, u32 n) {
    const u32 first = std::min(n, SifFifoWords - static_cast<u32>(fifo.readPos));
    std::memcpy(dest, &fifo.data[fifo.readPos], 4 * first);
    std::memcpy(dest + 4 * first, &fifo.data[0], 4 * (n - first));
    fifo.readPos = static_cast<s32>((fifo.readPos + n) % SifFifoWords);
}

// ---- side ends ----

void EndEeSide(SifChannelState& sif, u32 eventBit) {
    sif.ee.end = sif.ee.busy = false;
    if (sif.ee.cycles == 0) sif.ee.cycles = 1;
    dmaScheduleEvent(eventBit, 2 * sif.ee.cycles);
}

void EndIopSide(SifChannelState& sif, u32 event, const char* name) {
    sif.iop.data[0] = 0;
    sif.iop.end = sif.iop.busy = false;
    if (sif.iop.cycles == 0) {
        if (DevelLog()) DiagConsole.WriteWarning("%s IOP: cycles = 0", name);
        sif.iop.cycles = 1;
    }
    iopScheduleEvent(event, sif.iop.cycles);
}

// An EE side whose channel was stopped drops out without an end event.
bool EeChannelStopped(SifChannelState& sif, u32 channel, const char* name) {
    if (dmaChannel(channel).str()) return false;
    if (DevelLog()) DiagConsole.WriteWarning("Replacement for irq prevention hack EE %s", name);
    sif.ee.end = sif.ee.busy = false;
    return true;
}

// The IOP side's start always runs the loop; its end clears the direction's busy bit
// and its EE event bit in SBUS_F240.
void StartIopSide(SifChannelState& sif, void (*transfer)(), u32 sbusBits) {
    if (!IopSideBuilt()) return;
    sif.iop.busy = true;
    sif.ee.cycles = 0;
    sif.iop.cycles = 0;
    transfer();
    eeHwReg32(EeHwAddr::SbusF240) &= ~sbusBits;
}

// A chain that loops on its tags would keep the loop, and the guest's CHCR store, running
// for ever: a pass stops at its tag bound and the EE side's event runs the next one. Only
// a busy EE side can feed such a loop; the IOP side alone stops once the FIFO is full or
// empty.
bool PassCutShort(const SifChannelState& sif, u32 sifIndex, u32 eventBit) {
    if (passTags[sifIndex] < SifTagsPerPass || !sif.ee.busy) return false;
    dmaScheduleEvent(eventBit, 2 * s32(passTags[sifIndex]));
    return true;
}

// The EE side's start when the IOP side already runs, or (SIF0) ended with words left in
// the FIFO: the loop is driven from here.
void Sif0EeStartedTransfer() {
    Sif0State.ee.cycles = 0;
    Sif0State.iop.cycles = 0;
    sif0Transfer();
}
void Sif1EeStartedTransfer() {
    Sif1State.ee.cycles = 0;
    Sif1State.iop.cycles = 0;
    sif1BadTagSeen = false;
    sif1Transfer();
}

} // namespace

// --------------------------------------------------------------------------------------
//  FIFO
// --------------------------------------------------------------------------------------

bool SifFifoWrite(SifFifo& fifo, const void* source, u32 n) {
    if (n > fifo.freeWords()) return false;
    FifoCopyIn(fifo, static_cast<const u8*>(source), n);
    fifo.size += static_cast<s32>(n);
    return true;
}

bool SifFifoRead(SifFifo& fifo, void* destination, u32 n) {
    if (n > static_cast<u32>(fifo.size)) return false;
    FifoCopyOut(fifo, static_cast<u8*>(destination), n);
    fifo.size -= static_cast<s32>(n);
    return true;
}

// --------------------------------------------------------------------------------------
//  SIF0: IOP to EE
// --------------------------------------------------------------------------------------

bool sif0IopStep() {
    SifChannelState& sif = Sif0State;
    SifFifo& fifo = sif.fifo;
    if (sif.iop.counter > 0) {
        const u32 n = std::min(fifo.freeWords(), static_cast<u32>(sif.iop.counter));
        if (n == 0) return false;
        u32 words[SifFifoWords];
        IopRead(Ch9Madr(), words, n);
        SifFifoWrite(fifo, words, n);
        sif.iop.cycles += static_cast<s32>(n / 4);
        sif.iop.counter -= static_cast<s32>(n);
        Ch9Madr() += 4 * n;
        return true;
    }
    if (sif.iop.end) {
        EndIopSide(sif, IopEventSif0, "SIF0");
        return true;
    }
    // The EE tag takes a whole quadword of the ring: wait until one is free, so that the
    // ring never holds more than 128 words.
    if (fifo.freeWords() < 4) return false;
    u32 tag[4];
    IopRead(Ch9Tadr(), tag, 4);
    tag[1] = (tag[1] + 3) & ~3u;
    std::memcpy(sif.iop.data, tag, sizeof(tag));
    // Only the EE tag's two words are written; the quadword's upper two stay as they were.
    FifoCopyIn(fifo, reinterpret_cast<const u8*>(&tag[2]), 2);
    fifo.writePos = static_cast<s32>((fifo.writePos + 2) % SifFifoWords);
    fifo.size += 4;
    Ch9Tadr() += 16;
    ++passTags[0];
    Ch9Madr() = tag[0] & IopTagAddrMask;
    sif.iop.counter = static_cast<s32>(tag[1]);
    if (tag[0] & IopTagLast) sif.iop.end = true;
    return true;
}

bool sif0EeStep() {
    SifChannelState& sif = Sif0State;
    SifFifo& fifo = sif.fifo;
    DmaChannelRegs& ch = dmaChannel(EeEventSif0);
    if (EeChannelStopped(sif, EeEventSif0, "SIF0")) return true;
    if (dmacStallSource() == DmacStallSif0 && DevelLog())
        DiagConsole.WriteWarning("SIF0 stall control");

    bool progress = false;
    if (ch.qwcCount() == 0) {
        if (ch.mode() != DmaModeNormal && !sif.ee.end) {
            if (fifo.size < 4) return false;
            u32 tag[4];
            SifFifoRead(fifo, tag, 4);
            ch.chcr = (ch.chcr & 0xFFFF) | (tag[0] & DmaChcr::TagMask);
            ch.setQwcCount(tag[0] & 0xFFFF);
            ch.madr = tag[1];
            const u32 id = (tag[0] >> 28) & 7;
            if (ch.tie() && (tag[0] >> 31)) sif.ee.end = true;
            if (id == DmaTagRefe && dmacStallSource() != 0) // cnts on a destination chain
                dmacSetStallAddress(ch.madr + 16 * ch.qwcCount());
            if (id == DmaTagEnd) sif.ee.end = true;
            ++passTags[0];
            progress = true;
        } else {
            EndEeSide(sif, EeEventSif0);
            return true;
        }
    }

    const u32 qwc = ch.qwcCount();
    const u32 avail = static_cast<u32>(fifo.size) / 4;
    if (qwc == 0 || avail == 0) return progress;
    const DmaHostSpan span = dmaGetAddr(ch.madr, EeEventSif0, true);
    if (!span.ptr) {
        if (DevelLog()) DiagConsole.WriteWarning("Write Fifo to EE: ptag == NULL");
        return true;
    }
    const u32 n = std::min({avail, qwc, span.qwc});
    SifFifoRead(fifo, span.ptr, 4 * n);
    sif.ee.cycles += static_cast<s32>(n);
    ch.madr += 16 * n;
    ch.setQwcCount(qwc - n);
    return true;
}

void sif0Transfer() {
    SifChannelState& sif = Sif0State;
    passTags[0] = 0;
    for (;;) {
        bool progress = false;
        if (sif.iop.busy && IopSideBuilt() &&
            (sif.fifo.freeWords() > 0 || (sif.iop.end && sif.iop.counter == 0)))
            progress |= sif0IopStep();
        if (sif.ee.busy &&
            (sif.fifo.size >= 4 || (sif.ee.end && dmaChannel(EeEventSif0).qwcCount() == 0)))
            progress |= sif0EeStep();
        if (!progress || PassCutShort(sif, 0, EeEventSif0)) break;
    }
}

void sif0IopStart() {
    StartIopSide(Sif0State, sif0Transfer, SbusSif0Busy | 0x20u);
}

// --------------------------------------------------------------------------------------
//  SIF1: EE to IOP
// --------------------------------------------------------------------------------------

bool ProcessEETag() {
    SifChannelState& sif = Sif1State;
    DmaChannelRegs& ch = dmaChannel(EeEventSif1);
    // The tag words sent ahead of the data with TTE need room in the ring.
    if (ch.tte() && sif.fifo.freeWords() < 2) return false;
    const u8* ptag = dmaFetchTag(EeEventSif1);
    if (!ptag) {
        MainConsole.WriteLine("Sif1 ProcessEETag: ptag = NULL");
        return true; // the bus error stopped the channel
    }
    const DmaTag tag = dmaReadTag(ptag);
    ++passTags[1];
    if (tag.id() == DmaTagCall || tag.id() == DmaTagRet) {
        // Not supported here: the chain stays on this tag, as on hardware.
        if (sif1BadTagSeen) return false;
        sif1BadTagSeen = true;
        MainConsole.WriteLine("Bad addr1 source chain");
        return true;
    }
    if (ch.tte()) {
        MainConsole.WriteLine("SIF1 TTE");
        SifFifoWrite(sif.fifo, &tag.extra[0], 2);
    }
    if (ch.tie() && tag.irq()) {
        MainConsole.WriteLine("SIF1 TIE");
        sif.ee.end = true;
    }
    switch (tag.id()) {
    case DmaTagRefe:
        sif.ee.end = true;
        ch.madr = tag.addr;
        ch.tadr += 16;
        break;
    case DmaTagCnt:
        ch.tadr += 16;
        ch.madr = ch.tadr;
        break;
    case DmaTagNext:
        ch.madr = ch.tadr + 16;
        ch.tadr = tag.addr;
        break;
    case DmaTagRef:
    case DmaTagRefs:
        ch.madr = tag.addr;
        ch.tadr += 16;
        break;
    case DmaTagEnd:
        sif.ee.end = true;
        ch.madr = ch.tadr + 16;
        break;
    default:
        break;
    }
    return true;
}

bool sif1EeStep() {
    SifChannelState& sif = Sif1State;
    DmaChannelRegs& ch = dmaChannel(EeEventSif1);
    if (EeChannelStopped(sif, EeEventSif1, "SIF1")) return true;
    if (dmacStallDrain() == DmacStallSif1 && DevelLog())
        DiagConsole.WriteWarning("SIF1 stall control");

    const u32 qwc = ch.qwcCount();
    if (qwc == 0) {
        if (ch.mode() != DmaModeNormal && !sif.ee.end) return ProcessEETag();
        EndEeSide(sif, EeEventSif1);
        return true;
    }
    // Whole quadwords only: with fewer than 4 free words nothing moves.
    const u32 room = sif.fifo.freeWords() / 4;
    if (room == 0) return false;
    const DmaHostSpan span = dmaGetAddr(ch.madr, EeEventSif1, false);
    if (!span.ptr) {
        if (DevelLog()) DiagConsole.WriteWarning("Write EE to Fifo: ptag == NULL");
        return true;
    }
    const u32 n = std::min({room, qwc, span.qwc});
    SifFifoWrite(sif.fifo, span.ptr, 4 * n);
    ch.madr += 16 * n;
    if (ch.tagId() == DmaTagCnt) ch.tadr = ch.madr;
    sif.ee.cycles += static_cast<s32>(n);
    ch.setQwcCount(qwc - n);
    return true;
}

bool sif1IopStep() {
    SifChannelState& sif = Sif1State;
    SifFifo& fifo = sif.fifo;
    bool progress = false;
    if (sif.iop.counter > 0 && fifo.size > 0) {
        const u32 n = std::min(static_cast<u32>(fifo.size), static_cast<u32>(sif.iop.counter));
        u32 words[SifFifoWords];
        SifFifoRead(fifo, words, n);
        IopWrite(Ch10Madr(), words, n);
        sif.iop.cycles += static_cast<s32>(n / 4);
        Ch10Madr() += 4 * n;
        sif.iop.counter -= static_cast<s32>(n);
        progress = true;
    }
    if (sif.iop.counter > 0) return progress;
    if (sif.iop.end) {
        EndIopSide(sif, IopEventSif1, "SIF1");
        return true;
    }
    if (fifo.size < 4) return progress;
    u32 tag[4];
    SifFifoRead(fifo, tag, 4);
    ++passTags[1];
    std::memcpy(sif.iop.data, tag, sizeof(tag));
    Ch10Madr() = tag[0] & IopTagAddrMask;
    // Unlike SIF0 the count is taken as it stands.
    sif.iop.counter = static_cast<s32>(tag[1]);
    if (tag[0] & IopTagLast) sif.iop.end = true;
    return true;
}

void sif1Transfer() {
    SifChannelState& sif = Sif1State;
    passTags[1] = 0;
    for (;;) {
        bool progress = false;
        if (sif.ee.busy &&
            (sif.fifo.freeWords() > 0 || (sif.ee.end && dmaChannel(EeEventSif1).qwcCount() == 0)))
            progress |= sif1EeStep();
        if (sif.iop.busy && IopSideBuilt() &&
            (sif.fifo.size >= 4 || (sif.iop.end && sif.iop.counter == 0)))
            progress |= sif1IopStep();
        if (!progress || PassCutShort(sif, 1, EeEventSif1)) break;
    }
}

void sif1IopStart() {
    sif1BadTagSeen = false;
    StartIopSide(Sif1State, sif1Transfer, SbusSif1Busy | 0x40u);
}

// --------------------------------------------------------------------------------------
//  EE events, seams, reset
// --------------------------------------------------------------------------------------

// The EE side's end clears its busy flag before it schedules the end event: a busy side
// here is a pass that stopped at its tag bound.
void sif0DmaEvent() {
    if (!Sif0State.ee.busy) {
        dmaEndChannel(EeEventSif0);
        return;
    }
    sif0Transfer();
    eeHwReg32(EeHwAddr::SbusF240) &= ~(SbusSif0Busy | 0x20u);
}

void sif1DmaEvent() {
    if (!Sif1State.ee.busy) {
        dmaEndChannel(EeEventSif1);
        return;
    }
    sif1Transfer();
    eeHwReg32(EeHwAddr::SbusF240) &= ~(SbusSif1Busy | 0x40u);
}

bool sifEeStart(u32 sif) {
    SifChannelState& s = sif ? Sif1State : Sif0State;
    s.ee.busy = true;
    // SIF0's IOP side can end before the EE starts, with its last words in the FIFO.
    const bool iopSideThere = s.iop.busy || (sif == 0 && s.fifo.size > 0);
    if (!iopSideThere) return false;
    if (sif)
        Sif1EeStartedTransfer();
    else
        Sif0EeStartedTransfer();
    return true;
}

void sifResetAll() {
    std::memset(&Sif0State, 0, sizeof(Sif0State));
    std::memset(&Sif1State, 0, sizeof(Sif1State));
    sif1BadTagSeen = false;
}
