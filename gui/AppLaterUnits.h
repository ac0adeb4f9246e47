#pragma once

// The application units that the executor, its events and the start-up call but that are
// not part of the program yet. Each entry is null until its unit exists; a caller skips a
// null entry (or takes the fallback its comment names).

#include "System/Plugins.h"

#include <wx/string.h>

class IniAccessor;
class wxWindow;

struct AppLaterUnits {
    // Builds the first-time wizard, runs it modally from its first page and destroys it;
    // returns how it ended: 5100 finished, 4899 restart, anything else cancelled. It points
    // at the real wizard (tests replace it to script its ends).
    int (*StartupWizard)();
    // The components selector and the BIOS selector, each built, run modally and destroyed;
    // the modal result, 5100 or 5101. They point at the real dialogs (tests replace them;
    // null: 5101, logged).
    int (*RunComponentsSelectorDialog)();
    int (*RunBiosChoiceDialog)();
    // Finds the settings dialog of this window name and raises it, or creates and shows it;
    // a page label is then shown (null: nothing). The menus open every dialog they name
    // directly; only a name none of them answers reaches it.
    void (*OpenSettingsDialog)(const wxString& name, const wxString& page);
    // The keyboard commands' savestate steps: the slot announced (to the log and the GS
    // plugin), the saves with their pending checks (null: nothing announced; States_SaveSlot
    // and States_LoadSlot directly).
    void (*OnSaveSlotSelected)();
    void (*FreezeCurrentSlot)();
    void (*DefrostCurrentSlot)();
};
extern AppLaterUnits appLaterUnits;
