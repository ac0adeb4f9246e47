// The VU's FMAC, FDIV and EFU pipelines and the micro-program step of one pair.

#include "VUpipeline.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"

namespace {

// Example across a wrap: issued at 0xFFFFFFFE, read at Cycle 1, the difference is 3, so a latency
// of 3 is due.
__fi bool Due(const VuUnitRegs& vu, u32 startCycle, u32 latency) {
    return vu.Cycle - startCycle >= latency; // unsigned: right across a wrap of Cycle
}

// The three flag words were captured at issue and replace the visible ones whole, so when several
// slots retire together the last one retired decides the flags.
__fi void RetireSlot(VuUnitRegs& vu, VuFmacSlot& slot) {
    vu.VI[VuVi::Mac].UL[0] = slot.MacFlags;
    vu.VI[VuVi::Status].UL[0] = slot.StatusFlags;
    vu.VI[VuVi::Clip].UL[0] = slot.ClipFlags;
    slot.Pending = 0;
}

__fi void RetireFdivSlot(VuUnitRegs& vu) {
    VuFdivSlot& slot = vu.FdivSlot;
    vu.VI[VuVi::Q].F[0] = slot.QValue;
    vu.VI[VuVi::Status].UL[0] = slot.StatusFlags;
    slot.Pending = 0;
}

__fi void RetireEfuSlot(VuUnitRegs& vu) {
    VuEfuSlot& slot = vu.EfuSlot;
    vu.VI[VuVi::P].F[0] = slot.PValue;
    slot.Pending = 0;
}

// FMAC and FDIV slots both write Status, so this order decides which value stays.
__fi void RetirePass(VuUnitRegs& vu) {
    vuRetireFmac(vu);
    vuRetireFdiv(vu);
    vuRetireEfu(vu);
}

// The lowest free slot. All eight pending cannot happen under the step's rules (each slot
// retires three cycles after its issue, at most two issue per cycle); should it happen,
// the oldest slot is retired and reused rather than anything outside the eight written.
VuFmacSlot& FreeFmacSlot(VuUnitRegs& vu) {
    // Slots are taken by position, not by age: a freed low slot may hold a newer issue than the
    // slots above it.
    for (VuFmacSlot& slot : vu.FmacSlots)
        if (slot.Pending != 1) return slot;
    pxAssertDebug(false, L"VU: all eight FMAC slots pending at an issue");
    VuFmacSlot* oldest = &vu.FmacSlots[0];
    // Ages are compared as distances back from Cycle, since comparing StartCycle values directly
    // would pick the wrong slot after a wrap.
    for (VuFmacSlot& slot : vu.FmacSlots)
        if (vu.Cycle - slot.StartCycle > vu.Cycle - oldest->StartCycle) oldest = &slot;
    RetireSlot(vu, *oldest);
    return *oldest;
}

// Register 0 means there is nothing to wait for. The second check sees the Cycle and the slots as
// the first stall left them.
__fi void StallOnReads(VuUnitRegs& vu, const VuInstrAnalysis& r) {
    if (r.VfRead0) vuStallOnFmacWrite(vu, r.VfRead0, r.VfRead0Xyzw);
    if (r.VfRead1) vuStallOnFmacWrite(vu, r.VfRead1, r.VfRead1Xyzw);
}

// Per unit: the running, D-stop and T-stop bits in VPU-STAT and the FBRST enables.
constexpr u32 RunningBit(unsigned unit) {
    return unit ? VuVpuStat::Vu1Running : VuVpuStat::Vu0Running;
}
constexpr u32 DStopBit(unsigned unit) {
    return unit ? VuVpuStat::Vu1DStop : VuVpuStat::Vu0DStop;
}
constexpr u32 TStopBit(unsigned unit) {
    return unit ? VuVpuStat::Vu1TStop : VuVpuStat::Vu0TStop;
}
// VU1's enables are VU0's moved up by eight bits: 0x4 becomes 0x400 here, and 0x8 becomes 0x800
// for T.
constexpr u32 DEnableBit(unsigned unit) {
    return unit ? 0x400u : 0x4u;
}
constexpr u32 TEnableBit(unsigned unit) {
    return unit ? 0x800u : 0x8u;
}

// FBRST and VPU-STAT are kept in VU0's VI registers for both units, hence vuRegs[0] whatever U is.
// A pair with both bits set and enabled raises the break twice.
template <unsigned U> void Breaks(u32 upper) {
    const u32 fbrst = vuRegs[0].VI[VuVi::Fbrst].UL[0];
    u32& vpuStat = vuRegs[0].VI[VuVi::VpuStat].UL[0];
    if ((upper & VuUpperBit::D) && (fbrst & DEnableBit(U))) {
        vpuStat |= DStopBit(U);
        vuBreakRaised(U);
    }
    if ((upper & VuUpperBit::T) && (fbrst & TEnableBit(U))) {
        vpuStat |= TStopBit(U);
        vuBreakRaised(U);
    }
}

// The drain comes first, so the last flags, Q and P are visible before the running bit drops and
// the execution unit is told.
template <unsigned U> void EndProgram(VuUnitRegs& vu) {
    vuDrainPipelines(vu);
    vuRegs[0].VI[VuVi::VpuStat].UL[0] &= ~RunningBit(U);
    vuProgramEnded(U);
}

// Code has to be set before the call: the entries take no arguments, and the forwarding ones pick
// their second-level entry from it.
__fi void ExecLower(unsigned unit, VuUnitRegs& vu, u32 lower) {
    vu.Code = lower;
    vuExecTables[unit].LowerOpTable[lower >> 25]();
}

__fi void ExecUpper(unsigned unit, VuUnitRegs& vu, u32 upper) {
    vu.Code = upper;
    vuExecTables[unit].UpperOpTable[upper & 0x3f]();
}

// The two halves of a pair without the I bit. Only a register that both halves name
// (never 0: VF00 and "no register" are the same number) is a hazard: the lower
// operation is dropped when it writes what the upper one wrote, and runs on the old
// value of a register (or Clip) that the upper one wrote and it reads, after which the
// upper's result is put back.
template <unsigned U>
__fi void ExecHalves(VuUnitRegs& vu, u32 lower, u32 upper, const VuInstrAnalysis& up,
                     const VuInstrAnalysis& lo) {
    bool drop = false;
    u32 shieldVf = 0;
    bool shieldClip = false;
    if (up.VfWrite) {
        // Only register numbers are compared, not lanes: an upper write of VF5.x drops a lower
        // write of VF5.w. A dropped half never runs, so its reads need no shield.
        if (lo.VfWrite == up.VfWrite)
            drop = true;
        else if (lo.VfRead0 == up.VfWrite || lo.VfRead1 == up.VfWrite)
            shieldVf = up.VfWrite;
    }
    if (up.ViWrite & VuUse::Clip) {
        if (lo.ViWrite & VuUse::Clip) {
            MainConsole.WriteWarning(
                "*ORLIX*: Warning, VI write to the same reg in both lower/upper cycle");
            drop = true;
        } else if (lo.ViRead & VuUse::Clip) {
            shieldClip = true;
        }
    }
    if (likely(!shieldVf && !shieldClip)) {
        ExecUpper(U, vu, upper);
        if (!drop) ExecLower(U, vu, lower);
        return;
    }
    // With only Clip shielded, shieldVf is 0 and this copies VF00; the tests below keep it from
    // being written back.
    const VuVectorReg oldVf = vu.VF[shieldVf];
    const VuIntegerReg oldClip = vu.VI[VuVi::Clip];
    ExecUpper(U, vu, upper);
    // Both can be set at once, for instance when the lower half reads the upper's VF and both
    // write Clip. The upper's results then stand.
    if (drop) return;
    const VuVectorReg newVf = vu.VF[shieldVf];
    const VuIntegerReg newClip = vu.VI[VuVi::Clip];
    // Example: VF5 holds 1 and the upper half writes 2. The lower half runs with 1 in VF5, then 2
    // is put back.
    if (shieldVf) vu.VF[shieldVf] = oldVf;
    if (shieldClip) vu.VI[VuVi::Clip] = oldClip;
    ExecLower(U, vu, lower);
    // Putting the value back loses nothing of the lower half's: had it written this register, it
    // would have been dropped.
    if (shieldVf) vu.VF[shieldVf] = newVf;
    if (shieldClip) vu.VI[VuVi::Clip] = newClip;
}

} // namespace

// Call it after the bodies have run, as it captures the staged flags. A record without a VF write
// still takes a slot to carry them; its empty lane mask means no reader stalls on it.
void vuIssueFmac(VuUnitRegs& vu, const VuInstrAnalysis& r) {
    VuFmacSlot& slot = FreeFmacSlot(vu);
    slot.Pending = 1;
    slot.Reg = r.VfWrite;
    slot.Xyzw = r.VfWrite ? r.VfWriteXyzw : 0;
    slot.StartCycle = vu.Cycle;
    slot.Latency = VuFmacLatency;
    slot.MacFlags = vu.StagedMac;
    slot.StatusFlags = vu.StagedStatus;
    slot.ClipFlags = vu.StagedClip;
}

// There is a single slot, so a result still in flight would be overwritten; the step calls
// vuWaitFdiv first.
void vuIssueFdiv(VuUnitRegs& vu, const VuInstrAnalysis& r) {
    if (!(r.ViWrite & VuUse::Q)) return;
    VuFdivSlot& slot = vu.FdivSlot;
    slot.Pending = 1;
    slot.QValue = vu.StagedQ;
    slot.StartCycle = vu.Cycle;
    slot.Latency = r.Cycles;
    slot.StatusFlags = vu.StagedStatus;
}

void vuIssueEfu(VuUnitRegs& vu, const VuInstrAnalysis& r) {
    if (!(r.ViWrite & VuUse::P)) return;
    VuEfuSlot& slot = vu.EfuSlot;
    slot.Pending = 1;
    slot.PValue = vu.StagedP;
    slot.StartCycle = vu.Cycle;
    slot.Latency = r.Cycles;
}

void vuStallOnFmacWrite(VuUnitRegs& vu, u32 reg, u32 lanes) {
    for (VuFmacSlot& slot : vu.FmacSlots) {
        if (slot.Pending && slot.Reg == reg && (slot.Xyzw & lanes)) {
            // A slot issued at cycle 10 retires at the end of the pair at 13, so 14 is the first
            // cycle at which a reader would find it gone. The stall lands on that same cycle.
            vu.Cycle = slot.StartCycle + slot.Latency + 1;
            RetireSlot(vu, slot);
            // The jump may have made other results due. A slot issued at 11 is also due at 14, and
            // its newer flags land over those just retired.
            RetirePass(vu);
            return;
        }
    }
}

// No extra cycle here, unlike the FMAC stall: a result issued at 10 with latency 7 lets the next
// instruction start at 17.
void vuWaitFdiv(VuUnitRegs& vu) {
    if (!vu.FdivSlot.Pending) return;
    vu.Cycle = vu.FdivSlot.StartCycle + vu.FdivSlot.Latency;
    RetireFdivSlot(vu);
}

void vuWaitEfu(VuUnitRegs& vu) {
    if (!vu.EfuSlot.Pending) return;
    vu.Cycle = vu.EfuSlot.StartCycle + vu.EfuSlot.Latency;
    RetireEfuSlot(vu);
}

void vuRetireFmac(VuUnitRegs& vu) {
    for (VuFmacSlot& slot : vu.FmacSlots)
        if (slot.Pending && Due(vu, slot.StartCycle, slot.Latency)) RetireSlot(vu, slot);
}

void vuRetireFdiv(VuUnitRegs& vu) {
    const VuFdivSlot& slot = vu.FdivSlot;
    if (slot.Pending && Due(vu, slot.StartCycle, slot.Latency)) RetireFdivSlot(vu);
}

void vuRetireEfu(VuUnitRegs& vu) {
    const VuEfuSlot& slot = vu.EfuSlot;
    if (slot.Pending && Due(vu, slot.StartCycle, slot.Latency)) RetireEfuSlot(vu);
}

// A pass that retires something still asks for another, and the last, empty pass counts too. One
// FMAC slot issued at 10 and drained from 10 retires at 13 and leaves Cycle at 15.
void vuDrainPipelines(VuUnitRegs& vu) {
    bool pending;
    do {
        pending = false;
        for (VuFmacSlot& slot : vu.FmacSlots) {
            if (!slot.Pending) continue;
            pending = true;
            if (Due(vu, slot.StartCycle, slot.Latency)) RetireSlot(vu, slot);
        }
        if (vu.FdivSlot.Pending) {
            pending = true;
            vuRetireFdiv(vu);
        }
        if (vu.EfuSlot.Pending) {
            pending = true;
            vuRetireEfu(vu);
        }
        vu.Cycle += 1;
    } while (pending);
}

template <unsigned U> void vuStepPair(u32 lower, u32 upper) {
    VuUnitRegs& vu = vuRegs[U];
    vu.VI[VuVi::Tpc].UL[0] += 8;
    // The countdown drops at the end of this pair and of the next, so the program ends after one
    // more pair.
    if (upper & VuUpperBit::E) vu.EBitCountdown = 2;
    if (U == 0 && (upper & VuUpperBit::M)) vu.MicroFlags |= 2;
    if (unlikely(upper & (VuUpperBit::D | VuUpperBit::T))) Breaks<U>(upper);

    VuInstrAnalysis up{};
    // The analysis entries for opcodes 0x3c to 0x3f index their group by Code, so it must hold
    // this word before the lookup.
    vu.Code = upper;
    vuAnalysisTables[U].UpperOpTable[upper & 0x3f](&up);
    if (up.Pipe == VuPipeKind::Fmac) StallOnReads(vu, up);

    if (upper & VuUpperBit::I) {
        // The lower word is I's new value; the upper operation still reads the old one.
        ExecUpper(U, vu, upper);
        vu.VI[VuVi::I].UL[0] = lower;
        if (up.Pipe == VuPipeKind::Fmac) vuIssueFmac(vu, up);
    } else {
        // The lower half is analysed before either half runs, because its stalls and the pair
        // rules must be settled first.
        VuInstrAnalysis lo{};
        vu.Code = lower;
        vuAnalysisTables[U].LowerOpTable[lower >> 25](&lo);
        if (lo.Pipe == VuPipeKind::Fmac)
            StallOnReads(vu, lo);
        else if (lo.Pipe == VuPipeKind::Fdiv)
            vuWaitFdiv(vu);
        else if (lo.Pipe == VuPipeKind::Efu)
            vuWaitEfu(vu);

        ExecHalves<U>(vu, lower, upper, up, lo);

        // Issuing waits until both halves have run, so every slot filled here captures the staged
        // values as the whole pair left them.
        if (up.Pipe == VuPipeKind::Fmac) vuIssueFmac(vu, up);
        if (lo.Pipe == VuPipeKind::Fmac)
            vuIssueFmac(vu, lo);
        else if (lo.Pipe == VuPipeKind::Fdiv)
            vuIssueFdiv(vu, lo);
        else if (lo.Pipe == VuPipeKind::Efu)
            vuIssueEfu(vu, lo);
    }

    // Retiring comes before Cycle advances: flags issued at 10 are still hidden from the pairs at
    // 11, 12 and 13 and first seen at 14.
    RetirePass(vu);

    // This replaces the TPC already advanced above. A Branch count of 2 lets one more pair run
    // before the jump; it goes before the end test so that TPC holds the target if both expire
    // together.
    if (vu.Branch && --vu.Branch == 0) vu.VI[VuVi::Tpc].UL[0] = vu.BranchPc;
    if (vu.EBitCountdown && --vu.EBitCountdown == 0) EndProgram<U>(vu);
    vu.Cycle += 1;
}

// The template's body is in this file only, so both units must be instantiated here for callers
// that see just the header.
template void vuStepPair<0>(u32, u32);
template void vuStepPair<1>(u32, u32);
