#pragma once

// A console writer for tests that keeps the lines written while it is installed.

#include "Utilities/Console.h"

#include <vector>

// Installs a writer that keeps every line (with the colour it was written in) and puts the
// previous writer back when it goes out of scope.
class CapturedConsole {
public:
    struct Line {
        wxString text;
        ConsoleColor color;
    };

    CapturedConsole() : m_previous(GetInstalledConsoleWriter()) {
        lines().clear();
        InstallConsoleWriter(Table());
    }
    ~CapturedConsole() { InstallConsoleWriter(m_previous); }

    std::vector<wxString> Lines() const {
        std::vector<wxString> texts;
        for (const Line& line : lines())
            texts.push_back(line.text);
        return texts;
    }
    const std::vector<Line>& Entries() const { return lines(); }
    bool AllErrors() const {
        for (const Line& line : lines())
            if (line.color != Color_StrongRed) return false;
        return true;
    }
    bool Contains(const wxString& text) const {
        for (const Line& line : lines())
            if (line.text == text) return true;
        return false;
    }

private:
    ConsoleWriterTable m_previous;

    static std::vector<Line>& lines() {
        static std::vector<Line> s_lines;
        return s_lines;
    }
    static ConsoleColor& color() {
        static ConsoleColor s_color = Color_Default;
        return s_color;
    }
    static void WriteText(const wxString&) {}
    static void WriteTextLine(const wxString& text) { lines().push_back(Line{text, color()}); }
    static void SetColor(ConsoleColor c) { color() = c; }
    static void WriteFromStdout(const wxString&) {}
    static void WriteNewline() { lines().push_back(Line{wxString(), color()}); }
    static void SetTitle(const wxString& title) {
        lines().push_back(Line{L"[title] " + title, Color_Default});
    }
    static const ConsoleWriterTable& Table() {
        static const ConsoleWriterTable table = {
            WriteText, WriteTextLine, SetColor, WriteFromStdout, WriteNewline, SetTitle, 0};
        return table;
    }
};

// Keeps the raw text written with WriteText (as the guest's console output is written),
// each piece with its colour, apart from the formatted lines.
class CapturedConsoleText {
public:
    struct Piece {
        wxString text;
        ConsoleColor color;
    };

    CapturedConsoleText() : m_previous(GetInstalledConsoleWriter()) {
        pieces().clear();
        lines().clear();
        color() = Color_Default;
        InstallConsoleWriter(Table());
    }
    ~CapturedConsoleText() { InstallConsoleWriter(m_previous); }
    CapturedConsoleText(const CapturedConsoleText&) = delete;
    CapturedConsoleText& operator=(const CapturedConsoleText&) = delete;

    static std::vector<Piece>& pieces() {
        static std::vector<Piece> s_pieces;
        return s_pieces;
    }
    static std::vector<wxString>& lines() {
        static std::vector<wxString> s_lines;
        return s_lines;
    }

private:
    ConsoleWriterTable m_previous;

    static ConsoleColor& color() {
        static ConsoleColor s_color = Color_Default;
        return s_color;
    }
    static void WriteText(const wxString& text) { pieces().push_back(Piece{text, color()}); }
    static void WriteTextLine(const wxString& text) { lines().push_back(text); }
    static void SetColor(ConsoleColor c) { color() = c; }
    static void WriteNewline() { lines().push_back(wxString()); }
    static void Ignore(const wxString&) {}
    static const ConsoleWriterTable& Table() {
        static const ConsoleWriterTable table = {WriteText,    WriteTextLine, SetColor, Ignore,
                                                 WriteNewline, Ignore,        0};
        return table;
    }
};
