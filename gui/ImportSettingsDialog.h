#pragma once

// The first-time wizard's question when the chosen settings folder already holds settings
// files: import them, overwrite them with defaults, or cancel and choose another folder.
// Its two action buttons prepare the settings files before the dialog ends with OK.

#include "DialogBases.h"

class ImportSettingsDialog : public wxDialogWithHelpers {
public:
    explicit ImportSettingsDialog(wxWindow* parent);

    wxWindowID GetImportId() const { return m_importId; }
    wxWindowID GetOverwriteId() const { return m_overwriteId; }

protected:
    // Errors of the settings files leave these handlers (the dialog stays open).
    void OnImport(wxCommandEvent& evt);
    void OnOverwrite(wxCommandEvent& evt);
    // The BIOS folder made when missing, then the end with OK.
    void Finish();

    wxWindowID m_importId = wxID_ANY;
    wxWindowID m_overwriteId = wxID_ANY;
};

// Makes the BIOS folder of the settings when it is missing; a folder that cannot be made
// is logged as a warning naming it and the reason (the BIOS list would be empty without a
// word). False then.
bool EnsureBiosFolder();
