#pragma once

// "Emulation Settings - <app>": the processor, GS, hack and fix pages, and in the button
// row the speed presets, whose slider previews a preset in the pages and the menus without
// touching the settings until OK or Apply. Main thread.

#include "SettingsDialogs.h"

class GuiConfig;
class kxCheckOption;
class kxTextLabel;
class wxSlider;

class EmulationSettingsDialog : public ListbookSettingsDialog {
public:
    explicit EmulationSettingsDialog(wxWindow* parent);

    wxString GetDialogName() const override { return L"CoreSettings"; }
    wxString& RememberedPageLabel() override;
    void BeforeApply() override;
    void BeforeCancel() override;

    // The preset's values shown in every page that can show a copy, and in the main
    // menu's check items; the settings stay as they are.
    void PreviewPreset(int preset, bool enabled);

    wxSlider& PresetSlider() { return *m_slider; }
    kxCheckOption& PresetsBox() { return *m_check_presets; }
    kxTextLabel& PresetLabel() { return *m_msg_preset; }

protected:
    void AddPresetsControls();
    void ShowPresetLabel(int preset);
    // The menus back to the current settings (after a preview).
    void RestoreMenus();
    void OnPresetSlider(wxScrollEvent& evt);
    void OnPresetsToggled(wxCommandEvent& evt);
    void OnClose(wxCloseEvent& evt);

    wxSlider* m_slider = nullptr;
    kxCheckOption* m_check_presets = nullptr;
    kxTextLabel* m_msg_preset = nullptr;
};

EmulationSettingsDialog* OpenEmulationSettingsDialog(wxWindow* parent);

// How the dialog shows a record in the main menu's check items: the main frame's
// ApplyConfigToMenus with flags 3 when there is a main frame. Replaceable, so that what the
// previews and their undoing show can be followed.
extern void (*ShowConfigInMenus)(const GuiConfig& config);

// "Config Overrides Warning", while "nohacks" or "gamefixes" of the command line still
// override what the dialog shows; the user can ask not to see it again.
void ShowSysConfigOverridesNotice();
