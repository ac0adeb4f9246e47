#pragma once

// VU0 as the EE's coprocessor 2 ("macro mode"): one EE word names VU0 registers and one VU
// operation, carried out at once on VU0's block between two EE instructions.
//
// The EE interpreter reaches the COP2 handlers through Cop2Table (by bits 25..21), LQC2 and
// SQC2 through its own opcode records. The operations run the
// same bodies as VU0's micro programs and publish their flags, Q and Status at once:
// macro mode has no pipeline. Everything here runs on the core thread.

#include "Utilities/Dependencies.h"

using Cop2Handler = void (*)();

// Bits 25..21; SPECIAL2 is indexed by (bits 10..6 << 2) | bits 1..0.
extern const Cop2Handler Cop2Table[32];
extern const Cop2Handler Cop2Bc2Table[32];
extern const Cop2Handler Cop2Special1Table[64];
extern const Cop2Handler Cop2Special2Table[128];

// Unassigned encodings: nothing happens and nothing is logged.
void cop2Unassigned();

// Lets a running VU0 program catch up before a transfer with the interlock bit: slices of
// Cop2InterlockSlicePairs until it ends or sets the M-bit flag again; the EE is charged
// twice the VU0 cycles that ran.
constexpr s32 Cop2InterlockSlicePairs = 6144;
void cop2Interlock();
// Runs VU0's program to its end and charges the EE twice the VU0 cycles that ran.
void vu0WaitFinishCharged();
// Wait for VU0's program, then start one at imm15 x 8 or at (CMSAR0 & 0xffff) x 8.
void cop2VCALLMS();
void cop2VCALLMSR();
