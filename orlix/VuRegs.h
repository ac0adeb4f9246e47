#pragma once

// The register blocks of the two vector units, as far as the EE side uses them: the
// memory reserve sets their memory pointers and resets the registers, the savestate
// freezes VF, VI, ACC and the current micro-instruction word, and the register caches of
// the recompilers use VF, VI and ACC as homes (their offsets are fixed for that).

#include "Utilities/Dependencies.h"

#include <cstddef>

union VuVectorReg {
    float F[4];
    u32 UL[4];
    s32 SL[4];
    u64 UD[2];
    u16 US[8];
    u8 UC[16];
};

// VI 0-15 hold 16-bit values in the record's first bytes, VI 16-31 hold 32-bit values.
union VuIntegerReg {
    u16 US[8];
    s16 SS[8];
    u32 UL[4];
    float F[4];
    u8 UC[16];
};

struct alignas(16) VuUnitRegs {
    VuVectorReg VF[32];
    VuIntegerReg VI[32];
    VuVectorReg ACC;
    VuIntegerReg q; // home of x86-cache type 6
    VuIntegerReg p; // home of x86-cache type 7
    u32 code;       // the current micro-instruction word
    u8* Mem;        // data memory (set by VuOnChipMemoryReserve)
    u8* Micro;      // micro (program) memory (set by VuOnChipMemoryReserve)
};

static_assert(sizeof(VuVectorReg) == 16 && sizeof(VuIntegerReg) == 16, "VU registers are 128 bits");
static_assert(offsetof(VuUnitRegs, VF) == 0, "generated code addresses VF at the block start");
static_assert(offsetof(VuUnitRegs, VI) == 512, "VI follows the 32 vector registers");
static_assert(offsetof(VuUnitRegs, ACC) == 1024, "ACC follows VI");
static_assert(offsetof(VuUnitRegs, q) == 1040 && offsetof(VuUnitRegs, p) == 1056,
              "cache homes 6 and 7");

// VU0 and VU1.
extern VuUnitRegs vuRegs[2];
