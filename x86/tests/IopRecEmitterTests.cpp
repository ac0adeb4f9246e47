// The IOP recompiler's ALU, shift, immediate and HI/LO emitters against the interpreter:
// every operation with each of its operands known at recompile time or not, each choice
// of destination, over edge values; and seeded random straight-line programs.

#include "IopRecTestSupport.h"

#include <gtest/gtest-spi.h>

#include <random>
#include <sstream>

namespace {

using namespace IopRecTest;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new PageFaultEnvironment);

const u32 Edge[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF8000, 31};

struct Op {
    const char* name;
    u32 fn;
};
const Op RegOps[] = {
    {"ADD", 32}, {"ADDU", 33}, {"SUB", 34},   {"SUBU", 35}, {"AND", 36},  {"OR", 37},
    {"XOR", 38}, {"NOR", 39},  {"SLT", 42},   {"SLTU", 43}, {"SLLV", 4},  {"SRLV", 6},
    {"SRAV", 7}, {"MULT", 24}, {"MULTU", 25}, {"DIV", 26},  {"DIVU", 27},
};
const Op ShiftOps[] = {{"SLL", 0}, {"SRL", 2}, {"SRA", 3}};
const Op ImmOps[] = {{"ADDI", 8},  {"ADDIU", 9}, {"SLTI", 10}, {"SLTIU", 11},
                     {"ANDI", 12}, {"ORI", 13},  {"XORI", 14}};
const u32 Imms[] = {0, 1, 0xFFFF, 0x7FFF, 0x8000};

const u32 Rs = 8, Rt = 9, Rd = 10;

// Makes reg known at recompile time with value v (LUI, ORI).
void MakeKnown(std::vector<u32>& words, u32 reg, u32 v) {
    words.push_back(Lui(reg, v >> 16));
    words.push_back(Ori(reg, reg, v & 0xFFFF));
}

class IopRecEmitters : public Fixture {
protected:
    u32 next = 0x10000; // each case gets code of its own

    // One case: the words before `op` make the `known` registers constants; the others
    // hold their values in the register file. Rec and interpreter must agree.
    void Check(const std::string& what, u32 op, const std::vector<std::pair<u32, u32>>& values,
               const std::vector<bool>& known) {
        std::vector<u32> words;
        IopState start = Pattern();
        for (size_t i = 0; i < values.size(); ++i) {
            if (known[i])
                MakeKnown(words, values[i].first, values[i].second);
            else
                start.gpr[values[i].first] = values[i].second;
        }
        words.push_back(op);
        const u32 addr = next;
        next += 0x40;
        const IopState expected = RunInterp(addr, words, start);
        // Fresh code for the recompiler: the interpreter's run compiled nothing, but the
        // same address must not be reused by a later case either.
        const IopState actual = RunRec(addr + 0x20, words, start);
        ExpectSameState(expected, actual, what);
    }

    void RunRegOps() {
        const char* knownNames[] = {"both", "rs", "rt", "none"};
        const u32 dests[] = {Rs, Rt, Rd, 0};
        for (const Op& op : RegOps)
            for (int k = 0; k < 4; ++k)
                for (u32 d : dests)
                    for (u32 a : Edge)
                        for (u32 b : Edge) {
                            // A known zero dividend over an unknown zero divisor is a
                            // difference of its own (IopRecDifferences).
                            if ((op.fn == 26 || op.fn == 27) && k == 1 && a == 0 && b == 0)
                                continue;
                            std::ostringstream what;
                            what << op.name << " known " << knownNames[k] << " rd " << d << " rs 0x"
                                 << std::hex << a << " rt 0x" << b;
                            Check(what.str(), RType(op.fn, d, Rs, Rt), {{Rs, a}, {Rt, b}},
                                  {k == 0 || k == 1, k == 0 || k == 2});
                        }
    }
};

TEST_F(IopRecEmitters, RegisterOperationsMatchTheInterpreter) {
    RunRegOps();
}

TEST_F(IopRecEmitters, ShiftsAndImmediatesMatchTheInterpreter) {
    const u32 dests[] = {Rt, Rd, 0};
    for (const Op& op : ShiftOps)
        for (bool known : {true, false})
            for (u32 d : dests)
                for (u32 sa : {0u, 1u, 31u})
                    for (u32 v : Edge) {
                        std::ostringstream what;
                        what << op.name << (known ? " known" : " unknown") << " rd " << d << " sa "
                             << sa << " rt 0x" << std::hex << v;
                        Check(what.str(), RType(op.fn, d, 0, Rt, sa), {{Rt, v}}, {known});
                    }
    const u32 targets[] = {Rs, Rt, 0};
    for (const Op& op : ImmOps)
        for (bool known : {true, false})
            for (u32 t : targets)
                for (u32 imm : Imms)
                    for (u32 v : Edge) {
                        std::ostringstream what;
                        what << op.name << (known ? " known" : " unknown") << " rt " << t
                             << " imm 0x" << std::hex << imm << " rs 0x" << v;
                        Check(what.str(), IType(op.fn, t, Rs, imm), {{Rs, v}}, {known});
                    }
}

TEST_F(IopRecEmitters, HiLoMovesMatchTheInterpreter) {
    for (bool known : {true, false})
        for (u32 v : Edge) {
            std::ostringstream what;
            what << (known ? "known" : "unknown") << " 0x" << std::hex << v;
            Check("MTHI " + what.str(), RType(17, 0, Rs, 0), {{Rs, v}}, {known});
            Check("MTLO " + what.str(), RType(19, 0, Rs, 0), {{Rs, v}}, {known});
        }
    for (u32 d : {Rd, 0u}) {
        Check("MFHI", RType(16, d, 0, 0), {}, {});
        Check("MFLO", RType(18, d, 0, 0), {}, {});
    }
}

// The table catches a wrong emitter: SLTU translated as a signed compare.
TEST_F(IopRecEmitters, AWrongEmitterFailsTheTable) {
    const IopRecEmitter sltu = iopRecSpecialTable[43];
    iopRecSpecialTable[43] = iopRecSpecialTable[42];
    EXPECT_NONFATAL_FAILURE(
        Check("SLTU as SLT", RType(43, Rd, Rs, Rt), {{Rs, 0xFFFFFFFF}, {Rt, 1}}, {false, false}),
        "register 10");
    iopRecSpecialTable[43] = sltu;
}

// Straight-line programs of random ALU, shift, immediate and HI/LO operations over a few
// registers, some made constants on the way.
TEST_F(IopRecEmitters, RandomStraightLineProgramsMatchTheInterpreter) {
    std::mt19937 rng(0x10B5EED);
    auto reg = [&] { return 1 + rng() % 7; };
    for (int program = 0; program < 300; ++program) {
        std::vector<u32> words;
        IopState start = Pattern();
        for (u32 r = 1; r < 8; ++r)
            start.gpr[r] = rng() % 3 ? (u32)rng() : Edge[rng() % 7];
        for (int n = 0; n < 40; ++n) {
            switch (rng() % 5) {
            case 0:
                MakeKnown(words, reg(), rng() % 2 ? (u32)rng() : Edge[rng() % 7]);
                break;
            case 1:
                words.push_back(RType(RegOps[rng() % 17].fn, reg(), reg(), reg()));
                break;
            case 2:
                words.push_back(RType(ShiftOps[rng() % 3].fn, reg(), 0, reg(), rng() % 32));
                break;
            case 3:
                words.push_back(IType(ImmOps[rng() % 7].fn, reg(), reg(), rng()));
                break;
            default:
                words.push_back(RType(rng() % 2 ? 16 : 18, reg(), 0, 0));
                break;
            }
        }
        const u32 addr = next;
        next += 0x400;
        const IopState expected = RunInterp(addr, words, start);
        const IopState actual = RunRec(addr + 0x200, words, start);
        ExpectSameState(expected, actual, "program " + std::to_string(program));
        if (HasFailure()) break;
    }
}

} // namespace
