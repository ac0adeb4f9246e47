// Mutexes and semaphores: plain waits off the main thread, GUI-yielding waits on it (with a
// console application object, so the toolkit's own yield runs), the recursion guard, the
// recursive mutex's shared attributes and destruction, and long deadlines.

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "../ThreadingInternal.h"
#include "ThreadingTestSupport.h"
#include "Utilities/Threading.h"

using namespace Threading;
using namespace ThreadingTestSupport;

namespace {

// The count is 64 bits wide because the deadline test passes spans up to 2^62 ms.
const wxTimeSpan Ms(s64 ms) { return wxTimeSpan::Milliseconds(ms); }

// Counts the GUI yields: the toolkit's yield processes the pending events once per pass.
std::atomic<int> guiPasses{0};
// Counts a pass and then hands over to the base class. That second step must stay: it runs the
// functions queued with CallAfter, on which several tests depend.
class CountingApp : public wxAppConsole {
public:
    bool OnInit() override { return true; }
    void ProcessPendingEvents() override {
        ++guiPasses;
        wxAppConsole::ProcessPendingEvents();
    }
};

class ConsoleAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The application object has to be set before wxEntryStart, which would otherwise create
        // one of its own that counts nothing. wxEntryCleanup deletes it.
        wxApp::SetInstance(new CountingApp);
        int argc = 1;
        char name[] = "test_MutexTests";
        char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxAppConsole::GetInstance()->CallOnInit());
    }
    void TearDown() override { wxEntryCleanup(); }
};
// The initializer registers the environment before main runs. GoogleTest takes ownership of the
// object, so it must not be deleted here.
const auto* const appEnvironment = ::testing::AddGlobalTestEnvironment(new ConsoleAppEnvironment);

// Busy cursor seam recorder.
std::vector<int> cursorEvents;  // kind pushed, or -1 for a pop
void PushCursor(int kind) { cursorEvents.push_back(kind); }
void PopCursor() { cursorEvents.push_back(-1); }
// The fixture hands out this object's address, so it has to live as long as the hooks are set.
const BusyCursorHooks recordingCursor = {PushCursor, PopCursor};

class MutexTest : public ::testing::Test {
protected:
    HardTimeout timeout{30};
    LogCapture capture;
    ScopedThreadLog threadLog;
    void SetUp() override {
        // The tests measure how waits behave on the main, yielding thread. If the body ran
        // elsewhere the counts would mean nothing, and a failed ASSERT in SetUp keeps the body
        // from running.
        ASSERT_TRUE(IsMainThread());
        ASSERT_TRUE(IsYieldingThread());
        cursorEvents.clear();
        SetBusyCursorHooks(&recordingCursor);
    }
    void TearDown() override { SetBusyCursorHooks(nullptr); }
};

}  // namespace

TEST_F(MutexTest, TryAcquireNeverBlocks) {
    Mutex plain;
    RecursiveMutex recursive;
    EXPECT_TRUE(plain.TryAcquire());
    EXPECT_FALSE(plain.TryAcquire());  // held by this thread (not recursive)
    // Starts as the opposite of the expected answer. The result is read straight after OnWorker,
    // so the test relies on that call returning only when the function is done.
    bool otherGot = true;
    OnWorker([&] { otherGot = plain.TryAcquire(); });
    EXPECT_FALSE(otherGot);
    plain.Release();
    OnWorker([&] {
        otherGot = plain.TryAcquire();
        if (otherGot)
            plain.Release();
    });
    EXPECT_TRUE(otherGot);

    // A second hold by the same thread succeeds, but another thread is still refused. Each
    // successful attempt needs its own Release.
    EXPECT_TRUE(recursive.TryAcquire());
    EXPECT_TRUE(recursive.TryAcquire());
    OnWorker([&] { otherGot = recursive.TryAcquire(); });
    EXPECT_FALSE(otherGot);
    recursive.Release();
    recursive.Release();
}

// ---- attempts of timed waits ----

namespace {
struct AttemptCase {
    s64 spanMs;
    int attemptsOnMain;
};
// The counts fit slices of 100 ms, rounded up: 250 is 100 + 100 + 50, so 3, and 101 already needs
// 2. Zero and negative spans still make one attempt.
const AttemptCase attemptCases[] = {
    {250, 3}, {100, 1}, {101, 2}, {0, 1}, {-10, 1}, {301, 4},
};
}  // namespace

TEST_F(MutexTest, MainThreadTimedWaitsMakeOneAttemptPerSlice) {
    Mutex held;
    Semaphore locked, done;
    ForeignThread holder([&] {
        held.AcquireWithoutYield();
        locked.Post();
        // The limit lets the holder finish by itself if the test body leaves early and never
        // posts.
        done.WaitWithoutYield(Ms(20000));
        held.Release();
    });
    // This wait must not yield, and it makes sure the mutex is taken before the first timed
    // attempt on it.
    ASSERT_TRUE(locked.WaitWithoutYield(Ms(5000)));
    for (const AttemptCase& c : attemptCases) {
        SCOPED_TRACE(c.spanMs);
        Semaphore never;
        // The counter is shared by all tests and never reset, so only differences are meaningful.
        int before = guiPasses;
        EXPECT_FALSE(never.TimedWait(Ms(c.spanMs)));
        EXPECT_EQ(c.attemptsOnMain, guiPasses - before);

        before = guiPasses;
        EXPECT_FALSE(held.TimedAcquire(Ms(c.spanMs)));
        EXPECT_EQ(c.attemptsOnMain, guiPasses - before);
    }
    // Post before Join, or the join would last until the holder's 20 s wait runs out.
    done.Post();
    holder.Join();
}

TEST_F(MutexTest, WorkerThreadWaitsAreOnePlainWait) {
    Semaphore never;
    // The counter does not tell threads apart, so the final check also requires that the main
    // thread does not yield while it waits for the workers.
    const int before = guiPasses;
    bool result = true;
    OnWorker([&] { result = never.TimedWait(Ms(250)); });
    EXPECT_FALSE(result);
    Semaphore posted;
    OnWorker([&] {
        ForeignThread poster([&] {
            // The delay gives the wait below time to block before the post arrives.
            usleep(50000);
            posted.Post();
        });
        posted.Wait();
        poster.Join();
    });
    EXPECT_EQ(before, guiPasses.load());
}

TEST_F(MutexTest, MainThreadAcquireKeepsHandlingGuiEvents) {
    Mutex lock;
    Semaphore locked;
    ForeignThread holder([&] {
        lock.AcquireWithoutYield();
        locked.Post();
        // The hold covers several 100 ms slices, so Acquire has to yield at least twice. The check
        // asks for 2 and not an exact number because timing varies.
        usleep(450000);
        lock.Release();
    });
    ASSERT_TRUE(locked.WaitWithoutYield(Ms(5000)));
    bool handled = false;
    // The function is only queued here. It runs when pending events are processed, so a true flag
    // proves that Acquire handled events while it waited.
    wxAppConsole::GetInstance()->CallAfter([&] { handled = true; });
    const int before = guiPasses;
    lock.Acquire();
    lock.Release();
    holder.Join();
    EXPECT_TRUE(handled);
    EXPECT_GE(guiPasses - before, 2);
}

// ---- recursion guard ----

namespace {
// Each wait receives both objects and uses the one it needs. The name becomes part of the expected
// log line, so it must match what the wait reports.
struct NestedCase {
    const wxChar* name;
    std::function<void(Semaphore& posted, Mutex& freeLock)> wait;
};
}  // namespace

TEST_F(MutexTest, WaitStartedInsideAYieldBlocksUnderTheBusyCursor) {
    // The 150 ms wait would take two slices if it yielded, so zero passes in the handler shows one
    // plain blocking wait.
    const NestedCase cases[] = {
        {L"Semaphore::TimedWait", [](Semaphore&, Mutex&) { Semaphore never; never.TimedWait(Ms(150)); }},
        {L"Semaphore::Wait", [](Semaphore& posted, Mutex&) { posted.Wait(); }},
        {L"Mutex::Acquire", [](Semaphore&, Mutex& lock) { lock.Acquire(); lock.Release(); }},
        {L"Mutex::TimedAcquire", [](Semaphore&, Mutex& lock) {
             if (lock.TimedAcquire(Ms(150)))
                 lock.Release();
         }},
    };
    for (const NestedCase& c : cases) {
        SCOPED_TRACE(wxString(c.name).ToStdString());
        LogCapture::Clear();
        cursorEvents.clear();
        Semaphore outer, posted;
        Mutex freeLock;
        // Posted in advance, because the nested Wait blocks the main thread and nobody else would
        // post.
        posted.Post();
        // Both starting values fail the checks below, so a handler that never ran cannot pass
        // unnoticed.
        int nestedPasses = -1;
        bool outsideInHandler = true;
        // Queued now and run by the yield inside outer.TimedWait, which is what makes the nested
        // wait a recursive one. Its last step posts outer and so ends that wait.
        wxAppConsole::GetInstance()->CallAfter([&] {
            outsideInHandler = OutsideWaitYield();
            const int before = guiPasses;
            c.wait(posted, freeLock);
            nestedPasses = guiPasses - before;
            outer.Post();
        });
        EXPECT_TRUE(outer.TimedWait(Ms(5000)));
        EXPECT_FALSE(outsideInHandler);
        // The guard must be lifted again after the outer wait, or later waits would be treated as
        // nested.
        EXPECT_TRUE(OutsideWaitYield());
        EXPECT_EQ(0, nestedPasses);
        // One push of kind 2 followed by one pop, so the cursor is restored. The extra parentheses
        // keep the macro from splitting the braces at the comma.
        EXPECT_EQ((std::vector<int>{2, -1}), cursorEvents);
        EXPECT_EQ(1u, LogCapture::Count(L"(thread:Main/UI) Yield recursion in " + wxString(c.name) +
                                        L"; opening modal dialog."));
    }
}

TEST_F(MutexTest, MainThreadBlockOnAThreadYieldsBetweenSlices) {
    class Sleeper : public kxThread {
    public:
        Sleeper() : kxThread(L"Sleeper") {}
        // Cancel has to be called in this destructor, while the derived part that RunTask belongs
        // to still exists.
        ~Sleeper() override { Cancel(); }

    protected:
        // One second spans many slices, so Block has to yield at least twice before the thread
        // ends.
        void RunTask() override { usleep(1000000); }
    } sleeper;
    sleeper.Start();
    const int before = guiPasses;
    EXPECT_TRUE(sleeper.Block(Ms(5000)));
    EXPECT_GE(guiPasses - before, 2);
}

// ---- recursive mutex ----

TEST_F(MutexTest, RecursiveAttributesLiveWhileARecursiveMutexExists) {
    // Needs that no other RecursiveMutex is alive in the program, so a static one or one in the
    // fixture would break these counts.
    EXPECT_EQ(0, RecursiveMutex::AttributeRefCount());
    {
        RecursiveMutex a;
        EXPECT_EQ(1, RecursiveMutex::AttributeRefCount());
        {
            RecursiveMutex b;
            EXPECT_EQ(2, RecursiveMutex::AttributeRefCount());
        }
        EXPECT_EQ(1, RecursiveMutex::AttributeRefCount());
        RecursiveMutex c;  // the block is still good for new ones
        EXPECT_TRUE(c.TryAcquire());
        EXPECT_TRUE(c.TryAcquire());
        c.Release();
        c.Release();
    }
    EXPECT_EQ(0, RecursiveMutex::AttributeRefCount());
}

TEST_F(MutexTest, RecursiveMutexHeldTwiceIsDestroyedAfterTwoUnlocks) {
    // Raw storage lets the test run the destructor by hand and check its effects afterwards.
    // Nothing destroys the object a second time.
    alignas(RecursiveMutex) unsigned char storage[sizeof(RecursiveMutex)];
    RecursiveMutex* mutex = new (storage) RecursiveMutex;
    // Neither hold is released here. The destructor has to undo both, since a single unlock would
    // leave the mutex locked.
    mutex->Acquire();
    mutex->Acquire();
    const int before = guiPasses;
    mutex->~RecursiveMutex();  // no 6 s deadlock wait: the hard time-out would catch it
    EXPECT_EQ(before, guiPasses.load());
    EXPECT_EQ(0u, LogCapture::Count(L"Mutex cleanup failed"));
    EXPECT_EQ(0, RecursiveMutex::AttributeRefCount());
}

TEST_F(MutexTest, MutexHeldBrieflyByAnotherThreadIsDestroyedOnceFree) {
    alignas(Mutex) unsigned char storage[sizeof(Mutex)];
    Mutex* mutex = new (storage) Mutex;
    Semaphore locked;
    ForeignThread holder([&] {
        mutex->AcquireWithoutYield();
        locked.Post();
        usleep(150000);
        mutex->Release();
    });
    ASSERT_TRUE(locked.WaitWithoutYield(Ms(5000)));
    // The holder still has about 150 ms to go, so the destructor must wait for it. The storage
    // stays in place until after Join, as the holder's Release works on it.
    mutex->~Mutex();
    holder.Join();
    EXPECT_EQ(0u, LogCapture::Count(L"Mutex cleanup failed"));
}

TEST_F(MutexTest, RecreatedRecursiveMutexStaysRecursive) {
    RecursiveMutex mutex;
    // A free mutex is not replaced, hence false. The forced Recreate that follows must apply the
    // recursive attributes again, or the second TryAcquire would fail.
    EXPECT_FALSE(mutex.RecreateIfLocked());
    mutex.Recreate();
    EXPECT_TRUE(mutex.TryAcquire());
    EXPECT_TRUE(mutex.TryAcquire());
    mutex.Release();
    mutex.Release();
}

// ---- recovery of locks held past the deadlock time-out ----

namespace {

// Shortens the deadlock time-out for one test.
class ScopedDeadlockTimeout {
public:
    // The setter returns the previous value, and the destructor puts it back even when a failed
    // ASSERT leaves the test early.
    explicit ScopedDeadlockTimeout(int ms) : m_prev(SetDeadlockTimeoutForTests(ms)) {}
    ~ScopedDeadlockTimeout() { SetDeadlockTimeoutForTests(m_prev); }

private:
    int m_prev;
};

// Shows which native mutex the object uses at the moment.
class InspectableMutex : public Mutex {
public:
    // The base holds its native mutex by pointer, so a replacement shows up as a changed address.
    pthread_mutex_t* Native() const { return m_mutex; }
};

// The thread is never started. Only its name matters, because it appears in the log line of
// Reinitialize.
class NamedThread : public kxThread {
public:
    NamedThread() : kxThread(L"Owner") {}

protected:
    void RunTask() override {}
};

struct RecoveryCase {
    const char* label;
    bool held;
    // Runs the recovery; returns its result (true for the forms without one).
    std::function<bool(Mutex&)> run;
    bool expectedResult;
    bool replaced;          // the held mutex was given up and a fresh one put in its place
    size_t cleanupLines;    // "(Thread Log) Mutex cleanup failed ..."
    size_t deadlockLines;   // "(thread:Owner) Possible deadlock detected on restarted mutex!"
};

}  // namespace

TEST_F(MutexTest, LocksHeldPastTheDeadlockTimeoutAreLeftOrReplacedWithALogLine) {
    ScopedDeadlockTimeout shortTimeout(100);
    NamedThread owner;
    // Detach has no result of its own, so the wrapper returns true to fit the common signature.
    const auto detach = [](Mutex& m) {
        m.Detach();
        return true;
    };
    const auto recreateIfLocked = [](Mutex& m) { return m.RecreateIfLocked(); };
    const auto reinitialize = [&owner](Mutex& m) {
        m.Reinitialize(owner);
        return true;
    };
    // A free mutex logs nothing and stays in place. When held, Detach gives up with one line,
    // RecreateIfLocked also swaps the mutex, and Reinitialize swaps it and adds a second line
    // naming the owner.
    const RecoveryCase cases[] = {
        {"Detach, free", false, detach, true, false, 0, 0},
        {"Detach, held", true, detach, true, false, 1, 0},
        {"RecreateIfLocked, free", false, recreateIfLocked, false, false, 0, 0},
        {"RecreateIfLocked, held", true, recreateIfLocked, true, true, 1, 0},
        {"Reinitialize, free", false, reinitialize, true, false, 0, 0},
        {"Reinitialize, held", true, reinitialize, true, true, 1, 1},
    };
    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture::Clear();
        InspectableMutex mutex;
        pthread_mutex_t* const native = mutex.Native();
        Semaphore locked, done;
        // Declared after the mutex and the semaphores, so it is destroyed before the objects its
        // thread uses.
        std::unique_ptr<ForeignThread> holder;
        if (c.held) {
            holder.reset(new ForeignThread([&] {
                mutex.AcquireWithoutYield();
                locked.Post();
                done.WaitWithoutYield(Ms(5000));
                // A replaced mutex is not this thread's to unlock any more.
                if (!c.replaced)
                    mutex.Release();
            }));
            // Without this wait the recovery could run before the holder has the lock and find the
            // mutex free.
            ASSERT_TRUE(locked.WaitWithoutYield(Ms(5000)));
        }
        EXPECT_EQ(c.expectedResult, c.run(mutex));

        const auto cleanup = LogCapture::Matching(L"(Thread Log) Mutex cleanup failed due to possible deadlock.");
        EXPECT_EQ(c.cleanupLines, cleanup.size());
        for (const LoggedLine& line : cleanup)
            EXPECT_EQ(Color_StrongRed, line.color);
        const auto deadlock = LogCapture::Matching(L"Possible deadlock detected on restarted mutex!");
        ASSERT_EQ(c.deadlockLines, deadlock.size());
        if (!deadlock.empty()) {
            EXPECT_EQ(wxString(L"(thread:Owner) Possible deadlock detected on restarted mutex!"), deadlock[0].text);
            EXPECT_EQ(Color_StrongRed, deadlock[0].color);
        }
        if (c.replaced) {
            // The fresh mutex is free while the old holder still holds the one it replaced,
            // which was left alone rather than initialised again under its holder.
            EXPECT_NE(native, mutex.Native());
            // Trying the old mutex gives EBUSY because the holder still has it, so its memory must
            // remain valid after the swap.
            EXPECT_EQ(EBUSY, pthread_mutex_trylock(native));
            EXPECT_TRUE(mutex.TryAcquire());
            mutex.Release();
        }
        done.Post();
        if (holder)
            holder->Join();
    }
}

// Many threads building and tearing down recursive mutexes at once: each must come out
// recursive, whichever thread set the shared attribute block up or tore it down. A mutex
// built from a half-made block can also hang its thread, which the join time-out reports.
TEST_F(MutexTest, RecursiveMutexesBuiltConcurrentlyAreAllRecursive) {
    std::atomic<int> plain{0};
    std::vector<std::unique_ptr<ForeignThread>> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back(new ForeignThread([&] {
            // Four threads with 5000 rounds make 20000 mutexes, so the count of live ones can keep
            // dropping to zero and rising again while other threads are building.
            for (int i = 0; i < 5000; ++i) {
                RecursiveMutex mutex;
                if (!mutex.TryAcquire())
                    continue;
                // The second attempt is the actual test: only a mutex built without the recursive
                // attribute refuses it. The inner Release matches this hold, the one below matches
                // the first.
                if (mutex.TryAcquire())
                    mutex.Release();
                else
                    ++plain;
                mutex.Release();
            }
        }));
    for (auto& worker : workers)
        worker->Join();
    EXPECT_EQ(0, plain.load());
    EXPECT_EQ(0, RecursiveMutex::AttributeRefCount());
}

// ---- scoped lock ----

TEST_F(MutexTest, ScopedMutexLockForms) {
    Mutex lock;
    // Probes from another thread and releases what it got, so the lock is left as it was found.
    auto freeForOthers = [&] {
        bool got = false;
        OnWorker([&] {
            got = lock.TryAcquire();
            if (got)
                lock.Release();
        });
        return got;
    };
    {
        // A lock object without a mutex is allowed: it reports unlocked, and Acquire and Release
        // do nothing.
        ScopedMutexLock none(nullptr);
        EXPECT_FALSE(none.IsLocked());
        none.Acquire();
        none.Release();
    }
    {
        ScopedMutexLock held(lock);
        EXPECT_TRUE(held.IsLocked());
        EXPECT_FALSE(freeForOthers());
        {
            // The second argument makes the constructor only try. This thread already holds the
            // plain mutex, so a blocking form would wait for itself.
            ScopedMutexLock attempt(lock, true);
            EXPECT_FALSE(attempt.IsLocked());
        }
        held.Release();
        EXPECT_TRUE(freeForOthers());
        // Taken again by hand, so the end of the block has to free it, which the last check
        // confirms.
        held.Acquire();
        EXPECT_FALSE(freeForOthers());
    }
    EXPECT_TRUE(freeForOthers());
}

// ---- semaphore ----

TEST_F(MutexTest, SemaphoreCountsAndResets) {
    Semaphore sema;
    EXPECT_EQ(0, sema.Count());
    sema.Post();
    sema.Post();
    sema.Post();
    EXPECT_EQ(3, sema.Count());
    // A wait of zero still takes a count if there is one, so 3 becomes 2. After Reset the same
    // call fails at once.
    EXPECT_TRUE(sema.WaitWithoutYield(Ms(0)));
    EXPECT_EQ(2, sema.Count());
    sema.Reset();
    EXPECT_EQ(0, sema.Count());
    EXPECT_FALSE(sema.WaitWithoutYield(Ms(0)));
}

TEST_F(MutexTest, DeadlinesBeyondTheClockRangeWaitInsteadOfFailing) {
    // 2^40 ms is about 35 years, and the last span is the largest signed 32-bit number of seconds.
    // Added to the current time, such spans can pass the range of a deadline.
    const s64 spans[] = {s64(1) << 40, s64(1) << 62, 0x7FFFFFFFLL * 1000};
    for (s64 span : spans) {
        SCOPED_TRACE(span);
        Semaphore sema;
        Mutex lock;
        bool gotSema = false, gotLock = false;
        ForeignThread worker([&] {
            gotSema = sema.WaitWithoutYield(Ms(span));
            gotLock = lock.AcquireWithoutYield(Ms(span));
            if (gotLock)
                lock.Release();
        });
        // The worker reaches the lock only after the post below, so the lock is surely taken by
        // then and its long timed wait is really used.
        lock.AcquireWithoutYield();
        usleep(30000);
        sema.Post();
        // Gives the worker time to start waiting for the lock before it is released.
        usleep(30000);
        lock.Release();
        worker.Join();
        EXPECT_TRUE(gotSema);
        EXPECT_TRUE(gotLock);
    }
}
