// BIOS loading against synthetic images written by the tests: a ROM directory with
// RESET, ROMDIR and ROMVER entries and filler data, no console code. The checksum is
// checked against an XOR computed here over the image file itself.

#include "System/BiosTools.h"

#include "MemoryTypes.h"
#include "System/Config.h"
#include "tests/ConsoleCapture.h"
#include "tests/HostTools.h"

#include "Utilities/Exceptions.h"
#include "Utilities/StreamWrappers.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/mstream.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct DirEntry {
    std::string name;
    u32 size;
};

// An image of `imageBytes` bytes whose directory (the ROMDIR file) follows a RESET file
// of 0x100 bytes; the ROMVER file holds `romver`. Entries after ROMVER come from `extra`.
std::vector<u8> MakeBiosImage(u32 imageBytes, const char* romver, std::vector<DirEntry> extra = {},
                              bool withRomVer = true) {
    std::vector<u8> image(imageBytes, 0);
    for (u32 i = 0x1000; i < imageBytes; ++i)
        image[i] = static_cast<u8>((i * 2654435761u) >> 13);

    std::vector<DirEntry> dir = {{"RESET", 0x100}, {"ROMDIR", 0}};
    if (withRomVer) dir.push_back({"ROMVER", 14});
    dir.insert(dir.end(), extra.begin(), extra.end());
    dir[1].size = static_cast<u32>((dir.size() + 1) * 16);

    u32 pos = 0x100; // the ROMDIR file, which is the directory itself
    for (const DirEntry& entry : dir) {
        std::memset(&image[pos], 0, 16);
        std::memcpy(&image[pos], entry.name.data(), entry.name.size());
        std::memcpy(&image[pos + 12], &entry.size, 4);
        pos += 16;
    }
    std::memset(&image[pos], 0, 16); // terminator

    const u32 romverOffset = 0x100 + ((dir[1].size + 15) & ~15u);
    if (withRomVer) std::memcpy(&image[romverOffset], romver, 14);
    return image;
}

// The test's files, named as the loader sees them.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(m_dir.ok()); }
    wxString File(const char* name) const { return wxString::FromUTF8((m_dir / name).c_str()); }
    void Write(const char* name, const std::vector<u8>& bytes) const {
        EXPECT_TRUE(HostTools::WriteFile(m_dir / name, bytes.data(), bytes.size())) << name;
    }

private:
    HostTools::TempDir m_dir;
};

u32 XorOfWords(const u8* bytes, size_t count) {
    u32 sum = 0;
    for (size_t i = 0; i + 4 <= count; i += 4) {
        u32 word;
        std::memcpy(&word, bytes + i, 4);
        sum ^= word;
    }
    return sum;
}

const char* const EuropeRomVer = "0160EC20010704";
const wchar_t* const EuropeDescription = L"Europe  v01.60(04/07/2001)  Console";

// An EE memory block for the loader (its address need not be low: nothing maps it).
class BiosLoadTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::vector<u8> eeBlock = std::vector<u8>(EeMemSize::Total, 0);
    u8* savedEeMem = nullptr;
    wxFileName savedPath;

    void SetUp() override {
        savedEeMem = GuestMemory.eeMem;
        savedPath = EmuConfig.BiosPath;
        GuestMemory.eeMem = eeBlock.data();
    }
    void TearDown() override {
        GuestMemory.eeMem = savedEeMem;
        EmuConfig.BiosPath = savedPath;
    }
    u8* Area(EeRomAreaId id) { return eeBlock.data() + EeRomAreas[id].offset; }
    void Configure(const char* name) { EmuConfig.BiosPath = wxFileName(folder.File(name)); }
};

TEST_F(BiosLoadTest, FullImageIsDescribedAndChecksummed) {
    const std::vector<u8> image = MakeBiosImage(EeMemSize::Rom, EuropeRomVer);
    folder.Write("bios.bin", image);
    Configure("bios.bin");

    CapturedConsole log;
    LoadBiosImage();

    EXPECT_EQ(0x13Cu, BiosVersion);
    EXPECT_EQ(wxString(EuropeDescription), BiosDescription);
    EXPECT_EQ(XorOfWords(image.data(), image.size()), BiosChecksum);
    EXPECT_EQ(0, std::memcmp(Area(EeRomBios), image.data(), image.size()));
    EXPECT_TRUE(log.Contains(wxString(L"Bios Found: ") + EuropeDescription));
    EXPECT_TRUE(log.Contains(L"[title] Running BIOS (Europe v1.60)"));
}

TEST_F(BiosLoadTest, ShortImageFillsItsPartAndTheChecksumCoversTheWholeArea) {
    std::memset(Area(EeRomBios), 0x77, EeMemSize::Rom); // left over from an earlier image
    const std::vector<u8> image = MakeBiosImage(0x100000, EuropeRomVer);
    folder.Write("bios.bin", image);
    Configure("bios.bin");
    CapturedConsole log;
    LoadBiosImage();

    std::vector<u8> expected(EeMemSize::Rom, 0);
    std::memcpy(expected.data(), image.data(), image.size());
    EXPECT_EQ(0, std::memcmp(Area(EeRomBios), expected.data(), expected.size()));
    EXPECT_EQ(XorOfWords(expected.data(), expected.size()), BiosChecksum);
}

TEST_F(BiosLoadTest, CompanionImagesLoadUnderBothNamesAndStayInTheirAreas) {
    folder.Write("bios.bin", MakeBiosImage(EeMemSize::Rom, EuropeRomVer));
    folder.Write("bios.bin.rom1", std::vector<u8>(0x1000, 0x11));
    // Found only under the replaced extension, and larger than its area.
    folder.Write("bios.rom2", std::vector<u8>(EeMemSize::Rom2 + 0x10000, 0x22));
    std::memset(Area(EeRomE), 0xAB, EeMemSize::ERom);
    Configure("bios.bin");

    CapturedConsole log;
    LoadBiosImage();

    EXPECT_EQ(0x11, Area(EeRom1)[0]);
    EXPECT_EQ(0x11, Area(EeRom1)[0xFFF]);
    EXPECT_EQ(0x22, Area(EeRom2)[0]);
    EXPECT_EQ(0x22, Area(EeRom2)[EeMemSize::Rom2 - 1]);
    EXPECT_EQ(0xAB, Area(EeRomE)[0]) << "an oversized rom2 must not spill into its neighbour";

    bool skipLogged = false;
    for (const CapturedConsole::Line& line : log.Entries())
        if (line.text == L"BIOS erom module not found, skipping...")
            skipLogged = line.color == Color_Gray;
    EXPECT_TRUE(skipLogged);
}

TEST_F(BiosLoadTest, FailuresBecomeBiosLoadFailed) {
    folder.Write("noversion.bin", MakeBiosImage(EeMemSize::Rom, EuropeRomVer, {}, false));
    folder.Write("empty.bin", {});
    folder.Write("noreset.bin", std::vector<u8>(0x80000, 0));
    struct Case {
        const char* file;
        const wchar_t* diag;
    } cases[] = {
        {"noversion.bin", L"BIOS version check failed: 'ROMDIR' tag could not be found."},
        {"missing.bin", L"Configured BIOS file does not exist, or has a file size of zero."},
        {"empty.bin", L"Configured BIOS file does not exist, or has a file size of zero."},
        {"", L"BIOS has not been configured, or the configuration has been corrupted."},
    };
    BiosDescription = EuropeDescription; // an earlier BIOS was described
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (*c.file)
            Configure(c.file);
        else
            EmuConfig.BiosPath = wxFileName();
        CapturedConsole log;
        try {
            LoadBiosImage();
            ADD_FAILURE() << "no error";
        } catch (Exception::BiosLoadFailed& ex) {
            EXPECT_EQ(wxString(c.diag), ex.DiagMsg);
            EXPECT_FALSE(ex.UserMsg.IsEmpty());
            if (*c.file) {
                EXPECT_EQ(folder.File(c.file), ex.StreamName);
            }
        }
    }
    // A 4 MB image of zeros has no RESET entry: the search ends at the end of the area.
    Configure("noreset.bin");
    EXPECT_THROW(LoadBiosImage(), Exception::BiosLoadFailed);
    // A version record beyond the 4 MB area ends the memory stream over it.
    folder.Write("farversion.bin", MakeBiosImage(EeMemSize::Rom, EuropeRomVer,
                                                 {{"BIG", 0x10000000}, {"ROMVER", 14}}, false));
    Configure("farversion.bin");
    EXPECT_THROW(LoadBiosImage(), Exception::BiosLoadFailed);
}

TEST(BiosRomDirectory, ZoneAndKindTexts) {
    struct Case {
        const char* romver;
        u32 version;
        const wchar_t* description;
        const wchar_t* zone;
    } cases[] = {
        {"0160EC20010704", 0x13C, L"Europe  v01.60(04/07/2001)  Console", L"Europe"},
        {"0220AD20040615", 0x214, L"USA     v02.20(15/06/2004)  Devel", L"USA"},
        {"0190JZ20030101", 0x15A, L"Japan   v01.90(01/01/2003)  ", L"Japan"},
        {"0100QC19991231", 0x100, L"Q       v01.00(31/12/1999)  Console", L"Q"},
        {"0208AC20010101", 0x200, L"USA     v02.08(01/01/2001)  Console",
         L"USA"}, // "08" reads as octal 0
        {"0110XC20000101", 0x10A, L"Test    v01.10(01/01/2000)  Console", L"Test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.romver);
        const std::vector<u8> image = MakeBiosImage(0x1000, c.romver);
        InputStreamWrapper stream(L"image", new wxMemoryInputStream(image.data(), image.size()));
        u32 version = 0;
        wxString description, zone;
        ParseBiosRomDirectory(stream, version, description, zone);
        EXPECT_EQ(c.version, version);
        EXPECT_EQ(wxString(c.description), description);
        EXPECT_EQ(wxString(c.zone), zone);
    }
}

TEST(BiosRomDirectory, ImageShorterThanItsDirectoryGetsThePercentage) {
    // 0x160 bytes of directory files plus a file of 0x1F0000 bytes: 0x1F0150 expected
    // (the terminator's size is 0), 0x100000 present: 1048576 * 100 / 2032976 = 51.
    const std::vector<u8> image = MakeBiosImage(0x100000, EuropeRomVer, {{"EXTRA", 0x1F0000}});
    InputStreamWrapper stream(L"short", new wxMemoryInputStream(image.data(), image.size()));
    u32 version = 0;
    wxString description;
    ReadBiosDescription(stream, version, description);
    EXPECT_EQ(wxString(EuropeDescription) + L" 51%", description);
}

// The size field of the directory's terminating entry counts too, modulo 16: with 15 there
// the image 5 bytes past the 0x1F0150 of the test above is still 10 bytes short.
TEST(BiosRomDirectory, TheTerminatorsSizeModSixteenCountsTowardsTheExpectedLength) {
    struct Case {
        u32 terminatorSize;
        const wchar_t* suffix;
    } cases[] = {{0, L""}, {15, L" 99%"}, {16 + 15, L" 99%"}, {16, L""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminatorSize);
        std::vector<u8> image =
            MakeBiosImage(0x1F0150 + 5, EuropeRomVer, {{"EXTRA", 0x1F0000}});
        const u32 terminator = 0x100 + 4 * 16; // after RESET, ROMDIR, ROMVER and EXTRA
        std::memcpy(&image[terminator + 12], &c.terminatorSize, 4);
        InputStreamWrapper stream(L"short", new wxMemoryInputStream(image.data(), image.size()));
        u32 version = 0;
        wxString description;
        ReadBiosDescription(stream, version, description);
        EXPECT_EQ(wxString(EuropeDescription) + c.suffix, description);
    }
}

TEST(BiosRomDirectory, VersionRecordPastTheEndOfTheStreamIsItsEnd) {
    // ROMVER follows a file of 256 MB, far past the 4 KB image: no byte of the directory
    // may be taken for the version record.
    const std::vector<u8> image =
        MakeBiosImage(0x1000, EuropeRomVer, {{"BIG", 0x10000000}, {"ROMVER", 14}}, false);
    InputStreamWrapper stream(L"far", new wxMemoryInputStream(image.data(), image.size()));
    u32 version = 0;
    wxString description;
    try {
        ReadBiosDescription(stream, version, description);
        ADD_FAILURE() << "read a version record outside the image: " << description;
    } catch (Exception::EndOfStream& ex) {
        EXPECT_EQ(wxString(L"far"), ex.StreamName);
    }
    EXPECT_TRUE(description.IsEmpty());
}

TEST(BiosRomDirectory, IsBiosFileNeedsHalfAMegabyteAndAVersionRecord) {
    TempFolder folder;
    const std::vector<u8> image = MakeBiosImage(0x80000, EuropeRomVer);
    folder.Write("exact.bin", image);
    folder.Write("short.bin", std::vector<u8>(image.begin(), image.end() - 1));
    folder.Write("noversion.bin", MakeBiosImage(0x80000, EuropeRomVer, {}, false));
    struct Case {
        const char* file;
        bool expected;
    } cases[] = {{"exact.bin", true},
                 {"short.bin", false},
                 {"noversion.bin", false},
                 {"missing.bin", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CapturedConsole log;
        wxString description;
        EXPECT_EQ(c.expected, IsBiosFile(folder.File(c.file), description));
        if (c.expected) {
            EXPECT_EQ(wxString(EuropeDescription), description);
        } else if (std::string(c.file) == "short.bin") {
            EXPECT_TRUE(log.Lines().empty()) << "a short file is refused without reading it";
        }
    }
}

} // namespace
