// The CDVD drive from reset on the whole machine: a test ROM run by both processors (told
// apart by PRId). The IOP arms DMA channel 3, issues a DVD read of four sectors through the
// drive's registers, waits for I_STAT bit 2 and then switches to PS1 mode, which restarts it
// at its reset vector; the sectors stay in IOP RAM and are checked against the image.

#include "CdvdAccess.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "IopCore.h"
#include "IopMem.h"
#include "R5900.h"
#include "System/Config.h"
#include "Utilities/StringHelpers.h"

#include "IsoImageSupport.h"
#include "TestRom.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// IOP RAM word 0x1F0 tells the two passes apart: the first pass writes 0x600DF00D there just
// before the mode switch, and RAM keeps it over the restart. On the second pass 0x1F8 is written
// before 0x1F4, so once the host sees 0xC0DE the mode register's value is already stored. BCR
// 0x00040204 asks for 4 blocks of 0x204 words, which is 516 words or 2064 bytes for each sector.
const char RomSource[] = R"(
    .set    noreorder
    .set    noat
    .text
    mfc0    $8, $15
    nop
    li      $9, 0x1F
    bne     $8, $9, ee_spin
    nop
    lui     $10, 0x8000             # IOP RAM through kseg0
    lw      $8, 0x1F0($10)
    li      $9, 0x600DF00D
    bne     $8, $9, first
    nop
    # Started again by the PS1 mode switch: note the mode register and stop.
    lui     $16, 0xBF80
    lw      $8, 0x1450($16)
    sw      $8, 0x1F8($10)
    li      $9, 0xC0DE
    sw      $9, 0x1F4($10)
    .globl  second_done
second_done:
    b       second_done
    nop
first:
    lui     $16, 0xBF80             # IOP hardware registers
    lui     $17, 0xBF40             # the drive's registers
    lw      $8, 0x10F0($16)         # DPCR: channel 3 on
    ori     $8, $8, 0x8000
    sw      $8, 0x10F0($16)
    lw      $8, 0x10F4($16)         # DICR: channel 3 interrupt on
    lui     $9, 0x0008
    or      $8, $8, $9
    sw      $8, 0x10F4($16)
    li      $8, 0x10000
    sw      $8, 0x10B0($16)         # MADR
    li      $8, 0x00040204
    sw      $8, 0x10B4($16)         # BCR: 4 blocks of 516 words
    li      $8, 0x41000200
    sw      $8, 0x10B8($16)         # CHCR
    li      $8, 16                  # sector 16
    sb      $8, 0x2005($17)
    sb      $0, 0x2005($17)
    sb      $0, 0x2005($17)
    sb      $0, 0x2005($17)
    li      $8, 4                   # 4 sectors
    sb      $8, 0x2005($17)
    sb      $0, 0x2005($17)
    sb      $0, 0x2005($17)
    sb      $0, 0x2005($17)
    sb      $0, 0x2005($17)         # retries, spindle, mode
    sb      $0, 0x2005($17)
    sb      $0, 0x2005($17)
    li      $8, 8
    sb      $8, 0x2004($17)         # DVD read
wait:
    lw      $8, 0x1070($16)         # I_STAT bit 2: the drive
    andi    $8, $8, 4
    beq     $8, $0, wait
    nop
    li      $8, 0x600DF00D
    sw      $8, 0x1F0($10)
    li      $8, 0xFE
    sb      $8, 0x2014($17)         # PS1 mode: the IOP restarts at its reset vector
never:
    b       never
    nop
ee_spin:
    b       ee_spin
    nop
)";

TEST(CdvdFromReset, RomReadsDvdSectorsByRegisterAndChannel3ThenSwitchesToPs1Mode) {
    if (!HostTools::Require("genisoimage")) return;
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string image;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(IsoImage::OneFileImage(dir, "DATA.BIN", 8 * 2048, image, bytes));

    std::vector<u8> code;
    ASSERT_TRUE(TestRom::Assemble(RomSource, dir, code));
    const u32 secondDone = TestRom::SymbolAddress(dir, "second_done");
    ASSERT_NE(0u, secondDone);
    TestRom::ScopedBios bios(TestRom::Image(code));
    const EmuCoreConfig savedConfig = EmuConfig;
    // With fast boot off, the machine runs the ROM's own code instead of being diverted to the
    // disc's executable.
    EmuConfig.FastBoot = false;
    EmuConfig.Speedhacks.fastCDVD = true;

    cdvdSkipTrayOpen = true;
    cdvdSetIsoFilename(FromUTF8(image.c_str()));
    cdvdSelectSource(CdvdSource_Iso);
    ASSERT_TRUE(cdvdOpenMedia());
    {
        // The inner scope destroys the machine before the disc is closed and EmuConfig is put
        // back.
        TestRom::MachineFromReset machine;
        ASSERT_EQ(iopRegs.pc, 0xBFC00000u);

        bool done = false;
        // Only the EE is stepped here; the IOP advances as part of that. The limit turns a ROM
        // stuck in its wait loop into a failure that shows the IOP's pc, rather than an endless
        // test.
        for (u32 i = 0; i < 8000000 && !done; ++i) {
            eeInterpExecOne();
            done = machine.IopRamWord(0x1F4) == 0xC0DE;
        }
        ASSERT_TRUE(done) << std::hex << "IOP pc " << iopRegs.pc;
        EXPECT_EQ(machine.IopRamWord(0x1F8), 8u); // the mode register the switch sets
        // The mask drops the segment bits, so the addresses match whichever segment each is given
        // in: 0xBFC00000 becomes 0x1FC00000.
        EXPECT_EQ(iopRegs.pc & 0x1FFFFFFF, secondDone & 0x1FFFFFFF);
        for (u32 s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            // Each DVD sector arrives as 2064 bytes: a 12-byte header, 2048 bytes of data and 4
            // bytes that aren't checked. The third one (s = 2) starts at 0x10000 + 4128 = 0x11020.
            const u8* at = GuestMemory.iopMem + 0x10000 + s * 2064;
            EXPECT_EQ(at[0], 0x20);
            EXPECT_EQ(at[1], 0x03);
            // The header counts sectors from 0x030000, so sector 16 is 0x030010: 0x03 in byte 1
            // and 0x10 in byte 3.
            EXPECT_EQ(at[3], u8(16 + s));
            EXPECT_EQ(std::memcmp(at + 12, &bytes[(16 + s) * 2048], 2048), 0);
        }
    }
    cdvdCloseMedia();
    isoImage.Close();
    cdvdSelectSource(CdvdSource_NoDisc);
    EmuConfig = savedConfig;
}

} // namespace
