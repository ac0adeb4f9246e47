#pragma once

// Guest homes and the moves between them and host registers, shared by the three caches.

#include "HostRegCache.h"

#include "FPU.h"
#include "IopCore.h"
#include "R5900.h"
#include "VuRegs.h"

// Offsets of the register caches' homes in a VU register block. Generated code addresses
// them by these numbers; the block's own layout checks keep them true.
namespace VuHome {
static const u32 Vf = 0;
static const u32 Vi = 512;
static const u32 Acc = 1024;
static const u32 Q = 1040; // first word: x86-cache type 6
static const u32 P = 1056; // first word: x86-cache type 7
static const u32 RegBytes = 16;
} // namespace VuHome

inline u8* hostVuBlock(int vu) {
    return reinterpret_cast<u8*>(&vuRegs[vu]);
}
inline int hostCurrentVu() {
    return superVuCurrentRegs == &vuRegs[1] ? 1 : 0;
}
// GPR 0-31, then HI (32) and LO (33), 16 bytes each from the block's start (its layout
// asserts); by byte offset, since HI and LO are past the GPR array.
inline void* hostEeGprHome(int reg) {
    return reinterpret_cast<u8*>(&eeRegs) + 16 * reg;
}

inline xRegisterSSE hostXmm(int slot) {
    return xRegisterSSE(slot);
}
inline xRegisterMMX hostMm(int slot) {
    return xRegisterMMX(slot);
}

// What the three caches do alike with their slot tables.

// The rotating search for an empty slot among those `usable` admits; the start moves past
// the slot found. -1 when none is empty.
template <typename Slot, typename Usable>
int hostFindEmptyRotating(const Slot (&slots)[8], u32& start, Usable usable) {
    for (int i = 0; i < 8; ++i) {
        const int s = static_cast<int>((start + i) % 8);
        if (!usable(s) || slots[s].inUse) continue;
        start = (s + 1) % 8;
        return s;
    }
    return -1;
}

// After a guest instruction: a written slot it used now holds the value (loaded), and no
// slot is needed any more.
template <typename Slot> void hostClearNeededSlots(Slot (&slots)[8]) {
    for (Slot& s : slots) {
        if (s.needed && s.inUse && (s.mode & HostMode::Write)) s.mode |= HostMode::Read;
        s.needed = 0;
    }
}

template <typename Slot> int hostCountDirtySlots(const Slot (&slots)[8]) {
    int count = 0;
    for (const Slot& s : slots)
        if (s.inUse && (s.mode & HostMode::Write)) ++count;
    return count;
}

// Throws when an allocation has no slot: nothing has been emitted over a live register.
[[noreturn]] void hostAllocationFailed(const char* cache);

// XMM moves.
void hostEmitXmmLoad128(int xmm, void* home);
void hostEmitXmmStore128(void* home, int xmm);
void hostEmitMovssLoad(int xmm, void* home);
void hostEmitMovssStore(void* home, int xmm);
void hostEmitPxorXmm(int xmm);
// MOVD r32, xmm and MOVD r32, mm.
void hostEmitMovdRegFromXmm(int reg, int xmm);
void hostEmitMovdRegFromMm(int reg, int mm);

// MMX moves (MOVQ 64-bit, MOVD 32-bit).
void hostEmitMmLoad(int mm, void* home, bool dword);
void hostEmitMmStore(void* home, int mm, bool dword);
void hostEmitPxorMm(int mm);
void hostEmitMmLoadMem(int mm, const xIndirectOperand& mem);  // MOVQ mm, m64
void hostEmitMmStoreMem(const xIndirectOperand& mem, int mm); // MOVQ m64, mm
