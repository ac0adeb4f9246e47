#pragma once

// The application units that the keyboard commands call but that are not part of the
// program yet. Each entry is null until its unit exists; a caller takes the fallback its
// comment names.

struct AppLaterUnits {
    // The keyboard commands' savestate steps: the slot announced (to the log and the GS
    // plugin), the saves with their pending checks (null: nothing announced; States_SaveSlot
    // and States_LoadSlot directly).
    void (*OnSaveSlotSelected)();
    void (*FreezeCurrentSlot)();
    void (*DefrostCurrentSlot)();
};
extern AppLaterUnits appLaterUnits;
