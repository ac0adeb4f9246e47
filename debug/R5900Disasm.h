#pragma once

// The R5900 assembler-syntax disassembler: the printers in the disassembly slots of the
// opcode records (declared with the records in R5900OpCodeTables.h) and the COP2 macro-mode
// printers behind the record "COP2". Each printer reads the word in eeRegs.code and appends
// one instruction's text in the usual MIPS syntax (lower-case mnemonic, a tab, operands
// separated by ", ", immediates in hex) to the caller's string, without a line end.
//
// To disassemble a word: store it in eeRegs.code, set eeDisasmPc to its address and call
// eeDecodeLeaf().disasm(output).
//
// Thread use: not reentrant (the COP2 printers share the dest-suffix buffer); run on the
// core thread or while it is paused.

#include "Utilities/Dependencies.h"

#include <string>

// The address of the instruction being disassembled; only branches and jumps read it.
extern u32 eeDisasmPc;

// PMFHL and PMTHL variants by the sa field 0-4.
extern const char* const eeDisasmHiLoVariantNames[5];

// Appends "0x%08X", preceded by the symbol name and a blank when the address has one.
void eeDisasmAppendTarget(u32 target, std::string& output);
// eeDisasmPc + 4 + sign-extended imm16 * 4.
void eeDisasmAppendBranchTarget(std::string& output);
// The top four bits of eeDisasmPc with target26 * 4.
void eeDisasmAppendJumpTarget(std::string& output);

// ---- COP2 (VU0 macro mode) ----

typedef void (*EeDisasmPrinter)(std::string& output);

extern const EeDisasmPrinter eeDisasmCop2Table[32];          // by bits 21-25
extern const EeDisasmPrinter eeDisasmCop2Bc2Table[4];        // by bits 16-17
extern const EeDisasmPrinter eeDisasmCop2Special1Table[64];  // by bits 0-5
extern const EeDisasmPrinter eeDisasmCop2Special2Table[128]; // by bits 6-10 * 4 + bits 0-1

void eeDisasmCop2Bc(std::string& output);
void eeDisasmCop2Special1(std::string& output);
void eeDisasmCop2Special2(std::string& output);

// The letters of the set dest bits (x bit 24 .. w bit 21) in one shared buffer that the
// next call overwrites.
const char* eeDisasmDestSuffix();
// The component letter that ftf (bits 23-24) or fsf (bits 21-22) chooses.
char eeDisasmFtfLetter();
char eeDisasmFsfLetter();
