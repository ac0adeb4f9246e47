// The dialog and panel bases: names, remembered geometry in "DialogPositions", the centring
// rule, the OK/Cancel row and the layout helpers.

#include "GuiTest.h"

#include "DialogAnswers.h"
#include "DialogBases.h"
#include "TextLabels.h"

#include <memory>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/statbox.h>

namespace {

// A wxFileConfig on a temporary file as the UI settings for one test.
class TempUiConfig {
public:
    // Members are initialised in their declared order: the folder first, then the file path inside
    // it, then the config on that file. Reordering the declarations would build the path from a
    // folder that does not exist yet. Set installs the config as the application's global one and
    // returns the one it replaces.
    TempUiConfig()
        : m_file(m_folder.Path() + "/ui.ini"),
          m_config(new wxFileConfig(L"", L"", wxString::FromUTF8(m_file.c_str()), L"",
                                    wxCONFIG_USE_LOCAL_FILE)) {
        m_previous = wxConfigBase::Set(m_config.get());
    }
    // The destructor's body runs before the members are destroyed, so the global config stops
    // pointing at m_config before that object is deleted.
    ~TempUiConfig() { wxConfigBase::Set(m_previous); }

    // The key is looked up by its absolute path, whatever the config's current path is. A missing
    // key leaves the value empty, which is how the tests see that nothing was written.
    wxString Read(const wxString& key) const {
        wxString value;
        m_config->Read(L"/DialogPositions/" + key, &value);
        return value;
    }
    // Counts the entries directly in the group. The count works on the config's current path, so
    // that path is moved there and put back for the code that shares this config.
    size_t GroupEntries() const {
        wxString oldPath = m_config->GetPath();
        m_config->SetPath(L"/DialogPositions");
        const size_t count = m_config->GetNumberOfEntries();
        m_config->SetPath(oldPath);
        return count;
    }

private:
    TempFolder m_folder;
    std::string m_file;
    std::unique_ptr<wxFileConfig> m_config;
    wxConfigBase* m_previous;
};

class NamedDialog : public wxDialogWithHelpers {
public:
    // The base is constructed before m_name and before this class's override of GetDialogName
    // takes effect, so the base constructor cannot learn the name. Options is static because it is
    // called for the base's arguments, before the object is complete.
    NamedDialog(const wxString& name, bool resizable)
        : wxDialogWithHelpers(nullptr, L"Named", Options(resizable)), m_name(name) {
        SetMinSize(wxSize(300, 200));
    }
    wxString GetDialogName() const override { return m_name; }

private:
    static DialogStyleOptions Options(bool resizable) {
        DialogStyleOptions options;
        options.isResizable = resizable;
        return options;
    }
    wxString m_name;
};

// Shows the dialog and lets the toolkit map it.
void ShowAndSettle(wxDialog& dialog) {
    dialog.Show();
    EXPECT_TRUE(RunLoopUntil([&] { return dialog.IsShownOnScreen(); }));
}

// The name arrives through an event, so it is still the toolkit's "dialog" straight after
// construction and becomes "Dialog:Sample" once the loop has run. Code that looks a dialog up by
// its name has to let the events run first.
TEST(DialogBases, TheCreatedEventNamesANamedDialog) {
    NamedDialog* named = new NamedDialog(L"Sample", false);
    wxDialogWithHelpers* plain = new wxDialogWithHelpers(nullptr, L"Plain");
    EXPECT_EQ(L"dialog", named->GetName());
    EXPECT_TRUE(RunLoopUntil([&] { return named->GetName() == L"Dialog:Sample"; }));
    EXPECT_EQ(L"dialog", plain->GetName());
    EXPECT_STREQ(L"wxDialogWithHelpers", plain->GetClassInfo()->GetClassName());
    named->Destroy();
    plain->Destroy();
}

// The settings are read straight after Destroy with no event loop in between, so the position must
// be written by then and not when the window is deleted later. The keys are the dialog's name with
// "_Pos" and "_Size", which is how the second dialog finds the first one's place.
TEST(DialogBases, AMovedResizableDialogWritesItsPositionAndSize) {
    TempUiConfig cfg;
    NamedDialog* dialog = new NamedDialog(L"Moved", true);
    ShowAndSettle(*dialog);
    dialog->SetPosition(wxPoint(123, 77));
    const wxSize size = dialog->GetSize();
    dialog->Destroy();
    EXPECT_EQ(L"123,77", cfg.Read(L"Moved_Pos"));
    EXPECT_EQ(wxString::Format(L"%d,%d", size.GetWidth(), size.GetHeight()),
              cfg.Read(L"Moved_Size"));

    // The next dialog of that name opens where the last one was.
    NamedDialog* again = new NamedDialog(L"Moved", true);
    ShowAndSettle(*again);
    EXPECT_EQ(wxPoint(123, 77), again->GetPosition());
    again->Destroy();
}

// The entry count rules out a size stored under some other key: a fixed dialog leaves its position
// and nothing else.
TEST(DialogBases, WithoutResizeBorderNoSizeIsWritten) {
    TempUiConfig cfg;
    NamedDialog* dialog = new NamedDialog(L"Fixed", false);
    ShowAndSettle(*dialog);
    dialog->SetPosition(wxPoint(40, 50));
    dialog->Destroy();
    EXPECT_EQ(L"40,50", cfg.Read(L"Fixed_Pos"));
    EXPECT_EQ(L"", cfg.Read(L"Fixed_Size"));
    EXPECT_EQ(1u, cfg.GroupEntries());
}

// Both conditions are tried apart: the first dialog is shown but stays where it opened, the second
// is destroyed without having been shown.
TEST(DialogBases, AnUnmovedOrNeverShownDialogWritesNothing) {
    TempUiConfig cfg;
    NamedDialog* unmoved = new NamedDialog(L"Still", true);
    ShowAndSettle(*unmoved);
    unmoved->Destroy();
    NamedDialog* unshown = new NamedDialog(L"Unshown", true);
    unshown->Destroy();
    EXPECT_EQ(0u, cfg.GroupEntries());
}

// For a parent at 50,40 sized 1000 by 800, the 600 by 500 dialog belongs at x = 50 + (1000 - 600)
// / 2 = 250 and y = 40 + (800 - 500) / 2 = 190. The 700 by 600 dialog would fit inside the parent
// too, but already counts as too large and goes to the middle of the screen.
TEST(DialogBases, CentreSmartUsesTheParentOnlyForASmallDialog) {
    wxFrame* parent = new wxFrame(nullptr, wxID_ANY, L"Parent", wxPoint(50, 40), wxSize(1000, 800));
    parent->Show();
    ASSERT_TRUE(RunLoopUntil([&] { return parent->IsShownOnScreen(); }));
    const wxRect screen(0, 0, wxSystemSettings::GetMetric(wxSYS_SCREEN_X),
                        wxSystemSettings::GetMetric(wxSYS_SCREEN_Y));
    struct CentreCase {
        wxSize size;
        bool onParent;
    };
    const CentreCase cases[] = {{{600, 500}, true}, {{700, 600}, false}};
    for (const CentreCase& c : cases) {
        SCOPED_TRACE(c.onParent ? "on the parent" : "on the screen");
        wxDialogWithHelpers* dialog = new wxDialogWithHelpers(parent, L"Centred");
        dialog->SetSize(c.size);
        dialog->CentreSmart();
        // The rectangles are read back from the windows, so the check holds even if the window
        // manager gave the parent another place or size.
        const wxRect around = c.onParent ? parent->GetRect() : screen;
        const wxRect rect = dialog->GetRect();
        EXPECT_EQ(around.x + (around.width - rect.width) / 2, rect.x);
        EXPECT_EQ(around.y + (around.height - rect.height) / 2, rect.y);
        dialog->Destroy();
    }
    parent->Destroy();
}

TEST(DialogBases, OkAndCancelEndAModalDialogWithTheirOwnIds) {
    // ShowModal goes through the scripted answers, and a script with an answer would end the
    // dialog before the click below.
    NoScriptedAnswers noScript;
    for (int id : {wxID_OK, wxID_CANCEL}) {
        SCOPED_TRACE(id);
        wxDialogWithHelpers* dialog = new wxDialogWithHelpers(nullptr, L"Row");
        dialog->AddOkCancel(true);
        for (int present : {wxID_OK, wxID_CANCEL, wxID_APPLY}) {
            wxWindow* button = dialog->FindWindow(present);
            ASSERT_TRUE(button);
            EXPECT_EQ(L"button", button->GetName());
        }
        ASSERT_TRUE(dialog->GetExtraButtons());
        int result = -1;
        RunInLoop([&] {
            // ShowModal does not return until the dialog ends, so the click is queued beforehand
            // and runs inside the modal loop. The event starts at the button and, being a command
            // event, travels up to the dialog if the button leaves it unhandled.
            dialog->CallAfter([dialog, id] {
                wxCommandEvent click(wxEVT_BUTTON, id);
                click.SetEventObject(dialog->FindWindow(id));
                dialog->FindWindow(id)->GetEventHandler()->ProcessEvent(click);
            });
            result = dialog->ShowModal();
        });
        EXPECT_EQ(id, result);
        dialog->Destroy();
    }
}

// No button is clicked here: the scripted 5102, which is wxID_APPLY, is what ends the modal loop.
// The script must be reloaded after the variable changes, and again at the end so that it does not
// answer later dialogs.
TEST(DialogBases, ShowModalRunsThroughTheScriptedAnswers) {
    wxSetEnv(L"ORLIX_DIALOG_ANSWERS", L"Dialog:Scripted=5102");
    DialogAnswers::Reload();
    NamedDialog* dialog = new NamedDialog(L"Scripted", false);
    int result = -1;
    RunInLoop([&] { result = dialog->ShowModal(); });
    EXPECT_EQ(wxID_APPLY, result);
    dialog->Destroy();
    wxSetEnv(L"ORLIX_DIALOG_ANSWERS", L"");
    DialogAnswers::Reload();
}

TEST(DialogBases, MinimumWidthsAndDigitWidths) {
    wxDialogWithHelpers* dialog = new wxDialogWithHelpers(nullptr, L"Widths");
    dialog->ApplyMinWidth(333);
    EXPECT_EQ(333, dialog->GetMinWidth());
    EXPECT_EQ(333, dialog->GetSizer()->GetMinSize().GetWidth());

    wxTextCtrl* text = CreateNumericTextCtrl(dialog, 3);
    EXPECT_EQ(L"text", text->GetName());
    // A field for 3 digits gets the width of 4 zeros plus 10 pixels, and its height is left
    // unconstrained, which the toolkit reports as -1. The spin variant below replaces that width
    // with 7 zeros plus 28.
    EXPECT_EQ(text->GetTextExtent(L"0000").GetWidth() + 10, text->GetMinWidth());
    EXPECT_EQ(-1, text->GetMinHeight());
    FitSpinWidthToDigits(text);
    EXPECT_EQ(text->GetTextExtent(L"0000000").GetWidth() + 28, text->GetMinWidth());

    EXPECT_EQ(L"staticText", MakeStaticText(dialog, L"x")->GetName());
    EXPECT_EQ(L"staticText", dialog->Text(L"x").GetName());
    // A null window gives a height of 0 and is not an error.
    EXPECT_EQ(0, GetWindowCharHeight(nullptr));
    wxClientDC dc(dialog);
    dc.SetFont(dialog->GetFont());
    EXPECT_EQ(dc.GetCharHeight() + 1, dialog->GetCharHeight());
    dialog->Destroy();
}

// Wrapping makes the old sizer the one child of the new box sizer. The panel must let go of the
// old sizer without deleting it, or the pointer kept in inner and the controls' layout would be
// lost.
TEST(DialogBases, PanelsAndLabelledBoxes) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"Panels");
    wxPanelWithHelpers* panel = new wxPanelWithHelpers(frame, wxVERTICAL);
    EXPECT_EQ(L"panel", panel->GetName());
    wxSizer* inner = panel->GetSizer();
    panel->WrapInLabelledBox(L"Group");
    wxStaticBoxSizer* box = dynamic_cast<wxStaticBoxSizer*>(panel->GetSizer());
    ASSERT_TRUE(box);
    EXPECT_EQ(L"Group", box->GetStaticBox()->GetLabel());
    ASSERT_EQ(1u, box->GetChildren().GetCount());
    EXPECT_EQ(inner, box->GetItem(size_t(0))->GetSizer());
    panel->ApplyMinWidth(250);
    EXPECT_EQ(250, panel->GetMinWidth());
    frame->Destroy();
}

// Centre and Middle add their flag, while the other four drop the alignment flags passed in on
// both axes: Right removes the bottom flag as well as the centring one. The toolkit's left and top
// flags are zero, so those two show up as the bare border flags.
TEST(DialogBases, AlignedSizerItems) {
    const int all = wxALL;
    struct AlignCase {
        SizerAlignment align;
        int flags;
        int expected;
    };
    const AlignCase cases[] = {
        {Align_Centre, all, all | wxALIGN_CENTRE_HORIZONTAL},
        {Align_Middle, all, all | wxALIGN_CENTRE_VERTICAL},
        {Align_Left, all | wxALIGN_RIGHT | wxALIGN_BOTTOM, all},
        {Align_Top, all | wxALIGN_CENTRE_VERTICAL, all},
        {Align_Right, all | wxALIGN_CENTRE_HORIZONTAL | wxALIGN_BOTTOM, all | wxALIGN_RIGHT},
        {Align_Bottom, all | wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL, all | wxALIGN_BOTTOM},
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(int(c.align));
        const SizerItemRecord item = AlignedSizerItem(c.align, nullptr, c.flags, 2);
        EXPECT_EQ(c.expected, item.flags);
        EXPECT_EQ(2, item.proportion);
    }
}

TEST(DialogBases, StyleOptionDefaults) {
    const DialogStyleOptions options;
    EXPECT_EQ(wxDefaultSize, options.MinimumSize);
    EXPECT_EQ(wxVERTICAL, options.SizerOrientation);
    EXPECT_FALSE(options.isResizable);
    EXPECT_TRUE(options.hasCaption);
    EXPECT_TRUE(options.hasCloseBox);
    EXPECT_TRUE(options.hasSystemMenu);
    DialogStyleOptions none = options;
    none.SizerOrientation = 0;
    none.hasCaption = none.hasCloseBox = false;
    // Vertical, Caption and CloseBox return changed copies. The options in none keep their
    // orientation of 0, which is why the dialog built from them below has no sizer.
    EXPECT_EQ(wxVERTICAL, none.Vertical().SizerOrientation);
    EXPECT_TRUE(none.Caption().hasCaption);
    EXPECT_TRUE(none.CloseBox().hasCloseBox);
    wxDialogWithHelpers* bare = new wxDialogWithHelpers(nullptr, L"Bare", none);
    EXPECT_EQ(nullptr, bare->GetSizer());
    bare->Destroy();
}

} // namespace
