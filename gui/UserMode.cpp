/*
 * Settles at startup whether the program runs in portable or user mode, and loads the folder
 * settings that go with it. EstablishUserMode leads: it tries the portable marker first, falls
 * back to the user-mode store, reads the folder keys and then runs the wizard when needed. The
 * mode and the folders are shared globals, and the keys' defaults depend on them, so the mode must
 * be fixed before the keys are read. Cancelling the portable error dialog or the wizard leaves by
 * a StartupAborted exception.
 */
#include "UserMode.h"

#include "App.h"
#include "AppConfig.h"
#include "DialogBases.h"
#include "FirstTimeWizard.h"
#include "MessageBoxes.h"
#include "TextLabels.h"

#include "System/ProgramFolder.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/IniInterface.h"
#include "Utilities/StringFormat.h"

#include <unistd.h>

#include <wx/fileconf.h>
#include <wx/stdpaths.h>

namespace {

bool MakeFolder(const wxDirName& folder) {
    return folder.Mkdir();
}

// access() answers for the real user ID and also fails when the path does not exist, so a missing
// folder counts as not writable.
bool IsWritable(const wxDirName& folder) {
    return access(folder.ToString().fn_str(), W_OK) == 0;
}

const wxChar* const DocsFolderModeNames[] = {L"User", L"Custom", nullptr};

// The wizard result that makes RunFirstTimeWizard start over instead of aborting.
const int WizardRestartCode = 4899;

// Loading and saving share this one list, so the key names and defaults cannot drift apart. The
// order matters: a default is worked out when its line runs, from values the lines above may just
// have loaded.
void LoadSaveUserModeSettings(IniAccessor& ini) {
    ini.EnumEntry(L"DocumentsFolderMode", DocumentsFolderMode, DocsFolderModeNames,
                  UserDataMode == UserData_Portable ? DocsFolder_Custom : DocsFolder_User);
    // The program root; in portable mode the marker's folder is that root.
    ini.Entry(L"CustomDocumentsFolder", UserFolders.CustomDocuments,
              UserDataMode == UserData_Portable ? userModeProbe.ProgramFolder() : GetAppRoot());
    ini.Entry(L"UseDefaultSettingsFolder", UserFolders.UseDefaultSettingsFolder, true);
    ini.Entry(L"SettingsFolder", UserFolders.Settings,
              GetDocumentsFolder().Combine(wxDirName(L"inis")));
    // Must come before the plugin and theme entries, whose defaults hang off it: with Install at
    // /opt/orlix, a missing PluginsFolder becomes /opt/orlix/plugins.
    ini.Entry(L"Install_Dir", UserFolders.Install, userModeProbe.ProgramFolder());
    ini.Entry(L"PluginsFolder", UserFolders.Plugins,
              UserFolders.Install.Combine(wxDirName(L"plugins")));
    ini.Entry(L"ThemesFolder", UserFolders.Themes,
              UserFolders.Install.Combine(wxDirName(L"themes")));
}

void AppendFolder(wxString& list, const wxDirName& folder) {
    list += L"\t" + folder.ToString() + L"\n";
}

} // namespace

UserModeProbe userModeProbe = {GetProgramFolder, MakeFolder, IsWritable};

// The folder comes from the probe, so replacing ProgramFolder moves the marker along with the
// portable root.
wxFileName GetPortableIniFile() {
    return GetPortableIniPath(userModeProbe.ProgramFolder());
}

wxString GetUserModeStorePath() {
    // The classic configuration folder on this host is the home folder itself; the XDG
    // layout gives $XDG_CONFIG_HOME or ~/.config.
    wxStandardPaths& paths = wxStandardPaths::Get();
    // The layout is a setting of the shared wxStandardPaths object, so it is saved here and put
    // back after the query; otherwise later path lookups elsewhere would follow the XDG layout
    // too.
    const int layout = paths.GetFileLayout();
    paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
    const wxString configDir = paths.GetUserConfigDir();
    paths.SetFileLayout(wxStandardPaths::FileLayout(layout));
    return wxDirName(configDir)
        .Combine(wxDirName(OrlixAppName))
        .CombineFile(L"usermode.ini")
        .GetFullPath();
}

std::unique_ptr<wxConfigBase> OpenUserModeStore() {
    const wxString path = GetUserModeStorePath();
    // The folder has to exist before a file can be written into it.
    wxDirName(wxFileName(path).GetPath()).Mkdir();
    return OpenFileConfig(path);
}

void LoadUserModeSettings(wxConfigBase& store) {
    IniReader loader(store);
    LoadSaveUserModeSettings(loader);
    loader.Flush();
}

void SaveUserModeSettings(wxConfigBase& store) {
    IniWriter saver(store);
    LoadSaveUserModeSettings(saver);
    saver.Flush();
}

bool TestUserPermissionsRights(const wxDirName& base, wxString& createFailures,
                               wxString& accessFailures) {
    static const wxChar* const folders[] = {L"inis", L"memcards", L"sstates", L"snaps", L"logs"};
    wxString createList;
    wxString accessList;
    for (const wxChar* name : folders) {
        const wxDirName folder = base.Combine(wxDirName(name));
        // Tracks whether the folder exists by the end of the step. One that cannot be created goes
        // on the creation list and skips the write test, while a newly created one is still
        // tested, so no folder is listed twice.
        bool exists = folder.Exists();
        if (!exists) {
            exists = userModeProbe.MakeFolder(folder);
            if (!exists) AppendFolder(createList, folder);
        }
        if (exists && !userModeProbe.IsWritable(folder)) AppendFolder(accessList, folder);
    }
    if (!accessList.empty())
        accessFailures = wxGetTranslation(L"The following folders exist, but are not writable:") +
                         L"\n" + accessList;
    if (!createList.empty())
        createFailures =
            wxGetTranslation(L"The following folders are missing and cannot be created:") + L"\n" +
            createList;
    return createList.empty() && accessList.empty();
}

// Has no parent window. The failure texts sit in a read-only text box, and the caller acts on the
// result: Custom switches to user mode, wxID_RETRY tests again, and anything else aborts the
// start.
int ShowPortableModeError(const wxString& createFailures, const wxString& accessFailures) {
    wxDialogWithHelpers dialog(
        nullptr, wxString::Format(wxGetTranslation(L"Portable mode error - %s"), OrlixAppName));
    wxString failures;
    if (!createFailures.empty()) failures += createFailures + L"\n";
    if (!accessFailures.empty()) failures += accessFailures + L"\n";

    wxTextCtrl* text = new wxTextCtrl(&dialog, wxID_ANY, failures, wxDefaultPosition, wxDefaultSize,
                                      wxTE_READONLY | wxTE_MULTILINE, wxDefaultValidator, L"text");
    wxSizer& sizer = *dialog.GetSizer();
    sizer.Add(&dialog.MakeHeadingLabel(wxGetTranslation(
                  L"ORLIX has been installed as a portable application but cannot run due to "
                  L"the following errors:")),
              wxSizerFlags().Expand());
    sizer.Add(text, wxSizerFlags().Expand().Border(wxALL, 16));
    sizer.AddSpacer(6);
    sizer.Add(&dialog.MakeLabel(TranslateText(
                  L"!Error:PortableModeRights",
                  L"Please ensure that these folders are created and that your user account is "
                  L"granted write permissions to them -- or re-run ORLIX with elevated "
                  L"(administrator) rights, which should grant ORLIX the ability to create the "
                  L"necessary folders itself.  If you do not have elevated rights on this "
                  L"computer, then you will need to switch to User Documents mode (click "
                  L"button below).")),
              wxSizerFlags().Expand());

    return AddAnswerButtons(
        dialog, DialogButtonSet()
                    .SetCustom(wxGetTranslation(L"Switch to User Documents Mode"), "switchmode")
                    .Retry()
                    .Cancel());
}

// Returns the opened marker store when portable mode is on, or null for user mode. User mode is
// set first and changed just before the successful return, so the other exits leave it in force.
std::unique_ptr<wxConfigBase> OrlixApp::TestForPortableInstall() {
    UserDataMode = UserData_User;
    const wxFileName marker = GetPortableIniFile();
    const wxDirName base(marker.GetPath());

    if (!Startup.PortableMode && !marker.FileExists()) return nullptr;

    if (Startup.PortableMode)
        MainConsole.WriteLine(L"(UserMode) Portable mode requested via commandline switch!");
    else
        MainConsole.WriteLine(L"(UserMode) Found portable install ini @ %s",
                              marker.GetFullPath().wc_str());

    std::unique_ptr<wxConfigBase> store = OpenFileConfig(marker.GetFullPath());
    // Stops reads of missing keys from writing their defaults into the file.
    store->SetRecordDefaults(false);

    // Each retry tests the folders afresh with new, empty failure texts, so problems the user has
    // fixed meanwhile drop out of the dialog.
    for (;;) {
        wxString createFailures;
        wxString accessFailures;
        if (TestUserPermissionsRights(base, createFailures, accessFailures)) {
            UserDataMode = UserData_Portable;
            DocumentsFolderMode = DocsFolder_Custom;
            UserFolders.CustomDocuments = base;
            return store;
        }
        const int answer = ShowPortableModeError(createFailures, accessFailures);
        // Null makes EstablishUserMode open the user-mode store for this run; the marker file is
        // not removed here.
        if (answer == DialogButtonId_Custom) return nullptr;
        if (answer != wxID_RETRY)
            throw Exception::StartupAborted(
                L"User canceled portable mode due to insufficient user access/permissions.");
    }
}

void OrlixApp::EstablishUserMode() {
    std::unique_ptr<wxConfigBase> store = TestForPortableInstall();
    if (!store) store = OpenUserModeStore();
    store->SetRecordDefaults(false);

    // A store without the key, as on a first start, counts as a request for the wizard.
    bool runWizard = true;
    store->Read(L"RunWizard", &runWizard, true);

    // Loaded before the wizard runs, so the folder globals already hold the stored or default
    // values.
    LoadUserModeSettings(*store);

    if (Startup.ForceWizard || runWizard) {
        // A cancel throws out of here before anything below is saved. RunWizard is cleared as the
        // last step, so an aborted first start brings the wizard up again next time.
        RunFirstTimeWizard();
        SaveUserModeSettings(*store);
        InitSettingsFiles(true);
        GuiConfig_SaveAll();
        store->Write(L"RunWizard", false);
    } else {
        InitSettingsFiles(false);
    }
}

// Returns normally just for wxID_OK; a restart code loops, and any other result throws.
void RunFirstTimeWizard() {
    for (;;) {
        const int result = RunStartupWizard();
        if (result == wxID_OK) return;
        if (result != WizardRestartCode)
            throw Exception::StartupAborted(L"User canceled FirstTime Wizard.");
        MainConsole.WriteLineColored(Color_StrongBlack, L"Restarting First Time Wizard!");
    }
}

void ScheduleFirstTimeWizard() {
    if (UserDataMode == UserData_Portable) {
        const wxFileName marker = GetPortableIniFile();
        if (marker.FileExists()) wxRemoveFile(marker.GetFullPath());
    }
    // The request goes to the user-mode store even when the current run is portable, because with
    // the marker gone that is the store the next start reads.
    std::unique_ptr<wxConfigBase> store = OpenUserModeStore();
    store->Write(L"RunWizard", true);
}
