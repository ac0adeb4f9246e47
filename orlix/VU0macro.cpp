// VU0 macro mode: the COP2 decode tables, the transfers between the EE and VU0, the COP2
// branches, LQC2/SQC2, the interlock and waits, VCALLMS/VCALLMSR and the 118 operations.

#include "VU0macro.h"

#include "HwRegs.h"
#include "MxcsrScope.h"
#include "R5900Internal.h"
#include "R5900OpCodeTables.h"
#include "System/SysCpuProviders.h"
#include "VUops.h"
#include "Vtlb.h"
#include "VuExec.h"

#include "Utilities/Console.h"

using namespace EeGpr;

namespace {

VuUnitRegs& Vu0() {
    return vuRegs[0];
}
u32& Vi0(u32 index) {
    return vuRegs[0].VI[index].UL[0];
}
bool Vu0Running() {
    return (Vi0(VuVi::VpuStat) & VuVpuStat::Vu0Running) != 0;
}
constexpr u32 MBitFlag = 2; // VU0's MicroFlags bit 1
constexpr u32 VifWaitsForVu = 4;

// The COP2 operations are reached through a seam that passes no decoded word, so they cut
// their fields out of eeRegs.code.
u32 RtNum() {
    return EeField::Rt(eeRegs.code);
}
u32 FsNum() {
    return EeField::Rd(eeRegs.code);
}
bool InterlockBit() {
    return (eeRegs.code & 1) != 0;
}

// ---------------------------------------------------------------------------------------
// Waits
// ---------------------------------------------------------------------------------------

// Between slices the core thread may have been asked to pause, close or reset, and its
// check leaves execution by throwing. Nothing of the waiting instruction has happened yet,
// so pc goes back onto it (onto its branch when it sits in a delay slot, whose flag the
// leave clears) and a machine resumed later runs it again instead of skipping it.
void CheckWithPcOnInstruction() {
    if (!eeCpu || !eeCpu->CheckExecutionState) return;
    const u32 pc = eeRegs.pc, branch = eeRegs.branch;
    eeRegs.pc -= branch ? 8 : 4;
    eeRegs.branch = 0;
    eeCpu->CheckExecutionState();
    eeRegs.pc = pc;
    eeRegs.branch = branch;
}

// Runs VU0 in slices until its program ends (or, with `untilMBit`, the M-bit flag is set
// again); returns the VU0 cycles that ran.
u32 RunVu0(s32 slicePairs, bool untilMBit) {
    VuUnitRegs& vu = Vu0();
    vu.MicroFlags &= ~MBitFlag;
    const u32 start = vu.Cycle;
    VuCpuProvider& provider = vuCurrentProvider(0);
    for (;;) {
        provider.Execute(slicePairs);
        if (!Vu0Running() || (untilMBit && (vu.MicroFlags & MBitFlag))) break;
        CheckWithPcOnInstruction();
    }
    return vu.Cycle - start;
}

void WaitUncharged() {
    if (Vu0Running()) RunVu0(VuRunSlicePairs, false);
}

__fi void InterlockWhenAsked() {
    if (InterlockBit()) cop2Interlock();
}

// ---------------------------------------------------------------------------------------
// Transfers
// ---------------------------------------------------------------------------------------

void cop2QMFC2() {
    InterlockWhenAsked();
    const u32 rt = RtNum();
    if (rt == 0) return;
    std::memcpy(&eeRegs.GPR.r[rt], &Vu0().VF[FsNum()], 16);
}

void cop2QMTC2() {
    InterlockWhenAsked();
    const u32 fs = FsNum();
    if (fs == 0) return;
    std::memcpy(&Vu0().VF[fs], &eeRegs.GPR.r[RtNum()], 16);
}

void cop2CFC2() {
    InterlockWhenAsked();
    const u32 rt = RtNum();
    if (rt == 0) return;
    const u32 value = Vi0(FsNum());
    eeRegs.GPR.r[rt]._u32[0] = value;
    eeRegs.GPR.r[rt]._u32[1] = (value & 0x80000000u) ? 0xFFFFFFFFu : 0;
}

void WriteFbrst(u32 value) {
    Vi0(VuVi::Fbrst) = value & 0xC0C; // only the stop enables are kept
    if (value & 0x001) MainConsole.WriteError("fixme: VU0 Force Break");
    if (value & 0x002) vu0ResetRegs();
    if (value & 0x100) MainConsole.WriteError("fixme: VU1 Force Break");
    if (value & 0x200) vu1ResetRegs();
}

void cop2CTC2() {
    InterlockWhenAsked();
    const u32 fs = FsNum();
    const u32 value = eeRegs.GPR.r[RtNum()]._u32[0];
    switch (fs) {
    case 0:
    case VuVi::Mac:
    case VuVi::Tpc:
    case VuVi::VpuStat:
        return; // read-only here
    case VuVi::Fbrst:
        WriteFbrst(value);
        return;
    case VuVi::Cmsar1:
        // A byte address as written; the slot keeps its value.
        if (!(Vi0(VuVi::VpuStat) & VuVpuStat::Vu1Running)) vu1ExecMicro(value & 0xffff);
        return;
    default:
        // Status and Clip: the slot only; the next operation computes from its own flags.
        Vi0(fs) = value;
    }
}

// ---------------------------------------------------------------------------------------
// Branches: taken while VU1 runs (BC2T) or is idle (BC2F)
// ---------------------------------------------------------------------------------------

bool Vu1Running() {
    return (Vi0(VuVi::VpuStat) & VuVpuStat::Vu1Running) != 0;
}

void Bc2(bool taken, bool likely) {
    if (taken) MainConsole.WriteLine("VU0 Macro Branch");
    eeInterpCopBranch(taken, likely);
}

void cop2BC2F() {
    Bc2(!Vu1Running(), false);
}
void cop2BC2T() {
    Bc2(Vu1Running(), false);
}
void cop2BC2FL() {
    Bc2(!Vu1Running(), true);
}
void cop2BC2TL() {
    Bc2(Vu1Running(), true);
}

// ---------------------------------------------------------------------------------------
// The operations: VU0's micro bodies on the EE word, results published at once
// ---------------------------------------------------------------------------------------

// The bodies leave their flags and Q staged for micro mode's pipelines; macro mode has
// none and publishes them with the result, so the next instruction sees them.
void PublishNothing(VuUnitRegs&) {}
void PublishFmac(VuUnitRegs& vu) {
    vu.VI[VuVi::Status].UL[0] = vu.StagedStatus;
    vu.VI[VuVi::Mac].UL[0] = vu.StagedMac;
}
void PublishFdiv(VuUnitRegs& vu) {
    vu.VI[VuVi::Q].F[0] = vu.StagedQ;
    vu.VI[VuVi::Status].UL[0] = vu.StagedStatus;
}

template <VuExecFn Body, void (*Publish)(VuUnitRegs&)> void MacroOp() {
    ScopedNearestMxcsr nearest;
    VuUnitRegs& vu = Vu0();
    vu.Code = eeRegs.code;
    Body();
    Publish(vu);
}

// VNOP and VWAITQ: Q is never pending in macro mode.
void MacroNothing() {
    Vu0().Code = eeRegs.code;
}

void cop2Special1Dispatch();
void cop2Special2Dispatch();
void cop2Bc2Dispatch();

} // namespace

// ---------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------

#define F(op) MacroOp<vuExec##op<0>, PublishFmac>
#define Q(op) MacroOp<vuExec##op<0>, PublishFdiv>
#define P(op) MacroOp<vuExec##op<0>, PublishNothing>
#define U cop2Unassigned
#define X4(kind, op) kind(op##x), kind(op##y), kind(op##z), kind(op##w)

// clang-format off
const Cop2Handler Cop2Table[32] = {
    U, cop2QMFC2, cop2CFC2, U, U, cop2QMTC2, cop2CTC2, U,
    cop2Bc2Dispatch, U, U, U, U, U, U, U,
    cop2Special1Dispatch, cop2Special1Dispatch, cop2Special1Dispatch, cop2Special1Dispatch,
    cop2Special1Dispatch, cop2Special1Dispatch, cop2Special1Dispatch, cop2Special1Dispatch,
    cop2Special1Dispatch, cop2Special1Dispatch, cop2Special1Dispatch, cop2Special1Dispatch,
    cop2Special1Dispatch, cop2Special1Dispatch, cop2Special1Dispatch, cop2Special1Dispatch,
};

const Cop2Handler Cop2Bc2Table[32] = {
    cop2BC2F, cop2BC2T, cop2BC2FL, cop2BC2TL, U, U, U, U,
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
};

const Cop2Handler Cop2Special1Table[64] = {
    X4(F, ADD), X4(F, SUB), X4(F, MADD), X4(F, MSUB),                  // 0x00
    X4(P, MAX), X4(P, MINI), X4(F, MUL), F(MULq), P(MAXi), F(MULi), P(MINIi), // 0x10
    F(ADDq), F(MADDq), F(ADDi), F(MADDi), F(SUBq), F(MSUBq), F(SUBi), F(MSUBi), // 0x20
    F(ADD), F(MADD), F(MUL), P(MAX), F(SUB), F(MSUB), F(OPMSUB), P(MINI),
    P(IADD), P(ISUB), P(IADDI), U, P(IAND), P(IOR), U, U,               // 0x30
    cop2VCALLMS, cop2VCALLMSR, U, U,
    cop2Special2Dispatch, cop2Special2Dispatch, cop2Special2Dispatch, cop2Special2Dispatch,
};

const Cop2Handler Cop2Special2Table[128] = {
    X4(F, ADDA), X4(F, SUBA), X4(F, MADDA), X4(F, MSUBA),              // 0x00
    P(ITOF0), P(ITOF4), P(ITOF12), P(ITOF15), P(FTOI0), P(FTOI4), P(FTOI12), P(FTOI15), // 0x10
    X4(F, MULA), F(MULAq), P(ABS), F(MULAi), P(CLIP),
    F(ADDAq), F(MADDAq), F(ADDAi), F(MADDAi), F(SUBAq), F(MSUBAq), F(SUBAi), F(MSUBAi), // 0x20
    F(ADDA), F(MADDA), F(MULA), U, F(SUBA), F(MSUBA), F(OPMULA), MacroNothing,
    P(MOVE), P(MR32), U, U, P(LQI), P(SQI), P(LQD), P(SQD),            // 0x30
    Q(DIV), Q(SQRT), Q(RSQRT), MacroNothing, P(MTIR), P(MFIR), P(ILWR), P(ISWR),
    P(RNEXT), P(RGET), P(RINIT), P(RXOR),                               // 0x40
    U, U, U, U, U, U, U, U, U, U, U, U,
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,                     // 0x50
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,                     // 0x60
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,                     // 0x70
};
// clang-format on

#undef F
#undef Q
#undef P
#undef U
#undef X4

namespace {

void cop2Bc2Dispatch() {
    Cop2Bc2Table[EeField::Rt(eeRegs.code)]();
}
void cop2Special1Dispatch() {
    Cop2Special1Table[eeRegs.code & 0x3F]();
}
void cop2Special2Dispatch() {
    Cop2Special2Table[((eeRegs.code >> 4) & 0x7C) | (eeRegs.code & 3)]();
}

} // namespace

void cop2Unassigned() {}

// ---------------------------------------------------------------------------------------
// Interlock, waits and starts
// ---------------------------------------------------------------------------------------

void cop2Interlock() {
    if (!Vu0Running()) return;
    eeRegs.cycle += 2 * RunVu0(Cop2InterlockSlicePairs, true);
}

void vu0WaitFinishCharged() {
    if (!Vu0Running()) return;
    eeRegs.cycle += 2 * RunVu0(VuRunSlicePairs, false);
}

void cop2VCALLMS() {
    WaitUncharged();
    vu0ExecMicro(((eeRegs.code >> 6) & 0x7FFF) * 8); // imm15: bits 20..6
}

void cop2VCALLMSR() {
    WaitUncharged();
    vu0ExecMicro((Vi0(VuVi::Cmsar0) & 0xffff) * 8);
}

// ---------------------------------------------------------------------------------------
// LQC2 and SQC2 (never interlocked)
// ---------------------------------------------------------------------------------------

// ft 0 still reads, so a handler page's read handler runs; the quadword is dropped.
void __fastcall eeInterpOp_LQC2(const EeDecodedOp& op) {
    alignas(16) u128 scratch;
    const u32 ft = RtNum(op);
    VtlbRead128(EffectiveAddress(op) & ~0xFu,
                ft != 0 ? reinterpret_cast<mem128_t*>(&Vu0().VF[ft]) : &scratch);
}

void __fastcall eeInterpOp_SQC2(const EeDecodedOp& op) {
    VtlbWrite128(EffectiveAddress(op) & ~0xFu,
                 reinterpret_cast<const mem128_t*>(&Vu0().VF[RtNum(op)]));
}
