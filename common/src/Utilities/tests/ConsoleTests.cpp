// Console writers: indentation, per-thread colour, the writer swap with the buffered text
// hand-over, the log-source line writers and the log-file line ends.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Utilities/Console.h"

#include <wx/log.h>

// Exercises the console writers by installing recording writers in place of the real one and
// comparing the operations that arrive. Text goes in through MainConsole, DiagConsole or a log
// source, passes to whichever writer is installed, and lands in the call list of WriterA or
// WriterB, which Take empties for the next check. Colour and indentation belong to the calling
// thread and outlive a test, so the fixture resets them. The log-file test stands apart and works
// on the global emuLog stream. PrintTo makes wxString values readable in failure messages.
void PrintTo(const wxString& text, std::ostream* os) {
    *os << '"' << text.utf8_str().data() << '"';
}

namespace {

// A writer that records every operation it receives. Two instances (A and B) let the
// tests tell which writer got what.
struct Call {
    char op; // 'T' text, 'L' line, 'C' colour, 'S' stdout, 'N' newline, 'H' title
    wxString text;
    int color;
};

// The members are static because a writer table holds plain functions with no object behind them.
// The Id makes each instantiation a separate type, which gives A and B their own list and mutex.
template <int Id> struct Recorder {
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<Call>& Calls() {
        static std::vector<Call> calls;
        return calls;
    }
    // Locked because several threads write at once in the swap test. Colour -2 marks an operation
    // that carries no colour; -1 would be confused with Color_Current.
    static void Add(char op, const wxString& text = wxString(), int color = -2) {
        std::lock_guard<std::mutex> guard(Lock());
        Calls().push_back({op, text, color});
    }
    static void Text(const wxString& t) { Add('T', t); }
    static void Line(const wxString& t) { Add('L', t); }
    static void Color(ConsoleColor c) { Add('C', wxString(), c); }
    static void Stdout(const wxString& t) { Add('S', t); }
    static void Newline() { Add('N'); }
    static void Title(const wxString& t) { Add('H', t); }
    static const ConsoleWriterTable& Table() {
        static const ConsoleWriterTable table = {Text, Line, Color, Stdout, Newline, Title, 0};
        return table;
    }
    // Swaps the list out under the lock, so a later check sees just the calls made since this one.
    static std::vector<Call> Take() {
        std::lock_guard<std::mutex> guard(Lock());
        std::vector<Call> calls;
        calls.swap(Calls());
        return calls;
    }
};
typedef Recorder<0> WriterA;
typedef Recorder<1> WriterB;

std::vector<wxString> Lines(const std::vector<Call>& calls) {
    std::vector<wxString> lines;
    for (const Call& call : calls)
        if (call.op == 'L') lines.push_back(call.text);
    return lines;
}

std::vector<int> Colors(const std::vector<Call>& calls) {
    std::vector<int> colors;
    for (const Call& call : calls)
        if (call.op == 'C') colors.push_back(call.color);
    return colors;
}

class ConsoleTest : public testing::Test {
protected:
    // The lists are emptied after the installation, because installing a writer can hand it text
    // buffered earlier.
    void SetUp() override {
        InstallConsoleWriter(WriterA::Table());
        WriterA::Take();
        WriterB::Take();
    }
    // Removes the recorder first, then returns this thread to the default colour and to indent 0,
    // since the next test may run on the same thread.
    void TearDown() override {
        InstallConsoleWriter(DebuggerWriter);
        ConsoleWriterTable::ChangeColor(Color_Default);
        ConsoleWriterTable::AddIndent(-ConsoleWriterTable::CurrentIndent());
    }
};

// ---------------------------------------------------------------------------------------
// Indentation
// ---------------------------------------------------------------------------------------

TEST_F(ConsoleTest, IndentationPrefixesEveryLine) {
    struct Row {
        int threadIndent;
        int extraIndent;
        const wchar_t* text;
        const wchar_t* expected;
    };
    // Thread and extra indent are added up: 3 and -2 give one tab. A negative sum gives none, and
    // text ending in a line feed gets tabs after it too, so "x\n" with 1 and 1 becomes
    // "\t\tx\n\t\t".
    const Row rows[] = {
        {2, 0, L"a\nb", L"\t\ta\n\t\tb"}, {0, 0, L"a\nb", L"a\nb"}, {1, 1, L"x\n", L"\t\tx\n\t\t"},
        {0, 1, L"one", L"\tone"},         {-1, 0, L"neg", L"neg"},  {3, -2, L"p\nq", L"\tp\n\tq"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.threadIndent << "/" << row.extraIndent);
        ConsoleWriterTable::AddIndent(row.threadIndent);
        MainConsole.WithExtraIndent(row.extraIndent).WriteLine(L"%s", row.text);
        // After the -1 row this gets back to 0 only if the negative value was stored as it is.
        // Were it clamped to 0, the next row would start from 1 and show two tabs instead of one.
        ConsoleWriterTable::AddIndent(-row.threadIndent);
        EXPECT_EQ(std::vector<wxString>{row.expected}, Lines(WriterA::Take()));
    }
}

TEST_F(ConsoleTest, InstalledWritersExtraIndentApplies) {
    // The indent comes from the installed table here, not from the table the caller writes
    // through.
    InstallConsoleWriter(WriterB::Table().WithExtraIndent(1));
    MainConsole.WriteLine("x");
    EXPECT_EQ(std::vector<wxString>{L"\tx"}, Lines(WriterB::Take()));
}

TEST_F(ConsoleTest, ScopedIndentEntersAndLeaves) {
    {
        ScopedConsoleIndent indent;
        EXPECT_EQ(1, ConsoleWriterTable::CurrentIndent());
        // A second Leave or Enter in a row must change nothing; otherwise the indent would go to
        // -1 here, or to 2 after the two Enter calls.
        indent.Leave();
        indent.Leave();
        EXPECT_EQ(0, ConsoleWriterTable::CurrentIndent());
        indent.Enter();
        indent.Enter();
        EXPECT_EQ(1, ConsoleWriterTable::CurrentIndent());
    }
    EXPECT_EQ(0, ConsoleWriterTable::CurrentIndent());
}

// ---------------------------------------------------------------------------------------
// Colour
// ---------------------------------------------------------------------------------------

TEST_F(ConsoleTest, ColouredWritersSetAndRestoreOnlyRealChanges) {
    struct Row {
        const char* name;
        ConsoleColor start;
        std::function<bool()> write;
        std::vector<int> colors;
    };
    // The colour lists hold raw codes, first the one set and then the one restored: an error from
    // the default colour gives 11, then 20. A list is empty when the wanted colour is already
    // active or is Color_Current. The wxString warning has a %s with no argument, so that overload
    // must take its text literally.
    const std::vector<Row> rows = {
        {"error from default",
         Color_Default,
         [] { return MainConsole.WriteError("e%d", 1); },
         {11, 20}},
        {"error already red",
         Color_StrongRed,
         [] { return MainConsole.WriteError(L"e%d", 1); },
         {}},
        {"warning", Color_Default, [] { return MainConsole.WriteWarning(L"w"); }, {15, 20}},
        {"warning text",
         Color_Blue,
         [] { return MainConsole.WriteWarning(wxString(L"%s")); },
         {15, 3}},
        {"coloured -1",
         Color_Green,
         [] { return MainConsole.WriteLineColored(Color_Current, "c"); },
         {}},
        {"coloured same",
         Color_Cyan,
         [] { return MainConsole.WriteLineColored(Color_Cyan, L"c"); },
         {}},
        {"coloured other",
         Color_Default,
         [] { return MainConsole.WriteLineColored(Color_StrongBlue, "c"); },
         {13, 20}},
        {"plain line", Color_Magenta, [] { return MainConsole.WriteLine(L"p"); }, {}},
        {"diag error", Color_Default, [] { return DiagConsole.WriteError("d"); }, {11, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ConsoleWriterTable::ChangeColor(row.start);
        // Drops the colour change made by the set-up line above, which would otherwise head the
        // recorded list.
        WriterA::Take();
        EXPECT_FALSE(row.write());
        const std::vector<Call> calls = WriterA::Take();
        EXPECT_EQ(row.colors, Colors(calls));
        EXPECT_EQ(1u, Lines(calls).size());
        EXPECT_EQ(row.start, ConsoleWriterTable::CurrentColor());
    }
}

TEST_F(ConsoleTest, EveryFormattedWriterReturnsFalse) {
    // Returning false is part of the writers' contract. Every entry must also produce exactly one
    // line at the installed writer, including the log-source writers, so the line count equals the
    // number of entries.
    const std::vector<std::function<bool()>> writers = {
        [] { return MainConsole.WriteLine("a"); },
        [] { return MainConsole.WriteLine(L"a"); },
        [] { return MainConsole.WriteLine(wxString(L"a")); },
        [] { return MainConsole.WriteLineColored(Color_Red, "a"); },
        [] { return MainConsole.WriteLineColored(Color_Red, L"a"); },
        [] { return MainConsole.WriteError("a"); },
        [] { return MainConsole.WriteError(L"a"); },
        [] { return MainConsole.WriteWarning("a"); },
        [] { return MainConsole.WriteWarning(L"a"); },
        [] { return DiagConsole.WriteLine("a"); },
        [] { return ConsoleLogLineWriter(Color_Gray).WriteLine("a"); },
        [] { return ConsoleLogLineWriter(Color_Gray).WriteLineAlt(Color_Red, "a"); },
        [] { return ConsoleLogLineWriter(Color_Gray).WriteLineWide(L"a"); },
    };
    for (const auto& write : writers)
        EXPECT_FALSE(write());
    EXPECT_EQ(writers.size(), Lines(WriterA::Take()).size());
}

TEST_F(ConsoleTest, ScopedColourLeaveAndEnter) {
    ConsoleWriterTable::ChangeColor(Color_Gray);
    {
        ScopedConsoleColor color(Color_Yellow);
        EXPECT_EQ(Color_Yellow, ConsoleWriterTable::CurrentColor());
        color.Leave();
        EXPECT_EQ(Color_Gray, ConsoleWriterTable::CurrentColor());
        ConsoleWriterTable::ChangeColor(Color_White);
        // Enter saves the colour active at this moment, so the end of the scope goes back to White
        // and not to the Gray found at construction.
        color.Enter();
        EXPECT_EQ(Color_Yellow, ConsoleWriterTable::CurrentColor());
    }
    EXPECT_EQ(Color_White, ConsoleWriterTable::CurrentColor());
    {
        ScopedConsoleStyle style(Color_StrongGreen, 2);
        EXPECT_EQ(Color_StrongGreen, ConsoleWriterTable::CurrentColor());
        EXPECT_EQ(2, ConsoleWriterTable::CurrentIndent());
    }
    EXPECT_EQ(Color_White, ConsoleWriterTable::CurrentColor());
    EXPECT_EQ(0, ConsoleWriterTable::CurrentIndent());
    // In order: Gray 6, Yellow 8, Gray 6 on Leave, White 9, Yellow 8 on Enter, White 9 at the end
    // of the scope, then StrongGreen 12 and White 9 for the style.
    EXPECT_EQ((std::vector<int>{6, 8, 6, 9, 8, 9, 12, 9}), Colors(WriterA::Take()));
}

TEST_F(ConsoleTest, NewThreadStartsInDefaultColourWithoutIndent) {
    ConsoleWriterTable::ChangeColor(Color_StrongRed);
    ConsoleWriterTable::AddIndent(3);
    // Starts from values the thread can't legitimately report, so a thread that never stored its
    // results would fail the checks.
    int color = -2, indent = -2;
    std::thread other([&] {
        color = ConsoleWriterTable::CurrentColor();
        indent = ConsoleWriterTable::CurrentIndent();
        MainConsole.WriteLine("from thread");
    });
    // The join also makes the thread's writes to color and indent visible here.
    other.join();
    EXPECT_EQ(Color_Default, color);
    EXPECT_EQ(0, indent);
    EXPECT_EQ(std::vector<wxString>{L"from thread"}, Lines(WriterA::Take()));
}

TEST_F(ConsoleTest, WxLogMuteRestoresTheSetting) {
    const bool before = wxLog::IsEnabled();
    {
        ScopedWxLogMute mute;
        EXPECT_FALSE(wxLog::IsEnabled());
        { ScopedWxLogMute nested; }
        EXPECT_FALSE(wxLog::IsEnabled());
    }
    EXPECT_EQ(before, wxLog::IsEnabled());
}

// ---------------------------------------------------------------------------------------
// Log sources
// ---------------------------------------------------------------------------------------

struct CapturingSource : ConsoleLogLineWriter {
    // Mutable because DoWriteLine is const in the base class.
    mutable std::vector<wxString> lines;
    mutable std::vector<int> colors;
    CapturingSource() : ConsoleLogLineWriter(Color_StrongYellow) {}
    void DoWriteLine(const wxString& line) const override {
        lines.push_back(line);
        // Samples the colour while the line is being written, which shows that it was set before
        // this call.
        colors.push_back(ConsoleWriterTable::CurrentColor());
    }
};

TEST_F(ConsoleTest, LogSourcesWriteInTheirColourWithoutIndent) {
    // This indent must not show up: the captured lines and the plain console line below are
    // expected without tabs.
    ConsoleWriterTable::AddIndent(2);
    CapturingSource source;
    // The two escaped bytes are é in UTF-8, so narrow text has to be decoded as UTF-8 to match
    // U+00E9 below.
    source.WriteLine("narrow %d caf\xc3\xa9", 1);
    source.WriteLineWide(L"wide %s", L"w");
    source.WriteLineAlt(Color_Cyan, "alt");
    EXPECT_EQ((std::vector<wxString>{L"narrow 1 caf\u00e9", L"wide w", L"alt"}), source.lines);
    // WriteLineAlt changes the colour to 7 for its own line; the other two use the source's own
    // 18.
    EXPECT_EQ((std::vector<int>{18, 18, 7}), source.colors);
    EXPECT_EQ(Color_Default, ConsoleWriterTable::CurrentColor());

    // Without an override the line goes to the installed writer. The capturing source sent nothing
    // there, so this is the one line found.
    ConsoleLogLineWriter plain(Color_Default);
    plain.WriteLine("to the console");
    EXPECT_EQ(std::vector<wxString>{L"to the console"}, Lines(WriterA::Take()));
}

TEST_F(ConsoleTest, ColourIsRestoredWhenTheLineWriterThrows) {
    struct ThrowingSource : ConsoleLogLineWriter {
        ThrowingSource() : ConsoleLogLineWriter(Color_StrongCyan) {}
        void DoWriteLine(const wxString&) const override { throw std::runtime_error("full"); }
    } source;
    ConsoleWriterTable::ChangeColor(Color_Blue);
    EXPECT_THROW(source.WriteLine("x"), std::runtime_error);
    EXPECT_EQ(Color_Blue, ConsoleWriterTable::CurrentColor());
    // Blue 3 from the set-up, 17 for the line, then 3 again as the exception unwinds.
    EXPECT_EQ((std::vector<int>{3, 17, 3}), Colors(WriterA::Take()));
}

// ---------------------------------------------------------------------------------------
// Installation and buffering
// ---------------------------------------------------------------------------------------

TEST_F(ConsoleTest, BufferedTextIsHandedOverOnceAsOneLine) {
    InstallConsoleWriter(BufferingWriter);
    InstallConsoleWriter(BufferingWriter); // twice: nothing handed over
    MainConsole.WriteLine("one");
    MainConsole.WriteLine(L"two");
    // The tab goes in when the line is buffered, so lowering the indent again before the hand-over
    // doesn't remove it.
    ConsoleWriterTable::AddIndent(1);
    MainConsole.WriteLine("three");
    ConsoleWriterTable::AddIndent(-1);
    MainConsole.WriteText(L"raw");
    MainConsole.WriteFromStdout(L"+out");
    MainConsole.WriteNewline(); // the buffering writer drops empty lines
    EXPECT_TRUE(WriterA::Take().empty());

    InstallConsoleWriter(WriterB::Table());
    const std::vector<Call> handed = WriterB::Take();
    ASSERT_EQ(1u, handed.size());
    EXPECT_EQ('L', handed[0].op);
    // Buffered lines end in a line feed, while raw and stdout text add none, which is why "raw"
    // and "+out" run together. The whole buffer arrives as a single line call.
    EXPECT_EQ(wxString(L"one\ntwo\n\tthree\nraw+out"), handed[0].text);

    // The first hand-over emptied the buffer, so another swap must not deliver the text again.
    InstallConsoleWriter(WriterA::Table());
    EXPECT_TRUE(WriterA::Take().empty());
    EXPECT_TRUE(WriterB::Take().empty());
}

TEST_F(ConsoleTest, OperationsFollowTheInstalledWriter) {
    MainConsole.SetTitle(L"t");
    MainConsole.WriteText(L"x");
    // A copy of the dispatcher still looks up the installed writer on each call, so its newline
    // goes to B although A was installed when the copy was made.
    const ConsoleWriterTable copied = MainConsole;
    InstallConsoleWriter(WriterB::Table());
    copied.WriteNewline();
    EXPECT_EQ(2u, WriterA::Take().size());
    EXPECT_EQ(1u, WriterB::Take().size());
    EXPECT_TRUE(GetInstalledConsoleWriter().SameWriter(WriterB::Table()));
    InstallConsoleWriter(MainConsole); // the dispatcher itself is never installed
    EXPECT_TRUE(GetInstalledConsoleWriter().SameWriter(WriterB::Table()));
}

TEST_F(ConsoleTest, SwappingWritersWhileThreadsWriteLosesNoLine) {
    // Writers swap between A, B and the buffering writer while four threads write; the
    // last swap installs A while the threads still write, and nothing installs a writer
    // after them: every line must arrive exactly once, whole, at A or B.
    const int threads = 4, perThread = 1500;
    // Drives the swapper, which keeps going until half of the 6000 lines are written. That leaves
    // writers busy during the swaps without needing any timing.
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t, &written] {
            for (int i = 0; i < perThread; ++i) {
                MainConsole.WriteLine("line %d.%d", t, i);
                ++written;
            }
        });
    std::thread swapper([&] {
        const ConsoleWriterTable* tables[] = {&WriterB::Table(), &BufferingWriter,
                                              &WriterA::Table()};
        // Cycles B, buffering, A. Going through the buffering writer matters, as its text has to
        // be handed over while other threads are still writing.
        for (int i = 0; written.load() < threads * perThread / 2; ++i)
            InstallConsoleWriter(*tables[i % 3]);
        InstallConsoleWriter(WriterA::Table());
    });
    swapper.join();
    for (auto& writer : writers)
        writer.join();

    std::vector<int> seen(threads * perThread, 0);
    auto count = [&](const std::vector<Call>& calls) {
        for (const Call& call : calls) {
            if (call.op != 'L') continue;
            wxString rest = call.text;
            // A handed-over buffer is one call holding many lines, so the text is split at line
            // feeds before parsing.
            while (!rest.IsEmpty()) {
                const wxString line = rest.BeforeFirst(L'\n');
                rest = rest.AfterFirst(L'\n');
                int t = -1, i = -1;
                if (std::swscanf(line.wc_str(), L"line %d.%d", &t, &i) == 2 && t >= 0 &&
                    t < threads && i >= 0 && i < perThread)
                    ++seen[size_t(t * perThread + i)];
                else
                    ADD_FAILURE() << "garbled line: " << line.utf8_str().data();
            }
        }
    };
    // Read after the joins, when no writer is still adding calls. Both lists count towards the
    // same totals, since a line may have reached either recorder.
    count(WriterA::Take());
    count(WriterB::Take());
    // A count of 0 means a lost line, 2 a line delivered twice.
    for (size_t k = 0; k < seen.size(); ++k)
        ASSERT_EQ(1, seen[k]) << "line " << k;
}

// ---------------------------------------------------------------------------------------
// Log file
// ---------------------------------------------------------------------------------------

TEST(LogFile, LineFeedsBecomeCrLf) {
    struct Row {
        const char* text;
        const char* expected;
    };
    // A lone line feed gains a carriage return. One with a carriage return on either side stays a
    // bare line feed, and the carriage return is dropped, as it is at the end of "x\r".
    const Row rows[] = {
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\nb"},
        {"a\n\rb", "a\nb"},
        {"\n\n", "\r\n\r\n"},
        {"x\r", "x"},
        {"", ""},
        {"caf\xc3\xa9\n", "caf\xc3\xa9\r\n"},
    };
    LogFileWrite("nothing open"); // no file: nothing happens
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        emuLog = std::tmpfile();
        ASSERT_NE(nullptr, emuLog);
        LogFileWrite(row.text);
        // Moving from writing to reading on one stream needs a reposition in between; this also
        // returns to the first byte.
        std::rewind(emuLog);
        char got[64] = {};
        const size_t n = std::fread(got, 1, sizeof(got) - 1, emuLog);
        std::fclose(emuLog);
        // LogFileWrite treats null as no open file, so the closed stream must not stay in the
        // global.
        emuLog = nullptr;
        EXPECT_EQ(std::string(row.expected), std::string(got, n));
    }
    // Longer than one internal chunk.
    emuLog = std::tmpfile();
    std::string lines;
    for (int i = 0; i < 400; ++i)
        lines += "line\n";
    LogFileWrite(lines.c_str());
    // Each "line\n" grows from 5 bytes to 6, so 2000 bytes in give 2400 out. A byte lost or added
    // where chunks meet would change the position.
    EXPECT_EQ(long(400 * 6), std::ftell(emuLog));
    std::fclose(emuLog);
    emuLog = nullptr;
}

} // namespace
