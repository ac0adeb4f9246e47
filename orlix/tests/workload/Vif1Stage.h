#pragma once

// The vif1 stage's expected results, worked out from the VIF, VU and GIF rules on the
// stage's own input data (the same data the guest's chain carries): what the unpacks leave
// in VU1 data memory, what the micro program computes from it, the VIF1 registers after
// the chain, and the bytes that reach the GS on each path. The micro program is built here
// with the VU tests' encoder; the test checks that the guest carries the same words.

#include "Workload.h"

#include "HwRegs.h"

#include "VuProgram.h"
#include "VuTestSupport.h"

#include <array>
#include <cstring>
#include <vector>

namespace Vif1Stage {

constexpr u32 Window = Workload::WindowVif1;
constexpr u32 ResultOffset = 0x80000;
constexpr u32 ResultBytes = 552;

// Which damaged variant the guest was assembled as.
enum class Damage { None, Vif, Gif, Vu };

using Quad = std::array<u32, 4>;

inline u32 F(float f) {
    return VuTest::Bits(f);
}
inline float AsFloat(u32 b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// A micro program's words in micro memory's order: each pair's lower word, then its upper.
template <size_t N> std::vector<u32> MicroWords(const VuTest::Pair (&pairs)[N]) {
    std::vector<u32> words;
    for (const VuTest::Pair& p : pairs)
        words.insert(words.end(), {p.lower, p.upper});
    return words;
}

// The micro program MPG loads at micro address 0, as lower/upper word pairs.
inline std::vector<u32> Program() {
    using VuTest::Lower;
    using VuTest::Upper;
    const u32 nop = VuTest::UpperNop, lnop = VuTest::LowerNop, xyzw = 0xf;
    const VuTest::Pair pairs[] = {
        {Lower("XTOP").T(1), nop},
        {Lower("XITOP").T(2), nop},
        {Lower("LQ").Dest(xyzw).T(5).S(0).Imm11(0), nop},
        {Lower("LQ").Dest(xyzw).T(6).S(0).Imm11(1), nop},
        {Lower("LQ").Dest(xyzw).T(7).S(0).Imm11(2), nop},
        {Lower("SQ").Dest(xyzw).S(5).T(1).Imm11(0), nop},
        {Lower("IADDIU").T(3).S(0).Imm15(3), nop},
        {Lower("IADDIU").T(4).S(1).Imm15(1), nop},
        {Lower("LQ").Dest(xyzw).T(1).S(3).Imm11(0), nop}, // the loop
        {Lower("IADDIU").T(3).S(3).Imm15(1), Upper("ITOF0", xyzw, 2, 1)},
        {Lower("ISUBIU").T(2).S(2).Imm15(1), Upper("MUL", xyzw, 6, 2, 3)},
        {lnop, Upper("ADD", xyzw, 7, 3, 4)},
        {Lower("SQ").Dest(xyzw).S(4).T(4).Imm11(0), nop},
        {Lower("IBNE").T(0).S(2).Imm11(-6), nop},
        {Lower("IADDIU").T(4).S(4).Imm15(1), nop},
        {Lower("XGKICK").S(1), nop},
        {lnop, nop | 0x40000000}, // E bit
        {lnop, nop},
    };
    return MicroWords(pairs);
}

// The stage's input, as the chain carries it.
inline Quad Path1Tag(Damage d) {
    // PACKED, NLOOP 12, one register (XYZ2); the VU variant leaves EOP out.
    return {d == Damage::Vu ? 0x000Cu : 0x800Cu, 0x10000000, 5, 0};
}
inline const Quad Scale = {F(2.0f), F(0.5f), F(4.0f), F(1.0f)};
inline const Quad Offset = {F(16.0f), F(-8.0f), F(3.0f), F(0.25f)};
inline const s32 V4_32[4][4] = {
    {1, -2, 3, 4}, {-1000, 2000, -3000, 4000}, {0x7FFF, -0x8000, 12345, -1}, {7, 0, -7, 100}};
inline const s16 V3_16[4][3] = {{-3, 5, -100}, {7, -8, 9}, {-32768, 32767, 1}, {0, -1, 2}};
inline const u8 V4_8[4][4] = {{0xFF, 0x80, 0x01, 0x10},
                              {0x7F, 0xFE, 0x00, 0x20},
                              {0x02, 0x04, 0x08, 0xF0},
                              {0x33, 0x44, 0x55, 0x66}};
inline const u32 RowInit[4] = {100, 200, 300, 1};
inline const u32 Col[4] = {1000, 2000, 3000, 4000};
constexpr u32 Mask = 0x48404040;

// VU1 data memory after the three unpacks: quadwords 0-14. STCYCL 4/4 makes write i use
// mask row i; the V3-16 unpack runs under MODE 1 (add ROW), the V4-8 one under MODE 2
// (add ROW and keep the sum in ROW), which leaves its final sums in `row`.
inline std::vector<Quad> Unpacked(Damage d, u32 row[4]) {
    std::vector<Quad> q = {Path1Tag(d), Scale, Offset};
    for (const auto& v : V4_32)
        q.push_back({u32(v[0]), u32(v[1]), u32(v[2]), u32(v[3])});
    for (u32 f = 0; f < 4; ++f)
        row[f] = RowInit[f];
    for (u32 i = 0; i < 4; ++i) {
        const u32 maskRow = (Mask >> (8 * i)) & 0xff;
        Quad out{};
        for (u32 f = 0; f < 4; ++f) {
            // w is the fourth 16-bit value, the next element's x; the mask never takes it.
            const u32 data = f < 3 ? u32(s32(V3_16[i][f])) : 0xDEADBEEF;
            switch ((maskRow >> (2 * f)) & 3) {
            case 0:
                out[f] = data + row[f];
                break;
            case 1:
                out[f] = row[f];
                break;
            case 2:
                out[f] = Col[i];
                break;
            default:
                ADD_FAILURE() << "the stage's mask protects no field";
                break;
            }
        }
        q.push_back(out);
    }
    for (const auto& v : V4_8) {
        Quad out;
        for (u32 f = 0; f < 4; ++f)
            out[f] = row[f] = v[f] + row[f];
        q.push_back(out);
    }
    return q;
}

// The program's output at TOP (quadword 0x100): the tag, then float(v) * scale + offset
// per field of each of the 12 integer vertices (exact: small integers, powers of two).
inline std::vector<Quad> Output(const std::vector<Quad>& in) {
    std::vector<Quad> out = {in[0]};
    for (u32 k = 0; k < 12; ++k) {
        Quad o;
        for (u32 f = 0; f < 4; ++f)
            o[f] = F(float(s32(in[3 + k][f])) * AsFloat(Scale[f]) + AsFloat(Offset[f]));
        out.push_back(o);
    }
    return out;
}

inline void Append(std::vector<u8>& bytes, const std::vector<Quad>& quads) {
    for (const Quad& q : quads)
        for (u32 w : q)
            for (u32 b = 0; b < 4; ++b)
                bytes.push_back(u8(w >> (8 * b)));
}
inline void Append(std::vector<u8>& bytes, u32 w) {
    for (u32 b = 0; b < 4; ++b)
        bytes.push_back(u8(w >> (8 * b)));
}

// The result block: the unpacked input, the output, the VIF1 registers STAT through TOP,
// ROW0-3, COL0-3, 1 when the GIF chain ended by a bus error, VIF1_STAT while the chain was
// held by the interrupt bit, and VIF1_NUM where the chain's first end cut an unpack.
inline std::vector<u8> Expected(Damage d = Damage::None) {
    u32 row[4];
    const std::vector<Quad> in = Unpacked(d, row);
    std::vector<u8> bytes;
    Append(bytes, in);
    Append(bytes, Output(in));
    const u32 base = 0x100, ofst = 0x80;
    const u32 regs[] = {
        0x80,        // STAT: only DBF, which the one MSCAL set
        0,           // FBRST is never stored
        0,           // ERR
        0,           // MARK
        0x0404,      // CYCLE: CL 4, WL 4
        2,           // MODE
        0,           // NUM: the last unpack completed
        Mask,        // MASK
        0x50000005,  // CODE: the DIRECT, the last VIFcode
        12,          // ITOPS
        base,        // BASE
        ofst,        // OFST
        base + ofst, // TOPS: the MSCAL after OFFSET took BASE as TOP and left BASE + OFST
        12,          // ITOP
        base,        // TOP
    };
    for (u32 r : regs)
        Append(bytes, r);
    for (u32 r : row)
        Append(bytes, r);
    for (u32 c : Col)
        Append(bytes, c);
    Append(bytes, d == Damage::Gif ? 1u : 0u);
    // The hold: VPS 3 from the command loop, VIS from the interrupt bit, INT from the event
    // run after it, which stops there; the MSCAL that sets DBF has not come yet.
    Append(bytes, 0xC03u);
    // VIF1_NUM where the chain's end cut the V3-16 unpack: its first block brought 8 of its
    // 24 bytes, one whole 6-byte element, so one of the 4 writes counts as made.
    Append(bytes, 3u);
    EXPECT_EQ(ResultBytes, bytes.size());
    return bytes;
}

// The image the PATH3 chain sends after its GIFtag: x = x * 1664525 + 1013904223 from 0x1234.
inline std::vector<u32> ImageWords() {
    std::vector<u32> w;
    u32 x = 0x1234;
    for (u32 i = 0; i < 32; ++i)
        w.push_back(x = x * 1664525u + 1013904223u);
    return w;
}

// The bytes sent to the GS on PATH1, PATH2 and PATH3, in order.
inline std::vector<u8> GsBytes(u32 path, Damage d = Damage::None) {
    std::vector<u8> bytes;
    if (path == 1) {
        // A packet that runs past VU1 memory is dropped whole.
        if (d == Damage::Vu) return bytes;
        u32 row[4];
        Append(bytes, Output(Unpacked(d, row)));
    } else if (path == 2) {
        // The image set-up by A+D: BITBLTBUF (DBP 0x100, DBW 1, PSMCT32), TRXPOS 0,
        // TRXREG 8 x 4, TRXDIR host to local.
        Append(bytes, {{0x8004, 0x10000000, 0xE, 0},
                       {0, 0x00010100, 0x50, 0},
                       {0, 0, 0x51, 0},
                       {8, 4, 0x52, 0},
                       {0, 0, 0x53, 0}});
    } else if (path == 3) {
        Append(bytes, {{0x8008, 0x08000000, 0, 0}}); // IMAGE, EOP, NLOOP 8
        for (u32 w : ImageWords())
            Append(bytes, w);
    }
    return bytes;
}

inline std::vector<u8> ExpectedRun(const Workload::Inputs&) {
    return Expected();
}
inline Workload::GsPaths Gs(const Workload::Inputs&) {
    Workload::GsPaths paths;
    for (u32 p = 1; p <= 3; ++p)
        paths.path[p - 1] = GsBytes(p);
    return paths;
}

// The checkpoint at which the chain has ended inside the V3-16 unpack (machine parked):
// VIF1 waits for the rest of the unpack's data with the channel stopped.
constexpr u32 UnpackCheckpoint = (Window >> 12) + 2;
inline bool UnpackInFlight() {
    return !(eeHwReg32(0x10009000) & 0x100) && eeHwReg32(0x10003C80) == 0x79040007 &&
           eeHwReg32(0x10003C60) == 3; // D1 STR clear, CODE the unpack, NUM 3
}

inline Workload::Stage Stage() {
    return {"vif1", Window, ResultOffset, ResultBytes, nullptr, ExpectedRun, Gs};
}

// The damaged variants: an unknown VIFcode stops VIF1 for the rest of its block only, so
// the stage comes out as without it; a tag at an address no DMA reads leaves the GIF channel
// running until the guest stops it; a PATH1 packet without EOP runs past VU1 memory and is
// dropped.
inline std::vector<u8> ExpectedVif(const Workload::Inputs&) {
    return Expected(Damage::Vif);
}
inline std::vector<u8> ExpectedGif(const Workload::Inputs&) {
    return Expected(Damage::Gif);
}
inline std::vector<u8> ExpectedVu(const Workload::Inputs&) {
    return Expected(Damage::Vu);
}
inline Workload::Variant VariantVif() {
    return {"vif", "vif1", "Vif1: Unknown VifCmd! [8]", ExpectedVif};
}
inline Workload::Variant VariantGif() {
    return {"gif", "vif1", "Gif BUSERR", ExpectedGif};
}
inline Workload::Variant VariantVu() {
    return {"vu", "vif1", "GIFTAG error, size exceeded VU memory size 3ff", ExpectedVu};
}

} // namespace Vif1Stage
