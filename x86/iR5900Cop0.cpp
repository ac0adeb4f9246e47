// The EE recompiler's COP0 instructions.

#include "iR5900Templates.h"
#include "iR5900.h"

#include "Utilities/Exceptions.h"
#include "emitter/GeneratedCode.h"

namespace {

// A TLB write that changed the map has requested a reset (its pages' code is cleared), and
// constant-address accesses translated at compile time may now name the old host pages,
// in this block as in blocks already linked: execution leaves here, with the PC after the
// TLB write stored and this block's cycles so far counted, and the reset runs before the
// next entry, so no stale translation runs again.
void __fastcall LeaveIfResetRequested(u32 cycles) {
    if (!eeRecResetRequested()) return;
    eeRegs.cycle += cycles;
    throw Exception::ExitCpuExecute();
}

void TlbWrite() {
    eeRecInterpFallback(eeDecodeLeaf());
    xMovRegImm(ecx, (s32)eeRecScaledCyclesMin1());
    xCallRel32((const void*)&xGuardedFastcall<&LeaveIfResetRequested>::Call);
}

} // namespace

// Referenced by the linker options of x86/, so that this file's routines are linked.
void eeRecLinkCop0Family();
void eeRecLinkCop0Family() {}

void eeRec_TLBWI() {
    TlbWrite();
}
void eeRec_TLBWR() {
    TlbWrite();
}
