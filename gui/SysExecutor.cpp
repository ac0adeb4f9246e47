/*
 * Queues events and runs them one after another on a single worker thread. Post files an event and
 * wakes the worker; RunQueue waits, then lets ProcessList take events out and run them with the
 * queue lock released. Shutdown sets a flag that both ends check: Post refuses new events, and
 * ProcessList skips those not meant for shutdown. The lists and the start time are guarded by
 * m_lock, while the quitting flag and the owner's thread id are atomics.
 */
#include "SysExecutor.h"

#include "AppCoreThread.h"
#include "ExecutorEvents.h"

#include "Utilities/HostSystem.h"
#include "Utilities/SyncActionWaiter.h"

#include <memory>

#include <wx/thread.h>

namespace {
// Stands before SysExecutorLog because that object is constructed from its address, and objects in
// one file are initialised from top to bottom.
const TraceLogDescriptor SysEventsDescriptor = {
    L"SysEvents", L"SysVM Control Events",
    L"Logs events as they are passed to the PS2 virtual machine.", nullptr};
}

ConsoleLogSource SysExecutorLog(&SysEventsDescriptor);

// --------------------------------------------------------------------------------------
//  kxEvtQueue
// --------------------------------------------------------------------------------------

kxEvtQueue::~kxEvtQueue() {
    // The lists hold owning raw pointers, so whatever was never run has to be deleted here.
    for (SysExecEvent* evt : m_pendingEvents)
        delete evt;
    for (SysExecEvent* evt : m_idleEvents)
        delete evt;
}

void kxEvtQueue::LogLine(const SysExecEvent* evt, const wxString& text) const {
    SysExecutorLog.DoWriteLine(L"(" + GetQueueName() + L":" +
                               (evt ? evt->GetEventName() : wxString()) + L") " + text);
}

void kxEvtQueue::Shutdown() {
    // The exchange lets only the first caller through. The flag is set before the semaphore is
    // posted, so the executor finds it set when it wakes.
    if (m_quitting.exchange(1) != 0) return;
    m_wakeup.Post();
}

bool kxEvtQueue::Post(SysExecEvent* evt, bool idle) {
    if (!evt) return false;
    // From here on the event is freed on each path that does not pass it to a list.
    std::unique_ptr<SysExecEvent> owned(evt);
    if (IsShuttingDown()) {
        owned->ReleaseCaller();
        return false;
    }

    Threading::ScopedMutexLock locker(m_lock);
    if (SysExecutorLog.IsActive())
        LogLine(evt, wxString::Format(L"Posting event! (pending=%d, idle=%d)%s",
                                      int(m_pendingEvents.size()), int(m_idleEvents.size()),
                                      idle ? L" [idle]" : L""));
    // This path needs no wake-up: pending events are still to be processed, and RunQueue turns to
    // the idle list after them. With nothing pending, an idle event joins the pending list
    // instead, since only that one wakes the executor.
    if (idle && !m_pendingEvents.empty()) {
        m_idleEvents.push_back(owned.release());
        return true;
    }
    m_pendingEvents.push_back(owned.release());
    // Only the step from empty to one entry posts the semaphore. Three events posted before the
    // executor wakes give one wake-up, and the single pass that follows takes all three.
    if (m_pendingEvents.size() == 1) m_wakeup.Post();
    return true;
}

void kxEvtQueue::PostEvent(SysExecEvent* evt) {
    Post(evt, false);
}
void kxEvtQueue::PostEvent(const SysExecEvent& evt) {
    Post(evt.Clone(), false);
}
void kxEvtQueue::PostIdleEvent(SysExecEvent* evt) {
    Post(evt, true);
}
void kxEvtQueue::PostIdleEvent(const SysExecEvent& evt) {
    Post(evt.Clone(), true);
}

void kxEvtQueue::ProcessList(std::list<SysExecEvent*>& list, bool isIdle) {
    Threading::ScopedMutexLock locker(m_lock);
    while (!list.empty()) {
        std::unique_ptr<SysExecEvent> evt(list.front());
        list.pop_front();

        if (!IsShuttingDown() || evt->RunsDuringShutdown()) {
            m_startTime = HostTickCount();
            // A local copy, because m_startTime is read and written under the lock, which is about
            // to be released.
            const u64 start = m_startTime;
            // Posters are never blocked by a running event.
            locker.Release();

            if (SysExecutorLog.IsActive())
                LogLine(evt.get(), wxString(L"Executing... [") +
                                       (evt->IsCancelable() ? L"Cancelable" : L"Noncancelable") +
                                       L"]" + (isIdle ? L"(Idle)" : L""));
            if (evt->IsCancelable()) {
                evt->InvokeEvent();
            } else {
                // Keeps the thread from being cancelled in the middle of an event that has to
                // complete.
                Threading::ScopedCancelDisable noCancel;
                evt->InvokeEvent();
            }

            // Ticks become milliseconds, rounded down: 25,000 ticks at 10,000,000 per second are
            // logged as 2ms. A frequency of 0 logs 0 instead of dividing by it.
            const u64 elapsed = HostTickCount() - start;
            const u64 frequency = HostTickFrequency();
            if (SysExecutorLog.IsActive())
                LogLine(evt.get(),
                        wxString::Format(L"Event completed in %ums",
                                         u32(frequency ? elapsed * 1000 / frequency : 0)));
            // Taken back before the loop looks at the list again, as other threads may have
            // appended to it meanwhile.
            locker.Acquire();
            m_startTime = 0;
        } else {
            if (SysExecutorLog.IsActive())
                LogLine(evt.get(), L"Skipping Event: " + evt->GetEventName());
            evt->ReleaseCaller();
        }
    }
}

void kxEvtQueue::SetActiveThread() {
    m_ownerThreadId.store(wxThread::GetCurrentId());
}

// Stays false for all threads until RunQueue has registered its own, because 0 stands for no
// owner.
bool kxEvtQueue::IsExecutorThread() const {
    const wxThreadIdType owner = m_ownerThreadId.load();
    return owner != 0 && owner == wxThread::GetCurrentId();
}

u64 kxEvtQueue::GetStartTime() const {
    Threading::ScopedMutexLock locker(m_lock);
    return m_startTime;
}

int kxEvtQueue::PendingCount() const {
    Threading::ScopedMutexLock locker(m_lock);
    return int(m_pendingEvents.size());
}

int kxEvtQueue::IdleCount() const {
    Threading::ScopedMutexLock locker(m_lock);
    return int(m_idleEvents.size());
}

bool kxEvtQueue::ProcessMethodSync(FnType_Void* method) {
    // On the executor this would wait for an event that only the waiting thread could run, so it
    // refuses at once.
    if (IsExecutorThread()) return false;
    // Lives on this stack frame, so the function must not return between a successful Post and the
    // signal.
    SyncActionWaiter sync;
    VoidMethodEvent evt(method, nullptr, true);
    evt.SetSyncState(&sync);
    // A quitting queue drops the event unrun: the caller must take its own path then,
    // not believe the work was done.
    if (!Post(evt.Clone(), false)) return false;
    sync.WaitSignal();
    return true;
}

namespace {
void SuspendCoreThread() {
    GetCoreThread().Suspend(true);
}
} // namespace

// True means the request was handed to the queue, not that the core has stopped: nothing waits
// here.
bool kxEvtQueue::PostSuspendRequest() {
    if (IsExecutorThread()) return false;
    PostEvent(new VoidMethodEvent(SuspendCoreThread, L"AppCoreThread::Suspend"));
    return true;
}

// --------------------------------------------------------------------------------------
//  SysExecutorThread
// --------------------------------------------------------------------------------------

SysExecutorThread::SysExecutorThread(kxEvtQueue* queue)
    : kxThread(L"SysExecutor"), m_queue(queue) {}

SysExecutorThread::~SysExecutorThread() {
    try {
        // The thread uses the queue until it ends, so it is awaited before the queue is deleted.
        ShutdownQueue();
    }
    DESTRUCTOR_CATCHALL
    delete m_queue;
}

void SysExecutorThread::OnStart() {
    m_name = L"SysExecutor";
    ResetSyncObjects();
    kxThread::OnStart();
}

// Idle events left over from one turn run at the start of the next, before the thread sleeps. The
// quitting flag is checked after the pending pass, so that events meant for shutdown still run and
// the posters of skipped ones are released.
void SysExecutorThread::RunQueue() {
    if (!m_queue) return;
    m_queue->SetActiveThread();
    while (m_queue) {
        m_queue->ProcessIdleEvents();
        m_queue->Idle();
        m_queue->WaitForWork();
        m_queue->ProcessPendingEvents();
        if (m_queue->IsShuttingDown()) break;
    }
}

void SysExecutorThread::ShutdownQueue() {
    if (!m_queue) return;
    m_queue->Shutdown();
    // A thread waiting for its own end would never wake, so a call from the executor itself does
    // not block.
    if (IsRunning() && !IsCallingThread()) Block();
}

void SysExecutorThread::PostEvent(SysExecEvent* evt) {
    if (!m_queue) {
        delete evt;
        return;
    }
    m_queue->PostEvent(evt);
}

void SysExecutorThread::PostEvent(const SysExecEvent& evt) {
    PostEvent(evt.Clone());
}

void SysExecutorThread::PostIdleEvent(SysExecEvent* evt) {
    if (!m_queue) {
        delete evt;
        return;
    }
    m_queue->PostIdleEvent(evt);
}

void SysExecutorThread::PostIdleEvent(const SysExecEvent& evt) {
    PostIdleEvent(evt.Clone());
}

bool SysExecutorThread::ProcessMethodSync(FnType_Void* method) {
    // Without its thread nobody would run the call, and the caller would wait for ever.
    return m_queue && IsRunning() && m_queue->ProcessMethodSync(method);
}

bool SysExecutorThread::PostSuspendRequest() {
    return m_queue && m_queue->PostSuspendRequest();
}
