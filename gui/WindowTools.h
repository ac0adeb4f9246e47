#pragma once

// Small window tools of the main windows. Main thread.

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;

// The application's name (the toolkit application's name; empty without an application).
wxString AppDisplayName();
// (0, 0, width, height) of the primary screen.
wxRect GetScreenRect();
// True when a strip of the window's width and 32 pixels placed at the position lies within
// the primary screen (a remembered window position is used only then).
bool IsRectOnScreen(const wxWindow& window, const wxPoint& position);
bool IsRectOnScreen(int width, const wxPoint& position);
