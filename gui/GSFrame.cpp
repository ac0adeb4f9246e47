/*
 * Runs the window in which the emulated picture appears: a frame with one drawing panel and a
 * label that stands in while output is disabled. Keys and double clicks on the panel lead to
 * DispatchKeyCode, which runs the bound command, while mouse events and focus changes drive the
 * pointer timer and the screen saver hold. The frame rebuilds its title from a timer that showing
 * the window or resuming the core starts and hiding it stops. Moves and resizes are written
 * straight into the settings record. The frame keeps its children by window id and looks them up
 * at each use, so code that needs one must allow for null.
 */
#include "GSFrame.h"

#include "App.h"
#include "AppConfig.h"
#include "AppCorePlugins.h"
#include "AppCoreThread.h"
#include "AppImages.h"
#include "HostWindowing.h"

#include "Gs.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstring>

#include <wx/stattext.h>
#include <wx/strconv.h>

namespace {

const int HideMouseDelayMs = 1750;

// The panel gets the keyboard focus only once its frame has a native window.
void FocusPanel(GSPanel* panel) {
    if (panel && HostTopLevelIsRealized(panel)) panel->SetFocus();
}

GuiConfig::GSWindowOptions* WindowOptions() {
    return g_Conf ? &g_Conf->GSWindow : nullptr;
}

bool OutputDisabled() {
    return EmuConfig.GS.DisableOutput;
}

const wxChar* LimiterName() {
    if (!g_Conf || !g_Conf->EmuOptions.GS.FrameLimitEnable) return L"None";
    switch (LimiterMode) {
    case LimiterMode_Nominal:
        return L"Normal";
    case LimiterMode_Turbo:
        return L"Turbo";
    case LimiterMode_Slomo:
        return L"Slomo";
    default:
        return L"None";
    }
}

} // namespace

GSFrame* GetGsFrame() {
    OrlixApp* app = GetOrlixApp();
    return app ? app->GetGsFramePtr() : nullptr;
}

wxString ReadGsTitleInfo() {
    char dest[128];
    // The plugin's text is outside input: a plugin that writes no terminator, or bytes that
    // are no UTF-8, must neither have the title read past the buffer nor come out empty.
    std::memset(dest, 0, sizeof(dest));
    if (GSgetTitleInfo2)
        GSgetTitleInfo2(dest, sizeof(dest));
    else
        std::strcpy(dest, "GS");
    // Ends the text at 127 bytes at the latest, even when the plugin filled all 128, so the
    // conversion below stops inside the buffer.
    dest[sizeof(dest) - 1] = 0;
    return wxString(dest, wxMBConvUTF8(wxMBConvUTF8::MAP_INVALID_UTF8_TO_OCTAL));
}

// --------------------------------------------------------------------------------------
//  GSPanel
// --------------------------------------------------------------------------------------

GSPanel::GSPanel(wxWindow* parent)
    : m_HideMouseTimer(this), m_CursorShown(true), m_HasFocus(false), m_ScreenSaverHeld(false) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Tab and Return are commands here, not focus moves or default buttons.
    if (!Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, L"panel"))
        throw Exception::RuntimeError().SetDiagMsg(L"GSPanel constructor esplode!!");
    SetName(L"GSPanel");

    SetDefaultKeys();

    if (GuiConfig::GSWindowOptions* options = WindowOptions(); options && options->AlwaysHideMouse)
        HideCursor();

    Bind(wxEVT_CLOSE_WINDOW, &GSPanel::OnCloseWindow, this);
    Bind(wxEVT_SIZE, &GSPanel::OnResize, this);
    Bind(wxEVT_KEY_DOWN, &GSPanel::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &GSPanel::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &GSPanel::OnFocusLost, this);
    // Bound to the id of this timer, so a timeout from another timer does not hide the pointer.
    Bind(wxEVT_TIMER, &GSPanel::OnHideMouseTimeout, this, m_HideMouseTimer.GetId());
    for (const wxEventTypeTag<wxMouseEvent>& type :
         {wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MOTION,
          wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK, wxEVT_MOUSEWHEEL})
        Bind(type, &GSPanel::OnMouseEvent, this);
    // Left double clicks now have two handlers. The toolkit calls the one bound last first, and
    // OnDoubleClick skips the event, so OnMouseEvent still runs and shows the pointer.
    Bind(wxEVT_LEFT_DCLICK, &GSPanel::OnDoubleClick, this);
}

GSPanel::~GSPanel() {
    try {
        m_HideMouseTimer.Stop();
        // With the focus flag cleared, the update below works out that no hold is wanted and
        // releases one still in force. Otherwise the screen saver would stay suspended after the
        // panel is gone.
        m_HasFocus = false;
        UpdateScreenSaverHold();
    }
    DESTRUCTOR_CATCHALL
}

void GSPanel::SetDefaultKeys() {
    // The table is built once from the command dictionary; a later call keeps it and applies the
    // default keys to it again.
    if (!m_Accels) m_Accels = std::make_unique<KeyCommandTable>(GetCommandDictionary());
    SetDefaultPanelKeys(*m_Accels);
}

void GSPanel::DispatchKeyCode(u32 keyCode) {
    if (!m_Accels) return;
    if (const KeyCommandDescriptor* row = m_Accels->Find(keyCode)) row->Invoke();
}

unsigned long GSPanel::GetNativeWindowId() {
    return HostNativeWindowId(this);
}

// Fits the panel into the parent's client area and centres it. A 1280x720 client at 4:3 compares
// 320 with 240, so the height rules: the width becomes 960 and the panel sits at x 160. An 800x600
// client at 16:9 compares 50 with 66, so the width rules: the height becomes 450 and the panel
// sits at y 75.
void GSPanel::DoResize() {
    wxWindow* parent = GetParent();
    if (!parent) return;
    const wxSize client = parent->GetClientSize();
    int w = client.x, h = client.y;
    const AspectRatioType ratio = g_Conf ? g_Conf->GSWindow.AspectRatio : AspectRatio_4_3;
    switch (ratio) {
    case AspectRatio_Stretch:
        // Over the client area by two pixels on each side.
        w += 4;
        h += 4;
        break;
    case AspectRatio_4_3:
        if (w / 4 > h / 3)
            w = int(h * 4.0 / 3.0);
        else
            h = int(w * 0.75);
        break;
    case AspectRatio_16_9:
        if (w / 16 > h / 9)
            w = int(h * 16.0 / 9.0);
        else
            h = int(w * 0.5625);
        break;
    default:
        break;
    }
    // In stretch mode the size exceeds the client area by 4, so this centring gives -2 on both
    // axes and the surplus is shared evenly between opposite edges.
    SetSize((client.x - w) / 2, (client.y - h) / 2, w, h);
}

void GSPanel::HideCursor() {
    SetCursor(wxCursor(wxCURSOR_BLANK));
    m_CursorShown = false;
}

void GSPanel::DoShowMouse() {
    // With the pointer set to stay hidden, neither the cursor nor the timer is touched, so callers
    // may call this on any mouse event without checking the setting first.
    if (GuiConfig::GSWindowOptions* options = WindowOptions(); options && options->AlwaysHideMouse)
        return;
    if (!m_CursorShown) {
        SetCursor(wxCursor(wxCURSOR_DEFAULT));
        m_CursorShown = true;
    }
    // Starting the one-shot timer again restarts its delay, so the pointer disappears only after
    // 1750 ms without a further call.
    m_HideMouseTimer.StartOnce(HideMouseDelayMs);
}

void GSPanel::OnSettingsApplied() {
    if (IsBeingDeleted()) return;
    DoResize();
    DoShowMouse();
    Show(!OutputDisabled());
}

void GSPanel::OnCloseWindow(wxCloseEvent& evt) {
    GetCoreThread().Suspend(false);
    evt.Skip();
}

void GSPanel::OnResize(wxSizeEvent& evt) {
    if (IsBeingDeleted()) return;
    DoResize();
    evt.Skip();
}

void GSPanel::OnKeyDown(wxKeyEvent& evt) {
    // While a PAD plugin runs, keys reach the commands through its key events instead.
    if (GuiCorePlugins::GetCorePlugins().IsLoaded(PluginId_PAD) &&
        GetCoreThread().GetMode() > ThreadMode_Closed)
        return;
    DispatchKeyCode(KeyCodeFromEvent(evt));
}

void GSPanel::OnFocus(wxFocusEvent& evt) {
    evt.Skip();
    m_HasFocus = true;
    if (GuiConfig::GSWindowOptions* options = WindowOptions();
        !options || !options->AlwaysHideMouse)
        DoShowMouse();
    else
        HideCursor();
    UpdateScreenSaverHold();
}

void GSPanel::OnFocusLost(wxFocusEvent& evt) {
    evt.Skip();
    m_HasFocus = false;
    // The timer this starts has no effect while the focus is away, because the timeout handler
    // checks m_HasFocus. The pointer therefore stays visible over an unfocused panel unless the
    // setting always hides it.
    DoShowMouse();
    UpdateScreenSaverHold();
}

void GSPanel::OnHideMouseTimeout(wxTimerEvent&) {
    if (IsBeingDeleted() || !m_HasFocus) return;
    // The pointer is hidden only while the core is open; in other modes it stays visible until a
    // later mouse event starts the timer again and a timeout finds the core open.
    if (GetCoreThread().GetMode() != ThreadMode_Opened) return;
    HideCursor();
}

void GSPanel::OnMouseEvent(wxMouseEvent& evt) {
    if (IsBeingDeleted()) return;
    evt.Skip();
    DoShowMouse();
}

void GSPanel::OnDoubleClick(wxMouseEvent& evt) {
    evt.Skip();
    GuiConfig::GSWindowOptions* options = WindowOptions();
    if (!options || !options->IsToggleFullscreenOnDoubleClick) return;
    MainConsole.WriteLine(L"GSPanel::OnDoubleClick: Invoking Fullscreen-Toggle accelerator.");
    // Goes through the key table instead of switching the frame directly, so a double click does
    // whatever that key is bound to, and nothing when it is unbound.
    DispatchKeyCode(FullscreenToggleKeyCode);
}

void GSPanel::UpdateScreenSaverHold() {
    GuiConfig::GSWindowOptions* options = WindowOptions();
    const bool hold = m_HasFocus && options && options->DisableScreenSaver;
    // The host is called only when the wanted state changes, which keeps suspend and release calls
    // paired. When the host refuses, m_ScreenSaverHeld keeps its old value and the next update
    // tries again.
    if (hold == m_ScreenSaverHeld) return;
    if (!HostSuspendScreenSaver(hold)) return;
    m_ScreenSaverHeld = hold;
    if (hold) DiagConsole.WriteLine(L"Omg Screensaver adverted!");
}

// --------------------------------------------------------------------------------------
//  GSFrame
// --------------------------------------------------------------------------------------

namespace {
long FrameStyle() {
    long style = wxCAPTION | wxSYSTEM_MENU | wxMAXIMIZE_BOX | wxCLIP_CHILDREN;
    if (!g_Conf || !g_Conf->GSWindow.DisableResizeBorders) style |= wxRESIZE_BORDER;
    return style;
}
wxPoint ConfiguredPosition() {
    return g_Conf ? g_Conf->GSWindow.WindowPos : wxDefaultPosition;
}
} // namespace

GSFrame::GSFrame(wxWindow* parent, const wxString& title)
    : wxFrame(parent, wxID_ANY, title, ConfiguredPosition(), wxSize(640, 480), FrameStyle(),
              L"frame"),
      m_timer_UpdateTitle(this) {
    m_CpuUsage = std::make_unique<CpuUsageOwner>();

    SetIcons(AppImages_IconBundle());
    if (g_Conf) SetClientSize(g_Conf->GSWindow.WindowSize);
    SetBackgroundColour(*wxBLACK);

    wxStaticText* label = new wxStaticText(this, wxID_ANY, _("GS Output is Disabled!"),
                                           wxDefaultPosition, wxDefaultSize, 0, L"staticText");
    label->SetFont(wxFont(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    label->SetForegroundColour(*wxWHITE);
    label->Show(OutputDisabled());
    // The id is kept instead of the pointer: once the toolkit has destroyed a child, the lookup
    // yields null where a stored pointer would dangle.
    m_id_OutputDisabled = label->GetId();

    GSPanel* panel = new GSPanel(this);
    panel->Show(!OutputDisabled());
    m_id_gspanel = panel->GetId();

    Bind(wxEVT_CLOSE_WINDOW, &GSFrame::OnCloseWindow, this);
    Bind(wxEVT_MOVE, &GSFrame::OnMove, this);
    Bind(wxEVT_SIZE, &GSFrame::OnResize, this);
    Bind(wxEVT_ACTIVATE, &GSFrame::OnActivate, this);
    Bind(wxEVT_TIMER, &GSFrame::OnUpdateTitle, this, m_timer_UpdateTitle.GetId());
}

GSFrame::~GSFrame() {
    try {
        m_CpuUsage.reset();
        m_timer_UpdateTitle.Stop();
    }
    DESTRUCTOR_CATCHALL
}

GSPanel* GSFrame::GetViewport() const {
    return dynamic_cast<GSPanel*>(wxWindow::FindWindowById(m_id_gspanel, this));
}

wxStaticText* GSFrame::GetOutputDisabledLabel() const {
    return dynamic_cast<wxStaticText*>(wxWindow::FindWindowById(m_id_OutputDisabled, this));
}

bool GSFrame::Show(bool show) {
    if (show) {
        GSPanel* panel = GetViewport();
        // The panel can be closed separately from the frame, so showing the frame builds a new one
        // when the old is gone or going, and records its id for GetViewport.
        if (!panel || panel->IsBeingDeleted()) {
            panel = new GSPanel(this);
            m_id_gspanel = panel->GetId();
        }
        panel->Show(!OutputDisabled());
        panel->DoResize();
        FocusPanel(panel);
        if (wxStaticText* label = GetOutputDisabledLabel()) label->Show(OutputDisabled());
        if (!m_timer_UpdateTitle.IsRunning()) m_timer_UpdateTitle.Start(TitleRefreshMs);
    } else {
        m_timer_UpdateTitle.Stop();
    }
    return wxFrame::Show(show);
}

bool GSFrame::SwitchScreenMode(bool on, long style) {
    if (on != IsFullScreen())
        MainConsole.WriteLineColored(Color_StrongMagenta,
                                     wxString::Format(L"(gsFrame) Switching to %s mode...",
                                                      on ? L"Fullscreen" : L"Windowed"));
    // The setting is changed and a save queued only when the mode differs from the stored one, so
    // repeated requests for the same mode do not write the settings file. The save is left to an
    // idle event and does not hold up the switch.
    if (g_Conf && on != g_Conf->GSWindow.IsFullscreen) {
        g_Conf->GSWindow.IsFullscreen = on;
        if (wxAppWithHelpers* app = GetAppWithHelpers())
            app->AddIdleEvent(kxRpcEvent(GuiConfig_SaveAll));
    }
    if (!IsShown()) Show();
    // The call names the base class because this class's ShowFullScreen leads back to
    // SwitchScreenMode and would recurse without end.
    return wxFrame::ShowFullScreen(on, style);
}

bool GSFrame::ShowFullScreen(bool show, long style) {
    return SwitchScreenMode(show, style);
}

void GSFrame::SetFocus() {
    if (!HostTopLevelIsRealized(this)) return;
    wxFrame::SetFocus();
    FocusPanel(GetViewport());
}

void GSFrame::RefreshTitle() {
    OrlixApp* app = GetOrlixApp();
    const double fps = app ? app->FpsCounter.GetFramerate() : 0.0;
    const wxString gsText = ReadGsTitleInfo();

    wxString load;
    if (m_CpuUsage && m_CpuUsage->IsImplemented()) {
        // Each refresh pushes one sample into the four-slot ring. At the 333 ms timer rate the
        // loads shown therefore cover the last three intervals, about one second.
        m_CpuUsage->UpdateStats();
        load = wxString::Format(L" | EE: %3d%% | GS: %3d%% | UI: %3d%%",
                                m_CpuUsage->GetEEcorePercent(), m_CpuUsage->GetGsPercent(),
                                m_CpuUsage->GetGuiPercent());
    }

    // Bit 0 selects the first word and bit 1 the second: a value of 3 reads "Interlaced (frame)",
    // a value of 1 "Interlaced (field)".
    const u64 smode2 = GsPrivReg64(GsRegOffset::Smode2);
    SetTitle(wxString::Format(L"%s | %s (%s) | Limiter: %s | fps: %6.02f%s", gsText,
                              (smode2 & 1) ? L"Interlaced" : L"Progressive",
                              (smode2 & 2) ? L"frame" : L"field", LimiterName(), fps, load));
}

void GSFrame::OnUpdateTitle(wxTimerEvent&) {
    RefreshTitle();
}

void GSFrame::OnCloseWindow(wxCloseEvent& evt) {
    if (OrlixApp* app = GetOrlixApp()) app->OnGsFrameClosed(GetId());
    evt.Skip();
}

void GSFrame::OnMove(wxMoveEvent& evt) {
    if (IsBeingDeleted()) return;
    evt.Skip();
    GuiConfig::GSWindowOptions* options = WindowOptions();
    if (!options) return;
    options->IsMaximized = IsMaximized();
    // The position is stored only in the normal window state, so the place to return to is not
    // overwritten by the coordinates of a maximized, fullscreen or minimized window.
    if (!IsMaximized() && !IsFullScreen() && !IsIconized() && IsShown())
        options->WindowPos = GetScreenPosition();
}

void GSFrame::OnResize(wxSizeEvent& evt) {
    if (IsBeingDeleted()) return;
    GuiConfig::GSWindowOptions* options = WindowOptions();
    if (options && !IsFullScreen() && !IsMaximized() && IsShown())
        options->WindowSize = GetClientSize();
    if (wxStaticText* label = GetOutputDisabledLabel()) label->CentreOnParent();
    if (GSPanel* panel = GetViewport()) {
        panel->DoResize();
        FocusPanel(panel);
    }
    evt.Skip();
}

void GSFrame::OnActivate(wxActivateEvent& evt) {
    if (IsBeingDeleted()) return;
    evt.Skip();
    // Only on activation: focusing the panel as the frame is deactivated takes the focus
    // back from the window the user went to, and the frame would never let it go.
    if (evt.GetActive()) FocusPanel(GetViewport());
}

void GSFrame::OnSettingsApplied() {
    if (IsBeingDeleted()) return;
    // Hides the window when it is set to close on Esc and the GS plugin is not open, since nothing
    // is then drawing into it. Show(false) stops the title timer too.
    if (g_Conf && g_Conf->GSWindow.CloseOnEsc && IsShown() &&
        !GuiCorePlugins::GetCorePlugins().IsOpen(PluginId_GS))
        Show(false);
    if (wxStaticText* label = GetOutputDisabledLabel()) label->Show(OutputDisabled());
}

void GSFrame::OnCoreThreadResumed() {
    if (IsBeingDeleted()) return;
    // Suspending may have hidden the frame and stopped the timer. The check avoids restarting a
    // running timer, which would put off its next refresh.
    if (!m_timer_UpdateTitle.IsRunning()) m_timer_UpdateTitle.Start(TitleRefreshMs);
}

void GSFrame::OnCoreThreadSuspended() {
    if (IsBeingDeleted()) return;
    if (g_Conf && g_Conf->GSWindow.CloseOnEsc) Show(false);
}

void GSFrame::OnPluginsShutDown() {
    if (IsBeingDeleted()) return;
    Destroy();
}
