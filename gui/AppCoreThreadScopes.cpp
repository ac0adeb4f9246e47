#include "AppCoreThreadScopes.h"

#include "App.h"
#include "AppCoreThread.h"

#include "System/Plugins.h"

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"

#include <exception>
#include <memory>

namespace {

// Set while a non-nested scope of this thread is alive.
thread_local bool closedByScope = false;
thread_local bool pausedByScope = false;

// Resume types the creating thread sends to the executor event.
enum { ResumeAllowed = 1, ResumeNotAllowed = 2 };
// The completion signal's result when the event holds the core thread; a dropped event
// releases its caller with 0.
const int CoreThreadHeld = 1;

SysExecutorThread* Executor() {
    OrlixApp* app = GetOrlixApp();
    return app ? &app->GetExecutor() : nullptr;
}

bool IsOnExecutor() {
    SysExecutorThread* executor = Executor();
    return executor && executor->IsExecutorThread();
}

// Clears the thread's flag when the destructor is left, also by an error.
struct ClearFlagOnExit {
    bool& flag;
    ~ClearFlagOnExit() { flag = false; }
};

// An error while another is already unwinding would end the process: it is logged then.
template <typename Step> void ReleaseStep(Step step) {
    if (std::uncaught_exceptions() == 0) {
        step();
        return;
    }
    try {
        step();
    } catch (Exception::BaseException& ex) {
        MainConsole.WriteError(L"(CoreThreadScope) " + ex.FormatDiagnosticMessage());
    } catch (std::runtime_error& ex) {
        MainConsole.WriteError(L"(CoreThreadScope) " + wxString::FromUTF8(ex.what()));
    }
}

} // namespace

bool IsCoreThreadClosedByScope() {
    return closedByScope;
}

bool IsCoreThreadPausedByScope() {
    return pausedByScope;
}

// --------------------------------------------------------------------------------------
//  CoreThreadScope
// --------------------------------------------------------------------------------------

bool CoreThreadScope::PostAndWait(CoreThreadScopeEvent* evt) {
    std::unique_ptr<CoreThreadScopeEvent> owned(evt);
    SysExecutorThread* executor = Executor();
    if (!owned || !executor || executor->IsExecutorThread()) return false;
    // Without a running queue (the application is being torn down, or its executor never
    // started) nothing would run the event.
    kxEvtQueue* queue = executor->GetQueue();
    if (!queue || queue->IsShuttingDown() || !executor->IsRunning()) return false;

    owned->SetScopeSignals(&m_syncCompletion, &m_syncResume, &m_resumeLock);
    executor->PostEvent(owned.release());
    // A queue that began quitting meanwhile drops the event and releases this wait without
    // the held result: the core thread was not stopped, the caller stops it itself.
    m_posted = m_syncCompletion.WaitSignal() == CoreThreadHeld;
    return m_posted;
}

void CoreThreadScope::Release() {
    if (m_alreadyStopped) return;
    if (!m_posted) {
        // Stopped directly: on the executor this resumes at once; elsewhere (the queue was
        // gone) it is posted like any resume.
        GetCoreThread().Resume();
        return;
    }
    m_syncResume.Signal(m_allowResume ? ResumeAllowed : ResumeNotAllowed);
    // Returns once the executor event has let go of the core thread.
    Threading::ScopedMutexLock waitForEvent(m_resumeLock);
}

// --------------------------------------------------------------------------------------
//  Close and pause scopes
// --------------------------------------------------------------------------------------

CoreThreadCloseScope::CoreThreadCloseScope() {
    if (closedByScope) {
        m_nested = true;
        return;
    }
    // A close scope behind this thread's own held pause event would wait for ever: the
    // executor runs nothing else while it holds the pause.
    if (pausedByScope && !IsOnExecutor()) {
        pxFailDev(L"A close scope was created while this thread holds a pause scope.");
        MainConsole.WriteError(L"(CoreThreadCloseScope) A close scope was created while this "
                               L"thread holds a pause scope; the core thread stays paused.");
        m_nested = true;
        return;
    }
    if (!PostAndWait(new CloseCoreThreadEvent())) {
        AppCoreThread& core = GetCoreThread();
        if (core.IsRunning() && core.GetMode() > ThreadMode_Closed)
            core.Suspend(true);
        else
            m_alreadyStopped = true;
    }
    closedByScope = true;
}

CoreThreadCloseScope::~CoreThreadCloseScope() noexcept(false) {
    if (m_nested) return;
    ClearFlagOnExit clear{closedByScope};
    ReleaseStep([this] { Release(); });
}

CoreThreadPauseScope::CoreThreadPauseScope(CoreThreadScopeEvent* evt) {
    std::unique_ptr<CoreThreadScopeEvent> owned(evt);
    if (closedByScope || pausedByScope) {
        m_nested = true;
        return;
    }
    if (!owned) owned.reset(new PauseCoreThreadEvent());
    if (!PostAndWait(owned.release())) {
        AppCoreThread& core = GetCoreThread();
        if (core.IsRunning() && core.GetMode() > ThreadMode_Paused)
            core.Pause();
        else
            m_alreadyStopped = true;
    }
    pausedByScope = true;
}

CoreThreadPauseScope::~CoreThreadPauseScope() noexcept(false) {
    if (m_nested) return;
    ClearFlagOnExit clear{pausedByScope};
    ReleaseStep([this] { Release(); });
}

// --------------------------------------------------------------------------------------
//  CoreThreadDialogScope
// --------------------------------------------------------------------------------------

CoreThreadDialogScope::CoreThreadDialogScope() : m_isPause(GSopen2 != nullptr) {
    if (m_isPause)
        m_scope = std::make_unique<CoreThreadPauseScope>();
    else
        m_scope = std::make_unique<CoreThreadCloseScope>();
}

CoreThreadDialogScope::~CoreThreadDialogScope() noexcept(false) {
    std::unique_ptr<CoreThreadScope> scope(std::move(m_scope));
    scope.reset();
}

// --------------------------------------------------------------------------------------
//  Executor side
// --------------------------------------------------------------------------------------

void CoreThreadScopeEvent::SetScopeSignals(SyncActionWaiter* completion, SyncActionWaiter* resume,
                                           Threading::Mutex* resumeLock) {
    SetSyncState(completion);
    m_syncResume = resume;
    m_resumeLock = resumeLock;
}

void CoreThreadScopeEvent::HoldUntilReleased(CoreThreadScope& local) {
    PreStep();

    std::unique_ptr<Threading::ScopedMutexLock> held;
    if (m_resumeLock) held = std::make_unique<Threading::ScopedMutexLock>(*m_resumeLock);

    if (m_sync) m_sync->Signal(CoreThreadHeld);
    if (!m_syncResume) return;

    int resumeType;
    try {
        resumeType = m_syncResume->WaitSignal();
    } catch (...) {
        // The creator's waiter may be gone once the lock is dropped: the error goes to the
        // main thread.
        m_sync = nullptr;
        throw;
    }
    switch (resumeType) {
    case ResumeAllowed:
        m_sync = nullptr;
        local.AllowResume();
        break;
    case ResumeNotAllowed:
        m_sync = nullptr;
        break;
    default:
        if (m_sync) m_sync->ResetSignal();
        local.AllowResume();
        break;
    }
}

void CloseCoreThreadEvent::Invoke() {
    CoreThreadCloseScope local;
    HoldUntilReleased(local);
    local.AllowResume();
}

void PauseCoreThreadEvent::Invoke() {
    CoreThreadPauseScope local;
    HoldUntilReleased(local);
    local.AllowResume();
}
