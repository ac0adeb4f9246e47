#pragma once

// The R5900 trace disassembler: one line per instruction word with the current value of
// every register operand (EE GPRs, HI/LO, COP0, FPU, VU0) and its name in parentheses,
// branch and jump targets as absolute addresses from eeRegs.pc. A tree of tables indexed
// by fields of the word; call entry (code >> 26) of eeTraceOpcodeTable. Each call replaces
// the output's content with the line, without a line end.
//
// Thread use: reads the register files without locking; run on the core thread or while
// it is paused.

#include "Utilities/Dependencies.h"

#include <array>
#include <string>

typedef void (*EeTracePrinter)(std::string& output, u32 code);

extern const std::array<EeTracePrinter, 64> eeTraceOpcodeTable;

// The sub-dispatchers: each forwards to the entry of its table that its field selects.
void eeTrace_SPECIAL(std::string& output, u32 code);
void eeTrace_REGIMM(std::string& output, u32 code);
void eeTrace_COP0(std::string& output, u32 code);
void eeTrace_BC0(std::string& output, u32 code);
void eeTrace_C0(std::string& output, u32 code);
void eeTrace_COP1(std::string& output, u32 code);
void eeTrace_BC1(std::string& output, u32 code);
void eeTrace_COP1_S(std::string& output, u32 code);
void eeTrace_COP1_W(std::string& output, u32 code);
void eeTrace_COP2(std::string& output, u32 code);
void eeTrace_BC2(std::string& output, u32 code);
void eeTrace_COP2_SPECIAL1(std::string& output, u32 code);
void eeTrace_COP2_SPECIAL2(std::string& output, u32 code);
void eeTrace_MMI(std::string& output, u32 code);
void eeTrace_MMI0(std::string& output, u32 code);
void eeTrace_MMI1(std::string& output, u32 code);
void eeTrace_MMI2(std::string& output, u32 code);
void eeTrace_MMI3(std::string& output, u32 code);

// Encodings without an instruction: "*** Bad OP ***" and no operand.
void eeTrace_Unknown(std::string& output, u32 code);
