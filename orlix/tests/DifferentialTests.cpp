// The interpreter against the reference user-mode emulators on the guest programs in
// tests/guest: the 32-bit programs under both ABIs (n32 also checks the sign extension
// of every 32-bit result), the doubleword program under n32 only.

#include "GuestHarness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using GuestHarness::Abi;

std::string Guest(const char* name) {
    return std::string(ORLIX_TEST_DATA_DIR) + "/../guest/" + name;
}

struct ProgramCase {
    const char* file;
    bool o32;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.file;
}

class Differential : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Differential, InterpreterMatchesTheReference) {
    const ProgramCase& c = GetParam();
    if (c.o32) GuestHarness::CheckProgram(Guest(c.file), Abi::O32);
    GuestHarness::CheckProgram(Guest(c.file), Abi::N32);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Differential,
    ::testing::Values(ProgramCase{"alu.S", true}, ProgramCase{"muldiv.S", true},
                      ProgramCase{"branches.S", true}, ProgramCase{"jumps.S", true},
                      ProgramCase{"memory.S", true}, ProgramCase{"doubleword.S", false}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

} // namespace

#include <gtest/gtest-spi.h>

namespace {

// The check itself catches a wrong result: an EE run that leaves one register off by one.
TEST(DifferentialHarness, ReportsARegisterThatDiffers) {
    const GuestHarness::EeRunner wrong = [](u32 stop) {
        const bool reached = GuestHarness::StepInterpreter(stop);
        eeRegs.GPR.r[8].lo += 1;
        return reached;
    };
    EXPECT_NONFATAL_FAILURE(GuestHarness::CheckProgram(Guest("alu.S"), Abi::O32, wrong),
                            "register 8");
}

} // namespace
