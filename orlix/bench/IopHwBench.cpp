// IOP register accesses per second through the IOP memory map: I_STAT polling and root
// counter count reads (each brings the counter up to date), beside a read of plain
// storage in page 0x1F80 as the reference run (the same map path with no device behind).

#include "../tests/IopTestMachine.h"

#include "IopCounters.h"
#include "IopHw.h"

#include <benchmark/benchmark.h>

namespace {

IopTestMachine& Machine() {
    static IopTestMachine machine;
    return machine;
}

void Poll(benchmark::State& state, u32 addr, bool ticking) {
    if (!Machine().ok()) {
        state.SkipWithError("no IOP memory");
        return;
    }
    iopHwReset();
    iopCounterWriteMode(4, 0x2000);
    u32 sum = 0;
    for (auto _ : state) {
        if (ticking) iopRegs.cycle += 3;
        sum += iopMemLoad32(addr);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainStorageRead(benchmark::State& state) {
    Poll(state, 0x1F802000, true);
}
void BM_IStatPolling(benchmark::State& state) {
    Poll(state, 0x1F801070, true);
}
void BM_Counter4CountRead(benchmark::State& state) {
    Poll(state, 0x1F8014A0, true);
}
void BM_Counter0CountRead16(benchmark::State& state) {
    if (!Machine().ok()) return state.SkipWithError("no IOP memory");
    iopHwReset();
    u32 sum = 0;
    for (auto _ : state) {
        iopRegs.cycle += 3;
        sum += iopMemLoad16(0x1F801100);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PlainStorageRead);
BENCHMARK(BM_IStatPolling);
BENCHMARK(BM_Counter4CountRead);
BENCHMARK(BM_Counter0CountRead16);

} // namespace

BENCHMARK_MAIN();
