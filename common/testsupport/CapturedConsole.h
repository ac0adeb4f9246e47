#pragma once

// A console writer for tests that keeps what is written while it is installed: the lines
// (each with the colour it was written in), the pieces of raw text (as the guest's console
// output is written, each with its colour) and the whole text as a reader of the console
// would see it.

#include "Utilities/Console.h"

#include <mutex>
#include <vector>

// Installs the capturing writer and puts the previous writer back when it goes out of
// scope. The kept text starts empty with every capture.
class CapturedConsole {
public:
    struct Line {
        wxString text;
        ConsoleColor color;
    };
    typedef Line Piece;

    CapturedConsole() : m_previous(GetInstalledConsoleWriter()) {
        Clear();
        InstallConsoleWriter(Table());
    }
    ~CapturedConsole() { InstallConsoleWriter(m_previous); }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    static void Clear() {
        std::lock_guard<std::mutex> locker(lock());
        lines().clear();
        pieces().clear();
        text().clear();
        color() = Color_Default;
    }

    // Whole lines (WriteTextLine, newlines and "[title] " lines).
    std::vector<wxString> Lines() const {
        std::lock_guard<std::mutex> locker(lock());
        std::vector<wxString> texts;
        for (const Line& line : lines())
            texts.push_back(line.text);
        return texts;
    }
    const std::vector<Line>& Entries() const { return lines(); }
    bool AllErrors() const {
        std::lock_guard<std::mutex> locker(lock());
        for (const Line& line : lines())
            if (line.color != Color_StrongRed) return false;
        return true;
    }
    bool Contains(const wxString& line) const {
        std::lock_guard<std::mutex> locker(lock());
        for (const Line& entry : lines())
            if (entry.text == line) return true;
        return false;
    }

    // The raw text written with WriteText, piece by piece (not lines, titles or standard
    // output).
    static const std::vector<Piece>& Pieces() { return pieces(); }

    // Everything written, raw text and lines (each followed by "\n"), titles left out.
    static wxString Text() {
        std::lock_guard<std::mutex> locker(lock());
        return text();
    }
    bool Has(const wxString& part) const {
        std::lock_guard<std::mutex> locker(lock());
        return text().Find(part) != wxNOT_FOUND;
    }

private:
    ConsoleWriterTable m_previous;

    static std::vector<Line>& lines() {
        static std::vector<Line> s_lines;
        return s_lines;
    }
    static std::vector<Piece>& pieces() {
        static std::vector<Piece> s_pieces;
        return s_pieces;
    }
    static wxString& text() {
        static wxString s_text;
        return s_text;
    }
    static ConsoleColor& color() {
        static ConsoleColor s_color = Color_Default;
        return s_color;
    }
    // Threads may write at once (the executor, workers, the main thread): every access to
    // the kept text holds this lock. Entries() and Pieces() are read once writers are done.
    static std::mutex& lock() {
        static std::mutex s_lock;
        return s_lock;
    }
    static void WriteText(const wxString& t) {
        std::lock_guard<std::mutex> locker(lock());
        pieces().push_back(Piece{t, color()});
        text() += t;
    }
    static void WriteFromStdout(const wxString& t) {
        std::lock_guard<std::mutex> locker(lock());
        text() += t;
    }
    static void WriteTextLine(const wxString& t) {
        std::lock_guard<std::mutex> locker(lock());
        lines().push_back(Line{t, color()});
        text() += t + L"\n";
    }
    static void SetColor(ConsoleColor c) {
        std::lock_guard<std::mutex> locker(lock());
        color() = c;
    }
    static void WriteNewline() {
        std::lock_guard<std::mutex> locker(lock());
        lines().push_back(Line{wxString(), color()});
        text() += L"\n";
    }
    static void SetTitle(const wxString& title) {
        std::lock_guard<std::mutex> locker(lock());
        lines().push_back(Line{L"[title] " + title, Color_Default});
    }
    static const ConsoleWriterTable& Table() {
        static const ConsoleWriterTable table = {
            WriteText, WriteTextLine, SetColor, WriteFromStdout, WriteNewline, SetTitle, 0};
        return table;
    }
};
