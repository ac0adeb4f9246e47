#pragma once

// The EE's floating-point coprocessor (COP1): its register record and the two rules that
// give the R5900 FPU its non-IEEE behaviour (operand clamping, result checking), shared by
// the interpreter handlers and the recompiler's fallbacks.

#include "Utilities/Dependencies.h"

#include <cstddef>

union EeFpuReg {
    float f;
    u32 UL;
    s32 SL;
};

// Cleared at reset and saved as one block after the IOP registers in the "cpuRegs"
// savestate section; recompiled code addresses the fields directly.
struct EeFpuRegs {
    EeFpuReg fpr[32]; // FPU registers, IEEE single bit patterns or 32-bit integers
    u32 fprc[32];     // control registers: FCR0 (implementation) and FCR31 are used
    EeFpuReg ACC;     // accumulator of the A forms and source of MADD/MSUB
    u32 ACCflag;      // used by the EE recompiler only
};
static_assert(sizeof(EeFpuRegs) == 264, "the FPU savestate block is 264 bytes");
static_assert(offsetof(EeFpuRegs, fprc) == 128, "EeFpuRegs layout");
static_assert(offsetof(EeFpuRegs, ACC) == 256, "EeFpuRegs layout");
static_assert(offsetof(EeFpuRegs, ACCflag) == 260, "EeFpuRegs layout");

extern EeFpuRegs fpuRegs;

// FCR31 bits written by the FPU.
namespace FpuFlag {
static const u32 SU = 1u << 3; // sticky underflow
static const u32 SO = 1u << 4; // sticky overflow
static const u32 SD = 1u << 5; // sticky divide by zero
static const u32 SI = 1u << 6; // sticky invalid
static const u32 U = 1u << 14; // underflow
static const u32 O = 1u << 15; // overflow
static const u32 D = 1u << 16; // divide by zero
static const u32 I = 1u << 17; // invalid
static const u32 C = 1u << 23; // compare result, tested by BC1F/BC1T
} // namespace FpuFlag

// Zero/denormal operands become signed zero, infinities and NaNs the largest finite value.
u32 fpuClampOperand(u32 bits);
// An infinite result becomes the largest finite value (O, SO), a denormal one signed zero
// (U, SU); the flags are ORed into fcr31.
u32 fpuCheckResult(u32 bits, u32& fcr31);
// FCR31 bit 23, the condition of the BC1 branches.
bool fpuCondition();
