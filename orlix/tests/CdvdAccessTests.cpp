// The disc access layer: source selection, the ISO and no-disc sources, media open and close,
// track reads into the block dump, disc detection and the layer-break cache. Images are
// made by genisoimage; a fake source table stands in for a CDVD plugin.

#include "CdvdAccess.h"

#include "Cdvd.h"
#include "CdvdBootInfo.h"

#include "ConsoleCapture.h"
#include "IsoImageSupport.h"
#include "System/Config.h"
#include "System/ElfImage.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <wx/fileconf.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using IsoImage::FileSectorReader;

// ---- a CDVD plugin's table, answering from test settings ----

struct FakePlugin {
    // The table's entries are lambdas without captures, so they have no object to work on. They
    // reach their settings and counters through this one static instance, which is why SetUp has
    // to replace its contents before every test.
    static FakePlugin& Get() {
        static FakePlugin fake;
        return fake;
    }

    s32 openResult = 0;
    bool openCalled = false;
    // Starts as a non-null dummy so that the check for nullptr in the plugin test proves that open
    // was really called with a null path. With nullptr as the start value the check would pass
    // without any call. It must not be dereferenced.
    const char* openPath = reinterpret_cast<const char*>(1);
    PluginCallback newDisk = nullptr;
    int closes = 0;
    s32 trayStatus = 0;
    s32 diskType = 0x14;
    u8 firstTrack = 1, lastTrack = 1;
    // Start sector and type per track; track 0 is the disc's end.
    std::map<u8, CdvdTD> tracks;
    // Borrowed, not owned: a test points it at a reader on its own stack, and the next SetUp drops
    // the pointer by assigning a fresh FakePlugin. While it is null, every sector read fails with
    // -1.
    FileSectorReader* image = nullptr;
    int sectorReads = 0;
    // getDualInfo returns dualResult and writes dualType independently of each other, so a test
    // can pair a failing result with a positive type, or a result of 1 with a valid type.
    s32 dualResult = -1;
    s32 dualType = 0;

    static CdvdSourceApi Table() {
        // Copying the no-disc table first gives each entry that is not replaced below a defined
        // answer, such as -1 from readTrack, instead of a null function pointer.
        CdvdSourceApi t = CdvdNoDiscApi;
        t.open = [](const char* path) -> s32 {
            Get().openCalled = true;
            Get().openPath = path;
            return Get().openResult;
        };
        t.close = [] { ++Get().closes; };
        t.newDiskCB = [](PluginCallback cb) { Get().newDisk = cb; };
        t.getTrayStatus = [] { return Get().trayStatus; };
        t.getDiskType = [] { return Get().diskType; };
        t.getTN = [](CdvdTN* tn) -> s32 {
            tn->strack = Get().firstTrack;
            tn->etrack = Get().lastTrack;
            return 0;
        };
        t.getTD = [](u8 track, CdvdTD* td) -> s32 {
            const auto it = Get().tracks.find(track);
            if (it == Get().tracks.end()) return -1;
            td->lsn = it->second.lsn;
            // For track 0, the end of the disc, the type stays as the caller had it. The ISO
            // source behaves the same way, which the track record test checks with a type of 0x77.
            if (track != 0) td->type = it->second.type;
            return 0;
        };
        t.readSector = [](u8* buffer, u32 sector, s32 mode) -> s32 {
            // The count goes up before the mode and image are checked, so failed reads count too.
            // An expected count of 0 therefore means that the layer did not even try to read.
            ++Get().sectorReads;
            if (mode != CdvdMode_2048 || !Get().image) return -1;
            return Get().image->ReadSector(buffer, sector) ? 0 : -1;
        };
        t.getDualInfo = [](s32* type, u32* start) -> s32 {
            *type = Get().dualType;
            *start = 0;
            return Get().dualResult;
        };
        return t;
    }
};

// ---- the layer's global state, as at start, around every test ----

class CdvdAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset runs before the fake is renewed, so a close it triggers cannot show up in the
        // new counters. The real table is saved before it is overwritten, because CdvdActiveSource
        // points at the global CdvdPluginApi itself and tests must swap its contents.
        ResetLayer();
        FakePlugin::Get() = FakePlugin();
        m_savedPlugin = CdvdPluginApi;
        CdvdPluginApi = FakePlugin::Table();
    }
    void TearDown() override {
        // The medium has to be closed while the fake table is still in place. With the plugin
        // source active, cdvdCloseMedia calls close through CdvdPluginApi, and after the restore
        // that call would go to the saved table.
        ResetLayer();
        CdvdPluginApi = m_savedPlugin;
    }
    static void ResetLayer() {
        // Closing comes first, while the source that opened the medium is still the active one.
        // Once CdvdActiveSource points at the no-disc table, the close would reach the wrong
        // source.
        cdvdCloseMedia();
        isoImage.Close();
        cdvdAccessSeams = {};
        EmuConfig.CdvdDumpBlocks = false;
        for (wxString& name : cdvdSourceFilenames)
            name.clear();
        // With this flag set, the next selection passes without opening the tray. Setting it again
        // for each test lets every test begin with a first selection, whatever ran before.
        cdvdSkipTrayOpen = true;
        cdvdCurrentSource = CdvdSource_NoDisc;
        CdvdActiveSource = &CdvdNoDiscApi;
        // -1 stands for a type not yet known; cdvdCloseMedia leaves the same value. Any other
        // number is handed out by cdvdGetDiscType as it is, so a leftover would leak into the next
        // test.
        cdvdDiscTypeCache = -1;
    }

    // Makes the ISO source active over `image` and opens it (the path as UTF-8).
    void OpenIso(const std::string& image) {
        // The name has to be set before the medium is opened, since opening the ISO source without
        // a file name fails. The ASSERT below leaves just this helper when it fails; the calling
        // test carries on after it.
        cdvdSetIsoFilename(FromUTF8(image.c_str()));
        cdvdSelectSource(CdvdSource_Iso);
        ASSERT_TRUE(cdvdOpenMedia()) << image;
    }

    CdvdSourceApi m_savedPlugin = {};
};

class CdvdImageTest : public CdvdAccessTest {
protected:
    void SetUp() override {
        CdvdAccessTest::SetUp();
        if (!HostTools::Require("genisoimage") || !HostTools::Require("isoinfo")) return;
        ASSERT_TRUE(m_dir.ok());
    }
    // An image of the files plus a SYSTEM.CNF with `cnf` (none when empty).
    std::string MakeImage(const std::string& name, const std::string& cnf,
                          const std::function<void(IsoImage::Tree&)>& more = nullptr) {
        IsoImage::Tree tree(m_dir);
        if (!cnf.empty()) tree.AddText("SYSTEM.CNF", cnf);
        tree.AddFile("DATA.BIN", 5000);
        if (more) more(tree);
        const std::string image = m_dir / name;
        EXPECT_TRUE(tree.Make(image));
        // The image holds all the data once it is made, so the source tree can go and the image
        // alone is left in the temporary folder.
        HostTools::Run("rm -rf '" + tree.root() + "'");
        return image;
    }

    HostTools::TempDir m_dir;
};

// Enough root records (44 bytes each) to fill a second sector: a 4096-byte root directory.
void TwoSectorRoot(IsoImage::Tree& t) {
    // A record takes 33 bytes plus the 10 of a name such as F000.TXT;1, padded to 44. Fifty of
    // them need 2200 bytes, more than the 2048 of one sector, so the root grows to 4096 bytes.
    // Detection takes a root of that size for a DVD, which makes this the way to turn a small
    // image into one.
    for (int i = 0; i < 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "F%03d.TXT", i);
        t.AddFile(name, 10);
    }
}

// =====================================================================================
//  Selection and the no-disc source
// =====================================================================================

TEST_F(CdvdAccessTest, FirstSelectionLeavesTheTrayAloneLaterOnesOpenIt) {
    CapturedConsole console;
    cdvdSelectSource(CdvdSource_Iso);
    EXPECT_FALSE(console.Contains(L"Open virtual disk tray"));
    EXPECT_EQ(&CdvdIsoApi, CdvdActiveSource);
    EXPECT_EQ(CdvdSource_Iso, cdvdGetSourceType());

    // Later selections open the drive's tray: its line, the tray flag, the drive not ready.
    cdvdTrayOpenFlag = 0;
    // Both values are set to the opposite of what the tray opening should leave, so the checks
    // below cannot pass on values left from before.
    cdvd.readyState = 0x40;
    cdvdSelectSource(CdvdSource_Plugin);
    ASSERT_TRUE(console.Contains(L"Open virtual disk tray"));
    EXPECT_EQ(Color_StrongOrange, console.Entries().back().color);
    EXPECT_EQ(&CdvdPluginApi, CdvdActiveSource);
    EXPECT_EQ(1, cdvdTrayOpenFlag);
    EXPECT_EQ(0, cdvd.readyState);

    // A number outside the known sources falls back to the no-disc table, yet the number itself is
    // kept and reported. Code that looks up the source's name must expect a null pointer for it.
    cdvdSelectSource(5);
    EXPECT_EQ(&CdvdNoDiscApi, CdvdActiveSource);
    EXPECT_EQ(5, int(cdvdGetSourceType()));
    EXPECT_EQ(nullptr, CdvdSourceName(5));
    EXPECT_STREQ(L"NoDisc", CdvdSourceName(CdvdSource_NoDisc));
}

TEST_F(CdvdAccessTest, NoDiscSourceReportsAnEmptyDriveAndWritesNothing) {
    const CdvdSourceApi& t = CdvdNoDiscApi;
    u8 buffer[16];
    // Every output gets a recognisable value beforehand: 0xAB in the buffer, 7, 1234, 3 and 4 in
    // the records. A failing call that still wrote something would show in the checks after the
    // loop.
    std::memset(buffer, 0xAB, sizeof(buffer));
    CdvdTN tn = {7, 7};
    CdvdTD td = {1234, 9};
    s32 dual = 3;
    u32 start = 4;

    EXPECT_EQ(0, t.open("x"));
    EXPECT_EQ(0, t.getDiskType());
    EXPECT_EQ(0, t.getTrayStatus());
    EXPECT_EQ(0, t.ctrlTrayOpen());
    EXPECT_EQ(0, t.ctrlTrayClose());
    EXPECT_EQ(nullptr, t.getBuffer());
    const s32 failures[] = {
        t.readTrack(0, 3),    t.readSubQ(0, reinterpret_cast<CdvdSubQ*>(buffer)),
        t.getTN(&tn),         t.getTD(0, &td),
        t.getTOC(buffer),     t.readSector(buffer, 0, 3),
        t.getBuffer2(buffer), t.getDualInfo(&dual, &start)};
    for (s32 r : failures)
        EXPECT_EQ(-1, r);
    for (u8 b : buffer)
        EXPECT_EQ(0xAB, b);
    EXPECT_EQ(7, tn.strack);
    EXPECT_EQ(1234u, td.lsn);
    EXPECT_EQ(3, dual);
    EXPECT_EQ(4u, start);

    // Through the layer: nothing to detect, nothing to read.
    EXPECT_TRUE(cdvdOpenMedia());
    // Open succeeds even without a disc because the source's open returns 0. The disc type 0 from
    // the source then ends detection before anything is read, which is why this works although
    // every read returns -1.
    EXPECT_EQ(0, cdvdGetDiscType());
    EXPECT_EQ(-1, cdvdStartTrackRead(16, 3));
    EXPECT_EQ(-1, cdvdGetBuffer(buffer));
}

// =====================================================================================
//  Opening the medium
// =====================================================================================

TEST_F(CdvdAccessTest, PluginSourceOpensWithoutANameAndReportsCancelAndFailure) {
    cdvdSelectSource(CdvdSource_Plugin);
    FakePlugin& fake = FakePlugin::Get();
    fake.diskType = 0; // no disc: nothing to detect

    EXPECT_TRUE(cdvdOpenMedia());
    EXPECT_TRUE(fake.openCalled);
    EXPECT_EQ(nullptr, fake.openPath);
    EXPECT_EQ(&cdvdOnNewDisc, fake.newDisk);

    // The sign of the source's answer decides: 0 opens, a negative value makes cdvdOpenMedia
    // return false, and a positive one means that the user cancelled, which is thrown as an
    // exception instead of returned.
    fake.openResult = -1;
    EXPECT_FALSE(cdvdOpenMedia());

    fake.openResult = 1;
    // The try block is written out because the message of the caught exception is checked as well;
    // EXPECT_THROW would test its type alone.
    try {
        cdvdOpenMedia();
        ADD_FAILURE() << "no CancelEvent";
    } catch (Exception::CancelEvent& ex) {
        EXPECT_EQ(L"User canceled the CDVD plugin's open dialog.", ex.DiagMsg);
    }

    // The planted type stands in for a detected disc. After the close it must be -1, or the next
    // medium would be reported with the old type. The close count is 1 after three opens, so
    // opening does not itself close the source.
    cdvdDiscTypeCache = 0x12;
    cdvdCloseMedia();
    EXPECT_EQ(1, fake.closes);
    EXPECT_EQ(-1, cdvdDiscTypeCache);
}

TEST_F(CdvdImageTest, IsoSourceOpenFailuresAreLoggedAndGiveMinusOne) {
    if (HasFatalFailure()) return;
    CapturedConsole console;
    cdvdSelectSource(CdvdSource_Iso);
    EXPECT_FALSE(cdvdOpenMedia()); // no file name
    EXPECT_EQ(-1, CdvdIsoApi.open(""));
    EXPECT_EQ(-1, CdvdIsoApi.open((m_dir / "missing.iso").c_str()));
    const std::string small = m_dir / "small.bin";
    ASSERT_TRUE(HostTools::WriteFile(small, "abc", 3));
    EXPECT_EQ(-1, CdvdIsoApi.open(small.c_str()));
    // Four failed opens, one through the layer and three on the table directly, give exactly four
    // console lines: one error each. A second message for the same failure would break the count.
    ASSERT_EQ(4u, console.Lines().size());
    EXPECT_TRUE(console.AllErrors());
}

// =====================================================================================
//  The ISO source's reads
// =====================================================================================

TEST_F(CdvdImageTest, IsoReadsCutTheirModesWindowAndCountNegativeSectorsFromTheEnd) {
    if (HasFatalFailure()) return;
    const std::string image = MakeImage("reads.iso", "BOOT2 = cdrom0:\\MAIN.ELF;1\n");
    FileSectorReader file(image);
    OpenIso(image);
    const u32 blocks = u32(file.GetBlockCount());

    u8 want[2048];
    ASSERT_TRUE(file.ReadSector(want, blocks - 1));
    u8 got[CdvdSectorBufferBytes];
    // Sectors are passed as u32, so -1 arrives as 0xFFFFFFFF and is read as signed: -1 is the last
    // sector, blocks - 1. The following checks compare it with a direct read of that sector.
    ASSERT_EQ(0, cdvdStartTrackRead(u32(-1), CdvdMode_2048));
    ASSERT_EQ(0, cdvdGetBuffer(got));
    EXPECT_EQ(0, std::memcmp(want, got, 2048));
    EXPECT_EQ(0, std::memcmp(want, CdvdIsoApi.getBuffer(), 2048));

    // Past the end: -1 and the last read's data stays.
    std::memset(got, 0x5A, sizeof(got));
    EXPECT_EQ(-1, CdvdIsoApi.readTrack(blocks, CdvdMode_2048));
    EXPECT_EQ(-1, CdvdIsoApi.readSector(got, blocks, CdvdMode_2048));
    // Counting back has a limit too. With 200 blocks, -200 would be sector 0, and -201 falls
    // before the start of the image, so it must fail like a sector past the end.
    EXPECT_EQ(-1, CdvdIsoApi.readSector(got, u32(-s32(blocks) - 1), CdvdMode_2048));
    EXPECT_EQ(0x5A, got[0]);
    EXPECT_EQ(0, std::memcmp(want, CdvdIsoApi.getBuffer(), 2048));

    // The windows of a raw block: the user data lies at 24 - offset of the delivered bytes.
    ASSERT_TRUE(file.ReadSector(want, 16));
    struct Row {
        s32 mode;
        u32 userAt;
        u32 delivered;
    } rows[] = {{CdvdMode_2352, 24, 2352},
                {CdvdMode_2340, 12, 2340},
                {CdvdMode_2328, 0, 2328},
                {CdvdMode_2048, 0, 2048}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        std::memset(got, 0x5A, sizeof(got));
        ASSERT_EQ(0, cdvdReadSector(got, 16, r.mode));
        EXPECT_EQ(0, std::memcmp(want, got + r.userAt, 2048));
        // The byte just behind the window must keep its 0x5A, which shows that no more than the
        // mode's length was written. The direct read is not held to this for mode 2352; the track
        // read below is checked in all four modes.
        if (r.mode != CdvdMode_2352) EXPECT_EQ(0x5A, got[r.delivered]);

        ASSERT_EQ(0, cdvdStartTrackRead(16, r.mode));
        // cdvdGetBuffer takes neither a sector nor a mode, so what it delivers depends on the read
        // started before it. A track read must therefore leave its size and sector behind, and the
        // two calls have to come in this order.
        EXPECT_EQ(s32(r.delivered), cdvdLastReadBlockSize);
        EXPECT_EQ(16u, cdvdLastReadSector);
        std::memset(got, 0x5A, sizeof(got));
        ASSERT_EQ(0, cdvdGetBuffer(got));
        EXPECT_EQ(0, std::memcmp(want, got + r.userAt, 2048));
        EXPECT_EQ(0x5A, got[r.delivered]);
    }
    // A plain image's raw block carries the CD header of its sector at 12.
    ASSERT_EQ(0, cdvdReadSector(got, 16, CdvdMode_2340));
    EXPECT_EQ(0x00, got[0]);
    EXPECT_EQ(0x02, got[1]); // 00:02:16 in BCD
    EXPECT_EQ(0x16, got[2]);
}

TEST_F(CdvdImageTest, TrackRecordsSubchannelAndCdToc) {
    if (HasFatalFailure()) return;
    const std::string image = MakeImage("toc.iso", "BOOT2 = cdrom0:\\MAIN.ELF;1\n");
    OpenIso(image);
    const u32 blocks = isoImage.blocks;

    CdvdTN tn = {};
    EXPECT_EQ(0, CdvdIsoApi.getTN(&tn));
    EXPECT_EQ(1, tn.strack);
    EXPECT_EQ(1, tn.etrack);
    CdvdTD td = {0, 0x77};
    EXPECT_EQ(0, CdvdIsoApi.getTD(0, &td));
    EXPECT_EQ(blocks, td.lsn);
    EXPECT_EQ(0x77, td.type); // left as the caller had it
    EXPECT_EQ(0, CdvdIsoApi.getTD(1, &td));
    EXPECT_EQ(0u, td.lsn);
    EXPECT_EQ(0x41, td.type);

    // Sector 4350 is 00:58:00 + 150 frames = 01:00:00; + 300 = 01:02:00.
    u8 q[10];
    std::memset(q, 0xEE, sizeof(q));
    // Bytes 3 to 5 hold the time of the sector plus 150, here 4500 frames or 60 seconds. Bytes 7
    // to 9 hold it plus 300, here 4650 frames or 62 seconds. The byte between them is 0, not the
    // 0xEE filled in before.
    EXPECT_EQ(0, CdvdIsoApi.readSubQ(4350, reinterpret_cast<CdvdSubQ*>(q)));
    const u8 subq[10] = {0x14, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00};
    EXPECT_EQ(0, std::memcmp(subq, q, 10));

    u8 toc[1100];
    std::memset(toc, 0xEE, sizeof(toc));
    EXPECT_EQ(0, CdvdIsoApi.getTOC(toc));
    u8 end[3];
    cdvdLsnToMsfBcd(end, blocks);
    // The entries start 10 bytes apart. The one at 20 carries the minute and second of the disc's
    // end at 27 and 28, while its frame byte at 29 stays 0. The one at 40 is track 1, whose sector
    // 0 gives 00:02:00, hence the 2 at byte 48.
    std::map<int, u8> set = {{0, 0x41},  {2, 0xA0},  {7, 0x01},    {12, 0xA1},
                             {17, 0x01}, {22, 0xA2}, {27, end[0]}, {28, end[1]},
                             {40, 0x41}, {42, 0x01}, {48, 0x02}};
    // Each byte not named in the map must be 0, so the call has to clear the first 1024 bytes.
    // Byte 1024 keeping its 0xEE shows that it stops there.
    for (int i = 0; i < 1024; ++i)
        EXPECT_EQ(set.count(i) ? set[i] : 0, toc[i]) << "byte " << i;
    EXPECT_EQ(0xEE, toc[1024]);
}

TEST(CdvdTimeTest, SectorsMapToTheCdTimeOfTheirSectorPlus150) {
    struct Row {
        u32 lsn;
        u8 m, s, f;
        u8 bcd[3];
    } rows[] = {
        {0, 0, 2, 0, {0x00, 0x02, 0x00}},
        {74, 0, 2, 74, {0x00, 0x02, 0x74}},
        {4350, 1, 0, 0, {0x01, 0x00, 0x00}},
        {449849, 99, 59, 74, {0x99, 0x59, 0x74}},
    };
    for (const Row& r : rows) {
        u8 m, s, f, bcd[3];
        cdvdLsnToMsf(r.lsn, m, s, f);
        cdvdLsnToMsfBcd(bcd, r.lsn);
        EXPECT_EQ(r.m, m) << r.lsn;
        EXPECT_EQ(r.s, s) << r.lsn;
        EXPECT_EQ(r.f, f) << r.lsn;
        EXPECT_EQ(0, std::memcmp(r.bcd, bcd, 3)) << r.lsn;
    }
}

// =====================================================================================
//  Detection
// =====================================================================================

struct ContentCase {
    // Also becomes the name of the test instance, so it must be unique within its table and
    // consist of letters, digits and underscores, as GoogleTest requires.
    const char* label;
    const char* cnf;       // SYSTEM.CNF's text, none when empty
    const char* extraFile; // another file of the disc, none when null
    bool twoSectorRoot;
    s32 type;
    const wchar_t* line;
};

// GoogleTest finds this by argument lookup, so it has to stay in the same namespace as the type.
// Without it, a failure would print the raw bytes of the case.
void PrintTo(const ContentCase& c, std::ostream* os) {
    *os << c.label;
}

const wchar_t* const kCdLine = L" * CDVD Disk Open: CD, 1 tracks (1 to 1):";
const wchar_t* const kDvdLine = L" * CDVD Disk Open: DVD, Single layer or unknown:";

// The size of the root directory picks between the CD and DVD lines, and the files pick the type.
// That is why dvd_video still expects the CD line: its root fits into one sector. A disc with
// neither a boot line nor a known file ends as 0xFF.
const ContentCase kContents[] = {
    {"ps2_cd", "BOOT2 = cdrom0:\\SLUS_000.00;1\nVER = 1.00\n", nullptr, false, 0x12, kCdLine},
    {"ps2_dvd_by_root_size", "BOOT2 = cdrom0:\\SLUS_000.00;1\n", nullptr, true, 0x14, kDvdLine},
    {"ps1_boot_line", "BOOT = cdrom:\\SLUS_000.00;1\n", nullptr, false, 0x10, kCdLine},
    {"ps1_exe", "", "PSX.EXE", false, 0x10, kCdLine},
    {"dvd_video", "", "VIDEO_TS/VIDEO_TS.IFO", false, 0xFE, kCdLine},
    {"no_boot_line", "VMODE = NTSC\n", nullptr, false, 0xFF, kCdLine},
    {"nothing_known", "", nullptr, false, 0xFF, kCdLine},
};

class CdvdContentTest : public CdvdImageTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(CdvdContentTest, IsoImageIsDetectedByItsRootAndFiles) {
    if (HasFatalFailure()) return;
    const ContentCase& c = GetParam();
    const std::string image = MakeImage("content.iso", c.cnf, [&c](IsoImage::Tree& t) {
        if (c.extraFile) t.AddFile(c.extraFile, 100);
        if (c.twoSectorRoot) TwoSectorRoot(t);
    });
    // Capturing has to begin before the image is opened, because detection and its console lines
    // happen during the open. The later question for the type just returns the cached result.
    CapturedConsole console;
    OpenIso(image);
    EXPECT_EQ(c.type, cdvdGetDiscType());
    EXPECT_TRUE(console.Contains(c.line));
    EXPECT_TRUE(console.Contains(
        wxString::Format(L" * * Track 1: Data (Mode 1) (%u sectors)", isoImage.blocks)));
    // Cached: a second question reads nothing.
    cdvdDiscTypeCache = 0x33;
    EXPECT_EQ(0x33, cdvdGetDiscType());
}

INSTANTIATE_TEST_SUITE_P(Discs, CdvdContentTest, ::testing::ValuesIn(kContents),
                         [](const ::testing::TestParamInfo<ContentCase>& info) {
                             return std::string(info.param.label);
                         });

// 64 KB is 65536 bytes. With 70000 spaces the boot line begins behind that and the disc counts as
// unknown; with 65000 it ends at byte 65010 and is found. The padding has no line break, so the
// boot line is also recognised after leading spaces.
TEST_F(CdvdImageTest, SystemCnfIsReadUpToItsFirst64KilobytesOnly) {
    if (HasFatalFailure()) return;
    // A BOOT2 line past 64 KB of padding is beyond what the identification reads.
    const std::string image = MakeImage("bigcnf.iso", std::string(70000, ' ') + "BOOT2 = X\n");
    OpenIso(image);
    EXPECT_EQ(0xFF, cdvdGetDiscType());
    const std::string near = MakeImage("nearcnf.iso", std::string(65000, ' ') + "BOOT2 = X\n");
    cdvdCloseMedia();
    OpenIso(near);
    EXPECT_EQ(0x12, cdvdGetDiscType());
}

struct PluginDiscCase {
    const char* label;
    u8 first, last;
    // Entry i is the type of track first + i, so the list needs last - first + 1 entries; a
    // missing one would make getTD fail for that track.
    std::vector<u8> trackTypes; // tracks first..last
    u32 size;
    s32 dualResult, dualType;
    s32 trayStatus, diskType;
    const char* cnf;
    s32 type;
    // Covers the open and the later question for the type together. A count of 0 proves that the
    // tray and disc type were enough to decide, without touching the disc.
    int sectorReads; // -1: any
};

void PrintTo(const PluginDiscCase& c, std::ostream* os) {
    *os << c.label;
}

// A data track together with audio raises the type by one, from 0x12 to 0x13 and from 0x10 to
// 0x11. The rows of 452850 sectors expect a DVD although the image behind them has a one-sector
// root, so there the answer cannot come from the root's size.
const PluginDiscCase kPluginDiscs[] = {
    {"tray_open_reads_nothing", 1, 1, {0x41}, 1000, -1, 0, 1, 0x12, "BOOT2 = X\n", 0x00, 0},
    {"no_disc_reads_nothing", 1, 1, {0x41}, 1000, -1, 0, 0, 0x00, "BOOT2 = X\n", 0x00, 0},
    {"big_disc_is_a_dvd_unread", 1, 1, {0x41}, 452850, -1, 0, 0, 0x14, "BOOT2 = X\n", 0x14, -1},
    // The plugin default answers 1 on success: a dual type above 0 makes it dual all the same.
    {"dual_by_default_answer", 1, 1, {0x41}, 452850, 1, 1, 0, 0x14, "BOOT2 = X\n", 0x14, -1},
    {"failed_dual_answer", 1, 1, {0x41}, 452850, -1, 1, 0, 0x14, "BOOT2 = X\n", 0x14, -1},
    {"ps2_cd_with_audio", 1, 2, {0x41, 0x01}, 1000, -1, 0, 0, 0x12, "BOOT2 = X\n", 0x13, -1},
    {"ps1_cd_with_audio", 1, 3, {0x41, 0x01, 0x01}, 1000, -1, 0, 0, 0x12, "BOOT = X\n", 0x11, -1},
    {"unknown_data_with_audio", 1, 2, {0x41, 0x01}, 1000, -1, 0, 0, 0x12, "", 0xFD, -1},
    {"audio_only", 1, 1, {0x01}, 1000, -1, 0, 0, 0x12, "", 0xFD, 1},
    {"mode2_data", 1, 1, {0x61}, 1000, -1, 0, 0, 0x12, "BOOT2 = X\n", 0x12, -1},
};

class CdvdPluginDiscTest : public CdvdImageTest,
                           public ::testing::WithParamInterface<PluginDiscCase> {};

TEST_P(CdvdPluginDiscTest, DetectionFollowsTracksSizeLayersAndFiles) {
    if (HasFatalFailure()) return;
    const PluginDiscCase& c = GetParam();
    const std::string image = MakeImage("plugin.iso", c.cnf);
    FileSectorReader file(image);
    FakePlugin& fake = FakePlugin::Get();
    fake.image = &file;
    fake.firstTrack = c.first;
    fake.lastTrack = c.last;
    u32 start = 0;
    for (size_t i = 0; i < c.trackTypes.size(); ++i) {
        // Tracks start 100 sectors apart and a track's length is the distance to the next start.
        // The last one runs to the end given by track 0: with three tracks and 1000 sectors the
        // lengths are 100, 100 and 800, as the console lines below expect.
        fake.tracks[u8(c.first + i)] = CdvdTD{start, c.trackTypes[i]};
        start += 100;
    }
    fake.tracks[0] = CdvdTD{c.size, 0};
    fake.dualResult = c.dualResult;
    fake.dualType = c.dualType;
    fake.trayStatus = c.trayStatus;
    fake.diskType = c.diskType;

    CapturedConsole console;
    cdvdSelectSource(CdvdSource_Plugin);
    ASSERT_TRUE(cdvdOpenMedia());
    EXPECT_EQ(c.type, cdvdGetDiscType());
    // Rows with -1 leave the number open, since the reads needed to find and parse the files
    // depend on the image.
    if (c.sectorReads >= 0) EXPECT_EQ(c.sectorReads, fake.sectorReads);
    if (std::string(c.label) == "dual_by_default_answer")
        EXPECT_TRUE(console.Contains(L" * CDVD Disk Open: DVD, Double layer:"));
    if (std::string(c.label) == "failed_dual_answer")
        EXPECT_TRUE(console.Contains(L" * CDVD Disk Open: DVD, Single layer or unknown:"));
    if (std::string(c.label) == "ps1_cd_with_audio") {
        EXPECT_TRUE(console.Contains(L" * CDVD Disk Open: CD, 3 tracks (1 to 3):"));
        EXPECT_TRUE(console.Contains(L" * * Track 1: Data (Mode 1) (100 sectors)"));
        EXPECT_TRUE(console.Contains(L" * * Track 2: Audio (100 sectors)"));
        EXPECT_TRUE(console.Contains(L" * * Track 3: Audio (800 sectors)"));
    }
    if (std::string(c.label) == "mode2_data")
        EXPECT_TRUE(console.Contains(L" * * Track 1: Data (Mode 2) (1000 sectors)"));
}

INSTANTIATE_TEST_SUITE_P(Discs, CdvdPluginDiscTest, ::testing::ValuesIn(kPluginDiscs),
                         [](const ::testing::TestParamInfo<PluginDiscCase>& info) {
                             return std::string(info.param.label);
                         });

// Forty sectors reach past sector 16, so the read of the volume descriptor itself succeeds; what
// is missing is its content. The track is marked as data, so detection looks for a file system,
// and the exception passes through cdvdOpenMedia instead of becoming a false result.
TEST_F(CdvdImageTest, ADataTrackWithoutAFileSystemFailsTheDetection) {
    if (HasFatalFailure()) return;
    const std::string image = m_dir / "zeros.bin";
    std::vector<u8> zeros(40 * 2048);
    ASSERT_TRUE(HostTools::WriteFile(image, zeros.data(), zeros.size()));
    FileSectorReader file(image);
    FakePlugin& fake = FakePlugin::Get();
    fake.image = &file;
    fake.tracks[1] = CdvdTD{0, 0x41};
    fake.tracks[0] = CdvdTD{40, 0};
    cdvdSelectSource(CdvdSource_Plugin);
    EXPECT_THROW(cdvdOpenMedia(), Exception::FileNotFound);
}

// =====================================================================================
//  The block dump
// =====================================================================================

std::tm FixedTime() {
    // A fixed clock makes the dump's file name predictable. tm_year counts from 1900 and tm_mon
    // from 0, so month 0 appears as 01 in the name.
    std::tm t = {};
    t.tm_year = 2011 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 9;
    return t;
}

// The folder is held in a static because the lambda given to GetWorkingFolder captures nothing. A
// test must fill it before it opens a medium with dumping on.
std::string& DumpFolder() {
    static std::string folder;
    return folder;
}

TEST_F(CdvdImageTest, DumpIsNamedByTheSourceAndClockAndReadsBackAsTheDisc) {
    if (HasFatalFailure()) return;
    HostTools::Run("mkdir -p '" + (m_dir / "images") + "' '" + (m_dir / "work") + "'");
    const std::string image = MakeImage("images/abc.iso", "BOOT2 = cdrom0:\\MAIN.ELF;1\n");
    FileSectorReader file(image);
    // The working folder differs from the one holding the image, so the test can tell that the
    // dump goes to the former and takes just its base name from the image. The seams and the
    // setting must be in place before the open, which is when the dump is created.
    DumpFolder() = m_dir / "work";
    cdvdAccessSeams.GetWorkingFolder = [] { return FromUTF8(DumpFolder().c_str()); };
    cdvdAccessSeams.LocalTime = FixedTime;
    EmuConfig.CdvdDumpBlocks = true;

    OpenIso(image);
    ASSERT_TRUE(CdvdBlockDumpIsOpen());
    const std::string dump = m_dir / "work/abc (2011-01-05 14-03-09).dump";
    EXPECT_EQ(wxString(FromUTF8(dump.c_str())), CdvdBlockDump.filename);
    EXPECT_EQ(2448u, CdvdBlockDump.blockSize); // a CD
    EXPECT_EQ(u32(file.GetBlockCount()), CdvdBlockDump.blocks);

    // Every way a sector is read lands in the dump: detection (16 and the root), track
    // reads, sector reads, and the files read for the host.
    u8 buffer[CdvdSectorBufferBytes];
    // The two reads use different modes on purpose. The dump stores the same block layout whatever
    // window the caller asked for, so both sectors are later found with their user data at byte 24
    // of a 2448-byte block.
    ASSERT_EQ(0, cdvdStartTrackRead(20, CdvdMode_2340));
    ASSERT_EQ(0, cdvdGetBuffer(buffer));
    ASSERT_EQ(0, cdvdReadSector(buffer, 21, CdvdMode_2048));
    wxString elf;
    // Finding the boot file reads SYSTEM.CNF, which puts the sector of that file into the dump.
    // The check below looks it up through the directory's extent.
    EXPECT_EQ(ElfDisc_Ps2, GetElfName(elf));
    cdvdCloseMedia(); // the dump is whole on disk once the medium closes
    EXPECT_FALSE(CdvdBlockDumpIsOpen());

    std::vector<unsigned char> bytes;
    ASSERT_TRUE(HostTools::ReadFile(dump, bytes));
    const IsoFSDirectory root(file);
    const u32 cnf = root.GetEntry(L"SYSTEM.CNF;1").extent;
    for (u32 sector : {16u, 20u, 21u, cnf}) {
        SCOPED_TRACE(sector);
        u8 want[2048];
        ASSERT_TRUE(file.ReadSector(want, sector));
        // Without this check the comparison would read behind the vector if the dump were too
        // short. It also covers the hole checked after the loop, since sector 5 lies before sector
        // 16.
        ASSERT_GE(bytes.size(), size_t(sector + 1) * 2448);
        EXPECT_EQ(0, std::memcmp(want, &bytes[size_t(sector) * 2448 + 24], 2048));
    }
    // A sector nobody read (the system area) is a hole of zeros.
    const std::vector<unsigned char> hole(2448, 0);
    EXPECT_EQ(0, std::memcmp(hole.data(), &bytes[5 * 2448], 2448));
}

TEST_F(CdvdImageTest, DumpNamesAndDvdDumpsOfUserData) {
    if (HasFatalFailure()) return;
    const std::tm when = FixedTime();
    // The folder and the extension are cut from the source's name before the time is added. An
    // empty name, as with a source that has no file, becomes Untitled.
    EXPECT_EQ(L"abc (2011-01-05 14-03-09).dump", CdvdBlockDumpName(L"/some/folder/abc.iso", when));
    EXPECT_EQ(L"Untitled (2011-01-05 14-03-09).dump", CdvdBlockDumpName(L"", when));

    const std::string image = MakeImage("dvd.iso", "BOOT2 = X\n", TwoSectorRoot);
    FileSectorReader file(image);
    DumpFolder() = m_dir.path();
    cdvdAccessSeams.GetWorkingFolder = [] { return FromUTF8(DumpFolder().c_str()); };
    cdvdAccessSeams.LocalTime = FixedTime;
    EmuConfig.CdvdDumpBlocks = true;
    OpenIso(image);
    // The block size follows from the detected type, so the DVD has to be confirmed first. A DVD
    // dump holds 2048 bytes of user data per sector and nothing in front, which puts sector 18 at
    // 18 * 2048.
    ASSERT_EQ(0x14, cdvdGetDiscType());
    EXPECT_EQ(2048u, CdvdBlockDump.blockSize);
    u8 buffer[CdvdSectorBufferBytes];
    ASSERT_EQ(0, cdvdStartTrackRead(18, CdvdMode_2048));
    ASSERT_EQ(0, cdvdGetBuffer(buffer));
    cdvdCloseMedia();

    std::vector<unsigned char> bytes;
    ASSERT_TRUE(HostTools::ReadFile(m_dir / "dvd (2011-01-05 14-03-09).dump", bytes));
    u8 want[2048];
    ASSERT_TRUE(file.ReadSector(want, 18));
    ASSERT_GE(bytes.size(), size_t(19) * 2048);
    EXPECT_EQ(0, std::memcmp(want, &bytes[18 * 2048], 2048));

    // Dumping off: no file.
    EmuConfig.CdvdDumpBlocks = false;
    // The first dump is removed so that the listing below can fail, which it does when nothing
    // matches. The pattern stands outside the quotes because the shell would not expand it inside
    // them.
    HostTools::Run("rm -f '" + m_dir.path() + "'/*.dump");
    OpenIso(image);
    EXPECT_FALSE(CdvdBlockDumpIsOpen());
    EXPECT_NE(0, HostTools::Run("ls '" + m_dir.path() + "'/*.dump").status);
}

// =====================================================================================
//  Files of the disc for the host side
// =====================================================================================

TEST_F(CdvdImageTest, DiscFilesEqualIsoinfoAndTheBootLineIsFound) {
    if (HasFatalFailure()) return;
    const std::string image =
        MakeImage("files.iso", "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVER = 1.00\rVMODE = NTSC\nLAST",
                  [](IsoImage::Tree& t) {
                      std::string path;
                      // Each level lies inside the one before, down to D1/D2/D3/D4/D5/D6, with a
                      // file on every level. This makes the lookup walk through several
                      // directories, not just the root.
                      for (const char* level : {"D1", "D2", "D3", "D4", "D5", "D6"}) {
                          path += std::string(level) + "/";
                          t.AddFile(path + "AT_" + level + ".BIN", 100);
                      }
                      // The sizes surround the limits of a 2048-byte sector: empty, one byte, one
                      // short, exact and one over. The last needs many sectors and ends with 3
                      // bytes in its final one.
                      for (size_t size : {size_t(0), size_t(1), size_t(2047), size_t(2048),
                                          size_t(2049), size_t(2 * 1024 * 1024 + 3)})
                          t.AddFile("S" + std::to_string(size) + ".BIN", size);
                  });
    // The listing and the extracted contents come from another program and serve as the reference,
    // so an error in the directory code under test cannot hide by being made on both sides.
    const auto listing = IsoImage::List(image);
    ASSERT_FALSE(listing.empty());
    OpenIso(image);

    size_t files = 0;
    for (const auto& dir : listing) {
        for (const IsoImage::ListedEntry& e : dir.second) {
            if (e.isDir) continue;
            SCOPED_TRACE(dir.first + e.name);
            std::vector<unsigned char> want;
            ASSERT_TRUE(IsoImage::Extract(image, dir.first + e.name, m_dir / "x.bin", want));
            std::unique_ptr<DiscFile> f =
                cdvdOpenDiscFile(L"cdrom0:" + FromUTF8((dir.first + e.name).c_str()));
            ASSERT_EQ(want.size(), f->GetSize());
            // The extra 700 bytes are room for the last calls: the loop asks for 700 bytes even
            // when the end is near or reached, so the pointer must have that much space behind it.
            std::vector<unsigned char> got(want.size() + 700);
            size_t at = 0;
            // 700 does not divide 2048, so reads cross sector borders: the third one covers bytes
            // 1400 to 2099. A return of 0 ends the loop, which for the empty file happens on the
            // first call.
            for (u32 n; (n = f->Read(got.data() + at, 700)) > 0;)
                at += n;
            got.resize(at);
            EXPECT_TRUE(f->IsEof());
            EXPECT_TRUE(want == got);
            ++files;
        }
    }
    // Guards the loop itself. The image holds 14 files: SYSTEM.CNF, DATA.BIN, six in nested
    // folders and six of special sizes. An almost empty listing would otherwise pass without
    // comparing anything.
    EXPECT_GE(files, 13u);
    EXPECT_THROW(cdvdOpenDiscFile(L"NOPE.BIN;1"), Exception::FileNotFound);

    // "\r\n", "\r" and "\n" each end one line; the boot line is the disc's.
    std::unique_ptr<DiscFile> cnf = cdvdOpenDiscFile(L"SYSTEM.CNF;1");
    for (const char* line :
         {"BOOT2 = cdrom0:\\SLUS_123.45;1", "VER = 1.00", "VMODE = NTSC", "LAST"})
        EXPECT_EQ(line, cnf->ReadLine());
    EXPECT_TRUE(cnf->IsEof());
    // Reading past the end gives an empty string, the same as a blank line would, so a caller has
    // to ask IsEof to tell them apart.
    EXPECT_EQ("", cnf->ReadLine());
    CapturedConsole console;
    wxString elf;
    EXPECT_EQ(ElfDisc_Ps2, GetElfName(elf));
    EXPECT_EQ(L"cdrom0:\\SLUS_123.45;1", elf);
}

// =====================================================================================
//  The second layer of DVD images
// =====================================================================================

class CdvdLayerBreakTest : public CdvdImageTest {
protected:
    void SetUp() override {
        CdvdImageTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be asked for here before its folder is used.
        if (HasFatalFailure()) return;
        m_base = MakeImage("base.iso", "BOOT2 = X\n", TwoSectorRoot);
        SettingsFolder() = m_dir / "settings";
        HostTools::Run("mkdir -p '" + SettingsFolder() + "'");
        // Set after the base SetUp, because ResetLayer clears all seams there. It keeps the
        // layer-break cache inside the test's own folder.
        cdvdAccessSeams.GetSettingsFolder = [] { return FromUTF8(SettingsFolder().c_str()); };
    }

    static std::string& SettingsFolder() {
        static std::string folder;
        return folder;
    }
    std::string CacheFile() const { return SettingsFolder() + "/LayerBreakCache.ini"; }

    // A sparse copy of the base image grown to `blocks`, with a volume descriptor of `type`
    // planted at each sector of `plants`.
    std::string MakeSparse(const std::string& name, u32 blocks, const std::vector<u32>& plants,
                           u8 type = 1) {
        // Growing by truncate leaves a hole that takes almost no disk space, although the file
        // then measures 2,295,104 * 2048 bytes, about 4.7 GB. The product exceeds 32 bits, hence
        // the cast to u64.
        const std::string path = m_dir / name;
        EXPECT_EQ(0, HostTools::Run("cp '" + m_base + "' '" + path + "' && truncate -s " +
                                    std::to_string(u64(blocks) * 2048) + " '" + path + "'")
                         .status);
        for (u32 sector : plants)
            Plant(path, sector, type);
        return path;
    }
    static void Plant(const std::string& path, u32 sector, u8 type) {
        const u8 descriptor[6] = {type, 'C', 'D', '0', '0', '1'};
        // Opened for writing without truncation, so the six bytes replace what is there and the
        // rest of the image and its size stay as they are.
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // The cast widens the sector before the multiplication. The middle of the image lies at
        // 1,147,552 * 2048, roughly 2.35 billion bytes, which is beyond a signed 32-bit offset.
        EXPECT_EQ(6, pwrite(fd, descriptor, 6, off_t(sector) * 2048));
        close(fd);
    }

    // The cache key of a path: the hash of its UTF-16LE form, made by iconv.
    std::string KeyOf(const std::string& path) {
        const std::string units = m_dir / "units.bin";
        // printf adds no line end, and naming the byte order keeps iconv from writing a byte order
        // mark. Either would add bytes to the hashed text and give a different key.
        HostTools::Run("printf '%s' '" + path + "' | iconv -f UTF-8 -t UTF-16LE > '" + units + "'");
        std::vector<unsigned char> bytes;
        EXPECT_TRUE(HostTools::ReadFile(units, bytes));
        char key[16];
        // The key is upper-case hexadecimal without leading zeros, and has to match the spelling
        // used in the cache file exactly.
        std::snprintf(key, sizeof(key), "%X", ComputeDataHash(bytes.data(), s32(bytes.size())));
        return key;
    }
    std::string CacheText() const {
        std::vector<unsigned char> bytes;
        HostTools::ReadFile(CacheFile(), bytes);
        return std::string(bytes.begin(), bytes.end());
    }

    static void ExpectDual(s32 type, u32 start) {
        // The start values differ from every expected result, so a call that returned 0 without
        // filling its outputs would be noticed. For a single layer the caller passes type 0 and
        // the image's block count as the start.
        s32 dualType = -5;
        u32 layer1 = 0;
        EXPECT_EQ(0, CdvdIsoApi.getDualInfo(&dualType, &layer1));
        EXPECT_EQ(type, dualType);
        EXPECT_EQ(start, layer1);
    }

    std::string m_base;
};

const u32 kDualBlocks = CdvdMinDualLayerBlocks; // 2,295,104
// Half of 2,295,104 is 1,147,552, already a multiple of 16. The mask rounds other sizes down to
// one, because the search steps through multiples of 16 outwards from here.
const u32 kMid = (kDualBlocks / 2) & ~15u;

TEST_F(CdvdLayerBreakTest, FoundNearTheMiddleCachedByPathAndReadFromTheCacheOnReopening) {
    if (HasFatalFailure()) return;
    // A path with a character outside the Basic Multilingual Plane: two UTF-16 units.
    const std::string image =
        MakeSparse("layer \xC3\xA9\xF0\x9F\x98\x80.iso", kDualBlocks, {kMid + 32, kMid + 48});
    CapturedConsole console;
    OpenIso(image);
    EXPECT_EQ(0x14, cdvdGetDiscType());
    EXPECT_TRUE(console.Contains(L" * CDVD Disk Open: DVD, Double layer:"));
    const wxString found =
        wxString::Format(L"isoFile: second layer found at sector 0x%08x", kMid + 32);
    ASSERT_TRUE(console.Contains(found));
    for (const auto& line : console.Entries())
        if (line.text == found) EXPECT_EQ(Color_Blue, line.color);
    ExpectDual(1, kMid + 32);
    // The cache stores the sector in decimal, while the console lines print the same number in
    // hexadecimal.
    EXPECT_NE(std::string::npos, CacheText().find(KeyOf(image) + "=" + std::to_string(kMid + 32)))
        << CacheText();

    u8 toc[2048];
    ASSERT_EQ(0, CdvdIsoApi.getTOC(toc));
    // The table counts physical sectors, and the data begins at 0x30000, as bytes 16 to 19 say.
    // The first layer's last sector is 0x30000 + start - 1. With a start of 0x1182C0 that gives
    // 0x1482BF, stored with the highest byte first.
    const u32 end = kMid + 32 + 0x2FFFF;
    const u8 head[24] = {0x24,
                         0x02,
                         0xF2,
                         0x00,
                         0x41,
                         0x95,
                         0,
                         0,
                         0,
                         0,
                         0,
                         0,
                         0,
                         0,
                         0x60,
                         0,
                         0x00,
                         0x03,
                         0x00,
                         0x00,
                         u8(end >> 24),
                         u8(end >> 16),
                         u8(end >> 8),
                         u8(end)};
    EXPECT_EQ(0, std::memcmp(head, toc, 24));

    // Reopened: the cache answers, the search and its write are skipped.
    cdvdCloseMedia();
    // Cleared so that the line from the first search is gone; its absence below then shows that no
    // second search took place.
    console.Clear();
    OpenIso(image);
    ExpectDual(1, kMid + 32);
    EXPECT_TRUE(console.Contains(wxString::Format(
        L"isoFile: loaded second layer from settings cache, sector=0x%08x", kMid + 32)));
    EXPECT_FALSE(console.Contains(found));
}

TEST_F(CdvdLayerBreakTest, StaleCacheEntryWarnsAndTheSearchReplacesIt) {
    if (HasFatalFailure()) return;
    // The descriptor lies one step below the middle and has type 2, so this test also covers the
    // lower side and a type other than the expected 1.
    const std::string image = MakeSparse("stale.iso", kDualBlocks, {kMid - 16}, 2);
    const std::string stale = KeyOf(image) + "=100\n";
    // Written before the open, under the key of this very path. Sector 100 carries no second
    // volume descriptor, so the entry is refused when checked against the image, and the search
    // must run as if there were none.
    ASSERT_TRUE(HostTools::WriteFile(CacheFile(), stale.data(), stale.size()));
    CapturedConsole console;
    OpenIso(image);
    EXPECT_TRUE(console.Contains(L"isoFile: second layer info in the settings cache appears to be "
                                 L"obsolete or invalid.  Ignoring..."));
    // A descriptor of another type is still taken as the layer, with an error line.
    EXPECT_TRUE(console.Contains(L"isoFile: Invalid partition type on layer 1!? (type=0x2)"));
    ExpectDual(1, kMid - 16);
    EXPECT_NE(std::string::npos, CacheText().find(KeyOf(image) + "=" + std::to_string(kMid - 16)));
    // The new entry begins with =114, so it cannot be mistaken for the old =100. The old line has
    // to be replaced, not joined by a second one.
    EXPECT_EQ(std::string::npos, CacheText().find("=100"));
}

TEST_F(CdvdLayerBreakTest, SmallerImagesNeverSearchAFailedSearchRunsOncePerOpening) {
    if (HasFatalFailure()) return;
    // One block below the limit. A descriptor is planted in the middle all the same, so a search,
    // if one ran, would find it and the result would not be a single layer.
    const std::string small = MakeSparse("small.iso", kDualBlocks - 1, {kMid});
    CapturedConsole console;
    OpenIso(small);
    ExpectDual(0, kDualBlocks - 1);
    u8 toc[2048];
    ASSERT_EQ(0, CdvdIsoApi.getTOC(toc));
    const u8 single[24] = {0x04, 0x02, 0xF2, 0x00, 0x86, 0x72, 0, 0, 0, 0, 0, 0,
                           0,    0,    0,    0,    0x00, 0x03, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(single, toc, 24));
    EXPECT_FALSE(console.Contains(L"isoFile: searching for layer1..."));
    cdvdCloseMedia();

    const std::string none = MakeSparse("none.iso", kDualBlocks, {});
    console.Clear();
    OpenIso(none);
    // Two questions for the layer and one for the table of contents need the same answer, but the
    // failed search is remembered while the image is open. Repeating it each time would mean going
    // through a large image again and again.
    ExpectDual(0, kDualBlocks);
    ExpectDual(0, kDualBlocks);
    ASSERT_EQ(0, CdvdIsoApi.getTOC(toc));
    size_t searches = 0;
    for (const wxString& line : console.Lines())
        searches += line == L"isoFile: searching for layer1...";
    EXPECT_EQ(1u, searches);
    EXPECT_TRUE(console.Contains(
        L"isoFile: Couldn't find layer1... iso image is probably corrupt or incomplete."));
    // A failure is kept in memory alone. If it were written to the cache file, the descriptor
    // planted next could stay hidden after reopening.
    EXPECT_EQ(std::string::npos, CacheText().find(KeyOf(none)));

    // Opening the image again forgets the result: the layer planted since is found.
    Plant(none, kMid + 16, 1);
    cdvdCloseMedia();
    OpenIso(none);
    ExpectDual(1, kMid + 16);
}

// An indexed dump of 2048-byte blocks claiming `blocks`, holding a DVD's volume descriptor at
// 16 and a second one at each of `plants`.
std::vector<u8> LayeredDump(u32 blocks, const std::vector<u32>& plants) {
    // The layout is a 16-byte header, the four letters and three 32-bit numbers with the lowest
    // byte first, followed by records of 4 + 2048 bytes: a sector number and its data. Records
    // follow the order of the plants, which need not be sorted.
    std::vector<u8> dump = {'B', 'D', 'V', '2'};
    auto put32 = [&dump](u32 v) {
        for (int i = 0; i < 4; ++i)
            dump.push_back(u8(v >> (8 * i)));
    };
    put32(2048);
    put32(blocks);
    put32(24);
    std::vector<u32> sectors = {16};
    sectors.insert(sectors.end(), plants.begin(), plants.end());
    for (u32 sector : sectors) {
        put32(sector);
        std::vector<u8> block(2048, 0);
        block[0] = 1;
        std::memcpy(&block[1], "CD001", 5);
        // The root directory's record starts at byte 156 of the descriptor and its length 10 bytes
        // later, lowest byte first. The bytes 00 10 therefore read as 0x1000.
        block[166] = 0x00; // a root directory of 4096 bytes: a DVD
        block[167] = 0x10;
        dump.insert(dump.end(), block.begin(), block.end());
    }
    return dump;
}

TEST_F(CdvdLayerBreakTest, DumpsAreSearchedOnlyWhereTheyHoldSectors) {
    if (HasFatalFailure()) return;
    struct Row {
        u32 blocks;
        std::vector<u32> plants;
        s32 dualType;
        u32 start;
    };
    // The middle is 2,000,000,000. The plant at -8 is nearer but is no multiple of 16, so it is
    // passed over; -48 and +48 are equally far and the lower one wins. The number still fits into
    // 32 unsigned bits, though not into a signed value.
    const u32 huge = 4000000000u, mid = (huge / 2) & ~15u;
    // Here the middle is 1,500,000 and the single plant at +8 again misses the steps of 16. The
    // search fails, and the result is one layer with a start of 3,000,000, the block count.
    const u32 big = 3000000, bigMid = (big / 2) & ~15u;
    const Row rows[] = {
        // Found where the full search would find it: the nearer side, the lower one first.
        {huge, {mid + 64, mid - 8, mid - 48, mid + 48, 17}, 1, mid - 48},
        // Nothing recorded near the middle: a failed search, not billions of reads.
        {big, {bigMid + 8}, 0, big},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.blocks);
        const std::string path = m_dir / "layers.dump";
        const std::vector<u8> dump = LayeredDump(r.blocks, r.plants);
        ASSERT_TRUE(HostTools::WriteFile(path, dump.data(), dump.size()));
        CapturedConsole console;
        // Opened on the table directly, without cdvdOpenMedia, so no disc detection adds reads or
        // console lines of its own.
        ASSERT_EQ(0, CdvdIsoApi.open(path.c_str()));
        ExpectDual(r.dualType, r.start);
        // Asking the dump for a sector it lacks would log this text, so its absence shows that the
        // search went by the recorded sectors.
        EXPECT_FALSE(console.Has(L"not found in dump"));
        // Must come before the next round, which writes a new file under the same path. The path
        // is also the cache key: a sector remembered from the first row, 1,999,999,952, lies past
        // the second row's 3,000,000 blocks and must not be taken over.
        CdvdIsoApi.close();
    }
}

} // namespace
