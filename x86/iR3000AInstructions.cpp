// The IOP recompiler's translation of single R3000A instructions: constant propagation,
// the liveness analysis, and the emitters of the four recompile tables. Every IOP register
// lives in IopCoreRegs between instructions; an emitter works in EAX, ECX and EDX. A
// register whose value is known at recompile time costs no code until something reads its
// memory copy, calls out, or the block ends.

#include "iR3000A.h"

#include "IopMem.h"
#include "IopModuleHooks.h"
#include "MemoryTypes.h"
#include "R3000A.h"
#include "R5900.h"

#include "Utilities/Console.h"

#include <cstring>

IopConstRegFile iopConstRegs;
IopRecHook (*iopRecHookLookup)(u32, u32) = iopHookFor;

namespace {

IopRecCompileState& st = iopRecState;
IopConstRegFile& cr = iopConstRegs;

// ---- fields of the instruction being translated ----
u32 Code() {
    return st.code;
}
int Rs() {
    return (Code() >> 21) & 31;
}
int Rt() {
    return (Code() >> 16) & 31;
}
int Rd() {
    return (Code() >> 11) & 31;
}
int Sa() {
    return (Code() >> 6) & 31;
}
u32 ImmS() {
    return (u32)(s32)(s16)Code();
}
u32 ImmU() {
    return Code() & 0xFFFF;
}

xIndirectOperand Gpr(int r) {
    return ptr32[&iopRegs.gpr[r]];
}
const xIndirectOperand Hi = ptr32[&iopRegs.hi];
const xIndirectOperand Lo = ptr32[&iopRegs.lo];

// Before a source's memory copy is read, and before a destination's is overwritten.
void SyncSource(int r) {
    hostGprSync(HostGprIop, r, 1);
}
void DropDest(int r) {
    hostGprSync(HostGprIop, r, 2);
}

// ---- fastcall entry points for generated code (the accessors are cdecl) ----
__fastcall u32 Load8(u32 addr) {
    return iopMemLoad8(addr);
}
__fastcall u32 Load16(u32 addr) {
    return iopMemLoad16(addr);
}
__fastcall u32 Load32(u32 addr) {
    return iopMemLoad32(addr);
}

// Stores answer whether the IOP was reset inside them (the PS1 switch resets it from a
// register write): the block must then leave with the reset's pc instead of going on.
template <typename T, void (*Store)(u32, T)> __fastcall bool StoreEntry(u32 addr, u32 value) {
    const u32 resets = iopResetCount;
    Store(addr, (T)value);
    return iopResetCount != resets;
}

__fastcall bool InterpretEntry(IopOpHandler handler) {
    const u32 resets = iopResetCount;
    handler();
    return iopResetCount != resets;
}

__fastcall void EnterExceptionEntry(u32 code, u32 inDelaySlot) {
    iopEnterException(code, inDelaySlot != 0);
}

__fastcall void IntcCheckEntry(u32) {
    iopIntcCheckPending();
}

// A module hook returns bool: only AL is defined.
__fastcall bool CallHookEntry(IopModuleHook hook) {
    return hook();
}

template <auto F> void CallGuarded() {
    xCallRel32((const void*)&xGuardedFastcall<F>::Call);
}

void MoveGprToReg(const xRegister32& reg, int r) {
    if (cr.IsKnown(r))
        xMovRegImm(reg, (s32)cr.values[r]);
    else
        xMovMemToReg(reg, Gpr(r));
}

void StorePc(u32 pc) {
    xMovMemImm(ptr32[&iopRegs.pc], (s32)pc);
}

// The block leaves at once, keeping the pc a reset left. The helpers return bool: only AL
// is defined.
void LeaveIfReset() {
    xTestRegImm(al, 0xFF);
    xJccTo(xcc_NE, iopRecExitPoint);
}

} // namespace

// ---- constant state ----

void iopRecResetConstState() {
    std::memset(&cr, 0, sizeof(cr));
    cr.known = 1;
    cr.flushed = 1;
}

void iopRecFlushConstReg(int r) {
    if (!cr.IsPending(r)) return;
    xMovMemImm(Gpr(r), (s32)cr.values[r]);
    cr.flushed |= 1u << r;
}

void iopRecFlushConstRegs() {
    for (int r = 1; r < 32 && cr.flushed != cr.known; ++r)
        iopRecFlushConstReg(r);
}

void iopRecFlushCall(int flags) {
    for (int r = 0; r < 3; ++r)
        hostGprFree(r);
    if (flags & 1) iopRecFlushConstRegs();
}

namespace {

void FlushUnusedRegs() {
    // The record after the current one, or the current one past the block's last word.
    const RecInstInfo* next = st.info + 1;
    if (st.pc >= st.endpc) next = st.info;
    for (int r = 0; r < RecGprUsageCount; ++r) {
        if (next->gprUsage[r] & RecUsage::Keep) continue;
        if (r < 32 && cr.IsKnown(r))
            iopRecFlushConstReg(r);
        else
            hostGprSync(HostGprIop, r, 1);
    }
}

// ---- constant operations (d destination, s source, v value) ----

void CopyReg(int d, int s) {
    if (d == s) return;
    xMovMemToReg(eax, Gpr(s));
    xMovRegToMem(Gpr(d), eax);
}

void AddConst(int d, int s, u32 v) {
    if (s == 0) {
        xMovMemImm(Gpr(d), (s32)v);
    } else if (d == s) {
        if (v) xAluMemImm(xADD, Gpr(d), (s32)v);
    } else {
        xMovMemToReg(eax, Gpr(s));
        if (v) xAluRegImm(xADD, eax, (s32)v);
        xMovRegToMem(Gpr(d), eax);
    }
}

enum LogicKind { LogicAnd, LogicOr, LogicXor, LogicNor };

const xImplGroup1& LogicOp(LogicKind k) {
    return k == LogicAnd ? xAND : k == LogicXor ? xXOR : xOR;
}

void LogicConst(LogicKind k, int d, int s, u32 v) {
    if (k == LogicNor) {
        LogicConst(LogicOr, d, s, v);
        xGroup3Mem(xNOT, Gpr(d));
        return;
    }
    if (k == LogicAnd && v == 0) return xMovMemImm(Gpr(d), 0);
    if (k != LogicAnd && v == 0) return CopyReg(d, s);
    if (k == LogicXor && v == 0xFFFFFFFF) {
        if (d == s) return xGroup3Mem(xNOT, Gpr(d));
        xMovMemToReg(eax, Gpr(s));
        xGroup3Reg(xNOT, eax);
        return xMovRegToMem(Gpr(d), eax);
    }
    if (d == s) return xAluMemImm(LogicOp(k), Gpr(d), (s32)v);
    xMovMemToReg(eax, Gpr(s));
    xAluRegImm(LogicOp(k), eax, (s32)v);
    xMovRegToMem(Gpr(d), eax);
}

void ShiftConst(const xImplShift& op, int d, int s, u32 amount) {
    amount &= 31;
    if (amount == 0) return CopyReg(d, s);
    if (d == s) return xShiftMemImm(op, Gpr(d), (u8)amount);
    xMovMemToReg(eax, Gpr(s));
    xShiftRegImm(op, eax, (u8)amount);
    xMovRegToMem(Gpr(d), eax);
}

// ---- register-register template ----

enum RegOp { OpAdd, OpSub, OpAnd, OpOr, OpXor, OpNor, OpSlt, OpSltu, OpSllv, OpSrlv, OpSrav };

u32 FoldReg(RegOp op, u32 a, u32 b) {
    switch (op) {
    case OpAdd:
        return a + b;
    case OpSub:
        return a - b;
    case OpAnd:
        return a & b;
    case OpOr:
        return a | b;
    case OpXor:
        return a ^ b;
    case OpNor:
        return ~(a | b);
    case OpSlt:
        return (s32)a < (s32)b;
    case OpSltu:
        return a < b;
    case OpSllv:
        return b << (a & 31);
    case OpSrlv:
        return b >> (a & 31);
    case OpSrav:
        return (u32)((s32)b >> (a & 31));
    }
    return 0;
}

LogicKind LogicOf(RegOp op) {
    return op == OpAnd ? LogicAnd : op == OpOr ? LogicOr : op == OpXor ? LogicXor : LogicNor;
}

const xImplShift& ShiftOf(RegOp op) {
    return op == OpSllv ? xSHL : op == OpSrlv ? xSHR : xSAR;
}

void SetFromCompare(xCondition cc, int d) {
    xSetccReg(cc, al);
    xMovRegToMem(Gpr(d), eax);
}

void RegOpRsKnown(RegOp op, int d, int s, int t, u32 v) {
    switch (op) {
    case OpAdd:
        return AddConst(d, t, v);
    case OpSub:
        xMovRegImm(eax, (s32)v);
        xAluRegMem(xSUB, eax, Gpr(t));
        return xMovRegToMem(Gpr(d), eax);
    case OpAnd:
    case OpOr:
    case OpXor:
    case OpNor:
        return LogicConst(LogicOf(op), d, t, v);
    case OpSlt:
    case OpSltu:
        xMovRegImm(eax, 0);
        xCmpMemImm(Gpr(t), (s32)v);
        return SetFromCompare(op == OpSlt ? xcc_G : xcc_A, d);
    default:
        return ShiftConst(ShiftOf(op), d, t, v);
    }
}

void RegOpRtKnown(RegOp op, int d, int s, int t, u32 v) {
    switch (op) {
    case OpAdd:
        return AddConst(d, s, v);
    case OpSub:
        return AddConst(d, s, 0u - v);
    case OpAnd:
    case OpOr:
    case OpXor:
    case OpNor:
        return LogicConst(LogicOf(op), d, s, v);
    case OpSlt:
    case OpSltu:
        xMovRegImm(eax, 0);
        xCmpMemImm(Gpr(s), (s32)v);
        return SetFromCompare(op == OpSlt ? xcc_L : xcc_B, d);
    default:
        xMovRegImm(eax, (s32)v);
        xMovMemToReg(ecx, Gpr(s));
        xShiftRegCl(ShiftOf(op), eax);
        return xMovRegToMem(Gpr(d), eax);
    }
}

void RegOpNoneKnown(RegOp op, int d, int s, int t) {
    switch (op) {
    case OpAdd:
        if (s == 0 && t == 0)
            xMovRegImm(eax, 0);
        else if (s == 0 || t == 0)
            xMovMemToReg(eax, Gpr(s == 0 ? t : s));
        else {
            xMovMemToReg(eax, Gpr(s));
            xAluRegMem(xADD, eax, Gpr(t));
        }
        return xMovRegToMem(Gpr(d), eax);
    case OpSub:
        if (d == s) {
            xMovMemToReg(eax, Gpr(t));
            return xAluMemReg(xSUB, Gpr(d), eax);
        }
        xMovMemToReg(eax, Gpr(s));
        xAluRegMem(xSUB, eax, Gpr(t));
        return xMovRegToMem(Gpr(d), eax);
    case OpAnd:
    case OpOr:
    case OpXor:
    case OpNor: {
        const xImplGroup1& alu = LogicOp(LogicOf(op));
        if (d != s && d != t) {
            xMovMemToReg(eax, Gpr(s));
            xAluRegMem(alu, eax, Gpr(t));
            if (op == OpNor) xGroup3Reg(xNOT, eax);
            return xMovRegToMem(Gpr(d), eax);
        }
        xMovMemToReg(eax, Gpr(d == s ? t : s));
        xAluMemReg(alu, Gpr(d), eax);
        if (op == OpNor) xGroup3Mem(xNOT, Gpr(d));
        return;
    }
    case OpSlt:
        xMovMemToReg(eax, Gpr(s));
        xCmpRegMem(eax, Gpr(t));
        xSetccReg(xcc_L, al);
        xAluRegImm(xAND, eax, 0xFF);
        return xMovRegToMem(Gpr(d), eax);
    case OpSltu:
        xMovMemToReg(eax, Gpr(s));
        xCmpRegMem(eax, Gpr(t));
        xAluRegReg(xSBB, eax, eax);
        xGroup3Reg(xNEG, eax);
        return xMovRegToMem(Gpr(d), eax);
    default:
        xMovMemToReg(eax, Gpr(t));
        xMovMemToReg(ecx, Gpr(s));
        xShiftRegCl(ShiftOf(op), eax);
        return xMovRegToMem(Gpr(d), eax);
    }
}

void EmitRegOp(RegOp op) {
    const int d = Rd(), s = Rs(), t = Rt();
    if (d == 0) return;
    SyncSource(s);
    SyncSource(t);
    DropDest(d);
    if (cr.IsKnown(s) && cr.IsKnown(t))
        return cr.SetKnown(d, FoldReg(op, cr.values[s], cr.values[t]));
    const bool sKnown = cr.IsKnown(s), tKnown = cr.IsKnown(t);
    const u32 vs = cr.values[s], vt = cr.values[t];
    cr.ClearKnown(d);
    if (sKnown)
        RegOpRsKnown(op, d, s, t, vs);
    else if (tKnown)
        RegOpRtKnown(op, d, s, t, vt);
    else
        RegOpNoneKnown(op, d, s, t);
}

// ---- shift template ----

void EmitShiftOp(const xImplShift& op) {
    const int d = Rd(), t = Rt();
    if (d == 0) return;
    SyncSource(t);
    DropDest(d);
    if (cr.IsKnown(t)) {
        const u32 v = cr.values[t], sa = (u32)Sa();
        const u32 r = op.Op == xSHL.Op ? v << sa : op.Op == xSHR.Op ? v >> sa : (u32)((s32)v >> sa);
        return cr.SetKnown(d, r);
    }
    cr.ClearKnown(d);
    ShiftConst(op, d, t, (u32)Sa());
}

// ---- immediate template ----

enum ImmOp { ImmAdd, ImmSlt, ImmSltu, ImmAnd, ImmOr, ImmXor };

u32 FoldImm(ImmOp op, u32 a) {
    switch (op) {
    case ImmAdd:
        return a + ImmS();
    case ImmSlt:
        return (s32)a < (s32)ImmS();
    case ImmSltu:
        return a < ImmS();
    case ImmAnd:
        return a & ImmU();
    case ImmOr:
        return a | ImmU();
    case ImmXor:
        return a ^ ImmU();
    }
    return 0;
}

void EmitImportStub();

void EmitImmOp(ImmOp op) {
    const int t = Rt(), s = Rs();
    if (t == 0) {
        if (op == ImmAdd && (Code() >> 16) == 0x2400) EmitImportStub();
        return;
    }
    SyncSource(s);
    DropDest(t);
    if (cr.IsKnown(s)) return cr.SetKnown(t, FoldImm(op, cr.values[s]));
    cr.ClearKnown(t);
    switch (op) {
    case ImmAdd:
        return AddConst(t, s, ImmS());
    case ImmAnd:
        return LogicConst(LogicAnd, t, s, ImmU());
    case ImmOr:
        return LogicConst(LogicOr, t, s, ImmU());
    case ImmXor:
        return LogicConst(LogicXor, t, s, ImmU());
    default:
        xMovRegImm(eax, 0);
        xCmpMemImm(Gpr(s), (s32)ImmS());
        return SetFromCompare(op == ImmSlt ? xcc_L : xcc_B, t);
    }
}

// An import stub's call site: J to the library function with ADDIU r0, r0, n in its delay
// slot. The interpreter offers the J to the module hooks; so does this, with the same
// lookup by the J's address.
void EmitImportStub() {
    if (!st.inDelaySlot) return;
    const u32 jumpAddr = st.pc - 8;
    if ((iopMemLoad32(jumpAddr) >> 26) != 2) return;
    const IopModuleHook hook = iopRecHookLookup(jumpAddr, ImmU());
    if (!hook) return;
    xMovMemImm(ptr32[&iopRegs.code], (s32)Code());
    StorePc(st.pc);
    iopRecFlushCall(1);
    xMovRegImm(ecx, (s32)(uptr)hook);
    CallGuarded<&CallHookEntry>();
    xTestRegImm(al, 0xFF);
    xForwardJump notTaken(4, xcc_E);
    // Taken over: the J counts as executed, its delay slot does not.
    xAluMemImm(xADD, ptr32[&iopRegs.cycle], (s32)(st.cycles - 1));
    xAluMemImm(xSUB, ptr32[&iopSliceBudget], (s32)((st.cycles - 1) * EeCyclesPerIopCycle));
    xJccTo(xcc_LE, iopRecExitPoint);
    iopRecJmpTo(iopRecDispatcher);
    notTaken.SetTarget();
}

// ---- emitters ----

void rADD() {
    EmitRegOp(OpAdd);
}
void rSUB() {
    EmitRegOp(OpSub);
}
void rAND() {
    EmitRegOp(OpAnd);
}
void rOR() {
    EmitRegOp(OpOr);
}
void rXOR() {
    EmitRegOp(OpXor);
}
void rNOR() {
    EmitRegOp(OpNor);
}
void rSLT() {
    EmitRegOp(OpSlt);
}
void rSLTU() {
    EmitRegOp(OpSltu);
}
void rSLLV() {
    EmitRegOp(OpSllv);
}
void rSRLV() {
    EmitRegOp(OpSrlv);
}
void rSRAV() {
    EmitRegOp(OpSrav);
}
void rSLL() {
    EmitShiftOp(xSHL);
}
void rSRL() {
    EmitShiftOp(xSHR);
}
void rSRA() {
    EmitShiftOp(xSAR);
}
void rADDI() {
    EmitImmOp(ImmAdd);
}
void rSLTI() {
    EmitImmOp(ImmSlt);
}
void rSLTIU() {
    EmitImmOp(ImmSltu);
}
void rANDI() {
    EmitImmOp(ImmAnd);
}
void rORI() {
    EmitImmOp(ImmOr);
}
void rXORI() {
    EmitImmOp(ImmXor);
}
void rLUI() {
    const int t = Rt();
    if (t == 0) return;
    DropDest(t);
    cr.SetKnown(t, ImmU() << 16);
}

// ---- HI/LO ----

void SyncHiLo() {
    hostGprSync(HostGprIop, RecHiUsage, 1);
    hostGprSync(HostGprIop, RecLoUsage, 1);
}

void EmitMult(bool isSigned) {
    const int s = Rs(), t = Rt();
    SyncSource(s);
    SyncSource(t);
    SyncHiLo();
    st.extraCycles = 7;
    if (cr.IsKnown(s) && cr.IsKnown(t)) {
        const u64 p = isSigned ? (u64)((s64)(s32)cr.values[s] * (s32)cr.values[t])
                               : (u64)cr.values[s] * cr.values[t];
        xMovMemImm(Lo, (s32)(u32)p);
        xMovMemImm(Hi, (s32)(u32)(p >> 32));
        return;
    }
    if (cr.IsKnown(s) || cr.IsKnown(t)) {
        const int known = cr.IsKnown(s) ? s : t, other = known == s ? t : s;
        xMovRegImm(eax, (s32)cr.values[known]);
        xGroup3Mem(isSigned ? xIMUL : xMUL, Gpr(other));
    } else {
        xMovMemToReg(eax, Gpr(s));
        xGroup3Mem(isSigned ? xIMUL : xMUL, Gpr(t));
    }
    xMovRegToMem(Lo, eax);
    xMovRegToMem(Hi, edx);
}

void StoreQuotient() {
    xMovRegToMem(Lo, eax);
    xMovRegToMem(Hi, edx);
}

void EmitDiv(bool isSigned) {
    const int s = Rs(), t = Rt();
    SyncSource(s);
    SyncSource(t);
    SyncHiLo();
    st.extraCycles = 40;
    const bool sKnown = cr.IsKnown(s), tKnown = cr.IsKnown(t);
    const u32 vs = cr.values[s], vt = cr.values[t];
    if (sKnown && tKnown) {
        if (vt == 0) return;
        u32 q, r;
        if (!isSigned) {
            q = vs / vt;
            r = vs % vt;
        } else if (vt == 0xFFFFFFFF) {
            // x / -1 is -x with no remainder; 0x80000000 / -1 does not fit and stays itself.
            q = 0u - vs;
            r = 0;
        } else {
            q = (u32)((s32)vs / (s32)vt);
            r = (u32)((s32)vs % (s32)vt);
        }
        xMovMemImm(Lo, (s32)q);
        xMovMemImm(Hi, (s32)r);
        return;
    }
    if (tKnown) {
        if (vt == 0) return;
        xMovMemToReg(eax, Gpr(s));
        if (isSigned && vt == 0xFFFFFFFF) {
            // IDIV would fault on 0x80000000 / -1.
            xGroup3Reg(xNEG, eax);
            xMovRegToMem(Lo, eax);
            xMovMemImm(Hi, 0);
            return;
        }
        xMovRegImm(ecx, (s32)vt);
        if (isSigned)
            xWrite8(0x99); // CDQ
        else
            xMovRegImm(edx, 0);
        xGroup3Reg(isSigned ? xIDIV : xDIV, ecx);
        return StoreQuotient();
    }
    if (sKnown && vs == 0) {
        xMovMemImm(Lo, 0);
        xMovMemImm(Hi, 0);
        return;
    }
    xMovMemToReg(ecx, Gpr(t));
    xTestRegReg(ecx, ecx);
    xForwardJump byZero(1, xcc_E);
    MoveGprToReg(eax, s);
    if (isSigned) {
        // IDIV would fault on 0x80000000 / -1: x / -1 is -x with no remainder.
        xCmpRegImm(ecx, -1);
        xForwardJump divide(1, xcc_NE);
        xGroup3Reg(xNEG, eax);
        xMovRegToMem(Lo, eax);
        xMovMemImm(Hi, 0);
        xForwardJump done(1);
        divide.SetTarget();
        xWrite8(0x99); // CDQ
        xGroup3Reg(xIDIV, ecx);
        StoreQuotient();
        done.SetTarget();
    } else {
        xMovRegImm(edx, 0);
        xGroup3Reg(xDIV, ecx);
        StoreQuotient();
    }
    byZero.SetTarget();
}

void rMULT() {
    EmitMult(true);
}
void rMULTU() {
    EmitMult(false);
}
void rDIV() {
    EmitDiv(true);
}
void rDIVU() {
    EmitDiv(false);
}

void MoveFromHiLo(const xIndirectOperand& from, int hiLo) {
    const int d = Rd();
    if (d == 0) return;
    hostGprSync(HostGprIop, hiLo, 1);
    cr.ClearKnown(d);
    DropDest(d);
    xMovMemToReg(eax, from);
    xMovRegToMem(Gpr(d), eax);
}

void MoveToHiLo(const xIndirectOperand& to, int hiLo) {
    const int s = Rs();
    SyncSource(s);
    hostGprSync(HostGprIop, hiLo, 2);
    if (cr.IsKnown(s)) return xMovMemImm(to, (s32)cr.values[s]);
    xMovMemToReg(eax, Gpr(s));
    xMovRegToMem(to, eax);
}

void rMFHI() {
    MoveFromHiLo(Hi, RecHiUsage);
}
void rMFLO() {
    MoveFromHiLo(Lo, RecLoUsage);
}
void rMTHI() {
    MoveToHiLo(Hi, RecHiUsage);
}
void rMTLO() {
    MoveToHiLo(Lo, RecLoUsage);
}

xIndirectOperand Cop0Reg(int r) {
    return ptr32[&iopRegs.cp0[r]];
}

// ---- loads and stores ----

// Address in ECX; the pc after the instruction is stored first so that an error from a
// handler leaves the IOP where the interpreter would.
void PrepareAccess() {
    iopRecFlushCall(1);
    StorePc(st.pc);
    xMovMemToReg(ecx, Gpr(Rs()));
    if (ImmS()) xAluRegImm(xADD, ecx, (s32)ImmS());
}

// Guest addresses in RAM or its mirrors (physical address below 8 MB), tested in EAX from
// the address in ECX; everything else takes the memory map.
xForwardJump JumpIfNotRam() {
    xMovRegReg(eax, ecx);
    xAluRegImm(xAND, eax, 0x1F800000);
    return xForwardJump(4, xcc_NE);
}

template <auto Load> void EmitLoad(bool isSigned, bool half) {
    const int t = Rt();
    PrepareAccess();
    cr.ClearKnown(t);
    DropDest(t);
    const xForwardJump slow = JumpIfNotRam();
    xAluRegImm(xAND, ecx, 0x1FFFFF);
    const xAddressExpr ram = ecx + (const void*)GuestMemory.iopMem;
    if (half)
        xMovExtendMem16(isSigned ? xMOVSX : xMOVZX, eax, ptr16[ram]);
    else
        xMovExtendMem8(isSigned ? xMOVSX : xMOVZX, eax, ptr8[ram]);
    xForwardJump done(4);
    slow.SetTarget();
    CallGuarded<Load>();
    if (isSigned) {
        if (half)
            xMovExtendReg16(xMOVSX, eax, ax);
        else
            xMovExtendReg8(xMOVSX, eax, al);
    }
    done.SetTarget();
    if (t) xMovRegToMem(Gpr(t), eax);
}

void rLB() {
    EmitLoad<&Load8>(true, false);
}
void rLBU() {
    EmitLoad<&Load8>(false, false);
}
void rLH() {
    EmitLoad<&Load16>(true, true);
}
void rLHU() {
    EmitLoad<&Load16>(false, true);
}

void rLW() {
    const int t = Rt();
    iopRecFlushCall(1);
    xMovMemToReg(ecx, Gpr(Rs()));
    if (ImmS()) xAluRegImm(xADD, ecx, (s32)ImmS());
    cr.ClearKnown(t);
    DropDest(t);
    xTestRegImm(ecx, 0x10000000);
    xForwardJump direct(1, xcc_E);
    StorePc(st.pc);
    CallGuarded<&Load32>();
    if (t) xMovRegToMem(Gpr(t), eax);
    xForwardJump done(1);
    direct.SetTarget();
    xAluRegImm(xAND, ecx, 0x1FFFFF);
    xMovMemToReg(eax, ptr32[ecx + (const void*)GuestMemory.iopMem]);
    if (t) xMovRegToMem(Gpr(t), eax);
    done.SetTarget();
}

__fastcall void ClearRamWord(u32 offset) {
    iopRecClear(offset, 1);
}

// RAM is written in place (unless the cache is isolated, when the memory map drops RAM
// writes); the invalidation is called only when the word may hold compiled code.
template <auto Store> void EmitStore(int width) {
    PrepareAccess();
    MoveGprToReg(edx, Rt());
    const xForwardJump notRam = JumpIfNotRam();
    xTestMemImm(Cop0Reg(IopCop0::Sr), (s32)IopSr::IsC);
    const xForwardJump isolated(4, xcc_NE);
    xAluRegImm(xAND, ecx, 0x1FFFFF);
    const xAddressExpr ram = ecx + (const void*)GuestMemory.iopMem;
    if (width == 1)
        xMovRegToMem(ptr8[ram], dl);
    else if (width == 2)
        xMovRegToMem(ptr16[ram], dx);
    else
        xMovRegToMem(ptr32[ram], edx);
    xCmpRegMem(ecx, ptr32[&iopRecHighestRamEndWord]);
    const xForwardJump above(4, xcc_AE);
    xAluRegImm(xAND, ecx, -4);
    xCmpMemImm(ptr32[ecx + (const void*)iopRecRamTable()], (s32)(uptr)iopRecCompileStub);
    const xForwardJump noCode(4, xcc_E);
    CallGuarded<&ClearRamWord>();
    const xForwardJump done(4);
    notRam.SetTarget();
    isolated.SetTarget();
    CallGuarded<Store>();
    LeaveIfReset();
    done.SetTarget();
    above.SetTarget();
    noCode.SetTarget();
}

void rSB() {
    EmitStore<&StoreEntry<u8, iopMemStore8>>(1);
}
void rSH() {
    EmitStore<&StoreEntry<u16, iopMemStore16>>(2);
}
void rSW() {
    EmitStore<&StoreEntry<u32, iopMemStore32>>(4);
}

// The unaligned forms run the interpreter's own operation.
void EmitInterpreted(IopOpHandler handler, bool writesRt, bool stores) {
    xMovMemImm(ptr32[&iopRegs.code], (s32)Code());
    iopRecFlushCall(1);
    StorePc(st.pc);
    xMovRegImm(ecx, (s32)(uptr)handler);
    CallGuarded<&InterpretEntry>();
    if (writesRt) {
        cr.ClearKnown(Rt());
        DropDest(Rt());
    }
    if (stores) LeaveIfReset();
}

void rLWL() {
    EmitInterpreted(iopMainTable[34], true, false);
}
void rLWR() {
    EmitInterpreted(iopMainTable[38], true, false);
}
void rSWL() {
    EmitInterpreted(iopMainTable[42], false, true);
}
void rSWR() {
    EmitInterpreted(iopMainTable[46], false, true);
}

// ---- branches and jumps ----

// `taken`: the path on which the branch is taken. On the other one the next instruction
// runs as the interpreter runs it, outside any delay slot.
void CompileDelaySlot(bool taken = true) {
    st.inDelaySlot = taken;
    iopRecCompileNextInstruction();
    st.inDelaySlot = false;
}

u32 JumpTarget() {
    return (st.pc & 0xF0000000) | ((Code() & 0x03FFFFFF) << 2);
}

void rJ() {
    const u32 target = JumpTarget();
    CompileDelaySlot();
    iopRecSetBranchImm(target);
}

void rJAL() {
    const u32 target = JumpTarget();
    DropDest(31);
    cr.SetKnown(31, st.pc + 4);
    CompileDelaySlot();
    iopRecSetBranchImm(target);
}

void SetBranchReg(int reg, int link) {
    st.branch = 1;
    const int slot = hostGprAlloc(esi.Id, HostGprScratch, 0, HostMode::Write);
    SyncSource(reg);
    MoveGprToReg(xRegister32(slot), reg);
    if (link > 0) {
        DropDest(link);
        cr.SetKnown(link, st.pc + 4);
    }
    CompileDelaySlot();
    HostGprSlot& s = hostGprSlots[esi.Id];
    if (s.inUse && s.type == HostGprScratch) {
        xMovRegToMem(ptr32[&iopRegs.pc], esi);
        s.inUse = 0;
    } else {
        xMovMemToReg(eax, ptr32[&hostGprScratchWord]);
        xMovRegToMem(ptr32[&iopRegs.pc], eax);
    }
    iopRecFlushCall(1);
    iopRecEmitBlockEnd(0xFFFFFFFF);
    iopRecJmpTo(iopRecDispatcher);
}

void rJR() {
    SetBranchReg(Rs(), -1);
}
void rJALR() {
    SetBranchReg(Rs(), Rd());
}

enum BranchKind { BrEq, BrNe, BrLez, BrGtz, BrLtz, BrGez };

bool Decide(BranchKind k, u32 a, u32 b) {
    switch (k) {
    case BrEq:
        return a == b;
    case BrNe:
        return a != b;
    case BrLez:
        return (s32)a <= 0;
    case BrGtz:
        return (s32)a > 0;
    case BrLtz:
        return (s32)a < 0;
    case BrGez:
        return (s32)a >= 0;
    }
    return false;
}

struct BranchSave {
    IopConstRegFile consts;
    HostGprSlot slots[8];
    u16 age;
    RecInstInfo* info;
    u32 cycles;
};

void EmitBranch(BranchKind k, bool link) {
    const int s = Rs(), t = Rt();
    const bool twoRegs = k == BrEq || k == BrNe;
    const u32 target = st.pc + (ImmS() << 2);
    const u32 after = st.pc + 4;
    if (link) {
        iopRecFlushConstReg(31);
        cr.ClearKnown(31);
        DropDest(31);
    }
    SyncSource(s);
    if (twoRegs) SyncSource(t);

    bool decided = false, taken = false;
    if (twoRegs && s == t) {
        decided = true;
        taken = k == BrEq;
    } else if (cr.IsKnown(s) && (!twoRegs || cr.IsKnown(t))) {
        decided = true;
        taken = Decide(k, cr.values[s], cr.values[t]);
    }
    if (decided) {
        if (taken && link) xMovMemImm(Gpr(31), (s32)after);
        CompileDelaySlot(taken);
        return iopRecSetBranchImm(taken ? target : after);
    }

    FlushUnusedRegs();
    xCondition cc;
    if (twoRegs) {
        if (cr.IsKnown(t))
            xCmpMemImm(Gpr(s), (s32)cr.values[t]);
        else if (cr.IsKnown(s))
            xCmpMemImm(Gpr(t), (s32)cr.values[s]);
        else {
            xMovMemToReg(eax, Gpr(s));
            xCmpRegMem(eax, Gpr(t));
        }
        cc = xcc_NE; // BEQ: to the not-taken path; BNE: to the taken path
    } else {
        xCmpMemImm(Gpr(s), 0);
        cc = k == BrLez ? xcc_LE : k == BrGtz ? xcc_G : k == BrLtz ? xcc_L : xcc_GE;
    }
    // Near form: the path jumped over holds a delay slot and a block end.
    xForwardJump toOther(4, cc);
    const bool fallTaken = k == BrEq;

    BranchSave save;
    save.consts = cr;
    std::memcpy(save.slots, hostGprSlots, sizeof(save.slots));
    save.age = hostGprAge;
    save.info = st.info;
    save.cycles = st.cycles;

    if (fallTaken && link) xMovMemImm(Gpr(31), (s32)after);
    CompileDelaySlot(fallTaken);
    iopRecSetBranchImm(fallTaken ? target : after);

    while ((uptr)CodeWritePtr & 15)
        xWrite8(0x90);
    toOther.SetTarget();
    cr = save.consts;
    std::memcpy(hostGprSlots, save.slots, sizeof(save.slots));
    hostGprAge = save.age;
    st.info = save.info;
    recCurrentInstInfo = st.info;
    st.cycles = save.cycles;
    st.pc -= 4;
    st.branch = 0;

    if (!fallTaken && link) xMovMemImm(Gpr(31), (s32)after);
    CompileDelaySlot(!fallTaken);
    iopRecSetBranchImm(fallTaken ? after : target);
}

void rBEQ() {
    EmitBranch(BrEq, false);
}
void rBNE() {
    EmitBranch(BrNe, false);
}
void rBLEZ() {
    EmitBranch(BrLez, false);
}
void rBGTZ() {
    EmitBranch(BrGtz, false);
}
void rBLTZ() {
    EmitBranch(BrLtz, false);
}
void rBGEZ() {
    EmitBranch(BrGez, false);
}
void rBLTZAL() {
    EmitBranch(BrLtz, true);
}
void rBGEZAL() {
    EmitBranch(BrGez, true);
}

// ---- system ----

void EmitException(u32 excCode) {
    const u32 addr = st.pc - 4;
    xMovMemImm(ptr32[&iopRegs.code], (s32)Code());
    StorePc(addr);
    iopRecFlushCall(1);
    xMovRegImm(ecx, (s32)excCode);
    // The delay slot of every taken branch or jump passes 1 (the entry then records the
    // branch's address), as the interpreter does.
    xMovRegImm(edx, st.inDelaySlot ? 1 : 0);
    CallGuarded<&EnterExceptionEntry>();
    xCmpMemImm(ptr32[&iopRegs.pc], (s32)addr);
    xForwardJump unchanged(1, xcc_E);
    xAluMemImm(xADD, ptr32[&iopRegs.cycle], (s32)st.cycles);
    xAluMemImm(xSUB, ptr32[&iopSliceBudget], (s32)(st.cycles * EeCyclesPerIopCycle));
    // A loop closed only by exceptions must still end the slice.
    xJccTo(xcc_LE, iopRecExitPoint);
    iopRecJmpTo(iopRecDispatcher);
    unchanged.SetTarget();
}

void rSYSCALL() {
    EmitException(IopExcCode::Syscall);
}
void rBREAK() {
    EmitException(IopExcCode::Break);
}

xIndirectOperand Cop0(int r) {
    return ptr32[&iopRegs.cp0[r]];
}

void rMFC0() {
    const int t = Rt();
    if (t == 0) return;
    cr.ClearKnown(t);
    DropDest(t);
    xMovMemToReg(eax, Cop0(Rd()));
    xMovRegToMem(Gpr(t), eax);
}

void rMTC0() {
    const int t = Rt();
    SyncSource(t);
    if (cr.IsKnown(t)) return xMovMemImm(Cop0(Rd()), (s32)cr.values[t]);
    xMovMemToReg(eax, Gpr(t));
    xMovRegToMem(Cop0(Rd()), eax);
}

void rRFE() {
    xMovMemToReg(eax, Cop0(IopCop0::Sr));
    xMovRegReg(ecx, eax);
    xAluRegImm(xAND, eax, (s32)0xFFFFFFF0);
    xAluRegImm(xAND, ecx, 0x3C);
    xShiftRegImm(xSHR, ecx, 2);
    xAluRegReg(xOR, eax, ecx);
    xMovRegToMem(Cop0(IopCop0::Sr), eax);
    iopRecFlushCall(1);
    CallGuarded<&IntcCheckEntry>();
}

void psxUNK() {
    MainConsole.WriteLine("psxUNK: %8.8x", Code());
}

void rSPECIAL() {
    iopRecSpecialTable[Code() & 63]();
}
void rREGIMM() {
    iopRecRegimmTable[Rt()]();
}
void rCOP0() {
    iopRecCop0Table[Rs()]();
}

#define U psxUNK

} // namespace

IopRecEmitter iopRecMainTable[64] = {
    rSPECIAL, rREGIMM, rJ,    rJAL,   rBEQ,  rBNE, rBLEZ, rBGTZ, // 0
    rADDI,    rADDI,   rSLTI, rSLTIU, rANDI, rORI, rXORI, rLUI,  // 8
    rCOP0,    U,       U,     U,      U,     U,    U,     U,     // 16
    U,        U,       U,     U,      U,     U,    U,     U,     // 24
    rLB,      rLH,     rLWL,  rLW,    rLBU,  rLHU, rLWR,  U,     // 32
    rSB,      rSH,     rSWL,  rSW,    U,     U,    rSWR,  U,     // 40
    U,        U,       U,     U,      U,     U,    U,     U,     // 48
    U,        U,       U,     U,      U,     U,    U,     U,     // 56
};

IopRecEmitter iopRecSpecialTable[64] = {
    rSLL,  U,      rSRL,  rSRA,  rSLLV,    U,      rSRLV, rSRAV, // 0
    rJR,   rJALR,  U,     U,     rSYSCALL, rBREAK, U,     U,     // 8
    rMFHI, rMTHI,  rMFLO, rMTLO, U,        U,      U,     U,     // 16
    rMULT, rMULTU, rDIV,  rDIVU, U,        U,      U,     U,     // 24
    rADD,  rADD,   rSUB,  rSUB,  rAND,     rOR,    rXOR,  rNOR,  // 32
    U,     U,      rSLT,  rSLTU, U,        U,      U,     U,     // 40
    U,     U,      U,     U,     U,        U,      U,     U,     // 48
    U,     U,      U,     U,     U,        U,      U,     U,     // 56
};

IopRecEmitter iopRecRegimmTable[32] = {
    rBLTZ,   rBGEZ,   U, U, U, U, U, U, // 0
    U,       U,       U, U, U, U, U, U, // 8
    rBLTZAL, rBGEZAL, U, U, U, U, U, U, // 16
    U,       U,       U, U, U, U, U, U, // 24
};

IopRecEmitter iopRecCop0Table[32] = {
    rMFC0, U, rMFC0, U, rMTC0, U, rMTC0, U, // 0: MFC0, CFC0, MTC0, CTC0
    U,     U, U,     U, U,     U, U,     U, // 8
    rRFE,  U, U,     U, U,     U, U,     U, // 16
    U,     U, U,     U, U,     U, U,     U, // 24
};

#undef U

// ---- liveness ----

void iopRecAnalyse(u32 code, RecInstInfo& cur, RecInstInfo& next) {
    auto read = [&](int r) {
        if (!(next.gprUsage[r] & RecUsage::Keep)) next.gprUsage[r] |= 0x08;
        next.gprUsage[r] |= RecUsage::Keep;
        cur.gprUsage[r] |= RecUsage::Read | RecUsage::Keep;
        RecInstInfo::AddRegAccess(next, r, false);
    };
    auto write = [&](int r) {
        cur.gprUsage[r] &= ~RecUsage::Read;
        if (!(next.gprUsage[r] & RecUsage::Keep)) next.gprUsage[r] |= 0x08;
        next.gprUsage[r] |= RecUsage::Keep;
        cur.gprUsage[r] |= RecUsage::Keep;
        RecInstInfo::AddRegAccess(next, r, true);
    };
    const int op = code >> 26, rs = (code >> 21) & 31, rt = (code >> 16) & 31,
              rd = (code >> 11) & 31, fn = code & 63;
    switch (op) {
    case 0:
        switch (fn) {
        case 15:
            return;
        case 0:
        case 2:
        case 3:
            read(rt);
            return write(rd);
        case 8:
            return read(rs);
        case 9:
            read(rs);
            return write(rd);
        case 12:
        case 13:
            RecInstInfo::Clear(cur);
            cur.otherUsage = 0;
            return;
        case 16:
            read(RecHiUsage);
            return write(rd);
        case 18:
            read(RecLoUsage);
            return write(rd);
        case 17:
            read(rs);
            return write(RecHiUsage);
        case 19:
            read(rs);
            return write(RecLoUsage);
        case 24:
        case 25:
        case 26:
        case 27:
            read(rs);
            read(rt);
            write(RecHiUsage);
            return write(RecLoUsage);
        default:
            read(rs);
            read(rt);
            return write(rd);
        }
    case 1:
        if (rt == 0 || rt == 1 || rt == 16 || rt == 17) read(rs);
        return;
    case 2:
    case 18:
        return;
    case 3:
        return write(31);
    case 4:
    case 5:
        read(rs);
        return read(rt);
    case 6:
    case 7:
        return read(rs);
    case 15:
        return write(rt);
    case 16:
        if (rs == 0 || rs == 2) return write(rt);
        if (rs == 4 || rs == 6) return read(rt);
        return;
    case 40:
    case 41:
    case 42:
    case 43:
    case 46:
        read(rt);
        return read(rs);
    default:
        read(rs);
        return write(rt);
    }
}
