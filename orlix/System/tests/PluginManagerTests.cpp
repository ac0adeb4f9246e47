// The plugin manager against real plugin libraries: the recording plugins (every call in
// one log) and Orlix's own plugins.

#include "tests/ConsoleCapture.h"
#include "PluginSupport.h"
#include "System/SaveState.h"
#include "System/SysCoreSeams.h"

#include "Hw.h"
#include "McdFile.h"
#include "MemoryTypes.h"
#include "Mtgs.h"

#include "ThreadTestSupport.h"

#include "Utilities/Exceptions.h"
#include "Utilities/StreamWrappers.h"

#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/mstream.h>

#include <cstring>
#include <functional>
#include <thread>

#include <unistd.h>

using Calls = std::vector<std::string>;

namespace {

// Fixture for tests that compare the exact list of plugin calls. The log is shared by the
// recording plugins and outlives a test, so it is emptied before and after each one; a leftover
// line would otherwise fail the next comparison.
class PluginManagerTest : public ::testing::Test {
protected:
    CapturedConsole console;
    RecordingSet rec;

    void SetUp() override { TakeCalls(); }
    void TearDown() override { TakeCalls(); }

    // Loads all seven recording plugins with both folders set, and forgets the load's calls.
    void LoadAll(SysCorePlugins& plugins) {
        // The settings folder is given without its final slash on purpose: the plugins are
        // expected to receive "/cfg/", while "/logs/" passes through unchanged.
        plugins.SetSettingsDir(L"/cfg");
        plugins.SetLogDir(L"/logs/");
        plugins.Load(rec.files);
        // A failed ASSERT here returns from this helper alone, and the calling test carries on
        // with a partly loaded manager.
        ASSERT_TRUE(plugins.AllLoaded());
        TakeCalls();
    }
};

// Every kind's calls in table order, for an entry that each kind answers alike.
Calls EachKind(const std::string& entry, const std::string& args, bool withPad = true) {
    Calls calls;
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        // Leaving out the PAD makes the result one entry shorter, so it can no longer be indexed
        // by plugin id.
        if (!withPad && pid == PluginId_PAD) continue;
        // The short name serves twice, as the log line's prefix and as the prefix of the export:
        // GS with entry "init" and no arguments gives "GS GSinit()".
        const std::string kind = PluginKinds[pid].shortname;
        calls.push_back(kind + " " + kind + entry + "(" + args + ")");
    }
    return calls;
}

Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(PluginManagerTest, LoadIdentifiesTestsAndHandsOverTheFoldersInTableOrder) {
    SysCorePlugins plugins;
    // The folders are set before Load so that the load itself hands them over; set afterwards,
    // they would need an explicit push.
    plugins.SetSettingsDir(L"/cfg");
    plugins.SetLogDir(L"/logs/");
    plugins.Load(rec.files);

    Calls expected;
    // Each kind is told the emulator version and then tested before the next kind is touched, so
    // the two lines alternate per kind instead of forming two separate runs.
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        const std::string kind = PluginKinds[pid].shortname;
        expected.push_back(kind + " VOXAsetEmuVersion(\"ORLIX\", 591616)");
        expected.push_back(kind + " " + kind + "test()");
    }
    // The disc access layer's new-disc handler.
    expected.push_back("CDVD CDVDnewDiskCB(fn)");
    // Folders go out after every library has been bound and tested: the log folder to all kinds
    // first, then the settings folder to all kinds.
    expected = Join(
        {expected, EachKind("setLogDir", "\"/logs/\""), EachKind("setSettingsDir", "\"/cfg/\"")});
    EXPECT_EQ(expected, TakeCalls());

    EXPECT_TRUE(plugins.AllLoaded());
    EXPECT_EQ(L"Recording GS", plugins.GetName(PluginId_GS));
    EXPECT_EQ(L"1.2.3", plugins.GetVersionString(PluginId_GS));
    EXPECT_TRUE(console.Contains(L"\t\tBinding GS\t: " + rec.files[PluginId_GS] + L" "));
}

// The process's manager: the GS ring thread opens and closes the GS plugin for it.
TEST_F(PluginManagerTest, InitOpenCloseShutdownRunInTheirOrders) {
    // This manager outlives the test, so the test has to take it all the way through Unload at the
    // end, or later users of it would find these plugins still loaded.
    SysCorePlugins& plugins = GetCorePlugins();
    LoadAll(plugins);

    // Open is called without Init: it has to initialise the loaded plugins itself before opening
    // them.
    plugins.Open();
    Calls init = EachKind("init", "");
    // Indexing by id works because the list was built with the PAD included, giving exactly one
    // entry per kind in table order.
    init[PluginId_PAD] = "PAD PADinit(3)"; // both controller ports
    // The ring thread opens the GS before the other plugins; without a CDVD unit no disc
    // source is opened.
    const Calls open = {
        "GS GSsetBaseMem(ptr)",
        "GS GSirqCallback(fn)",
        "GS GSopen(ptr, \"ORLIX\", 1)",
        "GS GSsetVsync(0)",
        "GS GSsetGameCRC(0, 0)",
        "PAD PADopen(ptr)",
        "SPU2 SPU2open(ptr)",
        "SPU2 SPU2irqCallback(fn, fn, fn)",
        "SPU2 SPU2setDMABaseAddr(" + std::to_string(uintptr_t(GuestMemory.iopMem)) + ")",
        "SPU2 SPU2setClockPtr(ptr)",
        "USB USBopen(ptr)",
        "USB USBirqCallback(fn)",
        "USB USBirqHandler()",
        "FW FWopen(ptr)",
        "FW FWirqCallback(fn)",
        "DEV9 DEV9open(ptr)",
        "DEV9 DEV9irqCallback(fn)",
        "DEV9 DEV9irqHandler()",
    };
    // The settings folder is pushed again between the inits and the opens; the log folder is not.
    EXPECT_EQ(Join({init, EachKind("setSettingsDir", "\"/cfg/\""), open}), TakeCalls());
    // CDVD counts as open too, although the expected calls contain no CDVD open.
    for (int pid = 0; pid < PluginId_Count; ++pid)
        EXPECT_TRUE(plugins.IsOpen(PluginsEnum_t(pid))) << pid;
    EXPECT_NE(nullptr, iopIntc.usbIrqHandler);

    // Everything open: nothing at all, not even the folders.
    plugins.Open();
    // An empty log shows that a repeated Open returns before the folder push and does not open
    // anything twice.
    EXPECT_EQ(Calls{}, TakeCalls());

    plugins.Close();
    // Closing runs in reverse table order. CDVD has no line because its disc source was never
    // opened.
    EXPECT_EQ((Calls{"DEV9 DEV9close()", "FW FWclose()", "USB USBclose()", "SPU2 SPU2close()",
                     "PAD PADclose()", "GS GSclose()"}),
              TakeCalls());
    EXPECT_FALSE(plugins.HasOpenPlugin());
    // Close undoes just the open step; the plugins stay initialised until Shutdown.
    EXPECT_TRUE(plugins.IsInitialized(PluginId_GS));

    EXPECT_TRUE(plugins.Shutdown());
    // CDVD appears here, unlike in the close list, because its init did run and needs its
    // counterpart.
    EXPECT_EQ(
        (Calls{"DEV9 DEV9shutdown()", "FW FWshutdown()", "USB USBshutdown()", "CDVD CDVDshutdown()",
               "SPU2 SPU2shutdown()", "PAD PADshutdown()", "GS GSshutdown()"}),
        TakeCalls());
    // The result tells whether there was anything to shut down, so a second call returns false.
    EXPECT_FALSE(plugins.Shutdown());

    plugins.Unload();
    EXPECT_EQ(Calls{}, TakeCalls());
    EXPECT_FALSE(plugins.HasLoadedPlugin());
    // Unload must clear the global entry points as well as the slots, since a pointer left behind
    // would lead into a library that may be unmapped. The disc functions live in a table of their
    // own and are checked separately.
    EXPECT_EQ(nullptr, GSopen);
    EXPECT_EQ(nullptr, CdvdPluginApi.readTrack);
    EXPECT_EQ(L"Unloaded Plugin", plugins.GetName(PluginId_GS));
    EXPECT_EQ(L"0.0", plugins.GetVersionString(PluginId_GS));
}

TEST_F(PluginManagerTest, UnloadWhileInitialisedWarnsThenShutsDownInReverseOrder) {
    // A manager of the test's own is enough here because nothing is opened, so the GS ring thread
    // is not involved.
    SysCorePlugins plugins;
    LoadAll(plugins);
    plugins.Init();
    TakeCalls();

    // Unload performs the skipped shutdown itself, in the same order as an explicit Shutdown,
    // while the libraries can still be called.
    plugins.Unload();
    EXPECT_TRUE(
        console.Contains(L"(SysCorePlugins) Warning: Unloading plugins prior to shutdown!"));
    EXPECT_EQ(
        (Calls{"DEV9 DEV9shutdown()", "FW FWshutdown()", "USB USBshutdown()", "CDVD CDVDshutdown()",
               "SPU2 SPU2shutdown()", "PAD PADshutdown()", "GS GSshutdown()"}),
        TakeCalls());
    EXPECT_FALSE(plugins.HasLoadedPlugin());
}

TEST_F(PluginManagerTest, ReloadingAnInitialisedPluginShutsItDownFirst) {
    SysCorePlugins plugins;
    LoadAll(plugins);
    plugins.Init();
    TakeCalls();
    plugins.LoadPlugin(PluginId_GS, rec.files[PluginId_GS]);
    // The old plugin is shut down before the new library is asked anything. No folder calls
    // follow, because a single LoadPlugin does not hand the folders over as Load does.
    EXPECT_EQ((Calls{"GS GSshutdown()", "GS VOXAsetEmuVersion(\"ORLIX\", 591616)", "GS GStest()"}),
              TakeCalls());
    // The reload leaves the slot loaded but not initialised; the new plugin still needs an Init
    // before use.
    EXPECT_FALSE(plugins.IsInitialized(PluginId_GS));
    // Init also started the other six plugins, and the GS reload did not shut those down.
    plugins.Shutdown();
}

TEST_F(PluginManagerTest, KeyEventsReachEveryPluginButThePad) {
    SysCorePlugins plugins;
    LoadAll(plugins);
    EXPECT_FALSE(plugins.BroadcastKeyEvent(PluginKeyEvent{0x41, 1}));
    // The event's key 0x41 is logged in decimal, so each line ends in "(65, 1)".
    EXPECT_EQ(EachKind("keyEvent", "65, 1", false), TakeCalls());
}

// The GUI thread polls the PAD at each vsync while the core thread may be closing it: a
// poll never runs beside the close, nor after it.
TEST_F(PluginManagerTest, ThePadIsPolledOnlyWhileOpenAndNeverBesideItsClose) {
    SysCorePlugins plugins;
    LoadAll(plugins);
    plugins.Init();
    TakeCalls();
    // Being initialised is not enough for polling: both calls must give an empty answer without
    // entering the plugin until the PAD is open.
    EXPECT_FALSE(plugins.UpdatePad());
    EXPECT_TRUE(plugins.TakePadKeyEvents().empty());
    EXPECT_EQ(Calls{}, TakeCalls());

    plugins.OpenPlugin(PluginId_PAD);
    TakeCalls();
    EXPECT_TRUE(plugins.UpdatePad());
    EXPECT_TRUE(plugins.TakePadKeyEvents().empty());
    // One UpdatePad makes one PADupdate call and one TakePadKeyEvents makes one PADkeyEvent call,
    // even when there is no event to return.
    EXPECT_EQ((Calls{"PAD PADupdate(0)", "PAD PADkeyEvent()"}), TakeCalls());

    RecordingFailureModes& modes = RecordingFailures();
    modes.Clear();
    // Makes the recording plugin stop inside PADclose until gateOpen is set, which turns a narrow
    // race into a state the test can examine for as long as it needs.
    modes.holdIn = "PADclose";
    std::thread closer([&] { plugins.ClosePlugin(PluginId_PAD); });
    // Waiting for held to reach 1 proves that the other thread is inside PADclose. Without this
    // the polls below might run before the close had begun and legitimately succeed.
    EXPECT_TRUE(ThreadTest::EventuallyTrue(10000, [&] { return modes.held.load() == 1; }));
    // The poll has to give up at once rather than wait for the close: this same thread opens the
    // gate two statements later, so a poll that blocked here would never return.
    EXPECT_FALSE(plugins.UpdatePad());
    EXPECT_TRUE(plugins.TakePadKeyEvents().empty());
    modes.gateOpen = true;
    // The join marks the point after which the close is complete, so the next two polls test the
    // closed state and not the closing one.
    closer.join();
    EXPECT_FALSE(plugins.UpdatePad());
    EXPECT_TRUE(plugins.TakePadKeyEvents().empty());
    // Four polls and four event reads would show up here if they had reached the plugin; the close
    // is the sole line.
    EXPECT_EQ(Calls{"PAD PADclose()"}, TakeCalls());
    // The modes are shared state, so a hold left set would stop the next test that closes a PAD.
    modes.Clear();
    plugins.Shutdown();
}

TEST_F(PluginManagerTest, FolderChangesReachPluginsOnlyWhenPushed) {
    SysCorePlugins plugins;
    LoadAll(plugins);
    // Changes the stored folder alone. Plugins that are already loaded keep the old one until the
    // push.
    plugins.SetSettingsDir(L"/other/");
    EXPECT_EQ(Calls{}, TakeCalls());
    EXPECT_EQ(L"/other/", plugins.GetSettingsFolder());
    plugins.PushSettingsFolder();
    EXPECT_EQ(EachKind("setSettingsDir", "\"/other/\""), TakeCalls());
}

// ---- the memory-card component ----

// The built-in component over one card in the temporary folder, with the file layer's card
// opens and closes counted: what opening and closing the component does to the card files.
struct CountedCardFiles {
    // The path and both counters are function-local statics so that the capture-free lambdas
    // installed below can reach them. They outlive an instance, which is why the constructor sets
    // them again.
    static wxString& Path() {
        static wxString path;
        return path;
    }
    static int& Opens() {
        static int n = 0;
        return n;
    }
    static int& Closes() {
        static int n = 0;
        return n;
    }
    CountedCardFiles() {
        // The process id keeps test programs running at the same time from sharing one card file.
        Path() = wxString::Format(L"%s/orlix-mcd-%d.ps2", wxFileName::GetTempDir(), int(getpid()));
        Opens() = Closes() = 0;
        // Index 0 alone has a path and is enabled, so a single card accounts for all the counted
        // opens.
        mcdAppSeams.GetMcdFilePath = [](uint index) { return index == 0 ? Path() : wxString(); };
        mcdAppSeams.IsMcdEnabled = [](uint index) { return index == 0; };
        mcdFileOps.Open = [](const char* path, const char* mode) {
            // Counts just the opens for reading and writing in place. Opens in other modes pass
            // through uncounted, whereas every close is counted, so the two totals need not match.
            if (std::strcmp(mode, "r+b") == 0) ++Opens();
            return McdFileOpsDefault.Open(path, mode);
        };
        mcdFileOps.Close = [](FILE* file) {
            ++Closes();
            return McdFileOpsDefault.Close(file);
        };
    }
    ~CountedCardFiles() {
        // The default operations come back before the file is removed. A manager using the card
        // must be gone or closed by then, or its later closes would escape the count.
        mcdFileOps = McdFileOpsDefault;
        mcdAppSeams = {};
        wxRemoveFile(Path());
    }
};

TEST_F(PluginManagerTest, MemoryCardComponentLivesFromInitToShutdownAndOpensOnce) {
    // Declared before the manager, and so destroyed after it: the counting operations and the card
    // file stay in place for the manager's whole life.
    CountedCardFiles cards;
    SysCorePlugins plugins;
    LoadAll(plugins);
    EXPECT_EQ(nullptr, CurrentMcdComponent);
    EXPECT_FALSE(plugins.McdIsPresent(0, 0));

    plugins.Open();
    ASSERT_NE(nullptr, CurrentMcdComponent);
    EXPECT_EQ(1, CountedCardFiles::Opens());
    EXPECT_TRUE(plugins.McdIsPresent(0, 0));
    EXPECT_FALSE(plugins.McdIsPresent(1, 0));
    // Taken as a baseline, because making the card already closed a file; the check after Close
    // looks for exactly one more.
    const int closesAtOpen = CountedCardFiles::Closes(); // the blank card's making

    // Closing one unrelated plugin gives the next Open real work to do. With everything open it
    // would return early and prove nothing about the cards.
    plugins.ClosePlugin(PluginId_FW);
    plugins.Open(); // reopens FW; the cards stay open
    EXPECT_EQ(1, CountedCardFiles::Opens());
    EXPECT_TRUE(plugins.McdIsPresent(0, 0));
    plugins.Close();
    EXPECT_EQ(closesAtOpen + 1, CountedCardFiles::Closes());
    // The component still exists after Close, but with its card file closed the card is reported
    // as absent.
    EXPECT_FALSE(plugins.McdIsPresent(0, 0));

    plugins.Shutdown();
    EXPECT_EQ(nullptr, CurrentMcdComponent);
}

// The manager reaches the component it builds in, not a table handed over when the plugins
// load: plugins loaded before the machine was connected had no memory cards until every
// plugin was unloaded again.
TEST_F(PluginManagerTest, PluginsLoadedBeforeTheMachineIsConnectedGetTheMemoryCardComponent) {
    SysCorePlugins plugins;
    // Loading before the units are connected is the point of this test; swapping the two calls
    // would lose the case it covers.
    LoadAll(plugins);
    SysConnectCoreUnits();
    plugins.Init();
    EXPECT_NE(nullptr, CurrentMcdComponent);
    plugins.Shutdown();
    EXPECT_EQ(nullptr, CurrentMcdComponent);
}

// ---- load failures ----

struct LoadFailure {
    const char* what;
    PluginsEnum_t pid;
    // A function rather than a path, so that a case's file is created when that case runs and not
    // while the table is built.
    std::function<wxString()> file; // the file to load
    bool isLoadError;               // PluginLoadError, else PluginInitError
    const wxChar* diagnostic;       // before the file's path (load errors) or all of it
};

wxString TextFileNamedLikeALibrary() {
    const wxString path =
        wxString::Format(L"%s/orlix-notalib-%d.so", wxFileName::GetTempDir(), int(getpid()));
    // The file object closes the file when the function returns, so the text is on disk before the
    // load tries to read it.
    wxFFile file(path, L"w");
    file.Write(L"not a library\n");
    return path;
}

TEST_F(PluginManagerTest, LoadFailuresNameTheFileAndTheExport) {
    // The cases reach progressively different stages: no name, no file, a file that is no library,
    // missing exports of several sorts, and a library that binds fully but fails its own test.
    const LoadFailure cases[] = {
        {"empty name", PluginId_GS, [] { return wxString(); }, false, L"Empty plugin filename"},
        {"missing file", PluginId_GS, [] { return wxString(L"/nonexistent/libGS.so"); }, true,
         L"The configured GS plugin file was not found"},
        {"text file", PluginId_SPU2, TextFileNamedLikeALibrary, true,
         L"The configured SPU2 plugin file is not a valid dynamic library"},
        {"no name export", PluginId_GS, [] { return RecordingPlugin("rec_GS_noname"); }, true,
         L"GS plugin init failed: Method binding failure on GetLibName or GetLibVersion2."},
        {"no version export", PluginId_GS, [] { return RecordingPlugin("rec_GS_noversion"); }, true,
         L"GS plugin init failed: Method binding failure on GetLibName or GetLibVersion2."},
        {"required export", PluginId_GS, [] { return RecordingPlugin("rec_GS_noopen"); }, true,
         L"\nGS plugin init error; Method binding failed: GSopen\n"},
        {"common export", PluginId_GS, [] { return RecordingPlugin("rec_GS_noinit"); }, true,
         L"\nMethod binding failure on: GSinit\n"},
        {"test fails", PluginId_PAD, [] { return RecordingPlugin("rec_PAD_testfails"); }, true,
         L"Plugin Test failure, return code: 1"},
    };
    for (const LoadFailure& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager per case, so that the slot is known to be empty and IsLoaded below speaks
        // for this load alone.
        SysCorePlugins plugins;
        const wxString file = c.file();
        try {
            plugins.LoadPlugin(c.pid, file);
            ADD_FAILURE() << "loaded";
        } catch (Exception::PluginLoadError& ex) {
            EXPECT_TRUE(c.isLoadError);
            EXPECT_EQ(c.pid, ex.PluginId);
            // For the missing file this is "The configured GS plugin file was not found", a blank
            // line, then "/nonexistent/libGS.so".
            EXPECT_EQ(wxString(c.diagnostic) + L"\n\n" + file, ex.FormatDiagnosticMessage());
        } catch (Exception::PluginInitError& ex) {
            EXPECT_FALSE(c.isLoadError);
            // An init error's text is compared whole, without a path, since the case behind it has
            // an empty file name.
            EXPECT_EQ(wxString(c.diagnostic), ex.FormatDiagnosticMessage());
        }
        EXPECT_FALSE(plugins.IsLoaded(c.pid));
        // Nothing of a failed library stays bound.
        EXPECT_EQ(nullptr, GSvsync);
        // Both globals are checked in every case, whichever kind failed. This also relies on
        // earlier tests having unloaded their plugins.
        EXPECT_EQ(nullptr, PADpoll);
        // Removes just the text file made for its case; the other paths are built test plugins,
        // which must survive, or do not exist.
        if (file.Contains(L"orlix-notalib")) wxRemoveFile(file);
    }
}

TEST_F(PluginManagerTest, LoadErrorTellsTheUserWhatIsWrong) {
    SysCorePlugins plugins;
    try {
        plugins.LoadPlugin(PluginId_GS, RecordingPlugin("rec_GS_noname"));
        FAIL();
    } catch (Exception::PluginLoadError& ex) {
        // The same failure carries two texts: this one is for the user and leaves out the export
        // names that the diagnostic message gives.
        EXPECT_EQ(L"The configured GS plugin is not a ORLIX plugin, or is for an older "
                  L"unsupported version of ORLIX.\n\n" +
                      RecordingPlugin("rec_GS_noname"),
                  ex.FormatDisplayMessage());
    }
}

TEST_F(PluginManagerTest, FailedLoadLeavesEarlierSlotsLoaded) {
    SysCorePlugins plugins;
    wxString files[PluginId_Count];
    for (int pid = 0; pid < PluginId_Count; ++pid)
        files[pid] = rec.files[pid];
    // CDVD follows GS, PAD and SPU2 in table order, so three slots are already filled when the
    // load fails.
    files[PluginId_CDVD] = L"/nonexistent/libCDVD.so";
    EXPECT_THROW(plugins.Load(files), Exception::PluginLoadError);
    EXPECT_TRUE(plugins.IsLoaded(PluginId_SPU2));
    EXPECT_FALSE(plugins.IsLoaded(PluginId_CDVD));
    EXPECT_FALSE(plugins.AllLoaded());
    // Opening with an empty slot is an error, not a call through an empty entry point.
    EXPECT_THROW(plugins.Open(), Exception::PluginOpenError);
}

// A reload that fails keeps the plugin that was loaded, with its entry points as they were:
// the failed library's partial binding and its clean-up touch neither.
TEST_F(PluginManagerTest, FailedReloadLeavesTheLoadedPluginBound) {
    // One failing reload. entry is the export's name for a direct lookup in the library, and bound
    // reads the manager's global at the moment of the call, so it can be compared before and after
    // the failure.
    struct Case {
        const char* what;
        PluginsEnum_t pid;
        std::function<wxString()> file;
        const char* entry;
        std::function<void*()> bound;
        const char* init;
    };
    const Case cases[] = {
        {"missing file", PluginId_GS, [] { return wxString(L"/nonexistent/libGS.so"); }, "GSvsync",
         [] { return reinterpret_cast<void*>(GSvsync); }, "GS GSinit()"},
        {"no name export", PluginId_GS, [] { return RecordingPlugin("rec_GS_noname"); }, "GSvsync",
         [] { return reinterpret_cast<void*>(GSvsync); }, "GS GSinit()"},
        {"required export", PluginId_GS, [] { return RecordingPlugin("rec_GS_noopen"); }, "GSvsync",
         [] { return reinterpret_cast<void*>(GSvsync); }, "GS GSinit()"},
        {"test fails", PluginId_PAD, [] { return RecordingPlugin("rec_PAD_testfails"); }, "PADpoll",
         [] { return reinterpret_cast<void*>(PADpoll); }, "PAD PADinit(3)"},
        {"test fails after the disc table", PluginId_CDVD,
         [] { return RecordingPlugin("rec_CDVD_testfails"); }, "CDVDreadTrack",
         [] { return reinterpret_cast<void*>(CdvdPluginApi.readTrack); }, "CDVD CDVDinit()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SysCorePlugins plugins;
        plugins.LoadPlugin(c.pid, rec.files[c.pid]);
        // RTLD_NOLOAD finds the library only if it is already in memory, so this yields the
        // manager's own copy and doubles as a check that it is loaded.
        void* library = dlopen(rec.files[c.pid].utf8_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(nullptr, library);
        void* const entry = dlsym(library, c.entry);
        dlclose(library); // drops only the reference taken here
        // Establishes that the global really points into this library; without it the comparison
        // after the failed reload could pass on a value that was wrong from the start.
        ASSERT_EQ(entry, c.bound());

        EXPECT_ANY_THROW(plugins.LoadPlugin(c.pid, c.file()));
        EXPECT_TRUE(plugins.IsLoaded(c.pid));
        EXPECT_EQ(L"Recording " + wxString::FromUTF8(PluginKinds[c.pid].shortname),
                  plugins.GetName(c.pid));
        EXPECT_EQ(entry, c.bound());
        // Drops what the failed library logged, so that the next comparison sees just the init.
        TakeCalls();
        plugins.Init();
        // The surviving plugin must still be usable, not merely bound: exactly one init call
        // arrives, as this is the sole loaded slot.
        EXPECT_EQ(Calls{c.init}, TakeCalls());
        plugins.Shutdown();
    }
}

// ---- freezing ----

// The GS plugin is frozen by the GS ring thread, which serves the process's manager: the
// freezes go through the real ring.
class PluginFreezeTest : public PluginManagerTest {
protected:
    SysCorePlugins& plugins = GetCorePlugins();
    VmStateBuffer buffer{L"test state"};

    void SetUp() override {
        PluginManagerTest::SetUp();
        plugins.LoadPlugin(PluginId_GS, rec.files[PluginId_GS]);
        // This FW plugin has no freeze export, which gives the tests a kind without state beside
        // the GS, which has eight bytes of it.
        plugins.LoadPlugin(PluginId_FW, RecordingPlugin("rec_FW_nofreeze"));
        // The library may stay mapped between tests: start from a known state.
        std::memcpy(GsState(), "fresh\0\0", 8);
        TakeCalls();
    }
    void TearDown() override {
        // Closing involves the GS ring thread, so it runs under a time limit. The order matters
        // too: Unload before Shutdown would log a warning and do the shutdown itself.
        ThreadTest::ReturnsWithin(10000, "close and unload", [this] {
            plugins.Close();
            plugins.Shutdown();
            plugins.Unload();
        });
        // The base class comes last because it empties the log, which by now holds the close and
        // shutdown calls.
        PluginManagerTest::TearDown();
    }
    char* GsState() { return RecordingState(rec.files[PluginId_GS]); }
    // The GS plugin's freeze calls since the last look (the ring thread's open is left out).
    static Calls GsFreezeCalls() {
        Calls found;
        // TakeCalls empties the whole log, so lines that do not match are lost as well; look at
        // other calls before using this helper.
        for (const std::string& c : TakeCalls())
            if (c.rfind("GS GSfreeze(", 0) == 0) found.push_back(c);
        return found;
    }

    // A buffer holding the given bytes.
    void Fill(std::initializer_list<u8> bytes) {
        // The buffer gets exactly this length, so the reader's end of data lies right after the
        // last given byte.
        buffer.ExactAlloc(int(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), buffer.GetPtr());
    }
    std::vector<u8> Bytes() { return std::vector<u8>(buffer.GetPtr(), buffer.GetPtrEnd()); }
};

TEST_F(PluginFreezeTest, SectionRoundTripStoresSizeAndState) {
    // Five letters, two written nulls and the literal's own terminator make up the full 8 bytes of
    // state.
    std::memcpy(GsState(), "saved\0\0", 8);
    SaveStateWriter writer(buffer);
    plugins.FreezeSection(PluginId_GS, writer);
    // A section is a 4-byte little-endian size followed by the state: 4 + 8 = 12 bytes, which is
    // also the writer's final position.
    EXPECT_EQ((std::vector<u8>{8, 0, 0, 0, 's', 'a', 'v', 'e', 'd', 0, 0, 0}), Bytes());
    EXPECT_EQ(12, writer.Position());
    // The plugin is first asked for its size (2) and then told to save (1) into a block of 8
    // bytes.
    EXPECT_EQ((Calls{"GS GSfreeze(2, 0)", "GS GSfreeze(1, 8)"}), GsFreezeCalls());

    // Overwrites the live state so that finding "saved" again can come only from the stored block.
    std::memcpy(GsState(), "changed", 8);
    SaveStateReader reader(buffer);
    plugins.FreezeSection(PluginId_GS, reader);
    EXPECT_STREQ("saved", GsState());
    EXPECT_EQ(12, reader.Position());
}

TEST_F(PluginFreezeTest, PluginWithoutFreezeStoresOnlyTheSizeWordAndLoadsSilently) {
    EXPECT_EQ(0, plugins.GetFreezeSize(PluginId_FW));
    SaveStateWriter writer(buffer);
    plugins.FreezeSection(PluginId_FW, writer);
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 0}), Bytes());

    SaveStateReader reader(buffer);
    const size_t linesBefore = console.Lines().size();
    plugins.FreezeSection(PluginId_FW, reader);
    // The size word is consumed even though no data follows; otherwise the next section in a state
    // would start four bytes early.
    EXPECT_EQ(4, reader.Position());
    // Only the "Loading FW" line, no warning.
    EXPECT_EQ(linesBefore + 1, console.Lines().size());
}

TEST_F(PluginFreezeTest, EmptyStoredBlockWarnsAndLeavesTheStateAlone) {
    // A stored size of zero for a plugin that does have state. This draws a warning, whereas the
    // FW plugin above, with nothing to restore, loads silently.
    Fill({0, 0, 0, 0});
    SaveStateReader reader(buffer);
    plugins.FreezeSection(PluginId_GS, reader);
    EXPECT_STREQ("fresh", GsState());
    EXPECT_TRUE(console.Contains(
        L"Warning: No data for this plugin was found. Plugin status may be unpredictable."));
}

TEST_F(PluginFreezeTest, DamagedBlocksAreSaveStateLoadErrors) {
    // After the size word the position is 4. The first block claims 8 bytes where 4 remain; the
    // second size is -8 when read as signed; the third, 0x7FFFFFFC, gives 0x80000000 when added to
    // 4, past the signed 32-bit range, so a plain sum could seem to fit; the last has two of the
    // four size bytes.
    const struct {
        const char* what;
        std::initializer_list<u8> bytes;
    } cases[] = {
        {"longer than the data", {8, 0, 0, 0, 1, 2, 3, 4}},
        {"negative size", {0xF8, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"size that wraps the position", {0xFC, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"truncated size word", {8, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(c.bytes);
        SaveStateReader reader(buffer);
        TakeCalls();
        // The size query is logged even for the truncated size word, which shows that the plugin
        // is asked for its size before the stored one is read.
        EXPECT_THROW(plugins.FreezeSection(PluginId_GS, reader), Exception::SaveStateLoadError);
        // Refused before the plugin sees the block (only its size was asked for).
        EXPECT_EQ(Calls{"GS GSfreeze(2, 0)"}, GsFreezeCalls());
        EXPECT_STREQ("fresh", GsState());
    }
}

TEST_F(PluginFreezeTest, PluginRefusingItsBlockIsAThawFailure) {
    // This block is well formed, with size 4 and four bytes present, so it passes the length
    // checks and reaches the plugin, which refuses it because its state is 8 bytes. That is a
    // different error from damaged data.
    Fill({4, 0, 0, 0, 1, 2, 3, 4});
    SaveStateReader reader(buffer);
    try {
        plugins.FreezeSection(PluginId_GS, reader);
        FAIL();
    } catch (Exception::ThawPluginFailure& ex) {
        EXPECT_EQ(PluginId_GS, ex.PluginId);
    }
}

TEST_F(PluginFreezeTest, StreamAndMemoryFreezesGiveTheSameBytes) {
    std::memcpy(GsState(), "stream\0", 8);
    wxMemoryOutputStream* memory = new wxMemoryOutputStream;
    OutputStreamWrapper out(L"gs.bin", memory);
    plugins.FreezeToStream(PluginId_GS, out);
    std::vector<u8> streamed(memory->GetLength());
    memory->CopyTo(streamed.data(), streamed.size());

    // FreezeToMemory receives a bare pointer, so the caller has to ask for the size and allocate
    // that much first.
    std::vector<u8> direct(size_t(plugins.GetFreezeSize(PluginId_GS)));
    plugins.FreezeToMemory(PluginId_GS, direct.data());
    EXPECT_EQ(streamed, direct);
    // Eight bytes, not twelve: these two forms hold the bare state, without the size word that a
    // section puts in front.
    EXPECT_EQ(8u, direct.size());

    std::memcpy(GsState(), "other\0\0", 8);
    // The memory stream reads from the vector without copying it, so streamed has to stay alive
    // and unchanged until the thaw is done.
    InputStreamWrapper in(L"gs.bin", new wxMemoryInputStream(streamed.data(), streamed.size()));
    plugins.ThawFromStream(PluginId_GS, in);
    EXPECT_STREQ("stream", GsState());
}

TEST_F(PluginFreezeTest, ThawFromAnEmptyStreamWarns) {
    // With no size word in this form, the length of the stream itself is what shows that there is
    // no data.
    InputStreamWrapper in(L"empty.bin", new wxMemoryInputStream("", 0));
    plugins.ThawFromStream(PluginId_GS, in);
    EXPECT_STREQ("fresh", GsState());
    EXPECT_TRUE(console.Contains(
        L"Warning: No data for this plugin was found. Plugin status may be unpredictable."));
}

// ---- Orlix's own plugins ----

TEST_F(PluginManagerTest, OwnPluginsRunAFullCycle) {
    wxString files[PluginId_Count];
    for (int pid = 0; pid < PluginId_Count; ++pid)
        files[pid] = OwnPlugin(PluginKinds[pid].shortname);

    SysCorePlugins& plugins = GetCorePlugins(); // the one the GS ring thread serves
    plugins.Load(files);
    ASSERT_TRUE(plugins.AllLoaded());
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        EXPECT_EQ(L"Orlix " + wxString::FromUTF8(PluginKinds[pid].shortname),
                  plugins.GetName(PluginsEnum_t(pid)));
        EXPECT_EQ(L"0.1.0", plugins.GetVersionString(PluginsEnum_t(pid)));
        // What the plugin enumeration accepts: the kind's API version in bits 16-23.
        void* library = dlopen(files[pid].utf8_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(nullptr, library);
        auto version = reinterpret_cast<VOXAgetLibVersion2Fn>(dlsym(library, "VOXAgetLibVersion2"));
        auto type = reinterpret_cast<VOXAgetLibTypeFn>(dlsym(library, "VOXAgetLibType"));
        EXPECT_EQ(PluginKinds[pid].typeBit, type());
        EXPECT_EQ(u32(PluginKinds[pid].version), (version(PluginKinds[pid].typeBit) >> 16) & 0xFF);
        // Gives back the reference taken by the lookup; keeping it would hold the library in
        // memory after the manager unloads it.
        dlclose(library);
    }

    plugins.Open();
    EXPECT_FALSE(plugins.HasClosedPlugin());

    // What the devices would see: GIF data taken, no button pressed, no disc.
    u32 packet[8] = {};
    // Eight 32-bit words are 32 bytes, which is two 16-byte units of GIF data.
    GSgifTransfer(packet, 2);
    EXPECT_EQ(0xFF, PADstartPoll(0));
    // The elements of a braced list are evaluated from left to right, so the four polls happen in
    // protocol order; each reply depends on the bytes sent before it.
    const u8 reply[] = {PADpoll(0x42), PADpoll(0), PADpoll(0), PADpoll(0)};
    // In the last two bytes a set bit means a released button, so 0xFF twice is a pad with nothing
    // pressed.
    EXPECT_EQ((std::vector<u8>{0x41, 0x5A, 0xFF, 0xFF}), std::vector<u8>(reply, reply + 4));
    EXPECT_EQ(0, CDVDgetDiskType());
    EXPECT_EQ(-1, CDVDreadTrack(16, 3));
    // This value and the next are the marks looked for after the thaw, one in each of two plugins.
    SPU2write(0x1F90019A, 0x1234);
    DEV9write32(0x10, 0xCAFEF00D);

    // Freeze all, change, thaw: the states come back.
    VmStateBuffer state(L"own plugins");
    SaveStateWriter writer(state);
    // A section stores a size and a state but no plugin id, so loading must walk the kinds in this
    // same order or a plugin would get another's block.
    for (int pid = 0; pid < PluginId_Count; ++pid)
        plugins.FreezeSection(PluginsEnum_t(pid), writer);
    // Both marks are overwritten between saving and loading, so the checks below cannot pass on
    // values that were simply never changed.
    SPU2write(0x1F90019A, 0x5555);
    DEV9write32(0x10, 0);
    SaveStateReader reader(state);
    for (int pid = 0; pid < PluginId_Count; ++pid)
        plugins.FreezeSection(PluginsEnum_t(pid), reader);
    // Equal positions show that every section was read to its exact end, with no bytes skipped or
    // left over.
    EXPECT_EQ(writer.Position(), reader.Position());
    EXPECT_EQ(0x1234, SPU2read(0x1F90019A));
    EXPECT_EQ(0xCAFEF00Du, DEV9read32(0x10));

    plugins.Close();
    EXPECT_FALSE(plugins.HasOpenPlugin());
    EXPECT_TRUE(plugins.Shutdown());
    plugins.Unload();
    EXPECT_FALSE(plugins.HasLoadedPlugin());
}

} // namespace
