#pragma once

// The IOP's view of memory: 2 MB of RAM (mirrored four times over 8 MB), the BIOS ROM and
// ROM1 from the EE's memory block, the 64 KB expansion area, the SIF window shared with
// the EE, the hardware registers of page 0x1F80, and the CDVD, DEV9 and SPU2 pages that
// are routed by page number. Every IOP access goes through the six accessors (or the
// page tables' host pointers for block copies). Core thread only.

#include "Utilities/Dependencies.h"

// Layout of the IOP memory reserve.
namespace IopMemOffset {
static const u32 Ram = 0;
static const u32 Expansion = 0x200000; // seen at guest 0x1F000000
static const u32 Sif = 0x210000;       // backing store of the SIF window at 0x1D000000
static const u32 Total = 0x210100;
} // namespace IopMemOffset

static const u32 IopRamSize = 0x200000;
static const u32 IopExpansionSize = 0x10000;
static const u32 IopSifAreaSize = 0x100;
static const u32 IopPageCount = 8192; // 64 KB pages of the 29-bit physical space

// The hardware register block of page 0x1F80, addressed by the low 16 bits. Its register
// handlers belong to the IOP hardware unit (IopHw.h); it is saved whole as
// "iopHwRegs.bin".
static const u32 IopHwRegBlockSize = 0x10000;
extern u8 IopHwRegBlock[IopHwRegBlockSize];

namespace IopHwAddr {
static const u32 IStat = 0x1F801070;
static const u32 IMask = 0x1F801074;
static const u32 ICtrl = 0x1F801078;
static const u32 Dma9Chcr = 0x1F801528;
static const u32 Dma10Chcr = 0x1F801538;
} // namespace IopHwAddr

// The word of the hardware block at a register's guest address (4-byte aligned).
static __fi u32& iopHwReg32(u32 addr) {
    return *reinterpret_cast<u32*>(&IopHwRegBlock[addr & 0xFFFC]);
}

// The two page tables: entry = host address of the page's first byte, or null.
struct IopPageTables {
    u8* write[IopPageCount];
    u8* read[IopPageCount];
};
static_assert(sizeof(IopPageTables) == 2 * 8192 * sizeof(void*), "two tables of 8192 pointers");
// Null until the first memory reset, and again after decommit.
extern IopPageTables* iopPageTables;

u8 iopMemLoad8(u32 addr);
u16 iopMemLoad16(u32 addr);
u32 iopMemLoad32(u32 addr);
void iopMemStore8(u32 addr, u8 value);
void iopMemStore16(u32 addr, u16 value);
void iopMemStore32(u32 addr, u32 value);

// Host pointers for block copies: the page's entry plus the low 16 bits, null without one.
u8* iopMemReadPointer(u32 addr);
u8* iopMemWritePointer(u32 addr);
// IOP RAM + (address & 0x1FFFFF); null while the reserve is not committed.
u8* iopRamPointer(u32 addr);

// The memory reset of the committed IOP block (IopMemOffset::Total bytes, whole pages):
// zeroes it and fills the tables.
void iopMemoryReset(u8* block);
// Frees the tables (the reserve's decommit).
void iopMemoryReleaseTables();
