#pragma once

// The emulation settings' processor pages: for each emulated processor its interpreter or
// recompiler and, in an advanced panel at the bottom of the page, the SSE rounding and the
// overflow clamping the recompilers use for floating-point work. Every control is disabled
// while the speed presets are on. Main thread.

#include "ApplicableSettings.h"

#include "System/Config.h"

class kxRadioGroup;

// What sets the FPU's advanced panel apart from the VUs': its name and frame, the labels of
// the clamping group's two last items, and the settings it shows and applies.
struct CpuClampSettings {
    const wxChar* name;
    const wxChar* border;
    const wxChar* clamp2;
    const wxChar* clamp3;
    u32 EmuCoreConfig::CpuOptions::*mxcsr;
    // The clamping item (0-3) the recompiler options stand for, and the options an item sets.
    int (*clampItem)(const EmuCoreConfig::RecompilerOptions& rec);
    void (*applyClampItem)(EmuCoreConfig::RecompilerOptions& rec, int item);
};

// The round-mode and clamping groups of the FPU and VU advanced panels.
class CpuPageBase : public PresetAwarePanel {
public:
    void Apply() override;
    void ReloadFromSettings() override;
    // The round mode from bits 13-14 of the MXCSR word and the clamping item; enabled unless
    // the presets are on.
    void ShowConfig(const GuiConfig& config, int flags) override;

    // "Chop / Zero" and "Normal" (nothing is stored until Apply).
    void RestoreDefaults();

    kxRadioGroup& RoundModeGroup() { return *m_RoundModePanel; }
    kxRadioGroup& ClampModeGroup() { return *m_ClampModePanel; }

protected:
    // The panel is named and framed as `settings` says; it keeps the reference.
    CpuPageBase(wxWindow* parent, const CpuClampSettings& settings);

    const CpuClampSettings& m_settings;
    kxRadioGroup* m_RoundModePanel;
    kxRadioGroup* m_ClampModePanel;
};

class AdvancedOptionsFPU : public CpuPageBase {
public:
    explicit AdvancedOptionsFPU(wxWindow* parent);
};

class AdvancedOptionsVU : public CpuPageBase {
public:
    explicit AdvancedOptionsVU(wxWindow* parent);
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
