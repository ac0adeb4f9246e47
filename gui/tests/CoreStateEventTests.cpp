// The core thread's status posted to the application object: it reaches the subscribers of the
// application's broadcaster on the main thread.

#include "GuiTest.h"

#include "App.h"
#include "AppStatusEvents.h"

#include "Utilities/Exceptions.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The application object without its start-up: the broadcasters and the status handling.
class StatusOnlyApp : public OrlixApp {
public:
    bool OnInit() override { return wxAppWithHelpers::OnInit(); }
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                          wxEvent& event) const override {
        try {
            wxAppWithHelpers::CallEventHandler(handler, functor, event);
        } catch (const Exception::BaseException& ex) {
            RecordMainThreadError(ex.DiagMsg);
        }
    }
};

} // namespace

wxAppConsole* CreateGuiTestApp() {
    return new StatusOnlyApp;
}

namespace {

class StatusRecorder : public CoreStateSubscriber {
public:
    std::vector<int> seen;
    std::atomic<wxThreadIdType> ranOn{0};

protected:
    void OnCoreThreadResumed() override { Note(CoreThread_Resumed); }
    void Note(int status) {
        seen.push_back(status);
        ranOn = wxThread::GetCurrentId();
    }
};

void PostFromWorker(CoreThreadStatus status) {
    std::thread worker([status] { PostEventClone(GetOrlixApp(), CoreStateChangedEvent(status)); });
    worker.join();
}

TEST(CoreStateEvents, APostedStatusReachesTheSubscribersOnTheMainThread) {
    ASSERT_TRUE(GetOrlixApp());
    EXPECT_EQ(&GetOrlixApp()->GetBroadcasters(), GetStatusBroadcasters());
    StatusRecorder recorder;
    PostFromWorker(CoreThread_Resumed);
    ASSERT_TRUE(RunLoopUntil([&] { return !recorder.seen.empty(); }));
    EXPECT_EQ((std::vector<int>{CoreThread_Resumed}), recorder.seen);
    EXPECT_EQ(wxThread::GetMainId(), recorder.ranOn.load());
    EXPECT_TRUE(TakeMainThreadErrors().empty());
}

} // namespace
