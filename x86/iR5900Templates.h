#pragma once

// The integer recompile templates and the constant propagation of the EE recompiler. An
// instruction's eeRec_ routine calls one template with its callbacks: the template reads
// the register fields of eeRegs.code, settles where each operand lives (a compile-time
// constant of eeConstRegs, a host cache copy, the guest home in EeCoreRegs) and calls the
// fold (every source constant: the result is computed now, no code) or the emitter that
// fits. Emitters of these templates find their operands in the guest homes (written back
// by the template) and take the info word 0.
//
// Also here: the moves of a register's low word to memory, the write-back of registers
// before control flow splits, and the sign-extended store of EAX.

#include "EeRecSeams.h"
#include "HostRegCache.h"
#include "R5900.h"

#include "emitter/x86emitter.h"

// Computes the destination's constant into eeConstRegs.values.
typedef void (*EeRecFoldFn)();
// Emits the instruction's code at CodeWritePtr; info is a RecRegInfo word (0 here).
typedef void (*EeRecEmitFn)(int info);

// The flag word an instruction hands its template.
namespace RecOperandFlags {
static const int ReadsLo = 0x01;
static const int ReadsHi = 0x02;
static const int WritesLo = 0x04;
static const int WritesHi = 0x08;
static const int WritesRd = 0x10;
// rd may keep its old value (conditional moves): its caches are freed with write-back, and
// an emitter that leaves rd alone must store a pending constant rd itself (eeFlushGpr).
static const int ReadsRd = 0x20;
static const int ReadsRs = 0x40;
static const int ReadsRt = 0x80;
// The integer instructions' words.
static const int RdRsRt = 0xD0;
static const int RdRsKeepRd = 0x70;
static const int RsRt = 0xC0;
static const int RsRtHiLo = 0xCC;
} // namespace RecOperandFlags

// The fields of the instruction being compiled (eeRegs.code).
inline int eeRecRs() {
    return (int)EeField::Rs(eeRegs.code);
}
inline int eeRecRt() {
    return (int)EeField::Rt(eeRegs.code);
}
inline int eeRecRd() {
    return (int)EeField::Rd(eeRegs.code);
}
inline int eeRecSa() {
    return (int)EeField::Sa(eeRegs.code);
}
inline s32 eeRecImm() {
    return EeField::Imm(eeRegs.code);
}
inline u32 eeRecImmU() {
    return EeField::ImmU(eeRegs.code);
}

// The low (word 0) and high (word 1) 32 bits of guest register reg's home; HI (32) and
// LO (33) follow the GPRs in EeCoreRegs.
inline xIndirectOperand eeGprWord(int reg, int word) {
    return ptr32[reinterpret_cast<u8*>(&eeRegs) + 16 * reg + 4 * word];
}

// Constant propagation. Registers 32 and up (HI, LO) are never constant.
inline bool eeIsConstGpr(int reg) {
    return reg < 32 && (eeConstRegs.isConst & (1u << reg));
}
inline ConstRegFile::Entry& eeConstGpr(int reg) {
    return eeConstRegs.values[reg];
}
// Both masks 1: only r0 is constant (zero), and it counts as stored.
void eeResetConstGprs();
// Makes reg constant (its value is the caller's to write): its MMX copy is dropped and its
// XMM copy written back and released first, so no cached copy is newer than memory.
void eeSetConstGpr(int reg);
// Clears reg's const bit; the stored bit is left alone.
void eeDelConstGpr(int reg);

// The memory copy of reg made current, nothing released: a pending constant is stored
// (reg stays constant), cached copies are written back and kept. Nothing for r0.
void eeFlushGpr(int reg);
// Releases reg's host copies. keepValue with a constant reg only stores it (it stays
// constant); otherwise the const bit is cleared and both caches are synced with mode 0
// (keepValue: free after write-back) or mode 2 (XMM written back and released, MMX dropped
// unwritten). Nothing for r0.
void eeDeleteGpr(int reg, bool keepValue);

// rd = rs op rt. flags: RecOperandFlags; only WritesRd and ReadsRd act here, both sources
// are written back whatever the others say. emitConstRs runs when only rs is constant,
// emitConstRt when only rt is, emitRegs when neither; rd's const bit is cleared after the
// emitter, which may still read a constant source that is also rd.
void eeRecompileRdRsRt(EeRecFoldFn fold, EeRecEmitFn emitConstRs, EeRecEmitFn emitConstRt,
                       EeRecEmitFn emitRegs, int flags);
// rt = rs op immediate.
void eeRecompileRtRsImm(EeRecFoldFn fold, EeRecEmitFn emitReg);
// rd = rt op sa.
void eeRecompileRdRtSa(EeRecFoldFn fold, EeRecEmitFn emitReg);

// Stores reg's low word at mem from wherever its value is: the constant (no register is
// stored), an XMM copy (MOVSS for a slot holding a single), an MMX copy, else the home
// through EAX (overwritten).
void eeStoreGprLowToMem(int reg, const xIndirectOperand& mem);
// Before control flow splits: pending constants stored, cached GPR, HI and LO copies
// written back and kept, every XMM slot that holds anything but an EE GPR freed.
void eeReleaseDeadRegs();
// CDQ, then EAX and EDX to reg's low and high words (only EDX when highOnly).
void eeSignExtendEaxToGpr(int reg, bool highOnly = false);

// Does nothing; its call from the recompiler's allocation pulls the integer family's file
// (iR5900Arit.cpp) into the link, so that its eeRec_ routines join their records.
void eeRecLinkIntegerFamily();
// The same for the shifts, HI/LO moves, conditional moves and multiply/divide
// (iR5900Shift.cpp).
void eeRecLinkShiftFamily();
