// The VU's upper operations: the FMAC unit's additions, subtractions, multiplications and
// multiply-accumulates on VF, ACC, I, Q and broadcast lanes, MAX and MINI, the outer
// product pair, ABS, the fixed-point conversions, CLIP and NOP.
//
// Results go straight into VF or ACC; the flags go into the unit's staged words, which
// the pipeline makes visible later. VF00 is never written: an arithmetic form aimed at it
// still sets its flags but writes a scratch vector, the other forms do nothing at all.

#include "VUflags.h"
#include "VUops.h"

#include <cmath>

namespace {

enum class Arith { Add, Sub, Mul, Madd, Msub };
enum class Operand { Plain, Broadcast, I, Q };

// Where results aimed at VF00 go; nothing reads it.
VuVectorReg scratchVector;

template <Arith Op> __fi double Combine(double acc, double s, double t) {
    switch (Op) {
    case Arith::Add:
        return s + t;
    case Arith::Sub:
        return s - t;
    case Arith::Mul:
        return s * t;
    case Arith::Madd:
        return acc + s * t; // the product of two singles is exact in double
    case Arith::Msub:
        return acc - s * t;
    }
    return 0;
}

constexpr bool ReadsAcc(Arith op) {
    return op == Arith::Madd || op == Arith::Msub;
}

template <unsigned U, Arith Op, Operand Form, unsigned Lane>
__fi void ArithLane(u32 dest, const VuVectorReg& fs, const VuVectorReg& ft, double t,
                    VuVectorReg& destination, u32& mac) {
    VuUnitRegs& vu = vuRegs[U];
    if (!(dest & (8u >> Lane))) {
        vuClearLaneFlags(mac, Lane);
        return;
    }
    // Each lane reads its own operands just before it is written: a destination that is
    // also a source changes no other lane.
    const double s = vuClampedFloat(fs.UL[Lane]);
    if (Form == Operand::Plain) t = vuClampedFloat(ft.UL[Lane]);
    const double acc = ReadsAcc(Op) ? (double)vuClampedFloat(vu.ACC.UL[Lane]) : 0.0;
    destination.UL[Lane] = vuLaneResult(Combine<Op>(acc, s, t), Lane, mac);
}

// The 70 flag-setting forms. BcLane is the broadcast lane of the Broadcast form.
template <unsigned U, Arith Op, Operand Form, unsigned BcLane, bool ToAcc> __fi void FlagArith() {
    VuUnitRegs& vu = vuRegs[U];
    const u32 code = vu.Code;
    const u32 dest = VuField::Dest(code);
    const u32 fd = VuField::Fd(code);
    const VuVectorReg& fs = vu.VF[VuField::Fs(code)];
    const VuVectorReg& ft = vu.VF[VuField::Ft(code)];
    VuVectorReg& destination = ToAcc ? vu.ACC : (fd ? vu.VF[fd] : scratchVector);
    double t = 0.0;
    if (Form == Operand::Broadcast) t = vuClampedFloat(ft.UL[BcLane]); // once, before any lane
    if (Form == Operand::I) t = vuClampedFloat(vu.VI[VuVi::I].UL[0]);
    if (Form == Operand::Q) t = vuClampedFloat(vu.VI[VuVi::Q].UL[0]);
    u32 mac = vu.StagedMac;
    ArithLane<U, Op, Form, 0>(dest, fs, ft, t, destination, mac);
    ArithLane<U, Op, Form, 1>(dest, fs, ft, t, destination, mac);
    ArithLane<U, Op, Form, 2>(dest, fs, ft, t, destination, mac);
    ArithLane<U, Op, Form, 3>(dest, fs, ft, t, destination, mac);
    vu.StagedMac = mac;
    vuUpdateStatusFromMac(vu);
}

// OPMULA: ACC.xyz = fs.yzx * ft.zxy. OPMSUB: fd.xyz = ACC.xyz - fs.yzx * ft.zxy. Lane w
// and its MAC bits stay as they were, and those bits still count in the status summary.
template <unsigned U, bool Subtract> __fi void OuterProduct() {
    VuUnitRegs& vu = vuRegs[U];
    const u32 code = vu.Code;
    const u32 fd = VuField::Fd(code);
    const VuVectorReg& fsReg = vu.VF[VuField::Fs(code)];
    const VuVectorReg& ftReg = vu.VF[VuField::Ft(code)];
    // All six operands first: OPMSUB's fd may be fs or ft.
    const double fs[3] = {vuClampedFloat(fsReg.UL[0]), vuClampedFloat(fsReg.UL[1]),
                          vuClampedFloat(fsReg.UL[2])};
    const double ft[3] = {vuClampedFloat(ftReg.UL[0]), vuClampedFloat(ftReg.UL[1]),
                          vuClampedFloat(ftReg.UL[2])};
    VuVectorReg& destination = !Subtract ? vu.ACC : (fd ? vu.VF[fd] : scratchVector);
    for (unsigned lane = 0; lane < 3; ++lane) {
        const double product = fs[(lane + 1) % 3] * ft[(lane + 2) % 3];
        const double result = Subtract ? vuClampedFloat(vu.ACC.UL[lane]) - product : product;
        vuWriteLaneResult(vu, result, lane, destination.UL[lane]);
    }
    vuUpdateStatusFromMac(vu);
}

template <bool Max> __fi u32 Pick(u32 t, u32 s) {
    return Max ? vuFloatMax(t, s) : vuFloatMin(t, s);
}

// MAX and MINI compare the raw patterns and copy the chosen one unchanged; no flags.
template <unsigned U, bool Max, Operand Form, unsigned BcLane> __fi void MaxMin() {
    VuUnitRegs& vu = vuRegs[U];
    const u32 code = vu.Code;
    const u32 fd = VuField::Fd(code);
    if (!fd) return;
    const u32 dest = VuField::Dest(code);
    const VuVectorReg& fs = vu.VF[VuField::Fs(code)];
    const VuVectorReg& ft = vu.VF[VuField::Ft(code)];
    VuVectorReg& d = vu.VF[fd];
    u32 t = 0;
    if (Form == Operand::Broadcast) t = ft.UL[BcLane];
    if (Form == Operand::I) t = vu.VI[VuVi::I].UL[0];
    for (unsigned lane = 0; lane < 4; ++lane) {
        if (!(dest & (8u >> lane))) continue;
        d.UL[lane] = Pick<Max>(Form == Operand::Plain ? ft.UL[lane] : t, fs.UL[lane]);
    }
}

// ABS, FTOI and ITOF write VF[ft] lane by lane from VF[fs]; with ft 0 they do nothing.
template <unsigned U, class LaneFn> __fi void FsToFt(LaneFn convert) {
    VuUnitRegs& vu = vuRegs[U];
    const u32 code = vu.Code;
    const u32 ft = VuField::Ft(code);
    if (!ft) return;
    const u32 dest = VuField::Dest(code);
    const VuVectorReg& fs = vu.VF[VuField::Fs(code)];
    VuVectorReg& d = vu.VF[ft];
    for (unsigned lane = 0; lane < 4; ++lane)
        if (dest & (8u >> lane)) d.UL[lane] = convert(fs.UL[lane]);
}

// Float to fixed point with FractionBits fraction bits, truncated toward zero. What does
// not fit in 32 signed bits gives 0x80000000 whatever its sign; the range is tested
// before the conversion, as an out-of-range conversion in C++ is undefined.
template <unsigned FractionBits> __fi u32 FloatToFixed(u32 bits) {
    const double scaled = (double)vuClampedFloat(bits) * (double)(1u << FractionBits);
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return 0x80000000u;
    return (u32)(s32)scaled;
}

// Fixed point to float: exact in double, rounded once to single.
template <unsigned FractionBits> __fi u32 FixedToFloat(u32 bits) {
    return AsBits((float)((double)(s32)bits / (double)(1u << FractionBits)));
}

template <unsigned U> __fi void Clip() {
    VuUnitRegs& vu = vuRegs[U];
    const u32 code = vu.Code;
    const VuVectorReg& fs = vu.VF[VuField::Fs(code)];
    const float w = AsFloat(vuClampFloat(vu.VF[VuField::Ft(code)].UL[3]) & ~VuFloat::SignBit);
    u32 judgement = 0;
    for (unsigned lane = 0; lane < 3; ++lane) {
        const float v = vuClampedFloat(fs.UL[lane]);
        if (v > w) judgement |= 1u << (2 * lane);
        if (v < -w) judgement |= 2u << (2 * lane);
    }
    vu.StagedClip = ((vu.StagedClip << 6) | judgement) & 0x00ffffff;
    vu.VI[VuVi::Clip].UL[0] = vu.StagedClip; // CLIP's judgement is visible at once
}

} // namespace

// ---------------------------------------------------------------------------------------
// The execute entries
// ---------------------------------------------------------------------------------------

#define VU_EXEC(name, ...)                                                                         \
    template <unsigned U> void vuExec##name() {                                                    \
        __VA_ARGS__;                                                                               \
    }

#define VU_ARITH_FAMILY(NAME, op)                                                                  \
    VU_EXEC(NAME, (FlagArith<U, op, Operand::Plain, 0, false>()))                                  \
    VU_EXEC(NAME##x, (FlagArith<U, op, Operand::Broadcast, 0, false>()))                           \
    VU_EXEC(NAME##y, (FlagArith<U, op, Operand::Broadcast, 1, false>()))                           \
    VU_EXEC(NAME##z, (FlagArith<U, op, Operand::Broadcast, 2, false>()))                           \
    VU_EXEC(NAME##w, (FlagArith<U, op, Operand::Broadcast, 3, false>()))                           \
    VU_EXEC(NAME##i, (FlagArith<U, op, Operand::I, 0, false>()))                                   \
    VU_EXEC(NAME##q, (FlagArith<U, op, Operand::Q, 0, false>()))

#define VU_ACC_FAMILY(NAME, op)                                                                    \
    VU_EXEC(NAME, (FlagArith<U, op, Operand::Plain, 0, true>()))                                   \
    VU_EXEC(NAME##x, (FlagArith<U, op, Operand::Broadcast, 0, true>()))                            \
    VU_EXEC(NAME##y, (FlagArith<U, op, Operand::Broadcast, 1, true>()))                            \
    VU_EXEC(NAME##z, (FlagArith<U, op, Operand::Broadcast, 2, true>()))                            \
    VU_EXEC(NAME##w, (FlagArith<U, op, Operand::Broadcast, 3, true>()))                            \
    VU_EXEC(NAME##i, (FlagArith<U, op, Operand::I, 0, true>()))                                    \
    VU_EXEC(NAME##q, (FlagArith<U, op, Operand::Q, 0, true>()))

VU_ARITH_FAMILY(ADD, Arith::Add)
VU_ARITH_FAMILY(SUB, Arith::Sub)
VU_ARITH_FAMILY(MUL, Arith::Mul)
VU_ARITH_FAMILY(MADD, Arith::Madd)
VU_ARITH_FAMILY(MSUB, Arith::Msub)
VU_ACC_FAMILY(ADDA, Arith::Add)
VU_ACC_FAMILY(SUBA, Arith::Sub)
VU_ACC_FAMILY(MULA, Arith::Mul)
VU_ACC_FAMILY(MADDA, Arith::Madd)
VU_ACC_FAMILY(MSUBA, Arith::Msub)

VU_EXEC(OPMULA, (OuterProduct<U, false>()))
VU_EXEC(OPMSUB, (OuterProduct<U, true>()))

#define VU_MAXMIN_FAMILY(NAME, isMax)                                                              \
    VU_EXEC(NAME, (MaxMin<U, isMax, Operand::Plain, 0>()))                                         \
    VU_EXEC(NAME##x, (MaxMin<U, isMax, Operand::Broadcast, 0>()))                                  \
    VU_EXEC(NAME##y, (MaxMin<U, isMax, Operand::Broadcast, 1>()))                                  \
    VU_EXEC(NAME##z, (MaxMin<U, isMax, Operand::Broadcast, 2>()))                                  \
    VU_EXEC(NAME##w, (MaxMin<U, isMax, Operand::Broadcast, 3>()))                                  \
    VU_EXEC(NAME##i, (MaxMin<U, isMax, Operand::I, 0>()))

VU_MAXMIN_FAMILY(MAX, true)
VU_MAXMIN_FAMILY(MINI, false)

VU_EXEC(ABS, (FsToFt<U>([](u32 bits) { return vuClampFloat(bits) & ~VuFloat::SignBit; })))
VU_EXEC(FTOI0, (FsToFt<U>(FloatToFixed<0>)))
VU_EXEC(FTOI4, (FsToFt<U>(FloatToFixed<4>)))
VU_EXEC(FTOI12, (FsToFt<U>(FloatToFixed<12>)))
VU_EXEC(FTOI15, (FsToFt<U>(FloatToFixed<15>)))
VU_EXEC(ITOF0, (FsToFt<U>(FixedToFloat<0>)))
VU_EXEC(ITOF4, (FsToFt<U>(FixedToFloat<4>)))
VU_EXEC(ITOF12, (FsToFt<U>(FixedToFloat<12>)))
VU_EXEC(ITOF15, (FsToFt<U>(FixedToFloat<15>)))
VU_EXEC(CLIP, (Clip<U>()))
VU_EXEC(NOP, (void)0)

#define VU_INSTANTIATE(name)                                                                       \
    template void vuExec##name<0>();                                                               \
    template void vuExec##name<1>();
VU_UPPER_OPS(VU_INSTANTIATE)
