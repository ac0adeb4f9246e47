#pragma once

// The memory-card manager: the list of the eight card slots with what is on disk behind
// each, the operations that change the card files (create, delete, copy and swap by drag
// and drop), the dialog that creates a blank card, and the memory-card options. The slots
// keep their configured file names; only the enable flags, the card folder and the options
// are settings edited here. Main thread.

#include "ConfigDialogs.h"
#include "FolderScanPanel.h"
#include "SettingsDialogs.h"

#include "Utilities/Path.h"

#include <wx/datetime.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/listctrl.h>

class DirPicker;
class IniAccessor;
class kxCheckOption;
class kxRadioGroup;
class wxButton;

// What the list shows of one slot.
struct CardSlotInfo {
    bool IsPresent = false;   // a card file was found and is large enough
    bool IsEnabled = false;   // the card is to be mounted
    bool IsFormatted = false; // the file starts with the card-format signature
    u32 SizeMb = 0;           // the file's length / 1,081,344
    wxDateTime DateCreated;   // invalid until read (or when the system keeps no birth time)
    wxDateTime DateModified;
    int Slot = -1; // the slot index, -1 until examined
    wxFileName Filename;
};

// The card file of a slot inside a card folder: the folder joined with the name and
// extension of the slot's configured file name, whatever folder that name may carry, so
// that no configured name reaches outside the folder.
wxFileName CardSlotFile(const wxDirName& folder, uint slot);

// Examines one card file into the entry; true when the card is present.
bool ExamineCardFile(const wxFileName& file, CardSlotInfo& entry);

// The list view's view of its panel.
class ICardSlotSource {
public:
    virtual void PostRefresh() = 0;
    virtual int SlotCount() const = 0;
    virtual CardSlotInfo& SlotAt(int row) = 0;
    virtual const CardSlotInfo& SlotAt(int row) const = 0;
    virtual wxDirName CardFolder() const = 0;

protected:
    virtual ~ICardSlotSource() = default;
};

struct CardSlotColumn {
    const wxChar* Name; // untranslated: also the key of its saved width
    int DefaultWidth;
    wxListColumnFormat Align;
};

// A virtual report list: rows are computed from the source when painted.
class CardSlotListViewBase : public wxListView {
public:
    explicit CardSlotListViewBase(wxWindow* parent);

    virtual void SetSlotCount(int count) = 0;
    virtual void SetSource(ICardSlotSource* source);
    // Exchanges the column widths with the accessor under "ColumnWidth_<name>".
    virtual void LoadSaveColumnWidths(IniAccessor& ini);
    virtual const CardSlotColumn& ColumnInfo(int column) const = 0;
    virtual ICardSlotSource* Source() const { return m_source; }
    virtual void SetDropHighlight(int row);

    int GetDropHighlight() const { return m_dropHighlight; }

protected:
    ICardSlotSource* m_source = nullptr;
    int m_dropHighlight = -1;
};

class CardSlotListView : public CardSlotListViewBase {
public:
    explicit CardSlotListView(wxWindow* parent);

    void SetSlotCount(int count) override;
    const CardSlotColumn& ColumnInfo(int column) const override;

    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    int OnGetItemColumnImage(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

protected:
    void CreateColumns();
};

// The dragged data: one slot index, in a format of its own.
class CardSlotDragData : public wxDataObjectSimple {
public:
    CardSlotDragData();

    static const wxDataFormat& Format();

    size_t GetDataSize() const override { return sizeof(m_slot); }
    bool GetDataHere(void* buf) const override;
    bool SetData(size_t len, const void* buf) override;

    int GetSlot() const { return m_slot; }
    void SetSlot(int slot) { m_slot = slot; }

private:
    s32 m_slot = -1;
};

class CardSlotDropTarget : public wxDropTarget {
public:
    explicit CardSlotDropTarget(CardSlotListViewBase* view);

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

    // Copies (wxDragCopy) or swaps (wxDragMove) the two slots' card files; the result the
    // list refreshes after, or wxDragNone.
    virtual wxDragResult OnSlotDropped(const CardSlotInfo& src, const CardSlotInfo& dest,
                                       wxDragResult result);

protected:
    int RowAt(wxCoord x, wxCoord y) const;
    wxDragResult CopyCard(const CardSlotInfo& src, const CardSlotInfo& dest);
    wxDragResult SwapCards(const CardSlotInfo& src, const CardSlotInfo& dest);
    // One rename of a swap (wxRenameFile).
    virtual bool MoveCardFile(const wxString& from, const wxString& to, bool overwrite);

    CardSlotListViewBase* m_view;
    CardSlotDragData* m_data; // owned by the base
};

// The folder picker, the list and the "Refresh list" button.
class MemoryCardListPanel : public FolderScanPanel, public ICardSlotSource {
public:
    explicit MemoryCardListPanel(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;

    void PostRefresh() override;
    wxDirName CardFolder() const override;

    void SetMultitap(uint port, bool enabled) { m_multitap[port] = enabled; }
    bool GetMultitap(uint port) const { return m_multitap[port]; }
    CardSlotListViewBase* GetListView() const { return m_listview; }
    DirPicker* GetFolderPicker() const { return m_folderPicker; }

protected:
    DirPicker* m_folderPicker;
    CardSlotListViewBase* m_listview = nullptr;
    wxButton* m_refreshButton;
    wxBoxSizer* m_leftButtons;
    wxBoxSizer* m_rightButtons;
    bool m_multitap[2] = {false, false};
};

// The eight slots, their examination and the slot buttons.
class MemoryCardSlotListPanel : public MemoryCardListPanel {
public:
    explicit MemoryCardSlotListPanel(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;
    void RebuildList() override;
    bool IsListCurrent() override;

    int SlotCount() const override;
    CardSlotInfo& SlotAt(int row) override { return m_cards[RowToSlot(row)]; }
    const CardSlotInfo& SlotAt(int row) const override { return m_cards[RowToSlot(row)]; }
    // The slot a row shows: 0 and 1, then the multitap slots of the enabled ports.
    uint RowToSlot(int row) const;

    CardSlotInfo& Card(uint slot) { return m_cards[slot]; }
    wxButton* GetCreateButton() const { return m_createButton; }
    wxButton* GetEnableButton() const { return m_enableButton; }

    void UpdateButtons();

protected:
    void ExamineAllSlots();
    void OnCreateOrDelete(wxCommandEvent& evt);
    void OnToggleEnabled(wxCommandEvent& evt);
    void OnBeginDrag(wxListEvent& evt);
    void OnContextMenu(wxListEvent& evt);
    void OnListSelection(wxListEvent& evt);
    int SelectedRow() const;
    // The deletion of a card file (wxRemoveFile).
    virtual bool RemoveCardFile(const wxString& path);

    CardSlotInfo m_cards[8];
    wxButton* m_createButton;
    wxButton* m_enableButton;
};

// Creates a blank card for a slot.
class NewMemoryCardDialog : public wxDialogWithHelpers {
public:
    NewMemoryCardDialog(wxWindow* parent, const wxDirName& folder, uint slot,
                        const wxString& filename = wxEmptyString);

    wxString GetDialogName() const override { return L"NewMemoryCard"; }
    wxFileName CardFile() const;
    kxRadioGroup* GetSizeChoice() const { return m_radio_CardSize; }
    kxCheckOption* GetNtfsOption() const { return m_check_CompressNTFS; }

protected:
    void CreateControls();
    void OnCreate(wxCommandEvent& evt);

    wxDirName m_mcdpath;
    wxString m_mcdfile;
    uint m_slot;
    kxRadioGroup* m_radio_CardSize = nullptr;
    kxCheckOption* m_check_CompressNTFS = nullptr;
};

// The multitaps, the savestate backup and the ejection on loading a savestate.
class McdOptionsPage : public BaseApplicablePanel {
public:
    explicit McdOptionsPage(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;

protected:
    kxCheckOption* m_check_Multitap[2];
    kxCheckOption* m_check_SavestateBackup;
    kxCheckOption* m_check_Ejection;
};

class MemoryCardDialog : public ListbookSettingsDialog {
public:
    explicit MemoryCardDialog(wxWindow* parent = nullptr);

    wxString GetDialogName() const override { return L"McdConfig"; }
    wxString& RememberedPageLabel() override;

    bool Show(bool show = true) override;
    int ShowModal() override;

    MemoryCardSlotListPanel* GetListPanel() const { return m_panel_mcdlist; }

protected:
    void OnMultitapClicked(wxCommandEvent& evt);

    MemoryCardSlotListPanel* m_panel_mcdlist;
};

MemoryCardDialog* OpenMemoryCardDialog(wxWindow* parent);
