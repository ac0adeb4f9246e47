// The DMA controller's shared side: the channel table, tags and the source-chain step,
// address translation, the CHCR rule with held-back starts, scheduling and ending of
// channel steps, stall control and the MFIFO ring arithmetic; and the start operations of
// the channels that start inline (IPU0, IPU1 and the three SIF channels). The other
// channels' starts and every channel's steps are their units', called directly.

#include "Dmac.h"

#include "Gif.h"
#include "Hw.h"
#include "IpuDma.h"
#include "MemoryTypes.h"
#include "R5900.h"
#include "Sif.h"
#include "Spr.h"
#include "VifDma.h"
#include "System/Config.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

#include <cstring>

u16 DmaPendingMask = 0;

namespace {

const auto& ChcrAddr = dmaChannelChcrAddrs;

u32& ChannelReg(u32 channel, u32 reg) {
    return eeHwReg32(ChcrAddr[channel] + reg);
}

u32& DmacStat() {
    return eeHwReg32(EeHwAddr::DmacStat);
}

bool DevelLog() {
    return IsDevelLogEnabled();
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

void Ipu0Start() {
    u32& qwc = ChannelReg(EeEventIpu0, DmaReg::Qwc);
    if (qwc >> 16) {
        if (DevelLog())
            DiagConsole.WriteLineColored(Color_StrongOrange, "IPU0dma's upper 16 bits set to %x",
                                         qwc >> 16);
        qwc = 0;
        dmaEndChannel(EeEventIpu0);
    }
    // After the error the IPU0 step finds the channel stopped.
    dmaScheduleEvent(EeEventIpu0, 64);
}

void Ipu1Start() {
    const u32 chcr = ChannelReg(EeEventIpu1, DmaReg::Chcr);
    u32& qwc = ChannelReg(EeEventIpu1, DmaReg::Qwc);
    if (qwc >> 16) {
        if (DevelLog())
            DiagConsole.WriteLineColored(Color_StrongOrange, "IPU1dma's upper 16 bits set to %x\n",
                                         qwc >> 16);
        qwc = 0;
        dmaEndChannel(EeEventIpu1);
    }
    const u32 count = qwc & 0xFFFF;
    const bool chain = ((chcr >> DmaChcr::ModeShift) & 3) == DmaModeChain;
    if (chain) {
        const bool endAfter = count != 0 && (chcr & 0x80000000) && (chcr & DmaChcr::Tie);
        ipu1SetTransfer(count != 0, 1, endAfter, (chcr >> 28) & 7);
        ipu1DmaEvent();
    } else if (count != 0) {
        ipu1SetTransfer(true, 0, true, 0);
        ipu1DmaEvent();
    } else {
        eeHwReg32(EeHwAddr::IpuCtrl) &= ~0x80000000u;
        eeHwReg32(EeHwAddr::IpuCmd + 4) = 0;
        eeHwReg32(EeHwAddr::IpuTop + 4) = 0;
        dmaEndChannel(EeEventIpu1);
        MainConsole.WriteWarning("IPU1 Normal error!");
    }
}

// SIF0 and SIF1 move data only while both sides are busy; the side that starts second
// runs the transfer. An IOP side that already ended with words left in the FIFO counts
// as there, so that those words still reach the EE.
void SifStart(u32 sif, u32 busyBit) {
    u32& sbus = eeHwReg32(EeHwAddr::SbusF240);
    sbus |= busyBit;
    if (sifEeStart(sif)) sbus &= ~(busyBit | (busyBit >> 8));
}
void Sif0Start() {
    SifStart(0, 0x2000);
}
void Sif1Start() {
    SifStart(1, 0x4000);
}

// SIF2 carries no data here: it completes at once.
void Sif2Start() {
    dmaEndChannel(7);
    MainConsole.WriteLine("*ORLIX*: dmaSIF2");
}

const DmaStartFn StartOps[DmaChannelCount] = {
    vif0DmaStart, vif1DmaStart, gifDmaStart, Ipu0Start,    Ipu1Start,
    Sif0Start,    Sif1Start,    Sif2Start,   spr0DmaStart, spr1DmaStart,
};

// Runs a channel's start; a start always takes the channel out of the held set, so that
// a later DMAE rise or ENABLEW release cannot start the running channel a second time.
void StartChannel(u32 channel, DmaStartFn start) {
    DmaPendingMask &= static_cast<u16>(~(1u << channel));
    if (start) start();
}

} // namespace

// --------------------------------------------------------------------------------------
//  Channel table
// --------------------------------------------------------------------------------------

u32 dmaChannelChcrAddr(u32 channel) {
    return ChcrAddr[channel % DmaChannelCount];
}

u32 dmaChannelFromChcr(u32 addr) {
    for (u32 n = 0; n < DmaChannelCount; ++n)
        if (ChcrAddr[n] == addr) return n;
    return DmaNoChannel;
}

DmaStartFn dmaChannelStartOp(u32 channel) {
    return channel < DmaChannelCount ? StartOps[channel] : nullptr;
}

// --------------------------------------------------------------------------------------
//  Tags
// --------------------------------------------------------------------------------------

DmaTag dmaReadTag(const void* tag) {
    DmaTag t;
    std::memcpy(&t, tag, sizeof(t));
    return t;
}

void dmaLoadTag(const void* tag, u32 channel) {
    const DmaTag t = dmaReadTag(tag);
    DmaChannelRegs& ch = dmaChannel(channel);
    ch.chcr = (ch.chcr & ~DmaChcr::TagMask) | (t.word0 & DmaChcr::TagMask);
    ch.setQwcCount(t.qwc());
}

bool dmaApplyTag(const void* tag, u32 channel, const char* name) {
    if (!tag) {
        MainConsole.WriteError("%s BUSERR", name);
        DmacStat() |= DmacStatBits::Beis;
        return false;
    }
    dmaLoadTag(tag, channel);
    return true;
}

const u8* dmaFetchTag(u32 channel) {
    const DmaHostSpan span = dmaGetAddr(dmaChannel(channel).tadr, channel, false);
    if (span.ptr) dmaLoadTag(span.ptr, channel);
    return span.ptr;
}

bool DmaChainTagStep(u32 channel, u32 id) {
    DmaChannelRegs& ch = dmaChannel(channel);
    switch (id) {
    case DmaTagRefe:
        ch.tadr += 16;
        return true;
    case DmaTagCnt:
        ch.madr = ch.tadr + 16;
        ch.tadr = ch.madr;
        return false;
    case DmaTagNext: {
        const u32 next = ch.madr; // the tag's ADDR
        ch.madr = ch.tadr + 16;
        ch.tadr = next;
        return false;
    }
    case DmaTagRef:
    case DmaTagRefs:
        ch.tadr += 16;
        return false;
    case DmaTagEnd:
        ch.madr = ch.tadr + 16;
        return true;
    default: // call and ret need the stack
        return false;
    }
}

bool dmaChainStep(u32 channel, u32 id, DmaCallToZero callToZero) {
    DmaChannelRegs& ch = dmaChannel(channel);
    const u32 addr = ch.madr; // the tag's ADDR
    const u32 blockEnd = ch.tadr + 16 + 16 * ch.qwcCount();
    switch (id) {
    case DmaTagCall: {
        ch.madr = ch.tadr + 16;
        if (addr == 0 && callToZero == DmaCallToZero::AsCnt) {
            if (DevelLog()) DiagConsole.WriteWarning("DMA Chain CALL next tag error. Tag Addr = 0");
            ch.tadr = blockEnd;
            return false;
        }
        const u32 asp = ch.asp();
        if (asp >= 2) {
            // The chain ends with TADR on the call tag, not on a target that was never read.
            MainConsole.WriteWarning("Call Stack Overflow (report if it fixes/breaks anything)");
            return true;
        }
        (asp == 0 ? ch.asr0 : ch.asr1) = blockEnd;
        ch.setAsp(asp + 1);
        ch.tadr = addr;
        return false;
    }
    case DmaTagRet: {
        ch.madr = ch.tadr + 16;
        const u32 asp = ch.asp();
        if (asp == 0 || asp == 3) return true; // nothing to return to: TADR stays on the tag
        u32& ret = asp == 1 ? ch.asr0 : ch.asr1;
        ch.tadr = ret;
        ret = 0;
        ch.setAsp(asp - 1);
        return false;
    }
    default:
        return DmaChainTagStep(channel, id);
    }
}

// --------------------------------------------------------------------------------------
//  Address translation
// --------------------------------------------------------------------------------------

DmaHostSpan dmaRamSpan(u32 physAddr) {
    u8* ram = EeMemArea(EeMemOffset::MainRam);
    if (!ram) return {nullptr, 0};
    return {ram + physAddr, (EeMemSize::MainRam - physAddr) / 16};
}

DmaHostSpan dmaScratchSpan(u32 addr) {
    u8* scratch = EeMemArea(EeMemOffset::Scratch);
    if (!scratch) return {nullptr, 0};
    const u32 offset = addr & 0x3FF0;
    return {scratch + offset, (EeMemSize::Scratch - offset) / 16};
}

DmaHostSpan dmaDummySpan(bool forWrite) {
    u8* area = EeMemArea(forWrite ? EeMemOffset::DummyB : EeMemOffset::DummyA);
    if (!area) return {nullptr, 0};
    return {area, EeMemSize::Dummy / 16};
}

void dmaReportAddressError(u32 addr) {
    MainConsole.WriteError("*ORLIX*: DMA error: %8.8x", addr);
}

DmaHostSpan dmaTranslate(u32 addr, bool forWrite) {
    if (addr & 0x80000000) return dmaScratchSpan(addr);
    const u32 a = addr & 0x1FFFFFF0;
    if (a < EeMemSize::MainRam) return dmaRamSpan(a);
    if (a < 0x10000000) return dmaDummySpan(forWrite);
    if (a < 0x10004000) return dmaScratchSpan(a);
    dmaReportAddressError(a);
    return {nullptr, 0};
}

DmaHostSpan dmaGetAddr(u32 addr, u32 channel, bool forWrite) {
    const DmaHostSpan span = dmaTranslate(addr, forWrite);
    if (!span.ptr) {
        MainConsole.WriteError("%s BUSERR", "dmaGetAddr");
        dmaEndChannelBusError(channel);
    }
    return span;
}

// --------------------------------------------------------------------------------------
//  Starts, steps and ends
// --------------------------------------------------------------------------------------

bool dmacRunIfEnabled(DmaStartFn start) {
    if (!dmacCanStart()) return false;
    if (start) start();
    return true;
}

void dmaWriteChcr(u32 channel, u32 value, DmaStartFn start) {
    u32& chcr = ChannelReg(channel, DmaReg::Chcr);
    if (chcr & DmaChcr::Str) {
        if (dmacEnablerHold() == 1) {
            // Suspended: the control half is replaced, the tag half stays.
            if (!(value & DmaChcr::Str)) CancelChannel(channel);
            chcr = (chcr & DmaChcr::TagMask) | (value & 0xFFFF);
        } else if (!(value & DmaChcr::Str)) {
            // Stopped mid-transfer: no status bit, no interrupt.
            chcr &= ~DmaChcr::Str;
            CancelChannel(channel);
        }
        return;
    }

    chcr = value;
    if (!(value & DmaChcr::Str)) return;
    if (dmacCanStart())
        StartChannel(channel, start);
    else
        DmaPendingMask |= static_cast<u16>(1u << channel);
}

void dmacStartPendingChannels() {
    for (u32 n = 0; n < DmaChannelCount; ++n) {
        if (!(DmaPendingMask & (1u << n))) continue;
        if ((ChannelReg(n, DmaReg::Chcr) & DmaChcr::Str) && dmacCanStart())
            StartChannel(n, StartOps[n]);
    }
}

void dmacRebuildPendingMask() {
    DmaPendingMask = 0;
    if (dmacCanStart()) return;
    for (u32 n = 0; n < DmaChannelCount; ++n) {
        const bool str = (ChannelReg(n, DmaReg::Chcr) & DmaChcr::Str) != 0;
        if (str && !(eeRegs.interrupt & ChannelEventBits(n)))
            DmaPendingMask |= static_cast<u16>(1u << n);
    }
}

void dmacReset() {
    DmaPendingMask = 0;
}

s32 dmaEventDelay(s32 cycles) {
    return EmuConfig.Gamefixes.EETimingHack ? 8 : cycles;
}

void dmaScheduleEvent(u32 bit, s32 cycles) {
    if ((eeRegs.interrupt & (1u << bit)) && DevelLog())
        DiagConsole.WriteLineColored(Color_StrongOrange, "***** EE > Twice-thrown int on IRQ %d",
                                     (int)bit);
    eeScheduleEvent(bit, dmaEventDelay(cycles));
}

void dmaEndChannel(u32 channel) {
    ChannelReg(channel, DmaReg::Chcr) &= ~DmaChcr::Str;
    u32& stat = DmacStat();
    stat |= 1u << channel;
    if (stat & (1u << (DmacStatBits::CimShift + channel))) hwDmacTestIrq();
}

void dmaEndChannelBusError(u32 channel) {
    ChannelReg(channel, DmaReg::Chcr) &= ~DmaChcr::Str;
    DmacStat() |= DmacStatBits::Beis | (1u << channel);
}

// --------------------------------------------------------------------------------------
//  Stall control
// --------------------------------------------------------------------------------------

void dmacSetStallAddress(u32 addr) {
    u32& stadr = eeHwReg32(EeHwAddr::DmacStadr);
    stadr = (stadr & 0x80000000) | (addr & 0x7FFFFFFF);
}

bool dmaRefsBlockStalls(u32 madr, u32 qwc, bool stallAtEqualEnd) {
    const u32 end = madr + 16 * qwc;
    const u32 stall = eeHwReg32(EeHwAddr::DmacStadr) & 0x7FFFFFFF;
    return stallAtEqualEnd ? end >= stall : end > stall;
}

void dmaStallDrain(u32 channel) {
    DmaChannelRegs& ch = dmaChannel(channel);
    ch.tadr -= 16;
    ch.setQwcCount(0);
    u32& stat = DmacStat();
    stat |= DmacStatBits::Sis;
    if (stat & DmacStatBits::Sim) hwDmacTestIrq();
}

// --------------------------------------------------------------------------------------
//  MFIFO ring
// --------------------------------------------------------------------------------------

namespace {
u32 RingMask() {
    return eeHwReg32(EeHwAddr::DmacRbsr) & 0x7FFFFFFF;
}
u32 RingBase() {
    return eeHwReg32(EeHwAddr::DmacRbor) & 0x7FFFFFFF;
}
} // namespace

u32 mfifoWrapAddr(u32 addr) {
    return (addr & RingMask()) + RingBase();
}

bool mfifoInRing(u32 addr) {
    return (addr & ~RingMask()) == RingBase();
}

u32 mfifoQwcAvailable(u32 addr) {
    const u32 m = dmaChannel(EeEventSpr0).madr;
    // Behind the writer: up to it. Ahead of it: round the ring's end to the writer.
    const s64 bytes = addr <= m ? s64(m) - addr : s64(RingMask()) + 16 + m - addr;
    if (bytes <= 0) return 0;
    // A ring above 1 MB holds more than 16 bits of quadwords: saturate rather than let
    // the count wrap to a small (or empty) ring.
    const s64 qwc = bytes / 16;
    return qwc > 0xFFFF ? 0xFFFF : static_cast<u32>(qwc);
}
