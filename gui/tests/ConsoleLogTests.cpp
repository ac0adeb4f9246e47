// The program log window on the real toolkit: its queue and flush with the trimming of the
// control, writers on many threads, the hold-back of writers that outrun the GUI, the
// colour styles read back from the control, the menus, the hidden close, docking and the
// saved log.

#include "GuiTest.h"

#include "CapturedConsole.h"
#include "App.h"
#include "AppStatusEvents.h"
#include "ConsoleLogFrame.h"
#include "ConsoleLogSources.h"
#include "ConsoleLogWriters.h"
#include "ConsoleWriters.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <gtk/gtk.h>

namespace {

// Runs work on a worker thread while the main thread waits without running the loop: the
// window sees no flush until the test runs one.
void OnWorker(const std::function<void()>& work) {
    // The join before returning lets the callers capture locals by reference and read plain
    // variables the work has written. The main thread is blocked here meanwhile, so a write held
    // back by a full queue can end only by its own time limit.
    std::thread worker(work);
    worker.join();
}

// Lines of 99 digits and a line end: the toolkit lays out very long lines slowly.
wxString Filler(int chars, wxChar digit = L'0') {
    wxString text;
    text.reserve(size_t(chars));
    // Every hundredth character is a line end and the digit moves on by one each line, so the
    // pattern repeats only after 1,000 characters and a shift of a few characters shows in a
    // comparison. With digit '5' the later lines run past '9' into the characters that follow it.
    // A count that is no multiple of 100 ends without a line end.
    for (int i = 0; i < chars; ++i)
        text += ((i % 100) == 99) ? L'\n' : wxChar(digit + (i / 100) % 10);
    return text;
}

// The window keeps writing into the options after it is built (a menu command changes them), so
// they must outlive it. TearDown therefore waits until the window has really gone before the
// fixture's members are destroyed.
class ConsoleLogTest : public ::testing::Test {
protected:
    GuiConfig::ProgramLogOptions options;
    ConsoleLog* log = nullptr;
    // Set only by tests that need a parent for the log window, and destroyed by TearDown.
    wxFrame* mainFrame = nullptr;

    // Options such as the position and size have to be set before this call, because the window is
    // built from them. The window is registered before the writer that prints into it is
    // installed.
    void Open(const wxString& theme = L"Default", int fontSize = 8, wxWindow* parent = nullptr) {
        options.Theme = theme;
        options.FontSize = fontSize;
        options.Visible = true;
        log = new ConsoleLog(parent, L"Test Log", options);
        SetProgramLogWindow(log);
        InstallConsoleWriter(ConsoleWriter_Window);
    }

    void TearDown() override {
        if (log) {
            // Destroying a top-level window is deferred by the toolkit, so the loop has to run
            // before it goes. The log goes before its parent, which would otherwise delete it as a
            // child.
            log->Destroy();
            // A window holding megabytes of text takes its time to go on a loaded machine:
            // the bound only catches a window that never goes.
            EXPECT_TRUE(RunLoopUntil([] { return GetProgramLogWindow() == nullptr; }, 60000));
        }
        if (mainFrame) mainFrame->Destroy();
        // The result is not checked: a window that stays longer than two seconds does not fail the
        // test that happens to be ending.
        RunLoopUntil([] { return wxTopLevelWindows.empty(); }, 2000);
        InstallConsoleWriter(DebuggerWriter);
    }

    ConsoleLogTextCtrl& Text() { return log->GetTextCtrl(); }

    wxColour ColourAt(long pos) {
        wxTextAttr attr;
        EXPECT_TRUE(Text().GetStyle(pos, attr)) << "at " << pos;
        return attr.GetTextColour();
    }

    // Sends the event a menu click would send, without touching the item's own check mark; the
    // wanted state travels in the event's integer. The handler runs before this returns, so a test
    // can check the effect on the next line.
    void Command(int id, bool checked = false) {
        wxCommandEvent evt(wxEVT_MENU, id);
        evt.SetEventObject(log);
        evt.SetInt(checked ? 1 : 0);
        log->ProcessWindowEvent(evt);
    }

    // An id that has no item gives a null pointer, so callers that use the result directly must
    // pass an id that the menu holds.
    wxMenuItem* Item(int id) { return log->GetMenuBar()->FindItem(id); }
};

// ---- the queue ----

TEST_F(ConsoleLogTest, SectionsFollowColourChangesAndMinusOneNeverStartsOneOnAFilledQueue) {
    struct Case {
        const char* name;
        std::vector<int> colours;
        int sections;
    };
    // The fourth case starts on an empty queue: the first -1 has no section to join and opens one,
    // the second joins it, and 3 opens another, which makes 2. In the last case each -1 joins the
    // section before it, so 1, 2 and 1 give 3.
    const Case cases[] = {
        {"same colour", {2, 2, 2, 2}, 1},
        {"alternating", {2, 11, 2, 11}, 4},
        {"-1 keeps the section", {5, -1, -1, 5}, 1},
        {"-1 on an empty queue", {-1, -1, 3}, 2},
        {"-1 between changes", {1, -1, 2, -1, 1}, 3},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written from a worker because a main thread write may flush at once, which would leave
        // no sections to count.
        OnWorker([&] {
            for (int colour : c.colours)
                log->Write(ConsoleColor(colour), L"text ");
        });
        EXPECT_EQ(log->GetQueuedSections(), c.sections);
        log->FlushQueue(false);
        // The next case relies on this as well: the expected counts hold only when it begins with
        // an empty queue.
        EXPECT_EQ(log->GetQueuedSections(), 0);
        EXPECT_EQ(log->GetQueuedChars(), 0);
    }
}

TEST_F(ConsoleLogTest, AMainThreadWriteWithTheFlushLockClearShowsAtOnce) {
    Open();
    // No loop runs between this write and the check below, so the text can be in the control only
    // if the write itself flushed it.
    log->Write(Color_Blue, L"at once\n");
    EXPECT_EQ(Text().GetValue(), L"at once\n");
    // Within the flush lock's 100 ms the next write waits for the timer.
    log->Write(Color_Blue, L"later\n");
    EXPECT_TRUE(RunLoopUntil([&] { return Text().GetValue() == L"at once\nlater\n"; }));
}

TEST_F(ConsoleLogTest, AFlushTrimsTheControlByTheQueuedAmountOrEmptiesItFirst) {
    struct Case {
        const char* name;
        int inControl;
        int queued;
        // Characters removed from the front of the control (the queue position counts the
        // one place left in front of the first section).
        int removed;
    };
    // The expected length is what was there, less what was removed, plus the queue. The first case
    // leaves 500,000 - 200,001 + 200,000 = 499,999 characters, the second only its own 100,000.
    // The fourth comes to 500,000 in all and loses nothing, while the fifth would reach 530,000
    // and keeps just the 510,000 queued.
    const Case cases[] = {
        {"200,000 queued removes as many", 500000, 200000, 200001},
        {"100,000 queued empties the control", 500000, 100000, 500000},
        {"524,278 queued clears and keeps only the queue", 500000, 524278, 500000},
        {"a queue that fits trims nothing", 300000, 200000, 0},
        {"a short control below the trim asks for more than it holds", 20000, 510000, 20000},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text().Clear();
        const wxString before = Filler(c.inControl, L'0');
        // Goes straight into the control and past the queue, so that the flush below is the only
        // thing that can trim.
        Text().WriteText(before);
        ASSERT_EQ(Text().GetLastPosition(), c.inControl);
        // Starting at another digit than the old text makes the seam between the two visible in
        // the comparison.
        const wxString queued = Filler(c.queued, L'5');
        OnWorker([&] { log->Write(Color_Green, queued); });
        log->FlushQueue(false);
        const wxString after = Text().GetValue();
        EXPECT_EQ(long(after.length()), long(c.inControl - c.removed + c.queued));
        // Compared as a plain condition, so a failure does not print two texts of half a million
        // characters.
        EXPECT_TRUE(after == before.Mid(size_t(c.removed)) + queued);
    }
}

TEST_F(ConsoleLogTest, SectionsReadBackInTheirStyles) {
    Open();
    const std::vector<std::pair<int, wxString>> pieces = {
        {Color_Red, L"red "},
        {Color_StrongRed, L"error "},
        {Color_Current, L"still error "},
        {Color_Green, L"green "},
        {Color_StrongOrange, L"warning\n"},
    };
    OnWorker([&] {
        for (const auto& piece : pieces)
            log->Write(ConsoleColor(piece.first), piece.second);
    });
    log->FlushQueue(false);
    long pos = 0;
    int colour = Color_Default;
    for (const auto& piece : pieces) {
        SCOPED_TRACE(piece.second.utf8_str().data());
        // Color_Current has no style of its own and goes on in the colour before it, so "still
        // error " is expected in the strong red of "error ".
        if (piece.first != Color_Current) colour = piece.first;
        const wxColour expected = log->GetStyles()[colour].GetTextColour();
        EXPECT_EQ(ColourAt(pos), expected);
        // The first and the last character are both checked, which catches a style that starts
        // late or ends early. "red " and "error " take positions 0 to 9, so "still error " is
        // looked up at 10 and at 21.
        EXPECT_EQ(ColourAt(pos + long(piece.second.length()) - 1), expected);
        pos += long(piece.second.length());
    }
}

TEST_F(ConsoleLogTest, EightThreadsWriteEachLineOnceInTheirOrderAndColours) {
    Open();
    const int threads = 8;
    const int lines = 300;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &done] {
            for (int n = 0; n < lines; ++n) {
                // The parity of the line number decides the colour, so the check below can work
                // out the expected colour from the text alone, however the threads interleave.
                ScopedConsoleColor colour(n % 2 ? Color_Blue : Color_Magenta);
                MainConsole.WriteLine(wxString::Format(L"T%d %04d", t, n));
            }
            ++done;
        });
    }
    // The main thread runs the loop instead of joining straight away: writers that fill the queue
    // wait for a flush, and flushes come from the loop. The joins follow once every worker has
    // counted itself done.
    EXPECT_TRUE(RunLoopUntil([&] { return done.load() == threads; }, 60000));
    for (std::thread& worker : workers)
        worker.join();
    log->FlushQueue(false);

    const int count = Text().GetNumberOfLines();
    std::vector<int> next(threads, 0);
    long pos = 0;
    for (int i = 0; i < count; ++i) {
        const wxString line = Text().GetLineText(i);
        int t = -1, n = -1;
        // The text ends with a line end, so the control reports one more, empty line after the
        // last written one.
        if (line.empty()) continue;
        ASSERT_EQ(sscanf(line.utf8_str().data(), "T%d %d", &t, &n), 2) << line;
        ASSERT_TRUE(t >= 0 && t < threads);
        EXPECT_EQ(n, next[t]) << "thread " << t;
        // Continues from the number actually found, so a single lost line gives one failure and
        // not one for each line after it.
        next[t] = n + 1;
        const int colour = n % 2 ? Color_Blue : Color_Magenta;
        EXPECT_EQ(ColourAt(pos), log->GetStyles()[colour].GetTextColour()) << line;
        // The line end takes one position too: "T3 0042" has 7 characters, so the next line starts
        // 8 further on.
        pos += long(line.length()) + 1;
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next[t], lines) << "thread " << t;
}

TEST_F(ConsoleLogTest, AWriterThatOutrunsTheGuiWaitsAtMostItsTimeAndIsReleasedByAFlush) {
    Open();
    const wxString twoMegabytes = Filler(2 * 1024 * 1024, L'1');
    using Clock = std::chrono::steady_clock;
    long long waitedMs = 0;
    // Starts as true, so that the check below passes only if the write itself returned false.
    bool released = true;
    OnWorker([&] {
        const Clock::time_point start = Clock::now();
        released = log->Write(Color_Black, twoMegabytes);
        waitedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    });
    EXPECT_FALSE(released) << "nobody flushed";
    // A timed wait never ends early; the upper bound only catches a wait without end.
    EXPECT_GE(waitedMs, ConsoleLog::HoldBackMs - 10);
    EXPECT_LT(waitedMs, 20 * ConsoleLog::HoldBackMs);

    // Empties the queue, so that the section count of the second half starts from zero.
    log->FlushQueue(false);

    // Above 256 sections a writer is held back as well; a flush of a few short sections is
    // quick, so the waiting writer is released by it well within its time.
    OnWorker([&] {
        // The alternating colours make each write open a section of its own; in one colour they
        // would all join a single section and the limit would not be reached.
        for (int i = 0; i < ConsoleLog::HoldBackSections; ++i)
            log->Write(ConsoleColor(i % 2 ? Color_Blue : Color_Green), L"s");
    });
    ASSERT_EQ(log->GetQueuedSections(), ConsoleLog::HoldBackSections);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        released = log->Write(Color_Red, L"after\n");
        done = true;
    });
    // The flush comes once the writer is waiting.
    while (log->GetWaitingWriters() == 0 && !done)
        std::this_thread::yield();
    log->FlushQueue(false);
    // The worker writes the plain variable released, so it may be read only after the join.
    worker.join();
    EXPECT_TRUE(released);
}

// ---- styles ----

struct ThemeRow {
    int entry;
    unsigned char light[3];
    unsigned char dark[3];
};

// Entries 10 to 19 repeat the colours of 0 to 9, but not in step: 11 has those of entry 2 and 12
// those of entry 1. Entry 20 is black in the light theme but a light grey, not white, in the dark
// one.
const ThemeRow ThemeTable[] = {
    {0, {0, 0, 0}, {255, 255, 255}},        {1, {0, 128, 0}, {0, 160, 0}},
    {2, {128, 0, 0}, {180, 0, 0}},          {3, {0, 0, 128}, {32, 32, 204}},
    {4, {160, 0, 160}, {160, 0, 160}},      {5, {160, 120, 0}, {160, 120, 0}},
    {6, {108, 108, 108}, {128, 128, 128}},  {7, {128, 180, 180}, {128, 180, 180}},
    {8, {180, 180, 128}, {180, 180, 128}},  {9, {160, 160, 160}, {160, 160, 160}},
    {10, {0, 0, 0}, {255, 255, 255}},       {11, {128, 0, 0}, {180, 0, 0}},
    {12, {0, 128, 0}, {0, 160, 0}},         {13, {0, 0, 128}, {32, 32, 204}},
    {14, {160, 0, 160}, {160, 0, 160}},     {15, {160, 120, 0}, {160, 120, 0}},
    {16, {108, 108, 108}, {128, 128, 128}}, {17, {128, 180, 180}, {128, 180, 180}},
    {18, {180, 180, 128}, {180, 180, 128}}, {19, {160, 160, 160}, {160, 160, 160}},
    {20, {0, 0, 0}, {208, 208, 208}},
};

void ExpectScheme(const ConsoleLogTextStyles& styles, bool dark, int pointSize) {
    for (const ThemeRow& row : ThemeTable) {
        SCOPED_TRACE(row.entry);
        const unsigned char* rgb = dark ? row.dark : row.light;
        EXPECT_EQ(styles[row.entry].GetTextColour(), wxColour(rgb[0], rgb[1], rgb[2]));
        // Entry 20 lies outside the strong range and keeps the plain weight and size. With a point
        // size of 12, entry 11 is expected bold at 13 and entry 20 normal at 12.
        const bool strong = row.entry >= 10 && row.entry <= 19;
        const wxFont font = styles[row.entry].GetFont();
        EXPECT_EQ(font.GetPointSize(), strong ? pointSize + 1 : pointSize);
        EXPECT_EQ(font.GetWeight(), strong ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        EXPECT_FALSE(styles[row.entry].HasBackgroundColour());
    }
}

TEST(ConsoleLogTextStyles, BothThemesAsTabledWithStrongEntriesBoldAndOnePointLarger) {
    const struct {
        const wchar_t* theme;
        // Only the exact spelling "Dark" selects the dark colours; an empty name and "dark" both
        // give the light ones.
        bool dark;
    } themes[] = {{L"Default", false}, {L"Dark", true}, {L"", false}, {L"dark", false}};
    for (const auto& t : themes) {
        SCOPED_TRACE(wxString(t.theme).utf8_str().data());
        ExpectScheme(ConsoleLogTextStyles(10, t.theme), t.dark, 10);
    }
    ConsoleLogTextStyles styles(8, L"Dark");
    styles.Rebuild(12, L"Dark");
    ExpectScheme(styles, true, 12);
    EXPECT_FALSE(styles[21].GetTextColour().IsOk()) << "outside the table: the spare entry";
    EXPECT_FALSE(styles[-1].GetTextColour().IsOk());
}

TEST_F(ConsoleLogTest, ThemesGiveTheirBackgroundsAndFontSizesRebuildInTheThemeInForce) {
    Open(L"Dark");
    EXPECT_EQ(Text().GetBackgroundColour(), wxColour(0, 0, 0)) << "built dark";
    EXPECT_TRUE(Item(ConsoleLog::MenuId_ColorScheme_Dark)->IsChecked());

    // A new size rebuilds all the styles, so the theme has to be carried over; the dark colours
    // are expected again here, at 12 points. The theme changes below must keep that size in the
    // same way.
    Command(ConsoleLog::MenuId_FontSize_Huge);
    EXPECT_EQ(options.FontSize, 12);
    ExpectScheme(log->GetStyles(), true, 12);

    Command(ConsoleLog::MenuId_ColorScheme_Light);
    EXPECT_EQ(options.Theme, L"Default");
    EXPECT_EQ(Text().GetBackgroundColour(), wxColour(230, 235, 242));
    ExpectScheme(log->GetStyles(), false, 12);

    Command(ConsoleLog::MenuId_ColorScheme_Dark);
    EXPECT_EQ(options.Theme, L"Dark");
    // The dark background depends on how the theme came about: black when the window is built
    // dark, (24, 24, 24) when dark is chosen from the menu.
    EXPECT_EQ(Text().GetBackgroundColour(), wxColour(24, 24, 24)) << "chosen from the menu";
    ExpectScheme(log->GetStyles(), true, 12);
}

TEST_F(ConsoleLogTest, AnUnknownFontSizeChecksNoSizeAndNormalThenStoresEight) {
    Open(L"Default", 9);
    // The loop relies on the size ids being consecutive from Small to Huge.
    for (int id = ConsoleLog::MenuId_FontSize_Small; id <= ConsoleLog::MenuId_FontSize_Huge; ++id)
        EXPECT_FALSE(Item(id)->IsChecked()) << id;
    EXPECT_TRUE(Item(ConsoleLog::MenuId_ColorScheme_Light)->IsChecked());
    Command(ConsoleLog::MenuId_FontSize_Normal);
    EXPECT_EQ(options.FontSize, 8);
    ExpectScheme(log->GetStyles(), false, 8);
}

TEST_F(ConsoleLogTest, TextWrittenThroughTheControlRaisesNoTextEvent) {
    Open();
    int events = 0;
    Text().Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++events; });
    Text().WriteText(L"quiet");
    // Gives the loop a turn, so that an event queued for later would be counted as well.
    RunInLoop([] {});
    EXPECT_EQ(events, 0);
    EXPECT_EQ(Text().GetValue(), L"quiet");
}

TEST_F(ConsoleLogTest, HoldingTheScrollThumbPausesAndKeepsTheViewUntilReleased) {
    options.DisplayPosition = wxPoint(50, 50);
    options.DisplaySize = wxSize(500, 300);
    Open();
    // Text far longer than the view, with the view left at its top.
    Text().WriteText(Filler(30000));
    Text().SetInsertionPoint(0);
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(Text().GetHandle()));
    ASSERT_NE(bar, nullptr);
    GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(bar));
    const auto atEnd = [&] {
        // The greatest value an adjustment can take is its upper bound less one page; the 1 taken
        // off allows for rounding. With an upper bound of 4,000 and a page of 250, the end counts
        // as reached from 3,749.
        return gtk_adjustment_get_value(adjustment) >=
               gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment) - 1;
    };
    // The text is laid out only while the loop runs. The bar must be tall enough to be hit, and
    // the text longer than four pages, so that the top and the end are clearly apart.
    ASSERT_TRUE(RunLoopUntil([&] {
        GtkAllocation area;
        gtk_widget_get_allocation(bar, &area);
        return log->IsShownOnScreen() && area.height > 50 &&
               gtk_adjustment_get_upper(adjustment) > 4 * gtk_adjustment_get_page_size(adjustment);
    }));
    ASSERT_EQ(gtk_adjustment_get_value(adjustment), 0);

    // A press on the thumb at the top: a drag as the user starts it.
    GtkAllocation area;
    gtk_widget_get_allocation(bar, &area);
    int x = 0, y = 0;
    // With the view at its top the thumb is at the top of the bar, so a point 6 pixels down and
    // half way across lies on it. The result is relative to the top-level window and still needs
    // that window's screen position.
    gtk_widget_translate_coordinates(bar, gtk_widget_get_toplevel(bar), area.width / 2, 6, &x, &y);
    const wxPoint target = log->GetScreenPosition() + wxPoint(x, y);
    wxUIActionSimulator input;
    input.MouseMove(target);
    // The simulated move travels through the display server; a press sent before the pointer has
    // arrived would land somewhere else.
    ASSERT_TRUE(RunLoopUntil([&] { return wxGetMouseState().GetPosition() == target; }));
    input.MouseDown();
    ASSERT_TRUE(RunLoopUntil([&] { return Text().IsPaused(); }));
    RunInLoop([] {});

    // The held thumb stays under the pointer (the range may grow beneath it), away from the
    // end.
    ASSERT_FALSE(atEnd());
    // Text added at the end normally pulls the view along, so this write would move it if the
    // pause were not honoured.
    log->Write(Color_Black, Filler(5000, L'7'));
    log->FlushQueue(false);
    RunInLoop([] {});
    EXPECT_FALSE(atEnd()) << "no jump to the end while held";

    input.MouseUp();
    EXPECT_TRUE(RunLoopUntil([&] { return !Text().IsPaused(); }));
    log->Write(Color_Black, L"the end\n");
    log->FlushQueue(false);
    EXPECT_TRUE(RunLoopUntil(atEnd)) << "follows the end again";
}

TEST_F(ConsoleLogTest, CoreAndPluginStatusEventsBringTheViewToTheEnd) {
    // These locals go at the end of the test body, before TearDown runs, which is why this test
    // destroys its window itself.
    StatusBroadcasters broadcasters;
    options.DisplaySize = wxSize(500, 300);
    Open();
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(Text().GetHandle()));
    GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(bar));
    const auto atEnd = [&] {
        return gtk_adjustment_get_value(adjustment) >=
               gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment) - 1;
    };
    const std::function<void()> events[] = {
        [] { DispatchPluginStatus(PluginStatusKind(0)); },
        [&] { broadcasters.coreState.Dispatch(CoreThreadStatus(3)); },
    };
    for (const auto& dispatch : events) {
        Text().Clear();
        Text().WriteText(Filler(30000));
        Text().SetInsertionPoint(0);
        // The view has to be seen at the top first, so that reaching the end can only come from
        // the dispatch.
        ASSERT_TRUE(RunLoopUntil([&] {
            return log->IsShownOnScreen() &&
                   gtk_adjustment_get_upper(adjustment) >
                       4 * gtk_adjustment_get_page_size(adjustment) &&
                   gtk_adjustment_get_value(adjustment) == 0;
        }));
        dispatch();
        EXPECT_TRUE(RunLoopUntil(atEnd));
    }
    // The control leaves the broadcasters before they go.
    log->Destroy();
    EXPECT_TRUE(RunLoopUntil([] { return GetProgramLogWindow() == nullptr; }));
    // Keeps TearDown from destroying a window that has already gone.
    log = nullptr;
}

// ---- sources menu ----

TEST_F(ConsoleLogTest, SourceItemsSwitchTheirSourcesAndAllSwitchesLeaveTheDeveloperLog) {
    Open();
    // The log switches belong to the whole process and not to the window, so this value and the
    // sources' defaults are put back at the end for the tests that follow.
    const bool develBefore = IsDevelLogEnabled();
    const int eeSlot = 0, threadSlot = 7;
    EXPECT_EQ(Item(ConsoleLog::MenuId_LogSource_Start + eeSlot)->GetHelp(),
              L"Shows the game developer's logging text (EE processor)");
    EXPECT_EQ(Item(ConsoleLog::MenuId_LogSource_Start + threadSlot)->GetItemLabelText(),
              L"kxThread");
    EXPECT_EQ(log->GetMenuBar()->FindItem(ConsoleLog::MenuId_LogSource_Start + 3), nullptr)
        << "an empty slot is a separator";

    Command(ConsoleLog::MenuId_LogSource_Start + threadSlot, true);
    EXPECT_TRUE(ConsoleLogSourceList[threadSlot].IsEnabled());
    Command(ConsoleLog::MenuId_LogSource_Devel, !develBefore);
    EXPECT_EQ(IsDevelLogEnabled(), !develBefore);

    Command(ConsoleLog::MenuId_LogSource_DisableAll);
    for (int i = 0; i < ConsoleLogSourceSlotCount; ++i) {
        // A slot without a short name is a separator and has no menu item, so looking one up would
        // give a null pointer.
        if (!ConsoleLogSourceList[i].shortName) continue;
        EXPECT_FALSE(ConsoleLogSourceList[i].IsEnabled()) << i;
        EXPECT_FALSE(Item(ConsoleLog::MenuId_LogSource_Start + i)->IsChecked()) << i;
    }
    EXPECT_EQ(IsDevelLogEnabled(), !develBefore);
    Command(ConsoleLog::MenuId_LogSource_EnableAll);
    for (int i = 0; i < ConsoleLogSourceSlotCount; ++i)
        if (ConsoleLogSourceList[i].shortName)
            EXPECT_TRUE(Item(ConsoleLog::MenuId_LogSource_Start + i)->IsChecked()) << i;

    for (const ConsoleLogSourceSlot& slot : ConsoleLogSourceList)
        if (slot.shortName) slot.SetEnabled(slot.defaultEnabled);
    SetDevelLogEnabled(develBefore);
}

// ---- closing, docking, title ----

TEST_F(ConsoleLogTest, TheCloseButtonOnlyHidesAndTheTextStays) {
    mainFrame = new wxFrame(nullptr, wxID_ANY, L"Main");
    wxMenu* menu = new wxMenu();
    // The window finds this item in its parent's menu bar by its id and clears the mark when it
    // hides. The menu bar owns the menu and the frame owns the bar, so the pointer stays good as
    // long as the frame lives.
    menu->AppendCheckItem(516, L"Show Console");
    wxMenuBar* bar = new wxMenuBar();
    bar->Append(menu, L"Misc");
    mainFrame->SetMenuBar(bar);
    menu->Check(516, true);
    Open(L"Default", 8, mainFrame);
    log->Write(Color_Black, L"kept\n");

    // An unforced close may be refused, and the false result says that it was: the window was
    // hidden and not destroyed.
    EXPECT_FALSE(log->Close(false)) << "vetoed";
    EXPECT_FALSE(log->IsShown());
    EXPECT_FALSE(options.Visible);
    EXPECT_FALSE(menu->IsChecked(516));
    EXPECT_EQ(GetProgramLogWindow(), log);

    Command(wxID_OPEN);
    EXPECT_TRUE(log->IsShown());
    EXPECT_EQ(Text().GetValue(), L"kept\n");
}

TEST_F(ConsoleLogTest, MovingIntoTheDockingSquareSnapsToTheRightEdge) {
    mainFrame = new wxFrame(nullptr, wxID_ANY, L"Main", wxPoint(100, 100), wxSize(400, 300));
    mainFrame->Show();
    Open(L"Default", 8, mainFrame);
    // The window manager places windows in its own time, and the positions below are worked out
    // from the frame's final rectangle.
    ASSERT_TRUE(RunLoopUntil([&] {
        return mainFrame->GetScreenRect() == wxRect(100, 100, 400, 300) && log->IsShownOnScreen();
    }));
    const wxRect main = mainFrame->GetScreenRect();
    // This is the frame's last column, 100 + 400 - 1 = 499. The move to (504, 94) is near enough
    // to the corner (499, 100) to snap to (500, 100), just outside the frame; the later move to
    // (559, 140) is not.
    const int right = main.x + main.width - 1;

    log->Move(right + 5, main.y - 6);
    EXPECT_TRUE(RunLoopUntil([&] {
        return options.AutoDock && log->GetPosition() == wxPoint(right + 1, main.y);
    })) << log->GetPosition().x
        << "," << log->GetPosition().y;
    EXPECT_EQ(options.DisplayPosition, wxPoint(right + 1, main.y));

    log->Move(right + 60, main.y + 40);
    EXPECT_TRUE(RunLoopUntil([&] {
        return !options.AutoDock && options.DisplayPosition == wxPoint(right + 60, main.y + 40);
    }));

    struct Case {
        int dx, dy;
        bool inside;
    };
    // The square runs from -8 to +7 around the corner in both directions, so with the corner at x
    // 499 the columns 491 to 506 are inside, and 490 and 507 are outside.
    const Case corners[] = {
        {-8, -8, true}, {7, 7, true}, {8, 0, false}, {0, 8, false}, {-9, 0, false}};
    for (const Case& c : corners)
        EXPECT_EQ(ConsoleLog::IsInDockingSquare(main, wxPoint(right + c.dx, main.y + c.dy)),
                  c.inside)
            << c.dx << "," << c.dy;
}

TEST_F(ConsoleLogTest, TheTitleSlotRetitlesTheWindowFromAnyThread) {
    Open();
    OnWorker([] { MainConsole.SetTitle(L"New title"); });
    // The title is asked for on a worker and appears only once the main thread's loop has run.
    EXPECT_TRUE(RunLoopUntil([&] { return log->GetTitle() == L"New title"; }));
}

// ---- the settings record ----

TEST(ConsoleLogSettings, AWindowOnTheSettingsRecordFollowsItWhenTheSettingsAreLoadedAgain) {
    StatusBroadcasters broadcasters;
    ReplaceGuiConfig(std::make_unique<GuiConfig>());
    g_Conf->ProgramLog.FontSize = 8;
    ConsoleLog* log = new ConsoleLog(nullptr, L"Test Log", g_Conf->ProgramLog);
    // A load replaces the whole record; the window must not keep the one that went.
    auto loaded = std::make_unique<GuiConfig>();
    loaded->ProgramLog.FontSize = 10;
    ReplaceGuiConfig(std::move(loaded));
    // Until this event arrives the window still refers to the record that the replacement took
    // away, so nothing may use its options between the two calls.
    DispatchAppStatus(AppStatus_UiSettingsLoaded);

    // The addresses are compared because equal values would also be found in a copy, and a later
    // change in the menu would then miss the settings.
    EXPECT_EQ(&log->GetOptions(), &g_Conf->ProgramLog);
    wxCommandEvent evt(wxEVT_MENU, ConsoleLog::MenuId_FontSize_Huge);
    log->ProcessWindowEvent(evt);
    EXPECT_EQ(g_Conf->ProgramLog.FontSize, 12);
    log->Destroy();
    RunLoopUntil([] { return wxTopLevelWindows.empty(); });
}

// ---- the writer choice and the application's window ----

TEST_F(ConsoleLogTest, TheWriterFollowsTheLogFileAndTheWindow) {
    Open();
    FILE* const savedLog = emuLog;
    FILE* file = tmpfile();
    struct Case {
        const char* name;
        bool file;
        bool window;
        const ConsoleWriterTable& writer;
    };
    const Case cases[] = {
        {"file and window", true, true, ConsoleWriter_WindowAndFile},
        {"file only", true, false, ConsoleWriter_File},
        {"window only", false, true, ConsoleWriter_Window},
        {"neither", false, false, DebuggerWriter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emuLog = c.file ? file : nullptr;
        SetProgramLogWindow(c.window ? log : nullptr);
        SelectConsoleWriter();
        EXPECT_TRUE(GetInstalledConsoleWriter().SameWriter(c.writer));
    }
    // Put back before the file is closed, so that the global never points to a closed file.
    emuLog = savedLog;
    fclose(file);
    // The last case left no window registered. TearDown waits for exactly that state, so without
    // this line its wait would end before the window had gone.
    SetProgramLogWindow(log);
}

// The program's application object for a test, put back at the end.
class OrlixAppInstance {
public:
    OrlixAppInstance() : m_previous(wxAppConsole::GetInstance()), m_app(new OrlixApp()) {
        wxApp::SetInstance(m_app.get());
        m_app->GetTraits();
    }
    // The idle pass deletes windows whose destruction is still pending while their application
    // exists. Only then does the application go and the earlier one return as the current
    // instance.
    ~OrlixAppInstance() {
        m_app->ProcessIdle();
        m_app.reset();
        wxApp::SetInstance(m_previous);
        wxAppWithHelpers::RecordMainThread();
    }
    OrlixApp& App() { return *m_app; }

private:
    // Declared before the application because members are initialised in this order: the earlier
    // instance has to be read before the new one is created.
    wxAppConsole* m_previous;
    std::unique_ptr<OrlixApp> m_app;
};

TEST(ProgramLogApp, TheLogOpensOnceHiddenByItsSettingAndItsForcedCloseSwitchesTheWriterBack) {
    OrlixAppInstance app;
    ReplaceGuiConfig(std::make_unique<GuiConfig>());
    g_Conf->ProgramLog.Visible = false;

    app.App().OpenProgramLog();
    ConsoleLog* log = app.App().GetProgramLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetTitle(), L"ORLIX Program Log");
    EXPECT_FALSE(log->IsShown());
    EXPECT_TRUE(GetInstalledConsoleWriter().SameWriter(ConsoleWriter_Window));
    // A second call must find the open window and leave it at that; the count below would be 2 if
    // it had built another.
    app.App().OpenProgramLog();
    EXPECT_EQ(app.App().GetProgramLog(), log);
    int windows = 0;
    for (wxWindow* top : wxTopLevelWindows)
        windows += dynamic_cast<ConsoleLog*>(top) != nullptr;
    EXPECT_EQ(windows, 1);

    // A forced close cannot be refused. The pointer and the writer are checked without running the
    // loop, so both must change during the close and not when the window is finally deleted.
    EXPECT_TRUE(log->Close(true));
    EXPECT_EQ(app.App().GetProgramLog(), nullptr);
    EXPECT_TRUE(GetInstalledConsoleWriter().SameWriter(DebuggerWriter));
}

// ---- save ----

std::string ReadBytes(const std::string& path) {
    // Binary mode keeps each CR LF as it is on disk. A file that cannot be opened gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST_F(ConsoleLogTest, SaveAppendsOverwritesOrLeavesTheFileAsAnsweredInUtf8WithCrLf) {
    TempFolder folder;
    const std::string path = folder.Path() + "/saved.txt";
    Open();
    log->Write(Color_Black, wxString::FromUTF8("Grüße 日本\nsecond"));
    // The literal is split after \x9F because a hexadecimal escape takes in every hex digit that
    // follows, and the letter e is one. The logged text has no line end of its own at the end, so
    // the last CR LF is added by the save.
    const std::string saved = "Gr\xC3\xBC\xC3\x9F"
                              "e \xE6\x97\xA5\xE6\x9C\xAC\r\nsecond\r\n";

    struct Case {
        const char* name;
        bool exists;
        const char* answer;
        std::string expected;
    };
    // Appending leaves the existing bytes alone: "old" keeps its bare line feed in front of the
    // newly written CR LF lines.
    const Case cases[] = {
        {"new file", false, "", saved},
        {"Yes appends", true, "5103", "old\n" + saved},
        {"No overwrites", true, "5104", saved},
        {"Cancel leaves the bytes", true, "5101", "old\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remove(path.c_str());
        if (c.exists) WriteBytes(path, "old\n");
        ScriptedAnswers script(
            wxString::FromUTF8(("FileDialog=" + path + ";Save log question=" + c.answer).c_str()));
        // The command runs inside the loop because the save goes through dialogs, which the script
        // answers.
        RunInLoop([&] { Command(wxID_SAVE); });
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

TEST_F(ConsoleLogTest, ACancelledFileDialogSavesNothing) {
    TempFolder folder;
    Open();
    log->Write(Color_Black, L"text\n");
    ScriptedAnswers script(L"FileDialog=");
    RunInLoop([&] { Command(wxID_SAVE); });
    wxArrayString files;
    EXPECT_EQ(wxDir::GetAllFiles(wxString::FromUTF8(folder.Path().c_str()), &files), 0u);
}

TEST_F(ConsoleLogTest, AFileThatCannotBeCreatedIsReportedAndTheTextStays) {
    TempFolder folder;
    // The parent folder does not exist, so creating the file fails whatever rights the user
    // running the tests has.
    const std::string path = folder.Path() + "/no such folder/saved.txt";
    Open();
    log->Write(Color_Black, L"text\n");
    CapturedConsole console;
    ToolkitLogForwarder* forwarder = new ToolkitLogForwarder();
    wxLog* previous = wxLog::SetActiveTarget(forwarder);
    {
        ScriptedAnswers script(wxString::FromUTF8(("FileDialog=" + path).c_str()));
        RunInLoop([&] { Command(wxID_SAVE); });
    }
    // The toolkit may hold messages back until a flush, so they are delivered while the forwarder
    // is still the active target.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous);
    delete forwarder;
    bool reported = false;
    // Only the start of the message is compared, because the path and the system's error text
    // follow it.
    for (const wxString& line : console.Lines())
        reported |= line.StartsWith(L"[wx] can't create file '");
    EXPECT_TRUE(reported);
    EXPECT_TRUE(console.AllErrors());
    EXPECT_EQ(Text().GetValue(), L"text\n");
}

// ---- the toolkit's log ----

TEST(ToolkitLogForwarder, LevelsBecomeLinesAndStatusGivesNothing) {
    CapturedConsole console;
    ToolkitLogForwarder* forwarder = new ToolkitLogForwarder();
    wxLog* previous = wxLog::SetActiveTarget(forwarder);
    wxLogError(L"broken");
    wxLogWarning(L"careful");
    wxLogMessage(L"note");
    wxLogStatus(L"status text");
    wxLog::FlushActive();
    // The earlier target goes back before the forwarder is deleted, or the toolkit would log into
    // a deleted object.
    wxLog::SetActiveTarget(previous);
    delete forwarder;
    const std::vector<wxString> lines = console.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], L"[wx] broken");
    EXPECT_EQ(lines[1], L"[wx] careful");
    EXPECT_EQ(lines[2], L"[wx] note");
    EXPECT_EQ(console.Entries()[0].color, Color_StrongRed);
    EXPECT_EQ(console.Entries()[1].color, Color_StrongOrange);
}

} // namespace
