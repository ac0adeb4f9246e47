#include "ConsoleWriters.h"

#include "App.h"
#include "ConsoleLogWriters.h"

#include <cstdio>

#include <unistd.h>

namespace {

void File_WriteText(const wxString& text) {
    LogFileWrite(text.utf8_str());
}

void File_WriteTextLine(const wxString& text) {
    LogFileWrite((text + L"\n").utf8_str());
    if (FILE* file = emuLog) std::fflush(file);
}

void File_SetColor(ConsoleColor) {}

void File_WriteNewline() {
    LogFileWrite("\n");
}

void File_SetTitle(const wxString&) {}

} // namespace

const ConsoleWriterTable ConsoleWriter_File = {
    File_WriteText,
    File_WriteTextLine,
    File_SetColor,
    File_WriteText,
    File_WriteNewline,
    File_SetTitle,
    0,
};

const ConsoleWriterTable& ChooseConsoleWriter() {
    const bool window = GetProgramLogWindow() != nullptr;
    if (emuLog) return window ? ConsoleWriter_WindowAndFile : ConsoleWriter_File;
    return window ? ConsoleWriter_Window : DebuggerWriter;
}

void SelectConsoleWriter() {
    if (OrlixApp* app = GetOrlixApp())
        app->SelectConsoleWriter();
    else
        InstallConsoleWriter(ChooseConsoleWriter());
}

void SetConsoleWriterAndWait() {
    InstallConsoleWriter(GetProgramLogWindow() ? ConsoleWriter_Window : DebuggerWriter);
    usleep(5000);
}
