// Disc image files built at test time: one synthetic ISO (a recognisable pattern in every
// sector, "CD001" at sector 16) re-framed into every layout the detection knows, split
// into parts, packed into indexed dumps, written back by the block dump, and crafted to
// break the reader. Every read is held against the sector it must deliver.

#include "ConsoleCapture.h"
#include "HostTools.h"
#include "IsoFile.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using HostTools::TempDir;
typedef std::vector<u8> Bytes;

const u32 kUser = 2048;

// The user data of sector s: its number in the first 4 bytes, then a run that starts at a
// value of its own. Sector 16 is the primary volume descriptor with the root record's
// length at byte 166.
Bytes UserData(u32 sector, u16 rootLength = 2048) {
    Bytes data(kUser);
    for (u32 i = 0; i < kUser; ++i)
        data[i] = static_cast<u8>(sector * 7 + i);
    std::memcpy(data.data(), &sector, 4);
    if (sector == 16) {
        data[0] = 1;
        std::memcpy(&data[1], "CD001", 5);
        data[166] = rootLength & 0xFF;
        data[167] = rootLength >> 8;
    }
    return data;
}

// The image of `sectors` sectors framed in blocks of `blockSize` bytes with the user data
// at `dataAt` inside each block; the rest of every block is filled with a byte of the
// sector, so that a raw read shows whether the frame came through.
Bytes MakeImage(u32 sectors, u32 blockSize, u32 dataAt, u16 rootLength = 2048) {
    Bytes image;
    image.reserve(static_cast<size_t>(sectors) * blockSize);
    for (u32 s = 0; s < sectors; ++s) {
        Bytes block(blockSize, static_cast<u8>(0xA0 + s));
        const Bytes data = UserData(s, rootLength);
        std::memcpy(&block[dataAt], data.data(), kUser);
        image.insert(image.end(), block.begin(), block.end());
    }
    return image;
}

std::string Write(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir / name;
    EXPECT_TRUE(HostTools::WriteFile(path, bytes.data(), bytes.size()));
    return path;
}

Bytes ReadBlock(isoFile& iso, u32 sector, u8 fill = 0xEE) {
    Bytes buffer(IsoSectorBufferSize, fill);
    iso.ReadBlockChecked(buffer.data(), sector);
    return buffer;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + from, bytes.begin() + from + count);
}

u8 Bcd(u32 v) {
    return static_cast<u8>(v / 10 * 16 + v % 10);
}

Bytes CdHeader(u32 sector) {
    const u32 lsn = sector + 150;
    return {Bcd(lsn / 4500), Bcd(lsn / 75 % 60), Bcd(lsn % 75), 2};
}

// A file of `size` bytes holding only the given chunks; the rest is a hole.
bool WriteSparse(const std::string& path, s64 size,
                 const std::vector<std::pair<s64, Bytes>>& chunks) {
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_LARGEFILE, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate64(fd, size) == 0;
    for (const auto& chunk : chunks)
        ok = ok && pwrite64(fd, chunk.second.data(), chunk.second.size(), chunk.first) ==
                       static_cast<ssize_t>(chunk.second.size());
    return close(fd) == 0 && ok;
}

s64 FileSize(const std::string& path) {
    struct stat64 st;
    return stat64(path.c_str(), &st) == 0 ? st.st_size : -1;
}

void Put32(Bytes& bytes, u32 value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<u8>(value >> (8 * i)));
}

Bytes Bdv2Header(u32 blockSize, u32 blocks, u32 blockOffset) {
    Bytes header = {'B', 'D', 'V', '2'};
    Put32(header, blockSize);
    Put32(header, blocks);
    Put32(header, blockOffset);
    return header;
}

// An indexed dump of 2048-byte user blocks, records in the order given; each record's data
// is the sector's user data with its first byte replaced by `tag`, so that a repeated
// sector shows which record was read.
struct Record {
    u32 sector;
    u8 tag;
};
Bytes MakeBdv2(u32 blocks, const std::vector<Record>& records, u16 rootLength = 2048) {
    Bytes dump = Bdv2Header(kUser, blocks, 24);
    for (const Record& r : records) {
        Put32(dump, r.sector);
        Bytes data = UserData(r.sector, rootLength);
        if (r.sector != 16) data[0] = r.tag;
        dump.insert(dump.end(), data.begin(), data.end());
    }
    return dump;
}

// ---- layouts ----

struct LayoutCase {
    const char* name;
    u32 blockSize;
    u32 dataAt; // user data inside each block of the file
    u32 leadIn; // bytes before block 0
    u32 cut;    // bytes missing at the start
    s32 offset; // detected layout
    s32 blockOffset;
};

const LayoutCase kLayoutCases[] = {
    {"plain 2048", 2048, 0, 0, 0, 0, 24},
    {"raw 2336", 2336, 8, 0, 0, 0, 16},
    {"raw 2352", 2352, 24, 0, 0, 0, 0},
    {"raw 2448", 2448, 24, 0, 0, 0, 0},
    {"2048 with lead-in", 2048, 0, 307200, 0, 307200, 24},
    {"2352 with lead-in", 2352, 24, 307200, 0, 307200, 0},
    {"2448 with lead-in", 2448, 24, 307200, 0, 307200, 0},
    {"2048 missing 8 bytes", 2048, 0, 0, 8, -8, 24},
    {"2352 missing 8 bytes", 2352, 24, 0, 8, -8, 0},
    {"2448 missing 8 bytes", 2448, 24, 0, 8, -8, 0},
};

TEST(IsoFileLayouts, EachLayoutIsDetectedWithItsRowAndDeliversUserDataAtByte24) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Large enough that every probe before the right one finds block 16 inside the file.
    const u32 sectors = 200;
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        Bytes image(c.leadIn, 0);
        const Bytes framed = MakeImage(sectors, c.blockSize, c.dataAt);
        image.insert(image.end(), framed.begin(), framed.end());
        image.erase(image.begin(), image.begin() + c.cut);
        const std::string path = Write(dir, "image.bin", image);

        CapturedConsole console;
        isoFile iso;
        iso.Open(path);
        EXPECT_EQ(c.blockSize, iso.blockSize);
        EXPECT_EQ(c.offset, iso.offset);
        EXPECT_EQ(c.blockOffset, iso.blockOffset);
        EXPECT_EQ(ISOTYPE_CD, iso.type);
        EXPECT_EQ(1u, iso.partCount);
        EXPECT_EQ(image.size() / c.blockSize, iso.blocks);
        EXPECT_TRUE(console.Has(wxString(L"isoFile open ok: ") + path));
        EXPECT_TRUE(console.Has(L"Image type  = CD"));
        EXPECT_TRUE(console.Has(L"Fileparts   = 1"));

        for (u32 s : {1u, 16u, 17u, sectors - 2}) {
            SCOPED_TRACE(s);
            const Bytes block = ReadBlock(iso, s);
            EXPECT_EQ(UserData(s), Slice(block, 24, kUser));
            EXPECT_EQ(CdHeader(s), Slice(block, 12, 4));
            // Before the block: zeros, but for the CD header.
            for (s32 i = 0; i < c.blockOffset; ++i)
                if (i < 12 || i > 15) {
                    EXPECT_EQ(0, block[i]) << "byte " << i;
                }
        }
    }
}

// Block 0 of an image missing its first 8 bytes starts before the file: what the file holds
// comes through and the missing bytes read as zeros.
TEST(IsoFileLayouts, BlockZeroOfAShiftedImageReadsWhatExistsAndZerosTheMissingBytes) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const LayoutCase& c : kLayoutCases) {
        if (c.cut == 0) continue;
        SCOPED_TRACE(c.name);
        Bytes image = MakeImage(200, c.blockSize, c.dataAt);
        const Bytes block0(image.begin(), image.begin() + c.blockSize);
        image.erase(image.begin(), image.begin() + c.cut);
        const std::string path = Write(dir, "shifted.bin", image);

        isoFile iso;
        iso.Open(path);
        ASSERT_EQ(-8, iso.offset);
        ReadBlock(iso, 17); // leaves the stream somewhere else first
        const Bytes block = ReadBlock(iso, 0);
        Bytes expected(block0);
        std::memset(expected.data(), 0, c.cut);
        Bytes got = Slice(block, c.blockOffset, c.blockSize);
        // The CD header overwrites bytes 12 to 15 of the buffer.
        for (u32 i = 12; i < 16; ++i)
            if (i >= static_cast<u32>(c.blockOffset))
                got[i - c.blockOffset] = expected[i - c.blockOffset];
        EXPECT_EQ(expected, got);
    }
}

TEST(IsoFileLayouts, RawBlocksComeThroughUnchangedExceptTheCdHeader) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        u16 rootLength;
        s32 type;
    };
    for (const Case c : {Case{2048, ISOTYPE_CD}, Case{4096, ISOTYPE_DVD}}) {
        SCOPED_TRACE(c.rootLength);
        const Bytes image = MakeImage(40, 2352, 24, c.rootLength);
        isoFile iso;
        iso.Open(Write(dir, "raw.bin", image));
        ASSERT_EQ(c.type, iso.type);
        Bytes block = Slice(ReadBlock(iso, 20), 0, 2352);
        Bytes expected = Slice(image, 20 * 2352, 2352);
        if (c.type == ISOTYPE_CD) {
            EXPECT_EQ(CdHeader(20), Slice(block, 12, 4));
            std::memcpy(&expected[12], &block[12], 4);
        }
        EXPECT_EQ(expected, block);
    }
}

TEST(IsoFileLayouts, RootRecordLengthSelectsCdOrDvdAndOnlyCdsGetTheHeader) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        u16 rootLength;
        s32 type;
        const wchar_t* name;
    };
    const Case cases[] = {
        {2048, ISOTYPE_CD, L"Image type  = CD"},
        {4096, ISOTYPE_DVD, L"Image type  = DVD"},
        {2049, ISOTYPE_DVD, L"Image type  = DVD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rootLength);
        CapturedConsole console;
        isoFile iso;
        iso.Open(Write(dir, "plain.iso", MakeImage(40, 2048, 0, c.rootLength)));
        EXPECT_EQ(c.type, iso.type);
        EXPECT_TRUE(console.Has(c.name));
        // Sector 1000 - 150 checks the BCD minute/second/frame carry.
        const Bytes block = ReadBlock(iso, 30);
        EXPECT_EQ(c.type == ISOTYPE_CD ? CdHeader(30) : Bytes(4, 0), Slice(block, 12, 4));
        EXPECT_EQ(Bytes(12, 0), Slice(block, 0, 12));
        EXPECT_EQ(UserData(30), Slice(block, 24, kUser));
    }
    EXPECT_STREQ(L"illegal media", IsoImageTypeName(0));
    EXPECT_STREQ(L"Audio CD", IsoImageTypeName(3));
    EXPECT_STREQ(L"illegal media", IsoImageTypeName(4));
}

TEST(IsoFileLayouts, CdHeaderCarriesMinutesSecondsAndFramesInBcd) {
    EXPECT_EQ((Bytes{0x00, 0x02, 0x00, 2}), CdHeader(0));
    EXPECT_EQ((Bytes{0x01, 0x00, 0x00, 2}), CdHeader(4500 - 150));
    EXPECT_EQ((Bytes{0x00, 0x59, 0x74, 2}), CdHeader(4499 - 150));
}

// ---- the edge list of detection and opening ----

enum class Outcome { NotImage, Image, EndOfStream };

TEST(IsoFileDetection, ShortAndEmptyFilesFollowTheRules) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        const char* name;
        Bytes content;
        Outcome outcome;
        s32 type;
        u32 blockSize;
    };
    Bytes truncatedIso = MakeImage(17, 2048, 0);
    truncatedIso.resize(16 * 2048 + 10);
    const Case cases[] = {
        {"empty", Bytes(), Outcome::NotImage, 0, 0},
        {"three bytes", Bytes(3, 'B'), Outcome::NotImage, 0, 0},
        {"30000 bytes", Bytes(30000, 0x55), Outcome::NotImage, 0, 0},
        {"32767 bytes", Bytes(32767, 0), Outcome::NotImage, 0, 0},
        {"400000 zeros", Bytes(400000, 0), Outcome::Image, ISOTYPE_AUDIO, 2448},
        {"40000 zeros", Bytes(40000, 0), Outcome::EndOfStream, 0, 0},
        {"iso cut inside sector 16", truncatedIso, Outcome::EndOfStream, 0, 0},
        {"BDV2 cut inside its header", Bytes{'B', 'D', 'V', '2', 1, 0}, Outcome::EndOfStream, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(dir, "file.bin", c.content);
        isoFile iso;
        switch (c.outcome) {
        case Outcome::NotImage:
            EXPECT_FALSE(iso.TryOpen(path));
            try {
                iso.Open(path);
                ADD_FAILURE() << "opened";
            } catch (const Exception::BadStream& ex) {
                EXPECT_EQ(typeid(Exception::BadStream), typeid(ex));
                EXPECT_EQ(L"ISO mounting failed: ORLIX is unable to identify the ISO image type.",
                          ex.DiagMsg);
                EXPECT_EQ(L"Unrecognized ISO image file format", ex.UserMsg);
                EXPECT_TRUE(ex.StreamName.IsEmpty());
            }
            break;
        case Outcome::Image:
            EXPECT_TRUE(iso.TryOpen(path));
            EXPECT_EQ(c.type, iso.type);
            EXPECT_EQ(c.blockSize, iso.blockSize);
            EXPECT_EQ(0, iso.offset);
            EXPECT_EQ(0, iso.blockOffset);
            break;
        case Outcome::EndOfStream:
            EXPECT_THROW(iso.TryOpen(path), Exception::EndOfStream);
            EXPECT_THROW(iso.Open(path), Exception::EndOfStream);
            break;
        }
    }
}

TEST(IsoFileDetection, OpenFailuresNameTheModeAndKeepTheirExactType) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    isoFile iso;
    try {
        iso.Open(dir / "missing.iso");
        ADD_FAILURE() << "opened";
    } catch (const Exception::FileNotFound& ex) {
        EXPECT_TRUE(ex.DiagMsg.StartsWith(L"Unable to open the file for reading: ")) << ex.DiagMsg;
        EXPECT_EQ(wxString(dir / "missing.iso"), ex.StreamName);
    }
    EXPECT_THROW(iso.TryOpen(dir / "missing.iso"), Exception::FileNotFound);
    try {
        iso.CreateBlockDump(dir / "no/such/folder.dump");
        ADD_FAILURE() << "created";
    } catch (const Exception::FileNotFound& ex) {
        EXPECT_TRUE(ex.DiagMsg.StartsWith(L"Unable to open the file for writing: ")) << ex.DiagMsg;
    }
}

TEST(IsoFileDetection, SectorPastTheEndIsLoggedAndLeavesTheBufferAlone) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    isoFile iso;
    iso.Open(Write(dir, "plain.iso", MakeImage(40, 2048, 0)));
    ASSERT_EQ(40u, iso.blocks);
    CapturedConsole console;
    EXPECT_EQ(Bytes(IsoSectorBufferSize, 0xEE), ReadBlock(iso, 41));
    EXPECT_EQ(Bytes(IsoSectorBufferSize, 0xEE), ReadBlock(iso, 0xFFFFFFFF));
    EXPECT_TRUE(
        console.Contains(L"isoFile error: Block index is past the end of file! (41 > 40)."));
    // The sector equal to the block count passes the check and meets the file's end.
    EXPECT_THROW(ReadBlock(iso, 40), Exception::EndOfStream);
}

TEST(IsoFileDetection, CloseClearsTheFormat) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    isoFile iso;
    iso.Open(Write(dir, "plain.iso", MakeImage(40, 2048, 0)));
    iso.Close();
    EXPECT_EQ(0u, iso.partCount);
    EXPECT_EQ(0, iso.type);
    EXPECT_EQ(0u, iso.blockSize);
    EXPECT_EQ(0u, iso.blocks);
    EXPECT_EQ(0, iso.blockOffset);
    EXPECT_FALSE(iso.parts[0].handle);
    EXPECT_THROW(ReadBlock(iso, 0), Exception::BadStream);
    isoFile never;
    EXPECT_THROW(ReadBlock(never, 0), Exception::BadStream);
}

// ---- read order ----

// The stream is read on from where the last read left it, and moved only when a read does
// not follow on: every order of reads must still deliver each sector's own bytes.
TEST(IsoFileReads, InterleavedRunsAndJumpsDeliverTheirSectorsInEveryLayout) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const u32 sectors = 200;
    const u32 order[] = {1,  2,  3,  4,   150, 151, 3,  4, 5, 198, 17,  17,
                         16, 17, 18, 100, 101, 102, 50, 1, 2, 198, 197, 196};
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        Bytes image(c.leadIn, 0);
        const Bytes framed = MakeImage(sectors, c.blockSize, c.dataAt);
        image.insert(image.end(), framed.begin(), framed.end());
        image.erase(image.begin(), image.begin() + c.cut);
        isoFile iso;
        iso.Open(Write(dir, "image.bin", image));
        ASSERT_EQ(c.blockSize, iso.blockSize);
        for (size_t i = 0; i < sizeof(order) / sizeof(order[0]); ++i) {
            SCOPED_TRACE(testing::Message() << "read " << i << ", sector " << order[i]);
            EXPECT_EQ(UserData(order[i]), Slice(ReadBlock(iso, order[i]), 24, kUser));
        }
    }
}

// A read that meets the file's end part-way leaves the stream at the end: the reads after
// it, of the same sector again or of others, must not take the stream to be in place.
TEST(IsoFileReads, AReadCutShortByTheFileEndLeavesTheReadsAfterItRight) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const u32 tail = 1000;
    Bytes image = MakeImage(20, 2048, 0);
    const Bytes last = UserData(20);
    image.insert(image.end(), last.begin(), last.begin() + tail);
    isoFile iso;
    iso.Open(Write(dir, "cut.iso", image));
    ASSERT_EQ(20u, iso.blocks);

    const u32 order[] = {18, 19, 20, 20, 19, 20, 5, 6, 20, 20, 19, 18, 19};
    for (size_t i = 0; i < sizeof(order) / sizeof(order[0]); ++i) {
        const u32 s = order[i];
        SCOPED_TRACE(testing::Message() << "read " << i << ", sector " << s);
        Bytes buffer(IsoSectorBufferSize, 0xEE);
        if (s == 20) {
            EXPECT_THROW(iso.ReadBlockChecked(buffer.data(), s), Exception::EndOfStream);
            // What the file holds of the sector arrived before its end was met.
            EXPECT_EQ(Slice(last, 0, tail), Slice(buffer, 24, tail));
        } else {
            iso.ReadBlockChecked(buffer.data(), s);
            EXPECT_EQ(UserData(s), Slice(buffer, 24, kUser));
        }
    }
}

// A device error fails a read whichever road it takes, naming the part's file; a jump's
// positional read reports the error number's exception. Once the device reads again, so do
// the runs and the jumps, from the right places.
TEST(IsoFileReads, ADeviceErrorFailsTheReadAndTheReadsAfterItFindTheirPlace) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = Write(dir, "plain.iso", MakeImage(40, 2048, 0));
    isoFile iso;
    iso.Open(path);
    ReadBlock(iso, 20);
    ReadBlock(iso, 21); // a run: block 22 follows on from the stream
    const int fd = iso.parts[0].fd;
    // The image's descriptor stands for a folder for a while: its reads fail with EISDIR.
    const int saved = dup(fd);
    const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(saved, 0);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(fd, dup2(folder, fd));
    close(folder);
    {
        ScopedWxLogMute quiet; // the toolkit's own report of the failed run read
        try {
            ReadBlock(iso, 22);
            ADD_FAILURE() << "the run read";
        } catch (const Exception::BadStream& ex) {
            EXPECT_EQ(wxString(path), ex.StreamName);
        }
    }
    try {
        ReadBlock(iso, 30);
        ADD_FAILURE() << "the jump read";
    } catch (const Exception::BadStream& ex) {
        EXPECT_EQ(typeid(Exception::BadStream), typeid(ex));
        EXPECT_EQ(wxString(path), ex.StreamName);
        EXPECT_EQ(L"cannot read from file: General file/stream error [errno: 21]", ex.DiagMsg);
    }
    ASSERT_EQ(fd, dup2(saved, fd));
    close(saved);
    for (u32 s : {30u, 22u, 23u, 24u, 31u, 32u, 22u}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(UserData(s), Slice(ReadBlock(iso, s), 24, kUser));
    }
}

// The detection reads the file's first bytes straight from the stream: blocks read after
// it must not take the stream to be where the reads before it left it.
TEST(IsoFileReads, DetectionBetweenReadsLeavesTheNextReadsRight) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    isoFile iso;
    iso.Open(Write(dir, "plain.iso", MakeImage(40, 2048, 0)));
    ReadBlock(iso, 14);
    ReadBlock(iso, 15); // the stream now stands where block 16 starts
    ASSERT_TRUE(iso.DetectImageType(true));
    EXPECT_EQ(2048u, iso.blockSize);
    EXPECT_EQ(0, iso.offset);
    EXPECT_EQ(UserData(16), Slice(ReadBlock(iso, 16), 24, kUser));
}

// ---- parts ----

TEST(IsoFileParts, PartsFromSplitAreFoundInOrderWithTheirBlockRanges) {
    if (!HostTools::Require("split")) return;
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const u32 sectors = 50;
    const Bytes image = MakeImage(sectors, 2048, 0);
    Write(dir, "whole.bin", image);
    ASSERT_TRUE(HostTools::RunAll(
        {"split -b 40960 -d -a 2 '" + dir / "whole.bin" + "' '" + dir / "game.i" + "'",
         "cp '" + dir / "game.i00" + "' '" + dir / "x.iso" + "'",
         "cp '" + dir / "game.i01" + "' '" + dir / "x.i00" + "'",
         "cp '" + dir / "game.i02" + "' '" + dir / "x.i01" + "'"}));

    for (const char* first : {"game.i00", "x.iso"}) {
        SCOPED_TRACE(first);
        CapturedConsole console;
        isoFile iso;
        iso.Open(dir / first);
        ASSERT_EQ(3u, iso.partCount);
        EXPECT_EQ(sectors, iso.blocks);
        const u32 ranges[3][2] = {{0, 19}, {20, 39}, {40, 49}};
        for (u32 p = 0; p < 3; ++p) {
            EXPECT_EQ(ranges[p][0], iso.parts[p].firstBlock);
            EXPECT_EQ(ranges[p][1], iso.parts[p].lastBlock);
        }
        EXPECT_TRUE(console.Contains(L"isoFile: multi-part ISO detected.  3 parts found."));
        int coloured = 0;
        for (const CapturedConsole::Line& line : console.Entries()) {
            if (line.text.Contains(L"multi-part ISO detected"))
                coloured += line.color == Color_Blue;
            if (line.text.Contains(L"isoFile open ok: "))
                coloured += line.color == Color_StrongBlue;
        }
        EXPECT_EQ(2, coloured);
        EXPECT_TRUE(console.Has(L"Fileparts   = 3"));
        for (u32 s : {0u, 19u, 20u, 21u, 39u, 40u, 49u}) {
            SCOPED_TRACE(s);
            EXPECT_EQ(UserData(s), Slice(ReadBlock(iso, s), 24, kUser));
        }
    }
}

// The developer lines of the part search and of the layout, only while they are on.
// Each part's stream keeps its own place: runs across the boundaries and jumps between the
// parts, back and forth, deliver each sector from the part that holds it.
TEST(IsoFileParts, ReadsAcrossPartBoundariesInAnyOrderDeliverTheirSectors) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes image = MakeImage(50, 2048, 0);
    const char* names[] = {"x.iso", "x.i00", "x.i01"};
    for (u32 p = 0; p < 3; ++p)
        Write(dir, names[p], Slice(image, p * 20 * kUser, (p < 2 ? 20 : 10) * kUser));
    isoFile iso;
    iso.Open(dir / "x.iso");
    ASSERT_EQ(3u, iso.partCount);
    ASSERT_EQ(50u, iso.blocks);

    // Sector 21 is read first at the same offset into its part as sector 0 leaves its own.
    const u32 order[] = {0,  21, 17, 18, 19, 20, 21, 38, 39, 40, 41, 19, 20, 0,  1, 45,
                         21, 22, 49, 38, 39, 40, 5,  39, 40, 19, 20, 21, 40, 41, 2, 42};
    for (size_t i = 0; i < sizeof(order) / sizeof(order[0]); ++i) {
        SCOPED_TRACE(testing::Message() << "read " << i << ", sector " << order[i]);
        EXPECT_EQ(UserData(order[i]), Slice(ReadBlock(iso, order[i]), 24, kUser));
    }
}

TEST(IsoFileParts, DeveloperLinesNameEachPartAndTheLayout) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Write(dir, "v.iso", MakeImage(20, 2048, 0));
    Write(dir, "v.i00", MakeImage(3, 2048, 0));
    const wxString part = wxString(dir / "v.i00");
    const std::vector<wxString> verbose = {
        L"isoFile: multi-part ISO detected...",
        L"\tblocks 20 - 22 in: " + part,
        L"blocks      = 23",
        L"offset      = 0",
        L"blocksize   = 2048",
        L"blockoffset = 24",
    };
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        SetDevelLogEnabled(on);
        CapturedConsole console;
        isoFile iso;
        iso.Open(dir / "v.iso");
        SetDevelLogEnabled(false);
        EXPECT_EQ(2u, iso.partCount);
        EXPECT_TRUE(console.Has(L"isoFile: multi-part ISO detected.  2 parts found."));
        for (const wxString& line : verbose)
            EXPECT_EQ(on, console.Has(line)) << line;
    }
}

TEST(IsoFileParts, TheSearchStopsAtEightPartsAndNeverTakesTheFirstFileAgain) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // 20 sectors in the first file, 1 in each further one tagged by its file.
    const Bytes head = MakeImage(20, 2048, 0);
    Write(dir, "x.iso", head);
    Write(dir, "y.i00", head);
    Write(dir, "z.iso", head);
    for (u32 i = 0; i < 8; ++i) {
        char ext[8];
        std::snprintf(ext, sizeof(ext), "i%02u", i);
        Write(dir, std::string("x.") + ext, Bytes(2048, static_cast<u8>(i)));
        if (i > 0) Write(dir, std::string("y.") + ext, Bytes(2048, static_cast<u8>(i)));
    }
    Write(dir, "z.i00", Bytes(2048, 0));
    Write(dir, "z.i02", Bytes(2048, 2)); // after a gap: not part of the image

    struct Case {
        const char* file;
        u32 parts;
        u8 firstExtraTag; // tag of the part after the first file
        const char* lastPart;
    };
    const Case cases[] = {
        {"x.iso", 8, 0, "x.i06"},
        {"y.i00", 8, 1, "y.i07"},
        {"z.iso", 2, 0, "z.i00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        isoFile iso;
        iso.Open(dir / c.file);
        ASSERT_EQ(c.parts, iso.partCount);
        EXPECT_EQ(20u + c.parts - 1, iso.blocks);
        EXPECT_EQ(wxString(dir / c.lastPart), iso.parts[c.parts - 1].filename);
        EXPECT_EQ(20u, iso.parts[1].firstBlock);
        EXPECT_EQ(Bytes(kUser, c.firstExtraTag), Slice(ReadBlock(iso, 20), 24, kUser));
        EXPECT_EQ(Bytes(kUser, c.firstExtraTag + c.parts - 2),
                  Slice(ReadBlock(iso, 20 + c.parts - 2), 24, kUser));
    }
}

// ---- indexed dumps ----

TEST(IsoFileDumps, RecordsOutOfOrderAreFoundAndTheFirstRecordOfASectorWins) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<Record> records = {{1000, 0x10}, {3, 0x31}, {16, 0},
                                         {17, 0x17},   {3, 0x32}, {0, 0x01}};
    const std::string path = Write(dir, "disc.bin", MakeBdv2(2000, records));

    CapturedConsole console;
    isoFile iso;
    iso.Open(path);
    EXPECT_EQ(ISOFLAGS_BLOCKDUMP_V2, iso.flags);
    EXPECT_EQ(ISOTYPE_CD, iso.type);
    EXPECT_EQ(2000u, iso.blocks);
    EXPECT_EQ(2048u, iso.blockSize);
    EXPECT_EQ(24, iso.blockOffset);
    EXPECT_EQ(6, iso.dumpIndexCount);
    EXPECT_TRUE(console.Has(L"Image type  = CD"));

    struct Case {
        u32 sector;
        u8 tag;
    };
    for (const Case c : {Case{1000, 0x10}, Case{3, 0x31}, Case{17, 0x17}, Case{0, 0x01}}) {
        SCOPED_TRACE(c.sector);
        Bytes expected = UserData(c.sector);
        expected[0] = c.tag;
        const Bytes block = ReadBlock(iso, c.sector);
        EXPECT_EQ(expected, Slice(block, 24, kUser));
        EXPECT_EQ(CdHeader(c.sector), Slice(block, 12, 4));
    }
    EXPECT_EQ(UserData(16), Slice(ReadBlock(iso, 16), 24, kUser));
}

TEST(IsoFileDumps, MissingSectorIsLoggedAndOnlyTheBytesBeforeTheBlockAreZeroed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    isoFile iso;
    iso.Open(Write(dir, "dvd.bin", MakeBdv2(2000, {{16, 0}, {20, 0x20}}, 4096)));
    ASSERT_EQ(ISOTYPE_DVD, iso.type);
    CapturedConsole console;
    const Bytes block = ReadBlock(iso, 5);
    EXPECT_TRUE(console.Contains(L"Block 5 not found in dump"));
    EXPECT_EQ(Bytes(24, 0), Slice(block, 0, 24));
    EXPECT_EQ(Bytes(IsoSectorBufferSize - 24, 0xEE), Slice(block, 24, IsoSectorBufferSize - 24));
}

TEST(IsoFileDumps, TryOpenTakesADumpOnItsMagicAlone) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // No sector 16: Open cannot find the volume descriptor, TryOpen does not look for it.
    const std::string path = Write(dir, "partial.bin", MakeBdv2(2000, {{20, 0x20}}));
    isoFile iso;
    EXPECT_TRUE(iso.TryOpen(path));
    EXPECT_EQ(0, iso.dumpIndexCount);
    EXPECT_THROW(iso.Open(path), Exception::BadStream);
}

// A header placing blocks outside the readers' 2448-byte buffers is refused before any
// block is read.
TEST(IsoFileDumps, HeadersThatDoNotFitTheSectorBufferAreRefused) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        u32 blockSize;
        u32 blockOffset;
        bool accepted;
    };
    const Case cases[] = {
        {0, 24, false},     {0xFFFFFFFC, 0, false},    {0xFFFFFFFC, 24, false}, {2449, 0, false},
        {2048, 401, false}, {2048, 0xFFFFFFFF, false}, {1, 0x80000000, false},  {2448, 0, true},
        {2048, 400, true},  {1, 2447, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockSize << " at " << c.blockOffset);
        Bytes dump = Bdv2Header(c.blockSize, 100, c.blockOffset);
        dump.resize(16 + 3 * 2452, 0);
        const std::string path = Write(dir, "crafted.bin", dump);
        isoFile iso;
        if (c.accepted) {
            EXPECT_TRUE(iso.TryOpen(path));
            EXPECT_EQ(c.blockSize, iso.blockSize);
            continue;
        }
        for (bool tryOpen : {true, false}) {
            try {
                if (tryOpen)
                    iso.TryOpen(path);
                else
                    iso.Open(path);
                ADD_FAILURE() << "accepted";
            } catch (const Exception::BadStream& ex) {
                EXPECT_EQ(typeid(Exception::BadStream), typeid(ex));
                EXPECT_EQ(wxString(path), ex.StreamName);
            }
        }
    }
}

TEST(IsoFileDumps, ADumpClaimingMoreRecordsThanAnyDiscIsRefusedBeforeItsIndexIsBuilt) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // 6 GB of one-byte records: over a billion of them.
    const std::string path = dir / "huge.bin";
    ASSERT_TRUE(WriteSparse(path, 6ll << 30, {{0, Bdv2Header(1, 100, 0)}}));
    isoFile iso;
    EXPECT_TRUE(iso.TryOpen(path));
    EXPECT_THROW(iso.Open(path), Exception::BadStream);
}

TEST(IsoFileDumps, RecordsPastFourGigabytesAreRead) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Record 2,100,000 of 2052 bytes starts past 4 GB.
    const u32 record = 2100000;
    const s64 stride = 2052;
    const std::string path = dir / "big.bin";
    Bytes sector16, far;
    Put32(sector16, 16);
    const Bytes pvd = UserData(16);
    sector16.insert(sector16.end(), pvd.begin(), pvd.end());
    Put32(far, 1234567);
    const Bytes data = UserData(1234567);
    far.insert(far.end(), data.begin(), data.end());
    ASSERT_TRUE(WriteSparse(path, 16 + (record + 1) * stride,
                            {{0, Bdv2Header(2048, 2300000, 24)},
                             {16 + 5 * stride, sector16},
                             {16 + record * stride, far}}));
    isoFile iso;
    iso.Open(path);
    EXPECT_EQ(static_cast<s32>(record + 1), iso.dumpIndexCount);
    EXPECT_EQ(data, Slice(ReadBlock(iso, 1234567), 24, kUser));
}

// ---- large plain images ----

TEST(IsoFileLarge, SectorsPastFourGigabytesOfAPlainImageAreRead) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const u32 sectors = 2400000; // 4.9 GB
    const u32 far = 2300000;
    const std::string path = dir / "dvd.iso";
    ASSERT_TRUE(WriteSparse(
        path, static_cast<s64>(sectors) * 2048,
        {{16 * 2048, UserData(16, 4096)}, {static_cast<s64>(far) * 2048, UserData(far)}}));
    isoFile iso;
    iso.Open(path);
    EXPECT_EQ(ISOTYPE_DVD, iso.type);
    EXPECT_EQ(sectors, iso.blocks);
    EXPECT_EQ(UserData(far), Slice(ReadBlock(iso, far), 24, kUser));
    EXPECT_EQ(Bytes(kUser, 0), Slice(ReadBlock(iso, far - 1), 24, kUser));
}

// The place a run leaves the stream at is a 64-bit offset: cut to 32 bits, the end of a run
// past 4 GB would stand for a sector 4 GB lower.
TEST(IsoFileLarge, ARunPastFourGigabytesDoesNotStandInForASectorFourGigabytesLower) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const u32 far = 2300000;
    const u32 low = far + 2 - (1u << 21); // (far + 2) * 2048 - 4 GB
    const std::string path = dir / "dvd.iso";
    std::vector<std::pair<s64, Bytes>> chunks = {{16 * 2048, UserData(16, 4096)}};
    for (u32 s : {far, far + 1, far + 2, low, low + 1})
        chunks.push_back({static_cast<s64>(s) * 2048, UserData(s)});
    ASSERT_TRUE(WriteSparse(path, 2400000ll * 2048, chunks));
    isoFile iso;
    iso.Open(path);
    for (u32 s : {far, far + 1, low, low + 1, far + 2}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(UserData(s), Slice(ReadBlock(iso, s), 24, kUser));
    }
}

// 2^32 blocks and more cannot be numbered in 32 bits: a block count that wrapped would
// serve the start of the image for sectors near its end.
TEST(IsoFileLarge, AnImageOfMoreBlocksThanThirtyTwoBitsNumberIsRefused) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "huge.iso";
    if (!WriteSparse(path, (s64(1) << 43) + 32768, {{16 * 2048, UserData(16)}}))
        GTEST_SKIP() << "the file system does not hold an 8 TB sparse file";
    isoFile iso;
    EXPECT_TRUE(iso.TryOpen(path));
    EXPECT_THROW(iso.Open(path), Exception::BadStream);
}

// ---- the block dump ----

TEST(IsoFileBlockDump, SectorsLandAtTheirPlaceAndLeaveHoles) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    CapturedConsole console;
    isoFile dump;
    const std::string path = dir / "out.dump";
    dump.CreateBlockDump(path);
    EXPECT_EQ(ISOFLAGS_BLOCKDUMP_OUT, dump.flags);
    EXPECT_EQ(2048u, dump.blockSize);
    EXPECT_EQ(24, dump.blockOffset);
    EXPECT_TRUE(console.Has(wxString(L"isoFile create ok: ") + path + L" "));

    Bytes buffer(IsoSectorBufferSize, 0);
    for (u32 s : {1000u, 16u}) {
        const Bytes data = UserData(s);
        std::memcpy(&buffer[24], data.data(), kUser);
        BlockDump::WriteSector(dump, s, buffer.data());
    }
    dump.outFile.reset(); // flush and close
    EXPECT_EQ(1001 * 2048, FileSize(path));

    Bytes written;
    ASSERT_TRUE(HostTools::ReadFile(path, written));
    EXPECT_EQ(UserData(16), Slice(written, 16 * 2048, kUser));
    EXPECT_EQ(UserData(1000), Slice(written, 1000 * 2048, kUser));
    EXPECT_EQ(Bytes(kUser, 0), Slice(written, 500 * 2048, kUser));
}

TEST(IsoFileBlockDump, RawSectorsWrittenAfterTheHeaderReadBackAsARawImage) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    isoFile source;
    source.Open(Write(dir, "plain.iso", MakeImage(40, 2048, 0)));

    const std::string path = dir / "raw.dump";
    {
        CapturedConsole console;
        isoFile dump;
        dump.CreateBlockDump(path);
        dump.WriteDumpHeader(2352, 40);
        EXPECT_EQ(0, dump.blockOffset);
        EXPECT_TRUE(console.Contains(L"blockoffset = 0"));
        EXPECT_TRUE(console.Contains(L"blocksize   = 2352"));
        EXPECT_TRUE(console.Contains(L"blocks\t     = 40"));
        for (u32 s : {39u, 16u, 3u, 17u})
            BlockDump::WriteSector(dump, s, ReadBlock(source, s).data());
    }
    EXPECT_EQ(40 * 2352, FileSize(path));

    isoFile back;
    back.Open(path);
    EXPECT_EQ(2352u, back.blockSize);
    EXPECT_EQ(0, back.blockOffset);
    EXPECT_EQ(ISOTYPE_CD, back.type);
    for (u32 s : {3u, 16u, 17u, 39u}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(ReadBlock(source, s), ReadBlock(back, s));
    }
}

TEST(IsoFileBlockDump, WritesPastFourGigabytesKeepTheirPlace) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "far.dump";
    const u32 far = 2200000;
    {
        isoFile dump;
        dump.CreateBlockDump(path);
        Bytes buffer(IsoSectorBufferSize, 0);
        const Bytes data = UserData(far);
        std::memcpy(&buffer[24], data.data(), kUser);
        BlockDump::WriteSector(dump, far, buffer.data());
    }
    EXPECT_EQ(static_cast<s64>(far + 1) * 2048, FileSize(path));
    const int fd = open(path.c_str(), O_RDONLY | O_LARGEFILE);
    ASSERT_GE(fd, 0);
    Bytes got(kUser);
    EXPECT_EQ(static_cast<ssize_t>(kUser),
              pread64(fd, got.data(), kUser, static_cast<s64>(far) * 2048));
    close(fd);
    EXPECT_EQ(UserData(far), got);
}

TEST(IsoFileBlockDump, ClosedDumpWritesNothingAndAWriteWithoutAFileIsAnError) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "cleared.dump";
    isoFile dump;
    dump.CreateBlockDump(path);
    dump.Close();
    Bytes buffer(IsoSectorBufferSize, 0x5A);
    BlockDump::WriteSector(dump, 7, buffer.data());
    dump.outFile.reset();
    EXPECT_EQ(0, FileSize(path));

    isoFile never;
    try {
        BlockDump::Write(never, buffer.data(), 16);
        ADD_FAILURE() << "written";
    } catch (const Exception::BadStream& ex) {
        EXPECT_EQ(L"An error occurred while writing 16 bytes to file", ex.DiagMsg);
    }
}

TEST(IsoFileBlockDump, AFullDeviceIsAWriteErrorNamingTheByteCount) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ScopedWxLogMute quiet; // the toolkit's own lines on the failing seek and flush
    isoFile dump;
    dump.CreateBlockDump(L"/dev/full");
    Bytes buffer(IsoSectorBufferSize, 1);
    try {
        // More than the stream's buffer, so that the write reaches the device.
        for (u32 s = 0; s < 64; ++s)
            BlockDump::WriteSector(dump, s, buffer.data());
        dump.outFile->GetStream()->Sync();
        ADD_FAILURE() << "written";
    } catch (const Exception::BadStream& ex) {
        EXPECT_TRUE(ex.DiagMsg.StartsWith(L"An error occurred while writing 2048 bytes to file"))
            << ex.DiagMsg;
    }
}

} // namespace
