// Message boxes from worker threads on the real loop: answered by real input (the pointer and
// the keyboard through the X server) and by the scripted answers, their widths, their
// lifetime and the errors that reach the worker.

#include "GuiInput.h"
#include "GuiTest.h"

#include "DialogAnswers.h"
#include "DialogBases.h"
#include "MessageBoxes.h"
#include "TextLabels.h"

#include "Utilities/Exceptions.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace {

// The open message box of that title, once it is modal and on the screen.
wxDialogWithHelpers* FindShownBox(const wxString& title) {
    // Gives null while no box qualifies, so a caller polling from the loop simply tries again on
    // its next round.
    for (wxWindow* win : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialogWithHelpers*>(win);
        // Title alone is not enough: a box of the same title may still be awaiting deletion, and
        // one that is not yet modal or on screen can take neither EndModal nor a real click.
        if (dialog && !dialog->IsBeingDeleted() && dialog->GetTitle() == title &&
            dialog->IsModal() && dialog->IsShownOnScreen())
            return dialog;
    }
    return nullptr;
}

// Looser than FindShownBox on purpose of use: a hidden or no longer modal window still counts, so
// false means that every window of that title is gone or marked for deletion.
bool AnyBoxLeft(const wxString& title) {
    for (wxWindow* win : wxTopLevelWindows) {
        auto* top = dynamic_cast<wxTopLevelWindow*>(win);
        if (top && top->GetTitle() == title && !top->IsBeingDeleted()) return true;
    }
    return false;
}

// Runs the worker's question and, on the main thread, acts on the box once it is up: act is
// called with the box on each poll until it returns true.
void AskOnWorker(const std::function<void()>& question, const wxString& title,
                 const std::function<bool(wxDialogWithHelpers&)>& act) {
    // Written by the worker and polled by the main thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The question must catch its own exceptions: one that leaves a std::thread's function
        // ends the whole process.
        question();
        done = true;
    });
    bool acted = false;
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            // Once act has returned true it is not called again, even if the box stays up for
            // further polls while the worker finishes.
            if (!acted)
                if (wxDialogWithHelpers* box = FindShownBox(title)) acted = act(*box);
            // A question that returns without showing a box also ends the wait; acted is then
            // still false and the last check fails.
            return done.load();
        },
        20000));
    // The worker uses this function's locals by reference, so it has to finish before they go out
    // of scope.
    worker.join();
    EXPECT_TRUE(acted);
}

TEST(MessageBoxes, AWorkerGetsThePressedButtonsId) {
    NoScriptedAnswers noScript;
    const wxString title = L"Question";
    {
        SCOPED_TRACE("a real click on No");
        std::atomic<int> answer{-1};
        // Lives outside the callback because its progress has to survive from one poll to the
        // next: Run is called again until it reports true.
        PointerThenAct pointer;
        AskOnWorker(
            [&] {
                answer = MessageBox_PostAndWait(title, L"Go on?", DialogButtonSet().Yes().No());
            },
            title,
            [&](wxDialogWithHelpers& box) {
                wxWindow* no = box.FindWindow(wxID_NO);
                // A missing button counts as not done yet, so the next poll looks for it again.
                return no && pointer.Run(*no, [](wxUIActionSimulator& sim) { sim.MouseClick(); });
            });
        EXPECT_EQ(wxID_NO, answer.load());
    }
    {
        SCOPED_TRACE("Escape on the box");
        std::atomic<int> answer{-1};
        PointerThenAct pointer;
        AskOnWorker(
            [&] {
                answer = MessageBox_PostAndWait(title, L"Go on?", DialogButtonSet().Yes().No());
            },
            title,
            [&](wxDialogWithHelpers& box) {
                return pointer.Run(box, [](wxUIActionSimulator& sim) { sim.Char(WXK_ESCAPE); });
            });
        // Escape answers Cancel although the set offers only Yes and No, so a caller has to expect
        // an id it gave no button for.
        EXPECT_EQ(wxID_CANCEL, answer.load());
    }
}

TEST(MessageBoxes, TheScriptedAnswerReachesTheWorker) {
    // 5103 is wxID_YES. The one entry serves all three questions of this title, two from the
    // worker and one from the main thread, so an answer is not used up by the first box.
    ScriptedAnswers script(L"Question=5103");
    std::atomic<int> answer{-1};
    std::atomic<bool> yes{false}, done{false};
    std::thread worker([&] {
        answer = MessageBox_PostAndWait(L"Question", L"Go on?", DialogButtonSet().Yes().No());
        yes = MessageBox_AskYesNo(L"Question", L"Again?");
        done = true;
    });
    EXPECT_TRUE(RunLoopUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(wxID_YES, answer.load());
    EXPECT_TRUE(yes.load());
    // On the main thread the box is shown at once.
    EXPECT_TRUE(MessageBox_AskYesNo(L"Question", L"Here?"));
}

TEST(MessageBoxes, YesNoAndOkCancelAnswers) {
    struct AnswerCase {
        const wchar_t* script;
        bool yesNo, okCancel;
    };
    // Each helper is true for its own positive id alone: 5103 (Yes) satisfies AskYesNo but not
    // AskOkCancel, 5100 (OK) the reverse, while 5104 (No) and 5101 (Cancel) are false for both.
    // The star matches the title "Ask".
    const AnswerCase cases[] = {
        {L"*=5103", true, false},
        {L"*=5104", false, false},
        {L"*=5101", false, false},
        {L"*=5100", false, true},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptedAnswers script(c.script);
        // Both results start as the opposite of what is expected, so an answer that is never
        // stored fails the case instead of passing by chance.
        std::atomic<bool> yesNo{!c.yesNo}, okCancel{!c.okCancel}, done{false};
        std::thread worker([&] {
            yesNo = MessageBox_AskYesNo(L"Ask", L"?");
            okCancel = MessageBox_AskOkCancel(L"Ask", L"?");
            done = true;
        });
        EXPECT_TRUE(RunLoopUntil([&] { return done.load(); }));
        worker.join();
        EXPECT_EQ(c.yesNo, yesNo.load());
        EXPECT_EQ(c.okCancel, okCancel.load());
    }
}

TEST(MessageBoxes, MinimumWidthFollowsTheTextLength) {
    NoScriptedAnswers noScript;
    // The two sides of the length limit: 256 characters still get the minimum width 460, one more
    // gets 525.
    const std::pair<size_t, int> cases[] = {{256, 460}, {257, 525}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const wxString title = L"Width";
        int minWidth = -1;
        bool expanded = false;
        AskOnWorker([&] { MessageBox_Notify(title, wxString(L'w', c.first)); }, title,
                    [&](wxDialogWithHelpers& box) {
                        minWidth = box.GetMinWidth();
                        // The heading is found by its type among the box's children, and the sizer
                        // item that holds it tells whether it stretches with the box.
                        for (wxWindow* child : box.GetChildren())
                            if (auto* heading = dynamic_cast<kxHeadingLabel*>(child))
                                expanded = box.GetSizer()->GetItem(heading)->GetFlag() & wxEXPAND;
                        // No input is needed here; ending the modal loop from the poll is what
                        // lets the worker's Notify return.
                        box.EndModal(wxID_OK);
                        return true;
                    });
        EXPECT_EQ(c.second, minWidth);
        EXPECT_TRUE(expanded);
        // Both cases use the same title, so the first box has to be gone before the second is
        // asked for.
        EXPECT_TRUE(RunLoopUntil([&] { return !AnyBoxLeft(title); }));
    }
}

TEST(MessageBoxes, NotifyReturnsOnlyAfterTheBoxClosed) {
    NoScriptedAnswers noScript;
    const wxString title = L"Notice";
    std::atomic<bool> returned{false};
    // Starts as the failing value: only a reading taken while the box is up can turn it false.
    bool returnedWhileShown = true;
    PointerThenAct pointer;
    AskOnWorker(
        [&] {
            MessageBox_Notify(title, L"The memory card in slot 1 could not be opened. The "
                                     L"emulation goes on without it.");
            returned = true;
        },
        title,
        [&](wxDialogWithHelpers& box) {
            wxWindow* ok = box.FindWindow(wxID_OK);
            if (!ok) return false;
            // Read only until the pointer has moved, thus before the click that closes the box; a
            // later reading could find the worker already returned.
            if (!pointer.Moved()) returnedWhileShown = returned.load();
            return pointer.Run(*ok, [&box](wxUIActionSimulator& sim) {
                // Refresh only marks the box for repainting and Update paints it at once, so the
                // picture shows it complete. It must be taken before the click, which closes the
                // box.
                box.Refresh();
                box.Update();
                Screenshot(L"notify");
                sim.MouseClick();
            });
        });
    EXPECT_FALSE(returnedWhileShown);
    EXPECT_TRUE(returned.load());
}

// Records a failure instead of throwing, so the test that showed the dialog runs on. The lambda
// captures nothing and so converts to the plain function pointer.
DialogAnswers::UnlistedHandlerFn* const failOnUnanswered = [](const wxString& title,
                                                              const wxString& text) {
    ADD_FAILURE() << "a dialog without a scripted answer was shown: " << title.utf8_str();
};

TEST(MessageBoxes, AnErrorWhileShowingReachesTheWorker) {
    // With no scripted answer for "Broken", showing the box ends in this handler, whose exception
    // has to travel from the main thread back to the waiting worker.
    DialogAnswers::SetUnlistedHandler([](const wxString& title, const wxString& text) {
        throw Exception::RuntimeError().SetDiagMsg(L"no room for " + title);
    });
    // Needs no lock: the worker writes it before it sets done, and this thread reads it only after
    // the join.
    wxString error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            MessageBox_Notify(L"Broken", L"text");
        } catch (const Exception::BaseException& ex) {
            error = ex.DiagMsg;
        }
        done = true;
    });
    EXPECT_TRUE(RunLoopUntil([&] { return done.load(); }));
    worker.join();
    // The handler outlives the test, so the throwing one must be replaced before another test
    // shows a dialog.
    DialogAnswers::SetUnlistedHandler(failOnUnanswered);
    // The handler's own message arrives behind a prefix naming the event that carried the
    // question.
    EXPECT_EQ(L"(kxMessageBoxEvent) no room for Broken", error);
    EXPECT_TRUE(RunLoopUntil([&] { return !AnyBoxLeft(L"Broken"); }));
}

TEST(MessageBoxes, ShowMessageDialogOffTheMainThreadAnswersCancel) {
    std::atomic<int> answer{-1};
    // The main thread goes straight into join and runs no loop, so the call has to return without
    // its help. The answer is Cancel even though the set holds only OK.
    std::thread worker([&] { answer = ShowMessageDialog(L"Off", L"?", DialogButtonSet().OK()); });
    worker.join();
    EXPECT_EQ(wxID_CANCEL, answer.load());
}

TEST(MessageBoxes, TheAssertionBoxFromAWorker) {
    // 5100 is wxID_OK; the star answers the assertion box whatever its title.
    ScriptedAnswers script(L"*=5100");
    std::atomic<int> answer{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = AssertionBox_PostAndWait(L"file.cpp(12) : assertion failed:", L" 0: somewhere");
        done = true;
    });
    EXPECT_TRUE(RunLoopUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(wxID_OK, answer.load());
}

TEST(MessageBoxes, ButtonSetBits) {
    DialogButtonSet set;
    EXPECT_FALSE(set.HasOK() || set.HasCancel() || set.HasYes() || set.HasNo());
    set.Yes().No().SetCustom(L"Browse...", "browse");
    DialogButtonSet copy;
    // The copy has to carry the custom button's label and name along with the flags.
    copy.CopyFrom(set);
    EXPECT_TRUE(copy.HasYes() && copy.HasNo() && copy.HasCustom());
    EXPECT_FALSE(copy.HasOK());
    EXPECT_EQ(L"Browse...", copy.GetCustomLabel());
    EXPECT_EQ(L"browse", copy.GetCustomName());

    // The custom button answers under its name.
    ScriptedAnswers script(L"Custom=browse");
    EXPECT_EQ(DialogButtonId_Custom, ShowMessageDialog(L"Custom", L"?", copy));
}

} // namespace

namespace {

// The ids of the row's buttons, left to right, as its sizer holds them.
std::vector<int> RowIds(const MsgButtonsPanel& row) {
    std::vector<int> ids;
    for (wxSizerItem* item : row.GetSizer()->GetChildren())
        if (item->GetWindow()) ids.push_back(item->GetWindow()->GetId());
    return ids;
}

TEST(MsgButtons, TheRowHoldsTheSetsButtonsInItsOrder) {
    // The row's order is fixed, not that of the calls: Cancel is set second yet stands last, and
    // the custom button (4998) set last stands first. ToAll adds a button only beside a Yes or No
    // that is present, Apply adds none, and a custom button with an empty label is dropped.
    const struct {
        const char* name;
        DialogButtonSet set;
        std::vector<int> ids;
    } cases[] = {
        {"every button",
         DialogButtonSet()
             .OK()
             .Cancel()
             .Yes()
             .No()
             .ToAll()
             .Apply()
             .Abort()
             .Retry()
             .Ignore()
             .Reset()
             .Close()
             .SetCustom(L"Swap Disc", "swap"),
         {4998, wxID_OK, wxID_YES, wxID_YESTOALL, wxID_ABORT, wxID_RETRY, wxID_RESET, wxID_CLOSE,
          wxID_NO, wxID_NOTOALL, wxID_IGNORE, wxID_CANCEL}},
        {"yes and no to all",
         DialogButtonSet().Yes().No().ToAll(),
         {wxID_YES, wxID_YESTOALL, wxID_NO, wxID_NOTOALL}},
        {"to all without yes or no", DialogButtonSet().OK().ToAll(), {wxID_OK}},
        {"apply alone shows nothing", DialogButtonSet().Apply(), {}},
        {"an empty custom label",
         DialogButtonSet().Cancel().SetCustom(L"", "create"),
         {wxID_CANCEL}},
    };
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"rows");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgButtonsPanel* row = new MsgButtonsPanel(frame, c.set);
        EXPECT_EQ(c.ids, RowIds(*row));
        for (wxWindow* button : row->GetChildren())
            EXPECT_EQ(L"button", button->GetName());
        // Every case builds its own row in the shared frame, so the old one is removed before the
        // next is made.
        row->Destroy();
    }
    frame->Destroy();
}

TEST(MsgButtons, NamesAndIdsOfASet) {
    const DialogButtonSet set =
        DialogButtonSet().OK().Cancel().Yes().No().SetCustom(L"Create", "create");
    EXPECT_TRUE(set.HasButton(4998));
    EXPECT_FALSE(DialogButtonSet().OK().HasButton(4998));
    EXPECT_FALSE(set.HasButton(wxID_YESTOALL));
    EXPECT_TRUE(DialogButtonSet().No().ToAll().HasButton(wxID_NOTOALL));
    // The name is the second argument of SetCustom, not the label "Create"; an id without a name
    // gives an empty string.
    EXPECT_EQ(L"create", set.ButtonName(4998));
    EXPECT_EQ(L"notoall", set.ButtonName(wxID_NOTOALL));
    EXPECT_EQ(L"", set.ButtonName(wxID_HELP));
    // Two different misses: an empty name gives -1, a name that matches no button of the set gives
    // -3.
    EXPECT_EQ(-1, set.FindButtonByName(L""));
    EXPECT_EQ(wxID_NO, set.FindButtonByName(L"no"));
    EXPECT_EQ(4998, set.FindButtonByName(L"create"));
    // Exactly: letter case counts; a name of a button the set lacks is none.
    EXPECT_EQ(-3, set.FindButtonByName(L"Yes"));
    EXPECT_EQ(-3, set.FindButtonByName(L"retry"));
    // Called twice in a row, since a repeated release has to be accepted as well.
    ReleaseDwmLibrary();
    ReleaseDwmLibrary();
}

} // namespace
