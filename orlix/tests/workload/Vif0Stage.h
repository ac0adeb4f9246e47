#pragma once

// The vif0 stage's expected results, worked out from the VIF, VU and COP2 rules on the
// stage's own input data: the matrix and vertices VIF0 unpacks into VU0 data memory, the
// vertices transformed by the micro program through the accumulator, the macro operations'
// results (stored by the micro routine VCALLMS starts, and read back by QMFC2 and SQC2),
// and the VIF0 registers after the chain. The micro program is built with the VU tests'
// encoder; the test checks that the guest carries the same words.

#include "Vif1Stage.h"

namespace Vif0Stage {

using Vif1Stage::AsFloat;
using Vif1Stage::F;
using Vif1Stage::Quad;

constexpr u32 Window = Workload::WindowVif0;
constexpr u32 ResultOffset = 0x80000;
constexpr u32 ResultBytes = 0x130 + 19 * 4;
// The micro routine VCALLMS starts: pair 18.
constexpr u32 CalledPair = 18;

inline std::vector<u32> Program() {
    using VuTest::Lower;
    using VuTest::Upper;
    const u32 nop = VuTest::UpperNop, lnop = VuTest::LowerNop, xyzw = 0xf, e = 0x40000000;
    const VuTest::Pair pairs[] = {
        {Lower("LQ").Dest(xyzw).T(10).S(0).Imm11(0), nop},
        {Lower("LQ").Dest(xyzw).T(11).S(0).Imm11(1), nop},
        {Lower("LQ").Dest(xyzw).T(12).S(0).Imm11(2), nop},
        {Lower("LQ").Dest(xyzw).T(13).S(0).Imm11(3), nop},
        {Lower("XITOP").T(2), nop},
        {Lower("IADDIU").T(3).S(0).Imm15(4), nop},
        {Lower("IADDIU").T(4).S(0).Imm15(8), nop},
        {Lower("LQ").Dest(xyzw).T(1).S(3).Imm11(0), nop}, // the loop
        {Lower("IADDIU").T(3).S(3).Imm15(1), Upper("ITOF0", xyzw, 2, 1)},
        {Lower("ISUBIU").T(2).S(2).Imm15(1), Upper("MULAx", xyzw, 2, 10)},
        {lnop, Upper("MADDAy", xyzw, 2, 11)},
        {lnop, Upper("MADDAz", xyzw, 2, 12)},
        {lnop, Upper("MADDw", xyzw, 2, 13, 3)},
        {Lower("SQ").Dest(xyzw).S(3).T(4).Imm11(0), nop},
        {Lower("IBNE").T(0).S(2).Imm11(-8), nop},
        {Lower("IADDIU").T(4).S(4).Imm15(1), nop},
        {lnop, nop | e},
        {lnop, nop},
        // Pair 18: VF03, VF04, VF05 and VF03 + VF04 to quadwords VI01 to VI01 + 3.
        {Lower("SQ").Dest(xyzw).S(3).T(1).Imm11(0), Upper("ADD", xyzw, 4, 3, 6)},
        {Lower("SQ").Dest(xyzw).S(4).T(1).Imm11(1), nop},
        {Lower("SQ").Dest(xyzw).S(5).T(1).Imm11(2), nop},
        {Lower("SQ").Dest(xyzw).S(6).T(1).Imm11(3), nop | e},
        {lnop, nop},
    };
    return Vif1Stage::MicroWords(pairs);
}

// The matrix by columns, the vertices (V4-16, sign-extended) and the macro operands.
inline const float Matrix[4][4] = {{1.0f, 0.0f, 2.0f, 0.0f},
                                   {0.0f, -1.0f, 0.0f, 0.5f},
                                   {4.0f, 0.0f, 0.25f, 0.0f},
                                   {8.0f, -16.0f, 32.0f, 1.0f}};
inline const s16 Vertices[4][4] = {
    {3, -5, 7, 1}, {-100, 200, 12, 1}, {0, 0, 0, 1}, {32767, -32768, -1, 2}};
inline const float A[4] = {1.5f, -2.0f, 8.0f, 0.25f};
inline const float B[4] = {4.0f, 0.5f, -3.0f, 2.0f};

inline std::vector<u8> Expected() {
    std::vector<Quad> mem;
    for (const auto& c : Matrix)
        mem.push_back({F(c[0]), F(c[1]), F(c[2]), F(c[3])});
    for (const auto& v : Vertices)
        mem.push_back({u32(s32(v[0])), u32(s32(v[1])), u32(s32(v[2])), u32(s32(v[3]))});
    // M x v in the program's order: ACC = c0 * x, += c1 * y, += c2 * z; out = ACC + c3 * w.
    for (const auto& v : Vertices) {
        Quad o;
        for (u32 f = 0; f < 4; ++f) {
            float acc = Matrix[0][f] * float(v[0]);
            acc += Matrix[1][f] * float(v[1]);
            acc += Matrix[2][f] * float(v[2]);
            o[f] = F(acc + Matrix[3][f] * float(v[3]));
        }
        mem.push_back(o);
    }
    Quad sum, product, difference, both;
    for (u32 f = 0; f < 4; ++f) {
        sum[f] = F(A[f] + B[f]);
        product[f] = F(A[f] * B[f]);
        difference[f] = F(A[f] - B[f]);
        both[f] = F((A[f] + B[f]) + (A[f] * B[f]));
    }
    // Quadwords 16-19 by the called routine, then VF03, VF04 (SQC2) and VF05 (QMFC2).
    for (const Quad& q : {sum, product, difference, both, sum, product, difference})
        mem.push_back(q);
    std::vector<u8> bytes;
    Vif1Stage::Append(bytes, mem);
    const u32 regs[] = {
        0,               // STAT: VIF0 never waits on its VU in the bits, nothing pending
        0,               // FBRST is never stored
        0,               // ERR
        0,               // MARK
        0x0101,          // CYCLE
        0,               // MODE
        0,               // NUM
        0,               // MASK
        0,               // CODE: the NOP after MSCAL, the last VIFcode
        4,               // ITOPS
        4,               // ITOP
        0,      0, 0, 0, // ROW0-3
        0,      0, 0, 0, // COL0-3
    };
    for (u32 r : regs)
        Vif1Stage::Append(bytes, r);
    EXPECT_EQ(ResultBytes, bytes.size());
    return bytes;
}

inline std::vector<u8> ExpectedRun(const Workload::Inputs&) {
    return Expected();
}

inline Workload::Stage Stage() {
    return {"vif0", Window, ResultOffset, ResultBytes, nullptr, ExpectedRun, nullptr};
}

} // namespace Vif0Stage
