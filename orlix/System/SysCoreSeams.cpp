// The units behind the core thread's seams that are part of this build.

#include "System/SysCoreSeams.h"

#include "EeSysServices.h"
#include "IopModuleHooks.h"
#include "MemoryMap.h"
#include "System/ElfImage.h"
#include "System/Patch.h"
#include "System/SaveState.h"

void SysConnectCoreUnits() {
    sysCoreSeams.ApplyPatchList = [](int placement) { ApplyPatchList(static_cast<u32>(placement)); };
    sysCoreSeams.ApplyCheatList = [](int placement) { ApplyCheatList(static_cast<u32>(placement)); };
    sysCoreSeams.RemapIntcPageHandlers = eeRemapIntcPageHandlers;
    eeSysServices.GetElfName = GetElfName;
    sysCoreSeams.ReadMachineState = SaveStateReadMachine;
    SaveStateConnectUnits();
    // The boot ELF's folder may be chosen before the first reset connects the IOP's units.
    iopConnectModuleHooks();
}
