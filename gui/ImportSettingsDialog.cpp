/*
 * Asks whether existing settings are to be imported or overwritten, and acts on the answer. Both
 * action buttons run InitSettingsFiles first, with false to import and true to overwrite, and then
 * Finish, which sees to the BIOS folder and closes with wxID_OK. An exception from the first step
 * therefore skips the rest.
 */
#include "ImportSettingsDialog.h"

#include "AppConfig.h"
#include "TextLabels.h"
#include "WindowTools.h"

#include "Utilities/Console.h"
#include "Utilities/StringFormat.h"

#include <filesystem>
#include <system_error>

#include <wx/button.h>

ImportSettingsDialog::ImportSettingsDialog(wxWindow* parent)
    : wxDialogWithHelpers(parent, wxGetTranslation(L"Import Existing Settings?")) {
    ApplyMinWidth(440);

    const wxString appName = AppDisplayName();
    kxTextLabel& text = MakeLabel(wxString::Format(
        TranslateText(L"!Notice:ImportExistingSettings",
                      L"Existing %s settings have been found in the configured settings folder.  "
                      L"Would you like to import these settings or overwrite them with %s "
                      L"default values?\n\n(or press Cancel to select a different settings "
                      L"folder)"),
        appName, appName));

    wxButton* import = new wxButton(this, wxID_ANY, wxGetTranslation(L"Import"), wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, L"button");
    wxButton* overwrite =
        new wxButton(this, wxID_ANY, wxGetTranslation(L"Overwrite"), wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, L"button");
    // The stock id supplies a label for the empty text and is handled by wxDialog itself, which is
    // why no handler is bound to it below.
    wxButton* cancel = new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, L"button");
    // With wxID_ANY the toolkit picks the ids, so they are kept for the bindings below and for
    // callers.
    m_importId = import->GetId();
    m_overwriteId = overwrite->GetId();

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // A row takes no horizontal alignment of its items: the row itself is placed.
    const wxSizerFlags buttonFlags = wxSizerFlags(0).Border(wxALL, 4);
    row->Add(import, buttonFlags);
    row->AddSpacer(16);
    row->Add(overwrite, buttonFlags);
    row->AddSpacer(16);
    row->Add(cancel, buttonFlags);

    wxSizer& sizer = *GetSizer();
    sizer.AddSpacer(4);
    sizer.Add(&text, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.AddSpacer(12);
    sizer.Add(row, wxSizerFlags().Centre().Border(wxALL, 10));

    Bind(wxEVT_BUTTON, &ImportSettingsDialog::OnImport, this, m_importId);
    Bind(wxEVT_BUTTON, &ImportSettingsDialog::OnOverwrite, this, m_overwriteId);
}

void ImportSettingsDialog::OnImport(wxCommandEvent&) {
    InitSettingsFiles(false);
    Finish();
}

void ImportSettingsDialog::OnOverwrite(wxCommandEvent&) {
    InitSettingsFiles(true);
    Finish();
}

// The result of EnsureBiosFolder is not looked at: a folder that cannot be made is logged, and the
// dialog still ends with OK.
void ImportSettingsDialog::Finish() {
    EnsureBiosFolder();
    // Shown without a modal run (as tests do), the dialog hides with the same result.
    SetReturnCode(wxID_OK);
    EndDialog(wxID_OK);
}

bool EnsureBiosFolder() {
    const wxDirName folder = g_Conf->Folders.Get(FolderId_Bios);
    if (folder.Exists()) return true;
    std::error_code error;
    // Missing parent folders are made too. This overload reports file system errors through error
    // instead of throwing; its bool is no test of success, as it is also false when the folder
    // already exists.
    std::filesystem::create_directories(std::string(folder.ToString().utf8_str()), error);
    if (!error) return true;
    MainConsole.WriteWarning(wxString::Format(L"Could not create the BIOS folder '%s': %s",
                                              folder.ToString(),
                                              wxString::FromUTF8(error.message())));
    return false;
}
