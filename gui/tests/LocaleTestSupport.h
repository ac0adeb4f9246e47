#pragma once

// What the language tests share: compiled locales and catalogues made with the system's own
// tools, and the locale state each test starts from and ends with.

#include "GuiTest.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/intl.h>

// A folder holding locales compiled by localedef under "locales" (for LOCPATH) and catalogues
// compiled by msgfmt under "<language>/LC_MESSAGES/<domain>.mo".
class CompiledLocales {
public:
    struct Catalog {
        std::string language; // the folder's language code, e.g. "fr"
        std::string domain;   // e.g. "orlix_Main"
        std::string entries;  // the .po entries after its header
    };

    CompiledLocales(const std::vector<std::string>& locales, const std::vector<Catalog>& catalogs)
        : m_locales(m_temp.Path() + "/locales") {
        int status = -1;
        RunTool({"mkdir", "-p", m_locales}, &status);
        m_ok = status == 0;
        for (const std::string& locale : locales) {
            RunTool({"localedef", "-i", locale, "-f", "UTF-8", m_locales + "/" + locale + ".UTF-8"},
                    &status);
            // localedef reports warnings of the system's own sources with status 1.
            m_ok = m_ok && (status == 0 || status == 1);
        }
        for (const Catalog& catalog : catalogs) {
            const std::string folder = Root() + "/" + catalog.language + "/LC_MESSAGES";
            const std::string po = Root() + "/" + catalog.language + "-" + catalog.domain + ".po";
            std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                              << catalog.entries;
            RunTool({"mkdir", "-p", folder}, &status);
            m_ok = m_ok && status == 0;
            RunTool({"msgfmt", "-o", folder + "/" + catalog.domain + ".mo", po}, &status);
            m_ok = m_ok && status == 0;
        }
    }
    bool Ok() const { return m_ok; }
    const std::string& Root() const { return m_temp.Path(); }
    const std::string& Locales() const { return m_locales; }

private:
    TempFolder m_temp;
    const std::string m_locales;
    bool m_ok = false;
};

// Each test starts on the operating system's "C" locale, and the locales it installs go
// with it (the toolkit restores the one before each), as does a LOCPATH it set.
class CLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LANG", "C", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANGUAGE");
        m_first = wxGetLocale();
    }
    void TearDown() override {
        while (wxGetLocale() && wxGetLocale() != m_first)
            delete wxGetLocale();
        unsetenv("LOCPATH");
    }

private:
    wxLocale* m_first = nullptr;
};
