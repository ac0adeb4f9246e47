#pragma once

// The register blocks of the two vector units and the format of their micro instructions.
//
// Everything that touches a VU works on one of the two blocks: the operation bodies and
// analyses, the micro-program step, the COP2 macro mode, the recompilers, the VIF commands
// and the savestate. Generated code addresses VF, VI, ACC and the two staged 16-byte values
// by offset, so those keep their places at the head of the block; the savestate freezes
// ACC, Code, VF and VI byte for byte.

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

// VI slot numbers of the special registers (the EE's COP2 control registers are VU0's VI).
namespace VuVi {
enum : u32 {
    Status = 16,
    Mac = 17,
    Clip = 18,
    R = 20,
    I = 21,
    Q = 22,
    P = 23,
    Tpc = 26,
    Cmsar0 = 27,  // VU0's block only
    Fbrst = 28,   // VU0's block only
    VpuStat = 29, // VU0's block only: shared by both units
    Cmsar1 = 31,  // VU0's block only
};
}

// VPU-STAT bits.
namespace VuVpuStat {
enum : u32 {
    Vu0Running = 0x001,
    Vu0DStop = 0x002,
    Vu0TStop = 0x004,
    Vu1Running = 0x100,
    Vu1DStop = 0x200,
    Vu1TStop = 0x400,
};
}

// Pipeline slots (their timing belongs to the pipeline model).
struct VuFmacSlot {
    u32 Pending; // 1 while a result waits to retire
    u32 Reg;     // VF register written; 0 for none
    u32 Xyzw;    // lanes of that write (x 8, y 4, z 2, w 1)
    u32 StartCycle;
    u32 Latency;
    u32 MacFlags;
    u32 StatusFlags;
    u32 ClipFlags;
};

struct VuFdivSlot {
    u32 Pending;
    float QValue;
    u32 StartCycle;
    u32 Latency;
    u32 StatusFlags;
};

struct VuEfuSlot {
    u32 Pending;
    float PValue;
    u32 StartCycle;
    u32 Latency;
};

// Integer pipeline slot of the SuperVU recompiler's own timing model; the interpreter
// never touches it.
struct VuIaluSlot {
    u32 Pending;
    u32 Reg;
    u32 StartCycle;
    u32 Latency;
};

struct alignas(16) VuUnitRegs {
    VuVectorReg VF[32]; // VF00 reads (0, 0, 0, 1); no operation writes it
    VuIntegerReg VI[32];
    VuVectorReg ACC;
    // Q and P computed but not yet visible. Each owns a full 16 bytes: they are the homes
    // of x86-cache types 6 and 7, which may be written back as whole vectors.
    float StagedQ;
    u32 StagedQUnused[3];
    float StagedP;
    u32 StagedPUnused[3];
    u32 Cycle;      // one per pair plus stalls; compared by unsigned difference only
    u32 MicroFlags; // VU0: bit 1 is set by a pair with the M bit
    u32 Code;       // the instruction word being analysed or executed
    u32 Branch;     // branch countdown: 2 when taken, TPC = BranchPc as it goes 1 -> 0
    u32 BranchPc;
    u32 StagedMac;     // 16 bits used
    u32 StagedStatus;  // 12 bits used
    u32 StagedClip;    // 24 bits used
    u8* DataMem;       // data memory (set by VuOnChipMemoryReserve)
    u8* MicroMem;      // micro (program) memory (set by VuOnChipMemoryReserve)
    u32 EBitCountdown; // 2 after an E-bit upper word; the program ends as it goes 1 -> 0
    VuFmacSlot FmacSlots[8];
    VuFdivSlot FdivSlot;
    VuEfuSlot EfuSlot;
    VuIaluSlot IaluSlots[8];
};

static_assert(sizeof(VuVectorReg) == 16 && sizeof(VuIntegerReg) == 16, "VU registers are 128 bits");
static_assert(offsetof(VuUnitRegs, VF) == 0, "generated code addresses VF at the block start");
static_assert(offsetof(VuUnitRegs, VI) == 512, "VI follows the 32 vector registers");
static_assert(offsetof(VuUnitRegs, ACC) == 1024, "ACC follows VI");
static_assert(offsetof(VuUnitRegs, StagedQ) == 1040 && offsetof(VuUnitRegs, StagedP) == 1056,
              "cache homes 6 and 7");
static_assert(offsetof(VuUnitRegs, Cycle) == 1072, "the staged values own 16 bytes each");

// VU0 and VU1.
extern VuUnitRegs vuRegs[2];

// ---------------------------------------------------------------------------------------
// Micro instructions
// ---------------------------------------------------------------------------------------
//
// A pair is 64 bits at an 8-byte-aligned address of micro memory: the lower word first,
// the upper word at +4. Fields share their bit positions in both words; every operation
// body, analysis and decoder takes them from the word by these functions only.

// Flag bits of an upper word.
namespace VuUpperBit {
enum : u32 {
    I = 1u << 31, // the lower word is a float constant for I
    E = 1u << 30, // the program ends after the next pair
    M = 1u << 29,
    D = 1u << 28,
    T = 1u << 27,
};
}

namespace VuField {
constexpr u32 Ft(u32 code) {
    return (code >> 16) & 0x1f;
}
constexpr u32 Fs(u32 code) {
    return (code >> 11) & 0x1f;
}
constexpr u32 Fd(u32 code) {
    return (code >> 6) & 0x1f;
}
// As VI numbers only the low four bits count: 16-31 name VI00-VI15 again.
constexpr u32 It(u32 code) {
    return (code >> 16) & 0xf;
}
constexpr u32 Is(u32 code) {
    return (code >> 11) & 0xf;
}
constexpr u32 Id(u32 code) {
    return (code >> 6) & 0xf;
}
// Lane write mask: x 8, y 4, z 2, w 1.
constexpr u32 Dest(u32 code) {
    return (code >> 21) & 0xf;
}
// Broadcast lane: 0 x .. 3 w.
constexpr u32 Bc(u32 code) {
    return code & 3;
}
// Single lanes of fs and ft (0 x .. 3 w); as a mask 8 >> lane.
constexpr u32 Fsf(u32 code) {
    return (code >> 21) & 3;
}
constexpr u32 Ftf(u32 code) {
    return (code >> 23) & 3;
}
constexpr s32 Imm5(u32 code) {
    return (s32)((code >> 6) & 0xf) - ((code & 0x400) ? 16 : 0);
}
constexpr s32 Imm11(u32 code) {
    return (s32)((code & 0x3ff) | ((code & 0x400) ? 0xfffffc00u : 0));
}
constexpr u32 Imm12(u32 code) {
    return ((code >> 21) & 1) << 11 | (code & 0x7ff);
}
constexpr u32 Imm15(u32 code) {
    return ((code >> 21) & 0xf) << 11 | (code & 0x7ff);
}
constexpr u32 Imm24(u32 code) {
    return code & 0xffffff;
}
} // namespace VuField
