// The EE counters and vsync timing, driven by a hand-set cycle count: clock selects,
// targets, overflow, gates, hblank counting, the vblank work in order and the savestate.

#include "Counters.h"

#include "Cdvd.h"

#include "EeEventSeams.h"
#include "EeSysServices.h"
#include "FrameLimiter.h"
#include "Gs.h"
#include "Hw.h"
#include "IopCounters.h"
#include "IopMem.h"
#include "Memory.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/SaveState.h"
#include "System/SysCpuProviders.h"

#include "ConsoleCapture.h"
#include "EeTestMachine.h"
#include "GsRingPackets.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;
// The GS unit's CSR and IMR, which the counters set and test.
u64& GsCsr() {
    return GsPrivReg64(GsRegOffset::Csr);
}
u64& GsImr() {
    return GsPrivReg64(GsRegOffset::Imr);
}
u64 g_fakeNow = 0;
// The GS ring's write position from which the test reads what the counters posted (the
// ring thread is not started here).
u32 g_ringStart = 0;

u32 IntcStat() {
    return eeHwReg32(EeHwAddr::IntcStat);
}

class CountersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        std::memset(&eeCounters, 0, sizeof(eeCounters));
        eeSeams = {};
        eeSysServices = {};
        EmuConfig.GS = EmuCoreConfig::GsOptions();
        EmuConfig.GS.FrameLimitEnable = false;
        m_clock = frameLimiterClock;
        frameLimiterClock = {[] { return g_fakeNow; }, [] { return (u64)1000000; }, [](int) {}};
        frameLimiter = {0, 0};
        g_events.clear();
        GsCsr() = GsImr() = 0;
        eeNextEventCycle = 1 << 30;
        iopCpu = IdleIopCpu(); // the event test runs the counters here, not the IOP
        CapturedConsole quiet;
        rcntInit();
        // No vsync left queued by an earlier test: nothing executes this ring.
        GetMtgs().ResetRing();
        g_ringStart = GetMtgs().GetWritePos();
    }
    void TearDown() override {
        iopCpu = &iopInterpreterCpu;
        frameLimiterClock = m_clock;
        eeSeams = {};
        eeSysServices = {};
        EmuConfig.GS = EmuCoreConfig::GsOptions();
    }
    static void At(u32 cycle) { eeRegs.cycle = cycle; }
    static EeCounter& C(u32 n) { return eeCounters.counters[n]; }

private:
    FrameLimiterClock m_clock;
};

// ---- VSyncInfoCalc ----

struct TimingCase {
    u32 frameRate, scanlines;
    u32 render, blank, gsBlank, hRender, hBlank;
};

// Computed independently (arbitrary-precision integers) from the same formulas.
const TimingCase TimingCases[] = {
    {2997, 525, 2460060, 2460060, 83, 9372, 9371},    // NTSC
    {2500, 625, 2949120, 2949120, 115, 9437, 9437},   // PAL
    {3000, 525, 2457600, 2457600, 150, 9362, 9362},   // NTSC at 60.00 Hz
    {2500, 525, 2949120, 2949120, 128, 11235, 11234}, // NTSC at 50 Hz
    {3750, 625, 1966080, 1966080, 285, 6291, 6291},   // PAL at 75 Hz
    {1200, 525, 6144000, 6144000, 113, 23406, 23405}, // NTSC at 24 Hz
    {6000, 625, 1228800, 1228800, 100, 3932, 3932},   // PAL at 120 Hz
};

TEST(VSyncInfoCalc, MatchesTheIndependentComputation) {
    for (const TimingCase& c : TimingCases) {
        SCOPED_TRACE(c.frameRate);
        const VSyncInfo info = VSyncInfoCalc(c.frameRate, c.scanlines);
        EXPECT_EQ(info.frameRate, c.frameRate);
        EXPECT_EQ(info.Render, c.render);
        EXPECT_EQ(info.Blank, c.blank);
        EXPECT_EQ(info.GSBlank, c.gsBlank);
        EXPECT_EQ(info.hRender, c.hRender);
        EXPECT_EQ(info.hBlank, c.hBlank);
        EXPECT_EQ(info.hScanlinesPerFrame, c.scanlines);
    }
}

// ---- UpdateVSyncRate ----

struct RateCase {
    const char* name;
    bool pal;
    s32 configured; // field rate, 1/100 Hz
    u32 expectFrameRate;
    const wchar_t* userLine; // null: no user-rate line
};

TEST_F(CountersTest, UpdateVSyncRateForRegionsAndUserRates) {
    const RateCase cases[] = {
        {"NTSC default", false, 5994, 2997, nullptr},
        {"PAL default", true, 5000, 2500, nullptr},
        {"NTSC at 60 Hz", false, 6000, 3000, L"\t... with user configured refresh rate: 60.00 Hz"},
        {"PAL at 75 Hz", true, 7500, 3750, L"\t... with user configured refresh rate: 75.00 Hz"},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        eeCounters.gsRegionMode = c.pal ? GsRegionPal : GsRegionNtsc;
        EmuConfig.GS.FramerateNTSC = Fixed100::FromRaw(c.pal ? 5994 : c.configured);
        EmuConfig.GS.FrameratePAL = Fixed100::FromRaw(c.pal ? c.configured : 5000);
        eeCounters.vsyncInfo.frameRate = 0;
        g_ringStart = GetMtgs().GetWritePos();
        frameLimiter.ticksPerFrame = 0;
        At(12345);
        CapturedConsole console;
        UpdateVSyncRate();

        const VSyncInfo expect = VSyncInfoCalc(c.expectFrameRate, c.pal ? 625 : 525);
        EXPECT_EQ(eeCounters.vsyncInfo.frameRate, c.expectFrameRate);
        EXPECT_EQ(eeCounters.vsyncInfo.Render, expect.Render);
        EXPECT_EQ(eeCounters.vsync.CycleT, expect.Render);
        EXPECT_EQ(eeCounters.hsync.CycleT, expect.hRender);
        EXPECT_EQ(eeCounters.nextsCounter, 12345u);
        ASSERT_FALSE(console.Lines().empty());
        EXPECT_EQ(console.Lines()[0],
                  wxString(L"(UpdateVSyncRate) Mode Changed to ") + (c.pal ? L"PAL." : L"NTSC."));
        EXPECT_EQ(console.Contains(c.userLine ? c.userLine : L""), c.userLine != nullptr);
        const u64 ticks = FrameLimiterTicksFor(c.expectFrameRate, 100, 1000000);
        const std::vector<RingPacket> posted = RingPacketsSince(g_ringStart);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].command, u32(RingCmd_RateNotice));
        EXPECT_EQ(posted[0].first, c.expectFrameRate);
        EXPECT_EQ(posted[0].second, (u32)ticks);
        EXPECT_EQ(frameLimiter.ticksPerFrame, ticks);
        EXPECT_TRUE(console.Contains(wxString::Format(
            L"(UpdateVSyncRate) FPS Limit Changed : %.02f fps", c.expectFrameRate / 100.0 * 2)));
    }
}

TEST_F(CountersTest, UnchangedRateRecomputesNothing) {
    const u32 vsyncStart = eeCounters.vsync.sCycle;
    eeCounters.vsync.CycleT = 77;
    CapturedConsole console;
    UpdateVSyncRate();
    EXPECT_EQ(eeCounters.vsync.CycleT, 77u);
    EXPECT_EQ(eeCounters.vsync.sCycle, vsyncStart);
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(CountersTest, InvalidConfiguredRateFallsBackToTheStandardRate) {
    for (s32 bad : {0, 1, -5994}) {
        EmuConfig.GS.FramerateNTSC = Fixed100::FromRaw(bad);
        eeCounters.vsyncInfo.frameRate = 0;
        CapturedConsole console;
        UpdateVSyncRate();
        EXPECT_EQ(eeCounters.vsyncInfo.frameRate, 2997u) << bad;
        EXPECT_FALSE(console.Lines().empty());
    }
}

TEST_F(CountersTest, LimitScalarOfZeroCountsAsOneHundredPercent) {
    EXPECT_EQ(FrameLimiterTicksFor(2997, 0, 1000000000),
              FrameLimiterTicksFor(2997, 100, 1000000000));
    EXPECT_EQ(FrameLimiterTicksFor(2997, -3, 1000000000),
              FrameLimiterTicksFor(2997, 100, 1000000000));
    EXPECT_EQ(FrameLimiterTicksFor(2997, 100, 1000000000), 1000000000ull * 500 / 29970);
    EXPECT_EQ(FrameLimiterTicksFor(2997, 200, 1000000000), 1000000000ull * 500 / 59940);
    EXPECT_GT(FrameLimiterTicksFor(1, 1, 1000000000), 0u) << "tiny rates must not divide by zero";
}

// ---- counting ----

TEST_F(CountersTest, InitialState) {
    for (u32 n = 0; n < 4; ++n) {
        EXPECT_EQ(C(n).target, 0xFFFFu);
        EXPECT_EQ(C(n).rate, 2u);
        EXPECT_EQ(C(n).intcLine, 9 + n);
        EXPECT_EQ(C(n).count, 0u);
    }
    EXPECT_EQ(eeCounters.vsyncInfo.frameRate, 2997u);
    EXPECT_EQ(eeCounters.nextCounter, (s32)eeCounters.vsyncInfo.Render);
}

TEST_F(CountersTest, ClockSelectsCountTheirRates) {
    const u32 rates[3] = {2, 32, 512};
    for (u32 sel = 0; sel < 3; ++sel) {
        SCOPED_TRACE(sel);
        At(1000);
        rcntWriteMode(1, RcntMode::Counting | sel);
        EXPECT_EQ(C(1).rate, rates[sel]);
        rcntWriteCount(1, 0);
        At(1000 + 10 * rates[sel] + rates[sel] - 1);
        EXPECT_EQ(rcntReadCount(1), 10u);
        // Bringing the count up to date keeps the fraction of a count already elapsed.
        rcntWriteMode(1, RcntMode::Counting | sel);
        EXPECT_EQ(C(1).count, 10u);
        At(1000 + 11 * rates[sel]);
        EXPECT_EQ(rcntReadCount(1), 11u);
    }
    rcntWriteMode(1, RcntMode::Counting | 3);
    EXPECT_EQ(C(1).rate, eeCounters.vsyncInfo.hRender + eeCounters.vsyncInfo.hBlank);
    At(50000);
    EXPECT_EQ(rcntReadCount(1), 11u) << "hblank clocking does not count cycles";
}

TEST_F(CountersTest, StoppedCounterHoldsItsCount) {
    At(100);
    rcntWriteCount(2, 1234);
    At(10000);
    EXPECT_EQ(rcntReadCount(2), 1234u);
    rcntWriteCount(2, 0x12345);
    EXPECT_EQ(rcntReadCount(2), 0x2345u);
}

TEST_F(CountersTest, TargetBelowTheCountWaitsForTheWrap) {
    At(0);
    rcntWriteMode(1, RcntMode::Counting | RcntMode::TargetIrq | RcntMode::OverflowIrq);
    rcntWriteCount(1, 100);
    rcntWriteTarget(1, 50);
    EXPECT_EQ(C(1).target, 50u | RcntTargetPassed);

    At(2 * (0x10000 - 100) - 2); // one count before the wrap
    rcntUpdate();
    EXPECT_EQ(C(1).count, 0xFFFFu);
    EXPECT_EQ(IntcStat(), 0u) << "no target interrupt before the wrap";

    At(2 * (0x10000 - 100) + 10);
    rcntUpdate();
    EXPECT_EQ(C(1).count, 5u);
    EXPECT_EQ(C(1).target, 50u);
    EXPECT_TRUE(C(1).mode & RcntMode::OverflowFlag);
    EXPECT_FALSE(C(1).mode & RcntMode::TargetFlag);
    EXPECT_EQ(IntcStat(), 1u << 10);

    eeHwReg32(EeHwAddr::IntcStat) = 0;
    At(2 * (0x10000 - 100) + 10 + 2 * 50);
    rcntUpdate();
    EXPECT_TRUE(C(1).mode & RcntMode::TargetFlag);
    EXPECT_EQ(C(1).target, 50u | RcntTargetPassed);
    EXPECT_EQ(IntcStat(), 1u << 10);
}

TEST_F(CountersTest, OverflowWithoutItsInterruptOnlyWraps) {
    At(0);
    rcntWriteMode(0, RcntMode::Counting);
    rcntWriteCount(0, 0xFFF0);
    At(40);
    rcntUpdate();
    EXPECT_EQ(C(0).count, 4u);
    EXPECT_FALSE(C(0).mode & RcntMode::OverflowFlag);
    EXPECT_EQ(IntcStat(), 0u);
}

TEST_F(CountersTest, TargetWithZeroReturnRestartsFromTheTarget) {
    At(0);
    rcntWriteMode(3, RcntMode::Counting | RcntMode::TargetIrq | RcntMode::ZeroReturn);
    rcntWriteTarget(3, 100);
    At(210);
    rcntUpdate();
    EXPECT_EQ(C(3).count, 5u);
    EXPECT_TRUE(C(3).mode & RcntMode::TargetFlag);
    EXPECT_EQ(C(3).target, 100u);
    EXPECT_EQ(IntcStat(), 1u << 12);
}

TEST_F(CountersTest, FlagsClearOnlyWhenOneIsWritten) {
    C(2).mode = RcntMode::TargetFlag | RcntMode::OverflowFlag;
    rcntWriteMode(2, 0);
    EXPECT_EQ(C(2).mode & 0xC00, 0xC00u);
    rcntWriteMode(2, RcntMode::TargetFlag);
    EXPECT_EQ(C(2).mode & 0xC00, (u32)RcntMode::OverflowFlag);
    rcntWriteMode(2, RcntMode::OverflowFlag | RcntMode::Counting);
    EXPECT_EQ(C(2).mode, (u32)RcntMode::Counting);
}

TEST_F(CountersTest, SchedulingPullsTheNextEventToTheNearestTargetOrWrap) {
    At(0);
    rcntWriteMode(2, RcntMode::Counting);
    eeNextEventCycle = 1 << 30;
    rcntWriteTarget(2, 100);
    EXPECT_EQ(eeCounters.nextCounter, 200);
    EXPECT_EQ(eeNextEventCycle, 200);

    rcntWriteCount(2, 0xFFF0); // past the target: the wrap is next
    rcntScheduleAll();
    EXPECT_EQ(eeCounters.nextCounter, 32);
}

// ---- gates ----

struct GateCase {
    u32 gateMode;
    bool countingAfterStart;
    u32 countAfterEnd; // read 100 cycles after the start
    bool countingAfterEnd;
};

// The four gate modes, the same for both gates: a counter clocked by the bus, gated from
// 500, step A at 1000 and step B at 1100.
const GateCase GateCases[] = {
    {0, true, 50, false}, // counts between the steps only
    {1, true, 50, true},  // reset at step A
    {2, false, 0, true},  // reset at step B
    {3, true, 0, true},   // reset at both
};

template <typename StepA, typename StepB>
void CheckGateModes(u32 gateBits, StepA stepA, StepB stepB) {
    for (const GateCase& c : GateCases) {
        SCOPED_TRACE(c.gateMode);
        eeRegs.cycle = 500;
        rcntWriteMode(0, RcntMode::GateEnable | gateBits | (c.gateMode << 4));
        EXPECT_TRUE(eeCounters.gateMask & 1);
        EXPECT_FALSE(eeCounters.counters[0].mode & RcntMode::Counting) << "the gate starts it";
        eeRegs.cycle = 1000;
        stepA(1000u);
        EXPECT_EQ((eeCounters.counters[0].mode & RcntMode::Counting) != 0, c.countingAfterStart);
        eeRegs.cycle = 1100;
        stepB(1100u);
        EXPECT_EQ(rcntReadCount(0), c.countAfterEnd);
        EXPECT_EQ((eeCounters.counters[0].mode & RcntMode::Counting) != 0, c.countingAfterEnd);
    }
}

// The vblank gate: step A at the vblank start, step B at its end.
TEST_F(CountersTest, VblankGateModes) {
    CheckGateModes(RcntMode::GateVblank, VSyncStart, VSyncEnd);
}

// The hblank gate: step A at the end of hblank, step B at its start.
TEST_F(CountersTest, HblankGateModes) {
    CheckGateModes(
        0,
        [](u32 at) {
            eeCounters.hsync = {HsyncBlank, at, 0}; // the blank ends now
            rcntUpdateHsync();
        },
        [](u32 at) {
            eeCounters.hsync = {SyncRender, at, 0}; // the next blank starts now
            rcntUpdateHsync();
        });
}

// At vblank start the hsync period is shifted by the GS blank, and by nothing else.
TEST_F(CountersTest, VblankStartShiftsHsyncByTheGsBlank) {
    const VSyncInfo v = eeCounters.vsyncInfo;
    ASSERT_NE(0u, v.GSBlank);
    eeCounters.vsync = {SyncRender, 0, v.Render};
    eeCounters.hsync = {SyncRender, 777, 0x40000000}; // never due here
    At(v.Render);
    rcntUpdate();
    ASSERT_EQ((u32)VsyncBlank, eeCounters.vsync.Mode);
    EXPECT_EQ(777u + v.GSBlank, eeCounters.hsync.sCycle);
    // The vblank end leaves it alone.
    At(v.Render + v.Blank);
    rcntUpdate();
    ASSERT_EQ((u32)SyncRender, eeCounters.vsync.Mode);
    EXPECT_EQ(777u + v.GSBlank, eeCounters.hsync.sCycle);
}

TEST_F(CountersTest, TargetWrittenEqualToTheCountIsAlreadyPassed) {
    At(0);
    rcntWriteCount(2, 100); // stopped: the count stays
    rcntWriteTarget(2, 100);
    EXPECT_EQ(100u | RcntTargetPassed, C(2).target);
    rcntWriteTarget(2, 101);
    EXPECT_EQ(101u, C(2).target);
}

// A count beyond its (not yet passed) target or the wrap is settled by a test 4 cycles on;
// an overdue vsync makes the next counter event due now, never in the past.
TEST_F(CountersTest, OverdueCountsAreRetestedSoonAndTheNextCounterIsNeverNegative) {
    At(0);
    rcntWriteMode(2, RcntMode::Counting);
    C(2).count = 200;
    C(2).target = 100;
    eeCounters.nextCounter = 1000;
    rcntScheduleOne(2);
    EXPECT_EQ(4, eeCounters.nextCounter);

    C(2).count = 0x10001;
    C(2).target = 0xFFFF | RcntTargetPassed;
    eeCounters.nextCounter = 1000;
    rcntScheduleOne(2);
    EXPECT_EQ(4, eeCounters.nextCounter);

    rcntWriteMode(2, 0);
    eeCounters.vsync = {SyncRender, 0, 100};
    At(500);
    rcntScheduleAll();
    EXPECT_EQ(0, eeCounters.nextCounter);
}

TEST_F(CountersTest, HblankClockedCounterIsNeverGatedByHblank) {
    rcntWriteMode(1, RcntMode::GateEnable | 3);
    EXPECT_FALSE(eeCounters.gateMask & 2);
    rcntWriteMode(1, RcntMode::GateEnable | RcntMode::GateVblank | 3);
    EXPECT_TRUE(eeCounters.gateMask & 2);
    rcntWriteMode(1, RcntMode::GateEnable | 1);
    EXPECT_TRUE(eeCounters.gateMask & 2);
    rcntWriteMode(1, 1);
    EXPECT_FALSE(eeCounters.gateMask & 2);
}

// ---- hsync ----

TEST_F(CountersTest, HblankClockedCounterCountsScanlinesAndHsintIsRaisedOnce) {
    rcntWriteMode(3, RcntMode::Counting | 3);
    // The IOP sees each blank: its counter 1 on hblanks counts the blank starts, and its
    // counter 0, gated by hblank in mode 0, is stopped in the blank and runs again after it.
    iopCountersReset();
    iopCounterWriteMode(1, 0x0100);
    iopCounterWriteMode(0, 0x1);
    const VSyncInfo& v = eeCounters.vsyncInfo;
    u32 t = eeCounters.hsync.sCycle;
    for (int line = 0; line < 10; ++line) {
        At(t + v.hRender - 1);
        rcntUpdateHsync(); // not due yet
        EXPECT_EQ(iopCounterReadCount32(1), u32(line));
        t += v.hRender;
        At(t);
        rcntUpdateHsync();
        EXPECT_EQ(eeCounters.hsync.Mode, (u32)HsyncBlank);
        EXPECT_EQ(iopCounterReadCount32(1), u32(line + 1));
        EXPECT_TRUE(iopCounters[0].mode & IopCounterStopped) << "line " << line;
        t += v.hBlank;
        At(t);
        rcntUpdateHsync();
        EXPECT_EQ(eeCounters.hsync.Mode, (u32)SyncRender);
        EXPECT_FALSE(iopCounters[0].mode & IopCounterStopped) << "line " << line;
    }
    EXPECT_EQ(C(3).count, 10u);
    EXPECT_EQ(iopCounterReadCount32(1), 10u);
    iopCountersReset();
    EXPECT_EQ(GsCsr(), 4u);
    EXPECT_EQ(IntcStat(), 1u) << "the GS line";

    // Masked in IMR: HSINT is set but the GS line is not raised.
    GsCsr() = 0;
    GsImr() = 1u << 10;
    eeHwReg32(EeHwAddr::IntcStat) = 0;
    t += v.hRender;
    At(t);
    rcntUpdateHsync();
    EXPECT_EQ(GsCsr(), 4u);
    EXPECT_EQ(IntcStat(), 0u);
}

// ---- vblank ----

void Record(const char* what) {
    g_events.push_back(what);
}

u32& IopIStat() {
    return iopHwReg32(IopHwAddr::IStat);
}

// The current VU providers hear of every vsync start; this one records what the IOP and
// the GS have seen of the vsync by then.
struct RecordingVuProvider : Vu0InterpreterProvider {
    void Vsync() override {
        Record(GsCsr() & 8        ? "vu-vsync (VSINT already set)"
               : IopIStat() & 1 ? "vu-vsync (IOP vblank already raised)"
                                : "vu-vsync");
    }
};

// Puts the recorders in where the core thread and the VU provider choice plug in, and into
// the GS ring's test hook; the IOP, CDVD and the ring are the real units.
struct Recorders {
    Recorders() {
        eeSysServices.VsyncHook = [] { Record("vsync-hook"); };
        // The real ring's PostVsync, seen once it has queued the packet.
        mtgsTestHooks.AfterVsyncQueued = [] {
            Record(GsCsr() & (1u << 13) ? "gs-vsync (field toggled)" : "gs-vsync");
        };
        CpuVU0 = &vu0;
        IopIStat() = 0;
        iopCountersReset();
    }
    ~Recorders() {
        mtgsTestHooks = {};
        CpuVU0 = savedVu0;
        IopIStat() = 0;
        iopCountersReset();
    }
    RecordingVuProvider vu0;
    VuCpuProvider* const savedVu0 = CpuVU0;
};

EeCpuInterface g_recordingCpu;

TEST_F(CountersTest, VblankStartAndEndRunTheirWorkInOrder) {
    Recorders recorders;
    const u32 clockTicks = cdvd.clockTicks;
    g_recordingCpu = eeInterpreterInterface;
    g_recordingCpu.CheckExecutionState = [] { Record("exit-check"); };
    eeCpu = &g_recordingCpu;
    EmuConfig.GS.FrameLimitEnable = true;
    frameLimiterClock.Now = [] {
        Record("limiter");
        return g_fakeNow;
    };

    VSyncStart(0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"vsync-hook", "exit-check", "vu-vsync"}));
    EXPECT_EQ(GsCsr(), 8u);
    EXPECT_EQ(IntcStat(), (1u << 0) | (1u << 2));
    EXPECT_EQ(IopIStat(), 1u) << "the IOP's vblank start";
    EXPECT_EQ(cdvd.clockTicks, clockTicks + 1) << "the CDVD clock ticks once per vsync";

    g_events.clear();
    VSyncEnd(0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"gs-vsync (field toggled)", "limiter"}));
    EXPECT_EQ(IopIStat(), 1u | (1u << 11)) << "the IOP's vblank end";
    EXPECT_EQ(cdvd.clockTicks, clockTicks + 1);
    EXPECT_EQ(eeCounters.frame, 1u);
    eeCpu = &eeInterpreterInterface;
}

TEST_F(CountersTest, EventTestWalksRenderAndBlankPeriods) {
    Recorders recorders;
    const VSyncInfo v = eeCounters.vsyncInfo;
    const u32 hsyncStart = eeCounters.hsync.sCycle;

    At(v.Render - 1);
    eeEventTest();
    EXPECT_TRUE(g_events.empty());
    EXPECT_LE(eeNextEventCycle, (s32)v.Render);

    At(v.Render);
    eeEventTest();
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events[0], "vsync-hook");
    EXPECT_EQ(eeCounters.vsync.Mode, (u32)VsyncBlank);
    EXPECT_EQ(eeCounters.vsync.sCycle, v.Render);
    EXPECT_EQ(eeCounters.vsync.CycleT, v.Blank);
    EXPECT_EQ(eeCounters.hsync.sCycle - hsyncStart >= v.GSBlank, true);

    g_events.clear();
    At(v.Render + v.Blank);
    eeEventTest();
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events[0], "gs-vsync (field toggled)");
    EXPECT_EQ(eeCounters.vsync.Mode, (u32)SyncRender);
    EXPECT_EQ(eeCounters.frame, 1u);
}

TEST_F(CountersTest, LeavingExecutionAtVblankStartPropagates) {
    eeSeams.MustLeaveExecution = [] { return true; };
    EXPECT_THROW(VSyncStart(0), Exception::ExitCpuExecute);
}

// ---- savestate ----

TEST_F(CountersTest, FreezeRoundTripRearmsGatesAndRejectsAZeroRate) {
    At(100);
    rcntWriteMode(0, RcntMode::Counting | 1);
    rcntWriteMode(2, RcntMode::GateEnable | RcntMode::GateVblank);
    VmStateBuffer data;
    SaveStateWriter save(data);
    save.FreezeEeCounters();
    ASSERT_EQ(u32(save.Position()), EeCountersFreezeSize);

    std::memset(eeCounters.counters, 0, sizeof(eeCounters.counters));
    iopRunPending = false;
    {
        SaveStateReader load(data);
        load.FreezeEeCounters();
    }
    EXPECT_EQ(C(0).rate, 32u);
    EXPECT_TRUE(eeCounters.gateMask & 4);
    EXPECT_TRUE(iopRunPending);

    // A damaged state with rate 0 must not divide by zero later.
    EeCounter broken = C(0);
    broken.rate = 0;
    std::memcpy(data.GetPtr(), &broken, sizeof(broken));
    SaveStateReader reload(data);
    reload.FreezeEeCounters();
    EXPECT_EQ(C(0).rate, 32u);
    At(5000);
    EXPECT_NO_THROW(rcntUpdate());
    iopRunPending = false;

    // Nor may a stored interrupt line raise another unit's interrupt.
    for (const u32 line : {0u, 10u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(line);
        broken = C(0);
        broken.intcLine = line;
        std::memcpy(data.GetPtr(), &broken, sizeof(broken));
        SaveStateReader again(data);
        again.FreezeEeCounters();
        EXPECT_EQ(C(0).intcLine, 9u);
    }
    iopRunPending = false;
}

} // namespace

namespace {

TEST_F(CountersTest, SbusInterruptHoldsCountersZeroAndOne) {
    At(0);
    rcntWriteMode(0, RcntMode::Counting);
    rcntWriteMode(1, RcntMode::Counting | 1);
    rcntWriteHold(2, 99);
    eeHwReg32(EeHwAddr::IntcStat) = 1u << 1;
    eeHwReg32(EeHwAddr::IntcMask) = 1u << 1;
    At(640);
    eeEventTest();
    EXPECT_EQ(C(0).hold, 320u);
    EXPECT_EQ(C(1).hold, 20u);
    EXPECT_EQ(C(2).hold, 99u);
}

} // namespace

namespace {

TEST_F(CountersTest, RegionChangeAtAnEqualRateStillTakesTheNewLineCount) {
    EmuConfig.GS.FrameratePAL = Fixed100::FromRaw(5994);
    eeCounters.gsRegionMode = GsRegionPal;
    CapturedConsole console;
    UpdateVSyncRate();
    EXPECT_EQ(eeCounters.vsyncInfo.frameRate, 2997u);
    EXPECT_EQ(eeCounters.vsyncInfo.hScanlinesPerFrame, 625u);
    EXPECT_EQ(eeCounters.hsync.CycleT, VSyncInfoCalc(2997, 625).hRender);
}

} // namespace
