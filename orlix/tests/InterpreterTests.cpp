// The execution loop, branches and the event test: cycle folding in eighths, delay
// slots, which branch outcomes run the event test, the scheduled events and their
// limits, interrupts, and Execute's stops.

#include "EeTestDoubles.h"
#include "EeSysServices.h"
#include "EeTestMachine.h"
#include "COP0.h"
#include "Dmac.h"
#include "FPU.h"
#include "Hw.h"
#include "IopMem.h"
#include "System/SysCpuProviders.h"
#include "R5900Exceptions.h"
#include "R5900OpCodeTables.h"

#include "ConsoleCapture.h"
#include "HostElfSupport.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace EeAsm;

const u32 T0 = 8, T1 = 9, T2 = 10, RA = 31;

u32 Addu(u32 rd, u32 rs, u32 rt) {
    return R(33, rs, rt, rd);
}
u32 J(u32 target) {
    return Jump(2, target);
}

// Hardware registers as the event test reads them (the register block), set per test.
struct FakeHwRegs {
    struct Block {
        u32& operator[](u32 addr) const { return eeHwReg32(addr); }
    };
    static inline Block regs;
    static void Install() { std::memset(&eeHwRegs, 0, sizeof(eeHwRegs)); }
};

const u32 DMAC_CTRL = 0x1000E000, DMAC_STAT = 0x1000E010;
const u32 INTC_STAT = 0x1000F000, INTC_MASK = 0x1000F010, DMAC_ENABLER = 0x1000F520;

// Counts event tests through a step every event test runs: VU0's catch-up, through a VU0
// provider of the test's own as the current one. `also` runs in that step when set.
struct EventTestProbe {
    struct CountingVu0 : Vu0InterpreterProvider {
        void ExecuteBlock(bool) override {
            ++count;
            if (also) also();
        }
    };
    static inline int count = 0;
    static inline void (*also)() = nullptr;
    static CountingVu0& Provider() {
        static CountingVu0 provider;
        return provider;
    }
    static void Install() {
        count = 0;
        also = nullptr;
        CpuVU0 = &Provider();
    }
};

class Interpreter : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Reset();
        RecordedExceptions::Install();
        EventTestProbe::Install();
    }
    void TearDown() override { CpuVU0 = savedVu0; }
    EeTestMachine machine;
    VuCpuProvider* const savedVu0 = CpuVU0;
};

// --------------------------------------------------------------------------------------
//  Cycle folding
// --------------------------------------------------------------------------------------

TEST_F(Interpreter, TakenBranchFoldsEighthsAndKeepsTheRemainder) {
    // 100 instructions of 9 eighths, a BEQ of 11 and its delay slot of 9: 920 eighths.
    std::vector<u32> program(100, Addiu(T0, T0, 1));
    program.push_back(Beq(0, 0, 2));
    program.push_back(Addiu(T0, T0, 1));
    struct Case {
        u32 accumBefore;
        u32 cycleGain;
        u32 accumAfter;
    };
    const Case cases[] = {{0, 115, 0}, {1, 115, 1}, {7, 115, 7}, {8, 116, 0}};
    for (const Case& c : cases) {
        SetUp();
        machine.Load(0x1000, program);
        eeRegs.cycle = 0xFFFFFFF0; // the counter wraps
        eeOpCycleAccum = c.accumBefore;
        ASSERT_TRUE(EeTestMachine::RunUntil(0x1000 + 4 * 103, 200));
        EXPECT_EQ(eeRegs.cycle, 0xFFFFFFF0 + c.cycleGain) << c.accumBefore;
        EXPECT_EQ(eeOpCycleAccum, c.accumAfter) << c.accumBefore;
        EXPECT_EQ(eeRegs.GPR.r[T0].lo, 101u);
    }
}

TEST_F(Interpreter, NotTakenBranchesDoNotFold) {
    machine.Load(0x1000, {Beq(0, T0, 5), Nop()});
    eeRegs.GPR.r[T0].lo = 1;
    eeOpCycleAccum = 40;
    eeInterpExecOne();
    EXPECT_EQ(eeRegs.cycle, 0u);
    EXPECT_EQ(eeOpCycleAccum, 40u + 11);
}

// --------------------------------------------------------------------------------------
//  Branch outcomes
// --------------------------------------------------------------------------------------

struct BranchCase {
    const char* what;
    u32 word;
    u64 rs; // value of T0 (the branch's rs); T1 = 0
    bool taken;
    bool eventTest; // the event test runs
    bool delaySlotRuns;
    bool links; // GPR 31 receives 0x1008
};

// The branch sits at 0x1000 with target 0x1010 (imm 3); its delay slot adds 1 to T2.
TEST_F(Interpreter, EachBranchOutcomeRunsTheDelaySlotAndEventTestItsWay) {
    const u32 imm = 3;
    const BranchCase cases[] = {
        {"BEQ taken", I(4, T0, T1, imm), 0, true, true, true, false},
        {"BEQ not taken runs the event test", I(4, T0, T1, imm), 1, false, true, true, false},
        {"BNE taken", I(5, T0, T1, imm), 1, true, true, true, false},
        {"BNE not taken", I(5, T0, T1, imm), 0, false, true, true, false},
        {"BEQ compares all 64 bits", I(4, T0, T1, imm), 0x100000000ull, false, true, true, false},
        {"BLEZ taken", I(6, T0, 0, imm), 0, true, true, true, false},
        {"BLEZ not taken runs no event test", I(6, T0, 0, imm), 1, false, false, true, false},
        {"BGTZ taken", I(7, T0, 0, imm), 1, true, true, true, false},
        {"BGTZ not taken", I(7, T0, 0, imm), (u64)-1, false, false, true, false},
        {"BLTZ taken on a 64-bit negative", RegImm(0, T0, imm), 0x8000000000000000ull, true, true,
         true, false},
        {"BLTZ not taken on a negative low word", RegImm(0, T0, imm), 0x80000000ull, false, false,
         true, false},
        {"BGEZ taken", RegImm(1, T0, imm), 0, true, true, true, false},
        {"BGEZ not taken", RegImm(1, T0, imm), (u64)-1, false, false, true, false},
        {"BEQL taken", I(20, T0, T1, imm), 0, true, true, true, false},
        {"BEQL not taken skips the delay slot", I(20, T0, T1, imm), 1, false, true, false, false},
        {"BNEL not taken", I(21, T0, T1, imm), 0, false, true, false, false},
        {"BLEZL not taken", I(22, T0, 0, imm), 1, false, true, false, false},
        {"BGTZL not taken", I(23, T0, 0, imm), 0, false, true, false, false},
        {"BLTZL not taken", RegImm(2, T0, imm), 0, false, true, false, false},
        {"BGEZL taken", RegImm(3, T0, imm), 0, true, true, true, false},
        {"BGEZL not taken", RegImm(3, T0, imm), (u64)-1, false, true, false, false},
        {"BLTZAL taken links", RegImm(16, T0, imm), (u64)-1, true, true, true, true},
        {"BLTZAL not taken leaves GPR 31", RegImm(16, T0, imm), 0, false, false, true, false},
        {"BGEZAL taken links", RegImm(17, T0, imm), 0, true, true, true, true},
        {"BGEZAL not taken", RegImm(17, T0, imm), (u64)-1, false, false, true, false},
        {"BLTZALL taken", RegImm(18, T0, imm), (u64)-1, true, true, true, true},
        {"BLTZALL not taken skips, no link", RegImm(18, T0, imm), 0, false, true, false, false},
        {"BGEZALL not taken", RegImm(19, T0, imm), (u64)-1, false, true, false, false},
    };
    for (const BranchCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        machine.Load(0x1000, {c.word, Addiu(T2, T2, 1), Addiu(T2, T2, 0x10)});
        eeRegs.GPR.r[T0].lo = c.rs;
        eeRegs.GPR.r[RA].lo = 0xAAAA;
        eeRegs.GPR.r[RA].hi = 0x5555;
        eeInterpExecOne();
        const u32 expectedPc = c.taken ? 0x1010 : c.delaySlotRuns ? 0x1004 : 0x1008;
        EXPECT_EQ(eeRegs.pc, expectedPc);
        // Untaken ordinary branches leave the delay slot to run as the next instruction.
        if (!c.taken && c.delaySlotRuns) eeInterpExecOne();
        EXPECT_EQ(eeRegs.GPR.r[T2].lo, c.delaySlotRuns ? 1u : 0u);
        EXPECT_EQ(EventTestProbe::count, c.eventTest ? 1 : 0);
        EXPECT_EQ(eeRegs.GPR.r[RA].lo, c.links ? 0x1008u : 0xAAAAu);
        EXPECT_EQ(eeRegs.GPR.r[RA].hi, 0x5555u) << "the high 64 bits of the link register are kept";
        EXPECT_EQ(eeRegs.branch, 0u);
    }
}

TEST_F(Interpreter, LinkIsWrittenBeforeTheDelaySlotRuns) {
    machine.Load(0x1000, {Jump(3, 0x2000), Addu(T0, RA, 0)}); // JAL; delay slot copies ra
    eeInterpExecOne();
    EXPECT_EQ(eeRegs.pc, 0x2000u);
    EXPECT_EQ(eeRegs.GPR.r[RA].lo, 0x1008u);
    EXPECT_EQ(eeRegs.GPR.r[T0].lo, 0x1008u);
}

TEST_F(Interpreter, JumpsAndTheirLinks) {
    struct Case {
        const char* what;
        u32 word;
        u64 t0;
        u32 target;
        u32 linkReg; // 0: none
    };
    const Case cases[] = {
        {"J", J(0x00345678), 0, 0x00345678, 0},
        {"JAL", Jump(3, 0x00345678), 0, 0x00345678, RA},
        {"JR uses the low word", R(8, T0, 0, 0), 0xFFFFFFFF00002000ull, 0x2000, 0},
        {"JALR links rd", R(9, T0, 0, T1), 0x2000, 0x2000, T1},
        {"JALR with rd = rs jumps to the old rs", R(9, T0, 0, T0), 0x2000, 0x2000, T0},
        {"JALR with rd 0 links nothing", R(9, T0, 0, 0), 0x2000, 0x2000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        machine.Load(0x1000, {c.word, Nop()});
        eeRegs.GPR.r[T0].lo = c.t0;
        eeInterpExecOne();
        EXPECT_EQ(eeRegs.pc, c.target);
        if (c.linkReg) {
            EXPECT_EQ(eeRegs.GPR.r[c.linkReg].lo, 0x1008u);
        }
        EXPECT_EQ(eeRegs.GPR.r[0].lo, 0u);
        EXPECT_EQ(EventTestProbe::count, 1);
    }
}

TEST_F(Interpreter, JInTheLastDelaySlotOfARegionJumpsWithinTheDelaySlotsRegion) {
    // J at 0x0FFFFFFC: its delay slot at 0x10000000 supplies the region bits.
    VtlbVMap(0x0FFFF000, 0x3000, VtlbPageSize);
    VtlbVMap(0x10000000, 0x4000, VtlbPageSize);
    machine.Write32(0x3FFC, J(0x00000400));
    machine.Write32(0x4000, Nop());
    eeRegs.pc = 0x0FFFFFFC;
    eeInterpExecOne();
    EXPECT_EQ(eeRegs.pc, 0x10000400u);
}

TEST_F(Interpreter, BranchWithImmMinusOneTargetsItself) {
    machine.Load(0x00100000, {Beq(0, 0, -1), Nop()});
    eeInterpExecOne();
    EXPECT_EQ(eeRegs.pc, 0x00100000u);
}

TEST_F(Interpreter, AnExceptionInTheDelaySlotCancelsTheBranch) {
    machine.Load(0x1000, {Beq(0, 0, 7), 12 /* SYSCALL */});
    eeInterpExecOne();
    ASSERT_EQ(RecordedExceptions::Entries().size(), 1u);
    EXPECT_EQ(RecordedExceptions::Entries()[0].code, 0x20u);
    EXPECT_EQ(RecordedExceptions::Entries()[0].branch, 1u) << "entered as a delay slot";
    EXPECT_EQ(eeRegs.pc, RecordedExceptions::vector);
    EXPECT_EQ(eeRegs.branch, 0u);
    EXPECT_EQ(EventTestProbe::count, 1) << "the branch still folds and runs its event test";
}

TEST_F(Interpreter, AHostExceptionInTheDelaySlotLeavesNoDelaySlotBehind) {
    machine.Load(0x1000, {Beq(0, 0, 7), I(35, 0, T0, 2)}); // LW from address 2
    EXPECT_THROW(eeInterpExecOne(), R5900Exception::AddressError);
    EXPECT_EQ(eeRegs.branch, 0u);
    machine.Load(0x3000, {12 /* SYSCALL */});
    eeInterpExecOne();
    ASSERT_EQ(RecordedExceptions::Entries().size(), 1u);
    EXPECT_EQ(RecordedExceptions::Entries()[0].branch, 0u) << "not entered as a delay slot";
    // Nor a delay slot that later branches would wait for.
    machine.Load(0x4000, {Beq(0, 0, 3), Addiu(T0, 0, 1)});
    eeRegs.pc = 0x4000;
    EventTestProbe::count = 0;
    eeInterpExecOne();
    EXPECT_EQ(eeRegs.pc, 0x4010u);
    EXPECT_EQ(eeRegs.GPR.r[T0].lo, 1u);
    EXPECT_EQ(EventTestProbe::count, 1);
}

TEST_F(Interpreter, AJumpToAnAddressThatIsNoWordAddressIsAnAddressError) {
    machine.Load(0x1000, {R(8, T0, 0, 0), Nop()}); // JR t0
    eeRegs.GPR.r[T0].lo = 0x2002;
    eeInterpExecOne();
    EXPECT_EQ(eeRegs.pc, 0x2002u);
    try {
        eeInterpExecOne();
        ADD_FAILURE() << "fetched from a misaligned pc";
    } catch (R5900Exception::AddressError& ex) {
        EXPECT_EQ(ex.Address, 0x2002u);
        EXPECT_FALSE(ex.OnWrite);
    }
}

TEST_F(Interpreter, BranchesNestedInDelaySlotsWithoutEndRunInBoundedStack) {
    // Every word a taken branch: each one's delay slot is the next branch, across a quarter
    // of the RAM, far more than one host frame per branch would fit in the host stack.
    const u32 words = EeTestMachine::RamSize / 16;
    std::vector<u32> program(words, Beq(0, 0, 0));
    machine.Load(0, program);
    eeRegs.pc = 0;
    eeInterpExecOne();
    // The last branch's delay slot is the NOP after the chain, which is also its target.
    EXPECT_EQ(eeRegs.pc, 4 * words);
    EXPECT_EQ(EventTestProbe::count, (int)words);
    EXPECT_EQ(eeRegs.branch, 0u);
    for (int i = 0; i < 8; ++i)
        eeInterpExecOne();
    EXPECT_EQ(eeRegs.pc, 4 * words + 32) << "straight-line code runs on";
    // A few levels behave as before.
    machine.Load(0x1000, {Beq(0, 0, 3), Beq(0, 0, 7), Addiu(T0, 0, 1)});
    eeRegs.pc = 0x1000;
    eeInterpExecOne();
    EXPECT_EQ(eeRegs.GPR.r[T0].lo, 1u);
    EXPECT_EQ(eeRegs.pc, 0x1004u + 4 * 8) << "the inner branch's target wins";
}

// --------------------------------------------------------------------------------------
//  COP0 and COP1 condition branches
// --------------------------------------------------------------------------------------

u32 Bc0(u32 form, u32 imm) {
    return (16u << 26) | (8u << 21) | (form << 16) | imm;
}
u32 Bc1(u32 form, u32 imm) {
    return (17u << 26) | (8u << 21) | (form << 16) | imm;
}

// A taken branch in a delay slot runs its own delay slot, the next word; its target wins,
// and each branch folds and runs its event test after the last delay slot.
TEST_F(Interpreter, ABranchInADelaySlotRunsItsDelaySlotAndItsTargetWins) {
    struct Case {
        const char* what;
        std::vector<u32> words; // at 0x1000
        u32 pc;
        int eventTests;
        bool exception; // a SYSCALL entered in the innermost delay slot
    };
    const u32 Syscall = 12;
    const Case cases[] = {
        {"BEQ in the delay slot of BEQ",
         {Beq(0, 0, 3), Beq(0, 0, 7), Addiu(T0, 0, 1)},
         0x1024,
         2,
         false},
        {"three in a row",
         {Beq(0, 0, 3), Beq(0, 0, 3), J(0x3000), Addiu(T0, 0, 1)},
         0x3000,
         3,
         false},
        {"BC1F in the delay slot of BEQ",
         {Beq(0, 0, 3), Bc1(0, 7), Addiu(T0, 0, 1)},
         0x1024,
         2,
         false},
        {"BEQ in the delay slot of BC1F",
         {Bc1(0, 3), Beq(0, 0, 7), Addiu(T0, 0, 1)},
         0x1024,
         2,
         false},
        {"SYSCALL in the inner delay slot",
         {Beq(0, 0, 3), Beq(0, 0, 7), Syscall},
         RecordedExceptions::vector,
         2,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        machine.Load(0x1000, c.words);
        eeRegs.pc = 0x1000;
        eeOpCycleAccum = 0;
        u32 eighths = 0;
        for (u32 w : c.words)
            eighths += eeDecodeOp(w).cycles;
        eeInterpExecOne();
        EXPECT_EQ(eeRegs.pc, c.pc);
        EXPECT_EQ(EventTestProbe::count, c.eventTests);
        EXPECT_EQ(eeRegs.cycle * 8 + eeOpCycleAccum, eighths) << "every word costs once";
        EXPECT_LT(eeOpCycleAccum, 8u) << "folded";
        EXPECT_EQ(eeRegs.GPR.r[T0].lo, c.exception ? 0u : 1u);
        EXPECT_EQ(eeRegs.branch, 0u);
        ASSERT_EQ(RecordedExceptions::Entries().size(), c.exception ? 1u : 0u);
        if (c.exception) {
            EXPECT_EQ(RecordedExceptions::Entries()[0].branch, 1u) << "entered as a delay slot";
            EXPECT_EQ(RecordedExceptions::Entries()[0].pc, 0x1008u);
        }
    }
}

TEST_F(Interpreter, ConditionBranchesFollowDmacAndFpuConditions) {
    struct Case {
        const char* what;
        u32 word;
        u32 pcr, stat; // DMAC_PCR, DMAC_STAT
        bool fpuC;
        u32 pc; // after the branch (and, untaken, before the delay slot)
        bool eventTest;
    };
    const Case cases[] = {
        {"BC0T with no channel selected is taken", Bc0(1, 3), 0, 0, false, 0x1010, true},
        {"BC0T with a selected channel not done", Bc0(1, 3), 0x3, 0x1, false, 0x1004, false},
        {"BC0T with every selected channel done", Bc0(1, 3), 0x3, 0x7, false, 0x1010, true},
        {"BC0T looks at 10 channel bits only", Bc0(1, 3), 0xFC00, 0, false, 0x1010, true},
        {"BC0F", Bc0(0, 3), 0x1, 0, false, 0x1010, true},
        {"BC0FL not taken skips without an event test", Bc0(2, 3), 0, 0, false, 0x1008, false},
        {"BC0TL not taken", Bc0(3, 3), 0x1, 0, false, 0x1008, false},
        {"BC1T taken", Bc1(1, 3), 0, 0, true, 0x1010, true},
        {"BC1T not taken", Bc1(1, 3), 0, 0, false, 0x1004, false},
        {"BC1F taken", Bc1(0, 3), 0, 0, false, 0x1010, true},
        {"BC1FL not taken", Bc1(2, 3), 0, 0, true, 0x1008, false},
        {"BC1TL taken", Bc1(3, 3), 0, 0, true, 0x1010, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        eeHwReg32(EeHwAddr::DmacPcr) = c.pcr;
        eeHwReg32(EeHwAddr::DmacStat) = c.stat;
        fpuRegs.fprc[31] = c.fpuC ? FpuFlag::C : 0;
        machine.Load(0x1000, {c.word, Nop()});
        eeOpCycleAccum = 0;
        eeInterpExecOne();
        EXPECT_EQ(eeRegs.pc, c.pc);
        EXPECT_EQ(EventTestProbe::count, c.eventTest ? 1 : 0);
        EXPECT_EQ(eeRegs.cycle, c.eventTest ? 2u : 0u) << "11 + 9 eighths fold to 2 cycles";
    }
    fpuRegs.fprc[31] = 0;
    eeHwReg32(EeHwAddr::DmacPcr) = eeHwReg32(EeHwAddr::DmacStat) = 0;
}

TEST_F(Interpreter, ConditionBranchesLeaveFoldAndEventTestToAnotherCpu) {
    EeCpuInterface other = eeInterpreterInterface;
    eeCpu = &other;
    machine.Load(0x1000, {Bc0(1, 3), Nop()});
    eeInterpExecOne();
    EXPECT_EQ(eeRegs.pc, 0x1010u);
    EXPECT_EQ(EventTestProbe::count, 0);
    EXPECT_EQ(eeRegs.cycle, 0u);
    EXPECT_EQ(eeOpCycleAccum, 20u);
}

// The recompiler runs these handlers for the branches it does not compile and counts the
// block's cycles and runs its event test itself: none of the branches folds or tests then.
TEST_F(Interpreter, BranchesLeaveFoldAndEventTestToAnotherCpu) {
    EeCpuInterface other = eeInterpreterInterface;
    struct Case {
        const char* what;
        u32 word;
        u32 pc;
    } cases[] = {
        {"BEQ taken", Beq(0, 0, 3), 0x1010},        {"BEQ not taken", Beq(0, 8, 3), 0x1004},
        {"BEQL not taken", I(20, 0, 8, 3), 0x1008}, {"J", Jump(2, 0x1200), 0x1200},
        {"BGEZ taken", RegImm(1, 0, 3), 0x1010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.Reset();
        EventTestProbe::count = 0;
        eeRegs.GPR.r[8]._u32[0] = 1;
        eeCpu = &other;
        machine.Load(0x1000, {c.word, Nop()});
        eeInterpExecOne();
        eeCpu = &eeInterpreterInterface;
        EXPECT_EQ(eeRegs.pc, c.pc);
        EXPECT_EQ(EventTestProbe::count, 0);
        EXPECT_EQ(eeRegs.cycle, 0u);
    }
}

// --------------------------------------------------------------------------------------
//  Event test and scheduling
// --------------------------------------------------------------------------------------

// The real channels behind the events: each one running with nothing to move, so that its
// step, once run, ends the channel (its CIS bit) or schedules its next step from the cycle
// it ran at. Events 10 and 11 are VIF1's and the GIF's drains of the MFIFO ring, which the
// controller names one at a time.
struct RealChannels {
    static inline u32 armedAt[EeEventCount];
    static u32 Channel(u32 n) { return n == EeEventVif1Mfifo ? 1 : n == EeEventGifMfifo ? 2 : n; }
    static void Arm(u32 n, s32 delay) {
        const u32 c = Channel(n);
        eeHwReg32(dmaChannelChcrAddr(c)) = DmaChcr::Str | (c != n ? DmaModeChain << 2 : 0);
        if (c != n) FakeHwRegs::regs[DMAC_CTRL] = 1 | (n == EeEventVif1Mfifo ? 2u : 3u) << 2;
        armedAt[n] = eeRegs.cycle;
        eeScheduleEvent(n, delay);
    }
    static bool Ran(u32 n) {
        const u32 c = Channel(n);
        if (eeHwReg32(DMAC_STAT) & (1u << c)) return true;
        return (eeRegs.interrupt & (1u << n)) && eeRegs.sCycle[n] != armedAt[n];
    }
    static std::vector<u32> RanOf(std::initializer_list<u32> events) {
        std::vector<u32> ran;
        for (u32 n : events)
            if (Ran(n)) ran.push_back(n);
        return ran;
    }
};

class EventTest : public Interpreter {
protected:
    void SetUp() override {
        Interpreter::SetUp();
        FakeHwRegs::Install();
        FakeHwRegs::regs[DMAC_CTRL] = 1; // DMAC enabled
        eeRegs.cycle = 1000;
        iopLastSyncEeCycle = 1000;
    }
};

TEST_F(EventTest, NothingScheduledGivesTheLongestDelay) {
    eeEventTest();
    EXPECT_EQ(eeNextEventCycle, 1000 + 3072);
    EXPECT_FALSE(eeEventTestActive);
}

// The IOP's counters next due far off (a loaded state can leave them so) are seen in EE
// cycles without overflowing: the EE waits its longest delay.
TEST_F(EventTest, AFarOffIopEventKeepsTheLongestDelay) {
    for (s32 away : {0x20000000, 0x7FFFFFF0}) {
        SCOPED_TRACE(away);
        counterNextStart = iopRegs.cycle;
        counterNextDelta = away;
        eeEventTest();
        EXPECT_EQ(eeNextEventCycle - (s32)eeRegs.cycle, 3072);
    }
}

TEST_F(EventTest, ADelayZeroEventRunsAtTheNextTest) {
    RealChannels::Arm(EeEventSif1, 0);
    EXPECT_EQ(eeRegs.interrupt, 1u << EeEventSif1);
    EXPECT_EQ(eeRegs.sCycle[EeEventSif1], 1000u);
    EXPECT_EQ(eeRegs.eCycle[EeEventSif1], 0);
    eeEventTest();
    EXPECT_TRUE(RealChannels::Ran(EeEventSif1));
    EXPECT_EQ(eeRegs.interrupt, 0u) << "SIF1 ended: no step follows";
}

TEST_F(EventTest, AnEventNotYetDuePullsTheNextTestToItsCycle) {
    RealChannels::Arm(EeEventSpr0, 100);
    eeRegs.cycle = 1050;
    eeEventTest();
    EXPECT_FALSE(RealChannels::Ran(EeEventSpr0));
    EXPECT_EQ(eeNextEventCycle, 1100);
    eeRegs.cycle = 1100;
    eeEventTest();
    EXPECT_TRUE(RealChannels::Ran(EeEventSpr0));
}

TEST_F(EventTest, DueTimesAreSignedDifferencesAcrossTheWrap) {
    eeRegs.cycle = 0xFFFFFFF0;
    RealChannels::Arm(EeEventVif1, 0x20);
    eeRegs.cycle = 0x00000008; // 0x18 cycles later: not due
    eeEventTest();
    EXPECT_FALSE(RealChannels::Ran(EeEventVif1));
    EXPECT_EQ((u32)eeNextEventCycle, 0x00000010u);
    eeRegs.cycle = 0x00000010;
    eeEventTest();
    EXPECT_TRUE(RealChannels::Ran(EeEventVif1));
}

// The MFIFO drains (events 10 and 11) are left out: each runs only while the controller
// names it the drain, which takes its channel from the event of its own.
TEST_F(EventTest, DmaEventsRunOnlyWhileTheDmacRuns) {
    const auto all = {9u, 8u, 6u, 5u, 4u, 3u, 2u, 1u, 0u};
    for (u32 n : all)
        RealChannels::Arm(n, 0);
    eeRegs.cycle += 10; // a step that runs schedules its next one from here
    FakeHwRegs::regs[DMAC_ENABLER] = 0x00010000; // held
    eeEventTest();
    EXPECT_TRUE(RealChannels::RanOf(all).empty());
    FakeHwRegs::regs[DMAC_ENABLER] = 0;
    FakeHwRegs::regs[DMAC_CTRL] &= ~1u; // disabled
    eeEventTest();
    EXPECT_TRUE(RealChannels::RanOf(all).empty());
    FakeHwRegs::regs[DMAC_CTRL] |= 1;
    eeEventTest();
    EXPECT_EQ(RealChannels::RanOf(all), std::vector<u32>(all));
}

// The test skips the DMAC when no channel event is scheduled: each channel's event alone
// must still count as scheduled, both as due and as a limit on the next test.
TEST_F(EventTest, EachChannelsEventAloneIsSeen) {
    const u32 all[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11};
    for (u32 n : all) {
        SCOPED_TRACE(n);
        FakeHwRegs::Install();
        FakeHwRegs::regs[DMAC_CTRL] = 1;
        eeRegs.interrupt = 0;
        RealChannels::Arm(n, 40);
        eeEventTest();
        EXPECT_EQ(eeNextEventCycle, (s32)eeRegs.cycle + 40);
        EXPECT_FALSE(RealChannels::Ran(n));
        eeRegs.cycle += 40;
        eeEventTest();
        EXPECT_TRUE(RealChannels::Ran(n));
    }
}

// The event's bit is cleared before its step runs: a step that schedules the next one keeps it.
TEST_F(EventTest, AHandlerMayScheduleItsEventAgain) {
    RealChannels::Arm(EeEventGif, 0);
    eeRegs.cycle += 10;
    eeEventTest();
    EXPECT_EQ(eeRegs.interrupt, 1u << EeEventGif);
    EXPECT_EQ(eeRegs.sCycle[EeEventGif], 1010u);
}

TEST_F(EventTest, AnErrorOutOfAUnitStillEndsTheActiveFlag) {
    EventTestProbe::also = [] {
        EXPECT_TRUE(eeEventTestActive);
        throw Exception::RuntimeError();
    };
    EXPECT_THROW(eeEventTest(), Exception::RuntimeError);
    EXPECT_FALSE(eeEventTestActive);
}

TEST_F(EventTest, SetNextEventDeltaOnlyPullsForward) {
    eeNextEventCycle = 1100;
    eeSetNextEventDelta(200);
    EXPECT_EQ(eeNextEventCycle, 1100);
    eeSetNextEventDelta(4);
    EXPECT_EQ(eeNextEventCycle, 1004);
}

// A running IOP block's budget moves to its break count, so that the block returns at once.
TEST_F(EventTest, ShortScheduledDelaysBreakARunningIopBlock) {
    iopSliceBudget = 500;
    iopSliceBreak = 0;
    eeNextEventCycle = 2000;
    eeScheduleEvent(EeEventGif, 29);
    EXPECT_EQ(iopSliceBudget, 500);
    eeScheduleEvent(EeEventGif, 28);
    EXPECT_EQ(iopSliceBudget, 0);
    EXPECT_EQ(iopSliceBreak, 500);
    EXPECT_EQ(eeNextEventCycle, 1028);
    iopSliceBudget = -1;
    iopSliceBreak = 0;
}

// An IOP CPU of the test's own as the chosen one: records the budgets it is given, returns
// `left`, and leaves its next event `toNextEvent` IOP cycles ahead as a real block would.
struct FakeIop {
    static inline std::vector<s32> budgets;
    static inline s32 left = 0;
    static inline s32 toNextEvent = 1000;
    static inline IopCpuInterface cpu;
    static s32 ExecuteBlock(s32 cycles) {
        budgets.push_back(cycles);
        iopNextEventCycle = (s32)(iopRegs.cycle + (u32)toNextEvent);
        return left;
    }
    static void Install() {
        budgets.clear();
        left = 0;
        toNextEvent = 1000;
        cpu = iopInterpreterCpu;
        cpu.ExecuteBlock = ExecuteBlock;
        iopCpu = &cpu;
    }
};

// The IOP's interrupt line active and enabled: its event test enters the interrupt.
void RaiseIopInterrupt() {
    iopHwReg32(IopHwAddr::ICtrl) = 1;
    iopHwReg32(IopHwAddr::IStat) = 1;
    iopHwReg32(IopHwAddr::IMask) = 1;
    iopRegs.cp0[IopCop0::Sr] = 0x401;
}
void ClearIopInterrupt() {
    iopHwReg32(IopHwAddr::ICtrl) = iopHwReg32(IopHwAddr::IStat) = iopHwReg32(IopHwAddr::IMask) = 0;
}

TEST_F(EventTest, TheIopRunsForTheCyclesItOwes) {
    FakeIop::Install();
    eeRegs.cycle = 1300;
    eeEventTest();
    EXPECT_EQ(FakeIop::budgets, std::vector<s32>{300});
    EXPECT_EQ(iopLastSyncEeCycle, 1300u);
    EXPECT_FALSE(iopRunPending);
    // Nothing owed, nothing requested: the IOP does not run.
    eeEventTest();
    EXPECT_EQ(FakeIop::budgets.size(), 1u);
    // A request from the IOP's own event test (here: its interrupt taken) runs it even when
    // it owes nothing.
    RaiseIopInterrupt();
    eeEventTest();
    EXPECT_EQ(FakeIop::budgets.size(), 2u);
    EXPECT_EQ(iopRegs.pc, 0x80000080u) << "the interrupt was entered";
    ClearIopInterrupt();
}

TEST_F(EventTest, AnIopThatStillOwesCyclesPullsTheNextTestClose) {
    FakeIop::Install();
    struct Case {
        s32 left;
        s32 toNextEvent;
        s32 expectedDelta;
    };
    const Case cases[] = {
        {193, 1000, 48},   // owes more than 192: within 48
        {192, 1000, 3072}, // 192 is not more
        {0, 100, 800},     // the IOP's next event, eight EE cycles per IOP cycle
        {-40, 100, 840},   // ran ahead: its next event comes that much later
        {100, 20, 60},     // both limits: the nearer wins
    };
    for (const Case& c : cases) {
        SetUp();
        FakeIop::Install();
        FakeIop::left = c.left;
        FakeIop::toNextEvent = c.toNextEvent;
        iopLastSyncEeCycle = 900; // the IOP owes 100 cycles and runs
        eeEventTest();
        EXPECT_EQ(FakeIop::budgets, std::vector<s32>{100});
        EXPECT_EQ(eeNextEventCycle - 1000, c.expectedDelta) << c.left << " " << c.toNextEvent;
        EXPECT_EQ(iopOwedEeCycles, c.left);
    }
}

// The counters' due times, as the counters unit keeps them.
void SetCounterTimes(u32 nextsCounter, s32 nextCounter, u32 hsyncStart, u32 hsyncCycleT) {
    eeCounters.nextsCounter = nextsCounter;
    eeCounters.nextCounter = nextCounter;
    eeCounters.hsync.sCycle = hsyncStart;
    eeCounters.hsync.CycleT = hsyncCycleT;
}

TEST_F(EventTest, CountersAndHsyncRunWhenDueAndBoundTheNextTest) {
    FakeIop::Install(); // owes nothing after each run, next event far
    SetCounterTimes(1000, 100, 1000, 50);
    eeRegs.cycle = 1040;
    eeEventTest();
    EXPECT_EQ(eeCounters.nextsCounter, 1000u) << "the counter step did not run";
    EXPECT_EQ(eeCounters.hsync.sCycle, 1000u) << "the hsync step did not run";
    EXPECT_EQ(eeNextEventCycle, 1050) << "the hsync end is nearer than the counters";

    eeRegs.cycle = 1100;
    eeEventTest();
    EXPECT_EQ(eeCounters.nextsCounter, 1100u) << "the counter step ran";
    EXPECT_NE(eeCounters.hsync.sCycle, 1000u) << "the hsync step ran: the period moved on";
    const s32 hsyncEnd = (s32)(eeCounters.hsync.sCycle + eeCounters.hsync.CycleT);
    const s32 countersNext = (s32)(eeCounters.nextsCounter + (u32)eeCounters.nextCounter);
    EXPECT_EQ(eeNextEventCycle, std::min({hsyncEnd, countersNext, 1100 + EeEventTestMaxDelta}))
        << "limits read the times the steps left";
}

// --------------------------------------------------------------------------------------
//  Interrupts
// --------------------------------------------------------------------------------------

TEST_F(EventTest, PendingInterruptsAreTakenOnlyWhenEnabled) {
    const u32 enabled = EeStatus::IE | EeStatus::EIE | 0x400 | 0x800;
    struct Case {
        const char* what;
        u32 intcStat, intcMask, dmacStat, status;
        int cause; // -1: not taken
    };
    const Case cases[] = {
        {"INTC", 0x4, 0x4, 0, enabled, 0x400},
        {"INTC masked", 0x4, 0x8, 0, enabled, -1},
        {"INTC with EIE clear", 0x4, 0x4, 0, enabled & ~EeStatus::EIE, -1},
        {"INTC with IE clear", 0x4, 0x4, 0, enabled & ~EeStatus::IE, -1},
        {"INTC under EXL", 0x4, 0x4, 0, enabled | EeStatus::EXL, -1},
        {"INTC under ERL", 0x4, 0x4, 0, enabled | EeStatus::ERL, -1},
        {"INTC with IM2 clear", 0x4, 0x4, 0, enabled & ~0x400u, -1},
        {"DMAC channel", 0, 0, 0x00040004, enabled, 0x800},
        {"DMAC channel not enabled in the mask half", 0, 0, 0x00000004, enabled, -1},
        {"DMAC bit 15", 0, 0, 0x8000, enabled, 0x800},
        {"both", 0x4, 0x4, 0x8000, enabled, 0xC00},
        {"both, only IM3 set", 0x4, 0x4, 0x8000, enabled & ~0x400u, 0xC00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        FakeHwRegs::regs[INTC_STAT] = c.intcStat;
        FakeHwRegs::regs[INTC_MASK] = c.intcMask;
        FakeHwRegs::regs[DMAC_STAT] = c.dmacStat;
        eeRegs.CP0.n.Status = c.status;
        eeEventTest();
        if (c.cause < 0) {
            EXPECT_TRUE(RecordedExceptions::Entries().empty());
        } else {
            ASSERT_EQ(RecordedExceptions::Entries().size(), 1u);
            EXPECT_EQ(RecordedExceptions::Entries()[0].code, (u32)c.cause);
        }
    }
}

TEST_F(EventTest, DmacInterruptNeedsARunningDmac) {
    FakeHwRegs::regs[DMAC_STAT] = 0x8000;
    FakeHwRegs::regs[DMAC_CTRL] = 0;
    eeRegs.CP0.n.Status = EeStatus::IE | EeStatus::EIE | 0x800;
    eeEventTest();
    EXPECT_TRUE(RecordedExceptions::Entries().empty());
}

TEST_F(EventTest, AnInterruptHeldBackByEieIsTakenAtTheFirstTestAfterItIsSet) {
    FakeHwRegs::regs[INTC_STAT] = 0x4;
    FakeHwRegs::regs[INTC_MASK] = 0x4;
    eeRegs.CP0.n.Status = EeStatus::IE | 0x400;
    eeEventTest();
    EXPECT_TRUE(RecordedExceptions::Entries().empty());
    eeRegs.CP0.n.Status |= EeStatus::EIE;
    eeSetNextEventDelta(4);
    EXPECT_EQ(eeNextEventCycle, 1004);
    eeEventTest();
    EXPECT_EQ(RecordedExceptions::Entries().size(), 1u);
}

TEST_F(EventTest, SbusInterruptHoldsCountersZeroAndOne) {
    const u32 unheld = 0xDEAD;
    eeCounters.counters[0].hold = eeCounters.counters[1].hold = unheld;
    FakeHwRegs::regs[INTC_STAT] = 0x2;
    FakeHwRegs::regs[INTC_MASK] = 0x2;
    eeEventTest();
    EXPECT_NE(eeCounters.counters[0].hold, unheld);
    EXPECT_NE(eeCounters.counters[1].hold, unheld);
    eeCounters.counters[0].hold = eeCounters.counters[1].hold = unheld;
    FakeHwRegs::regs[INTC_MASK] = 0; // not pending: no hold
    eeEventTest();
    EXPECT_EQ(eeCounters.counters[0].hold, unheld);
    EXPECT_EQ(eeCounters.counters[1].hold, unheld);
}

// The order of the event test's steps: interrupts, counters, hsync, the COP0 timer, DMA
// events, the IOP (its events and interrupt, then its run), VU0, and last the next-event
// limits. Every step is due; the IOP CPU and the VU0 provider record themselves with what
// the steps before them have left (the DMA step by the end of the SIF1 channel it ran).
TEST_F(EventTest, StepsRunInTheirOrder) {
    static std::vector<std::string> order;
    order.clear();
    FakeHwRegs::regs[INTC_STAT] = 0x4;
    FakeHwRegs::regs[INTC_MASK] = 0x4;
    eeRegs.CP0.n.Status = EeStatus::IE | EeStatus::EIE | 0x400;
    static u32 start;
    start = eeRegs.cycle - 100;
    SetCounterTimes(start, 10, start, 10);
    eeLastCountCycle = start;
    RealChannels::Arm(EeEventSif1, 0);
    iopLastSyncEeCycle = eeRegs.cycle - 80;
    RaiseIopInterrupt();
    FakeIop::Install();
    FakeIop::toNextEvent = 5;
    FakeIop::cpu.ExecuteBlock = [](s32 cycles) {
        std::string step = "iop run";
        if (iopRegs.pc == 0x80000080) step += " after its interrupt";
        if (RealChannels::Ran(EeEventSif1)) step += " and the dma step";
        order.push_back(step);
        iopNextEventCycle = (s32)(iopRegs.cycle + 5);
        return 0;
    };
    EventTestProbe::also = [] { order.push_back(iopRunPending ? "vu0" : "vu0 after the IOP"); };

    eeEventTest();
    const std::vector<std::string> expected = {"iop run after its interrupt and the dma step",
                                               "vu0 after the IOP"};
    EXPECT_EQ(expected, order);
    EXPECT_EQ(eeNextEventCycle - (s32)eeRegs.cycle, 5 * EeCyclesPerIopCycle)
        << "the limits read the IOP's next event after its run";
    ClearIopInterrupt();
}

// --------------------------------------------------------------------------------------
//  The interface and Execute
// --------------------------------------------------------------------------------------

TEST_F(Interpreter, InterfaceSlots) {
    EXPECT_EQ(eeCpu, &eeInterpreterInterface);
    eeRegs.branch = 1;
    eeInterpreterInterface.Reset();
    EXPECT_EQ(eeRegs.branch, 0u);
    EXPECT_EQ(eeInterpreterInterface.GetCacheReserve(), 0u);
    eeInterpreterInterface.SetCacheReserve(64);
    EXPECT_EQ(eeInterpreterInterface.GetCacheReserve(), 0u);
    eeInterpreterInterface.Clear(0x1000, 1024);

    machine.Load(0x1000, {Addiu(T0, 0, 5)});
    eeInterpreterInterface.Step();
    EXPECT_EQ(eeRegs.GPR.r[T0].lo, 5u);
    EXPECT_EQ(eeRegs.pc, 0x1004u);

    EXPECT_THROW(eeInterpreterInterface.ThrowException(Exception::FileNotFound(L"x")),
                 Exception::FileNotFound);
    const R5900Exception::TLBMiss miss(0x10, false);
    EXPECT_THROW(eeInterpreterInterface.ThrowCpuException(miss), R5900Exception::TLBMiss);
}

TEST_F(Interpreter, CheckExecutionStateLeavesExecuteWhenTheCoreThreadAsks) {
    static bool leave;
    leave = false;
    eeSeams.MustLeaveExecution = [] { return leave; };
    EXPECT_NO_THROW(eeInterpreterInterface.CheckExecutionState());
    leave = true;
    EXPECT_THROW(eeInterpreterInterface.CheckExecutionState(), Exception::ExitCpuExecute);

    // An endless loop whose event test asks for the exit check, as vsync start does.
    machine.Load(0x1000, {Beq(0, 0, -1), Nop()});
    EventTestProbe::also = [] { eeCpu->CheckExecutionState(); };
    EXPECT_NO_THROW(eeInterpreterInterface.Execute());
    EXPECT_EQ(eeRegs.pc, 0x1000u);
}

TEST_F(Interpreter, ExecuteStopsAtFastBootThenAtTheEntryAndReturnsOnce) {
    if (!HostTools::Require("mipsel-linux-gnu-as")) return;
    static std::vector<std::string> hooks;
    static std::string elf;
    hooks.clear();
    HostTools::TempDir dir;
    elf = HostElf::Make(dir, "demo.elf", 0x90000);
    ASSERT_FALSE(elf.empty());
    eeFastBootPending = true;
    // The fast-boot hook asks for the boot ELF and resolves its entry; the game-start hook
    // tells the core thread.
    eeSysServices.GetBootElfPath = [] {
        hooks.push_back("fastboot@" + std::to_string(eeRegs.pc));
        return wxString::FromUTF8(elf.c_str());
    };
    eeSysServices.GameStartingHook = [] {
        hooks.push_back("gamestart@" + std::to_string(eeRegs.pc));
    };
    CapturedConsole console; // no BIOS to patch: the hook says so
    machine.Write32(0x80000, J(EeFastBootStopPc));
    machine.Write32(0x82000, J(0x90000));
    machine.Write32(0x90000, Beq(0, 0, -1));
    eeRegs.pc = 0x80000;
    eeInterpreterInterface.Execute();
    EXPECT_EQ(hooks, (std::vector<std::string>{"fastboot@532480", "gamestart@589824"}));
    EXPECT_EQ(eeRegs.pc, 0x90000u);
}

TEST_F(Interpreter, ExecuteTestsTheEntryAfterEachInstruction) {
    // Started at the entry, Execute runs until pc comes back to it.
    static int starts;
    starts = 0;
    eeSysServices.GameStartingHook = [] { ++starts; };
    ElfEntry = 0x1000;
    machine.Load(0x1000, {Addiu(T0, T0, 1), J(0x1000), Nop()});
    eeInterpreterInterface.Execute();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(eeRegs.GPR.r[T0].lo, 1u);
}

TEST_F(Interpreter, HostExceptionsLeaveExecute) {
    ElfEntry = 0x2000;
    machine.Load(0x1000, {I(35, 0, T0, 2)}); // LW from address 2
    EXPECT_THROW(eeInterpreterInterface.Execute(), R5900Exception::AddressError);
}

} // namespace

// --------------------------------------------------------------------------------------
//  From the raising instruction to the exception vector
// --------------------------------------------------------------------------------------

namespace {

class WithExceptionEntry : public Interpreter {
protected:
    void SetUp() override {
        Interpreter::SetUp();
        eeRegs.CP0.n.Status = 0x70030C11; // EXL and BEV clear
    }
};

TEST_F(WithExceptionEntry, WhereEachRaisingInstructionLeavesEpcAndPc) {
    struct Case {
        const char* what;
        std::vector<u32> program; // at 0x00100000
        u32 epc, cause;
    };
    const Case cases[] = {
        {"TEQ: EPC is the trap itself", {R(52, 0, 0, 0)}, 0x00100000, 0x34},
        {"SYSCALL in a delay slot: EPC is the branch", {Beq(0, 0, 7), 12}, 0x00100000, 0x80000020},
        {"BREAK", {13}, 0x00100000, 0x24},
        {"overflow: EPC is past the instruction", {I(8, T0, T1, 1)}, 0x00100004, 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        CapturedConsole console;
        eeRegs.GPR.r[T0].lo = 0x7FFFFFFF;
        machine.Load(0x00100000, c.program);
        eeInterpExecOne();
        EXPECT_EQ(eeRegs.pc, 0x80000180u);
        EXPECT_EQ(eeRegs.CP0.n.EPC, c.epc);
        EXPECT_EQ(eeRegs.CP0.n.Cause, c.cause);
        EXPECT_TRUE(eeRegs.CP0.n.Status & EeStatus::EXL);
        EXPECT_EQ(eeRegs.branch, 0u);
    }
}

} // namespace
