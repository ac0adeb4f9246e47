// QMFC2.I on the real core thread, interlocked with a VU0 program that never ends: the
// thread must still pause and close on requests from another thread, and the QMFC2 must
// run again (and complete) when the machine is resumed after the program has stopped.

#include "System/SysCoreThread.h"

#include "EeEventSeams.h"
#include "EeSysServices.h"
#include "R5900.h"
#include "VuExec.h"

#include "../../tests/ConsoleCapture.h"
#include "../../tests/EeTestMachine.h"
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

std::vector<u8> g_micro, g_data;

class InterlockedCoreThread : public SysCoreThread {
public:
    ~InterlockedCoreThread() override { Cancel(true); }

protected:
    void DoCpuReset() override {
        SysCoreThread::DoCpuReset();
        // B -1 and its delay slot: a VU0 loop with no end and no M bit.
        const u32 words[] = {0x400007ffu, 0x000002ffu, 0x80000030u, 0x000002ffu};
        g_micro.assign(0x1000, 0);
        g_data.assign(0x1000, 0);
        std::memcpy(g_micro.data(), words, sizeof(words));
        vuRegs[0].MicroMem = g_micro.data();
        vuRegs[0].DataMem = g_data.data();
        vuRegs[0].VI[VuVi::Tpc].UL[0] = 0;
        vuRegs[0].VI[VuVi::VpuStat].UL[0] = VuVpuStat::Vu0Running;
        eeRegs.pc = Entry;
    }
};

class Vu0MacroCoreThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugins.AllLoaded());
        m_config = EmuConfig;
    }
    void TearDown() override {
        eeSysServices = {};
        EmuConfig = m_config;
    }
    // The core thread starts only with every plugin loaded.
    ScopedRecordingPlugins plugins;
    EmuCoreConfig m_config;
};

TEST_F(Vu0MacroCoreThreadTest, InterlockedQmfc2LetsTheThreadPauseAndRunsAgainOnResume) {
    EeTestMachine machine;
    machine.Write32(Entry, 0x48221801);     // qmfc2.i $2, $vf3
    machine.Write32(Entry + 4, 0x1000ffff); // b . (and a nop in the delay slot)
    machine.Write32(Entry + 8, 0);
    EmuConfig.GS.FrameLimitEnable = false;
    EmuConfig.GS.DefaultRegionMode = Region_NTSC;
    EmuConfig.GS.FramerateNTSC.Raw = 120000;
    eeCounters.vsyncInfo.frameRate = 0;

    CapturedConsole console;
    InterlockedCoreThread core;
    ReturnsWithin(Bound, "first resume", [&]() { core.Resume(); });
    ASSERT_TRUE(EventuallyTrue(Bound, [&]() { return vuRegs[0].Cycle > 100000; }));
    ReturnsWithin(Bound, "pause", [&]() { core.Pause(); });
    EXPECT_EQ(eeRegs.pc, Entry); // the QMFC2 has not happened yet
    EXPECT_EQ(eeRegs.GPR.r[2].lo, 0u);
    // The program ends while the machine is parked; resumed, the QMFC2 runs again.
    vuRegs[0].VI[VuVi::VpuStat].UL[0] = 0;
    vuRegs[0].VF[3].UD[0] = 0x1234;
    ReturnsWithin(Bound, "resume", [&]() { core.Resume(); });
    EXPECT_TRUE(EventuallyTrue(Bound, [&]() { return eeRegs.GPR.r[2].lo == 0x1234; }));
    ReturnsWithin(Bound, "close", [&]() { core.Suspend(true); });
    EXPECT_EQ(core.GetMode(), ThreadMode_Closed);
    ReturnsWithin(Bound, "shut down", [&]() { core.Cancel(true); });
}

} // namespace
