#pragma once

// The VIF UNPACK command: packed vertex data from the VIF stream, expanded to quadwords of
// VU data memory. Pass 0 reads the VIFcode; pass 1 gathers the data words (into the
// partial buffer while they arrive in pieces) and, once the whole data is present, runs
// every write in one go: through a compiled block when one is built and the writes do not
// wrap, otherwise through the interpreter loops of this unit.
//
// Three executors make the same writes: the interpreter loops with their C++ routines
// (here), routines generated once in SSE code for the MODE 0 loops (`vifUnpackSseTable`,
// filled by the generator), and whole compiled blocks (`nVifRunCachedBlock`).
//
// Thread use: core thread only, without locks.

#include "Utilities/Dependencies.h"
#include "Vif.h"
#include "VuRegs.h"

// Bytes per element by format (0-15); 0 for the three formats that do not exist.
inline constexpr u8 vifUnpackElementSize[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};

// Expands the element at `src`, applies mask and mode and stores into the quadword at
// `dest` (16-byte aligned host address in VU data memory). ECX = dest, EDX = src, so the
// generated routines and the C++ ones share one table type.
typedef void(__fastcall* VifUnpackRoutine)(u32* dest, const void* src);

// ---- the current unpack's fields ----
//
// Where a running UNPACK keeps its fields (all per VIF, `regs` = vifRegs(vif), `v` =
// vifState[vif]):
//   NUM     regs.num (writes still to do; 256 is held as 256)
//   format  v.tagCmd & 0xf
//   USN     v.usn (0 or 1)
//   M       (v.tagCmd >> 4) & 1
//   MODE    regs.mode & 3 (MODE 3 runs as MODE 1)
//   CL, WL  regs.cycle bits 0-7 and 8-15, raw; WL = 0 runs as CL = WL = 1
//   MASK    regs.mask
//   dest    v.tagAddr (byte address, not yet masked to the memory)
//   cl      v.cl (write-cycle counter)
// `vifUnpackCurrentShape` gathers them with CL/WL already made effective.
struct VifUnpackShape {
    u32 num;    // 1-256
    u32 format; // 0-15
    u32 usn;    // 0/1
    u32 m;      // 0/1
    u32 mode;   // 0-3 as in the register
    u32 cl;     // effective: 1 when WL = 0
    u32 wl;     // effective: 1 when WL = 0
    u32 mask;
    bool filling; // cl < wl
};
inline VifUnpackShape vifUnpackCurrentShape(int vif) {
    const VifRegisters& regs = vifRegs(u32(vif));
    const VifUnitState& v = vifState[vif];
    VifUnpackShape s;
    s.num = regs.num;
    s.format = v.tagCmd & 0xf;
    s.usn = v.usn & 1;
    s.m = (v.tagCmd >> 4) & 1;
    s.mode = regs.mode & 3;
    s.cl = regs.cycle & 0xff;
    s.wl = (regs.cycle >> 8) & 0xff;
    // WL 0 with CL set is dropped by the command, so only a restored state brings it here;
    // taken as 1/1 (as the block key does) it cannot divide by WL 0.
    if (s.wl == 0) s.cl = s.wl = 1;
    s.mask = regs.mask;
    s.filling = s.cl < s.wl;
    return s;
}

// Data words of an unpack of `num` writes (1-256) of the format under effective CL/WL.
// Inline: both passes of every command ask for it.
inline u32 vifUnpackDataWords(u32 num, u32 format, u32 cl, u32 wl) {
    const u32 elements = cl < wl ? cl * (num / wl) + (cl < num % wl ? cl : num % wl) : num;
    return (elements * vifUnpackElementSize[format & 15] + 3) / 4;
}
// Bytes of VU memory from the first write's quadword to the end of the last one.
inline u32 vifUnpackSpanBytes(u32 num, u32 cl, u32 wl) {
    if (cl <= wl) return 16 * num; // contiguous: no skip, and no division on the common path
    return 16 * (num + ((num - 1) / wl) * (cl - wl));
}
// Whether the current unpack's writes fit the VIF's data memory without wrapping.
bool vifUnpackSpanFits(int vif);

// ---- routine tables ----

// [VIF 2][MODE 3][USN 2][M 2][format 16]; null for formats 3, 7 and 11. MODE 3 uses the
// MODE 1 row. The MODE 0 rows are the fallback while a generated routine is missing.
static const u32 VifUnpackRoutineCount = 384;
extern const VifUnpackRoutine vifUnpackRoutineTable[VifUnpackRoutineCount];
static __fi u32 vifUnpackRoutineIndex(int vif, u32 mode, u32 usn, u32 m, u32 format) {
    return u32(vif) * 192 + mode * 64 + usn * 32 + m * 16 + format;
}

// [USN 2][M 2][format 16][MASK row 4]: the generated MODE 0 routines. Zeroed here and
// filled once by the generator before any VIF runs; while an entry is null the MODE 0
// loops call the routine table's MODE 0 routine instead. Unmasked routines are the same
// for every row.
static const u32 VifUnpackSseCount = 256;
extern VifUnpackRoutine vifUnpackSseTable[VifUnpackSseCount];
static __fi u32 vifUnpackSseIndex(u32 usn, u32 m, u32 format, u32 row) {
    return ((usn * 2 + m) * 16 + format) * 4 + row;
}

// ---- mask tables for the generated masked MODE 0 routines ----
//
// Shared by both VIFs; entry 4r + f for MASK row r (0-3) and field f (x 0 .. w 3), so
// `&table[4 * r]` is one 16-byte aligned vector per row:
//   dataMask:    all ones where the field's mask value is 0
//   protectMask: all ones where it is 3
//   fill:        ROWf where it is 1, COLr where it is 2, else 0
// A masked write is (value & dataMask) | fill | (old & protectMask).
struct VifUnpackMaskTables {
    alignas(16) u32 dataMask[16];
    alignas(16) u32 protectMask[16];
    alignas(16) u32 fill[16];
};
static_assert(sizeof(VifUnpackMaskTables) == 192, "three 64-byte tables");
extern VifUnpackMaskTables vifUnpackMasks;

// Fills the mask tables from MASK, `row` and `col` of one VIF.
void vifUnpackBuildMaskTables(const VifUnitState& state, const VifRegisters& regs);

// VIF0: VU0 data memory + (addr & 0xff0); VIF1: VU1 data memory + (addr & 0x3ff0).
static __fi u32* vifUnpackDestPtr(int vif, u32 byteAddr) {
    return reinterpret_cast<u32*>(vuRegs[vif].DataMem + (byteAddr & (vif ? 0x3ff0u : 0xff0u)));
}

// ---- the interpreter loops ----

// Makes all remaining writes (NUM of them) of the current unpack from `data`, wrapping
// inside the data memory; leaves NUM 0, `tagAddr` past the last write and `cl` where the
// cycle ended. Variant [vif][(MODE != 0) * 2 + filling].
typedef void (*VifUnpackLoop)(const u8* data);
extern const VifUnpackLoop vifUnpackRunLoops[2][4];
void vifUnpackRunLoop(int vif, const u8* data);

// ---- the block executor ----

// The compiled-block executor, nVifRunCachedBlock, is called only when the current
// unpack's writes fit without wrapping (`vifUnpackSpanFits`); `data` holds the whole data
// and at least 16 readable bytes behind it. When it did not run the unpack (no code
// cache), the loop runs instead.

// ---- the command ----

// The UNPACK entries of the VIF command tables (VifCmdOp).
u32 vif0UnpackHandler(int pass, const u32* data);
u32 vif1UnpackHandler(int pass, const u32* data);
void vifUnpackBegin(int vif);
u32 vifUnpackData(int vif, const u32* data);

// The whole UNPACK whose VIFcode is at `code` (read, not yet run; the VIF between
// commands), when its data and the 16 bytes the executors may read behind them are among
// the `words` words from the VIFcode: both passes in one step, leaving every register and
// state field as they leave them. Returns the words consumed (VIFcode and data), or 0
// with nothing changed when the command must take its passes (data still to come, a
// dropped command, a format without elements).
u32 vif0UnpackWhole(const u32* code, u32 words);
u32 vif1UnpackWhole(const u32* code, u32 words);
