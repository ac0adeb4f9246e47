#pragma once

// The application's core thread: the emulation thread with what the application adds to
// it. Every change of the thread's state runs on the executor thread: called elsewhere, an
// operation hands itself over there (posted and left, or run and waited for). The plugins
// are opened and closed in the thread's own hooks; each change of state is posted to the
// main thread as a core-thread status; settings are applied with the application's
// speed-hack and game-fix switches and the game database's fixes, and the console title
// names the game.
//
// There is one instance, built during static initialisation; its thread ("EE Core")
// starts on the first resume.
//
// Thread use: Resume, RequestReset, ResetViaExecutor and ChangeCdvdSource post themselves
// to the executor when called elsewhere; Suspend and Cancel run there and wait (from the
// core thread a suspension is only posted). ApplySettings runs on the main thread (through
// OrlixApp::SysApplySettings). PostStatusEvent is callable from any thread.

#include "AppStatusEvents.h"

#include "System/Config.h"
#include "System/SysCoreThread.h"

#include "Utilities/SafeArray.h"

#include <atomic>

class GameDatabaseRecord;
class AppCoreThread;

// An operation of the core thread that the executor runs (CoreThreadMethodEvent).
typedef void (AppCoreThread::*FnPtr_CoreThreadMethod)();

class AppCoreThread : public SysCoreThread {
    typedef SysCoreThread _parent;

public:
    AppCoreThread();
    ~AppCoreThread() override;

    using SysCoreThread::Cancel;
    // On the executor: clears the machine-active flag and cancels with a time-out of 4 s;
    // elsewhere run there and waited for. Nothing once the executor's queue is gone or
    // quitting, or while its thread does not run. The argument is not used.
    void Cancel(bool isBlocking = true) override;
    // Always waits until the thread is closed (the argument is not used), except on the
    // core thread itself, which only posts the request to the executor.
    void Suspend(bool isBlocking = true) override;
    // On the executor: initialises the plugins, then starts or resumes the thread.
    void Resume() override;
    // On the executor: a blocking suspend, a CPU reset requested, the machine inactive.
    void RequestReset() override;
    // On the executor: RequestReset, then the machine's host memory decommitted and the
    // execution caches reset.
    virtual void ResetViaExecutor();
    void ResetMachine() override { ResetViaExecutor(); }
    // On the executor: switches to the configured disc source under a pause scope when it
    // differs from the one in use.
    virtual void ChangeCdvdSource();

    // Loads a machine state from memory under a pause scope, on the caller's thread.
    virtual void RecoverStateUnderPause(SafeArray<u8>& buffer);
    // The settings with the overrides and the game's fixes; sets the console title.
    // Main thread.
    void ApplySettings(const EmuCoreConfig& src) override;

    // Posts a core-thread status to the application object; never waits.
    void PostStatusEvent(CoreThreadStatus status);

    // Whether the next resume from closed or paused switches the disc source first. Set on
    // the main thread when the configured source or ISO file differs from the one in use.
    void SetDiscSourceChangePending(bool pending) { m_discSourceChangePending = pending; }
    bool IsDiscSourceChangePending() const { return m_discSourceChangePending; }

    void VsyncHook() override;
    void GameStartingHook() override;

protected:
    void RunTask() override;
    void OnCleanupInThread() override;
    void PrepareResume() override;
    void CloseHook() override;
    void ResumeHook(bool fromClosed) override;
    void DoCpuReset() override;
    // Runs the CPU; the seventh EE execution error in a row closes the machine.
    void RunCpu() override;

    std::atomic<bool> m_discSourceChangePending;
};

// The one core thread of the process.
AppCoreThread& GetCoreThread();

// The ISO file recorded when the disc source was last chosen (by OrlixApp::SysApplySettings
// on the main thread and by the boot event on the executor); guarded, both threads write it.
wxString GetLastIsoPath();
void SetLastIsoPath(const wxString& path);
// Selects a disc source with the last ISO path as the image file's name: the disc layer opens
// the image by that name, and nothing else gives it one. Executor or core thread, with the
// core thread not running.
void SelectDiscSource(int source);

// What OrlixApp::SysApplySettings does with the configured disc source and ISO file: marks
// a disc-source change when the source differs from the one in use, or when it stays the
// ISO image and the file differs from the last ISO path; then records the file as the last
// ISO path. Main thread.
void RecordDiscSourceChoice(int configuredSource, const wxString& currentIso);

// The game database's name of a compatibility value: 1 "Nothing" ... 6 "Perfect", any
// other "Unknown".
wxString GameCompatStatusName(int compat);

// Applies a game-database record's round modes, clamp modes and game fixes to the settings;
// returns how many keys were applied. Logs each change when verbose.
int ApplyGameDatabaseFixes(EmuCoreConfig& dest, const GameDatabaseRecord& game, bool verbose);
