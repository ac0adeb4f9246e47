// The application's core thread and its scopes on a real machine: a ROM of the project's
// own as the BIOS (the EE and the IOP loop), the recording plugins in the plugin manager,
// and an application that runs only its executor and the machine's set-up.

#include "GuiTest.h"
#include "MachineTestApp.h"

#include "App.h"
#include "AppConfig.h"
#include "AppCoreThread.h"
#include "AppCoreThreadScopes.h"
#include "CapturedConsole.h"
#include "CorePluginsSupport.h"
#include "GsRecord.h"
#include "PluginSupport.h"
#include "SettingsTestSupport.h"
#include "BootRomSupport.h"

#include "CdvdAccess.h"
#include "EeReset.h"
#include "System/GameDatabase.h"
#include "System/Plugins.h"
#include "SysExecutor.h"
#include "ExecutorEvents.h"

#include "emitter/CpuDetect.h"

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"

#include <dirent.h>
#include <dlfcn.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <wx/log.h>

namespace {

enum {
    Started = CoreThread_Started,
    Resumed = CoreThread_Resumed,
    Suspended = CoreThread_Suspended,
    Reset = CoreThread_Reset,
    Stopped = CoreThread_Stopped
};

// The core-thread statuses as the main thread's listeners hear them.
std::mutex statusLock;
std::vector<int> statuses;
class StatusRecorder : public CoreStateSubscriber {
public:
    void DispatchEvent(const CoreThreadStatus& status) override {
        // The menu refresh after each executor round, not a change of the thread.
        if (status == CoreThread_Indeterminate) return;
        std::lock_guard<std::mutex> locker(statusLock);
        statuses.push_back(status);
    }
};
std::vector<int> TakeStatuses();
// Runs the loop until that many statuses have arrived, then takes them.
std::vector<int> TakeStatuses(size_t count) {
    RunLoopUntil([count] {
        std::lock_guard<std::mutex> locker(statusLock);
        return statuses.size() >= count;
    });
    return TakeStatuses();
}

std::vector<int> TakeStatuses() {
    std::lock_guard<std::mutex> locker(statusLock);
    std::vector<int> taken;
    taken.swap(statuses);
    return taken;
}

// The machine's application, with the hooks the core-thread tests need.
class CoreThreadTestApp : public MachineTestApp {
public:
    // The exit's stops, for the test that ends the machine's threads.
    void StopMachine() { StopMachineThreads(); }

    // Run on the core thread in place of the application's vsync work while set.
    static std::atomic<void (*)()> vsyncHook;
    void OnCoreVsync() override {
        if (void (*hook)() = vsyncHook.load()) hook();
    }
};
std::atomic<void (*)()> CoreThreadTestApp::vsyncHook{nullptr};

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
        m_statuses = std::make_unique<StatusRecorder>();
        LoadPlugins("rec_GS");
    }
    void TearDown() override {
        StopCore();
        CoreThreadTestApp::vsyncHook = nullptr;
        GetCorePlugins().Shutdown();
        GetCorePlugins().Unload();
        TakeRecordedCalls();
        m_bios.reset();
        EmuConfig = m_config;
        m_statuses.reset();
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
        m_bios = std::make_unique<TestRom::ScopedBios>(BootRomImage(eeLoop));
        // A resume applies the application's settings when they exist.
        if (g_Conf) g_Conf->EmuOptions.BiosPath = EmuConfig.BiosPath;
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
    std::unique_ptr<StatusRecorder> m_statuses;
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
    EXPECT_EQ(TakeStatuses(1), (std::vector<int>{Suspended}));

    GetCoreThread().Resume();
    EXPECT_EQ(TakeStatuses(1), (std::vector<int>{Resumed}));
    EXPECT_EQ(Mode(), ThreadMode_Opened);

    StopCore();
    EXPECT_EQ(Mode(), ThreadMode_NoThread);
    EXPECT_EQ(TakeStatuses(1), (std::vector<int>{Stopped}));

    // A thread that does not run: nothing to suspend, nothing raised (the loop has run the
    // events posted before the body).
    GetCoreThread().Suspend(true);
    DrainExecutor();
    RunInLoop([] {});
    EXPECT_EQ(Mode(), ThreadMode_NoThread);
    EXPECT_TRUE(TakeStatuses().empty());
}

TEST_F(AppCoreThreadTest, AResetFromTheMainThreadIsPostedAndTakenAtTheNextResume) {
    StartCore();
    TakeStatuses();
    for (auto reset : {&AppCoreThread::RequestReset, &AppCoreThread::ResetViaExecutor}) {
        (GetCoreThread().*reset)();
        DrainExecutor();
        EXPECT_EQ(Mode(), ThreadMode_Closed);
        EXPECT_FALSE(GetCoreThread().HasActiveMachine());
        EXPECT_TRUE(GetCoreThread().IsMachineResetPending());
        EXPECT_EQ(TakeStatuses(1), (std::vector<int>{Suspended}));
        GetCoreThread().Resume();
        EXPECT_EQ(TakeStatuses(2), (std::vector<int>{Resumed, Reset}));
        // The reset reports itself before it ends.
        EXPECT_TRUE(RunLoopUntil([] { return !GetCoreThread().IsMachineResetPending(); }));
    }
    EXPECT_TRUE(GetOrlixApp()->GetVmMemory().IsAllCommitted());
}

std::atomic<int> vsyncSuspends{0};
void SuspendFromTheCoreThread() {
    // Once: the executor closes the thread after this returns.
    if (vsyncSuspends.fetch_add(1) == 0) GetCoreThread().Suspend(true);
}

TEST_F(AppCoreThreadTest, ASuspendOnTheCoreThreadIsPostedNotWaitedFor) {
    vsyncSuspends = 0;
    CoreThreadTestApp::vsyncHook = SuspendFromTheCoreThread;
    StartCore();
    // Waiting on its own close, the core thread would never get there.
    ASSERT_TRUE(WaitForMode(ThreadMode_Closed));
    EXPECT_FALSE(GetCorePlugins().HasOpenPlugin());
    CoreThreadTestApp::vsyncHook = nullptr;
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
    m_bios = std::make_unique<TestRom::ScopedBios>(BootRomImage(MisalignedLoop));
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
        {"scopes on the executor stop directly and post nothing",
         "rec_GS",
         true,
         {Suspended, Resumed},
         [] {
             // The close inside the pause: a close made right after a pause scope's resume
             // may take the thread before it reports that resume.
             RunOnExecutor([] {
                 CoreThreadPauseScope paused;
                 EXPECT_EQ(Mode(), ThreadMode_Paused);
                 EXPECT_EQ(Queue().PendingCount(), 0);
                 {
                     CoreThreadCloseScope closed;
                     EXPECT_EQ(Mode(), ThreadMode_Closed);
                     EXPECT_EQ(Queue().PendingCount(), 0);
                     closed.AllowResume();
                 }
                 paused.AllowResume();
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

int closeInPauseReports = 0;
bool CountCloseInPauseReport(const AssertionOrigin&, const wxChar*) {
    ++closeInPauseReports;
    return false;
}

TEST_F(AppCoreThreadTest, ACloseScopeInsideAPauseScopeOfTheSameThreadFailsFast) {
    StartCore();
    CapturedConsole console;
    // Developer builds also report it as a failed check (counted here, not trapped).
    AssertionHandlerFn* const savedHandler = AssertionHandler;
    AssertionHandler = CountCloseInPauseReport;
    closeInPauseReports = 0;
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
    AssertionHandler = savedHandler;
#ifdef ORLIX_DEVBUILD
    EXPECT_EQ(closeInPauseReports, 1);
#else
    EXPECT_EQ(closeInPauseReports, 0);
#endif
    EXPECT_TRUE(console.Has(L"(CoreThreadCloseScope) A close scope was created while this "
                            L"thread holds a pause scope; the core thread stays paused."));
    ASSERT_TRUE(WaitForMode(ThreadMode_Opened));
}

// ---- settings, titles and the game database ----

GameDatabaseRecord Record(const std::vector<std::pair<const wchar_t*, const wchar_t*>>& pairs) {
    GameDatabaseRecord game;
    game.serial = L"SLUS-20001";
    for (const auto& pair : pairs)
        game.WriteString(pair.first, pair.second);
    return game;
}

TEST(ApplyGameDatabaseFixes, AppliesAndCountsTheKeysItKnows) {
    const u32 nearest = MxcsrSetRoundMode(0xFFC0, 0);
    struct Case {
        const char* name;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> pairs;
        int applied;
        std::function<bool(const EmuCoreConfig&)> holds;
        std::vector<wxString> lines; // when verbose
    };
    const Case cases[] = {
        {"an empty record", {}, 0, [](const EmuCoreConfig&) { return true; }, {}},
        {"a round mode above 3 changes nothing and does not count",
         {{L"eeRoundMode", L"4"}},
         0,
         [=](const EmuCoreConfig& c) { return c.Cpu.sseMXCSR == nearest; },
         {}},
        {"an EE round mode",
         {{L"eeRoundMode", L"3"}},
         1,
         [](const EmuCoreConfig& c) { return ((c.Cpu.sseMXCSR >> 13) & 3) == 3; },
         {L"(GameDB) Changing EE/FPU roundmode to 3 [Chop]"}},
        {"a VU round mode in hex",
         {{L"vuRoundMode", L"0x1"}},
         1,
         [=](const EmuCoreConfig& c) {
             return ((c.Cpu.sseVUMXCSR >> 13) & 3) == 1 && c.Cpu.sseMXCSR == nearest;
         },
         {L"(GameDB) Changing VU0/VU1 roundmode to 1 [NegativeInfinity]"}},
        {"EE clamp mode 2: overflow and extra overflow, not full",
         {{L"eeClampMode", L"2"}},
         1,
         [](const EmuCoreConfig& c) {
             return c.Cpu.Recompiler.fpuOverflow && c.Cpu.Recompiler.fpuExtraOverflow &&
                    !c.Cpu.Recompiler.fpuFullMode;
         },
         {L"(GameDB) Changing EE/FPU clamp mode [mode=2]"}},
        {"VU clamp mode 0 clears all three",
         {{L"vuClampMode", L"0"}},
         1,
         [](const EmuCoreConfig& c) {
             return !c.Cpu.Recompiler.vuOverflow && !c.Cpu.Recompiler.vuExtraOverflow &&
                    !c.Cpu.Recompiler.vuSignOverflow;
         },
         {L"(GameDB) Changing VU0/VU1 clamp mode [mode=0]"}},
        {"game fixes by name and Hack, on and off",
         {{L"VuAddSubHack", L"1"}, {L"OPHFlagHack", L"0"}, {L"XGKick", L"1"}},
         2,
         [](const EmuCoreConfig& c) {
             return c.Gamefixes.VuAddSubHack && !c.Gamefixes.OPHFlagHack && !c.Gamefixes.XgKickHack;
         },
         {L"(GameDB) VuAddSubHack Gamefix: Enabled", L"(GameDB) OPHFlagHack Gamefix: Disabled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool verbose : {true, false}) {
            EmuCoreConfig config;
            config.Cpu.sseMXCSR = config.Cpu.sseVUMXCSR = nearest;
            config.Cpu.Recompiler.vuOverflow = config.Cpu.Recompiler.vuSignOverflow = true;
            config.Gamefixes.OPHFlagHack = true;
            CapturedConsole console;
            EXPECT_EQ(ApplyGameDatabaseFixes(config, Record(c.pairs), verbose), c.applied);
            EXPECT_TRUE(c.holds(config));
            EXPECT_EQ(console.Lines(), verbose ? c.lines : std::vector<wxString>{});
        }
    }
}

TEST(GameCompatStatusName, NamesTheSixValuesAndNothingElse) {
    const wchar_t* names[] = {L"Unknown", L"Nothing",  L"Intro",   L"Menu",
                              L"In-Game", L"Playable", L"Perfect", L"Unknown"};
    for (int compat = 0; compat < 8; ++compat)
        EXPECT_EQ(GameCompatStatusName(compat), names[compat]) << compat;
    EXPECT_EQ(GameCompatStatusName(-1), L"Unknown");
}

// The running game's identity for a test, put back at the end.
class ScopedGame {
public:
    ScopedGame(const wxString& serial, u32 crc) : m_serial(DiscSerial), m_crc(ElfCrc) {
        Set(serial, crc);
    }
    ~ScopedGame() { Set(m_serial, m_crc); }
    static void Set(const wxString& serial, u32 crc) {
        DiscSerial = serial;
        ElfCrc = crc;
    }

private:
    wxString m_serial;
    u32 m_crc;
};

// The titles the settings set (the BIOS loader of a machine that resets sets its own).
std::vector<wxString> Titles(const CapturedConsole& console) {
    std::vector<wxString> titles;
    for (const wxString& line : console.Lines())
        if (line.StartsWith(L"[title] ") && !line.StartsWith(L"[title] Running BIOS"))
            titles.push_back(line.Mid(8));
    return titles;
}

TEST_F(AppCoreThreadTest, TheTitleNamesTheGameAndItsFixesPatchesAndStatus) {
    struct Case {
        const char* name;
        const wchar_t* serial;
        u32 crc;
        bool patches;
        const wchar_t* title;
    };
    const Case cases[] = {
        {"the BIOS alone", L"", 0, true, L"Booting PS2 BIOS... "},
        {"a game on record with patches on", L"SLUS-20001", 0x1a2b3c4d, true,
         L"Test Game (NTSC-U) [SLUS-20001] [Status = Playable] [2 Fixes] [2 Patches]"},
        {"patches off: no fixes, no patches", L"SLUS-20001", 0x1a2b3c4d, false,
         L"Test Game (NTSC-U) [SLUS-20001] [Status = Playable]"},
        {"an unknown compatibility value", L"SLES-50001", 0, true,
         L"Other Game (PAL-E) [SLES-50001] [Status = Unknown]"},
        {"a serial not on record", L"SLUS-99999", 0, true, L" [SLUS-99999]"},
        {"a CRC alone not on record", L"", 0x0badf00d, true, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedGame game(c.serial, c.crc);
        EmuCoreConfig settings = EmuConfig;
        settings.EnablePatches = c.patches;
        CapturedConsole console;
        GetCoreThread().ApplySettings(settings);
        EXPECT_EQ(Titles(console), (std::vector<wxString>{c.title}));
        EXPECT_EQ(bool(EmuConfig.EnablePatches), c.patches);
    }
}

TEST_F(AppCoreThreadTest, TheGameDatabaseFixesReachTheActiveSettingsAndAreLoggedOncePerGame) {
    ScopedGame game(L"SLUS-20001", 0x1a2b3c4d);
    EmuCoreConfig settings = EmuConfig;
    settings.EnablePatches = true;
    settings.Cpu.Recompiler.fpuOverflow = false;
    settings.Cpu.Recompiler.fpuExtraOverflow = false;
    settings.Gamefixes.FpuMulHack = false;
    const u32 roundMode = (settings.Cpu.sseMXCSR >> 13) & 3;

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "a new game" : "the same game again");
        CapturedConsole console;
        GetCoreThread().ApplySettings(settings);
        EXPECT_TRUE(EmuConfig.Cpu.Recompiler.fpuOverflow);
        EXPECT_TRUE(EmuConfig.Cpu.Recompiler.fpuExtraOverflow);
        EXPECT_FALSE(EmuConfig.Cpu.Recompiler.fpuFullMode);
        EXPECT_TRUE(EmuConfig.Gamefixes.FpuMulHack);
        EXPECT_EQ((EmuConfig.Cpu.sseMXCSR >> 13) & 3, roundMode);
        bool patchLine = false;
        for (const CapturedConsole::Line& line : console.Entries())
            if (line.text == L"(GameDB) Patches Loaded: 2") patchLine = line.color == Color_Green;
        EXPECT_EQ(patchLine, pass == 0);
        EXPECT_EQ(console.Has(L"(GameDB) FpuMulHack Gamefix: Enabled"), pass == 0);
    }
}

Semaphore* applyGateOpen = nullptr;
Semaphore* applyGateEntered = nullptr;
void WaitAtApplyGate() {
    applyGateEntered->Post();
    applyGateOpen->WaitWithoutYield();
}

TEST_F(AppCoreThreadTest, ANestedApplySettingsChangesTheTitleButAppliesNothing) {
    StartCore();
    const EmuCoreConfig before = EmuConfig;
    EmuCoreConfig outer = before;
    outer.Speedhacks.WaitLoop = !before.Speedhacks.WaitLoop;
    EmuCoreConfig nested = before;
    nested.Speedhacks.IntcStat = !before.Speedhacks.IntcStat;

    // The executor waits at a gate, so the outer call's pause waits, and the main thread
    // runs its events meanwhile; the nested call opens the gate.
    Semaphore gateOpen, gateEntered;
    applyGateOpen = &gateOpen;
    applyGateEntered = &gateEntered;
    GetOrlixApp()->GetExecutor().PostEvent(new VoidMethodEvent(WaitAtApplyGate, L"Gate"));
    gateEntered.WaitWithoutYield();

    bool nestedRan = false;
    ScopedGame game(L"", 0);
    CapturedConsole console;
    wxTheApp->CallAfter([&] {
        ScopedGame::Set(L"SLUS-99999", 0);
        GetCoreThread().ApplySettings(nested);
        nestedRan = true;
        gateOpen.Post();
    });
    GetCoreThread().ApplySettings(outer);

    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(Titles(console), (std::vector<wxString>{L"Booting PS2 BIOS... ", L" [SLUS-99999]"}));
    EXPECT_EQ(bool(EmuConfig.Speedhacks.WaitLoop), bool(outer.Speedhacks.WaitLoop));
    EXPECT_EQ(bool(EmuConfig.Speedhacks.IntcStat), bool(before.Speedhacks.IntcStat));
    ASSERT_TRUE(WaitForMode(ThreadMode_Opened));
}

TEST_F(AppCoreThreadTest, AnotherIsoMarksADiscSourceChangeTheSameDoesNot) {
    cdvdSelectSource(CdvdSource_Iso);
    cdvdSkipTrayOpen = true;
    AppCoreThread& core = GetCoreThread();
    SetLastIsoPath(L"/discs/first.iso");
    core.SetDiscSourceChangePending(false);

    struct Step {
        int source;
        const wchar_t* iso;
        bool marks;
    };
    const Step steps[] = {
        {CdvdSource_Iso, L"/discs/first.iso", false},
        {CdvdSource_Iso, L"/discs/second.iso", true},
        {CdvdSource_Iso, L"/discs/second.iso", false},
        {CdvdSource_NoDisc, L"/discs/second.iso", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(wxString(step.iso).utf8_str().data());
        RecordDiscSourceChoice(step.source, step.iso);
        EXPECT_EQ(core.IsDiscSourceChangePending(), step.marks);
        EXPECT_EQ(GetLastIsoPath(), step.iso);
        core.SetDiscSourceChangePending(false);
    }
}

TEST_F(AppCoreThreadTest, TheApplicationsSettingsApplyWithTheirSwitchesAndMarkAnotherIso) {
    SettingsHome home;
    g_Conf->EmuOptions = EmuConfig;
    g_Conf->EmuOptions.Speedhacks.WaitLoop = true;
    g_Conf->EmuOptions.Gamefixes.FpuMulHack = true;
    g_Conf->CdvdSource = CDVD_SourceType_Iso;
    cdvdSelectSource(CdvdSource_Iso);
    cdvdSkipTrayOpen = true;
    SetLastIsoPath(L"/discs/first.iso");
    AppCoreThread& core = GetCoreThread();
    core.SetDiscSourceChangePending(false);

    struct Step {
        const char* name;
        bool speedHacks, gameFixes;
        const wchar_t* iso;
        bool offMainThread;
        bool marks;
    };
    const Step steps[] = {
        {"switches off clear the hacks and fixes", false, false, L"/discs/first.iso", false, false},
        {"switches on keep them; another file marks a change", true, true, L"/discs/second.iso",
         false, true},
        {"the same file again, from a worker", true, true, L"/discs/second.iso", true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        g_Conf->EnableSpeedHacks = step.speedHacks;
        g_Conf->EnableGameFixes = step.gameFixes;
        g_Conf->CurrentIso = step.iso;
        if (step.offMainThread) {
            std::atomic<bool> done{false};
            std::thread worker([&] {
                GetOrlixApp()->SysApplySettings();
                done = true;
            });
            EXPECT_TRUE(RunLoopUntil([&] { return done.load(); }));
            worker.join();
        } else {
            GetOrlixApp()->SysApplySettings();
        }
        EXPECT_EQ(bool(EmuConfig.Speedhacks.WaitLoop), step.speedHacks);
        EXPECT_EQ(bool(EmuConfig.Gamefixes.FpuMulHack), step.gameFixes);
        EXPECT_EQ(core.IsDiscSourceChangePending(), step.marks);
        EXPECT_EQ(GetLastIsoPath(), step.iso);
        core.SetDiscSourceChangePending(false);
    }
}

TEST_F(AppCoreThreadTest, ADiscSourceChangeIsTakenAtTheNextResumeOrAtOnceByItsOwnCall) {
    // Every resume applies the application's settings and saves them: their files are set
    // up, and they hold the test's emulator settings and disc source.
    SettingsHome home;
    InitSettingsFiles(false);
    g_Conf->EmuOptions = EmuConfig;
    g_Conf->CdvdSource = CDVD_SourceType_NoDisc;
    StartCore();
    TakeStatuses();
    AppCoreThread& core = GetCoreThread();
    ASSERT_EQ(cdvdGetSourceType(), CdvdSource_NoDisc);

    // Marked while running: the source changes when the thread leaves closed (the CDVD
    // plugin: an ISO source would need a disc image to open).
    g_Conf->CdvdSource = CDVD_SourceType_Plugin;
    core.SetDiscSourceChangePending(true);
    core.Suspend();
    EXPECT_EQ(cdvdGetSourceType(), CdvdSource_NoDisc);
    core.Resume();
    EXPECT_EQ(TakeStatuses(2), (std::vector<int>{Suspended, Resumed}));
    EXPECT_EQ(cdvdGetSourceType(), CdvdSource_Plugin);
    EXPECT_FALSE(core.IsDiscSourceChangePending());

    // At once, under a pause: the plugins stay open.
    g_Conf->CdvdSource = CDVD_SourceType_NoDisc;
    core.ChangeCdvdSource();
    EXPECT_EQ(TakeStatuses(1), (std::vector<int>{Resumed}));
    EXPECT_EQ(cdvdGetSourceType(), CdvdSource_NoDisc);
    EXPECT_EQ(Mode(), ThreadMode_Opened);

    // The source in use already: nothing happens.
    core.ChangeCdvdSource();
    DrainExecutor();
    RunInLoop([] {});
    EXPECT_TRUE(TakeStatuses().empty());
}

TEST(LastIsoPath, WritersOnTwoThreadsNeverTearThePath) {
    // Long enough to live on the heap: an unguarded pair of writers frees and reuses it.
    const wxString first = wxString(L'a', 300) + L".iso";
    const wxString second = wxString(L'b', 200) + L".iso";
    std::atomic<bool> torn{false};
    auto writer = [&](const wxString& mine) {
        for (int i = 0; i < 20000; ++i) {
            SetLastIsoPath(mine);
            const wxString seen = GetLastIsoPath();
            if (seen != first && seen != second) torn = true;
        }
    };
    std::thread other(writer, second);
    writer(first);
    other.join();
    EXPECT_FALSE(torn.load());
}

// ---- a boot on the project's plugins ----

std::atomic<int> coreVsyncs{0};
void CountCoreVsync() {
    ++coreVsyncs;
}

// Last of the program: it ends the machine's threads (CTest runs each test in a process of
// its own).
TEST_F(AppCoreThreadTest, ABootOnTheProjectsPluginsRunsTheRomIntoTheGsPlugin) {
    RecordingPlugins own;
    for (int pid = 0; pid < PluginId_Count; ++pid)
        own.files[pid] = OwnPlugin(PluginKinds[pid].shortname);
    GetCorePlugins().Shutdown();
    GetCorePlugins().Unload();
    GetCorePlugins().Load(own.files);
    ASSERT_TRUE(GetCorePlugins().AllLoaded());
    const bool eeConsole = SysConsole.eeConsole.Enabled;
    SysConsole.eeConsole.Enabled = true;
    coreVsyncs = 0;
    CoreThreadTestApp::vsyncHook = CountCoreVsync;
    m_bios = std::make_unique<TestRom::ScopedBios>(BootRomImage(BootLoop));
    CapturedConsole console;

    // What the boot event does on the executor: a reset requested, then the resume.
    RunOnExecutor([] {
        GetCoreThread().RequestReset();
        GetCoreThread().Resume();
    });
    ASSERT_TRUE(RunLoopUntil([&] { return console.Has(L"GIF packet sent\n"); }, 60000));
    EXPECT_TRUE(console.Has(L"Hello from the boot ROM\nCounter interrupt taken\n"));
    // Two vsyncs of the core thread after the packet: the first one's ring packet is queued.
    const int seen = coreVsyncs;
    ASSERT_TRUE(RunLoopUntil([&] { return coreVsyncs >= seen + 2; }, 60000));

    TakeStatuses();
    {
        CoreThreadCloseScope closed;
        EXPECT_EQ(Mode(), ThreadMode_Closed);
        EXPECT_FALSE(GetCorePlugins().HasOpenPlugin());
        // Closed, the GS ring thread has handed everything to the plugin.
        const OrlixGsRecord& record = GsRecord();
        EXPECT_EQ(record.path[2].units, 2u);
        EXPECT_EQ(record.path[2].crc, BootRomPacketCrc());
        EXPECT_GE(record.vsyncs, 1u);
        closed.AllowResume();
    }
    ASSERT_TRUE(RunLoopUntil([] {
        std::lock_guard<std::mutex> locker(statusLock);
        return statuses.size() >= 2;
    }));
    EXPECT_EQ(TakeStatuses(), (std::vector<int>{Suspended, Resumed}));
    EXPECT_EQ(Mode(), ThreadMode_Opened);

    // The exit's stops leave none of the machine's threads.
    EXPECT_TRUE(HasThread("EE Core"));
    static_cast<CoreThreadTestApp*>(GetOrlixApp())->StopMachine();
    EXPECT_FALSE(HasThread("EE Core"));
    EXPECT_FALSE(HasThread("SysExecutor"));
    EXPECT_FALSE(HasThread("MTGS"));
    CoreThreadTestApp::vsyncHook = nullptr;
    SysConsole.eeConsole.Enabled = eeConsole;
}

// Ends the executor (CTest runs each test in a process of its own).
TEST_F(AppCoreThreadTest, ACancelAfterTheExecutorsQueueBeganShuttingDownDoesNothing) {
    StartCore();
    GetOrlixApp()->GetExecutor().ShutdownQueue();
    GetCoreThread().Cancel();
    EXPECT_TRUE(GetCoreThread().IsRunning());
    EXPECT_EQ(Mode(), ThreadMode_Opened);
    // What the thread's destructor does at the end of the process.
    GetCoreThread().SysCoreThread::Cancel(true);
    EXPECT_FALSE(GetCoreThread().IsRunning());
}

} // namespace

wxAppConsole* CreateGuiTestApp() {
    OrlixApp::GameDatabaseFile = wxString::FromUTF8(ORLIX_TEST_DATA_DIR "/CoreThreadGames.dbf");
    return new CoreThreadTestApp;
}
