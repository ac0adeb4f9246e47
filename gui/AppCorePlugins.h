#pragma once

// The application's plugin manager: the process's one SysCorePlugins, with what the
// application needs around the base's work:
//  - loading, unloading, initialising and shutting down a single plugin run on the main
//    thread (plugins may create windows there); other threads hand the step over and wait;
//  - the plugins learn the logs and settings folders before they are loaded, initialised
//    and opened;
//  - each group operation that did real work raises a plugin-status event for the main
//    thread's listeners;
//  - the GS opens together with the GS window and closes on the GS ring thread.
//
// Thread use: the group operations run on the thread that calls them (the executor for
// load, init, shut-down and unload; the core thread for open and close). The main thread
// must not wait for those threads while they load or initialise plugins: they wait for it.

#include "AppCoreThreadScopes.h"
#include "wxAppWithHelpers.h"

#include "System/Plugins.h"

#include <wx/arrstr.h>

class GuiCorePlugins : public SysCorePlugins {
public:
    GuiCorePlugins() = default;
    ~GuiCorePlugins() override = default;

    // The process's one instance (also what GetCorePlugins returns).
    static GuiCorePlugins& GetCorePlugins();

    // Nothing when all seven are loaded.
    void Load(const wxString (&fileNames)[PluginId_Count]) override;
    void LoadPlugin(PluginsEnum_t pid, const wxString& fileName) override;
    void UnloadPlugin(PluginsEnum_t pid) override;
    void Unload() override;

    void InitPlugin(PluginsEnum_t pid) override;
    // False (and no status) when no plugin is loaded or none was left to initialise.
    bool Init() override;
    bool Shutdown() override;
    void ShutdownPlugin(PluginsEnum_t pid) override;

    // Core thread.
    void Open() override;
    void Close() override;

    // The GS open step: the GS window (for a plugin that draws into it), the GS ring
    // thread's resume, then the vsync switched off in turbo mode.
    bool OpenGs() override;
};

// The plugin-manager operations a SinglePluginMethodEvent can run on the main thread.
typedef void (SysCorePlugins::*FnPtr_PluginMethod)(PluginsEnum_t pid);

// Runs one plugin-manager operation for one plugin on the main thread.
class SinglePluginMethodEvent : public kxActionEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(SinglePluginMethodEvent);

public:
    explicit SinglePluginMethodEvent(PluginsEnum_t pid = PluginId_GS,
                                     FnPtr_PluginMethod method = nullptr)
        : m_pid(pid), m_method(method) {}
    SinglePluginMethodEvent(const SinglePluginMethodEvent&) = default;
    wxEvent* Clone() const override { return new SinglePluginMethodEvent(*this); }

protected:
    void InvokeEvent() override;

    PluginsEnum_t m_pid;
    FnPtr_PluginMethod m_method;
};

// Loads one plugin file on the main thread.
class LoadSinglePluginEvent : public kxActionEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(LoadSinglePluginEvent);

public:
    explicit LoadSinglePluginEvent(PluginsEnum_t pid = PluginId_GS,
                                   const wxString& file = wxString())
        : m_file(file), m_pid(pid) {}
    LoadSinglePluginEvent(const LoadSinglePluginEvent&) = default;
    wxEvent* Clone() const override { return new LoadSinglePluginEvent(*this); }

protected:
    void InvokeEvent() override;

    wxString m_file;
    PluginsEnum_t m_pid;
};

// Set while a single plugin is closed and re-opened with its state kept: the GS window is
// then neither created nor shown. Written by the executor, read on the core thread.
extern std::atomic<bool> SinglePluginReloadRunning;

// Closes one plugin and re-opens it with its state kept, for renderer switching and the
// plugin's own configuration. Posted by the CoreThreadPauseScope given it: the poster works
// with the plugin closed until its scope ends; the core thread's resume then opens all
// plugins again. Without an active machine nothing is saved or restored.
class SaveSinglePluginEvent : public CoreThreadScopeEvent {
public:
    explicit SaveSinglePluginEvent(PluginsEnum_t pid) : m_pid(pid) {}
    SysExecEvent* Clone() const override { return new SaveSinglePluginEvent(*this); }
    wxString GetEventName() const override { return L"SaveSinglePlugin"; }

protected:
    void Invoke() override;
    // Also after an error: the reload flag goes before the poster is released.
    void Finish() override;

    PluginsEnum_t m_pid;
};

// The seven plugin files: each the command line's file for the kind when it names an
// existing plain file, else the settings' one.
void CollectPluginFilePaths(wxString (&files)[PluginId_Count]);

// Hand the settings' logs folder or settings folder to the plugin manager, on the main
// thread (other threads run them there and wait).
void PassLogsFolderToPlugins();
void PassSettingsFolderToPlugins();

// Loads the plugins the settings and the command line name, unless all are loaded.
void LoadPluginsFromConfig();

// Posts the executor's plugin shut-down or unload; dropped when there is no executor.
void PostPluginShutdown();
void PostPluginUnload();

// Lists the plain files of `folder` that end in the host's library extension (no
// sub-folders, no hidden files) into `into`, each as an absolute path; returns how many
// were found, 0 when the folder does not exist.
int EnumeratePluginFiles(const wxString& folder, wxArrayString& into);
