// The memory-card manager on the real toolkit: the slot list read from a card folder, the
// multitap boxes, the enable flags written on OK, the card creation dialog, and the copy,
// swap and delete operations with their questions and failures.

#include "GuiInput.h"
#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include "AppBoot.h"
#include "AppConfig.h"
#include "CapturedConsole.h"
#include "CheckOptions.h"
#include "DialogAnswers.h"
#include "DirPicker.h"
#include "MemoryCardDialogs.h"
#include "AppCoreThreadScopes.h"

#include "McdFile.h"

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/frame.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace {

// The sizes written and expected below are multiples of this, and it is 32768 bytes more than
// 1048576. So 64 times it is 69206016, the length the creation test looks for, and half of it is
// 540672, the shortest file accepted as a card.
const u32 MB = 1081344;
const char Signature[] = "Sony PS2 Memory Card Format";



// Fills the file with 0xFF bytes and lays head over the start. Both the replaced range and head
// are cut to size, so the file is exactly size bytes long even when head is longer. The stream is
// a temporary, so the file is flushed and closed when the statement ends and can be examined at
// once.
void WriteCard(const wxString& path, size_t size, const std::string& head = std::string()) {
    std::string bytes(size, '\xFF');
    bytes.replace(0, std::min(head.size(), size), head.substr(0, size));
    std::ofstream(path.fn_str(), std::ios::binary).write(bytes.data(), std::streamsize(size));
}

// Keeps the 64 hex digits and drops the file name that sha256sum prints after them, so the sums of
// files at different paths can be compared.
std::string Sha(const wxString& path) {
    return RunTool({"sha256sum", std::string(path.fn_str())}).substr(0, 64);
}

// A card folder and the dialog opened as the main window's command opens it.
class MemoryCardDialogTest : public ::testing::Test {
protected:
    // Points the configuration at a fresh folder and gives all eight slots their default names,
    // enabled. No card file is made, so a slot reads as missing until a test writes its card.
    // Tests that need other settings change g_Conf after this and before Open.
    void SetUp() override {
        InitSettingsFiles(false);
        cards = home.WxPath() + L"/cards";
        wxMkdir(cards);
        g_Conf->Folders.UseDefaultMemoryCards = false;
        g_Conf->Folders.MemoryCards = wxDirName(cards);
        for (uint slot = 0; slot < 8; ++slot) {
            g_Conf->Mcd[slot].Filename = wxFileName(McdDefaultFileName(slot));
            g_Conf->Mcd[slot].Enabled = true;
        }
        GuiConfig_SaveAll();
    }
    void TearDown() override {
        // The pointer is null when the test never opened the dialog or has already closed it.
        if (dialog) {
            EXPECT_TRUE(DestroyAndWait(dialog));
        }
    }
    wxString Card(uint slot) const { return cards + L"/" + McdDefaultFileName(slot); }

    // Opens the dialog and waits until it has caught up with g_Conf. The multitap options must be
    // set before the call, because the wait compares the panel with them. When it returns, the
    // item count and the row order can be relied on.
    MemoryCardDialog* Open() {
        dialog = OpenMemoryCardDialog(nullptr);
        RunPendingEvents();
        // The panel reads the multitaps after it was built and relists later, through its
        // event queue.
        const EmuCoreConfig& options = g_Conf->EmuOptions;
        EXPECT_TRUE(RunLoopUntil([&] {
            return Panel().GetMultitap(0) == options.MultitapPort0_Enabled &&
                   Panel().GetMultitap(1) == options.MultitapPort1_Enabled &&
                   View().GetItemCount() == Panel().SlotCount();
        }));
        return dialog;
    }
    // Gone for good: the opener would find a dialog that is only waiting to be deleted.
    void Close() {
        // Destroy only schedules the deletion of a top-level window. The pointer is cleared at
        // once so that TearDown does not destroy the dialog a second time, and the loop then runs
        // until the window can no longer be found.
        dialog->Destroy();
        dialog = nullptr;
        EXPECT_TRUE(RunLoopUntil([] { return FindDialogByKey(L"McdConfig") == nullptr; }));
    }
    // Valid only between Open and Close, since it dereferences the dialog pointer. View, Cell and
    // Select go through it and have the same limit.
    MemoryCardSlotListPanel& Panel() const { return *dialog->GetListPanel(); }
    CardSlotListView& View() const {
        return *static_cast<CardSlotListView*>(Panel().GetListView());
    }
    wxString Cell(int row, int column) const { return View().OnGetItemText(row, column); }
    // Updates the buttons directly, so their labels and states match the row before the test reads
    // or clicks them, without waiting for a selection event.
    void Select(int row) {
        View().Select(row);
        Panel().UpdateButtons();
    }

    StatusBroadcasters broadcasters;
    SettingsHome home;
    wxString cards;
    MemoryCardDialog* dialog = nullptr;
};

// ---- examination ----

TEST_F(MemoryCardDialogTest, CardFilesAreExaminedByLengthAndSignature) {
    struct Case {
        const char* what;
        size_t length;
        std::string head;
        const wchar_t* status;
        const wchar_t* size;
        const wchar_t* formatted;
        bool warned;
    };
    // Row i is written to slot i. The signature is 27 characters long: the fourth case adds a 28th
    // byte that must not matter, while the fifth has a wrong 27th byte and so counts as
    // unformatted. 540672 bytes is half a megabyte of card and shows as 0 MB, because the size is
    // rounded down.
    const Case cases[] = {
        {"the shortest card", 540672, "", L"Enabled", L"0 MB", L"No", false},
        {"one byte short", 540671, "", L"Missing", L"N/A", L"No", true},
        {"8 MB", 8 * MB, "", L"Enabled", L"8 MB", L"No", false},
        {"signature, any 28th byte", 540672, std::string(Signature) + "?", L"Enabled", L"0 MB",
         L"Yes", false},
        {"a 26-byte signature", 540672, std::string(Signature, 26) + "X", L"Enabled", L"0 MB",
         L"No", false},
    };
    // With both multitaps on, all eight slots are listed and the row number equals the slot
    // number. The five cases take slots 0 to 4 and leave slot 5 without a file for the last check.
    g_Conf->EmuOptions.MultitapPort0_Enabled = true;
    g_Conf->EmuOptions.MultitapPort1_Enabled = true;
    for (size_t i = 0; i < std::size(cases); ++i)
        WriteCard(Card(uint(i)), cases[i].length, cases[i].head);

    // Must exist before Open, because the lines checked below are logged while the dialog examines
    // the files.
    CapturedConsole log;
    Open();
    ASSERT_EQ(8, View().GetItemCount());
    const std::vector<wxString> lines = log.Lines();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].status, Cell(int(i), 1));
        EXPECT_EQ(cases[i].size, Cell(int(i), 2));
        EXPECT_EQ(cases[i].formatted, Cell(int(i), 3));
        // The path is logged before the length is looked at; the warning follows it.
        auto at = std::find(lines.begin(), lines.end(), Card(uint(i)));
        ASSERT_NE(lines.end(), at);
        // The end is tested first, so at[1] is read only when a line follows the path.
        const bool warned = at + 1 != lines.end() &&
                            at[1] == L"... MemoryCard appears to be truncated.  Ignoring.";
        EXPECT_EQ(cases[i].warned, warned);
    }
    // No file: missing, nothing logged.
    EXPECT_EQ(L"Missing", Cell(5, 1));
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), Card(5)));
}

TEST_F(MemoryCardDialogTest, CellsAndColoursFollowTheEntry) {
    WriteCard(Card(0), 8 * MB);
    WriteCard(Card(1), 8 * MB);
    Open();
    // Changes the panel's own entry and not the configuration. The row must still read Disabled
    // after RebuildList below, so relisting has to keep the state of the entries it already has.
    Panel().Card(1).IsEnabled = false;
    // A card found outside the configured folder names its whole path.
    const wxString elsewhere = home.WxPath() + L"/elsewhere";
    wxMkdir(elsewhere);
    WriteCard(elsewhere + L"/other.ps2", 8 * MB);
    // Turning on the first multitap brings slots 2 to 4 into the list, which gives the test a row
    // for the outside card and a row with no card at all.
    g_Conf->EmuOptions.MultitapPort0_Enabled = true;
    Panel().SetMultitap(0, true);
    Panel().RebuildList();
    // Examines the outside file straight into the entry of slot 2, whose own default file does not
    // exist. Row 2 then has a card whose folder differs from the configured one.
    ExamineCardFile(wxFileName(elsewhere + L"/other.ps2"), Panel().Card(2));

    struct Row {
        int row;
        const wchar_t* slot;
        const wchar_t* status;
        wxString filename;
        bool grey;
    };
    const Row rows[] = {
        {0, L"1", L"Enabled", McdDefaultFileName(0), false},
        {1, L"2", L"Disabled", McdDefaultFileName(1), false},
        {2, L"3", L"Enabled", elsewhere + L"/other.ps2", false},
        {3, L"4", L"Missing", wxString(), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(r.slot, Cell(r.row, 0));
        EXPECT_EQ(r.status, Cell(r.row, 1));
        EXPECT_EQ(r.filename, Cell(r.row, 6));
        EXPECT_EQ(L"", Cell(r.row, 7));
        wxItemAttr* attr = View().OnGetItemAttr(r.row);
        ASSERT_TRUE(attr);
        EXPECT_EQ(r.grey, attr->HasTextColour());
        if (r.grey) {
            EXPECT_EQ(*wxLIGHT_GREY, attr->GetTextColour());
            EXPECT_EQ(L"N/A", Cell(r.row, 4));
            EXPECT_EQ(L"N/A", Cell(r.row, 5));
        } else {
            // The card files were written moments ago, so the date shown is today's in the
            // locale's short form.
            EXPECT_EQ(wxDateTime::Now().Format(L"%x"), Cell(r.row, 4));
        }
        EXPECT_FALSE(attr->HasBackgroundColour());
    }
    // The highlight adds a background to row 1 only. Row 0 is checked as well, to show that the
    // attribute of one row does not leak into the next.
    View().SetDropHighlight(1);
    EXPECT_EQ(wxColour(L"Wheat"), View().OnGetItemAttr(1)->GetBackgroundColour());
    EXPECT_FALSE(View().OnGetItemAttr(0)->HasBackgroundColour());
}

TEST_F(MemoryCardDialogTest, ColumnWidthsDefaultThenComeBackByTheirUntranslatedNames) {
    Open();
    const int defaults[] = {48, 96, 72, 96, 120, 120, 256};
    for (int col = 0; col < 7; ++col) EXPECT_EQ(defaults[col], View().GetColumnWidth(col));
    View().SetColumnWidth(6, 300);
    View().SetColumnWidth(0, 60);
    // Apply is what stores the widths. The file name column is then read back by its key with 0 as
    // the default, so a missing key cannot pass for the 300 set above.
    Panel().Apply();
    EXPECT_EQ(300, GetAppConfig()->ReadLong(L"/MemoryCardListPanel/ColumnWidth_Filename", 0));
    Close();
    Open();
    EXPECT_EQ(300, View().GetColumnWidth(6));
    EXPECT_EQ(60, View().GetColumnWidth(0));
    // A column that was not resized keeps its default of 96 after the reopening.
    EXPECT_EQ(96, View().GetColumnWidth(1));
}

// ---- the multitaps ----

TEST_F(MemoryCardDialogTest, RowsFollowTheMultitapsAndPortTwoListsItsOwnSlots) {
    struct Case {
        bool port0, port1;
        std::vector<int> slots;
    };
    // Slots 0 and 1 are listed in every case, slots 2 to 4 belong to the first multitap and 5 to 7
    // to the second. With the second alone, row 2 is slot 5, so a row number must not be used as a
    // slot number.
    const Case cases[] = {
        {false, false, {0, 1}},
        {true, false, {0, 1, 2, 3, 4}},
        {false, true, {0, 1, 5, 6, 7}},
        {true, true, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.port0 << c.port1);
        g_Conf->EmuOptions.MultitapPort0_Enabled = c.port0;
        g_Conf->EmuOptions.MultitapPort1_Enabled = c.port1;
        Open();
        ASSERT_EQ(int(c.slots.size()), View().GetItemCount());
        for (size_t row = 0; row < c.slots.size(); ++row)
            EXPECT_EQ(c.slots[row], Panel().SlotAt(int(row)).Slot);
        // Needed in each pass, since the opener returns a dialog that is still open, and that one
        // was built under the previous settings.
        Close();
    }
}

TEST_F(MemoryCardDialogTest, AMultitapClickRelistsAtOnceAndTheIniChangesOnOk) {
    Open();
    ASSERT_EQ(2, View().GetItemCount());
    auto* option = dynamic_cast<kxCheckOption*>(
        wxWindow::FindWindowByName(L"CheckBox::Multitap0", dialog));
    ASSERT_TRUE(option);
    ASSERT_TRUE(wxWindow::FindWindowByName(L"CheckBox::Multitap1", dialog));
    ASSERT_TRUE(WaitUntilOnScreen(option));

    wxUIActionSimulator sim;
    wxCheckBox& box = option->GetCheckbox();
    const wxRect rect = box.GetScreenRect();
    // Aims near the left edge at mid-height, so the click lands on the box whatever the length of
    // the label.
    const wxPoint point(rect.x + 8, rect.y + rect.height / 2);
    sim.MouseMove(point);
    // The simulated motion travels through the window system, so the pointer has to arrive before
    // the button is pressed or the click could land elsewhere.
    ASSERT_TRUE(RunLoopUntil([&] { return wxGetMouseState().GetPosition() == point; }));
    sim.MouseClick();
    // Slots 2 to 4 join the two base slots, so the list grows from 2 to 5 rows. The configuration
    // and the file are checked next and must still hold the old value, because the click changes
    // only the panel.
    EXPECT_TRUE(RunLoopUntil([&] { return View().GetItemCount() == 5; }));
    EXPECT_FALSE(g_Conf->EmuOptions.MultitapPort0_Enabled);
    EXPECT_EQ(std::string::npos, ReadFileText(GuiConfig::GetVmSettingsFilePath())
                                     .find("MultitapPort0_Enabled=enabled"));

    Click(wxWindow::FindWindowById(wxID_OK, dialog));
    EXPECT_TRUE(g_Conf->EmuOptions.MultitapPort0_Enabled);
    EXPECT_NE(std::string::npos, ReadFileText(GuiConfig::GetVmSettingsFilePath())
                                     .find("MultitapPort0_Enabled=enabled"));
}

// ---- the enable flags ----

TEST_F(MemoryCardDialogTest, OkWritesTheExaminedSlotsFlagsOnly) {
    WriteCard(Card(0), 8 * MB);
    // Index 4 is the last slot of the first multitap, written to the file as Multitap1_Slot4. That
    // multitap is off, so the slot is not listed and its flag must come through OK unchanged.
    g_Conf->Mcd[4].Enabled = true;
    Open();
    Select(0);
    EXPECT_EQ(L"Disable", Panel().GetEnableButton()->GetLabel());
    Click(Panel().GetEnableButton());
    EXPECT_EQ(L"Disabled", Cell(0, 1));
    EXPECT_EQ(L"Enable", Panel().GetEnableButton()->GetLabel());
    Click(wxWindow::FindWindowById(wxID_OK, dialog));

    const std::string ui = ReadFileText(GuiConfig::GetUiSettingsFilePath());
    EXPECT_NE(std::string::npos, ui.find("Slot1_Enable=disabled"));
    // Slot 2 was examined and is missing; slot 4 (port 1's multitap, off) never was.
    EXPECT_NE(std::string::npos, ui.find("Slot2_Enable=disabled"));
    EXPECT_NE(std::string::npos, ui.find("Multitap1_Slot4_Enable=enabled"));
}

TEST_F(MemoryCardDialogTest, ButtonsFollowTheSelection) {
    WriteCard(Card(0), 8 * MB);
    Open();
    // Nothing is selected yet, so both buttons are off. Afterwards one button serves for creating
    // and deleting, by whether the selected slot has a card, and the enable button needs a card to
    // act on.
    EXPECT_FALSE(Panel().GetCreateButton()->IsEnabled());
    EXPECT_FALSE(Panel().GetEnableButton()->IsEnabled());
    Select(1);
    EXPECT_EQ(L"Create", Panel().GetCreateButton()->GetLabel());
    EXPECT_EQ(L"Creates a new memory card in the empty slot.",
              Panel().GetCreateButton()->GetToolTipText());
    EXPECT_FALSE(Panel().GetEnableButton()->IsEnabled());
    Select(0);
    EXPECT_EQ(L"Delete", Panel().GetCreateButton()->GetLabel());
    EXPECT_TRUE(Panel().GetEnableButton()->IsEnabled());
}

// ---- creating ----

// Runs inside the creation dialog's modal loop, before the scripted answer's idle turn.
void DriveNewCardDialog(int sizeIndex) {
    // Has to be queued before the click that opens the dialog, because that click does not return
    // until the modal loop ends. The index is captured by value, since the lambda runs after this
    // function has returned.
    wxTheApp->CallAfter([sizeIndex] {
        auto* dlg = dynamic_cast<NewMemoryCardDialog*>(
            wxWindow::FindWindowByName(L"Dialog:NewMemoryCard"));
        if (!dlg) return;
        wxRadioButton* button = dlg->GetSizeChoice()->GetButton(sizeIndex);
        // Setting a radio button from code sends no event, so the event a user's click would send
        // is built and delivered by hand below. Without it the dialog's handlers would not hear of
        // the new size.
        button->SetValue(true);
        wxCommandEvent radio(wxEVT_RADIOBUTTON, button->GetId());
        radio.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(radio);
        Click(wxWindow::FindWindowById(wxID_OK, dlg));
    });
}

TEST_F(MemoryCardDialogTest, CreatingA64MbCardFromAnEmptySlot) {
    Open();
    Select(1);
    CapturedConsole log;
    {
        // The answer only ends a dialog the driver failed to end.
        ScriptedAnswers answers(L"Dialog:NewMemoryCard=5101");
        // Index 3 is the 64 MB choice, as the size, the cell and the log line below confirm.
        DriveNewCardDialog(3);
        Click(Panel().GetCreateButton());
    }
    const std::string path(Card(1).fn_str());
    struct stat info{};
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(69206016, info.st_size);
    // Starts at a value that fails the check, so the test cannot pass unless the command reports
    // success. The command turns 69206016 zero bytes into 0xFF and compares them with the new card
    // byte for byte.
    int status = -1;
    RunTool({"sh", "-c",
             "head -c 69206016 /dev/zero | tr '\\0' '\\377' | cmp -s - '" + path + "'"},
            &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ(L"Enabled", Cell(1, 1));
    EXPECT_EQ(L"64 MB", Cell(1, 2));
    EXPECT_EQ(L"No", Cell(1, 3));
    const std::vector<wxString> lines = log.Lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     L"(FileMcd) Creating new 64MB memory card: " + Card(1)));
    // The temporary name beside the card must be gone once the card is complete.
    EXPECT_FALSE(wxFileExists(Card(1) + L".tmp"));
}

TEST_F(MemoryCardDialogTest, ACancelledCreationWritesNothingAndDisablesTheSlot) {
    Open();
    Select(0);
    {
        ScriptedAnswers answers(L"Dialog:NewMemoryCard=5101");
        Click(Panel().GetCreateButton());
    }
    EXPECT_FALSE(wxFileExists(Card(0)));
    // SetUp had enabled this slot in the configuration, but with no card created the panel's entry
    // must read as disabled.
    EXPECT_FALSE(Panel().Card(0).IsEnabled);
}

TEST_F(MemoryCardDialogTest, AFailedCreationIsReportedAndLeavesNothing) {
    // A folder under a regular file cannot be made, whoever runs the test.
    const wxString blocker = home.WxPath() + L"/plain";
    WriteCard(blocker, 1);
    // Set beforehand so that the check at the end can tell that a press of OK keeps the value,
    // although the option itself is greyed out here.
    g_Conf->McdCompressNTFS = true;
    NewMemoryCardDialog dlg(nullptr, wxDirName(blocker + L"/sub"), 0);
    EXPECT_FALSE(dlg.GetNtfsOption()->IsEnabled());
    EXPECT_EQ(0, dlg.GetSizeChoice()->GetSelection());
    EXPECT_EQ(blocker + L"/sub/" + McdDefaultFileName(0), dlg.CardFile().GetFullPath());
    // The dialog is shown without a modal loop, so the OK handler runs inside Click and the test
    // can look at the dialog afterwards. It must still be open after the failure.
    dlg.Show();
    {
        ScriptedAnswers answers(L"memory card creation error=5100");
        Click(wxWindow::FindWindowById(wxID_OK, &dlg));
    }
    EXPECT_TRUE(dlg.IsShown());
    EXPECT_FALSE(wxFileExists(dlg.CardFile().GetFullPath()));
    EXPECT_FALSE(wxFileExists(dlg.CardFile().GetFullPath() + L".tmp"));
    // Stored on every press, even a failed one.
    EXPECT_TRUE(g_Conf->McdCompressNTFS);
}

TEST_F(MemoryCardDialogTest, WithoutAFolderOrNameTheSlotsConfiguredFileIsUsed) {
    // An empty folder and no name make the dialog fall back on the configured folder and on the
    // file configured for slot 5. The path label must show that same file.
    NewMemoryCardDialog dlg(nullptr, wxDirName(), 5);
    EXPECT_EQ(Card(5), dlg.CardFile().GetFullPath());
    const wxStaticText* shown =
        dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName(L"cardPath", &dlg));
    ASSERT_TRUE(shown);
    EXPECT_EQ(Card(5), shown->GetLabel());
    EXPECT_GE(dlg.GetMinWidth(), 472);
}

TEST_F(MemoryCardDialogTest, AnExistingFileIsReplacedOnlyAfterAsking) {
    const wxString path = cards + L"/small.ps2";
    // The length differs from that of a new card, so the replacement can be told by size alone.
    // Answering No must leave the same sum and keep the dialog open, while Yes puts an 8 MB card,
    // the default choice, in its place.
    WriteCard(path, 131136, Signature);
    const std::string before = Sha(path);
    NewMemoryCardDialog dlg(nullptr, wxDirName(cards), 2, L"small.ps2");
    dlg.Show();
    {
        ScriptedAnswers answers(L"Replace memory card?=5104");
        Click(wxWindow::FindWindowById(wxID_OK, &dlg));
    }
    EXPECT_EQ(before, Sha(path));
    EXPECT_TRUE(dlg.IsShown());
    {
        ScriptedAnswers answers(L"Replace memory card?=5103");
        Click(wxWindow::FindWindowById(wxID_OK, &dlg));
    }
    struct stat info{};
    ASSERT_EQ(0, stat(path.fn_str(), &info));
    EXPECT_EQ(8 * MB, u32(info.st_size));
    EXPECT_EQ(wxID_OK, dlg.GetReturnCode());
}

// ---- deleting ----

TEST_F(MemoryCardDialogTest, DeletingAsksOnlyForFormattedCards) {
    // Slot 0 carries the signature and slot 1 does not, which is the only difference between them.
    // The first is therefore deleted only after a Yes, the second at once.
    WriteCard(Card(0), 8 * MB, Signature);
    WriteCard(Card(1), 8 * MB);
    Open();
    {
        ScriptedAnswers answers(L"Delete memory card?=5104");
        Select(0);
        Click(Panel().GetCreateButton());
    }
    EXPECT_TRUE(wxFileExists(Card(0)));
    {
        ScriptedAnswers answers(L"Delete memory card?=5103");
        Select(0);
        Click(Panel().GetCreateButton());
    }
    EXPECT_FALSE(wxFileExists(Card(0)));
    {
        // No question: an unlisted box would fail the test.
        ScriptedAnswers answers(L"Nothing=5101");
        Select(1);
        Click(Panel().GetCreateButton());
    }
    EXPECT_FALSE(wxFileExists(Card(1)));
    EXPECT_EQ(L"Missing", Cell(1, 1));
}

// A card file that stays put, as one the system refuses to remove.
class UndeletablePanel : public MemoryCardSlotListPanel {
public:
    using MemoryCardSlotListPanel::MemoryCardSlotListPanel;
    // Counts the attempts, so the test can tell one refused removal from none or from a repeated
    // one.
    int removals = 0;

protected:
    // Reports failure without touching the disk, which sends the panel down its error path while
    // the file stays in place.
    bool RemoveCardFile(const wxString&) override {
        ++removals;
        return false;
    }
};

TEST_F(MemoryCardDialogTest, AFailedDeleteIsReported) {
    WriteCard(Card(0), 8 * MB);
    // The opener builds its own panel, so this subclass gets a plain frame as its parent. The
    // frame owns the panel, and destroying it at the end frees both.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"cards");
    auto* panel = new UndeletablePanel(frame);
    frame->Show();
    ASSERT_TRUE(WaitUntilOnScreen(panel));
    // Examines the card files for this panel, which has no dialog around it to start that. The
    // card is unformatted, so no question comes before the failure report.
    panel->ForceRefresh();
    panel->GetListView()->Select(0);
    panel->UpdateButtons();
    {
        // An unanswered box would fail the test: the report is this one.
        ScriptedAnswers answers(L"Delete failed!=5100");
        Click(panel->GetCreateButton());
    }
    EXPECT_EQ(1, panel->removals);
    EXPECT_TRUE(wxFileExists(Card(0)));
    EXPECT_EQ(L"Enabled", static_cast<CardSlotListView*>(panel->GetListView())->OnGetItemText(0, 1));
    frame->Destroy();
}

// ---- drops ----

class RecordingDropTarget : public CardSlotDropTarget {
public:
    using CardSlotDropTarget::CardSlotDropTarget;
    // Counted from 0, so 1 fails the second move. The default of -1 never matches, and every move
    // then goes through to the real one.
    int failRename = -1; // the call that fails
    int renames = 0;
    bool closedEachTime = true;

protected:
    bool MoveCardFile(const wxString& from, const wxString& to, bool overwrite) override {
        // Once false it stays false, so one move made while the core thread was not closed by a
        // scope shows up at the end of the test.
        closedEachTime = closedEachTime && IsCoreThreadClosedByScope();
        // The count rises for a failed call too, so only that one call fails and the moves after
        // it, such as those that undo a swap, work again.
        if (renames++ == failRename) return false;
        return CardSlotDropTarget::MoveCardFile(from, to, overwrite);
    }
};

TEST_F(MemoryCardDialogTest, DropsCopyOrSwapTheSlotsFiles) {
    struct Case {
        const char* what;
        bool src, dest;         // files present
        bool destFormatted;
        wxDragResult proposed;
        const wchar_t* answers;
        wxDragResult result;
        const char* after; // "s" src's content, "d" dest's, "-" none: at src, at dest
    };
    // For example, "ds" after the swap means slot 0 now holds what was in slot 1 and the reverse,
    // and "-s" means the source moved and left its slot empty. The answer for a box named x stands
    // for no question expected.
    const Case cases[] = {
        {"copy onto unformatted", true, true, false, wxDragCopy, L"x=5101", wxDragCopy, "ss"},
        {"copy onto formatted, no", true, true, true, wxDragCopy,
         L"Overwrite memory card?=5104", wxDragNone, "sd"},
        {"copy onto formatted, yes", true, true, true, wxDragCopy,
         L"Overwrite memory card?=5103", wxDragCopy, "ss"},
        {"copy from nothing", false, true, false, wxDragCopy, L"Copy failed!=5100", wxDragNone,
         "-d"},
        {"swap two cards", true, true, true, wxDragMove, L"x=5101", wxDragMove, "ds"},
        {"move into an empty slot", true, false, false, wxDragMove, L"x=5101", wxDragMove, "-s"},
        {"move from an empty slot", false, true, false, wxDragMove, L"x=5101", wxDragMove, "d-"},
        {"two empty slots", false, false, false, wxDragMove, L"x=5101", wxDragMove, "--"},
        {"a link result", true, true, false, wxDragLink, L"x=5101", wxDragLink, "sd"},
    };
    Open();
    RecordingDropTarget target(&View());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint slot = 0; slot < 2; ++slot)
            if (wxFileExists(Card(slot))) wxRemoveFile(Card(slot));
        if (c.src) WriteCard(Card(0), MB, "source");
        if (c.dest) WriteCard(Card(1), MB, c.destFormatted ? Signature : "dest");
        // Taken before the drop, because the contents are expected to change places. A slot
        // without a file gets an empty sum.
        const std::string sums[2] = {c.src ? Sha(Card(0)) : "", c.dest ? Sha(Card(1)) : ""};
        // The files were changed behind the panel's back, so its entries are examined again before
        // they are handed to the target.
        Panel().ForceRefresh();
        {
            ScriptedAnswers answers(c.answers);
            EXPECT_EQ(c.result, target.OnSlotDropped(Panel().SlotAt(0), Panel().SlotAt(1),
                                                     c.proposed));
        }
        for (int slot = 0; slot < 2; ++slot) {
            const char want = c.after[slot];
            if (want == '-')
                EXPECT_FALSE(wxFileExists(Card(slot)));
            else
                EXPECT_EQ(sums[want == 's' ? 0 : 1], Sha(Card(slot)));
        }
        wxArrayString left;
        wxDir::GetAllFiles(cards, &left);
        // A file left over from a swap under a temporary name would make three.
        EXPECT_LE(left.size(), 2u);
    }
    EXPECT_TRUE(target.closedEachTime);
    // Without at least one move, the check on the core thread above would pass without having
    // tested anything.
    EXPECT_GT(target.renames, 0);
    // Onto itself, or an unexamined slot: nothing.
    EXPECT_EQ(wxDragNone, target.OnSlotDropped(Panel().SlotAt(0), Panel().SlotAt(0), wxDragCopy));
    EXPECT_EQ(wxDragNone, target.OnSlotDropped(Panel().SlotAt(0), CardSlotInfo(), wxDragCopy));
}

TEST_F(MemoryCardDialogTest, AFailedSwapIsUndoneAndReported) {
    WriteCard(Card(0), MB, "source");
    WriteCard(Card(1), MB, "dest");
    const std::string src = Sha(Card(0)), dest = Sha(Card(1));
    Open();
    RecordingDropTarget target(&View());
    // The first move succeeds and the second fails, so the swap stops halfway with one card
    // already moved. The later calls work, which lets the target put that card back. The result is
    // still wxDragMove, so the failure is seen only in the box and the log.
    target.failRename = 1;
    CapturedConsole log;
    {
        ScriptedAnswers answers(L"Swap failed!=5100");
        EXPECT_EQ(wxDragMove,
                  target.OnSlotDropped(Panel().SlotAt(0), Panel().SlotAt(1), wxDragMove));
    }
    EXPECT_EQ(src, Sha(Card(0)));
    EXPECT_EQ(dest, Sha(Card(1)));
    wxArrayString left;
    wxDir::GetAllFiles(cards, &left);
    EXPECT_EQ(2u, left.size());
    const std::vector<wxString> lines = log.Lines();
    auto at = std::find(lines.begin(), lines.end(), L"(FileMcd) memory card swap failed.");
    ASSERT_NE(lines.end(), at);
    // Makes sure that two more lines follow before they are read by index.
    ASSERT_GE(lines.end() - at, 3);
    EXPECT_EQ(L"\tSrc : " + Card(0), at[1]);
    EXPECT_EQ(L"\tDest: " + Card(1), at[2]);
}

TEST_F(MemoryCardDialogTest, AnAbsoluteConfiguredNameActsInsideTheFolder) {
    const wxString outside = home.WxPath() + L"/outside.ps2";
    WriteCard(outside, MB, "outside");
    const std::string before = Sha(outside);
    // The configured name carries a full path outside the card folder. Only its file name may be
    // used: the copy has to appear as outside.ps2 inside the folder, and the outer file must keep
    // its sum.
    g_Conf->Mcd[1].Filename = wxFileName(outside);
    WriteCard(Card(0), MB, "source");
    Open();
    RecordingDropTarget target(&View());
    {
        ScriptedAnswers answers(L"x=5101");
        EXPECT_EQ(wxDragCopy,
                  target.OnSlotDropped(Panel().SlotAt(0), Panel().SlotAt(1), wxDragCopy));
    }
    EXPECT_EQ(before, Sha(outside));
    EXPECT_EQ(Sha(Card(0)), Sha(cards + L"/outside.ps2"));
}

TEST(CardSlotDragData, AcceptsOnlyFourBytesOfASlotBelowEight) {
    struct Case {
        std::vector<char> bytes;
        bool accepted;
    };
    // Copies the number in the machine's own byte order, the form in which the drag data is read
    // back below.
    auto index = [](s32 value) {
        std::vector<char> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    };
    // Slots 0 and 7 are the ends of the valid range, with -1 and 8 just outside it. The last two
    // cases have the wrong length, one byte short and one byte over, and are refused whatever they
    // contain.
    const Case cases[] = {
        {index(0), true}, {index(7), true}, {index(8), false},
        {index(-1), false}, {{1, 0, 0}, false}, {{1, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        CardSlotDragData data;
        EXPECT_EQ(4u, data.GetDataSize());
        EXPECT_EQ(c.accepted, data.SetData(c.bytes.size(), c.bytes.data()));
    }
    CardSlotDragData data;
    data.SetSlot(5);
    s32 out = 0;
    EXPECT_TRUE(data.GetDataHere(&out));
    EXPECT_EQ(5, out);
    EXPECT_FALSE(CardSlotDragData::Format().GetId().empty());
}

// A drop target whose data arrives from a drag already finished, as the toolkit hands it.
class ScriptedDropTarget : public RecordingDropTarget {
public:
    using RecordingDropTarget::RecordingDropTarget;
    s32 dragged = 0;
    std::vector<std::pair<int, int>> dropped;

    // Fills the target's data object from the number set by the test, so OnData can run without a
    // real drag.
    bool GetData() override {
        return m_data->SetData(sizeof(dragged), &dragged);
    }
    // Records the pair and returns the proposed result, so no file is touched and the test sees
    // only which slots were chosen.
    wxDragResult OnSlotDropped(const CardSlotInfo& src, const CardSlotInfo& dest,
                               wxDragResult result) override {
        dropped.emplace_back(src.Slot, dest.Slot);
        return result;
    }
};

TEST_F(MemoryCardDialogTest, DataArrivingOverARowDropsOntoThatRowsSlot) {
    g_Conf->EmuOptions.MultitapPort1_Enabled = true;
    Open();
    // Rows have their places once the list is laid out on screen.
    ASSERT_TRUE(WaitUntilOnScreen(&View()));
    // A point over row 3, in the coordinates the list tests its rows in.
    wxPoint over(4, -1);
    for (int y = 0; y < 1000 && over.y < 0; ++y) {
        int flags = 0;
        if (View().HitTest(wxPoint(4, y), flags) == 3) over.y = y;
    }
    ASSERT_GE(over.y, 0);
    ScriptedDropTarget target(&View());
    target.dragged = 0;
    EXPECT_EQ(wxDragCopy, target.OnData(over.x, over.y, wxDragCopy));
    ASSERT_EQ(1u, target.dropped.size());
    // Row 3 with port 2's multitap alone is slot 6.
    EXPECT_EQ(std::make_pair(0, 6), target.dropped[0]);
    // Far below the last row, so there is no slot to drop onto.
    EXPECT_EQ(wxDragNone, target.OnData(over.x, 10000, wxDragCopy));
    // A dragged row past the list finds nothing.
    target.dragged = 7;
    // Slot 7 is in the list, as row 4, yet 7 is refused: the number carried by the drag is looked
    // up as a row, and there are only five.
    EXPECT_EQ(wxDragNone, target.OnData(over.x, over.y, wxDragCopy));
    EXPECT_EQ(1u, target.dropped.size());
}

// ---- the dialog ----

TEST_F(MemoryCardDialogTest, TheDialogShowsItsPartsAndSavesItsScreenshot) {
    g_Conf->EmuOptions.MultitapPort0_Enabled = true;
    g_Conf->EmuOptions.MultitapPort1_Enabled = true;
    WriteCard(Card(0), 8 * MB, Signature);
    WriteCard(Card(3), 16 * MB);
    Open();
    EXPECT_EQ(L"Dialog:McdConfig", dialog->GetName());
    EXPECT_EQ(L"MemoryCard Manager", dialog->GetTitle());
    EXPECT_GE(dialog->GetMinWidth(), 600);
    // Compares addresses, not text: the dialog must use the configuration's own field, so that a
    // remembered page lands there.
    EXPECT_EQ(&g_Conf->McdSettingsTabName, &dialog->RememberedPageLabel());
    EXPECT_TRUE(wxWindow::FindWindowByName(L"staticLine", dialog));
    EXPECT_TRUE(wxWindow::FindWindowByName(L"listCtrl", dialog));
    // A second call while the dialog is open returns the same window and does not build another.
    EXPECT_EQ(OpenMemoryCardDialog(nullptr), dialog);
    ASSERT_EQ(8, View().GetItemCount());
    auto* option = dynamic_cast<kxCheckOption*>(
        wxWindow::FindWindowByName(L"CheckBox::Multitap1", dialog));
    ASSERT_TRUE(option);
    EXPECT_TRUE(option->GetValue());

    ASSERT_TRUE(WaitUntilDrawn(dialog));
    const wxString name = FormatWithAppName(L"%s").Lower() + L"_McdConfig.png";
    EXPECT_EQ(name, dialog->ScreenshotDefaultName());
    // Beside this test's own pictures in the build tree.
    const wxString shot = Screenshot(L"McdConfig");
    ASSERT_FALSE(shot.empty());
    const wxString path = wxFileName(shot).GetPath() + L"/" + name;
    // A picture from an earlier run would make the last check pass even if nothing had been saved.
    if (wxFileExists(path)) wxRemoveFile(path);
    {
        ScriptedAnswers answers(L"FileDialog=" + path);
        Click(wxWindow::FindWindowById(wxID_SAVE, dialog));
    }
    EXPECT_TRUE(wxFileExists(path));
}

} // namespace
