// Assertion reports and the debugger trap.

#include "Utilities/Assertions.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Utilities/Console.h"
#include "Utilities/Threading.h"

#include <wx/debug.h>

AssertionHandlerFn* AssertionHandler = nullptr;

namespace {

// Reports in progress on this thread (a handler may itself fail a check).
thread_local int t_assertionsInProgress = 0;

bool DefaultAssertionHandler(const AssertionOrigin& origin, const wxChar* msg) {
    AssertionTrap(origin, msg);
    return false; // the trap has already stopped in the debugger
}

// Parses the "TracerPid:" field of a /proc/<pid>/status text; 0 when absent.
long TracerPidFromStatus(const char* status) {
    const char* field = std::strstr(status, "TracerPid:");
    if (!field) return 0;
    return std::strtol(field + 10, nullptr, 10);
}

// The toolkit's own checks can be reached through outside input (an ini file with a line
// without a key, or a group twice): its default handler would show a dialog or stop the
// program, so its reports are written to the program log as the system's own reports.
void ToolkitAssertionToLog(const wxString& file, int line, const wxString& func,
                           const wxString& cond, const wxString& msg) {
    const wxScopedCharBuffer function = func.utf8_str();
    const AssertionOrigin origin(file.wc_str(), line, func.empty() ? nullptr : function.data(),
                                 cond.empty() ? nullptr : cond.wc_str());
    MainConsole.WriteError(FormatAssertionText(origin, msg.empty() ? nullptr : msg.wc_str()));
}

// Installed during static initialisation, before any configuration file can be read.
const wxAssertHandler_t toolkitDefaultAssertHandler = wxSetAssertHandler(ToolkitAssertionToLog);

} // namespace

wxString FormatAssertionText(const AssertionOrigin& origin, const wxChar* msg) {
    wxString text;
    text << (origin.srcfile ? origin.srcfile : L"") << L"(" << origin.line
         << L") : assertion failed:\n";
    if (origin.function) text << L"    Function:  " << wxString::FromUTF8(origin.function) << L"\n";
    text << L"    Thread:    " << Threading::CurrentThreadName() << L"\n";
    if (origin.condition) text << L"    Condition: " << origin.condition << L"\n";
    if (msg) text << L"    Message:   " << msg << L"\n";
    return text;
}

bool pxIsDebuggerAttached() {
    // Plain system calls: this may run while the heap or the runtime is in a bad state.
    char status[4096];
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t filled = 0;
    while (filled < sizeof(status) - 1) {
        const ssize_t got = read(fd, status + filled, sizeof(status) - 1 - filled);
        if (got <= 0) break;
        filled += size_t(got);
    }
    close(fd);
    status[filled] = 0;
    return TracerPidFromStatus(status) != 0;
}

void pxTrapIntoDebugger() {
    if (pxIsDebuggerAttached()) {
        raise(SIGTRAP);
        return;
    }
    std::abort();
}

void AssertionTrap(const AssertionOrigin& origin, const wxChar* msg) {
    const wxString report = FormatAssertionText(origin, msg);
    if (pxIsDebuggerAttached()) {
        WriteToDebugger(report);
        raise(SIGTRAP);
        return;
    }
    // No debugger would catch the breakpoint: leave the report where it can be read and end.
    MainConsole.WriteError(report);
    std::fputs(report.utf8_str().data(), stderr);
    std::fflush(stderr);
    std::abort();
}

bool pxOnAssert(const AssertionOrigin& origin, const wxChar* msg) {
    struct InProgress {
        InProgress() { ++t_assertionsInProgress; }
        ~InProgress() { --t_assertionsInProgress; }
    } inProgress;

    if (t_assertionsInProgress > 2) return false;
    AssertionHandlerFn* handler = AssertionHandler ? AssertionHandler : DefaultAssertionHandler;
    if (handler(origin, msg)) pxTrapIntoDebugger();
    return false;
}

bool pxOnAssert(const AssertionOrigin& origin, const wxString& msg) {
    return pxOnAssert(origin, msg.wc_str());
}

bool pxOnAssert(const AssertionOrigin& origin, const char* msg) {
    if (!msg) return pxOnAssert(origin, static_cast<const wxChar*>(nullptr));
    return pxOnAssert(origin, wxString::FromUTF8(msg).wc_str());
}
