// Console writers: the dispatching MainConsole and DiagConsole, the built-in debugger and
// buffering writers, the formatted line writers with the per-thread colour and indent, the
// scope objects and the log-file text writer.

#include "Utilities/Console.h"

#include <atomic>
#include <list>
#include <mutex>

#include <wx/log.h>

#include "Utilities/Assertions.h"
#include "Utilities/PipeRedirection.h"

#include <unistd.h>

#include <cerrno>

// Carries console text from the emulator's threads to one exchangeable writer, and text for the
// log file to emuLog. MainConsole and DiagConsole hold only forwarding functions, which look up
// the installed table on each call. The formatted line writers build the text, set the thread's
// colour for the length of the line, add the indent and then call the table's WriteTextLine. The
// process shares the installed table pointer and the text buffer, while colour and indent belong
// to each thread. Until InstallConsoleWriter is called, output goes to DebuggerWriter; text
// collected by BufferingWriter waits for the next install of a different writer.
FILE* emuLog = nullptr;

namespace {
// Relaxed order is enough because the flag guards no other data; a thread may go on seeing the old
// value for a moment after a change.
std::atomic<bool> s_develLog{false};
} // namespace

bool IsDevelLogEnabled() { return s_develLog.load(std::memory_order_relaxed); }
void SetDevelLogEnabled(bool enabled) { s_develLog.store(enabled, std::memory_order_relaxed); }

// -------------------------------------------------------------------------------------
// Per-thread colour and indent
// -------------------------------------------------------------------------------------

namespace {

// Kept per thread, so that a colour or indent scope on one thread does not alter lines written by
// another. Each thread starts with no indent and Color_Default.
struct ConsoleThreadState {
    s32 indent = 0;
    ConsoleColor color = Color_Default;
};

thread_local ConsoleThreadState t_console;

} // namespace

// -------------------------------------------------------------------------------------
// Built-in writers
// -------------------------------------------------------------------------------------

void WriteToDebugger(const wxString& text) {
    // Asked of the system once; a debugger attached later is not noticed.
    static const bool attached = pxIsDebuggerAttached();
    if (!attached) return;
    // The standard error the process started with: once stderr is redirected into the log,
    // writing to it would hand every line back to the log, for ever.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const int fd = GetOriginalStdStreamFd(STDERR_FILENO);
    const char* data = utf8.data();
    size_t left = utf8.length();
    // write may take only part of the text. With 10 bytes left and 6 taken, the next round sends
    // the last 4 from data + 6.
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        // A signal that interrupts the call before anything was written is no failure, so the same
        // bytes are tried again. Any other error, or a result of 0, drops the rest of the text
        // without a report, since reporting it would mean logging again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= size_t(written);
    }
}

static void Debugger_WriteText(const wxString& text) {
    WriteToDebugger(text);
}
static void Debugger_WriteTextLine(const wxString& text) {
    WriteToDebugger(text + L"\n");
}
static void Debugger_WriteNewline() {
    WriteToDebugger(L"\n");
}
// These do-nothing functions fill the slots a writer has no use for, so that a call straight
// through the table never meets a null pointer.
static void Nothing_SetColor(ConsoleColor) {}
static void Nothing_WriteText(const wxString&) {}
static void Nothing_WriteNewline() {}

// The writer in force at start-up. Colours, titles and text handed to WriteFromStdout are dropped;
// the rest goes to WriteToDebugger, which discards it when no debugger was found.
const ConsoleWriterTable DebuggerWriter = {Debugger_WriteText,
                                           Debugger_WriteTextLine,
                                           Nothing_SetColor,
                                           Nothing_WriteText,
                                           Debugger_WriteNewline,
                                           Nothing_WriteText,
                                           0};

namespace {

// The installed writer. It points at a table that never changes or goes away, so that a
// writing thread can use the table it loaded while another thread installs a new one.
std::atomic<const ConsoleWriterTable*> s_installed{&DebuggerWriter};

// Held while text is appended to the console buffer and while the buffer is handed over.
// Recursive: a writer receiving the hand-over may itself log.
std::recursive_mutex& BufferLock() {
    // Made at the first use and never freed, so that static constructors can already log and
    // threads still writing during exit find a live lock.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Never destroyed: threads may still write while static objects are destroyed at exit.
wxString& ConsoleBuffer() {
    static wxString* buffer = new wxString;
    return *buffer;
}

// The acquire load pairs with the release store in InstallConsoleWriter: a thread that sees a new
// pointer also sees the complete table behind it.
const ConsoleWriterTable& Installed() {
    return *s_installed.load(std::memory_order_acquire);
}

} // namespace

static void Buffering_Append(const wxString& text, bool newline);

static void Buffering_WriteText(const wxString& text) {
    Buffering_Append(text, false);
}
static void Buffering_WriteTextLine(const wxString& text) {
    Buffering_Append(text, true);
}

// Keeps text only. Colour and title changes made while this writer is installed are not replayed
// later, and text from WriteFromStdout joins the buffer like ordinary text.
const ConsoleWriterTable BufferingWriter = {Buffering_WriteText,
                                            Buffering_WriteTextLine,
                                            Nothing_SetColor,
                                            Buffering_WriteText,
                                            Nothing_WriteNewline,
                                            Nothing_WriteText,
                                            0};

static void Buffering_Append(const wxString& text, bool newline) {
    {
        // The test and the append must share one hold of the lock. InstallConsoleWriter empties
        // the buffer and switches writers under the same lock, so text either gets in before the
        // hand-over or finds the new writer installed.
        std::lock_guard<std::recursive_mutex> lock(BufferLock());
        if (Installed().SameWriter(BufferingWriter)) {
            wxString& buffer = ConsoleBuffer();
            buffer += text;
            if (newline) buffer += L"\n";
            return;
        }
    }
    // Another writer was installed after this thread chose the buffering one: the text
    // goes on to it rather than into a buffer that nobody will hand over again.
    const ConsoleWriterTable& current = Installed();
    if (newline)
        current.WriteTextLine(text);
    else
        current.WriteText(text);
}

// -------------------------------------------------------------------------------------
// The dispatching globals
// -------------------------------------------------------------------------------------

static void Dispatch_WriteText(const wxString& text) {
    // Installed() is read once and the function pointer kept, so the null test and the call
    // concern the same table even if another thread installs a writer in between. An operation
    // whose slot is null is skipped.
    if (auto op = Installed().WriteText) op(text);
}
static void Dispatch_WriteTextLine(const wxString& text) {
    if (auto op = Installed().WriteTextLine) op(text);
}
static void Dispatch_SetColor(ConsoleColor color) {
    if (auto op = Installed().SetColor) op(color);
}
static void Dispatch_WriteFromStdout(const wxString& text) {
    if (auto op = Installed().WriteFromStdout) op(text);
}
static void Dispatch_WriteNewline() {
    if (auto op = Installed().WriteNewline) op();
}
static void Dispatch_SetTitle(const wxString& title) {
    if (auto op = Installed().SetTitle) op(title);
}

// Both globals forward every operation to the installed writer. constexpr keeps them
// constant-initialised, so that static constructors of other files may already log.
static constexpr ConsoleWriterTable DispatchingTable = {Dispatch_WriteText,
                                                        Dispatch_WriteTextLine,
                                                        Dispatch_SetColor,
                                                        Dispatch_WriteFromStdout,
                                                        Dispatch_WriteNewline,
                                                        Dispatch_SetTitle,
                                                        0};
const ConsoleWriterTable MainConsole = DispatchingTable;
const ConsoleWriterTable DiagConsole = DispatchingTable;

// One pointer is enough to tell: the forwarding functions are private to this file, so a table
// holding this one is a copy of DispatchingTable, whatever its ExtraIndent.
static bool IsDispatching(const ConsoleWriterTable& table) {
    return table.WriteText == Dispatch_WriteText;
}

// ExtraIndent is left out on purpose of the comparison; a caller for whom the indent matters, such
// as InternTable, has to compare it as well.
bool ConsoleWriterTable::SameWriter(const ConsoleWriterTable& other) const {
    return WriteText == other.WriteText && WriteTextLine == other.WriteTextLine &&
           SetColor == other.SetColor && WriteFromStdout == other.WriteFromStdout &&
           WriteNewline == other.WriteNewline && SetTitle == other.SetTitle;
}

// A lasting copy of a table. Writers are few distinct constant tables, so each distinct
// table is kept once and reused, and none is ever freed while a thread may still use it.
static const ConsoleWriterTable* InternTable(const ConsoleWriterTable& table) {
    static std::mutex lock;
    static std::list<ConsoleWriterTable>* tables = new std::list<ConsoleWriterTable>;
    // The indent must match too. A table with DebuggerWriter's functions but an ExtraIndent of 2
    // fails this test and gets an entry of its own in the list.
    if (table.SameWriter(DebuggerWriter) && table.ExtraIndent == 0) return &DebuggerWriter;
    if (table.SameWriter(BufferingWriter) && table.ExtraIndent == 0) return &BufferingWriter;
    std::lock_guard<std::mutex> guard(lock);
    for (const ConsoleWriterTable& kept : *tables)
        if (kept.SameWriter(table) && kept.ExtraIndent == table.ExtraIndent) return &kept;
    // A std::list never moves its elements, so pointers given out earlier stay valid as the list
    // grows. A vector would break them when it reallocates.
    tables->push_back(table);
    return &tables->back();
}

// The caller's table may be a temporary, because the pointer installed is to the lasting copy.
// Buffered text is handed over before the switch, so that it comes ahead of lines other threads
// send through the new writer.
void InstallConsoleWriter(const ConsoleWriterTable& writer) {
    // MainConsole itself forwards to the installed writer: installing it would loop.
    if (IsDispatching(writer)) return;
    const ConsoleWriterTable* table = InternTable(writer);

    std::lock_guard<std::recursive_mutex> lock(BufferLock());
    // Installing the buffering writer again leaves the collected text where it is; handing it over
    // would only append it to the same buffer.
    if (!writer.SameWriter(BufferingWriter)) {
        wxString& buffer = ConsoleBuffer();
        if (!buffer.IsEmpty()) {
            // The writer gets a copy and the buffer is emptied first: if the writer logs while
            // receiving the text, those lines are appended to the buffer, which must not be the
            // string it is reading.
            const wxString kept = buffer;
            buffer.clear();
            if (writer.WriteTextLine) writer.WriteTextLine(kept);
        }
    }
    s_installed.store(table, std::memory_order_release);
}

// The reference stays valid after another writer is installed, since installed tables are never
// freed; it then simply names the earlier writer.
const ConsoleWriterTable& GetInstalledConsoleWriter() {
    return Installed();
}

// -------------------------------------------------------------------------------------
// Colour and indent
// -------------------------------------------------------------------------------------

ConsoleColor ConsoleWriterTable::CurrentColor() {
    return t_console.color;
}

int ConsoleWriterTable::CurrentIndent() {
    return t_console.indent;
}

// The writer is told only of real changes: Color_Current and the colour already in force do
// nothing. The thread's state is updated first, so a SetColor function that asks for CurrentColor
// gets the new one.
const ConsoleWriterTable& ConsoleWriterTable::ChangeColor(ConsoleColor color) {
    if (color != Color_Current && color != t_console.color) {
        t_console.color = color;
        MainConsole.SetColor(color);
    }
    return MainConsole;
}

// A negative count takes levels back. The sum is not clamped here; a total of zero or less is
// written without tabs.
const ConsoleWriterTable& ConsoleWriterTable::AddIndent(int levels) {
    t_console.indent += levels;
    return MainConsole;
}

// -------------------------------------------------------------------------------------
// Formatted lines
// -------------------------------------------------------------------------------------

// Tabs added to every line written through this table.
static int TotalIndent(const ConsoleWriterTable& table) {
    int total = t_console.indent + table.ExtraIndent;
    // A forwarding table does not carry the indent of the writer behind it, so that is added here.
    // With a thread indent of 2, MainConsole's 0 and an installed writer's 1, a line gets 3 tabs.
    if (IsDispatching(table)) total += Installed().ExtraIndent;
    return total;
}

wxString ConsoleWriterTable::AddIndentation(const wxString& text) const {
    const int total = TotalIndent(*this);
    if (total <= 0) return text;
    const wxString tabs(L'\t', size_t(total));
    wxString result(tabs);
    result.reserve(text.length() + size_t(total));
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        result += *it;
        // Each line of a multi-line text is indented: with a total of 1, "a\nb" becomes
        // "\ta\n\tb". A newline at the very end is followed by tabs as well.
        if (*it == L'\n') result += tabs;
    }
    return result;
}

// The one place where indentation is added; calling a table's WriteTextLine directly bypasses it.
// The result is false whether or not anything was written, so it says nothing about success.
bool ConsoleWriterTable::WriteFormattedLine(const wxString& text) const {
    if (!WriteTextLine) return false;
    if (TotalIndent(*this) <= 0)
        WriteTextLine(text);
    else
        WriteTextLine(AddIndentation(text));
    return false;
}

// The text of one formatted line, from a wide or a narrow (UTF-8) format.
static wxString FormatLine(const wxChar* fmt, va_list args) {
    FastFormatWide text;
    text.WriteV(fmt, args);
    return text.ToString();
}

static wxString FormatLine(const char* fmt, va_list args) {
    FastFormatWide text;
    text.WriteNarrowV(fmt, args);
    return text.ToString();
}

// The colour object lives until the line has been written, then puts the previous colour back.
// With Color_Current both steps change nothing. Treat args as used up afterwards; a second pass
// needs a new va_start or va_copy.
bool ConsoleWriterTable::WriteLineV(ConsoleColor color, const wxChar* fmt, va_list args) const {
    ScopedConsoleColor colored(color);
    return WriteFormattedLine(FormatLine(fmt, args));
}

bool ConsoleWriterTable::WriteLineV(ConsoleColor color, const char* fmt, va_list args) const {
    ScopedConsoleColor colored(color);
    return WriteFormattedLine(FormatLine(fmt, args));
}

// The body of a variadic line writer: hands its arguments to writeV with the colour.
#define CONSOLE_VARARGS_BODY(writeV, color, fmt)                                                   \
    va_list args;                                                                                  \
    va_start(args, fmt);                                                                           \
    writeV(color, fmt, args);                                                                      \
    va_end(args);                                                                                  \
    return false

bool ConsoleWriterTable::WriteLine(const wxChar* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineV, Color_Current, fmt);
}
bool ConsoleWriterTable::WriteLine(const char* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineV, Color_Current, fmt);
}
bool ConsoleWriterTable::WriteLineColored(ConsoleColor color, const wxChar* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineV, color, fmt);
}
bool ConsoleWriterTable::WriteLineColored(ConsoleColor color, const char* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineV, color, fmt);
}
bool ConsoleWriterTable::WriteError(const wxChar* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineV, Color_StrongRed, fmt);
}
bool ConsoleWriterTable::WriteError(const char* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineV, Color_StrongRed, fmt);
}
bool ConsoleWriterTable::WriteWarning(const wxChar* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineV, Color_StrongOrange, fmt);
}
bool ConsoleWriterTable::WriteWarning(const char* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineV, Color_StrongOrange, fmt);
}

// The text is not a format here, so percent signs in it are written as they stand. Use this form
// for text from outside.
bool ConsoleWriterTable::WriteLine(const wxString& text) const {
    return WriteFormattedLine(text);
}

bool ConsoleWriterTable::WriteLineColored(ConsoleColor color, const wxString& text) const {
    ScopedConsoleColor colored(color);
    return WriteFormattedLine(text);
}

bool ConsoleWriterTable::WriteError(const wxString& text) const {
    return WriteLineColored(Color_StrongRed, text);
}

bool ConsoleWriterTable::WriteWarning(const wxString& text) const {
    return WriteLineColored(Color_StrongOrange, text);
}

// -------------------------------------------------------------------------------------
// Scope objects
// -------------------------------------------------------------------------------------

ScopedConsoleColor::ScopedConsoleColor(ConsoleColor newcolor)
    : m_newColor(newcolor), m_oldColor(ConsoleWriterTable::CurrentColor()), m_active(true) {
    ConsoleWriterTable::ChangeColor(newcolor);
}

ScopedConsoleColor::~ScopedConsoleColor() {
    Leave();
}

// Safe to call more than once: m_active lets only the first call restore the colour, and the
// destructor then does nothing. It must run on the thread that entered, because the colour is per
// thread.
void ScopedConsoleColor::Leave() {
    if (!m_active) return;
    ConsoleWriterTable::ChangeColor(m_oldColor);
    m_active = false;
}

void ScopedConsoleColor::Enter() {
    if (m_active) return;
    // Saved afresh, since the thread's colour may have changed between Leave and this call.
    m_oldColor = ConsoleWriterTable::CurrentColor();
    ConsoleWriterTable::ChangeColor(m_newColor);
    m_active = true;
}

ScopedConsoleIndent::ScopedConsoleIndent() : m_amount(1), m_active(true) {
    ConsoleWriterTable::AddIndent(m_amount);
}

ScopedConsoleIndent::~ScopedConsoleIndent() {
    Leave();
}

void ScopedConsoleIndent::Leave() {
    if (!m_active) return;
    // Takes back only its own level rather than restoring a saved total, so other changes to the
    // indent made meanwhile are kept.
    ConsoleWriterTable::AddIndent(-m_amount);
    m_active = false;
}

void ScopedConsoleIndent::Enter() {
    if (m_active) return;
    ConsoleWriterTable::AddIndent(m_amount);
    m_active = true;
}

ScopedConsoleStyle::ScopedConsoleStyle(ConsoleColor newcolor, int indent)
    : m_restoreColor(ConsoleWriterTable::CurrentColor()), m_indent(indent) {
    ConsoleWriterTable::ChangeColor(newcolor);
    ConsoleWriterTable::AddIndent(indent);
}

ScopedConsoleStyle::~ScopedConsoleStyle() {
    ConsoleWriterTable::ChangeColor(m_restoreColor);
    ConsoleWriterTable::AddIndent(-m_indent);
}

// EnableLogging returns the former state, which makes mutes nest: an inner one restores "off" and
// only the outermost restores the original setting.
ScopedWxLogMute::ScopedWxLogMute() : m_prev(wxLog::EnableLogging(false)) {}

ScopedWxLogMute::~ScopedWxLogMute() {
    wxLog::EnableLogging(m_prev);
}

// -------------------------------------------------------------------------------------
// Console log sources
// -------------------------------------------------------------------------------------

void ConsoleLogLineWriter::DoWriteLine(const wxString& line) const {
    // Goes straight to WriteTextLine, so lines from log sources get the colour set by the callers
    // below but neither the thread's indent nor an ExtraIndent.
    MainConsole.WriteTextLine(line);
}

bool ConsoleLogLineWriter::WriteLineColoredV(ConsoleColor color, const char* fmt,
                                             va_list args) const {
    ScopedConsoleColor colored(color);
    DoWriteLine(FormatLine(fmt, args));
    return false;
}

bool ConsoleLogLineWriter::WriteLineColoredV(ConsoleColor color, const wxChar* fmt,
                                             va_list args) const {
    ScopedConsoleColor colored(color);
    DoWriteLine(FormatLine(fmt, args));
    return false;
}

bool ConsoleLogLineWriter::WriteLine(const char* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineColoredV, DefaultColor, fmt);
}

bool ConsoleLogLineWriter::WriteLineAlt(ConsoleColor color, const char* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineColoredV, color, fmt);
}

bool ConsoleLogLineWriter::WriteLineWide(const wxChar* fmt, ...) const {
    CONSOLE_VARARGS_BODY(WriteLineColoredV, DefaultColor, fmt);
}

#undef CONSOLE_VARARGS_BODY

// -------------------------------------------------------------------------------------
// Log file
// -------------------------------------------------------------------------------------

void LogFileWrite(const char* text) {
    FILE* file = emuLog;
    if (!file || !text) return;
    // Output is gathered here to avoid a library call per character. A full chunk is written only
    // when another byte arrives: 1500 bytes of output make one write of 1024 and a final one of
    // 476.
    char chunk[1024];
    size_t used = 0;
    auto put = [&](char c) {
        if (used == sizeof(chunk)) {
            std::fwrite(chunk, 1, used, file);
            used = 0;
        }
        chunk[used++] = c;
    };
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') continue;
        if (*p == '\n') {
            // The test against text keeps p[-1] from reading before the start; p[1] is at worst
            // the terminating zero. A newline with no return beside it gains one, so "a\nb" is
            // stored as "a\r\nb".
            const bool besideReturn = (p > text && p[-1] == '\r') || p[1] == '\r';
            if (!besideReturn) put('\r');
        }
        put(*p);
    }
    if (used) std::fwrite(chunk, 1, used, file);
}
