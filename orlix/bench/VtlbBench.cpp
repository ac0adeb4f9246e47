// Cost of the EE memory map's C accessors: the direct RAM path (table load, add, sign
// test, host access) against the handler path (a call through the handler table).

#include "Vtlb.h"

#include "../tests/LowHostBuffer.h"

#include <benchmark/benchmark.h>

namespace {

mem32_t __fastcall __ealign BenchRead32(u32 addr) {
    return addr;
}

// 64 KB of "RAM" below host 0x80000000 at physical 0, a handler page at 0x10000000.
struct BenchMap {
    LowHostBuffer ram{0x10000};
    BenchMap() {
        VtlbInit();
        VtlbMapBlock(ram.ptr(), 0, ram.size());
        const VtlbHandler id =
            VtlbRegisterNewHandler(nullptr, nullptr, BenchRead32, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
        VtlbMapHandler(id, 0x10000000, 0x1000);
        VtlbVMapKernelSegments();
    }
};

// False (and the benchmark skipped) when no low host memory could be had for the map.
bool MapReady(benchmark::State& state) {
    static BenchMap map;
    if (!map.ram.ok()) state.SkipWithError("no host memory below 0x80000000");
    return map.ram.ok();
}

void BM_VtlbRead32Ram(benchmark::State& state) {
    if (!MapReady(state)) return;
    u32 addr = 0x80000000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VtlbRead32(addr));
        addr = 0x80000000 | ((addr + 4) & 0xFFFC);
    }
}
BENCHMARK(BM_VtlbRead32Ram);

void BM_VtlbWrite32Ram(benchmark::State& state) {
    if (!MapReady(state)) return;
    u32 addr = 0xA0000000;
    for (auto _ : state) {
        VtlbWrite32(addr, addr);
        addr = 0xA0000000 | ((addr + 4) & 0xFFFC);
    }
}
BENCHMARK(BM_VtlbWrite32Ram);

void BM_VtlbRead32Handler(benchmark::State& state) {
    if (!MapReady(state)) return;
    u32 addr = 0xB0000000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VtlbRead32(addr));
        addr = 0xB0000000 | ((addr + 4) & 0xFFC);
    }
}
BENCHMARK(BM_VtlbRead32Handler);

} // namespace

BENCHMARK_MAIN();
