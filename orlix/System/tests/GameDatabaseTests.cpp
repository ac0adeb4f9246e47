// The game database: "GameIndex.dbf" fixtures loaded and saved (the saved text written out
// here in full, and load-save-load-save byte-stable), record lookups and edits, bad lines,
// failed saves that must leave the old file whole, and the one-time load under the
// resource lock with two threads racing for it.

#include "System/GameDatabase.h"

#include "tests/ConsoleCapture.h"
#include "tests/HostTools.h"

#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/Threading.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

wxString Wide(const std::string& s) {
    return wxString::FromUTF8(s.c_str());
}

// Returns a value, so it can't use the fatal ASSERT macros, which need a void function: a failed
// read marks the test as failed and the comparison goes on with whatever bytes came back. The
// string is built from the byte range, so NUL bytes survive and line ends stay as they are on
// disk.
std::string ReadText(const std::string& path) {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(HostTools::ReadFile(path, bytes)) << path;
    return std::string(bytes.begin(), bytes.end());
}

// Writes exactly text.size() bytes, so embedded NULs reach the file and no terminator is added. A
// failed write ends this helper but not the calling test, which carries on with its next line.
void WriteText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(HostTools::WriteFile(path, text.data(), text.size())) << path;
}

// Mixes what the loader has to even out: CRLF line ends, blanks around keys and values, a block
// closed in another case, a key repeated as "name", two serials that differ in case, a record that
// starts without a separator before it (SLES-50001), and a last line with no line end.
const char Fixture[] = "-- Game database\r\n"
                       "\r\n"
                       "  ; kept, trimmed\r\n"
                       "Serial = SLUS-20001\r\n"
                       "Name   = First Game\r\n"
                       "// a comment between pairs\r\n"
                       "Region = NTSC-U\r\n"
                       "Compat = 5\r\n"
                       "[patches = 1a2b3c4d]\r\n"
                       "  comment=Skips the intro\r\n"
                       "patch=1,EE,0012A0B4,word,0000000A\r\n"
                       "[/PATCHES]\r\n"
                       "name = Renamed Game\r\n"
                       "---------------------------------------------\r\n"
                       "\r\n"
                       "Serial = slus-20001\r\n"
                       "Name = Lower-case twin\r\n"
                       "   Serial=SLES-50001   \r\n"
                       "Name=Caf\xC3\xA9\r\n"
                       "eeClampMode = 0x10\r\n"
                       "[patches]\r\n"
                       "patch=0,IOP,00001000,short,1234\r\n"
                       "[/patches]";

// What the first save of the fixture writes: header lines trimmed, pairs padded to six
// characters, a block closed by its own name, a separator after every record.
const char FixtureSaved[] = "-- Game database\n"
                            "\n"
                            "; kept, trimmed\n"
                            "Serial = SLUS-20001\n"
                            "Name   = Renamed Game\n"
                            "Region = NTSC-U\n"
                            "Compat = 5\n"
                            "[patches = 1a2b3c4d]\n"
                            "  comment=Skips the intro\n"
                            "patch=1,EE,0012A0B4,word,0000000A\n"
                            "[/patches]\n"
                            "---------------------------------------------\n"
                            "Serial = slus-20001\n"
                            "Name   = Lower-case twin\n"
                            "---------------------------------------------\n"
                            "Serial = SLES-50001\n"
                            "Name   = Caf\xC3\xA9\n"
                            "eeClampMode = 0x10\n"
                            "[patches]\n"
                            "patch=0,IOP,00001000,short,1234\n"
                            "[/patches]\n"
                            "---------------------------------------------\n";

// googletest builds a new fixture object for each test, so each gets its own folder and the tests
// can all use the name "GameIndex.dbf" without meeting one another's files.
class GameDatabaseTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return dir / name; }
    // Writes the text as the file and loads it into db.
    void Load(GameIndexDatabase& db, const char* name, const std::string& text) {
        WriteText(Path(name), text);
        db.LoadFromFile(Wide(Path(name)));
    }

    HostTools::TempDir dir;
};

// The first save may change the text, so it is compared with the full expected file; the second
// load and save must then change nothing. A separate database object does each round, so the
// second file can come only from what the first one holds.
TEST_F(GameDatabaseTest, LoadSaveLoadSaveIsByteStable) {
    WriteText(Path("GameIndex.dbf"), Fixture);
    CapturedConsole console;
    {
        // The inner block ends this database's life before the console lines are checked at the
        // end of the test, where the "Unloading..." line is expected.
        GameIndexDatabase db;
        db.LoadFromFile(Wide(Path("GameIndex.dbf")));
        EXPECT_EQ(db.GetGameCount(), 3);
        // The header is the text before the first entry. Its blank line counts, blanks around a
        // line go, and CRLF becomes a plain newline in memory.
        EXPECT_EQ(db.GetHeader(), L"-- Game database\n\n; kept, trimmed\n");
        db.SaveToFile(Wide(Path("first.dbf")));
    }
    // Besides the padding, this pins what the load dropped or merged: the comment between pairs is
    // gone, and the later "name = Renamed Game" has replaced the value of "Name" at its first
    // position and in its first spelling.
    EXPECT_EQ(ReadText(Path("first.dbf")), FixtureSaved);
    {
        GameIndexDatabase db;
        db.LoadFromFile(Wide(Path("first.dbf")));
        db.SaveToFile(Wide(Path("second.dbf")));
    }
    // The first file already equals the literal text above, so this ties the second file to that
    // text as well.
    EXPECT_EQ(ReadText(Path("second.dbf")), ReadText(Path("first.dbf")));
    EXPECT_EQ(access(Path("second.dbf.tmp").c_str(), F_OK), -1) << "no temporary file is left";

    std::vector<wxString> loaded;
    // The load line ends in a time that differs from run to run, so only its start is compared.
    // Two matches are expected, one for each database loaded above.
    for (const wxString& line : console.Lines())
        if (line.StartsWith(L"(GameDB) 3 games on record (loaded in ")) loaded.push_back(line);
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(console.Contains(L"(GameDB) Unloading..."));
}

// One record object serves all the lookups, so each successful one must replace what the one
// before left in it, and a failed one must leave nothing behind.
TEST_F(GameDatabaseTest, LookupsAndAccessors) {
    CapturedConsole console;
    GameIndexDatabase db;
    Load(db, "GameIndex.dbf", Fixture);

    GameDatabaseRecord game;
    ASSERT_TRUE(db.LookupRecord(game, L"SLUS-20001"));
    EXPECT_EQ(game.serial, L"SLUS-20001");
    // Serial counts as a pair too: Serial, Name, Region, Compat and the patch block make five. The
    // fixture has six entries for this record, but the second "name" rewrites the first.
    ASSERT_EQ(game.pairs.size(), 5u);
    EXPECT_EQ(game.GetString(L"NAME"), L"Renamed Game") << "keys compare without case";
    EXPECT_EQ(game.GetStringByAsciiKey("region"), L"NTSC-U");
    EXPECT_EQ(game.GetU32(L"Compat"), 5u);
    EXPECT_TRUE(game.HasPatchBlock(L"patches", L"1a2b3c4d"));
    // A block saved under a CRC is not found by an empty CRC; the empty one stands for a plain
    // "[patches]" block, as the SLES-50001 record shows further down.
    EXPECT_FALSE(game.HasPatchBlock(L"patches", wxString()));
    // The block's text is what lies between its two marker lines, with the leading blanks of a
    // line kept and every line ended by a plain newline.
    EXPECT_EQ(game.GetPatchBlock(L"patches", L"1a2b3c4d"),
              L"  comment=Skips the intro\npatch=1,EE,0012A0B4,word,0000000A\n");

    ASSERT_TRUE(db.LookupRecord(game, L"slus-20001"));
    EXPECT_EQ(game.GetString(L"Name"), L"Lower-case twin") << "case variants are two records";
    // No record has this third spelling. GameDatabaseKeyHash gives all the spellings the same
    // value, so the serials themselves have to be compared with case to tell them apart.
    EXPECT_FALSE(db.LookupRecord(game, L"Slus-20001"));
    EXPECT_TRUE(game.serial.empty() && game.pairs.empty()) << "a failed lookup clears the record";
    // Looking up one of the two reserved serials is an ordinary miss that returns false, whereas
    // creating or storing a record under them throws, as DenseGameDatabaseTest checks.
    EXPECT_FALSE(db.LookupRecord(game, L"@@-EMPTY-@@"));
    EXPECT_FALSE(db.LookupRecord(game, L"@@-DELETED-@@"));

    ASSERT_TRUE(db.LookupRecord(game, L"SLES-50001"));
    // The file holds the two UTF-8 bytes C3 A9; in memory they are the one character U+00E9.
    EXPECT_EQ(game.GetString(L"Name"), L"Caf\u00e9");
    EXPECT_EQ(game.GetU32ByAsciiKey("eeClampMode"), 16u);
    EXPECT_TRUE(game.HasPatchBlock(L"patches", wxString()));
    // A missing key reads as 0 or as an empty string, the same as a key that holds "0" does
    // through GetU32, so HasKey is the way to tell the two apart.
    EXPECT_FALSE(game.HasKey(L"Compat"));
    EXPECT_EQ(game.GetU32(L"Compat"), 0u);
    EXPECT_EQ(game.GetString(L"Compat"), wxString());
}

TEST(GameDatabaseRecordTest, NumbersAndEdits) {
    GameDatabaseRecord r;
    // GetU32 takes the base from the prefix: "0x10" is 16 and "010" is octal 8. Reading stops at
    // the first character that is no digit ("12abc" gives 12, "0x" gives 0), "-1" wraps to all
    // ones and a number too large gives the largest value. GetBool is true when its own decimal
    // reading is not 0.
    const struct {
        const wchar_t* value;
        u32 u32Value;
        bool boolValue;
    } numbers[] = {
        // GetBool reads decimal only: "0x10" is 0, "010" is 10.
        {L"5", 5, true},      {L"0x10", 16, false}, {L"010", 8, true},
        {L"12abc", 12, true}, {L"0", 0, false},     {L"-1", 0xFFFFFFFF, true},
        {L"abc", 0, false},   {L"0x", 0, false},    {L"99999999999", 0xFFFFFFFF, true},
    };
    // Writing the same key again replaces its value, so the record holds a single pair throughout.
    // The reads spell the key in other cases to show that this doesn't matter.
    for (const auto& n : numbers) {
        r.WriteString(L"Value", n.value);
        EXPECT_EQ(r.GetU32(L"value"), n.u32Value) << n.value;
        EXPECT_EQ(r.GetBool(L"VALUE"), n.boolValue) << n.value;
    }
    EXPECT_FALSE(r.GetBool(L"missing"));

    // Drops the "Value" pair of the loop above, which would otherwise shift the counts and indexes
    // checked below.
    r.pairs.clear();
    r.WriteString(L"Name", L"A");
    r.WriteString(L"Region", L"PAL");
    r.WriteString(L"NAME", L"B");
    ASSERT_EQ(r.pairs.size(), 2u);
    EXPECT_EQ(r.pairs[0].key, L"Name") << "the pair keeps its place and key";
    EXPECT_EQ(r.pairs[0].value, L"B");
    r.WriteString(L"Missing", wxString());
    EXPECT_EQ(r.pairs.size(), 2u) << "an empty value for a missing key adds nothing";
    r.WriteString(L"name", wxString());
    ASSERT_EQ(r.pairs.size(), 1u) << "an empty value removes the pair";
    EXPECT_EQ(r.pairs[0].key, L"Region");
    // False is stored as "0" and not as an empty value, since an empty value would remove the
    // pair; both flags therefore add to the count.
    r.WriteBool(L"FpuNegDivHack", true);
    r.WriteBool(L"VuAddSubHack", false);
    EXPECT_EQ(r.GetString(L"FpuNegDivHack"), L"1");
    EXPECT_EQ(r.GetString(L"VuAddSubHack"), L"0");
    r.DeleteKey(L"REGION");
    r.DeleteKey(L"NotThere");
    // Two pairs are left, the two flags: Region is gone, and deleting a key that isn't there
    // changed nothing.
    EXPECT_EQ(r.pairs.size(), 2u);
    EXPECT_FALSE(r.HasKey(L"Region"));
}

// Works without a file: records are made by CreateRecord, which hands out a pointer to fill in,
// and by StoreRecord, which takes a finished record. The two treat a serial that is already
// present differently.
TEST(DenseGameDatabaseTest, CreateStoreAndTheHash) {
    DenseGameDatabase db;
    GameDatabaseRecord* first = db.CreateRecord(L"SLPS-00001");
    first->WriteString(L"Name", L"One");
    // Creating a serial a second time adds a new record and points lookups at it, so the game
    // count stays at 1 while the record count goes to 2.
    GameDatabaseRecord* again = db.CreateRecord(L"SLPS-00001");
    again->WriteString(L"Name", L"Two");
    GameDatabaseRecord found;
    ASSERT_TRUE(db.LookupRecord(found, L"SLPS-00001"));
    EXPECT_EQ(found.GetString(L"Name"), L"Two") << "the later record answers lookups";
    EXPECT_EQ(db.GetGameCount(), 1);
    EXPECT_EQ(db.GetRecordCount(), 2) << "the earlier record is kept";

    GameDatabaseRecord edited;
    edited.serial = L"SLPS-00002";
    edited.WriteString(L"Name", L"New");
    db.StoreRecord(edited);
    edited.WriteString(L"Name", L"Changed");
    // Storing a known serial updates its record in place: the record count goes from 2 to 3 with
    // the first store and stays at 3 with this one. CreateRecord would have made it 4.
    db.StoreRecord(edited);
    ASSERT_TRUE(db.LookupRecord(found, L"SLPS-00002"));
    EXPECT_EQ(found.GetString(L"Name"), L"Changed");
    EXPECT_EQ(db.GetRecordCount(), 3);

    EXPECT_THROW(db.CreateRecord(L"@@-EMPTY-@@"), Exception::RuntimeError);
    edited.serial = L"@@-DELETED-@@";
    EXPECT_THROW(db.StoreRecord(edited), Exception::RuntimeError);

    // The hash runs over the UTF-16 bytes of the lower-cased serial (a surrogate pair for a
    // character beyond the 16-bit range).
    const std::u16string lower = u"slus-20001\U0001F600";
    // Each UTF-16 unit gives its low byte first, so 's' becomes 73 00 and the emoji's units D83D
    // DE00 become 3D D8 00 DE. Ten plain characters and one surrogate pair make 12 units, 24
    // bytes.
    std::vector<u8> bytes;
    for (char16_t unit : lower) {
        bytes.push_back(static_cast<u8>(unit));
        bytes.push_back(static_cast<u8>(unit >> 8));
    }
    const GameDatabaseKeyHash hash;
    // With the 32-bit wchar_t of Linux the emoji is one character in this literal, so the hash has
    // to split it into two units itself to match the bytes built above.
    EXPECT_EQ(hash(L"SLUS-20001\U0001F600"), ComputeDataHash(bytes.data(), (s32)bytes.size()));
    EXPECT_EQ(hash(L"SLUS-20001"), hash(L"slus-20001"));

    // Pools of 256 records: records keep their addresses as pools are added.
    DenseGameDatabase many;
    // This pointer is kept while 12,799 more records are created, enough for 50 pools in all. If
    // records moved as the storage grew, the comparison with GetRecord(0) would fail.
    GameDatabaseRecord* firstOfMany = many.CreateRecord(L"S-0");
    for (int i = 1; i < 256 * 50; ++i)
        many.CreateRecord(wxString::Format(L"S-%d", i));
    EXPECT_EQ(&many.GetRecord(0), firstOfMany);
    EXPECT_EQ(many.GetGameCount(), 256 * 50);
    ASSERT_TRUE(many.LookupRecord(found, L"S-12799"));
}

TEST_F(GameDatabaseTest, BadLinesAreLoggedAndSkipped) {
    // After the refused reserved serial there is no current record, so the name that follows is
    // reported too. Were the reader still on A-1, that name would replace "Kept", which the lookup
    // below would show.
    const char* bad = "Region = \n"     // first entry is bad: no record
                      "Name = Orphan\n" // no record to go into
                      "Serial = A-1\n"
                      "Region =\n"
                      "[patches = 1\n"
                      "Name = Kept\n"
                      "Serial = @@-EMPTY-@@\n"
                      "Name = Lost with its reserved serial\n"
                      "Serial = B-2\n"
                      "[Notes]\n"
                      "  unterminated block runs to the end\n";
    CapturedConsole console;
    GameIndexDatabase db;
    Load(db, "bad.dbf", bad);
    // The messages come in file order and show the line trimmed, so "Region = " loses its last
    // blank. The doubled bracket in the fourth is the message's own followed by that of the line,
    // which has no closing one.
    const std::vector<wxString> expected = {
        L"GameDatabase: Bad file data [Region =]",
        L"GameDatabase: Bad file data [Name = Orphan]",
        L"GameDatabase: Bad file data [Region =]",
        L"GameDatabase: Bad file data [[patches = 1]",
        L"GameDatabase: Bad file data [Serial = @@-EMPTY-@@]",
        L"GameDatabase: Bad file data [Name = Lost with its reserved serial]",
    };
    const std::vector<wxString> lines = console.Lines();
    // The extra line is the closing count of the load. This has to be a fatal check, because the
    // next lines leave out the last element and then read it.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<wxString>(lines.begin(), lines.end() - 1), expected);
    EXPECT_TRUE(lines.back().StartsWith(L"(GameDB) 2 games on record"));

    GameDatabaseRecord r;
    ASSERT_TRUE(db.LookupRecord(r, L"A-1"));
    ASSERT_EQ(r.pairs.size(), 2u);
    EXPECT_EQ(r.GetString(L"Name"), L"Kept");
    ASSERT_TRUE(db.LookupRecord(r, L"B-2"));
    // A block with no end marker takes all the text up to the end of the file and is kept under
    // its full key, brackets included, without a bad-line message. It stands last in the text
    // because it would take in any record after it.
    EXPECT_EQ(r.GetString(L"[Notes]"), L"  unterminated block runs to the end\n");
}

TEST_F(GameDatabaseTest, FirstEntryLineStartsARecordWhateverItsKey) {
    std::string text =
        "// header\nName = Untitled\nCompat = 3\nSerial = C-3\nName = Latin-1 Caf\xE9";
    // The NUL is appended by itself because a string literal added to a std::string would be cut
    // off at it. It comes straight after the Latin-1 name, so "Region = PAL" counts as a line of
    // its own only if the NUL ends the one before.
    text += '\0';
    text += "Region = PAL\n";
    CapturedConsole console;
    GameIndexDatabase db;
    Load(db, "first.dbf", text);
    GameDatabaseRecord r;
    // The value of the first entry becomes the serial even though its key is "Name"; the Compat
    // line then goes into that record until the Serial line starts the second one.
    ASSERT_TRUE(db.LookupRecord(r, L"Untitled"));
    EXPECT_EQ(r.GetU32(L"Compat"), 3u);
    EXPECT_EQ(db.GetGameCount(), 2);
    // A line that is not UTF-8 keeps its bytes; a NUL byte ends a line.
    ASSERT_TRUE(db.LookupRecord(r, L"C-3"));
    // A lone E9 byte is not valid UTF-8, so the line is read byte for byte and E9 becomes the
    // character U+00E9.
    EXPECT_EQ(r.GetString(L"Name"), L"Latin-1 Caf\u00e9");
    EXPECT_EQ(r.GetString(L"Region"), L"PAL");
}

TEST_F(GameDatabaseTest, MissingFileOrFolderGivesAnEmptyDatabase) {
    for (const std::string& path : {Path("none.dbf"), dir.path()}) {
        // A new console for each path, so that exactly one line is expected for the missing file
        // and again for the folder. Neither may throw, since an exception here would fail the
        // test.
        CapturedConsole console;
        GameIndexDatabase db;
        db.LoadFromFile(Wide(path));
        EXPECT_EQ(db.GetGameCount(), 0);
        ASSERT_EQ(console.Lines().size(), 1u);
        EXPECT_EQ(console.Lines()[0], L"(GameDB) Database Not Found! [" + Wide(path) + L"]");
        EXPECT_TRUE(console.AllErrors());
    }
    CapturedConsole console;
    GameIndexDatabase db;
    // An empty file is found and loaded, unlike the two paths above; it simply gives no games and
    // no header.
    Load(db, "empty.dbf", "");
    EXPECT_EQ(db.GetGameCount(), 0);
    EXPECT_TRUE(db.GetHeader().empty());
}

TEST_F(GameDatabaseTest, FailedSaveLeavesTheOldFileWhole) {
    const std::string file = Path("GameIndex.dbf");
    CapturedConsole console;
    GameIndexDatabase db;
    Load(db, "GameIndex.dbf", Fixture);
    GameDatabaseRecord edit;
    ASSERT_TRUE(db.LookupRecord(edit, L"SLUS-20001"));
    edit.WriteString(L"Name", L"Edited");
    // The edit makes the database differ from the file, so a save that touched the old file would
    // show. It also has to outlast the three failed saves, as the reload at the end checks.
    db.StoreRecord(edit);

    // A full disk: the temporary file is a link to a device that is always full.
    ASSERT_EQ(symlink("/dev/full", Path("GameIndex.dbf.tmp").c_str()), 0);
    // Opening the link succeeds and the error comes only when bytes are written or flushed to the
    // device, so this covers a failure after the temporary file is open.
    EXPECT_THROW(db.SaveToFile(Wide(file)), Exception::BadStream);
    EXPECT_EQ(ReadText(file), Fixture);
    // access follows links and /dev/full exists, so -1 means that the link itself has been
    // removed.
    EXPECT_EQ(access(Path("GameIndex.dbf.tmp").c_str(), F_OK), -1) << "the failed file is removed";

    // The temporary file cannot be created (a folder of that name stands in the way).
    ASSERT_EQ(mkdir(Path("GameIndex.dbf.tmp").c_str(), 0755), 0);
    EXPECT_THROW(db.SaveToFile(Wide(file)), Exception::BadStream);
    EXPECT_EQ(ReadText(file), Fixture);
    // Passes only if the folder is still there and empty, so the failed save left it alone; it
    // also clears the name for the save at the end.
    ASSERT_EQ(rmdir(Path("GameIndex.dbf.tmp").c_str()), 0);

    // A folder that does not exist.
    EXPECT_THROW(db.SaveToFile(Wide(Path("no/such/folder.dbf"))), Exception::BadStream);

    // The same database object now saves without trouble, so the failures left nothing in it that
    // blocks a later save.
    db.SaveToFile(Wide(file));
    GameIndexDatabase reloaded;
    reloaded.LoadFromFile(Wide(file));
    ASSERT_TRUE(reloaded.LookupRecord(edit, L"SLUS-20001"));
    EXPECT_EQ(edit.GetString(L"Name"), L"Edited");
}

// A newline is added after the block's last line when it has none and is not doubled when it has
// one, which is why the third case comes back unchanged.
TEST_F(GameDatabaseTest, EditedBlocksRoundTripWhateverTheirLastLineEnd) {
    // The editor stores a block as the user typed it, often without a final line end; the
    // end marker must still stand on a line of its own, or the block swallows the rest of
    // the record and the records after it on reload.
    const struct {
        const char* name;
        const wchar_t* value;
        const wchar_t* reloaded;
    } cases[] = {
        {"one line without a line end", L"patch=1,EE,00100000,word,1",
         L"patch=1,EE,00100000,word,1\n"},
        {"the last of two lines without one", L"comment=two\npatch=1,EE,00100000,word,2",
         L"comment=two\npatch=1,EE,00100000,word,2\n"},
        {"ending in a line end", L"patch=1,EE,00100000,word,3\n", L"patch=1,EE,00100000,word,3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedConsole console;
        const std::string file = Path("GameIndex.dbf");
        {
            GameIndexDatabase db;
            // Writes the fixture afresh, so no case starts from the file that the case before it
            // saved.
            Load(db, "GameIndex.dbf", Fixture);
            GameDatabaseRecord edit;
            ASSERT_TRUE(db.LookupRecord(edit, L"SLUS-20001"));
            edit.WriteString(L"[patches = 1a2b3c4d]", c.value);
            // This new pair goes after the block. With the marker stuck to the last line, as in
            // "word,1[/patches]", the block would run on and take this pair and the next records
            // with it.
            edit.WriteString(L"Comment", L"After the block");
            db.StoreRecord(edit);
            db.SaveToFile(Wide(file));
        }
        GameIndexDatabase reloaded;
        reloaded.LoadFromFile(Wide(file));
        EXPECT_EQ(reloaded.GetGameCount(), 3);
        GameDatabaseRecord game;
        ASSERT_TRUE(reloaded.LookupRecord(game, L"SLUS-20001"));
        EXPECT_EQ(game.GetPatchBlock(L"patches", L"1a2b3c4d"), c.reloaded);
        EXPECT_EQ(game.GetString(L"Comment"), L"After the block");
        EXPECT_TRUE(reloaded.LookupRecord(game, L"slus-20001"));
        // A marker met outside a block would be reported as bad data, with the message's brackets
        // around its own.
        EXPECT_FALSE(console.Contains(L"GameDatabase: Bad file data [[/patches]]"));
    }
}

TEST_F(GameDatabaseTest, TwoThreadsOpeningFirstLoadItOnce) {
    std::string text = "-- generated\n";
    // Three thousand records give the load some length, so the second thread is likely to arrive
    // while the first is still loading.
    for (int i = 0; i < 3000; ++i)
        text += "Serial = T-" + std::to_string(i) + "\nName = Game " + std::to_string(i) +
                "\nCompat = 4\n";
    WriteText(Path("GameIndex.dbf"), text);

    CapturedConsole console;
    Threading::Mutex resourceLock;
    GameDatabaseHolder holder(resourceLock, Wide(Path("GameIndex.dbf")));
    std::atomic<int> ready{0};
    GameIndexDatabase* seen[2] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            // Both threads spin until each has counted itself in, so that they call Open at nearly
            // the same moment and not one after the other as they are started.
            while (ready.load() < 2) {
            }
            // Each thread writes its own slot and the slots are read after both joins, so they
            // need no lock.
            seen[t] = &holder.Open();
        });
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->GetGameCount(), 3000) << "the second caller waited for the whole load";
    EXPECT_EQ(&holder.Open(), seen[0]);
    int loads = 0;
    // The closing line of a load is printed once per load, so counting it shows whether the second
    // caller loaded the file again.
    for (const wxString& line : console.Lines())
        loads += line.StartsWith(L"(GameDB) 3000 games on record") ? 1 : 0;
    EXPECT_EQ(loads, 1);
}

// The game-database loader thread, cancelled while it loads: it starts loading only once
// `go` is posted, by which time its cancellation may already be requested.
class LoaderThread : public Threading::kxThread {
public:
    explicit LoaderThread(GameDatabaseHolder& holder)
        : kxThread(L"GameDbLoader"), m_holder(holder) {}
    // Stops the thread here, while the members its task uses still exist; by the time the base
    // class destructor runs, `go` and `finished` are gone.
    ~LoaderThread() override { Cancel(); }
    std::atomic<bool> finished{false};
    Semaphore go;

protected:
    void RunTask() override {
        // This wait takes no cancellation, so a request made beforehand stays pending and is met
        // inside Open, which is the place under test.
        go.WaitNoCancel();
        m_holder.Open();
        // Reached only when Open returns normally, so it stays false if the cancellation ended the
        // load.
        finished = true;
    }

private:
    GameDatabaseHolder& m_holder;
};

TEST_F(GameDatabaseTest, CancelledLoadLeavesTheNextOpenToLoadAgain) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "Serial = T-" + std::to_string(i) + "\nName = Game " + std::to_string(i) + "\n";
    WriteText(Path("GameIndex.dbf"), text);

    CapturedConsole console;
    Threading::Mutex resourceLock;
    GameDatabaseHolder holder(resourceLock, Wide(Path("GameIndex.dbf")));
    {
        // The inner block destroys the loader before this thread calls Open, and `holder` is
        // declared outside it because the loader keeps a reference.
        LoaderThread loader(holder);
        loader.Start();
        // Requested before the load begins, the cancellation meets the load's first
        // cancellation point, however slowly either thread runs.
        loader.Cancel(false);
        loader.go.Post();
        // Waits for the thread to end, unlike the call with false, so the value of `finished` read
        // next is final.
        loader.Cancel();
        EXPECT_FALSE(loader.finished);
    }
    // Passes only if the cancelled load gave back the resource lock and left no database marked as
    // loaded: otherwise this call would hang or return fewer than 20,000 games.
    EXPECT_EQ(holder.Open().GetGameCount(), 20000) << "a part-loaded database is never handed out";
}

} // namespace
