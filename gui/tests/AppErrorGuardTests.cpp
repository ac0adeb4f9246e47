// The application's event guard on the real event loop of an OrlixApp: each error family
// thrown by a handler (a Bind functor here) gets its log line, box or question, and the
// questions lead to the selectors through the launchers.

#include "GuiTest.h"

#include "App.h"
#include "AppBoot.h"
#include "AppConfig.h"
#include "AppErrorGuard.h"
#include "CapturedConsole.h"
#include "ConfigDialogs.h"
#include "DialogAnswers.h"
#include "SysExecutor.h"

#include "Utilities/Exceptions.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/listbook.h>

wxAppConsole* CreateGuiTestApp() {
    // The start-up's settings files in a home of the test's own. No plugin is configured
    // there: the start-up's load fails and asks its question once, before the first test.
    static TempFolder home;
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.Path() + "/.config").c_str(), 1);
    // No recompiler is built: the start-up reports them once and switches them off.
    setenv("ORLIX_DIALOG_ANSWERS",
           "ORLIX Recompiler Error(s)=5100;ORLIX First Time Configuration=5100", 1);
    DialogAnswers::Reload();
    return new OrlixApp;
}

namespace {

wxDEFINE_EVENT(ThrowingEventType, wxCommandEvent);

OrlixApp& App() {
    return *GetOrlixApp();
}

// What the handler throws.
std::function<void()> thrower;

struct Box {
    wxString title;
    wxString text;
};
std::vector<Box> boxes;
void RecordBox(const wxString& title, const wxString& text) {
    boxes.push_back({title, text});
}

// Dialogs the script answers (the rest end with Cancel and are recorded): the message
// boxes and the selectors alike.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousHandler = DialogAnswers::SetUnlistedHandler(RecordBox);
        Settle();
        boxes.clear();
        App().Bind(ThrowingEventType, &GuardTest::Throw);
        SysExecutorLog.Enabled = true;
    }
    void TearDown() override {
        SysExecutorLog.Enabled = false;
        App().Unbind(ThrowingEventType, &GuardTest::Throw);
        DialogAnswers::SetUnlistedHandler(m_previousHandler);
        Script("");
    }

    static void Script(const char* script) {
        setenv("ORLIX_DIALOG_ANSWERS", script, 1);
        DialogAnswers::Reload();
    }
    static void Throw(wxCommandEvent&) {
        thrown = true;
        thrower();
    }

    // Lets the executor and the idle queue finish what is under way (the start-up's plugin
    // load, which names no files here, fails and asks its question once).
    static void Settle() {
        bool drained = false;
        RunInLoop([&] { drained = App().GetExecutor().ProcessMethodSync([] {}); });
        EXPECT_TRUE(drained);
        EXPECT_TRUE(RunLoopUntil([] { return App().IdleQueueLength() == 0 && !AnyModalDialog(); }));
    }

    // Throws from a handler, lets the loop run until the idle queue and the executor have
    // done what the guard gave them.
    void ThrowFromHandler(const std::function<void()>& raise) {
        thrower = raise;
        thrown = false;
        App().QueueEvent(new wxCommandEvent(ThrowingEventType));
        // Never ends the loop while a question is on screen: that would end the question's
        // own loop.
        EXPECT_TRUE(RunLoopUntil(
            [] { return thrown && App().IdleQueueLength() == 0 && !AnyModalDialog(); }));
        Settle();
    }

    static bool AnyModalDialog() {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
                return true;
        return false;
    }

    static bool thrown;
    DialogAnswers::UnlistedHandlerFn* m_previousHandler = nullptr;
};
bool GuardTest::thrown = false;

const wxChar* const DeclinedInit =
    L"User-canceled plugin configuration after plugin initialization failure.  Plugins unloaded.";
const wxChar* const DeclinedLoad = L"User-canceled plugin configuration; Plugins not loaded!";
const wxChar* const NotLoadedWarning =
    L"Warning!  System plugins have not been loaded.  ORLIX may be inoperable.";
const wxChar* const Question =
    L"the user's text\n\nPress Ok to go to the Plugin Configuration Panel.";

TEST_F(GuardTest, EachErrorFamilyGetsItsLineBoxOrQuestion) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::vector<const wxChar*> lines;    // each somewhere in the log
        std::vector<const wxChar*> absent;   // none of these
        std::vector<const wxChar*> boxTexts; // the dialogs, in order ("ORLIX Message")
    };
    const Case cases[] = {
        {"cancelled operation",
         [] { throw Exception::CancelEvent().SetDiagMsg(L"cancelled here"); },
         {L"cancelled here"},
         {},
         {}},
        {"runtime error",
         [] {
             throw Exception::RuntimeError().SetDiagMsg(L"broken here").SetUserMsg(L"It broke.");
         },
         {L"broken here"},
         {},
         {L"It broke."}},
        {"plugin that failed to open",
         [] {
             throw Exception::PluginOpenError(PluginId_SPU2)
                 .SetDiagMsg(L"no open")
                 .SetUserMsg(L"the user's text");
         },
         {L"no open", DeclinedInit},
         {L"(kxEvtQueue:ShutdownPlugins) Posting", L"(kxEvtQueue:UnloadPlugins) Posting"},
         {Question, NotLoadedWarning}},
        {"plugin that failed to initialise",
         [] {
             throw Exception::PluginInitError(PluginId_PAD)
                 .SetDiagMsg(L"no init")
                 .SetUserMsg(L"the user's text");
         },
         {L"no init", L"(kxEvtQueue:ShutdownPlugins) Executing...", DeclinedInit},
         {L"(kxEvtQueue:UnloadPlugins) Posting"},
         {Question, NotLoadedWarning}},
        {"plugin that failed to load",
         [] {
             throw Exception::PluginLoadError(PluginId_GS)
                 .SetStreamName(L"/plugins/libBroken.so")
                 .SetDiagMsg(L"no load")
                 .SetUserMsg(L"the user's text");
         },
         {L"no load", L"(kxEvtQueue:UnloadPlugins) Executing...", DeclinedLoad},
         {L"(kxEvtQueue:ShutdownPlugins) Posting"},
         {L"the user's text\n\n/plugins/libBroken.so\n\nPress Ok to go to the Plugin "
          L"Configuration Panel.",
          NotLoadedWarning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        CapturedConsole console;
        ThrowFromHandler(c.raise);
        for (const wxChar* line : c.lines)
            EXPECT_TRUE(console.Has(line)) << wxString(line);
        for (const wxChar* line : c.absent)
            EXPECT_FALSE(console.Has(line)) << wxString(line);
        ASSERT_EQ(c.boxTexts.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(L"ORLIX Message", boxes[i].title);
            EXPECT_TRUE(boxes[i].text.Contains(c.boxTexts[i])) << boxes[i].text;
        }
    }
}

TEST_F(GuardTest, AcceptedPluginQuestionOpensTheSelectorOnItsPluginsPage) {
    // The selector unanswered (cancelled): it was asked for on its plugins page, and the
    // declined load's warning follows.
    static wxString openedOn;
    openedOn.clear();
    Script("ORLIX Message=5100");
    g_Conf->ComponentsTabName = L"Folders";
    DialogAnswers::UnlistedHandlerFn* fixture =
        DialogAnswers::SetUnlistedHandler([](const wxString& title, const wxString&) {
            auto* selector = dynamic_cast<ComponentsSelectorDialog*>(
                wxWindow::FindWindowByName(L"Dialog:AppSettings"));
            if (title == L"Components Selectors - ORLIX" && selector)
                openedOn =
                    selector->GetListbook()->GetPageText(selector->GetListbook()->GetSelection());
        });
    CapturedConsole console;
    ThrowFromHandler([] { throw Exception::PluginLoadError(PluginId_GS).SetUserMsg(L"x"); });
    DialogAnswers::SetUnlistedHandler(fixture);
    EXPECT_EQ(L"Plugins", openedOn);
    EXPECT_TRUE(console.Has(DeclinedLoad));
    EXPECT_TRUE(boxes.empty());

    // The selector accepted: no warning.
    Script("ORLIX Message=5100;Dialog:AppSettings=5100");
    CapturedConsole second;
    ThrowFromHandler([] { throw Exception::PluginLoadError(PluginId_GS).SetUserMsg(L"x"); });
    EXPECT_FALSE(second.Has(DeclinedLoad));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(GuardTest, TheBiosQuestionLeadsToTheSelectorAndBootsAgain) {
    struct Case {
        const char* name;
        const char* script;
        const wxChar* line;
    };
    const Case cases[] = {
        // The selector unlisted: run, it would be recorded as a box.
        {"question cancelled", "PS2 BIOS Error=5101", L"User denied option to re-configure BIOS."},
        {"selector cancelled", "PS2 BIOS Error=5100;Dialog:BiosSelector=5101",
         L"User canceled BIOS configuration."},
        // A BIOS chosen: the boot runs again (and, with no plugins loaded, says so).
        {"BIOS chosen", "PS2 BIOS Error=5100;Dialog:BiosSelector=5100",
         L"Boot request ignored: not all plugins are loaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script(c.script);
        CapturedConsole console;
        ThrowFromHandler([] {
            throw Exception::BiosLoadFailed(L"/bios/missing.bin")
                .SetDiagMsg(L"no bios")
                .SetUserMsg(L"The BIOS could not be loaded.");
        });
        EXPECT_TRUE(console.Has(c.line));
        EXPECT_EQ(std::string(c.name) == "BIOS chosen",
                  console.Has(L"(kxEvtQueue:SysExecute) Executing..."));
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(GuardTest, AnAbortedStartLeavesTheLoop) {
    CapturedConsole console;
    thrower = [] { throw Exception::StartupAborted(L"wizard cancelled"); };
    App().QueueEvent(new wxCommandEvent(ThrowingEventType));
    const auto start = std::chrono::steady_clock::now();
    // Never done: only the guard's leaving of the loop ends the wait early.
    EXPECT_FALSE(RunLoopUntil([] { return false; }, 120000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(100));
    EXPECT_TRUE(console.Has(L"wizard cancelled"));
}

// A launcher finds an open dialog by its window name.
TEST_F(GuardTest, AnOpenSelectorIsRunModallyByItsLauncherUnlessItAlreadyIs) {
    int inner = 0;
    {
        wxDialog* open =
            new wxDialog(nullptr, wxID_ANY, L"BIOS Selector", wxDefaultPosition, wxDefaultSize,
                         wxDEFAULT_DIALOG_STYLE, L"Dialog:BiosSelector");
        // Shown modally: a second launch answers Cancel at once and leaves it open.
        RunInLoop([&] {
            open->CallAfter([&] {
                inner = ShowBiosChoiceDialog();
                open->EndModal(5100);
            });
            EXPECT_EQ(5100, open->ShowModal());
        });
        EXPECT_EQ(5101, inner);
        // Open but not modal: the launcher runs it modally and destroys it.
        int result = 0;
        RunInLoop([&] {
            open->Show();
            open->CallAfter([open] { open->EndModal(5100); });
            result = ShowBiosChoiceDialog();
        });
        EXPECT_EQ(5100, result);
        EXPECT_TRUE(
            RunLoopUntil([] { return !wxWindow::FindWindowByName(L"Dialog:BiosSelector"); }));
    }
    // No such dialog: a new one is built, run modally and destroyed.
    Script("Dialog:AppSettings=5100");
    EXPECT_EQ(5100, ShowComponentsSelectorDialog());
    EXPECT_FALSE(wxWindow::FindWindowByName(L"Dialog:AppSettings"));
}

TEST(Launchers, TheAppNameFillsTheFormat) {
    EXPECT_EQ(L"Components Selectors - ORLIX", FormatWithAppName(L"Components Selectors - %s"));
}

} // namespace
