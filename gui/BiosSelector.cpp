/*
 * Scans a folder for BIOS images, shows the recognised ones in a sorted list and writes the chosen
 * path into the settings. A scan replaces the stored file array, and the list rows refer to it by
 * index, so a changed scan has to be followed by a rebuild before a selection is read. In the
 * dialog, OK and a double-click take the same route: the group's commit calls the page's Apply,
 * and the dialog closes only when that succeeds.
 */
#include "BiosSelector.h"

#include "AppConfig.h"
#include "DirPicker.h"
#include "TextLabels.h"
#include "WindowTools.h"

#include "System/BiosTools.h"

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/listbox.h>
#include <wx/utils.h>

// --------------------------------------------------------------------------------------
//  BiosListPage
// --------------------------------------------------------------------------------------

BiosListPage::BiosListPage(wxWindow* parent) : FolderScanPanel(parent) {
    ApplyMinWidth(480);

    m_ComboBox = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxLB_SINGLE | wxLB_SORT | wxLB_NEEDED_SB, wxDefaultValidator,
                               L"listBox");
    m_FolderPicker = new DirPicker(this, FolderId_Bios, wxGetTranslation(L"BIOS Search Path:"),
                                   wxGetTranslation(L"Select folder with PS2 BIOS roms"));

    // The fixed-pitch family stands for the face the list was designed with.
    const wxFont base = m_ComboBox->GetFont();
    m_ComboBox->SetFont(wxFont(base.GetPointSize() + 1, wxFONTFAMILY_TELETYPE,
                               wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    // The best size is asked for after the font change, since it depends on the font; the 96 pixel
    // floor keeps an empty list from becoming too flat to use.
    m_ComboBox->SetMinSize(wxSize(wxDefaultCoord, std::max(m_ComboBox->GetBestSize().y, 96)));

    kxHeadingLabel& hint = m_FolderPicker->MakeHeadingLabel(
        wxGetTranslation(L"Click the Browse button to select a different folder where ORLIX "
                         L"will look for PS2 BIOS roms."));
    m_FolderPicker->GetSizer()->Insert(0, &hint, wxSizerFlags().Expand());

    wxButton* refresh = new wxButton(this, wxID_ANY, wxGetTranslation(L"Refresh list"),
                                     wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                     L"button");

    wxSizer& s = *GetSizer();
    s.Add(MakeStaticText(this, wxGetTranslation(L"Select a BIOS rom:")));
    s.Add(m_ComboBox, wxSizerFlags().Expand().Border(wxALL, 4));
    s.Add(refresh, wxSizerFlags().Border(wxLEFT, 4));
    s.AddSpacer(8);
    s.Add(m_FolderPicker, wxSizerFlags().Expand().Border(wxALL, 4));

    refresh->Bind(wxEVT_BUTTON, &FolderScanPanel::OnRefreshClicked, this);
}

// Compares a fresh scan with the previous one and keeps the fresh one either way. The first call
// returns false, as there is nothing to compare with. A missing folder gives an empty array, so a
// second scan of it counts as current. The comparison is by position: the same files in another
// order count as a change, because the indices held by the rows would no longer fit.
bool BiosListPage::IsListCurrent() {
    auto fresh = std::make_unique<wxArrayString>();
    const wxString folder = m_FolderPicker->GetPath().ToString();
    if (wxDir::Exists(folder)) {
        // Every plain, visible file: the pattern "*.*" would want a dot in the name here.
        wxDir dir(folder);
        wxString name;
        const wxFileName base = wxFileName::DirName(folder);
        for (bool more = dir.IsOpened() && dir.GetFirst(&name, wxEmptyString, wxDIR_FILES);
             more; more = dir.GetNext(&name))
            fresh->Add(wxFileName(base.GetPath(), name).GetFullPath());
    }
    const bool same = m_BiosList && *m_BiosList == *fresh;
    m_BiosList = std::move(fresh);
    return same;
}

// Rows carry positions in m_BiosList, not paths. With files a, b and c where b is no BIOS image,
// the list gets two rows carrying 0 and 2, and sorting by description may put 2 first. The row
// number is therefore no index into the array.
void BiosListPage::RebuildList() {
    if (!m_BiosList) return;
    m_ComboBox->Clear();
    const wxFileName configured(g_Conf->GetBiosFilePath());
    for (size_t i = 0; i < m_BiosList->size(); ++i) {
        wxString description;
        if (!IsBiosFile((*m_BiosList)[i], description)) continue;
        const int at = m_ComboBox->Append(description, reinterpret_cast<void*>(i));
        // When the configured file is not among the images, nothing is selected, and Apply rejects
        // until the user picks a row.
        if (wxFileName((*m_BiosList)[i]).SameAs(configured)) m_ComboBox->SetSelection(at);
    }
}

void BiosListPage::Apply() {
    // Without a scan the list says nothing about the user's choice, so the configured file stays
    // as it is.
    if (!m_BiosList) return;
    const int sel = m_ComboBox->GetSelection();
    if (sel == wxNOT_FOUND)
        throw Exception::CannotApplySettings(this)
            .SetDiagMsg(L"User did not specify a valid BIOS selection.")
            .SetUserMsg(TranslateText(
                L"!Notice:BIOS:InvalidSelection",
                L"Please select a valid BIOS.  If you are unable to make a valid selection "
                L"then press cancel to close the Configuration panel."));
    const size_t index = reinterpret_cast<size_t>(m_ComboBox->GetClientData(sel));
    g_Conf->BaseFilenames.Bios = wxFileName((*m_BiosList)[index]);
}

// --------------------------------------------------------------------------------------
//  BiosChoiceDialog
// --------------------------------------------------------------------------------------

BiosChoiceDialog::BiosChoiceDialog()
    : BaseApplicableDialog(nullptr, wxGetTranslation(L"BIOS Selector")) {
    m_selector = new BiosListPage(this);
    GetSizer()->Add(m_selector, wxSizerFlags().Expand().Border(wxALL, 4));
    AddOkCancel();
    Bind(wxEVT_BUTTON, &BiosChoiceDialog::OnOk, this, wxID_OK);
    Bind(wxEVT_LISTBOX_DCLICK, &BiosChoiceDialog::OnListDoubleClicked, this);
}

int BiosChoiceDialog::ShowModal() {
    m_selector->RefreshIfStale();
    return BaseApplicableDialog::ShowModal();
}

void BiosChoiceDialog::OnOk(wxCommandEvent& evt) {
    wxWindowDisabler disabler;
    // On to the default OK handling, which ends a modal run with OK and closes a modeless
    // dialog. A close request of our own would end a modal run with Cancel first.
    if (m_ApplyGroup.CommitAll()) evt.Skip();
}

// Sends the click to the OK button's own handler, from where it travels up to OnOk as a real click
// would, so the commit and the default closing are the same.
void BiosChoiceDialog::OnListDoubleClicked(wxCommandEvent& evt) {
    wxWindow* ok = FindWindow(wxID_OK);
    if (!ok) return;
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(ok);
    ok->GetEventHandler()->ProcessEvent(click);
    (void)evt;
}

int RunBiosChoiceDialog() {
    BiosChoiceDialog dialog;
    return dialog.ShowModal();
}
