// The EE recompiler's code cache, lookup tables, dispatchers, reset and execution; the
// block compiler is in iR5900Compile.cpp.
//
// Execution: eeRecExecute enters eeEnterCode, which builds a frame and jumps to
// eeDispatchByPc; that finds the PC's slot through eeRecLut and jumps to it: a compiled
// block, the compile stub (compile, then dispatch again) or, for code the recompiler does
// not compile, the interpreter stub. Execution leaves only by Exception::ExitCpuExecute
// (through the guard of the routine that threw it) or a jump to eeExitCode.

#include "iR5900.h"
#include "iR5900Templates.h"

#include "EeEventSeams.h"
#include "Memory.h"
#include "R5900Exceptions.h"
#include "System/SysCpuProviders.h"
#include "System/SysHostMemory.h"
#include "Vtlb.h"

#include "emitter/CpuDetect.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"
#include "Utilities/StringFormat.h"

#include <cstdlib>
#include <cstring>

static_assert(sizeof(void*) == 4, "the lookup tables hold 32-bit host addresses");

RecompilerCacheReserve* eeRecCodeReserve;
BlockCommitReserve* eeRecRamCopyReserve;
EeRecLutReserve* eeRecLutReserve;

u32 eeRecLut[0x10000];
u32 eeRecPhysLut[0x10000];
alignas(4096) u8 eeRecDispatchPage[4096];

u8* eeDispatchEvent;
u8* eeDispatchByPc;
u8* eeCompileAndDispatch;
u8* eeCompileInBlock;
u8* eeEnterCode;
u8* eeExitCode;
u8* eeInterpStub;
uptr eeRecSavedEsp, eeRecSavedEbp;

RecBlockIndex eeRecBlocks;
RecInstInfo* eeRecInstCache;
u32 eeRecInstCapacity;
bool eeRecFallbackLogged;

namespace {

unsigned s_cacheSizeMB = 64;
u8* s_nextBlock;
u32 s_highestCompiled;
u32 s_resetDone;
u32 s_resetRequested;
u8 s_executing;

uptr* s_ramSlots;
uptr* s_romSlots;
uptr* s_rom1Slots;
// The slots of every page without a table of its own: without them a wild PC would jump
// through a pointer read from the host's lowest 64 KB.
uptr s_interpSlots[0x4000];

u8* s_constBuffer;
u8* s_constCursor;
const u32* s_constCache[EeRecConstBuckets];

void* DefaultReserve(VmReserve& reserve, uptr bytes, uptr base) {
    return reserve.Reserve(bytes, base, 0);
}

u32 Exchange(u32& flag, u32 value) {
    return __atomic_exchange_n(&flag, value, __ATOMIC_SEQ_CST);
}

} // namespace

void* (*eeRecReserveRange)(VmReserve&, uptr, uptr) = DefaultReserve;

void EeRecLutReserve::OnCommittedBlock(void* block) {
    BlockCommitReserve::OnCommittedBlock(block);
    uptr* slots = static_cast<uptr*>(block);
    const uptr n = m_blocksize * __pagesize / sizeof(uptr);
    for (uptr i = 0; i < n; ++i)
        slots[i] = (uptr)eeCompileAndDispatch;
}

u8* eeRecNextBlockPtr() {
    return s_nextBlock;
}
u32 eeRecHighestCompiled() {
    return s_highestCompiled;
}
bool eeRecResetDone() {
    return s_resetDone != 0;
}
bool eeRecResetRequested() {
    return s_resetRequested != 0;
}

bool eeRecHasTable(u32 addr) {
    const uptr slot = (uptr)eeRecSlot(addr);
    return slot < (uptr)s_interpSlots || slot >= (uptr)s_interpSlots + sizeof(s_interpSlots);
}

void eeRecCheckWordPc() {
    if (unlikely(eeRegs.pc & 3)) eeInterpExecOne();
}

void eeRecThrowExit() {
    throw Exception::ExitCpuExecute();
}

// ---- routines called from generated code ----

namespace {

void EventTest() {
    eeEventTest();
    eeRecCheckWordPc();
}

// One instruction as the interpreter runs it: its fetch goes through the memory map, which
// raises the guest's TLB or address error for code that is not there.
void InterpStep() {
    eeInterpExecOne();
    eeFoldOpCycles();
    if ((s32)(eeRegs.cycle - (u32)eeNextEventCycle) >= 0) eeEventTest();
    eeRecCheckWordPc();
}

void EmitLookupAndJump() {
    xMovMemToReg(eax, ptr32[&eeRegs.pc]);
    xMovRegReg(ebx, eax);
    xShiftRegImm(xSHR, eax, 16);
    xMovMemToReg(ecx, ptr32[eax * 4 + (const void*)eeRecLut]);
    xCallOrJmpMem(xJMP, ptr32[ecx + ebx]);
}

void AlignCode() {
    if (HostCpu.Features1.hasSSSE3) return;
    while ((uptr)CodeWritePtr & 15)
        xWrite8(0xCC);
}

} // namespace

void eeRecGenDispatchers() {
    HostMemory::Protect(eeRecDispatchPage, sizeof(eeRecDispatchPage), PageAccess_ReadWrite());
    std::memset(eeRecDispatchPage, 0xCC, sizeof(eeRecDispatchPage));
    u8* const saved = CodeWritePtr;
    CodeWritePtr = eeRecDispatchPage;

    eeDispatchEvent = CodeWritePtr;
    xCallRel32((const void*)&xGuardedCall<&EventTest>::Call);

    eeDispatchByPc = CodeWritePtr;
    eeRecStackFrameCheck();
    EmitLookupAndJump();

    AlignCode();
    eeCompileAndDispatch = CodeWritePtr;
    eeRecStackFrameCheck();
    xMovMemToReg(ecx, ptr32[&eeRegs.pc]);
    xCallRel32((const void*)&xGuardedFastcall<&eeRecompileBlock>::Call);
    EmitLookupAndJump();

    AlignCode();
    eeCompileInBlock = CodeWritePtr;
    xJmpTo(eeCompileAndDispatch);

    AlignCode();
    eeEnterCode = CodeWritePtr;
    xPushReg(ebp);
    xMovRegReg(ebp, esp);
    xAluRegImm(xAND, esp, -16);
    xAluRegImm(xSUB, esp, 32);
    xMovRegToMem(ptr32[ebp - 12], edi);
    xMovRegToMem(ptr32[ebp - 8], esi);
    xMovRegToMem(ptr32[ebp - 4], ebx);
    xMovMemImm(ptr32[esp + 12], (s32)0xDEADBEEF);
    u32* const exitAddress = reinterpret_cast<u32*>(CodeWritePtr - 4);
    xMovRegToMem(ptr32[esp + 8], ebp);
    // LEA EBP, [ESP+8] as listed (the optimised form would be a MOV and an ADD).
    for (u8 b : {0x8D, 0x6C, 0x24, 0x08})
        xWrite8(b);
    xMovRegToMem(ptr32[&eeRecSavedEsp], esp);
    xMovRegToMem(ptr32[&eeRecSavedEbp], ebp);
    xJmpTo(eeDispatchByPc);

    AlignCode();
    eeExitCode = CodeWritePtr;
    std::memcpy(exitAddress, &eeExitCode, 4);
    xWrite8(0xC9); // LEAVE
    xMovMemToReg(edi, ptr32[ebp - 12]);
    xMovMemToReg(esi, ptr32[ebp - 8]);
    xMovMemToReg(ebx, ptr32[ebp - 4]);
    xWrite8(0xC9);
    xRet();

    AlignCode();
    eeInterpStub = CodeWritePtr;
    xCallRel32((const void*)&xGuardedCall<&InterpStep>::Call);
    xJmpTo(eeDispatchByPc);

    eeRecGenClearThunks();

    CodeWritePtr = saved;
    HostMemory::Protect(eeRecDispatchPage, sizeof(eeRecDispatchPage),
                        PageProtectionMode(true, false, true));
    eeRecBlocks.stub = (uptr)eeCompileAndDispatch;
}

// ---- tables ----

namespace {

void MapPages(u32 segment, u32 first, u32 count, uptr* area, u32 areaFirst) {
    for (u32 i = 0; i < count; ++i) {
        const u32 p = segment + first + i;
        const u32 m = areaFirst + i;
        eeRecLut[p] = (u32)((uptr)area + m * 0x10000 - (p << 16));
        eeRecPhysLut[p] = 0u - (segment << 16);
    }
}

void FillLookupTables() {
    for (u32 p = 0; p < 0x10000; ++p)
        eeRecLut[p] = (u32)((uptr)s_interpSlots - (p << 16));
    for (u32 b : {0x0000u, 0x2000u, 0x3000u, 0x8000u, 0xA000u, 0xB000u, 0xC000u, 0xD000u})
        MapPages(b, 0, 0x200, s_ramSlots, 0);
    for (u32 b : {0x0000u, 0x8000u, 0xA000u}) {
        MapPages(b, 0x1FC0, 0x40, s_romSlots, 0);
        MapPages(b, 0x1E00, 0x04, s_rom1Slots, 0);
    }
    for (uptr& s : s_interpSlots)
        s = (uptr)eeInterpStub;
}

// A reserve made and reserved once; a failure names the reserve.
template <typename T> T* ReserveOnce(T*& reserve, T* (*make)(), uptr bytes) {
    if (reserve) return reserve;
    T* r = make();
    r->SetBlockSize(0x4000);
    if (!eeRecReserveRange(*r, bytes, 0)) {
        const wxString name = r->GetName();
        delete r;
        throw Exception::OutOfMemory(name);
    }
    reserve = r;
    return r;
}

void ReserveTableMemory() {
    ReserveOnce<BlockCommitReserve>(
        eeRecRamCopyReserve, [] { return new BlockCommitReserve(L"R5900 RAM copy"); },
        EeRecRamCopyBytes);
    ReserveOnce<EeRecLutReserve>(
        eeRecLutReserve, [] { return new EeRecLutReserve(); }, EeRecLutBytes);
    u8* base = static_cast<u8*>(eeRecLutReserve->GetPtr());
    s_ramSlots = reinterpret_cast<uptr*>(base);
    s_romSlots = reinterpret_cast<uptr*>(base + 0x2000000);
    s_rom1Slots = reinterpret_cast<uptr*>(base + 0x2400000);
    if (!s_constBuffer) {
        s_constBuffer = static_cast<u8*>(std::aligned_alloc(16, EeRecConstBufferBytes));
        if (!s_constBuffer) throw Exception::OutOfMemory(L"R5900-32 SIMD Constants Buffer");
        s_constCursor = s_constBuffer;
    }
    if (!eeRecInstCache) {
        eeRecInstCache = static_cast<RecInstInfo*>(std::malloc(128 * sizeof(RecInstInfo)));
        if (!eeRecInstCache) throw Exception::OutOfMemory(L"R5900-32 InstCache");
        eeRecInstCapacity = 128;
    }
}

} // namespace

void eeRecReserveTables() {
    ReserveTableMemory();
    eeRecGenDispatchers();
    FillLookupTables();
    hostMmxUsed = 0;
}

// ---- interface entries ----

void eeRecAllocate() {
    eeRecLinkIntegerFamily();
    eeRecLinkShiftFamily();
    const char* missing = !HostCpu.Features1.hasMMX    ? "MMX"
                          : !HostCpu.Features1.hasSSE  ? "SSE"
                          : !HostCpu.Features1.hasSSE2 ? "SSE2"
                                                       : nullptr;
    if (missing) {
        const wxString name = wxString::FromUTF8(missing);
        throw Exception::HardwareDeficiency()
            .SetDiagMsg(
                wxString::Format(L"R5900-32 recompiler init failed: %s is not available.", name))
            .SetUserMsg(wxString::Format(
                TranslateText(L"%s Extensions not found.  The R5900-32 recompiler requires a "
                              L"host CPU with MMX, SSE, and SSE2 extensions.",
                              L"%s Extensions not found.  The R5900-32 recompiler requires a "
                              L"host CPU with MMX, SSE, and SSE2 extensions."),
                name));
    }
    if (!eeRecCodeReserve)
        eeRecCodeReserve = new RecompilerCacheReserve(L"R5900-32 Recompiler Cache", 0x400000);
    eeRecCodeReserve->SetProfilerName("EErec");
    if (!eeRecCodeReserve->IsOk()) {
        for (;;) {
            if (eeRecReserveRange(*eeRecCodeReserve, (uptr)s_cacheSizeMB << 20,
                                  EeRecPreferredCacheBase))
                break;
            if (s_cacheSizeMB < 16) break;
            s_cacheSizeMB /= 2;
        }
    }
    eeRecCodeReserve->ThrowIfNotOk();
    // The tables' reservations are made here too, so that a host that cannot give them is
    // reported by the provider pack like a cache that does not fit, not by the first reset
    // on the core thread.
    ReserveTableMemory();
}

void eeRecReset() {
    eeRecReserveTables();
    if (Exchange(s_resetDone, 1)) return;
    Exchange(s_resetRequested, 0);
    MainConsole.WriteLineColored(Color_StrongBlack, "EE/iR5900-32 Recompiler Reset");

    eeRecCodeReserve->Reset();
    eeRecRamCopyReserve->Reset();
    eeRecLutReserve->Reset();

    s_highestCompiled = 0;
    std::memset(s_constBuffer, 0, EeRecConstBufferBytes);
    std::memset(s_constCache, 0, sizeof(s_constCache));
    if (eeRecInstCache) std::memset(eeRecInstCache, 0, eeRecInstCapacity * sizeof(RecInstInfo));
    eeRecBlocks.Reset();
    RamPageProtectionReset();

    s_nextBlock = static_cast<u8*>(eeRecCodeReserve->GetPtr());
    CodeWritePtr = s_nextBlock;
    s_constCursor = s_constBuffer;
    hostMmxUsed = 0;
    eeRecState.branch = 0;
}

void eeRecRequestReset() {
    if (s_executing)
        Exchange(s_resetRequested, 1);
    else
        eeRecReset();
}

namespace {

struct ExecutingScope {
    ExecutingScope() { s_executing = 1; }
    ~ExecutingScope() { s_executing = 0; }
};

} // namespace

void eeRecExecute() {
    // A reset requested while code ran (a TLB write leaves execution for it) must happen
    // before any block runs again: linked blocks would never reach the compiler's check.
    if (s_resetRequested) eeRecReset();
    Exchange(s_resetDone, 0);
    ExecutingScope executing;
    try {
        eeRecCheckWordPc();
        xEnterGeneratedCode(reinterpret_cast<void (*)()>(eeEnterCode));
    } catch (Exception::ExitCpuExecute&) {
    }
    eeRecWritePendingLog();
}

void eeRecCheckExit() {
    if (s_resetDone || (eeSeams.MustLeaveExecution && eeSeams.MustLeaveExecution()))
        eeRecThrowExit();
}

void eeRecRelease() {
    // A reset that ran before the release must not count for the next allocation: its
    // first reset would stop at the flag and leave the next-block pointer in the freed cache.
    Exchange(s_resetDone, 0);
    Exchange(s_resetRequested, 0);
    delete eeRecCodeReserve;
    eeRecCodeReserve = nullptr;
    delete eeRecRamCopyReserve;
    eeRecRamCopyReserve = nullptr;
    delete eeRecLutReserve;
    eeRecLutReserve = nullptr;
    eeRecBlocks.Reset();
    s_ramSlots = s_romSlots = s_rom1Slots = nullptr;
    std::free(s_constBuffer);
    s_constBuffer = s_constCursor = nullptr;
    std::memset(s_constCache, 0, sizeof(s_constCache));
    std::free(eeRecInstCache);
    eeRecInstCache = nullptr;
    eeRecInstCapacity = 0;
    // Lookup entries into the freed table must not outlive it.
    std::memset(eeRecLut, 0, sizeof(eeRecLut));
}

unsigned eeRecGetCacheSizeMB() {
    return s_cacheSizeMB;
}
void eeRecSetCacheSizeMB(unsigned mb) {
    s_cacheSizeMB = mb;
}

namespace {

void eeRecStep() {}

void eeRecRethrow(const Exception::BaseException& ex) {
    ex.Rethrow();
}
void eeRecRethrowCpu(const BaseR5900Exception& ex) {
    ex.Rethrow();
}

} // namespace

const u32* eeRecGetConst64(u32 low, u32 high) {
    const u32 bucket = low % EeRecConstBuckets;
    const u32* slot = s_constCache[bucket];
    if (slot && slot[0] == low && slot[1] == high) return slot;
    if (s_constCursor >= s_constBuffer + EeRecConstBufferBytes) {
        MainConsole.WriteLine("EErec const buffer filled; Resetting...");
        eeRecThrowExit();
    }
    u32* fresh = reinterpret_cast<u32*>(s_constCursor);
    fresh[0] = low;
    fresh[1] = high;
    s_constCursor += 8;
    s_constCache[bucket] = fresh;
    return fresh;
}

u32 eeRecConstBytesUsed() {
    return (u32)(s_constCursor - s_constBuffer);
}

void eeRecRequestResetFlag() {
    Exchange(s_resetRequested, 1);
}

void eeRecNoteCompiled(u8* next, u32 highest) {
    s_nextBlock = next;
    s_highestCompiled = highest;
}

EeCpuInterface eeRecompilerInterface = {
    eeRecAllocate,   eeRecRelease,        eeRecRequestReset,   eeRecStep,
    eeRecExecute,    eeRecCheckExit,      eeRecRethrow,        eeRecRethrowCpu,
    eeRecClearRange, eeRecGetCacheSizeMB, eeRecSetCacheSizeMB,
};

void eeRecInstall() {
    sysCpuImplementations.eeRecompiler = &eeRecompilerInterface;
}
