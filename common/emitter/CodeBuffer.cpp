// Executable code buffers with a debug guard page.

#include "CodeBuffer.h"

#include "Utilities/Exceptions.h"
#include "Utilities/HostMemory.h"

namespace {
// The guard page is reserved with the buffer and never committed: it stays inaccessible.
uptr ReservedBytes(uptr size) {
    return size + (xCodeBuffer::HasGuardPage() ? __pagesize : 0);
}

wxString CodeBufferFailure(const char* what, uptr size) {
    return wxString::Format(L"Code buffer %s failed [size=%u]", what, (unsigned)size);
}
} // namespace

xCodeBuffer::xCodeBuffer(uptr bytes) : m_base(nullptr), m_size(PageAlignUp(bytes ? bytes : 1)) {
    m_base = (u8*)HostMemory::Reserve(nullptr, ReservedBytes(m_size));
    if (!m_base)
        throw Exception::OutOfMemory(L"xCodeBuffer")
            .SetDiagMsg(CodeBufferFailure("reserve", m_size));
    if (!HostMemory::Commit(m_base, m_size, PageProtectionMode(true, true, true))) {
        HostMemory::Release(m_base, ReservedBytes(m_size));
        throw Exception::OutOfMemory(L"xCodeBuffer")
            .SetDiagMsg(CodeBufferFailure("commit", m_size));
    }
}

xCodeBuffer::~xCodeBuffer() {
    HostMemory::Release(m_base, ReservedBytes(m_size));
}

void xCodeBuffer::SetProtection(bool write, bool exec) {
    PageProtectionMode mode(true, write, exec);
    // Protect logs the failure; running code from a page that did not become executable
    // would crash, so the caller gets an error instead.
    if (!HostMemory::Protect(m_base, m_size, mode))
        throw Exception::RuntimeError().SetDiagMsg(
            HostMemory::FormatProtectFailure(m_base, m_size, mode));
}
