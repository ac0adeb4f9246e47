// The suspendable thread states: every (starting mode, request) pair against a thread whose
// hooks record their calls, the self-call, hook-error, cancellation and start-failure paths,
// and the race of a pause with a blocking suspend.

#include "PluginSupport.h"
#include "System/SysThreadBase.h"

#include "CoreThreadTestSupport.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using ThreadTest::EventuallyTrue;
using ThreadTest::ReturnsWithin;
using ThreadTest::Within;

namespace {

const int Bound = 3000; // ms any single request may take here

typedef std::vector<std::string> Calls;

class RecordingThread : public SysThreadStateBase {
public:
    std::atomic<bool> hold{false};      // while set, the task loop skips its checkpoint
    std::atomic<int> heldLoops{0};      // loop passes made while held
    std::atomic<int> hookSleepUs{0};    // upper bound of a random sleep inside every hook
    std::atomic<bool> selfCalls{false}; // ResumeHook calls Suspend, Pause and Resume on itself
    std::atomic<bool> failClose{false}; // CloseHook throws
    std::atomic<int> selfCallMode{-1};
    std::atomic<int> resumes{0}; // resume hooks run

    // Resume, and return once the thread has run its resume hook.
    void ResumeAndWait() {
        const int before = resumes.load();
        ReturnsWithin(Bound, "resume", [this]() { Resume(); });
        ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return resumes.load() > before; }));
    }

    ~RecordingThread() override { Cancel(true); }

    size_t Count() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls.size();
    }

    Calls Take() {
        std::lock_guard<std::mutex> lock(m_lock);
        Calls taken;
        taken.swap(m_calls);
        return taken;
    }

    // Whether another thread holds modeLock: a requester deciding, or waiting, under it.
    bool ModeLockHeldElsewhere() {
        if (!modeLock.TryAcquire()) return true;
        modeLock.Release();
        return false;
    }
    int WakeCount() { return WakeSignal().Count(); }

    // Holds the task loop off its checkpoint; returns once the loop is surely past it.
    void HoldCheckpoint() {
        heldLoops = 0;
        hold = true;
        ASSERT_TRUE(EventuallyTrue(Bound, [this]() { return heldLoops.load() >= 2; }));
    }

protected:
    void RunTask() override {
        for (;;) {
            if (hold) {
                ++heldLoops;
                TestCancel();
            } else {
                Checkpoint();
            }
            usleep(50);
        }
    }
    void CloseHook() override {
        Record("close");
        if (failClose) throw Exception::RuntimeError().SetDiagMsg(L"close hook failed");
    }
    void PauseHook() override { Record("pause"); }
    void ResumeHook(bool fromClosed) override {
        Record(fromClosed ? "resume(closed)" : "resume(paused)");
        ++resumes;
        if (selfCalls) {
            Suspend(true);
            Suspend(false);
            Pause();
            Resume();
            selfCallMode = GetMode();
        }
    }
    void PrepareResume() override { Record("prepare"); }

private:
    void Record(const char* what) {
        if (int us = hookSleepUs.load()) usleep((unsigned)(std::rand() % us));
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(what);
    }
    std::mutex m_lock;
    Calls m_calls;
};

// Waits until the thread is no longer between a request and its checkpoint.
SysThreadMode Settled(const RecordingThread& thread) {
    EventuallyTrue(Bound, [&]() {
        const SysThreadMode m = thread.GetMode();
        return m != ThreadMode_Closing && m != ThreadMode_Pausing;
    });
    return thread.GetMode();
}

enum class Request { SuspendBlocking, SuspendNonBlocking, Pause, Resume };

void Perform(RecordingThread& thread, Request request) {
    switch (request) {
    case Request::SuspendBlocking:
        thread.Suspend(true);
        break;
    case Request::SuspendNonBlocking:
        thread.Suspend(false);
        break;
    case Request::Pause:
        thread.Pause();
        break;
    case Request::Resume:
        thread.Resume();
        break;
    }
}

struct Row {
    const char* name;
    SysThreadMode start; // Closing and Pausing: the thread is held before its checkpoint
    Request request;
    SysThreadMode end;
    Calls hooks; // recorded from the request on
    bool throwsCancel;
    bool pluginsLoaded;
};

const Row Rows[] = {
    {"never started, blocking suspend",
     ThreadMode_NoThread,
     Request::SuspendBlocking,
     ThreadMode_NoThread,
     {},
     false,
     true},
    {"never started, non-blocking suspend",
     ThreadMode_NoThread,
     Request::SuspendNonBlocking,
     ThreadMode_NoThread,
     {},
     false,
     true},
    {"never started, pause",
     ThreadMode_NoThread,
     Request::Pause,
     ThreadMode_NoThread,
     {},
     false,
     true},
    {"first resume starts, closes once, opens",
     ThreadMode_NoThread,
     Request::Resume,
     ThreadMode_Opened,
     {"close", "prepare", "resume(closed)"},
     false,
     true},
    {"closed, blocking suspend",
     ThreadMode_Closed,
     Request::SuspendBlocking,
     ThreadMode_Closed,
     {},
     false,
     true},
    {"closed, non-blocking suspend",
     ThreadMode_Closed,
     Request::SuspendNonBlocking,
     ThreadMode_Closed,
     {},
     false,
     true},
    {"closed, pause stays closed",
     ThreadMode_Closed,
     Request::Pause,
     ThreadMode_Closed,
     {},
     false,
     true},
    {"closed, resume",
     ThreadMode_Closed,
     Request::Resume,
     ThreadMode_Opened,
     {"prepare", "resume(closed)"},
     false,
     true},
    {"paused, blocking suspend closes without resuming",
     ThreadMode_Paused,
     Request::SuspendBlocking,
     ThreadMode_Closed,
     {"close"},
     false,
     true},
    {"paused, non-blocking suspend throws",
     ThreadMode_Paused,
     Request::SuspendNonBlocking,
     ThreadMode_Paused,
     {},
     true,
     true},
    {"paused, pause", ThreadMode_Paused, Request::Pause, ThreadMode_Paused, {}, false, true},
    {"paused, resume",
     ThreadMode_Paused,
     Request::Resume,
     ThreadMode_Opened,
     {"prepare", "resume(paused)"},
     false,
     true},
    {"opened, blocking suspend",
     ThreadMode_Opened,
     Request::SuspendBlocking,
     ThreadMode_Closed,
     {"close"},
     false,
     true},
    {"opened, non-blocking suspend",
     ThreadMode_Opened,
     Request::SuspendNonBlocking,
     ThreadMode_Closed,
     {"close"},
     false,
     true},
    {"opened, pause", ThreadMode_Opened, Request::Pause, ThreadMode_Paused, {"pause"}, false, true},
    {"opened, resume does not prepare",
     ThreadMode_Opened,
     Request::Resume,
     ThreadMode_Opened,
     {},
     false,
     true},
    {"closing, resume waits for closed then opens",
     ThreadMode_Closing,
     Request::Resume,
     ThreadMode_Opened,
     {"close", "prepare", "resume(closed)"},
     false,
     true},
    {"closing, resume without all plugins stays closed",
     ThreadMode_Closing,
     Request::Resume,
     ThreadMode_Closed,
     {"close"},
     false,
     false},
    {"closing, blocking suspend",
     ThreadMode_Closing,
     Request::SuspendBlocking,
     ThreadMode_Closed,
     {"close"},
     false,
     true},
    {"closing, pause waits for closed",
     ThreadMode_Closing,
     Request::Pause,
     ThreadMode_Closed,
     {"close"},
     false,
     true},
    {"pausing, blocking suspend closes once",
     ThreadMode_Pausing,
     Request::SuspendBlocking,
     ThreadMode_Closed,
     {"close"},
     false,
     true},
    {"pausing, non-blocking suspend throws",
     ThreadMode_Pausing,
     Request::SuspendNonBlocking,
     ThreadMode_Paused,
     {"pause"},
     true,
     true},
    {"pausing, resume waits for paused then opens",
     ThreadMode_Pausing,
     Request::Resume,
     ThreadMode_Opened,
     {"pause", "prepare", "resume(paused)"},
     false,
     true},
};

// The process's plugin manager holds every recording plugin: a thread state resumes only
// then.
class ThreadStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCorePlugins().Load(rec.files);
        ASSERT_TRUE(GetCorePlugins().AllLoaded());
    }
    void TearDown() override { GetCorePlugins().Unload(); }
    RecordingSet rec;
};

// Brings the thread into the row's starting mode. For the transient modes the thread is
// held before its checkpoint; a Pausing start leaves a pauser waiting in `pauser`.
void EnterMode(RecordingThread& thread, SysThreadMode start, std::unique_ptr<Within>& pauser) {
    if (start == ThreadMode_NoThread) return;
    thread.ResumeAndWait();
    switch (start) {
    case ThreadMode_Closed:
        ReturnsWithin(Bound, "setup suspend", [&]() { thread.Suspend(true); });
        break;
    case ThreadMode_Paused:
        ReturnsWithin(Bound, "setup pause", [&]() { thread.Pause(); });
        break;
    case ThreadMode_Closing:
        thread.HoldCheckpoint();
        ReturnsWithin(Bound, "setup suspend", [&]() { thread.Suspend(false); });
        break;
    case ThreadMode_Pausing:
        thread.HoldCheckpoint();
        pauser.reset(new Within("setup pause", [&]() { thread.Pause(); }));
        ASSERT_TRUE(
            EventuallyTrue(Bound, [&]() { return thread.GetMode() == ThreadMode_Pausing; }));
        // The pauser posts the thread's wake and lets go of modeLock after the mode changes.
        ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return !thread.ModeLockHeldElsewhere(); }));
        break;
    default:
        break;
    }
    ASSERT_EQ(thread.GetMode(), start);
}

} // namespace

TEST_F(ThreadStatesTest, EveryModeAndRequest) {
    for (const Row& row : Rows) {
        SCOPED_TRACE(row.name);
        RecordingThread thread;
        std::unique_ptr<Within> pauser;
        EnterMode(thread, row.start, pauser);
        if (HasFatalFailure()) return;
        thread.Take();
        if (!row.pluginsLoaded) GetCorePlugins().UnloadPlugin(PluginId_DEV9);

        bool cancelled = false;
        const int wakes = thread.WakeCount();
        std::atomic<bool> returned{false};
        {
            Within request("request", [&]() {
                try {
                    Perform(thread, row.request);
                } catch (const Exception::CancelEvent&) {
                    cancelled = true;
                }
                returned = true;
            });
            // A held thread takes the request only once it reaches its checkpoint, and it is
            // let go only once the requester has met the held mode: it waits under modeLock,
            // has changed the mode, has posted the thread's wake, or has returned. Let go
            // sooner, the thread could park first and the request would meet another mode.
            if (row.start == ThreadMode_Closing || row.start == ThreadMode_Pausing)
                ASSERT_TRUE(EventuallyTrue(Bound, [&]() {
                    return returned || thread.ModeLockHeldElsewhere() ||
                           thread.GetMode() != row.start || thread.WakeCount() > wakes;
                }));
            thread.hold = false;
            request.Wait(Bound);
        }
        if (pauser) pauser->Wait(Bound);
        if (!row.pluginsLoaded)
            GetCorePlugins().LoadPlugin(PluginId_DEV9, rec.files[PluginId_DEV9]);

        EXPECT_EQ(cancelled, row.throwsCancel);
        EXPECT_EQ(Settled(thread), row.end);
        // A resumed thread runs its resume hook after the requester has returned.
        EventuallyTrue(Bound, [&]() { return thread.Count() >= row.hooks.size(); });
        EXPECT_EQ(thread.Take(), row.hooks);
    }
}

TEST_F(ThreadStatesTest, NonBlockingSuspendReturnsBeforeTheClose) {
    RecordingThread thread;
    thread.ResumeAndWait();
    thread.HoldCheckpoint();
    thread.Take();
    ReturnsWithin(Bound, "suspend", [&]() { thread.Suspend(false); });
    EXPECT_EQ(thread.GetMode(), ThreadMode_Closing);
    EXPECT_TRUE(thread.Take().empty());
    thread.hold = false;
    EXPECT_EQ(Settled(thread), ThreadMode_Closed);
    EXPECT_EQ(thread.Take(), Calls{"close"});
}

TEST_F(ThreadStatesTest, RequestsOnTheThreadItselfChangeNothing) {
    RecordingThread thread;
    thread.selfCalls = true;
    ReturnsWithin(Bound, "resume", [&]() { thread.Resume(); });
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return thread.selfCallMode.load() >= 0; }));
    EXPECT_EQ(thread.selfCallMode.load(), ThreadMode_Opened);
    EXPECT_EQ(thread.GetMode(), ThreadMode_Opened);
    EXPECT_EQ(thread.Take(), (Calls{"close", "prepare", "resume(closed)"}));
}

// A failing hook ends the thread; a blocking suspender waiting for the close must still
// return, and the error is kept for the requester.
TEST_F(ThreadStatesTest, HookErrorEndsTheThreadWithoutStrandingTheSuspender) {
    RecordingThread thread;
    thread.ResumeAndWait();
    thread.failClose = true;
    ReturnsWithin(Bound, "suspend", [&]() { thread.Suspend(true); });
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return !thread.IsRunning(); }));
    EXPECT_EQ(thread.GetMode(), ThreadMode_NoThread);
    EXPECT_THROW(thread.RethrowException(), Exception::RuntimeError);
}

// Cancelled while parked (not owning the run lock), the thread ends cleanly and a later
// resume starts it afresh.
TEST_F(ThreadStatesTest, CancelWhileParkedThenResumeAgain) {
    RecordingThread thread;
    thread.ResumeAndWait();
    ReturnsWithin(Bound, "pause", [&]() { thread.Pause(); });
    ReturnsWithin(Bound, "cancel", [&]() { thread.Cancel(true); });
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetMode(), ThreadMode_NoThread);
    thread.Take();
    thread.ResumeAndWait();
    EXPECT_EQ(thread.GetMode(), ThreadMode_Opened);
    EXPECT_EQ(thread.Take(), (Calls{"close", "prepare", "resume(closed)"}));
}

namespace {
// Its resume hook fails, so the thread ends with that error; its clean-up waits for
// `leave`, holding the thread between the end of its mode (NoThread) and the end of its
// run, where a requester can meet it.
class FailingResumeThread : public RecordingThread {
public:
    std::atomic<bool> cleaningUp{false};
    std::atomic<bool> leave{false};
    ~FailingResumeThread() override { leave = true; }

protected:
    void ResumeHook(bool fromClosed) override {
        RecordingThread::ResumeHook(fromClosed);
        throw Exception::RuntimeError().SetDiagMsg(L"resume hook failed");
    }
    void OnCleanupInThread() override {
        RecordingThread::OnCleanupInThread();
        cleaningUp = true;
        while (!leave)
            usleep(100);
    }
};
} // namespace

// A resume that meets a thread still on its way out after a failed resume reports that
// thread's error, not a failure to create the thread.
TEST_F(ThreadStatesTest, ResumeOfAThreadEndingOnItsErrorRethrowsTheError) {
    FailingResumeThread thread;
    thread.ResumeAndWait();
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return thread.cleaningUp.load(); }));
    wxString error;
    ReturnsWithin(Bound, "resume", [&]() {
        try {
            thread.Resume();
            ADD_FAILURE() << "the resume went through";
        } catch (const Exception::ThreadCreationError&) {
            ADD_FAILURE() << "reported as a thread that could not start";
        } catch (const Exception::RuntimeError& e) {
            error = e.DiagMsg;
        }
    });
    thread.leave = true;
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return !thread.IsRunning(); }));
    EXPECT_TRUE(error.Contains(L"resume hook failed")) << error.utf8_str();
}

// A thread that has ended on its error keeps that error for its owner: a resume reports it
// instead of starting the thread afresh, which would discard it unseen.
TEST_F(ThreadStatesTest, ResumeOfAThreadEndedOnItsErrorRethrowsTheError) {
    FailingResumeThread thread;
    thread.leave = true;
    thread.ResumeAndWait();
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return !thread.IsRunning(); }));
    ASSERT_EQ(thread.GetMode(), ThreadMode_NoThread);
    thread.Take();
    wxString error;
    ReturnsWithin(Bound, "resume", [&]() {
        try {
            thread.Resume();
            ADD_FAILURE() << "the thread was started again";
        } catch (const Exception::RuntimeError& e) {
            error = e.DiagMsg;
        }
    });
    EXPECT_TRUE(error.Contains(L"resume hook failed")) << error.utf8_str();
    EXPECT_EQ(thread.Take(), Calls{});

    // Once the error is taken, a resume starts the thread again.
    thread.ResumeAndWait();
    EXPECT_EQ(thread.Take(), (Calls{"close", "prepare", "resume(closed)"}));
}

namespace {
class UnstartableThread : public RecordingThread {
public:
    void Start() override {}
};
} // namespace

TEST_F(ThreadStatesTest, ResumeOfAThreadThatCannotStartThrows) {
    UnstartableThread thread;
    EXPECT_TRUE(ResumeFailsToStart(thread, Bound));
    EXPECT_EQ(thread.GetMode(), ThreadMode_NoThread);
}

// A pause and a blocking suspend from two threads at random moments: whichever way they
// meet the thread (pausing, paused, closing), the suspender returns with the thread closed
// and the close hook run exactly once.
TEST_F(ThreadStatesTest, PauseRacingBlockingSuspendNeverHangs) {
    RecordingThread thread;
    thread.hookSleepUs = 60;
    std::mt19937 random(20261226);
    std::uniform_int_distribution<int> shortSleep(0, 150);
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        thread.ResumeAndWait();
        ASSERT_EQ(thread.GetMode(), ThreadMode_Opened) << "round " << round;
        thread.Take();
        const int pauserDelay = shortSleep(random), suspenderDelay = shortSleep(random);
        Within pauser("racing pause", [&]() {
            usleep(pauserDelay);
            thread.Pause();
        });
        Within suspender("racing blocking suspend", [&]() {
            usleep(suspenderDelay);
            thread.Suspend(true);
        });
        suspender.Wait(Bound);
        pauser.Wait(Bound);
        ASSERT_EQ(Settled(thread), ThreadMode_Closed) << "round " << round;
        const Calls calls = thread.Take();
        ASSERT_EQ(std::count(calls.begin(), calls.end(), std::string("close")), 1)
            << "round " << round;
        ASSERT_EQ(std::count(calls.begin(), calls.end(), std::string("resume(paused)")), 0)
            << "round " << round;
    }
}

// Right after Resume the thread may still be parked, not yet owning its run lock: a pause
// or blocking suspend made then must still return only once the thread has parked again.
TEST_F(ThreadStatesTest, RequestsRightAfterResumeWaitForTheThread) {
    RecordingThread thread;
    thread.ResumeAndWait();
    for (int round = 0; round < 300; ++round) {
        ReturnsWithin(Bound, "suspend after resume", [&]() {
            thread.Resume();
            thread.Suspend(true);
        });
        ASSERT_EQ(thread.GetMode(), ThreadMode_Closed) << "round " << round;
        ReturnsWithin(Bound, "pause after resume", [&]() {
            thread.Resume();
            thread.Pause();
        });
        ASSERT_EQ(thread.GetMode(), ThreadMode_Paused) << "round " << round;
    }
}
