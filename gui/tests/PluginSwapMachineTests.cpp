// The plugin selector while a machine runs: the project's test ROM on the interpreters, the
// recording plugins (copied into a folder of the test's, with a second build of the GS) and
// the application's executor. The swap of a changed choice and a plugin's own configuration
// both hold the machine stopped while they work and let it run on afterwards; the plugins'
// call log and the statuses the main thread hears show in which order.

#include "GuiInput.h"
#include "GuiTest.h"
#include "MachineTestApp.h"

#include "App.h"
#include "AppConfig.h"
#include "AppCoreThread.h"
#include "AppStatusEvents.h"
#include "BootRomSupport.h"
#include "CorePluginsSupport.h"
#include "PluginComboInput.h"
#include "PluginSelector.h"
#include "SettingsTestSupport.h"

#include "CdvdAccess.h"
#include "System/Plugins.h"

#include "Utilities/Exceptions.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/weakref.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Titles of the dialogs other than the waiting one that were shown; each is ended at once,
// so that a question the swap must not ask fails the test instead of hanging it.
std::vector<wxString> shownDialogs;

class SwapMachineApp : public MachineTestApp {
public:
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_SHOW && static_cast<wxShowEvent&>(event).IsShown()) {
            // Every shown window passes here: the toolkit's cast would downcast first.
            auto* dialog = dynamic_cast<wxDialog*>(event.GetEventObject());
            if (dialog && !dynamic_cast<WaitForTaskDialog*>(dialog)) {
                shownDialogs.push_back(dialog->GetTitle());
                dialog->CallAfter([dialog] {
                    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
                });
            }
        }
        return OrlixApp::FilterEvent(event);
    }
};

// What the main thread's listeners hear, in the order they hear it.
std::mutex heardLock;
std::vector<int> pluginStatuses;
std::vector<int> coreStatuses;

class PluginStatusRecorder : public PluginStatusSubscriber {
public:
    void DispatchEvent(const PluginStatusKind& kind) override {
        std::lock_guard<std::mutex> locked(heardLock);
        pluginStatuses.push_back(kind);
    }
};

class CoreStatusRecorder : public CoreStateSubscriber {
public:
    void DispatchEvent(const CoreThreadStatus& status) override {
        // The menu refresh after each executor round, not a change of the thread.
        if (status == CoreThread_Indeterminate) return;
        std::lock_guard<std::mutex> locked(heardLock);
        coreStatuses.push_back(status);
    }
};

// Runs the loop until the core thread's resume has been heard, then takes both lists.
void TakeHeardAfterResume(std::vector<int>& plugins, std::vector<int>& core) {
    EXPECT_TRUE(RunLoopUntil(
        [] {
            std::lock_guard<std::mutex> locked(heardLock);
            return !coreStatuses.empty() && coreStatuses.back() == CoreThread_Resumed;
        },
        60000));
    std::lock_guard<std::mutex> locked(heardLock);
    plugins.swap(pluginStatuses);
    core.swap(coreStatuses);
    pluginStatuses.clear();
    coreStatuses.clear();
}

std::string ErrorsText(const std::vector<wxString>& errors) {
    wxString text;
    for (const wxString& error : errors) text += error + L"\n";
    return std::string(text.utf8_str());
}

void Copy(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
}

// The plugins' calls as the steps they belong to, a run of one step told once; calls that
// are no step are left out.
struct StepCall {
    const char* call; // a part of the logged call
    const char* step; // empty: a call of no step, left out
};
std::vector<std::string> Steps(const std::vector<std::string>& calls,
                               std::initializer_list<StepCall> steps) {
    std::vector<std::string> seen;
    for (const std::string& call : calls)
        for (const StepCall& s : steps)
            if (call.find(s.call) != std::string::npos) {
                if (*s.step && (seen.empty() || seen.back() != s.step)) seen.push_back(s.step);
                break;
            }
    return seen;
}

// Whether a call containing `part` comes before the first one containing `before`.
bool CalledBefore(const std::vector<std::string>& calls, const std::string& part,
                  const std::string& before) {
    for (const std::string& call : calls) {
        if (call.find(before) != std::string::npos) return false;
        if (call.find(part) != std::string::npos) return true;
    }
    return false;
}

// The 8-byte state of a loaded recording plugin's copy (the test's own handle keeps it).
class PluginState {
public:
    explicit PluginState(const std::string& path)
        : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        if (m_handle)
            m_bytes = reinterpret_cast<char* (*)()>(dlsym(m_handle, "RecordingPluginState"))();
    }
    ~PluginState() {
        if (m_handle) dlclose(m_handle);
    }
    PluginState(const PluginState&) = delete;
    PluginState& operator=(const PluginState&) = delete;

    bool IsLoaded() const { return m_bytes != nullptr; }
    std::string Read() const { return m_bytes ? std::string(m_bytes, strnlen(m_bytes, 8)) : ""; }
    void Write(const char* text) { std::strncpy(m_bytes, text, 8); }

private:
    void* m_handle;
    char* m_bytes = nullptr;
};

class MachineSwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application's own load at its start found no settings: not this test's.
        EXPECT_TRUE(GetOrlixApp()->GetExecutor().ProcessMethodSync([] {}));
        wxTheApp->ProcessPendingEvents();
        TakeMainThreadErrors();
        InitSettingsFiles(false);
        m_dir = m_plugins.Path();
        for (int pid = 0; pid < PluginId_Count; ++pid) {
            const std::string name = std::string("rec_") + PluginKinds[pid].shortname + ".so";
            Copy(RECORDING_PLUGINS_DIR "/" + name, m_dir + "/" + name);
            m_files[pid] = wxString::FromUTF8(m_dir + "/" + name);
            g_Conf->BaseFilenames.Plugins[pid] = wxFileName(m_files[pid]);
        }
        Copy(RECORDING_PLUGINS_DIR "/rec_GS.so", SecondGs());
        UserFolders.UseDefaultPlugins = false;
        UserFolders.Plugins = wxDirName(wxString::FromUTF8(m_dir));

        EmuCoreConfig& settings = g_Conf->EmuOptions;
        settings.Cpu.Recompiler.bitset = 0; // the interpreters
        settings.EnablePatches = false;
        settings.EnableCheats = false;
        settings.GS.FrameLimitEnable = false;
        cdvdSkipTrayOpen = true;
        cdvdSelectSource(CdvdSource_NoDisc);
        g_Conf->CdvdSource = CDVD_SourceType_NoDisc;
        GetCorePlugins().Load(m_files);
        ASSERT_TRUE(GetCorePlugins().AllLoaded());

        m_bios = std::make_unique<TestRom::ScopedBios>(BootRomImage(IdleLoop));
        settings.BiosPath = EmuConfig.BiosPath;
        AppCoreThread& core = GetCoreThread();
        core.Resume();
        ASSERT_TRUE(RunLoopUntil(
            [&] { return core.HasActiveMachine() && core.GetMode() == ThreadMode_Opened; },
            60000))
            << ErrorsText(TakeMainThreadErrors());

        m_frame = new wxFrame(nullptr, wxID_ANY, L"host");
        m_panel = new PluginSelectorPanel(m_frame);
        m_frame->Show();
        m_panel->ForceRefresh();
        ASSERT_TRUE(RunLoopUntil([&] { return !m_panel->IsEnumerating(); }));
        ASSERT_EQ(EntryNamed(Gs(), L"rec_GS"), Gs()->GetSelection());
        // Loaded, booted and listed: what the boot posted to this thread is heard before the
        // test begins (all of it was posted before the machine ran).
        EXPECT_TRUE(GetOrlixApp()->GetExecutor().ProcessMethodSync([] {}));
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ("", ErrorsText(TakeMainThreadErrors()));
        TakeRecordedCalls();
        std::lock_guard<std::mutex> locked(heardLock);
        pluginStatuses.clear();
        coreStatuses.clear();
        shownDialogs.clear();
    }
    void TearDown() override {
        EXPECT_EQ("", ErrorsText(TakeMainThreadErrors()));
        wxWeakRef<wxFrame> frame(m_frame);
        if (m_frame) m_frame->Destroy();
        EXPECT_TRUE(RunLoopUntil([&] { return !frame; }));
        GetCoreThread().Cancel();
        EXPECT_TRUE(RunLoopUntil([] { return !GetCoreThread().IsRunning(); }, 60000));
        GetCorePlugins().Shutdown();
        GetCorePlugins().Unload();
        wxTheApp->ProcessPendingEvents();
        TakeRecordedCalls();
        m_bios.reset();
        TakeMainThreadErrors();
    }

    std::string FirstGs() const { return m_dir + "/rec_GS.so"; }
    std::string SecondGs() const { return m_dir + "/rec_GS_second.so"; }
    wxComboBox* Gs() const { return m_panel->GetChoicePanel().GetCombo(PluginId_GS); }
    static void RememberConfirmation(const wxChar* answer) {
        GetAppConfig()->Write(L"/PopupDisablers/PluginSelector.ConfirmShutdown", answer);
    }
    // Applies the panel as the dialog's OK would; the error it raises, or none.
    std::unique_ptr<Exception::CannotApplySettings> Apply() {
        std::unique_ptr<Exception::CannotApplySettings> error;
        // The waiting dialog waits for the task, not for a script.
        NoScriptedAnswers noScript;
        RunInLoop([&] {
            try {
                m_panel->Apply();
            } catch (Exception::CannotApplySettings& ex) {
                error = std::make_unique<Exception::CannotApplySettings>(ex);
            }
        });
        return error;
    }

    SettingsHome m_home;
    PluginStatusRecorder m_pluginRecorder;
    CoreStatusRecorder m_coreRecorder;
    TempFolder m_plugins;
    std::string m_dir;
    wxString m_files[PluginId_Count];
    std::unique_ptr<TestRom::ScopedBios> m_bios;
    wxFrame* m_frame = nullptr;
    PluginSelectorPanel* m_panel = nullptr;
};

TEST_F(MachineSwapTest, ARememberedOkSwapsWithTheGamesStateSavedAndRestored) {
    RememberConfirmation(L"disabled,ok");
    PluginState first(FirstGs());
    ASSERT_TRUE(first.IsLoaded());
    first.Write("played");
    Choose(Gs(), EntryNamed(Gs(), L"rec_GS_second"));

    std::unique_ptr<Exception::CannotApplySettings> error = Apply();
    ASSERT_FALSE(error) << error->FormatDiagnosticMessage();
    EXPECT_TRUE(shownDialogs.empty()) << shownDialogs[0];
    std::vector<int> plugins, core;
    TakeHeardAfterResume(plugins, core);

    // Saved (every plugin writes its state), closed, shut down, the new plugins loaded and
    // initialised, restored (they read the state back), then the machine's resume opens
    // them. The GS ring thread opens the GS itself to hand it its state: the GS's open is
    // no step here.
    const std::vector<std::string> calls = TakeRecordedCalls();
    EXPECT_EQ((std::vector<std::string>{"save", "close", "shut down", "load", "initialise",
                                        "restore", "resume"}),
              Steps(calls, {{"freeze(1, 8)", "save"},
                            {"close()", "close"},
                            {"shutdown()", "shut down"},
                            {"test()", "load"},
                            {"init(", "initialise"},
                            {"freeze(0, 8)", "restore"},
                            {"GSopen(", ""},
                            {"open(", "resume"}}))
        << ::testing::PrintToString(calls);
    // Closing and closed, shut down, unloaded, loaded, initialised, then opening and opened
    // again by the resume.
    EXPECT_EQ((std::vector<int>{PluginsEvt_Closing, PluginsEvt_Closed, PluginsEvt_Shutdown,
                                PluginsEvt_Unloaded, PluginsEvt_Loaded, PluginsEvt_Init,
                                PluginsEvt_Opening, PluginsEvt_Opened}),
              plugins);
    EXPECT_EQ((std::vector<int>{CoreThread_Suspended, CoreThread_Resumed}), core);

    PluginState second(SecondGs());
    ASSERT_TRUE(second.IsLoaded());
    EXPECT_EQ("played", second.Read());
    EXPECT_EQ(wxString::FromUTF8(SecondGs()), g_Conf->GetPluginFilePath(PluginId_GS));
    AppCoreThread& thread = GetCoreThread();
    EXPECT_TRUE(RunLoopUntil([&] { return thread.GetMode() == ThreadMode_Opened; }));
    EXPECT_TRUE(thread.HasActiveMachine());
    EXPECT_TRUE(GetCorePlugins().IsOpen(PluginId_GS));
}

TEST_F(MachineSwapTest, ARememberedCancelRefusesAndTheMachineRunsOnWithTheOldPlugins) {
    RememberConfirmation(L"disabled,cancel");
    PluginState first(FirstGs());
    first.Write("played");
    Choose(Gs(), EntryNamed(Gs(), L"rec_GS_second"));

    std::unique_ptr<Exception::CannotApplySettings> error = Apply();
    ASSERT_TRUE(error);
    EXPECT_EQ(m_panel, error->Panel);
    EXPECT_EQ(L"Cannot apply new settings, one of the settings is invalid.",
              error->FormatDisplayMessage());
    EXPECT_NE(wxNOT_FOUND, error->FormatDiagnosticMessage().Find(
                               L"Cannot apply settings: canceled by user because plugins changed "
                               L"while the emulation state was active."));
    EXPECT_TRUE(shownDialogs.empty()) << shownDialogs[0];
    std::vector<int> plugins, core;
    TakeHeardAfterResume(plugins, core);

    // Refused before anything was saved or closed: paused (which reports nothing) and
    // resumed, no plugin saved, closed or shut down.
    const std::vector<std::string> calls = TakeRecordedCalls();
    EXPECT_EQ(std::vector<std::string>{},
              Steps(calls, {{"freeze(1, 8)", "save"},
                            {"close()", "close"},
                            {"shutdown()", "shut down"},
                            {"init(", "initialise"}}))
        << ::testing::PrintToString(calls);
    EXPECT_TRUE(plugins.empty()) << ::testing::PrintToString(plugins);
    EXPECT_EQ((std::vector<int>{CoreThread_Resumed}), core);

    EXPECT_EQ("played", first.Read());
    EXPECT_FALSE(PluginState(SecondGs()).IsLoaded());
    AppCoreThread& thread = GetCoreThread();
    EXPECT_TRUE(RunLoopUntil([&] { return thread.GetMode() == ThreadMode_Opened; }));
    EXPECT_TRUE(thread.HasActiveMachine());
    EXPECT_TRUE(GetCorePlugins().IsOpen(PluginId_GS));
}

TEST_F(MachineSwapTest, ConfigureWhileTheMachineRunsSetsThePluginAsideUnderAPause) {
    wxButton* configure = m_panel->GetChoicePanel().GetConfigureButton(PluginId_GS);
    ASSERT_TRUE(configure->IsEnabled());
    PluginState first(FirstGs());
    first.Write("played");
    Click(configure);
    EXPECT_TRUE(m_frame->IsEnabled());
    std::vector<int> plugins, core;
    TakeHeardAfterResume(plugins, core);

    // The GS's state kept and the GS closed before its dialog, restored after it (the GS
    // ring thread opens the GS for that and the reload closes it again), then the resume
    // opens the plugins. All plugins are loaded: the panel passes no folders of its own.
    const std::vector<std::string> calls = TakeRecordedCalls();
    EXPECT_EQ((std::vector<std::string>{"save", "close", "configure", "restore", "close",
                                        "resume"}),
              Steps(calls, {{"GSfreeze(1, 8)", "save"},
                            {"close()", "close"},
                            {"GSconfigure()", "configure"},
                            {"GSfreeze(0, 8)", "restore"},
                            {"GSopen(", ""},
                            {"open(", "resume"}}))
        << ::testing::PrintToString(calls);
    EXPECT_FALSE(CalledBefore(calls, "setSettingsDir(", "GSconfigure()"));
    EXPECT_FALSE(CalledBefore(calls, "setLogDir(", "GSconfigure()"));
    EXPECT_EQ((std::vector<int>{CoreThread_Resumed}), core);

    EXPECT_EQ("played", first.Read());
    AppCoreThread& thread = GetCoreThread();
    EXPECT_TRUE(RunLoopUntil([&] { return thread.GetMode() == ThreadMode_Opened; }));
    EXPECT_TRUE(thread.HasActiveMachine());
    EXPECT_TRUE(GetCorePlugins().IsOpen(PluginId_GS));
}

} // namespace

wxAppConsole* CreateGuiTestApp() {
    return new SwapMachineApp;
}
