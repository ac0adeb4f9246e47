// A block whose code cannot be emitted is compiled again with every instruction through
// the interpreter. This test program gives PREF a recompile routine of its own (the
// records' routines are weak references, so the definition below joins PREF's record in
// this program only) that records a link and then fails as an emitter does.

#include "EeRecTestSupport.h"

#include "ConsoleCapture.h"

namespace {

using namespace EeRecTest;
using namespace EeAsm;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

int s_calls;
bool s_allocationFails;
const u32 LinkKey = 0x7000;

} // namespace

void eeRec_PREF() {
    ++s_calls;
    xWrite8(0xE9);
    s32* field = reinterpret_cast<s32*>(CodeWritePtr);
    xWrite32(0);
    eeRecBlocks.LinkJump(LinkKey, field);
    if (s_allocationFails) throw Exception::RegisterAllocationFailed(L"no register left");
    throw Exception::JumpOutOfRange(L"j8 greater than 0x7f!!");
}

namespace {

TEST(EeRecRetry, ABlockThatCannotBeEmittedRunsThroughTheInterpreter) {
    for (const bool allocation : {false, true}) {
        SCOPED_TRACE(allocation ? "no register" : "jump out of range");
        EeTestMachine machine;
        RecScope rec;
        s_calls = 0;
        s_allocationFails = allocation;
        eeRecFallbackLogged = false;
        const u32 pref = I(51, 0, 0, 0);
        machine.Load(0x1000, {Addiu(1, 0, 4), pref, Addiu(1, 1, 1), pref, Jump(2, 0x2000), Nop()});
        machine.Write32(0x2000, Jump(2, 0x2000));
        CapturedConsole console;
        RunTo(eeRecompilerInterface, 0x2000);
        EXPECT_EQ(eeRegs.pc, 0x2000u);
        EXPECT_EQ(eeRegs.GPR.r[1]._u32[0], 5u);
        EXPECT_EQ(s_calls, 1) << "the second compile does not call the routine";
        size_t errors = 0;
        for (const wxString& line : console.Lines())
            errors += line.Contains(L"through the interpreter");
        EXPECT_EQ(errors, 1u);
        // The link recorded inside the abandoned code is gone with it: a block at its key
        // must not write a displacement into the code compiled over it.
        EXPECT_EQ(eeRecBlocks.links.count(LinkKey), 0u);
    }
}

} // namespace
