#include "FolderScanPanel.h"

#include <wx/filepicker.h>

FolderScanPanel::FolderScanPanel(wxWindow* parent) : BaseApplicablePanel(parent, wxVERTICAL) {
    // Through the virtual slot: a derived override is the one called.
    Bind(wxEVT_DIRPICKER_CHANGED, [this](wxFileDirPickerEvent& evt) { OnFolderChanged(evt); });
    Bind(wxEVT_SHOW, &FolderScanPanel::OnShown, this);
}

void FolderScanPanel::ForceRefresh() {
    IsListCurrent();
    RebuildList();
}

void FolderScanPanel::RefreshIfStale() {
    if (!IsListCurrent()) RebuildList();
}

void FolderScanPanel::OnFolderChanged(wxFileDirPickerEvent& evt) {
    // On to the dialog, where it lights Apply.
    evt.Skip();
    RefreshIfStale();
}

bool FolderScanPanel::Show(bool show) {
    if (show) RefreshIfStale();
    return BaseApplicablePanel::Show(show);
}

void FolderScanPanel::OnRefreshClicked(wxCommandEvent& evt) {
    evt.Skip();
    ForceRefresh();
}

void FolderScanPanel::OnShown(wxShowEvent& evt) {
    evt.Skip();
    if (evt.IsShown()) RefreshIfStale();
}
