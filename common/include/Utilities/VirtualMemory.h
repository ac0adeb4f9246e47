#pragma once

// Reserves of host address space for the emulated machine's memories and the recompilers'
// code caches. A VmReserve is reserved once (at a preferred base where possible, always
// below an upper bound when one is given), then committed, protected, reset and released
// as the machine runs. BaseVmReserveListener adds a page-fault listener, so that the first
// touch of an uncommitted page commits memory on demand; BlockCommitReserve commits in
// fixed-size blocks and remembers which blocks are committed.
//
// Reserves are created, reserved, resized and released while no thread touches them; the
// fault path of the listener reserves runs on the faulting thread inside the signal
// handler.

#include "Dependencies.h"
#include "HostMemory.h"
#include "PageFaultSource.h"
#include "ScopedAlloc.h"

#include <wx/string.h>

class VmReserve {
    DeclareNoncopyableObject(VmReserve);

protected:
    wxString m_name;             // display name for logs and errors
    uptr m_defsize;              // bytes; used when Reserve is given size 0
    void* m_baseptr = nullptr;   // start of the range; null when not reserved
    uptr m_pages_reserved = 0;   // size of the range in 4096-byte pages
    uptr m_pages_commited = 0;   // committed pages (whole-range commit) or running total
    PageProtectionMode m_prot_mode;  // protection used when committing
    bool m_allow_writes = true;  // false makes write faults inside the range an error
    bool m_protect_failure_logged = false;  // one log line per reserve, not one per page
    uptr m_upper_bounds = 0;     // the bound given to Reserve; a resize keeps to it

public:
    VmReserve(const wxString& name, uptr defsize = 0,
              const PageProtectionMode& mode = PageAccess_None());
    virtual ~VmReserve();

    // Reserves ceil(size / 4096) pages at the preferred base when it is free, otherwise
    // anywhere; with an upper bound the range always ends at or below it. Size 0 means the
    // default size. Returns the base (the existing one when already reserved), or null.
    virtual void* Reserve(uptr size, uptr base, uptr upper_bounds);
    // Reserve with the default size (note the argument order: base, then bound).
    virtual void* Reserve(uptr base, uptr upper_bounds) { return Reserve(0, base, upper_bounds); }
    // Decommits the whole range when anything is committed; it stays reserved and reads
    // zero when committed again.
    virtual void Reset();
    // Gives the whole range back.
    virtual void Release();
    // Grows or shrinks the range in place; false when that is impossible.
    virtual bool TryResize(uptr newsize);
    // Commits the whole range with the reserve's protection; false when nothing is
    // reserved or the host refuses.
    virtual bool Commit();
    // Takes write access from the committed pages; a write fault is then an error.
    virtual void ForbidModification();
    virtual void AllowModification();
    // Protects the committed pages with the mode (the reserve's own mode is unchanged).
    virtual void SetPageAccess(const PageProtectionMode& mode);

    bool IsOk() const { return m_baseptr != nullptr; }
    void* GetPtr() const { return m_baseptr; }
    void* GetPtrEnd() const { return (u8*)m_baseptr + m_pages_reserved * __pagesize; }
    u8* GetPtr(uptr offset) const { return (u8*)m_baseptr + offset; }
    uptr GetReservedPages() const { return m_pages_reserved; }
    uptr GetReservedBytes() const { return m_pages_reserved * __pagesize; }
    uptr GetCommittedPages() const { return m_pages_commited; }
    uptr GetCommittedBytes() const { return m_pages_commited * __pagesize; }
    bool IsModificationAllowed() const { return m_allow_writes; }
    const PageProtectionMode& GetProtectionMode() const { return m_prot_mode; }
    const wxString& GetName() const { return m_name; }

protected:
    // Protects bytes from the base; a failure is logged once for this reserve.
    void ProtectRange(void* start, uptr bytes, const PageProtectionMode& mode);
    // The committed bytes from the base that a protection change covers: never past the
    // range, although a running total of block commits may count pages twice.
    uptr CommittedSpanBytes() const;
    // Grows the range in place or gives its tail back; the committed state is untouched.
    bool ResizeRange(uptr newPages);
    // Writes the "[%umb]"/"[%ukb]" mapping line when the "Devel" log source is on.
    void LogMapping() const;
};

// A reserve that commits its pages when they are first touched.
class BaseVmReserveListener : public VmReserve {
    typedef VmReserve _parent;

protected:
    // Passes faults inside the range to the reserve.
    class PageFaultListener : public EventListener_PageFault {
        BaseVmReserveListener& m_reserve;

    public:
        explicit PageFaultListener(BaseVmReserveListener& reserve) : m_reserve(reserve) {}

    protected:
        void OnPageFaultEvent(const PageFaultInfo& info, bool& handled) override {
            m_reserve.OnPageFaultEvent(info, handled);
        }
    };

    PageFaultListener m_pagefault_listener;
    uptr m_blocksize = 4096;  // commit granularity in pages

public:
    // The global PageFaultSource must exist.
    BaseVmReserveListener(const wxString& name, uptr defsize = 0,
                          const PageProtectionMode& mode = PageAccess_None());
    ~BaseVmReserveListener() override = default;

    // Block size := ceil(bytes / 4096) pages; returns the block size in bytes.
    virtual uptr SetBlockSize(uptr bytes);
    uptr GetBlockSizeInPages() const { return m_blocksize; }

protected:
    // A fault at the page index while writes are allowed: make the access succeed.
    virtual void DoCommitAndProtect(uptr page) = 0;
    // Called for each newly committed block.
    virtual void OnCommittedBlock(void* block) = 0;
    // Commits blocks from the page index with the reserve's protection. Throws
    // Exception::OutOfMemory when the host refuses.
    virtual void CommitBlocks(uptr page, uptr blocks);

    // The fault path (runs inside the signal handler).
    void OnPageFaultEvent(const PageFaultInfo& info, bool& handled);
};

// Commits in blocks and keeps one bit per committed block.
class BlockCommitReserve : public BaseVmReserveListener {
    typedef BaseVmReserveListener _parent;

protected:
    uptr m_blocks = 0;                   // block count of the range
    ScopedAlignedAlloc<u8> m_blockbits;  // bit b % 8 of byte b / 8: block b is committed

public:
    explicit BlockCommitReserve(const wxString& name, uptr defsize = 0);
    ~BlockCommitReserve() override = default;

    void* Reserve(uptr size, uptr base, uptr upper_bounds) override;
    using VmReserve::Reserve;
    void Reset() override;
    bool TryResize(uptr newsize) override;
    // Only the committed blocks change protection: opening the pages of a block that is
    // not committed would let writes land there without a fault, so its bit would stay
    // clear and Reset would leave their contents behind.
    void ForbidModification() override;
    void AllowModification() override;
    void SetPageAccess(const PageProtectionMode& mode) override;
    uptr SetBlockSize(uptr bytes) override;

    uptr GetBlockCount() const { return m_blocks; }
    bool IsBlockCommitted(uptr block) const {
        return block < m_blocks && (m_blockbits[block / 8] & (1u << (block % 8))) != 0;
    }

protected:
    void DoCommitAndProtect(uptr page) override;
    void OnCommittedBlock(void* block) override;

private:
    void AllocBlockBits();
    // Calls fn(address, bytes) for each committed block; the last block stops at the
    // range's end.
    template <typename Fn> void ForEachCommittedBlock(Fn fn);
};
