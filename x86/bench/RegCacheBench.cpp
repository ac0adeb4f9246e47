// Compile-path cost of the register caches: a block of typical guest instructions, each
// allocating its operands from the caches and emitting one host operation, with a flush
// before a call every 16 instructions. Reported as guest instructions per second, beside
// the same block emitted without caches (every operand loaded and stored around each
// instruction) as the reference.

#include "EeRecSeams.h"
#include "HostRegCache.h"

#include "R5900.h"

#include <benchmark/benchmark.h>

namespace {

u8 g_buffer[1 << 20];
const int BlockInstructions = 256;

// Guest instruction i: an integer op (x86 cache), an MMI op (XMM cache) or a 64-bit op
// (MMX cache) on registers drawn from a small working set.
void CompileWithCaches() {
    hostXmmReset();
    hostMmxReset();
    hostGprReset();
    hostMmxUsed = 0;
    for (int i = 0; i < BlockInstructions; ++i) {
        const int rs = 1 + (i * 7) % 12, rt = 1 + (i * 5) % 12, rd = 1 + (i * 3) % 12;
        switch (i % 3) {
        case 0: {
            const int s = hostGprAlloc(-1, HostGprEe, rs, HostMode::Read);
            const int t = hostGprAlloc(-1, HostGprEe, rt, HostMode::Read);
            const int d = hostGprAlloc(-1, HostGprEe, rd, HostMode::Write);
            xMovRegReg(xRegister32(d), xRegister32(s));
            xAluRegReg(xADD, xRegister32(d), xRegister32(t));
            break;
        }
        case 1: {
            const int s = hostXmmAllocGpr(rs + 12, HostMode::Read);
            const int t = hostXmmAllocGpr(rt + 12, HostMode::Read);
            const int d = hostXmmAllocGpr(rd + 12, HostMode::Write);
            xMovapsRegReg(xMOVAPS, xRegisterSSE(d), xRegisterSSE(s));
            xSimdOpRegReg(xOp::PADDD, xRegisterSSE(d), xRegisterSSE(t));
            break;
        }
        default: {
            const int s = hostMmxAlloc(HostMmxFprBase + rs, HostMode::Read);
            const int d = hostMmxAlloc(HostMmxFprBase + rd, HostMode::Read | HostMode::Write);
            xMmxOpRegReg(xOp::PADDD, xRegisterMMX(d), xRegisterMMX(s));
            break;
        }
        }
        hostXmmClearNeeded();
        hostMmxClearNeeded();
        hostGprClearNeeded();
        if (i % 16 == 15) eeFlushBeforeCall(0x1FF);
    }
    eeFlushBeforeCall(0x1FF);
}

// The same instructions with every operand loaded from and stored to its home.
void CompileWithoutCaches() {
    for (int i = 0; i < BlockInstructions; ++i) {
        const int rs = 1 + (i * 7) % 12, rt = 1 + (i * 5) % 12, rd = 1 + (i * 3) % 12;
        switch (i % 3) {
        case 0:
            xMovMemToReg(ecx, ptr32[&eeRegs.GPR.r[rs]]);
            xAluRegMem(xADD, ecx, ptr32[&eeRegs.GPR.r[rt]]);
            xMovRegToMem(ptr32[&eeRegs.GPR.r[rd]], ecx);
            break;
        case 1:
            xMovpsLoad(xMOVAPS, xmm0, ptr[&eeRegs.GPR.r[rs + 12]]);
            xSimdOpRegMem(xOp::PADDD, xmm0, ptr[&eeRegs.GPR.r[rt + 12]]);
            xMovpsStore(xMOVAPS, ptr[&eeRegs.GPR.r[rd + 12]], xmm0);
            break;
        default:
            xMmxOpRegMem({0, 0, 0x6E}, mm0, ptr[&eeRegs.GPR.r[rs]]);
            xMmxOpRegMem({0, 0, 0x6E}, mm1, ptr[&eeRegs.GPR.r[rd]]);
            xMmxOpRegReg(xOp::PADDD, mm1, mm0);
            xMmxOpRegMem({0, 0, 0x7E}, mm1, ptr[&eeRegs.GPR.r[rd]]);
            break;
        }
        if (i % 16 == 15) xEmms();
    }
}

} // namespace

static void BM_BlockWithRegisterCaches(benchmark::State& state) {
    for (auto _ : state) {
        CodeWritePtr = g_buffer;
        CompileWithCaches();
        benchmark::DoNotOptimize(CodeWritePtr);
    }
    state.SetItemsProcessed(state.iterations() * BlockInstructions);
}
BENCHMARK(BM_BlockWithRegisterCaches);

static void BM_BlockWithoutCachesReference(benchmark::State& state) {
    for (auto _ : state) {
        CodeWritePtr = g_buffer;
        CompileWithoutCaches();
        benchmark::DoNotOptimize(CodeWritePtr);
    }
    state.SetItemsProcessed(state.iterations() * BlockInstructions);
}
BENCHMARK(BM_BlockWithoutCachesReference);

BENCHMARK_MAIN();
