// The main frame in a started application (the project's plugins loaded, settings in a home of
// the test's own): its menus against their tables, the state it draws from the core thread,
// the plugins and the settings, the program log's placement and docking, the menu-state
// hand-over from the executor, the recent-ISO list, the menu commands with scripted dialogs
// and the dropped files.

#include "GuiTest.h"

#include "AboutDialog.h"
#include "ConfigDialogs.h"
#include "App.h"
#include "AppConfig.h"
#include "AppCorePlugins.h"
#include "AppCoreThread.h"
#include "AppCoreThreadScopes.h"
#include "AppStatusEvents.h"
#include "BootRomSupport.h"
#include "CheckOptions.h"
#include "CapturedConsole.h"
#include "ConsoleLogFrame.h"
#include "DialogAnswers.h"
#include "EmulationSettingsDialog.h"
#include "ExecutorEvents.h"
#include "GameDbEditor.h"
#include "MainFrame.h"
#include "MainFrameDropTarget.h"
#include "MemoryCardDialogs.h"
#include "MenuState.h"
#include "SettingsDialogs.h"
#include "TraceLogPage.h"
#include "RecentIsoList.h"
#include "WindowTools.h"

#include "CdvdAccess.h"
#include "System/States.h"
#include "System/TraceLog.h"

#include "Utilities/IniInterface.h"
#include "Utilities/PipeRedirection.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/fileconf.h>
#include <wx/menu.h>
#include <wx/regex.h>
#include <wx/stockitem.h>
#include <wx/sstream.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/wfstream.h>

#include <gtest/gtest.h>

namespace {

// The program's application without the start-up's main window: each test makes its own.
class MainFrameTestApp : public OrlixApp {
public:
    // The test's report stays on the process's own output, not in the log window.
    bool OnInit() override {
        // The base start-up has to come first: KeepOwnOutput drops redirections that exist, so
        // calling it earlier would leave those set up by the start-up in place and the test report
        // would go to the log window.
        const bool ok = OrlixApp::OnInit();
        KeepOwnOutput();
        return ok;
    }
    // Again after the log window was opened or closed (which redirects the streams anew).
    void KeepOwnOutput() {
        // Giving up the handles is what ends the redirection. Resetting an empty handle does
        // nothing, so this may be repeated after every change of the log window.
        m_StdoutRedirHandle.reset();
        m_StderrRedirHandle.reset();
    }
    // The flag is cleared after the base class has read the command line, so it wins over whatever
    // the parsing chose. A failed parse is still passed on through the result.
    bool OnCmdLineParsed(wxCmdLineParser& parser) override {
        const bool ok = OrlixApp::OnCmdLineParsed(parser);
        m_useGui = false;
        return ok;
    }
    // Errors that reach the main thread are kept for the tests instead of shown.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                          wxEvent& event) const override {
        try {
            // The qualified call goes straight to the wxAppWithHelpers version, so an OrlixApp
            // override of this handler would not run here. Errors derived from BaseException end
            // up in the list that TakeMainThreadErrors and WaitForMainThreadErrors read; other
            // exception types pass through this handler.
            wxAppWithHelpers::CallEventHandler(handler, functor, event);
        } catch (Exception::BaseException& ex) {
            RecordMainThreadError(ex.FormatDiagnosticMessage());
        }
    }
};

// The unchecked cast holds because CreateGuiTestApp makes a MainFrameTestApp. It also dereferences
// the pointer, so the application must exist before the first call.
MainFrameTestApp& App() {
    return static_cast<MainFrameTestApp&>(*GetOrlixApp());
}

// Declared ahead of its definition because the constructor of ScopedMainFrame needs it.
void DrainExecutor();

// The application's main frame for a test, destroyed (and gone) at the end. The start-up's
// plugin load has ended first.
class ScopedMainFrame {
public:
    // The order matters: wait for the plugin load, let the executor finish what is queued, and
    // only then create the frame, so that late start-up work does not redraw menus a test is about
    // to check. Google Test's fatal assertions cannot be used in a constructor, hence the EXPECT
    // checks; without a frame m_id becomes wxID_NONE and the destructor returns at once.
    ScopedMainFrame() {
        EXPECT_TRUE(RunLoopUntil([] { return GetCorePlugins().AllLoaded(); }, 60000));
        DrainExecutor();
        App().CreateMainWindow();
        m_frame = GetMainFramePtr();
        EXPECT_NE(nullptr, m_frame);
        m_id = m_frame ? m_frame->GetId() : wxID_NONE;
    }
    // Destroy on a top-level window only schedules the deletion, so the loop has to run until the
    // window's id can no longer be found. Without the wait the next test could still meet this
    // frame.
    ~ScopedMainFrame() {
        if (!m_frame) return;
        m_frame->Destroy();
        EXPECT_TRUE(RunLoopUntil([this] { return !wxWindow::FindWindowById(m_id); }));
        // What the windows' ends started (the GS window's close starts the exit of an
        // application without the GUI) runs after them.
        RunInLoop([] {});
    }
    MainFrame& operator*() const { return *m_frame; }
    MainFrame* operator->() const { return m_frame; }

private:
    MainFrame* m_frame = nullptr;
    // Kept apart from the pointer because the destructor must recognise the frame's end after the
    // object is gone, when m_frame can no longer be used.
    wxWindowID m_id;
};

// Guards coreStatuses, which a status event may extend while a test on the main thread counts or
// clears it. Take it around every access; CountStatus takes it itself, so it must not be called
// with the lock held.
std::mutex statusLock;
std::vector<int> coreStatuses;
// Appends each status it receives to the global list. The list outlives the recorder and is not
// emptied by creating one, so a test that counts has to clear it at the moment its counting should
// begin.
class CoreStatusRecorder : public CoreStateSubscriber {
public:
    void DispatchEvent(const CoreThreadStatus& status) override {
        std::lock_guard<std::mutex> locker(statusLock);
        coreStatuses.push_back(status);
    }
};
size_t CountStatus(int status) {
    std::lock_guard<std::mutex> locker(statusLock);
    return std::count(coreStatuses.begin(), coreStatuses.end(), status);
}

// Searches the whole menu bar including submenus and gives null for an id that no menu holds. An
// id used twice yields the first match: 305 is both the "Plugin Menu" entry and the CDVD plugin's
// settings item (3 * 16 + 257), and this returns the former. For the latter, search the plugin's
// own menu.
wxMenuItem* Item(MainFrame& frame, int id) {
    return frame.GetMenuBar()->FindItem(id);
}

// Sends a menu command the way the toolkit would and returns after its handlers have run, so
// effects on the main thread can be checked on the next line. An id without a menu item, such as
// 88, 90, 519 or 521, is still sent as a bare command. The enabled state is not looked at, so a
// greyed item can be clicked too.
void Click(MainFrame& frame, int id) {
    // As a click does: a check or radio item changes first, then the command arrives.
    if (wxMenuItem* item = Item(frame, id)) {
        // A radio item also counts as checkable, so it is excluded here: a click on the selected
        // radio item must leave it selected instead of toggling it off.
        if (item->IsCheckable() && !item->IsRadio()) item->Check(!item->IsChecked());
        if (item->IsRadio()) item->Check(true);
    }
    wxCommandEvent evt(wxEVT_MENU, id);
    evt.SetEventObject(&frame);
    // The item is looked up again after the change above, so the event carries the new check
    // state, as handlers of check items expect. Plain items send 0.
    if (wxMenuItem* item = Item(frame, id)) evt.SetInt(item->IsCheckable() && item->IsChecked());
    frame.GetEventHandler()->ProcessEvent(evt);
}

// Blocks the executor until released, so that what the test posts waits behind it and the
// executor's idle round does not come in between. The main thread waits for it with its
// loop running (the executor may need the main thread on its way there).
std::atomic<int> executorHolds{0};
// Counts its posts, so one Post lets exactly one waiting HoldExecutor go on. A surplus Post would
// be remembered and let the next hold pass straight through.
Semaphore executorRelease;
// Runs on the executor's thread. The counter rises before the wait, so a test that sees the new
// count knows that the events queued earlier have been handled and that the executor is now
// standing still.
void HoldExecutor() {
    ++executorHolds;
    executorRelease.WaitWithoutYield();
}
// The counter only grows, so callers read it first and wait for that value plus one. The
// comparison with >= also accepts a hold reached before the wait began.
bool WaitForHolds(int count) {
    return RunLoopUntil([count] { return executorHolds.load() >= count; }, 60000);
}
// Keeps the executor standing for the lifetime of the object or until Release. Calling
// DrainExecutor while a hold is in force cannot finish, because its empty method would queue up
// behind the hold.
class ExecutorHold {
public:
    ExecutorHold() {
        // Read before the event is posted; read afterwards, the count might already include this
        // hold, and the wait would then be for one that does not come.
        const int before = executorHolds.load();
        App().GetExecutor().PostEvent(new VoidMethodEvent(HoldExecutor, L"TestHold"));
        EXPECT_TRUE(WaitForHolds(before + 1));
    }
    ~ExecutorHold() { Release(); }
    void Release() {
        // Makes an early Release followed by the destructor post once only, which keeps the
        // semaphore from storing a release for a later hold.
        if (m_released) return;
        m_released = true;
        executorRelease.Post();
    }

private:
    bool m_released = false;
};

// An empty method run synchronously on the executor returns after the work queued before it. It is
// called from inside the running main loop because queued work may itself need the main thread,
// which would otherwise be blocked waiting here.
void DrainExecutor() {
    bool drained = false;
    RunInLoop([&] { drained = App().GetExecutor().ProcessMethodSync([] {}); });
    EXPECT_TRUE(drained);
}

std::string WriteFile(const TempFolder& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.Path() + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is handed out. Binary mode keeps them unchanged, and an existing file of
    // that name is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// ---- the menus against their tables ----

enum Kind { Normal, Check, Radio, Sub, Sep };
// One expected menu entry. The texts are borrowed pointers, so whatever owns them must outlive the
// comparison. For a separator only the kind counts; its other fields are fillers.
struct Row {
    int id;
    const wchar_t* label;
    const wchar_t* help;
    Kind kind;
};

// The order of the questions decides: a radio item answers yes to IsCheckable as well, so Radio
// must be tested before Check.
Kind KindOf(const wxMenuItem& item) {
    if (item.IsSeparator()) return Sep;
    if (item.IsSubMenu()) return Sub;
    if (item.IsRadio()) return Radio;
    if (item.IsCheckable()) return Check;
    return Normal;
}

// Compares a menu with its table position by position. The size check comes first because the loop
// indexes the table by item position; as a fatal assertion it leaves this function only, and the
// calling test goes on with its next menu.
void ExpectRows(const wxMenu& menu, const std::vector<Row>& rows, const char* name) {
    SCOPED_TRACE(name);
    const wxMenuItemList& items = menu.GetMenuItems();
    ASSERT_EQ(rows.size(), items.GetCount());
    size_t pos = 0;
    for (const wxMenuItem* item : items) {
        const Row& row = rows[pos];
        // The position is advanced inside the trace message, after the row for this item has been
        // taken, so the separator's early continue cannot skip the step.
        SCOPED_TRACE(testing::Message() << "position " << pos++);
        EXPECT_EQ(row.kind, KindOf(*item));
        if (row.kind == Sep) continue;
        EXPECT_EQ(row.id, item->GetId());
        EXPECT_EQ(wxString(row.label), item->GetItemLabel());
        EXPECT_EQ(wxString(row.help), item->GetHelp());
    }
}

// Builds the expected submenu of the plugin with index p, 0 to 6, before its name is shown. Each
// plugin has a block of 16 ids: for p = 3 the name item is (3 + 16) * 16 = 304 and the settings
// item 3 * 16 + 257 = 305. Index 0, the GS plugin, gets two more items and a separator in between.
std::vector<Row> PluginRows(int p) {
    static const wchar_t* const settingsHelp[] = {
        L"Opens the GS plugin's advanced settings dialog.",
        L"Opens the PAD plugin's advanced settings dialog.",
        L"Opens the SPU2 plugin's advanced settings dialog.",
        L"Opens the CDVD plugin's advanced settings dialog.",
        L"Opens the USB plugin's advanced settings dialog.",
        L"Opens the FW plugin's advanced settings dialog.",
        L"Opens the DEV9 plugin's advanced settings dialog.",
    };
    std::vector<Row> rows = {{(p + 16) * 16, L"No plugin loaded", L"", Normal}, {0, L"", L"", Sep}};
    if (p == 0) {
        rows.push_back({512, L"Core GS Settings...",
                        L"Modify hardware emulation settings regulated by the ORLIX core virtual "
                        L"machine.",
                        Normal});
        rows.push_back({513, L"Window Settings...",
                        L"Modify window and appearance options, including aspect ratio.", Normal});
        rows.push_back({0, L"", L"", Sep});
    }
    rows.push_back({p * 16 + 257, L"Plugin Settings...", settingsHelp[p], Normal});
    return rows;
}

// The frame is fresh and no machine runs, so the tables hold the texts of the inactive state:
// "Boot" instead of "Reboot", and "Suspend/Resume" with its explanation as help.
TEST(MainFrame, TheMenuBarHoldsTheFourMenusAsTabled) {
    ScopedMainFrame frame;
    wxMenuBar& bar = *frame->GetMenuBar();
    ASSERT_EQ(4u, bar.GetMenuCount());
    const wchar_t* const titles[] = {L"&System", L"CD&VD", L"&Config", L"&Misc"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(wxString(titles[i]), bar.GetMenuLabel(i));

    ExpectRows(
        *bar.GetMenu(0),
        {
            {28, L"Boot CDVD (full)", L"Boot the VM using the current DVD or Iso source media",
             Normal},
            {29, L"Boot CDVD (fast)", L"Use BOOT2 injection to skip PS2 startup and splash screens",
             Normal},
            {30, L"Run ELF...", L"For running raw PS2 binaries directly", Normal},
            {0, L"", L"", Sep},
            {32, L"Suspend/Resume", L"No emulation state is active; cannot suspend or resume.",
             Normal},
            {0, L"", L"", Sep},
            {35, L"Load state", L"", Sub},
            {36, L"Save state", L"", Sub},
            {0, L"", L"", Sep},
            {37, L"Enable Patches", L"", Check},
            {38, L"Enable Cheats", L"", Check},
            {39, L"Enable Host Filesystem", L"", Check},
            {0, L"", L"", Sep},
            {34, L"Shutdown", L"Wipes all internal VM states and shuts down plugins.", Normal},
            {5006, L"Exit", L"Closing ORLIX may be hazardous to your health", Normal},
        },
        "System");
    ExpectRows(*bar.GetMenu(1),
               {
                   {26, L"Iso Selector", L"", Sub},
                   {305, L"Plugin Menu", L"", Sub},
                   {0, L"", L"", Sep},
                   {22, L"Iso", L"Makes the specified ISO image the CDVD source.", Radio},
                   {23, L"Plugin", L"Uses an external plugin as the CDVD source.", Radio},
                   {24, L"No disc", L"Use this to boot into your virtual PS2's BIOS configuration.",
                    Radio},
               },
               "CD&VD");
    ExpectRows(*bar.GetMenu(2),
               {
                   {85, L"Emulation &Settings", L"", Normal},
                   {86, L"&Memory cards", L"", Normal},
                   {89, L"&Plugin/BIOS Selector", L"", Normal},
                   {0, L"", L"", Sep},
                   {91, L"&Video (GS)", L"", Sub},
                   {93, L"&Audio (SPU2)", L"", Sub},
                   {92, L"&Controllers (PAD)", L"", Sub},
                   {97, L"Dev9", L"", Sub},
                   {95, L"USB", L"", Sub},
                   {96, L"Firewire", L"", Sub},
                   {0, L"", L"", Sep},
                   {98, L"Patches (unimplemented)", L"", Normal},
                   {0, L"", L"", Sep},
                   {99, L"Multitap 1", L"", Check},
                   {100, L"Multitap 2", L"", Check},
                   {0, L"", L"", Sep},
                   {522, L"Clear all settings...",
                    L"Clears all ORLIX settings and re-runs the startup wizard.", Normal},
               },
               "Config");
    ExpectRows(*bar.GetMenu(3),
               {
                   {516, L"Show Console", L"", Check},
                   {518, L"Print CDVD Info", L"", Check},
                   {0, L"", L"", Sep},
                   // A stock item always has the toolkit's help text.
                   {5014, L"About...", wxGetStockHelpString(wxID_ABOUT).wc_str(), Normal},
               },
               "Misc");

    // The savestate slots, and each plugin's submenu where its menu item puts it.
    for (int base : {42, 64}) {
        // The slot ids follow the base: 42 gives 43 to 52 for loading with "Other..." at 41, and
        // 64 gives 65 to 74 for saving with "Other..." at 63.
        std::vector<Row> rows;
        // The ten strings are completed in a loop of their own before any row takes a pointer.
        // Growing the vector moves its strings, and a short one such as "Slot 3" may keep its
        // characters inside the object, so a c_str() taken in between could be left dangling.
        std::vector<std::wstring> labels;
        for (int i = 0; i < 10; ++i)
            labels.push_back(L"Slot " + std::to_wstring(i));
        for (int i = 0; i < 10; ++i)
            rows.push_back({base + 1 + i, labels[i].c_str(), L"", Normal});
        rows.push_back({0, L"", L"", Sep});
        rows.push_back({base - 1, L"Other...", L"", Normal});
        ExpectRows(*Item(*frame, base == 42 ? 35 : 36)->GetSubMenu(), rows,
                   base == 42 ? "load slots" : "save slots");
    }
    // Index 3, the CDVD plugin, hangs under the CD&VD menu as 305; the others are in the Config
    // menu. The ids do not follow the plugin order there, so this array is the mapping.
    const int holders[] = {91, 92, 93, 305, 95, 96, 97}; // by plugin index
    for (int p = 0; p < 7; ++p) {
        SCOPED_TRACE(p);
        wxMenuItem* holder = Item(*frame, holders[p]);
        ASSERT_TRUE(holder && holder->IsSubMenu());
        // Compares the menu objects themselves: later updates go through GetPluginMenu, and they
        // show up in the menu bar only if both are the same wxMenu.
        EXPECT_EQ(frame->GetPluginMenu(p).GetMenu(), holder->GetSubMenu());
        ExpectRows(*holder->GetSubMenu(), PluginRows(p), "plugin");
    }
    // No restart item; "Console to Stdio" belongs to the frame but to no menu.
    EXPECT_EQ(nullptr, Item(*frame, 33));
    EXPECT_EQ(nullptr, Item(*frame, 517));
    // The recent-ISO submenu is the application's.
    EXPECT_EQ(&App().AccessRecentIsoMenu(), Item(*frame, 26)->GetSubMenu());
}

TEST(MainFrame, TheWindowHasItsLogoStatusLineTitleAndNoResizing) {
    ScopedMainFrame frame;
    const long style = frame->GetWindowStyleFlag();
    EXPECT_FALSE(style & wxRESIZE_BORDER);
    EXPECT_FALSE(style & wxMAXIMIZE_BOX);
    EXPECT_TRUE(style & wxMINIMIZE_BOX);
    EXPECT_TRUE(style & wxCLOSE_BOX);
    EXPECT_EQ(L"frame", frame->GetName());

    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(nullptr, status);
    EXPECT_EQ(L"status_line", status->GetName());
    ASSERT_EQ(2, status->GetFieldsCount());
    auto* logo =
        dynamic_cast<wxStaticBitmap*>(wxWindow::FindWindowByName(L"staticBitmap", &*frame));
    ASSERT_NE(nullptr, logo);
    const int width = logo->GetBitmap().GetWidth();
    // The field widths are fractions of the logo's width, cut down to whole pixels: a logo 350
    // wide would give 255 and 87. The cast here has to round the same way as the frame does.
    EXPECT_EQ(int(width * 0.73), status->GetStatusWidth(0));
    EXPECT_EQ(int(width * 0.25), status->GetStatusWidth(1));
    EXPECT_EQ(L"The Status is Good!", status->GetStatusText(0));
    // The source's ini name, untranslated.
    for (CdvdSourceType source :
         {CDVD_SourceType_Plugin, CDVD_SourceType_NoDisc, CDVD_SourceType_Iso}) {
        // Changing the setting alone draws nothing; ApplyCdvdSourceToMenu carries it to the status
        // field and the radio items. The item id is 22 plus the source's value: 22 for Iso, 23 for
        // Plugin and 24 for NoDisc.
        g_Conf->CdvdSource = source;
        frame->ApplyCdvdSourceToMenu();
        EXPECT_EQ(CdvdSourceDisplayName(source), status->GetStatusText(1));
        EXPECT_TRUE(Item(*frame, 22 + source)->IsChecked());
    }
    EXPECT_EQ(L"Iso", CdvdSourceDisplayName(0));
    EXPECT_EQ(L"Plugin", CdvdSourceDisplayName(1));
    EXPECT_EQ(L"NoDisc", CdvdSourceDisplayName(2));
    // A value outside the three sources, here 7, is shown as NoDisc.
    EXPECT_EQ(L"NoDisc", CdvdSourceDisplayName(7));

    const wxString title = frame->GetTitle();
    // The title ends in a date such as "Jan  5 2020". The first day character may be a blank
    // because single-digit days are padded with one, the form that __DATE__ produces.
    EXPECT_TRUE(wxRegEx(L"^ORLIX  [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+ \\(svn\\)  "
                        L"[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}$",
                        wxRE_EXTENDED)
                    .Matches(title))
        << title;
    EXPECT_EQ(L"ORLIX", AppDisplayName());
    EXPECT_EQ(wxRect(wxPoint(0, 0), wxGetDisplaySize()), GetScreenRect());
}

TEST(MainFrame, OneFrameAtATimeAndItsDialogsGoFirst) {
    {
        // The inner scope ends the first frame completely before the next creation; otherwise
        // CreateMainWindow would keep the old one and the second half would test nothing new.
        ScopedMainFrame frame;
        // A second creation keeps the frame there is.
        App().CreateMainWindow();
        EXPECT_EQ(&*frame, GetMainFramePtr());
        EXPECT_EQ(&*frame, wxTheApp->GetTopWindow());
        EXPECT_TRUE(frame->IsShown());
    }
    App().CreateMainWindow();
    MainFrame* frame = GetMainFramePtr();
    ASSERT_NE(nullptr, frame);
    // Held by a plain pointer and checked straight after the frame's Destroy, before the loop runs
    // again: from then on the dialog may be deleted. The frame is followed by its id for the same
    // reason.
    wxDialog* dialog = new wxDialog(frame, wxID_ANY, L"child");
    dialog->Show();
    const wxWindowID frameId = frame->GetId();
    frame->Destroy();
    // Asked to go before the frame itself.
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(dialog));
    EXPECT_TRUE(RunLoopUntil([&] { return !wxWindow::FindWindowById(frameId); }));
}

// Appearance runs its dialog modally (answered by its window name); About opens once.
TEST(MainFrame, TheAppearanceAndAboutCommandsOpenTheirDialogs) {
    ScopedMainFrame frame;
    {
        // The answer is keyed by the dialog's window name, not its title. It ends the modal dialog
        // inside Click; without it the command would not return to the test.
        ScriptedAnswers answers(L"Dialog:InterfaceConfig=5101");
        Click(*frame, 90);
    }
    EXPECT_EQ(nullptr, FindDialogByKey(L"InterfaceConfig"));
    Click(*frame, wxID_ABOUT);
    wxWindow* about = FindDialogByKey(L"AboutBox");
    ASSERT_NE(nullptr, about);
    Click(*frame, wxID_ABOUT);
    EXPECT_EQ(about, FindDialogByKey(L"AboutBox"));
    int abouts = 0;
    // Destroyed top-level windows stay in this list until the toolkit deletes them, so those
    // already on their way out are left out of the count.
    for (wxWindow* top : wxTopLevelWindows)
        if (dynamic_cast<AboutDialog*>(top) && !top->IsBeingDeleted()) ++abouts;
    EXPECT_EQ(1, abouts);
    // The command came twice but the credits were converted once: the second click reused the open
    // dialog instead of building another.
    EXPECT_EQ(1, AboutDialog::CreditTextConversions());
    about->Destroy();
}

// The game database editor and the trace-log settings open once each, modeless; with no
// game running the editor shows no record.
TEST(MainFrame, TheGameDatabaseAndTraceLogCommandsOpenTheirDialogs) {
    ScopedMainFrame frame;
    Click(*frame, 88);
    GameDbEditorDialog* editor =
        dynamic_cast<GameDbEditorDialog*>(FindDialogByKey(L"GameDatabase"));
    ASSERT_NE(nullptr, editor);
    EXPECT_TRUE(editor->IsShown());
    Click(*frame, 88);
    EXPECT_EQ(editor, FindDialogByKey(L"GameDatabase"));
    int fields = 0, fixes = 0;
    // The loop looks one level below the dialog's direct children, where the editor's fields sit
    // inside their panels.
    for (wxWindowList::compatibility_iterator node = editor->GetChildren().GetFirst(); node;
         node = node->GetNext()) {
        for (wxWindow* control : node->GetData()->GetChildren()) {
            if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(control)) {
                ++fields;
                EXPECT_EQ(L"", text->GetValue());
            }
            if (kxCheckOption* fix = dynamic_cast<kxCheckOption*>(control)) {
                ++fixes;
                // The three-state value is compared because a plain checked test would not tell an
                // unchecked fix from an undetermined one.
                EXPECT_EQ(wxCHK_UNCHECKED, fix->GetCheckbox().Get3StateValue());
            }
        }
    }
    // The totals keep the checks in the loop from passing on nothing: if the layout changed and no
    // control were found, 6 and 10 would catch it.
    EXPECT_EQ(6, fields);
    EXPECT_EQ(10, fixes);

    Click(*frame, 521);
    wxWindow* trace = FindDialogByKey(L"TraceLogSettings");
    ASSERT_TRUE(dynamic_cast<TraceLoggingDialog*>(trace));
    EXPECT_TRUE(trace->IsShown());
    editor->Destroy();
    trace->Destroy();
}

// The command leaves the manager open and returns, so the second click meets an existing window;
// getting the same pointer back shows that it was reused.
TEST(MainFrame, TheMemoryCardCommandOpensOneManager) {
    ScopedMainFrame frame;
    Click(*frame, 86);
    auto* manager = dynamic_cast<MemoryCardDialog*>(FindDialogByKey(L"McdConfig"));
    ASSERT_NE(nullptr, manager);
    Click(*frame, 86);
    EXPECT_EQ(manager, FindDialogByKey(L"McdConfig"));
    EXPECT_TRUE(manager->IsShown());
    manager->Destroy();
}

TEST(MainFrame, TheEmulationSettingsCommandsRaiseOneDialogOnTheirPage) {
    ScopedMainFrame frame;
    Click(*frame, 85);
    wxWindow* first = FindDialogByKey(L"CoreSettings");
    ASSERT_NE(nullptr, first);
    Click(*frame, 85);
    // FindDialogByKey hands back one window, so a duplicate would go unnoticed; counting the
    // top-level windows by their full name, with the "Dialog:" prefix, rules it out.
    int dialogs = 0;
    for (wxWindow* top : wxTopLevelWindows)
        if (top->GetName() == L"Dialog:CoreSettings" && !top->IsBeingDeleted()) ++dialogs;
    EXPECT_EQ(1, dialogs);
    EXPECT_EQ(first, FindDialogByKey(L"CoreSettings"));

    EmulationSettingsDialog* dialog = dynamic_cast<EmulationSettingsDialog*>(first);
    ASSERT_NE(nullptr, dialog);
    // Turns the list's selection into the page's label, so the checks below do not depend on the
    // order of the pages.
    const auto shownPage = [dialog] {
        return dialog->GetPageLabels()[dialog->GetListbook()->GetSelection()];
    };
    Click(*frame, 513);
    EXPECT_EQ(L"GS Window", shownPage());
    Click(*frame, 512);
    EXPECT_EQ(L"GS", shownPage());

    // A preview reaches the real menu; the close box takes it back.
    wxMenuItem* patches = Item(*frame, 37);
    ASSERT_NE(nullptr, patches);
    // Sets a known starting point, in the settings and in the menu, so that the tick seen after
    // the preview can come from the preview alone. Closing then has to redraw from these settings,
    // which the preview left unchanged.
    g_Conf->EmuOptions.EnablePatches = false;
    MainFrame::ApplyConfigToMenus(*g_Conf, *frame, true);
    dialog->PreviewPreset(2, true);
    EXPECT_TRUE(patches->IsChecked());
    dialog->Close();
    EXPECT_FALSE(patches->IsChecked());
    // Closing only starts the dialog's end; the wait keeps the window from reaching into the next
    // test.
    EXPECT_TRUE(RunLoopUntil([] { return !FindDialogByKey(L"CoreSettings"); }));
}

TEST(MainFrame, ThePluginsCommandOpensTheComponentsSelectorOnce) {
    ScopedMainFrame frame;
    // This program names its plugins on the command line: the notice follows the dialog.
    ScriptedAnswers answers(L"Components Overrides Warning=5100");
    Click(*frame, 89);
    wxWindow* selector = FindDialogByKey(L"AppSettings");
    ASSERT_NE(nullptr, selector);
    EXPECT_EQ(L"Dialog:AppSettings", selector->GetName());
    EXPECT_NE(nullptr, dynamic_cast<ComponentsSelectorDialog*>(selector));
    Click(*frame, 89);
    EXPECT_EQ(selector, FindDialogByKey(L"AppSettings"));
    // The notice was posted with the dialog: shown and answered here, while the answer holds.
    wxTheApp->ProcessPendingEvents();
    selector->Destroy();
}

TEST(MainFrame, CoreStatusDrawsTheBootSuspendAndShutdownItems) {
    ScopedMainFrame frame;
    struct Case {
        const char* name;
        CoreStatusView view;
        const wchar_t* suspendLabel;
        const wchar_t* suspendHelp;
        bool suspendEnabled;
        const wchar_t* boot;
        const wchar_t* fast;
        bool shutdownEnabled;
    };
    // The third value says whether a machine is active: when false, item 32 stays greyed whatever
    // the mode. With a machine, the opened and pausing modes offer "Suspend" and the closing mode
    // "Resume". Shutdown needs the third or the fourth value: in the second case an open plugin is
    // enough, without a machine.
    const Case cases[] = {
        {"no machine, closed",
         {ThreadMode_Closed, true, false, false},
         L"Suspend/Resume",
         L"No emulation state is active; cannot suspend or resume.",
         false,
         L"Boot CDVD (full)",
         L"Boot CDVD (fast)",
         false},
        {"no thread, a plugin open",
         {ThreadMode_NoThread, false, false, true},
         L"Suspend/Resume",
         L"No emulation state is active; cannot suspend or resume.",
         false,
         L"Boot CDVD (full)",
         L"Boot CDVD (fast)",
         true},
        {"closing, active",
         {ThreadMode_Closing, true, true, false},
         L"Resume",
         L"Resumes the suspended emulation state.",
         true,
         L"Reboot CDVD (full)",
         L"Reboot CDVD (fast)",
         true},
        {"running",
         {ThreadMode_Opened, true, true, true},
         L"Suspend",
         L"Safely pauses emulation and preserves the PS2 state.",
         true,
         L"Reboot CDVD (full)",
         L"Reboot CDVD (fast)",
         true},
        {"pausing",
         {ThreadMode_Pausing, true, true, true},
         L"Suspend",
         L"Safely pauses emulation and preserves the PS2 state.",
         true,
         L"Reboot CDVD (full)",
         L"Reboot CDVD (fast)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status is handed in directly, so modes that last only briefly in a real run, such as
        // pausing or closing, can be checked without starting a core thread.
        frame->ApplyCoreStatus(c.view);
        EXPECT_EQ(c.suspendLabel, Item(*frame, 32)->GetItemLabel());
        EXPECT_EQ(c.suspendHelp, Item(*frame, 32)->GetHelp());
        EXPECT_EQ(c.suspendEnabled, Item(*frame, 32)->IsEnabled());
        EXPECT_EQ(c.boot, Item(*frame, 28)->GetItemLabel());
        EXPECT_EQ(c.fast, Item(*frame, 29)->GetItemLabel());
        EXPECT_EQ(c.shutdownEnabled, Item(*frame, 34)->IsEnabled());
    }
    // These help texts rely on the loop having ended with a case in which the machine is active; a
    // case without one at the end of the table would change them.
    EXPECT_EQ(L"Reboot using BOOT2 injection (skips splash screens)", Item(*frame, 29)->GetHelp());
    EXPECT_EQ(L"Hard reset of the active VM.", Item(*frame, 28)->GetHelp());
}

TEST(MainFrame, SettingsDrawTheOptionItemsAndPresetsLockPatches) {
    ScopedMainFrame frame;
    // A separate object, not g_Conf: ApplyConfigToMenus draws whatever settings it is given, which
    // is also how a preset can be previewed without being stored.
    GuiConfig settings;
    settings.EmuOptions.EnablePatches = true;
    settings.EmuOptions.EnableCheats = true;
    settings.EmuOptions.HostFs = false;
    settings.EmuOptions.CdvdVerboseReads = true;
    settings.EmuOptions.MultitapPort0_Enabled = false;
    settings.EmuOptions.MultitapPort1_Enabled = true;
    // With presets on, "Enable Patches" still shows its value but is greyed; turning them off
    // below makes it available again.
    settings.EnablePresets = true;
    MainFrame::ApplyConfigToMenus(settings, *frame, false);
    EXPECT_TRUE(Item(*frame, 37)->IsChecked());
    EXPECT_FALSE(Item(*frame, 37)->IsEnabled());
    EXPECT_TRUE(Item(*frame, 38)->IsChecked());
    EXPECT_FALSE(Item(*frame, 39)->IsChecked());
    EXPECT_TRUE(Item(*frame, 518)->IsChecked());
    EXPECT_FALSE(Item(*frame, 99)->IsChecked());
    EXPECT_TRUE(Item(*frame, 100)->IsChecked());

    // The skip flag leaves all but "Enable Patches" alone.
    settings.EmuOptions.EnablePatches = false;
    settings.EmuOptions.EnableCheats = false;
    settings.EnablePresets = false;
    MainFrame::ApplyConfigToMenus(settings, *frame, true);
    EXPECT_FALSE(Item(*frame, 37)->IsChecked());
    EXPECT_TRUE(Item(*frame, 37)->IsEnabled());
    // The settings now say cheats are off, yet the item keeps its tick, because the skip flag left
    // it undrawn.
    EXPECT_TRUE(Item(*frame, 38)->IsChecked());

    // The settings-applied news redraws from the application's settings.
    g_Conf->EmuOptions.EnableCheats = false;
    // The menu still shows cheats on at this point, so the tick can disappear only if the news
    // itself causes a full redraw from g_Conf.
    DispatchAppStatus(AppStatus_SettingsApplied);
    EXPECT_FALSE(Item(*frame, 38)->IsChecked());
}

TEST(MainFrame, PluginNewsNamesAndEnablesEachPluginsItems) {
    GuiCorePlugins& plugins = GuiCorePlugins::GetCorePlugins();
    ASSERT_TRUE(RunLoopUntil([&] { return plugins.AllLoaded(); }, 60000));
    ScopedMainFrame frame;
    DispatchPluginStatus(PluginsEvt_Loaded);
    // Found through the plugin's own menu, not the menu bar, because ids repeat between the two.
    // The reference belongs to the frame and ends with it.
    const PluginMenu& gs = frame->GetPluginMenu(0);
    EXPECT_EQ(L"Orlix GS 0.1.0", gs.GetMenu()->FindItem(256)->GetItemLabel());
    EXPECT_EQ(plugins.GetName(PluginId_GS) + L" " + plugins.GetVersionString(PluginId_GS),
              gs.GetMenu()->FindItem(256)->GetItemLabel());
    for (int p = 0; p < 7; ++p) {
        SCOPED_TRACE(p);
        const wxMenu& menu = *frame->GetPluginMenu(p).GetMenu();
        // For p = 3 this looks at item 304 for the name and the next line at 305 for the settings,
        // both within the CDVD plugin's submenu.
        EXPECT_NE(L"No plugin loaded", menu.FindItem((p + 16) * 16)->GetItemLabel());
        EXPECT_TRUE(menu.FindItem(p * 16 + 257)->IsEnabled());
    }
    // The CDVD plugin's own items, not the CD&VD menu's item of the same id 305.
    EXPECT_EQ(L"Plugin Menu", Item(*frame, 305)->GetItemLabel());

    // Other news changes nothing.
    DispatchPluginStatus(PluginsEvt_Closed);
    EXPECT_TRUE(gs.GetMenu()->FindItem(257)->IsEnabled());

    // Only the news is sent; the plugins themselves stay loaded. The menus must follow the news
    // and not ask whether a plugin is present.
    DispatchPluginStatus(PluginsEvt_Unloaded);
    for (int p = 0; p < 7; ++p) {
        SCOPED_TRACE(p);
        const wxMenu& menu = *frame->GetPluginMenu(p).GetMenu();
        EXPECT_EQ(L"No plugin loaded", menu.FindItem((p + 16) * 16)->GetItemLabel());
        EXPECT_FALSE(menu.FindItem(p * 16 + 257)->IsEnabled());
        EXPECT_FALSE(menu.FindItem((p + 16) * 16)->IsEnabled());
    }
    EXPECT_TRUE(Item(*frame, 305)->IsEnabled());
    EXPECT_EQ(L"Plugin Menu", Item(*frame, 305)->GetItemLabel());
    // Brings everything that listens back to the real state, in which the plugins are loaded,
    // since the unloaded news above was not true.
    DispatchPluginStatus(PluginsEvt_Loaded);
}

TEST(MainFrame, TheProgramLogIsSizedIntoTheScreenAndDockedOrKeptOnIt) {
    ScopedMainFrame frame;
    struct Case {
        wxSize stored;
        wxSize placed;
    };
    // Each side is limited on its own to between 160 and the screen's size, 1280 by 1024 here:
    // 5000 by 100 becomes 1280 by 160, and the unset size -1 by -1 becomes 160 by 160.
    const Case sizes[] = {
        {{100, 5000}, {160, 1024}},
        {{5000, 100}, {1280, 160}},
        {{680, 560}, {680, 560}},
        {{-1, -1}, {160, 160}},
    };
    for (const Case& c : sizes) {
        GuiConfig::ProgramLogOptions options;
        options.AutoDock = true;
        options.DisplaySize = c.stored;
        MainFrame::PlaceProgramLog(*frame, options);
        EXPECT_EQ(c.placed, options.DisplaySize) << c.stored.x << "x" << c.stored.y;
        // When docked, the log's left edge starts where the frame's right edge ends, at the same
        // height, and any stored position is overwritten.
        EXPECT_EQ(wxPoint(frame->GetPosition().x + frame->GetSize().x, frame->GetPosition().y),
                  options.DisplayPosition);
    }
    struct PositionCase {
        wxPoint stored;
        wxPoint placed;
    };
    // Without docking, a position is dropped only if the whole window would be off the screen. At
    // x = -600 a window 680 wide still shows 80 pixels and is kept; at x = 1280 it begins just
    // beyond the last column and falls back to the default position.
    const PositionCase positions[] = {
        {{-5000, -5000}, wxDefaultPosition},
        {{1280, 0}, wxDefaultPosition},
        // Partly on the screen: kept.
        {{-600, 100}, {-600, 100}},
        {{200, 300}, {200, 300}},
        {wxDefaultPosition, wxDefaultPosition},
    };
    for (const PositionCase& c : positions) {
        GuiConfig::ProgramLogOptions options;
        options.AutoDock = false;
        options.DisplaySize = wxSize(680, 560);
        options.DisplayPosition = c.stored;
        MainFrame::PlaceProgramLog(*frame, options);
        EXPECT_EQ(c.placed, options.DisplayPosition) << c.stored.x << "," << c.stored.y;
    }
}

TEST(MainFrame, AStoredPositionIsKeptWhileTheTitleStripTouchesTheScreen) {
    // The cases sit on both sides of the limit. At x = -300 the strip ends at 80, still on the
    // screen. At y = -32 its last row lies just above the screen, while at y = -31 one row is
    // visible, so the position is kept.
    struct Case {
        wxPoint stored;
        bool kept;
    };
    // The frame is 380 wide: its strip at x = -300 still reaches the screen, which a rule of
    // lying wholly on the screen would refuse.
    const Case cases[] = {
        {{-5000, -5000}, false}, {{-300, 10}, true}, {{100, 200}, true},
        {{1280, 10}, false},     {{10, -32}, false}, {{10, -31}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.x << "," << c.stored.y);
        // Must be set before the frame exists, because the stored position is judged while the
        // frame is being created.
        g_Conf->MainGuiPosition = c.stored;
        ScopedMainFrame frame;
        if (c.kept) {
            EXPECT_EQ(c.stored, frame->GetPosition());
            EXPECT_EQ(c.stored, g_Conf->MainGuiPosition);
        } else {
            // A refused position is also replaced in the settings by the place the frame really
            // took, so the bad value is not met again at the next start.
            EXPECT_NE(c.stored, g_Conf->MainGuiPosition);
            EXPECT_EQ(frame->GetPosition(), g_Conf->MainGuiPosition);
        }
    }
}

TEST(MainFrame, AMoveDocksTheProgramLogOncePerNewPosition) {
    ScopedMainFrame frame;
    // The start-up's program log window.
    ConsoleLog* log = App().GetProgramLog();
    ASSERT_NE(nullptr, log);
    log->Show();
    g_Conf->ProgramLog.AutoDock = true;

    const wxPoint moved(37, 41);
    frame->SetPosition(moved);
    // The event is made by hand and processed at once, because the toolkit's own event for
    // SetPosition may come later or not at all without a running loop.
    wxMoveEvent first(moved, frame->GetId());
    frame->ProcessWindowEvent(first);
    // On a move the log overlaps the frame by one pixel, unlike PlaceProgramLog, which starts it
    // at the edge itself. With the frame 380 wide at (37, 41) this gives 37 + 380 - 1 = 416 and
    // 41.
    const wxPoint docked(frame->GetPosition().x + frame->GetSize().x - 1, frame->GetPosition().y);
    EXPECT_EQ(docked, g_Conf->ProgramLog.DisplayPosition);
    EXPECT_EQ(docked, log->GetPosition());
    EXPECT_EQ(frame->GetPosition(), g_Conf->MainGuiPosition);

    // The same position again: the log stays where it was put meanwhile.
    log->SetPosition(wxPoint(500, 500));
    g_Conf->ProgramLog.DisplayPosition = wxPoint(500, 500);
    wxMoveEvent again(moved, frame->GetId());
    frame->ProcessWindowEvent(again);
    EXPECT_EQ(wxPoint(500, 500), log->GetPosition());
    EXPECT_EQ(wxPoint(500, 500), g_Conf->ProgramLog.DisplayPosition);

    // A hidden frame ignores moves.
    frame->Hide();
    wxMoveEvent hidden(wxPoint(90, 90), frame->GetId());
    frame->ProcessWindowEvent(hidden);
    EXPECT_EQ(wxPoint(500, 500), g_Conf->ProgramLog.DisplayPosition);
    // Shown again because the steps that follow need a visible frame.
    frame->Show();

    // A highlighted item's help shows in both status lines.
    frame->DoGiveHelp(L"Some help", true);
    EXPECT_EQ(L"Some help", frame->GetStatusBar()->GetStatusText(0));
    ASSERT_NE(nullptr, log->GetStatusBar());
    EXPECT_EQ(L"Some help", log->GetStatusBar()->GetStatusText(0));
    // Ending the help brings back the text the status line had before, not an empty line.
    frame->DoGiveHelp(wxEmptyString, false);
    EXPECT_EQ(L"The Status is Good!", frame->GetStatusBar()->GetStatusText(0));

    // Activation restacks the log behind the frame without moving it.
    wxActivateEvent activate(wxEVT_ACTIVATE, true, frame->GetId());
    frame->ProcessWindowEvent(activate);
    EXPECT_EQ(wxPoint(500, 500), log->GetPosition());
}

TEST(MainFrame, StateMenusGreyedFromTheExecutorComeBackAtItsNextIdleRound) {
    ScopedMainFrame frame;
    CoreStatusRecorder recorder;
    // The frame's state items may be greyed until the first idle round; starting from the enabled
    // state makes the later greying visible.
    ASSERT_TRUE(RunLoopUntil([&] { return Item(*frame, 35)->IsEnabled(); }));
    {
        // The queue is arranged as hold, grey, hold. Releasing the first hold lets the greying
        // run, and the second stops the executor before it becomes idle, since an idle round would
        // enable the items again.
        ExecutorHold hold;
        App().GetExecutor().PostEvent(
            new VoidMethodEvent([] { MenuState_SetStateMenus(false); }, L"TestGrey"));
        // Read while the executor stands in the first hold, so the number cannot change before the
        // second one is posted. From a count of 1 the wait below is for 2.
        const int holds = executorHolds.load();
        App().GetExecutor().PostEvent(new VoidMethodEvent(HoldExecutor, L"TestHold"));
        hold.Release();
        ASSERT_TRUE(WaitForHolds(holds + 1));
        // The executor is held again before its idle round: the handed-over call is all
        // that reached the main thread.
        ASSERT_TRUE(RunLoopUntil(
            [&] { return !Item(*frame, 35)->IsEnabled() && !Item(*frame, 36)->IsEnabled(); }));
        {
            std::lock_guard<std::mutex> locker(statusLock);
            // Emptied while the executor is still held, so a status 0 counted below can only stem
            // from what happens after the release.
            coreStatuses.clear();
        }
        // Ends the second hold, which was posted directly; the ExecutorHold object has already
        // spent its one release and its destructor does nothing more.
        executorRelease.Post();
    }
    EXPECT_TRUE(RunLoopUntil([&] {
        return Item(*frame, 35)->IsEnabled() && Item(*frame, 36)->IsEnabled() && CountStatus(0);
    }));

    // The other members, from the main thread; item 33 does not exist and is skipped.
    MenuState_DisableAll();
    EXPECT_FALSE(Item(*frame, 34)->IsEnabled());
    EXPECT_FALSE(Item(*frame, 35)->IsEnabled());
    MenuState_EnableVmActions();
    EXPECT_TRUE(Item(*frame, 34)->IsEnabled());
    EXPECT_FALSE(Item(*frame, 35)->IsEnabled());
    MenuState_EnableStates();
    EXPECT_TRUE(Item(*frame, 36)->IsEnabled());
    MenuState_DisableRestartAndStates();
    EXPECT_TRUE(Item(*frame, 34)->IsEnabled());
    EXPECT_FALSE(Item(*frame, 36)->IsEnabled());
    MenuState_EnableAll();
    EXPECT_TRUE(Item(*frame, 36)->IsEnabled());
}

TEST(MainFrame, WithoutAFrameTheRefreshStillPostsItsStatus) {
    ASSERT_EQ(nullptr, GetMainFramePtr());
    CoreStatusRecorder recorder;
    // No idle round of the executor comes in between.
    ExecutorHold hold;
    // Delivers what earlier work left pending before the list is cleared, so that old statuses are
    // not counted as new ones.
    App().ProcessPendingEvents();
    {
        std::lock_guard<std::mutex> locker(statusLock);
        coreStatuses.clear();
    }
    MenuState_DisableAll();
    MenuState_EnableStatesAfterEvent();
    App().ProcessPendingEvents();
    // Exactly one status for the two calls: DisableAll has no menu to change and adds none, while
    // the refresh posts its own even though no frame is there to draw it.
    EXPECT_EQ(1u, CountStatus(0));
}

// ---- the recent ISO list ----

wxString RecentText(wxFileConfig& config) {
    wxStringOutputStream out;
    config.Save(out);
    return out.GetString();
}

// Lists the labels in menu order with "--" for a separator, so one comparison covers order,
// separator and count together.
std::vector<wxString> MenuLabels(const wxMenu& menu) {
    std::vector<wxString> labels;
    for (const wxMenuItem* item : menu.GetMenuItems())
        labels.push_back(item->IsSeparator() ? wxString(L"--") : item->GetItemLabel());
    return labels;
}

TEST(RecentIsoList, TheListKeepsTheNewestTwelveWithItsSeparatorAndTheCurrentChecked) {
    g_Conf->RecentIsoCount = 12;
    g_Conf->CurrentIso.clear();
    wxMenu menu;
    menu.Append(27, L"Browse...");
    RecentIsoHistory history(&menu);
    // Starts from a known empty list, whatever the constructor may have taken from the settings.
    history.Clear();
    EXPECT_EQ((std::vector<wxString>{L"Browse..."}), MenuLabels(menu));

    // Thirteen additions to a list of twelve push out the oldest, game00. The entries run from
    // game01 at index 0 to game12 at index 11, and the menu has 14 items: the browse item, the
    // separator and the twelve entries.
    for (int i = 0; i < 13; ++i)
        history.Add(wxString::Format(L"/discs/game%02d.iso", i));
    ASSERT_EQ(12u, history.GetEntries().size());
    EXPECT_EQ(L"/discs/game01.iso", history.GetEntries().front().path);
    EXPECT_EQ(11, history.GetCurrentIndex());
    std::vector<wxString> labels = MenuLabels(menu);
    ASSERT_EQ(14u, labels.size());
    EXPECT_EQ(L"Browse...", labels[0]);
    EXPECT_EQ(L"--", labels[1]);
    EXPECT_EQ(L"game01.iso", labels[2]);
    EXPECT_EQ(L"game12.iso", labels[13]);
    wxMenuItem* newest = history.GetEntries().back().item;
    EXPECT_TRUE(newest->IsRadio());
    EXPECT_TRUE(newest->IsChecked());
    EXPECT_EQ(L"/discs/game12.iso", newest->GetHelp());

    // A listed path only becomes current; a case twin is another file.
    history.Add(L"/discs/game05.iso");
    // Nothing moves when a listed path is added again: game05 stays at index 4 and only the check
    // mark changes. The twin in capitals is new, so game01 drops out and game02 becomes the
    // oldest. An empty path is ignored.
    EXPECT_EQ(12u, history.GetEntries().size());
    EXPECT_EQ(4, history.GetCurrentIndex());
    EXPECT_TRUE(history.GetEntries()[4].item->IsChecked());
    EXPECT_FALSE(newest->IsChecked());
    history.Add(L"/discs/GAME05.iso");
    EXPECT_EQ(L"/discs/GAME05.iso", history.GetEntries().back().path);
    EXPECT_EQ(L"/discs/game02.iso", history.GetEntries().front().path);
    history.Add(L"");
    EXPECT_EQ(12u, history.GetEntries().size());

    // Cleared: no separator, until the next addition.
    history.Clear();
    EXPECT_EQ((std::vector<wxString>{L"Browse..."}), MenuLabels(menu));
    history.Add(L"/discs/again.iso");
    EXPECT_EQ((std::vector<wxString>{L"Browse...", L"--", L"again.iso"}), MenuLabels(menu));
    // Stored names are normalized.
    history.Add(L"/discs/sub/../other.iso");
    EXPECT_EQ(L"/discs/other.iso", history.GetEntries().back().path);
}

TEST(RecentIsoList, TheGroupLoadsEveryKeyThereIsAndSavesOldestFirst) {
    g_Conf->RecentIsoCount = 12;
    g_Conf->CurrentIso = L"/discs/current.iso";
    wxMenu menu;
    menu.Append(27, L"Browse...");
    RecentIsoHistory history(&menu);
    history.Clear();

    // With a count of 12 the valid keys run from 00 to 11. The gap at 01 is skipped without ending
    // the load, and 12 lies outside the range, so two entries are read and the current ISO is
    // added as the third.
    wxStringInputStream in(L"[RecentIso]\nFilename00=/discs/a.iso\nFilename02=/discs/c.iso\n"
                           L"Filename12=/discs/beyond.iso\n");
    wxFileConfig stored(in);
    IniReader loader(&stored);
    history.Load(loader);
    ASSERT_EQ(3u, history.GetEntries().size());
    EXPECT_EQ(L"/discs/a.iso", history.GetEntries()[0].path);
    EXPECT_EQ(L"/discs/c.iso", history.GetEntries()[1].path);
    // The current ISO ends up listed and current.
    EXPECT_EQ(L"/discs/current.iso", history.GetEntries()[2].path);
    EXPECT_EQ(2, history.GetCurrentIndex());
    // Loading records no defaults into the store.
    EXPECT_FALSE(stored.HasEntry(L"/RecentIso/Filename01"));

    // The target holds keys of an older list to show that saving replaces the group as a whole:
    // Filename07 must vanish. The entries are numbered anew without gaps, so c.iso, read from 02,
    // is written as 01.
    wxStringInputStream old(L"[RecentIso]\nFilename00=/discs/stale.iso\nFilename07=/x.iso\n");
    wxFileConfig target(old);
    IniWriter saver(&target);
    history.Save(saver);
    EXPECT_EQ(L"[RecentIso]\nFilename00=/discs/a.iso\nFilename01=/discs/c.iso\n"
              L"Filename02=/discs/current.iso\n",
              RecentText(target));
    g_Conf->CurrentIso.clear();
}

TEST(RecentIsoList, ChoosingTheCurrentIsoChangesNothingAndAnotherOneSwapsItIn) {
    TempFolder dir;
    const wxString current = wxString::FromUTF8(WriteFile(dir, "current.iso", "x"));
    const wxString other = wxString::FromUTF8(WriteFile(dir, "other.iso", "y"));
    ASSERT_FALSE(GetCoreThread().HasActiveMachine());
    // The application's own list, since choosing an entry acts on the global settings. It is
    // emptied here and at the end so that no paths of the deleted folder remain.
    RecentIsoHistory& history = App().AccessRecentIsoSubmenu();
    history.Clear();
    g_Conf->CdvdSource = CDVD_SourceType_Iso;
    SetCurrentIsoFile(current);
    // The order of the additions fixes the indexes used below: other is entry 0 and current is
    // entry 1.
    history.Add(other);
    history.Add(current);

    CapturedConsole console;
    wxCommandEvent same(wxEVT_MENU, history.GetEntries()[1].item->GetId());
    history.ProcessEvent(same);
    EXPECT_EQ(current, g_Conf->CurrentIso);
    EXPECT_FALSE(console.Has(L"HotSwapping"));

    // With no machine nothing is asked: the image is swapped in at once.
    g_Conf->CdvdSource = CDVD_SourceType_NoDisc;
    wxCommandEvent another(wxEVT_MENU, history.GetEntries()[0].item->GetId());
    history.ProcessEvent(another);
    EXPECT_EQ(other, g_Conf->CurrentIso);
    EXPECT_EQ(CDVD_SourceType_Iso, g_Conf->CdvdSource);
    EXPECT_TRUE(console.Has(L"HotSwapping to new ISO src image!"));
    history.Clear();
    SetCurrentIsoFile(wxString());
}

// ---- the commands ----

std::vector<wxString> unansweredTitles;
void RecordUnanswered(const wxString& title, const wxString& text) {
    unansweredTitles.push_back(title + L"\n" + text);
}
// Dialogs the script leaves out are recorded (and end with Cancel) instead of failing.
class RecordedDialogs {
public:
    // The list is shared by all recorders and emptied here, so each one starts at zero. The
    // handler that was set before is kept and put back on destruction, which confines the
    // recording to one scope.
    RecordedDialogs() : m_previous(DialogAnswers::SetUnlistedHandler(RecordUnanswered)) {
        unansweredTitles.clear();
    }
    ~RecordedDialogs() { DialogAnswers::SetUnlistedHandler(m_previous); }

private:
    DialogAnswers::UnlistedHandlerFn* m_previous;
};

// Counts boots by the executor's log lines, so SysExecutorLog.Enabled must be on and the capture
// must have started before the command. It counts requests that were posted, including ones the
// executor later ignores.
size_t PostedBoots(const CapturedConsole& console) {
    size_t count = 0;
    for (const wxString& line : console.Lines())
        count += line.Contains(L"(kxEvtQueue:SysExecute) Posting event!");
    return count;
}

TEST(MainMenuCommands, TheFileMasksAndWildcardsListTheImageKinds) {
    EXPECT_EQ(L"*.iso;*.ISO;*.mdf;*.MDF;*.nrg;*.NRG;*.bin;*.BIN;*.img;*.IMG", IsoFileMasks());
    // The wildcard is made of pairs of description and pattern. The dump mask is part of the "All
    // Supported" pattern and has its own entry, but is not among the plain ISO masks.
    EXPECT_EQ(L"All Supported (iso mdf nrg bin img .dump)|" + IsoFileMasks() +
                  L";*.dump|Disc Images (iso mdf nrg bin img)|" + IsoFileMasks() +
                  L"|Blockdumps (.dump)|*.dump|All Files (*.*)|*.*",
              IsoBrowseWildcard());
    EXPECT_EQ(L"ELF Files (.elf)|*.elf;*.ELF|All Files (*.*)|*.*", ElfBrowseWildcard());
}

TEST(MainMenuCommands, AMissingIsoIsReportedThenBrowsedForAndAnEmptyOneBrowsedAtOnce) {
    ScopedMainFrame frame;
    TempFolder dir;
    const wxString image = wxString::FromUTF8(WriteFile(dir, "chosen.iso", "data"));
    g_Conf->CdvdSource = CDVD_SourceType_Iso;
    SysExecutorLog.Enabled = true;
    struct Case {
        const char* name;
        wxString configured;
        bool reported;
    };
    // A folder exists on disk but is no file, so it is reported like a missing path. An empty
    // setting goes straight to the file dialog without a report.
    const Case cases[] = {
        {"missing", wxString::FromUTF8(dir.Path() + "/gone.iso"), true},
        {"a folder", wxString::FromUTF8(dir.Path()), true},
        {"empty", wxString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("the file dialog cancelled");
            // The report is not in the script, so it is recorded and ends with Cancel. Browsing
            // follows all the same, as the second block shows by getting its chosen image.
            RecordedDialogs recorded;
            ScriptedAnswers answers(L"Select CDVD source iso...=5101");
            CapturedConsole console;
            SetCurrentIsoFile(c.configured);
            Click(*frame, 29);
            ASSERT_EQ(c.reported ? 1u : 0u, unansweredTitles.size());
            if (c.reported) {
                EXPECT_TRUE(unansweredTitles[0].StartsWith(L"ISO file not found!\n"));
                EXPECT_TRUE(unansweredTitles[0].Contains(c.configured));
                EXPECT_TRUE(unansweredTitles[0].Contains(
                    L"Error: The configured ISO file does not exist.  Click OK to select a new "
                    L"ISO source for CDVD."));
            }
            // Cancelling the file dialog leaves the setting as it was, even though it names
            // nothing usable, and no boot is posted.
            EXPECT_EQ(c.configured, g_Conf->CurrentIso);
            EXPECT_EQ(0u, PostedBoots(console));
        }
        {
            SCOPED_TRACE("a file chosen");
            RecordedDialogs recorded;
            ScriptedAnswers answers(L"Select CDVD source iso...=" + image);
            CapturedConsole console;
            SetCurrentIsoFile(c.configured);
            // The boot stops at its first step: a plugin is missing.
            GuiCorePlugins::GetCorePlugins().UnloadPlugin(PluginId_USB);
            Click(*frame, 29);
            EXPECT_EQ(image, g_Conf->CurrentIso);
            // The folder of the chosen image is remembered for the next browse.
            EXPECT_EQ(wxDirName(wxString::FromUTF8(dir.Path())), g_Conf->Folders.RunIso);
            DrainExecutor();
            EXPECT_EQ(1u, PostedBoots(console));
            EXPECT_TRUE(console.Has(L"Boot request ignored: not all plugins are loaded."));
            // The next pass unloads the plugin again, and later a new ScopedMainFrame waits until
            // all plugins are loaded, so it has to be put back here.
            GuiCorePlugins::GetCorePlugins().LoadPlugin(PluginId_USB, OwnPluginFile("USB"));
        }
    }
    SysExecutorLog.Enabled = false;
    SetCurrentIsoFile(wxString());
}

TEST(MainMenuCommands, SwitchingTheSourceWithoutAMachineAsksNothing) {
    ScopedMainFrame frame;
    ASSERT_FALSE(GetCoreThread().HasActiveMachine());
    g_Conf->CdvdSource = CDVD_SourceType_Iso;
    frame->ApplyCdvdSourceToMenu();
    CapturedConsole console;
    // The configured source: nothing.
    EXPECT_EQ(wxID_CANCEL, SwitchCdvdSource(&*frame, CDVD_SourceType_Iso));
    EXPECT_FALSE(console.Has(L"HotSwapping"));

    Click(*frame, 24);
    EXPECT_EQ(CDVD_SourceType_NoDisc, g_Conf->CdvdSource);
    EXPECT_TRUE(console.Has(L"\t(CdvdSource) HotSwapping CDVD source types from Iso to NoDisc."));
    EXPECT_TRUE(Item(*frame, 24)->IsChecked());
    EXPECT_EQ(L"NoDisc", frame->GetStatusBar()->GetStatusText(1));
    // The result is wxID_CANCEL here too, although the source did change: it is not a sign that
    // nothing happened. The new source has to be read from the settings or the menu.
    EXPECT_EQ(wxID_CANCEL, SwitchCdvdSource(&*frame, CDVD_SourceType_Plugin));
    EXPECT_TRUE(Item(*frame, 23)->IsChecked());
}

TEST(MainMenuCommands, ASaveSlotItemSelectsItsSlotAndSavesIt) {
    ScopedMainFrame frame;
    CapturedConsole console;
    CurrentSaveSlot = 0;
    // The slot is the distance from the first slot item: 65 + 3 saves slot 3, and 43 + 9 further
    // down loads slot 9.
    Click(*frame, 65 + 3);
    EXPECT_EQ(3, CurrentSaveSlot);
    EXPECT_TRUE(console.Has(L"Saving savestate to slot 3..."));
    // Without a machine the executor's download refuses.
    const std::vector<wxString> errors = WaitForMainThreadErrors(1);
    ASSERT_EQ(1u, errors.size());
    EXPECT_TRUE(errors[0].Contains(L"Cannot freeze/download an invalid VM state!")) << errors[0];
    Click(*frame, 43 + 9);
    EXPECT_EQ(9, CurrentSaveSlot);
    EXPECT_TRUE(console.Has(L"Savestate slot 9 is empty."));
    Click(*frame, 41);
    EXPECT_TRUE(console.Has(L"If this were hooked up, it would load a savestate file."));
    Click(*frame, 63);
    EXPECT_TRUE(console.Has(L"If this were hooked up, it would save a savestate file."));
    CurrentSaveSlot = 0;
}

TEST(MainMenuCommands, OptionItemsAreStoredAndPatchesDoNothing) {
    ScopedMainFrame frame;
    struct Case {
        int id;
        bool (*read)();
    };
    const Case cases[] = {
        {37, [] { return bool(g_Conf->EmuOptions.EnablePatches); }},
        {38, [] { return bool(g_Conf->EmuOptions.EnableCheats); }},
        {39, [] { return bool(g_Conf->EmuOptions.HostFs); }},
        {99, [] { return bool(g_Conf->EmuOptions.MultitapPort0_Enabled); }},
        {100, [] { return bool(g_Conf->EmuOptions.MultitapPort1_Enabled); }},
        {518,
         [] { return bool(g_Conf->EmuOptions.CdvdVerboseReads && EmuConfig.CdvdVerboseReads); }},
        {516, [] { return g_Conf->ProgramLog.Visible; }},
    };
    // Each option is clicked twice, which shows that both directions are stored and leaves the
    // settings as they were found. Item 518 must reach the running core's EmuConfig as well as
    // g_Conf before it reads as on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const bool before = Item(*frame, c.id)->IsChecked();
        Click(*frame, c.id);
        EXPECT_EQ(!before, c.read());
        Click(*frame, c.id);
        EXPECT_EQ(before, c.read());
    }
    // The log window was told to open and close: its commands run now.
    ConsoleLog* log = App().GetProgramLog();
    ASSERT_NE(nullptr, log);
    log->GetEventHandler()->ProcessPendingEvents();
    EXPECT_EQ(g_Conf->ProgramLog.Visible, log->IsShown());
    // Opening and closing the log window redirected the streams again, which would swallow the
    // report of the tests that follow.
    App().KeepOwnOutput();
    Click(*frame, 98);
    // This id belongs to no menu item, so the bare command is sent. Together with 98 it must leave
    // no error behind; the loop below turns whatever was recorded into a failure.
    Click(*frame, 519);
    for (const wxString& error : TakeMainThreadErrors())
        ADD_FAILURE() << error;
}

// ---- dropped files ----

std::string ElfFromCrossTools(const TempFolder& dir) {
    // The smallest program the linker accepts here: one instruction and __start, the entry symbol
    // the MIPS linker looks for by default.
    const std::string source = WriteFile(dir, "t.s", ".text\n.globl __start\n__start:\n nop\n");
    // Starts at -1 so that a tool that could not be run at all does not pass for a success. The
    // same holds in IsoFromGenisoimage.
    int code = -1;
    RunTool({"mipsel-linux-gnu-as", "-o", dir.Path() + "/t.o", source}, &code);
    EXPECT_EQ(0, code);
    RunTool({"mipsel-linux-gnu-ld", "-o", dir.Path() + "/t.elf", dir.Path() + "/t.o"}, &code);
    EXPECT_EQ(0, code);
    return dir.Path() + "/t.elf";
}

std::string IsoFromGenisoimage(const TempFolder& dir) {
    WriteFile(dir, "content.txt", "disc");
    int code = -1;
    RunTool({"genisoimage", "-quiet", "-o", dir.Path() + "/disc.iso", dir.Path() + "/content.txt"},
            &code);
    EXPECT_EQ(0, code);
    return dir.Path() + "/disc.iso";
}

// A drop as the toolkit delivers it: through the frame's drop target from inside a C
// callback, which nothing may leave (an exception there ends the program).
bool DropThroughCallback(MainFrame& frame, const wxArrayString& files) noexcept {
    auto* target = static_cast<wxFileDropTarget*>(frame.GetDropTarget());
    // Without a drop target the result is false, the same as for a refused drop, so callers need a
    // second check, such as the number of reported errors.
    return target && target->OnDropFiles(0, 0, files);
}

TEST(MainFrameDrops, EachFileIsClassifiedByItsContentAndErrorsWaitForTheIdleQueue) {
    ScopedMainFrame frame;
    TempFolder dir;
    // A fixed seed gives the same noise on every run, so a failure can be repeated. The first byte
    // is then set by hand so that the noise cannot begin with the ELF magic.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = char(random());
    noise[0] = 0x12;
    const std::string elf = ElfFromCrossTools(dir);
    const std::string iso = IsoFromGenisoimage(dir);

    struct Case {
        const char* name;
        std::string path;
        bool accepted;
        const wchar_t* logged;
        bool error;
    };
    // The magic is written as two literals because a hex escape takes in as many hex digits as
    // follow, and E is one of them: "\x7FELF" would not begin with the byte 7F. The 3-byte file
    // ends before the four magic bytes are complete and is refused without an error.
    const Case cases[] = {
        {"3 bytes",
         WriteFile(dir, "short.bin",
                   "\x7F"
                   "EL"),
         false, nullptr, false},
        {"ELF magic named t.iso",
         WriteFile(dir, "t.iso",
                   std::string("\x7F"
                               "ELF",
                               4) +
                       noise),
         true, L"(Drag&Drop) Found ELF file type!", false},
        {"an ELF of the cross tools", elf, true, L"(Drag&Drop) Found ELF file type!", false},
        {"an ISO of genisoimage", iso, true, nullptr, false},
        {"random bytes", WriteFile(dir, "noise.iso", noise), false, nullptr, false},
        {"a missing path", dir.Path() + "/missing.iso", false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedConsole console;
        // Cleared for each file, so a path left by an earlier ELF cannot satisfy or spoil the
        // checks of this one.
        g_Conf->CurrentELF.clear();
        const wxString path = wxString::FromUTF8(c.path);
        wxArrayString files;
        files.Add(path);
        EXPECT_EQ(c.accepted, frame->OnDropFiles(0, 0, files));
        EXPECT_TRUE(console.Has(L"(Drag&Drop) Received filename: " + path));
        if (c.logged) {
            EXPECT_TRUE(console.Has(c.logged));
            EXPECT_EQ(path, g_Conf->CurrentELF);
        } else {
            // An accepted ISO also comes here: it is taken as a disc image, so the ELF setting
            // stays empty.
            EXPECT_TRUE(g_Conf->CurrentELF.empty());
        }
        // Nothing runs inside the drop: an error waits for the idle queue.
        EXPECT_TRUE(TakeMainThreadErrors().empty());
        App().DispatchIdleQueue();
        const std::vector<wxString> errors = TakeMainThreadErrors();
        ASSERT_EQ(c.error ? 1u : 0u, errors.size());
        if (c.error) {
            EXPECT_TRUE(errors[0].Contains(path)) << errors[0];
        }
    }
    // The posted actions are not run here.
    App().DeletePendingEvents();
}

TEST(MainFrameDrops, ADroppedElfBootsAtOnceWithFastBootAndAnIsoBecomesCurrent) {
    ScopedMainFrame frame;
    TempFolder dir;
    ASSERT_FALSE(GetCoreThread().HasActiveMachine());
    SysExecutorLog.Enabled = true;
    // The boot stops at its first step: a plugin is missing.
    GuiCorePlugins::GetCorePlugins().UnloadPlugin(PluginId_USB);
    {
        CapturedConsole console;
        RecordedDialogs recorded;
        // Turned off first so that the change to fast boot can be seen. It happens when the posted
        // action runs, hence after the wait and not straight after the drop.
        g_Conf->EmuOptions.FastBoot = false;
        wxArrayString files;
        files.Add(wxString::FromUTF8(ElfFromCrossTools(dir)));
        ASSERT_TRUE(frame->OnDropFiles(0, 0, files));
        ASSERT_TRUE(RunLoopUntil([&] { return PostedBoots(console) == 1; }));
        EXPECT_TRUE(g_Conf->EmuOptions.FastBoot);
        EXPECT_EQ(files[0], g_Conf->CurrentELF);
        DrainExecutor();
        EXPECT_TRUE(console.Has(L"Boot request ignored: not all plugins are loaded."));
        // With no machine running there is nothing to lose, so the drop must boot without asking;
        // an unexpected question would have been recorded.
        EXPECT_TRUE(unansweredTitles.empty());
    }
    {
        CapturedConsole console;
        g_Conf->CdvdSource = CDVD_SourceType_NoDisc;
        wxArrayString files;
        files.Add(wxString::FromUTF8(IsoFromGenisoimage(dir)));
        ASSERT_TRUE(frame->OnDropFiles(0, 0, files));
        // The drop only posts the change, so the image becomes current once the loop has run. The
        // source switches along with it, and no boot is requested.
        ASSERT_TRUE(RunLoopUntil([&] { return g_Conf->CurrentIso == files[0]; }));
        EXPECT_EQ(CDVD_SourceType_Iso, g_Conf->CdvdSource);
        EXPECT_TRUE(console.Has(L"HotSwapping to new ISO src image!"));
        EXPECT_EQ(0u, PostedBoots(console));
    }
    GuiCorePlugins::GetCorePlugins().LoadPlugin(PluginId_USB, OwnPluginFile("USB"));
    SysExecutorLog.Enabled = false;
    SetCurrentIsoFile(wxString());
}

TEST(MainFrameDrops, TwoFilesAreRefusedWithTheErrorDialogFromTheIdleQueue) {
    ScopedMainFrame frame;
    wxArrayString files;
    files.Add(L"/a.iso");
    files.Add(L"/b.iso");
    RecordedDialogs recorded;
    EXPECT_FALSE(frame->OnDropFiles(0, 0, files));
    EXPECT_TRUE(unansweredTitles.empty());
    // An empty drop is refused in silence. The single title counted below therefore belongs to the
    // two files alone.
    EXPECT_FALSE(frame->OnDropFiles(0, 0, wxArrayString()));
    App().DispatchIdleQueue();
    ASSERT_EQ(1u, unansweredTitles.size());
    EXPECT_EQ(L"Drag and Drop Error\nIt is an error to drop multiple files onto a ORLIX window.  "
              L"One at a time please, thank you.",
              unansweredTitles[0]);
}

TEST(MainFrameDrops, AnyErrorOfTheImageCheckIsReportedLaterNeverLeavingTheDrop) {
    ScopedMainFrame frame;
    TempFolder dir;
    // Plain text without the ELF magic, so the classification goes on to the image check, which
    // the cases replace with throwing ones.
    const wxString path = wxString::FromUTF8(WriteFile(dir, "odd.iso", std::string(64, 'x')));
    struct Case {
        const char* name;
        bool (*probe)(const wxString&);
        const wchar_t* expected;
    };
    // One case for each family of errors: the program's own, two from the standard library, and a
    // thrown int. The last has no message to show, so its report is recognised by the file's name.
    const Case cases[] = {
        {"a system error",
         [](const wxString& p) -> bool { throw Exception::BadStream(p).SetDiagMsg(L"bad read"); },
         L"bad read"},
        {"a standard runtime error",
         [](const wxString&) -> bool { throw std::runtime_error("probe failed"); },
         L"probe failed"},
        {"a standard allocation failure", [](const wxString&) -> bool { throw std::bad_alloc(); },
         L"bad_alloc"},
        {"something else", [](const wxString&) -> bool { throw 42; }, L"odd.iso"},
    };
    // The image check is a global function pointer; the real one is put back at the end for the
    // tests that follow.
    bool (*const saved)(const wxString&) = DropTargetIsDiscImage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DropTargetIsDiscImage = c.probe;
        wxArrayString files;
        files.Add(path);
        // Goes through the noexcept helper, so an exception leaving the drop would end the whole
        // test program instead of merely failing a check.
        EXPECT_FALSE(DropThroughCallback(*frame, files));
        App().DispatchIdleQueue();
        const std::vector<wxString> errors = TakeMainThreadErrors();
        ASSERT_EQ(1u, errors.size());
        EXPECT_TRUE(errors[0].Contains(c.expected)) << errors[0];
    }
    DropTargetIsDiscImage = saved;
}

TEST(MainMenuCommandsWithAMachine, BootsAskBeforeAResetAndSourceChangesFollowTheAnswer) {
    ScopedMainFrame frame;
    EmuCoreConfig& settings = g_Conf->EmuOptions;
    settings.Cpu.Recompiler.bitset = 0;
    settings.EnablePatches = false;
    settings.EnableCheats = false;
    settings.GS.FrameLimitEnable = false;
    cdvdSkipTrayOpen = true;
    TestRom::ScopedBios bios(BootRomImage(IdleLoop));
    // The settings must name the same boot ROM as the running core, since a boot started from the
    // menu takes its configuration from g_Conf.
    settings.BiosPath = EmuConfig.BiosPath;
    g_Conf->CdvdSource = CDVD_SourceType_NoDisc;
    frame->ApplyCdvdSourceToMenu();
    SysExecutorLog.Enabled = true;
    AppCoreThread& core = GetCoreThread();
    {
        SCOPED_TRACE("no machine: the fast boot asks nothing");
        CapturedConsole console;
        settings.FastBoot = false;
        Click(*frame, 29);
        EXPECT_TRUE(g_Conf->EmuOptions.FastBoot);
        ASSERT_TRUE(RunLoopUntil([&] { return core.HasActiveMachine(); }, 60000));
        EXPECT_EQ(1u, PostedBoots(console));
        EXPECT_EQ(CdvdSource_NoDisc, cdvdGetSourceType());
        EXPECT_TRUE(core.GetBootElfPath().empty());
        // The resume's news may come before the machine counts as active: drawn again.
        frame->ApplyCoreStatus();
        EXPECT_EQ(L"Reboot CDVD (full)", Item(*frame, 28)->GetItemLabel());
        EXPECT_EQ(L"Suspend", Item(*frame, 32)->GetItemLabel());
    }
    struct BootCase {
        const wchar_t* answer;
        size_t boots;
    };
    // Answer 5101 declines the reset and posts no boot, while 5103 accepts it and posts one. The
    // full-boot choice is stored in both cases: FastBoot was left on by the first block and is off
    // even after the refusal.
    for (const BootCase& c : {BootCase{L"5101", 0}, BootCase{L"5103", 1}}) {
        SCOPED_TRACE(c.answer);
        ScriptedAnswers answers(wxString(L"Confirm PS2 Reset=") + c.answer);
        CapturedConsole console;
        Click(*frame, 28);
        EXPECT_FALSE(g_Conf->EmuOptions.FastBoot);
        DrainExecutor();
        EXPECT_EQ(c.boots, PostedBoots(console));
        ASSERT_TRUE(RunLoopUntil([&] { return core.HasActiveMachine(); }, 60000));
    }

    struct SourceCase {
        const char* name;
        const wchar_t* answer;
        int clicked;
        CdvdSourceType result;
        size_t boots;
        const wchar_t* logged;
    };
    // The rows build on each other: cancelling stays on NoDisc, swapping moves to Plugin without a
    // boot, and the last goes from Plugin back to NoDisc with a reset. Reordering them would break
    // the expected results.
    const SourceCase sources[] = {
        {"cancel", L"5101", 23, CDVD_SourceType_NoDisc, 0, nullptr},
        {"swap", L"swap", 23, CDVD_SourceType_Plugin, 0,
         L"(CdvdSource) HotSwapping CDVD source types from NoDisc to Plugin."},
        {"reset", L"5111", 24, CDVD_SourceType_NoDisc, 1, nullptr},
    };
    for (const SourceCase& c : sources) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers(wxString(L"Confirm CDVD source change=") + c.answer);
        CapturedConsole console;
        Click(*frame, c.clicked);
        EXPECT_EQ(c.result, g_Conf->CdvdSource);
        // Click has already selected the new radio item, as the toolkit does, so after a cancelled
        // change the menu has to be set back to the source still in force.
        EXPECT_TRUE(Item(*frame, 22 + c.result)->IsChecked());
        EXPECT_EQ(CdvdSourceDisplayName(c.result), frame->GetStatusBar()->GetStatusText(1));
        if (c.logged) {
            EXPECT_TRUE(console.Has(c.logged));
        }
        DrainExecutor();
        EXPECT_EQ(c.boots, PostedBoots(console));
        // After a reset the machine is gone for a while; the next case needs it back, because
        // without one no question would be asked.
        ASSERT_TRUE(RunLoopUntil([&] { return core.HasActiveMachine(); }, 60000));
    }

    {
        SCOPED_TRACE("suspend, then resume");
        ASSERT_TRUE(core.HasActiveMachine());
        ASSERT_EQ(ThreadMode_Opened, core.GetMode());
        Click(*frame, 32);
        // Greyed at once by the command, so it cannot be clicked a second time while the suspend
        // is under way; the status that follows enables it again.
        EXPECT_FALSE(Item(*frame, 32)->IsEnabled());
        ASSERT_TRUE(RunLoopUntil([&] { return core.GetMode() == ThreadMode_Closed; }, 60000));
        // A second wait, because the core thread's mode changes before the main thread has drawn
        // the new label.
        ASSERT_TRUE(
            RunLoopUntil([&] { return Item(*frame, 32)->GetItemLabel() == L"Resume"; }, 60000));
        Click(*frame, 32);
        ASSERT_TRUE(RunLoopUntil([&] { return core.GetMode() == ThreadMode_Opened; }, 60000));
    }

    {
        SCOPED_TRACE("an ISO swapped in from the file dialog");
        TempFolder dir;
        const wxString image = wxString::FromUTF8(IsoFromGenisoimage(dir));
        // Two dialogs follow one another, so the script holds two answers divided by a semicolon:
        // the image for the file dialog, then the swap for the question raised by the running
        // machine.
        ScriptedAnswers answers(L"Select CDVD source iso...=" + image +
                                L";Confirm ISO image change=swap");
        CapturedConsole console;
        Click(*frame, 27);
        EXPECT_EQ(image, g_Conf->CurrentIso);
        EXPECT_EQ(CDVD_SourceType_Iso, g_Conf->CdvdSource);
        EXPECT_TRUE(console.Has(L"HotSwapping to new ISO src image!"));
        DrainExecutor();
        EXPECT_EQ(0u, PostedBoots(console));
    }

    // Ends the machine started above; other tests assert that none is active before they begin.
    core.ResetViaExecutor();
    DrainExecutor();
    EXPECT_TRUE(RunLoopUntil([&] { return !core.HasActiveMachine(); }, 60000));
    // The project's CDVD plugin has no disc to open while it is the source.
    for (const wxString& error : TakeMainThreadErrors())
        EXPECT_TRUE(error.Contains(L"CDVD plugin failed to open!")) << error;
    SysExecutorLog.Enabled = false;
    SetCurrentIsoFile(wxString());
}

} // namespace

wxAppConsole* CreateGuiTestApp() {
    // Static, so that the folder lasts as long as the program: the application keeps its settings
    // there, and all tests share it.
    static TempFolder home;
    // Both variables are set before the application object is made, so its start-up looks for
    // settings in the test's folder and leaves the user's own alone.
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.Path() + "/.config").c_str(), 1);
    for (int pid = 0; pid < PluginId_Count; ++pid)
        AppOverrides.Filenames[pid] = wxFileName(OwnPluginFile(PluginKinds[pid].shortname));
    // These answers are for dialogs of the start-up itself, which comes before a test could set up
    // its own script.
    setenv("ORLIX_DIALOG_ANSWERS", "ORLIX Recompiler Error(s)=5100;ORLIX First Time Configuration=5100", 1);
    // Makes the variable set just above take effect, in case the answers had already been read
    // from the environment.
    DialogAnswers::Reload();
    return new MainFrameTestApp;
}
