#pragma once

// The GS window: a top-level frame whose one child panel is the native window the GS plugin
// draws into, with a large label shown in its place while GS output is switched off. The
// frame's title follows what the machine does (plugin text, video mode, limiter, frame rate,
// thread loads); it remembers its place, size and screen mode in the settings. The panel
// keeps the picture at the configured aspect ratio, hides the pointer, holds off the screen
// saver while it has the focus and turns key presses into keyboard commands.
//
// The panel paints nothing itself (background style "paint", no paint handler): the
// toolkit would otherwise cover the plugin's picture with its own background.
//
// Thread use: main thread only.

#include "AppStatusEvents.h"
#include "FramerateCounter.h"
#include "GlobalCommands.h"

#include <memory>

#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/window.h>

class wxStaticText;

class GSPanel : public wxWindow, public AppStatusSubscriber {
public:
    explicit GSPanel(wxWindow* parent);
    ~GSPanel() override;

    // Size and place in the parent's client area by the "AspectRatio" setting.
    void DoResize();
    void DoShowMouse();
    void SetDefaultKeys();
    // Runs the command the panel's table binds to the code; nothing when none is bound.
    void DispatchKeyCode(u32 keyCode);
    const KeyCommandTable* GetKeyTable() const { return m_Accels.get(); }
    bool IsCursorShown() const { return m_CursorShown; }
    bool HasFocusRecorded() const { return m_HasFocus; }
    // The native (X11) window id, made native on first use; 0 while not realized.
    unsigned long GetNativeWindowId();

protected:
    void OnSettingsApplied() override;

    void OnCloseWindow(wxCloseEvent& evt);
    void OnResize(wxSizeEvent& evt);
    void OnKeyDown(wxKeyEvent& evt);
    void OnFocus(wxFocusEvent& evt);
    void OnFocusLost(wxFocusEvent& evt);
    void OnHideMouseTimeout(wxTimerEvent& evt);
    void OnMouseEvent(wxMouseEvent& evt);
    void OnDoubleClick(wxMouseEvent& evt);
    void HideCursor();
    // The screen saver held off while the panel has the focus and the setting asks for it.
    void UpdateScreenSaverHold();

    std::unique_ptr<KeyCommandTable> m_Accels;
    wxTimer m_HideMouseTimer;
    bool m_CursorShown;
    bool m_HasFocus;
    bool m_ScreenSaverHeld;
};

class GSFrame : public wxFrame,
                public AppStatusSubscriber,
                public CoreStateSubscriber,
                public PluginStatusSubscriber {
public:
    static const int TitleRefreshMs = 333;

    GSFrame(wxWindow* parent, const wxString& title);
    ~GSFrame() override;

    bool Show(bool show = true) override;
    // The fullscreen switch with its log line and the "IsFullscreen" setting; every
    // fullscreen switch of the toolkit comes here.
    bool SwitchScreenMode(bool on, long style = wxFULLSCREEN_ALL);
    bool ShowFullScreen(bool show, long style = wxFULLSCREEN_ALL) override;
    void SetFocus() override;

    GSPanel* GetViewport() const;
    wxStaticText* GetOutputDisabledLabel() const;
    // Builds and sets the title from the plugin, the video mode, the limiter, the frame rate
    // and the thread loads.
    void RefreshTitle();
    bool IsTitleTimerRunning() const { return m_timer_UpdateTitle.IsRunning(); }

protected:
    void OnSettingsApplied() override;
    void OnCoreThreadResumed() override;
    void OnCoreThreadSuspended() override;
    void OnPluginsShutDown() override;

    void OnCloseWindow(wxCloseEvent& evt);
    void OnMove(wxMoveEvent& evt);
    void OnResize(wxSizeEvent& evt);
    void OnActivate(wxActivateEvent& evt);
    void OnUpdateTitle(wxTimerEvent& evt);

    wxTimer m_timer_UpdateTitle;
    wxWindowID m_id_gspanel;
    wxWindowID m_id_OutputDisabled;
    std::unique_ptr<CpuUsageSource> m_CpuUsage;
};

// The application's GS window, found by its id; null when none is open.
GSFrame* GetGsFrame();

// The plugin's title text from its 128-byte buffer: the buffer is the plugin's to fill and
// may hold no terminator or bytes that are not UTF-8.
wxString ReadGsTitleInfo();
