// Patch and cheat lists: line parsing with its exact error lines, cheat files in several
// encodings, application through a recording memory map (writes only where memory
// differs), the IOP through a recording double plugged into the IOP seam, the extended
// codes against results worked out by hand on 8 MB of guest RAM, and records at the end
// of a block on the machine's own memory map.

#include "System/Patch.h"
#include "PatchTestSupport.h"

#include "IopHw.h"
#include "IopMem.h"
#include "IopCore.h"
#include "MemoryTypes.h"
#include "VuRegs.h"
#include "System/GameDatabase.h"
#include "System/ProgramFolder.h"
#include "tests/ConsoleCapture.h"
#include "tests/EeTestMachine.h"
#include "tests/HostTools.h"
#include "tests/IopTestMachine.h"
#include "tests/VmMemorySuite.h"
#include "tests/VtlbTestSupport.h"

#include "Utilities/HostMemory.h"
#include "Utilities/Path.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

wxString Wide(const std::string& s) {
    return wxString::FromUTF8(s.c_str());
}

// Runs the lines as the game database's patch block of a record.
int LoadBlock(const wxString& lines) {
    // Going through a game record exercises the same path as a real patch block. Each call
    // replaces the contents of GamePatches, so callers find the first accepted line in Records[0],
    // and the result counts this block alone.
    GameDatabaseRecord game;
    game.serial = L"SLUS-00001";
    game.WriteString(L"[patches = 0badf00d]", lines);
    return LoadGameDbPatches(&game, L"0badf00d");
}

// Compares field by field, so that a failure names the field as well as the case.
void ExpectRecord(const PatchRecord& got, const PatchRecord& want, const char* name) {
    EXPECT_EQ(got.enabled, want.enabled) << name;
    EXPECT_EQ(got.placetopatch, want.placetopatch) << name;
    EXPECT_EQ(got.cpu, want.cpu) << name;
    EXPECT_EQ(got.addr, want.addr) << name;
    EXPECT_EQ(got.type, want.type) << name;
    EXPECT_EQ(got.data, want.data) << name;
}

// ---- parsing -------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    const wchar_t* line;
    // False means that the line adds nothing, whether it is reported, printed as a comment or
    // silently ignored; the case's record is then left empty and not looked at.
    bool accepted;
    PatchRecord record;                // when accepted
    // The complete console output in order, so an empty list demands silence.
    std::vector<const wchar_t*> lines; // console lines
};

TEST(PatchParseTest, PatchLines) {
    // Placement is read as decimal, address and data as hexadecimal: "0000000A" is 10. Each number
    // stops at its first wrong character and saturates at its own width, so nine hex digits of
    // address give 0xFFFFFFFF and seventeen of data give all 64 bits set. Error lines quote the
    // fields as typed, blanks included.
    const ParseCase cases[] = {
        {"word every vsync",
         L"patch=1,EE,0012A0B4,word,0000000A",
         true,
         PatchRecordOf(1, PatchCpu_EE, 0x0012A0B4, PatchSize_Word, 10),
         {}},
        {"blanks around every field",
         L" patch = 0 , IOP , 0x1F00 , short , ffff ",
         true,
         PatchRecordOf(0, PatchCpu_IOP, 0x1F00, PatchSize_Short, 0xFFFF),
         {}},
        {"fields past the fifth ignored",
         L"patch=1,EE,10,byte,FF,extra,more",
         true,
         PatchRecordOf(1, PatchCpu_EE, 0x10, PatchSize_Byte, 0xFF),
         {}},
        {"numbers read as far as their digits",
         L"patch=2x,EE,12zz,double,1122334455667788q",
         true,
         PatchRecordOf(2, PatchCpu_EE, 0x12, PatchSize_Double, 0x1122334455667788ull),
         {}},
        {"fields without digits are 0",
         L"patch=x,EE,,extended,",
         true,
         PatchRecordOf(0, PatchCpu_EE, 0, PatchSize_Extended, 0),
         {}},
        {"too many digits saturate",
         L"patch=99999999999,EE,123456789,word,11223344556677889",
         true,
         PatchRecordOf(0xFFFFFFFF, PatchCpu_EE, 0xFFFFFFFF, PatchSize_Word, ~0ull),
         {}},
        {"four fields",
         L"patch=0,EE,00100000,word",
         false,
         {},
         {L"(Patch) Error Parsing: patch=0,EE,00100000,word",
          L"\tExpected 5 data parameters; only found 4"}},
        {"no value: the key stands for it",
         L"patch",
         false,
         {},
         {L"(Patch) Error Parsing: patch=patch", L"\tExpected 5 data parameters; only found 1"}},
        {"CPU names are case-sensitive",
         L"patch=1,ee,0,word,0",
         false,
         {},
         {L"(Patch) Error Parsing: patch=1,ee,0,word,0", L"\tUnrecognized CPU Target: 'ee'"}},
        {"unknown operand size",
         L"patch=1,EE,0, dword ,0",
         false,
         {},
         {L"(Patch) Error Parsing: patch=1,EE,0, dword ,0",
          L"\tUnrecognized Operand Size: ' dword '"}},
        {"comment", L"comment=Infinite health", false, {}, {L"comment: Infinite health"}},
        {"unknown keys are ignored", L"author=Somebody", false, {}, {}},
        {"commands are case-sensitive", L"Patch=1,EE,0,word,0", false, {}, {}},
        {"comment lines give no command", L"// patch=1,EE,0,word,0", false, {}, {}},
    };
    for (const ParseCase& c : cases) {
        CapturedConsole console;
        const int count = LoadBlock(c.line);
        EXPECT_EQ(count, c.accepted ? 1 : 0) << c.name;
        // Looked at only for accepted lines: after a rejected one the count is 0 and Records[0]
        // holds nothing of this case.
        if (c.accepted) ExpectRecord(GamePatches.Records[0], c.record, c.name);
        EXPECT_EQ(console.Lines(), std::vector<wxString>(c.lines.begin(), c.lines.end())) << c.name;
        // Both the heading and the indented reason below it have to be red. The text of a
        // "comment:" line is checked above, but its color is left open.
        for (const CapturedConsole::Line& line : console.Entries())
            if (line.text.StartsWith(L"(Patch)") || line.text.StartsWith(L"\t")) {
                EXPECT_EQ(line.color, Color_StrongRed) << c.name;
            }
    }
}

TEST(PatchParseTest, BlockKeysAndLineOrder) {
    GameDatabaseRecord game;
    // The addresses 1, 2 and 3 tell which block was read. The CRC's block also has an empty line
    // between its patches, which must neither count nor be reported.
    game.WriteString(L"[patches]", L"patch=0,EE,1,word,1\n");
    game.WriteString(L"[patches = 1a2b3c4d]", L"patch=0,EE,2,word,2\n\npatch=0,EE,3,word,3\n");
    CapturedConsole console;

    EXPECT_EQ(LoadGameDbPatches(&game, L"1a2b3c4d"), 2) << "the CRC's block wins";
    EXPECT_EQ(GamePatches.Records[0].addr, 2u);
    EXPECT_EQ(GamePatches.Records[1].addr, 3u);
    // The result is 1 and not 3, because each load starts the list anew; the two records of the
    // CRC's block are gone.
    EXPECT_EQ(LoadGameDbPatches(&game, L"99999999"), 1) << "else the plain block";
    EXPECT_EQ(GamePatches.Records[0].addr, 1u);
    EXPECT_EQ(LoadGameDbPatches(&game, wxString()), 1);
    EXPECT_EQ(LoadGameDbPatches(nullptr, L"1a2b3c4d"), 0) << "no record empties the list";
    EXPECT_EQ(GamePatches.Count, 0);
}

TEST(PatchParseTest, ListLimits) {
    wxString block;
    for (int i = 0; i < PatchTable::MaxCount + 1; ++i)
        block << L"patch=0,EE," << wxString::Format(L"%x", i * 4) << L",word,1\n";
    CapturedConsole console;
    EXPECT_EQ(LoadBlock(block), 512);
    // The two lines are the heading that quotes the refused patch and the reason. Only the surplus
    // line is reported; the patches already read stay.
    ASSERT_EQ(console.Lines().size(), 2u);
    EXPECT_EQ(console.Lines()[1], L"\tMaximum number of patches reached");
    EXPECT_EQ(GamePatches.Records[511].addr, 511u * 4);

    HostTools::TempDir dir;
    std::string text;
    // Again one more than the list takes, this time through a file. The limit doesn't make the
    // load fail: 1,024 cheats are kept and the usual closing count is still printed.
    for (int i = 0; i < CheatTable::MaxCount + 1; ++i)
        text += "patch=1,EE,00100000,word," + std::to_string(i) + "\n";
    ASSERT_TRUE(HostTools::WriteFile(dir / "0000abcd.pnach", text.data(), text.size()));
    CapturedConsole cheats;
    EXPECT_EQ(LoadCheatFile(L"0000abcd", wxDirName(Wide(dir.path()))), 1024);
    EXPECT_TRUE(cheats.Contains(L"\tMaximum number of cheats reached"));
    EXPECT_TRUE(cheats.Contains(L"Cheats Loaded: 1024"));
}

TEST(PatchParseTest, DevelLogShowsEachPatchLine) {
    SetDevelLogEnabled(true);
    CapturedConsole console;
    LoadBlock(L"patch=1,EE,0012A0B4,word,0000000A");
    // Switched off again at once, because the setting is global and the extra line would break the
    // tests that compare the whole console output.
    SetDevelLogEnabled(false);
    EXPECT_EQ(console.Lines(), std::vector<wxString>{L"patch 1,EE,0012A0B4,word,0000000A"});
}

// ---- cheat files ---------------------------------------------------------------------

std::string Utf16Le(const std::u16string& text, bool bom) {
    // The length is given explicitly to take just the two mark bytes. After them each unit goes
    // out low byte first, so 'p' is 70 00 and U+00E9 is E9 00.
    std::string bytes = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

TEST(CheatFileTest, EncodingsAndCommentStripping) {
    // Holds more than one kind of line end: CRLF, then lone CRs after the second patch, and none
    // after the last line. The commented-out patch, the lone "p" and the gametitle line must add
    // nothing, so exactly three records are expected from every encoding.
    const std::u16string body = u"// Infinite health\r\n"
                                u"gametitle=Some Game\r\n"
                                u"comment=Infinite health \u00e9\r\n"
                                u"  // patch=1,EE,00000010,word,1\r\n"
                                u"p\r\n"
                                u"patch=1,EE,00100000,word,12345678   \r\n"
                                u"patch=0,EE,00100004,byte,7\r\r"
                                u"patch=1,IOP,00001000,short,BEEF";
    std::string utf8Body;
    // Two bytes are enough because the text has no character from U+0800 up: for U+00E9, 0xC0 | 3
    // gives C3 and 0x80 | 0x29 gives A9.
    for (char16_t c : body) {
        if (c < 0x80)
            utf8Body += static_cast<char>(c);
        else {
            utf8Body += static_cast<char>(0xC0 | (c >> 6));
            utf8Body += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"UTF-16LE with a byte-order mark", Utf16Le(body, true)},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8Body},
        {"UTF-8", utf8Body},
    };
    for (const auto& f : files) {
        // A folder for each encoding, so that the same file name can be used again and no earlier
        // file can be picked up.
        HostTools::TempDir dir;
        ASSERT_TRUE(HostTools::WriteFile(dir / "1a2b3c4d.pnach", f.bytes.data(), f.bytes.size()));
        CapturedConsole console;
        ASSERT_EQ(LoadCheatFile(L"1a2b3c4d", wxDirName(Wide(dir.path()))), 3) << f.name;
        ExpectRecord(GameCheats.Records[0],
                     PatchRecordOf(1, PatchCpu_EE, 0x100000, PatchSize_Word, 0x12345678), f.name);
        ExpectRecord(GameCheats.Records[1],
                     PatchRecordOf(0, PatchCpu_EE, 0x100004, PatchSize_Byte, 7), f.name);
        ExpectRecord(GameCheats.Records[2],
                     PatchRecordOf(1, PatchCpu_IOP, 0x1000, PatchSize_Short, 0xBEEF), f.name);
        // The accented letter comes out the same from all three encodings, which shows that the
        // text was decoded and not passed on as bytes. The gametitle line prints nothing.
        const std::vector<wxString> expected = {
            L"Cheats found!", L"comment: Infinite health \u00e9", L"Cheats Loaded: 3"};
        EXPECT_EQ(console.Lines(), expected) << f.name;
        EXPECT_EQ(console.Entries()[0].color, Color_Green);
    }
}

TEST(CheatFileTest, LinesOfOneCharacterAndCommentLinesAreEmptied) {
    // Leading blanks go first, then the length is judged, then trailing blanks go. "   p" is down
    // to one character and is emptied, but " p  " still counts three at that point and ends as
    // "p". A comment needs its two slashes side by side, so "/ /" stays.
    const struct {
        const wchar_t* line;
        const wchar_t* stripped;
    } cases[] = {
        {L"", L""},
        {L"p", L""},
        {L"   p", L""},
        {L"\tp", L""},
        {L"/", L""},
        {L"pq", L"pq"},
        {L" p  ", L"p"}, // two characters before the trailing blanks go
        {L"//patch=1,EE,0,word,1", L""},
        {L"   // patch=1,EE,0,word,1", L""},
        {L"/ /", L"/ /"},
        {L"  patch=1,EE,0,word,1 \t ", L"patch=1,EE,0,word,1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripPatchComment(c.line), c.stripped) << "'" << wxString(c.line) << "'";
}

TEST(CheatFileTest, MissingFileAndTheProgramFolder) {
    HostTools::TempDir dir;
    {
        CapturedConsole console;
        // A leftover count shows that a missing file empties the list; without it, the 0 checked
        // below could simply be what was there before.
        GameCheats.Count = 5;
        EXPECT_EQ(LoadCheatFile(L"deadbeef", wxDirName(Wide(dir.path()))), 0);
        EXPECT_EQ(GameCheats.Count, 0);
        ASSERT_EQ(console.Entries().size(), 1u);
        EXPECT_EQ(console.Entries()[0].text,
                  L"No cheats found. Resuming execution without cheats...");
        EXPECT_EQ(console.Entries()[0].color, Color_Gray);
    }

    // Without a folder the file is looked for in "cheats" beside the program, never in the
    // current directory.
    const wxDirName program = GetProgramFolder();
    // Asks the system for the path of this process's program, by its number, because /proc/self
    // would mean the program that the command runs. Cutting after the last slash removes the file
    // name along with anything that follows it in the output.
    const std::string exe =
        HostTools::Run("readlink -f /proc/" + std::to_string(getpid()) + "/exe").output;
    EXPECT_EQ(program.ToString() + L"/", Wide(exe.substr(0, exe.rfind('/') + 1)));
    const wxString cheats = program.ToString() + L"/cheats";
    // True only if this test created the folder, so the removal at the end leaves alone a "cheats"
    // folder that was already there.
    const bool made = !wxDirExists(cheats) && wxMkdir(cheats);
    // The process number keeps runs side by side from using the same file, and the leading 't',
    // which is no hex digit, keeps the name apart from that of any CRC.
    const wxString crc = wxString::Format(L"t%08x", (unsigned)getpid());
    const std::string path =
        std::string(cheats.utf8_str()) + "/" + std::string(crc.utf8_str()) + ".pnach";
    const char text[] = "patch=1,EE,00100000,word,1\n";
    ASSERT_TRUE(HostTools::WriteFile(path, text, sizeof(text) - 1));
    const std::string cwd = wxGetCwd().ToStdString();
    // Moves to a folder that has no cheat file, so that the load can succeed only by looking
    // beside the program.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    CapturedConsole console;
    EXPECT_EQ(LoadCheatFile(crc), 1);
    // Goes back before the clean-up. The check is not fatal, so the file and folder are removed
    // even if it fails.
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    std::remove(path.c_str());
    if (made) wxRmdir(cheats);
}

// ---- applying ------------------------------------------------------------------------

// 8 MB of RAM at guest 0 and one page of recording handlers after it.
class PatchApplyTest : public ::testing::Test {
protected:
    // 0x00800000 is 8 MB, the first address past RAM, so a run that leaves RAM at its end lands in
    // the recording handlers and is noticed.
    static const u32 HandlerPage = 0x00800000; // right after RAM

    void SetUp() override {
        // The handler has to be registered first, since its number is what gets mapped: to the
        // physical page, then to the same virtual address. The patch lists and the state of the
        // extended codes are global, so whatever an earlier test left there is cleared too; a code
        // left open would take this test's first record as its next line.
        recorder = RegisterRecordingHandler();
        VtlbMapHandler(recorder, HandlerPage, VtlbPageSize);
        VtlbVMap(HandlerPage, HandlerPage, VtlbPageSize);
        HandlerRecorder::Reset();
        patchResetExtendedState();
        GamePatches.Count = 0;
        GameCheats.Count = 0;
    }

    // Setting the count is what makes a record part of the list. The caller has to stay within the
    // list's capacity.
    template <int N> static void Add(PatchList<N>& list, const PatchRecord& r) {
        list.Records[list.Count++] = r;
    }
    // Gives the value that a read of the recording page would return, without making an access, so
    // it leaves no entry in the recorded calls.
    static u64 Read(u32 addr, VtlbAccessSize size) {
        return HandlerRecorder::ReadValue(addr, size);
    }

    EeTestMachine machine;
    VtlbHandler recorder = 0;
};

TEST_F(PatchApplyTest, WritesOnlyWhereMemoryDiffers) {
    using Call = HandlerRecorder::Call;
    const u32 p = HandlerPage;
    // Each record gets an address of its own, so the recorded calls show which one made them. Data
    // equal to what the handler returns must cause a read and no write; data made with ^ 1 is
    // certain to differ.
    Add(GamePatches,
        PatchRecordOf(1, PatchCpu_EE, p + 0x10, PatchSize_Word, Read(p + 0x10, VtlbSize32)));
    Add(GamePatches, PatchRecordOf(1, PatchCpu_EE, p + 0x20, PatchSize_Word, 0x1234));
    // The bits added above the low 16 are not part of a short. If they were compared, this record
    // would look different and be written.
    Add(GamePatches, PatchRecordOf(1, PatchCpu_EE, p + 0x30, PatchSize_Short,
                                   Read(p + 0x30, VtlbSize16) | 0xABC0000));
    Add(GamePatches,
        PatchRecordOf(1, PatchCpu_EE, p + 0x40, PatchSize_Byte, Read(p + 0x40, VtlbSize8) ^ 1));
    Add(GamePatches,
        PatchRecordOf(1, PatchCpu_EE, p + 0x50, PatchSize_Double, Read(p + 0x50, VtlbSize64)));
    Add(GamePatches,
        PatchRecordOf(1, PatchCpu_EE, p + 0x60, PatchSize_Double, 0x1122334455667788ull));
    Add(GamePatches, PatchRecordOf(0, PatchCpu_EE, p + 0x70, PatchSize_Word, 1)); // other placement
    PatchRecord disabled = PatchRecordOf(1, PatchCpu_EE, p + 0x80, PatchSize_Word, 1);
    disabled.enabled = 0;
    Add(GamePatches, disabled);
    Add(GamePatches, PatchRecordOf(7, PatchCpu_EE, p + 0x90, PatchSize_Word, 1)); // never applied

    CapturedConsole console;
    ApplyPatchList(1);
    // A record of the chosen placement costs one read, and a write follows only on a difference.
    // The disabled record and the ones for placements 0 and 7 must not even read.
    const std::vector<Call> expected = {
        {recorder, VtlbSize32, VtlbRead, p + 0x10, 0},
        {recorder, VtlbSize32, VtlbRead, p + 0x20, 0},
        {recorder, VtlbSize32, VtlbWrite, p + 0x20, 0x1234},
        {recorder, VtlbSize16, VtlbRead, p + 0x30, 0}, // the data's low 16 bits are equal
        {recorder, VtlbSize8, VtlbRead, p + 0x40, 0},
        {recorder, VtlbSize8, VtlbWrite, p + 0x40, Read(p + 0x40, VtlbSize8) ^ 1},
        {recorder, VtlbSize64, VtlbRead, p + 0x50, 0},
        {recorder, VtlbSize64, VtlbRead, p + 0x60, 0},
        {recorder, VtlbSize64, VtlbWrite, p + 0x60, 0x1122334455667788ull},
    };
    EXPECT_EQ(HandlerRecorder::calls, expected);

    // Clears the calls of the first pass, so that the single placement 0 record at p + 0x70
    // accounts for everything recorded next.
    HandlerRecorder::Reset();
    ApplyPatchList(0);
    EXPECT_EQ(HandlerRecorder::calls,
              (std::vector<Call>{{recorder, VtlbSize32, VtlbRead, p + 0x70, 0},
                                 {recorder, VtlbSize32, VtlbWrite, p + 0x70, 1}}));
    EXPECT_TRUE(console.Lines().empty());

    // The cheat list is applied the same way, apart from the patch list.
    HandlerRecorder::Reset();
    Add(GameCheats, PatchRecordOf(1, PatchCpu_EE, p + 0x24, PatchSize_Word, 5));
    ApplyCheatList(1);
    // One read and one write for the new cheat. Had the patch list been run as well, its placement
    // 1 records would have added their calls.
    EXPECT_EQ(HandlerRecorder::calls.size(), 2u);
}

// The IOP's memory map on its own reserve; its CPU's Clear records the word of every store
// into RAM.
struct IopStores {
    static inline std::vector<u32> words;
    // The count is in words, so a call with 0x1000 and 2 records 0x1000 and 0x1004.
    static void Record(u32 addr, u32 count) {
        for (u32 i = 0; i < count; ++i)
            words.push_back(addr + 4 * i);
    }
};

TEST_F(PatchApplyTest, IopRecordsGoThroughTheIopMemoryMap) {
    // Hides the fixture's EE machine of the same name within this test; the EE map stays in place,
    // so a stray access to its handler page would still be recorded.
    IopTestMachine machine;
    ASSERT_TRUE(machine.ok());
    // Works on a copy of the interpreter's table with one entry changed. iopCpu points at this
    // local copy, so it is set back to the real table below, before the copy goes out of scope.
    IopCpuInterface cpu = iopInterpreterCpu;
    cpu.Clear = IopStores::Record;
    iopCpu = &cpu;
    iopMemStore32(0x1000, 0xCAFEF00D);
    // Storing the starting word was itself recorded, so the list is emptied before the cheats run.
    IopStores::words.clear();
    Add(GameCheats, PatchRecordOf(1, PatchCpu_IOP, 0x1000, PatchSize_Word, 0xCAFEF00D)); // equal
    Add(GameCheats,
        PatchRecordOf(1, PatchCpu_IOP, 0x1000, PatchSize_Short, 0x1234F00D)); // low 16 equal
    // Writes the upper half of the word at 0x1000. The recorded address is that of the whole word,
    // and the word becomes 0xBEEFF00D with its lower half unchanged.
    Add(GameCheats, PatchRecordOf(1, PatchCpu_IOP, 0x1002, PatchSize_Short, 0xBEEF));
    // A byte takes the low 8 bits of the data, so 0x1FF writes 0xFF and the word at 0x2000 reads
    // 0xFF.
    Add(GameCheats, PatchRecordOf(1, PatchCpu_IOP, 0x2000, PatchSize_Byte, 0x1FF));
    Add(GameCheats, PatchRecordOf(1, PatchCpu_IOP, 0x3000, PatchSize_Double, 1)); // no IOP double
    Add(GameCheats, PatchRecordOf(1, PatchCpu_IOP, 0x3000, PatchSize_Extended, 0x1));

    CapturedConsole console;
    ApplyCheatList(1);
    iopCpu = &iopInterpreterCpu;
    // Two stores from six records: the two equal ones write nothing, and the double and extended
    // ones have no effect on the IOP, so 0x3000 stays 0.
    EXPECT_EQ(IopStores::words, (std::vector<u32>{0x1000, 0x2000})) << "only what differed";
    EXPECT_EQ(iopMemLoad32(0x1000), 0xBEEFF00Du);
    EXPECT_EQ(iopMemLoad32(0x2000), 0xFFu);
    EXPECT_EQ(iopMemLoad32(0x3000), 0u);
    EXPECT_TRUE(HandlerRecorder::calls.empty()) << "nothing reached the EE memory map";
    EXPECT_TRUE(console.Lines().empty());
}

// Before the IOP's memory is reserved an IOP record goes nowhere, quietly, and the EE
// records beside it are still applied.
TEST_F(PatchApplyTest, WithoutIopMemoryIopRecordsAreDroppedQuietly) {
    // The test means something only while the IOP has no memory, so it stops here if an earlier
    // test left some mapped.
    ASSERT_EQ(iopMemReadPointer(0x1000), nullptr);
    LoadBlock(L"patch=1,IOP,1000,word,1\npatch=1,EE,00800010,word,1");
    CapturedConsole console;
    ApplyPatchList(1);
    // A second pass shows that the silence isn't limited to the first. The recording handler
    // doesn't keep what is written, so the EE record differs again and makes another read and
    // write, four calls in all.
    ApplyPatchList(1);
    EXPECT_TRUE(console.Lines().empty());
    EXPECT_EQ(HandlerRecorder::calls.size(), 4u) << "the EE record is still applied";
    EXPECT_EQ(iopMemLoad32(0x1000), 0u);
}

// ---- extended codes ------------------------------------------------------------------

struct Poke {
    u32 addr;
    u32 value;
};

// One run of the extended codes: words to set up, the records of one pass, and the words to find
// afterwards. Expected words can include ones the code must leave alone, which then appear with
// their old value or 0.
struct ExtendedCase {
    const char* name;
    std::vector<Poke> before;         // 32-bit words written first
    std::vector<PatchRecord> records; // applied in order as cheats of placement 1
    std::vector<Poke> after;          // 32-bit words expected afterwards
};

// The top hex digit of the first word selects the code. Codes that need more than one line read
// both words of the following X records as plain data, so the order of the records carries
// meaning.
PatchRecord X(u32 a, u32 d) {
    return PatchRecordOf(1, PatchCpu_EE, a, PatchSize_Extended, d);
}
// An ordinary word record placed among extended ones. It is applied even while a comparison is
// skipping, and it doesn't use up the skip count.
PatchRecord W(u32 a, u32 d) {
    return PatchRecordOf(1, PatchCpu_EE, a, PatchSize_Word, d);
}

// Results are checked as whole words, which also shows the neighbours of a narrow write. In the
// add and subtract case, 0xFE + 7 leaves 05 without a carry into the FF above it, and 3 - 5 gives
// FE, so 0x0003FFFE becomes 0x00FEFF05.
TEST_F(PatchApplyTest, ExtendedCodes) {
    // In the two-level chain, the word at 0x100000 gives 0x200000, adding 4 finds 0x300000 there,
    // and adding 8 gives the address written, 0x300008. In the fill, count 3 and step 2 write
    // every 8 bytes, with 0x10 added to the value each time. In the overlapping copies, bytes
    // already written are read again, so moving 11 one byte ahead fills the word with 11.
    const ExtendedCase cases[] = {
        {"8, 16 and 32-bit writes",
         {{0x100000, 0xFFFFFFFF}, {0x100004, 0xFFFFFFFF}},
         {X(0x00100001, 0xABCD12), X(0x10100006, 0x12345678), X(0x20100008, 0xDEADBEEF)},
         {{0x100000, 0xFFFF12FF}, {0x100004, 0x5678FFFF}, {0x100008, 0xDEADBEEF}}},
        {"8 and 16-bit add and subtract wrap",
         {{0x100010, 0x0003FFFE}, {0x100014, 0x00010002}},
         {X(0x30000007, 0x100010), X(0x30100005, 0x100012), X(0x30201234, 0x100014),
          X(0x30300003, 0x100016)},
         {{0x100010, 0x00FEFF05}, {0x100014, 0xFFFE1236}}},
        {"32-bit add and subtract take two lines",
         {{0x200000, 10}, {0x200004, 10}},
         {X(0x30400000, 0x00200000), X(5, 0), X(0x30500000, 0x00200004), X(3, 0)},
         {{0x200000, 15}, {0x200004, 7}}},
        {"fill: count 3, every second word, value steps by D",
         {},
         {X(0x40100000, 0x00030002), X(0x11110000, 0x10)},
         {{0x100000, 0x11110000},
          {0x100004, 0},
          {0x100008, 0x11110010},
          {0x100010, 0x11110020},
          {0x100018, 0}}},
        {"copy 6 bytes",
         {{0x100000, 0x44332211}, {0x100004, 0x88776655}},
         {X(0x50100000, 6), X(0, 0x100101)},
         {{0x100100, 0x33221100}, {0x100104, 0x00665544}}},
        {"copy onto itself one byte ahead repeats the first byte, as a forward copy does",
         {{0x100000, 0x44332211}},
         {X(0x50100000, 3), X(0, 0x100001)},
         {{0x100000, 0x11111111}}},
        {"copy onto itself three bytes ahead repeats the first three",
         {{0x100000, 0x44332211}, {0x100004, 0x88776655}, {0x100008, 0xCCBBAA99}},
         {X(0x50100000, 9), X(0, 0x100003)},
         {{0x100000, 0x11332211}, {0x100004, 0x22113322}, {0x100008, 0x33221133}}},
        {"copy onto itself one byte back moves every byte once",
         {{0x100000, 0x44332211}, {0x100004, 0x88776655}},
         {X(0x50100001, 7), X(0, 0x100000)},
         {{0x100000, 0x55443322}, {0x100004, 0x88887766}}},
        {"copy across page boundaries on both sides",
         {{0x100FFC, 0x44332211}, {0x101000, 0x88776655}},
         {X(0x50100FFC, 8), X(0, 0x102FFE)},
         {{0x102FFC, 0x22110000}, {0x103000, 0x66554433}, {0x103004, 0x00008877}}},
        {"pointer without a value writes the second line's data",
         {{0x100000, 0x00200000}},
         {X(0x60100000, 0), X(0x10, 0xAB), X(0x60100000, 0), X(0x100, 0xBEEF), X(0x60100000, 0),
          X(0x1000, 0x12345678)},
         {{0x200010, 0xAB}, {0x200200, 0xBEEF}, {0x204000, 0x12345678}}},
        {"pointer chain of two levels",
         {{0x100000, 0x00200000}, {0x200004, 0x00300000}},
         {X(0x60100000, 0xA1B2C3FF), X(0x00020002, 0x4), X(0x8, 0xFFFFFFFF)},
         {{0x300008, 0xA1B2C3FF}}},
        {"pointer chain of three levels, 16-bit",
         {{0x100000, 0x00200000}, {0x200004, 0x00300000}, {0x300008, 0x00400000}},
         {X(0x60100000, 0x12345678), X(0x00010003, 0x4), X(0x8, 0xC)},
         {{0x40000C, 0x5678}}},
        {"chain stops at a null pointer; the next line starts a code of its own",
         // Read on from the null pointer, the chain would find 0x00500000 at 0x8 and
         // 0x00600000 at 0x0050000C and write at 0x00600010.
         {{0x100000, 0x00200000},
          {0x200004, 0x00000000},
          {0x000010, 0x77777777},
          {0x000008, 0x00500000},
          {0x50000C, 0x00600000}},
         {X(0x60100000, 0xFF), X(0x00000004, 0x4), X(0x8, 0xC), X(0x00000010, 0x20),
          X(0x20100020, 0x5)},
         {{0x000010, 0x77777720}, {0x600010, 0}, {0x100020, 5}}},
        {"null first pointer ends the chain; the next line starts a code of its own",
         {{0x000010, 0x77777777}},
         {X(0x60100000, 0xFF), X(0x00000003, 0x4), X(0x00000010, 0x20), X(0x20100020, 0x5)},
         {{0x000010, 0x77777720}, {0x100020, 5}}},
        {"OR, AND and XOR on 8 and 16 bits",
         {{0x100000, 0x0000F0F0}, {0x100004, 0xFFFFF0F0}, {0x100008, 0x0000F0F0}},
         {X(0x70100000, 0x0000000F), X(0x70100002, 0x00100F0F), X(0x70100004, 0x0020003C),
          X(0x70100006, 0x00300FF0), X(0x70100008, 0x004000FF), X(0x7010000A, 0x0050FFFF),
          X(0x70100008, 0x00600001)},
         {{0x100000, 0x0F0FF0FF}, {0x100004, 0x0FF0F030}, {0x100008, 0xFFFFF00F}}},
        {"comparison skips the next extended record when memory differs",
         {{0x100000, 0x00001234}},
         {X(0xD0100000, 0x00001235), X(0x20100010, 1), W(0x100014, 2), X(0x20100018, 3),
          X(0xD0100000, 0x00101234), X(0x2010001C, 4), X(0x30600000, 0x00009999), X(0x20100020, 5),
          X(0x20100024, 6)},
         {{0x100010, 0},
          {0x100014, 2},
          {0x100018, 3},
          {0x10001C, 4},
          {0x100020, 0},
          {0x100024, 6}}},
        {"comparison of another mode does nothing",
         {{0x100000, 0x00001234}},
         {X(0xD0100000, 0x00401235), X(0x20100010, 1)},
         {{0x100010, 1}}},
        {"E code skips three extended records; other sizes do not count",
         {{0x100000, 0x00001234}},
         {X(0xE0031235, 0x00100000), X(0x20100010, 1), W(0x100014, 2), X(0x20100018, 3),
          X(0x2010001C, 4), X(0x20100020, 5)},
         {{0x100010, 0}, {0x100014, 2}, {0x100018, 0}, {0x10001C, 0}, {0x100020, 5}}},
        {"E code with the top bits of D set does nothing",
         {{0x100000, 0x00001234}},
         {X(0xE0031235, 0x40100000), X(0x20100010, 1)},
         {{0x100010, 1}}},
        {"F codes do nothing", {}, {X(0xF0100000, 1), X(0x20100010, 1)}, {{0x100010, 1}}},
    };
    for (const ExtendedCase& c : cases) {
        // Memory must be clean because many cases expect 0 in words they never set, and the code
        // state must be reset so that a skip or an unfinished code from one case can't take the
        // first record of the next. The starting words come after the reset, which would wipe
        // them.
        machine.Reset();
        patchResetExtendedState();
        for (const Poke& poke : c.before)
            machine.Write32(poke.addr, poke.value);
        GameCheats.Count = 0;
        for (const PatchRecord& r : c.records)
            Add(GameCheats, r);
        CapturedConsole console;
        ApplyCheatList(1);
        for (const Poke& poke : c.after)
            EXPECT_EQ(machine.Read32(poke.addr), poke.value)
                << c.name << " at 0x" << std::hex << poke.addr;
        // None of these cases may print anything, including the ones with null pointers or with
        // codes that do nothing.
        EXPECT_TRUE(console.Lines().empty()) << c.name;
    }
}

TEST_F(PatchApplyTest, MultiSkipCountTakesTwelveBits) {
    // Bits 16-27 of the address word count the records to skip; the code's own nibble
    // above them is no part of the count.
    const struct {
        // The low 16 bits, 0x1235, are compared with the word's 0x1234, so all the cases skip. The
        // count is the 12 bits above: E005 gives 5, E100 gives 256 and E0FF gives 255. A count of
        // 8 bits would turn the second into 0.
        u32 a;
        u32 skipped;
    } cases[] = {{0xE0051235, 5}, {0xE1001235, 0x100}, {0xE0FF1235, 0xFF}};
    // More than the largest skip of 256, so that every case also has writes that must go through,
    // and few enough to fit in the cheat list with the code before them.
    const u32 writes = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        machine.Reset();
        patchResetExtendedState();
        machine.Write32(0x100000, 0x1234);
        GameCheats.Count = 0;
        Add(GameCheats, X(c.a, 0x00100000));
        for (u32 i = 0; i < writes; ++i)
            Add(GameCheats, X(0x20200000 + 4 * i, i + 1));
        ApplyCheatList(1);
        // Write i stores i + 1, so a 0 can only mean that it was skipped. The first write to run
        // has to be the one right after the counted records.
        for (u32 i = 0; i < writes; ++i)
            ASSERT_EQ(machine.Read32(0x200000 + 4 * i), i < c.skipped ? 0 : i + 1) << "write " << i;
    }
}

TEST_F(PatchApplyTest, DoubleComparesAllSixtyFourBits) {
    using Call = HandlerRecorder::Call;
    // Lies in the handler page, so the recorded calls show both the width of the read and whether
    // a write followed.
    const u32 at = HandlerPage + 0x68;
    const u64 memory = Read(at, VtlbSize64);
    // A comparison of the low 32 bits alone would miss the second and third cases, and one of the
    // high half alone would miss the fourth.
    const struct {
        const char* name;
        u64 data;
        bool written;
    } cases[] = {
        {"equal", memory, false},
        {"the high half differs", memory ^ (1ull << 40), true},
        {"the top bit differs", memory ^ (1ull << 63), true},
        {"the low half differs", memory ^ 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandlerRecorder::Reset();
        GamePatches.Count = 0;
        Add(GamePatches, PatchRecordOf(1, PatchCpu_EE, at, PatchSize_Double, c.data));
        ApplyPatchList(1);
        std::vector<Call> expected = {{recorder, VtlbSize64, VtlbRead, at, 0}};
        // The write carries the whole 64-bit value in one access, even when a single bit differs.
        if (c.written) expected.push_back({recorder, VtlbSize64, VtlbWrite, at, c.data});
        EXPECT_EQ(HandlerRecorder::calls, expected);
    }
}

TEST_F(PatchApplyTest, OpenCodesCarryOverToTheNextPass) {
    machine.Write32(0x200000, 10);
    // The first line of a 32-bit add sits in the patch list and its second line, with the amount
    // 5, in the cheat list. The two lists share the state of an open code, so 10 becomes 15 when
    // the cheats run after the patches.
    Add(GamePatches, X(0x30400000, 0x00200000));
    Add(GameCheats, X(5, 0));
    ApplyPatchList(1);
    ApplyCheatList(1);
    EXPECT_EQ(machine.Read32(0x200000), 15u);

    patchResetExtendedState();
    GameCheats.Count = 0;
    // The skip of one record is still open when this pass ends, as there is nothing after it. In
    // the next pass it falls on this same record, so no new comparison is made and the write
    // behind it runs. If the skip were dropped between passes, the code would run again, skip the
    // write and leave 0 at 0x200004.
    Add(GameCheats, X(0xE0011235, 0x00200000)); // differs: skips one record
    ApplyCheatList(1);
    Add(GameCheats, X(0x20200004, 9));
    ApplyCheatList(1); // the E code's skip takes its own repeat; the write runs
    EXPECT_EQ(machine.Read32(0x200004), 9u);
}

TEST_F(PatchApplyTest, CountedCodesStayInsideGuestMemory) {
    CapturedConsole console;
    // A copy of 4 G bytes stops where the 8 MB of RAM end.
    machine.Write32(0x100000, 0x04030201);
    // The copy goes from 0x100000 to 0x700000, a distance of 0x600000, so this word is the source
    // of the last word of RAM, 0x7FFFFC. Finding it there shows that the copy ran right up to the
    // end.
    machine.Write32(0x1FFFFC, 0xA1A2A3A4);
    Add(GameCheats, X(0x50100000, 0xFFFFFFFF));
    Add(GameCheats, X(0, 0x700000));
    const auto start = std::chrono::steady_clock::now();
    ApplyCheatList(1);
    // A generous limit that a copy stopping at the end of RAM meets easily; it is there to catch
    // one that works through the whole count.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(machine.Read32(0x700000), 0x04030201u);
    EXPECT_EQ(machine.Read32(0x7FFFFC), 0xA1A2A3A4u);

    // A fill of 65,535 words runs from RAM's last words into the handler page: it stops
    // at the first access outside direct-mapped memory.
    GameCheats.Count = 0;
    // Count 0xFFFF and step 1, starting four words before the end of RAM. The values 0x1000 to
    // 0x1003 fill those words; the fifth would go to 0x800000, the first address of the handler
    // page.
    Add(GameCheats, X(0x407FFFF0, 0xFFFF0001));
    Add(GameCheats, X(0x1000, 1));
    ApplyCheatList(1);
    EXPECT_EQ(machine.Read32(0x7FFFF0), 0x1000u);
    EXPECT_EQ(machine.Read32(0x7FFFFC), 0x1003u);
    EXPECT_TRUE(HandlerRecorder::calls.empty()) << "neither run reached the handler page";
    EXPECT_TRUE(console.Lines().empty()) << "no access reached unmapped memory";
}

// In the other tests the end of RAM stops a run. Here guest memory goes on for 64 MB, so the limit
// on the span is the only thing that can stop the fill in time.
TEST(PatchClampTest, CountedCodesSpanAtMostTheMainMemorySize) {
    // 8 MB of RAM mirrored over 64 MB of guest space: a fill with the largest step (0x3FFFC
    // bytes) writes steps 0 to 128 (offset 0x1FFFE00) and stops before step 129 (0x203FDFC),
    // which would pass 32 MB.
    LowHostBuffer ram(0x800000);
    ASSERT_TRUE(ram.ok());
    VtlbInit();
    // Repeats the 8 MB buffer eight times over the 64 MB, so a write at any of these addresses
    // lands in the buffer and can be read back there.
    VtlbMapBlock(ram.ptr(), 0, 0x4000000, 0x800000);
    VtlbVMap(0, 0, 0x4000000);
    patchResetExtendedState();
    GameCheats.Count = 0;
    // Start address 0, count 0xFFFF and a step of 0xFFFF words, which is 0x3FFFC bytes. The next
    // record gives the starting value 0x01000000 and adds 1 per step, so the value of a word names
    // the step that wrote it.
    GameCheats.Records[GameCheats.Count++] = X(0x40000000, 0xFFFFFFFF);
    GameCheats.Records[GameCheats.Count++] = X(0x01000000, 1);
    ApplyCheatList(1);

    // Reads the host buffer directly, folding the guest offset back into its 8 MB.
    auto word = [&](u32 offset) {
        u32 v;
        std::memcpy(&v, ram.ptr() + offset % 0x800000, 4);
        return v;
    };
    std::map<u32, u32> written; // mirror offset -> last value
    // Steps past 8 MB wrap to lower offsets: step 32 is at 0x7FFF80, and step 33 at 0x83FF7C folds
    // to 0x3FF7C.
    for (u32 i = 0; i <= 128; ++i)
        written[(i * 0x3FFFCu) % 0x800000] = 0x01000000 + i;
    for (const auto& w : written)
        EXPECT_EQ(word(w.first), w.second) << std::hex << w.first;
    // Shows that no earlier step folds onto the place of step 129, 0x3FDFC in the buffer. Without
    // that, the 0 expected there would prove nothing.
    EXPECT_EQ(written.count(0x203FDFC % 0x800000), 0u);
    EXPECT_EQ(word(0x203FDFC), 0u) << "step 129 was not written";
}

// The lines of a game's patch block applied to the machine's own memory map: a record
// whose bytes run past the end of the block its address lies in reaches each byte at its
// own address, and the memory beside the block stays as it was.
class PatchOnTheMemoryMapTest : public VmMemorySuite<VmSuiteReset::ByEachTest> {
protected:
    void SetUp() override { vm->Reset(); } // the memories exist from the first reset on
    void TearDown() override {
        // The list is global, so it is emptied to keep these records from being applied by a later
        // test.
        GamePatches.Count = 0;
    }
};

// The bytes are given as host pointers, so the checks look at the memory itself and don't depend
// on the address mapping that the patch went through.
struct BlockEndCase {
    const char* name;
    const wchar_t* lines;
    std::vector<std::pair<u8*, u8>> before; // host bytes set first
    std::vector<std::pair<u8*, u8>> after;  // host bytes expected afterwards
};

TEST_F(PatchOnTheMemoryMapTest, RecordsAtTheEndOfABlockStayInsideIt) {
    // These pointers are taken once and used after each reset in the loop, so they rely on a reset
    // leaving the memories where they are.
    u8* const vu1 = vuRegs[1].DataMem;
    u8* const ram = GuestMemory.eeMem + EeMemOffset::MainRam;
    u8* const scratch = GuestMemory.eeMem + EeMemOffset::Scratch;
    u8* const iopHw = IopHwRegBlock;
    // Values go out low byte first. AABBCCDD on the last IOP register byte puts DD there and the
    // rest at the addresses after it. The VU1 memory is 16 KB, so guest offset 0xFFFD is its byte
    // 0x3FFD. In the add case, 0xFE + 5 is 0x103: 03 stays and the carry puts 01 in the last byte.
    const BlockEndCase cases[] = {
        {"a word on the IOP register block's last byte",
         L"patch=0,EE,1F80FFFF,word,AABBCCDD",
         {},
         {{iopHw + 0xFFFF, 0xDD}, {iopHw + 0xFFFE, 0}}},
        {"a word on VU1 data memory's last three bytes",
         L"patch=0,EE,1100FFFD,word,1",
         {{vu1 + 0x3FFC, 0x77}},
         {{vu1 + 0x3FFC, 0x77}, {vu1 + 0x3FFD, 1}, {vu1 + 0x3FFE, 0}, {vu1 + 0x3FFF, 0}}},
        {"an extended 32-bit add on VU1 data memory's last two bytes",
         L"patch=0,EE,30400000,extended,1100FFFE\npatch=0,EE,00000005,extended,0",
         {{vu1 + 0x3FFE, 0xFE}},
         {{vu1 + 0x3FFE, 0x03}, {vu1 + 0x3FFF, 0x01}}},
        {"a double across main RAM's end leaves the scratchpad beside it",
         L"patch=0,EE,01FFFFFC,double,1122334455667788",
         {{scratch, 0x5A}},
         {{ram + 0x1FFFFFC, 0x88}, {ram + 0x1FFFFFF, 0x55}, {scratch, 0x5A}, {scratch + 3, 0}}},
    };
    for (const BlockEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the memories back to their starting contents before the case's own bytes are set,
        // since the cases expect 0 in bytes they don't set.
        vm->Reset();
        patchResetExtendedState();
        // Saved before the patch runs, to compare with the pointer after the final reset.
        IopPageTables* const tables = iopPageTables;
        for (const auto& b : c.before)
            *b.first = b.second;
        CapturedConsole console;
        // Stops the case if no line was accepted; the bytes that are meant to stay unchanged would
        // otherwise match without a patch having run.
        ASSERT_GT(LoadBlock(c.lines), 0);
        ApplyPatchList(0);
        // Covers the bytes the record must reach and the ones beside the block, such as the first
        // scratchpad byte, which has to keep its 0x5A.
        for (const auto& a : c.after)
            EXPECT_EQ(a.second, *a.first) << "at host " << static_cast<const void*>(a.first);
        // The pointer to the IOP page tables lies beside the register block: the next
        // reset must find the tables where they were.
        vm->Reset();
        EXPECT_EQ(tables, iopPageTables);
        // The IOP's memory must still be the one that its page tables lead to after the reset, so
        // the lookup of address 0 has to return its start.
        EXPECT_EQ(GuestMemory.iopMem, iopMemReadPointer(0));
    }
}

} // namespace
