// kxThread: start handshake, stored errors, waits for the end, cooperative cancellation,
// names and ids (checked against the kernel's own view in /proc), CPU times, the current
// thread and per-thread variables.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "../ThreadingInternal.h"
#include "ThreadingTestSupport.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"
#include "Utilities/TlsVariable.h"

using namespace Threading;
using namespace ThreadingTestSupport;

namespace {

// A thread whose task is a function given by the test.
class TaskThread : public kxThread {
public:
    // A task receives its own thread object, so it can reach the protected cancellation points
    // through Checkpoint, Nap and BlockSelf.
    typedef std::function<void(TaskThread&)> Task;

    // Without a task, RunTask returns at once: the thread then only goes through its start and
    // clean-up.
    explicit TaskThread(const wxString& name, Task task = Task()) : kxThread(name), m_task(task) {}
    // Cancel waits for the thread to end, and it must do so here: the task and the two hooks are
    // members of this class and are gone by the time the base destructor runs.
    ~TaskThread() override { Cancel(); }

    // For use between runs only: RunTask reads m_task on the new thread without a lock.
    void SetTask(Task task) { m_task = task; }

    // The protected cancellation points, for tasks.
    void Checkpoint() { TestCancel(); }
    void Nap(int ms) { CancelableSleep(ms); }
    bool BlockSelf() { return Block(wxTimeSpan::Milliseconds(1000)); }

    // Both hooks are set by the owner before Start and run on the new thread. An empty one is
    // skipped.
    std::function<void()> onStartInThread;
    std::function<void()> onCleanup;

protected:
    void RunTask() override {
        if (m_task)
            m_task(*this);
    }
    void OnStartInThread() override {
        // The base part comes first, so it is already done when the hook throws or stalls.
        kxThread::OnStartInThread();
        if (onStartInThread)
            onStartInThread();
    }
    void OnCleanupInThread() override {
        // Here the hook comes before the base part, so a hook that waits holds back the rest of
        // the clean-up and the thread still counts as running.
        if (onCleanup)
            onCleanup();
        kxThread::OnCleanupInThread();
    }

private:
    Task m_task;
};

// Records the cleanup event's value.
class CleanupRecorder : public ListenerInterfaceBase<int> {
public:
    std::atomic<int> calls{0};
    // Starts at -1 because the tests expect the value 0: an event that never came cannot be taken
    // for one that carried 0.
    std::atomic<int> lastValue{-1};
    void DispatchEvent(const int& value) override {
        // The value is stored before the count goes up, so whoever sees the new count also sees
        // its value.
        lastValue = value;
        ++calls;
    }
};

const wxTimeSpan Ms(int ms) { return wxTimeSpan::Milliseconds(ms); }

// Gives an empty string when the file cannot be opened, so a missing /proc entry shows up as a
// failed comparison.
std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The members are built in this order and destroyed in reverse: the time limit covers the set-up
// of the other two and is lifted last, after the log switch and the console writer are back to
// what they were.
class ThreadingTest : public ::testing::Test {
protected:
    // The 20 seconds are for one whole test, so the waits inside a test that are expected to run
    // out must together stay below that.
    HardTimeout timeout{20};
    LogCapture capture;
    ScopedThreadLog threadLog;
    void SetUp() override { RecordMainThread(); }
    void TearDown() override { ForgetMainThread(); }
};

}  // namespace

TEST_F(ThreadingTest, StartRunsTaskOnceAndBlockWaitsForTheEnd) {
    std::atomic<int> runs{0};
    Semaphore release;
    // The lambda captures the locals by reference. They are declared before the thread, so they
    // are destroyed after its destructor has waited for the task; the other tests keep the same
    // order.
    TaskThread thread(L"Runner", [&](TaskThread&) {
        ++runs;
        release.WaitWithoutYield(Ms(5000));
    });
    thread.Start();
    EXPECT_TRUE(thread.IsRunning());

    // A second Start while running is ignored with a log line.
    thread.Start();
    EXPECT_EQ(1u, LogCapture::Count(L"(thread:Runner) Start() called on running thread; ignorning..."));

    release.Post();
    EXPECT_TRUE(thread.Block(Ms(5000)));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(1, runs.load());

    // The object is restartable.
    release.Post();
    // The count posted just before lets the task pass its wait straight away, so this run needs no
    // further signal.
    thread.Start();
    EXPECT_TRUE(thread.Block(Ms(5000)));
    EXPECT_EQ(2, runs.load());
    // Start was called three times but only two threads were created: the ignored call never got
    // that far.
    EXPECT_EQ(2u, LogCapture::Count(L"(thread:Runner) Calling pthread_create..."));
}

TEST_F(ThreadingTest, NameIdAndCpuTimeMatchTheKernelsView) {
    std::atomic<u32> tidInTask{0};
    std::atomic<u64> cpuInTask{0};
    Semaphore ready, release;
    // 18 bytes of UTF-8 with a two-byte character across the 15-byte cut.
    const wxString name = wxString::FromUTF8("Worker-abcdefg\xC3\xA9xyz");
    TaskThread thread(name, [&](TaskThread&) {
        // Asks the kernel directly, so that GetId is compared with an independent source.
        tidInTask = (u32)syscall(SYS_gettid);
        // Burn a little CPU so that the times are not zero.
        struct timespec start, now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        do
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        while ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec) < 20000000LL);
        // Converts to 100 ns ticks: a second is 10,000,000 ticks, and 20,000,000 ns / 100 gives
        // 200,000.
        cpuInTask = (u64)now.tv_sec * 10000000ull + (u64)now.tv_nsec / 100;
        ready.Post();
        // Keeps the thread alive while the owner reads its id, its /proc entry and its CPU time.
        release.WaitWithoutYield(Ms(5000));
    });
    thread.Start();
    ASSERT_TRUE(ready.WaitWithoutYield(Ms(5000)));

    EXPECT_EQ(tidInTask.load(), thread.GetId());
    const std::string comm =
        ReadFirstLine("/proc/self/task/" + std::to_string(thread.GetId()) + "/comm");
    // The part before the accented character is 14 bytes long and that character takes bytes 15
    // and 16. Linux keeps 15 bytes of a thread name, so the character is dropped whole instead of
    // leaving half of it behind.
    EXPECT_EQ("Worker-abcdefg", comm);  // cut before the character that would not fit
    // The task took its sample earlier and a CPU clock never runs backwards, so the owner's
    // reading can only be equal or larger.
    EXPECT_GE(thread.CpuTime(), cpuInTask.load());
    EXPECT_GE(thread.CpuTime(), 200000u);  // 20 ms in 100 ns ticks
    EXPECT_EQ(10000000u, CpuTimeTicksPerSecond());

    release.Post();
    ASSERT_TRUE(thread.Block(Ms(5000)));
    // Once the thread has ended, both the id and the CPU time read as 0.
    EXPECT_EQ(0u, thread.GetId());
    EXPECT_EQ(0u, thread.CpuTime());
}

// ---- errors of the task reach the owner with their exact type ----

namespace {
// The thrower runs inside the thread, while expectRethrown runs on the owner's side after the
// thread has ended.
struct ErrorCase {
    const char* label;
    std::function<void()> thrower;
    std::function<void()> expectRethrown;  // runs the re-throw and checks what arrives
};
}  // namespace

TEST_F(ThreadingTest, StoredErrorsAreRethrownWithTheirTypeOnce) {
    TaskThread thread(L"Faulty");
    const ErrorCase cases[] = {
        {"RuntimeError", [] { throw Exception::RuntimeError().SetDiagMsg(L"disk on fire"); },
         [&] {
             try {
                 thread.RethrowException();
                 ADD_FAILURE() << "nothing thrown";
             } catch (const Exception::CancelEvent&) {
                 // This handler stands before the RuntimeError one, so an error that arrives as
                 // CancelEvent is reported here even if the later handler would match it too.
                 ADD_FAILURE() << "wrong type";
             } catch (const Exception::RuntimeError& ex) {
                 // The re-throw adds the thread's tag to the stored message: "disk on fire"
                 // becomes "disk on fire(thread:Faulty)".
                 EXPECT_EQ(wxString(L"disk on fire(thread:Faulty)"), ex.DiagMsg);
             }
         }},
        {"CancelEvent", [] { throw Exception::CancelEvent(L"user said no"); },
         [&] {
             try {
                 thread.RethrowException();
                 ADD_FAILURE() << "nothing thrown";
             } catch (const Exception::CancelEvent& ex) {
                 EXPECT_EQ(wxString(L"user said no(thread:Faulty)"), ex.DiagMsg);
             }
         }},
        {"std::runtime_error", [] { throw std::runtime_error("stl says no"); },
         [&] {
             try {
                 thread.RethrowException();
                 ADD_FAILURE() << "nothing thrown";
             } catch (const Exception::RuntimeError& ex) {
                 // A standard exception does not arrive as itself: it is turned into a
                 // RuntimeError whose text holds the thread's name and the what() string.
                 EXPECT_EQ(wxString(L"STL Runtime Error (Faulty): stl says no"), ex.DiagMsg);
             }
         }},
    };
    // One thread object serves all cases, so an error left over from one run would show up in the
    // next.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        thread.SetTask([&c](TaskThread&) { c.thrower(); });
        thread.Start();
        // The timed Block reports the end with true and does not throw the stored error, which
        // stays pending until RethrowException collects it.
        ASSERT_TRUE(thread.Block(Ms(5000)));
        EXPECT_TRUE(thread.HasPendingException());
        c.expectRethrown();
        EXPECT_FALSE(thread.HasPendingException());
        EXPECT_NO_THROW(thread.RethrowException());  // once only
    }
}

TEST_F(ThreadingTest, ErrorInStartupHookIsThrownByStart) {
    TaskThread thread(L"BadStart");
    std::atomic<bool> taskRan{false};
    thread.SetTask([&](TaskThread&) { taskRan = true; });
    thread.onStartInThread = [] { throw Exception::OutOfMemory(L"start-up buffers"); };
    // The hook throws on the new thread, yet the error comes out of Start on the caller's thread
    // with its type intact.
    EXPECT_THROW(thread.Start(), Exception::OutOfMemory);
    EXPECT_TRUE(thread.Block(Ms(5000)));
    // A failed start-up skips the task but still ends the thread normally, which is why the Block
    // above returned true.
    EXPECT_FALSE(taskRan.load());

    // Still startable.
    thread.onStartInThread = nullptr;
    thread.Start();
    EXPECT_TRUE(thread.Block(Ms(5000)));
    EXPECT_TRUE(taskRan.load());
}

TEST_F(ThreadingTest, WaitForEndRethrowsAnErrorStoredWhileTheThreadStillRuns) {
    Semaphore cleanupGo;
    TaskThread thread(L"Lingering", [](TaskThread&) {
        throw Exception::RuntimeError().SetDiagMsg(L"failed early");
    });
    // The thread keeps its in-thread lock while its clean-up waits.
    thread.onCleanup = [&] { cleanupGo.WaitWithoutYield(Ms(5000)); };
    thread.Start();
    // The form without a limit throws the stored error. The thread is still held in its clean-up
    // by cleanupGo at this point, so the error has to reach the waiter before the thread ends.
    EXPECT_THROW(thread.Block(), Exception::RuntimeError);
    EXPECT_EQ(1u, LogCapture::Count(L"(thread:Lingering) An exception was thrown while waiting on a mutex."));
    cleanupGo.Post();
    EXPECT_TRUE(thread.Block(Ms(5000)));
}

TEST_F(ThreadingTest, StartGivesUpWhenTheStartupSignalNeverComes) {
    Semaphore hookGo;
    std::atomic<bool> taskRan{false};
    TaskThread thread(L"Sluggish", [&](TaskThread&) { taskRan = true; });
    // The hook stalls for up to 10 seconds, which must be longer than Start is willing to wait.
    // Otherwise the start-up signal would come after all and Start would return.
    thread.onStartInThread = [&] { hookGo.WaitWithoutYield(Ms(10000)); };
    try {
        thread.Start();
        ADD_FAILURE() << "Start returned";
    } catch (const Exception::BaseThreadError& ex) {
        EXPECT_EQ(&thread, ex.OwnerThread);
        EXPECT_EQ(wxString(L"Thread creation error: Sluggish thread never posted startup semaphore."),
                  ex.FormatDiagnosticMessage());
    }
    // Giving up does not stop the new thread: once the hook is released, it goes on and runs its
    // task, as the last check shows.
    hookGo.Post();
    EXPECT_TRUE(thread.Block(Ms(5000)));
    EXPECT_TRUE(taskRan.load());
}

// ---- waits for the end ----

TEST_F(ThreadingTest, BlockForms) {
    Semaphore release;
    // Stays at -1 if the task never gets as far as blocking on itself.
    std::atomic<int> selfBlock{-1};
    TaskThread thread(L"Blocker", [&](TaskThread& self) {
        selfBlock = self.BlockSelf() ? 1 : 0;  // on itself: true at once
        release.WaitWithoutYield(Ms(5000));
    });
    thread.Start();
    // Zero and negative limits act as a plain query: while the thread runs, they give false.
    EXPECT_FALSE(thread.Block(Ms(0)));
    EXPECT_FALSE(thread.Block(Ms(-5)));
    EXPECT_FALSE(thread.Block(Ms(50)));  // still running
    release.Post();
    EXPECT_TRUE(thread.Block(Ms(5000)));
    EXPECT_EQ(1, selfBlock.load());
    // Never-started and ended threads: the lock is free.
    TaskThread idle(L"Idle");
    EXPECT_TRUE(idle.Block(Ms(10)));
}

TEST_F(ThreadingTest, WaitOnALockTheEndedThreadNeverReleasedIsCancelled) {
    // The lock stays held by the ended thread for good, so it is never destroyed.
    alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
    Mutex* abandoned = new (storage) Mutex;
    // The task takes the lock and returns without releasing it, so nobody is left who could.
    TaskThread thread(L"Quitter", [&](TaskThread&) { abandoned->AcquireWithoutYield(); });
    thread.Start();
    ASSERT_TRUE(thread.Block(Ms(5000)));
    try {
        // The lock cannot come free any more, so the wait has to notice that the thread has ended
        // and throw instead of using up its 5 seconds.
        thread.WaitOnSelf(*abandoned, Ms(5000));
        ADD_FAILURE() << "the wait returned";
    } catch (const Exception::CancelEvent& ex) {
        EXPECT_EQ(wxString(L"Blocking thread Quitter was terminated while another thread was waiting on a mutex."),
                  ex.DiagMsg);
    }
}

// ---- cooperative cancellation ----

namespace {
// Each case gets the running thread and a semaphore that is never posted, so only a cancellation
// can end its wait.
struct CancelCase {
    const char* label;
    std::function<void(TaskThread&, Semaphore&)> waitForever;
};
}  // namespace

TEST_F(ThreadingTest, CancelEndsTheThreadAtEachCancellationPoint) {
    const CancelCase cases[] = {
        {"TestCancel", [](TaskThread& self, Semaphore&) {
             for (;;) {
                 self.Checkpoint();
                 usleep(1000);
             }
         }},
        {"CancelableSleep", [](TaskThread& self, Semaphore&) { self.Nap(600000); }},
        {"Threading::Sleep", [](TaskThread&, Semaphore&) { Threading::Sleep(600000); }},
        {"Semaphore::Wait", [](TaskThread&, Semaphore& never) { never.Wait(); }},
        {"Semaphore::WaitWithoutYield", [](TaskThread&, Semaphore& never) { never.WaitWithoutYield(); }},
        {"Semaphore::TimedWait", [](TaskThread&, Semaphore& never) { never.TimedWait(Ms(600000)); }},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.label);
        Semaphore never, started;
        std::atomic<bool> passed{false};
        CleanupRecorder recorder;
        TaskThread thread(L"Cancelled", [&](TaskThread& self) {
            started.Post();
            c.waitForever(self, never);
            // Reached only if the wait returns normally. A cancellation has to leave the task from
            // inside the wait, so the flag stays false.
            passed = true;
        });
        thread.CleanupEvents().Add(recorder);
        thread.Start();
        ASSERT_TRUE(started.WaitWithoutYield(Ms(5000)));
        usleep(20000);  // let it reach its wait
        thread.Cancel();
        // Cancel without arguments waits for the end, so the thread can be checked right away
        // without a Block.
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_FALSE(passed.load());
        EXPECT_EQ(1, recorder.calls.load());
        EXPECT_EQ(0, recorder.lastValue.load());
        EXPECT_EQ(0, never.Count());  // the wake-up leaves no count behind
        thread.CleanupEvents().RemoveListener(recorder);
    }
}

TEST_F(ThreadingTest, NonBlockingCancelAndTimedCancel) {
    Semaphore started;
    TaskThread thread(L"Slow", [&](TaskThread& self) {
        started.Post();
        {
            // Not a cancellation point: the thread ends only at the next one.
            Semaphore local;
            // The post comes from a separate plain thread about 100 ms later, which leaves the
            // owner time to request the cancellation while the task sits in WaitNoCancel.
            ForeignThread poster([&] {
                usleep(100000);
                local.Post();
            });
            local.WaitNoCancel();
            poster.Join();
        }
        // The request made during the wait takes effect here, at the first cancellation point
        // after it, so the line below must not be reached.
        self.Checkpoint();
        ADD_FAILURE() << "passed a cancellation point";
    });
    thread.Start();
    ASSERT_TRUE(started.WaitWithoutYield(Ms(5000)));
    thread.Cancel(false);  // returns at once
    EXPECT_TRUE(thread.Block(Ms(5000)));
    EXPECT_FALSE(thread.IsRunning());

    // The timed form: true when the thread ended in time, and for a thread that is not running.
    thread.SetTask([&](TaskThread& self) {
        started.Post();
        self.Nap(600000);
    });
    thread.Start();
    ASSERT_TRUE(started.WaitWithoutYield(Ms(5000)));
    EXPECT_TRUE(thread.Cancel(Ms(5000)));
    EXPECT_TRUE(thread.Cancel(Ms(5000)));
}

TEST_F(ThreadingTest, CancelOfDetachedThreadIsIgnoredWithAYellowLine) {
    Semaphore release, started;
    TaskThread thread(L"Loose", [&](TaskThread&) {
        started.Post();
        release.WaitWithoutYield(Ms(5000));
    });
    thread.Start();
    ASSERT_TRUE(started.WaitWithoutYield(Ms(5000)));
    // The first call detaches and returns true; a second call on the same run finds nothing to do
    // and returns false.
    EXPECT_TRUE(thread.Detach());
    EXPECT_FALSE(thread.Detach());
    thread.Cancel();
    EXPECT_TRUE(thread.IsRunning());
    const auto lines = LogCapture::Matching(L"Ignoring attempted cancellation of detached thread.");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(wxString(L"(thread:Loose) Ignoring attempted cancellation of detached thread."), lines[0].text);
    EXPECT_EQ(Color_StrongYellow, lines[0].color);
    release.Post();
    // Cancel has no effect on a detached thread, so this wait, and not the Cancel in the
    // destructor, makes sure the task is done before the locals it captured go away.
    EXPECT_TRUE(thread.Block(Ms(5000)));
}

TEST_F(ThreadingTest, DestroyingAStillRunningThreadLogsAnErrorAndWaits) {
    // A derived class that forgets to stop its thread in its own destructor.
    class Careless : public kxThread {
    public:
        Careless(Semaphore& started, Semaphore& go) : kxThread(L"Careless"), m_started(started), m_go(go) {}

    protected:
        void RunTask() override {
            // Read before the post: from then on the owner may be destroying the derived
            // part, and a member read would race its destructor.
            Semaphore& go = m_go;
            m_started.Post();
            go.WaitWithoutYield(wxTimeSpan::Milliseconds(5000));
        }

    private:
        Semaphore& m_started;
        Semaphore& m_go;
    };
    Semaphore started, go;
    {
        // Declared first, so that it is joined only after the thread object is gone.
        std::unique_ptr<ForeignThread> releaser;
        Careless careless(started, go);
        careless.Start();
        ASSERT_TRUE(started.WaitWithoutYield(Ms(5000)));
        // The delay lets the block end and the destructor of careless find the thread still
        // running. The later post then lets that destructor finish its wait.
        releaser.reset(new ForeignThread([&] {
            usleep(100000);
            go.Post();
        }));
    }
    const auto errors = LogCapture::Matching(L"kxThread destroyed while its thread still runs");
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(Color_StrongRed, errors[0].color);
    // These two lines show that the destructor went on to wait for the thread after logging the
    // error.
    EXPECT_EQ(1u, LogCapture::Count(L"(thread:Careless) Waiting for running thread to end..."));
    EXPECT_EQ(1u, LogCapture::Count(L"(thread:Careless) Thread ended gracefully."));
}

// ---- the current thread ----

TEST_F(ThreadingTest, CurrentThreadAndItsName) {
    Semaphore release, ready;
    std::atomic<kxThread*> seenA{nullptr}, seenB{nullptr};
    // Plain strings are enough: each thread writes its own before posting ready, and the test
    // reads them only after taking both posts.
    wxString nameA, nameB;
    TaskThread a(L"Alpha", [&](TaskThread&) {
        seenA = CurrentThread();
        nameA = CurrentThreadName();
        ready.Post();
        release.WaitWithoutYield(Ms(5000));
    });
    TaskThread b(L"Beta", [&](TaskThread&) {
        seenB = CurrentThread();
        nameB = CurrentThreadName();
        ready.Post();
        release.WaitWithoutYield(Ms(5000));
    });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);  // the second round runs after the key was deleted with the last thread
        EXPECT_FALSE(ThreadInternals::ThreadKeyExists());
        a.Start();
        b.Start();
        // One wait for each thread. It does not matter which of them posts first.
        ASSERT_TRUE(ready.WaitWithoutYield(Ms(5000)));
        ASSERT_TRUE(ready.WaitWithoutYield(Ms(5000)));
        EXPECT_TRUE(ThreadInternals::ThreadKeyExists());
        EXPECT_EQ(&a, seenA.load());
        EXPECT_EQ(&b, seenB.load());
        EXPECT_EQ(wxString(L"Alpha"), nameA);
        EXPECT_EQ(wxString(L"Beta"), nameB);
        // The first thread to end keeps the key for the other one.
        release.Post();
        // A single post wakes only one of the two threads, and which one is open. The loop polls
        // for up to 500 x 10 ms = 5 s until either has ended, and the next check demands that
        // exactly one has.
        for (int i = 0; i < 500 && a.IsRunning() && b.IsRunning(); ++i)
            usleep(10000);
        ASSERT_NE(a.IsRunning(), b.IsRunning());
        EXPECT_TRUE(ThreadInternals::ThreadKeyExists());
        release.Post();
        ASSERT_TRUE(a.Block(Ms(5000)));
        ASSERT_TRUE(b.Block(Ms(5000)));
        EXPECT_FALSE(ThreadInternals::ThreadKeyExists());
    }

    // The test itself does not run on a kxThread, so there is no current object. Its name comes
    // from the RecordMainThread call in SetUp.
    EXPECT_EQ(nullptr, CurrentThread());
    EXPECT_EQ(wxString(L"Main/UI"), CurrentThreadName());
    wxString foreign;
    OnWorker([&] { foreign = CurrentThreadName(); });
    // A plain thread that is neither a kxThread nor the recorded main thread has no name to give.
    EXPECT_EQ(wxString(L"Unknown"), foreign);
    // With no main thread recorded anywhere, every thread counts as the main thread.
    ForgetMainThread();
    OnWorker([&] { foreign = CurrentThreadName(); });
    EXPECT_EQ(wxString(L"Main/UI"), foreign);
}

TEST_F(ThreadingTest, ThreadErrorTextsCarryTheThreadName) {
    TaskThread thread(L"Named");
    EXPECT_EQ(wxString(L"Thread creation failure.  An unspecified error occurred while trying "
                       L"to create the Named thread."),
              Exception::ThreadCreationError(&thread).FormatDiagnosticMessage());
    Exception::BaseThreadError orphan;
    // The text holds two %s, but only the first takes the thread's name. The second comes out as
    // written, so the message is not treated as a full format string.
    orphan.SetDiagMsg(L"Lost %s here; 100%s sure");
    EXPECT_EQ(wxString(L"Lost Null Thread Object here; 100%s sure"), orphan.FormatDiagnosticMessage());
}

// ---- per-thread variables ----

namespace {
std::atomic<int> instancesAlive{0};
// Never goes down, so it tells a single instance apart from several that were made and freed one
// after another.
std::atomic<int> instancesMade{0};
struct Counted {
    // Asks for 16-byte alignment with a size that is not a multiple of 16; the compiler rounds the
    // whole type up to 48 bytes.
    alignas(16) char payload[40];
    Counted() {
        ++instancesAlive;
        ++instancesMade;
    }
    ~Counted() { --instancesAlive; }
};
}  // namespace

TEST_F(ThreadingTest, TlsInstancesArePerThreadAndFreedWithTheirThread) {
    // The counters are globals, so they are reset in case the test runs more than once in the same
    // process.
    instancesAlive = 0;
    instancesMade = 0;
    {
        // Lives in an inner block so that the last check of the test runs after its destructor.
        BaseTlsVariable<Counted> var;
        std::atomic<bool> sameTwice{false}, aligned{false};
        TaskThread thread(L"TlsUser", [&](TaskThread&) {
            // The first GetPtr on a thread makes that thread's instance; later calls there return
            // the same one.
            Counted* first = var.GetPtr();
            sameTwice = first == var.GetPtr();
            // The low four bits of an address that is a multiple of 16 are zero.
            aligned = ((uptr)first & 15) == 0;
        });
        thread.Start();
        ASSERT_TRUE(thread.Block(Ms(5000)));
        // Key destructors run as the native thread exits, just after its clean-up.
        for (int i = 0; i < 500 && instancesAlive.load() != 0; ++i)
            usleep(10000);
        EXPECT_TRUE(sameTwice.load());
        EXPECT_TRUE(aligned.load());
        EXPECT_EQ(1, instancesMade.load());
        EXPECT_EQ(0, instancesAlive.load());

        // The calling thread gets an instance of its own, as the task's one has already been
        // freed.
        Counted* mine = var.GetPtr();
        ASSERT_NE(nullptr, mine);
        EXPECT_EQ(1, instancesAlive.load());
        var.Dispose();
        EXPECT_EQ(0, instancesAlive.load());
        // After Dispose, GetPtr gives null and does not make a new instance.
        EXPECT_EQ(nullptr, var.GetPtr());
        var.Dispose();  // once only
    }
    // Neither the second Dispose nor the destructor may free the instance again: that would take
    // the count to -1.
    EXPECT_EQ(0, instancesAlive.load());
}
