#include "ExecutorEvents.h"

#include "AppCoreThread.h"

#include <wx/intl.h>

AppLaterUnits appLaterUnits = {};

namespace {

void PostPluginStatus(int kind) {
    if (appLaterUnits.PostPluginStatusEvent) appLaterUnits.PostPluginStatusEvent(kind);
}

// Plugin-status kinds the events report.
enum { PluginStatus_Loaded = 0, PluginStatus_Shutdown = 6, PluginStatus_Unloaded = 7 };

} // namespace

LoadCorePluginsEvent::LoadCorePluginsEvent() {
    if (appLaterUnits.CollectPluginFilePaths) appLaterUnits.CollectPluginFilePaths(m_files);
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
    if (plugins.AllLoaded()) return;
    if (appLaterUnits.PassLogsFolderToPlugins) appLaterUnits.PassLogsFolderToPlugins();
    plugins.PushLogFolder();
    if (appLaterUnits.PassSettingsFolderToPlugins) appLaterUnits.PassSettingsFolderToPlugins();
    plugins.PushSettingsFolder();
    // The base's load: the status is this event's own, posted once.
    plugins.SysCorePlugins::Load(m_files);
    PostPluginStatus(PluginStatus_Loaded);
}

void UnloadPluginsEvent::Invoke() {
    GetCoreThread().Cancel();
    GetCorePlugins().SysCorePlugins::Unload();
    PostPluginStatus(PluginStatus_Unloaded);
}

void ShutdownPluginsEvent::Invoke() {
    GetCoreThread().Cancel();
    if (GetCorePlugins().SysCorePlugins::Shutdown()) PostPluginStatus(PluginStatus_Shutdown);
}

void CoreThreadMethodEvent::Invoke() {
    if (m_method) (GetCoreThread().*m_method)();
}

VoidMethodEvent::VoidMethodEvent(FnType_Void* method, const wxChar* name, bool runsDuringShutdown)
    : m_method(method), m_runsDuringShutdown(runsDuringShutdown),
      m_name(name ? name : L"VoidMethod") {}
