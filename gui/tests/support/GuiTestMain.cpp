#include "GuiTest.h"

#include "App.h"
#include "DialogAnswers.h"

#include "Utilities/Exceptions.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

extern char** environ;

namespace {

// ---- the private display ----

pid_t xvfbPid = 0;

// The server is asked to end, and killed when it has not within a few seconds: on its way
// out it may wait to hand output to this program, which no longer reads its connection.
void StopXvfb() {
    if (xvfbPid <= 0) return;
    kill(xvfbPid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(xvfbPid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(xvfbPid, SIGKILL);
            waitpid(xvfbPid, nullptr, 0);
            break;
        }
        usleep(10000);
    }
    xvfbPid = 0;
}

// Starts Xvfb on a free display it picks itself (-displayfd) and points DISPLAY at it.
bool StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // The display server goes when the test program goes, however it ends.
        setpgid(0, 0);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    xvfbPid = pid;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        StopXvfb();
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

// ---- every thread's stack when a test hangs, crashes or ends the program early ----

// gdb, where the machine has it, attaches to this process and prints the stacks on stderr.
// The arguments are built before any trouble: the printer also runs in a signal handler,
// where only plain system calls are safe.
char stackPrinterPid[16];
const char* stackPrinterArgs[] = {"gdb", "-q", "-batch", "-nx", "-p", stackPrinterPid,
                                  "-ex", "thread apply all bt 40", nullptr};

void PrintAllStacks() {
    const pid_t child = fork();
    if (child == 0) {
        dup2(2, 1);
        execvp(stackPrinterArgs[0], const_cast<char**>(stackPrinterArgs));
        _exit(127);
    }
    if (child > 0) waitpid(child, nullptr, 0);
}

// Installed before the application's page-fault handler, which hands a fault it does not
// own to the action it found: this one prints the stacks, then the fault ends the program.
void OnFatalSignal(int sig) {
    static const char text[] = "GUI test: fatal signal, the stacks of every thread follow\n";
    if (write(2, text, sizeof(text) - 1) < 0) {}
    PrintAllStacks();
    signal(sig, SIG_DFL);
    raise(sig);
}

// An exit while a test runs (a library giving up on the display, say) skips the test's
// report: the stacks show who called it.
void OnEarlyExit() {
    if (!::testing::UnitTest::GetInstance()->current_test_info()) return;
    fprintf(stderr, "GUI test: the program exits inside a test, the stacks follow\n");
    fflush(stderr);
    PrintAllStacks();
}

void InstallStackPrinters() {
    snprintf(stackPrinterPid, sizeof(stackPrinterPid), "%d", int(getpid()));
    // A child may attach to its parent even where the kernel limits tracing to descendants.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer build keeps the sanitizer's own report of a fault.
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        signal(sig, OnFatalSignal);
#endif
    atexit(OnEarlyExit);
}

// ---- the watchdog: a hung GUI test ends with a message instead of running on ----

std::mutex watchdogLock;
std::condition_variable watchdogDone;
bool programDone = false;
// Joined at the end: a detached watchdog could still be waiting when the exit destroys
// the condition it waits on.
std::thread watchdog;

void StartWatchdog() {
    int seconds = 240;
    if (const char* text = getenv("ORLIX_GUI_WATCHDOG")) seconds = std::max(1, atoi(text));
    watchdog = std::thread([seconds] {
        std::unique_lock<std::mutex> locker(watchdogLock);
        if (watchdogDone.wait_for(locker, std::chrono::seconds(seconds),
                                  [] { return programDone; }))
            return;
        fprintf(stderr, "GUI test watchdog: the program did not end within %d s\n", seconds);
        fflush(stderr);
        PrintAllStacks();
        if (xvfbPid > 0) kill(xvfbPid, SIGKILL);
        _exit(124);
    });
}

void StopWatchdog() {
    {
        std::lock_guard<std::mutex> locker(watchdogLock);
        programDone = true;
        watchdogDone.notify_all();
    }
    if (watchdog.joinable()) watchdog.join();
}

// ---- toolkit assertions fail the test instead of opening a dialog ----

void OnToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
    ADD_FAILURE() << "toolkit assertion at " << file.utf8_str() << ":" << line << " in "
                  << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

void OnUnansweredDialog(const wxString& title, const wxString& text) {
    ADD_FAILURE() << "a dialog without a scripted answer was shown: \"" << title.utf8_str()
                  << "\": " << text.utf8_str();
}

std::mutex errorsLock;
std::vector<wxString> mainThreadErrors;

bool HasArg(int argc, char** argv, const char* prefix) {
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], prefix, strlen(prefix)) == 0) return true;
    return false;
}

} // namespace

__attribute__((weak)) wxAppConsole* CreateGuiTestApp() {
    return new GuiTestApp();
}

void GuiTestApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                                  wxEvent& event) const {
    try {
        wxAppWithHelpers::CallEventHandler(handler, functor, event);
    } catch (Exception::BaseException& ex) {
        RecordMainThreadError(ex.FormatDiagnosticMessage());
    } catch (std::runtime_error& ex) {
        RecordMainThreadError(Exception::RuntimeError(ex).FormatDiagnosticMessage());
    }
}

void RecordMainThreadError(const wxString& text) {
    std::lock_guard<std::mutex> locker(errorsLock);
    mainThreadErrors.push_back(text);
}

std::vector<wxString> TakeMainThreadErrors() {
    std::lock_guard<std::mutex> locker(errorsLock);
    std::vector<wxString> taken;
    taken.swap(mainThreadErrors);
    return taken;
}

std::vector<wxString> WaitForMainThreadErrors(size_t count, int timeoutMs) {
    std::vector<wxString> errors;
    RunLoopUntil(
        [&] {
            for (const wxString& e : TakeMainThreadErrors())
                errors.push_back(e);
            return errors.size() >= count;
        },
        timeoutMs);
    return errors;
}

bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    wxAppConsole* app = wxAppConsole::GetInstance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool reached = false;
    wxTimer poll;
    // Each check is followed by a pause of its own: a repeating timer whose check takes
    // longer than its period (a big text control on a loaded machine) is due again at once,
    // and the toolkit then never reaches its idle work, where the queued events run. The
    // timer goes on after an exit request too: one made while a nested loop (a modal
    // dialog's) is the active one does not end this loop, and is made again.
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!reached && done()) reached = true;
        if (reached || std::chrono::steady_clock::now() >= deadline) app->ExitMainLoop();
        poll.StartOnce(5);
    });
    poll.StartOnce(5);
    app->MainLoop();
    poll.Stop();
    return reached || done();
}

void RunInLoop(const std::function<void()>& body) {
    bool ran = false;
    wxAppConsole* app = wxAppConsole::GetInstance();
    app->CallAfter([&] {
        body();
        ran = true;
        app->ExitMainLoop();
    });
    app->MainLoop();
    EXPECT_TRUE(ran);
}

ScriptedAnswers::ScriptedAnswers(const wxString& script) {
    m_hadScript = wxGetEnv(L"ORLIX_DIALOG_ANSWERS", &m_saved);
    wxSetEnv(L"ORLIX_DIALOG_ANSWERS", script);
    DialogAnswers::Reload();
}

ScriptedAnswers::ScriptedAnswers(Unset) {
    m_hadScript = wxGetEnv(L"ORLIX_DIALOG_ANSWERS", &m_saved);
    wxUnsetEnv(L"ORLIX_DIALOG_ANSWERS");
    DialogAnswers::Reload();
}

ScriptedAnswers::~ScriptedAnswers() {
    if (m_hadScript)
        wxSetEnv(L"ORLIX_DIALOG_ANSWERS", m_saved);
    else
        wxUnsetEnv(L"ORLIX_DIALOG_ANSWERS");
    DialogAnswers::Reload();
}

wxString Screenshot(const wxString& name, unsigned long xWindow) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = ORLIX_GUI_SCREENSHOT_DIR;
    mkdir(folder.c_str(), 0755);
    if (info) {
        folder += "/" + std::string(info->test_suite_name()) + "." + info->name();
        mkdir(folder.c_str(), 0755);
    }
    const std::string path = folder + "/" + std::string(name.utf8_str()) + ".png";
    int status = -1;
    RunTool({"import", "-window", xWindow ? std::to_string(xWindow) : std::string("root"), path},
            &status);
    return status == 0 ? wxString::FromUTF8(path.c_str()) : wxString();
}

// --------------------------------------------------------------------------------------
//  Outside programs
// --------------------------------------------------------------------------------------

namespace {

// Argument vectors are built before fork: between fork and exec the child of a threaded
// program may only make plain system calls.
std::vector<char*> ArgPointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::string RunTool(const std::vector<std::string>& argv, int* exitCode) {
    int fds[2];
    if (argv.empty() || pipe(fds) != 0) {
        if (exitCode) *exitCode = -1;
        return std::string();
    }
    std::vector<char*> args = ArgPointers(argv);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof(buffer))) > 0)
        output.append(buffer, size_t(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return output;
}

ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& env)
    : m_pid(-1), m_reaped(false) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& added : env)
            replaced = replaced || text.compare(0, added.first.size() + 1, added.first + "=") == 0;
        if (!replaced) environment.push_back(text);
    }
    for (const auto& added : env)
        environment.push_back(added.first + "=" + added.second);
    std::vector<char*> args = ArgPointers(argv);
    std::vector<char*> envp = ArgPointers(environment);
    m_pid = fork();
    if (m_pid == 0) {
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
}

ChildProgram::~ChildProgram() {
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::vector<std::string> ChildProgram::ThreadNames() const {
    std::vector<std::string> names;
    const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool ChildProgram::WaitForThread(const std::string& name, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        for (const std::string& thread : ThreadNames())
            if (thread == name) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void ChildProgram::Signal(int sig) {
    if (m_pid > 0 && !m_reaped) kill(m_pid, sig);
}

bool ChildProgram::WaitForExit(int timeoutMs, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int raw = 0;
        const pid_t done = waitpid(m_pid, &raw, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/orlix-gui-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? made : "";
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) RunTool({"rm", "-rf", m_path});
}

// --------------------------------------------------------------------------------------
//  main
// --------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery lists the tests without a display.
    if (HasArg(argc, argv, "--gtest_list_tests") || ::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    InstallStackPrinters();
    StartWatchdog();
    setenv("GDK_BACKEND", "x11", 1);
    if (!getenv("DISPLAY") && !StartXvfb()) {
        fprintf(stderr, "GUI tests: no DISPLAY and Xvfb could not be started\n");
        StopWatchdog();
        return 1;
    }
    // Every dialog is answered by the script; one it does not list fails the test.
    if (!getenv("ORLIX_DIALOG_ANSWERS")) setenv("ORLIX_DIALOG_ANSWERS", "", 1);
    DialogAnswers::Reload();
    DialogAnswers::SetUnlistedHandler(OnUnansweredDialog);
    wxSetAssertHandler(OnToolkitAssert);
    // The test's report stays on its own streams; the real program (a child) redirects.
    OrlixApp::RedirectStdStreams = false;

    wxApp::SetInstance(CreateGuiTestApp());
    int result = 1;
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "GUI tests: the toolkit could not start\n");
    } else {
        wxAppConsole* app = wxAppConsole::GetInstance();
        if (app->CallOnInit()) {
            result = RUN_ALL_TESTS();
            app->OnExit();
        } else {
            fprintf(stderr, "GUI tests: the application's start-up failed\n");
        }
        wxEntryCleanup();
    }
    StopXvfb();
    StopWatchdog();
    return result;
}
