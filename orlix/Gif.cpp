/*
 * Walks GIF packets from the three paths, copies them into the GS ring and acts on the register
 * writes the EE side must see. Callers reserve a ring packet, let the path walk write at the
 * packet cursor, then commit. Progress inside a packet stays in gifPaths, so data may arrive in
 * pieces, and the returned count tells the caller where to resume. A second SIGNAL that finds the
 * first still flagged is held in shared globals and stops the DMA and VU paths until it is
 * cleared. PATH1 data waits in Path1Queue while another path owns the GIF.
 */
#include "Gif.h"

#include "Dmac.h"
#include "Hw.h"
#include "HwRegs.h"
#include "Mtgs.h"
#include "R5900.h"
#include "Vif.h"
#include "VuExec.h"

#include "Utilities/Console.h"

#include <cstring>
#include <emmintrin.h>

Path1QueueState Path1Queue;
GifRegHandler gifRegisterHandlers[256];

namespace {

u64& Bitbltbuf() {
    return vif1.gsBitbltbuf;
}
u64& Trxreg() {
    return vif1.gsTrxreg;
}
u32& DownloadQwc() {
    return vif1.gsDownloadQwc;
}

u32 Gs32(u32 offset) {
    u32 v;
    std::memcpy(&v, GsPrivRegs + offset, 4);
    return v;
}
void SetGs32(u32 offset, u32 v) {
    std::memcpy(GsPrivRegs + offset, &v, 4);
}

u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

u32& GifStat() {
    return eeHwReg32(EeHwAddr::GifStat);
}

const u32 CsrSignal = 1u << 0;
const u32 CsrFinish = 1u << 1;
const u32 ImrSigMsk = 1u << 8;
const u32 ImrFinishMsk = 1u << 9;
const u32 AdDescriptor = 0xE;

void GifRegSignal(const u8* qw) {
    const u32 value = Load32(qw), mask = Load32(qw + 4);
    const u32 csr = Gs32(GsRegOffset::Csr);
    if (!(csr & CsrSignal)) {
        const u32 old = Gs32(GsRegOffset::Siglblid);
        // Only masked bits change: old 0x3400, value 0x12 and mask 0xFF give 0x3412.
        SetGs32(GsRegOffset::Siglblid, (value & mask) | (old & ~mask));
        if (!(Gs32(GsRegOffset::Imr) & ImrSigMsk)) hwIntcRaise(0);
        SetGs32(GsRegOffset::Csr, csr | CsrSignal);
    } else if (!GsSignalPending) {
        // The id and mask are kept, not applied, and the flag makes PathWalk stop after this
        // quadword.
        GsSignalPending = true;
        GsPendingSignalId = value;
        GsPendingSignalMask = mask;
    }
    // A third SIGNAL while one is held is lost, as on the machine.
}

void GifRegFinish(const u8*) {
    // Only flags the event; the interrupt is left to FinishTest, at the end of a packet.
    SetGs32(GsRegOffset::Csr, Gs32(GsRegOffset::Csr) | CsrFinish);
}

void GifRegLabel(const u8* qw) {
    const u32 value = Load32(qw), mask = Load32(qw + 4);
    const u32 old = Gs32(GsRegOffset::Siglblid + 4);
    SetGs32(GsRegOffset::Siglblid + 4, (value & mask) | (old & ~mask));
}

void GifRegIgnore(const u8*) {
}

struct RegisterHandlersInit {
    RegisterHandlersInit() {
        // Filling every entry first lets gifAdRegisterHook call through the table without a null
        // check.
        for (GifRegHandler& h : gifRegisterHandlers)
            h = GifRegIgnore;
        gifRegisterHandlers[0x60] = GifRegSignal;
        gifRegisterHandlers[0x61] = GifRegFinish;
        gifRegisterHandlers[0x62] = GifRegLabel;
    }
} registerHandlersInit;

// Copies run quadwords into the ring at pos, split at the ring's end; returns the new pos.
u32 CopyToRing(u32 pos, const u8* src, u32 run) {
    // A run may not exceed GsRingUnits: the second copy starts at unit 0 and is not split again.
    const u32 first = std::min(run, GsRingUnits - pos);
    gifCopyQuadwords(reinterpret_cast<u8*>(&GsRingBuffer[pos]), src, first);
    if (run > first)
        gifCopyQuadwords(reinterpret_cast<u8*>(&GsRingBuffer[0]), src + first * 16, run - first);
    return (pos + run) & GsRingMask;
}

void SetActive(GifPathId path, u32 flg) {
    // APATH holds the path index plus one, as 0 means no active path. Formats 2 and 3 (image data)
    // give status 1, formats 0 and 1 status 2.
    GifStat() = (GifStat() & ~GifStatBits::Apath) | GifStatBits::Oph |
                ((u32(path) + 1) << GifStatBits::ApathShift);
    gifSetPathStatus(path, (flg & 2) ? 1 : 2);
}

void FinishTest(GifPathId path) {
    // CSR keeps the FINISH flag when a test below fails, so the end of a later packet tries again.
    // The caller's own path is left out because it has just ended.
    if (!(Gs32(GsRegOffset::Csr) & CsrFinish)) return;
    if (GifStat() & (GifStatBits::P1q | GifStatBits::P2q | GifStatBits::P3q)) return;
    if (Gs32(GsRegOffset::Imr) & ImrFinishMsk) return;
    for (u32 other = 0; other < GifPathCount; ++other)
        if (other != path && !gifPathIdle(GifPathId(other))) return;
    hwIntcRaise(0);
}

// Rebuilds the PACKED descriptors at the start of a loop.
void LoadRegs(GifPathState& s, u32 numregs) {
    u64 regs;
    std::memcpy(&regs, reinterpret_cast<const u8*>(&s.tag) + 8, 8);
    s.adCount = 0;
    for (u32 i = 0; i < numregs; ++i) {
        s.regs[i] = u8((regs >> (4 * i)) & 0xF);
        // A nonzero count sends the walk through the quadword-by-quadword loop instead of the
        // block copy.
        if (s.regs[i] == AdDescriptor) ++s.adCount;
    }
}

// The register-count update of a block of `regsMoved` registers.
void AdvanceRegisters(GifPathState& s, u32 regsMoved, u32 regsLeft) {
    // regsMoved can be one more than regsLeft, when the last REGLIST quadword carries padding;
    // this also ends the block.
    if (regsMoved >= regsLeft) {
        s.nloop = 0;
        s.curreg = 0;
        return;
    }
    // With nloop 3, numregs 4 and curreg 3, nine registers are left. Moving six gives nloop 2 and
    // curreg 5, which wraps to curreg 1 and nloop 1: three left.
    s.nloop -= regsMoved / s.numregs;
    s.curreg += regsMoved % s.numregs;
    if (s.curreg >= s.numregs) {
        s.curreg -= s.numregs;
        --s.nloop;
    }
}

} // namespace

GifTagFields gifTagFields(const u128& tag) {
    u64 lo;
    std::memcpy(&lo, &tag, 8);
    GifTagFields f;
    f.nloop = u32(lo & 0x7FFF);
    f.eop = (lo >> 15) & 1;
    f.flg = u32(lo >> 58) & 3;
    f.numregs = u32(lo >> 60) & 0xF;
    // The field encodes sixteen registers as 0. AdvanceRegisters divides by this count, so it must
    // not stay zero.
    if (f.numregs == 0) f.numregs = 16;
    return f;
}

bool gifPathIdle(GifPathId path) {
    const GifPathState& s = gifPaths[path];
    // A finished block is not enough: without EOP another tag of the same packet must follow.
    return s.nloop == 0 && gifTagFields(s.tag).eop;
}

u32 gifPathStatusOf(GifPathId path) {
    return (GifPathStatus >> (4 * u32(path))) & 0xF;
}

void gifSetPathStatus(GifPathId path, u32 status) {
    // One four-bit status per path: status 3 for path index 2 is stored as 0x300.
    const u32 shift = 4 * u32(path);
    GifPathStatus = (GifPathStatus & ~(0xFu << shift)) | ((status & 0xF) << shift);
}

void gifAdRegisterHook(const u8* qw) {
    u64 data;
    std::memcpy(&data, qw, 8);
    // An A+D quadword has the data in its low eight bytes and the register address in byte 8, so
    // the address cannot pass the 256-entry table.
    const u32 address = qw[8];
    switch (address) {
    case 0x50:
        Bitbltbuf() = data;
        return;
    case 0x52:
        Trxreg() = data;
        return;
    case 0x53: {
        if ((data & 3) != 1) return; // only a GS-to-memory transfer is counted
        const u32 spsm = u32(Bitbltbuf() >> 24) & 0x3F;
        static const u32 BitsPerPixel[4] = {32, 24, 16, 8};
        u32 bpp = BitsPerPixel[spsm & 3];
        if (spsm & 4) {
            MainConsole.WriteError("Illegal format for GS upload: SPSM=0%02o", spsm);
            bpp = 32;
        }
        GifStat() |= GifStatBits::Oph;
        const u32 rrw = u32(Trxreg()) & 0xFFF;
        const u32 rrh = u32(Trxreg() >> 32) & 0xFFF;
        // A 640 by 448 transfer at 32 bits per pixel counts 71680 quadwords. BITBLTBUF and TRXREG
        // must have been written before TRXDIR for this to hold.
        DownloadQwc() = (rrw * rrh * bpp) / 128;
        return;
    }
    default:
        if (address >= 0x60) gifRegisterHandlers[address](qw);
        return;
    }
}

void gifCopyQuadwords(u8* dst, const u8* src, u32 qwc) {
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    // From 128 quadwords (2 KB) the copy bypasses the cache. Both store forms need dst aligned to
    // 16 bytes; src may be unaligned.
    const bool stream = qwc >= 128;
    u32 pairs = qwc / 2;
    while (pairs--) {
        _mm_prefetch(reinterpret_cast<const char*>(src) + 568, _MM_HINT_NTA);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        if (stream) {
            _mm_stream_si128(d, a);
            _mm_stream_si128(d + 1, b);
        } else {
            _mm_store_si128(d, a);
            _mm_store_si128(d + 1, b);
        }
        d += 2;
        src += 32;
    }
    if (qwc & 1) _mm_store_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    // Streamed stores are weakly ordered; the fence makes them visible before any store that
    // follows, such as one that publishes the packet.
    if (stream) _mm_sfence();
}

namespace {

// stopAtSignal: a held SIGNAL ends the walk (DMA and VU paths); the FIFO form passes its
// quadword regardless.
u32 PathWalk(GifPathId path, const u8* src, u32 n, bool stopAtSignal) {
    GifPathState& s = gifPaths[path];
    MtgsThread& gs = GetMtgs();
    // The cursor is worked on locally and written back once after the loop, so an open packet is
    // needed on entry.
    u32 pos = gs.PacketCursor();
    u32 remaining = n;
    bool ended = false;

    while (remaining > 0 && !(stopAtSignal && GsSignalPending)) {
        // No loops left means that the next quadword is a tag. A tag with NLOOP 0 and no EOP is
        // copied and the walk goes on to the next one.
        if (s.nloop == 0) {
            std::memcpy(&s.tag, src, 16);
            const GifTagFields f = gifTagFields(s.tag);
            s.nloop = f.nloop;
            s.curreg = 0;
            pos = CopyToRing(pos, src, 1);
            src += 16;
            --remaining;
            if (s.nloop > 0) {
                SetActive(path, f.flg);
            } else if (f.eop) {
                ended = true;
                break;
            }
            continue;
        }

        const GifTagFields f = gifTagFields(s.tag);
        SetActive(path, f.flg);
        s.numregs = f.numregs;
        u32 k;
        if (f.flg == 0) {
            // Descriptors are read only at a loop boundary. A walk resumed inside a loop uses the
            // regs and adCount left by the earlier call.
            if (s.curreg == 0) LoadRegs(s, s.numregs);
            if (s.adCount > 0) {
                // Each quadword is looked at: a SIGNAL among them may stall the rest.
                while (remaining > 0) {
                    if (s.regs[s.curreg] == AdDescriptor) gifAdRegisterHook(src);
                    pos = CopyToRing(pos, src, 1);
                    src += 16;
                    --remaining;
                    if (++s.curreg == s.numregs) {
                        s.curreg = 0;
                        if (--s.nloop == 0) break;
                    }
                    // The quadword that caused the stall is already copied and counted, so the
                    // caller resumes with the one after it.
                    if (stopAtSignal && GsSignalPending) break;
                }
                if (s.nloop == 0 && f.eop) {
                    ended = true;
                    break;
                }
                continue;
            }
            const u32 regsLeft = s.nloop * s.numregs - s.curreg;
            k = std::min(remaining, regsLeft);
            AdvanceRegisters(s, k, regsLeft);
        } else if (f.flg == 1) {
            const u32 regsLeft = s.nloop * s.numregs - s.curreg;
            // REGLIST packs two registers in a quadword, so five registers left need three
            // quadwords.
            k = std::min(remaining, (regsLeft + 1) / 2);
            AdvanceRegisters(s, 2 * k, regsLeft);
        } else {
            // For image data NLOOP counts quadwords directly.
            k = std::min(remaining, s.nloop);
            s.nloop -= k;
        }
        pos = CopyToRing(pos, src, k);
        src += 16 * k;
        remaining -= k;
        if (s.nloop == 0 && f.eop) {
            ended = true;
            break;
        }
    }

    gs.SetPacketCursor(pos);
    if (ended) {
        if (path == GifPath1) {
            // PATH1 gives up the GIF at once and takes status 5; the other paths take status 3 and
            // leave OPH and APATH set.
            gifSetPathStatus(path, 5);
            GifStat() &= ~(GifStatBits::Oph | GifStatBits::Apath);
        } else {
            gifSetPathStatus(path, 3);
        }
        FinishTest(path);
    } else if (s.nloop == 0 && gifPathStatusOf(path) < 3) {
        // The block is done but its tag had no EOP: the path waits between tags.
        gifSetPathStatus(path, 0);
    }
    return n - remaining;
}

} // namespace

u32 gifPathTransfer(GifPathId path, const u8* src, u32 n) {
    return PathWalk(path, src, n, true);
}

u32 gifPathTransferFifo(GifPathId path, const u8* src, u32 n) {
    return PathWalk(path, src, n, false);
}

// ---- PATH1 ----

namespace {

// Ends a PATH1 packet that has no end in the data given: PATH1 is idle again.
void ClosePath1() {
    // Clearing nloop and forcing the tag's EOP bit (bit 15) makes gifPathIdle true, so the next
    // quadword is read as a new tag.
    GifPathState& s = gifPaths[GifPath1];
    s.nloop = 0;
    u32 lo = Load32(reinterpret_cast<const u8*>(&s.tag));
    lo |= 1u << 15;
    std::memcpy(&s.tag, &lo, 4);
    gifSetPathStatus(GifPath1, 5);
    GifStat() &= ~(GifStatBits::Oph | GifStatBits::Apath);
}

} // namespace

void gifPath1Flush() {
    Path1QueueState& q = Path1Queue;
    const u32 stat = GifStat();
    const u32 apath = (stat >> GifStatBits::ApathShift) & 3;
    const bool empty = q.readIndex == q.writeIndex;
    // PATH1 may cut in on an active PATH3 only once IP3 marks it as interrupted. When held, a
    // queue with data sets P1Q for a later flush.
    if (((apath == 2 || apath == 3) && !(stat & GifStatBits::Ip3)) || empty ||
        (stat & GifStatBits::Pse) || GsSignalPending) {
        if ((stat & GifStatBits::Pse) && IsDevelLogEnabled())
            DiagConsole.WriteWarning("Path1 paused by GIF_CTRL");
        if ((stat & GifStatBits::P1q) || empty) return;
        if (IsDevelLogEnabled()) DiagConsole.WriteWarning("Wa's Goin on ere then?");
        GifStat() |= GifStatBits::P1q;
        return;
    }

    GifStat() &= ~GifStatBits::P1q;
    u32 count = q.writeIndex - q.readIndex;
    MtgsThread& gs = GetMtgs();
    gs.ReservePacket(RingCmd_GifPath1, count);
    // Each transfer stops at a packet's end, so several queued packets take several passes. A held
    // SIGNAL leaves the rest in the queue.
    while (count > 0 && !GsSignalPending) {
        const u32 walkStart = gs.PacketCursor();
        const u32 taken = gifPathTransfer(GifPath1, q.data + 16 * q.readIndex, count);
        if (taken == count && !gifPathIdle(GifPath1)) {
            // The queue holds whole packets only, so data that runs out inside one has no
            // rest anywhere: drop it rather than read outside the queue.
            gs.SetPacketCursor(walkStart);
            MainConsole.WriteWarning("GIFTAG error, size exceeded VU memory size %x", taken);
            ClosePath1();
        }
        q.readIndex += taken;
        count -= taken;
        if (taken == 0) break;
    }
    gs.CommitPacket();
    if (q.readIndex == q.writeIndex)
        q.readIndex = q.writeIndex = 0;
    else
        GifStat() |= GifStatBits::P1q;
}

namespace {

// XGKICK's PATH1 packet (the interpreter's form walks VU1 memory directly).
u32 xgkickPacketData; // first data unit of the open packet

} // namespace

void gifXgkickBegin() {
    // 1024 quadwords are 16 KB, the size of VU1 memory. Walk calls follow, then gifXgkickEnd must
    // commit the packet.
    xgkickPacketData = GetMtgs().ReservePacket(RingCmd_GifPath1, 1024);
}

u32 gifXgkickWalk(const u8* src, u32 qwc, bool* complete) {
    // Under a held SIGNAL nothing is taken, yet the path may still look idle from its previous
    // packet; the test on taken keeps that from counting as complete.
    const u32 taken = gifPathTransfer(GifPath1, src, qwc);
    *complete = gifPathIdle(GifPath1) && taken > 0;
    return taken;
}

void gifXgkickEnd(bool overrun) {
    MtgsThread& gs = GetMtgs();
    if (overrun) {
        // Rewinding to the start drops all that was copied since gifXgkickBegin; the commit below
        // still closes the reservation.
        gs.SetPacketCursor(xgkickPacketData);
        ClosePath1();
    }
    gs.CommitPacket();
}

void gifPath1QueueReset() {
    Path1Queue.readIndex = Path1Queue.writeIndex = 0;
}

bool gifPath1Append(const u8* units, u32 count) {
    Path1QueueState& q = Path1Queue;
    // A flush makes room only if it drains the queue, which sets both indices to 0. It may be held
    // back, so the room is tested again.
    if (Path1QueueUnits - q.writeIndex < count) gifPath1Flush();
    if (Path1QueueUnits - q.writeIndex < count) {
        MainConsole.WriteError("PATH1 queue full: a packet of %u quadwords was dropped", count);
        return false;
    }
    std::memcpy(q.data + 16 * q.writeIndex, units, 16 * size_t(count));
    q.writeIndex += count;
    return true;
}

// ---- PATH3 ----

u32 gifPath3Transfer(const u8* src, u32 n) {
    MtgsThread& gs = GetMtgs();
    gs.ReservePacket(RingCmd_GifPath3, n);
    const u32 taken = gifPathTransfer(GifPath3, src, n);
    gs.CommitPacket();
    DmaChannelRegs& ch = dmaChannel(2);
    if (ch.str()) {
        // The channel moves by what was taken, not by n, so a stalled transfer resumes at the
        // right quadword: four taken add 64 to MADR.
        ch.setQwcCount(ch.qwcCount() - taken);
        ch.madr += taken * 16;
        // After a CNT tag the next tag lies right behind the data, so TADR follows MADR.
        if (ch.tagId() == DmaTagCnt) ch.tadr = ch.madr;
    }
    return taken;
}

bool gifPath3CanTransfer() {
    const u32 s = gifPathStatusOf(GifPath3);
    const u32 stat = GifStat();
    const u32 apath = (stat >> GifStatBits::ApathShift) & 3;
    const bool p1q = stat & GifStatBits::P1q;
    const bool othersHold = (stat & GifStatBits::P2q) || apath == 1 || apath == 2;
    bool go = true;
    // PATH3 yields here between blocks, or inside image data when IMT allows it; in other states
    // except 5 it goes on. A DIRECTHL command in VIF1 (0x51) does not hold it back, but queued
    // PATH1 data does.
    if (s == 0 || (s == 1 && (eeHwReg32(EeHwAddr::GifMode) & GifStatBits::Imt))) {
        const bool directHl = (vif1.cmd & 0x7F) == 0x51;
        go = !p1q && (!othersHold || directHl);
    } else if (s == 5) {
        const bool vgw = eeHwReg32(EeHwAddr::Vif1Stat) & (1u << 3);
        go = !p1q && !othersHold && !vgw;
    }
    if (go) {
        GifStat() &= ~GifStatBits::Ip3;
        return true;
    }
    // IP3 must be set before the flush, which otherwise refuses to run while PATH3 is the active
    // path. The event scheduled below gives the transfer another try.
    GifStat() |= GifStatBits::Ip3;
    if (p1q) gifPath1Flush();
    dmaScheduleEvent(EeEventGif, 16);
    return false;
}
