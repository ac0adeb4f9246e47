// Emitter throughput: the cost of writing a typical recompiled-block mix.

#include "emitter/x86emitter.h"

#include <benchmark/benchmark.h>

namespace {
// One pass writes 256 mixes, so a mix may take at most 65536 / 256 = 256 bytes.
u8 g_buffer[1 << 16];
u32 g_home[64];

void EmitBlockMix() {
    xMovMemToReg(eax, ptr32[&g_home[1]]);
    xAluRegMem(xADD, eax, ptr32[&g_home[2]]);
    xMovRegToMem(ptr32[&g_home[3]], eax);
    xMovMemToReg(ecx, ptr32[esi + ebx * 4 + 0x40]);
    xShiftRegImm(xSAR, ecx, 31);
    xMovRegToMem(ptr32[&g_home[3]] + 4, ecx);
    xAluMemImm(xSUB, ptr32[&g_home[0]], 8);
    xMovpsLoad(xMOVAPS, xmm0, ptr[&g_home[4]]);
    xSimdOpRegReg(xADD.PS, xmm0, xmm1);
    xMovpsStore(xMOVAPS, ptr[&g_home[8]], xmm0);
    xLeaOptimized(edx, ptr[eax + ecx * 2 + 16]);
    {
        // The body moves when the short form fits: no relative references in it.
        xAutoSizedJump skip(xcc_NE);
        xMovRegImm(eax, 0x1234);
        xMovRegToMem(ptr32[&g_home[9]], eax);
    }
    // The emitted bytes are not executed, so the target only has to be some code address to
    // encode.
    xCallRel32((const void*)&EmitBlockMix);
}
} // namespace

static void BM_EmitBlockMix(benchmark::State& state) {
    for (auto _ : state) {
        // Rewinds for each iteration; otherwise the write pointer would run past the end of the
        // buffer.
        CodeWritePtr = g_buffer;
        for (int i = 0; i < 256; ++i)
            EmitBlockMix();
        benchmark::DoNotOptimize(CodeWritePtr);
    }
    state.SetItemsProcessed(state.iterations() * 256 * 14);
}
BENCHMARK(BM_EmitBlockMix);

static void BM_NormalizeAndEncodeAddress(benchmark::State& state) {
    for (auto _ : state) {
        CodeWritePtr = g_buffer;
        // The growing displacement covers the three encodings: none for 0, 8 bits for 1 to 127 and
        // 32 bits from 128 on, or 2 + 127 * 3 + 896 * 6 = 5759 bytes per pass.
        for (int i = 0; i < 1024; ++i)
            xEncodeModRmSib(ptr32[ebx + ecx * 4 + i], 0);
        benchmark::DoNotOptimize(CodeWritePtr);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_NormalizeAndEncodeAddress);

BENCHMARK_MAIN();
