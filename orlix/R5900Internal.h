#pragma once

// Register access of the EE interpreter handlers: the operands of the decoded instruction
// they are given and the rule that a destination of register 0 is never written (every read,
// memory access and exception of the instruction still happens). Also the R5900's 32-bit
// division, shared by the integer and the multimedia divides.

#include "R5900.h"

namespace EeGpr {

// A register by its byte offset into eeRegs.GPR, as EeDecodedOp holds it.
__fi u128& At(u32 offset) {
    return *reinterpret_cast<u128*>(reinterpret_cast<u8*>(eeRegs.GPR.r) + offset);
}

__fi u32 RsNum(const EeDecodedOp& op) {
    return op.rs / sizeof(u128);
}
__fi u32 RtNum(const EeDecodedOp& op) {
    return op.rt / sizeof(u128);
}
__fi u32 RdNum(const EeDecodedOp& op) {
    return op.rd / sizeof(u128);
}
__fi u32 SaNum(const EeDecodedOp& op) {
    return op.sa;
}

__fi u64 RsU64(const EeDecodedOp& op) {
    return At(op.rs).lo;
}
__fi u64 RtU64(const EeDecodedOp& op) {
    return At(op.rt).lo;
}
__fi s64 RsS64(const EeDecodedOp& op) {
    return (s64)RsU64(op);
}
__fi s64 RtS64(const EeDecodedOp& op) {
    return (s64)RtU64(op);
}
__fi u32 RsU32(const EeDecodedOp& op) {
    return At(op.rs)._u32[0];
}
__fi u32 RtU32(const EeDecodedOp& op) {
    return At(op.rt)._u32[0];
}

__fi s32 Imm(const EeDecodedOp& op) {
    return op.imm;
}
__fi u32 ImmU(const EeDecodedOp& op) {
    return (u16)op.imm;
}

// The low 64 bits of a register; its high 64 bits are kept.
__fi void Set64(u32 reg, u64 value) {
    if (reg != 0) eeRegs.GPR.r[reg].lo = value;
}
// A 32-bit result with its bit 31 copied into the second word.
__fi void SetSx32(u32 reg, u32 value) {
    Set64(reg, (u64)(s64)(s32)value);
}

// The same for the rt and rd of an instruction, reached by their offsets.
__fi void SetAt64(u32 offset, u64 value) {
    if (offset != 0) At(offset).lo = value;
}
__fi void SetRt64(const EeDecodedOp& op, u64 value) {
    SetAt64(op.rt, value);
}
__fi void SetRd64(const EeDecodedOp& op, u64 value) {
    SetAt64(op.rd, value);
}
__fi void SetRtSx32(const EeDecodedOp& op, u32 value) {
    SetAt64(op.rt, (u64)(s64)(s32)value);
}
__fi void SetRdSx32(const EeDecodedOp& op, u32 value) {
    SetAt64(op.rd, (u64)(s64)(s32)value);
}

// The effective address of the loads and stores: low word of rs + imm, wrapping.
__fi u32 EffectiveAddress(const EeDecodedOp& op) {
    return RsU32(op) + (u32)Imm(op);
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
