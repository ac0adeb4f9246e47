// The EE recompiler's shifts, LUI, moves to and from HI and LO, conditional moves and the
// scalar multiply, divide and multiply-add instructions.
//
// The emitters work on the guest homes in EeCoreRegs with EAX, ECX and EDX, operands
// written back from the host caches first; only DSLL, DSRL and DSRA leave rd in a written
// MMX slot. The pipeline-1 forms
// (MULT1, DIV1, MADD1, MFHI1 ...) work on bytes 8-15 of HI and LO.

#include "iR5900Templates.h"
#include "HostRegHomes.h"
#include "R5900Internal.h"
#include "iR5900.h"

void eeRecLinkShiftFamily() {}

namespace {

const int kHi = 32;
const int kLo = 33;

int Rs() {
    return eeRecRs();
}
int Rt() {
    return eeRecRt();
}
int Rd() {
    return eeRecRd();
}
int Sa() {
    return eeRecSa();
}
xIndirectOperand Word(int reg, int w) {
    return eeGprWord(reg, w);
}
u64 C(int reg) {
    return eeConstGpr(reg).UD[0];
}
void SetC(int reg, u64 value) {
    eeConstGpr(reg).UD[0] = value;
}
u64 Sx32(u32 v) {
    return (u64)(s64)(s32)v;
}
void LoadEaxEdx(int reg, int w = 0) {
    xMovMemToReg(eax, Word(reg, w));
    xMovMemToReg(edx, Word(reg, w + 1));
}
void StoreEaxEdx(int reg, int w = 0) {
    xMovRegToMem(Word(reg, w), eax);
    xMovRegToMem(Word(reg, w + 1), edx);
}
void StoreImm64(int reg, int w, u64 v) {
    xMovMemImm(Word(reg, w), (s32)(u32)v);
    xMovMemImm(Word(reg, w + 1), (s32)(u32)(v >> 32));
}
void Cdq() {
    xWrite8(0x99);
}
u8* Jump8(xCondition cc) {
    xWrite8((u8)(0x70 | cc));
    xWrite8(0);
    return CodeWritePtr - 1;
}
u8* JumpShort() {
    xWrite8(0xEB);
    xWrite8(0);
    return CodeWritePtr - 1;
}
const xCondition kZero = xcc_E;
const xCondition kNotZero = (xCondition)(xcc_E | 1);

// ---- shifts ----

enum ShiftKind { Left, RightLogical, RightArith };

const xImplShift& X86Shift(ShiftKind k) {
    return k == Left ? xSHL : k == RightLogical ? xSHR : xSAR;
}

// The low word of rt shifted by amount (0-31), sign-extended into rd.
void eeEmitShift32(ShiftKind kind, int amount) {
    xMovMemToReg(eax, Word(Rt(), 0));
    if (amount != 0) xShiftRegImm(X86Shift(kind), eax, (u8)amount);
    eeSignExtendEaxToGpr(Rd());
}

// A 64-bit shift by amount + 32 (amount 0-31).
void eeEmitShift64Plus32(ShiftKind kind, int amount) {
    const int rt = Rt(), rd = Rd();
    if (kind == Left) {
        xMovMemToReg(eax, Word(rt, 0));
        if (amount != 0) xShiftRegImm(xSHL, eax, (u8)amount);
        xMovMemImm(Word(rd, 0), 0);
        xMovRegToMem(Word(rd, 1), eax);
        return;
    }
    xMovMemToReg(eax, Word(rt, 1));
    if (kind == RightArith) {
        Cdq();
        if (amount != 0) xShiftRegImm(xSAR, eax, (u8)amount);
        StoreEaxEdx(rd);
        return;
    }
    if (amount != 0) xShiftRegImm(xSHR, eax, (u8)amount);
    xMovRegToMem(Word(rd, 0), eax);
    xMovMemImm(Word(rd, 1), 0);
}

// SHLD EDX, EAX / SHRD EAX, EDX by an immediate, or by CL when amount < 0.
void DoubleShift(ShiftKind kind, int amount) {
    xWrite8(0x0F);
    if (kind == Left) {
        xWrite8(amount < 0 ? 0xA5 : 0xA4);
        xWrite8(0xC2);
    } else {
        xWrite8(amount < 0 ? 0xAD : 0xAC);
        xWrite8(0xD0);
    }
    if (amount >= 0) xWrite8((u8)amount);
}

// A 64-bit shift of rt by amount (0-31) through EDX:EAX, for a constant amount of DSLLV,
// DSRLV and DSRAV (rt in memory).
void eeEmitShift64(ShiftKind kind, int amount) {
    LoadEaxEdx(Rt());
    if (amount != 0) {
        DoubleShift(kind, amount);
        xShiftRegImm(X86Shift(kind), kind == Left ? eax : edx, (u8)amount);
    }
    StoreEaxEdx(Rd());
}

void MovqMm(int to, int from) {
    if (to != from) xMmxOpRegReg(xOp::MOVDQA_LOAD, hostMm(to), hostMm(from));
}

// DSLL, DSRL, DSRA in MMX slots: rd is left in a written slot. The arithmetic form takes
// its low word from the logical shift and its high word from PSRAD of rt's high word.
void eeEmitShift64Mmx(ShiftKind kind, int amount) {
    const int mt = hostMmxAlloc(Rt(), HostMode::Read);
    const int md = hostMmxAlloc(Rd(), HostMode::Write);
    hostMmxUsed = 1;
    if (kind == RightArith) {
        if (amount != 0) {
            const int x = hostMmxAlloc(HostMmxTemp, HostMode::Write);
            MovqMm(x, mt);
            MovqMm(md, mt);
            xMmxShiftImm(xPSRA.D, hostMm(x), (u8)amount);
            xMmxShiftImm(xPSRL.Q, hostMm(md), (u8)amount);
            xMmxOpRegReg(xOp::PUNPCKHDQ, hostMm(x), hostMm(x));
            xMmxOpRegReg(xOp::PUNPCKLDQ, hostMm(md), hostMm(x));
            hostMmxFree(x);
        } else {
            MovqMm(md, mt);
        }
        return;
    }
    MovqMm(md, mt);
    xMmxShiftImm(kind == Left ? xPSLL.Q : xPSRL.Q, hostMm(md), (u8)amount);
}

// A 64-bit shift of rt by rs & 63, known only at run time.
void eeEmitShift64Var(ShiftKind kind) {
    xMovMemToReg(ecx, Word(Rs(), 0));
    LoadEaxEdx(Rt());
    // x86 shifts count modulo 32; bit 5 of the amount moves a whole word.
    DoubleShift(kind, -1);
    xShiftRegCl(X86Shift(kind), kind == Left ? eax : edx);
    xTestRegImm(ecx, 32);
    u8* const done = Jump8(kZero);
    if (kind == Left) {
        xMovRegReg(edx, eax);
        xAluRegReg(xXOR, eax, eax);
    } else {
        xMovRegReg(eax, edx);
        if (kind == RightArith)
            xShiftRegImm(xSAR, edx, 31);
        else
            xAluRegReg(xXOR, edx, edx);
    }
    xFixupJump8(done);
    StoreEaxEdx(Rd());
}

// The 32-bit shift of rt (constant or in memory) by rs & 31 through CL.
void eeEmitShift32Cl(ShiftKind kind) {
    xMovMemToReg(ecx, Word(Rs(), 0));
    if (eeIsConstGpr(Rt()))
        xMovRegImm(eax, (s32)eeConstGpr(Rt()).UL[0]);
    else
        xMovMemToReg(eax, Word(Rt(), 0));
    xAluRegImm(xAND, ecx, 31);
    xShiftRegCl(X86Shift(kind), eax);
    eeSignExtendEaxToGpr(Rd());
}

u64 Shift64(ShiftKind kind, u64 v, int n) {
    if (kind == Left) return v << n;
    if (kind == RightLogical) return v >> n;
    return (u64)((s64)v >> n);
}
u64 Shift32(ShiftKind kind, u32 v, int n) {
    if (kind == Left) return Sx32(v << n);
    if (kind == RightLogical) return Sx32(v >> n);
    return Sx32((u32)((s32)v >> n));
}

template <ShiftKind K> void FoldSa32() {
    SetC(Rd(), Shift32(K, (u32)C(Rt()), Sa()));
}
template <ShiftKind K> void FoldSa64() {
    SetC(Rd(), Shift64(K, C(Rt()), Sa()));
}
template <ShiftKind K> void FoldSa64Plus32() {
    SetC(Rd(), Shift64(K, C(Rt()), Sa() + 32));
}
template <ShiftKind K> void FoldVar32() {
    SetC(Rd(), Shift32(K, (u32)C(Rt()), (int)(C(Rs()) & 31)));
}
template <ShiftKind K> void FoldVar64() {
    SetC(Rd(), Shift64(K, C(Rt()), (int)(C(Rs()) & 63)));
}
template <ShiftKind K> void EmitSa32(int) {
    eeEmitShift32(K, Sa());
}
template <ShiftKind K> void EmitSa64(int) {
    eeEmitShift64Mmx(K, Sa());
}
template <ShiftKind K> void EmitSa64Plus32(int) {
    eeEmitShift64Plus32(K, Sa());
}
template <ShiftKind K> void EmitVar32ConstRs(int) {
    eeEmitShift32(K, (int)(C(Rs()) & 31));
}
template <ShiftKind K> void EmitVar32Cl(int) {
    eeEmitShift32Cl(K);
}
// A constant amount splits at 32: DSRAV by 40 is DSRA32 by 8.
template <ShiftKind K> void EmitVar64ConstRs(int) {
    const int n = (int)(C(Rs()) & 63);
    if (n >= 32)
        eeEmitShift64Plus32(K, n - 32);
    else
        eeEmitShift64(K, n);
}
template <ShiftKind K> void EmitVar64ConstRt(int) {
    eeStoreConstGpr(Rt());
    eeEmitShift64Var(K);
}
template <ShiftKind K> void EmitVar64(int) {
    eeEmitShift64Var(K);
}

template <ShiftKind K> void RecSa32() {
    eeRecompileRdRtSa(FoldSa32<K>, EmitSa32<K>);
}
template <ShiftKind K> void RecSa64() {
    eeRecompileRdRtSa(FoldSa64<K>, EmitSa64<K>);
}
template <ShiftKind K> void RecSa64Plus32() {
    eeRecompileRdRtSa(FoldSa64Plus32<K>, EmitSa64Plus32<K>);
}
template <ShiftKind K> void RecVar32() {
    eeRecompileRdRsRt(FoldVar32<K>, EmitVar32ConstRs<K>, EmitVar32Cl<K>, EmitVar32Cl<K>,
                      RecOperandFlags::RdRsRt);
}
template <ShiftKind K> void RecVar64() {
    eeRecompileRdRsRt(FoldVar64<K>, EmitVar64ConstRs<K>, EmitVar64ConstRt<K>, EmitVar64<K>,
                      RecOperandFlags::RdRsRt);
}

// ---- HI and LO moves ----

// rd's low 64 bits = SRC's words w, w + 1; rd's upper half stays in memory.
void MoveFromHiLo(int src, int w) {
    const int rd = Rd();
    if (rd == 0) return;
    hostXmmSyncGpr(src, 1);
    hostMmxSyncReg(src, 1);
    eeDeleteGpr(rd, false);
    LoadEaxEdx(src, w);
    StoreEaxEdx(rd);
}

// DST's words w, w + 1 = rs's low 64 bits.
void MoveToHiLo(int dst, int w) {
    const int rs = Rs();
    if (!eeIsConstGpr(rs)) {
        hostXmmSyncGpr(rs, 1);
        hostMmxSyncReg(rs, 1);
    }
    hostXmmSyncGpr(dst, 2);
    // An MMX copy holds DST's words 0-1, which the pipeline-1 form does not overwrite: it
    // is written back before it goes.
    hostMmxSyncReg(dst, w == 0 ? 2 : 0);
    if (eeIsConstGpr(rs)) {
        StoreImm64(dst, w, C(rs));
        return;
    }
    LoadEaxEdx(rs);
    StoreEaxEdx(dst, w);
}

// ---- conditional moves ----

void FoldCondMove() {
    SetC(Rd(), C(Rs()));
}
void EmitCondMoveConstRt(int) {
    LoadEaxEdx(Rs());
    StoreEaxEdx(Rd());
}
template <bool IfZero> u8* EmitCondTest() {
    xMovMemToReg(eax, Word(Rt(), 0));
    xAluRegMem(xOR, eax, Word(Rt(), 1));
    return Jump8(IfZero ? kNotZero : kZero);
}
template <bool IfZero> void EmitCondMoveRegs(int) {
    u8* const skip = EmitCondTest<IfZero>();
    LoadEaxEdx(Rs());
    StoreEaxEdx(Rd());
    xFixupJump8(skip);
}
template <bool IfZero> void EmitCondMoveConstRs(int) {
    u8* const skip = EmitCondTest<IfZero>();
    StoreImm64(Rd(), 0, C(Rs()));
    xFixupJump8(skip);
}
template <bool IfZero> void RecCondMove() {
    const int rs = Rs(), rt = Rt(), rd = Rd();
    if (rs == rd || rd == 0) return;
    if (eeIsConstGpr(rt)) {
        if ((C(rt) == 0) != IfZero) return;
    } else if (eeIsConstGpr(rd)) {
        // rd may keep its old value: the pending constant must reach memory.
        eeStoreConstGpr(rd);
    }
    eeRecompileRdRsRt(FoldCondMove, EmitCondMoveConstRs<IfZero>, EmitCondMoveConstRt,
                      EmitCondMoveRegs<IfZero>, RecOperandFlags::RdRsKeepRd);
}

// ---- multiply, divide, multiply-add ----

enum MulDivKind { Mult, MultU, Div, DivU, MAdd, MAddU };

// Folds both-constant operands: lo and hi are the 32-bit results.
void FoldMulDiv(MulDivKind kind, u32 a, u32 b, int half, u32& lo, u32& hi) {
    u64 v = 0;
    switch (kind) {
    case Mult:
    case MAdd:
        v = (u64)((s64)(s32)a * (s64)(s32)b);
        break;
    case MultU:
    case MAddU:
        v = (u64)a * (u64)b;
        break;
    case Div: {
        const EeDivResult r = eeDivideSigned((s32)a, (s32)b);
        lo = r.quotient;
        hi = r.remainder;
        return;
    }
    case DivU: {
        const EeDivResult r = eeDivideUnsigned(a, b);
        lo = r.quotient;
        hi = r.remainder;
        return;
    }
    }
    (void)half;
    lo = (u32)v;
    hi = (u32)(v >> 32);
}

// EAX = quotient, EDX = remainder of rs / rt; ECX holds the divisor.
void EmitDivide(bool isSigned) {
    xMovMemToReg(ecx, Word(Rt(), 0));
    xMovMemToReg(eax, Word(Rs(), 0));
    xTestRegReg(ecx, ecx);
    u8* const byZero = Jump8(kZero);
    u8* done[2];
    if (isSigned) {
        // 0x80000000 / -1 would fault on x86; the R5900 yields 0x80000000 remainder 0.
        xCmpRegImm(ecx, -1);
        u8* const normal1 = Jump8(kNotZero);
        xCmpRegImm(eax, (s32)0x80000000);
        u8* const normal2 = Jump8(kNotZero);
        xAluRegReg(xXOR, edx, edx);
        done[0] = JumpShort();
        xFixupJump8(normal1);
        xFixupJump8(normal2);
        Cdq();
        xGroup3Reg(xIDIV, ecx);
    } else {
        done[0] = nullptr;
        xAluRegReg(xXOR, edx, edx);
        xGroup3Reg(xDIV, ecx);
    }
    done[1] = JumpShort();
    // Division by zero: remainder = dividend; the quotient is 1 for a negative signed
    // dividend, else -1.
    xFixupJump8(byZero);
    xMovRegReg(edx, eax);
    if (isSigned) {
        xShiftRegImm(xSAR, eax, 31);
        xShiftRegImm(xSHL, eax, 1);
        xGroup3Reg(xNOT, eax);
    } else {
        xMovRegImm(eax, -1);
    }
    for (u8* j : done)
        if (j) xFixupJump8(j);
}

void RecMulDiv(MulDivKind kind, int half) {
    const int rs = Rs(), rt = Rt(), rd = Rd();
    const bool isDiv = kind == Div || kind == DivU;
    const bool accumulates = kind == MAdd || kind == MAddU;
    const int w = 2 * half;

    if (eeIsConstGpr(rs) && eeIsConstGpr(rt) && !accumulates) {
        u32 lo = 0, hi = 0;
        FoldMulDiv(kind, (u32)C(rs), (u32)C(rt), half, lo, hi);
        hostXmmSyncGpr(kHi, 2);
        hostXmmSyncGpr(kLo, 2);
        hostMmxSyncReg(kHi, half == 0 ? 2 : 0);
        hostMmxSyncReg(kLo, half == 0 ? 2 : 0);
        StoreImm64(kLo, w, Sx32(lo));
        StoreImm64(kHi, w, Sx32(hi));
        if (!isDiv && rd != 0) {
            eeSetConstGpr(rd);
            SetC(rd, Sx32(lo));
        }
        return;
    }

    eeFlushGpr(rs);
    eeFlushGpr(rt);
    hostXmmSyncGpr(kHi, 2);
    hostXmmSyncGpr(kLo, 2);
    // The MMX copies hold words 0-1: the accumulating and pipeline-1 forms still need them.
    const int mmxMode = (half == 0 && !accumulates) ? 2 : 0;
    hostMmxSyncReg(kHi, mmxMode);
    hostMmxSyncReg(kLo, mmxMode);
    if (!isDiv && rd != 0) eeDeleteGpr(rd, rd == rs || rd == rt);

    if (isDiv) {
        EmitDivide(kind == Div);
    } else {
        xMovMemToReg(eax, Word(rs, 0));
        xGroup3Mem(kind == Mult || kind == MAdd ? xIMUL : xMUL, Word(rt, 0));
        if (accumulates) {
            xAluRegMem(xADD, eax, Word(kLo, w));
            xAluRegMem(xADC, edx, Word(kHi, w));
        }
    }
    xMovRegReg(ecx, edx);
    Cdq();
    StoreEaxEdx(kLo, w);
    if (!isDiv && rd != 0) StoreEaxEdx(rd);
    xMovRegReg(eax, ecx);
    Cdq();
    StoreEaxEdx(kHi, w);
    if (!isDiv && rd != 0) eeDelConstGpr(rd);
}

} // namespace

void eeRec_SLL() {
    RecSa32<Left>();
}
void eeRec_SRL() {
    RecSa32<RightLogical>();
}
void eeRec_SRA() {
    RecSa32<RightArith>();
}
void eeRec_DSLL() {
    RecSa64<Left>();
}
void eeRec_DSRL() {
    RecSa64<RightLogical>();
}
void eeRec_DSRA() {
    RecSa64<RightArith>();
}
void eeRec_DSLL32() {
    RecSa64Plus32<Left>();
}
void eeRec_DSRL32() {
    RecSa64Plus32<RightLogical>();
}
void eeRec_DSRA32() {
    RecSa64Plus32<RightArith>();
}
void eeRec_SLLV() {
    RecVar32<Left>();
}
void eeRec_SRLV() {
    RecVar32<RightLogical>();
}
void eeRec_SRAV() {
    RecVar32<RightArith>();
}
void eeRec_DSLLV() {
    RecVar64<Left>();
}
void eeRec_DSRLV() {
    RecVar64<RightLogical>();
}
void eeRec_DSRAV() {
    RecVar64<RightArith>();
}

void eeRec_LUI() {
    const int rt = Rt();
    if (rt == 0) return;
    eeDelConstGpr(rt);
    // eeSetConstGpr writes an XMM copy back, so rt's upper 64 bits reach memory.
    eeSetConstGpr(rt);
    SetC(rt, Sx32(eeRecImmU() << 16));
}

void eeRec_MFHI() {
    MoveFromHiLo(kHi, 0);
}
void eeRec_MFLO() {
    MoveFromHiLo(kLo, 0);
}
void eeRec_MFHI1() {
    MoveFromHiLo(kHi, 2);
}
void eeRec_MFLO1() {
    MoveFromHiLo(kLo, 2);
}
void eeRec_MTHI() {
    MoveToHiLo(kHi, 0);
}
void eeRec_MTLO() {
    MoveToHiLo(kLo, 0);
}
void eeRec_MTHI1() {
    MoveToHiLo(kHi, 2);
}
void eeRec_MTLO1() {
    MoveToHiLo(kLo, 2);
}

void eeRec_MOVZ() {
    RecCondMove<true>();
}
void eeRec_MOVN() {
    RecCondMove<false>();
}

void eeRec_MULT() {
    RecMulDiv(Mult, 0);
}
void eeRec_MULTU() {
    RecMulDiv(MultU, 0);
}
void eeRec_DIV() {
    RecMulDiv(Div, 0);
}
void eeRec_DIVU() {
    RecMulDiv(DivU, 0);
}
void eeRec_MULT1() {
    RecMulDiv(Mult, 1);
}
void eeRec_MULTU1() {
    RecMulDiv(MultU, 1);
}
void eeRec_DIV1() {
    RecMulDiv(Div, 1);
}
void eeRec_DIVU1() {
    RecMulDiv(DivU, 1);
}
void eeRec_MADD() {
    RecMulDiv(MAdd, 0);
}
void eeRec_MADDU() {
    RecMulDiv(MAddU, 0);
}
void eeRec_MADD1() {
    RecMulDiv(MAdd, 1);
}
void eeRec_MADDU1() {
    RecMulDiv(MAddU, 1);
}
