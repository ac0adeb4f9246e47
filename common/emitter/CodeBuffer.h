#pragma once

// A small executable code buffer owned by the emitter's own users (the CPU detection's
// private page, tests). Recompiler caches are reserved by the system's cache reserves.
//
// The write position has no bound check; debug builds follow the buffer with one
// inaccessible guard page, so that an overrun faults at its first byte instead of
// silently overwriting whatever lies behind.

#include "x86types.h"

#include "Utilities/Assertions.h"

class xCodeBuffer {
public:
    // Reserves and commits bytes (rounded up to pages) readable, writable and executable.
    // Throws Exception::OutOfMemory when the host refuses.
    explicit xCodeBuffer(uptr bytes);
    ~xCodeBuffer();

    u8* GetPtr() const { return m_base; }
    uptr GetSize() const { return m_size; }
    static bool HasGuardPage() { return IsDebugBuild; }

    // Changes the protection of the whole buffer (not the guard page); throws
    // Exception::RuntimeError when the host refuses.
    void SetProtection(bool write, bool exec);

    DeclareNoncopyableObject(xCodeBuffer);

private:
    u8* m_base;
    uptr m_size;
};
