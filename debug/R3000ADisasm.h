#pragma once

// The R3000A (IOP) disassembler: one trace line per instruction word, "pc word:" then the
// upper-case name and one element per operand, a register as its current value in
// iopRegs with its name, an immediate in hex and decimal, a target as an address. The GTE
// (COP2) operations print their names only.
//
// A line for a word: iopDisasmMainTable[word >> 26](word, pc). Every entry returns
// iopDisasmLine, which the next call rebuilds: copy the text to keep it.
//
// Thread use: not reentrant (one line buffer); reads iopRegs without locking, so run it on
// the thread that runs the IOP or while that thread is paused.

#include "Utilities/Dependencies.h"

typedef const char* (*IopDisasmPrinter)(u32 code, u32 pc);

extern char iopDisasmLine[1024];

extern const IopDisasmPrinter iopDisasmMainTable[64];     // by bits 26-31
extern const IopDisasmPrinter iopDisasmSpecialTable[64];  // by bits 0-5
extern const IopDisasmPrinter iopDisasmRegimmTable[32];   // by bits 16-20
extern const IopDisasmPrinter iopDisasmCop0Table[32];     // by bits 21-25
extern const IopDisasmPrinter iopDisasmCop2Table[64];     // by bits 0-5
extern const IopDisasmPrinter iopDisasmCop2MoveTable[32]; // by bits 21-25

const char* iopDisasm_SPECIAL(u32 code, u32 pc);
const char* iopDisasm_REGIMM(u32 code, u32 pc);
const char* iopDisasm_COP0(u32 code, u32 pc);
const char* iopDisasm_COP2(u32 code, u32 pc);
const char* iopDisasm_COP2_MOVE(u32 code, u32 pc);

// Encodings without an instruction: the head and "*** Bad OP ***".
const char* iopDisasm_BadOp(u32 code, u32 pc);
