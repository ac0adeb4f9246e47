// The FIFO windows' side of the VIFs and the GIF: a 128-bit EE store to VIF0_FIFO,
// VIF1_FIFO or GIF_FIFO is one quadword of that channel's transfer (the same command loop
// or GIF path walk, counted in the channel's QWC and MADR), and a load from VIF1_FIFO
// takes one quadword of GS download data.

#include "VifDma.h"
#include "VifDmaInternal.h"

#include "Dmac.h"
#include "Gif.h"
#include "Gs.h"
#include "Mtgs.h"
#include "System/Plugins.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstring>

namespace {

bool DevelLog() {
    return IsDevelLogEnabled();
}

// The FQC-0 read is reported once per machine reset: a guest that polls the window would
// otherwise fill the log.
bool emptyReadReported = false;

// One FIFO quadword through a VIF's command loop. The quadword leaves the FIFO whole even
// when the VIF stops inside it, so the channel's QWC is never left raised by it.
void PushVif(u32 unit, const u128* qw) {
    VifUnitState& v = vifState[unit];
    DmaChannelRegs& ch = dmaChannel(unit);
    const u32 qwcBefore = ch.qwcCount();
    ch.setQwcCount(qwcBefore + 1);
    if (v.wordOffset != 0 && v.stalled == 1 && DevelLog())
        DiagConsole.WriteLine(unit ? "Offset on VIF1 FIFO start!" : "Offset on VIF0 FIFO start!");
    // All four words are fed anew, whatever a stalled DMA block left in wordOffset.
    v.wordOffset = 0;
    u32 words[4];
    std::memcpy(words, qw, 16);
    try {
        if (unit)
            vif1TransferWords(words, 4, false);
        else
            vif0TransferWords(words, 4, false);
    } catch (const Exception::ExitCpuExecute&) {
        // Left while a VIFcode waited for the VU: the store is not repeated after the
        // resume, so the VIFcode stays in progress and waits again at the next transfer,
        // and nothing of the quadword is left to skip in a DMA block.
        const u32 code = vifRegs(unit).code;
        v.cmd = code >> 24;
        v.lastCmd = vifCodeCmd(code);
        v.wordOffset = 0;
        ch.setQwcCount(qwcBefore);
        throw;
    }
    if (ch.qwcCount() > qwcBefore) ch.setQwcCount(qwcBefore);
}

} // namespace

void vifFifoReset() {
    emptyReadReported = false;
}

void vif0FifoPush(const u128* qw) {
    PushVif(0, qw);
    vifUpdateVps(0);
}

void vif1FifoPush(const u128* qw) {
    const u32 stat = vif1Regs.stat;
    if (DevelLog()) {
        if (stat & VifStat::Fdr) DiagConsole.WriteLine("writing to fifo when fdr is set!");
        if (stat & VifStat::StoppedMask) DiagConsole.WriteLine("writing to vif1 fifo when stalled");
    }
    PushVif(1, qw);
    vifReleaseGifAfterDirect();
    vifUpdateVps(1);
}

void ReadFIFO_VIF1(u128* qw) {
    VifUnitState& v = vif1;
    u32& stat = vif1Regs.stat;
    if ((stat & VifStat::StoppedMask) && DevelLog())
        DiagConsole.WriteLine("Reading from vif1 fifo when stalled");
    const u32 fqc = (stat >> VifStat::FqcShift) & 0x1F;
    if (fqc == 0 && !emptyReadReported) {
        // On the program log, not through the assertion handler: its default stops the
        // process when no debugger is attached, and a guest read must never do that.
        emptyReadReported = true;
        const AssertionOrigin origin(wxT(__FILE__), __LINE__, "ReadFIFO_VIF1",
                                     wxT("vif1Regs.stat.FQC != 0"));
        MainConsole.WriteError(FormatAssertionText(origin, wxT("FQC = 0 on VIF FIFO READ!")));
    }
    if (!(stat & VifStat::Fdr)) return;
    if (v.gsDownloadQwc < fqc && DevelLog())
        DiagConsole.WriteLine("Warning! GS Download size < FIFO count!");
    if (fqc == 0) return;
    MtgsThread& gs = GetMtgs();
    gs.WaitUntilIdle();
    if (GSreadFIFO)
        GSreadFIFO(reinterpret_cast<uint64_t*>(qw));
    else if (GSreadFIFO2)
        GSreadFIFO2(reinterpret_cast<uint64_t*>(qw), 1);
    // The count never goes below zero, even when FQC promised more than the GS holds.
    if (v.gsDownloadQwc > 0) --v.gsDownloadQwc;
    if (v.gsDownloadQwc <= 16) eeHwReg32(EeHwAddr::GifStat) &= ~GifStatBits::Oph;
    vifSetFqc(1, std::min(v.gsDownloadQwc, 16u));
}

void gifFifoPush(const u128* qw) {
    MtgsThread& gs = GetMtgs();
    gs.ReservePacket(RingCmd_GifPath3, 1);
    // The FIFO quadword goes to the GS whatever the GIF's state: a held SIGNAL does not
    // stop it, so that the GIF channel's QWC below stays in step with what was sent.
    gifPathTransferFifo(GifPath3, reinterpret_cast<const u8*>(qw), 1);
    DmaChannelRegs& ch = dmaChannel(2);
    if (ch.str()) {
        // A QWC of 0 stays 0 rather than wrapping to 0xFFFF.
        if (ch.qwcCount() != 0) ch.setQwcCount(ch.qwcCount() - 1);
        ch.madr += 16;
        if (ch.tagId() == DmaTagCnt) ch.tadr = ch.madr;
    }
    gs.CommitPacket();
    gifReleaseAfterFifo();
}
