// What the VIF's command loop costs per word: a typical set-up stream (STCYCL, STMASK,
// STROW, STCOL, ITOP) fed in 1-quadword and 64-quadword blocks; and MPG of 512 words,
// unchanged (compare only) and changed (compare, clear, copy), beside a memcpy of the
// same 2 KB.

#include "Dmac.h"
#include "System/SysCpuProviders.h"
#include "Vif.h"
#include "VuRegs.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

u32 Code(u32 cmd, u32 num = 0, u32 imm = 0) {
    return (cmd << 24) | (num << 16) | imm;
}

// 16 words: one quadword-aligned set-up group.
std::vector<u32> SetupStream(u32 quadwords) {
    const u32 group[16] = {Code(0x01, 0, 0x0404), Code(0x20), 0xFFFF0000, Code(0x30), 1, 2, 3,
                           4, Code(0x31), 5, 6, 7, 8, Code(0x04, 0, 0x40), Code(0), Code(0)};
    std::vector<u32> words;
    while (words.size() < quadwords * 4)
        words.insert(words.end(), group, group + 16);
    words.resize(quadwords * 4);
    return words;
}

void FeedSetup(benchmark::State& state, u32 blockQw) {
    vif1ResetState();
    const std::vector<u32> words = SetupStream(256);
    for (auto _ : state) {
        for (u32 at = 0; at < words.size(); at += blockQw * 4) {
            dmaChannel(1).qwc = 0xFFFF;
            vif1TransferWords(&words[at], blockQw * 4, false);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * words.size());
}

void BM_SetupStream1Qw(benchmark::State& state) {
    FeedSetup(state, 1);
}
void BM_SetupStream64Qw(benchmark::State& state) {
    FeedSetup(state, 64);
}
BENCHMARK(BM_SetupStream1Qw);
BENCHMARK(BM_SetupStream64Qw);

alignas(16) u8 benchMicro[0x4000];

void Mpg(benchmark::State& state, bool changed) {
    vif1ResetState();
    vuRegs[1].MicroMem = benchMicro;
    CpuVU1 = nullptr; // the interpreter fallback: Clear forgets nothing
    std::vector<u32> words = {Code(0x4A, 0, 0)};
    for (u32 i = 0; i < 512; ++i)
        words.push_back(i * 0x9E3779B1u);
    for (auto _ : state) {
        // The last byte differs: the compare runs over the whole program before the copy.
        if (changed) benchMicro[2047] ^= 1;
        dmaChannel(1).qwc = 0xFFFF;
        vif1TransferWords(words.data(), u32(words.size()), false);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2048);
}
void BM_MpgUnchanged(benchmark::State& state) {
    Mpg(state, false);
}
void BM_MpgChanged(benchmark::State& state) {
    Mpg(state, true);
}
void BM_MemcpyReference(benchmark::State& state) {
    static u8 src[2048], dst[2048];
    for (auto _ : state) {
        benchmark::DoNotOptimize(src);
        std::memcpy(dst, src, sizeof(dst));
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_MpgUnchanged);
BENCHMARK(BM_MpgChanged);
BENCHMARK(BM_MemcpyReference);

} // namespace

BENCHMARK_MAIN();
