#pragma once

// The emulation thread, "EE Core". It runs the current EE CPU implementation (through which
// the IOP, the VUs and all emulated hardware run) and between runs serves mode requests at
// its checkpoint. After every resume it applies what changed while it was parked: host
// memory commitment, execution-cache resets, a full machine reset, vsync timing. It owns
// nothing of the machine itself; it sequences the plugins, the host memory, the CPU
// providers and the settings.
//
// Thread use: ApplySettings, RequestReset, ResetMachine, SetBootElfPath and
// LoadStateFromBuffer are called by other threads while the thread is parked or absent;
// MustLeaveExecution, the hooks and DoCpuReset run on the core thread.

#include "System/Config.h"
#include "System/SysThreadBase.h"

#include <setjmp.h>

#include "Utilities/SafeArray.h"

class SysCoreThread : public SysThreadStateBase {
    typedef SysThreadStateBase _parent;

public:
    SysCoreThread();
    ~SysCoreThread() override;

    // Does nothing unless every plugin is loaded; then initialises the plugins and starts.
    void Start() override;
    bool Cancel(const wxTimeSpan& timeout) override;
    // Always blocking, whatever the argument.
    void Cancel(bool isBlocking = true) override;

    // A blocking suspend, then marks a full machine reset for the next resume.
    virtual void RequestReset();
    // RequestReset, then decommits the machine's memory and resets the execution caches.
    virtual void ResetMachine();

    // At every vsync (EE counters) and once when the game's entry point is reached.
    virtual void VsyncHook();
    virtual void GameStartingHook();

    // Takes new settings while the machine is parked; ignored (with a warning) while opened.
    virtual void ApplySettings(const EmuCoreConfig& newConfig);
    // Reads a whole machine state while the machine is parked; ignored (with a warning)
    // while opened. Savestate errors pass out.
    virtual void LoadStateFromBuffer(SafeArray<u8>& buffer);

    virtual bool HasActiveMachine() const { return machineActive; }
    virtual wxString GetBootElfPath() const { return bootElfPath; }
    virtual void SetBootElfPath(const wxString& path);

    // The EE CPU's exit test: no active machine, a cancel request, an error stored by the
    // GS ring thread, or a close or pause request.
    bool MustLeaveExecution() const;

    // Read by the tests and the application's status display.
    bool IsCacheResetPending() const { return pendingCacheReset; }
    bool IsProfilerResetPending() const { return pendingProfilerReset; }
    bool IsVsyncResetPending() const { return pendingVsyncReset; }
    bool IsMachineResetPending() const { return pendingMachineReset; }

protected:
    void OnCleanupInThread() override;
    void RunTask() override;
    void PrepareResume() override;
    bool Checkpoint() override;
    void CloseHook() override;
    void PauseHook() override {}
    void ResumeHook(bool fromClosed) override;

    // The full machine reset; core thread only.
    virtual void DoCpuReset();
    // Runs the EE until it leaves its execute loop.
    virtual void RunCpu();

    void ApplyPendingChanges();

    bool pendingCacheReset;
    bool pendingProfilerReset;
    bool pendingVsyncReset;
    bool pendingMachineReset;
    std::atomic<bool> machineActive;
    wxString bootElfPath;
    u32 savedHostMxcsr;

private:
    void PlugIntoCpu(bool plug);
};

// The running game's identifier: the disc serial when known, else the ELF CRC as "%08x"
// when not 0, else empty.
wxString SysGetGameIdentifier();
