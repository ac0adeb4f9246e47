// The disc's boot executable: SYSTEM.CNF's line on images made by genisoimage, ELFs linked
// by the mipsel toolchain, CRCs from a loop of the test's own and entry points from readelf.

#include "CdvdBootInfo.h"

#include "CdvdAccess.h"
#include "Cdvd.h"
#include "ConsoleCapture.h"
#include "EeEventSeams.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "EeSysTestSupport.h"
#include "EeTestMachine.h"
#include "IsoImageSupport.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/States.h"
#include "System/SysCoreThread.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

wxString Wide(const std::string& s) {
    return wxString::FromUTF8(s.c_str());
}

// The test's guest executable, its entry point as readelf shows it and its CRC by a loop
// of the test's own.
struct GuestElf {
    std::vector<unsigned char> bytes;
    std::string path;
    u32 entry = 0;
    u32 crc = 0;
};

// Built once per run and shared. `built` is set before the work starts, so a failing toolchain is
// tried and reported once and later callers get the same partly filled value. `path` is assigned
// last, so a path that isn't empty means that the bytes, the CRC and the entry point are there
// too; SetUp relies on that.
const GuestElf& TheElf() {
    static HostTools::TempDir dir;
    static GuestElf elf;
    static bool built = false;
    if (built) return elf;
    built = true;
    const std::string src = dir / "game.S", obj = dir / "game.o", out = dir / "game.elf";
    // The two nops put __start eight bytes into .text, so an entry point guessed from the start of
    // the section would differ from the one in the ELF header.
    const std::string text = ".text\n.globl __start\nnop\nnop\n__start:\n    b __start\n    nop\n"
                             ".data\n.word 0x12345678, 0x9ABCDEF0\n.byte 1, 2, 3\n";
    if (!HostTools::WriteFile(src, text.data(), text.size())) return elf;
    const HostTools::Result r = HostTools::Run(
        "mipsel-linux-gnu-as -march=r5900 -o '" + obj + "' '" + src +
        "' && mipsel-linux-gnu-ld -static -e __start -o '" + out + "' '" + obj + "'");
    if (r.status != 0) {
        ADD_FAILURE() << "mipsel-linux-gnu-as/ld:\n" << r.output;
        return elf;
    }
    const HostTools::Result header = HostTools::Run("mipsel-linux-gnu-readelf -h '" + out + "'");
    const size_t at = header.output.find("Entry point address:");
    if (header.status != 0 || at == std::string::npos) {
        ADD_FAILURE() << "readelf:\n" << header.output;
        return elf;
    }
    // "Entry point address:" is 20 characters long, so parsing starts right behind it; strtoul
    // skips the blanks and base 0 lets it take the 0x prefix as hexadecimal.
    elf.entry = u32(std::strtoul(header.output.c_str() + at + 20, nullptr, 0));
    HostTools::ReadFile(out, elf.bytes);
    // The CRC is the XOR of the file's little-endian words. One to three bytes left at the end
    // don't count: with 10 bytes the loop takes offsets 0 and 4 and stops at 8, since 8 + 4 is
    // past the end.
    for (size_t i = 0; i + 4 <= elf.bytes.size(); i += 4)
        elf.crc ^= u32(elf.bytes[i]) | u32(elf.bytes[i + 1]) << 8 | u32(elf.bytes[i + 2]) << 16 |
                   u32(elf.bytes[i + 3]) << 24;
    elf.path = out;
    return elf;
}

// The resolver keeps its results in globals, so the fixture clears them on both sides of each
// test. Tests put a disc in with InsertDisc, or leave the drive without one, and then read
// LastElfPath, DiscSerial, ElfCrc and ElfEntry.
class BootInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        if (!HostTools::Require("genisoimage") || !HostTools::Require("mipsel-linux-gnu-as"))
            return;
        ASSERT_TRUE(m_dir.ok());
        // Asking for the path here also builds the executable, so a toolchain failure stops the
        // test before its body uses an empty ELF.
        ASSERT_FALSE(TheElf().path.empty());
    }
    void TearDown() override {
        ResetAll();
        // The lambdas installed by the tests name a folder under m_dir, which goes away with the
        // fixture, so the seam must not outlive the test.
        saveStateAppSeams.GetSavestatesFolder = nullptr;
    }
    static void ResetAll() {
        cdvdCloseMedia();
        // Set on both sides of the source change, so the flag is true during the call and true
        // afterwards, whatever the call does with it.
        cdvdSkipTrayOpen = true;
        cdvdSelectSource(CdvdSource_NoDisc);
        cdvdSkipTrayOpen = true;
        cdvdDiscTypeCache = -1;
        LastElfPath.clear();
        DiscSerial.clear();
        ElfCrc = 0;
        ElfEntry = ElfEntryUnknown;
    }

    // An image holding SYSTEM.CNF (none when cnf is empty) and the files, opened as the disc.
    void InsertDisc(const std::string& cnf,
                    const std::map<std::string, std::vector<unsigned char>>& files) {
        IsoImage::Tree tree(m_dir);
        if (!cnf.empty()) tree.AddText("SYSTEM.CNF", cnf);
        // Goes on every image, so the tree has a file even when both cnf and files are empty.
        tree.AddFile("README.TXT", 10);
        for (const auto& f : files)
            tree.AddFile(f.first, f.second);
        // The counter gives each disc of a test its own file (disc1.iso, then disc2.iso), so a
        // second insertion doesn't write over the image used before.
        const std::string image = m_dir / ("disc" + std::to_string(++m_discs) + ".iso");
        // A failed ASSERT in this helper returns from the helper only; the calling test runs on
        // with the failure recorded.
        ASSERT_TRUE(tree.Make(image));
        // The tree is removed once the image is made, so its files can't end up on a disc that a
        // later call builds under the same m_dir.
        HostTools::Run("rm -rf '" + tree.root() + "'");
        cdvdSetIsoFilename(Wide(image));
        cdvdSelectSource(CdvdSource_Iso);
        ASSERT_TRUE(cdvdOpenMedia());
    }

    HostTools::TempDir m_dir;
    int m_discs = 0;
};

// Published and Nothing both return normally and are told apart by whether LastElfPath was filled;
// the other two are recognised by the exception thrown.
enum class Outcome { Published, Nothing, Ps1Refused, NotFound };

struct BootCase {
    const char* label;
    std::string cnf;
    std::string elfName; // where the ELF lies on the disc; none when empty
    size_t elfBytes;     // 0: the whole ELF
    Outcome outcome;
    // LastElfPath as expected afterwards. It is filled for NotFound too, because the path is
    // recorded even when the load then fails.
    std::string lastPath;
    // KEPT-00000 is the marker the test stores beforehand, so it stands for a serial that was left
    // alone.
    std::string serial;
    bool suffixWarning;
};

// gtest finds this by argument-dependent lookup and shows the label in its messages instead of a
// dump of the struct's bytes.
void PrintTo(const BootCase& c, std::ostream* os) {
    *os << c.label;
}

// A serial is taken from a name shaped as four characters, an underscore, three characters, a dot
// and two characters: the underscore becomes a dash and the dot is dropped, so ABCD_123.45 gives
// ABCD-12345. The characters themselves aren't checked, which is why ..//_../.ab gives ..//-../ab,
// while MAIN.ELF doesn't fit and leaves the serial as it was.
const BootCase kBoots[] = {
    {"serial_crc_entry", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.00\n", "ABCD_123.45", 0,
     Outcome::Published, "cdrom0:\\ABCD_123.45;1", "ABCD-12345", false},
    {"no_version_suffix", "BOOT2 = cdrom0:\\ABCD_123.45\n", "ABCD_123.45", 0, Outcome::Published,
     "cdrom0:\\ABCD_123.45", "ABCD-12345", true},
    {"wrong_version_suffix", "BOOT2 = cdrom0:\\ABCD_123.45;2\n", "ABCD_123.45", 0,
     Outcome::Published, "cdrom0:\\ABCD_123.45;2", "ABCD-12345", true},
    {"name_off_the_pattern", "BOOT2 = cdrom0:\\MAIN.ELF;1\n", "MAIN.ELF", 0, Outcome::Published,
     "cdrom0:\\MAIN.ELF;1", "KEPT-00000", false},
    {"ps1_disc", "BOOT = cdrom:\\SLUS_000.00;1\n", "SLUS_000.00", 0, Outcome::Ps1Refused, "",
     "KEPT-00000", false},
    {"no_system_cnf", "", "ABCD_123.45", 0, Outcome::Nothing, "", "KEPT-00000", false},
    {"no_boot_line", "VMODE = NTSC\n", "ABCD_123.45", 0, Outcome::Nothing, "", "KEPT-00000", false},
    {"missing_elf", "BOOT2 = cdrom0:\\ABCD_999.99;1\n", "", 0, Outcome::NotFound,
     "cdrom0:\\ABCD_999.99;1", "ABCD-99999", false},
    // The disc names a host file: it is looked up on the disc, never read from the host.
    {"host_path_from_the_disc", "", "", 0, Outcome::NotFound, "host:", "KEPT-00000", true},
    {"crafted_serial", "BOOT2 = cdrom0:\\..//_../.ab;1\n", "", 0, Outcome::NotFound,
     "cdrom0:\\..//_../.ab;1", "..//-../ab", false},
    {"twenty_byte_elf", "BOOT2 = cdrom0:\\ABCD_123.45;1\n", "ABCD_123.45", 20, Outcome::Published,
     "cdrom0:\\ABCD_123.45;1", "ABCD-12345", false},
};

class BootResolveTest : public BootInfoTest, public ::testing::WithParamInterface<BootCase> {};

TEST_P(BootResolveTest, DiscBootLineResolves) {
    if (HasFatalFailure()) return;
    // A copy, because the host path case can be completed only here: the ELF's path isn't known
    // until TheElf has built it, long after kBoots was initialised.
    BootCase c = GetParam();
    const GuestElf& elf = TheElf();
    if (std::string(c.label) == "host_path_from_the_disc") {
        c.cnf = "BOOT2 = host:" + elf.path + "\n";
        c.lastPath = "host:" + elf.path;
    }
    std::vector<unsigned char> bytes = elf.bytes;
    if (c.elfBytes) bytes.resize(c.elfBytes);
    std::map<std::string, std::vector<unsigned char>> files;
    if (!c.elfName.empty()) files[c.elfName] = bytes;
    InsertDisc(c.cnf, files);
    // Stored after the disc goes in, so nothing done while opening it can replace the marker
    // before the resolver runs.
    DiscSerial = L"KEPT-00000";

    CapturedConsole console;
    Outcome got = Outcome::Published;
    wxString userMsg;
    // Handlers are tried in order, so FileNotFound stands first and a missing file can't be taken
    // for the PS1 refusal.
    try {
        cdvdResolveBootElf(wxString());
    } catch (Exception::FileNotFound&) {
        got = Outcome::NotFound;
    } catch (Exception::RuntimeError& ex) {
        got = Outcome::Ps1Refused;
        EXPECT_EQ(L"PSX game discs are not supported by ORLIX.", ex.DiagMsg);
        userMsg = ex.UserMsg;
    }
    // ResetAll emptied the path, so if it is still empty after a normal return, the resolver found
    // nothing to boot.
    if (got == Outcome::Published && LastElfPath.empty()) got = Outcome::Nothing;
    ASSERT_EQ(int(c.outcome), int(got));
    if (c.outcome == Outcome::Ps1Refused) EXPECT_FALSE(userMsg.empty());

    EXPECT_EQ(Wide(c.lastPath), LastElfPath);
    EXPECT_EQ(Wide(c.serial), DiscSerial);
    const wxString warning = L"(LoadELF) Non-conforming version suffix detected and replaced.";
    // Compared as a flag, so a warning that appears for a conforming ;1 suffix fails the case just
    // as a missing one does.
    EXPECT_EQ(c.suffixWarning, console.Contains(warning));
    for (const auto& line : console.Entries())
        if (line.text == warning) EXPECT_EQ(Color_Blue, line.color);

    if (c.outcome != Outcome::Published) {
        EXPECT_EQ(0u, ElfCrc); // never the host file's CRC either
        EXPECT_EQ(ElfEntryUnknown, ElfEntry);
        return;
    }
    // Computed from the bytes put on the disc, not taken from elf.crc, since the short case holds
    // just the first 20 bytes, or five words.
    u32 crc = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        crc ^= u32(bytes[i]) | u32(bytes[i + 1]) << 8 | u32(bytes[i + 2]) << 16 |
               u32(bytes[i + 3]) << 24;
    EXPECT_EQ(crc, ElfCrc);
    // An ELF32 header keeps its entry point in bytes 24 to 27, so 20 bytes end before it. The CRC
    // is still published, as it needs no header.
    if (c.elfBytes == 20) {
        // Too short for the header's entry field: no entry, so no game starts at pc 0.
        EXPECT_EQ(ElfEntryUnknown, ElfEntry);
        EXPECT_TRUE(console.Has(L"too short to hold an entry point"));
    } else {
        EXPECT_EQ(elf.entry, ElfEntry);
    }
    EXPECT_TRUE(console.Contains(wxString::Format(L"ELF (%s) CRC=0x%08X, EntryPoint=0x%08X",
                                                  Wide(c.lastPath).wc_str(), ElfCrc, ElfEntry)));

    // The same path again: no second load or line.
    console.Clear();
    // LastElfPath still holds this path from the call above, and that is what makes the resolver
    // skip the load.
    cdvdResolveBootElf(wxString());
    EXPECT_FALSE(console.Has(L"ELF ("));
}

INSTANTIATE_TEST_SUITE_P(Discs, BootResolveTest, ::testing::ValuesIn(kBoots),
                         [](const ::testing::TestParamInfo<BootCase>& info) {
                             // gtest accepts only letters, digits and underscores in these names
                             // and needs them to be unique, so new labels in kBoots must keep to
                             // that.
                             return std::string(info.param.label);
                         });

// The lambdas put into the savestate seam capture nothing, so they can't reach the fixture's
// m_dir; they read the folder through this static instead.
std::string& StatesFolder() {
    static std::string folder;
    return folder;
}

TEST_F(BootInfoTest, ACraftedSerialsSlotStaysInsideTheSavestatesFolder) {
    if (HasFatalFailure()) return;
    InsertDisc("BOOT2 = cdrom0:\\..//_../.ab;1\n", {});
    // The serial is published before the ELF is looked up, so it is set even though the load
    // throws.
    EXPECT_THROW(cdvdResolveBootElf(wxString()), Exception::FileNotFound);
    ASSERT_EQ(L"..//-../ab", DiscSerial);
    StatesFolder() = m_dir / "states";
    saveStateAppSeams.GetSavestatesFolder = [] { return Wide(StatesFolder()); };
    const wxFileName slot(SaveStateSlotPath(1));
    // If a slash of the serial reached the file name, wxFileName would take the text before it as
    // further directories and GetPath would no longer equal the folder.
    EXPECT_EQ(Wide(StatesFolder()), slot.GetPath());
    EXPECT_EQ(wxNOT_FOUND, slot.GetFullName().Find(L'/'));
}

TEST_F(BootInfoTest, OverrideLoadsTheHostFileAndLeavesTheDiscAlone) {
    if (HasFatalFailure()) return;
    const GuestElf& elf = TheElf();
    // The name fits the serial pattern, so the serial can be checked as well; game.elf would leave
    // it unset.
    const std::string copy = m_dir / "ABCD_555.55";
    ASSERT_TRUE(HostTools::WriteFile(copy, elf.bytes.data(), elf.bytes.size()));
    CapturedConsole console;
    cdvdResolveBootElf(L"host:" + Wide(copy));
    EXPECT_EQ(elf.crc, ElfCrc);
    EXPECT_EQ(elf.entry, ElfEntry);
    EXPECT_EQ(L"ABCD-55555", DiscSerial);
    EXPECT_FALSE(console.Has(L"SYSTEM.CNF"));

    // A file gone before it is read is a missing file naming it.
    const std::string gone = m_dir / "gone.elf";
    // A try block rather than EXPECT_THROW, because the exception's StreamName is checked too: it
    // holds the bare host path, without the "host:" prefix.
    try {
        cdvdResolveBootElf(L"host:" + Wide(gone));
        ADD_FAILURE() << "no FileNotFound";
    } catch (Exception::FileNotFound& ex) {
        EXPECT_EQ(Wide(gone), ex.StreamName);
    }
    EXPECT_EQ(elf.crc, ElfCrc); // what the last load published stays
}

TEST_F(BootInfoTest, RefreshKeepsTheDiscTypeInTheDriveAndResolvesTheDisc) {
    if (HasFatalFailure()) return;
    const GuestElf& elf = TheElf();
    InsertDisc("BOOT2 = cdrom0:\\ABCD_123.45;1\n", {{"ABCD_123.45", elf.bytes}});
    // Both copies of the disc type are wiped first, so finding 0x12 in each shows that the refresh
    // detected the disc and stored the result in both places.
    cdvd.discType = 0;
    cdvdDiscTypeCache = -1;
    cdvdRefreshDiscInfo();
    EXPECT_EQ(0x12, cdvd.discType);
    EXPECT_EQ(0x12, cdvdDiscTypeCache);
    EXPECT_EQ(elf.entry, ElfEntry);
}

// ---- notifications ----

TEST_F(BootInfoTest, NotificationIsDroppedWhileAnotherThreadResolves) {
    if (HasFatalFailure()) return;
    const GuestElf& elf = TheElf();
    InsertDisc("BOOT2 = cdrom0:\\ABCD_123.45;1\n", {{"ABCD_123.45", elf.bytes}});
    // A value detection wouldn't give for this disc, so a notification that did run would show by
    // replacing it with 0x12.
    cdvdDiscTypeCache = 0x55;

    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        Threading::ScopedMutexLock locked(cdvdElfInfoLock);
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!held)
        std::this_thread::yield();
    // The holder frees the lock only after release is set, and that happens after this call
    // returns. A notification that waited for the lock would therefore hang the test; it has to
    // give up at once.
    cdvdOnNewDisc();
    release = true;
    holder.join();
    EXPECT_EQ(0x55, cdvdDiscTypeCache);
    EXPECT_TRUE(LastElfPath.empty());

    // Inside a resolution on the same thread it re-enters and runs.
    {
        Threading::ScopedMutexLock locked(cdvdElfInfoLock);
        cdvdOnNewDisc();
    }
    EXPECT_EQ(0x12, cdvdDiscTypeCache);
    EXPECT_EQ(L"cdrom0:\\ABCD_123.45;1", LastElfPath);
    EXPECT_EQ(elf.crc, ElfCrc);
}

TEST_F(BootInfoTest, NotificationErrorsOnTheSourcesThreadAreLoggedAndReportedByTheNextBoot) {
    if (HasFatalFailure()) return;
    InsertDisc("BOOT = cdrom:\\SLUS_000.00;1\n", {});
    CapturedConsole console;
    // An exception that leaves a std::thread's function ends the process, so getting past join
    // shows that cdvdOnNewDisc kept the error to itself and only logged it.
    std::thread source(cdvdOnNewDisc);
    source.join();
    EXPECT_TRUE(console.Contains(L"PSX game discs are not supported by ORLIX."));
    EXPECT_TRUE(LastElfPath.empty());

    // A missing ELF met by the notification is met again, and raised, by the boot hook.
    cdvdCloseMedia();
    InsertDisc("BOOT2 = cdrom0:\\ABCD_999.99;1\n", {});
    std::thread again(cdvdOnNewDisc);
    again.join();
    // The path must be dropped after the failure. A boot that found the same path already recorded
    // would skip the load, and the missing file would go unreported.
    EXPECT_TRUE(LastElfPath.empty());
    EXPECT_THROW(cdvdResolveBootElf(wxString()), Exception::FileNotFound);
    EXPECT_EQ(L"cdrom0:\\ABCD_999.99;1", LastElfPath);
}

// ---- through the EE's boot hook ----

TEST_F(BootInfoTest, BootHookPublishesTheGameAndTheFullResetClearsIt) {
    if (HasFatalFailure()) return;
    EeTestMachine machine;
    GuestBlock guest;
    ASSERT_TRUE(guest.ok());
    // Emptied before and after the test, so service callbacks left by another test don't run here
    // and none from here stay behind.
    eeSysServices = {};
    const GuestElf& elf = TheElf();
    InsertDisc("BOOT2 = cdrom0:\\ABCD_123.45;1\n", {{"ABCD_123.45", elf.bytes}});

    eeFastBootHook();
    EXPECT_EQ(elf.entry, ElfEntry);
    EXPECT_EQ(L"ABCD-12345", SysGetGameIdentifier());
    StatesFolder() = m_dir / "states";
    saveStateAppSeams.GetSavestatesFolder = [] { return Wide(StatesFolder()); };
    // The slot name joins the serial, the CRC as eight hex digits and the slot number as two
    // digits, so slot 3 appears as .03.
    EXPECT_EQ(wxString::Format(L"ABCD-12345 (%08X).03.jzq", elf.crc),
              wxFileName(SaveStateSlotPath(3)).GetFullName());

    // The reset must forget the path as well as the results; a path left behind would make the
    // next boot of the same disc skip its load and leave the CRC and entry point cleared.
    eeCpuFullReset();
    EXPECT_TRUE(LastElfPath.empty());
    EXPECT_TRUE(DiscSerial.empty());
    EXPECT_EQ(0u, ElfCrc);
    EXPECT_EQ(ElfEntryUnknown, ElfEntry);
    eeSysServices = {};
}

} // namespace
