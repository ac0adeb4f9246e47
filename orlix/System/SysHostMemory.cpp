// Host memory of the virtual machine and the recompilers' code-cache reserves.

#include "SysHostMemory.h"
#include "BuildVersion.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostMemory.h"
#include "Utilities/HostSystem.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/StringFormat.h"

#include "emitter/CpuDetect.h"

#include <algorithm>
#include <mutex>

// --------------------------------------------------------------------------------------
//  SysHostMemory
// --------------------------------------------------------------------------------------

// The set-up lines appear only while the "Devel" log source is on; the indent of the
// steps that follow them applies either way.
static void LogSetupStep(const wxChar* text) {
    if (IsDevelLogEnabled())
        DiagConsole.WriteLineColored(Color_StrongBlue, wxString(text));
}

SysHostMemory::~SysHostMemory() {
    // A destructor is noexcept by default, so an exception leaving it would end the process; these
    // are logged instead. ReleaseAll is virtual, but called from here it runs this class's
    // version, as any derived part is already destroyed.
    try {
        ReleaseAll();
    } catch (Exception::BaseException& ex) {
        Exception::LogIgnoredInDestructor("SysHostMemory::~SysHostMemory", ex);
    } catch (std::exception& ex) {
        Exception::LogIgnoredInDestructor("SysHostMemory::~SysHostMemory", ex);
    }
}

// This and IsAllCommitted differ after a partial commit. If the IOP commit throws, the EE memory
// stays committed: this answers true, so DecommitAll still takes it back, and IsAllCommitted
// answers false, so CommitAll tries again.
bool SysHostMemory::IsAnyCommitted() const {
    return eeMemory.IsCommitted() || iopMemory.IsCommitted() || vuMemory.IsCommitted();
}

bool SysHostMemory::IsAllCommitted() const {
    return eeMemory.IsCommitted() && iopMemory.IsCommitted() && vuMemory.IsCommitted();
}

void SysHostMemory::ReserveAll() {
    // The source has to exist before a fault listener can be registered with it; ReleaseAll
    // destroys it last for the same reason.
    CreatePageFaultSource();
    LogSetupStep(L"Mapping host memory for virtual systems...");
    ScopedConsoleIndent indent;
    eeMemory.Reserve(0x20000000);
    iopMemory.Reserve(0x24000000);
    vuMemory.Reserve();
}

void SysHostMemory::CommitAll() {
    // Placed before the early return, so the call is made even when all three memories are already
    // committed.
    VtlbAllocLut();
    if (IsAllCommitted()) return;
    LogSetupStep(L"Allocating host memory for virtual systems...");
    ScopedConsoleIndent indent;
    eeMemory.Commit();
    iopMemory.Commit();
    vuMemory.Commit();
}

void SysHostMemory::ResetAll() {
    // Committing first lets a reset directly follow a DecommitAll; resetting touches memory that
    // must be backed by then.
    CommitAll();
    LogSetupStep(L"Resetting host memory for virtual systems...");
    ScopedConsoleIndent indent;
    eeMemory.Reset();
    iopMemory.Reset();
    vuMemory.Reset();
}

void SysHostMemory::DecommitAll() {
    // With nothing committed this returns before VtlbFreeLut as well, which is why ReleaseAll
    // frees the table itself.
    if (!IsAnyCommitted()) return;
    MainConsole.WriteLineColored(Color_Blue, L"Decommitting host memory for virtual systems...");
    ScopedConsoleIndent indent;
    eeMemory.Decommit();
    iopMemory.Decommit();
    vuMemory.Decommit();
    VtlbFreeLut();
}

void SysHostMemory::ReleaseAll() {
    // DecommitAll may have returned early, so the steps below repeat its work unconditionally.
    // After a full decommit they run a second time, so VtlbFreeLut and the three Decommit calls
    // must tolerate being repeated.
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
    // A function-local static is built on first use, so a cache constructed during another source
    // file's static initialisation still finds the lock and the list ready.
    static std::mutex lock;
    return lock;
}
std::vector<NamedCodeRange>& NamedRanges() {
    static std::vector<NamedCodeRange> ranges;
    return ranges;
}
} // namespace

void NamedCodeRanges::Add(const wxString& name, uptr base, uptr size) {
    // The lock covers both the search and the insertion, so two threads adding the same name
    // cannot both find it absent. The first entry keeps its base and size; a range that has moved
    // must be removed before it is added again.
    std::lock_guard<std::mutex> guard(NamedRangesLock());
    std::vector<NamedCodeRange>& ranges = NamedRanges();
    for (const NamedCodeRange& range : ranges)
        if (range.name == name) return;
    ranges.push_back(NamedCodeRange{name, base, size});
}

void NamedCodeRanges::Remove(const wxString& name) {
    std::lock_guard<std::mutex> guard(NamedRangesLock());
    std::vector<NamedCodeRange>& ranges = NamedRanges();
    // remove_if moves the kept entries to the front and returns the new end; erase then cuts off
    // the rest. A name that is not listed leaves the list unchanged.
    ranges.erase(
        std::remove_if(ranges.begin(), ranges.end(),
                       [&name](const NamedCodeRange& range) { return range.name == name; }),
        ranges.end());
}

std::vector<NamedCodeRange> NamedCodeRanges::Snapshot() {
    std::lock_guard<std::mutex> guard(NamedRangesLock());
    // The copy is complete before the guard is released, so the caller can walk it without the
    // lock while other threads change the list.
    return NamedRanges();
}

// --------------------------------------------------------------------------------------
//  RecompilerCacheReserve
// --------------------------------------------------------------------------------------

static const uptr RecompilerCacheBlockPages = 32; // 128 KB blocks

RecompilerCacheReserve::RecompilerCacheReserve(const wxString& name, uptr defCommit)
    : _parent(name, 0, PageProtectionMode(true, true, true)), m_def_commit(defCommit / __pagesize) {
    m_blocksize = RecompilerCacheBlockPages;
}

RecompilerCacheReserve::~RecompilerCacheReserve() {
    // Runs before the base class is destroyed, so the list does not keep a range whose reserve is
    // gone.
    if (m_profilerRegistered) NamedCodeRanges::Remove(m_profilerName);
}

void RecompilerCacheReserve::RegisterProfilerRange() {
    // Called from both Reserve and SetProfilerName, so the name and the range may arrive in either
    // order. The first call returns here for want of the other half, and the second makes the
    // entry.
    if (m_profilerName.IsEmpty() || !IsOk()) return;
    NamedCodeRanges::Add(m_profilerName, reinterpret_cast<uptr>(GetPtr()), GetReservedBytes());
    m_profilerRegistered = true;
}

void* RecompilerCacheReserve::Reserve(uptr size, uptr base, uptr upperBound) {
    if (!_parent::Reserve(size, base, upperBound)) return nullptr;
    RegisterProfilerRange();
    return GetPtr();
}

void RecompilerCacheReserve::SetProfilerName(const wxString& shortname) {
    m_profilerName = shortname;
    RegisterProfilerRange();
}

void RecompilerCacheReserve::SetProfilerName(const char* shortname) {
    SetProfilerName(FromUTF8(shortname));
}

void RecompilerCacheReserve::ThrowIfNotOk() {
    // Reserve reports failure only by returning null; a caller that cannot go on without its cache
    // calls this afterwards to turn that into an exception.
    if (IsOk()) return;
    throw Exception::OutOfMemory(m_name)
        .SetDiagMsg(L"Recompiled code cache could not be mapped.")
        .SetUserMsg(TranslateText(
            L"!Notice:Recompiler:VirtualMemoryAlloc",
            L"Orlix could not reserve the address space for a recompiler's code "
            L"cache.  Close other programs or enlarge the swap space, then try again."));
}

void RecompilerCacheReserve::CommitOnFault(uptr page) {
    // From the start of the block that holds the page, never past the reserve's end: a
    // commit from the faulting page itself would misalign the blocks and, in the last
    // block, reach beyond the range into whatever is mapped next.
    const uptr firstPage = m_blocksize * (page / m_blocksize);
    uptr blocks = 1;
    // The default size applies only while nothing is committed, and is rounded up to whole blocks:
    // 256 pages give (256 + 31) / 32 = 8 blocks, 40 pages give 2.
    if (m_pages_commited == 0 && m_def_commit != 0)
        blocks = (m_def_commit + m_blocksize - 1) / m_blocksize;
    // Counted from firstPage, because the first fault need not hit the start of the range. With
    // 256 pages reserved and a default of 256, a first fault on page 200 gives firstPage 192 and
    // (64 + 31) / 32 = 2 blocks left, so 2 are committed and not 8.
    const uptr blocksLeft = (m_pages_reserved - firstPage + m_blocksize - 1) / m_blocksize;
    CommitBlocks(firstPage, std::min(blocks, blocksLeft));
}

// --------------------------------------------------------------------------------------
//  Host banner
// --------------------------------------------------------------------------------------

static const u32 BannerSaveStateVersion = 0x9A010000;

struct HostFeatureName {
    bool present;
    const wxChar* name;
};

static wxString JoinPresentFeatures(const HostFeatureName* features, size_t count) {
    wxString text;
    for (size_t i = 0; i < count; ++i) {
        if (!features[i].present) continue;
        // The separator goes before each name but the first one present, so absent features leave
        // no gap: SSE and SSE3 alone give "SSE.. SSE3". With none present the text stays empty,
        // which HostFeatureText tests for.
        if (!text.IsEmpty()) text += L".. ";
        text += features[i].name;
    }
    return text;
}

static wxString HostFeatureText(const HostCpuInfo& cpu) {
    const HostFeatureName mainFeatures[] = {
        {cpu.Features1.hasMMX != 0, L"MMX"},      {cpu.Features1.hasSSE != 0, L"SSE"},
        {cpu.Features1.hasSSE2 != 0, L"SSE2"},    {cpu.Features1.hasSSE3 != 0, L"SSE3"},
        {cpu.Features1.hasSSSE3 != 0, L"SSSE3"},  {cpu.Features1.hasSSE41 != 0, L"SSE4.1"},
        {cpu.Features1.hasSSE42 != 0, L"SSE4.2"},
    };
    // The names are padded to six characters each, so the entries keep an even width.
    const HostFeatureName amdFeatures[] = {
        {cpu.Features2.hasAmdMmxExtensions != 0, L"MMX2  "},
        {cpu.Features2.has3DNow != 0, L"3DNOW "},
        {cpu.Features2.has3DNowExtensions != 0, L"3DNOW2"},
        {cpu.Features2.hasSSE4a != 0, L"SSE4a "},
    };
    wxString text = JoinPresentFeatures(mainFeatures, ArraySize(mainFeatures));
    const wxString amd = JoinPresentFeatures(amdFeatures, ArraySize(amdFeatures));
    // The second line is added only when it has content, so a CPU without these extensions gets no
    // blank line here.
    if (!amd.IsEmpty()) text += L"\n" + amd;
    return text;
}

void SysLogHostMachineInfo() {
    const HostCpuInfo& cpu = HostCpu;
    // The detection leaves the clock unmeasured; without this the banner would read 0 ghz.
    const u32 mhz = cpu.Speed ? cpu.Speed : cpu.MeasureClockSpeed();
    // __DATE__ is a narrow literal and needs converting. It gives the day this source file was
    // compiled, which can be older than the rest of the program.
    MainConsole.WriteLineColored(
        Color_StrongGreen, wxString::Format(L"ORLIX %u.%u.%u.r%d %s - compiled on ", OrlixVersionHi,
                                            OrlixVersionMid, OrlixVersionLo, OrlixRevision, L"") +
                               wxString::FromAscii(__DATE__));
    MainConsole.WriteLine(wxString::Format(L"Savestate version: 0x%x", BannerSaveStateVersion));
    MainConsole.WriteLine(wxString());

    MainConsole.WriteLineColored(Color_StrongBlack, L"Host Machine Init:");
    {
        // The indent lasts until the end of this block, so the next heading is back at the outer
        // level.
        ScopedConsoleIndent indent;
        MainConsole.WriteLine(wxString::Format(L"Operating System =  %s\nPhysical RAM     =  %u MB",
                                               GetOSVersionString(),
                                               static_cast<u32>(HostPhysicalMemorySize() >> 20)));
        // The clock is split into whole and thousandth GHz with integers; %03u keeps the leading
        // zeros, so 2095 MHz prints as 2.095 and not 2.95.
        MainConsole.WriteLine(
            wxString::Format(L"CPU name         =  %s\nVendor/Model     =  %s (stepping %02X)\nCPU "
                             L"speed        =  %u.%03u ghz (%u "
                             L"logical thread%s)\nx86PType         =  %s\nx86Flags         =  %08x "
                             L"%08x\nx86EFlags        =  %08x",
                             wxString::FromUTF8(cpu.BrandName).Trim(),
                             wxString::FromUTF8(cpu.VendorName), cpu.Stepping, mhz / 1000,
                             mhz % 1000, cpu.LogicalCores, cpu.LogicalCores == 1 ? L"" : L"s",
                             cpu.GetTypeName(), cpu.x86Flags[0], cpu.x86Flags[1], cpu.x86EFlags));
        MainConsole.WriteLine(wxString());
    }

    MainConsole.WriteLineColored(Color_StrongBlack, L"x86 Features Detected:");
    {
        ScopedConsoleIndent indent;
        MainConsole.WriteLine(HostFeatureText(cpu));
        MainConsole.WriteLine(wxString());
    }
}
