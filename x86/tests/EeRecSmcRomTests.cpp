// A ROM of our own, run from the reset vector on the real memory map with the recompiler's
// page protection live: it copies a routine into RAM and calls it, then twice rewrites the
// routine's first instruction (the character it prints on the SIO console) and calls it
// again. Both EE implementations print the same text; the recompiler's performance log
// shows the page protected, then the block of the manual page discarded.

#include "EeRecTestSupport.h"

#include "CapturedConsole.h"
#include "ConsoleCapture.h"
#include "System/Config.h"
#include "System/TraceLog.h"
#include "TestRom.h"

#include <gtest/gtest.h>

namespace {

const char RomSource[] = R"(
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    lui     $sp, 0x8001
    lui     $s1, 0xB000
    ori     $s0, $s1, 0xF000        # page F: SIO
    la      $t0, routine
    la      $t1, routine_end
    lui     $t2, 0x8002             # the routine's copy in RAM
copy:
    lw      $t3, 0($t0)
    sw      $t3, 0($t2)
    addiu   $t0, $t0, 4
    bne     $t0, $t1, copy
    addiu   $t2, $t2, 4
    lui     $t9, 0x8002
    jalr    $t9
    nop
    li      $t3, 0x24080042         # addiu $t0, $zero, 'B'
    sw      $t3, 0($t9)             # the page is protected: a fault in compiled code
    jalr    $t9
    nop
    li      $t3, 0x24080043         # addiu $t0, $zero, 'C'
    sw      $t3, 0($t9)             # the page is manual now: the block's prologue sees it
    jalr    $t9
    nop
    .globl  done
done:
    b       done
    nop

routine:
    addiu   $t0, $zero, 0x41        # 'A'
    sb      $t0, 0x180($s0)         # SIO_TXFIFO
    addiu   $t0, $zero, 0x0A
    sb      $t0, 0x180($s0)
    jr      $ra
    nop
routine_end:
)";

[[noreturn]] void LeaveAtTheEnd() {
    throw Exception::ExitCpuExecute();
}

std::string GuestText() {
    std::string text;
    for (const auto& piece : CapturedConsole::Pieces())
        if (piece.color == Color_Cyan) text += piece.text.ToStdString();
    return text;
}

class EeRecSmcRom : public ::testing::Test {
protected:
    HostTools::TempDir dir;
    std::vector<u8> code;
    u32 done = 0;

    void SetUp() override {
        HostCpu.Identify();
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(TestRom::Assemble(RomSource, dir, code));
        done = TestRom::SymbolAddress(dir, "done");
        ASSERT_NE(0u, done);
        savedFastBoot = EmuConfig.FastBoot;
        EmuConfig.FastBoot = false;
        SysConsole.eeConsole.Enabled = true;
    }
    void TearDown() override {
        SysConsole.eeConsole.Enabled = false;
        SysConsole.eeRecPerf.Enabled = false;
        EmuConfig.FastBoot = savedFastBoot;
    }

    bool savedFastBoot = false;
};

TEST_F(EeRecSmcRom, RewrittenRoutinePrintsTheSameUnderBothCpus) {
    TestRom::ScopedBios bios(TestRom::Image(code));
    std::string interpText, recText;
    {
        CapturedConsole console;
        TestRom::MachineFromReset machine;
        bool reached = false;
        for (u32 i = 0; i < 2000000 && !reached; ++i) {
            eeInterpExecOne();
            reached = eeRegs.pc == done;
        }
        ASSERT_TRUE(reached) << std::hex << "pc " << eeRegs.pc;
        interpText = GuestText();
    }
    EXPECT_EQ("A\nB\nC\n", interpText);

    SysConsole.eeRecPerf.Enabled = true;
    CapturedConsole console;
    {
        TestRom::MachineFromReset machine;
        EeRecTest::RecScope rec;
        ElfEntry = done & 0x1FFFFFFF;
        eeGameStarted = false;
        eeSysServices.GameStartingHook = &LeaveAtTheEnd;
        eeCpu = &eeRecompilerInterface;
        // A discarded manual block leaves execution; the run goes on from the same PC.
        for (int i = 0; i < 100 && !eeGameStarted; ++i)
            eeRecompilerInterface.Execute();
        eeCpu = &eeInterpreterInterface;
        eeSysServices.GameStartingHook = nullptr;
        ASSERT_TRUE(eeGameStarted) << std::hex << "pc " << eeRegs.pc;
        EXPECT_EQ(done, eeRegs.pc);
        recText = GuestText();
    }
    EXPECT_EQ(interpText, recText);
    EXPECT_TRUE(console.Contains(L"Protected page @ 0x00020")) << console.Text();
    EXPECT_TRUE(console.Contains(L"Clearing Manual Block @ 0x00020000  [size=24]"))
        << console.Text();
}

} // namespace
