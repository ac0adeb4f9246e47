// The CDVD drive on the real IOP map and DMA registers: the register tables, the timing
// model, N-command reads into IOP RAM through channel 3 (from a genisoimage image through
// the ISO source and from fake source tables), the drive's events, the break, the tray, the
// PS1 mode switch and the savestate block.

#include "Cdvd.h"

#include "CdRom.h"
#include "CdvdAccess.h"
#include "ConsoleCapture.h"
#include "EeSysServices.h"
#include "HwRegs.h"
#include "IopDma.h"
#include "IopHw.h"
#include "IopTestMachine.h"
#include "IsoImageSupport.h"
#include "R5900.h"
#include "StateSectionSupport.h"
#include "System/Config.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// ---- a disc source answering from test settings ----

struct FakeDisc {
    // One shared instance, because the source table holds plain function pointers: its lambdas
    // capture nothing and can only reach the settings through a static. SetUp assigns a fresh
    // FakeDisc, so nothing carries over from one test to the next.
    static FakeDisc& Get() {
        static FakeDisc fake;
        return fake;
    }

    // The answers of the next fetches, in order; empty: 0 with the sector's bytes.
    std::deque<s32> fetchAnswers;
    // Every fetch of these sectors fails.
    std::vector<u32> badSectors;
    // Layer layout handed out by getDualInfo: with 0 sector 0 gets a layer 0 header, with 1 and 2
    // the sectors from layer1Start on are expected to carry a layer 1 header.
    s32 dualType = 0;
    u32 layer1Start = 0;
    u32 lastTrackSector = 0;
    s32 lastTrackMode = -1;
    // Log of each readTrack request in order, repeats included, so a test can count retries of one
    // sector.
    std::vector<u32> trackReads;
    u32 fetches = 0;

    // Expected byte i of a sector. Sector 2, byte 300 gives 14 + 3900 + 1 = 3915, which is 0x4B in
    // 8 bits. The i >> 8 term keeps the pattern from repeating every 256 bytes, so a copy
    // displaced by 256 is noticed; the factor 7 makes neighbouring sectors differ in each byte.
    static u8 Byte(u32 sector, u32 i) { return u8(sector * 7 + i * 13 + (i >> 8)); }

    // Starts from the no-disc table, so an entry not replaced below keeps its no-disc answer.
    // Tests replace further entries in their own copy, m_table.
    static CdvdSourceApi Table() {
        CdvdSourceApi t = CdvdNoDiscApi;
        // Only records the request and reports success. The bytes are made later by getBuffer2
        // from the sector and mode kept here, so a bad sector shows up at the fetch and not at the
        // request.
        t.readTrack = [](u32 sector, s32 mode) -> s32 {
            Get().lastTrackSector = sector;
            Get().lastTrackMode = mode;
            Get().trackReads.push_back(sector);
            return 0;
        };
        // A queued nonzero answer returns before the buffer is touched. A queued 0 falls through
        // to the bad-sector check and the fill, as an empty queue does. The tests use -1 for a
        // failed sector and -2 for data not ready yet.
        t.getBuffer2 = [](u8* buffer) -> s32 {
            FakeDisc& f = Get();
            ++f.fetches;
            if (!f.fetchAnswers.empty()) {
                const s32 answer = f.fetchAnswers.front();
                f.fetchAnswers.pop_front();
                if (answer != 0) return answer;
            }
            for (u32 bad : f.badSectors)
                if (bad == f.lastTrackSector) return -1;
            // Any mode but the 2048-byte one fills a raw sector of 2352 bytes, even where the
            // drive's block is larger, as with the 2368-byte audio block.
            const u32 size = f.lastTrackMode == CdvdMode_2048 ? 2048 : 2352;
            for (u32 i = 0; i < size; ++i)
                buffer[i] = Byte(f.lastTrackSector, i);
            return 0;
        };
        t.getDualInfo = [](s32* type, u32* start) -> s32 {
            *type = Get().dualType;
            *start = Get().layer1Start;
            return 0;
        };
        t.getTOC = [](void* toc) -> s32 {
            u8* t = static_cast<u8*>(toc);
            for (u32 i = 0; i < 2048; ++i)
                t[i] = u8(0xA0 ^ i);
            return 0;
        };
        t.getDiskType = [] { return s32(CdvdDisc_Ps2Dvd); };
        return t;
    }
};

// The current CPU's table with a Clear that records its calls.
struct ClearCall {
    // The address is in bytes and the length in 32-bit words: one 2064-byte DVD block is recorded
    // as 516 words.
    u32 addr, words;
    bool operator==(const ClearCall& o) const { return addr == o.addr && words == o.words; }
};
// Static for the same reason as FakeDisc: Clear is a plain function pointer without room for a
// capture. SetUp empties the list, and a test checking two transfers has to empty it in between.
std::vector<ClearCall>& Clears() {
    static std::vector<ClearCall> calls;
    return calls;
}
// Copies the interpreter's table and replaces only Clear, so instructions still execute normally
// while the ranges invalidated by DMA writes are recorded.
IopCpuInterface RecordingCpu() {
    IopCpuInterface cpu = iopInterpreterCpu;
    cpu.Clear = [](u32 addr, u32 words) { Clears().push_back({addr, words}); };
    return cpu;
}

const u32 Ch3 = 0x1F8010B0; // MADR, BCR +4, CHCR +8
const u32 Dpcr = 0x1F8010F0;
const u32 Dicr = 0x1F8010F4;

// Pins the host clock, so the drive's clock after a reset is the same on every run.
time_t FixedTime() {
    return 1798761600; // 2027-01-01 00:00:00 UTC
}

// Fixture for the drive tests. It points the globals iopCpu and CdvdActiveSource at its own
// members m_cpu and m_table, so these must outlive each use of the drive and TearDown has to put
// the globals back.
class CdvdDriveTest : public ::testing::Test {
protected:
    // The order matters: the configuration is saved before it is changed, and the source, the host
    // clock and the CPU table are ready before ResetMachine, because the reset of the IOP also
    // resets the drive and sets its clock from cdvdHostTime.
    void SetUp() override {
        ASSERT_TRUE(m_machine.ok());
        m_savedConfig = EmuConfig;
        EmuConfig.Speedhacks.fastCDVD = false;
        EmuConfig.CdvdVerboseReads = false;
        FakeDisc::Get() = FakeDisc();
        m_table = FakeDisc::Table();
        CdvdActiveSource = &m_table;
        // -1 means the disc type is not known yet, so the next read of register 0x0F has to ask
        // the source.
        cdvdDiscTypeCache = -1;
        cdvdTrayOpenFlag = 0;
        cdvdHostTime = FixedTime;
        Clears().clear();
        m_cpu = RecordingCpu();
        ResetMachine();
    }
    // Takes the globals off the fixture's members, which are destroyed right after this; a pointer
    // left behind would dangle into the next test.
    void TearDown() override {
        iopCpu = &iopInterpreterCpu;
        CdvdActiveSource = &CdvdNoDiscApi;
        cdvdDiscTypeCache = -1;
        cdvdHostTime = nullptr;
        cdvdAccessSeams = {};
        EmuConfig = m_savedConfig;
        if (m_isoOpen) {
            cdvdCloseMedia();
            isoImage.Close();
        }
    }

    // The machine as after the IOP's reset, the drive plugged in.
    void ResetMachine() {
        m_machine.Reset();
        iopCpuReset();
        iopCpu = &m_cpu;
        // Cleared by hand so that an interrupt bit left in the EE's INTC_STAT by an earlier test
        // can't satisfy the check for a new one.
        std::memset(eeHwRegs.bytes, 0, sizeof(eeHwRegs.bytes));
    }

    // Goes through the IOP's memory handlers instead of calling the drive, so the address decoding
    // is tested as well. With two arguments Reg writes, with one it reads.
    static void Reg(u8 reg, u8 value) { iopMemStore8(0x1F402000 + reg, value); }
    // A read can change the drive: 0x18 takes one byte out of the result, and 0x0F refreshes the
    // stored disc type.
    static u8 Reg(u8 reg) { return iopMemLoad8(0x1F402000 + reg); }
    static void Params(const std::vector<u8>& bytes) {
        for (u8 b : bytes)
            Reg(0x05, b);
    }
    // Least significant byte first: 0x1234 is sent as 34 12 00 00.
    static void Params32(u32 v) { Params({u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}); }

    // Channel 3 armed as the drive's driver arms it.
    static void ArmChannel3(u32 madr, u32 blockWords, u32 blocks) {
        // DPCR bit 15 enables channel 3 and DICR bit 19 enables its interrupt. Both are read first
        // and written back with the bit added, so the settings of the other channels survive.
        iopMemStore32(Dpcr, iopMemLoad32(Dpcr) | 1u << 15);
        iopMemStore32(Dicr, iopMemLoad32(Dicr) | 1u << 19);
        iopMemStore32(Ch3, madr);
        // Block count in the upper half, words per block in the lower: 3 blocks of 0x204 words
        // leave room for 3 * 516 * 4 = 6192 bytes, three DVD sectors with their headers.
        iopMemStore32(Ch3 + 4, blocks << 16 | blockWords);
        // Written last, so that address and size are in place once bit 24 marks the channel as
        // running. The tests watch that bit to see the channel end.
        iopMemStore32(Ch3 + 8, 0x41000200);
    }

    // A read command through the registers: sector, count, retry byte, param 9, param 10.
    static void ReadCommand(u8 code, u32 sector, u32 count, u8 retries = 0, u8 p9 = 0, u8 p10 = 0) {
        // The eleven parameter bytes have fixed places: sector in 0 to 3, count in 4 to 7, retries
        // in 8, then parameters 9 and 10. The command code comes last, because writing it executes
        // the command and empties the parameters.
        Params32(sector);
        Params32(count);
        Params({retries, p9, p10});
        Reg(0x04, code);
    }

    // Moves the IOP clock to the drive's next due event and runs the event test; false when
    // neither event is pending.
    static bool RunNextEvent() {
        // Event 5 completes actions such as stop, seek, standby and break; event 19 drives the
        // steps of a read.
        const u32 mask = iopRegs.eventPending & (1u << 5 | 1u << 19);
        if (!mask) return false;
        u32 best = 0;
        bool found = false;
        for (u32 n : {5u, 19u}) {
            if (!(mask & 1u << n)) continue;
            const u32 due = iopRegs.eventStart[n] + u32(iopRegs.eventDelta[n]);
            // Compares by signed difference, so the order stays right when the 32-bit clock wraps:
            // with best at 0x10 and due at 0xFFFFFFF0 the difference is -32, and due counts as the
            // earlier one.
            if (!found || s32(due - best) < 0) best = due;
            found = true;
        }
        // The clock only moves forward; an event already overdue runs at the present cycle.
        if (s32(best - iopRegs.cycle) > 0) iopRegs.cycle = best;
        iopEventTest();
        return true;
    }
    // Returns how many event steps ran. The limit ends the loop for a read that keeps rescheduling
    // itself, as one waiting for room in the channel does.
    static int RunEvents(int limit = 100000) {
        int n = 0;
        while (n < limit && RunNextEvent())
            ++n;
        return n;
    }

    // Bit 2 is the drive's interrupt and bit 3 the DMA controller's, so a finished read shows 0xC.
    static u32 IStat() { return iopHwReg32(IopHwAddr::IStat); }

    IopTestMachine m_machine;
    IopCpuInterface m_cpu = {};
    CdvdSourceApi m_table = {};
    EmuCoreConfig m_savedConfig;
    bool m_isoOpen = false;
};

// ---- the record and reset ----

TEST_F(CdvdDriveTest, ResetLeavesTheRecordAsSpecified) {
    EXPECT_EQ(cdvd.readyState, 0x4E);
    EXPECT_EQ(cdvd.sCmdState, 0x40);
    EXPECT_EQ(cdvd.speed, 4);
    EXPECT_EQ(cdvd.blockSize, 2064);
    // At the IOP's 36,864,000 cycles a second, 11610 cycles for 2064 bytes come to 6,553,600 bytes
    // a second, the DVD rate at speed 4.
    EXPECT_EQ(cdvd.sectorTime, 11610);
    EXPECT_EQ(cdvd.spinning, 0);
    EXPECT_EQ(cdvd.pendingAction, 0);
    // 2027-01-01 00:00:00 UTC is 09:00 in Japan.
    EXPECT_EQ(cdvd.clock.hour, 9);
    EXPECT_EQ(cdvd.clock.day, 1);
    EXPECT_EQ(cdvd.clock.month, 1);
    EXPECT_EQ(cdvd.clock.year, 27);
}

// ---- timing ----

TEST_F(CdvdDriveTest, SeekAndSectorTimesFollowMediumSpeedBlockAndDistance) {
    struct Row {
        s32 medium, speed, blockSize;
        bool spinning;
        u32 from, to;
        s32 sectorTime, seek;
    };
    const s32 dvd = CdvdMedium_Dvd, cd = CdvdMedium_Cd;
    // The rows sit on both sides of each limit. On a DVD, 15 sectors are passed at one sector time
    // each, 16 to 14763 cost 1105920 cycles (30 ms), and from 14764 on it is 3686400 (100 ms). On
    // a CD the limits are 8 and 4371. Distance counts the same in both directions, and a stopped
    // disc costs the spin-up of 12288000 cycles (a third of a second). CD sector times follow the
    // same rule: 2048 bytes at 24 * 307200 bytes a second take 10240 cycles.
    const Row rows[] = {
        {dvd, 4, 2064, false, 100, 100, 11610, 12288000}, // spin-up, whatever the distance
        {dvd, 4, 2064, false, 0, 90000, 11610, 12288000},
        {dvd, 4, 2064, true, 100, 100, 11610, 11610},
        {dvd, 4, 2064, true, 100, 101, 11610, 11610},
        {dvd, 4, 2064, true, 100, 85, 11610, 15 * 11610},
        {dvd, 4, 2064, true, 100, 116, 11610, 1105920},
        {dvd, 4, 2064, true, 0, 14763, 11610, 1105920},
        {dvd, 4, 2064, true, 0, 14764, 11610, 3686400},
        {cd, 24, 2048, true, 50, 50, 10240, 10240},
        {cd, 24, 2048, true, 50, 57, 10240, 7 * 10240},
        {cd, 24, 2048, true, 50, 58, 10240, 1105920},
        {cd, 24, 2048, true, 5000, 630, 10240, 1105920}, // 4,370 back
        {cd, 24, 2048, true, 5000, 629, 10240, 3686400}, // 4,371 back
        {cd, 1, 2352, true, 0, 0, 2352 * 36864000LL / 307200, 2352 * 36864000LL / 307200},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "medium " << r.medium << " from " << r.from << " to "
                                        << r.to << (r.spinning ? " spinning" : " stopped"));
        // Starts each row from a reset drive, so status and seekDone of the previous row can't
        // pass for this row's result.
        cdvdResetDrive();
        cdvd.speed = r.speed;
        cdvd.blockSize = r.blockSize;
        cdvd.spinning = r.spinning;
        cdvd.curSector = r.from;
        // Has to follow speed and blockSize, since cdvdSectorTime is given only the medium, and
        // has to precede cdvdBeginSeek, whose short seeks are multiples of sectorTime.
        cdvd.sectorTime = cdvdSectorTime(r.medium);
        EXPECT_EQ(cdvd.sectorTime, r.sectorTime);
        EXPECT_EQ(cdvdBeginSeek(r.to, r.medium), r.seek);
        EXPECT_EQ(cdvd.spinning, 1);
        // Only a spinning disc with the head already on the sector skips the seek phase: status 10
        // and seekDone are set at once. A stopped disc still has to spin up, even for the same
        // sector.
        const bool atHead = r.spinning && r.from == r.to;
        EXPECT_EQ(cdvd.driveStatus, atHead ? 10 : 0);
        EXPECT_EQ(cdvd.seekDone, atHead ? 1 : 0);
    }
}

TEST_F(CdvdDriveTest, FastCdvdFixesReadEventsOnlyAndActionsKeepTheirTimes) {
    // With the speedhack on, both read events take 3000 cycles instead of 12288000 and 11610,
    // while the stop action below still takes its full 6144000.
    EmuConfig.Speedhacks.fastCDVD = true;
    ArmChannel3(0x1000, 0x204, 1);
    ReadCommand(0x08, 0, 1);
    EXPECT_EQ(iopRegs.eventDelta[19], 3000); // the spin-up
    RunNextEvent();
    EXPECT_EQ(iopRegs.eventDelta[19], 3000); // the first sector
    RunEvents();

    Reg(0x04, 0x03); // stop
    EXPECT_EQ(iopRegs.eventDelta[5], 6144000);
    RunEvents();
    EXPECT_EQ(cdvd.spinning, 0);
    EXPECT_EQ(cdvd.readyState, 0x40);

    EmuConfig.Speedhacks.fastCDVD = false;
    // The stop above leaves the disc at rest, so the break arrives during the spin-up. It
    // withdraws read event 19 and puts action 4 on event 5, 64 cycles ahead.
    ReadCommand(0x08, 0, 1);
    Reg(0x07, 0); // break
    EXPECT_EQ(iopRegs.eventPending & (1u << 19), 0u);
    EXPECT_EQ(iopRegs.eventDelta[5], 64);
    EXPECT_EQ(cdvd.pendingAction, 4);
}

TEST_F(CdvdDriveTest, AnActionOfNoDelayCompletesAtOnce) {
    cdvd.pendingAction = CdvdAction_Stop;
    cdvd.spinning = 1;
    cdvd.curSector = 77;
    // A delay of 0 runs the completion inside the call: the interrupt is raised and the head is
    // back at sector 0 without any event having been queued.
    cdvdScheduleAction(0);
    EXPECT_EQ(iopRegs.eventPending, 0u);
    EXPECT_EQ(cdvd.pendingAction, 0);
    EXPECT_EQ(cdvd.spinning, 0);
    EXPECT_EQ(cdvd.curSector, 0u);
    EXPECT_EQ(cdvd.readyState, 0x40);
    EXPECT_NE(IStat() & 4, 0u);
}

// ---- registers ----

TEST_F(CdvdDriveTest, RegisterReadsFollowTheTableOnBothProcessorsViews) {
    // A minute has 4500 sectors at 75 a second, so this is 54000 + 2550 + 56 = 56606. The position
    // registers add the two-second lead-in and answer in BCD: 0x12, 0x36, 0x56.
    cdvd.curSector = 4500 * 12 + 75 * 34 + 56; // 12:34+2:56
    cdvd.nCmdCode = 0x11;
    cdvd.driveStatus = 10;
    cdvd.sCmdCode = 0x22;
    cdvd.irqReason = 2;
    cdvd.decSetByte = 0x33;
    cdvdTrayOpenFlag = 1;
    struct Row {
        u8 reg, value;
    };
    const Row rows[] = {{0x04, 0x11}, {0x05, 0x4E}, {0x06, 0},    {0x07, 0},    {0x08, 2},
                        {0x0A, 10},   {0x0B, 1},    {0x0C, 0x12}, {0x0D, 0x36}, {0x0E, 0x56},
                        {0x13, 4},    {0x15, 1},    {0x16, 0x22}, {0x17, 0x40}, {0x18, 0},
                        {0x3A, 0x33}, {0x09, 0},    {0x10, 0},    {0xFF, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "register 0x" << std::hex << int(r.reg));
        EXPECT_EQ(Reg(r.reg), r.value);
    }
    CapturedConsole console;
    Reg(0x10);
    EXPECT_TRUE(console.Contains(L"IOP Unknown 8bit read from addr 0x1f402010"));
    EXPECT_EQ(console.Entries().back().color, Color_StrongRed);
    Reg(0x3A, 0x7);
    EXPECT_TRUE(console.Contains(L"DecSet Write: 07"));
    Reg(0x20, 0x5);
    EXPECT_TRUE(console.Contains(L"IOP Unknown 8bit write to addr 0x1f402020 = 0x5"));
}

TEST_F(CdvdDriveTest, DiscTypeComesFromTheCacheOrTheSource) {
    // The source would answer a DVD, so reading back a CD proves that a known type is taken from
    // the cache.
    cdvdDiscTypeCache = CdvdDisc_Ps2Cd;
    EXPECT_EQ(Reg(0x0F), CdvdDisc_Ps2Cd);
    EXPECT_EQ(cdvd.discType, CdvdDisc_Ps2Cd);
    // Not known yet and the tray open: no disc, and that is cached.
    cdvdDiscTypeCache = -1;
    // Takes effect at once because CdvdActiveSource points at m_table. The type entry still
    // answers a DVD, so the 0 below shows that an open tray outranks it.
    m_table.getTrayStatus = [] { return s32(1); };
    EXPECT_EQ(Reg(0x0F), 0);
    EXPECT_EQ(cdvdDiscTypeCache, 0);
    EXPECT_EQ(cdvd.discType, 0);
}

TEST_F(CdvdDriveTest, SubChannelQOfTheSectorUnderTheHead) {
    m_table.readSubQ = [](u32 sector, CdvdSubQ* q) -> s32 {
        q->trackNum = 1;
        q->discF = u8(sector);
        return 0;
    };
    cdvd.curSector = 0x42;
    Reg(0x16, 0x02);
    std::vector<u8> r;
    // Bit 0x40 of register 0x17 means no result byte is left, and each read of 0x18 takes one, so
    // the loop ends after the status byte and the ten bytes of Q data.
    while (!(Reg(0x17) & 0x40))
        r.push_back(Reg(0x18));
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(r[10], 0x42);
    m_table.readSubQ = [](u32, CdvdSubQ*) -> s32 { return -1; };
    Reg(0x16, 0x02);
    // When the source has no Q data, the first result byte is 0x80 instead of the 0 of success.
    EXPECT_EQ(Reg(0x18), 0x80);
}

TEST_F(CdvdDriveTest, MinutesWrapToEightBitsBeforeBcd) {
    // 300 - 256 = 44, and only then comes the BCD step, giving 0x44. The two-second lead-in does
    // not reach the minute here.
    cdvd.curSector = 4500 * 300; // 300 minutes: 44 in 8 bits
    EXPECT_EQ(Reg(0x0C), 0x44);
}

TEST_F(CdvdDriveTest, ParameterBytesStopAtThirtyTwoAndEmptyResultsReadZero) {
    // Alternates between both parameter ports to show that they fill one shared buffer. The 33rd
    // byte, of value 33, is dropped, so the last place still holds 32.
    for (int i = 0; i < 33; ++i)
        Reg(i % 2 ? 0x17 : 0x05, u8(i + 1));
    EXPECT_EQ(cdvd.paramCount, 32);
    EXPECT_EQ(cdvd.paramPos, 32);
    EXPECT_EQ(cdvd.params[31], 32);
    // A copy of the whole record, to prove that reading an empty result moves no position and
    // changes no field.
    const CdvdDriveState before = cdvd;
    EXPECT_EQ(Reg(0x18), 0);
    EXPECT_EQ(std::memcmp(&before, &cdvd, sizeof(cdvd)), 0);
    // A command empties the parameters.
    Reg(0x04, 0x00);
    EXPECT_EQ(cdvd.paramPos, 0);
    EXPECT_EQ(cdvd.paramCount, 0);
}

TEST_F(CdvdDriveTest, InterruptReasonIsSetByInterruptsAndClearedByAcknowledge) {
    Reg(0x04, 0x00);
    EXPECT_EQ(Reg(0x08), 2);
    // One drive interrupt reaches both processors: bit 2 of the IOP's I_STAT and bit 1 of the EE's
    // INTC_STAT.
    EXPECT_NE(IStat() & 4, 0u);
    EXPECT_NE(eeHwReg32(EeHwAddr::IntcStat) & 2, 0u);
    Reg(0x08, 2);
    EXPECT_EQ(Reg(0x08), 0);
    CapturedConsole console;
    Reg(0x04, 0x7F);
    EXPECT_TRUE(console.Contains(L"NCMD Unknown 7f"));
    EXPECT_EQ(Reg(0x08), 2); // unknown commands still interrupt
}

// ---- reads ----

class CdvdReadTest : public CdvdDriveTest {
protected:
    // Compares RAM with the fake disc's pattern. The mask wraps the address at 2 MB, so transfers
    // across the end of RAM can be checked too; the first mismatch ends the check to keep the
    // failure output short.
    void ExpectSector(u32 at, u32 sector, u32 bytes) {
        const u8* ram = m_machine.Ram();
        for (u32 i = 0; i < bytes; ++i)
            if (ram[(at + i) & 0x1FFFFF] != FakeDisc::Byte(sector, i)) {
                ADD_FAILURE() << "sector " << sector << " byte " << i;
                return;
            }
    }
};

TEST_F(CdvdReadTest, DvdReadLandsInIopRamWithHeadersAndEndsTheChannel) {
    ArmChannel3(0x10000, 0x204, 3); // 3 blocks of 2064 bytes
    ReadCommand(0x08, 500, 3);
    EXPECT_EQ(cdvd.readyState, 0);
    // The source is asked for the first sector while the command is being written, before any
    // event has run.
    EXPECT_EQ(FakeDisc::Get().lastTrackMode, CdvdMode_2048);
    EXPECT_EQ(iopRegs.eventDelta[19], 12288000); // the spin-up
    RunNextEvent();
    EXPECT_EQ(cdvd.driveStatus, 10);
    EXPECT_EQ(cdvd.seekDone, 1);
    EXPECT_EQ(iopRegs.eventDelta[19], 11610);
    RunNextEvent();
    EXPECT_EQ(iopRegs.eventDelta[19], 11610);
    EXPECT_EQ(IStat() & 4, 0u); // no interrupt before the last sector
    // Sector 500 went with the second event; two more deliver 501 and 502, and the last delivery
    // also completes the read, with no extra event.
    EXPECT_EQ(RunEvents(), 2);
    const u8* ram = m_machine.Ram();
    for (u32 s = 0; s < 3; ++s) {
        const u32 at = 0x10000 + s * 2064;
        // The header holds the physical address, which starts at 0x30000: sector 500 becomes
        // 0x301F4, so the block begins 20 03 01 F4. Eight zero bytes, 2048 of data and four more
        // zeros make up 2064.
        const u32 a = 500 + s + 0x30000;
        const u8 header[12] = {0x20, u8(a >> 16), u8(a >> 8), u8(a)};
        EXPECT_EQ(std::memcmp(ram + at, header, 12), 0) << s;
        ExpectSector(at + 12, 500 + s, 2048);
        const u8 zeros[4] = {};
        EXPECT_EQ(std::memcmp(ram + at + 2060, zeros, 4), 0);
    }
    // MADR has advanced past the last block, and BCR has counted its blocks down to 0 while
    // keeping the block size of 0x204.
    EXPECT_EQ(iopMemLoad32(Ch3), 0x10000u + 3 * 2064);
    EXPECT_EQ(iopMemLoad32(Ch3 + 4), 0x204u);
    EXPECT_EQ(iopMemLoad32(Ch3 + 8) & (1u << 24), 0u);
    EXPECT_NE(iopMemLoad32(Dicr) & (1u << 27), 0u);
    EXPECT_EQ(IStat() & 0xC, 0xCu);
    EXPECT_EQ(cdvd.readyState, 0x4E);
    EXPECT_EQ(cdvd.curSector, 503u);
    const std::vector<ClearCall> clears = {
        {0x10000, 516}, {0x10000 + 2064, 516}, {0x10000 + 2 * 2064, 516}};
    EXPECT_EQ(Clears(), clears);
}

TEST_F(CdvdReadTest, DualLayerHeadersOfBothLayouts) {
    struct Row {
        s32 type;
        u32 sector;
        u8 header[4];
    };
    // In layout 1 the addresses of layer 1 start again at 0x30000: with layer 1 from sector 1000
    // on, sector 1005 is 0x30005 and its first byte is 0x21. Sector 999 is still on layer 0, at
    // 0x303E7.
    const Row rows[] = {
        {0, 0, {0x20, 0x03, 0x00, 0x00}},
        {1, 999, {0x20, 0x03, 0x03, 0xE7}},
        {1, 1000, {0x21, 0x03, 0x00, 0x00}},
        {1, 1005, {0x21, 0x03, 0x00, 0x05}},
        {2,
         1005,
         {0x21, u8(~(1000u + 0x2FFFF) >> 16), u8(~(1000u + 0x2FFFF) >> 8), u8(~(1000u + 0x2FFFF))}},
        {2, 999, {0x20, 0x03, 0x03, 0xE7}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " sector " << r.sector);
        FakeDisc::Get().dualType = r.type;
        FakeDisc::Get().layer1Start = 1000;
        // Armed anew for each row, because the previous read has ended the channel.
        ArmChannel3(0x2000, 0x204, 1);
        ReadCommand(0x08, r.sector, 1);
        RunEvents();
        EXPECT_EQ(std::memcmp(m_machine.Ram() + 0x2000, r.header, 4), 0);
    }
}

TEST_F(CdvdReadTest, CdReadModesAndACountOfZeroDeliversOneSector) {
    struct Row {
        u8 code, p9, p10;
        s32 mode, blockSize, speed;
    };
    // Parameter 10 picks the sector layout, and with it the block size; parameter 9 picks the
    // speed, as in 1 for speed 1, 3 for 4 and 4 for 12.
    const Row rows[] = {
        {0x06, 0, 0, 3, 2048, 24}, {0x06, 0, 1, 2, 2328, 24}, {0x06, 0, 2, 1, 2340, 24},
        {0x07, 1, 0, 0, 2352, 1},  {0x0E, 4, 2, 0, 2352, 12}, {0x07, 3, 3, 0, 2352, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "code " << int(r.code) << " p10 " << int(r.p10));
        // 16 blocks of 0x100 words are 16384 bytes, room for several sectors, so that MADR moving
        // by a single block proves that a count of 0 stopped after one.
        ArmChannel3(0x4000, 0x100, 16);
        ReadCommand(r.code, 20, 0, 0, r.p9, r.p10);
        EXPECT_EQ(cdvd.trackMode, r.mode);
        EXPECT_EQ(cdvd.blockSize, r.blockSize);
        EXPECT_EQ(cdvd.speed, r.speed);
        RunEvents();
        EXPECT_EQ(iopMemLoad32(Ch3), 0x4000u + r.blockSize);
        if (r.blockSize == 2048) ExpectSector(0x4000, 20, 2048);
        EXPECT_EQ(cdvd.readyState, 0x4E);
    }
}

TEST_F(CdvdReadTest, AudioBlocksCopyTheSectorBufferAndZeroWhatLiesPastIt) {
    ArmChannel3(0x8000, 0x250, 1); // room for 2368 bytes
    // A filler that is neither zero nor silence, so the 16 zeros the drive writes from byte 2352
    // to 2367 can be told from memory it left alone. Byte 2368 has to keep the filler.
    std::memset(m_machine.Ram() + 0x8000, 0xEE, 4096);
    ReadCommand(0x07, 40, 1, 0, 0, 1);
    EXPECT_EQ(cdvd.blockSize, 2368);
    RunEvents();
    ExpectSector(0x8000, 40, 2352);
    const u8* tail = m_machine.Ram() + 0x8000 + 2352;
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(tail[i], 0) << i;
    EXPECT_EQ(tail[16], 0xEE);
    EXPECT_EQ(iopMemLoad32(Ch3), 0x8000u + 2368);
}

TEST_F(CdvdReadTest, TooLittleRoomEndsTheChannelUntilThereIsRoom) {
    ArmChannel3(0x1000, 0x204, 1);
    ReadCommand(0x08, 7, 2);
    RunNextEvent(); // seek
    RunNextEvent(); // first sector
    EXPECT_EQ(iopMemLoad32(Ch3 + 4), 0x204u);
    RunNextEvent(); // no room: the channel ends
    EXPECT_EQ(iopMemLoad32(Ch3 + 8) & (1u << 24), 0u);
    // While it waits for room the drive looks again after a quarter of a sector time, 2902 cycles,
    // and holds on to sector 8 until the channel is armed again.
    EXPECT_EQ(iopRegs.eventDelta[19], 11610 / 4);
    EXPECT_EQ(iopMemLoad32(Ch3), 0x1000u + 2064);
    RunNextEvent(); // still none
    EXPECT_EQ(cdvd.readyState, 0);
    ArmChannel3(0x9000, 0x204, 1);
    RunEvents();
    ExpectSector(0x9000 + 12, 8, 2048);
    EXPECT_EQ(cdvd.readyState, 0x4E);
    EXPECT_EQ(cdvd.sectorsLeft, 0);
}

TEST_F(CdvdReadTest, DeliveriesAndTheTocWrapAtTheEndOfIopRam) {
    const u32 madr = 0x1FFC00; // 1 KB before the end of RAM
    ArmChannel3(madr, 0x204, 1);
    ReadCommand(0x08, 3, 1);
    RunEvents();
    const u8* ram = m_machine.Ram();
    EXPECT_EQ(ram[madr], 0x20);
    ExpectSector(madr + 12, 3, 2048);
    EXPECT_EQ(iopMemLoad32(Ch3), madr + 2064);
    // The 2064 bytes are split at the end of RAM: 1024 bytes (256 words) up to it and 1040 (260
    // words) from address 0. MADR itself does not wrap and ends at 0x200410.
    const std::vector<ClearCall> clears = {{madr, 256}, {0, (2064 - 1024) / 4}};
    EXPECT_EQ(Clears(), clears);

    Clears().clear();
    // The read above has wrapped into low RAM; clearing it makes sure the bytes compared below
    // come from the table of contents.
    std::memset(m_machine.Ram(), 0, 0x1000);
    // The channel is set for only 64 bytes, yet the TOC command copies its full 2048 and ends the
    // channel within the register write, without an event and without moving MADR.
    ArmChannel3(0x3FFF00, 0x10, 1); // a mirror address near the end
    Reg(0x04, 0x09);
    for (u32 i = 0; i < 2048; ++i)
        ASSERT_EQ(ram[(0x1FFF00 + i) & 0x1FFFFF], u8(0xA0 ^ i)) << i;
    EXPECT_EQ(iopMemLoad32(Ch3), 0x3FFF00u);
    EXPECT_EQ(iopMemLoad32(Ch3 + 8) & (1u << 24), 0u);
    EXPECT_NE(iopMemLoad32(Dicr) & (1u << 27), 0u);
    // The recorded ranges keep the mirror addresses: 256 bytes from 0x3FFF00, then the other 1792
    // from 0x200000, which is the same memory as address 0.
    const std::vector<ClearCall> tocClears = {{0x3FFF00, 64}, {0x200000, (2048 - 256) / 4}};
    EXPECT_EQ(Clears(), tocClears);
}

TEST_F(CdvdReadTest, DecSetRotatesDeliveredBytes) {
    Reg(0x3A, 0x32); // rotate right by 3
    ArmChannel3(0x6000, 0x200, 1);
    ReadCommand(0x06, 9, 1);
    RunEvents();
    for (u32 i = 0; i < 2048; ++i) {
        const u8 b = FakeDisc::Byte(9, i);
        // A rotation keeps the bits that fall off: 0x81 becomes 0x10 | 0x20 = 0x30. The cast drops
        // what b << 5 pushes above bit 7.
        ASSERT_EQ(m_machine.Ram()[0x6000 + i], u8(b >> 3 | b << 5)) << i;
    }
}

TEST_F(CdvdReadTest, FailingSectorsAreRetriedThenReported) {
    FakeDisc::Get().badSectors = {11};
    ArmChannel3(0x1000, 0x204, 4);
    CapturedConsole console;
    ReadCommand(0x08, 10, 2, 3);
    RunEvents();
    // Sector 10, then sector 11 started once and retried three times.
    const std::vector<u32> reads = {10, 11, 11, 11, 11};
    EXPECT_EQ(FakeDisc::Get().trackReads, reads);
    EXPECT_TRUE(console.Contains(L"CDVD READ ERROR, sector = 0x0000000b"));
    // After the last retry no read event is pending and the drive stays busy: the test expects
    // neither a ready state nor a delivery of sector 11.
    EXPECT_EQ(cdvd.readyState, 0);
    EXPECT_EQ(iopRegs.eventPending & (1u << 19), 0u);
    EXPECT_EQ(iopMemLoad32(Ch3), 0x1000u + 2064); // only sector 10

    // A retry that succeeds goes on.
    FakeDisc::Get() = FakeDisc();
    // Two failures, then the empty queue answers with data. The five retries allowed by the
    // command cover both.
    FakeDisc::Get().fetchAnswers = {-1, -1};
    ArmChannel3(0x1000, 0x204, 4);
    ReadCommand(0x08, 20, 1, 5);
    RunEvents();
    EXPECT_EQ(cdvd.readyState, 0x4E);
    ExpectSector(0x1000 + 12, 20, 2048);
}

// Holds the call counter as a static, since CheckExecutionState is a plain function pointer. The
// count outlives a test and has to be set to 0 before use.
struct CountingEeCpu {
    static u32& checks() {
        static u32 n = 0;
        return n;
    }
};

TEST_F(CdvdReadTest, ASourceNotReadyIsAskedAgainAndCheckedBetweenTries) {
    EeCpuInterface counting = eeInterpreterInterface;
    counting.CheckExecutionState = [] { ++CountingEeCpu::checks(); };
    EeCpuInterface* saved = eeCpu;
    eeCpu = &counting;
    CountingEeCpu::checks() = 0;
    // Five answers of not ready and then the data make six fetches with five checks in between.
    // The command allows no retries, so the delivery also shows that -2 is not counted as a
    // failure.
    FakeDisc::Get().fetchAnswers = {-2, -2, -2, -2, -2};
    ArmChannel3(0x1000, 0x204, 1);
    ReadCommand(0x08, 30, 1);
    RunEvents();
    // Restored before the checks, because the replacement table is a local of this test.
    eeCpu = saved;
    EXPECT_EQ(FakeDisc::Get().fetches, 6u);
    EXPECT_EQ(CountingEeCpu::checks(), 5u);
    ExpectSector(0x1000 + 12, 30, 2048);
    EXPECT_EQ(cdvd.readyState, 0x4E);
}

TEST_F(CdvdReadTest, ASourceNeverReadyEndsInTheBoundAsAFailedSector) {
    m_table.getBuffer2 = [](u8*) -> s32 {
        ++FakeDisc::Get().fetches;
        return -2;
    };
    ArmChannel3(0x1000, 0x204, 1);
    CapturedConsole console;
    ReadCommand(0x08, 30, 1, 1);
    RunEvents();
    EXPECT_TRUE(console.Contains(L"CDVD READ ERROR, sector = 0x0000001e"));
    int waits = 0;
    for (const auto& line : console.Entries())
        if (line.text.StartsWith(L"CDVD: the disc source did not deliver")) ++waits;
    // Each try waits up to its own limit and prints one line, after which it counts as a failed
    // sector and uses up a retry.
    EXPECT_EQ(waits, 2); // the first try and the one retry
    EXPECT_EQ(cdvd.readyState, 0);
}

TEST_F(CdvdReadTest, BreakCancelsTheReadOnlyWhileBusyAndOnce) {
    // Not busy: nothing happens.
    Reg(0x07, 0);
    EXPECT_EQ(cdvd.pendingAction, 0);
    EXPECT_EQ(iopRegs.eventPending, 0u);

    ArmChannel3(0x1000, 0x204, 4);
    ReadCommand(0x08, 0, 4);
    RunNextEvent();
    RunNextEvent();
    const u32 delivered = iopMemLoad32(Ch3);
    Reg(0x07, 0);
    EXPECT_EQ(cdvd.pendingAction, 4);
    EXPECT_EQ(iopRegs.eventPending, 1u << 5);
    const u32 start = iopRegs.eventStart[5];
    // Moves the clock so that a second break, if it were scheduled again, would show a different
    // start time.
    iopRegs.cycle += 10;
    Reg(0x07, 0); // a break already pending: ignored
    EXPECT_EQ(iopRegs.eventStart[5], start);
    EXPECT_EQ(RunEvents(), 1);
    EXPECT_EQ(cdvd.readyState, 0x4E);
    EXPECT_EQ(cdvd.nCmdCode, 0);
    EXPECT_EQ(cdvd.readActive, 0);
    // MADR unchanged means that nothing was delivered after the break, though three sectors were
    // still due.
    EXPECT_EQ(iopMemLoad32(Ch3), delivered);
    EXPECT_NE(IStat() & 4, 0u);
}

TEST_F(CdvdReadTest, SeekAndStandbyCompleteThroughTheActionEvent) {
    Params32(0x1234);
    Reg(0x04, 0x05);
    EXPECT_EQ(iopRegs.eventDelta[5], 12288000);
    EXPECT_EQ(cdvd.readyState, 0);
    RunEvents();
    EXPECT_EQ(cdvd.curSector, 0x1234u);
    EXPECT_EQ(cdvd.readyState, 0x40);
    EXPECT_EQ(cdvd.driveStatus, 10);
    // The frame part in BCD: 0x1234 is 4660, and 4660 % 75 = 10, which reads as 0x10.
    EXPECT_EQ(Reg(0x0E), 0x1234 % 75 / 10 * 16 + 0x1234 % 75 % 10);
    Reg(0x04, 0x02); // standby: back to sector 0
    // From sector 4660 back to 0 is more than 15 and less than 14764 sectors, so the disc, now
    // spinning, takes the 30 ms seek.
    EXPECT_EQ(iopRegs.eventDelta[5], 1105920);
    RunEvents();
    EXPECT_EQ(cdvd.curSector, 0u);
    EXPECT_EQ(cdvd.pendingAction, 0);
}

TEST_F(CdvdReadTest, ReadFromAGenisoimageImageThroughTheIsoSource) {
    if (!HostTools::Require("genisoimage")) return;
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string image;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(IsoImage::OneFileImage(dir, "DATA.BIN", 5 * 2048, image, bytes));

    cdvdAccessSeams = {};
    // Keeps the selection of the source below from opening the virtual tray.
    cdvdSkipTrayOpen = true;
    cdvdSetIsoFilename(FromUTF8(image.c_str()));
    cdvdSelectSource(CdvdSource_Iso);
    ASSERT_TRUE(cdvdOpenMedia());
    // Set only after a successful open; it tells TearDown to close the media and the image.
    m_isoOpen = true;

    ArmChannel3(0x20000, 0x204, 4);
    // Sector 16 is where an ISO 9660 volume's descriptors begin, so these sectors hold real data
    // of the image.
    ReadCommand(0x08, 16, 4);
    RunEvents();
    for (u32 s = 0; s < 4; ++s) {
        const u8* at = m_machine.Ram() + 0x20000 + s * 2064;
        EXPECT_EQ(at[0], 0x20);
        EXPECT_EQ(at[3], u8(16 + s));
        EXPECT_EQ(std::memcmp(at + 12, &bytes[(16 + s) * 2048], 2048), 0) << s;
    }
    EXPECT_EQ(cdvd.readyState, 0x4E);
}

// ---- tray ----

TEST_F(CdvdDriveTest, SelectingASourceOpensTheTrayThroughTheDrive) {
    cdvdSkipTrayOpen = false;
    cdvd.clock.second = 17;
    CapturedConsole console;
    cdvdSelectSource(CdvdSource_NoDisc);
    // Selecting a source has replaced the active one, so the fake table is put back for the
    // register read below.
    CdvdActiveSource = &m_table;
    EXPECT_EQ(cdvdTrayOpenFlag, 1);
    EXPECT_EQ(cdvdTrayOpenSecond, 17);
    EXPECT_EQ(cdvd.driveStatus, 1);
    EXPECT_EQ(Reg(0x0B), 1);
    int lines = 0;
    for (const auto& line : console.Entries())
        if (line.text == L"Open virtual disk tray") ++lines;
    EXPECT_EQ(lines, 1);
}

// ---- PS1 mode switch ----

TEST_F(CdvdDriveTest, Ps1SwitchResetsTheIopAndKeepsTheResetPcFromADelaySlot) {
    // At 0x1000: j 0x2000; sb a0, 0x14(a1) in the delay slot.
    m_machine.WriteWords(0x1000, {0x08000800, 0xA0A40014});
    // The store writes 0x20 to drive register 0x14; 0x20 is the 32 of the speed in the console
    // line.
    iopRegs.gpr[4] = 0x20;
    iopRegs.gpr[5] = 0x1F402000;
    iopRegs.pc = 0x1000;
    iopRegs.cycle = 777;
    iopSliceBudget = 800;
    cdvd.curSector = 99;
    CapturedConsole console;
    iopIntExecuteOne();
    EXPECT_EQ(iopSliceBudget, 800 - 2 * 8); // the running slice goes on as it was
    // The reset happens inside the delay slot, while the jump to 0x2000 is still to be completed.
    // The reset vector has to win, or the IOP would go on in the old program.
    EXPECT_EQ(iopRegs.pc, 0xBFC00000u);
    EXPECT_EQ(iopRegs.cycle, 779u); // the jump and its delay slot
    EXPECT_EQ(iopHwReg32(0x1F801450), 8u);
    EXPECT_EQ(iopHwReg32(IopHwAddr::ICtrl), 1u);
    EXPECT_EQ(cdvd.curSector, 0u); // the drive was reset with the IOP's hardware
    EXPECT_TRUE(console.Contains(L"*ORLIX*: go PS1 mode DISC SPEED = 32X"));
    EXPECT_FALSE(iopInDelaySlot);
}

// ---- savestate ----

TEST_F(CdvdReadTest, ASavedReadLoadedGoesOnAlike) {
    ArmChannel3(0x10000, 0x204, 4);
    ReadCommand(0x08, 100, 4);
    RunNextEvent();
    RunNextEvent();
    const std::vector<u8> saved = SaveSection(cdvdFreeze);
    ASSERT_EQ(saved.size(), 32u + 65756);
    // The drive's section holds neither the event schedule nor the DMA registers, so both are kept
    // aside to bring back the machine at the moment of saving.
    const IopCoreRegs regs = iopRegs;
    std::vector<u8> hw(IopHwRegBlock, IopHwRegBlock + IopHwRegBlockSize);
    RunEvents();
    const std::vector<u8> reference(m_machine.Ram(), m_machine.Ram() + 0x20000);
    const CdvdDriveState done = cdvd;

    cdvdResetDrive();
    std::memset(m_machine.Ram(), 0, 0x20000);
    // Puts back sector 100, which had been delivered before the save. RAM is not part of the
    // section, and the loaded read goes on with the next sector.
    std::memcpy(m_machine.Ram() + 0x10000, reference.data() + 0x10000, 2064);
    FakeDisc::Get().trackReads.clear();
    iopRegs = regs;
    std::memcpy(IopHwRegBlock, hw.data(), hw.size());
    // Loaded after the registers. Loading asks the source again for the sector that was under way,
    // 101, since the source's own buffer is not saved.
    LoadSection(cdvdFreeze, saved);
    const std::vector<u32> restarted = {101};
    EXPECT_EQ(FakeDisc::Get().trackReads, restarted);
    RunEvents();
    EXPECT_EQ(std::memcmp(m_machine.Ram(), reference.data(), reference.size()), 0);
    EXPECT_EQ(std::memcmp(&cdvd, &done, sizeof(cdvd)), 0);
}

TEST_F(CdvdDriveTest, LoadRefusesFieldsThatWouldDivideByZeroOrOverrun) {
    const std::vector<u8> good = SaveSection(cdvdFreeze);
    struct Row {
        size_t offset, width;
        u32 value;
    };
    // Offsets count from the start of the section's data, behind its 32-byte header. Each row
    // damages a single field, so a refusal can be traced to that field.
    const Row rows[] = {
        {120, 4, 0},   {116, 4, 0xFFFF}, {116, 4, 0}, {112, 4, 5},
        {65740, 1, 5}, {75, 1, 200},     {76, 1, 33}, {77, 1, 40},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "offset " << r.offset << " value " << r.value);
        std::vector<u8> bad = good;
        std::memcpy(&bad[32 + r.offset], &r.value, r.width);
        // A mark that the good section does not contain: if it is still there after the refusal,
        // the load checked the data before changing the drive.
        cdvd.curSector = 1234;
        EXPECT_THROW(LoadSection(cdvdFreeze, bad), Exception::SaveStateLoadError);
        EXPECT_EQ(cdvd.curSector, 1234u); // the drive keeps its state
    }
    EXPECT_NO_THROW(LoadSection(cdvdFreeze, good));

    // The zeros a machine without the drive saved load as the drive after reset.
    std::vector<u8> absent = good;
    // Only the data is zeroed and the header stays. A single zero, as in the first row, is
    // refused, but a block of nothing but zeros is accepted and gives the reset state.
    std::fill(absent.begin() + 32, absent.end(), 0);
    cdvd.speed = 24;
    EXPECT_NO_THROW(LoadSection(cdvdFreeze, absent));
    EXPECT_EQ(cdvd.speed, 4);
    EXPECT_EQ(cdvd.blockSize, 2064);
    EXPECT_EQ(cdvd.readyState, 0x4E);
}

} // namespace
