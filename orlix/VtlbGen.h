#pragma once

// x86 code for EE loads and stores through the memory map, emitted by the EE recompiler.
//
// Register contract of every form: the guest address is in ECX; a store's value is in DL,
// DX or EDX, or EDX points to the 64- or 128-bit value; a load's value ends in EAX (8, 16
// and 32 bits, extended as asked) or is written where EDX points (64 and 128 bits). EAX,
// EBX and ECX are clobbered (and EDX on the handler path, as any fastcall call may).
// The handler path is a call into C++: the recompiler writes its cached guest registers
// back (eeFlushBeforeCall) before any access that may take it.
//
// The direct path is a table load, an add, a sign test and the host access. Handler pages
// jump to a per-(direction, size) dispatcher that turns ECX into the physical address,
// calls the handler through VtlbHandlerTable and returns to the join point through EBX.

#include "Vtlb.h"

#include "emitter/x86emitter.h"

// Emits the lookup: MOV EAX, ECX; SHR EAX, 12; MOV EAX, [EAX*4 + VtlbLut]; MOV EBX, join;
// ADD ECX, EAX. Returns the 32-bit join placeholder (0xCDCDCDCD) to patch; afterwards the
// sign flag is clear for direct pages and set for handler pages.
u32* VtlbGenLookup();
// JS to the dispatcher of (direction, size), short when it reaches.
void VtlbGenJumpToHandler(VtlbAccessSize size, VtlbDirection dir);

// The host access through ECX.
void VtlbGenDirectRead(VtlbAccessSize size, bool sign);
void VtlbGenDirectWrite(VtlbAccessSize size);

// Complete accesses of run-time address.
void VtlbGenDynamicRead(VtlbAccessSize size, bool sign); // 8, 16, 32 bits into EAX
void VtlbGenDynamicReadWide(VtlbAccessSize size);        // 64, 128 bits to [EDX]
void VtlbGenDynamicWrite(VtlbAccessSize size);

// Accesses of a guest address known at compile time: the entry is looked up now, so the
// code is either the host access at its absolute address or a direct call of the handler.
// Only valid while the map stays as it is when the code is compiled.
void VtlbGenConstRead(VtlbAccessSize size, bool sign, u32 addr); // 8, 16, 32 bits into EAX
void VtlbGenConstRead128(VtlbAccessSize size, u32 addr);         // 64, 128 bits to [EDX]
void VtlbGenConstWrite(VtlbAccessSize size, u32 addr);

// Memory-to-memory copies of 64 and 128 bits. With the recompilers' register caches attached
// (VtlbGenWideCopier) they go through a register the caches lend; without them through EAX
// in 32-bit parts, low word first, which is always correct.
void VtlbGenCopy64(const xIndirectOperand& dest, const xIndirectOperand& src);
void VtlbGenCopy128(const xIndirectOperand& dest, const xIndirectOperand& src);

// How the recompilers' register caches (x86/, which build on this library) join the wide
// accesses and every path that reaches C++. All entries null: copies through EAX and no
// MMX state to leave.
struct VtlbGenRegisterHooks {
    // Before any code of a wide access: chooses (and if need be frees) the register the copy
    // will use. Called ahead of the lookup, so that an eviction's write-back runs on the
    // handler path as well as on the direct one.
    void (*BeginWide)(VtlbAccessSize size);
    // The copy through the register BeginWide chose; false when it chose none (the copy
    // then goes through EAX).
    bool (*CopyWide)(VtlbAccessSize size, const xIndirectOperand& dest,
                     const xIndirectOperand& src);
    // After the join point: the register goes back to the cache.
    void (*EndWide)();
    // Before code that may call a handler: leaves MMX state (EMMS/FEMMS) when MMX code has
    // been emitted since the last exit, so that no C++ function is entered with it live.
    void (*LeaveMmx)();
};
extern VtlbGenRegisterHooks VtlbGenRegisters;

// Entry of the handler dispatcher of (direction, size); null before VtlbInitDispatchers.
const u8* VtlbGetDispatcher(VtlbDirection dir, VtlbAccessSize size);
