// The core thread driving the process's plugin manager over the recording plugins: the
// first resume initialises and opens them, a suspend closes them, the thread's end closes
// and shuts them down; without every plugin loaded the machine does not start.

#include "System/SysCoreThread.h"

#include "../../tests/ConsoleCapture.h"
#include "PluginSupport.h"
#include "CoreThreadTestSupport.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

using ThreadTest::ReturnsWithin;

namespace {

// Limit in milliseconds, ten seconds, for each resume, suspend, cancel and wait below.
const int Bound = 10000;

typedef std::vector<std::string> Calls;

bool Has(const Calls& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The plugin manager is shared by the whole process, so the fixture starts with an empty log and
// leaves no plugin loaded for the next test.
class CoreThreadPluginsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TakeCalls();
    }
    void TearDown() override {
        // Shutdown goes before Unload, since it calls into the libraries; the log is cleared last
        // because both steps may add to it.
        GetCorePlugins().Shutdown();
        GetCorePlugins().Unload();
        TakeCalls();
    }
    CapturedConsole console;
};

} // namespace

TEST_F(CoreThreadPluginsTest, WithoutEveryPluginLoadedTheMachineDoesNotStart) {
    IdleCoreThread core;
    // Nothing has called Load here, so the resume has to throw ThreadCreationError.
    EXPECT_TRUE(ResumeFailsToStart(core, Bound));
    EXPECT_FALSE(core.IsRunning());
}

TEST_F(CoreThreadPluginsTest, ResumeSuspendAndEndDriveThePlugins) {
    RecordingSet rec;
    GetCorePlugins().Load(rec.files);
    ASSERT_TRUE(GetCorePlugins().AllLoaded());
    // Drops what loading logged, so that `opened` holds what the resume caused.
    TakeCalls();
    {
        IdleCoreThread core;
        ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
        // The core thread opens the plugins, so the test polls for the result instead of relying
        // on Resume having returned.
        ASSERT_TRUE(ThreadTest::EventuallyTrue(
            Bound, [&]() { return GetCorePlugins().IsOpen(PluginId_DEV9); }));
        const Calls opened = TakeCalls();
        // Both calls must be present before their order is compared: a missing GSopen would give
        // end(), which lies after GSinit and would pass.
        ASSERT_TRUE(Has(opened, "GS GSinit()"));
        ASSERT_TRUE(Has(opened, "GS GSopen(ptr, \"ORLIX\", 1)"));
        EXPECT_LT(std::find(opened.begin(), opened.end(), "GS GSinit()"),
                  std::find(opened.begin(), opened.end(), "GS GSopen(ptr, \"ORLIX\", 1)"));

        ReturnsWithin(Bound, "suspend", [&]() { core.Suspend(true); });
        // Comparing the whole list also proves that a suspend shuts no plugin down.
        EXPECT_EQ(TakeCalls(), (Calls{"DEV9 DEV9close()", "FW FWclose()", "USB USBclose()",
                                      "SPU2 SPU2close()", "PAD PADclose()", "GS GSclose()"}));
        EXPECT_FALSE(GetCorePlugins().HasOpenPlugin());

        ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
        ASSERT_TRUE(ThreadTest::EventuallyTrue(
            Bound, [&]() { return GetCorePlugins().IsOpen(PluginId_DEV9); }));
        TakeCalls();
        ReturnsWithin(Bound, "shut down", [&]() { core.Cancel(true); });
        const Calls ended = TakeCalls();
        EXPECT_TRUE(Has(ended, "GS GSclose()"));
        EXPECT_TRUE(Has(ended, "GS GSshutdown()"));
        EXPECT_LT(std::find(ended.begin(), ended.end(), "GS GSclose()"),
                  std::find(ended.begin(), ended.end(), "GS GSshutdown()"));
        EXPECT_FALSE(GetCorePlugins().HasInitializedPlugin());
    }
}
