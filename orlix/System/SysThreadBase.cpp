// The suspendable thread states. Only requesters move the mode to Closing, Pausing or
// Opened (under modeLock); only the thread moves it to Closed, Paused and NoThread. The
// thread owns runLock whenever it is not parked, so a requester that acquires and releases
// runLock knows the thread has parked or ended. The requester changes the mode before it
// posts, and the thread re-tests the mode after every wake, so surplus posts are harmless.

#include "System/SysThreadBase.h"

#include "System/Plugins.h"

#include "Utilities/Exceptions.h"

SysThreadStateBase::SysThreadStateBase()
    : _parent(L"kxThread"), mode(ThreadMode_NoThread), m_closeAckWanted(false),
      m_holdsRunLock(false) {}

SysThreadStateBase::~SysThreadStateBase() = default;

void SysThreadStateBase::Start() {
    _parent::Start();
    Threading::Sleep(1);
    WakeSignal().Post();
}

void SysThreadStateBase::OnStart() {
    if (GetMode() == ThreadMode_NoThread) {
        resumeSignal.Reset();
        modeChangeAck.Reset();
        m_leftPark.Reset();
        m_closeAckWanted.store(false);
        modeLock.Reinitialize(*this);
        runLock.Reinitialize(*this);
    }
    _parent::OnStart();
}

void SysThreadStateBase::OnStartInThread() {
    // Taken before the thread counts as running, so that a requester who sees it running
    // and waits on runLock waits for the first checkpoint.
    AcquireRunLockInThread();
    _parent::OnStartInThread();
    // A new thread closes itself at its first checkpoint and parks until a Resume.
    mode.store(ThreadMode_Closing);
}

void SysThreadStateBase::OnCleanupInThread() {
    mode.store(ThreadMode_NoThread);
    _parent::CleanupInThread();
    ReleaseRunLockInThread();
}

void SysThreadStateBase::AcquireRunLockInThread() {
    runLock.Acquire();
    m_holdsRunLock = true;
}

// A thread cancelled while parked does not hold runLock; releasing a mutex one does not
// own is undefined.
void SysThreadStateBase::ReleaseRunLockInThread() {
    if (!m_holdsRunLock) return;
    m_holdsRunLock = false;
    runLock.Release();
}

void SysThreadStateBase::WaitForPark() {
    runLock.Wait();
}

// --------------------------------------------------------------------------------------
//  Requests (other threads)
// --------------------------------------------------------------------------------------

void SysThreadStateBase::Suspend(bool isBlocking) {
    if (IsThreadSelf() || !IsRunning() || GetMode() == ThreadMode_Closed) return;
    {
        Threading::ScopedMutexLock locker(modeLock);
        switch (GetMode()) {
        case ThreadMode_Closed:
            return;

        case ThreadMode_Paused:
        case ThreadMode_Pausing:
            if (!isBlocking)
                throw Exception::CancelEvent(L"Cannot suspend in non-blocking fashion: Another "
                                             L"thread is pausing the VM state.");
            // The thread acknowledges whichever way it meets the request: waking from Paused,
            // or at its checkpoint before it ever paused. Were it acknowledged only on the
            // wake, a thread that had not yet paused would close unacknowledged and this
            // requester would wait forever.
            m_closeAckWanted.store(true);
            mode.store(ThreadMode_Closing);
            resumeSignal.Post();
            WaitWhileRunning(modeChangeAck);
            m_closeAckWanted.store(false);
            break;

        case ThreadMode_Opened:
            mode.store(ThreadMode_Closing);
            break;

        default: // Closing or NoThread: leave it
            break;
        }
        // A thread blocked on its own wake signal (waiting for work) gets to its checkpoint.
        WakeSignal().Post();
    }
    if (isBlocking) WaitForPark();
}

void SysThreadStateBase::Pause() {
    if (IsThreadSelf() || !IsRunning()) return;
    const SysThreadMode seen = GetMode();
    if (seen == ThreadMode_Closed || seen == ThreadMode_Paused) return;
    {
        Threading::ScopedMutexLock locker(modeLock);
        const SysThreadMode now = GetMode();
        if (now == ThreadMode_Closed || now == ThreadMode_Paused) return;
        if (now == ThreadMode_Opened) mode.store(ThreadMode_Pausing);
        WakeSignal().Post();
    }
    WaitForPark();
}

void SysThreadStateBase::Resume() {
    if (IsThreadSelf() || GetMode() == ThreadMode_Opened) return;

    Threading::ScopedMutexLock locker(modeLock);
    switch (GetMode()) {
    case ThreadMode_Opened:
        return;

    case ThreadMode_NoThread:
        // A thread that ended on its own error is not started again before someone has
        // taken that error: the start would discard it, and the error's waiter (the core
        // thread for the GS ring thread) would never learn why the thread ended.
        RethrowException();
        Start();
        if (!IsRunning() || GetMode() == ThreadMode_NoThread) {
            // A thread still on its way out after an error (Start ignored it) reports that
            // error: it is the cause, not the creation of a thread.
            RethrowException();
            throw Exception::ThreadCreationError(this);
        }
        if (GetMode() == ThreadMode_Opened) return;
        [[fallthrough]];

    case ThreadMode_Closing:
    case ThreadMode_Pausing: {
        WaitForPark();
        const SysThreadMode parked = GetMode();
        if (!IsRunning() || (parked != ThreadMode_Closed && parked != ThreadMode_Paused)) return;
        if (!GetCorePlugins().AllLoaded()) return;
        break;
    }

    default: // Closed or Paused
        break;
    }

    PrepareResume();
    m_leftPark.Reset();
    mode.store(ThreadMode_Opened);
    resumeSignal.Post();
    // Until the woken thread owns runLock again, a pause or blocking suspend made now would
    // take the free lock for "parked" and return while the thread is about to run.
    WaitWhileRunning(m_leftPark);
}

// A thread that ends (is cancelled) before it gets to post never will.
void SysThreadStateBase::WaitWhileRunning(Semaphore& signal) {
    while (!signal.TimedWait(wxTimeSpan::Milliseconds(Threading::SelfWaitSliceMs)))
        if (!IsRunning()) return;
}

// --------------------------------------------------------------------------------------
//  The checkpoint (the thread itself)
// --------------------------------------------------------------------------------------

bool SysThreadStateBase::Checkpoint() {
    return HandleStateRequests();
}

// Waits on resumeSignal while the mode stays `parked`, then owns runLock again.
bool SysThreadStateBase::ParkWhile(SysThreadMode parked) {
    while (GetMode() == parked)
        resumeSignal.WaitWithoutYield();
    AcquireRunLockInThread();
    m_leftPark.Post();
    return true;
}

// Entered while the thread owns runLock; true when a blocking Suspend waited for this.
bool SysThreadStateBase::TakeClosing() {
    const bool acknowledged = m_closeAckWanted.exchange(false);
    if (acknowledged) modeChangeAck.Post();
    return acknowledged;
}

bool SysThreadStateBase::HandleStateRequests() {
    SysThreadMode found = GetMode();
    if (found == ThreadMode_Opened || found == ThreadMode_NoThread) {
        TestCancel();
        return false;
    }
    for (;;) {
        switch (found) {
        case ThreadMode_Pausing: {
            PauseHook();
            s32 expected = ThreadMode_Pausing;
            // A blocking Suspend may have turned Pausing into Closing meanwhile; storing
            // Paused over it would park the thread past the close request for good.
            if (!mode.compare_exchange_strong(expected, ThreadMode_Paused)) {
                found = (SysThreadMode)expected;
                continue;
            }
            ReleaseRunLockInThread();
            found = ThreadMode_Paused;
            continue;
        }

        case ThreadMode_Paused:
            ParkWhile(ThreadMode_Paused);
            if (GetMode() == ThreadMode_Closing) {
                found = ThreadMode_Closing;
                continue;
            }
            ResumeHook(false);
            return true;

        case ThreadMode_Closing:
            // Acknowledged before the close hook; the suspender still waits on runLock until
            // the thread has parked in Closed.
            TakeClosing();
            CloseHook();
            mode.store(ThreadMode_Closed);
            ReleaseRunLockInThread();
            found = ThreadMode_Closed;
            continue;

        case ThreadMode_Closed:
            ParkWhile(ThreadMode_Closed);
            ResumeHook(true);
            return true;

        default: // Opened after a hook let a request through: nothing to take
            return true;
        }
    }
}
