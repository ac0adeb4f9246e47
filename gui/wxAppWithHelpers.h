#pragma once

// Calls onto the main thread. Only the main thread may touch windows, the application
// settings and the plugins' GUI; every other thread reaches it in one of three ways:
//  - posted without waiting (InvokeOnMainThreadAsync, PostMethodAsync, PostEventClone);
//  - posted and waited for (InvokeOnMainThreadSync, RunFunctionSync, RunActionSync,
//    ProcessEventAndWait): the caller blocks with cancellation disabled, and an error
//    raised on the main thread is re-thrown in the caller;
//  - through the idle queue (AddIdleEvent), dispatched when the GUI is idle and at the
//    latest 100 ms after its first event.
// Objects that must be deleted on the main thread (finished threads, DeferredDeletable
// objects) go through the idle queue.
//
// A thread that holds a lock the main thread needs must not make a synchronous call.

#include "Utilities/SyncActionWaiter.h"
#include "Utilities/Threading.h"

#include <atomic>
#include <list>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/timer.h>

class kxActionEvent;
class kxSimpleEvent;
class kxSynchronousCommandEvent;

wxDECLARE_EVENT(InvokeActionEventType, kxActionEvent);
wxDECLARE_EVENT(SynchronousCommandEventType, kxSynchronousCommandEvent);
wxDECLARE_EVENT(StartIdleTimerEventType, kxSimpleEvent);
wxDECLARE_EVENT(DeleteObjectEventType, wxCommandEvent);
wxDECLARE_EVENT(DeleteThreadEventType, wxCommandEvent);

// --------------------------------------------------------------------------------------
//  Events
// --------------------------------------------------------------------------------------

// An event that does nothing itself; a handler reacts to its type.
class kxSimpleEvent : public wxEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(kxSimpleEvent);

public:
    explicit kxSimpleEvent(wxEventType type = wxEVT_NULL, int winid = 0) : wxEvent(winid, type) {}
    kxSimpleEvent(const kxSimpleEvent&) = default;
    wxEvent* Clone() const override { return new kxSimpleEvent(*this); }
};

// An event that runs an action on the main thread. With a waiter, the action's error is
// carried back to the waiting thread and the waiter is released after the action.
class kxActionEvent : public wxEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(kxActionEvent);

public:
    explicit kxActionEvent(SyncActionWaiter* sync = nullptr,
                           wxEventType type = InvokeActionEventType);
    kxActionEvent(const kxActionEvent&) = default;
    ~kxActionEvent() override = default;
    wxEvent* Clone() const override { return new kxActionEvent(*this); }

    SyncActionWaiter* GetSyncState() const { return m_state; }
    void SetSyncState(SyncActionWaiter* sync) { m_state = sync; }

    // Takes ownership of the error copy; prefixes its diagnostic message with the event's
    // class name. Without a waiter it is re-thrown at once (into the application's event
    // handling); with one it goes to the waiter.
    virtual void StoreError(Exception::BaseException* owned);
    // Runs the action, routes its error, then releases the waiter with the result.
    virtual void RunAction();

protected:
    // The action itself; it may set the result, but never releases the waiter itself.
    virtual void InvokeEvent() {}

    SyncActionWaiter* m_state; // not owned
    int m_result = 0;          // given to the waiter at its release
};

// Calls a plain function on the main thread.
class kxRpcEvent : public kxActionEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(kxRpcEvent);

public:
    explicit kxRpcEvent(FnType_Void* method = nullptr, SyncActionWaiter* sync = nullptr)
        : kxActionEvent(sync), m_method(method) {}
    kxRpcEvent(const kxRpcEvent&) = default;
    wxEvent* Clone() const override { return new kxRpcEvent(*this); }

protected:
    void InvokeEvent() override {
        if (m_method) m_method();
    }

    FnType_Void* m_method;
};

// Carries an owned heap object to the main thread and runs it there: an error copy is
// re-thrown inside the application's event handling. The object is deleted after the run,
// also when the run throws. A copy of the event carries a copy of the object.
class ActionCarrierEvent : public kxActionEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(ActionCarrierEvent);

public:
    explicit ActionCarrierEvent(Exception::BaseException* owned = nullptr) : m_error(owned) {}
    ActionCarrierEvent(const ActionCarrierEvent& src);
    ~ActionCarrierEvent() override;
    wxEvent* Clone() const override { return new ActionCarrierEvent(*this); }

protected:
    void InvokeEvent() override;

    Exception::BaseException* m_error; // owned
};

// A command event processed on the main thread while its poster waits. It travels under
// SynchronousCommandEventType and is processed under its real type.
class kxSynchronousCommandEvent : public wxCommandEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(kxSynchronousCommandEvent);

public:
    explicit kxSynchronousCommandEvent(SyncActionWaiter* sync = nullptr,
                                       wxEventType realType = wxEVT_NULL, int winid = 0);
    kxSynchronousCommandEvent(SyncActionWaiter& sync, const wxCommandEvent& evt);
    kxSynchronousCommandEvent(const kxSynchronousCommandEvent&) = default;
    wxEvent* Clone() const override { return new kxSynchronousCommandEvent(*this); }

    SyncActionWaiter* GetSyncState() const { return m_sync; }
    wxEventType GetRealEventType() const { return m_realEvent; }

private:
    SyncActionWaiter* m_sync;
    wxEventType m_realEvent;
};

// --------------------------------------------------------------------------------------
//  DeferredDeletable
// --------------------------------------------------------------------------------------

// An object deleted on the main thread through the idle queue.
class DeferredDeletable {
public:
    virtual ~DeferredDeletable() = default;

    // Queues the deletion once; later calls do nothing.
    virtual void RequestDelete();
    virtual bool IsDeleteRequested() const { return m_isBeingDeleted.load() != 0; }
    // Hands the object to the application's idle queue; nothing without an application.
    virtual void QueueForDeletion();

protected:
    std::atomic<int> m_isBeingDeleted{0};
};

// --------------------------------------------------------------------------------------
//  wxAppWithHelpers
// --------------------------------------------------------------------------------------

class wxAppWithHelpers : public wxApp {
    wxDECLARE_DYNAMIC_CLASS(wxAppWithHelpers);

public:
    wxAppWithHelpers();
    ~wxAppWithHelpers() override;

    // Connects the cross-thread handlers and records the main thread, then runs the
    // toolkit's own start-up (which parses the command line).
    bool OnInit() override;
    int OnExit() override;

    // The main thread is the one recorded by OnInit; until then every thread counts as it.
    static bool IsMainThread();
    static void RecordMainThread();
    static void ForgetMainThread(); // tests

    // ---- asynchronous ----
    // Off the main thread: posts the call and returns true. On it: false (run it yourself).
    bool InvokeOnMainThreadAsync(FnType_Void* method);
    // Posts the call from any thread, without waiting.
    void PostMethodAsync(FnType_Void* method);

    // ---- synchronous (errors raised by the work are re-thrown in the caller) ----
    // Off the main thread: runs the call there, waits and returns true. On it: false.
    bool InvokeOnMainThreadSync(FnType_Void* method);
    // As above; on the main thread the function runs directly.
    void RunFunctionSync(FnType_Void* method);
    void RunActionSync(kxActionEvent& evt);
    bool ProcessEventAndWait(const wxCommandEvent& evt);
    // Returns once the main thread has dispatched the idle queue up to this call.
    void PingEventQueue();

    // ---- idle queue and deferred deletion ----
    // Appends a copy of the event; the first event of an empty queue starts the 100 ms
    // timer that guarantees its dispatch. Any thread.
    void AddIdleEvent(const wxEvent& evt);
    void DispatchIdleQueue(const wxString& label = wxString());
    void DeleteObjectLater(DeferredDeletable* obj);
    void DeleteThreadLater(Threading::kxThread* thread);

    // Number of events in the idle queue.
    int IdleQueueLength() const;

protected:
    void HandleStartIdleTimer(kxSimpleEvent& evt);
    void HandleIdle(wxIdleEvent& evt);
    void HandleIdleTimer(wxTimerEvent& evt);
    void HandleDeleteObject(wxCommandEvent& evt);
    void OnDeleteThread(wxCommandEvent& evt);
    void RunSynchronousCommand(kxSynchronousCommandEvent& evt);
    void OnInvokeAction(kxActionEvent& evt);

    std::list<wxEvent*> m_IdleEventQueue;
    mutable Threading::Mutex m_IdleEventMutex;
    wxTimer m_IdleEventTimer;
};

// The application as a wxAppWithHelpers, or null.
wxAppWithHelpers* GetAppWithHelpers();

// Posts a copy of the event to the handler.
void PostEventClone(wxEvtHandler* handler, const wxEvent& evt);
