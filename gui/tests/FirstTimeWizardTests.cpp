// The first-time wizard on the real toolkit: its pages and their commits through the
// wizard's own buttons, the import question when settings files exist, the restart on the
// language page's Apply, and the real program showing it before any main window.

#include "GuiInput.h"
#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include "App.h"
#include "AppBoot.h"
#include "AppConfig.h"
#include "BiosSelector.h"
#include "DialogAnswers.h"
#include "FirstTimeWizard.h"
#include "ImportSettingsDialog.h"
#include "LanguageSelector.h"
#include "PluginSelector.h"
#include "TestRomLayout.h"
#include "TextLabels.h"
#include "UserMode.h"

#include "CapturedConsole.h"

#include "System/BuildVersion.h"
#include "System/ProgramFolder.h"

#include "Utilities/Exceptions.h"

#include <fstream>
#include <functional>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <gtest/gtest.h>

namespace {

void WriteRom(const wxString& path, const char* romver) {
    const std::vector<std::uint8_t> rom = TestRom::Image({0, 0, 0, 0}, romver);
    std::ofstream(path.fn_str(), std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), rom.size());
}

void DoubleClickFirstEntry(wxListBox& list) {
    list.SetSelection(0);
    wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, list.GetId());
    dclick.SetEventObject(&list);
    dclick.SetInt(0);
    list.GetEventHandler()->ProcessEvent(dclick);
}

// Every dialog other than a wizard shown while it lives: its title and text, and an action
// of the test's run on it once its own event loop runs (the modal question waits for it).
class ShownDialogs : public wxEventFilter {
public:
    struct Shown {
        wxString title, text;
    };
    ShownDialogs() { wxEvtHandler::AddFilter(this); }
    ~ShownDialogs() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& evt) override {
        if (evt.GetEventType() != wxEVT_SHOW || !static_cast<wxShowEvent&>(evt).IsShown())
            return Event_Skip;
        wxDialog* dialog = dynamic_cast<wxDialog*>(evt.GetEventObject());
        if (!dialog || dynamic_cast<wxWizard*>(dialog)) return Event_Skip;
        shown.push_back({dialog->GetTitle(), DialogAnswers::DialogText(*dialog)});
        if (onShow) {
            wxWeakRef<wxDialog> ref(dialog);
            std::function<void(wxDialog&)> action = onShow;
            dialog->CallAfter([ref, action] {
                if (ref) action(*ref);
            });
        }
        return Event_Skip;
    }
    size_t Count(const wxString& title) const {
        size_t n = 0;
        for (const Shown& s : shown)
            n += s.title == title;
        return n;
    }

    std::vector<Shown> shown;
    std::function<void(wxDialog&)> onShow;
};

// The answers of the import question, clicked on its real buttons in order.
std::function<void(wxDialog&)> ClickImportButtons(std::vector<wxString> labels) {
    return [labels](wxDialog& dialog) {
        ImportSettingsDialog* question = dynamic_cast<ImportSettingsDialog*>(&dialog);
        if (!question) return;
        for (const wxString& label : labels) {
            const int id = label == L"Import"      ? question->GetImportId()
                           : label == L"Overwrite" ? question->GetOverwriteId()
                                                   : int(wxID_CANCEL);
            // An action that throws leaves the question open for the next one.
            if (question->IsModal()) Click(question->FindWindow(id));
        }
    };
}

// The project's plugins, already the configured ones: leaving the plugins page swaps
// nothing (a swap needs the application's executor, which these tests lack).
void UseProjectPlugins() {
    UserFolders.UseDefaultPlugins = false;
    UserFolders.Plugins = wxDirName(wxString::FromUTF8(ORLIX_PLUGINS_DIR));
    for (int pid = 0; pid < PluginId_Count; ++pid)
        g_Conf->BaseFilenames.Plugins[pid] = wxFileName(
            wxString(L"libOrlix") + wxString::FromUTF8(PluginKinds[pid].shortname) + L".so");
}

// A new user: a fresh home, the project's plugins, a modeless wizard on its welcome page.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override { UseProjectPlugins(); }
    void TearDown() override {
        if (wizard) wizard->Destroy();
        RunLoopUntil([&] { return !wizard; });
        RemoveSettingsFile = savedRemove;
    }
    StartupWizard& Open() {
        wizard = new StartupWizard();
        wizard->ShowPage(wizard->GetFirstPage(), true);
        wizard->Show();
        return *wizard;
    }
    wxWindow* Forward() const { return wizard->FindWindow(wxID_FORWARD); }
    bool OnPage(wxWizardPage* page) const { return wizard->GetCurrentPage() == page; }
    // The plugin list is filled and Next enabled again.
    bool PluginsListed() const {
        return RunLoopUntil(
            [&] {
                return !wizard->GetPluginsPanel()->IsEnumerating() && Forward()->IsEnabled() &&
                       wizard->GetPluginsPanel()->GetChoicePanel().IsShown();
            },
            60000);
    }
    static wxString BiosFolder() { return g_Conf->Folders.Get(FolderId_Bios).ToString(); }

    SettingsHome home;
    StatusBroadcasters broadcasters;
    wxWeakRef<StartupWizard> wizard;
    bool (*const savedRemove)(const wxString&) = RemoveSettingsFile;
};

TEST(ApplicableWizardPageClass, IsMadeByNameAndOwnsTheGroupOfThePanelsInside) {
    std::unique_ptr<wxObject> made(wxCreateDynamicObject(L"ApplicableWizardPage"));
    ApplicableWizardPage* byName = dynamic_cast<ApplicableWizardPage*>(made.get());
    ASSERT_NE(nullptr, byName);
    EXPECT_EQ(nullptr, byName->GetParent());
    EXPECT_EQ(nullptr, byName->GetPrev());
    EXPECT_TRUE(byName->ReadyToApply());
    EXPECT_EQ(ApplyGroup_NoPage, byName->GetApplyGroup().m_curPage);
    EXPECT_EQ(nullptr, byName->GetApplyGroup().m_book);
}

TEST_F(WizardTest, ThreeLinkedPagesAWideWelcomeAndTheDocumentationLinks) {
    StartupWizard& w = Open();
    EXPECT_EQ(FormatWithAppName(L"%s First Time Configuration"), w.GetTitle());
    ApplicableWizardPage* pages[] = {w.GetWelcomePage(), w.GetPluginsPage(), w.GetBiosPage()};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reinterpret_cast<void*>(std::intptr_t(i)), pages[i]->GetClientData());
        EXPECT_EQ(i > 0 ? pages[i - 1] : nullptr, pages[i]->GetPrev());
        EXPECT_EQ(i < 2 ? pages[i + 1] : nullptr, pages[i]->GetNext());
    }
    // Each page's panel registered in that page's own group.
    EXPECT_EQ(1u, w.GetWelcomePage()->GetApplyGroup().Panels().size());
    EXPECT_EQ(w.GetWelcomePanel()->GetLanguagePage(),
              w.GetWelcomePage()->GetApplyGroup().Panels().front());
    EXPECT_EQ(w.GetPluginsPanel(), w.GetPluginsPage()->GetApplyGroup().Panels().front());
    EXPECT_EQ(w.GetBiosPanel(), w.GetBiosPage()->GetApplyGroup().Panels().front());

    EXPECT_GE(w.GetWelcomePanel()->GetSize().x, 600);
    EXPECT_GE(w.GetPageSize().x, 600);

    std::vector<wxHyperlinkCtrl*> links;
    for (wxWindow* child : w.GetWelcomePanel()->GetChildren())
        if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(child)) links.push_back(link);
    ASSERT_EQ(2u, links.size());
    for (wxHyperlinkCtrl* link : links)
        EXPECT_EQ(L"hyperlink", link->GetName());
    EXPECT_EQ(L"Configuration Guides (online)", links[0]->GetLabel());
    EXPECT_TRUE(links[0]->GetURL().StartsWith(L"https://"));
    EXPECT_EQ(L"Readme / FAQ (Offline/PDF)", links[1]->GetLabel());
    EXPECT_EQ(OfflineDocsAddress(UserFolders.Install.ToString()), links[1]->GetURL());

    bool tutorial = false;
    for (wxWindow* child : w.GetBiosPage()->GetChildren())
        if (auto* label = dynamic_cast<kxHeadingLabel*>(child))
            tutorial |= label->GetLabel().StartsWith(L"ORLIX requires a *legal* copy");
    EXPECT_TRUE(tutorial);

    // Pictures of the three pages, each shown as a backward move: nothing is committed.
    const struct {
        wxWizardPage* page;
        const wxChar* name;
    } shots[] = {{w.GetWelcomePage(), L"welcome"},
                 {w.GetPluginsPage(), L"plugins"},
                 {w.GetBiosPage(), L"bios"}};
    const std::string title = w.GetTitle().utf8_string();
    std::string info;
    ASSERT_TRUE(RunLoopUntil([&] {
        info = RunTool({"xwininfo", "-name", title});
        return info.find("IsViewable") != std::string::npos;
    }));
    const unsigned long xid = std::stoul(info.substr(info.find("Window id: ") + 11), nullptr, 16);
    TempFolder pictures;
    std::string previous;
    for (const auto& shot : shots) {
        if (w.GetCurrentPage() != shot.page) w.ShowPage(shot.page, false);
        RunLoopUntil(
            [&] { return shot.page->IsShownOnScreen() && !w.GetPluginsPanel()->IsEnumerating(); });
        // Taken (into a folder of this run's own) again until the toolkit has drawn the
        // page: a fresh window is black, a page just shown still shows the one before, and
        // drawing takes a while; the picture counts once it is new and two takes agree. A
        // caret may blink on: the picture is for the eye, the test does not wait on it.
        auto same = [](const std::string& a, const std::string& b) {
            return RunTool({"convert", a, b, "-metric", "AE", "-compare", "-format",
                            "%[distortion]", "info:"}) == "0";
        };
        const std::string take = pictures.Path() + "/take.png";
        const std::string last = pictures.Path() + "/last.png";
        bool haveLast = false;
        RunLoopUntil([&] {
            int status = -1;
            RunTool({"import", "-window", std::to_string(xid), take}, &status);
            if (status != 0) return false;
            const bool fresh =
                previous.empty()
                    ? RunTool({"convert", take, "-format", "%[fx:mean]", "info:"}) != "0"
                    : !same(previous, take);
            const bool steady = haveLast && same(last, take);
            RunTool({"/bin/cp", take, last});
            haveLast = true;
            return fresh && steady;
        });
        previous = pictures.Path() + "/" + std::string(wxString(shot.name).utf8_str()) + ".png";
        RunTool({"/bin/cp", take, previous});
        EXPECT_FALSE(Screenshot(wxString(L"StartupWizard-") + shot.name, xid).empty());
    }
}

// The address of the offline guide is a file URL; a folder's blanks and "#" are encoded.
TEST(OfflineDocsAddress, EncodesTheInstallFolder) {
    const wxString version = wxString::Format(L"%u.%u.%u", unsigned(OrlixVersionHi),
                                              unsigned(OrlixVersionMid), unsigned(OrlixVersionLo));
    const struct {
        const wxChar* folder;
        wxString address;
    } cases[] = {
        {L"/opt/orlix", L"file:///opt/orlix/Docs/ORLIX%20FAQ%20" + version + L".pdf"},
        {L"/opt/my games #1/",
         L"file:///opt/my%20games%20%231/Docs/ORLIX%20FAQ%20" + version + L".pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.address, OfflineDocsAddress(c.folder)) << c.folder;
}

// Back applies nothing; each Next from the welcome page applies the language again; an
// empty BIOS folder keeps the wizard open at Finish; a double-click on an image finishes.
TEST_F(WizardTest, TheButtonsCommitThePageBeingLeftOnlyGoingForward) {
    StartupWizard& w = Open();
    ASSERT_TRUE(OnPage(w.GetWelcomePage()));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        g_Conf->LanguageCode = L"not applied";
        Click(Forward());
        EXPECT_TRUE(OnPage(w.GetPluginsPage()));
        EXPECT_EQ(L"default", g_Conf->LanguageCode);
        ASSERT_TRUE(PluginsListed());

        g_Conf->LanguageCode = L"not applied";
        g_Conf->BaseFilenames.Plugins[PluginId_GS] = wxFileName(L"not-applied.so");
        Click(w.FindWindow(wxID_BACKWARD));
        EXPECT_TRUE(OnPage(w.GetWelcomePage()));
        EXPECT_EQ(L"not applied", g_Conf->LanguageCode);
        EXPECT_EQ(L"not-applied.so", g_Conf->BaseFilenames.Plugins[PluginId_GS].GetFullName());
        g_Conf->BaseFilenames.Plugins[PluginId_GS] = wxFileName(L"libOrlixGS.so");
    }

    Click(Forward());
    ASSERT_TRUE(OnPage(w.GetPluginsPage()));
    ASSERT_TRUE(PluginsListed());
    Click(Forward());
    ASSERT_TRUE(OnPage(w.GetBiosPage()));
    EXPECT_EQ(L"libOrlixGS.so", g_Conf->BaseFilenames.Plugins[PluginId_GS].GetFullName());

    {
        ShownDialogs dialogs;
        ScriptedAnswers answers(L"Cannot apply settings...=5100");
        Click(Forward());
        ASSERT_EQ(1u, dialogs.Count(L"Cannot apply settings..."));
        EXPECT_TRUE(dialogs.shown[0].text.Contains(L"Please select a valid BIOS."));
    }
    EXPECT_TRUE(OnPage(w.GetBiosPage()));
    EXPECT_TRUE(w.IsShown());

    ASSERT_TRUE(wxDirName(BiosFolder()).Mkdir());
    WriteRom(BiosFolder() + L"/usa.bin", "0160AC20040101");
    w.GetBiosPanel()->ForceRefresh();
    ASSERT_EQ(1u, w.GetBiosPanel()->GetListBox()->GetCount());
    DoubleClickFirstEntry(*w.GetBiosPanel()->GetListBox());
    EXPECT_TRUE(RunLoopUntil([&] { return !w.IsShown(); }));
    EXPECT_EQ(wxID_OK, w.GetReturnCode());
    EXPECT_EQ(BiosFolder() + L"/usa.bin", g_Conf->GetBiosFilePath());
}

// With settings files present every Next from the welcome page asks; its three answers.
// Each case builds its own wizard (the language list alone takes seconds): one test each.
struct ImportCase {
    const char* name;
    std::vector<const wxChar*> clicks;
    bool biosUnderAFile;
    bool removeFails;
    bool movesOn;
};
const ImportCase importCases[] = {
    {"Cancel", {L"Cancel"}, false, false, false},
    {"Overwrite", {L"Overwrite"}, false, false, true},
    {"ImportCreatingTheBiosFolder", {L"Import"}, false, false, true},
    {"ImportWithTheBiosFolderUnderAFile", {L"Import"}, true, false, true},
    {"OverwriteThatCannotDelete", {L"Overwrite", L"Cancel"}, false, true, false},
};

void PrintTo(const ImportCase& c, std::ostream* os) {
    *os << c.name;
}

class WizardImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(WizardImport, EachAnswerPreparesTheFilesOrKeepsTheWelcomePage) {
    const ImportCase& c = GetParam();
    {
        SettingsHome home;
        StatusBroadcasters broadcasters;
        bool (*const savedRemove)(const wxString&) = RemoveSettingsFile;
        UseProjectPlugins();
        const wxString blocker = home.WxPath() + L"/plain-file";
        if (c.biosUnderAFile) {
            WriteFileText(blocker, "not a folder");
            g_Conf->Folders.UseDefaultBios = false;
            g_Conf->Folders.Bios = wxDirName(blocker + L"/bios");
        }
        InitSettingsFiles(true); // the defaults as a first save writes them
        const wxString ui = GuiConfig::GetUiSettingsFilePath();
        const wxString vm = GuiConfig::GetVmSettingsFilePath();
        const std::string defaultsUi = ReadFileText(ui), defaultsVm = ReadFileText(vm);
        WriteFileText(ui, defaultsUi + "[Edited]\nByTheUser=1\n");
        WriteFileText(vm, defaultsVm + "[Edited]\nByTheUser=1\n");
        const std::string editedUi = ReadFileText(ui), editedVm = ReadFileText(vm);
        const wxString biosFolder = g_Conf->Folders.Get(FolderId_Bios).ToString();
        ASSERT_FALSE(wxDirExists(biosFolder));
        if (c.removeFails) RemoveSettingsFile = [](const wxString&) { return false; };

        TakeMainThreadErrors();
        wxWeakRef<StartupWizard> wizard(new StartupWizard());
        wizard->ShowPage(wizard->GetFirstPage(), true);
        wizard->Show();
        {
            NoScriptedAnswers realButtons;
            ShownDialogs dialogs;
            dialogs.onShow =
                ClickImportButtons(std::vector<wxString>(c.clicks.begin(), c.clicks.end()));
            Click(wizard->FindWindow(wxID_FORWARD));
            EXPECT_EQ(1u, dialogs.Count(L"Import Existing Settings?"));
            if (!c.movesOn) {
                // Asked again at the next Next.
                Click(wizard->FindWindow(wxID_FORWARD));
                EXPECT_EQ(2u, dialogs.Count(L"Import Existing Settings?"));
            }
        }
        EXPECT_EQ(c.movesOn ? wizard->GetPluginsPage() : wizard->GetWelcomePage(),
                  wizard->GetCurrentPage());
        const std::vector<wxString> errors = TakeMainThreadErrors();
        if (c.removeFails) {
            ASSERT_EQ(2u, errors.size());
            EXPECT_TRUE(errors[0].Contains(
                L"Failed to overwrite existing settings file; permission was denied."))
                << errors[0];
        } else {
            EXPECT_TRUE(errors.empty()) << errors.front();
        }

        if (!c.movesOn) {
            EXPECT_EQ(editedUi, ReadFileText(ui));
            EXPECT_EQ(editedVm, ReadFileText(vm));
        } else if (wxString(c.clicks[0]) == L"Overwrite") {
            EXPECT_EQ(defaultsUi, ReadFileText(ui));
            EXPECT_EQ(defaultsVm, ReadFileText(vm));
        } else {
            // Imported: what the user added is read and written back.
            EXPECT_NE(std::string::npos, ReadFileText(ui).find("ByTheUser"));
        }
        if (c.movesOn && !c.biosUnderAFile) EXPECT_TRUE(wxDirExists(biosFolder));
        if (c.biosUnderAFile) {
            // The applied settings moved the log to its file.
            if (emuLog) fflush(emuLog);
            const std::string log = ReadFileText(
                PathTools::JoinDirName(g_Conf->Folders.Logs, wxFileName(L"emuLog.txt")));
            const std::string warning = "Could not create the BIOS folder '" +
                                        biosFolder.utf8_string() + "': Not a directory";
            EXPECT_NE(std::string::npos, log.find(warning)) << log;
        }

        wizard->Destroy();
        RunLoopUntil([&] { return !wizard; });
        RemoveSettingsFile = savedRemove;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, WizardImport, ::testing::ValuesIn(importCases),
                         [](const ::testing::TestParamInfo<ImportCase>& info) {
                             return std::string(info.param.name);
                         });

// The language page's Apply ends the run with the restart code; start-up logs it in colour
// 10 and builds a new wizard on its welcome page (cancelled here, which ends the start).
TEST_F(WizardTest, ApplyOnTheLanguagePageRestartsTheWizard) {
    int runs = 0;
    bool secondOnWelcome = false;
    struct OnWizardShown : wxEventFilter {
        std::function<void(StartupWizard&)> action;
        int FilterEvent(wxEvent& evt) override {
            auto* w = dynamic_cast<StartupWizard*>(evt.GetEventObject());
            if (w && evt.GetEventType() == wxEVT_SHOW && static_cast<wxShowEvent&>(evt).IsShown())
                w->CallAfter([this, w] { action(*w); });
            return Event_Skip;
        }
    } filter;
    filter.action = [&](StartupWizard& w) {
        if (!w.IsModal()) return;
        if (runs++ == 0) {
            Click(w.GetWelcomePanel()->GetLanguagePage()->GetApplyButton());
        } else {
            secondOnWelcome = w.GetCurrentPage() == w.GetWelcomePage();
            Click(w.FindWindow(wxID_CANCEL));
        }
    };
    wxEvtHandler::AddFilter(&filter);
    CapturedConsole console;
    bool aborted = false;
    {
        NoScriptedAnswers realButtons;
        try {
            RunFirstTimeWizard();
        } catch (Exception::StartupAborted& ex) {
            aborted = ex.FormatDiagnosticMessage().Contains(L"User canceled FirstTime Wizard.");
        }
    }
    wxEvtHandler::RemoveFilter(&filter);

    EXPECT_EQ(2, runs);
    EXPECT_TRUE(secondOnWelcome);
    EXPECT_TRUE(aborted);
    int restarts = 0;
    for (const CapturedConsole::Line& line : console.Entries())
        if (line.text == L"Restarting First Time Wizard!") {
            ++restarts;
            EXPECT_EQ(Color_StrongBlack, line.color);
        }
    EXPECT_EQ(1, restarts);
    EXPECT_EQ(L"default", g_Conf->LanguageCode);
}

// Where the wizard's Cancel button lies, measured from the wizard's bottom right corner on
// one built here: the same code on the same display lays the program's out alike.
wxPoint CancelFromBottomRight() {
    SettingsHome home;
    StatusBroadcasters broadcasters;
    wxWeakRef<StartupWizard> wizard(new StartupWizard());
    wizard->ShowPage(wizard->GetFirstPage(), true);
    wizard->Show();
    RunLoopUntil([&] { return wizard->IsShownOnScreen(); });
    const wxRect button = wizard->FindWindow(wxID_CANCEL)->GetScreenRect();
    const wxRect whole = wizard->GetScreenRect();
    const wxPoint offset(whole.GetRight() - (button.x + button.width / 2),
                         whole.GetBottom() - (button.y + button.height / 2));
    wizard->Destroy();
    RunLoopUntil([&] { return !wizard; });
    return offset;
}

long GeometryValue(const std::string& info, const std::string& key) {
    const size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::stol(info.substr(at + key.size()));
}

// The real program with an empty home shows the wizard before any main window; a click on
// its Cancel ends the start with a failure, writing no settings. (The reason goes to the
// program's hidden log window, which closes with the start.)
TEST(WizardProgram, ShowsBeforeTheMainWindowAndCancelEndsTheStart) {
    const wxPoint cancel = CancelFromBottomRight();
    TempFolder home;
    NoScriptedAnswers realButtons;
    ChildProgram program({ORLIX_PROGRAM},
                         {{"HOME", home.Path()}, {"XDG_CONFIG_HOME", home.Path() + "/.config"}});
    const std::string title =
        "\"" + FormatWithAppName(L"%s First Time Configuration").utf8_string() + "\"";
    std::string tree;
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            tree = RunTool({"xwininfo", "-root", "-tree"});
            return tree.find(title) != std::string::npos;
        },
        60000));
    EXPECT_EQ(std::string::npos, tree.find("\"ORLIX  ")) << tree;
    const size_t line = tree.rfind('\n', tree.find(title));
    const std::string id = tree.substr(line + 1).substr(tree.substr(line + 1).find("0x"));
    const std::string window = id.substr(0, id.find(' '));
    std::string info;
    ASSERT_TRUE(RunLoopUntil([&] {
        info = RunTool({"xwininfo", "-id", window});
        return info.find("IsViewable") != std::string::npos;
    }));
    const long x = GeometryValue(info, "Absolute upper-left X:");
    const long y = GeometryValue(info, "Absolute upper-left Y:");
    const long width = GeometryValue(info, "Width:");
    const long height = GeometryValue(info, "Height:");
    ASSERT_GT(width, 0) << info;
    const long clickX = x + width - 1 - cancel.x, clickY = y + height - 1 - cancel.y;
    RunTool({"xdotool", "mousemove", "--sync", std::to_string(clickX), std::to_string(clickY),
             "click", "1"});
    int status = 0;
    ASSERT_TRUE(program.WaitForExit(60000, &status));
    EXPECT_NE(0, status);
    EXPECT_FALSE(FileExists(wxString::FromUTF8(home.Path() + "/ORLIX/inis/ORLIX_ui.ini")));
    EXPECT_FALSE(FileExists(wxString::FromUTF8(home.Path() + "/.config/ORLIX/usermode.ini")));
}

} // namespace
