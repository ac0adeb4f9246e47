// Scripted answers for modal dialogs.

#include "GuiTest.h"

#include "CapturedConsole.h"
#include "DialogAnswers.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// A script is a list of name=answer entries split by semicolons. The spaces around "Confirm reset
// = 5104" belong to neither side: the title is found without them and the answer comes back as
// "5104". The star entry answers a dialog that neither name nor title matches.
TEST(DialogAnswers, TheScriptIsFoundByNameThenTitleThenStar) {
    ScriptedAnswers script("Dialog:BiosSelector=5100; Confirm reset = 5104;*=skip");
    struct Case {
        const wchar_t* name;
        const wchar_t* title;
        const wchar_t* answer;
    };
    const Case cases[] = {
        {L"Dialog:BiosSelector", L"BIOS Selector", L"5100"},
        {L"dialog", L"Confirm reset", L"5104"},
        {L"Dialog:BiosSelector", L"Confirm reset", L"5100"}, // the name wins
        {L"dialog", L"Anything else", L"skip"},
    };
    for (const Case& c : cases) {
        wxString answer;
        EXPECT_TRUE(DialogAnswers::Find(c.name, c.title, answer)) << c.title;
        EXPECT_EQ(answer, c.answer);
    }
}

// Digits are taken as an id and other text is looked up in the map of custom buttons. An unknown
// name and a negative number both give -1, so -1 cannot stand for a button.
TEST(DialogAnswers, AnAnswerIsAButtonIdOrACustomButtonsName) {
    const std::map<wxString, int> custom = {{L"skip", 4998}};
    EXPECT_EQ(DialogAnswers::ResolveButton(L"5103", custom), 5103);
    EXPECT_EQ(DialogAnswers::ResolveButton(L"skip", custom), 4998);
    EXPECT_EQ(DialogAnswers::ResolveButton(L"unknown", custom), -1);
    EXPECT_EQ(DialogAnswers::ResolveButton(L"-5", custom), -1);
}

TEST(DialogAnswers, WithoutTheVariableNothingIsArranged) {
    unsetenv("ORLIX_DIALOG_ANSWERS");
    DialogAnswers::Reload();
    wxDialog dialog(nullptr, wxID_ANY, L"Unscripted");
    EXPECT_FALSE(DialogAnswers::IsActive());
    EXPECT_FALSE(DialogAnswers::ArrangeAnswer(dialog));
    // The environment and the loaded script outlive this test, so the variable removed above is
    // put back and read again before the next test.
    setenv("ORLIX_DIALOG_ANSWERS", "", 1);
    DialogAnswers::Reload();
}

wxString unlistedTitle;
wxString unlistedText;
// The handler is a plain function pointer and cannot carry state, so it leaves what it saw in the
// two variables above.
void RecordUnlisted(const wxString& title, const wxString& text) {
    unlistedTitle = title;
    unlistedText = text;
}

TEST(DialogAnswers, AModalDialogEndsWithItsAnswerOrWithCancelWhenUnlisted) {
    ScriptedAnswers script("Dialog:Question=yes");
    {
        wxDialog dialog(nullptr, wxID_ANY, L"A question", wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE, L"Dialog:Question");
        // The answer has to be arranged before ShowModal, which blocks until the dialog ends. The
        // script gives "yes" for this dialog's name and the map turns it into 5103, which
        // ShowModal then returns.
        ASSERT_TRUE(DialogAnswers::ArrangeAnswer(dialog, {{L"yes", 5103}}));
        EXPECT_EQ(dialog.ShowModal(), 5103);
    }

    CapturedConsole console;
    // The handler installed before is kept, to be put back once the unlisted dialog has ended.
    DialogAnswers::UnlistedHandlerFn* harness = DialogAnswers::SetUnlistedHandler(RecordUnlisted);
    {
        wxDialog dialog(nullptr, wxID_ANY, L"Nobody expects this");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(&dialog, wxID_ANY, L"The disc is gone."));
        dialog.SetSizerAndFit(sizer);
        ASSERT_TRUE(DialogAnswers::ArrangeAnswer(dialog));
        EXPECT_EQ(dialog.ShowModal(), DialogAnswers::UnlistedAnswer);
    }
    DialogAnswers::SetUnlistedHandler(harness);
    EXPECT_EQ(unlistedTitle, L"Nobody expects this");
    EXPECT_EQ(unlistedText, L"The disc is gone.");
    EXPECT_TRUE(console.Has(L"Nobody expects this"));
}

} // namespace
