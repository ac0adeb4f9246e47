/*
 * Builds the main window with its menu bar, status line and logo, and keeps the menus in step with
 * the core thread, the plugins and the settings. The constructor makes the empty menus and the
 * plugin submenus, sizes and places the frame, fills the menus, connects the handlers and last
 * draws the current state. Later broadcasts reach the Apply methods and the plugin submenus, which
 * find their items by id and redraw them. The recent-ISO submenu and its event handler are only
 * borrowed from the application, so both must be released before the frame is destroyed.
 */
#include "MainFrame.h"

#include "App.h"
#include "AppCoreThread.h"
#include "ConsoleLogFrame.h"
#include "AppImages.h"
#include "MainFrameDropTarget.h"
#include "RecentIsoList.h"
#include "WindowTools.h"

#include "System/BuildVersion.h"
#include "System/Plugins.h"

#include <gtk/gtk.h>

#include <wx/iconbndl.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>

namespace {

// Items are found again by these numbers, so new ones must keep clear of the computed ids: 41 and
// 43 to 52 for the load slots, 63 and 65 to 74 for the save slots, and 256 to 353 for the seven
// plugin submenus. 305 does fall among the last, as 3 * 16 + 257, the CDVD plugin's settings item;
// a search of the whole bar for it would be ambiguous.
enum MenuId {
    MenuId_IsoSelector = 26,
    MenuId_Boot_CDVD = 28,
    MenuId_Boot_CDVD2 = 29,
    MenuId_Boot_ELF = 30,
    MenuId_Sys_SuspendResume = 32,
    MenuId_Sys_Shutdown = 34,
    MenuId_Sys_LoadStates = 35,
    MenuId_Sys_SaveStates = 36,
    MenuId_EnablePatches = 37,
    MenuId_EnableCheats = 38,
    MenuId_EnableHostFs = 39,
    MenuId_Src_Iso = 22,
    MenuId_Src_Plugin = 23,
    MenuId_Src_NoDisc = 24,
    MenuId_PluginBase_Name = 0x100,
    MenuId_PluginBase_Settings = 0x101,
    MenuId_Config_SysSettings = 85,
    MenuId_Config_McdSettings = 86,
    MenuId_Config_BIOS = 89,
    MenuId_Config_GS = 91,
    MenuId_Config_PAD = 92,
    MenuId_Config_SPU2 = 93,
    MenuId_Config_USB = 95,
    MenuId_Config_FireWire = 96,
    MenuId_Config_DEV9 = 97,
    MenuId_Config_Patches = 98,
    MenuId_Config_Multitap0Toggle = 99,
    MenuId_Config_Multitap1Toggle = 100,
    MenuId_Config_ResetAll = 522,
    MenuId_Video_CoreSettings = 512,
    MenuId_Video_WindowSettings = 513,
    MenuId_Console = 516,
    MenuId_Console_Stdio = 517,
    MenuId_CDVD_Info = 518,
    MenuId_PluginMenu = 305,
};

const int PluginMenuCount = 7;
const int ProgramLogMinSize = 160;
// The title strip that must lie on the screen for a remembered position to be used.
const int TitleStripHeight = 32;

wxString Tr(const wchar_t* text) {
    return wxGetTranslation(text);
}

// The build date as __DATE__ gives it ("Feb  3 2011").
const wchar_t BuildDate[] = L"" __DATE__;

// Checks only what can be checked: the toolkit asserts on a normal item.
void CheckIfCheckable(wxMenuItem* item, bool checked) {
    if (item && (item->IsCheckable() || item->IsRadio())) item->Check(checked);
}

} // namespace

wxString MainFrameTitle(const wxString& appName) {
    return wxString::Format(L"%s  %d.%d.%d.%d%s (svn)  %s", appName, int(OrlixVersionHi),
                            int(OrlixVersionMid), int(OrlixVersionLo), OrlixRevision, wxString(),
                            wxString(BuildDate));
}

MainFrame* GetMainFramePtr() {
    OrlixApp* app = GetOrlixApp();
    return app ? app->GetMainFramePtr() : nullptr;
}

// --------------------------------------------------------------------------------------
//  PluginMenu
// --------------------------------------------------------------------------------------

PluginMenu::PluginMenu(int pluginIndex) : m_pluginIndex(pluginIndex), m_menu(new wxMenu()) {}

// Deletes the menu only if no other menu has taken it; after ReleaseMenu a delete here would
// destroy it twice.
PluginMenu::~PluginMenu() {
    if (m_menuOwned) delete m_menu;
}

// The pointer is kept after the handover because the plugin status methods still reach the items
// through it; they may run only while the menu that took it exists.
wxMenu* PluginMenu::ReleaseMenu() {
    m_menuOwned = false;
    return m_menu;
}

// Only appends, so a second run would double the items. The ids follow from the index: for PAD,
// index 1, the name item is (1 + 16) * 16 = 272 and the settings item 1 * 16 + 257 = 273.
void PluginMenu::Populate(int pluginIndex) {
    m_pluginIndex = pluginIndex;
    const int p = pluginIndex;
    m_menu->Append((p + 16) * 16, Tr(L"No plugin loaded"))->Enable(false);
    m_menu->AppendSeparator();
    if (p == PluginId_GS) {
        m_menu->Append(MenuId_Video_CoreSettings, Tr(L"Core GS Settings..."),
                       Tr(L"Modify hardware emulation settings regulated by the ORLIX core "
                          L"virtual machine."));
        m_menu->Append(MenuId_Video_WindowSettings, Tr(L"Window Settings..."),
                       Tr(L"Modify window and appearance options, including aspect ratio."));
        m_menu->AppendSeparator();
    }
    m_menu->Append(p * 16 + 257, Tr(L"Plugin Settings..."),
                   wxString::Format(Tr(L"Opens the %s plugin's advanced settings dialog."),
                                    wxString(PluginKinds[p].shortname)));
}

void PluginMenu::OnPluginLoaded() {
    SysCorePlugins& plugins = GetCorePlugins();
    const PluginsEnum_t pid = PluginsEnum_t(m_pluginIndex);
    // Each load broadcast goes to all seven submenus, so those whose own plugin is not loaded must
    // leave their text alone.
    if (!plugins.IsLoaded(pid)) return;
    if (wxMenuItem* name = m_menu->FindItem((m_pluginIndex + 16) * 16))
        name->SetItemLabel(plugins.GetName(pid) + L" " + plugins.GetVersionString(pid));
    m_menu->Enable(m_pluginIndex * 16 + 257, true);
}

void PluginMenu::OnPluginUnloaded() {
    for (const ExtraItem& extra : m_extras)
        m_menu->Destroy(extra.id);
    m_extras.clear();
    if (wxMenuItem* name = m_menu->FindItem((m_pluginIndex + 16) * 16))
        name->SetItemLabel(Tr(L"No plugin loaded"));
    // Enabling an id that is not in the menu trips a toolkit assertion, hence the lookup first.
    if (m_menu->FindItem(m_pluginIndex * 16 + 257)) m_menu->Enable(m_pluginIndex * 16 + 257, false);
}

// --------------------------------------------------------------------------------------
//  MainFrame
// --------------------------------------------------------------------------------------

MainFrame::MainFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN,
              L"frame") {
    m_statusbar = CreateStatusBar(2, 0, wxID_ANY, L"status_line");
    const wxBitmap& logo = AppImages_LoadLogo();
    m_background = new wxStaticBitmap(this, wxID_ANY, logo, wxDefaultPosition, wxDefaultSize, 0,
                                      L"staticBitmap");

    m_menubar = new wxMenuBar();
    m_menuSys = new wxMenu();
    m_menuCDVD = new wxMenu();
    m_menuConfig = new wxMenu();
    m_menuMisc = new wxMenu();
    m_LoadStatesSubmenu = MakeStateSlotSubmenu(42);
    m_SaveStatesSubmenu = MakeStateSlotSubmenu(64);
    m_MenuItem_Console = new wxMenuItem(m_menuMisc, MenuId_Console, Tr(L"Show Console"),
                                        wxEmptyString, wxITEM_CHECK);
    m_MenuItem_Console_Stdio = std::make_unique<wxMenuItem>(
        m_menuMisc, MenuId_Console_Stdio, Tr(L"Console to Stdio"), wxEmptyString, wxITEM_CHECK);

    // Has to precede BuildMenus, which takes each submenu out of its PluginMenu through this
    // array.
    for (int p = 0; p < PluginMenuCount; ++p) {
        m_PluginMenus[p] = std::make_unique<PluginMenu>(p);
        m_PluginMenus[p]->Populate(p);
    }

    m_menubar->Append(m_menuSys, Tr(L"&System"));
    m_menubar->Append(m_menuCDVD, Tr(L"CD&VD"));
    m_menubar->Append(m_menuConfig, Tr(L"&Config"));
    m_menubar->Append(m_menuMisc, Tr(L"&Misc"));
    SetMenuBar(m_menubar);

    SetTitle(MainFrameTitle(title));
    SetIcons(AppImages_IconBundle());

    // The widths follow the logo and are cut to whole pixels: a logo 400 wide gives 292 and 100,
    // which leaves 8 over.
    const int fieldWidths[2] = {int(logo.GetWidth() * 0.73), int(logo.GetWidth() * 0.25)};
    m_statusbar->SetStatusWidths(2, fieldWidths);
    m_statusbar->SetStatusText(Tr(L"The Status is Good!"), 0);
    m_statusbar->SetStatusText(wxEmptyString, 1);

    wxBoxSizer* joe = new wxBoxSizer(wxVERTICAL);
    joe->Add(m_background);
    SetSizerAndFit(joe);
    SetMinSize(GetSize());
    SetSize(GetMinSize());

    if (g_Conf) {
        const wxPoint stored = g_Conf->MainGuiPosition;
        // Testing only the title strip means that some of the part the user drags by must be on
        // the screen. With the screen's top at 0, a stored y of -40 gives a strip from -40 to -9,
        // which misses it, and the position the window really has is stored instead.
        const wxRect strip(stored, wxSize(GetSize().GetWidth(), TitleStripHeight));
        if (stored != wxDefaultPosition && strip.Intersects(::GetScreenRect()))
            SetPosition(stored);
        else
            g_Conf->MainGuiPosition = GetPosition();
        // Comes after the frame has its position, because a docked log is placed from it.
        PlaceProgramLog(*this, g_Conf->ProgramLog);
    }

    BuildMenus();
    // Has to wait for BuildMenus: on GTK the item gets its widget when it is added to a menu, and
    // checking needs one.
    m_MenuItem_Console->Check(g_Conf && g_Conf->ProgramLog.Visible);

    ConnectMenuHandlers();
    Bind(wxEVT_MOVE, &MainFrame::OnMove, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnCloseWindow, this);
    Bind(wxEVT_SET_FOCUS, &MainFrame::OnFocus, this);
    Bind(wxEVT_ACTIVATE, &MainFrame::OnActivate, this);

    // The pushed handler sees the frame's events before the frame does. The pointer is kept so
    // that ReleaseRecentIsoMenu can take out exactly this one.
    if (OrlixApp* app = GetOrlixApp()) {
        m_recentIsoHandler = &app->AccessRecentIsoSubmenu();
        PushEventHandler(m_recentIsoHandler);
    }

    SetDropTarget(new MainFrameDropTarget(this));

    // Must follow BuildMenus, since it replaces the "Initializing..." labels put in there.
    ApplyCoreStatus();
    if (g_Conf) ApplyConfigToMenus(*g_Conf, *this, false);
}

// Called once, from the constructor. A submenu appended here belongs to its new parent menu, which
// is why the plugin submenus come through ReleaseMenu and the recent-ISO submenu has to be
// detached before the frame goes.
void MainFrame::BuildMenus() {
    m_menuSys->Append(MenuId_Boot_CDVD, Tr(L"Initializing..."));
    m_menuSys->Append(MenuId_Boot_CDVD2, Tr(L"Initializing..."));
    m_menuSys->Append(MenuId_Boot_ELF, Tr(L"Run ELF..."),
                      Tr(L"For running raw PS2 binaries directly"));
    m_menuSys->AppendSeparator();
    m_menuSys->Append(MenuId_Sys_SuspendResume, Tr(L"Initializing..."));
    m_menuSys->AppendSeparator();
    m_menuSys->Append(MenuId_Sys_LoadStates, Tr(L"Load state"), m_LoadStatesSubmenu);
    m_menuSys->Append(MenuId_Sys_SaveStates, Tr(L"Save state"), m_SaveStatesSubmenu);
    m_menuSys->AppendSeparator();
    m_menuSys->AppendCheckItem(MenuId_EnablePatches, Tr(L"Enable Patches"));
    m_menuSys->AppendCheckItem(MenuId_EnableCheats, Tr(L"Enable Cheats"));
    m_menuSys->AppendCheckItem(MenuId_EnableHostFs, Tr(L"Enable Host Filesystem"));
    m_menuSys->AppendSeparator();
    m_menuSys->Append(MenuId_Sys_Shutdown, Tr(L"Shutdown"),
                      Tr(L"Wipes all internal VM states and shuts down plugins."));
    m_menuSys->Append(
        wxID_EXIT, Tr(L"Exit"),
        wxString::Format(Tr(L"Closing %s may be hazardous to your health"), AppDisplayName()));

    if (OrlixApp* app = GetOrlixApp())
        m_menuCDVD->Append(MenuId_IsoSelector, Tr(L"Iso Selector"), &app->AccessRecentIsoMenu());
    m_menuCDVD->Append(MenuId_PluginMenu, Tr(L"Plugin Menu"),
                       m_PluginMenus[PluginId_CDVD]->ReleaseMenu());
    m_menuCDVD->AppendSeparator();
    // Three radio items in a row form one group, so ticking one clears the other two; an item of
    // another kind between them would split it.
    m_menuCDVD->AppendRadioItem(MenuId_Src_Iso, Tr(L"Iso"),
                                Tr(L"Makes the specified ISO image the CDVD source."));
    m_menuCDVD->AppendRadioItem(MenuId_Src_Plugin, Tr(L"Plugin"),
                                Tr(L"Uses an external plugin as the CDVD source."));
    m_menuCDVD->AppendRadioItem(
        MenuId_Src_NoDisc, Tr(L"No disc"),
        Tr(L"Use this to boot into your virtual PS2's BIOS configuration."));

    m_menuConfig->Append(MenuId_Config_SysSettings, Tr(L"Emulation &Settings"));
    m_menuConfig->Append(MenuId_Config_McdSettings, Tr(L"&Memory cards"));
    m_menuConfig->Append(MenuId_Config_BIOS, Tr(L"&Plugin/BIOS Selector"));
    m_menuConfig->AppendSeparator();
    m_menuConfig->Append(MenuId_Config_GS, Tr(L"&Video (GS)"),
                         m_PluginMenus[PluginId_GS]->ReleaseMenu());
    m_menuConfig->Append(MenuId_Config_SPU2, Tr(L"&Audio (SPU2)"),
                         m_PluginMenus[PluginId_SPU2]->ReleaseMenu());
    m_menuConfig->Append(MenuId_Config_PAD, Tr(L"&Controllers (PAD)"),
                         m_PluginMenus[PluginId_PAD]->ReleaseMenu());
    m_menuConfig->Append(MenuId_Config_DEV9, Tr(L"Dev9"),
                         m_PluginMenus[PluginId_DEV9]->ReleaseMenu());
    m_menuConfig->Append(MenuId_Config_USB, Tr(L"USB"), m_PluginMenus[PluginId_USB]->ReleaseMenu());
    m_menuConfig->Append(MenuId_Config_FireWire, Tr(L"Firewire"),
                         m_PluginMenus[PluginId_FW]->ReleaseMenu());
    m_menuConfig->AppendSeparator();
    m_menuConfig->Append(MenuId_Config_Patches, Tr(L"Patches (unimplemented)"));
    m_menuConfig->AppendSeparator();
    m_menuConfig->AppendCheckItem(MenuId_Config_Multitap0Toggle, Tr(L"Multitap 1"));
    m_menuConfig->AppendCheckItem(MenuId_Config_Multitap1Toggle, Tr(L"Multitap 2"));
    m_menuConfig->AppendSeparator();
    m_menuConfig->Append(
        MenuId_Config_ResetAll, Tr(L"Clear all settings..."),
        wxString::Format(Tr(L"Clears all %s settings and re-runs the startup wizard."),
                         AppDisplayName()));

    m_menuMisc->Append(m_MenuItem_Console);
    m_menuMisc->AppendCheckItem(MenuId_CDVD_Info, Tr(L"Print CDVD Info"));
    m_menuMisc->AppendSeparator();
    m_menuMisc->Append(wxID_ABOUT, Tr(L"About..."));
}

// Repeats the release for a frame that is destroyed without a close event. It must happen here,
// while the menus still exist, since the base class destroys the menu bar afterwards.
MainFrame::~MainFrame() {
    ReleaseRecentIsoMenu();
    for (std::unique_ptr<PluginMenu>& menu : m_PluginMenus)
        menu.reset();
}

void MainFrame::DetachRecentIsoMenu() {
    // The submenu outlives the frame: a menu deletes the submenus of its items.
    if (wxMenuItem* item = m_menuCDVD ? m_menuCDVD->FindChildItem(MenuId_IsoSelector) : nullptr) {
        // The order matters: Remove takes the item off without deleting it, clearing its submenu
        // keeps the application's menu from being deleted along with it, and only then can the
        // item go.
        m_menuCDVD->Remove(item);
        item->SetSubMenu(nullptr);
        delete item;
    }
}

void MainFrame::ReleaseRecentIsoMenu() {
    DetachRecentIsoMenu();
    // A window destroyed with a handler still pushed in front of it is a toolkit fault.
    if (m_recentIsoHandler) {
        // Taken out by pointer, so it need not be first in the chain, and not deleted, since it is
        // the application's. Nulling the pointer lets the destructor call this again after
        // OnCloseWindow.
        RemoveEventHandler(m_recentIsoHandler);
        m_recentIsoHandler = nullptr;
    }
}

void MainFrame::DispatchEvent(const CoreThreadStatus& status) {
    OnCoreStatusChanged(status);
}

void MainFrame::DispatchEvent(const PluginStatusKind& kind) {
    OnPluginStatusChanged(kind);
}

// The status passed in is ignored; ApplyCoreStatus reads the core's state afresh, so a late event
// cannot draw an old state.
void MainFrame::OnCoreStatusChanged(CoreThreadStatus) {
    if (GetMenuBar()) ApplyCoreStatus();
}

// Unloading resets all the submenus without asking which plugin went; kinds other than these two
// change nothing.
void MainFrame::OnPluginStatusChanged(PluginStatusKind kind) {
    if (!GetMenuBar()) return;
    if (kind == PluginsEvt_Loaded) {
        for (std::unique_ptr<PluginMenu>& menu : m_PluginMenus)
            menu->OnPluginLoaded();
    } else if (kind == PluginsEvt_Unloaded) {
        for (std::unique_ptr<PluginMenu>& menu : m_PluginMenus)
            menu->OnPluginUnloaded();
    }
}

void MainFrame::OnSettingsApplied() {
    if (g_Conf) ApplyConfigToMenus(*g_Conf, *this, false);
}

CoreStatusView CoreStatusView::Current() {
    AppCoreThread& core = GetCoreThread();
    return {int(core.GetMode()), core.IsRunning(), core.HasActiveMachine(),
            GetCorePlugins().HasOpenPlugin()};
}

void MainFrame::ApplyCoreStatus() {
    ApplyCoreStatus(CoreStatusView::Current());
}

void MainFrame::ApplyCoreStatus(const CoreStatusView& view) {
    wxMenuBar* bar = GetMenuBar();
    if (!bar) return;
    // A live thread in closing mode counts as not running: with a machine still active the item
    // then reads "Resume", and with none it is greyed as "Suspend/Resume".
    const bool running =
        view.threadRunning && view.mode > ThreadMode_Closed && view.mode != ThreadMode_Closing;
    const bool active = view.activeMachine;

    if (wxMenuItem* susres = bar->FindItem(MenuId_Sys_SuspendResume)) {
        if (running) {
            susres->Enable();
            susres->SetItemLabel(Tr(L"Suspend"));
            susres->SetHelp(Tr(L"Safely pauses emulation and preserves the PS2 state."));
        } else {
            susres->Enable(active);
            if (active) {
                susres->SetItemLabel(Tr(L"Resume"));
                susres->SetHelp(Tr(L"Resumes the suspended emulation state."));
            } else {
                susres->SetItemLabel(Tr(L"Suspend/Resume"));
                susres->SetHelp(Tr(L"No emulation state is active; cannot suspend or resume."));
            }
        }
    }
    if (wxMenuItem* cdvd = bar->FindItem(MenuId_Boot_CDVD)) {
        cdvd->SetItemLabel(active ? Tr(L"Reboot CDVD (full)") : Tr(L"Boot CDVD (full)"));
        cdvd->SetHelp(active ? Tr(L"Hard reset of the active VM.")
                             : Tr(L"Boot the VM using the current DVD or Iso source media"));
    }
    if (wxMenuItem* cdvd2 = bar->FindItem(MenuId_Boot_CDVD2)) {
        cdvd2->SetItemLabel(active ? Tr(L"Reboot CDVD (fast)") : Tr(L"Boot CDVD (fast)"));
        cdvd2->SetHelp(active ? Tr(L"Reboot using BOOT2 injection (skips splash screens)")
                              : Tr(L"Use BOOT2 injection to skip PS2 startup and splash screens"));
    }
    // Stays enabled without a machine as long as a plugin is open, because shutting down closes
    // plugins too.
    if (wxMenuItem* shutdown = bar->FindItem(MenuId_Sys_Shutdown))
        shutdown->Enable(active || view.anyPluginOpen);
}

void MainFrame::ApplyConfigToMenus(const GuiConfig& settings, MainFrame& frame, bool skipMost) {
    wxMenuBar* bar = frame.GetMenuBar();
    if (!bar) return;
    const EmuCoreConfig& emu = settings.EmuOptions;
    if (wxMenuItem* patches = bar->FindItem(MenuId_EnablePatches)) {
        CheckIfCheckable(patches, emu.EnablePatches);
        patches->Enable(!settings.EnablePresets);
    }
    if (!skipMost) {
        CheckIfCheckable(bar->FindItem(MenuId_EnableCheats), emu.EnableCheats);
        CheckIfCheckable(bar->FindItem(MenuId_EnableHostFs), emu.HostFs);
        CheckIfCheckable(bar->FindItem(MenuId_CDVD_Info), emu.CdvdVerboseReads);
        CheckIfCheckable(bar->FindItem(MenuId_Config_Multitap0Toggle), emu.MultitapPort0_Enabled);
        CheckIfCheckable(bar->FindItem(MenuId_Config_Multitap1Toggle), emu.MultitapPort1_Enabled);
    }
    // Runs with `skipMost` too, and takes the source from g_Conf, not from `settings`.
    frame.ApplyCdvdSourceToMenu();
}

void MainFrame::ApplyCdvdSourceToMenu() {
    if (!g_Conf) return;
    const CdvdSourceType source = g_Conf->CdvdSource;
    // Any source other than the first two counts as "No disc". Only the chosen item is ticked; its
    // radio group clears the rest.
    const int id = source == CDVD_SourceType_Iso      ? MenuId_Src_Iso
                   : source == CDVD_SourceType_Plugin ? MenuId_Src_Plugin
                                                      : MenuId_Src_NoDisc;
    if (wxMenuBar* bar = GetMenuBar()) CheckIfCheckable(bar->FindItem(id), true);
    SetStatusText(CdvdSourceDisplayName(source), 1);
}

void MainFrame::PlaceProgramLog(const wxFrame& frame, GuiConfig::ProgramLogOptions& options) {
    const wxRect screen = ::GetScreenRect();
    wxSize& size = options.DisplaySize;
    // The min is applied last, so the screen wins over the minimum: on a screen 1080 high, 100
    // becomes 160 and 5000 becomes 1080.
    size.SetHeight(std::min(screen.GetHeight(), std::max(size.GetHeight(), ProgramLogMinSize)));
    size.SetWidth(std::min(screen.GetWidth(), std::max(size.GetWidth(), ProgramLogMinSize)));

    // Docking overwrites the stored position. Otherwise a position is forgotten only if the whole
    // log, at the size just clamped, misses the screen, so the size has to be settled first.
    if (options.AutoDock) {
        options.DisplayPosition =
            wxPoint(frame.GetPosition().x + frame.GetSize().GetWidth(), frame.GetPosition().y);
    } else if (options.DisplayPosition != wxDefaultPosition &&
               !wxRect(options.DisplayPosition, size).Intersects(screen)) {
        options.DisplayPosition = wxDefaultPosition;
    }
}

void MainFrame::OnMove(wxMoveEvent& evt) {
    // Moves of a hidden, iconized or dying frame could overwrite the remembered position with one
    // the user did not choose.
    if (IsBeingDeleted() || !IsShown() || IsIconized()) return;
    if (g_Conf) g_Conf->MainGuiPosition = GetPosition();

    // Process-wide: the toolkit may report one position several times.
    static wxPoint lastPosition(-1, -1);
    // The position has been stored by now, so a repeat only saves moving the log again.
    if (evt.GetPosition() == lastPosition) return;
    lastPosition = evt.GetPosition();

    if (g_Conf && g_Conf->ProgramLog.AutoDock) {
        // The log's left edge falls on the frame's last pixel column: x 100 and width 500 give
        // 599.
        const wxPoint docked(GetPosition().x + GetSize().GetWidth() - 1, GetPosition().y);
        g_Conf->ProgramLog.DisplayPosition = docked;
        if (OrlixApp* app = GetOrlixApp())
            if (wxWindow* log = app->GetProgramLog()) log->SetPosition(docked);
    }
    evt.Skip();
}

void MainFrame::RestackProgramLog() {
    OrlixApp* app = GetOrlixApp();
    ConsoleLog* log = app ? app->GetProgramLog() : nullptr;
    if (!log) return;
    // Behind the frame without activating, moving or resizing it: the toolkit's own raise
    // and lower would activate or reorder other windows.
    GdkWindow* logWindow = log->GetHandle() ? gtk_widget_get_window(log->GetHandle()) : nullptr;
    GdkWindow* frameWindow = GetHandle() ? gtk_widget_get_window(GetHandle()) : nullptr;
    if (logWindow && frameWindow) gdk_window_restack(logWindow, frameWindow, FALSE);
}

// Comes on losing activation as well as on gaining it, and restacks both times. Skipping the event
// leaves the toolkit's own handling in place.
void MainFrame::OnActivate(wxActivateEvent& evt) {
    RestackProgramLog();
    evt.Skip();
}

void MainFrame::OnFocus(wxFocusEvent& evt) {
    RestackProgramLog();
    evt.Skip();
}

// Menu help goes to the frame's status line through the base class and is then repeated to the
// program log.
void MainFrame::DoGiveHelp(const wxString& text, bool show) {
    wxFrame::DoGiveHelp(text, show);
    OrlixApp* app = GetOrlixApp();
    if (ConsoleLog* log = app ? app->GetProgramLog() : nullptr) log->DoGiveHelp(text, show);
}

// The core is suspended and the application told while the frame is still whole; then the borrowed
// menu and handler are given back. PrepForExit is only queued, so it runs after this event.
// Skipping the event lets the toolkit's default handler destroy the frame.
void MainFrame::OnCloseWindow(wxCloseEvent& evt) {
    if (IsBeingDeleted()) return;
    GetCoreThread().Suspend(false);
    if (OrlixApp* app = GetOrlixApp()) {
        app->OnMainFrameClosed(GetId());
        ReleaseRecentIsoMenu();
        app->PostIdleAppMethod(&OrlixApp::PrepForExit);
    } else {
        ReleaseRecentIsoMenu();
    }
    evt.Skip();
}

bool MainFrame::Destroy() {
    // Works on a copy, because destroying a window can take it out of wxTopLevelWindows in
    // mid-loop. Only windows whose direct parent is this frame are matched.
    const wxWindowList children = wxTopLevelWindows;
    for (wxWindow* win : children)
        if (win != this && win->GetParent() == this) win->Destroy();
    return wxFrame::Destroy();
}
