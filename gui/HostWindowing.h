#pragma once

// What the GS window asks of the host's window system (X11 under GTK), kept apart because
// the X11 headers define plain names (None, True, DisableScreenSaver ...) as macros.

class wxWindow;

// The X11 window id of a window's drawing area, made a real X window so that another
// connection (the GS plugin's) can draw into it; 0 when the window has none (not realized,
// or not on X11).
unsigned long HostNativeWindowId(wxWindow* window);

// Whether the top-level window of `window` has its native window yet. GTK aborts the
// process on a focus request for a top level that has none.
bool HostTopLevelIsRealized(wxWindow* window);

// Asks the X server to hold off (true) or allow again (false) the screen saver and monitor
// blanking; false when the server has no screen-saver extension.
bool HostSuspendScreenSaver(bool suspend);
