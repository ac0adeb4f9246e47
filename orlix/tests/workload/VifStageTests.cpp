// The vif stages' micro programs: the words the guest's chains carry are the words the VU
// tests' encoder builds from the instruction maps, so that the expected results follow the
// program the VUs really run.

#include "Vif0Stage.h"
#include "Vif1Stage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The offset of the program's bytes in the ROM code; -1 when they are not there.
long Find(const std::vector<u8>& code, const std::vector<u32>& program) {
    std::vector<u8> bytes(4 * program.size());
    std::memcpy(bytes.data(), program.data(), bytes.size());
    const auto at = std::search(code.begin(), code.end(), bytes.begin(), bytes.end());
    return at == code.end() ? -1 : long(at - code.begin());
}

TEST(WorkloadVifStages, TheChainsCarryTheEncodersMicroPrograms) {
    const std::vector<u8> code = Workload::Code();
    ASSERT_FALSE(code.empty());
    const struct {
        const char* symbol;
        std::vector<u32> program;
    } cases[] = {
        {"vif1_program", Vif1Stage::Program()},
        {"vif0_program", Vif0Stage::Program()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        const u32 at = Workload::Symbol(c.symbol);
        ASSERT_NE(0u, at);
        EXPECT_EQ(long(at - TestRom::ResetVector), Find(code, c.program));
    }
}

} // namespace
