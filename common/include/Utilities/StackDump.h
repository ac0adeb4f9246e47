#pragma once

// The call-stack listing shown after an assertion report.

#include "Dependencies.h"
#include "StringFormat.h"

#include <wx/stackwalk.h>
#include <wx/string.h>

// Walks the calling thread's stack (the toolkit's Walk(skip, maxDepth)) and builds one line
// per frame: "[level]", the function name (or " 0x" and the address when the name is not
// known), and " file:line" when the source is known.
class StackDumpWalker : public wxStackWalker {
protected:
    FastFormatWide m_stackTrace;
    int m_levelOffset = 0; // subtracted from each frame's level

public:
    // The toolkit resolves names with the program file, which it finds through the
    // application object; this names the running program itself, so that walks also work
    // before that object exists.
    StackDumpWalker();

    wxString GetStackTrace() const { return m_stackTrace.ToString(); }

    // The frame's line of the listing (without calling the walker).
    static wxString FormatFrameLine(int level, const wxString& name, const void* address,
                                    const wxString& file, int line);
    // A source path without its volume and up to two leading folders, keeping the file name.
    static wxString ShortenSourcePath(const wxString& path);

protected:
    void OnStackFrame(const wxStackFrame& frame) override;
};
