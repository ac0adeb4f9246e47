#pragma once

// The IOP's register file. The IOP unit owns the record and runs it; until it exists the
// record simply stays at its reset contents. The layout is fixed: the savestate writes the
// record whole and recompiled code addresses its fields directly. The system core reads pc
// and cycle (the trace prefix of the IOP sources), the disassembler the registers.

#include "Utilities/Dependencies.h"

#include <cstddef>

struct IopCoreRegs {
    u32 gpr[32];        // r0-r31; r0 stays 0 because no instruction writes it
    u32 hi;             // high result of multiply, remainder of divide
    u32 lo;             // low result of multiply, quotient of divide
    u32 cp0[32];        // COP0 registers (12 SR, 13 Cause, 14 EPC, 15 PRId used)
    u32 cp2Data[32];    // COP2 data registers: present, never used
    u32 cp2Control[32]; // COP2 control registers: present, never used
    u32 pc;             // address of the next instruction
    u32 code;           // opcode word of the instruction being executed
    u32 cycle;          // IOP cycle counter; wraps
    u32 eventPending;   // bit n set: IOP event n is scheduled
    u32 eventStart[32]; // entry n: cycle at the time event n was scheduled
    s32 eventDelta[32]; // entry n: IOP cycles after eventStart[n] at which event n falls due
};

static_assert(sizeof(IopCoreRegs) == 792, "the IOP register block is 792 bytes");
static_assert(offsetof(IopCoreRegs, gpr) == 0, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, hi) == 128, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, lo) == 132, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, cp0) == 136, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, cp2Data) == 264, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, cp2Control) == 392, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, pc) == 520, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, code) == 524, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, cycle) == 528, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, eventPending) == 532, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, eventStart) == 536, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, eventDelta) == 664, "IopCoreRegs layout");

extern IopCoreRegs iopRegs;
