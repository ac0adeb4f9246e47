// The ISO 9660 reader against genisoimage's images and isoinfo's view of them, and against
// crafted images that must end in a clear error.

#include "CdvdAccess.h"
#include "ConsoleCapture.h"
#include "IsoImageSupport.h"
#include "System/Plugins.h"
#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

using IsoImage::FileSectorReader;
using IsoImage::ListedEntry;

// Checks how IsoFSDirectory and IsoFSFile list folders, resolve paths, read files and refuse
// damaged images, with a SectorReader supplying the sectors. The images come from three places:
// file trees built by genisoimage and compared with isoinfo, descriptor sectors held in memory,
// and a good image with a few fields patched. The fixtures build on one another: the base owns the
// temporary directory, and derived ones add an image and sometimes a reader, so their SetUp must
// call the base first. The last tests put the same kind of image behind the global disc source
// pointer and read it through IsoFSCdvdReader.
std::string Narrow(const wxString& s) {
    std::string out;
    // Each character is cut down to one char, so the result is faithful for the plain ASCII names
    // used here and not for wider text.
    for (wxChar c : s)
        out += char(c);
    return out;
}

class IsoFSImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HostTools::Require("genisoimage") || !HostTools::Require("isoinfo")) return;
        // A failed ASSERT returns from this function alone, so a derived SetUp has to check
        // HasFatalFailure before it uses the directory.
        ASSERT_TRUE(m_dir.ok());
    }

    // As a base member it is destroyed after the members of derived fixtures, so their readers go
    // before the directory does.
    HostTools::TempDir m_dir;
};

// ---- the walk: every directory as isoinfo lists it, every file as isoinfo extracts it ----

struct ImageCase {
    const char* label;
    // Extra genisoimage arguments, handed to Tree::Make as they stand.
    const char* options;
    std::function<void(IsoImage::Tree&)> build;
    // The expected file system code: 1 for plain ISO 9660, 2 for Joliet.
    int fsCode;
};

// GoogleTest finds this overload by argument type and prints the label for a parameter; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.label;
}

void BuildRoot120(IsoImage::Tree& t) {
    // 120 records of 44 bytes: three sectors, each ending in zero padding.
    for (int i = 0; i < 120; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "F%03d.TXT", i);
        // The sizes run from 0 to below 300 without repeating: 0 for the first file, 37 for the
        // second, 296 for i = 8 and 33 for i = 9. A mixed-up record therefore shows as a wrong
        // length, and one file is empty.
        t.AddFile(name, size_t(i * 37 % 300));
    }
}

void BuildDeepAndSizes(IsoImage::Tree& t) {
    std::string path;
    for (const char* level : {"D1", "D2", "D3", "D4", "D5", "D6"}) {
        // The path keeps growing, so the folders nest six deep with one file at each level:
        // D1/AT_D1.BIN, then D1/D2/AT_D2.BIN and so on.
        path += std::string(level) + "/";
        t.AddFile(path + "AT_" + level + ".BIN", 100);
    }
    // Empty, one byte, the three sizes around a 2048-byte sector, and a file of many sectors that
    // ends five bytes into its last one.
    for (size_t size : {size_t(0), size_t(1), size_t(2047), size_t(2048), size_t(2049),
                        size_t(3 * 1024 * 1024 + 5)})
        t.AddFile("S" + std::to_string(size) + ".BIN", size);
}

void BuildLongNames(IsoImage::Tree& t) {
    // These names exceed the 8.3 form, so the tree belongs with the -iso-level 2 option, which
    // lets genisoimage keep them.
    t.AddFile("A_LONGER_NAME_OF_30_CHARS.DATA", 3000);
    t.AddFile("SUBFOLDER_WITH_LONG_NAME/ANOTHER_LONG_FILE_NAME.TXT", 10);
}

// The trees are reused under different options: -J adds the Joliet descriptor that changes the
// expected code to 2, and -N drops the ";1" version suffix from the names.
const ImageCase kImages[] = {
    {"root120", "", BuildRoot120, 1},
    {"deep_and_sizes", "", BuildDeepAndSizes, 1},
    {"iso_level2", "-iso-level 2", BuildLongNames, 1},
    {"joliet", "-J", BuildDeepAndSizes, 2},
    {"no_version", "-N", BuildRoot120, 1},
};

class IsoFSWalkTest : public IsoFSImageTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(IsoFSWalkTest, EveryDirectoryAndFileEqualsIsoinfo) {
    if (HasFatalFailure()) return;
    const ImageCase& c = GetParam();
    IsoImage::Tree tree(m_dir);
    c.build(tree);
    const std::string image = m_dir / "walk.iso";
    ASSERT_TRUE(tree.Make(image, c.options));
    // The listing maps a directory path ending in "/" to its entries in order; the walk must build
    // its paths in the same form to find them.
    const auto listing = IsoImage::List(image);
    ASSERT_FALSE(listing.empty());

    FileSectorReader reader(image);
    ASSERT_TRUE(reader.ok());
    IsoFSDirectory root(reader);
    EXPECT_EQ(c.fsCode, root.GetFsType());

    size_t dirsSeen = 0, filesSeen = 0;
    // A std::function, because the lambda has to call itself by name. A failed ASSERT inside it
    // leaves just the current directory's call, and the parent goes on with its next entry.
    std::function<void(const IsoFSDirectory&, const std::string&)> walk =
        [&](const IsoFSDirectory& dir, const std::string& path) {
            ++dirsSeen;
            const auto it = listing.find(path);
            ASSERT_NE(listing.end(), it) << path;
            const std::vector<ListedEntry>& expected = it->second;
            // Checked before the loop, which indexes both lists with the same i.
            ASSERT_EQ(expected.size(), dir.GetCount()) << path;
            for (size_t i = 0; i < expected.size(); ++i) {
                const IsoDirectoryEntry& e = dir.EntryAt(int(i));
                SCOPED_TRACE(path + expected[i].name);
                EXPECT_EQ(expected[i].name, Narrow(e.name));
                EXPECT_EQ(expected[i].isDir, e.IsDir());
                EXPECT_EQ(expected[i].size, e.length);
                // Comparing the start sector too catches a record that has the right name and size
                // but points at other data.
                EXPECT_EQ(expected[i].extent, e.extent);
                // These two are compared like other entries but not entered: "." leads back to the
                // same directory, and the walk would not end.
                if (e.name == L"." || e.name == L"..") continue;
                if (e.IsDir()) {
                    IsoFSDirectory sub(reader, e);
                    walk(sub, path + Narrow(e.name) + "/");
                    continue;
                }
                ++filesSeen;
                std::vector<unsigned char> want;
                ASSERT_TRUE(IsoImage::Extract(image, path + Narrow(e.name), m_dir / "x.bin", want));
                IsoFSFile file(reader, e);
                ASSERT_EQ(want.size(), file.GetLength());
                // Odd-sized pieces cross every sector boundary at a different offset.
                std::vector<unsigned char> got(want.size() + 1000);
                size_t at = 0;
                for (s32 n; (n = file.Read(got.data() + at, 1000)) > 0;)
                    at += size_t(n);
                // Cutting the buffer to the bytes really read makes the comparison below check the
                // length as well as the contents.
                got.resize(at);
                EXPECT_TRUE(file.IsEof());
                EXPECT_TRUE(want == got) << "contents differ, " << at << " bytes read";
            }
        };
    walk(root, "/");
    // A folder the walk did not enter would fail none of the checks inside it, so the totals are
    // compared too.
    EXPECT_EQ(listing.size(), dirsSeen);
    EXPECT_GT(filesSeen, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, IsoFSWalkTest, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                             // The label becomes part of the test's name, which GoogleTest limits
                             // to letters, digits and underscores; a new row's label must keep to
                             // that.
                             return std::string(info.param.label);
                         });

// ---- lookups ----

class IsoFSLookupTest : public IsoFSImageTest {
protected:
    void SetUp() override {
        IsoFSImageTest::SetUp();
        if (HasFatalFailure()) return;
        IsoImage::Tree tree(m_dir);
        // The first line ends in CR LF and the second in LF alone, which gives the ReadLine test
        // both kinds of line end.
        tree.AddText("SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_000.00;1\r\nVER = 1.00\n");
        tree.AddFile("VIDEO_TS/VIDEO_TS.IFO", 4100);
        // 5000 bytes are two full sectors and 904 bytes of a third, so the seek test meets both
        // sector boundaries and a partly filled last sector.
        tree.AddFile("SLUS_000.00", 5000);
        m_image = m_dir / "lookup.iso";
        ASSERT_TRUE(tree.Make(m_image));
        // The fixture owns the reader and the tests pass it on by reference, so it has to outlive
        // the directories and files made from it.
        m_reader.reset(new FileSectorReader(m_image));
    }

    std::string m_image;
    std::unique_ptr<FileSectorReader> m_reader;
};

TEST_F(IsoFSLookupTest, PathsResolveByDosRulesAndExactNames) {
    if (HasFatalFailure()) return;
    IsoFSDirectory root(*m_reader);
    // The expected entries come from single-name lookups, one directory at a time. FindFile must
    // then reach the same entries from a full path.
    const IsoDirectoryEntry ifo =
        IsoFSDirectory(*m_reader, root.GetEntry(L"VIDEO_TS")).GetEntry(L"VIDEO_TS.IFO;1");
    const IsoDirectoryEntry cnf = root.GetEntry(L"SYSTEM.CNF;1");
    const IsoDirectoryEntry videoTs = root.GetEntry(L"VIDEO_TS");
    struct Row {
        const wchar_t* path;
        const IsoDirectoryEntry* found; // null: not found
        const wchar_t* missingName;     // the stream name of the FileNotFound
    };
    // An empty path is not an error: it must give an entry equal to a default-constructed one.
    const IsoDirectoryEntry empty;
    // The rows fix these rules: a leading device name or backslash is dropped, both slashes
    // separate folders, "." and ".." are followed, and a name must match in case and version
    // suffix. A failed lookup names the component that was missing, such as "video_ts", not the
    // whole path.
    const Row rows[] = {
        {L"SYSTEM.CNF;1", &cnf, nullptr},
        {L"\\SYSTEM.CNF;1", &cnf, nullptr},
        {L"cdrom0:\\SYSTEM.CNF;1", &cnf, nullptr},
        {L"cdrom0:SYSTEM.CNF;1", &cnf, nullptr},
        {L"SYSTEM.CNF", nullptr, L"SYSTEM.CNF"},
        {L"system.cnf;1", nullptr, L"system.cnf;1"},
        {L"VIDEO_TS/VIDEO_TS.IFO;1", &ifo, nullptr},
        {L"VIDEO_TS\\VIDEO_TS.IFO;1", &ifo, nullptr},
        {L"cdrom0:/VIDEO_TS\\VIDEO_TS.IFO;1", &ifo, nullptr},
        {L"VIDEO_TS/./VIDEO_TS.IFO;1", &ifo, nullptr},
        {L"VIDEO_TS/../SYSTEM.CNF;1", &cnf, nullptr},
        {L"VIDEO_TS/", &videoTs, nullptr},
        {L"", &empty, nullptr},
        {L"video_ts/VIDEO_TS.IFO;1", nullptr, L"video_ts"},
        {L"NOPE\\X;1", nullptr, L"NOPE"},
        // A folder component that names a file: the whole path.
        {L"SYSTEM.CNF;1\\X;1", nullptr, L"SYSTEM.CNF;1\\X;1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.path));
        if (row.found) {
            const IsoDirectoryEntry e = root.FindFile(row.path);
            EXPECT_EQ(row.found->name, e.name);
            EXPECT_EQ(row.found->extent, e.extent);
            EXPECT_EQ(row.found->length, e.length);
            continue;
        }
        try {
            root.FindFile(row.path);
            // Reached when the lookup returned normally, which would otherwise pass in silence.
            ADD_FAILURE() << "found";
        } catch (const Exception::FileNotFound& ex) {
            EXPECT_EQ(wxString(row.missingName), ex.StreamName);
        }
    }
    // IndexOf searches one directory and does not descend, so a file that exists inside VIDEO_TS
    // is missing here.
    EXPECT_THROW(root.IndexOf(L"VIDEO_TS.IFO;1"), Exception::FileNotFound);
    EXPECT_EQ(L"ISO9660", IsoFSDirectory::FsName(1));
    EXPECT_EQ(L"Joliet", IsoFSDirectory::FsName(2));
    EXPECT_EQ(L"Unrecognized Code (0x1f)", IsoFSDirectory::FsName(0x1f));
}

TEST_F(IsoFSLookupTest, ReadLineEndsAtEachLineEndAndStopsAtTheEnd) {
    if (HasFatalFailure()) return;
    IsoFSFile file(*m_reader, wxString(L"cdrom0:\\SYSTEM.CNF;1"));
    // CR and LF each end a line, so the CR LF after the first line yields an empty line before
    // VER.
    const char* lines[] = {"BOOT2 = cdrom0:\\SLUS_000.00;1", "", "VER = 1.00"};
    for (const char* line : lines)
        EXPECT_EQ(line, file.ReadLine());
    EXPECT_TRUE(file.IsEof());
    // At the end of the file ReadLine gives an empty string, which looks like a blank line;
    // callers tell them apart with IsEof. ReadByte throws instead.
    EXPECT_EQ("", file.ReadLine());
    EXPECT_THROW(file.ReadByte(), Exception::EndOfStream);
}

// ---- reading a file: sector loads, seeks, the end ----

TEST_F(IsoFSLookupTest, ReadsLoadOnlyTheFilesSectorsAndSeekLandsOnTheRightByte) {
    if (HasFatalFailure()) return;
    IsoFSDirectory root(*m_reader);
    const std::vector<unsigned char> data = IsoImage::Contents("SLUS_000.00", 5000);
    IsoFSFile file(root, L"SLUS_000.00;1");
    ASSERT_EQ(5000u, file.GetLength());
    // The first and last byte of each sector's range, the last byte of the file, its end, and a
    // position well past it.
    const u32 positions[] = {0, 1, 2047, 2048, 2049, 4095, 4096, 4999, 5000, 9000};
    for (u32 pos : positions) {
        SCOPED_TRACE(pos);
        file.Seek(pos);
        // A seek past the end stops at the end: 9000 becomes 5000, and the read that follows
        // returns 0.
        const u32 at = std::min(pos, 5000u);
        EXPECT_EQ(at, file.GetPosition());
        std::vector<unsigned char> rest(6000);
        const s32 n = file.Read(rest.data(), 6000);
        // The request is larger than the file, so the count must be cut to what is left: from 2049
        // that is 2951 bytes.
        ASSERT_EQ(s32(5000 - at), n);
        EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + n, data.begin() + at));
        EXPECT_TRUE(file.IsEof());
    }
    // The last byte can still be read; the call after it has none left and must throw, not return
    // a filler value.
    file.Seek(4999);
    EXPECT_EQ(data[4999], file.ReadByte());
    EXPECT_THROW(file.ReadByte(), Exception::EndOfStream);
}

TEST_F(IsoFSImageTest, WholeSectorFilesReadInOneCallAndEmptyFilesReadNoSector) {
    if (HasFatalFailure()) return;
    IsoImage::Tree tree(m_dir);
    tree.AddFile("EXACT.BIN", 4096);
    tree.AddFile("EMPTY.BIN", 0);
    const std::string image = m_dir / "exact.iso";
    ASSERT_TRUE(tree.Make(image));
    FileSectorReader reader(image);
    IsoFSDirectory root(reader);

    IsoFSFile exact(root, L"EXACT.BIN;1");
    std::vector<unsigned char> got(4096);
    // The sector after the file is never read, not even by the read at the end.
    reader.failAt.push_back(exact.GetEntry().extent + 2);
    EXPECT_EQ(4096, exact.Read(got.data(), 4096));
    EXPECT_TRUE(got == IsoImage::Contents("EXACT.BIN", 4096));
    // At the end of the file, and for a zero or negative length, Read returns 0 and does not
    // throw.
    EXPECT_EQ(0, exact.Read(got.data(), 4096));
    EXPECT_EQ(0, exact.Read(got.data(), 0));
    EXPECT_EQ(0, exact.Read(got.data(), -5));

    const IsoDirectoryEntry emptyEntry = root.GetEntry(L"EMPTY.BIN;1");
    // Taken after the lookup, whose own directory reads must not count, so that opening the empty
    // file is measured alone.
    const u64 before = reader.reads;
    IsoFSFile empty(reader, emptyEntry);
    EXPECT_EQ(before, reader.reads);
    EXPECT_TRUE(empty.IsEof());
    EXPECT_EQ(0, empty.Read(got.data(), 10));
}

// ---- the volume descriptors: the scan ends at a failed read, the block count, 64 ----

// Sectors held in memory; every sector not set reads as the fill sector.
class MemorySectorReader : public SectorReader {
public:
    s32 GetBlockCount() const override { return blocks; }
    bool ReadSector(u8* buffer, u32 sector) override {
        // Counted before the failure check, so refused reads are part of the totals the tests
        // compare.
        ++reads;
        // This comes before the map lookup, so a sector that was set explicitly still fails once
        // it lies at or past failFrom.
        if (sector >= failFrom) return false;
        const auto it = sectors.find(sector);
        const std::vector<u8>& src = it != sectors.end() ? it->second : fill;
        // A full sector is copied whatever the source, so `fill` and each vector put in the map
        // must hold at least IsoSectorSize bytes.
        std::memcpy(buffer, src.data(), IsoSectorSize);
        return true;
    }

    // Practically unlimited by default, so the block count ends a scan just in the rows that lower
    // it.
    s32 blocks = 0x7FFFFFFF;
    u32 failFrom = 0xFFFFFFFF;
    std::map<u32, std::vector<u8>> sectors;
    std::vector<u8> fill = std::vector<u8>(IsoSectorSize, 0);
    u64 reads = 0;
};

// A volume descriptor of the type; a primary one's root directory is one sector at 40
// whose records are "." and "..".
std::vector<u8> Descriptor(u8 type, const char* id = "CD001") {
    std::vector<u8> d(IsoSectorSize, 0);
    d[0] = type;
    // Exactly five bytes are copied, so an identifier passed in must have at least five
    // characters.
    std::memcpy(&d[1], id, 5);
    // Types other than 1 get no root record. In the row with a supplementary descriptor, the two
    // root entries can therefore come only from the primary's sector 40.
    if (type == 1) {
        // The root's directory record is embedded at byte 156: length 34, start sector 40 at
        // offset 2, size at offset 10 with the low byte first, the directory flag at 25 and a
        // one-byte name.
        u8* root = &d[156];
        root[0] = 34;
        root[2] = 40;
        root[10] = 0x00;
        root[11] = 0x08; // 2048 bytes
        root[25] = 2;
        root[32] = 1;
    }
    return d;
}

std::vector<u8> RootSector() {
    std::vector<u8> s(IsoSectorSize, 0);
    for (int i = 0; i < 2; ++i) {
        // Two 34-byte records back to back, at 0 and 34, both pointing at sector 40 itself. The
        // zero at byte 68 is where the next record's length would be, so the listing stops at two.
        u8* r = &s[size_t(34 * i)];
        r[0] = 34;
        r[2] = 40;
        r[11] = 0x08;
        r[25] = 2;
        r[32] = 1;
        // The one-byte names 0 and 1 are how ISO 9660 writes "." and "..".
        r[33] = u8(i);
    }
    return s;
}

TEST(IsoFSDescriptorTest, ScanEndsAtTerminatorFailedReadBlockCountOrSixtyFourDescriptors) {
    struct Row {
        const char* label;
        std::function<void(MemorySectorReader&)> setUp;
        bool rootFound;
        int fsCode;
        // An upper limit, not an exact count; its purpose is to catch a scan that runs on.
        u64 maxReads;        // descriptor reads plus the root directory's one sector
        const wchar_t* line; // a line the scan must have written, or null
    };
    // Descriptors start at sector 16. With a terminator at 18 the scan reads 16, 17 and 18 and
    // then the root's sector, which gives the limit of 4.
    const Row rows[] = {
        {"terminator first", [](MemorySectorReader& r) { r.sectors[16] = Descriptor(255); }, false,
         1, 1, nullptr},
        {"primary, supplementary, terminator",
         [](MemorySectorReader& r) {
             r.sectors[16] = Descriptor(1);
             r.sectors[17] = Descriptor(2);
             r.sectors[18] = Descriptor(255);
         },
         true, 2, 4, L"(IsoFS) Block 0x11: Extended partition info."},
        {"bad identifier", [](MemorySectorReader& r) { r.sectors[16] = Descriptor(1, "CD002"); },
         false, 1, 1, L"(IsoFS) Invalid partition descriptor encountered at block 0x10: 'CD002'"},
        {"unknown type, then terminator",
         [](MemorySectorReader& r) {
             r.sectors[16] = Descriptor(1);
             r.sectors[17] = Descriptor(7);
             r.sectors[18] = Descriptor(255);
         },
         true, 1, 4, L"(IsoFS) Unknown partition type ID=7, encountered at block 0x11"},
        // A source whose every sector is a primary descriptor: no terminator ever comes.
        {"endless descriptors", [](MemorySectorReader& r) { r.fill = Descriptor(1); }, true, 1,
         64 + 1, nullptr},
        {"read fails after the primary",
         [](MemorySectorReader& r) {
             // With descriptors everywhere, nothing but the failing read can stop the scan. Sector
             // 16 succeeds, 17 fails, and the root's sector 40 then fails as well: three reads.
             r.fill = Descriptor(1);
             r.failFrom = 17;
         },
         false, 1, 3, L"(IsoFS) Could not read the partition descriptor at block 0x11."},
        {"truncated after the primary",
         [](MemorySectorReader& r) {
             // A count of 17 leaves sector 16 as the last one that exists, so the scan gets one
             // descriptor and the root at 40 lies outside the image.
             r.fill = Descriptor(1);
             r.blocks = 17;
         },
         false, 1, 2, nullptr},
        {"no sectors at all", [](MemorySectorReader& r) { r.blocks = 0; }, false, 1, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CapturedConsole console;
        MemorySectorReader reader;
        row.setUp(reader);
        // Set after the row's own setup and for each row, so a missing root is due to the
        // descriptors or a refused read and not to an absent directory sector.
        reader.sectors[40] = RootSector();
        try {
            IsoFSDirectory root(reader);
            // Reaching this point means the constructor did not throw, so a row that expects
            // failure has to fail here.
            EXPECT_TRUE(row.rootFound);
            EXPECT_EQ(row.fsCode, root.GetFsType());
            EXPECT_EQ(2u, root.GetCount());
        } catch (const Exception::FileNotFound& ex) {
            // A failed read or a truncated image still ends in a clear error: the root's
            // sector cannot be read.
            EXPECT_FALSE(row.rootFound) << Narrow(ex.FormatDiagnosticMessage());
            // The rows with a limit of 0 or 1 are those in which no primary descriptor was found,
            // and their error must name the file system itself. The others found a root record and
            // failed while reading its sector.
            if (row.maxReads <= 1) {
                EXPECT_EQ(wxString(L"IsoFileSystem"), ex.StreamName);
                EXPECT_EQ(wxString(L"IsoFS could not find the root directory on the ISO image."),
                          ex.DiagMsg);
            }
        } catch (const Exception::BadStream& ex) {
            EXPECT_FALSE(row.rootFound) << Narrow(ex.FormatDiagnosticMessage());
        }
        EXPECT_LE(reader.reads, row.maxReads);
        if (row.line) {
            EXPECT_TRUE(console.Contains(row.line)) << Narrow(console.Text());
        }
    }
}

TEST(IsoFSDescriptorTest, FileSystemLineOnlyWithTheDeveloperLog) {
    MemorySectorReader reader;
    reader.sectors[16] = Descriptor(1);
    reader.sectors[17] = Descriptor(2);
    reader.sectors[18] = Descriptor(255);
    reader.sectors[40] = RootSector();
    // The reader keeps no position between reads, so both passes can use the same one and differ
    // in the log switch alone.
    for (bool devel : {false, true}) {
        SCOPED_TRACE(devel);
        CapturedConsole console;
        // The switch is global, and the line under test is written while the directory is being
        // built, so it is on around the constructor and off again before the checks.
        SetDevelLogEnabled(devel);
        IsoFSDirectory root(reader);
        SetDevelLogEnabled(false);
        EXPECT_TRUE(console.Contains(L"(IsoFS) Block 0x10: Primary partition info."));
        // The partition lines appear in both passes; the file system line must follow the switch.
        EXPECT_EQ(devel, console.Contains(L"(IsoFS) Filesystem is Joliet"))
            << Narrow(console.Text());
    }
}

// ---- crafted images: a valid image patched ----

class IsoFSCraftedTest : public IsoFSImageTest {
protected:
    void SetUp() override {
        IsoFSImageTest::SetUp();
        if (HasFatalFailure()) return;
        IsoImage::Tree tree(m_dir);
        tree.AddFile("A.TXT", 3);
        // Three sectors, so a patched start or size affects a file that takes more than one sector
        // to read.
        tree.AddFile("BIG.BIN", 5000);
        // With "." and ".." SUB has four records, B.TXT third and C.TXT last. The expected entry
        // counts of the damaged listings depend on this order.
        tree.AddFile("SUB/B.TXT", 10);
        tree.AddFile("SUB/C.TXT", 20);
        BuildRoot120Into(tree, "MANY");
        m_image = m_dir / "base.iso";
        ASSERT_TRUE(tree.Make(m_image));
    }
    static void BuildRoot120Into(IsoImage::Tree& t, const std::string& folder) {
        for (int i = 0; i < 120; ++i) {
            char name[16];
            std::snprintf(name, sizeof(name), "F%03d.TXT", i);
            t.AddFile(folder + "/" + name, 1);
        }
    }

    // The undamaged image; tests patch a copy and leave this file as it was.
    std::string m_image;
};

enum class Outcome {
    RootBadStream, // building the root directory throws Exception::BadStream
    SubBadStream,  // looking up "SUB/B.TXT;1" throws Exception::BadStream
    ReadBadStream, // reading BIG.BIN;1 to its end throws Exception::BadStream
    SubErrorLine,  // SUB lists the given entries and writes an error line
    RootErrorLine, // the root lists the given entries and writes an error line
    ManyListed,    // MANY lists the given entry count without an error line
};

struct CraftedCase {
    const char* label;
    // Changes the image's bytes in memory before they are written out as a new file.
    std::function<void(IsoImage::Patch&)> patch;
    Outcome outcome;
    // The entry count expected by the three outcomes that still produce a listing; rows that end
    // in an exception leave it 0.
    size_t entries;
};

void PrintTo(const CraftedCase& c, std::ostream* os) {
    *os << c.label;
}

// Returns the byte offset of SUB's record in the image, so callers reach a field by adding its
// place in the record: 0 for the length, 2 for the start sector, 10 for the size, 32 for the name
// length.
size_t Sub(const IsoImage::Patch& p) {
    return p.FindRecord(IsoImage::Patch::RootRecord(), "SUB");
}
size_t InSub(const IsoImage::Patch& p, const char* name) {
    // Looks SUB up first, so this has to run before a patch damages SUB's own record.
    return p.FindRecord(Sub(p), name);
}

// A listing stops at its first bad record and keeps what came before it: a damaged C.TXT leaves
// ".", ".." and B.TXT, three entries, and a damaged B.TXT leaves two. A length of 33 is the
// closest failing value, since the fixed fields take 33 bytes and a name needs at least one more.
const CraftedCase kCrafted[] = {
    {"directory extent past the end",
     [](IsoImage::Patch& p) { p.SetBoth32(Sub(p) + 2, 0x7FFFFF00); }, Outcome::SubBadStream, 0},
    {"root extent past the end",
     [](IsoImage::Patch& p) { p.SetBoth32(IsoImage::Patch::RootRecord() + 2, 0x7FFFFF00); },
     Outcome::RootBadStream, 0},
    {"file extent past the end",
     [](IsoImage::Patch& p) {
         p.SetBoth32(p.FindRecord(IsoImage::Patch::RootRecord(), "BIG.BIN;1") + 2, 0x7FFFFFF0);
     },
     Outcome::ReadBadStream, 0},
    // MANY holds 122 records over three sectors; its second sector starts with L = 0 now:
    // that sector's records are lost, the third sector's are still read.
    {"sector starting with L = 0",
     [](IsoImage::Patch& p) {
         const size_t many = p.FindRecord(IsoImage::Patch::RootRecord(), "MANY");
         // The start sector plus one is MANY's second sector, and its first byte is a record
         // length. The sectors hold 47, 46 and 29 records: 68 + 45 * 44 fills the first exactly,
         // and 46 records of 44 bytes fit the second. Losing the second leaves 76.
         p.bytes[size_t(p.Le32(many + 2) + 1) * IsoSectorSize] = 0;
     },
     Outcome::ManyListed, 122 - 46},
    {"record length 1", [](IsoImage::Patch& p) { p.bytes[InSub(p, "C.TXT;1")] = 1; },
     Outcome::SubErrorLine, 3},
    {"record length 33", [](IsoImage::Patch& p) { p.bytes[InSub(p, "C.TXT;1")] = 33; },
     Outcome::SubErrorLine, 3},
    // The root now ends 10 bytes into its third record.
    {"record past the directory",
     [](IsoImage::Patch& p) { p.SetBoth32(IsoImage::Patch::RootRecord() + 10, 34 + 34 + 10); },
     Outcome::RootErrorLine, 2},
    {"name past its record", [](IsoImage::Patch& p) { p.bytes[InSub(p, "B.TXT;1") + 32] = 200; },
     Outcome::SubErrorLine, 2},
    {"file size 0xFFFFFFFF",
     [](IsoImage::Patch& p) {
         // The record claims almost 4 GiB in a far smaller image, so the file's range cannot be
         // served to its end.
         p.SetBoth32(p.FindRecord(IsoImage::Patch::RootRecord(), "BIG.BIN;1") + 10, 0xFFFFFFFF);
     },
     Outcome::ReadBadStream, 0},
    {"directory size 0xFFFFFFFF", [](IsoImage::Patch& p) { p.SetBoth32(Sub(p) + 10, 0xFFFFFFFF); },
     Outcome::SubBadStream, 0},
    {"root size 0xFFFFFFFF",
     [](IsoImage::Patch& p) { p.SetBoth32(IsoImage::Patch::RootRecord() + 10, 0xFFFFFFFF); },
     Outcome::RootBadStream, 0},
    // Only the primary descriptor is left: no terminator, no directory sectors.
    {"truncated, no terminator", [](IsoImage::Patch& p) { p.Truncate(17 * IsoSectorSize); },
     Outcome::RootBadStream, 0},
};

class IsoFSCraftedImageTest : public IsoFSCraftedTest,
                              public ::testing::WithParamInterface<CraftedCase> {};

// The exception's class is Exception::BadStream itself (not a missing file) and it names
// the sector or the directory it refused.
void ExpectPlainBadStream(const std::function<void()>& act) {
    // The more specific classes are caught first. If they derive from BadStream, a handler for it
    // placed above them would accept them as the expected error.
    try {
        act();
        ADD_FAILURE() << "no error";
    } catch (const Exception::FileNotFound& ex) {
        ADD_FAILURE() << "FileNotFound: " << Narrow(ex.FormatDiagnosticMessage());
    } catch (const Exception::EndOfStream& ex) {
        ADD_FAILURE() << "EndOfStream: " << Narrow(ex.FormatDiagnosticMessage());
    } catch (const Exception::BadStream& ex) {
        // The message must give a sector number in hex, so a user can tell where the image is
        // damaged.
        EXPECT_NE(wxNOT_FOUND, ex.DiagMsg.Find(L"sector 0x")) << Narrow(ex.DiagMsg);
    }
}

TEST_P(IsoFSCraftedImageTest, EndsInItsError) {
    if (HasFatalFailure()) return;
    const CraftedCase& c = GetParam();
    IsoImage::Patch patch(m_image);
    c.patch(patch);
    const std::string crafted = m_dir / "crafted.iso";
    ASSERT_TRUE(patch.Write(crafted));
    FileSectorReader reader(crafted);
    // Created before a directory is built, because the error lines are written during
    // construction.
    CapturedConsole console;

    switch (c.outcome) {
    case Outcome::RootBadStream:
        ExpectPlainBadStream([&] { IsoFSDirectory root(reader); });
        break;
    case Outcome::SubBadStream:
        ExpectPlainBadStream([&] { IsoFSDirectory(reader).FindFile(L"SUB/B.TXT;1"); });
        break;
    case Outcome::ReadBadStream:
        ExpectPlainBadStream([&] {
            // Opening is inside the checked call as well, so the error may come from the
            // constructor or from a later read.
            IsoFSFile file(reader, wxString(L"BIG.BIN;1"));
            std::vector<u8> piece(65536);
            // If the reads end normally with 0, the loop stops and the helper reports the missing
            // error.
            while (file.Read(piece.data(), s32(piece.size())) > 0) {
            }
        });
        break;
    case Outcome::SubErrorLine:
    case Outcome::RootErrorLine: {
        IsoFSDirectory root(reader);
        // Stays null for the root outcome, which is how the line below picks the directory to
        // check.
        std::unique_ptr<IsoFSDirectory> sub;
        if (c.outcome == Outcome::SubErrorLine)
            sub.reset(new IsoFSDirectory(reader, root.GetEntry(L"SUB")));
        const IsoFSDirectory& dir = sub ? *sub : root;
        EXPECT_EQ(c.entries, dir.GetCount());

        EXPECT_TRUE(console.Has(L"(IsoFS) Invalid directory record")) << Narrow(console.Text());
        break;
    }
    case Outcome::ManyListed: {
        IsoFSDirectory many(reader, IsoFSDirectory(reader).GetEntry(L"MANY"));
        EXPECT_EQ(c.entries, many.GetCount());
        // F119 is the last record and lies in the third sector, so finding it proves that the
        // listing went on after the lost sector.
        EXPECT_NO_THROW(many.GetEntry(L"F119.TXT;1"));
        EXPECT_FALSE(console.Has(L"Invalid directory record")) << Narrow(console.Text());
        break;
    }
    }
    // Every outcome is reached by reading each sector of the image at most a few times.
    EXPECT_LE(reader.reads, u64(reader.GetBlockCount()) * 4 + 64);
}

INSTANTIATE_TEST_SUITE_P(Patched, IsoFSCraftedImageTest, ::testing::ValuesIn(kCrafted),
                         [](const ::testing::TestParamInfo<CraftedCase>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(u8(*p)) ? *p : '_';
                             return name;
                         });

// ---- the active disc source as the sector reader ----

// A disc source's entry points serving an image file; every call is recorded.
struct FakeCdvdSource {
    // The source is a table of plain function pointers with no context argument, so the state they
    // need sits in statics behind accessors that return references.
    static FileSectorReader*& Image() {
        static FileSectorReader* image = nullptr;
        return image;
    }
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    static s32& TdResult() {
        static s32 result = 0;
        return result;
    }
    static int32_t VOXA_CALLBACK GetTD(uint8_t track, CdvdTD* td) {
        Calls().push_back("getTD(" + std::to_string(track) + ")");
        // The block count is filled in whatever the track and even when TdResult reports failure,
        // so a reader that ignored the result would still see a plausible size.
        td->lsn = u32(Image()->GetBlockCount());
        td->type = 0;
        return TdResult();
    }
    static int32_t VOXA_CALLBACK ReadSector(uint8_t* buffer, uint32_t lsn, int32_t mode) {
        // Recorded before the answer is chosen, so failed reads are listed too.
        Calls().push_back("readSector(" + std::to_string(lsn) + ", " + std::to_string(mode) + ")");
        // A source answers a positive value for a read it still completed.
        if (lsn == 0) return 1;
        return Image()->ReadSector(buffer, lsn) ? 0 : -1;
    }
};

class IsoFSCdvdReaderTest : public IsoFSLookupTest {
protected:
    void SetUp() override {
        // The base builds the image and the reader that the fake source serves from, so it must
        // run first.
        IsoFSLookupTest::SetUp();
        m_saved = CdvdActiveSource;
        // Starting from the no-disc table keeps its remaining entry points in place; the next
        // lines replace the two used here.
        m_source = CdvdNoDiscApi;
        m_source.getTD = &FakeCdvdSource::GetTD;
        m_source.readSector = &FakeCdvdSource::ReadSector;
        CdvdActiveSource = &m_source;
        FakeCdvdSource::Image() = m_reader.get();
        // The call list and the result are statics that survive from one test to the next.
        FakeCdvdSource::Calls().clear();
        FakeCdvdSource::TdResult() = 0;
    }
    void TearDown() override {
        // The global pointer refers to a member of this fixture and would dangle once the fixture
        // is destroyed.
        CdvdActiveSource = m_saved;
        FakeCdvdSource::Image() = nullptr;
    }

    const CdvdSourceApi* m_saved = nullptr;
    CdvdSourceApi m_source = {};
};

TEST_F(IsoFSCdvdReaderTest, ReadsMode3SectorsAndTakesTheSizeFromTrackZero) {
    if (HasFatalFailure()) return;
    IsoFSCdvdReader cdvd;
    EXPECT_EQ(m_reader->GetBlockCount(), cdvd.GetBlockCount());
    // One call after both construction and the size query: the constructor does not contact the
    // source.
    EXPECT_EQ(std::vector<std::string>{"getTD(0)"}, FakeCdvdSource::Calls());

    u8 sector[IsoSectorSize];
    EXPECT_TRUE(cdvd.ReadSector(sector, 0)); // a positive answer is not a failure
    EXPECT_TRUE(cdvd.ReadSector(sector, 16));
    EXPECT_EQ(0, std::memcmp(sector + 1, "CD001", 5));
    // Sectors count from 0, so the block count itself is the first sector past the end.
    EXPECT_FALSE(cdvd.ReadSector(sector, u32(m_reader->GetBlockCount())));
    // Index 0 is the size query and index 1 the read of sector 0, so index 2 is the read of sector
    // 16, made in mode 3.
    EXPECT_EQ("readSector(16, 3)", FakeCdvdSource::Calls()[2]);

    IsoFSFile file(cdvd, wxString(L"cdrom0:\\SYSTEM.CNF;1"));
    EXPECT_EQ("BOOT2 = cdrom0:\\SLUS_000.00;1", file.ReadLine());

    // A source that cannot give its size has no sectors to read.
    FakeCdvdSource::TdResult() = -1;
    // The same reader gave a valid size above, so this 0 shows that the size is asked for again
    // and not remembered.
    EXPECT_EQ(0, cdvd.GetBlockCount());
    // With no sectors to scan there is no descriptor to find, which ends in a missing root and not
    // in a bad stream.
    EXPECT_THROW(IsoFSDirectory root(cdvd), Exception::FileNotFound);
}

} // namespace
