/*
 * Builds the settings record behind g_Conf, moves its groups to and from an ini, turns its folders
 * and file names into paths, rewrites emulator options from a preset, and applies the result to
 * the running program. The load and save functions work in both directions, with the accessor
 * deciding whether values are read or written. AppOverrides sits beside the record and can
 * redirect the settings paths for one run. ApplyPreset only changes values in a record; pushing
 * g_Conf out to the program is the work of ApplyGuiConfig, done with the core paused.
 */
#include "AppConfig.h"
#include "AppCoreThreadScopes.h"
#include "AppStatusEvents.h"

#include "Languages.h"
#include "wxAppWithHelpers.h"

#include "McdFile.h"

#include "Utilities/Console.h"
#include "Utilities/HostSystem.h"
#include "Utilities/IniInterface.h"

#include <wx/display.h>
#include <wx/intl.h>
#include <wx/log.h>

CommandLineOverrides AppOverrides;
std::unique_ptr<GuiConfig> g_Conf;

// The swap leaves the old record in the parameter, whose destruction deletes it, so g_Conf already
// points at the new one by then.
void ReplaceGuiConfig(std::unique_ptr<GuiConfig> conf) {
    // The new record is complete before the old one goes.
    g_Conf.swap(conf);
}

namespace {

// The order must follow CdvdSourceType (0 Iso, 1 Plugin, 2 NoDisc), and the null pointer closes
// the list. AspectRatioNames is tied to AspectRatioType in the same way.
const wxChar* const CdvdSourceNames[] = {L"Iso", L"Plugin", L"NoDisc", nullptr};
const wxChar* const AspectRatioNames[] = {L"Stretch", L"4:3", L"16:9", nullptr};

const wxChar* const PleaseConfigure = L"Please Configure";

// The application-status kinds this unit raises.

} // namespace

// --------------------------------------------------------------------------------------
//  Defaults
// --------------------------------------------------------------------------------------

GuiConfig::ProgramLogOptions::ProgramLogOptions()
    : Visible(true), AutoDock(true), DisplayPosition(wxDefaultPosition), DisplaySize(680, 560),
      FontSize(8), Theme(L"Default") {}

GuiConfig::FilenameOptions::FilenameOptions() : Bios(PleaseConfigure) {
    for (wxFileName& plugin : Plugins)
        plugin = wxFileName(PleaseConfigure);
}

GuiConfig::GSWindowOptions::GSWindowOptions()
    : CloseOnEsc(true), DefaultToFullscreen(false), AlwaysHideMouse(false),
      DisableResizeBorders(false), DisableScreenSaver(true), AspectRatio(AspectRatio_4_3),
      WindowSize(640, 480), WindowPos(wxDefaultPosition), IsMaximized(false), IsFullscreen(false),
      IsToggleFullscreenOnDoubleClick(true) {}

GuiConfig::FramerateSettings::FramerateSettings()
    : SkipOnLimit(false), SkipOnTurbo(false), NominalScalar(Fixed100::FromRaw(100)),
      TurboScalar(Fixed100::FromRaw(200)), SlomoScalar(Fixed100::FromRaw(50)) {}

GuiConfig::GuiConfig()
    : MainGuiPosition(wxDefaultPosition), SysSettingsTabName(L"Cpu"), McdSettingsTabName(L"none"),
      ComponentsTabName(L"Plugins"), AppSettingsTabName(L"Appearance"),
      GameDatabaseTabName(L"none"), LanguageId(wxLANGUAGE_DEFAULT), LanguageCode(L"default"),
      RecentIsoCount(12), DeskTheme(L"default"), Listbook_ImageSize(32), Toolbar_ImageSize(24),
      Toolbar_ShowLabels(true), McdCompressNTFS(true), EnableSpeedHacks(false),
      EnableGameFixes(false), EnablePresets(false), PresetIndex(0),
      CdvdSource(CDVD_SourceType_Iso) {
    for (uint slot = 0; slot < McdSlotCount; ++slot) {
        Mcd[slot].Filename = wxFileName(McdDefaultFileName(slot));
        Mcd[slot].Enabled = !McdIsMultitapIndex(slot);
    }
}

// The loops here index Mcd up to McdSlotCount, while the header writes the array size as 8. A
// mismatch would run past the array or leave slots out, so it stops the build.
static_assert(sizeof(GuiConfig::Mcd) / sizeof(GuiConfig::Mcd[0]) == McdSlotCount,
              "one slot record per memory card");

// --------------------------------------------------------------------------------------
//  Paths
// --------------------------------------------------------------------------------------

wxString GuiConfig::GetMcdFilePath(uint slot) const {
    if (slot >= McdSlotCount) return wxString();
    return PathTools::JoinDirName(Folders.MemoryCards, Mcd[slot].Filename);
}

wxString GuiConfig::GetBiosFilePath() const {
    return PathTools::JoinDirName(Folders.Bios, BaseFilenames.Bios);
}

wxString GuiConfig::GetPluginFilePath(PluginsEnum_t pluginId) const {
    return PathTools::JoinDirName(UserFolders.Plugins, BaseFilenames.Plugin(pluginId));
}

bool GuiConfig::IsPluginFile(PluginsEnum_t pluginId, const wxString& path) const {
    return wxFileName(path).SameAs(wxFileName(GetPluginFilePath(pluginId)));
}

// The first match wins: the command line's folder, then the default folder if the user settings
// ask for it, then the user's own. g_Conf is not read, so the settings files can be located before
// a record exists.
wxDirName GuiConfig::GetSettingsFolder() {
    if (AppOverrides.HasSettingsForceDir()) return AppOverrides.SettingsFolder;
    return UserFolders.UseDefaultSettingsFolder ? GetDefaultFolder(FolderId_Settings)
                                                : UserFolders.Settings;
}

wxDirName GuiConfig::GetLogsFolder() {
    return GetDefaultFolder(FolderId_Logs);
}

wxString GuiConfig::GetUiSettingsFilePath() {
    return PathTools::JoinDirName(GetSettingsFolder(), wxFileName(GetUiSettingsFilename()));
}

wxString GuiConfig::GetVmSettingsFilePath() {
    const wxFileName file = AppOverrides.HasCustomConfig() ? AppOverrides.VmSettingsFile
                                                           : wxFileName(GetVmSettingsFilename());
    return PathTools::MakeAbsoluteFrom(file, GetSettingsFolder()).GetFullPath();
}

// --------------------------------------------------------------------------------------
//  Sanity checks
// --------------------------------------------------------------------------------------

void GuiConfig::GSWindowOptions::SanityCheck() {
    const wxSize desktop = wxDisplay(0u).GetGeometry().GetSize();

    // The desktop bound is applied last, so it wins over the minimum. On a 1920 by 1080 display a
    // stored 3000 by 4 becomes 1904 by 8.
    WindowSize.x = std::min(std::max(WindowSize.x, 8), desktop.x - 16);
    WindowSize.y = std::min(std::max(WindowSize.y, 8), desktop.y - 48);

    // Only a 48 by 48 square at the window's top-left corner is tested. With y on the desktop, x =
    // -47 still overlaps by one column and stays, while x = -48 is reset. The default position
    // (-1, -1) passes.
    if (!wxRect(0, 0, desktop.x, desktop.y).Intersects(wxRect(WindowPos, wxSize(48, 48))))
        WindowPos = wxDefaultPosition;

    // The cast turns a negative value into a huge one, so a single comparison catches both ends of
    // the range.
    if ((uint)AspectRatio >= (uint)AspectRatio_MaxCount) AspectRatio = AspectRatio_4_3;
}

// Raw counts hundredths: a stored 2 becomes 5 (0.05), 2500 becomes 1000 (10.00), and 100 stays.
void GuiConfig::FramerateSettings::ClampScalars() {
    for (Fixed100* scalar : {&NominalScalar, &TurboScalar, &SlomoScalar})
        scalar->Raw = std::min(std::max(scalar->Raw, 5), 1000);
}

// --------------------------------------------------------------------------------------
//  Load and save of the UI file's groups
// --------------------------------------------------------------------------------------

void GuiConfig::LoadSaveRootItems(IniAccessor& ini) {
    IniEntry(MainGuiPosition);
    IniEntry(SysSettingsTabName);
    IniEntry(McdSettingsTabName);
    IniEntry(ComponentsTabName);
    IniEntry(AppSettingsTabName);
    IniEntry(GameDatabaseTabName);
    IniEntry(LanguageId);
    IniEntry(LanguageCode);
    IniEntry(RecentIsoCount);
    IniEntry(DeskTheme);
    IniEntry(Listbook_ImageSize);
    IniEntry(Toolbar_ImageSize);
    IniEntry(Toolbar_ShowLabels);
    IniEntry(CurrentIso);
    IniEntry(CurrentELF);
    IniEntry(EnableSpeedHacks);
    IniEntry(EnableGameFixes);
    IniEntry(EnablePresets);
    IniEntry(PresetIndex);
    IniEntry(McdCompressNTFS);
    // A run's own source never reaches the file: the file keeps what it held before.
    CdvdSourceType source = CdvdSource;
    // The stored source is substituted only while CdvdSource still equals the run's choice. With
    // Iso stored and NoDisc chosen for the run, saving writes Iso; if the source has since been
    // changed to Plugin, Plugin is written.
    if (ini.IsSaving() && m_hasRunCdvdSource && CdvdSource == m_runCdvdSource)
        source = m_storedCdvdSource;
    ini.EnumEntry(L"CdvdSource", source, CdvdSourceNames, source);
    // After a load the field holds the file's value, so the run's choice is dropped and the next
    // save writes CdvdSource itself.
    if (ini.IsLoading()) {
        CdvdSource = source;
        m_hasRunCdvdSource = false;
    }
}

void GuiConfig::SetCdvdSourceForRun(CdvdSourceType source) {
    // Only the first call records the stored source. With Iso stored, a run choice of NoDisc
    // followed by Plugin must still keep Iso for the file.
    if (!m_hasRunCdvdSource) m_storedCdvdSource = CdvdSource;
    m_hasRunCdvdSource = true;
    m_runCdvdSource = source;
    CdvdSource = source;
}

void GuiConfig::LoadSaveMemoryCards(IniAccessor& ini) {
    IniPathScope path(ini, L"MemoryCards");
    for (uint slot = 0; slot < 2; ++slot) {
        ini.Entry(wxString::Format(L"Slot%u_Enable", slot + 1), Mcd[slot].Enabled,
                  Mcd[slot].Enabled);
        ini.Entry(wxString::Format(L"Slot%u_Filename", slot + 1), Mcd[slot].Filename,
                  Mcd[slot].Filename);
    }
    for (uint slot = 2; slot < McdSlotCount; ++slot) {
        const uint port = McdIndexToPort(slot) + 1;
        const uint tapSlot = McdIndexToSlot(slot) + 1;
        ini.Entry(wxString::Format(L"Multitap%u_Slot%u_Enable", port, tapSlot), Mcd[slot].Enabled,
                  Mcd[slot].Enabled);
        ini.Entry(wxString::Format(L"Multitap%u_Slot%u_Filename", port, tapSlot),
                  Mcd[slot].Filename, Mcd[slot].Filename);
    }
}

void GuiConfig::ProgramLogOptions::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"ProgramLog");
    IniEntry(Visible);
    IniEntry(AutoDock);
    IniEntry(DisplayPosition);
    IniEntry(DisplaySize);
    IniEntry(FontSize);
    IniEntry(Theme);
}

void GuiConfig::FilenameOptions::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"Filenames");
    const wxFileName pleaseConfigure(PleaseConfigure);
    for (int i = 0; i < PluginId_Count; ++i)
        ini.Entry(wxString::FromUTF8(PluginKinds[i].shortname), Plugins[i], pleaseConfigure);
    ini.Entry(L"BIOS", Bios, pleaseConfigure);
}

void GuiConfig::GSWindowOptions::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"GSWindow");
    IniEntry(CloseOnEsc);
    IniEntry(DefaultToFullscreen);
    IniEntry(AlwaysHideMouse);
    IniEntry(DisableResizeBorders);
    IniEntry(DisableScreenSaver);
    IniEntry(WindowSize);
    IniEntry(WindowPos);
    IniEntry(IsMaximized);
    IniEntry(IsFullscreen);
    IniEntry(IsToggleFullscreenOnDoubleClick);
    ini.EnumEntry(L"AspectRatio", AspectRatio, AspectRatioNames, AspectRatio);
    // Runs after the last entry is read, as it corrects size, position and aspect ratio in one go;
    // saving skips it and leaves the record unaltered.
    if (ini.IsLoading()) SanityCheck();
}

void GuiConfig::FramerateSettings::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"Framerate");
    ini.Entry(L"NominalScalar", NominalScalar);
    ini.Entry(L"TurboScalar", TurboScalar);
    ini.Entry(L"SlomoScalar", SlomoScalar);
    IniEntry(SkipOnLimit);
    IniEntry(SkipOnTurbo);
}

void GuiConfig::LoadSave(IniAccessor& ini) {
    LoadSaveRootItems(ini);
    LoadSaveMemoryCards(ini);
    ProgramLog.LoadSave(ini);
    Folders.LoadSave(ini);
    BaseFilenames.LoadSave(ini);
    GSWindow.LoadSave(ini);
    Framerate.LoadSave(ini);
    ini.Flush();
}

// --------------------------------------------------------------------------------------
//  Presets
// --------------------------------------------------------------------------------------

namespace {

// Zero or false leaves the baseline set by ApplyPreset as it is; it does not force an option off.
// vuOverflowsOff is inverted: true clears three overflow flags.
struct PresetRow {
    const wxChar* name;
    const wxChar* colour;
    u8 eeCycleRate;
    u8 vuCycleSteal;
    bool intcAndWaitLoop;
    bool vuFlagHack;
    bool vuBlockHack;
    bool vuOverflowsOff;
    bool eeTimingHack;
    bool gameFixes;
    bool speedHacks;
};

// A row's position is its preset index. Too many rows fail to compile, but too few would be filled
// up with null names, so PresetIndexMax and the rows must change together.
const PresetRow Presets[PresetIndexMax + 1] = {
    {L"Safest", L"Forest GREEN", 0, 0, false, false, false, false, false, false, false},
    {L"Safe (faster)", L"Dark Green", 0, 0, true, false, false, false, false, false, true},
    {L"Balanced", L"Blue", 1, 0, true, true, false, false, true, true, true},
    {L"Aggressive", L"Purple", 1, 1, true, true, true, true, true, true, true},
    {L"Aggressive plus", L"Orange", 2, 1, true, true, true, true, true, true, true},
    {L"Mostly Harmful", L"Red", 2, 2, true, true, true, true, true, true, true},
};

} // namespace

bool GetPresetLabelAndColour(int index, wxString& label, wxColour& colour) {
    if (index < 0 || index > PresetIndexMax) return false;
    // The shown number is one above the index: index 2 gives "3 - " and the translation of
    // "Balanced".
    label = wxString::Format(L"%d - ", index + 1) + wxGetTranslation(Presets[index].name);
    colour = wxColour(Presets[index].colour);
    return true;
}

bool ApplyPreset(int index, GuiConfig& conf) {
    if (index < 0 || index > PresetIndexMax) {
        MainConsole.WriteLine(L"DEV Warning: ApplyPreset(%d): index out of range, Aborting.",
                              index);
        return false;
    }

    // A freshly built record supplies the defaults. The options a row can change are first put
    // back to a baseline and the row is laid over it, so no earlier preset shows through: going
    // from index 5 to 1 takes the EE cycle rate from 2 back to its default.
    const GuiConfig defaultConf;
    const EmuCoreConfig& defaults = defaultConf.EmuOptions;
    EmuCoreConfig& emu = conf.EmuOptions;

    conf.Framerate = defaultConf.Framerate;

    emu.EnablePatches = true;
    // The GS options are replaced as a whole, so the present frame limit switch has to be carried
    // across.
    const bool frameLimit = emu.GS.FrameLimitEnable;
    emu.GS = defaults.GS;
    emu.GS.FrameLimitEnable = frameLimit;
    emu.Cpu = defaults.Cpu;
    emu.Gamefixes = defaults.Gamefixes;
    // Speed hacks are reset one by one, unlike the groups above; a member not named here keeps its
    // present value.
    emu.Speedhacks.EECycleRate = defaults.Speedhacks.EECycleRate;
    emu.Speedhacks.VUCycleSteal = defaults.Speedhacks.VUCycleSteal;
    emu.Speedhacks.fastCDVD = false;
    emu.Speedhacks.IntcStat = false;
    emu.Speedhacks.WaitLoop = false;
    emu.Speedhacks.vuFlagHack = false;
    emu.Speedhacks.vuBlockHack = false;
    emu.Speedhacks.vuMinMax = false;

    conf.EnableSpeedHacks = false;
    conf.EnableGameFixes = false;

    const PresetRow& row = Presets[index];
    // Index 2, for example, sets the cycle rate to 1, leaves the VU steal at its default and turns
    // on IntcStat, WaitLoop, vuFlagHack and EETimingHack.
    if (row.eeCycleRate) emu.Speedhacks.EECycleRate = row.eeCycleRate;
    if (row.vuCycleSteal) emu.Speedhacks.VUCycleSteal = row.vuCycleSteal;
    if (row.intcAndWaitLoop) {
        emu.Speedhacks.IntcStat = true;
        emu.Speedhacks.WaitLoop = true;
    }
    if (row.vuFlagHack) emu.Speedhacks.vuFlagHack = true;
    if (row.vuBlockHack) emu.Speedhacks.vuBlockHack = true;
    if (row.vuOverflowsOff) {
        emu.Cpu.Recompiler.vuOverflow = false;
        emu.Cpu.Recompiler.vuExtraOverflow = false;
        emu.Cpu.Recompiler.vuSignOverflow = false;
    }
    if (row.eeTimingHack) emu.Gamefixes.EETimingHack = true;
    if (row.gameFixes) conf.EnableGameFixes = true;
    if (row.speedHacks) conf.EnableSpeedHacks = true;

    conf.EnablePresets = true;
    conf.PresetIndex = index;
    return true;
}

bool ApplyPreset(int index) {
    return ApplyPreset(index, *g_Conf);
}

// --------------------------------------------------------------------------------------
//  Applying the settings
// --------------------------------------------------------------------------------------

void ApplyGuiConfig(const GuiConfig* previous) {
    CoreThreadPauseScope paused;

    // Must come first: the directories made next and the BIOS path are built from these folders.
    g_Conf->Folders.ApplyDefaults();
    g_Conf->Folders.MemoryCards.Mkdir();
    g_Conf->Folders.Savestates.Mkdir();
    g_Conf->Folders.Snapshots.Mkdir();

    g_Conf->EmuOptions.BiosPath = wxFileName(g_Conf->GetBiosFilePath());

    RelocateLogfile();

    // Without a previous record the language is set unconditionally; otherwise only when the code
    // differs, ignoring case, so "en_us" to "EN_US" is no change. wxLogNull silences wxWidgets'
    // log messages until the block ends.
    if (!previous || !previous->LanguageCode.IsSameAs(g_Conf->LanguageCode, false)) {
        wxLogNull noToolkitLog;
        SetLanguage(g_Conf->LanguageCode, g_Conf->LanguageId);
    }

    GetCorePlugins().SetSettingsDir(GuiConfig::GetSettingsFolder().ToString());

    SetFileCompression(g_Conf->Folders.MemoryCards.ToString(), g_Conf->McdCompressNTFS);

    // Listeners are told once the folders, language and plugin directory are in place, and before
    // the core is allowed to resume.
    DispatchAppStatus(AppStatus_SettingsApplied);
    paused.AllowResume();
}
