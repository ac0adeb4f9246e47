// The DMA controller's control side: the CHCR write rule, held-back starts and the start
// operations of the channels that start inline (IPU0, IPU1 and the three SIF channels).
// The other channels' starts and every channel's steps are their units'.

#include "Dmac.h"

#include "Hw.h"
#include "HwServices.h"
#include "R5900.h"
#include "System/Config.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

u16 DmaPendingMask = 0;

namespace {

const u32 ChcrAddr[DmaChannelCount] = {
    EeHwAddr::DmaVif0, EeHwAddr::DmaVif1, EeHwAddr::DmaGif,  EeHwAddr::DmaIpu0, EeHwAddr::DmaIpu1,
    EeHwAddr::DmaSif0, EeHwAddr::DmaSif1, EeHwAddr::DmaSif2, EeHwAddr::DmaSpr0, EeHwAddr::DmaSpr1,
};

u32& ChannelReg(u32 channel, u32 reg) {
    return eeHwReg32(ChcrAddr[channel] + reg);
}

// A channel's event bits: its own, and the MFIFO drain's for VIF1 and the GIF.
u32 ChannelEventBits(u32 channel) {
    u32 bits = 1u << channel;
    if (channel == EeEventVif1) bits |= 1u << EeEventVif1Mfifo;
    if (channel == EeEventGif) bits |= 1u << EeEventGifMfifo;
    return bits;
}

void CancelChannel(u32 channel) {
    const u32 bits = ChannelEventBits(channel);
    eeRegs.interrupt &= ~bits;
    DmaPendingMask &= static_cast<u16>(~bits);
}

bool DevelLog() {
    return IsDevelLogEnabled();
}

// Ends a channel with an error: STR cleared, its status bit set, the interrupt tested
// when the bit's mask is set.
void EndChannelWithStatus(u32 channel) {
    ChannelReg(channel, DmaReg::Chcr) &= ~DmaChcr::Str;
    u32& stat = eeHwReg32(EeHwAddr::DmacStat);
    stat |= 1u << channel;
    if (stat & (1u << (16 + channel))) hwDmacTestIrq();
}

void Vif0Start() {
    eeHwCall(eeHwServices.Vif0DmaStart);
}
void Vif1Start() {
    eeHwCall(eeHwServices.Vif1DmaStart);
}
void GifStart() {
    eeHwCall(eeHwServices.GifDmaStart);
}
void Spr0Start() {
    eeHwCall(eeHwServices.Spr0DmaStart);
}
void Spr1Start() {
    eeHwCall(eeHwServices.Spr1DmaStart);
}

void Ipu0Start() {
    u32& qwc = ChannelReg(EeEventIpu0, DmaReg::Qwc);
    if (qwc >> 16) {
        if (DevelLog())
            DiagConsole.WriteLineColored(Color_StrongOrange, "IPU0dma's upper 16 bits set to %x",
                                         qwc >> 16);
        qwc = 0;
        EndChannelWithStatus(EeEventIpu0);
    }
    // After the error the IPU0 step finds the channel stopped.
    if ((eeRegs.interrupt & (1u << EeEventIpu0)) && DevelLog())
        DiagConsole.WriteLineColored(Color_StrongOrange, "***** EE > Twice-thrown int on IRQ %d",
                                     (int)EeEventIpu0);
    eeScheduleEvent(EeEventIpu0, dmaEventDelay(64));
}

void Ipu1Start() {
    const u32 chcr = ChannelReg(EeEventIpu1, DmaReg::Chcr);
    u32& qwc = ChannelReg(EeEventIpu1, DmaReg::Qwc);
    if (qwc >> 16) {
        if (DevelLog())
            DiagConsole.WriteLineColored(Color_StrongOrange, "IPU1dma's upper 16 bits set to %x\n",
                                         qwc >> 16);
        qwc = 0;
        EndChannelWithStatus(EeEventIpu1);
    }
    const u32 count = qwc & 0xFFFF;
    const bool chain = ((chcr >> DmaChcr::ModeShift) & 3) == 1;
    if (chain) {
        const bool endAfter = count != 0 && (chcr & 0x80000000) && (chcr & DmaChcr::Tie);
        if (eeHwServices.Ipu1SetTransfer)
            eeHwServices.Ipu1SetTransfer(count != 0, 1, endAfter, (chcr >> 28) & 7);
        eeHwCall(eeHwServices.Ipu1DmaEvent);
    } else if (count != 0) {
        if (eeHwServices.Ipu1SetTransfer) eeHwServices.Ipu1SetTransfer(true, 0, true, 0);
        eeHwCall(eeHwServices.Ipu1DmaEvent);
    } else {
        eeHwReg32(EeHwAddr::IpuCtrl) &= ~0x80000000u;
        eeHwReg32(EeHwAddr::IpuCmd + 4) = 0;
        eeHwReg32(EeHwAddr::IpuTop + 4) = 0;
        EndChannelWithStatus(EeEventIpu1);
        MainConsole.WriteWarning("IPU1 Normal error!");
    }
}

// SIF0 and SIF1 move data only while both sides are busy; the side that starts second
// runs the transfer.
void SifStart(u32 sif, u32 busyBit) {
    u32& sbus = eeHwReg32(EeHwAddr::SbusF240);
    sbus |= busyBit;
    if (eeHwServices.sifEeBusy[sif]) *eeHwServices.sifEeBusy[sif] = true;
    const bool* iopBusy = eeHwServices.sifIopBusy[sif];
    if (iopBusy && *iopBusy && eeHwServices.SifDmaTransfer[sif]) {
        eeHwServices.SifDmaTransfer[sif]();
        sbus &= ~(busyBit | (busyBit >> 8));
    }
}
void Sif0Start() {
    SifStart(0, 0x2000);
}
void Sif1Start() {
    SifStart(1, 0x4000);
}

// SIF2 carries no data here: it completes at once.
void Sif2Start() {
    EndChannelWithStatus(7);
    MainConsole.WriteLine("*ORLIX*: dmaSIF2");
}

const DmaStartFn StartOps[DmaChannelCount] = {
    Vif0Start, Vif1Start, GifStart,  Ipu0Start, Ipu1Start,
    Sif0Start, Sif1Start, Sif2Start, Spr0Start, Spr1Start,
};

} // namespace

u32 dmaChannelChcrAddr(u32 channel) {
    return ChcrAddr[channel % DmaChannelCount];
}

DmaStartFn dmaChannelStartOp(u32 channel) {
    return channel < DmaChannelCount ? StartOps[channel] : nullptr;
}

s32 dmaEventDelay(s32 cycles) {
    return EmuConfig.Gamefixes.EETimingHack ? 8 : cycles;
}

void dmaWriteChcr(u32 channel, u32 value, DmaStartFn start) {
    u32& chcr = ChannelReg(channel, DmaReg::Chcr);
    if (chcr & DmaChcr::Str) {
        if (dmacEnablerHold() == 1) {
            // Suspended: the control half is replaced, the tag half stays.
            if (!(value & DmaChcr::Str)) CancelChannel(channel);
            chcr = (chcr & 0xFFFF0000) | (value & 0xFFFF);
        } else if (!(value & DmaChcr::Str)) {
            // Stopped mid-transfer: no status bit, no interrupt.
            chcr &= ~DmaChcr::Str;
            CancelChannel(channel);
        }
        return;
    }

    chcr = value;
    if (!(value & DmaChcr::Str)) return;
    if (dmacCanStart()) {
        if (start) start();
    } else {
        DmaPendingMask |= static_cast<u16>(1u << channel);
    }
}

void dmacStartPendingChannels() {
    for (u32 n = 0; n < DmaChannelCount; ++n) {
        const u16 bit = static_cast<u16>(1u << n);
        if (!(DmaPendingMask & bit)) continue;
        if ((ChannelReg(n, DmaReg::Chcr) & DmaChcr::Str) && dmacCanStart()) {
            DmaPendingMask &= static_cast<u16>(~bit);
            StartOps[n]();
        }
    }
}
