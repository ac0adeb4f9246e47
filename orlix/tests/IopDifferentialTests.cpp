// The IOP interpreter against qemu-mipsel -cpu 24Kc on R3000A guest programs: the
// 32-bit EE bodies that are plain MIPS I (tests/guest) and the IOP's own (tests/guest-iop).
// The probe runner is held to the same reference byte for byte.

#include "IopGuestHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using IopGuestHarness::Body;
using IopGuestHarness::Programs;

std::string CaseName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    name = name.substr(name.find('/') + 1);
    return name.substr(0, name.find('.'));
}

class IopDifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(IopDifferential, InterpreterMatchesTheReference) {
    IopGuestHarness::CheckProgram(Body(GetParam()));
}

// The probe runner prints what the reference prints: the register dump of the epilogue's
// write, byte for byte (`cmp`); a body's "# differs" registers are blanked in both dumps
// first.
TEST_P(IopDifferential, ProbeRunnerPrintsWhatTheReferencePrints) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    GuestHarness::Image image;
    ASSERT_TRUE(GuestHarness::Build(Body(GetParam()), GuestHarness::Abi::O32, dir, image, "r3000"));
    const std::string ours = dir / "ours.bin", theirs = dir / "theirs.bin";
    const HostTools::Result run = HostTools::Run(std::string("'") + ORLIX_IOP_RUN + "' '" +
                                                 image.elfPath + "' > '" + ours + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(
        HostTools::Run("qemu-mipsel -cpu 24Kc '" + image.elfPath + "' > '" + theirs + "'").status,
        0);
    for (const std::string& path : {ours, theirs}) {
        std::vector<unsigned char> dump;
        ASSERT_TRUE(HostTools::ReadFile(path, dump));
        ASSERT_EQ(dump.size(), 34u * 4) << path;
        for (u32 reg : image.ignoredRegs)
            std::memset(&dump[reg * 4], 0, 4);
        ASSERT_TRUE(HostTools::WriteFile(path, dump.data(), dump.size()));
    }
    const HostTools::Result cmp = HostTools::Run("cmp '" + ours + "' '" + theirs + "'");
    EXPECT_EQ(cmp.status, 0) << cmp.output;
}

INSTANTIATE_TEST_SUITE_P(Programs, IopDifferential, ::testing::ValuesIn(Programs), CaseName);

} // namespace

#include <gtest/gtest-spi.h>

namespace {

// The check catches a wrong result: an IOP register one off from the reference.
TEST(IopDifferentialHarness, ReportsARegisterThatDiffers) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    GuestHarness::Image image;
    ASSERT_TRUE(
        GuestHarness::Build(Body("guest-iop/alu.S"), GuestHarness::Abi::O32, dir, image, "r3000"));
    GuestHarness::Regs reference, iop;
    ASSERT_TRUE(GuestHarness::RunReference(image, GuestHarness::Abi::O32, dir, reference));
    IopTestMachine machine;
    ASSERT_TRUE(IopGuestHarness::RunIop(image, machine, iop));
    iop.gpr[8] += 1;
    EXPECT_NONFATAL_FAILURE(
        GuestHarness::ExpectSameRegs(reference, iop, image, GuestHarness::Abi::O32), "register 8");
}

struct RunnerCase {
    const char* name;
    const char* args; // after the program name
    const char* file; // written to the ELF path first; null: a built body
    int status;
    const char* message;
};

// Its own errors: a limit that runs out, a CPU it does not have, a file that is no ELF.
TEST(IopProbeRunner, ReportsUsageAndInputErrors) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    GuestHarness::Image image;
    ASSERT_TRUE(GuestHarness::Build(Body("guest-iop/branches.S"), GuestHarness::Abi::O32, dir,
                                    image, "r3000"));
    const RunnerCase cases[] = {
        {"limit reached", "--limit 5", nullptr, 1, "no SYSCALL within 5 instructions"},
        {"unknown cpu", "--cpu jit", nullptr, 2, "unknown IOP CPU 'jit' (have: interp, rec)"},
        {"not an ELF", "", "plain text, long enough to be read as a header, but not an executable",
         2, "not an ELF"},
        {"short file", "",
         "\x7F"
         "EL",
         2, "shorter than an ELF header"},
    };
    for (const RunnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = image.elfPath;
        if (c.file) {
            path = dir / "bad.elf";
            ASSERT_TRUE(HostTools::WriteFile(path, c.file, std::strlen(c.file)));
        }
        const HostTools::Result r = HostTools::Run(std::string("'") + ORLIX_IOP_RUN + "' " +
                                                   c.args + " '" + path + "' 2>&1");
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

} // namespace
