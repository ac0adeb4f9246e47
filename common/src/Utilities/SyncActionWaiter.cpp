/*
 * Lets one thread wait until another finishes an action, and hands back its int result or its
 * exception. The acting side calls StoreError before Signal; WaitSignal then wakes and rethrows
 * the error or returns the result. One lock guards flag, result and error, and ResetSignal opens
 * another round.
 */
#include "Utilities/SyncActionWaiter.h"

#include <atomic>

namespace Threading {

namespace {
std::atomic<MainThreadErrorSinkFn*> mainThreadErrorSink{nullptr};
}

void SetMainThreadErrorSink(MainThreadErrorSinkFn* sink) {
    mainThreadErrorSink.store(sink);
}

void PostErrorToMainThread(Exception::BaseException* owned) {
    if (!owned) return;
    if (MainThreadErrorSinkFn* sink = mainThreadErrorSink.load()) {
        // From here the pointer belongs to the sink, as nothing below frees it.
        sink(owned);
        return;
    }
    std::unique_ptr<Exception::BaseException> error(owned);
    MainConsole.WriteError(error->FormatDiagnosticMessage());
}

} // namespace Threading

void SyncActionWaiter::Signal() {
    Threading::ScopedMutexLock locker(m_lock);
    if (m_posted) return;
    m_posted = true;
    m_released.Post();
}

void SyncActionWaiter::Signal(int result) {
    Threading::ScopedMutexLock locker(m_lock);
    // The first signal of a round wins: after Signal(1), Signal(2) leaves the result at 1.
    if (m_posted) return;
    m_result = result;
    m_posted = true;
    m_released.Post();
}

void SyncActionWaiter::ResetSignal() {
    Threading::ScopedMutexLock locker(m_lock);
    m_posted = false;
    m_error.reset();
    m_released.Reset();
}

int SyncActionWaiter::WaitSignal() {
    {
        Threading::ScopedCancelDisable noCancel;
        m_released.Wait();
    }
    RethrowError();
    return GetResult();
}

void SyncActionWaiter::RethrowError() {
    std::unique_ptr<Exception::BaseException> error;
    {
        Threading::ScopedMutexLock locker(m_lock);
        // Moved out, so a second call finds no error to throw again.
        error = std::move(m_error);
    }
    if (error) error->Rethrow();
}

void SyncActionWaiter::StoreError(Exception::BaseException* owned) {
    std::unique_ptr<Exception::BaseException> error(owned);
    {
        Threading::ScopedMutexLock locker(m_lock);
        // Once posted, the waiter may already be past its error check, so a late error goes to the
        // main thread.
        if (!m_posted) {
            m_error = std::move(error);
            return;
        }
    }
    Threading::PostErrorToMainThread(error.release());
}

bool SyncActionWaiter::IsSignalled() const {
    Threading::ScopedMutexLock locker(m_lock);
    return m_posted;
}

int SyncActionWaiter::GetResult() const {
    Threading::ScopedMutexLock locker(m_lock);
    return m_result;
}
