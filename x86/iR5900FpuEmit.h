#pragma once

// Small emitting pieces that the FPU's single-precision path (iR5900Fpu.cpp) and its full
// mode (iR5900FpuFull.cpp) share: operand and slot decoding, the short jumps, MXCSR loads,
// the sign masks and the exponent comparison of two addends.

#include "iR5900Templates.h"

namespace FpuEmit {

alignas(16) inline const u32 s_absMask[4] = {0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
alignas(16) inline const u32 s_signMask[4] = {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// The emitter's table does not name it.
constexpr SimdOpcodeDesc MOVMSKPS{0x00, 0, 0x50};

inline xRegisterSSE X(int slot) {
    return xRegisterSSE(slot);
}
inline xIndirectOperand Mem(const void* p) {
    return ptr32[reinterpret_cast<const u8*>(p)];
}
inline xIndirectOperand Wide(const void* p) {
    return ptr128[reinterpret_cast<const u8*>(p)];
}

inline int Fs() {
    return (eeRegs.code >> 11) & 31;
}
inline int Ft() {
    return (eeRegs.code >> 16) & 31;
}

// The slots of fs, ft, fd and ACC in the RecRegInfo word of eeRecompileFpuXmm.
inline int SlotS(int info) {
    return (info >> 8) & 15;
}
inline int SlotT(int info) {
    return (info >> 12) & 15;
}
inline int SlotD(int info) {
    return (info >> 16) & 15;
}
inline int SlotA(int info) {
    return (info >> 20) & 15;
}

inline void Movss(int to, int from) {
    if (to != from) xSimdOpRegReg(xOp::MOVSS_LOAD, X(to), X(from));
}

// A short jump whose displacement xFixupJump8 fills in.
inline u8* Jump8(xCondition cc) {
    xWrite8(cc == xcc_Always ? 0xEB : (u8)(0x70 | cc));
    xWrite8(0);
    return CodeWritePtr - 1;
}

// LDMXCSR m32.
inline void Ldmxcsr(const void* word) {
    xWrite8(0x0F);
    xWrite8(0xAE);
    xWrite8(0x15); // /2, disp32
    xWrite32((u32)(uptr)word);
}

// Where the exponent comparison of two addends goes on; the code right after it is the
// case of -24 to -1.
struct ExponentGap {
    u8* atLeast25;
    u8* from1To24;
    u8* equal;
    u8* atMostMinus25;
};

// ECX = exponent of a - exponent of b (EDX used), and the short jumps out of -24 to -1.
inline ExponentGap CompareExponents(int a, int b) {
    xSimdOpRegReg(xOp::MOVD_STORE, X(a), ecx);
    xSimdOpRegReg(xOp::MOVD_STORE, X(b), edx);
    xShiftRegImm(xSHR, ecx, 23);
    xShiftRegImm(xSHR, edx, 23);
    xAluRegImm(xAND, ecx, 0xFF);
    xAluRegImm(xAND, edx, 0xFF);
    xAluRegReg(xSUB, ecx, edx);
    ExponentGap gap;
    xCmpRegImm(ecx, 25);
    gap.atLeast25 = Jump8(xcc_GE);
    xCmpRegImm(ecx, 0);
    gap.from1To24 = Jump8(xcc_G);
    gap.equal = Jump8(xcc_E);
    xCmpRegImm(ecx, -25);
    gap.atMostMinus25 = Jump8(xcc_LE);
    return gap;
}

// Lane 0 of `mask` clears the ECX - 1 lowest bits (ECX from 1 to 24; EDX used).
inline void DroppedBitsMask(int mask) {
    xIncDecReg(xDEC, ecx);
    xMovRegImm(edx, -1);
    xShiftRegCl(xSHL, edx);
    xSimdOpRegReg(xOp::MOVD_LOAD, X(mask), edx);
}

} // namespace FpuEmit
