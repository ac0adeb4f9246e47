// The application's start-up: the host check inside the start-up guard, and the real
// program, which runs under the display and ends cleanly on SIGTERM and SIGINT.

#include "GuiTest.h"

#include "App.h"
#include "AppConfig.h"
#include "CapturedConsole.h"
#include "DialogAnswers.h"
#include "FirstTimeWizard.h"
#include "SettingsTestSupport.h"

#include "System/States.h"

#include "emitter/CpuDetect.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <wx/cmdline.h>

namespace {

// The host processor without SSE (leaf 1 EDX bit 25).
void CpuidWithoutSse(u32 leaf, u32 regs[4]) {
    HostCpuProbe::Host().Cpuid(leaf, regs);
    if (leaf == 1) regs[3] &= ~(1u << 25);
}

struct Box {
    wxString caption;
    wxString text;
};
std::vector<Box> boxes;
std::string Captions() {
    std::string all;
    for (const Box& b : boxes)
        all += b.caption.utf8_string() + ": " + b.text.utf8_string() + "\n";
    return all;
}
void RecordBox(const wxString& caption, const wxString& text) {
    boxes.push_back({caption, text});
}

// Marks that the executor reached it, so everything queued before it has run.
class SettledMark : public SysExecEvent {
public:
    explicit SettledMark(std::shared_ptr<std::atomic<bool>> reached) : m_reached(reached) {}
    SysExecEvent* Clone() const override { return new SettledMark(*this); }

protected:
    void Invoke() override { m_reached->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> m_reached;
};

// An OrlixApp as the process's application for a scope. The toolkit forgets its
// application when one is destroyed, so the test application is put back only after.
const wxString WizardTitle = L"ORLIX First Time Configuration";

class OrlixAppUnderTest {
public:
    OrlixAppUnderTest() : m_previous(wxAppConsole::GetInstance()), m_app(new OrlixApp()) {
        wxApp::SetInstance(m_app.get());
        // The toolkit's entry would have made the traits (standard paths need them).
        m_app->GetTraits();
    }
    ~OrlixAppUnderTest() {
        // Windows the start-up closed (its message boxes) go as at its next idle.
        m_app->ProcessIdle();
        m_app.reset();
        wxApp::SetInstance(m_previous);
        wxAppWithHelpers::RecordMainThread();
    }
    OrlixAppUnderTest(const OrlixAppUnderTest&) = delete;
    OrlixAppUnderTest& operator=(const OrlixAppUnderTest&) = delete;

    OrlixApp& App() { return *m_app; }
    // The start-up hands the plugin load to the executor; its outcome (and the boxes it
    // may show) is waited for here, so that no test sees it only on a slow machine.
    bool Start() {
        // These start-ups are not about the first-time wizard (its own tests drive it): it
        // is finished at once unless the test's script answers it.
        wxString script, listed;
        wxGetEnv(L"ORLIX_DIALOG_ANSWERS", &script);
        if (!DialogAnswers::Find(wxEmptyString, WizardTitle, listed))
            script += L";" + WizardTitle + L"=5100";
        ScriptedAnswers wizardFinished(script);
        if (!m_app->OnInit()) return false;
        auto settled = std::make_shared<std::atomic<bool>>(false);
        m_app->GetExecutor().PostEvent(new SettledMark(settled));
        EXPECT_TRUE(RunLoopUntil([&] { return settled->load(); }));
        m_app->ProcessIdle();
        return true;
    }

private:
    wxAppConsole* m_previous;
    std::unique_ptr<OrlixApp> m_app;
};

TEST(AppStartup, AHostWithoutSseEndsTheStartWithTheHardwareBox) {
    const HostCpuInfo savedCpu = HostCpu;
    const u32 savedMask = MxcsrMask;
    HostCpuProbe noSse = HostCpuProbe::Host();
    noSse.Cpuid = CpuidWithoutSse;
    HostCpu = HostCpuInfo();
    OrlixApp::HostProbe = &noSse;
    DialogAnswers::UnlistedHandlerFn* harness = DialogAnswers::SetUnlistedHandler(RecordBox);
    boxes.clear();

    bool started = true;
    {
        OrlixAppUnderTest app;
        started = app.Start();
        // The clean-up ran: the executor is gone before the application.
        EXPECT_FALSE(app.App().GetExecutor().IsRunning());
    }

    OrlixApp::HostProbe = nullptr;
    DialogAnswers::SetUnlistedHandler(harness);
    const bool sawSse = HostCpu.Features1.hasSSE;
    HostCpu = savedCpu;
    MxcsrMask = savedMask;

    EXPECT_FALSE(started);
    EXPECT_FALSE(sawSse);
    ASSERT_EQ(boxes.size(), 1u) << Captions();
    EXPECT_EQ(boxes[0].caption, L"ORLIX Error: Hardware Deficiency");
    EXPECT_TRUE(boxes[0].text.Contains(
        L"SSE extensions are not available.  ORLIX requires a cpu that supports the SSE "
        L"instruction set.\n\nPress OK to close ORLIX."))
        << boxes[0].text;
}

// The project's plugins, named as the command line names them, for the start-up's load.
void GiveOwnPlugins(bool give) {
    for (int pid = 0; pid < PluginId_Count; ++pid)
        AppOverrides.Filenames[pid] =
            give ? wxFileName(wxString::FromUTF8(ORLIX_PLUGINS_DIR "/libOrlix") +
                              wxString::FromUTF8(PluginKinds[pid].shortname) + L".so")
                 : wxFileName();
}

// Scripted answers for the scope's dialogs; the harness's (none) afterwards.
TEST(AppStartup, AStartedApplicationRunsItsExecutorForTheSavestateSteps) {
    // The start prepares the settings files in the documents root under HOME.
    SettingsHome home;
    // The plugins' load, which no settings here make succeed, may report before the end.
    ScriptedAnswers answers("ORLIX Recompiler Error(s)=5100;ORLIX Message=5100");
    GiveOwnPlugins(true);
    std::unique_ptr<CapturedConsole> console;
    {
        OrlixAppUnderTest underTest;
        OrlixApp& app = underTest.App();
        ASSERT_TRUE(underTest.Start());
        // After the start, which loads the source's switch from the settings (off).
        SysExecutorLog.Enabled = true;
        EXPECT_TRUE(app.GetExecutor().IsRunning());
        // The start-up chose its own console writer: capture from here. What the executor
        // writes is read once it has ended, with the application.
        console = std::make_unique<CapturedConsole>();

        SaveLoadPending = 1;
        saveStateAppSeams.PostEvent(new ClearSavingLoadingFlagEvent());
        EXPECT_TRUE(RunLoopUntil([] { return SaveLoadPending.load() == 0; }));
    }
    SysExecutorLog.Enabled = false;
    GiveOwnPlugins(false);
    // The start-up loaded the plugins before the step ran.
    EXPECT_TRUE(GetCorePlugins().AllLoaded());
    GetCorePlugins().Unload();
    EXPECT_TRUE(console->Has(L"(kxEvtQueue:ClearSavingLoadingFlag) Executing..."));
    // The application's end disconnects the steps from its executor.
    EXPECT_EQ(saveStateAppSeams.PostEvent, nullptr);
}

// Only the IOP and EE recompilers are built: a first start reports the other four and
// switches them off (the rows themselves are the report's table test); with that saved,
// the next start reports nothing.
TEST(AppStartup, AFirstStartReportsTheMissingRecompilersAndTheSavedChoiceSilencesIt) {
    SettingsHome home;
    GiveOwnPlugins(true);
    DialogAnswers::UnlistedHandlerFn* harness = DialogAnswers::SetUnlistedHandler(RecordBox);
    boxes.clear();
    {
        OrlixAppUnderTest app;
        ASSERT_TRUE(app.Start());
        const EmuCoreConfig::RecompilerOptions& rec = g_Conf->EmuOptions.Cpu.Recompiler;
        EXPECT_FALSE(rec.EnableVU0 || rec.EnableVU1 || rec.UseMicroVU0 || rec.UseMicroVU1)
            << std::hex << rec.bitset;
        EXPECT_TRUE(rec.EnableIOP);
        EXPECT_TRUE(rec.EnableEE);
        GuiConfig_SaveAll();
    }
    ASSERT_EQ(boxes.size(), 1u) << Captions();
    EXPECT_EQ(boxes[0].caption, L"ORLIX Recompiler Error(s)");

    boxes.clear();
    {
        OrlixAppUnderTest app;
        ASSERT_TRUE(app.Start());
    }
    DialogAnswers::SetUnlistedHandler(harness);
    EXPECT_TRUE(boxes.empty()) << boxes[0].caption;
}

// A wizard that ends without finishing refuses the start: the guard cleans up and no
// settings file is written.
TEST(AppStartup, ACancelledFirstTimeWizardEndsTheStart) {
    SettingsHome home;
    ScriptedAnswers cancelled(WizardTitle + L"=5101");
    bool started = true;
    {
        OrlixAppUnderTest app;
        started = app.Start();
        EXPECT_FALSE(app.App().GetExecutor().IsRunning());
    }
    EXPECT_FALSE(started);
    EXPECT_FALSE(FileExists(home.Inis() + L"/ORLIX_ui.ini"));
    EXPECT_FALSE(FileExists(home.WxPath() + L"/.config/ORLIX/usermode.ini"));
}

// The host processor with SSE but without SSE2 (leaf 1 EDX bit 26).
void CpuidWithoutSse2(u32 leaf, u32 regs[4]) {
    HostCpuProbe::Host().Cpuid(leaf, regs);
    if (leaf == 1) regs[3] &= ~(1u << 26);
}

TEST(AppStartup, AHostWithoutSse2SeesTheNoticeOnceAndLosesEeAndVuRecompilers) {
    SettingsHome home;
    // The plugins' load, which no settings here make succeed, may report before the end.
    ScriptedAnswers answers("ORLIX Recompiler Error(s)=5100;ORLIX Message=5100");
    const HostCpuInfo savedCpu = HostCpu;
    const u32 savedMask = MxcsrMask;
    HostCpuProbe noSse2 = HostCpuProbe::Host();
    noSse2.Cpuid = CpuidWithoutSse2;
    OrlixApp::HostProbe = &noSse2;
    GiveOwnPlugins(true);
    DialogAnswers::UnlistedHandlerFn* harness = DialogAnswers::SetUnlistedHandler(RecordBox);
    boxes.clear();
    {
        OrlixAppUnderTest app;
        EXPECT_TRUE(app.Start());
        app.App().ShowSse2Notice();
        EXPECT_TRUE(g_Conf->EmuOptions.Cpu.Recompiler.EnableIOP);
        EXPECT_FALSE(g_Conf->EmuOptions.Cpu.Recompiler.EnableEE);
    }
    OrlixApp::HostProbe = nullptr;
    DialogAnswers::SetUnlistedHandler(harness);
    HostCpu = savedCpu;
    MxcsrMask = savedMask;
    ASSERT_EQ(boxes.size(), 1u) << Captions();
    EXPECT_EQ(boxes[0].caption, L"ORLIX - SSE2 Recommended");
}

// Counts the exiting status.
class ExitingCounter : public AppStatusSubscriber {
public:
    int exiting = 0;

protected:
    void OnAppExiting() override { ++exiting; }
};

TEST(AppExit, PrepForExitRunsOnceAndStopsTheExecutor) {
    SettingsHome home;
    ScriptedAnswers answers("ORLIX Recompiler Error(s)=5100");
    GiveOwnPlugins(true);
    OrlixAppUnderTest underTest;
    OrlixApp& app = underTest.App();
    ASSERT_TRUE(underTest.Start());
    ExitingCounter counter;
    app.PrepForExit();
    app.PrepForExit();
    EXPECT_TRUE(app.IsExiting());
    EXPECT_EQ(counter.exiting, 1);
    EXPECT_FALSE(app.GetExecutor().IsRunning());
}

// The command line read into the start-up records, the GUI flag and the overrides.
struct CmdLineResult {
    bool parsed;
    StartupOptions startup;
    bool gui;
    CommandLineOverrides overrides;
};
CmdLineResult ParseCommandLine(const std::vector<const char*>& args) {
    std::vector<const char*> argv = {"orlix"};
    argv.insert(argv.end(), args.begin(), args.end());
    AppOverrides = CommandLineOverrides();
    CmdLineResult result;
    {
        OrlixAppUnderTest app;
        wxCmdLineParser parser(int(argv.size()), const_cast<char**>(argv.data()));
        app.App().OnInitCmdLine(parser);
        result.parsed = parser.Parse(false) == 0 && app.App().OnCmdLineParsed(parser);
        result.startup = app.App().Startup;
        result.gui = app.App().HasGui();
    }
    result.overrides = AppOverrides;
    AppOverrides = CommandLineOverrides();
    return result;
}

TEST(CommandLine, EachSwitchHasItsEffect) {
    struct Case {
        std::vector<const char*> args;
        std::function<void(const CmdLineResult&)> check;
    };
    const Case cases[] = {
        {{},
         [](const CmdLineResult& r) {
             EXPECT_FALSE(r.startup.SysAutoRun);
             EXPECT_TRUE(r.gui);
             EXPECT_EQ(r.startup.CdvdSource, CDVD_SourceType_Iso);
         }},
        {{"/discs/game.iso"},
         [](const CmdLineResult& r) {
             EXPECT_TRUE(r.startup.SysAutoRun);
             EXPECT_EQ(r.startup.IsoFile, L"/discs/game.iso");
             EXPECT_EQ(r.startup.CdvdSource, CDVD_SourceType_Iso);
             EXPECT_FALSE(r.startup.NoFastBoot);
         }},
        {{"--usecd", "/discs/game.iso"},
         [](const CmdLineResult& r) {
             EXPECT_TRUE(r.startup.SysAutoRun);
             EXPECT_EQ(r.startup.CdvdSource, CDVD_SourceType_Plugin);
         }},
        // The help text offers an empty tray: the switch boots one.
        {{"--nodisc"},
         [](const CmdLineResult& r) {
             EXPECT_TRUE(r.startup.SysAutoRun);
             EXPECT_EQ(r.startup.CdvdSource, CDVD_SourceType_NoDisc);
         }},
        {{"--nogui", "--console", "--fullboot", "--forcewiz", "--portable"},
         [](const CmdLineResult& r) {
             EXPECT_FALSE(r.gui);
             EXPECT_TRUE(r.startup.ForceConsole);
             EXPECT_TRUE(r.startup.NoFastBoot);
             EXPECT_TRUE(r.startup.ForceWizard);
             EXPECT_TRUE(r.startup.PortableMode);
             EXPECT_FALSE(r.startup.SysAutoRun);
         }},
        {{"--cfgpath=/tmp/settings", "--cfg=other.ini"},
         [](const CmdLineResult& r) {
             EXPECT_EQ(r.overrides.SettingsFolder.ToString(), L"/tmp/settings");
             EXPECT_EQ(r.overrides.VmSettingsFile.GetFullPath(), L"other.ini");
         }},
        {{"--fullscreen", "--windowed", "--nohacks", "--gamefixes=VuAddSub|OPHFlag",
          "--gs=/p/gs.so", "--elf=" ORLIX_SOURCE_DIR "/README.md"},
         [](const CmdLineResult& r) {
             EXPECT_EQ(r.overrides.GsWindowMode, 1) << "both: windowed wins";
             EXPECT_TRUE(r.overrides.DisableSpeedhacks);
             EXPECT_TRUE(r.overrides.ApplyCustomGamefixes);
             EXPECT_TRUE(r.overrides.Gamefixes.Get(Fix_VuAddSub));
             EXPECT_TRUE(r.overrides.Gamefixes.Get(Fix_OPHFlag));
             EXPECT_FALSE(r.overrides.Gamefixes.Get(Fix_FpuMul));
             EXPECT_EQ(r.overrides.Filenames[PluginId_GS].GetFullPath(), L"/p/gs.so");
             EXPECT_EQ(r.overrides.ElfFile, ORLIX_SOURCE_DIR L"/README.md");
             // The ELF boots with the configured disc source.
             EXPECT_EQ(r.startup.ElfFile, ORLIX_SOURCE_DIR L"/README.md");
             EXPECT_TRUE(r.startup.SysAutoRun);
             EXPECT_FALSE(r.startup.HasDiscChoice());
         }},
    };
    // The GS override names no file: OK goes on with it recorded.
    ScriptedAnswers answers("Plugin Override Error - ORLIX=5100;ORLIX Message=5100");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
        const CmdLineResult r = ParseCommandLine(c.args);
        ASSERT_TRUE(r.parsed);
        c.check(r);
    }
    EXPECT_FALSE(ParseCommandLine({"--nosuchswitch"}).parsed);
}

// The edges of the parser: what counts as an ISO name, the help refusal, the game-fix list
// in any case with empty names, an ELF that is not there, and the override question.
TEST(CommandLine, ItsEdgesAreReadAsTheUsageSays) {
    {
        SCOPED_TRACE("/h");
        const CmdLineResult r = ParseCommandLine({"/h"});
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(L"/h", r.startup.IsoFile);
    }
    for (const char* help : {"-h", "--help"}) {
        SCOPED_TRACE(help);
        EXPECT_FALSE(ParseCommandLine({help}).parsed);
    }
    {
        SCOPED_TRACE("usecd alone");
        const CmdLineResult r = ParseCommandLine({"--usecd"});
        ASSERT_TRUE(r.parsed);
        EXPECT_TRUE(r.startup.SysAutoRun);
        EXPECT_EQ(CDVD_SourceType_Plugin, r.startup.CdvdSource);
        EXPECT_TRUE(r.startup.IsoFile.empty());
    }
    {
        SCOPED_TRACE("gamefixes");
        const CmdLineResult r = ParseCommandLine({"--gamefixes=vuaddsub|SKIPMPEG,,"});
        ASSERT_TRUE(r.parsed);
        for (int id = 0; id < GamefixId_COUNT; ++id)
            EXPECT_EQ(id == Fix_VuAddSub || id == Fix_SkipMpeg,
                      r.overrides.Gamefixes.Get(GamefixId(id)))
                << id;
        EXPECT_EQ(0, int(Fix_VuAddSub));
        EXPECT_EQ(8, int(Fix_SkipMpeg));
    }
    {
        SCOPED_TRACE("an ELF that is not there");
        CapturedConsole console;
        ScriptedAnswers answers("ORLIX Message=5100");
        const CmdLineResult r = ParseCommandLine({"--elf=/no/such.elf"});
        EXPECT_FALSE(r.parsed);
        EXPECT_TRUE(console.Has(L"The ELF file to boot does not exist: /no/such.elf"));
    }
    TempFolder folder;
    const std::string gsOption = "--gs=" + folder.Path();
    const struct {
        const char* answer;
        bool parsed;
    } answers[] = {{"5100", true}, {"5101", false}};
    for (const auto& c : answers) {
        SCOPED_TRACE(c.answer);
        ScriptedAnswers answer(L"Plugin Override Error - ORLIX=" + wxString(c.answer));
        CapturedConsole console;
        const CmdLineResult r = ParseCommandLine({gsOption.c_str()});
        EXPECT_EQ(c.parsed, r.parsed);
        EXPECT_FALSE(console.Has(L"Unanswered dialog"));
        if (c.parsed) {
            EXPECT_EQ(wxString::FromUTF8(folder.Path()),
                      r.overrides.Filenames[PluginId_GS].GetFullPath());
        }
    }
}

TEST(CommandLine, TheUsageListsTheOptionsInOrder) {
    OrlixAppUnderTest app;
    wxCmdLineParser parser;
    app.App().OnInitCmdLine(parser);
    const wxString usage = parser.GetUsageString();
    // The synopsis ends with the parameter; the options' lines follow in order.
    size_t last = usage.find(L"[IsoFile]");
    ASSERT_NE(last, wxString::npos) << usage;
    for (const wxChar* name :
         {L"--help",   L"--console",  L"--fullscreen", L"--windowed",  L"--nogui",    L"--elf",
          L"--nodisc", L"--usecd",    L"--nohacks",    L"--gamefixes", L"--fullboot", L"--cfgpath",
          L"--cfg=",   L"--forcewiz", L"--portable",   L"--gs",        L"--pad",      L"--spu2",
          L"--cdvd",   L"--usb",      L"--fw",         L"--dev9"}) {
        const size_t at = usage.find(name, last + 1);
        ASSERT_NE(at, wxString::npos) << name << "\n" << usage;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    EXPECT_TRUE(usage.Contains(L" VuAddSub,VuClipFlag,FpuCompare,FpuMul,FpuNegDiv,XGKick,"
                               L"IpuWait,EETiming,SkipMpeg,OPHFlag"));
    EXPECT_TRUE(usage.Contains(L"forces ORLIX to start the First-time Wizard"));
    EXPECT_TRUE(usage.Contains(L"specify the file to use as the SPU2 plugin"));
}

// The exit takes one 500 ms tick without pending saves; the wait is longer only so that a
// loaded machine does not fail it.
TEST(AppStartup, TheProgramRunsAndEndsCleanlyOnATerminationSignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        TempFolder home;
        // A user whose first-time wizard is done: the start goes straight on.
        RunTool({"/bin/mkdir", "-p", home.Path() + "/.config/ORLIX"});
        WriteFileText(wxString::FromUTF8(home.Path() + "/.config/ORLIX/usermode.ini"),
                      "RunWizard=0\n");
        ChildProgram program({ORLIX_PROGRAM}, {{"HOME", home.Path()},
                                               {"XDG_CONFIG_HOME", home.Path() + "/.config"}});
        // The executor is running: the start-up reached its guarded steps.
        ASSERT_TRUE(program.WaitForThread("SysExecutor", 30000));
        program.Signal(sig);
        int status = -1;
        ASSERT_TRUE(program.WaitForExit(10000, &status));
        EXPECT_EQ(status, 0);
    }
}

} // namespace
