#pragma once

// The emulation settings' processor pages: for each emulated processor its interpreter or
// recompiler and, in an advanced panel at the bottom of the page, the SSE rounding and the
// overflow clamping the recompilers use for floating-point work. Every control is disabled
// while the speed presets are on. Main thread.

#include "ApplicableSettings.h"

class kxRadioGroup;

// The round-mode and clamping groups shared by the FPU and VU advanced panels.
class CpuPageBase : public PresetAwarePanel {
public:
    // "Chop / Zero" and "Normal" (nothing is stored until Apply).
    void RestoreDefaults();

    kxRadioGroup& RoundModeGroup() { return *m_RoundModePanel; }
    kxRadioGroup& ClampModeGroup() { return *m_ClampModePanel; }

protected:
    // The clamping group's two last items differ between the FPU and the VUs; the panel is
    // named and framed with the given label.
    CpuPageBase(wxWindow* parent, const wxString& name, const wxString& border,
                const wxString& clamp2, const wxString& clamp3);
    // The round mode from bits 13-14 of `mxcsr` and the clamping item; enabled unless presets.
    void ShowWord(u32 mxcsr, int clampItem, bool presets);
    // 0xFFC0 with the chosen rounding, denormals-are-zero and flush-to-zero.
    u32 AppliedWord() const;

    kxRadioGroup* m_RoundModePanel;
    kxRadioGroup* m_ClampModePanel;
};

class AdvancedOptionsFPU : public CpuPageBase {
public:
    explicit AdvancedOptionsFPU(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;
    void ShowConfig(const GuiConfig& config, int flags) override;
};

class AdvancedOptionsVU : public CpuPageBase {
public:
    explicit AdvancedOptionsVU(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;
    void ShowConfig(const GuiConfig& config, int flags) override;
};

// "EE/IOP": the "EmotionEngine" and "IOP" groups and the FPU's advanced panel.
class EeIopCpuPage : public PresetAwarePanel {
public:
    explicit EeIopCpuPage(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;
    void ShowConfig(const GuiConfig& config, int flags) override;

    kxRadioGroup& EeGroup() { return *m_panel_RecEE; }
    kxRadioGroup& IopGroup() { return *m_panel_RecIOP; }
    AdvancedOptionsFPU& Advanced() { return *m_advanced; }

    // "Restore Defaults": the recompilers where the host can run them, the advanced
    // defaults; nothing is stored until Apply.
    void OnRestoreDefaults(wxCommandEvent& evt);

protected:
    kxRadioGroup* m_panel_RecEE;
    kxRadioGroup* m_panel_RecIOP;
    AdvancedOptionsFPU* m_advanced;
};

// "VUs": the "VU0" and "VU1" groups and the VUs' advanced panel.
class VuCpuPage : public PresetAwarePanel {
public:
    explicit VuCpuPage(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;
    void ShowConfig(const GuiConfig& config, int flags) override;

    kxRadioGroup& Vu0Group() { return *m_panel_VU0; }
    kxRadioGroup& Vu1Group() { return *m_panel_VU1; }
    AdvancedOptionsVU& Advanced() { return *m_advanced; }

    void OnRestoreDefaults(wxCommandEvent& evt);

protected:
    kxRadioGroup* m_panel_VU0;
    kxRadioGroup* m_panel_VU1;
    AdvancedOptionsVU* m_advanced;
};
