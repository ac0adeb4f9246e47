/*
 * Works out where the application keeps its folders, opens the log file in one of them and hands
 * folders or addresses to the desktop. Plugins, settings, themes and custom documents live in the
 * global UserFolders; the other six folders live in each FolderSettings record, with one
 * use-default bit apiece. Get, Set and IsDefault hide that split behind a folder id. Default paths
 * follow the two mode variables, so after a mode changes ApplyDefaults has to run again before a
 * record shows it.
 */
#include "Folders.h"

#include "App.h"
#include "AppConfig.h"
#include "ConsoleWriters.h"

#include "System/ProgramFolder.h"

#include "Utilities/Console.h"
#include "Utilities/IniInterface.h"

#include <cstdio>

#include <wx/stdpaths.h>
#include <wx/utils.h>

UserDataModeType UserDataMode = UserData_User;
DocsModeType DocumentsFolderMode = DocsFolder_User;

// The store's defaults that need no running toolkit; the custom documents and settings
// folders stay empty until the store is read (the defaults that apply meanwhile,
// DocsFolder_User and UseDefaultSettingsFolder, do not look at them).
UserModeFolders::UserModeFolders()
    : UseDefaultSettingsFolder(true), Install(GetProgramFolder()), UseDefaultPlugins(true),
      UseDefaultThemes(true) {
    Plugins = Install.Combine(wxDirName(L"plugins"));
    Themes = Install.Combine(wxDirName(L"themes"));
}

UserModeFolders UserFolders;

namespace {

// The relative default names, joined to their root on each request.
struct FolderDefault {
    // True joins the name to GetAppRoot, which is the program folder only in portable mode; false
    // joins it to the documents folder.
    bool programRoot;
    const wxChar* name;
};
// Indexed directly by folder id, so the rows must keep the order of the ids. Documents has no row:
// GetDefaultFolder answers it before the lookup.
const FolderDefault FolderDefaults[FolderId_Documents] = {
    {true, L"plugins"},   {false, L"inis"},  {true, L"themes"},
    {false, L"bios"},     {false, L"snaps"}, {false, L"sstates"},
    {false, L"memcards"}, {false, L"logs"},  {true, L"Langs"},
};

// The record's folder of ids 3 to 8, by bit.
wxDirName& RecordFolder(FolderSettings& folders, FolderId id) {
    switch (id) {
    case FolderId_Bios:
        return folders.Bios;
    case FolderId_Snapshots:
        return folders.Snapshots;
    case FolderId_Savestates:
        return folders.Savestates;
    case FolderId_MemoryCards:
        return folders.MemoryCards;
    case FolderId_Logs:
        return folders.Logs;
    // Any other id would land on Langs too, so callers check IsRecordFolder first or loop from
    // Bios to Langs.
    default:
        return folders.Langs;
    }
}

bool IsRecordFolder(FolderId id) {
    return id >= FolderId_Bios && id <= FolderId_Langs;
}

// Bios is bit 0 and Langs bit 5; memory cards, id 6, give 1 << 3, which is 8. An id below Bios
// would make the shift count negative.
u32 RecordBit(FolderId id) {
    return 1u << (id - FolderId_Bios);
}

wxString logFilePath;

} // namespace

// The mode is looked at on every call, but each root is fixed when first needed. In user mode that
// is the working directory of the first call, so changing directory later does not move the root.
const wxDirName& GetAppRoot() {
    static wxDirName userRoot;
    static wxDirName portableRoot;
    if (UserDataMode == UserData_Portable) {
        if (!portableRoot.IsOk()) portableRoot = GetProgramFolder();
        return portableRoot;
    }
    if (!userRoot.IsOk()) userRoot = wxDirName(PathTools::NormalizeFile(wxGetCwd()));
    return userRoot;
}

wxDirName GetDocumentsFolder() {
    if (DocumentsFolderMode == DocsFolder_Custom) return UserFolders.CustomDocuments;
    return wxDirName(wxStandardPaths::Get().GetDocumentsDir()).Combine(wxDirName(OrlixAppName));
}

wxDirName GetDefaultFolder(FolderId id) {
    if (id == FolderId_Documents) return UserFolders.CustomDocuments;
    // An id outside the table gives an empty folder instead of a read beyond the array.
    if (id < 0 || id > FolderId_Documents) return wxDirName();
    const FolderDefault& def = FolderDefaults[id];
    const wxDirName root = def.programRoot ? GetAppRoot() : GetDocumentsFolder();
    return root.Combine(wxDirName(def.name));
}

// --------------------------------------------------------------------------------------
//  FolderSettings
// --------------------------------------------------------------------------------------

FolderSettings::FolderSettings() : bitset(0xffffffffu) {
    ApplyDefaults();
    RunIso = GetDocumentsFolder();
    RunELF = GetDocumentsFolder();
}

void FolderSettings::ApplyDefaults() {
    for (int id = FolderId_Bios; id <= FolderId_Langs; ++id)
        if (bitset & RecordBit(FolderId(id)))
            RecordFolder(*this, FolderId(id)) = GetDefaultFolder(FolderId(id));
}

wxDirName FolderSettings::Get(FolderId id) const {
    switch (id) {
    case FolderId_Plugins:
        return UserFolders.Plugins;
    case FolderId_Settings:
        return UserFolders.Settings;
    case FolderId_Themes:
        return UserFolders.Themes;
    case FolderId_Documents:
        return UserFolders.CustomDocuments;
    default:
        if (!IsRecordFolder(id)) return wxDirName();
        // The cast only lets this const method share RecordFolder; the folder is copied out, not
        // changed.
        return RecordFolder(const_cast<FolderSettings&>(*this), id);
    }
}

bool FolderSettings::IsDefault(FolderId id) const {
    switch (id) {
    case FolderId_Plugins:
        return UserFolders.UseDefaultPlugins;
    case FolderId_Settings:
        return UserFolders.UseDefaultSettingsFolder;
    case FolderId_Themes:
        return UserFolders.UseDefaultThemes;
    default:
        return IsRecordFolder(id) && (bitset & RecordBit(id)) != 0;
    }
}

// The path is stored as given even when useDefault is true; for a record folder the next
// ApplyDefaults replaces it. Custom documents has no flag, so useDefault is ignored there. The
// UserFolders cases change state that all records share.
void FolderSettings::Set(const wxDirName& path, FolderId id, bool useDefault) {
    switch (id) {
    case FolderId_Plugins:
        UserFolders.Plugins = path;
        UserFolders.UseDefaultPlugins = useDefault;
        break;
    case FolderId_Settings:
        UserFolders.Settings = path;
        UserFolders.UseDefaultSettingsFolder = useDefault;
        break;
    case FolderId_Themes:
        UserFolders.Themes = path;
        UserFolders.UseDefaultThemes = useDefault;
        break;
    case FolderId_Documents:
        UserFolders.CustomDocuments = path;
        break;
    default:
        if (!IsRecordFolder(id)) return;
        RecordFolder(*this, id) = path;
        if (useDefault)
            bitset |= RecordBit(id);
        else
            bitset &= ~RecordBit(id);
        break;
    }
}

void FolderSettings::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"Folders");
    // Refreshed first, so that the paths written for default folders fit the present modes.
    if (ini.IsSaving()) ApplyDefaults();

    // The bits decide which loaded paths survive: with UseDefaultBios on, a Bios path read from
    // the file is replaced by the ApplyDefaults call after loading, and with it off the path
    // stays.
    IniBitBool(UseDefaultBios);
    IniBitBool(UseDefaultSnapshots);
    IniBitBool(UseDefaultSavestates);
    IniBitBool(UseDefaultMemoryCards);
    IniBitBool(UseDefaultLogs);
    IniBitBool(UseDefaultLangs);

    IniEntry(Bios);
    IniEntry(Snapshots);
    IniEntry(Savestates);
    IniEntry(MemoryCards);
    IniEntry(Logs);
    IniEntry(Langs);

    IniEntry(RunIso);
    IniEntry(RunELF);

    if (!ini.IsLoading()) return;
    ApplyDefaults();

    // Relative folders are resolved against the working directory at load time. Empty ones are
    // skipped, so an unset folder stays empty.
    const wxString cwd = wxGetCwd();
    auto normalize = [&](wxDirName& folder) {
        if (!folder.ToString().IsEmpty()) folder.Normalize(PathNormalizeAllButCase, cwd);
    };
    for (int id = FolderId_Bios; id <= FolderId_Langs; ++id)
        normalize(RecordFolder(*this, FolderId(id)));
    // These four are not read here, so they must already hold their stored values to be normalized
    // along with the record.
    normalize(UserFolders.Plugins);
    normalize(UserFolders.Settings);
    normalize(UserFolders.Themes);
    normalize(UserFolders.CustomDocuments);
}

// --------------------------------------------------------------------------------------
//  The log file
// --------------------------------------------------------------------------------------

void RelocateLogfile() {
    const wxDirName& logs = g_Conf->Folders.Logs;
    logs.Mkdir();
    const wxString newPath = PathTools::JoinDirName(logs, wxFileName(L"emuLog.txt"));

    // Opening the same file again with "wb" would empty it, so an open log at an unchanged path is
    // kept.
    if (emuLog && newPath == logFilePath) {
        SelectConsoleWriter();
        return;
    }
    if (emuLog) {
        MainConsole.WriteLine(L"\nRelocating Logfile...\n\tFrom: %s\n\tTo  : %s\n",
                              logFilePath.wc_str(), newPath.wc_str());
        // The move is reported while the old file is still open, and the writer is switched before
        // the file closes. Clearing emuLog before fclose means the global never points at a closed
        // file.
        SetConsoleWriterAndWait();
        FILE* old = emuLog;
        emuLog = nullptr;
        std::fclose(old);
    }

    logFilePath = newPath;
    // If this fails, emuLog is null although logFilePath already holds the new path; the null
    // makes the next call try again instead of returning early.
    emuLog = std::fopen(newPath.utf8_str(), "wb");
    SelectConsoleWriter();
}

// --------------------------------------------------------------------------------------
//  Opening with the desktop's handler
// --------------------------------------------------------------------------------------

namespace {

bool LaunchWithoutShell(const wxArrayString& argv) {
    std::vector<const wchar_t*> args;
    for (const wxString& arg : argv)
        args.push_back(arg.wc_str());
    args.push_back(nullptr);
    // An asynchronous wxExecute returns the process id, or 0 on failure. A positive result means
    // the opener started, not that it could open the target.
    return wxExecute(args.data(), wxEXEC_ASYNC) > 0;
}

} // namespace

FnType_LaunchProgram* LaunchDesktopOpener = LaunchWithoutShell;

void OpenWithDefaultBrowser(const wxString& text) {
    const wxString target = text.Contains(L"://") ? text : L"file://" + text;
    // The text is one argument of the opener: a folder name holding shell characters must
    // never become a command.
    wxArrayString argv;
    argv.Add(L"xdg-open");
    argv.Add(target);
    if (!LaunchDesktopOpener(argv))
        MainConsole.WriteError(L"(OpenWithDefaultBrowser) Could not open '%s'.", target.wc_str());
}
