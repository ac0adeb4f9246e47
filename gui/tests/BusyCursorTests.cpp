// The busy-cursor stack, the task-wait dialog (a task done early, one that throws, a dialog
// the user closes) and the screen test of a remembered position.

#include "BusyCursor.h"
#include "GuiTest.h"
#include "WindowTools.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <thread>

namespace {

// Builds the expected value as a deque, oldest entry first, so that it compares directly with what
// GetBusyCursorStack returns. Passing the list through a call also keeps its commas inside
// parentheses, where the test macros do not split on them.
std::deque<int> Stack(std::initializer_list<int> values) {
    return std::deque<int>(values);
}

TEST(BusyCursor, TheHeavierScopeDecidesAndTheArrowComesBackLast) {
    // A scope left open elsewhere would shift every expectation below, so the test stops here
    // unless it starts from an empty stack.
    ASSERT_EQ(Stack({}), GetBusyCursorStack());
    {
        BusyCursorScope background(Cursor_KindaBusy);
        EXPECT_EQ(Cursor_KindaBusy, GetBusyCursorKind());
        {
            BusyCursorScope busy(Cursor_ReallyBusy);
            EXPECT_EQ(Cursor_ReallyBusy, GetBusyCursorKind());
            // The heavier scope goes on top of the lighter one: 1 was pushed first, then 2, and
            // the top entry decides.
            EXPECT_EQ(Stack({1, 2}), GetBusyCursorStack());
        }
        EXPECT_EQ(Cursor_KindaBusy, GetBusyCursorKind());
    }
    EXPECT_EQ(Cursor_NotBusy, GetBusyCursorKind());
    {
        BusyCursorScope busy(Cursor_ReallyBusy);
        {
            BusyCursorScope background(Cursor_KindaBusy);
            EXPECT_EQ(Cursor_ReallyBusy, GetBusyCursorKind());
            // The lighter scope is recorded as the 2 already in force, not as 1. The top of the
            // stack is therefore the effective cursor, and closing a scope needs no search for the
            // heaviest one left.
            EXPECT_EQ(Stack({2, 2}), GetBusyCursorStack());
        }
        EXPECT_EQ(Cursor_ReallyBusy, GetBusyCursorKind());
    }
    EXPECT_EQ(Cursor_NotBusy, GetBusyCursorKind());
    EXPECT_EQ(Stack({}), GetBusyCursorStack());
}

TEST(BusyCursor, TheThreadingWaitsPushThroughTheInstalledHooks) {
    InstallBusyCursorHooks();
    {
        Threading::WaitBusyCursorScope wait(Cursor_ReallyBusy);
        EXPECT_EQ(Cursor_ReallyBusy, GetBusyCursorKind());
    }
    EXPECT_EQ(Cursor_NotBusy, GetBusyCursorKind());
    // Runs after the wait scope has closed, so its push and its pop both went through the same
    // hooks.
    Threading::SetBusyCursorHooks(nullptr);
}

// A task on its own thread, as the executor would run it: it stores its error, signals the
// dialog's waiter and posts the completion by the dialog's id.
std::thread RunTask(WaitForTaskDialog& dialog, bool fail) {
    // The waiter and the id are read here, on the caller's thread, and the thread captures only
    // those. It never touches the dialog, which may be gone by the time the task ends.
    std::shared_ptr<SyncActionWaiter> sync = dialog.GetSyncher();
    const wxWindowID id = dialog.GetId();
    return std::thread([sync, id, fail] {
        // The error is stored before the signal, so whoever the signal wakes already finds it.
        if (fail) sync->StoreError(Exception::BadStream(L"task.bin").Clone());
        sync->Signal();
        WaitForTaskDialog::PostTaskComplete(id);
    });
}

TEST(WaitForTaskDialog, ATaskDoneBeforeTheLoopStartsStillClosesIt) {
    NoScriptedAnswers noScript;
    WaitForTaskDialog* dialog = new WaitForTaskDialog(nullptr, L"Applying settings...");
    EXPECT_EQ(L"Waiting for tasks...", dialog->GetTitle());
    EXPECT_GE(dialog->GetMinWidth(), 300);
    std::thread task = RunTask(*dialog, false);
    // Joining before ShowModal puts both the signal and the completion post ahead of the modal
    // loop. A dialog that only reacted to a signal arriving while it was modal would hang here.
    task.join();
    int result = -1;
    RunInLoop([&] { result = dialog->ShowModal(); });
    EXPECT_EQ(wxID_OK, result);
    dialog->Destroy();
}

TEST(WaitForTaskDialog, TheTasksErrorIsThrownAfterTheDialogClosed) {
    NoScriptedAnswers noScript;
    WaitForTaskDialog* dialog = new WaitForTaskDialog();
    std::thread task = RunTask(*dialog, true);
    bool caught = false;
    RunInLoop([&] {
        // Caught inside the callback, so the exception does not unwind through the event loop that
        // runs it.
        try {
            dialog->ShowModal();
        } catch (Exception::BadStream& ex) {
            caught = true;
            // The rethrow has to come after the modal state has ended, or the handler would run
            // with the dialog still blocking the other windows.
            EXPECT_FALSE(dialog->IsModal());
            EXPECT_EQ(L"task.bin", ex.StreamName);
        }
    });
    task.join();
    EXPECT_TRUE(caught);
    dialog->Destroy();
}

TEST(WaitForTaskDialog, ATaskEndingAfterTheUserClosedTheDialogFindsNothing) {
    NoScriptedAnswers noScript;
    WaitForTaskDialog* dialog = new WaitForTaskDialog();
    std::shared_ptr<SyncActionWaiter> sync = dialog->GetSyncher();
    const wxWindowID id = dialog->GetId();
    int result = -1;
    RunInLoop([&] {
        // Queued before ShowModal blocks, so the close is carried out by the modal loop itself,
        // with no task having signalled.
        dialog->CallAfter([dialog] { dialog->Close(); });
        result = dialog->ShowModal();
    });
    EXPECT_EQ(wxID_CANCEL, result);
    dialog->Destroy();
    // The condition is never true, so the loop simply runs for its time limit. Destroy on a
    // top-level window defers the deletion to the event loop, and this lets it happen before the
    // late task starts.
    RunLoopUntil([] { return false; }, 50);
    // The task ends after the dialog is gone: its waiter and its post stay harmless.
    std::thread late([sync, id] {
        sync->Signal();
        WaitForTaskDialog::PostTaskComplete(id);
    });
    late.join();
    // Gives anything the late post queued a chance to be delivered while no dialog has that id.
    RunLoopUntil([] { return false; }, 50);
    EXPECT_TRUE(sync->IsSignalled());
}

TEST(WindowTools, AStripOnePixelPastTheRightEdgeIsOffScreen) {
    const wxRect screen = GetScreenRect();
    EXPECT_EQ(wxPoint(0, 0), screen.GetPosition());
    const int width = 200;
    // The strip tested is 200 wide and 32 high. At x = screen.width - 200 its right edge just fits
    // and one pixel more fails; likewise y = screen.height - 32 fits and screen.height - 31 does
    // not.
    const struct {
        wxPoint at;
        bool on;
    } table[] = {
        {{0, 0}, true},   {{screen.width - width, 0}, true}, {{screen.width - width + 1, 0}, false},
        {{-1, 0}, false}, {{0, screen.height - 32}, true},   {{0, screen.height - 31}, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        EXPECT_EQ(c.on, IsRectOnScreen(width, c.at));
    }
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"tool", wxDefaultPosition, wxSize(width, 100));
    // The limit is computed from the frame's actual size, which need not equal the size requested
    // in the constructor.
    EXPECT_FALSE(IsRectOnScreen(*frame, wxPoint(screen.width - frame->GetSize().x + 1, 10)));
    EXPECT_TRUE(IsRectOnScreen(*frame, wxPoint(screen.width - frame->GetSize().x, 10)));
    frame->Destroy();
    EXPECT_EQ(wxTheApp->GetAppName(), AppDisplayName());
}

} // namespace
