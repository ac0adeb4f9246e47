#pragma once

// What the core thread asks of units built apart from it: the patch and cheat tables, the
// GS ring thread, the EE memory map's INTC page handlers, the savestate reader and the
// application's virtual-machine memory. Each entry is filled by
// the unit that provides it; a null entry means that unit is not part of this build and the
// step is skipped, as on a machine without it. (The plugin manager has its own table,
// SysCorePluginHooks.)
//
// Thread use: filled before the core thread starts; called on the core thread, except
// ReadMachineState, which runs on the requester while it is parked.

#include "Utilities/Dependencies.h"
#include "Utilities/SafeArray.h"

#include <string>

class SysHostMemory;

struct SysCoreSeams {
    // ---- patches and cheats: placement 0 at game start, 1 at every vsync ----
    void (*ApplyPatchList)(int placement);
    void (*ApplyCheatList)(int placement);

    // ---- GS ring thread (MtgsThread) ----
    void (*GsRethrowException)(); // re-throws on the caller an error the GS ring thread stored
    bool (*GsHasStoredError)();   // whether it holds one

    // ---- EE memory map ----
    void (*RemapIntcPageHandlers)(); // eeRemapIntcPageHandlers for the current IntcStat

    // ---- savestates ----
    // Reads a complete machine state from the buffer (its four stages in order); throws the
    // savestate errors on a bad buffer.
    void (*ReadMachineState)(SafeArray<u8>& buffer);

    // ---- application ----
    SysHostMemory* (*GetVmMemory)(); // OrlixApp::GetVmMemory
};

extern SysCoreSeams sysCoreSeams;

// Points the entries whose units are part of this build at them: patches and cheats, the
// INTC page handlers of the memory map, the disc boot-line reader of the EE's boot hook, the
// disc access layer as the CDVD plugin's open and close, the disc's boot information, the
// plugin manager's memory-card component table, and the VU1 disassembler's question whether
// VU1 runs under its interpreter.
// Part of SysConnectMachine.
void SysConnectCoreUnits();

class SysCoreThread;
// Connects the machine once, when the application sets up the virtual machine: the plugin
// manager to the core thread, the units to one another and to the core thread, the GS ring
// thread to the plugin manager and the EE, and the savestate requests to `core`; and makes
// the VIF's generated unpack routines.
void SysConnectMachine(SysCoreThread* core);
