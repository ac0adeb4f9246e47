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

// The counters unit's next due times, read by the event test's counter step and limits.
struct EeCounterTimes {
    u32 nextsCounter; // the EE cycle of the last counter update
    s32 nextCounter;  // cycles from nextsCounter to the next counter or vsync event
    u32 hsyncStart;   // hsync sCycle: start of the current hblank/hrender period
    s32 hsyncCycleT;  // hsync CycleT: length of that period
};

struct EeEventSeams {
    // ---- counters and vsync ----
    EeCounterTimes (*CounterTimes)();
    void (*CountersSbusHold)(); // counters 0 and 1: hold = their current count
    void (*CountersUpdate)();   // the counter part of rcntUpdate (vsync, the four counters)
    void (*HsyncUpdate)();      // the hsync step of rcntUpdate

    // ---- COP0 ----
    void (*PerfUpdate)(); // eePerfUpdate
    void (*TimerTest)();  // eeTimerTest

    // ---- guest exceptions ----
    // eeEnterException with the code. Without it a guest exception cannot be delivered:
    // the core reports that as a runtime error instead of running on with a wrong pc.
    void (*EnterException)(u32 code);
    // SYSCALL's debug-output calls, served before its exception is entered.
    void (*SyscallDebugOutput)();

    // ---- DMA channels: handler of each scheduled event (EeEventId) ----
    // Filled at every reset by the channels' units (all built); the event test's tests still
    // put recording handlers here.
    void (*DmaEvent[32])();

    // ---- IOP ----
    // Its counters and scheduled events; sets iopRunPending when its counters are due.
    void (*IopEventTest)();
    // When the IOP's interrupt line is active, enters its interrupt exception and
    // returns true.
    bool (*IopInterruptTest)();
    // Runs the IOP for that many EE cycles; returns what is left (negative: ran beyond).
    s32 (*IopExecuteBlock)(s32 eeCycles);
    // The IOP's next event cycle minus the IOP's cycle, in IOP cycles.
    s32 (*IopCyclesToNextEvent)();
    // When the IOP's run budget is positive: add it to the break count, set it to 0.
    void (*IopBreakBlock)();

    // ---- VU0 ----
    void (*Vu0ExecuteBlock)(bool startUp);
    // The VU0 macro mode's COP2 operations, by bits 21-25 of the instruction word; each
    // executes the COP2 instruction in eeRegs.code. Null: that operation is not built.
    void (*Cop2Operation[32])();

    // ---- boot hooks and the core thread ----
    void (*FastBootHook)();  // eeFastBootHook
    void (*GameStartHook)(); // eeGameStartHook
    // SysCoreThread::MustLeaveExecution. Null: no core thread, never leave.
    bool (*MustLeaveExecution)();
};

extern EeEventSeams eeSeams;

// Boot state read by Execute (set by the EE reset and the ELF loader).
extern bool eeFastBootPending;
extern u32 ElfEntry; // 0xFFFFFFFF while no entry is known
static const u32 ElfEntryUnknown = 0xFFFFFFFF;
static const u32 EeFastBootStopPc = 0x00082000;

// The units whose seams are empty, as one developer-log text ("" when every unit is built):
// the event test skips them without a word, so a missing DMA event handler would otherwise
// lose its events silently.
wxString eeUnitsNotBuilt();
// Writes that text to the developer log at the first reset the log is on for (once per run).
void eeLogUnitsNotBuiltOnce();

// Raises the guest exception through eeSeams.EnterException; throws
// Exception::RuntimeError when no exception entry is part of this build.
void eeRaiseGuestException(u32 code);
