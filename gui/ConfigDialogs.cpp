#include "ConfigDialogs.h"

#include "AppBoot.h"
#include "AppConfig.h"
#include "AppImages.h"
#include "BusyCursor.h"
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
    if (MessageBox_AskYesNo(wxGetTranslation(L"Reset remembered answers"),
                            wxGetTranslation(L"Ask again every question whose answer was "
                                             L"remembered?")))
        ResetRememberedAnswers();
}
