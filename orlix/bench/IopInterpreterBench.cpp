// IOP interpreter and recompiler speed: instructions per second on an integer loop and a
// load/store loop, run through ExecuteBlock in the EE event test's slices, beside the host's
// qemu-mipsel -cpu 24Kc running the very same ELF (start-up included: the loops are long
// enough for it not to matter). Time ratio = IOP time / qemu time for the same loop.
//
// The ELFs are assembled here with the host's mipsel tools and linked at 0x410000, a RAM
// mirror of IOP offset 0x10000; the IOP run ends at the exception vector, which the
// closing exit SYSCALL enters and where a one-instruction loop waits.

#include "../tests/IopTestMachine.h"

#ifdef ORLIX_HAVE_IOP_REC
#include "iR3000A.h"

#include "Utilities/PageFaultSource.h"
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

const u32 Iterations = 2000000;
const s32 SliceEeCycles = 3072; // what one EE event test at most owes the IOP
const u32 VectorAddr = 0x80000080;

const char IntegerLoop[] = R"(
    li      $8, %u
1:  addiu   $9, $9, 3
    xor     $10, $10, $9
    sll     $11, $10, 2
    addu    $12, $12, $11
    addiu   $8, $8, -1
    bne     $8, $0, 1b
    subu    $13, $13, $9
)";

const char LoadStoreLoop[] = R"(
    la      $14, buf
    li      $8, %u
1:  lw      $9, 0($14)
    lw      $10, 4($14)
    addu    $9, $9, $10
    sw      $9, 8($14)
    lbu     $11, 9($14)
    sh      $11, 12($14)
    addiu   $8, $8, -1
    bne     $8, $0, 1b
    sw      $8, 0($14)
)";

const char Exit[] = R"(
    li      $4, 0
    li      $2, 4001
    syscall
    nop
    .data
    .align  4
buf:    .word   1, 2, 3, 4, 5, 6, 7, 8
)";

std::string Shell(const std::string& command) {
    return std::system(command.c_str()) == 0 ? "" : "failed: " + command;
}

// The ELF path, or an empty string with the failure in `error`.
std::string BuildElf(const char* loop, std::string& error) {
    char dirTemplate[] = "/tmp/orlix-iop-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        error = "no temporary directory";
        return "";
    }
    const std::string dir = dirTemplate;
    char body[1024];
    std::snprintf(body, sizeof(body), loop, Iterations);
    std::ofstream(dir + "/loop.S") << "\t.set noreorder\n\t.text\n\t.globl __start\n__start:\n"
                                   << body << Exit;
    error =
        Shell("mipsel-linux-gnu-as -march=r3000 -mabi=32 -o " + dir + "/loop.o " + dir + "/loop.S");
    if (error.empty())
        error = Shell("mipsel-linux-gnu-ld -Ttext=0x410000 -e __start -o " + dir + "/loop.elf " +
                      dir + "/loop.o");
    return error.empty() ? dir + "/loop.elf" : "";
}

// `cpu` null: the interpreter; else that CPU, reserved and reset before each run.
void RunIop(benchmark::State& state, const char* loop, const IopCpuInterface* cpu = nullptr) {
    std::string error;
    const std::string elf = BuildElf(loop, error);
    if (elf.empty()) return state.SkipWithError(error.c_str());
    std::ifstream in(elf, std::ios::binary);
    const std::vector<u8> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    IopTestMachine machine;
    if (!machine.ok()) return state.SkipWithError("no host memory for the IOP");
    u64 executed = 0;
    for (auto _ : state) {
        machine.Reset();
        if (!machine.LoadElf(file, error)) return state.SkipWithError(error.c_str());
        iopRegs.cp0[IopCop0::Sr] = 0;                    // RAM vectors
        machine.WriteWords(VectorAddr, {0x1000FFFF, 0}); // b . ; nop
        if (cpu) {
            cpu->Reserve();
            cpu->Reset();
            iopCpu = cpu;
        }
        s32 owed = 0;
        while (iopRegs.pc != VectorAddr) {
            owed = iopCpu->ExecuteBlock(owed + SliceEeCycles);
        }
        executed += iopRegs.cycle;
    }
    state.counters["instructions/s"] =
        benchmark::Counter((double)executed, benchmark::Counter::kIsRate);
}

void RunQemu(benchmark::State& state, const char* loop) {
    std::string error;
    const std::string elf = BuildElf(loop, error);
    if (elf.empty()) return state.SkipWithError(error.c_str());
    for (auto _ : state) {
        const std::string failed = Shell("qemu-mipsel -cpu 24Kc " + elf);
        if (!failed.empty()) return state.SkipWithError(failed.c_str());
    }
}

void BM_IopIntegerLoop(benchmark::State& state) {
    RunIop(state, IntegerLoop);
}
void BM_QemuIntegerLoop(benchmark::State& state) {
    RunQemu(state, IntegerLoop);
}
void BM_IopLoadStoreLoop(benchmark::State& state) {
    RunIop(state, LoadStoreLoop);
}
void BM_QemuLoadStoreLoop(benchmark::State& state) {
    RunQemu(state, LoadStoreLoop);
}

#ifdef ORLIX_HAVE_IOP_REC
void BM_IopRecIntegerLoop(benchmark::State& state) {
    if (!GetPageFaultSource()) CreatePageFaultSource();
    RunIop(state, IntegerLoop, &iopRecompilerCpu);
}
void BM_IopRecLoadStoreLoop(benchmark::State& state) {
    if (!GetPageFaultSource()) CreatePageFaultSource();
    RunIop(state, LoadStoreLoop, &iopRecompilerCpu);
}
BENCHMARK(BM_IopRecIntegerLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IopRecLoadStoreLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(BM_IopIntegerLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QemuIntegerLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IopLoadStoreLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QemuLoadStoreLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
