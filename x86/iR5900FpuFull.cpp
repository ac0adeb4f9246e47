// The EE recompiler's FPU in full mode: the R5900 knows no infinities or NaNs (exponent 255
// is an ordinary binade up to (2 - 2^-23) x 2^128), saturates what is out of range, flushes
// what is tiny and drops the bits the smaller addend loses in alignment. Operands are
// widened to doubles with those rules, the operation runs in SSE2 double precision, and the
// result is narrowed back with the R5900's overflow and underflow rules and FCR31's flags.

#include "iR5900Fpu.h"
#include "iR5900FpuEmit.h"

#include "FPU.h"
#include "System/Config.h"
#include "iR5900.h"

#include "Utilities/Console.h"

#include <optional>

using namespace FpuEmit;

namespace {

// Lane 0 is the operand; the other lanes keep what the register holds, or are zero where
// the operation leaves them alone anyway.
__aligned16 const u32 s_posExp255[4] = {0x7F800000, 0, 0, 0};
__aligned16 const u32 s_negExp255[4] = {0xFF800000, 0, 0, 0};
__aligned16 const u32 s_singleExpUnit[4] = {0x00800000, 0, 0, 0};
__aligned16 const u64 s_doubleExpUnit[2] = {0x0010000000000000ull, 0};
__aligned16 const u64 s_two128[2] = {0x47F0000000000000ull, 0};
__aligned16 const u64 s_two129[2] = {0x4800000000000000ull, 0};
__aligned16 const u64 s_twoMinus126[2] = {0x3810000000000000ull, 0};
__aligned16 const u64 s_doubleAbsMask[2] = {0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
// A single becomes a double with its sign, exponent 0x400 and its 32 bits as the low half
// of the mantissa: the doubles order as the singles do by sign and magnitude.
__aligned16 const u32 s_keyAnd[4] = {0xFFFFFFFF, 0x80000000, 0, 0};
__aligned16 const u32 s_keyOr[4] = {0, 0x40000000, 0, 0};

// The slots borrowed on a register shortage are saved here.
__aligned16 u8 s_borrowSpill[4][16];
// eeMxcsr with round to nearest, and with round toward minus infinity (FpuNegDivHack's
// DIV_S): one word each, since generated code reads them when it runs, long after both
// were written.
u32 s_mxcsrNearest;
u32 s_mxcsrDown;

constexpr SimdOpcodeDesc CVTSS2SD{0xF3, 0, 0x5A};
constexpr SimdOpcodeDesc CVTSD2SS{0xF2, 0, 0x5A};

const s32 FlagsOU = 0x0000C000;
const s32 FlagsOverflow = 0x00008010;  // O, SO
const s32 FlagsUnderflow = 0x00004008; // U, SU
const s32 FlagsInvalid = 0x00020040;   // I, SI
const s32 FlagsDivide = 0x00010020;    // D, SD
const s32 FlagsDI = 0x00030000;
const s32 FlagC = 0x00800000;

xIndirectOperand Fcr31() {
    return Mem(&fpuRegs.fprc[31]);
}
xIndirectOperand AccFlag() {
    return Mem(&fpuRegs.ACCflag);
}

void LoadFs(int to, int info) {
    if (info & 0x04)
        Movss(to, SlotS(info));
    else
        xSimdOpRegMem(xOp::MOVSS_LOAD, X(to), Mem(&fpuRegs.fpr[Fs()]));
}
void LoadFt(int to, int info) {
    if (info & 0x08)
        Movss(to, SlotT(info));
    else
        xSimdOpRegMem(xOp::MOVSS_LOAD, X(to), Mem(&fpuRegs.fpr[Ft()]));
}
void LoadAcc(int to, int info) {
    if (info & 0x40)
        Movss(to, SlotA(info));
    else
        xSimdOpRegMem(xOp::MOVSS_LOAD, X(to), Mem(&fpuRegs.ACC));
}


// Rounding toward nearest (or toward minus infinity for DIV_S with FpuNegDivHack) while
// the operation runs; true when MXCSR was loaded and must be put back.
bool OverrideRounding(bool towardMinus) {
    const u32 round = eeMxcsr & 0x6000;
    if (towardMinus) {
        if (round == 0x2000) return false;
        s_mxcsrDown = (eeMxcsr & ~0x4000u) | 0x2000;
        Ldmxcsr(&s_mxcsrDown);
    } else {
        if (round == 0) return false;
        s_mxcsrNearest = eeMxcsr & ~0x6000u;
        Ldmxcsr(&s_mxcsrNearest);
    }
    return true;
}

// The temporaries of one instruction. They come from the cache; when every slot it may
// hand out is needed, the instruction's error line is written (once) and a slot that none
// of its operands occupies is borrowed: saved first and restored by Release, so the code
// is emitted whole and no cached guest register is lost. ECX and EDX are the x86 scratch
// registers: the x86 cache gives up everything first.
class Temps {
public:
    Temps(int info, bool writesFd, const char* shortageLine) : m_shortageLine(shortageLine) {
        hostGprFreeAll();
        if (info & 0x04) m_used |= 1u << SlotS(info);
        if (info & 0x08) m_used |= 1u << SlotT(info);
        if (info & 0x40) m_used |= 1u << SlotA(info);
        if (writesFd) m_used |= 1u << SlotD(info);
    }
    int Take() {
        int slot = -1;
        if (Obtainable()) {
            slot = hostXmmAllocTemp(-1, 1);
            m_cached |= 1u << slot;
        } else {
            if (!m_reported && m_shortageLine) MainConsole.WriteError("%s", m_shortageLine);
            m_reported = true;
            for (int s = 0; s < 8 && slot < 0; ++s)
                if (!((m_used | m_cached | m_borrowedMask) & (1u << s))) slot = s;
            // Every slot is this instruction's: the allocation fails and the block is
            // compiled again through the interpreter.
            if (slot < 0) return hostXmmAllocTemp(-1, 1);
            m_borrowed[m_borrowCount] = slot;
            xMovpsStore(xMOVAPS, ptr[s_borrowSpill[m_borrowCount]], X(slot));
            ++m_borrowCount;
            m_borrowedMask |= 1u << slot;
        }
        return slot;
    }

    // At the end of the instruction's code (not in a destructor: a block abandoned by an
    // exception needs no restoring code, and the caches start afresh with the next block).
    void Release() {
        while (m_borrowCount > 0) {
            --m_borrowCount;
            xMovpsLoad(xMOVAPS, X(m_borrowed[m_borrowCount]), ptr[s_borrowSpill[m_borrowCount]]);
        }
        m_borrowedMask = 0;
        for (int s = 0; s < 8; ++s)
            if (m_cached & (1u << s)) hostXmmFree(s);
        m_cached = 0;
    }

private:
    static bool Obtainable() {
        for (u32 i = 0; i < hostXmmSlotLimit; ++i)
            if (!hostXmmSlots[i].inUse || !hostXmmSlots[i].needed) return true;
        return false;
    }

    const char* m_shortageLine;
    u32 m_used = 0, m_cached = 0, m_borrowedMask = 0;
    int m_borrowed[4] = {};
    int m_borrowCount = 0;
    bool m_reported = false;
};

} // namespace

void fpuFullToDouble(int x) {
    xSimdOpRegMem(xOp::UCOMISS, X(x), Mem(s_posExp255));
    u8* toSpecial = Jump8(xcc_E); // equal, or unordered: every other exponent-255 pattern
    xSimdOpRegMem(xOp::UCOMISS, X(x), Mem(s_negExp255));
    u8* toSpecial2 = Jump8(xcc_E);
    xSimdOpRegReg(CVTSS2SD, X(x), X(x));
    u8* toDone = Jump8(xcc_Always);
    xFixupJump8(toSpecial);
    xFixupJump8(toSpecial2);
    // One binade down as a single, one up as a double.
    xSimdOpRegMem(xOp::PSUBD, X(x), Wide(s_singleExpUnit));
    xSimdOpRegReg(CVTSS2SD, X(x), X(x));
    xSimdOpRegMem(xOp::PADDQ, X(x), Wide(s_doubleExpUnit));
    xFixupJump8(toDone);
}

void fpuFullToPs2(int x, int t, FpuNarrowing variant, bool accumulator) {
    const bool flags = variant != FpuNarrowing::Silent;
    if (flags) xAluMemImm(xAND, Fcr31(), ~FlagsOU);
    if (accumulator) xAluMemImm(xAND, AccFlag(), ~1);
    xMovapsRegReg(xMOVAPS, X(t), X(x));
    xSimdOpRegMem(xOp::ANDPD, X(t), Wide(s_doubleAbsMask));
    xSimdOpRegMem(xOp::UCOMISD, X(t), Wide(s_two128));
    u8* toLarge = Jump8(xcc_AE);
    xSimdOpRegMem(xOp::UCOMISD, X(t), Wide(s_twoMinus126));
    u8* toTiny = Jump8(xcc_B);
    // 2^-126 <= |x| < 2^128: a normal single, or 2^128 itself (exponent 255, mantissa 0)
    // when the rounding carries into it.
    xSimdOpRegReg(CVTSD2SS, X(x), X(x));
    // The other ranges take more than a short jump can reach.
    xForwardJump toEnd1(4);

    xFixupJump8(toLarge);
    xSimdOpRegMem(xOp::UCOMISD, X(t), Wide(s_two129));
    u8* toOverflow = Jump8(xcc_AE);
    // 2^128 <= |x| < 2^129: converted one binade down, then raised into exponent 255. A
    // rounding that carries out of that binade reaches 2^129: an overflow (raising the
    // single infinity would turn it into a zero of the other sign).
    xSimdOpRegMem(xOp::PSUBQ, X(x), Wide(s_doubleExpUnit));
    xSimdOpRegReg(CVTSD2SS, X(x), X(x));
    xSimdOpRegReg(xOp::MOVD_STORE, X(x), ecx);
    xAluRegImm(xAND, ecx, 0x7FFFFFFF);
    xCmpRegImm(ecx, 0x7F800000);
    u8* toSaturate = Jump8(xcc_E);
    xSimdOpRegMem(xOp::PADDD, X(x), Wide(s_singleExpUnit));
    u8* toEnd2 = Jump8(xcc_Always);

    // |x| >= 2^129: the largest magnitude with x's sign.
    xFixupJump8(toOverflow);
    xSimdOpRegReg(CVTSD2SS, X(x), X(x));
    xFixupJump8(toSaturate);
    xSimdOpRegMem(xOp::ORPS, X(x), Wide(s_absMask));
    if (flags) xAluMemImm(xOR, Fcr31(), FlagsOverflow);
    if (accumulator) xAluMemImm(xOR, AccFlag(), 1);
    u8* toEnd3 = Jump8(xcc_Always);

    // |x| < 2^-126.
    xFixupJump8(toTiny);
    u8* toEnd4 = nullptr;
    if (variant == FpuNarrowing::Adder) {
        xSimdOpRegReg(xOp::XORPD, X(t), X(t));
        xSimdOpRegReg(xOp::UCOMISD, X(x), X(t));
        u8* toNonZero = Jump8(xcc_NE);
        xSimdOpRegReg(CVTSD2SS, X(x), X(x));
        xSimdOpRegMem(xOp::ANDPS, X(x), Wide(s_signMask));
        toEnd4 = Jump8(xcc_Always);
        xFixupJump8(toNonZero);
        // Sign and the mantissa's top 23 bits with a zero exponent.
        xAluMemImm(xOR, Fcr31(), FlagsUnderflow);
        xMovapsRegReg(xMOVAPS, X(t), X(x));
        xXmmShiftImm(xPSLL.Q, X(x), 12);
        xXmmShiftImm(xPSRL.Q, X(x), 41);
        xXmmShiftImm(xPSRL.Q, X(t), 63);
        xXmmShiftImm(xPSLL.Q, X(t), 31);
        xSimdOpRegReg(xOp::POR, X(x), X(t));
    } else {
        if (variant == FpuNarrowing::Multiplier) {
            xSimdOpRegReg(xOp::XORPD, X(t), X(t));
            xSimdOpRegReg(xOp::UCOMISD, X(x), X(t));
            u8* toZero = Jump8(xcc_E);
            xAluMemImm(xOR, Fcr31(), FlagsUnderflow);
            xFixupJump8(toZero);
        }
        xSimdOpRegReg(CVTSD2SS, X(x), X(x));
        xSimdOpRegMem(xOp::ANDPS, X(x), Wide(s_signMask));
    }
    toEnd1.SetTarget();
    xFixupJump8(toEnd2);
    xFixupJump8(toEnd3);
    if (toEnd4) xFixupJump8(toEnd4);
}

void fpuFullAlignOperands(int a, int b, int scratch) {
    // d, in ECX: the exponent of a less that of b.
    const ExponentGap gap = CompareExponents(a, b);
    // -24 to -1: a loses its -d - 1 lowest bits.
    xGroup3Reg(xNEG, ecx);
    DroppedBitsMask(scratch);
    xSimdOpRegReg(xOp::ANDPS, X(a), X(scratch));
    u8* toEnd1 = Jump8(xcc_Always);
    // 25 or more: b is a zero of its sign.
    xFixupJump8(gap.atLeast25);
    xSimdOpRegMem(xOp::ANDPS, X(b), Wide(s_signMask));
    u8* toEnd2 = Jump8(xcc_Always);
    // 1 to 24: b loses its d - 1 lowest bits.
    xFixupJump8(gap.from1To24);
    DroppedBitsMask(scratch);
    xSimdOpRegReg(xOp::ANDPS, X(b), X(scratch));
    u8* toEnd3 = Jump8(xcc_Always);
    // -25 or less: a is a zero of its sign.
    xFixupJump8(gap.atMostMinus25);
    xSimdOpRegMem(xOp::ANDPS, X(a), Wide(s_signMask));
    for (u8* j : {gap.equal, toEnd1, toEnd2, toEnd3})
        xFixupJump8(j);
}

namespace {

const char* const AddSubShortage = "FPU: ADD/SUB Allocation Error!";

// ADD, SUB and their accumulator forms.
void FullAddSub(int info, int dest, bool subtract, bool accumulator) {
    Temps temps(info, !accumulator, AddSubShortage);
    const int a = temps.Take(), b = temps.Take(), t = temps.Take();
    LoadFs(a, info);
    LoadFt(b, info);
    fpuFullAlignOperands(a, b, t);
    fpuFullToDouble(a);
    fpuFullToDouble(b);
    xSimdOpRegReg(subtract ? xOp::SUBSD : xOp::ADDSD, X(a), X(b));
    fpuFullToPs2(a, t, FpuNarrowing::Adder, accumulator);
    Movss(dest, a);
    temps.Release();
}

// p = fs * ft narrowed as a product (a and b hold fs and ft, p is a). With FpuMulHack a
// replacement product skips the multiplication and every flag; before a multiply-add it
// also clears O and U, since the replacement never overflows and an O left by an earlier
// instruction must not make the sum saturate.
void FullProduct(int info, int a, int b, int t, bool accumulator, bool beforeAddition) {
    LoadFs(a, info);
    LoadFt(b, info);
    std::optional<xForwardJump> skip;
    if (EmuConfig.Gamefixes.FpuMulHack) {
        xSimdOpRegReg(xOp::MOVD_STORE, X(a), ecx);
        xSimdOpRegReg(xOp::MOVD_STORE, X(b), edx);
        xCallRel32((const void*)&fpuMulHackCheck);
        xTestRegReg(eax, eax);
        u8* toMultiply = Jump8(xcc_E);
        xSimdOpRegReg(xOp::MOVD_LOAD, X(a), eax);
        if (beforeAddition) xAluMemImm(xAND, Fcr31(), ~FlagsOU);
        skip.emplace(4);
        xFixupJump8(toMultiply);
    }
    fpuFullToDouble(a);
    fpuFullToDouble(b);
    xSimdOpRegReg(xOp::MULSD, X(a), X(b));
    fpuFullToPs2(a, t, FpuNarrowing::Multiplier, accumulator);
    if (skip) skip->SetTarget();
}

void FullMul(int info, int dest, bool accumulator) {
    Temps temps(info, !accumulator, nullptr);
    const int a = temps.Take(), b = temps.Take(), t = temps.Take();
    FullProduct(info, a, b, t, accumulator, false);
    Movss(dest, a);
    temps.Release();
}

// The largest magnitude with r's sign into dest, with O and SO (and the accumulator's
// overflow word in the accumulator forms).
void Saturate(int r, int dest, bool accumulator) {
    xSimdOpRegMem(xOp::ORPS, X(r), Wide(s_absMask));
    xAluMemImm(xAND, Fcr31(), ~FlagsOU);
    xAluMemImm(xOR, Fcr31(), FlagsOverflow);
    if (accumulator) xAluMemImm(xOR, AccFlag(), 1);
    Movss(dest, r);
}

// MADD, MSUB, MADDA, MSUBA: dest = ACC +- fs * ft.
void FullMaddMsub(int info, int dest, bool subtract, bool accumulator) {
    Temps temps(info, !accumulator, nullptr);
    const int p = temps.Take(), q = temps.Take(), c = temps.Take(), t = temps.Take();
    FullProduct(info, p, q, t, false, true);
    LoadAcc(c, info);
    fpuFullAlignOperands(c, p, t);

    // The product overflowed.
    xTestMemImm(Fcr31(), 0x8000);
    s32* toNoProductOverflow = xJeRel32(0);
    if (subtract) xSimdOpRegMem(xOp::XORPS, X(p), Wide(s_signMask));
    Saturate(p, dest, accumulator);
    xForwardJump done1(4);
    eeRecPatchRel32ToHere(toNoProductOverflow);

    // The accumulator overflowed earlier.
    fpuFullToDouble(p);
    xTestMemImm(AccFlag(), 1);
    u8* toNoAccOverflow = Jump8(xcc_E);
    Saturate(c, dest, accumulator);
    xForwardJump done2(4);
    xFixupJump8(toNoAccOverflow);

    fpuFullToDouble(c);
    xSimdOpRegReg(subtract ? xOp::SUBSD : xOp::ADDSD, X(c), X(p));
    fpuFullToPs2(c, t, FpuNarrowing::Adder, accumulator);
    Movss(dest, c);
    done1.SetTarget();
    done2.SetTarget();
    temps.Release();
}

// XORPS z, z; CMPEQSS z, r; ZF clear (JNE) when r is zero.
void TestZero(int r, int z) {
    xSimdOpRegReg(xOp::XORPS, X(z), X(z));
    xCmpeqssRegReg(X(z), X(r));
    xSimdOpRegReg(MOVMSKPS, eax, X(z));
    xTestRegImm(eax, 1);
}

// I and SI when the dividend a is zero too, else D and SD.
void ZeroDivisorFlags(int a, int z) {
    TestZero(a, z);
    u8* toDivide = Jump8(xcc_E);
    xAluMemImm(xOR, Fcr31(), FlagsInvalid);
    u8* toEnd = Jump8(xcc_Always);
    xFixupJump8(toDivide);
    xAluMemImm(xOR, Fcr31(), FlagsDivide);
    xFixupJump8(toEnd);
}

// DIV and RSQRT: fs into a and ft into b, D and I cleared, then `divisor(b)` readies the
// divisor. A zero one gives the largest magnitude (with the sign of both operands when
// `signOfBoth`, else fs's) and D or I; else `divide(a, b)` leaves the double quotient in a,
// which is narrowed silently. fd gets a.
template <typename Divisor, typename Divide>
void FullQuotient(int info, const char* shortageLine, bool towardMinus, bool signOfBoth,
                  Divisor divisor, Divide divide) {
    Temps temps(info, true, shortageLine);
    const int a = temps.Take(), b = temps.Take(), t = temps.Take();
    const bool restore = OverrideRounding(towardMinus);
    LoadFs(a, info);
    LoadFt(b, info);
    xAluMemImm(xAND, Fcr31(), ~FlagsDI);
    divisor(b);
    TestZero(b, t);
    u8* toDivide = Jump8(xcc_E);
    ZeroDivisorFlags(a, t);
    if (signOfBoth) xSimdOpRegReg(xOp::XORPS, X(a), X(b));
    xSimdOpRegMem(xOp::ORPS, X(a), Wide(s_absMask));
    xForwardJump done(4);
    xFixupJump8(toDivide);
    divide(a, b);
    fpuFullToPs2(a, t, FpuNarrowing::Silent, false);
    done.SetTarget();
    Movss(SlotD(info), a);
    if (restore) Ldmxcsr(&eeMxcsr);
    temps.Release();
}

void FullDiv(int info) {
    FullQuotient(
        info, "FPU: DIV Allocation Error!", EmuConfig.Gamefixes.FpuNegDivHack, true, [](int) {},
        [](int a, int b) {
            fpuFullToDouble(a);
            fpuFullToDouble(b);
            xSimdOpRegReg(xOp::DIVSD, X(a), X(b));
        });
}

// A negative operand sets I and SI and loses its sign.
void NegativeOperand(int r) {
    xSimdOpRegReg(MOVMSKPS, eax, X(r));
    xTestRegImm(eax, 1);
    u8* toPositive = Jump8(xcc_E);
    xAluMemImm(xOR, Fcr31(), FlagsInvalid);
    xSimdOpRegMem(xOp::ANDPS, X(r), Wide(s_absMask));
    xFixupJump8(toPositive);
}

void FullSqrt(int info) {
    Temps temps(info, true, "FPU: SQRT Allocation Error!");
    const int d = SlotD(info);
    const int t = temps.Take();
    const bool restore = OverrideRounding(false);
    LoadFt(d, info);
    xAluMemImm(xAND, Fcr31(), ~FlagsDI);
    NegativeOperand(d);
    fpuFullToDouble(d);
    xSimdOpRegReg(xOp::SQRTSD, X(d), X(d));
    fpuFullToPs2(d, t, FpuNarrowing::Silent, false);
    if (restore) Ldmxcsr(&eeMxcsr);
    temps.Release();
}

void FullRsqrt(int info) {
    FullQuotient(info, "FPU: RSQRT Allocation Error!", false, false, NegativeOperand,
                 [](int a, int b) {
                     fpuFullToDouble(b);
                     fpuFullToDouble(a);
                     xSimdOpRegReg(xOp::SQRTSD, X(b), X(b));
                     xSimdOpRegReg(xOp::DIVSD, X(a), X(b));
                 });
}

void Key(int x) {
    xSimdOpRegRegImm(xOp::PSHUFD, X(x), X(x), 0);
    xSimdOpRegMem(xOp::PAND, X(x), Wide(s_keyAnd));
    xSimdOpRegMem(xOp::POR, X(x), Wide(s_keyOr));
}

void FullMinMax(int info, bool max) {
    Temps temps(info, true, nullptr);
    const int a = temps.Take(), b = temps.Take();
    LoadFs(a, info);
    LoadFt(b, info);
    xAluMemImm(xAND, Fcr31(), ~FlagsOU);
    Key(a);
    Key(b);
    xSimdOpRegReg(max ? xOp::MAXSD : xOp::MINSD, X(a), X(b));
    Movss(SlotD(info), a);
    temps.Release();
}

void FullCompare(int info, xCondition setWhen) {
    Temps temps(info, false, nullptr);
    const int a = temps.Take(), b = temps.Take();
    LoadFs(a, info);
    LoadFt(b, info);
    fpuFullToDouble(a);
    fpuFullToDouble(b);
    xSimdOpRegReg(xOp::UCOMISD, X(a), X(b));
    u8* toSet = Jump8(setWhen);
    xAluMemImm(xAND, Fcr31(), ~FlagC);
    u8* toEnd = Jump8(xcc_Always);
    xFixupJump8(toSet);
    xAluMemImm(xOR, Fcr31(), FlagC);
    xFixupJump8(toEnd);
    temps.Release();
}

void FullSignOp(int info, const SimdOpcodeDesc& op, const u32* mask) {
    const int d = SlotD(info);
    LoadFs(d, info);
    xAluMemImm(xAND, Fcr31(), ~FlagsOU);
    xSimdOpRegMem(op, X(d), Wide(mask));
}

} // namespace

void recADD_S_full(int info) {
    FullAddSub(info, SlotD(info), false, false);
}
void recSUB_S_full(int info) {
    FullAddSub(info, SlotD(info), true, false);
}
void recADDA_S_full(int info) {
    FullAddSub(info, SlotA(info), false, true);
}
void recSUBA_S_full(int info) {
    FullAddSub(info, SlotA(info), true, true);
}
void recMUL_S_full(int info) {
    FullMul(info, SlotD(info), false);
}
void recMULA_S_full(int info) {
    FullMul(info, SlotA(info), true);
}
void recMADD_S_full(int info) {
    FullMaddMsub(info, SlotD(info), false, false);
}
void recMSUB_S_full(int info) {
    FullMaddMsub(info, SlotD(info), true, false);
}
void recMADDA_S_full(int info) {
    FullMaddMsub(info, SlotA(info), false, true);
}
void recMSUBA_S_full(int info) {
    FullMaddMsub(info, SlotA(info), true, true);
}
void recDIV_S_full(int info) {
    FullDiv(info);
}
void recSQRT_S_full(int info) {
    FullSqrt(info);
}
void recRSQRT_S_full(int info) {
    FullRsqrt(info);
}
void recMIN_S_full(int info) {
    FullMinMax(info, false);
}
void recMAX_S_full(int info) {
    FullMinMax(info, true);
}
void recC_EQ_full(int info) {
    FullCompare(info, xcc_E);
}
void recC_LT_full(int info) {
    FullCompare(info, xcc_B);
}
void recC_LE_full(int info) {
    FullCompare(info, xcc_BE);
}
void recNEG_S_full(int info) {
    FullSignOp(info, xOp::XORPS, s_signMask);
}
void recABS_S_full(int info) {
    FullSignOp(info, xOp::ANDPS, s_absMask);
}
