#pragma once

// The IOP recompiler: R3000A code translated block by block into x86 code kept in a code
// cache. A block is compiled when the dispatcher finds no code for the pc, runs from the
// dispatcher or straight from a linked jump, and counts its cycles and tests for events at
// its end. The register file stays in memory (IopCoreRegs) between instructions;
// constants known at recompile time are folded and stored only where code reads them.
//
// Core thread only: compilation, invalidation and reset take no lock.

#include "HostRegCache.h"
#include "IopCore.h"
#include "RecBlockIndex.h"
#include "RecInstInfo.h"

#include "emitter/x86emitter.h"

class RecompilerCacheReserve;

extern const IopCpuInterface iopRecompilerCpu;
// Makes the recompiler the provider pack's IOP recompiler.
void iopRecInstall();

// ---- tables ----
extern s32 iopRecLookupTable[0x10000];
extern s32 iopRecIdentityTable[0x10000];
extern RecBlockIndex iopRecBlocks;

// The host address of the BASEBLOCK entry of a guest address.
static __fi uptr* iopRecBaseblock(u32 addr) {
    return reinterpret_cast<uptr*>((uptr)(addr + (u32)iopRecLookupTable[addr >> 16]));
}
static __fi u32 iopRecIdentity(u32 addr) {
    return addr + (u32)iopRecIdentityTable[addr >> 16];
}

// ---- generated entry code ----
extern u8* iopRecDispatcher;
extern u8* iopRecCompileStub;
extern u8* iopRecCompileInBlockStub;
extern u8* iopRecEnter;
extern u8* iopRecExitPoint;
extern u8* iopRecUnmappedStub;

// ---- code cache ----
u32 iopRecGetCacheSizeMB();
// The reservation, replaceable by tests that make some sizes fail.
extern void* (*iopRecReserveCache)(RecompilerCacheReserve& reserve, uptr bytes, uptr base);
RecompilerCacheReserve* iopRecCache();
u8* iopRecWritePos();
// The highest RAM offset (0-0x200000) a compiled block ends at; stores above it skip the
// block search.
u32 iopRecHighestRamEnd();
// Generated stores to RAM test these themselves before they call the invalidation.
extern u32 iopRecHighestRamEndWord;
uptr* iopRecRamTable();
void iopRecClear(u32 addr, u32 words);

// Guest words in one block at most; a block also ends at its 64 KB page.
static const u32 IopRecMaxBlockWords = 256;
// The room that must be left in the cache when a block compile starts.
static const u32 IopRecCacheMargin = 0x10000;

// ---- compile state ----
struct IopConstRegFile {
    u32 known;   // bit r: GPR r holds a value known at recompile time
    u32 flushed; // bit r: that value is also in the register file
    u32 values[32];

    bool IsKnown(int r) const { return (known >> r) & 1; }
    bool IsPending(int r) const { return ((known & ~flushed) >> r) & 1; }
    void SetKnown(int r, u32 v) {
        known |= 1u << r;
        flushed &= ~(1u << r);
        values[r] = v;
    }
    void ClearKnown(int r) {
        known &= ~(1u << r);
        flushed &= ~(1u << r);
    }
};
extern IopConstRegFile iopConstRegs;

struct IopRecCompileState {
    u32 startpc;
    u32 endpc;
    u32 branchTarget; // of the block scan; 0xFFFFFFFF when none
    u32 pc;           // address of the next instruction to translate
    u32 code;         // the instruction being translated
    int branch;       // 0 none, 1 the block ended in a branch or jump, 3 fell into the next
    u32 cycles;
    u32 extraCycles;
    bool idleLoop;
    bool runsIntoBlock;
    bool inDelaySlot; // a delay slot is being translated
    RecInstInfo* info;
};
extern IopRecCompileState iopRecState;

// ---- block operations used by the translations ----
void iopRecSetBranchImm(u32 target);
void iopRecSetBranchReg(int reg);
void iopRecEmitBlockEnd(u32 target);
void iopRecCompileNextInstruction();
// A jump to generated code (dispatcher, exit point) from the current position.
void iopRecJmpTo(const u8* target);

// ---- translations ----
// The module hooks' lookup by the J's address (iopHookFor), replaceable by tests.
typedef bool (*IopRecHook)();
extern IopRecHook (*iopRecHookLookup)(u32 jumpAddr, u32 index);

typedef void (*IopRecEmitter)();
extern IopRecEmitter iopRecMainTable[64];
extern IopRecEmitter iopRecSpecialTable[64];
extern IopRecEmitter iopRecRegimmTable[32];
extern IopRecEmitter iopRecCop0Table[32];

void iopRecResetConstState();
// The liveness step of one instruction (the block compiler runs it from the last one back).
void iopRecAnalyse(u32 code, RecInstInfo& cur, RecInstInfo& next);
void iopRecFlushConstReg(int r);
void iopRecFlushConstRegs();
void iopRecFlushCall(int flags);
