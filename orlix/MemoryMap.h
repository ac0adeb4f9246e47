#pragma once

// The EE memory map as the machine's reset lays it out: the handler sets of every special
// physical area, the physical map (RAM, ROMs, IOP memory, VU memories, the register and
// device areas) and the kernel and user segments of the virtual space over it.
//
// Thread use: core thread, while the EE is not executing.

#include "Utilities/Dependencies.h"

#include "Vtlb.h"

// The handler sets the reset registers, in registration order; set k gets id 5 + k.
enum EeMapHandlerSet : u32 {
    EeMapNull = 0,
    EeMapBusError,
    EeMapCdvd,
    EeMapArea18,
    EeMapArea1A,
    EeMapDev9,
    EeMapSpu2,
    EeMapVu0Micro,
    EeMapVu1Micro,
    EeMapIopHw,      // the IOP hardware area 0x1F800000
    EeMapIopHwPage1, // 0x1F801000
    EeMapIopHwPage3, // 0x1F803000
    EeMapIopHwPage8, // 0x1F808000
    EeMapHwPage0,    // 0x10000000; the sixteen EE hardware pages follow
    EeMapHwPageF = EeMapHwPage0 + 15,
    EeMapGs,      // the GS privileged area
    EeMapGsPage0, // 0x12000000
    EeMapGsPage1, // 0x12001000
    EeMapHandlerSetCount
};
static_assert(EeMapHandlerSetCount == 32, "32 handler sets after the five built-in ones");

static const VtlbHandler EeMapNoHandler = 0xFFFFFFFF;
// The id of each set; EeMapNoHandler before the first reset.
extern VtlbHandler eeMapHandlerIds[EeMapHandlerSetCount];

// Physical layout of the areas the map reset places.
namespace EePhys {
static const u32 VuMemory = 0x11000000;
static const u32 GsArea = 0x12000000;
static const u32 Dev9 = 0x14000000;
static const u32 Area18 = 0x18000000;
static const u32 Area1A = 0x1A000000;
static const u32 IopRam = 0x1C000000;
static const u32 IopRamWindow = 0x800000; // 8 MB: the 2 MB IOP RAM four times
static const u32 Spu2 = 0x1F000000;
static const u32 Cdvd = 0x1F400000;
static const u32 IopHw = 0x1F800000;
static const u32 Spu2High = 0x1F900000;
} // namespace EePhys

void memMapPhy();
void memMapVUmicro();
// Refills page 0x1000F000's set for the IntcStat setting; nothing before the first reset.
void eeRemapIntcPageHandlers();
