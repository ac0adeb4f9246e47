// Text helpers: fixed-point text, key = value lines, split and join, point/size/rectangle
// text, the byte hash and the Shift_JIS conversion.

#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

TEST(FixedIntTests, ToStringWritesTwoDigits) {
    struct Case {
        s32 raw;
        const wchar_t* text;
    } cases[] = {{125, L"1.25"}, {105, L"1.05"},   {300, L"3.00"},   {7, L"0.07"},
                 {0, L"0.00"},   {5994, L"59.94"}, {-125, L"-1.25"}, {-5, L"-0.05"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Fixed100::FromRaw(c.raw).ToString()) << c.raw;
}

TEST(FixedIntTests, FromStringParsesWholeAndFraction) {
    struct Case {
        const wchar_t* text;
        s32 raw;
    } cases[] = {
        {L"1.05", 105},       {L"1.5", 150}, {L"1.999", 199}, {L"2", 200},      {L".5", 50},
        {L"1.12345678", 112}, // the fraction is cut to 12345
        {L"0.07", 7},         {L"3.", 300},  {L"", 0},        {L"59.94", 5994}, {L"-1.25", -125},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.raw, Fixed100::FromString(c.text).Raw) << c.text;
        // Round trip through the text form.
        const Fixed100 value = Fixed100::FromRaw(c.raw);
        EXPECT_EQ(c.raw, Fixed100::FromString(value.ToString()).Raw) << c.text;
    }
}

TEST(FixedIntTests, BadTextThrowsParseError) {
    for (const wchar_t* text :
         {L"abc", L"1.x", L"x.5", L"1,5", L"99999999", L"1.2.3", L"1.-5", L"1. 5", L"1.+5"}) {
        try {
            Fixed100::FromString(text);
            ADD_FAILURE() << "no ParseError for " << wxString(text);
        } catch (const Exception::ParseError& ex) {
            EXPECT_EQ(L"Parse error on FixedInt<100>::FromString", ex.DiagMsg) << wxString(text);
        }
    }
    Fixed100 kept = Fixed100::FromRaw(42);
    EXPECT_FALSE(Fixed100::TryParse(kept, L"bad"));
    EXPECT_EQ(42, kept.Raw);
}

TEST(KeyValueLineTests, SplitsAtFirstEqualsAndTrims) {
    struct Case {
        const wchar_t* line;
        bool valid;
        const wchar_t* key;
        const wchar_t* value;
    } cases[] = {
        {L"  ; x = 1", true, L"; x", L"1"}, // not a comment: it begins with spaces
        {L"// comment = 1", false, L"old", L"kept"},
        {L"-- comment", false, L"old", L"kept"},
        {L";comment", false, L"old", L"kept"},
        {L"name", true, L"name", L""},
        {L"Serial = SLUS-20062", true, L"Serial", L"SLUS-20062"},
        {L"a=b=c", true, L"a", L"b=c"},
        {L"\tkey\t=\t value \r", true, L"key", L"value"},
        {L"=", true, L"", L""},
        // U+3000 (ideographic space) is not trimmed: only characters below 127 are.
        {L"\u3000k\u3000 = v", true, L"\u3000k\u3000", L"v"},
    };
    for (const Case& c : cases) {
        wxString key = L"old", value = L"kept";
        EXPECT_EQ(c.valid, ParseKeyValueLine(c.line, key, value)) << wxString(c.line);
        EXPECT_EQ(c.key, key) << wxString(c.line);
        EXPECT_EQ(c.value, value) << wxString(c.line);
    }
    const KeyValueLine line(L" Region = NTSC-J ");
    EXPECT_TRUE(line.IsValid);
    EXPECT_EQ(L"Region", line.Key);
    EXPECT_EQ(L"NTSC-J", line.Value);
    EXPECT_FALSE(KeyValueLine(L"//x=1").IsValid);
}

TEST(SplitJoinTests, SplitKeepsEmptyFields) {
    struct Case {
        const wchar_t* text;
        const wchar_t* delims;
        std::vector<wxString> fields;
    } cases[] = {
        {L"a,,b,", L",", {L"a", L"", L"b", L""}},
        {L"", L",", {}},
        {L"abc", L",", {L"abc"}},
        {L",", L",", {L"", L""}},
        {L"1 2;3", L" ;", {L"1", L"2", L"3"}},
    };
    for (const Case& c : cases) {
        std::vector<wxString> fields{L"existing"};
        SplitString(c.text, fields, c.delims);
        std::vector<wxString> expected{L"existing"};
        expected.insert(expected.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(expected, fields) << wxString(c.text);
    }
}

TEST(SplitJoinTests, JoinSkipsEmptyElements) {
    EXPECT_EQ(L"a, b", JoinStrings({L"a", L"", L"b"}, L", "));
    EXPECT_EQ(L"b", JoinStrings({L"", L"b", L""}, L", "));
    EXPECT_EQ(L"", JoinStrings({}, L", "));
    const wxChar* list[] = {L"", L"x", L"y", L"", L"z", nullptr};
    EXPECT_EQ(L"x|y|z", JoinTextList(list, L"|"));
    EXPECT_EQ(L"", JoinTextList(nullptr, L"|"));
}

TEST(GeometryTextTests, WritesFields) {
    EXPECT_EQ(L"3,-4", PointToText(wxPoint(3, -4), L","));
    EXPECT_EQ(L"640x480", SizeToText(wxSize(640, 480), L"x"));
    EXPECT_EQ(L"1,2,3,4", RectToText(wxRect(1, 2, 3, 4), L","));
}

TEST(GeometryTextTests, ParsesOrKeepsDefault) {
    struct Case {
        const wchar_t* text;
        bool ok;
        wxRect rect;
    } cases[] = {
        {L"1,2,3,4", true, wxRect(1, 2, 3, 4)},
        {L"-10,20,30,40", true, wxRect(-10, 20, 30, 40)},
        {L"1,2,3", false, wxRect(9, 9, 9, 9)},
        {L"1,,3,4", false, wxRect(9, 9, 9, 9)}, // the empty field counts and fails
        {L"a,b,c,d", false, wxRect(9, 9, 9, 9)},
        {L"", false, wxRect(9, 9, 9, 9)},
    };
    for (const Case& c : cases) {
        wxRect rect(0, 0, 1, 1);
        EXPECT_EQ(c.ok, ParseRect(rect, c.text, wxRect(9, 9, 9, 9), L",")) << wxString(c.text);
        EXPECT_EQ(c.rect, rect) << wxString(c.text);
    }

    wxPoint point;
    EXPECT_TRUE(ParsePoint(point, L"12;34", wxPoint(1, 1), L";"));
    EXPECT_EQ(wxPoint(12, 34), point);
    EXPECT_FALSE(ParsePoint(point, L"12", wxPoint(5, 6), L","));
    EXPECT_EQ(wxPoint(5, 6), point);

    wxSize size;
    EXPECT_TRUE(ParseSize(size, L"800,600", wxSize(1, 1), L","));
    EXPECT_EQ(wxSize(800, 600), size);
    EXPECT_FALSE(ParseSize(size, L"800,x", wxSize(2, 3), L","));
    EXPECT_EQ(wxSize(2, 3), size);
}

namespace {

bool RunCommand(const std::string& command, std::string& output);

// The hash written in another language from the algorithm's description (16-bit halves
// mixed into a running value seeded with the length, a tail of 1-3 bytes with the odd byte
// read signed, then the final avalanche): the oracle for ComputeDataHash. It hashes the
// same generated bytes at every length from 0 to 300 and prints one hash per line.
const char* PythonHashDump =
    "python3 -c \""
    "M = 0xFFFFFFFF\n"
    "def signed(b): return b - 256 if b >= 128 else b\n"
    "def half(d, i): return d[i] | (d[i + 1] << 8)\n"
    "def h(d):\n"
    "    n = len(d)\n"
    "    if n == 0: return 0\n"
    "    v = n\n"
    "    for i in range(0, n - n % 4, 4):\n"
    "        v = (v + half(d, i)) & M\n"
    "        v = ((v << 16) ^ ((half(d, i + 2) << 11) ^ v)) & M\n"
    "        v = (v + (v >> 11)) & M\n"
    "    t, r = n - n % 4, n % 4\n"
    "    if r == 3:\n"
    "        v = (v + half(d, t)) & M\n"
    "        v ^= (v << 16) & M\n"
    "        v ^= (signed(d[t + 2]) << 18) & M\n"
    "        v = (v + (v >> 11)) & M\n"
    "    elif r == 2:\n"
    "        v = (v + half(d, t)) & M\n"
    "        v ^= (v << 11) & M\n"
    "        v = (v + (v >> 17)) & M\n"
    "    elif r == 1:\n"
    "        v = (v + signed(d[t])) & M\n"
    "        v ^= (v << 10) & M\n"
    "        v = (v + (v >> 1)) & M\n"
    "    for shift, add in ((3, 5), (4, 17), (25, 6)):\n"
    "        v ^= (v << shift) & M\n"
    "        v = (v + (v >> add)) & M\n"
    "    return v\n"
    "state, data = 1, []\n"
    "for _ in range(300):\n"
    "    state = (state * 1664525 + 1013904223) & M\n"
    "    data.append(state >> 24)\n"
    "for n in range(301): print('%08X' % h(bytes(data[:n])))\n"
    "\"";

} // namespace

TEST(ComputeDataHashTests, MatchesReference) {
    u8 bytes[300];
    u32 state = 1;
    for (u8& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = u8(state >> 24); // many bytes at or above 0x80: the signed-tail rule matters
    }
    std::string dump;
    ASSERT_TRUE(RunCommand(PythonHashDump, dump)) << "python3 is needed";
    std::istringstream lines(dump);
    std::string line;
    int len = 0;
    for (; std::getline(lines, line); ++len) {
        ASSERT_LE(len, int(sizeof(bytes)));
        ASSERT_EQ(std::stoul(line, nullptr, 16), ComputeDataHash(bytes, len)) << len;
    }
    EXPECT_EQ(int(sizeof(bytes)) + 1, len);

    EXPECT_EQ(0u, ComputeDataHash(bytes, 0));
    EXPECT_EQ(0u, ComputeDataHash(bytes, -4));
    EXPECT_EQ(0u, ComputeDataHash(nullptr, 10));
}

namespace {

// Runs a command (with a hard time-out) and returns its standard output.
bool RunCommand(const std::string& command, std::string& output) {
    FILE* pipe = popen(("timeout 60 " + command).c_str(), "r");
    if (!pipe) return false;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, got);
    return pclose(pipe) == 0;
}

u32 DecodeOne(const char* bytes, size_t n) {
    const wxString text = ShiftJisToWxStringN(bytes, n);
    return text.length() == 1 ? u32(text[0].GetValue()) : 0xFFFFFFFF;
}

const char* PythonDoubleByteDump =
    "python3 -c \""
    "leads = list(range(0x81, 0x85)) + list(range(0x88, 0xA0)) + list(range(0xE0, 0xEB))\n"
    "for lead in leads:\n"
    "    for trail in range(1, 256):\n"
    "        try: c = ord(bytes([lead, trail]).decode('shift_jis'))\n"
    "        except Exception: c = 0xCDCD\n"
    "        print('%04X %04X' % (lead * 256 + trail, c))\n"
    "\"";

} // namespace

TEST(ShiftJisTests, DoubleBytesMatchPythonCodecExceptThreePositions) {
    std::string dump;
    ASSERT_TRUE(RunCommand(PythonDoubleByteDump, dump))
        << "python3 with the shift_jis codec is needed";

    const std::map<u32, u32> chosen = {{0x815C, 0x2014}, {0x815F, 0x005C}, {0x81AD, 0xFF07}};
    size_t positions = 0, characters = 0, differences = 0;
    const char* line = dump.c_str();
    unsigned code, expected;
    int used;
    while (sscanf(line, "%x %x\n%n", &code, &expected, &used) == 2) {
        line += used;
        ++positions;
        const char bytes[2] = {char(code >> 8), char(code & 0xFF)};
        const u32 got = DecodeOne(bytes, 2);
        if (got != 0xCDCD) ++characters;
        const auto fixed = chosen.find(code);
        if (fixed != chosen.end()) {
            EXPECT_EQ(fixed->second, got) << std::hex << code;
            ++differences;
            continue;
        }
        ASSERT_EQ(expected, got) << std::hex << "position 0x" << code;
    }
    EXPECT_EQ(39u * 255u, positions);
    EXPECT_EQ(3u, differences);
    EXPECT_EQ(6879u + 1u, characters); // JIS X 0208 plus the filled 0x81AD
}

// A second codec, apart from the one the table was generated with: the C library's iconv.
// Over every position of the JIS X 0208 rows both give the same character, or both none,
// except at the three positions where the table makes its own choice.
TEST(ShiftJisTests, DoubleBytesMatchIconvExceptTheTabledChoices) {
    iconv_t cd = iconv_open("UTF-32LE", "SHIFT_JIS");
    ASSERT_NE(iconv_t(-1), cd);
    const auto viaIconv = [cd](u32 code) -> u32 {
        char in[2] = {char(code >> 8), char(code & 0xFF)};
        u32 out[2] = {};
        char* inp = in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inLeft = 2, outLeft = sizeof(out);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        return r == size_t(-1) || inLeft != 0 || outLeft != sizeof(out) - 4 ? 0xCDCD : out[0];
    };
    std::map<u32, std::pair<u32, u32>> differing;
    size_t agreed = 0;
    // The lead bytes of the JIS X 0208 rows, every trail byte.
    for (u32 lead = 0x81; lead <= 0xEA; ++lead) {
        if ((lead >= 0x85 && lead <= 0x87) || (lead >= 0xA0 && lead < 0xE0)) continue;
        for (u32 trail = 0x01; trail <= 0xFF; ++trail) {
            const u32 code = (lead << 8) | trail;
            const char bytes[2] = {char(lead), char(trail)};
            const u32 ours = DecodeOne(bytes, 2);
            const u32 theirs = viaIconv(code);
            if (ours == theirs || (ours == 0xCDCD && theirs == 0xCDCD))
                ++agreed;
            else
                differing[code] = {ours, theirs};
        }
    }
    iconv_close(cd);
    // Ours: EM DASH for the dash, the backslash where the codec has the full-width one, and
    // the apostrophe filled in at an empty position.
    const std::map<u32, std::pair<u32, u32>> chosen = {
        {0x815C, {0x2014, 0x2015}}, {0x815F, {0x005C, 0xFF3C}}, {0x81AD, {0xFF07, 0xCDCD}}};
    EXPECT_EQ(chosen, differing);
    EXPECT_EQ(39u * 255u - 3u, agreed);
}

TEST(ShiftJisTests, SingleBytesMatchIconv) {
    std::string input;
    for (int b = 0x01; b <= 0xDF; ++b) {
        if (b <= 0x7F || b >= 0xA1) input += char(b);
    }
    std::string hex;
    for (unsigned char c : input) {
        char esc[8];
        snprintf(esc, sizeof(esc), "\\%03o", c); // octal: the plain shell's printf has no \\x
        hex += esc;
    }
    std::string utf32;
    ASSERT_TRUE(
        RunCommand("sh -c \"printf '" + hex + "' | iconv -f SHIFT_JIS -t UTF-32LE\"", utf32));
    ASSERT_EQ(input.size() * 4, utf32.size());

    const wxString text = ShiftJisToWxString(input.c_str());
    ASSERT_EQ(input.size(), text.length());
    for (size_t i = 0; i < input.size(); ++i) {
        u32 expected;
        memcpy(&expected, utf32.data() + i * 4, 4);
        EXPECT_EQ(expected, u32(text[i].GetValue())) << "byte 0x" << std::hex << int(u8(input[i]));
    }
}

TEST(ShiftJisTests, EdgeCases) {
    EXPECT_EQ(0x3042u, DecodeOne("\x82\xA0", 2));
    EXPECT_EQ(0x00A5u, DecodeOne("\x5C", 1));
    EXPECT_EQ(0x203Eu, DecodeOne("\x7E", 1));
    // JIS mapping, not the code-page one.
    struct Case {
        const char* bytes;
        u32 unit;
    } jis[] = {{"\x81\x60", 0x301C}, {"\x81\x61", 0x2016}, {"\x81\x7C", 0x2212},
               {"\x81\x91", 0x00A2}, {"\x81\x92", 0x00A3}, {"\x81\xCA", 0x00AC}};
    for (const Case& c : jis)
        EXPECT_EQ(c.unit, DecodeOne(c.bytes, 2)) << std::hex << c.unit;

    // Bytes of class 0 stand for themselves; an empty position gives 0xCDCD.
    EXPECT_EQ(wxString(L"\u0080\u0085\u00A0\u00EB\u00FF"),
              ShiftJisToWxString("\x80\x85\xA0\xEB\xFF"));
    EXPECT_EQ(0xCDCDu, DecodeOne("\x81\x01", 2));

    // A lone lead byte at the end, before the terminator or beyond n is dropped.
    EXPECT_EQ(wxString(L"A\u3042"), ShiftJisToWxString("A\x82\xA0\x82"));
    EXPECT_EQ(wxString(L"AB"), ShiftJisToWxStringN("AB\x82\xA0", 3));
    EXPECT_EQ(wxString(L"AB"), ShiftJisToWxStringN("ABC", 2));
    EXPECT_EQ(wxString(L"A"), ShiftJisToWxStringN("A\0B", 3));
    EXPECT_EQ(wxString(), ShiftJisToWxString(nullptr));
}
