#pragma once

// The MMX and SSE (to SSE4.1) instruction forms. Nearly every SIMD instruction goes
// through a few generic forms driven by a SimdOpcodeDesc; a handful with fixed encodings
// have forms of their own. Callers choose instruction sets from HostCpu's feature bits.

#include "IntegerForms.h"
#include "SimdOpcodes.h"

// Families.
struct xImplSimd_PsPd {
    SimdOpcodeDesc PS, PD;
};
struct xImplSimd_Arith {
    SimdOpcodeDesc PS, PD, SS, SD;
};
inline constexpr xImplSimd_PsPd xANDN{xOp::ANDNPS, xOp::ANDNPD};
inline constexpr xImplSimd_Arith xMULF{xOp::MULPS, xOp::MULPD, xOp::MULSS, xOp::MULSD};
inline constexpr xImplSimd_Arith xDIVF{xOp::DIVPS, xOp::DIVPD, xOp::DIVSS, xOp::DIVSD};
inline constexpr xImplSimd_Arith xMINF{xOp::MINPS, xOp::MINPD, xOp::MINSS, xOp::MINSD};
inline constexpr xImplSimd_Arith xMAXF{xOp::MAXPS, xOp::MAXPD, xOp::MAXSS, xOp::MAXSD};
inline constexpr xImplSimd_Arith xCMPF{xOp::CMPPS, xOp::CMPPD, xOp::CMPSS, xOp::CMPSD};

// Shift record: the register-count form, the immediate-count opcode and its /digit.
struct xImplSimd_ShiftRec {
    SimdOpcodeDesc RegForm;
    u16 ImmOpcode;
    u16 Digit;
};
// A shift family: word, doubleword, quadword; the byte shift is the quadword digit + 1.
struct xImplSimd_Shift {
    xImplSimd_ShiftRec W, D, Q;
};
inline constexpr xImplSimd_Shift xPSRA{{{0x66, 0, 0xE1}, 0x71, 4}, {{0x66, 0, 0xE2}, 0x72, 4}, {}};
inline constexpr xImplSimd_Shift xPSRL{
    {{0x66, 0, 0xD1}, 0x71, 2}, {{0x66, 0, 0xD2}, 0x72, 2}, {{0x66, 0, 0xD3}, 0x73, 2}};
inline constexpr xImplSimd_Shift xPSLL{
    {{0x66, 0, 0xF1}, 0x71, 6}, {{0x66, 0, 0xF2}, 0x72, 6}, {{0x66, 0, 0xF3}, 0x73, 6}};

// 64-bit half moves: load opcode; the store is the opcode + 1.
struct xImplSimd_HalfMove {
    u16 Opcode;
};
inline constexpr xImplSimd_HalfMove xMOVLPS{0x12}, xMOVHLPS{0x12}, xMOVHPS{0x16}, xMOVLHPS{0x16};

// PINSR / PEXTR: byte form, doubleword form.
struct xImplSimd_Pair {
    u16 Byte, Dword;
};
inline constexpr xImplSimd_Pair xPINSR{xOpcode3(0x3A, 0x20), xOpcode3(0x3A, 0x22)};
inline constexpr xImplSimd_Pair xPEXTR{xOpcode3(0x3A, 0x14), xOpcode3(0x3A, 0x16)};

// PMOVSX / PMOVZX: the byte-to-word member; BD +1, BQ +2, WD +3, WQ +4, DQ +5 in the opcode byte.
struct xImplSimd_PMove {
    u16 Opcode;
};
inline constexpr xImplSimd_PMove xPMOVSX{xOpcode3(0x38, 0x20)}, xPMOVZX{xOpcode3(0x38, 0x30)};

// 128-bit moves (prefix 0: integer data moves with the shorter PS encoding too).
inline constexpr SimdOpcodeDesc xMOVAPS{0, 1, 0x28}, xMOVDQA{0, 1, 0x28};
inline constexpr SimdOpcodeDesc xMOVUPS{0, 0, 0x10}, xMOVDQU{0, 0, 0x10};

// SSE comparison predicates.
struct xImplSimd_CmpPredicate {
    u8 Pred;
};
inline constexpr xImplSimd_CmpPredicate xCMPEQ{0}, xCMPLT{1}, xCMPLE{2}, xCMPUNORD{3}, xCMPNEQ{4},
    xCMPNLT{5}, xCMPNLE{6}, xCMPORD{7};

// Generic forms. "to" is the ModRM reg field, "from" the r/m register.
void xSimdOpRegReg(const SimdOpcodeDesc& desc, const xRegOperand& to, const xRegOperand& from);
void xSimdOpRegMem(const SimdOpcodeDesc& desc, const xRegOperand& to, const xIndirectOperand& mem);
void xSimdOpRegRegImm(const SimdOpcodeDesc& desc, const xRegOperand& to, const xRegOperand& from,
                      u8 imm);
// The MMX register form of a packed integer operation: the descriptor without its prefix.
void xMmxOpRegReg(const SimdOpcodeDesc& desc, const xRegisterMMX& to, const xRegisterMMX& from);
void xMmxOpRegMem(const SimdOpcodeDesc& desc, const xRegisterMMX& to, const xIndirectOperand& mem);

// Prefix-less 0x0F forms by opcode (three-byte when the low byte is 0x38/0x3A).
void xSseOpRegReg(u16 opcode, const xRegisterSSE& to, const xRegisterSSE& from);
void xSseOpRegMem(u16 opcode, const xRegisterSSE& to, const xIndirectOperand& mem);
// The store form: opcode + 1 (MOVLPS 0x13, MOVHPS 0x17).
void xSseStoreOpMem(u16 opcode, const xIndirectOperand& mem, const xRegisterSSE& from);

// MOVAPS to, from (nothing when to = from), with the descriptor's prefix.
void xMovapsRegReg(const SimdOpcodeDesc& desc, const xRegisterSSE& to, const xRegisterSSE& from);
// Aligned opcode when the object demands it or the address is a constant multiple of 16.
void xMovpsLoad(const SimdOpcodeDesc& move, const xRegisterSSE& to, const xIndirectOperand& mem);
void xMovpsStore(const SimdOpcodeDesc& move, const xIndirectOperand& mem, const xRegisterSSE& from);

// Shifts by an immediate count.
void xMmxShiftImm(const xImplSimd_ShiftRec& rec, const xRegisterMMX& reg, u8 imm);
void xXmmShiftImm(const xImplSimd_ShiftRec& rec, const xRegisterSSE& reg, u8 imm);
void xXmmByteShiftImm(const xImplSimd_Shift& family, const xRegisterSSE& reg, u8 imm);

void xPmovsxdqRegReg(const xRegisterSSE& to, const xRegisterSSE& from);
void xPmovExtendBdMem(const xImplSimd_PMove& op, const xRegisterSSE& to,
                      const xIndirectOperand& mem);
void xPmovExtendWdMem(const xImplSimd_PMove& op, const xRegisterSSE& to,
                      const xIndirectOperand& mem);

void xPextrw(const xRegister32& to, const xRegisterSSE& from, u8 imm);
void xPinsrw(const xRegisterSSE& to, const xRegister32& from, u8 imm);
// 0x66 0x0F opcode, register-direct ModRM, imm8 0 (PINSRD xmm, r32, 0 with xPINSR.Dword).
void xSimdOp66RegRegImm0(u16 opcode, const xRegOperand& to, const xRegOperand& from);

void xCmpeqssRegReg(const xRegisterSSE& to, const xRegisterSSE& from);
void xCmppsRegReg(const xImplSimd_CmpPredicate& pred, const xRegisterSSE& to,
                  const xRegisterSSE& from);
void xCmppsRegMem(const xImplSimd_CmpPredicate& pred, const xRegisterSSE& to,
                  const xIndirectOperand& mem);
// PSHUFW mm, mm, 0x4E: exchanges the two 32-bit halves of an MMX register.
void xPshufwSwapHalves(const xRegisterMMX& to, const xRegisterMMX& from);
void xShufpsRegReg(const xRegisterSSE& to, const xRegisterSSE& from, u8 imm);
void xShufpsRegMem(const xRegisterSSE& to, const xIndirectOperand& mem, u8 imm);

// Scalar operations on XMM registers chosen by number, and the tables that pick them by index.
void xAddsdByIndex(int to, int from);
void xSubsdByIndex(int to, int from);
void xMinssByIndex(int to, int from);
void xMaxssByIndex(int to, int from);
typedef void xScalarOpByIndex(int to, int from);
extern xScalarOpByIndex* const xAddSubSdByIndex[2];  // {ADDSD, SUBSD}
extern xScalarOpByIndex* const xMaxMinSsByIndex[2];  // {MAXSS, MINSS}
extern xScalarOpByIndex* const xMaxMinSsByIndex2[2]; // the same pair again

// Leave MMX state before x87 or C++ code: EMMS, or FEMMS on hosts with 3DNow!.
void xEmms();
void xFemms();
