// A runner of its own for the workload's IOP stage until the workload framework is there:
// the stage's two guest programs with a minimal reset stub, from the reset vector on the
// machine with the project's recording plugins, the built-in card component and an ISO.

#include "CdvdAccess.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "IopCore.h"
#include "IopMem.h"
#include "McdFile.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/Plugins.h"
#include "System/tests/PluginSupport.h"
#include "Utilities/StringHelpers.h"

#include "CapturedConsole.h"
#include "IsoImageSupport.h"
#include "TestRom.h"
#include "workload/IopStage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The image built here is entered by both CPUs at the reset vector, so the stub reads COP0
// register 15 and sends the one that reads 0x1F to iop_main. The EE takes an uncached stack, calls
// stage_iop and stores its return value at 0x00100010 before the marker 0x600DF00D at 0x00100014;
// in that order, a host that sees the marker can rely on the value. ee_crc32 is the reflected
// CRC-32: it starts from all ones and complements in the return's delay slot, so a length of 0
// gives 0.
const char Stub[] = R"(
    .set noreorder
    .text
    .globl _start
_start:
    mfc0 $8, $15
    nop
    li $9, 0x1F
    beq $8, $9, go_iop
    nop
    li $sp, 0xA01FFF00
    jal stage_iop
    nop
    lui $8, 0xA010
    sw $2, 0x10($8)
    li $9, 0x600DF00D
    sw $9, 0x14($8)
ee_done:
    b ee_done
    nop
go_iop:
    j iop_main
    nop
    .globl ee_crc32
ee_crc32:
    li $v0, -1
    beqz $a1, 3f
    nop
1:  lbu $t0, 0($a0)
    xor $v0, $v0, $t0
    li $t1, 8
2:  andi $t2, $v0, 1
    srl $v0, $v0, 1
    beqz $t2, 4f
    nop
    li $t3, 0xEDB88320
    xor $v0, $v0, $t3
4:  addiu $t1, $t1, -1
    bnez $t1, 2b
    nop
    addiu $a0, $a0, 1
    addiu $a1, $a1, -1
    bnez $a1, 1b
    nop
3:  jr $ra
    nor $v0, $v0, $0
)";

// Kept in a static because the card path hook below captures nothing; the test must set it before
// the card is opened.
std::string& CardPath() {
    static std::string path;
    return path;
}

// Assembles the three sources with the same defsym, so one symbol can alter either guest program,
// and links them into one text section. False when a step fails.
bool BuildRom(const HostTools::TempDir& dir, const std::string& defsym, std::vector<u8>& code) {
    const std::string guest = std::string(ORLIX_SOURCE_DIR) + "/orlix/tests/workload/guest/";
    // The size less 1 leaves the string's terminating zero out of the source.
    if (!HostTools::WriteFile(dir / "stub.s", Stub, sizeof(Stub) - 1)) return false;
    const std::string as = "mipsel-linux-gnu-as -EL " + defsym + " ";
    if (!HostTools::RunAll(
            {as + "-march=r5900 -o " + dir / "stub.o" + " " + dir / "stub.s",
             as + "-march=r5900 -o " + dir / "ee.o " + guest + "ee_stage_iop.s",
             as + "-march=r3000 -o " + dir / "iop.o " + guest + "iop_main.s",
             "mipsel-linux-gnu-ld -EL -Ttext=0xBFC00000 -e 0xBFC00000 -o " + dir / "rom.elf " +
                 dir / "stub.o " + dir / "ee.o " + dir / "iop.o",
             "mipsel-linux-gnu-objcopy -O binary -j .text " + dir / "rom.elf " + dir / "rom.bin"}))
        return false;
    return HostTools::ReadFile(dir / "rom.bin", code);
}

// One run: defsym changes what the guest does and damage what is expected of it, so the two must
// name the same variant.
struct Case {
    const char* name;
    const char* defsym;
    IopStage::Damage damage;
};

class WorkloadIopDev : public ::testing::TestWithParam<Case> {};

TEST_P(WorkloadIopDev, StageRunsFromReset) {
    if (!HostTools::Require("genisoimage")) return;
    const Case c = GetParam();
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    IsoImage::Tree tree(dir);
    ASSERT_TRUE(tree.AddFile(IopStage::DiscFile, IopStage::FileBytes()));
    const std::string image = dir / "disc.iso";
    ASSERT_TRUE(tree.Make(image));
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(HostTools::ReadFile(image, bytes));
    u32 lba = 0;
    // The listing gives names with the ISO 9660 version suffix; lba stays 0 when the file is not
    // listed.
    for (const IsoImage::ListedEntry& e : IsoImage::List(image)["/"])
        if (e.name == std::string(IopStage::DiscFile) + ";1") lba = e.extent;
    ASSERT_NE(0u, lba);
    // Four sectors of 2048 bytes: proves that the extent leads to the file before the guest
    // depends on it.
    ASSERT_EQ(0, std::memcmp(&bytes[lba * 2048], IopStage::FileBytes().data(), 8192));

    std::vector<u8> code;
    ASSERT_TRUE(BuildRom(dir, c.defsym, code));
    std::vector<u8> rom = TestRom::Image(code);
    // The guest gets the file's sector and the disc's sector count from the ROM, so both go in
    // before the image becomes the BIOS.
    IopStage::WriteRomInputs(rom, lba, u32(bytes.size() / 2048));
    TestRom::ScopedBios bios(rom);

    const EmuCoreConfig savedConfig = EmuConfig;
    EmuConfig.FastBoot = false;
    EmuConfig.Speedhacks.fastCDVD = true;
    EmuConfig.MultitapPort0_Enabled = false;
    EmuConfig.MultitapPort1_Enabled = false;
    CardPath() = dir / "Mcd001.ps2";
    mcdAppSeams.GetMcdFilePath = [](uint index) {
        return index == 0 ? wxString::FromUTF8(CardPath().c_str()) : wxString();
    };
    mcdAppSeams.IsMcdEnabled = [](uint index) { return index == 0; };
    sysPluginSeams = SysPluginSeams{};
    sysPluginSeams.mcdComponentApi = &FileMcdComponentApi;
    RecordingSet rec;
    SysCorePlugins& plugins = GetCorePlugins();
    plugins.Load(rec.files);
    ASSERT_TRUE(plugins.AllLoaded());
    plugins.Init();
    plugins.Open();

    cdvdSkipTrayOpen = true;
    cdvdSetIsoFilename(FromUTF8(image.c_str()));
    cdvdSelectSource(CdvdSource_Iso);
    ASSERT_TRUE(cdvdOpenMedia());
    CapturedConsole console;
    {
        TestRom::MachineFromReset machine;
        bool done = false;
        u64 steps = 0;
        // The marker is polled every 256 steps: stored at step 300, it is noticed at step 512. The
        // limit ends a run whose guest hangs.
        for (; steps < 80000000 && !done; ++steps) {
            eeInterpExecOne();
            if ((steps & 255) == 0) done = machine.EeRamWord(0x00100014) == 0x600DF00D;
        }
        ASSERT_TRUE(done) << std::hex << "IOP pc " << iopRegs.pc << " EE pc " << eeRegs.pc;
        std::printf("EE steps %llu, EE cycle %u, IOP cycle %u\n", (unsigned long long)steps,
                    eeRegs.cycle, iopRegs.cycle);
        const std::vector<u8> expected = IopStage::Expected(bytes, lba, c.damage);
        const u8* got = GuestMemory.eeMem + IopStage::Window;
        for (u32 w = 0; w < IopStage::ResultBytes / 4; ++w) {
            u32 a, b;
            std::memcpy(&a, got + 4 * w, 4);
            std::memcpy(&b, &expected[4 * w], 4);
            EXPECT_EQ(b, a) << "word " << w;
        }
        // The guest's own CRC of its block, as the stub stored it.
        EXPECT_EQ(IopStage::Crc(expected), machine.EeRamWord(0x00100010));
    }
    // A line must match a whole console entry; order and repeats are not checked.
    for (const std::string& line : IopStage::ExpectedLines(c.damage, u32(bytes.size() / 2048))) {
        bool found = false;
        for (const auto& e : console.Entries())
            found = found || e.text.ToStdString() == line;
        EXPECT_TRUE(found) << line;
    }
    // Media go before the plugins, and the seams and configuration are put back for the tests that
    // follow.
    cdvdCloseMedia();
    isoImage.Close();
    cdvdSelectSource(CdvdSource_NoDisc);
    plugins.Close();
    plugins.Shutdown();
    plugins.Unload();
    sysPluginSeams = SysPluginSeams{};
    mcdAppSeams = {};
    EmuConfig = savedConfig;

    std::vector<unsigned char> card;
    ASSERT_TRUE(HostTools::ReadFile(CardPath(), card));
    // 16384 pages of 528 bytes; page 0x123 starts at byte 153648.
    ASSERT_EQ(0x840000u, card.size());
    const u32 at = IopStage::CardPage * IopStage::CardPageBytes;
    EXPECT_EQ(IopStage::ExpectedCardPage(c.damage),
              std::vector<u8>(card.begin() + at, card.begin() + at + IopStage::CardPageBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, WorkloadIopDev,
    ::testing::Values(Case{"None", "", IopStage::Damage::None},
                      Case{"Sif", "--defsym DAMAGE_SIF=1", IopStage::Damage::Sif},
                      Case{"Cdvd", "--defsym DAMAGE_CDVD=1", IopStage::Damage::Cdvd},
                      Case{"Sio2", "--defsym DAMAGE_SIO2=1", IopStage::Damage::Sio2}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

} // namespace
