#pragma once

// Register access of the EE interpreter handlers: the operands of the instruction word in
// eeRegs.code and the rule that a destination of register 0 is never written (every read,
// memory access and exception of the instruction still happens). Also the R5900's 32-bit
// division, shared by the integer and the multimedia divides.

#include "R5900.h"

namespace EeGpr {

__fi u32 RsNum() {
    return EeField::Rs(eeRegs.code);
}
__fi u32 RtNum() {
    return EeField::Rt(eeRegs.code);
}
__fi u32 RdNum() {
    return EeField::Rd(eeRegs.code);
}
__fi u32 SaNum() {
    return EeField::Sa(eeRegs.code);
}

__fi u64 RsU64() {
    return eeRegs.GPR.r[RsNum()].lo;
}
__fi u64 RtU64() {
    return eeRegs.GPR.r[RtNum()].lo;
}
__fi s64 RsS64() {
    return (s64)RsU64();
}
__fi s64 RtS64() {
    return (s64)RtU64();
}
__fi u32 RsU32() {
    return eeRegs.GPR.r[RsNum()]._u32[0];
}
__fi u32 RtU32() {
    return eeRegs.GPR.r[RtNum()]._u32[0];
}

__fi s32 Imm() {
    return EeField::Imm(eeRegs.code);
}
__fi u32 ImmU() {
    return EeField::ImmU(eeRegs.code);
}

// The low 64 bits of a register; its high 64 bits are kept.
__fi void Set64(u32 reg, u64 value) {
    if (reg != 0) eeRegs.GPR.r[reg].lo = value;
}
// A 32-bit result with its bit 31 copied into the second word.
__fi void SetSx32(u32 reg, u32 value) {
    Set64(reg, (u64)(s64)(s32)value);
}

// The effective address of the loads and stores: low word of rs + imm, wrapping.
__fi u32 EffectiveAddress() {
    return RsU32() + (u32)Imm();
}

} // namespace EeGpr

// --------------------------------------------------------------------------------------
//  32-bit division with the R5900's results for the cases C leaves undefined
// --------------------------------------------------------------------------------------

struct EeDivResult {
    u32 quotient;  // to LO
    u32 remainder; // to HI
};

__fi EeDivResult eeDivideSigned(s32 dividend, s32 divisor) {
    if (dividend == (s32)0x80000000 && divisor == -1) return {0x80000000u, 0};
    if (divisor == 0) return {dividend < 0 ? 1u : 0xFFFFFFFFu, (u32)dividend};
    return {(u32)(dividend / divisor), (u32)(dividend % divisor)};
}

__fi EeDivResult eeDivideUnsigned(u32 dividend, u32 divisor) {
    if (divisor == 0) return {0xFFFFFFFFu, dividend};
    return {dividend / divisor, dividend % divisor};
}
