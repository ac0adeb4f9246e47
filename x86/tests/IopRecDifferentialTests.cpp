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
