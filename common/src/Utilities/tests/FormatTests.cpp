// Text formatting: the system's printf engine against the runtime's snprintf where the two
// agree and against its own rows where it differs on purpose, the wide formatter, the
// pooled fast formatters with their growth rules, and the conversions.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "Utilities/StringFormat.h"

#include <wx/file.h>
#include <wx/filename.h>

// Checks the text formatters against the C runtime's vsnprintf and vswprintf where results should
// be equal, against literal rows where they differ, and by looking at the buffers behind the
// pooled formatters. Small variadic helpers turn one format call into a string, so both sides of a
// comparison are built the same way. Most pool tests run on a thread of their own, because buffers
// are lent per thread and keep their grown size, which would make capacity checks depend on
// earlier tests. PrintTo gives gtest a readable UTF-8 form of a wxString for failure messages.
void PrintTo(const wxString& text, std::ostream* os) {
    *os << '"' << text.utf8_str().data() << '"';
}

namespace {

std::string Engine(const char* fmt, ...) {
    std::string out;
    va_list list;
    va_start(list, fmt);
    StdStringFormatV(out, fmt, list);
    va_end(list);
    return out;
}

// vsnprintf cuts at 511 characters plus the terminator. The formats compared here use widths of at
// most 22, so the reference text is never shortened.
std::string Runtime(const char* fmt, ...) {
    char buffer[512];
    va_list list;
    va_start(list, fmt);
    std::vsnprintf(buffer, sizeof(buffer), fmt, list);
    va_end(list);
    return buffer;
}

// ---------------------------------------------------------------------------------------
// The printf engine
// ---------------------------------------------------------------------------------------

TEST(PrintfEngine, IntegerConversionsMatchTheRuntimeWhereBothAgree) {
    // The engine differs on purpose for "#" with zero or with "X" (its prefix is always 0x),
    // precision 0 with zero, "0" with a precision and "h"; those are left out here and covered by
    // the engine's own rows.
    const char* const formats[] = {
        "%d",   "%i",    "%5d",     "%-5d|", "%+d",   "% d",     "%05d", "%+06d", "%- 6d|",
        "%.3d", "%8.3d", "%-8.3d|", "%u",    "%10u",  "%x",      "%X",   "%8x",   "%-8X|",
        "%08x", "%o",    "%#o",     "%#x",   "%#10x", "%-#10x|", "%ld",  "%lx",   "[%3d]",
    };
    // Zero is missing on purpose and gets its own shorter list of formats below. INT_MIN matters
    // because its magnitude does not fit in an int, so a plain negation before printing the digits
    // would overflow.
    const int values[] = {1,    -1,    7,         42,      -42,     255,
                          4096, 65535, 123456789, INT_MAX, INT_MIN, -1000000};
    for (const char* format : formats) {
        for (int value : values) {
            SCOPED_TRACE(testing::Message() << format << " of " << value);
            EXPECT_EQ(Runtime(format, value), Engine(format, value));
        }
    }
    // Zero is tried only where both sides agree. "%#x" is absent, for example, because the engine
    // prints "0x0" while the runtime drops the prefix and prints "0".
    const char* const zeroSafe[] = {"%d",   "%5d", "%-5d|", "%+d", "% d",
                                    "%05d", "%x",  "%o",    "%u",  "%.3d"};
    for (const char* format : zeroSafe) {
        SCOPED_TRACE(format);
        EXPECT_EQ(Runtime(format, 0), Engine(format, 0));
    }
}

TEST(PrintfEngine, SixtyFourBitIntegersWithLMatchTheRuntimesLl) {
    // Apart from -1, these values need more than 32 bits. -1 checks the sign extension instead: as
    // "%Lx" it must give sixteen f digits, not eight.
    const long long values[] = {0x123456789LL, -1LL, LLONG_MIN, LLONG_MAX, 1000000000000LL};
    // Standard C gives "L" a meaning only for floating-point conversions, so the runtime's side
    // has to spell the same 64-bit argument with "ll".
    const struct {
        const char* engine;
        const char* runtime;
    } pairs[] = {{"%Ld", "%lld"},       {"%Lu", "%llu"}, {"%Lx", "%llx"},        {"%LX", "%llX"},
                 {"%020Lx", "%020llx"}, {"%Lo", "%llo"}, {"%-22Ld|", "%-22lld|"}};
    for (const auto& pair : pairs) {
        for (long long value : values) {
            SCOPED_TRACE(testing::Message() << pair.engine << " of " << value);
            EXPECT_EQ(Runtime(pair.runtime, value), Engine(pair.engine, value));
        }
    }
    // The value needs 33 bits; cut to 32 it would print as 23456789 and lose the leading 1.
    EXPECT_EQ("123456789", Engine("%Lx", 0x123456789ULL)); // all nine digits
}

TEST(PrintfEngine, TextAndCharactersMatchTheRuntime) {
    const char* const formats[] = {"%s",     "%10s|",   "%-10s|", "%.2s",
                                   "%5.2s|", "%-5.2s|", "%.0s|",  "%*s|"};
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        // The star takes an int from the argument list ahead of the text, so this format needs its
        // own call. A negative width means left-justified: -6 with "abc" gives "abc", three blanks
        // and the bar.
        if (std::string(format) == "%*s|")
            EXPECT_EQ(Runtime(format, -6, "abc"), Engine(format, -6, "abc"));
        else
            EXPECT_EQ(Runtime(format, "abcdef"), Engine(format, "abcdef"));
    }
    EXPECT_EQ(Runtime("%c|%4c|%-4c|", 'x', 'y', 'z'), Engine("%c|%4c|%-4c|", 'x', 'y', 'z'));
    // A star may supply the width or the precision. The three parts come out as 42 after four
    // blanks, 42 before four blanks, and 0042, since a precision of 4 is a minimum digit count.
    EXPECT_EQ(Runtime("%*d|%-*d|%.*d", 6, 42, 6, 42, 4, 42),
              Engine("%*d|%-*d|%.*d", 6, 42, 6, 42, 4, 42));
}

TEST(PrintfEngine, ItsOwnRules) {
    const std::string name = "std";
    int values[] = {0};
    // "%a" reads four bytes through its pointer and "%la" reads six. No length is passed along, so
    // the arrays must be at least that long.
    const u8 ip[] = {192, 168, 0, 1};
    const u8 mac[] = {0x00, 0x1b, 0xa9, 0xfe, 0x0c, 0x7d};
    (void)values;
    struct Row {
        std::string got;
        const char* expected;
    };
    // Expected texts are literals because many rows part from standard printf. "%08.3d" of 5 still
    // pads with zeros to eight, where C would give five blanks and 005. A precision of -3 from a
    // star acts as 0, where C would ignore it. "%hs" takes a pointer to a std::string, and "%hd"
    // does not narrow 70000. An unknown conversion is printed back without its width, so "%5y"
    // becomes "%y".
    const Row rows[] = {
        {Engine("%5.2s|", "abc"), "   ab|"},
        {Engine("%-4c|", 'q'), "q   |"},
        {Engine("%s", static_cast<const char*>(nullptr)), "<NULL>"},
        {Engine("[%8s]", static_cast<const char*>(nullptr)), "[  <NULL>]"},
        {Engine("%hs!", &name), "std!"},
        {Engine("%hs", static_cast<const std::string*>(nullptr)), "<NULL>"},
        {Engine("%#X", 255), "0xFF"},
        {Engine("%#x", 0), "0x0"},
        {Engine("%#o", 0), "00"},
        {Engine("%08x", 255), "000000ff"},
        {Engine("%.0d", 0), "0"},
        {Engine("%08.3d", 5), "00000005"},
        {Engine("%hd", 70000), "70000"},
        {Engine("%ld|%lx", -5, 0xabcu), "-5|abc"},
        {Engine("%p", reinterpret_cast<void*>(0xbeef)), "0000beef"},
        {Engine("%12p|", reinterpret_cast<void*>(0xbeef)), "        beef|"},
        {Engine("%a", ip), "192.168.0.1"},
        {Engine("%-13a|", ip), "192.168.0.1  |"},
        {Engine("%la", mac), "00:1b:a9:fe:0c:7d"},
        {Engine("%lA", mac), "00:1B:A9:FE:0C:7D"},
        {Engine("%a", static_cast<const u8*>(nullptr)), "<NULL>"},
        {Engine("100%%"), "100%"},
        {Engine("%y and %k"), "%y and %k"},
        {Engine("%5y"), "%y"},
        {Engine("end%"), "end%"},
        {Engine("end%-5"), "end%"},
        {Engine("%*d|", -4, 7), "7   |"},
        {Engine("%.*s|", -3, "abc"), "|"},
        {Engine("%.s|", "abc"), "|"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, row.got);
}

TEST(PrintfEngine, FloatingPointRows) {
    struct Row {
        const char* format;
        double value;
        const char* expected;
    };
    // Exponents have at least three digits, where the C standard asks for at least two. Rounding
    // can carry into a new decade: 9.7 with "%.0e" becomes 10 and is rewritten as 1e+001, and
    // 99.96 with "%.1f" becomes 100.0. The exact half 2.25 goes up to 2.3, not to the even 2.2.
    // "%G" keeps trailing zeros that "%g" drops, and infinity is padded with blanks even under the
    // "0" flag.
    const Row rows[] = {
        {"%e", 1.5, "1.500000e+000"},
        {"%E", 1.5, "1.500000E+000"},
        {"%e", 0.0, "0.000000e+000"},
        {"%e", 0.00123, "1.230000e-003"},
        {"%.2e", 123456.0, "1.23e+005"},
        {"%e", 1e300, "1.000000e+300"},
        {"%e", 1e-300, "1.000000e-300"},
        {"%.0e", 9.7, "1e+001"},
        {"%#.0e", 3.0, "3.e+000"},
        {"%g", 0.0625, "0.0625"},
        {"%g", 1000000.0, "1e+006"},
        {"%g", 100000.0, "100000"},
        {"%g", 0.0001, "0.0001"},
        {"%g", 0.00001, "1e-005"},
        {"%g", 0.0, "0"},
        {"%.0g", 2.0, "2"},
        {"%G", 1.5, "1.50000"},
        {"%.0G", 2.0, "2E+000"},
        {"%.0G", 960.0, "1E+003"},
        {"%G", 1e-10, "1.00000E-010"},
        {"%#g", 1.5, "1.50000"},
        {"%f", 3.14159265, "3.141593"},
        {"%.2f", 0.05, "0.05"},
        {"%.2f", 0.001, "0.00"},
        {"%.2f", 0.009, "0.01"},
        {"%.0f", 0.001, "0"},
        {"%.0f", 9.6, "10"},
        {"%#.0f", 3.0, "3."},
        {"%f", 0.0, "0.000000"},
        {"%.1f", 99.96, "100.0"},
        {"%f", 1e20, "100000000000000000000.000000"},
        {"%08.2f", -3.14159, "-0003.14"},
        {"%+.1f", 2.25, "+2.3"},
        {"% .1f", 2.0, " 2.0"},
        {"%-8.1f|", 2.0, "2.0     |"},
        {"%10.3e|", -1.0, "-1.000e+000|"},
        {"%f", 1.0 / 0.0, "inf"},
        {"%e", -1.0 / 0.0, "-inf"},
        {"%G", 0.0 / 0.0, "NAN"},
        {"%08f", 1.0 / 0.0, "     inf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format << " of " << row.value);
        EXPECT_EQ(row.expected, Engine(row.format, row.value));
    }
    // The largest double needs 309 integer digits of the digit buffer; the generator's
    // repeated division keeps about fifteen of them exact.
    const std::string largest = Engine("%f", 1.7976931348623157e308);
    // 309 integer digits, then the point and six decimals, which are the other 7.
    EXPECT_EQ(309u + 7u, largest.size());
    EXPECT_EQ("179769313486231", largest.substr(0, 15));
}

TEST(PrintfEngine, CountStoresTheWholeStringLength) {
    int count = -1;
    std::string text = "xyz";
    // "%n" counts from the start of the string, not from the start of this append: three
    // characters already there plus "ab" give 5.
    StdStringAppendFormat(text, "ab%n", &count);
    EXPECT_EQ("xyzab", text);
    EXPECT_EQ(5, count);
    // This call empties the string first, so the same format now stores 2.
    StdStringFormat(text, "ab%n", &count);
    EXPECT_EQ("ab", text);
    EXPECT_EQ(2, count);
    StdStringFormat(text, "ab%ncd", static_cast<int*>(nullptr)); // a null target is skipped
    EXPECT_EQ("abcd", text);
}

TEST(PrintfEngine, FormatStartsFreshAndReserves) {
    // The old text is far longer than the result, so any part of it that survived would show.
    std::string text(200, 'x');
    StdStringFormat(text, "%d", 1);
    EXPECT_EQ("1", text);
    std::string fresh;
    // Even an empty format must leave the reserved room behind, which shows that the reservation
    // does not depend on the output's length.
    StdStringFormat(fresh, "");
    EXPECT_GE(fresh.capacity(), 96u);
}

// ---------------------------------------------------------------------------------------
// The wide formatter
// ---------------------------------------------------------------------------------------

wxString Wide(const wxChar* fmt, ...) {
    wxChar buffer[512];
    va_list list;
    va_start(list, fmt);
    // The size is given in characters, not bytes. The returned count, not the terminator, sets the
    // length of the wxString, so a count that disagrees with the text fails the comparison as
    // well.
    const int n = FormatWideV(buffer, ArraySize(buffer), fmt, list);
    va_end(list);
    return n < 0 ? wxString(L"<overflow>") : wxString(buffer, size_t(n));
}

// Unlike vsnprintf, vswprintf returns a negative value when the text does not fit. Two overflows
// would compare equal here, so the formats must stay below 512 characters; the longest, "%f" of
// 1e100, takes 101 digits, a point and six decimals, 108 in all.
wxString RuntimeWide(const wxChar* fmt, ...) {
    wxChar buffer[512];
    va_list list;
    va_start(list, fmt);
    const int n = std::vswprintf(buffer, ArraySize(buffer), fmt, list);
    va_end(list);
    return n < 0 ? wxString(L"<overflow>") : wxString(buffer, size_t(n));
}

TEST(WideFormat, NumbersMatchTheRuntimesWidePrintf) {
    const wxChar* const intFormats[] = {
        L"%d",    L"%+5d",  L"%-6i|", L"%05u", L"% d",   L"%x",     L"%#X",     L"%#x",
        L"%#o",   L"%#.3o", L"%#5o|", L"%.0d", L"%.0x|", L"%#.0o",  L"%08.3d",  L"%-08d|",
        L"%+.4i", L"%hd",   L"%hhx",  L"%hu",  L"%'d",   L"%#010x", L"%-#10X|", L"%12.5u"};
    // Zero belongs in this list, because the wide formatter follows the runtime where the narrow
    // engine does not: "%#x" of 0 is "0" and "%.0d" of 0 is empty. 70000 does the same for the
    // short sizes, as "%hd" must give 70000 - 65536 = 4464.
    const int ints[] = {0, 1, -1, 8, 255, 70000, INT_MIN, INT_MAX};
    for (const wxChar* format : intFormats)
        for (int value : ints) {
            SCOPED_TRACE(testing::Message()
                         << wxString(format).utf8_str().data() << " of " << value);
            EXPECT_EQ(RuntimeWide(format, value), Wide(format, value));
        }
    const wxChar* const floatFormats[] = {L"%f",       L"%.3e", L"%g",    L"%G", L"%10.2f|",
                                          L"%-10.1E|", L"%a",   L"%#.0f", L"%+g"};
    // 2.5 and -1.5 are exact halves, so "%#.0f" exposes the rounding rule; 1e100 and 1e-7 push
    // "%g" into its exponent form.
    const double doubles[] = {0.0, 0.125, -1.5, 1e100, 3.14159, 1e-7, 2.5};
    for (const wxChar* format : floatFormats)
        for (double value : doubles) {
            SCOPED_TRACE(testing::Message()
                         << wxString(format).utf8_str().data() << " of " << value);
            EXPECT_EQ(RuntimeWide(format, value), Wide(format, value));
        }
    // Arguments of different sizes share one call, so reading one with the wrong type would also
    // spoil those after it.
    EXPECT_EQ(RuntimeWide(L"%lld %llx %Lf", -5LL, 0x123456789LL, 1.25L),
              Wide(L"%lld %llx %Lf", -5LL, 0x123456789LL, 1.25L));
    EXPECT_EQ(RuntimeWide(L"%lld|%+llu|%jd|%#llo", LLONG_MIN, ULLONG_MAX, INT64_C(-9), 1LL << 62),
              Wide(L"%lld|%+llu|%jd|%#llo", LLONG_MIN, ULLONG_MAX, INT64_C(-9), 1LL << 62));
    EXPECT_EQ(RuntimeWide(L"%zu %p", size_t(7), (void*)0x1234),
              Wide(L"%zu %p", size_t(7), (void*)0x1234));
}

TEST(WideFormat, SystemStringConventions) {
    const wxChar* wideText = L"w\u00e9de";
    const char* narrowText = "n\xc3\xa4rrow";
    struct Row {
        wxString got;
        const wchar_t* expected;
    };
    // Literals are needed because "%s" takes wide text here, while the standard wide printf reads
    // narrow text for it. "%S" and "%hs" take narrow text and decode it as UTF-8, so the bytes c3
    // a4 become one character. Precision counts characters of the result, and an unknown or
    // unfinished conversion is copied unchanged.
    const Row rows[] = {
        {Wide(L"%s", wideText), L"w\u00e9de"},
        {Wide(L"%ls|%ws", wideText, wideText), L"w\u00e9de|w\u00e9de"},
        {Wide(L"%S", narrowText), L"n\u00e4rrow"},
        {Wide(L"%hs", narrowText), L"n\u00e4rrow"},
        {Wide(L"%6s|%-6s|", L"ab", L"cd"), L"    ab|cd    |"},
        {Wide(L"%.2s|%.3hs", L"abcdef", "abcdef"), L"ab|abc"},
        {Wide(L"%s", static_cast<const wxChar*>(nullptr)), L"(null)"},
        {Wide(L"%c%C%hc", L'\u00e9', 'A', 'b'), L"\u00e9Ab"},
        {Wide(L"%3c|%-3c|", L'x', L'y'), L"  x|y  |"},
        {Wide(L"%*d|%-*d|%.*s", 4, 1, 4, 2, 2, L"xyz"), L"   1|2   |xy"},
        {Wide(L"%*d|", -3, 9), L"9  |"},
        {Wide(L"%I64d %I64x", 1LL << 40, 255LL), L"1099511627776 ff"},
        {Wide(L"100%%"), L"100%"},
        {Wide(L"%y%"), L"%y%"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(wxString(row.expected), row.got);

    // A narrow field never read past its precision: fixed fields need no terminator.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(wxString(L"abcd|"), Wide(L"%.4hs|", unterminated));
}

TEST(WideFormat, PositionalArguments) {
    EXPECT_EQ(wxString(L"b a"), Wide(L"%2$s %1$s", L"a", L"b"));
    // The first argument is printed twice, so it has to be kept after its first use.
    EXPECT_EQ(wxString(L"7-x-7"), Wide(L"%1$d-%2$s-%1$d", 7, L"x"));
    EXPECT_EQ(wxString(L"2.50 10"), Wide(L"%2$.2f %1$d", 10, 2.5));
    // Width and text both come by position: argument 1 gives the width 5, argument 2 the text,
    // hence three blanks before "ok".
    EXPECT_EQ(wxString(L"   ok"), Wide(L"%2$*1$s", 5, L"ok"));
    // The format names the third argument first, but a va_list can only be walked from front to
    // back. The type of each earlier argument must therefore be known before the third can be
    // reached.
    EXPECT_EQ(RuntimeWide(L"%3$lld %1$x %2$5.1f", 255, 1.25, 1LL << 35),
              Wide(L"%3$lld %1$x %2$5.1f", 255, 1.25, 1LL << 35));
}

TEST(WideFormat, CountAndOverflow) {
    int count = 0;
    EXPECT_EQ(wxString(L"abc"), Wide(L"abc%n", &count));
    EXPECT_EQ(3, count);

    wxChar small[4];
    // Four places hold three characters and the terminator, so "abcd" is one too long and "abc"
    // below fits exactly. The null argument list works only because these formats have no
    // conversion that would read it.
    EXPECT_EQ(-1, FormatWideV(small, 4, L"abcd", nullptr));
    EXPECT_EQ(wxString(L"abc"), wxString(small)); // the fitting part, terminated
    EXPECT_EQ(3, FormatWideV(small, 4, L"abc", nullptr));
    wxChar tiny[8];
    auto wideOverflow = [&](const wxChar* fmt, ...) {
        va_list list;
        va_start(list, fmt);
        const int n = FormatWideV(tiny, ArraySize(tiny), fmt, list);
        va_end(list);
        return n;
    };
    EXPECT_EQ(-1, wideOverflow(L"%1000000000d", 1)); // a huge field is not built
    // The precision alone asks for 900 digits in a buffer of eight characters.
    EXPECT_EQ(-1, wideOverflow(L"%.900d", 1));
}

// ---------------------------------------------------------------------------------------
// The fast formatters and their pool
// ---------------------------------------------------------------------------------------

struct WideProbe : FastFormatWide {
    size_t Capacity() const { return CapacityChars(); }
    // True when the formatter allocated its buffer itself, false when the buffer is lent by the
    // thread's pool.
    bool Owned() const { return m_owned; }
};

// Measures in bytes where the wide probe measures in characters. The size includes the place for
// the terminator, so the longest text is one shorter.
struct NarrowProbe : FastFormatNarrow {
    size_t Size() const { return m_buffer->GetSizeInBytes(); }
    bool Owned() const { return m_owned; }
};

// Runs a check on a fresh thread, whose pool buffers are still at their first size.
template <typename Fn> void OnFreshThread(Fn fn) {
    std::thread thread(fn);
    // Joining before the return ends the thread's pool with the check and keeps these tests from
    // overlapping. Destroying a thread that is still joinable would end the program.
    thread.join();
}

TEST(FastFormat, PoolLendsFiveBuffersThenAllocates) {
    OnFreshThread([] {
        // A failed ASSERT here returns from the lambda only, not from the surrounding test.
        ASSERT_TRUE(tlsFormatBuffersAvailable);
        FastFormatBuffers& pool = FastFormatBuffers::ForThisThread();
        {
            WideProbe a, b, c;
            NarrowProbe d;
            WideProbe e;
            // Wide and narrow formatters draw on the same five buffers, so four of one and one of
            // the other use them up.
            EXPECT_EQ(5u, pool.InUse);
            EXPECT_FALSE(a.Owned() || b.Owned() || c.Owned() || d.Owned() || e.Owned());
            {
                WideProbe sixth;
                EXPECT_TRUE(sixth.Owned());
                EXPECT_EQ(1024u, sixth.Capacity()); // 2048 bytes of two-byte characters
                sixth.Write(L"%d", 6);
                EXPECT_EQ(wxString(L"6"), sixth.ToString());
            }
            // The sixth formatter never took a pool buffer, so its end must not lower the count.
            EXPECT_EQ(5u, pool.InUse);
        }
        EXPECT_EQ(0u, pool.InUse);
        // The same count lends the same buffer again.
        const void* first;
        {
            WideProbe a;
            // Only the address is kept for the comparison below; the text behind it is not read
            // once this formatter is gone.
            first = a.GetResult();
        }
        WideProbe again;
        EXPECT_EQ(first, again.GetResult());
    });
}

TEST(FastFormat, WideGrowthEstimatesWhenTheTextDoesNotFit) {
    OnFreshThread([] {
        WideProbe text;
        EXPECT_EQ(256u, text.Capacity());
        // 300 characters and a terminator exceed the first 256 but fit into 320, so one step of
        // the estimate is enough.
        const std::wstring chars(300, L'x');
        text.Write(L"%s", chars.c_str());
        EXPECT_EQ(300, text.Length());
        EXPECT_EQ(wxString(chars), text.ToString());
        // Estimate 256 + 64 = 320 characters, plus 128 characters of room.
        EXPECT_EQ(448u, text.Capacity());
    });
}

TEST(FastFormat, AppendingKeepsEarlierText) {
    FastFormatWide text;
    text.Write(L"%s=", L"key").Write(L"%d", 42).WriteNarrow(" (%s)", "caf\xc3\xa9");
    EXPECT_EQ(wxString(L"key=42 (caf\u00e9)"), text.ToString());
    text.Clear();
    text.Write(L"key=%d", 42);
    // ToUpper changes the formatter's own text, as the next line still sees capitals. The two
    // concatenations return new strings and leave it alone, so the ">" is missing from the second
    // result.
    EXPECT_EQ(wxString(L"KEY=42"), text.ToUpper().ToString());
    EXPECT_EQ(wxString(L">KEY=42"), ConcatWithFormatted(L">", text));
    EXPECT_EQ(wxString(L"KEY=42!"), text.ConcatText(L"!"));
    text.Clear();
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(0, text.Length());
}

TEST(FastFormat, AfterAHugeWideMessageTheNextOneComesBackWhole) {
    OnFreshThread([] {
        const std::wstring huge(600000, L'h');
        {
            FastFormatWide first;
            first.Write(L"%s", huge.c_str());
            // Only a lower bound is set, as the message may be cut. The next two checks then hold
            // for any length: the terminator sits exactly at the counted end, and the kept part is
            // a true prefix.
            EXPECT_GE(size_t(first.Length()), 512u * 1024u - 1);
            EXPECT_EQ(size_t(first.Length()), std::wcslen(first.GetResult()));
            EXPECT_EQ(0, std::wmemcmp(huge.c_str(), first.GetResult(), size_t(first.Length())));
        }
        // The next formatter is lent the same, now oversized, buffer.
        WideProbe second;
        EXPECT_GE(second.Capacity(), 512u * 1024u);
        second.Write(L"short %d", 1);
        EXPECT_EQ(wxString(L"short 1"), second.ToString());
        // The second write must start at the end of "short 1". Taking its place from the old
        // contents of the reused buffer would put it among the earlier h's.
        second.Write(L"%s", L" and more");
        EXPECT_EQ(wxString(L"short 1 and more"), second.ToString());
    });
}

TEST(FastFormat, WideTextPastTheLimitIsTruncated) {
    OnFreshThread([] {
        const std::wstring huge(1500000, L't');
        WideProbe text;
        text.Write(L"%s", huge.c_str());
        // A cut text fills the whole buffer except the last place, which holds the terminator.
        EXPECT_EQ(text.Capacity() - 1, size_t(text.Length()));
        EXPECT_LT(size_t(text.Length()), huge.size());
        EXPECT_EQ(size_t(text.Length()), std::wcslen(text.GetResult()));
    });
}

TEST(FastFormat, NarrowGrowsThenTruncatesOnceAtItsLimit) {
    OnFreshThread([] {
        const std::string medium(600000, 'm');
        {
            NarrowProbe text;
            // The second write shows that growing kept the count right: the "5" must land directly
            // after 600000 characters.
            text.Write("%s", medium.c_str()).Write("%d", 5);
            EXPECT_EQ(medium + "5", std::string(text.GetResult()));
        }
        {
            // The lent buffer is past the limit now: a longer text is cut to it.
            NarrowProbe text;
            const std::string huge(700000, 'n');
            text.Write("%s", huge.c_str());
            EXPECT_EQ(text.Size() - 1, text.Length());
            EXPECT_LT(text.Length(), huge.size());
        }
        // The cut must not carry over: a new formatter starts empty, whatever the one before it
        // left in the buffer.
        FastFormatNarrow next;
        next.Write("ok %d", 2);
        EXPECT_STREQ("ok 2", next.GetResult());
    });
}

TEST(FastFormat, NarrowConversionFailureKeepsTheBufferSize) {
    OnFreshThread([] {
        // A lone surrogate has no narrow form in any locale: the runtime answers -1.
        const wchar_t unencodable[] = {L'a', wchar_t(0xD800), 0};
        NarrowProbe text;
        const size_t size = text.Size();
        text.Write("ok ").Write("x%lsy", unencodable);
        // vsnprintf reports a short buffer with the length it needs, so -1 means a failed
        // conversion. More room cannot cure that, and growing on it would only waste memory.
        EXPECT_EQ(size, text.Size());
        // Just the text from before the failed write is compared, because what that write leaves
        // behind is not fixed here. The suffix check on the wide formatter below is loose for the
        // same reason.
        EXPECT_EQ(0, std::strncmp("ok ", text.GetResult(), 3));
        FastFormatWide wide;
        wide.WriteNarrow("x%lsy", unencodable).Write(L"|%d", 7);
        EXPECT_TRUE(wxString(wide.GetResult()).EndsWith(L"|7"));
    });
}

TEST(FastFormat, PoolBuffersOfAThreadAreFreedWhenItEnds) {
    // Many short-lived threads each fill their pool; a leak would show under valgrind, and
    // a buffer shared between threads would garble the texts here.
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop changes it while threads already started are
    // still running.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                FastFormatWide a;
                FastFormatNarrow b;
                a.Write(L"%d-%d", t, i);
                b.Write("%d+%d", t, i);
                // The expected text comes from wxString and std::to_string, so a fault in the
                // formatters cannot hide on both sides.
                const wxString expected = wxString::Format(L"%d-%d", t, i);
                if (a.ToString() != expected ||
                    std::string(b.GetResult()) != std::to_string(t) + "+" + std::to_string(i))
                    ADD_FAILURE() << "garbled text on thread " << t;
            }
        });
    for (auto& thread : threads)
        thread.join();
}

TEST(FastFormat, WriteFormattedToStreamWritesTheBytesWithoutTerminator) {
    const wxString path = wxFileName::CreateTempFileName(L"orlixfmt");
    {
        wxFile file(path, wxFile::write);
        ASSERT_TRUE(file.IsOpened());
        WriteFormattedToStream(file, "%s=%d\n", "key", 7);
        // An empty text must add no bytes. The read below expects exactly the six bytes of "key=7"
        // and its newline, so a terminator written by either call would raise the count.
        WriteFormattedToStream(file, "%s", "");
    }
    wxFile file(path);
    char bytes[16] = {};
    EXPECT_EQ(6, file.Read(bytes, sizeof(bytes)));
    EXPECT_STREQ("key=7\n", bytes);
    file.Close();
    wxRemoveFile(path);
}

// ---------------------------------------------------------------------------------------
// Conversions and translations
// ---------------------------------------------------------------------------------------

TEST(Conversions, Utf8BothWays) {
    // Covers sequences of two, three and four bytes. For c3 bc the payload bits 00011 and 111100
    // join to 0xfc, the u with umlaut.
    const char* utf8 = "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xae";
    const wxString wide = FromUTF8(utf8);
    EXPECT_EQ(wxString(L"Gr\u00fc\u00df \u65e5\u672c \U0001F3AE"), wide);
    EXPECT_STREQ(utf8, ToUTF8(wide).data());
    EXPECT_TRUE(FromUTF8(nullptr).IsEmpty());
    EXPECT_EQ(wxString(L"plain"), FromAsciiCString("plain"));
}

TEST(Conversions, MalformedUtf8KeepsEveryByte) {
    // A byte that starts no valid sequence becomes the character of the same value, here U+00FF.
    // The literal is split because a hex escape takes every hex digit that follows, so "cd" would
    // be read as part of it.
    EXPECT_EQ(wxString(L"ab\u00ffcd"), FromUTF8("ab\xff"
                                                "cd"));
    EXPECT_EQ(wxString(L"x\u00c3"), FromUTF8("x\xc3"));         // cut sequence
    EXPECT_EQ(wxString(L"\u00c0\u00af"), FromUTF8("\xc0\xaf")); // overlong form
    // Falling back works byte by byte: c3 a9 is still decoded to one character although the stray
    // 93 later in the text is kept as U+0093.
    EXPECT_EQ(wxString(L"ok \u00e9 \u0093"), FromUTF8("ok \xc3\xa9 \x93"));
    // A lone surrogate or an out-of-range value does not empty the whole text.
    wxString odd(L"a");
    odd += wxChar(0xD800);
    odd += L"b";
    odd += wxChar(0x110000);
    // Each bad unit becomes ef bf bd, the UTF-8 form of U+FFFD, and the letters around it stay.
    // 0x110000 is just past the last code point, 0x10FFFF.
    EXPECT_STREQ("a\xef\xbf\xbd"
                 "b\xef\xbf\xbd",
                 ToUTF8(odd).data());
    EXPECT_STREQ("", ToUTF8(wxString()).data());
}

TEST(Translations, WithoutALocaleTheEnglishTextComesBack) {
    const wxChar* text = L"File not found.";
    EXPECT_EQ(text, LookupTranslation(text));
    EXPECT_EQ(wxString(text), TranslateOrEmpty(text));
    EXPECT_TRUE(TranslateOrEmpty(nullptr).IsEmpty());
    // With no translation found, the English text comes back and not the key.
    EXPECT_EQ(wxString(L"English text"), TranslateText(L"!Notice:Test", L"English text"));
}

} // namespace
