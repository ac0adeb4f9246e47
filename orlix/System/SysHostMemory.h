#pragma once

// Host address space of the virtual machine: the three reserves of the emulated memories,
// moved together through reserve, commit, reset, decommit and release; and the reserve
// type of every recompiler's code cache, committed on demand by page faults and entered
// under a short name in a process-wide list of named code ranges.
//
// Thread use: ReserveAll on the main thread at set-up, CommitAll and ResetAll on the core
// thread while the machine is parked or being reset, DecommitAll on the executor with the
// core thread closed. The callers' sequencing keeps the core thread off the memories.

#include "Memory.h"

#include "Utilities/VirtualMemory.h"

#include <vector>

class SysHostMemory {
    DeclareNoncopyableObject(SysHostMemory);

public:
    EeMainMemoryReserve eeMemory;
    IopMainMemoryReserve iopMemory;
    VuOnChipMemoryReserve vuMemory;

    SysHostMemory() = default;
    // ReleaseAll; the members then give their ranges back (VU, IOP, EE).
    virtual ~SysHostMemory();

    virtual void ReserveAll();
    virtual void CommitAll();
    virtual void ResetAll();
    virtual void DecommitAll();
    virtual void ReleaseAll();

    bool IsAnyCommitted() const;
    bool IsAllCommitted() const;
};

// --------------------------------------------------------------------------------------
//  Named code ranges
// --------------------------------------------------------------------------------------

// The process-wide list of code ranges the recompiler caches enter themselves into; one
// entry per name. Safe to use from any thread.
struct NamedCodeRange {
    wxString name;
    uptr base;
    uptr size;
};

namespace NamedCodeRanges {
// Enters the range; a name the list already holds changes nothing.
void Add(const wxString& name, uptr base, uptr size);
// Removes every entry of the name.
void Remove(const wxString& name);
std::vector<NamedCodeRange> Snapshot();
} // namespace NamedCodeRanges

// --------------------------------------------------------------------------------------
//  RecompilerCacheReserve
// --------------------------------------------------------------------------------------

class RecompilerCacheReserve : public BaseVmReserveListener {
    typedef BaseVmReserveListener _parent;

protected:
    uptr m_def_commit; // pages committed by the first fault (0: one block)
    wxString m_profilerName;
    bool m_profilerRegistered = false;

public:
    // Blocks of 32 pages (128 KB), read-write-execute.
    RecompilerCacheReserve(const wxString& name, uptr defCommit = 0);
    ~RecompilerCacheReserve() override;

    // Null when no range could be reserved (below upperBound, when given).
    void* Reserve(uptr size, uptr base = 0, uptr upperBound = 0) override;
    using _parent::Reserve;

    virtual void SetProfilerName(const wxString& shortname);
    virtual void SetProfilerName(const char* shortname); // UTF-8

    // Exception::OutOfMemory when the reservation failed.
    void ThrowIfNotOk();

    bool IsProfilerRegistered() const { return m_profilerRegistered; }

protected:
    void DoCommitAndProtect(uptr page) override { CommitOnFault(page); }
    void OnCommittedBlock(void* block) override {}
    // Commits the block holding the faulting page: the whole default size on the first
    // fault, one block afterwards; never past the end of the range.
    virtual void CommitOnFault(uptr page);

private:
    void RegisterProfilerRange();
};

// Logs the product banner, the savestate version and the host machine description.
void SysLogHostMachineInfo();
