// Interpreter handlers of the R5900's integer instructions: arithmetic, logic, shifts,
// multiply and divide with HI/LO, the SA register, loads and stores, traps, SYSCALL and
// BREAK. Each runs after pc has been advanced past it and works on the low 64 bits of the
// registers, leaving the high 64 bits as they were.

#include "EeEventSeams.h"
#include "R5900Exceptions.h"
#include "R5900Internal.h"
#include "R5900OpCodeTables.h"
#include "VU0macro.h"
#include "Vtlb.h"

#include "Utilities/Console.h"

using namespace EeGpr;

namespace {

// The R5900 writes the destination even when the sum overflows: the low word gets the
// sum's low 32 bits and the second word its bit 32. The exception's EPC is the address
// after the instruction (pc is not stepped back).
void WriteSum32(u32 dest, s64 sum) {
    // The operands arrive widened to 64 bits, so bit 32 is the true sign and bit 31 the sign a
    // 32-bit result would show; they differ exactly on overflow. 0x7FFFFFFF + 1 = 0x80000000 has
    // bit 32 = 0 and bit 31 = 1.
    const bool overflow = ((sum >> 32) & 1) != ((sum >> 31) & 1);
    if (overflow) eeRaiseGuestException(EeExcCode::Overflow);
    if (dest != 0) {
        eeRegs.GPR.r[dest]._u32[0] = (u32)sum;
        // Taken from bit 32, not bit 31, so the register holds the true sum even after an
        // overflow: 0x7FFFFFFF + 1 leaves 0x0000000080000000. Without overflow the two bits agree
        // and this is plain sign extension.
        eeRegs.GPR.r[dest]._u32[1] = ((sum >> 32) & 1) ? 0xFFFFFFFF : 0;
    }
}

// The caller judges the overflow; the wrapped sum is written either way, after the exception has
// been raised.
void WriteSum64(u32 dest, u64 sum, bool overflow) {
    if (overflow) eeRaiseGuestException(EeExcCode::Overflow);
    Set64(dest, sum);
}

__fi bool AddOverflows64(u64 a, u64 b, u64 sum) {
    // A sum overflows when both operands have one sign and the sum has the other. For INT64_MAX +
    // 1, a ^ b has bit 63 clear and a ^ sum has it set, so the result is true.
    return ((~(a ^ b) & (a ^ sum)) >> 63) != 0;
}
__fi bool SubOverflows64(u64 a, u64 b, u64 diff) {
    // A difference overflows when the operands' signs differ and the result's sign is not that of
    // a. 0 - INT64_MIN wraps to INT64_MIN: both XORs have bit 63 set.
    return (((a ^ b) & (a ^ diff)) >> 63) != 0;
}

} // namespace

// --------------------------------------------------------------------------------------
//  Arithmetic and logic
// --------------------------------------------------------------------------------------

void __fastcall eeInterpOp_ADD(const EeDecodedOp& op) {
    WriteSum32(RdNum(op), (s64)(s32)RsU32(op) + (s64)(s32)RtU32(op));
}
void __fastcall eeInterpOp_ADDI(const EeDecodedOp& op) {
    WriteSum32(RtNum(op), (s64)(s32)RsU32(op) + (s64)Imm(op));
}
// A true difference: negating rt first would hide the overflow of subtracting 0x80000000.
void __fastcall eeInterpOp_SUB(const EeDecodedOp& op) {
    WriteSum32(RdNum(op), (s64)(s32)RsU32(op) - (s64)(s32)RtU32(op));
}

void __fastcall eeInterpOp_DADD(const EeDecodedOp& op) {
    // Unsigned arithmetic, because it wraps by definition where signed overflow would be undefined
    // in C++.
    const u64 a = RsU64(op), b = RtU64(op), sum = a + b;
    WriteSum64(RdNum(op), sum, AddOverflows64(a, b, sum));
}
void __fastcall eeInterpOp_DADDI(const EeDecodedOp& op) {
    const u64 a = RsU64(op), b = (u64)(s64)Imm(op), sum = a + b;
    WriteSum64(RtNum(op), sum, AddOverflows64(a, b, sum));
}
// A true difference: negating rt first would hide the overflow of subtracting INT64_MIN.
void __fastcall eeInterpOp_DSUB(const EeDecodedOp& op) {
    const u64 a = RsU64(op), b = RtU64(op), diff = a - b;
    WriteSum64(RdNum(op), diff, SubOverflows64(a, b, diff));
}

void __fastcall eeInterpOp_ADDU(const EeDecodedOp& op) {
    // Wraps without an exception, and the second word copies bit 31: 0x7FFFFFFF + 1 gives
    // 0xFFFFFFFF80000000, where ADD leaves 0x0000000080000000.
    SetRdSx32(op, RsU32(op) + RtU32(op));
}
void __fastcall eeInterpOp_SUBU(const EeDecodedOp& op) {
    SetRdSx32(op, RsU32(op) - RtU32(op));
}
void __fastcall eeInterpOp_ADDIU(const EeDecodedOp& op) {
    SetRtSx32(op, RsU32(op) + (u32)Imm(op));
}
void __fastcall eeInterpOp_DADDU(const EeDecodedOp& op) {
    SetRd64(op, RsU64(op) + RtU64(op));
}
void __fastcall eeInterpOp_DSUBU(const EeDecodedOp& op) {
    SetRd64(op, RsU64(op) - RtU64(op));
}
void __fastcall eeInterpOp_DADDIU(const EeDecodedOp& op) {
    SetRt64(op, RsU64(op) + (u64)(s64)Imm(op));
}

void __fastcall eeInterpOp_AND(const EeDecodedOp& op) {
    SetRd64(op, RsU64(op) & RtU64(op));
}
void __fastcall eeInterpOp_OR(const EeDecodedOp& op) {
    SetRd64(op, RsU64(op) | RtU64(op));
}
void __fastcall eeInterpOp_XOR(const EeDecodedOp& op) {
    SetRd64(op, RsU64(op) ^ RtU64(op));
}
void __fastcall eeInterpOp_NOR(const EeDecodedOp& op) {
    SetRd64(op, ~(RsU64(op) | RtU64(op)));
}
// ANDI clears the second word; ORI and XORI keep it from rs.
void __fastcall eeInterpOp_ANDI(const EeDecodedOp& op) {
    SetRt64(op, RsU64(op) & ImmU(op));
}
void __fastcall eeInterpOp_ORI(const EeDecodedOp& op) {
    SetRt64(op, RsU64(op) | ImmU(op));
}
void __fastcall eeInterpOp_XORI(const EeDecodedOp& op) {
    SetRt64(op, RsU64(op) ^ ImmU(op));
}
void __fastcall eeInterpOp_LUI(const EeDecodedOp& op) {
    // Bit 15 of the immediate becomes the sign: 0x8000 loads 0xFFFFFFFF80000000.
    SetRtSx32(op, ImmU(op) << 16);
}

void __fastcall eeInterpOp_SLT(const EeDecodedOp& op) {
    // Compares all 64 bits, so a register whose second word is not the sign extension of its low
    // word is not treated as a 32-bit value.
    SetRd64(op, RsS64(op) < RtS64(op) ? 1 : 0);
}
void __fastcall eeInterpOp_SLTU(const EeDecodedOp& op) {
    SetRd64(op, RsU64(op) < RtU64(op) ? 1 : 0);
}
void __fastcall eeInterpOp_SLTI(const EeDecodedOp& op) {
    SetRt64(op, RsS64(op) < (s64)Imm(op) ? 1 : 0);
}
void __fastcall eeInterpOp_SLTIU(const EeDecodedOp& op) {
    // The immediate is widened as signed and then read as unsigned: -1 becomes 0xFFFFFFFFFFFFFFFF,
    // and any other rs is below it.
    SetRt64(op, RsU64(op) < (u64)(s64)Imm(op) ? 1 : 0);
}

void __fastcall eeInterpOp_MOVZ(const EeDecodedOp& op) {
    // The test covers all 64 bits of rt. When it fails, rd keeps its old value.
    if (RtU64(op) == 0) SetRd64(op, RsU64(op));
}
void __fastcall eeInterpOp_MOVN(const EeDecodedOp& op) {
    if (RtU64(op) != 0) SetRd64(op, RsU64(op));
}

// --------------------------------------------------------------------------------------
//  Shifts
// --------------------------------------------------------------------------------------

namespace {
__fi u32 RsShift32(const EeDecodedOp& op) {
    // Only the low five bits count, so 33 shifts by 1. The mask also keeps the count below 32,
    // past which a C++ shift of a 32-bit value is undefined.
    return RsU32(op) & 0x1F;
}
__fi u32 RsShift64(const EeDecodedOp& op) {
    // Six bits for the 64-bit shifts, giving counts of 0 to 63.
    return RsU32(op) & 0x3F;
}
} // namespace

void __fastcall eeInterpOp_SLL(const EeDecodedOp& op) {
    // The standard MIPS NOP, an all-zero word, is this operation with rd = 0; the register 0 check
    // in SetAt64 then drops the result.
    SetRdSx32(op, RtU32(op) << SaNum(op));
}
void __fastcall eeInterpOp_SRL(const EeDecodedOp& op) {
    // Zeros come in from the left, but the 32-bit result is still sign-extended: 0x80000000
    // shifted by 0 gives 0xFFFFFFFF80000000.
    SetRdSx32(op, RtU32(op) >> SaNum(op));
}
void __fastcall eeInterpOp_SRA(const EeDecodedOp& op) {
    // The cast to s32 makes the shift copy bit 31 of the low word; the register's second word
    // plays no part.
    SetRdSx32(op, (u32)((s32)RtU32(op) >> SaNum(op)));
}
void __fastcall eeInterpOp_SLLV(const EeDecodedOp& op) {
    SetRdSx32(op, RtU32(op) << RsShift32(op));
}
void __fastcall eeInterpOp_SRLV(const EeDecodedOp& op) {
    SetRdSx32(op, RtU32(op) >> RsShift32(op));
}
void __fastcall eeInterpOp_SRAV(const EeDecodedOp& op) {
    SetRdSx32(op, (u32)((s32)RtU32(op) >> RsShift32(op)));
}

void __fastcall eeInterpOp_DSLL(const EeDecodedOp& op) {
    SetRd64(op, RtU64(op) << SaNum(op));
}
void __fastcall eeInterpOp_DSRL(const EeDecodedOp& op) {
    SetRd64(op, RtU64(op) >> SaNum(op));
}
void __fastcall eeInterpOp_DSRA(const EeDecodedOp& op) {
    SetRd64(op, (u64)(RtS64(op) >> SaNum(op)));
}
void __fastcall eeInterpOp_DSLL32(const EeDecodedOp& op) {
    // The sa field reaches only 31, so the "32" forms add 32 to cover counts of 32 to 63.
    SetRd64(op, RtU64(op) << (SaNum(op) + 32));
}
void __fastcall eeInterpOp_DSRL32(const EeDecodedOp& op) {
    SetRd64(op, RtU64(op) >> (SaNum(op) + 32));
}
void __fastcall eeInterpOp_DSRA32(const EeDecodedOp& op) {
    SetRd64(op, (u64)(RtS64(op) >> (SaNum(op) + 32)));
}
void __fastcall eeInterpOp_DSLLV(const EeDecodedOp& op) {
    SetRd64(op, RtU64(op) << RsShift64(op));
}
void __fastcall eeInterpOp_DSRLV(const EeDecodedOp& op) {
    SetRd64(op, RtU64(op) >> RsShift64(op));
}
void __fastcall eeInterpOp_DSRAV(const EeDecodedOp& op) {
    SetRd64(op, (u64)(RtS64(op) >> RsShift64(op)));
}

// --------------------------------------------------------------------------------------
//  Multiply, divide, HI and LO
// --------------------------------------------------------------------------------------

namespace {
__fi u64 Sx32(u32 value) {
    return (u64)(s64)(s32)value;
}

// The R5900's MULT and MULTU have a third operand: rd receives LO as well.
void WriteProduct(const EeDecodedOp& op, u64 product) {
    // Both halves are sign-extended, for MULTU too: 0xFFFFFFFF * 0xFFFFFFFF = 0xFFFFFFFE00000001
    // leaves LO = 1 and HI = 0xFFFFFFFFFFFFFFFE. The high 64 bits of LO and HI are not touched.
    eeRegs.LO.lo = Sx32((u32)product);
    eeRegs.HI.lo = Sx32((u32)(product >> 32));
    // With rd = 0 this write is dropped, which leaves the usual two-operand multiply.
    SetRd64(op, eeRegs.LO.lo);
}

void WriteQuotient(const EeDivResult& result) {
    eeRegs.LO.lo = Sx32(result.quotient);
    eeRegs.HI.lo = Sx32(result.remainder);
}
} // namespace

void __fastcall eeInterpOp_MULT(const EeDecodedOp& op) {
    // Each operand is widened before the multiplication, so the product is exact; the largest,
    // 0x80000000 squared as signed values, is 2^62 and fits.
    WriteProduct(op, (u64)((s64)(s32)RsU32(op) * (s64)(s32)RtU32(op)));
}
void __fastcall eeInterpOp_MULTU(const EeDecodedOp& op) {
    WriteProduct(op, (u64)RsU32(op) * (u64)RtU32(op));
}

void __fastcall eeInterpOp_DIV(const EeDecodedOp& op) {
    // The helper answers the cases that would be undefined on the host: 5 / 0 gives LO = -1 and HI
    // = 5, -5 / 0 gives LO = 1 and HI = -5. An ordinary -7 / 2 gives LO = -3 and HI = -1.
    WriteQuotient(eeDivideSigned((s32)RsU32(op), (s32)RtU32(op)));
}

void __fastcall eeInterpOp_DIVU(const EeDecodedOp& op) {
    // A zero divisor gives the quotient 0xFFFFFFFF, which WriteQuotient sign-extends, so LO reads
    // as 64 one bits; HI gets the dividend.
    WriteQuotient(eeDivideUnsigned(RsU32(op), RtU32(op)));
}

void __fastcall eeInterpOp_MFHI(const EeDecodedOp& op) {
    SetRd64(op, eeRegs.HI.lo);
}
void __fastcall eeInterpOp_MFLO(const EeDecodedOp& op) {
    SetRd64(op, eeRegs.LO.lo);
}
void __fastcall eeInterpOp_MTHI(const EeDecodedOp& op) {
    eeRegs.HI.lo = RsU64(op);
}
void __fastcall eeInterpOp_MTLO(const EeDecodedOp& op) {
    eeRegs.LO.lo = RsU64(op);
}

// --------------------------------------------------------------------------------------
//  The SA register (a byte count for QFSRV)
// --------------------------------------------------------------------------------------

void __fastcall eeInterpOp_MFSA(const EeDecodedOp& op) {
    SetRd64(op, eeRegs.sa);
}
void __fastcall eeInterpOp_MTSA(const EeDecodedOp& op) {
    // Keeps the register within 0 to 15, the byte positions of a 128-bit value.
    eeRegs.sa = RsU32(op) & 0xF;
}
void __fastcall eeInterpOp_MTSAB(const EeDecodedOp& op) {
    // The XOR lets either operand be the whole count: with rs = register 0 it is the immediate,
    // with immediate 0 it is rs. Both together mix, as 5 and 3 give 6.
    eeRegs.sa = (RsU32(op) ^ ImmU(op)) & 0xF;
}
void __fastcall eeInterpOp_MTSAH(const EeDecodedOp& op) {
    // Counts halfwords, so three bits are kept and doubled into bytes: rs = 3 with immediate 0
    // gives sa = 6.
    eeRegs.sa = ((RsU32(op) ^ ImmU(op)) & 7) * 2;
}

// --------------------------------------------------------------------------------------
//  Loads and stores
// --------------------------------------------------------------------------------------

namespace {

// A misaligned access is abandoned before it touches memory or a register.
__fi u32 AlignedAddress(const EeDecodedOp& op, u32 alignMask, bool onWrite) {
    // alignMask is the access size minus one: 1, 3 or 7. The address is worked out before the
    // memory call that uses it, so the throw leaves the handler with nothing read or written.
    const u32 addr = EffectiveAddress(op);
    if (unlikely(addr & alignMask)) throw R5900Exception::AddressError(addr, onWrite);
    return addr;
}

} // namespace

void __fastcall eeInterpOp_LB(const EeDecodedOp& op) {
    // A byte needs no alignment check. The s8 cast spreads the sign, 0x80 becoming
    // 0xFFFFFFFFFFFFFF80. The read takes place even for rt = 0; only the register write is
    // dropped.
    SetRt64(op, (u64)(s64)(s8)VtlbRead8(EffectiveAddress(op)));
}
void __fastcall eeInterpOp_LBU(const EeDecodedOp& op) {
    SetRt64(op, VtlbRead8(EffectiveAddress(op)));
}
void __fastcall eeInterpOp_LH(const EeDecodedOp& op) {
    SetRt64(op, (u64)(s64)(s16)VtlbRead16(AlignedAddress(op, 1, false)));
}
void __fastcall eeInterpOp_LHU(const EeDecodedOp& op) {
    SetRt64(op, VtlbRead16(AlignedAddress(op, 1, false)));
}
void __fastcall eeInterpOp_LW(const EeDecodedOp& op) {
    // Sign-extends the word, where LWU below fills the second word with zeros.
    SetRtSx32(op, VtlbRead32(AlignedAddress(op, 3, false)));
}
void __fastcall eeInterpOp_LWU(const EeDecodedOp& op) {
    SetRt64(op, VtlbRead32(AlignedAddress(op, 3, false)));
}

void __fastcall eeInterpOp_LD(const EeDecodedOp& op) {
    u64 value = 0; // a miss leaves the destination as it was: 0, never host stack
    VtlbRead64(AlignedAddress(op, 7, false), &value);
    SetRt64(op, value);
}

// LQ and SQ ignore the low four address bits. A load into register 0 still reads.
void __fastcall eeInterpOp_LQ(const EeDecodedOp& op) {
    u128 scratch;
    const u32 rt = RtNum(op);
    // Fills the whole 128-bit register directly, unlike the loads that go through SetRt64 and keep
    // the high 64 bits. That route also skips the register 0 check, hence the scratch target.
    VtlbRead128(EffectiveAddress(op) & ~0xFu, rt != 0 ? &eeRegs.GPR.r[rt] : &scratch);
}

void __fastcall eeInterpOp_SB(const EeDecodedOp& op) {
    VtlbWrite8(EffectiveAddress(op), (u8)RtU32(op));
}
void __fastcall eeInterpOp_SH(const EeDecodedOp& op) {
    VtlbWrite16(AlignedAddress(op, 1, true), (u16)RtU32(op));
}
void __fastcall eeInterpOp_SW(const EeDecodedOp& op) {
    VtlbWrite32(AlignedAddress(op, 3, true), RtU32(op));
}

void __fastcall eeInterpOp_SD(const EeDecodedOp& op) {
    const u32 addr = AlignedAddress(op, 7, true);
    const u64 value = RtU64(op);
    VtlbWrite64(addr, &value);
}

void __fastcall eeInterpOp_SQ(const EeDecodedOp& op) {
    // Hands over the register itself, so all 128 bits are stored.
    VtlbWrite128(EffectiveAddress(op) & ~0xFu, &eeRegs.GPR.r[RtNum(op)]);
}

// --------------------------------------------------------------------------------------
//  Unaligned word and double-word accesses: the aligned unit is read, the new value is
//  (memory shifted) OR (old value AND mask), indexed by the address's low bits
// --------------------------------------------------------------------------------------

namespace {

// For LWL and SWL: i is the byte position in the aligned word, and bytes 0 to i pair with the
// register's top bytes. With register 0xAABBCCDD, memory 0x44332211 and i = 1, LWL gives
// 0x22110000 | 0x0000CCDD = 0x2211CCDD.
const u8 LwlShift[4] = {24, 16, 8, 0};
const u32 LwlMask[4] = {0x00FFFFFF, 0x0000FFFF, 0x000000FF, 0};
// For LWR and SWR: bytes i to 3 pair with the register's low bytes. The same values with i = 1
// give 0x00443322 | 0xAA000000 = 0xAA443322. LWR at an address and LWL at that address + 3
// together load one unaligned word.
const u8 LwrShift[4] = {0, 8, 16, 24};
const u32 LwrMask[4] = {0, 0xFF000000, 0xFFFF0000, 0xFFFFFF00};
// The store masks select the memory bytes to keep. With the same values and i = 1, SWL writes
// 0x0000AABB | 0x44330000 = 0x4433AABB and SWR writes 0xBBCCDD00 | 0x00000011 = 0xBBCCDD11.
const u32 SwlMask[4] = {0xFFFFFF00, 0xFFFF0000, 0xFF000000, 0};
const u32 SwrMask[4] = {0, 0x000000FF, 0x0000FFFF, 0x00FFFFFF};

__fi u64 ReadAligned64(u32 addr) {
    u64 value = 0; // a miss leaves the destination as it was: 0, never host stack
    VtlbRead64(addr & ~7u, &value);
    return value;
}

__fi void WriteAligned64(u32 addr, u64 value) {
    VtlbWrite64(addr & ~7u, &value);
}

} // namespace

void __fastcall eeInterpOp_LWL(const EeDecodedOp& op) {
    const u32 addr = EffectiveAddress(op), i = addr & 3;
    const u32 mem = VtlbRead32(addr & ~3u);
    // LWL supplies bit 31 of the result for every i, so it can sign-extend each time.
    SetRtSx32(op, (RtU32(op) & LwlMask[i]) | (mem << LwlShift[i]));
}

// Only a whole-word LWR (i = 0) sets the second word; the others keep it.
void __fastcall eeInterpOp_LWR(const EeDecodedOp& op) {
    const u32 addr = EffectiveAddress(op), i = addr & 3;
    const u32 mem = VtlbRead32(addr & ~3u);
    const u32 value = (RtU32(op) & LwrMask[i]) | (mem >> LwrShift[i]);
    const u32 rt = RtNum(op);
    // Returns only after the memory read, which must still happen, and before the direct write to
    // the low word, which has no register 0 check of its own.
    if (rt == 0) return;
    if (i == 0)
        SetSx32(rt, value);
    else
        eeRegs.GPR.r[rt]._u32[0] = value;
}

void __fastcall eeInterpOp_SWL(const EeDecodedOp& op) {
    const u32 addr = EffectiveAddress(op), i = addr & 3;
    const u32 mem = VtlbRead32(addr & ~3u);
    // The whole aligned word is written back, the untouched bytes with the values just read; the
    // shift table is LWL's, used in the opposite direction.
    VtlbWrite32(addr & ~3u, (RtU32(op) >> LwlShift[i]) | (mem & SwlMask[i]));
}

void __fastcall eeInterpOp_SWR(const EeDecodedOp& op) {
    const u32 addr = EffectiveAddress(op), i = addr & 3;
    const u32 mem = VtlbRead32(addr & ~3u);
    VtlbWrite32(addr & ~3u, (RtU32(op) << LwrShift[i]) | (mem & SwrMask[i]));
}

void __fastcall eeInterpOp_LDL(const EeDecodedOp& op) {
    const u32 addr = EffectiveAddress(op), i = addr & 7;
    const u64 mem = ReadAligned64(addr);
    // i = 7 replaces the whole register and is split off because the formula would shift by 64,
    // which is undefined. For i = 1, keep is the low 48 bits and memory bytes 0 and 1 move to the
    // top two register bytes.
    const u64 keep = i == 7 ? 0 : ~0ull >> (8 * (i + 1));
    SetRt64(op, (RtU64(op) & keep) | (mem << (56 - 8 * i)));
}

void __fastcall eeInterpOp_LDR(const EeDecodedOp& op) {
    const u32 addr = EffectiveAddress(op), i = addr & 7;
    const u64 mem = ReadAligned64(addr);
    // Here i = 0 is the whole-unit case that would shift by 64. For i = 3, keep is the top 24 bits
    // and memory bytes 3 to 7 move down to the low 40.
    const u64 keep = i == 0 ? 0 : ~0ull << (64 - 8 * i);
    SetRt64(op, (RtU64(op) & keep) | (mem >> (8 * i)));
}

void __fastcall eeInterpOp_SDL(const EeDecodedOp& op) {
    const u32 addr = EffectiveAddress(op), i = addr & 7;
    const u64 mem = ReadAligned64(addr);
    // Here keep selects memory, not register bits. For i = 2 it holds bytes 3 to 7, and the
    // register's top three bytes, shifted down by 40, fill bytes 0 to 2.
    const u64 keep = i == 7 ? 0 : ~0ull << (8 * (i + 1));
    WriteAligned64(addr, (RtU64(op) >> (56 - 8 * i)) | (mem & keep));
}

void __fastcall eeInterpOp_SDR(const EeDecodedOp& op) {
    const u32 addr = EffectiveAddress(op), i = addr & 7;
    const u64 mem = ReadAligned64(addr);
    // For i = 3 memory keeps its low 24 bits, bytes 0 to 2, and the register's low five bytes go
    // above them.
    const u64 keep = i == 0 ? 0 : ~0ull >> (64 - 8 * i);
    WriteAligned64(addr, (RtU64(op) << (8 * i)) | (mem & keep));
}

// COP2 is one record here; its 32 operations (transfers, BC2, the macro operations) belong
// to the VU0 macro mode, reached by the rs field.
void __fastcall eeInterpOp_COP2(const EeDecodedOp& op) {
    // op.rs is a byte offset, so RsNum turns it back into the field's number: offset 0x100 selects
    // entry 16. The entries take no operands.
    Cop2Table[RsNum(op)]();
}

// No effect on registers or memory for these three; the address is not even computed, so a bad one
// raises nothing.
void __fastcall eeInterpOp_PREF(const EeDecodedOp& op) {}
void __fastcall eeInterpOp_SYNC(const EeDecodedOp& op) {}
void __fastcall eeInterpOp_CACHE(const EeDecodedOp& op) {}

// --------------------------------------------------------------------------------------
//  Traps, SYSCALL and BREAK: EPC is the instruction itself
// --------------------------------------------------------------------------------------

namespace {

void TrapIf(bool condition) {
    if (!condition) return;
    // pc already points past the trap, so it is stepped back first: a trap at 0x00100004 runs with
    // pc = 0x00100008. This must precede both the log line and the exception entry, which moves pc
    // to the vector.
    eeRegs.pc -= 4;
    MainConsole.WriteWarning("Trap exception at 0x%08x", eeRegs.pc);
    eeRaiseGuestException(EeExcCode::Trap);
}

__fi s64 ImmS64(const EeDecodedOp& op) {
    // The immediate is sign-extended for the unsigned traps too, which then read it as u64: -1
    // compares as the largest value.
    return (s64)Imm(op);
}

} // namespace

void __fastcall eeInterpOp_TGE(const EeDecodedOp& op) {
    TrapIf(RsS64(op) >= RtS64(op));
}
void __fastcall eeInterpOp_TGEU(const EeDecodedOp& op) {
    TrapIf(RsU64(op) >= RtU64(op));
}
void __fastcall eeInterpOp_TLT(const EeDecodedOp& op) {
    TrapIf(RsS64(op) < RtS64(op));
}
void __fastcall eeInterpOp_TLTU(const EeDecodedOp& op) {
    TrapIf(RsU64(op) < RtU64(op));
}
void __fastcall eeInterpOp_TEQ(const EeDecodedOp& op) {
    TrapIf(RsU64(op) == RtU64(op));
}
void __fastcall eeInterpOp_TNE(const EeDecodedOp& op) {
    TrapIf(RsU64(op) != RtU64(op));
}
void __fastcall eeInterpOp_TGEI(const EeDecodedOp& op) {
    TrapIf(RsS64(op) >= ImmS64(op));
}
void __fastcall eeInterpOp_TGEIU(const EeDecodedOp& op) {
    TrapIf(RsU64(op) >= (u64)ImmS64(op));
}
void __fastcall eeInterpOp_TLTI(const EeDecodedOp& op) {
    TrapIf(RsS64(op) < ImmS64(op));
}
void __fastcall eeInterpOp_TLTIU(const EeDecodedOp& op) {
    TrapIf(RsU64(op) < (u64)ImmS64(op));
}
void __fastcall eeInterpOp_TEQI(const EeDecodedOp& op) {
    TrapIf(RsS64(op) == ImmS64(op));
}
void __fastcall eeInterpOp_TNEI(const EeDecodedOp& op) {
    TrapIf(RsS64(op) != ImmS64(op));
}

void __fastcall eeInterpOp_SYSCALL(const EeDecodedOp& op) {
    // Runs before the exception entry, while pc still points past the instruction; the guest's own
    // handler is entered afterwards whatever the call was.
    eeSyscallDebugOutput();
    eeRegs.pc -= 4;
    eeRaiseGuestException(EeExcCode::Syscall);
}

void __fastcall eeInterpOp_BREAK(const EeDecodedOp& op) {
    // Same step back as in TrapIf, so that EPC names the BREAK and not the instruction after it.
    eeRegs.pc -= 4;
    eeRaiseGuestException(EeExcCode::Break);
}
