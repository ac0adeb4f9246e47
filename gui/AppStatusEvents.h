#pragma once

// The three kinds of application-wide news and their listeners: changes of the core thread's
// state, plugin manager activity and application status (settings files loaded or saved,
// settings applied, exiting). Windows subscribe by deriving from a subscriber class. All
// dispatches run on the main thread; producers elsewhere post an event that dispatches there.

#include "wxAppWithHelpers.h"

#include "Utilities/EventSource.h"

class IniAccessor;
namespace Threading {
class kxThread;
}

enum CoreThreadStatus {
    // Raised by the menu-state refresh after executor work; reaches no per-status handler.
    CoreThread_Indeterminate = 0,
    CoreThread_Started,
    CoreThread_Resumed,
    CoreThread_Suspended,
    CoreThread_Reset,
    CoreThread_Stopped,
};

enum PluginStatusKind {
    PluginsEvt_Loaded = 0,
    PluginsEvt_Init,
    PluginsEvt_Opening,
    PluginsEvt_Opened,
    PluginsEvt_Closing,
    PluginsEvt_Closed,
    PluginsEvt_Shutdown,
    PluginsEvt_Unloaded,
};

enum AppStatusKind {
    AppStatus_UiSettingsLoaded = 0,
    AppStatus_UiSettingsSaved,
    AppStatus_VmSettingsLoaded,
    AppStatus_VmSettingsSaved,
    AppStatus_SettingsApplied,
    AppStatus_Exiting,
};

// For kinds 0 to 3 it carries the accessor that loaded or saved the file, so that a listener
// loads or saves its own values in the same file; null for the other kinds.
struct AppStatusEvent {
    AppStatusKind evt_type;
    IniAccessor* ini;

    explicit AppStatusEvent(AppStatusKind type, IniAccessor* accessor = nullptr)
        : evt_type(type), ini(accessor) {}
    IniAccessor& GetIni() const { return *ini; }
};

// Handlers do nothing unless overridden. A listener that overrides DispatchEvent itself
// receives every value, 0 included.
class CoreStateObserver : public ListenerInterfaceBase<CoreThreadStatus> {
public:
    void DispatchEvent(const CoreThreadStatus& status) override;

protected:
    virtual void OnCoreThreadStarted() {}
    virtual void OnCoreThreadResumed() {}
    virtual void OnCoreThreadSuspended() {}
    virtual void OnCoreThreadReset() {}
    virtual void OnCoreThreadStopped() {}
};

class PluginStatusObserver : public ListenerInterfaceBase<PluginStatusKind> {
public:
    void DispatchEvent(const PluginStatusKind& kind) override;

protected:
    virtual void OnPluginsLoaded() {}
    virtual void OnPluginsInitialized() {}
    virtual void OnPluginsOpening() {}
    virtual void OnPluginsOpened() {}
    virtual void OnPluginsClosing() {}
    virtual void OnPluginsClosed() {}
    virtual void OnPluginsShutDown() {}
    virtual void OnPluginsUnloaded() {}
};

class AppStatusObserver : public ListenerInterfaceBase<AppStatusEvent> {
public:
    void DispatchEvent(const AppStatusEvent& evt) override;

protected:
    // Kinds 0 and 1.
    virtual void OnUiSettingsLoadSave(const AppStatusEvent& evt) {}
    // Kinds 2 and 3.
    virtual void OnVmSettingsLoadSave(const AppStatusEvent& evt) {}
    virtual void OnSettingsApplied() {}
    virtual void OnAppExiting() {}
};

// The application's three broadcasters. The application object owns one; the newest living
// holder is the one subscribers and the dispatch points use (tests make their own).
class StatusBroadcasters {
public:
    StatusBroadcasters();
    ~StatusBroadcasters();
    StatusBroadcasters(const StatusBroadcasters&) = delete;
    StatusBroadcasters& operator=(const StatusBroadcasters&) = delete;

    EventBroadcaster<PluginStatusKind> pluginStatus;
    EventBroadcaster<CoreThreadStatus> coreState;
    EventBroadcaster<AppStatusEvent> appStatus;

private:
    StatusBroadcasters* m_previous;
};

// The holder in use, or null when none exists.
StatusBroadcasters* GetStatusBroadcasters();

// Subscribers add themselves to the holder's broadcaster at construction and remove
// themselves at destruction (nothing when no holder exists).
class CoreStateSubscriber : public CoreStateObserver {
public:
    CoreStateSubscriber();
    ~CoreStateSubscriber() override;
};

class PluginStatusSubscriber : public PluginStatusObserver {
public:
    PluginStatusSubscriber();
    ~PluginStatusSubscriber() override;
};

class AppStatusSubscriber : public AppStatusObserver {
public:
    AppStatusSubscriber();
    ~AppStatusSubscriber() override;
};

// The app-status dispatch point (the settings file routines, the applied settings, exit).
// Only the main thread dispatches: called on another thread it raises nothing, since the
// broadcaster's snapshot is walked without a lock.
void DispatchAppStatus(AppStatusKind kind, IniAccessor* ini = nullptr);

// Dispatches a plugin-status kind on the main thread; main thread only.
void DispatchPluginStatus(PluginStatusKind kind);

// Posts a plugin-status event to the main thread (from any thread); nothing without an
// application object.
void PostPluginStatusEvent(PluginStatusKind kind);

// The four steps of the application's core-thread status handling, main thread only:
// resets the frame-rate counter (Started, Reset, Stopped), clears the held modifier keys,
// dispatches on the core-state broadcaster, then re-throws the core thread's stored error.
struct CoreStatusAppSteps {
    void (*ResetFramerateCounter)();
    void (*ClearHeldModifierKeys)();
};
void HandleCoreThreadStatus(CoreThreadStatus status, Threading::kxThread* coreThread,
                            const CoreStatusAppSteps& steps);

// Carries one core-thread status to the main thread: OrlixApp::OnCoreThreadStatus.
class CoreStateChangedEvent : public kxActionEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(CoreStateChangedEvent);

public:
    explicit CoreStateChangedEvent(CoreThreadStatus status = CoreThread_Indeterminate,
                                   SyncActionWaiter* sync = nullptr)
        : kxActionEvent(sync), m_status(status) {}
    CoreStateChangedEvent(const CoreStateChangedEvent&) = default;
    wxEvent* Clone() const override { return new CoreStateChangedEvent(*this); }
    CoreThreadStatus GetStatus() const { return m_status; }

protected:
    void InvokeEvent() override;

    CoreThreadStatus m_status;
};

// Dispatches one plugin-status kind on the main thread.
class PluginStatusEvent : public kxActionEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(PluginStatusEvent);

public:
    explicit PluginStatusEvent(PluginStatusKind kind = PluginsEvt_Loaded,
                               SyncActionWaiter* sync = nullptr)
        : kxActionEvent(sync), m_kind(kind) {}
    PluginStatusEvent(const PluginStatusEvent&) = default;
    wxEvent* Clone() const override { return new PluginStatusEvent(*this); }

protected:
    void InvokeEvent() override;

    PluginStatusKind m_kind;
};
