#pragma once

// What the EE core asks of the unit that fills it: the core thread's exit check
// (SysCoreThread::PlugIntoCpu while a core thread runs). The counters, the COP0 timer, the
// DMA channels' event handlers, the IOP, VU0, COP2, the guest exception entry and the boot
// hooks are called directly.
//
// Thread use: set before the core thread executes; read on the core thread only.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

struct EeEventSeams {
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

// Raises the guest exception: the exception entry with the code.
void eeRaiseGuestException(u32 code);
