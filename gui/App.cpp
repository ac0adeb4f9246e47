#include "App.h"

#include "AppBoot.h"
#include "AppConfig.h"
#include "AppCoreThread.h"
#include "AppImages.h"
#include "AppStartupNotices.h"
#include "AppTraits.h"
#include "AssertionDialog.h"
#include "BusyCursor.h"
#include "ConsoleLogFrame.h"
#include "ConsoleLogWriters.h"
#include "ConsoleWriters.h"
#include "ExecutorEvents.h"
#include "GameDatabaseLoader.h"
#include "GlobalCommands.h"
#include "Languages.h"
#include "MainFrame.h"
#include "MenuState.h"
#include "MessageBoxes.h"
#include "PadKeyEvents.h"
#include "RecentIsoList.h"
#include "WindowTools.h"

#include "Mtgs.h"
#include "System/GameDatabase.h"
#include "System/States.h"
#include "System/SysCoreSeams.h"
#include "System/SysCpuProviders.h"
#include "System/SysHostMemory.h"
#include "iR3000A.h"
#include "iR5900.h"

#include "Utilities/Assertions.h"
#include "Utilities/HostMemory.h"
#include "Utilities/HostSystem.h"
#include "Utilities/PipeRedirection.h"
#include "emitter/CpuDetect.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include <wx/confbase.h>
#include <wx/evtloop.h>
#include <wx/intl.h>
#include <wx/log.h>

wxIMPLEMENT_DYNAMIC_CLASS(OrlixApp, wxAppWithHelpers);
wxIMPLEMENT_DYNAMIC_CLASS(OrlixAppMethodEvent, kxActionEvent);

const wxChar* const OrlixAppName = L"ORLIX";
const HostCpuProbe* OrlixApp::HostProbe = nullptr;
wxString OrlixApp::GameDatabaseFile;
bool OrlixApp::RedirectStdStreams = true;

namespace {

// Set by SIGTERM and SIGINT; the main thread polls it. Nothing else runs in the handler.
volatile std::sig_atomic_t terminationRequested = 0;
void OnTerminationSignal(int) {
    terminationRequested = 1;
}

const int TerminationPollMs = 50;
const int ExitTickMs = 500;
const int ExitTicksForPendingSaves = 20;
// Process-wide and never reset by the program: the exit waits at most this many ticks in all.
int exitTicksLeft = ExitTicksForPendingSaves;

// The executor entries of the savestate steps.
void PostToExecutor(SysExecEvent* evt) {
    if (OrlixApp* app = GetOrlixApp())
        app->GetExecutor().PostEvent(evt);
    else
        delete evt;
}

void PostIdleToExecutor(SysExecEvent* evt) {
    if (OrlixApp* app = GetOrlixApp())
        app->GetExecutor().PostIdleEvent(evt);
    else
        delete evt;
}

SysHostMemory* AppVmMemory() {
    OrlixApp* app = GetOrlixApp();
    return app ? &app->GetVmMemory() : nullptr;
}

void OnSaveThreadStarted() {
    if (OrlixApp* app = GetOrlixApp()) app->OnSaveThreadStarted();
}
void OnSaveThreadFinished() {
    if (OrlixApp* app = GetOrlixApp()) app->OnSaveThreadFinished();
}
wxString SavestatesFolder() {
    return g_Conf ? g_Conf->Folders.Get(FolderId_Savestates).ToString() : wxString();
}

void DeleteThreadLater(Threading::kxThread* thread) {
    if (OrlixApp* app = GetOrlixApp())
        app->DeleteThreadLater(thread);
    else
        delete thread;
}

// The executor's queue: each time it runs out of work the savestate menus come back and the
// core-state listeners refresh themselves.
class AppExecutorQueue : public kxEvtQueue {
public:
    void Idle() override { MenuState_EnableStatesAfterEvent(); }
};

const HostCpuProbe& CurrentHostProbe() {
    return OrlixApp::HostProbe ? *OrlixApp::HostProbe : HostCpuProbe::Host();
}

} // namespace

OrlixApp* GetOrlixApp() {
    return dynamic_cast<OrlixApp*>(wxAppConsole::GetInstance());
}

void OrlixAppMethodEvent::InvokeEvent() {
    if (OrlixApp* app = GetOrlixApp(); app && m_method) (app->*m_method)();
}

OrlixApp::OrlixApp()
    : m_exiting(false), m_useGui(true), m_executor(new AppExecutorQueue()), m_terminationPoll(this),
      m_id_MainFrame(-1), m_id_GsFrame(-1), m_id_ProgramLogBox(-1) {
    SetAppName(OrlixAppName);
    CreateCommandDictionary();
    // Traits made while the toolkit's base was being built are the base's own: this class's
    // (its standard paths) are made at the next use instead.
    delete m_traits;
    m_traits = nullptr;
}

wxAppTraits* OrlixApp::CreateTraits() {
    return new OrlixAppTraits();
}

OrlixApp::~OrlixApp() {
    try {
        CleanupOnExit();
        m_StdoutRedirHandle.reset();
        m_StderrRedirHandle.reset();
    }
    DESTRUCTOR_CATCHALL
    // A frame that outlives the application (its windows are deleted after it) must not
    // keep the recent-ISO list in its handler chain or its submenu in a menu.
    if (MainFrame* frame = GetMainFramePtr()) frame->ReleaseRecentIsoMenu();
}

// --------------------------------------------------------------------------------------
//  Start-up
// --------------------------------------------------------------------------------------

bool OrlixApp::OnInit() {
    // First, so that a request to end the program during start-up is kept until the loop
    // runs, never taken by the default action half-way through.
    InstallTerminationHandlers();

    SelectConsoleWriter();
    MainConsole.WriteLine(L"Interface is initializing.  Entering OrlixApp::OnInit!");

    InitHostTickFrequency();

    AssertionHandler = GuiAssertionHandler;
    HostMemory::SetOutOfMemoryHandler(SysShrinkRecompilerCaches);
    InstallBusyCursorHooks();

    ReplaceGuiConfig(std::make_unique<GuiConfig>());

    MainConsole.WriteLine(L"Applying operating system default language...");
    SetLanguage(wxEmptyString, wxLANGUAGE_DEFAULT);

    MainConsole.WriteLine(L"Command line parsing...");
    if (!wxAppWithHelpers::OnInit()) return false;
    MainConsole.WriteLine(L"Command line parsed!");

    AddCatalogSearchFolder();

    Bind(wxEVT_DESTROY, &OrlixApp::OnWindowDestroyed, this);
    Bind(wxEVT_KEY_DOWN, &OrlixApp::DispatchPadKey, this, PadKeyEventId);
    SetDefaultGlobalKeys();

    return RunGuardedStartup();
}

bool OrlixApp::RunGuardedStartup() {
    try {
        StartupSteps();
        return true;
    } catch (Exception::StartupAborted& ex) {
        MainConsole.WriteWarning(ex.FormatDiagnosticMessage());
    } catch (Exception::HardwareDeficiency& ex) {
        MessageBox_Notify(wxGetTranslation(L"ORLIX Error: Hardware Deficiency"),
                          ex.FormatDisplayMessage() + L"\n\n" +
                              FormatWithAppName(wxGetTranslation(L"Press OK to close %s.")));
    } catch (Exception::RuntimeError& ex) {
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
        MessageBox_Notify(FormatWithAppName(L"%s Critical Error"),
                          ex.FormatDisplayMessage() + L"\n\n" +
                              FormatWithAppName(wxGetTranslation(L"Press OK to close %s.")));
    }
    CleanupOnExit();
    return false;
}

void OrlixApp::StartupSteps() {
    // The toolkit's own log messages go to the program log.
    if (wxLog* previous = wxLog::SetActiveTarget(new ToolkitLogForwarder())) {
        previous->Flush();
        delete previous;
    }

    m_executor.Start();
    saveStateAppSeams.PostEvent = PostToExecutor;
    saveStateAppSeams.PostIdleEvent = PostIdleToExecutor;
    saveStateAppSeams.SetStateMenus = MenuState_SetStateMenus;
    saveStateAppSeams.DisableMachineMenus = MenuState_DisableAll;

    CheckHostAndFolders();

    CreateExitTimer();
    // The program ends only through its exit steps, not when its last window goes.
    SetExitOnFrameDelete(false);

    if (Startup.ForceConsole) g_Conf->ProgramLog.Visible = true;
    OpenProgramLog();

    SetupVirtualMachine();

    if (m_useGui) CreateMainWindow();

    (new GameDatabaseLoader())->Start();

    if (Startup.SysAutoRun) {
        // Fast boot is chosen per run and never stored; an ELF boots as Run ELF does, with
        // fast boot and the configured source unless the command line names a disc too.
        g_Conf->EmuOptions.FastBoot = !Startup.ElfFile.empty() || !Startup.NoFastBoot;
        int source = g_Conf->CdvdSource;
        if (Startup.HasDiscChoice()) {
            // The boot's resume takes the configured source: without this it would boot the
            // settings' source instead of the one the command line asked for; the settings
            // file keeps its own.
            g_Conf->SetCdvdSourceForRun(Startup.CdvdSource);
            SetCurrentIsoFile(Startup.IsoFile);
            source = Startup.CdvdSource;
        }
        PostSysExecute(source, Startup.ElfFile);
    }

    m_terminationPoll.Start(TerminationPollMs);
}

void SetCurrentIsoFile(const wxString& path) {
    if (g_Conf) g_Conf->CurrentIso = path;
    if (MainFrame* frame = GetMainFramePtr()) frame->ApplyCdvdSourceToMenu();
}

void OrlixApp::CheckHostAndFolders() {
    const HostCpuProbe& probe = CurrentHostProbe();
    HostCpu.Detect(probe);
    HostCpu.DetectMxcsrMask(probe);

    if (!HostCpu.Features1.hasMMX || !HostCpu.Features1.hasSSE)
        throw Exception::HardwareDeficiency()
            .SetDiagMsg(L"Critical Failure: SSE Extensions not available.")
            .SetUserMsg(wxGetTranslation(L"SSE extensions are not available.  ORLIX requires a "
                                         L"cpu that supports the SSE instruction set."));

    EstablishUserMode();

    // No plugin stays loaded from folders that may have just changed.
    m_executor.PostEvent(new ShutdownPluginsEvent());
    m_executor.PostEvent(new UnloadPluginsEvent());
}

void OrlixApp::SetupVirtualMachine() {
    if (InvokeOnMainThreadAsync(&OrlixApp::SetupVirtualMachine)) return;

    ShowSse2Notice();

    SysLogHostMachineInfo();

    // The machine is connected once, before any resume of the core thread.
    iopRecInstall();
    eeRecInstall();
    SysConnectMachine(&GetCoreThread());
    sysCoreSeams.GetVmMemory = AppVmMemory;
    saveStateAppSeams.OnSaveThreadStarted = ::OnSaveThreadStarted;
    saveStateAppSeams.OnSaveThreadFinished = ::OnSaveThreadFinished;
    saveStateAppSeams.DeleteThreadLater = ::DeleteThreadLater;
    saveStateAppSeams.GetSavestatesFolder = SavestatesFolder;

    GetVmMemory().ReserveAll();
    if (!m_cpuProviders) {
        m_cpuProviders = std::make_unique<SysCpuProviderPack>();
        // A recompiler that failed to reserve is replaced by its interpreter.
        sysCpuProviders = m_cpuProviders.get();
        SysSelectCpuProviders(*m_cpuProviders);
        if (g_Conf) {
            EmuCoreConfig::RecompilerOptions& options = g_Conf->EmuOptions.Cpu.Recompiler;
            if (m_cpuProviders->HasFailures(options.bitset))
                ShowRecompilerReport(ApplyRecompilerFailures(
                    RecompilerFailures::FromPack(*m_cpuProviders), options));
        }
    }

    PostLoadPluginsIfNeeded();
}

void OrlixApp::ShowSse2Notice() {
    static bool shown = false;
    // Only an identified host (the start refuses one without SSE) is told: an unidentified
    // one reads as having no extension at all.
    if (!HostCpu.Features1.hasSSE || HostCpu.Features1.hasSSE2 || shown) return;
    shown = true;
    ShowSse2NoticeDialog();
    if (g_Conf) DisableSse2Recompilers(g_Conf->EmuOptions.Cpu.Recompiler);
}

SysHostMemory& OrlixApp::GetVmMemory() {
    if (!m_vmMemory) m_vmMemory = std::make_unique<SysHostMemory>();
    return *m_vmMemory;
}

GameIndexDatabase& OrlixApp::OpenGameDatabase() {
    if (!m_gameDb)
        m_gameDb = std::make_unique<GameDatabaseHolder>(
            m_gameDbLock,
            GameDatabaseFile.empty() ? GameIndexDatabase::DefaultFileName() : GameDatabaseFile);
    return m_gameDb->Open();
}

void OrlixApp::OnSaveThreadStarted() {
    if (InvokeOnMainThreadAsync(&OrlixApp::OnSaveThreadStarted)) return;
    ++m_pendingSaves;
}

void OrlixApp::OnSaveThreadFinished() {
    if (InvokeOnMainThreadAsync(&OrlixApp::OnSaveThreadFinished)) return;
    if (--m_pendingSaves == 0 && m_exiting) {
        MainConsole.WriteLine(L"App: All pending saves completed; exiting!");
        ExitMainLoop();
    }
}

void OrlixApp::OnCoreThreadStatus(CoreThreadStatus status) {
    HandleCoreThreadStatus(status, &GetCoreThread(),
                           {[] { GetOrlixApp()->FpsCounter.Reset(); },
                            [] { GetOrlixApp()->ClearHeldModifierKeys(); }});
}

void OrlixApp::DispatchAppStatus(AppStatusKind kind, IniAccessor* ini) {
    ::DispatchAppStatus(kind, ini);
}

void OrlixApp::PostStartupSequence() {
    PostEventClone(this, OrlixAppMethodEvent(&OrlixApp::CheckHostAndFolders));
}

// --------------------------------------------------------------------------------------
//  The program log window and the console writer
// --------------------------------------------------------------------------------------

void OrlixApp::OpenProgramLog() {
    if (InvokeOnMainThreadAsync(&OrlixApp::OpenProgramLog)) return;
    if (!g_Conf || wxWindow::FindWindowById(m_id_ProgramLogBox)) return;
    wxWindow* focus = wxWindow::FindFocus();
    ConsoleLog* log = new ConsoleLog(GetMainFrame(), L"ORLIX Program Log", g_Conf->ProgramLog);
    SetProgramLogWindow(log);
    m_id_ProgramLogBox = log->GetId();
    SelectConsoleWriter();
    if (focus) focus->SetFocus();
}

void OrlixApp::OnProgramLogClosed(wxWindowID id) {
    if (id == wxID_ANY || id != m_id_ProgramLogBox) return;
    m_id_ProgramLogBox = -1;
    ProgramLogWindowGone(GetProgramLogWindow());
}

namespace {

// A failed redirection is logged and leaves the stream as it was; the next selection tries
// again.
void EnsureRedirection(std::unique_ptr<PipeRedirection>& held, FILE* stream) {
    if (!held) held.reset(NewPipeRedirection(stream));
}

} // namespace

void OrlixApp::SelectConsoleWriter() {
    if (RedirectStdStreams && (emuLog || GetProgramLogWindow())) {
        EnsureRedirection(m_StdoutRedirHandle, stdout);
        EnsureRedirection(m_StderrRedirHandle, stderr);
    }
    InstallConsoleWriter(ChooseConsoleWriter());
}

ConsoleLog* OrlixApp::GetProgramLog() const {
    return GetProgramLogWindow();
}

wxWindow* OrlixApp::GetMainFrame() const {
    return wxWindow::FindWindowById(m_id_MainFrame);
}

// --------------------------------------------------------------------------------------
//  Application methods on the main thread
// --------------------------------------------------------------------------------------

bool OrlixApp::InvokeOnMainThreadAsync(FnPtr_AppMethod method) {
    if (IsMainThread()) return false;
    PostEventClone(this, OrlixAppMethodEvent(method));
    return true;
}

bool OrlixApp::InvokeOnMainThreadSync(FnPtr_AppMethod method) {
    if (IsMainThread()) return false;
    SyncActionWaiter sync;
    PostEventClone(this, OrlixAppMethodEvent(method, &sync));
    sync.WaitSignal();
    return true;
}

void OrlixApp::PostIdleAppMethod(FnPtr_AppMethod method) {
    AddIdleEvent(OrlixAppMethodEvent(method));
}

// --------------------------------------------------------------------------------------
//  Windows
// --------------------------------------------------------------------------------------

void OrlixApp::CreateMainWindow() {
    if (InvokeOnMainThreadAsync(&OrlixApp::CreateMainWindow)) return;
    if (GetMainFramePtr()) return;
    MainFrame* frame = new MainFrame(AppDisplayName());
    m_id_MainFrame = frame->GetId();
    // A log window opened before the frame takes the place the frame gave it.
    if (ConsoleLog* log = GetProgramLog()) log->MoveToRememberedPosition();
    PostIdleAppMethod(&OrlixApp::OpenProgramLog);
    SetTopWindow(frame);
    SetExitOnFrameDelete(false);
    frame->Show();
}

void OrlixApp::RequestMainFrameExit() {
    if (InvokeOnMainThreadAsync(&OrlixApp::RequestMainFrameExit)) return;
    if (MainFrame* frame = GetMainFramePtr()) {
        wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
        exit.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(exit);
    }
}

MainFrame* OrlixApp::GetMainFramePtr() const {
    if (m_id_MainFrame == -1) return nullptr;
    return dynamic_cast<MainFrame*>(wxWindow::FindWindowById(m_id_MainFrame));
}

void OrlixApp::OnMainFrameClosed(wxWindowID id) {
    if (m_id_MainFrame == id) m_id_MainFrame = -1;
}

RecentIsoHistory& OrlixApp::AccessRecentIsoSubmenu() {
    if (!m_RecentIsoMenu) m_RecentIsoMenu = std::make_unique<RecentIsoSubmenu>();
    return m_RecentIsoMenu->GetHistory();
}

wxMenu& OrlixApp::AccessRecentIsoMenu() {
    AccessRecentIsoSubmenu();
    return m_RecentIsoMenu->GetMenu();
}

// --------------------------------------------------------------------------------------
//  Exit
// --------------------------------------------------------------------------------------

void OrlixApp::InstallTerminationHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    Bind(wxEVT_TIMER, &OrlixApp::OnTerminationPoll, this, m_terminationPoll.GetId());
}

void OrlixApp::OnTerminationPoll(wxTimerEvent& evt) {
    if (!terminationRequested) return;
    // Leaving from inside a modal dialog's loop would end only that loop and keep the
    // program running: the exit waits until the dialog has ended and the main loop runs.
    if (wxEventLoopBase::GetActive() != GetMainLoop()) return;
    ExitOnRequest();
}

void OrlixApp::ExitOnRequest() {
    m_terminationPoll.Stop();
    PrepForExit();
}

void OrlixApp::PrepForExit() {
    if (m_exiting) return;
    m_exiting = true;
    if (IsMainThread()) DispatchAppStatus(AppStatus_Exiting);
    GetCoreThread().Cancel();
    m_executor.ShutdownQueue();
    // The loop runs on so that savestate writers can finish and report; the tick ends it.
    if (!m_exitTimer) CreateExitTimer();
    m_exitTimer->Start(ExitTickMs);
}

void OrlixApp::CreateExitTimer() {
    m_exitTimer = std::make_unique<wxTimer>(this);
    Bind(wxEVT_TIMER, &OrlixApp::OnPendingSavesTimer, this, m_exitTimer->GetId());
}

void OrlixApp::RestartExitCountdown() {
    exitTicksLeft = ExitTicksForPendingSaves;
}

void OrlixApp::OnPendingSavesTimer(wxTimerEvent&) {
    if (!m_exiting) {
        m_exitTimer->Stop();
        return;
    }
    if (HasPendingSaves()) {
        if (--exitTicksLeft > 0) {
            MainConsole.WriteLine(wxString::Format(
                L"(App) %d saves are still pending; exit postponed...", m_pendingSaves));
            return;
        }
        MainConsole.WriteError(wxString::Format(L"(App) %d pending saves have exceeded OnExit "
                                                L"threshold and are being prematurely terminated!",
                                                m_pendingSaves));
        // A writer still running is neither joined nor destroyed under it by the static
        // destructors: the process ends right after the clean-up, and the writer's slot keeps
        // its old file (a writer renames its finished ".tmp" file only).
        m_abandonedSaves = true;
    }
    m_exitTimer->Stop();
    ExitMainLoop();
}

void OrlixApp::StopMachineThreads() {
    GetCoreThread().Cancel();
    m_executor.ShutdownQueue();
    MtgsShutdown();
}

void OrlixApp::StopCoreAndSaveSettings() {
    StopMachineThreads();
    DispatchIdleQueue(L"Cleanup");
    // A start refused before the settings files were settled has nothing to save, and
    // must not write files into folders the user never chose.
    if (g_Conf && GetAppConfig()) GuiConfig_SaveAll();
}

void OrlixApp::CleanupOnExit() {
    m_terminationPoll.Stop();
    try {
        StopCoreAndSaveSettings();
        ReleaseLocalesAndResources();
    } catch (Exception::CancelEvent&) {
        throw;
    } catch (Exception::RuntimeError& ex) {
        MainConsole.WriteError(L"Runtime exception handled during CleanupOnExit:\n" +
                               ex.FormatDiagnosticMessage());
    }
    if (AssertionHandler == GuiAssertionHandler) AssertionHandler = nullptr;
    if (saveStateAppSeams.PostEvent == PostToExecutor) saveStateAppSeams.PostEvent = nullptr;
    if (saveStateAppSeams.PostIdleEvent == PostIdleToExecutor)
        saveStateAppSeams.PostIdleEvent = nullptr;
    if (saveStateAppSeams.SetStateMenus == MenuState_SetStateMenus) {
        saveStateAppSeams.SetStateMenus = nullptr;
        saveStateAppSeams.DisableMachineMenus = nullptr;
    }
    if (saveStateAppSeams.OnSaveThreadStarted == ::OnSaveThreadStarted) {
        saveStateAppSeams.OnSaveThreadStarted = nullptr;
        saveStateAppSeams.OnSaveThreadFinished = nullptr;
        saveStateAppSeams.DeleteThreadLater = nullptr;
        saveStateAppSeams.GetSavestatesFolder = nullptr;
    }
    if (sysCoreSeams.GetVmMemory == AppVmMemory) sysCoreSeams.GetVmMemory = nullptr;
    if (sysCpuProviders == m_cpuProviders.get()) sysCpuProviders = nullptr;
}

int OrlixApp::OnExit() {
    CleanupOnExit();
    delete wxConfigBase::Set(nullptr);
    return wxAppWithHelpers::OnExit();
}

void OrlixApp::ReleaseLocalesAndResources() {
    // Nothing left (the second call of the exit, or after the toolkit's clean-up): no cursor
    // is made for it.
    std::optional<BusyCursorScope> busy;
    if (wxGetLocale() || m_images) busy.emplace(Cursor_ReallyBusy);
    // Each locale puts back the one it replaced when deleted: newest first until none.
    while (wxLocale* locale = wxGetLocale())
        delete locale;
    // A running game-database load holds the lock until it has finished.
    { Threading::ScopedMutexLock gameDb(m_gameDbLock); }
    std::lock_guard<std::mutex> resources(m_resourceLock);
    m_images.reset();
}

void OrlixApp::CleanUp() {
    ReleaseLocalesAndResources();
    // The waits that outlive the toolkit must not reach for its cursors.
    Threading::SetBusyCursorHooks(nullptr);
    // No writer may still be inside the log file's writer when the file goes.
    SetConsoleWriterAndWait();
    if (FILE* file = emuLog) {
        emuLog = nullptr;
        std::fclose(file);
    }
    // The submenu goes after the frame has let go of it (a menu deletes its submenus).
    if (MainFrame* frame = GetMainFramePtr()) frame->ReleaseRecentIsoMenu();
    m_RecentIsoMenu.reset();
    wxAppWithHelpers::CleanUp();
    if (m_abandonedSaves) {
        std::fflush(nullptr);
        _exit(0);
    }
}
