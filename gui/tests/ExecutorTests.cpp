// The executor thread and its events: order, idle events, errors routed to the waiting
// caller or the main thread, shutdown with the project's plugins.

#include "GuiTest.h"

#include "AppStatusEvents.h"
#include "CapturedConsole.h"
#include "ExecutorEvents.h"
#include "SysExecutor.h"

#include "Utilities/Exceptions.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// ---- a record of what the events did ----

std::mutex recordLock;
std::string ranOrder;
std::vector<int> statuses;

void Record(char c) {
    std::lock_guard<std::mutex> locker(recordLock);
    ranOrder += c;
}
std::string TakeOrder() {
    std::lock_guard<std::mutex> locker(recordLock);
    std::string taken;
    taken.swap(ranOrder);
    return taken;
}
void RecordStatus(int kind) {
    std::lock_guard<std::mutex> locker(recordLock);
    statuses.push_back(kind);
}
// The plugin statuses posted to the main thread so far, in order: a marker posted behind
// them shows that every one before it was dispatched.
std::atomic<bool> markerRan{false};
std::vector<int> TakeStatuses() {
    markerRan = false;
    GetAppWithHelpers()->PostMethodAsync([] { markerRan = true; });
    EXPECT_TRUE(RunLoopUntil([] { return markerRan.load(); }));
    std::lock_guard<std::mutex> locker(recordLock);
    std::vector<int> taken;
    taken.swap(statuses);
    return taken;
}

// Keeps the statuses the main thread dispatches.
class StatusRecorder : public PluginStatusSubscriber {
public:
    void DispatchEvent(const PluginStatusKind& kind) override { RecordStatus(kind); }
};

void RunA() {
    Record('A');
}
void RunB() {
    Record('B');
}
void RunC() {
    Record('C');
}
Semaphore idleRan;
void RunI() {
    Record('I');
    idleRan.Post();
}

// Holds the executor inside one event until the test lets it go.
Semaphore* gateOpen = nullptr;
Semaphore* gateEntered = nullptr;
void WaitAtGate() {
    gateEntered->Post();
    gateOpen->WaitWithoutYield();
}

class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        TakeOrder();
        TakeStatuses();
        gateOpen = &m_gateOpen;
        gateEntered = &m_gateEntered;
        m_executor = std::make_unique<SysExecutorThread>();
        m_executor->Start();
    }
    void TearDown() override {
        m_executor.reset();
        SysExecutorLog.Enabled = false;
        GetCorePlugins().Unload();
        TakeMainThreadErrors();
    }

    kxEvtQueue& Queue() { return *m_executor->GetQueue(); }

    // The executor waits inside an event until OpenGate.
    void CloseGate() {
        Queue().PostEvent(new VoidMethodEvent(WaitAtGate, L"Gate"));
        m_gateEntered.WaitWithoutYield();
    }
    void OpenGate() { m_gateOpen.Post(); }
    // Returns once every event posted before it has run.
    void Drain() {
        EXPECT_TRUE(Queue().ProcessMethodSync([] {}));
    }

    StatusBroadcasters m_broadcasters;
    StatusRecorder m_statuses;
    std::unique_ptr<SysExecutorThread> m_executor;
    Semaphore m_gateOpen;
    Semaphore m_gateEntered;
};

wxString OwnPlugin(const char* kind) {
    return wxString::FromUTF8(ORLIX_PLUGINS_DIR "/libOrlix") + wxString::FromUTF8(kind) + L".so";
}

struct OwnPluginFiles {
    wxString files[PluginId_Count];
    OwnPluginFiles() {
        const char* const kinds[PluginId_Count] = {"GS",  "PAD", "SPU2", "CDVD",
                                                   "USB", "FW",  "DEV9"};
        for (int i = 0; i < PluginId_Count; ++i)
            files[i] = OwnPlugin(kinds[i]);
    }
};

TEST_F(ExecutorTest, EventsRunInPostOrderAndIdleEventsOnlyWhenNothingPends) {
    CloseGate();
    Queue().PostEvent(new VoidMethodEvent(RunA));
    Queue().PostIdleEvent(new VoidMethodEvent(RunI));
    Queue().PostEvent(new VoidMethodEvent(RunB));
    Queue().PostEvent(VoidMethodEvent(RunC)); // a copy of a caller's event
    EXPECT_EQ(Queue().IdleCount(), 1);
    OpenGate();
    ASSERT_TRUE(idleRan.WaitWithoutYield(wxTimeSpan::Seconds(10)));
    EXPECT_EQ(TakeOrder(), "ABCI");

    // Posted to an empty queue, an idle event runs at once, as an ordinary one.
    Queue().PostIdleEvent(new VoidMethodEvent(RunI));
    EXPECT_EQ(Queue().IdleCount(), 0);
    ASSERT_TRUE(idleRan.WaitWithoutYield(wxTimeSpan::Seconds(10)));
    EXPECT_EQ(TakeOrder(), "I");
}

TEST_F(ExecutorTest, TheEventsTellTheirNamesFlagsAndProgressTexts) {
    struct Case {
        std::unique_ptr<SysExecEvent> evt;
        const wchar_t* name;
        bool duringShutdown;
        bool cancelable;
        const wchar_t* progress;
    };
    const wxString noFiles[PluginId_Count];
    Case cases[] = {
        {std::make_unique<LoadCorePluginsEvent>(noFiles), L"LoadCorePlugins", false, true,
         L"Loading PS2 system plugins..."},
        {std::make_unique<UnloadPluginsEvent>(), L"UnloadPlugins", true, false, L"UnloadPlugins"},
        {std::make_unique<ShutdownPluginsEvent>(), L"ShutdownPlugins", true, false,
         L"ShutdownPlugins"},
        {std::make_unique<CoreThreadMethodEvent>(nullptr, false), L"CoreThreadMethod", false, false,
         L"CoreThreadMethod"},
        {std::make_unique<CoreThreadMethodEvent>(nullptr, true), L"CoreThreadMethod", true, false,
         L"CoreThreadMethod"},
        {std::make_unique<VoidMethodEvent>(), L"VoidMethod", false, true, L"VoidMethod"},
        {std::make_unique<VoidMethodEvent>(nullptr, L"Named", true), L"Named", true, false,
         L"Named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wxString(c.name).utf8_str().data());
        std::unique_ptr<SysExecEvent> copy(c.evt->Clone());
        for (const SysExecEvent* evt : {c.evt.get(), copy.get()}) {
            EXPECT_EQ(evt->GetEventName(), c.name);
            EXPECT_EQ(evt->RunsDuringShutdown(), c.duringShutdown);
            EXPECT_EQ(evt->IsCancelable(), c.cancelable);
            EXPECT_EQ(evt->GetProgressMessage(), c.progress);
        }
    }
}

// Releases its poster first and fails afterwards, when the poster (and the waiter it kept
// on its stack) may be long gone.
class LateFailingEvent : public SysExecEvent {
public:
    explicit LateFailingEvent(Semaphore& gate) : m_gate(&gate) {}
    SysExecEvent* Clone() const override { return new LateFailingEvent(*this); }
    wxString GetEventName() const override { return L"LateFailure"; }

protected:
    void Invoke() override {
        ReleaseCaller();
        m_gate->WaitWithoutYield();
        throw Exception::RuntimeError().SetDiagMsg(L"failed after the release");
    }

private:
    Semaphore* m_gate;
};

TEST_F(ExecutorTest, AnErrorAfterThePosterWasReleasedGoesToTheMainThread) {
    Semaphore gate;
    std::thread([&] {
        SyncActionWaiter poster;
        LateFailingEvent evt(gate);
        evt.SetSyncState(&poster);
        Queue().PostEvent(evt);
        poster.WaitSignal();
    }).join();
    // The poster's waiter no longer exists when the event fails.
    gate.Post();
    const std::vector<wxString> errors = WaitForMainThreadErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].Contains(L"(LateFailure) failed after the release")) << errors[0];
}

void ThrowStd() {
    throw std::runtime_error("the plugin folder is gone");
}
void ThrowOwn() {
    throw Exception::RuntimeError().SetDiagMsg(L"refused");
}

TEST_F(ExecutorTest, ErrorsGoToTheWaitingCallerElseToTheMainThread) {
    // A waiting caller gets the error, with the event's name in front.
    wxString waited;
    try {
        Queue().ProcessMethodSync(ThrowOwn);
    } catch (Exception::RuntimeError& ex) {
        waited = ex.DiagMsg;
    }
    EXPECT_EQ(waited, L"(VoidMethod) refused");

    // Nobody waits: the main thread gets it; the executor goes on with the next event.
    Queue().PostEvent(new VoidMethodEvent(ThrowStd, L"FolderScan"));
    Queue().PostEvent(new VoidMethodEvent(RunA));
    Drain();
    EXPECT_EQ(TakeOrder(), "A");
    const std::vector<wxString> errors = WaitForMainThreadErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].Contains(L"(FolderScan) STL Runtime Error: the plugin folder is gone"))
        << errors[0];
}

TEST_F(ExecutorTest, ASyncCallOnTheExecutorItselfRunsNothing) {
    bool refused = false;
    static kxEvtQueue* queue;
    static bool* result;
    queue = &Queue();
    result = &refused;
    EXPECT_TRUE(Queue().ProcessMethodSync(
        [] { *result = queue->IsExecutorThread() && !queue->ProcessMethodSync(RunA); }));
    EXPECT_TRUE(refused);
    EXPECT_EQ(TakeOrder(), "");
}

class CountedEvent : public SysExecEvent {
public:
    explicit CountedEvent(int& deletions) : m_deletions(&deletions) {}
    ~CountedEvent() override { ++*m_deletions; }
    SysExecEvent* Clone() const override { return new CountedEvent(*this); }

protected:
    void Invoke() override { Record('X'); }

private:
    int* m_deletions;
};

TEST_F(ExecutorTest, AfterShutdownAPostIsDroppedAndItsPosterReleased) {
    m_executor->ShutdownQueue();
    EXPECT_FALSE(m_executor->IsRunning());

    int deletions = 0;
    SyncActionWaiter poster;
    auto* evt = new CountedEvent(deletions);
    evt->SetSyncState(&poster);
    Queue().PostEvent(evt);
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(poster.IsSignalled());
    EXPECT_EQ(TakeOrder(), "");

    // A synchronous call is not believed to have run: the caller takes its own path.
    EXPECT_FALSE(Queue().ProcessMethodSync(RunA));
    EXPECT_EQ(TakeOrder(), "");
}

TEST(ExecutorQueue, ASyncCallToAnExecutorThatNeverStartedRunsNothingAndReturns) {
    TakeOrder();
    // Nothing would ever run the call: waiting for it would wait for ever.
    SysExecutorThread executor;
    EXPECT_FALSE(executor.ProcessMethodSync(RunA));
    EXPECT_EQ(TakeOrder(), "");
}

// A queue whose wake-ups can be counted.
class CountingQueue : public kxEvtQueue {
public:
    int Wakes() { return m_wakeup.Count(); }
};

TEST(ExecutorQueue, ASecondShutdownChangesNothing) {
    CountingQueue queue;
    queue.Shutdown();
    queue.Shutdown();
    EXPECT_TRUE(queue.IsShuttingDown());
    EXPECT_EQ(queue.Wakes(), 1);
}

TEST_F(ExecutorTest, ShutdownSkipsTheLoadButStillShutsDownAndUnloadsThePlugins) {
    const OwnPluginFiles own;
    GetCorePlugins().Load(own.files);
    GetCorePlugins().Init();
    ASSERT_TRUE(GetCorePlugins().HasInitializedPlugin());
    TakeStatuses(); // the manager's own load and init

    SysExecutorLog.Enabled = true;
    CapturedConsole console;
    CloseGate();
    Queue().PostEvent(new LoadCorePluginsEvent(own.files));
    Queue().PostEvent(new ShutdownPluginsEvent());
    Queue().PostEvent(new UnloadPluginsEvent());
    Queue().Shutdown();
    OpenGate();
    m_executor->ShutdownQueue();

    EXPECT_TRUE(console.Contains(L"(kxEvtQueue:LoadCorePlugins) Skipping Event: LoadCorePlugins"));
    EXPECT_TRUE(console.Contains(L"(kxEvtQueue:ShutdownPlugins) Executing... [Noncancelable]"));
    EXPECT_TRUE(console.Has(L"(kxEvtQueue:UnloadPlugins) Event completed in "));
    EXPECT_EQ(TakeStatuses(), (std::vector<int>{6, 7}));
    EXPECT_FALSE(GetCorePlugins().HasLoadedPlugin());
}

TEST_F(ExecutorTest, TwoLoadsLoadThePluginsOnce) {
    const OwnPluginFiles own;
    Queue().PostEvent(new LoadCorePluginsEvent(own.files));
    Queue().PostEvent(new LoadCorePluginsEvent(own.files));
    Drain();
    EXPECT_TRUE(GetCorePlugins().AllLoaded());
    EXPECT_EQ(TakeStatuses(), (std::vector<int>{0}));

    // Nothing was initialised: the shut-down has nothing to report; the unload does.
    Queue().PostEvent(new ShutdownPluginsEvent());
    Queue().PostEvent(new UnloadPluginsEvent());
    Drain();
    EXPECT_EQ(TakeStatuses(), (std::vector<int>{7}));
    EXPECT_TRUE(TakeMainThreadErrors().empty());
}

} // namespace
