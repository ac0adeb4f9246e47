// The emulation thread. Its loop is: checkpoint (serve mode requests, apply what changed
// while parked), then run the EE until it leaves its execute loop, which it does at the
// next exit check once MustLeaveExecution is true.

#include "System/SysCoreThread.h"

#include "Counters.h"
#include "EeEventSeams.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "FrameLimiter.h"
#include "IopCore.h"
#include "IopHostDevice.h"
#include "MemoryMap.h"
#include "Mtgs.h"
#include "R5900.h"
#include "System/Patch.h"
#include "System/SaveState.h"
#include "System/Plugins.h"
#include "System/SysCoreSeams.h"
#include "System/SysCpuProviders.h"
#include "System/SysHostMemory.h"

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"

#include <xmmintrin.h>

#include <stdexcept>

SysCoreSeams sysCoreSeams = {};

namespace {

// The core thread whose loop runs the CPU; the EE's seams reach it through this.
std::atomic<SysCoreThread*> s_cpuThread{nullptr};

bool CpuMustLeaveExecution() {
    SysCoreThread* thread = s_cpuThread.load();
    return !thread || thread->MustLeaveExecution();
}
void CpuVsyncHook() {
    if (SysCoreThread* thread = s_cpuThread.load()) thread->VsyncHook();
}
void CpuGameStartingHook() {
    if (SysCoreThread* thread = s_cpuThread.load()) thread->GameStartingHook();
}
wxString CpuBootElfPath() {
    SysCoreThread* thread = s_cpuThread.load();
    return thread ? thread->GetBootElfPath() : wxString();
}

SysHostMemory* VmMemory() {
    return sysCoreSeams.GetVmMemory ? sysCoreSeams.GetVmMemory() : nullptr;
}
// The full reset's memory step: without it a machine run by the core thread kept its old
// memories and never built its memory map.
void CpuResetVmMemory() {
    if (SysHostMemory* memory = VmMemory()) memory->ResetAll();
}

// A plugin error in the thread's clean-up must not skip the rest of it: the run lock would
// stay held and every later request would wait on it for good. A plugin's own C++ error
// counts too: it would skip the rest as surely as one of the system's.
void CleanupStep(const wxChar* what, void (*entry)()) {
    try {
        entry();
    } catch (const Exception::BaseException& ex) {
        MainConsole.WriteError(wxString(L"(SysCoreThread) ") + what +
                               L" failed during thread clean-up: " + ex.FormatDiagnosticMessage());
    } catch (const std::runtime_error& ex) {
        MainConsole.WriteError(wxString(L"(SysCoreThread) ") + what +
                               L" failed during thread clean-up: " + wxString::FromUTF8(ex.what()));
    }
}
void ClosePlugins() {
    GetCorePlugins().Close();
}
void ShutdownPlugins() {
    GetCorePlugins().Shutdown();
}

} // namespace

SysCoreThread::SysCoreThread()
    : pendingCacheReset(true), pendingProfilerReset(true), pendingVsyncReset(true),
      pendingMachineReset(true), machineActive(false), savedHostMxcsr(_mm_getcsr()) {
    Threading::ScopedMutexLock locker(m_nameLock);
    m_name = L"EE Core";
}

SysCoreThread::~SysCoreThread() {
    try {
        machineActive = false;
        _parent::Cancel(true);
    }
    DESTRUCTOR_CATCHALL
}

void SysCoreThread::Start() {
    if (!GetCorePlugins().AllLoaded()) return;
    GetCorePlugins().Init();
    _parent::Start();
}

bool SysCoreThread::Cancel(const wxTimeSpan& timeout) {
    machineActive = false;
    return _parent::Cancel(timeout);
}

void SysCoreThread::Cancel(bool) {
    machineActive = false;
    _parent::Cancel(true);
}

// --------------------------------------------------------------------------------------
//  Requests
// --------------------------------------------------------------------------------------

void SysCoreThread::RequestReset() {
    Suspend(true);
    pendingMachineReset = true;
    machineActive = false;
}

void SysCoreThread::ResetMachine() {
    RequestReset();
    if (SysHostMemory* memory = VmMemory()) memory->DecommitAll();
    SysResetExecutionCaches();
}

void SysCoreThread::ApplySettings(const EmuCoreConfig& src) {
    if (EmuCoreConfig::IsEqual(src, EmuConfig)) return;
    // Settings change only while the machine is closed, paused or not started.
    if (IsRunning() && GetMode() > ThreadMode_Paused) {
        // Said aloud: a settings change dropped in silence would look applied.
        MainConsole.WriteWarning(L"(SysCoreThread) Settings change ignored: the virtual "
                                 L"machine is running. Suspend it first.");
        return;
    }
    const EmuCoreConfig& now = EmuConfig;
    pendingCacheReset =
        src.Cpu.sseMXCSR != now.Cpu.sseMXCSR || src.Cpu.sseVUMXCSR != now.Cpu.sseVUMXCSR ||
        src.Cpu.Recompiler != now.Cpu.Recompiler || src.Gamefixes != now.Gamefixes ||
        src.Speedhacks.bitset != now.Speedhacks.bitset ||
        src.Speedhacks.EECycleRate != now.Speedhacks.EECycleRate ||
        src.Speedhacks.VUCycleSteal != now.Speedhacks.VUCycleSteal;
    pendingProfilerReset = src.Profiler != now.Profiler;
    pendingVsyncReset = src.GS != now.GS;
    EmuCoreConfig::Assign(EmuConfig, src);
}

void SysCoreThread::LoadStateFromBuffer(SafeArray<u8>& buffer) {
    if (IsRunning() && GetMode() > ThreadMode_Paused) {
        MainConsole.WriteWarning(L"(SysCoreThread) Savestate load ignored: the virtual machine "
                                 L"is running. Suspend it first.");
        return;
    }
    SaveStateReadMachine(buffer);
    pendingMachineReset = false;
}

void SysCoreThread::SetBootElfPath(const wxString& path) {
    bootElfPath = path;
    hleHostSetRootFromElf(std::string(path.utf8_str()));
}

// --------------------------------------------------------------------------------------
//  On the core thread
// --------------------------------------------------------------------------------------

// A cancel also counts: made between the checkpoint and the run, its cleared machine-active
// flag is set again by the run, and the thread would never reach its cancellation point.
bool SysCoreThread::MustLeaveExecution() const {
    return !machineActive.load() || IsCancelRequested() || MtgsHasStoredError() ||
           GetMode() >= ThreadMode_Closing;
}

void SysCoreThread::VsyncHook() {
    if (EmuConfig.EnablePatches) ApplyPatchList(1);
    if (EmuConfig.EnableCheats) ApplyCheatList(1);
}

void SysCoreThread::GameStartingHook() {
    GetMtgs().SendGameCrc(ElfCrc);
    if (EmuConfig.EnablePatches) ApplyPatchList(0);
    if (EmuConfig.EnableCheats) ApplyCheatList(0);
}

void SysCoreThread::PrepareResume() {
    if (pendingMachineReset) machineActive = false;
    if (!machineActive) pendingCacheReset = true;
}

bool SysCoreThread::Checkpoint() {
    MtgsRethrowStoredError();
    if (!HandleStateRequests()) return false;
    ApplyPendingChanges();
    return true;
}

void SysCoreThread::CloseHook() {
    GetCorePlugins().Close();
}

// Plugins already open ignore the open, so a resume from Paused opens too.
void SysCoreThread::ResumeHook(bool) {
    GetCorePlugins().Open();
}

void SysCoreThread::ApplyPendingChanges() {
    if (SysHostMemory* memory = VmMemory()) memory->CommitAll();

    if (pendingMachineReset || pendingCacheReset || pendingProfilerReset) {
        SysResetExecutionCaches();
        eeRemapIntcPageHandlers();
        SetCpuState(EmuConfig.Cpu.sseMXCSR, EmuConfig.Cpu.sseVUMXCSR);
        pendingCacheReset = false;
        pendingProfilerReset = false;
    }
    if (pendingMachineReset) {
        DoCpuReset();
        // The reset has set up the counters and their vsync timing.
        pendingMachineReset = false;
        pendingVsyncReset = false;
    }
    if (pendingVsyncReset) {
        UpdateVSyncRate();
        frameLimiter.last = frameLimiterClock.Now();
        pendingVsyncReset = false;
    }
}

void SysCoreThread::DoCpuReset() {
    pxAssertDev(IsCallingThread(), L"SysCoreThread can only be reset from the core thread.");
    eeCpuFullReset();
}

void SysCoreThread::RunCpu() {
    machineActive = true;
    eeCpu->Execute();
}

// Plugs this thread into the EE's exit check and hooks, or takes it out again (only when it
// is the one plugged in).
void SysCoreThread::PlugIntoCpu(bool plug) {
    SysCoreThread* self = this;
    if (plug)
        s_cpuThread.store(this);
    else if (!s_cpuThread.compare_exchange_strong(self, nullptr))
        return;
    eeSeams.MustLeaveExecution = plug ? CpuMustLeaveExecution : nullptr;
    eeSysServices.VsyncHook = plug ? CpuVsyncHook : nullptr;
    eeSysServices.GameStartingHook = plug ? CpuGameStartingHook : nullptr;
    eeSysServices.GetBootElfPath = plug ? CpuBootElfPath : nullptr;
    eeSysServices.ResetVmMemory = plug ? CpuResetVmMemory : nullptr;
}

void SysCoreThread::RunTask() {
    // Guest memory faults on this thread reach the process's page-fault handler on a stack
    // of their own.
    InstallPageFaultSignalStack();
    PlugIntoCpu(true);
    WakeSignal().WaitWithoutYield();
    savedHostMxcsr = _mm_getcsr();
    for (;;) {
        Checkpoint();
        // A page-fault listener failing under guest code comes back here, and its error
        // leaves the loop from outside the fault handler.
        PageFaultRecovery recovery;
        if (sigsetjmp(recovery.Point(), 1) == 0)
            RunCpu();
        else
            recovery.RethrowError();
    }
}

void SysCoreThread::OnCleanupInThread() {
    mode.store(ThreadMode_Closing);
    machineActive = false;
    pendingMachineReset = true;
    PlugIntoCpu(false);

    CleanupStep(L"Closing the plugins", ClosePlugins);
    CleanupStep(L"Shutting down the plugins", ShutdownPlugins);
    CleanupStep(L"Closing the IOP's host files", hleHostCloseAll);

    _mm_setcsr(savedHostMxcsr);
    _parent::OnCleanupInThread();
}

wxString SysGetGameIdentifier() {
    if (!DiscSerial.empty()) return DiscSerial;
    if (ElfCrc != 0) return wxString::Format(L"%08x", ElfCrc);
    return wxString();
}
