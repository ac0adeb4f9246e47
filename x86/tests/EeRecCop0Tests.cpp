// The EE recompiler's COP0 instructions against the interpreter.

#include "COP0.h"
#include "EeRecTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace EeRecTest;
using namespace EeAsm;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

const u32 Base = 0x10000;
const u32 Tlbwi = 0x42000002;

class EeRecCop0 : public ::testing::Test {
protected:
    EeTestMachine machine;

    void Place(const std::vector<u32>& words) {
        machine.Reset();
        machine.Load(Base, words);
        eeRegs.CP0.n.Status = 0x70000000;
    }

    // Execution leaves when a TLB write asks for the reset; the machine's loop enters again.
    void RunRecTo(u32 stop) {
        for (int entries = 0; entries < 8 && eeRegs.pc != stop; ++entries)
            RunTo(eeRecompilerInterface, stop);
        EXPECT_EQ(stop, eeRegs.pc);
    }
};

// A TLB write in the middle of a block that remaps the page of constant-address loads
// compiled before it: the loads after it, and the block run again, read the new page.
TEST_F(EeRecCop0, TlbWriteMidBlockRemapsConstantAccesses) {
    const u32 virt = 0x4000, oldPhys = 0x4000, newPhys = 0x8000;
    // r1 old page; TLBWI; r2 new page; the loop runs the block twice (r3 counts down).
    const std::vector<u32> words = {
        I(9, 0, 3, 2),      // ADDIU r3, r0, 2
        I(35, 0, 1, virt),  // top: LW r1, virt(r0)
        Tlbwi,              //
        I(35, 0, 2, virt),  // LW r2, virt(r0)
        I(35, 0, 4, virt),  // LW r4, virt(r0)
        I(9, 3, 3, 0xFFFF), // ADDIU r3, r3, -1
        I(5, 3, 0, 0xFFFA), // BNE r3, r0, top
        Nop(),              //
        Jump(2, Base + 40), //
        Nop(),              //
    };
    const u32 stop = Base + 40;
    auto setUp = [&] {
        Place(words);
        machine.Write32(oldPhys, 0x11111111);
        machine.Write32(newPhys, 0x22222222);
        eeRegs.CP0.n.Index = 1;
        eeRegs.CP0.n.PageMask = 0;
        eeRegs.CP0.n.EntryHi = virt;
        eeRegs.CP0.n.EntryLo0 = ((newPhys >> 12) << 6) | 0x7; // valid, dirty, global
        eeRegs.CP0.n.EntryLo1 = (((newPhys + 0x1000) >> 12) << 6) | 0x7;
    };
    setUp();
    RunTo(eeInterpreterInterface, stop);
    const u32 interp[3] = {eeRegs.GPR.r[1]._u32[0], eeRegs.GPR.r[2]._u32[0],
                           eeRegs.GPR.r[4]._u32[0]};
    ASSERT_EQ(0x22222222u, interp[1]) << "the interpreter reads the new mapping";
    // The map back as the machine made it, for the recompiler's run.
    VtlbVMap(0, 0, EeTestMachine::RamSize);
    setUp();
    RecScope rec;
    RunRecTo(stop);
    EXPECT_EQ(interp[0], eeRegs.GPR.r[1]._u32[0]);
    EXPECT_EQ(interp[1], eeRegs.GPR.r[2]._u32[0]);
    EXPECT_EQ(interp[2], eeRegs.GPR.r[4]._u32[0]);
    eeTlbWriteEntry(1, 0, 0, 0, 0);
}

} // namespace
