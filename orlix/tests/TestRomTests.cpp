// A ROM of our own run from the reset vector through the real memory map and registers:
// it sets up a stack, prints a line on the SIO console with 8- and 32-bit stores, lets
// counter 0 raise its INTC line, acknowledges it, prints a second line and loops.

#include "EeReset.h"
#include "EeSysServices.h"
#include "Hw.h"
#include "HwRegs.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/TraceLog.h"

#include "ConsoleCapture.h"
#include "TestRom.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The first half of the line goes out byte by byte, the second word by word (the zero
// bytes that pad the last word are sent too).
const char RomSource[] = R"(
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    lui     $sp, 0x8001             # stack at the top of the first 64 KB of RAM
    lui     $s1, 0xB000             # the counter page through kseg1
    ori     $s0, $s1, 0xF000        # page F: INTC and SIO
    la      $a0, first_half
    jal     put_bytes
    nop
    la      $t1, second_half
words:
    lw      $t2, 0($t1)
    beq     $t2, $zero, counter
    nop
    sw      $t2, 0x180($s0)        # SIO_TXFIFO
    b       words
    addiu   $t1, $t1, 4

counter:                            # counter 0 reaches its target and raises INTC 9
    li      $t0, 0x40
    sw      $t0, 0x020($s1)        # RCNT0_TARGET
    sw      $zero, 0x000($s1)       # RCNT0_COUNT
    li      $t0, 0x0180             # counting, target interrupt, bus clock / 2
    sw      $t0, 0x010($s1)        # RCNT0_MODE
poll:
    lw      $t0, 0x000($s0)        # INTC_STAT
    andi    $t0, $t0, 0x200
    beq     $t0, $zero, poll
    nop
    li      $t0, 0x200
    sw      $t0, 0x000($s0)        # acknowledge
    lw      $t1, 0x000($s0)
    lui     $t2, 0x8000
    sw      $t1, 0x100($t2)         # what INTC_STAT reads after the acknowledge
    la      $a0, acknowledged
    jal     put_bytes
    nop
    .globl  done
done:
    b       done
    nop

put_bytes:                          # a0: zero-terminated text
    addiu   $sp, $sp, -16
    sw      $ra, 0($sp)
    sw      $a0, 4($sp)
1:  lbu     $t0, 0($a0)
    beq     $t0, $zero, 2f
    nop
    sb      $t0, 0x180($s0)
    b       1b
    addiu   $a0, $a0, 1
2:  lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 16

    .align  4
first_half:
    .asciz  "Hello from the test ROM, "
    .align  4
second_half:                        # its last word carries zero bytes after the line end
    .asciz  "run from reset to the end!\n"
    .align  2
    .word   0
acknowledged:
    .asciz  "INTC 9 raised and acknowledged\n"
)";

TEST(TestRom, RunsFromResetAndPrintsItsLineOnce) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<u8> code;
    ASSERT_TRUE(TestRom::Assemble(RomSource, dir, code));
    const u32 done = TestRom::SymbolAddress(dir, "done");
    ASSERT_NE(0u, done);

    TestRom::ScopedBios bios(TestRom::Image(code));
    const bool savedFastBoot = EmuConfig.FastBoot;
    EmuConfig.FastBoot = false;
    SysConsole.eeConsole.Enabled = true;
    {
        CapturedConsole console;
        TestRom::MachineFromReset machine;
        ASSERT_EQ(0xBFC00000u, eeRegs.pc);

        bool reached = false;
        for (u32 i = 0; i < 2000000 && !reached; ++i) {
            eeInterpExecOne();
            reached = eeRegs.pc == done;
        }
        ASSERT_TRUE(reached) << std::hex << "pc " << eeRegs.pc;

        std::vector<CapturedConsole::Piece> guest;
        for (const auto& piece : CapturedConsole::Pieces())
            if (!piece.text.empty()) guest.push_back(piece);
        const std::vector<wxString> expected = {
            L"Hello from the test ROM, run from reset to the end!\n",
            L"INTC 9 raised and acknowledged\n",
        };
        std::vector<wxString> texts;
        for (const auto& piece : guest) {
            texts.push_back(piece.text);
            EXPECT_EQ(Color_Cyan, piece.color);
        }
        EXPECT_EQ(expected, texts);

        EXPECT_EQ(0u, machine.EeRamWord(0x100) & 0x200);
        EXPECT_EQ(0x80010000u, (u32)eeRegs.GPR.r[29].lo); // the stack is balanced
    }
    SysConsole.eeConsole.Enabled = false;
    EmuConfig.FastBoot = savedFastBoot;
}

#ifdef ORLIX_TEST_ROM
std::vector<wxString> GuestLines() {
    std::vector<wxString> texts;
    for (const auto& piece : CapturedConsole::Pieces())
        if (!piece.text.empty()) texts.push_back(piece.text);
    return texts;
}

// The ROM assembled and packed at build time (the one the program's end-to-end boot uses):
// the BIOS loader takes the packed image, and the EE prints its two lines from reset, the
// second only after counter 0 raised its interrupt line, which the ROM acknowledged.
TEST(TestRom, TheBuildTimeRomPrintsItsTwoLinesFromReset) {
    std::vector<u8> image;
    ASSERT_TRUE(HostTools::ReadFile(ORLIX_TEST_ROM, image));
    ASSERT_EQ(TestRom::RomSize, image.size());

    TestRom::ScopedBios bios(image);
    const bool savedFastBoot = EmuConfig.FastBoot;
    EmuConfig.FastBoot = false;
    SysConsole.eeConsole.Enabled = true;
    {
        CapturedConsole console;
        TestRom::MachineFromReset machine;
        bool raisedAfterFirstLine = false;
        std::vector<wxString> lines;
        for (u32 i = 0; i < 2000000 && lines.size() < 2; ++i) {
            eeInterpExecOne();
            lines = GuestLines();
            if (lines.size() == 1 && (eeHwReg32(EeHwAddr::IntcStat) & 0x200))
                raisedAfterFirstLine = true;
        }
        const std::vector<wxString> expected = {L"Orlix test ROM: the EE runs from reset\n",
                                                L"Orlix test ROM: done.\n"};
        EXPECT_EQ(expected, lines);
        EXPECT_TRUE(raisedAfterFirstLine);
        EXPECT_EQ(0u, eeHwReg32(EeHwAddr::IntcStat) & 0x200);
    }
    SysConsole.eeConsole.Enabled = false;
    EmuConfig.FastBoot = savedFastBoot;
}
#endif

} // namespace
