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

void TlbWrite() {
    eeRecInterpFallback(eeDecodeLeaf());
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

// The debug (24) and performance-counter (25) registers keep the interpreter's handling.
bool Delegated(int rd) {
    return rd == 24 || rd == 25;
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

void eeRec_TLBWI() {
    TlbWrite();
}
void eeRec_TLBWR() {
    TlbWrite();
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
    if (Delegated(rd)) {
        eeRecInterpFallback(eeDecodeLeaf());
        return;
    }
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
    } else {
        if (rt == 0) return;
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
    if (Delegated(rd)) {
        eeRecInterpFallback(eeDecodeLeaf());
        return;
    }
    hostGprFreeAll();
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
