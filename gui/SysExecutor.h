#pragma once

// The executor: every operation that changes the virtual machine's state runs on one
// worker thread, "SysExecutor", one event at a time and in the order posted. Any thread
// posts; only the executor thread runs events. A second, low-priority list holds idle
// events, which run only when nothing else is pending. At exit the queue shuts down: later
// events are dropped (their waiting posters released) and pending ones are skipped unless
// they run during shutdown (the plugin shut-down and unload).

#include "System/SysExecEvent.h"
#include "System/TraceLog.h"

#include "Utilities/Threading.h"

#include <atomic>
#include <list>

#include <wx/thread.h>

// The "SysEvents" program-log source ("SysVM Control Events"); its lines are formatted only
// while it is on.
extern ConsoleLogSource SysExecutorLog;

class kxEvtQueue {
public:
    kxEvtQueue() = default;
    virtual ~kxEvtQueue();
    DeclareNoncopyableObject(kxEvtQueue);

    virtual wxString GetQueueName() const { return L"kxEvtQueue"; }
    // Marks the queue as quitting and wakes the executor once; later calls do nothing.
    virtual void Shutdown();
    // Run by the executor before each wait for work.
    virtual void Idle() {}

    // Takes ownership (null: nothing). Dropped, its poster released, once quitting.
    void PostEvent(SysExecEvent* evt);
    void PostEvent(const SysExecEvent& evt);
    // To the idle list while events are pending, else straight to the pending list.
    void PostIdleEvent(SysExecEvent* evt);
    void PostIdleEvent(const SysExecEvent& evt);

    // Executor thread only: runs the list until it is empty (events posted meanwhile run in
    // the same pass).
    void ProcessPendingEvents() { ProcessList(m_pendingEvents, false); }
    void ProcessIdleEvents() { ProcessList(m_idleEvents, true); }
    // Blocks the executor until something was posted or the queue quits.
    void WaitForWork() { m_wakeup.WaitWithoutYield(); }

    // Runs the function on the executor and waits for it, re-throwing its error. False,
    // without running it, on the executor itself or when the quitting queue dropped it.
    bool ProcessMethodSync(FnType_Void* method);
    // Off the executor: posts "AppCoreThread::Suspend" and returns true; on it, false.
    bool PostSuspendRequest();

    bool IsShuttingDown() const { return m_quitting.load() != 0; }
    void SetActiveThread();
    bool IsExecutorThread() const;
    // Counter value at which the running event started; 0 when none runs.
    u64 GetStartTime() const;
    int PendingCount() const;
    int IdleCount() const;

protected:
    void ProcessList(std::list<SysExecEvent*>& list, bool isIdle);
    bool Post(SysExecEvent* evt, bool idle);
    void LogLine(const SysExecEvent* evt, const wxString& text) const;

    std::list<SysExecEvent*> m_pendingEvents;
    std::list<SysExecEvent*> m_idleEvents;
    mutable Threading::RecursiveMutex m_lock;
    Semaphore m_wakeup;
    std::atomic<s32> m_quitting{0};
    std::atomic<wxThreadIdType> m_ownerThreadId{0};
    u64 m_startTime = 0;
};

class SysExecutorThread : public Threading::kxThread {
public:
    // Takes ownership of the queue (null: a thread that drops what is posted).
    explicit SysExecutorThread(kxEvtQueue* queue = new kxEvtQueue());
    ~SysExecutorThread() override;

    void PostEvent(SysExecEvent* evt);
    void PostEvent(const SysExecEvent& evt);
    void PostIdleEvent(SysExecEvent* evt);
    void PostIdleEvent(const SysExecEvent& evt);

    // False, without running it, also while the executor thread does not run.
    bool ProcessMethodSync(FnType_Void* method);
    bool PostSuspendRequest();

    // Shuts the queue down and waits, without time-out, for the thread's end.
    virtual void ShutdownQueue();

    bool IsExecutorThread() const { return m_queue && m_queue->IsExecutorThread(); }
    kxEvtQueue* GetQueue() const { return m_queue; }

protected:
    void OnStart() override;
    void RunTask() override { RunQueue(); }
    void RunQueue();

    kxEvtQueue* m_queue;
};
