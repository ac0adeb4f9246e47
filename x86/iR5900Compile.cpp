// The EE block compiler: the scan for a block's end, the idle-loop test, the compile loop
// over the opcode records, the block end with its cycle update and event check, and the
// interpreter fallback of instructions without their eeRec_ routine.

#include "iR5900.h"

#include "COP0.h"
#include "EeEventSeams.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "Memory.h"
#include "System/Config.h"
#include "System/SysHostMemory.h"
#include "System/TraceLog.h"
#include "Vtlb.h"

#include "emitter/CpuDetect.h"

#include "EeRecSeams.h"
#include "iR5900Templates.h"

#include "Utilities/Console.h"

#include <cstdlib>
#include <cstring>

EeRecCompileState eeRecState = [] {
    EeRecCompileState s{};
    s.flushNext = true;
    return s;
}();
void (*eeRecPreBlockProbe)(u32 start);

void __fastcall eeRecPreBlockHook(u32 start) {
    if (eeRecPreBlockProbe) eeRecPreBlockProbe(start);
}
void __fastcall eeRecStackCheckHook(u32, u32) {}

// A page that is not direct memory (a hardware-register page, an unmapped one) has no host
// word: reading through its entry would read wild host memory.
const u32* eeRecHostWord(u32 a) {
    const u32 entry = VtlbPhysMap[(a & 0x1FFFFFFF) >> 12];
    if ((s32)entry < 0) return nullptr;
    return reinterpret_cast<const u32*>((uptr)entry + (a & 0xFFC));
}

namespace {

bool IsCompileStub(uptr slot) {
    return slot == (uptr)eeCompileAndDispatch || slot == (uptr)eeCompileInBlock;
}

const u32* HostWord(u32 a) {
    return eeRecHostWord(a);
}

u32 FetchWord(u32 a) {
    const u32* w = HostWord(a);
    return w ? *w : 0;
}

bool IsRegimmBranch(u32 w) {
    const u32 rt = (w >> 16) & 31;
    return (w >> 26) == 1 && (rt <= 3 || (rt >= 16 && rt <= 19));
}

// The branches a delay slot may not hold.
bool IsRefusedInDelaySlot(u32 w) {
    const u32 op = w >> 26;
    return IsRegimmBranch(w) || (op >= 2 && op <= 7) || (op >= 20 && op <= 23);
}

enum class End { No, AfterDelaySlot, After, Branch };

// How the word at a ends a block (the scan's table), and the branch target when it has one.
End EndOf(u32 w, u32 a, u32& target) {
    const u32 op = w >> 26;
    const u32 rs = (w >> 21) & 31;
    if (op == 0 && ((w & 63) == 8 || (w & 63) == 9)) return End::AfterDelaySlot;
    if (op == 2 || op == 3) {
        target = ((a + 4) & 0xF0000000) + 4 * (w & 0x03FFFFFF);
        return End::AfterDelaySlot;
    }
    if (IsRegimmBranch(w) || (op >= 4 && op <= 7) || (op >= 20 && op <= 23) ||
        (op >= 16 && op <= 18 && rs == 8)) {
        target = a + 4 + 4 * (u32)(s32)(s16)(w & 0xFFFF);
        return End::Branch;
    }
    if (op == 16 && rs == 16 && (w & 63) == 0x18) return End::After;
    return End::No;
}

// Blocks run until their final branch; an instruction without a routine that may move the
// PC ends its block through the interpreter instead.
bool EndsBlockInInterpreter(u32 w) {
    u32 target = 0;
    if (EndOf(w, 0, target) != End::No) return true;
    const u32 op = w >> 26;
    const u32 funct = w & 63;
    // The traps, by register and by immediate.
    if (op == 0 && funct >= 48 && funct <= 54 && funct != 53) return true;
    if (op == 1 && (((w >> 16) & 31) >= 8 && ((w >> 16) & 31) <= 14 && ((w >> 16) & 31) != 13))
        return true;
    // EI enables interrupts: the event test must see them before the next block.
    if (op == 16 && ((w >> 21) & 31) == 16 && funct == 0x38) return true;
    return false;
}

void LogPerf(const char* fmt, u32 a, u32 b) {
    if (SysConsole.eeRecPerf.IsActive()) SysConsole.eeRecPerf.WriteLine(fmt, a, b);
}

// The scan from start: sets endpc, the branch target and the split flag. False when the
// start itself cannot be compiled (its code is not in direct memory, or its branch's delay
// slot is not).
bool ScanBlock(u32 start) {
    EeRecCompileState& st = eeRecState;
    st.branchTarget = 0xFFFFFFFF;
    st.split = false;
    for (u32 a = start;; a += 4) {
        if (a != start) {
            if ((a & 0xFFC) == 0) {
                st.endpc = a;
                st.split = true;
                LogPerf("Pagesplit @ %08X : size=%d insts", start, (a - start) / 4);
                return true;
            }
            if (!IsCompileStub(*eeRecSlot(a))) {
                st.endpc = a;
                st.split = true;
                return true;
            }
        }
        if (!HostWord(a)) {
            if (a == start) return false;
            st.endpc = a;
            st.split = true;
            return true;
        }
        const u32 w = FetchWord(a);
        u32 target = 0xFFFFFFFF;
        const End end = EndOf(w, a, target);
        if (end == End::No) continue;
        if (end != End::After && !HostWord(a + 4)) {
            // The delay slot lies in a page that is not direct memory.
            if (a == start) return false;
            st.endpc = a;
            st.split = true;
            return true;
        }
        if (end == End::After) {
            st.endpc = a + 4;
            return true;
        }
        if (end == End::AfterDelaySlot) {
            if (target != 0xFFFFFFFF) st.branchTarget = target;
            st.endpc = a + 8;
            return true;
        }
        st.branchTarget = target;
        st.endpc = (target > start && target < a) ? target : a + 8;
        return true;
    }
}

bool IsIdleLoop(u32 start) {
    const EeRecCompileState& st = eeRecState;
    if (st.branchTarget != start || st.endpc < start + 8) return false;
    u32 invariant = 1, read = 0;
    for (u32 a = start; a < st.endpc - 8; a += 4) {
        const u32 w = FetchWord(a);
        const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const u32 funct = w & 63;
        if (w == 0 || op == 47 || (op == 0 && funct == 15)) continue;
        if ((op >= 8 && op <= 15) || op == 24 || op == 25 || (op >= 32 && op <= 39) || op == 26 ||
            op == 27 || op == 55) {
            if (invariant & (1u << rs)) {
                invariant |= 1u << rt;
            } else {
                read |= 1u << rs;
                if (read & (1u << rt)) return false;
            }
            continue;
        }
        if (op == 0 && funct >= 32 && funct <= 47 && funct != 40 && funct != 41) {
            if ((invariant & (1u << rs)) && (invariant & (1u << rt))) {
                invariant |= 1u << rd;
            } else {
                read |= (1u << rs) | (1u << rt);
                if (read & (1u << rd)) return false;
            }
            continue;
        }
        if (op >= 16 && op <= 19 && rs < 4) {
            invariant |= 1u << rt;
            continue;
        }
        return false;
    }
    return true;
}

void EnsureRecords(u32 n) {
    if (eeRecInstCapacity < n + 1) {
        RecInstInfo* bigger =
            static_cast<RecInstInfo*>(std::malloc((n + 10) * sizeof(RecInstInfo)));
        if (!bigger) throw Exception::OutOfMemory(L"R5900-32 InstCache");
        std::free(eeRecInstCache);
        eeRecInstCache = bigger;
        eeRecInstCapacity = n + 10;
    }
    RecInstInfo::Clear(eeRecInstCache[n]);
    for (u32 i = n; i-- > 0;)
        eeRecInstCache[i] = eeRecInstCache[n];
}

u8* CacheEnd() {
    return static_cast<u8*>(eeRecCodeReserve->GetPtr()) + eeRecCodeReserve->GetReservedBytes();
}

void AlignBlockStart() {
    if (!HostCpu.Features1.hasSSSE3)
        CodeWritePtr = reinterpret_cast<u8*>(((uptr)CodeWritePtr + 15) & ~(uptr)15);
}

void EmitLinkedJump(u8 opcode2, u32 target) {
    if (opcode2) {
        xWrite8(0x0F);
        xWrite8(opcode2);
    } else {
        xWrite8(0xE9);
    }
    s32* field = reinterpret_cast<s32*>(CodeWritePtr);
    xWrite32(0);
    eeRecBlocks.LinkJump(eeRecPhysical(target), field);
}

// The block compiled at host: its record (the newest with that start).
int FindRecord(u32 phys, u8* host) {
    for (int i = eeRecBlocks.FindLast(phys); i >= 0 && eeRecBlocks.blocks[i].startpc == phys; --i)
        if (eeRecBlocks.blocks[i].fnptr == (u32)(uptr)host) return i;
    return -1;
}

// A compile abandoned half-way: its record goes, and so do the links recorded inside its
// code, which the next compile overwrites (a later AddBlock would write a displacement
// into the middle of other code).
void AbandonBlock(u32 phys, u8* host) {
    const int i = FindRecord(phys, host);
    if (i >= 0) eeRecBlocks.Remove(i);
    for (auto l = eeRecBlocks.links.begin(); l != eeRecBlocks.links.end();) {
        if (l->second >= (uptr)host && l->second < (uptr)CodeWritePtr)
            l = eeRecBlocks.links.erase(l);
        else
            ++l;
    }
    CodeWritePtr = host;
}

bool s_interpretOnly; // every instruction through its interpreter handler

void CompileBlock(u32 start) {
    EeRecCompileState& st = eeRecState;

    eeRecWritePendingLog();

    // 1. Space.
    if (eeRecNextBlockPtr() >= CacheEnd() - EeRecCacheMargin) {
        eeRecRequestResetFlag();
    } else if (eeRecConstBytesUsed() >= EeRecConstBufferBytes - 0x100) {
        MainConsole.WriteLine("EE recompiler stack reset");
        eeRecRequestResetFlag();
    }
    if (eeRecResetRequested()) eeRecReset();

    // 2. Where the block goes.
    CodeWritePtr = eeRecNextBlockPtr();
    AlignBlockStart();
    u8* const host = CodeWritePtr;
    st.host = host;
    st.slot = eeRecSlot(start);
    const u32 phys = eeRecPhysical(start);
    st.startpc = start;

    if (!ScanBlock(start)) {
        // Code outside direct memory runs instruction by instruction.
        *st.slot = (uptr)eeInterpStub;
        st.slot = nullptr;
        return;
    }
    st.idleLoop = IsIdleLoop(start);
    eeRecBlocks.AddBlock(phys, (uptr)host);

    // 3. Hooks.
    if (eeFastBootPending && phys == EeFastBootStopPc) {
        xCallRel32((const void*)&xGuardedCall<&eeFastBootHook>::Call);
        xCmpMemImm(ptr32[&eeRegs.pc], (s32)start);
        xJccTo(xcc_NE, eeDispatchByPc);
    }
    if (ElfEntry != ElfEntryUnknown && phys == ElfEntry)
        xCallRel32((const void*)&xGuardedCall<&eeGameStartHook>::Call);

    // 4. Per-block state.
    st.branch = 0;
    st.cycles = 0;
    st.pc = start;
    st.inDelaySlot = st.pcStored = st.codeStored = st.bdSet = false;
    hostMmxUsed = 0;
    eeResetConstGprs();
    hostGprReset();
    hostXmmReset();
    hostMmxReset();

    // 5.
    if (EmuConfig.Cpu.Recompiler.PreBlockCheckEE) {
        xMovRegImm(ecx, (s32)start);
        xCallRel32((const void*)&xGuardedFastcall<&eeRecPreBlockHook>::Call);
    }

    // 7. Records.
    const u32 n = (st.endpc - start) / 4;
    EnsureRecords(n);
    st.info = eeRecInstCache;
    recCurrentInstInfo = st.info;

    // 8. Protection of the RAM page, or the manual block's prologue.
    eeRecGuardBlock(start, phys, n);

    // 9-10.
    if (!eeRecSkipMpegIsEnd(start)) {
        while (st.branch == 0 && st.pc < st.endpc)
            eeRecompileNextOp(false);
    }

    // 11.
    const u32 count = (st.pc - start) / 4;
    eeRecBlocks.blocks[FindRecord(phys, host)].x86size = (u16)count;
    if (phys + 4 * count <= EeMemSize::MainRam) eeRecCheckOverlaps(start, phys, count);

    // 12. Slots.
    *st.slot = (uptr)host;
    for (u32 a = start + 4; a < st.pc; a += 4) {
        uptr* s = eeRecSlot(a);
        if (*s == (uptr)eeCompileAndDispatch) *s = (uptr)eeCompileInBlock;
    }

    // 13.
    u32 highest = eeRecHighestCompiled();
    if (!(st.pc & 0x10000000)) highest = std::max(highest, st.pc & 0x5FFFFFFF);

    // 14. End.
    if (st.branch == 2) {
        eeFlushBeforeCall(EeFlush::BlockEnd);
        eeRecBranchTest(0xFFFFFFFF);
    } else if (st.split || st.branch == 0) {
        eeFlushBeforeCall(EeFlush::BlockEnd);
        if (count > 6) {
            eeSetBranchToImm(st.pc);
        } else {
            xMovMemImm(ptr32[&eeRegs.pc], (s32)st.pc);
            xAluMemImm(xADD, ptr32[&eeRegs.cycle], (s32)eeRecScaledCyclesMin1());
            EmitLinkedJump(0, st.pc);
        }
    }

    // 15.
    eeRecBlocks.blocks[FindRecord(phys, host)].codeSize = (u16)(CodeWritePtr - host);
    eeRecNoteCompiled(CodeWritePtr, highest);
    st.slot = nullptr;
}

} // namespace

// A block whose code cannot be emitted (a short jump out of reach, no host register left)
// is compiled once more with every instruction through its interpreter handler, which needs
// neither.
void __fastcall eeRecompileBlock(u32 pc) {
    // A jump linked to a page without a table reaches the compile stub; the dispatch after
    // it finds the interpreter stub there.
    if (!eeRecHasTable(pc)) return;
    const u32 phys = eeRecPhysical(pc);
    try {
        CompileBlock(pc);
        return;
    } catch (const Exception::JumpOutOfRange& ex) {
        if (!eeRecFallbackLogged)
            MainConsole.WriteError(L"(EErec) %s; the block is run through the interpreter.",
                                   ex.FormatDiagnosticMessage().wc_str());
    } catch (const Exception::RegisterAllocationFailed& ex) {
        if (!eeRecFallbackLogged)
            MainConsole.WriteError(L"(EErec) %s; the block is run through the interpreter.",
                                   ex.FormatDiagnosticMessage().wc_str());
    }
    eeRecFallbackLogged = true;
    AbandonBlock(phys, eeRecState.host);
    s_interpretOnly = true;
    try {
        CompileBlock(pc);
    } catch (...) {
        s_interpretOnly = false;
        throw;
    }
    s_interpretOnly = false;
}

// ---- one instruction ----

namespace {

const EeOpcodeInfo& RecordOf(u32 w) {
    const EeOpcodeInfo* rec = &eeTable_Standard[w >> 26];
    while (rec->getsubclass)
        rec = rec->getsubclass();
    return *rec;
}

void SetEvictionPriorities() {
    const EeRecCompileState& st = eeRecState;
    const int count = (int)((st.endpc - st.pc) / 4) + 1;
    for (HostMmxSlot& m : hostMmxSlots) {
        if (!m.inUse) continue;
        const int d = RecInstInfo::FindNextWrite(m.reg, st.info, count, RecRegTypeGpr);
        m.age = (u16)(1000 - d);
    }
    for (HostXmmSlot& x : hostXmmSlots) {
        if (!x.inUse) continue;
        const int d = RecInstInfo::FindNextWrite(x.reg, st.info, count, x.type);
        x.age = (u16)(1000 - d);
    }
}

void ClearNeeded() {
    hostGprClearNeeded();
    hostMmxClearNeeded();
    hostXmmClearNeeded();
}

} // namespace

void eeRecompileNextOp(bool inDelaySlot) {
    EeRecCompileState& st = eeRecState;
    const u32 w = FetchWord(st.pc);
    eeRegs.code = w;
    if (!inDelaySlot) {
        st.pc += 4;
        st.pcStored = st.codeStored = false;
    } else {
        st.inDelaySlot = true;
    }
    st.info += 1;
    recCurrentInstInfo = st.info;
    SetEvictionPriorities();

    const EeOpcodeInfo& rec = RecordOf(w);
    if (inDelaySlot && IsRefusedInDelaySlot(w)) {
        MainConsole.WriteWarning("branch %x in delay slot!", w);
        ClearNeeded();
        st.inDelaySlot = false;
        return;
    }

    const u32 f = (eeRegs.CP0.n.Config & (1u << 18)) ? 1 : 2;
    if (w == 0) {
        st.cycles += 9 * f;
    } else {
        st.cycles += rec.Cycles * f;
        if (rec.recompile && !s_interpretOnly)
            rec.recompile();
        else
            eeRecInterpFallback(rec);
    }

    if (!inDelaySlot && st.flushNext) {
        int flushed = 0;
        if (hostMmxCountDirty() > 3) flushed = eeRecFlushOneMmx();
        if (!flushed && hostXmmCountDirty() > 2) eeRecFlushOneXmm();
        st.flushNext = flushed == 0;
    } else {
        st.flushNext = true;
    }
    ClearNeeded();

    if (inDelaySlot) {
        st.pc += 4;
        st.pcStored = st.codeStored = false;
        if (st.bdSet) xAluMemImm(xAND, ptr32[&eeRegs.CP0.n.Cause], 0x7FFFFFFF);
        st.inDelaySlot = false;
    }
    st.bdSet = false;

    if (!inDelaySlot && CodeWritePtr - st.host > 0x1000) st.endpc = st.pc;
}

int eeRecFlushOneMmx() {
    const EeRecCompileState& st = eeRecState;
    const int count = (int)((st.endpc - st.pc) / 4);
    for (int s = 0; s < 8; ++s) {
        HostMmxSlot& m = hostMmxSlots[s];
        if (!m.inUse || m.needed || !(m.mode & HostMode::Write) || m.reg > 33) continue;
        if (RecInstInfo::FindNextWrite(m.reg, st.info + 1, count, RecRegTypeGpr)) continue;
        hostMmxFree(s);
        m.inUse = 1;
        return 1;
    }
    return 0;
}

int eeRecFlushOneXmm() {
    const EeRecCompileState& st = eeRecState;
    const int count = (int)((st.endpc - st.pc) / 4);
    for (int s = 0; s < 8; ++s) {
        HostXmmSlot& x = hostXmmSlots[s];
        if (!x.inUse || x.needed || !(x.mode & HostMode::Write) || x.type != HostXmmGpr) continue;
        if (RecInstInfo::FindNextWrite(x.reg, st.info + 1, count, RecRegTypeGpr)) continue;
        hostXmmFree(s);
        x.inUse = 1;
        return 1;
    }
    return 0;
}

// ---- the fallback ----

namespace {

// A record's handler from generated code. The cycle eighths that a delay slot run by the
// interpreter adds are not the recompiler's: its blocks count their own cycles.
__fastcall void InterpretRecord(const EeOpcodeInfo* rec) {
    const u32 accum = eeOpCycleAccum;
    rec->interpret();
    eeOpCycleAccum = accum;
    eeRecCheckWordPc();
}

// A branch's handler from generated code. Not taken, the interpreter leaves the delay slot
// to run as the next instruction; it runs here, so that the block ends after the delay slot
// as a compiled branch's does and the instruction after it starts a block (as the scan
// expects, and as the stop of a run at the game's entry needs). A taken branch ran its delay
// slot, which shows in the cycle eighths.
__fastcall void InterpretBranchRecord(const EeOpcodeInfo* rec) {
    const u32 accum = eeOpCycleAccum;
    const u32 delaySlot = eeRegs.pc;
    rec->interpret();
    if (eeOpCycleAccum == accum && eeRegs.pc == delaySlot) eeInterpExecOne();
    eeOpCycleAccum = accum;
    eeRecCheckWordPc();
}

void EmitRecordCall(const EeOpcodeInfo& rec, bool branch = false) {
    xMovRegImm(ecx, (s32)(uptr)&rec);
    if (branch)
        xCallRel32((const void*)&xGuardedFastcall<&InterpretBranchRecord>::Call);
    else
        xCallRel32((const void*)&xGuardedFastcall<&InterpretRecord>::Call);
}

// The interpreter may have written any register.
void ForgetConstants() {
    eeResetConstGprs();
}

} // namespace

void eeRecCallInterpBranch(const void* routine) {
    xMovMemToReg(eax, ptr32[&eeRegs.cycle]);
    xMovRegToMem(ptr32[&eeNextEventCycle], eax);
    eeFlushBeforeCall(EeFlush::Interp);
    xCallRel32(routine);
    ForgetConstants();
    eeRecState.branch = 2;
}

void eeRecInterpFallback(const EeOpcodeInfo& rec) {
    EeRecCompileState& st = eeRecState;
    const u32 w = eeRegs.code;
    if (EndsBlockInInterpreter(w)) {
        xMovMemToReg(eax, ptr32[&eeRegs.cycle]);
        xMovRegToMem(ptr32[&eeNextEventCycle], eax);
        u32 target = 0;
        const End end = EndOf(w, st.pc - 4, target);
        eeFlushBeforeCall(EeFlush::Interp);
        EmitRecordCall(rec, end == End::Branch || end == End::AfterDelaySlot);
        ForgetConstants();
        st.branch = 2;
        return;
    }
    eeFlushBeforeCall(EeFlush::Interp);
    EmitRecordCall(rec);
    ForgetConstants();
    // An exception raised by the instruction moved the PC to its vector: the block stops
    // there with the cycles counted so far. SYSCALL's vector needs no event test.
    xCmpMemImm(ptr32[&eeRegs.pc], (s32)st.pc);
    u8* const skip = CodeWritePtr;
    xWrite8(0x74);
    xWrite8(0);
    xAluMemImm(xADD, ptr32[&eeRegs.cycle], (s32)eeRecScaledCyclesMin1());
    const bool syscall = (w >> 26) == 0 && (w & 63) == 12;
    xJmpTo(syscall ? eeDispatchByPc : eeDispatchEvent);
    xFixupJump8(skip + 1);
}

// ---- block ends ----

u32 eeScaleCycles(u32 n, u32 rate) {
    if (n <= 40 || rate == 0) return n >> 3;
    u32 f = rate == 1 ? 5 : 7;
    if (n > 80 && n <= 168) f += 2;
    return (f * n) >> 5;
}

u32 eeScaleBlockCycles() {
    return eeScaleCycles(eeRecState.cycles, EmuConfig.Speedhacks.EECycleRate);
}

u32 eeRecScaledCyclesMin1() {
    return std::max(eeScaleBlockCycles(), 1u);
}

void eeRecStackFrameCheck() {
    if (!EmuConfig.Cpu.Recompiler.StackFrameChecks) return;
    const struct {
        const xRegister32& reg;
        const uptr* saved;
        u32 which;
    } checks[] = {{ebp, &eeRecSavedEbp, 1}, {esp, &eeRecSavedEsp, 0}};
    for (const auto& c : checks) {
        xCmpRegMem(c.reg, ptr32[c.saved]);
        u8* const over = CodeWritePtr;
        xWrite8(0x74);
        xWrite8(0);
        if (c.which)
            xMovRegImm(ecx, 1);
        else
            xAluRegReg(xXOR, ecx, ecx);
        xMovRegReg(edx, c.reg);
        xCallRel32((const void*)&xGuardedFastcall<&eeRecStackCheckHook>::Call);
        xMovMemToReg(c.reg, ptr32[c.saved]);
        xFixupJump8(over + 1);
    }
}

void eeRecBranchTest(u32 target) {
    const EeRecCompileState& st = eeRecState;
    eeRecStackFrameCheck();
    const s32 cost = (s32)eeRecScaledCyclesMin1();
    if (EmuConfig.Speedhacks.WaitLoop && st.idleLoop && target == st.branchTarget) {
        xMovMemToReg(eax, ptr32[&eeNextEventCycle]);
        xAluMemImm(xADD, ptr32[&eeRegs.cycle], cost);
        xCmpRegMem(eax, ptr32[&eeRegs.cycle]);
        xCmovccRegMem(xcc_S, eax, ptr32[&eeRegs.cycle]);
        xMovRegToMem(ptr32[&eeRegs.cycle], eax);
        xJmpTo(eeDispatchEvent);
        return;
    }
    xMovMemToReg(eax, ptr32[&eeRegs.cycle]);
    xAluRegImm(xADD, eax, cost);
    xMovRegToMem(ptr32[&eeRegs.cycle], eax);
    xAluRegMem(xSUB, eax, ptr32[&eeNextEventCycle]);
    if (target == 0xFFFFFFFF)
        xJccTo(xcc_S, eeDispatchByPc);
    else
        EmitLinkedJump(0x88, target);
    xJmpTo(eeDispatchEvent);
}

bool eeRecSkipMpegIsEnd(u32 start) {
    EeRecCompileState& st = eeRecState;
    if (!EmuConfig.Gamefixes.SkipMPEGHack || st.endpc != start + 12) return false;
    const u32 first = FetchWord(start), second = FetchWord(start + 4), third = FetchWord(start + 8);
    if (second != 0x03E00008 || (first & 0xFFE0FFFF) != 0x8C800040) return false;
    const u32 rx = (first >> 16) & 31;
    if (third != (0x8C020000 | rx << 21)) return false;
    xMovMemImm(ptr32[&eeRegs.GPR.n.v0._u32[0]], 1);
    xMovMemImm(ptr32[&eeRegs.GPR.n.v0._u32[1]], 0);
    xMovMemToReg(eax, ptr32[&eeRegs.GPR.n.ra._u32[0]]);
    xMovRegToMem(ptr32[&eeRegs.pc], eax);
    eeRecBranchTest(0xFFFFFFFF);
    st.branch = 1;
    st.pc = st.endpc;
    MainConsole.WriteLineColored(Color_StrongGreen,
                                 "sceMpegIsEnd pattern found! Recompiling skip video fix...");
    return true;
}
