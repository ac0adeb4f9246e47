// Cost of the EE memory map's C accessors: the direct RAM path (table load, add, sign
// test, host access) against the handler path (a call through the handler table).

#include "Vtlb.h"

#include <benchmark/benchmark.h>
#include <sys/mman.h>

namespace {

mem32_t __fastcall __ealign BenchRead32(u32 addr) {
    return addr;
}

// 64 KB of "RAM" below host 0x80000000 at physical 0, a handler page at 0x10000000.
struct BenchMap {
    u8* ram = nullptr;
    BenchMap() {
        for (uptr hint = 0x30000000; hint < 0x7F000000 && !ram; hint += 0x01000000) {
            void* p = mmap(reinterpret_cast<void*>(hint), 0x10000, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (p != MAP_FAILED) ram = static_cast<u8*>(p);
        }
        VtlbInit();
        VtlbMapBlock(ram, 0, 0x10000);
        const VtlbHandler id =
            VtlbRegisterNewHandler(nullptr, nullptr, BenchRead32, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
        VtlbMapHandler(id, 0x10000000, 0x1000);
        VtlbVMapKernelSegments();
    }
};

BenchMap& Map() {
    static BenchMap map;
    return map;
}

void BM_VtlbRead32Ram(benchmark::State& state) {
    Map();
    u32 addr = 0x80000000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VtlbRead32(addr));
        addr = 0x80000000 | ((addr + 4) & 0xFFFC);
    }
}
BENCHMARK(BM_VtlbRead32Ram);

void BM_VtlbWrite32Ram(benchmark::State& state) {
    Map();
    u32 addr = 0xA0000000;
    for (auto _ : state) {
        VtlbWrite32(addr, addr);
        addr = 0xA0000000 | ((addr + 4) & 0xFFFC);
    }
}
BENCHMARK(BM_VtlbWrite32Ram);

void BM_VtlbRead32Handler(benchmark::State& state) {
    Map();
    u32 addr = 0xB0000000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VtlbRead32(addr));
        addr = 0xB0000000 | ((addr + 4) & 0xFFC);
    }
}
BENCHMARK(BM_VtlbRead32Handler);

} // namespace

BENCHMARK_MAIN();
