// The application's core thread and its scopes on a real machine: a ROM of the project's
// own as the BIOS (the EE and the IOP loop), the recording plugins in the plugin manager,
// and an application that runs only its executor and the machine's set-up.

#include "GuiTest.h"

#include "App.h"
#include "AppCoreThread.h"
#include "AppCoreThreadScopes.h"
#include "AppLaterUnits.h"
#include "CapturedConsole.h"
#include "CorePluginsSupport.h"
#include "TestRom.h"

#include "CdvdAccess.h"
#include "System/Plugins.h"

#include "Utilities/Exceptions.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

enum { Started = 1, Resumed, Suspended, Reset, Stopped };

std::mutex statusLock;
std::vector<int> statuses;
void RecordStatus(int status) {
    std::lock_guard<std::mutex> locker(statusLock);
    statuses.push_back(status);
}
std::vector<int> TakeStatuses() {
    std::lock_guard<std::mutex> locker(statusLock);
    std::vector<int> taken;
    taken.swap(statuses);
    return taken;
}

// The program's application with only its executor and the machine's one connect.
class CoreThreadTestApp : public OrlixApp {
public:
    bool OnInit() override {
        if (!wxAppWithHelpers::OnInit()) return false;
        m_executor.Start();
        SetupVirtualMachine();
        return true;
    }
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                          wxEvent& event) const override {
        try {
            wxAppWithHelpers::CallEventHandler(handler, functor, event);
        } catch (Exception::BaseException& ex) {
            RecordMainThreadError(ex.FormatDiagnosticMessage());
        }
    }
};

// The EE runs `ee`, the IOP (PRId 0x1F) loops at once.
std::string RomSource(const char* eeLoop) {
    return std::string(R"(
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    mfc0    $t0, $15
    li      $t1, 0x1F
    beq     $t0, $t1, iop
    nop
ee:
)") + eeLoop +
           R"(
iop:
    b       iop
    nop
)";
}

const char IdleLoop[] = R"(
    b       ee
    nop
)";
// A load from a misaligned address: an execution error at every pass.
const char MisalignedLoop[] = R"(
    lw      $t2, 1($zero)
    b       ee
    nop
)";

std::vector<u8> RomImage(const char* eeLoop) {
    HostTools::TempDir dir;
    std::vector<u8> code;
    EXPECT_TRUE(dir.ok() && TestRom::Assemble(RomSource(eeLoop), dir, code));
    return TestRom::Image(code);
}

SysThreadMode Mode() {
    return GetCoreThread().GetMode();
}

bool WaitForMode(SysThreadMode mode) {
    return RunLoopUntil([mode] { return Mode() == mode; }, 60000);
}

kxEvtQueue& Queue() {
    return *GetOrlixApp()->GetExecutor().GetQueue();
}

// Runs the body on the executor thread and waits for it.
std::function<void()> executorBody;
void RunExecutorBody() {
    executorBody();
}
void RunOnExecutor(std::function<void()> body) {
    executorBody = std::move(body);
    try {
        EXPECT_TRUE(GetOrlixApp()->GetExecutor().ProcessMethodSync(RunExecutorBody));
    } catch (Exception::BaseException& ex) {
        ADD_FAILURE() << ex.FormatDiagnosticMessage().utf8_str();
    }
    executorBody = nullptr;
}

// Returns once the executor has run everything posted before.
void DrainExecutor() {
    EXPECT_TRUE(GetOrlixApp()->GetExecutor().ProcessMethodSync([] {}));
}

wxString RecordingPlugin(const char* name) {
    return wxString::FromUTF8(RECORDING_PLUGINS_DIR "/") + wxString::FromUTF8(name) + L".so";
}

class AppCoreThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_config = EmuConfig;
        EmuConfig.Cpu.Recompiler.bitset = 0; // the interpreters
        EmuConfig.EnablePatches = false;
        EmuConfig.EnableCheats = false;
        EmuConfig.GS.FrameLimitEnable = false;
        cdvdSkipTrayOpen = true;
        cdvdSelectSource(CdvdSource_NoDisc);
        appLaterUnits.PostCoreThreadStatus = RecordStatus;
        LoadPlugins("rec_GS");
    }
    void TearDown() override {
        StopCore();
        appLaterUnits.PostCoreThreadStatus = nullptr;
        appLaterUnits.OnCoreVsync = nullptr;
        GetCorePlugins().Shutdown();
        GetCorePlugins().Unload();
        TakeRecordedCalls();
        m_bios.reset();
        EmuConfig = m_config;
        TakeStatuses();
        TakeMainThreadErrors();
    }

    void LoadPlugins(const char* gs) {
        GetCorePlugins().Shutdown();
        GetCorePlugins().Unload();
        RecordingPlugins rec;
        rec.files[PluginId_GS] = RecordingPlugin(gs);
        GetCorePlugins().Load(rec.files);
        ASSERT_TRUE(GetCorePlugins().AllLoaded());
    }

    // Resumes the core thread from the main thread (posted to the executor) on a new ROM.
    // Returns once the new thread has opened the plugins and reset the machine.
    void StartCore(const char* eeLoop = IdleLoop) {
        ASSERT_FALSE(GetCoreThread().IsRunning());
        // The old scope first: it puts back the setting it found.
        m_bios.reset();
        m_bios = std::make_unique<TestRom::ScopedBios>(RomImage(eeLoop));
        GetCoreThread().Resume();
        ASSERT_TRUE(RunLoopUntil(
            [] {
                std::lock_guard<std::mutex> locker(statusLock);
                return !statuses.empty() && statuses.back() == Reset;
            },
            60000));
        ASSERT_EQ(Mode(), ThreadMode_Opened);
    }
    void StopCore() {
        GetCoreThread().Cancel();
        ASSERT_TRUE(RunLoopUntil([] { return !GetCoreThread().IsRunning(); }, 60000));
    }

    EmuCoreConfig m_config;
    std::unique_ptr<TestRom::ScopedBios> m_bios;
};

TEST_F(AppCoreThreadTest, StatusesFollowTheThreadThroughResumeSuspendAndCancel) {
    StartCore();
    // The new thread closes itself at its first checkpoint; the resume opens the plugins
    // and the pending reset resets the machine.
    EXPECT_EQ(TakeStatuses(), (std::vector<int>{Started, Suspended, Resumed, Reset}));
    EXPECT_TRUE(GetCorePlugins().IsOpen(PluginId_GS));

    // Not blocking still waits until closed.
    GetCoreThread().Suspend(false);
    EXPECT_EQ(Mode(), ThreadMode_Closed);
    EXPECT_FALSE(GetCorePlugins().HasOpenPlugin());
    EXPECT_EQ(TakeStatuses(), (std::vector<int>{Suspended}));

    GetCoreThread().Resume();
    ASSERT_TRUE(WaitForMode(ThreadMode_Opened));
    EXPECT_EQ(TakeStatuses(), (std::vector<int>{Resumed}));

    StopCore();
    EXPECT_EQ(Mode(), ThreadMode_NoThread);
    EXPECT_EQ(TakeStatuses(), (std::vector<int>{Stopped}));

    // A thread that does not run: nothing to suspend, nothing raised.
    GetCoreThread().Suspend(true);
    DrainExecutor();
    EXPECT_EQ(Mode(), ThreadMode_NoThread);
    EXPECT_TRUE(TakeStatuses().empty());
}

std::atomic<int> vsyncSuspends{0};
void SuspendFromTheCoreThread() {
    // Once: the executor closes the thread after this returns.
    if (vsyncSuspends.fetch_add(1) == 0) GetCoreThread().Suspend(true);
}

TEST_F(AppCoreThreadTest, ASuspendOnTheCoreThreadIsPostedNotWaitedFor) {
    vsyncSuspends = 0;
    appLaterUnits.OnCoreVsync = SuspendFromTheCoreThread;
    StartCore();
    // Waiting on its own close, the core thread would never get there.
    ASSERT_TRUE(WaitForMode(ThreadMode_Closed));
    EXPECT_FALSE(GetCorePlugins().HasOpenPlugin());
    appLaterUnits.OnCoreVsync = nullptr;
}

TEST_F(AppCoreThreadTest, TheSeventhExecutionErrorClosesTheMachineAndTheCountStartsAgain) {
    CapturedConsole console;
    const wxString limitLine = L"Too many execution errors.  VM execution has been suspended!";
    auto errorsBeforeEachLimit = [&] {
        std::vector<int> counts;
        int errors = 0;
        for (const wxString& line : console.Lines()) {
            if (line.Find(L"Address error") != wxNOT_FOUND) ++errors;
            if (line == limitLine) {
                counts.push_back(errors);
                errors = 0;
            }
        }
        return counts;
    };

    m_bios.reset();
    m_bios = std::make_unique<TestRom::ScopedBios>(RomImage(MisalignedLoop));
    GetCoreThread().Resume();
    ASSERT_TRUE(RunLoopUntil([&] { return errorsBeforeEachLimit().size() == 1; }, 60000));
    ASSERT_TRUE(WaitForMode(ThreadMode_Closed));
    EXPECT_EQ(errorsBeforeEachLimit(), (std::vector<int>{7}));
    EXPECT_FALSE(GetCorePlugins().HasOpenPlugin());

    // Had the count not started again, the first error after the resume would close it.
    GetCoreThread().Resume();
    ASSERT_TRUE(RunLoopUntil([&] { return errorsBeforeEachLimit().size() == 2; }, 60000));
    EXPECT_EQ(errorsBeforeEachLimit(), (std::vector<int>{7, 7}));
}

// ---- scopes ----

struct ScopeCase {
    const char* name;
    const char* gs; // the GS plugin (rec_GS_open2 provides GSopen2)
    bool started;   // the core thread runs when the case begins
    std::vector<int> statuses;
    std::function<void()> body;
};

TEST_F(AppCoreThreadTest, ScopesStopTheCoreThreadAndResumeItAtTheirEnd) {
    const ScopeCase cases[] = {
        {"a pause scope inside a close scope is nested",
         "rec_GS",
         true,
         {Suspended, Resumed},
         [] {
             CoreThreadCloseScope closed;
             EXPECT_FALSE(closed.IsNested());
             EXPECT_EQ(Mode(), ThreadMode_Closed);
             EXPECT_FALSE(GetCorePlugins().HasOpenPlugin());
             {
                 CoreThreadPauseScope paused;
                 EXPECT_TRUE(paused.IsNested());
                 paused.AllowResume();
             }
             EXPECT_EQ(Mode(), ThreadMode_Closed);
             closed.AllowResume();
         }},
        {"on the executor a close scope inside a pause scope closes and resumes",
         "rec_GS",
         true,
         {Suspended, Resumed},
         [] {
             RunOnExecutor([] {
                 CoreThreadPauseScope paused;
                 EXPECT_EQ(Mode(), ThreadMode_Paused);
                 {
                     CoreThreadCloseScope closed;
                     EXPECT_FALSE(closed.IsNested());
                     EXPECT_EQ(Mode(), ThreadMode_Closed);
                     closed.AllowResume();
                 }
                 EXPECT_EQ(Mode(), ThreadMode_Opened);
                 paused.AllowResume();
             });
         }},
        {"a thread that never started is neither stopped nor resumed",
         "rec_GS",
         false,
         {},
         [] {
             {
                 CoreThreadCloseScope closed;
                 closed.AllowResume();
             }
             {
                 CoreThreadPauseScope paused;
                 paused.AllowResume();
             }
             DrainExecutor();
             EXPECT_FALSE(GetCoreThread().IsRunning());
         }},
        {"a scope that ends by an error still resumes",
         "rec_GS",
         true,
         {Suspended, Resumed},
         [] {
             try {
                 CoreThreadCloseScope closed;
                 throw Exception::RuntimeError().SetDiagMsg(L"work failed");
             } catch (Exception::RuntimeError&) {
             }
         }},
        {"a scope on the executor stops directly and posts nothing",
         "rec_GS",
         true,
         {Resumed, Suspended, Resumed},
         [] {
             RunOnExecutor([] {
                 {
                     CoreThreadPauseScope paused;
                     EXPECT_EQ(Mode(), ThreadMode_Paused);
                     EXPECT_EQ(Queue().PendingCount(), 0);
                     paused.AllowResume();
                 }
                 CoreThreadCloseScope closed;
                 EXPECT_EQ(Mode(), ThreadMode_Closed);
                 EXPECT_EQ(Queue().PendingCount(), 0);
                 closed.AllowResume();
             });
         }},
        {"without GSopen2 the dialog scope closes",
         "rec_GS",
         true,
         {Suspended, Resumed},
         [] {
             CoreThreadDialogScope dialog;
             EXPECT_FALSE(dialog.IsPause());
             EXPECT_EQ(Mode(), ThreadMode_Closed);
             EXPECT_FALSE(GetCorePlugins().HasOpenPlugin());
             dialog.AllowResume();
         }},
        {"with GSopen2 the dialog scope pauses",
         "rec_GS_open2",
         true,
         {Resumed},
         [] {
             CoreThreadDialogScope dialog;
             EXPECT_TRUE(dialog.IsPause());
             EXPECT_EQ(Mode(), ThreadMode_Paused);
             EXPECT_TRUE(GetCorePlugins().IsOpen(PluginId_GS));
             dialog.AllowResume();
         }},
    };

    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        StopCore();
        LoadPlugins(c.gs);
        if (c.started) StartCore();
        TakeStatuses();

        c.body();

        // The resume at the end is the executor's, after the scope has gone; the core
        // thread reports it once it has opened the plugins.
        DrainExecutor();
        ASSERT_TRUE(RunLoopUntil([&] {
            std::lock_guard<std::mutex> locker(statusLock);
            return statuses.size() >= c.statuses.size();
        }));
        EXPECT_EQ(TakeStatuses(), c.statuses);
        if (c.started) {
            EXPECT_EQ(Mode(), ThreadMode_Opened);
            EXPECT_TRUE(GetCorePlugins().IsOpen(PluginId_GS));
        } else {
            EXPECT_EQ(Mode(), ThreadMode_NoThread);
        }
        EXPECT_FALSE(IsCoreThreadClosedByScope());
        EXPECT_FALSE(IsCoreThreadPausedByScope());
    }
}

TEST_F(AppCoreThreadTest, ACloseScopeInsideAPauseScopeOfTheSameThreadFailsFast) {
    StartCore();
    CapturedConsole console;
    {
        CoreThreadPauseScope paused;
        EXPECT_EQ(Mode(), ThreadMode_Paused);
        {
            // Its event would wait behind the held pause event for ever.
            CoreThreadCloseScope closed;
            EXPECT_TRUE(closed.IsNested());
            EXPECT_EQ(Mode(), ThreadMode_Paused);
        }
        paused.AllowResume();
    }
    EXPECT_TRUE(console.Has(L"(CoreThreadCloseScope) A close scope was created while this "
                            L"thread holds a pause scope; the core thread stays paused."));
    ASSERT_TRUE(WaitForMode(ThreadMode_Opened));
}

} // namespace

wxAppConsole* CreateGuiTestApp() {
    return new CoreThreadTestApp;
}
