#pragma once

// Private helpers shared by the thread, mutex and semaphore sources.

#include "Utilities/Threading.h"

#include <ctime>

namespace Threading {

// Thrown at a cancellation point of a cancelled kxThread. Deliberately outside both
// exception families, so that the threads' error catchers let it pass; only the thread's
// entry catches it.
struct ThreadCancelUnwind {};

// An absolute CLOCK_MONOTONIC deadline the given span from now. A deadline beyond the
// 32-bit time_t range is clamped to its end, so that a very long wait is just long.
struct timespec MonotonicDeadline(const wxTimeSpan& span);
struct timespec MonotonicDeadlineMs(s64 ms);

// The per-thread cancellation link used by cancellable semaphore waits.
struct ThreadInternals {
    // The calling kxThread when its cancellation is enabled, else null.
    static kxThread* CancellableSelf();
    static bool CancelRequested(const kxThread& thread) { return thread.m_cancelRequested.load(); }
    // Records (or clears, with null) the semaphore the thread blocks in, so that Cancel
    // can wake it.
    static void SetWaitingOn(kxThread& thread, Semaphore* sema);
    static void Sleep(kxThread& thread, int ms) { thread.CancelableSleep(ms); }
    // True while the thread key exists (from the first running kxThread to the end of the
    // last one).
    static bool ThreadKeyExists();
};

// Registers a cancellable wait for its scope.
class ScopedWaitRegistration {
public:
    ScopedWaitRegistration(kxThread* self, Semaphore* sema) : m_self(self) {
        if (m_self)
            ThreadInternals::SetWaitingOn(*m_self, sema);
    }
    ~ScopedWaitRegistration() {
        if (m_self)
            ThreadInternals::SetWaitingOn(*m_self, nullptr);
    }
    DeclareNoncopyableObject(ScopedWaitRegistration);

private:
    kxThread* m_self;
};

// The yielding wait of the main thread, shared by the mutex and semaphore waits.
// block() waits plainly (untimed) and blockTimed(span) with a limit, never yielding; the
// yielding loop makes its attempts with blockTimed one slice at a time. Null timeout: no
// limit.
template <typename Block, typename BlockTimed>
bool YieldingWait(const wxChar* callerName, const wxTimeSpan* timeout, Block block,
                  BlockTimed blockTimed) {
    if (WaitYieldIsRecursive(callerName)) {
        WaitBusyCursorScope busy(2);
        if (!timeout) {
            block();
            return true;
        }
        return blockTimed(*timeout);
    }
    s64 remaining = timeout ? timeout->GetMilliseconds().GetValue() : 0;
    for (;;) {
        if (blockTimed(wxTimeSpan::Milliseconds(GuiWaitSliceMs)))
            return true;
        YieldToGui();
        if (timeout) {
            remaining -= GuiWaitSliceMs;
            if (remaining <= 0)
                return false;
        }
    }
}

// Replaces the deadlock time-out of the lock recoveries (Detach, RecreateIfLocked,
// Reinitialize) and returns the previous one; tests use it to reach those paths quickly.
int SetDeadlockTimeoutForTests(int ms);

// Writes the error line of a Mutex that could not be destroyed.
void LogMutexCleanupFailure();

}  // namespace Threading
