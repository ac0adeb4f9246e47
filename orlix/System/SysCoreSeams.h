#pragma once

// What the core thread asks of the application: its virtual-machine memory. Filled by the
// application (tests fill it for their machines); a null entry skips the step.
//
// Thread use: filled before the core thread starts.

#include "Utilities/Dependencies.h"

#include <string>

class SysHostMemory;

struct SysCoreSeams {
    SysHostMemory* (*GetVmMemory)(); // OrlixApp::GetVmMemory
};

extern SysCoreSeams sysCoreSeams;

// Points the entries whose units are part of this build at them: the savestate sections and
// the VU1 disassembler's question whether VU1 runs under its interpreter. Part of
// SysConnectMachine.
void SysConnectCoreUnits();

class SysCoreThread;
// Connects the machine once, when the application sets up the virtual machine: the units to
// one another and to the core thread, and the savestate requests to `core`; and makes the
// VIF's generated unpack routines.
void SysConnectMachine(SysCoreThread* core);
