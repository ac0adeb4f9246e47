// The application's plugin manager with the project's plugins on the real event loop: the
// single-plugin steps of other threads run on the main thread, each group operation that
// did work raises one status, and the plugin file listing.

#include "GuiTest.h"

#include "AppConfig.h"
#include "AppCorePlugins.h"
#include "AppStatusEvents.h"
#include "CapturedConsole.h"
#include "SettingsTestSupport.h"

#include "Utilities/Exceptions.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

std::mutex statusMutex;
std::vector<int> statuses;
void RecordStatus(int kind) {
    std::lock_guard<std::mutex> locked(statusMutex);
    statuses.push_back(kind);
}
// Swapping under the lock empties the shared list in the same step, so a status is handed out once
// and the next take holds only newer ones.
std::vector<int> TakeStatuses() {
    std::lock_guard<std::mutex> locked(statusMutex);
    std::vector<int> taken;
    taken.swap(statuses);
    return taken;
}

// Records the plugin statuses the main thread dispatches during a test.
class StatusRecorder : public PluginStatusSubscriber {
public:
    void DispatchEvent(const PluginStatusKind& kind) override { RecordStatus(kind); }
};
// Members are built in declaration order before the constructor's body runs, so leftovers of an
// earlier test are dropped once the recorder exists. Destruction runs in reverse: the recorder
// goes before the broadcasters.
struct RecordedStatuses {
    RecordedStatuses() { TakeStatuses(); }
    StatusBroadcasters broadcasters;
    StatusRecorder recorder;
};

// Returns once the main thread has dispatched what was posted to it before.
void Flush() {
    RunInLoop([] {});
}

// Fills the array by plugin id, the index Load expects; a short name of GS gives libOrlixGS.so in
// the plugin folder.
struct OwnPlugins {
    wxString files[PluginId_Count];
    OwnPlugins() {
        for (int pid = 0; pid < PluginId_Count; ++pid)
            files[pid] = wxString::FromUTF8(ORLIX_PLUGINS_DIR "/libOrlix") +
                         wxString::FromUTF8(PluginKinds[pid].shortname) + L".so";
    }
};

// Runs work on a worker thread while the main loop runs; returns when the worker ended.
void OnWorker(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // An exception that leaves a std::thread's function ends the process, so work that may
        // throw has to catch inside itself.
        work();
        done = true;
    });
    // A plain join here would deadlock: the worker's plugin steps wait for the main thread, which
    // has to keep running its loop. After a timeout the check fails, but the join below still
    // waits for the worker.
    EXPECT_TRUE(RunLoopUntil([&] { return done.load(); }, 60000));
    worker.join();
}

TEST(AppCorePlugins, TheProcessManagerIsTheApplicationOne) {
    EXPECT_EQ(&GetCorePlugins(), &GuiCorePlugins::GetCorePlugins());
}

TEST(AppCorePlugins, GroupOperationsRaiseOneStatusEachOnlyAroundRealWork) {
    CapturedConsole console;
    RecordedStatuses recorded;
    GuiCorePlugins& plugins = GuiCorePlugins::GetCorePlugins();
    OwnPlugins own;

    struct Step {
        const char* name;
        std::function<void()> run;
        std::vector<int> expected;
    };
    // Each flag starts at the opposite of its expected value, so a step that never assigned it
    // would fail. Both later init steps write secondInit; it is checked only after the second.
    bool initResult = true, secondInit = true, shutdownResult = false, secondShutdown = true;
    // The order matters, as each step starts from the state the previous one left. The first open
    // expects {2, 3}, for example, and the repeat expects an empty list because everything is open
    // already.
    const Step steps[] = {
        {"init with nothing loaded", [&] { initResult = plugins.Init(); }, {}},
        {"close with nothing open", [&] { plugins.Close(); }, {}},
        {"load", [&] { plugins.Load(own.files); }, {0}},
        {"second load", [&] { plugins.Load(own.files); }, {}},
        {"init", [&] { secondInit = plugins.Init(); }, {1}},
        {"second init", [&] { secondInit = plugins.Init(); }, {}},
        {"open", [&] { plugins.Open(); }, {2, 3}},
        {"second open", [&] { plugins.Open(); }, {}},
        {"close", [&] { plugins.Close(); }, {4, 5}},
        {"second close", [&] { plugins.Close(); }, {}},
        {"shutdown", [&] { shutdownResult = plugins.Shutdown(); }, {6}},
        {"second shutdown", [&] { secondShutdown = plugins.Shutdown(); }, {}},
        {"unload", [&] { plugins.Unload(); }, {7}},
        {"second unload", [&] { plugins.Unload(); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        OnWorker(step.run);
        // The worker's end does not mean its statuses were dispatched. Without this wait a late
        // one would be counted for the next step.
        Flush();
        EXPECT_EQ(step.expected, TakeStatuses());
        if (std::string(step.name) == "init with nothing loaded") {
            EXPECT_FALSE(initResult);
        }
        // Asked right after the step, since the unload near the end of the table undoes it.
        if (std::string(step.name) == "load") {
            EXPECT_TRUE(plugins.AllLoaded());
        }
        if (std::string(step.name) == "second init") {
            EXPECT_FALSE(secondInit);
        }
        if (std::string(step.name) == "open") {
            EXPECT_FALSE(plugins.HasClosedPlugin());
        }
    }
    EXPECT_TRUE(shutdownResult);
    EXPECT_FALSE(secondShutdown);
    EXPECT_FALSE(plugins.HasLoadedPlugin());
    EXPECT_TRUE(TakeMainThreadErrors().empty());
}

TEST(AppCorePlugins, ASinglePluginStepOffTheMainThreadRunsThereAndItsErrorComesBack) {
    CapturedConsole console;
    GuiCorePlugins& plugins = GuiCorePlugins::GetCorePlugins();
    const wxString missing = L"/nonexistent/libMissingGS.so";

    wxString workerError;
    // The error is caught on the worker and kept as text, because it must not leave the thread's
    // function and is compared after the join.
    OnWorker([&] {
        try {
            plugins.LoadPlugin(PluginId_GS, missing);
        } catch (Exception::PluginLoadError& ex) {
            workerError = ex.FormatDiagnosticMessage();
        }
    });
    // The step ran as the main thread's action: its error carries the event's name.
    EXPECT_TRUE(workerError.StartsWith(L"(LoadSinglePluginEvent) ")) << workerError;
    EXPECT_FALSE(plugins.IsLoaded(PluginId_GS));

    // On the main thread the base step runs directly.
    try {
        plugins.LoadPlugin(PluginId_GS, missing);
        ADD_FAILURE() << "no error";
    } catch (Exception::PluginLoadError& ex) {
        // No leading parenthesis means no event name was put in front, so the call did not go
        // through the posted event.
        EXPECT_FALSE(ex.FormatDiagnosticMessage().StartsWith(L"(")) << ex.FormatDiagnosticMessage();
    }
    // Both errors went to their callers only; none was also left with the main thread.
    EXPECT_TRUE(TakeMainThreadErrors().empty());
}

TEST(AppCorePlugins, ACommandLineFileIsUsedOnlyWhenItNamesAnExistingPlainFile) {
    SettingsHome home;
    TempFolder temp;
    const std::string given = temp.Path() + "/libGiven.so";
    std::ofstream(given) << "x";
    struct Case {
        PluginsEnum_t pid;
        std::string path;
        bool used;
    };
    // Only the SPU2 entry names an existing plain file. The other three ids must fall back to the
    // configured path for the same id.
    const Case cases[] = {
        {PluginId_GS, temp.Path(), false},                  // a folder
        {PluginId_PAD, temp.Path() + "/missing.so", false}, // a missing file
        {PluginId_SPU2, given, true},
        {PluginId_CDVD, "", false}, // none given
    };
    for (const Case& c : cases)
        AppOverrides.Filenames[c.pid] =
            c.path.empty() ? wxFileName() : wxFileName(wxString::FromUTF8(c.path));
    wxString files[PluginId_Count];
    CollectPluginFilePaths(files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.used ? wxString::FromUTF8(c.path) : g_Conf->GetPluginFilePath(c.pid),
                  files[c.pid]);
    }
    // The overrides are global, so they are cleared for later tests in the same process.
    for (wxFileName& name : AppOverrides.Filenames)
        name = wxFileName();
}

TEST(AppCorePlugins, EnumerationListsPlainLibraryFilesAsAbsolutePaths) {
    TempFolder temp;
    const std::string root = temp.Path();
    mkdir((root + "/plugins").c_str(), 0755);
    mkdir((root + "/plugins/folder.so").c_str(), 0755);
    // This folder has to exist, or the path through ".." below could not be resolved by the file
    // system.
    mkdir((root + "/other").c_str(), 0755);
    // Only libA.so and libB.so qualify. The others are a hidden file, two with the wrong ending
    // and, from above, a folder whose name ends in .so.
    for (const char* name : {"libA.so", "libB.so", ".hidden.so", "notes.txt", "libC.so.txt"})
        std::ofstream(root + "/plugins/" + name) << "x";

    wxArrayString found;
    // An entry already present shows that the listing appends: the call returns 2 for what it
    // added, while the array then holds 3.
    found.Add(L"kept");
    // A path through "..": every entry comes out absolute and resolved.
    const wxString folder = wxString::FromUTF8(root + "/other/../plugins");
    EXPECT_EQ(2, EnumeratePluginFiles(folder, found));
    // Directory order is not defined, so the entries are sorted before comparing by index; paths
    // starting with a slash sort before "kept".
    found.Sort();
    ASSERT_EQ(3u, found.GetCount());
    EXPECT_EQ(wxString::FromUTF8(root + "/plugins/libA.so"), found[0]);
    EXPECT_EQ(wxString::FromUTF8(root + "/plugins/libB.so"), found[1]);
    EXPECT_EQ(L"kept", found[2]);

    wxArrayString none;
    // A missing folder and an empty name both count as nothing found and leave the array
    // untouched.
    EXPECT_EQ(0, EnumeratePluginFiles(wxString::FromUTF8(root + "/missing"), none));
    EXPECT_EQ(0, EnumeratePluginFiles(wxString(), none));
    EXPECT_TRUE(none.IsEmpty());
}

} // namespace
