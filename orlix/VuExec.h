#pragma once

// Running VU micro programs in the interpreter: the pair step at TPC, the run loop behind
// the interpreter providers, the starts, waits and resets of both units, and VU1's
// XGKICK packet.
//
// VU1 programs run to their end when started; VU0 runs a first slice and is caught up at
// every EE event test by its provider's ExecuteBlock. A program without an E bit never
// ends: the waits run it in slices and between them let the core thread act on pause,
// close and reset requests.
//
// Everything here runs on the core thread.

#include "VuRegs.h"

class VuCpuProvider;

// Pairs of one Execute call of the starts and waits (VU1), and of the waits (VU0).
constexpr s32 VuRunSlicePairs = 3000000;
// Slices a savestate lets running programs have before it saves them as they stand.
constexpr u32 VuSaveStateSlices = 10;
// The slices in force (VuSaveStateSlices unless a test that needs only the bound lowers it).
extern u32 vuSaveStateSlices;

// One pair at the unit's TPC, which the caller has masked to micro memory; the step adds
// 8 to TPC without a mask and counts the pair in the unit's Cycle.
void vu0StepPair();
void vu1StepPair();

// What the interpreter providers run: Step masks TPC and runs one pair; Execute runs up to
// `pairs` pairs while the unit runs, and one more when it finds the unit stopped with a
// branch or end countdown still pending (0 or less runs nothing).
void vuInterpStep(u32 unit);
void vuInterpExecute(u32 unit, s32 pairs);
// Whether the unit's program runs (its VPU-STAT bit); inline, as every EE event test asks it.
inline bool vuIsRunning(u32 unit) {
    const u32 bit = unit ? VuVpuStat::Vu1Running : VuVpuStat::Vu0Running;
    return (vuRegs[0].VI[VuVi::VpuStat].UL[0] & bit) != 0;
}

// Start a program at a byte address of micro memory, or at the current TPC for
// 0xffffffff. VU0 waits for a running program first and then runs its start slice
// through the current provider's ExecuteBlock; VU1 waits, marks VIF1 as waiting and runs
// one slice.
void vu0ExecMicro(u32 addr);
void vu1ExecMicro(u32 addr);
// Return once the unit's program has ended.
void vu0WaitFinish();
void vu1WaitFinish();
// Stop the unit: its VIF wait bit, its VPU-STAT byte and its FBRST byte are cleared; TPC,
// the countdowns and the pipelines keep their state.
void vu0ResetRegs();
void vu1ResetRegs();

// For the savestate: gives running programs a bounded time to end; one still running then
// is reported and saved as it stands.
void vuFinishRunningPrograms();

// VU1's XGKICK from VU1 data byte address `start`: the GIF packet found there (with one
// wrap to address 0) goes to the GS over PATH1 as one packet.
void vu1XgkickTransfer(u32 start);

// The provider whose operations the starts use (the pack's current one, else the
// interpreter's).
VuCpuProvider& vuCurrentProvider(u32 unit);
