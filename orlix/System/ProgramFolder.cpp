/*
 * Resolves the Linux link /proc/self/exe to the running executable's path and drops the file name.
 */
#include "ProgramFolder.h"

#include "Utilities/Console.h"

#include <unistd.h>

#include <wx/filefn.h>

wxDirName GetProgramFolder() {
    char path[4096];
    // readlink adds no terminating zero, so one byte stays free for it.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        MainConsole.WriteError("(Folders) The program's folder is unknown; using the current "
                               "directory.");
        return wxDirName(wxGetCwd());
    }
    path[length] = 0;
    return wxDirName(wxFileName(wxString::FromUTF8(path)).GetPath());
}
