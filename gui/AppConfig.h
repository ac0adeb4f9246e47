#pragma once

// The application settings record: everything the user interface remembers between runs
// plus the editable copy of the emulator settings. One record exists while the program
// runs, owned by g_Conf; loading the UI settings file and resetting all settings build a
// complete new record and only then replace (and delete) the old one, so a pointer to a
// field does not survive those. The record is read and written on the main thread.
//
// The UI settings file ("ORLIX_ui.ini") holds every field but EmuOptions, which goes to
// the VM settings file ("ORLIX_vm.ini"); see AppSettingsFiles.cpp.

#include "Folders.h"

#include "System/Config.h"
#include "System/Plugins.h"

#include "Utilities/StringHelpers.h"

#include <wx/colour.h>
#include <wx/confbase.h>
#include <wx/gdicmn.h>

#include <memory>

class IniAccessor;

// The disc source of the next boot.
enum CdvdSourceType : int {
    CDVD_SourceType_Iso = 0,
    CDVD_SourceType_Plugin,
    CDVD_SourceType_NoDisc,
};

// GS window aspect ratio, stored by name. The full int range, so that any stored or set
// value can be held and corrected by the sanity check.
enum AspectRatioType : int {
    AspectRatio_Stretch = 0,
    AspectRatio_4_3,
    AspectRatio_16_9,
    AspectRatio_MaxCount
};

// The highest speed-hack preset index.
static const int PresetIndexMax = 5;

struct CommandLineOverrides {
    // "cfgpath": the folder that holds the settings files.
    wxDirName SettingsFolder;
    // "cfg": the VM settings file (relative: in the settings folder).
    wxFileName VmSettingsFile;
    // One per plugin kind ("gs", "pad", ...): the plugin file to use; empty when not given.
    wxFileName Filenames[PluginId_Count];

    // "nohacks": speed hacks off for this run.
    bool DisableSpeedhacks = false;
    // "gamefixes": this set replaces the configured one for this run.
    bool ApplyCustomGamefixes = false;
    EmuCoreConfig::GamefixFlags Gamefixes;
    // "windowed" / "fullscreen": 0 as configured, 1 windowed, 2 fullscreen.
    int GsWindowMode = 0;
    // "elf": the ELF image to boot (read by the command line's later work).
    wxString ElfFile;

    bool HasSettingsForceDir() const { return !SettingsFolder.ToString().IsEmpty(); }
    bool HasCustomConfig() const { return VmSettingsFile.IsOk(); }
};
// Filled by the command line for the current run only; never saved.
extern CommandLineOverrides AppOverrides;

class GuiConfig {
public:
    struct McdSlotOptions {
        wxFileName Filename; // relative to the memory-cards folder
        bool Enabled;
    };

    // Read and written directly by the program log window.
    struct ProgramLogOptions {
        bool Visible;
        bool AutoDock;
        wxPoint DisplayPosition;
        wxSize DisplaySize;
        int FontSize;
        wxString Theme;

        ProgramLogOptions();
        void LoadSave(IniAccessor& ini);
    };

    struct FilenameOptions {
        wxFileName Bios; // relative to the BIOS folder
        wxFileName Plugins[PluginId_Count];

        FilenameOptions();
        void LoadSave(IniAccessor& ini);

        const wxFileName& Plugin(PluginsEnum_t pluginidx) const { return Plugins[pluginidx]; }
    };

    struct GSWindowOptions {
        bool CloseOnEsc;
        bool DefaultToFullscreen;
        bool AlwaysHideMouse;
        bool DisableResizeBorders;
        bool DisableScreenSaver;

        AspectRatioType AspectRatio;

        wxSize WindowSize;
        wxPoint WindowPos;
        bool IsMaximized;
        bool IsFullscreen;
        bool IsToggleFullscreenOnDoubleClick;

        GSWindowOptions();
        void LoadSave(IniAccessor& ini);
        // Size and position kept on the primary display, the aspect ratio in range.
        void SanityCheck();
    };

    struct FramerateSettings {
        bool SkipOnLimit;
        bool SkipOnTurbo;

        Fixed100 NominalScalar;
        Fixed100 TurboScalar;
        Fixed100 SlomoScalar;

        FramerateSettings();
        void LoadSave(IniAccessor& ini);
        // Each scalar into 0.05 .. 10.00.
        void ClampScalars();
    };

    wxPoint MainGuiPosition;

    wxString SysSettingsTabName;
    wxString McdSettingsTabName;
    wxString ComponentsTabName;
    wxString AppSettingsTabName;
    wxString GameDatabaseTabName;

    int LanguageId;
    wxString LanguageCode;

    int RecentIsoCount;
    wxString DeskTheme;

    int Listbook_ImageSize;
    int Toolbar_ImageSize;
    bool Toolbar_ShowLabels;

    // Stored and loaded; has no effect on this host (no file-system compression switch).
    bool McdCompressNTFS;
    bool EnableSpeedHacks;
    bool EnableGameFixes;
    bool EnablePresets;
    int PresetIndex;

    wxString CurrentIso;
    wxString CurrentELF;
    CdvdSourceType CdvdSource;
    // A disc source chosen for this run only (the command line's): CdvdSource holds it while
    // the settings file keeps the stored one, unless the source is changed again in the run.
    void SetCdvdSourceForRun(CdvdSourceType source);

    McdSlotOptions Mcd[8];
    ProgramLogOptions ProgramLog;
    FolderSettings Folders;
    FilenameOptions BaseFilenames;
    GSWindowOptions GSWindow;
    FramerateSettings Framerate;

    // Stored in the VM settings file, not the UI one.
    EmuCoreConfig EmuOptions;

private:
    bool m_hasRunCdvdSource = false;
    CdvdSourceType m_runCdvdSource = CDVD_SourceType_Iso;
    CdvdSourceType m_storedCdvdSource = CDVD_SourceType_Iso;

public:
    GuiConfig();

    wxString GetMcdFilePath(uint slot) const;
    wxString GetBiosFilePath() const;
    wxString GetPluginFilePath(PluginsEnum_t pluginId) const;
    bool IsPluginFile(PluginsEnum_t pluginId, const wxString& path) const;

    static wxDirName GetSettingsFolder();
    // Always the default logs folder: the one the plugins are given.
    static wxDirName GetLogsFolder();
    static wxString GetUiSettingsFilePath();
    static wxString GetVmSettingsFilePath();

    // The UI file's groups down to "Framerate", then a flush.
    void LoadSave(IniAccessor& ini);
    void LoadSaveRootItems(IniAccessor& ini);
    void LoadSaveMemoryCards(IniAccessor& ini);
};

// The settings record (null before start-up and after exit). Replace it only with a
// complete record (ReplaceGuiConfig).
extern std::unique_ptr<GuiConfig> g_Conf;
void ReplaceGuiConfig(std::unique_ptr<GuiConfig> conf);

// False (outputs untouched) for an index above 5; otherwise "N - name" and the colour of
// the preset.
bool GetPresetLabelAndColour(int index, wxString& label, wxColour& colour);
// Puts the emulator copy and the frame limiter to the preset's values; false (with a log
// line, nothing changed) for an index above 5.
bool ApplyPreset(int index);
// The same on the given record (a preview's copy).
bool ApplyPreset(int index, GuiConfig& conf);

// Applies the settings record to the running system; `previous` is the record before a
// change, or null. Main thread.
void ApplyGuiConfig(const GuiConfig* previous = nullptr);

// ---- the settings files (AppSettingsFiles.cpp) ----

wxString GetUiSettingsFilename();
wxString GetVmSettingsFilename();

// A configuration object over a local ini file.
std::unique_ptr<wxConfigBase> OpenFileConfig(const wxString& path);
// The UI file's configuration object, installed by InitSettingsFiles; null before.
wxConfigBase* GetAppConfig();

// Main thread only.
void AppLoadUiSettings();
void AppSaveUiSettings();
void AppLoadVmSettings();
void AppSaveVmSettings();
// UI then VM file; off the main thread it runs there and returns when it finished.
void AppLoadSettings();
// Saves both files. Any thread: off the main thread at most one save is on its way.
void GuiConfig_SaveAll();
// Prepares both settings files at start-up (and, with overwrite, after the first-time
// wizard: the old files are deleted first).
void InitSettingsFiles(bool overwrite);

// The "TraceLogSources" group: one switch per trace source, off by default.
void TraceLogSources_LoadSave(IniAccessor& ini);

// The file deletion that overwriting settings files uses (tests make it fail).
extern bool (*RemoveSettingsFile)(const wxString& path);
