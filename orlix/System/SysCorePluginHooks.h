#pragma once

// What the thread states and the core thread ask of the plugin manager (the global
// SysCorePlugins): whether every plugin is loaded, and initialising, opening, closing and
// shutting down all plugins. Filled by SysConnectCorePlugins (part of SysConnectMachine); a
// null entry, as for thread states used without the machine, skips the step as on a machine
// without plugins (with nothing to load, all are loaded).
//
// Thread use: filled before any thread state is resumed; called on the requester (AllLoaded,
// Init) and on the core thread (Open, Close, Shutdown).

struct SysCorePluginHooks {
    bool (*AllLoaded)(); // SysCorePlugins::AllLoaded
    void (*Init)();      // SysCorePlugins::Init
    void (*Open)();      // SysCorePlugins::Open
    void (*Close)();     // SysCorePlugins::Close
    void (*Shutdown)();  // SysCorePlugins::Shutdown
};

extern SysCorePluginHooks sysCorePluginHooks;

inline bool sysCorePluginsAllLoaded() {
    return !sysCorePluginHooks.AllLoaded || sysCorePluginHooks.AllLoaded();
}

inline void sysCorePluginsCall(void (*entry)()) {
    if (entry) entry();
}

// Points the table at the process's plugin manager (GetCorePlugins); the application calls
// it when it sets up the virtual machine.
void SysConnectCorePlugins();
