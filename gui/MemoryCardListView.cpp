/*
 * Reads memory card files from disk into slot entries and shows those entries as a virtual report
 * list. ExamineCardFile fills an entry; the list holds no row data of its own but asks its source
 * for the slot whenever a cell is drawn, so a changed entry shows after a repaint. The source
 * pointer, the row count and the highlighted row are the state that the paint callbacks depend on.
 */
#include "MemoryCardDialogs.h"

#include "AppConfig.h"

#include "Utilities/Console.h"
#include "Utilities/IniInterface.h"

#include <wx/ffile.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

// ---- the card files ----

wxFileName CardSlotFile(const wxDirName& folder, uint slot) {
    // Only the name and extension of the configured file count: a directory stored with it is
    // dropped in favour of the given folder.
    return folder.CombineFile(g_Conf->Mcd[slot].Filename.GetFullName());
}

namespace {

// The birth time where the file system keeps one; invalid otherwise. The inode change time
// is no stand-in: it moves with every rename and permission change.
wxDateTime BirthTime(const wxFileName& file) {
    struct statx info;
    if (statx(AT_FDCWD, file.GetFullPath().fn_str(), 0, STATX_BTIME, &info) != 0)
        return wxDateTime();
    // A successful statx does not promise a birth time; the returned mask tells which fields were
    // filled in.
    if (!(info.stx_mask & STATX_BTIME)) return wxDateTime();
    return wxDateTime(time_t(info.stx_btime.tv_sec));
}

} // namespace

// On a false return only the two flags were reset: name, size and dates keep what the entry held
// before, so test IsPresent before using them. An unformatted card still returns true.
bool ExamineCardFile(const wxFileName& file, CardSlotInfo& entry) {
    entry.IsPresent = false;
    entry.IsFormatted = false;

    const wxString path = file.GetFullPath();
    if (!file.FileExists()) return false;
    MainConsole.WriteLine(path);

    // What cannot be read is told by the entry, not by the toolkit's log window.
    wxLogNull quiet;
    wxFFile card;
    if (!card.Open(path, L"rb")) return false;
    const wxFileOffset length = card.Length();
    // A failed Length() gives -1, which also falls below this limit and is rejected here.
    if (length < 540672) {
        MainConsole.WriteWarning(L"... MemoryCard appears to be truncated.  Ignoring.");
        return false;
    }
    entry.IsPresent = true;
    entry.Filename = file;
    // Whole units, rounded down: 8650752 / 1081344 = 8.
    entry.SizeMb = u32(length / 1081344);

    static const char signature[] = "Sony PS2 Memory Card Format";
    char head[sizeof(signature) - 1];
    // Compares 27 bytes, without the terminating zero. A short read fails the first test, so
    // memcmp never sees a partly filled buffer.
    entry.IsFormatted = card.Read(head, sizeof(head)) == sizeof(head) &&
                        std::memcmp(head, signature, sizeof(head)) == 0;

    wxDateTime modified;
    if (file.GetTimes(nullptr, &modified, nullptr)) entry.DateModified = modified;
    entry.DateCreated = BirthTime(file);
    return true;
}

// ---- the list view ----

CardSlotListViewBase::CardSlotListViewBase(wxWindow* parent)
    : wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL, wxDefaultValidator, L"listCtrl") {}

// The pointer is stored before the count is set because CardSlotListView::SetSlotCount forces the
// count to 0 while there is no source. The source must stay alive as long as it is set here.
void CardSlotListViewBase::SetSource(ICardSlotSource* source) {
    m_source = source;
    SetSlotCount(source ? source->SlotCount() : 0);
}

// One routine serves both directions: width starts as the current width, which is what a save
// passes on, and only a load applies it to the control.
void CardSlotListViewBase::LoadSaveColumnWidths(IniAccessor& ini) {
    const int columns = GetColumnCount();
    for (int col = 0; col < columns; ++col) {
        const CardSlotColumn& info = ColumnInfo(col);
        int width = GetColumnWidth(col);
        ini.Entry(wxString::Format(L"ColumnWidth_%s", info.Name), width, info.DefaultWidth);
        if (ini.IsLoading()) SetColumnWidth(col, width);
    }
}

// Repaints both the row losing the highlight and the one gaining it. The range checks allow -1 for
// no row and an old row that a shrunken list no longer has.
void CardSlotListViewBase::SetDropHighlight(int row) {
    if (row == m_dropHighlight) return;
    if (m_dropHighlight >= 0 && m_dropHighlight < GetItemCount()) RefreshItem(m_dropHighlight);
    m_dropHighlight = row;
    if (row >= 0 && row < GetItemCount()) RefreshItem(row);
}

namespace {

// The order must match the case numbers in OnGetItemText. The untranslated names also form the
// settings keys (ColumnWidth_Slot), so renaming a column abandons its saved width.
const CardSlotColumn columns[] = {
    {L"Slot", 48, wxLIST_FORMAT_CENTER},       {L"Status", 96, wxLIST_FORMAT_CENTER},
    {L"Size", 72, wxLIST_FORMAT_LEFT},         {L"Formatted", 96, wxLIST_FORMAT_CENTER},
    {L"Modified", 120, wxLIST_FORMAT_LEFT},    {L"Created", 120, wxLIST_FORMAT_LEFT},
    {L"Filename", 256, wxLIST_FORMAT_LEFT},
};

wxString DateText(bool present, const wxDateTime& date) {
    if (!present || !date.IsValid()) return wxGetTranslation(L"N/A");
    return date.Format(L"%x");
}

} // namespace

CardSlotListView::CardSlotListView(wxWindow* parent) : CardSlotListViewBase(parent) {
    CreateColumns();
}

void CardSlotListView::CreateColumns() {
    for (int col = 0; col < int(WXSIZEOF(columns)); ++col)
        InsertColumn(col, wxGetTranslation(columns[col].Name), columns[col].Align,
                     columns[col].DefaultWidth);
}

const CardSlotColumn& CardSlotListView::ColumnInfo(int column) const {
    return columns[column];
}

void CardSlotListView::SetSlotCount(int count) {
    if (!m_source) count = 0;
    SetItemCount(count);
    Refresh();
}

wxString CardSlotListView::OnGetItemText(long item, long column) const {
    if (!m_source) return wxListView::OnGetItemText(item, column);
    const CardSlotInfo& entry = m_source->SlotAt(int(item));
    switch (column) {
    case 0:
        return wxString::Format(L"%u", uint(item + 1));
    case 1:
        if (!entry.IsPresent) return wxGetTranslation(L"Missing");
        return wxGetTranslation(entry.IsEnabled ? L"Enabled" : L"Disabled");
    case 2:
        return entry.IsPresent ? wxString::Format(L"%u MB", entry.SizeMb)
                               : wxGetTranslation(L"N/A");
    case 3:
        return wxGetTranslation(entry.IsFormatted ? L"Yes" : L"No");
    case 4:
        return DateText(entry.IsPresent, entry.DateModified);
    case 5:
        return DateText(entry.IsPresent, entry.DateCreated);
    case 6: {
        if (!entry.Filename.IsOk()) return wxString();
        // Both folders are normalized first, so that a relative and an absolute spelling of the
        // same folder compare equal. Cards outside the configured folder show their full path.
        wxDirName folder(entry.Filename.GetPath());
        folder.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
        wxDirName cards(g_Conf->Folders.MemoryCards);
        cards.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
        if (folder == cards) return entry.Filename.GetFullName();
        return entry.Filename.GetFullPath();
    }
    default:
        return wxString();
    }
}

int CardSlotListView::OnGetItemImage(long) const {
    return -1;
}

int CardSlotListView::OnGetItemColumnImage(long item, long column) const {
    return column == 0 ? OnGetItemImage(item) : -1;
}

wxItemAttr* CardSlotListView::OnGetItemAttr(long item) const {
    if (!m_source) return nullptr;
    // One record for every row: the control copies what it needs while painting.
    static wxItemAttr attr;
    // Start blank, or the colours of the row drawn before would carry over to this one.
    attr = wxItemAttr();
    if (!m_source->SlotAt(int(item)).IsPresent) attr.SetTextColour(*wxLIGHT_GREY);
    if (item == m_dropHighlight) attr.SetBackgroundColour(wxColour(L"Wheat"));
    return &attr;
}
