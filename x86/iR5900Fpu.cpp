// The EE recompiler's FPU: the template that places fs, ft, fd and ACC in XMM slots, the
// clamps, and the moves and conversions. The path rounds by eeMxcsr and writes no overflow
// or underflow flags (the interpreter computes in double and sets them); with fpuFullMode
// the entries hand the template full mode's routines (iR5900FpuFull.cpp) instead.

#include "iR5900Fpu.h"
#include "iR5900FpuEmit.h"

#include "FPU.h"
#include "HostRegHomes.h"
#include "System/Config.h"
#include "iR5900.h"

#include "Utilities/Console.h"

__aligned16 u8 eeRecFpuSpill[16];

using namespace FpuEmit;

namespace {

__aligned16 const u32 s_max[4] = {0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF};
__aligned16 const u32 s_negMax[4] = {0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF};

// Conversions and moves the emitter's table does not name.
constexpr SimdOpcodeDesc CVTDQ2PS{0x00, 0, 0x5B};
constexpr SimdOpcodeDesc CVTSI2SS{0xF3, 0, 0x2A};
constexpr SimdOpcodeDesc CVTTSS2SI{0xF3, 0, 0x2C};

xIndirectOperand Fpr(int n) {
    return Mem(&fpuRegs.fpr[n]);
}
xIndirectOperand Fcr(int n) {
    return Mem(&fpuRegs.fprc[n]);
}
int Fd() {
    return (eeRegs.code >> 6) & 31;
}

bool Overflow() {
    return EmuConfig.Cpu.Recompiler.fpuOverflow;
}
bool FullMode() {
    return EmuConfig.Cpu.Recompiler.fpuFullMode;
}

// An FPU register copy in the MMX cache (number 64 + n) is made current in memory.
void SyncMmxFpr(int n, int mode) {
    if (hostMmxCheck(64 + n, 0) >= 0) hostMmxSyncReg(64 + n, mode);
}

bool XmmSlotObtainable() {
    for (u32 i = 0; i < hostXmmSlotLimit; ++i)
        if (!hostXmmSlots[i].inUse || !hostXmmSlots[i].needed) return true;
    return false;
}


// fs into d's lane 0 (nothing when they share the slot).
void MoveFsToD(int info) {
    const int d = SlotD(info);
    if (info & 0x04) {
        if (SlotS(info) != d) xSimdOpRegReg(xOp::MOVSS_LOAD, X(d), X(SlotS(info)));
    } else {
        xSimdOpRegMem(xOp::MOVSS_LOAD, X(d), Fpr(Fs()));
    }
}

void recMOV_S_xmm(int info) {
    MoveFsToD(info);
}

void recNEG_S_xmm(int info) {
    MoveFsToD(info);
    xSimdOpRegMem(xOp::XORPS, X(SlotD(info)), Wide(s_signMask));
    fpuClamp(SlotD(info));
}

void recABS_S_xmm(int info) {
    MoveFsToD(info);
    xSimdOpRegMem(xOp::ANDPS, X(SlotD(info)), Wide(s_absMask));
    // Non-negative now: only the upper clamp applies (a NaN becomes +max).
    if (Overflow()) xSimdOpRegMem(xOp::MINSS, X(SlotD(info)), Wide(s_max));
}

void recCVT_S_xmm(int info) {
    const int d = SlotD(info);
    if ((info & 0x04) && (SlotS(info) == d || (info & 0x10)))
        xSimdOpRegReg(CVTDQ2PS, X(d), X(SlotS(info)));
    else
        xSimdOpRegMem(CVTSI2SS, X(d), Fpr(Fs()));
}

// The FPU template's entry for one instruction, with this path's routine or full mode's.
void Dispatch(EeRecEmitFn emit, EeRecEmitFn full, int flags) {
    eeRecompileFpuXmm(FullMode() ? full : emit, flags);
}

} // namespace

void eeRecompileFpuXmm(EeRecEmitFn emit, int flags) {
    using namespace RecOperandFlags;
    using namespace FpuOperandFlags;
    const int fs = Fs(), ft = Ft(), fd = Fd();
    const bool readFs = flags & ReadsRs, readFt = flags & ReadsRt, writeFd = flags & WritesRd;
    const bool readAcc = flags & ReadsAcc, writeAcc = flags & WritesAcc;

    if (readFs) hostXmmMarkNeededFpr(fs);
    if (readFt) hostXmmMarkNeededFpr(ft);
    if (writeFd) hostXmmMarkNeededFpr(fd);
    if (readAcc || writeAcc) hostXmmMarkNeededFpuAcc();

    // An MMX copy of a source would be newer than the memory the slots load from, and one
    // of the destination would outlive the result.
    if (readFs) SyncMmxFpr(fs, 1);
    if (readFt) SyncMmxFpr(ft, 1);
    if (writeFd) SyncMmxFpr(fd, 0);

    int info = 0x02;
    int s = -1, t = -1, a = -1, d = -1;
    if (readFt) {
        t = hostXmmAllocFpr(-1, ft, HostMode::Read);
        if (hostXmmSlots[t].mode & HostMode::Write) info |= 0x20;
    }
    if (readFs) {
        s = hostXmmAllocFpr(-1, fs, HostMode::Read);
        if (hostXmmSlots[s].mode & HostMode::Write) info |= 0x10;
    }
    if (readAcc) a = hostXmmAllocFpuAcc(HostMode::Read);
    if (writeAcc) {
        const int mode = HostMode::Write | (readAcc ? HostMode::Read : 0);
        a = hostXmmCheck(0, HostXmmFpuAcc, mode);
        if (a < 0) a = hostXmmAllocFpuAcc(mode);
        hostXmmSlots[a].mode |= HostMode::Write;
    } else if (writeFd) {
        d = hostXmmCheck(fd, HostXmmFpr, HostMode::Write);
        if (d < 0) d = hostXmmAllocFpr(-1, fd, HostMode::Write);
    }

    if (d >= 0) info |= d << 16;
    if (a >= 0) info |= a << 20 | 0x40;
    if (s >= 0) info |= s << 8 | 0x04;
    if (t >= 0) info |= t << 12 | 0x08;
    emit(info);
    hostXmmClearNeeded();
}

void fpuClamp(int r) {
    if (!Overflow()) return;
    xSimdOpRegMem(xOp::MINSS, X(r), Wide(s_max));
    xSimdOpRegMem(xOp::MAXSS, X(r), Wide(s_negMax));
}

void fpuFloat2(int r) {
    const auto clamp = [r](int t) {
        if (t != r) xSimdOpRegReg(xOp::MOVSS_LOAD, X(t), X(r));
        xSimdOpRegMem(xOp::ANDPS, X(t), Wide(s_signMask));
        xSimdOpRegMem(xOp::MINSS, X(r), Wide(s_max));
        xSimdOpRegMem(xOp::MAXSS, X(r), Wide(s_negMax));
        xSimdOpRegReg(xOp::ORPS, X(r), X(t));
    };
    if (XmmSlotObtainable()) {
        const int t = hostXmmAllocTemp(-1, 1);
        clamp(t);
        hostXmmFree(t);
        return;
    }
    MainConsole.WriteError("fpuFloat2() allocation error");
    const int borrowed = r == 0 ? 1 : 0;
    xMovpsStore(xMOVAPS, ptr[eeRecFpuSpill], X(borrowed));
    clamp(borrowed);
    xMovpsLoad(xMOVAPS, X(borrowed), ptr[eeRecFpuSpill]);
}

void eeRec_MOV_S() {
    Dispatch(recMOV_S_xmm, recMOV_S_xmm, 0x50);
}
void eeRec_NEG_S() {
    Dispatch(recNEG_S_xmm, recNEG_S_full, 0x50);
}
void eeRec_ABS_S() {
    Dispatch(recABS_S_xmm, recABS_S_full, 0x50);
}
void eeRec_CVT_S() {
    Dispatch(recCVT_S_xmm, recCVT_S_xmm, 0x50);
}

// Both paths convert alike: the R5900's exponent-255 values, like the host's infinities
// and NaNs, are out of the integer range and take the sign fix.
void eeRec_CVT_W() {
    const int fs = Fs(), fd = Fd();
    const int s = hostXmmCheck(fs, HostXmmFpr, 0);
    // The conversion's result is the same with or without the operand clamp (an infinity,
    // a NaN and the largest finite value all overflow and take the sign fix below), so the
    // cached fs is left as it is: clamping it in place would change the guest's fs.
    if (s >= 0) {
        xSimdOpRegReg(CVTTSS2SI, eax, X(s));
        xSimdOpRegReg(MOVMSKPS, edx, X(s));
        xAluRegImm(xAND, edx, 1);
    } else {
        SyncMmxFpr(fs, 1);
        xSimdOpRegMem(CVTTSS2SI, eax, Fpr(fs));
        xMovMemToReg(edx, Fpr(fs));
        xShiftRegImm(xSHR, edx, 31);
    }
    hostXmmSyncFpr(fd, 2);
    SyncMmxFpr(fd, 2);
    xAluRegImm(xADD, edx, 0x7FFFFFFF);
    xCmpRegImm(eax, (s32)0x80000000);
    xCmoveRegReg(eax, edx);
    xMovRegToMem(Fpr(fd), eax);
}

void eeRec_MFC1() {
    const int rt = eeRecRt(), fs = Fs();
    if (rt == 0) return;
    eeDelConstGpr(rt);
    const int s = hostXmmCheck(fs, HostXmmFpr, HostMode::Read);
    // rt's low 64 bits are rewritten whole; its upper 64 bits reach memory first.
    hostXmmSyncGpr(rt, 2);
    if (hostMmxCheck(rt, 0) >= 0) hostMmxSyncReg(rt, 2);
    if (s >= 0) {
        hostXmmStoreSignExtended(eeGprWord(rt, 0), s);
    } else {
        SyncMmxFpr(fs, 1);
        xMovMemToReg(eax, Fpr(fs));
        eeSignExtendEaxToGpr(rt);
    }
}

void eeRec_MTC1() {
    const int rt = eeRecRt(), fs = Fs();
    SyncMmxFpr(fs, 2);
    if (eeIsConstGpr(rt)) {
        hostXmmSyncFpr(fs, 2);
        xMovMemImm(Fpr(fs), (s32)eeConstGpr(rt).UL[0]);
        return;
    }
    if (hostMmxCheck(rt, 0) >= 0) hostMmxSyncReg(rt, 1);
    const int s = hostXmmCheck(rt, HostXmmGpr, HostMode::Read);
    const int d = hostXmmCheck(fs, HostXmmFpr, HostMode::Write);
    if (s >= 0) {
        if (d >= 0) {
            if (d != s) xSimdOpRegReg(xOp::MOVSS_LOAD, X(d), X(s));
        } else {
            xSimdOpRegMem(xOp::MOVSS_STORE, X(s), Fpr(fs));
        }
    } else if (d >= 0) {
        xSimdOpRegMem(xOp::MOVSS_LOAD, X(d), eeGprWord(rt, 0));
    } else {
        xMovMemToReg(eax, eeGprWord(rt, 0));
        xMovRegToMem(Fpr(fs), eax);
    }
}

void eeRec_CFC1() {
    const int rt = eeRecRt(), fs = Fs();
    if (rt == 0 || (fs != 0 && fs != 31)) return;
    eeDelConstGpr(rt);
    hostXmmSyncGpr(rt, 2);
    if (hostMmxCheck(rt, 0) >= 0) hostMmxSyncReg(rt, 2);
    xMovMemToReg(eax, Fcr(fs));
    if (fs == 31) {
        xAluRegImm(xAND, eax, 0x0083C078);
        xAluRegImm(xOR, eax, 0x01000001);
    }
    eeSignExtendEaxToGpr(rt);
}

void eeRec_CTC1() {
    const int rt = eeRecRt();
    if (Fs() != 31) return;
    if (eeIsConstGpr(rt)) {
        xMovMemImm(Fcr(31), (s32)eeConstGpr(rt).UL[0]);
        return;
    }
    if (hostMmxCheck(rt, 0) >= 0) hostMmxSyncReg(rt, 1);
    const int s = hostXmmCheck(rt, HostXmmGpr, HostMode::Read);
    if (s >= 0) {
        xSimdOpRegMem(xOp::MOVSS_STORE, X(s), Fcr(31));
    } else {
        xMovMemToReg(eax, eeGprWord(rt, 0));
        xMovRegToMem(Fcr(31), eax);
    }
}

// ---- arithmetic ----

// Returns 0x3F490FDA for 0.25 times pi (fs first, ft second) and 0 for every other pair.
u32 __fastcall fpuMulHackCheck(u32 fs, u32 ft) {
    return (fs == 0x3E800000 && ft == 0x40490FDB) ? 0x3F490FDA : 0;
}

namespace {

u32 s_mxcsrScratch;
u32 s_divMxcsrScratch;

bool Extra() {
    return EmuConfig.Cpu.Recompiler.fpuExtraOverflow;
}
bool OperandClamp() {
    return Extra() && Overflow();
}

// The sign-preserving clamp on r with the temporary t chosen beforehand (inside
// conditional code no slot may be taken: its eviction would run on one path only).
void Float2With(int r, int t) {
    Movss(t, r);
    xSimdOpRegMem(xOp::ANDPS, X(t), Wide(s_signMask));
    xSimdOpRegMem(xOp::MINSS, X(r), Wide(s_max));
    xSimdOpRegMem(xOp::MAXSS, X(r), Wide(s_negMax));
    xSimdOpRegReg(xOp::ORPS, X(r), X(t));
}

// The x86 scratch registers of these sequences (EAX, ECX, EDX) hold no cached guest value:
// the cache gives them up first, so no live register is borrowed.
void TakeX86Scratch() {
    hostGprFreeAll();
}

// d = d + t or d - t; the operand whose exponent is smaller by k loses its k - 1 lowest
// bits (1 <= k <= 24) or becomes a zero of its sign (k >= 25). x is a temporary.
void fpuAddSubMasked(int d, int t, bool subtract, int x) {
    const SimdOpcodeDesc op = subtract ? xOp::SUBSS : xOp::ADDSS;
    const ExponentGap gap = CompareExponents(d, t);
    u8* toEnd[4];
    // -24 to -1: d is the smaller.
    xGroup3Reg(xNEG, ecx);
    DroppedBitsMask(x);
    xSimdOpRegReg(xOp::ANDPS, X(d), X(x));
    xSimdOpRegReg(op, X(d), X(t));
    toEnd[0] = Jump8(xcc_Always);
    // 25 or more: t counts as a zero of its sign.
    xFixupJump8(gap.atLeast25);
    xMovapsRegReg(xMOVAPS, X(x), X(t));
    xSimdOpRegMem(xOp::ANDPS, X(x), Wide(s_signMask));
    xSimdOpRegReg(op, X(d), X(x));
    toEnd[1] = Jump8(xcc_Always);
    // 1 to 24: t is the smaller.
    xFixupJump8(gap.from1To24);
    DroppedBitsMask(x);
    xSimdOpRegReg(xOp::ANDPS, X(x), X(t));
    xSimdOpRegReg(op, X(d), X(x));
    toEnd[2] = Jump8(xcc_Always);
    // -25 or less: d counts as a zero of its sign.
    xFixupJump8(gap.atMostMinus25);
    xSimdOpRegMem(xOp::ANDPS, X(d), Wide(s_signMask));
    xSimdOpRegReg(op, X(d), X(t));
    toEnd[3] = Jump8(xcc_Always);
    xFixupJump8(gap.equal);
    xSimdOpRegReg(op, X(d), X(t));
    for (u8* j : toEnd)
        xFixupJump8(j);
}

// d = d * t; with FpuMulHack the check sees fs first (swapped: t holds fs).
void fpuMulWithHack(int d, int t, bool swapped) {
    if (!EmuConfig.Gamefixes.FpuMulHack) {
        xSimdOpRegReg(xOp::MULSS, X(d), X(t));
        return;
    }
    xSimdOpRegReg(xOp::MOVD_STORE, X(swapped ? t : d), ecx);
    xSimdOpRegReg(xOp::MOVD_STORE, X(swapped ? d : t), edx);
    xCallRel32((const void*)&fpuMulHackCheck);
    xTestRegReg(eax, eax);
    u8* toMultiply = Jump8(xcc_E);
    xSimdOpRegReg(xOp::MOVD_LOAD, X(d), eax);
    u8* toEnd = Jump8(xcc_Always);
    xFixupJump8(toMultiply);
    xSimdOpRegReg(xOp::MULSS, X(d), X(t));
    xFixupJump8(toEnd);
}

enum CommutativeOp { OpAdd, OpMul, OpMax, OpMin };

void ApplyCommutative(CommutativeOp op, int d, int t, bool swapped, int x) {
    switch (op) {
    case OpAdd:
        fpuAddSubMasked(d, t, false, x);
        break;
    case OpMul:
        fpuMulWithHack(d, t, swapped);
        break;
    case OpMax:
        xSimdOpRegReg(xOp::MAXSS, X(d), X(t));
        break;
    case OpMin:
        xSimdOpRegReg(xOp::MINSS, X(d), X(t));
        break;
    }
}

// d = fs op ft; returns d. A guest register other than d is clamped through a copy, so the
// clamps never change a cached fs or ft that the instruction does not write.
int recCommutativeOp(int info, int d, CommutativeOp op) {
    TakeX86Scratch();
    const int s = SlotS(info), t = SlotT(info);
    const int x = hostXmmAllocTemp(-1, 1);
    const int w = hostXmmAllocTemp(-1, 1);
    int other;
    bool swapped = false;
    if (d == t && s != t) {
        other = s;
        swapped = true;
    } else {
        Movss(d, s);
        other = t;
    }
    const bool clamp = (op == OpMax || op == OpMin) ? Overflow() : OperandClamp();
    if (clamp) {
        if (other != d) {
            Movss(w, other);
            other = w;
        }
        Float2With(d, x);
        if (other != d) Float2With(other, x);
    }
    ApplyCommutative(op, d, other, swapped, x);
    hostXmmFree(w);
    hostXmmFree(x);
    return d;
}

// d = fs, and the returned slot holds ft (a copy when d is ft's slot or when clamps would
// change ft's own slot).
int ArrangeFsFt(int info, int d, int x, bool copyFt) {
    const int s = SlotS(info), t = SlotT(info);
    if (s == t) {
        Movss(d, s);
        return d;
    }
    int second = t;
    if (d == t || copyFt) {
        Movss(x, t);
        second = x;
    }
    Movss(d, s);
    return second;
}

void recADD_S_xmm(int info) {
    fpuClamp(recCommutativeOp(info, SlotD(info), OpAdd));
}
void recADDA_S_xmm(int info) {
    fpuClamp(recCommutativeOp(info, SlotA(info), OpAdd));
}
void recMUL_S_xmm(int info) {
    fpuClamp(recCommutativeOp(info, SlotD(info), OpMul));
}
void recMULA_S_xmm(int info) {
    fpuClamp(recCommutativeOp(info, SlotA(info), OpMul));
}
void recMAX_S_xmm(int info) {
    recCommutativeOp(info, SlotD(info), OpMax);
}
void recMIN_S_xmm(int info) {
    recCommutativeOp(info, SlotD(info), OpMin);
}

void fpuSubOp(int info, int d) {
    TakeX86Scratch();
    const int x = hostXmmAllocTemp(-1, 1);
    const int y = hostXmmAllocTemp(-1, 1);
    const int second = ArrangeFsFt(info, d, x, OperandClamp());
    if (OperandClamp()) {
        Float2With(d, y);
        if (second != d) Float2With(second, y);
    }
    fpuAddSubMasked(d, second, true, y);
    fpuClamp(d);
    hostXmmFree(y);
    hostXmmFree(x);
}
void recSUB_S_xmm(int info) {
    fpuSubOp(info, SlotD(info));
}
void recSUBA_S_xmm(int info) {
    fpuSubOp(info, SlotA(info));
}

const u32 RoundingField = 0x6000;

// XORPS z, z; CMPEQSS z, r: bit 0 of EAX set (JE not taken) when r is zero.
void TestZero(int r, int z) {
    xSimdOpRegReg(xOp::XORPS, X(z), X(z));
    xCmpeqssRegReg(X(z), X(r));
    xSimdOpRegReg(MOVMSKPS, eax, X(z));
    xAluRegImm(xAND, eax, 1);
}

// A zero divisor (a denormal one too under DAZ): 0/0 is invalid (I, SI), x/0 a division by
// zero (D, SD); the quotient becomes the largest finite value of its sign.
void ZeroDivisorFlags(int dividend, int z) {
    TestZero(dividend, z);
    u8* toDivByZero = Jump8(xcc_E);
    xAluMemImm(xOR, Fcr(31), 0x20040);
    u8* toResult = Jump8(xcc_Always);
    xFixupJump8(toDivByZero);
    xAluMemImm(xOR, Fcr(31), 0x10020);
    xFixupJump8(toResult);
}
void SignedMax(int d) {
    xSimdOpRegMem(xOp::ANDPS, X(d), Wide(s_signMask));
    xSimdOpRegMem(xOp::ORPS, X(d), Wide(s_max));
}

// A negative operand is invalid (I, SI) and loses its sign.
void NegativeToInvalid(int r) {
    xSimdOpRegReg(MOVMSKPS, eax, X(r));
    xAluRegImm(xAND, eax, 1);
    u8* toPositive = Jump8(xcc_E);
    xAluMemImm(xOR, Fcr(31), 0x20040);
    xSimdOpRegMem(xOp::ANDPS, X(r), Wide(s_absMask));
    xFixupJump8(toPositive);
}

void recDIV_S_xmm(int info) {
    TakeX86Scratch();
    const int d = SlotD(info);
    const int x = hostXmmAllocTemp(-1, 1);
    const int z = hostXmmAllocTemp(-1, 1);
    const int w = hostXmmAllocTemp(-1, 1);
    // The rounding is fixed while the quotient is formed, whatever FPU.Roundmode says.
    const u32 round = eeMxcsr & RoundingField;
    bool overridden = false;
    if (EmuConfig.Gamefixes.FpuNegDivHack) {
        if (round != 0x2000) {
            s_divMxcsrScratch = (eeMxcsr & ~0x4000u) | 0x2000;
            Ldmxcsr(&s_divMxcsrScratch);
            overridden = true;
        }
    } else if (round != 0) {
        s_mxcsrScratch = eeMxcsr & ~RoundingField;
        Ldmxcsr(&s_mxcsrScratch);
        overridden = true;
    }
    const int t = ArrangeFsFt(info, d, x, false);
    xAluMemImm(xAND, Fcr(31), (s32)0xFFFCFFFF);
    TestZero(t, z);
    s32* toNonZero = xJeRel32(0);
    ZeroDivisorFlags(d, z);
    xSimdOpRegReg(xOp::XORPS, X(d), X(t));
    SignedMax(d);
    xForwardJump toEnd(4);
    eeRecPatchRel32ToHere(toNonZero);
    int divisor = t;
    if (OperandClamp()) {
        if (divisor != d) {
            Movss(z, divisor);
            divisor = z;
        }
        Float2With(d, w);
        if (divisor != d) Float2With(divisor, w);
    }
    xSimdOpRegReg(xOp::DIVSS, X(d), X(divisor));
    fpuClamp(d);
    toEnd.SetTarget();
    if (overridden) Ldmxcsr(&eeMxcsr);
    hostXmmFree(w);
    hostXmmFree(z);
    hostXmmFree(x);
}

void recSQRT_S_xmm(int info) {
    TakeX86Scratch();
    const int d = SlotD(info);
    const bool overridden = (eeMxcsr & RoundingField) != 0;
    if (overridden) {
        s_mxcsrScratch = eeMxcsr & ~RoundingField;
        Ldmxcsr(&s_mxcsrScratch);
    }
    Movss(d, SlotT(info));
    xAluMemImm(xAND, Fcr(31), (s32)0xFFFCFFFF);
    NegativeToInvalid(d);
    if (Overflow()) xSimdOpRegMem(xOp::MINSS, X(d), Wide(s_max));
    xSimdOpRegReg(xOp::SQRTSS, X(d), X(d));
    if (Extra()) fpuClamp(d);
    if (overridden) Ldmxcsr(&eeMxcsr);
}

} // namespace

void eeRec_ADD_S() {
    Dispatch(recADD_S_xmm, recADD_S_full, 0xD0);
}
void eeRec_SUB_S() {
    Dispatch(recSUB_S_xmm, recSUB_S_full, 0xD0);
}
void eeRec_MUL_S() {
    Dispatch(recMUL_S_xmm, recMUL_S_full, 0xD0);
}
void eeRec_DIV_S() {
    Dispatch(recDIV_S_xmm, recDIV_S_full, 0xD0);
}
void eeRec_MAX_S() {
    Dispatch(recMAX_S_xmm, recMAX_S_full, 0xD0);
}
void eeRec_MIN_S() {
    Dispatch(recMIN_S_xmm, recMIN_S_full, 0xD0);
}
void eeRec_ADDA_S() {
    Dispatch(recADDA_S_xmm, recADDA_S_full, 0x4C0);
}
void eeRec_SUBA_S() {
    Dispatch(recSUBA_S_xmm, recSUBA_S_full, 0x4C0);
}
void eeRec_MULA_S() {
    Dispatch(recMULA_S_xmm, recMULA_S_full, 0x4C0);
}
void eeRec_SQRT_S() {
    Dispatch(recSQRT_S_xmm, recSQRT_S_full, 0x90);
}

// ---- compares and condition branches ----

namespace {

// NaN and infinities to the largest finite value of their sign, or with FpuCompareHack
// only the negative side (-inf and NaN to -max, +inf stays). t is a spare temporary.
void CompareClamp(int r, int t) {
    if (EmuConfig.Gamefixes.FpuCompareHack)
        xSimdOpRegMem(xOp::MAXSS, X(r), Wide(s_negMax));
    else
        Float2With(r, t);
}

// Both operands are compared as floats through clamped copies: a cached fs or ft keeps its
// value, and no operand reaches UCOMISS unclamped (a NaN would read as unordered).
void CompareInto(int info, xCondition setWhen) {
    const int x = hostXmmAllocTemp(-1, 1);
    const int y = hostXmmAllocTemp(-1, 1);
    const int w = hostXmmAllocTemp(-1, 1);
    Movss(x, SlotS(info));
    Movss(y, SlotT(info));
    CompareClamp(x, w);
    CompareClamp(y, w);
    xSimdOpRegReg(xOp::UCOMISS, X(x), X(y));
    u8* toSet = Jump8(setWhen);
    xAluMemImm(xAND, Fcr(31), (s32)0xFF7FFFFF);
    u8* toEnd = Jump8(xcc_Always);
    xFixupJump8(toSet);
    xAluMemImm(xOR, Fcr(31), 0x00800000);
    xFixupJump8(toEnd);
    hostXmmFree(w);
    hostXmmFree(y);
    hostXmmFree(x);
}

void recC_EQ_xmm(int info) {
    CompareInto(info, xcc_E);
}
void recC_LT_xmm(int info) {
    CompareInto(info, xcc_B);
}
void recC_LE_xmm(int info) {
    CompareInto(info, xcc_BE);
}

// The condition bit tested with everything written back first: the two paths of the
// branch start from the same cache state.
void fpuEmitTestC() {
    eeReleaseDeadRegs();
    hostGprFreeAll();
    xMovMemToReg(eax, Fcr(31));
    xTestRegImm(eax, 0x00800000);
}

// jumpOverTakenWhenSet: BC1F and BC1FL skip the taken path when the bit is set (JNE).
void CompileBc1(bool jumpOverTakenWhenSet, bool likely) {
    fpuEmitTestC();
    s32* const operand = jumpOverTakenWhenSet ? xJneRel32(0) : xJeRel32(0);
    eeCompileBranchPaths(operand, likely);
}

} // namespace

void eeRec_C_F() {
    xAluMemImm(xAND, Fcr(31), (s32)0xFF7FFFFF);
}
void eeRec_C_EQ() {
    Dispatch(recC_EQ_xmm, recC_EQ_full, 0xC0);
}
void eeRec_C_LT() {
    Dispatch(recC_LT_xmm, recC_LT_full, 0xC0);
}
void eeRec_C_LE() {
    Dispatch(recC_LE_xmm, recC_LE_full, 0xC0);
}

void eeRec_BC1F() {
    CompileBc1(true, false);
}
void eeRec_BC1T() {
    CompileBc1(false, false);
}
void eeRec_BC1FL() {
    CompileBc1(true, true);
}
void eeRec_BC1TL() {
    CompileBc1(false, true);
}

// ---- multiply-accumulate ----

namespace {

// d = ACC + fs * ft, or ACC - fs * ft, worked out in temporaries: fs, ft and a cached ACC
// keep their values when the clamps apply, and d may be any of their slots.
void fpuMaddMsub(int info, int d, bool subtract) {
    TakeX86Scratch();
    const int p = hostXmmAllocTemp(-1, 1);
    const int q = hostXmmAllocTemp(-1, 1);
    const int acc = hostXmmAllocTemp(-1, 1);
    const int w = hostXmmAllocTemp(-1, 1);
    Movss(p, SlotS(info));
    Movss(q, SlotT(info));
    if (info & 0x40)
        Movss(acc, SlotA(info));
    else
        xSimdOpRegMem(xOp::MOVSS_LOAD, X(acc), Mem(&fpuRegs.ACC));
    if (OperandClamp()) {
        Float2With(p, w);
        Float2With(q, w);
    }
    xSimdOpRegReg(xOp::MULSS, X(p), X(q));
    if (OperandClamp()) {
        for (int r : {acc, p}) {
            xSimdOpRegMem(xOp::MINSS, X(r), Wide(s_max));
            xSimdOpRegMem(xOp::MAXSS, X(r), Wide(s_negMax));
        }
    }
    fpuAddSubMasked(acc, p, subtract, w);
    Movss(d, acc);
    fpuClamp(d);
    hostXmmFree(w);
    hostXmmFree(acc);
    hostXmmFree(q);
    hostXmmFree(p);
}

void recMADD_S_xmm(int info) {
    fpuMaddMsub(info, SlotD(info), false);
}
void recMADDA_S_xmm(int info) {
    fpuMaddMsub(info, SlotA(info), false);
}
void recMSUB_S_xmm(int info) {
    fpuMaddMsub(info, SlotD(info), true);
}
void recMSUBA_S_xmm(int info) {
    fpuMaddMsub(info, SlotA(info), true);
}

} // namespace

void eeRec_MADD_S() {
    Dispatch(recMADD_S_xmm, recMADD_S_full, 0x2D0);
}
void eeRec_MSUB_S() {
    Dispatch(recMSUB_S_xmm, recMSUB_S_full, 0x2D0);
}
void eeRec_MADDA_S() {
    Dispatch(recMADDA_S_xmm, recMADDA_S_full, 0x6C0);
}
void eeRec_MSUBA_S() {
    Dispatch(recMSUBA_S_xmm, recMSUBA_S_full, 0x6C0);
}

// ---- reciprocal square root ----

namespace {

// fd = fs / sqrt(|ft|); a negative ft is invalid, a zero one gives the signed max.
void recRSQRT_S_xmm(int info) {
    TakeX86Scratch();
    const int d = SlotD(info);
    const int x = hostXmmAllocTemp(-1, 1);
    const int z = hostXmmAllocTemp(-1, 1);
    const int w = hostXmmAllocTemp(-1, 1);
    Movss(x, SlotT(info)); // before d, which may be ft's slot
    Movss(d, SlotS(info));
    xAluMemImm(xAND, Fcr(31), (s32)0xFFFCFFFF);
    NegativeToInvalid(x);
    TestZero(x, z);
    u8* toNonZero = Jump8(xcc_E);
    ZeroDivisorFlags(d, z);
    SignedMax(d);
    xForwardJump toEnd(4);
    xFixupJump8(toNonZero);
    if (Extra()) {
        xSimdOpRegMem(xOp::MINSS, X(x), Wide(s_max));
        if (Overflow()) Float2With(d, w);
    }
    xSimdOpRegReg(xOp::SQRTSS, X(x), X(x));
    xSimdOpRegReg(xOp::DIVSS, X(d), X(x));
    fpuClamp(d);
    toEnd.SetTarget();
    hostXmmFree(w);
    hostXmmFree(z);
    hostXmmFree(x);
}

} // namespace

void eeRec_RSQRT_S() {
    Dispatch(recRSQRT_S_xmm, recRSQRT_S_full, 0xD0);
}
