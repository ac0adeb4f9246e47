/*
 * Moves the emulation thread between its states and applies the application's settings to it.
 * State changes funnel through the executor: an operation called on another thread posts itself or
 * waits for its run there, then goes on to the base class. On the core thread itself the hooks
 * open and close the plugins around each resume and suspend and post a status for the main thread.
 * Settings are rebuilt on every resume and game start, so the game's identity, patches and fixes
 * are picked up then. A changed disc source or image is only marked by the main thread; the next
 * resume carries out the switch.
 */
#include "AppCoreThread.h"

#include "App.h"
#include "AppConfig.h"
#include "AppCoreThreadScopes.h"
#include "AppStatusEvents.h"
#include "ExecutorEvents.h"

#include "CdvdAccess.h"
#include "EeReset.h"
#include "Mtgs.h"
#include "R5900Exceptions.h"
#include "System/GameDatabase.h"
#include "System/Patch.h"
#include "System/Plugins.h"
#include "System/SysCpuProviders.h"
#include "System/SysHostMemory.h"

#include "emitter/CpuDetect.h"

#include <mutex>

#include <wx/datetime.h>

namespace {

// Execution errors the core thread runs on after; the next one closes the machine.
const int ExecutionErrorLimit = 7;

// Core thread only.
int executionErrorCount = 0;
// Main thread only.
wxString lastGameKey;
// How many ApplySettings calls are past their title step: 1 in the outermost, 2 or more in one
// entered while another is still active.
int applySettingsNesting = 0;

// Written by the main thread (settings applied) and by the boot event on the executor. A
// plain lock: the main thread must not run its events while it holds it.
std::mutex& LastIsoLock() {
    // Built on first use, so a caller running during static initialisation still finds a
    // constructed lock.
    static std::mutex lock;
    return lock;
}
wxString& LastIsoPath() {
    static wxString path;
    return path;
}

SysExecutorThread* Executor() {
    OrlixApp* app = GetOrlixApp();
    return app ? &app->GetExecutor() : nullptr;
}

// False without an application object too; the operations below then take their posting path,
// where the event is dropped.
bool IsOnExecutor() {
    SysExecutorThread* executor = Executor();
    return executor && executor->IsExecutorThread();
}

// The asynchronous hand-over; without a queue the event is dropped.
void PostToExecutor(FnPtr_CoreThreadMethod method) {
    if (SysExecutorThread* executor = Executor())
        executor->PostEvent(new CoreThreadMethodEvent(method));
}

// The qualified call skips the virtual Suspend, which would lead back into AppCoreThread::Suspend
// and its hand-over to this very function.
void SuspendOnExecutor() {
    GetCoreThread().SysThreadStateBase::Suspend(true);
}

// Qualified for the same reason as in SuspendOnExecutor: the virtual Cancel is what hands over to
// this function.
void CancelOnExecutor() {
    GetCoreThread().SysCoreThread::Cancel(wxTimeSpan::Seconds(4));
}

// The application settings the core thread reads; without a settings object no disc source
// is configured (-1) and no setting overrides.
int ConfiguredCdvdSource() {
    return g_Conf ? int(g_Conf->CdvdSource) : -1;
}

// Works on the caller's copy, so the user's stored choices survive while the switches are off. It
// runs before the game database is consulted: a fix named there is still set with EnableGameFixes
// off.
void ApplyAppOverrides(EmuCoreConfig& fixup) {
    if (!g_Conf) return;
    if (!g_Conf->EnableSpeedHacks) {
        fixup.Speedhacks.bitset = 0;
        fixup.Speedhacks.EECycleRate = 0;
        fixup.Speedhacks.VUCycleSteal = 0;
    }
    if (!g_Conf->EnableGameFixes) fixup.Gamefixes.bitset = 0;
}

// Posted: the settings object may be gone by the time it runs.
void SaveSettingsOnMainThread() {
    if (g_Conf) GuiConfig_SaveAll();
}

SysHostMemory* VmMemory() {
    OrlixApp* app = GetOrlixApp();
    return app ? &app->GetVmMemory() : nullptr;
}

void SetConsoleTitle(const wxString& title) {
    // SetTitle is a function pointer that may be unset.
    if (MainConsole.SetTitle) MainConsole.SetTitle(title);
}

// Raised for the length of an ApplySettings, also when an error leaves it.
struct NestingCount {
    NestingCount() { ++applySettingsNesting; }
    ~NestingCount() { --applySettingsNesting; }
    bool IsNested() const { return applySettingsNesting >= 2; }
};

} // namespace

AppCoreThread& GetCoreThread() {
    static AppCoreThread core;
    return core;
}

wxString GetLastIsoPath() {
    std::lock_guard<std::mutex> locker(LastIsoLock());
    // The deep copy is made while the lock is held, so the caller shares no string buffer with a
    // thread that later writes the path.
    return LastIsoPath().Clone();
}

void SetLastIsoPath(const wxString& path) {
    // Copied before locking, which keeps the lock down to the assignment.
    const wxString copy = path.Clone();
    std::lock_guard<std::mutex> locker(LastIsoLock());
    LastIsoPath() = copy;
}

void SelectDiscSource(int source) {
    cdvdSetIsoFilename(GetLastIsoPath());
    cdvdSelectSource(source);
}

// Only ever raises the pending flag, never lowers it: choosing another source and then going back
// before a resume still makes ResumeHook reselect the source.
void RecordDiscSourceChoice(int configuredSource, const wxString& currentIso) {
    AppCoreThread& core = GetCoreThread();
    if (configuredSource != cdvdGetSourceType())
        core.SetDiscSourceChangePending(true);
    else if (configuredSource == CdvdSource_Iso && currentIso != GetLastIsoPath())
        core.SetDiscSourceChangePending(true);
    // Must stay after the comparison: recorded earlier, the two paths would be equal and a changed
    // image would go unnoticed.
    SetLastIsoPath(currentIso);
}

AppCoreThread::AppCoreThread() : m_discSourceChangePending(false) {}

AppCoreThread::~AppCoreThread() {
    try {
        // The base's Cancel is called directly because the override does nothing without a live
        // executor queue, which may be gone when this static object is destroyed. No exception may
        // leave a destructor, hence the catch-all.
        machineActive = false;
        _parent::Cancel(true);
    }
    DESTRUCTOR_CATCHALL
}

// --------------------------------------------------------------------------------------
//  State changes, run on the executor
// --------------------------------------------------------------------------------------

void AppCoreThread::Suspend(bool) {
    if (!IsRunning()) return;
    const SysThreadMode now = GetMode();
    if (now == ThreadMode_NoThread || now == ThreadMode_Closed) return;

    SysExecutorThread* executor = Executor();
    // The core thread cannot wait for its own close: the executor does it later.
    if (IsCallingThread()) {
        if (executor) executor->PostSuspendRequest();
        return;
    }
    // When the hand-over returns false the close has not been done elsewhere, so it is done on the
    // calling thread.
    if (executor && executor->ProcessMethodSync(SuspendOnExecutor)) return;
    _parent::Suspend(true);
}

void AppCoreThread::Resume() {
    if (!IsOnExecutor()) {
        PostToExecutor(&AppCoreThread::Resume);
        return;
    }
    // Comes before the base's resume because the resumed thread opens the plugins in ResumeHook.
    // If Init throws, the thread is not resumed.
    GetCorePlugins().Init();
    _parent::Resume();
}

void AppCoreThread::Cancel(bool) {
    SysExecutorThread* executor = Executor();
    kxEvtQueue* queue = executor ? executor->GetQueue() : nullptr;
    if (!queue || queue->IsShuttingDown()) return;
    if (executor->ProcessMethodSync(CancelOnExecutor)) return;
    // Unlike Suspend there is no fallback for other threads: if the hand-over fails away from the
    // executor, nothing is cancelled.
    if (executor->IsExecutorThread()) CancelOnExecutor();
}

void AppCoreThread::RequestReset() {
    if (!IsOnExecutor()) {
        PostToExecutor(&AppCoreThread::RequestReset);
        return;
    }
    _parent::RequestReset();
}

void AppCoreThread::ResetViaExecutor() {
    if (!IsOnExecutor()) {
        PostToExecutor(&AppCoreThread::ResetViaExecutor);
        return;
    }
    // Goes first because it waits until the core thread is suspended; otherwise memory and caches
    // would be taken away from running code.
    RequestReset();
    if (SysHostMemory* memory = VmMemory()) memory->DecommitAll();
    SysResetExecutionCaches();
}

void AppCoreThread::ChangeCdvdSource() {
    if (!IsOnExecutor()) {
        PostToExecutor(&AppCoreThread::ChangeCdvdSource);
        return;
    }
    const int source = ConfiguredCdvdSource();
    // A new ISO file under an unchanged source is not handled here; that goes through the pending
    // flag and ResumeHook.
    if (source < 0 || source == cdvdGetSourceType()) return;

    CoreThreadPauseScope paused;
    // Only the disc plugin is closed. If the machine was running, the resume at the end of the
    // scope opens it again through ResumeHook.
    GetCorePlugins().ClosePlugin(PluginId_CDVD);
    SelectDiscSource(source);
    paused.AllowResume();
}

void AppCoreThread::RecoverStateUnderPause(SafeArray<u8>& buffer) {
    CoreThreadPauseScope paused;
    LoadStateFromBuffer(buffer);
    paused.AllowResume();
}

void AppCoreThread::PostStatusEvent(CoreThreadStatus status) {
    if (OrlixApp* app = GetOrlixApp()) PostEventClone(app, CoreStateChangedEvent(status));
}

// --------------------------------------------------------------------------------------
//  Settings (main thread)
// --------------------------------------------------------------------------------------

void OrlixApp::SysApplySettings() {
    // PrepareResume gets here from the core thread, which then waits while the main thread does
    // the work.
    if (InvokeOnMainThreadSync(&OrlixApp::SysApplySettings)) return;
    // Without an application settings object there is nothing to apply.
    if (!g_Conf) return;
    GetCoreThread().ApplySettings(g_Conf->EmuOptions);
    RecordDiscSourceChoice(g_Conf->CdvdSource, g_Conf->CurrentIso);
}

// Layers the settings on a copy: the caller's values, the application's switches, the CPU sanity
// check, then the game database. The title is set before the nesting and equality tests, so it is
// refreshed even when the settings themselves stay as they are.
void AppCoreThread::ApplySettings(const EmuCoreConfig& src) {
    EmuCoreConfig fixup(src);
    ApplyAppOverrides(fixup);
    fixup.ApplyCpuSanityCheck();

    wxString gameCrc, gameSerial, gameName, gameCompat, gameFixes, gamePatches, gameCheats;
    if (ElfCrc != 0) gameCrc.Printf(L"%8.8x", ElfCrc);
    if (!DiscSerial.empty()) gameSerial = L" [" + DiscSerial + L"]";

    const wxString newGameKey = SysGetGameIdentifier();
    // This runs again on each resume; comparing keys keeps the database messages to the first pass
    // for a game.
    const bool keyChanged = newGameKey != lastGameKey;
    lastGameKey = newGameKey;

    OrlixApp* app = GetOrlixApp();
    if (!newGameKey.empty() && app) {
        GameDatabaseRecord game;
        if (app->OpenGameDatabase().LookupRecord(game, newGameKey)) {
            gameName = game.GetString(L"Name") + L" (" + game.GetString(L"Region") + L")";
            gameCompat = L" [Status = " + GameCompatStatusName(game.GetU32(L"Compat")) + L"]";
            // Governs the database fixes as well as the patches: with it off, the record only
            // supplies text for the title.
            if (fixup.EnablePatches) {
                if (const int patches = LoadGameDbPatches(&game, gameCrc)) {
                    gamePatches.Printf(L" [%d Patches]", patches);
                    if (keyChanged)
                        MainConsole.WriteLineColored(
                            Color_Green, wxString::Format(L"(GameDB) Patches Loaded: %d", patches));
                }
                if (const int fixes = ApplyGameDatabaseFixes(fixup, game, keyChanged))
                    gameFixes.Printf(L" [%d Fixes]", fixes);
            }
        }
    }

    // No name, serial or CRC means no game is known yet.
    if (gameName.empty() && gameSerial.empty() && gameCrc.empty())
        gameName = L"Booting PS2 BIOS... ";

    if (fixup.EnableCheats) {
        if (const int cheats = LoadCheatFile(gameCrc)) gameCheats.Printf(L" [%d Cheats]", cheats);
    }

    SetConsoleTitle(gameName + gameSerial + gameCompat + gameFixes + gamePatches + gameCheats);

    const NestingCount nesting;
    // An inner call stops here, before it could open a pause scope or apply settings underneath
    // the outer one.
    if (nesting.IsNested()) return;
    // Equal settings return early, so a running machine is not paused for nothing.
    if (EmuCoreConfig::IsEqual(fixup, EmuConfig)) return;
    // Below Opened the thread is not executing the machine, so no pause is needed.
    // GameStartingHook relies on this branch.
    if (GetMode() < ThreadMode_Opened) {
        _parent::ApplySettings(fixup);
        return;
    }
    CoreThreadPauseScope paused;
    _parent::ApplySettings(fixup);
    paused.AllowResume();
}

wxString GameCompatStatusName(int compat) {
    switch (compat) {
    case 1:
        return L"Nothing";
    case 2:
        return L"Intro";
    case 3:
        return L"Menu";
    case 4:
        return L"In-Game";
    case 5:
        return L"Playable";
    case 6:
        return L"Perfect";
    default:
        return L"Unknown";
    }
}

int ApplyGameDatabaseFixes(EmuCoreConfig& dest, const GameDatabaseRecord& game, bool verbose) {
    int applied = 0;
    auto log = [verbose](const wxString& line) {
        if (verbose) MainConsole.WriteLine(line);
    };

    // Round modes above 3 do not exist: the value is ignored, not wrapped.
    if (game.HasKey(L"eeRoundMode")) {
        const u32 mode = game.GetU32ByAsciiKey("eeRoundMode");
        if (mode <= 3) {
            dest.Cpu.sseMXCSR = MxcsrSetRoundMode(dest.Cpu.sseMXCSR, mode);
            log(wxString::Format(L"(GameDB) Changing EE/FPU roundmode to %d [%s]", int(mode),
                                 SseRoundModeName(int(mode))));
            ++applied;
        }
    }
    if (game.HasKey(L"vuRoundMode")) {
        const u32 mode = game.GetU32ByAsciiKey("vuRoundMode");
        if (mode <= 3) {
            dest.Cpu.sseVUMXCSR = MxcsrSetRoundMode(dest.Cpu.sseVUMXCSR, mode);
            log(wxString::Format(L"(GameDB) Changing VU0/VU1 roundmode to %d [%s]", int(mode),
                                 SseRoundModeName(int(mode))));
            ++applied;
        }
    }
    if (game.HasKey(L"eeClampMode")) {
        const u32 clamp = game.GetU32ByAsciiKey("eeClampMode");
        // The levels are cumulative: 2 sets the first two flags and clears fpuFullMode, 0 clears
        // all three, and anything above 3 acts like 3. A record can therefore lower the user's
        // clamping as well as raise it.
        dest.Cpu.Recompiler.fpuOverflow = clamp >= 1;
        dest.Cpu.Recompiler.fpuExtraOverflow = clamp >= 2;
        dest.Cpu.Recompiler.fpuFullMode = clamp >= 3;
        log(wxString::Format(L"(GameDB) Changing EE/FPU clamp mode [mode=%d]", int(clamp)));
        ++applied;
    }
    if (game.HasKey(L"vuClampMode")) {
        const u32 clamp = game.GetU32ByAsciiKey("vuClampMode");
        // Same ladder as for the EE: mode 1 leaves only vuOverflow set, mode 3 sets all three.
        dest.Cpu.Recompiler.vuOverflow = clamp >= 1;
        dest.Cpu.Recompiler.vuExtraOverflow = clamp >= 2;
        dest.Cpu.Recompiler.vuSignOverflow = clamp >= 3;
        log(wxString::Format(L"(GameDB) Changing VU0/VU1 clamp mode [mode=%d]", int(clamp)));
        ++applied;
    }
    for (int id = 0; id < GamefixId_COUNT; ++id) {
        const GamefixId fix = GamefixId(id);
        const wxString key = wxString(EmuCoreConfig::GamefixFlags::GetName(fix)) + L"Hack";
        if (!game.HasKey(key)) continue;
        // A key that is present but false switches off a fix the user had enabled, and still
        // counts as applied.
        const bool enabled = game.GetBool(key);
        dest.Gamefixes.SetById(fix, enabled);
        log(wxString::Format(L"(GameDB) %s Gamefix: ", key) + (enabled ? L"Enabled" : L"Disabled"));
        ++applied;
    }
    return applied;
}

// --------------------------------------------------------------------------------------
//  On the core thread
// --------------------------------------------------------------------------------------

void AppCoreThread::RunTask() {
    PostStatusEvent(CoreThread_Started);
    // Each new run of the thread starts with a fresh error budget.
    executionErrorCount = 0;
    _parent::RunTask();
}

void AppCoreThread::OnCleanupInThread() {
    mode.store(ThreadMode_Closing);
    PostStatusEvent(CoreThread_Stopped);
    _parent::OnCleanupInThread();
}

void AppCoreThread::PrepareResume() {
    if (OrlixApp* app = GetOrlixApp()) {
        app->SysApplySettings();
        // Posted rather than waited for, so the resume is not held up by the saving.
        if (g_Conf) app->PostMethodAsync(SaveSettingsOnMainThread);
    }
    _parent::PrepareResume();
}

void AppCoreThread::CloseHook() {
    // Closed before the status is posted, so listeners hear of the suspension after the plugins'
    // Close has returned.
    GetCorePlugins().Close();
    PostStatusEvent(CoreThread_Suspended);
}

void AppCoreThread::ResumeHook(bool) {
    // Read and cleared in one atomic step: a change marked by the main thread during the switch
    // stays pending for the next resume.
    if (m_discSourceChangePending.exchange(false)) {
        const int source = ConfiguredCdvdSource();
        if (source >= 0) {
            GetCorePlugins().ClosePlugin(PluginId_CDVD);
            SelectDiscSource(source);
        }
    }
    // Plugins already open ignore the open, so a resume from Paused opens too.
    GetCorePlugins().Open();
    PostStatusEvent(CoreThread_Resumed);
}

void AppCoreThread::GameStartingHook() {
    // Lowering the mode avoids a deadlock. PrepareResume waits for the main thread's
    // ApplySettings, which at ThreadMode_Opened would create a pause scope and wait for this
    // thread in turn. Opened is restored once the changes are in.
    mode.store(ThreadMode_Paused);
    PrepareResume();
    ApplyPendingChanges();
    mode.store(ThreadMode_Opened);
    GetMtgs().SendGameCrc(ElfCrc);
    if (EmuConfig.EnablePatches) ApplyPatchList(0);
    if (EmuConfig.EnableCheats) ApplyCheatList(0);
}

void AppCoreThread::VsyncHook() {
    if (OrlixApp* app = GetOrlixApp()) app->OnCoreVsync();
    _parent::VsyncHook();
}

void AppCoreThread::DoCpuReset() {
    PostStatusEvent(CoreThread_Reset);
    _parent::DoCpuReset();
}

void AppCoreThread::RunCpu() {
    try {
        _parent::RunCpu();
    } catch (BaseR5900Exception& ex) {
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
        // The count is raised before the test: errors 1 to 6 are logged and the thread carries on,
        // the 7th resets the count and sets the mode to Closing. A successful run in between does
        // not clear the count. Other exception types pass through to the caller.
        if (++executionErrorCount >= ExecutionErrorLimit) {
            executionErrorCount = 0;
            MainConsole.WriteError(L"Too many execution errors.  VM execution has been suspended!");
            mode.store(ThreadMode_Closing);
        }
    }
}
