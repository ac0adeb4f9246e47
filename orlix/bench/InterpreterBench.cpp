// Interpreted guest instructions per second on a tight integer loop (six instructions
// per iteration: ALU work, a taken BNE and its delay slot, so every iteration also folds
// the cycle count and runs the event test).

#include "EeEventSeams.h"
#include "R5900.h"
#include "Vtlb.h"

#include "../tests/LowHostBuffer.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const u32 RamSize = 0x100000;
const u32 LoopAddr = 0x1000;
const u32 EndAddr = LoopAddr + 6 * 4;

u32 R(u32 funct, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
u32 I(u32 op, u32 rs, u32 rt, u32 imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// Maps the guest RAM and loads the loop; false when no low host memory is free.
bool SetUpLoop(benchmark::State& state, const LowHostBuffer& buffer) {
    if (!buffer.ok()) {
        state.SkipWithError("no host memory below 0x80000000");
        return false;
    }
    u8* const ram = buffer.ptr();
    VtlbInit();
    VtlbMapBlock(ram, 0, RamSize);
    VtlbVMap(0, 0, RamSize);
    eeSeams = {};

    const u32 t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13;
    const u32 program[] = {
        I(9, t0, t0, 1),       // addiu t0, t0, 1
        R(38, t1, t0, t1),     // xor   t1, t1, t0
        R(0, 0, t1, t2, 3),    // sll   t2, t1, 3
        R(33, t3, t2, t3),     // addu  t3, t3, t2
        I(5, t0, t4, (u32)-5), // bne   t0, t4, loop
        R(35, t5, t1, t5),     // subu  t5, t5, t1 (delay slot)
    };
    std::memcpy(ram + LoopAddr, program, sizeof(program));
    return true;
}

const u32 CounterReg = 12; // t4: the loop count
const u32 SumReg = 11;     // t3

void StartLoop(u32 iterations) {
    std::memset(&eeRegs, 0, sizeof(eeRegs));
    eeRegs.GPR.r[CounterReg].lo = iterations;
    eeRegs.pc = LoopAddr;
}

void ReportRate(benchmark::State& state, u64 executed) {
    state.counters["instructions/s"] =
        benchmark::Counter((double)executed, benchmark::Counter::kIsRate);
}

// One instruction per call of eeInterpExecOne (the Step path).
void BM_InterpreterIntegerLoop(benchmark::State& state) {
    const LowHostBuffer ram(RamSize);
    if (!SetUpLoop(state, ram)) return;
    const u32 iterations = (u32)state.range(0);
    u64 executed = 0;
    for (auto _ : state) {
        StartLoop(iterations);
        while (eeRegs.pc != EndAddr)
            eeInterpExecOne();
        benchmark::DoNotOptimize(eeRegs.GPR.r[SumReg].lo);
        executed += 6ull * iterations;
    }
    ReportRate(state, executed);
}
BENCHMARK(BM_InterpreterIntegerLoop)->Arg(10000);

// The same loop through the interpreter's Execute, which runs until the entry point.
void BM_InterpreterExecute(benchmark::State& state) {
    const LowHostBuffer ram(RamSize);
    if (!SetUpLoop(state, ram)) return;
    const u32 iterations = (u32)state.range(0);
    const u32 savedEntry = ElfEntry;
    eeFastBootPending = false;
    ElfEntry = EndAddr;
    u64 executed = 0;
    for (auto _ : state) {
        StartLoop(iterations);
        eeInterpreterInterface.Execute();
        benchmark::DoNotOptimize(eeRegs.GPR.r[SumReg].lo);
        executed += 6ull * iterations;
    }
    ElfEntry = savedEntry;
    ReportRate(state, executed);
}
BENCHMARK(BM_InterpreterExecute)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
