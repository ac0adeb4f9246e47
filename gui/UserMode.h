#pragma once

// Where the user's data lives. In user mode the few keys that locate it are kept in the
// user-mode store, ORLIX/usermode.ini in the user's configuration folder; in portable mode
// the marker "orlix_portable.ini" beside the program holds them and every folder sits
// under the program's folder, which must then be writable. Main thread only.

#include "Folders.h"

#include <memory>

#include <wx/confbase.h>

class DialogButtonSet;
class wxDialogWithHelpers;

// The marker file beside the program's executable.
wxFileName GetPortableIniFile();

// The user-mode store: a file configuration over ORLIX/usermode.ini in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), which is created when missing.
wxString GetUserModeStorePath();
std::unique_ptr<wxConfigBase> OpenUserModeStore();

// The seven keys of the store, then a flush of the store.
void LoadUserModeSettings(wxConfigBase& store);
void SaveUserModeSettings(wxConfigBase& store);

// Creates the five folders of a portable install under `base` when missing. Each folder
// that cannot be created or is not writable is listed under its heading in the matching
// text (left untouched when its list is empty). True when every folder is usable.
bool TestUserPermissionsRights(const wxDirName& base, wxString& createFailures,
                               wxString& accessFailures);

// Runs the first-time wizard until it is finished; a cancel throws StartupAborted.
void RunFirstTimeWizard();

// The wizard runs at the next start; in portable mode the marker goes (the next start is
// in user mode).
void ScheduleFirstTimeWizard();

// The portable-mode error dialog: the failures, then the answer buttons. Returns the
// pressed button (DialogButtonId_Custom for "Switch to User Documents Mode").
int ShowPortableModeError(const wxString& createFailures, const wxString& accessFailures);

// The host operations the user-mode step uses (tests replace them).
struct UserModeProbe {
    // The folder of the program's executable (the marker's folder and the portable root).
    wxDirName (*ProgramFolder)();
    // Creates a folder; false when it could not.
    bool (*MakeFolder)(const wxDirName& folder);
    // Whether the user may write into an existing folder.
    bool (*IsWritable)(const wxDirName& folder);
};
extern UserModeProbe userModeProbe;
