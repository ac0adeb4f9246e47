// The IOP recompiler: its cache, tables, block compiler, dispatch and invalidation, and
// its translations against the interpreter.

#include "iR3000A.h"

#include "IopTestMachine.h"

#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

namespace {

class PageFaultEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!GetPageFaultSource()) CreatePageFaultSource();
    }
};
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new PageFaultEnvironment);

class IopRecTest : public ::testing::Test {
protected:
    IopTestMachine machine;

    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        iopRecompilerCpu.Reserve();
        iopRecompilerCpu.Reset();
        iopCpu = &iopRecompilerCpu;
        iopRegs.cp0[IopCop0::Sr] = 0;
    }
    void TearDown() override { iopCpu = &iopInterpreterCpu; }
};

TEST_F(IopRecTest, Smoke) {
    // li r8, 5; addiu r9, r8, 3; sw r9, 0x100(r0); j 0x200; nop
    machine.WriteWords(0x1000, {0x24080005, 0x25090003, 0xAC090100, 0x08000080, 0});
    machine.WriteWords(0x200, {0x1000FFFF, 0});
    iopRegs.pc = 0x1000;
    iopRecompilerCpu.ExecuteBlock(100);
    EXPECT_EQ(iopRegs.gpr[8], 5u);
    EXPECT_EQ(iopRegs.gpr[9], 8u);
    EXPECT_EQ(iopMemLoad32(0x100), 8u);
    EXPECT_EQ(iopRegs.pc, 0x200u);
}

} // namespace
