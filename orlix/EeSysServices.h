#pragma once

// What the EE's reset, boot hooks and vsync work call in units around them: the GS ring
// thread, the virtual machine's memories, the hardware-register reset, the IOP, CDVD, the
// VU providers and the core thread. Each entry is filled by the unit that provides it; a
// null entry means that unit is not part of this build, and the caller skips that step
// as a machine without the unit would. Nothing here stands in for a unit's result.
//
// Thread use: set before the core thread executes; called on the core thread only.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

struct EeSysServices {
    // ---- full reset ----
    // MtgsThread::WaitUntilIdle when the GS ring thread runs and is not closed.
    void (*GsWaitUntilIdleIfRunning)();
    void (*ResetVmMemory)(); // the core thread: ResetAll of the application's VM memory
    void (*HwReset)();       // hwReset
    void (*IopCpuReset)();   // iopCpuReset

    // ---- boot hooks ----
    wxString (*GetBootElfPath)();                 // SysCoreThread::GetBootElfPath
    void (*ResolveBootElf)(const wxString& path); // cdvdResolveBootElf
    int (*GetElfName)(wxString& name);            // GetElfName: 2 for a PS2 disc
    void (*GameStartingHook)();                   // SysCoreThread::GameStartingHook

    // ---- vblank and hblank ----
    void (*VsyncHook)();      // the core thread's vsync hook
    void (*VuVsync)();        // the VU0 and VU1 providers' vsync notification
    void (*CdvdClockTick)();  // cdvdClockTick
    void (*IopVblankStart)(); // I_STAT bit 0; blank begin of vblank-gated IOP counters 1, 3
    void (*IopVblankEnd)();   // I_STAT bit 11; blank end of vblank-gated IOP counters 1, 3
    void (*IopHblankEnd)();   // iopCounterBlankEnd(0) when an IOP counter is hblank-gated
    void (*IopHblankStart)(); // iopCountersHblankTick(0): hblank-clocked counts, begin gate
    void (*GsPostVsync)();    // MtgsThread::PostVsync
    void (*GsPostSimpleCommand)(u32 command, u32 a, u32 b, u32 c); // MtgsThread::PostSimpleCommand
};

extern EeSysServices eeSysServices;

// Runs one of the entries above that takes no arguments; a null entry's step is skipped.
static __fi void eeSysCall(void (*entry)()) {
    if (entry) entry();
}
