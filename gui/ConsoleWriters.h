#pragma once

// The application's console writers and the rule that picks one. Until a log file or the
// program log window exists, log text goes to an attached debugger; while the log file is
// open it goes there too.

#include "Utilities/Console.h"

// Text to the open log file ("emuLog.txt") as UTF-8 with CR LF line ends; each line is
// flushed, so the file holds every line written before a crash.
extern const ConsoleWriterTable ConsoleWriter_File;

// The writer for the log file and the program log window as they stand: both, either
// one, or DebuggerWriter.
const ConsoleWriterTable& ChooseConsoleWriter();
// Installs ChooseConsoleWriter's writer; the application's own selection (which also
// redirects the standard streams) when the application is the program's. Main thread.
void SelectConsoleWriter();
// Takes the log file out of the writers before it is closed: installs the writer without
// the file and gives writers still inside the old one a moment to leave.
void SetConsoleWriterAndWait();
