#pragma once

// The application units that the executor, its events and the start-up call but that are
// not part of the program yet. Each entry is null until its unit exists; a caller skips a
// null entry (or takes the fallback its comment names).

#include "System/Plugins.h"

#include <wx/string.h>

class IniAccessor;

struct AppLaterUnits {
    // Builds the first-time wizard, runs it modally from its first page and destroys it;
    // returns how it ended: 5100 finished, 4899 restart, anything else cancelled (null:
    // finished).
    int (*StartupWizard)();
    // Adds a disc image to the recent-ISO list (an empty name is ignored).
    void (*AddRecentIso)(const wxString& path);
    // The components selector and the BIOS selector, each built, run modally and destroyed;
    // the modal result, 5100 or 5101 (null: 5101, logged).
    int (*RunComponentsSelectorDialog)();
    int (*RunBiosChoiceDialog)();
};
extern AppLaterUnits appLaterUnits;
