// The real program with its GS window: a home seeded with a boot ROM of the project's own
// and the project's plugins, "orlix --nodisc" with the GUI. Read through the X tools, as a
// user would see it.

#include "GuiTest.h"

#include "BootRomSupport.h"
#include "SettingsTestSupport.h"

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The program, its home and the X window of its GS window.
class GsProgram {
public:
    GsProgram() : inis(home.Path() + "/ORLIX/inis") {}

    std::vector<std::pair<std::string, std::string>> Env() const {
        return {{"HOME", home.Path()},
                {"XDG_CONFIG_HOME", home.Path() + "/.config"},
                {"ORLIX_DIALOG_ANSWERS", "ORLIX Recompiler Error(s)=5100"}};
    }

    // A first start settles the folders and writes the settings files; then the ROM and the
    // plugins are named in them.
    bool Seed() {
        {
            ChildProgram first({ORLIX_PROGRAM}, Env());
            if (!RunLoopUntil([&] { return FileExists(wxString::FromUTF8(inis + "/ORLIX_vm.ini")); },
                              60000))
                return false;
            first.Signal(SIGTERM);
            int status = -1;
            if (!first.WaitForExit(60000, &status) || status != 0) return false;
        }
        const std::string rom = home.Path() + "/ORLIX/rom.bin";
        const std::vector<u8> image = BootRomImage(BootLoop);
        std::ofstream(rom, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        std::string ui = ReadFileText(wxString::FromUTF8(inis + "/ORLIX_ui.ini"));
        auto set = [&](const std::string& key, const std::string& value) {
            const std::string from = "\n" + key + "=Please Configure\n";
            const size_t at = ui.find(from);
            if (at == std::string::npos) return false;
            ui.replace(at, from.size(), "\n" + key + "=" + value + "\n");
            return true;
        };
        for (int pid = 0; pid < PluginId_Count; ++pid)
            if (!set(PluginKinds[pid].shortname,
                     OwnPluginFile(PluginKinds[pid].shortname).utf8_string()))
                return false;
        if (!set("BIOS", rom)) return false;
        std::ofstream(inis + "/ORLIX_ui.ini") << ui;
        return true;
    }

    void Start() { program = std::make_unique<ChildProgram>(
                       std::vector<std::string>{ORLIX_PROGRAM, "--nodisc"}, Env()); }

    // The GS window's X id once it is mapped; empty when it did not appear.
    std::string FindWindow() {
        std::string id;
        RunLoopUntil(
            [&] {
                id = Trim(RunTool({"xdotool", "search", "--onlyvisible", "--name", "^Orlix GS"}));
                return !id.empty();
            },
            20000);
        return id.substr(0, id.find('\n'));
    }
    std::string Title(const std::string& window) {
        const std::string line = RunTool({"xprop", "-id", window, "WM_NAME"});
        const size_t open = line.find('"'), close = line.rfind('"');
        return open == std::string::npos || close <= open ? "" : line.substr(open + 1, close - open - 1);
    }
    bool WaitForTitle(const std::string& window, const std::function<bool(const std::string&)>& ok,
                      std::string* last = nullptr) {
        std::string title;
        const bool seen = RunLoopUntil(
            [&] {
                title = Title(window);
                return ok(title);
            },
            60000);
        if (last) *last = title;
        return seen;
    }
    std::string Log() const {
        return ReadFileText(wxString::FromUTF8(home.Path() + "/ORLIX/logs/emuLog.txt"));
    }
    bool Stop() {
        program->Signal(SIGTERM);
        int status = -1;
        return program->WaitForExit(60000, &status) && status == 0;
    }

    TempFolder home;
    std::string inis;
    std::unique_ptr<ChildProgram> program;
};

const char* const TitlePattern =
    "^Orlix GS \\| (Interlaced|Progressive) \\((frame|field)\\) \\| Limiter: (Normal|None) \\| "
    "fps: +[0-9]+\\.[0-9]{2} \\| EE: +[0-9]+% \\| GS: +[0-9]+% \\| UI: +[0-9]+%$";

double Fps(const std::string& title) {
    const size_t at = title.find("fps: ");
    return at == std::string::npos ? 0.0 : std::atof(title.c_str() + at + 5);
}

TEST(GsWindowProgram, TheWindowShowsThePluginsPictureAndTheFrameRateAndKeepsItsAspect) {
    GsProgram gs;
    ASSERT_TRUE(gs.Seed());
    gs.Start();
    const std::string window = gs.FindWindow();
    ASSERT_FALSE(window.empty()) << gs.Log();
    std::string title;
    EXPECT_TRUE(gs.WaitForTitle(
        window, [](const std::string& t) { return Fps(t) > 0.0; }, &title))
        << title;
    EXPECT_TRUE(std::regex_match(title, std::regex(TitlePattern))) << title;

    const wxString shot = Screenshot(L"gs-window", std::stoul(window, nullptr, 0));
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ("srgb(32,128,192)",
              Trim(RunTool({"convert", shot.utf8_string(), "-format", "%[pixel:p{320,240}]",
                            "info:"})));

    RunTool({"xdotool", "windowsize", window, "1000", "600"});
    std::string tree;
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            tree = RunTool({"xwininfo", "-tree", "-id", window});
            return tree.find("800x600+100+0") != std::string::npos;
        },
        30000))
        << tree;
    EXPECT_TRUE(gs.Stop());
}

} // namespace
