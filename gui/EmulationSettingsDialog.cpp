/*
 * Shows the emulation settings on tabbed pages, with a preset slider whose effect can be seen
 * before it is applied. Moving the slider or toggling its box changes a copy of g_Conf and shows
 * that copy in the pages and the main menus. BeforeApply writes the preset choice into g_Conf,
 * while Cancel and the close box redraw the menus from the unchanged g_Conf. A separate notice
 * warns when command line overrides are active.
 */
#include "EmulationSettingsDialog.h"

#include "App.h"
#include "AppBoot.h"
#include "AppConfig.h"
#include "AppImages.h"
#include "BusyCursor.h"
#include "CheckOptions.h"
#include "CpuSettingsPages.h"
#include "DontShowAgain.h"
#include "GameFixesPage.h"
#include "GsPage.h"
#include "GsWindowPage.h"
#include "MainFrame.h"
#include "MessageBoxes.h"
#include "SpeedhackPage.h"
#include "TextLabels.h"

#include "Utilities/StringFormat.h"

#include <wx/menu.h>
#include <wx/slider.h>

namespace {

// The main menu's "Enable Patches" item.
const int MenuId_EnablePatches = 37;

// Null when there is no application object or it has no main frame; callers have to test for it.
MainFrame* CurrentMainFrame() {
    OrlixApp* app = GetOrlixApp();
    return app ? app->GetMainFramePtr() : nullptr;
}

bool SysConfigOverridden() {
    return AppOverrides.DisableSpeedhacks || AppOverrides.ApplyCustomGamefixes;
}

void ShowConfigInMainMenus(const GuiConfig& config) {
    if (MainFrame* frame = CurrentMainFrame()) MainFrame::ApplyConfigToMenus(config, *frame, true);
}

} // namespace

// The preview and its undoing both call through this pointer, so replacing it redirects both. The
// calls do not test it, so it must never be null.
void (*ShowConfigInMenus)(const GuiConfig& config) = ShowConfigInMainMenus;

EmulationSettingsDialog::EmulationSettingsDialog(wxWindow* parent)
    : ListbookSettingsDialog(FormatWithAppName(wxGetTranslation(L"Emulation Settings - %s")),
                             parent, 580) {
    // The busy cursor lasts until the constructor returns, which covers the creation of all the
    // pages.
    BusyCursorScope busy(Cursor_ReallyBusy);
    // The order of the steps below counts: the listbook has to exist before it goes into the
    // sizer, and AddPresetsControls needs the button row that AddOkCancel makes.
    CreateListbook(AppImages_ConfigIcons());
    const AppImageIds::ConfigIds& icons = AppImages_ImageIds().Config;
    AddPage<EeIopCpuPage>(L"EE/IOP", icons.Cpu);
    AddPage<VuCpuPage>(L"VUs", icons.Cpu);
    AddPage<GsThreadOptionsPage>(L"GS", icons.Cpu);
    AddPage<GsWindowOptionsPage>(L"GS Window", icons.Video);
    AddPage<SpeedhackPage>(L"Speedhacks", icons.Speedhacks);
    AddPage<GameFixesPage>(L"Game Fixes", icons.Gamefixes);
    GetSizer()->Add(m_listbook, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 2));
    AddOkCancel();
    AddPresetsControls();

    Bind(wxEVT_CLOSE_WINDOW, &EmulationSettingsDialog::OnClose, this);

    // After the opener has shown the dialog: the notice is parented to it.
    if (SysConfigOverridden()) wxTheApp->CallAfter([] { ShowSysConfigOverridesNotice(); });
}

// Returns a reference, so a label assigned through it lands directly in g_Conf.
wxString& EmulationSettingsDialog::RememberedPageLabel() {
    return g_Conf->SysSettingsTabName;
}

void EmulationSettingsDialog::AddPresetsControls() {
    m_slider =
        new wxSlider(this, wxID_ANY, g_Conf->PresetIndex, 0, PresetIndexMax, wxDefaultPosition,
                     wxDefaultSize, wxSL_HORIZONTAL, wxDefaultValidator, L"slider");
    m_slider->SetMinSize(wxSize(100, 25));
    m_slider->SetToolTip(TranslateText(
        L"!Notice:Tooltip:Presets:Slider",
        L"The Presets apply speed hacks, some recompiler options and some game fixes known to "
        L"boost speed.\nKnown important game fixes ('Patches') will be applied "
        L"automatically.\n\nPresets info:\n1 -     The most accurate emulation but also the "
        L"slowest.\n3 --> Tries to balance speed with compatibility.\n4 -     Some more "
        L"aggressive hacks.\n6 -     Too many hacks which will probably slow down most "
        L"games.\n"));

    m_check_presets = new kxCheckOption(this, wxGetTranslation(L"Preset:"));
    m_check_presets->SetToolTip(TranslateText(
        L"!Notice:Tooltip:Presets:Checkbox",
        L"The Presets apply speed hacks, some recompiler options and some game fixes known to "
        L"boost speed.\nKnown important game fixes ('Patches') will be applied "
        L"automatically.\n\n--> Uncheck to modify settings manually (with current preset as "
        L"base)"));
    m_check_presets->SetValue(g_Conf->EnablePresets);

    m_msg_preset = new kxTextLabel(this, wxEmptyString);
    MakeFontBold(*m_msg_preset);
    m_msg_preset->SetForegroundColour(wxColour(L"Red"));
    // ShowPresetLabel changes the text without a new layout, so this width reserves room for
    // labels of different lengths.
    m_msg_preset->SetMinSize(wxSize(150, -1));
    ShowPresetLabel(g_Conf->PresetIndex);

    m_slider->Enable(g_Conf->EnablePresets);
    m_msg_preset->Enable(g_Conf->EnablePresets);

    // GetExtraButtons is null until AddOkCancel has run, and it is dereferenced here without a
    // test.
    wxBoxSizer& row = *GetExtraButtons();
    row.Add(20, 20);
    row.Add(m_check_presets, wxSizerFlags().Centre());
    row.Add(m_slider, wxSizerFlags().Centre());
    row.Add(5, 5);
    row.Add(m_msg_preset, wxSizerFlags().Centre());

    // Thumb tracking reports a drag while it goes on; the changed event reports the final
    // position, also after a move by keyboard. The end of a drag may therefore preview the same
    // preset twice.
    m_slider->Bind(wxEVT_SCROLL_THUMBTRACK, &EmulationSettingsDialog::OnPresetSlider, this);
    m_slider->Bind(wxEVT_SCROLL_CHANGED, &EmulationSettingsDialog::OnPresetSlider, this);
    m_check_presets->GetCheckbox().Bind(wxEVT_CHECKBOX, &EmulationSettingsDialog::OnPresetsToggled,
                                        this);
}

void EmulationSettingsDialog::ShowPresetLabel(int preset) {
    wxString label;
    wxColour colour;
    // For an index without a label, the previous text and colour stay as they are.
    if (!GetPresetLabelAndColour(preset, label, colour)) return;
    m_msg_preset->SetLabel(label);
    m_msg_preset->SetForegroundColour(colour);
    m_msg_preset->Refresh();
}

void EmulationSettingsDialog::OnPresetSlider(wxScrollEvent& evt) {
    ShowPresetLabel(m_slider->GetValue());
    PreviewPreset(m_slider->GetValue(), m_check_presets->GetValue());
    evt.Skip();
}

void EmulationSettingsDialog::OnPresetsToggled(wxCommandEvent& evt) {
    const bool on = m_check_presets->GetValue();
    m_slider->Enable(on);
    m_msg_preset->Enable(on);
    PreviewPreset(m_slider->GetValue(), on);
    evt.Skip();
}

// Shows what a preset would do without touching g_Conf, which is why dropping the preview takes no
// more than redrawing the menus.
void EmulationSettingsDialog::PreviewPreset(int preset, bool enabled) {
    if (!m_listbook) return;
    GuiConfig preview(*g_Conf);
    // Applied even when the box is being cleared, so the pages keep the preset's values as the
    // base for manual changes.
    ApplyPreset(preset, preview);
    preview.EnablePresets = enabled;
    for (size_t i = 0; i < m_listbook->GetPageCount(); ++i) {
        // The cast gives null for a page that knows nothing of presets. Such pages, and those that
        // do not show a config copy, are left as they are.
        PresetAwarePanel* page = dynamic_cast<PresetAwarePanel*>(m_listbook->GetPage(i));
        if (page && page->ShowsConfigCopy()) page->ShowConfig(preview, 3);
    }
    // Must come after the loop: the pages get the real state of the box, whereas the menus are
    // drawn as if presets were on, even with the box cleared.
    preview.EnablePresets = true;
    ShowConfigInMenus(preview);
}

void EmulationSettingsDialog::BeforeApply() {
    g_Conf->EnablePresets = m_check_presets->GetValue();
    g_Conf->PresetIndex = m_slider->GetValue();
    MainFrame* frame = CurrentMainFrame();
    if (!frame) return;
    wxMenuBar* bar = frame->GetMenuBar();
    wxMenuItem* patches = bar ? bar->FindItem(MenuId_EnablePatches) : nullptr;
    // Taken from the tick in the main menu, which a preview may have redrawn. With a frame but no
    // such item the flag becomes false; without a frame the method has already returned and the
    // flag keeps its value.
    g_Conf->EmuOptions.EnablePatches = patches && patches->IsChecked();
}

void EmulationSettingsDialog::RestoreMenus() {
    ShowConfigInMenus(*g_Conf);
}

void EmulationSettingsDialog::BeforeCancel() {
    RestoreMenus();
}

void EmulationSettingsDialog::OnClose(wxCloseEvent& evt) {
    // The close box drops a preview as Cancel does: the menus must not keep showing it.
    RestoreMenus();
    // Lets the remaining close handlers run; without it the event would end here and the dialog
    // would not go through its normal closing.
    evt.Skip();
}

EmulationSettingsDialog* OpenEmulationSettingsDialog(wxWindow* parent) {
    // The overrides notice looks the dialog up by this same key to find its parent, so the two
    // strings must stay equal.
    return OpenDialogByKey<EmulationSettingsDialog>(L"CoreSettings", parent);
}

void ShowSysConfigOverridesNotice() {
    // Tested again because the constructor only queues this call, and the overrides may have been
    // cleared before it runs.
    if (!SysConfigOverridden()) return;
    wxDialogWithHelpers dialog(FindDialogByKey(L"CoreSettings"),
                               wxGetTranslation(L"Config Overrides Warning"));
    kxTextLabel& text = dialog.MakeLabel(TranslateText(
        L"!Panel:HasHacksOverrides",
        L"Warning!  You are running ORLIX with command line options that override your "
        L"configured settings.  These command line options will not be reflected in the "
        L"Settings dialog, and will be disabled if you apply any changes here."));
    dialog.GetSizer()->Add(&text, wxSizerFlags().Expand());
    // OK is the only button, so the answer is not needed. Once the user ticks the box, later calls
    // return without showing the notice until ResetRememberedAnswers clears the stored answer.
    AskWithDontShowAgain(dialog, DialogButtonSet().OK(), L"Dialog.SysConfig.Overrides");
}
