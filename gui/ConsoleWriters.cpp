#include "ConsoleWriters.h"

#include "App.h"
#include "ConsoleLogWriters.h"

#include <cstdio>

#include <unistd.h>

namespace {

void FlushLogFile() {
    if (FILE* file = emuLog) std::fflush(file);
}

void File_WriteText(const wxString& text) {
    LogFileWrite(text.utf8_str());
    // Lines written as plain text (the guest's console) would otherwise wait in the buffer,
    // unseen by a reader of the growing file and lost in a crash.
    if (text.find(L'\n') != wxString::npos) FlushLogFile();
}

void File_WriteTextLine(const wxString& text) {
    LogFileWrite((text + L"\n").utf8_str());
    FlushLogFile();
}

void File_SetColor(ConsoleColor) {}

void File_WriteNewline() {
    LogFileWrite("\n");
    FlushLogFile();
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
