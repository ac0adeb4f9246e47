#pragma once

// Shared helpers of the thread, lock and event tests: a console writer that records lines
// with their colour, the thread log switch, and a hard time-out for the whole test.

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/string.h>

#include "Utilities/Console.h"
#include "Utilities/Threading.h"

namespace ThreadingTestSupport {

struct LoggedLine {
    int color;
    wxString text;
};

// Records every line written through the console while it exists.
class LogCapture {
public:
    LogCapture() : m_previous(GetInstalledConsoleWriter()) {
        Clear();
        InstallConsoleWriter(Writer());
    }
    ~LogCapture() { InstallConsoleWriter(m_previous); }

    static std::vector<LoggedLine> Lines() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Store();
    }
    static void Clear() {
        std::lock_guard<std::mutex> lock(Mutex());
        Store().clear();
    }
    // Lines that contain the text.
    static std::vector<LoggedLine> Matching(const wxString& text) {
        std::vector<LoggedLine> found;
        for (const LoggedLine& line : Lines())
            if (line.text.Contains(text))
                found.push_back(line);
        return found;
    }
    static size_t Count(const wxString& text) { return Matching(text).size(); }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<LoggedLine>& Store() {
        static std::vector<LoggedLine> lines;
        return lines;
    }
    static int& ThreadColor() {
        static thread_local int color = Color_Default;
        return color;
    }
    static void Append(const wxString& text) {
        std::lock_guard<std::mutex> lock(Mutex());
        Store().push_back({ThreadColor(), text});
    }
    static void WriteText(const wxString& text) { Append(text); }
    static void WriteTextLine(const wxString& text) { Append(text); }
    static void SetColor(ConsoleColor color) { ThreadColor() = color; }
    static void WriteFromStdout(const wxString& text) { Append(text); }
    static void WriteNewline() { Append(wxString()); }
    static void SetTitle(const wxString&) {}
    static const ConsoleWriterTable& Writer() {
        static const ConsoleWriterTable table = {WriteText, WriteTextLine, SetColor,
                                                 WriteFromStdout, WriteNewline, SetTitle, 0};
        return table;
    }

    ConsoleWriterTable m_previous;
};

// Switches the thread log source on for a test.
class ScopedThreadLog {
public:
    ScopedThreadLog() : m_prev(ThreadLog.Enabled.load()) { ThreadLog.Enabled.store(true); }
    ~ScopedThreadLog() { ThreadLog.Enabled.store(m_prev); }

private:
    bool m_prev;
};

// Ends the whole test program when a test runs longer than its limit, so that a deadlock
// fails in CI instead of hanging it.
class HardTimeout {
public:
    explicit HardTimeout(unsigned seconds) {
        signal(SIGALRM, &HardTimeout::Expired);
        alarm(seconds);
    }
    ~HardTimeout() { alarm(0); }

private:
    static void Expired(int) {
        static const char msg[] = "\n*** hard time-out: the test deadlocked ***\n";
        ssize_t ignored = write(2, msg, sizeof(msg) - 1);
        (void)ignored;
        _exit(124);
    }
};

// A plain (non-kxThread) thread. Join waits for the function to finish through a semaphore
// rather than pthread_join, which the race checker on this platform cannot follow.
class ForeignThread {
public:
    explicit ForeignThread(std::function<void()> fn) : m_state(std::make_shared<State>()) {
        m_state->fn = std::move(fn);
        std::shared_ptr<State> state = m_state;
        std::thread([state] {
            state->fn();
            state->done.Post();
        }).detach();
    }
    ~ForeignThread() { Join(); }
    ForeignThread(const ForeignThread&) = delete;
    ForeignThread& operator=(const ForeignThread&) = delete;

    void Join() {
        if (m_joined)
            return;
        m_joined = true;
        if (!m_state->done.WaitWithoutYield(wxTimeSpan::Milliseconds(20000))) {
            static const char msg[] = "\n*** hard time-out: a test thread never finished ***\n";
            ssize_t ignored = write(2, msg, sizeof(msg) - 1);
            (void)ignored;
            _exit(124);
        }
    }

private:
    struct State {
        std::function<void()> fn;
        Threading::Semaphore done;
    };
    std::shared_ptr<State> m_state;
    bool m_joined = false;
};

// Runs fn on a plain thread and waits for it.
inline void OnWorker(const std::function<void()>& fn) { ForeignThread(fn).Join(); }

}  // namespace ThreadingTestSupport
