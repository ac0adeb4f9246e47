// COP2 macro instructions per second through the EE interpreter: a loop of LQC2, QMTC2,
// a chain of three VMADDs, QMFC2 and SQC2 (ten instructions per iteration with the loop's
// ADDIU, BNE and delay slot). The EE recompiler's COP2 code is measured against it.

#include "EeEventSeams.h"
#include "R5900.h"
#include "VU0macro.h"
#include "VuRegs.h"
#include "Vtlb.h"

#include "../tests/LowHostBuffer.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const u32 RamSize = 0x100000;
const u32 LoopAddr = 0x1000;
const u32 DataAddr = 0x8000;
const u32 CounterReg = 12;

// Assembled by GNU as -march=r5900.
const u32 Program[] = {
    0xd8810000, // lqc2 $vf1, 0($4)
    0x48a81000, // qmtc2 $8, $vf2
    0x4be208e9, // vmadd.xyzw $vf3, $vf1, $vf2
    0x4be21929, // vmadd.xyzw $vf4, $vf3, $vf2
    0x4be120e9, // vmadd.xyzw $vf3, $vf4, $vf1
    0x48291800, // qmfc2 $9, $vf3
    0xf8830010, // sqc2 $vf3, 16($4)
    0x258cffff, // addiu $12, $12, -1
    0x1580fff7, // bne $12, $0, loop
    0x00000000, // nop
};
const u32 EndAddr = LoopAddr + sizeof(Program);

void BM_Cop2MacroLoop(benchmark::State& state) {
    const LowHostBuffer ram(RamSize);
    if (!ram.ok()) {
        state.SkipWithError("no host memory below 0x80000000");
        return;
    }
    VtlbInit();
    VtlbMapBlock(ram.ptr(), 0, RamSize);
    VtlbVMap(0, 0, RamSize);
    eeSeams = {};
    std::memcpy(ram.ptr() + LoopAddr, Program, sizeof(Program));
    const float data[4] = {0.5f, 0.25f, -1.0f, 2.0f};
    std::memcpy(ram.ptr() + DataAddr, data, sizeof(data));
    const VuUnitRegs saved = vuRegs[0];
    std::memset(&vuRegs[0], 0, sizeof(VuUnitRegs));
    const u32 iterations = (u32)state.range(0);
    u64 executed = 0;
    for (auto _ : state) {
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        eeRegs.GPR.r[4].lo = DataAddr;
        eeRegs.GPR.r[8].lo = 0x3F0000003F000000ull;
        eeRegs.GPR.r[CounterReg].lo = iterations;
        eeRegs.pc = LoopAddr;
        while (eeRegs.pc != EndAddr)
            eeInterpExecOne();
        benchmark::DoNotOptimize(eeRegs.GPR.r[9].lo);
        executed += 10ull * iterations;
    }
    vuRegs[0] = saved;
    state.counters["instructions/s"] =
        benchmark::Counter((double)executed, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cop2MacroLoop)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
