// The EE memory map's tables, handler registration, mapping operations and the C
// accessors used by the interpreter, patches, cheats and the DMA code. The generated
// access code for the recompiler lives in VtlbGen.cpp.

#include "Vtlb.h"

#include "R5900Exceptions.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstdlib>

u32* VtlbLut = nullptr;
VtlbCachedPage VtlbFetchPage = {VtlbNoPage, 0};
__aligned16 u32 VtlbPhysMap[VtlbPhysPages];
__aligned16 void* VtlbHandlerTable[VtlbSizeCount][VtlbDirectionCount][VtlbMaxHandlers];
u32 VtlbHandlerCount = 0;

VtlbHandler VtlbUnmappedVirtHandler0;
VtlbHandler VtlbUnmappedVirtHandler1;
VtlbHandler VtlbUnmappedPhysHandler0;
VtlbHandler VtlbUnmappedPhysHandler1;
VtlbHandler VtlbNullHandler;

static const u32 VtlbLutBytes = VtlbVirtPages * sizeof(u32);
static_assert(VtlbLutBytes == 4 * 1024 * 1024, "the virtual table covers 4 GB in 4 KB pages");
static_assert(sizeof(VtlbHandlerTable) == 1280 * sizeof(void*), "5 sizes x 2 directions x 128 ids");

// --------------------------------------------------------------------------------------
//  Default handlers
// --------------------------------------------------------------------------------------

// The diagnostic text of the guest TLB-miss error for the access, with the EE program
// counter: "(EE pc:%8.8X) TLB Miss, addr=0x%x [load|store]".
static wxString VtlbFormatMissMessage(u32 addr, bool onWrite) {
    return R5900Exception::TLBMiss(addr, onWrite).FormatDiagnosticMessage();
}

static void VtlbReportMiss(u32 addr, bool onWrite) {
    MainConsole.WriteError(VtlbFormatMissMessage(addr, onWrite));
}

mem8_t __fastcall __ealign VtlbMissRead8(u32 addr) {
    VtlbReportMiss(addr, false);
    return 0;
}
mem16_t __fastcall __ealign VtlbMissRead16(u32 addr) {
    VtlbReportMiss(addr, false);
    return 0;
}
mem32_t __fastcall __ealign VtlbMissRead32(u32 addr) {
    VtlbReportMiss(addr, false);
    return 0;
}
void __fastcall __ealign VtlbMissRead64(u32 addr, mem64_t*) {
    VtlbReportMiss(addr, false);
}
void __fastcall __ealign VtlbMissRead128(u32 addr, mem128_t*) {
    VtlbReportMiss(addr, false);
}
void __fastcall __ealign VtlbMissWrite8(u32 addr, mem8_t) {
    VtlbReportMiss(addr, true);
}
void __fastcall __ealign VtlbMissWrite16(u32 addr, mem16_t) {
    VtlbReportMiss(addr, true);
}
void __fastcall __ealign VtlbMissWrite32(u32 addr, mem32_t) {
    VtlbReportMiss(addr, true);
}
void __fastcall __ealign VtlbMissWrite64(u32 addr, const mem64_t*) {
    VtlbReportMiss(addr, true);
}
void __fastcall __ealign VtlbMissWrite128(u32 addr, const mem128_t*) {
    VtlbReportMiss(addr, true);
}

// Defaults for functions a handler set leaves out, and the silent null set.
static mem8_t __fastcall __ealign VtlbDefaultRead8(u32) {
    return 0;
}
static mem16_t __fastcall __ealign VtlbDefaultRead16(u32) {
    return 0;
}
static mem32_t __fastcall __ealign VtlbDefaultRead32(u32) {
    return 0;
}
static void __fastcall __ealign VtlbDefaultRead64(u32, mem64_t*) {}
static void __fastcall __ealign VtlbDefaultRead128(u32, mem128_t*) {}
static void __fastcall __ealign VtlbDefaultWrite8(u32, mem8_t) {}
static void __fastcall __ealign VtlbDefaultWrite16(u32, mem16_t) {}
static void __fastcall __ealign VtlbDefaultWrite32(u32, mem32_t) {}
static void __fastcall __ealign VtlbDefaultWrite64(u32, const mem64_t*) {}
static void __fastcall __ealign VtlbDefaultWrite128(u32, const mem128_t*) {}

// --------------------------------------------------------------------------------------
//  Table management
// --------------------------------------------------------------------------------------

void VtlbAllocLut() {
    if (VtlbLut) return;
    VtlbLut = static_cast<u32*>(std::aligned_alloc(16, VtlbLutBytes));
    if (!VtlbLut)
        throw Exception::OutOfMemory(L"VTLB Virtual Address Translation LUT")
            .SetDiagMsg(wxString::Format(L"(%u megs)", 4u));
}

void VtlbFreeLut() {
    std::free(VtlbLut);
    VtlbLut = nullptr;
    VtlbFetchPage.page = VtlbNoPage;
}

VtlbHandler VtlbNewHandler() {
    // The handler table has 128 columns and the dispatchers index it with the id: an id
    // past the end would overwrite whatever follows the table.
    if (VtlbHandlerCount >= VtlbMaxHandlers)
        throw Exception::RuntimeError().SetDiagMsg(wxString::Format(
            L"VTLB handler table is full: no more than %u handler sets can be registered.",
            VtlbMaxHandlers));
    return VtlbHandlerCount++;
}

template <typename Fn>
static void VtlbSetHandler(VtlbAccessSize size, VtlbDirection dir, VtlbHandler id, Fn fn,
                           Fn fallback) {
    VtlbHandlerTable[size][dir][id] = reinterpret_cast<void*>(fn ? fn : fallback);
}

VtlbHandler VtlbRegisterHandler(VtlbHandler id, VtlbMemR8FP r8, VtlbMemR16FP r16, VtlbMemR32FP r32,
                                VtlbMemR64FP r64, VtlbMemR128FP r128, VtlbMemW8FP w8,
                                VtlbMemW16FP w16, VtlbMemW32FP w32, VtlbMemW64FP w64,
                                VtlbMemW128FP w128) {
    if (id >= VtlbHandlerCount)
        throw Exception::RuntimeError().SetDiagMsg(wxString::Format(
            L"VTLB handler id %u was never allocated (%u in use).", id, VtlbHandlerCount));

    VtlbSetHandler(VtlbSize8, VtlbRead, id, r8, &VtlbDefaultRead8);
    VtlbSetHandler(VtlbSize16, VtlbRead, id, r16, &VtlbDefaultRead16);
    VtlbSetHandler(VtlbSize32, VtlbRead, id, r32, &VtlbDefaultRead32);
    VtlbSetHandler(VtlbSize64, VtlbRead, id, r64, &VtlbDefaultRead64);
    VtlbSetHandler(VtlbSize128, VtlbRead, id, r128, &VtlbDefaultRead128);
    VtlbSetHandler(VtlbSize8, VtlbWrite, id, w8, &VtlbDefaultWrite8);
    VtlbSetHandler(VtlbSize16, VtlbWrite, id, w16, &VtlbDefaultWrite16);
    VtlbSetHandler(VtlbSize32, VtlbWrite, id, w32, &VtlbDefaultWrite32);
    VtlbSetHandler(VtlbSize64, VtlbWrite, id, w64, &VtlbDefaultWrite64);
    VtlbSetHandler(VtlbSize128, VtlbWrite, id, w128, &VtlbDefaultWrite128);
    return id;
}

VtlbHandler VtlbRegisterNewHandler(VtlbMemR8FP r8, VtlbMemR16FP r16, VtlbMemR32FP r32,
                                   VtlbMemR64FP r64, VtlbMemR128FP r128, VtlbMemW8FP w8,
                                   VtlbMemW16FP w16, VtlbMemW32FP w32, VtlbMemW64FP w64,
                                   VtlbMemW128FP w128) {
    return VtlbRegisterHandler(VtlbNewHandler(), r8, r16, r32, r64, r128, w8, w16, w32, w64, w128);
}

static VtlbHandler VtlbRegisterMissHandlers() {
    return VtlbRegisterNewHandler(VtlbMissRead8, VtlbMissRead16, VtlbMissRead32, VtlbMissRead64,
                                  VtlbMissRead128, VtlbMissWrite8, VtlbMissWrite16, VtlbMissWrite32,
                                  VtlbMissWrite64, VtlbMissWrite128);
}

// The unmapped-virtual encoding: the handler receives the address with bit 31 cleared.
static __fi u32 VtlbUnmappedVirtEntry(u32 vpage) {
    const VtlbHandler id =
        (vpage < 0x80000000) ? VtlbUnmappedVirtHandler0 : VtlbUnmappedVirtHandler1;
    return (vpage | VtlbHandlerFlag | id) - vpage;
}

void VtlbInit() {
    VtlbAllocLut();

    VtlbHandlerCount = 0;
    std::memset(VtlbHandlerTable, 0, sizeof(VtlbHandlerTable));

    VtlbUnmappedVirtHandler0 = VtlbRegisterMissHandlers();
    VtlbUnmappedVirtHandler1 = VtlbRegisterMissHandlers();
    VtlbUnmappedPhysHandler0 = VtlbRegisterMissHandlers();
    VtlbUnmappedPhysHandler1 = VtlbRegisterMissHandlers();
    VtlbNullHandler = VtlbRegisterNewHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);

    for (u32 page = 0; page < VtlbPhysPages; ++page)
        VtlbPhysMap[page] = VtlbHandlerFlag | VtlbNullHandler;

    for (u32 page = 0; page < VtlbVirtPages; ++page)
        VtlbLut[page] = VtlbUnmappedVirtEntry(page << VtlbPageBits);
    VtlbFetchPage.page = VtlbNoPage;

    VtlbInitDispatchers();
}

// --------------------------------------------------------------------------------------
//  Physical map
// --------------------------------------------------------------------------------------

// Ranges must be page-aligned and inside the 512 MB physical space; the map reset and the
// TLB only pass such ranges, so a violation is a programming error.
static bool VtlbCheckPhysRange(u32 start, u32 size) {
    pxAssert((start & VtlbPageMask) == 0 && (size & VtlbPageMask) == 0);
    return start < VtlbPhysSpace && size <= VtlbPhysSpace - start;
}

static bool VtlbIsLowHostRange(const void* base, u32 size) {
    const uptr host = reinterpret_cast<uptr>(base);
    return host < GuestMemoryUpperBound && size <= GuestMemoryUpperBound - host;
}

void VtlbMapHandler(VtlbHandler id, u32 start, u32 size) {
    pxAssert(id < VtlbHandlerCount);
    if (!pxAssertRel(VtlbCheckPhysRange(start, size), L"physical range outside the 512 MB space"))
        return;
    for (u32 page = start >> VtlbPageBits, end = (start + size) >> VtlbPageBits; page < end; ++page)
        VtlbPhysMap[page] = VtlbHandlerFlag | id;
}

void VtlbMapBlock(void* base, u32 start, u32 size, u32 blockSize) {
    if (blockSize == 0) blockSize = size;
    pxAssert((blockSize & VtlbPageMask) == 0 && blockSize != 0);
    if (!pxAssertRel(VtlbCheckPhysRange(start, size), L"physical range outside the 512 MB space"))
        return;
    // Host memory at or above 0x80000000 would read as a handler entry (sign bit set).
    if (!pxAssertRel(VtlbIsLowHostRange(base, blockSize),
                     L"direct-mapped host memory must lie below 0x80000000"))
        return;

    const uptr host = reinterpret_cast<uptr>(base);
    for (u32 offset = 0; offset < size; offset += VtlbPageSize)
        VtlbPhysMap[(start + offset) >> VtlbPageBits] = host + (offset % blockSize);
}

void* VtlbGetPhysHostPtr(u32 paddr) {
    if (paddr >= VtlbPhysSpace) return nullptr;
    const u32 entry = VtlbPhysMap[paddr >> VtlbPageBits];
    if (entry & VtlbHandlerFlag) return nullptr;
    return reinterpret_cast<void*>(entry + (paddr & VtlbPageMask));
}

// --------------------------------------------------------------------------------------
//  Virtual map
// --------------------------------------------------------------------------------------

// The entry of one virtual page mapped onto one physical page.
static u32 VtlbVirtEntryFor(u32 vpage, u32 ppage) {
    if (ppage >= VtlbPhysSpace) {
        const VtlbHandler id =
            (ppage < 0x80000000) ? VtlbUnmappedPhysHandler0 : VtlbUnmappedPhysHandler1;
        return (VtlbHandlerFlag | ppage | id) - vpage;
    }
    u32 entry = VtlbPhysMap[ppage >> VtlbPageBits];
    if (entry & VtlbHandlerFlag) entry |= ppage;
    return entry - vpage;
}

// Virtual ranges wrap at 4 GB like the guest's address arithmetic; sizes are page multiples.
template <typename EntryFn> static void VtlbForEachVirtPage(u32 vaddr, u32 size, EntryFn entryFor) {
    pxAssert((vaddr & VtlbPageMask) == 0 && (size & VtlbPageMask) == 0);
    vaddr &= ~VtlbPageMask;
    for (u32 pages = size >> VtlbPageBits, i = 0; i < pages; ++i) {
        const u32 vpage = vaddr + (i << VtlbPageBits);
        VtlbLut[vpage >> VtlbPageBits] = entryFor(vpage, i << VtlbPageBits);
    }
    VtlbFetchPage.page = VtlbNoPage;
}

void VtlbVMap(u32 vaddr, u32 paddr, u32 size) {
    pxAssert((paddr & VtlbPageMask) == 0);
    paddr &= ~VtlbPageMask;
    VtlbForEachVirtPage(vaddr, size, [paddr](u32 vpage, u32 offset) {
        return VtlbVirtEntryFor(vpage, paddr + offset);
    });
}

void VtlbVMapBuffer(u32 vaddr, void* buffer) {
    const uptr host = reinterpret_cast<uptr>(buffer);
    pxAssert((host & VtlbPageMask) == 0);
    if (!pxAssertRel(VtlbIsLowHostRange(buffer, 0x4000),
                     L"direct-mapped host memory must lie below 0x80000000"))
        return;
    VtlbForEachVirtPage(vaddr, 0x4000,
                        [host](u32 vpage, u32 offset) { return (host + offset) - vpage; });
}

void VtlbVMapUnmap(u32 vaddr, u32 size) {
    VtlbForEachVirtPage(vaddr, size, [](u32 vpage, u32) { return VtlbUnmappedVirtEntry(vpage); });
}

void VtlbVMapPage(u32 vaddr, u32 paddr) {
    VtlbVMap(vaddr, paddr, VtlbPageSize);
}

void VtlbVMapUnmapPage(u32 vaddr) {
    VtlbVMapUnmap(vaddr, VtlbPageSize);
}

void VtlbVMapKernelSegments() {
    VtlbVMap(0x80000000, 0, VtlbPhysSpace);
    VtlbVMap(0xA0000000, 0, VtlbPhysSpace);
}

void* VtlbGetHostPtr(u32 vaddr) {
    const uptr p = vaddr + VtlbLut[vaddr >> VtlbPageBits];
    if (!VtlbIsHostAddress(p)) return nullptr;
    return reinterpret_cast<void*>(p);
}

// --------------------------------------------------------------------------------------
//  Accessors
// --------------------------------------------------------------------------------------

// Per-size access: a table load, an add and a sign test, then either the host access or
// a call of the page's handler with the physical address.
template <typename Fn>
static __fi Fn VtlbHandlerOf(VtlbAccessSize size, VtlbDirection dir, u32 entry) {
    return reinterpret_cast<Fn>(VtlbHandlerTable[size][dir][VtlbEntryHandlerId(entry)]);
}

// An access whose bytes run past its 4 KB page belongs to two pages, which may be two
// memories, a memory and a handler, or nothing: copied whole from the first page's host
// address, or passed whole to its handler, it would overrun that block. Only an address
// that is not aligned to the width can cross; the guest's own loads and stores are always
// aligned (a misaligned one raises an address error first), so they pay one bit test,
// while patches and cheats, which name any address, take each byte at its own address.
template <typename T> static __fi bool VtlbCrossesPage(u32 addr) {
    return (addr & (sizeof(T) - 1)) != 0 && (addr & VtlbPageMask) > VtlbPageSize - sizeof(T);
}

template <typename T> static __noinline void VtlbReadBytewise(u32 addr, T* dest) {
    u8 bytes[sizeof(T)];
    for (u32 i = 0; i < sizeof(T); ++i)
        bytes[i] = VtlbRead8(addr + i);
    std::memcpy(dest, bytes, sizeof(T));
}
// Returns the value, so that the 16- and 32-bit reads reach it by a jump and keep their
// aligned path free of a stack frame.
template <typename T> static __noinline T VtlbReadBytewise(u32 addr) {
    T value;
    VtlbReadBytewise(addr, &value);
    return value;
}

template <typename T> static __noinline void VtlbWriteBytewise(u32 addr, const T* data) {
    u8 bytes[sizeof(T)];
    std::memcpy(bytes, data, sizeof(T));
    for (u32 i = 0; i < sizeof(T); ++i)
        VtlbWrite8(addr + i, bytes[i]);
}

template <VtlbAccessSize Size, typename T, typename ReadFn> static __fi T VtlbReadSmall(u32 addr) {
    if (unlikely(VtlbCrossesPage<T>(addr))) return VtlbReadBytewise<T>(addr);
    const u32 entry = VtlbLut[addr >> VtlbPageBits];
    const uptr p = addr + entry;
    if (likely(VtlbIsHostAddress(p))) {
        // Patches and cheats name any address: copied, an unaligned one is not undefined
        // behaviour (it compiles to the same single load).
        T value;
        std::memcpy(&value, reinterpret_cast<const void*>(p), sizeof(T));
        return value;
    }
    return VtlbHandlerOf<ReadFn>(Size, VtlbRead, entry)(VtlbHandlerPhysAddr(p, entry));
}

template <VtlbAccessSize Size, typename T, typename ReadFn>
static __fi void VtlbReadWide(u32 addr, T* dest) {
    if (unlikely(VtlbCrossesPage<T>(addr))) return VtlbReadBytewise(addr, dest);
    const u32 entry = VtlbLut[addr >> VtlbPageBits];
    const uptr p = addr + entry;
    if (likely(VtlbIsHostAddress(p))) {
        std::memcpy(dest, reinterpret_cast<const void*>(p), sizeof(T));
        return;
    }
    VtlbHandlerOf<ReadFn>(Size, VtlbRead, entry)(VtlbHandlerPhysAddr(p, entry), dest);
}

template <VtlbAccessSize Size, typename T, typename WriteFn>
static __fi void VtlbWriteSmall(u32 addr, T data) {
    if (unlikely(VtlbCrossesPage<T>(addr))) return VtlbWriteBytewise(addr, &data);
    const u32 entry = VtlbLut[addr >> VtlbPageBits];
    const uptr p = addr + entry;
    if (likely(VtlbIsHostAddress(p))) {
        std::memcpy(reinterpret_cast<void*>(p), &data, sizeof(T));
        return;
    }
    VtlbHandlerOf<WriteFn>(Size, VtlbWrite, entry)(VtlbHandlerPhysAddr(p, entry), data);
}

template <VtlbAccessSize Size, typename T, typename WriteFn>
static __fi void VtlbWriteWide(u32 addr, const T* data) {
    if (unlikely(VtlbCrossesPage<T>(addr))) return VtlbWriteBytewise(addr, data);
    const u32 entry = VtlbLut[addr >> VtlbPageBits];
    const uptr p = addr + entry;
    if (likely(VtlbIsHostAddress(p))) {
        std::memcpy(reinterpret_cast<void*>(p), data, sizeof(T));
        return;
    }
    VtlbHandlerOf<WriteFn>(Size, VtlbWrite, entry)(VtlbHandlerPhysAddr(p, entry), data);
}

mem8_t VtlbRead8(u32 addr) {
    return VtlbReadSmall<VtlbSize8, mem8_t, VtlbMemR8FP>(addr);
}
mem16_t VtlbRead16(u32 addr) {
    return VtlbReadSmall<VtlbSize16, mem16_t, VtlbMemR16FP>(addr);
}
mem32_t VtlbRead32(u32 addr) {
    return VtlbReadSmall<VtlbSize32, mem32_t, VtlbMemR32FP>(addr);
}
void VtlbRead64(u32 addr, mem64_t* dest) {
    VtlbReadWide<VtlbSize64, mem64_t, VtlbMemR64FP>(addr, dest);
}
void VtlbRead128(u32 addr, mem128_t* dest) {
    VtlbReadWide<VtlbSize128, mem128_t, VtlbMemR128FP>(addr, dest);
}
void VtlbWrite8(u32 addr, mem8_t data) {
    VtlbWriteSmall<VtlbSize8, mem8_t, VtlbMemW8FP>(addr, data);
}
void VtlbWrite16(u32 addr, mem16_t data) {
    VtlbWriteSmall<VtlbSize16, mem16_t, VtlbMemW16FP>(addr, data);
}
void VtlbWrite32(u32 addr, mem32_t data) {
    VtlbWriteSmall<VtlbSize32, mem32_t, VtlbMemW32FP>(addr, data);
}
void VtlbWrite64(u32 addr, const mem64_t* data) {
    VtlbWriteWide<VtlbSize64, mem64_t, VtlbMemW64FP>(addr, data);
}
void VtlbWrite128(u32 addr, const mem128_t* data) {
    VtlbWriteWide<VtlbSize128, mem128_t, VtlbMemW128FP>(addr, data);
}
