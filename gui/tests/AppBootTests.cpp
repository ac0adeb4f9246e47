// A boot on the real event loop of a started application: the project's plugins (loaded by
// the start-up), a ROM of the project's own as the BIOS, the boot event on the executor, a
// close scope and a single-plugin reload from the main thread, and the exit's stops.

#include "GuiTest.h"

#include "App.h"
#include "AppBoot.h"
#include "AppCorePlugins.h"
#include "AppCoreThread.h"
#include "AppCoreThreadScopes.h"
#include "AppConfig.h"
#include "AppStatusEvents.h"
#include "CapturedConsole.h"
#include "DialogAnswers.h"
#include "GsRecord.h"
#include "BootRomSupport.h"

#include "CdvdAccess.h"
#include "Mtgs.h"
#include "System/SaveState.h"
#include "System/TraceLog.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

enum { Started = 1, Resumed, Suspended, Reset, Stopped };

std::mutex statusLock;
std::vector<int> coreStatuses, pluginStatuses;
// The statuses as the main thread's listeners hear them.
class CoreStatusRecorder : public CoreStateSubscriber {
public:
    void DispatchEvent(const CoreThreadStatus& status) override {
        // The menu refresh after each executor round, not a change of the thread.
        if (status == CoreThread_Indeterminate) return;
        std::lock_guard<std::mutex> locker(statusLock);
        coreStatuses.push_back(status);
    }
};
class PluginStatusRecorder : public PluginStatusSubscriber {
public:
    void DispatchEvent(const PluginStatusKind& kind) override {
        std::lock_guard<std::mutex> locker(statusLock);
        pluginStatuses.push_back(kind);
    }
};
std::vector<int> Take(std::vector<int>& from) {
    std::lock_guard<std::mutex> locker(statusLock);
    std::vector<int> taken;
    taken.swap(from);
    return taken;
}

// The program's application, with its exit's stops reachable.
class BootTestApp : public OrlixApp {
public:
    using OrlixApp::StopMachineThreads;
};

BootTestApp& App() {
    return static_cast<BootTestApp&>(*GetOrlixApp());
}

u32 GsUnitsReceived(const OrlixGsRecord& record) {
    return record.path[0].units + record.path[1].units + record.path[2].units;
}

// Waits until `from` holds as many statuses as expected (they are posted from the core
// thread's hooks, after the mode changed), then takes them.
std::vector<int> TakeWhenCount(std::vector<int>& from, size_t count) {
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            std::lock_guard<std::mutex> locker(statusLock);
            return from.size() >= count;
        },
        60000));
    return Take(from);
}

void DrainExecutor() {
    bool drained = false;
    RunInLoop([&] { drained = App().GetExecutor().ProcessMethodSync([] {}); });
    EXPECT_TRUE(drained);
}

TEST(AppBoot, TheBootEventRunsTheRomIntoThePluginsAndTheExitLeavesNoThread) {
    CoreStatusRecorder coreRecorder;
    PluginStatusRecorder pluginRecorder;
    // A resume applies the application's emulator settings.
    ASSERT_TRUE(g_Conf);
    EmuCoreConfig& settings = g_Conf->EmuOptions;
    settings.Cpu.Recompiler.bitset = 0; // the interpreters
    settings.EnablePatches = false;
    settings.EnableCheats = false;
    settings.GS.FrameLimitEnable = false;
    EmuConfig.FastBoot = false;
    cdvdSkipTrayOpen = true;
    SysConsole.eeConsole.Enabled = true;
    SysExecutorLog.Enabled = true;

    TestRom::ScopedBios bios(BootRomImage(BootLoop));
    settings.BiosPath = EmuConfig.BiosPath;

    // The start-up's load.
    GuiCorePlugins& plugins = GuiCorePlugins::GetCorePlugins();
    ASSERT_TRUE(RunLoopUntil([&] { return plugins.AllLoaded(); }, 60000));
    DrainExecutor();
    // The start-up's unload and load. The start-up's report dialog runs the loop before this
    // test's listener exists, so the unload may have been heard already; the load comes last.
    {
        const std::vector<int> startup = Take(pluginStatuses);
        ASSERT_FALSE(startup.empty());
        EXPECT_EQ(0, startup.back());
        for (int kind : startup)
            EXPECT_TRUE(kind == 0 || kind == 7) << kind;
    }
    CapturedConsole console;

    {
        SCOPED_TRACE("a boot while a plugin is missing");
        plugins.UnloadPlugin(PluginId_USB);
        App().PostSysExecuteDefault();
        DrainExecutor();
        EXPECT_TRUE(console.Has(L"Boot request ignored: not all plugins are loaded."));
        EXPECT_FALSE(GetCoreThread().IsRunning());
        EXPECT_TRUE(Take(coreStatuses).empty());
        plugins.LoadPlugin(PluginId_USB, OwnPluginFile("USB"));
        ASSERT_TRUE(plugins.AllLoaded());
    }

    // Without a source override the source already chosen stays.
    g_Conf->CdvdSource = CDVD_SourceType_Plugin;
    cdvdSelectSource(CdvdSource_Plugin);
    const OrlixGsRecord before = GsRecord();
    App().PostSysExecuteDefault();
    ASSERT_TRUE(RunLoopUntil([&] { return console.Has(L"GIF packet sent\n"); }, 60000))
        << console.Text();
    EXPECT_EQ(CdvdSource_Plugin, cdvdGetSourceType());
    EXPECT_TRUE(console.Has(BootRomLines));
    {
        const std::vector<int> statuses = Take(coreStatuses);
        ASSERT_GE(statuses.size(), 2u);
        EXPECT_EQ(Started, statuses.front());
        EXPECT_NE(statuses.end(), std::find(statuses.begin(), statuses.end(), Resumed));
        // The plugins were initialised and opened once each.
        EXPECT_EQ(Take(pluginStatuses), (std::vector<int>{1, 2, 3}));
    }
    // The GS plugin took the packet's bytes, and vsyncs keep coming.
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            GetMtgs().WaitUntilIdle();
            return GsRecord().vsyncs > before.vsyncs + 2;
        },
        60000));
    {
        const OrlixGsRecord after = GsRecord();
        EXPECT_EQ(2u, GsUnitsReceived(after) - GsUnitsReceived(before));
        bool found = false;
        for (const OrlixGsPathRecord& path : after.path)
            found = found || (path.units == 2 && path.crc == BootRomPacketCrc());
        EXPECT_TRUE(found);
    }

    {
        SCOPED_TRACE("a close scope on the main thread");
        {
            CoreThreadCloseScope closed;
            EXPECT_EQ(ThreadMode_Closed, GetCoreThread().GetMode());
            EXPECT_FALSE(plugins.HasOpenPlugin());
            closed.AllowResume();
        }
        EXPECT_EQ(TakeWhenCount(coreStatuses, 2), (std::vector<int>{Suspended, Resumed}));
        EXPECT_EQ(TakeWhenCount(pluginStatuses, 4), (std::vector<int>{4, 5, 2, 3}));
        EXPECT_EQ(ThreadMode_Opened, GetCoreThread().GetMode());
    }

    {
        SCOPED_TRACE("a GS reload");
        VmStateBuffer first(L"GS state before");
        {
            CoreThreadPauseScope reloading(new SaveSinglePluginEvent(PluginId_GS));
            EXPECT_EQ(ThreadMode_Paused, GetCoreThread().GetMode());
            EXPECT_FALSE(plugins.IsOpen(PluginId_GS));
            EXPECT_TRUE(plugins.IsOpen(PluginId_SPU2));
            EXPECT_TRUE(SinglePluginReloadRunning.load());
            SaveStateWriter writer(first);
            plugins.FreezeSection(PluginId_GS, writer);
            reloading.AllowResume();
        }
        // The core thread's resume opened the closed GS again.
        EXPECT_EQ(TakeWhenCount(pluginStatuses, 2), (std::vector<int>{2, 3}));
        EXPECT_EQ(ThreadMode_Opened, GetCoreThread().GetMode());
        EXPECT_FALSE(SinglePluginReloadRunning.load());
        EXPECT_TRUE(plugins.IsOpen(PluginId_GS));
        EXPECT_TRUE(console.Has(L"Suspending single plugin: GS"));
        EXPECT_TRUE(console.Has(L"Recovering single plugin: GS"));
        // The state came back: the GS counts on from where it was, and the machine runs on.
        const u32 vsyncs = GsRecord().vsyncs;
        ASSERT_TRUE(RunLoopUntil(
            [&] {
                GetMtgs().WaitUntilIdle();
                return GsRecord().vsyncs > vsyncs + 2;
            },
            60000));
        VmStateBuffer second(L"GS state after");
        {
            CoreThreadPauseScope paused;
            SaveStateWriter writer(second);
            plugins.FreezeSection(PluginId_GS, writer);
            paused.AllowResume();
        }
        ASSERT_EQ(first.GetSizeInBytes(), second.GetSizeInBytes());
        // The state's vsync count (after the size word and three unit counts) grew.
        u32 vsyncsBefore, vsyncsAfter;
        std::memcpy(&vsyncsBefore, first.GetPtr(4 + 12), 4);
        std::memcpy(&vsyncsAfter, second.GetPtr(4 + 12), 4);
        EXPECT_GT(vsyncsAfter, vsyncsBefore);
    }

    {
        SCOPED_TRACE("a reboot with the no-disc source");
        // The settings choose the no-disc source too (saving them switches the machine's
        // source at once); everything that raised has arrived before the boot.
        g_Conf->CdvdSource = CDVD_SourceType_NoDisc;
        GuiConfig_SaveAll();
        DrainExecutor();
        ASSERT_TRUE(RunLoopUntil(
            [&] { return !plugins.HasClosedPlugin() && cdvdGetSourceType() == CdvdSource_NoDisc; },
            60000));
        RunInLoop([] {});
        Take(pluginStatuses);
        Take(coreStatuses);
        App().PostSysExecute(CdvdSource_NoDisc, wxString());
        DrainExecutor();
        EXPECT_EQ(CdvdSource_NoDisc, cdvdGetSourceType());
        EXPECT_EQ(L"", GetCoreThread().GetBootElfPath());
        // The plugins were closed for the reset and opened again.
        EXPECT_EQ(TakeWhenCount(pluginStatuses, 4), (std::vector<int>{4, 5, 2, 3}));
    }
    {
        SCOPED_TRACE("a reboot from the configured ISO image, and the exit at once");
        TempFolder disc;
        std::ofstream(disc.Path() + "/content.txt") << "a file on the disc\n";
        RunTool({"genisoimage", "-quiet", "-o", disc.Path() + "/disc.iso",
                 disc.Path() + "/content.txt"});
        const wxString image = wxString::FromUTF8(disc.Path() + "/disc.iso");
        g_Conf->CurrentIso = image;
        g_Conf->CdvdSource = CDVD_SourceType_Iso;
        GuiConfig_SaveAll();
        DrainExecutor();
        ASSERT_TRUE(RunLoopUntil([&] { return !plugins.HasClosedPlugin(); }, 60000));
        RunInLoop([] {});
        Take(pluginStatuses);
        Take(coreStatuses);
        App().PostSysExecute(CdvdSource_Iso, wxString());
        DrainExecutor();
        EXPECT_EQ(TakeWhenCount(pluginStatuses, 4), (std::vector<int>{4, 5, 2, 3}));
        // The disc layer opened the image by the configured name.
        EXPECT_EQ(CdvdSource_Iso, cdvdGetSourceType());
        EXPECT_EQ(image, cdvdSourceFilename(CdvdSource_Iso));
        EXPECT_FALSE(console.Has(L"ISO open failed")) << console.Text();
    }

    EXPECT_TRUE(console.Has(L"(kxEvtQueue:SysExecute) Executing..."));

    // The exit's stops, as the exit runs them (from a handler of the loop) and while the core
    // thread may still be resetting the machine for the reboot: no thread of the machine is
    // left.
    RunInLoop([] { App().StopMachineThreads(); });
    EXPECT_FALSE(GetCoreThread().IsRunning());
    EXPECT_EQ(ThreadMode_NoThread, GetCoreThread().GetMode());
    // A thread that has ended its work leaves the process a moment later.
    for (const char* name : {"EE Core", "MTGS", "SysExecutor"})
        EXPECT_TRUE(RunLoopUntil([name] { return !HasThread(name); }, 60000)) << name;

    SysExecutorLog.Enabled = false;
    SysConsole.eeConsole.Enabled = false;
}

} // namespace

wxAppConsole* CreateGuiTestApp() {
    // The start-up's settings files in a home of the test's own; its plugin load takes the
    // project's plugins, named as the command line names them.
    static TempFolder home;
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.Path() + "/.config").c_str(), 1);
    for (int pid = 0; pid < PluginId_Count; ++pid)
        AppOverrides.Filenames[pid] = wxFileName(OwnPluginFile(PluginKinds[pid].shortname));
    // No recompiler is built: the start-up reports them once and switches them off.
    setenv("ORLIX_DIALOG_ANSWERS", "ORLIX Recompiler Error(s)=5100;ORLIX First Time Configuration=5100", 1);
    DialogAnswers::Reload();
    return new BootTestApp;
}
