// The EE recompiler against the interpreter on random programs, and against the reference
// user-mode emulators on the guest programs of tests/guest. The recompiler's cycles are held
// to the block rule (per block: the records' costs times the Config factor, scaled, at
// least 1), not to the interpreter's eighths.

#include "EeRecProgramGen.h"
#include "EeRecTestSupport.h"
#include "GuestHarness.h"
#include "System/Config.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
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

// The cycles the blocks of the trace add, by the index's records of them.
u32 ModelCycles(const EeTestMachine& machine, const std::vector<u32>& trace) {
    u32 total = 0;
    const u32 savedCode = eeRegs.code;
    for (u32 start : trace) {
        const int i = eeRecBlocks.FindLast(start);
        if (i < 0 || eeRecBlocks.blocks[i].startpc != start) {
            ADD_FAILURE() << "no record of the block at " << std::hex << start;
            continue;
        }
        u32 n = 0;
        for (u32 k = 0; k < eeRecBlocks.blocks[i].x86size; ++k)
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
    }

    EeState Interpret(const EeRecGen::Program& p) {
        Place(p, p.words);
        RunTo(eeInterpreterInterface, p.stop);
        return EeState::Take(machine.Ram(), EeTestMachine::RamSize);
    }

    // `plant` changes the program the recompiler runs (a test of the check itself).
    void Check(const EeRecGen::Program& p,
               const std::function<void(std::vector<u32>&)>& plant = {}) {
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
        eeRecPreBlockProbe = nullptr;
        EmuConfig.Cpu.Recompiler.PreBlockCheckEE = saved;
        EeState recState = EeState::Take(machine.Ram(), EeTestMachine::RamSize);
        EXPECT_EQ(recState.regs.cycle, ModelCycles(machine, s_trace)) << "cycles";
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

INSTANTIATE_TEST_SUITE_P(Programs, EeRecGuest,
                         ::testing::Values(ProgramCase{"alu.S", true},
                                           ProgramCase{"muldiv.S", true},
                                           ProgramCase{"branches.S", true},
                                           ProgramCase{"memory.S", true},
                                           ProgramCase{"doubleword.S", false}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
