// A VU program that never ends, started and waited for from inside the EE's execution on
// the real core thread (by a VIF's chain, MSCAL then FLUSH or FLUSHE): the thread must still
// pause, resume, reset and close on requests from another thread, and a savestate's wait
// for running programs must come back. A VIF whose channel waits for its VU when the pause
// comes goes on with its chain after the resume.

#include "System/SysCoreThread.h"

#include "Dmac.h"
#include "EeSysServices.h"
#include "HwRegs.h"
#include "R5900.h"
#include "Vif.h"
#include "VifDma.h"
#include "VuExec.h"

#include "../../tests/ConsoleCapture.h"
#include "../../tests/EeTestMachine.h"
#include "../../tests/TestVmMemory.h"
#include "CorePluginsSupport.h"
#include "ThreadTestSupport.h"

#include "Counters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

using ThreadTest::EventuallyTrue;
using ThreadTest::ReturnsWithin;

namespace {

const int Bound = 20000; // ms
const u32 Entry = 0x00100000;

std::vector<u8> g_micro[2], g_data[2];

void LoadForeverPrograms() {
    // B -1 and its delay slot: a loop with no end.
    const u32 words[] = {0x400007ffu, 0x000002ffu, 0x80000030u, 0x000002ffu};
    for (unsigned u = 0; u < 2; ++u) {
        g_micro[u].assign(u ? 0x4000 : 0x1000, 0);
        g_data[u].assign(u ? 0x4000 : 0x1000, 0);
        std::memcpy(g_micro[u].data(), words, sizeof(words));
        vuRegs[u].MicroMem = g_micro[u].data();
        vuRegs[u].DataMem = g_data[u].data();
    }
}

// Each VIF's chain starts its VU's endless program with MSCAL and then waits for it with
// FLUSHE; a MARK follows, and an end tag.
const u32 ChainTag = 0x2000;
const u32 ChainMark = 0x1234;

u32 VifFlushCode(unsigned unit) {
    return (unit ? VifCmd::Flush : VifCmd::FlushE) << 24;
}

void PutWords(u32 addr, std::initializer_list<u32> words) {
    u8* ram = GuestMemory.eeMem + EeMemOffset::MainRam;
    for (u32 w : words) {
        std::memcpy(ram + addr, &w, 4);
        addr += 4;
    }
}

// The machine after a reset: the unit's VIF runs its chain into the endless program.
void StartWaitingChain(unsigned unit) {
    LoadForeverPrograms();
    vuRegs[0].VI[VuVi::VpuStat].UL[0] = 0;
    unit ? vif1ResetState() : vif0ResetState();
    eeHwReg32(EeHwAddr::DmacCtrl) |= 1;
    PutWords(ChainTag, {1u | (u32(DmaTagCnt) << 28), 0, 0, 0});
    PutWords(ChainTag + 0x10,
             {u32(VifCmd::Mscal) << 24, VifFlushCode(unit), (VifCmd::Mark << 24) | ChainMark, 0});
    PutWords(ChainTag + 0x20, {u32(DmaTagEnd) << 28, 0, 0, 0});
    DmaChannelRegs& ch = dmaChannel(unit);
    ch.tadr = ChainTag;
    ch.qwc = 0;
    ch.chcr = DmaChcr::Str | DmaChcr::Dir | (1u << DmaChcr::ModeShift);
    unit ? vif1DmaStart() : vif0DmaStart();
    eeRegs.pc = Entry;
}

bool WaitsForItsVu(unsigned unit) {
    return vifState[unit].cmd == (VifFlushCode(unit) >> 24);
}

std::atomic<unsigned> g_unit{1};

class VuWaitingCoreThread : public SysCoreThread {
public:
    std::atomic<int> resets{0};
    ~VuWaitingCoreThread() override { Cancel(true); }

protected:
    void DoCpuReset() override {
        SysCoreThread::DoCpuReset();
        StartWaitingChain(g_unit);
        ++resets;
    }
};

class VuCoreThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugins.AllLoaded());
        m_config = EmuConfig;
        // One slice shows the savestate's wait to be bounded as well as ten; ten of them
        // (30 million interpreted pairs) outlast the hang guard in an unoptimised or
        // sanitised build on a loaded machine.
        vuSaveStateSlices = 1;
    }
    void TearDown() override {
        vuSaveStateSlices = VuSaveStateSlices;
        eeSysServices = {};
        EmuConfig = m_config;
    }
    // Frames at 120 per second without the limiter, so that the guest's endless loop reaches
    // its vsyncs quickly.
    static void RunFramesUnlimited() {
        EmuConfig.GS.FrameLimitEnable = false;
        EmuConfig.GS.DefaultRegionMode = Region_NTSC;
        EmuConfig.GS.FramerateNTSC.Raw = 120000;
        eeCounters.vsyncInfo.frameRate = 0;
    }
    // The core thread starts only with every plugin loaded.
    ScopedRecordingPlugins plugins;
    EmuCoreConfig m_config;
};

TEST_F(VuCoreThreadTest, RequestsReachAThreadWaitingForAProgramWithoutEnd) {
    EeTestMachine machine;
    TestVmMemory vm;
    vm.Reset();
    PutWords(Entry, {0x1000ffff, 0}); // b . (and a nop in the delay slot)
    RunFramesUnlimited();

    for (unsigned unit : {1u, 0u}) {
        SCOPED_TRACE(unit);
        g_unit = unit;
        CapturedConsole console;
        VuWaitingCoreThread core;
        ReturnsWithin(Bound, "first resume", [&]() { core.Resume(); });
        ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return WaitsForItsVu(unit); }));
        ReturnsWithin(Bound, "pause", [&]() { core.Pause(); });
        EXPECT_TRUE(vuIsRunning(unit));
        // The savestate's wait, with the machine parked: bounded, then saved as it stands.
        ReturnsWithin(Bound, "savestate wait", [&]() { vuFinishRunningPrograms(); });
        EXPECT_TRUE(vuIsRunning(unit));
        const u32 cycle = vuRegs[unit].Cycle;
        ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
        // Back in the VIF's wait: the program goes on from where it stood.
        EXPECT_TRUE(EventuallyTrue(Bound, [&]() { return vuRegs[unit].Cycle != cycle; }));
        EXPECT_TRUE(WaitsForItsVu(unit));
        ReturnsWithin(Bound, "reset request", [&]() { core.RequestReset(); });
        ReturnsWithin(Bound, "resume after reset", [&]() { core.Resume(); });
        EXPECT_TRUE(EventuallyTrue(Bound, [&]() { return core.resets.load() == 2; }));
        ReturnsWithin(Bound, "close", [&]() { core.Suspend(true); });
        EXPECT_EQ(core.GetMode(), ThreadMode_Closed);
        ReturnsWithin(Bound, "shut down", [&]() { core.Cancel(true); });
        EXPECT_FALSE(core.IsRunning());
    }
}

TEST_F(VuCoreThreadTest, AVifWaitingForItsVuAtAPauseFinishesItsChainAfterTheResume) {
    EeTestMachine machine;
    TestVmMemory vm;
    vm.Reset();
    PutWords(Entry, {0x1000ffff, 0}); // b . (and a nop in the delay slot)
    RunFramesUnlimited();

    for (unsigned unit : {1u, 0u}) {
        SCOPED_TRACE(unit);
        g_unit = unit;
        CapturedConsole console;
        VuWaitingCoreThread core;
        ReturnsWithin(Bound, "first resume", [&]() { core.Resume(); });
        // The FLUSHE has begun to wait for the program, which never ends on its own.
        ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return WaitsForItsVu(unit); }));
        ReturnsWithin(Bound, "pause", [&]() { core.Pause(); });
        EXPECT_TRUE(vuIsRunning(unit));
        EXPECT_TRUE(dmaChannel(unit).str());
        EXPECT_TRUE(eeRegs.interrupt & (1u << unit)); // the channel's event is still due
        // The program ends while the machine is parked; resumed, the VIF finishes its chain.
        vuRegs[0].VI[VuVi::VpuStat].UL[0] = 0;
        ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
        EXPECT_TRUE(EventuallyTrue(Bound, [&]() { return !dmaChannel(unit).str(); }));
        ReturnsWithin(Bound, "pause after the chain", [&]() { core.Pause(); });
        EXPECT_EQ(vifRegs(unit).mark, ChainMark);
        EXPECT_EQ(vifState[unit].cmd, 0u);
        ReturnsWithin(Bound, "close", [&]() { core.Suspend(true); });
        ReturnsWithin(Bound, "shut down", [&]() { core.Cancel(true); });
    }
}

} // namespace
