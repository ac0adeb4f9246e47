// The word wrapper (measured one pixel per character), the wrapping labels, tooltips and the
// font helpers.

#include "GuiTest.h"

#include "DialogBases.h"
#include "TextLabels.h"

#include <unistd.h>

#include <csignal>

#include <memory>

#include <gtest/gtest.h>
#include <wx/colour.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>
#include <wx/wizard.h>

namespace {

// Checks how text is cut into lines, from the bare wrapper up to labels and tooltips on a real
// screen. The wrapper tests measure a string by its character count, so the expected cuts can be
// counted by hand and no font matters. The window tests measure with the window's own font and so
// check bounds, not exact widths: the widest line must fit the wrap width, yet come within one
// word of it. One tooltip width depends on a smaller screen, so this same program is run again as
// a child on an X server of that size.
int OnePixelPerCharacter(const wxString& text) {
    return int(text.length());
}

// The builder collects the lines while LineWrapper runs and holds the finished text once that call
// returns, so it must outlive the call.
wxString Wrap(const wxString& text, int width, const wxString& indent = wxEmptyString) {
    WrappedTextBuilder builder(indent);
    LineWrapper(text, OnePixelPerCharacter, width, builder);
    return builder.GetResult();
}

// At a width of 24 this indent leaves 6 characters for text: "ab cd" (5) fits after it, "ab cd ef"
// (8) does not.
const wxString Indent18(L' ', 18);

struct WrapCase {
    const char* label;
    const wxString text;
    // In characters here, as the measure gives one pixel for each; -1 means no limit.
    int width;
    wxString indent;
    const wxString expected;
};

TEST(LineWrapper, WrapsAtBreakOpportunities) {
    // A cut falls before the breaking character: "either/or" at 7 gives "either" and "/or",
    // although "either/" would fit. A space at the cut is dropped, while a comma or slash starts
    // the next line. Eight commas at 3 therefore give lines of 3, 3 and 2.
    const WrapCase cases[] = {
        {"empty text", L"", 5, L"", L""},
        {"fits", L"one two", 7, L"", L"one two"},
        {"no width limit", L"one two three", -1, L"", L"one two three"},
        {"the space at a cut is dropped", L"abc defgh", 5, L"", L"abc\ndefgh"},
        {"a comma beyond the width moves with its word", L"one two,three", 7, L"",
         L"one two\n,three"},
        {"a slash is a break", L"either/or", 7, L"", L"either\n/or"},
        {"a word is never split", L"abcdefghijkl", 5, L"", L"abcdefghijkl"},
        {"a long word then short ones", L"abcdefghijkl ab cd", 5, L"", L"abcdefghijkl\nab cd"},
        {"commas break too", L",,,,,,,,", 3, L"", L",,,\n,,,\n,,"},
        // A break before a line's first character would cut an empty line, for ever.
        {"a break at a line's start cuts nothing", L"ab ,cdefgh", 3, L"", L"ab \n,cdefgh"},
        {"line ends are kept", L"ab\n\ncd", 100, L"", L"ab\n\ncd"},
        {"a final line end gives an empty last line", L"ab\n", 100, L"", L"ab\n"},
        {"each paragraph wraps by itself", L"aa bb\ncc dd", 2, L"", L"aa\nbb\ncc\ndd"},
        // The indent counts towards the width ("ab cd ef" alone would fit in 24), no
        // character is lost at a cut, and a line after "\n" starts without it.
        {"indent after width cuts only", L"abcdefghijklmnopqrstuvwxyz ab cd ef\nxyz", 24, Indent18,
         L"abcdefghijklmnopqrstuvwxyz\n" + Indent18 + L"ab cd\n" + Indent18 + L"ef\nxyz"},
        // Japanese: any two characters, except before a small kana or a closing mark and
        // after an opening bracket.
        {"Japanese breaks anywhere", L"\u3042\u3044\u3046\u3048\u304A", 2, L"",
         L"\u3042\u3044\n\u3046\u3048\n\u304A"},
        {"not before a small kana", L"\u3042\u3044\u3046\u3041", 3, L"",
         L"\u3042\u3044\n\u3046\u3041"},
        {"not before a closing mark", L"\u3042\u3044\u3046\u3002", 3, L"",
         L"\u3042\u3044\n\u3046\u3002"},
        {"not after an opening bracket", L"\u3042\u3044\u300C\u3046", 3, L"",
         L"\u3042\u3044\n\u300C\u3046"},
    };
    for (const WrapCase& c : cases) {
        // Names the row in a failure message; the EXPECT below lets the later rows run after a
        // failed one.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.expected, Wrap(c.text, c.width, c.indent));
    }
}

TEST(LineWrapper, CountsItsLines) {
    WrappedTextBuilder builder;
    // One cut by width and one line end make three lines: "abc", "defgh" and "ij".
    LineWrapper(L"abc defgh\nij", OnePixelPerCharacter, 5, builder);
    EXPECT_EQ(3, builder.GetLineCount());
}

TEST(LineWrapper, CharacterClasses) {
    struct ClassCase {
        // Wide enough for code points above 0xFFFF; the casts to wxChar below keep them whole
        // because wchar_t has 32 bits on Linux.
        unsigned code;
        bool cjk, noBreakBefore, noBreakAfter;
    };
    // The three answers are independent: the quotes 0x2019 and 0x201C are not CJK but still forbid
    // a break on one side. The pairs 0x9FCE/0x9FCF and 0x2A6DE/0x2A6DF stand on both sides of the
    // end of a range, so an end moved by one fails here.
    const ClassCase cases[] = {
        {'A', false, false, false},     {',', false, false, false},
        {0x2019, false, true, false},   {0x201C, false, false, true},
        {0x3002, true, true, false},    {0x300C, true, false, true},
        {0x3041, true, true, false},    {0x3042, true, false, false},
        {0x30FB, true, true, false},    {0x30FE, true, true, false},
        {0xFF0D, true, true, false},    {0xFF5B, true, false, true},
        {0x9FCE, true, false, false},   {0x9FCF, false, false, false},
        {0x20000, true, false, false},  {0x2A6DE, true, false, false},
        {0x2A6DF, false, false, false},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.cjk, IsCjkChar(wxChar(c.code)));
        EXPECT_EQ(c.noBreakBefore, IsNoBreakBefore(wxChar(c.code)));
        EXPECT_EQ(c.noBreakAfter, IsNoBreakAfter(wxChar(c.code)));
    }
}

// A frame shown on the screen for a test, destroyed after.
struct ShownFrame {
    // The toolkit deletes a window's children with it, so the tests create labels with new and do
    // not delete them.
    wxFrame* frame;
    ShownFrame() : frame(new wxFrame(nullptr, wxID_ANY, L"Labels")) {
        frame->SetSize(wxSize(900, 600));
        frame->Show();
    }
    // Destroy, not delete: a top-level window is deleted later from the event loop, when no event
    // for it is still being handled.
    ~ShownFrame() { frame->Destroy(); }
};

// Sixty equal words, 299 characters once the last blank is trimmed. As the words are equal, a full
// line falls short of the wrap width by less than one "word ", which the lower bounds below rely
// on.
wxString LongText() {
    wxString text;
    for (int i = 0; i < 60; ++i)
        text += L"word ";
    return text.Trim();
}

int WidestLine(const wxWindow& win, const wxString& text) {
    int widest = 0;
    // Empty lines are kept as tokens and measure zero, so they do not change the result; an empty
    // text gives 0.
    for (const wxString& line : wxStringTokenize(text, L"\n", wxTOKEN_RET_EMPTY_ALL))
        widest = std::max(widest, win.GetTextExtent(line).GetWidth());
    return widest;
}

TEST(TextLabels, MarginsOfTheTwoLabels) {
    ShownFrame shown;
    kxTextLabel* label = new kxTextLabel(shown.frame, L"x");
    kxHeadingLabel* heading = new kxHeadingLabel(shown.frame, L"x");
    EXPECT_EQ(14, label->WidthMargin(100));
    EXPECT_EQ(2, label->HeightMargin(100));
    // 8 is the fixed part and 16 the two sides at a width of 100, so this margin grows with the
    // width that is passed in.
    EXPECT_EQ(8 + 16, heading->WidthMargin(100)); // 8% of the width on each side
    EXPECT_EQ(2, heading->HeightMargin(100));
    EXPECT_EQ(L"control", label->GetName());
}

// A width of 1 is less than the margin, so no room is left for text. The negative remainder must
// not reach the wrapper as -1, which there means no limit and would show the whole text on one
// line.
TEST(TextLabels, ALabelNarrowerThanItsMarginShowsNothingUntilWidened) {
    ShownFrame shown;
    kxTextLabel* label = new kxTextLabel(shown.frame, L"some words here");
    label->SetSize(wxSize(1, 20));
    label->Rewrap(true);
    EXPECT_EQ(L"", label->GetWrappedLabel());
    label->SetSize(wxSize(400, 20));
    // Rewrap reports that the wrapped text changed, here from empty to the full words.
    EXPECT_TRUE(label->Rewrap());
    EXPECT_EQ(L"some words here", label->GetWrappedLabel());
    EXPECT_EQ(L"some words here", label->GetLabel());
}

TEST(TextLabels, SetLabelRewrapsAndKeepsTheUnwrappedText) {
    ShownFrame shown;
    kxTextLabel* label = new kxTextLabel(shown.frame);
    // The size comes first, since SetLabel wraps to the width the label has at that moment.
    label->SetSize(wxSize(200, 40));
    label->SetLabel(LongText());
    EXPECT_EQ(LongText(), label->GetLabel());
    // The source text has no line end, so one found here was put in by the wrapping.
    EXPECT_TRUE(label->GetWrappedLabel().Contains(L"\n"));
    EXPECT_LE(WidestLine(*label, label->GetWrappedLabel()), 200 - label->WidthMargin(200));
}

TEST(TextLabels, MinimumLinesAreThree) {
    ShownFrame shown;
    kxTextLabel* label = new kxTextLabel(shown.frame, L"x");
    // A height of -1 leaves that side unset; SetMinLines must fill it in and keep the width of
    // 120.
    label->SetMinSize(wxSize(120, -1));
    label->SetMinLines();
    // Three lines of text plus the height margin of 2.
    EXPECT_EQ(3 * GetWindowCharHeight(label) + 2, label->GetMinHeight());
    EXPECT_EQ(120, label->GetMinWidth());
}

TEST(TextLabels, BestSizeFollowsTheNarrowestAncestor) {
    ShownFrame shown;
    wxPanel* panel = new wxPanel(shown.frame);
    panel->SetMinSize(wxSize(300, -1));
    kxTextLabel* inPanel = new kxTextLabel(panel, LongText());
    // The panel is one level up: 300 - 8, less the label's margin.
    const int wrapAt = 292 - inPanel->WidthMargin(292);
    const wxSize best = inPanel->GetBestSize();
    EXPECT_LE(best.GetWidth(), wrapAt);
    // With the upper bound this pins the wrap width: had a smaller one been used, the widest line
    // would fall short by a word or more.
    EXPECT_GT(best.GetWidth(), wrapAt - inPanel->GetTextExtent(L"word ").GetWidth());
    // More than two lines high, so the height was computed from the wrapped text and not from the
    // single source line.
    EXPECT_GT(best.GetHeight(), 2 * GetWindowCharHeight(inPanel));

    // Nothing with a minimum width: 0.66 of the screen less 16 per window visited (the label
    // and the frame).
    kxTextLabel* inFrame = new kxTextLabel(shown.frame, LongText());
    // On a 1280-pixel screen this is 844 - 32 = 812; the label's margin is then taken from that.
    const int fallback = int(wxSystemSettings::GetMetric(wxSYS_SCREEN_X) * 0.66) - 32;
    const int fallbackWrap = fallback - inFrame->WidthMargin(fallback);
    const wxSize wide = inFrame->GetBestSize();
    EXPECT_LE(wide.GetWidth(), fallbackWrap);
    EXPECT_GT(wide.GetWidth(), fallbackWrap - inFrame->GetTextExtent(L"word ").GetWidth());
}

TEST(TextLabels, BestSizeWalkStopsBelowAWizard) {
    wxWizard* wizard = new wxWizard(nullptr, wxID_ANY, L"Wizard");
    // Far below the fallback width, so a walk that went on to the wizard would give a best width
    // under 300 and fail the lower bound.
    wizard->SetMinSize(wxSize(300, -1));
    wxWizardPageSimple* page = new wxWizardPageSimple(wizard);
    kxTextLabel* label = new kxTextLabel(page, LongText());
    // The wizard's width is not taken: the label and the page are visited, nothing more.
    const int fallback = int(wxSystemSettings::GetMetric(wxSYS_SCREEN_X) * 0.66) - 32;
    const int fallbackWrap = fallback - label->WidthMargin(fallback);
    const int width = label->GetBestSize().GetWidth();
    EXPECT_LE(width, fallbackWrap);
    EXPECT_GT(width, fallbackWrap - label->GetTextExtent(L"word ").GetWidth());
    // Takes the page and the label with it; no ShownFrame owns this window.
    wizard->Destroy();
}

// The darkest pixel of the window's area of the screen.
wxColour DarkestPixel(wxWindow& win, const wxString& shotName) {
    const wxString path = Screenshot(shotName);
    // AddHandler takes ownership of the handler, and the list belongs to the whole process, so it
    // is added just when no PNG handler is there yet.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage shot;
    // The invalid colour tells the caller that there was no picture, which it checks with IsOk.
    if (path.empty() || !shot.LoadFile(path, wxBITMAP_TYPE_PNG)) return wxColour();
    // Screen coordinates are used directly as picture coordinates, so the screenshot has to start
    // at the screen's top left corner.
    const wxRect rect = win.GetScreenRect();
    // Above the largest possible sum, 3 * 255 = 765, so the first pixel read always replaces it,
    // even a white one.
    int darkest = 3 * 256;
    wxColour found;
    for (int y = rect.y; y < rect.GetBottom(); ++y)
        for (int x = rect.x; x < rect.GetRight(); ++x) {
            const int sum = shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y);
            if (sum < darkest) {
                darkest = sum;
                found.Set(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
            }
        }
    return found;
}

TEST(TextLabels, ADisabledLabelPaintsInLightGrey) {
    ShownFrame shown;
    kxTextLabel* label = new kxTextLabel(shown.frame, L"MMMM", 0);
    int paints = 0;
    // Counts the paints and passes the event on; without Skip the label's own paint handler would
    // not run and no text would appear.
    label->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& evt) {
        ++paints;
        evt.Skip();
    });
    wxFont font = label->GetFont();
    // Large bold strokes have pixels wholly covered by the text colour; thin ones might show just
    // blends with the background.
    font.SetPointSize(28);
    font.SetWeight(wxFONTWEIGHT_BOLD);
    label->SetFont(font);
    label->SetSize(wxSize(400, 80));

    const wxColour grey = wxTheColourDatabase->Find(L"LIGHT GREY");
    struct PaintCase {
        bool enabled;
        const wchar_t* shot;
    };
    // The last row enables the label again, to show that the grey does not stick.
    for (const PaintCase& c : {PaintCase{true, L"enabled"}, PaintCase{false, L"disabled"},
                               PaintCase{true, L"enabled-again"}}) {
        SCOPED_TRACE(c.shot);
        // Read before Enable and Refresh, so a paint caused by either one counts.
        const int before = paints;
        label->Enable(c.enabled);
        label->Refresh();
        // Without this wait the screenshot could still show the state of the row before.
        ASSERT_TRUE(RunLoopUntil([&] { return paints > before; }));
        const wxColour darkest = DarkestPixel(*label, c.shot);
        ASSERT_TRUE(darkest.IsOk());
        if (c.enabled) {
            // An average below 80 for each channel: dark text, far from the light grey of the
            // disabled state.
            EXPECT_LT(darkest.Red() + darkest.Green() + darkest.Blue(), 3 * 80);
        } else {
            EXPECT_NEAR(grey.Red(), darkest.Red(), 8);
            EXPECT_NEAR(grey.Green(), darkest.Green(), 8);
            EXPECT_NEAR(grey.Blue(), darkest.Blue(), 8);
        }
    }
}

TEST(ToolTips, WrapWidthIsTheSmallerOf600AndThreeQuartersOfTheScreen) {
    // Three quarters of 1024 is 768, so 600 wins; at 800 both give 600; at 640 it is 480.
    const std::pair<int, int> cases[] = {{1280, 600}, {1024, 600}, {800, 600}, {640, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, ToolTipWrapWidth(c.first));
    }
}

TEST(ToolTips, WrapAt600OnThisScreen) {
    // The 600 expected below holds for a screen at least 800 wide, so a different test screen
    // should stop the test here.
    ASSERT_EQ(1280, wxSystemSettings::GetMetric(wxSYS_SCREEN_X));
    ShownFrame shown;
    const wxString wrapped = WrapToolTipText(shown.frame, LongText() + L" " + LongText());
    const int widest = WidestLine(*shown.frame, wrapped);
    EXPECT_LE(widest, 600);
    EXPECT_GT(widest, 600 - shown.frame->GetTextExtent(L"word ").GetWidth());
    // A text without a window to measure it comes back as it was.
    EXPECT_EQ(L"plain", WrapToolTipText(nullptr, L"plain"));
}

// Run by the next test in a child on a 640-pixel screen; skipped on any other.
TEST(ToolTips, WrapAt480OnA640PixelScreen) {
    if (wxSystemSettings::GetMetric(wxSYS_SCREEN_X) != 640)
        GTEST_SKIP() << "not a 640-pixel screen";
    ShownFrame shown;
    const wxString wrapped = WrapToolTipText(shown.frame, LongText());
    const int widest = WidestLine(*shown.frame, wrapped);
    EXPECT_LE(widest, 480);
    EXPECT_GT(widest, 480 - shown.frame->GetTextExtent(L"word ").GetWidth());
}

// A private 640x480 X server, on a display number no other server holds.
class SmallScreen {
public:
    SmallScreen() {
        // Tries up to 20 display numbers and stops at the first server that comes up; if none
        // does, Display() stays empty.
        for (int tries = 0; tries < 20 && !m_server; ++tries) {
            // Gives 300 to 899, starting from the process id so that tests running side by side
            // tend to differ. Process 1234 tries 334, then 341, then 348.
            const int display = 300 + (getpid() + tries * 7) % 600;
            const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
            // An X server keeps this lock file while it holds the number. The check just saves a
            // start, as another server may still come in between; the ended test below catches
            // that.
            if (access(lock.c_str(), F_OK) == 0) continue;
            auto server = std::make_unique<ChildProgram>(
                std::vector<std::string>{"/usr/bin/Xvfb", ":" + std::to_string(display), "-screen",
                                         "0", "640x480x24", "-nolisten", "tcp"});
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            int status = 0;
            bool ended = false;
            RunLoopUntil([&] {
                // A timeout of 0 asks without waiting, so the loop can watch for the server's end
                // and for its socket in turn.
                ended = server->WaitForExit(0, &status);
                return ended || access(socket.c_str(), F_OK) == 0;
            });
            if (ended) continue; // another server took the number first
            m_display = ":" + std::to_string(display);
            m_server = std::move(server);
        }
    }
    // Ended with SIGTERM so that it removes its lock file and socket.
    ~SmallScreen() {
        if (!m_server) return;
        int status = 0;
        m_server->Signal(SIGTERM);
        m_server->WaitForExit(20000, &status);
    }
    const std::string& Display() const { return m_display; }

private:
    std::unique_ptr<ChildProgram> m_server;
    std::string m_display;
};

TEST(ToolTips, WrapAt480OnASmallScreen) {
    SmallScreen screen;
    ASSERT_FALSE(screen.Display().empty()) << "no 640-pixel X server could be started";
    // readlink writes no terminating zero; the zeroed buffer and the size less one provide it.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    int status = -1;
    // The toolkit opens its display once per process, so another screen size needs a new process
    // with its own DISPLAY.
    const std::string output = RunTool({"env", "DISPLAY=" + screen.Display(), self,
                                        "--gtest_filter=ToolTips.WrapAt480OnA640PixelScreen"},
                                       &status);
    EXPECT_EQ(0, status) << output;
    // An exit status of 0 is not enough: a skipped test, or a filter that matches nothing after a
    // rename, also ends with 0.
    EXPECT_NE(std::string::npos, output.find("[  PASSED  ] 1 test.")) << output;
    EXPECT_EQ(std::string::npos, output.find("[  SKIPPED ]")) << output;
}

TEST(Fonts, BoldAndConsoleFonts) {
    ShownFrame shown;
    wxPanel* panel = new wxPanel(shown.frame);
    MakeFontBold(*panel);
    EXPECT_EQ(wxFONTWEIGHT_BOLD, panel->GetFont().GetWeight());
    const wxFont console = MakeConsoleFont(10, wxFONTWEIGHT_BOLD);
    // The checks below ask the font for its properties, which needs a valid font.
    ASSERT_TRUE(console.IsOk());
    EXPECT_TRUE(console.IsFixedWidth());
    EXPECT_EQ(10, console.GetPointSize());
    EXPECT_EQ(wxFONTWEIGHT_BOLD, console.GetWeight());
    EXPECT_FALSE(console.GetUnderlined());
}

} // namespace
