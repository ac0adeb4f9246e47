#pragma once

// Shared helpers of the thread, lock and event tests: a console writer that records lines
// with their colour, the thread log switch, and a hard time-out for the whole test.

#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <string>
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

}  // namespace ThreadingTestSupport
