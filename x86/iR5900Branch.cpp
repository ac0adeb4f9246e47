// The EE recompiler's control flow: the conditional branches, the jumps, the traps and the
// calls of BREAK and SYSCALL, and the instructions that compile to nothing. Every branch
// and jump ends its block: a compiled branch splits into a taken path (delay slot, then a
// jump to the target block) and a not-taken path (the delay slot once more for normal
// branches, nothing for likely ones, then a jump to the next instruction), both starting
// from one snapshot of the compile-time state. A branch whose operands are known at
// compile time yields one path.
//
// Also here the block end to a known address (eeSetBranchToImm), which the block compiler
// calls: it keeps this file's routines linked.

#include "iR5900.h"
#include "iR5900Templates.h"

#include "EeRecSeams.h"
#include "HostRegHomes.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"

#include <cstring>

namespace {

// ---- the branch-state snapshot ----

struct BranchState {
    u32 cycles;
    ConstRegFile consts;
    u16 mmxUsed;
    RecInstInfo* info;
    HostMmxSlot mmx[8];
    HostXmmSlot xmm[8];
};
BranchState s_branchState;

// True while the delay slot of a path that takes its branch is compiled: an exception
// raised there is a delay-slot exception of the interpreter's kind (EPC = the branch,
// Cause.BD set); on a not-taken path the slot runs as an ordinary instruction.
bool s_slotOfTakenPath;

// Jumps of a compare that lead to the other path, patched when that path begins.
struct PendingJumps {
    s32* rel32[3] = {};
    u8* rel8 = nullptr;

    void Add(s32* operand) {
        for (s32*& slot : rel32)
            if (!slot) {
                slot = operand;
                return;
            }
        pxFailRel("more than three pending branch jumps");
    }
    void PatchHere() const {
        for (s32* operand : rel32)
            if (operand) eeRecPatchRel32ToHere(operand);
        if (rel8) xFixupJump8(rel8);
    }
};

// Jcc rel32 with its operand left for later.
s32* JccRel32(xCondition cc) {
    xWrite8(0x0F);
    xWrite8((u8)(0x80 | cc));
    s32* const operand = reinterpret_cast<s32*>(CodeWritePtr);
    xWrite32(0);
    return operand;
}

// Jcc rel8 with its displacement left for xFixupJump8.
u8* JccRel8(xCondition cc) {
    xWrite8((u8)(0x70 | cc));
    xWrite8(0);
    return CodeWritePtr - 1;
}

void CompileDelaySlot(bool taken) {
    s_slotOfTakenPath = taken;
    eeRecompileNextOp(true);
    s_slotOfTakenPath = false;
}

u32 BranchTargetOf(u32 code) {
    // The compile PC is the delay slot's address.
    return eeRecState.pc + ((u32)EeField::Imm(code) << 2);
}

// A branch decided at compile time.
void CompileFolded(bool taken, bool likely, u32 target) {
    const u32 next = eeRecState.pc + 4;
    if (taken) {
        CompileDelaySlot(true);
        eeSetBranchToImm(target);
    } else if (likely) {
        eeSetBranchToImm(next);
    } else {
        CompileDelaySlot(false);
        eeSetBranchToImm(next);
    }
}

// Steps 3-6 of a compiled branch: the compare, whose `toNotTaken` jumps lead to the
// not-taken path, falls through into the taken path.
void CompileBothPaths(const PendingJumps& toNotTaken, bool likely, u32 target) {
    eeStashBranchState();
    CompileDelaySlot(true);
    eeSetBranchToImm(target);
    toNotTaken.PatchHere();
    if (likely) {
        eeRestoreBranchState();
    } else {
        eeRecState.pc -= 4;
        eeRestoreBranchState();
        CompileDelaySlot(false);
    }
    eeSetBranchToImm(eeRecState.pc);
}

// Step 1 of a compiled branch. The x86 cache is not part of the snapshot: a value written
// to an x86 register before the branch would reach memory only on the path compiled first.
void ReleaseBeforeCompare() {
    eeReleaseDeadRegs();
    hostGprFreeAll();
}

xIndirectOperand GprHigh(int reg) {
    return eeGprWord(reg, 1);
}
xIndirectOperand GprLow(int reg) {
    return eeGprWord(reg, 0);
}

const int Esi = 6;

// ESI, claimed as the PC write-back slot, takes the low word of reg.
void LoadTargetIntoEsi(int reg) {
    hostGprSync(HostGprEe, reg, 1);
    hostGprAlloc(Esi, HostGprScratch, 0, HostMode::Write);
    eeMoveGprLowToHostReg(reg, Esi);
}

void StoreTargetFromEsi() {
    HostGprSlot& slot = hostGprSlots[Esi];
    if (slot.inUse && slot.type == HostGprScratch) {
        xMovRegToMem(ptr32[&eeRegs.pc], xRegister32(Esi));
        slot.inUse = 0;
    } else {
        // The delay slot's code took ESI: the cache wrote the target to its home.
        xMovMemToReg(eax, ptr32[&hostGprScratchWord]);
        xMovRegToMem(ptr32[&eeRegs.pc], eax);
    }
}

// The dispatcher reads a PC that is not a word address across two slots: such a target
// goes to the interpreter's fetch and its address error first.
void EndAtStoredPc() {
    eeFlushBeforeCall(EeFlush::BlockEnd);
    xTestMemImm(ptr32[&eeRegs.pc], 3);
    u8* const aligned = JccRel8(xcc_E);
    xCallRel32((const void*)&xGuardedCall<&eeRecCheckWordPc>::Call);
    xFixupJump8(aligned);
    eeRecBranchTest(0xFFFFFFFF);
}

} // namespace

void eeStashBranchState() {
    BranchState& s = s_branchState;
    s.cycles = eeRecState.cycles;
    s.consts = eeConstRegs;
    s.mmxUsed = hostMmxUsed;
    s.info = recCurrentInstInfo;
    std::memcpy(s.mmx, hostMmxSlots, sizeof(s.mmx));
    std::memcpy(s.xmm, hostXmmSlots, sizeof(s.xmm));
}

void eeRestoreBranchState() {
    const BranchState& s = s_branchState;
    eeRecState.cycles = s.cycles;
    eeConstRegs = s.consts;
    hostMmxUsed = s.mmxUsed;
    recCurrentInstInfo = s.info;
    eeRecState.info = s.info;
    std::memcpy(hostMmxSlots, s.mmx, sizeof(s.mmx));
    std::memcpy(hostXmmSlots, s.xmm, sizeof(s.xmm));
}

void eeSetBranchToImm(u32 target) {
    eeRecState.branch = 1;
    eeFlushBeforeCall(EeFlush::BlockEnd);
    xMovMemImm(ptr32[&eeRegs.pc], (s32)target);
    eeRecBranchTest(target);
}

void eeCompileBranchPaths(s32* jumpOperand, bool likely) {
    PendingJumps pending;
    pending.Add(jumpOperand);
    CompileBothPaths(pending, likely, BranchTargetOf(eeRegs.code));
}

void eeCompileBranchPathsLikely(s32* jumpOperand) {
    eeCompileBranchPaths(jumpOperand, true);
}

void eeRecSetBranchToReg(int reg) {
    EeRecCompileState& st = eeRecState;
    st.branch = 1;
    if (reg != -1) {
        LoadTargetIntoEsi(reg);
        CompileDelaySlot(true);
        StoreTargetFromEsi();
    }
    EndAtStoredPc();
}

// ---- the compares ----

namespace {

// rs < 0 (or rs >= 0) is the sign of rs's high word; the jumps lead to the not-taken path.
PendingJumps BranchOnSign(int rs, bool lessThanZero) {
    PendingJumps pending;
    hostMmxSyncReg(rs, 1);
    const int xmm = hostXmmCheck(rs, HostXmmGpr, HostMode::Read);
    if (xmm >= 0) {
        // MOVMSKPS EAX, xmm: bit 1 is the sign of the 64-bit value's high word.
        xWrite8(0x0F);
        xWrite8(0x50);
        xEncodeModRmRegReg(0, xmm);
        xTestRegImm(al, 2);
        pending.Add(JccRel32(lessThanZero ? xcc_E : xcc_NE));
    } else {
        xCmpMemImm(GprHigh(rs), 0);
        pending.Add(JccRel32(lessThanZero ? xcc_GE : xcc_L));
    }
    hostMmxClearNeeded();
    hostXmmClearNeeded();
    return pending;
}

// rs > 0 (greaterThanZero) or rs <= 0 from the two words in memory.
PendingJumps BranchOnTwoWords(int rs, bool greaterThanZero, bool likely) {
    hostXmmSyncGpr(rs, 0);
    hostMmxSyncReg(rs, 0);
    PendingJumps pending;
    xCmpMemImm(GprHigh(rs), 0);
    u8* shortToTaken = nullptr;
    s32* longToTaken = nullptr;
    const xCondition toTaken = greaterThanZero ? xcc_G : xcc_L;
    if (likely)
        longToTaken = JccRel32(toTaken);
    else
        shortToTaken = JccRel8(toTaken);
    pending.Add(JccRel32(greaterThanZero ? xcc_L : xcc_G));
    xCmpMemImm(GprLow(rs), 0);
    pending.Add(JccRel32(greaterThanZero ? xcc_E : xcc_NE));
    if (shortToTaken)
        xFixupJump8(shortToTaken);
    else
        eeRecPatchRel32ToHere(longToTaken);
    return pending;
}

// The 64-bit equality of rs and rt; process 1: rs constant, 2: rt constant, 0: neither.
// bne: not equal falls through, else equal does.
PendingJumps BranchOnEqual(bool bne, int process) {
    const int rs = eeRecRs(), rt = eeRecRt();
    ReleaseBeforeCompare();
    PendingJumps pending;
    u8* pastJ2 = nullptr;
    auto j1 = [&] {
        if (bne)
            pastJ2 = JccRel8(xcc_NE);
        else
            pending.Add(JccRel32(xcc_NE));
    };
    auto j2 = [&] { pending.Add(JccRel32(bne ? xcc_E : xcc_NE)); };
    for (int word = 0; word < 2; ++word) {
        if (process == 0) {
            xMovMemToReg(eax, eeGprWord(rs, word));
            xCmpRegMem(eax, eeGprWord(rt, word));
        } else {
            const int memReg = process == 1 ? rt : rs;
            const int constReg = process == 1 ? rs : rt;
            xCmpMemImm(eeGprWord(memReg, word), (s32)eeConstGpr(constReg).UL[word]);
        }
        if (word == 0)
            j1();
        else
            j2();
    }
    if (pastJ2) xFixupJump8(pastJ2);
    hostMmxClearNeeded();
    hostXmmClearNeeded();
    return pending;
}

// ---- BEQ, BNE, BEQL, BNEL ----

bool SameRegisters() {
    return eeRecRs() == eeRecRt();
}

bool ConstEqual() {
    return eeConstGpr(eeRecRs()).UD[0] == eeConstGpr(eeRecRt()).UD[0];
}

void BeqBody(int process) {
    const u32 target = BranchTargetOf(eeRegs.code);
    if (SameRegisters()) {
        CompileDelaySlot(true);
        eeSetBranchToImm(target);
        return;
    }
    CompileBothPaths(BranchOnEqual(false, process), false, target);
}

void BneBody(int process) {
    const u32 target = BranchTargetOf(eeRegs.code);
    if (SameRegisters()) {
        CompileDelaySlot(false);
        eeSetBranchToImm(eeRecState.pc);
        return;
    }
    CompileBothPaths(BranchOnEqual(true, process), false, target);
}

void BeqlBody(int process) {
    const u32 target = BranchTargetOf(eeRegs.code);
    CompileBothPaths(BranchOnEqual(false, process), true, target);
}

// Equal falls through into the not-taken path here.
void BnelBody(int process) {
    const u32 target = BranchTargetOf(eeRegs.code);
    const PendingJumps toTaken = BranchOnEqual(false, process);
    eeStashBranchState();
    eeSetBranchToImm(eeRecState.pc + 4);
    toTaken.PatchHere();
    eeRestoreBranchState();
    CompileDelaySlot(true);
    eeSetBranchToImm(target);
}

} // namespace

#define EE_REC_EQUALITY_BRANCH(name, body, likely, takenWhenEqual)                                 \
    void eeRec##name##_ConstConst() {                                                              \
        CompileFolded(ConstEqual() == takenWhenEqual, likely, BranchTargetOf(eeRegs.code));        \
    }                                                                                              \
    void eeRec##name##_ConstRs(int) {                                                              \
        body(1);                                                                                   \
    }                                                                                              \
    void eeRec##name##_ConstRt(int) {                                                              \
        body(2);                                                                                   \
    }                                                                                              \
    void eeRec##name##_Regs(int) {                                                                 \
        body(0);                                                                                   \
    }                                                                                              \
    void eeRec_##name() {                                                                          \
        eeRecompileRdRsRt(eeRec##name##_ConstConst, eeRec##name##_ConstRs, eeRec##name##_ConstRt,  \
                          eeRec##name##_Regs, RecOperandFlags::RsRt);                              \
    }

EE_REC_EQUALITY_BRANCH(BEQ, BeqBody, false, true)
EE_REC_EQUALITY_BRANCH(BNE, BneBody, false, false)
EE_REC_EQUALITY_BRANCH(BEQL, BeqlBody, true, true)
EE_REC_EQUALITY_BRANCH(BNEL, BnelBody, true, false)
#undef EE_REC_EQUALITY_BRANCH

// ---- BLEZ, BGTZ, the REGIMM branches ----

namespace {

enum class Cond { Lez, Gtz, Ltz, Gez };

bool Holds(Cond c, s64 v) {
    switch (c) {
    case Cond::Lez:
        return v <= 0;
    case Cond::Gtz:
        return v > 0;
    case Cond::Ltz:
        return v < 0;
    default:
        return v >= 0;
    }
}

void CompileSignBranch(Cond c, bool likely) {
    const int rs = eeRecRs();
    const u32 target = BranchTargetOf(eeRegs.code);
    if (eeIsConstGpr(rs)) {
        CompileFolded(Holds(c, (s64)eeConstGpr(rs).UD[0]), likely, target);
        return;
    }
    ReleaseBeforeCompare();
    PendingJumps pending;
    if (c == Cond::Lez || c == Cond::Gtz)
        pending = BranchOnTwoWords(rs, c == Cond::Gtz, likely);
    else
        pending = BranchOnSign(rs, c == Cond::Ltz);
    CompileBothPaths(pending, likely, target);
}

// The R5900 writes the link whether or not the branch is taken.
void WriteBranchLink() {
    hostGprSync(HostGprEe, 31, 2);
    eeDelConstGpr(31);
    eeReleaseDeadRegs();
    eeDelConstGpr(31);
    hostXmmSyncGpr(31, 2);
    hostMmxSyncReg(31, 2);
    xMovMemImm(eeGprWord(31, 0), (s32)(eeRecState.pc + 4));
    xMovMemImm(eeGprWord(31, 1), 0);
}

} // namespace

void eeRec_BLEZ() {
    CompileSignBranch(Cond::Lez, false);
}
void eeRec_BGTZ() {
    CompileSignBranch(Cond::Gtz, false);
}
void eeRec_BLEZL() {
    CompileSignBranch(Cond::Lez, true);
}
void eeRec_BGTZL() {
    CompileSignBranch(Cond::Gtz, true);
}
void eeRec_BLTZ() {
    CompileSignBranch(Cond::Ltz, false);
}
void eeRec_BGEZ() {
    CompileSignBranch(Cond::Gez, false);
}
void eeRec_BLTZL() {
    CompileSignBranch(Cond::Ltz, true);
}
void eeRec_BGEZL() {
    CompileSignBranch(Cond::Gez, true);
}
void eeRec_BLTZAL() {
    WriteBranchLink();
    CompileSignBranch(Cond::Ltz, false);
}
void eeRec_BGEZAL() {
    WriteBranchLink();
    CompileSignBranch(Cond::Gez, false);
}
void eeRec_BLTZALL() {
    WriteBranchLink();
    CompileSignBranch(Cond::Ltz, true);
}
void eeRec_BGEZALL() {
    WriteBranchLink();
    CompileSignBranch(Cond::Gez, true);
}

// ---- jumps ----

namespace {

u32 JumpTarget() {
    return (eeRecState.pc & 0xF0000000) + 4 * (eeRegs.code & 0x03FFFFFF);
}

// reg = the address after the delay slot, a constant not yet stored (high word 0).
void LinkAsConstant(int reg) {
    hostGprSync(HostGprEe, reg, 2);
    hostXmmSyncGpr(reg, 2);
    hostMmxSyncReg(reg, 2);
    eeConstRegs.isConst |= 1u << reg;
    eeConstRegs.stored &= ~(1u << reg);
    eeConstRegs.values[reg].UL[0] = eeRecState.pc + 4;
    eeConstRegs.values[reg].UL[1] = 0;
}

} // namespace

void eeRec_J() {
    const u32 target = JumpTarget();
    CompileDelaySlot(true);
    eeSetBranchToImm(target);
}

void eeRec_JAL() {
    const u32 target = JumpTarget();
    LinkAsConstant(31);
    CompileDelaySlot(true);
    eeSetBranchToImm(target);
}

void eeRec_JR() {
    eeRecSetBranchToReg(eeRecRs());
}

// ESI takes the target before rd is linked: JALR with rd = rs jumps to the old value.
void eeRec_JALR() {
    EeRecCompileState& st = eeRecState;
    const int rs = eeRecRs(), rd = eeRecRd();
    st.branch = 1;
    LoadTargetIntoEsi(rs);
    if (rd != 0) {
        eeDelConstGpr(rd);
        LinkAsConstant(rd);
        hostMmxClearNeeded();
        hostXmmClearNeeded();
    }
    CompileDelaySlot(true);
    StoreTargetFromEsi();
    EndAtStoredPc();
}

// ---- traps, BREAK and SYSCALL ----

namespace {

// An interpreter routine that may raise a guest exception, called in the block: when the
// PC it leaves is not the next instruction's, the block stops there with the cycles so
// far. In a delay slot the routine sees the PC and the branch flag an interpreted delay
// slot has, so that EPC and Cause come out as the interpreter's.
void CallThatMayRaise(const void* routine, u8* exit) {
    EeRecCompileState& st = eeRecState;
    const u32 next = st.inDelaySlot ? st.pc + 4 : st.pc;
    const bool taken = st.inDelaySlot && s_slotOfTakenPath;
    if (st.inDelaySlot && !st.pcStored) {
        xMovMemImm(ptr32[&eeRegs.pc], (s32)next);
        st.pcStored = true;
    }
    if (taken) xMovMemImm(ptr32[&eeRegs.branch], 1);
    eeFlushBeforeCall(EeFlush::Interp);
    xCallRel32(routine);
    if (taken) xMovMemImm(ptr32[&eeRegs.branch], 0);
    xCmpMemImm(ptr32[&eeRegs.pc], (s32)next);
    u8* const skip = JccRel8(xcc_E);
    xAluMemImm(xADD, ptr32[&eeRegs.cycle], (s32)eeRecScaledCyclesMin1());
    xJmpTo(exit);
    xFixupJump8(skip);
}

// A trap ends its block through the event test; in a delay slot the branch ends it.
void CompileTrap(const void* routine) {
    if (eeRecState.inDelaySlot)
        CallThatMayRaise(routine, eeDispatchEvent);
    else
        eeRecCallInterpBranch(routine);
}

} // namespace

#define EE_REC_TRAP(name)                                                                          \
    void eeRec_##name() {                                                                          \
        CompileTrap((const void*)&xGuardedCall<&eeInterp_##name>::Call);                           \
    }
EE_REC_TRAP(TGE)
EE_REC_TRAP(TGEU)
EE_REC_TRAP(TLT)
EE_REC_TRAP(TLTU)
EE_REC_TRAP(TEQ)
EE_REC_TRAP(TNE)
EE_REC_TRAP(TGEI)
EE_REC_TRAP(TGEIU)
EE_REC_TRAP(TLTI)
EE_REC_TRAP(TLTIU)
EE_REC_TRAP(TEQI)
EE_REC_TRAP(TNEI)
#undef EE_REC_TRAP

void eeRec_BREAK() {
    CallThatMayRaise((const void*)&xGuardedCall<&eeInterp_BREAK>::Call, eeDispatchEvent);
}

// SYSCALL's vector needs no event test.
void eeRec_SYSCALL() {
    CallThatMayRaise((const void*)&xGuardedCall<&eeInterp_SYSCALL>::Call, eeDispatchByPc);
}

// ---- instructions that compile to nothing ----

void eeRec_CACHE() {}
void eeRec_SYNC() {}
void eeRec_PREF() {}

// Logged at compile time and skipped: the guest sees no exception.
void eeRec_Unknown() {
    MainConsole.WriteError("EE: Unrecognized op %x", eeRegs.code);
}
void eeRec_MMI_Unknown() {
    MainConsole.WriteError("EE: Unrecognized MMI op %x", eeRegs.code);
}
void eeRec_COP0_Unknown() {
    MainConsole.WriteError("EE: Unrecognized COP0 op %x", eeRegs.code);
}
void eeRec_COP1_Unknown() {
    MainConsole.WriteError("EE: Unrecognized FPU/COP1 op %x", eeRegs.code);
}
