/*
 * Builds the memory-card settings window, its options page and the dialog that writes a blank card
 * file. The window stacks the slot list above the options page and links the two: a tick on a
 * multitap box is passed to the list right away, while the setting itself waits for the page's
 * Apply. Apply and ReloadFromSettings carry the options between the check boxes and g_Conf. The
 * creation dialog settles folder and file name in its constructor; its Create button then asks
 * before replacing a file, writes the card and closes the dialog only on success.
 */
#include "MemoryCardDialogs.h"

#include "AppConfig.h"
#include "CheckOptions.h"
#include "MessageBoxes.h"
#include "TextLabels.h"

#include "Utilities/StringFormat.h"

#include "McdFile.h"

#include <wx/button.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <cstdint>

// ---- creating a card ----

NewMemoryCardDialog::NewMemoryCardDialog(wxWindow* parent, const wxDirName& folder, uint slot,
                                         const wxString& filename)
    : wxDialogWithHelpers(parent, wxGetTranslation(L"Create new memory card")), m_slot(slot) {
    // The slot's configured path fills in what the caller left out: its folder when the given one
    // is not valid, its file name when the given name is empty. The slot list passes its own
    // folder and no name, so a card gets the slot's usual name in the folder being looked at.
    const wxFileName configured = g_Conf->GetMcdFilePath(slot);
    m_mcdpath = folder.IsOk() ? folder : wxDirName(configured.GetPath());
    m_mcdfile = filename.empty() ? configured.GetFullName() : filename;

    ApplyMinWidth(472);
    // Has to run before the layout below, because it makes the radio group and the check box that
    // go into the sizer; until then both pointers are null.
    CreateControls();
    m_radio_CardSize->Realize();

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* create = new wxButton(this, wxID_OK, wxGetTranslation(L"Create"));
    buttons->Add(create, wxSizerFlags(2));
    buttons->AddStretchSpacer(3);
    buttons->Add(new wxButton(this, wxID_CANCEL), wxSizerFlags(2));

    wxBoxSizer* inner = new wxBoxSizer(wxVERTICAL);
    const wxSizerFlags item = wxSizerFlags().Expand().Border(wxALL, 4);
    inner->Add(&MakeHeadingLabel(wxGetTranslation(L"New card will be saved to:")), item);
    // The path is shown whole: a wrapped path reads as two.
    wxStaticText* path = new wxStaticText(this, wxID_ANY, CardFile().GetFullPath(),
                                          wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE,
                                          L"cardPath");
    path->SetFont(path->GetFont().Bold());
    inner->Add(path, item);
    inner->Add(m_radio_CardSize, item);
    inner->Add(m_check_CompressNTFS, item);
    inner->AddSpacer(12);
    inner->Add(buttons, wxSizerFlags().Centre().Border(wxALL, 10));
    GetSizer()->Add(inner, wxSizerFlags().Expand().Border(wxALL, 4));

    // Bound on the button itself, the handler gets the click before the dialog's built-in handling
    // of wxID_OK. OnCreate does not skip the event, so that handling does not run, and a refused
    // replacement or a failed write leaves the dialog open.
    create->Bind(wxEVT_BUTTON, &NewMemoryCardDialog::OnCreate, this);
}

// The path shown in the dialog and the path OnCreate writes both come from here, so the two agree.
wxFileName NewMemoryCardDialog::CardFile() const {
    return m_mcdpath.CombineFile(m_mcdfile);
}

void NewMemoryCardDialog::CreateControls() {
    m_check_CompressNTFS = new kxCheckOption(
        this, wxGetTranslation(L"Use NTFS compression when creating this card."),
        TranslateText(L"!Panel:Mcd:NtfsCompress",
                      L"NTFS compression is built-in, fast, and completely reliable; and "
                      L"typically compresses memory cards very well (this option is highly "
                      L"recommended)."));
    // The setting is kept for the settings files' sake; this system compresses nothing.
    m_check_CompressNTFS->SetToolTip(
        wxGetTranslation(L"File compression is not available on this system."));
    // The box only displays the stored value, since it is disabled right after; OnCreate reads the
    // box and writes that value back.
    m_check_CompressNTFS->SetValue(g_Conf->McdCompressNTFS);
    m_check_CompressNTFS->Disable();

    const wxString common = wxGetTranslation(
        L"A typical size for 3rd-party memory cards which should work with most games.");
    const wxString sameFactor =
        wxGetTranslation(L"16 and 32 MB cards have roughly the same compatibility factor.");
    RadioGroupItem sizes[] = {
        RadioGroupItem(wxGetTranslation(L"8 MB [most compatible]"),
                       wxGetTranslation(L"This is the standard Sony-provisioned size, and is "
                                        L"supported by all games and BIOS versions."),
                       wxGetTranslation(L"Always use this option if you want the safest and "
                                        L"surest memory card behavior.")),
        RadioGroupItem(wxGetTranslation(L"16 MB"), common, sameFactor),
        RadioGroupItem(wxGetTranslation(L"32 MB"), common, sameFactor),
        RadioGroupItem(wxGetTranslation(L"64 MB"),
                       wxGetTranslation(L"Low compatibility warning: Yes it's very big, but may "
                                        L"not work with many games."),
                       wxGetTranslation(L"Use at your own risk.  Erratic memory card behavior is "
                                        L"possible (though unlikely).")),
    };
    // Matched by index with the items above: choice 2 is "32 MB" and carries 32 in SomeInt. A
    // further size needs an entry in both arrays and a new count in the loop and in the radio
    // group.
    const int megabytes[] = {8, 16, 32, 64};
    for (int i = 0; i < 4; ++i) sizes[i].SomeInt = megabytes[i];
    m_radio_CardSize = new kxRadioGroup(this, sizes, 4);
    m_radio_CardSize->SetSelection(0);
}

void NewMemoryCardDialog::OnCreate(wxCommandEvent&) {
    g_Conf->McdCompressNTFS = m_check_CompressNTFS->GetValue();
    // The selection is an index into the radio items, and the size is read from the chosen item:
    // the default, index 0, gives 8.
    const uint size = uint(m_radio_CardSize->Item(m_radio_CardSize->GetSelection()).SomeInt);
    const wxString path = CardFile().GetFullPath();

    // A card the component would open may sit at the path under another size: replacing it
    // loses the saves on it.
    if (wxFileExists(path) &&
        !MessageBox_AskYesNo(
            wxGetTranslation(L"Replace memory card?"),
            wxString::Format(wxGetTranslation(L"A file already exists at this path:\n\n%s\n\n"
                                              L"Replacing it loses everything stored on it.  "
                                              L"Replace it with a new, empty card?"),
                             path)))
        return;

    if (McdWriteBlankCardFile(path, size)) {
        // Shown without a modal loop the dialog only hides: the code is kept for the caller.
        SetReturnCode(wxID_OK);
        EndDialog(wxID_OK);
        return;
    }
    // The dialog is not ended here, so after the message the user can try again, for instance with
    // another size, or cancel.
    MessageBox_PostAndWait(wxGetTranslation(L"memory card creation error"),
                           wxGetTranslation(L"Error: The memory card could not be created."),
                           DialogButtonSet().OK());
}

// ---- the options ----

McdOptionsPage::McdOptionsPage(wxWindow* parent) : BaseApplicablePanel(parent, wxVERTICAL) {
    m_check_Ejection = new kxCheckOption(
        this, wxGetTranslation(L"Auto-eject memory cards when loading savestates"),
        TranslateText(L"!Panel:Mcd:EnableEjection",
                      L"Avoids memory card corruption by forcing games to re-index card "
                      L"contents after loading from savestates.  May not be compatible with all "
                      L"games."));
    m_check_SavestateBackup = new kxCheckOption(
        this, wxGetTranslation(L"Backup existing Savestate when creating a new one"));
    for (uint port = 0; port < 2; ++port) {
        m_check_Multitap[port] = new kxCheckOption(
            this, wxString::Format(wxGetTranslation(L"Enable Multitap on Port %u"), port + 1));
        // The port number itself is stored in the pointer, so nothing is allocated or freed. Port
        // 0 becomes a null pointer: null here means the first port, not missing data.
        m_check_Multitap[port]->SetClientData(reinterpret_cast<void*>(uintptr_t(port)));
        // The name counts from 0 although the label counts from 1: the box for "Port 1" is
        // "CheckBox::Multitap0". MemoryCardDialog looks the boxes up by this name, so both format
        // strings must change together.
        m_check_Multitap[port]->SetName(wxString::Format(L"CheckBox::Multitap%u", port));
    }

    const wxSizerFlags item = wxSizerFlags().Expand();
    GetSizer()->Add(m_check_Multitap[0], item);
    GetSizer()->Add(m_check_Multitap[1], item);
    GetSizer()->AddSpacer(4);
    GetSizer()->Add(m_check_SavestateBackup, item);
    GetSizer()->AddSpacer(4);
    GetSizer()->Add(m_check_Ejection, item);
}

// Until this runs, a multitap tick lives only in the box and in the list panel's own flags; g_Conf
// still holds the earlier choice.
void McdOptionsPage::Apply() {
    EmuCoreConfig& options = g_Conf->EmuOptions;
    options.MultitapPort0_Enabled = m_check_Multitap[0]->GetValue();
    options.MultitapPort1_Enabled = m_check_Multitap[1]->GetValue();
    options.BackupSavestate = m_check_SavestateBackup->GetValue();
    options.McdEnableEjection = m_check_Ejection->GetValue();
}

// The counterpart of Apply: an option added to one needs its line in the other. The constructor
// sets no values, so the boxes reflect the settings only after this has run.
void McdOptionsPage::ReloadFromSettings() {
    const EmuCoreConfig& options = g_Conf->EmuOptions;
    m_check_Multitap[0]->SetValue(options.MultitapPort0_Enabled);
    m_check_Multitap[1]->SetValue(options.MultitapPort1_Enabled);
    m_check_SavestateBackup->SetValue(options.BackupSavestate);
    m_check_Ejection->SetValue(options.McdEnableEjection);
}

// ---- the manager ----

MemoryCardDialog::MemoryCardDialog(wxWindow* parent)
    : ListbookSettingsDialog(wxGetTranslation(L"MemoryCard Manager"), parent, 600) {
    m_panel_mcdlist = new MemoryCardSlotListPanel(this);

    const wxSizerFlags item = wxSizerFlags().Expand().Border(wxALL, 4);
    wxSizer* sizer = GetSizer();
    sizer->Add(
        &MakeHeadingLabel(wxGetTranslation(
            L"Drag items over other items in the list to swap or copy memory cards.")),
        item);
    sizer->AddSpacer(4);
    sizer->Add(m_panel_mcdlist, item);
    sizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                                L"staticLine"),
               item);
    sizer->AddSpacer(4);
    sizer->Add(new McdOptionsPage(this), item);

    // The search by name needs the options page to exist, so it comes after the page is made. A
    // box that is not found is passed over, and its ticks then do not reach the list.
    for (uint port = 0; port < 2; ++port) {
        wxWindow* option =
            wxWindow::FindWindowByName(wxString::Format(L"CheckBox::Multitap%u", port), this);
        if (option) option->Bind(wxEVT_CHECKBOX, &MemoryCardDialog::OnMultitapClicked, this);
    }
    AddOkCancel();
}

// Returns the settings string itself, so a label written through the reference lands directly in
// g_Conf.
wxString& MemoryCardDialog::RememberedPageLabel() {
    return g_Conf->McdSettingsTabName;
}

void MemoryCardDialog::OnMultitapClicked(wxCommandEvent& evt) {
    evt.Skip();
    if (!m_panel_mcdlist) return;
    // The box's click is passed on by its option panel, which carries the port.
    wxWindow* option = dynamic_cast<wxWindow*>(evt.GetEventObject());
    while (option && !dynamic_cast<kxCheckOption*>(option)) option = option->GetParent();
    // The walk up the parents stops at the first kxCheckOption, or at null when there is none, in
    // which case the click is left to other handlers.
    auto* check = dynamic_cast<kxCheckOption*>(option);
    if (!check) return;
    const uint port = uint(reinterpret_cast<uintptr_t>(check->GetClientData()));
    // The flag is set before the refresh is queued, so the rebuild sees the new number of slots:
    // with both ports off, ticking the first takes the list from 2 rows to 5.
    m_panel_mcdlist->SetMultitap(port, check->GetValue());
    m_panel_mcdlist->PostRefresh();
}

// The check comes before the window appears; hiding it skips the check. ShowModal makes the same
// check for the modal way in.
bool MemoryCardDialog::Show(bool show) {
    if (show && m_panel_mcdlist) m_panel_mcdlist->RefreshIfStale();
    return ListbookSettingsDialog::Show(show);
}

int MemoryCardDialog::ShowModal() {
    if (m_panel_mcdlist) m_panel_mcdlist->RefreshIfStale();
    return ListbookSettingsDialog::ShowModal();
}

// The key is the same string that GetDialogName returns; the two have to stay equal.
MemoryCardDialog* OpenMemoryCardDialog(wxWindow* parent) {
    return OpenDialogByKey<MemoryCardDialog>(L"McdConfig", parent);
}
