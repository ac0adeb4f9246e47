// The scratchpad and IPU stages of the workload on the machine from its reset vector, with
// a boot stub of their own until the workload's framework runs them: the stub calls each
// stage, keeps its CRC and spins; the test reads the results from RAM and the PATH3
// packets from the GS ring (the ring thread is not started).

#include "EeReset.h"
#include "Gs.h"
#include "Mtgs.h"
#include "R5900.h"
#include "System/Config.h"

#include "ConsoleCapture.h"
#include "GsRingPackets.h"
#include "TestRom.h"
#include "workload/IpuStage.h"
#include "workload/SprStage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Boots the machine from its reset vector, runs the two guest stages and compares what they leave
// behind with results worked out on the host. Both processors enter this stub: the one whose PRId
// reads 0x1F spins, the other calls the stages. It stores their CRCs at 0xA0100000 and 0xA0100004,
// an uncached view of physical 0x00100000, and writes 0x600DF00D at +0x10 last, so a reader that
// sees the marker knows both CRCs are in place. RunStages polls for that marker, and the tests
// judge the StageRun it returns.
const char Boot[] = R"(
    .set    noreorder
    .text
    mfc0    $8, $15
    nop
    li      $9, 0x1F
    beq     $8, $9, iop_spin
    nop
    li      $sp, 0xA01FFF00
    jal     stage_spr
    nop
    li      $t0, 0xA0100000
    sw      $v0, 0($t0)
    jal     stage_ipu
    nop
    li      $t0, 0xA0100000
    sw      $v0, 4($t0)
    li      $t1, 0x600DF00D
    sw      $t1, 0x10($t0)
ee_done:
    b       ee_done
    nop
iop_spin:
    b       iop_spin
    nop
    .globl  ee_crc32
ee_crc32:
    li      $v0, -1
    li      $t0, 0xEDB88320
1:  beqz    $a1, 3f
    nop
    lbu     $t1, 0($a0)
    xor     $v0, $v0, $t1
    li      $t2, 8
2:  andi    $t3, $v0, 1
    srl     $v0, $v0, 1
    beqz    $t3, 4f
    nop
    xor     $v0, $v0, $t0
4:  addiu   $t2, $t2, -1
    bnez    $t2, 2b
    nop
    addiu   $a0, $a0, 1
    b       1b
    addiu   $a1, $a1, -1
3:  jr      $ra
    nor     $v0, $v0, $zero
)";

// A file that cannot be opened yields an empty string, not an error.
std::string GuestSource(const char* name) {
    std::ifstream in(std::string(ORLIX_SOURCE_DIR) + "/orlix/tests/workload/guest/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bitwise reflected CRC-32, the same steps as ee_crc32 in the boot stub, so host and guest values
// compare directly. Zero bytes give 0 in both.
u32 Crc(const u8* p, size_t n) {
    u32 c = ~0u;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The mask is all ones when the low bit is set and zero otherwise, which replaces the
        // guest loop's branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// If assembly fails, done stays false and the vectors stay empty.
struct StageRun {
    bool done = false;
    u32 sprCrc = 0, ipuCrc = 0;
    std::vector<u8> spr, ipu;
    std::vector<u8> path3;
    std::vector<wxString> lines;
};

StageRun RunStages(const std::string& defines, const std::vector<u8>& ipuStream) {
    StageRun r;
    HostTools::TempDir dir;
    EXPECT_TRUE(dir.ok());
    std::vector<u8> code;
    // The defines come first so that their symbols exist before the stage sources are assembled.
    const std::string source =
        defines + Boot + GuestSource("ee_stage_spr.s") + "\n" + GuestSource("ee_stage_ipu.s");
    if (!TestRom::Assemble(source, dir, code)) return r;
    std::vector<u8> rom = TestRom::Image(code);
    IpuStage::PlaceStream(ipuStream, rom);
    TestRom::ScopedBios bios(rom);
    const bool savedFastBoot = EmuConfig.FastBoot;
    // Changed only after the early return above, so every path that alters the setting also
    // restores it.
    EmuConfig.FastBoot = false;
    CapturedConsole console;
    {
        TestRom::MachineFromReset machine;
        // Taken before the first instruction, so only packets from this run are collected.
        const u32 ringStart = GetMtgs().GetWritePos();
        for (u32 i = 0; i < 60000000 && !r.done; ++i) {
            eeInterpExecOne();
            // Looks at RAM once in 1024 steps; the stub spins after the marker, so the extra steps
            // change nothing. The last look is at step 59,999,232.
            if ((i & 1023) == 0) r.done = machine.EeRamWord(0x00100010) == 0x600DF00D;
        }
        EXPECT_TRUE(r.done) << std::hex << "EE pc " << eeRegs.pc;
        r.sprCrc = machine.EeRamWord(0x00100000);
        r.ipuCrc = machine.EeRamWord(0x00100004);
        const u8* ram = GuestMemory.eeMem;
        r.spr.assign(ram + SprStage::Window + SprStage::ResultOffset,
                     ram + SprStage::Window + SprStage::ResultOffset + SprStage::ResultBytes);
        r.ipu.assign(ram + IpuStage::Window + IpuStage::ResultOffset,
                     ram + IpuStage::Window + IpuStage::ResultOffset + IpuStage::ResultBytes);
        // Payloads are joined in ring order, so the comparison ignores where one packet ends and
        // the next begins.
        for (const RingPacket& p : RingPacketsSince(ringStart))
            if (p.command == RingCmd_GifPath3)
                r.path3.insert(r.path3.end(), p.bytes.begin(), p.bytes.end());
    }
    EmuConfig.FastBoot = savedFastBoot;
    r.lines = console.Lines();
    return r;
}

// Empty means equal. For example, want {1, 2} and got {1, 3} give "offset 0x1: 0x3 for 0x2".
std::string FirstDifference(const std::vector<u8>& want, const std::vector<u8>& got) {
    if (want.size() != got.size())
        return "size " + std::to_string(got.size()) + " for " + std::to_string(want.size());
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i]) {
            std::ostringstream s;
            s << std::hex << "offset 0x" << i << ": 0x" << int(got[i]) << " for 0x" << int(want[i]);
            return s.str();
        }
    return "";
}

bool HasLine(const std::vector<wxString>& lines, const char* text) {
    for (const wxString& l : lines)
        if (l.Contains(text)) return true;
    return false;
}

class SprIpuStageRunner : public testing::Test {
protected:
    static void SetUpTestSuite() {
        input = new IpuStage::Input;
        ASSERT_TRUE(IpuStage::MakeInput(*input));
    }
    static void TearDownTestSuite() {
        delete input;
        input = nullptr;
    }
    // Built once and shared by both tests, which only read it.
    static inline IpuStage::Input* input = nullptr;
};

TEST_F(SprIpuStageRunner, StagesGiveTheirResults) {
    const StageRun r = RunStages("", input->stream);
    // Stops here because a failed assembly would leave r.ipu empty, with no bytes for CheckResult
    // to read.
    ASSERT_TRUE(r.done);
    const std::vector<u8> spr = SprStage::ExpectedResult(false);
    EXPECT_EQ("", FirstDifference(spr, r.spr));
    EXPECT_EQ(Crc(spr.data(), spr.size()), r.sprCrc);
    EXPECT_EQ("", FirstDifference(SprStage::Path3Bytes(), r.path3));
    EXPECT_EQ("", IpuStage::CheckResult(*input, r.ipu.data(), false));
    // This CRC is taken over the bytes read back, so it only ties the guest's CRC to its RAM;
    // CheckResult judges the content.
    EXPECT_EQ(Crc(r.ipu.data(), r.ipu.size()), r.ipuCrc);
}

TEST_F(SprIpuStageRunner, DamagedStagesReportAndGoOn) {
    const StageRun r = RunStages(".equ DAMAGE_SPR, 1\n.equ DAMAGE_IPU, 1\n", input->stream);
    ASSERT_TRUE(r.done);
    const std::vector<u8> spr = SprStage::ExpectedResult(true);
    EXPECT_EQ("", FirstDifference(spr, r.spr));
    EXPECT_EQ(Crc(spr.data(), spr.size()), r.sprCrc);
    EXPECT_TRUE(HasLine(r.lines, "SPR1 Tag BUSERR"));
    // The damage must not alter the PATH3 output: the expected bytes are those of the undamaged
    // run.
    EXPECT_EQ("", FirstDifference(SprStage::Path3Bytes(), r.path3));
    EXPECT_EQ("", IpuStage::CheckResult(*input, r.ipu.data(), true));
    EXPECT_EQ(Crc(r.ipu.data(), r.ipu.size()), r.ipuCrc);
}

} // namespace
