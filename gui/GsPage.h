#pragma once

// The emulation settings' "GS" page: two options of the GS thread and, embedded, the frame
// limiter (the speeds of normal, slow-motion and turbo running, the video frame rates) and
// frame skipping. Main thread.

#include "ApplicableSettings.h"

class kxCheckOption;
class kxRadioGroup;
class wxSpinCtrl;
class wxTextCtrl;

class FrameSkipPage : public PresetAwarePanel {
public:
    explicit FrameSkipPage(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;
    void ShowConfig(const GuiConfig& config, int flags) override;

    kxRadioGroup& ModeGroup() { return *m_radio_SkipMode; }
    wxSpinCtrl& FramesToDraw() { return *m_spin_FramesToDraw; }
    wxSpinCtrl& FramesToSkip() { return *m_spin_FramesToSkip; }

protected:
    kxRadioGroup* m_radio_SkipMode;
    wxSpinCtrl* m_spin_FramesToDraw;
    wxSpinCtrl* m_spin_FramesToSkip;
};

class FrameLimiterPage : public PresetAwarePanel {
public:
    explicit FrameLimiterPage(wxWindow* parent);

    // Rejects a frame rate text that is no fixed-point number.
    void Apply() override;
    void ReloadFromSettings() override;
    void ShowConfig(const GuiConfig& config, int flags) override;

    kxCheckOption& DisableOption() { return *m_check_LimiterDisable; }
    wxSpinCtrl& NominalSpin() { return *m_spin_NominalPct; }
    wxSpinCtrl& SlomoSpin() { return *m_spin_SlomoPct; }
    wxSpinCtrl& TurboSpin() { return *m_spin_TurboPct; }
    wxTextCtrl& NtscBox() { return *m_text_BaseNtsc; }
    wxTextCtrl& PalBox() { return *m_text_BasePal; }

protected:
    kxCheckOption* m_check_LimiterDisable;
    wxSpinCtrl* m_spin_NominalPct;
    wxSpinCtrl* m_spin_SlomoPct;
    wxSpinCtrl* m_spin_TurboPct;
    wxTextCtrl* m_text_BaseNtsc;
    wxTextCtrl* m_text_BasePal;
};

class GsThreadOptionsPage : public PresetAwarePanel {
public:
    explicit GsThreadOptionsPage(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;
    void ShowConfig(const GuiConfig& config, int flags) override;

    kxCheckOption& SyncOption() { return *m_check_SynchronousGS; }
    kxCheckOption& DisableOutputOption() { return *m_check_DisableOutput; }
    FrameSkipPage& FrameSkip() { return *m_skip; }
    FrameLimiterPage& FrameLimiter() { return *m_limiter; }

protected:
    kxCheckOption* m_check_SynchronousGS;
    kxCheckOption* m_check_DisableOutput;
    FrameSkipPage* m_skip;
    FrameLimiterPage* m_limiter;
};
