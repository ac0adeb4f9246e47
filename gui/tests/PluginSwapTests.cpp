// The plugin swap of the components selector in the real application: the executor shuts
// down, unloads, loads and initialises the chosen plugins (the project's own, copied into a
// folder of the test's), and a plugin that fails to load is refused with the previous
// plugins loaded again.

#include "GuiTest.h"

#include "App.h"
#include "AppConfig.h"
#include "AppCorePlugins.h"
#include "AppStatusEvents.h"
#include "CapturedConsole.h"
#include "DialogAnswers.h"
#include "PluginComboInput.h"
#include "PluginSelector.h"
#include "SettingsTestSupport.h"

#include "Utilities/Exceptions.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>

#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

wxAppConsole* CreateGuiTestApp() {
    static TempFolder home;
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.Path() + "/.config").c_str(), 1);
    setenv("ORLIX_DIALOG_ANSWERS", "ORLIX Recompiler Error(s)=5100;ORLIX First Time Configuration=5100;*=5101", 1);
    DialogAnswers::Reload();
    return new OrlixApp;
}

namespace {

std::mutex statusMutex;
std::vector<int> statuses;

class StatusRecorder : public PluginStatusSubscriber {
public:
    void DispatchEvent(const PluginStatusKind& kind) override {
        std::lock_guard<std::mutex> locked(statusMutex);
        statuses.push_back(kind);
    }
};

std::vector<int> TakeStatuses() {
    RunInLoop([] {});
    std::lock_guard<std::mutex> locked(statusMutex);
    std::vector<int> taken;
    taken.swap(statuses);
    return taken;
}

void Copy(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
}

// A GS that enumerates but lacks the plugin API: the plugin manager refuses to load it.
const char* const HollowGsSource = R"(
unsigned VOXAgetLibType(void) { return 0x01; }
const char* VOXAgetLibName(void) { return "Hollow"; }
unsigned VOXAgetLibVersion2(unsigned type) { return 0x00060000; }
)";

TEST(PluginSwap, TheExecutorSwapsThePluginsAndAFailedOneBringsThePreviousBack) {
    // Whatever the start-up's load left is settled first.
    RunLoopUntil([] { return false; }, 50);
    TempFolder plugins;
    const std::string dir = plugins.Path();
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        const std::string name = std::string("libOrlix") + PluginKinds[pid].shortname + ".so";
        Copy(std::string(ORLIX_PLUGINS_DIR) + "/" + name, dir + "/" + name);
        g_Conf->BaseFilenames.Plugins[pid] = wxFileName(wxString::FromUTF8(dir + "/" + name));
    }
    Copy(std::string(ORLIX_PLUGINS_DIR) + "/libOrlixGS.so", dir + "/libOrlixGS-second.so");
    {
        std::ofstream(dir + "/hollow.c") << HollowGsSource;
        int rc = -1;
        RunTool({"gcc", "-m32", "-shared", "-fPIC", "-o", dir + "/hollow.so", dir + "/hollow.c"},
                &rc);
        ASSERT_EQ(0, rc);
    }
    UserFolders.UseDefaultPlugins = false;
    UserFolders.Plugins = wxDirName(wxString::FromUTF8(dir));

    StatusRecorder recorder;
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"host");
    auto* panel = new PluginSelectorPanel(frame);
    panel->ForceRefresh();
    ASSERT_TRUE(RunLoopUntil([&] { return !panel->IsEnumerating(); }));
    wxComboBox* gs = panel->GetChoicePanel().GetCombo(PluginId_GS);
    TakeStatuses();

    // The waiting dialog waits for the task, not for a script.
    NoScriptedAnswers noScript;
    struct Step {
        const char* name;
        const wxChar* file;
        std::vector<int> statuses;
    };
    // The first swap finds nothing loaded: nothing is shut down or unloaded, and the plugin
    // manager raises no status for work it did not do.
    const Step steps[] = {{"a second GS build", L"libOrlixGS-second", {0, 1}},
                          {"the first GS again", L"libOrlixGS", {6, 7, 0, 1}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Choose(gs, EntryNamed(gs, step.file));
        RunInLoop([&] { panel->Apply(); });
        EXPECT_EQ(step.statuses, TakeStatuses());
        EXPECT_EQ(wxString::FromUTF8(dir) + L"/" + step.file + L".so",
                  g_Conf->GetPluginFilePath(PluginId_GS));
        EXPECT_TRUE(GetCorePlugins().AllLoaded());
    }
    GuiConfig_SaveAll();
    const std::string ui = ReadFileText(GuiConfig::GetUiSettingsFilePath());
    const size_t group = ui.find("[Filenames]");
    ASSERT_NE(std::string::npos, group);
    EXPECT_NE(std::string::npos, ui.find("GS=" + dir + "/libOrlixGS.so", group));

    // Unchanged: no dialog, no plugin touched.
    RunInLoop([&] { panel->Apply(); });
    EXPECT_TRUE(TakeStatuses().empty());

    // A GS that cannot load: refused, and the plugins before it are loaded again.
    Choose(gs, EntryNamed(gs, L"hollow"));
    wxString message;
    RunInLoop([&] {
        try {
            panel->Apply();
        } catch (Exception::CannotApplySettings& ex) {
            EXPECT_EQ(panel, ex.Panel);
            message = ex.FormatDisplayMessage();
        }
    });
    EXPECT_TRUE(message.StartsWith(L"The selected GS plugin failed to load.\n\nReason: "))
        << message;
    EXPECT_TRUE(GetCorePlugins().AllLoaded());

    // All loaded: another library than the configured one is not configured.
    Choose(gs, EntryNamed(gs, L"libOrlixGS-second"));
    wxButton* configure = panel->GetChoicePanel().GetConfigureButton(PluginId_GS);
    EXPECT_FALSE(configure->IsEnabled());
    {
        CapturedConsole console;
        wxCommandEvent click(wxEVT_BUTTON, configure->GetId());
        click.SetEventObject(configure);
        configure->GetEventHandler()->ProcessEvent(click);
        EXPECT_TRUE(console.Has(
            L"(PluginSelector) Plugin name mismatch, configuration request ignored."));
    }
    frame->Destroy();
    RunLoopUntil([] { return false; }, 20);
}

} // namespace
