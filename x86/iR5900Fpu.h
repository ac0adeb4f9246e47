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

// ---- full mode (fpuFullMode): double precision with the R5900's ranges and flags ----

// Lane 0 single to lane 0 double; an exponent-255 pattern is the ordinary number it is on
// the R5900 (one binade above the largest finite single).
void fpuFullToDouble(int x);
// How a result below 2^-126 is narrowed: the adder keeps sign and mantissa with a zero
// exponent and sets U; the multiplier gives a signed zero and sets U unless it is zero;
// the silent form gives a signed zero and touches no flag (nor O on overflow).
enum class FpuNarrowing { Adder, Multiplier, Silent };
// Lane 0 double to lane 0 single, saturating at the largest magnitude; t is a temporary.
// The flag-setting forms rewrite FCR31's O and U, the accumulator forms bit 0 of ACCflag.
void fpuFullToPs2(int x, int t, FpuNarrowing variant, bool accumulator);
// The addends as the R5900's adder aligns them: the one with the smaller exponent loses the
// bits shifted out beyond one guard bit, or becomes a zero of its sign. scratch is an XMM
// temporary; ECX and EDX are used.
void fpuFullAlignOperands(int a, int b, int scratch);

// The full-mode routine of each instruction, given the RecRegInfo word of eeRecompileFpuXmm
// (MOV_S, CVT_S and CVT_W are the same on both paths).
void recADD_S_full(int info);
void recSUB_S_full(int info);
void recADDA_S_full(int info);
void recSUBA_S_full(int info);
void recMUL_S_full(int info);
void recMULA_S_full(int info);
void recMADD_S_full(int info);
void recMSUB_S_full(int info);
void recMADDA_S_full(int info);
void recMSUBA_S_full(int info);
void recDIV_S_full(int info);
void recSQRT_S_full(int info);
void recRSQRT_S_full(int info);
void recMIN_S_full(int info);
void recMAX_S_full(int info);
void recC_EQ_full(int info);
void recC_LT_full(int info);
void recC_LE_full(int info);
void recNEG_S_full(int info);
void recABS_S_full(int info);
