#pragma once

// A close request sent to a window of another client the way a window manager's close
// button sends it (WM_PROTOCOLS / WM_DELETE_WINDOW), through python3-xlib.

#include "GuiTest.h"

#include <string>

#include <gtest/gtest.h>

inline void SendDeleteWindow(const std::string& window) {
    const std::string script =
        "import sys\n"
        "from Xlib import display, protocol, X\n"
        "d = display.Display()\n"
        "w = d.create_resource_object('window', int(sys.argv[1]))\n"
        "protocols = d.intern_atom('WM_PROTOCOLS')\n"
        "delete = d.intern_atom('WM_DELETE_WINDOW')\n"
        "event = protocol.event.ClientMessage(window=w, client_type=protocols,\n"
        "                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))\n"
        "w.send_event(event, event_mask=X.NoEventMask)\n"
        "d.flush()\n";
    int status = -1;
    // The Debian interpreter, which the python3-xlib package serves.
    RunTool({"/usr/bin/python3", "-c", script, window}, &status);
    EXPECT_EQ(0, status);
}
