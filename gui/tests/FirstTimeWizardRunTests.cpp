// A whole first start of a new user: the application's own start-up runs the first-time
// wizard, and the test goes through it on the wizard's own buttons: Next, Next once the
// plugin list is ready, a BIOS chosen, Finish. The user-mode store points at the project's
// plugins and images of the project's ROM lie in the default BIOS folder.

#include "GuiInput.h"
#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include "App.h"
#include "AppConfig.h"
#include "BiosSelector.h"
#include "DialogAnswers.h"
#include "FirstTimeWizard.h"
#include "PluginSelector.h"
#include "TestRomLayout.h"

#include <csignal>
#include <fstream>
#include <memory>

#include <wx/listbox.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <gtest/gtest.h>

namespace {

TempFolder& Home() {
    static TempFolder home;
    return home;
}
wxString HomePath() {
    return wxString::FromUTF8(Home().Path());
}
wxString StorePath() {
    return HomePath() + L"/.config/ORLIX/usermode.ini";
}

void WriteRom(const wxString& path, const char* romver) {
    const std::vector<std::uint8_t> rom = TestRom::Image({0, 0, 0, 0}, romver);
    std::ofstream(path.fn_str(), std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), rom.size());
}

// What the run saw: the pages left going forward, the finishes, the other dialogs.
struct RunRecord {
    std::vector<int> pagesLeft;
    int finishes = 0;
    std::vector<wxString> otherDialogs;
};
RunRecord record;

// Takes every step once its condition holds, polled by a timer in the wizard's modal run;
// the start-up's report of the recompilers this build lacks is acknowledged.
class WizardDriver : public wxEventFilter {
public:
    int FilterEvent(wxEvent& evt) override {
        if (evt.GetEventType() != wxEVT_SHOW || !static_cast<wxShowEvent&>(evt).IsShown())
            return Event_Skip;
        if (auto* wizard = dynamic_cast<StartupWizard*>(evt.GetEventObject())) {
            Drive(*wizard);
        } else if (auto* dialog = dynamic_cast<wxDialog*>(evt.GetEventObject())) {
            if (dialog->GetTitle() == L"ORLIX Recompiler Error(s)") {
                wxWeakRef<wxDialog> ref(dialog);
                dialog->CallAfter([ref] {
                    if (ref && ref->IsModal()) ref->EndModal(wxID_OK);
                });
            } else if (!dynamic_cast<ApplyPluginsDialog*>(dialog)) {
                record.otherDialogs.push_back(dialog->GetTitle());
            }
        }
        return Event_Skip;
    }

private:
    void Drive(StartupWizard& w) {
        wxWeakRef<StartupWizard> ref(&w);
        m_timer = std::make_unique<wxTimer>();
        m_timer->Bind(wxEVT_TIMER, [ref](wxTimerEvent&) {
            if (!ref || !ref->IsModal()) return;
            StartupWizard& w = *ref;
            wxWindow* forward = w.FindWindow(wxID_FORWARD);
            wxWizardPage* page = w.GetCurrentPage();
            if (page == w.GetWelcomePage()) {
                record.pagesLeft.push_back(0);
                Click(forward);
            } else if (page == w.GetPluginsPage()) {
                if (w.GetPluginsPanel()->IsEnumerating() || !forward->IsEnabled()) return;
                record.pagesLeft.push_back(1);
                Click(forward);
            } else if (page == w.GetBiosPage()) {
                wxListBox* list = w.GetBiosPanel()->GetListBox();
                if (list->GetCount() != 2 || record.finishes++) return;
                list->SetSelection(1); // by description: Japan, USA
                Click(forward);
            }
        });
        m_timer->Start(5);
    }

    std::unique_ptr<wxTimer> m_timer;
};
WizardDriver driver;

} // namespace

wxAppConsole* CreateGuiTestApp() {
    setenv("HOME", Home().Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Home().Path() + "/.config").c_str(), 1);
    wxFileName::Mkdir(HomePath() + L"/.config/ORLIX", 0777, wxPATH_MKDIR_FULL);
    WriteFileText(StorePath(), std::string("PluginsFolder=") + ORLIX_PLUGINS_DIR + "\n");
    const wxString bios = HomePath() + L"/ORLIX/bios";
    wxFileName::Mkdir(bios, 0777, wxPATH_MKDIR_FULL);
    WriteRom(bios + L"/japan.bin", "0160JC20040101");
    WriteRom(bios + L"/usa.bin", "0160AC20040101");
    // The wizard is gone through on its buttons, not ended by a script.
    unsetenv("ORLIX_DIALOG_ANSWERS");
    DialogAnswers::Reload();
    wxEvtHandler::AddFilter(&driver);
    return new OrlixApp;
}

namespace {

TEST(WizardRun, TheFinishedWizardLeavesPluginsAndBiosAndIsNotShownAgain) {
    wxEvtHandler::RemoveFilter(&driver);
    setenv("ORLIX_DIALOG_ANSWERS", "", 1);
    DialogAnswers::Reload();

    EXPECT_EQ((std::vector<int>{0, 1}), record.pagesLeft);
    EXPECT_EQ(1, record.finishes);
    for (const wxString& title : record.otherDialogs)
        ADD_FAILURE() << "shown: " << title;

    const IniGroups ui = ParseIniText(ReadFileText(GuiConfig::GetUiSettingsFilePath()));
    ASSERT_TRUE(ui.count("Filenames")) << GuiConfig::GetUiSettingsFilePath();
    const std::map<std::string, std::string>& files = ui.at("Filenames");
    for (const char* kind : {"GS", "PAD", "SPU2", "CDVD", "USB", "FW", "DEV9"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(files.count(kind));
        EXPECT_EQ(wxString(L"libOrlix") + kind + L".so",
                  wxFileName(wxString::FromUTF8(files.at(kind))).GetFullName());
    }
    ASSERT_TRUE(files.count("BIOS"));
    EXPECT_NE(std::string::npos, files.at("BIOS").find("usa.bin")) << files.at("BIOS");
    const IniGroups store = ParseIniText(ReadFileText(StorePath()));
    ASSERT_TRUE(store.count("") && store.at("").count("RunWizard"));
    EXPECT_EQ("0", store.at("").at("RunWizard"));

    // The next start of the real program: a wizard would be ended by the script as
    // cancelled, and the start with it; the main window comes up instead.
    ChildProgram program({ORLIX_PROGRAM},
                         {{"HOME", Home().Path()},
                          {"XDG_CONFIG_HOME", Home().Path() + "/.config"},
                          {"ORLIX_DIALOG_ANSWERS", "ORLIX Recompiler Error(s)=5100"}});
    const bool mainWindow = RunLoopUntil(
        [&] {
            return !RunTool({"xdotool", "search", "--onlyvisible", "--name", "^ORLIX  [0-9]"})
                        .empty();
        },
        60000);
    EXPECT_TRUE(mainWindow);
    program.Signal(SIGTERM);
    int status = -1;
    EXPECT_TRUE(program.WaitForExit(60000, &status));
}

} // namespace
