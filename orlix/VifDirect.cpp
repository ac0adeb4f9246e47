// VIF1's DIRECT and DIRECTHL: the data words of the command are GIF packets that go to the
// GS over PATH2. The VIFcode only sets up the count and stops the command loop, so that
// the DMA event arbitrates with PATH1 and PATH3 before any data flows; every data pass
// then moves at most one GIF packet (or one partial quadword) into one PATH2 ring packet
// and stops the loop again, so the next step first hands the GIF back when the packet
// ended.

#include "VifDma.h"
#include "VifDmaInternal.h"

#include "Gif.h"
#include "Gs.h"
#include "Mtgs.h"

#include "Utilities/Console.h"

#include <cstring>

VifDirectPartial vifDirectPartial = {};

namespace {

const u32 GifPathIdleState = 5;

u32& GifStat() {
    return eeHwReg32(EeHwAddr::GifStat);
}

void ReportPaused() {
    MainConsole.WriteLine("Gif dma temp paused? VIF DIRECT");
    vif1Regs.stat |= VifStat::Vgw;
    vif1.gifWait = 3;
}

// Whether PATH2 may take the GIF now. DIRECT may cut into a PATH3 packet that is between
// tags or inside IMAGE data; DIRECTHL waits until PATH3 is idle; both wait for a queued
// PATH1 packet.
bool Arbitrate() {
    const u32 path3 = gifPathStatusOf(GifPath3);
    const u32 stat = GifStat();
    const bool path1Queued = (stat & GifStatBits::P1q) != 0;
    if (path3 >= GifPathIdleState && !path1Queued) return true;
    const u32 apath = (stat & GifStatBits::Apath) >> GifStatBits::ApathShift;
    const bool direct = (vif1.cmd & 0x7F) == VifCmd::Direct;
    if (apath == 2 || (path3 <= 1 && direct && !path1Queued)) {
        vif1Regs.stat &= ~VifStat::Vgw;
        return true;
    }
    vif1Regs.stat |= VifStat::Vgw;
    vif1.gifWait = 0;
    return false;
}

// Passes up to q quadwords to the GIF in one PATH2 ring packet; returns those taken (fewer
// at the GIF packet's end or at a SIGNAL stall).
u32 SendQuadwords(const void* src, u32 q) {
    MtgsThread& gs = GetMtgs();
    gs.ReservePacket(RingCmd_GifPath2, q);
    const u32 taken = gifPathTransfer(GifPath2, static_cast<const u8*>(src), q);
    // An empty packet would only cost the ring thread a header.
    if (taken != 0) gs.CommitPacket();
    return taken;
}

u32 DataPass(const u32* data) {
    VifUnitState& v = vif1;
    const u32 t = std::min(v.tagSize, v.wordsLeft);
    VifDirectPartial& part = vifDirectPartial;
    u32 used;
    if (t < 4 || part.count != 0) {
        used = std::min(4 - part.count, t);
        std::memcpy(part.words + part.count, data, used * 4);
        part.count += used;
        if (part.count == 4) {
            SendQuadwords(part.words, 1);
            part.count = 0;
        }
    } else {
        // Words beyond the last whole quadword stay for the next call, which gathers them.
        used = 4 * SendQuadwords(data, t / 4);
    }
    v.tagSize -= used;
    if (v.tagSize == 0) v.cmd = 0;
    return used;
}

} // namespace

void vif1DirectPartialClear() {
    std::memset(&vifDirectPartial, 0, sizeof(vifDirectPartial));
}

u32 vif1CmdDirect(int pass, const u32* data) {
    VifUnitState& v = vif1;
    if (pass == 0) {
        const u32 imm = vifCodeImmediate(vif1Regs.code);
        v.tagSize = imm ? imm * 4 : 0x40000;
        v.stalled = 1;
        GifStat() |= GifStatBits::P2q;
        if (GifStat() & GifStatBits::Pse) ReportPaused();
        return 0;
    }

    u32 used = 0;
    if (!Arbitrate() || GsSignalPending) {
        // nothing moves until the DMA event finds the GIF free
    } else if (GifStat() & GifStatBits::Pse) {
        ReportPaused();
    } else {
        GifStat() &= ~GifStatBits::P2q;
        used = DataPass(data);
    }
    v.stalled = 1;
    return used;
}

// ---- shared with the DMA event and the FIFO ports ----

namespace {

void GiveGifBack() {
    u32& stat = GifStat();
    if (!(stat & (1u << 12))) stat &= ~GifStatBits::Oph;
    stat &= ~GifStatBits::Apath;
    if (stat & GifStatBits::P1q) gifPath1Flush();
}

u32 Apath() {
    return (GifStat() & GifStatBits::Apath) >> GifStatBits::ApathShift;
}

} // namespace

void vifReleaseGifAfterDirect() {
    if (gifPathStatusOf(GifPath2) == 3) gifSetPathStatus(GifPath2, GifPathIdleState);
    // Only an ended packet gives the GIF back: PATH3 must not cut into a PATH2 packet.
    if (gifPathStatusOf(GifPath2) == GifPathIdleState && Apath() == 2) GiveGifBack();
}

void gifReleaseAfterFifo() {
    if (gifPathStatusOf(GifPath3) < 3) return;
    gifSetPathStatus(GifPath3, GifPathIdleState);
    if (Apath() == 3) GiveGifBack();
}
