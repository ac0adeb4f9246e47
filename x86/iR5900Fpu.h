#pragma once

// The EE recompiler's FPU (COP1) instructions on the single-precision path: values live in
// lane 0 of XMM slots of the register cache (FPU registers type 3, ACC type 4); the other
// lanes carry no meaning. Settings (overflow clamps, full mode, the FPU game fixes) are read
// while compiling, so a block keeps what was in force when it was compiled.

#include "iR5900Templates.h"

// Operand flags of eeRecompileFpuXmm besides RecOperandFlags' WritesRd (fd), ReadsRs (fs)
// and ReadsRt (ft).
namespace FpuOperandFlags {
static const int ReadsAcc = 0x200;
static const int WritesAcc = 0x400;
} // namespace FpuOperandFlags

// Allocates fs, ft, fd and ACC as flags ask and calls emit with the RecRegInfo word: 0x02
// always; 0x04 / 0x08 fs / ft in a slot (bits 8-11 / 12-15); 0x10 / 0x20 their slot held
// unsaved data; fd's slot in bits 16-19; 0x40 ACC in a slot (bits 20-23).
void eeRecompileFpuXmm(EeRecEmitFn emit, int flags);

// The result clamp on slot r (with fpuOverflow): infinities to the largest finite value of
// their sign, any NaN to +max.
void fpuClamp(int r);
// The sign-preserving clamp on slot r: NaN and infinities to the largest finite value with
// the operand's own sign. Borrows XMM0 or XMM1 (saved around its use) when no temporary is
// free.
void fpuFloat2(int r);

// The 16-byte spill area of fpuFloat2's fallback; named so that the file joins the link.
extern u8 eeRecFpuSpill[16];

// Called by generated code with FpuMulHack (ECX fs, EDX ft, result in EAX): 0x3F490FDA for
// 0.25 times pi, else 0 (a plain product follows).
u32 __fastcall fpuMulHackCheck(u32 fs, u32 ft);
