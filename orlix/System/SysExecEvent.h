#pragma once

// An executor event: one unit of work that changes the virtual machine's state (boot,
// core-thread changes, plugin loads, savestate steps), posted from any thread and run on the
// executor thread, one at a time, in the order posted. The executor owns a posted event,
// runs InvokeEvent once and deletes it.
//
// InvokeEvent runs Invoke (the work) inside a guard: an error is prefixed with the event's
// name and goes to the caller waiting for the event or, when none waits, to the main
// thread, where the application shows it. Finish then releases a waiting caller. Derived
// events override Invoke, never InvokeEvent.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

class SyncActionWaiter;

namespace Exception {
class BaseException;
}

class SysExecEvent {
public:
    explicit SysExecEvent(SyncActionWaiter* sync = nullptr) : m_sync(sync) {}

    // A heap copy; it shares the waiting caller.
    virtual SysExecEvent* Clone() const = 0;
    virtual ~SysExecEvent() = default;

    // False: skipped once the executor's queue is shutting down.
    virtual bool RunsDuringShutdown() const { return false; }
    // True: the executor thread may be cancelled while the event runs.
    virtual bool IsCancelable() const { return true; }

    // The guarded run (executor thread only).
    virtual void InvokeEvent();
    // Releases a waiting caller once.
    virtual void ReleaseCaller();

    virtual wxString GetEventName() const { return wxString(); }
    virtual wxString GetProgressMessage() const { return GetEventName(); }
    // The waiting caller's result; 0 without one.
    virtual int GetCallerResult() const;

    // Routes an owned error copy (nothing for null): to the waiting caller, else to the
    // main thread.
    virtual void ReportError(Exception::BaseException* owned);

    SysExecEvent& SetSyncState(SyncActionWaiter* sync) {
        m_sync = sync;
        return *this;
    }
    SyncActionWaiter* GetSyncState() const { return m_sync; }

protected:
    // The work.
    virtual void Invoke() {}
    virtual void Finish() { ReleaseCaller(); }

    SysExecEvent(const SysExecEvent&) = default;
    SysExecEvent& operator=(const SysExecEvent&) = default;

    // The waiting caller; not owned. Cleared once released: a released caller may already
    // have left the scope that holds its waiter.
    SyncActionWaiter* m_sync;
};
