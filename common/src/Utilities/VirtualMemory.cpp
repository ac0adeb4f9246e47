// Reserves of host address space: VmReserve, BaseVmReserveListener, BlockCommitReserve.

#include "Utilities/VirtualMemory.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <algorithm>

namespace {

// Unit of the sizes in the log lines. LogMapping changes to kilobytes below it, while ResizeRange
// prints whole megabytes, so a smaller range reads 0mb there.
const uptr OneMegabyte = 1024 * 1024;

// Rounds up by testing the remainder instead of adding to the size first, so a size near the top
// of the address range does not wrap to a small count. With 4096-byte pages, 4097 bytes give 2
// pages and 0 bytes give 0.
uptr PagesFor(uptr bytes) { return bytes / __pagesize + ((bytes % __pagesize) ? 1 : 0); }

// Blocks of blockPages pages that cover that many pages (a partial last block counts).
uptr BlocksFor(uptr pages, uptr blockPages) { return (pages + blockPages - 1) / blockPages; }

// Size of the committed-block bit map of that many blocks, in whole 16-byte units.
uptr BlockBitsBytes(uptr blocks) { return ((blocks + 7) / 8 + 15) & ~uptr(15); }

wxString HexAddress(uptr address) { return wxString::Format(L"0x%08X", unsigned(address)); }

// True when [base, base + bytes) does not end at or below the bound (0: no bound).
bool CrossesBound(const void* base, uptr bytes, uptr upperBound) {
    // The size is tested first so that the subtraction cannot wrap. With a bound of 0x10000000 and
    // 0x01000000 bytes, a base of 0x0F000000 still fits, as the range ends exactly at the bound.
    return upperBound != 0 && (bytes > upperBound || reinterpret_cast<uptr>(base) > upperBound - bytes);
}

}  // namespace

// --------------------------------------------------------------------------------------
//  VmReserve
// --------------------------------------------------------------------------------------

VmReserve::VmReserve(const wxString& name, uptr defsize, const PageProtectionMode& mode)
    : m_name(name), m_defsize(defsize), m_prot_mode(mode) {}

// Derived parts are already destroyed here, so the base's own Release is named explicitly; it does
// nothing when no range is held.
VmReserve::~VmReserve() { VmReserve::Release(); }

// Takes address space only; Commit or the fault handling makes pages usable. A reserve that
// already holds a range returns it and ignores the new arguments. On failure the result is null
// and the fields stay as they were.
void* VmReserve::Reserve(uptr size, uptr base, uptr upper_bounds) {
    if (m_baseptr)
        return m_baseptr;
    if (size == 0)
        size = m_defsize;
    const uptr pages = PagesFor(size);
    // The second test keeps the multiplication below from overflowing: with a 32-bit uptr and
    // 4096-byte pages, a size of 0xFFFFFFFF rounds up to 0x100000 pages, one more than fits.
    if (pages == 0 || pages > (~uptr(0) / __pagesize))
        return nullptr;
    const uptr bytes = pages * __pagesize;

    void* result = base ? HostMemory::Reserve(reinterpret_cast<void*>(base), bytes)
                        : HostMemory::ReserveBelow(bytes, upper_bounds);
    // A given base is a wish: when it cannot be had, the range is looked for elsewhere below the
    // bound. Without a base the first attempt was already such a search, so it is not repeated.
    if (!result || CrossesBound(result, bytes, upper_bounds)) {
        if (base && IsDevelLogEnabled())
            DiagConsole.WriteWarning(L"%s: host memory @ %s -> %s is unavailable; attempting to map elsewhere...",
                                     m_name.wc_str(), HexAddress(base).wc_str(),
                                     HexAddress(base + bytes).wc_str());
        HostMemory::Release(result, bytes);
        // Anywhere, but still below the bound: guest memory above it would not be usable.
        result = base ? HostMemory::ReserveBelow(bytes, upper_bounds) : nullptr;
    }
    // The second attempt is held to the bound as well, and a range that crosses it is given back
    // before failure is reported.
    if (result && CrossesBound(result, bytes, upper_bounds)) {
        HostMemory::Release(result, bytes);
        result = nullptr;
    }
    if (!result)
        return nullptr;

    // State is recorded only once a range is held. The bound is kept because ResizeRange must
    // respect it when growing, and the log line comes last because it reads these fields.
    m_baseptr = result;
    m_pages_reserved = pages;
    m_pages_commited = 0;
    m_upper_bounds = upper_bounds;
    LogMapping();
    return m_baseptr;
}

void VmReserve::LogMapping() const {
    if (!IsDevelLogEnabled())
        return;
    const uptr bytes = GetReservedBytes();
    // Below one megabyte the size is counted as 4 kilobytes a page, so 16 pages read [64kb].
    wxString sizeText = (bytes >= OneMegabyte)
                            ? wxString::Format(L"[%umb]", unsigned(bytes / OneMegabyte))
                            : wxString::Format(L"[%ukb]", unsigned(m_pages_reserved * 4));
    DiagConsole.WriteLineColored(Color_Gray, L"%-32s @ %s -> %s %s", m_name.wc_str(),
                                 HexAddress(uptr(m_baseptr)).wc_str(),
                                 HexAddress(uptr(GetPtrEnd())).wc_str(), sizeText.wc_str());
}

// Drops the contents but keeps the address range, so pointers into it keep their meaning and a
// later Commit maps memory at the same place.
void VmReserve::Reset() {
    if (!m_pages_commited)
        return;
    // The whole range, not only the first committed pages: pages committed by faults
    // need not start at the base, and any left committed would keep stale contents.
    HostMemory::Decommit(m_baseptr, GetReservedBytes());
    m_pages_commited = 0;
}

// Gives back the address range too. The host call needs the base and the size, so it comes before
// they are cleared; the null base then lets Reserve take a new range.
void VmReserve::Release() {
    if (!m_baseptr)
        return;
    HostMemory::Release(m_baseptr, GetReservedBytes());
    m_baseptr = nullptr;
    m_pages_reserved = 0;
    m_pages_commited = 0;
}

// Commits the whole range or nothing. Any nonzero count is taken as done, so repeated calls make
// no further host call.
bool VmReserve::Commit() {
    if (!m_baseptr)
        return false;
    if (m_pages_commited)
        return true;
    // Counted only when it succeeded: a failed commit counted as done would make the next
    // Commit report success for memory that is not there.
    if (!HostMemory::Commit(m_baseptr, GetReservedBytes(), m_prot_mode))
        return false;
    m_pages_commited = m_pages_reserved;
    return true;
}

// Failure is not returned to the caller, only logged. The test for zero bytes lets callers pass a
// reserve with nothing committed.
void VmReserve::ProtectRange(void* start, uptr bytes, const PageProtectionMode& mode) {
    if (bytes == 0 || HostMemory::TryProtect(start, bytes, mode))
        return;
    // Logged, because a page left writable lets stale recompiled code run unnoticed; once
    // per reserve, because a failing range fails for every page of it.
    if (m_protect_failure_logged)
        return;
    m_protect_failure_logged = true;
    Exception::WinApiError error;
    error.SetDiagMsg(HostMemory::FormatProtectFailure(start, bytes, mode));
    MainConsole.WriteError(m_name + L": " + error.FormatDiagnosticMessage());
}

// CommitBlocks adds to the count even when a block is committed again, so the count can exceed the
// range; the smaller value keeps protection changes inside it.
uptr VmReserve::CommittedSpanBytes() const {
    return std::min(m_pages_commited, m_pages_reserved) * __pagesize;
}

// The flag also governs faults: while it is false, OnPageFaultEvent reports the access instead of
// committing. Write access is removed from a copy of m_prot_mode, so AllowModification can restore
// the original.
void VmReserve::ForbidModification() {
    m_allow_writes = false;
    ProtectRange(m_baseptr, CommittedSpanBytes(), PageProtectionMode(m_prot_mode).Write(false));
}

void VmReserve::AllowModification() {
    m_allow_writes = true;
    ProtectRange(m_baseptr, CommittedSpanBytes(), m_prot_mode);
}

// The mode is not remembered: later commits and AllowModification still apply m_prot_mode.
void VmReserve::SetPageAccess(const PageProtectionMode& mode) {
    if (m_pages_commited)
        ProtectRange(m_baseptr, CommittedSpanBytes(), mode);
}

// Only the end of the range moves, never the base. The new size is rounded up to whole pages, and
// on false the reserve has its old size.
bool VmReserve::TryResize(uptr newsize) {
    const uptr newPages = PagesFor(newsize);
    if (!m_baseptr || newPages == 0)
        return false;
    if (newPages < m_pages_commited)
        return false;  // committed memory is never given back by a resize
    const bool wholeRangeCommitted = m_pages_commited && m_pages_commited == m_pages_reserved;
    const uptr oldPages = m_pages_reserved;
    if (!ResizeRange(newPages))
        return false;
    // A reserve committed as a whole stays committed as a whole, or Commit would report
    // the grown pages as usable.
    if (wholeRangeCommitted && newPages > oldPages) {
        // Only the added pages are committed: growing from 16 to 20 pages commits pages 16 to 19.
        // If that fails, the extension is released again so that the reserve is not left half
        // committed.
        if (!HostMemory::Commit(GetPtr(oldPages * __pagesize), (newPages - oldPages) * __pagesize,
                                m_prot_mode)) {
            ResizeRange(oldPages);
            return false;
        }
        m_pages_commited = newPages;
    }
    return true;
}

// Changes the reservation only and leaves the committed count alone. Callers must first make sure
// that a shrink drops no committed page.
bool VmReserve::ResizeRange(uptr newPages) {
    const uptr oldPages = m_pages_reserved;
    if (newPages == oldPages)
        return true;
    const bool devel = IsDevelLogEnabled();
    if (newPages > oldPages) {
        const uptr extra = (newPages - oldPages) * __pagesize;
        void* end = GetPtrEnd();
        // The extension is asked for exactly at the current end, since the range has to stay
        // contiguous; the bound given to Reserve is checked against the whole new size.
        void* grown = CrossesBound(m_baseptr, newPages * __pagesize, m_upper_bounds)
                          ? nullptr
                          : HostMemory::Reserve(end, extra);
        if (!grown) {
            MainConsole.WriteWarning(L"%-32s could not be passively resized due to virtual memory conflict!",
                                     m_name.wc_str());
            MainConsole.WriteWarning(L"(attempted to map memory @ %08p -> %08p)", end,
                                     static_cast<u8*>(end) + extra);
            return false;
        }
        if (devel)
            DiagConsole.WriteLine(L"%-32s is being expanded by %u pages.", m_name.wc_str(),
                                  unsigned(newPages - oldPages));
    } else {
        if (devel)
            DiagConsole.WriteLine(L"%-32s is being shrunk by %u pages.", m_name.wc_str(),
                                  unsigned(oldPages - newPages));
        HostMemory::Release(GetPtr(newPages * __pagesize), (oldPages - newPages) * __pagesize);
    }
    m_pages_reserved = newPages;
    if (devel)
        DiagConsole.WriteLine(L"%-32s @ %08p -> %08p [%umb]", m_name.wc_str(), m_baseptr, GetPtrEnd(),
                              unsigned(GetReservedBytes() / OneMegabyte));
    return true;
}

// --------------------------------------------------------------------------------------
//  BaseVmReserveListener
// --------------------------------------------------------------------------------------

BaseVmReserveListener::BaseVmReserveListener(const wxString& name, uptr defsize,
                                             const PageProtectionMode& mode)
    : VmReserve(name, defsize, mode), m_pagefault_listener(*this) {}

// Returns the size in effect, which may exceed the request: with 4096-byte pages, 5000 bytes
// become 2 pages, or 8192 bytes.
uptr BaseVmReserveListener::SetBlockSize(uptr bytes) {
    // At least one page: a block of no pages would make every fault divide by zero.
    m_blocksize = PagesFor(bytes) ? PagesFor(bytes) : 1;
    return m_blocksize * __pagesize;
}

// Takes the first page of a block, not a block number. In a 10-page reserve with blocks of 4
// pages, the block at page 8 is cut to pages 8 and 9.
void BaseVmReserveListener::CommitBlocks(uptr page, uptr blocks) {
    const uptr blockBytes = m_blocksize * __pagesize;
    u8* address = GetPtr(page * __pagesize);
    uptr bytes = blocks * blockBytes;
    // The last block of a range that is not a whole number of blocks ends at the range's
    // end: changing protection past it would reach whatever is mapped next.
    if (page >= m_pages_reserved)
        bytes = 0;
    else if (bytes > (m_pages_reserved - page) * __pagesize)
        bytes = (m_pages_reserved - page) * __pagesize;

    // A start outside the range ends up here too, with zero bytes. The throw comes before any
    // block is marked or counted, so the bookkeeping stays unchanged.
    if (!bytes || !HostMemory::Commit(address, bytes, m_prot_mode))
        throw Exception::OutOfMemory(m_name).SetDiagMsg(wxString::Format(
            L"An additional %u blocks @ 0x%08x were requested, but could not be committed!",
            unsigned(blocks), unsigned(uptr(address))));

    // Steps by whole blocks, so a shortened last block is announced once as well.
    for (uptr offset = 0; offset < bytes; offset += blockBytes)
        OnCommittedBlock(address + offset);
    m_pages_commited += PagesFor(bytes);
}

// Leaves handled as it was for an address outside this reserve. If the commit throws, handled is
// not set either.
void BaseVmReserveListener::OnPageFaultEvent(const PageFaultInfo& info, bool& handled) {
    if (!m_baseptr)
        return;
    // An address below the base wraps to a very large unsigned offset, so the single comparison
    // that follows rejects addresses on both sides of the range.
    const uptr page = (info.addr - uptr(m_baseptr)) / __pagesize;
    if (page >= m_pages_reserved)
        return;
    if (m_allow_writes) {
        DoCommitAndProtect(page);
        handled = true;
        return;
    }
    wxString message = wxString::Format(
        L"Memory Protection Fault @ %s (%s)\nModification of this reserve has been disabled (m_allow_writes == false).",
        HexAddress(info.addr), m_name);
    pxOnAssert(AssertionOrigin(pxWIDEN(__FILE__), __LINE__, "BaseVmReserveListener::OnPageFaultEvent"),
               message);
}

// --------------------------------------------------------------------------------------
//  BlockCommitReserve
// --------------------------------------------------------------------------------------

BlockCommitReserve::BlockCommitReserve(const wxString& name, uptr defsize)
    : BaseVmReserveListener(name, defsize, PageAccess_ReadWrite()) {}

// Builds a cleared map with one bit per block. For 10 pages in blocks of 4 that is 3 blocks, hence
// 1 byte, rounded up to 16. With nothing reserved there are no blocks and the clearing is skipped.
void BlockCommitReserve::AllocBlockBits() {
    m_blocks = BlocksFor(m_pages_reserved, m_blocksize);
    const uptr bytes = BlockBitsBytes(m_blocks);
    m_blockbits.Alloc(bytes);
    if (bytes)
        memset(m_blockbits.GetPtr(), 0, bytes);
}

// Reserve and SetBlockSize may come in either order, as the later one builds a map that fits both.
// With pages committed the map is kept, because it describes blocks in use.
void* BlockCommitReserve::Reserve(uptr size, uptr base, uptr upper_bounds) {
    void* result = _parent::Reserve(size, base, upper_bounds);
    if (result && m_blocksize && !m_pages_commited)
        AllocBlockBits();
    return result;
}

// The bits must be cleared last: SetPageAccess finds the blocks to decommit through them.
void BlockCommitReserve::Reset() {
    BlockCommitReserve::SetPageAccess(PageAccess_None());
    if (m_blockbits.GetSize())
        memset(m_blockbits.GetPtr(), 0, m_blockbits.GetSize());
}

// Passes the address and length of each marked block, the last one cut to the end of the range.
// Unmarked blocks are skipped because no memory is committed behind them.
template <typename Fn> void BlockCommitReserve::ForEachCommittedBlock(Fn fn) {
    if (!m_pages_commited)
        return;
    const uptr blockBytes = m_blocksize * __pagesize;
    for (uptr block = 0; block < m_blocks; ++block) {
        if (!IsBlockCommitted(block))
            continue;
        fn(GetPtr(block * blockBytes), std::min(blockBytes, GetReservedBytes() - block * blockBytes));
    }
}

// Works block by block, unlike the base class, because blocks are committed in the order they are
// touched and may have gaps between them.
void BlockCommitReserve::ForbidModification() {
    m_allow_writes = false;
    const PageProtectionMode mode = PageProtectionMode(m_prot_mode).Write(false);
    ForEachCommittedBlock([&](u8* address, uptr bytes) { ProtectRange(address, bytes, mode); });
}

void BlockCommitReserve::AllowModification() {
    m_allow_writes = true;
    ForEachCommittedBlock([&](u8* address, uptr bytes) { ProtectRange(address, bytes, m_prot_mode); });
}

// Besides changing protection this drops the contents of every marked block. The bits stay set;
// Reset clears them itself.
void BlockCommitReserve::SetPageAccess(const PageProtectionMode& mode) {
    ForEachCommittedBlock([&](u8* address, uptr bytes) {
        ProtectRange(address, bytes, mode);
        HostMemory::Decommit(address, bytes);
    });
}

// The size is fixed once pages are committed, since each bit stands for a block of the current
// size; the caller gets the size that still applies.
uptr BlockCommitReserve::SetBlockSize(uptr bytes) {
    if (m_pages_commited)
        return m_blocksize * __pagesize;
    _parent::SetBlockSize(bytes);
    AllocBlockBits();
    return m_blocksize * __pagesize;
}

bool BlockCommitReserve::TryResize(uptr newsize) {
    const uptr newPages = PagesFor(newsize);
    if (!m_baseptr || newPages == 0)
        return false;
    uptr lastUsed = 0;  // one past the last committed block
    for (uptr block = 0; block < m_blocks; ++block)
        if (IsBlockCommitted(block))
            lastUsed = block + 1;
    // With blocks of 4 pages and block 1 the last in use, fewer than 8 pages are refused. The
    // minimum matters for a partial last block: in a 10-page reserve with block 2 in use the limit
    // is 10, not 12.
    if (newPages < std::min(m_pages_reserved, lastUsed * m_blocksize))
        return false;
    if (!ResizeRange(newPages))
        return false;

    const uptr oldBytes = m_blockbits.GetSize();
    const uptr blocks = BlocksFor(m_pages_reserved, m_blocksize);
    const uptr bytes = BlockBitsBytes(blocks);
    if (bytes != oldBytes)
        m_blockbits.Resize(bytes);
    // Only the added bytes need clearing. Bits past the last block are already zero, as a shrink
    // that would cut off a marked block is refused above.
    if (bytes > oldBytes)
        memset(m_blockbits.GetPtr(oldBytes), 0, bytes - oldBytes);
    m_blocks = blocks;
    return true;
}

// Rounds down to the start of the block: with blocks of 4 pages, a fault in page 6 commits from
// page 4.
void BlockCommitReserve::DoCommitAndProtect(uptr page) {
    CommitBlocks(m_blocksize * (page / m_blocksize), 1);
}

// Sets the bit that IsBlockCommitted is asked about later; block 10 is bit 2 of byte 1.
void BlockCommitReserve::OnCommittedBlock(void* block) {
    const uptr index = (static_cast<u8*>(block) - static_cast<u8*>(m_baseptr)) / (m_blocksize * __pagesize);
    if (index < m_blocks)
        m_blockbits[index / 8] |= u8(1u << (index % 8));
}
