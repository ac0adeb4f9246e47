// Hardware register accesses through the memory map, side by side with a RAM word: the
// guest polls these registers in tight loops. A handler page (DMAC_CTRL), the INTC_STAT
// poll with and without the polling skip, and a register write against a RAM write.

#include "Hw.h"
#include "HwHandlers.h"
#include "R5900.h"
#include "Vtlb.h"

#include "../tests/LowHostBuffer.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

struct BenchMap {
    LowHostBuffer ram{0x10000};
    VtlbHandler pageF[2]; // plain, with the polling skip

    BenchMap() {
        VtlbInit();
        VtlbMapBlock(ram.ptr(), 0, ram.size());
        for (u32 page = 0; page < HwPageCount; ++page) {
            const HwPageReads r = hwPageReads(page);
            const HwPageWrites w = hwPageWrites(page);
            const VtlbHandler id = VtlbRegisterNewHandler(r.r8, r.r16, r.r32, r.r64, r.r128, w.w8,
                                                          w.w16, w.w32, w.w64, w.w128);
            VtlbMapHandler(id, EeHwAddr::Base + page * VtlbPageSize, VtlbPageSize);
            if (page == 0xF) pageF[0] = id;
        }
        const HwPageReads skip = hwPageReads(0xF, true);
        const HwPageWrites w = hwPageWrites(0xF);
        pageF[1] = VtlbRegisterNewHandler(skip.r8, skip.r16, skip.r32, skip.r64, skip.r128, w.w8,
                                          w.w16, w.w32, w.w64, w.w128);
        VtlbVMapKernelSegments();
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        eeHwReg32(EeHwAddr::DmacCtrl) = 1;
    }
    void UseIntcSkip(bool on) {
        VtlbMapHandler(pageF[on ? 1 : 0], 0x1000F000, VtlbPageSize);
        VtlbVMapKernelSegments();
    }
};

BenchMap* Map(benchmark::State& state) {
    static BenchMap map;
    if (!map.ram.ok()) {
        state.SkipWithError("no host memory below 0x80000000");
        return nullptr;
    }
    return &map;
}

void BM_ReadRamWord(benchmark::State& state) {
    if (!Map(state)) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(VtlbRead32(0xA0000100));
    state.SetItemsProcessed(state.iterations()); // accesses per second
}
BENCHMARK(BM_ReadRamWord);

void BM_ReadHandlerPage(benchmark::State& state) {
    if (!Map(state)) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(VtlbRead32(0xB000E000)); // DMAC_CTRL
    state.SetItemsProcessed(state.iterations());          // accesses per second
}
BENCHMARK(BM_ReadHandlerPage);

void BM_PollIntcStat(benchmark::State& state) {
    BenchMap* map = Map(state);
    if (!map) return;
    map->UseIntcSkip(state.range(0) != 0);
    for (auto _ : state) {
        // The next event is always ahead, so the skip moves the cycle every time.
        eeNextEventCycle = (s32)(eeRegs.cycle + 64);
        benchmark::DoNotOptimize(VtlbRead32(0xB000F000));
    }
    map->UseIntcSkip(false);
    state.SetItemsProcessed(state.iterations()); // accesses per second
}
BENCHMARK(BM_PollIntcStat)->Arg(0)->Arg(1)->ArgName("skip");

void BM_WriteRamWord(benchmark::State& state) {
    if (!Map(state)) return;
    u32 v = 0;
    for (auto _ : state)
        VtlbWrite32(0xA0000100, ++v);
    state.SetItemsProcessed(state.iterations()); // accesses per second
}
BENCHMARK(BM_WriteRamWord);

void BM_WriteHandlerPage(benchmark::State& state) {
    if (!Map(state)) return;
    u32 v = 0;
    for (auto _ : state)
        VtlbWrite32(0xB000E020, ++v);            // DMAC_PCR: stored
    state.SetItemsProcessed(state.iterations()); // accesses per second
}
BENCHMARK(BM_WriteHandlerPage);

} // namespace

BENCHMARK_MAIN();
