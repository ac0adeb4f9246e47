// Calls onto the main thread on the real event loop: synchronous and asynchronous calls from
// workers, errors carried back, the idle queue and deferred deletion.

#include "GuiTest.h"

#include "CapturedConsole.h"

#include "Utilities/Exceptions.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <wx/eventfilter.h>

namespace {

wxAppWithHelpers& App() {
    return *GetAppWithHelpers();
}

// Runs work on a worker thread while the main loop runs; returns when the worker ended.
void OnWorker(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // An exception that left work here would end the whole process through std::terminate, so
        // a test whose call can throw has to catch it inside work.
        work();
        done = true;
    });
    // The loop has to turn before the join: a worker that waits for a call on the main thread
    // would otherwise never return, and the join would hang with it.
    EXPECT_TRUE(RunLoopUntil([&] { return done.load(); }));
    worker.join();
}

// Turns the "AppEvents" and "kxThread" sources on for a test and off again.
struct SourcesOn {
    SourcesOn() {
        AppEventsLog.Enabled = true;
        ThreadLog.Enabled = true;
    }
    // Both sources end up off whatever their state was before, and this also happens when a failed
    // ASSERT leaves the test early.
    ~SourcesOn() {
        AppEventsLog.Enabled = false;
        ThreadLog.Enabled = false;
    }
};

bool HasLineContaining(const CapturedConsole& console, const wxString& part) {
    for (const wxString& line : console.Lines())
        if (line.Contains(part)) return true;
    return false;
}

// Id of the thread that last ran RecordThread. Zero stands for "not run yet", so a test stores 0
// before it posts the call.
std::atomic<wxThreadIdType> ranOn{0};
void RecordThread() {
    ranOn = wxThread::GetCurrentId();
}
void ThrowRuntimeError() {
    throw Exception::RuntimeError().SetDiagMsg(L"refused on the main thread");
}
void ThrowStdRuntimeError() {
    throw std::runtime_error("standard refusal");
}

struct ErrorCase {
    const char* name;
    FnType_Void* work;
    // Full text the worker should catch, including the prefix added on the way; empty when nothing
    // is thrown.
    const wchar_t* expected;
};

TEST(MainThreadCalls, SyncCallsRunOnTheMainThreadAndCarryTheirErrorsBack) {
    const ErrorCase cases[] = {
        {"no error", RecordThread, L""},
        {"RuntimeError", ThrowRuntimeError, L"(kxRpcEvent) refused on the main thread"},
        {"std::runtime_error", ThrowStdRuntimeError,
         L"(kxRpcEvent) STL Runtime Error: standard refusal"},
    };
    const wxThreadIdType mainId = wxThread::GetCurrentId();
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ranOn = 0;
        bool posted = false;
        wxString error;
        OnWorker([&] {
            try {
                // An error thrown by the work on the main thread comes out of this call on the
                // worker. The assignment is then skipped and posted stays false, which is why the
                // result is checked for RecordThread alone.
                posted = App().InvokeOnMainThreadSync(c.work);
            } catch (Exception::BaseException& ex) {
                error = ex.DiagMsg;
            }
        });
        EXPECT_EQ(error, wxString(c.expected));
        if (c.work == RecordThread) {
            EXPECT_TRUE(posted);
            EXPECT_EQ(ranOn.load(), mainId);
        }
    }
    // The errors went to the waiting worker and must not be reported a second time on the main
    // thread.
    EXPECT_TRUE(TakeMainThreadErrors().empty());

    // On the main thread itself the call is not posted: the caller runs the work.
    EXPECT_FALSE(App().InvokeOnMainThreadSync(RecordThread));
    EXPECT_FALSE(App().InvokeOnMainThreadAsync(RecordThread));
}

TEST(MainThreadCalls, AsyncCallsPostOnlyOnceTheMainThreadIsKnown) {
    wxAppWithHelpers::ForgetMainThread();
    bool beforeKnown = true;
    // Joining without running the loop is fine here, because an asynchronous call does not wait
    // for the main thread. The flag starts as true so that the false expected below has to come
    // from the call.
    std::thread([&] { beforeKnown = App().InvokeOnMainThreadAsync(RecordThread); }).join();
    // Restored before the checks, since the rest of this test and the later ones rely on a known
    // main thread.
    wxAppWithHelpers::RecordMainThread();
    EXPECT_FALSE(beforeKnown);

    ranOn = 0;
    bool afterKnown = false;
    std::thread([&] { afterKnown = App().InvokeOnMainThreadAsync(RecordThread); }).join();
    EXPECT_TRUE(afterKnown);
    EXPECT_TRUE(RunLoopUntil([] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), wxThread::GetCurrentId());
}

// Counts the start-timer events that reach the application.
class StartTimerCounter : public wxEventFilter {
public:
    // wxWidgets keeps a plain pointer to the filter, so the destructor must take it out again
    // before the object goes away.
    StartTimerCounter() { wxEvtHandler::AddFilter(this); }
    ~StartTimerCounter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& evt) override {
        if (evt.GetEventType() == StartIdleTimerEventType) ++count;
        return Event_Skip;
    }
    int count = 0;
};

std::atomic<int> idleRuns{0};
void CountIdleRun() {
    ++idleRuns;
}

TEST(MainThreadCalls, IdleEventsAreBatchedBehindOneTimerStart) {
    StartTimerCounter starts;
    idleRuns = 0;
    std::thread([] {
        // The join ends before the loop runs, so all three events are queued before the main
        // thread can dispatch one. Three runs with one timer start show the batching.
        for (int i = 0; i < 3; ++i)
            App().AddIdleEvent(kxRpcEvent(CountIdleRun));
    }).join();
    EXPECT_TRUE(RunLoopUntil([] { return idleRuns.load() == 3; }));
    EXPECT_EQ(starts.count, 1);
    EXPECT_EQ(App().IdleQueueLength(), 0);
}

// ---- inside a yielding wait of the main thread ----

Semaphore* releaseMain = nullptr;
// The queued call is a plain function without arguments, so it reaches the test's semaphore
// through the global pointer, which must be set before the event is queued.
void ReleaseMain() {
    releaseMain->Post();
}

class DeletionProbe : public Threading::kxThread {
public:
    explicit DeletionProbe(std::vector<int>& order, int index)
        : kxThread(L"DeletionProbe"), m_order(order), m_index(index) {}
    // Records the deletion and its order; the vector therefore has to outlive the probe.
    ~DeletionProbe() override { m_order.push_back(m_index); }

protected:
    void RunTask() override {}

private:
    std::vector<int>& m_order;
    int m_index;
};

TEST(MainThreadCalls, IdleQueueRunsInsideAYieldingWaitButPostponesThreadDeletions) {
    SourcesOn sources;
    CapturedConsole console;
    std::vector<int> deleted;
    Semaphore released;
    releaseMain = &released;

    RunInLoop([&] {
        // Queued from a worker while the main thread blocks in a wait that yields: the
        // call that ends the wait can only run from the idle queue, inside the yield.
        std::thread worker([&] {
            // Both deletions go in ahead of the release. With the release first, the wait could
            // end before the queue reached them, and no postponement would be seen.
            App().DeleteThreadLater(new DeletionProbe(deleted, 1));
            App().DeleteThreadLater(new DeletionProbe(deleted, 2));
            App().AddIdleEvent(kxRpcEvent(ReleaseMain));
        });
        released.Wait();
        worker.join();
        // Checked before control returns to the loop, where a later dispatch could already have
        // deleted the probes.
        EXPECT_TRUE(deleted.empty());
    });
    EXPECT_TRUE(
        HasLineContaining(console, L"Deletion postponed due to mutex or semaphore dependency."));
    EXPECT_TRUE(HasLineContaining(console, L"events postponed due to dependencies."));

    // Outside the wait, a later dispatch deletes them, in the order they were queued.
    EXPECT_TRUE(RunLoopUntil([&] { return deleted.size() == 2; }));
    EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
    EXPECT_TRUE(HasLineContaining(console, L"Thread object deleted successfully"));
    releaseMain = nullptr;
}

// Swallows every idle event: to the application the GUI never becomes idle.
class NoIdleFilter : public wxEventFilter {
public:
    NoIdleFilter() { wxEvtHandler::AddFilter(this); }
    ~NoIdleFilter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& evt) override {
        // Event_Ignore ends the processing of an idle event as unhandled, while Event_Skip lets
        // other events go on as usual.
        return evt.GetEventType() == wxEVT_IDLE ? Event_Ignore : Event_Skip;
    }
};

TEST(MainThreadCalls, IdleQueueIsDispatchedByTheTimerWhenTheGuiNeverIdles) {
    SourcesOn sources;
    CapturedConsole console;
    NoIdleFilter noIdle;
    idleRuns = 0;
    std::thread([] { App().AddIdleEvent(kxRpcEvent(CountIdleRun)); }).join();
    EXPECT_TRUE(RunLoopUntil([] { return idleRuns.load() == 1; }));
    // The run count alone would not tell which path dispatched the event; the source name in the
    // log line does.
    EXPECT_TRUE(
        HasLineContaining(console, L"(AppIdleQueue[Timeout]) Dispatching event 'kxRpcEvent'"));
}

class CountedDeletable : public DeferredDeletable {
public:
    explicit CountedDeletable(int& deletions) : m_deletions(deletions) {}
    ~CountedDeletable() override { ++m_deletions; }

private:
    int& m_deletions;
};

TEST(MainThreadCalls, RequestDeleteTwiceDeletesOnce) {
    int deletions = 0;
    auto* object = new CountedDeletable(deletions);
    object->RequestDelete();
    // The object still exists at this point, because the first request merely queued the deletion
    // and the loop has not run since. Two requests leave one queue entry.
    object->RequestDelete();
    EXPECT_EQ(App().IdleQueueLength(), 1);
    EXPECT_TRUE(RunLoopUntil([&] { return deletions == 1; }));
    // Gives a second deletion the chance to show up before the final count.
    App().DispatchIdleQueue();
    EXPECT_EQ(deletions, 1);
}

class FailingThread : public Threading::kxThread {
public:
    explicit FailingThread(bool& deleted) : kxThread(L"FailingThread"), m_deleted(deleted) {}
    ~FailingThread() override { m_deleted = true; }

protected:
    void RunTask() override { throw Exception::RuntimeError().SetDiagMsg(L"the thread gave up"); }

private:
    bool& m_deleted;
};

TEST(MainThreadCalls, AThreadWithAStoredErrorIsDeletedAndItsErrorReachesTheMainThread) {
    bool deleted = false;
    auto* thread = new FailingThread(deleted);
    thread->Start();
    // The thread must have ended before its stored error is checked and the object is handed over
    // for deletion.
    thread->Block();
    EXPECT_TRUE(thread->HasPendingException());
    App().DeleteThreadLater(thread);
    EXPECT_TRUE(RunLoopUntil([&] { return deleted; }));
    // Taken without a further wait: the error has to have arrived by the time the deletion is
    // seen.
    const std::vector<wxString> errors = TakeMainThreadErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].Contains(L"the thread gave up")) << errors[0];
}

TEST(MainThreadCalls, AnErrorAfterTheWaitersReleaseGoesToTheMainThread) {
    SyncActionWaiter waiter;
    OnWorker([&] {
        // The order is the point of the test: once signalled, the waiter may already have gone on,
        // so an error stored afterwards needs another way out.
        waiter.Signal();
        waiter.StoreError(Exception::RuntimeError().SetDiagMsg(L"too late for the waiter").Clone());
    });
    const std::vector<wxString> errors = WaitForMainThreadErrors();
    ASSERT_EQ(errors.size(), 1u);
    // The carrier that brought it names itself in front.
    EXPECT_EQ(errors[0], L"(ActionCarrierEvent) too late for the waiter");
    // The waiter itself holds nothing to re-throw.
    EXPECT_NO_THROW(waiter.RethrowError());
}

std::atomic<bool> earlierIdleRan{false};
void MarkEarlierIdle() {
    earlierIdleRan = true;
}

TEST(MainThreadCalls, PingReturnsOnceTheIdleQueueReachedIt) {
    earlierIdleRan = false;
    bool seenByPing = false;
    OnWorker([&] {
        App().AddIdleEvent(kxRpcEvent(MarkEarlierIdle));
        App().PingEventQueue();
        // Read on the worker straight after the ping returns. A check after OnWorker would also
        // pass if the earlier event had run late.
        seenByPing = earlierIdleRan.load();
    });
    EXPECT_TRUE(seenByPing);
}

TEST(MainThreadCalls, ACommandEventIsProcessedUnderItsRealTypeWhileThePosterWaits) {
    static const wxEventTypeTag<wxCommandEvent> probeType(wxNewEventType());
    std::atomic<bool> handled{false};
    wxThreadIdType handledOn = 0;
    // Kept in a variable because Unbind has to be given the same functor object as Bind. It
    // captures locals by reference, so it must be unbound before the test returns.
    auto handler = [&](wxCommandEvent& evt) {
        handledOn = wxThread::GetCurrentId();
        // Becomes true only if the value 42 set by the worker arrives with the event.
        handled = evt.GetInt() == 42;
    };
    App().Bind(probeType, handler);
    bool waited = false;
    OnWorker([&] {
        wxCommandEvent evt(probeType);
        evt.SetInt(42);
        waited = App().ProcessEventAndWait(evt);
        // Checked on the worker, right after the call, to show that it returned after the handler
        // had run.
        EXPECT_TRUE(handled.load());
    });
    App().Unbind(probeType, handler);
    EXPECT_TRUE(waited);
    EXPECT_EQ(handledOn, wxThread::GetCurrentId());
}

} // namespace
