// EventBroadcaster: registration order, fault isolation of listeners, and the snapshot
// rules for listeners added or removed during a dispatch.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ThreadingTestSupport.h"
#include "Utilities/EventSource.h"
#include "Utilities/Exceptions.h"

using namespace ThreadingTestSupport;

namespace {

// The int is payload and round number at once: handlers test for event 1 so that they act in the
// first dispatch and stay quiet in later ones.
typedef EventBroadcaster<int> IntBroadcaster;

// Appends its tag and the event to a shared journal, then runs an optional action.
class Listener : public ListenerInterfaceBase<int> {
public:
    // The journal is held by reference, so it must outlive the listener. Sharing one journal
    // between listeners is what makes their relative order visible.
    Listener(std::vector<std::string>& journal, const std::string& tag) : m_journal(journal), m_tag(tag) {}
    std::function<void(int)> action;
    // The entry is written before the action runs, so a listener that throws or removes itself
    // still leaves its mark. Tag "a" with event 7 gives "a:7".
    void DispatchEvent(const int& evt) override {
        m_journal.push_back(m_tag + ":" + std::to_string(evt));
        if (action)
            action(evt);
    }

private:
    std::vector<std::string>& m_journal;
    std::string m_tag;
};

typedef std::vector<std::string> Journal;

// GoogleTest builds a new fixture for each test, so journal and source start empty. Listeners are
// locals of the test bodies and die before source does, so nothing may be dispatched after a body
// ends.
class EventSourceTest : public ::testing::Test {
protected:
    HardTimeout timeout{20};
    LogCapture capture;
    Journal journal;
    IntBroadcaster source;
};

}  // namespace

TEST_F(EventSourceTest, NoListenersCallsNothing) {
    // An empty listener list is a valid state: Dispatch simply returns.
    source.Dispatch(1);
    EXPECT_TRUE(journal.empty());
}

namespace {
struct FaultCase {
    const char* label;
    // Run inside the handler of the middle listener, so the exception starts in the midst of a
    // dispatch.
    std::function<void()> thrower;
    const wchar_t* logged;  // start of the one error line, or null for none
};
}  // namespace

TEST_F(EventSourceTest, ListenerErrorsAreLoggedAndTheRestStillCalled) {
    const FaultCase cases[] = {
        {"RuntimeError", [] { throw Exception::RuntimeError().SetDiagMsg(L"listener broke"); },
         L"Ignoring runtime error thrown from event listener: listener broke"},
        {"CancelEvent (a runtime error)", [] { throw Exception::CancelEvent(L"stop"); },
         L"Ignoring runtime error thrown from event listener: "},
        {"CannotApplySettings (not a runtime error)", [] { throw Exception::CannotApplySettings(); },
         L"Ignoring non-runtime BaseException thrown from event listener: "},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The capture spans the whole test. Without this, the second row would also find the first
        // row's line and the count of one would fail.
        LogCapture::Clear();
        journal.clear();
        // A broadcaster per row, because the listeners die with the iteration and must not stay
        // registered in the fixture's source.
        IntBroadcaster broadcaster;
        Listener first(journal, "a"), second(journal, "b"), third(journal, "c");
        // The thrower sits between two plain listeners: "a:7" shows the order before the fault,
        // "c:7" that the walk went on after it.
        second.action = [&c](int) { c.thrower(); };
        broadcaster.Add(first);
        broadcaster.Add(second);
        broadcaster.Add(third);
        broadcaster.Dispatch(7);
        EXPECT_EQ((Journal{"a:7", "b:7", "c:7"}), journal);
        const auto lines = LogCapture::Matching(L"Ignoring");
        // An ASSERT, since lines[0] is read next.
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(lines[0].text.StartsWith(c.logged)) << lines[0].text;
        EXPECT_EQ(Color_StrongRed, lines[0].color);
    }
}

TEST_F(EventSourceTest, OtherExceptionsEndTheDispatchAndReachTheRaiser) {
    Listener first(journal, "a"), second(journal, "b");
    // std::logic_error does not belong to the BaseException tree, so Dispatch lets it through, and
    // the second listener gets no call.
    first.action = [](int) { throw std::logic_error("not ours"); };
    source.Add(first);
    source.Add(second);
    EXPECT_THROW(source.Dispatch(1), std::logic_error);
    EXPECT_EQ((Journal{"a:1"}), journal);
}

TEST_F(EventSourceTest, ListenerTwiceIsCalledTwiceAndRemovedOnce) {
    Listener twice(journal, "t"), other(journal, "o");
    source.Add(twice);
    source.Add(other);
    // Registrations form a sequence, not a set: the second Add of the same listener gives it a
    // second place, after "o".
    source.Add(twice);
    source.Dispatch(1);
    EXPECT_EQ((Journal{"t:1", "o:1", "t:1"}), journal);
    journal.clear();
    // One call removes both registrations, which leaves just "o:2" for the next event.
    source.RemoveListener(twice);
    source.Dispatch(2);
    EXPECT_EQ((Journal{"o:2"}), journal);
}

TEST_F(EventSourceTest, RemoveByPosition) {
    Listener a(journal, "a"), b(journal, "b");
    source.Add(a);
    // Add returns the position of the new entry, which Remove accepts in place of the listener
    // itself.
    IntBroadcaster::ListenerIterator posB = source.Add(b);
    source.Remove(posB);
    source.Dispatch(3);
    EXPECT_EQ((Journal{"a:3"}), journal);
}

TEST_F(EventSourceTest, ChangesDuringADispatchTakeEffectFromTheNext) {
    Listener self(journal, "self"), after(journal, "after"), late(journal, "late");
    self.action = [&](int evt) {
        if (evt == 1) {
            source.RemoveListener(self);
            // An addition waits for the next dispatch: late misses event 1 although it is
            // registered before after is called, then takes the last place for event 2.
            source.Add(late);
        }
    };
    source.Add(self);
    source.Add(after);
    source.Dispatch(1);
    EXPECT_EQ((Journal{"self:1", "after:1"}), journal);
    journal.clear();
    source.Dispatch(2);
    EXPECT_EQ((Journal{"after:2", "late:2"}), journal);
}

TEST_F(EventSourceTest, NestedDispatchAfterAChangeLeavesTheOuterWalkIntact) {
    Listener outer(journal, "outer"), tail(journal, "tail"), added(journal, "added");
    outer.action = [&](int evt) {
        // The nested dispatch calls outer again with 2. Without this test each call would add and
        // dispatch once more, without end.
        if (evt == 1) {
            source.Add(added);
            source.Dispatch(2);  // rebuilds its own copy
        }
    };
    source.Add(outer);
    source.Add(tail);
    source.Dispatch(1);
    // The inner walk covers all three listeners with event 2. Then the outer walk resumes at tail
    // with event 1 and still leaves out added, which joined after it began.
    EXPECT_EQ((Journal{"outer:1", "outer:2", "tail:2", "added:2", "tail:1"}), journal);
}

namespace {
// Keeps just a count, because the order of calls in the threaded test depends on timing.
class CountingListener : public ListenerInterfaceBase<int> {
public:
    std::atomic<int> calls{0};
    void DispatchEvent(const int&) override { ++calls; }
};
}  // namespace

TEST_F(EventSourceTest, AddAndRemoveFromOtherThreadsWhileDispatching) {
    // Listeners outlive the broadcaster's use: a dispatch may still call one that another
    // thread has just removed.
    CountingListener steady, churned[4];
    source.Add(steady);
    ForeignThread changer([&] {
        for (int i = 0; i < 2000; ++i) {
            // The four take turns, and each is removed before the next is added, so at most one of
            // them is registered at a time. For i = 5 it is churned[1].
            CountingListener& temp = churned[i % 4];
            source.Add(temp);
            source.RemoveListener(temp);
        }
    });
    for (int i = 0; i < 2000; ++i)
        source.Dispatch(i);
    // The lambda uses locals of this test, and the checks below need a list that no longer
    // changes.
    changer.Join();
    // steady is never removed, so each dispatch must reach it exactly once, whatever the other
    // thread does meanwhile.
    EXPECT_EQ(2000, steady.calls.load());
    source.Dispatch(0);
    EXPECT_EQ(2001, steady.calls.load());
    // How often a churned listener is hit varies from run to run. One registration at a time
    // limits it to one call for each of the 2000 dispatches.
    for (CountingListener& temp : churned)
        EXPECT_LE(temp.calls.load(), 2000);
}

TEST_F(EventSourceTest, AListenerRemovedAndDestroyedByAnEarlierOneIsNotCalled) {
    Listener first(journal, "first"), tail(journal, "tail");
    Listener* doomed = new Listener(journal, "doomed");
    first.action = [&](int evt) {
        if (evt == 1 && doomed) {
            // Removal must come before the delete, so that the running dispatch can skip the entry
            // without touching freed memory. The null then keeps the handler from repeating this.
            source.RemoveListener(*doomed);
            delete doomed;
            doomed = nullptr;
        }
    };
    source.Add(first);
    source.Add(*doomed);
    source.Add(tail);
    source.Dispatch(1);
    // Removals act at once, unlike additions: doomed was registered when event 1 went out and
    // still gets no call.
    EXPECT_EQ((Journal{"first:1", "tail:1"}), journal);
    journal.clear();
    source.Dispatch(2);
    EXPECT_EQ((Journal{"first:2", "tail:2"}), journal);
}

TEST_F(EventSourceTest, AListenerRemovedByPositionDuringADispatchIsSkipped) {
    Listener first(journal, "first"), second(journal, "second");
    // Captured by reference and filled in after the handler is set, so the handler sees the
    // position as it stands at dispatch time.
    IntBroadcaster::ListenerIterator secondPos;
    first.action = [&](int evt) {
        if (evt == 1)
            source.Remove(secondPos);
    };
    source.Add(first);
    secondPos = source.Add(second);
    source.Dispatch(1);
    EXPECT_EQ((Journal{"first:1"}), journal);
}

TEST_F(EventSourceTest, SelfRemovalInItsHandlerCallsItOnceThenNever) {
    Listener self(journal, "self");
    // The handler removes the listener whose call is still running. The walk must survive that,
    // and the second dispatch finds an empty list.
    self.action = [&](int) { source.RemoveListener(self); };
    source.Add(self);
    source.Dispatch(1);
    source.Dispatch(2);
    EXPECT_EQ((Journal{"self:1"}), journal);
}
