// The application settings record and its two ini files: defaults, the text of a first
// start (checked against golden files and against an independent ini reader), round trips,
// the sanity checks, the presets and the save hand-over from other threads.

#include "SettingsTestSupport.h"

#include "CapturedConsole.h"
#include "AppCoreThreadScopes.h"
#include "AppStatusEvents.h"
#include "ConsoleLogSources.h"

#include "System/TraceLog.h"

#include "Utilities/Exceptions.h"
#include "Utilities/IniInterface.h"

#include <atomic>
#include <thread>

#include <wx/intl.h>

#include <gtest/gtest.h>

namespace {

// Saves the record's UI groups through a plain writer into a file and returns its text.
std::string SavedUiText(GuiConfig& conf, const wxString& path) {
    // wxFileConfig reads an existing file and keeps its keys, so text left from an earlier save
    // would mix with this one.
    if (FileExists(path)) wxRemoveFile(path);
    {
        // The file object writes to disk when it is destroyed, so this scope has to close before
        // the text is read back.
        wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString,
                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
        IniWriter writer(file);
        conf.LoadSave(writer);
    }
    return ReadFileText(path);
}

// The counterpart of SavedUiText: the same LoadSave call, with a reader in place of the writer
// deciding the direction. Keys are looked up in this file alone, with no global file behind it.
void LoadUiFile(GuiConfig& conf, const wxString& path) {
    wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString,
                      wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
    IniReader reader(file);
    conf.LoadSave(reader);
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: an empty one matches at every position
// and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Golden(const char* name) {
    return ReadFileText(wxString(ORLIX_TEST_DATA_DIR "/") + name);
}

// Counts whole lines that equal the text; a line that merely contains it does not count.
int CountLines(const CapturedConsole& console, const wxString& text) {
    int count = 0;
    for (const wxString& line : console.Lines())
        count += line == text;
    return count;
}

} // namespace

// --------------------------------------------------------------------------------------
//  A first start of the real program
// --------------------------------------------------------------------------------------

// The program started in an empty home writes both settings files; what it writes is the
// checked-in text, and an independent ini reader finds every key with its default.
TEST(SettingsFiles, FirstStartWritesGoldenFiles) {
    TempFolder home;
    const std::string inis = home.Path() + "/ORLIX/inis";
    const wxString vmPath = wxString::FromUTF8(inis + "/ORLIX_vm.ini");
    {
        // The working folder is the program root in user mode ("Langs" lies under it).
        ChildProgram program({"/usr/bin/env", "-C", home.Path(), ORLIX_PROGRAM},
                             {{"HOME", home.Path()},
                              {"XDG_CONFIG_HOME", home.Path() + "/.config"},
                              {"ORLIX_DIALOG_ANSWERS", "ORLIX First Time Configuration=5100"}});
        // The start runs in another process, so the test polls for the file, for at most a minute,
        // while its own loop goes on.
        ASSERT_TRUE(RunLoopUntil([&] { return FileExists(vmPath); }, 60000));
        // A termination signal, not a kill: the program has to go through its normal exit, whose
        // save produces the text compared with first-exit_vm.ini.
        program.Signal(SIGTERM);
        int status = -1;
        // Reading must wait for the end of the process, or the files could still be in the middle
        // of the exit's save.
        ASSERT_TRUE(program.WaitForExit(60000, &status));
    }
    // The home is a new temporary folder in each run; the placeholder makes the paths comparable
    // with the checked-in text.
    const std::string ui =
        Replace(ReadFileText(wxString::FromUTF8(inis + "/ORLIX_ui.ini")), home.Path(), "@HOME@");
    const std::string vm = Replace(ReadFileText(vmPath), home.Path(), "@HOME@");
    EXPECT_EQ(ui, Golden("first-start_ui.ini"));
    // The exit saves what the start changed: the recompilers that are not built, reported
    // and switched off (the IOP and EE ones are built).
    EXPECT_EQ(vm, Golden("first-exit_vm.ini"));

    int exitCode = -1;
    const std::string keys =
        RunTool({"python3", ORLIX_TEST_DATA_DIR "/ini_keys.py", inis + "/ORLIX_ui.ini"}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    std::map<std::string, std::string> found;
    std::istringstream lines(keys);
    for (std::string line; std::getline(lines, line);) {
        // Each line is group, tab, key, tab, value. The split is at the second tab:
        // "root\tLanguageId\t0" gives the key "root\tLanguageId" and the value "0". An empty value
        // leaves an empty string after that tab.
        const size_t tab = line.find('\t', line.find('\t') + 1);
        found[line.substr(0, tab)] = line.substr(tab + 1);
    }
    // The main window stores where it opened (the harness's X server, without a window
    // manager, puts it at the corner) and docks the log to its right edge.
    const std::pair<std::string, std::string> expected[] = {
        {"root\tMainGuiPosition", "0,0"},
        {"root\tSysSettingsTabName", "Cpu"},
        {"root\tMcdSettingsTabName", "none"},
        {"root\tComponentsTabName", "Plugins"},
        {"root\tAppSettingsTabName", "Appearance"},
        {"root\tGameDatabaseTabName", "none"},
        {"root\tLanguageId", "0"},
        {"root\tLanguageCode", "default"},
        {"root\tRecentIsoCount", "12"},
        {"root\tDeskTheme", "default"},
        {"root\tListbook_ImageSize", "32"},
        {"root\tToolbar_ImageSize", "24"},
        {"root\tToolbar_ShowLabels", "enabled"},
        {"root\tCurrentIso", ""},
        {"root\tCurrentELF", ""},
        {"root\tEnableSpeedHacks", "disabled"},
        {"root\tEnableGameFixes", "disabled"},
        {"root\tEnablePresets", "disabled"},
        {"root\tPresetIndex", "0"},
        {"root\tMcdCompressNTFS", "enabled"},
        {"root\tCdvdSource", "Iso"},
        {"MemoryCards\tSlot1_Enable", "enabled"},
        {"MemoryCards\tSlot1_Filename", "Mcd001.ps2"},
        {"MemoryCards\tSlot2_Filename", "Mcd002.ps2"},
        {"MemoryCards\tMultitap1_Slot2_Enable", "disabled"},
        {"MemoryCards\tMultitap1_Slot2_Filename", "Mcd-Multitap1-Slot02.ps2"},
        {"MemoryCards\tMultitap2_Slot4_Filename", "Mcd-Multitap2-Slot04.ps2"},
        {"ProgramLog\tVisible", "enabled"},
        {"ProgramLog\tAutoDock", "enabled"},
        {"ProgramLog\tDisplayPosition", "380,0"},
        {"ProgramLog\tDisplaySize", "680,560"},
        {"ProgramLog\tFontSize", "8"},
        {"ProgramLog\tTheme", "Default"},
        {"Folders\tUseDefaultBios", "enabled"},
        {"Folders\tUseDefaultLangs", "enabled"},
        {"Folders\tBios", home.Path() + "/ORLIX/bios"},
        {"Folders\tSnapshots", home.Path() + "/ORLIX/snaps"},
        {"Folders\tSavestates", home.Path() + "/ORLIX/sstates"},
        {"Folders\tMemoryCards", home.Path() + "/ORLIX/memcards"},
        {"Folders\tLogs", home.Path() + "/ORLIX/logs"},
        {"Folders\tLangs", home.Path() + "/Langs"},
        {"Folders\tRunIso", home.Path() + "/ORLIX"},
        {"Folders\tRunELF", home.Path() + "/ORLIX"},
        {"Filenames\tGS", "Please Configure"},
        {"Filenames\tDEV9", "Please Configure"},
        {"Filenames\tBIOS", "Please Configure"},
        {"GSWindow\tCloseOnEsc", "enabled"},
        {"GSWindow\tDisableScreenSaver", "enabled"},
        {"GSWindow\tWindowSize", "640,480"},
        {"GSWindow\tWindowPos", "-1,-1"},
        {"GSWindow\tIsToggleFullscreenOnDoubleClick", "enabled"},
        {"GSWindow\tAspectRatio", "4:3"},
        {"Framerate\tNominalScalar", "1.00"},
        {"Framerate\tTurboScalar", "2.00"},
        {"Framerate\tSlomoScalar", "0.50"},
        {"Framerate\tSkipOnLimit", "disabled"},
        {"ConsoleLogSources\tDevel", "disabled"},
        {"ConsoleLogSources\t.EEout", "enabled"},
        {"ConsoleLogSources\t.IOPout", "enabled"},
        {"ConsoleLogSources\t.kxThread", "disabled"},
        {"TraceLogSources\t.SIF", "disabled"},
        {"TraceLogSources\tEE.Bios", "disabled"},
    };
    for (const auto& key : expected) {
        // The count comes first because the map's index operator creates a missing entry with an
        // empty value, which would pass for keys such as CurrentIso that are expected to be empty.
        ASSERT_EQ(found.count(key.first), 1u) << key.first;
        EXPECT_EQ(found[key.first], key.second) << key.first;
    }
}

// --------------------------------------------------------------------------------------
//  Defaults and round trips
// --------------------------------------------------------------------------------------

TEST(GuiConfig, EveryFieldSurvivesASaveAndALoad) {
    SettingsHome home;
    const wxString defaultsPath = home.WxPath() + L"/defaults.ini";
    const wxString changedPath = home.WxPath() + L"/changed.ini";
    const wxString againPath = home.WxPath() + L"/again.ini";

    GuiConfig defaults;
    // The keys found here are the list of what must be changed below, so the test follows the
    // record's LoadSave without naming the keys a second time.
    const IniGroups defaultGroups = ParseIniText(SavedUiText(defaults, defaultsPath));

    GuiConfig conf;
    conf.MainGuiPosition = wxPoint(10, 20);
    conf.SysSettingsTabName = L"GS";
    conf.McdSettingsTabName = L"Cards";
    conf.ComponentsTabName = L"BIOS";
    conf.AppSettingsTabName = L"Themes";
    conf.GameDatabaseTabName = L"Fixes";
    conf.LanguageId = 58;
    conf.LanguageCode = L"fr_FR";
    conf.RecentIsoCount = 7;
    conf.DeskTheme = L"Night";
    conf.Listbook_ImageSize = 64;
    conf.Toolbar_ImageSize = 48;
    conf.Toolbar_ShowLabels = false;
    conf.McdCompressNTFS = false;
    conf.EnableSpeedHacks = true;
    conf.EnableGameFixes = true;
    conf.EnablePresets = true;
    conf.PresetIndex = 4;
    conf.CurrentIso = L"/discs/game one.iso";
    conf.CurrentELF = L"/elfs/test.elf";
    conf.CdvdSource = CDVD_SourceType_NoDisc;
    for (uint slot = 0; slot < 8; ++slot) {
        conf.Mcd[slot].Filename = wxFileName(wxString::Format(L"card%u.ps2", slot));
        // Inverting the flag makes it differ from its default in every slot, whatever that default
        // is.
        conf.Mcd[slot].Enabled = !conf.Mcd[slot].Enabled;
    }
    conf.ProgramLog.Visible = false;
    conf.ProgramLog.AutoDock = false;
    conf.ProgramLog.DisplayPosition = wxPoint(5, 6);
    conf.ProgramLog.DisplaySize = wxSize(300, 200);
    conf.ProgramLog.FontSize = 12;
    conf.ProgramLog.Theme = L"Dark";
    // Clears all the use-default flags in one step, so that each of their keys is written with
    // another value than the default.
    conf.Folders.bitset = 0;
    const wxChar* const folderNames[] = {L"b", L"s", L"ss", L"m", L"la", L"lo", L"ri", L"re"};
    // Paired by index with the names above: "la" belongs to Langs and "lo" to Logs, so the two
    // lists must keep the same order.
    wxDirName* folders[] = {&conf.Folders.Bios,       &conf.Folders.Snapshots,
                            &conf.Folders.Savestates, &conf.Folders.MemoryCards,
                            &conf.Folders.Langs,      &conf.Folders.Logs,
                            &conf.Folders.RunIso,     &conf.Folders.RunELF};
    for (int i = 0; i < 8; ++i)
        *folders[i] = wxDirName(home.WxPath() + L"/custom/" + folderNames[i]);
    conf.BaseFilenames.Bios = wxFileName(L"scph.bin");
    for (int i = 0; i < PluginId_Count; ++i)
        conf.BaseFilenames.Plugins[i] = wxFileName(wxString::Format(L"plugin%d.so", i));
    conf.GSWindow.CloseOnEsc = false;
    conf.GSWindow.DefaultToFullscreen = true;
    conf.GSWindow.AlwaysHideMouse = true;
    conf.GSWindow.DisableResizeBorders = true;
    conf.GSWindow.DisableScreenSaver = false;
    conf.GSWindow.AspectRatio = AspectRatio_16_9;
    conf.GSWindow.WindowSize = wxSize(800, 600);
    conf.GSWindow.WindowPos = wxPoint(30, 40);
    conf.GSWindow.IsMaximized = true;
    conf.GSWindow.IsFullscreen = true;
    conf.GSWindow.IsToggleFullscreenOnDoubleClick = false;
    conf.Framerate.SkipOnLimit = true;
    conf.Framerate.SkipOnTurbo = true;
    // The raw number counts hundredths: 150 is written as 1.50.
    conf.Framerate.NominalScalar = Fixed100::FromRaw(150);
    conf.Framerate.TurboScalar = Fixed100::FromRaw(325);
    conf.Framerate.SlomoScalar = Fixed100::FromRaw(25);

    const std::string changedText = SavedUiText(conf, changedPath);
    const IniGroups changedGroups = ParseIniText(changedText);
    // Every key of the defaults is written with another value: no field was left out.
    for (const auto& group : defaultGroups)
        for (const auto& key : group.second) {
            ASSERT_EQ(changedGroups.at(group.first).count(key.first), 1u) << key.first;
            // A field newly added to the saved groups fails here until this test gives it a value
            // other than its default.
            EXPECT_NE(changedGroups.at(group.first).at(key.first), key.second)
                << group.first << "/" << key.first;
        }

    GuiConfig loaded;
    LoadUiFile(loaded, changedPath);
    // The record loaded here began with the defaults. A key the reader skipped would be saved with
    // its default, which the loop above showed to differ from the changed text, so equal texts
    // mean that every key was read.
    EXPECT_EQ(SavedUiText(loaded, againPath), changedText);
    EXPECT_EQ(loaded.Framerate.NominalScalar.ToString(), L"1.50");
    EXPECT_EQ(loaded.CurrentIso, L"/discs/game one.iso");
}

TEST(GuiConfig, FreshRecordReadsBackItsDefaults) {
    SettingsHome home;
    GuiConfig conf;
    const wxString path = home.WxPath() + L"/fresh.ini";
    const std::string text = SavedUiText(conf, path);
    GuiConfig loaded;
    // A value that is not the default: without it the check below would pass even if the load left
    // this field alone.
    loaded.Framerate.NominalScalar = Fixed100::FromRaw(999);
    LoadUiFile(loaded, path);
    // The same path is used again; the helper deletes the old file first, so the text comes from
    // the loaded record alone.
    EXPECT_EQ(SavedUiText(loaded, path), text);
    EXPECT_EQ(loaded.Framerate.NominalScalar.ToString(), L"1.00");
    EXPECT_EQ(loaded.Framerate.TurboScalar.ToString(), L"2.00");
    EXPECT_EQ(loaded.Framerate.SlomoScalar.ToString(), L"0.50");
}

// --------------------------------------------------------------------------------------
//  Sanity checks
// --------------------------------------------------------------------------------------

// The test display is 1280 x 1024.
// A run's own disc source stays out of the file; a source chosen again during the run is
// stored, and a load forgets the run's choice.
TEST(GuiConfig, ARunsDiscSourceIsNotStoredUnlessChangedAgain) {
    SettingsHome home;
    const wxString path = home.WxPath() + L"/ui.ini";
    const struct {
        const char* what;
        CdvdSourceType stored, run;
        // An int and not the enum, so that -1 can stand for no change.
        int changedTo; // -1: not changed in the run
        const char* written;
    } table[] = {
        {"kept", CDVD_SourceType_Plugin, CDVD_SourceType_NoDisc, -1, "Plugin"},
        {"changed", CDVD_SourceType_Plugin, CDVD_SourceType_NoDisc, CDVD_SourceType_Iso, "Iso"},
        {"the same as stored", CDVD_SourceType_Iso, CDVD_SourceType_Iso, -1, "Iso"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        GuiConfig conf;
        conf.CdvdSource = c.stored;
        conf.SetCdvdSourceForRun(c.run);
        EXPECT_EQ(c.run, conf.CdvdSource);
        // A plain assignment to the field is all that a new choice during the run takes. In the
        // row "changed" the stored source is Plugin and the run's is NoDisc; after the assignment
        // of Iso, Iso is written.
        if (c.changedTo >= 0) conf.CdvdSource = CdvdSourceType(c.changedTo);
        // Keys that stand before the first section are found under the empty group name.
        EXPECT_EQ(c.written, ParseIniText(SavedUiText(conf, path))[""]["CdvdSource"]);
    }
    GuiConfig conf;
    conf.CdvdSource = CDVD_SourceType_Plugin;
    conf.SetCdvdSourceForRun(CDVD_SourceType_NoDisc);
    // The file holds the very source that was set for the run. If the load did not forget the
    // run's choice, the save below would take NoDisc for that choice and write the earlier Plugin
    // again.
    WriteFileText(path, "CdvdSource=NoDisc\n");
    LoadUiFile(conf, path);
    EXPECT_EQ(CDVD_SourceType_NoDisc, conf.CdvdSource);
    EXPECT_EQ("NoDisc", ParseIniText(SavedUiText(conf, path))[""]["CdvdSource"]);
}

TEST(GSWindowOptions, SanityCheckKeepsTheWindowOnTheDesktop) {
    struct Case {
        wxSize size;
        wxPoint pos;
        int aspect;
        wxSize wantSize;
        wxPoint wantPos;
        int wantAspect;
    };
    // Sizes have a floor of 8 x 8 and a ceiling of 1264 x 976 on this display, which is 16 and 48
    // less than its width and height. A window wholly off the desktop gets the position -1,-1; x =
    // 1280 is the first column past the right edge. Aspect values outside the range, here 3 and
    // -1, become 1.
    const Case cases[] = {
        {{4, 4}, {0, 0}, 0, {8, 8}, {0, 0}, 0},
        {{5000, 5000}, {100, 100}, 2, {1264, 976}, {100, 100}, 2},
        {{640, 480}, {-5000, -5000}, 1, {640, 480}, {-1, -1}, 1},
        {{640, 480}, {-47, -47}, 3, {640, 480}, {-47, -47}, 1}, // a corner still shows
        {{640, 480}, {1280, 0}, -1, {640, 480}, {-1, -1}, 1},
    };
    for (const Case& c : cases) {
        GuiConfig::GSWindowOptions opts;
        opts.WindowSize = c.size;
        opts.WindowPos = c.pos;
        // The cast lets the table pass numbers that are not valid ratios, as the sanity check must
        // cope with them.
        opts.AspectRatio = AspectRatioType(c.aspect);
        opts.SanityCheck();
        EXPECT_EQ(opts.WindowSize, c.wantSize) << c.size.x;
        EXPECT_EQ(opts.WindowPos, c.wantPos) << c.pos.x;
        EXPECT_EQ(int(opts.AspectRatio), c.wantAspect) << c.aspect;
    }
}

TEST(GSWindowOptions, UnknownAspectRatioNameKeepsTheValueWithAWarning) {
    SettingsHome home;
    const wxString path = home.WxPath() + L"/gs.ini";
    WriteFileText(path, "[GSWindow]\nAspectRatio=Wide\n");
    GuiConfig::GSWindowOptions opts;
    // Differs from the 4:3 of a new record, so the test can tell a value that was kept from one
    // that was reset to the initial default.
    opts.AspectRatio = AspectRatio_16_9;
    CapturedConsole console;
    {
        wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString,
                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
        IniReader reader(file);
        // Only this group is read; it enters its section by itself, without the rest of the
        // record.
        opts.LoadSave(reader);
    }
    EXPECT_EQ(opts.AspectRatio, AspectRatio_16_9);
    EXPECT_TRUE(console.Contains(L"(LoadSettings) Warning: Unrecognized value 'Wide' on key "
                                 L"'AspectRatio'\n\tUsing the default setting of '16:9'."));
}

TEST(FramerateSettings, ClampScalarsKeepsFiveHundredthsToTen) {
    GuiConfig::FramerateSettings rates;
    // The limits are 5 and 1000 in hundredths, that is 0.05 and 10.00. The inputs 4 and 1001 lie
    // one step outside each limit, and a negative value rises to the lower one.
    rates.NominalScalar = Fixed100::FromRaw(4);
    rates.TurboScalar = Fixed100::FromRaw(1001);
    rates.SlomoScalar = Fixed100::FromRaw(-50);
    rates.ClampScalars();
    EXPECT_EQ(rates.NominalScalar.Raw, 5);
    EXPECT_EQ(rates.TurboScalar.Raw, 1000);
    EXPECT_EQ(rates.SlomoScalar.Raw, 5);
}

// --------------------------------------------------------------------------------------
//  Presets
// --------------------------------------------------------------------------------------

TEST(Presets, AnIndexPastTheTableIsRefusedAndChangesNothing) {
    SettingsHome home;
    // A copy, not a reference: it has to keep the state from before the call for the comparison.
    const EmuCoreConfig before = g_Conf->EmuOptions;
    CapturedConsole console;
    // The presets are numbered 0 to 5, so 6 is the first index past the end.
    EXPECT_FALSE(ApplyPreset(6));
    EXPECT_TRUE(console.Contains(L"DEV Warning: ApplyPreset(6): index out of range, Aborting."));
    EXPECT_TRUE(g_Conf->EmuOptions == before);
    EXPECT_FALSE(g_Conf->EnablePresets);

    // Recognisable contents, so that a refused call which still wrote to its output parameters
    // would show.
    wxString label = L"untouched";
    wxColour colour(1, 2, 3);
    EXPECT_FALSE(GetPresetLabelAndColour(6, label, colour));
    EXPECT_EQ(label, L"untouched");
    EXPECT_EQ(colour, wxColour(1, 2, 3));
}

TEST(Presets, SafestKeepsTheFrameLimiterChoiceAndSwitchesEverythingElseOff) {
    SettingsHome home;
    EmuCoreConfig& emu = g_Conf->EmuOptions;
    // Each value set here differs from what preset 0 should leave, so a field the preset forgets
    // shows up below. The frame limiter switch is the exception: it is set to be kept.
    emu.GS.FrameLimitEnable = false;
    emu.GS.LimitScalar = Fixed100::FromRaw(300);
    emu.EnablePatches = false;
    emu.Speedhacks.fastCDVD = true;
    emu.Gamefixes.EETimingHack = true;
    g_Conf->EnableSpeedHacks = true;
    g_Conf->Framerate.TurboScalar = Fixed100::FromRaw(500);

    ASSERT_TRUE(ApplyPreset(0));
    // Read through the reference taken before the call, so the preset has to change the record in
    // place and not put another one in its stead.
    EXPECT_FALSE(emu.GS.FrameLimitEnable);
    EXPECT_EQ(emu.GS.LimitScalar.Raw, 100);
    EXPECT_TRUE(emu.EnablePatches);
    EXPECT_EQ(emu.Speedhacks.bitset, 0u);
    // Compared with a new record and not with zero: the preset goes back to the default game
    // fixes, whatever those are.
    EXPECT_EQ(emu.Gamefixes.bitset, EmuCoreConfig().Gamefixes.bitset);
    EXPECT_FALSE(g_Conf->EnableSpeedHacks);
    EXPECT_FALSE(g_Conf->EnableGameFixes);
    EXPECT_EQ(g_Conf->Framerate.TurboScalar.Raw, 200);
    // Applying a preset also records it as the one in force, together with its index.
    EXPECT_TRUE(g_Conf->EnablePresets);
    EXPECT_EQ(g_Conf->PresetIndex, 0);
}

TEST(Presets, AMilderPresetUndoesAHarsherOne) {
    SettingsHome home;
    const EmuCoreConfig defaults;
    ASSERT_TRUE(ApplyPreset(5));
    EXPECT_EQ(g_Conf->EmuOptions.Speedhacks.EECycleRate, 2);
    EXPECT_EQ(g_Conf->EmuOptions.Speedhacks.VUCycleSteal, 2);
    EXPECT_FALSE(g_Conf->EmuOptions.Cpu.Recompiler.vuOverflow);

    // Applied directly on top of preset 5, with no reset between them. A preset has to start from
    // the defaults; if it changed only its own fields, the cycle values of 2 and the overflow
    // switch would stay from the harsher one.
    ASSERT_TRUE(ApplyPreset(1));
    const EmuCoreConfig& emu = g_Conf->EmuOptions;
    EXPECT_EQ(emu.Speedhacks.EECycleRate, 0);
    EXPECT_EQ(emu.Speedhacks.VUCycleSteal, 0);
    EXPECT_EQ(emu.Cpu.Recompiler.vuOverflow, defaults.Cpu.Recompiler.vuOverflow);
    // The whole processor group is compared, which also covers fields that have no check of their
    // own here.
    EXPECT_TRUE(emu.Cpu == defaults.Cpu);
    EXPECT_FALSE(emu.Gamefixes.EETimingHack);
    EXPECT_FALSE(emu.Speedhacks.vuBlockHack);
    // Preset 1 is not simply everything off: these two hacks stay on, which is why speed hacks are
    // enabled as a whole while game fixes are not.
    EXPECT_TRUE(emu.Speedhacks.IntcStat && emu.Speedhacks.WaitLoop);
    EXPECT_TRUE(g_Conf->EnableSpeedHacks);
    EXPECT_FALSE(g_Conf->EnableGameFixes);
}

TEST(Presets, LabelsAndColours) {
    struct Case {
        int index;
        const wchar_t* label;
        const wchar_t* colour;
    };
    const Case cases[] = {
        {0, L"1 - Safest", L"Forest GREEN"},    {1, L"2 - Safe (faster)", L"Dark Green"},
        {2, L"3 - Balanced", L"Blue"},          {3, L"4 - Aggressive", L"Purple"},
        {4, L"5 - Aggressive plus", L"Orange"}, {5, L"6 - Mostly Harmful", L"Red"},
    };
    for (const Case& c : cases) {
        wxString label;
        wxColour colour;
        ASSERT_TRUE(GetPresetLabelAndColour(c.index, label, colour));
        EXPECT_EQ(label, c.label);
        // A name missing from the toolkit's colour database gives an invalid colour; this check
        // keeps such a result from counting as a match.
        EXPECT_TRUE(colour.IsOk()) << c.colour;
        EXPECT_EQ(colour, wxColour(c.colour)) << c.colour;
    }
}

// --------------------------------------------------------------------------------------
//  The files
// --------------------------------------------------------------------------------------

// A save after the first-time wizard writes the groups in the order of the table. Nothing
// is loaded then, so the program log's sources are saved as they are in memory (a fresh
// process starts with every source off).
TEST(SettingsFiles, OverwritingWritesTheTableOrder) {
    SettingsHome home;
    // InitSettingsFiles has not run yet, so the folder for the old files has to be made here.
    wxFileName::Mkdir(home.Inis(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // The old group serves as a marker: the golden texts do not have it, so the comparison fails
    // if the old file was merged and not replaced.
    WriteFileText(home.Inis() + L"/ORLIX_ui.ini", "[Old]\nKey=1\n");
    WriteFileText(home.Inis() + L"/ORLIX_vm.ini", "[Old]\nKey=1\n");
    InitSettingsFiles(true);
    const std::string ui =
        Replace(ReadFileText(home.Inis() + L"/ORLIX_ui.ini"), home.Path(), "@HOME@");
    const std::string vm =
        Replace(ReadFileText(home.Inis() + L"/ORLIX_vm.ini"), home.Path(), "@HOME@");
    const std::string cwd = wxGetCwd().utf8_string();
    // The language folder lies under the working folder of the test process and not under the
    // test's home, so it needs a placeholder of its own.
    EXPECT_EQ(Replace(ui, cwd + "/Langs", "@CWD@/Langs"), Golden("overwrite_ui.ini"));
    EXPECT_EQ(vm, Golden("first-start_vm.ini"));
}

// Deleting the old files fails (the tests run as root, so the failure is injected): the
// start-up ends with the message and the file stays.
TEST(SettingsFiles, OverwriteThatCannotDeleteIsRefused) {
    SettingsHome home;
    wxFileName::Mkdir(home.Inis(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString uiPath = home.Inis() + L"/ORLIX_ui.ini";
    WriteFileText(uiPath, "[Old]\nKey=1\n");
    // Stands in for the deletion and reports failure without touching the file.
    RemoveSettingsFile = [](const wxString&) { return false; };
    try {
        InitSettingsFiles(true);
        // Reached only when nothing was thrown; without this line the test would pass in that
        // case.
        ADD_FAILURE() << "no error";
    } catch (Exception::AccessDenied& ex) {
        EXPECT_EQ(ex.StreamName, uiPath);
        EXPECT_TRUE(ex.FormatDisplayMessage().Contains(
            L"Failed to overwrite existing settings file; permission was denied."));
    }
    EXPECT_EQ(ReadFileText(uiPath), "[Old]\nKey=1\n");
    // The refused start leaves no open settings file behind.
    EXPECT_EQ(GetAppConfig(), nullptr);
}

TEST(SettingsFiles, RelativeVmFileLiesInTheSettingsFolder) {
    SettingsHome home;
    AppOverrides.VmSettingsFile = wxFileName(L"custom_vm.ini");
    InitSettingsFiles(false);
    EXPECT_TRUE(FileExists(home.Inis() + L"/custom_vm.ini"));
    EXPECT_TRUE(FileExists(home.Inis() + L"/ORLIX_ui.ini"));
    EXPECT_FALSE(FileExists(home.Inis() + L"/ORLIX_vm.ini"));

    // The file is changed behind the program's back, so the switch can turn on only if the reload
    // reads the overriding file from disk.
    WriteFileText(home.Inis() + L"/custom_vm.ini", "[EmuCore]\nEnableCheats=enabled\n");
    AppLoadVmSettings();
    EXPECT_TRUE(g_Conf->EmuOptions.EnableCheats);
}

TEST(SettingsFiles, CurrentIsoOfADeletedFileIsCleared) {
    SettingsHome home;
    wxFileName::Mkdir(home.Inis(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString present = home.WxPath() + L"/present.iso";
    WriteFileText(present, "disc");
    // Both rounds use the same home. The file is written anew each time because the start saves
    // over it.
    for (const wxString& iso : {home.WxPath() + L"/gone.iso", present}) {
        WriteFileText(home.Inis() + L"/ORLIX_ui.ini", "CurrentIso=" + iso.utf8_string() + "\n");
        InitSettingsFiles(false);
        const bool exists = FileExists(iso);
        EXPECT_EQ(g_Conf->CurrentIso, exists ? iso : wxString()) << iso;
        const IniGroups saved = ParseIniText(ReadFileText(home.Inis() + L"/ORLIX_ui.ini"));
        // The start also saves, so the cleared path has to reach the file and not just the record
        // in memory.
        EXPECT_EQ(saved.at("").at("CurrentIso"), exists ? iso.utf8_string() : "") << iso;
    }
}

// The console sources keep the switches of their own group after a load: the trace
// sources' group (all off by default) must not switch them off again.
TEST(SettingsFiles, LoadKeepsTheConsoleSourcesOfTheirOwnGroup) {
    SettingsHome home;
    // Both switches begin opposite to what the load should give, so values left untouched would
    // fail the checks.
    SysConsole.eeConsole.Enabled = false;
    SysConsole.ELF.Enabled = true;
    InitSettingsFiles(false);
    EXPECT_TRUE(SysConsole.eeConsole.Enabled);
    EXPECT_TRUE(SysConsole.iopConsole.Enabled);
    EXPECT_FALSE(SysConsole.ELF.Enabled);
    const IniGroups saved = ParseIniText(ReadFileText(home.Inis() + L"/ORLIX_ui.ini"));
    // A source belongs to one group: the console's output switch must not appear among the trace
    // sources, while a real trace source does.
    EXPECT_EQ(saved.at("TraceLogSources").count(".EEout"), 0u);
    EXPECT_EQ(saved.at("TraceLogSources").count(".SIF"), 1u);
    // These switches are global and outlive the test. OverwritingWritesTheTableOrder saves the
    // sources as they are in memory, so leaving them on would change its text.
    SysConsole.eeConsole.Enabled = false;
    SysConsole.iopConsole.Enabled = false;
}

TEST(SettingsFiles, NominalScalarBecomesTheLimitUnlessAPresetRules) {
    SettingsHome home;
    wxFileName::Mkdir(home.Inis(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString uiPath = home.Inis() + L"/ORLIX_ui.ini";
    const wxString vmPath = home.Inis() + L"/ORLIX_vm.ini";
    WriteFileText(vmPath, "[EmuCore/Speedhacks]\nEECycleRate=2\nvuBlockHack=enabled\n");

    WriteFileText(uiPath, "EnablePresets=disabled\n[Framerate]\nNominalScalar=1.50\n");
    InitSettingsFiles(false);
    // The file gives no limit scalar of its own; 150 is the 1.50 of the UI file's nominal scalar,
    // carried over after both files were loaded.
    EXPECT_EQ(g_Conf->EmuOptions.GS.LimitScalar.Raw, 150);
    EXPECT_EQ(g_Conf->EmuOptions.Speedhacks.EECycleRate, 2);

    // A preset in force wins over the file's values, the limit scalar included.
    WriteFileText(vmPath, "[EmuCore/Speedhacks]\nEECycleRate=2\nvuBlockHack=enabled\n");
    WriteFileText(uiPath,
                  "EnablePresets=enabled\nPresetIndex=1\n[Framerate]\nNominalScalar=1.50\n");
    // Preset 1 resets the frame rates too: the nominal scalar falls from 1.50 back to 1.00, and
    // the limit follows with 100.
    InitSettingsFiles(false);
    EXPECT_EQ(g_Conf->EmuOptions.GS.LimitScalar.Raw, 100);
    EXPECT_EQ(g_Conf->Framerate.NominalScalar.Raw, 100);
    EXPECT_EQ(g_Conf->EmuOptions.Speedhacks.EECycleRate, 0);
    EXPECT_FALSE(g_Conf->EmuOptions.Speedhacks.vuBlockHack);
}

TEST(SettingsFiles, TenSavesFromAWorkerBeforeIdleMakeOne) {
    SettingsHome home;
    InitSettingsFiles(false);
    CapturedConsole console;
    std::thread worker([] {
        // Off the main thread a save is only queued for the main loop's idle time. Ten requests
        // before that loop runs must share one queue entry.
        for (int i = 0; i < 10; ++i)
            GuiConfig_SaveAll();
    });
    worker.join();
    // The main loop has not run since the worker began, so the queue length is certain here and
    // doesn't depend on timing.
    EXPECT_EQ(GetAppWithHelpers()->IdleQueueLength(), 1);
    ASSERT_TRUE(RunLoopUntil([] { return GetAppWithHelpers()->IdleQueueLength() == 0; }));
    EXPECT_EQ(CountLines(console, L"Saving ini files..."), 1);

    // Once that save ran, the next request from a worker saves again.
    std::thread again([] { GuiConfig_SaveAll(); });
    again.join();
    ASSERT_TRUE(RunLoopUntil([] { return GetAppWithHelpers()->IdleQueueLength() == 0; }));
    EXPECT_EQ(CountLines(console, L"Saving ini files..."), 2);
}

// --------------------------------------------------------------------------------------
//  Applying the settings and the status events
// --------------------------------------------------------------------------------------

namespace {

// The shared record of the helpers below, in the order in which things happened; tests clear it
// between steps.
std::vector<std::string> calls;

// A call, marked when it runs under this thread's core-thread pause scope.
void Note(const std::string& call) {
    calls.push_back(IsCoreThreadPausedByScope() ? call + " (paused)" : call);
}

// A language switch shows in the log file (applying the settings selects the console
// writer anew): each line naming the language ("[de_DE]") written since the last call
// becomes a call of its own, in its place among the others.
bool recordingLanguage = false;
// How many language lines were already turned into calls. The log is read from its beginning each
// time, so only the lines beyond this number are new: with 1 seen and 2 found, one call is added.
size_t languageLinesSeen = 0;
void TakeLanguageLines() {
    // Does nothing outside a recording test or while no log file is open.
    if (!recordingLanguage || !emuLog) return;
    // The text is read back through the file's path, so lines still in the stream's buffer have to
    // be written out first.
    std::fflush(emuLog);
    const std::string text =
        ReadFileText(PathTools::JoinDirName(g_Conf->Folders.Logs, wxFileName(L"emuLog.txt")));
    size_t count = 0;
    for (size_t at = text.find("[de_DE]"); at != std::string::npos;
         at = text.find("[de_DE]", at + 1))
        ++count;
    for (; languageLinesSeen < count; ++languageLinesSeen)
        Note("language de_DE");
}

// Records every application status a dispatch raises.
class StatusRecorder : public AppStatusSubscriber {
public:
    void DispatchEvent(const AppStatusEvent& evt) override {
        // Must run before the status is noted: a language switch made since the last status then
        // stands ahead of this one, which gives the order the tests compare.
        TakeLanguageLines();
        // The text holds the status number and the direction: "status 0 loading" for a load,
        // "saving" for a save, and "none" when the event carries no ini object, as when settings
        // are applied.
        Note("status " + std::to_string(int(evt.evt_type)) +
             (evt.ini ? (evt.ini->IsLoading() ? " loading" : " saving") : " none"));
    }
};

// Records the status dispatches and the table's calls for a test and empties the entries
// again.
struct RecordedUnits {
    // Clears what an earlier test left in the global record. The language count also restarts at
    // zero, in step with the log of the new test.
    RecordedUnits() {
        calls.clear();
        recordingLanguage = true;
        languageLinesSeen = 0;
    }
    ~RecordedUnits() { recordingLanguage = false; }

    // Declared before the recorder, so it is built first and destroyed last: the recorder never
    // outlives the broadcasters.
    StatusBroadcasters broadcasters;
    StatusRecorder statuses;
};

} // namespace

TEST(ApplyGuiConfig, PausesSetsTheLanguageOnlyWhenItChangedAndReportsApplied) {
    SettingsHome home;
    RecordedUnits units;
    g_Conf->LanguageCode = L"de_DE";
    g_Conf->LanguageId = 88;
    // Without a previous record there is nothing to compare the language with, so it is set in any
    // case.
    ApplyGuiConfig();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"language de_DE (paused)", "status 4 none (paused)"}));
    // The pause covers the apply alone and has to be over when the call returns.
    EXPECT_FALSE(IsCoreThreadPausedByScope());
    EXPECT_EQ(GetCorePlugins().GetSettingsFolder(), home.Inis() + L"/");

    GuiConfig previous;
    // Language codes are compared without regard to case: "DE_de" equals the current "de_DE", so
    // no switch is expected.
    previous.LanguageCode = L"DE_de";
    g_Conf->LanguageId = 89; // the id alone does not count
    calls.clear();
    ApplyGuiConfig(&previous);
    EXPECT_EQ(calls, (std::vector<std::string>{"status 4 none (paused)"}));

    // A code that really differs; the language has to be set again, although the program already
    // runs in it.
    previous.LanguageCode = L"fr_FR";
    calls.clear();
    ApplyGuiConfig(&previous);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"language de_DE (paused)", "status 4 none (paused)"}));
}

TEST(SettingsFiles, AStartRaisesTheStatusOfEachLoadApplyAndSave) {
    SettingsHome home;
    RecordedUnits units;
    // Both loads come first, then the apply within its pause, then both saves. The saves are not
    // marked as paused, so the core thread's pause has ended by then.
    InitSettingsFiles(false);
    // The stored "default" is the operating system's language, switched to within the pause.
    EXPECT_EQ(calls, (std::vector<std::string>{"status 0 loading", "status 2 loading",
                                               "status 4 none (paused)", "status 1 saving",
                                               "status 3 saving"}));
    // The recorder notices only de_DE lines, so a switch to the system's language leaves no call
    // in the list; the locale object is the evidence that one was made.
    ASSERT_NE(wxGetLocale(), nullptr);
}

// A worker's request that arrives while a worker's earlier save is running is not taken
// for that save: the record may have changed after the save read it.
TEST(SettingsFiles, ARequestDuringASaveQueuesAnother) {
    SettingsHome home;
    InitSettingsFiles(false);
    // Static because a member function of a local struct can't use the automatic variables around
    // it. The assignment below resets it when the test is repeated in one process.
    static bool requested;
    requested = false;
    // The UI file's save raises its status while the save runs: a worker asks again then.
    struct AskAgainDuringSave : AppStatusSubscriber {
        void OnUiSettingsLoadSave(const AppStatusEvent& evt) override {
            // Lets only the first UI save ask again. Otherwise each queued save would queue the
            // next one and the loop below would never find the queue empty.
            if (evt.evt_type != AppStatus_UiSettingsSaved || requested) return;
            requested = true;
            std::thread worker([] { GuiConfig_SaveAll(); });
            // Joining inside the handler makes sure that the request arrives while the save is
            // still running. This can't block, as a request from a worker returns without waiting
            // for the main thread.
            worker.join();
        }
    };
    StatusBroadcasters broadcasters;
    AskAgainDuringSave askAgain;
    CapturedConsole console;
    std::thread first([] { GuiConfig_SaveAll(); });
    first.join();
    // Both conditions are needed: the request shows that the first save ran, and the empty queue
    // shows that the one it asked for was taken as well.
    const bool ran =
        RunLoopUntil([] { return requested && GetAppWithHelpers()->IdleQueueLength() == 0; });
    ASSERT_TRUE(ran);
    EXPECT_EQ(CountLines(console, L"Saving ini files..."), 2);
}

TEST(SettingsFiles, WithoutAnOpenFileReadsGiveDefaultsAndWritesAreDropped) {
    SettingsHome home;
    // The precondition of the test: no settings file has been opened, as InitSettingsFiles was not
    // called.
    ASSERT_EQ(GetAppConfig(), nullptr);
    g_Conf->DeskTheme = L"changed";
    // The changed theme goes nowhere. The load that follows finds no stored value and puts the
    // default back over the change in memory.
    AppSaveUiSettings();
    AppLoadUiSettings();
    EXPECT_EQ(g_Conf->DeskTheme, L"default");
    // Neither call may create the folder as a side effect.
    EXPECT_FALSE(wxDirName(home.Documents()).Exists());
}

TEST(SettingsFiles, TheEmulatorCopySurvivesTheVmFile) {
    SettingsHome home;
    InitSettingsFiles(false);
    EmuCoreConfig& emu = g_Conf->EmuOptions;
    emu.EnableCheats = true;
    emu.Cpu.Recompiler.EnableEE = false;
    emu.Cpu.sseMXCSR = 0x7f80;
    emu.GS.FramesToSkip = 3;
    emu.Speedhacks.EECycleRate = 2;
    emu.Speedhacks.fastCDVD = true;
    emu.Gamefixes.SkipMPEGHack = true;
    // The limit scalar is the frame limiter's nominal scalar on every load.
    g_Conf->Framerate.NominalScalar = Fixed100::FromRaw(175);
    emu.GS.LimitScalar = Fixed100::FromRaw(175);
    // A copy is needed because the name above refers to the live record, which the load
    // overwrites; comparing with it would compare the record with itself.
    const EmuCoreConfig saved = emu;
    // Called on the main thread, this saves at once: no loop runs before the load below, which
    // already needs the new file.
    GuiConfig_SaveAll();

    AppLoadSettings();
    const EmuCoreConfig& loaded = g_Conf->EmuOptions;
    // Comparing group by group tells which part was lost when the test fails.
    EXPECT_TRUE(loaded.Cpu == saved.Cpu);
    EXPECT_TRUE(loaded.GS == saved.GS);
    EXPECT_TRUE(loaded.Speedhacks == saved.Speedhacks);
    EXPECT_TRUE(loaded.Gamefixes == saved.Gamefixes);
    // Covers the switches that lie outside the groups, such as the cheats turned on above.
    EXPECT_EQ(loaded.bitset, saved.bitset);
    // The BIOS path is never stored: it comes from the record when the settings apply.
    EXPECT_EQ(loaded.BiosPath.GetFullPath(), L"");
    EXPECT_EQ(g_Conf->EmuOptions.GS.LimitScalar.Raw, 175);
}
