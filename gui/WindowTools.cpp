/*
 * Looks up the application name and the primary display's size; the window overload only fetches a
 * width and delegates.
 */
#include "WindowTools.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/window.h>

wxString AppDisplayName() {
    wxAppConsole* app = wxAppConsole::GetInstance();
    return app ? app->GetAppName() : wxString();
}

wxRect GetScreenRect() {
    const wxRect primary = wxDisplay(0u).GetGeometry();
    return wxRect(0, 0, primary.width, primary.height);
}

bool IsRectOnScreen(int width, const wxPoint& position) {
    // Contains wants the whole strip inside: on a 1920 by 1080 screen, a width of 800 passes up to
    // x 1120, y 1048.
    return GetScreenRect().Contains(wxRect(position, wxSize(width, 32)));
}

bool IsRectOnScreen(const wxWindow& window, const wxPoint& position) {
    return IsRectOnScreen(window.GetSize().GetWidth(), position);
}
