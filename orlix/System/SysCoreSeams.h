#pragma once

// What the core thread asks of the IOP's host file system and of the application. Filled by
// iopConnectModuleHooks (SetHostFsRoot) and by the application (GetVmMemory); a null entry
// skips the step.
//
// Thread use: filled before the core thread starts; SetHostFsRoot runs on the requester
// while the core thread is parked.

#include "Utilities/Dependencies.h"

#include <string>

class SysHostMemory;

struct SysCoreSeams {
    // ---- IOP host file system ----
    void (*SetHostFsRoot)(const std::string& utf8Root);

    // ---- application ----
    SysHostMemory* (*GetVmMemory)(); // OrlixApp::GetVmMemory
};

extern SysCoreSeams sysCoreSeams;

// Points the entries whose units are part of this build at them: the disc boot-line reader of the
// EE's boot hook, the disc access layer as the CDVD plugin's open and close, the disc's boot
// information, the plugin manager's memory-card component table, and the VU1 disassembler's
// question whether VU1 runs under its interpreter. Part of SysConnectMachine.
void SysConnectCoreUnits();

class SysCoreThread;
// Connects the machine once, when the application sets up the virtual machine: the plugin
// manager to the core thread, the units to one another and to the core thread, the GS ring
// thread to the plugin manager and the EE, and the savestate requests to `core`.
void SysConnectMachine(SysCoreThread* core);
