/*
 * Carries out plugin and core-thread work when the executor runs a queued event. Unloading and
 * shutting down cancel the core thread before they touch the plugins, and post their status
 * afterwards. Loading passes on the log and settings folders before any plugin file is loaded.
 */
#include "ExecutorEvents.h"

#include "AppCorePlugins.h"
#include "AppCoreThread.h"
#include "AppStatusEvents.h"

#include <wx/intl.h>

LoadCorePluginsEvent::LoadCorePluginsEvent() {
    CollectPluginFilePaths(m_files);
}

LoadCorePluginsEvent::LoadCorePluginsEvent(const wxString (&files)[PluginId_Count]) {
    for (int i = 0; i < PluginId_Count; ++i)
        m_files[i] = files[i];
}

wxString LoadCorePluginsEvent::GetProgressMessage() const {
    return wxGetTranslation(L"Loading PS2 system plugins...");
}

void LoadCorePluginsEvent::Invoke() {
    SysCorePlugins& plugins = GetCorePlugins();
    // With everything loaded already, no status is posted either.
    if (plugins.AllLoaded()) return;
    PassLogsFolderToPlugins();
    plugins.PushLogFolder();
    PassSettingsFolderToPlugins();
    plugins.PushSettingsFolder();
    // The base's load: the status is this event's own, posted once.
    plugins.SysCorePlugins::Load(m_files);
    PostPluginStatusEvent(PluginsEvt_Loaded);
}

void UnloadPluginsEvent::Invoke() {
    GetCoreThread().Cancel();
    GetCorePlugins().SysCorePlugins::Unload();
    PostPluginStatusEvent(PluginsEvt_Unloaded);
}

void ShutdownPluginsEvent::Invoke() {
    GetCoreThread().Cancel();
    // The status depends on Shutdown returning true, whereas unloading posts its status
    // unconditionally.
    if (GetCorePlugins().SysCorePlugins::Shutdown()) PostPluginStatusEvent(PluginsEvt_Shutdown);
}

void CoreThreadMethodEvent::Invoke() {
    if (m_method) (GetCoreThread().*m_method)();
}

VoidMethodEvent::VoidMethodEvent(FnType_Void* method, const wxChar* name, bool runsDuringShutdown)
    : m_method(method), m_runsDuringShutdown(runsDuringShutdown),
      m_name(name ? name : L"VoidMethod") {}
