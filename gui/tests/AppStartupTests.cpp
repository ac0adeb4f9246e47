// The application's start-up: the host check inside the start-up guard, and the real
// program, which runs under the display and ends cleanly on SIGTERM and SIGINT.

#include "GuiTest.h"

#include "App.h"
#include "AppLaterUnits.h"
#include "CapturedConsole.h"

#include "System/States.h"

#include "emitter/CpuDetect.h"

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

namespace {

// The host processor without SSE (leaf 1 EDX bit 25).
void CpuidWithoutSse(u32 leaf, u32 regs[4]) {
    HostCpuProbe::Host().Cpuid(leaf, regs);
    if (leaf == 1) regs[3] &= ~(1u << 25);
}

struct Box {
    wxString caption;
    wxString text;
};
std::vector<Box> boxes;
void RecordBox(const wxString& caption, const wxString& text) {
    boxes.push_back({caption, text});
}

// Runs an OrlixApp's start-up as the process's application, then puts the test
// application back.
bool RunOrlixAppStartup(OrlixApp& app) {
    wxAppConsole* previous = wxAppConsole::GetInstance();
    wxApp::SetInstance(&app);
    const bool started = app.OnInit();
    wxApp::SetInstance(previous);
    wxAppWithHelpers::RecordMainThread();
    return started;
}

TEST(AppStartup, AHostWithoutSseEndsTheStartWithTheHardwareBox) {
    const HostCpuInfo savedCpu = HostCpu;
    const u32 savedMask = MxcsrMask;
    HostCpuProbe noSse = HostCpuProbe::Host();
    noSse.Cpuid = CpuidWithoutSse;
    HostCpu = HostCpuInfo();
    OrlixApp::HostProbe = &noSse;
    appLaterUnits.MessageBoxNotify = RecordBox;
    boxes.clear();

    bool started = true;
    {
        OrlixApp app;
        started = RunOrlixAppStartup(app);
        // The clean-up ran: the executor is gone before the application.
        EXPECT_FALSE(app.GetExecutor().IsRunning());
    }

    OrlixApp::HostProbe = nullptr;
    appLaterUnits.MessageBoxNotify = nullptr;
    const bool sawSse = HostCpu.Features1.hasSSE;
    HostCpu = savedCpu;
    MxcsrMask = savedMask;

    EXPECT_FALSE(started);
    EXPECT_FALSE(sawSse);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"ORLIX Error: Hardware Deficiency");
    EXPECT_EQ(boxes[0].text,
              L"SSE extensions are not available.  ORLIX requires a cpu that supports the SSE "
              L"instruction set.\n\nPress OK to close ORLIX.");
}

// The project's plugins, which the start-up loads.
void OwnPluginPaths(wxString (&files)[PluginId_Count]) {
    for (int pid = 0; pid < PluginId_Count; ++pid)
        files[pid] = wxString::FromUTF8(ORLIX_PLUGINS_DIR "/libOrlix") +
                     wxString::FromUTF8(PluginKinds[pid].shortname) + L".so";
}

TEST(AppStartup, AStartedApplicationRunsItsExecutorForTheSavestateSteps) {
    SysExecutorLog.Enabled = true;
    appLaterUnits.CollectPluginFilePaths = OwnPluginPaths;
    std::unique_ptr<CapturedConsole> console;
    {
        OrlixApp app;
        ASSERT_TRUE(RunOrlixAppStartup(app));
        EXPECT_TRUE(app.GetExecutor().IsRunning());
        // The start-up chose its own console writer: capture from here. What the executor
        // writes is read once it has ended, with the application.
        console = std::make_unique<CapturedConsole>();

        SaveLoadPending = 1;
        saveStateAppSeams.PostEvent(new ClearSavingLoadingFlagEvent());
        EXPECT_TRUE(RunLoopUntil([] { return SaveLoadPending.load() == 0; }));
    }
    SysExecutorLog.Enabled = false;
    appLaterUnits.CollectPluginFilePaths = nullptr;
    // The start-up loaded the plugins before the step ran.
    EXPECT_TRUE(GetCorePlugins().AllLoaded());
    GetCorePlugins().Unload();
    EXPECT_TRUE(console->Has(L"(kxEvtQueue:ClearSavingLoadingFlag) Executing..."));
    // The application's end disconnects the steps from its executor.
    EXPECT_EQ(saveStateAppSeams.PostEvent, nullptr);
}

TEST(AppStartup, TheProgramRunsAndEndsWithinASecondOfATerminationSignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        TempFolder home;
        ChildProgram program({ORLIX_PROGRAM}, {{"HOME", home.Path()},
                                               {"XDG_CONFIG_HOME", home.Path() + "/.config"}});
        // The executor is running: the start-up reached its guarded steps.
        ASSERT_TRUE(program.WaitForThread("SysExecutor", 30000));
        program.Signal(sig);
        int status = -1;
        ASSERT_TRUE(program.WaitForExit(1000, &status));
        EXPECT_EQ(status, 0);
    }
}

} // namespace
