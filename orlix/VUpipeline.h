#pragma once

// The VU's result pipelines and the micro-program step of one instruction pair.
//
// The operation bodies write VF, VI and data memory at once; what the pipelines delay is
// the flag words (MAC, Status, Clip), Q and P, which a body leaves staged in its block.
// After a pair has run the step issues the staged values into a slot; they become visible
// when the slot retires, measured against the unit's Cycle by unsigned difference so that
// the counter may wrap. An FMAC-class reader of a VF register with a pending write, and a
// second FDIV or EFU instruction, make Cycle jump forward to the result.
//
// Everything here runs on the thread that executes the VUs; the slots need no lock.

#include "VUops.h"

// An FMAC slot always retires three cycles after its issue.
constexpr u32 VuFmacLatency = 3;

// Fills the lowest free FMAC slot with the staged flags and the record's VF write.
void vuIssueFmac(VuUnitRegs& vu, const VuInstrAnalysis& record);
// Issue the FDIV (EFU) slot when the record writes Q (P); WAITQ and WAITP issue nothing.
void vuIssueFdiv(VuUnitRegs& vu, const VuInstrAnalysis& record);
void vuIssueEfu(VuUnitRegs& vu, const VuInstrAnalysis& record);

// Before an FMAC-class instruction that reads lanes of VF[reg] (reg not 0): the first
// pending write of those lanes moves Cycle to its completion + 1 and retires.
void vuStallOnFmacWrite(VuUnitRegs& vu, u32 reg, u32 lanes);
// Before an FDIV-class (EFU-class) instruction: completes the result in flight.
void vuWaitFdiv(VuUnitRegs& vu);
void vuWaitEfu(VuUnitRegs& vu);

// The retire pass, in this order: the due FMAC slots (the highest one's flags stay), then
// the FDIV slot (its Status over theirs), then the EFU slot.
void vuRetireFmac(VuUnitRegs& vu);
void vuRetireFdiv(VuUnitRegs& vu);
void vuRetireEfu(VuUnitRegs& vu);

// Retires everything still pending, advancing Cycle as far as needed and always by at
// least one. At a program's end and before VU1's XGKICK.
void vuDrainPipelines(VuUnitRegs& vu);

// ---------------------------------------------------------------------------------------
// The pair step
// ---------------------------------------------------------------------------------------
//
// Runs one pair whose words the caller fetched at TPC (the caller also masks TPC to the
// micro memory before the fetch): advances TPC by 8, handles the E, M, D and T bits,
// analyses both halves, stalls and waits, runs the upper and then the lower operation
// with the pair rules, issues and retires the slots, counts the branch and end-of-program
// countdowns down and adds 1 to Cycle. The caller holds a ScopedNearestMxcsr for its run.
template <unsigned Unit> void vuStepPair(u32 lower, u32 upper);

// What the step hands to the VU execution unit (VuExec.cpp).
// The program has ended: the step has drained the pipelines and cleared the unit's running
// bit in VPU-STAT. Clears the wait bit of the unit's VIF.
void vuProgramEnded(unsigned unit);
// An enabled D or T break has set its stop bit in VPU-STAT: raises the unit's EE interrupt
// (6 for VU0, 7 for VU1). The program goes on.
void vuBreakRaised(unsigned unit);
