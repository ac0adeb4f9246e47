// The start-up's game database loader: it loads on its own thread, an exit that begins while
// it loads waits for the load, and the ended thread is deleted on the main thread later.
// Another holder of the database's lock makes the load last until the test lets it go.

#include "GuiTest.h"

#include "App.h"
#include "AppStatusEvents.h"
#include "GameDatabaseLoader.h"

#include "System/GameDatabase.h"

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/cmdline.h>

namespace {

// The application object without its start-up: the helpers' handlers (the deferred
// deletion among them) and the game database it owns, with the lock its load takes.
class LoaderTestApp : public OrlixApp {
public:
    bool OnInit() override { return wxAppWithHelpers::OnInit(); }
    void OnInitCmdLine(wxCmdLineParser&) override {}
    bool OnCmdLineParsed(wxCmdLineParser&) override { return true; }
    Threading::Mutex& GameDatabaseLock() { return m_gameDbLock; }
};

LoaderTestApp& App() {
    return static_cast<LoaderTestApp&>(*GetOrlixApp());
}

// The application's game database file, for the scope.
class DatabaseFile {
public:
    explicit DatabaseFile(const std::string& text)
        : m_path(wxString::FromUTF8((m_folder.Path() + "/GameIndex.dbf").c_str())) {
        WriteText(m_path, text);
        OrlixApp::GameDatabaseFile = m_path;
    }
    ~DatabaseFile() { OrlixApp::GameDatabaseFile.clear(); }

private:
    static void WriteText(const wxString& path, const std::string& text) {
        std::ofstream out(path.fn_str(), std::ios::binary);
        out << text;
    }
    TempFolder m_folder;
    wxString m_path;
};

const char Database[] = "-- the test's game database\n"
                        "Serial = SLUS-20001\n"
                        "Name   = First Game\n"
                        "Serial = SLES-50001\n"
                        "Name   = Second Game\n";

// A loader that tells where its task ran and when it was deleted.
class ObservedLoader : public GameDatabaseLoader {
public:
    std::atomic<bool> ranOnItsThread{false};
    static std::atomic<int> deletions;
    static std::atomic<bool> deletedOnMainThread;
    ~ObservedLoader() override {
        deletedOnMainThread = wxThread::IsMain();
        ++deletions;
    }

protected:
    void RunTask() override {
        ranOnItsThread = Threading::CurrentThread() == this && !wxThread::IsMain();
        GameDatabaseLoader::RunTask();
    }
};
std::atomic<int> ObservedLoader::deletions{0};
std::atomic<bool> ObservedLoader::deletedOnMainThread{false};

TEST(GameDatabaseLoader, LoadsOnItsThreadHoldsTheExitUntilLoadedAndIsDeletedLater) {
    DatabaseFile database(Database);
    ObservedLoader::deletions = 0;
    // Another holder of the database lock keeps the load waiting until the exit begins.
    std::promise<void> held, exitBegins;
    std::thread holder([&] {
        Threading::ScopedMutexLock lock(App().GameDatabaseLock());
        held.set_value();
        exitBegins.get_future().wait();
    });
    held.get_future().wait();

    ObservedLoader* loader = new ObservedLoader();
    loader->Start();
    // The task runs on the loader's own thread; this thread goes on meanwhile.
    ASSERT_TRUE(RunLoopUntil([&] { return loader->ranOnItsThread.load(); }));
    EXPECT_TRUE(loader->IsRunning());

    // The exit's status holds until the load has ended.
    exitBegins.set_value();
    DispatchAppStatus(AppStatus_Exiting);
    EXPECT_FALSE(loader->IsRunning());
    holder.join();
    EXPECT_EQ(2, App().OpenGameDatabase().GetGameCount());

    // The ended thread is deleted by the main thread's loop, not by the thread itself.
    EXPECT_EQ(0, ObservedLoader::deletions.load());
    ASSERT_TRUE(RunLoopUntil([] { return ObservedLoader::deletions.load() == 1; }));
    EXPECT_TRUE(ObservedLoader::deletedOnMainThread);
}

} // namespace

wxAppConsole* CreateGuiTestApp() {
    return new LoaderTestApp;
}
