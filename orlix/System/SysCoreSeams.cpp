// The units behind the core thread's seams that are part of this build.

#include "System/SysCoreSeams.h"

#include "CdvdAccess.h"
#include "CdvdBootInfo.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "System/ElfImage.h"
#include "System/SysCpuProviders.h"
#include "VifUnpackRec.h"
#include "VuDisasm.h"
#include "System/SaveState.h"
#include "System/States.h"

void SysConnectCoreUnits() {
    // VU1 lines show live register values only while VU1 runs under its interpreter.
    vuDisasmVu1IsInterpreter = []() {
        return dynamic_cast<Vu1InterpreterProvider*>(CpuVU1) != nullptr;
    };
    SaveStateConnectUnits();
}

void SysConnectMachine(SysCoreThread* core) {
    SysConnectCoreUnits();
    StatesConnectCoreThread(core);
    vifUnpackGenerateSseRoutines();
}
