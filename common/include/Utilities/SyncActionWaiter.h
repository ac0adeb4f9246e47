#pragma once

// What a thread waits on while another thread does work for it (the main thread runs a
// call, the executor runs an event): a one-shot release, an int result and the error the
// work raised, which the waiting thread re-throws as its own.
//
// An error that can no longer reach its waiter (the waiter was released before the error
// arose) goes to the main thread instead, through the sink the application installs.

#include "Exceptions.h"
#include "Threading.h"

#include <memory>

namespace Threading {

// Receives an owned error copy that no waiting thread can take; the application installs
// its hand-off to the main thread (which re-throws the error inside its event guard).
// Without a sink the error is logged and dropped.
typedef void MainThreadErrorSinkFn(Exception::BaseException* owned);
void SetMainThreadErrorSink(MainThreadErrorSinkFn* sink);
// Takes ownership of the error (nothing for null).
void PostErrorToMainThread(Exception::BaseException* owned);

} // namespace Threading

class SyncActionWaiter {
public:
    SyncActionWaiter() = default;
    virtual ~SyncActionWaiter() = default;
    DeclareNoncopyableObject(SyncActionWaiter);

    // Releases the waiter once; later calls do nothing (nor does their result).
    void Signal();
    void Signal(int result);
    // Ready to be used again: not released, no error.
    void ResetSignal();

    // Waits with thread cancellation disabled (on the main thread the wait keeps the GUI
    // alive), then re-throws a stored error; else the result.
    int WaitSignal();
    void RethrowError();

    // Takes ownership. Before the release the error replaces any stored one; after it, the
    // error goes to the main thread.
    void StoreError(Exception::BaseException* owned);

    bool IsSignalled() const;
    int GetResult() const;

private:
    mutable Threading::Mutex m_lock; // guards the three fields below against the worker
    bool m_posted = false;
    int m_result = 0;
    std::unique_ptr<Exception::BaseException> m_error;
    Semaphore m_released;
};
