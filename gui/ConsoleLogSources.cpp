/*
 * Pairs each switchable log source with the enable flag of its live trace object, through one
 * getter and one setter per slot. The load/save routine goes through those functions and keeps no
 * copy of the state.
 */
#include "ConsoleLogSources.h"

#include "SysExecutor.h"

#include "System/TraceLog.h"

#include "Utilities/IniInterface.h"
#include "Utilities/Threading.h"

// The enable flag of a source as the slot's two operations.
#define SOURCE_SWITCH(flag) [] { return bool(flag); }, [](bool enabled) { flag = enabled; }

// The slot index is part of the menu id (256 + slot): kxThread in slot 7 is 263, so moving a row
// changes its id.
const ConsoleLogSourceSlot ConsoleLogSourceList[ConsoleLogSourceSlotCount] = {
    {L"EEout", L"EE Console", L"Shows the game developer's logging text (EE processor)", true,
     SOURCE_SWITCH(SysConsole.eeConsole.Enabled)},
    {L"IOPout", L"IOP Console", L"Shows the game developer's logging text (IOP processor)", true,
     SOURCE_SWITCH(SysConsole.iopConsole.Enabled)},
    {L"EErecPerf", L"EErec Performance",
     L"Logs manual protection, split blocks, and other things that might impact performance.",
     false, SOURCE_SWITCH(SysConsole.eeRecPerf.Enabled)},
    {nullptr, nullptr, nullptr, false, nullptr, nullptr},
    {L"ELF", L"ELF", L"Dumps detailed information for PS2 executables (ELFs).", false,
     SOURCE_SWITCH(SysConsole.ELF.Enabled)},
    {nullptr, nullptr, nullptr, false, nullptr, nullptr},
    {L"SysEvents", L"SysVM Control Events",
     L"Logs events as they are passed to the PS2 virtual machine.", false,
     SOURCE_SWITCH(SysExecutorLog.Enabled)},
    {L"kxThread", L"kxThread", L"Threading activity: start, detach, sync, deletion, etc.", false,
     SOURCE_SWITCH(ThreadLog.Enabled)},
};

#undef SOURCE_SWITCH

void ConsoleLogSources_LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"ConsoleLogSources");

    // The live value goes in and the value Entry leaves is set back, so loading and saving share
    // the code.
    bool devel = IsDevelLogEnabled();
    ini.Entry(L"Devel", devel, false);
    SetDevelLogEnabled(devel);

    for (const ConsoleLogSourceSlot& slot : ConsoleLogSourceList) {
        // Empty slots have null function pointers too, so the skip must come before IsEnabled.
        if (!slot.shortName) continue;
        bool enabled = slot.IsEnabled();
        ini.Entry(wxString(L".") + slot.shortName, enabled, slot.defaultEnabled);
        slot.SetEnabled(enabled);
    }
}
