// Counting semaphores. The count lives under a private mutex with a condition variable on
// CLOCK_MONOTONIC, so that a cancelled kxThread blocked in a wait can be woken without
// disturbing the count that other waiters see.

#include "ThreadingInternal.h"

#include <cerrno>

namespace Threading {

Semaphore::Semaphore() : m_count(0) {
    pthread_mutex_init(&m_lock, nullptr);
    pthread_cond_init(&m_cond, nullptr);
}

Semaphore::~Semaphore() {
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_lock);
}

void Semaphore::Post() {
    pthread_mutex_lock(&m_lock);
    ++m_count;
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_lock);
}

int Semaphore::Count() {
    pthread_mutex_lock(&m_lock);
    const int count = m_count;
    pthread_mutex_unlock(&m_lock);
    return count;
}

void Semaphore::Reset() {
    // Zeroing in place (rather than destroying the native object) stays safe while another
    // thread is blocked in a wait.
    pthread_mutex_lock(&m_lock);
    m_count = 0;
    pthread_mutex_unlock(&m_lock);
}

void Semaphore::WakeForCancel() {
    pthread_mutex_lock(&m_lock);
    pthread_cond_broadcast(&m_cond);
    pthread_mutex_unlock(&m_lock);
}

// Null deadline: no limit. A cancellable wait of a cancelled kxThread unwinds instead of
// taking a count.
bool Semaphore::WaitUntil(const struct timespec* deadline, bool cancellable) {
    kxThread* self = cancellable ? ThreadInternals::CancellableSelf() : nullptr;
    ScopedWaitRegistration registration(self, this);

    pthread_mutex_lock(&m_lock);
    for (;;) {
        if (self && ThreadInternals::CancelRequested(*self)) {
            pthread_mutex_unlock(&m_lock);
            throw ThreadCancelUnwind();
        }
        if (m_count > 0) {
            --m_count;
            pthread_mutex_unlock(&m_lock);
            return true;
        }
        const int rc = deadline ? pthread_cond_clockwait(&m_cond, &m_lock, CLOCK_MONOTONIC, deadline)
                                : pthread_cond_wait(&m_cond, &m_lock);
        if (rc == ETIMEDOUT) {
            const bool taken = m_count > 0;
            if (taken)
                --m_count;
            pthread_mutex_unlock(&m_lock);
            return taken;
        }
    }
}

void Semaphore::WaitWithoutYield() { WaitUntil(nullptr, true); }

bool Semaphore::WaitWithoutYield(const wxTimeSpan& timeout) {
    const struct timespec deadline = MonotonicDeadline(timeout);
    return WaitUntil(&deadline, true);
}

// The main thread's form of Wait (null timeout) and TimedWait.
bool Semaphore::YieldingTake(const wxChar* callerName, const wxTimeSpan* timeout) {
    return YieldingWait(
        callerName, timeout, [this]() { WaitWithoutYield(); },
        [this](const wxTimeSpan& span) { return WaitWithoutYield(span); });
}

void Semaphore::Wait() {
    if (IsYieldingThread())
        YieldingTake(L"Semaphore::Wait", nullptr);
    else
        WaitWithoutYield();
}

bool Semaphore::TimedWait(const wxTimeSpan& timeout) {
    if (IsYieldingThread())
        return YieldingTake(L"Semaphore::TimedWait", &timeout);
    return WaitWithoutYield(timeout);
}

void Semaphore::WaitNoCancel() {
    ScopedCancelDisable noCancel;
    Wait();
}

}  // namespace Threading
