/*
 * Shows the game fixes and their master switch as check options and moves their state to and from
 * the application's settings. The constructor builds the controls from a text table indexed by fix
 * id, and ShowConfig fills the ticks from a settings record. Apply writes the ticks back to
 * g_Conf, so edits stay in the controls until then. EnableFixBoxes decides whether the fix options
 * can be clicked; it reads the master tick from the control, so that tick has to be set before it
 * runs. The code reads g_Conf without a null check and needs it to exist.
 */
#include "GameFixesPage.h"

#include "AppConfig.h"
#include "CheckOptions.h"
#include "TextLabels.h"

#include "Utilities/StringFormat.h"

#include <wx/statbox.h>

namespace {

// The label is required, because the constructor translates it unchecked; the two tooltip members
// may be null.
struct FixText {
    const wxChar* label;
    const wxChar* tipKey;  // null: the tooltip is not keyed
    const wxChar* tooltip; // null: none
};

// By fix id. The texts say what each fix does, not which titles are known to need it.
const FixText FixTexts[GamefixId_COUNT] = {
    {L"VU Add Hack - Fixes a boot crash of some games.", nullptr,
     L"Some games need this hack to boot."},
    {L"VU Clip Flag Hack - Fixes clip flags of some games (SuperVU recompiler only!)", nullptr,
     nullptr},
    {L"FPU Compare Hack - Fixes floating-point compares some games rely on.", nullptr, nullptr},
    {L"FPU Multiply Hack - Fixes floating-point multiplies some games rely on.", nullptr, nullptr},
    {L"FPU Negative Div Hack - Fixes negative divisions some games rely on.", nullptr, nullptr},
    {L"VU XGkick Hack - Delays the VU1 XGKICK transfer some games rely on.", nullptr, nullptr},
    {L"IPU videos fix - Fixes bad graphics overlay in some games' videos.", nullptr, nullptr},
    {L"EE timing hack - Multi purpose hack. Try if all else fails.",
     L"!ContextTip:Gamefixes:EE Timing Hack",
     L"Known to fix videos and crashes of some games, and to garble the textures of others."},
    {L"Skip MPEG hack - Skips videos/FMVs in games to avoid game hanging/freezes.", nullptr,
     nullptr},
    {L"OPH Flag hack - Try if your game freezes showing the same frame.",
     L"!ContextTip:Gamefixes:OPH Flag hack",
     L"Known to unfreeze some games that keep showing the same frame."},
};

} // namespace

// Creates one option per fix inside the box, then the master switch, which is placed above the box
// by the order of the sizer calls. Only the master tick is set here; the ticks of the fixes come
// from ShowConfig.
GameFixesPage::GameFixesPage(wxWindow* parent) : PresetAwarePanel(parent, wxVERTICAL) {
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation(L"Gamefixes"));
    for (int i = 0; i < GamefixId_COUNT; ++i) {
        const FixText& text = FixTexts[i];
        m_checkbox[i] = new kxCheckOption(box->GetStaticBox(), wxGetTranslation(text.label));
        if (text.tooltip) {
            m_checkbox[i]->SetToolTip(text.tipKey ? TranslateText(text.tipKey, text.tooltip)
                                                  : wxGetTranslation(text.tooltip));
        }
        box->Add(m_checkbox[i], wxSizerFlags().Expand());
    }

    m_check_Enable = new kxCheckOption(
        this, wxGetTranslation(L"Enable game fixes"),
        TranslateText(L"!Panel:Gamefixes:Compat Warning",
                      L"Gamefixes can fix wrong emulation in some games. However it can cause "
                      L"compatibility or performance issues in other games.  You will need to "
                      L"turn off fixes manually when changing games."));
    m_check_Enable->SetToolTip(
        wxGetTranslation(L"The safest way to make sure that all game fixes are completely "
                         L"disabled."));
    // The sub text and its sizer may both be absent, so each step down to the sizer item is
    // checked before its border is narrowed to 1.
    if (kxTextLabel* sub = m_check_Enable->GetSubText()) {
        if (wxSizer* holder = sub->GetContainingSizer())
            if (wxSizerItem* item = holder->GetItem(sub)) item->SetBorder(1);
    }
    m_check_Enable->SetValue(g_Conf->EnableGameFixes);

    wxSizer& sizer = *GetSizer();
    sizer.Add(m_check_Enable, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(box, wxSizerFlags().Expand().Border(wxALL, 4));

    m_check_Enable->GetCheckbox().Bind(wxEVT_CHECKBOX, &GameFixesPage::OnEnableToggled, this);
    // Needs every entry of m_checkbox and the master switch created, as it touches them all.
    EnableFixBoxes();
}

void GameFixesPage::ReloadFromSettings() {
    ShowConfig(*g_Conf, 0);
}

// The master tick is set before EnableFixBoxes, which would otherwise decide by the previous tick.
// With presets on, the whole page is disabled too, so the master switch cannot be clicked either.
void GameFixesPage::ShowConfig(const GuiConfig& config, int) {
    const EmuCoreConfig::GamefixFlags& fixes = config.EmuOptions.Gamefixes;
    for (int i = 0; i < GamefixId_COUNT; ++i)
        m_checkbox[i]->SetValue(fixes.Get(GamefixId(i)));
    m_check_Enable->SetValue(config.EnableGameFixes);
    EnableFixBoxes(&config);
    Enable(!config.EnablePresets);
}

// Combines the tick shown now with the record's preset flag: a ticked switch with presets on gives
// true && !true, so the options are disabled.
void GameFixesPage::EnableFixBoxes(const GuiConfig* config) {
    if (!config) config = g_Conf.get();
    const bool enable = m_check_Enable->GetValue() && !config->EnablePresets;
    for (kxCheckOption* option : m_checkbox)
        option->Enable(enable);
}

void GameFixesPage::Apply() {
    g_Conf->EnableGameFixes = m_check_Enable->GetValue();
    EmuCoreConfig::GamefixFlags& fixes = g_Conf->EmuOptions.Gamefixes;
    // Every tick is stored even with the master switch off, so the selection is still there when
    // it is switched on again.
    for (int i = 0; i < GamefixId_COUNT; ++i)
        fixes.SetById(GamefixId(i), m_checkbox[i]->GetValue());
    // The stored fixes take effect again instead of the command line's set.
    AppOverrides.ApplyCustomGamefixes = false;
}

// Works on a copy of the settings with presets cleared, so the options follow the new tick alone
// and g_Conf stays untouched until Apply. Skip lets other handlers of the same event run.
void GameFixesPage::OnEnableToggled(wxCommandEvent& evt) {
    GuiConfig editable(*g_Conf);
    editable.EnablePresets = false;
    EnableFixBoxes(&editable);
    evt.Skip();
}
