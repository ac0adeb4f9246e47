// The EE's floating-point coprocessor (COP1) in the interpreter.
//
// The R5900 FPU has no infinities, NaNs or denormals: operands are clamped before use
// (zero/denormal exponent -> signed zero, exponent 255 -> largest finite value) and
// results are checked after (infinity -> largest finite value with O/SO, denormal -> zero
// with U/SU). Arithmetic is done in double precision and rounded once to single.
//
// The core thread runs with the guest's rounding and flush settings loaded into the host
// MXCSR; these handlers must not depend on them, so they compute under a round-to-nearest,
// no-flush MXCSR of their own (MxcsrScope.h).

#include "FPU.h"

#include "FloatBits.h"
#include "MxcsrScope.h"
#include "R5900.h"
#include "R5900Internal.h"
#include "R5900OpCodeTables.h"
#include "Vtlb.h"
#include "Utilities/Console.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

alignas(16) EeFpuRegs fpuRegs;

bool fpuCondition() {
    return (fpuRegs.fprc[31] & FpuFlag::C) != 0;
}

namespace {

constexpr u32 OverflowFlags = FpuFlag::O | FpuFlag::SO;  // 0x8010
constexpr u32 UnderflowFlags = FpuFlag::U | FpuFlag::SU; // 0x4008
constexpr u32 DivideFlags = FpuFlag::D | FpuFlag::SD;    // 0x10020
constexpr u32 InvalidFlags = FpuFlag::I | FpuFlag::SI;   // 0x20040

constexpr u32 SignBit = 0x80000000u;
constexpr u32 MaxFinite = 0x7F7FFFFFu;

// ft and rt share bits 16-20, fs and rd bits 11-15, fd and sa bits 6-10.
__fi u32 FieldFt() {
    return EeField::Rt(eeRegs.code);
}
__fi u32 FieldFs() {
    return EeField::Rd(eeRegs.code);
}
__fi u32 FieldFd() {
    return EeField::Sa(eeRegs.code);
}

__fi u32& Fpr(u32 n) {
    return fpuRegs.fpr[n].UL;
}
__fi u32& Fcr31() {
    return fpuRegs.fprc[31];
}

__fi u32 Exponent(u32 bits) {
    return (bits >> 23) & 0xFF;
}

__fi u32 LargestWithSign(u32 sign) {
    return (sign & SignBit) | MaxFinite;
}

} // namespace

u32 fpuClampOperand(u32 bits) {
    switch (Exponent(bits)) {
    case 0:
        return bits & SignBit;
    case 255:
        return (bits & 0xFF7FFFFFu) | MaxFinite;
    default:
        return bits;
    }
}

u32 fpuCheckResult(u32 bits, u32& fcr31) {
    if ((bits & 0x7FFFFFFFu) == 0x7F800000u) {
        fcr31 |= OverflowFlags;
        return LargestWithSign(bits);
    }
    if (Exponent(bits) == 0 && (bits & 0x007FFFFFu) != 0) {
        fcr31 |= UnderflowFlags;
        return bits & SignBit;
    }
    return bits;
}

namespace {

// Infinite results become the largest finite value and denormal ones zero, without flags.
__fi u32 QuietLimit(u32 bits) {
    u32 ignored = 0;
    return fpuCheckResult(bits, ignored);
}

__fi float ClampedFloat(u32 bits) {
    return AsFloat(fpuClampOperand(bits));
}

// The result check on a value rounded once to single precision.
__fi u32 Checked(float value) {
    return fpuCheckResult(AsBits(value), Fcr31());
}

enum class Binary { Add, Sub, Mul };

__fi double Apply(Binary op, double a, double b) {
    switch (op) {
    case Binary::Add:
        return a + b;
    case Binary::Sub:
        return a - b;
    default:
        return a * b;
    }
}

// fs op ft on clamped operands, in double precision, rounded once.
__fi float ClampedArithmetic(Binary op) {
    float a = ClampedFloat(Fpr(FieldFs()));
    float b = ClampedFloat(Fpr(FieldFt()));
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(a, b);
    return mxcsr.Leave((float)Apply(op, a, b));
}

__fi void ArithmeticToFd(Binary op) {
    Fpr(FieldFd()) = Checked(ClampedArithmetic(op));
}
__fi void ArithmeticToAcc(Binary op) {
    fpuRegs.ACC.UL = Checked(ClampedArithmetic(op));
}

// MADD/MSUB: the product is rounded to single and clamped on its own (no flags) before it
// meets the clamped accumulator.
__fi void MultiplyAccumulateToFd(bool subtract) {
    float a = ClampedFloat(Fpr(FieldFs()));
    float b = ClampedFloat(Fpr(FieldFt()));
    float acc = ClampedFloat(fpuRegs.ACC.UL);
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(a, b, acc);
    const double product = ClampedFloat(AsBits((float)((double)a * b)));
    const float sum = mxcsr.Leave((float)(subtract ? acc - product : acc + product));
    Fpr(FieldFd()) = Checked(sum);
}

// MADDA/MSUBA: one expression, rounded once; the accumulator is used as it stands.
__fi void MultiplyAccumulateToAcc(bool subtract) {
    float a = ClampedFloat(Fpr(FieldFs()));
    float b = ClampedFloat(Fpr(FieldFt()));
    float acc = AsFloat(fpuRegs.ACC.UL);
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(a, b, acc);
    const double product = (double)a * b;
    const float sum = mxcsr.Leave((float)(subtract ? acc - product : acc + product));
    fpuRegs.ACC.UL = Checked(sum);
}

__fi void ClearUnderOverflow() {
    Fcr31() &= ~(FpuFlag::U | FpuFlag::O);
}

__fi void SetCompare(bool condition) {
    if (condition)
        Fcr31() |= FpuFlag::C;
    else
        Fcr31() &= ~FpuFlag::C;
}

// Compares are made on the raw values (no clamping) under the scope too: a host MXCSR with
// denormals-are-zero would make a denormal compare equal to zero.
template <typename Compare> __fi bool CompareFsFt(Compare compare) {
    float fs = AsFloat(Fpr(FieldFs()));
    float ft = AsFloat(Fpr(FieldFt()));
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(fs, ft);
    return mxcsr.Leave((u32)compare(fs, ft)) != 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------------------

void eeInterp_ADD_S() {
    ArithmeticToFd(Binary::Add);
}
void eeInterp_SUB_S() {
    ArithmeticToFd(Binary::Sub);
}
void eeInterp_MUL_S() {
    ArithmeticToFd(Binary::Mul);
}
void eeInterp_ADDA_S() {
    ArithmeticToAcc(Binary::Add);
}
void eeInterp_SUBA_S() {
    ArithmeticToAcc(Binary::Sub);
}
void eeInterp_MULA_S() {
    ArithmeticToAcc(Binary::Mul);
}
void eeInterp_MADD_S() {
    MultiplyAccumulateToFd(false);
}
void eeInterp_MSUB_S() {
    MultiplyAccumulateToFd(true);
}
void eeInterp_MADDA_S() {
    MultiplyAccumulateToAcc(false);
}
void eeInterp_MSUBA_S() {
    MultiplyAccumulateToAcc(true);
}

void eeInterp_DIV_S() {
    const u32 fs = Fpr(FieldFs());
    const u32 ft = Fpr(FieldFt());
    if (Exponent(ft) == 0) {
        Fcr31() |= Exponent(fs) != 0 ? DivideFlags : InvalidFlags;
        Fpr(FieldFd()) = LargestWithSign(fs ^ ft);
        return;
    }
    float a = ClampedFloat(fs);
    float b = ClampedFloat(ft);
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(a, b);
    Fpr(FieldFd()) = QuietLimit(AsBits(mxcsr.Leave((float)((double)a / b))));
}

void eeInterp_SQRT_S() {
    const u32 ft = Fpr(FieldFt());
    if ((ft & 0xFF800000u) == SignBit) {
        // Negative zero and negative denormals: the root of a zero.
        Fpr(FieldFd()) = SignBit;
    } else {
        if (ft & SignBit) Fcr31() |= InvalidFlags;
        float a = ClampedFloat(ft);
        NearestMxcsrScope mxcsr;
        mxcsr.Enter(a);
        Fpr(FieldFd()) = AsBits(mxcsr.Leave((float)std::sqrt(std::fabs((double)a))));
    }
    Fcr31() &= ~FpuFlag::D;
}

void eeInterp_RSQRT_S() {
    const u32 fs = Fpr(FieldFs());
    const u32 ft = Fpr(FieldFt());
    if (Exponent(ft) == 0) {
        Fcr31() |= DivideFlags;
        Fpr(FieldFd()) = LargestWithSign(fs ^ ft);
        return;
    }
    if (ft & SignBit) Fcr31() |= InvalidFlags;
    float a = ClampedFloat(fs);
    float b = ClampedFloat(ft);
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(a, b);
    const double root = ClampedFloat(AsBits((float)std::sqrt(std::fabs((double)b))));
    Fpr(FieldFd()) = QuietLimit(AsBits(mxcsr.Leave((float)(a / root))));
}

void eeInterp_ABS_S() {
    Fpr(FieldFd()) = Fpr(FieldFs()) & 0x7FFFFFFFu;
    ClearUnderOverflow();
}

void eeInterp_NEG_S() {
    Fpr(FieldFd()) = Fpr(FieldFs()) ^ SignBit;
    ClearUnderOverflow();
}

void eeInterp_MOV_S() {
    Fpr(FieldFd()) = Fpr(FieldFs());
}

void eeInterp_MAX_S() {
    const bool fsGreaterOrEqual = CompareFsFt([](float fs, float ft) { return fs >= ft; });
    Fpr(FieldFd()) = fsGreaterOrEqual ? Fpr(FieldFs()) : Fpr(FieldFt());
    ClearUnderOverflow();
}

void eeInterp_MIN_S() {
    const bool fsLessOrEqual = CompareFsFt([](float fs, float ft) { return fs <= ft; });
    Fpr(FieldFd()) = fsLessOrEqual ? Fpr(FieldFs()) : Fpr(FieldFt());
    ClearUnderOverflow();
}

// ---------------------------------------------------------------------------------------
// Compares and conversions
// ---------------------------------------------------------------------------------------

void eeInterp_C_F() {
    Fcr31() &= ~FpuFlag::C;
}
void eeInterp_C_EQ() {
    SetCompare(CompareFsFt([](float fs, float ft) { return fs == ft; }));
}
void eeInterp_C_LT() {
    SetCompare(CompareFsFt([](float fs, float ft) { return fs < ft; }));
}
void eeInterp_C_LE() {
    SetCompare(CompareFsFt([](float fs, float ft) { return fs <= ft; }));
}

void eeInterp_CVT_W() {
    const u32 fs = Fpr(FieldFs());
    if (Exponent(fs) > 157) {
        // Magnitudes of 2^31 and more (infinities and NaNs included) saturate.
        Fpr(FieldFd()) = (fs & SignBit) ? 0x80000000u : 0x7FFFFFFFu;
        return;
    }
    // The C conversion truncates toward zero whatever the host rounding mode (cvttss2si).
    Fpr(FieldFd()) = (u32)(s32)AsFloat(fs);
}

void eeInterp_CVT_S() {
    s32 value = (s32)Fpr(FieldFs());
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(value);
    Fpr(FieldFd()) = fpuClampOperand(AsBits(mxcsr.Leave((float)value)));
}

// ---------------------------------------------------------------------------------------
// Transfers, loads and stores
// ---------------------------------------------------------------------------------------

void eeInterp_MFC1() {
    EeGpr::SetSx32(EeGpr::RtNum(), Fpr(FieldFs()));
}

void eeInterp_MTC1() {
    Fpr(FieldFs()) = EeGpr::RtU32();
}

void eeInterp_CFC1() {
    const u32 fs = FieldFs();
    if (fs == 0 || fs == 31) EeGpr::SetSx32(EeGpr::RtNum(), fpuRegs.fprc[fs]);
}

void eeInterp_CTC1() {
    if (FieldFs() == 31) Fcr31() = EeGpr::RtU32();
}

void eeInterp_LWC1() {
    const u32 addr = EeGpr::EffectiveAddress();
    if (addr & 3) {
        MainConsole.WriteError(wxString(L"FPU (LWC1 Opcode): Invalid Unaligned Memory Address"));
        return;
    }
    Fpr(FieldFt()) = VtlbRead32(addr);
}

void eeInterp_SWC1() {
    const u32 addr = EeGpr::EffectiveAddress();
    if (addr & 3) {
        MainConsole.WriteError(wxString(L"FPU (SWC1 Opcode): Invalid Unaligned Memory Address"));
        return;
    }
    VtlbWrite32(addr, Fpr(FieldFt()));
}
