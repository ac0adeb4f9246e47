#pragma once

// The program log's text control and its colour styles. The control is read-only and
// follows new text to the end, except while the user holds its scroll thumb: then the
// emulation is paused and the view stays where the user put it. Main thread only.

#include "AppStatusEvents.h"

#include "Utilities/Console.h"

#include <memory>

#include <wx/textctrl.h>

class CoreThreadPauseScope;

// One text attribute per console colour (0-19) and the default text (20). Entries 0-9
// and 20 use the console font at the size, 10-19 the bold font one point larger. Only
// the text colour is set: the background belongs to the control.
class ConsoleLogTextStyles {
public:
    static const int DefaultEntry = Color_Default;

    ConsoleLogTextStyles(int pointSize, const wxString& theme);

    // Every attribute rebuilt with the fonts of that size, then the theme's colours.
    void SetFont(int pointSize, const wxString& theme);
    void Rebuild(int pointSize, const wxString& theme);
    void ApplyDefaultScheme();
    void ApplyDarkScheme();

    // Entry 0-20; anything else gives the spare attribute (no colour, no font).
    const wxTextAttr& operator[](int color) const;

    // The control's background in each theme: "Dark" is black when the window is built
    // and near-black when chosen from the menu.
    static wxColour DefaultBackground() { return wxColour(230, 235, 242); }
    static wxColour DarkBackgroundBuilt() { return wxColour(0, 0, 0); }
    static wxColour DarkBackgroundChosen() { return wxColour(24, 24, 24); }

private:
    wxTextAttr m_table[ConsoleColors_Count];
    wxTextAttr m_spare;
};

class ConsoleLogTextCtrl : public wxTextCtrl,
                           public CoreStateSubscriber,
                           public PluginStatusSubscriber {
public:
    explicit ConsoleLogTextCtrl(wxWindow* parent);
    ~ConsoleLogTextCtrl() override;

    // Writes at the insertion point without a text-changed event.
    void WriteText(const wxString& text) override;
    // Unless paused: down one line and the last position shown.
    void ConcludeIssue();
    bool IsPaused() const { return m_IsPaused; }

    // The drag of the scroll thumb: pause and hold the emulation, then let it go.
    void OnThumbTrack();
    void OnThumbRelease();

    // Every core-thread and plugin status concludes (unless paused).
    void DispatchEvent(const CoreThreadStatus& status) override;
    void DispatchEvent(const PluginStatusKind& kind) override;

private:
    std::unique_ptr<CoreThreadPauseScope> m_ThumbPause;
    bool m_IsPaused = false;

    void ConnectScrollBarDrag();
};
