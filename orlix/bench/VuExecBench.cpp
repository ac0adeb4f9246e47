// Pairs per second through the interpreter's run loop (what a provider's Execute runs),
// beside the masked pair step called once per pair over the same program: the ratio is
// the run loop's own cost (the running-bit and countdown tests).

#include "MxcsrScope.h"
#include "VuExec.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr u32 UpperNop = 0x2ff, LowerNop = 0x80000030;
constexpr u32 BranchToSelf = 0x40000000u | 0x7ff; // B -1: back to the branch, forever
constexpr int PairsPerIteration = 1024;

struct Unit {
    std::vector<u8> micro = std::vector<u8>(0x4000);
    std::vector<u8> data = std::vector<u8>(0x4000);
    Unit() {
        VuUnitRegs& vu = vuRegs[1];
        std::memset(&vu, 0, sizeof(vu));
        const u32 words[] = {BranchToSelf, UpperNop, LowerNop, UpperNop};
        std::memcpy(micro.data(), words, sizeof(words));
        vu.MicroMem = micro.data();
        vu.DataMem = data.data();
        vuRegs[0].VI[VuVi::VpuStat].UL[0] = VuVpuStat::Vu1Running;
    }
};

void BM_ExecuteLoop(benchmark::State& state) {
    Unit unit;
    for (auto _ : state) {
        vuInterpExecute(1, PairsPerIteration);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PairsPerIteration);
}
BENCHMARK(BM_ExecuteLoop);

void BM_BareStepLoop(benchmark::State& state) {
    Unit unit;
    VuUnitRegs& vu = vuRegs[1];
    ScopedNearestMxcsr mxcsr;
    for (auto _ : state) {
        for (int i = 0; i < PairsPerIteration; ++i) {
            vu.VI[VuVi::Tpc].UL[0] &= 0x3fff;
            vu1StepPair();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PairsPerIteration);
}
BENCHMARK(BM_BareStepLoop);

} // namespace

BENCHMARK_MAIN();
