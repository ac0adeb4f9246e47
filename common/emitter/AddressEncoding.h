#pragma once

// The last step of every form with a memory operand: ModRM, optional SIB and displacement,
// as short as the x86 encoding allows; and xLeaOptimized, which loads an address into a
// register with cheaper instructions than LEA where it can.

#include "x86types.h"

// Any byte (a << 6) | (b << 3) | c.
__fi void xWriteModRm(int a, int b, int c) {
    xWrite8((u8)((a << 6) | (b << 3) | c));
}
// Register-direct ModRM 0xC0 | reg << 3 | rm.
__fi void xEncodeModRmRegReg(int reg, int rm) {
    xWriteModRm(3, reg, rm);
}

// ModRM/SIB/displacement for a normalised memory operand; reg is a register number or an
// opcode extension (/digit).
void xEncodeModRmSib(const xIndirectOperand& mem, int reg);
__fi void xEncodeRegMem(const xRegOperand& reg, const xIndirectOperand& mem) {
    xEncodeModRmSib(mem, reg.Id);
}

// Loads the effective address of a normalised memory operand into dest. May use XOR, ADD
// or SHL instead of LEA: the host flags are undefined afterwards.
void xLeaOptimized(const xRegister32& dest, const xIndirectOperand& mem);
