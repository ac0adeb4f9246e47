// What each command of the main frame's menus does, and the disc operations behind them:
// booting from the configured source, the ISO and ELF file dialogs, switching the disc
// source kind and swapping the image of a running machine. Work that changes the machine
// is handed on: core-thread scopes, executor events and the application's boot request.

#include "MainFrame.h"

#include "AboutDialog.h"
#include "GameDbEditor.h"
#include "TraceLogPage.h"
#include "App.h"
#include "AppBoot.h"
#include "AppCorePlugins.h"
#include "AppCoreThread.h"
#include "ConfigDialogs.h"
#include "ConsoleLogFrame.h"
#include "AppCoreThreadScopes.h"
#include "AppLaterUnits.h"
#include "DialogAnswers.h"
#include "DialogBases.h"
#include "DontShowAgain.h"
#include "EmulationSettingsDialog.h"
#include "MemoryCardDialogs.h"
#include "MenuState.h"
#include "MessageBoxes.h"
#include "RecentIsoList.h"
#include "TextLabels.h"
#include "UserMode.h"
#include "WindowTools.h"

#include "System/States.h"
#include "CdvdAccess.h"

#include "Utilities/Path.h"
#include "Utilities/StringFormat.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/utils.h>

// Value-initialised, so the hooks start out null. The save state handlers below test each one
// before calling it and fall back to States_LoadSlot or States_SaveSlot.
AppLaterUnits appLaterUnits = {};

// Written without dots, since the same entries serve as label text and, with "*." put in front, as
// file masks.
const wxChar* const IsoExtensionList[5] = {L"iso", L"mdf", L"nrg", L"bin", L"img"};

namespace {

wxString Tr(const wchar_t* text) {
    return wxGetTranslation(text);
}

// The host's file names are case-sensitive: each mask also in upper case.
const bool FileNamesAreCaseSensitive = true;

// Takes ownership of evt: it goes to the executor, or is deleted when there is no application to
// run it.
void PostToExecutor(SysExecEvent* evt) {
    if (OrlixApp* app = GetOrlixApp())
        app->GetExecutor().PostEvent(evt);
    else
        delete evt;
}

// On the executor: resumes a core thread that is not running or below paused, otherwise
// suspends it without waiting.
class ToggleSuspendResumeEvent : public SysExecEvent {
public:
    SysExecEvent* Clone() const override { return new ToggleSuspendResumeEvent(*this); }
    wxString GetEventName() const override { return L"ToggleSuspendResume"; }

protected:
    void Invoke() override {
        // The state is read when the event runs, not when the menu was clicked, so the choice fits
        // whatever earlier executor events have left behind.
        AppCoreThread& core = GetCoreThread();
        if (!core.IsRunning() || core.GetMode() < ThreadMode_Paused)
            core.Resume();
        else
            core.Suspend(false);
    }
};

// An empty elf asks for a boot from the source alone. Without an application the request is
// dropped.
void PostSysExecute(int source, const wxString& elf) {
    if (OrlixApp* app = GetOrlixApp()) app->PostSysExecute(source, elf);
}

void SetFastBoot(bool fast) {
    if (g_Conf) g_Conf->EmuOptions.FastBoot = fast;
}

// The check state of the clicked item (the event carries it for check items).
bool IsCheckedBy(const wxCommandEvent& evt) {
    return evt.IsChecked();
}

// Reads the menu rather than an event, so a handler can ask about an item other than the clicked
// one. A missing bar or item, or one that cannot be checked, counts as unchecked.
bool ItemChecked(wxFrame& frame, int id) {
    wxMenuBar* bar = frame.GetMenuBar();
    wxMenuItem* item = bar ? bar->FindItem(id) : nullptr;
    return item && item->IsCheckable() && item->IsChecked();
}

void SaveAllSettings() {
    if (g_Conf) GuiConfig_SaveAll();
}

void UpdateSourceDisplay() {
    if (MainFrame* frame = GetMainFramePtr()) frame->ApplyCdvdSourceToMenu();
}

// Gives "iso mdf nrg bin img"; the space is added only between entries.
wxString JoinedExtensions() {
    wxString joined;
    for (const wxChar* ext : IsoExtensionList) {
        if (!joined.empty()) joined += L" ";
        joined += ext;
    }
    return joined;
}

// A folder as the file dialogs store it; an empty text stays empty.
wxDirName FolderOf(const wxString& path) {
    // Keeps the directory part only: "/games/disc.iso" becomes "/games".
    return wxDirName(wxFileName(path).GetPath());
}

} // namespace

// The file dialog's run; with scripted answers the answer listed for the dialog's message
// (or "FileDialog") is the chosen path: an empty answer or the Cancel id cancels, and an
// unlisted dialog is reported and cancelled.
bool (*RunFileOpenDialog)(wxFileDialog& dialog, wxString& path) = [](wxFileDialog& dialog,
                                                                     wxString& path) {
    wxString answer;
    // Scripted answers are tried first, so an automated run never reaches ShowModal and cannot
    // hang on a dialog. The path is written only when true is returned.
    if (DialogAnswers::AnswerFileDialog(dialog.GetMessage(), answer)) {
        if (answer.empty() || DialogAnswers::ResolveButton(answer) == wxID_CANCEL) return false;
        path = answer;
        return true;
    }
    if (dialog.ShowModal() != wxID_OK) return false;
    path = dialog.GetPath();
    return true;
};

wxString CdvdSourceDisplayName(int source) {
    // Any other value counts as no disc.
    const wxChar* name = CdvdSourceName(source);
    // Callers pass the result on as a %s argument, so a null name has to be replaced here.
    return name ? name : L"NoDisc";
}

// Builds "*.iso;*.ISO;*.mdf;*.MDF" and so on. Each lower-case mask is followed by its upper-case
// twin, because a mask on a case-sensitive host would otherwise hide DISC.ISO.
wxString IsoFileMasks() {
    wxString masks;
    for (const wxChar* ext : IsoExtensionList) {
        if (!masks.empty()) masks += L";";
        masks += wxString(L"*.") + ext;
        if (FileNamesAreCaseSensitive) masks += wxString(L";*.") + wxString(ext).Upper();
    }
    return masks;
}

wxString IsoBrowseWildcard() {
    const wxString extensions = JoinedExtensions();
    // The dialog expects label and mask in turn, separated by "|", so the number of parts must
    // stay even. There are four pairs here, the first labelled "(iso mdf nrg bin img .dump)". A
    // label without its mask would shift all the pairs after it.
    return wxString::Format(Tr(L"All Supported (%s)"), extensions + L" .dump") + L"|" +
           IsoFileMasks() + L";*.dump" + L"|" +
           wxString::Format(Tr(L"Disc Images (%s)"), extensions) + L"|" + IsoFileMasks() + L"|" +
           wxString::Format(Tr(L"Blockdumps (%s)"), L".dump") + L"|" + L"*.dump" + L"|" +
           Tr(L"All Files (*.*)") + L"|" + L"*.*";
}

wxString ElfBrowseWildcard() {
    return wxString(L"ELF Files (.elf)|*.elf;*.ELF") + L"|" + Tr(L"All Files (*.*)") + L"|*.*";
}

// Only picks a path and remembers its folder for the next time. Making the path the current image
// is left to the caller, which may still ask the user first. On cancel, result and the stored
// folder stay unchanged.
bool BrowseForIso(wxWindow* parent, wxString& result) {
    const wxString folder = g_Conf ? g_Conf->Folders.RunIso.ToString() : wxString();
    wxFileDialog dialog(parent, Tr(L"Select CDVD source iso..."), folder, wxEmptyString,
                        IsoBrowseWildcard(), wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
                        wxDefaultSize, L"filedlg");
    wxString chosen;
    if (!RunFileOpenDialog(dialog, chosen)) return false;
    result = chosen;
    if (g_Conf) g_Conf->Folders.RunIso = FolderOf(chosen);
    return true;
}

// Unlike BrowseForIso, this stores the choice itself, in CurrentELF. With no configuration it
// still returns true but stores nothing, so a caller must test g_Conf before reading the path.
bool BrowseForElf(wxWindow* parent) {
    const wxString folder = g_Conf ? g_Conf->Folders.RunELF.ToString() : wxString();
    wxFileDialog dialog(parent, Tr(L"Select ELF file..."), folder, wxEmptyString,
                        ElfBrowseWildcard(), wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
                        wxDefaultSize, L"filedlg");
    wxString chosen;
    if (!RunFileOpenDialog(dialog, chosen)) return false;
    if (g_Conf) {
        g_Conf->Folders.RunELF = FolderOf(chosen);
        g_Conf->CurrentELF = chosen;
    }
    return true;
}

int SwitchCdvdSource(wxWindow* parent, CdvdSourceType newSource) {
    // Choosing the current source again ends here, before the core is paused or a question is
    // asked.
    if (!g_Conf || newSource == g_Conf->CdvdSource) return wxID_CANCEL;
    const CdvdSourceType oldSource = g_Conf->CdvdSource;

    CoreThreadDialogScope paused;
    // Without an active machine no question is asked and this value stays, so the code below takes
    // the swap branch: the source changes, but no boot is requested.
    int result = wxID_CANCEL;
    if (GetCoreThread().HasActiveMachine()) {
        wxDialogWithHelpers dialog(parent, Tr(L"Confirm CDVD source change"));
        const wxString heading =
            wxString::Format(Tr(L"You've selected to switch the CDVD source from %s to %s."),
                             CdvdSourceDisplayName(oldSource), CdvdSourceDisplayName(newSource)) +
            L"\n\n" + Tr(L"Do you want to swap discs or boot the new image (system reset)?");
        dialog.GetSizer()->Add(&dialog.MakeHeadingLabel(heading), SizerFlagsStdExpand());
        // ConfirmIsoSwapOrReset uses the same key and the same three buttons. Keep the two in
        // step, since both questions share one remembered entry.
        result = AskWithDontShowAgain(
            dialog, DialogButtonSet().SetCustom(Tr(L"Swap Disc"), "swap").Reset().Cancel(),
            L"DragDrop.BootSwapIso");
        if (result == wxID_CANCEL) {
            paused.AllowResume();
            // The configuration still holds the old source here, so this refresh brings the menu
            // back in line after the refused click.
            UpdateSourceDisplay();
            return wxID_CANCEL;
        }
    }

    g_Conf->CdvdSource = newSource;
    if (result == wxID_RESET) {
        // The posted boot will start the machine afresh; resuming the old one when the scope ends
        // would let it run on with the new source for a moment.
        paused.DisallowResume();
        // The status line names the new source on this path too, not the one it replaced.
        UpdateSourceDisplay();
        PostSysExecute(newSource, wxEmptyString);
    } else {
        MainConsole.WithExtraIndent(1).WriteLine(
            wxString::Format(L"(CdvdSource) HotSwapping CDVD source types from %s to %s.",
                             CdvdSourceDisplayName(oldSource), CdvdSourceDisplayName(newSource)));
        UpdateSourceDisplay();
        // A swap keeps the machine, so it may run on, but only after the new source is stored and
        // displayed.
        paused.AllowResume();
    }
    return result;
}

// Works on the caller's scope instead of opening one, because the caller may already have paused
// the core for a file dialog. Returns wxID_RESET only when a boot was requested. wxID_CANCEL also
// comes back when no machine was active, although the image has then been changed.
int ConfirmIsoSwapOrReset(wxWindow* parent, CoreThreadDialogScope& scope, const wxString& path,
                          const wxString& heading) {
    if (!g_Conf) return wxID_CANCEL;
    // Both parts must match. The same path while another source is active is still a real change
    // and goes on.
    if (g_Conf->CdvdSource == CDVD_SourceType_Iso && path == g_Conf->CurrentIso) {
        scope.AllowResume();
        return wxID_CANCEL;
    }

    int result = wxID_CANCEL;
    if (GetCoreThread().HasActiveMachine()) {
        // Keeps the core from resuming while the question is open; each way out below sets the
        // scope again.
        scope.DisallowResume();
        wxDialogWithHelpers dialog(parent, Tr(L"Confirm ISO image change"));
        wxSizer& sizer = *dialog.GetSizer();
        sizer.Add(&dialog.MakeHeadingLabel(heading), SizerFlagsStdExpand());
        sizer.AddSpacer(dialog.GetCharHeight());
        sizer.Add(&dialog.Text(path), SizerFlagsCentreBig());
        sizer.AddSpacer(dialog.GetCharHeight());
        sizer.Add(&dialog.MakeHeadingLabel(Tr(L"Do you want to swap discs or boot the new image "
                                              L"(via system reset)?")),
                  SizerFlagsStdExpand());
        result = AskWithDontShowAgain(
            dialog, DialogButtonSet().SetCustom(Tr(L"Swap Disc"), "swap").Reset().Cancel(),
            L"DragDrop.BootSwapIso");
        if (result == wxID_CANCEL) {
            scope.AllowResume();
            return wxID_CANCEL;
        }
    }

    // Done only after the question, so cancelling keeps the previous image.
    SetCurrentIsoFile(path);
    UpdateSourceDisplay();
    // Reached by the "Swap Disc" answer and also when no machine was active and nothing was asked.
    if (result != wxID_RESET) {
        MainConsole.WithExtraIndent(1).WriteLine(L"HotSwapping to new ISO src image!");
        g_Conf->CdvdSource = CDVD_SourceType_Iso;
        scope.AllowResume();
        return result;
    }
    scope.DisallowResume();
    PostSysExecute(CDVD_SourceType_Iso, wxEmptyString);
    return wxID_RESET;
}

// The id arithmetic has to match the ranges in ConnectMenuHandlers. A baseid of 42 puts slot 0 at
// 43 and "Other..." at 41; a baseid of 64 gives 65 and 63.
wxMenu* MakeStateSlotSubmenu(int baseid) {
    wxMenu* menu = new wxMenu();
    for (int i = 0; i < SaveStateSlotCount; ++i)
        menu->Append(baseid + i + 1, wxString::Format(L"Slot %d", i));
    menu->AppendSeparator();
    menu->Append(baseid - 1, Tr(L"Other..."));
    return menu;
}

void WipeAllSettings() {
    OrlixApp* app = GetOrlixApp();
    // Has to come before the files are removed, because it saves the settings and would otherwise
    // write them back.
    if (app) app->StopCoreAndSaveSettings();

    // A file that cannot be deleted is left; the defaults are written over it at the next
    // save.
    RemoveSettingsFile(GuiConfig::GetUiSettingsFilePath());
    RemoveSettingsFile(GuiConfig::GetVmSettingsFilePath());

    if (app) app->AccessRecentIsoSubmenu().Clear();
    // A default-built configuration replaces the one in memory; with the old one left in place,
    // the next save would bring the deleted settings back.
    ReplaceGuiConfig(std::make_unique<GuiConfig>());
    if (MainFrame* frame = GetMainFramePtr()) frame->DetachRecentIsoMenu();
    ScheduleFirstTimeWizard();
}

// --------------------------------------------------------------------------------------
//  MainFrame: the handlers
// --------------------------------------------------------------------------------------

void MainFrame::ConnectMenuHandlers() {
    // The numbers must equal the ids given to the menu items. Ranges include both ends, and
    // several handlers work out a slot, source or plugin from the id, so moving a range means
    // changing the arithmetic in its handler too.
    Bind(wxEVT_MENU, &MainFrame::Menu_BootCdvd_Click, this, 28);
    Bind(wxEVT_MENU, &MainFrame::Menu_FastBoot_Click, this, 29);
    Bind(wxEVT_MENU, &MainFrame::Menu_OpenELF_Click, this, 30);
    Bind(wxEVT_MENU, &MainFrame::Menu_SuspendResume_Click, this, 32);
    Bind(wxEVT_MENU, &MainFrame::Menu_SysReset_Click, this, 33);
    Bind(wxEVT_MENU, &MainFrame::Menu_SysShutdown_Click, this, 34);
    Bind(wxEVT_MENU, &MainFrame::Menu_EnablePatches_Click, this, 37);
    Bind(wxEVT_MENU, &MainFrame::Menu_EnableCheats_Click, this, 38);
    Bind(wxEVT_MENU, &MainFrame::Menu_EnableHostFs_Click, this, 39);
    Bind(wxEVT_MENU, &MainFrame::Menu_LoadStateOther_Click, this, 41);
    Bind(wxEVT_MENU, &MainFrame::Menu_LoadStates_Click, this, 43, 53);
    Bind(wxEVT_MENU, &MainFrame::Menu_SaveStateOther_Click, this, 63);
    Bind(wxEVT_MENU, &MainFrame::Menu_SaveStates_Click, this, 65, 75);
    Bind(wxEVT_MENU, &MainFrame::Menu_CdvdSource_Click, this, 22, 25);
    Bind(wxEVT_MENU, &MainFrame::Menu_IsoBrowse_Click, this, 27);
    // The cast gives every entry in the braces the type int; with the library's enum value among
    // them the loop's list type could not be deduced.
    for (int id : {85, 86, 87, 88, 89, 512, 513, 521, int(wxID_ABOUT)})
        Bind(wxEVT_MENU, &MainFrame::Menu_NamedDialog_Click, this, id);
    Bind(wxEVT_MENU, &MainFrame::Menu_Appearance_Click, this, 90);
    Bind(wxEVT_MENU, &MainFrame::Menu_ConfigPlugin_Click, this, 91, 98);
    Bind(wxEVT_MENU, &MainFrame::Menu_ConfigPlugin_Click, this, 257);
    Bind(wxEVT_MENU, &MainFrame::Menu_MultitapToggle_Click, this, 99, 100);
    Bind(wxEVT_MENU, &MainFrame::Menu_ShowConsole, this, 516);
    Bind(wxEVT_MENU, &MainFrame::Menu_ShowConsole_Stdio, this, 517);
    Bind(wxEVT_MENU, &MainFrame::Menu_PrintCdvdInfo, this, 518);
    Bind(wxEVT_MENU, &MainFrame::Menu_Nothing, this, 519, 520);
    Bind(wxEVT_MENU, &MainFrame::Menu_ResetAllSettings_Click, this, 522);
    Bind(wxEVT_MENU, &MainFrame::Menu_Exit_Click, this, wxID_EXIT);
}

// Shared by the full and fast boot commands, which set the boot mode first. It makes sure there is
// an image when the ISO source is chosen, then asks about a running machine, and only then
// requests the boot. Each cancel allows the core to resume and requests nothing.
void MainFrame::BootCdvd() {
    CoreThreadPauseScope paused;
    if (g_Conf && g_Conf->CdvdSource == CDVD_SourceType_Iso) {
        const wxString iso = g_Conf->CurrentIso;
        const bool usable = !iso.IsEmpty() && wxFileExists(iso) && !wxDirExists(iso);
        if (!usable) {
            // An empty path means no image was ever chosen, so the error message is left out and
            // the file dialog opens directly.
            if (!iso.IsEmpty()) {
                wxDialogWithHelpers dialog(this, Tr(L"ISO file not found!"));
                dialog.GetSizer()->Add(
                    &dialog.MakeHeadingLabel(
                        Tr(L"An error occurred while trying to open the file:") + L"\n\n" + iso +
                        L"\n\n" +
                        Tr(L"Error: The configured ISO file does not exist.  Click OK to select "
                           L"a new ISO source for CDVD.")),
                    SizerFlagsStdExpand());
                AddAnswerButtons(dialog, DialogButtonSet().OK());
            }
            wxString chosen;
            if (!BrowseForIso(this, chosen)) {
                paused.AllowResume();
                return;
            }
            // Stored before the reset question, so the newly picked image stays selected even if
            // the reset is then cancelled.
            SetCurrentIsoFile(chosen);
        }
    }

    if (GetCoreThread().HasActiveMachine()) {
        wxDialogWithHelpers dialog(this, Tr(L"Confirm PS2 Reset"));
        dialog.GetSizer()->Add(&dialog.MakeHeadingLabel(ConfirmSysResetText()),
                               SizerFlagsStdExpand());
        if (AskWithDontShowAgain(dialog, DialogButtonSet().Yes().Cancel(),
                                 L"BootCdvd.ConfirmReset") == wxID_CANCEL) {
            paused.AllowResume();
            return;
        }
    }
    // Resuming is not allowed explicitly on this path, since the posted request starts the machine
    // anew. Without a configuration the ISO source is assumed.
    PostSysExecute(g_Conf ? int(g_Conf->CdvdSource) : int(CDVD_SourceType_Iso), wxEmptyString);
}

void MainFrame::Menu_BootCdvd_Click(wxCommandEvent&) {
    SetFastBoot(false);
    BootCdvd();
}

void MainFrame::Menu_FastBoot_Click(wxCommandEvent&) {
    SetFastBoot(true);
    BootCdvd();
}

void MainFrame::Menu_OpenELF_Click(wxCommandEvent&) {
    CoreThreadCloseScope stopped;
    // The g_Conf test is needed although the dialog succeeded: BrowseForElf also returns true when
    // there is no configuration to hold the path.
    if (BrowseForElf(this) && g_Conf) {
        // An ELF from the menu is booted fast, the same as one dropped on the frame.
        SetFastBoot(true);
        PostSysExecute(g_Conf->CdvdSource, g_Conf->CurrentELF);
    }
    stopped.AllowResume();
}

void MainFrame::Menu_SuspendResume_Click(wxCommandEvent&) {
    // With no machine there is nothing to suspend, and greying the item would serve no purpose.
    if (!GetCoreThread().HasActiveMachine()) return;
    if (wxMenuBar* bar = GetMenuBar())
        if (wxMenuItem* item = bar->FindItem(32)) item->Enable(false);
    PostToExecutor(new ToggleSuspendResumeEvent());
}

void MainFrame::Menu_SysReset_Click(wxCommandEvent&) {
    // The items are disabled before the request goes out, so that no state load or second restart
    // is picked while the reset is pending.
    MenuState_DisableRestartAndStates();
    if (OrlixApp* app = GetOrlixApp()) app->PostSysExecuteDefault();
}

void MainFrame::Menu_SysShutdown_Click(wxCommandEvent&) {
    MenuState_DisableVmActions();
    // The machine is taken down by way of the executor, so it keeps its order among the events
    // already queued there.
    GetCoreThread().ResetViaExecutor();
}

void MainFrame::Menu_EnablePatches_Click(wxCommandEvent& evt) {
    if (!g_Conf) return;
    // The configuration follows the clicked item's new check mark and is written out straight
    // away, so the choice outlasts a crash. The cheats and host file system handlers work the same
    // way.
    g_Conf->EmuOptions.EnablePatches = IsCheckedBy(evt);
    SaveAllSettings();
}

void MainFrame::Menu_EnableCheats_Click(wxCommandEvent& evt) {
    if (!g_Conf) return;
    g_Conf->EmuOptions.EnableCheats = IsCheckedBy(evt);
    SaveAllSettings();
}

void MainFrame::Menu_EnableHostFs_Click(wxCommandEvent& evt) {
    if (!g_Conf) return;
    g_Conf->EmuOptions.HostFs = IsCheckedBy(evt);
    SaveAllSettings();
}

void MainFrame::Menu_LoadStateOther_Click(wxCommandEvent&) {
    MainConsole.WriteLine(L"If this were hooked up, it would load a savestate file.");
}

void MainFrame::Menu_SaveStateOther_Click(wxCommandEvent&) {
    MainConsole.WriteLine(L"If this were hooked up, it would save a savestate file.");
}

namespace {
void SelectSlot(int slot) {
    CurrentSaveSlot = std::clamp(slot, 0, SaveStateSlotCount);
    // Told after CurrentSaveSlot has changed, so the hook can read the new slot.
    if (appLaterUnits.OnSaveSlotSelected) appLaterUnits.OnSaveSlotSelected();
}
} // namespace

void MainFrame::Menu_LoadStates_Click(wxCommandEvent& evt) {
    // Ids start at 43 for slot 0, so 46 selects slot 3. The slot has to be selected first, because
    // the load calls below take no argument and work on the current slot.
    SelectSlot(evt.GetId() - 43);
    if (appLaterUnits.DefrostCurrentSlot)
        appLaterUnits.DefrostCurrentSlot();
    else
        States_LoadSlot();
}

void MainFrame::Menu_SaveStates_Click(wxCommandEvent& evt) {
    // Same scheme as loading, but counted from 65: id 68 is slot 3.
    SelectSlot(evt.GetId() - 65);
    if (appLaterUnits.FreezeCurrentSlot)
        appLaterUnits.FreezeCurrentSlot();
    else
        States_SaveSlot();
}

void MainFrame::Menu_CdvdSource_Click(wxCommandEvent& evt) {
    // 22 is the ISO source and 23 the plugin; the two other ids bound to this handler, 24 and 25,
    // both mean no disc.
    const CdvdSourceType source = evt.GetId() == 22   ? CDVD_SourceType_Iso
                                  : evt.GetId() == 23 ? CDVD_SourceType_Plugin
                                                      : CDVD_SourceType_NoDisc;
    SwitchCdvdSource(this, source);
}

void MainFrame::Menu_IsoBrowse_Click(wxCommandEvent&) {
    // Opened before the file dialog and passed on to the confirmation, so the core stays paused
    // across both without a gap.
    CoreThreadDialogScope paused;
    wxString chosen;
    if (!BrowseForIso(this, chosen)) {
        paused.AllowResume();
        return;
    }
    ConfirmIsoSwapOrReset(this, paused, chosen,
                          Tr(L"You have selected the following ISO image into ORLIX:\n\n"));
    // Runs whatever the confirmation answered, since BrowseForIso has already stored a new folder.
    // When the file dialog itself was cancelled, nothing changed and the early return skips the
    // save.
    SaveAllSettings();
}

void MainFrame::Menu_NamedDialog_Click(wxCommandEvent& evt) {
    // The switch turns the id into a dialog name and, for some ids, a page; the tests after it
    // open the dialog. For id 85 the page stays empty, so the settings dialog opens on whichever
    // page it picks itself.
    wxString name, page;
    switch (evt.GetId()) {
    case 85:
        name = L"CoreSettings";
        break;
    case 86:
        name = L"McdConfig";
        break;
    case 88:
        name = L"GameDatabase";
        break;
    case 89:
        name = L"AppSettings";
        break;
    case 512:
        name = L"CoreSettings", page = L"GS";
        break;
    // Two menu items lead to the same page.
    case 87:
    case 513:
        name = L"CoreSettings", page = L"GS Window";
        break;
    case 521:
        name = L"TraceLogSettings";
        break;
    case wxID_ABOUT:
        name = L"AboutBox";
        break;
    default:
        return;
    }
    if (name == L"AboutBox") {
        OpenAboutDialog(this);
        return;
    }
    if (name == L"GameDatabase") {
        OpenGameDbEditorDialog(this);
        return;
    }
    if (name == L"TraceLogSettings") {
        OpenTraceLoggingDialog(this);
        return;
    }
    if (name == L"McdConfig") {
        OpenMemoryCardDialog(this);
        return;
    }
    if (name == L"CoreSettings") {
        EmulationSettingsDialog* dialog = OpenEmulationSettingsDialog(this);
        if (!page.empty()) {
            wxCommandEvent select(SelectPageEvent);
            select.SetString(page);
            // Handled before the call returns, so the page has been asked for by the time this
            // handler ends.
            dialog->GetEventHandler()->ProcessEvent(select);
        }
        return;
    }
    if (name == L"AppSettings") OpenComponentsSelectorDialog(this);
}

void MainFrame::Menu_Appearance_Click(wxCommandEvent&) {
    AppearanceDialog dialog(this);
    dialog.ShowModal();
}

void MainFrame::Menu_ConfigPlugin_Click(wxCommandEvent& evt) {
    const int id = evt.GetId();
    if (id == 98) return;
    // Ids below 257 give no index (the division rounds towards zero): nothing.
    if (id < 257) return;
    // Each plugin owns a block of 16 ids: 257 to 272 give index 0 and 273 gives 1. The count test
    // below keeps a too large id from becoming an invalid plugin number.
    const int index = (id - 257) / 16;
    if (index >= PluginId_Count) return;
    const PluginsEnum_t pid = PluginsEnum_t(index);

    // Blocks input to the application's other windows while the plugin shows its own. Declared
    // before the scope, it is destroyed after it, so the windows wake only once the pause scope
    // has ended.
    wxWindowDisabler disabled;
    // The core has to be paused before Configure, as the plugin may be in use by the running
    // machine. The save event for this one plugin is handed to the scope.
    CoreThreadPauseScope paused(new SaveSinglePluginEvent(pid));
    GetCorePlugins().Configure(pid);
}

void MainFrame::Menu_MultitapToggle_Click(wxCommandEvent&) {
    if (!g_Conf) return;
    // One handler serves both items, so both marks are read again, whichever was clicked. The
    // event would tell the state of that one alone.
    g_Conf->EmuOptions.MultitapPort0_Enabled = ItemChecked(*this, 99);
    g_Conf->EmuOptions.MultitapPort1_Enabled = ItemChecked(*this, 100);
    ApplyGuiConfig();
    SaveAllSettings();
}

void MainFrame::Menu_ShowConsole(wxCommandEvent& evt) {
    const bool visible = IsCheckedBy(evt);
    if (g_Conf) g_Conf->ProgramLog.Visible = visible;
    OrlixApp* app = GetOrlixApp();
    if (wxWindow* log = app ? app->GetProgramLog() : nullptr) {
        // The log window gets a menu command of its own, 5000 to show and 5001 to hide, instead of
        // being shown directly. It is queued, so it runs after this handler has returned.
        wxCommandEvent command(wxEVT_MENU, visible ? 5000 : 5001);
        command.SetEventObject(log);
        log->GetEventHandler()->AddPendingEvent(command);
    }
}

void MainFrame::Menu_ShowConsole_Stdio(wxCommandEvent&) {
    if (!g_Conf) return;
    g_Conf->EmuOptions.ConsoleToStdio = m_MenuItem_Console_Stdio->IsChecked();
    SaveAllSettings();
}

void MainFrame::Menu_PrintCdvdInfo(wxCommandEvent& evt) {
    if (!g_Conf) return;
    const bool verbose = IsCheckedBy(evt);
    g_Conf->EmuOptions.CdvdVerboseReads = verbose;
    // Written to EmuConfig as well, because this handler, unlike the multitap one, does not call
    // ApplyGuiConfig.
    EmuConfig.CdvdVerboseReads = verbose;
    SaveAllSettings();
}

void MainFrame::Menu_ResetAllSettings_Click(wxCommandEvent&) {
    if (IsBeingDeleted()) return;
    {
        // The inner block ends this scope before WipeAllSettings runs, since that call stops the
        // core itself and should not do so under a pause still held here.
        CoreThreadDialogScope paused;
        const wxString name = AppDisplayName();
        const bool ok = MessageBox_AskOkCancel(
            Tr(L"Reset all settings?"),
            wxString::Format(
                TranslateText(
                    L"!Notice:DeleteSettings",
                    L"This command clears %s settings and allows you to re-run the First-Time "
                    L"Wizard.  You will need to manually restart %s after this operation.\n\n"
                    L"WARNING!!  Click OK to delete *ALL* settings for %s and force-close the "
                    L"app, losing any current emulation progress.  Are you absolutely sure?"
                    L"\n\n(note: settings for plugins are unaffected)"),
                name, name, name));
        if (!ok) {
            paused.AllowResume();
            return;
        }
    }
    WipeAllSettings();
    // The exit is requested last, because WipeAllSettings still needs the frame to detach its
    // recent ISO menu.
    if (OrlixApp* app = GetOrlixApp()) app->RequestMainFrameExit();
}

void MainFrame::Menu_Exit_Click(wxCommandEvent&) {
    // False means the close is not forced, so a close handler can still veto it.
    Close(false);
}
