// The VU's FDIV operations (DIV, SQRT, RSQRT: Q with the I and D status bits) and the
// elementary-function unit's operations (P).
//
// Both read clamped operands and compute in double precision, rounding to single where
// the hardware's result is single and once at the end. FDIV results are forced into the
// finite range like every FMAC result; EFU results stay as rounded, so P may hold an
// infinity or a denormal. The functions are the host C library's double ones. The values
// go to StagedQ (with StagedStatus) and StagedP; the step's FDIV and EFU slots make them
// visible after their latency.

#include "VUflags.h"
#include "VUops.h"

#include <cmath>

namespace {

using namespace VuField;

constexpr u32 StatusI = 0x10;
constexpr u32 StatusD = 0x20;

template <unsigned U> __fi float Lane(u32 reg, u32 lane) {
    return vuClampedFloat(vuRegs[U].VF[reg].UL[lane]);
}

// The previous I and D fold into their sticky bits (10, 11) and clear.
__fi u32 FoldDivisionFlags(u32 status) {
    return (status | ((status & ~0xfu) << 6)) & 0xfcf;
}

__fi float InRange(float result) {
    return AsFloat(vuClampFloat(AsBits(result)));
}

// The largest finite value with the sign of s XOR t (a division by zero).
__fi float SignedMax(float s, float t) {
    return AsFloat(((AsBits(s) ^ AsBits(t)) & VuFloat::SignBit) | VuFloat::MaxFinite);
}

__fi float SignedZero(float s, float t) {
    return AsFloat((AsBits(s) ^ AsBits(t)) & VuFloat::SignBit);
}

// The operands of an FDIV operation, lanes fsf of VF[fs] and ftf of VF[ft], and the status
// word with the previous I and D folded.
struct Division {
    float s, t;
    u32 status;
};
template <unsigned U> __fi Division StartDivision() {
    const VuUnitRegs& vu = vuRegs[U];
    const u32 c = vu.Code;
    return {Lane<U>(Fs(c), Fsf(c)), Lane<U>(Ft(c), Ftf(c)), FoldDivisionFlags(vu.StagedStatus)};
}

template <unsigned U> __fi void Divide() {
    VuUnitRegs& vu = vuRegs[U];
    auto [s, t, status] = StartDivision<U>();
    if (t == 0.0f) {
        status |= s == 0.0f ? StatusI : StatusD;
        vu.StagedQ = SignedMax(s, t);
    } else {
        vu.StagedQ = InRange((float)((double)s / (double)t));
    }
    vu.StagedStatus = status;
}

template <unsigned U> __fi void SquareRoot() {
    VuUnitRegs& vu = vuRegs[U];
    auto [s, t, status] = StartDivision<U>();
    (void)s;                         // SQRT has no fs operand
    if (t < 0.0f) status |= StatusI; // -0.0 is not negative
    vu.StagedQ = InRange((float)std::sqrt(std::fabs((double)t)));
    vu.StagedStatus = status;
}

template <unsigned U> __fi void ReciprocalSquareRoot() {
    VuUnitRegs& vu = vuRegs[U];
    auto [s, t, status] = StartDivision<U>();
    if (t == 0.0f) {
        status |= StatusD;
        if (s == 0.0f) {
            status |= StatusI;
            vu.StagedQ = SignedZero(s, t);
        } else {
            vu.StagedQ = SignedMax(s, t);
        }
    } else {
        if (t < 0.0f) status |= StatusI;
        const float r = (float)std::sqrt(std::fabs((double)t));
        vu.StagedQ = InRange((float)((double)s / (double)r));
    }
    vu.StagedStatus = status;
}

// ---- the elementary functions ----

struct Lanes {
    double x, y, z, w;
};
template <unsigned U> __fi Lanes FsLanes() {
    const u32 fs = Fs(vuRegs[U].Code);
    return {Lane<U>(fs, 0), Lane<U>(fs, 1), Lane<U>(fs, 2), Lane<U>(fs, 3)};
}
template <unsigned U> __fi double FsfLane() {
    const u32 c = vuRegs[U].Code;
    return Lane<U>(Fs(c), Fsf(c));
}

template <unsigned U> __fi float SquareSum() {
    const Lanes v = FsLanes<U>();
    return (float)((v.x * v.x + v.y * v.y) + v.z * v.z);
}

// 1 / r of a single, or r itself when it is zero.
__fi float Reciprocal(float r) {
    return r != 0.0f ? (float)(1.0 / (double)r) : r;
}

__fi float RootOfSingle(float s) {
    return (float)std::sqrt((double)s);
}

__fi float Atan2(double numerator, double x) {
    return x == 0.0 ? 0.0f : (float)std::atan2(numerator, x);
}

template <unsigned U> __fi void SetP(float value) {
    vuRegs[U].StagedP = value;
}

} // namespace

#define VU_EXEC(name, ...)                                                                         \
    template <unsigned U> void vuExec##name() {                                                    \
        __VA_ARGS__;                                                                               \
    }

VU_EXEC(DIV, Divide<U>())
VU_EXEC(SQRT, SquareRoot<U>())
VU_EXEC(RSQRT, ReciprocalSquareRoot<U>())

VU_EXEC(ESADD, SetP<U>(SquareSum<U>()))
VU_EXEC(ERSADD, SetP<U>(Reciprocal(SquareSum<U>())))
VU_EXEC(ELENG, SetP<U>(RootOfSingle(SquareSum<U>())))
VU_EXEC(ERLENG, SetP<U>(Reciprocal(RootOfSingle(SquareSum<U>()))))
VU_EXEC(EATANxy, {
    const Lanes v = FsLanes<U>();
    SetP<U>(Atan2(v.y, v.x));
})
VU_EXEC(EATANxz, {
    const Lanes v = FsLanes<U>();
    SetP<U>(Atan2(v.z, v.x));
})
VU_EXEC(ESUM, {
    const Lanes v = FsLanes<U>();
    SetP<U>((float)(((v.x + v.y) + v.z) + v.w));
})
VU_EXEC(ESQRT, {
    const double v = FsfLane<U>();
    SetP<U>(v < 0.0 ? (float)v : (float)std::sqrt(v));
})
VU_EXEC(ERSQRT, {
    const double v = FsfLane<U>();
    SetP<U>(v < 0.0 ? (float)v : Reciprocal(RootOfSingle((float)v)));
})
VU_EXEC(ERCPR, SetP<U>(Reciprocal((float)FsfLane<U>())))
VU_EXEC(ESIN, SetP<U>((float)std::sin(FsfLane<U>())))
VU_EXEC(EATAN, SetP<U>((float)std::atan(FsfLane<U>())))
VU_EXEC(EEXP, SetP<U>((float)std::exp(-FsfLane<U>())))

#define VU_INSTANTIATE(name)                                                                       \
    template void vuExec##name<0>();                                                               \
    template void vuExec##name<1>();
#define VU_DIV_EFU(X)                                                                              \
    X(DIV)                                                                                         \
    X(SQRT)                                                                                        \
    X(RSQRT) X(ESADD) X(ERSADD) X(ELENG) X(ERLENG) X(EATANxy) X(EATANxz) X(ESUM) X(ESQRT)          \
        X(ERSQRT) X(ERCPR) X(ESIN) X(EATAN) X(EEXP)
VU_DIV_EFU(VU_INSTANTIATE)
