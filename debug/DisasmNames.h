#pragma once

// The register names every disassembler prints. Each disassembler has its own spelling
// (lower-case assembler names, trace names, VU names, IOP names); the tables differ on
// purpose and are part of their output formats. All are constant and indexed by a 5-bit
// register field, masked by the caller (eeTraceMiscNames by a group base plus such a field).

extern const char* const eeAsmGprNames[32];
extern const char* const eeAsmCop0Names[32];
extern const char* const eeAsmFprNames[32];
extern const char* const eeAsmFcrNames[32];
extern const char* const eeAsmVfNames[32];
extern const char* const eeAsmViNames[32];
extern const char* const vuVfNames[32];
extern const char* const vuViNames[32];
extern const char* const eeTraceGprNames[32];
extern const char* const iopGprNames[32];
extern const char* const iopCop0Names[32];

// 0-1 HI and LO, then COP0 (base 2), FPU registers (base 34), FPU control registers (66).
namespace EeTraceMisc {
static const int Hi = 0;
static const int Lo = 1;
static const int Cop0 = 2;
static const int Fpr = 34;
static const int Fcr = 66;
static const int Count = 98;
} // namespace EeTraceMisc
extern const char* const eeTraceMiscNames[EeTraceMisc::Count];
