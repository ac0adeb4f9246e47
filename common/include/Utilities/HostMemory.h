#pragma once

// Host virtual memory: reserving address space without memory behind it, committing it
// with a protection, changing protection, decommitting and releasing it.
//
// A reserved range is an anonymous private mapping with no access (PROT_NONE,
// MAP_NORESERVE). Committing is an mprotect to the wanted protection: the kernel supplies
// zero pages on first touch. Decommitting discards the pages (madvise MADV_DONTNEED) and
// takes all access away again, so recommitted memory reads zero. All addresses and sizes
// are rounded out to whole 4096-byte pages.

#include "Console.h"
#include "Dependencies.h"

#include <wx/string.h>

// Read, write and execute permission of host pages. Write without read gives no access
// (the host cannot express a write-only page either).
struct PageProtectionMode {
    bool m_read = false;
    bool m_write = false;
    bool m_exec = false;

    constexpr PageProtectionMode() = default;
    constexpr PageProtectionMode(bool read, bool write, bool exec)
        : m_read(read), m_write(write), m_exec(exec) {}

    PageProtectionMode& Read(bool allow = true) {
        m_read = allow;
        return *this;
    }
    PageProtectionMode& Write(bool allow = true) {
        m_write = allow;
        return *this;
    }
    PageProtectionMode& Execute(bool allow = true) {
        m_exec = allow;
        return *this;
    }
    PageProtectionMode& All(bool allow = true) {
        m_read = m_write = m_exec = allow;
        return *this;
    }

    constexpr bool CanRead() const { return m_read; }
    constexpr bool CanWrite() const { return m_write; }
    constexpr bool CanExecute() const { return m_exec; }
    constexpr bool IsNone() const { return !m_read && !m_write && !m_exec; }

    bool operator==(const PageProtectionMode& other) const {
        return m_read == other.m_read && m_write == other.m_write && m_exec == other.m_exec;
    }
    bool operator!=(const PageProtectionMode& other) const { return !(*this == other); }

    // The host protection bits (PROT_*) this mode maps to.
    int ToHostProt() const;

    // "Read", "Write", "Exec" for the flags set, then "Only" when that text has at most
    // five characters (ReadOnly, WriteOnly, ExecOnly); "NoAccess" when no flag is set.
    wxString ToString() const;
};

static constexpr PageProtectionMode PageAccess_None() { return PageProtectionMode(); }
static constexpr PageProtectionMode PageAccess_ReadOnly() { return PageProtectionMode(true, false, false); }
static constexpr PageProtectionMode PageAccess_ReadWrite() { return PageProtectionMode(true, true, false); }

namespace HostMemory {

// Called with the byte count of a failed commit; expected to free host memory (the
// application installs the recompiler-cache shrinker). Null until installed.
typedef void OutOfMemoryHandlerFn(uptr bytes);
void SetOutOfMemoryHandler(OutOfMemoryHandlerFn* handler);
OutOfMemoryHandlerFn* GetOutOfMemoryHandler();

// Reserves bytes of address space with no access. A non-null address asks for exactly
// that place (an existing mapping there is never replaced); null lets the kernel choose.
// Null on failure.
void* Reserve(void* address, uptr bytes);

// Reserves bytes of address space with no access anywhere so that the range ends at or
// below upperBound (0: no bound). The highest free gap that fits is taken. Null when no
// free range below the bound is large enough.
void* ReserveBelow(uptr bytes, uptr upperBound);

// Gives a reserved range back (null does nothing).
void Release(void* address, uptr bytes);

// Makes the pages usable with the given protection. False when the host refuses; an
// out-of-memory refusal gets one retry after the out-of-memory handler has run.
bool Commit(void* address, uptr bytes, const PageProtectionMode& mode);

// Discards the pages' contents and takes all access away; the range stays reserved. A
// failure is written to the program log as an error, as for Protect.
void Decommit(void* address, uptr bytes);

// Changes the protection of committed pages. A failure is written to the program log
// as an error ("VirtualProtect failed @ ..."), because code that relies on protection
// (write detection of recompiled code) would otherwise go on with stale results.
// Returns whether the change was made. A zero-length range does nothing and succeeds.
bool Protect(void* address, uptr bytes, const PageProtectionMode& mode);

// Protect without the log line, for callers that report failures their own way.
bool TryProtect(void* address, uptr bytes, const PageProtectionMode& mode);

// The diagnostic text of a failed protection change:
// "VirtualProtect failed @ 0x%08X -> 0x%08X  (mode=%s)".
wxString FormatProtectFailure(const void* address, uptr bytes, const PageProtectionMode& mode);

}  // namespace HostMemory
