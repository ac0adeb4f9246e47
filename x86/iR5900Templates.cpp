// The EE recompiler's integer templates, its constant propagation and the GPR transfer
// helpers the instruction families build on.
//
// Sync modes as used here (HostRegCache.h): hostXmmSyncGpr 1 writes back and keeps, 2 writes
// back and releases, 0 frees (with write-back); hostMmxSyncReg 1 writes back and keeps, 0
// writes back and frees, 2 releases without writing back.

#include "iR5900Templates.h"
#include "HostRegHomes.h"
#include "iR5900.h"

void eeResetConstGprs() {
    // Only bit 0 stays set: register 0 counts as a constant, and as one that needs no store.
    eeConstRegs.isConst = 1;
    eeConstRegs.stored = 1;
}

static void DropMmxCopy(int reg) {
    hostMmxSyncReg(reg, 2);
}

// Only the flags change here; the caller fills in the value afterwards. The XMM copy is written
// back because its upper 64 bits lie outside the constant, while an MMX copy holds nothing else
// and is dropped.
void eeSetConstGpr(int reg) {
    DropMmxCopy(reg);
    hostXmmSyncGpr(reg, 2);
    // HI and LO (32 and 33) have no bit in the 32-bit masks.
    if (reg >= 32) return;
    eeConstRegs.isConst |= 1u << reg;
    eeConstRegs.stored &= ~(1u << reg);
}

// A pending constant is forgotten, not stored, so a caller that still needs the value stores it
// first.
void eeDelConstGpr(int reg) {
    if (reg < 32) eeConstRegs.isConst &= ~(1u << reg);
}

void eeFlushGpr(int reg) {
    if (reg == 0) return;
    if (eeIsConstGpr(reg)) {
        eeStoreConstGpr(reg);
        return;
    }
    hostXmmSyncGpr(reg, 1);
    hostMmxSyncReg(reg, 1);
}

void eeDeleteGpr(int reg, bool keepValue) {
    if (reg == 0) return;
    if (keepValue && eeIsConstGpr(reg)) {
        eeStoreConstGpr(reg);
        return;
    }
    eeDelConstGpr(reg);
    // Even when the value is dead, mode 2 writes the XMM copy back, which preserves the upper
    // half.
    const int mode = keepValue ? 0 : 2;
    hostXmmSyncGpr(reg, mode);
    hostMmxSyncReg(reg, mode);
}

void eeRecompileRdRsRt(EeRecFoldFn fold, EeRecEmitFn emitConstRs, EeRecEmitFn emitConstRt,
                       EeRecEmitFn emitRegs, int flags) {
    const int rs = eeRecRs(), rt = eeRecRt(), rd = eeRecRd();
    const bool writesRd = (flags & RecOperandFlags::WritesRd) != 0;
    if (writesRd && rd == 0) return;

    if (eeIsConstGpr(rs) && eeIsConstGpr(rt)) {
        // Marking rd leaves its old value in place, so fold can still read it when rd is also a
        // source.
        if (writesRd) eeSetConstGpr(rd);
        fold();
        return;
    }

    // An instruction that may leave rd unchanged needs its MMX copy written back, not dropped.
    const int m = (flags & RecOperandFlags::ReadsRd) ? 0 : 2;
    hostXmmSyncGpr(rs, 1);
    hostXmmSyncGpr(rt, 1);
    if (writesRd) hostXmmSyncGpr(rd, m);
    // Sources go home before rd is dropped: with rd equal to rs, the reverse order would lose the
    // only current value.
    hostMmxSyncReg(rs, 1);
    hostMmxSyncReg(rt, 1);
    if (writesRd) hostMmxSyncReg(rd, m);

    if (eeIsConstGpr(rs))
        emitConstRs(0);
    else if (eeIsConstGpr(rt))
        emitConstRt(0);
    else
        emitRegs(0);

    // Cleared last, because an emitter may still read rd's old constant as its rs or rt.
    if (writesRd) eeDelConstGpr(rd);
}

// dst = src op something known at compile time (the immediate or sa).
static void RecompileOneSource(int dst, int src, EeRecFoldFn fold, EeRecEmitFn emitReg) {
    if (dst == 0) return;
    if (eeIsConstGpr(src)) {
        eeSetConstGpr(dst);
        fold();
        return;
    }
    // The source is written back first here too, as dst may be the same register.
    hostXmmSyncGpr(src, 1);
    hostXmmSyncGpr(dst, 2);
    hostMmxSyncReg(src, 1);
    DropMmxCopy(dst);
    emitReg(0);
    eeDelConstGpr(dst);
}

void eeRecompileRtRsImm(EeRecFoldFn fold, EeRecEmitFn emitReg) {
    RecompileOneSource(eeRecRt(), eeRecRs(), fold, emitReg);
}

void eeRecompileRdRtSa(EeRecFoldFn fold, EeRecEmitFn emitReg) {
    RecompileOneSource(eeRecRd(), eeRecRt(), fold, emitReg);
}

// ---- GPR transfers ----

void eeStoreGprLowToMem(int reg, const xIndirectOperand& mem) {
    if (eeIsConstGpr(reg)) {
        xMovMemImm(mem, (s32)eeConstGpr(reg).UL[0]);
        return;
    }
    const int xmm = hostXmmCheck(reg, HostXmmGpr, HostMode::Read);
    if (xmm >= 0) {
        xSimdOpRegMem(hostXmmSingle[xmm] ? xOp::MOVSS_STORE : xOp::MOVD_STORE, hostXmm(xmm), mem);
        return;
    }
    const int mm = hostMmxCheck(reg, HostMode::Read);
    if (mm >= 0) {
        xMmxOpRegMem(xOp::MOVD_STORE, hostMm(mm), mem);
        hostMmxUsed = 1;
        return;
    }
    xMovMemToReg(eax, eeGprWord(reg, 0));
    xMovRegToMem(mem, eax);
}

void eeReleaseDeadRegs() {
    const EeRecCompileState& st = eeRecState;
    const RecInstInfo& next = st.pc >= st.endpc ? *st.info : st.info[1];
    for (int i = 0; i < RecGprUsageCount; ++i) {
        if (next.gprUsage[i] & RecUsage::Keep) continue;
        if (eeIsConstGpr(i)) {
            eeStoreConstGpr(i);
        } else {
            // Mode 1 keeps the copies cached; only their homes are brought up to date.
            hostMmxSyncReg(i, 1);
            hostXmmSyncGpr(i, 1);
        }
    }
    for (int s = 0; s < 8; ++s)
        if (hostXmmSlots[s].inUse && hostXmmSlots[s].type != HostXmmGpr) hostXmmFree(s);
}

// Writes only the home, so cached copies of reg must be gone beforehand. EAX = 0x80000000 gives a
// high word of 0xFFFFFFFF; EDX is overwritten.
void eeSignExtendEaxToGpr(int reg, bool highOnly) {
    xWrite8(0x99); // CDQ
    if (!highOnly) xMovRegToMem(eeGprWord(reg, 0), eax);
    xMovRegToMem(eeGprWord(reg, 1), edx);
}
