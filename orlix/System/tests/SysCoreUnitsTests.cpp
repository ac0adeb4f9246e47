// The core thread's seams reach the units of this build once they are connected.

#include "System/SysCoreSeams.h"

#include "CoreThreadTestSupport.h"
#include "PatchTestSupport.h"
#include "CdvdAccess.h"
#include "CdvdBootInfo.h"
#include "EeSysServices.h"
#include "IopCore.h"
#include "IopHostDevice.h"
#include "MemoryMap.h"
#include "System/Config.h"
#include "System/ElfImage.h"
#include "System/Patch.h"
#include "System/Plugins.h"
#include "System/SysCpuProviders.h"
#include "VuDisasm.h"
#include "Vtlb.h"
#include "../../tests/EeTestMachine.h"

#include <gtest/gtest.h>

namespace {

// Checks that SysConnectCoreUnits joins the core thread's hooks and the VU disassembler's query to
// the real units, and that a boot ELF path given to an idle core thread reaches the host device.
// The tests work on process-wide globals, so TearDown clears the seams, the patch counts and the
// enable flags to keep one test's settings out of the next.
class CoreUnitsTest : public ::testing::Test {
protected:
    void TearDown() override {
        sysCoreSeams = {};
        vuDisasmVu1IsInterpreter = nullptr;
        GamePatches.Count = 0;
        GameCheats.Count = 0;
        EmuConfig.EnablePatches = false;
        EmuConfig.EnableCheats = false;
    }
};

TEST_F(CoreUnitsTest, ConnectionPointsTheSeamsAtTheUnits) {
    SysConnectCoreUnits();

    ASSERT_NE(vuDisasmVu1IsInterpreter, nullptr);
    // CpuVU1 is about to point at a local object, so the old value must be back before that object
    // goes out of scope.
    VuCpuProvider* const saved = CpuVU1;
    Vu1InterpreterProvider interpreter;
    CpuVU1 = &interpreter;
    EXPECT_TRUE(vuDisasmVu1IsInterpreter());
    // With no VU1 provider chosen the query has to answer false and not read through the null
    // pointer.
    CpuVU1 = nullptr;
    EXPECT_FALSE(vuDisasmVu1IsInterpreter());
    CpuVU1 = saved;
}

TEST_F(CoreUnitsTest, HooksApplyTheGamePatchesAndCheatsToGuestMemory) {
    EeTestMachine machine;
    GamePatches.Records[GamePatches.Count++] = WordPatch(1, 0x1000, 0x11111111); // every vsync
    GamePatches.Records[GamePatches.Count++] = WordPatch(0, 0x1004, 0x22222222); // game start
    GameCheats.Records[GameCheats.Count++] = WordPatch(1, 0x1008, 0x33333333);
    EmuConfig.EnablePatches = true;
    EmuConfig.EnableCheats = true;
    SysConnectCoreUnits();

    IdleCoreThread core;
    core.VsyncHook();
    EXPECT_EQ(VtlbRead32(0x1000), 0x11111111u);
    // The record made with 0 is enabled and loaded too, yet the vsync hook must leave it for
    // GameStartingHook.
    EXPECT_EQ(VtlbRead32(0x1004), 0u);
    EXPECT_EQ(VtlbRead32(0x1008), 0x33333333u);
    core.GameStartingHook();
    EXPECT_EQ(VtlbRead32(0x1004), 0x22222222u);
}

TEST_F(CoreUnitsTest, TheBootElfSetsTheHostDevicesRoot) {
    IdleCoreThread core;
    core.SetBootElfPath(L"/games/demo/boot.elf");
    EXPECT_EQ("/games/demo/", hleHostRoot());
    // A second path replaces the root; in both cases it is the path's directory, trailing slash
    // included.
    core.SetBootElfPath(L"/games/other/boot.elf");
    EXPECT_EQ("/games/other/", hleHostRoot());
}

} // namespace
