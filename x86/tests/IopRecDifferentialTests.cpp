// The IOP recompiler against qemu-mipsel -cpu 24Kc and the IOP interpreter on the same
// guest programs: the recompiler runs in ExecuteBlock slices to the epilogue's SYSCALL
// and the dumped words are compared.

#include "iR3000A.h"

#include "IopGuestHarness.h"

#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

namespace {

// The code cache commits its pages through the page-fault listeners.
class PageFaultEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!GetPageFaultSource()) CreatePageFaultSource();
    }
};
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new PageFaultEnvironment);

std::string CaseName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    name = name.substr(name.find('/') + 1);
    return name.substr(0, name.find('.'));
}

class IopRecDifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(IopRecDifferential, RecompilerMatchesTheReference) {
    IopGuestHarness::CheckProgram(IopGuestHarness::Body(GetParam()), &iopRecompilerCpu);
}

INSTANTIATE_TEST_SUITE_P(Programs, IopRecDifferential,
                         ::testing::ValuesIn(IopGuestHarness::Programs), CaseName);

} // namespace

namespace {

// orlix-iop-run --cpu rec prints what --cpu interp and the reference print.
TEST_P(IopRecDifferential, ProbeRunnerPrintsWhatTheReferencePrints) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    GuestHarness::Image image;
    ASSERT_TRUE(GuestHarness::Build(IopGuestHarness::Body(GetParam()), GuestHarness::Abi::O32, dir,
                                    image, "r3000"));
    const std::string rec = dir / "rec.bin", interp = dir / "interp.bin", qemu = dir / "qemu.bin";
    for (const auto& run :
         {std::make_pair(std::string("rec"), rec), std::make_pair(std::string("interp"), interp)}) {
        const HostTools::Result r =
            HostTools::Run(std::string("'") + ORLIX_IOP_RUN + "' --cpu " + run.first + " '" +
                           image.elfPath + "' > '" + run.second + "'");
        ASSERT_EQ(r.status, 0) << run.first << ": " << r.output;
    }
    ASSERT_EQ(
        HostTools::Run("qemu-mipsel -cpu 24Kc '" + image.elfPath + "' > '" + qemu + "'").status, 0);
    for (const std::string& path : {rec, interp, qemu}) {
        std::vector<unsigned char> dump;
        ASSERT_TRUE(HostTools::ReadFile(path, dump));
        ASSERT_EQ(dump.size(), 34u * 4) << path;
        for (u32 reg : image.ignoredRegs)
            std::memset(&dump[reg * 4], 0, 4);
        ASSERT_TRUE(HostTools::WriteFile(path, dump.data(), dump.size()));
    }
    EXPECT_EQ(HostTools::Run("cmp '" + rec + "' '" + qemu + "'").status, 0);
    EXPECT_EQ(HostTools::Run("cmp '" + rec + "' '" + interp + "'").status, 0);
}

} // namespace
