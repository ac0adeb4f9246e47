#pragma once

// A private home for the settings and folder tests: HOME and XDG_CONFIG_HOME point into a
// fresh temporary folder (so the documents root is <temp>/ORLIX), a default settings
// record is in force, no configuration object is installed and no log file is open. Each
// of these is put back when the scope ends.

#include "AppConfig.h"
#include "ConsoleWriters.h"
#include "GuiTest.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <wx/fileconf.h>

class SettingsHome {
public:
    SettingsHome() : m_oldHome(Env("HOME")), m_oldConfigHome(Env("XDG_CONFIG_HOME")) {
        setenv("HOME", m_temp.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_temp.Path() + "/.config").c_str(), 1);
        Reset();
        g_Conf = std::make_unique<GuiConfig>();
    }
    ~SettingsHome() {
        Reset();
        g_Conf.reset();
        Restore("HOME", m_oldHome);
        Restore("XDG_CONFIG_HOME", m_oldConfigHome);
    }
    SettingsHome(const SettingsHome&) = delete;
    SettingsHome& operator=(const SettingsHome&) = delete;

    const std::string& Path() const { return m_temp.Path(); }
    wxString WxPath() const { return wxString::FromUTF8(m_temp.Path()); }
    // The documents root of this home.
    wxString Documents() const { return WxPath() + L"/ORLIX"; }
    wxString Inis() const { return Documents() + L"/inis"; }

private:
    static std::pair<bool, std::string> Env(const char* name) {
        const char* value = getenv(name);
        return {value != nullptr, value ? value : ""};
    }
    static void Restore(const char* name, const std::pair<bool, std::string>& value) {
        if (value.first)
            setenv(name, value.second.c_str(), 1);
        else
            unsetenv(name);
    }
    void Reset() {
        delete wxConfigBase::Set(nullptr);
        if (FILE* file = emuLog) {
            emuLog = nullptr;
            std::fclose(file);
        }
        SelectConsoleWriter();
        AppOverrides = CommandLineOverrides();
        UserFolders = UserModeFolders();
        RemoveSettingsFile = DefaultRemove();
    }
    static bool (*DefaultRemove())(const wxString&) {
        static bool (*const original)(const wxString&) = RemoveSettingsFile;
        return original;
    }

    TempFolder m_temp;
    std::pair<bool, std::string> m_oldHome;
    std::pair<bool, std::string> m_oldConfigHome;
};

inline std::string ReadFileText(const wxString& path) {
    std::ifstream in(path.fn_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFileText(const wxString& path, const std::string& text) {
    std::ofstream out(path.fn_str(), std::ios::binary);
    out << text;
}

inline bool FileExists(const wxString& path) {
    return wxFileName::FileExists(path);
}

// The groups of an ini text: group ("" for the root) -> key -> value, as the toolkit's
// file configuration writes them.
typedef std::map<std::string, std::map<std::string, std::string>> IniGroups;
inline IniGroups ParseIniText(const std::string& text) {
    IniGroups groups;
    std::string group;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos) groups[group][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return groups;
}
