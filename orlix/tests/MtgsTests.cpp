// The GS ring and its thread "MTGS", over plugins loaded by the process's plugin manager:
// Orlix's own GS plugin records what it receives (calls, units and a CRC-32 per path,
// vsyncs, frame skips, resets); the recording GS plugin logs every call and fails on
// demand. The producer side runs on helper threads under hard time-outs.

#include "Gs.h"
#include "Mtgs.h"
#include "System/Config.h"
#include "System/SysCoreSeams.h"
#include "System/SysCoreThread.h"

#include "../System/tests/CoreThreadTestSupport.h"
#include "../System/tests/PluginSupport.h"
#include "../System/tests/ThreadTestSupport.h"
#include "ConsoleCapture.h"

#include "GsRecord.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

using ThreadTest::EventuallyTrue;
using ThreadTest::ReturnsWithin;

namespace {

// Time limit for the helper-thread waits. Tests pass their own figure where a shorter limit is the
// point (3000, 5000) or the work is long (120000).
const int Bound = 10000;

typedef std::vector<std::string> Calls;

MtgsThread& Ring() {
    return GetMtgs();
}

// RTLD_NOLOAD gives a handle only for a library already in the process, so the test must have
// loaded Orlix's own GS plugin first. The dlclose returns just the reference taken here; the
// plugin's loader keeps it mapped. The result is a live record, so tests that need a "before"
// value copy it.
OrlixGsRecord& Record() {
    void* library = dlopen(OwnPlugin("GS").utf8_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, library);
    auto get = reinterpret_cast<OrlixGsRecordFn>(dlsym(library, "OrlixGsGetRecord"));
    dlclose(library);
    return *get();
}

// Units of pseudo-random bytes, the same for a given seed.
std::vector<u8> Units(u32 count, u32 seed) {
    // A unit is 16 bytes. The generator is seeded per call, so a sender and a checker could
    // rebuild the same bytes from count and seed alone.
    std::vector<u8> bytes(size_t(count) * 16);
    std::mt19937 gen(seed);
    for (u8& b : bytes)
        b = u8(gen());
    return bytes;
}

// Continues a running CRC. Chaining over pieces gives the same value as one pass over the joined
// bytes, so a packet handed to the plugin as 4 + 6 units still matches the 10 units sent.
u32 Crc(u32 crc, const std::vector<u8>& bytes) {
    // zlib answers a null buffer with its initial value, not the running one.
    if (bytes.empty()) return crc;
    return u32(crc32(crc, bytes.data(), uInt(bytes.size())));
}

// One GIF packet: reserve (reserve units, default all), write the units, commit.
void PostGif(GsRingCommand command, const std::vector<u8>& bytes, u32 reserve = ~0u) {
    const u32 units = u32(bytes.size() / 16);
    // The reservation may be larger than what follows: with 40 units written out of 100 reserved,
    // CommitPacket publishes a packet of 40 and the write position moves by 41, header included.
    Ring().ReservePacket(command, reserve == ~0u ? units : reserve);
    for (u32 k = 0; k < units; ++k)
        Ring().WriteUnit(&bytes[size_t(k) * 16]);
    Ring().CommitPacket();
}

// Wakes the ring thread before waiting, and does both on a helper thread, so a stuck ring fails
// the test instead of hanging it. The plugin must be open: on a closed thread WaitUntilIdle
// returns at once without draining anything.
void Idle() {
    ReturnsWithin(Bound, "wait until idle", [] {
        Ring().WakeGsThread();
        Ring().WaitUntilIdle();
    });
}

// Filler packets up to the given write position, executed.
void AdvanceTo(u32 target) {
    ReturnsWithin(Bound, "filler packets", [target] {
        const std::vector<u8> zero(16);
        // The distance is taken modulo the ring, so a target behind the write position is reached
        // by going round. From 0x10B to 0x7FFFB the gap is 0x7FEF0, filled by packets of 0x40000
        // and 0x3FEEE units plus one header each.
        u32 gap = (target - Ring().GetWritePos()) & GsRingMask;
        while (gap) {
            // One remaining unit holds just a header, which is exactly what a simple command
            // occupies. This also ends a gap such as 0x40002, where a capped packet takes 0x40001
            // and leaves 1.
            if (gap == 1) {
                Ring().PostSimpleCommand(RingCmd_RateNotice, 0, 0);
                break;
            }
            // One unit of the gap goes to the header. The cap keeps a reservation near half the
            // ring, so it fits as soon as earlier packets have been executed, wherever the write
            // position is.
            const u32 n = std::min(gap - 1, 0x40000u);
            // Filler travels on path 2, so the path 3 counts and CRC that the position tests
            // compare are not touched by it.
            Ring().ReservePacket(RingCmd_GifPath2, n);
            for (u32 k = 0; k < n; ++k)
                Ring().WriteUnit(zero.data());
            Ring().CommitPacket();
            gap -= n + 1;
        }
    });
    // Leaves the ring empty at the target, so the caller's packet starts there with all the space
    // available. A failed ASSERT below returns from this helper only; the calling test goes on.
    Idle();
    ASSERT_EQ(target, Ring().GetWritePos());
}

// Filters the log by one entry and keeps the order. The opening bracket is part of the prefix, so
// "GSopen" does not also match "GSopen2(". Comparing the result with a one-element list therefore
// also checks that the entry was called once.
Calls GsCalls(const Calls& calls, const std::string& entry) {
    Calls found;
    for (const std::string& c : calls)
        if (c.rfind("GS " + entry + "(", 0) == 0) found.push_back(c);
    return found;
}

// Closes, shuts down and unloads the plugins, whatever state a failure left them in.
void CloseAndUnload() {
    ReturnsWithin(Bound, "close and unload", [] {
        try {
            // Tests that make the plugin throw can leave an error which surfaces while closing. It
            // is swallowed so that the shutdown and unload below still run.
            GetCorePlugins().Close();
        } catch (const Exception::BaseException&) {
        }
        GetCorePlugins().Shutdown();
        GetCorePlugins().Unload();
    });
    // Failure tests may end with the ring thread's exception still held; it is expected there and
    // must not turn into a failure of the clean-up.
    try {
        Ring().RethrowException();
    } catch (const Exception::BaseException&) {
    }
}

// Fixture over process-wide state: settings, time-outs, hooks, recorded calls and the plugin
// manager. Loading is left to each test, because the injected failures and many settings have to
// be in place before the plugin is loaded or opened.
class MtgsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedGs = EmuConfig.GS;
        RecordingFailures().Clear();
        savedTimeouts = mtgsOpenTimeouts;
        mtgsTestHooks = {};
        MtgsRestartFrameSkip();
        EmuCoreConfig::GsOptions& gs = EmuConfig.GS;
        // A known starting point: asynchronous ring, output on, no frame skipping, and both limits
        // off so that posting vsyncs does not block. With the queue size of 2, a test that turns a
        // limit on has its third queued vsync wait.
        gs.SynchronousMTGS = gs.DisableOutput = false;
        gs.FrameLimitEnable = gs.VsyncEnable = gs.FrameSkipEnable = false;
        gs.VsyncQueueSize = 2;
        std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
        // Throws away calls logged before the test, so that later comparisons of the log see this
        // test's calls alone.
        TakeCalls();
    }
    void TearDown() override {
        // The gate opens first: a ring thread still held inside a plugin entry could not finish,
        // and the close below would wait for it. Settings and hooks are restored after the close,
        // when the ring thread no longer works with them.
        RecordingFailures().gateOpen = true;
        CloseAndUnload();
        mtgsTestHooks = {};
        mtgsOpenTimeouts = savedTimeouts;
        EmuConfig.GS = savedGs;
        RecordingFailures().Clear();
        TakeCalls();
    }

    // gs: a recording GS variant, or null for Orlix's own GS plugin.
    void Load(const char* gs) {
        RecordingSet rec;
        // The set supplies files for the other plugins too; just the GS slot is replaced.
        rec.files[PluginId_GS] = gs ? RecordingPlugin(gs) : OwnPlugin("GS");
        GetCorePlugins().Load(rec.files);
        ASSERT_TRUE(GetCorePlugins().AllLoaded());
    }
    void LoadAndOpen(const char* gs) {
        Load(gs);
        ReturnsWithin(Bound, "open", [] { GetCorePlugins().Open(); });
        ASSERT_TRUE(Ring().IsPluginOpened());
        // The ring thread executes packets only once its open has finished.
        ReturnsWithin(Bound, "open finished",
                      [] { Ring().PostSimpleCommand(RingCmd_RateNotice, 0, 0); });
        // Lets the notice run, then drops the calls made by the open. A test that compares the
        // entire log, such as the one for disabled output, depends on starting from an empty one.
        Idle();
        TakeCalls();
    }

    EmuCoreConfig::GsOptions savedGs;
    MtgsOpenTimeouts savedTimeouts;
    // As a member it is constructed before SetUp, so it also captures the lines written while
    // plugins load and open.
    CapturedConsole console;
};

} // namespace

// ---- opening, closing, the connected path ----

TEST_F(MtgsTest, TheManagerOpensAndClosesTheGsOnTheRingThread) {
    Load("rec_GS");
    ReturnsWithin(Bound, "open", [] { GetCorePlugins().Open(); });
    // Taken with no wait for idle: the three calls checked below must already be in the log when
    // Open returns.
    const Calls opened = TakeCalls();
    // The manager's own form would be ("Orlix", 0) on the opening thread.
    EXPECT_EQ(Calls{"GS GSopen(ptr, \"ORLIX\", 1)"}, GsCalls(opened, "GSopen"));
    EXPECT_EQ(Calls{"GS GSsetBaseMem(ptr)"}, GsCalls(opened, "GSsetBaseMem"));
    EXPECT_EQ(Calls{"GS GSsetVsync(0)"}, GsCalls(opened, "GSsetVsync"));
    EXPECT_TRUE(Ring().IsPluginOpened());
    EXPECT_TRUE(Ring().IsRunning());

    ReturnsWithin(Bound, "close", [] { GetCorePlugins().Close(); });
    EXPECT_EQ(Calls{"GS GSclose()"}, GsCalls(TakeCalls(), "GSclose"));
    EXPECT_FALSE(Ring().IsPluginOpened());
    EXPECT_EQ(ThreadMode_Closed, Ring().GetMode());
}

TEST_F(MtgsTest, Open2IsPreferredAndSetsTheVsyncFromTheSettings) {
    // Set before the open, which is when the settings are turned into the GSsetVsync argument.
    // With both off, as in the test before, the argument is 0.
    EmuConfig.GS.FrameLimitEnable = EmuConfig.GS.VsyncEnable = true;
    Load("rec_GS_open2");
    ReturnsWithin(Bound, "open", [] { GetCorePlugins().Open(); });
    const Calls opened = TakeCalls();
    EXPECT_EQ(Calls{"GS GSopen2(ptr, 1)"}, GsCalls(opened, "GSopen2"));
    EXPECT_TRUE(GsCalls(opened, "GSopen").empty());
    EXPECT_EQ(Calls{"GS GSsetVsync(1)"}, GsCalls(opened, "GSsetVsync"));
}

TEST_F(MtgsTest, TheRendererSwitchOpensInSoftwareAndHoldsTheVsyncOff) {
    EmuConfig.GS.VsyncEnable = EmuConfig.GS.FrameLimitEnable = true;
    RenderswitchEnabled = true;
    // A GSopen plugin: the opener waits while the ring thread writes its lines.
    Load("rec_GS");
    ReturnsWithin(Bound, "open", [] { GetCorePlugins().Open(); });
    // The switch is a global that the fixture does not restore, so it is cleared as soon as the
    // open has used it. Its effect shows in the last GSopen argument, 2 instead of 1, and in a
    // vsync of 0 although the settings ask for it.
    RenderswitchEnabled = false;
    const Calls opened = TakeCalls();
    EXPECT_EQ(Calls{"GS GSopen(ptr, \"ORLIX\", 2)"}, GsCalls(opened, "GSopen"));
    EXPECT_EQ(Calls{"GS GSsetVsync(0)"}, GsCalls(opened, "GSsetVsync"));
    EXPECT_TRUE(console.Contains(L"\t\tForced software switch enabled."));
    EXPECT_TRUE(console.Contains(L"\t\tVsync temporarily disabled"));
}

TEST_F(MtgsTest, ResumeAfterAPauseKeepsThePluginOpenAfterACloseReopensIt) {
    LoadAndOpen("rec_GS");
    ReturnsWithin(Bound, "pause", [] { Ring().Pause(); });
    ReturnsWithin(Bound, "resume", [] { Ring().Resume(); });
    // The mode is polled, since Resume may return before the thread has reached the opened state.
    ASSERT_TRUE(EventuallyTrue(Bound, [] { return Ring().GetMode() == ThreadMode_Opened; }));
    Idle();
    EXPECT_TRUE(GsCalls(TakeCalls(), "GSopen").empty());

    // Unlike Pause, this closes the plugin, and GSclose must be in the log by the time the call
    // returns.
    ReturnsWithin(Bound, "suspend", [] { Ring().Suspend(true); });
    EXPECT_EQ(Calls{"GS GSclose()"}, GsCalls(TakeCalls(), "GSclose"));
    // No Resume comes before this: AwaitPluginOpen itself has to set the closed thread going and
    // return once the plugin is open.
    ReturnsWithin(Bound, "resume", [] { Ring().AwaitPluginOpen(); });
    EXPECT_EQ(Calls{"GS GSopen(ptr, \"ORLIX\", 1)"}, GsCalls(TakeCalls(), "GSopen"));
}

TEST_F(MtgsTest, WaitUntilIdleOnAClosedThreadNeitherWaitsNorCopies) {
    LoadAndOpen(nullptr);
    ReturnsWithin(Bound, "suspend", [] { Ring().Suspend(true); });
    // The two register copies are made to differ, so a copy would show: the thread's byte would
    // become 0x5A. It has to stay 0.
    GsPrivRegs[0x20] = 0x5A;
    GsThreadRegs[0x20] = 0;
    ReturnsWithin(Bound, "idle", [] { Ring().WaitUntilIdle(); });
    EXPECT_EQ(0, GsThreadRegs[0x20]);
}

TEST_F(MtgsTest, WaitUntilIdleCopiesTheRegistersAlsoWhenTheRingIsEmpty) {
    LoadAndOpen(nullptr);
    for (bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "a packet pending" : "the ring empty");
        // Register writes made while the ring thread was idle.
        GsPrivRegs[0x20] = pending ? 0x5B : 0x5A;
        // Clearing the thread's copy in both rounds makes a missing copy visible. With the ring
        // empty there is nothing to execute, yet the registers must still be brought over.
        GsThreadRegs[0x20] = 0;
        if (pending)
            PostGif(RingCmd_GifPath3, Units(2, 7));
        else
            ASSERT_EQ(Ring().GetReadPos(), Ring().GetWritePos());
        ReturnsWithin(Bound, "idle", [] { Ring().WaitUntilIdle(); });
        EXPECT_EQ(Ring().GetReadPos(), Ring().GetWritePos());
        EXPECT_EQ(GsPrivRegs[0x20], GsThreadRegs[0x20]);
    }
}

// BUSDIR turns the bus round: a 64-bit write waits until the ring thread has executed what
// was queued and holds the registers as written; a 128-bit write is only stored.
TEST_F(MtgsTest, ABusdirWriteOf64BitsDrainsTheRingAndA128BitOneDoesNot) {
    LoadAndOpen(nullptr);
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "128-bit" : "64-bit");
        // Cleared so that the value below tells the two widths apart: the 64-bit write brings the
        // 1 over to the ring thread's registers, while the 128-bit write leaves the 0 and the
        // queued packet alone.
        GsThreadRegs[GsRegOffset::Busdir] = 0;
        PostGif(RingCmd_GifPath3, Units(2, 9));
        ReturnsWithin(Bound, "BUSDIR write", [wide] {
            if (wide) {
                const u128 v = u128::From32(1);
                gsWrite128_ControlPage(0x12001040, &v);
            } else {
                const u64 v = 1;
                gsWrite64_ControlPage(0x12001040, &v);
                // Read before anything else could wake the ring thread.
                EXPECT_EQ(Ring().GetReadPos(), Ring().GetWritePos());
            }
        });
        EXPECT_EQ(1, GsPrivRegs[GsRegOffset::Busdir]);
        EXPECT_EQ(wide ? 0 : 1, GsThreadRegs[GsRegOffset::Busdir]);
        // Drains the packet that the 128-bit write leaves in the ring.
        Idle();
    }
}

TEST_F(MtgsTest, CoreThreadOpensThroughTheRingAndItsCheckpointRethrowsTheRingError) {
    // Set before anything runs; the open does not go through this entry, so the plugin opens
    // normally and fails at the first path 3 packet.
    RecordingFailures().throwIn = "GSgifTransfer3";
    Load("rec_GS");
    // A local object, so the core thread is gone before TearDown closes and unloads the plugins.
    IdleCoreThread core;
    ReturnsWithin(Bound, "resume", [&] { core.Resume(); });
    ASSERT_TRUE(EventuallyTrue(Bound, [] { return Ring().IsPluginOpened(); }));
    EXPECT_EQ(Calls{"GS GSopen(ptr, \"ORLIX\", 1)"}, GsCalls(TakeCalls(), "GSopen"));

    // While the machine runs only the core thread produces; here it idles, so the test
    // stands in for it.
    ReturnsWithin(Bound, "post", [] {
        PostGif(RingCmd_GifPath3, Units(3, 1));
        Ring().WakeGsThread();
    });
    ASSERT_TRUE(EventuallyTrue(Bound, [] { return !Ring().IsRunning(); }));
    // The core thread's checkpoint takes the error and ends with it.
    ASSERT_TRUE(EventuallyTrue(Bound, [&] { return !core.IsRunning(); }));
    EXPECT_THROW(core.RethrowException(), Exception::RuntimeError);
}

// ---- positions ----

struct SplitCase {
    const char* name;
    u32 header;   // where the packet's header lands
    // Also the count the packet's header must carry after the commit, whatever was reserved.
    u32 units;    // data units written
    u32 reserved; // units reserved
    // Two when the data reaches the ring's end, one otherwise.
    u32 calls;    // GSgifTransfer3 calls expected
};

TEST_F(MtgsTest, GifPacketsAtEveryPositionReachThePluginWhole) {
    // Data starts one unit after the header. From 0x7FFFB it fills 0x7FFFC to 0x7FFFF (4 units)
    // and goes on with 6 at 0. From 0x7FFF5 it ends exactly at 0x7FFFF, and the plugin still gets
    // a second call with 0 units. From 0x7FFFF all data starts at 0, so one call is enough.
    const SplitCase cases[] = {
        {"inside the ring", 0x100, 10, 10, 1},
        {"4 + 6 across the end", 0x7FFFB, 10, 10, 2},
        {"ending at the ring's end: n + 0", 0x7FFF5, 10, 10, 2},
        {"header in the last unit", 0x7FFFF, 10, 10, 1},
        {"100 reserved, 40 written", 0x2000, 40, 100, 1},
        {"nothing written", 0x3000, 0, 20, 1},
    };
    LoadAndOpen(nullptr);
    u32 seed = 1;
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        AdvanceTo(c.header);
        // A copy, because the record keeps changing while the packet is executed.
        const OrlixGsPathRecord before = Record().path[2];
        // Fresh bytes for each case, so data left in the ring by an earlier one cannot pass for
        // the new packet.
        const std::vector<u8> bytes = Units(c.units, seed++);
        ReturnsWithin(Bound, "post", [&] { PostGif(RingCmd_GifPath3, bytes, c.reserved); });
        EXPECT_EQ(c.units, GsRingBuffer[c.header].w[1]);
        // The header counts as well: 0x7FFFF + 10 + 1 is 0x8000A, which wraps to 0xA.
        EXPECT_EQ((c.header + c.units + 1) & GsRingMask, Ring().GetWritePos());
        Idle();
        const OrlixGsPathRecord& after = Record().path[2];
        EXPECT_EQ(c.calls, after.calls - before.calls);
        EXPECT_EQ(c.units, after.units - before.units);
        // The plugin's CRC runs on from packet to packet, so the expected value continues from the
        // one before. It does not depend on how the data was split into calls.
        EXPECT_EQ(Crc(before.crc, bytes), after.crc);
    }
}

// The expected free count is 0x80000 less each packet's units plus one for its header. The last
// case uses 0x101 + 0x40000 from position 0x40000, so the write position passes the end and
// 0x3FEFF units stay free.
struct FreeCase {
    const char* name;
    u32 start;
    std::vector<u32> packets; // data units of each packet posted while the thread is paused
    u32 free;
};

TEST_F(MtgsTest, FreeUnitsCountWhatIsInUse) {
    const FreeCase cases[] = {
        {"empty at 0", 0, {}, 0x80000},
        {"empty near the end", 0x7FFF0, {}, 0x80000},
        {"one packet", 0x10, {100}, 0x80000 - 101},
        {"a packet across the end", 0x7FFF0, {0x20}, 0x80000 - 0x21},
        {"two packets", 0x40000, {0x100, 0x3FFFF}, 0x80000 - 0x101 - 0x40000},
    };
    LoadAndOpen(nullptr);
    for (const FreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        AdvanceTo(c.start);
        // While paused, the ring thread consumes nothing, so the posted packets are still in use
        // when the count is read.
        ReturnsWithin(Bound, "pause", [] { Ring().Pause(); });
        ReturnsWithin(Bound, "post", [&] {
            for (u32 n : c.packets) {
                Ring().ReservePacket(RingCmd_GifPath2, n);
                for (u32 k = 0; k < n; ++k)
                    Ring().WriteUnit(GsPrivRegs);
                Ring().CommitPacket();
            }
        });
        EXPECT_EQ(c.free, Ring().FreeUnits());
        ReturnsWithin(Bound, "resume", [] { Ring().Resume(); });
        Idle();
        // Equal read and write positions mean an empty ring, so the count must be the full size
        // here and not 0.
        EXPECT_EQ(0x80000u, Ring().FreeUnits());
    }
}

TEST_F(MtgsTest, AtMostOneUnitLessThanTheRingIsEverInUse) {
    LoadAndOpen(nullptr);
    ReturnsWithin(Bound, "pause", [] { Ring().Pause(); });
    ReturnsWithin(Bound, "fill", [] {
        // With its header this takes 0x7FFFE units and leaves 2. A packet fits only if the free
        // count is greater than its size, so one unit stays unused; a completely full ring would
        // have equal positions and look empty.
        Ring().ReservePacket(RingCmd_GifPath2, 0x7FFFD);
        for (u32 k = 0; k < 0x7FFFD; ++k)
            Ring().WriteUnit(GsPrivRegs);
        Ring().CommitPacket();
        Ring().PostSimpleCommand(RingCmd_RateNotice, 0, 0); // free 2 > 1: fits
    });
    EXPECT_EQ(1u, Ring().FreeUnits());

    std::atomic<bool> posted{false};
    ThreadTest::Within producer("post into a full ring", [&] {
        Ring().PostSimpleCommand(RingCmd_RateNotice, 0, 0);
        posted = true;
    });
    // Blocking can only be observed over time: the pause gives a post that wrongly goes through
    // the chance to show itself before the flag is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(posted.load()); // free 1 is not more than 1
    ReturnsWithin(Bound, "resume", [] { Ring().Resume(); });
    producer.Wait(Bound);
    EXPECT_TRUE(posted.load());
    Idle();
}

TEST_F(MtgsTest, AReserveTheRingCanNeverHoldIsRefused) {
    LoadAndOpen(nullptr);
    ReturnsWithin(Bound, "reserve", [] {
        // With the header this would need all 0x80000 units, one more than can ever be in use.
        // Waiting for space would never end, hence an exception.
        EXPECT_THROW(Ring().ReservePacket(RingCmd_GifPath3, 0x7FFFF), Exception::RuntimeError);
        // The largest that fits an empty ring.
        Ring().ReservePacket(RingCmd_GifPath3, GsRingMaxReserve);
        // Commits without a single WriteUnit, so the plugin sees one call with 0 units. The total
        // of 1 below also shows that the refused reservation left no packet behind.
        Ring().CommitPacket();
    });
    Idle();
    EXPECT_EQ(1u, Record().path[2].calls);
    EXPECT_EQ(0u, Record().path[2].units);
}

TEST_F(MtgsTest, VsyncPacketsWrapUnitByUnit) {
    // A vsync packet is a header and 16 units. From 0x7FFF0 only the last unit wraps to 0; from
    // 0x7FFFF all 16 lie at the start; from 0x7FFF8, 7 units fit before the end and 9 follow at 0;
    // 0x400 does not wrap.
    const u32 headers[] = {0x7FFF0, 0x7FFFF, 0x7FFF8, 0x400};
    LoadAndOpen(nullptr);
    // Fills the 15 register units with the values 1 to 240, so no two units are alike and a
    // swapped or missing one is noticed.
    for (u32 k = 0; k < 240; ++k)
        GsPrivRegs[k] = u8(k + 1);
    const u32 csr = 0x551B6000, imr = 0x7F00;
    std::memcpy(GsPrivRegs + 0x1000, &csr, 4);
    std::memcpy(GsPrivRegs + 0x1010, &imr, 4);
    // Eight different bytes, so the halves cannot be confused: the low one, 0x55667788, goes into
    // the last unit before the high one.
    const u64 siglblid = 0x1122334455667788ull;
    std::memcpy(GsPrivRegs + 0x1080, &siglblid, 8);
    for (u32 h : headers) {
        SCOPED_TRACE(h);
        AdvanceTo(h);
        const u32 vsyncs = Record().vsyncs;
        ReturnsWithin(Bound, "vsync", [] { Ring().PostVsync(); });
        EXPECT_EQ(u32(RingCmd_Vsync), GsRingBuffer[h].w[0]);
        EXPECT_EQ(16u, GsRingBuffer[h].w[1]);
        for (u32 k = 0; k < 15; ++k)
            EXPECT_EQ(0,
                      std::memcmp(&GsRingBuffer[(h + 1 + k) & GsRingMask], GsPrivRegs + k * 16, 16))
                << "register unit " << k;
        const GsRingUnit& tail = GsRingBuffer[(h + 16) & GsRingMask];
        EXPECT_EQ(csr, tail.w[0]);
        EXPECT_EQ(imr, tail.w[1]);
        EXPECT_EQ(0x55667788u, tail.w[2]);
        EXPECT_EQ(0x11223344u, tail.w[3]);
        Idle();
        EXPECT_EQ(vsyncs + 1, Record().vsyncs);
        // The CSR value has bits 13 and 14 set (0x6000); the field handed to the plugin is bit 13
        // alone, 0x2000.
        EXPECT_EQ(0x2000u, Record().lastField);
        EXPECT_EQ(0, Ring().GetQueuedVsyncs());
    }
}

// ---- vsync throttle ----

struct ThrottleCase {
    bool frameLimit, vsync;
    bool blocks;
};

TEST_F(MtgsTest, TheThirdQueuedVsyncBlocksOnlyWithALimitOn) {
    // Either limit is enough to throttle. With both off, the third vsync must return even though
    // the plugin is still held in the first.
    const ThrottleCase cases[] = {
        {false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const ThrottleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.frameLimit << " vsync " << c.vsync);
        EmuConfig.GS.FrameLimitEnable = c.frameLimit;
        EmuConfig.GS.VsyncEnable = c.vsync;
        // Every round needs the gate closed again, as the round before ended by opening it.
        RecordingFailures().Clear();
        RecordingFailures().holdIn = "GSvsync";
        LoadAndOpen("rec_GS");

        ReturnsWithin(Bound, "two vsyncs", [] {
            Ring().PostVsync();
            Ring().PostVsync();
        });
        // Once the ring thread is held inside the first GSvsync, neither queued vsync can
        // complete, so the third post meets a full queue.
        ASSERT_TRUE(EventuallyTrue(Bound, [] { return RecordingFailures().held.load() == 1; }));
        std::atomic<bool> returned{false};
        ThreadTest::Within third("third vsync", [&] {
            Ring().PostVsync();
            returned = true;
        });
        if (c.blocks) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(returned.load());
        } else {
            EXPECT_TRUE(EventuallyTrue(Bound, [&] { return returned.load(); }));
        }
        RecordingFailures().gateOpen = true;
        third.Wait(Bound);
        Idle();
        EXPECT_EQ(0, Ring().GetQueuedVsyncs());
        CloseAndUnload();
    }
}

namespace {
// Between the queue's increment and the wait, the ring thread runs the whole queue down.
void DrainBetweenIncrementAndWait() {
    // Runs on the producer's thread, through the hook. When it returns, the ring thread has
    // finished all three vsyncs, so no later vsync is left to wake the producer from the wait it
    // is about to enter.
    RecordingFailures().gateOpen = true;
    EventuallyTrue(Bound, [] { return Ring().GetQueuedVsyncs() == 0; });
}
} // namespace

TEST_F(MtgsTest, AQueueDrainedBeforeTheWaitDoesNotStrandTheProducer) {
    EmuConfig.GS.FrameLimitEnable = true;
    RecordingFailures().holdIn = "GSvsync";
    LoadAndOpen("rec_GS");
    // The fault looked for is a lost wake-up, which depends on timing, so the sequence is
    // repeated.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        RecordingFailures().gateOpen = false;
        ReturnsWithin(Bound, "two vsyncs", [] {
            Ring().PostVsync();
            Ring().PostVsync();
        });
        ASSERT_TRUE(EventuallyTrue(Bound, [] { return RecordingFailures().held.load() == 1; }));
        // Installed after the first two vsyncs, which would otherwise run the hook and open the
        // gate too early.
        mtgsTestHooks.AfterVsyncQueued = DrainBetweenIncrementAndWait;
        ReturnsWithin(3000, "third vsync after the queue ran down", [] { Ring().PostVsync(); });
        mtgsTestHooks.AfterVsyncQueued = nullptr;
        Idle();
    }
}

// ---- failures ----

TEST_F(MtgsTest, AThrowingTransferReleasesTheProducerWaitingForSpace) {
    RecordingFailures().throwIn = "GSgifTransfer3";
    LoadAndOpen("rec_GS");
    ReturnsWithin(Bound, "pause", [] { Ring().Pause(); });
    ReturnsWithin(Bound, "fill", [] {
        // The failing path 3 packet lies at the front. With the filler, 3 + 0x7FF01 units are in
        // use and 0xFC are free, too few for the 0x201 the next packet needs, so its producer has
        // to wait.
        PostGif(RingCmd_GifPath3, Units(2, 7));
        PostGif(RingCmd_GifPath2, Units(0x7FF00, 0));
    });
    ThreadTest::Within producer("producer waiting for space", [] {
        EXPECT_THROW(PostGif(RingCmd_GifPath3, Units(0x200, 8)), Exception::RuntimeError);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The ring thread now throws on the first packet and ends, so the space never becomes free.
    // The waiting producer must be released with an exception instead.
    ReturnsWithin(Bound, "resume", [] { Ring().Resume(); });
    producer.Wait(5000);
    EXPECT_TRUE(EventuallyTrue(Bound, [] { return !Ring().IsRunning(); }));
}

TEST_F(MtgsTest, AThrowingTransferReleasesTheProducerWaitingForTheVsyncQueue) {
    RecordingFailures().throwIn = "GSgifTransfer3";
    EmuConfig.GS.FrameLimitEnable = true;
    LoadAndOpen("rec_GS");
    ReturnsWithin(Bound, "pause", [] { Ring().Pause(); });
    ReturnsWithin(Bound, "queue", [] {
        // Queued ahead of the vsyncs, so the thread fails before executing either and the queue
        // does not run down in the normal way.
        PostGif(RingCmd_GifPath3, Units(2, 9));
        Ring().PostVsync();
        Ring().PostVsync();
    });
    ThreadTest::Within producer("producer waiting for the vsync queue",
                                [] { EXPECT_THROW(Ring().PostVsync(), Exception::RuntimeError); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ReturnsWithin(Bound, "resume", [] { Ring().Resume(); });
    producer.Wait(5000);
}

TEST_F(MtgsTest, TheStoredErrorReachesTheCoreThreadsCheckpoint) {
    RecordingFailures().throwIn = "GSgifTransfer3";
    LoadAndOpen("rec_GS");
    ReturnsWithin(Bound, "post", [] {
        PostGif(RingCmd_GifPath3, Units(2, 10));
        Ring().WakeGsThread();
    });
    ASSERT_TRUE(EventuallyTrue(Bound, [] { return !Ring().IsRunning(); }));
    // The thread's end closed the plugin on its own thread.
    EXPECT_EQ(Calls{"GS GSclose()"}, GsCalls(TakeCalls(), "GSclose"));
    EXPECT_FALSE(Ring().IsPluginOpened());
    ASSERT_TRUE(MtgsHasStoredError());
    // Rethrowing hands the error over once: the check below finds none left.
    EXPECT_THROW(MtgsRethrowStoredError(), Exception::RuntimeError);
    EXPECT_FALSE(MtgsHasStoredError());
}

TEST_F(MtgsTest, AFailedOrSilentOpenIsAPluginOpenError) {
    struct Case {
        const char* name;
        const char* plugin;
        const char* open; // the plugin's open entry
        int result;
        bool blocks;
        bool unresponsive; // the error says the ring thread did not answer
        // Either far above Bound or well below it. With 60000, an open that failed but was noticed
        // only by time-out would exceed the test's own limit; with 300 and 700 the time-outs are
        // what ends the wait.
        MtgsOpenTimeouts timeouts;
    };
    // A GSopen2 plugin is awaited by the ring (AwaitPluginOpen), a GSopen one by the
    // manager's own wait before the other plugins open.
    const Case cases[] = {
        // The ring thread's end, not a time-out, ends the wait for an open that failed.
        {"GSopen2 returns 1", "rec_GS_open2", "GSopen2", 1, false, false, {60000, 60000}},
        {"GSopen returns 1", "rec_GS", "GSopen", 1, false, false, {60000, 60000}},
        // An open that never returns leaves only the time-outs.
        {"GSopen2 blocks", "rec_GS_open2", "GSopen2", 0, true, true, {300, 700}},
        {"GSopen blocks", "rec_GS", "GSopen", 0, true, true, {300, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mtgsOpenTimeouts = c.timeouts;
        RecordingFailures().Clear();
        // A non-zero result makes the recording plugin's open fail. The blocking cases leave it at
        // 0, so they fail by the wait alone.
        RecordingFailures().openResult = c.result;
        if (c.blocks) RecordingFailures().holdIn = c.open;
        Load(c.plugin);
        wxString message;
        ReturnsWithin(Bound, "open", [&] {
            try {
                GetCorePlugins().Open();
                ADD_FAILURE() << "the open succeeded";
            } catch (const Exception::PluginOpenError& e) {
                message = e.FormatDiagnosticMessage();
            }
        });
        const wxString unresponsive = L"The MTGS thread has become unresponsive while waiting "
                                      L"for the GS plugin to open.";
        // Checked in both directions: an open that failed at once must not be reported as an
        // unresponsive thread.
        EXPECT_EQ(c.unresponsive, message.Contains(unresponsive)) << message.utf8_str();
        // The ring thread may still be held in the open entry; it has to be let out before the
        // close can finish.
        RecordingFailures().gateOpen = true;
        CloseAndUnload();
    }
}

// ---- frame skipping and disabled output ----

struct SkipCase {
    int draw, skip;
    std::vector<int> passed; // GSsetFrameSkip arguments at successive vsyncs
};

TEST_F(MtgsTest, FrameSkippingAlternatesDrawAndSkipRuns) {
    // A 1 tells the plugin to skip. With 1 drawn and 3 skipped, the first vsync passes 0, the next
    // three pass 1, and then the cycle starts again.
    const SkipCase cases[] = {
        {2, 2, {0, 0, 1, 1, 0, 0, 1, 1}},
        {1, 3, {0, 1, 1, 1, 0, 1, 1, 1}},
        {3, 1, {0, 0, 0, 1, 0, 0, 0, 1}},
        {0, 0, {0, 1, 0, 1, 0, 1, 0, 1}}, // counts below 1 act as 1
    };
    EmuConfig.GS.FrameSkipEnable = true;
    LoadAndOpen("rec_GS");
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.draw << " drawn, " << c.skip << " skipped");
        // The position in the cycle outlives a case, so it is reset here along with the new
        // counts. The ring is idle at this point, so no vsync sees a mixture of old and new
        // settings.
        MtgsRestartFrameSkip();
        EmuConfig.GS.FramesToDraw = c.draw;
        EmuConfig.GS.FramesToSkip = c.skip;
        ReturnsWithin(Bound, "vsyncs", [&] {
            for (size_t k = 0; k < c.passed.size(); ++k) {
                Ring().PostVsync();
                Ring().WaitUntilIdle();
            }
        });
        Calls expected;
        for (int v : c.passed)
            expected.push_back("GS GSsetFrameSkip(" + std::to_string(v) + ")");
        EXPECT_EQ(expected, GsCalls(TakeCalls(), "GSsetFrameSkip"));
    }
}

TEST_F(MtgsTest, SwitchingFrameSkipOffWhileSkippingDrawsAgainOnce) {
    EmuConfig.GS.FrameSkipEnable = true;
    EmuConfig.GS.FramesToDraw = 1;
    EmuConfig.GS.FramesToSkip = 5;
    LoadAndOpen("rec_GS");
    ReturnsWithin(Bound, "vsyncs", [] {
        Ring().PostVsync(); // drawn: skipping from now on
        Ring().PostVsync(); // skipped
        Ring().WaitUntilIdle();
        // Changed while the ring is idle, so the first two vsyncs were handled with skipping on.
        // The third passes 0 to end the skipping and the fourth passes nothing, which gives the
        // three calls expected below.
        EmuConfig.GS.FrameSkipEnable = false;
        Ring().PostVsync();
        Ring().PostVsync();
        Ring().WaitUntilIdle();
    });
    EXPECT_EQ((Calls{"GS GSsetFrameSkip(0)", "GS GSsetFrameSkip(1)", "GS GSsetFrameSkip(0)"}),
              GsCalls(TakeCalls(), "GSsetFrameSkip"));
}

TEST_F(MtgsTest, DisabledOutputCallsNothingAndNeverStallsTheVsyncs) {
    EmuConfig.GS.FrameLimitEnable = true;
    LoadAndOpen("rec_GS");
    // Turned off after a normal open. With the limit on and a queue of 2, the loop finishes only
    // if the vsyncs are still counted down although the plugin is not called.
    EmuConfig.GS.DisableOutput = true;
    ReturnsWithin(Bound, "100 vsyncs", [] {
        for (int k = 0; k < 100; ++k) {
            PostGif(RingCmd_GifPath3, Units(4, u32(k)));
            Ring().PostSimpleCommand(RingCmd_Reset, 0, 0);
            Ring().PostVsync();
        }
        Ring().WaitUntilIdle();
    });
    EXPECT_EQ(Calls{}, TakeCalls());
    EXPECT_EQ(0, Ring().GetQueuedVsyncs());
}

// ---- freeze and the other commands ----

TEST_F(MtgsTest, FreezeRequestsReportThePluginsResult) {
    LoadAndOpen("rec_GS");
    u8 bytes[8] = {};
    PluginFreezeData data = {8, bytes};
    // The request and its data live on this stack and the result is read right after the call, so
    // RequestFreeze must not return before the ring thread has answered.
    MtgsFreezeRequest saved = {&data, 0};
    ReturnsWithin(Bound, "save", [&] { Ring().RequestFreeze(FreezeMode_Save, &saved); });
    EXPECT_EQ(1, saved.result);
    EXPECT_EQ(std::string("fresh"), std::string(reinterpret_cast<const char*>(bytes)));

    // A size the recording plugin does not accept on load, which it reports as 0.
    PluginFreezeData wrong = {3, bytes};
    MtgsFreezeRequest refused = {&wrong, 0};
    ReturnsWithin(Bound, "load", [&] { Ring().RequestFreeze(FreezeMode_Load, &refused); });
    EXPECT_EQ(0, refused.result);

    // Through the plugin manager, which reports 0 as a failed freeze.
    ReturnsWithin(Bound, "manager", [&] {
        EXPECT_TRUE(GetCorePlugins().CallFreeze(PluginId_GS, FreezeMode_Save, &data));
        EXPECT_FALSE(GetCorePlugins().CallFreeze(PluginId_GS, FreezeMode_Load, &wrong));
    });
}

TEST_F(MtgsTest, SimpleCommandsReachTheirEntries) {
    LoadAndOpen("rec_GS");
    ReturnsWithin(Bound, "commands", [] {
        Ring().PostSimpleCommand(RingCmd_SoftReset, 4, 0);
        Ring().PostSimpleCommand(RingCmd_RateNotice, 5994, 1234);
        Ring().SendGameCrc(0xABCD);
        Ring().WaitUntilIdle(); // a reset drops what is not yet executed
        Ring().ResetRing();
        Ring().WaitUntilIdle();
    });
    Calls calls;
    // The PAD plugin's polling shares the log and is left out; everything else must match in
    // order.
    for (const std::string& c : TakeCalls())
        if (c != "PAD PADupdate(0)") calls.push_back(c);
    // The rate notice leaves no call here, which is why other tests can use it as a one-unit
    // filler. 0xABCD appears as decimal 43981, and the ring reset is followed by a call that ends
    // frame skipping.
    EXPECT_EQ((Calls{"GS GSgifSoftReset(4)", "GS GSsetGameCRC(43981, 0)", "GS GSreset()",
                     "GS GSsetFrameSkip(0)"}),
              calls);
}

TEST_F(MtgsTest, SynchronousModeExecutesEveryPacketBeforeTheProducerGoesOn) {
    EmuConfig.GS.SynchronousMTGS = true;
    LoadAndOpen(nullptr);
    ReturnsWithin(Bound, "post", [] {
        for (u32 k = 0; k < 20; ++k) {
            PostGif(RingCmd_GifPath1, Units(3, k));
            // Read with no wait in between: each commit must already have had its packet executed.
            EXPECT_EQ(Ring().GetWritePos(), Ring().GetReadPos());
        }
    });
    EXPECT_EQ(20u, Record().path[0].calls);
}

// ---- stress ----

TEST_F(MtgsTest, RandomPacketsOverManyTurnsArriveAsSentWhileTheThreadIsPausedAndClosed) {
    const char* env = std::getenv("MTGS_STRESS_TURNS");
    // The number of times round the ring. A value that is not a number becomes 0 and is raised to
    // 1.
    const u32 turns = env ? u32(std::max(1, std::atoi(env))) : 8;
    LoadAndOpen(nullptr);
    // A copy of the live record, the base for the differences at the end.
    const OrlixGsRecord start = Record();

    OrlixGsPathRecord expected[3] = {};
    for (int p = 0; p < 3; ++p)
        expected[p].crc = start.path[p].crc;
    u32 vsyncs = 0;
    std::atomic<bool> producing{true};
    // Plain integers are enough: the controller thread alone changes them, and they are read after
    // it has been waited for.
    int pauses = 0, closes = 0;

    ThreadTest::Within controller("pause, resume and close", [&] {
        std::mt19937 gen(99);
        // Runs until the producer clears the flag, so pauses and closes hit the ring at arbitrary
        // points of the stream. The fixed seeds repeat the choices, while the interleaving of the
        // threads varies.
        while (producing.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(gen() % 3000));
            switch (gen() % 3) {
            case 0:
                Ring().Pause();
                ++pauses;
                break;
            case 1:
                Ring().Suspend(true);
                ++closes;
                break;
            default:
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(gen() % 1000));
            // Called after every choice, so the producer is not left for long with a stopped
            // thread and a full ring.
            Ring().Resume();
        }
    });
    ThreadTest::Within producer("random packets", [&] {
        std::mt19937 gen(5);
        u64 sent = 0;
        while (sent < u64(turns) * GsRingUnits) {
            const u32 pick = gen() % 10;
            if (pick < 7) {
                const u32 path = gen() % 3;
                // From 0 to 2999 units, so empty packets occur too. Up to 7 more are reserved than
                // written, to mix short commits into the stream.
                const u32 units = gen() % 3000;
                const std::vector<u8> bytes = Units(units, u32(gen()));
                PostGif(GsRingCommand(RingCmd_GifPath1 + path), bytes, units + gen() % 8);
                expected[path].units += units;
                expected[path].crc = Crc(expected[path].crc, bytes);
                sent += units + 1;
            } else if (pick < 8) {
                Ring().PostVsync();
                ++vsyncs;
                // The header and its 16 units. Headers are included so that the sum follows the
                // write position and the loop covers the requested number of turns.
                sent += 17;
            } else {
                Ring().PostSimpleCommand(RingCmd_RateNotice, pick, 0);
                sent += 1;
            }
        }
        producing = false;
    });
    producer.Wait(120000);
    controller.Wait(Bound);
    // The thread must be open before the last wait, because WaitUntilIdle returns at once on a
    // closed one and would leave packets unexecuted.
    ReturnsWithin(Bound, "resume", [] { Ring().Resume(); });
    Idle();

    const OrlixGsRecord& end = Record();
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p + 1);
        // Calls are not compared, since their number depends on where packets met the ring's end.
        // Units and CRC do not, and the CRC also fails if packets of a path arrive out of order.
        EXPECT_EQ(expected[p].units, end.path[p].units - start.path[p].units);
        EXPECT_EQ(expected[p].crc, end.path[p].crc);
    }
    EXPECT_EQ(vsyncs, end.vsyncs - start.vsyncs);
    EXPECT_EQ(0, Ring().GetQueuedVsyncs());
    // Guards the test itself: without at least one pause and one close, the run would not have
    // covered what it is for.
    EXPECT_GT(pauses, 0);
    EXPECT_GT(closes, 0);
}
