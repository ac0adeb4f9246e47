/*
 * Builds the appearance and components dialogs as listbooks of settings pages, and warns when
 * command line options override what the components dialog shows. Each dialog's constructor
 * creates the listbook, adds the pages with their icons, puts the listbook in the sizer and ends
 * with the OK and Cancel buttons. The page labels to remember are strings inside g_Conf, which
 * must therefore exist while the dialogs are in use.
 */
#include "ConfigDialogs.h"

#include "AppBoot.h"
#include "AppConfig.h"
#include "AppImages.h"
#include "BiosSelector.h"
#include "BusyCursor.h"
#include "DirPicker.h"
#include "PluginSelector.h"
#include "TextLabels.h"
#include "DontShowAgain.h"
#include "MessageBoxes.h"

#include <wx/button.h>

// --------------------------------------------------------------------------------------
//  AppearanceDialog
// --------------------------------------------------------------------------------------

AppearanceDialog::AppearanceDialog(wxWindow* parent)
    : ListbookSettingsDialog(FormatWithAppName(wxGetTranslation(L"Appearance/Themes - %s")), parent,
                             400) {
    BusyCursorScope busy(Cursor_ReallyBusy);
    CreateListbook(AppImages_ConfigIcons());
    AddPage<AppearancePage>(L"Appearance", AppImages_ImageIds().Config.Appearance);
    GetSizer()->Add(m_listbook, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 2));
    AddOkCancel();
}

// Returns a reference into g_Conf, not a copy, so a label assigned through it lands in the
// settings record itself; a reference kept while that record is replaced would dangle.
wxString& AppearanceDialog::RememberedPageLabel() {
    return g_Conf->AppSettingsTabName;
}

// --------------------------------------------------------------------------------------
//  AppearancePage
// --------------------------------------------------------------------------------------

AppearancePage::AppearancePage(wxWindow* parent) : BaseApplicablePanel(parent, wxVERTICAL) {
    // The questions' "do not show again" box promises that the settings panels can undo it.
    wxButton* reset =
        new wxButton(this, wxID_ANY, wxGetTranslation(L"Reset remembered answers"),
                     wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
    reset->SetToolTip(
        wxGetTranslation(L"Every question you asked not to be shown again will be asked again."));
    reset->Bind(wxEVT_BUTTON, &AppearancePage::OnResetAnswers, this);
    GetSizer()->Add(reset, wxSizerFlags().Border(wxALL, 8));
}

void AppearancePage::OnResetAnswers(wxCommandEvent& evt) {
    evt.Skip();
    // Only a Yes clears the remembered answers.
    if (MessageBox_AskYesNo(wxGetTranslation(L"Reset remembered answers"),
                            wxGetTranslation(L"Ask again every question whose answer was "
                                             L"remembered?")))
        ResetRememberedAnswers();
}

// --------------------------------------------------------------------------------------
//  ComponentsSelectorDialog
// --------------------------------------------------------------------------------------

ComponentsSelectorDialog::ComponentsSelectorDialog(wxWindow* parent)
    : ListbookSettingsDialog(FormatWithAppName(wxGetTranslation(L"Components Selectors - %s")),
                             parent, 600) {
    BusyCursorScope busy(Cursor_ReallyBusy);
    CreateListbook(AppImages_ConfigIcons());
    const AppImageIds::ConfigIds& icons = AppImages_ImageIds().Config;
    AddPage<PluginSelectorPanel>(L"Plugins", icons.Plugins);
    AddPage<BiosListPage>(L"BIOS", icons.Cpu);
    AddPage<FoldersPage>(L"Folders", icons.Paths);
    GetSizer()->Add(m_listbook, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 2));
    AddOkCancel();
    // CallAfter puts the notice off until the event loop runs, so its modal box does not open
    // while this constructor is still building. The lambda captures nothing and stays valid even
    // if the dialog is gone by then.
    if (HasPluginOverride()) wxTheApp->CallAfter([] { ShowComponentsOverridesNotice(); });
}

wxString& ComponentsSelectorDialog::RememberedPageLabel() {
    return g_Conf->ComponentsTabName;
}

ComponentsSelectorDialog* OpenComponentsSelectorDialog(wxWindow* parent) {
    return OpenDialogByKey<ComponentsSelectorDialog>(L"AppSettings", parent);
}

bool HasPluginOverride() {
    // One part of a file name is enough: a path such as plugins/ has no name or extension but one
    // directory, so it counts as an override.
    for (const wxFileName& file : AppOverrides.Filenames)
        if (file.HasVolume() || file.GetDirCount() > 0 || file.HasName() || file.HasExt())
            return true;
    return false;
}

void ShowComponentsOverridesNotice() {
    // Tested here again because the call from the constructor runs later, when the overrides may
    // have been dropped.
    if (!HasPluginOverride()) return;
    wxDialogWithHelpers dialog(nullptr, wxGetTranslation(L"Components Overrides Warning"));
    kxTextLabel& text = dialog.MakeLabel(TranslateText(
        L"!Panel:HasPluginsOverrides",
        L"Warning!  You are running ORLIX with command line options that override your "
        L"configured plugin and/or folder settings.  These command line options will not be "
        L"reflected in the settings dialog, and will be disabled when you apply settings "
        L"changes here."));
    dialog.GetSizer()->Add(&text, wxSizerFlags().Expand());
    // The key names the remembered choice; changing it would make users who silenced the notice
    // see it again.
    AskWithDontShowAgain(dialog, DialogButtonSet().OK(), L"Dialog.ComponentsConfig.Overrides");
}

int RunComponentsSelectorDialog() {
    ComponentsSelectorDialog dialog(nullptr);
    dialog.SetName(L"Dialog:AppSettings");
    return dialog.ShowModal();
}
