// The application's GS window, its share of each vsync and the PAD's key events.

#include "App.h"

#include "AppConfig.h"
#include "AppCorePlugins.h"
#include "AppCoreThread.h"
#include "GSFrame.h"
#include "MainFrame.h"
#include "GlobalCommands.h"
#include "PadKeyEvents.h"

#include "Mtgs.h"
#include "System/Plugins.h"

GSFrame* OrlixApp::GetGsFramePtr() const {
    return dynamic_cast<GSFrame*>(wxWindow::FindWindowById(m_id_GsFrame));
}

void OrlixApp::CreateGsWindow() {
    if (InvokeOnMainThreadSync(&OrlixApp::CreateGsWindow)) return;

    GSFrame* frame = GetGsFramePtr();
    if (frame) {
        // A size change and back makes the toolkit lay the window out again.
        const wxSize size = frame->GetSize();
        frame->SetSize(size.x - 1, size.y - 1);
        frame->SetSize(size);
    } else {
        frame = new GSFrame(GetMainFramePtr(), OrlixAppName);
        m_id_GsFrame = frame->GetId();
        if (g_Conf) {
            GuiConfig::GSWindowOptions& options = g_Conf->GSWindow;
            switch (AppOverrides.GsWindowMode) {
            case 1:
                options.IsFullscreen = false;
                break;
            case 2:
                options.IsFullscreen = true;
                break;
            default:
                options.IsFullscreen = options.DefaultToFullscreen;
                break;
            }
        }
    }
    if (GSPanel* panel = frame->GetViewport())
        GsWindowHandle = reinterpret_cast<void*>(panel->GetNativeWindowId());
    frame->SwitchScreenMode(g_Conf && g_Conf->GSWindow.IsFullscreen);
}

void OrlixApp::OnGsFrameClosed(wxWindowID id) {
    if (id != m_id_GsFrame || id == wxID_NONE) return;
    GetCoreThread().Suspend(false);
    m_id_GsFrame = -1;
    // The exit waits for the executor while yielding to the loop, which may delete other
    // windows: it starts after this window's close or destruction has ended.
    if (!m_useGui) CallAfter(&OrlixApp::PrepForExit);
}

void OrlixApp::OnWindowDestroyed(wxWindowDestroyEvent& evt) {
    if (wxWindow* window = evt.GetWindow()) {
        OnProgramLogClosed(window->GetId());
        OnGsFrameClosed(window->GetId());
    }
    evt.Skip();
}

void OrlixApp::OnCoreVsync() {
    if (InvokeOnMainThreadAsync(&OrlixApp::OnCoreVsync)) return;
    if (!GetCoreThread().HasActiveMachine()) return;

    FpsCounter.Tick();
    // Through the plugin manager: the core thread may be closing the PAD at this moment.
    SysCorePlugins& plugins = GetCorePlugins();
    if (GSopen2 && GetGsFramePtr()) plugins.UpdatePad();
    for (const PluginKeyEvent& ev : plugins.TakePadKeyEvents()) {
        plugins.BroadcastKeyEvent(ev);
        TranslatePadKeyEvent(ev);
    }
}

void OrlixApp::DispatchPadKey(wxKeyEvent& evt) {
    if (!RunGlobalKeyCommand(GlobalAccels.get(), evt)) evt.Skip();
}

PadKeyTranslator& OrlixApp::PadKeys() {
    if (!m_padKeys) m_padKeys = std::make_unique<PadKeyTranslator>();
    return *m_padKeys;
}

void OrlixApp::ClearHeldModifierKeys() {
    PadKeys().ClearModifiers();
}

void OrlixApp::CreateCommandDictionary() {
    if (!GlobalCommands) GlobalCommands = std::make_unique<CommandDictionary>();
    GlobalCommands->AddAll();
}

void OrlixApp::SetDefaultGlobalKeys() {
    if (!GlobalAccels) {
        CreateCommandDictionary();
        GlobalAccels = std::make_unique<KeyCommandTable>(*GlobalCommands);
    }
    ::SetDefaultGlobalKeys(*GlobalAccels);
}

void TranslatePadKeyEvent(const PluginKeyEvent& ev) {
    OrlixApp* app = GetOrlixApp();
    if (!app) return;
    GSFrame* frame = app->GetGsFramePtr();
    app->PadKeys().Translate(ev, frame ? frame->GetViewport() : nullptr, app);
}
