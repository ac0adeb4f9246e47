#pragma once

// How one guest instruction uses the guest registers, as the recompilers' analysis records
// it before a block is translated. The register caches read the record of the instruction
// being compiled (recCurrentInstInfo) to decide what may be evicted; the recompilers read
// later records to learn how soon a register is written again.

#include "Utilities/Dependencies.h"

#include <cstddef>

// Usage-byte bits the caches read; the other bits belong to the recompilers' analysis.
namespace RecUsage {
static const u8 Read = 0x01;  // liveness: the value is read
static const u8 Live = 0x04;  // liveness: the value is live past the instruction
static const u8 InXmm = 0x20; // hold the register in an XMM register, not an x86 one
static const u8 Keep = 0x40;  // without it the free-slot tests treat the register as evictable
static const u8 LiveMask = Read | Live;
} // namespace RecUsage

// Register-list entry types (the XMM cache's type numbers).
static const u8 RecRegTypeGpr = 5;

static const int RecGprUsageCount = 34; // GPR 0-31, HI (32), LO (33)
static const int RecFpuUsageCount = 33; // FPR 0-31, the FPU accumulator (32)
static const int RecHiUsage = 32;
static const int RecLoUsage = 33;
static const int RecFpuAccUsage = 32;

struct RecInstInfo {
    u8 gprUsage[RecGprUsageCount];
    u8 fpuUsage[RecFpuUsageCount];
    u8 otherUsage;
    u8 writeType[3];
    u8 writeReg[3];
    u8 readType[4];
    u8 readReg[4];
    u8 reserved[8]; // zero after a reset; not used here

    // Everything zero, then every GPR usage byte 0x05 and every FPU usage byte 0x01: an
    // instruction that was not analysed keeps everything live.
    static void Clear(RecInstInfo& info);
    static void ResetGprUsage(RecInstInfo& info);
    static void ResetFpuUsage(RecInstInfo& info);
    static void Zero(RecInstInfo& info);

    // Records EE general register reg in the first free entry of the written or the read
    // list. Returns false (and records nothing) when that list is full.
    static bool AddRegAccess(RecInstInfo& info, int reg, bool written);

    // The k (1 to count) of the first of the count records from `next` on whose written list
    // holds (type, reg); 0 when none does.
    static int FindNextWrite(int reg, const RecInstInfo* next, int count, int type);
};
static_assert(offsetof(RecInstInfo, fpuUsage) == 34 && offsetof(RecInstInfo, otherUsage) == 67 &&
                  offsetof(RecInstInfo, writeType) == 68 && offsetof(RecInstInfo, writeReg) == 71 &&
                  offsetof(RecInstInfo, readType) == 74 && offsetof(RecInstInfo, readReg) == 78,
              "RecInstInfo field order");

// The record of the instruction being compiled. The recompilers point it at a block's first
// record and advance it per instruction; until then it points at a cleared record, so that
// code emitted outside a block sees every register live.
extern RecInstInfo* recCurrentInstInfo;

// Predicates on the current record.
inline bool recGprIsLive(int reg) {
    return (recCurrentInstInfo->gprUsage[reg] & RecUsage::LiveMask) != 0;
}
inline bool recGprIsRead(int reg) {
    return (recCurrentInstInfo->gprUsage[reg] & RecUsage::Read) != 0;
}
inline bool recFprIsLive(int reg) {
    return (recCurrentInstInfo->fpuUsage[reg] & RecUsage::LiveMask) != 0;
}
inline bool recFprIsRead(int reg) {
    return (recCurrentInstInfo->fpuUsage[reg] & RecUsage::Read) != 0;
}

// On MMX cache numbers: a general register, HI or LO; a 32-bit value (FPU registers, COP0
// registers and the temporary, 64-127, or the FPU accumulator, 34).
inline bool recMmxIsGprNumber(int number) {
    return number < 34;
}
inline bool recMmxIs32BitNumber(int number) {
    return (number >= 64 && number < 128) || number == 34;
}

// On x86 cache types: a VU integer register of either VU.
inline bool recGprTypeIsVi(int type) {
    return (type & 0x7F) == 2;
}
