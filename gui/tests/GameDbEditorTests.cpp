// The game database editor on the real toolkit, over a database file the test writes: the
// look-up by a serial typed with simulated keys, the three-state fix boxes, and what OK
// writes back (read again into a fresh database), including the applies that must write
// nothing.

#include "GuiInput.h"
#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include "App.h"
#include "AppBoot.h"
#include "AppConfig.h"
#include "CheckOptions.h"
#include "GameDbEditor.h"

#include "System/GameDatabase.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>

namespace {

// The application object without its start-up: the game database it owns is what the editor
// edits.
class EditorTestApp : public OrlixApp {
public:
    // Calls the helpers' start-up directly, so OrlixApp's own OnInit never runs. The two overrides
    // below add nothing to the command line parser and accept whatever it parsed.
    bool OnInit() override { return wxAppWithHelpers::OnInit(); }
    void OnInitCmdLine(wxCmdLineParser&) override {}
    bool OnCmdLineParsed(wxCmdLineParser&) override { return true; }
};

// The first test compares this whole text, both line ends included, with the header read back
// after a save.
const char Header[] = "-- The project's test database\n"
                      "-- (a header of two lines)\n";

// The first record holds one case of each kind: a key with no control in the editor (Unknown), a
// fix set to 1, a fix set to 0, eight fixes with no key, and both block sections. The second has
// only a name, so its other fields must come out empty.
const char Database[] = "Serial = SLUS-20001\n"
                        "Name   = First Game\n"
                        "Region = NTSC-U\n"
                        "Compat = 5\n"
                        "Unknown = kept value\n"
                        "XGKickHack = 1\n"
                        "FpuMulHack = 0\n"
                        "[comments]\n"
                        "first comment\n"
                        "[/comments]\n"
                        "[patches]\n"
                        "patch=1,EE,0012A0B4,word,0000000A\n"
                        "[/patches]\n"
                        "---------------------------------------------\n"
                        "Serial = SLES-50001\n"
                        "Name   = Second Game\n"
                        "---------------------------------------------\n";

// The database file, in a folder that is not the working folder: the editor must write it
// where it was loaded from.
TempFolder& DatabaseFolder() {
    // Made on the first call, which comes from CreateGuiTestApp, and kept until the program ends,
    // so the path stays the same for all tests.
    static TempFolder folder;
    return folder;
}
wxString DatabasePath() {
    return wxString::FromUTF8((DatabaseFolder().Path() + "/GameIndex.dbf").c_str());
}

// In the order of the editor's boxes, so an index here is also an index into Editor::fixes. The
// database key is the name with "Hack" added: index 5, XGKick, is stored as XGKickHack.
const wxChar* const FixNames[] = {L"VuAddSub",  L"VuClipFlag", L"FpuCompare", L"FpuMul",
                                  L"FpuNegDiv", L"XGKick",     L"IpuWait",    L"EETiming",
                                  L"SkipMpeg",  L"OPHFlag"};

// Indexes into Editor::fields. The order must match the order of the text controls among the
// panel's children, and Patches must stay last for the loops that run from Name to Patches.
enum { Serial, Name, Region, Compat, Comments, Patches };

// The editor's controls, found in the window tree in the order it builds them.
struct Editor {
    GameDbEditorDialog* dialog = nullptr;
    std::vector<wxTextCtrl*> fields;
    std::vector<kxCheckOption*> fixes;
    wxButton* search = nullptr;

    // Takes the first GameDbEditorPanel in the dialog and sorts that panel's direct children by
    // type. Without a panel the lists stay empty and Complete() is false, so each test asserts
    // Complete() before it indexes a control.
    Editor() {
        dialog = OpenGameDbEditorDialog(nullptr);
        RunPendingEvents();
        GameDbEditorPanel* panel = nullptr;
        for (wxWindow* child : dialog->GetChildren())
            if ((panel = dynamic_cast<GameDbEditorPanel*>(child))) break;
        if (!panel) return;
        for (wxWindow* child : panel->GetChildren()) {
            if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(child)) fields.push_back(text);
            if (kxCheckOption* fix = dynamic_cast<kxCheckOption*>(child)) fixes.push_back(fix);
            if (child->GetName() == L"button") search = dynamic_cast<wxButton*>(child);
        }
    }
    // Also runs when a failed ASSERT leaves the test early, so no dialog stays open for the next
    // test. A destructor cannot use ASSERT, hence EXPECT.
    ~Editor() {
        EXPECT_TRUE(DestroyAndWait(dialog));
    }
    bool Complete() const { return fields.size() == 6 && fixes.size() == 10 && search; }
    wxCheckBoxState Fix(int index) const { return fixes[index]->GetCheckbox().Get3StateValue(); }
    // ChangeValue sets the text without sending a text event, so only the button press starts the
    // look-up.
    void Search(const wxString& serial) {
        fields[Serial]->ChangeValue(serial);
        Click(search);
    }
    // An accepted OK hides the dialog and a refused one leaves it shown. The dialog is not
    // destroyed either way, so a test can show it again and go on.
    void Ok() { Click(dialog->FindWindow(wxID_OK)); }
};

// Reads the file into a database of its own, so the result shows what reached the disk and not
// what the application holds in memory. The look-up's result is not checked: a missing serial
// shows up only in what the caller expects of the record.
GameDatabaseRecord Reloaded(const wxString& serial, wxString* header = nullptr) {
    GameIndexDatabase fresh;
    fresh.LoadFromFile(DatabasePath());
    GameDatabaseRecord game;
    fresh.LookupRecord(game, serial);
    if (header) *header = fresh.GetHeader();
    return game;
}

class GameDbEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitSettingsFiles(false);
        GuiConfig_SaveAll();
        // Each test starts from the written database, in the file and in memory, whatever
        // the tests before it in this program saved.
        WriteFileText(DatabasePath(), std::string(Header) + Database);
        GetOrlixApp()->OpenGameDatabase().LoadFromFile(DatabasePath());
    }
    // Built before SetUp and destroyed after the test's body, so it is in place while the settings
    // are made and saved.
    SettingsHome home;
};

TEST_F(GameDbEditorTest, SearchShowsARecordAndOkWritesItBackKeepingWhatItDoesNotShow) {
    Editor editor;
    ASSERT_TRUE(editor.Complete());
    EXPECT_EQ(L"Dialog:GameDatabase", editor.dialog->GetName());
    EXPECT_EQ(FormatWithAppName(L"Game database - %s"), editor.dialog->GetTitle());
    EXPECT_GE(editor.dialog->GetMinWidth(), 580);
    EXPECT_TRUE(editor.dialog->FindWindow(L"listCtrl"));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(FixNames[i], editor.fixes[i]->GetCheckbox().GetLabel());
        // Without this a user's click could not bring a box back to undetermined, which the three
        // clicks below rely on.
        EXPECT_TRUE(editor.fixes[i]->GetCheckbox().Is3rdStateAllowedForUser());
    }

    // No game runs: the empty key names no record.
    for (wxTextCtrl* field : editor.fields)
        EXPECT_EQ(L"", field->GetValue());
    // Unchecked, not undetermined: the third state is for a record that was found but lacks the
    // fix's key.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(wxCHK_UNCHECKED, editor.Fix(i)) << FixNames[i];

    // The serial typed as a user types it, then Search pressed.
    // No window manager runs to give the dialog the keyboard: the test does, as one would.
    // Focus goes only to a window the X server has mapped.
    ASSERT_TRUE(WaitUntilOnScreen(editor.dialog));
    // The dialog has a GDK window only once it is realized, so this comes after the wait. The X11
    // check must pass before GDK_WINDOW_XID may be used.
    GdkWindow* top = gtk_widget_get_window(editor.dialog->GetHandle());
    ASSERT_TRUE(top && GDK_IS_X11_WINDOW(top));
    RunTool({"xdotool", "windowfocus", "--sync", std::to_string(GDK_WINDOW_XID(top))});
    ASSERT_TRUE(ClickWithPointer(editor.fields[Serial]));
    editor.fields[Serial]->SetFocus();
    // Simulated keys go to whichever window has the focus, so typing waits until the toolkit
    // reports the serial field.
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == editor.fields[Serial]; }));
    // The keys come back through the X server as events, so the loop must run until all ten
    // characters are in the field. A Search pressed sooner would look up part of the serial.
    wxUIActionSimulator().Text("SLUS-20001");
    ASSERT_TRUE(RunLoopUntil([&] { return editor.fields[Serial]->GetValue() == L"SLUS-20001"; }));
    ASSERT_TRUE(ClickWithPointer(editor.search));
    ASSERT_TRUE(RunLoopUntil([&] { return editor.fields[Name]->GetValue() == L"First Game"; }));
    EXPECT_EQ(L"NTSC-U", editor.fields[Region]->GetValue());
    EXPECT_EQ(L"5", editor.fields[Compat]->GetValue());
    // A block's text keeps the line end of its last line, so one line of comment reads back with
    // "\n" after it.
    EXPECT_EQ(L"first comment\n", editor.fields[Comments]->GetValue());
    EXPECT_EQ(L"patch=1,EE,0012A0B4,word,0000000A\n", editor.fields[Patches]->GetValue());
    EXPECT_EQ(wxCHK_UNDETERMINED, editor.Fix(0)); // no VuAddSubHack
    EXPECT_EQ(wxCHK_CHECKED, editor.Fix(5));      // XGKickHack = 1
    EXPECT_EQ(wxCHK_UNCHECKED, editor.Fix(3));    // FpuMulHack = 0

    // Clicks take a box through all three states and back.
    std::vector<wxCheckBoxState> seen;
    // This box starts undetermined, as the record has no VuClipFlagHack. Three clicks bring it
    // back there, so the OK below must write no key for it.
    wxCheckBox& clipFlag = editor.fixes[1]->GetCheckbox();
    for (int click = 0; click < 3; ++click) {
        const wxCheckBoxState before = clipFlag.Get3StateValue();
        ASSERT_TRUE(ClickWithPointer(&clipFlag));
        ASSERT_TRUE(RunLoopUntil([&] { return clipFlag.Get3StateValue() != before; }));
        seen.push_back(clipFlag.Get3StateValue());
    }
    EXPECT_EQ(wxCHK_UNDETERMINED, seen.back());
    // The order of the first two states is left open. That they differ and neither is undetermined
    // proves that checked and unchecked each came once.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(wxCHK_UNDETERMINED, seen[0]);
    EXPECT_NE(wxCHK_UNDETERMINED, seen[1]);
    Screenshot(L"GameDatabase");

    // Two edits to trace through the save: the emptied comments must lose their key altogether,
    // not be stored as empty text, and FpuMulHack must go from 0 to 1.
    editor.fields[Comments]->ChangeValue(L"");
    editor.fixes[3]->SetValue(true);
    editor.Ok();
    EXPECT_FALSE(editor.dialog->IsShown());

    wxString header;
    const GameDatabaseRecord game = Reloaded(L"SLUS-20001", &header);
    EXPECT_EQ(wxString(Header), header);
    EXPECT_EQ(L"SLUS-20001", game.serial);
    EXPECT_EQ(L"First Game", game.GetString(L"Name"));
    EXPECT_EQ(L"kept value", game.GetString(L"Unknown"));
    EXPECT_FALSE(game.HasKey(L"[comments]"));
    EXPECT_EQ(L"patch=1,EE,0012A0B4,word,0000000A\n", game.GetString(L"[patches]"));
    EXPECT_FALSE(game.HasKey(L"VuAddSubHack"));
    EXPECT_FALSE(game.HasKey(L"VuClipFlagHack"));
    EXPECT_EQ(L"1", game.GetString(L"FpuMulHack"));
    EXPECT_EQ(L"1", game.GetString(L"XGKickHack"));
    EXPECT_FALSE(game.HasKey(L"FpuCompareHack"));
    EXPECT_EQ(L"Second Game", Reloaded(L"SLES-50001").GetString(L"Name"));
}

TEST_F(GameDbEditorTest, BlockFieldsAreStoredAsWholeLines) {
    Editor editor;
    ASSERT_TRUE(editor.Complete());
    editor.Search(L"SLES-50001");
    ASSERT_EQ(L"Second Game", editor.fields[Name]->GetValue());

    // The first text lacks a final line end and gains one. The second has its "\r\n" turned into
    // "\n", and its final line end is not doubled.
    struct Case {
        const wxChar* typed;
        const wxChar* stored;
    } const cases[] = {
        {L"two lines\nof comment", L"two lines\nof comment\n"},
        {L"ends\r\nwith a line end\n", L"ends\nwith a line end\n"},
    };
    for (const Case& c : cases) {
        editor.fields[Comments]->ChangeValue(c.typed);
        editor.Ok();
        const GameDatabaseRecord game = Reloaded(L"SLES-50001");
        EXPECT_EQ(c.stored, game.GetString(L"[comments]")) << c.typed;
        EXPECT_EQ(L"Second Game", game.GetString(L"Name")) << c.typed;
    }

    // A line that would end the block is refused, in any case, and nothing is written.
    const std::string before = ReadFileText(DatabasePath());
    // The second text has spaces around the closing mark, which must not hide it.
    for (const wxChar* closing : {L"text\n[/COMMENTS]\nmore", L"  [/comments]  "}) {
        editor.dialog->Show();
        editor.fields[Comments]->ChangeValue(closing);
        // The message comes up while OK is being handled, so its answer must be in place before
        // the click.
        ScriptedAnswers answers(L"Cannot apply settings...=5100");
        editor.Ok();
        EXPECT_TRUE(editor.dialog->IsShown()) << closing;
        EXPECT_EQ(before, ReadFileText(DatabasePath())) << closing;
    }
}

TEST_F(GameDbEditorTest, AppliesThatMustWriteNothingLeaveTheFileAlone) {
    Editor editor;
    ASSERT_TRUE(editor.Complete());
    const wxString path = DatabasePath();
    const std::string before = ReadFileText(path);
    // The time shows a rewrite with the same bytes, which comparing the text would miss.
    const wxDateTime mtime = wxFileName(path).GetModificationTime();

    // An empty serial: nothing to store, nothing saved.
    editor.Ok();
    EXPECT_FALSE(editor.dialog->IsShown());
    EXPECT_EQ(before, ReadFileText(path));
    EXPECT_EQ(mtime, wxFileName(path).GetModificationTime());

    // A serial typed over the fields of another game, without Search.
    editor.dialog->Show();
    editor.Search(L"SLUS-20001");
    ASSERT_EQ(L"First Game", editor.fields[Name]->GetValue());
    // The fields still belong to SLUS-20001. Storing them now would put First Game's data over the
    // record of SLES-50001, so OK must refuse.
    editor.fields[Serial]->ChangeValue(L"SLES-50001");
    {
        ScriptedAnswers answers(L"Cannot apply settings...=5100");
        editor.Ok();
    }
    EXPECT_TRUE(editor.dialog->IsShown());
    EXPECT_EQ(before, ReadFileText(path));
    EXPECT_EQ(L"Second Game", Reloaded(L"SLES-50001").GetString(L"Name"));
}

TEST_F(GameDbEditorTest, ANewSerialIsAddedWithEveryFixOff) {
    Editor editor;
    ASSERT_TRUE(editor.Complete());
    // Search keeps an unknown serial and empties the other fields. The boxes come up unchecked
    // rather than undetermined, so OK writes a 0 for each of the ten fixes, while the empty Region
    // gets no key.
    editor.Search(L"SCUS-97000");
    EXPECT_EQ(L"SCUS-97000", editor.fields[Serial]->GetValue());
    for (int i = Name; i <= Patches; ++i)
        EXPECT_EQ(L"", editor.fields[i]->GetValue());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(wxCHK_UNCHECKED, editor.Fix(i)) << FixNames[i];
    editor.fields[Name]->ChangeValue(L"New Game");
    editor.Ok();

    const GameDatabaseRecord game = Reloaded(L"SCUS-97000");
    EXPECT_EQ(L"New Game", game.GetString(L"Name"));
    for (const wxChar* fix : FixNames)
        EXPECT_EQ(L"0", game.GetString(wxString(fix) + L"Hack")) << fix;
    EXPECT_FALSE(game.HasKey(L"Region"));
    EXPECT_EQ(L"First Game", Reloaded(L"SLUS-20001").GetString(L"Name"));
}

TEST_F(GameDbEditorTest, AFailedSaveIsReportedAndTheOldFileStaysWhole) {
    Editor editor;
    ASSERT_TRUE(editor.Complete());
    const wxString path = DatabasePath();
    const std::string before = ReadFileText(path);
    // A folder where the save's temporary file goes.
    ASSERT_TRUE(wxFileName::Mkdir(path + L".tmp"));
    editor.Search(L"SLES-50001");
    editor.fields[Name]->ChangeValue(L"Renamed");
    {
        ScriptedAnswers answers(L"Cannot apply settings...=5100");
        editor.Ok();
    }
    EXPECT_TRUE(editor.dialog->IsShown());
    EXPECT_EQ(before, ReadFileText(path));
    // The folder has to go before the second OK, which needs the same temporary name.
    ASSERT_TRUE(wxFileName::Rmdir(path + L".tmp"));

    // The edits stay in the dialog for another try.
    editor.Ok();
    EXPECT_EQ(L"Renamed", Reloaded(L"SLES-50001").GetString(L"Name"));
}

TEST_F(GameDbEditorTest, TheListShowsTheGamesOfItsSerials) {
    Editor editor;
    ASSERT_TRUE(editor.Complete());
    GameDatabaseListView* list =
        dynamic_cast<GameDatabaseListView*>(editor.dialog->FindWindow(L"listCtrl"));
    ASSERT_TRUE(list);
    ASSERT_EQ(5, list->GetColumnCount());
    const int widths[] = {96, 132, 72, 48, 48};
    const wxChar* const labels[] = {L"Serial", L"Title", L"Region", L"Compat", L"Patches"};
    for (int column = 0; column < 5; ++column) {
        wxListItem heading;
        // The mask tells GetColumn which parts to fill in, so it is set before the call.
        heading.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        ASSERT_TRUE(list->GetColumn(column, heading));
        EXPECT_EQ(labels[column], heading.GetText());
        EXPECT_EQ(widths[column], heading.GetWidth()) << labels[column];
    }
    EXPECT_EQ(0, list->GetItemCount());

    // The row texts, asked for as the list asks: rows outside the list, serials the
    // database lacks and other columns give empty texts.
    struct RowTexts : GameDatabaseListView {
        using GameDatabaseListView::GameDatabaseListView;
        using GameDatabaseListView::OnGetItemText;
    };
    // The dialog is its parent and deletes it along with its other children, so the test must not.
    RowTexts* rows = new RowTexts(editor.dialog);
    // The third serial is not in the database, so its row is blank even in the serial column. Row
    // 3 and row -1 lie just outside the list, and column 5 is one past the last. The patches
    // column says Yes for the first game, which has a [patches] block, and No for the second.
    rows->GetSerials() = {L"SLUS-20001", L"SLES-50001", L"XXXX-00000"};
    struct Row {
        long row;
        const wxChar* texts[6];
    } const table[] = {
        {0, {L"SLUS-20001", L"First Game", L"NTSC-U", L"5", L"Yes", L""}},
        {1, {L"SLES-50001", L"Second Game", L"", L"", L"No", L""}},
        {2, {L"", L"", L"", L"", L"", L""}},
        {3, {L"", L"", L"", L"", L"", L""}},
        {-1, {L"", L"", L"", L"", L"", L""}},
    };
    for (const Row& row : table)
        for (long column = 0; column < 6; ++column)
            EXPECT_EQ(row.texts[column], rows->OnGetItemText(row.row, column))
                << row.row << "/" << column;
}

TEST_F(GameDbEditorTest, TheScreenshotIsNamedAfterTheDialog) {
    Editor editor;
    ASSERT_TRUE(editor.Complete());
    const wxString name = editor.dialog->ScreenshotDefaultName();
    EXPECT_EQ(FormatWithAppName(L"%s").Lower() + L"_GameDatabase.png", name);
    // Takes a screenshot only to learn the folder they go to. An empty folder would make the path
    // below point at the root, so the test stops there.
    const wxString folder = wxFileName(Screenshot(L"GameDatabaseEditor")).GetPath();
    ASSERT_FALSE(folder.empty());
    const wxString path = folder + L"/" + name;
    ScriptedAnswers answers(L"FileDialog=" + path);
    Click(editor.dialog->FindWindow(wxID_SAVE));
    EXPECT_TRUE(RunLoopUntil([&] { return FileExists(path); }));
}

} // namespace

wxAppConsole* CreateGuiTestApp() {
    // The file and its path are ready before the application object exists, so the database can be
    // found whenever it is first opened. SetUp writes the same text again for each test.
    WriteFileText(DatabasePath(), std::string(Header) + Database);
    OrlixApp::GameDatabaseFile = DatabasePath();
    return new EditorTestApp;
}
