#pragma once

// The emulation settings' "Game Fixes" page: one check option per fix and the master
// switch. The fixes' ticks are kept whatever the switch says; they take effect only while
// it is on. Main thread.

#include "ApplicableSettings.h"

#include "System/Config.h"

class kxCheckOption;

class GameFixesPage : public PresetAwarePanel {
public:
    explicit GameFixesPage(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;
    void ShowConfig(const GuiConfig& config, int flags) override;

    // Each fix option enabled exactly when the master switch is ticked and the record's
    // presets are off; null: the current settings.
    void EnableFixBoxes(const GuiConfig* config = nullptr);

    kxCheckOption& FixOption(GamefixId id) { return *m_checkbox[id]; }
    kxCheckOption& MasterSwitch() { return *m_check_Enable; }

protected:
    void OnEnableToggled(wxCommandEvent& evt);

    kxCheckOption* m_checkbox[GamefixId_COUNT];
    kxCheckOption* m_check_Enable;
};
