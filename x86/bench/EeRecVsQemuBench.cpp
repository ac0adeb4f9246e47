// The EE recompiler against a dynamic translator and against the interpreter on the same
// guest loop (six instructions per pass). The loop is assembled once by the host's MIPS
// tools; its bytes run on the interpreter and on the recompiler, and the linked program
// under qemu-mipsel -cpu 24Kc. Each benchmark iteration times one run of each, interleaved,
// so a change in the machine's load moves all three; the figures are medians of the
// per-iteration ratios. QEMU's start-up is taken out by also timing a program that loops
// once. Both EE runs stop at the block after the loop through the game-start hook.
//
// Counters: rec_vs_qemu (recompiler time / QEMU time), interp_vs_rec (interpreter time /
// recompiler time), rec_Minstr/s, and compile_us_per_block (the loop's blocks compiled
// again from a clean cache, timed alone).

#include "iR5900.h"

#include "Counters.h"
#include "Mtgs.h"
#include "EeEventSeams.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "R5900.h"
#include "System/Config.h"
#include "Vtlb.h"

#include "emitter/CpuDetect.h"

#include "../../orlix/tests/HostTools.h"
#include "../../orlix/tests/LowHostBuffer.h"

#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

const u32 RamSize = 0x800000;
const u32 TextBase = 0x400000; // as linked: -Ttext below
const u32 Iterations = 2000000;

std::string LoopSource(u32 iterations) {
    return "\t.set noreorder\n\t.text\n\t.globl __start\n__start:\n"
           "\tli $12, " +
           std::to_string(iterations) +
           "\n"
           "\tmove $8, $0\n\tmove $9, $0\n\tmove $10, $0\n\tmove $11, $0\n\tmove $13, $0\n"
           "loop:\n"
           "\taddiu $8, $8, 1\n"
           "\txor $9, $9, $8\n"
           "\tsll $10, $9, 3\n"
           "\taddu $11, $11, $10\n"
           "\tbne $8, $12, loop\n"
           "\tsubu $13, $13, $9\n"
           "\t.globl loop_done\nloop_done:\n"
           "\tandi $4, $11, 0xff\n"
           "\tli $2, 4001\n"
           "\tsyscall\n";
}

struct LoopProgram {
    std::string elf;
    std::vector<unsigned char> text;
    u32 done = 0; // guest address of loop_done
};

bool BuildLoop(const HostTools::TempDir& dir, const std::string& name, u32 iterations,
               LoopProgram& program, std::string& error) {
    const std::string src = dir / (name + ".S"), obj = dir / (name + ".o"),
                      bin = dir / (name + ".bin");
    program.elf = dir / (name + ".elf");
    const std::string text = LoopSource(iterations);
    if (!HostTools::WriteFile(src, text.data(), text.size())) {
        error = "cannot write " + src;
        return false;
    }
    const std::string steps[] = {
        "mipsel-linux-gnu-as -mips32 -o '" + obj + "' '" + src + "'",
        "mipsel-linux-gnu-ld -static -Ttext=0x400000 -e __start -o '" + program.elf + "' '" + obj +
            "'",
        "mipsel-linux-gnu-objcopy -O binary -j .text '" + program.elf + "' '" + bin + "'",
    };
    for (const std::string& step : steps) {
        const HostTools::Result r = HostTools::Run(step);
        if (r.status != 0) {
            error = step + ": " + r.output;
            return false;
        }
    }
    const HostTools::Result nm = HostTools::Run("mipsel-linux-gnu-nm '" + program.elf + "'");
    const size_t at = nm.output.find(" T loop_done");
    if (at == std::string::npos || at < 8 || !HostTools::ReadFile(bin, program.text)) {
        error = "the loop program lacks its text or symbols";
        return false;
    }
    program.done = (u32)std::stoul(nm.output.substr(at - 8, 8), nullptr, 16);
    return true;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int RunQemu(const LoopProgram& program, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    const HostTools::Result r = HostTools::Run("qemu-mipsel -cpu 24Kc '" + program.elf + "'", 60);
    seconds = Seconds(start);
    return r.status;
}

[[noreturn]] void LeaveAtTheEnd() {
    throw Exception::ExitCpuExecute();
}

// Low byte of the sum, as the guest program exits with.
int RunEe(EeCpuInterface& cpu, u8* ram, const LoopProgram& program, double& seconds) {
    std::memcpy(ram + TextBase, program.text.data(), program.text.size());
    // The counters from reset, and an empty ring for the few vsyncs of one run (no GS ring
    // thread consumes them).
    rcntInit();
    GetMtgs().ResetRing();
    std::memset(&eeRegs, 0, sizeof(eeRegs));
    eeRegs.pc = TextBase;
    eeNextEventCycle = 4;
    eeFastBootPending = false;
    eeGameStarted = false;
    ElfEntry = program.done;
    eeCpu = &cpu;
    const auto start = std::chrono::steady_clock::now();
    cpu.Execute();
    seconds = Seconds(start);
    eeCpu = &eeInterpreterInterface;
    return (int)(eeRegs.GPR.r[11]._u32[0] & 0xFF);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The blocks of the last run compiled again from a clean cache: seconds per block.
double CompileSecondsPerBlock() {
    std::vector<u32> starts;
    for (const RecBlockRecord& b : eeRecBlocks.blocks)
        starts.push_back(b.startpc);
    if (starts.empty()) return 0;
    const int rounds = 200;
    double seconds = 0;
    for (int r = 0; r < rounds; ++r) {
        // A release forgets the last reset, so the reset below empties the cache.
        eeRecRelease();
        eeRecAllocate();
        eeRecReset();
        const auto start = std::chrono::steady_clock::now();
        for (u32 s : starts)
            eeRecompileBlock(s);
        seconds += Seconds(start);
    }
    return seconds / rounds / starts.size();
}

void IntegerLoop(benchmark::State& state) {
    const HostTools::TempDir dir;
    const LowHostBuffer ram(RamSize);
    LoopProgram longLoop, shortLoop;
    std::string error;
    if (!dir.ok() || !ram.ok()) {
        state.SkipWithError("no temporary directory or no host memory below 0x80000000");
        return;
    }
    if (HostTools::Run("qemu-mipsel -version").status != 0) {
        state.SkipWithError("qemu-mipsel cannot be run");
        return;
    }
    if (!BuildLoop(dir, "long", Iterations, longLoop, error) ||
        !BuildLoop(dir, "short", 1, shortLoop, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    HostCpu.Identify();
    if (!GetPageFaultSource()) CreatePageFaultSource();
    VtlbInit();
    VtlbMapBlock(ram.ptr(), 0, RamSize);
    VtlbVMap(0, 0, RamSize);
    eeSeams = {};
    // A long run reaches vsync: with no GS ring thread, the vsync must neither wait for the
    // ring nor limit the frame rate.
    EmuConfig.GS.VsyncEnable = false;
    EmuConfig.GS.FrameLimitEnable = false;
    eeSysServices = {};
    eeSysServices.GameStartingHook = &LeaveAtTheEnd;
    const u32 savedEntry = ElfEntry;
    try {
        eeRecAllocate();
    } catch (const Exception::BaseException& ex) {
        state.SkipWithError(ex.FormatDiagnosticMessage().ToStdString().c_str());
        return;
    }

    std::vector<double> recVsQemu, interpVsRec, recTimes, interpTimes, qemuTimes;
    for (auto _ : state) {
        double qemuLong = 0, qemuShort = 0, interp = 0, rec = 0;
        const int expected = RunQemu(longLoop, qemuLong);
        const int byInterp = RunEe(eeInterpreterInterface, ram.ptr(), longLoop, interp);
        RunQemu(shortLoop, qemuShort);
        eeRecReset();
        const int byRec = RunEe(eeRecompilerInterface, ram.ptr(), longLoop, rec);
        if (expected < 0 || byInterp != expected || byRec != expected) {
            state.SkipWithError("the interpreter, the recompiler and QEMU disagree on the result");
            break;
        }
        const double qemu = std::max(qemuLong - qemuShort, 1e-6);
        recVsQemu.push_back(rec / qemu);
        interpVsRec.push_back(interp / rec);
        recTimes.push_back(rec);
        interpTimes.push_back(interp);
        qemuTimes.push_back(qemu);
    }
    if (!recTimes.empty()) {
        state.counters["rec_vs_qemu"] = Median(recVsQemu);
        state.counters["interp_vs_rec"] = Median(interpVsRec);
        state.counters["rec_ms"] = Median(recTimes) * 1e3;
        state.counters["interp_ms"] = Median(interpTimes) * 1e3;
        state.counters["qemu_ms"] = Median(qemuTimes) * 1e3;
        state.counters["rec_Minstr/s"] = 6.0 * Iterations / Median(recTimes) / 1e6;
        state.counters["compile_us_per_block"] = CompileSecondsPerBlock() * 1e6;
    }
    eeRecRelease();
    eeSysServices = {};
    ElfEntry = savedEntry;
}
BENCHMARK(IntegerLoop)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
