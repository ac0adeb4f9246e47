// The drive's S-commands through its registers, with the NVM and MEC files beside a BIOS
// path in a temporary folder: fixed answers, NVM words and fields by BIOS version, the MEC
// bytes and region parameters, configuration blocks, the clock (write, read, tick, reset
// time) and the tray.

#include "Cdvd.h"

#include "CdvdAccess.h"
#include "ConsoleCapture.h"
#include "Counters.h"
#include "HostTools.h"
#include "IopTestMachine.h"
#include "System/BiosTools.h"
#include "System/Config.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

time_t FixedTime() {
    return 1798761600; // 2027-01-01 00:00:00 UTC
}

// Drives the S-commands through IOP memory accesses, as a guest would. The BIOS settings, the
// region mode and the time source are globals, so they are saved or replaced in SetUp and put back
// in TearDown.
class CdvdSCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_machine.ok());
        ASSERT_TRUE(m_dir.ok());
        m_savedConfig = EmuConfig;
        m_savedVersion = BiosVersion;
        m_savedRegion = eeCounters.gsRegionMode;
        // The NVM and MEC files take their folder and base name from the BIOS path, so this keeps
        // them inside m_dir; no scph.bin has to exist.
        EmuConfig.BiosPath = wxFileName(FromUTF8((m_dir / "scph.bin").c_str()));
        BiosVersion = 0x160;
        // Must come before the reset, which sets the drive's clock from this time source.
        cdvdHostTime = FixedTime;
        m_machine.Reset();
        iopCpuReset();
    }
    void TearDown() override {
        EmuConfig = m_savedConfig;
        BiosVersion = m_savedVersion;
        eeCounters.gsRegionMode = m_savedRegion;
        cdvdHostTime = nullptr;
        cdvdAccessSeams = {};
    }

    std::string Nvm() const { return m_dir / "scph.nvm"; }
    std::string Mec() const { return m_dir / "scph.mec"; }
    std::vector<u8> FileBytes(const std::string& path) const {
        std::vector<unsigned char> bytes;
        HostTools::ReadFile(path, bytes);
        return std::vector<u8>(bytes.begin(), bytes.end());
    }
    void WriteFileBytes(const std::string& path, const std::vector<u8>& bytes) {
        ASSERT_TRUE(HostTools::WriteFile(path, bytes.data(), bytes.size()));
    }

    // Both overloads go through the IOP's memory handlers, so the register decoding is tested
    // along with the commands.
    static void Reg(u8 reg, u8 value) { iopMemStore8(0x1F402000 + reg, value); }
    static u8 Reg(u8 reg) { return iopMemLoad8(0x1F402000 + reg); }

    // Writes the parameters and the code through the registers; the results read back
    // through register 0x18 until the buffer reports empty.
    static std::vector<u8> Command(u8 code, const std::vector<u8>& params = {}) {
        // The parameters have to be in the buffer first, because writing the code to register 0x16
        // runs the command at once.
        for (u8 p : params)
            Reg(0x17, p);
        Reg(0x16, code);
        std::vector<u8> results;
        // Bit 0x40 of register 0x17 says that the result buffer is empty. The limit of 40 ends the
        // loop if that bit never comes up.
        while (!(Reg(0x17) & 0x40) && results.size() < 40)
            results.push_back(Reg(0x18));
        return results;
    }

    IopTestMachine m_machine;
    HostTools::TempDir m_dir;
    EmuCoreConfig m_savedConfig;
    u32 m_savedVersion = 0;
    u32 m_savedRegion = 0;
};

TEST_F(CdvdSCommandTest, FixedAnswersAndUnknownCodes) {
    struct Row {
        u8 code;
        std::vector<u8> params, results;
    };
    const std::vector<Row> rows = {
        {0x15, {}, {5}},
        {0x1A, {}, {1}},
        {0x1E, {}, {0x00, 0x14, 0x00, 0x00, 0x00}},
        {0x20, {}, {0x00, 0x01, 0x00}},
        {0x22, {}, std::vector<u8>(10, 0)},
        {0x0F, {}, {0}},
        {0x31, {}, {0}},
        {0x03, {0xFD}, {0x00, 0x04, 0x12, 0x10, 0x01, 0x30}},
        {0x03, {0x00}, {0x03, 0x06, 0x02, 0x00}},
        {0x03, {0x99}, {0x80}},
        {0x7F, {}, {0}},
    };
    CapturedConsole console;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(r.code));
        EXPECT_EQ(Command(r.code, r.params), r.results);
        EXPECT_EQ(Reg(0x16), r.code);
        // Each command, known or not, has to use up its parameters; leftovers would be put in
        // front of the next command's.
        EXPECT_EQ(cdvd.paramPos, 0);
    }
    EXPECT_TRUE(console.Contains(L"*Unknown Mecacon Command param[0]=99"));
    EXPECT_TRUE(console.Contains(L"SCMD Unknown 7f"));
    // 0x32 answers two bytes, the second as it was.
    cdvd.results[1] = 0x5A;
    EXPECT_EQ(Command(0x32), (std::vector<u8>{0, 0x5A}));
}

TEST_F(CdvdSCommandTest, NvmWordsAreSwappedBoundedAndMadeOnFirstUse) {
    // A refused address touches no file.
    EXPECT_EQ(Command(0x0A, {0x02, 0x00}), std::vector<u8>{0xFF});
    // The address is a word number with its high byte first. 0x0200 is 512, one past the last of
    // the 512 words in the 1024-byte file.
    EXPECT_EQ(Command(0x0B, {0x02, 0x00, 1, 2}), std::vector<u8>{0xFF});
    EXPECT_FALSE(wxFileExists(FromUTF8(Nvm().c_str())));

    CapturedConsole console;
    // Word 0x1FF is the last valid one, at byte 0x3FE. This first accepted access creates the
    // file, and the answer is a status byte followed by the two bytes of the word.
    EXPECT_EQ(Command(0x0A, {0x01, 0xFF}), (std::vector<u8>{0, 0, 0}));
    EXPECT_TRUE(console.Contains(L"NVM File Not Found, Creating Blank File"));
    EXPECT_EQ(FileBytes(Nvm()), std::vector<u8>(1024, 0));

    // The command carries the high byte first and the file holds the low byte first, so 0x12, 0x34
    // is stored as 0x34 at 0x3FE and 0x12 at 0x3FF. Reading swaps the bytes back.
    EXPECT_EQ(Command(0x0B, {0x01, 0xFF, 0x12, 0x34}), std::vector<u8>{0});
    const std::vector<u8> file = FileBytes(Nvm());
    EXPECT_EQ(file[0x3FE], 0x34);
    EXPECT_EQ(file[0x3FF], 0x12);
    EXPECT_EQ(Command(0x0A, {0x01, 0xFF}), (std::vector<u8>{0, 0x12, 0x34}));
}

TEST_F(CdvdSCommandTest, NvmFieldsMoveWithTheBiosVersion) {
    const std::vector<u8> id = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Row {
        u32 version, idOffset, indexedOffset;
    };
    // The two versions lie on either side of the layout change, so a boundary that is off by one
    // picks the wrong offsets in one of the rows.
    for (const Row& r : {Row{0x145, 0x1C0, 0x1A0}, Row{0x146, 0x1E0, 0x1B0}}) {
        SCOPED_TRACE(testing::Message() << "BIOS 0x" << std::hex << r.version);
        BiosVersion = r.version;
        // Starts each version from a blank file, so bytes written at the other layout's offsets
        // can't satisfy the checks.
        WriteFileBytes(Nvm(), std::vector<u8>(1024, 0));
        std::vector<u8> params = {0};
        params.insert(params.end(), id.begin(), id.end());
        EXPECT_EQ(Command(0x13, params), std::vector<u8>{0});
        // For 0x18 the first parameter is added to the field's offset: with 4 the bytes land at
        // 0x1A4 in the older layout and 0x1B4 in the newer.
        params[0] = 4;
        EXPECT_EQ(Command(0x18, params), std::vector<u8>{0});
        const std::vector<u8> file = FileBytes(Nvm());
        EXPECT_TRUE(std::equal(id.begin(), id.end(), file.begin() + r.idOffset));
        EXPECT_TRUE(std::equal(id.begin(), id.end(), file.begin() + r.indexedOffset + 4));
        std::vector<u8> expect = {0};
        expect.insert(expect.end(), id.begin(), id.end());
        EXPECT_EQ(Command(0x12), expect);
        EXPECT_EQ(Command(0x17, {4}), expect);
    }
}

TEST_F(CdvdSCommandTest, RegionParametersFromTheMecAndNvmFiles) {
    CapturedConsole console;
    std::vector<u8> nvm(1024, 0);
    std::memcpy(&nvm[0x180], "ABCDEFGHIJ", 10);
    WriteFileBytes(Nvm(), nvm);
    // Bytes left over from earlier commands follow the text in the result buffer.
    std::memset(cdvd.results + 11, 'x', sizeof(cdvd.results) - 11);
    std::vector<u8> r = Command(0x36);
    // Fatal, because the checks below index up to byte 14: a status byte, two bytes for the region
    // mask, eight of text and four zeros.
    ASSERT_EQ(r.size(), 15u);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0x08); // 1 << 3
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(std::string(r.begin() + 3, r.begin() + 11), "ABCDEFGH");
    EXPECT_EQ(std::vector<u8>(r.begin() + 11, r.end()), std::vector<u8>(4, 0));
    EXPECT_TRUE(console.Contains(L"MEC File Not Found, creating substitute..."));
    EXPECT_TRUE(console.Contains(L"REGION PARAMS = Oceania ABCDEFGH"));
    // The substitute's first byte is the region number: 3 sets bit 3 of the mask (0x08) and picks
    // Oceania.
    EXPECT_EQ(FileBytes(Mec()), (std::vector<u8>{3, 6, 2, 0}));

    // Region 9 is past the eight known names and past the eight bits of the mask byte, so both
    // limits are met at once.
    WriteFileBytes(Mec(), {9, 0, 0, 0});
    r = Command(0x36);
    EXPECT_EQ(r[1], 0x00); // 1 << 9 kept to 8 bits
    EXPECT_TRUE(console.Contains(L"REGION PARAMS = Unknown ABCDEFGH"));

    const char* names[] = {"Japan", "USA",    "Europe", "Oceania",
                           "Asia",  "Russia", "China",  "Mexico"};
    for (u8 i = 0; i < 8; ++i)
        EXPECT_STREQ(cdvdRegionName(i), names[i]);
    EXPECT_STREQ(cdvdRegionName(255), "Unknown");

    // 0x3E writes p[2]-p[9] where 0x36 reads them.
    EXPECT_EQ(Command(0x3E, {0, 0, 'Z', 'Y', 'X', 'W', 'V', 'U', 'T', 'S'}), std::vector<u8>{0});
    const std::vector<u8> written = FileBytes(Nvm());
    EXPECT_EQ(std::string(written.begin() + 0x180, written.begin() + 0x188), "ZYXWVUTS");
}

TEST_F(CdvdSCommandTest, ConfigurationBlocksStopAtTheAreaLimit) {
    std::vector<u8> nvm(1024, 0);
    // Fills 48 bytes, or three blocks, though area 1 holds only two. A read past the limit would
    // therefore show 0x60 and up from the third block instead of zeros.
    for (u32 i = 0; i < 48; ++i)
        nvm[0x2B0 + i] = u8(0x40 + i); // area 1 of the newer layout
    WriteFileBytes(Nvm(), nvm);
    BiosVersion = 0x146;
    // The parameters are the mode (0 reads, 1 writes), the area and the number of blocks. Asking
    // for five is accepted; the area's limit takes effect at each read.
    EXPECT_EQ(Command(0x40, {0, 1, 5}), std::vector<u8>{0});
    for (u32 b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        std::vector<u8> expect(16, 0);
        if (b < 2)
            for (u32 i = 0; i < 16; ++i)
                expect[i] = u8(0x40 + 16 * b + i);
        EXPECT_EQ(Command(0x41), expect);
    }
    // The index stops at the area's limit and doesn't count the three reads that were answered
    // with zeros.
    EXPECT_EQ(cdvd.cfgBlockIndex, 2);
    EXPECT_EQ(Command(0x43), std::vector<u8>{0});

    // Writes in write mode only, within count and limit.
    std::vector<u8> block(16, 0x77);
    // The status is 0 even though nothing is stored, so only the file shows that the write was
    // ignored.
    EXPECT_EQ(Command(0x42, block), std::vector<u8>{0});
    EXPECT_EQ(FileBytes(Nvm())[0x270], 0); // not open for writing
    // Nine blocks are announced and six are sent, so it is the area's limit of four, not the
    // count, that stops the writing.
    EXPECT_EQ(Command(0x40, {1, 0, 9}), std::vector<u8>{0});
    for (int i = 0; i < 6; ++i)
        Command(0x42, block);
    const std::vector<u8> file = FileBytes(Nvm());
    // Area 0 starts at 0x270 and four blocks of 16 bytes end right at 0x2B0, where area 1 begins;
    // offset 63 is the last byte written and 64 the first that must stay.
    EXPECT_EQ(file[0x270 + 63], 0x77); // 4 blocks of area 0
    EXPECT_EQ(file[0x270 + 64], 0x40); // area 1 untouched
    // A read in write mode answers 0x80 and zeros.
    std::vector<u8> refused(16, 0);
    refused[0] = 0x80;
    EXPECT_EQ(Command(0x41), refused);
}

class CdvdClockTest : public CdvdSCommandTest {
protected:
    // Packs each value as two decimal digits, one to a nibble: 59 becomes 5 * 16 + 9 = 0x59.
    static std::vector<u8> Bcd(const std::vector<u8>& values) {
        std::vector<u8> out;
        for (u8 v : values)
            out.push_back(u8((v / 10) * 16 + v % 10));
        return out;
    }
    // The clock as S-command 0x08 answers it: second, minute, hour, day, month, year.
    static std::vector<u8> Read() {
        // Byte 0 is the status and byte 4 is a filler between hour and day, so both are left out.
        const std::vector<u8> r = Command(0x08);
        return {r[1], r[2], r[3], r[5], r[6], r[7]};
    }
    // The zero after the hour fills the same gap that Read skips; without it the day, month and
    // year would each move one place.
    static void Write(u8 s, u8 m, u8 h, u8 d, u8 mo, u8 y) {
        Command(0x09, Bcd({s, m, h, 0, d, mo, y}));
    }
    static void Tick(int vsyncs) {
        for (int i = 0; i < vsyncs; ++i)
            cdvdClockTick();
    }
};

// Region 0 needs 60 vsyncs for a second and region 1 needs 50. The rows with 59 and 49 stop one
// short and must leave the time as it was. Year 4 is a leap year, so 28 February is followed by
// the 29th; in year 5 it is followed by 1 March.
TEST_F(CdvdClockTest, LeapDaysAndVsyncsPerSecond) {
    struct Row {
        u32 region;
        int vsyncs;
        u8 year;
        std::vector<u8> after;
    };
    const Row rows[] = {
        {1, 50, 4, {0, 0, 0, 29, 2, 4}},    {1, 50, 5, {0, 0, 0, 1, 3, 5}},
        {0, 60, 4, {0, 0, 0, 29, 2, 4}},    {0, 59, 4, {59, 59, 23, 28, 2, 4}},
        {1, 49, 5, {59, 59, 23, 28, 2, 5}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << "region " << r.region << " vsyncs " << r.vsyncs << " year " << int(r.year));
        eeCounters.gsRegionMode = r.region;
        // The rows that stop one vsync short leave a part-counted second, which would make the
        // next row's second come early.
        cdvd.clockTicks = 0;
        Write(59, 59, 23, 28, 2, r.year);
        EXPECT_EQ(Read(), Bcd({59, 59, 23, 28, 2, r.year}));
        Tick(r.vsyncs);
        EXPECT_EQ(Read(), Bcd(r.after));
    }
}

TEST_F(CdvdClockTest, YearAndOddMonthsRollOver) {
    eeCounters.gsRegionMode = 0;
    Write(59, 59, 23, 31, 12, 99);
    Tick(60);
    // The year has two digits, so 99 wraps to 0 with no carry to go anywhere.
    EXPECT_EQ(Read(), Bcd({0, 0, 0, 1, 1, 0}));
    // Month bit 7 is dropped; a month of 14 runs 31 days.
    Command(0x09, {0x59, 0x59, 0x23, 0, 0x30, 0x94, 0x10});
    // 0x94 without bit 7 is 0x14, which is 14 in BCD.
    EXPECT_EQ(cdvd.clock.month, 14);
    Tick(60);
    EXPECT_EQ(cdvd.clock.day, 31);
    EXPECT_EQ(cdvd.clock.month, 14);
    Command(0x09, {0x59, 0x59, 0x23, 0, 0x31, 0x14, 0x10});
    Tick(60);
    EXPECT_EQ(cdvd.clock.day, 1);
    // Leaving month 14 goes to month 1 and adds a year, just as leaving December does, so an odd
    // month can't count on upwards.
    EXPECT_EQ(cdvd.clock.month, 1);
    EXPECT_EQ(cdvd.clock.year, 11);
}

TEST_F(CdvdClockTest, AClockWriteNeedsSevenParameterBytes) {
    const CdvdClock before = cdvd.clock;
    EXPECT_EQ(Command(0x09, {0x12, 0x34, 0x56}), std::vector<u8>{0});
    // The command still answers 0, so only the unchanged clock shows that the three bytes were
    // ignored.
    EXPECT_EQ(std::memcmp(&before, &cdvd.clock, sizeof(before)), 0);
    // The last seven bytes count when more came; minute and hour wrap.
    Command(0x09, {0xAA, 0xBB, 0x05, 0x75, 0x25, 0, 0x17, 0x08, 0x26});
    // Nine bytes were sent, so 0xAA and 0xBB drop out. Of the rest, minute 0x75 is 75 and wraps to
    // 15, and hour 0x25 is 25 and wraps to 1; neither carries into the next field.
    EXPECT_EQ(Read(), Bcd({5, 15, 1, 17, 8, 26}));
}

TEST_F(CdvdClockTest, AnOpenTrayClosesAtASecondBoundaryWithAnotherSecond) {
    eeCounters.gsRegionMode = 0;
    Write(10, 0, 0, 1, 1, 27);
    CapturedConsole console;
    EXPECT_EQ(Command(0x05), std::vector<u8>{0});
    EXPECT_EQ(Command(0x06, {0}), std::vector<u8>{0});
    EXPECT_EQ(Reg(0x0B), 1);
    EXPECT_EQ(Reg(0x0A), 1);
    // Command 0x05 reports a tray change once: the first call after the opening answers 1, and
    // that clears it for the next.
    EXPECT_EQ(Command(0x05), std::vector<u8>{1});
    EXPECT_EQ(Command(0x05), std::vector<u8>{0});
    Tick(60); // the second it opened in: still open
    EXPECT_EQ(Reg(0x0B), 1);
    Tick(60);
    // The tray opened at second 10. The first 60 vsyncs only reach the end of that second; it is
    // the next boundary that closes the tray, without any command from the guest.
    EXPECT_EQ(Reg(0x0B), 0);
    EXPECT_EQ(Reg(0x0A), 10);
    EXPECT_EQ(Reg(0x05), 0x40);
    EXPECT_TRUE(console.Contains(L"Close virtual disk tray"));
    EXPECT_EQ(Command(0x05), std::vector<u8>{1});
    Command(0x06, {0});
    // Parameter 1 closes the tray at once, with no vsync in between.
    Command(0x06, {1});
    EXPECT_EQ(Reg(0x0B), 0);
}

TEST_F(CdvdClockTest, ResetClockMatchesTheHostsDateAtUtcPlusNine) {
    if (!HostTools::Require("date")) return;
    // Chosen near date changes: 1709164799 is 28 February 2024, 23:59:59 UTC, and nine hours later
    // it is 08:59:59 on the 29th, so both the day and the leap year have to be right.
    const time_t times[] = {1798761600, 1709164799, 951868800 + 86399, 1234567890};
    for (time_t t : times) {
        SCOPED_TRACE(t);
        // Static, so that the lambda below can read it without a capture, as the time seam takes
        // it.
        static time_t current;
        current = t;
        cdvdHostTime = [] { return current; };
        cdvdResetDrive();
        // Adding 32400 seconds, or nine hours, and printing the result as UTC gives the expected
        // date without help from the host's time zone.
        const HostTools::Result r = HostTools::Run(
            "env TZ=UTC date -d @" + std::to_string(long(t + 32400)) + " '+%H %d %m %y'", 10);
        ASSERT_EQ(r.status, 0);
        int h, d, m, y;
        ASSERT_EQ(std::sscanf(r.output.c_str(), "%d %d %d %d", &h, &d, &m, &y), 4);
        std::tm local = {};
        localtime_r(&t, &local);
        // Second and minute are expected from the host's local time, and the hour and date from
        // UTC plus nine. In a host zone with a half-hour offset the minutes therefore differ from
        // those of UTC.
        EXPECT_EQ(Read(), Bcd({u8(local.tm_sec), u8(local.tm_min), u8(h), u8(d), u8(m), u8(y)}));
        EXPECT_EQ(cdvd.clockTicks, 0);
    }
}

TEST_F(CdvdSCommandTest, AnNvmFileThatCannotBeMadeLeavesTheIopsExecution) {
    // The folder "missing" doesn't exist, so the NVM file can be neither opened nor created there.
    EmuConfig.BiosPath = wxFileName(FromUTF8((m_dir / "missing/scph.bin").c_str()));
    // sb zero, 0x17(a0) twice; li t0, 0x0A; sb t0, 0x16(a0); then a loop.
    m_machine.WriteWords(0x1000,
                         {0xA0800017, 0xA0800017, 0x2408000A, 0xA0880016, 0x08000404, 0x00000000});
    // Register 4 is a0, the base address for the guest's stores to the drive's registers.
    iopRegs.gpr[4] = 0x1F402000;
    iopRegs.pc = 0x1000;
    // The two zero bytes are the address of NVM word 0 and the store of 0x0A starts the read, so
    // the exception is thrown in the middle of a guest store and must pass out through
    // ExecuteBlock.
    EXPECT_THROW(iopCpu->ExecuteBlock(800), Exception::CannotCreateStream);
    // The store that threw is the fourth instruction, at 0x100C. The pc already stands on the one
    // after it, the jump to itself at 0x1010.
    EXPECT_EQ(iopRegs.pc, 0x1010u);
    // The MEC file the same way.
    EXPECT_THROW(Command(0x03, {0x00}), Exception::CannotCreateStream);
    // A folder that is a file cannot hold them either.
    WriteFileBytes(m_dir / "plain", {1});
    EmuConfig.BiosPath = wxFileName(FromUTF8((m_dir / "plain/scph.bin").c_str()));
    EXPECT_THROW(Command(0x0A, {0, 0}), Exception::CannotCreateStream);
    // The failed attempt must not have replaced or changed the file that stands where the folder
    // should be.
    EXPECT_EQ(FileBytes(m_dir / "plain"), std::vector<u8>{1});
}

} // namespace
