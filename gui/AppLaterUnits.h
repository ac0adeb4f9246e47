#pragma once

// The application units that the executor, its events and the start-up call but that are
// not part of the program yet. Each entry is null until its unit exists; a caller skips a
// null entry (or takes the fallback its comment names).

#include "System/Plugins.h"

#include "Utilities/Assertions.h"

#include <wx/string.h>

struct AppLaterUnits {
    // Posts a core-thread status (1 Started ... 5 Stopped) to the main thread, where the
    // core-state listeners hear it.
    void (*PostCoreThreadStatus)(int status);
    // The application's work at each vsync (frame-rate counter, PAD keys), on the core
    // thread.
    void (*OnCoreVsync)();
    // Posts a plugin-status event (0 loaded ... 7 unloaded) to the main thread.
    void (*PostPluginStatusEvent)(int kind);
    // The plugin files the settings name (null: seven empty names).
    void (*CollectPluginFilePaths)(wxString (&files)[PluginId_Count]);
    // Store the settings' logs and settings folders in the plugin manager.
    void (*PassLogsFolderToPlugins)();
    void (*PassSettingsFolderToPlugins)();
    // A notification box; returns once it was closed (null: the text is logged as an error).
    void (*MessageBoxNotify)(const wxString& caption, const wxString& text);
    // The assertion dialog installed at start-up (null: the default trap stays).
    AssertionHandlerFn* AssertionHandler;
    // Creates (or re-uses) and shows the GS window; any thread (null: no window).
    void (*CreateGsWindow)();
    // The frame limiter's mode: 0 normal, 1 turbo, 2 slow motion (null: normal).
    int (*LimiterMode)();
    // The components selector and the BIOS selector, each built, run modally and destroyed;
    // the modal result, 5100 or 5101 (null: 5101, logged).
    int (*RunComponentsSelectorDialog)();
    int (*RunBiosChoiceDialog)();
    // Saves both settings files; main thread.
    void (*SaveAllSettings)();
    // The settings' current ISO file.
    wxString (*CurrentIsoFile)();
    // Sets the page the components selector opens on (the settings' components page).
    void (*SetComponentsPage)(const wxString& page);
};
extern AppLaterUnits appLaterUnits;
