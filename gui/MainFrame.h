#pragma once

// The main window: the background logo, a two-field status line and the four main menus
// (&System, CD&VD, &Config, &Misc). Every user command that is not a keyboard command starts
// here (MainMenuCommands.cpp). It follows the core thread's state, the loaded plugins and
// the settings through the application's status broadcasts, borrows the recent-ISO submenu
// from the application, takes dropped files, remembers its position and keeps the program
// log window docked to its right edge. Main thread only.

#include "AppConfig.h"
#include "AppStatusEvents.h"

#include <memory>
#include <vector>

#include <wx/frame.h>

class CoreThreadDialogScope;
class wxMenu;
class wxMenuItem;
class wxStaticBitmap;
class wxStatusBar;

// One plugin's submenu: its name item ((p + 16) * 16), the GS extras, its "Plugin
// Settings..." item (p * 16 + 257). Items are looked up in this submenu only: the CD&VD
// menu's "Plugin Menu" item has the id of the CDVD plugin's settings item inside it.
class PluginMenu {
public:
    struct ExtraItem {
        wxString label;
        wxString help;
        int id;
    };

    explicit PluginMenu(int pluginIndex);
    PluginMenu(const PluginMenu&) = delete;
    PluginMenu& operator=(const PluginMenu&) = delete;

    void Populate(int pluginIndex);
    void OnPluginLoaded();
    void OnPluginUnloaded();

    int GetPluginIndex() const { return m_pluginIndex; }
    // Owned here until a menu takes it (the menu then deletes it with itself).
    wxMenu* GetMenu() const { return m_menu; }
    wxMenu* ReleaseMenu();

    ~PluginMenu();

protected:
    int m_pluginIndex;
    wxMenu* m_menu;
    bool m_menuOwned = true;
    std::vector<ExtraItem> m_extras;
};

// What the System menu's state items are drawn from.
struct CoreStatusView {
    int mode; // SysThreadMode
    bool threadRunning;
    bool activeMachine;
    bool anyPluginOpen;

    static CoreStatusView Current();
};

class MainFrame : public wxFrame,
                  public PluginStatusSubscriber,
                  public CoreStateSubscriber,
                  public AppStatusSubscriber {
public:
    explicit MainFrame(const wxString& title);
    ~MainFrame() override;

    void ApplyCoreStatus();
    void ApplyCoreStatus(const CoreStatusView& view);
    void ApplyCdvdSourceToMenu();
    // The settings' option check items; `skipMost` leaves all but "Enable Patches" alone.
    static void ApplyConfigToMenus(const GuiConfig& settings, MainFrame& frame, bool skipMost);
    // The stored log size kept within [160, screen] in each direction; docked to the frame's
    // right edge, or a stored position off the primary screen forgotten.
    static void PlaceProgramLog(const wxFrame& frame, GuiConfig::ProgramLogOptions& options);

    // The toolkit's own destruction, after every top-level child window was asked to go.
    bool Destroy() override;
    void DoGiveHelp(const wxString& text, bool show) override;

    // A dropped list of files: one ELF or disc image is accepted and acted on later from the
    // application's queue; anything else is refused. Called inside the toolkit's drop
    // callback, so nothing may leave it.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames);

    // The plugin records in plugin-index order (GS, PAD, SPU2, CDVD, USB, FW, DEV9).
    const PluginMenu& GetPluginMenu(int index) const { return *m_PluginMenus[index]; }

    // Booting from the configured disc source (the two "Boot CDVD" commands).
    void BootCdvd();

    // Detaches "Iso Selector" (26) from CD&VD without destroying its submenu, which belongs
    // to the application; safe to call more than once.
    void DetachRecentIsoMenu();
    // DetachRecentIsoMenu, and the recent-ISO list out of the handler chain.
    void ReleaseRecentIsoMenu();

protected:
    void DispatchEvent(const CoreThreadStatus& status) override;
    void DispatchEvent(const PluginStatusKind& kind) override;
    void OnCoreStatusChanged(CoreThreadStatus status);
    void OnPluginStatusChanged(PluginStatusKind kind);
    void OnSettingsApplied() override;

    void OnMove(wxMoveEvent& evt);
    void OnCloseWindow(wxCloseEvent& evt);
    void OnActivate(wxActivateEvent& evt);
    void OnFocus(wxFocusEvent& evt);

    void BuildMenus();
    void ConnectMenuHandlers();
    void RestackProgramLog();

    // The command handlers (MainMenuCommands.cpp).
    void Menu_BootCdvd_Click(wxCommandEvent& evt);
    void Menu_FastBoot_Click(wxCommandEvent& evt);
    void Menu_OpenELF_Click(wxCommandEvent& evt);
    void Menu_SuspendResume_Click(wxCommandEvent& evt);
    void Menu_SysReset_Click(wxCommandEvent& evt);
    void Menu_SysShutdown_Click(wxCommandEvent& evt);
    void Menu_EnablePatches_Click(wxCommandEvent& evt);
    void Menu_EnableCheats_Click(wxCommandEvent& evt);
    void Menu_EnableHostFs_Click(wxCommandEvent& evt);
    void Menu_LoadStateOther_Click(wxCommandEvent& evt);
    void Menu_LoadStates_Click(wxCommandEvent& evt);
    void Menu_SaveStateOther_Click(wxCommandEvent& evt);
    void Menu_SaveStates_Click(wxCommandEvent& evt);
    void Menu_CdvdSource_Click(wxCommandEvent& evt);
    void Menu_IsoBrowse_Click(wxCommandEvent& evt);
    void Menu_NamedDialog_Click(wxCommandEvent& evt);
    void Menu_Appearance_Click(wxCommandEvent& evt);
    void Menu_ConfigPlugin_Click(wxCommandEvent& evt);
    void Menu_MultitapToggle_Click(wxCommandEvent& evt);
    void Menu_ShowConsole(wxCommandEvent& evt);
    void Menu_ShowConsole_Stdio(wxCommandEvent& evt);
    void Menu_PrintCdvdInfo(wxCommandEvent& evt);
    void Menu_ResetAllSettings_Click(wxCommandEvent& evt);
    void Menu_Exit_Click(wxCommandEvent& evt);
    void Menu_Nothing(wxCommandEvent& evt) {}

    wxStatusBar* m_statusbar;
    wxStaticBitmap* m_background;

    wxMenuBar* m_menubar;
    wxMenu* m_menuSys;
    wxMenu* m_menuCDVD;
    wxMenu* m_menuConfig;
    wxMenu* m_menuMisc;
    wxMenu* m_LoadStatesSubmenu;
    wxMenu* m_SaveStatesSubmenu;

    // "Show Console" goes into Misc (which then owns it); "Console to Stdio" into no menu.
    wxMenuItem* m_MenuItem_Console;
    std::unique_ptr<wxMenuItem> m_MenuItem_Console_Stdio;

    std::unique_ptr<PluginMenu> m_PluginMenus[7];

    // The recent-ISO list while it is pushed in front of the frame's handler.
    wxEvtHandler* m_recentIsoHandler = nullptr;
};

// The application's main frame (found by its remembered id), or null.
MainFrame* GetMainFramePtr();

// The title: "%s  %d.%d.%d.%d%s (svn)  %s" with the name, the version, no suffix and the
// build date ("Feb  3 2011").
wxString MainFrameTitle(const wxString& appName);

// ---- the shared disc and file operations (MainMenuCommands.cpp) ----

// "iso", "mdf", "nrg", "bin", "img".
extern const wxChar* const IsoExtensionList[5];
wxString IsoFileMasks();
// The file dialogs' wildcards.
wxString IsoBrowseWildcard();
wxString ElfBrowseWildcard();
// Runs a file-open dialog: true with the chosen path. The default shows the dialog; with
// scripted dialog answers active, the answer listed for its message (or "FileDialog") is the
// path (an empty answer or a Cancel id cancels). Tests may replace it.
class wxFileDialog;
extern bool (*RunFileOpenDialog)(wxFileDialog& dialog, wxString& path);
bool BrowseForIso(wxWindow* parent, wxString& result);
bool BrowseForElf(wxWindow* parent);
// Returns the answer id (Cancel 5101 also when no dialog was needed).
int SwitchCdvdSource(wxWindow* parent, CdvdSourceType newSource);
int ConfirmIsoSwapOrReset(wxWindow* parent, CoreThreadDialogScope& scope, const wxString& path,
                          const wxString& heading);
// "Slot 0".."Slot 9" with ids base + 1 .. base + 10, a separator, "Other..." at base - 1.
wxMenu* MakeStateSlotSubmenu(int baseid);
// Every setting back to its default, the settings files deleted, the wizard due at the next
// start. Main thread.
void WipeAllSettings();
// The disc source's ini name: "Iso", "Plugin", and "NoDisc" for any other value.
wxString CdvdSourceDisplayName(int source);
