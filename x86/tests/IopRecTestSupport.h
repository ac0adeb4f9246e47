#pragma once

// Running the IOP recompiler in tests: the IOP test machine with the recompiler reserved,
// reset and current, guest code placed as words, and the same code run on the interpreter
// from the same registers for comparison.

#include "iR3000A.h"

#include "IopTestMachine.h"

#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace IopRecTest {

// The code cache commits its pages through the page-fault listeners.
class PageFaultEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!GetPageFaultSource()) CreatePageFaultSource();
    }
};

// MIPS I encodings.
inline u32 RType(u32 fn, u32 rd, u32 rs, u32 rt, u32 sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
inline u32 IType(u32 op, u32 rt, u32 rs, u32 imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
inline u32 Lui(u32 rt, u32 imm) {
    return IType(15, rt, 0, imm);
}
inline u32 Ori(u32 rt, u32 rs, u32 imm) {
    return IType(13, rt, rs, imm);
}
inline u32 J(u32 target) {
    return (2u << 26) | ((target >> 2) & 0x03FFFFFF);
}
inline u32 Beq(u32 rs, u32 rt, s32 words) {
    return IType(4, rt, rs, (u32)words);
}
const u32 Nop = 0;
const u32 Halt = 0x1000FFFF; // b . (with a NOP after it)

struct IopState {
    u32 gpr[32];
    u32 hi, lo;
};

class Fixture : public ::testing::Test {
protected:
    IopTestMachine machine;
    static constexpr u32 HaltAddr = 0x1F0000;

    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        iopRecompilerCpu.Reserve();
        iopRecompilerCpu.Reset();
        iopCpu = &iopRecompilerCpu;
        iopRegs.cp0[IopCop0::Sr] = 0;
        machine.WriteWords(HaltAddr, {Halt, Nop});
    }
    void TearDown() override { iopCpu = &iopInterpreterCpu; }

    // Registers set so that each one names itself.
    static IopState Pattern() {
        IopState s;
        for (u32 r = 0; r < 32; ++r)
            s.gpr[r] = r ? 0x01010101u * r : 0;
        s.hi = 0x48484848;
        s.lo = 0x4C4C4C4C;
        return s;
    }
    static void Load(const IopState& s) {
        std::memcpy(iopRegs.gpr, s.gpr, sizeof(s.gpr));
        iopRegs.hi = s.hi;
        iopRegs.lo = s.lo;
    }
    static IopState Save() {
        IopState s;
        std::memcpy(s.gpr, iopRegs.gpr, sizeof(s.gpr));
        s.hi = iopRegs.hi;
        s.lo = iopRegs.lo;
        return s;
    }

    // The words at addr followed by J to the halt loop; the recompiler runs one slice of
    // `budget` EE cycles from addr.
    IopState RunRec(u32 addr, const std::vector<u32>& words, const IopState& start,
                    s32 budget = 1) {
        Place(addr, words);
        Load(start);
        iopRegs.pc = addr;
        iopRecompilerCpu.ExecuteBlock(budget);
        return Save();
    }
    // The same words on the interpreter, until the halt loop.
    IopState RunInterp(u32 addr, const std::vector<u32>& words, const IopState& start) {
        Place(addr, words);
        Load(start);
        iopRegs.pc = addr;
        EXPECT_TRUE(IopTestMachine::RunUntil(HaltAddr, 100000));
        return Save();
    }
    void Place(u32 addr, std::vector<u32> words) {
        words.push_back(J(HaltAddr));
        words.push_back(Nop);
        machine.WriteWords(addr, words);
    }
};

inline void ExpectSameState(const IopState& expected, const IopState& actual,
                            const std::string& what) {
    for (u32 r = 0; r < 32; ++r)
        EXPECT_EQ(actual.gpr[r], expected.gpr[r]) << what << ": register " << r;
    EXPECT_EQ(actual.hi, expected.hi) << what << ": HI";
    EXPECT_EQ(actual.lo, expected.lo) << what << ": LO";
}

} // namespace IopRecTest
