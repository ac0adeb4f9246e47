// The machine's one connect and what is left of the units' hook-up.

#include "System/SysCoreSeams.h"

#include "System/SaveState.h"
#include "System/States.h"
#include "System/SysCpuProviders.h"
#include "VifUnpackRec.h"
#include "VuDisasm.h"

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
