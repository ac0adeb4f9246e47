// The unpack's fast paths: whole UNPACK commands through vif1TransferWords with a warm block
// cache (CL = WL = 1, MODE 0, no mask), one or eight to a transfer, beside memcpy of one
// command's bytes into the same VU memory; masked and MODE 2 blocks, the interpreter loops, one compile and one lookup.
// Bytes processed = the bytes written to VU memory (NUM x 16), so the "bytes_per_second"
// of an unpack and of its memcpy reference compare directly.

#include "Dmac.h"
#include "System/SysHostMemory.h"
#include "Vif.h"
#include "VifUnpack.h"
#include "VifUnpackRec.h"
#include "VuRegs.h"

#include "emitter/CpuDetect.h"

#include "Utilities/PageFaultSource.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

alignas(64) u8 benchVuMem[0x4000];

u32 Code(u32 cmd, u32 num = 0, u32 imm = 0) {
    return (cmd << 24) | (num << 16) | imm;
}

void SetUpVif() {
    static bool done = false;
    if (!done) {
        HostCpu.Identify(); // the generator picks its instruction sets from it
        CreatePageFaultSource();
        vifUnpackGenerateSseRoutines();
        nVifReserveCache(0);
        nVifReserveCache(1);
        done = true;
    }
    vuRegs[1].DataMem = benchVuMem;
    vif1ResetState();
}

const u8 ElementBytes[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};

// Feeds the set-up of CYCLE (CL = WL = 1), MODE, MASK, ROW and COL once; returns the UNPACK
// of num writes at quadword 0 with its data and four NOPs behind it (the next VIFcodes of a
// real stream).
std::vector<u32> UnpackStream(u32 format, u32 num, bool masked, u32 mode) {
    const std::vector<u32> setup = {Code(0x01, 0, 0x0101),
                                    Code(0x05, 0, mode),
                                    Code(0x20),
                                    0x1BE4E41B,
                                    Code(0x30),
                                    1,
                                    2,
                                    3,
                                    4,
                                    Code(0x31),
                                    5,
                                    6,
                                    7,
                                    8};
    dmaChannel(1).qwc = 0xFFFF;
    vif1TransferWords(setup.data(), u32(setup.size()), false);
    std::vector<u32> words = {Code(0x60 | (masked ? 0x10 : 0) | format, num & 0xff, 0)};
    const u32 dataWords = (num * ElementBytes[format] + 3) / 4;
    for (u32 i = 0; i < dataWords; ++i)
        words.push_back(i * 0x9E3779B1u);
    words.insert(words.end(), {0, 0, 0, 0});
    return words;
}

void RunStream(benchmark::State& state, const std::vector<u32>& words, u32 num) {
    for (auto _ : state) {
        dmaChannel(1).qwc = 0xFFFF;
        vif1TransferWords(words.data(), u32(words.size()), false);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * num * 16);
}

// The whole command through the VIF, warm cache.
void BM_Unpack(benchmark::State& state, u32 format) {
    SetUpVif();
    const u32 num = (u32)state.range(0);
    RunStream(state, UnpackStream(format, num, false, 0), num);
}

// Eight of the same UNPACK back to back in one transfer, as a game's packet of vertex
// data carries them: the transfer's own start and end are shared, so the time per command
// is the command's fixed cost and its block. Bytes processed count every command's.
const u32 CommandsPerTransfer = 8;
void BM_UnpackRun(benchmark::State& state, u32 format) {
    SetUpVif();
    const u32 num = (u32)state.range(0);
    const std::vector<u32> one = UnpackStream(format, num, false, 0);
    std::vector<u32> words;
    for (u32 i = 0; i < CommandsPerTransfer; ++i)
        words.insert(words.end(), one.begin(), one.end() - 4); // without the NOPs
    words.insert(words.end(), {0, 0, 0, 0});
    RunStream(state, words, num * CommandsPerTransfer);
}

void BM_Memcpy(benchmark::State& state) {
    const u32 bytes = (u32)state.range(0) * 16;
    static u8 src[4096];
    for (auto _ : state) {
        benchmark::DoNotOptimize(src);
        std::memcpy(benchVuMem, src, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_MaskedBlock(benchmark::State& state) {
    SetUpVif();
    RunStream(state, UnpackStream(12, 256, true, 0), 256);
}
void BM_Mode2Block(benchmark::State& state) {
    SetUpVif();
    RunStream(state, UnpackStream(12, 256, false, 2), 256);
}
void BM_MaskedMode2Block(benchmark::State& state) {
    SetUpVif();
    RunStream(state, UnpackStream(13, 256, true, 2), 256);
}

// The interpreter loop of the same command (MODE 0 through the generated routines).
void BM_Loop(benchmark::State& state, bool masked, u32 mode) {
    SetUpVif();
    const std::vector<u32> words = UnpackStream(12, 256, masked, mode);
    const u32 at = 1; // the data
    VifRegisters& regs = vifRegs(1);
    const u32 code = words[0];
    // The loop alone, from the registers an UNPACK leaves.
    for (auto _ : state) {
        regs.num = 256;
        regs.code = code;
        vif1.tagCmd = code >> 24;
        vif1.tagAddr = 0;
        vif1.cl = 0;
        vifUnpackRunLoop(1, reinterpret_cast<const u8*>(&words[at]));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 256 * 16);
}

// The block executor alone (lookup, span check and block), from the registers an UNPACK
// leaves: the part of the whole command that is not the VIF's command path.
void BM_BlockExecutor(benchmark::State& state, u32 format) {
    SetUpVif();
    const u32 num = (u32)state.range(0);
    const std::vector<u32> words = UnpackStream(format, num, false, 0);
    dmaChannel(1).qwc = 0xFFFF;
    vif1TransferWords(words.data(), u32(words.size()), false); // compiles the block
    VifRegisters& regs = vifRegs(1);
    for (auto _ : state) {
        regs.num = num;
        vif1.tagCmd = words[0] >> 24;
        vif1.tagAddr = 0;
        benchmark::DoNotOptimize(
            nVifRunCachedBlock(1, reinterpret_cast<const u8*>(&words[1]), false));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * num * 16);
}

// One compile of a new V4-32 shape of 64 writes (a fresh MASK with M each time; the cache is
// emptied outside the timing when it fills up), one clear of the whole cache, and one
// lookup of a present block.
void BM_CompileOne(benchmark::State& state) {
    SetUpVif();
    nVifClearBlockCache(1);
    VifUnpackBlockKey key = {};
    key.num = 64;
    key.type = 0x10 | 12;
    key.cl = key.wl = 1;
    u32 compiled = 0;
    for (auto _ : state) {
        key.mask = ++compiled * 0x9E3779B1u;
        benchmark::DoNotOptimize(nVifGetBlock(1, key));
        if (compiled % 1024 == 0) {
            state.PauseTiming();
            nVifClearBlockCache(1);
            state.ResumeTiming();
        }
    }
}
void BM_ClearCache(benchmark::State& state) {
    SetUpVif();
    for (auto _ : state)
        nVifClearBlockCache(1);
}
void BM_LookupOne(benchmark::State& state) {
    SetUpVif();
    VifUnpackBlockKey key = {};
    key.num = 0;
    key.type = 12;
    key.cl = key.wl = 1;
    nVifGetBlock(1, key);
    for (auto _ : state)
        benchmark::DoNotOptimize(nVifGetBlock(1, key));
}

#define ORLIX_UNPACK_BENCH(name, format)                                                           \
    BENCHMARK_CAPTURE(BM_Unpack, name, format)->Arg(16)->Arg(64)->Arg(256);
ORLIX_UNPACK_BENCH(V4_32, 12)
ORLIX_UNPACK_BENCH(V3_32, 8)
ORLIX_UNPACK_BENCH(V2_32, 4)
ORLIX_UNPACK_BENCH(S_32, 0)
ORLIX_UNPACK_BENCH(V4_16, 13)
ORLIX_UNPACK_BENCH(V4_8, 14)
#undef ORLIX_UNPACK_BENCH
BENCHMARK_CAPTURE(BM_UnpackRun, V4_32, 12u)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_UnpackRun, V3_32, 8u)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_UnpackRun, S_32, 0u)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_UnpackRun, V4_8, 14u)->Arg(16)->Arg(64);
BENCHMARK(BM_Memcpy)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_BlockExecutor, V4_32, 12u)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_BlockExecutor, V2_32, 4u)->Arg(256);
BENCHMARK_CAPTURE(BM_BlockExecutor, S_32, 0u)->Arg(256);
BENCHMARK_CAPTURE(BM_BlockExecutor, V4_8, 14u)->Arg(256);
BENCHMARK(BM_MaskedBlock);
BENCHMARK(BM_Mode2Block);
BENCHMARK(BM_MaskedMode2Block);
BENCHMARK_CAPTURE(BM_Loop, Mode0, false, 0u);
BENCHMARK_CAPTURE(BM_Loop, Mode0Masked, true, 0u);
BENCHMARK_CAPTURE(BM_Loop, Mode2, false, 2u);
BENCHMARK(BM_CompileOne);
BENCHMARK(BM_ClearCache);
BENCHMARK(BM_LookupOne);

} // namespace

BENCHMARK_MAIN();
