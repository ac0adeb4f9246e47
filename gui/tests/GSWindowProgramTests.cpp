// The real program with its GS window: a new user's home seeded with the build-time test ROM
// and the project's plugins, "orlix --nodisc" with the GUI. Read and driven through the X
// tools as a user would: the title, the plugin's picture, the panel's place, real keys and the
// screen saver.

#include "GuiTest.h"
#include "SeededUser.h"
#include "SettingsTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Last: the X11 headers define plain names (None, True, Status ...) as macros.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

const char* const TitlePattern =
    "^Orlix GS \\| (Interlaced|Progressive) \\((frame|field)\\) \\| Limiter: (Normal|None) \\| "
    "fps: +[0-9]+\\.[0-9]{2} \\| EE: +[0-9]+% \\| GS: +[0-9]+% \\| UI: +[0-9]+%$";

// The colour the project's GS plugin fills its window with.
const char* const PluginFill = "srgb(32,128,192)";

double Fps(const std::string& title) {
    const size_t at = title.find("fps: ");
    return at == std::string::npos ? 0.0 : std::atof(title.c_str() + at + 5);
}

// The running program and its GS window.
class GsWindowProgram : public testing::Test {
protected:
    void SetUp() override {
        if (std::string(ORLIX_TEST_ROM_SETTINGS).empty())
            GTEST_SKIP() << "the test ROM is not built (no mipsel tools)";
        SeedSettings();
        if (HasFatalFailure()) return;
        m_program = std::make_unique<ChildProgram>(
            std::vector<std::string>{ORLIX_PROGRAM, "--nodisc", "--cfgpath=" + m_user.settings},
            m_user.Env());
        std::string id;
        ASSERT_TRUE(RunLoopUntil(
            [&] {
                id = Trim(RunTool({"xdotool", "search", "--onlyvisible", "--name", "^Orlix GS"}));
                return !id.empty();
            },
            60000))
            << Log();
        m_window = id.substr(0, id.find('\n'));
    }
    void TearDown() override {
        if (!m_program) return;
        m_program->Signal(SIGTERM);
        int status = -1;
        EXPECT_TRUE(m_program->WaitForExit(60000, &status));
        EXPECT_EQ(0, status);
    }

    // Settings of the test's own, written before the program starts.
    virtual void SeedSettings() {}

    std::string Log() const { return ReadFileText(m_user.LogFile()); }
    std::string Title() const {
        const std::string line = RunTool({"xprop", "-id", m_window, "WM_NAME"});
        const size_t open = line.find('"'), close = line.rfind('"');
        return open == std::string::npos || close <= open ? ""
                                                          : line.substr(open + 1, close - open - 1);
    }
    bool TitleBecomes(const std::function<bool(const std::string&)>& ok) {
        std::string title;
        const bool seen = RunLoopUntil(
            [&] {
                title = Title();
                return ok(title);
            },
            60000);
        EXPECT_TRUE(seen) << title;
        return seen;
    }
    bool TitleHas(const std::string& part) {
        return TitleBecomes(
            [&](const std::string& t) { return t.find(part) != std::string::npos; });
    }
    bool LogHas(const std::string& line) {
        std::string log;
        const bool seen = RunLoopUntil(
            [&] {
                log = Log();
                return log.find(line) != std::string::npos;
            },
            60000);
        EXPECT_TRUE(seen) << line << "\n" << log;
        return seen;
    }
    // The panel: the GS window's child of the given size (xwininfo's tree line).
    bool PanelIs(const std::string& geometry) {
        std::string tree;
        const bool seen = RunLoopUntil(
            [&] {
                tree = RunTool({"xwininfo", "-tree", "-id", m_window});
                return tree.find(geometry) != std::string::npos;
            },
            30000);
        EXPECT_TRUE(seen) << geometry << "\n" << tree;
        return seen;
    }
    // X gives a client the keys of a window it selects them on only while the pointer is
    // there and the window's top level has the focus.
    void Key(const std::string& keys) {
        RunTool({"xdotool", "mousemove", "--window", m_window, "320", "240"});
        RunTool({"xdotool", "windowfocus", m_window});
        RunTool({"xdotool", "key", "--clearmodifiers", keys});
    }

    // The colour of the screen at the panel's centre (the panel fills the 640 x 480 client),
    // from a picture of the whole screen: what covers the window shows there.
    std::string ScreenAtPanelCentre(const wxString& name) {
        const std::string info = RunTool({"xwininfo", "-id", m_window});
        auto field = [&](const char* label) {
            const size_t at = info.find(label);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
        };
        const int x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
        EXPECT_GE(x, 0) << info;
        EXPECT_GE(y, 0) << info;
        const wxString shot = Screenshot(name);
        EXPECT_FALSE(shot.empty());
        const std::string at =
            "%[pixel:p{" + std::to_string(x + 320) + "," + std::to_string(y + 240) + "}]";
        return Trim(RunTool({"convert", shot.utf8_string(), "-format", at, "info:"}));
    }

    SeededUser m_user;
    std::unique_ptr<ChildProgram> m_program;
    std::string m_window;
};

TEST_F(GsWindowProgram, TheWindowShowsThePluginsPictureTheFrameRateAndKeepsItsAspect) {
    ASSERT_TRUE(TitleBecomes([](const std::string& t) { return Fps(t) > 0.0; }));
    const std::string title = Title();
    EXPECT_TRUE(std::regex_match(title, std::regex(TitlePattern))) << title;

    const wxString shot = Screenshot(L"gs-window", std::stoul(m_window, nullptr, 0));
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(PluginFill, Trim(RunTool({"convert", shot.utf8_string(), "-format",
                                        "%[pixel:p{320,240}]", "info:"})));

    RunTool({"xdotool", "windowsize", m_window, "1000", "600"});
    PanelIs("800x600+100+0");
}

TEST_F(GsWindowProgram, RealKeysOnThePanelRunTheCommands) {
    ASSERT_TRUE(TitleBecomes([](const std::string& t) { return Fps(t) > 0.0; }));
    Key("Tab");
    TitleHas("Limiter: Turbo");
    Key("shift+Tab");
    TitleHas("Limiter: Slomo");
    Key("F4");
    LogHas("(FrameLimiter) DISABLED.");
    TitleHas("Limiter: None");
    Key("F2");
    LogHas(" > Selected savestate slot 1");
}

TEST_F(GsWindowProgram, F1SavesTheSlotIntoAnArchiveAndASecondF1WhilePendingIsRefused) {
    ASSERT_TRUE(TitleBecomes([](const std::string& t) { return Fps(t) > 0.0; }));
    Key("F2");
    LogHas(" > Selected savestate slot 1");
    // Both presses reach the program in one poll of the PAD.
    RunTool({"xdotool", "mousemove", "--window", m_window, "320", "240"});
    RunTool({"xdotool", "windowfocus", m_window});
    RunTool({"xdotool", "key", "--clearmodifiers", "--delay", "0", "F1", "F1"});
    LogHas("Saving savestate to slot 1...");
    LogHas("Load or save action is already pending.");

    const std::string folder = m_user.home + "/ORLIX/sstates";
    std::string archive;
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            const std::string list = RunTool({"/bin/ls", folder});
            const size_t at = list.find(".01.jzq\n");
            if (at == std::string::npos) return false;
            archive = folder + "/" + list.substr(0, at + 7).substr(list.rfind('\n', at) + 1);
            int status = -1;
            RunTool({"unzip", "-tq", archive}, &status);
            return status == 0;
        },
        60000))
        << RunTool({"/bin/ls", "-l", folder});
}

TEST_F(GsWindowProgram, EscapeSuspendsTheMachineAndHidesTheWindow) {
    ASSERT_TRUE(TitleBecomes([](const std::string& t) { return Fps(t) > 0.0; }));
    Key("Escape");
    std::string info;
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            info = RunTool({"xwininfo", "-id", m_window});
            return info.find("IsUnMapped") != std::string::npos;
        },
        60000))
        << info;
    // Suspended: the machine's plugins are closed.
    LogHas("Plugins closed successfully.");
}

TEST_F(GsWindowProgram, AltReturnSwitchesToFullscreenAndSavesIt) {
    ASSERT_TRUE(TitleBecomes([](const std::string& t) { return Fps(t) > 0.0; }));
    Key("alt+Return");
    LogHas("(gsFrame) Switching to Fullscreen mode...");
    const wxString ui = wxString::FromUTF8(m_user.settings + "/ORLIX_ui.ini");
    std::string window;
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            window = ParseIniText(ReadFileText(ui))["GSWindow"]["IsFullscreen"];
            return window == "enabled";
        },
        60000))
        << window;
}

// ---- the screen saver ----

// The X server's screen saver as XScreenSaverQueryInfo tells it (`xset q` shows only the
// settings, never whether the saver is on), and the server's idle time: the time since the
// last input, keys and pointer moves by XTest included.
struct SaverState {
    bool on = false;
    unsigned long idleMs = 0;
};

SaverState QuerySaver() {
    SaverState state;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return state;
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
        if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
            state.on = info->state == ScreenSaverOn;
            state.idleMs = info->idle;
        }
        XFree(info);
    }
    XCloseDisplay(display);
    return state;
}

// No window has the keyboard focus any more (not a user's input: the idle time goes on).
void FocusNowhere() {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, display);
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

bool FocusIsNowhere() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window focus = 1;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XCloseDisplay(display);
    return focus == None;
}

// The program with the test display's saver set to come on after 2 s of no input, without
// blanking, so that it tiles the root's pattern over the screen; the developer log shows
// when the panel refuses the saver. The display's own saver settings are put back after.
class ScreenSaverProgram : public GsWindowProgram {
protected:
    virtual bool PanelRefusesSaver() const = 0;

    void SeedSettings() override {
        const wxString ui = wxString::FromUTF8(m_user.settings + "/ORLIX_ui.ini");
        WriteFileText(
            ui, ReadFileText(ui) + "[ConsoleLogSources]\nDevel=enabled\n[GSWindow]\n" +
                    "DisableScreenSaver=" + (PanelRefusesSaver() ? "enabled" : "disabled") + "\n");
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, display);
        XGetScreenSaver(display, &m_saved.timeout, &m_saved.interval, &m_saved.blanking,
                        &m_saved.exposures);
        XCloseDisplay(display);
        m_saverSet = true;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"xset", "s", "2", "2"}, {"xset", "s", "noblank"}}) {
            int status = -1;
            RunTool(args, &status);
            ASSERT_EQ(0, status) << "xset (x11-xserver-utils) is needed";
        }
    }
    void TearDown() override {
        GsWindowProgram::TearDown();
        if (!m_saverSet) return;
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, display);
        XSetScreenSaver(display, m_saved.timeout, m_saved.interval, m_saved.blanking,
                        m_saved.exposures);
        XResetScreenSaver(display);
        XCloseDisplay(display);
    }

    // The pointer on the panel (an input: the idle time starts again) and the focus on the
    // GS window, as a user gives it.
    void FocusPanel() {
        RunTool({"xdotool", "mousemove", "--window", m_window, "320", "240"});
        RunTool({"xdotool", "windowfocus", "--sync", m_window});
    }
    bool SaverComesOn() {
        return RunLoopUntil([] { return QuerySaver().on; }, 30000);
    }

    // The display's saver settings before the test.
    struct {
        int timeout, interval, blanking, exposures;
    } m_saved = {};
    bool m_saverSet = false;
};

class RefusingScreenSaverProgram : public ScreenSaverProgram {
    bool PanelRefusesSaver() const override { return true; }
};
class AllowingScreenSaverProgram : public ScreenSaverProgram {
    bool PanelRefusesSaver() const override { return false; }
};

const char* const RefusedLine = "Omg Screensaver adverted!";

TEST_F(RefusingScreenSaverProgram, TheFocusedPanelKeepsTheSaverOffUntilTheFocusLeavesIt) {
    ASSERT_TRUE(TitleBecomes([](const std::string& t) { return Fps(t) > 0.0; }));
    FocusPanel();
    ASSERT_TRUE(LogHas(RefusedLine));
    // Twice the saver's timeout without input, all of it after the refusal (a loaded
    // machine may take longer than the timeout to act on the focus).
    RunTool({"xdotool", "mousemove", "--window", m_window, "330", "250"});
    SaverState state;
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            state = QuerySaver();
            return state.on || state.idleMs >= 4000;
        },
        30000));
    EXPECT_FALSE(state.on) << "idle " << state.idleMs << " ms";
    EXPECT_EQ(PluginFill, ScreenAtPanelCentre(L"saver-refused"));

    // The refusal ends with the focus (the server counts its idle time anew from there), and
    // the GS window leaves the focus where the user put it.
    FocusNowhere();
    ASSERT_TRUE(SaverComesOn()) << "idle " << QuerySaver().idleMs << " ms";
    EXPECT_TRUE(FocusIsNowhere());
    EXPECT_NE(PluginFill, ScreenAtPanelCentre(L"saver-on-after-focus-left"));
}

TEST_F(AllowingScreenSaverProgram, TheSaverComesOnOverTheFocusedPanel) {
    ASSERT_TRUE(TitleBecomes([](const std::string& t) { return Fps(t) > 0.0; }));
    FocusPanel();
    ASSERT_TRUE(SaverComesOn()) << "idle " << QuerySaver().idleMs << " ms";
    EXPECT_NE(PluginFill, ScreenAtPanelCentre(L"saver-on-over-the-panel"));
    EXPECT_EQ(std::string::npos, Log().find(RefusedLine));
}

} // namespace
