#pragma once

// IOP modules call each other through import stubs: a J to the called function with
// ADDIU r0, r0, n (n = the function's export index) in its delay slot, inside a table
// that the IOP's module loader wrote and that names the imported library. At such a J the
// CPU asks here whether the host serves the call: the kernel's Kprintf, and the file
// calls of ioman on the "host:" device (IopHostDevice.h).
//
// Thread use: core thread only.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

// A hook reads its arguments from r4-r7 and returns true when it took the call over (r2
// and pc = r31 already set); false lets the module's own IOP code run.
using IopModuleHook = bool (*)();

// The first word of an import stub table; the library name is 8 bytes at +12.
static const u32 IopImportTableMagic = 0x41E00000;
static const u32 IopImportNameOffset = 12;
static const u32 IopImportNameLength = 8;
// How far below the J the table start is looked for.
static const u32 IopImportSearchBytes = 0x10000;

// Host pointer to the 8-byte library name of the table that holds the stub at `jumpAddr`;
// null when no table start lies within the search bound or its name is not mapped.
const char* iopImportModuleName(u32 jumpAddr);

// The hook for the call of function `index` through the stub at `jumpAddr`, or null. Both
// CPUs ask the same lookup (the recompiler under its own name).
IopModuleHook iopModuleHookLookup(u32 jumpAddr, u32 index);
static __fi IopModuleHook iopHookFor(u32 jumpAddr, u32 index) {
    return iopModuleHookLookup(jumpAddr, index);
}

// sysmem 14: Kprintf. Always takes the call.
bool hlePrintfHook();

// IOP console text to the program log, unchanged (no line end added), in colour 8.
void iopConsoleWrite(const wxString& text);

// Whether the "IOP Console" log source is on.
bool iopConsoleEnabled();

// Up to `max` bytes of the NUL-terminated guest string at `addr`, read through the read
// mapping and never past the mapped memory it starts in. False when its first byte is not
// mapped.
bool iopReadGuestString(u32 addr, size_t max, std::string& out);

// How many of `limit` bytes from `addr` lie in the mapped IOP memory it starts in (up to
// the RAM end or the area end), through the read or the write mapping; 0 when unmapped.
u32 iopMappedBytes(u32 addr, bool forWrite, u32 limit);

// Offers the J at `jumpAddr` to an import stub with index `index` to the hooks. True when
// a hook took the call (pc and r2 already set).
bool iopModuleHookJ(u32 jumpAddr, u32 index);
