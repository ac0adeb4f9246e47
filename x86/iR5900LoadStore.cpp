// The EE recompiler's loads and stores: every access goes through the EE memory map, by a
// compile-time translation when the base register is a known constant, by the run-time
// lookup otherwise. The routines start with the full flush, so the accesses work on the
// guest homes in EeCoreRegs and nothing stays cached across them; the unaligned forms run
// the interpreter's routine.

#include "iR5900Templates.h"
#include "iR5900.h"
#include "iR5900LoadStore.h"

#include "VtlbGen.h"
#include "FPU.h"
#include "VuRegs.h"

// The destination of LD, LQ and LQC2 into r0 or VF0: the access still runs (a handler
// page's read keeps its side effects) and its data lands here, where nothing reads it.
// Referenced by the linker options of x86/, so that this file's routines are linked.
__aligned16 u8 eeRecScratchQuad[16];

namespace {

const u32 FlushAll = 0x7FF;

u8* GprHome(int reg) {
    return reinterpret_cast<u8*>(&eeRegs.GPR.r[reg]);
}

// The base register's value + offset into ECX; the low four bits cleared for quadwords.
void RunTimeAddress(bool quad) {
    eeMoveGprLowToHostReg(eeRecRs(), ecx.Id);
    if (eeRecImm() != 0) xAluRegImm(xADD, ecx, eeRecImm());
    if (quad) xAluRegImm(xAND, ecx, (s32)0xFFFFFFF0);
}

bool ConstBase() {
    return eeIsConstGpr(eeRecRs());
}

u32 ConstAddress(bool quad) {
    const u32 a = eeConstGpr(eeRecRs()).UL[0] + (u32)eeRecImm();
    return quad ? a & ~0xFu : a;
}

// The x86 cache may hold EDX; it is written back before the routine sets EDX, which the
// flush then leaves alone.
void FreeX86() {
    hostGprFreeAll();
}

} // namespace

void eeRecPrepareLoadDest(int reg) {
    if (reg != 0) eeDelConstGpr(reg);
}

void eeRecLoad(VtlbAccessSize size, bool sign) {
    const int rt = eeRecRt();
    FreeX86();
    eeFlushBeforeCall(FlushAll);
    const bool constant = ConstBase();
    const u32 addr = constant ? ConstAddress(false) : 0;
    if (!constant) RunTimeAddress(false);
    eeRecPrepareLoadDest(rt);
    if (constant)
        VtlbGenConstRead(size, sign, addr);
    else
        VtlbGenDynamicRead(size, sign);
    if (rt == 0) return;
    // The 8- and 16-bit reads come extended into EAX; the high word follows the same rule.
    if (sign) {
        eeSignExtendEaxToGpr(rt);
        return;
    }
    xMovRegToMem(eeGprWord(rt, 0), eax);
    xMovMemImm(eeGprWord(rt, 1), 0);
}

void eeRecLoadWide(VtlbAccessSize size) {
    const int rt = eeRecRt();
    const bool quad = size == VtlbSize128;
    FreeX86();
    xMovRegImm(edx, (s32)(uptr)(rt ? GprHome(rt) : eeRecScratchQuad));
    eeFlushBeforeCall(FlushAll);
    const bool constant = ConstBase();
    const u32 addr = constant ? ConstAddress(quad) : 0;
    if (!constant) RunTimeAddress(quad);
    eeRecPrepareLoadDest(rt);
    if (constant)
        VtlbGenConstRead128(size, addr);
    else
        VtlbGenDynamicReadWide(size);
}

void eeRecStore(VtlbAccessSize size) {
    const int rt = eeRecRt();
    const bool wide = size == VtlbSize64 || size == VtlbSize128;
    FreeX86();
    if (wide) {
        if (rt != 0) {
            eeStoreConstGpr(rt);
            hostXmmSyncGpr(rt, 0);
            hostMmxSyncReg(rt, 0);
        }
        // GPR[0] holds zero: SD and SQ of r0 store zeros.
        xMovRegImm(edx, (s32)(uptr)GprHome(rt));
    } else {
        eeMoveGprLowToHostReg(rt, edx.Id);
    }
    eeFlushBeforeCall(FlushAll);
    if (ConstBase()) {
        VtlbGenConstWrite(size, ConstAddress(size == VtlbSize128));
        return;
    }
    RunTimeAddress(size == VtlbSize128);
    VtlbGenDynamicWrite(size);
}

namespace {

// The FPU and VU0 transfers read the base from its home, always at run time.
void HomeAddress(bool quad) {
    eeFlushBeforeCall(FlushAll);
    xMovMemToReg(ecx, eeGprWord(eeRecRs(), 0));
    if (eeRecImm() != 0) xAluRegImm(xADD, ecx, eeRecImm());
    // A quadword copy through MOVAPS faults on an address that is not a multiple of 16,
    // and that fault cannot be told from a crash: the low bits go, as the interpreter's do.
    if (quad) xAluRegImm(xAND, ecx, (s32)0xFFFFFFF0);
}

u8* Vf(int reg) {
    return reinterpret_cast<u8*>(&vuRegs[0].VF[reg]);
}

// The unaligned forms: the interpreter's routine merges the bytes; a load's destination
// is known only at run time afterwards.
void Unaligned(bool load) {
    FreeX86();
    eeFlushBeforeCall(FlushAll);
    if (load) eeRecPrepareLoadDest(eeRecRt());
    eeRecInterpFallback(eeDecodeLeaf());
}

} // namespace

void eeRec_LB() {
    eeRecLoad(VtlbSize8, true);
}
void eeRec_LBU() {
    eeRecLoad(VtlbSize8, false);
}
void eeRec_LH() {
    eeRecLoad(VtlbSize16, true);
}
void eeRec_LHU() {
    eeRecLoad(VtlbSize16, false);
}
void eeRec_LW() {
    eeRecLoad(VtlbSize32, true);
}
void eeRec_LWU() {
    eeRecLoad(VtlbSize32, false);
}
void eeRec_LD() {
    eeRecLoadWide(VtlbSize64);
}
void eeRec_LQ() {
    eeRecLoadWide(VtlbSize128);
}
void eeRec_SB() {
    eeRecStore(VtlbSize8);
}
void eeRec_SH() {
    eeRecStore(VtlbSize16);
}
void eeRec_SW() {
    eeRecStore(VtlbSize32);
}
void eeRec_SD() {
    eeRecStore(VtlbSize64);
}
void eeRec_SQ() {
    eeRecStore(VtlbSize128);
}

void eeRec_LWC1() {
    FreeX86();
    HomeAddress(false);
    VtlbGenDynamicRead(VtlbSize32, false);
    xMovRegToMem(ptr32[&fpuRegs.fpr[EeField::Rt(eeRegs.code)]], eax);
}
void eeRec_SWC1() {
    FreeX86();
    HomeAddress(false);
    xMovMemToReg(edx, ptr32[&fpuRegs.fpr[EeField::Rt(eeRegs.code)]]);
    VtlbGenDynamicWrite(VtlbSize32);
}
void eeRec_LQC2() {
    const int ft = eeRecRt();
    FreeX86();
    HomeAddress(true);
    xMovRegImm(edx, (s32)(uptr)(ft ? Vf(ft) : eeRecScratchQuad));
    VtlbGenDynamicReadWide(VtlbSize128);
}
void eeRec_SQC2() {
    FreeX86();
    HomeAddress(true);
    xMovRegImm(edx, (s32)(uptr)Vf(eeRecRt()));
    VtlbGenDynamicWrite(VtlbSize128);
}

void eeRec_LWL() {
    Unaligned(true);
}
void eeRec_LWR() {
    Unaligned(true);
}
void eeRec_LDL() {
    Unaligned(true);
}
void eeRec_LDR() {
    Unaligned(true);
}
void eeRec_SWL() {
    Unaligned(false);
}
void eeRec_SWR() {
    Unaligned(false);
}
void eeRec_SDL() {
    Unaligned(false);
}
void eeRec_SDR() {
    Unaligned(false);
}
