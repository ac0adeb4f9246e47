// Executable code buffers with a debug guard page.

#include "CodeBuffer.h"

#include "Utilities/Exceptions.h"

#include <sys/mman.h>

namespace {
uptr ReservedBytes(uptr size) { return size + (xCodeBuffer::HasGuardPage() ? __pagesize : 0); }
}  // namespace

xCodeBuffer::xCodeBuffer(uptr bytes) : m_base(nullptr), m_size(PageAlignUp(bytes ? bytes : 1)) {
    void* base = mmap(nullptr, ReservedBytes(m_size), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        throw Exception::OutOfMemory(L"xCodeBuffer").SetDiagMsg(wxString::Format(L"Code buffer reserve failed [size=%u]", (unsigned)m_size));
    m_base = (u8*)base;
    if (mprotect(m_base, m_size, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        munmap(base, ReservedBytes(m_size));
        throw Exception::OutOfMemory(L"xCodeBuffer").SetDiagMsg(wxString::Format(L"Code buffer commit failed [size=%u]", (unsigned)m_size));
    }
}

xCodeBuffer::~xCodeBuffer() { munmap(m_base, ReservedBytes(m_size)); }

void xCodeBuffer::SetProtection(bool write, bool exec) {
    int prot = PROT_READ | (write ? PROT_WRITE : 0) | (exec ? PROT_EXEC : 0);
    if (mprotect(m_base, m_size, prot) != 0)
        throw Exception::RuntimeError().SetDiagMsg(wxString::Format(L"Code buffer protection change failed @ 0x%08X", (unsigned)(uptr)m_base));
}
