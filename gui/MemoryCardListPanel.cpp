/*
 * Lists the card slots and carries out the changes to their files: creating, deleting, copying and
 * swapping. Examining the slots fills one entry per listed slot from the picker's folder and
 * connects the entries to the list, where RowToSlot translates rows into slots. A drag carries a
 * row number from OnBeginDrag to the drop target, which looks up both entries, copies or swaps the
 * files and then queues a refresh. The enable flags stay in the entries until Apply writes them to
 * g_Conf. Work on the files is done inside a CoreThreadCloseScope.
 */
#include "MemoryCardDialogs.h"

#include "AppConfig.h"
#include "AppCoreThreadScopes.h"
#include "BusyCursor.h"
#include "DirPicker.h"
#include "MessageBoxes.h"

#include "Utilities/Console.h"
#include "Utilities/IniInterface.h"
#include "Utilities/StringFormat.h"

#include "McdFile.h"

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/menu.h>

#include <cstring>

// ---- the dragged slot ----

const wxDataFormat& CardSlotDragData::Format() {
    // GTK takes a format by its id string: a private number has no name to offer.
    static const wxDataFormat format(L"application/x-orlix-card-slot");
    return format;
}

// Both ends of a drag build this object, one to send and one to receive, and they match through
// the shared format.
CardSlotDragData::CardSlotDragData() : wxDataObjectSimple(Format()) {}

// The buffer is sized by GetDataSize, so it has room for exactly the four bytes of the s32.
bool CardSlotDragData::GetDataHere(void* buf) const {
    std::memcpy(buf, &m_slot, sizeof(m_slot));
    return true;
}

// Data of another length is refused before anything is copied. The unsigned comparison covers both
// ends of the range: 7 passes, 8 fails, and -1 turns into 4294967295 and fails too. OnData still
// has to compare the value with the rows now listed.
bool CardSlotDragData::SetData(size_t len, const void* buf) {
    if (len != sizeof(m_slot)) return false;
    std::memcpy(&m_slot, buf, sizeof(m_slot));
    return u32(m_slot) < 8;
}

// ---- the drop target ----

CardSlotDropTarget::CardSlotDropTarget(CardSlotListViewBase* view)
    : wxDropTarget(new CardSlotDragData), m_view(view) {
    // The cast holds because the constructor has just handed this very object to the base.
    m_data = static_cast<CardSlotDragData*>(GetDataObject());
}

// HitTest gives a negative index where there is no item, so a point below the last row comes out
// as -1, the value the callers take as "no row".
int CardSlotDropTarget::RowAt(wxCoord x, wxCoord y) const {
    int flags = 0;
    const long row = m_view->HitTest(wxPoint(x, y), flags);
    return row >= 0 && row < m_view->GetItemCount() ? int(row) : -1;
}

// Over empty space the row is -1, which removes the highlight and also shows the user that a drop
// is not accepted there.
wxDragResult CardSlotDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def) {
    const int row = RowAt(x, y);
    m_view->SetDropHighlight(row);
    return row < 0 ? wxDragNone : def;
}

void CardSlotDropTarget::OnLeave() {
    m_view->SetDropHighlight(-1);
}

// Returning false ends the drop here; only after true does the toolkit go on to OnData.
bool CardSlotDropTarget::OnDrop(wxCoord x, wxCoord y) {
    return RowAt(x, y) >= 0;
}

wxDragResult CardSlotDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def) {
    m_view->SetDropHighlight(-1);
    const int row = RowAt(x, y);
    ICardSlotSource* source = m_view->Source();
    if (row < 0 || !source) return wxDragNone;
    // GetData fills m_data through SetData, so the slot may be read only after it has succeeded.
    if (!GetData()) return wxDragNone;
    const int dragged = m_data->GetSlot();
    if (dragged < 0 || dragged >= source->SlotCount()) return wxDragNone;

    // Both numbers are rows, and SlotAt turns them into entries. A result of wxDragNone means that
    // no refresh is needed; other results have the folder examined again.
    const wxDragResult result = OnSlotDropped(source->SlotAt(dragged), source->SlotAt(row), def);
    if (result != wxDragNone) source->PostRefresh();
    return result;
}

wxDragResult CardSlotDropTarget::OnSlotDropped(const CardSlotInfo& src, const CardSlotInfo& dest,
                                               wxDragResult result) {
    // A card dropped on itself needs no work, and an entry with Slot -1 has not been examined, so
    // no file name could be formed for it.
    if (src.Slot == dest.Slot || src.Slot < 0 || dest.Slot < 0) return wxDragNone;
    if (result != wxDragCopy && result != wxDragMove) return result;
    // The emulation may have the card files open: closed while they change.
    CoreThreadCloseScope closed;
    // Called before the work starts, so it holds for each way out of the copy or swap, a declined
    // question included.
    closed.AllowResume();
    return result == wxDragCopy ? CopyCard(src, dest) : SwapCards(src, dest);
}

wxDragResult CardSlotDropTarget::CopyCard(const CardSlotInfo& src, const CardSlotInfo& dest) {
    const wxDirName folder = m_view->Source()->CardFolder();
    const wxString srcfile = CardSlotFile(folder, src.Slot).GetFullPath();
    const wxString destfile = CardSlotFile(folder, dest.Slot).GetFullPath();

    // The question protects a formatted card only; an absent or unformatted destination is
    // overwritten without asking.
    if (dest.IsPresent && dest.IsFormatted) {
        const wxString text =
            wxString::Format(TranslateText(L"!Notice:Mcd:Overwrite",
                                           L"This will copy the contents of the memory card in "
                                           L"slot %u over the memory card in slot %u. All data "
                                           L"on the target slot will be lost.  Are you sure?"),
                             uint(src.Slot), uint(dest.Slot));
        if (!MessageBox_AskYesNo(wxGetTranslation(L"Overwrite memory card?"), text))
            return wxDragNone;
    }

    bool copied;
    {
        // The inner block ends the busy cursor and the log silence before a failure message is
        // shown. Overwriting is allowed in the copy because the question has been settled above.
        BusyCursorScope busy(Cursor_ReallyBusy);
        wxLogNull quiet;
        copied = wxCopyFile(srcfile, destfile, true);
    }
    if (!copied) {
        MessageBox_Notify(wxGetTranslation(L"Copy failed!"),
                          wxString::Format(TranslateText(L"!Notice:Mcd:Copy Failed",
                                                         L"Error!  Could not copy the memory card "
                                                         L"into slot %u.  The destination file "
                                                         L"is in use."),
                                           uint(dest.Slot)));
        return wxDragNone;
    }
    return wxDragCopy;
}

namespace {

// One step of a swap. The list runs forwards to swap, and backwards with from and to exchanged to
// undo.
struct Rename {
    wxString from, to;
};

} // namespace

// With overwrite false the rename fails when the target name is taken, instead of replacing that
// file.
bool CardSlotDropTarget::MoveCardFile(const wxString& from, const wxString& to, bool overwrite) {
    wxLogNull quiet;
    return wxRenameFile(from, to, overwrite);
}

wxDragResult CardSlotDropTarget::SwapCards(const CardSlotInfo& src, const CardSlotInfo& dest) {
    const wxDirName folder = m_view->Source()->CardFolder();
    const wxString srcfile = CardSlotFile(folder, src.Slot).GetFullPath();
    const wxString destfile = CardSlotFile(folder, dest.Slot).GetFullPath();
    const bool srcExists = wxFileExists(srcfile);
    const bool destExists = wxFileExists(destfile);
    // Two empty slots have nothing to exchange, which counts as success.
    if (!srcExists && !destExists) return wxDragMove;

    std::vector<Rename> steps;
    wxString tempfile;
    if (srcExists && destExists) {
        wxLogNull quiet;
        // The call creates an empty file to reserve the name. It lies in the card folder, so the
        // renames stay within one folder.
        tempfile = wxFileName::CreateTempFileName(folder.ToString() + L"/");
        if (tempfile.empty()) {
            steps.clear();
        } else {
            // With card A at the source and B at the destination: A goes to the temporary name, B
            // to the source name, then A to the destination name.
            steps = {{srcfile, tempfile}, {destfile, srcfile}, {tempfile, destfile}};
        }
    } else if (destExists) {
        steps = {{destfile, srcfile}};
    } else {
        steps = {{srcfile, destfile}};
    }

    // Every finished rename is undone in reverse when a later one fails, so that a failed
    // swap leaves both cards where they were and none under the temporary name.
    size_t done = 0;
    // No steps means that no temporary name could be had: nothing is moved, and the failure is
    // reported below.
    bool ok = !steps.empty();
    for (; ok && done < steps.size(); ++done) {
        // The destination's move onto the source's name must not replace anything: the
        // source has just moved away.
        if (!MoveCardFile(steps[done].from, steps[done].to, done != 1 || steps.size() != 3))
            ok = false;
        if (!ok) break;
    }
    if (ok) return wxDragMove;

    bool restored = true;
    for (size_t i = done; i-- > 0;)
        restored = MoveCardFile(steps[i].to, steps[i].from, true) && restored;
    // If the very first rename failed, the empty placeholder is still there and is removed. After
    // an undo that did not succeed the temporary file may hold a card, so it is kept.
    if (!tempfile.empty() && wxFileExists(tempfile) && restored) {
        wxLogNull quiet;
        wxRemoveFile(tempfile);
    }

    MainConsole.WriteError(L"(FileMcd) memory card swap failed.");
    ConsoleWriterTable::AddIndent(1);
    MainConsole.WriteError(L"Src : " + srcfile);
    MainConsole.WriteError(L"Dest: " + destfile);
    ConsoleWriterTable::AddIndent(-1);
    MessageBox_Notify(
        wxGetTranslation(L"Swap failed!"),
        wxString::Format(restored ? wxGetTranslation(L"Error!  Could not swap the memory cards in "
                                                     L"slots %u and %u.  Both cards were left "
                                                     L"as they were.")
                                  : wxGetTranslation(L"Error!  Could not swap the memory cards in "
                                                     L"slots %u and %u, nor put them back.  "
                                                     L"Check the memory card folder."),
                         uint(src.Slot), uint(dest.Slot)));
    // Reported as a move even after a failure, so that OnData refreshes the list and it shows what
    // is on disk now.
    return wxDragMove;
}

// ---- the list panel ----

MemoryCardListPanel::MemoryCardListPanel(wxWindow* parent) : FolderScanPanel(parent) {
    m_folderPicker = new DirPicker(this, FolderId_MemoryCards,
                                   wxGetTranslation(L"Select folder with PS2 memory cards"));
    m_refreshButton = new wxButton(this, wxID_ANY, wxGetTranslation(L"Refresh list"),
                                   wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                   L"button");
    m_refreshButton->Bind(wxEVT_BUTTON, &FolderScanPanel::OnRefreshClicked, this);
    // The sizers are only made here; the constructor of MemoryCardSlotListPanel places them, the
    // picker and the refresh button in the panel.
    m_leftButtons = new wxBoxSizer(wxHORIZONTAL);
    m_rightButtons = new wxBoxSizer(wxHORIZONTAL);
}

// The same LoadSaveColumnWidths call saves here and loads in the derived constructor; the kind of
// accessor decides. Both must use the same group name, or the saved widths are not found again.
void MemoryCardListPanel::Apply() {
    if (!m_listview) return;
    IniWriter ini(GetAppConfig());
    IniPathScope group(ini, L"MemoryCardListPanel");
    m_listview->LoadSaveColumnWidths(ini);
}

// The refresh is posted only when a multitap setting differs from the panel's flag, as that
// changes which slots are listed.
void MemoryCardListPanel::ReloadFromSettings() {
    const bool port0 = g_Conf->EmuOptions.MultitapPort0_Enabled;
    const bool port1 = g_Conf->EmuOptions.MultitapPort1_Enabled;
    if (port0 == m_multitap[0] && port1 == m_multitap[1]) return;
    m_multitap[0] = port0;
    m_multitap[1] = port1;
    PostRefresh();
}

// Queues a click of the refresh button rather than rebuilding at once, so a caller such as the
// drop target finishes with its entries before the list changes.
void MemoryCardListPanel::PostRefresh() {
    wxCommandEvent evt(wxEVT_BUTTON, m_refreshButton->GetId());
    evt.SetEventObject(m_refreshButton);
    m_refreshButton->GetEventHandler()->AddPendingEvent(evt);
}

// This is the folder now in the picker, which decides where cards are examined, created, copied
// and deleted.
wxDirName MemoryCardListPanel::CardFolder() const {
    return m_folderPicker->GetPath();
}

// ---- the slot list ----

namespace {

// The constructor binds these ids to the handlers the buttons use, except McdMenu_Relocate, whose
// entry is disabled in the menu.
enum {
    McdMenu_CreateOrDelete = 2184,
    McdMenu_ToggleEnabled = 2185,
    McdMenu_Relocate = 2186,
    McdMenu_Refresh = 2187,
};

} // namespace

MemoryCardSlotListPanel::MemoryCardSlotListPanel(wxWindow* parent) : MemoryCardListPanel(parent) {
    CardSlotListView* view = new CardSlotListView(this);
    m_listview = view;
    // The height leaves room for eight lines of text, one for each slot there can be: 128 pixels
    // at a character height of 16.
    view->SetMinSize(wxSize(view->GetMinWidth(), view->GetCharHeight() * 8));
    view->SetDropTarget(new CardSlotDropTarget(view));

    m_createButton = new wxButton(this, wxID_ANY, wxGetTranslation(L"Create"), wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, L"button");
    m_enableButton = new wxButton(this, wxID_ANY, wxGetTranslation(L"Mount"), wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, L"button");

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_leftButtons);
    row->AddStretchSpacer();
    row->Add(m_rightButtons);
    GetSizer()->Add(m_folderPicker, wxSizerFlags().Expand());
    GetSizer()->Add(m_listview, wxSizerFlags().Expand());
    GetSizer()->Add(row, wxSizerFlags().Expand());
    m_leftButtons->Add(m_refreshButton);
    m_leftButtons->Add(m_createButton);
    m_leftButtons->AddSpacer(2);
    m_leftButtons->Add(m_enableButton);

    {
        IniReader ini(GetAppConfig());
        IniPathScope group(ini, L"MemoryCardListPanel");
        m_listview->LoadSaveColumnWidths(ini);
    }

    m_listview->Bind(wxEVT_LIST_BEGIN_DRAG, &MemoryCardSlotListPanel::OnBeginDrag, this);
    m_listview->Bind(wxEVT_LIST_ITEM_SELECTED, &MemoryCardSlotListPanel::OnListSelection, this);
    m_listview->Bind(wxEVT_LIST_ITEM_DESELECTED, &MemoryCardSlotListPanel::OnListSelection, this);
    m_listview->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &MemoryCardSlotListPanel::OnContextMenu, this);
    m_enableButton->Bind(wxEVT_BUTTON, &MemoryCardSlotListPanel::OnToggleEnabled, this);
    m_createButton->Bind(wxEVT_BUTTON, &MemoryCardSlotListPanel::OnCreateOrDelete, this);
    Bind(wxEVT_MENU, &MemoryCardSlotListPanel::OnCreateOrDelete, this, McdMenu_CreateOrDelete);
    Bind(wxEVT_MENU, &MemoryCardSlotListPanel::OnToggleEnabled, this, McdMenu_ToggleEnabled);
    Bind(wxEVT_MENU, &FolderScanPanel::OnRefreshClicked, this, McdMenu_Refresh);

    // Nothing is selected yet, so this starts both slot buttons disabled.
    UpdateButtons();
}

int MemoryCardSlotListPanel::SlotCount() const {
    return 2 + (m_multitap[0] ? 3 : 0) + (m_multitap[1] ? 3 : 0);
}

// Slots 2 to 4 belong to the first port's multitap and 5 to 7 to the second's. With only the
// second enabled, rows 2 to 4 show slots 5 to 7, hence the 3 added. The row is not checked: it
// must lie between 0 and SlotCount() - 1.
uint MemoryCardSlotListPanel::RowToSlot(int row) const {
    // Port 2's multitap slots follow port 1's only when those are listed.
    if (row >= 2 && !m_multitap[0]) return uint(row + 3);
    return uint(row);
}

void MemoryCardSlotListPanel::Apply() {
    MemoryCardListPanel::Apply();
    CoreThreadCloseScope closed;
    closed.AllowResume();
    // Only what was looked at is known: a slot never examined keeps its stored flag.
    for (uint slot = 0; slot < 8; ++slot) {
        const CardSlotInfo& entry = m_cards[slot];
        if (entry.Slot < 0) continue;
        // A flag is stored as enabled only when the card was found, so a slot whose file is gone
        // is saved as disabled.
        g_Conf->Mcd[slot].Enabled = entry.IsEnabled && entry.IsPresent;
    }
}

// The enable flags are loaded for all eight slots, listed or not, so a slot that a multitap adds
// later already has its flag.
void MemoryCardSlotListPanel::ReloadFromSettings() {
    for (uint slot = 0; slot < 8; ++slot) m_cards[slot].IsEnabled = g_Conf->Mcd[slot].Enabled;
    MemoryCardListPanel::ReloadFromSettings();
}

void MemoryCardSlotListPanel::RebuildList() {
    ExamineAllSlots();
}

// Takes the source away from the list until ExamineAllSlots sets it again, and reports the list as
// out of date on each call. In between Source() may be null, which OnData checks.
bool MemoryCardSlotListPanel::IsListCurrent() {
    m_listview->SetSource(nullptr);
    return false;
}

void MemoryCardSlotListPanel::ExamineAllSlots() {
    const wxDirName folder = CardFolder();
    for (uint slot = 0; slot < 8; ++slot) {
        // The slots of a disabled multitap keep their earlier entry; if they were never examined,
        // Slot stays -1 and Apply leaves their setting alone.
        if (McdIsMultitapIndex(slot) && !m_multitap[McdIndexToPort(slot)]) continue;
        ExamineCardFile(CardSlotFile(folder, slot), m_cards[slot]);
        m_cards[slot].Slot = int(slot);
    }
    // Connected only after the loop, so the list does not read entries that are half filled. The
    // buttons follow because presence may have changed.
    m_listview->SetSource(this);
    UpdateButtons();
}

int MemoryCardSlotListPanel::SelectedRow() const {
    const long row = m_listview->GetFirstSelected();
    return row >= 0 && row < m_listview->GetItemCount() ? int(row) : -1;
}

void MemoryCardSlotListPanel::UpdateButtons() {
    if (!m_listview) return;
    const int row = SelectedRow();
    if (row < 0) {
        m_createButton->Disable();
        m_enableButton->Disable();
        return;
    }
    // IsPresent chooses the label here and the action in OnCreateOrDelete, so the button does what
    // it says.
    const CardSlotInfo& entry = SlotAt(row);
    m_createButton->Enable();
    m_createButton->SetLabel(wxGetTranslation(entry.IsPresent ? L"Delete" : L"Create"));
    m_createButton->SetToolTip(
        entry.IsPresent
            ? wxGetTranslation(L"Deletes the existing memory card from disk (all contents are lost).")
            : wxGetTranslation(L"Creates a new memory card in the empty slot."));

    m_enableButton->Enable(entry.IsPresent);
    m_enableButton->SetLabel(wxGetTranslation(entry.IsEnabled ? L"Disable" : L"Enable"));
    m_enableButton->SetToolTip(
        entry.IsEnabled ? wxGetTranslation(L"Disables the selected memory card, so that it will "
                                           L"not be seen by games or BIOS.")
                        : wxGetTranslation(L"Mounts the selected memory card, so that games can "
                                           L"see it again."));
}

void MemoryCardSlotListPanel::OnListSelection(wxListEvent& evt) {
    evt.Skip();
    UpdateButtons();
}

void MemoryCardSlotListPanel::OnContextMenu(wxListEvent& evt) {
    const int row = int(evt.GetIndex());
    wxMenu menu;
    if (row >= 0 && row < m_listview->GetItemCount()) {
        const CardSlotInfo& entry = SlotAt(row);
        menu.Append(McdMenu_CreateOrDelete,
                    wxGetTranslation(entry.IsPresent ? L"Delete" : L"Create new..."));
        menu.Append(McdMenu_ToggleEnabled,
                    wxGetTranslation(entry.IsEnabled ? L"Disable" : L"Enable"));
        // Relocating a card file is not offered yet: shown, but not to be chosen.
        menu.Append(McdMenu_Relocate, wxGetTranslation(L"Relocate file..."));
        menu.Enable(McdMenu_Relocate, false);
        menu.AppendSeparator();
    }
    menu.Append(McdMenu_Refresh, wxGetTranslation(L"Refresh List"));
    PopupMenu(&menu);
    // The row is checked again because a command chosen from the menu may have shortened the list.
    if (row >= 0 && row < m_listview->GetItemCount()) m_listview->RefreshItem(row);
    UpdateButtons();
}

void MemoryCardSlotListPanel::OnToggleEnabled(wxCommandEvent& evt) {
    evt.Skip();
    const int row = SelectedRow();
    if (row < 0) return;
    // SlotAt returns a reference, so this changes the entry itself; g_Conf is untouched until
    // Apply.
    SlotAt(row).IsEnabled = !SlotAt(row).IsEnabled;
    m_listview->RefreshItem(row);
    UpdateButtons();
}

void MemoryCardSlotListPanel::OnCreateOrDelete(wxCommandEvent&) {
    CoreThreadCloseScope closed;
    const int row = SelectedRow();
    if (row < 0) return;
    CardSlotInfo& entry = SlotAt(row);
    const uint slot = RowToSlot(row);

    if (!entry.IsPresent) {
        // Without a file name the dialog takes the slot's configured one, in the folder the list
        // shows.
        NewMemoryCardDialog dialog(this, CardFolder(), slot);
        // A newly created card is enabled at once, while cancelling leaves the slot disabled.
        entry.IsEnabled = dialog.ShowModal() != wxID_CANCEL;
    } else {
        bool confirmed = true;
        // As with copying, only a formatted card calls for a question; another file is deleted
        // directly.
        if (entry.IsFormatted) {
            const wxString text = wxString::Format(
                TranslateText(L"!Notice:Mcd:Delete",
                              L"You are about to delete the formatted memory card in slot %u. All "
                              L"data on this card will be lost!  Are you absolutely and quite "
                              L"positively sure?"),
                slot);
            confirmed = MessageBox_AskYesNo(wxGetTranslation(L"Delete memory card?"), text);
        }
        if (confirmed) {
            const wxString file = CardSlotFile(CardFolder(), slot).GetFullPath();
            if (!RemoveCardFile(file))
                MessageBox_Notify(
                    wxGetTranslation(L"Delete failed!"),
                    wxString::Format(wxGetTranslation(L"Error!  Could not delete the memory card "
                                                      L"in slot %u:\n\n%s"),
                                     slot, file));
        }
    }
    // Done after success, refusal and failure alike, so the entry again follows what is on disk.
    ForceRefresh();
    closed.AllowResume();
}

bool MemoryCardSlotListPanel::RemoveCardFile(const wxString& path) {
    wxLogNull quiet;
    return wxRemoveFile(path);
}

void MemoryCardSlotListPanel::OnBeginDrag(wxListEvent&) {
    const int row = SelectedRow();
    if (row < 0) return;
    // The drag carries the row: the drop side looks both rows up in the same list.
    CardSlotDragData data;
    // With only the second multitap on, dragging slot 5 sends 2, its row; OnData turns that back
    // into slot 5.
    data.SetSlot(row);
    wxDropSource source(data, m_listview);
    // Moves are permitted beside copies, and OnSlotDropped treats a move as a swap. The result is
    // not needed: the drop target has already changed the files, and nothing is left to remove at
    // the source.
    source.DoDragDrop(wxDrag_AllowMove);
}
