#include "WindowTools.h"

#include <wx/app.h>
#include <wx/display.h>

wxString AppDisplayName() {
    wxAppConsole* app = wxAppConsole::GetInstance();
    return app ? app->GetAppName() : wxString();
}

wxRect GetScreenRect() {
    const wxRect primary = wxDisplay(0u).GetGeometry();
    return wxRect(0, 0, primary.width, primary.height);
}
