#pragma once

// The emulation settings' "GS Window" page: how the window showing the emulated picture
// behaves (aspect ratio, custom size, cursor, border, hiding on suspend, fullscreen, vsync).
// Only its vsync box edits a setting the presets control. Main thread.

#include "ApplicableSettings.h"

class kxCheckOption;
class wxComboBox;
class wxTextCtrl;

// A window-size box's text as a decimal integer: the whole text, not empty, leading blanks
// and a sign accepted, within a signed 32-bit integer. False (value untouched) otherwise.
bool ParseWindowDimension(const wxString& text, int& value);

class GsWindowOptionsPage : public PresetAwarePanel {
public:
    explicit GsWindowOptionsPage(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;
    void ShowConfig(const GuiConfig& config, int flags) override;

    wxComboBox& AspectRatioChoice() { return *m_combo_AspectRatio; }
    wxTextCtrl& WidthBox() { return *m_text_WindowWidth; }
    wxTextCtrl& HeightBox() { return *m_text_WindowHeight; }
    kxCheckOption& VsyncOption() { return *m_check_VsyncEnable; }
    kxCheckOption& ExclusiveOption() { return *m_check_ExclusiveFS; }

protected:
    wxComboBox* m_combo_AspectRatio;
    wxTextCtrl* m_text_WindowWidth;
    wxTextCtrl* m_text_WindowHeight;
    kxCheckOption* m_check_SizeLock;
    kxCheckOption* m_check_HideMouse;
    kxCheckOption* m_check_CloseGS;
    kxCheckOption* m_check_Fullscreen;
    kxCheckOption* m_check_DclickFullscreen;
    kxCheckOption* m_check_ExclusiveFS;
    kxCheckOption* m_check_VsyncEnable;
};
