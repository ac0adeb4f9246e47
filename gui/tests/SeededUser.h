#pragma once

// A new user of the real program: a home whose user store has done its first-time wizard,
// and a settings folder seeded with the build-time test ROM's boot settings (the ROM as the
// BIOS, the project's plugins). The program is run with "--cfgpath=" + settings.

#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// A folder of a new user: a home whose user store has done its wizard, and a settings
// folder seeded with the test ROM's boot settings.
struct SeededUser {
    TempFolder temp;
    std::string home, settings;
    SeededUser() {
        home = temp.Path() + "/home";
        settings = temp.Path() + "/settings";
        int status = -1;
        RunTool({"/bin/mkdir", "-p", home + "/.config/ORLIX", settings}, &status);
        EXPECT_EQ(0, status);
        WriteFileText(wxString::FromUTF8(home + "/.config/ORLIX/usermode.ini"), "RunWizard=0\n");
        RunTool({"/bin/cp", ORLIX_TEST_ROM_SETTINGS, settings + "/ORLIX_ui.ini"}, &status);
        EXPECT_EQ(0, status);
    }
    std::vector<std::pair<std::string, std::string>> Env() const {
        // No recompiler is built: the first start's report lists them; its OK switches them
        // off.
        return {{"HOME", home},
                {"XDG_CONFIG_HOME", home + "/.config"},
                {"ORLIX_DIALOG_ANSWERS", "ORLIX Recompiler Error(s)=5100"}};
    }
    wxString LogFile() const { return wxString::FromUTF8(home + "/ORLIX/logs/emuLog.txt"); }
};
