#pragma once

// The IOP interpreter: R3000A (MIPS I) code one instruction at a time on iopRegs, through
// the IOP memory map only. It differs from the hardware on purpose in a few places: no
// overflow or address-error exceptions, no load delay slot (a loaded value is visible to
// the next instruction), no coprocessor 2, branch-and-link links only when taken, and a
// J to a module import stub may be taken over by the module hooks.

#include "IopCore.h"

typedef void (*IopOpHandler)();

extern bool iopInDelaySlot; // the instruction in a branch delay slot is executing
extern bool iopBlockEnded;  // a branch or jump was taken since ExecuteBlock last looked

// Fetch and execute the instruction at pc.
void iopIntExecuteOne();
// Run the delay slot and complete a taken branch or jump to target.
void iopIntDoBranch(u32 target);
// Every table index that names no instruction: logs the opcode word, does nothing else.
void iopIntUnimplemented();

// The opcode tables (main by bits 31-26; SPECIAL by 5-0; REGIMM by 20-16; COP0 by 25-21;
// COP2 by 5-0, whose entry 0 leads to COP2 basic by 25-21).
extern const IopOpHandler iopMainTable[64];
extern const IopOpHandler iopSpecialTable[64];
extern const IopOpHandler iopRegimmTable[32];
extern const IopOpHandler iopCop0Table[32];
extern const IopOpHandler iopCop2Table[64];
extern const IopOpHandler iopCop2BasicTable[32];
