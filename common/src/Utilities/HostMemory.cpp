// Host virtual memory on mmap/mprotect/madvise.

#include "Utilities/HostMemory.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

int PageProtectionMode::ToHostProt() const {
    // Write (or execute) without read cannot be expressed: it gives no access.
    if (!m_read)
        return PROT_NONE;
    return PROT_READ | (m_write ? PROT_WRITE : 0) | (m_exec ? PROT_EXEC : 0);
}

wxString PageProtectionMode::ToString() const {
    wxString text;
    if (m_read)
        text += L"Read";
    if (m_write)
        text += L"Write";
    if (m_exec)
        text += L"Exec";
    if (text.IsEmpty())
        return L"NoAccess";
    if (text.length() <= 5)
        text += L"Only";
    return text;
}

namespace HostMemory {

namespace {

std::atomic<OutOfMemoryHandlerFn*> s_outOfMemoryHandler{nullptr};

// The lowest address the kernel lets a process map (vm.mmap_min_addr's default).
const uptr LowestMappableAddress = 0x10000;

// Rounds a byte count up to whole pages; 0 when the count cannot be rounded in 32 bits.
uptr PageBytes(uptr bytes) {
    if (bytes > ~uptr(0) - (__pagesize - 1))
        return 0;
    return PageAlignUp(bytes);
}

struct MappedRange {
    uptr start;
    uptr end;  // exclusive; 0 stands for the top of the address space
};

// The process's mappings in ascending order, from /proc/self/maps.
std::vector<MappedRange> ReadMappings() {
    std::vector<MappedRange> ranges;
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ranges;
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, size_t(got));
    }
    close(fd);

    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        unsigned long long start = 0, end = 0;
        if (sscanf(text.c_str() + pos, "%llx-%llx", &start, &end) == 2 && start < end &&
            start <= 0xFFFFFFFFull)
            ranges.push_back({uptr(start), end > 0xFFFFFFFFull ? 0 : uptr(end)});
        pos = eol + 1;
    }
    return ranges;
}

// The error line of a failed protection change, with the host's error (errno, read when
// the exception is formed).
void LogProtectFailure(const void* address, uptr bytes, const PageProtectionMode& mode);

}  // namespace

void SetOutOfMemoryHandler(OutOfMemoryHandlerFn* handler) { s_outOfMemoryHandler.store(handler); }
OutOfMemoryHandlerFn* GetOutOfMemoryHandler() { return s_outOfMemoryHandler.load(); }

void* Reserve(void* address, uptr bytes) {
    bytes = PageBytes(bytes);
    if (bytes == 0)
        return nullptr;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (address)
        flags |= MAP_FIXED_NOREPLACE;
    void* result = mmap(address, bytes, PROT_NONE, flags, -1, 0);
    if (result == MAP_FAILED)
        return nullptr;
    // Kernels older than MAP_FIXED_NOREPLACE take the address as a hint only.
    if (address && result != address) {
        munmap(result, bytes);
        return nullptr;
    }
    return result;
}

void* ReserveBelow(uptr bytes, uptr upperBound) {
    bytes = PageBytes(bytes);
    if (bytes == 0)
        return nullptr;
    if (upperBound == 0)
        return Reserve(nullptr, bytes);
    upperBound = PageAlignDown(upperBound);

    // The kernel hands out addresses from the top of the address space, far above the
    // bound of a 32-bit process's guest memory, so the gaps below the bound are searched
    // here, highest first (away from the program's heap). A gap that another thread maps
    // meanwhile makes the exact reservation fail, and the next gap is tried.
    std::vector<MappedRange> ranges = ReadMappings();
    for (size_t i = ranges.size() + 1; i-- > 0;) {
        uptr gapStart = (i == 0) ? LowestMappableAddress : ranges[i - 1].end;
        uptr gapEnd = (i == ranges.size()) ? 0 : ranges[i].start;
        if (i > 0 && gapStart == 0)
            continue;  // the previous mapping reaches the top of the address space
        if (gapEnd == 0 || gapEnd > upperBound)
            gapEnd = upperBound;
        if (gapStart < LowestMappableAddress)
            gapStart = LowestMappableAddress;
        if (gapEnd <= gapStart || gapEnd - gapStart < bytes)
            continue;
        if (void* result = Reserve(reinterpret_cast<void*>(gapEnd - bytes), bytes))
            return result;
    }
    return nullptr;
}

void Release(void* address, uptr bytes) {
    if (!address || !bytes)
        return;
    munmap(address, PageBytes(bytes));
}

bool Commit(void* address, uptr bytes, const PageProtectionMode& mode) {
    bytes = PageBytes(bytes);
    if (!address || bytes == 0)
        return false;
    if (mprotect(address, bytes, mode.ToHostProt()) == 0)
        return true;
    if (errno != ENOMEM)
        return false;
    // The host's commit charge is exhausted: let the application free memory (it
    // shrinks the recompiler caches), then try once more.
    OutOfMemoryHandlerFn* handler = GetOutOfMemoryHandler();
    if (!handler)
        return false;
    handler(bytes);
    return mprotect(address, bytes, mode.ToHostProt()) == 0;
}

void Decommit(void* address, uptr bytes) {
    bytes = PageBytes(bytes);
    if (!address || bytes == 0)
        return;
    // Discarding the pages of a private anonymous mapping makes them read zero on the
    // next commit.
    const bool discarded = madvise(address, bytes, MADV_DONTNEED) == 0;
    // Logged: pages left accessible or holding their old contents would let stale data
    // (or stale recompiled code) be used after a reset without any fault.
    if (mprotect(address, bytes, PROT_NONE) != 0 || !discarded)
        LogProtectFailure(address, bytes, PageAccess_None());
}

bool TryProtect(void* address, uptr bytes, const PageProtectionMode& mode) {
    if (bytes == 0)
        return true;
    uptr start = PageAlignDown(reinterpret_cast<uptr>(address));
    uptr end = reinterpret_cast<uptr>(address) + bytes;
    if (end < start || PageBytes(end) == 0) {
        errno = EINVAL;  // the range wraps the address space
        return false;
    }
    return mprotect(reinterpret_cast<void*>(start), PageAlignUp(end) - start, mode.ToHostProt()) == 0;
}

wxString FormatProtectFailure(const void* address, uptr bytes, const PageProtectionMode& mode) {
    uptr start = reinterpret_cast<uptr>(address);
    return wxString::Format(L"VirtualProtect failed @ 0x%08X -> 0x%08X  (mode=%s)", unsigned(start),
                            unsigned(start + bytes), mode.ToString());
}

namespace {
void LogProtectFailure(const void* address, uptr bytes, const PageProtectionMode& mode) {
    Exception::WinApiError error;
    error.SetDiagMsg(FormatProtectFailure(address, bytes, mode));
    MainConsole.WriteError(error.FormatDiagnosticMessage());
}
}  // namespace

bool Protect(void* address, uptr bytes, const PageProtectionMode& mode) {
    if (TryProtect(address, bytes, mode))
        return true;
    LogProtectFailure(address, bytes, mode);
    return false;
}

}  // namespace HostMemory
