// The program log window of the real program, seen from outside through the X server: its
// title, its colours on the screen, the keyboard reaching its menus, the log file beside it,
// and the window manager's close request hiding it.

#include "GuiTest.h"
#include "WindowCloseRequest.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Plugin(const char* kind) {
    return std::string(ORLIX_PLUGINS_DIR "/libOrlix") + kind + ".so";
}

// The X id of the top-level window with that name; 0 while there is none.
unsigned long FindWindow(const std::string& name) {
    int status = -1;
    const std::string out = RunTool({"xwininfo", "-name", name}, &status);
    const size_t at = out.find("Window id: ");
    if (status != 0 || at == std::string::npos) return 0;
    return std::stoul(out.substr(at + 11), nullptr, 16);
}

std::string MapState(unsigned long window) {
    const std::string out = RunTool({"xwininfo", "-id", std::to_string(window)});
    const size_t at = out.find("Map State: ");
    return at == std::string::npos ? "" : out.substr(at + 11, out.find('\n', at) - at - 11);
}

// The colour most of a region of the window shows, as "r,g,b".
std::string DominantColour(unsigned long window, const std::string& region) {
    const wxString shot = Screenshot(L"pixels", window);
    if (shot.empty()) return "";
    const std::string out = RunTool({"convert", std::string(shot.utf8_str()), "-crop", region,
                                     "+repage", "-format", "%c", "histogram:info:-"});
    long best = -1;
    std::string colour;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const long count = std::atol(line.c_str());
        const size_t open = line.find('('), close = line.find(')');
        if (open == std::string::npos || close == std::string::npos || count <= best) continue;
        best = count;
        colour = line.substr(open + 1, close - open - 1);
    }
    return colour;
}

int VisibleMenus() {
    const std::string out =
        RunTool({"xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--classname", "orlix"});
    return int(std::count(out.begin(), out.end(), '\n'));
}

// The main frame is titled with the program's name and version ("ORLIX  0.9...").
bool MainFrameShown() {
    return !RunTool({"xdotool", "search", "--onlyvisible", "--name", "^ORLIX  [0-9]"}).empty();
}

void Keys(unsigned long window, const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"xdotool", "key", "--window", std::to_string(window)};
    argv.insert(argv.end(), keys.begin(), keys.end());
    RunTool(argv);
}

// The real program with its log shown and the project's plugins, in a home of its own; the
// log window found, shown and holding the plugins' load, and the start-up ended with the
// main frame shown.
class LogProgram {
public:
    explicit LogProgram(const std::string& answers)
        : emuLog(home.Path() + "/ORLIX/logs/emuLog.txt"),
          program({ORLIX_PROGRAM, "--console", "--gs=" + Plugin("GS"), "--pad=" + Plugin("PAD"),
                   "--spu2=" + Plugin("SPU2"), "--cdvd=" + Plugin("CDVD"), "--usb=" + Plugin("USB"),
                   "--fw=" + Plugin("FW"), "--dev9=" + Plugin("DEV9")},
                  {{"HOME", home.Path()},
                   {"XDG_CONFIG_HOME", home.Path() + "/.config"},
                   {"ORLIX_DIALOG_ANSWERS", answers + ";ORLIX First Time Configuration=5100"}}) {}

    // False (with the test's failure) when the window does not come up.
    bool WaitUntilShown() {
        if (!RunLoopUntil([&] { return (window = FindWindow("ORLIX Program Log")) != 0; }, 60000))
            return false;
        if (!RunLoopUntil(
                [&] {
                    return ReadBytes(emuLog).find("Plugins loaded successfully.\r\n") !=
                           std::string::npos;
                },
                60000))
            return false;
        if (!RunLoopUntil([&] { return MapState(window) == "IsViewable"; }, 30000)) return false;
        // The main frame comes last, after the start-up's notices: while a notice is modal,
        // the toolkit drops close requests and keys meant for the other windows.
        return RunLoopUntil([&] { return MainFrameShown(); }, 30000);
    }

    // Ends the program by its termination signal; the settings it saved on the way.
    std::string EndAndReadUiSettings() {
        program.Signal(SIGTERM);
        int status = -1;
        EXPECT_TRUE(program.WaitForExit(60000, &status));
        EXPECT_EQ(status, 0);
        return ReadBytes(home.Path() + "/ORLIX/inis/ORLIX_ui.ini");
    }

    TempFolder home;
    const std::string emuLog;
    ChildProgram program;
    unsigned long window = 0;
};

TEST(ProgramLogProgram, TheRealProgramShowsItsLogInBothThemes) {
    TempFolder files;
    const std::string saved = files.Path() + "/saved.txt";
    LogProgram run("*=5100;FileDialog=" + saved);
    ASSERT_TRUE(run.WaitUntilShown());
    const unsigned long window = run.window;
    Screenshot(L"log-window", window);

    // The middle of the text area, right of most lines: its background dominates.
    const std::string region = "200x150+400+200";
    EXPECT_TRUE(
        RunLoopUntil([&] { return DominantColour(window, region) == "230,235,242"; }, 30000))
        << DominantColour(window, region);

    // Log, Appearance, then the sixth item of the submenu: "Dark theme". Each menu is
    // waited for before the keys that act in it.
    RunTool({"xdotool", "windowfocus", "--sync", std::to_string(window)});
    // The menus are counted among the program's shown windows, the log and the main frame
    // already among them.
    const int before = VisibleMenus();
    Keys(window, {"alt+l"});
    ASSERT_TRUE(RunLoopUntil([&] { return VisibleMenus() > before; }, 30000));
    Keys(window, {"Down", "Down", "Right"});
    ASSERT_TRUE(RunLoopUntil([&] { return VisibleMenus() > before + 1; }, 30000));
    Keys(window, {"Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(RunLoopUntil([&] { return DominantColour(window, region) == "24,24,24"; }, 30000))
        << DominantColour(window, region);
    Screenshot(L"dark-theme", window);

    // The window holds the same line: saved through its own menu.
    ASSERT_TRUE(RunLoopUntil([&] { return VisibleMenus() == before; }, 30000));
    Keys(window, {"alt+l"});
    ASSERT_TRUE(RunLoopUntil([&] { return VisibleMenus() > before; }, 30000));
    Keys(window, {"s"});
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            return ReadBytes(saved).find("Plugins loaded successfully.\r\n") != std::string::npos;
        },
        30000));

    const std::string ini = run.EndAndReadUiSettings();
    const size_t section = ini.find("[ProgramLog]");
    ASSERT_NE(section, std::string::npos) << ini;
    EXPECT_NE(ini.find("Theme=Dark", section), std::string::npos) << ini;
}

// The close request comes to a log window whose menus were never opened: a request sent
// while the toolkit still ends a menu's grab may be dropped.
TEST(ProgramLogProgram, TheCloseRequestHidesTheWindowAndTheSettingsKeepIt) {
    if (!CloseRequestTestsWanted())
        GTEST_SKIP() << "a close request is at times not acted on under load";
    LogProgram run("*=5100");
    ASSERT_TRUE(run.WaitUntilShown());

    SendDeleteWindow(std::to_string(run.window));
    EXPECT_TRUE(RunLoopUntil([&] { return MapState(run.window) == "IsUnMapped"; }, 30000))
        << RunTool({"xwininfo", "-root", "-tree"}) << "\n"
        << ReadBytes(run.emuLog);
    EXPECT_NE(FindWindow("ORLIX Program Log"), 0u) << "hidden, not destroyed";

    const std::string ini = run.EndAndReadUiSettings();
    const size_t section = ini.find("[ProgramLog]");
    ASSERT_NE(section, std::string::npos) << ini;
    EXPECT_NE(ini.find("Visible=disabled", section), std::string::npos) << ini;
}

} // namespace
