// The memory-card component against card files in a temporary folder: the card image's
// layout, flash writes, erases, the checksum, opening the slots from the application's
// settings, the card files' safety under file-layer failures, and the component driven by
// the real plugin manager.

#include "McdFile.h"

#include "ConsoleCapture.h"
#include "HostTools.h"
#include "../System/tests/PluginSupport.h"
#include "System/Config.h"
#include "System/Plugins.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using HostTools::ReadFile;
using HostTools::TempDir;
using Bytes = std::vector<unsigned char>;

namespace {

// What the application layer answers, per slot index, and the boxes it was asked to show.
struct AppSettings {
    // Both arrays are indexed by slot index, 0 to McdSlotCount - 1. The defaults, an empty path
    // and a disabled slot, mean that a test which sets nothing has no card to open.
    wxString paths[McdSlotCount];
    bool enabled[McdSlotCount] = {};
    bool compress = false;
    struct Box {
        wxString caption, text;
        u32 buttons;
    };
    std::vector<Box> boxes;

    // The lambdas in Install capture nothing, so they cannot hold a `this`; they find the settings
    // through this one pointer instead.
    static AppSettings*& current() {
        static AppSettings* settings = nullptr;
        return settings;
    }
    // Points the application seams at this object, and the last installed one wins. The object
    // must outlive the calls made through the seams; the fixture sees to that by resetting them in
    // TearDown, before its `app` member is destroyed.
    void Install() {
        current() = this;
        mcdAppSeams.GetMcdFilePath = [](uint index) { return current()->paths[index]; };
        mcdAppSeams.IsMcdEnabled = [](uint index) { return current()->enabled[index]; };
        mcdAppSeams.McdCompressNTFS = [] { return current()->compress; };
        // Records the box and returns at once, so a test that provokes an error message does not
        // wait for a user.
        mcdAppSeams.MessageBoxPostAndWait = [](const wxString& caption, const wxString& text,
                                               u32 buttons) {
            current()->boxes.push_back(Box{caption, text, buttons});
            return 1;
        };
    }
};

// Components go back through the table that made them instead of through `delete`. This also lets
// `mcd.reset()` stand for closing the cards, which several tests do before they read the card
// file.
struct ComponentDeleter {
    void operator()(McdComponentBase* mcd) const { FileMcdComponentApi.Destroy(mcd); }
};
using Component = std::unique_ptr<McdComponentBase, ComponentDeleter>;

Bytes Filled(size_t size, unsigned char value) {
    return Bytes(size, value);
}

// Bytes that differ by position and by seed: byte i is i * 7 + seed * 13 + 1, cut to 8 bits, so
// seed 1 starts 14, 21, 28. As 7 is odd, the values repeat after 256 bytes, and data that lands
// one byte off shows up in a comparison.
Bytes Pattern(size_t size, unsigned seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + seed * 13 + 1) & 0xFF);
    return bytes;
}

// The file operations, the application seams, the multitap settings and the devel log switch are
// global state, so both SetUp and TearDown put them back. Tests keep their Component in a local
// variable; it is therefore destroyed before TearDown runs, while the settings it was opened with
// still exist.
class McdFileTest : public ::testing::Test {
protected:
    CapturedConsole console;
    TempDir dir;
    AppSettings app;

    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no card is written without a
        // folder of its own. TearDown still runs.
        ASSERT_TRUE(dir.ok());
        mcdFileOps = McdFileOpsDefault;
        app.Install();
        EmuConfig.MultitapPort0_Enabled = false;
        EmuConfig.MultitapPort1_Enabled = false;
    }
    void TearDown() override {
        // An ASSERT may leave a test while a failure is still injected. Without this reset the
        // next test would run with the broken file operation.
        mcdFileOps = McdFileOpsDefault;
        mcdAppSeams = McdAppSeams{};
        EmuConfig.MultitapPort0_Enabled = false;
        EmuConfig.MultitapPort1_Enabled = false;
        // One test turns the devel log on and turns it off again near its end; this covers the
        // case where an ASSERT leaves that test early.
        SetDevelLogEnabled(false);
    }

    std::string PathOf(const std::string& name) const { return dir / name; }
    static wxString Wide(const std::string& path) { return wxString::FromUTF8(path.c_str()); }

    // Slot index 0 enabled on the named file.
    std::string UseSlot0(const std::string& name) {
        // Index 0 is port 0, slot 0. Tests that loop over rows call this again with the same name
        // and overwrite the file before the next component opens it.
        app.paths[0] = Wide(PathOf(name));
        app.enabled[0] = true;
        return PathOf(name);
    }

    // A component whose cards are open.
    static Component OpenedComponent() {
        Component mcd(FileMcdComponentApi.Create(PluginId_Mcd));
        if (mcd) mcd->OpenCards(mcd.get(), 0);
        return mcd;
    }

    static Bytes FileBytes(const std::string& path) {
        Bytes bytes;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in
        // functions that return void. After a failed read the caller compares with whatever
        // `bytes` holds.
        EXPECT_TRUE(ReadFile(path, bytes)) << path;
        return bytes;
    }
    static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    static void Write(const std::string& path, const Bytes& bytes) {
        ASSERT_TRUE(HostTools::WriteFile(path, bytes.data(), bytes.size())) << path;
    }

    // Counts lines equal to the whole text, each comparison adding 0 or 1. A line that merely
    // contains the text does not count.
    int CountLines(const wxString& text) const {
        int n = 0;
        for (const wxString& line : console.Lines())
            n += line == text;
        return n;
    }
};

// ---- slots and names ----

TEST_F(McdFileTest, SlotIndexesMapToPortsSlotsAndDefaultNames) {
    struct Row {
        uint index, port, slot;
        bool multitap;
        const wxChar* name;
    };
    // Indexes 0 and 1 are the first slots of the two ports; the multitap slots follow, 2 to 4 for
    // port 0 and 5 to 7 for port 1. File names count ports and slots from 1 while the code counts
    // from 0: index 6 is port 1, slot 2, and its file is Multitap2-Slot03.
    const Row rows[] = {
        {0, 0, 0, false, L"Mcd001.ps2"},
        {1, 1, 0, false, L"Mcd002.ps2"},
        {2, 0, 1, true, L"Mcd-Multitap1-Slot02.ps2"},
        {3, 0, 2, true, L"Mcd-Multitap1-Slot03.ps2"},
        {4, 0, 3, true, L"Mcd-Multitap1-Slot04.ps2"},
        {5, 1, 1, true, L"Mcd-Multitap2-Slot02.ps2"},
        {6, 1, 2, true, L"Mcd-Multitap2-Slot03.ps2"},
        {7, 1, 3, true, L"Mcd-Multitap2-Slot04.ps2"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.index, McdSlotToIndex(row.port, row.slot)) << row.index;
        EXPECT_EQ(row.port, McdIndexToPort(row.index)) << row.index;
        EXPECT_EQ(row.slot, McdIndexToSlot(row.index)) << row.index;
        EXPECT_EQ(row.multitap, McdIsMultitapIndex(row.index)) << row.index;
        EXPECT_EQ(wxString(row.name), McdDefaultFileName(row.index)) << row.index;
    }
    // 8 is the first index past the table and gives an empty name.
    EXPECT_EQ(wxString(), McdDefaultFileName(8));
}

TEST_F(McdFileTest, ComponentTableNamesTestsCreatesAndDestroys) {
    const McdComponentApi& api = FileMcdComponentApi;
    EXPECT_STREQ("VezivUvor Mcd", api.GetName());
    const u8* version = static_cast<const u8*>(api.GetVersion());
    // The last four bytes are 4282 = 0x10BA with the low byte first: BA 10 00 00.
    const u8 expected[12] = {0, 0, 1, 0, 0, 0, 0, 0, 0xBA, 0x10, 0, 0}; // 0, 1, 0, 4282
    EXPECT_EQ(0, std::memcmp(expected, version, sizeof(expected)));
    // Of these sixteen kinds just 8 is accepted, and Create has to agree with IsKind by giving
    // null for the other fifteen.
    for (u32 kind = 0; kind < 16; ++kind) {
        EXPECT_EQ(kind == 8, api.IsKind(kind)) << kind;
        if (kind != 8) {
            EXPECT_EQ(nullptr, api.Create(kind)) << kind;
        }
    }
    // These three calls have no result to check; the test passes them by getting past them.
    api.Destroy(nullptr);
    api.Unused5();
    api.Unused6();

    Component mcd(api.Create(PluginId_Mcd));
    ASSERT_NE(nullptr, mcd);
    // Reads the component's struct as a plain array of pointers, which works because it holds
    // nothing but entries of pointer size. The size check on the next line keeps the loop over 29
    // entries within the struct.
    void* const* slots = reinterpret_cast<void* const*>(mcd.get());
    static_assert(sizeof(McdComponentBase) == 29 * sizeof(void*), "29 entry slots");
    for (int i = 0; i < 29; ++i) {
        // Eight entries are filled: 0, 1 and 15 to 20. The positions matter because a caller finds
        // an entry by its place in the struct, so adding, dropping or moving one breaks this test.
        const bool filled = i == 0 || i == 1 || (i >= 15 && i <= 20);
        EXPECT_EQ(filled, slots[i] != nullptr) << i;
    }
}

// ---- the card image ----

TEST_F(McdFileTest, PagesLandAfterTheHeaderThatTheFileLengthSelects) {
    struct Row {
        s64 length;
        u32 header;
    };
    // The header is chosen by exact file length. 131136 is 131072 + 64 and 134976 is 131072 +
    // 3904, so both hold 131072 bytes of data; one byte more than the first, 131137, already means
    // no header.
    const Row rows[] = {{131136, 64}, {134976, 3904}, {131137, 0}, {8650752, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        EXPECT_EQ(row.header, McdHeaderSize(row.length));
        const std::string path = UseSlot0("card.ps2");
        const Bytes before = Filled(size_t(row.length), 0xFF);
        Write(path, before);
        // Page 5 starts at data offset 2640. In the file that is 2704 with the 64-byte header,
        // 6544 with the 3904-byte one and 2640 without a header.
        const u32 k = 5 * McdPageBytes;
        const Bytes page = Pattern(McdPageBytes, 1);
        {
            Component mcd = OpenedComponent();
            ASSERT_TRUE(mcd->HasCard(mcd.get(), 0, 0));
            ASSERT_TRUE(mcd->WriteCard(mcd.get(), 0, 0, page.data(), k, int(page.size())));
            McdSizeInfo size = {};
            mcd->QuerySize(mcd.get(), 0, 0, &size);
            EXPECT_EQ(512, size.pageSize);
            EXPECT_EQ(16, size.eraseBlockPages);
            // The page count comes from the whole file length, header included, and is rounded
            // down: 134976 / 528 gives 255, while its 131072 data bytes alone would give 248.
            EXPECT_EQ(u32(row.length / 528), size.pageCount);

            Bytes back(page.size());
            ASSERT_TRUE(mcd->ReadCard(mcd.get(), 0, 0, back.data(), k, int(back.size())));
            EXPECT_EQ(page, back);
        }
        // The inner scope has ended, so the component is destroyed and the file can be compared in
        // full. That also shows that the header and the bytes around the page kept their 0xFF.
        Bytes expected = before;
        std::copy(page.begin(), page.end(), expected.begin() + row.header + k);
        EXPECT_EQ(expected, FileBytes(path));
    }
}

// A write can clear bits but not set them, so the result is stored AND written. Setting bits back
// to one takes an erase.
TEST_F(McdFileTest, WritesMergeLikeFlashAndWarnPerOffendingByte) {
    struct Row {
        const char* what;
        Bytes stored, written, result;
        int warnings;
    };
    // A byte earns a warning when it has a one where the stored byte has a zero. In the last row
    // 0x0F over 0xF0 and 0xF0 over 0x0F both do, but 0x03 over 0x33 only clears bits, so three
    // bytes give two warnings.
    const Row rows[] = {
        {"a one over a zero", {0xF0}, {0x0F}, {0x00}, 1},
        {"zeros over ones", {0xFF}, {0xF0}, {0xF0}, 0},
        {"an erased block", Filled(8448, 0xFF), Pattern(8448, 3), Pattern(8448, 3), 0},
        {"two offending bytes", {0xF0, 0x33, 0x0F}, {0x0F, 0x03, 0xF0}, {0x00, 0x03, 0x00}, 2},
    };
    const wxString warning = L"(FileMcd) Warning: writing to uncleared data.";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = UseSlot0("card.ps2");
        Bytes card = Filled(McdBlankCardBytes, 0xFF);
        const u32 at = 3 * McdEraseBlockBytes;
        std::copy(row.stored.begin(), row.stored.end(), card.begin() + at);
        Write(path, card);
        Component mcd = OpenedComponent();
        // Drops the lines printed while opening, so the count below covers the write alone.
        CapturedConsole::Clear();
        ASSERT_TRUE(
            mcd->WriteCard(mcd.get(), 0, 0, row.written.data(), at, int(row.written.size())));
        EXPECT_EQ(row.warnings, CountLines(warning));
        // Every line that the write printed must have the warning colour, so a message of another
        // colour fails here even when the count is right.
        for (const CapturedConsole::Line& line : console.Entries())
            EXPECT_EQ(Color_StrongOrange, line.color);
        Bytes back(row.result.size());
        ASSERT_TRUE(mcd->ReadCard(mcd.get(), 0, 0, back.data(), at, int(back.size())));
        EXPECT_EQ(row.result, back);
    }
}

// The card starts as zeros, so the ones that the erase sets stand out from what it must leave
// alone.
TEST_F(McdFileTest, EraseSetsOneBlockToOnes) {
    const std::string path = UseSlot0("card.ps2");
    Write(path, Filled(McdBlankCardBytes, 0x00));
    Component mcd = OpenedComponent();
    CapturedConsole::Clear();
    const u32 block = 7 * McdEraseBlockBytes;
    ASSERT_TRUE(mcd->EraseCardBlock(mcd.get(), 0, 0, block));

    // The buffer takes the block and one byte on each side: block 7 starts at 59136, so the read
    // covers 59135 to 67584. The first and last byte must still be zero, which catches an erase
    // that starts early or ends late. The 0x55 filling is neither 0x00 nor 0xFF, so bytes the read
    // did not fill show as well.
    Bytes back(McdEraseBlockBytes + 2, 0x55);
    ASSERT_TRUE(mcd->ReadCard(mcd.get(), 0, 0, back.data(), block - 1, int(back.size())));
    EXPECT_EQ(0x00, back.front());
    EXPECT_EQ(0x00, back.back());
    EXPECT_EQ(Filled(McdEraseBlockBytes, 0xFF), Bytes(back.begin() + 1, back.end() - 1));
    EXPECT_TRUE(console.Lines().empty());
}

// The checksum is the XOR of the card's 64-bit words, taken over whole chunks of 33792 bytes,
// which is four erase blocks. A chunk has 4224 words, an even number, so equal words cancel and a
// blank card gives 0.
TEST_F(McdFileTest, ChecksumXorsTheWordsOfWholeChunks) {
    const u64 w = 0x0123456789ABCDEFull;
    struct Row {
        const char* what;
        size_t length;
        bool setWord;
        unsigned char tail; // the bytes after the last whole chunk
        u64 sum;
    };
    // Changing one word of a blank card leaves an odd number of all-ones words, hence w ^ ~0. In
    // the last row the 600 tail bytes are 75 words of 0x5A bytes; as 75 is odd, they would turn
    // the sum into 0x5A5A5A5A5A5A5A5A if they were counted.
    const Row rows[] = {
        {"blank card", McdBlankCardBytes, false, 0xFF, 0},
        {"one word set", McdBlankCardBytes, true, 0xFF, w ^ ~0ull},
        {"tail after two chunks", 2 * 33792 + 600, false, 0x5A, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = UseSlot0("card.ps2");
        Bytes card = Filled(row.length, 0xFF);
        // Integer division rounds down to whole chunks: 68184 / 33792 is 2, so the tail starts at
        // 67584. A blank card is exactly 256 chunks and has no tail.
        const size_t whole = row.length / 33792 * 33792;
        std::fill(card.begin() + whole, card.end(), row.tail);
        Write(path, card);
        Component mcd = OpenedComponent();
        if (row.setWord) {
            // The word is copied in the host's byte order, so it reads back as the same number w.
            // It goes over erased bytes, so the merge keeps it unchanged.
            u8 word[8];
            std::memcpy(word, &w, 8);
            ASSERT_TRUE(mcd->WriteCard(mcd.get(), 0, 0, word, 8 * 1001, 8));
        }
        EXPECT_EQ(row.sum, mcd->CardChecksum(mcd.get(), 0, 0));
    }
}

// ---- opening the slots ----

TEST_F(McdFileTest, MissingCardIsCreatedBlankAtItsPath) {
    const std::string path = UseSlot0("Mcd001.ps2");
    // There is no file at the path yet; opening the slot has to make one.
    Component mcd = OpenedComponent();
    EXPECT_TRUE(mcd->HasCard(mcd.get(), 0, 0));
    McdSizeInfo size = {};
    mcd->QuerySize(mcd.get(), 0, 0, &size);
    // 8650752 bytes / 528 bytes per page.
    EXPECT_EQ(16384u, size.pageCount);
    EXPECT_EQ(0u, mcd->CardChecksum(mcd.get(), 0, 0));
    EXPECT_TRUE(console.Contains(L"(FileMcd) Creating new 8MB memory card: " + Wide(path)));
    EXPECT_TRUE(app.boxes.empty());
    // The blank card is built under this temporary name and renamed when complete, so nothing may
    // be left there.
    EXPECT_FALSE(Exists(path + ".tmp"));

    // The comparison file is made by shell tools, not by the code under test: `tr` turns 8650752
    // zero bytes into 0xFF (octal 377), and `cmp` checks every byte. The backslashes are doubled
    // once for C++ and once more for the double quotes around the script.
    const std::string blank = PathOf("blank");
    const HostTools::Result cmp =
        HostTools::Run("sh -c \"head -c 8650752 /dev/zero | tr '\\\\0' '\\\\377' > '" + blank +
                       "' && cmp '" + blank + "' '" + path + "'\"");
    EXPECT_EQ(0, cmp.status) << cmp.output;
}

// One slot's settings and file, and what opening it shows.
struct SlotCase {
    const char* what;
    std::function<std::string(const std::string& dir)> prepare; // the path to configure
    bool enabled;
    const wxChar* notes;         // after the path in the slot's line
    ConsoleColor color;          // of the slot's line
    bool creates;                // the "Creating new" line
    std::vector<wxString> boxes; // the messages' first lines
    bool hasCard;
    s64 lengthAfter; // of the configured path; -1 for none
};

// Each case prepares a path, opens slot 0 on it and checks the slot's line, the creation line, the
// message boxes, the card's presence and the file afterwards. A length of 0 is treated like no
// file and gets a blank card, while 4096 bytes are accepted as they are, though no full card is
// that short.
TEST_F(McdFileTest, OpeningSlotsFollowsTheirSettings) {
    const wxString cannotCreate = L"Could not create a memory card file: ";
    const wxString accessDenied = L"Access denied to memory card file: ";
    const auto existing = [](size_t length) {
        // `length` is captured by value because this lambda lives on in the case table after
        // `existing` has returned.
        return [length](const std::string& d) {
            const std::string path = d + "/card.ps2";
            Bytes bytes(length, 0x21);
            HostTools::WriteFile(path, bytes.data(), bytes.size());
            return path;
        };
    };
    const auto missing = [](const std::string& d) { return d + "/card.ps2"; };
    // The path ends in a slash, so its file name part is empty although the path itself is not.
    const auto noName = [](const std::string& d) { return d + "/"; };
    const auto inMissingFolder = [](const std::string& d) { return d + "/none/card.ps2"; };
    // A folder occupies the card's name. It counts as present, so no card is created, and opening
    // it as a file then fails: one box, not two.
    const auto folderInItsPlace = [](const std::string& d) {
        mkdir((d + "/card.ps2").c_str(), 0700);
        return d + "/card.ps2";
    };
    // A failed creation shows two boxes, since the slot is opened afterwards all the same and that
    // fails too. The order in the vector is the order of showing.
    const std::vector<wxString> none, both = {cannotCreate, accessDenied}, denied = {accessDenied};
    const wxChar* const off = L" [disabled]";
    const s64 blank = McdBlankCardBytes;
    // clang-format off
    const SlotCase cases[] = {
        {"an existing card", existing(4096), true, L"", Color_Green, false, none, true, 4096},
        {"a disabled card", existing(4096), false, off, Color_Gray, false, none, false, 4096},
        {"a missing card", missing, true, L"", Color_Green, true, none, true, blank},
        {"a card of length 0", existing(0), true, L"", Color_Green, true, none, true, blank},
        {"no file name", noName, true, L" [empty filename]", Color_Gray, false, none, false, -1},
        {"no file name, disabled", noName, false, L" [empty filename] [disabled]", Color_Gray,
         false, none, false, -1},
        {"a missing folder", inMissingFolder, true, L"", Color_Green, true, both, false, -1},
        {"a folder as the card", folderInItsPlace, true, L"", Color_Green, false, denied, false,
         -2},
    };
    // clang-format on
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, because they all use the name card.ps2 and a file left by
        // one would change the next.
        TempDir slotDir;
        const std::string path = c.prepare(slotDir.path());
        app.paths[0] = Wide(path);
        app.enabled[0] = c.enabled;
        app.boxes.clear();
        CapturedConsole::Clear();
        Component mcd = OpenedComponent();

        ASSERT_FALSE(console.Entries().empty());
        // The slot's line has to come before anything that creating or opening the card prints.
        const CapturedConsole::Line& line = console.Entries().front();
        EXPECT_EQ(L"McdSlot 0: " + Wide(path) + c.notes, line.text);
        EXPECT_EQ(c.color, line.color);
        EXPECT_EQ(c.creates, console.Has(L"(FileMcd) Creating new 8MB memory card: "));
        ASSERT_EQ(c.boxes.size(), app.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(L"ORLIX Message", app.boxes[i].caption);
            EXPECT_EQ(McdDialogButton_Ok, app.boxes[i].buttons);
            // A box's text is the message, the path and the notice that the slot was disabled,
            // with a blank line between the parts.
            EXPECT_EQ(c.boxes[i] + L"\n\n" + Wide(path) + L"\n\n" + FileMcd_DisabledCardNotice(0),
                      app.boxes[i].text);
        }
        EXPECT_EQ(c.hasCard, mcd->HasCard(mcd.get(), 0, 0));
        struct stat info;
        const bool there = stat(path.c_str(), &info) == 0;
        // -1 demands that no regular file is at the path; the folder named by the empty-filename
        // cases may be there. 0 or more demands that exact size. -2 skips both checks, as in the
        // case of a folder in the card's place.
        if (c.lengthAfter == -1) {
            EXPECT_TRUE(!there || S_ISDIR(info.st_mode));
        }
        if (c.lengthAfter >= 0) {
            ASSERT_TRUE(there);
            EXPECT_EQ(c.lengthAfter, s64(info.st_size));
        }
        EXPECT_FALSE(Exists(path + ".tmp"));
        // Only slot 1 is left; its line follows, with no file name.
        EXPECT_TRUE(console.Contains(L"McdSlot 1:  [empty filename] [disabled]"));
    }
}

TEST_F(McdFileTest, DisabledCardNoticeFallsBackToTheEnglishText) {
    // The number is printed as it is passed, so callers that pass an index get that index in the
    // text.
    EXPECT_EQ(L"The memory card in slot 3 has been automatically disabled.  You can correct the "
              L"problem\nand re-enable the memory card at any time using Config:Memory cards "
              L"from the main menu.",
              FileMcd_DisabledCardNotice(3));
}

TEST_F(McdFileTest, MultitapSlotsOpenOnlyWithTheirPortsMultitap) {
    // All eight slots get an enabled, existing card, so the multitap settings alone decide which
    // ones open. 1056 bytes are two pages, enough to count as an existing card and keep creation
    // lines out of the console.
    for (uint index = 0; index < McdSlotCount; ++index) {
        app.paths[index] = Wide(PathOf(std::string(McdDefaultFileName(index).utf8_str())));
        app.enabled[index] = true;
        Write(PathOf(std::string(McdDefaultFileName(index).utf8_str())), Filled(1056, 0xFF));
    }
    struct Row {
        bool tap0, tap1;
    };
    const Row rows[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.tap0) + std::to_string(row.tap1));
        EmuConfig.MultitapPort0_Enabled = row.tap0;
        EmuConfig.MultitapPort1_Enabled = row.tap1;
        CapturedConsole::Clear();
        Component mcd = OpenedComponent();
        std::vector<wxString> expected;
        for (uint index = 0; index < McdSlotCount; ++index) {
            // The first slot of a port does not depend on a multitap; the others follow the
            // setting of their own port.
            const bool on =
                !McdIsMultitapIndex(index) || (McdIndexToPort(index) == 0 ? row.tap0 : row.tap1);
            if (on) expected.push_back(wxString::Format(L"McdSlot %u: ", index) + app.paths[index]);
            EXPECT_EQ(on, mcd->HasCard(mcd.get(), McdIndexToPort(index), McdIndexToSlot(index)))
                << index;
        }
        // Compares the complete output: the open slots in index order and nothing for the rest. A
        // slot whose multitap is off is passed over silently, without even a "[disabled]" line.
        EXPECT_EQ(expected, console.Lines());
    }
}

TEST_F(McdFileTest, AnExistingCardIsNeverRecreated) {
    struct Row {
        const char* what;
        s64 (*sizeOf)(const char*);
    };
    // Creating a blank card over an existing one would wipe the user's saves. So neither a card
    // far shorter than usual nor a length that the file layer fails to give may be taken for an
    // empty or absent file.
    const Row rows[] = {
        {"a short card", McdFileOpsDefault.SizeOf},
        {"a length that cannot be told", [](const char*) { return s64(-2); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = UseSlot0("card.ps2");
        const Bytes card = Pattern(1000, 9);
        Write(path, card);
        // Replaced after the card is written and before it is opened, as opening is where the
        // length decides about creation.
        mcdFileOps.SizeOf = row.sizeOf;
        Component mcd = OpenedComponent();
        EXPECT_TRUE(mcd->HasCard(mcd.get(), 0, 0));
        EXPECT_FALSE(console.Has(L"Creating new"));
        mcd.reset();
        EXPECT_EQ(card, FileBytes(path));
        mcdFileOps = McdFileOpsDefault;
    }
}

// ---- a slot without a card ----

TEST_F(McdFileTest, AbsentCardReadsZerosAndIgnoresWrites) {
    // The settings are still at their defaults, so opening leaves every slot without a card.
    Component mcd = OpenedComponent();
    // The "Ignoring" lines appear only while the devel log is on; the end of the test shows the
    // same read printing nothing once it is off.
    SetDevelLogEnabled(true);
    CapturedConsole::Clear();
    // Port 0 slot 4 would alias the index of port 1 slot 1 if it were not refused.
    const uint places[][2] = {{0, 0}, {1, 0}, {1, 3}, {0, 4}, {2, 0}, {9, 0}};
    for (const auto& at : places) {
        SCOPED_TRACE(std::to_string(at[0]) + "," + std::to_string(at[1]));
        EXPECT_FALSE(mcd->HasCard(mcd.get(), at[0], at[1]));
        Bytes buffer(600, 0xAA);
        // Absent cards answer with success: a read fills the buffer with zeros, and writes and
        // erases are dropped but still return true. A caller must ask HasCard to tell that there
        // is no card.
        EXPECT_TRUE(mcd->ReadCard(mcd.get(), at[0], at[1], buffer.data(), 0, 600));
        EXPECT_EQ(Filled(600, 0), buffer);
        EXPECT_TRUE(mcd->WriteCard(mcd.get(), at[0], at[1], buffer.data(), 0, 600));
        EXPECT_TRUE(mcd->EraseCardBlock(mcd.get(), at[0], at[1], 0));
        EXPECT_EQ(0u, mcd->CardChecksum(mcd.get(), at[0], at[1]));
        McdSizeInfo size = {};
        mcd->QuerySize(mcd.get(), at[0], at[1], &size);
        EXPECT_EQ(512, size.pageSize);
        EXPECT_EQ(16, size.eraseBlockPages);
        // Without a card the size is that of a blank 8 MB one, not zero.
        EXPECT_EQ(16384u, size.pageCount);
        const std::vector<CapturedConsole::Line> lines = console.Entries();
        // One line each for the read, the write and the erase; HasCard, CardChecksum and QuerySize
        // print nothing.
        ASSERT_EQ(3u, lines.size());
        EXPECT_EQ(L"(FileMcd) Ignoring attempted read from disabled card.", lines[0].text);
        EXPECT_EQ(L"(FileMcd) Ignoring attempted save/write to disabled card.", lines[1].text);
        EXPECT_EQ(L"MemoryCard: Ignoring erase for disabled card.", lines[2].text);
        EXPECT_TRUE(console.AllErrors());
        CapturedConsole::Clear();
    }
    SetDevelLogEnabled(false);
    Bytes buffer(16, 0xAA);
    EXPECT_TRUE(mcd->ReadCard(mcd.get(), 0, 0, buffer.data(), 0, 16));
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(McdFileTest, SlotsOutsideTheTableNeverReachACard) {
    EmuConfig.MultitapPort1_Enabled = true;
    // Index 5 is port 1, slot 1. The file does not exist yet, so opening creates it as a blank
    // card.
    app.paths[5] = Wide(PathOf("tap.ps2"));
    app.enabled[5] = true;
    Component mcd = OpenedComponent();
    ASSERT_TRUE(mcd->HasCard(mcd.get(), 1, 1));
    const Bytes before = FileBytes(PathOf("tap.ps2"));
    Bytes zeros(528, 0);
    EXPECT_FALSE(mcd->HasCard(mcd.get(), 0, 4));
    EXPECT_TRUE(mcd->WriteCard(mcd.get(), 0, 4, zeros.data(), 0, 528));
    EXPECT_TRUE(mcd->EraseCardBlock(mcd.get(), 0, 4, 0));
    mcd.reset();
    EXPECT_EQ(before, FileBytes(PathOf("tap.ps2")));
}

TEST_F(McdFileTest, NegativeSizesAreRefusedWithAndWithoutACard) {
    const std::string path = UseSlot0("card.ps2");
    Write(path, Filled(McdBlankCardBytes, 0xFF));
    Component mcd = OpenedComponent();
    Bytes buffer(16, 0xAA);
    // Port 0 has a card and port 1 has none. The size is checked first in both cases: an absent
    // card would otherwise return true and zero the buffer, and here it returns false and leaves
    // the 0xAA bytes.
    for (uint port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(mcd->ReadCard(mcd.get(), port, 0, buffer.data(), 0, -1));
        EXPECT_FALSE(mcd->WriteCard(mcd.get(), port, 0, buffer.data(), 0, -1));
        EXPECT_EQ(Filled(16, 0xAA), buffer);
    }
    mcd.reset();
    EXPECT_EQ(Filled(McdBlankCardBytes, 0xFF), FileBytes(path));
}

// How many of the process's descriptors are open on `path`: only the card's own count, so
// that descriptors other code opens or closes meanwhile do not.
int DescriptorsOn(const std::string& path) {
    char wanted[PATH_MAX];
    // The links in /proc/self/fd show resolved paths, so the wanted path is resolved as well; a
    // folder reached through a symbolic link would otherwise never match. This fails when the file
    // does not exist, and -1 keeps that apart from a count of 0.
    if (!realpath(path.c_str(), wanted)) return -1;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    int count = 0;
    while (const dirent* entry = readdir(fds)) {
        // readlink writes no terminating zero, so one byte is kept back for it.
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        // "." and ".." are not links, so readlink fails on them and they are skipped here.
        if (n <= 0) continue;
        target[n] = 0;
        count += std::strcmp(target, wanted) == 0;
    }
    closedir(fds);
    return count;
}

TEST_F(McdFileTest, OpeningAgainWithoutClosingKeepsOneHandlePerCard) {
    UseSlot0("card.ps2");
    const std::string card = PathOf("card.ps2");
    Write(card, Filled(McdBlankCardBytes, 0xFF));
    EXPECT_EQ(0, DescriptorsOn(card));
    Component mcd = OpenedComponent();
    EXPECT_EQ(1, DescriptorsOn(card));
    // The second OpenCards has to close the stream of the first; if it just replaced the pointer,
    // the count below would be 2.
    mcd->OpenCards(mcd.get(), 0);
    EXPECT_TRUE(mcd->HasCard(mcd.get(), 0, 0));
    EXPECT_EQ(1, DescriptorsOn(card));
    mcd->CloseCards(mcd.get());
    EXPECT_EQ(0, DescriptorsOn(card));
    // Destroying the component closes what is still open.
    mcd->OpenCards(mcd.get(), 0);
    EXPECT_EQ(1, DescriptorsOn(card));
    mcd.reset();
    EXPECT_EQ(0, DescriptorsOn(card));
}

// ---- users' data ----

TEST_F(McdFileTest, WritesAndErasesStayInsideTheCardsData) {
    struct Row {
        const char* what;
        size_t length;
        bool erase;
        u32 offset;
        int size; // of a write
        bool accepted;
    };
    // Offsets count from the start of the card's data, not of the file. So the limit is the whole
    // length for a card without a header, but 131136 - 64 = 131072 for one with a 64-byte header.
    const u32 end8 = McdBlankCardBytes;
    const u32 endHeader = 131136 - 64;
    // A range may end exactly at the limit and not one byte later. The offsets near 4 GB guard the
    // sum: 0xFFFFFFF0 + 16 wraps to 0 in 32 bits and 0xFFFFFFF0 + 8448 wraps to 8432, and both
    // would look like valid ends.
    const Row rows[] = {
        {"write ending at the end", McdBlankCardBytes, false, end8 - 528, 528, true},
        {"write one byte further", McdBlankCardBytes, false, end8 - 527, 528, false},
        {"write starting at the end", McdBlankCardBytes, false, end8, 1, false},
        {"erase ending at the end", McdBlankCardBytes, true, end8 - 8448, 0, true},
        {"erase one byte further", McdBlankCardBytes, true, end8 - 8447, 0, false},
        {"write at 0xFFFFFFF0", McdBlankCardBytes, false, 0xFFFFFFF0u, 16, false},
        {"erase at 0xFFFFFFF0", McdBlankCardBytes, true, 0xFFFFFFF0u, 0, false},
        {"header: write ending at the end", 131136, false, endHeader - 528, 528, true},
        {"header: write one byte further", 131136, false, endHeader - 527, 528, false},
        {"header: erase ending at the end", 131136, true, endHeader - 8448, 0, true},
        {"header: erase one byte further", 131136, true, endHeader - 8447, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = UseSlot0("card.ps2");
        const Bytes before = Filled(row.length, 0x00);
        Write(path, before);
        Component mcd = OpenedComponent();
        const Bytes data = Filled(size_t(row.size), 0x00);
        const bool done = row.erase
                              ? mcd->EraseCardBlock(mcd.get(), 0, 0, row.offset)
                              : mcd->WriteCard(mcd.get(), 0, 0, data.data(), row.offset, row.size);
        EXPECT_EQ(row.accepted, done);
        mcd.reset();
        const Bytes after = FileBytes(path);
        // The length must not change even when a call is refused, as a write past the end would
        // make the file grow.
        ASSERT_EQ(before.size(), after.size());
        if (!row.accepted) {
            EXPECT_EQ(before, after);
        }
        if (row.accepted && row.erase) {
            // The block's place in the file is its offset plus the header: for the erase at the
            // end of the 131136-byte card, 64 + 122624 = 122688, and 8448 bytes later the file
            // ends.
            const size_t at = McdHeaderSize(s64(row.length)) + row.offset;
            EXPECT_EQ(Filled(8448, 0xFF), Bytes(after.begin() + at, after.begin() + at + 8448));
        }
    }
}

TEST_F(McdFileTest, ReadsPastTheEndGiveWhatIsThere) {
    const std::string path = UseSlot0("card.ps2");
    Write(path, Pattern(McdBlankCardBytes, 2));
    Component mcd = OpenedComponent();
    Bytes buffer(16, 0xAA);
    // A read that starts past the end fails and leaves the buffer alone.
    EXPECT_FALSE(mcd->ReadCard(mcd.get(), 0, 0, buffer.data(), 0xFFFFFFF0u, 16));
    EXPECT_EQ(Filled(16, 0xAA), buffer);
    // A read that starts inside and runs over the end succeeds with what there is: 4 of the 16
    // bytes arrive and the other 12 keep their 0xAA. A write over the same range would be refused
    // as a whole.
    EXPECT_TRUE(mcd->ReadCard(mcd.get(), 0, 0, buffer.data(), McdBlankCardBytes - 4, 16));
    const Bytes card = Pattern(McdBlankCardBytes, 2);
    EXPECT_EQ(Bytes(card.end() - 4, card.end()), Bytes(buffer.begin(), buffer.begin() + 4));
    EXPECT_EQ(Filled(12, 0xAA), Bytes(buffer.begin() + 4, buffer.end()));
    mcd.reset();
    EXPECT_EQ(card, FileBytes(path));
}

// File-layer failures injected into one call; each gives false and leaves the card as it was
// or with the write complete, never in between.
namespace inject {
size_t ShortRead(void* dest, size_t size, size_t count, FILE* file) {
    // One item fewer than asked, which is how fread reports trouble; a request for a single item
    // reads nothing.
    return count > 1 ? fread(dest, size, count - 1, file) : 0;
}
size_t FailedWrite(const void*, size_t, size_t, FILE*) {
    return 0;
}
size_t HalfWrite(const void* src, size_t size, size_t count, FILE* file) {
    // The first half really goes to the file, so the failure leaves a partly written file behind.
    fwrite(src, size, count / 2, file);
    return count / 2;
}
int FailedFlush(FILE* file) {
    // The data is really flushed and only the result is false. That is why the rows with a failed
    // flush expect the new data in the card.
    fflush(file);
    return EOF;
}
int FailedClose(FILE* file) {
    // The stream is really closed, so the caller must not touch it again, although the call
    // reports failure.
    fclose(file);
    return EOF;
}
} // namespace inject

TEST_F(McdFileTest, FileLayerFailuresReturnFalseAndKeepTheCardWhole) {
    struct Row {
        const char* what;
        bool erase;
        std::function<void(McdFileOps&)> inject;
        const wxChar* message;
        bool written; // the card after the failure holds the new data, else the old
    };
    // A write needs the old bytes for the merge, so a short read stops it before anything is
    // changed. A failed write puts nothing in the file, so the old data stays. After a failed
    // flush the new data is there, yet the call still returns false.
    const Row rows[] = {
        {"short read of the old contents", false,
         [](McdFileOps& ops) { ops.Read = inject::ShortRead; }, L"Read error on file '%s'", false},
        {"failed write", false, [](McdFileOps& ops) { ops.Write = inject::FailedWrite; },
         L"Write error on file '%s'", false},
        {"failed flush", false, [](McdFileOps& ops) { ops.Flush = inject::FailedFlush; },
         L"Write error on file '%s'", true},
        {"failed erase write", true, [](McdFileOps& ops) { ops.Write = inject::FailedWrite; },
         L"Write error on file '%s'", false},
        {"failed erase flush", true, [](McdFileOps& ops) { ops.Flush = inject::FailedFlush; },
         L"Write error on file '%s'", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = UseSlot0("card.ps2");
        const Bytes before = Pattern(McdBlankCardBytes, 4);
        Write(path, before);
        Component mcd = OpenedComponent();
        const u32 at = 9 * McdEraseBlockBytes;
        // Zeros give zeros whatever the merge finds, so the expected page does not depend on the
        // old pattern.
        const Bytes page = Filled(McdPageBytes, 0x00);
        CapturedConsole::Clear();
        // Injected after opening, so the failure hits just the one call below; it is taken out
        // again before the card is closed.
        row.inject(mcdFileOps);
        const bool done = row.erase
                              ? mcd->EraseCardBlock(mcd.get(), 0, 0, at)
                              : mcd->WriteCard(mcd.get(), 0, 0, page.data(), at, int(page.size()));
        mcdFileOps = McdFileOpsDefault;
        EXPECT_FALSE(done);
        EXPECT_TRUE(console.Contains(wxString::Format(row.message, Wide(path))));
        mcd.reset();

        Bytes expected = before;
        if (row.written && row.erase)
            std::fill(expected.begin() + at, expected.begin() + at + McdEraseBlockBytes, 0xFF);
        if (row.written && !row.erase)
            std::fill(expected.begin() + at, expected.begin() + at + McdPageBytes, 0x00);
        EXPECT_EQ(expected, FileBytes(path));
    }
}

TEST_F(McdFileTest, BlankCardThatCannotBeMadeWholeLeavesNoFile) {
    struct Row {
        const char* what;
        std::function<void(McdFileOps&)> inject;
    };
    // Static because the write function is a lambda without captures, which can reach a static
    // counter but not a local one.
    static int writes;
    const Row rows[] = {
        {"a write halfway",
         [](McdFileOps& ops) {
             // Set back on injection, so that the count starts with this row's first write.
             writes = 0;
             ops.Write = [](const void* src, size_t size, size_t count, FILE* file) {
                 // Writes 1 to 511 succeed, so a good part of the temporary file exists when the
                 // 512th stops in the middle.
                 return ++writes == 512 ? inject::HalfWrite(src, size, count, file)
                                        : fwrite(src, size, count, file);
             };
         }},
        {"the flush", [](McdFileOps& ops) { ops.Flush = inject::FailedFlush; }},
        {"the close", [](McdFileOps& ops) { ops.Close = inject::FailedClose; }},
        {"the rename",
         [](McdFileOps& ops) { ops.Rename = [](const char*, const char*) { return -1; }; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = UseSlot0("Mcd001.ps2");
        app.boxes.clear();
        // Injected before opening, unlike in the test above, because the blank card is created
        // while the slot opens.
        row.inject(mcdFileOps);
        Component mcd = OpenedComponent();
        mcdFileOps = McdFileOpsDefault;
        EXPECT_FALSE(mcd->HasCard(mcd.get(), 0, 0));
        ASSERT_EQ(2u, app.boxes.size());
        EXPECT_TRUE(app.boxes[0].text.StartsWith(L"Could not create a memory card file: "));
        EXPECT_TRUE(app.boxes[1].text.StartsWith(L"Access denied to memory card file: "));
        // A partial file under the card's own name would count as an existing card at the next
        // opening and would not be created again. The temporary file has to go too, even when it
        // was complete and only the rename failed.
        EXPECT_FALSE(Exists(path));
        EXPECT_FALSE(Exists(path + ".tmp"));
    }
}

TEST_F(McdFileTest, FailedCloseForgetsTheFileAndReportsIt) {
    const std::string path = UseSlot0("card.ps2");
    Write(path, Filled(McdBlankCardBytes, 0xFF));
    Component mcd = OpenedComponent();
    CapturedConsole::Clear();
    // Only the close fails, and it does release the stream; the component must drop its pointer in
    // spite of the error.
    mcdFileOps.Close = inject::FailedClose;
    mcd->CloseCards(mcd.get());
    mcdFileOps = McdFileOpsDefault;
    EXPECT_TRUE(console.Contains(L"can't close file '" + Wide(path) + L"'"));
    EXPECT_TRUE(console.AllErrors());
    // The stream is gone: later calls see an absent card instead of a freed stream.
    EXPECT_FALSE(mcd->HasCard(mcd.get(), 0, 0));
    Bytes zeros(16, 0);
    EXPECT_TRUE(mcd->WriteCard(mcd.get(), 0, 0, zeros.data(), 0, 16));
    EXPECT_EQ(0u, mcd->CardChecksum(mcd.get(), 0, 0));
    // Destroying the component closes the cards that are still open. As the failed one is already
    // forgotten, its stream is not closed a second time.
    mcd.reset();
    EXPECT_EQ(Filled(McdBlankCardBytes, 0xFF), FileBytes(path));
}

// Data still in a stdio buffer is lost when a process ends through _exit. The page can be in the
// file afterwards only if WriteCard flushed it before returning.
TEST_F(McdFileTest, WrittenPageSurvivesAProcessThatEndsWithoutClosing) {
    const std::string path = UseSlot0("card.ps2");
    Write(path, Filled(McdBlankCardBytes, 0xFF));
    const Bytes page = Pattern(McdPageBytes, 7);
    const u32 at = 40 * McdPageBytes;
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    // The child leaves through _exit and never returns into gtest, so it neither reports results
    // of its own nor removes the parent's temporary folder. Its exit status carries the result of
    // the write.
    if (child == 0) {
        Component mcd = OpenedComponent();
        const bool written = mcd->WriteCard(mcd.get(), 0, 0, page.data(), at, int(page.size()));
        _exit(written ? 0 : 1); // no close, no destructor, no stdio clean-up
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // Tells a normal end from a crash; the exit status has a meaning only for a normal end.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    Bytes expected = Filled(McdBlankCardBytes, 0xFF);
    std::copy(page.begin(), page.end(), expected.begin() + at);
    EXPECT_EQ(expected, FileBytes(path));
}

// ---- through the plugin manager ----

TEST_F(McdFileTest, PluginManagerDrivesTheComponentFromInitToShutdown) {
    // Follows the order of calls the manager needs: Load, Init, Open, use, Close, Shutdown,
    // Unload. The component exists from Init to Shutdown, its cards only from Open to Close.
    const std::string path = UseSlot0("Mcd001.ps2");
    Write(path, Filled(McdBlankCardBytes, 0xFF));
    RecordingSet rec;
    {
        SysCorePlugins plugins;
        plugins.SetSettingsDir(L"/cfg");
        plugins.SetLogDir(L"/logs/");
        plugins.Load(rec.files);
        ASSERT_TRUE(plugins.AllLoaded());
        EXPECT_EQ(nullptr, CurrentMcdComponent);

        plugins.Init();
        ASSERT_NE(nullptr, CurrentMcdComponent);
        // After Init the component is there but its slots are not open, so even the configured
        // card counts as absent.
        EXPECT_FALSE(plugins.McdIsPresent(0, 0));

        plugins.Open();
        EXPECT_TRUE(console.Contains(L"McdSlot 0: " + Wide(path)));
        EXPECT_TRUE(plugins.McdIsPresent(0, 0));
        EXPECT_FALSE(plugins.McdIsPresent(1, 0));
        McdSizeInfo size = {};
        plugins.McdGetSizeInfo(0, 0, size);
        EXPECT_EQ(16384u, size.pageCount);

        const Bytes page = Pattern(McdPageBytes, 5);
        const u32 at = 100 * McdPageBytes;
        EXPECT_TRUE(plugins.McdSave(0, 0, page.data(), at, int(page.size())));
        Bytes back(page.size());
        EXPECT_TRUE(plugins.McdRead(0, 0, back.data(), at, int(back.size())));
        EXPECT_EQ(page, back);
        // A blank card would give 0, so the sum reflects the page just saved.
        EXPECT_NE(0u, plugins.McdGetCRC(0, 0));
        // Block 2 covers bytes 16896 to 25343 and the saved page starts at 52800, so the erase
        // leaves the page alone. The block was blank already, which is why the expected file
        // differs from a blank card by the page only.
        EXPECT_TRUE(plugins.McdEraseBlock(0, 0, 2 * McdEraseBlockBytes));
        // The offset is the card's length, the first one past the data, and the refusal comes
        // through the manager as false.
        EXPECT_FALSE(plugins.McdEraseBlock(0, 0, McdBlankCardBytes));

        Bytes expected = Filled(McdBlankCardBytes, 0xFF);
        std::copy(page.begin(), page.end(), expected.begin() + at);
        plugins.Close();
        EXPECT_FALSE(plugins.McdIsPresent(0, 0));
        EXPECT_EQ(expected, FileBytes(path));

        EXPECT_TRUE(plugins.Shutdown());
        EXPECT_EQ(nullptr, CurrentMcdComponent);
        plugins.Unload();
    }
    TakeCalls();
}

} // namespace
