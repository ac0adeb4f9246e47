// The IOP memory map. Common path of every accessor: physical = address & 0x1FFFFFFF
// (kuseg, kseg0 and kseg1 reach the same byte), one table load by 64 KB page, a null
// test and the access; the hardware page is tested first by one compare. No accessor
// fails: unmapped reads are 0 and unmapped writes are dropped.

#include "IopMem.h"

#include "Cdvd.h"
#include "IopCore.h"
#include "IopHw.h"
#include "MemoryTypes.h"
#include "HwRegs.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstdlib>
#include <cstring>

// Reset enters this block in both page tables, but the accessors catch its page before the table
// load. The entry therefore serves the host pointers, which reach the raw bytes without running a
// register handler.
alignas(16) u8 IopHwRegBlock[IopHwRegBlockSize];

namespace {

// All entries null: what the accessors see before the first reset and after decommit,
// so that a stray access reads 0 instead of following a null table.
IopPageTables emptyTables;
// Allocated by the first reset, reused by later ones and freed by iopMemoryReleaseTables. Stays
// null while iopPageTables points at emptyTables.
IopPageTables* allocatedTables = nullptr;

// Page numbers are the physical address >> 16: a register at 0x1F801070 lies in page 0x1F80.
const u32 PageHw = 0x1F80;
const u32 PageSif = 0x1D00;
const u32 PageDev9 = 0x1000;
const u32 PageCdvd = 0x1F40;
const u32 PageSpu2 = 0x1F90;
const u32 PageExpansion = 0x1F00;
const u32 PageRom = 0x1FC0;
const u32 PageRom1 = 0x1E00;

// Clearing the top three bits also bounds the table index: the highest page is 0x1FFF, the last of
// the 8192 entries, so no guest address can index past a table.
__fi u32 Phys(u32 addr) {
    return addr & 0x1FFFFFFF;
}
__fi u32 Page(u32 phys) {
    return phys >> 16;
}
__fi u32 Offset(u32 phys) {
    return phys & 0xFFFF;
}

// A halfword or word whose bytes run past its 64 KB page: the bytes belong to different
// memories (or none), so each byte is taken as an access of its own address.
template <u32 Width> __fi bool CrossesPage(u32 phys) {
    // For a word, offset 0xFFFC still fits (0xFFFC > 0xFFFC is false) and 0xFFFD crosses; for a
    // halfword only 0xFFFF crosses.
    return Offset(phys) > 0x10000 - Width;
}

// Guest addresses are not checked for alignment, so the value is copied by memcpy rather than read
// through a cast pointer.
template <typename T> __fi T LoadHost(const u8* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <typename T> __fi void StoreHost(u8* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// The lowest address gives the lowest byte. Each byte is masked and routed anew, so a word at
// 0x1FFFFFFE takes its upper two bytes from physical 0 and 1.
template <typename T> T LoadBytewise(u32 addr) {
    T v = 0;
    for (u32 i = 0; i < sizeof(T); ++i)
        v |= T(iopMemLoad8(addr + i)) << (8 * i);
    return v;
}
template <typename T> void StoreBytewise(u32 addr, T v) {
    for (u32 i = 0; i < sizeof(T); ++i)
        iopMemStore8(addr + i, u8(v >> (8 * i)));
}

__fi u8* Sif() {
    return GuestMemory.iopMem ? GuestMemory.iopMem + IopMemOffset::Sif : nullptr;
}

// The SIF area holds 256 bytes: every byte is placed at its own address & 0xFF, so a
// store at the area's end wraps inside it instead of running past the reserve.
template <typename T> void StoreSif(u32 phys, T v) {
    // Null while the IOP reserve is not committed; the store is then dropped.
    u8* sif = Sif();
    if (!sif) return;
    for (u32 i = 0; i < sizeof(T); ++i)
        sif[(phys + i) & 0xFF] = u8(v >> (8 * i));
}

// Needs an offset with sizeof(T) bytes left in the 64 KB block. The wide accessors ensure this by
// splitting page-crossing accesses before they call any handler.
template <typename T> __fi T HwBlockLoad(u32 phys) {
    return LoadHost<T>(&IopHwRegBlock[Offset(phys)]);
}
template <typename T> __fi void HwBlockStore(u32 phys, T v) {
    StoreHost<T>(&IopHwRegBlock[Offset(phys)], v);
}

// Tells the CPU that memory under code it may have translated has changed. The address is rounded
// down to its word: a byte store at 0x1003 clears 0x1000.
__fi void ClearWord(u32 phys) {
    if (likely(iopCpu != nullptr)) iopCpu->Clear(phys & ~3u, 1);
}

// While IsC is set, a MIPS store goes to the cache alone, so the store accessors must leave mapped
// memory untouched. Loads do not test it, and neither do the hardware and CDVD pages, which are
// routed earlier.
__fi bool CacheIsolated() {
    return (iopRegs.cp0[IopCop0::Sr] & IopSr::IsC) != 0;
}

// ---- the hardware page by width and 4 KB sub-page ----

u8 HwRead8(u32 phys) {
    // Bits 12-15 choose the 4 KB sub-page: 0x1F801070 gives 0x1000. Sub-pages without a case are
    // plain bytes of the block.
    switch (phys & 0xF000) {
    case 0x1000:
        return iopHwRead8_Page1(phys);
    case 0x3000:
        // This byte reads as a constant whatever the block holds; the other bytes of the sub-page
        // come from the block.
        if (phys == 0x1F803100) return 0x10;
        break;
    case 0x8000:
        return iopHwRead8_Page8(phys);
    default:
        break;
    }
    return IopHwRegBlock[Offset(phys)];
}

u16 HwRead16(u32 phys) {
    if ((phys & 0xF000) == 0x1000) return iopHwRead16_Page1(phys);
    return HwBlockLoad<u16>(phys);
}

u32 HwRead32(u32 phys) {
    switch (phys & 0xF000) {
    case 0x1000:
        return iopHwRead32_Page1(phys);
    case 0x8000:
        return iopHwRead32_Page8(phys);
    default:
        break;
    }
    return HwBlockLoad<u32>(phys);
}

void HwWrite8(u32 phys, u8 v) {
    switch (phys & 0xF000) {
    case 0x1000:
        return iopHwWrite8_Page1(phys, v);
    case 0x3000:
        return iopHwWrite8_Page3(phys, v);
    case 0x8000:
        return iopHwWrite8_Page8(phys, v);
    default:
        IopHwRegBlock[Offset(phys)] = v;
        break;
    }
}

void HwWrite16(u32 phys, u16 v) {
    if ((phys & 0xF000) == 0x1000)
        iopHwWrite16_Page1(phys, v);
    else
        HwBlockStore<u16>(phys, v);
}

void HwWrite32(u32 phys, u32 v) {
    switch (phys & 0xF000) {
    case 0x1000:
        return iopHwWrite32_Page1(phys, v);
    case 0x3000:
        // Only the low halfword is stored: writing 0x12345678 puts 0x5678 at the address and
        // leaves the next two bytes as they were.
        return HwBlockStore<u16>(phys, u16(v));
    case 0x8000:
        return iopHwWrite32_Page8(phys, v);
    default:
        break;
    }
    HwBlockStore<u32>(phys, v);
}

// ---- the SIF window ----

u32 SifRead32(u32 phys) {
    // The mask drops the low four bits, so 0x1D000040 and 0x1D000044 select the same register, but
    // it keeps bit 11, so 0x1D000840 goes to the default case.
    switch (phys & 0x8F0) {
    case 0x00:
        return eeHwReg32(0x1000F200);
    case 0x10:
        return eeHwReg32(0x1000F210);
    case 0x20:
        return eeHwReg32(EeHwAddr::SbusF220);
    case 0x30:
        return eeHwReg32(EeHwAddr::SbusF230);
    case 0x40:
        // The extra bits are set only in the value returned; the stored register does not change.
        // A stored 0 reads as 0xF0000002.
        return eeHwReg32(EeHwAddr::SbusF240) | 0xF0000002;
    case 0x60:
        return 0;
    default:
        return HwBlockLoad<u32>(phys);
    }
}

u16 SifRead16(u32 phys) {
    switch (phys & 0xF0) {
    case 0x00:
        return u16(eeHwReg32(0x1000F200));
    case 0x10:
        return u16(eeHwReg32(0x1000F210));
    case 0x40:
        return u16(eeHwReg32(EeHwAddr::SbusF240) | 2);
    case 0x60:
        return 0;
    default:
        return HwBlockLoad<u16>(phys);
    }
}

// Bits 4-7 of the written value act as a toggle on the group they name: if one of them is already
// set in c, all the named bits are cleared, otherwise all are set. A write with bit 5 or 7 also
// forces bits 12-15 to 2. From c = 0, writing 0x20 gives 0x2020, and writing 0x20 again gives
// 0x2000.
u32 SifControl(u32 c, u32 v) {
    const u32 m = v & 0xF0;
    if (v & 0xA0) c = (c & 0xFFFF2FFF) | 0x2000;
    if (c & m)
        c &= ~m;
    else
        c |= m;
    return c;
}

void SifWrite32(u32 phys, u32 v) {
    switch (phys & 0x8F0) {
    case 0x00:
        // The IOP can read this register but not change it; the write is dropped.
        return;
    case 0x10:
        eeHwReg32(0x1000F210) = v;
        return;
    case 0x20:
        // Ones in the written value clear bits here, while the next register takes ones as bits to
        // set. With 0x30000 stored, writing 0x10000 leaves 0x20000.
        eeHwReg32(EeHwAddr::SbusF220) &= ~v;
        return;
    case 0x30:
        eeHwReg32(EeHwAddr::SbusF230) |= v;
        return;
    case 0x40: {
        u32& r = eeHwReg32(EeHwAddr::SbusF240);
        r = SifControl(r, v);
        return;
    }
    case 0x60:
        // The written value does not matter: any write zeroes the register.
        eeHwReg32(EeHwAddr::SbusF260) = 0;
        return;
    default:
        StoreSif<u32>(phys, v);
        return;
    }
}

void SifWrite16(u32 phys, u16 v) {
    switch (phys & 0x8F0) {
    case 0x10: {
        u32& r = eeHwReg32(0x1000F210);
        r = (r & 0xFFFF0000) | v;
        return;
    }
    case 0x40: {
        u32& r = eeHwReg32(EeHwAddr::SbusF240);
        // The control rule runs on the full register, then only its low half is taken, so a
        // halfword write cannot alter the upper 16 bits.
        r = (r & 0xFFFF0000) | (SifControl(r, v) & 0xFFFF);
        return;
    }
    case 0x60:
        eeHwReg32(EeHwAddr::SbusF260) = 0;
        return;
    default:
        StoreSif<u16>(phys, v);
        return;
    }
}

// Maps `count` consecutive 64 KB pages onto contiguous host memory. A null base leaves the whole
// range unmapped instead of producing small bogus pointers from the offsets.
void SetPages(u8** table, u32 first, u32 count, u8* base) {
    for (u32 i = 0; i < count; ++i)
        table[first + i] = base ? base + i * 0x10000 : nullptr;
}

} // namespace

// Points at emptyTables or at the allocated tables, never at null, so the accessors load an entry
// without testing the pointer itself.
IopPageTables* iopPageTables = &emptyTables;

// --------------------------------------------------------------------------------------
//  Loads
// --------------------------------------------------------------------------------------

u8 iopMemLoad8(u32 addr) {
    const u32 phys = Phys(addr), page = Page(phys);
    // Must come before the table load: this page has an entry too, and following it would read the
    // raw block and skip the register handlers.
    if (page == PageHw) return HwRead8(phys);
    // The register number is the low 8 bits: 0x1F402005 reads register 5. Only byte accesses are
    // routed here; wider loads of this page find no entry and return 0.
    if (page == PageCdvd) return cdvdRegRead8(u8(phys));
    if (const u8* e = iopPageTables->read[page]) {
        // The entry only shows that the page is mapped. Its memory is 256 bytes long, so the full
        // 16-bit offset would run past it.
        if (page == PageSif) return Sif()[phys & 0xFF];
        return e[Offset(phys)];
    }
    if (page == PageDev9 && DEV9read8) return DEV9read8(phys);
    return 0;
}

namespace {

// The halfword and word loads: the same road, each width with its own handlers.
template <typename T> __fi T LoadWide(u32 addr) {
    constexpr bool Half = sizeof(T) == 2;
    const u32 phys = Phys(addr), page = Page(phys);
    // Must precede the hardware test and the table load, since both go on to copy sizeof(T) bytes
    // from one page's memory.
    if (unlikely(CrossesPage<sizeof(T)>(phys))) return LoadBytewise<T>(phys);
    if (page == PageHw) return Half ? HwRead16(phys) : HwRead32(phys);
    if (const u8* e = iopPageTables->read[page]) {
        if (page == PageSif) return Half ? SifRead16(phys) : SifRead32(phys);
        return LoadHost<T>(e + Offset(phys));
    }
    if (page == PageDev9) {
        if (Half && DEV9read16) return DEV9read16(phys);
        if (!Half && DEV9read32) return DEV9read32(phys);
    }
    // Only halfwords are routed to SPU2; a word load from its page returns 0.
    if (Half && page == PageSpu2 && SPU2read) return SPU2read(phys);
    return 0;
}

} // namespace

u16 iopMemLoad16(u32 addr) {
    return LoadWide<u16>(addr);
}

u32 iopMemLoad32(u32 addr) {
    return LoadWide<u32>(addr);
}

// --------------------------------------------------------------------------------------
//  Stores
// --------------------------------------------------------------------------------------

void iopMemStore8(u32 addr, u8 value) {
    const u32 phys = Phys(addr), page = Page(phys);
    if (page == PageHw) return HwWrite8(phys, value);
    if (page == PageCdvd) {
        cdvdRegWrite8(u8(phys), value);
        return;
    }
    // Falling out of this block means no write entry or an isolated cache. RAM and expansion
    // stores then match no route below and vanish, as do ROM stores, which have no write entry.
    if (u8* e = iopPageTables->write[page]) {
        if (!CacheIsolated()) {
            e[Offset(phys)] = value;
            ClearWord(phys);
            return;
        }
    }
    if (page == PageSif) {
        MainConsole.WriteLine("sw8 [0x%08X]=0x%08X", phys, (u32)value);
        StoreSif<u8>(phys, value);
    } else if (page == PageDev9 && DEV9write8) {
        DEV9write8(phys, value);
    }
}

namespace {

template <typename T> __fi void StoreWide(u32 addr, T value) {
    constexpr bool Half = sizeof(T) == 2;
    const u32 phys = Phys(addr), page = Page(phys);
    if (unlikely(CrossesPage<sizeof(T)>(phys))) return StoreBytewise<T>(phys, value);
    if (page == PageHw) return Half ? HwWrite16(phys, u16(value)) : HwWrite32(phys, value);
    if (u8* e = iopPageTables->write[page]) {
        if (!CacheIsolated()) {
            StoreHost<T>(e + Offset(phys), value);
            ClearWord(phys);
            return;
        }
    }
    // Reset gives the SIF page a read entry but no write entry, so its stores come here whether or
    // not the cache is isolated.
    if (page == PageSif) {
        if (Half)
            SifWrite16(phys, u16(value));
        else
            SifWrite32(phys, value);
    } else if (page == PageDev9) {
        if (Half && DEV9write16) DEV9write16(phys, u16(value));
        if (!Half && DEV9write32) DEV9write32(phys, value);
    } else if (Half && page == PageSpu2 && SPU2write) {
        SPU2write(phys, u16(value));
    }
}

} // namespace

void iopMemStore16(u32 addr, u16 value) {
    StoreWide<u16>(addr, value);
}

void iopMemStore32(u32 addr, u32 value) {
    StoreWide<u32>(addr, value);
}

// --------------------------------------------------------------------------------------
//  Host pointers
// --------------------------------------------------------------------------------------

u8* iopMemReadPointer(u32 addr) {
    const u32 phys = Phys(addr);
    u8* e = iopPageTables->read[Page(phys)];
    return e ? e + Offset(phys) : nullptr;
}

// Writes through this pointer bypass the cache isolation test, the register handlers and the code
// clearing that the store accessors do. The pointer is good only to the end of its mapped area;
// iopMappedBytes gives that length.
u8* iopMemWritePointer(u32 addr) {
    const u32 phys = Phys(addr);
    u8* e = iopPageTables->write[Page(phys)];
    return e ? e + Offset(phys) : nullptr;
}

u8* iopRamPointer(u32 addr) {
    // The mask works because the RAM size is a power of two. The address is not checked to be a
    // RAM address, it is just wrapped: 0x80200010 gives offset 0x10.
    return GuestMemory.iopMem ? GuestMemory.iopMem + (addr & (IopRamSize - 1)) : nullptr;
}

// --------------------------------------------------------------------------------------
//  Reset
// --------------------------------------------------------------------------------------

void iopMemoryReset(u8* block) {
    // The reserve is committed in whole 4 KB pages; the reset zeroes all of them.
    std::memset(block, 0, (IopMemOffset::Total + 0xFFF) & ~0xFFFu);
    // Registers left from the last run (I_CTRL, I_MASK among them) would otherwise be
    // taken up by the next one; the hardware unit's own reset follows at the IOP reset.
    std::memset(IopHwRegBlock, 0, sizeof(IopHwRegBlock));

    if (!allocatedTables) {
        // This `block` hides the parameter inside the braces only; the mappings below use the
        // guest memory block again.
        void* block = std::aligned_alloc(16, sizeof(IopPageTables));
        if (!block) throw Exception::OutOfMemory(L"IOP page tables");
        allocatedTables = static_cast<IopPageTables*>(block);
    }
    IopPageTables& t = *allocatedTables;
    // Pages not filled in below must stay null, because null is what marks a page as unmapped or
    // routed by number.
    std::memset(&t, 0, sizeof(t));

    u8* const ram = block + IopMemOffset::Ram;
    // 0x80 pages cover 8 MB, and the mask repeats the 32 pages of RAM: guest page 0x25 maps to RAM
    // page 5.
    for (u32 i = 0; i < 0x80; ++i) {
        t.read[i] = t.write[i] = ram + (i & 0x1F) * 0x10000;
    }
    // Read only on purpose: with a write entry, stores would go straight to the backing bytes and
    // miss the SIF register handlers.
    t.read[PageSif] = block + IopMemOffset::Sif;
    SetPages(t.read, PageRom1, 4, EeMemArea(EeMemOffset::Rom1));
    t.read[PageExpansion] = t.write[PageExpansion] = block + IopMemOffset::Expansion;
    t.read[PageHw] = t.write[PageHw] = IopHwRegBlock;
    // 0x40 pages from 0x1FC0 end at 0x1FFF, exactly the end of the table.
    SetPages(t.read, PageRom, 0x40, EeMemArea(EeMemOffset::Rom));
    iopPageTables = allocatedTables;
}

void iopMemoryReleaseTables() {
    // The switch comes before the free, so the accessors never see a freed table. A second call is
    // harmless, as freeing null does nothing.
    iopPageTables = &emptyTables;
    std::free(allocatedTables);
    allocatedTables = nullptr;
}
