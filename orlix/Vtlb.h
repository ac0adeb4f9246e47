#pragma once

// The EE memory map. Every EE load and store (interpreter, recompiled code, patches,
// DMA) goes through one table holding a 32-bit entry per 4 KB page of the 4 GB guest
// virtual space. An entry leads either straight to host memory (host = guest + entry,
// non-negative as a signed number because guest memory lies below host 0x80000000) or,
// with the sign bit set, to one of up to 128 registered handler sets that emulate
// hardware registers and other special areas. A second table maps the 512 MB physical
// space the same way; virtual ranges are built by copying and rebasing its entries.
//
// Thread use: written by the core thread while the EE is not executing (reset, TLB
// writes), read by the core thread while it executes; no locks.

#include "Utilities/Dependencies.h"

typedef u8 mem8_t;
typedef u16 mem16_t;
typedef u32 mem32_t;
typedef u64 mem64_t;
typedef u128 mem128_t;

// Handler functions receive the guest physical address. Generated code calls them with
// the address in ECX and the value (or value pointer / destination) in EDX, so they are
// fastcall, and __ealign like every C++ function that generated code calls (generated code
// does not keep ESP 16-aligned). A handler that can throw must be registered through the
// emitter's xGuardedFastcall, because C++ errors cannot unwind through generated code.
// Reads of 8 and 16 bits may leave the upper bits of EAX undefined: callers extend the
// result themselves.
typedef mem8_t(__fastcall* VtlbMemR8FP)(u32 addr);
typedef mem16_t(__fastcall* VtlbMemR16FP)(u32 addr);
typedef mem32_t(__fastcall* VtlbMemR32FP)(u32 addr);
typedef void(__fastcall* VtlbMemR64FP)(u32 addr, mem64_t* dest);
typedef void(__fastcall* VtlbMemR128FP)(u32 addr, mem128_t* dest);
typedef void(__fastcall* VtlbMemW8FP)(u32 addr, mem8_t data);
typedef void(__fastcall* VtlbMemW16FP)(u32 addr, mem16_t data);
typedef void(__fastcall* VtlbMemW32FP)(u32 addr, mem32_t data);
typedef void(__fastcall* VtlbMemW64FP)(u32 addr, const mem64_t* data);
typedef void(__fastcall* VtlbMemW128FP)(u32 addr, const mem128_t* data);

typedef u32 VtlbHandler;

// Sizes of the translation structures.
static const u32 VtlbPageBits = 12;
static const u32 VtlbPageSize = 1u << VtlbPageBits;
static const u32 VtlbPageMask = VtlbPageSize - 1;
static const u32 VtlbVirtPages = 1u << (32 - VtlbPageBits);     // 2^20 pages of 4 GB
static const u32 VtlbPhysSpace = 0x20000000;                    // 512 MB
static const u32 VtlbPhysPages = VtlbPhysSpace >> VtlbPageBits; // 0x20000
static const u32 VtlbMaxHandlers = 128;
static const u32 VtlbHandlerFlag = 0x80000000; // sign bit of an entry

// Direct-mapped guest memory must lie below host 0x80000000: the memory map marks handler
// pages with the sign bit, so a host address above it would read as a handler entry.
static const uptr GuestMemoryUpperBound = 0x80000000u;

// Decoding a virtual-table entry for an access at guest address addr: p = addr + entry
// (32-bit wrap-around) is the host address when it is non-negative as a signed number and
// not below 0x100; otherwise the entry's low byte is the handler id and p - id - 0x80000000
// is the physical address the handler receives. The C accessors, the constant-address code
// generation and the host-pointer queries all decode through these. A sum below 0x100 comes
// from the last bytes of a handler page at the top of the address space (0x80000000 | page |
// id + offset wraps past 4 GB) and must reach the handler, not the host's null page.
__fi bool VtlbIsHostAddress(uptr p) {
    return p - 0x100 < GuestMemoryUpperBound - 0x100;
}
__fi VtlbHandler VtlbEntryHandlerId(u32 entry) {
    return entry & 0xFF;
}
__fi u32 VtlbHandlerPhysAddr(uptr p, u32 entry) {
    return static_cast<u32>(p - VtlbEntryHandlerId(entry) - VtlbHandlerFlag);
}

// Access sizes index the handler table: 8, 16, 32, 64, 128 bits.
enum VtlbAccessSize {
    VtlbSize8 = 0,
    VtlbSize16,
    VtlbSize32,
    VtlbSize64,
    VtlbSize128,
    VtlbSizeCount
};
enum VtlbDirection { VtlbRead = 0, VtlbWrite = 1, VtlbDirectionCount };

// The virtual translation table (2^20 entries, 16-byte aligned, never moved while it
// exists: recompiled code embeds its address). Null until VtlbAllocLut.
extern u32* VtlbLut;
// One virtual page's entry kept aside by a reader that comes back to the same page again
// and again (the EE interpreter's instruction fetch). Every change to the virtual map
// empties it, so such a reader stays exact under TLB remaps and map resets without
// looking the page up each time. `page` is the page's address, whose bits 2-11 are 0;
// VtlbNoPage, which has bit 2 set, is no page's address.
struct VtlbCachedPage {
    u32 page;
    u32 entry;
};
static const u32 VtlbNoPage = 4;
extern VtlbCachedPage VtlbFetchPage;
// The physical map: 0x20000 entries, host page address or 0x80000000 | id.
extern u32 VtlbPhysMap[VtlbPhysPages];
// Handler functions by [size][direction][id]; the dispatchers index it with the id.
extern void* VtlbHandlerTable[VtlbSizeCount][VtlbDirectionCount][VtlbMaxHandlers];
// The number of registered handler ids (the next id to give out).
extern u32 VtlbHandlerCount;

// Ids of the built-in handler sets, registered first by VtlbInit.
extern VtlbHandler VtlbUnmappedVirtHandler0; // unmapped virtual pages below 0x80000000
extern VtlbHandler VtlbUnmappedVirtHandler1; // unmapped virtual pages at or above 0x80000000
extern VtlbHandler VtlbUnmappedPhysHandler0; // physical pages 0x20000000 - 0x7FFFFFFF
extern VtlbHandler VtlbUnmappedPhysHandler1; // physical pages at or above 0x80000000
extern VtlbHandler VtlbNullHandler;          // reads give 0, writes are ignored

// Table management.
void VtlbAllocLut(); // throws Exception::OutOfMemory
void VtlbFreeLut();
void VtlbInit();
void VtlbInitDispatchers();
// Throws Exception::RuntimeError when all 128 ids are taken.
VtlbHandler VtlbNewHandler();
// Missing (null) functions get defaults: 8/16/32-bit reads return 0, the rest does nothing.
// Throws Exception::RuntimeError for an id that was never given out.
VtlbHandler VtlbRegisterHandler(VtlbHandler id, VtlbMemR8FP r8, VtlbMemR16FP r16, VtlbMemR32FP r32,
                                VtlbMemR64FP r64, VtlbMemR128FP r128, VtlbMemW8FP w8,
                                VtlbMemW16FP w16, VtlbMemW32FP w32, VtlbMemW64FP w64,
                                VtlbMemW128FP w128);
// VtlbNewHandler followed by VtlbRegisterHandler.
VtlbHandler VtlbRegisterNewHandler(VtlbMemR8FP r8, VtlbMemR16FP r16, VtlbMemR32FP r32,
                                   VtlbMemR64FP r64, VtlbMemR128FP r128, VtlbMemW8FP w8,
                                   VtlbMemW16FP w16, VtlbMemW32FP w32, VtlbMemW64FP w64,
                                   VtlbMemW128FP w128);

// Physical map (start and sizes page-aligned, below 0x20000000).
void VtlbMapHandler(VtlbHandler id, u32 start, u32 size);
// blockSize 0 means size; a smaller block repeats (mirrors) over the range.
void VtlbMapBlock(void* base, u32 start, u32 size, u32 blockSize = 0);

// Virtual map.
void VtlbVMap(u32 vaddr, u32 paddr, u32 size);
void VtlbVMapBuffer(u32 vaddr, void* buffer); // 16 KB, straight onto host memory
void VtlbVMapUnmap(u32 vaddr, u32 size);
void VtlbVMapPage(u32 vaddr, u32 paddr);
void VtlbVMapUnmapPage(u32 vaddr);
// The kernel segments 0x80000000 and 0xA0000000 (512 MB each) onto physical 0.
void VtlbVMapKernelSegments();

// Host address of a guest virtual address when its page is direct-mapped, else null.
void* VtlbGetHostPtr(u32 vaddr);
// Host address of a physical address when its page is direct-mapped, else null.
void* VtlbGetPhysHostPtr(u32 paddr);

// Accessors for guest virtual addresses.
mem8_t VtlbRead8(u32 addr);
mem16_t VtlbRead16(u32 addr);
mem32_t VtlbRead32(u32 addr);
void VtlbRead64(u32 addr, mem64_t* dest);
void VtlbRead128(u32 addr, mem128_t* dest);
void VtlbWrite8(u32 addr, mem8_t data);
void VtlbWrite16(u32 addr, mem16_t data);
void VtlbWrite32(u32 addr, mem32_t data);
void VtlbWrite64(u32 addr, const mem64_t* data);
void VtlbWrite128(u32 addr, const mem128_t* data);

// Default handlers of unmapped space: log "(EE pc:%8.8X) TLB Miss, addr=0x%x [load|store]"
// as an error on the main console and carry on (no guest exception).
mem8_t __fastcall __ealign VtlbMissRead8(u32 addr);
mem16_t __fastcall __ealign VtlbMissRead16(u32 addr);
mem32_t __fastcall __ealign VtlbMissRead32(u32 addr);
void __fastcall __ealign VtlbMissRead64(u32 addr, mem64_t* dest);
void __fastcall __ealign VtlbMissRead128(u32 addr, mem128_t* dest);
void __fastcall __ealign VtlbMissWrite8(u32 addr, mem8_t data);
void __fastcall __ealign VtlbMissWrite16(u32 addr, mem16_t data);
void __fastcall __ealign VtlbMissWrite32(u32 addr, mem32_t data);
void __fastcall __ealign VtlbMissWrite64(u32 addr, const mem64_t* data);
void __fastcall __ealign VtlbMissWrite128(u32 addr, const mem128_t* data);
