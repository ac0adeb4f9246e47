// The IOP from reset on the whole machine: one test ROM for both processors, which tells
// them apart by PRId (0x1F on the IOP). The EE spins while its event test runs the IOP in
// slices; the IOP's path leaves a pattern in IOP RAM.

#include "EeEventSeams.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "IopCore.h"
#include "IopMem.h"
#include "R5900.h"
#include "System/Config.h"

#include "TestRom.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char RomSource[] = R"(
    .set    noreorder
    .set    noat
    .text
    mfc0    $8, $15
    nop
    li      $9, 0x1F
    bne     $8, $9, ee_spin
    nop
    # The IOP: 16 words i * 3 + 1 at 0x80000100 (kseg0), then a done marker.
    lui     $10, 0x8000
    li      $11, 0
    li      $12, 16
1:  sll     $13, $11, 1
    addu    $13, $13, $11
    addiu   $13, $13, 1
    sll     $14, $11, 2
    addu    $14, $14, $10
    sw      $13, 0x100($14)
    addiu   $11, $11, 1
    bne     $11, $12, 1b
    nop
    li      $15, 0x600DF00D
    sw      $15, 0x1F0($10)
    .globl  iop_done
iop_done:
    b       iop_done
    nop
ee_spin:
    b       ee_spin
    nop
)";

TEST(IopFromReset, RomRunsOnTheIopInTheEeEventTestsSlices) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<u8> code;
    ASSERT_TRUE(TestRom::Assemble(RomSource, dir, code));
    TestRom::ScopedBios bios(TestRom::Image(code));
    const bool savedFastBoot = EmuConfig.FastBoot;
    EmuConfig.FastBoot = false;
    {
        TestRom::MachineFromReset machine;
        ASSERT_EQ(iopRegs.pc, 0xBFC00000u);
        ASSERT_EQ(iopRegs.cp0[IopCop0::PrId], 0x1Fu);

        bool done = false;
        for (u32 i = 0; i < 4000000 && !done; ++i) {
            eeInterpExecOne();
            done = machine.IopRamWord(0x1F0) == 0x600DF00D;
        }
        ASSERT_TRUE(done) << std::hex << "IOP pc " << iopRegs.pc << ", EE pc " << eeRegs.pc;
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(machine.IopRamWord(0x100 + 4 * i), i * 3 + 1) << i;
        EXPECT_EQ(machine.IopRamWord(0x1F4), 0u);
        EXPECT_GT(iopRegs.cycle, 100u);
        // The EE never took the IOP's path: its own RAM holds nothing there.
        EXPECT_EQ(machine.EeRamWord(0x1F0), 0u);
        // The slices kept the IOP within one slice's reach of the EE.
        EXPECT_LT(iopOwedEeCycles, 3072);
        EXPECT_GT(iopOwedEeCycles, -3072);
    }
    EmuConfig.FastBoot = savedFastBoot;
}

} // namespace
