#pragma once

// Layout of the guest memory blocks and the global base pointers through which every unit
// reaches them. Kept apart from Memory.h so that users of the layout need not see the
// reserves and their page-fault machinery.

#include "Utilities/Dependencies.h"

// --------------------------------------------------------------------------------------
//  Layout of the EE main memory block
// --------------------------------------------------------------------------------------

namespace EeMemSize {
static const u32 MainRam = 0x2000000; // 32 MB
static const u32 Scratch = 0x4000;    // 16 KB
static const u32 Rom = 0x400000;      // 4 MB BIOS
static const u32 Rom1 = 0x40000;      // 256 KB
static const u32 Rom2 = 0x80000;      // 512 KB
static const u32 ERom = 0x1C0000;     // 1.75 MB
static const u32 Dummy = 0x100000;    // 1 MB each, DMA address translation
static const u32 Total = 0x2884000;
} // namespace EeMemSize

namespace EeMemOffset {
static const u32 MainRam = 0;
static const u32 Scratch = 0x2000000;
static const u32 Rom = 0x2004000;
static const u32 Rom1 = 0x2404000;
static const u32 Rom2 = 0x2444000;
static const u32 ERom = 0x24C4000;
static const u32 DummyA = 0x2684000;
static const u32 DummyB = 0x2784000;
} // namespace EeMemOffset

// The ROM areas: where each lies in the EE block, how large it is and which guest
// physical range it backs. This one table serves the block layout, the physical map and
// the BIOS loader, so that a loaded file can never spill into a neighbouring area.
// ROM2 is the 512 KB area (at 0x1E400000) and EROM the 1.75 MB one (at 0x1E040000): the
// names follow the sizes of the companion images ("rom2" 512 KB, "erom" 1.75 MB).
enum EeRomAreaId { EeRomBios = 0, EeRom1, EeRom2, EeRomE, EeRomAreaCount };

struct EeRomArea {
    const char* module; // companion file suffix ("rom1" ...); empty for the BIOS itself
    u32 offset;         // from the base of the EE block
    u32 size;
    u32 guestAddr; // guest physical address
};

static constexpr EeRomArea EeRomAreas[EeRomAreaCount] = {
    {"", EeMemOffset::Rom, EeMemSize::Rom, 0x1FC00000},
    {"rom1", EeMemOffset::Rom1, EeMemSize::Rom1, 0x1E000000},
    {"rom2", EeMemOffset::Rom2, EeMemSize::Rom2, 0x1E400000},
    {"erom", EeMemOffset::ERom, EeMemSize::ERom, 0x1E040000},
};

static_assert(EeMemOffset::Scratch == EeMemOffset::MainRam + EeMemSize::MainRam,
              "contiguous layout");
static_assert(EeMemOffset::Rom == EeMemOffset::Scratch + EeMemSize::Scratch, "contiguous layout");
static_assert(EeMemOffset::Rom1 == EeMemOffset::Rom + EeMemSize::Rom, "contiguous layout");
static_assert(EeMemOffset::Rom2 == EeMemOffset::Rom1 + EeMemSize::Rom1, "contiguous layout");
static_assert(EeMemOffset::ERom == EeMemOffset::Rom2 + EeMemSize::Rom2, "contiguous layout");
static_assert(EeMemOffset::DummyA == EeMemOffset::ERom + EeMemSize::ERom, "contiguous layout");
static_assert(EeMemOffset::DummyB == EeMemOffset::DummyA + EeMemSize::Dummy, "contiguous layout");
static_assert(EeMemSize::Total == EeMemOffset::DummyB + EeMemSize::Dummy, "block size");
static_assert(EeRomAreas[EeRomE].guestAddr + EeRomAreas[EeRomE].size <= 0x1E400000,
              "EROM must not overlap ROM2 in the physical map");

// The IOP RAM that the IOP side keeps in its reserve.
static const u32 IopMainRamSize = 0x200000; // 2 MB

// VU on-chip memory block.
namespace VuMemOffset {
static const u32 Vu0Micro = 0x0000;
static const u32 Vu0Data = 0x1000;
static const u32 Vu1Micro = 0x2000;
static const u32 Vu1Data = 0x6000;
static const u32 Total = 0xA000;
} // namespace VuMemOffset

// --------------------------------------------------------------------------------------
//  Base pointers of the guest memories
// --------------------------------------------------------------------------------------

// Null while the owning reserve is not committed. The VU memory pointers live in the VU
// register blocks (vuRegs[n].MicroMem and .DataMem), set while the VU reserve is reserved.
struct GuestMemoryPtrs {
    u8* eeMem;  // base of the EE main memory block (main RAM first)
    u8* iopMem; // base of the IOP RAM
};
extern GuestMemoryPtrs GuestMemory;

static __fi u8* EeMemArea(u32 offset) {
    return GuestMemory.eeMem ? GuestMemory.eeMem + offset : nullptr;
}
