// A small runner for the vif stages until the workload framework runs them: the stage's
// guest source behind a minimal reset dispatch and CRC routine, run from the reset vector
// with the GS plugin on the ring; the result block, the CRC and the GS bytes are checked.

#include "EeReset.h"
#include "Gif.h"
#include "Mtgs.h"
#include "R5900.h"
#include "System/Config.h"

#include "../System/tests/PluginSupport.h"
#include "../System/tests/ThreadTestSupport.h"
#include "GsRecord.h"
#include "TestRom.h"
#include "workload/Vif0Stage.h"
#include "workload/Vif1Stage.h"

#include "CapturedConsole.h"
#include "Utilities/Exceptions.h"

#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Both processors start at the reset vector, so the one whose COP0 register 15 reads 0x1F parks in
// the iop loop. The stage returns its CRC in $2; it is stored before the 0x600DF00D marker, so a
// host that sees the marker can read the CRC. ee_crc32 takes an address in $4 and a byte count in
// $5, starts from all ones and inverts at the end, as zlib's crc32 does from seed 0; zero bytes
// give 0. With noreorder, each delay slot is filled by hand.
const char Runner[] = R"(
    .set    noreorder
    .text
    mfc0    $8, $15
    li      $9, 0x1F
    bne     $8, $9, ee
    nop
iop:
    b       iop
    nop
ee:
    li      $sp, 0xA01FFF00
    jal     STAGE
    nop
    li      $8, 0xA01F0000
    sw      $2, 4($8)
    li      $9, 0x600DF00D
    sw      $9, 0($8)
spin:
    b       spin
    nop
    .globl  ee_crc32
ee_crc32:
    li      $2, -1
    li      $10, 0xEDB88320
    beqz    $5, 3f
    nop
1:  lbu     $8, 0($4)
    xor     $2, $2, $8
    li      $9, 8
2:  andi    $11, $2, 1
    srl     $2, $2, 1
    beqz    $11, 4f
    nop
    xor     $2, $2, $10
4:  addiu   $9, $9, -1
    bnez    $9, 2b
    nop
    addiu   $5, $5, -1
    bnez    $5, 1b
    addiu   $4, $4, 1
3:  jr      $31
    nor     $2, $2, $0
)";

// A file that cannot be opened gives an empty string and no error here.
std::string ReadSource(const char* name) {
    std::ifstream in(std::string(ORLIX_SOURCE_DIR "/orlix/tests/workload/guest/") + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// RTLD_NOLOAD only finds a library that is already resident, so this works only while the GS
// plugin is loaded. The dlclose gives back just the reference taken here, and the plugin manager's
// own load keeps the function pointer valid.
OrlixGsRecord& Record() {
    void* library = dlopen(OwnPlugin("GS").utf8_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, library);
    auto get = reinterpret_cast<OrlixGsRecordFn>(dlsym(library, "OrlixGsGetRecord"));
    dlclose(library);
    return *get();
}

struct StageRun {
    std::vector<u8> result;
    u32 crc = 0;
    // For each path, units counts this run alone, crc is the chained value after the run, and
    // calls is reused to hold the chained CRC from before it.
    OrlixGsPathRecord path[3];
    std::vector<std::string> lines;
    std::vector<u8> code;
};

StageRun RunStage(const char* stage, const char* file, const std::string& defsym, u32 window,
                  u32 offset, u32 bytes) {
    StageRun run;
    HostTools::TempDir dir;
    EXPECT_TRUE(dir.ok());
    std::string source = std::string(Runner);
    // The placeholder is five characters long and its first occurrence is the jal operand. The
    // defsym text goes in front so that its symbols are set before the stage source is read.
    source.replace(source.find("STAGE"), 5, stage);
    source = defsym + source + ReadSource(file);
    EXPECT_TRUE(TestRom::Assemble(source, dir, run.code));
    TestRom::ScopedBios bios(TestRom::Image(run.code));
    const bool savedFastBoot = EmuConfig.FastBoot;
    EmuConfig.FastBoot = false;
    const EmuCoreConfig::GsOptions savedGs = EmuConfig.GS;
    EmuConfig.GS.SynchronousMTGS = EmuConfig.GS.DisableOutput = false;
    EmuConfig.GS.FrameLimitEnable = EmuConfig.GS.VsyncEnable = false;
    EmuConfig.GS.FrameSkipEnable = false;
    sysPluginSeams = SysPluginSeams{};
    MtgsConnectSeams();
    RecordingSet rec;
    rec.files[PluginId_GS] = OwnPlugin("GS");
    GetCorePlugins().Load(rec.files);
    GetCorePlugins().Open();
    {
        // The inner scope destroys the machine and the console capture before the plugins are
        // closed below.
        CapturedConsole console;
        TestRom::MachineFromReset machine;
        OrlixGsPathRecord before[3];
        // The plugin's record keeps counting from run to run, so the ring is drained first and the
        // counts so far become the baseline.
        GetMtgs().WaitUntilIdle();
        for (int p = 0; p < 3; ++p)
            before[p] = Record().path[p];
        bool done = false;
        for (u32 i = 0; i < 20000000 && !done; ++i) {
            eeInterpExecOne();
            // The marker is polled once in 1024 steps to keep the loop cheap; the guest sits in
            // its spin loop for at most 1023 steps more. RAM address 0x1F0000 is what the runner
            // writes uncached at 0xA01F0000.
            if ((i & 1023) == 0) done = machine.EeRamWord(0x1F0000) == 0x600DF00D;
        }
        EXPECT_TRUE(done) << std::hex << "EE pc " << eeRegs.pc;
        run.crc = machine.EeRamWord(0x1F0004);
        run.result.assign(GuestMemory.eeMem + window + offset,
                          GuestMemory.eeMem + window + offset + bytes);
        // Data may still be on the ring when the marker appears, so the GS thread is woken and
        // drained before its record is read.
        GetMtgs().WakeGsThread();
        GetMtgs().WaitUntilIdle();
        for (int p = 0; p < 3; ++p) {
            run.path[p] = Record().path[p];
            run.path[p].units -= before[p].units;
            run.path[p].calls -= before[p].calls;
            // The CRC of this run's bytes alone is not recoverable; keep the chained one
            // and the one before it.
            run.path[p].crc = Record().path[p].crc;
            // ExpectGs passes this as the seed to zlib's crc32: continuing the old CRC over the
            // expected bytes must give the new one.
            run.path[p].calls = before[p].crc;
        }
        for (const wxString& l : console.Lines())
            run.lines.push_back(l.ToStdString());
    }
    try {
        // An exception from Close is swallowed so that the shutdown, the unload and the restoring
        // of the settings below still happen.
        GetCorePlugins().Close();
    } catch (const Exception::BaseException&) {
    }
    GetCorePlugins().Shutdown();
    GetCorePlugins().Unload();
    MtgsDisconnectSeams();
    sysPluginSeams = SysPluginSeams{};
    EmuConfig.GS = savedGs;
    EmuConfig.FastBoot = savedFastBoot;
    return run;
}

// Takes the path as 1 to 3. The record counts units of 16 bytes, so 64 expected bytes must show up
// as 4 units.
void ExpectGs(const StageRun& run, u32 path, const std::vector<u8>& bytes) {
    const OrlixGsPathRecord& r = run.path[path - 1];
    EXPECT_EQ(bytes.size() / 16, r.units) << "PATH" << path;
    EXPECT_EQ(u32(crc32(r.calls, bytes.data(), uInt(bytes.size()))), r.crc) << "PATH" << path;
}

// The guest's chain carries the micro program word for word as the encoder builds it.
void ExpectCarries(const std::vector<u8>& code, const std::vector<u32>& program) {
    std::vector<u8> bytes(4 * program.size());
    std::memcpy(bytes.data(), program.data(), bytes.size());
    EXPECT_NE(code.end(), std::search(code.begin(), code.end(), bytes.begin(), bytes.end()));
}

// Compares word by word so that a failure names its offset; the size must be a multiple of 4. A
// size mismatch ends only this function, and the caller goes on with its other checks.
void ExpectBlock(const std::vector<u8>& expect, const std::vector<u8>& got) {
    ASSERT_EQ(expect.size(), got.size());
    for (size_t i = 0; i < expect.size(); i += 4) {
        u32 e, g;
        std::memcpy(&e, &expect[i], 4);
        std::memcpy(&g, &got[i], 4);
        EXPECT_EQ(e, g) << std::hex << "at 0x" << i;
    }
}

TEST(VifStagesRunner, Vif1) {
    const StageRun run = RunStage("stage_vif1", "ee_stage_vif1.s", "", Vif1Stage::Window,
                                  Vif1Stage::ResultOffset, Vif1Stage::ResultBytes);
    for (const std::string& l : run.lines)
        std::printf("%s\n", l.c_str());
    ExpectCarries(run.code, Vif1Stage::Program());
    const std::vector<u8> expect = Vif1Stage::Expected();
    ExpectBlock(expect, run.result);
    // The guest computed this CRC itself, so it is held against the expected block and not against
    // the bytes read back.
    EXPECT_EQ(u32(crc32(0, expect.data(), uInt(expect.size()))), run.crc);
    for (u32 p = 1; p <= 3; ++p)
        ExpectGs(run, p, Vif1Stage::GsBytes(p));
}

TEST(VifStagesRunner, Vif0) {
    const StageRun run = RunStage("stage_vif0", "ee_stage_vif0.s", "", Vif0Stage::Window,
                                  Vif0Stage::ResultOffset, Vif0Stage::ResultBytes);
    for (const std::string& l : run.lines)
        std::printf("%s\n", l.c_str());
    ExpectCarries(run.code, Vif0Stage::Program());
    const std::vector<u8> expect = Vif0Stage::Expected();
    ExpectBlock(expect, run.result);
    EXPECT_EQ(u32(crc32(0, expect.data(), uInt(expect.size()))), run.crc);
}

} // namespace

namespace {
struct DamageCase {
    // An assembler assignment put in front of the source; it must select the same damage as the
    // enumerator beside it, which picks the expected lines, block and GS bytes.
    const char* defsym;
    Vif1Stage::Damage damage;
};
class VifStagesDamage : public ::testing::TestWithParam<DamageCase> {};
TEST_P(VifStagesDamage, Vif1) {
    const StageRun run =
        RunStage("stage_vif1", "ee_stage_vif1.s", GetParam().defsym, Vif1Stage::Window,
                 Vif1Stage::ResultOffset, Vif1Stage::ResultBytes);
    std::vector<std::string> faults;
    // Console lines that mention the BIOS belong to the boot. What remains must equal the expected
    // fault lines in number, order and text.
    for (const std::string& l : run.lines)
        if (l.find("BIOS") == std::string::npos && l.find("Bios") == std::string::npos)
            faults.push_back(l);
    EXPECT_EQ(Vif1Stage::DamageLines(GetParam().damage), faults);
    const std::vector<u8> expect = Vif1Stage::Expected(GetParam().damage);
    ExpectBlock(expect, run.result);
    EXPECT_EQ(u32(crc32(0, expect.data(), uInt(expect.size()))), run.crc);
    for (u32 p = 1; p <= 3; ++p)
        ExpectGs(run, p, Vif1Stage::GsBytes(p, GetParam().damage));
}
INSTANTIATE_TEST_SUITE_P(All, VifStagesDamage,
                         ::testing::Values(DamageCase{"DAMAGE_VIF = 1\n", Vif1Stage::Damage::Vif},
                                           DamageCase{"DAMAGE_GIF = 1\n", Vif1Stage::Damage::Gif},
                                           DamageCase{"DAMAGE_VU = 1\n", Vif1Stage::Damage::Vu}));
} // namespace
