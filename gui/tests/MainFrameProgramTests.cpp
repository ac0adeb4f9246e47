// The real program's main window, driven from outside with real keys: its title, its four
// menus opened by their mnemonics, the disc source chosen by keyboard and the exit command.

#include "GuiTest.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include <wx/regex.h>
#include <wx/string.h>

#include <gtest/gtest.h>

namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The program's windows that are mapped (the popup of an open menu is one of them).
int VisibleWindows() {
    std::istringstream lines(RunTool({"xdotool", "search", "--onlyvisible", "--class", "orlix"}));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += !line.empty();
    return count;
}

void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "20"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    int code = -1;
    RunTool(argv, &code);
    EXPECT_EQ(0, code);
}

TEST(MainFrameProgram, TheRealWindowTakesItsMenusAndCommandsFromTheKeyboard) {
    TempFolder home;
    // The project's plugins, so that no question about them comes up.
    std::vector<std::string> argv = {"/usr/bin/env", "-C", home.Path(), ORLIX_PROGRAM};
    for (const char* kind : {"gs", "pad", "spu2", "cdvd", "usb", "fw", "dev9"}) {
        std::string name = kind;
        for (char& c : name)
            c = char(toupper(c));
        argv.push_back(std::string("--") + kind + "=" + ORLIX_PLUGINS_DIR + "/libOrlix" + name +
                       ".so");
    }
    ChildProgram program(argv, {{"HOME", home.Path()},
                                {"XDG_CONFIG_HOME", home.Path() + "/.config"},
                                {"ORLIX_DIALOG_ANSWERS", "ORLIX Recompiler Error(s)=5100;ORLIX First Time Configuration=5100"}});
    const std::string log = home.Path() + "/ORLIX/logs/emuLog.txt";
    // Settled: the plugins are loaded (a dialog of the start-up would take the focus).
    ASSERT_TRUE(RunLoopUntil(
        [&] { return ReadText(log).find("Plugins loaded successfully.") != std::string::npos; },
        60000));
    std::string window;
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            window = Trimmed(RunTool({"xdotool", "search", "--onlyvisible", "--name", "^ORLIX  "}));
            return !window.empty() && window.find('\n') == std::string::npos;
        },
        60000));

    const wxString name =
        wxString::FromUTF8(RunTool({"xprop", "-id", window, "_NET_WM_NAME"}).c_str());
    wxRegEx quoted(L"= \"(.*)\"", wxRE_EXTENDED);
    ASSERT_TRUE(quoted.Matches(name)) << name;
    const wxString title = quoted.GetMatch(name, 1);
    EXPECT_TRUE(wxRegEx(L"^ORLIX  [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+ \\(svn\\)  "
                        L"[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}$",
                        wxRE_EXTENDED)
                    .Matches(title))
        << title;

    // Keys go to the focused window (there is no window manager to give it the focus).
    int code = -1;
    RunTool({"xdotool", "windowfocus", "--sync", window}, &code);
    ASSERT_EQ(0, code);
    const int closed = VisibleWindows();
    for (const char* key : {"s", "v", "c", "m"}) {
        SCOPED_TRACE(key);
        Keys({std::string("alt+") + key});
        ASSERT_TRUE(RunLoopUntil([&] { return VisibleWindows() > closed; }, 60000));
        EXPECT_FALSE(Screenshot(wxString(L"menu-") + key).empty());
        Keys({"Escape"});
        ASSERT_TRUE(RunLoopUntil([&] { return VisibleWindows() == closed; }, 60000));
    }

    // CD&VD opens on "Iso Selector": four steps down is "No disc".
    Keys({"alt+v"});
    ASSERT_TRUE(RunLoopUntil([&] { return VisibleWindows() > closed; }, 60000));
    Keys({"Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(RunLoopUntil([&] { return VisibleWindows() == closed; }, 60000));
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            return ReadText(log).find("(CdvdSource) HotSwapping CDVD source types from Iso to "
                                      "NoDisc.") != std::string::npos;
        },
        60000));
    EXPECT_FALSE(Screenshot(L"no-disc").empty());

    // "Exit" is the System menu's last item.
    Keys({"alt+s"});
    ASSERT_TRUE(RunLoopUntil([&] { return VisibleWindows() > closed; }, 60000));
    Keys({"Up", "Return"});
    int status = -1;
    ASSERT_TRUE(program.WaitForExit(60000, &status));
    EXPECT_EQ(0, status);
    const std::string ui = ReadText(home.Path() + "/ORLIX/inis/ORLIX_ui.ini");
    EXPECT_NE(std::string::npos, ui.find("\nCdvdSource=NoDisc\n")) << ui;
}

} // namespace
