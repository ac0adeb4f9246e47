#pragma once

// The emulation settings' "Speedhacks" page: the master switch, the EE cycle rate and VU
// cycle stealing sliders with a text for each position, and six single hacks. The hacks are
// stored whatever the switch says; they take effect only while it is on. Main thread.

#include "ApplicableSettings.h"

class kxCheckOption;
class kxHeadingLabel;
class wxSlider;

class SpeedhackPage : public PresetAwarePanel {
public:
    explicit SpeedhackPage(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;
    void ShowConfig(const GuiConfig& config, int flags) override;

    // Both columns enabled exactly when the switch is ticked and the record's presets are
    // off; null: the current settings.
    void EnableHackColumns(const GuiConfig* config = nullptr);
    void UpdateEeCycleRateLabel();
    void UpdateVuCycleStealLabel();

    kxCheckOption& MasterSwitch() { return *m_check_Enable; }
    wxSlider& EeSlider() { return *m_slider_eecycle; }
    wxSlider& VuSlider() { return *m_slider_vustealer; }
    kxHeadingLabel& EeLabel() { return *m_msg_eecycle; }
    kxHeadingLabel& VuLabel() { return *m_msg_vustealer; }
    wxWindow& LeftColumn() { return *m_eeSliderPanel; }
    wxWindow& RightColumn() { return *m_vuSliderPanel; }
    kxCheckOption& IntcStat() { return *m_check_intc; }
    kxCheckOption& WaitLoop() { return *m_check_waitloop; }
    kxCheckOption& FastCdvd() { return *m_check_fastCDVD; }
    kxCheckOption& VuFlagHack() { return *m_check_vuFlagHack; }
    kxCheckOption& VuBlockHack() { return *m_check_vuBlockHack; }
    kxCheckOption& VuMinMax() { return *m_check_vuMinMax; }

    void OnRestoreDefaults(wxCommandEvent& evt);

protected:
    void OnEnableToggled(wxCommandEvent& evt);
    void OnEeSliderChanged(wxScrollEvent& evt);
    void OnVuSliderChanged(wxScrollEvent& evt);
    void OnSliderScroll(wxScrollEvent& evt);

    wxWindow* m_eeSliderPanel;
    wxWindow* m_vuSliderPanel;
    wxSlider* m_slider_eecycle;
    wxSlider* m_slider_vustealer;
    kxHeadingLabel* m_msg_eecycle;
    kxHeadingLabel* m_msg_vustealer;
    kxCheckOption* m_check_Enable;
    kxCheckOption* m_check_intc;
    kxCheckOption* m_check_waitloop;
    kxCheckOption* m_check_fastCDVD;
    kxCheckOption* m_check_vuFlagHack;
    kxCheckOption* m_check_vuBlockHack;
    kxCheckOption* m_check_vuMinMax;
};
