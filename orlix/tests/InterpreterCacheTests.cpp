// The interpreter's in-place fetch and decode memo against everything that can change the
// code under it: guest stores into code, writes from outside with and without a Clear, a
// TLB remap while the code runs, code outside main RAM (scratchpad, handler pages, ROM),
// exceptions in delay slots of code already decoded, and code loaded at Execute's stops.
// In every case the instruction executed must be the word in memory at that moment.

#include "COP0.h"
#include "Counters.h"
#include "EeTestDoubles.h"
#include "EeTestMachine.h"
#include "Memory.h"
#include "R5900Exceptions.h"

#include "EeMemorySuite.h"
#include "EeSysTestSupport.h"
#include "HostElfSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace EeAsm;

const u32 T0 = 8, T1 = 9, T2 = 10, T3 = 11;

u32 Sw(u32 rt, u32 base, u32 offset) {
    return I(43, base, rt, offset);
}
u32 Sb(u32 rt, u32 base, u32 offset) {
    return I(40, base, rt, offset);
}
u32 Lw(u32 rt, u32 base, u32 offset) {
    return I(35, base, rt, offset);
}
u32 J(u32 target) {
    return Jump(2, target);
}
// Rewritten code is an LUI where an ADDIU was: ADDIU's handler run on LUI's word would
// give 0x64 instead, so a stale decode shows even though the fields come from the new word.
u32 NewCode(u32 rt) {
    return I(15, 0, rt, 0x64); // lui rt, 0x64
}
const u64 NewValue = 0x640000;

// Steps exactly n instructions (a taken branch counts with its delay slot).
void Step(int n) {
    for (int i = 0; i < n; ++i)
        eeInterpExecOne();
}

u64 Gpr(u32 n) {
    return eeRegs.GPR.r[n].lo;
}

class InterpreterCache : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Reset();
        RecordedExceptions::Install();
    }
    EeTestMachine machine;
};

// --------------------------------------------------------------------------------------
//  Code rewritten by the guest
// --------------------------------------------------------------------------------------

TEST_F(InterpreterCache, GuestStoresRewriteCodeBeforeItRunsAgain) {
    // T2 holds the new word, T3 the address it goes to; each program ends at 0x2000.
    struct Case {
        const char* what;
        std::vector<u32> program; // at 0x1000
        u32 newWord;
        u32 storeAddr;
        int steps;
        u64 t0;
    };
    const u32 addOne = Addiu(T0, T0, 1);
    const Case cases[] = {
        {"an instruction of a loop, rewritten by the loop after it ran",
         // 0x1000: addiu; 0x1004: bne t0,t1 -> 0x1000; 0x1008: nop; 0x100C: sw; j 0x1000
         {addOne, I(5, T0, T1, (u32)-2), Nop(), Sw(T2, T3, 0), J(0x1000), Nop()},
         NewCode(T0),
         0x1000,
         3 * 2 + 2 + 2,
         NewValue},
        {"the next instruction, rewritten by the one before it",
         {Sw(T2, T3, 0), addOne},
         NewCode(T0),
         0x1004,
         2,
         NewValue},
        {"the branch target, rewritten by the branch's delay slot",
         {addOne, Beq(0, 0, -2), Sw(T2, T3, 0)},
         NewCode(T0),
         0x1000,
         1 + 1 + 1,
         NewValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        machine.Load(0x1000, c.program);
        eeRegs.GPR.r[T1].lo = 3;
        eeRegs.GPR.r[T2].lo = c.newWord;
        eeRegs.GPR.r[T3].lo = c.storeAddr;
        Step(c.steps);
        EXPECT_EQ(Gpr(T0), c.t0);
        EXPECT_EQ(machine.Read32(c.storeAddr), c.newWord);
    }
}

TEST_F(InterpreterCache, AByteStoreIntoAnImmediateChangesTheInstruction) {
    // addiu t0,t0,1 becomes addiu t0,t0,0x41 through its low byte; the loop then runs it.
    machine.Load(0x1000, {Addiu(T0, T0, 1), Sb(T2, T3, 0), Beq(0, 0, -3), Nop()});
    eeRegs.GPR.r[T2].lo = 0x41;
    eeRegs.GPR.r[T3].lo = 0x1000;
    Step(3 + 1);
    EXPECT_EQ(Gpr(T0), 1u + 0x41);
}

// --------------------------------------------------------------------------------------
//  Code rewritten from outside (DMA, an ELF load, the debugger)
// --------------------------------------------------------------------------------------

TEST_F(InterpreterCache, CodeWrittenFromOutsideRunsWithOrWithoutAClear) {
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "with a Clear" : "without a Clear");
        SetUp();
        machine.Load(0x1000, {Addiu(T0, T0, 1), Beq(0, 0, -2), Nop()});
        Step(4);
        ASSERT_EQ(Gpr(T0), 2u);
        machine.Write32(0x1000, NewCode(T1));
        if (clear) eeCpu->Clear(0x1000, 1);
        Step(2);
        EXPECT_EQ(Gpr(T0), 2u);
        EXPECT_EQ(Gpr(T1), NewValue);
    }
}

// A physical page served by handlers: every fetch from it must go through its 32-bit read.
struct HandlerCode {
    static inline u32 words[4] = {};
    static inline int reads = 0;
    static mem32_t __fastcall Read32(u32 addr) {
        ++reads;
        return words[(addr >> 2) & 3];
    }
};

// --------------------------------------------------------------------------------------
//  A TLB remap under running code
// --------------------------------------------------------------------------------------

class InterpreterCacheTlb : public InterpreterCache {
protected:
    void SetUp() override {
        InterpreterCache::SetUp();
        std::memset(eeTlb, 0, sizeof(eeTlb));
    }
    void TearDown() override {
        for (u32 i = 0; i < EeTlbEntries; ++i)
            eeTlbUnmapEntry(i);
        InterpreterCache::TearDown();
    }
    // EntryLo of a valid 4 KB page at physAddr.
    static u32 Lo(u32 physAddr) { return ((physAddr >> 12) << 6) | 2; }
};

TEST_F(InterpreterCacheTlb, CodeRemappedByTheLoopsOwnTlbwiRunsFromTheNewPage) {
    // Virtual 0x01000000 (outside the RAM the machine maps) is entry 0's even page. The
    // loop at it rewrites entry 0 from the COP0 registers on every pass; once the test
    // points EntryLo0 elsewhere, the very next fetch comes from the other page.
    const u32 virt = 0x01000000, first = 0x00200000, second = 0x00300000;
    machine.Load(first, {EeSysAsm::Tlbwi(), Addiu(T0, T0, 1), Beq(0, 0, -3), Nop()});
    machine.Load(second, {Nop(), NewCode(T1), Beq(0, 0, -3), Addiu(T2, T2, 1)});
    EeCop0Regs& c = eeRegs.CP0;
    c.n.Index = 0;
    c.n.PageMask = 0;
    c.n.EntryHi = virt;
    c.n.EntryLo0 = Lo(first);
    c.n.EntryLo1 = 0;
    eeTlbWriteEntry(0, c.n.PageMask, c.n.EntryHi, c.n.EntryLo0, c.n.EntryLo1);
    eeRegs.pc = virt;

    Step(3 * 3); // three passes through the first page
    ASSERT_EQ(Gpr(T0), 3u);
    c.n.EntryLo0 = Lo(second);
    Step(3 * 3); // tlbwi from the first page, then the second page's loop
    EXPECT_EQ(Gpr(T0), 3u);
    EXPECT_EQ(Gpr(T1), NewValue);
    EXPECT_EQ(Gpr(T2), 3u) << "three delay slots from the second page";
    EXPECT_EQ(eeRegs.pc, virt);
}

// The fetch keeps the page of the last fetch aside; every way the host changes the
// virtual map between two fetches from that page must be seen by the very next fetch.
TEST_F(InterpreterCacheTlb, CodeRemappedFromOutsideBetweenTwoFetchesRunsFromTheNewMapping) {
    const u32 virt = 0x01000000, first = 0x00200000, second = 0x00300000;
    const VtlbHandler device =
        VtlbRegisterNewHandler(nullptr, nullptr, HandlerCode::Read32, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
    VtlbMapHandler(device, 0x1E000000, VtlbPageSize);
    struct Case {
        const char* what;
        void (*remap)(u32 virt, u32 second);
    };
    const Case cases[] = {
        {"the TLB entry written again",
         [](u32 virt, u32 second) { eeTlbWriteEntry(0, 0, virt, Lo(second), 0); }},
        {"the virtual page mapped elsewhere",
         [](u32 virt, u32 second) { VtlbVMap(virt, second, VtlbPageSize); }},
        {"the virtual page mapped onto a device's page",
         [](u32 virt, u32) { VtlbVMap(virt, 0x1E000000, VtlbPageSize); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        machine.Load(first, {Addiu(T0, T0, 1), Beq(0, 0, -2), Nop()});
        machine.Load(second, {NewCode(T1)});
        HandlerCode::words[0] = NewCode(T1);
        HandlerCode::reads = 0;
        eeTlbWriteEntry(0, 0, virt, Lo(first), 0);
        eeRegs.pc = virt;
        Step(2 * 2);
        ASSERT_EQ(Gpr(T0), 2u);
        c.remap(virt, second);
        Step(1);
        EXPECT_EQ(Gpr(T0), 2u);
        EXPECT_EQ(Gpr(T1), NewValue);
        TearDown();
    }
    EXPECT_EQ(HandlerCode::reads, 1) << "the device's page was read through its handler";
}

TEST_F(InterpreterCache, CodeRunsFromTheNewMemoryAfterTheMapIsResetAndBuiltAgain) {
    machine.Load(0x1000, {Addiu(T0, T0, 1), Beq(0, 0, -2), Nop()});
    Step(2 * 2);
    ASSERT_EQ(Gpr(T0), 2u);
    const LowHostBuffer other(0x2000);
    ASSERT_TRUE(other.ok());
    const u32 word = NewCode(T1);
    std::memcpy(other.ptr() + 0x1000, &word, 4);
    VtlbInit();
    VtlbMapBlock(other.ptr(), 0, 0x2000);
    VtlbVMap(0, 0, 0x2000);
    Step(1);
    EXPECT_EQ(Gpr(T0), 2u);
    EXPECT_EQ(Gpr(T1), NewValue);
    VtlbInit(); // the fixture's machine is built again by the next test
}

// A misaligned pc inside the page just fetched from is still an address error.
TEST_F(InterpreterCache, AJumpToNoWordAddressInThePageJustRunIsAnAddressError) {
    for (const u32 target : {0x1002u, 0x1001u, 0x1003u, 0x1FFEu}) {
        SCOPED_TRACE(target);
        SetUp();
        machine.Load(0x1000, {R(8, T0, 0, 0), Nop()}); // JR t0
        eeRegs.GPR.r[T0].lo = target;
        Step(1);
        ASSERT_EQ(eeRegs.pc, target);
        try {
            Step(1);
            ADD_FAILURE() << "fetched from a misaligned pc";
        } catch (R5900Exception::AddressError& ex) {
            EXPECT_EQ(ex.Address, target);
            EXPECT_FALSE(ex.OnWrite);
        }
    }
}

// --------------------------------------------------------------------------------------
//  Code outside main RAM
// --------------------------------------------------------------------------------------

TEST_F(InterpreterCache, CodeInTheScratchpadRunsAndRewritesItself) {
    const LowHostBuffer scratch(0x4000);
    ASSERT_TRUE(scratch.ok());
    VtlbVMapBuffer(0x70000000, scratch.ptr());
    const std::vector<u32> program = {Addiu(T0, T0, 1), Sw(T2, T3, 0), Beq(0, 0, -3), Nop()};
    std::memcpy(scratch.ptr(), program.data(), program.size() * 4);
    eeRegs.GPR.r[T2].lo = NewCode(T0);
    eeRegs.GPR.r[T3].lo = 0x70000000;
    eeRegs.pc = 0x70000000;
    Step(3 + 1);
    EXPECT_EQ(Gpr(T0), NewValue);
    VtlbVMapUnmap(0x70000000, 0x4000);
}

TEST_F(InterpreterCache, CodeOnAHandlerPageIsReadThroughTheHandlerEveryTime) {
    const VtlbHandler id =
        VtlbRegisterNewHandler(nullptr, nullptr, HandlerCode::Read32, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
    VtlbMapHandler(id, 0x1E000000, VtlbPageSize);
    VtlbVMap(0x1E000000, 0x1E000000, VtlbPageSize);
    HandlerCode::reads = 0;
    HandlerCode::words[0] = Addiu(T0, T0, 1);
    HandlerCode::words[1] = Beq(0, 0, -2);
    HandlerCode::words[2] = Nop();
    eeRegs.pc = 0x1E000000;
    Step(2 * 2);
    EXPECT_EQ(Gpr(T0), 2u);
    EXPECT_EQ(HandlerCode::reads, 2 * 3);
    HandlerCode::words[0] = NewCode(T1); // the device changes what it returns
    Step(2);
    EXPECT_EQ(Gpr(T0), 2u);
    EXPECT_EQ(Gpr(T1), NewValue);
}

// --------------------------------------------------------------------------------------
//  Exceptions in delay slots of code already decoded
// --------------------------------------------------------------------------------------

TEST_F(InterpreterCache, ADelaySlotExceptionIsEnteredAsOneOnEveryPass) {
    // The handler at the vector returns to the branch: the same decoded branch and SYSCALL
    // each time.
    machine.Load(0x1000, {Beq(0, 0, 7), EeSysAsm::Syscall()});
    machine.Write32(RecordedExceptions::vector & 0x1FFFFFFF, EeSysAsm::Eret());
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        RecordedExceptions::Install();
        Step(1);
        ASSERT_EQ(RecordedExceptions::Entries().size(), 1u);
        EXPECT_EQ(RecordedExceptions::Entries()[0].code, 0x20u);
        EXPECT_EQ(RecordedExceptions::Entries()[0].branch, 1u);
        EXPECT_EQ(RecordedExceptions::Entries()[0].pc, 0x1004u);
        EXPECT_EQ(eeRegs.pc, RecordedExceptions::vector);
        EXPECT_EQ(eeRegs.branch, 0u);
        Step(1); // ERET
        EXPECT_EQ(eeRegs.pc, 0x1000u);
    }
}

TEST_F(InterpreterCache, AHostExceptionOutOfADecodedDelaySlotLeavesNoDelaySlotBehind) {
    // The delay slot loads through T1, which the loop moves by 1 each pass: the first pass
    // loads from 0x100, the second from 0x101, a misaligned word.
    machine.Load(0x1000, {Addiu(T1, T1, 1), Beq(0, 0, -2), Lw(T0, T1, 0xFF)});
    Step(2);
    EXPECT_THROW(Step(2), R5900Exception::AddressError);
    EXPECT_EQ(eeRegs.branch, 0u);
    machine.Load(0x3000, {EeSysAsm::Syscall()});
    Step(1);
    ASSERT_EQ(RecordedExceptions::Entries().size(), 1u);
    EXPECT_EQ(RecordedExceptions::Entries()[0].branch, 0u);
}

// --------------------------------------------------------------------------------------
//  Execute's stops
// --------------------------------------------------------------------------------------

TEST_F(InterpreterCache, CodeLoadedAtTheFastBootStopOverCodeRunBeforeIsWhatRuns) {
    // The boot code runs 0x90000 once, then the fast-boot hook loads the program over it
    // (as the ELF loader does, from outside) and the entry stop ends the run there.
    if (!HostTools::Require("mipsel-linux-gnu-as")) return;
    static EeTestMachine* s_machine;
    static std::string elf;
    s_machine = &machine;
    HostTools::TempDir dir;
    elf = HostElf::Make(dir, "demo.elf", 0x90100);
    ASSERT_FALSE(elf.empty());
    eeFastBootPending = true;
    // The fast-boot hook's look-up of the boot ELF is where the loader runs; the ELF's
    // entry is where the run stops.
    eeSysServices.GetBootElfPath = [] {
        s_machine->Load(0x90000, {NewCode(T1), J(0x90100), Nop()});
        return wxString::FromUTF8(elf.c_str());
    };
    CapturedConsole console; // no BIOS to patch: the hook says so
    machine.Write32(0x80000, J(0x90000));
    machine.Write32(0x90000, Addiu(T0, T0, 1));
    machine.Write32(0x90004, J(EeFastBootStopPc));
    machine.Write32(EeFastBootStopPc, J(0x90000));
    eeRegs.pc = 0x80000;
    eeInterpreterInterface.Execute();
    EXPECT_EQ(Gpr(T0), 1u);
    EXPECT_EQ(Gpr(T1), NewValue);
    EXPECT_EQ(eeRegs.pc, 0x90100u);
}

TEST_F(InterpreterCache, TheEntryStopSeesEachInstructionAfterItRuns) {
    // The entry is the delay slot of a taken branch: the branch and its delay slot are one
    // step, so pc never rests there, and the run stops only when a later jump lands on it.
    static int starts;
    starts = 0;
    eeSysServices.GameStartingHook = [] { ++starts; };
    ElfEntry = 0x1004;
    machine.Load(
        0x1000, {Beq(0, 0, 3), Addiu(T0, T0, 1), Nop(), Nop(), Addiu(T1, T1, 1), J(0x1004), Nop()});
    eeInterpreterInterface.Execute();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(Gpr(T0), 1u);
    EXPECT_EQ(Gpr(T1), 1u);
    EXPECT_EQ(eeRegs.pc, 0x1004u);
}

// --------------------------------------------------------------------------------------
//  With the real EE memory: page protection and ROM
// --------------------------------------------------------------------------------------

class InterpreterCacheMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EeMemorySuite::Create(); }
    static void TearDownTestSuite() { EeMemorySuite::Destroy(); }

    void SetUp() override {
        ASSERT_NE(nullptr, GuestMemory.eeMem);
        VtlbInit();
        VtlbMapBlock(GuestMemory.eeMem, 0, EeMemSize::MainRam);
        VtlbMapBlock(EeMemArea(EeMemOffset::Rom), 0x1FC00000, EeMemSize::Rom);
        VtlbVMap(0, 0, EeMemSize::MainRam);
        VtlbVMapKernelSegments();
        RamPageProtectionReset();
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        eeSeams = {};
        RecordedExceptions::Install();
        // The counters from reset: the branches' event tests must not find a vsync due.
        rcntInit();
    }
    void TearDown() override {
        RamPageProtectionReset();
        eeSeams = {};
    }

    static void Place(u8* at, const std::vector<u32>& words) {
        std::memcpy(at, words.data(), words.size() * 4);
    }
};

TEST_F(InterpreterCacheMemory, AGuestStoreIntoAProtectedCodePageFaultsClearsAndRuns) {
    // The page holds code a recompiler would have protected; the guest's own store faults,
    // the page turns writable and is cleared, and the stored word is what runs next.
    RecordingCpu cpu;
    Place(GuestMemory.eeMem + 0x12000, {Addiu(T0, T0, 1), Sw(T2, T3, 0), Beq(0, 0, -3), Nop()});
    eeRegs.GPR.r[T2].lo = NewCode(T0);
    eeRegs.GPR.r[T3].lo = 0x12000;
    RamPageMarkProtected(0x12000);
    eeRegs.pc = 0x12000;
    Step(3 + 1);
    EXPECT_EQ(Gpr(T0), NewValue);
    EXPECT_EQ(RamPageQueryMode(0x12000), 1) << "manual mode after the fault";
    EXPECT_EQ(RecordingCpu::clears(), (std::vector<std::pair<u32, u32>>{{0x12000, 1024}}));
}

TEST_F(InterpreterCacheMemory, CodeInRomRunsThroughTheKernelSegments) {
    Place(EeMemArea(EeMemOffset::Rom), {Addiu(T0, T0, 3), Beq(0, 0, -2), Nop()});
    for (const u32 base : {0xBFC00000u, 0x9FC00000u}) {
        SCOPED_TRACE(base);
        eeRegs.GPR.r[T0].lo = 0;
        eeRegs.pc = base;
        Step(2 * 4);
        EXPECT_EQ(Gpr(T0), 12u);
        EXPECT_EQ(eeRegs.pc, base);
    }
}

} // namespace
