// "Clear all settings..." in a started application: Cancel keeps everything; OK stops the
// machine's threads, deletes both settings files, empties the recent-ISO list, schedules the
// first-time wizard and closes the main frame, which starts the exit. It ends the
// application, so it has a test program of its own.

#include "GuiTest.h"

#include "App.h"
#include "AppConfig.h"
#include "BootRomSupport.h"
#include "DialogAnswers.h"
#include "MainFrame.h"
#include "RecentIsoList.h"
#include "UserMode.h"

#include "Utilities/PipeRedirection.h"

#include <wx/confbase.h>
#include <wx/filefn.h>
#include <wx/menu.h>

#include <gtest/gtest.h>

namespace {

class WipeTestApp : public OrlixApp {
public:
    bool OnInit() override {
        const bool ok = OrlixApp::OnInit();
        // The test's report stays on the process's own output, not in the log window.
        m_StdoutRedirHandle.reset();
        m_StderrRedirHandle.reset();
        return ok;
    }
};

OrlixApp& App() {
    return *GetOrlixApp();
}

void ClickClearAllSettings(MainFrame& frame) {
    wxCommandEvent evt(wxEVT_MENU, 522);
    evt.SetEventObject(&frame);
    frame.GetEventHandler()->ProcessEvent(evt);
}

TEST(MainFrameWipe, ClearAllSettingsAsksThenDeletesBothFilesAndSchedulesTheWizard) {
    ASSERT_TRUE(RunLoopUntil([] { return GetCorePlugins().AllLoaded(); }, 60000));
    MainFrame* frame = GetMainFramePtr();
    ASSERT_NE(nullptr, frame);
    const wxWindowID frameId = frame->GetId();
    GuiConfig_SaveAll();
    const wxString ui = GuiConfig::GetUiSettingsFilePath();
    const wxString vm = GuiConfig::GetVmSettingsFilePath();
    ASSERT_TRUE(wxFileExists(ui));
    ASSERT_TRUE(wxFileExists(vm));
    OpenUserModeStore()->Write(L"RunWizard", false);
    g_Conf->RecentIsoCount = 5;
    App().AccessRecentIsoSubmenu().Add(L"/discs/listed.iso");

    {
        ScriptedAnswers answers(L"Reset all settings?=5101");
        ClickClearAllSettings(*frame);
        EXPECT_TRUE(wxFileExists(ui));
        EXPECT_TRUE(wxFileExists(vm));
        EXPECT_EQ(5, g_Conf->RecentIsoCount);
        EXPECT_FALSE(App().IsExiting());
        EXPECT_NE(nullptr, frame->GetMenuBar()->FindItem(26));
    }
    {
        ScriptedAnswers answers(L"Reset all settings?=5100");
        ClickClearAllSettings(*frame);
        EXPECT_FALSE(wxFileExists(ui));
        EXPECT_FALSE(wxFileExists(vm));
        // A new record with the defaults; the list emptied; the submenu no longer the frame's.
        EXPECT_EQ(12, g_Conf->RecentIsoCount);
        EXPECT_TRUE(App().AccessRecentIsoSubmenu().GetEntries().empty());
        EXPECT_EQ(nullptr, frame->GetMenuBar()->FindItem(26));
        bool runWizard = false;
        OpenUserModeStore()->Read(L"RunWizard", &runWizard);
        EXPECT_TRUE(runWizard);
    }
    // The Exit command closed the frame; its close queued the exit.
    EXPECT_TRUE(RunLoopUntil([&] { return !wxWindow::FindWindowById(frameId); }));
    EXPECT_EQ(nullptr, GetMainFramePtr());
    EXPECT_TRUE(RunLoopUntil([] { return App().IsExiting(); }));
}

} // namespace

wxAppConsole* CreateGuiTestApp() {
    static TempFolder home;
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.Path() + "/.config").c_str(), 1);
    for (int pid = 0; pid < PluginId_Count; ++pid)
        AppOverrides.Filenames[pid] = wxFileName(OwnPluginFile(PluginKinds[pid].shortname));
    setenv("ORLIX_DIALOG_ANSWERS", "ORLIX Recompiler Error(s)=5100;ORLIX First Time Configuration=5100", 1);
    DialogAnswers::Reload();
    return new WipeTestApp;
}
