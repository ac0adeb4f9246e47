#pragma once

// Small window tools of the main windows. Main thread.

#include <wx/gdicmn.h>
#include <wx/string.h>

// The application's name (the toolkit application's name; empty without an application).
wxString AppDisplayName();
// (0, 0, width, height) of the primary screen.
wxRect GetScreenRect();
