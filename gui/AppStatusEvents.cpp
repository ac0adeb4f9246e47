/*
 * Delivers status news to the listeners registered with the current broadcaster holder. A posted
 * event runs its InvokeEvent, which leads to a dispatch function; the broadcaster then passes the
 * value to the observers, whose DispatchEvent picks the virtual handler to call. A file-wide
 * pointer to the holder connects subscribers and dispatchers, so a holder must exist before a
 * subscriber is constructed, or that subscriber is never registered.
 */
#include "AppStatusEvents.h"

#include "App.h"

#include "Utilities/Threading.h"

// The toolkit's dynamic creation uses the default constructor, so all constructor parameters of
// both event classes need default values.
wxIMPLEMENT_DYNAMIC_CLASS(CoreStateChangedEvent, kxActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(PluginStatusEvent, kxActionEvent);

namespace {
// Top of a chain of holders linked through m_previous. It has no lock.
StatusBroadcasters* currentBroadcasters = nullptr;
} // namespace

void CoreStateObserver::DispatchEvent(const CoreThreadStatus& status) {
    switch (status) {
    case CoreThread_Started:
        OnCoreThreadStarted();
        break;
    case CoreThread_Resumed:
        OnCoreThreadResumed();
        break;
    case CoreThread_Suspended:
        OnCoreThreadSuspended();
        break;
    case CoreThread_Reset:
        OnCoreThreadReset();
        break;
    case CoreThread_Stopped:
        OnCoreThreadStopped();
        break;
    default:
        break;
    }
}

void PluginStatusObserver::DispatchEvent(const PluginStatusKind& kind) {
    switch (kind) {
    case PluginsEvt_Loaded:
        OnPluginsLoaded();
        break;
    case PluginsEvt_Init:
        OnPluginsInitialized();
        break;
    case PluginsEvt_Opening:
        OnPluginsOpening();
        break;
    case PluginsEvt_Opened:
        OnPluginsOpened();
        break;
    case PluginsEvt_Closing:
        OnPluginsClosing();
        break;
    case PluginsEvt_Closed:
        OnPluginsClosed();
        break;
    case PluginsEvt_Shutdown:
        OnPluginsShutDown();
        break;
    case PluginsEvt_Unloaded:
        OnPluginsUnloaded();
        break;
    default:
        break;
    }
}

// Loading and saving share one handler, so an override can pass its values through the event's
// accessor in either direction; evt_type tells the two apart where that matters.
void AppStatusObserver::DispatchEvent(const AppStatusEvent& evt) {
    switch (evt.evt_type) {
    case AppStatus_UiSettingsLoaded:
    case AppStatus_UiSettingsSaved:
        OnUiSettingsLoadSave(evt);
        break;
    case AppStatus_VmSettingsLoaded:
    case AppStatus_VmSettingsSaved:
        OnVmSettingsLoadSave(evt);
        break;
    case AppStatus_SettingsApplied:
        OnSettingsApplied();
        break;
    case AppStatus_Exiting:
        OnAppExiting();
        break;
    default:
        break;
    }
}

StatusBroadcasters::StatusBroadcasters() : m_previous(currentBroadcasters) {
    currentBroadcasters = this;
}

// Holders should be destroyed in the reverse order of their construction. With A made first and
// then B, destroying B makes A current again; destroying A then restores null.
StatusBroadcasters::~StatusBroadcasters() {
    if (currentBroadcasters == this) currentBroadcasters = m_previous;
}

StatusBroadcasters* GetStatusBroadcasters() {
    return currentBroadcasters;
}

// The holder is not remembered: the destructor looks it up again and removes the listener from
// whichever is current then. A subscriber should therefore be destroyed while the holder it
// registered with is current.
CoreStateSubscriber::CoreStateSubscriber() {
    if (StatusBroadcasters* b = GetStatusBroadcasters()) b->coreState.Add(*this);
}
CoreStateSubscriber::~CoreStateSubscriber() {
    if (StatusBroadcasters* b = GetStatusBroadcasters()) b->coreState.RemoveListener(*this);
}

PluginStatusSubscriber::PluginStatusSubscriber() {
    if (StatusBroadcasters* b = GetStatusBroadcasters()) b->pluginStatus.Add(*this);
}
PluginStatusSubscriber::~PluginStatusSubscriber() {
    if (StatusBroadcasters* b = GetStatusBroadcasters()) b->pluginStatus.RemoveListener(*this);
}

AppStatusSubscriber::AppStatusSubscriber() {
    if (StatusBroadcasters* b = GetStatusBroadcasters()) b->appStatus.Add(*this);
}
AppStatusSubscriber::~AppStatusSubscriber() {
    if (StatusBroadcasters* b = GetStatusBroadcasters()) b->appStatus.RemoveListener(*this);
}

void DispatchAppStatus(AppStatusKind kind, IniAccessor* ini) {
    if (!wxAppWithHelpers::IsMainThread()) return;
    StatusBroadcasters* b = GetStatusBroadcasters();
    if (!b) return;
    // The comparison relies on the enum order: kinds 0 to 3 keep the accessor, while
    // AppStatus_SettingsApplied (4) gets null even if one was passed. A new kind that needs the
    // accessor must be numbered within that range. The settings routines pass a local accessor, so
    // listeners must not keep the pointer.
    b->appStatus.Dispatch(AppStatusEvent(kind, kind <= AppStatus_VmSettingsSaved ? ini : nullptr));
}

void DispatchPluginStatus(PluginStatusKind kind) {
    // Makes no thread check of its own, unlike DispatchAppStatus; other threads go through
    // PostPluginStatusEvent.
    if (StatusBroadcasters* b = GetStatusBroadcasters()) b->pluginStatus.Dispatch(kind);
}

void PostPluginStatusEvent(PluginStatusKind kind) {
    if (wxAppWithHelpers* app = GetAppWithHelpers()) PostEventClone(app, PluginStatusEvent(kind));
}

// The rethrow comes last because it can leave the function by an exception; placed earlier, it
// would keep the key reset and the listeners from running. Either step may be null and is then
// skipped, as is the rethrow without a thread.
void HandleCoreThreadStatus(CoreThreadStatus status, Threading::kxThread* coreThread,
                            const CoreStatusAppSteps& steps) {
    if (status == CoreThread_Started || status == CoreThread_Reset ||
        status == CoreThread_Stopped) {
        if (steps.ResetFramerateCounter) steps.ResetFramerateCounter();
    }
    if (steps.ClearHeldModifierKeys) steps.ClearHeldModifierKeys();
    if (StatusBroadcasters* b = GetStatusBroadcasters()) b->coreState.Dispatch(status);
    // The error that ended or stopped the core thread reaches the application's event guard.
    if (coreThread) coreThread->RethrowException();
}

void CoreStateChangedEvent::InvokeEvent() {
    if (OrlixApp* app = GetOrlixApp()) app->OnCoreThreadStatus(m_status);
}

// An event handled when there is no application object is dropped, even if a broadcaster holder
// exists.
void PluginStatusEvent::InvokeEvent() {
    if (GetAppWithHelpers()) DispatchPluginStatus(m_kind);
}
