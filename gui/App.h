#pragma once

// The application object: the one instance of the toolkit's application class. It owns
// what lives as long as the process (the executor with its queue, the ids of its windows)
// and brings the system up in a fixed order in OnInit. Windows are always looked up by id,
// never kept as pointers: the user or the toolkit may destroy them at any time.

#include "AppStatusEvents.h"
#include "FramerateCounter.h"
#include "StartupOptions.h"
#include "SysExecutor.h"
#include "wxAppWithHelpers.h"

#include <memory>
#include <mutex>

class AppImageSet;
struct AppImageIds;
class CommandDictionary;
class ConsoleLog;
class GameDatabaseHolder;
class PipeRedirection;
class GameIndexDatabase;
class GSFrame;
class KeyCommandTable;
class PadKeyTranslator;
class wxWindowDestroyEvent;
class MainFrame;
class RecentIsoHistory;
class RecentIsoSubmenu;
class SysCpuProviderPack;
class SysHostMemory;
struct HostCpuProbe;
class wxConfigBase;
class wxMenu;

class OrlixApp : public wxAppWithHelpers {
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(OrlixApp);

public:
    OrlixApp();
    ~OrlixApp() override;

    bool OnInit() override;
    int OnExit() override;

    // The command line: described, then read into Startup, the GUI flag and AppOverrides.
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // The settings overrides of the run; false refuses the start.
    bool ApplyCmdLineOverrides(wxCmdLineParser& parser);
    // The usage or an error of the command line: with the synopsis, the options dialog;
    // else a message box. Main thread.
    void ShowCommandLineHelp(const wxString& text);

    // Host checks and folders: the CPU detection, user or portable mode with the folders
    // and the settings files, then the plugins released so that none stays loaded from
    // folders that may have changed. Main thread.
    void CheckHostAndFolders();
    // User or portable mode, the folders of the user-mode store, the first-time wizard when
    // it is due or forced, then the settings files. A cancel throws StartupAborted.
    void EstablishUserMode();
    // The marker's store when this run is portable (its folders usable), else null.
    std::unique_ptr<wxConfigBase> TestForPortableInstall();

    // Application methods on the main thread: off it they post themselves and return true;
    // on it they return false and the caller does the work itself.
    typedef void (OrlixApp::*FnPtr_AppMethod)();
    bool InvokeOnMainThreadAsync(FnPtr_AppMethod method);
    bool InvokeOnMainThreadSync(FnPtr_AppMethod method);
    void PostIdleAppMethod(FnPtr_AppMethod method);
    void PostStartupSequence();

    // Posts the plugins' load to the executor unless all are loaded.
    void PostLoadPluginsIfNeeded();
    // Posts a boot: with the disc source kind and boot ELF given, or with no overrides.
    void PostSysExecute(int sourceKind, const wxString& elfPath);
    void PostSysExecuteDefault();

    // Connects the whole machine once, before the core thread is first resumed: the units
    // and the core thread, the host memory reserved, the CPU providers built. Main thread.
    void SetupVirtualMachine();
    // Once per process on a host without SSE2: the notice, then the EE, VU0 and VU1
    // recompilers off in the emulator settings.
    void ShowSse2Notice();
    // Applies the application settings' emulator settings to the core thread and marks a
    // disc-source change when the configured source or ISO file changed. Main thread (off
    // it, run there and waited for).
    void SysApplySettings();

    // The virtual machine's host memory, created on first use.
    SysHostMemory& GetVmMemory();
    SysCpuProviderPack* GetCpuProviders() const { return m_cpuProviders.get(); }
    // The game database, loaded on first use under the game-database lock.
    GameIndexDatabase& OpenGameDatabase();

    // Savestate writers starting and ending (any thread; counted on the main thread).
    void OnSaveThreadStarted();
    void OnSaveThreadFinished();
    bool HasPendingSaves() const { return m_pendingSaves != 0; }

    // The core thread's new state, on the main thread (CoreStateChangedEvent).
    void OnCoreThreadStatus(CoreThreadStatus status);
    // The app-status dispatch point: settings files loaded or saved (with their accessor),
    // settings applied, exiting. Raises nothing off the main thread.
    void DispatchAppStatus(AppStatusKind kind, IniAccessor* ini = nullptr);
    StatusBroadcasters& GetBroadcasters() { return m_broadcasters; }

    // The image set, created on first use under the resource lock (any thread); its
    // products are built and used on the main thread.
    AppImageSet& AccessImages();
    AppImageIds& GetImageIds();
    // The program log window: opened once (shown or hidden per the settings), closed only
    // by the application. Main thread (off it, OpenProgramLog posts itself).
    void OpenProgramLog();
    // The window with this id is closing or gone: when it is the program log, the
    // application forgets it and writes without it.
    void OnProgramLogClosed(wxWindowID id);
    // The writer for the log file and the log window; while either exists, stdout and
    // stderr are redirected into the log. Main thread.
    void SelectConsoleWriter();
    ConsoleLog* GetProgramLog() const;
    wxWindow* GetMainFrame() const;
    // The main window, created once (a second call does nothing); off the main thread it
    // posts itself.
    void CreateMainWindow();
    // Sends the main frame the Exit command (5006): at once on the main thread, posted from
    // elsewhere; nothing without a frame.
    void RequestMainFrameExit();
    // The windows, looked up by their remembered ids (null when gone). Main thread.
    MainFrame* GetMainFramePtr() const;
    // The main frame's close forgets its id.
    void OnMainFrameClosed(wxWindowID id);
    // The recent-ISO list and its submenu, created at the first use; they outlive the frame.
    RecentIsoHistory& AccessRecentIsoSubmenu();
    wxMenu& AccessRecentIsoMenu();

    SysExecutorThread& GetExecutor() { return m_executor; }
    bool IsExiting() const { return m_exiting; }
    bool HasGui() const { return m_useGui; }

    // The processor the host checks read (tests replace it; null: the real host).
    static const HostCpuProbe* HostProbe;
    // Whether the console writer's selection redirects stdout and stderr into the log (test
    // programs keep their own output on their streams).
    static bool RedirectStdStreams;
    // The game database file (tests replace it; empty: "GameIndex.dbf" beside the program).
    static wxString GameDatabaseFile;

    // Filled by the command line; the start-up reads it.
    StartupOptions Startup;

    // ---- windows, vsync work and keyboard commands ----
    // Creates (or lays out again) and shows the GS window and publishes its panel's handle
    // for the GS plugin. Any thread: off the main thread it runs there and is waited for.
    void CreateGsWindow();
    GSFrame* GetGsFramePtr() const;
    // The GS window closed by the user: the core thread suspended, the id forgotten, and
    // without the GUI the exit begun. Nothing for another id.
    void OnGsFrameClosed(wxWindowID id);
    void OnWindowDestroyed(wxWindowDestroyEvent& evt);
    // The main thread's share of each vsync (the core thread's vsync hook posts it): the
    // frame counted, the PAD polled, its key events run as commands. Virtual for tests.
    virtual void OnCoreVsync();
    // Key events of the PAD with the id 8030: the global key table's command.
    void DispatchPadKey(wxKeyEvent& evt);
    void ClearHeldModifierKeys();
    PadKeyTranslator& PadKeys();
    void CreateCommandDictionary();
    void SetDefaultGlobalKeys();

    FramerateCounter FpsCounter;
    std::unique_ptr<CommandDictionary> GlobalCommands;
    std::unique_ptr<KeyCommandTable> GlobalAccels;

protected:
    // The application's traits (its standard paths).
    wxAppTraits* CreateTraits() override;

    // The start-up guard: true when the steps ran; the error families end the start.
    bool RunGuardedStartup();
    void StartupSteps();
    void CleanupOnExit();
    // The exit's stops: the core thread cancelled, the executor shut down, the GS ring
    // thread ended.
    void StopMachineThreads();

    // Program ends requested by SIGTERM or SIGINT, polled on the main thread.
    void InstallTerminationHandlers();
    void OnTerminationPoll(wxTimerEvent& evt);
    void ExitOnRequest();

public:
    // The exit's first stage (once): exiting dispatched, the core thread and the executor
    // stopped, then the loop left at the exit timer's tick (when no savestate writer is
    // pending, or at the 20th tick).
    void PrepForExit();

    // The exit timer's countdown back at 20 ticks (for tests of the exit; the program never
    // restarts it).
    static void RestartExitCountdown();

protected:
    void CreateExitTimer();
    void OnPendingSavesTimer(wxTimerEvent& evt);
    // The core thread, the executor and the GS ring thread stopped, the idle queue run once,
    // the settings saved.
    void StopCoreAndSaveSettings();
    // The locales deleted, a running game-database load waited for, the image set released.
    void ReleaseLocalesAndResources();
    friend void WipeAllSettings();
    // The log file closed last.
    void CleanUp() override;

    // Every handler of every event (Bind functors included) runs inside the application's
    // event guard, which turns each error family into a log line, a message box or a
    // question leading to the plugin or BIOS selector; errors of other types pass on.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                          wxEvent& event) const override;

    s32 m_pendingSaves = 0;
    // Writers were still running when the exit gave up on them.
    bool m_abandonedSaves = false;
    StatusBroadcasters m_broadcasters;
    bool m_exiting;
    bool m_useGui;
    Threading::Mutex m_gameDbLock;
    std::unique_ptr<GameDatabaseHolder> m_gameDb;
    SysExecutorThread m_executor;
    std::unique_ptr<SysCpuProviderPack> m_cpuProviders;
    std::unique_ptr<SysHostMemory> m_vmMemory;
    std::unique_ptr<wxTimer> m_exitTimer;
    std::mutex m_resourceLock;
    std::unique_ptr<AppImageSet> m_images;
    wxTimer m_terminationPoll;

    std::unique_ptr<RecentIsoSubmenu> m_RecentIsoMenu;

    s32 m_id_MainFrame;
    s32 m_id_GsFrame;
    s32 m_id_ProgramLogBox;
    std::unique_ptr<PadKeyTranslator> m_padKeys;
    std::unique_ptr<PipeRedirection> m_StdoutRedirHandle;
    std::unique_ptr<PipeRedirection> m_StderrRedirHandle;
};

// The application object, or null (in tests whose application is another class).
OrlixApp* GetOrlixApp();

// Stores the disc image as the settings' current ISO file.
void SetCurrentIsoFile(const wxString& path);

// The application's name: "ORLIX".
extern const wxChar* const OrlixAppName;

// Runs an application method on the application object (the action of the events that
// carry one).
class OrlixAppMethodEvent : public kxActionEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(OrlixAppMethodEvent);

public:
    explicit OrlixAppMethodEvent(OrlixApp::FnPtr_AppMethod method = nullptr,
                                 SyncActionWaiter* sync = nullptr)
        : kxActionEvent(sync), m_method(method) {}
    OrlixAppMethodEvent(const OrlixAppMethodEvent&) = default;
    wxEvent* Clone() const override { return new OrlixAppMethodEvent(*this); }

protected:
    void InvokeEvent() override;

    OrlixApp::FnPtr_AppMethod m_method;
};
