// Interpreter handlers of the R5900's integer instructions: arithmetic, logic, shifts,
// multiply and divide with HI/LO, the SA register, loads and stores, traps, SYSCALL and
// BREAK. Each runs after pc has been advanced past it and works on the low 64 bits of the
// registers, leaving the high 64 bits as they were.

#include "EeEventSeams.h"
#include "R5900Exceptions.h"
#include "R5900Internal.h"
#include "R5900OpCodeTables.h"
#include "Vtlb.h"

#include "Utilities/Console.h"

using namespace EeGpr;

namespace {

// The R5900 writes the destination even when the sum overflows: the low word gets the
// sum's low 32 bits and the second word its bit 32. The exception's EPC is the address
// after the instruction (pc is not stepped back).
void WriteSum32(u32 dest, s64 sum) {
    const bool overflow = ((sum >> 32) & 1) != ((sum >> 31) & 1);
    if (overflow) eeRaiseGuestException(EeExcCode::Overflow);
    if (dest != 0) {
        eeRegs.GPR.r[dest]._u32[0] = (u32)sum;
        eeRegs.GPR.r[dest]._u32[1] = ((sum >> 32) & 1) ? 0xFFFFFFFF : 0;
    }
}

void WriteSum64(u32 dest, u64 sum, bool overflow) {
    if (overflow) eeRaiseGuestException(EeExcCode::Overflow);
    Set64(dest, sum);
}

__fi bool AddOverflows64(u64 a, u64 b, u64 sum) {
    return ((~(a ^ b) & (a ^ sum)) >> 63) != 0;
}
__fi bool SubOverflows64(u64 a, u64 b, u64 diff) {
    return (((a ^ b) & (a ^ diff)) >> 63) != 0;
}

} // namespace

// --------------------------------------------------------------------------------------
//  Arithmetic and logic
// --------------------------------------------------------------------------------------

void eeInterp_ADD() {
    WriteSum32(RdNum(), (s64)(s32)RsU32() + (s64)(s32)RtU32());
}
void eeInterp_ADDI() {
    WriteSum32(RtNum(), (s64)(s32)RsU32() + (s64)Imm());
}
// A true difference: negating rt first would hide the overflow of subtracting 0x80000000.
void eeInterp_SUB() {
    WriteSum32(RdNum(), (s64)(s32)RsU32() - (s64)(s32)RtU32());
}

void eeInterp_DADD() {
    const u64 a = RsU64(), b = RtU64(), sum = a + b;
    WriteSum64(RdNum(), sum, AddOverflows64(a, b, sum));
}
void eeInterp_DADDI() {
    const u64 a = RsU64(), b = (u64)(s64)Imm(), sum = a + b;
    WriteSum64(RtNum(), sum, AddOverflows64(a, b, sum));
}
// A true difference: negating rt first would hide the overflow of subtracting INT64_MIN.
void eeInterp_DSUB() {
    const u64 a = RsU64(), b = RtU64(), diff = a - b;
    WriteSum64(RdNum(), diff, SubOverflows64(a, b, diff));
}

void eeInterp_ADDU() {
    SetSx32(RdNum(), RsU32() + RtU32());
}
void eeInterp_SUBU() {
    SetSx32(RdNum(), RsU32() - RtU32());
}
void eeInterp_ADDIU() {
    SetSx32(RtNum(), RsU32() + (u32)Imm());
}
void eeInterp_DADDU() {
    Set64(RdNum(), RsU64() + RtU64());
}
void eeInterp_DSUBU() {
    Set64(RdNum(), RsU64() - RtU64());
}
void eeInterp_DADDIU() {
    Set64(RtNum(), RsU64() + (u64)(s64)Imm());
}

void eeInterp_AND() {
    Set64(RdNum(), RsU64() & RtU64());
}
void eeInterp_OR() {
    Set64(RdNum(), RsU64() | RtU64());
}
void eeInterp_XOR() {
    Set64(RdNum(), RsU64() ^ RtU64());
}
void eeInterp_NOR() {
    Set64(RdNum(), ~(RsU64() | RtU64()));
}
// ANDI clears the second word; ORI and XORI keep it from rs.
void eeInterp_ANDI() {
    Set64(RtNum(), RsU64() & ImmU());
}
void eeInterp_ORI() {
    Set64(RtNum(), RsU64() | ImmU());
}
void eeInterp_XORI() {
    Set64(RtNum(), RsU64() ^ ImmU());
}
void eeInterp_LUI() {
    SetSx32(RtNum(), ImmU() << 16);
}

void eeInterp_SLT() {
    Set64(RdNum(), RsS64() < RtS64() ? 1 : 0);
}
void eeInterp_SLTU() {
    Set64(RdNum(), RsU64() < RtU64() ? 1 : 0);
}
void eeInterp_SLTI() {
    Set64(RtNum(), RsS64() < (s64)Imm() ? 1 : 0);
}
void eeInterp_SLTIU() {
    Set64(RtNum(), RsU64() < (u64)(s64)Imm() ? 1 : 0);
}

void eeInterp_MOVZ() {
    if (RtU64() == 0) Set64(RdNum(), RsU64());
}
void eeInterp_MOVN() {
    if (RtU64() != 0) Set64(RdNum(), RsU64());
}

// --------------------------------------------------------------------------------------
//  Shifts
// --------------------------------------------------------------------------------------

namespace {
__fi u32 RsShift32() {
    return RsU32() & 0x1F;
}
__fi u32 RsShift64() {
    return RsU32() & 0x3F;
}
} // namespace

void eeInterp_SLL() {
    SetSx32(RdNum(), RtU32() << SaNum());
}
void eeInterp_SRL() {
    SetSx32(RdNum(), RtU32() >> SaNum());
}
void eeInterp_SRA() {
    SetSx32(RdNum(), (u32)((s32)RtU32() >> SaNum()));
}
void eeInterp_SLLV() {
    SetSx32(RdNum(), RtU32() << RsShift32());
}
void eeInterp_SRLV() {
    SetSx32(RdNum(), RtU32() >> RsShift32());
}
void eeInterp_SRAV() {
    SetSx32(RdNum(), (u32)((s32)RtU32() >> RsShift32()));
}

void eeInterp_DSLL() {
    Set64(RdNum(), RtU64() << SaNum());
}
void eeInterp_DSRL() {
    Set64(RdNum(), RtU64() >> SaNum());
}
void eeInterp_DSRA() {
    Set64(RdNum(), (u64)(RtS64() >> SaNum()));
}
void eeInterp_DSLL32() {
    Set64(RdNum(), RtU64() << (SaNum() + 32));
}
void eeInterp_DSRL32() {
    Set64(RdNum(), RtU64() >> (SaNum() + 32));
}
void eeInterp_DSRA32() {
    Set64(RdNum(), (u64)(RtS64() >> (SaNum() + 32)));
}
void eeInterp_DSLLV() {
    Set64(RdNum(), RtU64() << RsShift64());
}
void eeInterp_DSRLV() {
    Set64(RdNum(), RtU64() >> RsShift64());
}
void eeInterp_DSRAV() {
    Set64(RdNum(), (u64)(RtS64() >> RsShift64()));
}

// --------------------------------------------------------------------------------------
//  Multiply, divide, HI and LO
// --------------------------------------------------------------------------------------

namespace {
__fi u64 Sx32(u32 value) {
    return (u64)(s64)(s32)value;
}

// The R5900's MULT and MULTU have a third operand: rd receives LO as well.
void WriteProduct(u64 product) {
    eeRegs.LO.lo = Sx32((u32)product);
    eeRegs.HI.lo = Sx32((u32)(product >> 32));
    Set64(RdNum(), eeRegs.LO.lo);
}

void WriteQuotient(const EeDivResult& result) {
    eeRegs.LO.lo = Sx32(result.quotient);
    eeRegs.HI.lo = Sx32(result.remainder);
}
} // namespace

void eeInterp_MULT() {
    WriteProduct((u64)((s64)(s32)RsU32() * (s64)(s32)RtU32()));
}
void eeInterp_MULTU() {
    WriteProduct((u64)RsU32() * (u64)RtU32());
}

void eeInterp_DIV() {
    WriteQuotient(eeDivideSigned((s32)RsU32(), (s32)RtU32()));
}

void eeInterp_DIVU() {
    WriteQuotient(eeDivideUnsigned(RsU32(), RtU32()));
}

void eeInterp_MFHI() {
    Set64(RdNum(), eeRegs.HI.lo);
}
void eeInterp_MFLO() {
    Set64(RdNum(), eeRegs.LO.lo);
}
void eeInterp_MTHI() {
    eeRegs.HI.lo = RsU64();
}
void eeInterp_MTLO() {
    eeRegs.LO.lo = RsU64();
}

// --------------------------------------------------------------------------------------
//  The SA register (a byte count for QFSRV)
// --------------------------------------------------------------------------------------

void eeInterp_MFSA() {
    Set64(RdNum(), eeRegs.sa);
}
void eeInterp_MTSA() {
    eeRegs.sa = RsU32() & 0xF;
}
void eeInterp_MTSAB() {
    eeRegs.sa = (RsU32() ^ ImmU()) & 0xF;
}
void eeInterp_MTSAH() {
    eeRegs.sa = ((RsU32() ^ ImmU()) & 7) * 2;
}

// --------------------------------------------------------------------------------------
//  Loads and stores
// --------------------------------------------------------------------------------------

namespace {

// A misaligned access is abandoned before it touches memory or a register.
__fi u32 AlignedAddress(u32 alignMask, bool onWrite) {
    const u32 addr = EffectiveAddress();
    if (unlikely(addr & alignMask)) throw R5900Exception::AddressError(addr, onWrite);
    return addr;
}

} // namespace

void eeInterp_LB() {
    Set64(RtNum(), (u64)(s64)(s8)VtlbRead8(EffectiveAddress()));
}
void eeInterp_LBU() {
    Set64(RtNum(), VtlbRead8(EffectiveAddress()));
}
void eeInterp_LH() {
    Set64(RtNum(), (u64)(s64)(s16)VtlbRead16(AlignedAddress(1, false)));
}
void eeInterp_LHU() {
    Set64(RtNum(), VtlbRead16(AlignedAddress(1, false)));
}
void eeInterp_LW() {
    SetSx32(RtNum(), VtlbRead32(AlignedAddress(3, false)));
}
void eeInterp_LWU() {
    Set64(RtNum(), VtlbRead32(AlignedAddress(3, false)));
}

void eeInterp_LD() {
    u64 value;
    VtlbRead64(AlignedAddress(7, false), &value);
    Set64(RtNum(), value);
}

// LQ and SQ ignore the low four address bits. A load into register 0 still reads.
void eeInterp_LQ() {
    u128 scratch;
    const u32 rt = RtNum();
    VtlbRead128(EffectiveAddress() & ~0xFu, rt != 0 ? &eeRegs.GPR.r[rt] : &scratch);
}

void eeInterp_SB() {
    VtlbWrite8(EffectiveAddress(), (u8)RtU32());
}
void eeInterp_SH() {
    VtlbWrite16(AlignedAddress(1, true), (u16)RtU32());
}
void eeInterp_SW() {
    VtlbWrite32(AlignedAddress(3, true), RtU32());
}

void eeInterp_SD() {
    const u32 addr = AlignedAddress(7, true);
    const u64 value = RtU64();
    VtlbWrite64(addr, &value);
}

void eeInterp_SQ() {
    VtlbWrite128(EffectiveAddress() & ~0xFu, &eeRegs.GPR.r[RtNum()]);
}

// --------------------------------------------------------------------------------------
//  Unaligned word and double-word accesses: the aligned unit is read, the new value is
//  (memory shifted) OR (old value AND mask), indexed by the address's low bits
// --------------------------------------------------------------------------------------

namespace {

const u8 LwlShift[4] = {24, 16, 8, 0};
const u32 LwlMask[4] = {0x00FFFFFF, 0x0000FFFF, 0x000000FF, 0};
const u8 LwrShift[4] = {0, 8, 16, 24};
const u32 LwrMask[4] = {0, 0xFF000000, 0xFFFF0000, 0xFFFFFF00};
const u32 SwlMask[4] = {0xFFFFFF00, 0xFFFF0000, 0xFF000000, 0};
const u32 SwrMask[4] = {0, 0x000000FF, 0x0000FFFF, 0x00FFFFFF};

__fi u64 ReadAligned64(u32 addr) {
    u64 value;
    VtlbRead64(addr & ~7u, &value);
    return value;
}

__fi void WriteAligned64(u32 addr, u64 value) {
    VtlbWrite64(addr & ~7u, &value);
}

} // namespace

void eeInterp_LWL() {
    const u32 addr = EffectiveAddress(), i = addr & 3;
    const u32 mem = VtlbRead32(addr & ~3u);
    SetSx32(RtNum(), (RtU32() & LwlMask[i]) | (mem << LwlShift[i]));
}

// Only a whole-word LWR (i = 0) sets the second word; the others keep it.
void eeInterp_LWR() {
    const u32 addr = EffectiveAddress(), i = addr & 3;
    const u32 mem = VtlbRead32(addr & ~3u);
    const u32 value = (RtU32() & LwrMask[i]) | (mem >> LwrShift[i]);
    const u32 rt = RtNum();
    if (rt == 0) return;
    if (i == 0)
        SetSx32(rt, value);
    else
        eeRegs.GPR.r[rt]._u32[0] = value;
}

void eeInterp_SWL() {
    const u32 addr = EffectiveAddress(), i = addr & 3;
    const u32 mem = VtlbRead32(addr & ~3u);
    VtlbWrite32(addr & ~3u, (RtU32() >> LwlShift[i]) | (mem & SwlMask[i]));
}

void eeInterp_SWR() {
    const u32 addr = EffectiveAddress(), i = addr & 3;
    const u32 mem = VtlbRead32(addr & ~3u);
    VtlbWrite32(addr & ~3u, (RtU32() << LwrShift[i]) | (mem & SwrMask[i]));
}

void eeInterp_LDL() {
    const u32 addr = EffectiveAddress(), i = addr & 7;
    const u64 mem = ReadAligned64(addr);
    const u64 keep = i == 7 ? 0 : ~0ull >> (8 * (i + 1));
    Set64(RtNum(), (RtU64() & keep) | (mem << (56 - 8 * i)));
}

void eeInterp_LDR() {
    const u32 addr = EffectiveAddress(), i = addr & 7;
    const u64 mem = ReadAligned64(addr);
    const u64 keep = i == 0 ? 0 : ~0ull << (64 - 8 * i);
    Set64(RtNum(), (RtU64() & keep) | (mem >> (8 * i)));
}

void eeInterp_SDL() {
    const u32 addr = EffectiveAddress(), i = addr & 7;
    const u64 mem = ReadAligned64(addr);
    const u64 keep = i == 7 ? 0 : ~0ull << (8 * (i + 1));
    WriteAligned64(addr, (RtU64() >> (56 - 8 * i)) | (mem & keep));
}

void eeInterp_SDR() {
    const u32 addr = EffectiveAddress(), i = addr & 7;
    const u64 mem = ReadAligned64(addr);
    const u64 keep = i == 0 ? 0 : ~0ull >> (64 - 8 * i);
    WriteAligned64(addr, (RtU64() << (8 * i)) | (mem & keep));
}

// COP2 is one record here; its 32 operations (transfers, BC2, the macro operations) belong
// to the VU0 macro mode, reached by the rs field.
void eeInterp_COP2() {
    void (*const operation)() = eeSeams.Cop2Operation[RsNum()];
    if (operation)
        operation();
    else
        eeInterpNotBuilt("COP2");
}

void eeInterp_PREF() {}
void eeInterp_SYNC() {}
void eeInterp_CACHE() {}

// --------------------------------------------------------------------------------------
//  Traps, SYSCALL and BREAK: EPC is the instruction itself
// --------------------------------------------------------------------------------------

namespace {

void TrapIf(bool condition) {
    if (!condition) return;
    eeRegs.pc -= 4;
    MainConsole.WriteWarning("Trap exception at 0x%08x", eeRegs.pc);
    eeRaiseGuestException(EeExcCode::Trap);
}

__fi s64 ImmS64() {
    return (s64)Imm();
}

} // namespace

void eeInterp_TGE() {
    TrapIf(RsS64() >= RtS64());
}
void eeInterp_TGEU() {
    TrapIf(RsU64() >= RtU64());
}
void eeInterp_TLT() {
    TrapIf(RsS64() < RtS64());
}
void eeInterp_TLTU() {
    TrapIf(RsU64() < RtU64());
}
void eeInterp_TEQ() {
    TrapIf(RsU64() == RtU64());
}
void eeInterp_TNE() {
    TrapIf(RsU64() != RtU64());
}
void eeInterp_TGEI() {
    TrapIf(RsS64() >= ImmS64());
}
void eeInterp_TGEIU() {
    TrapIf(RsU64() >= (u64)ImmS64());
}
void eeInterp_TLTI() {
    TrapIf(RsS64() < ImmS64());
}
void eeInterp_TLTIU() {
    TrapIf(RsU64() < (u64)ImmS64());
}
void eeInterp_TEQI() {
    TrapIf(RsS64() == ImmS64());
}
void eeInterp_TNEI() {
    TrapIf(RsS64() != ImmS64());
}

void eeInterp_SYSCALL() {
    if (eeSeams.SyscallDebugOutput) eeSeams.SyscallDebugOutput();
    eeRegs.pc -= 4;
    eeRaiseGuestException(EeExcCode::Syscall);
}

void eeInterp_BREAK() {
    eeRegs.pc -= 4;
    eeRaiseGuestException(EeExcCode::Break);
}
