#pragma once

// The host-register caches of the recompilers: while a block is compiled, guest registers
// live in the eight XMM, eight MMX and the allocatable x86 general registers instead of
// being loaded and stored around every guest instruction. Each cache records which guest
// value a host register holds, loads it on demand, writes modified values back to their
// guest homes (EeCoreRegs, EeFpuRegs, VuUnitRegs, IopCoreRegs) and picks what to give up
// when every register is busy, honouring the "needed" marks of the instruction being
// compiled (recCurrentInstInfo).
//
// Lifecycle, driven by the recompilers: reset at block start, ClearNeeded after every guest
// instruction, flush or free before calls out of recompiled code (eeFlushBeforeCall) and at
// block ends. All code is written at CodeWritePtr. Core thread only; no locking.
//
// Operations do not validate their arguments (types, register numbers): those are the
// recompiler's own constants. An allocation that finds no slot it may take throws
// Exception::RegisterAllocationFailed before it emits anything over a live register; the
// block is abandoned then, and the caches start afresh with the next block's reset.

#include "RecInstInfo.h"

#include "emitter/x86emitter.h"

#include "Utilities/Exceptions.h"

struct VuUnitRegs;

namespace Exception {
// Every register the allocation could take is needed by the instruction being compiled.
// The recompiler catches it, abandons the block and compiles it again another way (for
// example instruction by instruction through the interpreter handlers).
class RegisterAllocationFailed : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(RegisterAllocationFailed)

public:
    explicit RegisterAllocationFailed(const wxString& diag) { DiagMsg = diag; }
};
} // namespace Exception

// Mode bits of every cache.
namespace HostMode {
static const u8 Read = 0x01;  // loaded: the host register holds the guest value
static const u8 Write = 0x02; // written: the guest home is stale
static const u8 Half =
    0x04; // request: XMM low 64 bits only / MMX 32-bit access (never stored by the XMM cache)
static const u8 VuXY = 0x08;  // VU values: only x and y were written
static const u8 VuXYZ = 0x10; // VU values: only x, y and z were written
static const u8 Byte = 0x80;  // x86 cache: only a register with 8-bit halves (EAX-EBX)
} // namespace HostMode

// --------------------------------------------------------------------------------------
//  XMM register cache
// --------------------------------------------------------------------------------------

enum HostXmmType : u8 {
    HostXmmTemp = 0,
    HostXmmVf = 1,
    HostXmmVuAcc = 2,
    HostXmmFpr = 3,
    HostXmmFpuAcc = 4,
    HostXmmGpr = 5,
};

struct HostXmmSlot {
    u8 inUse;
    u8 reg;
    u8 type; // HostXmmType
    u8 mode;
    u8 needed; // used by the instruction being compiled: never evicted
    u8 vu;     // VU values: 1 for VU1
    u16 age;   // smallest is oldest
};
static_assert(sizeof(HostXmmSlot) == 8, "HostXmmSlot is eight bytes");

extern HostXmmSlot hostXmmSlots[8];
extern s32 hostXmmSingle[8]; // 1 when the slot holds a 32-bit floating-point guest value
extern u16 hostXmmAge;
extern u32 hostXmmStart; // rotating start of the free-slot search
// How many slots (from XMM0 up) the cache hands out by itself: 8, or fewer in a test build
// that crowds the cache so that its spills, reloads and the callers' fallbacks run.
extern u32 hostXmmSlotLimit;

// The VU whose micro program SuperVU compiles; its VF and ACC slots belong to that VU (VU1
// when it points at vuRegs[1]). Set by the SuperVU recompiler; VU0 until then.
extern VuUnitRegs* superVuCurrentRegs;

void hostXmmReset();
void hostXmmResetSlots();
// A slot free for reuse (evicting if need be), or -1 after an error line when every slot
// is needed.
int _getFreeXMMreg();
bool hostXmmHasFree();
int hostXmmCheck(int reg, int type, int mode);
int hostXmmAllocTemp(int slot, s32 single);
int hostXmmAllocFpr(int slot, int reg, int mode);
int hostXmmAllocFpuAcc(int mode);
int hostXmmAllocGpr(int reg, int mode);
int hostXmmAllocVuAcc(int slot, int mode);
int hostXmmAllocVf(int slot, int reg, int mode);
int hostXmmAllocFprRouted(int reg);
int hostXmmAllocGprRouted(int reg, int mode);
void hostXmmFree(int slot);
// Sync modes of the Sync operations (XMM and MMX alike in number, not in meaning):
//   hostXmmSync*: 1 writes a written copy back and keeps it; 2 writes back and releases
//   (an FPU register is released without the write-back); 0 frees with write-back.
//   hostMmxSyncReg: 1 writes back and keeps; 0 writes back and frees; 2 releases the slot
//   without writing back.
void hostXmmSyncFpr(int reg, int mode);
void hostXmmSyncGpr(int reg, int mode);
void hostXmmSyncVf0(int reg, int mode);
void hostXmmFreeAll();
void hostXmmFlushAll();
void hostXmmClearNeeded();
void hostXmmMarkNeededFpr(int reg);
void hostXmmMarkNeededFpuAcc();
void hostXmmMarkNeededVuAcc();
void hostXmmMarkNeededGpr(int reg);
void hostXmmMarkNeededVf(int reg);
int hostXmmCountDirty();
// Stores the slot's low 32 bits and their sign extension to a 64-bit destination.
void hostXmmStoreSignExtended(const xIndirectOperand& dest, int slot);

// The guest home of a slot's value (null for temporaries).
void* hostXmmHome(const HostXmmSlot& slot);

// Lends the memory map's 64- and 128-bit generated copies a register from these caches
// (VtlbGenRegisters) and makes its handler paths leave MMX state first. hostXmmReset does
// it, so every recompiler has it from its first block on.
void hostAttachMemoryMapCopies();

// --------------------------------------------------------------------------------------
//  MMX register cache
// --------------------------------------------------------------------------------------

// MMX numbers: 0-31 GPR (low 64 bits), 32 HI, 33 LO, 34 the FPU accumulator, 64-95 FPU
// registers, 96-126 COP0 registers, 127 a temporary.
static const int HostMmxHi = 32;
static const int HostMmxLo = 33;
static const int HostMmxFpuAcc = 34;
static const int HostMmxFprBase = 64;
static const int HostMmxCop0Base = 96;
static const int HostMmxTemp = 127;

struct HostMmxSlot {
    u8 inUse;
    u8 reg;
    u8 mode;
    u8 needed;
    u16 age;
};
static_assert(sizeof(HostMmxSlot) == 6, "HostMmxSlot is six bytes");

extern HostMmxSlot hostMmxSlots[8];
extern u16 hostMmxAge;
extern u32 hostMmxStart;
// 1 once the caches emit MMX code; eeLeaveMmx emits EMMS/FEMMS and clears it.
extern u16 hostMmxUsed;

void hostMmxReset();
void hostMmxResetSlots();
int hostMmxGetFree();
bool hostMmxHasFree();
int hostMmxCheck(int number, int mode);
int hostMmxAlloc(int number, int mode);
void hostMmxFree(int slot);
void hostMmxSyncReg(int number, int mode);
void hostMmxFlushAll();
void hostMmxFreeAll();
void hostMmxClearNeeded();
void hostMmxMarkNeeded(int number);
int hostMmxCountDirty();
int hostMmxStoreSignExtended(int gpr, int slot);
void* hostMmxHome(int number);

// --------------------------------------------------------------------------------------
//  x86 register cache
// --------------------------------------------------------------------------------------

// x86 cache types; bit 0x80 of a VU type selects VU1.
enum HostGprType : u8 {
    HostGprTemp = 0,
    HostGprEe = 1,   // EE GPR[reg], low 32 bits
    HostGprVi = 2,   // VI[reg]: 16 bits for VI 0-15, 32 bits for VI 16 and up
    HostGprNone = 3, // no home
    HostGprVi22 = 4,
    HostGprVi23 = 5,
    HostGprVuQ = 6,     // first word of the 16-byte value after ACC
    HostGprVuP = 7,     // first word of the second one
    HostGprIop = 8,     // IOP GPR[reg]; 32 HI, 33 LO
    HostGprScratch = 9, // the PC write-back word of register jumps (hostGprScratchWord)
    HostGprVu1 = 0x80,
};

struct HostGprSlot {
    u8 inUse;
    u8 reg;
    u8 mode;
    u8 needed;
    u8 type;
    u16 age;
};
static_assert(sizeof(HostGprSlot) == 8, "HostGprSlot is eight bytes");

extern HostGprSlot hostGprSlots[8];
extern u16 hostGprAge;
extern u32 hostGprStart;
// The x86 registers below this number that the cache hands out: 8, or fewer in a test build
// that crowds the cache.
extern u32 hostGprSlotLimit;
extern u32 hostGprScratchWord; // home of type 9

void hostGprReset();
void hostGprResetSlots();
int hostGprGetFree(int mode);
int hostGprCheck(int reg, int type, int mode);
int hostGprAlloc(int slot, int type, int reg, int mode);
void hostGprFree(int slot);
void hostGprSync(int type, int reg, int mode);
void hostGprFreeAll();
void hostGprClearNeeded();
void hostGprMarkNeeded(int reg, int type);
void* hostGprHome(int reg, int type);
