#pragma once

// The tests' console capture lives with the foundation's test support.
#include "CapturedConsole.h"

#include <vector>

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
