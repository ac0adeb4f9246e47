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
__fi u32 FieldFt(const EeDecodedOp& op) {
    return EeGpr::RtNum(op);
}
__fi u32 FieldFs(const EeDecodedOp& op) {
    return EeGpr::RdNum(op);
}
__fi u32 FieldFd(const EeDecodedOp& op) {
    return EeGpr::SaNum(op);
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

__fi double Apply(Binary binary, double a, double b) {
    switch (binary) {
    case Binary::Add:
        return a + b;
    case Binary::Sub:
        return a - b;
    default:
        return a * b;
    }
}

// fs op ft on clamped operands, in double precision, rounded once.
__fi float ClampedArithmetic(const EeDecodedOp& op, Binary binary) {
    float a = ClampedFloat(Fpr(FieldFs(op)));
    float b = ClampedFloat(Fpr(FieldFt(op)));
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(a, b);
    return mxcsr.Leave((float)Apply(binary, a, b));
}

__fi void ArithmeticToFd(const EeDecodedOp& op, Binary binary) {
    Fpr(FieldFd(op)) = Checked(ClampedArithmetic(op, binary));
}
__fi void ArithmeticToAcc(const EeDecodedOp& op, Binary binary) {
    fpuRegs.ACC.UL = Checked(ClampedArithmetic(op, binary));
}

// MADD/MSUB: the product is rounded to single and clamped on its own (no flags) before it
// meets the clamped accumulator.
__fi void MultiplyAccumulateToFd(const EeDecodedOp& op, bool subtract) {
    float a = ClampedFloat(Fpr(FieldFs(op)));
    float b = ClampedFloat(Fpr(FieldFt(op)));
    float acc = ClampedFloat(fpuRegs.ACC.UL);
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(a, b, acc);
    const double product = ClampedFloat(AsBits((float)((double)a * b)));
    const float sum = mxcsr.Leave((float)(subtract ? acc - product : acc + product));
    Fpr(FieldFd(op)) = Checked(sum);
}

// MADDA/MSUBA: one expression, rounded once; the accumulator is used as it stands.
__fi void MultiplyAccumulateToAcc(const EeDecodedOp& op, bool subtract) {
    float a = ClampedFloat(Fpr(FieldFs(op)));
    float b = ClampedFloat(Fpr(FieldFt(op)));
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
template <typename Compare> __fi bool CompareFsFt(const EeDecodedOp& op, Compare compare) {
    float fs = AsFloat(Fpr(FieldFs(op)));
    float ft = AsFloat(Fpr(FieldFt(op)));
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(fs, ft);
    return mxcsr.Leave((u32)compare(fs, ft)) != 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------------------

void __fastcall eeInterpOp_ADD_S(const EeDecodedOp& op) {
    ArithmeticToFd(op, Binary::Add);
}
void __fastcall eeInterpOp_SUB_S(const EeDecodedOp& op) {
    ArithmeticToFd(op, Binary::Sub);
}
void __fastcall eeInterpOp_MUL_S(const EeDecodedOp& op) {
    ArithmeticToFd(op, Binary::Mul);
}
void __fastcall eeInterpOp_ADDA_S(const EeDecodedOp& op) {
    ArithmeticToAcc(op, Binary::Add);
}
void __fastcall eeInterpOp_SUBA_S(const EeDecodedOp& op) {
    ArithmeticToAcc(op, Binary::Sub);
}
void __fastcall eeInterpOp_MULA_S(const EeDecodedOp& op) {
    ArithmeticToAcc(op, Binary::Mul);
}
void __fastcall eeInterpOp_MADD_S(const EeDecodedOp& op) {
    MultiplyAccumulateToFd(op, false);
}
void __fastcall eeInterpOp_MSUB_S(const EeDecodedOp& op) {
    MultiplyAccumulateToFd(op, true);
}
void __fastcall eeInterpOp_MADDA_S(const EeDecodedOp& op) {
    MultiplyAccumulateToAcc(op, false);
}
void __fastcall eeInterpOp_MSUBA_S(const EeDecodedOp& op) {
    MultiplyAccumulateToAcc(op, true);
}

void __fastcall eeInterpOp_DIV_S(const EeDecodedOp& op) {
    const u32 fs = Fpr(FieldFs(op));
    const u32 ft = Fpr(FieldFt(op));
    if (Exponent(ft) == 0) {
        Fcr31() |= Exponent(fs) != 0 ? DivideFlags : InvalidFlags;
        Fpr(FieldFd(op)) = LargestWithSign(fs ^ ft);
        return;
    }
    float a = ClampedFloat(fs);
    float b = ClampedFloat(ft);
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(a, b);
    Fpr(FieldFd(op)) = QuietLimit(AsBits(mxcsr.Leave((float)((double)a / b))));
}

void __fastcall eeInterpOp_SQRT_S(const EeDecodedOp& op) {
    const u32 ft = Fpr(FieldFt(op));
    if ((ft & 0xFF800000u) == SignBit) {
        // Negative zero and negative denormals: the root of a zero.
        Fpr(FieldFd(op)) = SignBit;
    } else {
        if (ft & SignBit) Fcr31() |= InvalidFlags;
        float a = ClampedFloat(ft);
        NearestMxcsrScope mxcsr;
        mxcsr.Enter(a);
        Fpr(FieldFd(op)) = AsBits(mxcsr.Leave((float)std::sqrt(std::fabs((double)a))));
    }
    Fcr31() &= ~FpuFlag::D;
}

void __fastcall eeInterpOp_RSQRT_S(const EeDecodedOp& op) {
    const u32 fs = Fpr(FieldFs(op));
    const u32 ft = Fpr(FieldFt(op));
    if (Exponent(ft) == 0) {
        Fcr31() |= DivideFlags;
        Fpr(FieldFd(op)) = LargestWithSign(fs ^ ft);
        return;
    }
    if (ft & SignBit) Fcr31() |= InvalidFlags;
    float a = ClampedFloat(fs);
    float b = ClampedFloat(ft);
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(a, b);
    const double root = ClampedFloat(AsBits((float)std::sqrt(std::fabs((double)b))));
    Fpr(FieldFd(op)) = QuietLimit(AsBits(mxcsr.Leave((float)(a / root))));
}

void __fastcall eeInterpOp_ABS_S(const EeDecodedOp& op) {
    Fpr(FieldFd(op)) = Fpr(FieldFs(op)) & 0x7FFFFFFFu;
    ClearUnderOverflow();
}

void __fastcall eeInterpOp_NEG_S(const EeDecodedOp& op) {
    Fpr(FieldFd(op)) = Fpr(FieldFs(op)) ^ SignBit;
    ClearUnderOverflow();
}

void __fastcall eeInterpOp_MOV_S(const EeDecodedOp& op) {
    Fpr(FieldFd(op)) = Fpr(FieldFs(op));
}

void __fastcall eeInterpOp_MAX_S(const EeDecodedOp& op) {
    const bool fsGreaterOrEqual = CompareFsFt(op, [](float fs, float ft) { return fs >= ft; });
    Fpr(FieldFd(op)) = fsGreaterOrEqual ? Fpr(FieldFs(op)) : Fpr(FieldFt(op));
    ClearUnderOverflow();
}

void __fastcall eeInterpOp_MIN_S(const EeDecodedOp& op) {
    const bool fsLessOrEqual = CompareFsFt(op, [](float fs, float ft) { return fs <= ft; });
    Fpr(FieldFd(op)) = fsLessOrEqual ? Fpr(FieldFs(op)) : Fpr(FieldFt(op));
    ClearUnderOverflow();
}

// ---------------------------------------------------------------------------------------
// Compares and conversions
// ---------------------------------------------------------------------------------------

void __fastcall eeInterpOp_C_F(const EeDecodedOp& op) {
    Fcr31() &= ~FpuFlag::C;
}
void __fastcall eeInterpOp_C_EQ(const EeDecodedOp& op) {
    SetCompare(CompareFsFt(op, [](float fs, float ft) { return fs == ft; }));
}
void __fastcall eeInterpOp_C_LT(const EeDecodedOp& op) {
    SetCompare(CompareFsFt(op, [](float fs, float ft) { return fs < ft; }));
}
void __fastcall eeInterpOp_C_LE(const EeDecodedOp& op) {
    SetCompare(CompareFsFt(op, [](float fs, float ft) { return fs <= ft; }));
}

void __fastcall eeInterpOp_CVT_W(const EeDecodedOp& op) {
    const u32 fs = Fpr(FieldFs(op));
    if (Exponent(fs) > 157) {
        // Magnitudes of 2^31 and more (infinities and NaNs included) saturate.
        Fpr(FieldFd(op)) = (fs & SignBit) ? 0x80000000u : 0x7FFFFFFFu;
        return;
    }
    // The C conversion truncates toward zero whatever the host rounding mode (cvttss2si).
    Fpr(FieldFd(op)) = (u32)(s32)AsFloat(fs);
}

void __fastcall eeInterpOp_CVT_S(const EeDecodedOp& op) {
    s32 value = (s32)Fpr(FieldFs(op));
    NearestMxcsrScope mxcsr;
    mxcsr.Enter(value);
    Fpr(FieldFd(op)) = fpuClampOperand(AsBits(mxcsr.Leave((float)value)));
}

// ---------------------------------------------------------------------------------------
// Transfers, loads and stores
// ---------------------------------------------------------------------------------------

void __fastcall eeInterpOp_MFC1(const EeDecodedOp& op) {
    EeGpr::SetRtSx32(op, Fpr(FieldFs(op)));
}

void __fastcall eeInterpOp_MTC1(const EeDecodedOp& op) {
    Fpr(FieldFs(op)) = EeGpr::RtU32(op);
}

void __fastcall eeInterpOp_CFC1(const EeDecodedOp& op) {
    const u32 fs = FieldFs(op);
    if (fs == 0 || fs == 31) EeGpr::SetRtSx32(op, fpuRegs.fprc[fs]);
}

void __fastcall eeInterpOp_CTC1(const EeDecodedOp& op) {
    if (FieldFs(op) == 31) Fcr31() = EeGpr::RtU32(op);
}

void __fastcall eeInterpOp_LWC1(const EeDecodedOp& op) {
    const u32 addr = EeGpr::EffectiveAddress(op);
    if (addr & 3) {
        MainConsole.WriteError(wxString(L"FPU (LWC1 Opcode): Invalid Unaligned Memory Address"));
        return;
    }
    Fpr(FieldFt(op)) = VtlbRead32(addr);
}

void __fastcall eeInterpOp_SWC1(const EeDecodedOp& op) {
    const u32 addr = EeGpr::EffectiveAddress(op);
    if (addr & 3) {
        MainConsole.WriteError(wxString(L"FPU (SWC1 Opcode): Invalid Unaligned Memory Address"));
        return;
    }
    VtlbWrite32(addr, Fpr(FieldFt(op)));
}
