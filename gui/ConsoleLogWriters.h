#pragma once

// The writers that put log text into the program log window (and the log file), the
// application's hold on that window, the toolkit's log routed into the console, and the
// redirection of the standard streams into the log.

#include "Utilities/Console.h"
#include "Utilities/Threading.h"

#include <cstdio>

#include <wx/log.h>

class ConsoleLog;
class PipeRedirection;

// Debugger (standard error of a tracer) plus the window; the file plus the window. The
// window half writes in the calling thread's colour.
extern const ConsoleWriterTable ConsoleWriter_Window;
extern const ConsoleWriterTable ConsoleWriter_WindowAndFile;

// The application's program-log mutex and its pointer to the log window. The pointer is
// set and cleared on the main thread under the mutex, so that a writer holding the lock
// never reaches a window that is going away.
Threading::Mutex& ProgramLogMutex();
// Main thread: the window, or null.
ConsoleLog* GetProgramLogWindow();
// Main thread; takes the mutex.
void SetProgramLogWindow(ConsoleLog* log);
// The window is going (main thread): when it is the application's, the application forgets
// it and the writer without the window (file or debugger) is installed.
void ProgramLogWindowGone(ConsoleLog* log);

// A writer's hold on the window: off the main thread it holds the program-log mutex; on
// the main thread (which alone changes the pointer) it holds nothing.
class ConsoleLogLock {
public:
    ConsoleLogLock();
    ~ConsoleLogLock();
    ConsoleLogLock(const ConsoleLogLock&) = delete;
    ConsoleLogLock& operator=(const ConsoleLogLock&) = delete;
    ConsoleLog* Window() const;

private:
    bool m_locked;
};

// The toolkit's log records into MainConsole: errors, warnings and messages as lines
// prefixed "[wx] " (info only while the toolkit logs verbosely), debug and trace records
// to the debugger; status and progress records give nothing.
class ToolkitLogForwarder : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
};

// Redirects stdout or stderr into the log; on a failure writes the diagnostic as an error
// line and returns null, the stream left as it was.
PipeRedirection* NewPipeRedirection(FILE* stream);
