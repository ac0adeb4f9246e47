// The IOP interpreter where it differs from a MIPS32 reference on purpose or cannot be
// compared with one in user mode: no overflow or address traps, division by zero,
// branch-and-link, SYSCALL and BREAK, COP0 and RFE, unimplemented opcodes, the J hook,
// and the slice rules of ExecuteBlock. Code is assembled with the host's R3000 tools and
// linked at 0x1000.

#include "R3000A.h"

#include "Hw.h"
#include "IopMem.h"
#include "System/Plugins.h"

#include "ConsoleCapture.h"
#include "HostTools.h"
#include "IopTestMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const u32 CodeBase = 0x1000;

class R3000ATest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        ASSERT_TRUE(dir.ok());
        iopRegs.pc = CodeBase;
        iopRegs.cp0[IopCop0::Sr] = 0; // RAM vectors, interrupts off
    }
    void TearDown() override {
        iopIntc = {};
        USBread32 = nullptr;
    }

    // Assembles `.set noreorder` R3000 source at CodeBase into IOP RAM; false on failure.
    bool Load(const std::string& source) {
        const std::string text = "\t.set noreorder\n\t.set noat\n\t.text\n" + source + "\n";
        const std::string src = dir / "t.s", obj = dir / "t.o", elf = dir / "t.elf",
                          bin = dir / "t.bin";
        if (!HostTools::WriteFile(src, text.data(), text.size())) return false;
        if (!HostTools::RunAll({
                "mipsel-linux-gnu-as -march=r3000 -mabi=32 -o '" + obj + "' '" + src + "'",
                "mipsel-linux-gnu-ld -Ttext=0x1000 -e 0x1000 -o '" + elf + "' '" + obj + "'",
                "mipsel-linux-gnu-objcopy -O binary -j .text '" + elf + "' '" + bin + "'",
            }))
            return false;
        std::vector<unsigned char> bytes;
        if (!HostTools::ReadFile(bin, bytes)) return false;
        for (size_t i = 0; i < bytes.size(); ++i)
            iopMemStore8(CodeBase + (u32)i, bytes[i]);
        return true;
    }

    static void Step(int n) {
        for (int i = 0; i < n; ++i)
            iopIntExecuteOne();
    }

    IopTestMachine machine;
    HostTools::TempDir dir;
};

TEST_F(R3000ATest, ArithmeticNeverTraps) {
    ASSERT_TRUE(Load("li $1, 0x7FFFFFFF\n li $2, 1\n add $3, $1, $2\n addi $4, $1, 1\n"
                     "li $5, 0x80000000\n sub $6, $5, $2\n add $0, $1, $2"));
    Step(8);
    EXPECT_EQ(iopRegs.gpr[3], 0x80000000u);
    EXPECT_EQ(iopRegs.gpr[4], 0x80000000u);
    EXPECT_EQ(iopRegs.gpr[6], 0x7FFFFFFFu);
    EXPECT_EQ(iopRegs.gpr[0], 0u) << "r0 is never written";
    EXPECT_EQ(iopRegs.pc, CodeBase + 8 * 4) << "no exception was entered";
}

TEST_F(R3000ATest, DivisionEdges) {
    const struct {
        const char* op;
        u32 n, d;
        u32 hi, lo;
    } cases[] = {
        {"div", 5, 0, 0x1111, 0x2222}, // by zero: HI and LO keep their values
        {"divu", 5, 0, 0x1111, 0x2222},
        {"div", 0x80000000, 0xFFFFFFFF, 0, 0x80000000}, // does not fit: no host fault
        {"divu", 0x80000000, 0xFFFFFFFF, 0x80000000, 0},
        {"div", (u32)-7, 2, (u32)-1, (u32)-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << std::hex << c.n << " / " << c.d);
        ASSERT_TRUE(Load(std::string(c.op) + " $0, $1, $2"));
        iopRegs.pc = CodeBase;
        iopRegs.gpr[1] = c.n;
        iopRegs.gpr[2] = c.d;
        iopRegs.hi = 0x1111;
        iopRegs.lo = 0x2222;
        Step(1);
        EXPECT_EQ(iopRegs.hi, c.hi);
        EXPECT_EQ(iopRegs.lo, c.lo);
    }
}

TEST_F(R3000ATest, BranchAndLinkLinksOnlyWhenTaken) {
    ASSERT_TRUE(Load("bltzal $1, 1f\n nop\n bgezal $2, 1f\n nop\n bltzal $2, 1f\n nop\n"
                     "1: nop"));
    iopRegs.gpr[1] = 5;       // not taken
    iopRegs.gpr[2] = (u32)-1; // not taken
    iopRegs.gpr[31] = 0xDEAD;
    Step(4);
    EXPECT_EQ(iopRegs.gpr[31], 0xDEADu);
    Step(1); // bltzal $2 taken, with its delay slot
    EXPECT_EQ(iopRegs.gpr[31], CodeBase + 0x10 + 8);
    EXPECT_EQ(iopRegs.pc, CodeBase + 0x18);
}

TEST_F(R3000ATest, MisalignedAndDiscardedLoadsStillAccessMemory) {
    static std::vector<u32> reads;
    reads.clear();
    // The USB plugin's window on the hardware page sees every load that reaches it.
    USBread32 = [](uint32_t a) -> uint32_t {
        reads.push_back(a);
        return 0x1234;
    };
    ASSERT_TRUE(Load("lui $1, 0x1F80\n lw $0, 0x1600($1)\n lw $2, 0x2001($0)\n"
                     "lh $3, 0x2003($0)\n sw $4, 0x3002($0)\n lwl $0, 0x1603($1)"));
    iopMemStore32(0x2000, 0x44332211);
    iopMemStore32(0x2004, 0x88776655);
    iopRegs.gpr[4] = 0xA1B2C3D4;
    Step(6);
    USBread32 = nullptr;
    EXPECT_EQ(iopRegs.gpr[0], 0u);
    EXPECT_EQ(reads, (std::vector<u32>{0x1F801600, 0x1F801600}));
    EXPECT_EQ(iopRegs.gpr[2], 0x55443322u) << "the bytes at the address, as they are";
    EXPECT_EQ(iopRegs.gpr[3], 0x00005544u);
    EXPECT_EQ(iopMemLoad32(0x3000), 0xC3D40000u);
    EXPECT_EQ(iopMemLoad32(0x3004), 0x0000A1B2u);
}

TEST_F(R3000ATest, SyscallAndBreakEnterTheirExceptions) {
    const struct {
        const char* name;
        const char* source;
        int steps;
        u32 cause, epc;
    } cases[] = {
        {"syscall", "nop\n syscall", 2, 0x20, CodeBase + 4},
        {"break", "break", 1, 0x24, CodeBase},
        // In a delay slot: EPC is the branch, BD is set, and the branch is not taken.
        {"syscall in a delay slot", "nop\n b 1f\n syscall\n nop\n 1: nop", 2, 0x80000020,
         CodeBase + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(c.source));
        iopRegs.pc = CodeBase;
        iopRegs.cp0[IopCop0::Sr] = 0x1; // IEc, kernel
        iopRegs.cp0[IopCop0::Cause] = 0;
        Step(c.steps);
        EXPECT_EQ(iopRegs.cp0[IopCop0::Cause], c.cause);
        EXPECT_EQ(iopRegs.cp0[IopCop0::Epc], c.epc);
        EXPECT_EQ(iopRegs.pc, 0x80000080u);
        EXPECT_EQ(iopRegs.cp0[IopCop0::Sr], 0x4u);
        EXPECT_FALSE(iopInDelaySlot);
    }
}

TEST_F(R3000ATest, Cop0MovesAndRfe) {
    ASSERT_TRUE(Load("mtc0 $1, $12\n mfc0 $2, $15\n ctc0 $3, $14\n cfc0 $4, $14\n rfe"));
    iopRegs.cp0[IopCop0::PrId] = 0x1F;
    iopRegs.gpr[1] = 0x0000043C; // old/previous/current = 11 11 00
    iopRegs.gpr[3] = 0xABCD;
    Step(5);
    EXPECT_EQ(iopRegs.gpr[2], 0x1Fu);
    EXPECT_EQ(iopRegs.gpr[4], 0xABCDu);
    EXPECT_EQ(iopRegs.cp0[IopCop0::Sr], 0x0000043Fu) << "RFE pops one level";
}

TEST_F(R3000ATest, UnimplementedOpcodesOnlyLog) {
    const struct {
        const char* source;
        const char* line;
    } cases[] = {
        {".word 0x4A000001", "psx: Unimplemented op 4a000001"}, // a COP2 operation
        {".word 0xC8220004", "psx: Unimplemented op c8220004"}, // LWC2
        {".word 0x44820800", "psx: Unimplemented op 44820800"}, // COP1
        {".word 0x0000003F", "psx: Unimplemented op 3f"},       // SPECIAL 63
        {".word 0x04A20000", "psx: Unimplemented op 4a20000"},  // REGIMM 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(Load(c.source));
        iopRegs.pc = CodeBase;
        const IopCoreRegs before = iopRegs;
        CapturedConsole console;
        Step(1);
        EXPECT_EQ(console.Lines(), std::vector<wxString>{wxString(c.line)});
        EXPECT_EQ(iopRegs.pc, CodeBase + 4);
        EXPECT_EQ(std::memcmp(iopRegs.gpr, before.gpr, sizeof(before.gpr)), 0);
        EXPECT_EQ(std::memcmp(iopRegs.cp0, before.cp0, sizeof(before.cp0)), 0);
    }
}

// The module hooks see a J to an import stub (ADDIU r0, r0, n in its delay slot) before
// it runs; one that takes the call finishes the J with no delay slot and no event test.
// Here the stubs sit in a "sysmem" import table, whose function 14 (Kprintf) the host
// serves and returns from to r31; function 9 has no hook.
TEST_F(R3000ATest, JumpHookTakesImportStubCallsOnly) {
    ASSERT_TRUE(Load(".word 0x41E00000, 0, 0\n .ascii \"sysmem\\0\\0\"\n"
                     ".org 0x20\n j 0x1100\n addiu $0, $0, 14\n"
                     ".org 0x40\n j 0x1100\n addiu $0, $0, 9\n"
                     ".org 0x80\n jal 0x1100\n addiu $0, $0, 14\n .org 0x100\n nop"));
    iopRegs.pc = CodeBase + 0x20;
    iopRegs.gpr[29] = 0x8000;
    iopRegs.gpr[31] = 0x2000;
    iopRegs.cycle = 0;
    iopNextEventCycle = 1000;
    Step(1);
    EXPECT_EQ(iopRegs.pc, 0x2000u) << "the hook returned to r31";
    EXPECT_EQ(iopRegs.cycle, 1u) << "no delay slot ran";
    EXPECT_EQ(iopNextEventCycle, 1000) << "no event test ran";

    iopRegs.pc = CodeBase + 0x40; // no hook: an ordinary jump
    Step(1);
    EXPECT_EQ(iopRegs.pc, 0x1100u);
    iopRegs.pc = CodeBase + 0x80; // JAL is never offered
    Step(1);
    EXPECT_EQ(iopRegs.pc, 0x1100u);
    EXPECT_EQ(iopRegs.gpr[31], CodeBase + 0x88);
}

TEST_F(R3000ATest, TakenBranchesRunTheEventTestAndUntakenOnesDoNot) {
    static int events;
    events = 0;
    // The DEV9 plugin's interrupt handler runs when its event falls due.
    iopIntc.dev9IrqHandler = [] {
        ++events;
        return 0;
    };
    ASSERT_TRUE(Load("bne $0, $0, 1f\n addiu $1, $1, 1\n beq $0, $0, 1f\n addiu $1, $1, 1\n"
                     "nop\n 1: nop"));
    iopRegs.cycle = 0;
    iopScheduleEvent(IopEventDev9Irq, 0);
    Step(2); // untaken, then its delay slot as the next instruction
    EXPECT_EQ(events, 0);
    EXPECT_EQ(iopRegs.gpr[1], 1u);
    Step(1);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(iopRegs.gpr[1], 2u);
    EXPECT_EQ(iopRegs.pc, CodeBase + 0x14);
    EXPECT_EQ(iopRegs.cycle, 4u) << "one cycle per instruction, delay slots included";
}

// A taken branch in a delay slot runs its own delay slot, the next word, and its target
// wins; each of the two branches runs its event test after the last delay slot.
TEST_F(R3000ATest, ABranchInADelaySlotRunsItsDelaySlotAndItsTargetWins) {
    static int tests;
    // Re-armed with delta 0 at each visit, the event counts the event tests.
    iopIntc.dev9IrqHandler = [] {
        ++tests;
        iopScheduleEvent(IopEventDev9Irq, 0);
        return 0;
    };
    const u32 Vector = 0x80000080;
    const struct {
        const char* name;
        const char* source;
        u32 pc, cycles, r1, r31;
        int eventTests;
        u32 cause, epc;
    } cases[] = {
        {"b in the delay slot of b",
         "b 1f\n b 2f\n addiu $1, $1, 1\n .org 0x40\n 1: nop\n"
         ".org 0x80\n 2: nop",
         CodeBase + 0x80, 3, 1, 0, 2, 0, 0},
        {"the inner branch links",
         "b 1f\n bgezal $0, 2f\n addiu $1, $1, 1\n .org 0x40\n"
         "1: nop\n .org 0x80\n 2: nop",
         CodeBase + 0x80, 3, 1, CodeBase + 0xC, 2, 0, 0},
        {"jr in the delay slot of jal",
         "jal 1f\n jr $2\n addiu $1, $1, 1\n .org 0x40\n"
         "1: nop",
         0x3000, 3, 1, CodeBase + 8, 2, 0, 0},
        {"three in a row",
         "b 1f\n b 1f\n b 2f\n addiu $1, $1, 1\n .org 0x40\n 1: nop\n"
         ".org 0x80\n 2: nop",
         CodeBase + 0x80, 4, 1, 0, 3, 0, 0},
        // The exception is the inner branch's: EPC is its address, and no target is taken.
        {"syscall in the inner delay slot", "b 1f\n b 1f\n syscall\n .org 0x40\n 1: nop", Vector, 3,
         0, 0, 2, 0x80000020, CodeBase + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(c.source));
        iopRegs.pc = CodeBase;
        iopRegs.cycle = 0;
        iopRegs.gpr[1] = 0;
        iopRegs.gpr[2] = 0x3000;
        iopRegs.gpr[31] = 0;
        iopRegs.cp0[IopCop0::Cause] = 0;
        iopRegs.cp0[IopCop0::Epc] = 0;
        iopScheduleEvent(IopEventDev9Irq, 0);
        tests = 0;
        Step(1);
        EXPECT_EQ(iopRegs.pc, c.pc);
        EXPECT_EQ(iopRegs.cycle, c.cycles) << "one cycle per instruction";
        EXPECT_EQ(iopRegs.gpr[1], c.r1);
        EXPECT_EQ(iopRegs.gpr[31], c.r31);
        EXPECT_EQ(tests, c.eventTests);
        EXPECT_EQ(iopRegs.cp0[IopCop0::Cause], c.cause);
        EXPECT_EQ(iopRegs.cp0[IopCop0::Epc], c.epc);
        EXPECT_FALSE(iopInDelaySlot);
        EXPECT_TRUE(iopBlockEnded);
    }
}

// A host error thrown out of a delay slot (a device behind a register) leaves no delay
// slot behind: the branches after it run as usual.
TEST_F(R3000ATest, AHostExceptionOutOfADelaySlotLeavesNoDelaySlotBehind) {
    USBread32 = [](uint32_t) -> uint32_t { throw std::runtime_error("device"); };
    ASSERT_TRUE(Load("b 1f\n lw $0, 0x1600($1)\n .org 0x40\n 1: b 2f\n addiu $2, $0, 7\n"
                     ".org 0x80\n 2: nop"));
    iopRegs.gpr[1] = 0x1F800000;
    EXPECT_THROW(Step(1), std::runtime_error);
    USBread32 = nullptr;
    EXPECT_FALSE(iopInDelaySlot);
    iopRegs.pc = CodeBase + 0x40;
    Step(1);
    EXPECT_EQ(iopRegs.pc, CodeBase + 0x80);
    EXPECT_EQ(iopRegs.gpr[2], 7u);
}

// RAM full of BEQ r0, r0, 0: every branch sits in the delay slot of the one before, for
// as long as the RAM and its mirrors go. The chain runs in a bounded host stack.
TEST_F(R3000ATest, BranchesInEachOthersDelaySlotsAcrossAllOfRamDoNotExhaustTheStack) {
    const u32 Beq = 0x10000000, RamSize = 0x200000;
    for (u32 a = 0; a < RamSize; a += 4)
        std::memcpy(machine.Ram() + a, &Beq, 4);
    iopRegs.pc = 0;
    iopRegs.cycle = 0;
    Step(1);
    // The last branch of the chain sits at the end of the last mirror; its delay slot is
    // the first word past the RAM window (unmapped, a NOP), which is also its target.
    const u32 window = IopTestMachine::IopRamWindow;
    EXPECT_EQ(iopRegs.pc, window);
    EXPECT_EQ(iopRegs.cycle, window / 4 + 1);
    EXPECT_FALSE(iopInDelaySlot);
    // The interpreter goes on as usual afterwards.
    iopRegs.pc = CodeBase;
    ASSERT_TRUE(Load("b 1f\n addiu $1, $0, 5\n .org 0x40\n 1: nop"));
    Step(1);
    EXPECT_EQ(iopRegs.pc, CodeBase + 0x40);
    EXPECT_EQ(iopRegs.gpr[1], 5u);
}

TEST_F(R3000ATest, ExecuteBlockLooksAtTheBudgetOnlyAtBlockEnds) {
    // Ten straight-line instructions, then a jump back to the start.
    std::string loop = "1:\n";
    for (int i = 0; i < 10; ++i)
        loop += "addiu $1, $1, 1\n";
    ASSERT_TRUE(Load(loop + "j 1b\n nop"));
    const struct {
        s32 owed;
        s32 result;
        u32 instructions;
    } cases[] = {
        {0, 0, 0},
        {-40, -40, 0},
        {8, 8 - 12 * 8, 12}, // runs out at once, ends at the jump
        {12 * 8, 0, 12},     // exactly one block
        {12 * 8 + 1, 1 - 12 * 8, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owed);
        iopRegs.pc = CodeBase;
        iopRegs.cycle = 0;
        EXPECT_EQ(iopInterpreterCpu.ExecuteBlock(c.owed), c.result);
        EXPECT_EQ(iopRegs.cycle, c.instructions);
        EXPECT_EQ(iopRegs.pc, CodeBase) << "a slice ends right after a taken branch";
    }
}

// Code that never branches (here zeroed RAM, all NOPs) still ends its slice: a bounded
// overrun instead of a core thread that never comes back.
TEST_F(R3000ATest, ASliceThroughCodeThatNeverBranchesEnds) {
    iopRegs.pc = 0x10000;
    iopRegs.cycle = 0;
    const s32 left = iopInterpreterCpu.ExecuteBlock(64);
    EXPECT_EQ(iopRegs.cycle, 8u + 4096u);
    EXPECT_EQ(left, 64 - (s32)iopRegs.cycle * 8);
    EXPECT_EQ(iopRegs.pc, 0x10000 + 4 * iopRegs.cycle);
}

TEST_F(R3000ATest, InterpreterTableEntriesThatDoNothing) {
    iopInterpreterCpu.Reserve();
    iopInterpreterCpu.Reset();
    iopInterpreterCpu.Clear(0, 100);
    iopInterpreterCpu.SetCacheSizeMB(64);
    EXPECT_EQ(iopInterpreterCpu.GetCacheSizeMB(), 0u);
    iopInterpreterCpu.Shutdown();
}

} // namespace
