#pragma once

// The folder picker of the standard folders: the toolkit's picker, an optional "Use default
// setting" box (the folder then follows the current user mode's default) and a button that
// opens the folder in the file manager. On apply it offers to create a missing folder and
// stores the path and the use-default flag. `FoldersPage` holds three of them. Main thread.

#include "ApplicableSettings.h"
#include "Folders.h"

class kxCheckOption;
class wxDirPickerCtrl;
class wxButton;

// The folder in effect: its default while its use-default flag is set, else the
// configured one.
wxDirName GetFolderForId(FolderId id);

class DirPicker : public BaseApplicablePanel {
public:
    // Labelled: a static box with the use-default box.
    DirPicker(wxWindow* parent, FolderId folderid, const wxString& label,
              const wxString& dialogLabel);
    // Compact: no use-default box; the folder is stored with the flag clear.
    DirPicker(wxWindow* parent, FolderId folderid, const wxString& dialogLabel);

    wxDirName GetPath() const;
    bool Enable(bool enable = true) override;

    void Apply() override;
    void ReloadFromSettings() override;

    wxDirPickerCtrl* GetPicker() const { return m_pickerCtrl; }
    kxCheckOption* GetUseDefaultBox() const { return m_checkCtrl; }

protected:
    void Init(FolderId folderid, const wxString& dialogLabel, bool isCompact);
    void UseDefaultPath(bool useDefault);
    void OnUseDefaultToggled(wxCommandEvent& evt);
    void OnOpenInExplorer(wxCommandEvent& evt);
    void SetPickerPath(const wxDirName& path);
    // Creates the folder; rejects the apply, naming the folder and the system's error,
    // when that fails.
    void CreateFolderOrReject(const wxDirName& path);

    FolderId m_FolderId = FolderId_Plugins;
    wxDirPickerCtrl* m_pickerCtrl = nullptr;
    kxCheckOption* m_checkCtrl = nullptr;
    wxButton* m_openButton = nullptr;
};

// The "Folders" page: savestates, snapshots and logs.
class FoldersPage : public wxPanelWithHelpers {
public:
    explicit FoldersPage(wxWindow* parent);
};
