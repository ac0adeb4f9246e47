#pragma once

// The EE recompiler: R5900 code translated block by block into x86 code kept in a code
// cache, entered through small generated routines (the dispatchers) and chained block to
// block through jumps that the block index re-points. Guest registers live in EeCoreRegs
// between blocks; an instruction without its eeRec_ routine runs its record's interpreter
// handler from generated code.
//
// An instruction's routine joins its opcode record by being defined (eeRec_NAME, a weak
// reference of the record). The records' references do not pull an object out of the
// library: a file of routines must also hold something the rest of the recompiler calls,
// or its routines are not linked and their instructions stay on the fallback.
//
// Core thread only: compilation, reset and execution take no lock.

#include "HostRegCache.h"
#include "R5900.h"
#include "R5900OpCodeTables.h"
#include "RecBlockIndex.h"
#include "RecInstInfo.h"

#include "emitter/x86emitter.h"

#include "Utilities/VirtualMemory.h"

#include <cstring>

class RecompilerCacheReserve;

// Points a rel32 operand already emitted (at any byte address in the code) at CodeWritePtr.
// Code bytes have no alignment, so the operand is written byte-wise.
inline void eeRecPatchRel32ToHere(s32* operand) {
    const s32 rel = (s32)(CodeWritePtr - reinterpret_cast<u8*>(operand + 1));
    std::memcpy(operand, &rel, sizeof(rel));
}

// ---- the interface ----
extern EeCpuInterface eeRecompilerInterface;
// Makes the recompiler the provider pack's EE recompiler (the application's start-up).
void eeRecInstall();

void eeRecAllocate();
void eeRecRelease();
void eeRecRequestReset();
void eeRecExecute();
void eeRecCheckExit();
void eeRecReset();
void eeRecClearRange(u32 addr, u32 words);
unsigned eeRecGetCacheSizeMB();
void eeRecSetCacheSizeMB(unsigned mb);
[[noreturn]] void eeRecThrowExit();

// ---- host memory ----
// The block-pointer table's reserve: every block committed reads as the compile stub.
class EeRecLutReserve : public BlockCommitReserve {
public:
    EeRecLutReserve() : BlockCommitReserve(L"R5900 RAM LUT") {}

protected:
    void OnCommittedBlock(void* block) override;
};

extern RecompilerCacheReserve* eeRecCodeReserve;
extern BlockCommitReserve* eeRecRamCopyReserve;
extern EeRecLutReserve* eeRecLutReserve;
// The reservation of all three reserves, replaceable by tests that make some sizes fail.
extern void* (*eeRecReserveRange)(VmReserve& reserve, uptr bytes, uptr base);

static const u32 EeRecLutBytes = 0x2440000;
static const u32 EeRecRamCopyBytes = 0x2000000;
static const uptr EeRecPreferredCacheBase = 0x30000000;
static const u32 EeRecCacheMargin = 0x10000;
static const u32 EeRecConstBufferBytes = 0x20000;
static const u32 EeRecConstBuckets = 509;

// Guest page (64 KB) -> entry + address is the host address of the instruction's slot.
extern u32 eeRecLut[0x10000];
// Guest page -> entry + address is the physical address.
extern u32 eeRecPhysLut[0x10000];

static __fi uptr* eeRecSlot(u32 addr) {
    return reinterpret_cast<uptr*>((uptr)(addr + eeRecLut[addr >> 16]));
}
static __fi u32 eeRecPhysical(u32 addr) {
    return addr + eeRecPhysLut[addr >> 16];
}

// ---- generated routines ----
extern u8 eeRecDispatchPage[4096];
extern u8* eeDispatchEvent;
extern u8* eeDispatchByPc;
extern u8* eeCompileAndDispatch;
extern u8* eeCompileInBlock;
extern u8* eeEnterCode;
extern u8* eeExitCode;
// Where guest code that has no block-pointer table (pages outside RAM, BIOS and ROM1) or
// that is not direct memory runs: one instruction through the interpreter, then dispatch.
extern u8* eeInterpStub;
extern uptr eeRecSavedEsp, eeRecSavedEbp;

// False for a page without a block-pointer table of its own (its slots are the
// interpreter stub's).
bool eeRecHasTable(u32 addr);
// Code reaches guest instructions only through the dispatcher, whose lookup reads across
// two slots for a PC that is not a word address: every routine that may set the PC ends
// with this check, which hands such a PC to the interpreter's fetch and its address error.
void eeRecCheckWordPc();

// ---- blocks ----
extern RecBlockIndex eeRecBlocks;
u8* eeRecNextBlockPtr();
u32 eeRecHighestCompiled();
bool eeRecResetDone();
bool eeRecResetRequested();

extern RecInstInfo* eeRecInstCache;
extern u32 eeRecInstCapacity;
// Between the cache and the block compiler.
u32 eeRecConstBytesUsed();
void eeRecRequestResetFlag();
void eeRecNoteCompiled(u8* next, u32 highest);
void eeRecReserveTables();
void eeRecGenDispatchers();

// An 8-byte slot holding (low, high) in the constants buffer.
const u32* eeRecGetConst64(u32 low, u32 high);

// ---- keeping compiled code in step with guest writes ----
static const u32 EeRecRamPages = 0x2000; // 4 KB pages of the 32 MB main RAM
// How often each RAM page went back from manual mode to protection (wraps; kept across
// resets): past 3 its manual blocks are no longer counted.
extern u8 eeRecPageClearCount[EeRecRamPages];
// Instructions run by the counted manual blocks of each RAM page; a carry out of it
// protects the page again.
extern u16 eeRecManualCounter[EeRecRamPages];
// Entered by a jump from a manual block's prologue with its physical start in ECX and its
// word count in EDX; they clear (the block, or its page), and leave execution.
extern u8* eeRecDiscardBlockAndExit;
extern u8* eeRecResetPageAndExit;
void eeRecGenClearThunks();
// The block compiler's part: a block from a RAM page protects the page or, on a manual
// page, starts with the prologue; a finished block clears what it overlaps when an older
// block's code changed, and saves its words in the RAM copy.
void eeRecGuardBlock(u32 start, u32 phys, u32 words);
void eeRecCheckOverlaps(u32 start, u32 phys, u32 words);
// Writes the lines a clear inside the fault handler had to keep.
void eeRecWritePendingLog();
// The host address of the guest word at a, or null when its physical page is not direct
// memory.
const u32* eeRecHostWord(u32 a);

// ---- the block compiler ----
struct EeRecCompileState {
    u32 startpc;
    u32 pc; // compile PC: the next instruction to compile
    u32 endpc;
    u32 cycles;       // unscaled, in the records' eighths times the Config factor
    int branch;       // 0 none; 1 an instruction ended the block; 2 an interpreter call did
    u32 branchTarget; // of the scan; 0xFFFFFFFF when none
    bool idleLoop;
    bool split;
    bool inDelaySlot, pcStored, codeStored, bdSet;
    bool flushNext; // kept across blocks
    uptr* slot;     // the start instruction's slot
    u8* host;       // the block's host code
    RecInstInfo* info;
};
extern EeRecCompileState eeRecState;

void __fastcall eeRecompileBlock(u32 pc);
void eeRecompileNextOp(bool inDelaySlot);
bool eeRecSkipMpegIsEnd(u32 start);
void eeRecStackFrameCheck();
// Called from generated code; they do nothing (hooks for a debugger, and the tests).
__ealign __fastcall void eeRecPreBlockHook(u32 start);
__ealign __fastcall void eeRecStackCheckHook(u32 whichEbp, u32 value);
// What the pre-block hook calls when set (tests trace the blocks that run).
extern void (*eeRecPreBlockProbe)(u32 start);

// The scaled cycle count of the block so far (EECycleRate); the Min1 form at least 1.
u32 eeScaleBlockCycles();
u32 eeRecScaledCyclesMin1();
// The scale rule on a count n, for the block end and the tests' cycle model.
u32 eeScaleCycles(u32 n, u32 rate);

// The block end after the guest PC was stored: target -1 dispatches on the PC.
void eeRecBranchTest(u32 target);
// Ends the current path with a jump to a known guest address (the caches flushed, the PC
// stored, the block-end event check, the linked jump). Defined with the branches.
void eeSetBranchToImm(u32 target);
// The compile-time state both paths of a branch start from: the block cycles, the
// constants, the MMX-in-use flag, the current instruction record and the MMX and XMM slot
// tables (not the x86 cache, nor the compile PC).
void eeStashBranchState();
void eeRestoreBranchState();
// For a branch whose compare and jump to the not-taken path (its rel32 operand at
// jumpOperand) are emitted: the taken path, then the not-taken one (the delay slot again
// unless likely). The branch word is eeRegs.code, the compile PC its delay slot.
void eeCompileBranchPaths(s32* jumpOperand, bool likely);
void eeCompileBranchPathsLikely(s32* jumpOperand);
// Ends the block with a jump to the low word of guest register reg, read before the delay
// slot is compiled; -1: to the PC already stored.
void eeRecSetBranchToReg(int reg);

// Flag word of eeFlushBeforeCall.
namespace EeFlush {
static const u32 Consts = 0x001;
static const u32 XmmFlush = 0x002;
static const u32 XmmFree = 0x004;
static const u32 MmxFlush = 0x008;
static const u32 MmxFree = 0x010;
static const u32 Pc = 0x200;
static const u32 BranchDelay = 0x400;
static const u32 Code = 0x800;
static const u32 BlockEnd = 0x1FF;
static const u32 Interp = 0xFFF;
} // namespace EeFlush

// A call out of the block after which the block ends; the routine is called as it is
// (guarded by the caller's choice of routine).
void eeRecCallInterpBranch(const void* routine);
// An instruction without its eeRec_ routine: its record's interpreter handler.
void eeRecInterpFallback(const EeOpcodeInfo& record);

int eeRecFlushOneMmx();
int eeRecFlushOneXmm();

// Log lines the recompiler writes once per run (for a compile that had to fall back).
extern bool eeRecFallbackLogged;
