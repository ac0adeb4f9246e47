#pragma once

// Register access of the EE interpreter handlers: the operands of the instruction word in
// eeRegs.code and the rule that a destination of register 0 is never written (every read,
// memory access and exception of the instruction still happens).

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
