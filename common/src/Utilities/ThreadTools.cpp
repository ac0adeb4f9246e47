// kxThread: one POSIX thread per object, started with a start-up handshake, cancelled
// cooperatively, waited for in slices that re-throw the errors its task stored.

#include "ThreadingInternal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "Utilities/Exceptions.h"

namespace Threading {

// --------------------------------------------------------------------------------------
//  The thread key: its value on each kxThread's own thread is that object.
// --------------------------------------------------------------------------------------

namespace {

bool keyLockDestroyed = false;
StaticMutex keyLock(keyLockDestroyed);
// Read without the key lock by CurrentThread while another thread may be creating or
// deleting the key, so both words are atomic.
std::atomic<pthread_key_t> threadKey{0};
std::atomic<bool> threadKeyValid{false};
int threadKeyRefs = 0;

}  // namespace

kxThread* CurrentThread() {
    if (!threadKeyValid.load())
        return nullptr;
    return static_cast<kxThread*>(pthread_getspecific(threadKey.load()));
}

void kxThread::AcquireThreadKey() {
    ScopedMutexLock locker(keyLock);
    if (threadKeyRefs++ != 0)
        return;
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) {
        LogErrorWithThreadName(L"Thread key creation failed (probably out of memory >_<)");
        return;
    }
    threadKey.store(key);
    threadKeyValid.store(true);
}

void kxThread::ReleaseThreadKey() {
    // At exit the key lock may already be gone: then the count is changed without it.
    ScopedMutexLock locker(keyLockDestroyed ? nullptr : &keyLock);
    if (--threadKeyRefs > 0)
        return;
    if (threadKeyValid.exchange(false))
        pthread_key_delete(threadKey.load());
}

bool ThreadInternals::ThreadKeyExists() { return threadKeyValid.load(); }

kxThread* ThreadInternals::CancellableSelf() {
    if (!CancelEnabledForThisThread())
        return nullptr;
    return CurrentThread();
}

void ThreadInternals::SetWaitingOn(kxThread& thread, Semaphore* sema) {
    thread.m_waitLock.AcquireWithoutYield();
    thread.m_waitingOn = sema;
    thread.m_waitLock.Release();
}

// --------------------------------------------------------------------------------------
//  Construction and destruction
// --------------------------------------------------------------------------------------

kxThread::kxThread(const wxString& name)
    : m_name(name),
      m_thread(),
      m_nativeId(0),
      m_cpuClock(),
      m_hasCpuClock(false),
      m_detached(1),
      m_running(0),
      m_storedError(nullptr),
      m_cancelRequested(false),
      m_waitingOn(nullptr),
      m_startupFailed(false) {}

kxThread::~kxThread() {
    try {
        LogWithThreadName(L"Executing default destructor!");
        if (m_running.load()) {
            // The derived part is gone already: its destructor should have stopped the
            // thread. All that is left is to wait for it.
            MainConsole.WriteError(L"(thread:" + GetName() +
                                   L") kxThread destroyed while its thread still runs; the "
                                   L"derived class must stop it in its own destructor.");
            LogWithThreadName(L"Waiting for running thread to end...");
            m_inThreadLock.Wait();
            LogWithThreadName(L"Thread ended gracefully.");
        }
        // A plain sleep: a cancellation point here would unwind out of a destructor.
        usleep(1000);
        Detach();
    }
    DESTRUCTOR_CATCHALL
    delete m_storedError.exchange(nullptr);
}

// --------------------------------------------------------------------------------------
//  Start
// --------------------------------------------------------------------------------------

void kxThread::Start() {
    ScopedMutexLock locker(m_startLock);
    if (m_running.load()) {
        LogWithThreadName(L"Start() called on running thread; ignorning...");
        return;
    }

    Detach();
    OnStart();
    delete m_storedError.exchange(nullptr);
    m_cancelRequested.store(false);
    m_startupFailed = false;

    LogWithThreadName(L"Calling pthread_create...");
    if (pthread_create(&m_thread, nullptr, &kxThread::ThreadEntry, this) != 0)
        throw Exception::ThreadCreationError(this);

    if (!m_startupSignal.WaitWithoutYield(wxTimeSpan::Milliseconds(StartupTimeoutMs))) {
        RethrowException();
        throw Exception::BaseThreadError(this).SetDiagMsg(
            L"Thread creation error: %s thread never posted startup semaphore.");
    }
    // The start-up hooks failed: the thread has ended without running its task.
    if (m_startupFailed)
        RethrowException();
}

void kxThread::OnStart() { ResetSyncObjects(); }

void kxThread::ResetSyncObjects() {
    m_hasCpuClock.store(false);
    m_nativeId.store(0);
    m_inThreadLock.Reinitialize(*this);
    m_startupSignal.Reset();
    m_wakeSignal.Reset();
}

void kxThread::OnStartInThread() {
    m_detached.store(0);
    m_running.store(1);
    m_nativeId.store((u32)syscall(SYS_gettid));
    m_hasCpuClock.store(pthread_getcpuclockid(pthread_self(), &m_cpuClock) == 0);
}

// --------------------------------------------------------------------------------------
//  On the thread
// --------------------------------------------------------------------------------------

void* kxThread::ThreadEntry(void* arg) {
    if (!arg)
        return nullptr;
    static_cast<kxThread*>(arg)->RunInThread();
    return nullptr;
}

void kxThread::RunInThread() {
    // _ThreadCleanup runs on every way out: return, stored error, or cancellation.
    struct CleanupOnExit {
        kxThread& thread;
        ~CleanupOnExit() { thread._ThreadCleanup(); }
    };
    try {
        m_inThreadLock.Acquire();
        CleanupOnExit cleanup{*this};

        NameThreadForDebugger(GetName());
        AcquireThreadKey();
        if (threadKeyValid.load())
            pthread_setspecific(threadKey.load(), this);

        CallCatchingExceptions(&kxThread::OnStartInThread);
        m_startupFailed = HasPendingException();
        m_startupSignal.Post();
        if (!m_startupFailed)
            CallCatchingExceptions(&kxThread::RunTask);
    } catch (const ThreadCancelUnwind&) {
        // Cancelled: the clean-up has run during the unwind.
    }
}

void kxThread::_ThreadCleanup() {
    // A cancellation point in a clean-up hook must not start a second unwind.
    ScopedCancelDisable noCancel;
    CallCatchingExceptions(&kxThread::OnCleanupInThread);
    // Cleared before the lock is let go, so that whoever sees the end through the lock also
    // sees the thread as not running (a Start right after Block is then not ignored).
    m_running.store(0);
    m_inThreadLock.Release();
}

void kxThread::OnCleanupInThread() { CleanupInThread(); }

void kxThread::CleanupInThread() {
    if (threadKeyValid.load())
        pthread_setspecific(threadKey.load(), nullptr);
    ReleaseThreadKey();
    m_hasCpuClock.store(false);
    m_nativeId.store(0);
    m_cleanupEvents.Dispatch(0);
}

void kxThread::CallCatchingExceptions(void (kxThread::*hook)()) {
    try {
        (this->*hook)();
    } catch (const std::runtime_error& ex) {
        StoreException(new Exception::RuntimeError(ex, GetName()));
    } catch (const Exception::BaseException& ex) {
        Exception::BaseException* copy = ex.Clone();
        copy->DiagMsg += L"(thread:" + GetName() + L")";
        StoreException(copy);
    }
}

void kxThread::StoreException(Exception::BaseException* ex) {
    Exception::BaseException* old;
    {
        // The lock also publishes the copy's contents to the thread that takes it out.
        ScopedMutexLock locker(m_errorLock);
        old = m_storedError.exchange(ex);
    }
    delete old;
}

bool kxThread::HasPendingException() const { return m_storedError.load() != nullptr; }

void kxThread::RethrowException() const {
    Exception::BaseException* taken;
    {
        ScopedMutexLock locker(m_errorLock);
        taken = m_storedError.exchange(nullptr);
    }
    if (!taken)
        return;
    std::unique_ptr<Exception::BaseException> owner(taken);
    owner->Rethrow();
}

// --------------------------------------------------------------------------------------
//  Cancellation
// --------------------------------------------------------------------------------------

void kxThread::RequestCancel() {
    m_cancelRequested.store(true);
    m_waitLock.AcquireWithoutYield();
    if (m_waitingOn)
        m_waitingOn->WakeForCancel();
    m_waitLock.Release();
}

bool kxThread::CancelNative() {
    if (!m_running.load())
        return false;
    if (m_detached.load()) {
        LogColoredWithThreadName(Color_StrongYellow,
                                 L"Ignoring attempted cancellation of detached thread.");
        return false;
    }
    RequestCancel();
    return true;
}

void kxThread::Cancel(bool isBlocking) {
    ScopedMutexLock locker(m_startLock);
    if (CancelNative() && isBlocking) {
        WaitOnSelf(m_inThreadLock);
        Detach();
    }
}

bool kxThread::Cancel(const wxTimeSpan& timeout) {
    ScopedMutexLock locker(m_startLock);
    if (!CancelNative())
        return true;
    if (!WaitOnSelf(m_inThreadLock, timeout))
        return false;
    Detach();
    return true;
}

bool kxThread::Detach() {
    if (m_detached.exchange(1) != 0)
        return false;
    pthread_detach(m_thread);
    return true;
}

void kxThread::TestCancel() const {
    if (CurrentThread() != this || !CancelEnabledForThisThread())
        return;
    if (m_cancelRequested.load())
        throw ThreadCancelUnwind();
}

void kxThread::CancelableSleep(int ms) {
    if (ms > 0 && CurrentThread() == this)
        m_sleepSignal.WaitWithoutYield(wxTimeSpan::Milliseconds(ms));
    else if (ms > 0)
        Threading::Sleep(ms);
    TestCancel();
}

// --------------------------------------------------------------------------------------
//  Waiting for the end
// --------------------------------------------------------------------------------------

bool kxThread::IsCallingThread() const {
    return !m_detached.load() && pthread_equal(pthread_self(), m_thread) != 0;
}

bool kxThread::Block(const wxTimeSpan& timeout) { return WaitOnSelf(m_inThreadLock, timeout); }

void kxThread::Block() { WaitOnSelf(m_inThreadLock); }

namespace {

// True when the lock could be taken (and was let go again) within ms.
bool LockFreeWithin(Mutex& mutex, s64 ms) {
    if (!mutex.AcquireWithoutYield(wxTimeSpan::Milliseconds(ms)))
        return false;
    mutex.Release();
    return true;
}

}  // namespace

bool kxThread::WaitOnSelf(Mutex& mutex, const wxTimeSpan& timeout) const {
    if (IsCallingThread())
        return true;
    s64 remaining = timeout.GetMilliseconds().GetValue();
    while (remaining > 0) {
        const s64 slice = std::min<s64>(remaining, SelfWaitSliceMs);
        if (LockFreeWithin(mutex, slice) || CheckWhileWaiting(mutex))
            return true;
        remaining -= slice;
    }
    return false;
}

void kxThread::WaitOnSelf(Mutex& mutex) const {
    if (IsCallingThread())
        return;
    while (!LockFreeWithin(mutex, SelfWaitSliceMs) && !CheckWhileWaiting(mutex)) {
    }
}

// Between the slices of a wait for this thread; true when the lock turned out to be free.
bool kxThread::CheckWhileWaiting(Mutex& mutex) const {
    if (HasPendingException()) {
        LogErrorWithThreadName(L"An exception was thrown while waiting on a mutex.");
        RethrowException();
    }
    if (!m_running.load()) {
        // A thread that ends clears `running` just before it lets go of its lock: give it
        // that moment before calling the end abnormal.
        if (LockFreeWithin(mutex, SelfWaitSliceMs))
            return true;
        throw Exception::CancelEvent(L"Blocking thread " + GetName() +
                                     L" was terminated while another thread was waiting on a mutex.");
    }
    if (IsYieldingThread() && !WaitYieldIsRecursive(L"WaitForSelf"))
        YieldToGui();
    return false;
}

// --------------------------------------------------------------------------------------
//  Names and log lines
// --------------------------------------------------------------------------------------

wxString kxThread::GetName() const {
    ScopedMutexLock locker(m_nameLock);
    return m_name;
}

void kxThread::LogColoredWithThreadName(ConsoleColor color, const wxString& msg) const {
    if (!ThreadLog.IsActive())
        return;
    ThreadLog.WriteText(L"(thread:" + GetName() + L") " + msg, color);
}

void kxThread::LogWithThreadName(const wxString& msg) const {
    LogColoredWithThreadName(Color_Current, msg);
}

void kxThread::LogErrorWithThreadName(const wxString& msg) const {
    LogColoredWithThreadName(Color_StrongRed, msg);
}

}  // namespace Threading
