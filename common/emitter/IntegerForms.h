#pragma once

// The integer instruction forms. Each writes one complete instruction at CodeWritePtr and
// picks the shortest encoding its operands allow: the 0x83 short immediate, accumulator
// forms, absolute-address (moffs) forms, one-byte INC/DEC; MOV of a register to itself and
// shifts by 0 write nothing. The forms with an immediate (or shift count) and a memory
// operand throw Exception::InvalidOperand, writing nothing, unless the operand is 8, 16 or
// 32 bits wide.

#include "AddressEncoding.h"
#include "SimdOpcodes.h"

// x86 condition numbers (SETcc, CMOVcc and the jumps); xcc_Always is the unconditional jump.
enum xCondition : s32 {
    xcc_Always = -1,
    xcc_O = 0,
    xcc_NO = 1,
    xcc_B = 2,
    xcc_AE = 3,
    xcc_E = 4,
    xcc_NE = 5,
    xcc_BE = 6,
    xcc_A = 7,
    xcc_S = 8,
    xcc_NS = 9,
    xcc_P = 10,
    xcc_NP = 11,
    xcc_L = 12,
    xcc_GE = 13,
    xcc_LE = 14,
    xcc_G = 15,
};

// Group-1 (ALU) family. ADD, SUB, AND, OR and XOR also name their SSE forms, so one object
// names both the integer and the floating-point operation (empty descriptors elsewhere).
struct xImplGroup1 {
    u8 Op; // opcode extension: ADD 0, OR 1, ADC 2, SBB 3, AND 4, SUB 5, XOR 6, CMP 7
    SimdOpcodeDesc PS, PD, SS, SD;
};
inline constexpr xImplGroup1 xADD{0, xOp::ADDPS, xOp::ADDPD, xOp::ADDSS, xOp::ADDSD};
inline constexpr xImplGroup1 xOR{1, xOp::ORPS, xOp::ORPD, {}, {}};
inline constexpr xImplGroup1 xADC{2, {}, {}, {}, {}};
inline constexpr xImplGroup1 xSBB{3, {}, {}, {}, {}};
inline constexpr xImplGroup1 xAND{4, xOp::ANDPS, xOp::ANDPD, {}, {}};
inline constexpr xImplGroup1 xSUB{5, xOp::SUBPS, xOp::SUBPD, xOp::SUBSS, xOp::SUBSD};
inline constexpr xImplGroup1 xXOR{6, xOp::XORPS, xOp::XORPD, {}, {}};
inline constexpr xImplGroup1 xCMP{7, {}, {}, {}, {}};

// Shift/rotate (group-2) family.
struct xImplShift {
    u8 Op; // ROL 0, ROR 1, RCL 2, RCR 3, SHL 4, SHR 5, SAR 7
};
inline constexpr xImplShift xROL{0}, xROR{1}, xRCL{2}, xRCR{3}, xSHL{4}, xSHR{5}, xSAR{7};

// Group-3 family (one-operand forms).
struct xImplGroup3 {
    u8 Op; // NOT 2, NEG 3, MUL 4, IMUL 5, DIV 6, IDIV 7
};
inline constexpr xImplGroup3 xNOT{2}, xNEG{3}, xMUL{4}, xIMUL{5}, xDIV{6}, xIDIV{7};

struct xImplIncDec {
    u8 IsDec; // 0 INC, 1 DEC
};
inline constexpr xImplIncDec xINC{0}, xDEC{1};

struct xImplMovExtend {
    u8 IsSigned; // 0 MOVZX, 1 MOVSX
};
inline constexpr xImplMovExtend xMOVZX{0}, xMOVSX{1};

// ALU forms.
void xAluRegImm(const xImplGroup1& op, const xRegOperand& reg, s32 imm);
void xAluRegReg(const xImplGroup1& op, const xRegOperand& dst, const xRegOperand& src);
void xAluRegMem(const xImplGroup1& op, const xRegOperand& reg, const xIndirectOperand& mem);
void xAluMemReg(const xImplGroup1& op, const xIndirectOperand& mem, const xRegOperand& reg);
void xAluMemImm(const xImplGroup1& op, const xIndirectOperand& mem, s32 imm);
// op EAX, imm32 in five bytes, whatever the immediate (code that patches the immediate later).
void xAluEaxImm32(const xImplGroup1& op, s32 imm);

// Compare shorthands (op 7).
inline void xCmpRegImm(const xRegOperand& reg, s32 imm) {
    xAluRegImm(xCMP, reg, imm);
}
inline void xCmpRegReg(const xRegOperand& a, const xRegOperand& b) {
    xAluRegReg(xCMP, a, b);
}
inline void xCmpRegMem(const xRegOperand& reg, const xIndirectOperand& mem) {
    xAluRegMem(xCMP, reg, mem);
}
inline void xCmpMemImm(const xIndirectOperand& mem, s32 imm) {
    xAluMemImm(xCMP, mem, imm);
}

// Logic by mode number: 0 AND, 1 OR, 2 XOR, 3 OR; any other mode emits nothing.
void xLogicRegImm(int mode, const xRegOperand& reg, s32 imm);
void xLogicRegMem(int mode, const xRegOperand& reg, const xIndirectOperand& mem);
void xLogicMemReg(int mode, const xIndirectOperand& mem, const xRegOperand& reg);
void xLogicMemImm(int mode, const xIndirectOperand& mem, s32 imm);

// Shifts and rotates; a count of 0 writes nothing.
void xShiftRegImm(const xImplShift& op, const xRegOperand& reg, u8 count);
void xShiftRegCl(const xImplShift& op, const xRegOperand& reg);
void xShiftMemImm(const xImplShift& op, const xIndirectOperand& mem, u8 count);
// SHLD mem, reg, 1 (reg 16- or 32-bit).
void xShldMemRegImm1(const xIndirectOperand& mem, const xRegOperand& reg);

// Group 3: NOT, NEG, MUL, IMUL, DIV, IDIV.
void xGroup3Reg(const xImplGroup3& op, const xRegOperand& reg);
void xGroup3Mem(const xImplGroup3& op, const xIndirectOperand& mem);
inline void xImulMem(const xIndirectOperand& mem) {
    xGroup3Mem(xIMUL, mem);
}

void xIncDecReg(const xImplIncDec& op, const xRegOperand& reg);

void xTestRegImm(const xRegOperand& reg, s32 imm);
void xTestMemImm(const xIndirectOperand& mem, s32 imm);
void xTestRegReg(const xRegister32& a, const xRegister32& b);
void xBsrRegReg(const xRegister32& dst, const xRegister32& src);

// MOV reg, imm; an immediate of 0 is XOR reg, reg, which changes the flags.
void xMovRegImm(const xRegOperand& reg, s32 imm);
// MOV r32, r32 (nothing when both are the same register).
void xMovRegReg(const xRegister32& dst, const xRegister32& src);
// MOV reg, reg of any one width (nothing when number and width are the same).
void xMovRegRegAny(const xRegOperand& dst, const xRegOperand& src);
void xMovMemImm(const xIndirectOperand& mem, s32 imm);
void xMovRegToMem(const xIndirectOperand& mem, const xRegOperand& reg);
void xMovMemToReg(const xRegOperand& reg, const xIndirectOperand& mem);

// MOVZX/MOVSX.
void xMovExtendReg16(const xImplMovExtend& op, const xRegister32& dst, const xRegister16& src);
void xMovExtendReg8(const xImplMovExtend& op, const xRegOperand& dst, const xRegister8& src);
void xMovExtendMem16(const xImplMovExtend& op, const xRegister32& dst, const xIndirectOperand& mem);
void xMovExtendMem8(const xImplMovExtend& op, const xRegOperand& dst, const xIndirectOperand& mem);

void xSetccReg(xCondition cc, const xRegister8& reg);
void xCmovccRegMem(xCondition cc, const xRegister32& reg, const xIndirectOperand& mem);
void xCmoveRegReg(const xRegister32& dst, const xRegister32& src);

// Stores -1 at mem when the sign flag is set, else 0 (LAHF; SAR AX, 15; CWDE; MOV mem, EAX).
// EAX is overwritten.
void xStoreSignFlagMask(const xIndirectOperand& mem);

// Stack and return: the entry and exit of generated functions.
void xPushReg(const xRegister32& reg);
void xPopReg(const xRegister32& reg);
void xRet();
