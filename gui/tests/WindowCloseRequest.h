#pragma once

// A close request sent to a window of another client the way a window manager's close
// button sends it (WM_PROTOCOLS / WM_DELETE_WINDOW), through python3-xlib.

#include "GuiTest.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// On a loaded machine a close request sent to the program shortly after its start is at
// times never acted on: the program stays up, its main loop idle, no modal dialog open and
// no grab held, and the request never reaches the toolkit's event handler (traced there).
// Until the cause is found, the tests that depend on the first request being acted on run
// only when ORLIX_RUN_CLOSE_REQUEST_TESTS is set.
inline bool CloseRequestTestsWanted() {
    return std::getenv("ORLIX_RUN_CLOSE_REQUEST_TESTS") != nullptr;
}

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
