#pragma once

// Driving windows as a user would, and waiting for what that needs: every wait here is on
// a condition (the event queue drained, the window mapped by the X server, a frame drawn),
// never on a fixed time, so that a loaded machine only makes a test slower.

#include <wx/gdicmn.h>

#include <functional>

class wxUIActionSimulator;
class wxWindow;

// Runs the events queued so far, and those they queue in turn, at once.
void RunPendingEvents();

// Sends the button's command event as a press of it would, without the pointer.
void Click(wxWindow* button);

// Destroys a top-level window and runs the loop until the toolkit has deleted it.
bool DestroyAndWait(wxWindow* top);

// Waits until the window is shown, its top-level window is mapped by the X server and laid
// out: from then on a pointer event at the window's place reaches it and its screen rect is
// where it stays.
bool WaitUntilOnScreen(wxWindow* target, int timeoutMs = 10000);

// Waits until the window's top-level window is on screen and has drawn a whole frame that
// began after this call, and the X server has the pixels: a picture taken then shows it.
bool WaitUntilDrawn(wxWindow* target, int timeoutMs = 10000);

// Moves the pointer to a place inside the window (offset from its top-left corner; a
// negative y is the middle row) and, once the pointer is there, clicks the left button.
bool ClickWithPointer(wxWindow* target, const wxPoint& offset = wxPoint(8, -1));

// The same in steps, for a poll that runs inside a loop the test does not own (a modal
// dialog's): each Run either moves the pointer or, once it is at the window's centre, acts
// and returns true.
class PointerThenAct {
public:
    bool Run(wxWindow& target, const std::function<void(wxUIActionSimulator&)>& act);
    // True once the pointer was sent on its way.
    bool Moved() const { return m_moved; }

private:
    bool m_moved = false;
    wxPoint m_point;
};
