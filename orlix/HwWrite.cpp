// Writes of the EE hardware pages. A write lands in EeHwRegBlock or acts: it programs a
// counter, starts, stops or pauses a DMA channel, resets or steers the GIF, VIF0, VIF1
// and IPU, starts an IPU command, acknowledges or masks interrupts, answers the memory
// controller's handshake or prints the game's console text.
//
// Narrow writes read the page's word first (with that read's side effects), replace the
// bytes written and write the word back, so a narrow write to a write-one-to-clear
// register also clears the other bits that were set in the word read back; 64- and
// 128-bit writes pass on their first word only, except on the IPU page.

#include "HwHandlers.h"

#include "Counters.h"
#include "Dmac.h"
#include "Gif.h"
#include "Gs.h"
#include "Hw.h"
#include "Ipu.h"
#include "R5900.h"
#include "R5900Exceptions.h"
#include "System/Config.h"
#include "System/TraceLog.h"
#include "Vif.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

#include <algorithm>

// Each page of the hardware area gets five handlers, one per access width, and hwPageWrites picks
// the set. WordWrites builds a set from the page's 32-bit reader and writer, so a register's
// behaviour lives in one switch inside that word writer, which either stores into the register
// block or calls the unit concerned. The IPU page replaces the two wide handlers, page 0xF
// replaces the byte handler, and pages 4 to 7 take their set from hwFifoPageWrites. Besides the
// register block, the writers share the unit state in ipu, vifState and eeRegs, and the console
// line below.
SioConsoleLine sioConsoleLine = {};

namespace {

bool DevelLog() {
    return IsDevelLogEnabled();
}

// Schedules a unit's event again, noting when it was still pending.
void RescheduleEvent(u32 n, s32 cycles) {
    dmaScheduleEvent(n, cycles);
}

// ---- counters ----

void CounterWrite(u32 addr, u32 value) {
    // Bits 11-12 select the counter and the low 11 bits its register: 0x10001010 gives n = 2 and
    // offset 0x10, the mode of counter 2.
    const u32 n = (addr >> 11) & 3;
    switch (addr & 0x7FC) {
    case 0x00:
        rcntWriteCount(n, value);
        return;
    case 0x10:
        rcntWriteMode(n, value);
        return;
    case 0x20:
        rcntWriteTarget(n, value);
        return;
    case 0x30:
        // Only counters 0 and 1 have a hold register; for 2 and 3 the write falls through to the
        // plain store below.
        if (n < 2) {
            rcntWriteHold(n, value);
            return;
        }
        break;
    default:
        break;
    }
    eeHwReg32(addr) = value;
}

// ---- IPU ----

// Moves the bit pointer on by the command's FB field, dropping a consumed quadword.
void IpuAdvanceBits(u32 command) {
    IpuBitStream& bits = ipu.bits;
    // BP is below 128 on entry and FB adds at most 63, so one subtraction brings it back into
    // range: 100 + 40 = 140 becomes bit 12 of the next quadword.
    bits.BP += command & 0x3F;
    if (bits.BP < 128) return;
    bits.BP -= 128;
    if (bits.FP == 2) {
        bits.Q[0] = bits.Q[1];
        bits.FP = 1;
        return;
    }
    // With nothing buffered, the quadword being skipped is still in the input FIFO, so it is
    // popped and then discarded, as FP stays 0. With one buffered, that one is dropped.
    if (bits.FP == 0) ipuInFifoPop(&bits.Q[0]);
    bits.FP = 0;
}

// Fills only the fields both decode commands take from the control word; the rest stay zero until
// the caller sets them. The control word is a parameter because IpuCommandStart changes its own
// copy before storing it.
IpuDecoderSetup DecoderSetupFrom(u32 ctrl, u32 command) {
    IpuDecoderSetup s = {};
    s.command = command >> 28;
    s.mpeg1 = (ctrl >> 23) & 1;
    s.pictureCodingType = (ctrl >> 24) & 7;
    s.intraVlcFormat = (ctrl >> 21) & 1;
    s.qScaleType = (ctrl >> 22) & 1;
    s.intraDcPrecision = (ctrl >> 16) & 3;
    s.alternateScan = (ctrl >> 20) & 1;
    return s;
}

// Works on a local copy of IPU_CTRL with bits 14 and 15 cleared, and stores it once after the
// switch. BCLR and SETTH complete here: they raise the interrupt and leave the busy bit clear. The
// others set busy and are carried on by ipuResumeCommand. Clearing ipu.cmd first keeps progress of
// the previous command from leaking into this one.
void IpuCommandStart(u32 c) {
    u32 ctrl = eeHwReg32(EeHwAddr::IpuCtrl) & ~0xC000u;
    std::memset(&ipu.cmd, 0, sizeof(ipu.cmd));
    ipu.cmd.Current = static_cast<s32>(c);

    const u32 code = c >> 28;
    // Only codes 1 to 5 skip bits by their low six bits; the other commands leave the bit position
    // alone.
    if (code >= 1 && code <= 5) IpuAdvanceBits(c);
    u32& cmdHigh = eeHwReg32(EeHwAddr::IpuCmd + 4);
    u32& topHigh = eeHwReg32(EeHwAddr::IpuTop + 4);
    switch (code) {
    case 0: // BCLR
        ipuCmdBclr(c);
        // hwIntcRaise only sets the flag and pulls the event test forward, so the guest cannot
        // enter its handler before the control word is stored below.
        hwIntcRaise(IntcIpu);
        ctrl &= ~IpuCtrlBusy;
        break;
    case 1: { // IDEC
        // Forces the picture type field, bits 24-26, to 1 before the setup is read. The change
        // also reaches IPU_CTRL through the store at the end, unlike BDEC, which overrides only
        // its setup.
        ctrl = (ctrl & ~0x07000000u) | 0x01000000u;
        IpuDecoderSetup s = DecoderSetupFrom(ctrl, c);
        s.quantiserScale = (c >> 16) & 0x1F;
        s.idecFlags[0] = !((c >> 24) & 1);
        s.idecFlags[1] = (c >> 25) & 1;
        s.idecFlags[2] = (c >> 26) & 1;
        s.idecFlags[3] = (c >> 27) & 1;
        s.dctType = true;
        ipuStartDecoder(s);
        topHigh |= 0x80000000;
        ctrl |= IpuCtrlBusy;
        break;
    }
    case 2: { // BDEC
        IpuDecoderSetup s = DecoderSetupFrom(ctrl, c);
        s.pictureCodingType = 1;
        const u32 scaleCode = (c >> 16) & 0x1F;
        // IDEC hands over the raw 5-bit code, but BDEC hands over the finished scale: code 5 gives
        // 10 on the linear scale, or entry 5 of the table when qScaleType is set.
        s.quantiserScale = s.qScaleType ? ipuNonLinearQuantScale[scaleCode] : scaleCode * 2;
        s.dctType = (c >> 26) & 1;
        // Bit 27 chooses type 1 over 2 and bit 25 adds 0x20: both set gives 0x21, both clear gives
        // 2.
        s.macroblockType = (((c >> 25) & 1) << 5) | (((c >> 27) & 1) ? 1 : 2);
        ipuStartDecoder(s);
        topHigh |= 0x80000000;
        ctrl |= IpuCtrlBusy;
        break;
    }
    case 3: // VDEC
    case 4: // FDEC
        // The high words hold bits 32-63 of the two 64-bit registers, so this sets bit 63 of each
        // before the command runs.
        cmdHigh |= 0x80000000;
        topHigh |= 0x80000000;
        ctrl |= IpuCtrlBusy;
        break;
    case 9: // SETTH
        ipuSetThresholds(static_cast<u8>(c), static_cast<u8>(c >> 16));
        hwIntcRaise(IntcIpu);
        ctrl &= ~IpuCtrlBusy;
        break;
    default: // 5 SETIQ, 6 SETVQ, 7 CSC, 8 PACK; 10-15 name no command and are handled alike
        ctrl |= IpuCtrlBusy;
        break;
    }
    eeHwReg32(EeHwAddr::IpuCtrl) = ctrl;
    // Must follow the store, so that the resumed command sees the new control word with its busy
    // bit.
    if (ctrl & IpuCtrlBusy) ipuResumeCommand();
}

void IpuCtrlWrite(u32 value) {
    u32& ctrl = eeHwReg32(EeHwAddr::IpuCtrl);
    // Bits 16-17, 20-26 and 30 come from the write; bit 31 and the low half keep their old value,
    // so a write can neither set nor clear busy. The remaining bits become 0.
    ctrl = (value & 0x47F30000) | (ctrl & 0x8000FFFF);
    if (((ctrl >> 16) & 3) == 3) {
        MainConsole.WriteLine("IPU Invalid Intra DC Precision, switching to 9 bits");
        ctrl = (ctrl & ~0x30000u) | 0x10000u;
    }
    if (ctrl & 0x40000000) ipuSoftReset();
}

// ---- GIF and VIF ----

const u32 FifoCountBits = 0x1F000000; // bits 24-28

// Whether a VIF1 reset finds PATH3 held by VIF1's mask: the channel running and PATH3
// idle at a packet boundary, where the GIF parks a masked transfer.
bool Vif1MaskHoldsPath3() {
    return eeHwReg32(EeHwAddr::Vif1Path3Mask) == 1 && ((GifPathStatus >> 8) & 0xF) == 5 &&
           (eeHwReg32(EeHwAddr::DmaGif) & DmaChcr::Str);
}

// Register addresses of one VIF, so that reset, break, stop and stall cancel share their code.
// statResetKeep holds the STAT bits that survive a reset: both units lose bits 0-1, 8-11 and
// 24-27, and VIF1 also loses bits 23 and 28.
struct VifRegs {
    u32 unit;
    u32 stat, fbrst, err, fifo, chcr;
    u32 statResetKeep;
};
const VifRegs VifUnits[2] = {
    {0, EeHwAddr::Vif0Stat, EeHwAddr::Vif0Fbrst, EeHwAddr::Vif0Err, EeHwAddr::Vif0Fifo,
     EeHwAddr::DmaVif0, 0xF0FFF0FC},
    {1, EeHwAddr::Vif1Stat, EeHwAddr::Vif1Fbrst, EeHwAddr::Vif1Err, EeHwAddr::Vif1Fifo,
     EeHwAddr::DmaVif1, 0xE07FF0FC},
};

// The unit's own event bits: VIF1 also drains the MFIFO on event 10.
u32 VifEventBits(u32 unit) {
    return unit ? (1u << EeEventVif1) | (1u << EeEventVif1Mfifo) : 1u << EeEventVif0;
}

void VifReset(const VifRegs& v) {
    if (v.unit == 1) {
        // Has to be sampled before the mask register is zeroed below, because the test reads that
        // register.
        const bool resume = Vif1MaskHoldsPath3();
        eeHwReg32(EeHwAddr::GifStat) &= ~0x2u;
        eeHwReg32(EeHwAddr::Vif1Path3Mask) = 0;
        // The mask is lifted first: the GIF would park the transfer again under it.
        if (resume) {
            if (DevelLog())
                DiagConsole.WriteLineColored(Color_StrongOrange,
                                             "VIF Path3 Resume on FBRST MSK = %x", 1);
            gifDmaEvent();
        }
    }
    vifClearUnitState(v.unit);
    // Drops the remaining transfer count but leaves the channel's Str bit alone; a channel still
    // running therefore gets its event again at the end of the reset.
    eeHwReg32(v.chcr + DmaReg::Qwc) &= 0xFFFF0000;
    const u8 zero[16] = {};
    eeHwRegStore(v.fifo, zero, 16);
    eeHwReg32(v.stat) &= v.statResetKeep;
    eeHwReg32(v.err) = 0;
    if (eeHwReg32(v.chcr) & DmaChcr::Str) RescheduleEvent(v.unit, 4);
}

void VifStallCancel(const VifRegs& v) {
    u32& stat = eeHwReg32(v.stat);
    // Taken before the bits are cleared, since the resume below depends on it. The channel
    // restarts only if STAT showed a stop in bits 8-10, vifState agrees, and Str is still set.
    const bool wasStalled = (stat & 0x700) != 0;
    stat &= ~0x3F00u;
    if (!wasStalled || vifState[v.unit].stalled != 1) return;
    vifDmaCycles = 0;
    if (!(eeHwReg32(v.chcr) & DmaChcr::Str)) return;
    u32 event = v.unit;
    // DMAC_CTRL bits 2-3 equal to 2 mean that VIF1 drains the MFIFO, so its transfer goes on
    // through the MFIFO event rather than the ordinary one.
    if (v.unit == 1 && ((eeHwReg32(EeHwAddr::DmacCtrl) >> 2) & 3) == 2) event = EeEventVif1Mfifo;
    RescheduleEvent(event, 0);
}

// The command bits can be combined and act in ascending order. With 0xC the stop is set and then
// cancelled at once, which restarts a running channel; with 9 the reset has already cleared the
// stall bits, so the cancel finds nothing to resume.
void VifFbrstWrite(const VifRegs& v, u32 value) {
    u32& stat = eeHwReg32(v.stat);
    if (value & 1) VifReset(v);
    if (value & 2) {
        eeRegs.interrupt &= ~VifEventBits(v.unit);
        stat = (stat & ~3u) | 0x200;
        MainConsole.WriteLine(v.unit ? "vif1 force break" : "vif0 force break");
    }
    if (value & 4) {
        stat = (stat & ~3u) | 0x100;
        vifState[v.unit].stalled = 1;
        if (v.unit == 1) eeRegs.interrupt &= ~VifEventBits(1);
    }
    if (value & 8) VifStallCancel(v);
}

void Vif1StatWrite(u32 value) {
    u32& stat = eeHwReg32(EeHwAddr::Vif1Stat);
    const u32 fdr = 1u << 23;
    if (((stat ^ value) & fdr) && (stat & 0xF00) && DevelLog())
        DiagConsole.WriteLine("changing dir when vif1 fifo stalled");
    // Only the direction bit, 23, is taken from the write. The FIFO count is worked out afresh: a
    // pending download of 40 quadwords shows as 16, stored as 0x10000000, and the other direction
    // shows 0.
    stat = (stat & ~fdr) | (value & fdr);
    u32 fqc = 0;
    if (value & fdr) {
        fqc = std::min<u32>(16, vif1.gsDownloadQwc);
    }
    stat = (stat & ~FifoCountBits) | (fqc << 24);
}

// ---- SIO console ----

void SioFlushLine() {
    SioConsoleLine& line = sioConsoleLine;
    // SioConsoleByte flushes at sizeof(text) - 1 characters at the latest, so the terminator still
    // fits. The line is emptied even when the console is inactive, which drops the text but keeps
    // the buffer from overrunning.
    line.text[line.length] = 0;
    if (SysConsole.eeConsole.IsActive()) eeConsoleWriteText(line.text, line.length);
    line.length = 0;
}

void SioConsoleByte(u8 b) {
    SioConsoleLine& line = sioConsoleLine;
    // A 32-bit store sends its zero bytes too; kept, they would start every following
    // line with a zero and cut it off as an empty string.
    if (b == 0) return;
    // A carriage return is stored as a line feed and flushes the line; the flag then swallows the
    // line feed after it, so CR LF ends one line, not two.
    if (b == 0x0D) {
        line.text[line.length++] = 0x0A;
        line.carriageReturn = true;
    } else if (b == 0x0A && line.carriageReturn) {
        return;
    } else {
        line.text[line.length++] = static_cast<char>(b);
        line.carriageReturn = false;
    }
    if (line.length != 0 &&
        (line.length >= sizeof(line.text) - 1 || line.text[line.length - 1] == 0x0A))
        SioFlushLine();
}

// ---- the per-page writers as handler sets ----

typedef u32 (*Read32Fn)(u32 addr);
typedef void (*Write32Fn)(u32 addr, u32 value);

// Merges the byte into the aligned word: 0xAB written at offset 2 over 0x11223344 gives a shift of
// 16 and the word 0x11AB3344. The reader and writer are template arguments, so each page gets its
// own plain function to put in the table.
template <Read32Fn Read, Write32Fn Write> void __fastcall __ealign WriteByte(u32 addr, mem8_t v) {
    const u32 shift = (addr & 3) * 8;
    const u32 word = (Read(addr & ~3u) & ~(0xFFu << shift)) | (static_cast<u32>(v) << shift);
    Write(addr & ~3u, word);
}
template <Read32Fn Read, Write32Fn Write> void __fastcall __ealign WriteHalf(u32 addr, mem16_t v) {
    const u32 shift = (addr & 2) * 8;
    const u32 word = (Read(addr & ~3u) & ~(0xFFFFu << shift)) | (static_cast<u32>(v) << shift);
    Write(addr & ~3u, word);
}
template <Write32Fn Write> void __fastcall __ealign WriteWord(u32 addr, mem32_t v) {
    Write(addr & ~3u, v);
}
template <Write32Fn Write> void __fastcall __ealign WriteFirst64(u32 addr, const mem64_t* v) {
    Write(addr & ~3u, static_cast<u32>(*v));
}
template <Write32Fn Write> void __fastcall __ealign WriteFirst128(u32 addr, const mem128_t* v) {
    Write(addr & ~3u, static_cast<u32>(v->lo));
}

void __fastcall __ealign IpuWrite64Handler(u32 addr, const mem64_t* v) {
    ipuWrite64(addr, v);
}
// Only the low 64 bits reach the IPU registers; the upper half is dropped.
void __fastcall __ealign IpuWrite128Handler(u32 addr, const mem128_t* v) {
    ipuWrite64(addr, &v->lo);
}

template <Read32Fn Read, Write32Fn Write> HwPageWrites WordWrites() {
    return {WriteByte<Read, Write>, WriteHalf<Read, Write>, WriteWord<Write>, WriteFirst64<Write>,
            WriteFirst128<Write>};
}

} // namespace

void rcntWrite32(u32 addr, u32 value) {
    CounterWrite(addr, value);
}

void ipuWrite32(u32 addr, u32 value) {
    switch (addr & 0xFFC) {
    case 0x010:
        IpuCtrlWrite(value);
        return;
    case 0x000:
        IpuCommandStart(value);
        return;
    default:
        eeHwReg32(addr) = value;
    }
}

void ipuWrite64(u32 addr, const u64* value) {
    if ((addr & 0xFF8) == 0) {
        IpuCommandStart(static_cast<u32>(*value));
        return;
    }
    eeHwRegStore(addr, value, 8);
}

void gifVifWrite32(u32 addr, u32 value) {
    u32& gifStat = eeHwReg32(EeHwAddr::GifStat);
    switch (addr & ~3u) {
    case EeHwAddr::GifCtrl:
        // Bit 0 is a reset request and is not stored; only the pause bit, 3, is. It is copied to
        // GIF_STAT after gifClearRegisters, so the status matches this write whatever the reset
        // did to it.
        eeHwReg32(EeHwAddr::GifCtrl) = value & 8;
        if (value & 1) gifClearRegisters();
        gifStat = (gifStat & ~8u) | (value & 8);
        return;
    case EeHwAddr::GifMode:
        eeHwReg32(EeHwAddr::GifMode) = value;
        // GIF_STAT mirrors bits 0 and 2 of the mode, so both registers must change together.
        gifStat = (gifStat & ~5u) | (value & 5);
        return;
    case EeHwAddr::Vif0Stat:
        return;
    case EeHwAddr::Vif1Stat:
        Vif1StatWrite(value);
        return;
    case EeHwAddr::Vif0Fbrst:
        VifFbrstWrite(VifUnits[0], value);
        return;
    case EeHwAddr::Vif1Fbrst:
        VifFbrstWrite(VifUnits[1], value);
        return;
    case EeHwAddr::Vif0Mark:
        // Writing the mark also clears the mark flag, bit 6 of STAT; the break then leads to the
        // store of the value itself.
        eeHwReg32(EeHwAddr::Vif0Stat) &= ~0x40u;
        break;
    case EeHwAddr::Vif1Mark:
        eeHwReg32(EeHwAddr::Vif1Stat) &= ~0x40u;
        break;
    default:
        // Row and column registers are written through the pointer returned here, not into the
        // register block; null means that the address is not one of them.
        if (u32* word = hwVifRowColWord(addr)) {
            *word = value;
            return;
        }
        break;
    }
    eeHwReg32(addr) = value;
}

void dmaChannelWrite32(u32 addr, u32 value) {
    const u32 block = addr & 0xFFFFFF00;
    // Offset 0 of a channel block is its CHCR, which goes to dmaWriteChcr because it can start or
    // stop the channel. If no channel has this base, the value is simply stored. Other registers
    // are locked only while Str is set and dmacCanStart() holds, so they can be changed while the
    // controller is held off.
    if ((addr & 0xFF) == 0) {
        for (u32 n = 0; n < DmaChannelCount; ++n) {
            if (dmaChannelChcrAddr(n) == block) {
                dmaWriteChcr(n, value, dmaChannelStartOp(n));
                return;
            }
        }
    }
    // A running channel's MADR, QWC, TADR, ASR0, ASR1 and SADR cannot be changed.
    if ((addr & 0xF0) != 0 && (eeHwReg32(block) & DmaChcr::Str) && dmacCanStart()) return;
    eeHwReg32(addr) = value;
}

void dmacWrite32(u32 addr, u32 value) {
    switch (addr & ~3u) {
    case EeHwAddr::DmacCtrl: {
        u32& ctrl = eeHwReg32(EeHwAddr::DmacCtrl);
        const u32 old = ctrl;
        ctrl = value;
        // Only the change of bit 0 from 0 to 1 starts waiting channels, and the new value is
        // stored first so that they start under it.
        if (!(old & 1) && (value & 1) && !DmaPendingMaskClear()) dmacStartPendingChannels();
        if (DevelLog()) {
            if ((old ^ value) & 0x30)
                DiagConsole.WriteLineColored(Color_StrongOrange, "32bit Stall Source Changed to %x",
                                             (value >> 4) & 3);
            if ((old ^ value) & 0xC0)
                DiagConsole.WriteLineColored(
                    Color_StrongOrange, "32bit Stall Destination Changed to %x", (value >> 6) & 3);
        }
        return;
    }
    case EeHwAddr::DmacStat:
    case EeHwAddr::DmacStatAlias: {
        u32& stat = eeHwReg32(EeHwAddr::DmacStat);
        // Ones in the upper half toggle mask bits and ones in the lower half clear flags:
        // 0x00040002 written over 0x00020006 leaves 0x00060004. The test follows because a newly
        // unmasked channel may already have its flag set.
        stat ^= value & 0xFFFF0000;
        stat &= ~(value & 0xFFFF);
        hwDmacTestIrq();
        return;
    }
    default:
        eeHwReg32(addr) = value;
    }
}

void hwWritePageF32(u32 addr, u32 value) {
    // The low four address bits are ignored, so all words of a 16-byte slot act as its register.
    switch (addr & 0xFF0) {
    case EeHwAddr::IntcStat & 0xFFF:
        // Clearing flags cannot make an interrupt pending, so no test follows; the mask write
        // below can, and tests.
        eeHwReg32(EeHwAddr::IntcStat) &= ~value;
        return;
    case EeHwAddr::IntcMask & 0xFFF:
        eeHwReg32(EeHwAddr::IntcMask) ^= value & 0xFFFF;
        hwIntcTestIrq();
        return;
    case EeHwAddr::SioTxFifo & 0xFFF:
        for (u32 i = 0; i < 4; ++i)
            SioConsoleByte(static_cast<u8>(value >> (8 * i)));
        return;
    case EeHwAddr::SbusF220 & 0xFFF:
        eeHwReg32(EeHwAddr::SbusF220) |= value;
        return;
    case EeHwAddr::SbusF230 & 0xFFF:
        eeHwReg32(EeHwAddr::SbusF230) &= ~value;
        return;
    case EeHwAddr::SbusF240 & 0xFFF: {
        u32& sbus = eeHwReg32(EeHwAddr::SbusF240);
        sbus = (sbus & ~0x100u) | (value & 0x100);
        return;
    }
    case EeHwAddr::SbusF260 & 0xFFF:
        eeHwReg32(EeHwAddr::SbusF260) = 0;
        return;
    case EeHwAddr::MchRicm & 0xFFF:
        // Restarts the count of replies when bits 16-27 hold 0x21, bits 6-9 hold 1 and bit 7 of
        // MCH_DRD is clear. Bit 31 is never stored.
        if ((value & 0x0FFF0000) == 0x00210000 && (value & 0x3C0) == 0x40 &&
            !(eeHwReg32(EeHwAddr::MchDrd) & 0x80))
            hwMchReplyCount = 0;
        eeHwReg32(EeHwAddr::MchRicm) = value & 0x7FFFFFFF;
        return;
    case EeHwAddr::DmacEnablew & 0xFFF: {
        // The old value is read before both registers are overwritten, because waiting channels
        // start only when bit 16 goes from 1 to 0.
        const u32 old = eeHwReg32(EeHwAddr::DmacEnabler);
        eeHwReg32(EeHwAddr::DmacEnablew) = value;
        eeHwReg32(EeHwAddr::DmacEnabler) = value;
        if ((old & 0x10000) && !(value & 0x10000) && !DmaPendingMaskClear())
            dmacStartPendingChannels();
        return;
    }
    default:
        eeHwReg32(addr) = value;
    }
}

// A byte for the console must bypass WriteByte, which would write back a whole word and so send up
// to three further bytes to the line.
void __fastcall __ealign sioTxWriteByte(u32 addr, u8 value) {
    if (addr == EeHwAddr::SioTxFifo) {
        SioConsoleByte(value);
        return;
    }
    WriteByte<hwReadPageF32, hwWritePageF32>(addr, value);
}

HwPageWrites hwPageWrites(u32 page) {
    switch (page) {
    case 0x0:
    case 0x1:
        return WordWrites<rcntRead32, rcntWrite32>();
    case 0x2: {
        HwPageWrites w = WordWrites<ipuRead32, ipuWrite32>();
        w.w64 = IpuWrite64Handler;
        w.w128 = IpuWrite128Handler;
        return w;
    }
    case 0x3:
        return WordWrites<gifVifRead32, gifVifWrite32>();
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
        return hwFifoPageWrites(page);
    case 0xE:
        return WordWrites<hwReadBlock32, dmacWrite32>();
    case 0xF: {
        HwPageWrites w = WordWrites<hwReadPageF32, hwWritePageF32>();
        w.w8 = sioTxWriteByte;
        return w;
    }
    default:
        // Every page without a case of its own, such as 0x8 to 0xD, is treated as DMA channel
        // registers.
        return WordWrites<hwReadBlock32, dmaChannelWrite32>();
    }
}
