/*
 * Puts the user interface's rules around the core's plugin manager. Steps on a single plugin are
 * carried to the main thread and waited for, while the group steps hand over the log and settings
 * folders where needed, call the base class and post a status event to listeners. A separate event
 * closes one plugin under a paused core, holds, and then gives the plugin its saved state back.
 * The remaining functions choose the plugin files, queue group work on the executor and list the
 * plugin files in a folder.
 */
#include "AppCorePlugins.h"

#include "App.h"
#include "AppConfig.h"
#include "AppCoreThread.h"
#include "AppStatusEvents.h"
#include "ExecutorEvents.h"
#include "GlobalCommands.h"

#include "Mtgs.h"
#include "System/SaveState.h"

#include <wx/dir.h>
#include <wx/filename.h>

wxIMPLEMENT_DYNAMIC_CLASS(SinglePluginMethodEvent, kxActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(LoadSinglePluginEvent, kxActionEvent);

// True while SaveSinglePluginEvent works on a plugin; OpenGs reads it to leave the GS window alone
// during that time.
std::atomic<bool> SinglePluginReloadRunning{false};

namespace {

// The frame limiter's turbo mode.

// Runs a marshalled single-plugin step on the main thread and waits for it; its error is
// re-thrown here. Only called off the main thread.
void RunOnMainThread(kxActionEvent& evt) {
    if (wxAppWithHelpers* app = GetAppWithHelpers()) {
        // The callers keep the event on their own stack, so this must not return before the event
        // has run.
        app->RunActionSync(evt);
        return;
    }
    // No application: nothing runs a main thread's queue; the step runs here.
    evt.RunAction();
}

// Installed before main, so that no plugin is ever loaded into another manager.
[[maybe_unused]] const bool guiCorePluginsInstalled =
    (SysInstallCorePlugins(GuiCorePlugins::GetCorePlugins()), true);

} // namespace

GuiCorePlugins& GuiCorePlugins::GetCorePlugins() {
    // Built on first use, so the installer constant above can call this during static
    // initialisation, whatever the order.
    static GuiCorePlugins plugins;
    return plugins;
}

void SinglePluginMethodEvent::InvokeEvent() {
    // An event without a method does nothing.
    if (m_method) (GuiCorePlugins::GetCorePlugins().*m_method)(m_pid);
}

void LoadSinglePluginEvent::InvokeEvent() {
    // Enters LoadPlugin a second time, now on the main thread, where it takes the direct branch to
    // the base class.
    GuiCorePlugins::GetCorePlugins().LoadPlugin(m_pid, m_file);
}

// --------------------------------------------------------------------------------------
//  Single plugins, on the main thread
// --------------------------------------------------------------------------------------

void GuiCorePlugins::LoadPlugin(PluginsEnum_t pid, const wxString& fileName) {
    if (wxAppWithHelpers::IsMainThread()) {
        SysCorePlugins::LoadPlugin(pid, fileName);
        return;
    }
    Threading::Sleep(5);
    LoadSinglePluginEvent evt(pid, fileName);
    RunOnMainThread(evt);
}

void GuiCorePlugins::UnloadPlugin(PluginsEnum_t pid) {
    if (wxAppWithHelpers::IsMainThread()) {
        SysCorePlugins::UnloadPlugin(pid);
        return;
    }
    Threading::Sleep(5);
    SinglePluginMethodEvent evt(pid, &SysCorePlugins::UnloadPlugin);
    RunOnMainThread(evt);
}

void GuiCorePlugins::InitPlugin(PluginsEnum_t pid) {
    if (wxAppWithHelpers::IsMainThread()) {
        SysCorePlugins::InitPlugin(pid);
        return;
    }
    SinglePluginMethodEvent evt(pid, &SysCorePlugins::InitPlugin);
    RunOnMainThread(evt);
    Threading::Sleep(5);
}

void GuiCorePlugins::ShutdownPlugin(PluginsEnum_t pid) {
    if (wxAppWithHelpers::IsMainThread()) {
        SysCorePlugins::ShutdownPlugin(pid);
        return;
    }
    SinglePluginMethodEvent evt(pid, &SysCorePlugins::ShutdownPlugin);
    RunOnMainThread(evt);
    Threading::Sleep(5);
}

// --------------------------------------------------------------------------------------
//  Group operations
// --------------------------------------------------------------------------------------

void GuiCorePlugins::Load(const wxString (&fileNames)[PluginId_Count]) {
    if (AllLoaded()) return;
    PassLogsFolderToPlugins();
    PushLogFolder();
    PassSettingsFolderToPlugins();
    PushSettingsFolder();
    SysCorePlugins::Load(fileNames);
    PostPluginStatusEvent(PluginsEvt_Loaded);
}

bool GuiCorePlugins::Init() {
    // False does not have to mean failure: it also covers having no plugin loaded and having
    // nothing left to initialise.
    if (!HasLoadedPlugin()) return false;
    // Also reached from every open: with everything initialised there is nothing to tell
    // the plugins or the listeners.
    if (!HasUninitializedPlugin()) return false;
    PassLogsFolderToPlugins();
    PushLogFolder();
    PassSettingsFolderToPlugins();
    PushSettingsFolder();
    if (!SysCorePlugins::Init()) return false;
    PostPluginStatusEvent(PluginsEvt_Init);
    return true;
}

void GuiCorePlugins::Open() {
    SetLogDir(GuiConfig::GetLogsFolder().ToString());
    SetSettingsDir(GuiConfig::GetSettingsFolder().ToString());
    // With nothing closed, no event is posted, though the folders above have still been refreshed.
    // Opened follows Opening only when the base Open returns normally.
    if (!HasClosedPlugin()) return;
    PostPluginStatusEvent(PluginsEvt_Opening);
    SysCorePlugins::Open();
    PostPluginStatusEvent(PluginsEvt_Opened);
}

void GuiCorePlugins::Close() {
    if (!HasOpenPlugin()) return;
    PostPluginStatusEvent(PluginsEvt_Closing);
    SysCorePlugins::Close();
    PostPluginStatusEvent(PluginsEvt_Closed);
}

bool GuiCorePlugins::Shutdown() {
    if (!SysCorePlugins::Shutdown()) return false;
    PostPluginStatusEvent(PluginsEvt_Shutdown);
    return true;
}

void GuiCorePlugins::Unload() {
    if (!HasLoadedPlugin()) return;
    SysCorePlugins::Unload();
    PostPluginStatusEvent(PluginsEvt_Unloaded);
}

// --------------------------------------------------------------------------------------
//  GS steps
// --------------------------------------------------------------------------------------

bool GuiCorePlugins::OpenGs() {
    // A plugin with the newer open entry draws into the application's GS window.
    if (GSopen2 && !SinglePluginReloadRunning.load())
        if (OrlixApp* app = GetOrlixApp()) app->CreateGsWindow();
    GetMtgs().Resume();
    // The pointer is tested because a plugin may not provide this entry.
    if (LimiterMode == LimiterMode_Turbo && GSsetVsync) GSsetVsync(0);
    return true;
}

// --------------------------------------------------------------------------------------
//  Single-plugin reload
// --------------------------------------------------------------------------------------

void SaveSinglePluginEvent::Invoke() {
    SinglePluginReloadRunning = true;
    CoreThreadPauseScope paused;
    SysCorePlugins& plugins = GetCorePlugins();
    if (plugins.AllLoaded()) {
        const wxString name = wxString::FromUTF8(PluginKinds[m_pid].shortname);
        // Stays null when no machine is active; there is then no state to carry over, and the
        // second half is skipped.
        std::unique_ptr<VmStateBuffer> saved;
        if (GetCoreThread().HasActiveMachine()) {
            MainConsole.WriteLine(L"Suspending single plugin: " + name);
            saved = std::make_unique<VmStateBuffer>(L"StateCopy_SinglePlugin");
            SaveStateWriter writer(*saved);
            plugins.FreezeSection(m_pid, writer);
        }
        // The state has to be in the buffer before the plugin is closed.
        plugins.ClosePlugin(m_pid);

        HoldUntilReleased(paused);

        if (saved) {
            MainConsole.WriteLine(L"Recovering single plugin: " + name);
            SaveStateReader reader(*saved);
            plugins.FreezeSection(m_pid, reader);
            // Restoring the state is followed by another close, so the plugin ends up closed with
            // or without a saved state.
            plugins.ClosePlugin(m_pid);
        }
    }
    // Cleared before the core may resume, so that an OpenGs caused by the resume can create the
    // window again.
    SinglePluginReloadRunning = false;
    paused.AllowResume();
}

void SaveSinglePluginEvent::Finish() {
    // Repeats the reset for the case where Invoke ends early, through an exception, and never
    // reaches its own.
    SinglePluginReloadRunning = false;
    CoreThreadScopeEvent::Finish();
}

// --------------------------------------------------------------------------------------
//  Supporting operations
// --------------------------------------------------------------------------------------

void CollectPluginFilePaths(wxString (&files)[PluginId_Count]) {
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        const wxFileName& given = AppOverrides.Filenames[pid];
        // A command line file counts only if it exists; otherwise the configured path is used
        // without a message. Before a settings record exists, the entry becomes an empty string.
        if (given.IsOk() && given.FileExists()) {
            files[pid] = given.GetFullPath();
            continue;
        }
        files[pid] = g_Conf ? g_Conf->GetPluginFilePath(PluginsEnum_t(pid)) : wxString();
    }
}

void PassLogsFolderToPlugins() {
    // The function passes itself to the main thread. A true result means that the nested call has
    // done the work; on the main thread the result must be false, or the call would never end.
    // Without an application the folder is set right here.
    if (wxAppWithHelpers* app = GetAppWithHelpers();
        app && app->InvokeOnMainThreadSync(PassLogsFolderToPlugins))
        return;
    GetCorePlugins().SetLogDir(GuiConfig::GetLogsFolder().ToString());
}

void PassSettingsFolderToPlugins() {
    if (wxAppWithHelpers* app = GetAppWithHelpers();
        app && app->InvokeOnMainThreadSync(PassSettingsFolderToPlugins))
        return;
    GetCorePlugins().SetSettingsDir(GuiConfig::GetSettingsFolder().ToString());
}

void LoadPluginsFromConfig() {
    GuiCorePlugins& plugins = GuiCorePlugins::GetCorePlugins();
    if (plugins.AllLoaded()) return;
    wxString files[PluginId_Count];
    CollectPluginFilePaths(files);
    if (!plugins.AllLoaded()) plugins.Load(files);
}

void OrlixApp::PostLoadPluginsIfNeeded() {
    // Saves a needless event only; the plugins' state can still change before the queued event
    // runs.
    if (GuiCorePlugins::GetCorePlugins().AllLoaded()) return;
    m_executor.PostEvent(new LoadCorePluginsEvent());
}

void PostPluginShutdown() {
    if (OrlixApp* app = GetOrlixApp()) app->GetExecutor().PostEvent(new ShutdownPluginsEvent());
}

void PostPluginUnload() {
    if (OrlixApp* app = GetOrlixApp()) app->GetExecutor().PostEvent(new UnloadPluginsEvent());
}

int EnumeratePluginFiles(const wxString& folder, wxArrayString& into) {
    // A folder that does not exist counts as one without plugins, and testing for it first avoids
    // the error wxDir would log.
    if (folder.IsEmpty() || !wxDirExists(folder)) return 0;
    wxDir dir(folder);
    if (!dir.IsOpened()) return 0;
    // Files are appended, so the result is the growth of the array: with 3 entries present and 2
    // plugins found it returns 2 and the array holds 5.
    const size_t before = into.GetCount();
    wxString name;
    for (bool found = dir.GetFirst(&name, wxString::Format(L"*%s", L".so"), wxDIR_FILES); found;
         found = dir.GetNext(&name)) {
        wxFileName path(folder, name);
        path.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE);
        into.Add(path.GetFullPath());
    }
    return int(into.GetCount() - before);
}
