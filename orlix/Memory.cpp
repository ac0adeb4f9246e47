// Guest memory reserves of the EE side and the write protection of EE RAM pages that
// hold recompiled code.
//
// A RAM page goes 0 -> 1 when code is first compiled from it (write-protected), 1 -> 2
// on the first write after that (the fault handler makes it writable, the code compiled
// from it is discarded and the write proceeds), and 2 -> 1 when the recompiler finds
// the page's code has stopped changing and protects it again. The protection operations
// and the fault listener run on the core thread.

#include "Memory.h"

#include "IopMem.h"

#include "R5900.h"
#include "VuExec.h"
#include "System/SaveState.h"
#include "System/TraceLog.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostMemory.h"
#include "Utilities/StringFormat.h"

#include <csignal>

GuestMemoryPtrs GuestMemory = {nullptr, nullptr};

RamPageProtection RamPageProtectionTable[RamPageCount];

// --------------------------------------------------------------------------------------
//  VtlbHostReserve
// --------------------------------------------------------------------------------------

VtlbHostReserve::VtlbHostReserve(const wxString& name, u32 size)
    : m_reserve(name, size, PageAccess_ReadWrite()), m_name(name), m_size(size) {}

VtlbHostReserve::~VtlbHostReserve() {
    m_reserve.Release();
}

void VtlbHostReserve::ThrowFailure(const wxChar* diag) const {
    throw Exception::OutOfMemory(m_name).SetDiagMsg(diag).SetUserMsg(TranslateText(
        L"!Notice:HostVmReserve",
        L"Your system is too low on virtual resources for Orlix to run.  This can be caused by "
        L"having a small or disabled swapfile, or by other programs that are hogging resources."));
}

void VtlbHostReserve::Reserve(uptr hostptr) {
    const uptr preferred = m_preferredBase ? m_preferredBase : hostptr;
    if (!m_reserve.Reserve(m_size, preferred, GuestMemoryUpperBound))
        ThrowFailure(L"Vtlb memory could not be reserved.");
}

void VtlbHostReserve::Release() {
    m_reserve.Release();
}

void VtlbHostReserve::Commit() {
    if (IsCommitted()) return;
    if (!m_reserve.Commit()) ThrowFailure(L"Vtlb memory could not be committed.");
}

void VtlbHostReserve::Reset() {
    Commit();
    std::memset(GetPtr(), 0, m_size);
}

void VtlbHostReserve::Decommit() {
    m_reserve.Reset();
}

// Storing the address as the reserve's base would let a later commit or release act on a
// range this reserve never reserved; it only steers where the next reservation goes.
void VtlbHostReserve::SetBaseAddress(uptr newaddr) {
    if (m_reserve.IsOk()) return;
    m_preferredBase = newaddr;
}

bool VtlbHostReserve::IsCommitted() const {
    return m_reserve.IsOk() && m_reserve.GetCommittedPages() != 0;
}

// --------------------------------------------------------------------------------------
//  EE main memory
// --------------------------------------------------------------------------------------

EeMainMemoryReserve::EeMainMemoryReserve() : _parent(L"EE Main Memory", EeMemSize::Total) {}

EeMainMemoryReserve::~EeMainMemoryReserve() {
    EeMainMemoryReserve::Release();
}

void EeMainMemoryReserve::Reserve() {
    Reserve(0x20000000);
}

void EeMainMemoryReserve::Commit() {
    _parent::Commit();
    GuestMemory.eeMem = GetPtr();
}

void EeMainMemoryReserve::Reset() {
    eeMemoryMapReset(*this);
}

void EeMainMemoryReserve::Release() {
    DeleteFaultListener();
    _parent::Release();
    GuestMemory.eeMem = nullptr;
}

void EeMainMemoryReserve::Decommit() {
    _parent::Decommit();
    GuestMemory.eeMem = nullptr;
}

void EeMainMemoryReserve::EnsureFaultListener() {
    if (m_faultListener) return;
    CreatePageFaultSource();
    m_faultListener = new EeRamPageFaultListener();
}

void EeMainMemoryReserve::DeleteFaultListener() {
    delete m_faultListener;
    m_faultListener = nullptr;
}

// --------------------------------------------------------------------------------------
//  IOP main memory
// --------------------------------------------------------------------------------------

IopMainMemoryReserve::IopMainMemoryReserve()
    : _parent(L"IOP Main Memory (2mb)", IopMemOffset::Total) {}

IopMainMemoryReserve::~IopMainMemoryReserve() {
    IopMainMemoryReserve::Release();
}

void IopMainMemoryReserve::Reserve() {
    Reserve(0x24000000);
}

void IopMainMemoryReserve::Release() {
    _parent::Release();
    GuestMemory.iopMem = nullptr;
}

void IopMainMemoryReserve::Commit() {
    _parent::Commit();
    GuestMemory.iopMem = GetPtr();
}

void IopMainMemoryReserve::Reset() {
    Commit();
    iopMemoryReset(GetPtr());
}

void IopMainMemoryReserve::Decommit() {
    _parent::Decommit();
    iopMemoryReleaseTables();
    GuestMemory.iopMem = nullptr;
}

// --------------------------------------------------------------------------------------
//  VU on-chip memory
// --------------------------------------------------------------------------------------

VuOnChipMemoryReserve::VuOnChipMemoryReserve()
    : _parent(L"VU0/1 on-chip memory", VuMemOffset::Total) {}

VuOnChipMemoryReserve::~VuOnChipMemoryReserve() {
    VuOnChipMemoryReserve::Release();
}

void VuOnChipMemoryReserve::Reserve() {
    Reserve(0x28000000);
}

static void VuSetMemoryPointers(u8* base) {
    vuRegs[0].MicroMem = base ? base + VuMemOffset::Vu0Micro : nullptr;
    vuRegs[0].DataMem = base ? base + VuMemOffset::Vu0Data : nullptr;
    vuRegs[1].MicroMem = base ? base + VuMemOffset::Vu1Micro : nullptr;
    vuRegs[1].DataMem = base ? base + VuMemOffset::Vu1Data : nullptr;
}

void VuOnChipMemoryReserve::Reserve(uptr hostptr) {
    _parent::Reserve(hostptr);
    VuSetMemoryPointers(GetPtr());
}

void VuOnChipMemoryReserve::Release() {
    _parent::Release();
    VuSetMemoryPointers(nullptr);
}

void VuOnChipMemoryReserve::Reset() {
    _parent::Reset();
    memMapVUmicro();
    VuRegsReset();
}

void VuRegsReset() {
    for (VuUnitRegs& vu : vuRegs) {
        std::memset(&vu.ACC, 0, sizeof(vu.ACC));
        std::memset(vu.VF, 0, sizeof(vu.VF));
        std::memset(vu.VI, 0, sizeof(vu.VI));
        vu.VF[0].F[3] = 1.0f;
    }
}

void StateFreezeBase::FreezeVuMicroRegs() {
    // A program caught mid-run would resume without its branch, end bit and flags, which
    // the section does not hold: let running programs finish first.
    const u32 running =
        vuRegs[0].VI[VuVi::VpuStat].UL[0] & (VuVpuStat::Vu0Running | VuVpuStat::Vu1Running);
    if (running) vuFinishRunningPrograms();
    SaveStateCheckTag(*this, "vuMicroRegs");
    for (VuUnitRegs& vu : vuRegs) {
        Freeze(vu.ACC);
        Freeze(vu.Code);
        Freeze(vu.VF);
        Freeze(vu.VI);
    }
}

// --------------------------------------------------------------------------------------
//  RAM page protection
// --------------------------------------------------------------------------------------

// The RAM offset of a guest address whose physical page is direct-mapped onto main RAM,
// or -1. Protection entries exist only for main RAM; anything else must be left alone.
static s32 RamOffsetOfGuestPage(u32 guestAddr) {
    const u8* eeMem = GuestMemory.eeMem;
    if (!eeMem) return -1;
    const u8* host = static_cast<const u8*>(VtlbGetPhysHostPtr(guestAddr & 0x1FFFF000));
    if (!host) return -1;
    const uptr offset = static_cast<uptr>(host - eeMem);
    if (offset >= EeMemSize::MainRam) return -1;
    return static_cast<s32>(offset);
}

void RamPageProtectionReset() {
    std::memset(RamPageProtectionTable, 0, sizeof(RamPageProtectionTable));
    if (GuestMemory.eeMem)
        HostMemory::Protect(GuestMemory.eeMem, EeMemSize::MainRam, PageAccess_ReadWrite());
}

void RamPageMarkProtected(u32 guestAddr) {
    const u32 page = guestAddr & ~VtlbPageMask;
    const s32 offset = RamOffsetOfGuestPage(page);
    if (offset < 0) {
        pxFailDev(L"only main RAM pages can be protected");
        return;
    }

    RamPageProtection& entry = RamPageProtectionTable[offset >> VtlbPageBits];
    entry.blockAddress = page;
    if (entry.protMode == RamProtWrite) return;

    if (SysConsole.eeRecPerf.IsActive())
        SysConsole.eeRecPerf.WriteLine(entry.protMode == RamProtManual
                                           ? "Re-protecting page @ 0x%05x"
                                           : "Protected page @ 0x%05x",
                                       page >> VtlbPageBits);
    entry.protMode = RamProtWrite;
    HostMemory::Protect(GuestMemory.eeMem + (offset & ~VtlbPageMask), VtlbPageSize,
                        PageAccess_ReadOnly());
}

void RamPageUnprotect(u32 ramOffset) {
    if (!GuestMemory.eeMem || ramOffset >= EeMemSize::MainRam) return;
    const u32 pageOffset = ramOffset & ~VtlbPageMask;
    HostMemory::Protect(GuestMemory.eeMem + pageOffset, VtlbPageSize, PageAccess_ReadWrite());

    RamPageProtection& entry = RamPageProtectionTable[pageOffset >> VtlbPageBits];
    entry.protMode = RamProtManual;
    eeCpu->Clear(entry.blockAddress, VtlbPageSize / 4);
}

int RamPageQueryMode(u32 paddr) {
    if (paddr >= VtlbPhysSpace) return -1;
    const s32 offset = RamOffsetOfGuestPage(paddr);
    if (offset < 0) return -1;
    return RamPageProtectionTable[offset >> VtlbPageBits].protMode == RamProtManual ? 1 : 0;
}

// Faults of EE RAM come only from the core thread, so one flag serves.
static volatile sig_atomic_t s_inRamFaultHandler;

bool RamPageFaultHandlerActive() {
    return s_inRamFaultHandler != 0;
}

void EeRamPageFaultListener::OnPageFaultEvent(const PageFaultInfo& info, bool& handled) {
    if (!GuestMemory.eeMem) return;
    const uptr offset = info.addr - reinterpret_cast<uptr>(GuestMemory.eeMem);
    if (offset >= EeMemSize::MainRam)
        return; // another listener may own it (scratchpad, ROM, other reserves)
    s_inRamFaultHandler = 1;
    RamPageUnprotect(static_cast<u32>(offset));
    s_inRamFaultHandler = 0;
    handled = true;
}
