#include "VuExec.h"

#include "Hw.h"
#include "HwRegs.h"
#include "MxcsrScope.h"
#include "R5900.h"
#include "System/SysCpuProviders.h"
#include "VUpipeline.h"

#include "Utilities/Console.h"

#include <cstring>

namespace {

constexpr u32 VifWaitsForVu = 1u << 2; // VIFn_STAT: the VIF waits for its VU

u32& VpuStat() {
    return vuRegs[0].VI[VuVi::VpuStat].UL[0];
}
u32& Fbrst() {
    return vuRegs[0].VI[VuVi::Fbrst].UL[0];
}
constexpr u32 RunningBit(u32 unit) {
    return unit ? VuVpuStat::Vu1Running : VuVpuStat::Vu0Running;
}
u32& VifStat(u32 unit) {
    return eeHwReg32(unit ? EeHwAddr::Vif1Stat : EeHwAddr::Vif0Stat);
}
constexpr u32 TpcMask(u32 unit) {
    return unit ? 0x3fff : 0xfff;
}

template <unsigned U> __fi void StepAtTpc() {
    VuUnitRegs& vu = vuRegs[U];
    u32 lower, upper;
    // TPC is masked to the micro memory, which holds whole pairs.
    std::memcpy(&lower, vu.MicroMem + vu.VI[VuVi::Tpc].UL[0], 4);
    std::memcpy(&upper, vu.MicroMem + vu.VI[VuVi::Tpc].UL[0] + 4, 4);
    vuStepPair<U>(lower, upper);
}

template <unsigned U> __fi void MaskAndStep() {
    vuRegs[U].VI[VuVi::Tpc].UL[0] &= TpcMask(U);
    StepAtTpc<U>();
}

template <unsigned U> void RunPairs(s32 pairs) {
    if (pairs <= 0) return;
    const VuUnitRegs& vu = vuRegs[U];
    ScopedNearestMxcsr nearest;
    while (pairs > 0) {
        if (!(VpuStat() & RunningBit(U))) {
            // Stopped (at its end or by a reset) with a delay slot still to come.
            if (vu.Branch || vu.EBitCountdown) MaskAndStep<U>();
            return;
        }
        MaskAndStep<U>();
        --pairs;
    }
}

// The starts run through the pack's current providers; before a pack has chosen (or
// without one) the interpreters serve, so a started program always runs.
Vu0InterpreterProvider& FallbackVu0() {
    static Vu0InterpreterProvider provider;
    return provider;
}
Vu1InterpreterProvider& FallbackVu1() {
    static Vu1InterpreterProvider provider;
    return provider;
}

// Between two slices of a program that has not ended the core thread may have been asked
// to pause, close or reset; the EE implementation's check leaves execution for it.
void CheckBetweenSlices() {
    if (eeCpu && eeCpu->CheckExecutionState) eeCpu->CheckExecutionState();
}

void RunToEnd(u32 unit) {
    VuCpuProvider& provider = vuCurrentProvider(unit);
    for (;;) {
        provider.Execute(VuRunSlicePairs);
        if (!vuIsRunning(unit)) return;
        CheckBetweenSlices();
    }
}

} // namespace

void vuProgramEnded(unsigned unit) {
    VifStat(unit) &= ~VifWaitsForVu;
}

void vuBreakRaised(unsigned unit) {
    hwIntcRaise(unit ? 7 : 6);
}

void vu0StepPair() {
    StepAtTpc<0>();
}
void vu1StepPair() {
    StepAtTpc<1>();
}

void vuInterpStep(u32 unit) {
    ScopedNearestMxcsr nearest;
    if (unit)
        MaskAndStep<1>();
    else
        MaskAndStep<0>();
}

void vuInterpExecute(u32 unit, s32 pairs) {
    if (unit)
        RunPairs<1>(pairs);
    else
        RunPairs<0>(pairs);
}

VuCpuProvider& vuCurrentProvider(u32 unit) {
    if (unit) return CpuVU1 ? *CpuVU1 : FallbackVu1();
    return CpuVU0 ? *CpuVU0 : FallbackVu0();
}

void vu0ExecMicro(u32 addr) {
    if (vuIsRunning(0)) {
        DiagConsole.WriteWarning("vu0ExecMicro > Stalling for previous microprogram to finish");
        vu0WaitFinish();
    }
    VpuStat() = (VpuStat() & ~0xffu) | VuVpuStat::Vu0Running;
    if (addr != 0xffffffff) vuRegs[0].VI[VuVi::Tpc].UL[0] = addr;
    vuCurrentProvider(0).ExecuteBlock(true);
}

void vu1ExecMicro(u32 addr) {
    vu1WaitFinish();
    VifStat(1) |= VifWaitsForVu;
    VpuStat() = (VpuStat() & ~0xff00u) | VuVpuStat::Vu1Running;
    if (addr != 0xffffffff) vuRegs[1].VI[VuVi::Tpc].UL[0] = addr;
    // A program that has not ended after one slice is finished by the next wait.
    vuCurrentProvider(1).Execute(VuRunSlicePairs);
}

void vu0WaitFinish() {
    if (!vuIsRunning(0)) return;
    vuRegs[0].MicroFlags &= ~2u; // the M bit no longer holds back the wait
    RunToEnd(0);
}

void vu1WaitFinish() {
    if (!vuIsRunning(1)) return;
    RunToEnd(1);
}

void vu0ResetRegs() {
    VifStat(0) &= ~VifWaitsForVu;
    VpuStat() &= ~0xffu;
    Fbrst() &= ~0xffu;
}

void vu1ResetRegs() {
    VifStat(1) &= ~VifWaitsForVu;
    VpuStat() &= ~0xff00u;
    Fbrst() &= ~0xff00u;
}

u32 vuSaveStateSlices = VuSaveStateSlices;

void vuFinishRunningPrograms() {
    // The save runs outside execution, where nothing could act on a stop request, so a
    // program that never ends gets a bounded number of slices instead of the core thread.
    for (u32 unit = 0; unit < 2; ++unit) {
        VuCpuProvider& provider = vuCurrentProvider(unit);
        for (u32 slice = 0; slice < vuSaveStateSlices && vuIsRunning(unit); ++slice)
            provider.Execute(VuRunSlicePairs);
        if (vuIsRunning(unit))
            MainConsole.WriteWarning(
                "VU%u program still running after %u pairs; the state is saved as it stands", unit,
                vuSaveStateSlices * (u32)VuRunSlicePairs);
    }
}
