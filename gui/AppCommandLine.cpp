// The command line: what to boot and the settings overrides of the current run. Nothing
// given here is saved.

#include "App.h"
#include "AppBoot.h"
#include "AppConfig.h"
#include "AppTraits.h"
#include "DialogBases.h"
#include "MessageBoxes.h"
#include "TextLabels.h"

#include "System/Plugins.h"

#include "Utilities/Console.h"

#include <cstdio>

#include <wx/button.h>
#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgout.h>

namespace {

// Walks the ids from 0 to GamefixId_COUNT - 1 and puts a comma before each name but the first, so
// two names A and B give "A,B". The help text thus follows the enumeration without a list of its
// own.
wxString GamefixNameList() {
    wxString list;
    for (int id = 0; id < GamefixId_COUNT; ++id) {
        if (id) list += L",";
        list += EmuCoreConfig::GamefixFlags::GetName(GamefixId(id));
    }
    return list;
}

// The question for a plugin override naming no plugin file: true for OK (go on with the
// configured plugin), false for Cancel (end the start).
bool AskPluginOverride(const wxString& shortname, const wxString& file) {
    wxDialogWithHelpers dialog(nullptr,
                               FormatWithAppName(wxGetTranslation(L"Plugin Override Error - %s")));
    wxSizer& sizer = *dialog.GetSizer();
    sizer.Add(&dialog.MakeHeadingLabel(wxString::Format(
                  wxGetTranslation(L"%s Plugin Override Error!  The following file does not exist "
                                   L"or is not a valid %s plugin:\n\n"),
                  shortname, shortname)),
              SizerFlagsStdExpand());
    sizer.Add(&dialog.Text(file), SizerFlagsStdExpand());
    sizer.Add(&dialog.MakeHeadingLabel(FormatWithAppName(wxGetTranslation(
                  L"Press OK to use the default configured plugin, or Cancel to close %s."))),
              SizerFlagsStdExpand());
    dialog.AddOkCancel();
    // Only OK goes on: closing the dialog in another way counts as Cancel and ends the start.
    return dialog.ShowModal() == wxID_OK;
}

} // namespace

// The toolkit's message output of the application: the command line's usage and errors.
class CommandLineHelpOutput : public wxMessageOutput {
public:
    // Without an OrlixApp there is nothing to show a dialog with, so the text goes to the standard
    // error alone.
    void Output(const wxString& text) override {
        if (OrlixApp* app = GetOrlixApp())
            app->ShowCommandLineHelp(text);
        else
            std::fputs(text.utf8_str(), stderr);
    }
};

// The toolkit calls this for its message output and owns the object returned, so it must come from
// new.
wxMessageOutput* OrlixAppTraits::CreateMessageOutput() {
    return new CommandLineHelpOutput();
}

void OrlixApp::ShowCommandLineHelp(const wxString& text) {
    // Also on the standard error, for whoever started the program from a shell or script.
    std::fputs(text.utf8_str(), stderr);
    std::fputs("\n", stderr);

    // The parser's usage text puts an optional parameter in square brackets, so this finds the end
    // of the synopsis. The word must be the same translated one that OnInitCmdLine gives to
    // AddParam; if they differ, the usage falls into the plain message box below.
    const wxString param = L"[" + wxGetTranslation(L"IsoFile") + L"]";
    const int at = text.Find(param);
    if (at == wxNOT_FOUND) {
        MessageBox_PostAndWait(L"ORLIX Message", text, DialogButtonSet().OK());
        return;
    }
    // Splits just behind the bracket: found at 40, the 9 characters of "[IsoFile]" give 49, so the
    // first 49 characters become the heading and the rest goes to the options box.
    const size_t synopsisEnd = size_t(at) + param.length();

    wxDialogWithHelpers dialog(nullptr,
                               FormatWithAppName(wxGetTranslation(L"%s Commandline Options")));
    dialog.ApplyMinWidth(640);
    wxSizer& sizer = *dialog.GetSizer();
    sizer.Add(&dialog.MakeHeadingLabel(text.Left(synopsisEnd)), SizerFlagsStdExpand());

    // The dialog is the parent and deletes the control. wxTE_DONTWRAP leaves the line breaks to
    // LineWrapper, which is given a width of 600.
    wxTextCtrl* options = new wxTextCtrl(
        &dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
        wxTE_READONLY | wxTE_MULTILINE | wxTE_DONTWRAP, wxDefaultValidator, L"commandLineOptions");
    options->SetFont(MakeConsoleFont(9));
    WrappedTextBuilder wrapped(wxString(L' ', 18));
    LineWrapper(text.Mid(synopsisEnd), *options, 600, wrapped);
    options->SetValue(wrapped.GetResult());
    // Room for 18 lines plus 18 pixels: a character height of 15 gives 288. The height depends on
    // the font, so SetFont has to come earlier.
    options->SetMinSize(wxSize(-1, options->GetCharHeight() * 18 + 18));
    options->SetInsertionPoint(0);
    options->ShowPosition(0);
    sizer.Add(options, 1, wxEXPAND | wxALL, 12);

    wxButton* close = new wxButton(&dialog, wxID_CLOSE);
    sizer.Add(close, 0, wxALIGN_RIGHT | wxALL, 8);
    // A wxDialog does not end by itself on a wxID_CLOSE button. Naming it as escape and
    // affirmative id makes the button, the Escape key and the window's close box all end the modal
    // loop.
    dialog.SetEscapeId(wxID_CLOSE);
    dialog.SetAffirmativeId(wxID_CLOSE);
    dialog.SetCustomAnswers({{L"Close", wxID_CLOSE}});
    dialog.ShowModal();
}

// Runs before the parsing, and without the base class's version, so the toolkit's own standard
// options are not added. Each long name here is looked up again in OnCmdLineParsed or
// ApplyCmdLineOverrides; a name changed on one side only makes Found assert there.
void OrlixApp::OnInitCmdLine(wxCmdLineParser& parser) {
    parser.SetLogo(
        wxString::Format(L" >>  %s  --  A Playstation2 Emulator for the PC  <<", OrlixAppName) +
        L"\n\n" +
        wxGetTranslation(L"All options are for the current session only and will not be saved.\n"));

    parser.AddParam(wxGetTranslation(L"IsoFile"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    // The help flag makes the parser output the usage and stop, so OnCmdLineParsed is not reached
    // and has no case for it.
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
    // The table ends at the entry with a null short name. Names are lowered, so a kind called "GS"
    // is given as --gs; ApplyCmdLineOverrides must lower them in the same way to find them.
    for (const PluginKindInfo* kind = PluginKinds; kind->shortname; ++kind) {
        const wxString shortname = wxString::FromUTF8(kind->shortname);
        parser.AddOption(
            wxEmptyString, shortname.Lower(),
            wxString::Format(wxGetTranslation(L"specify the file to use as the %s plugin"),
                             shortname),
            wxCMD_LINE_VAL_STRING);
    }

    // With the dash as the only switch character, an argument such as /games/disc.iso is read as
    // the IsoFile parameter on every platform, not as a switch.
    parser.SetSwitchChars(L"-");
}

// Called by the toolkit after a successful parse; false ends the start. What to boot goes into
// Startup, the settings overrides into AppOverrides. SysAutoRun is set only by something to boot
// (an ELF, an ISO file, --usecd or --nodisc), so --fullboot alone starts nothing.
bool OrlixApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    // The program log window is a later unit: the start-up shows it by its setting.
    if (parser.Found(L"console")) Startup.ForceConsole = true;
    m_useGui = !parser.Found(L"nogui");

    if (!ApplyCmdLineOverrides(parser)) return false;

    if (parser.Found(L"fullboot")) Startup.NoFastBoot = true;
    if (parser.Found(L"forcewiz")) Startup.ForceWizard = true;
    if (parser.Found(L"portable")) Startup.PortableMode = true;

    wxString elf;
    if (parser.Found(L"elf", &elf)) {
        // The option is offered, so it must boot, never be taken and ignored; a file that
        // is not there is said at once instead of failing deep in the boot.
        if (!wxFileName::FileExists(elf)) {
            MainConsole.WriteError(L"The ELF file to boot does not exist: " + elf);
            ShowCommandLineHelp(wxString::Format(
                wxGetTranslation(L"The ELF file to boot does not exist:\n%s"), elf));
            return false;
        }
        // Made absolute now, while the working directory is still the one a relative path was
        // typed against.
        Startup.ElfFile = wxFileName(elf).GetAbsolutePath();
        Startup.SysAutoRun = true;
    }

    // One optional parameter is declared, so the count is 0 or 1.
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
        // Assigned after --usecd, so with both switches given the source ends as no disc.
        Startup.CdvdSource = CDVD_SourceType_NoDisc;
        Startup.SysAutoRun = true;
    }
    return true;
}

// Overrides are stored as they are read, so those before a refusal stay in AppOverrides although
// the result is false. The plugins come last because they may ask the user. Found writes to the
// shared value only when the option was given, so it may still hold an earlier option's text and
// must be read only behind its own Found.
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
        // Set even when the list enables nothing: giving the option is what switches the custom
        // gamefixes on.
        AppOverrides.ApplyCustomGamefixes = true;
        AppOverrides.Gamefixes.EnableFromList(value);
    }
    if (parser.Found(L"fullscreen")) AppOverrides.GsWindowMode = 2;
    // Tested second, so --fullscreen and --windowed together give 1, windowed.
    if (parser.Found(L"windowed")) AppOverrides.GsWindowMode = 1;
    if (parser.Found(L"elf", &value)) AppOverrides.ElfFile = value;

    // The plugin manager takes an override only when it names an existing file, so after
    // OK the configured plugin loads although the name stays recorded.
    for (int pid = 0; PluginKinds[pid].shortname; ++pid) {
        const wxString shortname = wxString::FromUTF8(PluginKinds[pid].shortname);
        if (!parser.Found(shortname.Lower(), &value)) continue;
        if (wxFileName::FileExists(value))
            MainConsole.WriteWarning(shortname + L" override: " + value);
        else if (!AskPluginOverride(shortname, value))
            return false;
        // The slot is the kind's position in PluginKinds, so Filenames must keep the order of that
        // table.
        AppOverrides.Filenames[pid] = wxFileName(value);
    }
    return true;
}
