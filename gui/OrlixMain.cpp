// The program's entry: the toolkit's main, which creates the application object through
// CreateOrlixApp and runs it.

#include "App.h"

#include <wx/app.h>

namespace {

wxAppConsole* CreateOrlixApp() {
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Orlix");
    return new OrlixApp();
}

wxAppInitializer orlixAppInitializer(CreateOrlixApp);

} // namespace

wxIMPLEMENT_WXWIN_MAIN
