// Upper words per second through VU1's execute table, all four lanes: the plain, the
// broadcast and the multiply-add forms, and NOP as the reference for the cost of the
// dispatch itself. The baseline for the pair step built on top of these bodies.

#include "MxcsrScope.h"
#include "VUops.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

u32 Word(u32 opcode, u32 fd) {
    const u32 dest = 0xf, ft = 3, fs = 2;
    return dest << 21 | ft << 16 | fs << 11 | fd << 6 | opcode;
}

void SetUpUnit() {
    VuUnitRegs& vu = vuRegs[1];
    std::memset(vu.VF, 0, sizeof(vu.VF));
    const float fs[4] = {1.5f, -2.25f, 3.0e10f, 1.0e-20f};
    const float ft[4] = {0.75f, 4.0f, -2.0e-11f, 3.0e19f};
    std::memcpy(vu.VF[2].F, fs, 16);
    std::memcpy(vu.VF[3].F, ft, 16);
    std::memcpy(vu.ACC.F, fs, 16);
}

// Runs the words in turn, each through the table as the step calls it.
void RunWords(benchmark::State& state, const u32* words, size_t count) {
    SetUpUnit();
    VuUnitRegs& vu = vuRegs[1];
    const VuExecFn* const table = vuExecTables[1].UpperOpTable;
    ScopedNearestMxcsr mxcsr;
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            vu.Code = words[i];
            table[words[i] & 0x3f]();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)count);
}

void BM_VuUpperNop(benchmark::State& state) {
    const u32 words[8] = {0x2ff, 0x2ff, 0x2ff, 0x2ff, 0x2ff, 0x2ff, 0x2ff, 0x2ff};
    RunWords(state, words, 8);
}
BENCHMARK(BM_VuUpperNop);

void BM_VuUpperAdd(benchmark::State& state) {
    const u32 words[8] = {Word(0x28, 4), Word(0x28, 5), Word(0x28, 6), Word(0x28, 7),
                          Word(0x2c, 4), Word(0x2c, 5), Word(0x2a, 6), Word(0x2a, 7)};
    RunWords(state, words, 8); // ADD, SUB, MUL
}
BENCHMARK(BM_VuUpperAdd);

void BM_VuUpperBroadcast(benchmark::State& state) {
    const u32 words[8] = {Word(0x00, 4), Word(0x01, 5), Word(0x1a, 6), Word(0x1b, 7),
                          Word(0x18, 4), Word(0x19, 5), Word(0x06, 6), Word(0x07, 7)};
    RunWords(state, words, 8); // ADDx, ADDy, MULz, MULw, MULx, MULy, SUBz, SUBw
}
BENCHMARK(BM_VuUpperBroadcast);

void BM_VuUpperMadd(benchmark::State& state) {
    const u32 words[8] = {Word(0x29, 4), Word(0x08, 5), Word(0x09, 6), Word(0x2d, 7),
                          Word(0x0a, 4), Word(0x0b, 5), Word(0x0c, 6), Word(0x29, 7)};
    RunWords(state, words, 8); // MADD, MADDx, MADDy, MSUB, MADDz, MADDw, MSUBx, MADD
}
BENCHMARK(BM_VuUpperMadd);

} // namespace

BENCHMARK_MAIN();
