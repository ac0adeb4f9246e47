// The EE recompiler against a dynamic translator and against the interpreter on the same
// guest loop. The loop is assembled once by the host's MIPS tools; its bytes run on the
// interpreter and on the recompiler, and the linked program under qemu-mipsel -cpu 24Kc.
// Each benchmark iteration times one run of each, interleaved, so a change in the machine's
// load moves all three; the figures are medians of the per-iteration ratios. QEMU's
// start-up is taken out by also timing a program that loops once. Both EE runs stop at the
// block after the loop through the game-start hook. IntegerLoop, LoadStoreLoop and
// MulShiftLoop are such loops (six, nine and nine instructions per pass).
//
// MmiKernel times a loop of 128-bit multimedia instructions on the interpreter and the
// recompiler alone (QEMU does not model them) and checks that both end with the same GPRs,
// HI and LO. FpuKernel does the same with an FPU loop; FpuFullModeKernel runs that loop on
// the recompiler's full mode against its single-precision path (full_vs_single).
//
// Counters: rec_vs_qemu (recompiler time / QEMU time), interp_vs_rec (interpreter time /
// recompiler time), rec_Minstr/s, and compile_us_per_block (the loop's blocks compiled
// again from a clean cache, timed alone).
//
// The two loops run on the EE memory reserve's RAM, where the recompiler protects the pages
// it compiles from. IntegerLoop also runs on pages left in uncounted manual mode (a page
// rewritten too often to be protected again): manual_vs_protected is that run's time over
// the protected one's, the cost of the word checks at every block entry.

#include "iR5900.h"

#include "Counters.h"
#include "Mtgs.h"
#include "EeEventSeams.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "FPU.h"
#include "R5900.h"
#include "System/Config.h"
#include "Vtlb.h"

#include "emitter/CpuDetect.h"

#include "../../orlix/tests/EeMemorySuite.h"
#include "../../orlix/tests/HostTools.h"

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

// The loop bodies: integer ALU work, word loads and stores over a 4 KB buffer (in .bss,
// inside the EE's RAM, zero in both runs), or multiplies with the moves from LO and HI and
// shifts by a register.
enum class LoopKind { Integer, LoadStore, MulShift };

std::string LoopSource(u32 iterations, LoopKind kind) {
    const char* const bodies[] = {
        "\taddiu $8, $8, 1\n"
        "\txor $9, $9, $8\n"
        "\tsll $10, $9, 3\n"
        "\taddu $11, $11, $10\n"
        "\tbne $8, $12, loop\n"
        "\tsubu $13, $13, $9\n",
        "\tsll $15, $8, 2\n"
        "\tandi $15, $15, 0xffc\n"
        "\taddu $15, $15, $14\n"
        "\tlw $9, 0($15)\n"
        "\taddu $9, $9, $8\n"
        "\tsw $9, 0($15)\n"
        "\taddiu $8, $8, 1\n"
        "\tbne $8, $12, loop\n"
        "\taddu $11, $11, $9\n",
        "\taddiu $8, $8, 1\n"
        "\tmult $8, $9\n"
        "\tmflo $10\n"
        "\tmfhi $15\n"
        "\tsrav $10, $10, $8\n"
        "\taddu $11, $11, $10\n"
        "\taddu $11, $11, $15\n"
        "\tbne $8, $12, loop\n"
        "\txor $9, $9, $8\n",
    };
    const std::string body = bodies[(int)kind];
    return "\t.set noreorder\n\t.lcomm buf, 4096\n\t.text\n\t.globl __start\n__start:\n"
           "\tli $12, " +
           std::to_string(iterations) +
           "\n"
           "\tmove $8, $0\n\tmove $9, $0\n\tmove $10, $0\n\tmove $11, $0\n\tmove $13, $0\n"
           "\tla $14, buf\n"
           "loop:\n" +
           body +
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
               LoopProgram& program, std::string& error, LoopKind kind) {
    const std::string src = dir / (name + ".S"), obj = dir / (name + ".o"),
                      bin = dir / (name + ".bin");
    program.elf = dir / (name + ".elf");
    const std::string text = LoopSource(iterations, kind);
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
    // The load-store loop's buffer follows the text: zero as QEMU's .bss, on every run.
    std::memset(ram + TextBase, 0, 0x100000);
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

// The guest machine of a benchmark on `ram` (below 0x80000000): the RAM mapped at 0, no vsync
// wait or frame limit (a long run reaches vsync, and no GS ring thread runs), the game-start
// hook leaving each run at the loop's end, and the recompiler allocated; all put back at
// destruction. A failure skips the benchmark with its message (ok() is false).
class BenchMachine {
public:
    BenchMachine(benchmark::State& state, u8* ram) : m_savedEntry(ElfEntry) {
        HostCpu.Identify();
        if (!GetPageFaultSource()) CreatePageFaultSource();
        VtlbInit();
        VtlbMapBlock(ram, 0, RamSize);
        VtlbVMap(0, 0, RamSize);
        eeSeams = {};
        EmuConfig.GS.VsyncEnable = false;
        EmuConfig.GS.FrameLimitEnable = false;
        eeSysServices = {};
        eeSysServices.GameStartingHook = &LeaveAtTheEnd;
        try {
            eeRecAllocate();
            m_allocated = true;
        } catch (const Exception::BaseException& ex) {
            state.SkipWithError(ex.FormatDiagnosticMessage().ToStdString().c_str());
        }
    }
    ~BenchMachine() {
        if (m_allocated) eeRecRelease();
        eeSysServices = {};
        ElfEntry = m_savedEntry;
    }
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;

    bool ok() const { return m_allocated; }

private:
    const u32 m_savedEntry;
    bool m_allocated = false;
};

// Rounds of a reference run and a recompiler run of one kernel, the results of the two
// compared each round (`take` reads them after a run): the medians of reference / rec and of
// both times. empty when no round completed (a disagreement skips the benchmark).
struct PairedTimes {
    bool empty = true;
    double referenceVsRec = 0, rec = 0, reference = 0;
};

template <typename Reference, typename Rec, typename Take>
PairedTimes RunPaired(benchmark::State& state, Reference reference, Rec rec, Take take,
                      const char* disagreement) {
    std::vector<double> ratios, recTimes, referenceTimes;
    for (auto _ : state) {
        double referenceSeconds = 0, recSeconds = 0;
        reference(referenceSeconds);
        const auto byReference = take();
        rec(recSeconds);
        if (!(take() == byReference)) {
            state.SkipWithError(disagreement);
            break;
        }
        ratios.push_back(referenceSeconds / recSeconds);
        recTimes.push_back(recSeconds);
        referenceTimes.push_back(referenceSeconds);
    }
    PairedTimes times;
    if (recTimes.empty()) return times;
    times.empty = false;
    times.referenceVsRec = Median(ratios);
    times.rec = Median(recTimes);
    times.reference = Median(referenceTimes);
    return times;
}

// The EE memory reserve's RAM, where every kernel runs: the recompiler reads the code it
// compiles and protects its pages there, so a program written anywhere else would be
// compiled from whatever the reserve holds. Null when no reserve could be made.
u8* ReserveRam() {
    if (!EeMemorySuite::ee) EeMemorySuite::Create();
    return GuestMemory.eeMem;
}

// The program's pages in manual mode, past the clear count up to which manual blocks are
// counted: their blocks check their words at every entry and never return to protection.
void LeaveInUncountedManualMode(const LoopProgram& program, bool on) {
    for (u32 a = TextBase & ~0xFFFu; a < TextBase + program.text.size(); a += 0x1000) {
        eeRecPageClearCount[a >> 12] = on ? 4 : 0;
        if (on) RamPageProtectionTable[a >> 12] = {a, RamProtManual};
    }
}

// The loop against QEMU: rec_vs_qemu, interp_vs_rec; perIteration instructions a pass.
void LoopAgainstQemu(benchmark::State& state, LoopKind kind, u32 perIteration,
                     bool manualToo = false) {
    const HostTools::TempDir dir;
    u8* const ram = ReserveRam();
    LoopProgram longLoop, shortLoop;
    std::string error;
    if (!dir.ok() || !ram) {
        state.SkipWithError("no temporary directory or no host memory below 0x80000000");
        return;
    }
    if (HostTools::Run("qemu-mipsel -version").status != 0) {
        state.SkipWithError("qemu-mipsel cannot be run");
        return;
    }
    if (!BuildLoop(dir, "long", Iterations, longLoop, error, kind) ||
        !BuildLoop(dir, "short", 1, shortLoop, error, kind)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const BenchMachine machine(state, ram);
    if (!machine.ok()) return;

    std::vector<double> recVsQemu, interpVsRec, recTimes, interpTimes, qemuTimes;
    std::vector<double> manualVsProtected;
    for (auto _ : state) {
        double qemuLong = 0, qemuShort = 0, interp = 0, rec = 0, manual = 0;
        const int expected = RunQemu(longLoop, qemuLong);
        const int byInterp = RunEe(eeInterpreterInterface, ram, longLoop, interp);
        RunQemu(shortLoop, qemuShort);
        eeRecReset();
        const int byRec = RunEe(eeRecompilerInterface, ram, longLoop, rec);
        int byManual = expected;
        if (manualToo) {
            eeRecReset();
            LeaveInUncountedManualMode(longLoop, true);
            byManual = RunEe(eeRecompilerInterface, ram, longLoop, manual);
            LeaveInUncountedManualMode(longLoop, false);
            manualVsProtected.push_back(manual / rec);
        }
        if (expected < 0 || byInterp != expected || byRec != expected || byManual != expected) {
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
        state.counters["rec_Minstr/s"] = (double)perIteration * Iterations / Median(recTimes) / 1e6;
        if (manualToo) state.counters["manual_vs_protected"] = Median(manualVsProtected);
        state.counters["compile_us_per_block"] = CompileSecondsPerBlock() * 1e6;
    }
}
void IntegerLoop(benchmark::State& state) {
    LoopAgainstQemu(state, LoopKind::Integer, 6, true);
}
BENCHMARK(IntegerLoop)->Iterations(5)->Unit(benchmark::kMillisecond);

void LoadStoreLoop(benchmark::State& state) {
    LoopAgainstQemu(state, LoopKind::LoadStore, 9);
}
BENCHMARK(LoadStoreLoop)->Iterations(5)->Unit(benchmark::kMillisecond);

void MulShiftLoop(benchmark::State& state) {
    LoopAgainstQemu(state, LoopKind::MulShift, 9);
}
BENCHMARK(MulShiftLoop)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- the multimedia kernel (QEMU has no MMI: the interpreter is the only reference) ----

const u32 MmiPasses = 500000;
const u32 MmiData = TextBase + 0x10000;

u32 EncodeI(u32 op, u32 rs, u32 rt, u32 imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
u32 EncodeMmi(u32 sub, u32 funct, u32 rs, u32 rt, u32 rd) {
    return 28u << 26 | rs << 21 | rt << 16 | rd << 11 | sub << 6 | funct;
}
u32 Paddw(u32 rd, u32 rs, u32 rt) {
    return EncodeMmi(0, 8, rs, rt, rd);
}
u32 Pmaddh(u32 rd, u32 rs, u32 rt) {
    return EncodeMmi(16, 9, rs, rt, rd);
}

// Three 128-bit values loaded, then a loop of PADDW and PMADDH (HI and LO accumulate)
// whose results feed each other: eighteen instructions per pass. The loop's branch still
// runs through the interpreter, so the body is long enough for the MMI code to weigh.
LoopProgram MmiLoop() {
    std::vector<u32> w = {
        EncodeI(15, 0, 7, MmiData >> 16),                                    // lui $7, data
        EncodeI(30, 7, 1, 0),                                                // lq $1, 0($7)
        EncodeI(30, 7, 2, 16),                                               // lq $2, 16($7)
        EncodeI(30, 7, 3, 32),                                               // lq $3, 32($7)
        EncodeI(15, 0, 12, MmiPasses >> 16), EncodeI(13, 12, 12, MmiPasses), // $12 = passes
        EncodeI(9, 0, 8, 0),                                                 // $8 = 0
        // loop:
        Paddw(1, 1, 2), Pmaddh(4, 1, 3), Paddw(2, 2, 4), Pmaddh(5, 2, 1), Paddw(6, 4, 5),
        Pmaddh(9, 6, 3), Paddw(1, 1, 9), Pmaddh(10, 9, 2), Paddw(2, 2, 10), Pmaddh(4, 1, 6),
        Paddw(5, 5, 4), Pmaddh(6, 5, 9), Paddw(9, 9, 6), Pmaddh(10, 6, 1), Paddw(3, 3, 10),
        EncodeI(9, 8, 8, 1),         // addiu $8, $8, 1
        EncodeI(5, 8, 12, (u32)-17), // bne $8, $12, loop
        Paddw(3, 3, 5),              // delay slot
        0,                           // loop_done
    };
    LoopProgram p;
    p.text.resize(4 * w.size());
    std::memcpy(p.text.data(), w.data(), p.text.size());
    p.done = TextBase + 4 * (u32)(w.size() - 1);
    return p;
}

struct MmiResult {
    u128 gpr[11];
    u128 hi, lo;
    bool operator==(const MmiResult& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

MmiResult TakeMmiResult() {
    MmiResult r;
    std::memcpy(r.gpr, eeRegs.GPR.r, sizeof(r.gpr));
    r.hi = eeRegs.HI;
    r.lo = eeRegs.LO;
    return r;
}

void MmiKernel(benchmark::State& state) {
    u8* const ram = ReserveRam();
    if (!ram) {
        state.SkipWithError("no host memory below 0x80000000");
        return;
    }
    const BenchMachine machine(state, ram);
    if (!machine.ok()) return;
    const u32 data[12] = {0x00010002, 0xFFFF7FFF, 0x80000001, 0x12345678, 3,          0xFFFFFFFF,
                          0x7FFF0001, 0x00020003, 0x00050004, 0x80008000, 0x0001FFFF, 9};
    std::memcpy(ram + MmiData, data, sizeof(data));
    const LoopProgram program = MmiLoop();

    const PairedTimes times = RunPaired(
        state,
        [&](double& seconds) { RunEe(eeInterpreterInterface, ram, program, seconds); },
        [&](double& seconds) {
            eeRecReset();
            RunEe(eeRecompilerInterface, ram, program, seconds);
        },
        TakeMmiResult, "the interpreter and the recompiler disagree on the result");
    if (times.empty) return;
    state.counters["interp_vs_rec"] = times.referenceVsRec;
    state.counters["rec_ms"] = times.rec * 1e3;
    state.counters["interp_ms"] = times.reference * 1e3;
    state.counters["rec_Minstr/s"] = 18.0 * MmiPasses / times.rec / 1e6;
}
BENCHMARK(MmiKernel)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- the FPU kernel (the interpreter is the reference) ----

const u32 FpuPasses = 500000;
const u32 FpuData = TextBase + 0x10000;

u32 Cop1S(u32 funct, u32 ft, u32 fs, u32 fd) {
    return 17u << 26 | 16u << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
}

// A walk over a sixteen-word array of small exact singles: two loads, then MUL_S, ADDA_S and
// MADDA_S whose results stay exact (ACC starts afresh every pass), so both CPUs agree.
LoopProgram FpuLoop() {
    std::vector<u32> w = {
        EncodeI(15, 0, 7, FpuData >> 16),                                    // lui $7, data
        EncodeI(15, 0, 12, FpuPasses >> 16), EncodeI(13, 12, 12, FpuPasses), // $12 = passes
        EncodeI(9, 0, 8, 0),                                                 // $8 = 0
        EncodeI(9, 0, 9, 0),                                                 // $9 = 0
        // loop:
        EncodeI(9, 9, 9, 4),                   // addiu $9, $9, 4
        EncodeI(12, 9, 9, 0x3C),               // andi $9, $9, 0x3c
        33u | 7u << 21 | 9u << 16 | 10u << 11, // addu $10, $7, $9
        EncodeI(49, 10, 1, 0),                 // lwc1 $f1, 0($10)
        EncodeI(49, 7, 2, 8),                  // lwc1 $f2, 8($7)
        Cop1S(2, 2, 1, 3),                     // mul.s $f3, $f1, $f2
        Cop1S(24, 1, 3, 0),                    // adda.s $f3, $f1
        Cop1S(30, 2, 1, 0),                    // madda.s $f1, $f2
        Cop1S(2, 3, 1, 4),                     // mul.s $f4, $f1, $f3
        Cop1S(30, 2, 4, 0),                    // madda.s $f4, $f2
        Cop1S(2, 2, 2, 5),                     // mul.s $f5, $f2, $f2
        Cop1S(30, 5, 3, 0),                    // madda.s $f3, $f5
        EncodeI(9, 8, 8, 1),                   // addiu $8, $8, 1
        EncodeI(5, 8, 12, (u32)-14),           // bne $8, $12, loop
        Cop1S(2, 1, 1, 6),                     // delay slot: mul.s $f6, $f1, $f1
        0,                                     // loop_done
    };
    LoopProgram p;
    p.text.resize(4 * w.size());
    std::memcpy(p.text.data(), w.data(), p.text.size());
    p.done = TextBase + 4 * (u32)(w.size() - 1);
    return p;
}

struct FpuResult {
    u32 fpr[8];
    u32 acc;
    bool operator==(const FpuResult& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

FpuResult TakeFpuResult() {
    FpuResult r;
    for (int i = 0; i < 8; ++i)
        r.fpr[i] = fpuRegs.fpr[i].UL;
    r.acc = fpuRegs.ACC.UL;
    return r;
}

// The FPU loop twice a round: against the interpreter (interp_vs_rec), or with fpuFullMode
// on against the single-precision path (full_vs_single, full mode's time over the other's;
// the loop's exact values come out alike on both).
void FpuLoopBench(benchmark::State& state, bool fullMode) {
    u8* const ram = ReserveRam();
    if (!ram) {
        state.SkipWithError("no host memory below 0x80000000");
        return;
    }
    const BenchMachine machine(state, ram);
    if (!machine.ok()) return;
    const u32 data[16] = {0x3F800000, 0x40000000, 0x3F000000, 0xBF800000, 0x40400000, 0xC0000000,
                          0x3E800000, 0x40800000, 0xBF000000, 0x3F800000, 0x41000000, 0xC0400000,
                          0x40A00000, 0xBE800000, 0x3FC00000, 0x40000000};
    std::memcpy(ram + FpuData, data, sizeof(data));
    const LoopProgram program = FpuLoop();

    const bool savedFullMode = EmuConfig.Cpu.Recompiler.fpuFullMode;
    const PairedTimes times = RunPaired(
        state,
        [&](double& seconds) {
            std::memset(&fpuRegs, 0, sizeof(fpuRegs));
            if (fullMode) {
                EmuConfig.Cpu.Recompiler.fpuFullMode = false;
                eeRecReset();
                RunEe(eeRecompilerInterface, ram, program, seconds);
            } else {
                RunEe(eeInterpreterInterface, ram, program, seconds);
            }
        },
        [&](double& seconds) {
            std::memset(&fpuRegs, 0, sizeof(fpuRegs));
            EmuConfig.Cpu.Recompiler.fpuFullMode = fullMode;
            eeRecReset();
            RunEe(eeRecompilerInterface, ram, program, seconds);
            EmuConfig.Cpu.Recompiler.fpuFullMode = savedFullMode;
        },
        TakeFpuResult, "the two runs disagree on the result");
    if (times.empty) return;
    if (fullMode) {
        state.counters["full_vs_single"] = 1 / times.referenceVsRec;
        state.counters["full_ms"] = times.rec * 1e3;
        state.counters["single_ms"] = times.reference * 1e3;
    } else {
        state.counters["interp_vs_rec"] = times.referenceVsRec;
        state.counters["rec_ms"] = times.rec * 1e3;
        state.counters["interp_ms"] = times.reference * 1e3;
        state.counters["rec_Minstr/s"] = 15.0 * FpuPasses / times.rec / 1e6;
    }
}
void FpuKernel(benchmark::State& state) {
    FpuLoopBench(state, false);
}
void FpuFullModeKernel(benchmark::State& state) {
    FpuLoopBench(state, true);
}
BENCHMARK(FpuKernel)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuFullModeKernel)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
