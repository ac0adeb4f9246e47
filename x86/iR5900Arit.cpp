// The EE recompiler's integer arithmetic, logic and compare instructions (immediate and
// register forms) and the moves to and from SA.
//
// The R5900 as recompiled here raises no integer overflow exception: ADD, ADDI, SUB, DADD,
// DADDI and DSUB wrap like their unsigned forms. 32-bit results are sign-extended to 64
// bits. Emitters work on the guest homes with EAX and EDX; nothing stays allocated.

#include "iR5900Templates.h"
#include "HostRegHomes.h"
#include "iR5900.h"

// Turns each guest integer instruction into x86 code, or into a compile-time constant when its
// sources are known. An eeRec_ entry hands a shared template a set of callbacks: a Fold routine
// computes from the constant table, an Emit routine writes code for operands in memory, and the
// ConstRs and ConstRt variants take one operand as an immediate. The callbacks get the register
// numbers and the immediate from the current instruction through Rs, Rt, Rd and eeRecImm. The SA
// moves at the end bypass the templates and look into the constant, XMM and MMX state themselves.
// This empty function gives the rest of the recompiler a symbol to call, so that the object gets
// linked.
void eeRecLinkIntegerFamily() {}

namespace {

xIndirectOperand Lo(int reg) {
    return eeGprWord(reg, 0);
}
xIndirectOperand Hi(int reg) {
    return eeGprWord(reg, 1);
}
xIndirectOperand Word(int reg, int w) {
    return eeGprWord(reg, w);
}
// Meaningful only while reg is a known constant; the Fold routines and const emitters rely on
// being chosen for just that case.
u64 C(int reg) {
    return eeConstGpr(reg).UD[0];
}
u32 CWord(int reg, int w) {
    return eeConstGpr(reg).UL[w];
}
// Writes the low 64 bits only and does not itself mark reg as constant.
void SetC(int reg, u64 value) {
    eeConstGpr(reg).UD[0] = value;
}
u64 Sx32(u32 v) {
    return (u64)(s64)(s32)v;
}
// The upper word of a sign-extended 32-bit immediate: -5 gives 0xFFFFFFFF, 5 gives 0. It is the
// operand for the high half of a 64-bit add or compare.
s32 SignWord(s32 v) {
    return v < 0 ? -1 : 0;
}

void StoreZero64(int reg) {
    xMovMemImm(Lo(reg), 0);
    xMovMemImm(Hi(reg), 0);
}
// Plain moves, which leave the flags alone. Sources have to be read before this runs, because reg
// may be one of them.
void StoreEaxEdx(int reg) {
    xMovRegToMem(Lo(reg), eax);
    xMovRegToMem(Hi(reg), edx);
}
void LoadEaxEdx(int reg) {
    xMovMemToReg(eax, Lo(reg));
    xMovMemToReg(edx, Hi(reg));
}

// A short conditional jump whose target is set later by xFixupJump8 on the returned byte.
u8* Jump8(xCondition cc) {
    // 0x70 | cc is the Jcc rel8 opcode. The displacement is one signed byte, so the code emitted
    // before the fixup has to stay within 127 bytes.
    xWrite8((u8)(0x70 | cc));
    xWrite8(0);
    return CodeWritePtr - 1;
}

// EAX holds 1 on entry; the jumps lead to DONE (keep 1) or ZERO; result to dst, high 0.
void EndCompare(int dst, u8* const* toDone, int doneCount, u8* toZero) {
    // The code before this point also falls through to here when its last jump is not taken, so
    // low words that are equal or greater give 0 as well. The done jumps land after the XOR and
    // keep the 1.
    xFixupJump8(toZero);
    xAluRegReg(xXOR, eax, eax);
    for (int i = 0; i < doneCount; ++i)
        xFixupJump8(toDone[i]);
    xMovRegToMem(Lo(dst), eax);
    xMovMemImm(Hi(dst), 0);
}

// ---- immediate forms: rt = rs op imm ----

int Rs() {
    return eeRecRs();
}
int Rt() {
    return eeRecRt();
}
int Rd() {
    return eeRecRd();
}

// Adds modulo 2^32, then sign-extends: 0x7FFFFFFF + 1 becomes 0xFFFFFFFF80000000. The upper word
// of rs has no influence.
void FoldAddImm32() {
    SetC(Rt(), Sx32((u32)C(Rs()) + (u32)eeRecImm()));
}
void EmitAddImm32(int) {
    const int rs = Rs(), rt = Rt();
    const s32 imm = eeRecImm();
    if (rt == rs) {
        // The ADD is emitted even for an immediate of 0, because the next step builds the high
        // word from the sign flag it leaves. Nothing that changes flags may come between the two.
        xAluMemImm(xADD, Lo(rt), imm);
        xStoreSignFlagMask(Hi(rt));
        return;
    }
    xMovMemToReg(eax, Lo(rs));
    if (imm != 0) xAluRegImm(xADD, eax, imm);
    eeSignExtendEaxToGpr(rt);
}

void FoldAddImm64() {
    SetC(Rt(), C(Rs()) + (u64)(s64)eeRecImm());
}
void EmitAddImm64(int) {
    const int rs = Rs(), rt = Rt();
    const s32 imm = eeRecImm();
    if (rt == rs) {
        // ADC consumes the carry of the low ADD, so the pair must stay adjacent and in this order.
        // Adding -1 to 0x100000000: low 0 + 0xFFFFFFFF gives no carry, high 1 + 0xFFFFFFFF wraps
        // to 0, and the result is 0xFFFFFFFF.
        xAluMemImm(xADD, Lo(rt), imm);
        xAluMemImm(xADC, Hi(rt), SignWord(imm));
        return;
    }
    LoadEaxEdx(rs);
    if (imm != 0) {
        xAluRegImm(xADD, eax, imm);
        xAluRegImm(xADC, edx, SignWord(imm));
    }
    StoreEaxEdx(rt);
}

void FoldSetLessImm() {
    SetC(Rt(), (s64)C(Rs()) < (s64)eeRecImm() ? 1 : 0);
}
// The immediate is sign-extended first and compared as unsigned afterwards, so an immediate of -1
// stands for 2^64 - 1 and every other value of rs compares below it.
void FoldSetLessImmU() {
    SetC(Rt(), C(Rs()) < (u64)(s64)eeRecImm() ? 1 : 0);
}
// Compares 64 bits in two steps. The high words decide unless they are equal, and only they are
// compared as signed for SLTI; the low words carry no sign and use the unsigned condition in both
// forms. With rs = 0x80000000 and imm = 5 the high words are both 0, 0x80000000 is not below 5,
// and the result is 0. rt is written last, so it may be the same register as rs.
void EmitCompareImm(bool isSigned) {
    const int rs = Rs(), rt = Rt();
    const s32 imm = eeRecImm();
    xMovRegImm(eax, 1);
    xCmpMemImm(Hi(rs), SignWord(imm));
    u8* done[2];
    done[0] = Jump8(isSigned ? xcc_L : xcc_B);
    u8* const zero = Jump8(isSigned ? xcc_G : xcc_A);
    xCmpMemImm(Lo(rs), imm);
    done[1] = Jump8(xcc_B);
    EndCompare(rt, done, 2, zero);
}
void EmitSetLessImm(int) {
    EmitCompareImm(true);
}
void EmitSetLessImmU(int) {
    EmitCompareImm(false);
}

// Logic modes of xLogic*: 0 AND, 1 OR, 2 XOR.
enum Logic { And = 0, Or = 1, Xor = 2 };

// The immediate is zero-extended, so its upper word is 0: AND clears the high word of rt, while OR
// and XOR carry the high word of rs over unchanged.
void eeEmitLogicImm(Logic kind) {
    const int rs = Rs(), rt = Rt();
    const u32 i = eeRecImmU();
    // With a zero immediate AND yields 0 and the other two are a plain copy, which needs no code
    // when rt is rs.
    if (i == 0) {
        if (kind == And) {
            StoreZero64(rt);
        } else if (rt != rs) {
            LoadEaxEdx(rs);
            StoreEaxEdx(rt);
        }
        return;
    }
    if (rt == rs) {
        xLogicMemImm(kind, Lo(rt), (s32)i);
        if (kind == And) xMovMemImm(Hi(rt), 0);
        return;
    }
    xMovMemToReg(eax, Lo(rs));
    if (kind != And) xMovMemToReg(edx, Hi(rs));
    xLogicRegImm(kind, eax, (s32)i);
    if (kind != And) xMovRegToMem(Hi(rt), edx);
    xMovRegToMem(Lo(rt), eax);
    if (kind == And) xMovMemImm(Hi(rt), 0);
}

void FoldAndImm() {
    SetC(Rt(), (u32)C(Rs()) & eeRecImmU());
}
void FoldOrImm() {
    SetC(Rt(), C(Rs()) | eeRecImmU());
}
void FoldXorImm() {
    SetC(Rt(), C(Rs()) ^ eeRecImmU());
}
void EmitAndImm(int) {
    eeEmitLogicImm(And);
}
void EmitOrImm(int) {
    eeEmitLogicImm(Or);
}
void EmitXorImm(int) {
    eeEmitLogicImm(Xor);
}

// ---- register forms: rd = rs op rt ----

// The variable source and the constant one of a const emitter.
struct ConstPair {
    // Guest register numbers, not values: v is read from its home at run time, c from the constant
    // table at compile time.
    int v, c;
};
ConstPair ConstRt() {
    return {Rs(), Rt()};
}
ConstPair ConstRs() {
    return {Rt(), Rs()};
}

void FoldAdd32() {
    SetC(Rd(), Sx32((u32)C(Rs()) + (u32)C(Rt())));
}
void EmitAdd32(int) {
    const int rs = Rs(), rt = Rt(), rd = Rd();
    xMovMemToReg(eax, Lo(rs));
    if (rs == rt)
        xAluRegReg(xADD, eax, eax);
    else
        xAluRegMem(xADD, eax, Lo(rt));
    eeSignExtendEaxToGpr(rd);
}
// Serves both operand orders because addition commutes; subtraction cannot share a routine this
// way and has one emitter per constant side.
void EmitAdd32Const(ConstPair p) {
    const int rd = Rd();
    const u32 k = CWord(p.c, 0);
    xMovMemToReg(eax, Lo(p.v));
    if (k != 0) xAluRegImm(xADD, eax, (s32)k);
    // The second argument is true only when EAX still equals the low word rd already holds. The
    // high word still has to be derived, as it need not match the sign of the low one.
    eeSignExtendEaxToGpr(rd, rd == p.v && k == 0);
}
void EmitAdd32ConstRt(int) {
    EmitAdd32Const(ConstRt());
}
void EmitAdd32ConstRs(int) {
    EmitAdd32Const(ConstRs());
}

void FoldSub32() {
    SetC(Rd(), Sx32((u32)C(Rs()) - (u32)C(Rt())));
}
void EmitSub32(int) {
    const int rs = Rs(), rt = Rt(), rd = Rd();
    if (rs == rt) {
        StoreZero64(rd);
        return;
    }
    xMovMemToReg(eax, Lo(rs));
    xAluRegMem(xSUB, eax, Lo(rt));
    eeSignExtendEaxToGpr(rd);
}
void EmitSub32ConstRt(int) {
    const int rs = Rs(), rd = Rd();
    const u32 k = CWord(Rt(), 0);
    xMovMemToReg(eax, Lo(rs));
    if (k != 0) xAluRegImm(xSUB, eax, (s32)k);
    eeSignExtendEaxToGpr(rd, rd == rs && k == 0);
}
// The constant is the minuend, so it has to be loaded into EAX first and rt subtracted from
// memory.
void EmitSub32ConstRs(int) {
    xMovRegImm(eax, (s32)CWord(Rs(), 0));
    xAluRegMem(xSUB, eax, Lo(Rt()));
    eeSignExtendEaxToGpr(Rd());
}

void FoldAdd64() {
    SetC(Rd(), C(Rs()) + C(Rt()));
}
void EmitAdd64(int) {
    const int rs = Rs(), rt = Rt(), rd = Rd();
    // l is the operand loaded into registers and o the other one. If rd is a source, o is chosen
    // to be rd, which lets the sum be added into its home in place.
    const int l = rd == rt ? rs : rt, o = rd == rt ? rt : rs;
    xMovMemToReg(eax, Lo(l));
    if (rd == rs && rs == rt) {
        // All three registers are the same, so the value is doubled by a 64-bit left shift. EAX
        // holds the old low word, whose top bit SHLD moves into the high word: 0x180000000 gives
        // high (1 << 1) | 1 = 3 and low 0, that is 0x300000000.
        xShldMemRegImm1(Hi(rd), eax);
        xShiftMemImm(xSHL, Lo(rd), 1);
        return;
    }
    xMovMemToReg(edx, Hi(l));
    if (rd == o) {
        xAluMemReg(xADD, Lo(rd), eax);
        xAluMemReg(xADC, Hi(rd), edx);
        return;
    }
    if (rs == rt) {
        // Both sources are one register distinct from rd: each half is added to itself, with the
        // carry of the low half going into the high one.
        xAluRegReg(xADD, eax, eax);
        xAluRegReg(xADC, edx, edx);
    } else {
        xAluRegMem(xADD, eax, Lo(o));
        xAluRegMem(xADC, edx, Hi(o));
    }
    StoreEaxEdx(rd);
}
void EmitAdd64Const(ConstPair p) {
    const int rd = Rd();
    const u64 c = C(p.c);
    const s32 low = (s32)CWord(p.c, 0), high = (s32)CWord(p.c, 1);
    if (rd == p.v) {
        if (c == 0) return;
        // The low ADD stays even when only the low word of the constant is 0, since it sets the
        // carry that the ADC reads. Only a constant that is 0 in all 64 bits drops both.
        xAluMemImm(xADD, Lo(rd), low);
        xAluMemImm(xADC, Hi(rd), high);
        return;
    }
    LoadEaxEdx(p.v);
    if (c != 0) {
        xAluRegImm(xADD, eax, low);
        xAluRegImm(xADC, edx, high);
    }
    StoreEaxEdx(rd);
}
void EmitAdd64ConstRt(int) {
    EmitAdd64Const(ConstRt());
}
void EmitAdd64ConstRs(int) {
    EmitAdd64Const(ConstRs());
}

void FoldSub64() {
    SetC(Rd(), C(Rs()) - C(Rt()));
}
void EmitSub64(int) {
    const int rs = Rs(), rt = Rt(), rd = Rd();
    if (rs == rt) {
        StoreZero64(rd);
        return;
    }
    // Only rd == rs can subtract in place. When rd is rt, the path below reads both halves of rt
    // before it overwrites them.
    if (rd == rs) {
        LoadEaxEdx(rt);
        xAluMemReg(xSUB, Lo(rd), eax);
        xAluMemReg(xSBB, Hi(rd), edx);
        return;
    }
    LoadEaxEdx(rs);
    xAluRegMem(xSUB, eax, Lo(rt));
    xAluRegMem(xSBB, edx, Hi(rt));
    StoreEaxEdx(rd);
}
void EmitSub64ConstRt(int) {
    const int rs = Rs(), rt = Rt(), rd = Rd();
    const s32 low = (s32)CWord(rt, 0), high = (s32)CWord(rt, 1);
    if (rd == rs) {
        xAluMemImm(xSUB, Lo(rd), low);
        xAluMemImm(xSBB, Hi(rd), high);
        return;
    }
    LoadEaxEdx(rs);
    if (C(rt) != 0) {
        xAluRegImm(xSUB, eax, low);
        xAluRegImm(xSBB, edx, high);
    }
    StoreEaxEdx(rd);
}
void EmitSub64ConstRs(int) {
    const int rs = Rs(), rt = Rt(), rd = Rd();
    if (C(rs) == 0 && rd == rt) {
        // Negates in place. NEG sets the carry when the low word was not 0, ADC adds that borrow
        // to the high word, and the second NEG finishes it. For 1: low becomes 0xFFFFFFFF with
        // carry, high 0 + 1 = 1 becomes 0xFFFFFFFF, giving -1.
        xGroup3Mem(xNEG, Lo(rd));
        xAluMemImm(xADC, Hi(rd), 0);
        xGroup3Mem(xNEG, Hi(rd));
        return;
    }
    xMovRegImm(eax, (s32)CWord(rs, 0));
    xMovRegImm(edx, (s32)CWord(rs, 1));
    xAluRegMem(xSUB, eax, Lo(rt));
    xAluRegMem(xSBB, edx, Hi(rt));
    StoreEaxEdx(rd);
}

// S is rd whenever rd is a source.
struct LogicPair {
    int s, t;
};
LogicPair LogicSources() {
    const int rs = Rs(), rt = Rt();
    return Rd() == rt ? LogicPair{rt, rs} : LogicPair{rs, rt};
}

// Works word by word, which is safe with any overlap of rd and the sources because no carry links
// the words. When all three registers are the same, AND and OR leave rd unchanged and emit
// nothing; XOR of a register with itself is stored as 0 without reading it.
void EmitLogic(Logic kind) {
    const int rs = Rs(), rt = Rt(), rd = Rd();
    const LogicPair p = LogicSources();
    for (int w = 0; w < 2; ++w) {
        if (kind == Xor && rs == rt) {
            xMovMemImm(Word(rd, w), 0);
        } else if (p.s != rd) {
            xMovMemToReg(eax, Word(p.s, w));
            if (p.s != p.t) xLogicRegMem(kind, eax, Word(p.t, w));
            xMovRegToMem(Word(rd, w), eax);
        } else if (p.t != rd) {
            xMovMemToReg(eax, Word(p.t, w));
            xLogicMemReg(kind, Word(rd, w), eax);
        }
    }
}
// With all three registers the same only the NOT remains, since x | x is x.
void EmitNor(int) {
    const int rd = Rd();
    const LogicPair p = LogicSources();
    for (int w = 0; w < 2; ++w) {
        if (p.s == rd) {
            if (p.t != p.s) {
                xMovMemToReg(eax, Word(p.t, w));
                xAluMemReg(xOR, Word(rd, w), eax);
            }
            xGroup3Mem(xNOT, Word(rd, w));
        } else {
            xMovMemToReg(eax, Word(p.s, w));
            if (p.s != p.t) xAluRegMem(xOR, eax, Word(p.t, w));
            xGroup3Reg(xNOT, eax);
            xMovRegToMem(Word(rd, w), eax);
        }
    }
}

// The constant logic forms, per word k of the constant.
enum LogicConst { CAnd, COr, CXor, CNor };
// Each word of the constant is simplified on its own. AND with 0x00000000FFFFFFFF into the same
// register emits nothing for the low word, where the mask is the identity, and stores 0 in the
// high word.
void EmitLogicConst(LogicConst kind, ConstPair p) {
    const int rd = Rd();
    for (int w = 0; w < 2; ++w) {
        const u32 k = CWord(p.c, w);
        const xIndirectOperand dst = Word(rd, w);
        if (kind == CAnd && k == 0) {
            xMovMemImm(dst, 0);
            continue;
        }
        if (kind == COr && k == 0xFFFFFFFF) {
            xMovMemImm(dst, -1);
            continue;
        }
        // The operation is left out when k is its identity.
        const bool identity = kind == CAnd ? k == 0xFFFFFFFF : k == 0;
        // NOR runs as OR followed by NOT. The NOT below is emitted even when the OR is left out
        // for k = 0.
        const int mode = kind == CAnd ? And : kind == CXor ? Xor : Or;
        if (rd == p.v) {
            if (!identity) xLogicMemImm(mode, dst, (s32)k);
            if (kind == CNor) xGroup3Mem(xNOT, dst);
        } else {
            xMovMemToReg(eax, Word(p.v, w));
            if (!identity) xLogicRegImm(mode, eax, (s32)k);
            if (kind == CNor) xGroup3Reg(xNOT, eax);
            xMovRegToMem(dst, eax);
        }
    }
}

void FoldAnd() {
    SetC(Rd(), C(Rs()) & C(Rt()));
}
void FoldOr() {
    SetC(Rd(), C(Rs()) | C(Rt()));
}
void FoldXor() {
    SetC(Rd(), C(Rs()) ^ C(Rt()));
}
void FoldNor() {
    SetC(Rd(), ~(C(Rs()) | C(Rt())));
}
void EmitAnd(int) {
    EmitLogic(And);
}
void EmitOr(int) {
    EmitLogic(Or);
}
void EmitXor(int) {
    EmitLogic(Xor);
}
void EmitAndConstRt(int) {
    EmitLogicConst(CAnd, ConstRt());
}
void EmitAndConstRs(int) {
    EmitLogicConst(CAnd, ConstRs());
}
void EmitOrConstRt(int) {
    EmitLogicConst(COr, ConstRt());
}
void EmitOrConstRs(int) {
    EmitLogicConst(COr, ConstRs());
}
void EmitXorConstRt(int) {
    EmitLogicConst(CXor, ConstRt());
}
void EmitXorConstRs(int) {
    EmitLogicConst(CXor, ConstRs());
}
void EmitNorConstRt(int) {
    EmitLogicConst(CNor, ConstRt());
}
void EmitNorConstRs(int) {
    EmitLogicConst(CNor, ConstRs());
}

void FoldSetLess() {
    SetC(Rd(), (s64)C(Rs()) < (s64)C(Rt()) ? 1 : 0);
}
void FoldSetLessU() {
    SetC(Rd(), C(Rs()) < C(Rt()) ? 1 : 0);
}
// The same high-then-low scheme as the immediate form, with EDX as scratch because EAX must keep
// the 1. Equal registers fall through both steps and give 0.
void EmitCompare(bool isSigned) {
    const int rs = Rs(), rt = Rt();
    xMovRegImm(eax, 1);
    xMovMemToReg(edx, Hi(rs));
    xCmpRegMem(edx, Hi(rt));
    u8* done[2];
    done[0] = Jump8(isSigned ? xcc_L : xcc_B);
    u8* const zero = Jump8(isSigned ? xcc_G : xcc_A);
    xMovMemToReg(edx, Lo(rs));
    xCmpRegMem(edx, Lo(rt));
    done[1] = Jump8(xcc_B);
    EndCompare(Rd(), done, 2, zero);
}
// The comparison reads v against the constant; with rs the constant, rd = (c < v), so the
// jumps are those of v > c.
void EmitCompareConst(bool isSigned, bool rsIsConst) {
    const ConstPair p = rsIsConst ? ConstRs() : ConstRt();
    const xCondition less = isSigned ? xcc_L : xcc_B, greater = isSigned ? xcc_G : xcc_A;
    xMovRegImm(eax, 1);
    xCmpMemImm(Hi(p.v), (s32)CWord(p.c, 1));
    u8* done[2];
    done[0] = Jump8(rsIsConst ? greater : less);
    u8* const zero = Jump8(rsIsConst ? less : greater);
    xCmpMemImm(Lo(p.v), (s32)CWord(p.c, 0));
    done[1] = Jump8(rsIsConst ? xcc_A : xcc_B);
    EndCompare(Rd(), done, 2, zero);
}
void EmitSetLess(int) {
    EmitCompare(true);
}
void EmitSetLessU(int) {
    EmitCompare(false);
}
void EmitSetLessConstRt(int) {
    EmitCompareConst(true, false);
}
void EmitSetLessConstRs(int) {
    EmitCompareConst(true, true);
}
void EmitSetLessUConstRt(int) {
    EmitCompareConst(false, false);
}
void EmitSetLessUConstRs(int) {
    EmitCompareConst(false, true);
}

const int kRdRsRt = RecOperandFlags::RdRsRt;

} // namespace

// ---- the entries ----

void eeRec_ADDI() {
    eeRecompileRtRsImm(FoldAddImm32, EmitAddImm32);
}
void eeRec_ADDIU() {
    eeRecompileRtRsImm(FoldAddImm32, EmitAddImm32);
}
void eeRec_DADDI() {
    eeRecompileRtRsImm(FoldAddImm64, EmitAddImm64);
}
void eeRec_DADDIU() {
    eeRecompileRtRsImm(FoldAddImm64, EmitAddImm64);
}
void eeRec_SLTI() {
    eeRecompileRtRsImm(FoldSetLessImm, EmitSetLessImm);
}
void eeRec_SLTIU() {
    eeRecompileRtRsImm(FoldSetLessImmU, EmitSetLessImmU);
}
void eeRec_ANDI() {
    eeRecompileRtRsImm(FoldAndImm, EmitAndImm);
}
void eeRec_ORI() {
    eeRecompileRtRsImm(FoldOrImm, EmitOrImm);
}
void eeRec_XORI() {
    eeRecompileRtRsImm(FoldXorImm, EmitXorImm);
}

void eeRec_ADD() {
    // The constant-rs emitter comes before the constant-rt one in all these calls. Swapping them
    // would still compile, but would take a constant from a register that has none.
    eeRecompileRdRsRt(FoldAdd32, EmitAdd32ConstRs, EmitAdd32ConstRt, EmitAdd32, kRdRsRt);
}
void eeRec_ADDU() {
    eeRecompileRdRsRt(FoldAdd32, EmitAdd32ConstRs, EmitAdd32ConstRt, EmitAdd32, kRdRsRt);
}
void eeRec_SUB() {
    eeRecompileRdRsRt(FoldSub32, EmitSub32ConstRs, EmitSub32ConstRt, EmitSub32, kRdRsRt);
}
void eeRec_SUBU() {
    eeRecompileRdRsRt(FoldSub32, EmitSub32ConstRs, EmitSub32ConstRt, EmitSub32, kRdRsRt);
}
void eeRec_DADD() {
    eeRecompileRdRsRt(FoldAdd64, EmitAdd64ConstRs, EmitAdd64ConstRt, EmitAdd64, kRdRsRt);
}
void eeRec_DADDU() {
    eeRecompileRdRsRt(FoldAdd64, EmitAdd64ConstRs, EmitAdd64ConstRt, EmitAdd64, kRdRsRt);
}
void eeRec_DSUB() {
    eeRecompileRdRsRt(FoldSub64, EmitSub64ConstRs, EmitSub64ConstRt, EmitSub64, kRdRsRt);
}
void eeRec_DSUBU() {
    eeRecompileRdRsRt(FoldSub64, EmitSub64ConstRs, EmitSub64ConstRt, EmitSub64, kRdRsRt);
}
void eeRec_AND() {
    eeRecompileRdRsRt(FoldAnd, EmitAndConstRs, EmitAndConstRt, EmitAnd, kRdRsRt);
}
void eeRec_OR() {
    eeRecompileRdRsRt(FoldOr, EmitOrConstRs, EmitOrConstRt, EmitOr, kRdRsRt);
}
void eeRec_XOR() {
    eeRecompileRdRsRt(FoldXor, EmitXorConstRs, EmitXorConstRt, EmitXor, kRdRsRt);
}
void eeRec_NOR() {
    eeRecompileRdRsRt(FoldNor, EmitNorConstRs, EmitNorConstRt, EmitNor, kRdRsRt);
}
void eeRec_SLT() {
    eeRecompileRdRsRt(FoldSetLess, EmitSetLessConstRs, EmitSetLessConstRt, EmitSetLess, kRdRsRt);
}
void eeRec_SLTU() {
    eeRecompileRdRsRt(FoldSetLessU, EmitSetLessUConstRs, EmitSetLessUConstRt, EmitSetLessU,
                      kRdRsRt);
}

// ---- SA moves ----

static xIndirectOperand Sa() {
    return ptr32[&eeRegs.sa];
}

// SA receives (rs ^ imm) & 15. The generated code masks both sides before the XOR, which gives the
// same bits: rs = 0x13 and imm = 5 give 3 ^ 5 = 6.
void eeRec_MTSAB() {
    const int rs = eeRecRs();
    const u32 imm = eeRecImmU();
    if (eeIsConstGpr(rs)) {
        xMovMemImm(Sa(), (s32)((eeConstGpr(rs).UL[0] ^ imm) & 15));
        return;
    }
    eeMoveGprLowToHostReg(rs, eax.Id);
    xAluRegImm(xAND, eax, 15);
    xAluRegImm(xXOR, eax, (s32)(imm & 15));
    xMovRegToMem(Sa(), eax);
}

// Takes a halfword count of 0 to 7 and doubles it, so SA ends up even and at most 14. For rs = 9
// and imm = 3: 1 ^ 3 = 2, stored as 4.
void eeRec_MTSAH() {
    const int rs = eeRecRs();
    const u32 imm = eeRecImmU();
    if (eeIsConstGpr(rs)) {
        xMovMemImm(Sa(), (s32)(((eeConstGpr(rs).UL[0] ^ imm) & 7) * 2));
        return;
    }
    eeMoveGprLowToHostReg(rs, eax.Id);
    xAluRegImm(xAND, eax, 7);
    xAluRegImm(xXOR, eax, (s32)(imm & 7));
    xShiftRegImm(xSHL, eax, 1);
    xMovRegToMem(Sa(), eax);
}

void eeRec_MTSA() {
    const int rs = eeRecRs();
    if (eeIsConstGpr(rs)) {
        xMovMemImm(Sa(), (s32)(eeConstGpr(rs).UL[0] & 15));
        return;
    }
    // The newest value of rs may sit in a host register instead of its home, so XMM is asked
    // first, then MMX, and memory is read only if neither holds it.
    const int xmm = hostXmmCheck(rs, HostXmmGpr, HostMode::Read);
    const int mm = xmm >= 0 ? -1 : hostMmxCheck(rs, HostMode::Read);
    if (xmm >= 0) {
        xSimdOpRegMem(xOp::MOVSS_STORE, hostXmm(xmm), Sa());
    } else if (mm >= 0) {
        xMmxOpRegMem(xOp::MOVD_STORE, hostMm(mm), Sa());
        hostMmxUsed = 1;
    } else {
        xMovMemToReg(eax, Lo(rs));
        xMovRegToMem(Sa(), eax);
    }
    // The paths above store a full 32-bit word, so the range 0 to 15 is enforced here, once for
    // all three.
    xAluMemImm(xAND, Sa(), 15);
}

void eeRec_MFSA() {
    const int rd = eeRecRd();
    // Guest register 0 reads as zero and must not be written.
    if (rd == 0) return;
    // Also before the cached paths: a constant may have a loaded copy, and its constant
    // would otherwise outlive the SA written into the copy.
    eeDelConstGpr(rd);
    // Loaded as well as written: the slot goes home whole, and bits 64-127 must be rd's.
    const int xmm = hostXmmCheck(rd, HostXmmGpr, HostMode::Read | HostMode::Write);
    if (xmm >= 0) {
        // SA zero-extended into bits 0-63, one word at a time; bits 64-127 stay.
        xMovMemToReg(eax, Sa());
        // PINSRW replaces one 16-bit lane and keeps the rest. Lanes 0 and 1 take the two halves of
        // SA, lanes 2 and 3 the zero that extends it to 64 bits.
        xPinsrw(hostXmm(xmm), eax, 0);
        xShiftRegImm(xSHR, eax, 16);
        xPinsrw(hostXmm(xmm), eax, 1);
        xAluRegReg(xXOR, eax, eax);
        xPinsrw(hostXmm(xmm), eax, 2);
        xPinsrw(hostXmm(xmm), eax, 3);
        return;
    }
    const int mm = hostMmxCheck(rd, HostMode::Write);
    if (mm >= 0) {
        // MOVD into an MMX register clears its upper 32 bits, so all 64 bits are replaced and the
        // old value does not have to be loaded, unlike in the XMM case.
        xMmxOpRegMem(xOp::MOVD_LOAD, hostMm(mm), Sa());
        hostMmxUsed = 1;
        return;
    }
    xMovMemToReg(eax, Sa());
    hostXmmSyncGpr(rd, 2);
    hostMmxSyncReg(rd, 2);
    // Only bits 0-63 of the home are written, with the high word 0 as the zero extension of SA.
    xMovRegToMem(Lo(rd), eax);
    xMovMemImm(Hi(rd), 0);
}
