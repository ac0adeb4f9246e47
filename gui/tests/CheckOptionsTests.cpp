// The composite check and radio controls in a shown frame: real clicks, the sub-text's
// indentation, the frame's enable rules and the radio group's one-time build and default mark.

#include "CheckOptions.h"
#include "GuiTest.h"
#include "TextLabels.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

namespace {

// A shown frame holding one panel; destroyed with the test.
struct ShownFrame {
    wxFrame* frame;
    wxPanel* panel;
    // The frame stays hidden so that a test can add its controls to the panel's sizer first and
    // call Show once they are all in place.
    ShownFrame() {
        frame = new wxFrame(nullptr, wxID_ANY, L"controls", wxPoint(40, 40), wxSize(500, 400));
        panel = new wxPanel(frame);
        panel->SetSizer(new wxBoxSizer(wxVERTICAL));
    }
    // Destroying the frame takes the panel and its child controls with it, which is why the tests
    // never delete the controls they create with new.
    ~ShownFrame() { frame->Destroy(); }
    void Show() {
        // The controls were added after the sizer was set, so the panel is laid out again before
        // anything reads a position.
        panel->Layout();
        frame->Show();
        EXPECT_TRUE(RunLoopUntil([&] { return frame->IsShownOnScreen(); }));
        // The condition never holds, so this just keeps events running a little longer, letting
        // the window settle before screen coordinates are read or clicks are sent.
        RunLoopUntil([] { return false; }, 100);
    }
};

TEST(CheckOption, AClickReachesAHandlerBoundToTheOptionsId) {
    ShownFrame shown;
    const int optionId = wxWindow::NewControlId();
    kxCheckOption* option = new kxCheckOption(shown.panel, L"Enable it", L"what it does", optionId);
    shown.panel->GetSizer()->Add(option, 0, wxEXPAND);
    int clicks = 0;
    wxObject* sender = nullptr;
    bool checked = false;
    // Bound on the parent panel and filtered by the option's id. The handler runs only if the
    // click travels up from the inner box under the composite's id; an event carrying another id
    // would be missed.
    shown.panel->Bind(
        wxEVT_CHECKBOX,
        [&](wxCommandEvent& evt) {
            ++clicks;
            sender = evt.GetEventObject();
            checked = evt.IsChecked();
        },
        optionId);
    shown.Show();

    wxUIActionSimulator sim;
    wxCheckBox& box = option->GetCheckbox();
    const wxRect rect = box.GetScreenRect();
    // Eight pixels in from the left edge and halfway down aims at the check mark, however wide the
    // label makes the control.
    const wxPoint target(rect.GetLeft() + 8, rect.GetTop() + rect.GetHeight() / 2);
    sim.MouseMove(target);
    // The simulated move takes effect asynchronously. Clicking before the pointer is reported at
    // the target could land somewhere else.
    ASSERT_TRUE(RunLoopUntil([&] { return wxGetMouseState().GetPosition() == target; }));
    sim.MouseClick();
    ASSERT_TRUE(RunLoopUntil([&] { return clicks > 0; }));
    // Exactly one, since an inner event that got through beside the option's own would count
    // twice.
    EXPECT_EQ(1, clicks);
    // The handler must see the composite as the sender, not the wxCheckBox inside it.
    EXPECT_EQ(option, sender);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(option->GetValue());
}

TEST(CheckOption, TheSubTextStartsTwentyThreePixelsRightOfTheBox) {
    ShownFrame shown;
    kxCheckOption* plain = new kxCheckOption(shown.panel, L"Plain");
    kxCheckOption* withText = new kxCheckOption(shown.panel, L"With text", L"explains it");
    shown.panel->GetSizer()->Add(plain, 0, wxEXPAND);
    shown.panel->GetSizer()->Add(withText, 0, wxEXPAND);
    shown.Show();

    // Without a description no sub-text control is made, and the sizer holds the box alone rather
    // than an empty second row.
    EXPECT_EQ(nullptr, plain->GetSubText());
    EXPECT_EQ(1u, plain->GetSizer()->GetItemCount());
    ASSERT_NE(nullptr, withText->GetSubText());
    // The box sits in its 4-pixel border; the text's indent counts from the option's edge.
    EXPECT_EQ(4, withText->GetCheckbox().GetPosition().x);
    EXPECT_EQ(23, withText->GetSubText()->GetPosition().x);
}

TEST(CheckBoxFrame, TheHeadingBoxSwitchesTheFramedControls) {
    ShownFrame shown;
    CheckBoxFrame* frame = new CheckBoxFrame(shown.panel, L"Group");
    wxButton* inner = new wxButton(frame, wxID_ANY, L"inner");
    frame->GetGroupSizer().Add(inner);
    shown.panel->GetSizer()->Add(frame, 0, wxEXPAND);
    shown.Show();
    EXPECT_GE(frame->GetMinWidth(), frame->GetCheckbox().GetSize().GetWidth() + 32);

    // {step, box checked after, frame enabled after, inner enabled after}
    enum Step { Check, Uncheck, Disable, Enable };
    // The rows build on each other, so their order matters. The inner button is on only when the
    // box is checked and the frame is enabled. Disabling and enabling with the box unchecked
    // leaves the button off (rows 2 to 4), while the same pair with it checked brings the button
    // back (rows 5 to 7).
    const struct {
        Step step;
        bool checked, frameOn, innerOn;
    } table[] = {
        {Check, true, true, true},    {Uncheck, false, true, false}, {Disable, false, false, false},
        {Enable, false, true, false}, {Check, true, true, true},     {Disable, true, false, false},
        {Enable, true, true, true},
    };
    int row = 0;
    for (const auto& c : table) {
        SCOPED_TRACE(row++);
        switch (c.step) {
        case Check:
            // Set from code, not by a click, so the framed controls have to follow the value even
            // without user input.
            frame->SetValue(true);
            break;
        case Uncheck:
            frame->SetValue(false);
            break;
        case Disable:
            frame->Enable(false);
            break;
        case Enable:
            frame->Enable(true);
            break;
        }
        EXPECT_EQ(c.checked, frame->GetValue());
        EXPECT_EQ(c.frameOn, frame->IsThisEnabled());
        // IsThisEnabled reads the window's own flag and ignores its parents. A disabled frame must
        // therefore switch the button off itself; being inside a disabled parent would not satisfy
        // this.
        EXPECT_EQ(c.innerOn, inner->IsThisEnabled());
        // The heading box itself stays usable while the frame is on.
        EXPECT_TRUE(frame->GetCheckbox().IsThisEnabled());
    }
    EXPECT_FALSE(frame->Enable(true)); // nothing changed
}

// The second item has an empty sub-text on purpose: three buttons but only two sub-texts make the
// five children counted below.
const RadioGroupItem threeItems[] = {
    {L"First", L"the first one"},
    {L"Second", wxEmptyString, L"a tip"},
    {L"Third", L"the third one"},
};

TEST(RadioGroup, IsBuiltOnceAndSelectsNothingBeforeIt) {
    ShownFrame shown;
    kxRadioGroup* group = new kxRadioGroup(shown.panel, threeItems, 3);
    shown.panel->GetSizer()->Add(group, 0, wxEXPAND);
    // Before the build the selection reads 0 although no button exists yet, so callers cannot use
    // it to tell whether the group was realized.
    EXPECT_EQ(0, group->GetSelection());
    EXPECT_EQ(nullptr, group->GetButton(0));
    EXPECT_EQ(0u, group->GetChildren().size());

    group->Realize();
    const size_t built = group->GetChildren().size();
    // A second call must add nothing; rebuilding would duplicate the buttons and raise the child
    // count.
    group->Realize();
    EXPECT_EQ(built, group->GetChildren().size());
    // Three buttons and the two sub-texts.
    EXPECT_EQ(5u, built);
    EXPECT_EQ(L"radioButton", group->GetButton(2)->GetName());
    EXPECT_EQ(nullptr, group->GetItemSubText(1));
    // Sub-texts are looked up by item index, not by creation order: the third item's text is only
    // the second one created, yet it is found at 2.
    ASSERT_NE(nullptr, group->GetItemSubText(2));
    shown.Show();
    EXPECT_EQ(4, group->GetButton(2)->GetPosition().x);
    EXPECT_EQ(23, group->GetItemSubText(2)->GetPosition().x);

    group->SetSelection(2);
    EXPECT_EQ(2, group->GetSelection());
    // Moving from 2 to 1 also shows that an earlier choice does not stick.
    group->SetSelection(1);
    EXPECT_EQ(1, group->GetSelection());
    EXPECT_TRUE(group->GetButton(1)->GetToolTip() != nullptr);
}

TEST(RadioGroup, ANewDefaultRestoresTheOldOnesLook) {
    ShownFrame shown;
    kxRadioGroup* group = new kxRadioGroup(shown.panel, threeItems, 3);
    group->Realize();
    group->SetDefaultItem(2);
    EXPECT_EQ(wxColour(20, 128, 40), group->GetButton(2)->GetForegroundColour());
    EXPECT_EQ(wxFONTWEIGHT_BOLD, group->GetButton(2)->GetFont().GetWeight());
    group->SetDefaultItem(0);
    // The group's own colour and font are the reference, so the check holds under whatever theme
    // is active.
    EXPECT_EQ(group->GetForegroundColour().GetRGBA(),
              group->GetButton(2)->GetForegroundColour().GetRGBA());
    // Rules out the equality above passing because the group itself had taken the highlight
    // colour.
    EXPECT_NE(wxColour(20, 128, 40), group->GetButton(2)->GetForegroundColour());
    EXPECT_EQ(group->GetFont().GetWeight(), group->GetButton(2)->GetFont().GetWeight());
    EXPECT_EQ(wxColour(20, 128, 40), group->GetButton(0)->GetForegroundColour());
    EXPECT_EQ(wxFONTWEIGHT_BOLD, group->GetButton(0)->GetFont().GetWeight());
}

TEST(RadioGroup, ADefaultMarkedBeforeTheBuildShowsAfterIt) {
    ShownFrame shown;
    kxRadioGroup* group = new kxRadioGroup(shown.panel, threeItems, 3);
    // No button exists yet to be styled, so the group has to remember the index and apply the mark
    // when Realize creates the buttons.
    group->SetDefaultItem(1);
    group->Realize();
    EXPECT_EQ(wxColour(20, 128, 40), group->GetButton(1)->GetForegroundColour());
}

} // namespace
