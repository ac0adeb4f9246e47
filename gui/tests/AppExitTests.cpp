// The exit's wait for savestate writers: the 500 ms exit timer with none pending, with one
// that finishes, and with one that never does (in a child run of this program, which must
// end at once after its clean-up without touching the writer's slot).

#include "App.h"
#include "CapturedConsole.h"
#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The exit's loop: the application's main loop, run until the exit ends it; each poll (every
// 5 ms) runs the step. False when a minute passed without the exit ending the loop.
bool RunExitLoop(
    OrlixApp& app, const std::function<void()>& step = [] {}) {
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        step();
        if (std::chrono::steady_clock::now() < deadline) return;
        timedOut = true;
        app.ExitMainLoop();
    });
    poll.Start(5);
    app.MainLoop();
    poll.Stop();
    return !timedOut;
}

// The toolkit's clean-up step, which the test calls itself, and the helpers' handlers (the
// calls posted to the main thread) without the program's start-up.
class ExitTestApp : public OrlixApp {
public:
    using OrlixApp::CleanUp;
    bool InitHelpers() { return wxAppWithHelpers::OnInit(); }
};

// The exit's application as the process's application for a scope.
class ExitAppScope {
public:
    ExitAppScope() : m_previous(wxAppConsole::GetInstance()), m_app(new ExitTestApp()) {
        wxApp::SetInstance(m_app.get());
        m_app->GetTraits();
        EXPECT_TRUE(m_app->InitHelpers());
        OrlixApp::RestartExitCountdown();
    }
    ~ExitAppScope() {
        m_app.reset();
        wxApp::SetInstance(m_previous);
        wxAppWithHelpers::RecordMainThread();
    }
    ExitTestApp& App() { return *m_app; }

private:
    wxAppConsole* m_previous;
    std::unique_ptr<ExitTestApp> m_app;
};

size_t CountLines(const CapturedConsole& console, const wxString& text) {
    size_t n = 0;
    for (const wxString& line : console.Lines())
        if (line == text) ++n;
    return n;
}

const wxChar* const OnePending = L"(App) 1 saves are still pending; exit postponed...";
const wxChar* const AllDone = L"App: All pending saves completed; exiting!";

TEST(AppExit, WithNoSavePendingTheFirstTickEndsTheLoop) {
    SettingsHome home;
    CapturedConsole console;
    ExitAppScope scope;
    ExitTestApp& app = scope.App();
    app.PrepForExit();
    EXPECT_TRUE(RunExitLoop(app));
    EXPECT_EQ(0u, CountLines(console, OnePending));
    EXPECT_EQ(0u, CountLines(console, AllDone));
}

TEST(AppExit, AFinishingWriterEndsTheLoopWhenItReports) {
    SettingsHome home;
    CapturedConsole console;
    ExitAppScope scope;
    ExitTestApp& app = scope.App();
    // The writer reports from its own thread; the count is kept on the main thread.
    std::thread([&] { app.OnSaveThreadStarted(); }).join();
    ASSERT_TRUE(RunLoopUntil([&] { return app.HasPendingSaves(); }));
    app.PrepForExit();
    std::thread finisher;
    EXPECT_TRUE(RunExitLoop(app, [&] {
        // The writer ends after the exit was postponed twice.
        if (!finisher.joinable() && CountLines(console, OnePending) >= 2)
            finisher = std::thread([&] { app.OnSaveThreadFinished(); });
    }));
    ASSERT_TRUE(finisher.joinable());
    finisher.join();
    EXPECT_EQ(2u, CountLines(console, OnePending));
    EXPECT_EQ(1u, CountLines(console, AllDone));
    EXPECT_FALSE(app.HasPendingSaves());
}

// The child's part: run only when the parent names the slot.
TEST(AppExitChild, AStuckWriterIsAbandonedAtTheTwentiethTick) {
    const char* slot = std::getenv("ORLIX_TEST_STUCK_SLOT");
    if (!slot) GTEST_SKIP() << "run by AppExit.AStuckWriterIsAbandonedAndItsSlotKeepsItsFile";
    SettingsHome home;
    ExitAppScope scope;
    ExitTestApp& app = scope.App();
    CapturedConsole console;
    const std::string path = slot;
    // A writer that never gets to write: its ".tmp" file is a pipe nobody reads. Were it
    // released, it would replace the slot.
    std::thread([&app, path] {
        app.OnSaveThreadStarted();
        const int fd = open((path + ".tmp").c_str(), O_WRONLY);
        if (fd >= 0) {
            (void)!write(fd, "new", 3);
            close(fd);
            rename((path + ".tmp").c_str(), path.c_str());
        }
    }).detach();
    ASSERT_TRUE(RunLoopUntil([&] { return app.HasPendingSaves(); }));
    app.PrepForExit();
    ASSERT_TRUE(RunExitLoop(app));
    for (const wxString& line : console.Lines())
        std::fprintf(stderr, "%s\n", line.utf8_str().data());
    // The toolkit's steps after the loop, as in the program.
    app.OnExit();
    app.CleanUp();
    // The clean-up returned: the process would go on into its static destructors.
    std::fputs("CleanUp returned\n", stderr);
    std::_Exit(42);
}

TEST(AppExit, AStuckWriterIsAbandonedAndItsSlotKeepsItsFile) {
    TempFolder folder;
    const std::string slot = folder.Path() + "/slot.p2s";
    const std::string output = folder.Path() + "/output.txt";
    WriteFileText(wxString::FromUTF8(slot), "old state");
    WriteFileText(wxString::FromUTF8(slot + ".backup"), "older state");
    ASSERT_EQ(0, mkfifo((slot + ".tmp").c_str(), 0600));

    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    ChildProgram child({"/bin/sh", "-c", "exec \"$0\" \"$1\" >\"$2\" 2>&1", self,
                        "--gtest_filter=AppExitChild.AStuckWriterIsAbandonedAtTheTwentiethTick",
                        output},
                       {{"ORLIX_TEST_STUCK_SLOT", slot}});
    int status = -1;
    ASSERT_TRUE(child.WaitForExit(120000, &status));
    const std::string text = ReadFileText(wxString::FromUTF8(output));
    EXPECT_EQ(0, status) << text;
    const std::string postponed = "(App) 1 saves are still pending; exit postponed...";
    size_t lines = 0;
    for (size_t at = text.find(postponed); at != std::string::npos;
         at = text.find(postponed, at + 1))
        ++lines;
    EXPECT_EQ(19u, lines) << text;
    const size_t error = text.find("(App) 1 pending saves have exceeded OnExit threshold and are "
                                   "being prematurely terminated!");
    EXPECT_NE(std::string::npos, error) << text;
    EXPECT_GT(error, text.rfind(postponed));
    EXPECT_EQ(std::string::npos, text.find("CleanUp returned")) << text;

    EXPECT_EQ("old state", ReadFileText(wxString::FromUTF8(slot)));
    EXPECT_EQ("older state", ReadFileText(wxString::FromUTF8(slot + ".backup")));
    struct stat info = {};
    ASSERT_EQ(0, stat((slot + ".tmp").c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

} // namespace
