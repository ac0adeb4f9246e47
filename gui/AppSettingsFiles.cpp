// The two settings files: the UI file ("ORLIX_ui.ini"), which is the toolkit's current
// configuration object for the whole run and records defaults (a key missing when read is
// written back), and the VM file ("ORLIX_vm.ini", or the command line's "cfg"), opened
// for one load or one save and recording nothing. All loading and saving runs on the main
// thread; other threads reach it through GuiConfig_SaveAll and AppLoadSettings.

#include "AppConfig.h"
#include "App.h"
#include "ConsoleLogSources.h"
#include "RecentIsoList.h"
#include "wxAppWithHelpers.h"

#include "System/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/IniInterface.h"

#include <atomic>

#include "AppStatusEvents.h"

#include <unistd.h>

#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/intl.h>

namespace {

void DispatchSettingsStatus(AppStatusKind kind, IniAccessor& ini) {
    DispatchAppStatus(kind, &ini);
}

// Over the UI file's object, or over none (reads give the defaults, writes are dropped).
class AppIniReader : public IniReader {
public:
    AppIniReader() : IniReader(GetAppConfig()) {}
};

class AppIniWriter : public IniWriter {
public:
    AppIniWriter() : IniWriter(GetAppConfig()) {}
};

void ClearMissingCurrentIso() {
    if (!g_Conf->CurrentIso.IsEmpty() && !wxFileExists(g_Conf->CurrentIso))
        g_Conf->CurrentIso.clear();
}

// The console sources keep their switches in the program log's own group; storing them
// here as well would let this group's default (off) override that one's on every load.
bool IsProgramLogSource(const TraceLogSource* source) {
    return source == &SysConsole.ELF || source == &SysConsole.eeRecPerf ||
           source == &SysConsole.eeConsole || source == &SysConsole.iopConsole ||
           source == &SysConsole.deci2;
}

bool RemoveFile(const wxString& path) {
    return unlink(path.fn_str()) == 0;
}

std::atomic<bool> savePending{false};

} // namespace

bool (*RemoveSettingsFile)(const wxString& path) = RemoveFile;

wxString GetUiSettingsFilename() {
    return wxString(OrlixAppName) + L"_ui.ini";
}

wxString GetVmSettingsFilename() {
    return wxString(OrlixAppName) + L"_vm.ini";
}

std::unique_ptr<wxConfigBase> OpenFileConfig(const wxString& path) {
    return std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, path, wxEmptyString,
                                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH,
                                          wxConvAuto());
}

wxConfigBase* GetAppConfig() {
    return wxConfigBase::Get(false);
}

void TraceLogSources_LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"TraceLogSources");
    for (TraceLogSource* const* src = GetAllTraceLogSources(); *src; ++src) {
        if (IsProgramLogSource(*src)) continue;
        TraceLogSource& source = **src;
        bool enabled = source.Enabled;
        ini.Entry(source.GetCategory() + L"." + source.GetShortName(), enabled, false);
        source.Enabled = enabled;
    }
}

// --------------------------------------------------------------------------------------
//  Loading and saving
// --------------------------------------------------------------------------------------

void AppLoadUiSettings() {
    AppIniReader loader;
    ConsoleLogSources_LoadSave(loader);
    TraceLogSources_LoadSave(loader);

    // Loaded completely before it replaces the record in force: a folder that fails to
    // normalise leaves the old record standing.
    auto conf = std::make_unique<GuiConfig>();
    conf->LoadSave(loader);
    ReplaceGuiConfig(std::move(conf));

    ClearMissingCurrentIso();
    DispatchSettingsStatus(AppStatus_UiSettingsLoaded, loader);
    loader.Flush();
}

void AppSaveUiSettings() {
    ClearMissingCurrentIso();
    if (OrlixApp* app = GetOrlixApp()) app->AccessRecentIsoSubmenu().Add(g_Conf->CurrentIso);

    AppIniWriter saver;
    g_Conf->LoadSave(saver);
    ConsoleLogSources_LoadSave(saver);
    TraceLogSources_LoadSave(saver);
    DispatchSettingsStatus(AppStatus_UiSettingsSaved, saver);
    saver.Flush();
}

void AppLoadVmSettings() {
    std::unique_ptr<wxConfigBase> vmini = OpenFileConfig(GuiConfig::GetVmSettingsFilePath());
    IniReader loader(vmini.get());
    g_Conf->EmuOptions.LoadSave(loader);
    g_Conf->EmuOptions.GS.LimitScalar = g_Conf->Framerate.NominalScalar;
    if (g_Conf->EnablePresets) ApplyPreset(g_Conf->PresetIndex);
    DispatchSettingsStatus(AppStatus_VmSettingsLoaded, loader);
    loader.Flush();
}

void AppSaveVmSettings() {
    std::unique_ptr<wxConfigBase> vmini = OpenFileConfig(GuiConfig::GetVmSettingsFilePath());
    IniWriter saver(vmini.get());
    g_Conf->EmuOptions.LoadSave(saver);
    DispatchSettingsStatus(AppStatus_VmSettingsSaved, saver);
    saver.Flush();
}

void AppLoadSettings() {
    if (wxAppWithHelpers* app = GetAppWithHelpers();
        app && app->InvokeOnMainThreadSync(AppLoadSettings))
        return;
    AppLoadUiSettings();
    AppLoadVmSettings();
}

void GuiConfig_SaveAll() {
    wxAppWithHelpers* app = GetAppWithHelpers();
    if (app && !wxAppWithHelpers::IsMainThread()) {
        if (savePending.exchange(true)) return;
        app->AddIdleEvent(kxRpcEvent(GuiConfig_SaveAll));
        return;
    }
    // Cleared before the save reads the record, so that a request made while it runs
    // is queued again instead of being taken as already saved.
    savePending.exchange(false);
    MainConsole.WriteLine(L"Saving ini files...");
    AppSaveUiSettings();
    AppSaveVmSettings();
}

void InitSettingsFiles(bool overwrite) {
    GetDocumentsFolder().Mkdir();
    GuiConfig::GetSettingsFolder().Mkdir();

    const wxString uiPath = GuiConfig::GetUiSettingsFilePath();
    if (overwrite) {
        for (const wxString& path : {uiPath, GuiConfig::GetVmSettingsFilePath()}) {
            if (!wxFileExists(path)) continue;
            if (!RemoveSettingsFile(path)) {
                const wxString message =
                    wxGetTranslation(L"Failed to overwrite existing settings file; permission "
                                     L"was denied.");
                throw Exception::AccessDenied(path).SetDiagMsg(message).SetUserMsg(message);
            }
        }
    }

    std::unique_ptr<wxConfigBase> config = OpenFileConfig(uiPath);
    config->SetRecordDefaults(true);
    delete wxConfigBase::Set(config.release());

    if (!overwrite) {
        AppLoadSettings();
    } else {
        // Files made anew start the log switches at their stored defaults, as a first load
        // would: the switches' own initial values hide the guest's console output.
        IniReader defaults(static_cast<wxConfigBase*>(nullptr));
        ConsoleLogSources_LoadSave(defaults);
        TraceLogSources_LoadSave(defaults);
    }
    ApplyGuiConfig();
    GuiConfig_SaveAll();
}
