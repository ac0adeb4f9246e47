#pragma once

// Console writers: all log text of the system passes through one table of writer
// operations. MainConsole (the program log) and DiagConsole (developer and hardware
// diagnostics) always follow the installed writer; InstallConsoleWriter replaces it as a
// whole (writers are never chained).
//
// The formatted line writers add the calling thread's indentation and colour. Colour and
// indent are per thread: a new thread starts in Color_Default with no indent.
//
//     MainConsole.WriteLine(L"Loading %s", name.wc_str());
//     return MainConsole.WriteError("(%s) bad header", "Loader");   // returns false
//
// Wide formats are the system's own (see StringFormat.h: "%s" is a wide string); narrow
// formats are read as UTF-8 after formatting. Text that is already composed is written
// with the wxString overloads, never passed as a format.

#include "Dependencies.h"

#include <cstdarg>
#include <cstdio>

#include <wx/string.h>

#include "StringFormat.h"

// Colour codes 0 to 20; -1 keeps the current colour. 0-9 and 10-19 are the same ten
// colours, the second group strong. 20 is the default and every thread's initial colour.
enum ConsoleColor : s32 {
    Color_Current = -1,

    Color_Black = 0,
    Color_Green = 1,
    Color_Red = 2,
    Color_Blue = 3,
    Color_Magenta = 4,
    Color_Orange = 5,
    Color_Gray = 6,
    Color_Cyan = 7,   // FIFO diagnostics
    Color_Yellow = 8, // notices
    Color_White = 9,

    Color_StrongBlack = 10,
    Color_StrongRed = 11, // errors
    Color_StrongGreen = 12,
    Color_StrongBlue = 13,
    Color_StrongMagenta = 14,
    Color_StrongOrange = 15, // warnings
    Color_StrongGray = 16,
    Color_StrongCyan = 17,
    Color_StrongYellow = 18,
    Color_StrongWhite = 19,

    Color_Default = 20,

    ConsoleColors_Count = 21
};

// A table of writer operations. Application writers are defined as constant tables:
//     const ConsoleWriterTable ConsoleWriter_File = {File_WriteText, ..., 0};
// Every operation runs on the writing thread and must not throw out of a write.
struct ConsoleWriterTable {
    void (*WriteText)(const wxString& text);       // writes the text unchanged
    void (*WriteTextLine)(const wxString& text);   // writes the text and a line end
    void (*SetColor)(ConsoleColor color);          // the text that follows is in this colour
    void (*WriteFromStdout)(const wxString& text); // text from redirected stdout/stderr
    void (*WriteNewline)();                        // writes an empty line
    void (*SetTitle)(const wxString& title);       // the log's title
    s32 ExtraIndent; // tabs added to every formatted line, on top of the thread's indent

    // ---- colour and indent of the calling thread ----
    static ConsoleColor CurrentColor();
    // Stores the colour and calls MainConsole's SetColor when it is not -1 and differs
    // from the thread's colour. Returns MainConsole, so that calls chain.
    static const ConsoleWriterTable& ChangeColor(ConsoleColor color);
    static const ConsoleWriterTable& AddIndent(int levels = 1);
    static int CurrentIndent();

    // ---- formatted line writers: one line through WriteTextLine; all return false ----
    bool WriteLine(const wxChar* fmt, ...) const;
    bool WriteLine(const char* fmt, ...) const ORLIX_PRINTF_NARROW(2, 3);
    bool WriteLineColored(ConsoleColor color, const wxChar* fmt, ...) const;
    bool WriteLineColored(ConsoleColor color, const char* fmt, ...) const ORLIX_PRINTF_NARROW(3, 4);
    bool WriteError(const wxChar* fmt, ...) const;
    bool WriteError(const char* fmt, ...) const ORLIX_PRINTF_NARROW(2, 3);
    bool WriteWarning(const wxChar* fmt, ...) const;
    bool WriteWarning(const char* fmt, ...) const ORLIX_PRINTF_NARROW(2, 3);

    // Composed text, written as it stands (indented like the formatted forms).
    bool WriteLine(const wxString& text) const;
    bool WriteLineColored(ConsoleColor color, const wxString& text) const;
    bool WriteError(const wxString& text) const;
    bool WriteWarning(const wxString& text) const;

    // Argument-list forms; color -1 keeps the thread's colour.
    bool WriteLineV(ConsoleColor color, const wxChar* fmt, va_list args) const;
    bool WriteLineV(ConsoleColor color, const char* fmt, va_list args) const;

    // The common body: indent the text and hand it to WriteTextLine. Returns false.
    bool WriteFormattedLine(const wxString& text) const;
    // total = thread indent + ExtraIndent tabs in front and after every "\n".
    wxString AddIndentation(const wxString& text) const;

    // A copy of this table with another ExtraIndent.
    ConsoleWriterTable WithExtraIndent(s32 extraIndent) const {
        ConsoleWriterTable copy = *this;
        copy.ExtraIndent = extraIndent;
        return copy;
    }

    // Same operations (ExtraIndent not compared).
    bool SameWriter(const ConsoleWriterTable& other) const;
};

// The two global writer tables. Their operations follow the installed writer: installing
// publishes the new table with one atomic store, and every operation reads one complete
// table, so that writing threads never see a half-copied table.
extern const ConsoleWriterTable MainConsole;
extern const ConsoleWriterTable DiagConsole;

// Built-in writers.
extern const ConsoleWriterTable DebuggerWriter;  // text to an attached debugger
extern const ConsoleWriterTable BufferingWriter; // keeps text until another writer takes over

// Installs a writer for MainConsole and DiagConsole. Unless it is BufferingWriter, text
// buffered so far is first handed to its WriteTextLine as one line.
void InstallConsoleWriter(const ConsoleWriterTable& writer);
// The installed writer table itself (not the dispatching MainConsole).
const ConsoleWriterTable& GetInstalledConsoleWriter();

// Sends text to an attached debugger (standard error while a tracer is attached; asked
// once per process); nothing otherwise.
void WriteToDebugger(const wxString& text);

// -------------------------------------------------------------------------------------
// Scope objects.
// -------------------------------------------------------------------------------------

// Changes the thread's colour for a block and restores it afterwards.
class ScopedConsoleColor {
    DeclareNoncopyableObject(ScopedConsoleColor);

protected:
    ConsoleColor m_newColor;
    ConsoleColor m_oldColor;
    bool m_active;

public:
    explicit ScopedConsoleColor(ConsoleColor newcolor);
    virtual ~ScopedConsoleColor();

    void Leave();
    void Enter();
};

// Adds one level of indentation for a block.
class ScopedConsoleIndent {
    DeclareNoncopyableObject(ScopedConsoleIndent);

protected:
    int m_amount;
    bool m_active;

public:
    ScopedConsoleIndent();
    virtual ~ScopedConsoleIndent();

    void Leave();
    void Enter();
};

// A colour and an indentation for a block.
class ScopedConsoleStyle {
    DeclareNoncopyableObject(ScopedConsoleStyle);

protected:
    ConsoleColor m_restoreColor;
    int m_indent;

public:
    explicit ScopedConsoleStyle(ConsoleColor newcolor, int indent = 0);
    virtual ~ScopedConsoleStyle();
};

// Switches the toolkit's own logging off for a block.
class ScopedWxLogMute {
    DeclareNoncopyableObject(ScopedWxLogMute);

protected:
    bool m_prev;

public:
    ScopedWxLogMute();
    virtual ~ScopedWxLogMute();
};

// -------------------------------------------------------------------------------------
// Coloured line writers of console log sources. A console log source derives from this
// and writes through its own line operation; no indentation is added on this path.
// -------------------------------------------------------------------------------------
class ConsoleLogLineWriter {
public:
    ConsoleColor DefaultColor;

    explicit ConsoleLogLineWriter(ConsoleColor color = Color_Default) : DefaultColor(color) {}
    virtual ~ConsoleLogLineWriter() = default;

    // The source's own line-writing operation: MainConsole's WriteTextLine by default.
    virtual void DoWriteLine(const wxString& line) const;

    // All return false.
    bool WriteLineColoredV(ConsoleColor color, const char* fmt, va_list args) const;
    bool WriteLineColoredV(ConsoleColor color, const wxChar* fmt, va_list args) const;
    bool WriteLine(const char* fmt, ...) const ORLIX_PRINTF_NARROW(2, 3);
    bool WriteLineAlt(ConsoleColor color, const char* fmt, ...) const ORLIX_PRINTF_NARROW(3, 4);
    bool WriteLineWide(const wxChar* fmt, ...) const;
};

// -------------------------------------------------------------------------------------
// The developer log: whether the application's "Devel" log source is on. Every unit's
// developer diagnostics (memory reserves, interrupts, guest debug output, ...) are written
// only then. Off until the application switches it.
// -------------------------------------------------------------------------------------
bool IsDevelLogEnabled();
void SetDevelLogEnabled(bool enabled);

// -------------------------------------------------------------------------------------
// The log file ("emuLog.txt"): opened and closed by the application; null when closed.
// -------------------------------------------------------------------------------------
extern FILE* emuLog;

// Writes 0-terminated narrow (UTF-8) text to the open log file with CR LF line ends: a
// line feed without a carriage return beside it becomes CR LF, carriage returns are not
// written. Nothing when no log file is open.
void LogFileWrite(const char* text);
