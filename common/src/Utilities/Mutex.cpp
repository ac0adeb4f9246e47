// Mutexes over POSIX threads. On the GUI's main thread the blocking forms wait in short
// slices with a GUI yield between them (see Threading.h); elsewhere they block plainly.

#include "ThreadingInternal.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <memory>

// The race checker does not know pthread_mutex_clocklock: tell it about the timed locks.
#if __has_include(<valgrind/helgrind.h>)
#include <valgrind/helgrind.h>
#define ORLIX_HG_TIMED_LOCK_PRE(m) VALGRIND_HG_MUTEX_LOCK_PRE(m, 1)
#define ORLIX_HG_TIMED_LOCK_POST(m) VALGRIND_HG_MUTEX_LOCK_POST(m)
#else
#define ORLIX_HG_TIMED_LOCK_PRE(m)
#define ORLIX_HG_TIMED_LOCK_POST(m)
#endif

namespace Threading {

namespace {

// The attribute block shared by every RecursiveMutex, alive while at least one exists.
pthread_mutexattr_t recursiveAttr;
std::atomic<int> recursiveAttrRefs{0};
// Serialises the block's set-up and tear-down with its use: without it a second thread could
// initialise its mutex from a block the first is still setting up (giving a plain,
// self-deadlocking mutex) or tearing down. Statically initialised, so global RecursiveMutex
// objects may be built in any order.
pthread_mutex_t recursiveAttrLock = PTHREAD_MUTEX_INITIALIZER;

class ScopedAttrLock {
public:
    ScopedAttrLock() { pthread_mutex_lock(&recursiveAttrLock); }
    ~ScopedAttrLock() { pthread_mutex_unlock(&recursiveAttrLock); }
    DeclareNoncopyableObject(ScopedAttrLock);
};

std::atomic<int> deadlockTimeoutMs{DeadlockTimeoutMs};

const wxTimeSpan DeadlockTimeout() { return wxTimeSpan::Milliseconds(deadlockTimeoutMs.load()); }

}  // namespace

int SetDeadlockTimeoutForTests(int ms) { return deadlockTimeoutMs.exchange(ms); }

void LogMutexCleanupFailure() {
    MainConsole.WriteError(wxString(L"(Thread Log) Mutex cleanup failed due to possible deadlock."));
}

// --------------------------------------------------------------------------------------
//  Mutex
// --------------------------------------------------------------------------------------

Mutex::Mutex() : m_mutex(nullptr), m_valid(false), m_depth(0) { InitNative(nullptr); }

Mutex::Mutex(NoInit) : m_mutex(nullptr), m_valid(false), m_depth(0) {}

Mutex::~Mutex() {
    try {
        Detach();
    }
    DESTRUCTOR_CATCHALL
    // A native mutex Detach had to leave to a holder that never let go stays allocated:
    // that holder may still unlock it.
}

void Mutex::InitNative(const pthread_mutexattr_t* attr) {
    std::unique_ptr<pthread_mutex_t> native(new pthread_mutex_t);
    if (pthread_mutex_init(native.get(), attr) != 0)
        throw Exception::OutOfMemory(L"Mutex");
    m_mutex = native.release();
    m_depth = 0;
    m_valid = true;
}

void Mutex::InitDefault() { InitNative(nullptr); }

void Mutex::AcquireWithoutYield() {
    pthread_mutex_lock(m_mutex);
    ++m_depth;
}

bool Mutex::AcquireWithoutYield(const wxTimeSpan& timeout) {
    const struct timespec deadline = MonotonicDeadline(timeout);
    ORLIX_HG_TIMED_LOCK_PRE(m_mutex);
    if (pthread_mutex_clocklock(m_mutex, CLOCK_MONOTONIC, &deadline) != 0)
        return false;
    ORLIX_HG_TIMED_LOCK_POST(m_mutex);
    ++m_depth;
    return true;
}

// The main thread's form of Acquire (null timeout) and TimedAcquire.
bool Mutex::YieldingAcquire(const wxChar* callerName, const wxTimeSpan* timeout) {
    return YieldingWait(
        callerName, timeout, [this]() { AcquireWithoutYield(); },
        [this](const wxTimeSpan& span) { return AcquireWithoutYield(span); });
}

void Mutex::Acquire() {
    if (IsYieldingThread())
        YieldingAcquire(L"Mutex::Acquire", nullptr);
    else
        AcquireWithoutYield();
}

bool Mutex::TimedAcquire(const wxTimeSpan& timeout) {
    if (IsYieldingThread())
        return YieldingAcquire(L"Mutex::TimedAcquire", &timeout);
    return AcquireWithoutYield(timeout);
}

bool Mutex::TryAcquire() {
    if (pthread_mutex_trylock(m_mutex) != 0)
        return false;
    ++m_depth;
    return true;
}

void Mutex::Release() {
    // Counted before the unlock: afterwards another thread may already hold the lock.
    if (m_depth > 0)
        --m_depth;
    pthread_mutex_unlock(m_mutex);
}

void Mutex::Wait() {
    Acquire();
    Release();
}

bool Mutex::Wait(const wxTimeSpan& timeout) {
    if (!TimedAcquire(timeout))
        return false;
    Release();
    return true;
}

// Destroying a locked POSIX mutex is undefined, so the lock is taken first instead of
// trying the destroy and looking for a busy result.
void Mutex::Detach() {
    if (!m_valid)
        return;
    if (TryAcquire() || TimedAcquire(DeadlockTimeout())) {
        // Lets go of this acquisition and of every level the destroying thread itself still
        // holds; unlocking until the unlock fails would report an error for every extra try.
        while (m_depth > 0)
            Release();
        DestroyNative();
        return;
    }
    LogMutexCleanupFailure();
}

void Mutex::DestroyNative() {
    // Busy here means the depth count missed a level: the mutex would stay locked forever.
    if (pthread_mutex_destroy(m_mutex) != 0)
        pxFailDev(L"A mutex was destroyed while still locked.");
    delete m_mutex;
    m_mutex = nullptr;
    m_valid = false;
}

void Mutex::Recreate() {
    // When Detach gave up on a holder that never lets go, that native mutex is left to its
    // holder (re-initialising a held mutex is undefined) and a fresh one takes its place.
    Detach();
    // The virtual form keeps a RecursiveMutex recursive after recreation.
    InitDefault();
}

bool Mutex::RecreateIfLocked() {
    if (TimedAcquire(DeadlockTimeout())) {
        Release();
        return false;
    }
    Recreate();
    return true;
}

void Mutex::Reinitialize(const kxThread& thread) {
    if (!RecreateIfLocked())
        return;
    ThreadLog.WriteText(L"(thread:" + thread.GetName() + L") Possible deadlock detected on restarted mutex!",
                        Color_StrongRed);
}

// --------------------------------------------------------------------------------------
//  RecursiveMutex
// --------------------------------------------------------------------------------------

RecursiveMutex::RecursiveMutex() : Mutex(NoInit()) {
    ScopedAttrLock attrLock;
    if (recursiveAttrRefs.fetch_add(1) == 0) {
        if (pthread_mutexattr_init(&recursiveAttr) != 0) {
            recursiveAttrRefs.fetch_sub(1);
            throw Exception::OutOfMemory(L"Recursive mutexing attributes");
        }
        pthread_mutexattr_settype(&recursiveAttr, PTHREAD_MUTEX_RECURSIVE);
    }
    try {
        InitNative(&recursiveAttr);
    } catch (...) {
        if (recursiveAttrRefs.fetch_sub(1) == 1)
            pthread_mutexattr_destroy(&recursiveAttr);
        throw;
    }
}

RecursiveMutex::~RecursiveMutex() {
    // Detach here, while the object is still recursive: the base destructor would see a
    // plain Mutex and could not release a lock held recursively by the destroying thread.
    try {
        Detach();
    }
    DESTRUCTOR_CATCHALL
    ScopedAttrLock attrLock;
    if (recursiveAttrRefs.fetch_sub(1) == 1)
        pthread_mutexattr_destroy(&recursiveAttr);
}

void RecursiveMutex::InitDefault() {
    ScopedAttrLock attrLock;
    InitNative(&recursiveAttr);
}

int RecursiveMutex::AttributeRefCount() { return recursiveAttrRefs.load(); }

// --------------------------------------------------------------------------------------
//  StaticMutex, ScopedMutexLock
// --------------------------------------------------------------------------------------

StaticMutex::StaticMutex(bool& destroyedFlag) : m_destroyed(&destroyedFlag) {}

StaticMutex::~StaticMutex() { *m_destroyed = true; }

ScopedMutexLock::ScopedMutexLock(Mutex* mutex) : m_mutex(mutex), m_locked(false) {
    if (m_mutex) {
        m_locked = true;
        m_mutex->Acquire();
    }
}

ScopedMutexLock::ScopedMutexLock(Mutex& mutex) : ScopedMutexLock(&mutex) {}

ScopedMutexLock::ScopedMutexLock(Mutex& mutex, bool tryOnly) : m_mutex(&mutex), m_locked(false) {
    if (tryOnly)
        m_locked = m_mutex->TryAcquire();
    else {
        m_locked = true;
        m_mutex->Acquire();
    }
}

ScopedMutexLock::~ScopedMutexLock() {
    if (m_locked && m_mutex)
        m_mutex->Release();
}

void ScopedMutexLock::Acquire() {
    if (m_locked || !m_mutex)
        return;
    m_mutex->Acquire();
    m_locked = true;
}

void ScopedMutexLock::Release() {
    if (!m_locked)
        return;
    m_locked = false;
    if (m_mutex)
        m_mutex->Release();
}

}  // namespace Threading
