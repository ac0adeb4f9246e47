#pragma once

// The EE side's guest memories: the EE main memory block (RAM, scratchpad, the ROM areas
// and two DMA dummy areas), the IOP memory block and the VU0/VU1 on-chip memories, each
// a reserve of host address space below 0x80000000 that the virtual machine commits,
// resets, decommits and releases; the global base pointers through which every unit
// reaches them; and the write protection of EE RAM pages holding recompiled code, by
// which a write into such a page discards the code compiled from it.

#include "Utilities/Dependencies.h"
#include "Utilities/PageFaultSource.h"

#include "MemoryTypes.h"
#include "Vtlb.h"
#include "VuRegs.h"

#include <wx/string.h>

// --------------------------------------------------------------------------------------
//  Reserves
// --------------------------------------------------------------------------------------

class VtlbHostReserve {
    DeclareNoncopyableObject(VtlbHostReserve);

protected:
    VmReserve m_reserve;
    uptr m_preferredBase = 0; // from SetBaseAddress; used by the next Reserve

public:
    VtlbHostReserve(const wxString& name, u32 size);
    virtual ~VtlbHostReserve();

    // Throws Exception::OutOfMemory when no range below 0x80000000 can be reserved.
    virtual void Reserve(uptr hostptr);
    virtual void Release();
    // Throws Exception::OutOfMemory; returns at once when already committed.
    virtual void Commit();
    // Commit, then zero the whole range.
    virtual void Reset();
    virtual void Decommit();
    // While nothing is reserved, records the address as the preferred base of the next
    // Reserve; it never makes the reserve use a range that it did not reserve itself.
    virtual void SetBaseAddress(uptr newaddr);

    bool IsCommitted() const;
    u8* GetPtr() const { return static_cast<u8*>(m_reserve.GetPtr()); }
    u32 GetSize() const { return m_size; }
    const wxString& GetName() const { return m_name; }

private:
    wxString m_name;
    u32 m_size;
    [[noreturn]] void ThrowFailure(const wxChar* diag) const;
};

class EeRamPageFaultListener;

class EeMainMemoryReserve : public VtlbHostReserve {
    typedef VtlbHostReserve _parent;

    EeRamPageFaultListener* m_faultListener = nullptr;

public:
    EeMainMemoryReserve();
    ~EeMainMemoryReserve() override;

    using _parent::Reserve;
    // Reserves at the preferred host base.
    void Reserve();
    void Release() override;
    void Commit() override;
    // The EE memory-map reset (eeMemoryMapReset). Throws what loading the BIOS throws.
    void Reset() override;
    void Decommit() override;

    // VtlbHostReserve's Reset: commit and fill the whole block with zeros.
    void CommitAndClear() { _parent::Reset(); }

    // Created on the first map reset. Deleted with the page-fault source it is registered
    // with, so that the next map reset registers a new one with the next source.
    void EnsureFaultListener();
    void DeleteFaultListener();
};

class IopMainMemoryReserve : public VtlbHostReserve {
    typedef VtlbHostReserve _parent;

public:
    IopMainMemoryReserve();
    ~IopMainMemoryReserve() override;

    using _parent::Reserve;
    // Reserves at the preferred host base.
    void Reserve();
    void Release() override;
    void Commit() override;
    // The IOP memory reset (iopMemoryReset): zeroes the block and fills the page tables.
    void Reset() override;
    // VtlbHostReserve's Reset: commit and fill the whole block with zeros.
    void CommitAndClear() { _parent::Reset(); }
    void Decommit() override;
};

class VuOnChipMemoryReserve : public VtlbHostReserve {
    typedef VtlbHostReserve _parent;

public:
    VuOnChipMemoryReserve();
    ~VuOnChipMemoryReserve() override;

    void Reserve(uptr hostptr) override;
    void Release() override;
    // Commit, zero the 40960 bytes, re-map the VU memories (memMapVUmicro), clear both
    // VU register blocks with VF0 = (0, 0, 0, 1).
    void Reset() override;
    virtual void Reserve();
};

// The memory-map reset (MemoryMap.cpp): handler sets, physical and virtual maps, BIOS.
// Ordinary declarations: a weak reference would not pull the definition out of the static
// library, and a reset without the map would leave guest addresses pointing at whatever
// host memory lies at the same numbers.
void eeMemoryMapReset(EeMainMemoryReserve& reserve);
void memMapVUmicro();

// Resets both VU register blocks: accumulator, VF and VI zeroed, VF0 = (0, 0, 0, 1.0).
void VuRegsReset();

// --------------------------------------------------------------------------------------
//  "vuMicroRegs" savestate section
// --------------------------------------------------------------------------------------

// ACC, code, VF and VI of both units: 2 x 1044 bytes.
static const u32 VuMicroRegsFreezeSize = 2 * (16 + 4 + 512 + 512);
static_assert(VuMicroRegsFreezeSize == 2088, "the vuMicroRegs section layout");

// The block itself is StateFreezeBase::FreezeVuMicroRegs (in Memory.cpp): tag
// "vuMicroRegs"; for VU0 then VU1: ACC (16), code (4), VF (512), VI (512).

// --------------------------------------------------------------------------------------
//  Code-page protection of EE main RAM
// --------------------------------------------------------------------------------------

enum RamProtMode : u32 {
    RamProtNone = 0,   // never protected since the last reset
    RamProtWrite = 1,  // write-protected
    RamProtManual = 2, // written after protection; left writable
};

struct RamPageProtection {
    u32 blockAddress; // guest address (page-aligned) of the last block that asked for it
    u32 protMode;     // RamProtMode
};
static_assert(sizeof(RamPageProtection) == 8, "two 32-bit words per page");

static const u32 RamPageCount = EeMemSize::MainRam / VtlbPageSize; // 8192
extern RamPageProtection RamPageProtectionTable[RamPageCount];

void RamPageProtectionReset();
// Defined only for addresses whose physical page is main RAM; others are ignored.
void RamPageMarkProtected(u32 guestAddr);
// Makes the RAM page at the offset writable, sets manual mode and clears its code.
void RamPageUnprotect(u32 ramOffset);
// -1 when the physical page is not main RAM, 1 when its mode is manual, else 0.
int RamPageQueryMode(u32 paddr);
// True while the RAM page-fault listener runs (inside the SIGSEGV handler): what it calls
// must not allocate, log or throw, and keeps any line it has to write for later.
bool RamPageFaultHandlerActive();

// Hands writes to protected RAM pages back to the emulation: the page turns writable
// (manual mode), the recompiled code of the page is cleared and the write is retried.
class EeRamPageFaultListener : public EventListener_PageFault {
public:
    EeRamPageFaultListener() = default;
    ~EeRamPageFaultListener() override = default;

protected:
    void OnPageFaultEvent(const PageFaultInfo& info, bool& handled) override;
};
