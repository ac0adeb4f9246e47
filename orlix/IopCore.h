#pragma once

// The IOP's register file as the system core reads it: the general registers, the program
// counter and the cycle counter (the trace prefix of the IOP sources). The IOP unit owns the
// record and runs it; until it exists the record simply stays at its reset contents.

#include "Utilities/Dependencies.h"

struct IopCoreRegs {
    u32 GPR[32]; // in register order
    u32 pc;      // address of the next instruction
    u32 cycle;   // IOP cycle counter; wraps
};

extern IopCoreRegs iopRegs;
