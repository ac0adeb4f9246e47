// The memory-map reset: registers the handler sets of every special physical area, lays
// out the physical map, maps the kernel and user segments onto it and loads the BIOS.
// Also the handler sets that belong to no register page of their own: the null and
// bus-error sets, the expansion bay, the SPU2 and CDVD windows, the VU micro memories and
// the GS privileged registers.
//
// Every handler keeps guest-chosen offsets inside the block it serves: offsets are masked
// to the block and aligned to the access width.

#include "MemoryMap.h"

#include "Cdvd.h"
#include "Counters.h"
#include "Dmac.h"
#include "Gs.h"
#include "EeSysServices.h"
#include "Hw.h"
#include "HwHandlers.h"
#include "IopHw.h"
#include "Ipu.h"
#include "IpuDma.h"
#include "Memory.h"
#include "MemoryTypes.h"
#include "R5900.h"
#include "R5900Exceptions.h"
#include "Sif.h"
#include "Spr.h"
#include "System/BiosTools.h"
#include "System/Config.h"
#include "System/Plugins.h"
#include "Vif.h"
#include "System/SysCpuProviders.h"
#include "VuExec.h"
#include "VuRegs.h"

#include "Utilities/Console.h"

#include <cstring>

VtlbHandler eeMapHandlerIds[EeMapHandlerSetCount] = {
    EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler,
    EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler,
    EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler,
    EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler,
    EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler, EeMapNoHandler,
    EeMapNoHandler, EeMapNoHandler,
};

namespace {

// ---- null and bus error ----

template <typename T> T __fastcall __ealign NullRead(u32) {
    return 0;
}
template <typename T> void __fastcall __ealign NullReadWide(u32, T* dest) {
    std::memset(dest, 0, sizeof(T));
}
template <typename T> void __fastcall __ealign Ignore(u32, T) {}

void BusError(u32 addr, bool write) {
    cpuTlbMiss(addr, write ? EeExcCode::TlbStore : EeExcCode::TlbLoad, eeRegs.branch);
}
template <typename T> T __fastcall __ealign BusErrorRead(u32 addr) {
    BusError(addr, false);
    return 0;
}
template <typename T> void __fastcall __ealign BusErrorReadWide(u32 addr, T* dest) {
    std::memset(dest, 0, sizeof(T));
    BusError(addr, false);
}
template <typename T> void __fastcall __ealign BusErrorWrite(u32 addr, T) {
    BusError(addr, true);
}

// A set's functions, bus error where the area does not answer.
struct HandlerSet {
    VtlbMemR8FP r8 = BusErrorRead<mem8_t>;
    VtlbMemR16FP r16 = BusErrorRead<mem16_t>;
    VtlbMemR32FP r32 = BusErrorRead<mem32_t>;
    VtlbMemR64FP r64 = BusErrorReadWide<mem64_t>;
    VtlbMemR128FP r128 = BusErrorReadWide<mem128_t>;
    VtlbMemW8FP w8 = BusErrorWrite<mem8_t>;
    VtlbMemW16FP w16 = BusErrorWrite<mem16_t>;
    VtlbMemW32FP w32 = BusErrorWrite<mem32_t>;
    VtlbMemW64FP w64 = BusErrorWrite<const mem64_t*>;
    VtlbMemW128FP w128 = BusErrorWrite<const mem128_t*>;
};

// ---- CDVD, the 0x18000000 and 0x1A000000 areas, DEV9, SPU2 ----

// The drive's registers by the address's low byte, as the IOP sees them.
mem8_t __fastcall __ealign CdvdRead8(u32 addr) {
    return cdvdRegRead8(u8(addr));
}
void __fastcall __ealign CdvdWrite8(u32 addr, mem8_t value) {
    cdvdRegWrite8(u8(addr), value);
}

u32 area1ACounter = 0;

// The BIOS polls 0x1A000006 and waits to see it step through 1, 2, 0.
mem16_t __fastcall __ealign Area1ARead16(u32 addr) {
    if (addr != 0x1A000006) return 0;
    area1ACounter = area1ACounter >= 2 ? 0 : area1ACounter + 1;
    return static_cast<mem16_t>(area1ACounter);
}

u32 Dev9Addr(u32 addr) {
    return addr & 0x5BFFFFFF;
}
// Every expansion-bay access is written to the program log with its value.
template <typename T> T Dev9Read(T (*read)(u32), u32 addr, const char* format) {
    if (!read) return 0;
    const T v = read(Dev9Addr(addr));
    MainConsole.WriteLine(format, (unsigned long)Dev9Addr(addr), (unsigned long)v);
    return v;
}
template <typename T> void Dev9Write(void (*write)(u32, T), u32 addr, T v, const char* format) {
    if (!write) return;
    write(Dev9Addr(addr), v);
    MainConsole.WriteLine(format, (unsigned long)Dev9Addr(addr), (unsigned long)v);
}

mem8_t __fastcall __ealign Dev9Read8(u32 addr) {
    return Dev9Read(DEV9read8, addr, "DEV9 read8 %8.8lx: %2.2lx");
}
mem16_t __fastcall __ealign Dev9Read16(u32 addr) {
    return Dev9Read(DEV9read16, addr, "DEV9 read16 %8.8lx: %4.4lx");
}
mem32_t __fastcall __ealign Dev9Read32(u32 addr) {
    return Dev9Read(DEV9read32, addr, "DEV9 read32 %8.8lx: %8.8lx");
}
void __fastcall __ealign Dev9Write8(u32 addr, mem8_t v) {
    Dev9Write(DEV9write8, addr, v, "DEV9 write8 %8.8lx: %2.2lx");
}
void __fastcall __ealign Dev9Write16(u32 addr, mem16_t v) {
    Dev9Write(DEV9write16, addr, v, "DEV9 write16 %8.8lx: %4.4lx");
}
void __fastcall __ealign Dev9Write32(u32 addr, mem32_t v) {
    Dev9Write(DEV9write32, addr, v, "DEV9 write32 %8.8lx: %8.8lx");
}

// The SPU2 and DEV9 windows reach their plugins; without a bound plugin they read 0.
mem16_t __fastcall __ealign Spu2Read16(u32 addr) {
    return SPU2read ? SPU2read(addr) : 0;
}
void __fastcall __ealign Spu2Write16(u32 addr, mem16_t v) {
    if (SPU2write) SPU2write(addr, v);
}

// ---- VU micro memories ----

// VU0's micro memory is 4 KB, VU1's 16 KB; the 16 KB windows mirror VU0's.
template <u32 Unit> u8* MicroAt(u32 addr, u32 size) {
    u8* micro = vuRegs[Unit].MicroMem;
    if (!micro) return nullptr;
    const u32 mask = Unit == 0 ? 0xFFF : 0x3FFF;
    return micro + (addr & mask & ~(size - 1));
}

template <u32 Unit, typename T> T __fastcall __ealign MicroRead(u32 addr) {
    T v = 0;
    if (const u8* p = MicroAt<Unit>(addr, sizeof(T))) std::memcpy(&v, p, sizeof(T));
    return v;
}
template <u32 Unit, typename T> void __fastcall __ealign MicroReadWide(u32 addr, T* dest) {
    std::memset(dest, 0, sizeof(T));
    if (const u8* p = MicroAt<Unit>(addr, sizeof(T))) std::memcpy(dest, p, sizeof(T));
}

// Unchanged micro code keeps its recompiled form: only a changed value clears it.
template <u32 Unit> void MicroStore(u32 addr, const void* data, u32 size) {
    u8* p = MicroAt<Unit>(addr, size);
    if (!p || std::memcmp(p, data, size) == 0) return;
    const u32 offset = static_cast<u32>(p - vuRegs[Unit].MicroMem);
    vuCurrentProvider(Unit).Clear(offset & ~7u, size == 16 ? 16 : 8);
    std::memcpy(p, data, size);
}
template <u32 Unit, typename T> void __fastcall __ealign MicroWrite(u32 addr, T v) {
    MicroStore<Unit>(addr, &v, sizeof(T));
}
template <u32 Unit, typename T> void __fastcall __ealign MicroWriteWide(u32 addr, const T* v) {
    MicroStore<Unit>(addr, v, sizeof(T));
}

template <u32 Unit> HandlerSet MicroSet() {
    HandlerSet s;
    s.r8 = MicroRead<Unit, mem8_t>;
    s.r16 = MicroRead<Unit, mem16_t>;
    s.r32 = MicroRead<Unit, mem32_t>;
    s.r64 = MicroReadWide<Unit, mem64_t>;
    s.r128 = MicroReadWide<Unit, mem128_t>;
    s.w8 = MicroWrite<Unit, mem8_t>;
    s.w16 = MicroWrite<Unit, mem16_t>;
    s.w32 = MicroWrite<Unit, mem32_t>;
    s.w64 = MicroWriteWide<Unit, mem64_t>;
    s.w128 = MicroWriteWide<Unit, mem128_t>;
    return s;
}

// ---- IOP hardware ----

// The EE reaches the IOP's register pages through the IOP's own handlers: the 0x1F800000
// area, then pages 0x1F801000, 0x1F803000 and 0x1F808000.
struct IopHwPageHandlers {
    u8 (*read8)(u32 addr);
    u16 (*read16)(u32 addr);
    u32 (*read32)(u32 addr);
    void (*write8)(u32 addr, u8 value);
    void (*write16)(u32 addr, u16 value);
    void (*write32)(u32 addr, u32 value);
};
constexpr IopHwPageHandlers IopHwPages[4] = {
    {iopHwRead8_Generic, iopHwRead16_Generic, iopHwRead32_Generic, iopHwWrite8_Generic,
     iopHwWrite16_Generic, iopHwWrite32_Generic},
    {iopHwRead8_Page1, iopHwRead16_Page1, iopHwRead32_Page1, iopHwWrite8_Page1, iopHwWrite16_Page1,
     iopHwWrite32_Page1},
    {iopHwRead8_Page3, iopHwRead16_Page3, iopHwRead32_Page3, iopHwWrite8_Page3, iopHwWrite16_Page3,
     iopHwWrite32_Page3},
    {iopHwRead8_Page8, iopHwRead16_Page8, iopHwRead32_Page8, iopHwWrite8_Page8, iopHwWrite16_Page8,
     iopHwWrite32_Page8},
};

template <u32 Page> mem8_t __fastcall __ealign IopHwRead8(u32 addr) {
    return IopHwPages[Page].read8(addr);
}
template <u32 Page> mem16_t __fastcall __ealign IopHwRead16(u32 addr) {
    return IopHwPages[Page].read16(addr);
}
template <u32 Page> mem32_t __fastcall __ealign IopHwRead32(u32 addr) {
    return IopHwPages[Page].read32(addr);
}
template <u32 Page> void __fastcall __ealign IopHwWrite8(u32 addr, mem8_t v) {
    IopHwPages[Page].write8(addr, v);
}
template <u32 Page> void __fastcall __ealign IopHwWrite16(u32 addr, mem16_t v) {
    IopHwPages[Page].write16(addr, v);
}
template <u32 Page> void __fastcall __ealign IopHwWrite32(u32 addr, mem32_t v) {
    IopHwPages[Page].write32(addr, v);
}
template <u32 Page> HandlerSet IopHwSet() {
    HandlerSet s;
    s.r8 = IopHwRead8<Page>;
    s.r16 = IopHwRead16<Page>;
    s.r32 = IopHwRead32<Page>;
    s.w8 = IopHwWrite8<Page>;
    s.w16 = IopHwWrite16<Page>;
    s.w32 = IopHwWrite32<Page>;
    return s;
}

// ---- GS privileged registers ----

namespace GsReg {
const u32 Smode1 = 0x0010;
const u32 Smode2 = 0x0020;
const u32 Csr = 0x1000;
const u32 Imr = 0x1010;
} // namespace GsReg

u8* GsAt(u32 offset, u32 size) {
    return GsPrivRegs + (offset & 0x13FF & ~(size - 1));
}
void GsStore(u32 offset, const void* data, u32 size) {
    std::memcpy(GsAt(offset, size), data, size);
}

template <typename T> T __fastcall __ealign GsRead(u32 addr) {
    T v;
    std::memcpy(&v, GsAt(addr, sizeof(T)), sizeof(T));
    return v;
}
template <typename T> void __fastcall __ealign GsReadWide(u32 addr, T* dest) {
    std::memcpy(dest, GsAt(addr, sizeof(T)), sizeof(T));
}

// SMODE1 chooses the region (the GS unit's rule). SMODE2's interlace is read back from the
// stored register (gsIsInterlaced): a flag of its own was never connected to any unit.
void GsVideoModeWrite(u32 addr, u32 offset, u32 value) {
    if (offset == GsReg::Smode1) gsDisplayModeWrite(addr, value);
}

// The registers with behaviour answer at their own address; the addresses that fold onto
// them are plain storage, as for the 64- and 128-bit writes.
void GsWriteNarrow(u32 addr, u32 value, u32 size) {
    const u32 offset = addr & 0xFFFF & ~(size - 1);
    if (size >= 2 && (offset == GsReg::Smode1 || offset == GsReg::Smode2))
        GsVideoModeWrite(addr, offset, value);
    if ((offset & ~3u) == GsReg::Csr) {
        if (size >= 2) {
            if ((offset & 3) == 0) gsCsrWrite(value & 0x21F);
        } else if ((offset & 3) == 0) {
            gsCsrWrite(value & 0x1F);
        } else if ((offset & 3) == 1) {
            gsCsrWrite((value & 2) << 8);
        }
        return;
    }
    if ((offset & ~3u) == GsReg::Imr && size >= 2) {
        if ((offset & 3) == 0) gsImrWrite(value);
        return;
    }
    GsStore(offset, &value, size);
}

void __fastcall __ealign GsWrite8(u32 addr, mem8_t v) {
    GsWriteNarrow(addr, v, 1);
}
void __fastcall __ealign GsWrite16(u32 addr, mem16_t v) {
    GsWriteNarrow(addr, v, 2);
}
void __fastcall __ealign GsWrite32(u32 addr, mem32_t v) {
    GsWriteNarrow(addr, v, 4);
}
// The GS unit's wide writes: [0] the mirrors, [1] page 0x12000000, [2] page 0x12001000.
template <u32 Which> void __fastcall __ealign GsWrite64(u32 addr, const mem64_t* v) {
    if (Which == 0)
        gsWrite64_Mirror(addr, v);
    else if (Which == 1)
        gsWrite64_DisplayPage(addr, v);
    else
        gsWrite64_ControlPage(addr, v);
}
template <u32 Which> void __fastcall __ealign GsWrite128(u32 addr, const mem128_t* v) {
    if (Which == 0)
        gsWrite128_Mirror(addr, v);
    else if (Which == 1)
        gsWrite128_DisplayPage(addr, v);
    else
        gsWrite128_ControlPage(addr, v);
}

template <u32 Which> HandlerSet GsSet() {
    HandlerSet s;
    s.r8 = GsRead<mem8_t>;
    s.r16 = GsRead<mem16_t>;
    s.r32 = GsRead<mem32_t>;
    s.r64 = GsReadWide<mem64_t>;
    s.r128 = GsReadWide<mem128_t>;
    s.w8 = GsWrite8;
    s.w16 = GsWrite16;
    s.w32 = GsWrite32;
    s.w64 = GsWrite64<Which>;
    s.w128 = GsWrite128<Which>;
    return s;
}

// ---- the sets in registration order ----

HandlerSet NullSet() {
    HandlerSet s;
    s.r8 = NullRead<mem8_t>;
    s.r16 = NullRead<mem16_t>;
    s.r32 = NullRead<mem32_t>;
    s.r64 = NullReadWide<mem64_t>;
    s.r128 = NullReadWide<mem128_t>;
    s.w8 = Ignore<mem8_t>;
    s.w16 = Ignore<mem16_t>;
    s.w32 = Ignore<mem32_t>;
    s.w64 = Ignore<const mem64_t*>;
    s.w128 = Ignore<const mem128_t*>;
    return s;
}

HandlerSet HwPageSet(u32 page) {
    const HwPageReads r = hwPageReads(page, page == 0xF && EmuConfig.Speedhacks.IntcStat);
    const HwPageWrites w = hwPageWrites(page);
    HandlerSet s;
    s.r8 = r.r8;
    s.r16 = r.r16;
    s.r32 = r.r32;
    s.r64 = r.r64;
    s.r128 = r.r128;
    s.w8 = w.w8;
    s.w16 = w.w16;
    s.w32 = w.w32;
    s.w64 = w.w64;
    s.w128 = w.w128;
    return s;
}

HandlerSet SetFor(u32 k) {
    HandlerSet s;
    switch (k) {
    case EeMapNull:
        return NullSet();
    case EeMapBusError:
        return s;
    case EeMapCdvd:
        s.r8 = CdvdRead8;
        s.w8 = CdvdWrite8;
        return s;
    case EeMapArea18:
        s.r16 = NullRead<mem16_t>;
        return s;
    case EeMapArea1A:
        s.r16 = Area1ARead16;
        s.w16 = Ignore<mem16_t>;
        return s;
    case EeMapDev9:
        s.r8 = Dev9Read8;
        s.r16 = Dev9Read16;
        s.r32 = Dev9Read32;
        s.w8 = Dev9Write8;
        s.w16 = Dev9Write16;
        s.w32 = Dev9Write32;
        return s;
    case EeMapSpu2:
        s.r16 = Spu2Read16;
        s.w16 = Spu2Write16;
        return s;
    case EeMapVu0Micro:
        return MicroSet<0>();
    case EeMapVu1Micro:
        return MicroSet<1>();
    case EeMapIopHw:
        return IopHwSet<0>();
    case EeMapIopHwPage1:
        return IopHwSet<1>();
    case EeMapIopHwPage3:
        return IopHwSet<2>();
    case EeMapIopHwPage8:
        return IopHwSet<3>();
    case EeMapGs:
        return GsSet<0>();
    case EeMapGsPage0:
        return GsSet<1>();
    case EeMapGsPage1:
        return GsSet<2>();
    default:
        return HwPageSet(k - EeMapHwPage0);
    }
}

void Register(VtlbHandler id, const HandlerSet& s) {
    VtlbRegisterHandler(id, s.r8, s.r16, s.r32, s.r64, s.r128, s.w8, s.w16, s.w32, s.w64, s.w128);
}

void MapSet(u32 k, u32 start, u32 size) {
    VtlbMapHandler(eeMapHandlerIds[k], start, size);
}

// Direct memory, or the bus-error set while the memory behind it does not exist.
void MapMemory(u8* base, u32 start, u32 size, u32 blockSize = 0) {
    if (base)
        VtlbMapBlock(base, start, size, blockSize);
    else
        MapSet(EeMapBusError, start, size);
}

bool hwInitDone = false;

} // namespace

void eeRemapIntcPageHandlers() {
    const VtlbHandler id = eeMapHandlerIds[EeMapHwPageF];
    if (id == EeMapNoHandler) return;
    Register(id, HwPageSet(0xF));
}

void memMapVUmicro() {
    if (eeMapHandlerIds[EeMapVu0Micro] == EeMapNoHandler) return;
    MapSet(EeMapVu0Micro, EePhys::VuMemory, 0x4000);
    MapSet(EeMapVu1Micro, EePhys::VuMemory + 0x8000, 0x4000);
    // VU0's 4 KB data memory appears four times over its 16 KB window.
    MapMemory(vuRegs[0].DataMem, EePhys::VuMemory + 0x4000, 0x4000, 0x1000);
    MapMemory(vuRegs[1].DataMem, EePhys::VuMemory + 0xC000, 0x4000);
}

void memMapPhy() {
    MapMemory(EeMemArea(EeMemOffset::MainRam), 0, EeMemSize::MainRam);
    MapSet(EeMapNull, EeMemSize::MainRam, 0x10000000 - EeMemSize::MainRam);
    for (u32 page = 0; page < HwPageCount; ++page)
        MapSet(EeMapHwPage0 + page, EeHwAddr::Base + page * VtlbPageSize, VtlbPageSize);

    MapSet(EeMapGs, EePhys::GsArea, 0x10000);
    MapSet(EeMapGsPage0, EePhys::GsArea, VtlbPageSize);
    MapSet(EeMapGsPage1, EePhys::GsArea + 0x1000, VtlbPageSize);
    MapSet(EeMapDev9, EePhys::Dev9, 0x10000);
    MapSet(EeMapArea18, EePhys::Area18, 0x10000);
    MapSet(EeMapArea1A, EePhys::Area1A, 0x10000);

    // The IOP reserve holds 2 MB: the 8 MB window repeats it rather than reaching past it
    // into host memory the reserve does not own.
    MapMemory(GuestMemory.iopMem, EePhys::IopRam, EePhys::IopRamWindow, IopMainRamSize);

    for (const EeRomArea& area : EeRomAreas)
        MapMemory(EeMemArea(area.offset), area.guestAddr, area.size);

    MapSet(EeMapSpu2, EePhys::Spu2, 0x10000);
    MapSet(EeMapCdvd, EePhys::Cdvd, 0x10000);
    MapSet(EeMapIopHw, EePhys::IopHw, 0x10000);
    MapSet(EeMapIopHwPage1, EePhys::IopHw + 0x1000, VtlbPageSize);
    MapSet(EeMapIopHwPage3, EePhys::IopHw + 0x3000, VtlbPageSize);
    MapSet(EeMapIopHwPage8, EePhys::IopHw + 0x8000, VtlbPageSize);
    MapSet(EeMapSpu2, EePhys::Spu2High, 0x10000);
}

void eeMemoryMapReset(EeMainMemoryReserve& reserve) {
    reserve.EnsureFaultListener();
    reserve.CommitAndClear();
    VtlbInit();

    for (u32 k = 0; k < EeMapHandlerSetCount; ++k) {
        eeMapHandlerIds[k] = VtlbNewHandler();
        if (k == EeMapHwPageF)
            eeRemapIntcPageHandlers();
        else
            Register(eeMapHandlerIds[k], SetFor(k));
    }

    memMapPhy();
    memMapVUmicro();

    VtlbVMapKernelSegments();
    VtlbVMap(0, 0, VtlbPhysSpace);
    VtlbVMapUnmap(0x20000000, 0x60000000);

    LoadBiosImage();
}

void hwInit() {
    if (hwInitDone) return;
    hwInitDone = true;
    gsClearRegs();
    sifResetAll();
    ipuResetAll();
}

void hwReset() {
    hwInit();

    std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
    eeHwReg32(EeHwAddr::SbusF260) = 0x1D000060;
    eeHwReg32(EeHwAddr::DmacEnabler) = 0x1201;
    eeHwReg32(EeHwAddr::DmacEnablew) = 0x1201;
    dmacReset();
    sprDmaReset();

    if (SPU2reset) SPU2reset();
    sifResetAll();
    gsReset();

    ipuResetAll();
    vif0ResetState();
    vif1ResetState();
    ipuDmaReset();
}
