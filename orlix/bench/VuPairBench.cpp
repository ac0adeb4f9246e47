// VU micro instructions per second through the pair step, on VU1: a loop of FMAC work
// with quadword loads and stores, a DIV and an IBNE back-branch, with the stalls and
// waits it causes; and pairs that do nothing, as the reference for the step's own cost.
// The baseline for the VU recompilers.

#include "MxcsrScope.h"
#include "VUpipeline.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr u32 Xyzw = 0xf;

u32 Upper(u32 op, u32 ft, u32 fs, u32 fd) {
    return Xyzw << 21 | ft << 16 | fs << 11 | fd << 6 | op;
}
u32 LowerMem(u32 opcode, u32 t, u32 s, s32 imm11) {
    return opcode << 25 | Xyzw << 21 | t << 16 | s << 11 | ((u32)imm11 & 0x7ff);
}
u32 Iaddi(u32 it, u32 is, s32 imm5) {
    return 0x80000000u | it << 16 | is << 11 | ((u32)imm5 & 0x1f) << 6 | 0x32;
}
u32 Branch(u32 opcode, u32 it, u32 is, s32 imm11) {
    return opcode << 25 | it << 16 | is << 11 | ((u32)imm11 & 0x7ff);
}
constexpr u32 Div = 0x80000000u | 1u << 23 | 9u << 16 | 8u << 11 | 0x3bc; // Q = VF08.x / VF09.y
constexpr u32 UpperNop = 0x2ff, LowerNop = 0x80000030;
constexpr u32 ADD = 0x28, MADD = 0x29, MUL = 0x2a, SUB = 0x2c, MADDx = 0x08, MULx = 0x18;

struct Unit {
    std::vector<u8> micro = std::vector<u8>(0x4000);
    std::vector<u8> data = std::vector<u8>(0x4000);

    explicit Unit(const std::vector<std::pair<u32, u32>>& pairs) {
        VuUnitRegs& vu = vuRegs[1];
        std::memset(&vu, 0, sizeof(vu));
        vu.VF[0].F[3] = 1.0f;
        for (u32 n = 1; n < 32; ++n)
            for (u32 lane = 0; lane < 4; ++lane)
                vu.VF[n].F[lane] = 1.0f + 0.125f * (float)(n + lane);
        for (size_t i = 0; i < data.size() / 4; ++i) {
            const float f = 0.5f + (float)(i % 64);
            std::memcpy(&data[i * 4], &f, 4);
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            std::memcpy(&micro[i * 8], &pairs[i].first, 4);
            std::memcpy(&micro[i * 8 + 4], &pairs[i].second, 4);
        }
        vu.MicroMem = micro.data();
        vu.DataMem = data.data();
        vu.VI[2].US[0] = 0x200; // the store area
    }
};

// Steps as the execution unit will: mask TPC, fetch the pair, run it.
void RunPairs(benchmark::State& state, const std::vector<std::pair<u32, u32>>& pairs) {
    Unit unit(pairs);
    VuUnitRegs& vu = vuRegs[1];
    const u8* const micro = unit.micro.data();
    constexpr int PairsPerIteration = 1024;
    ScopedNearestMxcsr mxcsr;
    for (auto _ : state) {
        for (int i = 0; i < PairsPerIteration; ++i) {
            u32& tpc = vu.VI[VuVi::Tpc].UL[0];
            tpc &= 0x3fff;
            u32 lower, upper;
            std::memcpy(&lower, micro + tpc, 4);
            std::memcpy(&upper, micro + tpc + 4, 4);
            vuStepPair<1>(lower, upper);
        }
        benchmark::ClobberMemory();
    }
    // Two micro instructions per pair.
    state.SetItemsProcessed(state.iterations() * PairsPerIteration * 2);
}

void BM_VuPairNop(benchmark::State& state) {
    RunPairs(state, std::vector<std::pair<u32, u32>>(0x800, {LowerNop, UpperNop}));
}
BENCHMARK(BM_VuPairNop);

void BM_VuPairLoop(benchmark::State& state) {
    // VI03 counts the loop down from 0 (65536 rounds), then B restarts it.
    const std::vector<std::pair<u32, u32>> loop = {
        {LowerMem(0x00, 1, 1, 0), Upper(MULx, 3, 2, 4)},     // LQ VF01 | MULx VF04
        {LowerMem(0x00, 2, 1, 1), Upper(ADD, 7, 6, 5)},      // LQ VF02 | ADD VF05
        {Div, Upper(MADD, 12, 11, 10)},                      // DIV      | MADD VF10
        {Iaddi(1, 1, 2), Upper(MUL, 2, 1, 13)},              // IADDI    | MUL VF13 (stalls)
        {LowerMem(0x01, 2, 5, 0), Upper(MADDx, 18, 17, 16)}, // SQ VF05 | MADDx VF16
        {Iaddi(3, 3, -1), Upper(SUB, 4, 13, 19)},            // IADDI    | SUB VF19 (stalls)
        {Branch(0x29, 0, 3, -7), Upper(ADD, 16, 10, 20)},    // IBNE     | ADD VF20
        {LowerMem(0x01, 2, 10, 1), Upper(MUL, 20, 19, 21)},  // SQ VF10 (delay slot) | MUL
        {Branch(0x20, 0, 0, -9), UpperNop},                  // B to the start
        {LowerNop, UpperNop},
    };
    RunPairs(state, loop);
}
BENCHMARK(BM_VuPairLoop);

} // namespace

BENCHMARK_MAIN();
