// The assertion handler and its dialog: a failed check on a worker asks on the main thread
// and blocks until answered; Ignore silences every later check on every thread; the texts
// the handler builds; the dialog's layout.

#include "GuiTest.h"

#include "AppBoot.h"
#include "AssertionDialog.h"
#include "DialogAnswers.h"
#include "MessageBoxes.h"

#include "CapturedConsole.h"

#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

wxString DialogTitle() {
    return L"Assertion Failure - " + FormatWithAppName(L"%s");
}

AssertFailureDialog* FindShownAssertionDialog() {
    for (wxWindow* win : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<AssertFailureDialog*>(win);
        if (dialog && !dialog->IsBeingDeleted() && dialog->GetTitle() == DialogTitle() &&
            dialog->IsModal() && dialog->IsShownOnScreen())
            return dialog;
    }
    return nullptr;
}

struct SuppressionReset {
    SuppressionReset() { ResetAssertionSuppressionForTests(); }
    ~SuppressionReset() {
        ResetAssertionSuppressionForTests();
        AskAssertionQuestion = saved;
    }
    AssertionAskFn* saved = AskAssertionQuestion;
};

TEST(AssertionDialog, AWorkersFailedCheckWaitsForTheAnswerOnTheMainThread) {
    SuppressionReset reset;
    NoScriptedAnswers noScript;
    std::atomic<int> result{-1};
    std::thread worker([&] {
        const AssertionOrigin origin(L"worker.cpp", 12, "WorkerBody", L"x > 0");
        result = GuiAssertionHandler(origin, L"the worker's check") ? 1 : 0;
    });
    // The box runs its modal loop inside this one: everything is done from the poll.
    bool seen = false, blocked = false, inTree = false, moved = false, clicked = false;
    wxPoint point;
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            AssertFailureDialog* dialog = clicked ? nullptr : FindShownAssertionDialog();
            if (dialog && !seen) {
                seen = true;
                blocked = result.load() == -1;
                // The window manager's view of it too.
                inTree =
                    RunTool({"xwininfo", "-root", "-tree"}).find(DialogTitle().utf8_string()) !=
                    std::string::npos;
                Screenshot(L"AssertFailure");
            }
            if (dialog) {
                wxWindow* no = dialog->FindWindow(wxID_NO);
                wxUIActionSimulator sim;
                if (!moved) {
                    const wxRect rect = no->GetScreenRect();
                    point = rect.GetPosition() + rect.GetSize() / 2;
                    sim.MouseMove(point);
                    moved = true;
                } else if (wxGetMouseState().GetPosition() == point) {
                    sim.MouseClick();
                    clicked = true;
                }
            }
            return result.load() != -1;
        },
        20000));
    worker.join();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(inTree);
    EXPECT_EQ(0, result.load());
}

TEST(AssertionDialog, IgnoreSilencesLaterChecksOnEveryThread) {
    SuppressionReset reset;
    {
        ScriptedAnswers answers(DialogTitle() + L"=5117");
        const AssertionOrigin origin(L"a.cpp", 1, "First", L"first");
        EXPECT_FALSE(GuiAssertionHandler(origin, nullptr));
    }
    EXPECT_TRUE(AreAssertionsSuppressed());
    // Unlisted: a dialog now would fail the test.
    ScriptedAnswers none(L"");
    CapturedConsole console;
    std::thread worker([] {
        EXPECT_FALSE(GuiAssertionHandler(AssertionOrigin(L"b.cpp", 2, "Second", L"second"), L"m"));
    });
    worker.join();
    EXPECT_FALSE(GuiAssertionHandler(AssertionOrigin(L"c.cpp", 3), nullptr));
    EXPECT_TRUE(console.Lines().empty());
}

TEST(AssertionDialog, TheHandlersTextsAndAnswers) {
    SuppressionReset reset;
    static std::vector<std::pair<wxString, wxString>> asked;
    static int answer;
    AskAssertionQuestion = [](const wxString& message, const wxString& details) {
        asked.emplace_back(message, details);
        return answer;
    };
    const struct {
        const char* name;
        const char* function;
        const wxChar* condition;
        const wxChar* msg;
        const wxChar* message;
        int answer;
        bool stops;
    } cases[] = {
        {"message", "Fn", L"a == b", L"went wrong", L"Assertion failed: went wrong", wxID_NO,
         false},
        {"condition only", "Fn", L"a == b", nullptr, L"Assertion failed: a == b", wxID_YES, true},
        {"neither", nullptr, nullptr, nullptr, L"Assertion failed: ", 4998, false},
        {"directives are text", nullptr, L"%s%n", L"100%s %n", L"Assertion failed: 100%s %n",
         wxID_NO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        answer = c.answer;
        CapturedConsole console;
        const AssertionOrigin origin(L"file.cpp", 42, c.function, c.condition);
        EXPECT_EQ(c.stops, GuiAssertionHandler(origin, c.msg));
        ASSERT_EQ(1u, asked.size());
        EXPECT_EQ(c.message, asked[0].first);
        const wxString report = FormatAssertionText(origin, c.msg);
        EXPECT_TRUE(asked[0].second.StartsWith(report + L"\nStacktrace:\n"));
        const auto& lines = console.Entries();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(Color_StrongRed, lines[0].color);
        EXPECT_NE(wxNOT_FOUND, lines[0].text.Find(L"file.cpp(42)"));
        EXPECT_NE(Color_StrongRed, lines.back().color);
    }
    EXPECT_FALSE(AreAssertionsSuppressed());
}

// Not inlined, and with nothing inlined at the call's return address: the frame keeps its
// own name in an optimised build.
__attribute__((noinline)) void FailFromANamedCaller() {
    static const AssertionOrigin origin(L"here.cpp", 1, "FailFromANamedCaller", L"cond");
    GuiAssertionHandler(origin, nullptr);
    asm volatile("");
}

// The walk leaves out its own frames: the caller is named at the top.
TEST(AssertionDialog, TheStackTextNamesTheCaller) {
    SuppressionReset reset;
    static wxString details;
    AskAssertionQuestion = [](const wxString&, const wxString& text) {
        details = text;
        return int(wxID_NO);
    };
    FailFromANamedCaller();
    const wxString stack = details.Mid(details.Find(L"\nStacktrace:\n") + 13);
    EXPECT_TRUE(stack.StartsWith(L"[00] ")) << stack;
    // Within the first frames: how many the walk shows of the handler depends on inlining.
    const wxString firstTwo = stack.BeforeFirst(L'\n') + stack.AfterFirst(L'\n').BeforeFirst(L'\n');
    EXPECT_NE(wxNOT_FOUND, firstTwo.Find(L"FailFromANamedCaller")) << stack;
    EXPECT_NE(wxNOT_FOUND, stack.Find(L"\n[01] ")) << stack;
}

TEST(AssertionDialog, TheDialogsLayoutFollowsItsDetails) {
    {
        AssertFailureDialog plain(L"Assertion failed: x", L"");
        EXPECT_EQ(nullptr, wxWindow::FindWindowByName(L"text", &plain));
        EXPECT_FALSE(plain.GetWindowStyle() & wxRESIZE_BORDER);
        EXPECT_EQ(3u, plain.GetSizer()->GetItemCount());
        EXPECT_GE(plain.GetMinWidth(), 720);
    }
    wxString details;
    for (int i = 0; i < 60; ++i)
        details += wxString::Format(L"[%02d] frame %d\n", i, i);
    AssertFailureDialog full(L"Assertion failed: y", details);
    EXPECT_TRUE(full.GetWindowStyle() & wxRESIZE_BORDER);
    EXPECT_EQ(4u, full.GetSizer()->GetItemCount());
    auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName(L"text", &full));
    ASSERT_TRUE(text);
    EXPECT_EQ(0, text->GetInsertionPoint());
    EXPECT_EQ(details, text->GetValue());
    EXPECT_EQ(text->GetCharHeight() * 18 + 18, text->GetMinSize().GetHeight());
    EXPECT_TRUE(full.FindWindow(wxID_YES) && full.FindWindow(wxID_NO) &&
                full.FindWindow(wxID_IGNORE));
}

// The first Ignore silences the later asks of every thread: each of eight threads failing
// checks in a loop asks at most once (the asks under way when it came may still finish).
TEST(AssertionDialog, EightThreadsAndOneIgnore) {
    SuppressionReset reset;
    static thread_local int asksOnThisThread;
    static std::atomic<int> asks, repeatedAsks, finished;
    asks = 0;
    repeatedAsks = 0;
    finished = 0;
    AskAssertionQuestion = [](const wxString&, const wxString&) {
        ++asks;
        if (++asksOnThisThread > 1) ++repeatedAsks;
        return int(wxID_IGNORE);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            asksOnThisThread = 0;
            for (int i = 0; i < 20; ++i)
                GuiAssertionHandler(AssertionOrigin(L"t.cpp", i, "Loop", L"cond"), nullptr);
            ++finished;
        });
    // The log lines of the asks reach the main thread: it keeps its loop running.
    EXPECT_TRUE(RunLoopUntil([] { return finished.load() == 8; }, 30000));
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(AreAssertionsSuppressed());
    EXPECT_GE(asks.load(), 1);
    EXPECT_EQ(0, repeatedAsks.load());
}

} // namespace
