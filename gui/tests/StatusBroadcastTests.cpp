// The three status broadcasts: which handler each value reaches, subscribers that come and go
// during a dispatch, listener errors, the main-thread rule of the app-status dispatch, and the
// steps of the core-thread status handling.

#include "GuiTest.h"

#include "AppStatusEvents.h"
#include "CapturedConsole.h"

#include "Utilities/Exceptions.h"
#include "Utilities/IniInterface.h"
#include "Utilities/Threading.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <wx/fileconf.h>

namespace {

// Checks how status values travel from a dispatch call to subscriber handlers, by comparing a list
// of strings with the expected call order. Recorder subclasses override the handlers and append to
// a journal owned by the fixture, so a missing, extra or misplaced call shows up as a different
// list. Core and plugin values go through the fixture's broadcasters, while app values go through
// a free function that raises handlers on the main thread. The last test runs the core-thread
// handling as a whole, with hooks that write into the same journal as the broadcast.
typedef std::vector<std::string> Journal;

// Takes the journal by reference, so the journal must outlive the recorder. The tag tells several
// recorders apart in one journal: "first:" and "Started" become "first:Started".
class CoreRecorder : public CoreStateSubscriber {
public:
    explicit CoreRecorder(Journal& journal, const std::string& tag = "")
        : m_journal(journal), m_tag(tag) {}
    // Runs inside the handler, while the dispatch is still under way, so a test can unsubscribe,
    // delete or throw at that moment. Empty means do nothing.
    std::function<void()> onAny;

protected:
    void Note(const char* what) {
        // The entry is written before the callback, so the call stays on record even if the
        // callback throws.
        m_journal.push_back(m_tag + what);
        if (onAny) onAny();
    }
    void OnCoreThreadStarted() override { Note("Started"); }
    void OnCoreThreadResumed() override { Note("Resumed"); }
    void OnCoreThreadSuspended() override { Note("Suspended"); }
    void OnCoreThreadReset() override { Note("Reset"); }
    void OnCoreThreadStopped() override { Note("Stopped"); }

    Journal& m_journal;
    std::string m_tag;
};

// Overrides the dispatch slot itself, as the main frame does.
class CoreDispatchOverrider : public CoreStateSubscriber {
public:
    std::vector<int> seen;
    // Taking the raw value here bypasses the per-status handlers, which makes status 0 visible
    // although no handler receives it.
    void DispatchEvent(const CoreThreadStatus& status) override { seen.push_back(status); }
};

class PluginRecorder : public PluginStatusSubscriber {
public:
    explicit PluginRecorder(Journal& journal) : m_journal(journal) {}
    // Id of the thread that ran the latest handler; 0 until one has run. It is atomic because a
    // handler's thread may differ from the one reading it.
    std::atomic<wxThreadIdType> ranOn{0};

protected:
    void Note(const char* what) {
        m_journal.push_back(what);
        ranOn = wxThread::GetCurrentId();
    }
    void OnPluginsLoaded() override { Note("Loaded"); }
    void OnPluginsInitialized() override { Note("Initialized"); }
    void OnPluginsOpening() override { Note("Opening"); }
    void OnPluginsOpened() override { Note("Opened"); }
    void OnPluginsClosing() override { Note("Closing"); }
    void OnPluginsClosed() override { Note("Closed"); }
    void OnPluginsShutDown() override { Note("ShutDown"); }
    void OnPluginsUnloaded() override { Note("Unloaded"); }

    Journal& m_journal;
};

// Settings entries carry the numeric event type, so a load and a save through the same handler
// stay distinct: type 2 gives "Vm2" and type 3 gives "Vm3". The accessor of each settings event is
// kept to check that it arrives unchanged.
class AppRecorder : public AppStatusSubscriber {
public:
    explicit AppRecorder(Journal& journal) : m_journal(journal) {}
    std::vector<IniAccessor*> accessors;

protected:
    void OnUiSettingsLoadSave(const AppStatusEvent& evt) override {
        m_journal.push_back("Ui" + std::to_string(evt.evt_type));
        accessors.push_back(evt.ini);
    }
    void OnVmSettingsLoadSave(const AppStatusEvent& evt) override {
        m_journal.push_back("Vm" + std::to_string(evt.evt_type));
        accessors.push_back(evt.ini);
    }
    void OnSettingsApplied() override { m_journal.push_back("Applied"); }
    void OnAppExiting() override { m_journal.push_back("Exiting"); }

    Journal& m_journal;
};

// These members outlive the locals of a test body, so recorders unsubscribe while the broadcasters
// and the journal still exist.
class StatusBroadcastTest : public ::testing::Test {
protected:
    StatusBroadcasters broadcasters;
    Journal journal;
};

TEST_F(StatusBroadcastTest, EachValueReachesItsHandler) {
    // All three recorders share one journal, so a value that leaked into another broadcast would
    // add an unexpected entry.
    CoreRecorder core(journal);
    PluginRecorder plugins(journal);
    AppRecorder app(journal);
    wxFileConfig cfg(L"", L"", L"", L"", 0);
    IniWriter writer(cfg);

    // Six values give five entries, because status 0 reaches no handler.
    for (int status = 0; status <= 5; ++status)
        broadcasters.coreState.Dispatch(CoreThreadStatus(status));
    EXPECT_EQ((Journal{"Started", "Resumed", "Suspended", "Reset", "Stopped"}), journal);

    journal.clear();
    for (int kind = 0; kind <= 7; ++kind)
        broadcasters.pluginStatus.Dispatch(PluginStatusKind(kind));
    EXPECT_EQ((Journal{"Loaded", "Initialized", "Opening", "Opened", "Closing", "Closed",
                       "ShutDown", "Unloaded"}),
              journal);

    journal.clear();
    for (int kind = 0; kind <= 6; ++kind)
        DispatchAppStatus(AppStatusKind(kind), &writer);
    // Seven values give six entries: two Ui, two Vm, then Applied and Exiting. One value above 3
    // therefore calls no recorded handler.
    EXPECT_EQ((Journal{"Ui0", "Ui1", "Vm2", "Vm3", "Applied", "Exiting"}), journal);
    // Four copies of the same pointer, one for each of the Ui and Vm events.
    EXPECT_EQ((std::vector<IniAccessor*>(4, &writer)), app.accessors);
}

TEST_F(StatusBroadcastTest, StatusZeroReachesOnlyADispatchOverrider) {
    CoreRecorder handlers(journal);
    CoreDispatchOverrider overrider;
    broadcasters.coreState.Dispatch(CoreThread_Indeterminate);
    broadcasters.coreState.Dispatch(CoreThread_Resumed);
    EXPECT_EQ((Journal{"Resumed"}), journal);
    EXPECT_EQ((std::vector<int>{0, 2}), overrider.seen);
}

TEST_F(StatusBroadcastTest, SubscribersComeAndGoWithTheirLifetime) {
    {
        CoreRecorder scoped(journal);
        broadcasters.coreState.Dispatch(CoreThread_Started);
    }
    // The recorder's scope has ended, so a subscription left behind would show here as a second
    // entry.
    broadcasters.coreState.Dispatch(CoreThread_Stopped);
    EXPECT_EQ((Journal{"Started"}), journal);
}

TEST_F(StatusBroadcastTest, ASubscriberRemovingItselfInItsHandlerIsCalledOnceThenNever) {
    CoreRecorder self(journal);
    // The removal happens while the dispatcher is still inside this subscriber's handler.
    self.onAny = [&] { broadcasters.coreState.RemoveListener(self); };
    broadcasters.coreState.Dispatch(CoreThread_Started);
    broadcasters.coreState.Dispatch(CoreThread_Stopped);
    EXPECT_EQ((Journal{"Started"}), journal);
}

TEST_F(StatusBroadcastTest, ASubscriberDeletedByAnEarlierOneMidDispatchIsNeverCalled) {
    CoreRecorder first(journal, "first:");
    // Allocated on the heap so that it can be destroyed mid-dispatch, after "first" has been
    // called but before its own turn.
    CoreRecorder* later = new CoreRecorder(journal, "later:");
    CoreRecorder last(journal, "last:");
    first.onAny = [&] {
        delete later; // its destructor unsubscribes it
        later = nullptr;
        first.onAny = nullptr;
    };
    broadcasters.coreState.Dispatch(CoreThread_Started);
    broadcasters.coreState.Dispatch(CoreThread_Reset);
    EXPECT_EQ((Journal{"first:Started", "last:Started", "first:Reset", "last:Reset"}), journal);
}

TEST_F(StatusBroadcastTest, AThrowingListenerIsLoggedAndTheNextStillCalled) {
    CapturedConsole console;
    CoreRecorder thrower(journal, "thrower:");
    CoreRecorder next(journal, "next:");
    // The exception leaves through the handler after its entry is written, so the journal shows
    // both the throwing call and the one after it.
    thrower.onAny = [] { throw Exception::RuntimeError().SetDiagMsg(L"window gone"); };
    broadcasters.coreState.Dispatch(CoreThread_Suspended);
    EXPECT_EQ((Journal{"thrower:Suspended", "next:Suspended"}), journal);
    EXPECT_TRUE(
        console.Contains(L"Ignoring runtime error thrown from event listener: window gone"));
}

TEST_F(StatusBroadcastTest, AppStatusOffTheMainThreadRaisesNothing) {
    AppRecorder app(journal);
    wxFileConfig cfg(L"", L"", L"", L"", 0);
    IniWriter writer(cfg);
    std::thread saver([&] { DispatchAppStatus(AppStatus_VmSettingsSaved, &writer); });
    saver.join();
    EXPECT_TRUE(journal.empty());
    // The same call on the main thread acts as a control: it proves the recorder was subscribed,
    // so the empty journal above was due to the thread.
    DispatchAppStatus(AppStatus_VmSettingsSaved, &writer);
    EXPECT_EQ((Journal{"Vm3"}), journal);
    EXPECT_EQ((std::vector<IniAccessor*>{&writer}), app.accessors);
}

TEST_F(StatusBroadcastTest, PluginStatusPostedFromAWorkerDispatchesOnTheMainThread) {
    PluginRecorder plugins(journal);
    std::thread worker([] { PostPluginStatusEvent(PluginsEvt_Opened); });
    worker.join();
    // Posting only queues the event. Nothing arrives until the main thread runs its loop, even
    // though the worker has finished.
    EXPECT_TRUE(journal.empty());
    ASSERT_TRUE(RunLoopUntil([&] { return !journal.empty(); }));
    EXPECT_EQ((Journal{"Opened"}), journal);
    EXPECT_EQ(wxThread::GetMainId(), plugins.ranOn.load());
}

// The two hooks of the core-thread status steps, recording into one journal.
Journal* hookJournal = nullptr;
void RecordFramerateReset() {
    hookJournal->push_back("framerate reset");
}
void RecordModifiersCleared() {
    hookJournal->push_back("modifiers cleared");
}

class FailedCoreThread : public Threading::kxThread {
public:
    FailedCoreThread() : kxThread(L"FailedCore") {}
    // Cancelling here ends the thread while the derived part, and so its RunTask override, still
    // exists.
    ~FailedCoreThread() override { Cancel(); }

protected:
    void RunTask() override { throw Exception::RuntimeError().SetDiagMsg(L"core thread failed"); }
};

TEST_F(StatusBroadcastTest, CoreThreadStatusRunsItsFourStepsInOrder) {
    CoreRecorder core(journal);
    // The hooks take no arguments, so they find the journal through this pointer, which must be
    // set before any step runs.
    hookJournal = &journal;
    const CoreStatusAppSteps steps{RecordFramerateReset, RecordModifiersCleared};

    struct StatusCase {
        CoreThreadStatus status;
        Journal expected;
    };
    // Started, Reset and Stopped reset the framerate, while Resumed and Suspended do not. The
    // modifiers are cleared in every case, and the broadcast follows the hooks.
    const StatusCase cases[] = {
        {CoreThread_Started, {"framerate reset", "modifiers cleared", "Started"}},
        {CoreThread_Resumed, {"modifiers cleared", "Resumed"}},
        {CoreThread_Suspended, {"modifiers cleared", "Suspended"}},
        {CoreThread_Reset, {"framerate reset", "modifiers cleared", "Reset"}},
        {CoreThread_Stopped, {"framerate reset", "modifiers cleared", "Stopped"}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.status);
        journal.clear();
        // With a null thread there is no stored error to raise, so only the first three steps
        // leave a trace.
        HandleCoreThreadStatus(c.status, nullptr, steps);
        EXPECT_EQ(c.expected, journal);
    }

    FailedCoreThread thread;
    thread.Start();
    // Waits up to ten seconds for the task to end, so that its exception is already stored when
    // the next line looks for it.
    ASSERT_TRUE(thread.Block(wxTimeSpan::Milliseconds(10000)));
    ASSERT_TRUE(thread.HasPendingException());
    journal.clear();
    try {
        HandleCoreThreadStatus(CoreThread_Stopped, &thread, steps);
        ADD_FAILURE() << "the stored error was not re-thrown";
    } catch (const Exception::RuntimeError& ex) {
        EXPECT_TRUE(ex.DiagMsg.StartsWith(L"core thread failed")) << ex.DiagMsg;
    }
    // The full list despite the exception shows that re-throwing is the last step: the hooks and
    // subscribers have already run.
    EXPECT_EQ((Journal{"framerate reset", "modifiers cleared", "Stopped"}), journal);
    EXPECT_FALSE(thread.HasPendingException());
    // Re-throwing used up the stored error, so handling the same status again does not raise it
    // twice.
    EXPECT_NO_THROW(HandleCoreThreadStatus(CoreThread_Stopped, &thread, steps));

    hookJournal = nullptr;
}

} // namespace
