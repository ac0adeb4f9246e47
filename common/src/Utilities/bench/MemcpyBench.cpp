// FastMemcpy against the runtime library's memcpy over the block sizes of the hot paths.

#include "Utilities/MemcpyFast.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Measures FastMemcpy against std::memcpy and FastMemEqual against std::memcmp. The copy routine
// is a template argument, so both copies run through one identical loop, with Sizes supplying the
// block size as range(0) and the destination offset as range(1).
template <void (*Copy)(void*, const void*, size_t)> void CopyBench(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    const size_t destOffset = size_t(state.range(1));
    std::vector<u8> source(count, 0x5A);
    // The 16 spare bytes make room for the offset: with offset 3 the last byte written is at count
    // + 2.
    std::vector<u8> dest(count + 16);
    for (auto _ : state) {
        Copy(dest.data() + destOffset, source.data(), count);
        benchmark::DoNotOptimize(dest.data());
        // Makes the compiler assume the copied bytes are read, so it can't drop the stores.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(count));
}

// Gives memcpy the void signature that the template parameter demands; std::memcpy itself returns
// a pointer.
void LibraryMemcpy(void* dest, const void* src, size_t count) {
    std::memcpy(dest, src, count);
}

void Sizes(benchmark::internal::Benchmark* bench) {
    for (int count : {63, 256, 2047, 2048, 16384, 32768, 65536, 1 << 20, 2 << 20, 4 << 20, 8 << 20, 32 << 20})
        for (int offset : {0, 3})
            bench->Args({count, offset});
}

BENCHMARK_TEMPLATE(CopyBench, FastMemcpy)->Apply(Sizes);
BENCHMARK_TEMPLATE(CopyBench, LibraryMemcpy)->Apply(Sizes);

void EqualBench(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    // Equal contents force a comparison to run to the end, as a difference would allow an early
    // exit.
    std::vector<u8> a(count, 1), b(count, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(FastMemEqual(a.data(), b.data(), count));
    state.SetBytesProcessed(s64(state.iterations()) * s64(count));
}
BENCHMARK(EqualBench)->Arg(4096)->Arg(16384);

void MemcmpBench(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    std::vector<u8> a(count, 1), b(count, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), count));
    state.SetBytesProcessed(s64(state.iterations()) * s64(count));
}
BENCHMARK(MemcmpBench)->Arg(4096)->Arg(16384);

} // namespace

BENCHMARK_MAIN();
