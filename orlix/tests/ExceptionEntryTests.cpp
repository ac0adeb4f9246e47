// Guest exception entry (EPC, Cause, Status, vectors), TLB misses, the host exception
// classes, and SYSCALL's debug-output calls with hostile guest pointers.

#include "R5900Exceptions.h"

#include "System/TraceLog.h"

#include "EeSysTestSupport.h"

#include <memory>

using namespace EeSysAsm;

namespace {

// Each test gets a fresh machine and guest block, but registers and the debug-output state are
// globals, so SetUp resets the latter before every test. Tests seed the registers they compare.
class ExceptionTest : public ::testing::Test {
protected:
    EeTestMachine machine;
    GuestBlock guest;

    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test touches guest
        // memory that was not obtained.
        ASSERT_TRUE(guest.ok());
        eeDeci2Reset();
    }
    // Writes the words at consecutive addresses and points pc at the first one. No other register
    // is touched, so a test may seed registers before or after calling this.
    void Place(u32 addr, const std::vector<u32>& words) {
        u32 a = addr;
        for (u32 w : words) {
            guest.Write32(a, w);
            a += 4;
        }
        eeRegs.pc = addr;
    }
};

// ---- entry through instructions ----

struct EntryCase {
    const char* name;
    std::vector<u32> words; // at 0x00100000; the first is executed
    u32 status;
    u32 expectStatus, expectEpc, expectCause, expectPc;
};

// Each row executes one step from 0x00100000 and compares the whole exception state. In the
// delay-slot row BEQ $0,$0 is always taken, so SYSCALL runs at 0x00100004, yet EPC must name the
// branch and Cause gains bit 31: 0x80000020. Rows that start with EXL or ERL set must leave EPC
// alone.
TEST_F(ExceptionTest, InstructionsEnterTheirExceptions) {
    const u32 at = 0x00100000, bev = EeStatus::BEV;
    const EntryCase cases[] = {
        {"SYSCALL", {Syscall()}, 0x70030C11, 0x70030C13, at, 0x20, 0x80000180},
        {"BREAK", {Break()}, 0x70030C11, 0x70030C13, at, 0x24, 0x80000180},
        {"SYSCALL in a delay slot",
         {EeAsm::Beq(0, 0, 8), Syscall()},
         0x70030C11,
         0x70030C13,
         at,
         0x80000020,
         0x80000180},
        {"SYSCALL with EXL set keeps EPC",
         {Syscall()},
         0x70030C13,
         0x70030C13,
         0xDEAD0000,
         0x20,
         0x80000180},
        {"overflow with BEV", {Add(2, 3, 4)}, bev, bev | EeStatus::EXL, at + 4, 0x30, 0xBFC00380},
        {"trap", {EeAsm::R(0x34, 0, 0, 0)}, 0, EeStatus::EXL, at, 0x34, 0x80000180}, // TEQ $0,$0
        {"ERL: only Cause changes",
         {Syscall()},
         EeStatus::ERL | 0x11,
         EeStatus::ERL | 0x11,
         0xDEAD0000,
         0x20,
         0xBFC00000},
    };
    CapturedConsole console;
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        eeRegs.CP0.n.Status = c.status;
        // A marker no row could produce as a real EPC, so finding it afterwards proves that EPC
        // was not written.
        eeRegs.CP0.n.EPC = 0xDEAD0000;
        // The stale bits must vanish: Cause is expected to equal the new code exactly, not the
        // code merged into the old value.
        eeRegs.CP0.n.Cause = 0x12345678;
        // With 1 in r4 the signed 32-bit sum is 0x80000000, which overflows and makes the ADD row
        // raise its exception.
        eeRegs.GPR.r[3].lo = 0x7FFFFFFF;
        eeRegs.GPR.r[4].lo = 1;
        eeRegs.GPR.r[2].lo = 0x55;
        Place(at, c.words);
        eeInterpExecOne();
        EXPECT_EQ(eeRegs.CP0.n.Status, c.expectStatus);
        EXPECT_EQ(eeRegs.CP0.n.EPC, c.expectEpc);
        EXPECT_EQ(eeRegs.CP0.n.Cause, c.expectCause);
        EXPECT_EQ(eeRegs.pc, c.expectPc);
        // A branch flag left set would make the next instruction look like a delay slot, above all
        // after the BEQ row.
        EXPECT_EQ(eeRegs.branch, 0u);
    }
    EXPECT_EQ(eeRegs.GPR.r[2].lo, 0x55u) << "an overflowing ADD writes nothing";
}

// ---- entry by code ----

struct CodeCase {
    const char* name;
    u32 code;
    u32 status;
    u32 expectPc;
};

// The expected address is a base plus an offset. The base is 0x80000000, or 0xBFC00200 with BEV;
// the offset is 0x200 for interrupts and 0 for TLB refills, and both fall back to 0x180 when EXL
// is already set. For example, an interrupt with BEV gives 0xBFC00200 + 0x200 = 0xBFC00400.
TEST_F(ExceptionTest, VectorsFollowCodeBevAndExl) {
    const CodeCase cases[] = {
        {"INTC interrupt", 0x400, 0, 0x80000200},
        {"interrupt with BEV", 0xC00, EeStatus::BEV, 0xBFC00400},
        {"timer interrupt", 0x8000, 0, 0x80000200},
        {"interrupt with EXL set", 0x400, EeStatus::EXL, 0x80000180},
        {"TLB refill on load", 0x08, 0, 0x80000000},
        {"TLB refill on store with BEV", 0x0C, EeStatus::BEV, 0xBFC00200},
        {"TLB miss with EXL set", 0x08, EeStatus::EXL, 0x80000180},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        eeRegs.CP0.n.Status = c.status;
        eeRegs.CP0.n.EPC = 0xDEAD0000;
        // With no branch pending, EPC is expected to be pc itself, without a delay-slot
        // adjustment.
        eeRegs.branch = 0;
        eeRegs.pc = 0x00200000;
        eeEnterException(c.code);
        EXPECT_EQ(eeRegs.pc, c.expectPc);
        EXPECT_EQ(eeRegs.CP0.n.Cause, c.code);
        EXPECT_EQ(eeRegs.CP0.n.EPC, (c.status & EeStatus::EXL) ? 0xDEAD0000u : 0x00200000u);
        EXPECT_TRUE(eeRegs.CP0.n.Status & EeStatus::EXL);
    }
}

// In these rows the vector follows IE, unlike in the eeEnterException test: 0x80000180 with IE
// set, 0x80000000 without it, even when BEV is set. EPC is pc - 4, because pc has already moved
// past the faulting instruction, unless EXL was set beforehand.
TEST_F(ExceptionTest, TlbMissOnAStoreSetsBadVAddrEntryHiContextAndCause) {
    CapturedConsole console;
    const struct {
        u32 status;
        u32 expectPc;
        u32 expectEpc;
    } cases[] = {
        {EeStatus::IE, 0x80000180, 0x001FFFFC},
        {0, 0x80000000, 0x001FFFFC},
        {EeStatus::EXL | EeStatus::BEV, 0x80000000, 0xDEAD0000},
    };
    for (const auto& c : cases) {
        eeRegs.CP0.n.Status = c.status;
        eeRegs.CP0.n.EPC = 0xDEAD0000;
        eeRegs.CP0.n.EntryHi = 0xFFFFF0AB;
        // Every bit set: the old BadVPN2 field must be replaced, not merged into.
        eeRegs.CP0.n.Context = 0xFFFFFFFF;
        eeRegs.pc = 0x00200000;
        cpuTlbMiss(0x12345678, 0x0C, 0);
        EXPECT_EQ(eeRegs.CP0.n.BadVAddr, 0x12345678u);
        // The page number replaces the bits from 13 up (0x12345678 gives 0x12344000), while the
        // low 13 bits of the old value survive: 0xFFFFF0AB leaves 0x10AB.
        EXPECT_EQ(eeRegs.CP0.n.EntryHi, 0x12344000u | 0x10AB);
        // Only bits 4 to 22 change. 0x12345678 >> 9 is 0x91A2B, masked to 0x91A20, so the result
        // is 0xFF891A2F.
        EXPECT_EQ(eeRegs.CP0.n.Context, 0xFF80000Fu | ((0x12345678u >> 9) & 0x7FFFF0));
        EXPECT_EQ(eeRegs.CP0.n.Cause, 0x0Cu);
        EXPECT_EQ(eeRegs.CP0.n.EPC, c.expectEpc);
        EXPECT_EQ(eeRegs.pc, c.expectPc);
        EXPECT_TRUE(eeRegs.CP0.n.Status & EeStatus::EXL);
    }
    // status=1 identifies the first row, the one with IE set; the logged pc is the value before
    // the step back by 4.
    EXPECT_TRUE(
        console.Contains(L"cpuTlbMiss pc:200000, cycl:0, addr: 12345678, status=1, code=c"));
}

// ---- host exceptions ----

TEST(R5900HostExceptions, MessagesCopiesAndRethrownTypes) {
    eeRegs.pc = 0x00100004;
    eeRegs.IsDelaySlot = 1;
    const R5900Exception::AddressError address(0x00100001, true);
    // Changing the globals after construction separates what the exception captured from what it
    // reads later: GetPc and IsDelaySlot keep the old values, while the diagnostic text shows the
    // current pc.
    eeRegs.pc = 0x00200000;
    eeRegs.IsDelaySlot = 0;
    EXPECT_EQ(address.Message(), L"Address error, addr=0x100001 [store]");
    EXPECT_EQ(address.GetPc(), 0x00100004u);
    EXPECT_TRUE(address.IsDelaySlot());
    EXPECT_EQ(address.FormatDiagnosticMessage(),
              L"(EE pc:00200000) Address error, addr=0x100001 [store]");

    // The caller owns the clone. Cloning an AddressError yields its base type with the same
    // message, whereas a TLBMiss keeps its own type.
    std::unique_ptr<BaseR5900Exception> clone(address.Clone());
    EXPECT_EQ(dynamic_cast<R5900Exception::AddressError*>(clone.get()), nullptr);
    ASSERT_NE(dynamic_cast<R5900Exception::BaseAddressError*>(clone.get()), nullptr);
    EXPECT_EQ(clone->Message(), address.Message());

    const R5900Exception::TLBMiss miss(0x30000000, false);
    EXPECT_EQ(miss.Message(), L"TLB Miss, addr=0x30000000 [load]");
    std::unique_ptr<BaseR5900Exception> missClone(miss.Clone());
    EXPECT_NE(dynamic_cast<R5900Exception::TLBMiss*>(missClone.get()), nullptr);
    EXPECT_THROW(miss.Rethrow(), R5900Exception::TLBMiss);
    // The derived handler must come first; after the base handler it could never be reached and
    // the test could not tell the two types apart.
    try {
        address.Rethrow();
        FAIL() << "no throw";
    } catch (R5900Exception::AddressError&) {
        FAIL() << "a rethrown address error is a BaseAddressError";
    } catch (R5900Exception::BaseAddressError& e) {
        EXPECT_EQ(e.Address, 0x00100001u);
        EXPECT_TRUE(e.OnWrite);
    }
}

// ---- SYSCALL debug output ----

class DebugOutputTest : public ExceptionTest {
protected:
    void SetUp() override {
        ExceptionTest::SetUp();
        SysConsole.eeConsole.Enabled = true;
    }
    // The console switch is global, so leaving it on would carry over into later tests.
    void TearDown() override { SysConsole.eeConsole.Enabled = false; }

    // Runs one SYSCALL with the call number in r3, the operation in r4 and its parameter address
    // in r5. The number is sign-extended to 64 bits, so -0x7C becomes 0xFFFFFFFFFFFFFF84. Every
    // use also checks that the exception is still entered, whatever the operation did.
    void Syscall124(u32 a0, u32 a1, u32 v1 = 0x7C) {
        eeRegs.GPR.r[3].lo = (u64)(s64)(s32)v1;
        eeRegs.GPR.r[4].lo = a0;
        eeRegs.GPR.r[5].lo = a1;
        eeRegs.CP0.n.Status = 0;
        EeExecWord(guest, 0x00100000, Syscall());
        EXPECT_EQ(eeRegs.CP0.n.Cause, 0x20u) << "the exception is entered after the call";
        EXPECT_EQ(eeRegs.pc, 0x80000180u);
    }
    void PutText(u32 addr, const char* text) {
        std::memcpy(guest.Ram() + addr, text, std::strlen(text) + 1);
    }
};

// The parameter is a pointer to a pointer: the word at 0x1000 holds the address of the text. Call
// numbers 0x7C and -0x7C must both print.
TEST_F(DebugOutputTest, PrintWritesTheGuestText) {
    PutText(0x00200000, "hello from the guest");
    guest.Write32(0x00001000, 0x00200000);
    for (u32 v1 : {0x7Cu, (u32)-0x7C}) {
        CapturedConsole console;
        Syscall124(16, 0x00001000, v1);
        EXPECT_EQ(CapturedConsole::Text(), L"hello from the guest");
    }
    // Another call number prints nothing.
    CapturedConsole console;
    Syscall124(16, 0x00001000, 0x7D);
    EXPECT_TRUE(CapturedConsole::Text().empty());
}

TEST_F(DebugOutputTest, PrintIsSilentWhileTheSourceIsOff) {
    SysConsole.eeConsole.Enabled = false;
    PutText(0x00200000, "quiet");
    guest.Write32(0x00001000, 0x00200000);
    CapturedConsole console;
    Syscall124(16, 0x00001000);
    EXPECT_TRUE(CapturedConsole::Text().empty());
}

TEST_F(DebugOutputTest, UnterminatedTextAtTheEndOfRamStopsThere) {
    const u32 ramEnd = EeMemSize::MainRam;
    std::memset(guest.Ram() + ramEnd - 100, 'A', 100);
    // The host memory right after RAM holds text too: only the bound can stop the read.
    static_assert(EeMemOffset::Scratch == EeMemSize::MainRam, "the scratchpad follows RAM");
    std::memset(guest.Scratch(), 'Z', EeMemSize::Scratch);
    guest.Write32(0x00001000, ramEnd - 100);
    CapturedConsole console;
    Syscall124(16, 0x00001000);
    EXPECT_EQ(CapturedConsole::Text(), wxString(100, L'A'));
}

TEST_F(DebugOutputTest, TextLongerThanTheLimitIsCut) {
    std::memset(guest.Ram() + 0x00300000, 'B', 10000);
    guest.Write32(0x00001000, 0x00300000);
    CapturedConsole console;
    Syscall124(16, 0x00001000);
    EXPECT_EQ(CapturedConsole::Text().length(), 4096u);
}

TEST_F(DebugOutputTest, UnmappedPointersPrintNothing) {
    guest.Write32(0x00001000, 0x30000000); // text pointer into unmapped space
    // In turn: a readable block holding a bad text pointer, an unmapped block, and a word that
    // straddles the end of RAM with only two bytes inside.
    for (u32 a1 : {0x00001000u, 0x30000000u, EeMemSize::MainRam - 2}) {
        CapturedConsole console;
        Syscall124(16, a1);
        EXPECT_TRUE(CapturedConsole::Text().empty()) << std::hex << a1;
    }
}

TEST_F(DebugOutputTest, OpenAndCloseRegisterThePacket) {
    guest.Write32(0x00003000, 0);
    guest.Write32(0x00003004, 0x00004000);
    guest.Write32(0x00003008, 0x00001234);
    Syscall124(1, 0x00003000);
    EXPECT_EQ(eeDeci2Addr, 0x00004000u);
    EXPECT_EQ(eeDeci2Handler, 0x00001234u);
    Syscall124(2, 0);
    EXPECT_EQ(eeDeci2Addr, 0u);
    EXPECT_EQ(eeDeci2Handler, 0u);

    // A nonzero marker shows that a failed open clears the handler rather than leaving the earlier
    // one registered.
    eeDeci2Handler = 7;
    Syscall124(1, 0x30000000); // unmapped parameter block
    EXPECT_EQ(eeDeci2Handler, 0u);
}

struct SendCase {
    const char* name;
    // Counts 12 bytes ahead of the text, so 12 + 5 copies five characters.
    u32 length;
    u32 data;   // packet word 16: the DMA address of the data
    u32 textAt; // where the test puts the text (RAM offset; 0: scratchpad + 0x3FF0)
    // Null means that only the copied length, 255, is checked.
    const char* expect;
};

// Text starts 12 bytes after the data address. For 0x80003FF0, bit 31 selects the scratchpad and
// the text begins at 0x3FFC, leaving four bytes before the end however large the length is.
TEST_F(DebugOutputTest, SendCopiesBoundedTextAndClearsTheResultWord) {
    const SendCase cases[] = {
        {"main memory", 12 + 5, 0x00005000, 0x0000500C, "abcde"},
        {"length of 12 copies nothing", 12, 0x00005000, 0x0000500C, ""},
        {"length below 12 copies nothing", 3, 0x00005000, 0x0000500C, ""},
        {"at most 255 bytes", 12 + 1000, 0x00005000, 0x00006000, nullptr},
        {"scratchpad end bounds the copy", 0xFFFFFFFF, 0x80003FF0, 0, "wxyz"},
        {"unaligned data pointer", 12 + 5, 0x00005004, 0x00005010, "abcde"},
        {"bad DMA address", 20, 0x08000000, 0x0000500C, ""},
    };
    CapturedConsole lines;
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(eeDeci2Buffer, 0, sizeof(eeDeci2Buffer));
        // The filler has no terminator nearby, so copying too much shows up, and the 255-byte row
        // has enough text to reach its limit.
        std::memset(guest.Ram() + 0x5000, 'z', 2000);
        std::memset(guest.Scratch(), 0, EeMemSize::Scratch);
        if (c.textAt)
            PutText(c.textAt, "abcde");
        else
            std::memcpy(guest.Scratch() + 0x3FF0 + 12, "wxyz",
                        4); // the last 4 bytes, no terminator
        eeDeci2Addr = 0x00004000;
        guest.Write32(0x00004004, c.length);
        // Starting from a nonzero result word proves that the call clears it, including in rows
        // that copy nothing.
        guest.Write32(0x0000400C, 0xFFFFFFFF);
        guest.Write32(0x00004010, c.data);
        Syscall124(3, 0);
        EXPECT_EQ(guest.Read32(0x0000400C), 0u);
        if (c.expect)
            EXPECT_STREQ(eeDeci2Buffer, c.expect);
        else
            EXPECT_EQ(std::strlen(eeDeci2Buffer), 255u);
    }
    // The reported address is the bad data pointer plus the 12 skipped bytes.
    EXPECT_TRUE(lines.Contains(L"*ORLIX*: DMA error: 0800000c"));
}

TEST_F(DebugOutputTest, SendWithoutARegisteredPacketOrWithAnUnmappedOneDoesNothing) {
    for (u32 addr : {0u, 0x1FFFFFF0u, 0x30000000u}) {
        eeDeci2Addr = addr;
        Syscall124(3, 0);
        EXPECT_EQ(eeDeci2Buffer[0], 0);
    }
}

} // namespace
