// The folders and their defaults, the log file's relocation and opening a folder with the
// desktop's handler.

#include "SettingsTestSupport.h"

#include "CapturedConsole.h"

#include "Utilities/IniInterface.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Joins with a plain slash, so the result is the literal text that ToString() must give: root
// /home/u/ORLIX with bios is expected as /home/u/ORLIX/bios. The name may hold further parts, such
// as logs/emuLog.txt.
wxString Under(const wxDirName& root, const wxChar* name) {
    return root.ToString() + L"/" + name;
}

// The direction of LoadSave comes from the interface it is handed: a reader loads, the writer in
// SaveFolders saves. Nothing here resets the object first, so the tests pass one that is freshly
// built.
void LoadFolders(FolderSettings& folders, const wxString& path) {
    // With the local file as the one source, no system-wide configuration can mix into the result.
    // The relative-path flag makes wxFileConfig take the path as given instead of placing a
    // relative one under the home folder.
    wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString,
                      wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
    IniReader reader(file);
    folders.LoadSave(reader);
}

// Gives back the text of the file, so a test can look at what was written without going through
// the loading code it also checks.
std::string SaveFolders(FolderSettings& folders, const wxString& path) {
    // wxFileConfig reads an existing file and keeps its keys, so one left by an earlier step would
    // show through in the saved text.
    if (FileExists(path)) wxRemoveFile(path);
    {
        // The inner braces end the life of the writer and then of the file before the text is
        // read. wxFileConfig writes its changes out when it is destroyed; reading earlier could
        // find no file at all.
        wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString,
                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
        IniWriter writer(file);
        folders.LoadSave(writer);
    }
    return ReadFileText(path);
}

} // namespace

TEST(Folders, DocumentsRootFollowsTheUserDirsFile) {
    SettingsHome home;
    // A fresh home without user-dirs.dirs: the home folder itself.
    EXPECT_EQ(GetDocumentsFolder().ToString(), home.Documents());

    const wxString docs = home.WxPath() + L"/Papers";
    wxFileName::Mkdir(docs, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    wxFileName::Mkdir(home.WxPath() + L"/.config", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // $HOME inside the quotes has to be expanded: Papers is expected under the test's home, with
    // ORLIX added below it.
    WriteFileText(home.WxPath() + L"/.config/user-dirs.dirs",
                  "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(GetDocumentsFolder().ToString(), docs + L"/ORLIX");

    // Defaults follow the root on every request.
    EXPECT_EQ(GetDefaultFolder(FolderId_Bios).ToString(), docs + L"/ORLIX/bios");
}

TEST(Folders, EveryUseDefaultBitGivesTheDefaults) {
    SettingsHome home;
    FolderSettings folders;
    // Every folder gets a path that is clearly not a default while its flag says default, so a
    // folder that ApplyDefaults missed would still read /custom/place. The loop relies on the ids
    // from Bios to Langs being consecutive.
    for (int id = FolderId_Bios; id <= FolderId_Langs; ++id)
        folders.Set(wxDirName(L"/custom/place"), FolderId(id), true);
    folders.ApplyDefaults();
    const wxDirName docs = GetDocumentsFolder();
    EXPECT_EQ(folders.Bios.ToString(), Under(docs, L"bios"));
    EXPECT_EQ(folders.Snapshots.ToString(), Under(docs, L"snaps"));
    EXPECT_EQ(folders.Savestates.ToString(), Under(docs, L"sstates"));
    EXPECT_EQ(folders.MemoryCards.ToString(), Under(docs, L"memcards"));
    EXPECT_EQ(folders.Logs.ToString(), Under(docs, L"logs"));
    // Langs belongs to the program's own folder, unlike the five above, which follow the documents
    // root.
    EXPECT_EQ(folders.Langs.ToString(), Under(GetAppRoot(), L"Langs"));
    // 0x3f is the lowest six bits, one for each of the six folders compared above. The mask leaves
    // higher bits out of the check.
    EXPECT_EQ(folders.bitset & 0x3f, 0x3fu);
    for (int id = FolderId_Bios; id <= FolderId_Langs; ++id)
        EXPECT_TRUE(folders.IsDefault(FolderId(id))) << id;
    EXPECT_EQ(GetDefaultFolder(FolderId_Settings).ToString(), Under(docs, L"inis"));
    EXPECT_EQ(GetDefaultFolder(FolderId_Plugins).ToString(), Under(GetAppRoot(), L"plugins"));
    EXPECT_EQ(GetDefaultFolder(FolderId_Themes).ToString(), Under(GetAppRoot(), L"themes"));
}

TEST(Folders, CustomBiosWithItsDefaultBitIsReplacedOnLoadAndSave) {
    SettingsHome home;
    const wxString path = home.WxPath() + L"/folders.ini";
    const wxString defaultBios = Under(GetDocumentsFolder(), L"bios");

    // The two keys contradict each other on purpose: the flag must win over the stored path.
    WriteFileText(path, "[Folders]\nUseDefaultBios=enabled\nBios=/custom/bios\n");
    FolderSettings loaded;
    LoadFolders(loaded, path);
    EXPECT_EQ(loaded.Bios.ToString(), defaultBios);

    FolderSettings saved;
    // Assigning the member directly, not through Set, leaves the flag as the constructor made it.
    // The default path in the saved file shows that this flag starts set and also wins when
    // saving.
    saved.Bios = wxDirName(L"/custom/bios");
    EXPECT_EQ(ParseIniText(SaveFolders(saved, path)).at("Folders").at("Bios"),
              defaultBios.utf8_string());

    // Without the bit the custom folder stays.
    WriteFileText(path, "[Folders]\nUseDefaultBios=disabled\nBios=/custom/bios\n");
    // A new object, so that neither the path nor the flag of the first load can answer for this
    // one.
    FolderSettings custom;
    LoadFolders(custom, path);
    EXPECT_EQ(custom.Bios.ToString(), L"/custom/bios");
    EXPECT_FALSE(custom.IsDefault(FolderId_Bios));
}

TEST(Folders, RelativeFolderLoadsAbsoluteAndNormalised) {
    SettingsHome home;
    const wxString path = home.WxPath() + L"/folders.ini";
    WriteFileText(path, "[Folders]\nUseDefaultBios=disabled\nBios=bios/../bios\n"
                        "UseDefaultLogs=disabled\nLogs=~/logs/./x/..\n");
    FolderSettings folders;
    LoadFolders(folders, path);
    // bios/../bios steps into bios, back out and in again, which leaves bios below the current
    // directory.
    EXPECT_EQ(folders.Bios.ToString(), wxGetCwd() + L"/bios");
    // The tilde becomes the home folder, the single dot drops out and x/.. cancels itself, which
    // leaves logs.
    EXPECT_EQ(folders.Logs.ToString(), home.WxPath() + L"/logs");
}

TEST(Folders, DocumentsIdHasNoDefaultFlag) {
    SettingsHome home;
    FolderSettings folders;
    // The flag is passed as true and must have no effect: the path is kept and the folder does not
    // count as default.
    folders.Set(wxDirName(L"/my/documents"), FolderId_Documents, true);
    EXPECT_FALSE(folders.IsDefault(FolderId_Documents));
    EXPECT_EQ(folders.Get(FolderId_Documents).ToString(), L"/my/documents");
    EXPECT_EQ(GetDefaultFolder(FolderId_Documents).ToString(), L"/my/documents");

    // In this mode the path set above becomes the documents root itself, with no ORLIX added, and
    // the other defaults move below it.
    DocumentsFolderMode = DocsFolder_Custom;
    EXPECT_EQ(GetDocumentsFolder().ToString(), L"/my/documents");
    EXPECT_EQ(GetDefaultFolder(FolderId_Bios).ToString(), L"/my/documents/bios");
    // The mode is a global that later tests would inherit. The checks above are EXPECTs, which do
    // not return early, so this line is reached even when one fails.
    DocumentsFolderMode = DocsFolder_User;
}

TEST(Folders, ProcessWideFoldersKeepTheirFlags) {
    SettingsHome home;
    FolderSettings folders;
    // These two go into a local object, yet the static GetSettingsFolder below sees the path: for
    // these ids the values are held for the whole process, not per object.
    folders.Set(wxDirName(L"/p"), FolderId_Plugins, false);
    folders.Set(wxDirName(L"/s"), FolderId_Settings, false);
    EXPECT_EQ(folders.Get(FolderId_Plugins).ToString(), L"/p");
    EXPECT_FALSE(folders.IsDefault(FolderId_Plugins));
    EXPECT_FALSE(folders.IsDefault(FolderId_Settings));
    EXPECT_EQ(GuiConfig::GetSettingsFolder().ToString(), L"/s");
    // The command line's folder wins over both.
    AppOverrides.SettingsFolder = wxDirName(L"/from/cmdline");
    EXPECT_EQ(GuiConfig::GetSettingsFolder().ToString(), L"/from/cmdline");
    // The logs folder of the plugins is always the default one.
    g_Conf->Folders.Set(wxDirName(L"/elsewhere"), FolderId_Logs, false);
    // The logs folder was just set elsewhere in the configuration; GetLogsFolder has to ignore
    // that.
    EXPECT_EQ(GuiConfig::GetLogsFolder().ToString(), Under(GetDocumentsFolder(), L"logs"));
}

TEST(Folders, RelocatingTheLogFileKeepsItOrStartsAFreshOne) {
    SettingsHome home;
    const wxString firstPath = Under(GetDocumentsFolder(), L"logs/emuLog.txt");
    RelocateLogfile();
    ASSERT_NE(emuLog, nullptr);
    MainConsole.WriteLine(L"first line");
    // The path has not changed, so the open file must be kept. Starting it again would lose the
    // first line, which the comparison below would show.
    RelocateLogfile();
    MainConsole.WriteLine(L"second line");
    // Each line end is expected as a carriage return and a line feed, although the text was
    // written without either.
    EXPECT_EQ(ReadFileText(firstPath), "first line\r\nsecond line\r\n");

    const wxString other = home.WxPath() + L"/other logs";
    g_Conf->Folders.Set(wxDirName(other), FolderId_Logs, false);
    RelocateLogfile();
    ASSERT_NE(emuLog, nullptr);
    // The new file starts empty, because the notice about the move goes to the old one.
    EXPECT_EQ(PathTools::SizeOfFile(other + L"/emuLog.txt"), 0);
    const std::string old = ReadFileText(firstPath);
    // The notice is searched for, not compared with the whole file, since the two earlier lines
    // stand before it. It has to name both full paths, including the one with a space.
    EXPECT_NE(old.find("\r\nRelocating Logfile...\r\n\tFrom: " + firstPath.utf8_string() +
                       "\r\n\tTo  : " + (other + L"/emuLog.txt").utf8_string()),
              std::string::npos)
        << old;
    EXPECT_TRUE(GetInstalledConsoleWriter().SameWriter(ConsoleWriter_File));
}

// Text that ends a line is in the file at once, however it was written: the guest's console
// sends its lines as plain text, and a reader of the growing file (or a crash) must not miss
// them.
TEST(Folders, EveryLineEndReachesTheLogFileAtOnce) {
    SettingsHome home;
    RelocateLogfile();
    ASSERT_NE(emuLog, nullptr);
    const wxString path = Under(GetDocumentsFolder(), L"logs/emuLog.txt");
    // The writers are plain function pointers, which the lambdas can become because they capture
    // nothing.
    const struct {
        const char* what;
        void (*write)();
        const char* ends;
    } cases[] = {
        {"a line", [] { MainConsole.WriteLine(L"formatted"); }, "formatted\r\n"},
        {"plain text", [] { MainConsole.WriteText(L"guest line\n"); }, "guest line\r\n"},
        {"text, then a line end",
         [] {
             MainConsole.WriteText(L"in pieces");
             MainConsole.WriteNewline();
         },
         "in pieces\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        // The file is read while the log is still open, so text held back in a buffer would be
        // missing here.
        const std::string text = ReadFileText(path);
        const std::string ends = c.ends;
        // Guards the subtraction below: with a text shorter than the expected end, the unsigned
        // difference would wrap and substr would throw. Only the tail is compared because the
        // cases write one after another into the same file.
        ASSERT_GE(text.size(), ends.size()) << text;
        EXPECT_EQ(ends, text.substr(text.size() - ends.size()));
    }
}

TEST(Folders, ALogsFolderThatCannotBeMadeLeavesTheLogClosed) {
    SettingsHome home;
    // A regular file where a parent folder is needed makes creating the logs folder below it fail.
    WriteFileText(home.WxPath() + L"/plainfile", "x");
    g_Conf->Folders.Set(wxDirName(home.WxPath() + L"/plainfile/logs"), FolderId_Logs, false);
    RelocateLogfile();
    EXPECT_EQ(emuLog, nullptr);
    // With no file to write to, the console output must fall back to the debugger's writer.
    EXPECT_TRUE(GetInstalledConsoleWriter().SameWriter(DebuggerWriter));
}

TEST(Folders, ApplyingTheSettingsMakesTheFoldersAndTheBiosPath) {
    SettingsHome home;
    g_Conf->BaseFilenames.Bios = wxFileName(L"scph.bin");
    ApplyGuiConfig();
    const wxDirName docs = GetDocumentsFolder();
    for (const wxChar* name : {L"memcards", L"sstates", L"snaps", L"logs"})
        EXPECT_TRUE(wxDirName(Under(docs, name)).Exists()) << name;
    // The configuration holds a bare file name; applying it must join that name with the BIOS
    // folder.
    EXPECT_EQ(g_Conf->EmuOptions.BiosPath.GetFullPath(), Under(docs, L"bios/scph.bin"));
    EXPECT_NE(emuLog, nullptr);
}

// --------------------------------------------------------------------------------------
//  Opening with the desktop's handler
// --------------------------------------------------------------------------------------

namespace {

// Kept outside the test because LaunchDesktopOpener is a plain function pointer and its
// replacement can capture nothing.
std::vector<wxArrayString> launched;
bool RecordLaunch(const wxArrayString& argv) {
    launched.push_back(argv);
    return true;
}

// Swaps the launcher for the length of a test. The destructor puts the old one back even when an
// ASSERT leaves the test early.
struct RecordingLauncher {
    RecordingLauncher() : m_previous(LaunchDesktopOpener) {
        launched.clear();
        LaunchDesktopOpener = RecordLaunch;
    }
    ~RecordingLauncher() { LaunchDesktopOpener = m_previous; }
    FnType_LaunchProgram* m_previous;
};

} // namespace

TEST(OpenWithDefaultBrowser, TextArrivesAsOneArgument) {
    RecordingLauncher recording;
    struct Case {
        const wchar_t* text;
        const wchar_t* argument;
    };
    const Case cases[] = {
        {L"/home/user/ORLIX/memcards", L"file:///home/user/ORLIX/memcards"},
        {L"/tmp/a;touch x", L"file:///tmp/a;touch x"},
        {L"/tmp/$(touch y) `z` & | > \"q\"", L"file:///tmp/$(touch y) `z` & | > \"q\""},
        {L"https://example.invalid/a b", L"https://example.invalid/a b"},
    };
    for (const Case& c : cases) {
        launched.clear();
        OpenWithDefaultBrowser(c.text);
        ASSERT_EQ(launched.size(), 1u) << c.text;
        ASSERT_EQ(launched[0].size(), 2u) << c.text;
        EXPECT_EQ(launched[0][0], L"xdg-open");
        EXPECT_EQ(launched[0][1], c.argument);
    }
}

// The real launcher runs the opener without a shell: a stand-in opener on the PATH records
// its arguments, and the command inside the folder's name never runs.
TEST(OpenWithDefaultBrowser, ShellCharactersRunNothing) {
    TempFolder temp;
    const std::string bin = temp.Path() + "/bin";
    const std::string record = temp.Path() + "/arguments";
    ASSERT_EQ(wxFileName::Mkdir(wxString::FromUTF8(bin)), true);
    // The script writes the number of its arguments and the first one to a .part file and then
    // renames it. The wait below looks for the final name, so it cannot find a half-written
    // record.
    WriteFileText(wxString::FromUTF8(bin + "/xdg-open"),
                  "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record +
                      ".part\"\n"
                      "mv \"" +
                      record + ".part\" \"" + record + "\"\n");
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    // Copied into a string before setenv, which may make the pointer from getenv invalid.
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

    // Passed through a shell, this name would split at the semicolon and touch would create the
    // file ran.
    const std::string folder = temp.Path() + "/a;touch " + temp.Path() + "/ran";
    OpenWithDefaultBrowser(wxString::FromUTF8(folder));
    const bool recorded =
        RunLoopUntil([&] { return FileExists(wxString::FromUTF8(record)); }, 30000);
    // Put back before the ASSERT, which would otherwise leave the changed PATH to later tests.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(recorded);
    // The leading 1 is the argument count: the whole name, space and semicolon included, came as a
    // single argument.
    EXPECT_EQ(ReadFileText(wxString::FromUTF8(record)), "1\nfile://" + folder + "\n");
    EXPECT_FALSE(FileExists(wxString::FromUTF8(temp.Path() + "/ran")));
}
