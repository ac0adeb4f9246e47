// The start-up's notices: the recompiler report's rows and option changes for an injected
// pack, and the SSE2 notice that the user can silence for good.

#include "GuiTest.h"

#include "AppStartupNotices.h"
#include "DialogAnswers.h"
#include "SettingsTestSupport.h"

#include "Utilities/Exceptions.h"

#include <wx/fileconf.h>

#include <gtest/gtest.h>

namespace {

// Checks how recompiler failures turn into report text and option changes, and how the SSE2 notice
// is shown and silenced. The report test is table-driven: each case builds a failure set and
// copies its starting options, passes both to one call, then compares the returned text and the
// options changed in place. The notice test swaps in its own configuration and dialog handler,
// which puts the titles in a shared list that has to be emptied before the first call.
typedef EmuCoreConfig::RecompilerOptions Options;

Options AllOn() {
    Options o;
    o.EnableEE = o.EnableIOP = o.EnableVU0 = o.EnableVU1 = true;
    o.UseMicroVU0 = o.UseMicroVU1 = true;
    return o;
}

struct ReportCase {
    const char* name;
    // Rows given an error; the has flags below are set separately, because the outcome depends on
    // whether the other VU recompiler of the same unit exists.
    std::vector<RecompilerFailures::Row> failed;
    bool hasMicroVU0, hasMicroVU1, hasSuperVU0, hasSuperVU1;
    Options start;
    // EnableEE, EnableIOP, EnableVU0, EnableVU1, UseMicroVU0, UseMicroVU1 afterwards.
    bool after[6];
    const wxChar* lines;
};

TEST(RecompilerReport, EachFailureAddsItsRowAndSwitchesItsOptionInOrder) {
    typedef RecompilerFailures R;
    // The SuperVU cases start with the microVU choices off, so a switch to microVU shows: when
    // SuperVU1 fails and microVU1 exists, UseMicroVU1 goes from false to true and EnableVU1 stays
    // true.
    Options superVuChosen = AllOn();
    superVuChosen.UseMicroVU0 = superVuChosen.UseMicroVU1 = false;
    const ReportCase cases[] = {
        {"nothing built: all six rows, all off",
         {R::EE, R::IOP, R::MicroVU0, R::MicroVU1, R::SuperVU0, R::SuperVU1},
         false,
         false,
         false,
         false,
         AllOn(),
         {false, false, false, false, false, false},
         L"* R5900 (EE)\n\tfailed EE\n\n* R3000A (IOP)\n\tfailed IOP\n\n"
         L"* microVU0\n\tfailed mVU0\n\n* microVU1\n\tfailed mVU1\n\n"
         L"* SuperVU0\n\tfailed sVU0\n\n* SuperVU1\n\tfailed sVU1\n\n"},
        {"microVU0 failing beside SuperVU0 keeps EnableVU0",
         {R::MicroVU0},
         false,
         true,
         true,
         true,
         AllOn(),
         {true, true, true, true, false, true},
         L"* microVU0\n\tfailed mVU0\n\n"},
        {"microVU1 failing without SuperVU1 loses the VU1 recompiler",
         {R::MicroVU1},
         true,
         false,
         true,
         false,
         AllOn(),
         {true, true, true, false, true, false},
         L"* microVU1\n\tfailed mVU1\n\n"},
        {"SuperVU1 failing sets UseMicroVU1 when microVU1 exists",
         {R::SuperVU1},
         true,
         true,
         true,
         false,
         superVuChosen,
         {true, true, true, true, false, true},
         L"* SuperVU1\n\tfailed sVU1\n\n"},
        {"SuperVU0 failing without microVU0 loses the VU0 recompiler",
         {R::SuperVU0},
         false,
         true,
         false,
         true,
         superVuChosen,
         {true, true, false, true, false, false},
         L"* SuperVU0\n\tfailed sVU0\n\n"},
        {"an IOP failure leaves the others alone",
         {R::IOP},
         true,
         true,
         true,
         true,
         AllOn(),
         {true, false, true, true, true, true},
         L"* R3000A (IOP)\n\tfailed IOP\n\n"},
    };
    // Indexed by row value, so the order here has to match the Row enumeration.
    const wxChar* messages[R::RowCount] = {L"failed EE",   L"failed IOP",  L"failed mVU0",
                                           L"failed mVU1", L"failed sVU0", L"failed sVU1"};
    // Sized once up front: the failure sets hold pointers into this vector, which a later
    // reallocation would leave dangling.
    std::vector<Exception::RuntimeError> errors(R::RowCount);
    for (int i = 0; i < R::RowCount; ++i)
        errors[i].SetUserMsg(messages[i]);

    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecompilerFailures f;
        for (R::Row row : c.failed)
            f.failure[row] = &errors[row];
        f.hasMicroVU0 = c.hasMicroVU0;
        f.hasMicroVU1 = c.hasMicroVU1;
        f.hasSuperVU0 = c.hasSuperVU0;
        f.hasSuperVU1 = c.hasSuperVU1;
        Options o = c.start;
        // Set before the call so that a change reaching beyond the six recompiler options is
        // noticed.
        o.fpuOverflow = true;
        EXPECT_EQ(ApplyRecompilerFailures(f, o), c.lines);
        const bool got[6] = {o.EnableEE,  o.EnableIOP,   o.EnableVU0,
                             o.EnableVU1, o.UseMicroVU0, o.UseMicroVU1};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], c.after[i]) << "option " << i;
        EXPECT_TRUE(o.fpuOverflow) << "other options stay";
    }
}

// At namespace scope because the handler is a plain function, which can't capture a local list.
std::vector<wxString> shown;
void RecordShown(const wxString& title, const wxString&) {
    shown.push_back(title);
}

TEST(Sse2Notice, ShownUntilSilencedUnderItsPopupId) {
    SettingsHome home;
    const wxString ini = home.WxPath() + L"/ui.ini";
    wxConfigBase::Set(new wxFileConfig(wxEmptyString, wxEmptyString, ini, wxEmptyString,
                                       wxCONFIG_USE_LOCAL_FILE));
    // The call hands back the previous handler, which is kept so the end of the test can restore
    // it for later tests.
    DialogAnswers::UnlistedHandlerFn* harness = DialogAnswers::SetUnlistedHandler(RecordShown);
    shown.clear();
    ShowSse2NoticeDialog();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], L"ORLIX - SSE2 Recommended");

    // With this entry stored, the next call returns wxID_OK without a dialog, so the count stays
    // at 1.
    wxConfigBase::Get(false)->Write(L"/PopupDisablers/Error.Startup.NoSSE2", L"disabled,ok");
    EXPECT_EQ(ShowSse2NoticeDialog(), wxID_OK);
    EXPECT_EQ(shown.size(), 1u) << "silenced: never shown";
    DialogAnswers::SetUnlistedHandler(harness);
}

TEST(Sse2Notice, HostWithoutSse2LosesEeAndVuRecompilersButKeepsIop) {
    Options o = AllOn();
    DisableSse2Recompilers(o);
    EXPECT_FALSE(o.EnableEE);
    EXPECT_FALSE(o.EnableVU0);
    EXPECT_FALSE(o.EnableVU1);
    EXPECT_TRUE(o.EnableIOP);
    // Only the enable flags drop; the microVU choice survives.
    EXPECT_TRUE(o.UseMicroVU0);
}

} // namespace
