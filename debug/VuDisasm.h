#pragma once

// The VU micro-instruction disassembler: one line per upper or lower instruction word,
// optionally with the address and the word, then the mnemonic with its field mask and
// each operand, for each register its current value. One template serves both units:
// the VU0 instance always shows values; the VU1 instance shows them only while VU1 runs
// on its interpreter and prints register names otherwise.
//
// An upper word: vuNDisasmUpper[word & 0x3F](word, pc); a lower word:
// vuNDisasmLower[word >> 25](word, pc). Every entry returns the instance's text buffer,
// which the next call of the same instance rewrites: copy the text to keep it.
//
// Thread use: one thread at a time per instance (the two instances are independent);
// the register values are read without locking.

#include "Utilities/Dependencies.h"

#include <array>

typedef const char* (*VuDisasmPrinter)(u32 code, u32 pc);

extern char vu0DisasmText[1024];
extern char vu1DisasmText[1024];

extern const std::array<VuDisasmPrinter, 64> vu0DisasmUpper;  // by bits 0-5
extern const std::array<VuDisasmPrinter, 128> vu0DisasmLower; // by bits 25-31
extern const std::array<VuDisasmPrinter, 64> vu1DisasmUpper;
extern const std::array<VuDisasmPrinter, 128> vu1DisasmLower;

// Whether VU1 runs on its interpreter now (the active VU1 provider is set and is an
// interpreter). debug/ sits below the core library, so SysConnectMachine fills it; a null
// entry reads as "no": VU1 lines then show names only, as under a
// recompiler. Asked afresh for the prefix and for every operand.
extern bool (*vuDisasmVu1IsInterpreter)();

// The VU1 instance's value policy, through the entry above.
bool vu1DisasmShowsValues();
