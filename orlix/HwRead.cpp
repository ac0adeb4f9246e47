// Reads of the EE hardware pages. Most registers are plain words of EeHwRegBlock; the
// live counter values, IPU_CTRL and IPU_BP, the VIF ROW/COL registers and the memory
// controller's reply are put together at the moment of the read, and a few reads act:
// the INTC_STAT polling skip, the GIF_STAT OPH toggle and the IPU command resume.

#include "HwHandlers.h"

#include "Counters.h"
#include "Hw.h"
#include "Ipu.h"
#include "R5900.h"
#include "System/Config.h"
#include "Vif.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

alignas(16) EeHwRegBlock eeHwRegs;
s32 hwMchReplyCount = 0;

namespace {

bool DevelLog() {
    return IsDevelLogEnabled();
}

// ---- counters ----

u32 CounterRegister(u32 addr) {
    // Counters lie 0x800 apart, so address bits 11-12 are the index: 0x10001800 gives 3.
    const u32 n = (addr >> 11) & 3;
    const EeCounter& c = eeCounters.counters[n];
    switch (addr & 0x7FC) {
    case 0x00:
        return rcntReadCount(n) & 0xFFFF;
    case 0x10:
        return c.mode & 0xFFFF;
    case 0x20:
        return c.target & 0xFFFF;
    case 0x30:
        // Counters 2 and 3 have no hold register; offset 0x30 there falls through to the stored
        // halfword.
        if (n < 2) return c.hold & 0xFFFF;
        break;
    default:
        break;
    }
    u16 half;
    eeHwRegLoad(addr, &half, 2);
    return half;
}

// ---- IPU ----

void IpuResumeIfBusy() {
    // Bit 31 marks a command still under way. Resuming it first lets the values read afterwards
    // include its progress.
    if (eeHwReg32(EeHwAddr::IpuCtrl) & 0x80000000) ipuResumeCommand();
}

u32 IpuCtrlRead() {
    u32& ctrl = eeHwReg32(EeHwAddr::IpuCtrl);
    const u32 cbp = ipu.codedBlockPattern;
    const u32 ifc = ipu.bits.IFC;
    // Bits 8-13 and 0-3 come from the decoder state, the rest from the stored word: pattern 0x15
    // and IFC 3 over a zero word give 0x1503. The result is written back so that raw loads of the
    // block see it too.
    ctrl = ((cbp & 0x3F) << 8) | (ctrl & 0xFFFFC0F0) | (ifc & 0xF);
    return ctrl;
}

u32 IpuBpRead() {
    u32& bp = eeHwReg32(EeHwAddr::IpuBp);
    // FP 1, IFC 2 and BP 0x20 give 0x10220.
    bp = (ipu.bits.FP << 16) | (ipu.bits.IFC << 8) | (ipu.bits.BP & 0x7F);
    return bp;
}

// ---- GIF and VIF ----

// ---- page F ----

u32 MchReply() {
    const u32 ricm = eeHwReg32(EeHwAddr::MchRicm);
    if (ricm & 0x3C0) return 0;
    switch ((ricm >> 16) & 0xFFF) {
    case 0x21:
        // Only the first two probes are answered, so a program that counts replies finds two
        // devices; the count must be reset before another probe sequence.
        if (hwMchReplyCount < 2) {
            ++hwMchReplyCount;
            return 0x1F;
        }
        return 0;
    case 0x23:
        return 0x0D0D;
    case 0x24:
        return 0x0090;
    case 0x40:
        return ricm & 0x1F;
    default:
        return 0;
    }
}

// ---- the per-page readers as handler sets ----

typedef u32 (*Read32Fn)(u32 addr);

// Reads the whole aligned word once and picks a half: an address ending in 6 reads the word at 4
// and shifts it right by 16.
template <Read32Fn Read> mem16_t __fastcall __ealign ReadHalf(u32 addr) {
    return static_cast<mem16_t>(Read(addr & ~3u) >> ((addr & 2) * 8));
}
template <Read32Fn Read> mem32_t __fastcall __ealign ReadWord(u32 addr) {
    return Read(addr & ~3u);
}
// The upper 32 bits are zero: the neighbouring word is not read, so a reader with side effects
// acts once.
template <Read32Fn Read> void __fastcall __ealign ReadWord64(u32 addr, mem64_t* dest) {
    *dest = Read(addr & ~3u);
}
template <Read32Fn Read> void __fastcall __ealign ReadWord128(u32 addr, mem128_t* dest) {
    dest->lo = Read(addr & ~3u);
    dest->hi = 0;
}

void __fastcall __ealign IpuRead64Handler(u32 addr, mem64_t* dest) {
    ipuRead64(addr, dest);
}
void __fastcall __ealign IpuRead128Handler(u32 addr, mem128_t* dest) {
    ipuRead64(addr, &dest->lo);
    dest->hi = 0;
}

template <Read32Fn Read> HwPageReads WordReads() {
    return {hwGenericRead8, ReadHalf<Read>, ReadWord<Read>, ReadWord64<Read>, ReadWord128<Read>};
}

} // namespace

mem8_t __fastcall __ealign hwGenericRead8(u32 addr) {
    // The page F reader serves every page because its special cases are full page F addresses;
    // others reach its default, the stored word. Going through the live readers instead would
    // resume IPU commands or toggle GIF_STAT on a byte read.
    return static_cast<mem8_t>(hwReadPageF32(addr & ~3u) >> ((addr & 3) * 8));
}

u32* hwVifRowColWord(u32 addr) {
    const u32 offset = addr & 0xFFC;
    const u32 unit = offset >= 0xD00 ? 1 : 0;
    const u32 base = unit ? 0xD00 : 0x900;
    // Each VIF has eight slots of 16 bytes, and only the first word of a slot is a register.
    // 0x10003D50 gives unit 1, index 5, hence col[1]; 0x10003D54 gives null.
    if (offset < base || offset >= base + 0x80 || (offset & 0xF) != 0) return nullptr;
    const u32 index = (offset - base) >> 4;
    u32* words = index < 4 ? vifState[unit].row : vifState[unit].col;
    return &words[index & 3];
}

u32 rcntRead32(u32 addr) {
    return CounterRegister(addr);
}

u32 ipuRead32(u32 addr) {
    IpuResumeIfBusy();
    // Only the low eight address bits count, so the registers repeat every 0x100 bytes through the
    // page.
    switch (addr & 0xFC) {
    case 0x10:
        return IpuCtrlRead();
    case 0x20:
        return IpuBpRead();
    default:
        return eeHwReg32(EeHwAddr::IpuCmd + (addr & 0xFC));
    }
}

void ipuRead64(u32 addr, u64* dest) {
    IpuResumeIfBusy();
    const u32 offset = addr & 0xF8;
    if (DevelLog() && offset == 0x10)
        DiagConsole.WriteLineColored(Color_StrongOrange, "reading 64bit IPU ctrl");
    if (DevelLog() && offset == 0x30)
        DiagConsole.WriteLineColored(Color_StrongOrange, "reading 64bit IPU top");
    eeHwRegLoad(EeHwAddr::IpuCmd + offset, dest, 8);
}

u32 gifVifRead32(u32 addr) {
    // ROW and COL values live in the VIF state, so they must be tried before the block.
    if (const u32* word = hwVifRowColWord(addr)) return *word;
    // The flip comes before the load, so two reads in a row differ in bit 9 and a loop waiting for
    // either value can end.
    if ((addr & ~3u) == EeHwAddr::GifStat && EmuConfig.Gamefixes.OPHFlagHack)
        eeHwReg32(EeHwAddr::GifStat) ^= 1u << 9;
    return eeHwReg32(addr);
}

u32 hwReadBlock32(u32 addr) {
    return eeHwReg32(addr);
}

u32 hwReadPageF32(u32 addr) {
    switch (addr & ~3u) {
    case EeHwAddr::SioIsr:
    case EeHwAddr::SbusF260:
    case EeHwAddr::MchF410:
    case EeHwAddr::MchRicm:
        return 0;
    case EeHwAddr::SbusF240:
        // The fixed bits are added to the returned value only; the stored word stays as it was.
        return eeHwReg32(EeHwAddr::SbusF240) | 0xF0000102;
    case EeHwAddr::MchDrd:
        return MchReply();
    default:
        return eeHwReg32(addr);
    }
}

// A program polling INTC_STAT waits for an event: let it reach the next one at once.
u32 hwReadPageF32IntcSkip(u32 addr) {
    // The signed difference stays right when the cycle counter wraps: next 0x10 and current
    // 0xFFFFFFF0 give 0x20, still ahead. An event already due leaves the cycle alone, so time
    // never moves back.
    if ((addr & ~3u) == EeHwAddr::IntcStat && (s32)((u32)eeNextEventCycle - eeRegs.cycle) > 0)
        eeRegs.cycle = (u32)eeNextEventCycle;
    return hwReadPageF32(addr);
}

HwPageReads hwPageReads(u32 page, bool intcSkip) {
    switch (page) {
    case 0x0:
    case 0x1:
        return WordReads<rcntRead32>();
    case 0x2:
        return {hwGenericRead8, ReadHalf<ipuRead32>, ReadWord<ipuRead32>, IpuRead64Handler,
                IpuRead128Handler};
    case 0x3:
        return WordReads<gifVifRead32>();
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
        return hwFifoPageReads(page);
    case 0xF: {
        HwPageReads reads = WordReads<hwReadPageF32>();
        if (intcSkip) {
            reads.r16 = ReadHalf<hwReadPageF32IntcSkip>;
            reads.r32 = ReadWord<hwReadPageF32IntcSkip>;
        }
        return reads;
    }
    default:
        return WordReads<hwReadBlock32>();
    }
}
