// The EE recompiler's COP0 instructions against the interpreter.

#include "COP0.h"
#include "ConsoleCapture.h"
#include "EeRecTestSupport.h"
#include "HwRegs.h"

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

    // Places the block ended by a jump to the stop right after it, and returns the stop.
    u32 PlaceEnded(std::vector<u32> words) {
        const u32 stop = Base + 4 * (u32)(words.size() + 2);
        words.push_back(Jump(2, stop));
        words.push_back(Nop());
        Place(words);
        return stop;
    }

    // The block, a word at each end of the remapped page, and COP0 set for a TLBWI that maps
    // the virtual page virt, now on oldPhys, to newPhys.
    void PlaceRemapping(const std::vector<u32>& words, u32 virt, u32 oldPhys, u32 newPhys) {
        Place(words);
        machine.Write32(oldPhys, 0x11111111);
        machine.Write32(newPhys, 0x22222222);
        eeRegs.CP0.n.Index = 1;
        eeRegs.CP0.n.PageMask = 0;
        eeRegs.CP0.n.EntryHi = virt;
        eeRegs.CP0.n.EntryLo0 = ((newPhys >> 12) << 6) | 0x7; // valid, dirty, global
        eeRegs.CP0.n.EntryLo1 = (((newPhys + 0x1000) >> 12) << 6) | 0x7;
    }

    // Reads of a 32-bit counter into r1 and r2, sign-extended as MFC0 loads them.
    static void ExpectReads(u32 r1, u32 r2) {
        EXPECT_EQ(r1, eeRegs.GPR.r[1]._u32[0]);
        EXPECT_EQ(r2, eeRegs.GPR.r[2]._u32[0]);
        EXPECT_EQ(r1 & 0x80000000 ? 0xFFFFFFFFu : 0u, eeRegs.GPR.r[1]._u32[1]) << "sign-extended";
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
    auto setUp = [&] { PlaceRemapping(words, virt, oldPhys, newPhys); };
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

// The same with the base known only at run time, loads and a store on either side of the
// write: they follow the map as it is when they run.
TEST_F(EeRecCop0, TlbWriteMidBlockRemapsRunTimeAccesses) {
    const u32 virt = 0x4000, oldPhys = 0x4000, newPhys = 0x8000;
    const std::vector<u32> words = {
        I(13, 0, 6, virt),  // ORI r6, r0, virt
        I(43, 0, 6, 0x100), // SW r6, 0x100(r0)
        I(35, 0, 6, 0x100), // LW r6, 0x100(r0): known only at run time
        I(13, 0, 7, 0x7777),
        I(35, 6, 1, 0), // LW r1, 0(r6)
        Tlbwi,          //
        I(35, 6, 2, 0), // LW r2, 0(r6)
        I(43, 6, 7, 4), // SW r7, 4(r6)
        Jump(2, Base + 48),
        Nop(),
    };
    const u32 stop = Base + 48;
    auto setUp = [&] { PlaceRemapping(words, virt, oldPhys, newPhys); };
    setUp();
    RunTo(eeInterpreterInterface, stop);
    const u32 interp[4] = {eeRegs.GPR.r[1]._u32[0], eeRegs.GPR.r[2]._u32[0],
                           machine.Read32(oldPhys + 4), machine.Read32(newPhys + 4)};
    ASSERT_EQ(0x11111111u, interp[0]);
    ASSERT_EQ(0x22222222u, interp[1]);
    ASSERT_EQ(0x7777u, interp[3]) << "the interpreter stores through the new mapping";
    VtlbVMap(0, 0, EeTestMachine::RamSize);
    setUp();
    RecScope rec;
    RunRecTo(stop);
    EXPECT_EQ(interp[0], eeRegs.GPR.r[1]._u32[0]);
    EXPECT_EQ(interp[1], eeRegs.GPR.r[2]._u32[0]);
    EXPECT_EQ(interp[2], machine.Read32(oldPhys + 4)) << "the old page";
    EXPECT_EQ(interp[3], machine.Read32(newPhys + 4)) << "the new page";
    eeTlbWriteEntry(1, 0, 0, 0, 0);
    VtlbVMap(0, 0, EeTestMachine::RamSize);
}

u32 Mfc0(u32 rt, u32 rd) {
    return 0x40000000 | (rt << 16) | (rd << 11);
}
u32 Mtc0(u32 rt, u32 rd) {
    return 0x40800000 | (rt << 16) | (rd << 11);
}
const u32 Di = 0x42000039;
u32 Bc0(u32 form, s32 offset) {
    return 0x41000000 | (form << 16) | ((u32)offset & 0xFFFF);
}

// Programs of COP0 instructions from a set state: the recompiler's registers r1-r3 and
// Status against the interpreter's (low words: MFC0's upper word follows each CPU's own
// rule) and against the values the row expects.
struct Cop0Row {
    const char* name;
    std::vector<u32> body;
    u32 status, pcr, stat;
    u32 r1, r2, r3, statusAfter;
};

TEST_F(EeRecCop0, DiAndTheBc0BranchesAgainstTheInterpreter) {
    const u32 user = 0x70000010 | 0x10001, kernel = 0x70000000 | 0x10001;
    // The branch rows: BC0x over one instruction; the slot adds 1 to r1, the skipped
    // instruction sets r2, the next sets r3.
    auto branch = [](u32 form) {
        return std::vector<u32>{Bc0(form, 2), I(9, 1, 1, 1), I(9, 0, 2, 5), I(9, 0, 3, 7)};
    };
    const Cop0Row rows[] = {
        {"DI in user mode keeps EIE", {Di}, user, 0, 0, 0, 0, 0, user},
        {"DI in kernel mode clears EIE", {Di}, kernel, 0, 0, 0, 0, 0, kernel & ~0x10000u},
        {"DI with EDI in user mode",
         {Di},
         user | 0x20000,
         0,
         0,
         0,
         0,
         0,
         (user | 0x20000) & ~0x10000u},
        {"DI with EXL in user mode", {Di}, user | 2, 0, 0, 0, 0, 0, (user | 2) & ~0x10000u},
        {"DI with ERL in user mode", {Di}, user | 4, 0, 0, 0, 0, 0, (user | 4) & ~0x10000u},
        {"BC0T, DMAC_PCR 0: taken", branch(1), kernel, 0, 0, 1, 0, 7, kernel},
        {"BC0T, PCR bit 3, STAT bit 3: taken", branch(1), kernel, 8, 8, 1, 0, 7, kernel},
        {"BC0T, PCR bit 3, STAT clear: not taken", branch(1), kernel, 8, 0x3F7, 1, 5, 7, kernel},
        {"BC0F, PCR bit 3, STAT clear: taken", branch(0), kernel, 8, 0, 1, 0, 7, kernel},
        {"BC0F, DMAC_PCR 0: not taken", branch(0), kernel, 0, 0, 1, 5, 7, kernel},
        {"BC0TL not taken skips its slot", branch(3), kernel, 8, 0, 0, 5, 7, kernel},
        {"BC0TL taken runs its slot", branch(3), kernel, 8, 8, 1, 0, 7, kernel},
        {"BC0FL not taken skips its slot", branch(2), kernel, 0, 0, 0, 5, 7, kernel},
    };
    for (const Cop0Row& row : rows) {
        SCOPED_TRACE(row.name);
        u32 stop = 0;
        auto setUp = [&] {
            stop = PlaceEnded(row.body);
            eeRegs.CP0.n.Status = row.status;
            eeHwReg32(EeHwAddr::DmacPcr) = row.pcr;
            eeHwReg32(EeHwAddr::DmacStat) = row.stat;
        };
        setUp();
        RunTo(eeInterpreterInterface, stop);
        const u32 interp[4] = {eeRegs.GPR.r[1]._u32[0], eeRegs.GPR.r[2]._u32[0],
                               eeRegs.GPR.r[3]._u32[0], eeRegs.CP0.n.Status};
        setUp();
        RecScope rec;
        RunRecTo(stop);
        const u32 got[4] = {eeRegs.GPR.r[1]._u32[0], eeRegs.GPR.r[2]._u32[0],
                            eeRegs.GPR.r[3]._u32[0], eeRegs.CP0.n.Status};
        const u32 want[4] = {row.r1, row.r2, row.r3, row.statusAfter};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(interp[k], got[k]) << "value " << k << " against the interpreter";
            EXPECT_EQ(want[k], got[k]) << "value " << k;
        }
    }
}

// Count as the recompiler keeps it: every read adds at least 1, also into r0, and a write
// restarts counting from the written value.
TEST_F(EeRecCop0, CountReadsAndWrites) {
    const struct {
        const char* name;
        std::vector<u32> body;
        u32 count; // Count before
        u32 r1, r2;
    } rows[] = {
        {"two reads differ by 1", {Mfc0(1, 9), Mfc0(2, 9)}, 100, 101, 102},
        {"a read into r0 still counts", {Mfc0(0, 9), Mfc0(1, 9)}, 100, 102, 0},
        {"MTC0 then MFC0 gives the value + 1",
         {I(9, 0, 5, 5000), Mtc0(5, 9), Mfc0(1, 9)},
         100,
         5001,
         0},
        {"a constant written to Count",
         {I(15, 0, 5, 0x8000), Mtc0(5, 9), Mfc0(1, 9), Mfc0(2, 9)},
         0,
         0x80000001,
         0x80000002},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const u32 stop = PlaceEnded(row.body);
        eeRegs.CP0.n.Count = row.count;
        // No cycle passes between the reads of a block.
        eeLastCountCycle = eeRegs.cycle;
        RecScope rec;
        RunRecTo(stop);
        ExpectReads(row.r1, row.r2);
    }
}

u32 MfPerf(u32 rt, u32 sel) {
    return Mfc0(rt, 25) | sel;
}
u32 MtPerf(u32 rt, u32 sel) {
    return Mtc0(rt, 25) | sel;
}
// PCCR with counter 0 counting event e0 and counter 1 counting event e1 (0: stopped).
u32 Pccr(u32 e0, u32 e1) {
    return (e0 ? 0x1 | (e0 << 5) : 0) | (e1 ? (1u << 14) | (e1 << 15) : 0);
}

// The performance-counter moves as the recompiler compiles them. No cycle passes inside a
// block, so a counting counter read after its write gives the value + 1 (every update adds
// at least 1); a write of PCCR first brings the counters up to date under the old value.
TEST_F(EeRecCop0, PerformanceCounterMoves) {
    const u32 keep = 0x0BADF00D; // r1 and r2 before
    const struct {
        const char* name;
        std::vector<u32> body;
        u32 pccr, pcr0, pcr1, elapsed; // before; cycles since the counters' last update
        u32 r1, r2, pccrAfter, pcr0After;
    } rows[] = {
        {"PCCR written and read back",
         {I(15, 0, 5, 0x8000), I(13, 5, 5, 0x0123), MtPerf(5, 0), MfPerf(1, 0)},
         0,
         0,
         0,
         0,
         0x80000123,
         keep,
         0x80000123,
         0},
        {"PCR0 counts on from the written value",
         {I(9, 0, 5, 5000), MtPerf(5, 1), MfPerf(1, 1), MfPerf(2, 1)},
         Pccr(1, 0),
         7,
         0,
         30,
         5001,
         5002,
         Pccr(1, 0),
         5002},
        {"PCR1 counts on from the written value",
         {I(9, 0, 5, 600), MtPerf(5, 3), MfPerf(1, 3), MfPerf(2, 1)},
         Pccr(0, 2),
         7,
         0,
         30,
         601,
         7,
         Pccr(0, 2),
         7},
        {"a stopped counter keeps the written value",
         {I(9, 0, 5, 5000), MtPerf(5, 1), MfPerf(1, 1)},
         0,
         0,
         0,
         30,
         5000,
         keep,
         0,
         5000},
        {"a read brings the counter up to date",
         {MfPerf(1, 1)},
         Pccr(1, 0),
         100,
         0,
         30,
         130,
         keep,
         Pccr(1, 0),
         130},
        {"a PCCR write counts under the old value first",
         {MtPerf(0, 0), MfPerf(1, 1), MfPerf(2, 1)},
         Pccr(1, 0),
         100,
         0,
         30,
         130,
         130,
         0,
         130},
        {"a read into r0 updates nothing",
         {MfPerf(0, 1)},
         Pccr(1, 0),
         100,
         0,
         30,
         keep,
         keep,
         Pccr(1, 0),
         100},
        {"selector 2 reads and writes nothing",
         {I(9, 0, 5, 77), MtPerf(5, 2), MfPerf(1, 2)},
         0,
         9,
         0,
         0,
         keep,
         keep,
         0,
         9},
        {"register 24 reads and writes nothing",
         {I(9, 0, 5, 77), Mtc0(5, 24), Mfc0(1, 24)},
         0,
         9,
         0,
         0,
         keep,
         keep,
         0,
         9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const u32 stop = PlaceEnded(row.body);
        eeRegs.GPR.r[1]._u64[0] = eeRegs.GPR.r[2]._u64[0] = keep;
        eeRegs.PERF.n.pccr = row.pccr;
        eeRegs.PERF.n.pcr0 = row.pcr0;
        eeRegs.PERF.n.pcr1 = row.pcr1;
        eeLastPerfCycle[0] = eeLastPerfCycle[1] = eeRegs.cycle - row.elapsed;
        RecScope rec;
        RunRecTo(stop);
        ExpectReads(row.r1, row.r2);
        EXPECT_EQ(row.pccrAfter, eeRegs.PERF.n.pccr);
        EXPECT_EQ(row.pcr0After, eeRegs.PERF.n.pcr0);
    }
}

// Events 7 to 10 are not counted: a PCCR write that selects one says so, under both CPUs.
TEST_F(EeRecCop0, UnsupportedPerfEventsAreReported) {
    for (EeCpuInterface* cpu : {&eeInterpreterInterface, &eeRecompilerInterface}) {
        for (u32 event = 6; event <= 11; ++event) {
            SCOPED_TRACE(testing::Message() << (cpu == &eeRecompilerInterface ? "rec" : "interp")
                                            << ", event " << event);
            const std::vector<u32> words = {I(9, 0, 5, (s32)Pccr(event, 0)), MtPerf(5, 0),
                                            Jump(2, Base + 16), Nop()};
            Place(words);
            eeRegs.PERF.n.pccr = 0;
            CapturedConsole console;
            if (cpu == &eeRecompilerInterface) {
                RecScope rec;
                RunRecTo(Base + 16);
            } else {
                RunTo(*cpu, Base + 16);
            }
            EXPECT_EQ(Pccr(event, 0), eeRegs.PERF.n.pccr);
            char text[64];
            std::snprintf(text, sizeof(text), "PERF/PCR0 Unsupported Update Event Mode = 0x%x",
                          event);
            const std::wstring wide(text, text + std::strlen(text));
            EXPECT_EQ(event >= 7 && event <= 10, console.Contains(wide.c_str()));
        }
    }
}

// An MTC0 of Status that unmasks a pending INTC interrupt: the recompiled block pulls the
// event test to within 4 cycles, so the interrupt is taken at this block's end (EPC the
// next block) and the next block does not run first.
TEST_F(EeRecCop0, UnmaskingStatusTakesAPendingInterruptAtTheBlockEnd) {
    const u32 status = 0x70000000 | EeStatus::IE | EeStatus::EIE; // kernel, INT0 masked
    const u32 next = Base + 0x80, stop = Base + 0x200, vector = 0x200;
    std::vector<u32> block = {I(15, 0, 5, status >> 16),
                              I(13, 5, 5, (status | EeStatus::IM2) & 0xFFFF), Mtc0(5, 12)};
    for (int k = 0; k < 12; ++k)
        block.push_back(I(9, 7, 7, 1)); // the block goes on after the write
    block.push_back(Jump(2, next));
    block.push_back(Nop());
    const std::vector<u32> atNext = {I(9, 0, 3, 1), Jump(2, stop), Nop()};
    // At the interrupt vector (kernel segment): r4 = 1, then on to stop.
    const std::vector<u32> handler = {I(9, 0, 4, 1), I(15, 0, 6, stop >> 16),
                                      I(13, 6, 6, stop & 0xFFFF), R(8, 6, 0, 0), Nop()};
    for (EeCpuInterface* cpu : {&eeInterpreterInterface, &eeRecompilerInterface}) {
        const bool isRec = cpu == &eeRecompilerInterface;
        SCOPED_TRACE(isRec ? "rec" : "interp");
        Place(block);
        machine.Load(next, atNext);
        machine.Load(vector, handler);
        machine.Load(stop, {Nop(), Nop()});
        eeRegs.pc = Base;
        eeRegs.CP0.n.Status = status;
        eeHwReg32(EeHwAddr::IntcMask) = 1;
        eeHwReg32(EeHwAddr::IntcStat) = 1;
        // No event test is due before the write asks for one.
        eeNextEventCycle = (s32)(eeRegs.cycle + 100000);
        if (isRec) {
            RecScope rec;
            RunRecTo(stop);
        } else {
            RunTo(*cpu, stop);
        }
        EXPECT_EQ(1u, eeRegs.GPR.r[4]._u32[0]) << "the interrupt was taken";
        EXPECT_EQ(0u, eeRegs.GPR.r[3]._u32[0]) << "before the next block ran";
        EXPECT_EQ(0u, (eeRegs.CP0.n.Cause >> 2) & 0x1F) << "an interrupt";
        if (isRec) {
            EXPECT_EQ(next, eeRegs.CP0.n.EPC) << "at the block's end";
        }
        eeHwReg32(EeHwAddr::IntcMask) = 0;
        eeHwReg32(EeHwAddr::IntcStat) = 0;
    }
}

// TLBP, TLBR, EI and ERET run the interpreter's routines: what they leave in COP0 and
// where execution goes, against the interpreter.
TEST_F(EeRecCop0, TlbProbeAndReadEiAndEret) {
    const u32 tlbp = 0x42000008, tlbr = 0x42000001, ei = 0x42000038, eret = 0x42000018;
    const u32 kernel = 0x70000000, user = 0x70000010;
    const struct {
        const char* name;
        std::vector<u32> body;
        u32 status, entryHi, index;
    } rows[] = {
        {"TLBP finds the entry", {tlbp, Mfc0(1, 0)}, kernel, 0x00604000, 0},
        {"TLBP misses", {tlbp, Mfc0(1, 0)}, kernel, 0x00704000, 0},
        {"TLBR reads the entry back", {tlbr, Mfc0(1, 10), Mfc0(2, 2), Mfc0(3, 3)}, kernel, 0, 5},
        {"EI in kernel mode", {ei, I(9, 0, 1, 1)}, kernel, 0, 0},
        {"EI in user mode", {ei, I(9, 0, 1, 1)}, user, 0, 0},
        // EPC names the trailing jump: the instruction after ERET never runs.
        {"ERET to EPC", {eret, I(9, 0, 1, 1), I(9, 0, 2, 1)}, kernel | 2, 0, 0},
        {"ERET with ERL to ErrorEPC", {eret, I(9, 0, 1, 1), I(9, 0, 2, 1)}, kernel | 4, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // EPC and ErrorEPC name the trailing jump.
        const u32 end = Base + 4 * (u32)row.body.size();
        u32 stop = 0;
        auto setUp = [&] {
            stop = PlaceEnded(row.body);
            eeTlbWriteEntry(5, 0, 0x00604000, (0x100u << 6) | 0x7, (0x101u << 6) | 0x3);
            eeRegs.CP0.n.Status = row.status;
            eeRegs.CP0.n.EntryHi = row.entryHi;
            eeRegs.CP0.n.Index = row.index;
            eeRegs.CP0.n.EPC = end;
            eeRegs.CP0.n.ErrorEPC = end;
        };
        setUp();
        RunTo(eeInterpreterInterface, stop);
        const EeCoreRegs interp = eeRegs;
        eeTlbWriteEntry(5, 0, 0, 0, 0);
        setUp();
        {
            RecScope rec;
            RunRecTo(stop);
        }
        eeTlbWriteEntry(5, 0, 0, 0, 0);
        for (int r = 1; r <= 3; ++r)
            EXPECT_EQ(interp.GPR.r[r]._u32[0], eeRegs.GPR.r[r]._u32[0]) << "r" << r;
        for (int c : {0, 2, 3, 5, 10, 12})
            EXPECT_EQ(interp.CP0.r[c], eeRegs.CP0.r[c]) << "COP0 register " << c;
    }
}

} // namespace
