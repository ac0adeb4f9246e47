// VU execution: micro programs built with the test encoder run through the interpreter
// providers, the starts and the EE's VU0 catch-up on the real EE cycle and next-event
// cycle, the waits for programs that never end, and XGKICK's address, size and wrap rules
// against a recording stand-in for the GIF's PATH1 walk.

#include "ConsoleCapture.h"
#include "GsRingPackets.h"
#include "VuProgram.h"

#include "EeEventSeams.h"
#include "Gif.h"
#include "EeSysServices.h"
#include "HwRegs.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/SysCpuProviders.h"
#include "VuExec.h"

#include "Utilities/Exceptions.h"

#include <functional>
#include <memory>

namespace {

using namespace VuTest;

// Each test builds a VuProgram, loads encoded pairs, marks the unit running or calls a start, then
// reads the results out of the global registers. VuProgram zeroes both units' registers when it is
// built and restores them when it is destroyed, so TPC, VPU_STAT, FBRST and operands have to be
// set after it exists. The fixture covers the other globals: hardware registers, providers, seams
// and EE cycle counters. Progress is mostly measured through the unit's Cycle, since a nop or
// branch pair costs exactly one cycle.
const std::vector<Pair> Nops(size_t n) {
    return std::vector<Pair>(n, Pair{LowerNop, UpperNop});
}
// Takes the first list by value, so the caller's list stays as it was and the second is appended
// to the copy.
std::vector<Pair> Join(std::vector<Pair> a, const std::vector<Pair>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The E bit does not stop the program at its own pair: the following pair still runs, so a test
// program needs one more pair after this word.
const u32 EndNop = UpperNop | VuUpperBit::E;
// B to itself and its delay slot: a program that never ends, one pair per cycle.
const std::vector<Pair> Forever = {{Lower("B").Imm11(-1), UpperNop}, {LowerNop, UpperNop}};

// VPU_STAT and FBRST hold both units' bits but live in VU0's registers, VU1's in the second byte.
// Building a VuProgram for either unit therefore clears them too.
u32& VpuStat() {
    return vuRegs[0].VI[VuVi::VpuStat].UL[0];
}
u32& Fbrst() {
    return vuRegs[0].VI[VuVi::Fbrst].UL[0];
}
// TPC is a byte address kept per unit in these tests; each pair advances it by 8.
u32& Tpc(unsigned unit) {
    return vuRegs[unit].VI[VuVi::Tpc].UL[0];
}
u32 VifStat(unsigned unit) {
    return eeHwReg32(unit ? EeHwAddr::Vif1Stat : EeHwAddr::Vif0Stat);
}
u32 RunningBit(unsigned unit) {
    return unit ? VuVpuStat::Vu1Running : VuVpuStat::Vu0Running;
}

// Saves every global the VU execution touches and connects it the way the EE reset does,
// with interpreter providers of its own as the current ones.
class VuExecTest : public ::testing::Test {
protected:
    // Runs after the members below have copied the original globals. The next event is put 100000
    // cycles ahead of the EE cycle, far enough that a test can see when VU0's schedule pulls it
    // closer.
    void SetUp() override {
        m_hw = std::make_unique<EeHwRegBlock>(eeHwRegs);
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        eeSeams = {};
        eeSysServices = {};
        CpuVU0 = &m_vu0;
        CpuVU1 = &m_vu1;
        eeRegs.cycle = 5000;
        eeNextEventCycle = 5000 + 100000;
    }
    // Runs after a failed assertion as well, so no later test sees the fixture's providers, which
    // die with it.
    void TearDown() override {
        eeHwRegs = *m_hw;
        eeSeams = m_eeSeams;
        eeSysServices = m_sys;
        CpuVU0 = m_cpuVu0;
        CpuVU1 = m_cpuVu1;
        eeCpu = m_eeCpu;
        eeRegs.cycle = m_cycle;
        eeNextEventCycle = m_next;
    }

    // Marks the unit running as a start does, VIF waiting included.
    static void Start(unsigned unit, u32 tpc = 0) {
        // Only sets bits: stop bits already in VPU_STAT stay, unlike a real start, which clears
        // the unit's byte. Bit 4 is the VIF's wait for the VU, which the end of a program and a
        // reset both clear.
        VpuStat() |= RunningBit(unit);
        eeHwReg32(unit ? EeHwAddr::Vif1Stat : EeHwAddr::Vif0Stat) |= 4;
        Tpc(unit) = tpc;
    }
    // The two providers are different classes, so one arm is cast to the common base to give the
    // conditional a single reference type.
    VuCpuProvider& Provider(unsigned unit) { return unit ? (VuCpuProvider&)m_vu1 : m_vu0; }

    Vu0InterpreterProvider m_vu0;
    Vu1InterpreterProvider m_vu1;

private:
    // Filled in SetUp, just before the live block is zeroed; the members after it are copied when
    // the fixture is constructed.
    std::unique_ptr<EeHwRegBlock> m_hw;
    EeEventSeams m_eeSeams = eeSeams;
    EeSysServices m_sys = eeSysServices;
    VuCpuProvider* m_cpuVu0 = CpuVU0;
    VuCpuProvider* m_cpuVu1 = CpuVU1;
    EeCpuInterface* m_eeCpu = eeCpu;
    u32 m_cycle = eeRegs.cycle;
    s32 m_next = eeNextEventCycle;
};

// ---------------------------------------------------------------------------------------
// The step through the providers
// ---------------------------------------------------------------------------------------

struct StepCase {
    const char* name;
    unsigned unit;
    // May be null; the loop then leaves the registers as VuProgram cleared them.
    std::function<void(VuUnitRegs&)> setup;
    std::vector<Pair> pairs;
    s32 budget; // pairs given to one Execute
    // Called while the program still exists, because its destructor puts the previous registers
    // back.
    std::function<void(VuProgram&)> check;
};

// Each case isolates one rule of the pair step. A budget equal to the number of pairs stops in
// mid-program with the unit still running; the E bit case gets 100 and has to stop by itself.
std::vector<StepCase> StepCases() {
    const auto operands = [](VuUnitRegs& vu) {
        WriteLane(vu.VF[1], 1, 2, 3, 4);
        WriteLane(vu.VF[2], -5, -5, -5, -5);
        WriteLane(vu.VF[5], 9, 9, 9, 9);
        WriteLane(vu.VF[6], 7, 7, 7, 7);
    };
    // With the operands above the sum is (-4, -3, -2, -1), which differs from the old VF05 (9s)
    // and from VF06 (7s), so every lane tells which value was used.
    const u32 add5 = Upper("ADD", 0xf, 2, 1, 5); // VF05 = VF01 + VF02
    return {
        {"LowerReadsTheShieldedVf5",
         1,
         operands,
         {{Lower("SQ").Dest(0xf).S(5).T(0).Imm11(3), add5}},
         1,
         [](VuProgram& p) {
             // Byte 0x30 is quadword 3, the store's offset from VI00. The store sees the old 9
             // although the upper half of the same pair writes VF05, here 4 - 5 = -1 in the last
             // lane.
             EXPECT_EQ(p.DataWord(1, 0x30), Bits(9.0f));
             EXPECT_EQ(p.Regs().VF[5].F[3], -1.0f);
         }},
        {"BothHalvesWritingVf5DropTheLowerButIssueItsSlot",
         0,
         operands,
         {{Lower("MOVE").Dest(0xf).T(5).S(6), add5}},
         1,
         [](VuProgram& p) {
             // The upper result 1 - 5 wins over the 7 that the MOVE would have written, yet the
             // dropped MOVE still takes up an FMAC slot, giving two pending.
             EXPECT_EQ(p.Regs().VF[5].F[0], -4.0f);
             EXPECT_EQ(p.PendingFmacSlots(), 2u);
         }},
        {"IBitLoadsTheLowerWordIntoI",
         1,
         nullptr,
         {{0x40a00000, UpperNop | VuUpperBit::I}},
         1,
         [](VuProgram& p) {
             // The lower word is taken as data and not executed, so nothing is issued to the FMAC
             // pipeline.
             EXPECT_EQ(p.Regs().VI[VuVi::I].UL[0], 0x40a00000u);
             EXPECT_EQ(p.PendingFmacSlots(), 0u);
         }},
        {"EOnPairTwoRunsPairThreeThenEnds",
         1,
         nullptr,
         Join({{LowerNop, UpperNop}, {LowerNop, UpperNop}, {LowerNop, EndNop},
               {Lower("IADDIU").T(2).S(0).Imm15(3), UpperNop}},
              {{Lower("IADDIU").T(1).S(0).Imm15(7), UpperNop}}),
         100,
         [](VuProgram& p) {
             EXPECT_EQ(p.Regs().VI[2].US[0], 3);
             EXPECT_EQ(p.Regs().VI[1].US[0], 0); // never reached
             // Four pairs of 8 bytes ran: the E bit sits on the third and the fourth is its delay
             // slot.
             EXPECT_EQ(Tpc(1), 32u);
             EXPECT_EQ(p.Regs().Cycle, 100u + 4 + 1); // four pairs and the drain
             EXPECT_EQ(VpuStat() & VuVpuStat::Vu1Running, 0u);
             EXPECT_EQ(VifStat(1) & 4, 0u);
         }},
        {"BranchRunsItsDelaySlotThenJumps",
         1,
         nullptr,
         {{Lower("B").Imm11(4), UpperNop}, {Lower("IADDIU").T(2).S(0).Imm15(3), UpperNop}},
         2,
         [](VuProgram& p) {
             EXPECT_EQ(p.Regs().VI[2].US[0], 3);
             // The offset counts pairs from the delay slot: 0 + 8 + 4 * 8 = 40.
             EXPECT_EQ(Tpc(1), 40u);
         }},
        {"SecondFdivTakesTheFirstResultFirst",
         1,
         [](VuUnitRegs& vu) {
             WriteLane(vu.VF[1], 1, 0, 0, 0);
             WriteLane(vu.VF[2], 4, 0, 0, 0);
         },
         {{Lower("DIV").S(1).T(2), UpperNop}, {Lower("DIV").S(2).T(1), UpperNop}},
         2,
         [](VuProgram& p) {
             EXPECT_EQ(p.Regs().VI[VuVi::Q].UL[0], 0x3e800000u); // 1 / 4
             // Two pairs alone would end at 102 from the start at 100; the other five cycles are
             // the second DIV waiting for the first to leave the divider.
             EXPECT_EQ(p.Regs().Cycle, 107u);
             EXPECT_EQ(p.Regs().FdivSlot.Pending, 1u); // 4 / 1 in flight
         }},
    };
}

// A new VuProgram per case gives each one cleared registers and memories, and Start comes after it
// because the running bit is in those registers.
TEST_F(VuExecTest, PairsRunThroughTheProvidersExecute) {
    for (const StepCase& c : StepCases()) {
        SCOPED_TRACE(c.name);
        VuProgram program(c.unit);
        if (c.setup) c.setup(program.Regs());
        program.Load(c.pairs);
        Start(c.unit);
        Provider(c.unit).Execute(c.budget);
        c.check(program);
        VpuStat() = 0;
    }
}

// A D or T bit only acts when FBRST enables it for that unit: 0x4 and 0x8 for VU0, the same
// shifted left by 8 for VU1. The first row has no enable and the last enables D while the pair
// carries T, so neither may raise anything.
TEST_F(VuExecTest, DebugAndTraceBreaksRaiseTheUnitsInterruptAndRunOn) {
    struct Case {
        unsigned unit;
        u32 bit, fbrst, vpuStop, intc;
    } cases[] = {
        {0, VuUpperBit::D, 0, 0, 0},           {0, VuUpperBit::D, 0x4, 0x2, 1u << 6},
        {0, VuUpperBit::T, 0x8, 0x4, 1u << 6}, {1, VuUpperBit::D, 0x400, 0x200, 1u << 7},
        {1, VuUpperBit::T, 0x800, 0x400, 1u << 7}, {1, VuUpperBit::T, 0x400, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " fbrst " << c.fbrst);
        VuProgram program(c.unit);
        program.Load({{LowerNop, UpperNop | c.bit}, {LowerNop, UpperNop}});
        // This register is outside the VU registers, so a new VuProgram does not clear it and an
        // interrupt from the previous row would remain.
        eeHwReg32(EeHwAddr::IntcStat) = 0;
        VpuStat() = 0;
        Fbrst() = c.fbrst;
        Start(c.unit);
        Provider(c.unit).Execute(2);
        EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat), c.intc);
        // The running bit is masked off here and tested separately, as a break sets the stop bit
        // without stopping the unit.
        EXPECT_EQ(VpuStat() & ~RunningBit(c.unit), c.vpuStop);
        EXPECT_NE(VpuStat() & RunningBit(c.unit), 0u);
        EXPECT_EQ(Tpc(c.unit), 16u); // the second pair ran as well
    }
    VpuStat() = 0;
}

// The mask is applied before the fetch, not after the step. For VU0, TPC goes from 0xff8 to
// 0x1000, and the next step wraps it to 0, runs the loaded pair there and leaves 8.
TEST_F(VuExecTest, TpcPastTheLastPairStaysUnmaskedUntilTheNextStep) {
    for (unsigned unit : {0u, 1u}) {
        SCOPED_TRACE(unit);
        VuProgram program(unit);
        const u32 size = VuProgram::MemSize(unit);
        program.Load({{Lower("IADDIU").T(3).S(0).Imm15(9), UpperNop}});
        Start(unit, size - 8);
        Provider(unit).Step();
        EXPECT_EQ(Tpc(unit), size);
        Provider(unit).Step();
        EXPECT_EQ(Tpc(unit), 8u);
        EXPECT_EQ(program.Regs().VI[3].US[0], 9);
        VpuStat() = 0;
    }
}

// ---------------------------------------------------------------------------------------
// Run control
// ---------------------------------------------------------------------------------------

TEST_F(VuExecTest, Vu0ScheduleFollowsTheEeCycle) {
    VuProgram program(0, 0);
    const u32 start = eeRegs.cycle;
    const auto pairs = [&] { return program.Regs().Cycle; }; // nops and B: one cycle a pair

    // A short program ends in its start slice and leaves the schedule alone.
    program.Load({{LowerNop, EndNop}, {LowerNop, UpperNop}});
    // An arbitrary marker: if the short program touched the schedule, it would be overwritten with
    // a value near the EE cycle.
    m_vu0.lastExecEeCycle = 777;
    vu0ExecMicro(0);
    EXPECT_FALSE(vuIsRunning(0));
    EXPECT_EQ(pairs(), 3u); // two pairs and the drain
    EXPECT_EQ(m_vu0.lastExecEeCycle, 777u);
    EXPECT_EQ(eeNextEventCycle, (s32)(start + 100000));

    // A long one runs 6144 pairs and is credited twice that many EE cycles.
    program.Load(Forever);
    // Restarts the count, so that pairs() reads the number of pairs of this program alone.
    program.Regs().Cycle = 0;
    vu0ExecMicro(0);
    EXPECT_TRUE(vuIsRunning(0));
    EXPECT_EQ(pairs(), 6144u);
    EXPECT_EQ(m_vu0.lastExecEeCycle, start + 12288);
    // The next test is due 2048 cycles after the credit runs out: 12288 + 2048 = 14336.
    EXPECT_EQ(eeNextEventCycle, (s32)(start + 14336));

    // The rows build on each other, since the unit keeps its pair count and credit between them.
    // Two EE cycles buy one pair. A remainder is not lost: when no pair runs, lastExecEeCycle
    // stays put and the odd cycle counts towards the next catch-up.
    struct Step {
        const char* what;
        u32 now;              // EE cycle of the catch-up, from the start
        u32 pairsAfter;       // the unit's pair count afterwards
        s32 nextAfter;        // eeNextEventCycle afterwards, from the start
        u32 lastCycleAfter;   // from the start
    } steps[] = {
        {"credit left 0: no pairs, the next test now", 12289, 6144, 12289, 12288},
        {"12 cycles past the credit: 6 pairs", 12300, 6150, 12300 + 2048, 12300},
        {"one cycle later: rounded down to none, test now", 12301, 6150, 12301, 12300},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        eeRegs.cycle = start + s.now;
        // Moved far out again before each row, so the value checked below can only come from this
        // catch-up.
        eeNextEventCycle = (s32)(start + 100000);
        vuCurrentProvider(0).ExecuteBlock(false);
        EXPECT_EQ(pairs(), s.pairsAfter);
        EXPECT_EQ(eeNextEventCycle, (s32)(start + s.nextAfter));
        EXPECT_EQ(m_vu0.lastExecEeCycle, start + s.lastCycleAfter);
    }

    // A short block: 128 pairs on 256 cycles of credit.
    eeNextEventCycle = (s32)(eeRegs.cycle + 100000);
    m_vu0.ExecuteShortBlock();
    EXPECT_EQ(pairs(), 6150u + 128);
    // The credit grows from where it stood, 12300 + 256, while the next event is set from the
    // current EE cycle, 12301 + 256.
    EXPECT_EQ(m_vu0.lastExecEeCycle, start + 12300 + 256);
    EXPECT_EQ(eeNextEventCycle, (s32)(eeRegs.cycle + 256));

    // A stopped unit is left alone by every block.
    vu0ResetRegs();
    m_vu0.ExecuteShortBlock();
    m_vu0.ExecuteBlock(true);
    eeRegs.cycle += 50000;
    m_vu0.ExecuteBlock(false);
    EXPECT_EQ(pairs(), 6150u + 128);
}

// The same catch-up as above, but reached through the EE's own event test: 200 cycles past the
// credit buy 100 pairs.
TEST_F(VuExecTest, Vu0IsCaughtUpByTheEeEventTest) {
    VuProgram program(0, 0);
    program.Load(Forever);
    const u32 start = eeRegs.cycle;
    vu0ExecMicro(0);
    eeRegs.cycle = start + 12288 + 200;
    eeEventTest();
    EXPECT_EQ(program.Regs().Cycle, 6144u + 100);
    // Only an upper bound, taken as a signed difference so that it holds across a wrap of the
    // cycle counter.
    EXPECT_LE((s32)(eeNextEventCycle - (s32)eeRegs.cycle), 2048);
    EXPECT_EQ(m_vu0.lastExecEeCycle, eeRegs.cycle);
}

TEST_F(VuExecTest, ExecuteCountsAndTheOneMorePairOfAStoppedUnit) {
    VuProgram program(1, 0);
    program.Load(Join(Nops(10), {{LowerNop, EndNop}, {LowerNop, UpperNop}}));

    // No budget runs nothing, even with a delay slot pending.
    program.Regs().Branch = 1;
    program.Regs().BranchPc = 0x100;
    for (s32 n : {0, -5}) {
        m_vu1.Execute(n);
        EXPECT_EQ(program.Regs().Cycle, 0u) << n;
    }
    // Stopped with it pending: one pair, and the jump.
    m_vu1.Execute(50);
    // The branch was already taken, so its delay slot has to run even though the unit is not
    // marked running; the remaining 49 pairs of the budget are not used.
    EXPECT_EQ(program.Regs().Cycle, 1u);
    EXPECT_EQ(Tpc(1), 0x100u);

    // Reset between two Executes: idle, TPC kept, and a continue goes on from there.
    Start(1);
    m_vu1.Execute(5);
    EXPECT_EQ(Tpc(1), 40u);
    vu1ResetRegs();
    EXPECT_FALSE(vuIsRunning(1));
    EXPECT_EQ(VifStat(1) & 4, 0u);
    m_vu1.Execute(5);
    EXPECT_EQ(Tpc(1), 40u);
    // An address of all ones means continue from TPC. From 40 that leaves pairs 5 to 11, seven in
    // all, ending at 12 * 8 = 96.
    vu1ExecMicro(0xffffffff);
    EXPECT_FALSE(vuIsRunning(1));
    EXPECT_EQ(Tpc(1), 96u);
    // One delay slot pair, five before the reset, seven after the continue, and one cycle for the
    // drain at the end.
    EXPECT_EQ(program.Regs().Cycle, 1u + 5 + 7 + 1);
}

TEST_F(VuExecTest, Vu1ExecMicroStartsAtTheAddressOrContinues) {
    VuProgram program(1, 0);
    program.Load({{Lower("IADDIU").T(1).S(0).Imm15(1), UpperNop},
                  {Lower("IADDIU").T(2).S(0).Imm15(2), EndNop},
                  {LowerNop, UpperNop}});
    // Points at the second pair, so a continue skips the write to VI01 and a start at address 0
    // performs it.
    Tpc(1) = 8;
    VpuStat() = VuVpuStat::Vu1DStop | VuVpuStat::Vu0Running;
    vu1ExecMicro(0xffffffff);
    EXPECT_EQ(program.Regs().VI[1].US[0], 0);
    EXPECT_EQ(program.Regs().VI[2].US[0], 2);
    EXPECT_EQ(Tpc(1), 24u);
    // The start cleared VU1's byte only.
    EXPECT_EQ(VpuStat(), (u32)VuVpuStat::Vu0Running);
    VpuStat() = 0;
    vu1ExecMicro(0);
    EXPECT_EQ(program.Regs().VI[1].US[0], 1);
}

// The E bit's delay slot is itself a branch, so the unit stops with a jump pending. The same
// Execute then runs the one more pair, the third, and jumps without running the fourth.
TEST_F(VuExecTest, BranchInTheEndDelaySlotRunsItsOwnSlotInTheSameExecute) {
    VuProgram program(1, 0);
    program.Load({{LowerNop, EndNop},
                  {Lower("B").Imm11(5), UpperNop},
                  {Lower("IADDIU").T(4).S(0).Imm15(4), UpperNop},
                  {Lower("IADDIU").T(5).S(0).Imm15(5), UpperNop}});
    Start(1);
    m_vu1.Execute(100);
    EXPECT_FALSE(vuIsRunning(1));
    EXPECT_EQ(program.Regs().VI[4].US[0], 4); // the branch's delay slot ran
    EXPECT_EQ(program.Regs().VI[5].US[0], 0);
    // The branch is at 8, its delay slot at 16, and the target five pairs on: 56.
    EXPECT_EQ(Tpc(1), 8u + 8 + 5 * 8);
}

// Every bit field starts with both units' bits set, so a reset that clears too much shows up in
// the other unit's byte. TPC has to survive, because a later continue starts from it.
TEST_F(VuExecTest, ResetsClearTheirUnitsBytesOnly) {
    VuProgram program(0);
    VpuStat() = 0x0707;
    Fbrst() = 0x0c0c;
    eeHwReg32(EeHwAddr::Vif0Stat) = 0x7;
    eeHwReg32(EeHwAddr::Vif1Stat) = 0x7;
    Tpc(0) = 0x120;
    vu0ResetRegs();
    EXPECT_EQ(VpuStat(), 0x0700u);
    EXPECT_EQ(Fbrst(), 0x0c00u);
    EXPECT_EQ(VifStat(0), 0x3u);
    EXPECT_EQ(VifStat(1), 0x7u);
    EXPECT_EQ(Tpc(0), 0x120u);
    vu1ResetRegs();
    EXPECT_EQ(VpuStat(), 0u);
    EXPECT_EQ(Fbrst(), 0u);
    EXPECT_EQ(VifStat(1), 0x3u);
}

TEST_F(VuExecTest, PackFallsBackToTheInterpreterProvidersThatRunPrograms) {
    // TearDown does not cover these two globals, so the test saves and restores them itself.
    const SysCpuImplementations savedImplementations = sysCpuImplementations;
    sysCpuImplementations = {}; // no recompiler is built
    const u32 savedWord = EmuConfig.Cpu.Recompiler.bitset;
    EmuConfig.Cpu.Recompiler.bitset = 4 | 8 | 16 | 32; // both VU recompilers, microVU
    {
        CapturedConsole console;
        SysCpuProviderPack pack;
        // Replaces the fixture's CpuVU0 and CpuVU1; the table below must be built after this call,
        // as it copies the two pointers.
        SysSelectCpuProviders(pack);
        struct {
            VuCpuProvider* provider;
            const char* shortName;
            const wchar_t* longName;
            u32 index;
        } want[] = {{CpuVU0, "intVU0", L"VU0 Interpreter", 0}, {CpuVU1, "intVU1", L"VU1 Interpreter", 1}};
        for (const auto& w : want) {
            ASSERT_NE(w.provider, nullptr);
            EXPECT_STREQ(w.provider->ShortName(), w.shortName);
            EXPECT_EQ(w.provider->LongName(), wxString(w.longName));
            EXPECT_TRUE(w.provider->isInterpreter);
            EXPECT_EQ(w.provider->vuIndex, w.index);
            EXPECT_EQ(w.provider->GetSpecialQuery(), 0);
            EXPECT_EQ(w.provider->GetCacheSizeMB(), 0u);
        }
        VuProgram program(1, 0);
        program.Load({{LowerNop, EndNop}, {Lower("IADDIU").T(6).S(0).Imm15(6), UpperNop}});
        vu1ExecMicro(0);
        EXPECT_EQ(program.Regs().VI[6].US[0], 6);
        EXPECT_FALSE(vuIsRunning(1));
    }
    EmuConfig.Cpu.Recompiler.bitset = savedWord;
    sysCpuImplementations = savedImplementations;
}

// ---------------------------------------------------------------------------------------
// Programs that never end
// ---------------------------------------------------------------------------------------

int g_checks;
int g_checksBeforeLeaving;
// Returns until the set number of calls is reached, then throws. With 2, the first check lets the
// wait go on and the second leaves it.
void CountingCheck() {
    if (++g_checks >= g_checksBeforeLeaving) throw Exception::ExitCpuExecute();
}

TEST_F(VuExecTest, WaitsLetTheCoreThreadLeaveBetweenSlices) {
    static EeCpuInterface checking;
    // A copy of the interpreter's interface with only the state check replaced, so the shared
    // interface itself is not changed.
    checking = eeInterpreterInterface;
    checking.CheckExecutionState = CountingCheck;
    EeCpuInterface* const saved = eeCpu;
    eeCpu = &checking;
    for (unsigned unit : {0u, 1u}) {
        SCOPED_TRACE(unit);
        VuProgram program(unit, 0);
        program.Load(Forever);
        g_checks = 0;
        g_checksBeforeLeaving = 2;
        Start(unit);
        program.Regs().MicroFlags = 2;
        EXPECT_THROW(unit ? vu1WaitFinish() : vu0WaitFinish(), Exception::ExitCpuExecute);
        EXPECT_EQ(g_checks, 2);
        // Two checks and exactly two slices: the check comes after each slice, and leaving through
        // the exception loses none of the pairs run.
        EXPECT_EQ(program.Regs().Cycle, 2u * VuRunSlicePairs);
        EXPECT_TRUE(vuIsRunning(unit)); // resumed later, it goes on
        if (unit == 0) {
            // The flag is already cleared when the wait is left by the exception.
            EXPECT_EQ(program.Regs().MicroFlags & 2, 0u);
        }
        VpuStat() = 0;
    }
    eeCpu = saved;
}

TEST_F(VuExecTest, SavestateSavesANeverEndingProgramAfterTenSlices) {
    static EeCpuInterface checking;
    checking = eeInterpreterInterface;
    checking.CheckExecutionState = CountingCheck;
    EeCpuInterface* const saved = eeCpu;
    eeCpu = &checking;
    g_checks = 0;
    // With 1, the very first call would throw, so even a single check during the save fails the
    // test.
    g_checksBeforeLeaving = 1; // the save must never leave through the check
    VuProgram program(1, 0);
    program.Load(Forever);
    Start(1);
    CapturedConsole console;
    vuFinishRunningPrograms();
    EXPECT_EQ(g_checks, 0);
    // Ten slices are the limit, and the 30000000 pairs in the message make a slice 3000000 pairs.
    // The unit stays marked running, so the program is saved unfinished.
    EXPECT_EQ(program.Regs().Cycle, 10u * VuRunSlicePairs);
    EXPECT_TRUE(vuIsRunning(1));
    EXPECT_EQ(console.Lines().size(), 1u);
    EXPECT_TRUE(console.Contains(
        L"VU1 program still running after 30000000 pairs; the state is saved as it stands"));
    VpuStat() = 0;
    eeCpu = saved;
}

// ---------------------------------------------------------------------------------------
// XGKICK
// ---------------------------------------------------------------------------------------

TEST_F(VuExecTest, XgkickInAProgramDrainsFirst) {
    VuProgram program(1, 100);
    WriteLane(program.Regs().VF[1], 1, 2, 3, 4);
    // XGKICK takes its address from VI03 in quadwords, so 1 means byte 16 of data memory, where
    // the tag is copied below.
    program.Regs().VI[3].US[0] = 1;
    // One empty IMAGE tag with EOP at quadword 1: the whole packet.
    const u64 tag[2] = {u64(1) << 15 | u64(2) << 58, 0};
    std::memcpy(program.Data(1) + 16, tag, 16);
    // Starts the GIF paths from a clean state, so a packet left open by an earlier test cannot
    // take in this tag.
    gifPathResetAll();
    // Read before the program runs, so that only packets written to the ring by this XGKICK are
    // collected.
    const u32 ringStart = GetMtgs().GetWritePos();
    program.Load({{LowerNop, Upper("ADD", 0xf, 1, 1, 5)},
                  {Lower("XGKICK").S(3), EndNop},
                  {LowerNop, UpperNop}});
    Start(1);
    m_vu1.Execute(10);
    const auto packets = RingPacketsSince(ringStart);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].bytes, std::vector<u8>(program.Data(1) + 16, program.Data(1) + 32));
    EXPECT_EQ(program.PendingFmacSlots(), 0u);
    EXPECT_FALSE(vuIsRunning(1));
    gifPathResetAll();
}

} // namespace
