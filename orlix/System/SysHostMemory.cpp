// Host memory of the virtual machine and the recompilers' code-cache reserves.

#include "SysHostMemory.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostMemory.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/StringFormat.h"

#include <algorithm>
#include <mutex>

// --------------------------------------------------------------------------------------
//  SysHostMemory
// --------------------------------------------------------------------------------------

// The set-up lines appear only while the "Devel" log source is on; the indent of the
// steps that follow them applies either way.
static void LogSetupStep(const wxChar* text) {
    if (HostMemory::IsDevelLogEnabled())
        DiagConsole.WriteLineColored(Color_StrongBlue, wxString(text));
}

SysHostMemory::~SysHostMemory() {
    try {
        ReleaseAll();
    } catch (Exception::BaseException& ex) {
        Exception::LogIgnoredInDestructor("SysHostMemory::~SysHostMemory", ex);
    } catch (std::exception& ex) {
        Exception::LogIgnoredInDestructor("SysHostMemory::~SysHostMemory", ex);
    }
}

bool SysHostMemory::IsAnyCommitted() const {
    return eeMemory.IsCommitted() || iopMemory.IsCommitted() || vuMemory.IsCommitted();
}

bool SysHostMemory::IsAllCommitted() const {
    return eeMemory.IsCommitted() && iopMemory.IsCommitted() && vuMemory.IsCommitted();
}

void SysHostMemory::ReserveAll() {
    CreatePageFaultSource();
    LogSetupStep(L"Mapping host memory for virtual systems...");
    ScopedConsoleIndent indent;
    eeMemory.Reserve(0x20000000);
    iopMemory.Reserve(0x24000000);
    vuMemory.Reserve();
}

void SysHostMemory::CommitAll() {
    VtlbAllocLut();
    if (IsAllCommitted())
        return;
    LogSetupStep(L"Allocating host memory for virtual systems...");
    ScopedConsoleIndent indent;
    eeMemory.Commit();
    iopMemory.Commit();
    vuMemory.Commit();
}

void SysHostMemory::ResetAll() {
    CommitAll();
    LogSetupStep(L"Resetting host memory for virtual systems...");
    ScopedConsoleIndent indent;
    eeMemory.Reset();
    iopMemory.Reset();
    vuMemory.Reset();
}

void SysHostMemory::DecommitAll() {
    if (!IsAnyCommitted())
        return;
    MainConsole.WriteLineColored(Color_Blue, L"Decommitting host memory for virtual systems...");
    ScopedConsoleIndent indent;
    eeMemory.Decommit();
    iopMemory.Decommit();
    vuMemory.Decommit();
    VtlbFreeLut();
}

void SysHostMemory::ReleaseAll() {
    DecommitAll();
    MainConsole.WriteLineColored(Color_Blue, L"Releasing host memory maps for virtual systems...");
    ScopedConsoleIndent indent;
    VtlbFreeLut();
    eeMemory.Decommit();
    iopMemory.Decommit();
    vuMemory.Decommit();
    // The RAM listener is registered with the source destroyed below; kept, it would miss
    // the next source and a write to a protected page would crash instead of being handled.
    eeMemory.DeleteFaultListener();
    DestroyPageFaultSource();
}

// --------------------------------------------------------------------------------------
//  Named code ranges
// --------------------------------------------------------------------------------------

namespace {
std::mutex& NamedRangesLock() {
    static std::mutex lock;
    return lock;
}
std::vector<NamedCodeRange>& NamedRanges() {
    static std::vector<NamedCodeRange> ranges;
    return ranges;
}
}  // namespace

void NamedCodeRanges::Add(const wxString& name, uptr base, uptr size) {
    std::lock_guard<std::mutex> guard(NamedRangesLock());
    std::vector<NamedCodeRange>& ranges = NamedRanges();
    for (const NamedCodeRange& range : ranges)
        if (range.name == name)
            return;
    ranges.push_back(NamedCodeRange{name, base, size});
}

void NamedCodeRanges::Remove(const wxString& name) {
    std::lock_guard<std::mutex> guard(NamedRangesLock());
    std::vector<NamedCodeRange>& ranges = NamedRanges();
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                                [&name](const NamedCodeRange& range) { return range.name == name; }),
                 ranges.end());
}

std::vector<NamedCodeRange> NamedCodeRanges::Snapshot() {
    std::lock_guard<std::mutex> guard(NamedRangesLock());
    return NamedRanges();
}

// --------------------------------------------------------------------------------------
//  RecompilerCacheReserve
// --------------------------------------------------------------------------------------

static const uptr RecompilerCacheBlockPages = 32;  // 128 KB blocks

RecompilerCacheReserve::RecompilerCacheReserve(const wxString& name, uptr defCommit)
    : _parent(name, 0, PageProtectionMode(true, true, true)), m_def_commit(defCommit / __pagesize) {
    m_blocksize = RecompilerCacheBlockPages;
}

RecompilerCacheReserve::~RecompilerCacheReserve() {
    if (m_profilerRegistered)
        NamedCodeRanges::Remove(m_profilerName);
}

void RecompilerCacheReserve::RegisterProfilerRange() {
    if (m_profilerName.IsEmpty() || !IsOk())
        return;
    NamedCodeRanges::Add(m_profilerName, reinterpret_cast<uptr>(GetPtr()), GetReservedBytes());
    m_profilerRegistered = true;
}

void* RecompilerCacheReserve::Reserve(uptr size, uptr base, uptr upperBound) {
    if (!_parent::Reserve(size, base, upperBound))
        return nullptr;
    RegisterProfilerRange();
    return GetPtr();
}

void RecompilerCacheReserve::SetProfilerName(const wxString& shortname) {
    m_profilerName = shortname;
    RegisterProfilerRange();
}

void RecompilerCacheReserve::SetProfilerName(const char* shortname) { SetProfilerName(FromUTF8(shortname)); }

void RecompilerCacheReserve::ThrowIfNotOk() {
    if (IsOk())
        return;
    throw Exception::OutOfMemory(m_name)
        .SetDiagMsg(L"Recompiled code cache could not be mapped.")
        .SetUserMsg(TranslateText(L"!Notice:Recompiler:VirtualMemoryAlloc",
                                  L"Orlix could not reserve the address space for a recompiler's code "
                                  L"cache.  Close other programs or enlarge the swap space, then try again."));
}

void RecompilerCacheReserve::CommitOnFault(uptr page) {
    // From the start of the block that holds the page, never past the reserve's end: a
    // commit from the faulting page itself would misalign the blocks and, in the last
    // block, reach beyond the range into whatever is mapped next.
    const uptr firstPage = m_blocksize * (page / m_blocksize);
    uptr blocks = 1;
    if (m_pages_commited == 0 && m_def_commit != 0)
        blocks = (m_def_commit + m_blocksize - 1) / m_blocksize;
    const uptr blocksLeft = (m_pages_reserved - firstPage + m_blocksize - 1) / m_blocksize;
    CommitBlocks(firstPage, std::min(blocks, blocksLeft));
}
