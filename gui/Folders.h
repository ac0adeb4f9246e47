#pragma once

// The folders the system works with. Each has a default that follows from one of two roots
// (the program root and the documents root) and most can be replaced by a custom folder,
// with a use-default flag saying which applies. Six live in the application settings
// (`FolderSettings`, stored in the UI settings file); the plugins, settings, themes and
// custom documents folders are process-wide and belong to the user-mode store.
//
// Defaults are joined to their root on every request, so a default follows a change of
// the documents root. All of this runs on the main thread.

#include "Utilities/Path.h"

class IniAccessor;

enum FolderId {
    FolderId_Plugins = 0,
    FolderId_Settings,
    FolderId_Themes,
    FolderId_Bios,
    FolderId_Snapshots,
    FolderId_Savestates,
    FolderId_MemoryCards,
    FolderId_Logs,
    FolderId_Langs,
    FolderId_Documents,

    FolderId_COUNT
};

// Where the user's data lives (settled by the user-mode step at start-up).
enum UserDataModeType {
    UserData_User = 0,
    UserData_Portable,
};

// The documents root: the user's documents folder + the application name, or a custom one.
enum DocsModeType {
    DocsFolder_User = 0,
    DocsFolder_Custom,
};

extern UserDataModeType UserDataMode;
extern DocsModeType DocumentsFolderMode;

// The process-wide folders beside the settings record; their storage is the user-mode
// store. They start at the store's defaults.
struct UserModeFolders {
    wxDirName CustomDocuments;
    bool UseDefaultSettingsFolder;
    wxDirName Settings;
    wxDirName Install; // the program's folder as recorded in the store
    bool UseDefaultPlugins;
    wxDirName Plugins;
    bool UseDefaultThemes;
    wxDirName Themes;

    UserModeFolders();
};
extern UserModeFolders UserFolders;

// The program root: in user mode the working folder at first use, in portable mode the
// executable's folder; fixed at its first use in each mode.
const wxDirName& GetAppRoot();
// The documents root.
wxDirName GetDocumentsFolder();
// The default of a folder; for FolderId_Documents the current custom documents folder.
wxDirName GetDefaultFolder(FolderId id);

// The six folders of the settings record with their use-default bits (bit 0 Bios ... bit 5
// Langs), and the folders last used by the ISO and ELF file dialogs.
struct FolderSettings {
    union {
        struct {
            bool UseDefaultBios : 1;
            bool UseDefaultSnapshots : 1;
            bool UseDefaultSavestates : 1;
            bool UseDefaultMemoryCards : 1;
            bool UseDefaultLogs : 1;
            bool UseDefaultLangs : 1;
        };
        u32 bitset;
    };

    wxDirName Bios;
    wxDirName Snapshots;
    wxDirName Savestates;
    wxDirName MemoryCards;
    wxDirName Langs;
    wxDirName Logs;

    wxDirName RunIso;
    wxDirName RunELF;

    // Every bit set, every folder at its default.
    FolderSettings();

    // For each set bit, the record's folder becomes its default (the process-wide folders
    // and RunIso/RunELF are not touched).
    void ApplyDefaults();
    wxDirName Get(FolderId id) const;
    // False for FolderId_Documents, which has no flag.
    bool IsDefault(FolderId id) const;
    // The folder pickers' store: the record's folder and bit, or the process-wide folder
    // and its flag (FolderId_Documents ignores the flag).
    void Set(const wxDirName& path, FolderId id, bool useDefault);

    // The "Folders" group. A save stores the folders in effect (defaults applied first);
    // a load applies the defaults and normalises every folder of the ten ids.
    void LoadSave(IniAccessor& ini);
};

// Moves the log file ("emuLog.txt") into the logs folder of the settings record: an open
// file in the same place is kept; otherwise it is closed and a new, empty one is opened
// there. The console writer is selected again afterwards. Main thread.
void RelocateLogfile();

// Opens a link, or a file or folder ("file://" is put in front of a text without "://"),
// with the desktop's default handler. The text reaches the handler as one argument and is
// never seen by a shell.
void OpenWithDefaultBrowser(const wxString& text);

// The launcher OpenWithDefaultBrowser hands its argument vector to (tests record it). The
// default runs the program without a shell and without waiting; false when it could not.
typedef bool FnType_LaunchProgram(const wxArrayString& argv);
extern FnType_LaunchProgram* LaunchDesktopOpener;
