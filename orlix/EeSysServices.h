#pragma once

// What the EE's reset, boot hooks and vsync work call in units that fill it at run time:
// the application's virtual machine memories and the core thread (SysCoreThread::PlugIntoCpu,
// null while none runs). A null entry's step is skipped. The units of the machine itself
// (the hardware-register reset, the IOP, CDVD and the boot ELF lookups, the VU providers, the
// GS ring thread) are called directly.
//
// Thread use: set before the core thread executes; called on the core thread only.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

struct EeSysServices {
    // ---- full reset ----
    void (*ResetVmMemory)(); // the core thread: ResetAll of the application's VM memory

    // ---- boot hooks ----
    wxString (*GetBootElfPath)(); // SysCoreThread::GetBootElfPath
    void (*GameStartingHook)();   // SysCoreThread::GameStartingHook

    // ---- vblank ----
    void (*VsyncHook)(); // the core thread's vsync hook
};

extern EeSysServices eeSysServices;

// Runs one of the entries above that takes no arguments; a null entry's step is skipped.
static __fi void eeSysCall(void (*entry)()) {
    if (entry) entry();
}
