// The language page of the first-time wizard: which entry it shows for a stored language
// code, what its Apply stores when the switch works or fails, and its button's click
// travelling on to the enclosing window.

#include "GuiTest.h"
#include "LocaleTestSupport.h"
#include "SettingsTestSupport.h"

#include "AppConfig.h"
#include "AppStatusEvents.h"
#include "LanguageSelector.h"

#include <fstream>
#include <memory>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/intl.h>

#include <gtest/gtest.h>

namespace {

// A compiled fr_FR locale (LOCPATH) and the system's main catalog for French, in a folder
// of the catalog search path: French is then offered.
class FrenchFixture {
public:
    FrenchFixture()
        : m_files({"fr_FR"}, {{"fr", "orlix_Main", "msgid \"Apply\"\nmsgstr \"Appliquer\"\n"}}) {
        setenv("LOCPATH", m_files.Locales().c_str(), 1);
        wxLocale::AddCatalogLookupPathPrefix(wxString::FromUTF8(m_files.Root()));
    }
    ~FrenchFixture() { unsetenv("LOCPATH"); }
    bool Ok() const { return m_files.Ok(); }

private:
    CompiledLocales m_files;
};

// Each test starts on the "C" locale with a frame of its own; the locales a switch installs go
// with it.
class LanguagePageTest : public CLocaleTest {
protected:
    void SetUp() override {
        CLocaleTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, L"language page");
    }
    void TearDown() override {
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        CLocaleTest::TearDown();
    }

    SettingsHome home;
    StatusBroadcasters broadcasters;
    wxFrame* frame = nullptr;
};

std::vector<wxString> Entries(const wxComboBox& box) {
    std::vector<wxString> texts;
    for (unsigned i = 0; i < box.GetCount(); ++i)
        texts.push_back(box.GetString(i));
    return texts;
}

TEST_F(LanguagePageTest, WithoutCatalogsOnlyTheDefaultAndUsEnglishAreOffered) {
    LanguagePage* page = new LanguagePage(frame);
    const wxComboBox& box = *page->GetLanguageBox();
    EXPECT_EQ(L"comboBox", box.GetName());
    EXPECT_TRUE(box.HasFlag(wxCB_READONLY));
    EXPECT_EQ((std::vector<wxString>{L" System Default",
                                     wxLocale::GetLanguageName(wxLANGUAGE_ENGLISH_US)}),
              Entries(box));
    EXPECT_EQ(0, box.GetSelection());
    wxButton* apply = page->GetApplyButton();
    EXPECT_EQ(4899, apply->GetId());
    EXPECT_EQ(L"Apply", apply->GetLabel());
    EXPECT_EQ(L"Make this language my default right now!", apply->GetToolTipText());
}

// What the page shows for a stored code and what its Apply stores. French is offered while
// its locale is there; once the system lost it, the switch fails and "default" and 0 are
// stored.
TEST_F(LanguagePageTest, ShowsTheStoredLanguageAndStoresOnlyASwitchThatWorked) {
    std::unique_ptr<FrenchFixture> french = std::make_unique<FrenchFixture>();
    ASSERT_TRUE(french->Ok());
    struct Case {
        const wxChar* stored;
        const wxChar* shown;
        const wxChar* storedCode; // after Apply
        int storedId;
        bool localeLost;
    };
    const wxString english = wxLocale::GetLanguageName(wxLANGUAGE_ENGLISH_US);
    const Case cases[] = {
        {L"", L" System Default", L"default", 0, false},
        {L"default", L" System Default", L"default", 0, false},
        {L"FR_fr", L"French (France)", L"fr_FR", wxLANGUAGE_FRENCH_FRANCE, false},
        {L"fr_FR", L"French (France)", L"fr_FR", wxLANGUAGE_FRENCH_FRANCE, false},
        {L"xx_YY", L" System Default", L"default", 0, false},
        {L"fr_fr", L"French (France)", L"default", 0, true},
    };
    LanguagePage* page = new LanguagePage(frame);
    const std::vector<wxString> entries = Entries(*page->GetLanguageBox());
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(L" System Default", entries[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        if (c.localeLost) {
            // Back to the system's language first: a language in force is kept as it is.
            ASSERT_TRUE(SetLanguage(L"default", wxLANGUAGE_DEFAULT));
            french.reset();
        }
        g_Conf->LanguageCode = c.stored;
        g_Conf->LanguageId = 12345;
        page->ReloadFromSettings();
        EXPECT_EQ(c.shown, page->GetLanguageBox()->GetStringSelection());
        if (!*c.stored) {
            EXPECT_EQ(L"default", g_Conf->LanguageCode);
        }
        page->Apply();
        EXPECT_EQ(c.storedCode, g_Conf->LanguageCode);
        EXPECT_EQ(c.storedId, g_Conf->LanguageId);
        if (c.storedId == wxLANGUAGE_FRENCH_FRANCE) {
            ASSERT_NE(nullptr, wxGetLocale());
            EXPECT_EQ(wxLANGUAGE_FRENCH_FRANCE, wxGetLocale()->GetLanguage());
            EXPECT_EQ(L"Appliquer", wxGetTranslation(L"Apply"));
        }
    }

    // U.S. English is always offered and selected by a code in any case.
    g_Conf->LanguageCode = L"EN_us";
    page->ReloadFromSettings();
    EXPECT_EQ(english, page->GetLanguageBox()->GetStringSelection());
}

// The click reaches the enclosing window after the page applied the language.
TEST_F(LanguagePageTest, TheApplyClickTravelsOnAfterTheApply) {
    LanguagePage* page = new LanguagePage(frame);
    g_Conf->LanguageCode = L"before";
    wxString seenCode;
    frame->Bind(
        wxEVT_BUTTON, [&](wxCommandEvent&) { seenCode = g_Conf->LanguageCode; }, 4899);
    wxButton* apply = page->GetApplyButton();
    wxCommandEvent click(wxEVT_BUTTON, apply->GetId());
    click.SetEventObject(apply);
    apply->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(L"default", seenCode);
}

} // namespace
