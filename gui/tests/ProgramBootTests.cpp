// The real program as a new user first checks it: a settings folder of its own naming the
// test ROM as the BIOS and the project's plugins, a user store that has done its first-time
// wizard, and a boot of the ROM from the command line, without a window; and the start
// script, which boots the same ROM on a display of its own when there is none.

#include "GuiTest.h"
#include "SeededUser.h"
#include "SettingsTestSupport.h"
#include "WindowCloseRequest.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>

namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The top-level windows of the display that the process shows (mapped, with its pid).
std::vector<std::string> ShownWindowsOf(pid_t pid) {
    std::vector<std::string> shown;
    std::istringstream tree(RunTool({"/usr/bin/xwininfo", "-root", "-children"}));
    for (std::string line; std::getline(tree, line);) {
        std::istringstream fields(line);
        std::string id;
        if (!(fields >> id) || id.compare(0, 2, "0x") != 0) continue;
        // "_NET_WM_PID(CARDINAL) = <pid>"
        const std::string owner = RunTool({"/usr/bin/xprop", "-id", id, "_NET_WM_PID"});
        const size_t eq = owner.find("= ");
        if (eq == std::string::npos || std::atol(owner.c_str() + eq + 2) != long(pid)) continue;
        if (RunTool({"/usr/bin/xwininfo", "-id", id}).find("IsViewable") != std::string::npos)
            shown.push_back(line);
    }
    return shown;
}

// The window check sees a frame of this process once it is shown, and no more after.
TEST(ProgramBoot, TheWindowCheckSeesAShownFrame) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"shown frame");
    frame->Show();
    EXPECT_TRUE(RunLoopUntil([] { return ShownWindowsOf(getpid()).size() == 1; }, 30000));
    frame->Destroy();
    EXPECT_TRUE(RunLoopUntil([] { return ShownWindowsOf(getpid()).empty(); }, 30000));
}

TEST(ProgramBoot, ANoGuiBootOfTheTestRomLogsItsLinesAndEndsCleanlyOnATerminationSignal) {
    SeededUser user;
    ChildProgram program(
        {ORLIX_PROGRAM, "--nogui", "--nodisc", "--fullboot", "--cfgpath=" + user.settings},
        user.Env());
    const std::string loaded = "Plugins loaded successfully.\r\n";
    const std::string first = "Orlix test ROM: the EE runs from reset\r\n";
    const std::string last = "Orlix test ROM: done.\r\n";
    std::string log;
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            log = ReadFileText(user.LogFile());
            return log.find(last) != std::string::npos;
        },
        60000))
        << log;
    // Each line once, in the boot's order: the plugins first, then the guest's two lines.
    EXPECT_EQ(1u, Count(log, first));
    EXPECT_EQ(1u, Count(log, last));
    const size_t loadedAt = log.find(loaded);
    ASSERT_NE(std::string::npos, loadedAt) << log;
    EXPECT_LT(loadedAt, log.find(first));
    EXPECT_LT(log.find(first), log.find(last));
    // (The program log window gets the same two lines; its check belongs beside this one.)

    // Without the main window the GS plugin's window is shown (its title follows the plugin
    // once the machine runs) beside the program log (titled by the machine's console); the
    // main frame ("ORLIX  <version>") is not.
    std::vector<std::string> shown;
    auto count = [&](const char* title) {
        return std::count_if(shown.begin(), shown.end(), [&](const std::string& line) {
            return line.find(title) != std::string::npos;
        });
    };
    EXPECT_TRUE(RunLoopUntil([&] {
        shown = ShownWindowsOf(program.Pid());
        return count("\"Orlix GS | ") == 1;
    })) << ::testing::PrintToString(shown);
    EXPECT_EQ(0, count("\"ORLIX  ")) << ::testing::PrintToString(shown);
    EXPECT_LE(shown.size(), 2u) << ::testing::PrintToString(shown);

    program.Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(program.WaitForExit(60000, &status));
    EXPECT_EQ(0, status);

    // The report's OK switched the recompilers that are not built off, and the settings kept
    // that; the EE and IOP recompilers ran the boot.
    IniGroups vm = ParseIniText(ReadFileText(wxString::FromUTF8(user.settings + "/ORLIX_vm.ini")));
    std::map<std::string, std::string>& recompilers = vm["EmuCore/CPU/Recompiler"];
    for (const char* key : {"EnableVU0", "EnableVU1", "UseMicroVU0", "UseMicroVU1"})
        EXPECT_EQ("disabled", recompilers[key]) << key;
    for (const char* key : {"EnableEE", "EnableIOP"})
        EXPECT_EQ("enabled", recompilers[key]) << key;
}

// The command line's disc source is the run's own: the run boots an empty tray while the
// settings file keeps the source it named before.
TEST(ProgramBoot, NoDiscBootsAnEmptyTrayAndLeavesTheStoredSourceAsItWas) {
    SeededUser user;
    const wxString uiFile = wxString::FromUTF8(user.settings + "/ORLIX_ui.ini");
    WriteFileText(uiFile, "CdvdSource=Plugin\n" + ReadFileText(uiFile));
    ChildProgram program(
        {ORLIX_PROGRAM, "--nogui", "--nodisc", "--fullboot", "--cfgpath=" + user.settings},
        user.Env());
    const std::string last = "Orlix test ROM: done.\r\n";
    std::string log;
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            log = ReadFileText(user.LogFile());
            return log.find(last) != std::string::npos;
        },
        60000))
        << log;
    // The boot's resume has saved the settings once already.
    EXPECT_EQ("Plugin", ParseIniText(ReadFileText(uiFile))[""]["CdvdSource"]);
    program.Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(program.WaitForExit(60000, &status));
    EXPECT_EQ(0, status);
    EXPECT_EQ("Plugin", ParseIniText(ReadFileText(uiFile))[""]["CdvdSource"]);
}

// An ELF named on the command line boots through the test ROM as through a BIOS: the EE
// reaches the hand-over address, the fast boot points the ROM's boot argument at "host:" and
// the ELF's path, and the ROM loads the ELF from the host through the IOP and starts it;
// under the recompilers and under the interpreters, whose boot hooks are their own. The ELF
// lies in a folder of its own, whose name has a space, which becomes the host root.
TEST(ProgramBoot, AnElfOnTheCommandLineBootsThroughTheRomFromTheHost) {
    if (std::string(ORLIX_TEST_ELF).empty())
        GTEST_SKIP() << "the test ELF is not built (no mipsel tools)";
    struct Case {
        const char* cpus;
        const char* vmSettings; // seeded before the start; empty: the defaults
        const char* eeRecompiler;
    } cases[] = {
        {"recompilers", "", "enabled"},
        {"interpreters", "[EmuCore/CPU/Recompiler]\nEnableEE=disabled\nEnableIOP=disabled\n",
         "disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpus);
        SeededUser user;
        const wxString vmFile = wxString::FromUTF8(user.settings + "/ORLIX_vm.ini");
        if (*c.vmSettings) WriteFileText(vmFile, c.vmSettings);
        const std::string folder = user.temp.Path() + "/my elves";
        const std::string elf = folder + "/boot.elf";
        int status = -1;
        RunTool({"/bin/mkdir", "-p", folder}, &status);
        ASSERT_EQ(0, status);
        RunTool({"/bin/cp", ORLIX_TEST_ELF, elf}, &status);
        ASSERT_EQ(0, status);

        ChildProgram program(
            {ORLIX_PROGRAM, "--nogui", "--nodisc", "--elf=" + elf, "--cfgpath=" + user.settings},
            user.Env());
        const std::string romDone = "Orlix test ROM: done.\r\n";
        const std::string elfLine = "Orlix test ELF: booted from the host through the test ROM\r\n";
        const std::string failed = "Orlix test ROM: the boot ELF could not be loaded";
        std::string log;
        ASSERT_TRUE(RunLoopUntil(
            [&] {
                log = ReadFileText(user.LogFile());
                return log.find(elfLine) != std::string::npos ||
                       log.find(failed) != std::string::npos;
            },
            60000))
            << log;
        EXPECT_EQ(std::string::npos, log.find(failed)) << log;
        EXPECT_EQ(1u, Count(log, elfLine)) << log;
        EXPECT_LT(log.find(romDone), log.find(elfLine)) << log;
        // The fast boot's hook read the same file: its entry is where the ELF began.
        EXPECT_NE(std::string::npos, log.find("ELF (host:" + elf + ") CRC=0x")) << log;
        EXPECT_NE(std::string::npos, log.find("EntryPoint=0x00100000")) << log;

        program.Signal(SIGTERM);
        ASSERT_TRUE(program.WaitForExit(60000, &status));
        EXPECT_EQ(0, status);
        EXPECT_EQ(c.eeRecompiler,
                  ParseIniText(ReadFileText(vmFile))["EmuCore/CPU/Recompiler"]["EnableEE"]);
    }
}

// The help of the real program: its options window (the usage also on the standard error),
// a refused start when it is closed, and no settings written.
TEST(ProgramHelp, TheOptionsWindowListsEachOptionAndCloseEndsTheStart) {
    NoScriptedAnswers noScript;
    TempFolder home;
    const std::string errors = home.Path() + "/stderr.txt";
    ChildProgram program({"/bin/sh", "-c", "exec \"$0\" --help 2>\"$1\"", ORLIX_PROGRAM, errors},
                         {{"HOME", home.Path()}, {"XDG_CONFIG_HOME", home.Path() + "/.config"}});
    std::string window;
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            window = RunTool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name",
                              "^ORLIX Commandline Options$"});
            return !window.empty();
        },
        30000));
    window = window.substr(0, window.find('\n'));
    // Kept once the window has been drawn (a picture of an unpainted window is all black).
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            const wxString shot = Screenshot(L"help", std::stoul(window));
            return !shot.empty() && std::atof(RunTool({"/usr/bin/identify", "-format", "%[fx:mean]",
                                                       std::string(shot.utf8_str())})
                                                  .c_str()) > 0.05;
        },
        30000));

    const std::string usage = ReadFileText(wxString::FromUTF8(errors));
    for (const char* line :
         {"--console", "forces the program log/console to be visible", "--elf=<str>",
          "executes an ELF image", "--nodisc", "--usecd", "--nohacks", "disables all speedhacks",
          "--gamefixes=<str>", "VuAddSub,VuClipFlag,FpuCompare,FpuMul,FpuNegDiv,XGKick,IpuWait,",
          "--cfgpath=<str>", "--forcewiz", "--portable", "--gs=<str>",
          "specify the file to use as the DEV9 plugin", "[IsoFile]"})
        EXPECT_NE(std::string::npos, usage.find(line)) << line << "\n" << usage;

    int status = -1;
    RunTool({"/usr/bin/xdotool", "windowfocus", "--sync", window, "key", "Escape"}, &status);
    EXPECT_EQ(0, status);
    ASSERT_TRUE(program.WaitForExit(30000, &status));
    EXPECT_NE(0, status);
    EXPECT_FALSE(wxDirExists(wxString::FromUTF8(home.Path() + "/.config/ORLIX")));
    EXPECT_FALSE(wxDirExists(wxString::FromUTF8(home.Path() + "/ORLIX")));
    EXPECT_EQ("", RunTool({"/usr/bin/find", home.Path(), "-name", "*.ini"}));
}

// Without the GUI the GS window is the program's only window, and closing it ends the
// program through its exit, which saves the settings.
TEST(ProgramBoot, NoGuiShowsOnlyTheGsWindowAndClosingItEndsTheProgram) {
    if (!CloseRequestTestsWanted())
        GTEST_SKIP() << "a close request is at times not acted on under load";
    SeededUser user;
    // The run's overrides too: none of them may reach the files.
    ChildProgram program({ORLIX_PROGRAM, "--nodisc", "--nogui", "--nohacks",
                          "--gamefixes=SkipMpeg,EETiming", "--cfgpath=" + user.settings},
                         user.Env());
    std::string window;
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            window =
                RunTool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Orlix GS"});
            return !window.empty();
        },
        60000))
        << ReadFileText(user.LogFile());
    window = window.substr(0, window.find('\n'));
    const std::string last = "Orlix test ROM: done.\r\n";
    ASSERT_TRUE(RunLoopUntil(
        [&] { return ReadFileText(user.LogFile()).find(last) != std::string::npos; }, 60000));
    // The GS window and the program log, but no main frame (titled with the program's name).
    size_t gsWindows = 0;
    for (const std::string& line : ShownWindowsOf(program.Pid())) {
        const size_t open = line.find('"');
        const std::string title = line.substr(open + 1, line.find('"', open + 1) - open - 1);
        if (title.rfind("Orlix GS", 0) == 0) ++gsWindows;
        const bool mainFrame = title.rfind("ORLIX", 0) == 0 && title != "ORLIX Program Log";
        EXPECT_FALSE(mainFrame) << line;
    }
    EXPECT_EQ(1u, gsWindows);

    // The boot's own saves are behind; the next one is the exit's.
    const wxString uiFile = wxString::FromUTF8(user.settings + "/ORLIX_ui.ini");
    ASSERT_TRUE(wxRemoveFile(uiFile));
    SendDeleteWindow(window);
    int status = -1;
    ASSERT_TRUE(program.WaitForExit(30000, &status))
        << ::testing::PrintToString(ShownWindowsOf(program.Pid())) << "\n"
        << ReadFileText(user.LogFile());
    EXPECT_EQ(0, status);
    IniGroups ui = ParseIniText(ReadFileText(uiFile));
    EXPECT_TRUE(ui.count("GSWindow"));
    // The run's empty tray is not the stored source.
    EXPECT_EQ("Iso", ui[""]["CdvdSource"]);
    IniGroups vm = ParseIniText(ReadFileText(wxString::FromUTF8(user.settings + "/ORLIX_vm.ini")));
    ASSERT_TRUE(vm.count("EmuCore/Gamefixes"));
    for (const auto& fix : vm["EmuCore/Gamefixes"])
        EXPECT_EQ("disabled", fix.second) << fix.first;
}

// What is in a folder, all the way down (find's list, the folder itself left out).
std::string FolderContents(const std::string& folder) {
    return RunTool({"/usr/bin/find", folder, "-mindepth", "1"});
}

// Without a reachable display the start script boots the test ROM on an Xvfb of its own,
// prints the program's log as it grows and ends after the ROM's last line with the
// program's status; it leaves nothing behind in the home or the temporary folder.
TEST(RunScript, WithoutADisplayItBootsTheTestRomAndEndsByItself) {
    const struct {
        const char* what;
        std::vector<std::string> display;
    } cases[] = {
        {"DISPLAY unset", {"-u", "DISPLAY"}},
        {"DISPLAY unreachable", {"DISPLAY=:59999"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home, temp;
        std::vector<std::string> argv = {"/usr/bin/env"};
        argv.insert(argv.end(), c.display.begin(), c.display.end());
        argv.insert(argv.end(), {"HOME=" + home.Path(), "TMPDIR=" + temp.Path(),
                                 "ORLIX_SKIP_BUILD=1", "ORLIX_BUILD_DIR=" ORLIX_BUILD_TREE,
                                 "/bin/bash", ORLIX_SOURCE_DIR "/scripts/run.sh"});
        int status = -1;
        const std::string output = RunTool(argv, &status);
        EXPECT_EQ(0, status) << output;
        const std::string first = "Orlix test ROM: the EE runs from reset\n";
        const std::string last = "Orlix test ROM: done.\n";
        const size_t firstAt = output.find(first);
        ASSERT_NE(std::string::npos, firstAt) << output;
        // The log's lines as they are in the file, up to the ROM's last line, which ends it.
        EXPECT_NE(std::string::npos, output.find("Plugins loaded successfully.\n"));
        ASSERT_GE(output.size(), last.size());
        EXPECT_EQ(last, output.substr(output.size() - last.size()));
        EXPECT_LT(firstAt, output.size() - last.size());
        EXPECT_EQ("", FolderContents(home.Path()));
        EXPECT_EQ("", FolderContents(temp.Path()));
    }
}

// With a reachable display (the test's own) the script starts the program itself with the
// user's arguments: here one it refuses, so that it ends at once.
TEST(RunScript, WithADisplayTheProgramGetsTheArguments) {
    TempFolder home;
    int status = -1;
    const std::string output =
        RunTool({"/bin/bash", "-c", "exec 2>&1; exec \"$@\"", "run", "/usr/bin/env",
                 "HOME=" + home.Path(), "ORLIX_SKIP_BUILD=1", "ORLIX_BUILD_DIR=" ORLIX_BUILD_TREE,
                 "/bin/bash", ORLIX_SOURCE_DIR "/scripts/run.sh", "--nosuchswitch"},
                &status);
    EXPECT_NE(0, status);
    EXPECT_NE(std::string::npos, output.find("Unknown long option 'nosuchswitch'")) << output;
    EXPECT_EQ(std::string::npos, output.find("Orlix test ROM")) << output;
}

} // namespace
