// The plugin manager behind the thread states' and the core thread's plugin calls.

#include "System/SysCorePluginHooks.h"

#include "System/Plugins.h"

void SysConnectCorePlugins() {
    sysCorePluginHooks.AllLoaded = []() { return GetCorePlugins().AllLoaded(); };
    sysCorePluginHooks.Init = []() { GetCorePlugins().Init(); };
    sysCorePluginHooks.Open = []() { GetCorePlugins().Open(); };
    sysCorePluginHooks.Close = []() { GetCorePlugins().Close(); };
    sysCorePluginHooks.Shutdown = []() { GetCorePlugins().Shutdown(); };
}
