#pragma once

// The VU's float model and its flag words.
//
// VU arithmetic knows no infinities, NaNs or denormals: every operand is clamped when it
// is read, every result is formed in double precision, rounded once to single and forced
// back into the finite range as it is written, and each lane reports in the MAC word
// whether it came out zero, negative, underflowed or overflowed. The status word is the
// summary of the MAC word. The emulator's clamp settings do not apply here: these rules
// are the hardware's.
//
// Bit layouts (lane x is the highest bit of each group of four):
//   MAC:    Z 0-3, S 4-7, U 8-11, O 12-15
//   Status: 0-3 Z S U O summaries; 4 invalid, 5 divide by zero (division operations);
//           6-9 the previous summaries; 10-11 sticky invalid / divide by zero
//   Clip:   the last four CLIP judgements of 6 bits, the newest in bits 0-5

#include "FloatBits.h"
#include "VuRegs.h"

namespace VuFloat {
constexpr u32 SignBit = 0x80000000u;
constexpr u32 ExponentBits = 0x7f800000u;
constexpr u32 MaxFinite = 0x7f7fffffu;
} // namespace VuFloat

// An operand as the VU reads it: denormals become a zero of their sign, infinities and
// NaNs the largest finite value of their sign.
__fi u32 vuClampFloat(u32 bits) {
    const u32 exponent = bits & VuFloat::ExponentBits;
    if (exponent == 0) return bits & VuFloat::SignBit;
    if (exponent == VuFloat::ExponentBits) return (bits & VuFloat::SignBit) | VuFloat::MaxFinite;
    return bits;
}

__fi float vuClampedFloat(u32 bits) {
    return AsFloat(vuClampFloat(bits));
}

// MAX and MINI order the raw patterns as sign-magnitude integers (-0.0 below +0.0, NaN
// and infinity patterns as they are); flipping the magnitude of negative patterns makes
// that a plain signed comparison.
__fi s32 vuSignMagnitudeKey(u32 bits) {
    return (s32)(bits ^ ((u32)((s32)bits >> 31) >> 1));
}
__fi u32 vuFloatMax(u32 a, u32 b) {
    return vuSignMagnitudeKey(a) >= vuSignMagnitudeKey(b) ? a : b;
}
__fi u32 vuFloatMin(u32 a, u32 b) {
    return vuSignMagnitudeKey(a) <= vuSignMagnitudeKey(b) ? a : b;
}

// The MAC bits of one lane (0 x .. 3 w).
__fi constexpr u32 vuMacZ(unsigned lane) {
    return 0x0008u >> lane;
}
__fi constexpr u32 vuMacS(unsigned lane) {
    return 0x0080u >> lane;
}
__fi constexpr u32 vuMacU(unsigned lane) {
    return 0x0800u >> lane;
}
__fi constexpr u32 vuMacO(unsigned lane) {
    return 0x8000u >> lane;
}
__fi constexpr u32 vuMacLane(unsigned lane) {
    return 0x8888u >> lane;
}

// A lane that a masked operation does not compute: its four MAC bits are cleared (in a
// body's copy of the MAC word, or in StagedMac).
__fi void vuClearLaneFlags(u32& mac, unsigned lane) {
    mac &= ~vuMacLane(lane);
}
__fi void vuClearLaneFlags(VuUnitRegs& vu, unsigned lane) {
    vuClearLaneFlags(vu.StagedMac, lane);
}

// Rounds a result formed in double precision once to single and forces it into range;
// returns the lane's bits and sets its Z, S, U and O bits in mac (a copy of the MAC word,
// so that a body keeps it in a register across its lanes). An overflow keeps the lane's
// previous Z bit.
__fi u32 vuLaneResult(double result, unsigned lane, u32& mac) {
    u32 bits = AsBits((float)result);
    const u32 exponent = bits & VuFloat::ExponentBits;
    u32 m = mac & ~(vuMacS(lane) | vuMacU(lane) | vuMacO(lane));
    if (bits & VuFloat::SignBit) m |= vuMacS(lane);
    if (exponent == 0) {
        m |= vuMacZ(lane);
        if (bits & ~VuFloat::SignBit) m |= vuMacU(lane); // a denormal: underflow to zero
        bits &= VuFloat::SignBit;
    } else if (exponent == VuFloat::ExponentBits) {
        m |= vuMacO(lane);
        bits = (bits & VuFloat::SignBit) | VuFloat::MaxFinite;
    } else {
        m &= ~vuMacZ(lane);
    }
    mac = m;
    return bits;
}

// The same, writing the destination lane and StagedMac.
__fi void vuWriteLaneResult(VuUnitRegs& vu, double result, unsigned lane, u32& destination) {
    u32 mac = vu.StagedMac;
    destination = vuLaneResult(result, lane, mac);
    vu.StagedMac = mac;
}

// Status bits 0-3 from the settled MAC word; the previous 0-3 move to 6-9, bits 4, 5, 10
// and 11 (the division flags) stay.
__fi void vuUpdateStatusFromMac(VuUnitRegs& vu) {
    const u32 mac = vu.StagedMac;
    const u32 summary = ((mac & 0x000f) ? 1u : 0u) | ((mac & 0x00f0) ? 2u : 0u) |
                        ((mac & 0x0f00) ? 4u : 0u) | ((mac & 0xf000) ? 8u : 0u);
    const u32 status = vu.StagedStatus;
    vu.StagedStatus = ((status & 0xf) << 6) | (status & 0xc30) | summary;
}
