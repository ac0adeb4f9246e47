// What a whole UNPACK command costs through the interpreter loops: the VIFcode and its
// data fed to VIF1 in one block by vif1TransferWords, CL = WL = 1, into VU1 data memory;
// beside a memcpy of the bytes the command writes (NUM x 16) into the same memory. Plain
// MODE 0, masked MODE 0 and MODE 2. No code cache or generated routines are installed
// for Unpack, so every write goes through the C++ routines; CompiledBlock runs the same
// command through its compiled block.

#include "Dmac.h"
#include "Vif.h"
#include "VifUnpack.h"
#include "VifUnpackRec.h"
#include "VuRegs.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

alignas(16) u8 benchData[0x4000];

enum Variant { Plain, Masked, Mode2 };

void Unpack(benchmark::State& state) {
    const u32 format = u32(state.range(0));
    const u32 num = u32(state.range(1));
    const Variant variant = Variant(state.range(2));
    vif1ResetState();
    vuRegs[1].DataMem = benchData;
    vif1Regs.cycle = 0x0101;
    vif1Regs.mode = variant == Mode2 ? 2 : 0;
    vif1Regs.mask = 0xe4e4e4e4; // data, row, column, protected in every row
    const bool m = variant == Masked;
    const u32 code = (0x60u | (m ? 0x10u : 0) | format) << 24 | (num & 0xff) << 16;
    const u32 words = vifUnpackDataWords(num, format, 1, 1);
    std::vector<u32> stream = {code};
    for (u32 i = 0; i < words; ++i)
        stream.push_back(i * 0x9E3779B1u);
    stream.insert(stream.end(), 4, 0u); // NOPs: the data need not be copied to be read past
    for (auto _ : state) {
        dmaChannel(1).qwc = 0xffff;
        vif1TransferWords(stream.data(), u32(stream.size()), false);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * num * 16);
}

void Loops(benchmark::State& state) {
    nVifReleaseCache(1);
    Unpack(state);
}

// The command through its compiled block, compiled in the first iteration.
void CompiledBlock(benchmark::State& state) {
    nVifReserveCache(1);
    Unpack(state);
    nVifReleaseCache(1);
}

void Memcpy(benchmark::State& state) {
    const u32 bytes = u32(state.range(1)) * 16;
    static u8 src[0x1000];
    for (auto _ : state) {
        benchmark::DoNotOptimize(src);
        std::memcpy(benchData, src, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void Shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"format", "num", "variant"});
    for (int format : {12, 8, 4, 0, 13, 14, 15})
        for (int num : {16, 64, 256})
            for (int variant : {Plain, Masked, Mode2}) {
                b->Args({format, num, variant});
            }
}

BENCHMARK(Loops)->Apply(Shapes);
BENCHMARK(CompiledBlock)
    ->ArgNames({"format", "num", "variant"})
    ->Args({12, 16, 0})
    ->Args({12, 256, 0})
    ->Args({14, 256, 0});
BENCHMARK(Memcpy)
    ->ArgNames({"format", "num", "variant"})
    ->Args({12, 16, 0})
    ->Args({12, 64, 0})
    ->Args({12, 256, 0});

} // namespace

BENCHMARK_MAIN();
