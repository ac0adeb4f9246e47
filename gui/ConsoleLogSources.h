#pragma once

// The program log's switchable sources, in the slots of its Sources menu (an empty slot is
// a separator), and their ini group "ConsoleLogSources".

#include <wx/string.h>

class IniAccessor;

struct ConsoleLogSourceSlot {
    // Null for an empty slot.
    const wxChar* shortName;
    const wxChar* longName;
    // The menu help (translated at use).
    const wxChar* description;
    bool defaultEnabled;
    bool (*IsEnabled)();
    void (*SetEnabled)(bool enabled);
};

static const int ConsoleLogSourceSlotCount = 8;
extern const ConsoleLogSourceSlot ConsoleLogSourceList[ConsoleLogSourceSlotCount];

// "Devel" (the developer log, off by default), then each source under "." + its short name
// (the sources have no category).
void ConsoleLogSources_LoadSave(IniAccessor& ini);
