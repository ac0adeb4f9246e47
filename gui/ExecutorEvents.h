#pragma once

// The executor events that load, unload and shut down the plugins, run one method of the
// core thread, or run a plain function. Unloading and shutting down still run while the
// queue shuts down, so that plugins are always released at exit; loading is skipped then.

#include "AppCoreThread.h"

#include "System/Plugins.h"
#include "System/SysExecEvent.h"

class LoadCorePluginsEvent : public SysExecEvent {
public:
    // The plugin files the settings name.
    LoadCorePluginsEvent();
    explicit LoadCorePluginsEvent(const wxString (&files)[PluginId_Count]);
    SysExecEvent* Clone() const override { return new LoadCorePluginsEvent(*this); }

    wxString GetEventName() const override { return L"LoadCorePlugins"; }
    wxString GetProgressMessage() const override;

protected:
    void Invoke() override;

    wxString m_files[PluginId_Count];
};

class UnloadPluginsEvent : public SysExecEvent {
public:
    SysExecEvent* Clone() const override { return new UnloadPluginsEvent(*this); }
    wxString GetEventName() const override { return L"UnloadPlugins"; }
    bool RunsDuringShutdown() const override { return true; }
    bool IsCancelable() const override { return false; }

protected:
    void Invoke() override;
};

class ShutdownPluginsEvent : public SysExecEvent {
public:
    SysExecEvent* Clone() const override { return new ShutdownPluginsEvent(*this); }
    wxString GetEventName() const override { return L"ShutdownPlugins"; }
    bool RunsDuringShutdown() const override { return true; }
    bool IsCancelable() const override { return false; }

protected:
    void Invoke() override;
};

// Runs one method of the core thread on the executor, always with cancellation disabled.
class CoreThreadMethodEvent : public SysExecEvent {
public:
    CoreThreadMethodEvent(FnPtr_CoreThreadMethod method = nullptr, bool runsDuringShutdown = false)
        : m_method(method), m_runsDuringShutdown(runsDuringShutdown) {}
    SysExecEvent* Clone() const override { return new CoreThreadMethodEvent(*this); }
    wxString GetEventName() const override { return L"CoreThreadMethod"; }
    bool RunsDuringShutdown() const override { return m_runsDuringShutdown; }
    bool IsCancelable() const override { return false; }

protected:
    void Invoke() override;

    FnPtr_CoreThreadMethod m_method;
    bool m_runsDuringShutdown;
};

// Runs a plain function; cancelable unless it runs during shutdown.
class VoidMethodEvent : public SysExecEvent {
public:
    // A null name is "VoidMethod".
    explicit VoidMethodEvent(FnType_Void* method = nullptr, const wxChar* name = nullptr,
                             bool runsDuringShutdown = false);
    SysExecEvent* Clone() const override { return new VoidMethodEvent(*this); }
    wxString GetEventName() const override { return m_name; }
    bool RunsDuringShutdown() const override { return m_runsDuringShutdown; }
    bool IsCancelable() const override { return !m_runsDuringShutdown; }

protected:
    void Invoke() override {
        if (m_method) m_method();
    }

    FnType_Void* m_method;
    bool m_runsDuringShutdown;
    wxString m_name;
};
