// COP0: reset values, the Count/Compare timer, performance counters, EI/DI/ERET, the TLB
// and its mapping into the memory map, and the two boot hooks.

#include "COP0.h"
#include "EeEventSeams.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "FPU.h"
#include "Hw.h"
#include "IopCore.h"
#include "R5900Exceptions.h"
#include "System/Config.h"

#include "CdvdAccess.h"
#include "ConsoleCapture.h"
#include "EeSysTestSupport.h"
#include "HostElfSupport.h"
#include "HostTools.h"
#include "IsoImageSupport.h"

#include "Utilities/Exceptions.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace EeSysAsm;

namespace {

// Runs single instructions on a machine whose registers, TLB and hooks are globals. A test plants
// state in them, calls Exec or an eeXxx function directly, and reads the same globals back, so
// whatever SetUp does not reset carries over from the test before.
class Cop0Test : public ::testing::Test {
protected:
    EeTestMachine machine;
    GuestBlock guest;

    void SetUp() override {
        ASSERT_TRUE(guest.ok());
        eeSysServices = {};
        std::memset(eeTlb, 0, sizeof(eeTlb));
        // Count and the performance counters advance by the cycles elapsed since these marks, so a
        // mark left by an earlier test would show up as extra counts.
        eeLastCountCycle = 0;
        eeLastPerfCycle[0] = eeLastPerfCycle[1] = 0;
    }
    // The hooks are lambdas of one test; emptying the table keeps them from being called by the
    // next.
    void TearDown() override { eeSysServices = {}; }

    // Every word runs from 0x00100000, so an instruction that does not jump leaves pc at
    // 0x00100004.
    void Exec(u32 word) { EeExecWord(guest, 0x00100000, word); }
    u64 Gpr(u32 n) const { return eeRegs.GPR.r[n].lo; }
};

// ---- encodings, against the cross assembler ----

TEST(Cop0Encoding, WordsMatchTheAssembler) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    {
        // The inner scope destroys the stream, which flushes and closes the file before the
        // assembler reads it.
        std::ofstream src(dir / "c.s");
        src << "mfc0 $2,$12\nmtc0 $3,$11\ntlbr\ntlbwi\ntlbwr\ntlbp\neret\nei\ndi\nsyscall\nbreak\n"
               "mfps $5,0\nmfpc $6,0\nmfpc $7,1\nadd $2,$3,$4\n";
    }
    // objcopy keeps the bare .text section, so instruction i sits at byte i * 4 of the output with
    // no ELF headers to skip.
    const HostTools::Result r = HostTools::Run(
        "mipsel-linux-gnu-as -march=r5900 -o " + (dir / "c.o") + " " + (dir / "c.s") +
        " && mipsel-linux-gnu-objcopy -O binary -j .text " + (dir / "c.o") + " " + (dir / "c.bin"));
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream bin(dir / "c.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(bin)),
                            std::istreambuf_iterator<char>());
    // The second argument of MfPerf is the raw selector field, not the counter number: 0 is the
    // control register, and counter n is 2n + 1. So mfpc $6,0 must equal MfPerf(6, 1), and mfpc
    // $7,1 must equal MfPerf(7, 3).
    const std::vector<u32> expected = {Mfc0(2, 12),  Mtc0(3, 11),  Tlbr(),      Tlbwi(),
                                       Tlbwr(),      Tlbp(),       Eret(),      Ei(),
                                       Di(),         Syscall(),    Break(),     MfPerf(5, 0),
                                       MfPerf(6, 1), MfPerf(7, 3), Add(2, 3, 4)};
    // At least this many bytes, not exactly, because the assembler may pad the end of the section.
    ASSERT_GE(bytes.size(), expected.size() * 4);
    for (size_t i = 0; i < expected.size(); ++i) {
        u32 word;
        std::memcpy(&word, &bytes[i * 4], 4);
        EXPECT_EQ(word, expected[i]) << "instruction " << i;
    }
}

// ---- full reset ----

std::vector<std::string> g_calls;

// Every unit the reset and the event test run is part of the machine: even with the
// developer log on, a full reset names none as missing (it once named the IOP, whose
// interrupt the IOP's own event test takes, and the core thread, absent in a test).
TEST_F(Cop0Test, ResetNamesNoUnitAsMissingInTheDeveloperLog) {
    SetDevelLogEnabled(true);
    {
        CapturedConsole console;
        eeCpuFullReset();
        // EXPECT rather than ASSERT: a failure must not return from the test before the developer
        // log is switched off again below.
        EXPECT_FALSE(console.Has(L"Not part of this build")) << console.Text();
    }
    SetDevelLogEnabled(false);
}

TEST_F(Cop0Test, FullResetSetsEveryResetValueAndFetchesFromTheBiosEntry) {
    // Non-zero patterns go in first, so that a field the reset forgets cannot pass for one it
    // cleared.
    std::memset(&eeRegs, 0xA5, sizeof(eeRegs));
    std::memset(&fpuRegs, 0x5A, sizeof(fpuRegs));
    std::memset(eeTlb, 0x77, sizeof(eeTlb));
    eeDeci2Addr = 0x1234;
    eeDeci2Handler = 0x5678;
    eeDeci2Buffer[0] = 'x';
    eeGameStarted = true;
    ElfEntry = 0x00100000;
    ElfCrc = 0xABCD;
    DiscSerial = L"SLUS-00000";
    EmuConfig.FastBoot = true;

    g_calls.clear();
    // The lambda captures nothing, which is why the call list is a namespace-scope variable.
    // Recording names also shows that the hook runs exactly once.
    eeSysServices.ResetVmMemory = [] { g_calls.push_back("vm-memory"); };
    // What the hardware-register reset and the IOP's reset put back.
    eeHwReg32(EeHwAddr::DmacEnabler) = 0;
    iopRegs.pc = 0x1234;
    CapturedConsole console;
    eeCpuFullReset();
    // The reset has already copied the setting into eeFastBootPending, which is checked below, so
    // it can be put back before any expectation fails.
    EmuConfig.FastBoot = false;

    EXPECT_EQ(g_calls, (std::vector<std::string>{"vm-memory"}));
    EXPECT_EQ(eeHwReg32(EeHwAddr::DmacEnabler), 0x1201u);
    EXPECT_EQ(iopRegs.pc, 0xBFC00000u);
    EXPECT_EQ(eeRegs.pc, 0xBFC00000u);
    EXPECT_EQ(eeRegs.CP0.n.Config, 0x440u);
    EXPECT_EQ(eeRegs.CP0.n.PRId, 0x2E20u);
    EXPECT_EQ(eeRegs.CP0.n.Count, 0u);
    EXPECT_EQ(eeRegs.cycle, 0u);
    EXPECT_EQ(eeRegs.GPR.r[31].lo, 0u);
    EXPECT_EQ(fpuRegs.fprc[0], 0x2E00u);
    EXPECT_EQ(fpuRegs.fprc[31], 0x01000001u);
    EXPECT_EQ(fpuRegs.fpr[3].UL, 0u);
    // Entry 47 is the last of the 48, so a zero here shows the clear reached the end of the table.
    EXPECT_EQ(eeTlb[47].VPN2, 0u);
    // The cycle counter restarts at 0 and the first event test is due 4 cycles later.
    EXPECT_EQ(eeNextEventCycle, 4);
    EXPECT_EQ(iopOwedEeCycles, 0);
    EXPECT_EQ(eeDeci2Addr, 0u);
    EXPECT_EQ(eeDeci2Handler, 0u);
    EXPECT_EQ(eeDeci2Buffer[0], 0);
    EXPECT_FALSE(eeGameStarted);
    EXPECT_TRUE(eeFastBootPending);
    EXPECT_EQ(ElfEntry, ElfEntryUnknown);
    EXPECT_EQ(ElfCrc, 0u);
    EXPECT_TRUE(DiscSerial.empty());

    // Status through MFC0, and the first instruction fetched from the BIOS entry.
    LowHostBuffer bios(VtlbPageSize);
    ASSERT_TRUE(bios.ok());
    // One physical page is mapped first, then the virtual reset address is pointed at it. Both
    // steps are needed before the interpreter can fetch from 0xBFC00000.
    VtlbMapBlock(bios.ptr(), 0x1FC00000, VtlbPageSize);
    VtlbVMap(0xBFC00000, 0x1FC00000, VtlbPageSize);
    const u32 words[2] = {Mfc0(2, 12), EeAsm::Addiu(3, 0, 0x1234)};
    std::memcpy(bios.ptr(), words, sizeof(words));
    eeInterpExecOne();
    eeInterpExecOne();
    // The reset value of Status. Bit 31 is clear, so the sign extension of MFC0 leaves the upper
    // half zero.
    EXPECT_EQ(Gpr(2), 0x70400004u);
    EXPECT_EQ(Gpr(3), 0x1234u);
    EXPECT_EQ(eeRegs.pc, 0xBFC00008u);
}

// ---- MFC0 and MTC0 ----

TEST_F(Cop0Test, StatusReadsMaskedAndSignExtended) {
    // All ones in, so the result is the read mask itself: 0xF0C79C1F. Its bit 31 is set, and the
    // sign extension fills the upper 32 bits with ones.
    eeRegs.CP0.n.Status = 0xFFFFFFFF;
    Exec(Mfc0(2, 12));
    EXPECT_EQ(Gpr(2), 0xFFFFFFFFF0C79C1Full);
}

TEST_F(Cop0Test, CountAdvancesWithCyclesAndByOneBetweenBackToBackReads) {
    eeRegs.cycle = 1000;
    eeLastCountCycle = 1000;
    eeRegs.CP0.n.Count = 50;
    // No cycle has passed since the mark, yet each read still adds 1, so Count goes from 50 to 51
    // to 52. A program polling Count therefore sees it move.
    Exec(Mfc0(2, 9));
    Exec(Mfc0(3, 9));
    EXPECT_EQ(Gpr(2), 51u);
    EXPECT_EQ(Gpr(3), 52u);
    // Here 300 cycles have passed and they are added as they are: 52 + 300 = 352, without the
    // extra 1.
    eeRegs.cycle += 300;
    Exec(Mfc0(0, 9)); // a read into $zero still brings Count up to date
    EXPECT_EQ(eeRegs.CP0.n.Count, 352u);
    EXPECT_EQ(Gpr(0), 0u);

    eeRegs.GPR.r[4].lo = 7;
    // A write replaces Count whole, and counting goes on from the cycle of the write: 7 + 10 = 17.
    Exec(Mtc0(4, 9));
    eeRegs.cycle += 10;
    Exec(Mfc0(2, 9));
    EXPECT_EQ(Gpr(2), 17u);
}

TEST_F(Cop0Test, OtherRegistersReadZeroExtendedAndWriteWhole) {
    // The upper half is there to be dropped: EPC takes only the low 32 bits. Bit 31 of those is
    // set, so the read below would show ones in its upper half if it sign-extended as Status does.
    eeRegs.GPR.r[4].lo = 0xFFFFFFFF80001234ull;
    Exec(Mtc0(4, 14)); // EPC
    EXPECT_EQ(eeRegs.CP0.n.EPC, 0x80001234u);
    Exec(Mfc0(5, 14));
    EXPECT_EQ(Gpr(5), 0x80001234u);
}

TEST_F(Cop0Test, StatusWriteAsksForAnEventTestSoon) {
    eeRegs.cycle = 100;
    eeNextEventCycle = 5000;
    eeRegs.GPR.r[4].lo = 0x10011;
    // The new Status may unmask a pending interrupt, so the event test moves from cycle 5000 to
    // 100 + 4 instead of waiting.
    Exec(Mtc0(4, 12));
    EXPECT_EQ(eeRegs.CP0.n.Status, 0x10011u);
    EXPECT_EQ(eeNextEventCycle, 104);
}

TEST_F(Cop0Test, DebugRegistersOnlyLog) {
    CapturedConsole console;
    eeRegs.GPR.r[2].lo = 0x55;
    // The low bits of the word select the debug register and appear in hexadecimal in the message.
    // $2 keeps 0x55, as this form of MFC0 writes no register.
    Exec(Mfc0(2, 24) | 0x2A);
    Exec(Mtc0(2, 24) | 0x15);
    EXPECT_EQ(Gpr(2), 0x55u);
    EXPECT_TRUE(console.Contains(L"MFC0 Breakpoint debug Registers code = 2a"));
    EXPECT_TRUE(console.Contains(L"MTC0 Breakpoint debug Registers code = 15"));
}

// ---- performance counters ----

struct PerfCase {
    const char* name;
    // Counter 0 has its event number at bit 5 and counter 1 at bit 15, each beside its own enable
    // bits: 0x8 | (15u << 5) lets counter 0 count event 15.
    u32 pccr;
    u32 cycles;
    u32 expectPcr0, expectPcr1;
};

TEST_F(Cop0Test, PerformanceCountersCountCycleEventsOnly) {
    const PerfCase cases[] = {
        {"counter 0 on, event 1", 0x1 | (1u << 5), 100, 100, 0},
        {"counter 0 on, event 15", 0x8 | (15u << 5), 40, 40, 0},
        {"counter 0 on, event 4 (not cycles)", 0x1 | (4u << 5), 40, 0, 0},
        {"counter 0 off", 1u << 5, 40, 0, 0},
        // Reading PCR0 first updated PCR1 too; the second update at the same cycle adds 1.
        {"counter 1 on, event 12", (1u << 14) | (12u << 15), 70, 0, 71},
        {"counter 1 event 2 without enable", 2u << 15, 70, 0, 0},
    };
    for (const PerfCase& c : cases) {
        SCOPED_TRACE(c.name);
        eeRegs.PERF = {};
        eeRegs.cycle = 0;
        eeRegs.GPR.r[4].lo = c.pccr;
        eeRegs.GPR.r[5].lo = 0;
        // These writes at cycle 0 must also move the counters' marks back. SetUp clears the marks
        // only once, yet the second case has to count 40 from cycle 0 after the first one stopped
        // at 100.
        Exec(MtPerf(4, 0));
        Exec(MtPerf(5, 1));
        Exec(MtPerf(5, 3));
        eeRegs.cycle = c.cycles;
        // PCR0 is read first on purpose: the order decides which counter gets the extra 1 of a
        // second update in the same cycle.
        Exec(MfPerf(6, 1));
        Exec(MfPerf(7, 3));
        EXPECT_EQ(Gpr(6), c.expectPcr0);
        EXPECT_EQ(Gpr(7), c.expectPcr1);
        Exec(MfPerf(8, 0));
        EXPECT_EQ(Gpr(8), c.pccr);
    }
}

TEST_F(Cop0Test, UnsupportedPerfEventsAreStoredAndReported) {
    CapturedConsole console;
    eeRegs.GPR.r[4].lo = 0x1 | (8u << 5) | (1u << 14) | (10u << 15);
    Exec(MtPerf(4, 0));
    // The value 0x54101 is kept whole even though neither event 8 nor event 10 is counted, so a
    // program reads back what it wrote.
    EXPECT_EQ(eeRegs.PERF.n.pccr, (u32)eeRegs.GPR.r[4].lo);
    EXPECT_TRUE(console.Contains(L"PERF/PCR0 Unsupported Update Event Mode = 0x8"));
    EXPECT_TRUE(console.Contains(L"PERF/PCR1 Unsupported Update Event Mode = 0xa"));
}

// ---- the Count/Compare timer ----

TEST_F(Cop0Test, TimerInterruptInsideTheCompareWindowOnly) {
    eeRegs.CP0.n.Status = EeStatus::IM7;
    eeRegs.cycle = 0;
    eeRegs.CP0.n.Count = 0;
    eeRegs.GPR.r[4].lo = 10;
    Exec(Mtc0(4, 11)); // Compare = Count + 10
    CapturedConsole console;

    eeRegs.pc = 0x00200000;
    // Count follows the cycle counter one to one in this test, as both start at 0: here it is 5,
    // short of Compare = 10.
    eeRegs.cycle = 5;
    eeTimerTest();
    EXPECT_EQ(eeRegs.pc, 0x00200000u) << "Count below Compare";

    // Count is 12, which is 2 past Compare. EXL is still clear, so the exception saves pc in EPC
    // and enters at offset 0x200. The Cause value 0x8000 is the timer's pending bit.
    eeRegs.cycle = 12;
    eeTimerTest();
    EXPECT_EQ(eeRegs.CP0.n.Cause, 0x8000u);
    EXPECT_EQ(eeRegs.CP0.n.EPC, 0x00200000u);
    EXPECT_EQ(eeRegs.pc, 0x80000200u);
    EXPECT_TRUE(console.Contains(L"timr intr: c, a"));

    // Again within the window: EXL is now set, so EPC stays and the offset is 0x180.
    eeRegs.pc = 0x00300000;
    // Count is 900, 890 past Compare and still inside the window of 1000, so the interrupt is
    // raised again.
    eeRegs.cycle = 900;
    eeTimerTest();
    EXPECT_EQ(eeRegs.pc, 0x80000180u);
    EXPECT_EQ(eeRegs.CP0.n.EPC, 0x00200000u);

    eeRegs.pc = 0x00300000;
    eeRegs.cycle = 1010; // Count = Compare + 1000: out of the window
    eeTimerTest();
    EXPECT_EQ(eeRegs.pc, 0x00300000u);
    // Leaving the window stops the interrupt, not the counting.
    EXPECT_EQ(eeRegs.CP0.n.Count, 1010u);
}

TEST_F(Cop0Test, TimerWithoutIm7OnlyAdvancesCount) {
    eeRegs.CP0.n.Status = 0;
    eeRegs.CP0.n.Compare = 10;
    eeRegs.pc = 0x00200000;
    // Count reaches 20, 10 past Compare and inside the window, so the missing mask bit is the one
    // thing that holds the interrupt back.
    eeRegs.cycle = 20;
    eeTimerTest();
    EXPECT_EQ(eeRegs.CP0.n.Count, 20u);
    EXPECT_EQ(eeRegs.pc, 0x00200000u);
}

// ---- EI, DI, ERET ----

struct StatusCase {
    const char* name;
    u32 word;
    u32 status;
    u32 expectStatus;
    u32 expectPc; // 0: the next instruction
};

TEST_F(Cop0Test, EiDiEretFollowTheirStatusRules) {
    // The processor mode is a field at bit 3 of Status, where 2 means user mode. There EI and DI
    // need EDI, EXL or ERL to take effect.
    const u32 user = 2u << 3;
    const StatusCase cases[] = {
        {"EI in kernel mode", Ei(), 0x0, EeStatus::EIE, 0},
        {"EI in user mode does nothing", Ei(), user, user, 0},
        {"EI in user mode with EDI", Ei(), user | EeStatus::EDI,
         user | EeStatus::EDI | EeStatus::EIE, 0},
        {"EI in user mode with EXL", Ei(), user | EeStatus::EXL,
         user | EeStatus::EXL | EeStatus::EIE, 0},
        {"DI in kernel mode", Di(), EeStatus::EIE | 1, 1, 0},
        {"DI in user mode does nothing", Di(), user | EeStatus::EIE, user | EeStatus::EIE, 0},
        {"ERET with ERL returns to ErrorEPC", Eret(), EeStatus::ERL | EeStatus::EXL, EeStatus::EXL,
         0x00400000},
        {"ERET with EXL returns to EPC", Eret(), EeStatus::EXL | 1, 1, 0x00500000},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        eeRegs.CP0.n.Status = c.status;
        // The two return addresses differ, so pc tells which one ERET used. With both ERL and EXL
        // set, ERL wins and only ERL is cleared; EXL stays for a second ERET.
        eeRegs.CP0.n.ErrorEPC = 0x00400000;
        eeRegs.CP0.n.EPC = 0x00500000;
        Exec(c.word);
        EXPECT_EQ(eeRegs.CP0.n.Status, c.expectStatus);
        EXPECT_EQ(eeRegs.pc, c.expectPc ? c.expectPc : 0x00100004u);
    }
}

// A Status change by ERET or EI may unmask a pending interrupt: the next event test comes
// at most 4 cycles later. DI masks, so it pulls nothing forward.
TEST_F(Cop0Test, EretAndEiPullTheNextEventTestToFourCycles) {
    const struct {
        const char* name;
        u32 word;
        u32 status;
        // Cycles from now to the next event test: 4 where the instruction pulls it forward, 1000
        // where it leaves the planned one alone.
        s32 expectedDelta;
    } cases[] = {
        {"ERET", Eret(), EeStatus::EXL, 4},
        {"ERET from ERL", Eret(), EeStatus::ERL, 4},
        {"EI", Ei(), 0, 4},
        {"DI", Di(), EeStatus::EIE, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eeRegs.CP0.n.Status = c.status;
        eeRegs.CP0.n.EPC = eeRegs.CP0.n.ErrorEPC = 0x00100000;
        eeRegs.cycle = 5000;
        eeNextEventCycle = 5000 + 1000;
        Exec(c.word);
        EXPECT_EQ(5000 + c.expectedDelta, eeNextEventCycle);
    }
}

TEST_F(Cop0Test, InterruptsEnabledNeedsEieAndIeWithoutExlAndErl) {
    // 0x10001 is EIE with IE. The following rows take away one of them, or add EXL (0x2) or ERL
    // (0x4). The last row sets the whole upper half to show that no other bit there matters.
    const struct {
        u32 status;
        bool enabled;
    } cases[] = {{0x10001, true},  {0x10000, false}, {0x00001, false},
                 {0x10003, false}, {0x10005, false}, {0xFFFF0001 & ~0x6u, true}};
    for (const auto& c : cases) {
        eeRegs.CP0.n.Status = c.status;
        EXPECT_EQ(eeInterruptsEnabled(), c.enabled) << std::hex << c.status;
    }
}

// ---- TLB ----

class TlbTest : public Cop0Test {
protected:
    // Records each clear of recompiled code as an (address, size) pair. The tests expect one pair
    // of size 1024 for every 4 KB main-memory page that is mapped or unmapped, in the order it
    // happens.
    RecordingCpu cpu;

    // Loads the registers TLBWI reads and runs it. They keep their values afterwards, so a test
    // that goes on to TLBR or TLBP must set what it depends on.
    void WriteEntry(u32 index, u32 pageMask, u32 entryHi, u32 lo0, u32 lo1) {
        EeCop0Regs& c = eeRegs.CP0;
        c.n.Index = index;
        c.n.PageMask = pageMask;
        c.n.EntryHi = entryHi;
        c.n.EntryLo0 = lo0;
        c.n.EntryLo1 = lo1;
        Exec(Tlbwi());
    }
    // An EntryLo value: the page frame number from bit 6 up, the flags below it. Lo(0x00200000,
    // Valid) is 0x200 << 6 | 2 = 0x8002.
    static u32 Lo(u32 physAddr, u32 flags) { return ((physAddr >> 12) << 6) | flags; }
    // Null for a page that is not mapped; the tests use that to check where a mapping ends.
    u8* Host(u32 vaddr) { return static_cast<u8*>(VtlbGetHostPtr(vaddr)); }
};

const u32 Valid = 2, Global = 1;

TEST_F(TlbTest, ScratchpadEntryMapsSixteenKilobytesAndNothingElse) {
    // Bit 31 of EntryLo0 marks a scratchpad entry. Its frame numbers are then ignored, and it
    // covers 16 KB although a page mask of 0 would give only two 4 KB pages.
    WriteEntry(0, 0, 0x70000000, 0x80000000 | Lo(0x00200000, Valid), Lo(0x00300000, Valid));
    EXPECT_EQ(eeTlb[0].S, 0x80000000u);
    EXPECT_EQ(Host(0x70000000), guest.Scratch());
    EXPECT_EQ(Host(0x70003FFC), guest.Scratch() + 0x3FFC);
    EXPECT_EQ(Host(0x70004000), nullptr);
    EXPECT_TRUE(RecordingCpu::clears().empty()) << "no main-memory pages were mapped";
}

TEST_F(TlbTest, ScratchpadEntryElsewhereMapsOnlyTheScratchpadAndLeavesNothingBehind) {
    // 16 KB pages with both halves valid: without the scratchpad rule these would map
    // main memory over the scratchpad and past it.
    WriteEntry(0, 3u << 13, 0x60000000, 0x80000000 | Lo(0x00200000, Valid), Lo(0x00300000, Valid));
    EXPECT_EQ(Host(0x60000000), guest.Scratch());
    EXPECT_EQ(Host(0x60003FFC), guest.Scratch() + 0x3FFC);
    EXPECT_EQ(Host(0x60004000), nullptr);
    EXPECT_TRUE(RecordingCpu::clears().empty());

    WriteEntry(0, 0, 0x40000000, Lo(0x00100000, Valid), 0);
    // The 0x8000 bytes are both 16 KB halves that the old entry's page mask spans, so pages past
    // the scratchpad are checked as well.
    for (u32 page = 0x60000000; page < 0x60008000; page += 0x1000)
        EXPECT_EQ(Host(page), nullptr) << std::hex << page;
}

TEST_F(TlbTest, PlainEntryAtTheScratchpadAddressNeitherMapsNorUnmapsIt) {
    WriteEntry(0, 0, 0x70000000, 0x80000000 | Valid, 0);
    WriteEntry(1, 0, 0x70000000, Lo(0x00200000, Valid), Lo(0x00201000, Valid));
    EXPECT_EQ(Host(0x70000000), guest.Scratch());
    // Moving entry 1 away unmaps its old range, and that range is the scratchpad's address. The
    // unmapping has to pass over it, or entry 0 would lose its memory.
    WriteEntry(1, 0, 0x40000000, Lo(0x00200000, Valid), 0);
    EXPECT_EQ(Host(0x70000000), guest.Scratch()) << "entry 0's scratchpad survives";
    EXPECT_EQ(Host(0x70001000), guest.Scratch() + 0x1000);
}
TEST_F(TlbTest, SixteenKilobytePagesMapFourEvenAndFourOddPages) {
    // A PageMask of 3 << 13 makes each half 4 pages of 4 KB. The even half starts at 0x40000000,
    // the odd one at 0x40004000, and the next pair would start at 0x40008000.
    WriteEntry(3, 3u << 13, 0x40000000, Lo(0x00200000, Valid), Lo(0x00300000, Valid));
    const EeTlbEntry& e = eeTlb[3];
    EXPECT_EQ(e.Mask, 3u);
    EXPECT_EQ(e.VPN2, 0x40000000u);
    EXPECT_EQ(e.PFN0, 0x00200000u);
    EXPECT_EQ(e.PFN1, 0x00300000u);
    std::vector<std::pair<u32, u32>> expectClears;
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(Host(0x40000000 + i * 0x1000), guest.Ram() + 0x00200000 + i * 0x1000) << i;
        EXPECT_EQ(Host(0x40004000 + i * 0x1000), guest.Ram() + 0x00300000 + i * 0x1000) << i;
    }
    for (u32 i = 0; i < 8; ++i)
        expectClears.push_back({0x40000000 + i * 0x1000, 1024});
    EXPECT_EQ(Host(0x40008000), nullptr);
    EXPECT_EQ(RecordingCpu::clears(), expectClears);
}

// The page mask also covers the low bits of the page frame numbers and the virtual page:
// with 16 KB pages, frames given as 0x00203000 and 0x00305000 start at 0x00200000 and
// 0x00304000, and the virtual page 0x40006000 at 0x40000000.
TEST_F(TlbTest, TheMaskClearsTheLowBitsOfTheFramesAndThePage) {
    WriteEntry(3, 3u << 13, 0x40006000, Lo(0x00203000, Valid), Lo(0x00305000, Valid));
    const EeTlbEntry& e = eeTlb[3];
    EXPECT_EQ(e.VPN2, 0x40000000u);
    EXPECT_EQ(e.PFN0, 0x00200000u);
    EXPECT_EQ(e.PFN1, 0x00304000u);
    EXPECT_EQ(Host(0x40000000), guest.Ram() + 0x00200000);
    EXPECT_EQ(Host(0x40004000), guest.Ram() + 0x00304000);
}

TEST_F(TlbTest, InvalidHalvesAreNotMapped) {
    // Each half has its own valid bit: the even page stays unmapped while the odd one, 0x1000
    // further on, is mapped.
    WriteEntry(4, 0, 0x40000000, Lo(0x00200000, 0), Lo(0x00300000, Valid));
    EXPECT_EQ(Host(0x40000000), nullptr);
    EXPECT_EQ(Host(0x40001000), guest.Ram() + 0x00300000);
}

TEST_F(TlbTest, RewritingAnEntryUnmapsItsOldPagesFirst) {
    WriteEntry(1, 0, 0x40000000, Lo(0x00200000, Valid), Lo(0x00201000, Valid));
    // Drops the records of the first write, so the list below holds only what the rewrite does:
    // the two old pages first, then the two new ones.
    RecordingCpu::clears().clear();
    WriteEntry(1, 0, 0x50000000, Lo(0x00300000, Valid), Lo(0x00301000, Valid));
    const std::vector<std::pair<u32, u32>> expect = {
        {0x40000000, 1024}, {0x40001000, 1024}, {0x50000000, 1024}, {0x50001000, 1024}};
    EXPECT_EQ(RecordingCpu::clears(), expect);
    EXPECT_EQ(Host(0x40000000), nullptr);
    EXPECT_EQ(Host(0x40001000), nullptr);
    EXPECT_EQ(Host(0x50001000), guest.Ram() + 0x00301000);

    // A scratchpad entry replaced by a plain one loses its scratchpad mapping.
    WriteEntry(2, 0, 0x70000000, 0x80000000 | Valid, 0);
    // The old entry's scratchpad flag has to be looked at before the new values overwrite it, as
    // it decides what is unmapped.
    WriteEntry(2, 0, 0x60000000, Lo(0x00100000, Valid), 0);
    EXPECT_EQ(Host(0x70000000), nullptr);
    EXPECT_EQ(Host(0x60000000), guest.Ram() + 0x00100000);
}

TEST_F(TlbTest, IndexesOfFortyEightOrMoreDoNothing) {
    // The table has entries 0 to 47, while the index fields can hold up to 63. All three
    // instructions must check the range or they would reach past the array.
    WriteEntry(48, 0, 0x40000000, Lo(0x00200000, Valid), 0);
    eeRegs.CP0.n.Random = 63;
    Exec(Tlbwr());
    EXPECT_TRUE(RecordingCpu::clears().empty());
    EXPECT_EQ(Host(0x40000000), nullptr);

    eeRegs.CP0.n.Index = 50;
    // A marker value: TLBR with a bad index must leave the registers as they were.
    eeRegs.CP0.n.PageMask = 0x1234;
    Exec(Tlbr());
    EXPECT_EQ(eeRegs.CP0.n.PageMask, 0x1234u);
}

TEST_F(TlbTest, TlbwrUsesRandom) {
    eeRegs.CP0.n.Random = 5;
    eeRegs.CP0.n.PageMask = 0;
    eeRegs.CP0.n.EntryHi = 0x40000000;
    eeRegs.CP0.n.EntryLo0 = Lo(0x00200000, Valid);
    eeRegs.CP0.n.EntryLo1 = 0;
    // The slot comes from Random here; the entry registers are used as for TLBWI.
    Exec(Tlbwr());
    EXPECT_EQ(eeTlb[5].VPN2, 0x40000000u);
}

TEST_F(TlbTest, TlbrReadsTheEntryBackWithTheGlobalBitFromEntryHi) {
    // Only EntryLo0 gets the global flag, and bit 12 of EntryHi is set. Both halves must read back
    // with bit 0 set, which shows that it is taken from EntryHi and not from either EntryLo.
    WriteEntry(7, 3u << 13, 0x40001000 | 0x42, Lo(0x00200000, Valid | Global),
               Lo(0x00300000, Valid));
    // Zeroed so that the values checked below can only come from TLBR.
    eeRegs.CP0.n.PageMask = eeRegs.CP0.n.EntryHi = eeRegs.CP0.n.EntryLo0 = eeRegs.CP0.n.EntryLo1 =
        0;
    eeRegs.CP0.n.Index = 7;
    Exec(Tlbr());
    EXPECT_EQ(eeRegs.CP0.n.PageMask, 3u << 13);
    // The bits of the page mask and bits 8 to 12 read as zero, so 0x40001042 comes back as
    // 0x40000042.
    EXPECT_EQ(eeRegs.CP0.n.EntryHi, (0x40001000u | 0x42) & ~((3u << 13) | 0x1F00u));
    EXPECT_EQ(eeRegs.CP0.n.EntryLo0, Lo(0x00200000, Valid) | 1); // EntryHi bit 12 set
    EXPECT_EQ(eeRegs.CP0.n.EntryLo1, Lo(0x00300000, Valid) | 1);
}

TEST_F(TlbTest, TlbpFindsTheFirstEntryOfThePageAndAddressSpace) {
    WriteEntry(2, 0, 0x40000000 | 5, Lo(0x00200000, Valid), 0);                      // ASID 5
    WriteEntry(6, 3u << 13, 0x48000000 | 9, Lo(0x00300000, Valid | Global), Global); // global
    // Entry 2 covers 0x40000000 to 0x40001FFF for ASID 5 only. Entry 6 covers 0x48000000 to
    // 0x48007FFF and, being global, matches under ASID 1 too. A miss sets bit 31 of Index.
    const struct {
        u32 entryHi;
        u32 index;
    } cases[] = {
        {0x40000000 | 5, 2}, {0x40001000 | 5, 2},          {0x40000000 | 6, 0x80000000},
        {0x48006000 | 1, 6}, {0x48008000 | 9, 0x80000000}, {0x40002000 | 5, 0x80000000},
    };
    for (const auto& c : cases) {
        eeRegs.CP0.n.EntryHi = c.entryHi;
        Exec(Tlbp());
        EXPECT_EQ(eeRegs.CP0.n.Index, c.index) << std::hex << c.entryHi;
    }
}

// ---- boot hooks ----

struct BootRecord {
    // Static, so that the captureless hooks can reach them. They outlive a test, so Reset has to
    // run before each one.
    static inline int gameStarts = 0;
    static inline wxString bootPath;
    static inline bool leave = false;

    static void Reset() {
        gameStarts = 0;
        bootPath.clear();
        leave = false;
    }
    static void Install() {
        eeSysServices.GetBootElfPath = [] { return bootPath; };
        eeSysServices.GameStartingHook = [] { ++gameStarts; };
        eeSeams.MustLeaveExecution = [] { return leave; };
    }
};

// The boot ELF the hook resolves: a host file linked with its entry at GameEntry.
const u32 GameEntry = 0x00100000;

// Starts every test with a host ELF ready, no disc, an unknown entry and a fast boot pending. A
// test then chooses the boot source by setting bootPath, by calling InsertDisc, or by doing
// neither.
class FastBootTest : public Cop0Test {
protected:
    void SetUp() override {
        Cop0Test::SetUp();
        if (!HostTools::Require("mipsel-linux-gnu-as")) return;
        ASSERT_TRUE(dir.ok());
        elfPath = HostElf::Make(dir, "demo.elf", GameEntry);
        ASSERT_FALSE(elfPath.empty());
        BootRecord::Reset();
        BootRecord::Install();
        NoDisc();
        eeGameStarted = false;
        eeFastBootPending = true;
        ElfEntry = ElfEntryUnknown;
    }
    void TearDown() override {
        // Closes the disc image while the temporary directory still exists; dir is destroyed only
        // after TearDown.
        NoDisc();
        Cop0Test::TearDown();
    }
    static void NoDisc() {
        cdvdCloseMedia();
        cdvdSkipTrayOpen = true;
        cdvdSelectSource(CdvdSource_NoDisc);
        cdvdSkipTrayOpen = true;
        LastElfPath.clear();
        DiscSerial.clear();
    }
    // An image holding SYSTEM.CNF and the boot ELF under `elfName`, opened as the disc.
    void InsertDisc(const std::string& cnf, const std::string& elfName) {
        IsoImage::Tree tree(dir);
        tree.AddText("SYSTEM.CNF", cnf);
        std::vector<unsigned char> elf;
        ASSERT_TRUE(HostTools::ReadFile(elfPath, elf));
        tree.AddFile(elfName, elf);
        const std::string image = dir / "disc.iso";
        ASSERT_TRUE(tree.Make(image));
        cdvdSetIsoFilename(wxString::FromUTF8(image.c_str()));
        cdvdSelectSource(CdvdSource_Iso);
        ASSERT_TRUE(cdvdOpenMedia());
    }
    void PlaceOsdsys(u32 textAddr, u32 pointerAddr) {
        // Twelve bytes are the 11 characters and the terminating zero. A pointerAddr of 0 places
        // the text without anything pointing to it.
        std::memcpy(guest.Ram() + textAddr, "rom0:OSDSYS", 12);
        if (pointerAddr) guest.Write32(pointerAddr, textAddr);
    }
    std::string TextAt(u32 addr) const {
        return std::string(reinterpret_cast<const char*>(guest.Ram() + addr));
    }
    wxString HostPath() const { return wxString::FromUTF8(elfPath.c_str()); }
    static size_t FastBootLines(const CapturedConsole& console) {
        size_t count = 0;
        for (const wxString& line : console.Lines())
            if (line.Contains(L"(FastBoot)")) ++count;
        return count;
    }

    HostTools::TempDir dir;
    std::string elfPath;
};

TEST_F(FastBootTest, PointsTheMenuArgumentAtTheGamePath) {
    if (HasFatalFailure()) return;
    PlaceOsdsys(0x00090008, 0x00085000);
    BootRecord::bootPath = HostPath();
    {
        CapturedConsole console;
        eeFastBootHook();
    }
    EXPECT_FALSE(eeFastBootPending);
    EXPECT_EQ(LastElfPath, L"host:" + HostPath());
    EXPECT_EQ(ElfEntry, GameEntry);
    EXPECT_EQ(eeOsdsysPathAddr, 0x00090008u);
    EXPECT_EQ(eeOsdsysArgAddr, 0x00085000u);
    // The hook redirects the pointer and leaves the menu's own text in place; the game's path is
    // written at a separate address.
    EXPECT_EQ(guest.Read32(0x00085000), EeFastBootPathAddr);
    EXPECT_EQ(TextAt(EeFastBootPathAddr), "host:" + elfPath);
    // The game is to be started by the menu later, so the game-start hook must not have run yet.
    EXPECT_EQ(BootRecord::gameStarts, 0);
}

TEST_F(FastBootTest, DiscBootTakesTheNameOfAPs2Disc) {
    if (HasFatalFailure()) return;
    PlaceOsdsys(0x000A1FF8, 0x00082000); // the last text slot and the first pointer slot
    CapturedConsole console;
    // The image carries the same ELF as the host file, so the entry read from the disc is again
    // GameEntry.
    InsertDisc("BOOT2 = cdrom0:\\SLUS_123.45;1\n", "SLUS_123.45");
    eeFastBootHook();
    EXPECT_EQ(LastElfPath, L"cdrom0:\\SLUS_123.45;1");
    EXPECT_EQ(ElfEntry, GameEntry);
    EXPECT_EQ(guest.Read32(0x00082000), EeFastBootPathAddr);
    EXPECT_EQ(TextAt(EeFastBootPathAddr), "cdrom0:\\SLUS_123.45;1");
}

// An entry known from before and no PS2 disc to name: nothing to boot into.
TEST_F(FastBootTest, NotAPs2DiscLeavesTheMenuAlone) {
    if (HasFatalFailure()) return;
    PlaceOsdsys(0x00090008, 0x00085000);
    // With a known entry the hook does not fall back to starting the game at once, as it does in
    // UnknownEntryRunsTheGameStartHookInstead. Only the missing path stops it here.
    ElfEntry = GameEntry;
    eeFastBootHook();
    EXPECT_EQ(guest.Read32(0x00085000), 0x00090008u);
    EXPECT_EQ(BootRecord::gameStarts, 0);
}

TEST_F(FastBootTest, MissingTextOrPointerBootsWithoutThePatchAndForgetsStaleAddresses) {
    if (HasFatalFailure()) return;
    BootRecord::bootPath = HostPath();
    // What an earlier boot found: it must not be patched in this one.
    eeOsdsysPathAddr = 0x00090008;
    eeOsdsysArgAddr = 0x00085000;
    // The stale pointer is real guest memory, so a hook that trusted the old addresses would
    // visibly change it.
    guest.Write32(0x00085000, 0x00090008);
    {
        CapturedConsole console;
        eeFastBootHook();
        EXPECT_EQ(FastBootLines(console), 1u);
    }
    EXPECT_EQ(ElfEntry, GameEntry);
    EXPECT_EQ(guest.Read32(0x00085000), 0x00090008u);
    EXPECT_EQ(eeOsdsysPathAddr, 0u);
    EXPECT_EQ(eeOsdsysArgAddr, 0u);
    // The path is not written either: an unfinished search must leave guest memory untouched.
    EXPECT_EQ(guest.Ram()[EeFastBootPathAddr], 0);

    // The text without a pointer to it.
    std::memset(guest.Ram() + 0x00080000, 0, 0x30000);
    PlaceOsdsys(0x00090008, 0);
    {
        CapturedConsole console;
        eeFastBootHook();
        EXPECT_EQ(FastBootLines(console), 1u);
    }
    EXPECT_EQ(eeOsdsysPathAddr, 0u);
    EXPECT_EQ(eeOsdsysArgAddr, 0u);
    EXPECT_EQ(guest.Ram()[EeFastBootPathAddr], 0);
}

// The text is searched for in steps of 8 bytes: a copy at an address that is a multiple of
// 4 only is passed over for the next one in step; the pointer is searched in steps of 4.
TEST_F(FastBootTest, TheTextIsSearchedInStepsOfEightAndThePointerInStepsOfFour) {
    if (HasFatalFailure()) return;
    BootRecord::bootPath = HostPath();
    // This copy comes first in memory but lies 4 past a multiple of 8. Its pointer also comes
    // before the right one, so the pointer search must compare against the text address actually
    // found.
    PlaceOsdsys(0x00090004, 0x00085004);
    PlaceOsdsys(0x00090010, 0x00085008);
    CapturedConsole console;
    eeFastBootHook();
    EXPECT_EQ(eeOsdsysPathAddr, 0x00090010u);
    EXPECT_EQ(eeOsdsysArgAddr, 0x00085008u);
    EXPECT_EQ(guest.Read32(0x00085004), 0x00090004u) << "the other copy's pointer is left alone";
}

TEST_F(FastBootTest, UnknownEntryRunsTheGameStartHookInstead) {
    if (HasFatalFailure()) return;
    PlaceOsdsys(0x00090008, 0x00085000);
    // No path and no disc, so the entry stays unknown and the hook treats the game as already
    // starting.
    eeFastBootHook();
    EXPECT_EQ(BootRecord::gameStarts, 1);
    EXPECT_TRUE(eeGameStarted);
    EXPECT_EQ(guest.Read32(0x00085000), 0x00090008u);
}

TEST_F(FastBootTest, GameStartHookRunsOnceThenOnlyLogs) {
    ElfEntry = 0x00100008;
    eeGameStartHook();
    EXPECT_EQ(BootRecord::gameStarts, 1);
    CapturedConsole console;
    // The first call has set eeGameStarted, so this one only writes the message, with the entry
    // address in it.
    eeGameStartHook();
    EXPECT_EQ(BootRecord::gameStarts, 1);
    EXPECT_TRUE(
        console.Contains(L"(R5900) Re-executed ELF Entry point (ignored) [addr=0x00100008]"));
}

TEST_F(FastBootTest, GameStartHookLeavesExecutionWhenTheCoreThreadAsks) {
    BootRecord::leave = true;
    EXPECT_THROW(eeGameStartHook(), Exception::ExitCpuExecute);
    // The count shows the order: the game-start hook has already run when the exception leaves the
    // execution loop.
    EXPECT_EQ(BootRecord::gameStarts, 1);
}

} // namespace

namespace {

TEST_F(Cop0Test, Bc0ConditionNeedsEverySelectedChannelFinished) {
    // Only the low ten bits of PCR select channels: 0x400 selects none and passes, as does 0. With
    // 0x200 against 0x1FF, channel 9 is selected but unfinished, so the result is 0.
    const struct {
        u32 pcr, stat;
        int expect;
    } cases[] = {{0, 0, 1},     {0x3, 0x3, 1},     {0x3, 0x1, 0},
                 {0x400, 0, 1}, {0x3FF, 0x3FF, 1}, {0x200, 0x1FF, 0}};
    for (const auto& c : cases) {
        eeHwReg32(EeHwAddr::DmacPcr) = c.pcr;
        eeHwReg32(EeHwAddr::DmacStat) = c.stat;
        EXPECT_EQ(eeCop0Condition(), c.expect) << std::hex << c.pcr << " " << c.stat;
    }
    // The hardware registers are global, so the last case's values are cleared for whatever runs
    // next.
    eeHwReg32(EeHwAddr::DmacPcr) = eeHwReg32(EeHwAddr::DmacStat) = 0;
}

} // namespace
