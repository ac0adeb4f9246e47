// The IOP recompiler's code cache, lookup tables, block records, dispatcher and block
// compiler; the translation of single instructions is in iR3000AInstructions.cpp.
//
// Execution: ExecuteBlock enters the enter routine, which jumps to the dispatcher; the
// dispatcher finds the pc's BASEBLOCK entry through the page table and jumps there: a
// compiled block, the compile stub (which compiles one and dispatches again), or, for
// pages that hold no code, the unmapped stub (one interpreter step). Blocks jump straight
// to each other through linked JMPs and leave through the exit point once the slice
// budget is spent.

#include "iR3000A.h"

#include "IopMem.h"
#include "MemoryTypes.h"
#include "R3000A.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/SysCpuProviders.h"
#include "System/SysHostMemory.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

static_assert(sizeof(void*) == 4, "the lookup tables hold 32-bit host addresses");

s32 iopRecLookupTable[0x10000];
s32 iopRecIdentityTable[0x10000];
RecBlockIndex iopRecBlocks;
IopRecCompileState iopRecState;

u8* iopRecDispatcher;
u8* iopRecCompileStub;
u8* iopRecCompileInBlockStub;
u8* iopRecEnter;
u8* iopRecExitPoint;
u8* iopRecUnmappedStub;

namespace {

const u32 TablesBytes = 0x640000;
const u32 RamTableOffset = 0;
const u32 RomTableOffset = 0x200000;
const u32 Rom1TableOffset = 0x600000;
const u32 InitialInfoCapacity = 128;
const uptr PreferredCacheBase = 0x34000000;

u8* s_tables;
uptr* s_ramTable;
uptr* s_romTable;
uptr* s_rom1Table;
// Every page that holds no code shares these entries: without them a jump outside the
// mapped pages would read its entry near host address 0.
uptr s_unmappedTable[0x4000];

RecInstInfo* s_info;
u32 s_infoCapacity;

RecompilerCacheReserve* s_cache;
u32 s_cacheSizeMB = 32;
u8* s_writePos;
#define s_highestRamEnd iopRecHighestRamEndWord

alignas(4096) u8 s_dispatcherArea[4096];

// The words of the block being compiled, read once by the scan.
u32 s_words[IopRecMaxBlockWords + 2];
u32 s_wordCount;

void* DefaultReserve(RecompilerCacheReserve& reserve, uptr bytes, uptr base) {
    return reserve.Reserve(bytes, base, 0);
}

} // namespace

u32 iopRecHighestRamEndWord;

void* (*iopRecReserveCache)(RecompilerCacheReserve&, uptr, uptr) = DefaultReserve;

uptr* iopRecRamTable() {
    return s_ramTable;
}

RecompilerCacheReserve* iopRecCache() {
    return s_cache;
}
u8* iopRecWritePos() {
    return s_writePos;
}
u32 iopRecHighestRamEnd() {
    return s_highestRamEnd;
}

void iopRecRecompile(u32 start);

namespace {

// ---- helpers called from generated code ----

__fastcall void RecompileEntry(u32 pc) {
    iopRecRecompile(pc);
}

// A page without code: the instruction runs in the interpreter, and the event test runs
// when one is due, as at a block end.
__fastcall void UnmappedStep(u32) {
    iopIntExecuteOne();
    if ((s32)(iopRegs.cycle - (u32)iopNextEventCycle) >= 0) iopEventTest();
}

__fastcall void EventTestEntry(u32) {
    iopEventTest();
}

// ---- the dispatcher area ----

void EmitDispatch() {
    xMovMemToReg(eax, ptr32[&iopRegs.pc]);
    xMovRegReg(ebx, eax);
    // A misaligned pc would read across two entries.
    xAluRegImm(xAND, ebx, -4);
    xShiftRegImm(xSHR, eax, 16);
    xMovMemToReg(ecx, ptr32[eax * 4 + (const void*)iopRecLookupTable]);
    xCallOrJmpMem(xJMP, ptr32[ecx + ebx]);
}

void GenerateDispatchers() {
    HostMemory::Protect(s_dispatcherArea, sizeof(s_dispatcherArea), PageAccess_ReadWrite());
    std::memset(s_dispatcherArea, 0xCC, sizeof(s_dispatcherArea));
    u8* const saved = CodeWritePtr;
    CodeWritePtr = s_dispatcherArea;

    iopRecDispatcher = CodeWritePtr;
    EmitDispatch();

    iopRecCompileStub = CodeWritePtr;
    xMovMemToReg(ecx, ptr32[&iopRegs.pc]);
    xCallRel32((const void*)&xGuardedFastcall<&RecompileEntry>::Call);
    EmitDispatch();

    iopRecCompileInBlockStub = CodeWritePtr;
    xJmpTo(iopRecCompileStub);

    iopRecEnter = CodeWritePtr;
    xPushReg(edi);
    xPushReg(esi);
    xPushReg(ebx);
    xJmpTo(iopRecDispatcher);
    iopRecExitPoint = CodeWritePtr;
    xPopReg(ebx);
    xPopReg(esi);
    xPopReg(edi);
    xRet();

    iopRecUnmappedStub = CodeWritePtr;
    xCallRel32((const void*)&xGuardedFastcall<&UnmappedStep>::Call);
    xCmpMemImm(ptr32[&iopSliceBudget], 0);
    xJccTo(xcc_LE, iopRecExitPoint);
    xJmpTo(iopRecDispatcher);

    CodeWritePtr = saved;
    HostMemory::Protect(s_dispatcherArea, sizeof(s_dispatcherArea),
                        PageProtectionMode(true, false, true));
    iopRecBlocks.stub = (uptr)iopRecCompileStub;
}

// ---- tables ----

void MapPages(u32 first, u32 count, uptr* table, s32 identity, u32 mirrorMask) {
    for (u32 i = 0; i < count; ++i) {
        const u32 p = first + i;
        const uptr entries = (uptr)table + ((i & mirrorMask) << 16);
        iopRecLookupTable[p] = (s32)(entries - (p << 16));
        iopRecIdentityTable[p] = identity;
    }
}

void BuildPageTables() {
    for (u32 p = 0; p < 0x10000; ++p) {
        iopRecLookupTable[p] = (s32)((uptr)s_unmappedTable - (p << 16));
        iopRecIdentityTable[p] = 0;
    }
    const s32 kseg0 = (s32)0x80000000, kseg1 = 0x60000000;
    MapPages(0x0000, 0x80, s_ramTable, 0, 31);
    MapPages(0x8000, 0x80, s_ramTable, kseg0, 31);
    MapPages(0xA000, 0x80, s_ramTable, kseg1, 31);
    MapPages(0x1FC0, 0x40, s_romTable, 0, ~0u);
    MapPages(0x9FC0, 0x40, s_romTable, kseg0, ~0u);
    MapPages(0xBFC0, 0x40, s_romTable, kseg1, ~0u);
    MapPages(0x1E00, 0x04, s_rom1Table, 0, ~0u);
    MapPages(0x9E00, 0x04, s_rom1Table, kseg0, ~0u);
    MapPages(0xBE00, 0x04, s_rom1Table, kseg1, ~0u);
}

bool IsUnmapped(u32 addr) {
    const uptr e = (uptr)iopRecBaseblock(addr);
    return e >= (uptr)s_unmappedTable && e < (uptr)s_unmappedTable + sizeof(s_unmappedTable);
}

void AllocTables() {
    if (!s_tables) {
        s_tables = static_cast<u8*>(std::aligned_alloc(4096, TablesBytes));
        if (!s_tables) throw Exception::OutOfMemory(L"R3000A BASEBLOCK lookup tables");
        s_ramTable = reinterpret_cast<uptr*>(s_tables + RamTableOffset);
        s_romTable = reinterpret_cast<uptr*>(s_tables + RomTableOffset);
        s_rom1Table = reinterpret_cast<uptr*>(s_tables + Rom1TableOffset);
    }
    if (!s_info) {
        s_info = static_cast<RecInstInfo*>(std::malloc(InitialInfoCapacity * sizeof(RecInstInfo)));
        if (!s_info) throw Exception::OutOfMemory(L"R3000 InstCache.");
        s_infoCapacity = InitialInfoCapacity;
    }
}

// Room for n records; the old buffer is freed only once the new one exists.
void EnsureInfoCapacity(u32 n) {
    if (s_infoCapacity >= n) return;
    RecInstInfo* bigger = static_cast<RecInstInfo*>(std::malloc((n + 10) * sizeof(RecInstInfo)));
    if (!bigger) throw Exception::OutOfMemory(L"R3000 InstCache.");
    std::free(s_info);
    s_info = bigger;
    s_infoCapacity = n + 10;
}

u8* CacheBase() {
    return static_cast<u8*>(s_cache->GetPtr());
}
u8* CacheLimit() {
    return CacheBase() + s_cache->GetReservedBytes() - IopRecCacheMargin;
}

} // namespace

// ---- interface entries ----

void iopRecReserve() {
    if (!s_cache) s_cache = new RecompilerCacheReserve(L"R3000A Recompiler Cache", 0x200000);
    s_cache->SetProfilerName("IOPrec");
    if (!s_cache->IsOk()) {
        while (!iopRecReserveCache(*s_cache, (uptr)s_cacheSizeMB << 20, PreferredCacheBase)) {
            if (s_cacheSizeMB < 4) break;
            s_cacheSizeMB /= 2;
            if (s_cache->IsOk()) break;
        }
    }
    s_cache->ThrowIfNotOk();
}

void iopRecReset() {
    if (IsDevelLogEnabled()) DiagConsole.WriteLine("iR3000A Recompiler reset.");
    if (!s_cache || !s_cache->IsOk()) iopRecReserve();
    AllocTables();
    GenerateDispatchers();
    s_cache->Reset();
    if (!s_cache->Commit()) throw Exception::OutOfMemory(L"R3000A Recompiler Cache");

    for (u32 i = 0; i < TablesBytes / 4; ++i)
        reinterpret_cast<uptr*>(s_tables)[i] = (uptr)iopRecCompileStub;
    for (uptr& e : s_unmappedTable)
        e = (uptr)iopRecUnmappedStub;
    BuildPageTables();
    std::memset(s_info, 0, s_infoCapacity * sizeof(RecInstInfo));
    iopRecBlocks.Reset();
    s_highestRamEnd = 0;
    iopRecState.branch = 0;
    s_writePos = CacheBase();
}

namespace {

void iopRecExecute() {}

s32 iopRecExecuteBlock(s32 owed) {
    iopSliceBreak = 0;
    iopSliceBudget = owed;
    xEnterGeneratedCode(reinterpret_cast<void (*)()>(iopRecEnter));
    return iopSliceBudget + iopSliceBreak;
}

// Removes every block that overlaps the word at identity p; returns the identity range
// [lo, hi) they covered (the word alone when none did).
void ClearIdentity(u32 p, u32& lo, u32& hi) {
    lo = p;
    hi = p + 4;
    RecBlockIndex& index = iopRecBlocks;
    int i = index.FindLast(p);
    if (i < 0) return;
    auto endOf = [&](int k) { return index.blocks[k].startpc + 4 * index.blocks[k].x86size; };
    auto contains = [&](int k) {
        const IopBlockRecord& b = index.blocks[k];
        return b.startpc <= p && (b.x86size == 0 || p < endOf(k));
    };
    if (!contains(i)) return;
    while (i > 0 && lo < endOf(i - 1)) {
        --i;
        lo = std::min(lo, index.blocks[i].startpc);
    }
    while (i < (int)index.blocks.size() && index.blocks[i].startpc < hi) {
        const IopBlockRecord& b = index.blocks[i];
        lo = std::min(lo, b.startpc);
        hi = std::max(hi, endOf(i));
        index.UnlinkTo(b.startpc);
        index.Remove(i);
    }
    if (IsDevelLogEnabled()) {
        const int k = index.FindLast(p);
        if (k >= 0 && contains(k)) DiagConsole.WriteLine("Impossible block clearing failure");
    }
}

} // namespace

// Stores reach here with their RAM address; DMA writers may pass any segment (an SPU DMA
// MADR in kseg0): the clear goes by RAM offset, and over every mirror under which a block
// may have been recorded for the same BASEBLOCK entry.
void iopRecClear(u32 addr, u32 words) {
    if (!s_tables) return;
    const u32 phys = addr & 0x1FFFFFFF;
    if (phys >= 0x800000 || words == 0) return;
    u32 off = phys & 0x1FFFFC;
    for (u32 n = 0; n < words && n < IopRamSize / 4; ++n, off = (off + 4) & 0x1FFFFC) {
        if (off >= s_highestRamEnd) continue;
        if (s_ramTable[off / 4] == (uptr)iopRecCompileStub) continue;
        for (u32 mirror = 0; mirror < 4; ++mirror) {
            u32 lo, hi;
            ClearIdentity(off + mirror * IopRamSize, lo, hi);
            for (u32 a = lo; a < hi; a += 4)
                s_ramTable[(a & 0x1FFFFC) / 4] = (uptr)iopRecCompileStub;
        }
    }
}

namespace {

void iopRecShutdown() {
    delete s_cache;
    s_cache = nullptr;
    std::free(s_tables);
    s_tables = nullptr;
    std::free(s_info);
    s_info = nullptr;
    s_infoCapacity = 0;
    iopRecBlocks.Reset();
    s_highestRamEnd = 0;
}

void iopRecSetCacheSizeMB(u32 mb) {
    s_cacheSizeMB = mb;
}

} // namespace

u32 iopRecGetCacheSizeMB() {
    return s_cacheSizeMB;
}

const IopCpuInterface iopRecompilerCpu = {
    iopRecReserve, iopRecReset,    iopRecExecute,        iopRecExecuteBlock,
    iopRecClear,   iopRecShutdown, iopRecGetCacheSizeMB, iopRecSetCacheSizeMB,
};

void iopRecInstall() {
    sysCpuImplementations.iopRecompiler = &iopRecompilerCpu;
}

// ---- block compile ----

namespace {

bool IsStub(uptr e) {
    return e == (uptr)iopRecCompileStub || e == (uptr)iopRecCompileInBlockStub;
}

// Scans from start for the block end (see the block rules) and keeps the words read.
void ScanBlock(u32 start) {
    IopRecCompileState& st = iopRecState;
    u32 a = start;
    s_wordCount = 0;
    for (;;) {
        if (a != start) {
            // A block ends at its 64 KB page (entries beyond belong to another table) and
            // at the word cap, which keeps its code inside the cache margin.
            if ((a & 0xFFFF) == 0 || s_wordCount >= IopRecMaxBlockWords) break;
            if (!IsStub(*iopRecBaseblock(a))) {
                st.runsIntoBlock = true;
                break;
            }
        }
        const u32 code = iopMemLoad32(a);
        s_words[s_wordCount++] = code;
        const u32 op = code >> 26;
        bool ends = false;
        if (op == 0 && ((code & 63) == 8 || (code & 63) == 9)) {
            ends = true;
        } else if (op == 2 || op == 3) {
            st.branchTarget = ((a + 4) & 0xF0000000) | ((code & 0x03FFFFFF) << 2);
            ends = true;
        } else if ((op >= 4 && op <= 7) ||
                   (op == 1 && (((code >> 16) & 31) == 0 || ((code >> 16) & 31) == 1 ||
                                ((code >> 16) & 31) == 16 || ((code >> 16) & 31) == 17))) {
            const u32 target = a + 4 + ((u32)(s32)(s16)code << 2);
            st.branchTarget = target;
            if (start < target && target < a) {
                st.endpc = target;
                s_wordCount = (target - start) / 4;
                return;
            }
            ends = true;
        }
        a += 4;
        if (ends) {
            s_words[s_wordCount++] = iopMemLoad32(a);
            a += 4;
            break;
        }
    }
    st.endpc = a;
}

bool IsIdleLoop() {
    const IopRecCompileState& st = iopRecState;
    if (st.branchTarget != st.startpc || s_wordCount < 2) return false;
    for (u32 i = 0; i < s_wordCount; ++i)
        if (i != s_wordCount - 2 && s_words[i] != 0) return false;
    return true;
}

void Analyse() {
    const u32 n = s_wordCount;
    EnsureInfoCapacity(n + 1);
    RecInstInfo::Clear(s_info[n]);
    s_info[n].otherUsage = 0;
    for (u32 i = n; i-- > 0;) {
        s_info[i] = s_info[i + 1];
        iopRecAnalyse(s_words[i], s_info[i], s_info[i + 1]);
    }
}

void EmitLinkedJmp(u32 target) {
    xWrite8(0xE9);
    s32* field = reinterpret_cast<s32*>(CodeWritePtr);
    xWrite32(0);
    iopRecBlocks.LinkJump(iopRecIdentity(target), field);
}

void CompileBlock(u32 start) {
    IopRecCompileState& st = iopRecState;
    if (s_writePos >= CacheLimit()) iopRecReset();
    s_writePos = reinterpret_cast<u8*>(((uptr)s_writePos + 15) & ~(uptr)15);
    CodeWritePtr = s_writePos;

    uptr* const entry = iopRecBaseblock(start);
    const u32 identity = iopRecIdentity(start);
    const int found = iopRecBlocks.FindLast(identity);
    if (found >= 0 && iopRecBlocks.blocks[found].startpc == identity) {
        // Its BASEBLOCK entry was reset: the old code is stale, the new code takes its links.
        iopRecBlocks.UnlinkTo(identity);
        iopRecBlocks.Remove(found);
    }
    iopRecBlocks.AddBlock(identity, (uptr)CodeWritePtr);
    *entry = (uptr)CodeWritePtr;

    st.startpc = start;
    st.pc = start;
    st.branch = 0;
    st.cycles = 0;
    st.extraCycles = 0;
    st.branchTarget = 0xFFFFFFFF;
    st.endpc = 0xFFFFFFFF;
    st.runsIntoBlock = false;
    st.inDelaySlot = false;
    iopRecResetConstState();
    hostGprReset();

    ScanBlock(start);
    st.idleLoop = IsIdleLoop();
    Analyse();

    st.info = s_info;
    recCurrentInstInfo = st.info;
    while (st.branch == 0 && st.pc < st.endpc)
        iopRecCompileNextInstruction();

    const u32 count = (st.pc - start) / 4;
    for (u32 a = start + 4; a < st.pc; a += 4) {
        uptr* e = iopRecBaseblock(a);
        if (*e == (uptr)iopRecCompileStub) *e = (uptr)iopRecCompileInBlockStub;
    }
    if (!(st.pc & 0x10000000)) {
        const u32 end = (start & 0x1FFFFC) + count * 4;
        s_highestRamEnd = std::max(s_highestRamEnd, std::min(end, IopRamSize));
        if (end > IopRamSize) s_highestRamEnd = IopRamSize;
    }

    if (st.branch == 0) {
        for (int r = 0; r < 3; ++r)
            hostGprFree(r);
        iopRecFlushConstRegs();
        xMovMemImm(ptr32[&iopRegs.pc], (s32)st.pc);
        xAluMemImm(xADD, ptr32[&iopRegs.cycle], (s32)st.cycles);
        xAluMemImm(xSUB, ptr32[&iopSliceBudget], (s32)(st.cycles * EeCyclesPerIopCycle));
        // Straight-line code cut by the length limit: the budget is still looked at, so a
        // run of blocks without a branch cannot keep the slice from ending.
        if (!st.runsIntoBlock && st.pc != st.branchTarget) xJccTo(xcc_LE, iopRecExitPoint);
        EmitLinkedJmp(st.pc);
        st.branch = 3;
    }

    const int index = iopRecBlocks.FindLast(identity);
    IopBlockRecord& rec = iopRecBlocks.blocks[index];
    rec.x86size = (u16)count;
    rec.codeSize = (u16)(CodeWritePtr - s_writePos);
    s_writePos = CodeWritePtr;
}

bool IsBranchWord(u32 code) {
    const u32 op = code >> 26;
    if (op == 0) return (code & 63) == 8 || (code & 63) == 9;
    if (op == 1) {
        const u32 rt = (code >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return op >= 2 && op <= 7;
}

__fastcall void InterpretBranchEntry(u32) {
    iopIntExecuteOne();
}

// A branch whose delay slot holds another branch: the interpreter runs the pair as it
// defines them, then the block ends.
void EmitInterpretedBranch(u32 addr) {
    IopRecCompileState& st = iopRecState;
    st.cycles -= 1; // the interpreter counts the branch itself
    for (int r = 0; r < 3; ++r)
        hostGprFree(r);
    iopRecFlushConstRegs();
    xMovMemImm(ptr32[&iopRegs.pc], (s32)addr);
    xAluMemImm(xADD, ptr32[&iopRegs.cycle], (s32)st.cycles);
    xAluMemImm(xSUB, ptr32[&iopSliceBudget], (s32)(st.cycles * EeCyclesPerIopCycle));
    xCallRel32((const void*)&xGuardedFastcall<&InterpretBranchEntry>::Call);
    xCmpMemImm(ptr32[&iopSliceBudget], 0);
    xJccTo(xcc_LE, iopRecExitPoint);
    xJmpTo(iopRecDispatcher);
    st.cycles += 2;
    st.pc += 4;
    st.branch = 1;
}

u32 FetchWord(u32 pc) {
    const u32 i = (pc - iopRecState.startpc) / 4;
    return i < s_wordCount ? s_words[i] : iopMemLoad32(pc);
}

} // namespace

void iopRecCompileNextInstruction() {
    IopRecCompileState& st = iopRecState;
    const u32 addr = st.pc;
    st.code = FetchWord(addr);
    st.cycles += 1;
    st.pc += 4;
    st.info += 1;
    recCurrentInstInfo = st.info;
    if (!st.inDelaySlot && IsBranchWord(st.code) && IsBranchWord(FetchWord(st.pc))) {
        EmitInterpretedBranch(addr);
        return;
    }
    st.extraCycles = 0;
    iopRecMainTable[st.code >> 26]();
    st.cycles += st.extraCycles;
    hostGprClearNeeded();
}

// An emitter that cannot be encoded (a short jump out of range, an operand without an
// encoding, no free register) leaves the block half written: the cache is reset and the
// block compiled once more from a clean cache. Any other error leaves through the guard,
// after the same reset, so no entry points at half-written code.
void iopRecRecompile(u32 start) {
    start &= ~3u;
    if (IsUnmapped(start)) return; // the dispatcher sends it to the unmapped stub
    for (int attempt = 0;; ++attempt) {
        try {
            CompileBlock(start);
            return;
        } catch (const Exception::JumpOutOfRange&) {
            if (attempt) throw;
        } catch (const Exception::InvalidOperand&) {
            if (attempt) throw;
        } catch (const Exception::RegisterAllocationFailed&) {
            if (attempt) throw;
        } catch (...) {
            iopRecReset();
            throw;
        }
        iopRecReset();
    }
}

// ---- block ends ----

void iopRecJmpTo(const u8* target) {
    xJmpTo(target);
}

void iopRecEmitBlockEnd(u32 target) {
    const IopRecCompileState& st = iopRecState;
    const bool idle = EmuConfig.Speedhacks.WaitLoop && st.idleLoop && target == st.branchTarget;
    if (idle) {
        xMovMemToReg(eax, ptr32[&iopRegs.cycle]);
        xMovRegReg(ecx, eax);
        xMovMemToReg(edx, ptr32[&iopSliceBudget]);
        xAluRegImm(xADD, edx, 7);
        xShiftRegImm(xSHR, edx, 3);
        xAluRegReg(xADD, eax, edx);
        xCmpRegMem(eax, ptr32[&iopNextEventCycle]);
        xCmovccRegMem(xcc_NS, eax, ptr32[&iopNextEventCycle]);
        xMovRegToMem(ptr32[&iopRegs.cycle], eax);
        xAluRegReg(xSUB, eax, ecx);
        xShiftRegImm(xSHL, eax, 3);
        xAluMemReg(xSUB, ptr32[&iopSliceBudget], eax);
        xJccTo(xcc_LE, iopRecExitPoint);
        xCallRel32((const void*)&xGuardedFastcall<&EventTestEntry>::Call);
        if (target != 0xFFFFFFFF) {
            xCmpMemImm(ptr32[&iopRegs.pc], (s32)target);
            xJccTo(xcc_NE, iopRecDispatcher);
        }
        return;
    }
    xMovMemToReg(eax, ptr32[&iopRegs.cycle]);
    xAluRegImm(xADD, eax, (s32)st.cycles);
    xMovRegToMem(ptr32[&iopRegs.cycle], eax);
    xAluMemImm(xSUB, ptr32[&iopSliceBudget], (s32)(st.cycles * EeCyclesPerIopCycle));
    xJccTo(xcc_LE, iopRecExitPoint);
    xAluRegMem(xSUB, eax, ptr32[&iopNextEventCycle]);
    xForwardJump noEvent(4, xcc_S);
    xCallRel32((const void*)&xGuardedFastcall<&EventTestEntry>::Call);
    if (target != 0xFFFFFFFF) {
        xCmpMemImm(ptr32[&iopRegs.pc], (s32)target);
        xJccTo(xcc_NE, iopRecDispatcher);
    }
    noEvent.SetTarget();
}

void iopRecSetBranchImm(u32 target) {
    iopRecState.branch = 1;
    xMovMemImm(ptr32[&iopRegs.pc], (s32)target);
    for (int r = 0; r < 3; ++r)
        hostGprFree(r);
    iopRecFlushConstRegs();
    iopRecEmitBlockEnd(target);
    EmitLinkedJmp(target);
}
