#pragma once

// The BIOS selector: a page that lists the BIOS images of the BIOS folder by their
// descriptions and stores the chosen file, and the small dialog holding only that page that
// the application opens when the configured BIOS cannot be loaded. Main thread.

#include "FolderScanPanel.h"
#include "SettingsDialogs.h"

#include <wx/arrstr.h>

#include <memory>

class DirPicker;
class wxListBox;

class BiosListPage : public FolderScanPanel {
public:
    explicit BiosListPage(wxWindow* parent);

    void Apply() override;
    // The folder picker reloads itself; a new folder reaches the page through its event.
    void ReloadFromSettings() override {}

    void RebuildList() override;
    bool IsListCurrent() override;

    wxListBox* GetListBox() const { return m_ComboBox; }
    DirPicker* GetFolderPicker() const { return m_FolderPicker; }
    // Null until the first scan.
    const wxArrayString* GetFileList() const { return m_BiosList.get(); }

protected:
    std::unique_ptr<wxArrayString> m_BiosList;
    wxListBox* m_ComboBox = nullptr;
    DirPicker* m_FolderPicker = nullptr;
};

// "BIOS Selector": the page, OK and Cancel; a double-click on an image acts as OK.
class BiosChoiceDialog : public BaseApplicableDialog {
public:
    BiosChoiceDialog();

    wxString GetDialogName() const override { return L"BiosSelector"; }
    // The list is made current before the dialog shows.
    int ShowModal() override;

    BiosListPage* GetPage() const { return m_selector; }

protected:
    void OnOk(wxCommandEvent& evt);
    void OnListDoubleClicked(wxCommandEvent& evt);

    BiosListPage* m_selector = nullptr;
};

// The application's BIOS error handler's dialog: built, run modally and destroyed.
int RunBiosChoiceDialog();
