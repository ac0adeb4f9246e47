// The program's entry: the toolkit's main, which creates the application object through
// CreateOrlixApp and runs it.

#include "App.h"

#include <stdlib.h>

#include <wx/app.h>

namespace {

wxAppConsole* CreateOrlixApp() {
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Orlix");
    // The GS plugin draws into an X window, which a Wayland session's toolkit backend has
    // none of: the toolkit, not started yet, is asked for its X11 backend. A backend the
    // user chose in GDK_BACKEND is kept.
    setenv("GDK_BACKEND", "x11", 0);
    return new OrlixApp();
}

wxAppInitializer orlixAppInitializer(CreateOrlixApp);

} // namespace

wxIMPLEMENT_WXWIN_MAIN
