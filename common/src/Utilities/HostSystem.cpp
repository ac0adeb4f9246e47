// Host memory size, the performance counter and the operating-system text.

#include "Utilities/HostSystem.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace {

u64 s_tickFrequency = 1000000000;

} // namespace

u64 HostPhysicalMemorySize() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    // 64-bit product: hosts with 4 GB or more would wrap a 32-bit one.
    return u64(pages) * u64(pageSize);
}

u64 HostTickCount() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return u64(now.tv_sec) * 1000000000ull + u64(now.tv_nsec);
}

u64 HostTickFrequency() {
    return s_tickFrequency;
}

void InitHostTickFrequency() {
    s_tickFrequency = 1000000000;
}

wxString GetOSVersionString() {
    utsname name;
    if (uname(&name) != 0) return L"uname Error!";
    wxString text;
    text << wxString::FromUTF8(name.sysname) << L" " << wxString::FromUTF8(name.release) << L" "
         << wxString::FromUTF8(name.version) << L" " << wxString::FromUTF8(name.machine);
    return text;
}

void SetFileCompression(const wxString& path, bool compress) {
    // Nothing to do: no host file system here offers a per-file compression switch.
}

bool ReportCompressHandleFailure(const wxString& path, int handle) {
    if (handle != -1) return false;
    try {
        Exception::ThrowWin32StreamError(path);
    } catch (Exception::BadStream& ex) {
        MainConsole.WriteLineColored(Color_Yellow, L"%s: %s", L"NTFS Compress Notice",
                                     ex.FormatDiagnosticMessage().wc_str());
    }
    return true;
}
