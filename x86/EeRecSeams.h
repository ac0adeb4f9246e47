#pragma once

// What the register caches take from the EE recompiler: its constant-propagation state,
// the stores of pending constants, the move of a register's low word into an x86 register
// and the flush before a call out of recompiled code. The EE recompiler builds on these;
// they live beside the caches because the caches call them.

#include "Utilities/Dependencies.h"

#include "emitter/x86emitter.h"

// The EE recompiler's constant propagation: which EE registers hold a known constant and
// which of those constants already reached the register's home in EeCoreRegs.
struct ConstRegFile {
    u32 isConst; // bit r: register r holds a known constant
    u32 stored;  // bit r: that constant has been written to GPR[r]
    union Entry {
        u32 UL[4]; // UL[0] the constant's low word, UL[1] its high word
        u64 UD[2];
    } values[32];

    bool IsPending(int reg) const {
        const u32 bit = 1u << reg;
        return (isConst & bit) && !(stored & bit);
    }
};
static_assert(sizeof(ConstRegFile) == 8 + 32 * 16, "ConstRegFile layout");

extern ConstRegFile eeConstRegs;

// When register reg (below 32) holds a constant not yet stored: two MOV dword, imm32 to
// its home's low and high words; the register counts as stored then.
void eeStoreConstGpr(int reg);
// Writes every pending constant, sharing EAX for the values 0 and -1 where that is shorter.
// Overwrites EAX and the flags.
void eeStoreAllConstGprs();

// The low 32 bits of EE register reg into x86 register hostReg: XOR for register 0, the
// constant when known, a written XMM or MMX copy, else the home.
void eeMoveGprLowToHostReg(int reg, int hostReg);

// EMMS (FEMMS on hosts with 3DNow!) when MMX code has been emitted since the last exit;
// clears the MMX-in-use flag.
void eeLeaveMmx();

// Before a call out of recompiled code or a block end, by the flag word (EeFlush in
// iR5900.h): the x86 cache freed (a call does not preserve EAX, ECX and EDX, and the
// callee reads the guest homes); the compile PC, the
// instruction word and, in a delay slot, the Cause branch-delay bit stored once per
// instruction; the XMM and MMX caches written back or freed; pending constants stored;
// then MMX state left, so that no C++ function is entered with it live. EAX and the flags
// may be overwritten.
void eeFlushBeforeCall(u32 flags);
