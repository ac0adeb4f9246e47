#pragma once

// The base of the panels that list the files of one folder (plugins, BIOS images, memory
// cards). The base decides when the list is scanned again and the choices rebuilt: when the
// panel is shown, when its folder picker reports a new folder, and on a refresh button.
// Main thread.

#include "ApplicableSettings.h"

class wxFileDirPickerEvent;

class FolderScanPanel : public BaseApplicablePanel {
public:
    explicit FolderScanPanel(wxWindow* parent);

    virtual void ForceRefresh();
    virtual void RefreshIfStale();
    virtual void OnFolderChanged(wxFileDirPickerEvent& evt);
    // Refills the choices from the stored file list (which may be absent).
    virtual void RebuildList() = 0;
    // Scans the folder, stores the fresh list; true only when the shown list needs no
    // rebuild.
    virtual bool IsListCurrent() = 0;

    bool Show(bool show = true) override;

    // For the derived panels' refresh buttons.
    void OnRefreshClicked(wxCommandEvent& evt);

private:
    void OnShown(wxShowEvent& evt);
};
