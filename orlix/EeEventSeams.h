#pragma once

// What the EE core asks of the units around it: the counters, the COP0 timer, the DMA channels'
// event handlers, the IOP, VU0, the guest exception entry, the boot hooks and the core thread's
// exit check.
//
// Each entry is filled by the unit that provides it (in the initialiser of eeSeams in
// EeEventSeams.cpp, or at that unit's own start-up). A null entry means that the unit is
// not part of this build: the event test then skips that unit's step entirely, as a
// machine without it would. Nothing here stands in for a unit's result.
//
// Thread use: set before the core thread executes; read on the core thread only.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

struct EeEventSeams {
    // ---- guest exceptions ----
    // eeEnterException with the code. Without it a guest exception cannot be delivered:
    // the core reports that as a runtime error instead of running on with a wrong pc.
    void (*EnterException)(u32 code);

    // ---- DMA channels: handler of each scheduled event (EeEventId) ----
    void (*DmaEvent[32])();

    // ---- the core thread ----
    // SysCoreThread::MustLeaveExecution. Null: no core thread, never leave.
    bool (*MustLeaveExecution)();
};

extern EeEventSeams eeSeams;

// Boot state read by Execute (set by the EE reset and the ELF loader).
extern bool eeFastBootPending;
extern u32 ElfEntry; // 0xFFFFFFFF while no entry is known
static const u32 ElfEntryUnknown = 0xFFFFFFFF;
static const u32 EeFastBootStopPc = 0x00082000;

// Raises the guest exception through eeSeams.EnterException; throws
// Exception::RuntimeError when no exception entry is part of this build.
void eeRaiseGuestException(u32 code);
