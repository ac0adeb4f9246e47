/*
 * Sends console text to two places: first to the debugger or the log file, then to the log window
 * through WriteToWindow. Each window write takes the lock, looks the window up, queues the text
 * and, if the window asks for it, wakes the main event queue once the lock is gone. With no
 * window, only the first half takes effect. The toolkit's log records go into the same console,
 * and a failed stream redirection is reported there.
 */
#include "ConsoleLogWriters.h"

#include "ConsoleLogFrame.h"
#include "ConsoleWriters.h"
#include "wxAppWithHelpers.h"

#include "Utilities/Exceptions.h"
#include "Utilities/PipeRedirection.h"

// --------------------------------------------------------------------------------------
//  The application's hold on the window
// --------------------------------------------------------------------------------------

namespace {

// Never destroyed: writers on other threads may still take it while the process ends.
Threading::Mutex& LogMutex() {
    static Threading::Mutex* mutex = new Threading::Mutex();
    return *mutex;
}

ConsoleLog* s_programLog = nullptr;

} // namespace

Threading::Mutex& ProgramLogMutex() {
    return LogMutex();
}

ConsoleLog* GetProgramLogWindow() {
    return s_programLog;
}

void SetProgramLogWindow(ConsoleLog* log) {
    Threading::ScopedMutexLock lock(LogMutex());
    s_programLog = log;
}

void ProgramLogWindowGone(ConsoleLog* log) {
    // A window that is not the application's must not unhook the one that is. The pointer is
    // cleared before the writer is changed: a thread still inside a window writer then gets null
    // from the lock and skips the window half.
    if (!log || s_programLog != log) return;
    SetProgramLogWindow(nullptr);
    InstallConsoleWriter(emuLog ? ConsoleWriter_File : DebuggerWriter);
}

// A writer can wait in Write for a flush while it holds this mutex. The flush runs on the main
// thread, so a main-thread write that took the mutex would block the very thing the writer waits
// for.
ConsoleLogLock::ConsoleLogLock() : m_locked(!Threading::IsMainThread()) {
    if (m_locked) LogMutex().AcquireWithoutYield();
}

ConsoleLogLock::~ConsoleLogLock() {
    if (m_locked) LogMutex().Release();
}

ConsoleLog* ConsoleLogLock::Window() const {
    return s_programLog;
}

// --------------------------------------------------------------------------------------
//  The window writers
// --------------------------------------------------------------------------------------

namespace {

enum class Ping { AfterHoldBack, Never };

void WriteToWindow(const wxString& text, bool newline, Ping ping) {
    // The lock's scope ends before the ping, since Write wants the caller's locks released first.
    bool mustPing = false;
    {
        ConsoleLogLock lock;
        if (ConsoleLog* log = lock.Window())
            mustPing =
                newline ? log->Newline() : log->Write(ConsoleWriterTable::CurrentColor(), text);
    }
    if (mustPing && ping == Ping::AfterHoldBack) {
        if (wxAppWithHelpers* app = GetAppWithHelpers()) app->PingEventQueue();
    }
}

void Window_WriteText(const wxString& text) {
    DebuggerWriter.WriteText(text);
    WriteToWindow(text, false, Ping::AfterHoldBack);
}
void Window_WriteTextLine(const wxString& text) {
    // Text and line end go to the window in one write; two would let another thread's text in
    // between.
    DebuggerWriter.WriteTextLine(text);
    WriteToWindow(text + L"\n", false, Ping::AfterHoldBack);
}
// A redirect reader never pings: the main thread may itself be blocked writing to the
// redirected stream, waiting for this very reader to drain the pipe.
void Window_WriteRedirected(const wxString& text) {
    DebuggerWriter.WriteText(text);
    WriteToWindow(text, false, Ping::Never);
}
void Window_WriteNewline() {
    DebuggerWriter.WriteNewline();
    WriteToWindow(wxEmptyString, true, Ping::AfterHoldBack);
}

void WindowAndFile_WriteText(const wxString& text) {
    // The file comes first, so a line is already written there when the window holds its writer
    // back.
    ConsoleWriter_File.WriteText(text);
    WriteToWindow(text, false, Ping::AfterHoldBack);
}
void WindowAndFile_WriteTextLine(const wxString& text) {
    ConsoleWriter_File.WriteTextLine(text);
    WriteToWindow(text + L"\n", false, Ping::AfterHoldBack);
}
void WindowAndFile_WriteRedirected(const wxString& text) {
    ConsoleWriter_File.WriteText(text);
    WriteToWindow(text, false, Ping::Never);
}
void WindowAndFile_WriteNewline() {
    ConsoleWriter_File.WriteNewline();
    WriteToWindow(wxEmptyString, true, Ping::AfterHoldBack);
}

// Nothing to store: WriteToWindow reads the calling thread's colour at each write.
void Window_SetColor(ConsoleColor) {}

// Posted under the lock, so that the window cannot go while the event is queued to it.
void Window_SetTitle(const wxString& title) {
    ConsoleLogLock lock;
    if (ConsoleLog* log = lock.Window()) {
        wxCommandEvent* evt = new wxCommandEvent(ConsoleLogTitleEvent, log->GetId());
        evt->SetString(title);
        // wxQueueEvent takes ownership of the event, so it is not deleted here.
        wxQueueEvent(log, evt);
    }
}

} // namespace

const ConsoleWriterTable ConsoleWriter_Window = {
    Window_WriteText,
    Window_WriteTextLine,
    Window_SetColor,
    Window_WriteRedirected,
    Window_WriteNewline,
    Window_SetTitle,
    0,
};

const ConsoleWriterTable ConsoleWriter_WindowAndFile = {
    WindowAndFile_WriteText,
    WindowAndFile_WriteTextLine,
    Window_SetColor,
    WindowAndFile_WriteRedirected,
    WindowAndFile_WriteNewline,
    Window_SetTitle,
    0,
};

// --------------------------------------------------------------------------------------
//  ToolkitLogForwarder
// --------------------------------------------------------------------------------------

void ToolkitLogForwarder::DoLogRecord(wxLogLevel level, const wxString& msg,
                                      const wxLogRecordInfo& info) {
    switch (level) {
    case wxLOG_Error:
        MainConsole.WriteError(L"[wx] " + msg);
        break;
    case wxLOG_Warning:
        MainConsole.WriteWarning(L"[wx] " + msg);
        break;
    case wxLOG_Message:
        MainConsole.WriteLine(L"[wx] " + msg);
        break;
    case wxLOG_Info:
        if (GetVerbose()) MainConsole.WriteLine(L"[wx] " + msg);
        break;
    case wxLOG_Debug:
    case wxLOG_Trace: {
        // These records bypass MainConsole, so the time stamp and the line end are added by hand.
        wxString stamp;
        TimeStampMS(&stamp, info.timestampMS);
        WriteToDebugger(stamp + msg + L"\n");
        break;
    }
    default:
        break;
    }
}

// --------------------------------------------------------------------------------------
//  NewPipeRedirection
// --------------------------------------------------------------------------------------

PipeRedirection* NewPipeRedirection(FILE* stream) {
    const wxChar* name = stream == stderr ? L"STDERR" : L"STDOUT";
    try {
        // The inner handlers only prepare the exception; the outer one reports it. A
        // BaseThreadError is turned into a RuntimeError with the same messages so that the outer
        // handler takes it, and it gets no stream name. Other exceptions are changed in place and
        // rethrown with their own type, so one that is not a RuntimeError reaches the caller.
        try {
            PipeRedirection* redirection = new PipeRedirection(stream);
            // Unbuffered, as the standard error is: text printed without a line end or a
            // flush reaches the log at once instead of waiting in the stream's buffer.
            setvbuf(stream, nullptr, _IONBF, 0);
            return redirection;
        } catch (Exception::BaseThreadError& ex) {
            Exception::RuntimeError error;
            error.SetDiagMsg(ex.DiagMsg);
            error.SetUserMsg(ex.UserMsg);
            throw error;
        } catch (Exception::BaseException& ex) {
            ex.DiagMsg = wxString(name) + L" Redirection Init failed: " + ex.DiagMsg;
            throw;
        }
    } catch (Exception::RuntimeError& ex) {
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
    }
    return nullptr;
}
