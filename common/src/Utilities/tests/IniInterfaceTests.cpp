// Ini accessors: one load-or-save routine serving both directions over a wxFileConfig.

#include "CapturedConsole.h"
#include "Utilities/Console.h"
#include "Utilities/IniInterface.h"

#include <gtest/gtest.h>

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/sstream.h>
#include <wx/wfstream.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// EnumEntry is given no length, so the closing null marks the end of the names. The stored integer
// is a position in this table: 1 stands for "pal", and 3 is the first index with no name.
const wxChar* const RegionNames[] = {L"ntsc", L"pal", L"auto", nullptr};

// A record using every entry form, listed once for both directions.
struct Sample {
    // Each starting value differs from the default LoadSave passes for it (On is true against
    // false, Region 1 against 0), so an entry that wrongly fell back to its default would show in
    // ExpectSame.
    wxRect Window = wxRect(1, 2, 3, 4);
    wxPoint Position = wxPoint(-5, 6);
    wxSize Area = wxSize(640, 480);
    Fixed100 Scalar = Fixed100::FromRaw(5994);
    bool On = true;
    bool Off = false;
    int Negative = -42;
    // This is 4294967280, above the largest int, so it only survives a round trip if the unsigned
    // form is not squeezed through a signed 32-bit value.
    unsigned int Word = 0xFFFFFFF0u;
    wxFileName File = wxFileName(L"/bios/scph 10000.bin");
    wxDirName Folder = wxDirName(L"/home/user/memcards");
    // The last letter is outside ASCII, which makes the round trip depend on the file's character
    // encoding as well as on the spaces.
    wxString Text = L"Name with spaces, caf\u00E9";
    bool BitOn = true;
    int Bits = 3;
    int Region = 1;

    // The accessor passed in decides the direction: a reader overwrites the fields through the
    // references, a writer stores them. The written file is compared with a golden text, so
    // renaming a key or moving a call here also changes what that text has to hold.
    void LoadSave(IniAccessor& ini) {
        IniPathScope scope(ini, L"Sample");
        ini.Entry(L"Window", Window, wxRect());
        ini.Entry(L"Position", Position, wxPoint());
        ini.Entry(L"Area", Area, wxSize());
        // This form takes no default. When the text is missing or cannot be parsed, the field
        // keeps the value it had before the call.
        ini.Entry(L"Scalar", Scalar);
        ini.Entry(L"On", On, false);
        ini.Entry(L"Off", Off, true);
        ini.Entry(L"Negative", Negative, 0);
        ini.Entry(L"Word", Word, 0u);
        ini.Entry(L"File", File, wxFileName());
        ini.Entry(L"Folder", Folder, wxDirName());
        ini.Entry(L"Text", Text, wxString());
        // The two bit forms take the value and return the result, since a C++ bit-field cannot be
        // bound to a non-const reference. The result has to be assigned back or a load is lost.
        BitOn = ini.EntryBitBool(L"BitOn", BitOn, false);
        Bits = ini.EntryBitfield(L"Bits", Bits, 0);
        ini.EnumEntry(L"Region", Region, RegionNames, 0);
    }

    // Every field different from the defaults above, so a field that does not load shows.
    void Scramble() {
        Window = wxRect(9, 9, 9, 9);
        Position = wxPoint(9, 9);
        Area = wxSize(9, 9);
        // The test without a store expects to find this raw 1 again, because the entry for Scalar
        // has no default to replace it with.
        Scalar = Fixed100::FromRaw(1);
        On = false;
        Off = true;
        Negative = 9;
        Word = 9;
        File = wxFileName(L"/x");
        Folder = wxDirName(L"/y");
        Text = L"z";
        BitOn = false;
        Bits = 9;
        Region = 0;
    }
};

// These are EXPECT checks, so one run reports all differing fields instead of stopping at the
// first. The two path types are compared through their text.
void ExpectSame(const Sample& a, const Sample& b) {
    EXPECT_EQ(a.Window, b.Window);
    EXPECT_EQ(a.Position, b.Position);
    EXPECT_EQ(a.Area, b.Area);
    EXPECT_EQ(a.Scalar, b.Scalar);
    EXPECT_EQ(a.On, b.On);
    EXPECT_EQ(a.Off, b.Off);
    EXPECT_EQ(a.Negative, b.Negative);
    EXPECT_EQ(a.Word, b.Word);
    EXPECT_EQ(a.File.GetFullPath(), b.File.GetFullPath());
    EXPECT_EQ(a.Folder.ToString(), b.Folder.ToString());
    EXPECT_EQ(a.Text, b.Text);
    EXPECT_EQ(a.BitOn, b.BitOn);
    EXPECT_EQ(a.Bits, b.Bits);
    EXPECT_EQ(a.Region, b.Region);
}

// wxFileConfig parses the whole stream in its constructor, so the local stream may end with this
// function. The result is tied to no file on disk.
std::unique_ptr<wxFileConfig> ConfigFromText(const wxString& text) {
    wxStringInputStream in(text);
    return std::make_unique<wxFileConfig>(in);
}

wxString ConfigText(wxFileConfig& config) {
    wxString out;
    wxStringOutputStream stream(&out);
    config.Save(stream);
    return out;
}

// Binary mode keeps line ends as they are, so the golden comparison also covers them. A file that
// cannot be opened gives an empty text, not an error, and callers have to check for that.
wxString ReadFileText(const wxString& path) {
    std::ifstream in(path.ToStdString(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return wxString::FromUTF8(ss.str().c_str());
}

// Creates the file on construction and removes it on destruction. Declare it before a wxFileConfig
// that uses it: the config is then destroyed first, and its final flush cannot bring the removed
// file back.
class TempIniFile {
public:
    TempIniFile() : m_path(wxFileName::CreateTempFileName(L"orlix_initest")) {}
    ~TempIniFile() { wxRemoveFile(m_path); }
    const wxString& Path() const { return m_path; }

private:
    wxString m_path;
};

} // namespace

TEST(IniInterface, WriterThenReaderOnAFileReturnsEveryValue) {
    TempIniFile file;
    ASSERT_FALSE(file.Path().IsEmpty());
    const Sample written;
    {
        // The block ends the life of this config, and wxFileConfig writes its changes to disk when
        // destroyed. Without that, the second config below would read an empty file.
        wxFileConfig config(wxEmptyString, wxEmptyString, file.Path(), wxEmptyString,
                            wxCONFIG_USE_LOCAL_FILE);
        IniWriter writer(config);
        Sample copy = written;
        copy.LoadSave(writer);
        ExpectSame(copy, written); // saving changes nothing
    }

    wxFileConfig config(wxEmptyString, wxEmptyString, file.Path(), wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE);
    IniReader reader(config);
    Sample loaded;
    // After scrambling, a value equal to the written one can only have come from the file.
    loaded.Scramble();
    loaded.LoadSave(reader);
    ExpectSame(loaded, written);
    // wxFileConfig reports its root group as an empty path, not as a slash.
    EXPECT_EQ(config.GetPath(), L"") << "leaving the scope returns to the parent group";

    // An unreadable golden file would read as empty, so it is ruled out before the comparison.
    const wxString golden = ReadFileText(ORLIX_TEST_DATA_DIR "/IniInterfaceGolden.ini");
    ASSERT_FALSE(golden.IsEmpty());
    EXPECT_EQ(ReadFileText(file.Path()), golden);
}

TEST(IniInterface, ReaderTextForms) {
    struct BoolCase {
        const wchar_t* text;
        bool expected;
    };
    // Only the exact texts "enabled" and "1" give true. The default passed below is true, so the
    // false rows, the empty text included, show that a key that is present never falls back to it.
    const BoolCase bools[] = {
        {L"enabled", true},  {L"1", true},  {L"disabled", false}, {L"true", false},
        {L"Enabled", false}, {L"0", false}, {L"", false},         {L"yes", false},
    };
    for (const BoolCase& c : bools) {
        auto config = ConfigFromText(wxString(L"Flag=") + c.text + L"\n");
        IniReader reader(config.get());
        // Starting from the opposite value makes an entry that leaves the variable alone fail.
        bool value = !c.expected;
        reader.Entry(L"Flag", value, true);
        EXPECT_EQ(value, c.expected) << c.text;
    }

    struct PointCase {
        const wchar_t* text;
        wxPoint expected;
    };
    // A text that does not parse as a whole gives the whole default: "10" yields (7, 8), not (10,
    // 8).
    const PointCase points[] = {
        {L"3,4", wxPoint(3, 4)}, {L"-3,40", wxPoint(-3, 40)}, {L"10", wxPoint(7, 8)},
        {L"a,b", wxPoint(7, 8)}, {L"", wxPoint(7, 8)},        {L"1,,2", wxPoint(7, 8)},
    };
    for (const PointCase& c : points) {
        auto config = ConfigFromText(wxString(L"Pos=") + c.text + L"\n");
        IniReader reader(config.get());
        wxPoint value(0, 0);
        reader.Entry(L"Pos", value, wxPoint(7, 8));
        EXPECT_EQ(value, c.expected) << c.text;
    }

    auto config = ConfigFromText(L"Rect=1,2,3\nScalar=abc\nNum=12x\nDir=\n");
    IniReader reader(config.get());
    wxRect rect;
    reader.Entry(L"Rect", rect, wxRect(5, 6, 7, 8));
    EXPECT_EQ(rect, wxRect(5, 6, 7, 8)) << "a rectangle needs four fields";
    Fixed100 scalar = Fixed100::FromRaw(150);
    reader.Entry(L"Scalar", scalar);
    EXPECT_EQ(scalar.Raw, 150) << "an unparsable fixed-point text keeps the value";
    int num = 0;
    // Trailing letters spoil the number, so "12x" gives 77 and not 12.
    reader.Entry(L"Num", num, 77);
    EXPECT_EQ(num, 77);
    wxDirName dir;
    reader.Entry(L"Dir", dir, wxDirName(L"/default/dir"));
    EXPECT_EQ(dir.ToString(), L"/default/dir") << "an empty folder text gives the default";
}

// Integers load through the 64-bit form: the toolkit's int form asserts on the largest
// value and takes its (then unset) argument as the default.
TEST(IniInterface, IntegerTextsLoadOverTheWholeRangeAndOthersGiveTheDefault) {
    struct IntCase {
        const wchar_t* text;  // null: the key is missing
        int expected;
    };
    // The rows sit on both edges of int. 2147483648 is one too many and gives the default 77
    // instead of wrapping to -2147483648.
    const IntCase cases[] = {
        {L"2147483647", 2147483647}, {L"-2147483648", INT32_MIN}, {L"0", 0},
        {L"-1", -1},                 {L"2147483648", 77},         {L"-2147483649", 77},
        {L"12x", 77},                {L"", 77},                   {nullptr, 77},
    };
    CapturedConsole capture;
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text ? c.text : L"(missing)");
        // The null row loads an empty config, so the key does not exist, while the empty-text row
        // has the key with nothing after the equals sign.
        auto config = ConfigFromText(c.text ? wxString(L"Num=") + c.text + L"\n" : wxString());
        IniReader reader(config.get());
        // 5 is no row's expected result, so an entry that stores nothing is noticed.
        int value = 5;
        reader.Entry(L"Num", value, 77);
        EXPECT_EQ(c.expected, value);
    }
    EXPECT_TRUE(capture.Lines().empty()) << capture.Text();
}

// Outside input can reach the toolkit's own checks; their reports go to the log and the
// file still loads.
TEST(IniInterface, ToolkitChecksReachedByAFileAreLoggedNotFatal) {
    // The capture has to exist before the text is parsed, because the toolkit's checks already
    // fire while the config is being built.
    CapturedConsole capture;
    // The text has an entry without a name and opens the same group twice. Both sections end up in
    // one group, so A and B can be read through a single scope.
    auto config = ConfigFromText(L"=5\n[Group]\nA=1\n[Group]\nB=2\n");
    EXPECT_TRUE(capture.Has(L"assertion failed:")) << capture.Text();
    EXPECT_TRUE(capture.AllErrors());
    IniReader reader(config.get());
    IniPathScope group(reader, L"Group");
    int a = 0, b = 0;
    reader.Entry(L"A", a, 0);
    reader.Entry(L"B", b, 0);
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
}

TEST(IniInterface, MissingKeysGiveDefaultsAndAreRecordedOnlyWhenAsked) {
    auto config = ConfigFromText(L"");
    // With recording on, wxConfigBase stores the default it hands out for a missing key. Both
    // states are set explicitly, so the test does not lean on the toolkit's initial setting.
    config->SetRecordDefaults(false);
    {
        IniReader reader(config.get());
        int value = 0;
        reader.Entry(L"Count", value, 5);
        EXPECT_EQ(value, 5);
    }
    EXPECT_FALSE(config->Exists(L"Count"));

    config->SetRecordDefaults(true);
    {
        IniReader reader(config.get());
        int value = 0;
        reader.Entry(L"Count", value, 5);
        unsigned int word = 0;
        reader.Entry(L"Word", word, 7u);
        EXPECT_EQ(word, 7u);
    }
    // These reads pass 0 as their own default, so 5 and 7 can only come from entries that the
    // reader recorded.
    EXPECT_EQ(config->Read(L"Count", 0L), 5);
    EXPECT_EQ(config->Read(L"Word", 0L), 7);
}

TEST(IniInterface, ReaderWithoutStoreSetsDefaultsWriterDoesNothing) {
    // The typed null selects the pointer constructor. With no store behind it, the reader still
    // has to set each field that has a default.
    IniReader reader(static_cast<wxConfigBase*>(nullptr));
    Sample loaded;
    loaded.Scramble();
    loaded.LoadSave(reader);

    Sample defaults;
    // These values repeat the defaults passed in LoadSave, so a default changed there must be
    // changed here too.
    defaults.Window = wxRect();
    defaults.Position = wxPoint();
    defaults.Area = wxSize();
    defaults.Scalar = Fixed100::FromRaw(1); // the fixed-point form's default is the value itself
    defaults.On = false;
    defaults.Off = true;
    defaults.Negative = 0;
    defaults.Word = 0;
    defaults.File = wxFileName();
    defaults.Folder = wxDirName();
    defaults.Text = wxString();
    defaults.BitOn = false;
    defaults.Bits = 0;
    defaults.Region = 0;
    ExpectSame(loaded, defaults);

    IniWriter writer(static_cast<wxConfigBase*>(nullptr));
    Sample saved;
    saved.LoadSave(writer); // must not crash
    EXPECT_EQ(saved.Region, 1);
}

TEST(IniInterface, EnumerationsFallBackWithWarnings) {
    CapturedConsole capture;
    {
        // "PAL" differs from "pal" only in case, yet matches no name. The value becomes the
        // default index 1, not the 2 it held before, and one warning is logged.
        auto config = ConfigFromText(L"Region=PAL\n");
        IniReader reader(config.get());
        int value = 2;
        reader.EnumEntry(L"Region", value, RegionNames, 1);
        EXPECT_EQ(value, 1) << "names compare exactly";
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0], L"(LoadSettings) Warning: Unrecognized value 'PAL' on key "
                                      L"'Region'\n\tUsing the default setting of 'pal'.");
    }
    capture.Clear();
    {
        auto config = ConfigFromText(L"");
        IniWriter writer(config.get());
        // Index 3 is where the closing null sits. The writer corrects the caller's variable to the
        // default 0 and stores that entry's name.
        int value = 3; // equal to the table's length
        writer.EnumEntry(L"Region", value, RegionNames, 0);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(config->Read(L"Region", wxString()), L"ntsc");
        ASSERT_EQ(capture.Lines().size(), 2u);
        EXPECT_EQ(capture.Lines()[0],
                  L"(SaveSettings) An illegal enumerated index was detected when saving 'Region'");
        EXPECT_NE(capture.Lines()[1].Find(L"\tIllegal Value: 3\n\tUsing Default: 0 (ntsc)"),
                  wxNOT_FOUND)
            << capture.Lines()[1];
    }
    capture.Clear();
    {
        auto config = ConfigFromText(L"Region=pal\n");
        IniReader reader(config.get());
        int value = 0;
        // The default 7 lies outside the three names and is reported even though it is not needed:
        // "pal" is found and gives 1.
        reader.EnumEntry(L"Region", value, RegionNames, 7);
        EXPECT_EQ(value, 1);
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0],
                  L"(LoadSettings) Default enumeration index is out of bounds. Truncating.");
    }
    capture.Clear();
    {
        // The table holds nothing but its end mark, so no index is valid, 0 included. The reader
        // signals this with -1.
        const wxChar* const empty[] = {nullptr};
        auto config = ConfigFromText(L"");
        IniReader reader(config.get());
        int value = 0;
        reader.EnumEntry(L"E", value, empty, 0);
        EXPECT_EQ(value, -1);
        IniWriter writer(config.get());
        value = 0;
        writer.EnumEntry(L"E", value, empty, 0); // nothing to write; must not index the table
        EXPECT_FALSE(config->Exists(L"E"));
    }
}

TEST(IniInterface, PathScopesNestAndReturnToTheParent) {
    auto config = ConfigFromText(L"");
    IniWriter writer(config.get());
    {
        IniPathScope outer(writer, L"EmuCore");
        EXPECT_EQ(config->GetPath(), L"/EmuCore");
        {
            // The inner name is relative to the group already open. The path belongs to the
            // config, and each scope's destructor puts back the one it found, so scopes must close
            // in reverse order, as these braces ensure.
            IniPathScope inner(writer, L"GS");
            EXPECT_EQ(config->GetPath(), L"/EmuCore/GS");
        }
        EXPECT_EQ(config->GetPath(), L"/EmuCore");
    }
    EXPECT_EQ(config->GetPath(), L"");
}
