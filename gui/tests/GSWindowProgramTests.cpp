// The real program with its GS window: a new user's home seeded with the build-time test ROM
// and the project's plugins, "orlix --nodisc" with the GUI. Read and driven through the X
// tools as a user would: the title, the plugin's picture, the panel's place and real keys.

#include "GuiTest.h"
#include "SeededUser.h"
#include "SettingsTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

const char* const TitlePattern =
    "^Orlix GS \\| (Interlaced|Progressive) \\((frame|field)\\) \\| Limiter: (Normal|None) \\| "
    "fps: +[0-9]+\\.[0-9]{2} \\| EE: +[0-9]+% \\| GS: +[0-9]+% \\| UI: +[0-9]+%$";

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
    EXPECT_EQ("srgb(32,128,192)", Trim(RunTool({"convert", shot.utf8_string(), "-format",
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

} // namespace
