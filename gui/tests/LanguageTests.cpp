// The interface language: the operating system's English loads no catalog; a language
// whose locale the system has and of whose catalogs only one is installed is accepted; a
// locale the system lacks, and a name that is no canonical name, are refused.

#include "GuiTest.h"
#include "LocaleTestSupport.h"

#include "App.h"
#include "CapturedConsole.h"
#include "Languages.h"

#include "System/ProgramFolder.h"

#include <cstdlib>
#include <fstream>
#include <memory>

#include <wx/intl.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

namespace {

bool HasLineContaining(const CapturedConsole& console, const wxString& text) {
    for (const wxString& line : console.Lines())
        if (line.Contains(text)) return true;
    return false;
}

int CountLinesContaining(const CapturedConsole& console, const wxString& text) {
    int count = 0;
    for (const wxString& line : console.Lines())
        count += line.Contains(text);
    return count;
}

// Compiled de_DE and fr_FR locales, only the "orlix_Tertiary" catalog for German and only
// "orlix_Main" for French. The German catalog translates one message of the system.
const char GermanEntries[] =
    "msgid \"Portable mode error - %s\"\nmsgstr \"Portabler Modus: Fehler - %s\"\n";

class GermanFixture : public CompiledLocales {
public:
    GermanFixture()
        : CompiledLocales({"de_DE", "fr_FR"}, {{"de", "orlix_Tertiary", GermanEntries},
                                               {"fr", "orlix_Main", GermanEntries}}) {}
};

using Languages = CLocaleTest;

TEST_F(Languages, TheSystemsEnglishIsKeptWithoutACatalog) {
    CapturedConsole console;
    EXPECT_TRUE(SetLanguage(wxEmptyString, wxLANGUAGE_DEFAULT));
    ASSERT_NE(wxGetLocale(), nullptr);
    EXPECT_EQ(wxLocale::GetSystemLanguage(), wxLANGUAGE_ENGLISH_US);
    // "default" with the system's id is the same language: nothing new is installed.
    wxLocale* const english = wxGetLocale();
    EXPECT_TRUE(SetLanguage(L"default", wxLANGUAGE_DEFAULT));
    EXPECT_EQ(wxGetLocale(), english);
    EXPECT_FALSE(HasLineContaining(console, L"Loading language translation databases"));
    EXPECT_FALSE(HasLineContaining(console, L"not found"));
}

TEST_F(Languages, AGermanLocaleWithOnlyTheTertiaryCatalogIsAcceptedWithTwoMissingLines) {
    GermanFixture german;
    ASSERT_TRUE(german.Ok());
    setenv("LOCPATH", german.Locales().c_str(), 1);
    // The catalogs are found in the working folder of the start.
    const wxString cwd = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(wxString::FromUTF8(german.Root())));
    AddCatalogSearchFolder();
    wxSetWorkingDirectory(cwd);

    CapturedConsole console;
    // Case does not matter in the name; the id names another language.
    EXPECT_TRUE(SetLanguage(L"DE_de", wxLANGUAGE_FRENCH));
    ASSERT_NE(wxGetLocale(), nullptr);
    EXPECT_EQ(wxGetLocale()->GetLanguage(), wxLANGUAGE_GERMAN_GERMANY);
    EXPECT_TRUE(
        console.Contains(L"Loading language translation databases for 'German (Germany)' [de_DE]"))
        << console.Lines().size();
    EXPECT_EQ(
        CountLinesContaining(console, L"not found -- translation dictionary may be incomplete."),
        2);
    EXPECT_TRUE(HasLineContaining(console, L"orlix_Main not found"));
    EXPECT_TRUE(HasLineContaining(console, L"orlix_Iconized not found"));
    EXPECT_EQ(wxGetTranslation(L"Portable mode error - %s"), L"Portabler Modus: Fehler - %s");

    // The list offers the languages with "orlix_Main": French, not German.
    LanguageList list;
    BuildLanguageList(list);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].Id, 0);
    EXPECT_EQ(list[0].CanonicalName, L"default");
    EXPECT_EQ(list[0].EnglishName, L" System Default");
    bool hasUsEnglish = false, hasFrench = false;
    for (const LanguageListEntry& entry : list) {
        hasUsEnglish |= entry.Id == wxLANGUAGE_ENGLISH_US;
        hasFrench |= entry.Id == wxLANGUAGE_FRENCH_FRANCE && entry.CanonicalName == L"fr_FR" &&
                     entry.EnglishName == L"French (France)";
        EXPECT_FALSE(IsGenericLanguageId(entry.Id)) << entry.Id;
        EXPECT_NE(entry.Id, wxLANGUAGE_GERMAN_GERMANY);
    }
    EXPECT_TRUE(hasUsEnglish);
    EXPECT_TRUE(hasFrench);
    // The list leaves the language in force.
    EXPECT_EQ(wxGetLocale()->GetLanguage(), wxLANGUAGE_GERMAN_GERMANY);
}

TEST_F(Languages, ALocaleTheSystemLacksIsRefusedAndTheLanguageStays) {
    wxLocale* const before = wxGetLocale();
    CapturedConsole console;
    EXPECT_FALSE(SetLanguage(L"cy_GB", wxLANGUAGE_DEFAULT));
    EXPECT_TRUE(console.Contains(
        L"SetLanguage: 'Welsh (United Kingdom)' [cy_GB] is not supported by the operating system"))
        << (console.Lines().empty() ? wxString() : console.Lines().back());
    EXPECT_EQ(wxGetLocale(), before);
}

TEST_F(Languages, AnUnknownNameIsRefusedEvenWithAValidId) {
    wxLocale* const before = wxGetLocale();
    CapturedConsole console;
    EXPECT_FALSE(SetLanguage(L"xx_NOPE", wxLANGUAGE_ENGLISH_US));
    EXPECT_TRUE(console.Contains(L"Unrecognized language canonical name 'xx_NOPE'"));
    EXPECT_EQ(wxGetLocale(), before);

    console.Clear();
    EXPECT_FALSE(SetLanguage(wxEmptyString, 99999));
    EXPECT_TRUE(console.Contains(L"Invalid language identifier (wxID=99999)"));
    EXPECT_EQ(wxGetLocale(), before);
}

TEST(LanguageNames, GenericIdsAndTheChineseNames) {
    for (int id : {int(wxLANGUAGE_CHINESE), int(wxLANGUAGE_CHINESE_TRADITIONAL_EXPLICIT),
                   int(wxLANGUAGE_ENGLISH), int(wxLANGUAGE_SERBIAN), int(wxLANGUAGE_SPANISH)})
        EXPECT_TRUE(IsGenericLanguageId(id)) << id;
    EXPECT_FALSE(IsGenericLanguageId(wxLANGUAGE_ENGLISH_US));
    EXPECT_EQ(GetLanguageEnglishName(wxLANGUAGE_CHINESE_TAIWAN), L"Chinese (Traditional, Taiwan)");
    EXPECT_EQ(GetLanguageEnglishName(wxLANGUAGE_CHINESE_HONGKONG),
              L"Chinese (Traditional, Hong Kong)");
    EXPECT_EQ(LanguageListEntry(wxLANGUAGE_GERMAN_GERMANY).CanonicalName, L"de_DE");
    EXPECT_TRUE(LanguageListEntry(99999).CanonicalName.empty());
}

} // namespace

namespace {

// The application's traits put the "Langs" folder beside the program among the catalog
// search places, for the toolkit's own lookups through its standard paths.
TEST(LanguageSearchPlaces, TheApplicationsStandardPathsNameTheLangsFolder) {
    wxAppConsole* const previous = wxAppConsole::GetInstance();
    {
        std::unique_ptr<OrlixApp> app(new OrlixApp());
        wxApp::SetInstance(app.get());
        // The toolkit's entry makes the traits before the start-up.
        app->GetTraits();
        const wxString langs = GetProgramFolder().Combine(wxDirName(L"Langs")).ToString();
        wxStandardPaths& paths = wxStandardPaths::Get();
        EXPECT_EQ(paths.GetResourcesDir(), langs);
        EXPECT_EQ(paths.GetLocalizedResourcesDir(L"de_DE", wxStandardPaths::ResourceCat_Messages),
                  wxDirName(langs).Combine(wxDirName(L"de_DE")).ToString());
        app.reset();
    }
    wxApp::SetInstance(previous);
    wxAppWithHelpers::RecordMainThread();
}

} // namespace
