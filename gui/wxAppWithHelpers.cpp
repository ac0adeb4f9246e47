/*
 * Brings work from other threads to the GUI thread, by two routes. Work to run soon is cloned into
 * the toolkit's event queue, and its sender either goes on or blocks on a SyncActionWaiter on its
 * own stack until the handler has stored its error and signalled. Work that can wait, such as
 * deleting objects and threads, enters a mutex-guarded idle queue, emptied on idle events or by a
 * 100 ms fallback timer. An action's error that has no waiter is thrown on the GUI thread. OnInit
 * must run there first, since it records the thread and binds the handlers.
 */
#include "wxAppWithHelpers.h"

#include "Utilities/Exceptions.h"

#include <memory>

wxDEFINE_EVENT(InvokeActionEventType, kxActionEvent);
wxDEFINE_EVENT(SynchronousCommandEventType, kxSynchronousCommandEvent);
wxDEFINE_EVENT(StartIdleTimerEventType, kxSimpleEvent);
wxDEFINE_EVENT(DeleteObjectEventType, wxCommandEvent);
wxDEFINE_EVENT(DeleteThreadEventType, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(kxSimpleEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(kxActionEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(kxRpcEvent, kxActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(ActionCarrierEvent, kxActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(kxSynchronousCommandEvent, wxCommandEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxAppWithHelpers, wxApp);

namespace {

// While this is 0, no thread is recorded and IsMainThread answers true everywhere, so the invoke
// helpers post nothing and leave the call to the caller.
std::atomic<wxThreadIdType> mainThreadId{0};

// The idle queue is held only for list operations; waiting for it must not yield to the
// GUI, whose idle handler takes it too.
class IdleQueueLock {
public:
    explicit IdleQueueLock(Threading::Mutex& mutex) : m_mutex(mutex) {
        m_mutex.AcquireWithoutYield();
    }
    ~IdleQueueLock() { m_mutex.Release(); }
    IdleQueueLock(const IdleQueueLock&) = delete;
    IdleQueueLock& operator=(const IdleQueueLock&) = delete;

private:
    Threading::Mutex& m_mutex;
};

// Runs the work, turning what it raises into an owned error copy.
template <typename Work> Exception::BaseException* CatchAsCopy(Work work) {
    // The caught object ends with its catch block, so a clone is returned, which the caller owns.
    // Null means the work finished; exceptions of other types pass through.
    try {
        work();
    } catch (Exception::BaseException& ex) {
        return ex.Clone();
    } catch (std::runtime_error& ex) {
        return new Exception::RuntimeError(ex);
    }
    return nullptr;
}

wxString ClassNameOf(const wxObject& obj) {
    const wxClassInfo* info = obj.GetClassInfo();
    return info ? wxString(info->GetClassName()) : wxString(L"wxObject");
}

// The errors that no waiting thread can take are re-thrown on the main thread.
void PostErrorToApp(Exception::BaseException* owned) {
    // The guard frees the error on the console path. On the other path ownership moves to the
    // carrier event, and QueueEvent takes over that event.
    std::unique_ptr<Exception::BaseException> error(owned);
    if (wxAppWithHelpers* app = GetAppWithHelpers()) {
        app->QueueEvent(new ActionCarrierEvent(error.release()));
        return;
    }
    MainConsole.WriteError(error->FormatDiagnosticMessage());
}

} // namespace

wxAppWithHelpers* GetAppWithHelpers() {
    // Null when there is no application yet or it is of another class, so callers test the result.
    return dynamic_cast<wxAppWithHelpers*>(wxAppConsole::GetInstance());
}

void PostEventClone(wxEvtHandler* handler, const wxEvent& evt) {
    // The queue owns and later frees the clone, so callers may pass a temporary. A null handler
    // drops the event.
    if (handler) handler->QueueEvent(evt.Clone());
}

// --------------------------------------------------------------------------------------
//  Events
// --------------------------------------------------------------------------------------

kxActionEvent::kxActionEvent(SyncActionWaiter* sync, wxEventType type)
    : wxEvent(0, type), m_state(sync) {}

void kxActionEvent::StoreError(Exception::BaseException* owned) {
    // Takes ownership of the error; null means success. The event's class name is put in front, so
    // "x" from a carrier reads "(ActionCarrierEvent) x". Without a waiter the error is thrown from
    // here, otherwise the waiter gets it.
    if (!owned) return;
    std::unique_ptr<Exception::BaseException> error(owned);
    error->DiagMsg = L"(" + ClassNameOf(*this) + L") " + error->DiagMsg;
    if (!m_state) error->Rethrow();
    m_state->StoreError(error.release());
}

void kxActionEvent::RunAction() {
    // The error has to be stored before the signal, because the woken thread may look for it at
    // once. Without a waiter this line may throw out of RunAction.
    StoreError(CatchAsCopy([this] { InvokeEvent(); }));
    // The one release: the waiting thread may leave (and its waiter go) right after it.
    if (m_state) m_state->Signal(m_result);
}

// Each copy deletes its own error, so cloning the event must clone the error as well.
ActionCarrierEvent::ActionCarrierEvent(const ActionCarrierEvent& src)
    : kxActionEvent(src), m_error(src.m_error ? src.m_error->Clone() : nullptr) {}

ActionCarrierEvent::~ActionCarrierEvent() {
    delete m_error;
}

void ActionCarrierEvent::InvokeEvent() {
    // The member is cleared before the throw, so the destructor does not delete the error a second
    // time and a repeated run does nothing.
    std::unique_ptr<Exception::BaseException> error(m_error);
    m_error = nullptr;
    if (error) error->Rethrow();
}

kxSynchronousCommandEvent::kxSynchronousCommandEvent(SyncActionWaiter* sync, wxEventType realType,
                                                     int winid)
    : wxCommandEvent(SynchronousCommandEventType, winid), m_sync(sync), m_realEvent(realType) {}

kxSynchronousCommandEvent::kxSynchronousCommandEvent(SyncActionWaiter& sync,
                                                     const wxCommandEvent& evt)
    : wxCommandEvent(evt), m_sync(&sync), m_realEvent(evt.GetEventType()) {
    // The copied event travels under the carrier type to reach RunSynchronousCommand; the real
    // type waits in m_realEvent until then.
    SetEventType(SynchronousCommandEventType);
}

// --------------------------------------------------------------------------------------
//  DeferredDeletable
// --------------------------------------------------------------------------------------

void DeferredDeletable::RequestDelete() {
    // The atomic exchange lets one request through: the first caller reads 0 and queues the
    // object, a second reads 1 and returns, so it is not queued twice.
    if (m_isBeingDeleted.exchange(1) != 0) return;
    QueueForDeletion();
}

void DeferredDeletable::QueueForDeletion() {
    if (wxAppWithHelpers* app = GetAppWithHelpers()) app->DeleteObjectLater(this);
}

// --------------------------------------------------------------------------------------
//  wxAppWithHelpers
// --------------------------------------------------------------------------------------

wxAppWithHelpers::wxAppWithHelpers() : m_IdleEventTimer(this) {}

wxAppWithHelpers::~wxAppWithHelpers() {
    if (wxAppConsole::GetInstance() == this) Threading::SetMainThreadErrorSink(nullptr);
    // The queue owns its clones; those still waiting are freed without being dispatched.
    for (wxEvent* evt : m_IdleEventQueue)
        delete evt;
}

bool wxAppWithHelpers::IsMainThread() {
    const wxThreadIdType id = mainThreadId.load();
    return id == 0 || id == wxThread::GetCurrentId();
}

void wxAppWithHelpers::RecordMainThread() {
    mainThreadId.store(wxThread::GetCurrentId());
}
void wxAppWithHelpers::ForgetMainThread() {
    mainThreadId.store(0);
}

bool wxAppWithHelpers::OnInit() {
    RecordMainThread();
    Threading::SetMainThreadErrorSink(PostErrorToApp);

    Bind(SynchronousCommandEventType, &wxAppWithHelpers::RunSynchronousCommand, this);
    Bind(InvokeActionEventType, &wxAppWithHelpers::OnInvokeAction, this);
    Bind(StartIdleTimerEventType, &wxAppWithHelpers::HandleStartIdleTimer, this);
    Bind(DeleteObjectEventType, &wxAppWithHelpers::HandleDeleteObject, this);
    Bind(DeleteThreadEventType, &wxAppWithHelpers::OnDeleteThread, this);
    Bind(wxEVT_IDLE, &wxAppWithHelpers::HandleIdle, this);
    // Bound by id, so that timers with other ids do not set off a dispatch of the idle queue.
    Bind(wxEVT_TIMER, &wxAppWithHelpers::HandleIdleTimer, this, m_IdleEventTimer.GetId());

    return wxApp::OnInit();
}

int wxAppWithHelpers::OnExit() {
    if (wxAppConsole::GetInstance() == this) Threading::SetMainThreadErrorSink(nullptr);
    return wxApp::OnExit();
}

bool wxAppWithHelpers::InvokeOnMainThreadAsync(FnType_Void* method) {
    // False means nothing was posted and the caller, already on the main thread, has to do the
    // work itself.
    if (IsMainThread()) return false;
    PostMethodAsync(method);
    return true;
}

void wxAppWithHelpers::PostMethodAsync(FnType_Void* method) {
    PostEventClone(this, kxRpcEvent(method));
}

bool wxAppWithHelpers::InvokeOnMainThreadSync(FnType_Void* method) {
    // Waiting here on the main thread would hold up the very thread that must run the method.
    if (IsMainThread()) return false;
    SyncActionWaiter sync;
    PostEventClone(this, kxRpcEvent(method, &sync));
    sync.WaitSignal();
    return true;
}

void wxAppWithHelpers::RunFunctionSync(FnType_Void* method) {
    // On the main thread the invoke returns false and the method is called directly, with null
    // ignored; elsewhere the call has already run by the time true comes back.
    if (!InvokeOnMainThreadSync(method) && method) method();
}

void wxAppWithHelpers::RunActionSync(kxActionEvent& evt) {
    if (IsMainThread()) {
        evt.RunAction();
        return;
    }
    SyncActionWaiter sync;
    // The waiter must be set before posting, since the clone copies the pointer. The clone is what
    // runs, so changes the action makes to itself do not show in evt.
    evt.SetSyncState(&sync);
    PostEventClone(this, evt);
    sync.WaitSignal();
}

bool wxAppWithHelpers::ProcessEventAndWait(const wxCommandEvent& evt) {
    if (IsMainThread()) {
        // ProcessEvent needs a modifiable event, so the handlers work on a copy and the caller's
        // event stays as it was.
        wxCommandEvent copy(evt);
        ProcessEvent(copy);
        return true;
    }
    SyncActionWaiter sync;
    PostEventClone(this, kxSynchronousCommandEvent(sync, evt));
    sync.WaitSignal();
    return true;
}

void wxAppWithHelpers::PingEventQueue() {
    ThreadLog.WriteText(L"(thread:" + Threading::CurrentThreadName() +
                        L") App Event Ping Requested.");
    SyncActionWaiter sync;
    // Sent through the idle queue, so events queued earlier have been taken off it, and run or
    // postponed, before the signal comes.
    AddIdleEvent(kxActionEvent(&sync));
    sync.WaitSignal();
}

// --------------------------------------------------------------------------------------
//  Idle queue
// --------------------------------------------------------------------------------------

void wxAppWithHelpers::AddIdleEvent(const wxEvent& evt) {
    // The timer request is posted before the event is added, but its handler takes this same lock
    // and so finds the queue filled.
    IdleQueueLock locker(m_IdleEventMutex);
    // One timer start per empty-to-filled change: idle events are batched.
    if (m_IdleEventQueue.empty()) PostEventClone(this, kxSimpleEvent(StartIdleTimerEventType));
    m_IdleEventQueue.push_back(evt.Clone());
}

int wxAppWithHelpers::IdleQueueLength() const {
    IdleQueueLock locker(m_IdleEventMutex);
    return int(m_IdleEventQueue.size());
}

void wxAppWithHelpers::DispatchIdleQueue(const wxString& label) {
    std::list<wxEvent*> postponed;
    m_IdleEventMutex.AcquireWithoutYield();
    // Postponed events go back to the front in their order, also when a handler throws.
    auto restore = [&] {
        // Must be entered with the mutex held, and releases it. The count is read before the
        // release, while it still holds.
        m_IdleEventQueue.splice(m_IdleEventQueue.begin(), postponed);
        const int remaining = int(m_IdleEventQueue.size());
        m_IdleEventMutex.Release();
        return remaining;
    };
    // The mutex is held at each test of the queue and free while a handler runs, so handlers can
    // add idle events; those run in this same pass. With A, T, B queued and T a thread deletion
    // during a wait, A and B run, T returns to the front, and 1 remains.
    while (!m_IdleEventQueue.empty()) {
        std::unique_ptr<wxEvent> evt(m_IdleEventQueue.front());
        m_IdleEventQueue.pop_front();
        m_IdleEventMutex.Release();

        // A thread's destructor may wait on the very lock whose wait the main thread is
        // yielding in: delete threads only outside such a wait.
        if (!Threading::OutsideWaitYield() && evt->GetEventType() == DeleteThreadEventType) {
            auto* thread = static_cast<Threading::kxThread*>(
                static_cast<wxCommandEvent*>(evt.get())->GetClientData());
            ThreadLog.WriteText(L"(thread:" + (thread ? thread->GetName() : wxString(L"null")) +
                                L") Deletion postponed due to mutex or semaphore dependency.");
            // Kept in a separate list, because putting it straight back would keep the loop from
            // ending.
            postponed.push_back(evt.release());
        } else {
            if (AppEventsLog.IsActive())
                AppEventsLog.WriteText(L"(AppIdleQueue" + label + L") Dispatching event '" +
                                       ClassNameOf(*evt) + L"'");
            try {
                ProcessEvent(*evt);
            } catch (...) {
                // restore expects the mutex held. The event whose handler threw is freed, not
                // queued again; the rest stay for a later pass.
                m_IdleEventMutex.AcquireWithoutYield();
                restore();
                throw;
            }
        }
        m_IdleEventMutex.AcquireWithoutYield();
    }
    const int remaining = restore();
    if (remaining && AppEventsLog.IsActive())
        AppEventsLog.WriteText(wxString::Format(
            L"(AppIdleQueue%s) %d events postponed due to dependencies.", label, remaining));
}

void wxAppWithHelpers::DeleteObjectLater(DeferredDeletable* obj) {
    wxCommandEvent evt(DeleteObjectEventType);
    // The event carries only the pointer, so the object must stay alive until HandleDeleteObject
    // deletes it.
    evt.SetClientData(obj);
    AddIdleEvent(evt);
}

void wxAppWithHelpers::DeleteThreadLater(Threading::kxThread* thread) {
    ThreadLog.WriteText(L"(thread:" + (thread ? thread->GetName() : wxString(L"null")) +
                        L") Scheduling for deletion...");
    wxCommandEvent evt(DeleteThreadEventType);
    evt.SetClientData(thread);
    AddIdleEvent(evt);
}

// --------------------------------------------------------------------------------------
//  Handlers
// --------------------------------------------------------------------------------------

void wxAppWithHelpers::HandleStartIdleTimer(kxSimpleEvent& evt) {
    IdleQueueLock locker(m_IdleEventMutex);
    // An idle event may have emptied the queue before this request arrived, and then no timer is
    // needed. The single 100 ms shot covers a loop too busy to become idle.
    if (!m_IdleEventQueue.empty()) m_IdleEventTimer.Start(100, wxTIMER_ONE_SHOT);
}

void wxAppWithHelpers::HandleIdle(wxIdleEvent& evt) {
    // Skipping lets the toolkit's other idle handlers run too.
    evt.Skip();
    m_IdleEventTimer.Stop();
    DispatchIdleQueue();
}

void wxAppWithHelpers::HandleIdleTimer(wxTimerEvent& evt) {
    DispatchIdleQueue(L"[Timeout]");
}

void wxAppWithHelpers::HandleDeleteObject(wxCommandEvent& evt) {
    delete static_cast<DeferredDeletable*>(evt.GetClientData());
}

void wxAppWithHelpers::OnDeleteThread(wxCommandEvent& evt) {
    // Owned from the start, so the thread object is freed on every way out, including the throw at
    // the end.
    std::unique_ptr<Threading::kxThread> thread(
        static_cast<Threading::kxThread*>(evt.GetClientData()));
    if (!thread) {
        ThreadLog.WriteText(
            L"(thread:null) OnDeleteThread: NULL thread object received (and ignored).");
        return;
    }
    ThreadLog.WriteText(L"(thread:" + thread->GetName() + L") Thread object deleted successfully" +
                        (thread->HasPendingException() ? L" [exception pending!]" : L""));
    // The thread object goes also when its stored error is re-thrown here.
    thread->RethrowException();
}

void wxAppWithHelpers::RunSynchronousCommand(kxSynchronousCommandEvent& evt) {
    if (AppEventsLog.IsActive())
        AppEventsLog.WriteText(L"(App) Executing command event synchronously...");
    // The real type must be back before ProcessEvent, or the event would be routed to this handler
    // again without end.
    evt.SetEventType(evt.GetRealEventType());
    SyncActionWaiter* sync = evt.GetSyncState();
    std::unique_ptr<Exception::BaseException> error(CatchAsCopy([&] { ProcessEvent(evt); }));
    if (error) {
        if (!sync) error->Rethrow();
        sync->StoreError(error.release());
    }
    // The signal comes last, since the waiter lives on the sender's stack and may be gone right
    // after it.
    if (sync) sync->Signal();
}

void wxAppWithHelpers::OnInvokeAction(kxActionEvent& evt) {
    // An error from an action without a waiter leaves through here into the application's event
    // handling.
    evt.RunAction();
}
