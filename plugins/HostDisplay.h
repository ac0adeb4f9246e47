#pragma once

// A plugin's own connection to the X server, for the GS window the system hands it (an X11
// window id). X errors on this connection (a window that went away) are recorded and never
// end the process; errors of other connections go on to the handler that was installed.

#include <X11/Xlib.h>

class OwnDisplay {
public:
    // Opens the connection of $DISPLAY; false when there is none.
    bool Open();
    void Close();
    Display* Get() const { return m_display; }
    // Synchronises with the server; false when a request since the last call failed.
    bool Sync();

private:
    Display* m_display = nullptr;
};
