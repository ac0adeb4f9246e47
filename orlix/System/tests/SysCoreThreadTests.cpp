// The core thread: the real thread running the real interpreter over a guest loop built
// with the mipsel binutils, driven from other threads; the settings and savestate hand-over
// while parked or opened; the vsync and game-start hooks; the thread's clean-up.

#include "System/SysCoreSeams.h"
#include "System/SysCoreThread.h"

#include "EeReset.h"
#include "EeSysServices.h"
#include "MemoryTypes.h"
#include "Mtgs.h"
#include "R5900.h"
#include "System/Patch.h"
#include "System/Plugins.h"
#include "System/SaveState.h"
#include "Vtlb.h"

#include "../../tests/ConsoleCapture.h"
#include "../../tests/EeTestMachine.h"
#include "../../tests/GsRingPackets.h"
#include "../../tests/HostTools.h"
#include "../../tests/TestVmMemory.h"
#include "CoreThreadTestSupport.h"
#include "CorePluginsSupport.h"
#include "PatchTestSupport.h"

#include "Utilities/Exceptions.h"

#include "CdvdAccess.h"
#include "Counters.h"

#include "Utilities/PageFaultSource.h"
#include "emitter/CpuDetect.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ThreadTest::EventuallyTrue;
using ThreadTest::ReturnsWithin;

namespace {

const int Bound = 20000; // ms: a pause waits for the next vsync of an interpreted frame

std::mutex g_eventLock;
std::vector<std::string> g_events;

void Event(const std::string& what) {
    std::lock_guard<std::mutex> lock(g_eventLock);
    g_events.push_back(what);
}
// The recording GS plugin's lifecycle calls stand for the whole plugin set's.
void TakePluginEvents() {
    for (const std::string& call : TakeRecordedCalls()) {
        if (call == "GS GSinit()")
            Event("init");
        else if (call.rfind("GS GSopen(", 0) == 0)
            Event("open");
        else if (call == "GS GSclose()")
            Event("close");
        else if (call == "GS GSshutdown()")
            Event("shutdown");
    }
}
std::vector<std::string> TakeEvents() {
    TakePluginEvents();
    std::lock_guard<std::mutex> lock(g_eventLock);
    std::vector<std::string> taken;
    taken.swap(g_events);
    return taken;
}

// The commands posted to the GS ring since `start` (its thread is not started here).
void GsCommandsSince(u32 start) {
    for (const RingPacket& p : RingPacketsSince(start))
        Event("gs " + std::to_string(p.command) + " " + std::to_string(p.first));
}
// A whole machine's state from the real writer over the test's memories. The first byte of
// EE RAM changes after the write, so a read of the state shows by putting it back.
class WrittenState {
public:
    WrittenState() : buffer(L"state") {
        vm.Reset();
        GuestMemory.eeMem[0] = 0x5A;
        SaveStateWriter writer(buffer);
        writer.FreezeEverything();
        length = writer.Position();
        GuestMemory.eeMem[0] = 0;
    }
    bool WasRead() const { return GuestMemory.eeMem[0] == 0x5A; }

    TestVmMemory vm;
    VmStateBuffer buffer;
    s32 length = 0;
};

// Saves and restores what these tests change of the process-wide machine state. The
// process's plugin manager holds the recording plugins, which the core thread drives.
class CoreThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_config = EmuConfig;
        GetCorePlugins().Load(rec.files);
        ASSERT_TRUE(GetCorePlugins().AllLoaded());
        TakeEvents();
    }
    void TearDown() override {
        GetCorePlugins().Shutdown();
        GetCorePlugins().Unload();
        RecordingFailures().Clear();
        cdvdSkipTrayOpen = true;
        cdvdSelectSource(CdvdSource_NoDisc);
        cdvdSkipTrayOpen = true;
        sysCoreSeams = {};
        eeSysServices = {};
        EmuConfig = m_config;
        TakeEvents();
    }

    RecordingPlugins rec;
    EmuCoreConfig m_config;
};

u32 GuestCounter() {
    return *(volatile u32*)&eeRegs.GPR.r[8]._u32[0];
}

// Assembles the guest loop into a flat image at `base`; false (with a failure) when the
// cross tools fail.
bool BuildGuest(const char* name, u32 base, std::vector<unsigned char>& image) {
    HostTools::TempDir dir;
    if (!dir.ok()) return false;
    const std::string src = std::string(ORLIX_SOURCE_DIR) + "/orlix/tests/guest/" + name;
    const std::string obj = dir / "loop.o", elf = dir / "loop.elf", bin = dir / "loop.bin";
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08x", base);
    return HostTools::RunAll({
               "mipsel-linux-gnu-as -march=r5900 -mabi=32 -o '" + obj + "' '" + src + "'",
               "mipsel-linux-gnu-ld -Ttext=" + std::string(text) + " -e __start -o '" + elf +
                   "' '" + obj + "'",
               "mipsel-linux-gnu-objcopy -O binary -j .text '" + elf + "' '" + bin + "'",
           }) &&
           HostTools::ReadFile(bin, image) && image.size() >= 12;
}

// The real core thread on the test machine: after each full reset it starts the guest loop.
class GuestCoreThread : public SysCoreThread {
public:
    u32 entry = 0;
    std::atomic<int> resets{0};
    std::atomic<u32> runMxcsr{0};
    std::atomic<u32> exitMxcsr{0};
    ~GuestCoreThread() override { Cancel(true); }

    void VsyncHook() override {
        runMxcsr = _mm_getcsr();
        SysCoreThread::VsyncHook();
    }

protected:
    void DoCpuReset() override {
        SysCoreThread::DoCpuReset();
        eeRegs.pc = entry;
        ++resets;
    }
    void OnCleanupInThread() override {
        SysCoreThread::OnCleanupInThread();
        exitMxcsr = _mm_getcsr();
    }
};

bool Advances() {
    const u32 before = GuestCounter();
    return EventuallyTrue(Bound, [&]() { return GuestCounter() != before; });
}

bool StandsStill() {
    const u32 before = GuestCounter();
    usleep(30000);
    return GuestCounter() == before;
}

} // namespace

TEST_F(CoreThreadTest, RealThreadRunsTheGuestOnlyWhileOpened) {
    const u32 base = 0x00100000;
    std::vector<unsigned char> image;
    ASSERT_TRUE(BuildGuest("counter_loop.S", base, image));
    EeTestMachine machine;
    machine.WriteBytes(base, image.data(), image.size());

    // Short frames and no limiter: the thread reaches its exit check often.
    EmuConfig.GS.FrameLimitEnable = false;
    EmuConfig.GS.DefaultRegionMode = Region_NTSC;
    EmuConfig.GS.FramerateNTSC.Raw = 120000;
    eeCounters.vsyncInfo.frameRate = 0;

    // The thread inherits this thread's MXCSR, runs on the settings' word, and must put the
    // inherited one back when it ends.
    const u32 callerMxcsr = _mm_getcsr();
    const u32 hostMxcsr = 0x7F80; // round toward zero, exceptions masked
    ASSERT_NE(MxcsrApplyMask(EmuConfig.Cpu.sseMXCSR), hostMxcsr);
    CapturedConsole console;
    {
        GuestCoreThread core;
        core.entry = base;
        _mm_setcsr(hostMxcsr);
        ReturnsWithin(Bound, "first resume", [&]() { core.Resume(); });
        _mm_setcsr(callerMxcsr);
        EXPECT_TRUE(Advances());
        EXPECT_EQ(core.resets.load(), 1);
        EXPECT_TRUE(core.HasActiveMachine());
        EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"init", "open"}));

        ReturnsWithin(Bound, "pause", [&]() { core.Pause(); });
        EXPECT_EQ(core.GetMode(), ThreadMode_Paused);
        EXPECT_TRUE(StandsStill());

        // A pause leaves the plugins open, so the resume's open finds nothing to open.
        EXPECT_FALSE(GetCorePlugins().HasClosedPlugin());
        ReturnsWithin(Bound, "resume from paused", [&]() { core.Resume(); });
        EXPECT_TRUE(Advances());
        ReturnsWithin(Bound, "suspend", [&]() { core.Suspend(true); });
        EXPECT_EQ(core.GetMode(), ThreadMode_Closed);
        EXPECT_TRUE(StandsStill());
        EXPECT_FALSE(GetCorePlugins().HasOpenPlugin());
        EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"close"}));
        EXPECT_EQ(core.runMxcsr.load(), MxcsrApplyMask(EmuConfig.Cpu.sseMXCSR));

        // A reset request: closed, then exactly one full reset on the next resume, after
        // which the guest counts again from 0.
        ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
        EXPECT_TRUE(Advances());
        ReturnsWithin(Bound, "reset request", [&]() { core.RequestReset(); });
        EXPECT_EQ(core.GetMode(), ThreadMode_Closed);
        // A count the guest cannot reach again in this test: only a reset brings it back
        // below (comparing with the count before the reset depended on how long each run
        // lasted).
        const u32 beforeReset = 0xF0000000u;
        eeRegs.GPR.r[8]._u32[0] = beforeReset;
        EXPECT_FALSE(core.HasActiveMachine());
        EXPECT_TRUE(core.IsMachineResetPending());
        EXPECT_EQ(core.resets.load(), 1);
        ReturnsWithin(Bound, "resume after reset", [&]() { core.Resume(); });
        EXPECT_TRUE(EventuallyTrue(Bound, [&]() { return core.resets.load() == 2; }));
        EXPECT_TRUE(Advances());
        EXPECT_FALSE(core.IsMachineResetPending());
        EXPECT_FALSE(core.IsVsyncResetPending());
        ReturnsWithin(Bound, "pause", [&]() { core.Pause(); });
        EXPECT_LT(GuestCounter(), beforeReset);
        EXPECT_EQ(core.resets.load(), 2);

        TakeEvents();
        ReturnsWithin(Bound, "shut down", [&]() { core.Cancel(true); });
        EXPECT_FALSE(core.IsRunning());
        EXPECT_EQ(core.GetMode(), ThreadMode_NoThread);
        EXPECT_TRUE(core.IsMachineResetPending());
        EXPECT_EQ(core.exitMxcsr.load(), hostMxcsr);
        EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"close", "shutdown"}));
    }
    EXPECT_EQ(eeSeams.MustLeaveExecution, nullptr);
}

TEST_F(CoreThreadTest, StartWithoutAllPluginsLoadedFailsTheResume) {
    GetCorePlugins().UnloadPlugin(PluginId_DEV9);
    TakeEvents();
    IdleCoreThread core;
    EXPECT_TRUE(ResumeFailsToStart(core, Bound));
    EXPECT_FALSE(core.IsRunning());
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(CoreThreadTest, ApplySettingsSetsTheFlagsFromWhatChanged) {
    struct Case {
        const char* name;
        void (*change)(EmuCoreConfig&);
        bool cache, profiler, vsync;
    } cases[] = {
        {"EE MXCSR", [](EmuCoreConfig& c) { c.Cpu.sseMXCSR ^= 0x6000; }, true, false, false},
        {"VU MXCSR", [](EmuCoreConfig& c) { c.Cpu.sseVUMXCSR ^= 0x6000; }, true, false, false},
        {"recompilers", [](EmuCoreConfig& c) { c.Cpu.Recompiler.EnableVU1 ^= 1; }, true, false,
         false},
        {"game fixes", [](EmuCoreConfig& c) { c.Gamefixes.XgKickHack ^= 1; }, true, false, false},
        {"speed hacks", [](EmuCoreConfig& c) { c.Speedhacks.WaitLoop ^= 1; }, true, false, false},
        {"EE cycle rate", [](EmuCoreConfig& c) { c.Speedhacks.EECycleRate += 1; }, true, false,
         false},
        {"VU cycle steal", [](EmuCoreConfig& c) { c.Speedhacks.VUCycleSteal += 1; }, true, false,
         false},
        {"profiler", [](EmuCoreConfig& c) { c.Profiler.Enabled ^= 1; }, false, true, false},
        {"GS only", [](EmuCoreConfig& c) { c.GS.FramesToSkip += 1; }, false, false, true},
        {"patches switch only", [](EmuCoreConfig& c) { c.EnablePatches ^= 1; }, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdleCoreThread core;
        EmuCoreConfig edited = EmuConfig;
        c.change(edited);
        core.ApplySettings(edited);
        EXPECT_EQ(core.IsCacheResetPending(), c.cache);
        EXPECT_EQ(core.IsProfilerResetPending(), c.profiler);
        EXPECT_EQ(core.IsVsyncResetPending(), c.vsync);
        EXPECT_TRUE(core.IsMachineResetPending());
        EXPECT_TRUE(EmuConfig == edited);
        EmuConfig = m_config;
    }

    // Equal settings change no flag.
    IdleCoreThread core;
    core.ApplySettings(EmuConfig);
    EXPECT_TRUE(core.IsCacheResetPending());
    EXPECT_TRUE(core.IsProfilerResetPending());
    EXPECT_TRUE(core.IsVsyncResetPending());
}

// While opened, settings and savestates are not taken, and a warning says so.
TEST_F(CoreThreadTest, HandOverWhileOpenedIsIgnoredAloud) {
    WrittenState state;
    IdleCoreThread core;
    ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
    ASSERT_EQ(core.GetMode(), ThreadMode_Opened);
    // Resume returns once the thread has left its park, before its resume hook and pending
    // changes have run; the first resume's machine reset comes last of them. An open
    // recorded later would count as taken while opened.
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return core.resets.load() == 1; }));
    // The GS plugin opens on the ring thread; the manager opens DEV9 last, after it.
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return GetCorePlugins().IsOpen(PluginId_DEV9); }));
    TakeEvents();

    EmuCoreConfig edited = EmuConfig;
    edited.GS.FramesToSkip += 1;
    {
        CapturedConsole console;
        core.ApplySettings(edited);
        core.LoadStateFromBuffer(state.buffer);
        EXPECT_EQ(console.Lines().size(), 2u);
        for (const CapturedConsole::Line& line : console.Entries())
            EXPECT_EQ(line.color, Color_StrongOrange) << line.text;
    }
    EXPECT_FALSE(EmuConfig == edited);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_FALSE(state.WasRead());

    // Parked, both are taken.
    ReturnsWithin(Bound, "suspend", [&]() { core.Suspend(true); });
    core.ApplySettings(edited);
    EXPECT_TRUE(EmuConfig == edited);
    core.LoadStateFromBuffer(state.buffer);
    EXPECT_FALSE(core.IsMachineResetPending());
    EXPECT_TRUE(state.WasRead());
    // The suspend closes the plugins; the state's GS block goes through the ring thread,
    // which opens the GS plugin to take it.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"close", "open"}));
}

// A loaded state is a whole machine: the reset asked for before it must not wipe it at the
// next resume. A load that fails leaves the request standing.
TEST_F(CoreThreadTest, StateLoadClearsAPendingResetOnlyWhenItSucceeds) {
    WrittenState written;
    VmStateBuffer empty(L"empty");
    struct Case {
        const char* what;
        VmStateBuffer* state;
        bool pendingAfter;
    } const cases[] = {
        {"read", &written.buffer, false},
        {"read fails", &empty, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdleCoreThread core;
        core.RequestReset();
        ASSERT_TRUE(core.IsMachineResetPending());
        try {
            core.LoadStateFromBuffer(*c.state);
        } catch (Exception::SaveStateLoadError&) {
        }
        EXPECT_EQ(c.pendingAfter, core.IsMachineResetPending());
    }
}

// A state cut short is a savestate error, not a half-read machine taken as loaded.
TEST_F(CoreThreadTest, StateLoadOfAStateCutShortIsAnError) {
    WrittenState written;
    VmStateBuffer cut(written.length - 1, L"cut");
    std::memcpy(cut.GetPtr(), written.buffer.GetPtr(), size_t(written.length - 1));
    IdleCoreThread core;
    EXPECT_THROW(core.LoadStateFromBuffer(cut), Exception::SaveStateLoadError);
    EXPECT_TRUE(core.IsMachineResetPending());
}

// A core thread whose resets are the real full reset and whose CPU run is a short sleep.
class ResettingCoreThread : public SysCoreThread {
public:
    std::atomic<int> resets{0};
    ~ResettingCoreThread() override { Cancel(true); }

protected:
    void DoCpuReset() override {
        SysCoreThread::DoCpuReset();
        ++resets;
    }
    void RunCpu() override {
        machineActive = true;
        usleep(200);
    }
};

SysHostMemory* g_vmMemory = nullptr;

// The machine's full reset resets the application's VM memory (and with it the memory map).
TEST_F(CoreThreadTest, FullResetResetsTheVmMemory) {
    TestVmMemory vm;
    vm.Reset();
    GuestMemory.eeMem[0] = 0x5A;
    g_vmMemory = &vm.mem;
    sysCoreSeams.GetVmMemory = [] { return g_vmMemory; };
    {
        CapturedConsole quiet;
        ResettingCoreThread core;
        ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
        ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return core.resets.load() == 1; }));
        ReturnsWithin(Bound, "suspend", [&]() { core.Suspend(true); });
    }
    EXPECT_EQ(0, GuestMemory.eeMem[0]);
    g_vmMemory = nullptr;
}

TEST_F(CoreThreadTest, ResetRequestRunsOneResetAtTheNextResume) {
    IdleCoreThread core;
    ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return core.resets.load() == 1; }));
    ReturnsWithin(Bound, "reset", [&]() { core.RequestReset(); });
    EXPECT_EQ(core.resets.load(), 1);
    ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return core.resets.load() == 2; }));
    ReturnsWithin(Bound, "pause", [&]() { core.Pause(); });
    ReturnsWithin(Bound, "resume from paused", [&]() { core.Resume(); });
    ReturnsWithin(Bound, "pause", [&]() { core.Pause(); });
    EXPECT_EQ(core.resets.load(), 2);
    EXPECT_FALSE(core.IsMachineResetPending());
    EXPECT_FALSE(core.IsVsyncResetPending());
    EXPECT_FALSE(core.IsCacheResetPending());
}

// A plugin that fails to close at the thread's end must not leave the run lock held: the
// CDVD plugin, as the disc source, throws from its close.
// A core thread whose full reset waits at a gate, between its checkpoint and its run.
class GatedResetCoreThread : public SysCoreThread {
public:
    Semaphore inReset;
    Semaphore go;
    ~GatedResetCoreThread() override { Cancel(true); }

protected:
    // No cancellation point: the reset, like the rest of the way to the run, has none.
    void DoCpuReset() override {
        inReset.Post();
        Threading::ScopedCancelDisable noCancel;
        go.WaitWithoutYield();
    }
};

// The EE's run as the interpreter makes it: until the exit check says leave.
void RunUntilTheExitCheck() {
    while (!eeSeams.MustLeaveExecution || !eeSeams.MustLeaveExecution())
        usleep(100);
}

TEST_F(CoreThreadTest, ACancelBetweenTheCheckpointAndTheRunStillEndsTheThread) {
    EeCpuInterface* const saved = eeCpu;
    EeCpuInterface running = *eeCpu;
    running.Execute = RunUntilTheExitCheck;
    eeCpu = &running;
    {
        GatedResetCoreThread core;
        ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
        core.inReset.WaitWithoutYield();
        // The cancel is requested before the run marks the machine active again.
        std::thread canceller([&]() { core.Cancel(true); });
        EXPECT_TRUE(EventuallyTrue(Bound, [&]() { return core.IsCancelRequested(); }));
        core.go.Post();
        canceller.join();
        EXPECT_FALSE(core.IsRunning());
    }
    eeCpu = saved;
}

TEST_F(CoreThreadTest, FailingPluginCloseAtTheEndStillEndsTheThread) {
    cdvdSkipTrayOpen = true;
    cdvdSelectSource(CdvdSource_Plugin);
    IdleCoreThread core;
    ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return GetCorePlugins().IsOpen(PluginId_DEV9); }));
    RecordingFailures().throwIn = "CDVDclose";
    CapturedConsole console;
    ReturnsWithin(Bound, "shut down", [&]() { core.Cancel(true); });
    EXPECT_FALSE(core.IsRunning());
    EXPECT_EQ(core.GetMode(), ThreadMode_NoThread);
    const std::vector<std::string> events = TakeEvents();
    EXPECT_EQ(events.back(), "shutdown");
    EXPECT_FALSE(console.Lines().empty());
}

TEST_F(CoreThreadTest, HooksApplyPatchesAndCheatsUnderTheirSwitches) {
    EeTestMachine machine;
    // One word per list and placement; a word the hook wrote in guest memory is an event.
    const struct {
        const char* name;
        u32 addr;
    } words[] = {
        {"patches 1", 0x1000}, {"patches 0", 0x1004}, {"cheats 1", 0x1008}, {"cheats 0", 0x100C}};
    GamePatches.Records[0] = WordPatch(1, 0x1000, 1);
    GamePatches.Records[1] = WordPatch(0, 0x1004, 1);
    GamePatches.Count = 2;
    GameCheats.Records[0] = WordPatch(1, 0x1008, 1);
    GameCheats.Records[1] = WordPatch(0, 0x100C, 1);
    GameCheats.Count = 2;
    const auto takeWritten = [&]() {
        for (const auto& w : words)
            if (machine.Read32(w.addr) != 0) Event(w.name);
        std::memset(machine.Ram() + 0x1000, 0, 16);
    };
    const u32 savedCrc = ElfCrc;
    ElfCrc = 0x1234;
    struct Case {
        bool patches, cheats;
        std::vector<std::string> vsync, gameStart;
    } cases[] = {
        {false, false, {}, {"gs 9 4660"}},
        {true, false, {"patches 1"}, {"gs 9 4660", "patches 0"}},
        {false, true, {"cheats 1"}, {"gs 9 4660", "cheats 0"}},
        {true, true, {"patches 1", "cheats 1"}, {"gs 9 4660", "patches 0", "cheats 0"}},
    };
    IdleCoreThread core;
    for (const Case& c : cases) {
        EmuConfig.EnablePatches = c.patches;
        EmuConfig.EnableCheats = c.cheats;
        core.VsyncHook();
        takeWritten();
        EXPECT_EQ(TakeEvents(), c.vsync);
        const u32 ringStart = GetMtgs().GetWritePos();
        core.GameStartingHook();
        GsCommandsSince(ringStart);
        takeWritten();
        EXPECT_EQ(TakeEvents(), c.gameStart);
    }
    ElfCrc = savedCrc;
    GamePatches.Count = 0;
    GameCheats.Count = 0;
}

TEST_F(CoreThreadTest, GameIdentifierPrefersTheSerial) {
    const wxString savedSerial = DiscSerial;
    const u32 savedCrc = ElfCrc;
    struct Case {
        const wchar_t* serial;
        u32 crc;
        const wchar_t* expected;
    } cases[] = {
        {L"SLUS-20312", 0xABCD1234, L"SLUS-20312"},
        {L"", 0x00ABCDEF, L"00abcdef"},
        {L"", 0, L""},
    };
    for (const Case& c : cases) {
        DiscSerial = c.serial;
        ElfCrc = c.crc;
        EXPECT_EQ(SysGetGameIdentifier(), c.expected);
    }
    DiscSerial = savedSerial;
    ElfCrc = savedCrc;
}

namespace {
// Fails every fault inside its range, as a reserve that cannot commit does.
class FailingListener : public EventListener_PageFault {
public:
    FailingListener(const u8* base, u32 size) : m_base((uptr)base), m_size(size) {}

protected:
    void OnPageFaultEvent(const PageFaultInfo& info, bool& handled) override {
        if (info.addr - m_base < m_size)
            throw Exception::OutOfMemory(L"test reserve").SetDiagMsg(L"cannot commit");
    }

private:
    uptr m_base;
    u32 m_size;
};
} // namespace

// A listener that fails on a fault of guest code does not take the process down: its error
// comes out of the core thread's run, which ends with that error stored.
TEST_F(CoreThreadTest, FailingFaultListenerEndsTheThreadWithItsError) {
    const u32 base = 0x00100000, faultPhys = 0x00800000;
    std::vector<unsigned char> image;
    ASSERT_TRUE(BuildGuest("fault_store.S", base, image));
    EeTestMachine machine;
    machine.WriteBytes(base, image.data(), image.size());
    LowHostBuffer page(4096);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(mprotect(page.ptr(), 4096, PROT_NONE), 0);
    VtlbMapBlock(page.ptr(), faultPhys, 4096);
    VtlbVMap(faultPhys, faultPhys, 4096);

    const bool ownSource = GetPageFaultSource() == nullptr;
    if (ownSource) CreatePageFaultSource();
    CapturedConsole console;
    {
        FailingListener listener(page.ptr(), 4096);
        GuestCoreThread core;
        core.entry = base;
        ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
        EXPECT_TRUE(EventuallyTrue(Bound, [&]() { return !core.IsRunning(); }));
        EXPECT_EQ(core.GetMode(), ThreadMode_NoThread);
        bool rethrown = false;
        try {
            core.RethrowException();
        } catch (const Exception::OutOfMemory& ex) {
            rethrown = true;
            EXPECT_NE(ex.DiagMsg.Find(L"cannot commit"), wxNOT_FOUND);
        }
        EXPECT_TRUE(rethrown);
    }
    if (ownSource) DestroyPageFaultSource();
    mprotect(page.ptr(), 4096, PROT_READ | PROT_WRITE);
}
