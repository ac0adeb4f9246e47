// The command line: what to boot and the settings overrides of the current run. Nothing
// given here is saved.

#include "App.h"
#include "AppConfig.h"

#include "System/Plugins.h"

#include "Utilities/Console.h"

#include <wx/cmdline.h>
#include <wx/intl.h>

namespace {

wxString GamefixNameList() {
    wxString list;
    for (int id = 0; id < GamefixId_COUNT; ++id) {
        if (id) list += L",";
        list += EmuCoreConfig::GamefixFlags::GetName(GamefixId(id));
    }
    return list;
}

} // namespace

void OrlixApp::OnInitCmdLine(wxCmdLineParser& parser) {
    parser.SetLogo(
        wxString::Format(L" >>  %s  --  A Playstation2 Emulator for the PC  <<", OrlixAppName) +
        L"\n\n" +
        wxGetTranslation(L"All options are for the current session only and will not be saved.\n"));

    parser.AddParam(wxGetTranslation(L"IsoFile"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    parser.AddSwitch(L"h", L"help", wxGetTranslation(L"displays this list of command line options"),
                     wxCMD_LINE_OPTION_HELP);
    parser.AddSwitch(wxEmptyString, L"console",
                     wxGetTranslation(L"forces the program log/console to be visible"));
    parser.AddSwitch(wxEmptyString, L"fullscreen", wxGetTranslation(L"use fullscreen GS mode"));
    parser.AddSwitch(wxEmptyString, L"windowed", wxGetTranslation(L"use windowed GS mode"));
    parser.AddSwitch(wxEmptyString, L"nogui",
                     wxGetTranslation(L"disables display of the gui while running games"));
    parser.AddOption(wxEmptyString, L"elf", wxGetTranslation(L"executes an ELF image"),
                     wxCMD_LINE_VAL_STRING);
    parser.AddSwitch(
        wxEmptyString, L"nodisc",
        wxGetTranslation(L"boots an empty dvd tray; use to enter the PS2 system menu"));
    parser.AddSwitch(wxEmptyString, L"usecd",
                     wxGetTranslation(L"boots from the CDVD plugin (overrides IsoFile parameter)"));
    parser.AddSwitch(wxEmptyString, L"nohacks", wxGetTranslation(L"disables all speedhacks"));
    parser.AddOption(
        wxEmptyString, L"gamefixes",
        wxGetTranslation(L"use the specified comma or pipe-delimited list of gamefixes.") + L" " +
            GamefixNameList(),
        wxCMD_LINE_VAL_STRING);
    parser.AddSwitch(wxEmptyString, L"fullboot", wxGetTranslation(L"disables fast booting"));
    parser.AddOption(wxEmptyString, L"cfgpath",
                     wxGetTranslation(L"changes the configuration file path"),
                     wxCMD_LINE_VAL_STRING);
    parser.AddOption(wxEmptyString, L"cfg",
                     wxGetTranslation(L"specifies the ORLIX configuration file to use"),
                     wxCMD_LINE_VAL_STRING);
    parser.AddSwitch(wxEmptyString, L"forcewiz",
                     wxString::Format(wxGetTranslation(L"forces %s to start the First-time Wizard"),
                                      OrlixAppName));
    parser.AddSwitch(
        wxEmptyString, L"portable",
        wxGetTranslation(L"enables portable mode operation (requires admin/root access)"));
    for (const PluginKindInfo* kind = PluginKinds; kind->shortname; ++kind) {
        const wxString shortname = wxString::FromUTF8(kind->shortname);
        parser.AddOption(
            wxEmptyString, shortname.Lower(),
            wxString::Format(wxGetTranslation(L"specify the file to use as the %s plugin"),
                             shortname),
            wxCMD_LINE_VAL_STRING);
    }

    parser.SetSwitchChars(L"-");
}

bool OrlixApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    // The program log window is a later unit: the start-up shows it by its setting.
    if (parser.Found(L"console")) Startup.ForceConsole = true;
    m_useGui = !parser.Found(L"nogui");

    if (!ApplyCmdLineOverrides(parser)) return false;

    if (parser.Found(L"fullboot")) Startup.NoFastBoot = true;
    if (parser.Found(L"forcewiz")) Startup.ForceWizard = true;
    if (parser.Found(L"portable")) Startup.PortableMode = true;

    if (parser.GetParamCount() >= 1) {
        Startup.IsoFile = parser.GetParam(0);
        Startup.SysAutoRun = true;
    }
    if (parser.Found(L"usecd")) {
        Startup.CdvdSource = CDVD_SourceType_Plugin;
        Startup.SysAutoRun = true;
    }
    // An empty tray boots like any other source: the switch the help text offers must not
    // be accepted and then do nothing. It wins over a disc named beside it.
    if (parser.Found(L"nodisc")) {
        Startup.CdvdSource = CDVD_SourceType_NoDisc;
        Startup.SysAutoRun = true;
    }
    return true;
}

bool OrlixApp::ApplyCmdLineOverrides(wxCmdLineParser& parser) {
    wxString value;
    if (parser.Found(L"cfgpath", &value) && !value.empty()) {
        MainConsole.WriteWarning(L"Config path override: " + value);
        AppOverrides.SettingsFolder = wxDirName(value);
    }
    if (parser.Found(L"cfg", &value) && !value.empty()) {
        MainConsole.WriteWarning(L"Config file override: " + value);
        AppOverrides.VmSettingsFile = wxFileName(value);
    }
    if (parser.Found(L"nohacks")) AppOverrides.DisableSpeedhacks = true;
    if (parser.Found(L"gamefixes", &value)) {
        AppOverrides.ApplyCustomGamefixes = true;
        AppOverrides.Gamefixes.EnableFromList(value);
    }
    if (parser.Found(L"fullscreen")) AppOverrides.GsWindowMode = 2;
    if (parser.Found(L"windowed")) AppOverrides.GsWindowMode = 1;
    if (parser.Found(L"elf", &value)) AppOverrides.ElfFile = value;

    // The plugin manager takes an override only when it names an existing file; the
    // question for a missing one belongs to the command line's later work.
    for (int pid = 0; PluginKinds[pid].shortname; ++pid) {
        const wxString shortname = wxString::FromUTF8(PluginKinds[pid].shortname);
        if (!parser.Found(shortname.Lower(), &value)) continue;
        MainConsole.WriteWarning(shortname + L" override: " + value);
        AppOverrides.Filenames[pid] = wxFileName(value);
    }
    return true;
}
