// The call-stack listing of assertion reports.

#include "Utilities/StackDump.h"

#include <unistd.h>

#include <string>

namespace {

std::string RunningProgramPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return std::string();
    // readlink does not terminate the text, so the length has to come from its result.
    return std::string(path, size_t(length));
}

} // namespace

StackDumpWalker::StackDumpWalker() : wxStackWalker(RunningProgramPath().c_str()) {}

wxString StackDumpWalker::ShortenSourcePath(const wxString& path) {
    wxString rest = path;
    // The volume: a drive letter, then leading separators.
    if (rest.length() >= 2 && rest[1] == L':') rest = rest.Mid(2);
    // Strips the root and then up to two folders: "/home/dev/common/src/x.cpp" becomes
    // "common/src/x.cpp". A path with fewer folders keeps at least its file name, as "/src/x.cpp"
    // gives "x.cpp".
    size_t first = 0;
    while (first < rest.length() && (rest[first] == L'/' || rest[first] == L'\\'))
        ++first;
    rest = rest.Mid(first);

    for (int folder = 0; folder < 2; ++folder) {
        const size_t separator = rest.find_first_of(L"/\\");
        if (separator == wxString::npos) break;
        rest = rest.Mid(separator + 1);
    }
    return rest;
}

wxString StackDumpWalker::FormatFrameLine(int level, const wxString& name, const void* address,
                                          const wxString& file, int line) {
    wxString text = wxString::Format(L"[%02d]", level);
    // Both forms fill a column of 44 characters (the address as "0x" plus 42), so that the source
    // positions line up.
    if (!name.empty())
        text += wxString::Format(L" %-44s", name);
    else
        text += wxString::Format(L" 0x%-42s", wxString::Format(L"%08X", unsigned(uptr(address))));
    if (!file.empty()) text += wxString::Format(L" %s:%d", ShortenSourcePath(file), line);
    text += L"\n";
    return text;
}

void StackDumpWalker::OnStackFrame(const wxStackFrame& frame) {
    const wxString line =
        FormatFrameLine(int(frame.GetLevel()) - m_levelOffset, frame.GetName(), frame.GetAddress(),
                        frame.GetFileName(), int(frame.GetLine()));
    // The line goes through "%s" because a percent sign in a symbol or file name would otherwise
    // be read as a format field.
    m_stackTrace.Write(L"%s", line.wc_str());
}
