// User and portable modes: where the user-mode keys live, when the first-time wizard runs
// and how it ends, and a portable install whose folders cannot be made or written.

#include "GuiTest.h"

#include "App.h"
#include "CapturedConsole.h"
#include "DialogAnswers.h"
#include "DialogBases.h"
#include "DontShowAgain.h"
#include "FirstTimeWizard.h"
#include "MessageBoxes.h"
#include "SettingsTestSupport.h"
#include "UserMode.h"

#include <csignal>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <wx/checkbox.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <gtest/gtest.h>

namespace {

// The real wizard's ends, one per run (finished once the list is used up), given through
// the dialog-answer script. A run is counted at the first idle of its modal loop, the idle
// its scripted answer ends it at; the next run's answer is scripted then (this run's was
// taken when the wizard was built).
class WizardEnds : public wxEventFilter {
public:
    WizardEnds() { wxEvtHandler::AddFilter(this); }
    ~WizardEnds() override { wxEvtHandler::RemoveFilter(this); }

    void Script(std::vector<int> ends) {
        m_ends = std::move(ends);
        runs = 0;
        ScriptNext();
    }
    int FilterEvent(wxEvent& evt) override {
        if (evt.GetEventType() != wxEVT_IDLE) return Event_Skip;
        auto* wizard = dynamic_cast<StartupWizard*>(evt.GetEventObject());
        if (!wizard || !wizard->IsModal() || m_counted.get() == wizard) return Event_Skip;
        m_counted = wizard;
        ++runs;
        ScriptNext();
        return Event_Skip;
    }
    int runs = 0;

private:
    void ScriptNext() {
        const int end = size_t(runs) < m_ends.size() ? m_ends[runs] : 5100;
        wxSetEnv(L"ORLIX_DIALOG_ANSWERS",
                 wxString::Format(L"ORLIX First Time Configuration=%d", end));
        DialogAnswers::Reload();
    }
    std::vector<int> m_ends;
    wxWeakRef<StartupWizard> m_counted;
};

// A program folder of the test's own (the marker's folder), and folders that fail to be
// made or written as the test says.
wxDirName programFolder;
wxDirName ProgramFolder() {
    return programFolder;
}
int refusals = 0; // how many permission tests still fail
bool MakeFolderUnlessRefused(const wxDirName& folder) {
    return refusals == 0 && folder.Mkdir();
}
bool WritableUnlessRefused(const wxDirName&) {
    return refusals == 0;
}

// The user-mode step run as the start-up runs it, in a private home, with the seams
// above; everything process-wide is put back at the end.
class UserModeStart : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::make_unique<SettingsHome>();
        savedProbe = userModeProbe;
        programFolder = wxDirName(home->WxPath() + L"/program");
        programFolder.Mkdir();
        userModeProbe.ProgramFolder = ProgramFolder;
        wizard = std::make_unique<WizardEnds>();
        wizard->Script({});
        refusals = 0;
        previousApp = wxAppConsole::GetInstance();
        app = std::make_unique<OrlixApp>();
    }
    void TearDown() override {
        // The toolkit forgets its application when any one is destroyed: the test
        // program's is put back, or every later test in this process would run without one.
        app.reset();
        wxApp::SetInstance(previousApp);
        userModeProbe = savedProbe;
        wizard.reset();
        setenv("ORLIX_DIALOG_ANSWERS", "", 1);
        UserDataMode = UserData_User;
        DocumentsFolderMode = DocsFolder_User;
        DialogAnswers::Reload();
        home.reset();
    }
    wxString StorePath() const { return home->WxPath() + L"/.config/ORLIX/usermode.ini"; }
    wxString MarkerPath() const { return programFolder.ToString() + L"/orlix_portable.ini"; }
    void SeedStore(const std::string& text) {
        wxDirName(home->WxPath() + L"/.config/ORLIX").Mkdir();
        WriteFileText(StorePath(), text);
    }
    IniGroups Store() const { return ParseIniText(ReadFileText(StorePath())); }

    std::unique_ptr<SettingsHome> home;
    UserModeProbe savedProbe;
    std::unique_ptr<WizardEnds> wizard;
    std::unique_ptr<OrlixApp> app;
    wxAppConsole* previousApp = nullptr;
};

TEST_F(UserModeStart, AFirstStartRunsTheWizardAndASeededStoreSkipsItUnlessForced) {
    app->EstablishUserMode();
    EXPECT_EQ(UserDataMode, UserData_User);
    EXPECT_EQ(wizard->runs, 1);
    // The user store holds the folders and the wizard's end; no marker appears.
    IniGroups store = Store();
    EXPECT_EQ(store[""]["RunWizard"], "0");
    EXPECT_EQ(store[""]["DocumentsFolderMode"], "User");
    EXPECT_EQ(store[""]["UseDefaultSettingsFolder"], "enabled");
    EXPECT_EQ(store[""]["PluginsFolder"], store[""]["Install_Dir"] + "/plugins")
        << store[""]["Install_Dir"];
    EXPECT_FALSE(FileExists(MarkerPath()));
    EXPECT_TRUE(FileExists(home->Inis() + L"/ORLIX_ui.ini"));

    // The next start finds the store: no wizard.
    delete wxConfigBase::Set(nullptr);
    app->EstablishUserMode();
    EXPECT_EQ(wizard->runs, 1);

    // "forcewiz" runs it all the same.
    delete wxConfigBase::Set(nullptr);
    app->Startup.ForceWizard = true;
    app->EstablishUserMode();
    EXPECT_EQ(wizard->runs, 2);
}

TEST_F(UserModeStart, TheStoreRecordsNoDefaultsAndKeepsWhatItWasGiven) {
    SeedStore("RunWizard=0\nPluginsFolder=/opt/orlix-plugins\n");
    app->EstablishUserMode();
    EXPECT_EQ(wizard->runs, 0);
    EXPECT_EQ(UserFolders.Plugins.ToString(), L"/opt/orlix-plugins");
    // Reading the missing keys wrote none of them.
    IniGroups store = Store();
    EXPECT_EQ(store[""].size(), 2u);
    EXPECT_EQ(store[""]["PluginsFolder"], "/opt/orlix-plugins");
}

TEST_F(UserModeStart, TheWizardRestartsOnItsRestartCode) {
    wizard->Script({4899, 4899, 5100});
    CapturedConsole console;
    app->EstablishUserMode();
    int restarts = 0;
    for (const CapturedConsole::Line& line : console.Entries())
        if (line.text == L"Restarting First Time Wizard!") {
            ++restarts;
            EXPECT_EQ(line.color, Color_StrongBlack);
        }
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(wizard->runs, 3);
}

// Any end but finished and restart aborts the start. Each end is a test of its own: the
// real wizard takes seconds to build, and separate tests run side by side.
class UserModeWizardEnd : public UserModeStart, public ::testing::WithParamInterface<int> {};

TEST_P(UserModeWizardEnd, AbortsTheStartAndLeavesTheStoreAsItWas) {
    SeedStore("RunWizard=0\n");
    wizard->Script({GetParam()});
    app->Startup.ForceWizard = true;
    try {
        app->EstablishUserMode();
        ADD_FAILURE() << "the start went on";
    } catch (Exception::StartupAborted& ex) {
        EXPECT_TRUE(ex.FormatDiagnosticMessage().Contains(
            L"Startup aborted: User canceled FirstTime Wizard."));
    }
    EXPECT_EQ(wizard->runs, 1);
    EXPECT_EQ(Store()[""]["RunWizard"], "0");
}

INSTANTIATE_TEST_SUITE_P(Ends, UserModeWizardEnd, ::testing::Values(5101, 0, 4998),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "End" + std::to_string(info.param);
                         });

TEST_F(UserModeStart, ThePortableSwitchMakesTheFiveFoldersAndTheMarker) {
    app->Startup.PortableMode = true;
    CapturedConsole console;
    app->EstablishUserMode();
    EXPECT_TRUE(console.Contains(L"(UserMode) Portable mode requested via commandline switch!"));
    EXPECT_EQ(UserDataMode, UserData_Portable);
    EXPECT_EQ(DocumentsFolderMode, DocsFolder_Custom);
    for (const wxChar* name : {L"inis", L"memcards", L"sstates", L"snaps", L"logs"})
        EXPECT_TRUE(wxDirName(programFolder.ToString() + L"/" + name).Exists()) << name;
    ASSERT_TRUE(FileExists(MarkerPath()));
    IniGroups marker = ParseIniText(ReadFileText(MarkerPath()));
    EXPECT_EQ(marker[""]["DocumentsFolderMode"], "Custom");
    EXPECT_EQ(marker[""]["RunWizard"], "0");
    // The settings files are in the program's folder; the user store was not used.
    EXPECT_TRUE(FileExists(programFolder.ToString() + L"/inis/ORLIX_ui.ini"));
    EXPECT_FALSE(FileExists(StorePath()));

    // The next start finds the marker without the switch.
    delete wxConfigBase::Set(nullptr);
    app->Startup.PortableMode = false;
    CapturedConsole second; // the start selected its own writer
    app->EstablishUserMode();
    EXPECT_TRUE(second.Contains(L"(UserMode) Found portable install ini @ " + MarkerPath()));
    EXPECT_EQ(UserDataMode, UserData_Portable);
    EXPECT_EQ(wizard->runs, 1);

    // Scheduling the wizard removes the marker and writes the user store.
    ScheduleFirstTimeWizard();
    EXPECT_FALSE(FileExists(MarkerPath()));
    EXPECT_EQ(Store()[""]["RunWizard"], "1");
}

// Each of the five folders once, under the heading that fits it: those that exist are not
// writable, the others cannot be made.
TEST(UserModePermissions, EachFolderIsListedOnceUnderItsHeading) {
    TempFolder temp;
    const wxDirName base(wxString::FromUTF8(temp.Path()));
    wxDirName(base.ToString() + L"/inis").Mkdir();
    wxDirName(base.ToString() + L"/logs").Mkdir();
    const UserModeProbe saved = userModeProbe;
    userModeProbe.MakeFolder = [](const wxDirName&) { return false; };
    userModeProbe.IsWritable = [](const wxDirName&) { return false; };
    wxString created, access;
    EXPECT_FALSE(TestUserPermissionsRights(base, created, access));
    userModeProbe = saved;

    const wxString b = base.ToString() + L"/";
    EXPECT_EQ(access, L"The following folders exist, but are not writable:\n\t" + b + L"inis\n\t" +
                          b + L"logs\n");
    EXPECT_EQ(created, L"The following folders are missing and cannot be created:\n\t" + b +
                           L"memcards\n\t" + b + L"sstates\n\t" + b + L"snaps\n");

    // Usable folders: true, and the texts are left alone.
    wxString untouchedCreated = L"x", untouchedAccess = L"y";
    EXPECT_TRUE(TestUserPermissionsRights(base, untouchedCreated, untouchedAccess));
    EXPECT_EQ(untouchedCreated, L"x");
    EXPECT_EQ(untouchedAccess, L"y");
}

// A marker beside a program folder the user cannot write: Retry tests again, Switch goes
// to user mode for this run and keeps the marker, Cancel ends the start.
TEST_F(UserModeStart, AReadOnlyPortableInstallAsksAndActsOnTheAnswer) {
    WriteFileText(MarkerPath(), "RunWizard=0\n");
    userModeProbe.MakeFolder = MakeFolderUnlessRefused;
    userModeProbe.IsWritable = WritableUnlessRefused;
    static std::vector<wxString> dialogTexts;
    dialogTexts.clear();

    // Retry once the rights were fixed: portable after the second test.
    setenv("ORLIX_DIALOG_ANSWERS", "Portable mode error - ORLIX=5116", 1);
    DialogAnswers::Reload();
    refusals = 1;
    wxWindow* shown = nullptr;
    // The rights are fixed while the dialog is up; its text is read and a screenshot taken.
    struct FixOnShow : wxEventFilter {
        wxWindow** shown;
        int FilterEvent(wxEvent& evt) override {
            if (evt.GetEventType() == wxEVT_SHOW) {
                wxDialog* dialog = dynamic_cast<wxDialog*>(evt.GetEventObject());
                if (dialog && static_cast<wxShowEvent&>(evt).IsShown() && refusals > 0) {
                    *shown = dialog;
                    if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(L"text")))
                        dialogTexts.push_back(text->GetValue());
                    dialogTexts.push_back(DialogAnswers::DialogText(*dialog));
                    refusals = 0;
                }
            }
            return Event_Skip;
        }
    } filter;
    filter.shown = &shown;
    wxEvtHandler::AddFilter(&filter);
    app->EstablishUserMode();
    wxEvtHandler::RemoveFilter(&filter);
    EXPECT_EQ(UserDataMode, UserData_Portable);
    ASSERT_GE(dialogTexts.size(), 2u);
    const wxString b = programFolder.ToString() + L"/";
    EXPECT_EQ(dialogTexts[0], L"The following folders are missing and cannot be created:\n\t" + b +
                                  L"inis\n\t" + b + L"memcards\n\t" + b + L"sstates\n\t" + b +
                                  L"snaps\n\t" + b + L"logs\n\n");
    EXPECT_TRUE(dialogTexts[1].Contains(L"ORLIX has been installed as a portable application but "
                                        L"cannot run due to the following errors:"));
    // The long text under its key, never the key.
    EXPECT_TRUE(dialogTexts[1].Contains(L"Please ensure that these folders are created"))
        << dialogTexts[1];

    // Switch: user mode, the marker stays.
    delete wxConfigBase::Set(nullptr);
    // The user store is new: the wizard runs (and finishes).
    setenv("ORLIX_DIALOG_ANSWERS",
           "Portable mode error - ORLIX=switchmode;ORLIX First Time Configuration=5100", 1);
    DialogAnswers::Reload();
    refusals = 1000;
    app->EstablishUserMode();
    EXPECT_EQ(UserDataMode, UserData_User);
    EXPECT_TRUE(FileExists(MarkerPath()));
    EXPECT_TRUE(FileExists(StorePath()));

    // Cancel: the start ends.
    delete wxConfigBase::Set(nullptr);
    setenv("ORLIX_DIALOG_ANSWERS", "Portable mode error - ORLIX=5101", 1);
    DialogAnswers::Reload();
    try {
        app->EstablishUserMode();
        ADD_FAILURE() << "the start went on";
    } catch (Exception::StartupAborted& ex) {
        EXPECT_TRUE(ex.FormatDiagnosticMessage().Contains(
            L"Startup aborted: User canceled portable mode due to insufficient user "
            L"access/permissions."));
    }
    setenv("ORLIX_DIALOG_ANSWERS", "", 1);
}

// The dialog as the user sees it, answered with a real click on Retry: the failures in
// the text box, the three buttons in their order.
TEST(PortableModeDialog, ShowsTheFailuresAndTheThreeAnswers) {
    wxString savedAnswers;
    wxGetEnv(L"ORLIX_DIALOG_ANSWERS", &savedAnswers);
    wxUnsetEnv(L"ORLIX_DIALOG_ANSWERS");
    DialogAnswers::Reload();

    const wxString created =
        L"The following folders are missing and cannot be created:\n\t/opt/orlix/memcards\n";
    const wxString access =
        L"The following folders exist, but are not writable:\n\t/opt/orlix/inis\n";
    wxString shownText, title, retryLabel;
    std::vector<int> order;
    bool moved = false, clicked = false;
    wxStopWatch waited;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (clicked) return;
        for (wxWindow* top : wxTopLevelWindows) {
            wxDialog* dialog = dynamic_cast<wxDialog*>(top);
            if (!dialog || !dialog->IsShownOnScreen()) continue;
            wxWindow* retry = dialog->FindWindow(wxID_RETRY);
            if (!retry) continue;
            // A pointer that never arrives ends the dialog with Cancel: the test fails, the
            // program goes on.
            if (waited.Time() > 30000) {
                clicked = true;
                dialog->EndModal(wxID_CANCEL);
                return;
            }
            wxUIActionSimulator sim;
            const wxRect rect = retry->GetScreenRect();
            if (!moved) {
                sim.MouseMove(rect.GetPosition() + rect.GetSize() / 2);
                moved = true;
                return;
            }
            if (!rect.Contains(wxGetMousePosition())) return;
            title = dialog->GetTitle();
            retryLabel = retry->GetLabel();
            if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(L"text")))
                shownText = text->GetValue();
            // The buttons from left to right.
            std::vector<std::pair<int, int>> buttons;
            for (int id : {DialogButtonId_Custom, int(wxID_RETRY), int(wxID_CANCEL)})
                if (wxWindow* b = dialog->FindWindow(id))
                    buttons.push_back({b->GetScreenPosition().x, id});
            std::sort(buttons.begin(), buttons.end());
            for (const auto& b : buttons)
                order.push_back(b.second);
            dialog->Refresh();
            dialog->Update();
            Screenshot(L"portable-mode-error");
            clicked = true;
            sim.MouseClick();
            return;
        }
    });
    poll.Start(50);
    const int answer = ShowPortableModeError(created, access);
    poll.Stop();
    wxSetEnv(L"ORLIX_DIALOG_ANSWERS", savedAnswers);
    DialogAnswers::Reload();

    EXPECT_EQ(answer, wxID_RETRY);
    EXPECT_EQ(title, L"Portable mode error - ORLIX");
    // The toolkit has no stock text for Retry: the button would be blank.
    EXPECT_EQ(retryLabel, L"Retry");
    EXPECT_EQ(shownText, created + L"\n" + access + L"\n");
    EXPECT_EQ(order, (std::vector<int>{DialogButtonId_Custom, wxID_RETRY, wxID_CANCEL}));
}

// A ticked box remembers the answer in the UI file; later calls answer without a dialog.
TEST(DontShowAgain, ATickedBoxRemembersTheAnswerInThePopupDisablers) {
    SettingsHome home;
    InitSettingsFiles(false);
    setenv("ORLIX_DIALOG_ANSWERS", "Notice=5103", 1);
    DialogAnswers::Reload();

    // Unticked: shown and answered each time, nothing stored.
    for (int i = 0; i < 2; ++i) {
        wxDialogWithHelpers dialog(nullptr, L"Notice");
        EXPECT_EQ(AskWithDontShowAgain(dialog, DialogButtonSet().Yes().No(), L"Test.Notice"),
                  wxID_YES);
    }
    wxString stored;
    EXPECT_FALSE(GetAppConfig()->Read(L"/PopupDisablers/Test.Notice", &stored));

    // Ticked (the box is found once the dialog shows): remembered.
    {
        wxDialogWithHelpers dialog(nullptr, L"Notice");
        dialog.Bind(wxEVT_SHOW, [&dialog](wxShowEvent& evt) {
            evt.Skip();
            // Hiding comes again while the dialog is being taken apart.
            if (!evt.IsShown()) return;
            if (auto* box =
                    dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByName(L"check", &dialog)))
                box->SetValue(true);
        });
        EXPECT_EQ(AskWithDontShowAgain(dialog, DialogButtonSet().Yes().No(), L"Test.Notice"),
                  wxID_YES);
    }
    GetAppConfig()->Flush();
    IniGroups ui = ParseIniText(ReadFileText(home.Inis() + L"/ORLIX_ui.ini"));
    EXPECT_EQ(ui["PopupDisablers"]["Test.Notice"], "disabled,yes");

    // Remembered: no dialog (the script would answer No now).
    setenv("ORLIX_DIALOG_ANSWERS", "", 1);
    DialogAnswers::Reload();
    {
        wxDialogWithHelpers dialog(nullptr, L"Notice");
        EXPECT_EQ(AskWithDontShowAgain(dialog, DialogButtonSet().Yes().No(), L"Test.Notice"),
                  wxID_YES);
        EXPECT_FALSE(dialog.IsShown());
    }
    // A stored answer the dialog has no button for is not taken: the dialog shows.
    GetAppConfig()->Write(L"/PopupDisablers/Test.Other", L"retry");
    setenv("ORLIX_DIALOG_ANSWERS", "Notice=5100", 1);
    DialogAnswers::Reload();
    {
        wxDialogWithHelpers dialog(nullptr, L"Notice");
        EXPECT_EQ(AskWithDontShowAgain(dialog, DialogButtonSet().OK(), L"Test.Other"), wxID_OK);
    }
    setenv("ORLIX_DIALOG_ANSWERS", "", 1);
    DialogAnswers::Reload();
}

} // namespace

namespace {

// The real program copied into a folder of its own, beside its marker: a portable install.
struct PortableCopy {
    TempFolder temp;
    std::string prog, home, program, marker;
    PortableCopy() {
        prog = temp.Path() + "/prog";
        home = temp.Path() + "/home";
        program = prog + "/orlix";
        marker = prog + "/orlix_portable.ini";
        int status = -1;
        RunTool({"/bin/mkdir", "-p", prog, home}, &status);
        RunTool({"/bin/cp", ORLIX_PROGRAM, program}, &status);
        WriteFileText(wxString::FromUTF8(marker), "");
        // Others may pass through the folders; only the home is theirs to write.
        chmod(temp.Path().c_str(), 0755);
        chmod(prog.c_str(), 0755);
        chmod(home.c_str(), 0777);
    }
    std::vector<std::pair<std::string, std::string>> Env(const std::string& answers = "") const {
        return {{"HOME", home},
                {"XDG_CONFIG_HOME", home + "/.config"},
                {"ORLIX_DIALOG_ANSWERS", answers + ";ORLIX First Time Configuration=5100"}};
    }
    bool Exists(const std::string& path) const {
        return wxFileName::Exists(wxString::FromUTF8(path));
    }
};

// Ends a started program with SIGTERM once `ready` holds; true when it ended with 0.
bool StopWhen(ChildProgram& program, const std::function<bool()>& ready) {
    if (!RunLoopUntil(ready, 60000)) return false;
    program.Signal(SIGTERM);
    int status = -1;
    return program.WaitForExit(60000, &status) && status == 0;
}

TEST(PortableProgram, AMarkerBesideTheProgramKeepsEverythingInItsFolder) {
    PortableCopy copy;
    {
        ChildProgram program({copy.program}, copy.Env());
        EXPECT_TRUE(
            StopWhen(program, [&] { return copy.Exists(copy.prog + "/inis/ORLIX_vm.ini"); }));
    }
    for (const char* name : {"inis", "memcards", "sstates", "snaps", "logs"})
        EXPECT_TRUE(wxDirName(wxString::FromUTF8(copy.prog + "/" + name)).Exists()) << name;
    IniGroups marker = ParseIniText(ReadFileText(wxString::FromUTF8(copy.marker)));
    EXPECT_EQ(marker[""]["RunWizard"], "0");
    EXPECT_EQ(marker[""]["DocumentsFolderMode"], "Custom");
    EXPECT_FALSE(copy.Exists(copy.home + "/.config/ORLIX/usermode.ini"));
}

// A plain user beside a program folder only root may write: the dialog's answer decides.
TEST(PortableProgram, AReadOnlyProgramFolderSwitchesToUserModeOrEndsTheStart) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as a plain user";
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
    {
        SCOPED_TRACE("switch");
        PortableCopy copy;
        std::vector<std::string> argv = asNobody;
        argv.push_back(copy.program);
        {
            ChildProgram program(argv, copy.Env("Portable mode error - ORLIX=switchmode"));
            EXPECT_TRUE(StopWhen(
                program, [&] { return copy.Exists(copy.home + "/ORLIX/inis/ORLIX_vm.ini"); }));
        }
        // User mode for this run: the store in the user's folder, the marker kept as it was.
        EXPECT_EQ(ParseIniText(ReadFileText(wxString::FromUTF8(
                      copy.home + "/.config/ORLIX/usermode.ini")))[""]["RunWizard"],
                  "0");
        EXPECT_TRUE(copy.Exists(copy.marker));
        EXPECT_EQ(ReadFileText(wxString::FromUTF8(copy.marker)), "");
        EXPECT_FALSE(copy.Exists(copy.prog + "/inis"));
    }
    {
        SCOPED_TRACE("cancel");
        PortableCopy copy;
        std::vector<std::string> argv = asNobody;
        argv.push_back(copy.program);
        ChildProgram program(argv, copy.Env("Portable mode error - ORLIX=5101"));
        int status = 0;
        ASSERT_TRUE(program.WaitForExit(60000, &status));
        EXPECT_NE(status, 0);
        EXPECT_FALSE(copy.Exists(copy.home + "/.config/ORLIX/usermode.ini"));
        EXPECT_FALSE(copy.Exists(copy.home + "/ORLIX"));
    }
}

// The real program's first start in user mode runs the wizard (finished by its scripted
// answer) and records that in the user store; a second start keeps it.
TEST(UserModeProgram, AFirstStartRecordsTheFinishedWizardInTheUserStore) {
    TempFolder home;
    const std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", home.Path()},
        {"XDG_CONFIG_HOME", home.Path() + "/.config"},
        {"ORLIX_DIALOG_ANSWERS", "ORLIX First Time Configuration=5100"}};
    const wxString store = wxString::FromUTF8(home.Path() + "/.config/ORLIX/usermode.ini");
    const wxString vm = wxString::FromUTF8(home.Path() + "/ORLIX/inis/ORLIX_vm.ini");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ChildProgram program({ORLIX_PROGRAM}, env);
        // Once the executor runs, the end is requested; the start-up finishes first.
        ASSERT_TRUE(program.WaitForThread("SysExecutor", 60000));
        program.Signal(SIGTERM);
        int status = -1;
        ASSERT_TRUE(program.WaitForExit(60000, &status));
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(FileExists(vm));
        IniGroups keys = ParseIniText(ReadFileText(store));
        EXPECT_EQ(keys[""]["RunWizard"], "0");
        EXPECT_EQ(keys[""]["DocumentsFolderMode"], "User");
    }
}

// What a stored value answers: the user is asked unless its first word silences the
// popup and its second names one of the question's buttons.
TEST(DontShowAgain, StoredValuesAnswerOnlyForTheQuestionsOwnButtons) {
    SettingsHome home;
    InitSettingsFiles(false);
    const struct {
        const wchar_t* stored;
        bool asked;
        int answer;
    } cases[] = {
        {L"DISABLED,YES", false, wxID_YES},
        {L"Off,no,extra", false, wxID_NO},
        {L"no,create", false, DialogButtonId_Custom},
        {L"enabled", true, wxID_CANCEL},
        {L"disabled,", true, wxID_CANCEL},
        {L"disabled", true, wxID_CANCEL},
        // Not a button of this question: asked, never taken as consent.
        {L"disabled,frobnicate", true, wxID_CANCEL},
        {L"disabled,ok", true, wxID_CANCEL},
    };
    const DialogButtonSet buttons =
        DialogButtonSet().Yes().No().Cancel().SetCustom(L"Create", "create");
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString(c.stored).utf8_str().data());
        GetAppConfig()->Write(L"/PopupDisablers/Test.Stored", c.stored);
        // Unlisted: a dialog shown for a case that must not ask fails the test.
        ScriptedAnswers answers(c.asked ? L"Stored=5101" : L"");
        wxDialogWithHelpers dialog(nullptr, L"Stored");
        bool shown = false;
        dialog.Bind(wxEVT_SHOW, [&](wxShowEvent& evt) {
            evt.Skip();
            shown = shown || evt.IsShown();
        });
        EXPECT_EQ(c.answer, AskWithDontShowAgain(dialog, buttons, L"Test.Stored"));
        EXPECT_EQ(c.asked, shown);
    }
    // The read records no default; a ticked custom answer reaches the file.
    {
        ScriptedAnswers answers(L"Stored=create");
        wxDialogWithHelpers dialog(nullptr, L"Stored");
        dialog.Bind(wxEVT_SHOW, [&dialog](wxShowEvent& evt) {
            evt.Skip();
            if (!evt.IsShown()) return;
            if (auto* box =
                    dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByName(L"check", &dialog)))
                box->SetValue(true);
        });
        EXPECT_EQ(DialogButtonId_Custom, AskWithDontShowAgain(dialog, buttons, L"Test.Custom"));
    }
    {
        ScriptedAnswers answers(L"Stored=5101");
        wxDialogWithHelpers dialog(nullptr, L"Stored");
        EXPECT_EQ(wxID_CANCEL, AskWithDontShowAgain(dialog, buttons, L"Test.Never"));
    }
    GetAppConfig()->Flush();
    IniGroups ui = ParseIniText(ReadFileText(home.Inis() + L"/ORLIX_ui.ini"));
    EXPECT_EQ("disabled,create", ui["PopupDisablers"]["Test.Custom"]);
    EXPECT_EQ(0u, ui["PopupDisablers"].count("Test.Never"));
}

// The box's tooltip promises an undo only for a notice with an OK button alone.
TEST(DontShowAgain, TheBoxsTooltipFollowsTheButtons) {
    SettingsHome home;
    InitSettingsFiles(false);
    const struct {
        DialogButtonSet buttons;
        const wchar_t* tip;
    } cases[] = {
        {DialogButtonSet().OK(), L"The popup will not be shown again.  This setting can be undone "
                                 L"from the settings panels."},
        // The custom button is no flag: the word is OK alone.
        {DialogButtonSet().OK().SetCustom(L"Create", "create"),
         L"The popup will not be shown again.  This setting can be undone from the settings "
         L"panels."},
        {DialogButtonSet().OK().Cancel(),
         L"Disables this popup and whatever response you select here will be automatically used "
         L"from now on."},
    };
    for (const auto& c : cases) {
        ScriptedAnswers answers(L"Tip=5101");
        wxDialogWithHelpers dialog(nullptr, L"Tip");
        wxString tip;
        dialog.Bind(wxEVT_SHOW, [&](wxShowEvent& evt) {
            evt.Skip();
            if (wxWindow* box = wxWindow::FindWindowByName(L"check", &dialog))
                tip = box->GetToolTipText();
            // Wrapped: the blanks at a line end give way to it; the words stay.
            tip.Replace(L"\n", L"");
            tip.Replace(L" ", L"");
        });
        AskWithDontShowAgain(dialog, c.buttons, L"Test.Tip");
        wxString expected(c.tip);
        expected.Replace(L" ", L"");
        EXPECT_EQ(expected, tip);
    }
}

} // namespace
