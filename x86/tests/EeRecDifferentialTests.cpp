// The EE recompiler against the interpreter on random programs, and against the reference
// user-mode emulators on the guest programs of tests/guest. The recompiler's cycles are held
// to the block rule (per block: the records' costs times the Config factor, scaled, at
// least 1), not to the interpreter's eighths.

#include "EeRecAritEdges.h"
#include "EeRecAritGen.h"
#include "EeRecProgramGen.h"
#include "EeRecShiftGen.h"
#include "EeRecTestSupport.h"
#include "GuestHarness.h"
#include "System/Config.h"
#include "VuRegs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

using namespace EeRecTest;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

// The blocks that ran, by physical start, in order.
std::vector<u32> s_trace;
void Trace(u32 start) {
    s_trace.push_back(start);
}

u32 WordCost(u32 w) {
    const u32 f = (eeRegs.CP0.n.Config & (1u << 18)) ? 1 : 2;
    if (w == 0) return 9 * f;
    eeRegs.code = w;
    return eeDecodeLeaf().Cycles * f;
}

bool IsLikelyBranch(u32 w) {
    const u32 op = w >> 26, rt = (w >> 16) & 31;
    return (op >= 20 && op <= 23) || (op == 1 && (rt == 2 || rt == 3 || rt == 18 || rt == 19));
}

// The cycles the blocks of the trace add, by the index's records of them. A block that
// ends in a likely branch left for somewhere other than its target did not run the delay
// slot, and does not count it (both paths start from the branch's cycles).
u32 ModelCycles(const EeTestMachine& machine, const std::vector<u32>& trace, u32 stop) {
    u32 total = 0;
    const u32 savedCode = eeRegs.code;
    for (size_t t = 0; t < trace.size(); ++t) {
        const u32 start = trace[t];
        const int i = eeRecBlocks.FindLast(start);
        if (i < 0 || eeRecBlocks.blocks[i].startpc != start) {
            ADD_FAILURE() << "no record of the block at " << std::hex << start;
            continue;
        }
        u32 size = eeRecBlocks.blocks[i].x86size;
        if (size >= 2) {
            const u32 b = start + 4 * (size - 2), w = machine.Read32(b);
            const u32 next = t + 1 < trace.size() ? trace[t + 1] : stop;
            if (IsLikelyBranch(w) && next != b + 4 + ((u32)(s32)(s16)w << 2)) --size;
        }
        u32 n = 0;
        for (u32 k = 0; k < size; ++k)
            n += WordCost(machine.Read32(start + 4 * k));
        total += std::max(eeScaleCycles(n, EmuConfig.Speedhacks.EECycleRate), 1u);
    }
    eeRegs.code = savedCode;
    return total;
}

class EeRecDifferential : public ::testing::Test {
protected:
    EeTestMachine machine;

    void Place(const EeRecGen::Program& p, const std::vector<u32>& words) {
        machine.Reset();
        machine.Load(EeRecGen::Base, words);
        for (u32 i = 0; i < EeRecGen::DataBytes / 4; ++i)
            machine.Write32(EeRecGen::DataAddr + 4 * i, 0x9E3779B9u * (i + p.seed));
        eeRegs.CP0.n.Config = (p.seed & 1) << 18;
        eeRegs.CP0.n.Status = 0x70000000;
        if (onPlace) onPlace(p);
    }

    // Extra state both runs start from (what the machine's reset leaves alone).
    std::function<void(const EeRecGen::Program&)> onPlace;

    EeState Interpret(const EeRecGen::Program& p) {
        Place(p, p.words);
        RunTo(eeInterpreterInterface, p.stop);
        return EeState::Take(machine.Ram(), EeTestMachine::RamSize);
    }

    // `plant` changes the program the recompiler runs (a test of the check itself);
    // `inspect` looks at the compiled blocks before the recompiler is released.
    void Check(const EeRecGen::Program& p, const std::function<void(std::vector<u32>&)>& plant = {},
               const std::function<void()>& inspect = {}) {
        SCOPED_TRACE(testing::Message() << "seed " << p.seed);
        const EeState interp = Interpret(p);
        std::vector<u32> words = p.words;
        if (plant) plant(words);
        Place(p, words);
        RecScope rec;
        const bool saved = EmuConfig.Cpu.Recompiler.PreBlockCheckEE;
        EmuConfig.Cpu.Recompiler.PreBlockCheckEE = true;
        s_trace.clear();
        eeRecPreBlockProbe = &Trace;
        RunTo(eeRecompilerInterface, p.stop);
        if (inspect) inspect();
        eeRecPreBlockProbe = nullptr;
        EmuConfig.Cpu.Recompiler.PreBlockCheckEE = saved;
        EeState recState = EeState::Take(machine.Ram(), EeTestMachine::RamSize);
        EXPECT_EQ(recState.regs.cycle, ModelCycles(machine, s_trace, p.stop)) << "cycles";
        // The interpreter's cycles follow its own rule; what it shares with the recompiler
        // is everything else.
        recState.regs.cycle = interp.regs.cycle;
        // The code itself (which a planted instruction changes) is not the programs' result.
        std::memcpy(&recState.ram[EeRecGen::Base], &interp.ram[EeRecGen::Base], 4 * words.size());
        ExpectSameState(interp, recState);
    }
};

const u32 Seeds = 40;

TEST_F(EeRecDifferential, StraightLinePrograms) {
    for (u32 seed = 1; seed <= Seeds; ++seed)
        Check(EeRecGen::Make(seed, EeRecGen::BaseWhitelist(), false));
}

TEST_F(EeRecDifferential, BranchyPrograms) {
    for (u32 seed = 1000; seed < 1000 + Seeds; ++seed)
        Check(EeRecGen::Make(seed, EeRecGen::BaseWhitelist(), true));
}

// Long straight runs cross 4 KB pages and the 4 KB code limit of a block.
TEST_F(EeRecDifferential, ProgramsLongerThanABlock) {
    for (u32 seed = 2000; seed < 2004; ++seed)
        Check(EeRecGen::Make(seed, EeRecGen::BaseWhitelist(), seed & 1, 600));
}

// Every conditional branch over the value table, self-loops, JR, JALR and JAL. A self-loop
// whose counter is in its delay slot passes the block compiler's idle-loop test; the
// cycle model leaves the idle-loop speed hack out.
TEST_F(EeRecDifferential, ProgramsOverEveryBranchKind) {
    const bool savedWaitLoop = EmuConfig.Speedhacks.WaitLoop;
    EmuConfig.Speedhacks.WaitLoop = false;
    for (u32 seed = 3000; seed < 3000 + Seeds; ++seed)
        Check(EeRecGen::MakeEveryBranch(seed, EeRecGen::BaseWhitelist()));
    EmuConfig.Speedhacks.WaitLoop = savedWaitLoop;
}

// The check catches one wrong instruction: the recompiler's run adds 2 where the program
// adds 1.
TEST_F(EeRecDifferential, APlantedWrongInstructionFails) {
    EeRecGen::Program p = EeRecGen::Make(7, {"ALU"}, false);
    p.words.insert(p.words.end() - 2, EeAsm::Addiu(3, 3, 1));
    p.stop += 4;
    p.words[p.words.size() - 2] = EeAsm::Jump(2, p.stop);
    EXPECT_NONFATAL_FAILURE(
        Check(p, [](std::vector<u32>& words) { words[words.size() - 3] = EeAsm::Addiu(3, 3, 2); }),
        "register 3 word 0");
}

// ---- the integer ALU instructions and the SA moves ----

// Random programs of the 23 ALU instructions and the SA moves on edge operands, constant,
// loaded or left by the previous instruction: the same as the interpreter, the same as a
// 64-bit model, and the seeded bits 64-127 untouched.
TEST_F(EeRecDifferential, IntegerAluProgramsOnEdgeOperands) {
    for (u32 seed = 3000; seed < 3000 + Seeds; ++seed) {
        const EeRecAritGen::Program p = EeRecAritGen::Make(seed);
        Check(p.prog);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        for (u32 r : EeRecAritGen::Work) {
            EXPECT_EQ(p.model.gpr[r], eeRegs.GPR.r[r]._u64[0]) << "register " << r;
            EXPECT_EQ(p.upper[r], eeRegs.GPR.r[r]._u64[1]) << "bits 64-127 of register " << r;
        }
        EXPECT_EQ(p.model.sa, eeRegs.sa) << "SA";
    }
}

// Each edge row once with its sources constant and once loaded: the interpreter's result,
// the row's value, the seeded upper bits kept; a constant result reaches its home once,
// at the block's end.
TEST_F(EeRecDifferential, EdgeRowsConstantAndLoaded) {
    u32 seed = 4000;
    for (const EeRecAritEdges::EdgeRow& row : EeRecAritEdges::kEdgeRows) {
        for (bool constant : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (constant ? ", constant" : ", loaded"));
            const EeRecAritGen::Program p =
                EeRecAritGen::Single(row.word, row.rs, row.rt, constant, ++seed);
            int homeStores = -1;
            Check(p.prog, {}, [&] {
                const int i = eeRecBlocks.FindLast(EeRecGen::Base);
                ASSERT_GE(i, 0);
                const u8* code = reinterpret_cast<const u8*>(eeRecBlocks.blocks[i].fnptr);
                const u32 home = (u32)(uptr)&eeRegs.GPR.r[row.dst]._u32[0];
                homeStores = 0;
                // MOV EDX, home (0xBA) is a wide load's destination pointer, not a store.
                for (u32 k = 1; k + 4 <= eeRecBlocks.blocks[i].codeSize; ++k)
                    homeStores += std::memcmp(code + k, &home, 4) == 0 && code[k - 1] != 0xBA;
            });
            EXPECT_EQ(row.expected, p.model.gpr[row.dst]) << "the model";
            EXPECT_EQ(row.expected, eeRegs.GPR.r[row.dst]._u64[0]);
            EXPECT_EQ(p.upper[row.dst], eeRegs.GPR.r[row.dst]._u64[1]) << "bits 64-127";
            if (constant) {
                EXPECT_EQ(1, homeStores) << "references to the destination's home";
            }
        }
    }
}

// ---- loads and stores ----

TEST_F(EeRecDifferential, LoadStoreProgramsOnEveryBase) {
    std::vector<u8> vf;
    onPlace = [&](const EeRecGen::Program& p) {
        std::mt19937 rng(p.seed);
        for (u32 i = 0; i < 32; ++i) {
            fpuRegs.fpr[i].UL = rng();
            for (u32 w = 0; w < 4; ++w)
                vuRegs[0].VF[i].UL[w] = i ? rng() : (w == 3 ? 0x3F800000 : 0);
        }
        for (u32 i = 0; i < 0x40; ++i)
            machine.Write32(0x200 + 4 * i, 0x7F4A7C15u * (i + p.seed));
    };
    for (u32 seed = 5000; seed < 5000 + Seeds; ++seed) {
        const EeRecGen::Program p = EeRecGen::LoadStoreProgram(seed, seed & 1);
        std::vector<u8> interpVf;
        Check(p, [&](std::vector<u32>&) {
            const u8* v = reinterpret_cast<const u8*>(vuRegs[0].VF);
            interpVf.assign(v, v + sizeof(vuRegs[0].VF));
        });
        const u8* v = reinterpret_cast<const u8*>(vuRegs[0].VF);
        EXPECT_TRUE(std::equal(interpVf.begin(), interpVf.end(), v)) << "VU0 VF, seed " << seed;
    }
}

alignas(4096) u8 s_scratch[16384];

// The same programs over the data area, the scratchpad and the handler page: besides
// registers and RAM, the scratchpad's bytes and the handlers' calls and data.
TEST_F(EeRecDifferential, LoadStoreProgramsOverScratchpadAndAHandlerPage) {
    using EeRecGen::DeviceVirt;
    using EeRecGen::ScratchVirt;
    static const VtlbHandler device = EeRecGen::RegisterDevice();
    onPlace = [&](const EeRecGen::Program& p) {
        std::mt19937 rng(p.seed);
        for (u32 i = 0; i < 32; ++i) {
            fpuRegs.fpr[i].UL = rng();
            for (u32 w = 0; w < 4; ++w)
                vuRegs[0].VF[i].UL[w] = i ? rng() : (w == 3 ? 0x3F800000 : 0);
        }
        for (u8& b : s_scratch)
            b = (u8)rng();
        VtlbVMapBuffer(ScratchVirt, s_scratch);
        EeRecGen::MapDevice(device);
        EeRecGen::deviceLog = {};
    };
    u32 handlerCalls = 0;
    for (u32 seed = 7000; seed < 7000 + Seeds; ++seed) {
        const EeRecGen::Program p = EeRecGen::LoadStoreProgram(seed, seed & 1, true);
        std::vector<u8> interpScratch, interpVf;
        EeRecGen::DeviceLog interpDevice{};
        Check(p, [&](std::vector<u32>&) {
            interpScratch.assign(std::begin(s_scratch), std::end(s_scratch));
            interpDevice = EeRecGen::deviceLog;
            const u8* v = reinterpret_cast<const u8*>(vuRegs[0].VF);
            interpVf.assign(v, v + sizeof(vuRegs[0].VF));
        });
        EXPECT_TRUE(std::equal(interpScratch.begin(), interpScratch.end(), s_scratch))
            << "scratchpad, seed " << seed;
        EXPECT_EQ(interpDevice.reads, EeRecGen::deviceLog.reads) << "handler reads, seed " << seed;
        EXPECT_EQ(interpDevice.writes, EeRecGen::deviceLog.writes) << "handler writes, seed " << seed;
        EXPECT_EQ(interpDevice.written, EeRecGen::deviceLog.written) << "written data, seed " << seed;
        const u8* v = reinterpret_cast<const u8*>(vuRegs[0].VF);
        EXPECT_TRUE(std::equal(interpVf.begin(), interpVf.end(), v)) << "VU0 VF, seed " << seed;
        handlerCalls += EeRecGen::deviceLog.reads + EeRecGen::deviceLog.writes;
    }
    EXPECT_GT(handlerCalls, 5 * Seeds) << "the programs reach the handler page";
    VtlbVMapUnmap(ScratchVirt, sizeof(s_scratch));
    VtlbVMapUnmap(DeviceVirt, VtlbPageSize);
}

// ---- shifts, HI/LO moves, conditional moves, multiply and divide ----

// Random programs of these instructions on amounts, dividends and divisors at the edges,
// their sources constant, loaded, in XMM (left by an MMI instruction) or left by the
// previous instruction, HI and LO filled whole by the MMI: all 128 bits of every register,
// HI and LO as the interpreter leaves them.
TEST_F(EeRecDifferential, ShiftMoveAndMultiplyPrograms) {
    for (u32 seed = 5000; seed < 5000 + 3 * Seeds; ++seed)
        Check(EeRecShiftGen::Make(seed));
}

// DSLL and DSRAV by a register leave their results in MMX slots: the block's exit then
// leaves MMX state (EMMS) before C++ runs again, and C++ x87 arithmetic afterwards sees an
// empty register stack; a block of SLL, which uses no MMX, has no EMMS.
TEST_F(EeRecDifferential, MmxStateIsLeftOnlyAfterMmxUse) {
    using namespace EeAsm;
    const u32 amount = 3; // r3
    struct Row {
        const char* name;
        u32 first, second; // r4 from r5, then r6 from r4
        bool mmx;
        u64 (*expected)(u64 r5, u64 r3);
    } table[] = {
        {"DSLL", R(56, 0, 5, 4, 1), R(56, 0, 4, 6, 2), true, [](u64 r5, u64) { return r5 << 3; }},
        {"DSRAV", R(23, amount, 5, 4), R(23, amount, 4, 6), true,
         [](u64 r5, u64 r3) { return (u64)((s64)r5 >> (r3 & 63) >> (r3 & 63)); }},
        {"SLL", R(0, 0, 5, 4, 1), R(0, 0, 4, 6, 2), false,
         [](u64 r5, u64) { return EeRecAritGen::Sx32((u32)r5 << 3); }},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        EeRecGen::Program p;
        p.seed = 1;
        // r5 and the amount loaded, so nothing folds.
        p.words = {I(15, 0, 7, EeRecGen::DataAddr >> 16), I(55, 7, 5, 0), I(55, 7, amount, 8),
                   row.first, row.second};
        p.stop = EeRecGen::Base + 4 * ((u32)p.words.size() + 2);
        for (int k = 0; k < 2; ++k) {
            p.words.push_back(Jump(2, p.stop));
            p.words.push_back(Nop());
        }
        size_t emms = 0;
        Check(p, {}, [&] {
            const int i = eeRecBlocks.FindLast(EeRecGen::Base);
            ASSERT_GE(i, 0);
            const u8* code = reinterpret_cast<const u8*>(eeRecBlocks.blocks[i].fnptr);
            const std::string text = Text(code, code + eeRecBlocks.blocks[i].codeSize);
            emms = Count(text, "emms");
        });
        EXPECT_EQ(row.mmx ? 1u : 0u, emms);
        EXPECT_EQ(row.expected(eeRegs.GPR.r[5]._u64[0], eeRegs.GPR.r[amount]._u64[0]),
                  eeRegs.GPR.r[6]._u64[0]);
        u16 env[14];
        asm volatile("fnstenv %0" : "=m"(env));
        asm volatile("fldenv %0" : : "m"(env));
        EXPECT_EQ(0xFFFF, env[4]) << "x87 tag word";
        volatile long double x = 1.5L;
        EXPECT_EQ(3.0L, x * 2);
    }
}

// ---- the guest programs under the reference emulators ----

std::string Guest(const char* name) {
    return std::string(ORLIX_EE_GUEST_DIR) + "/" + name;
}

bool RunRecompiler(u32 stop) {
    RecScope rec;
    RunTo(eeRecompilerInterface, stop);
    return eeRegs.pc == stop;
}

struct ProgramCase {
    const char* file;
    bool o32;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.file;
}

class EeRecGuest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(EeRecGuest, RecompilerMatchesTheReference) {
    const ProgramCase& c = GetParam();
    if (c.o32) GuestHarness::CheckProgram(Guest(c.file), GuestHarness::Abi::O32, RunRecompiler);
    GuestHarness::CheckProgram(Guest(c.file), GuestHarness::Abi::N32, RunRecompiler);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, EeRecGuest,
    ::testing::Values(ProgramCase{"alu.S", true}, ProgramCase{"muldiv.S", true},
                      ProgramCase{"branches.S", true}, ProgramCase{"jumps.S", true},
                      ProgramCase{"memory.S", true}, ProgramCase{"doubleword.S", false},
                      ProgramCase{"immediate_edges.S", true},
                      ProgramCase{"immediate_edges64.S", false}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

} // namespace
