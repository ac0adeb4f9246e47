// The EE recompiler's COP0 instructions.

#include "iR5900Templates.h"
#include "iR5900.h"

#include "COP0.h"
#include "HwRegs.h"

#include "Utilities/Exceptions.h"
#include "emitter/GeneratedCode.h"

#include <cstring>

namespace {

// The map as the compiled code last saw it.
EeTlbEntry s_tlbSeen[EeTlbEntries];

// A TLB write that changed the map clears its pages' code, but constant-address accesses
// translated at compile time may still name the old host pages, in this block as in blocks
// already linked: a changed map requests a reset and execution leaves here, with the PC
// after the TLB write stored and this block's cycles so far counted; the reset runs before
// the next entry, so no stale translation runs again.
void __fastcall LeaveIfResetRequested(u32 cycles) {
    if (std::memcmp(s_tlbSeen, eeTlb, sizeof(eeTlb)) != 0) {
        std::memcpy(s_tlbSeen, eeTlb, sizeof(eeTlb));
        eeRecRequestResetFlag();
    }
    if (!eeRecResetRequested()) return;
    eeRegs.cycle += cycles;
    throw Exception::ExitCpuExecute();
}

// The TLB instructions run the interpreter's routine; they touch only COP0 and the map, so
// the block goes on with its constants.
void CallTlbRoutine(const void* routine) {
    hostGprFreeAll();
    eeFlushBeforeCall(EeFlush::Interp);
    xCallRel32(routine);
}

void TlbWrite(const void* routine) {
    CallTlbRoutine(routine);
    xMovRegImm(ecx, (s32)eeRecScaledCyclesMin1());
    xCallRel32((const void*)&xGuardedFastcall<&LeaveIfResetRequested>::Call);
}

xIndirectOperand Cop0(int rd) {
    return ptr32[&eeRegs.CP0.r[rd]];
}

u8* Jump8(xCondition cc) {
    xWrite8((u8)(0x70 | cc));
    xWrite8(0);
    return CodeWritePtr - 1;
}

void __fastcall WriteStatus(u32 value) {
    eeWriteCop0Status(value);
}

const int Cop0Debug = 24, Cop0Perf = 25;

// The performance-counter selector of MFPS/MTPS/MFPC/MTPC (bits 0-5).
enum PerfSelect { PerfPccr = 0, PerfPcr0 = 1, PerfPcr1 = 3, PerfNone = -1 };

PerfSelect PerfSelector() {
    switch (eeRegs.code & 0x3F) {
    case 0:
        return PerfPccr;
    case 1:
        return PerfPcr0;
    case 3:
        return PerfPcr1;
    default:
        return PerfNone;
    }
}

xIndirectOperand PerfCounter(PerfSelect sel) {
    return ptr32[sel == PerfPcr0 ? &eeRegs.PERF.n.pcr0 : &eeRegs.PERF.n.pcr1];
}

// The counters are brought up to date by C++; a call clobbers EAX, ECX and EDX and needs
// the guest registers in their homes.
void CallPerfUpdate() {
    eeFlushBeforeCall(EeFlush::Interp);
    xCallRel32((const void*)&xGuardedCall<&eePerfUpdate>::Call);
}

// MFC0 of register 25 into EAX; false when the selector names no register (rt keeps its
// value).
bool ReadPerf() {
    const PerfSelect sel = PerfSelector();
    if (sel == PerfNone) return false;
    if (sel == PerfPccr) {
        xMovMemToReg(eax, ptr32[&eeRegs.PERF.n.pccr]);
        return true;
    }
    CallPerfUpdate();
    xMovMemToReg(eax, PerfCounter(sel));
    return true;
}

void WritePerf(int rt) {
    const PerfSelect sel = PerfSelector();
    if (sel == PerfNone) return;
    if (sel == PerfPccr) {
        // The counters count up to now under the old control value.
        CallPerfUpdate();
        eeStoreGprLowToMem(rt, ptr32[&eeRegs.PERF.n.pccr]);
        xCallRel32((const void*)&xGuardedCall<&eeCop0CheckPerfEvents>::Call);
        return;
    }
    // Counting restarts from the written value.
    eeStoreGprLowToMem(rt, PerfCounter(sel));
    xMovMemToReg(ecx, ptr32[&eeRegs.cycle]);
    xMovRegToMem(ptr32[&eeLastPerfCycle[sel == PerfPcr0 ? 0 : 1]], ecx);
}

// ZF set when every channel DMAC_PCR selects has its DMAC_STAT bit set (BC0T's condition).
void Cop0Condition() {
    eeReleaseDeadRegs();
    hostGprFreeAll();
    xMovMemToReg(eax, ptr32[&eeHwReg32(EeHwAddr::DmacPcr)]);
    xMovRegImm(ecx, 0x3FF);
    xGroup3Reg(xNOT, eax);
    xAluRegMem(xOR, eax, ptr32[&eeHwReg32(EeHwAddr::DmacStat)]);
    xAluRegReg(xAND, eax, ecx);
    xCmpRegReg(eax, ecx);
}

// The jump to the not-taken path: taken on the condition (T) or on its absence (F).
void Bc0(bool onTrue, bool likely) {
    Cop0Condition();
    xWrite8(0x0F);
    xWrite8((u8)(0x80 | (onTrue ? xcc_NE : xcc_E)));
    s32* const operand = reinterpret_cast<s32*>(CodeWritePtr);
    xWrite32(0);
    eeCompileBranchPaths(operand, likely);
}

} // namespace

// Leaves ZF set when BC0T's condition holds.
void eeRecCop0Condition();
void eeRecCop0Condition() {
    Cop0Condition();
}

// Referenced by the linker options of x86/, so that this file's routines are linked.
void eeRecLinkCop0Family();
void eeRecLinkCop0Family() {}

void eeRec_TLBP() {
    CallTlbRoutine((const void*)&xGuardedCall<&eeInterp_TLBP>::Call);
}
void eeRec_TLBR() {
    CallTlbRoutine((const void*)&xGuardedCall<&eeInterp_TLBR>::Call);
}
void eeRec_TLBWI() {
    TlbWrite((const void*)&xGuardedCall<&eeInterp_TLBWI>::Call);
}
void eeRec_TLBWR() {
    TlbWrite((const void*)&xGuardedCall<&eeInterp_TLBWR>::Call);
}

// EI and ERET change what the event test decides (EIE, EXL, ERL) and ERET the PC: the block
// ends after them with an event test.
void eeRec_EI() {
    eeRecCallInterpBranch((const void*)&xGuardedCall<&eeInterp_EI>::Call);
}
void eeRec_ERET() {
    eeRecCallInterpBranch((const void*)&xGuardedCall<&eeInterp_ERET>::Call);
}

void eeRec_DI() {
    hostGprFreeAll();
    xMovMemToReg(eax, Cop0(12));
    xTestRegImm(eax, 0x20006); // EDI, ERL, EXL
    u8* const toClear = Jump8(xcc_NE);
    xTestRegImm(eax, 0x18); // KSU: user or supervisor mode keeps EIE
    u8* const toDone = Jump8(xcc_NE);
    xFixupJump8(toClear);
    xAluRegImm(xAND, eax, (s32)0xFFFEFFFF);
    xMovRegToMem(Cop0(12), eax);
    xFixupJump8(toDone);
}

void eeRec_MFC0() {
    const int rt = eeRecRt(), rd = eeRecRd();
    if (rd == Cop0Debug) return;
    hostGprFreeAll();
    if (rd == 9) {
        // At least 1 elapsed: two reads in the same cycle differ.
        xMovMemToReg(ecx, ptr32[&eeRegs.cycle]);
        xMovRegReg(eax, ecx);
        xAluRegMem(xSUB, eax, ptr32[&eeLastCountCycle]);
        u8* const skip = Jump8(xcc_NE);
        xAluRegImm(xADD, eax, 1);
        xFixupJump8(skip);
        xAluMemReg(xADD, Cop0(9), eax);
        xMovRegToMem(ptr32[&eeLastCountCycle], ecx);
        xMovMemToReg(eax, Cop0(9));
    } else if (rt == 0) {
        return;
    } else if (rd == Cop0Perf) {
        if (!ReadPerf()) return;
    } else {
        xMovMemToReg(eax, Cop0(rd));
    }
    if (rt == 0) return;
    eeDelConstGpr(rt);
    hostXmmSyncGpr(rt, 2);
    hostMmxSyncReg(rt, 2);
    eeSignExtendEaxToGpr(rt);
}

void eeRec_MTC0() {
    const int rt = eeRecRt(), rd = eeRecRd();
    if (rd == Cop0Debug) return;
    hostGprFreeAll();
    if (rd == Cop0Perf) {
        WritePerf(rt);
        return;
    }
    if (rd == 12) {
        eeFlushBeforeCall(EeFlush::Interp);
        eeMoveGprLowToHostReg(rt, ecx.Id);
        xCallRel32((const void*)&xGuardedFastcall<&WriteStatus>::Call);
        return;
    }
    eeMoveGprLowToHostReg(rt, eax.Id);
    if (rd == 9) {
        // Counting restarts from the written value.
        xMovMemToReg(ecx, ptr32[&eeRegs.cycle]);
        xMovRegToMem(ptr32[&eeLastCountCycle], ecx);
    }
    xMovRegToMem(Cop0(rd), eax);
}

void eeRec_BC0F() {
    Bc0(false, false);
}
void eeRec_BC0T() {
    Bc0(true, false);
}
void eeRec_BC0FL() {
    Bc0(false, true);
}
void eeRec_BC0TL() {
    Bc0(true, true);
}
