#pragma once

// What the system core asks of the IOP side of the machine: the IOP memory map (for IOP
// patches and cheats) and the disc's ISO 9660 file reader (for the boot file and for
// ELFs on the disc). Each entry is filled by the unit that provides it; a null entry
// means that unit is not part of this build, and the caller reports that it cannot do
// the step instead of making up a result.
//
// Thread use: set before the core thread executes. The memory entries are called on the
// core thread; the disc entry on whichever thread resolves the boot file.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

#include <memory>
#include <string>

// A file of the current disc, opened through the disc's ISO 9660 reader (IsoFSFile).
// Reads past the end are short, never errors; device errors throw Exception::BadStream
// or a class derived from it.
class DiscFile {
public:
    virtual ~DiscFile() = default;

    virtual u64 GetSize() const = 0;
    // The next line as 8-bit text without its line end; the line end is "\n", "\r\n" or
    // "\r".
    virtual std::string ReadLine() = 0;
    // True once the read position has reached the file's size.
    virtual bool IsEof() const = 0;
    // Reads up to `bytes` bytes; returns how many were read.
    virtual u32 Read(void* dest, u32 bytes) = 0;
};

struct IopServices {
    // ---- IOP memory map (iopMemLoad8 ... iopMemStore32), IOP addresses ----
    u8 (*MemLoad8)(u32 addr);
    u16 (*MemLoad16)(u32 addr);
    u32 (*MemLoad32)(u32 addr);
    void (*MemStore8)(u32 addr, u8 value);
    void (*MemStore16)(u32 addr, u16 value);
    void (*MemStore32)(u32 addr, u32 value);

    // ---- disc ----
    // Opens a file of the current disc by its ISO 9660 name ("SYSTEM.CNF;1"); throws
    // Exception::FileNotFound when the disc has no such file.
    std::unique_ptr<DiscFile> (*OpenDiscFile)(const wxString& name);
};

extern IopServices iopServices;

// True when every IOP memory accessor is part of this build.
inline bool iopMemoryAvailable() {
    return iopServices.MemLoad8 && iopServices.MemLoad16 && iopServices.MemLoad32 &&
           iopServices.MemStore8 && iopServices.MemStore16 && iopServices.MemStore32;
}
