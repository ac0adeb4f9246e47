#pragma once

// Threads, locks and counting semaphores.
//
// Every worker thread is a Threading::kxThread over POSIX threads. Waits performed on the
// GUI's main thread never block the GUI: they wait in 100 ms slices and let the toolkit
// handle pending events between slices. Waits on any other thread are plain blocking waits.
//
// Cancellation is cooperative: Cancel sets a flag on the thread object and wakes the wait
// it is blocked in; the thread notices the flag at TestCancel, CancelableSleep and the
// cancellable semaphore waits, and unwinds by a private exception that only the thread's
// entry catches. Code on a kxThread must therefore not swallow exceptions with catch (...)
// without re-throwing.

#include "Dependencies.h"

#include <pthread.h>

#include <atomic>

#include <wx/datetime.h>
#include <wx/string.h>

#include "Console.h"
#include "EventSource.h"

namespace Exception {
class BaseException;
}

namespace Threading {

class kxThread;
class Mutex;
class Semaphore;

// Wait slice of the main thread's GUI-yielding waits, and the time after which a lock that
// is being re-initialised or destroyed is treated as abandoned.
static const int GuiWaitSliceMs = 100;
static const int DeadlockTimeoutMs = 6000;
// Slice of the waits for a thread's end (between slices, a stored error is re-thrown).
static const int SelfWaitSliceMs = 333;
// How long Start waits for the new thread's start-up signal.
static const int StartupTimeoutMs = 3000;

// --------------------------------------------------------------------------------------
//  Main thread and GUI yield
// --------------------------------------------------------------------------------------

// Records the calling thread as the main (GUI) thread. The toolkit's own record, when it has
// one, takes precedence. Until either exists, every thread counts as the main thread.
void RecordMainThread();
// Forgets the thread recorded by RecordMainThread (tests only).
void ForgetMainThread();
bool IsMainThread();

// True when the caller is the main thread and the toolkit's application object exists: the
// condition under which waits yield to the GUI.
bool IsYieldingThread();

// One pass over the GUI's pending events (returns at once when nothing is pending or when
// the toolkit is already yielding). Main thread only.
void YieldToGui();
// True, after logging "Yield recursion in %s; opening modal dialog.", when a yielding
// main-thread wait is already inside its GUI yield.
bool WaitYieldIsRecursive(const wxChar* callerName);
// False while a wait of this unit is inside its GUI yield; the GUI's idle queue reads it to
// avoid running queued work inside such a yield.
bool OutsideWaitYield();

// The busy cursor shown while a main-thread wait must block instead of yielding. The GUI
// installs its busy-cursor stack here (push a cursor kind, pop); without it nothing is shown.
struct BusyCursorHooks {
    void (*Push)(int kind);
    void (*Pop)();
};
void SetBusyCursorHooks(const BusyCursorHooks* hooks);

// Kind 2 is the busiest cursor; the kind blocked main-thread waits show.
class WaitBusyCursorScope {
public:
    explicit WaitBusyCursorScope(int kind);
    ~WaitBusyCursorScope();
    DeclareNoncopyableObject(WaitBusyCursorScope);

private:
    const BusyCursorHooks* m_hooks;  // the hooks it pushed through; null when none
};

// --------------------------------------------------------------------------------------
//  Current thread, names and times
// --------------------------------------------------------------------------------------

// The calling thread's kxThread, or null (no key, or not a kxThread).
kxThread* CurrentThread();
// The kxThread's name; else "Main/UI" on the main thread; else "Unknown".
wxString CurrentThreadName();

// Kernel plus user CPU time of the calling thread in 100 ns ticks.
u64 CurrentThreadCpuTime();
u64 CpuTimeTicksPerSecond();

// CancelableSleep of the calling kxThread, or a plain sleep on any other thread.
void Sleep(int ms);

// Names the calling thread for debuggers and system tools (cut to the 15 bytes the kernel
// keeps, at a UTF-8 character boundary).
void NameThreadForDebugger(const char* name);
void NameThreadForDebugger(const wxString& name);

// Cancellation of the calling kxThread is disabled while at least one of these scopes is
// alive on it: a cancel requested meanwhile takes effect at the first cancellation point
// after the last scope ends. Scopes nest.
class ScopedCancelDisable {
public:
    ScopedCancelDisable();
    ~ScopedCancelDisable();
    DeclareNoncopyableObject(ScopedCancelDisable);
};
bool CancelEnabledForThisThread();

// --------------------------------------------------------------------------------------
//  Mutex
// --------------------------------------------------------------------------------------

class Mutex {
public:
    Mutex();
    virtual ~Mutex();
    DeclareNoncopyableObject(Mutex);

    virtual bool IsRecursive() const { return false; }

    // Blocks until locked; on the main thread keeps the GUI alive while waiting.
    void Acquire();
    // Timed lock that never yields; true when locked.
    bool AcquireWithoutYield(const wxTimeSpan& timeout);
    // Timed lock that keeps the GUI alive on the main thread; true when locked.
    bool TimedAcquire(const wxTimeSpan& timeout);
    // Non-blocking attempt; true when this call took the lock.
    bool TryAcquire();
    void Release();

    // Waits until whoever holds the lock lets go (Acquire then Release).
    void Wait();
    bool Wait(const wxTimeSpan& timeout);

    // Destroys the native mutex, waiting up to the deadlock time-out for a holder.
    void Detach();
    void Recreate();
    // Recreates the mutex when it cannot be taken within the deadlock time-out; true then.
    bool RecreateIfLocked();
    // Restarts a thread's lock; a lock held past the deadlock time-out is replaced and
    // "Possible deadlock detected on restarted mutex!" is logged for the thread.
    void Reinitialize(const kxThread& thread);

    // Untimed lock without any GUI yield.
    void AcquireWithoutYield();

protected:
    // Constructs without initialising the native mutex (the recursive form initialises it
    // with its own attributes).
    struct NoInit {};
    explicit Mutex(NoInit);
    void InitNative(const pthread_mutexattr_t* attr);
    virtual void InitDefault();
    void DestroyNative();
    bool YieldingAcquire(const wxChar* callerName, const wxTimeSpan* timeout);

    // The native mutex lives apart from the object: a recreation while another thread still
    // holds it puts a fresh one in its place instead of initialising the held one again.
    pthread_mutex_t* m_mutex;
    bool m_valid;  // false once Detach has destroyed the native mutex
    // How often the holder has taken the lock (above 1 only for a recursive mutex); changed
    // only by the holder, so Detach knows how many unlocks free it.
    int m_depth;
};

class RecursiveMutex : public Mutex {
public:
    RecursiveMutex();
    ~RecursiveMutex() override;

    bool IsRecursive() const override { return true; }

    // Number of RecursiveMutex objects alive (the shared attribute block exists exactly
    // while it is above 0).
    static int AttributeRefCount();

protected:
    void InitDefault() override;
};

// A Mutex for global objects: its destructor sets the external flag first, so that code
// running later in static destruction can test it and skip the lock.
class StaticMutex : public Mutex {
public:
    explicit StaticMutex(bool& destroyedFlag);
    ~StaticMutex() override;

private:
    bool* m_destroyed;
};

class ScopedMutexLock {
public:
    explicit ScopedMutexLock(Mutex* mutex);
    explicit ScopedMutexLock(Mutex& mutex);
    // Try form: locked is the result of TryAcquire.
    ScopedMutexLock(Mutex& mutex, bool tryOnly);
    virtual ~ScopedMutexLock();
    DeclareNoncopyableObject(ScopedMutexLock);

    void Acquire();
    void Release();
    bool IsLocked() const { return m_locked; }

private:
    Mutex* m_mutex;
    bool m_locked;
};

// --------------------------------------------------------------------------------------
//  Semaphore
// --------------------------------------------------------------------------------------

// A counting semaphore. The untimed and timed plain waits are cancellation points of the
// calling kxThread; WaitNoCancel is not.
class Semaphore {
public:
    Semaphore();
    virtual ~Semaphore();
    DeclareNoncopyableObject(Semaphore);

    void Post();
    int Count();
    // Back to count 0.
    void Reset();

    // Takes one, keeping the GUI alive on the main thread.
    void Wait();
    bool TimedWait(const wxTimeSpan& timeout);
    // Plain waits, never yielding.
    void WaitWithoutYield();
    bool WaitWithoutYield(const wxTimeSpan& timeout);
    // Wait with the calling thread's cancellation disabled for its duration.
    void WaitNoCancel();

    // Wakes waiters so that a cancelled thread blocked here notices its flag.
    void WakeForCancel();

private:
    bool YieldingTake(const wxChar* callerName, const wxTimeSpan* timeout);
    bool WaitUntil(const struct timespec* deadline, bool cancellable);

    pthread_mutex_t m_lock;
    pthread_cond_t m_cond;
    int m_count;
};

// --------------------------------------------------------------------------------------
//  kxThread
// --------------------------------------------------------------------------------------

class kxThread {
public:
    explicit kxThread(const wxString& name = L"kxThread");
    virtual ~kxThread();
    DeclareNoncopyableObject(kxThread);

    virtual void Start();
    virtual bool Cancel(const wxTimeSpan& timeout);
    virtual void Cancel(bool isBlocking = true);
    virtual bool Detach();
    virtual bool Block(const wxTimeSpan& timeout);
    virtual void Block();
    virtual void RethrowException() const;

    bool IsRunning() const { return m_running.load() != 0; }
    // A cancellation was requested and the thread has not ended yet.
    bool IsCancelRequested() const { return m_cancelRequested.load(); }
    bool IsCallingThread() const;
    bool IsDetached() const { return m_detached.load() != 0; }
    wxString GetName() const;

    u32 GetId() const { return m_nativeId.load(); }
    // Kernel plus user time of the thread in 100 ns ticks; 0 when not running.
    u64 CpuTime() const;

    // Raised on the thread during its clean-up with the value 0.
    EventBroadcaster<int>& CleanupEvents() { return m_cleanupEvents; }

    // True when an error caught on the thread waits to be re-thrown.
    bool HasPendingException() const;

    // The thread's own wake signal; derived threads wait on it for work.
    Semaphore& WakeSignal() { return m_wakeSignal; }

    // Cancellation point; acts only when called on the thread itself.
    void TestCancel() const;
    // Sleep (cut short by a cancellation), then a cancellation point.
    void CancelableSleep(int ms);

    // Waits until the lock, which this thread holds for as long as it runs, is free; in
    // 333 ms slices that re-throw an error the thread stored. True at once on the thread
    // itself; false when the time runs out.
    bool WaitOnSelf(Mutex& mutex, const wxTimeSpan& timeout) const;
    void WaitOnSelf(Mutex& mutex) const;

protected:
    // Run by the starting thread before the native thread exists.
    virtual void OnStart();
    // Run on the new thread before the start-up signal.
    virtual void OnStartInThread();
    // Run on the thread at its end.
    virtual void OnCleanupInThread();
    // The thread's task.
    virtual void RunTask() = 0;

    void ResetSyncObjects();
    void CleanupInThread();

    void LogWithThreadName(const wxString& msg) const;
    void LogErrorWithThreadName(const wxString& msg) const;
    void LogColoredWithThreadName(ConsoleColor color, const wxString& msg) const;

    // Stores a heap copy of the error, replacing (and deleting) one stored before.
    void StoreException(Exception::BaseException* ex);

    wxString m_name;
    pthread_t m_thread;
    std::atomic<u32> m_nativeId;  // kernel thread id; 0 when not running
    clockid_t m_cpuClock;         // the thread's CPU-time clock, valid while m_hasCpuClock
    std::atomic<bool> m_hasCpuClock;

    Semaphore m_wakeSignal;
    Semaphore m_startupSignal;
    Mutex m_inThreadLock;  // held by the thread for its whole life: acquiring it = it ended
    RecursiveMutex m_startLock;
    mutable Mutex m_nameLock;

    std::atomic<int> m_detached;
    std::atomic<int> m_running;

    mutable Mutex m_errorLock;
    mutable std::atomic<Exception::BaseException*> m_storedError;

    EventBroadcaster<int> m_cleanupEvents;

private:
    friend struct ThreadInternals;
    static void* ThreadEntry(void* arg);
    void RunInThread();
    void _ThreadCleanup();
    void CallCatchingExceptions(void (kxThread::*hook)());
    bool CancelNative();
    bool CheckWhileWaiting(Mutex& mutex) const;
    void AcquireThreadKey();
    void ReleaseThreadKey();
    void RequestCancel();

    // Cooperative cancellation state.
    std::atomic<bool> m_cancelRequested;
    Mutex m_waitLock;                    // guards m_waitingOn
    Semaphore* m_waitingOn;              // the semaphore the thread blocks in, if any
    Semaphore m_sleepSignal;             // never posted: CancelableSleep waits on it
    bool m_startupFailed;                // the start-up hook stored an error
};

}  // namespace Threading

using Threading::Semaphore;

// The "kxThread" console log source: thread starts, cancels, waits and lock recoveries.
// Lines are written only while it is enabled; kxThread prefixes them "(thread:%s) ".
class ThreadLogSource : public ConsoleLogLineWriter {
public:
    const wxChar* ShortName;
    const wxChar* Name;
    const wxChar* Description;
    std::atomic<bool> Enabled;

    ThreadLogSource(const wxChar* shortName, const wxChar* name, const wxChar* description);

    bool IsActive() const { return Enabled.load(std::memory_order_relaxed); }
    // Writes the composed text as one line in the colour (-1: the source's own), when active.
    void WriteText(const wxString& text, ConsoleColor color = Color_Current) const;
};
extern ThreadLogSource ThreadLog;
// The "AppEvents" source: idle-queue dispatch and the other uncommon uses of the
// application's event queue.
extern ThreadLogSource AppEventsLog;
