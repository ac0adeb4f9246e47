/*
 * Builds the two processor settings pages and the rounding and clamping panel inside each, and
 * moves their choices between radio groups and the core settings. ShowConfig turns flags and MXCSR
 * bits into item numbers and Apply turns them back, so the order of items in a group is part of
 * what the settings mean. The FPU and VU panels share one class and differ in a record that names
 * the MXCSR field and converts the clamping flags. Restoring defaults only moves the selections;
 * g_Conf is written in Apply.
 */
#include "CpuSettingsPages.h"

#include "AppConfig.h"
#include "CheckOptions.h"
#include "TextLabels.h"

#include "Utilities/StringFormat.h"
#include "emitter/CpuDetect.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/statline.h>

namespace {

// MXCSR: bits 13-14 rounding control, bit 6 denormals-are-zero, bit 15 flush-to-zero.
const u32 MxcsrRoundShift = 13;
// Two bits, 0x6000 once shifted, which gives four rounding modes numbered 0 to 3.
const u32 MxcsrRoundMask = 3u << MxcsrRoundShift;
const u32 MxcsrDaz = 1u << 6;
const u32 MxcsrFtz = 1u << 15;
// Rounding 3 (0x6000), flush-to-zero (0x8000), denormals-are-zero (0x40) and the six exception
// masks in bits 7-12 (0x1F80) add up to this value.
const u32 MxcsrDefault = 0xFFC0;

bool HostHasSse2() {
    // Read at every show: the detection may run again (a test simulates another host).
    return HostCpu.Features1.hasSSE2;
}

// The new group is handed back through the reference, which is the caller's member. Its parent is
// the static box rather than the page, as wxWidgets wants for controls inside a static box sizer.
wxStaticBoxSizer* AddLabelledGroup(wxWindow* parent, wxSizer& into, const wxString& label,
                                   kxRadioGroup*& group, const RadioGroupItem* items, int count,
                                   int defaultItem) {
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, parent, label);
    group = new kxRadioGroup(box->GetStaticBox(), items, count);
    group->SetDefaultItem(defaultItem);
    group->Realize();
    box->Add(group, wxSizerFlags().Expand());
    into.Add(box, wxSizerFlags().Expand().Border(wxALL, 4));
    return box;
}

wxFlexGridSizer* TwoGrowingColumns() {
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    return grid;
}

// The heading, the two groups side by side, a line, the advanced panel and "Restore
// Defaults"; the advanced panel is made by `makeAdvanced` so that it registers after the
// page.
template <typename Advanced, typename Page>
Advanced* BuildProcessorPage(Page& page, const wxChar* headingKey, const wxString& leftLabel,
                             kxRadioGroup*& left, const wxString& rightLabel, kxRadioGroup*& right,
                             const RadioGroupItem* leftItems, const RadioGroupItem* rightItems,
                             int count) {
    // The page must already have its sizer, which the PresetAwarePanel constructor is given the
    // direction for.
    wxSizer& sizer = *page.GetSizer();
    kxTextLabel& heading = page.MakeLabel(
        TranslateText(headingKey, L"Notice: Most games are fine with the default options. "));
    sizer.Add(&heading, wxSizerFlags().Expand().Border(wxALL, 4));

    wxFlexGridSizer* grid = TwoGrowingColumns();
    // Both groups use the same count, so both arrays need at least that many items: 2 for EE and
    // IOP, 3 for the VUs. Item 1, a recompiler in each of them, is the default.
    AddLabelledGroup(&page, *grid, leftLabel, left, leftItems, count, 1);
    AddLabelledGroup(&page, *grid, rightLabel, right, rightItems, count, 1);
    sizer.Add(grid, wxSizerFlags().Expand());

    sizer.Add(new wxStaticLine(&page), wxSizerFlags().Expand().Border(wxTOP | wxBOTTOM, 4));
    Advanced* advanced = new Advanced(&page);
    sizer.Add(advanced, wxSizerFlags().Expand());
    sizer.AddSpacer(12);
    wxButton* restore =
        new wxButton(&page, wxID_DEFAULT, wxGetTranslation(L"Restore Defaults"), wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, L"button");
    sizer.Add(restore, wxSizerFlags().Right().Border(wxALL, 4));
    restore->Bind(wxEVT_BUTTON, &Page::OnRestoreDefaults, &page);
    return advanced;
}

// Item 1 where its button can be pressed, else the interpreter.
void SelectDefaultProcessor(kxRadioGroup& group) {
    // IsThisEnabled asks about the button's own state. IsEnabled would also be false while a
    // parent is disabled, and the interpreter would then be chosen on a host that can run the
    // recompiler.
    wxRadioButton* recompiler = group.GetButton(1);
    group.SetSelection(recompiler && recompiler->IsThisEnabled() ? 1 : 0);
}

void RestoreAdvancedPanel(wxWindow* page, const wxString& name) {
    // Looked for inside the page's own dialog: another settings window (or one closed and
    // not yet gone) may hold a panel of the same name.
    wxWindow* dialog = wxGetTopLevelParent(page);
    // The name is tried first and the label is the fallback. If neither finds a window, or the one
    // found is not a CpuPageBase, the cast gives null and the advanced choices stay as they are.
    wxWindow* found = wxWindow::FindWindowByName(name, dialog);
    if (!found) found = wxWindow::FindWindowByLabel(name, dialog);
    if (CpuPageBase* panel = dynamic_cast<CpuPageBase*>(found)) panel->RestoreDefaults();
}

} // namespace

// --------------------------------------------------------------------------------------
//  CpuPageBase
// --------------------------------------------------------------------------------------

CpuPageBase::CpuPageBase(wxWindow* parent, const CpuClampSettings& settings)
    : PresetAwarePanel(parent, wxVERTICAL), m_settings(settings) {
    // The pages' restore handlers look the panel up by this name, so their literals and the one in
    // the settings record must stay equal.
    SetName(settings.name);
    // An item's position is the MXCSR rounding field itself: 0 nearest, 1 down, 2 up, 3 toward
    // zero. Apply shifts the index straight into the register value, so reordering the items would
    // change the mode they select.
    const RadioGroupItem round[] = {
        RadioGroupItem(wxGetTranslation(L"Nearest")),
        RadioGroupItem(wxGetTranslation(L"Negative")),
        RadioGroupItem(wxGetTranslation(L"Positive")),
        RadioGroupItem(wxGetTranslation(L"Chop / Zero")),
    };
    const RadioGroupItem clamp[] = {
        RadioGroupItem(wxGetTranslation(L"None")),
        RadioGroupItem(wxGetTranslation(L"Normal")),
        RadioGroupItem(wxGetTranslation(settings.clamp2)),
        RadioGroupItem(wxGetTranslation(settings.clamp3)),
    };
    wxFlexGridSizer* grid = TwoGrowingColumns();
    AddLabelledGroup(this, *grid, wxGetTranslation(L"Round Mode"), m_RoundModePanel, round, 4, 3);
    AddLabelledGroup(this, *grid, wxGetTranslation(L"Clamping Mode"), m_ClampModePanel, clamp, 4,
                     1);
    GetSizer()->Add(grid, wxSizerFlags().Expand());
    WrapInLabelledBox(wxGetTranslation(settings.border));
}

// Items 3 and 1 repeat the default items given to the two groups in the constructor; change them
// together.
void CpuPageBase::RestoreDefaults() {
    m_RoundModePanel->SetSelection(3);
    m_ClampModePanel->SetSelection(1);
}

void CpuPageBase::ReloadFromSettings() {
    ShowConfig(*g_Conf, 0);
}

void CpuPageBase::ShowConfig(const GuiConfig& config, int) {
    const EmuCoreConfig::CpuOptions& cpu = config.EmuOptions.Cpu;
    // The record holds a pointer to member, so the same code reads sseMXCSR for the FPU panel and
    // sseVUMXCSR for the VU panel.
    const u32 mxcsr = cpu.*m_settings.mxcsr;
    // For example, 0xBFC0 masked with 0x6000 leaves 0x2000, and shifting that down by 13 gives
    // item 1, "Negative".
    m_RoundModePanel->SetSelection(int((mxcsr & MxcsrRoundMask) >> MxcsrRoundShift));
    m_ClampModePanel->SetSelection(m_settings.clampItem(cpu.Recompiler));
    Enable(!config.EnablePresets);
}

// 0xFFC0 with the chosen rounding, denormals-are-zero and flush-to-zero.
void CpuPageBase::Apply() {
    EmuCoreConfig& emu = g_Conf->EmuOptions;
    // Relies on a selection from 0 to 3; a larger number would spill over into the flush-to-zero
    // bit.
    const u32 round = u32(m_RoundModePanel->GetSelection()) << MxcsrRoundShift;
    // The default's own rounding has to be cleared before the new one is added. For "Negative",
    // 0xFFC0 becomes 0x9FC0, and 0x2000 added to it gives 0xBFC0. The field's old value is not
    // consulted, so other bits set there by hand are lost.
    emu.Cpu.*m_settings.mxcsr = (MxcsrDefault & ~MxcsrRoundMask) | round | MxcsrDaz | MxcsrFtz;
    m_settings.applyClampItem(emu.Cpu.Recompiler, m_ClampModePanel->GetSelection());
    // Comes last, so that the check sees both the new MXCSR value and the new clamping flags.
    emu.ApplyCpuSanityCheck();
}

// --------------------------------------------------------------------------------------
//  AdvancedOptionsFPU / AdvancedOptionsVU
// --------------------------------------------------------------------------------------

namespace {

// Each clamping item includes the ones before it.
const CpuClampSettings FpuClampSettings = {
    L"AdvancedOptionsFPU",
    L"EE/FPU Advanced Recompiler Options",
    L"Extra + Preserve Sign",
    L"Full",
    &EmuCoreConfig::CpuOptions::sseMXCSR,
    [](const EmuCoreConfig::RecompilerOptions& rec) {
        // The strongest flag is tested first because the weaker ones are set along with it: item 2
        // stores overflow and extra overflow, and testing overflow first would read that back as
        // 1. Full mode on its own also shows as 3, and the next Apply then sets all three.
        return rec.fpuFullMode ? 3 : rec.fpuExtraOverflow ? 2 : rec.fpuOverflow ? 1 : 0;
    },
    [](EmuCoreConfig::RecompilerOptions& rec, int item) {
        rec.fpuOverflow = item >= 1;
        rec.fpuExtraOverflow = item >= 2;
        rec.fpuFullMode = item >= 3;
    },
};

// One record covers VU0 and VU1 together. "Extra + Preserve Sign" is item 3 here but item 2 in the
// FPU record, so the two sets of labels and conversions cannot be swapped.
const CpuClampSettings VuClampSettings = {
    L"AdvancedOptionsVU",
    L"VU0 / VU1 Advanced Recompiler Options",
    L"Extra",
    L"Extra + Preserve Sign",
    &EmuCoreConfig::CpuOptions::sseVUMXCSR,
    [](const EmuCoreConfig::RecompilerOptions& rec) {
        return rec.vuSignOverflow ? 3 : rec.vuExtraOverflow ? 2 : rec.vuOverflow ? 1 : 0;
    },
    [](EmuCoreConfig::RecompilerOptions& rec, int item) {
        rec.vuOverflow = item >= 1;
        rec.vuExtraOverflow = item >= 2;
        rec.vuSignOverflow = item >= 3;
    },
};

} // namespace

AdvancedOptionsFPU::AdvancedOptionsFPU(wxWindow* parent)
    : CpuPageBase(parent, FpuClampSettings) {}

AdvancedOptionsVU::AdvancedOptionsVU(wxWindow* parent) : CpuPageBase(parent, VuClampSettings) {}

// --------------------------------------------------------------------------------------
//  EeIopCpuPage
// --------------------------------------------------------------------------------------

EeIopCpuPage::EeIopCpuPage(wxWindow* parent) : PresetAwarePanel(parent, wxVERTICAL) {
    // The index is the stored choice: 0 clears the enable flag, and 1 sets it.
    const RadioGroupItem ee[] = {
        RadioGroupItem(wxGetTranslation(L"Interpreter"), wxEmptyString,
                       wxGetTranslation(L"Quite possibly the slowest thing in the universe.")),
        RadioGroupItem(wxGetTranslation(L"Recompiler"), wxEmptyString,
                       wxGetTranslation(L"Performs just-in-time binary translation of 64-bit "
                                        L"MIPS-IV machine code to x86.")),
    };
    const RadioGroupItem iop[] = {
        RadioGroupItem(wxGetTranslation(L"Interpreter"), wxEmptyString,
                       wxGetTranslation(L"Pretty slow; provided for diagnostic purposes only.")),
        RadioGroupItem(wxGetTranslation(L"Recompiler"), wxEmptyString,
                       wxGetTranslation(L"Performs just-in-time binary translation of 32-bit "
                                        L"MIPS-I machine code to x86.")),
    };
    m_advanced = BuildProcessorPage<AdvancedOptionsFPU>(
        *this, L"!Panel:EE/IOP:Heading", wxGetTranslation(L"EmotionEngine"), m_panel_RecEE,
        wxGetTranslation(L"IOP"), m_panel_RecIOP, ee, iop, 2);
}

void EeIopCpuPage::ReloadFromSettings() {
    ShowConfig(*g_Conf, 0);
}

void EeIopCpuPage::ShowConfig(const GuiConfig& config, int flags) {
    const EmuCoreConfig::RecompilerOptions& rec = config.EmuOptions.Cpu.Recompiler;
    m_panel_RecEE->SetSelection(rec.EnableEE ? 1 : 0);
    m_panel_RecIOP->SetSelection(rec.EnableIOP ? 1 : 0);
    // Only the EE recompiler depends on SSE2 here; the IOP item stays available. The selection
    // still shows what the configuration holds, even when its button is disabled.
    m_panel_RecEE->EnableItem(1, HostHasSse2());
    const bool editable = !config.EnablePresets;
    m_panel_RecEE->Enable(editable);
    m_panel_RecIOP->Enable(editable);
    Enable(editable);
    // Bit 1 of the flags passes the same configuration on to the advanced panel.
    // ReloadFromSettings sends 0, which leaves that panel to its own reload. The 1 sent on has no
    // effect, since the panel ignores the argument.
    if (flags & 2) m_advanced->ShowConfig(config, 1);
}

void EeIopCpuPage::Apply() {
    EmuCoreConfig::RecompilerOptions& rec = g_Conf->EmuOptions.Cpu.Recompiler;
    rec.EnableEE = m_panel_RecEE->GetSelection() != 0;
    rec.EnableIOP = m_panel_RecIOP->GetSelection() != 0;
}

void EeIopCpuPage::OnRestoreDefaults(wxCommandEvent& evt) {
    SelectDefaultProcessor(*m_panel_RecEE);
    SelectDefaultProcessor(*m_panel_RecIOP);
    RestoreAdvancedPanel(this, L"AdvancedOptionsFPU");
    // Skipping lets the click travel on to handlers further up, such as the dialog's.
    evt.Skip();
}

// --------------------------------------------------------------------------------------
//  VuCpuPage
// --------------------------------------------------------------------------------------

VuCpuPage::VuCpuPage(wxWindow* parent) : PresetAwarePanel(parent, wxVERTICAL) {
    // VuItem and Apply depend on this order: 1 is microVU and 2 is superVU. The same array serves
    // both units.
    const RadioGroupItem vu[] = {
        RadioGroupItem(wxGetTranslation(L"Interpreter"), wxEmptyString,
                       wxGetTranslation(L"Vector Unit Interpreter. Slow and not very "
                                        L"compatible. Only use for diagnostics.")),
        RadioGroupItem(wxGetTranslation(L"microVU Recompiler"), wxEmptyString,
                       wxGetTranslation(L"New Vector Unit recompiler with much improved "
                                        L"compatibility. Recommended.")),
        RadioGroupItem(wxGetTranslation(L"superVU Recompiler [legacy]"), wxEmptyString,
                       wxGetTranslation(L"Useful for diagnosing bugs or clamping issues in the "
                                        L"new mVU recompiler.")),
    };
    m_advanced = BuildProcessorPage<AdvancedOptionsVU>(
        *this, L"!Panel:VUs:Heading", wxGetTranslation(L"VU0"), m_panel_VU0,
        wxGetTranslation(L"VU1"), m_panel_VU1, vu, vu, 3);
}

void VuCpuPage::ReloadFromSettings() {
    ShowConfig(*g_Conf, 0);
}

namespace {
// A disabled unit is item 0 whatever its microVU flag says, so that flag matters only between
// items 1 and 2.
int VuItem(bool enabled, bool microVU) {
    if (!enabled) return 0;
    return microVU ? 1 : 2;
}
} // namespace

void VuCpuPage::ShowConfig(const GuiConfig& config, int flags) {
    const bool sse2 = HostHasSse2();
    // Both recompilers need SSE2, so without it the interpreter is the one item left to choose.
    for (kxRadioGroup* group : {m_panel_VU0, m_panel_VU1}) {
        group->EnableItem(1, sse2);
        group->EnableItem(2, sse2);
    }
    const EmuCoreConfig::RecompilerOptions& rec = config.EmuOptions.Cpu.Recompiler;
    m_panel_VU0->SetSelection(VuItem(rec.EnableVU0, rec.UseMicroVU0));
    m_panel_VU1->SetSelection(VuItem(rec.EnableVU1, rec.UseMicroVU1));
    const bool editable = !config.EnablePresets;
    m_panel_VU0->Enable(editable);
    m_panel_VU1->Enable(editable);
    Enable(editable);
    if (flags & 2) m_advanced->ShowConfig(config, 1);
}

void VuCpuPage::Apply() {
    EmuCoreConfig::RecompilerOptions& rec = g_Conf->EmuOptions.Cpu.Recompiler;
    const int s0 = m_panel_VU0->GetSelection();
    const int s1 = m_panel_VU1->GetSelection();
    // Two flags hold three items: 0 stores false and false, 1 true and true, 2 true and false,
    // which VuItem reads back as the same numbers. Choosing the interpreter also clears the
    // microVU flag, so the kind of recompiler used before is not remembered.
    rec.EnableVU0 = s0 > 0;
    rec.EnableVU1 = s1 > 0;
    rec.UseMicroVU0 = s0 == 1;
    rec.UseMicroVU1 = s1 == 1;
}

void VuCpuPage::OnRestoreDefaults(wxCommandEvent& evt) {
    // Without SSE2 this falls back to the interpreter, not to superVU, because items 1 and 2 are
    // disabled together.
    SelectDefaultProcessor(*m_panel_VU0);
    SelectDefaultProcessor(*m_panel_VU1);
    RestoreAdvancedPanel(this, L"AdvancedOptionsVU");
    evt.Skip();
}
