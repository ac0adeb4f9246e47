/*
 * Shows modal questions and carries the pressed button's id back to the thread that asked. A
 * question travels as an event: RunAndWait runs it in place on the main thread, or posts a copy
 * and blocks on a waiter. The event's ShowDialog opens the box; for message boxes,
 * AddAnswerButtons adds the button row, picks the focus and runs the modal loop, which a click
 * ends with the button's id. One table ties ids, answer names and flags together for the lookups
 * of DialogButtonSet.
 */
#include "MessageBoxes.h"

#include "AssertionDialog.h"
#include "DialogBases.h"
#include "TextLabels.h"

#include "Utilities/SyncActionWaiter.h"

#include <wx/button.h>
#include <wx/stockitem.h>
#include <wx/textctrl.h>

#include <map>

// The toolkit's run-time class information creates objects without arguments, so each of these
// events needs a constructor that can be called that way.
wxIMPLEMENT_DYNAMIC_CLASS(BaseMessageBoxEvent, kxActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(kxMessageBoxEvent, BaseMessageBoxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(kxAssertionEvent, BaseMessageBoxEvent);

namespace {

// Texts this long get the wider box.
const size_t WideTextLength = 257;

// The standard buttons with their answer names, in the order FindButtonByName tries them.
struct StandardButton {
    int id;
    const wxChar* name;
    u32 flags; // all of them must be set
};
const StandardButton StandardButtons[] = {
    {wxID_OK, L"ok", DialogButtonSet::Flag_OK},
    {wxID_CANCEL, L"cancel", DialogButtonSet::Flag_Cancel},
    {wxID_APPLY, L"apply", DialogButtonSet::Flag_Apply},
    {wxID_YES, L"yes", DialogButtonSet::Flag_Yes},
    {wxID_NO, L"no", DialogButtonSet::Flag_No},
    {wxID_YESTOALL, L"yestoall", DialogButtonSet::Flag_Yes | DialogButtonSet::Flag_ToAll},
    {wxID_NOTOALL, L"notoall", DialogButtonSet::Flag_No | DialogButtonSet::Flag_ToAll},
    {wxID_ABORT, L"abort", DialogButtonSet::Flag_Abort},
    {wxID_RETRY, L"retry", DialogButtonSet::Flag_Retry},
    {wxID_IGNORE, L"ignore", DialogButtonSet::Flag_Ignore},
    {wxID_RESET, L"reset", DialogButtonSet::Flag_Reset},
    {wxID_CLOSE, L"close", DialogButtonSet::Flag_Close},
};

const StandardButton* FindStandardButton(int id) {
    for (const StandardButton& b : StandardButtons)
        if (b.id == id) return &b;
    return nullptr;
}

} // namespace

// A null name becomes an empty one. The button still shows, since only the label decides that, but
// it cannot be found by name and gets no entry among the custom answers.
DialogButtonSet& DialogButtonSet::SetCustom(const wxString& label, const char* name) {
    m_customLabel = label;
    m_customName = wxString::FromUTF8(name ? name : "");
    return *this;
}

bool DialogButtonSet::HasButton(int id) const {
    if (id <= 4999) return HasCustom();
    const StandardButton* b = FindStandardButton(id);
    // Comparing with the whole mask matters for the "to all" buttons: Yes to all needs 0x004 |
    // 0x010 = 0x014, so a set with Yes alone gives 0x004 and fails.
    return b && (m_flags & b->flags) == b->flags;
}

// Unlike HasButton, this does not look at the flags: a standard id gives its name whether or not
// the set holds that button.
wxString DialogButtonSet::ButtonName(int id) const {
    if (id <= 4999) return m_customName;
    const StandardButton* b = FindStandardButton(id);
    return b ? wxString(b->name) : wxString();
}

// Standard names are tried before the custom one, so a custom button named "ok" is found only in a
// set without OK. The comparison is case-sensitive.
int DialogButtonSet::FindButtonByName(const wxString& name) const {
    if (name.empty()) return -1;
    for (const StandardButton& b : StandardButtons)
        if ((m_flags & b.flags) == b.flags && name == b.name) return b.id;
    if (HasCustom() && name == m_customName) return DialogButtonId_Custom;
    return -3;
}

// --------------------------------------------------------------------------------------
//  MsgButtonsPanel
// --------------------------------------------------------------------------------------

MsgButtonsPanel::MsgButtonsPanel(wxWindow* parent, const DialogButtonSet& buttons)
    : wxPanelWithHelpers(parent, wxHORIZONTAL) {
    // The Add functions are virtual, but calls made from this constructor reach this class's
    // versions even if a derived panel overrides them.
    const bool toAll = buttons.Has(DialogButtonSet::Flag_ToAll);
    if (buttons.HasCustom()) AddCustomButton(DialogButtonId_Custom, buttons.GetCustomLabel());
    if (buttons.HasOK()) AddStockButton(wxID_OK);
    if (buttons.HasYes()) AddStockButton(wxID_YES);
    if (buttons.HasYes() && toAll) AddStockButton(wxID_YESTOALL);
    if (buttons.Has(DialogButtonSet::Flag_Abort)) AddStockButton(wxID_ABORT);
    if (buttons.Has(DialogButtonSet::Flag_Retry)) AddStockButton(wxID_RETRY);
    // Reset and Ignore bring their own text because AddStockButton supplies labels for just the
    // four ids it tests.
    if (buttons.Has(DialogButtonSet::Flag_Reset))
        AddCustomButton(wxID_RESET, wxGetTranslation(L"Reset"));
    if (buttons.Has(DialogButtonSet::Flag_Close)) AddStockButton(wxID_CLOSE);
    if (buttons.HasNo()) AddStockButton(wxID_NO);
    if (buttons.HasNo() && toAll) AddStockButton(wxID_NOTOALL);
    if (buttons.Has(DialogButtonSet::Flag_Ignore))
        AddCustomButton(wxID_IGNORE, wxGetTranslation(L"Ignore"));
    if (buttons.HasCancel()) AddStockButton(wxID_CANCEL);
}

void MsgButtonsPanel::AddStockButton(int id) {
    wxString label;
    // Ids without a stock label in the toolkit would show a blank button.
    if (!wxIsStockID(id)) {
        if (id == wxID_YESTOALL) label = wxGetTranslation(L"Yes to All");
        if (id == wxID_NOTOALL) label = wxGetTranslation(L"No to All");
        if (id == wxID_RETRY) label = wxGetTranslation(L"Retry");
        if (id == wxID_ABORT) label = wxGetTranslation(L"Abort");
    }
    // For a stock id the label is still empty here, which makes wxButton use the toolkit's own
    // text.
    AddCustomButton(id, label);
}

void MsgButtonsPanel::AddCustomButton(int id, const wxString& label) {
    // The panel is the parent window and deletes the button with itself.
    wxButton* button = new wxButton(this, id, label, wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, L"button");
    GetSizer()->Add(button, 6, FlagsTheSizerHonours(*GetSizer(), wxALL | wxALIGN_RIGHT), 4);
    button->Bind(wxEVT_BUTTON, &MsgButtonsPanel::OnButtonClicked, this);
}

void MsgButtonsPanel::OnButtonClicked(wxCommandEvent& evt) {
    evt.Skip();
    wxWindow* top = wxGetTopLevelParent(this);
    // The cast gives null when the panel sits in a window that is not a dialog; the click then
    // only passes on to other handlers.
    wxDialog* dialog = wxDynamicCast(top, wxDialog);
    // The toolkit's own OK and Cancel handling follows for those ids; it hides a dialog
    // whose modal loop was already ended.
    if (dialog && dialog->IsModal()) dialog->EndModal(evt.GetId());
}

// --------------------------------------------------------------------------------------
//  Request events
// --------------------------------------------------------------------------------------

void BaseMessageBoxEvent::InvokeEvent() {
    // RunAction gives it to the waiter: a waiter released here could be gone by then.
    m_result = ShowDialog();
}

// The waiter lives on this stack frame and the posted copy refers to it, so a worker thread must
// not leave this function before the answer arrives.
int BaseMessageBoxEvent::RunAndWait(BaseMessageBoxEvent& evt) {
    SyncActionWaiter sync;
    // Must come before the event is cloned, so that the copy answers to this waiter.
    evt.SetSyncState(&sync);
    wxAppWithHelpers* app = GetAppWithHelpers();
    // Without the application there is no toolkit to show a dialog with.
    if (!app) return wxID_CANCEL;
    if (!wxAppWithHelpers::IsMainThread()) {
        PostEventClone(app, evt);
        return sync.WaitSignal();
    }
    // On the main thread the dialog's own modal loop keeps the GUI running.
    evt.RunAction();
    // There is no wait on this path: blocking the main thread would stop the very dialog being
    // waited for. RunAction has finished by now, so an error is raised first and only then is the
    // result read.
    sync.RethrowError();
    return sync.GetResult();
}

int kxMessageBoxEvent::ShowDialog() {
    return ShowMessageDialog(m_Title, m_Content, m_Buttons);
}

int kxAssertionEvent::ShowDialog() {
    AssertFailureDialog dialog(m_Content, m_Stacktrace);
    return dialog.ShowModal();
}

int MessageBox_PostAndWait(const wxString& caption, const wxString& text,
                           const DialogButtonSet& buttons) {
    kxMessageBoxEvent evt(caption, text, buttons);
    return BaseMessageBoxEvent::RunAndWait(evt);
}

int AssertionBox_PostAndWait(const wxString& text, const wxString& stacktrace) {
    kxAssertionEvent evt(text, stacktrace);
    return BaseMessageBoxEvent::RunAndWait(evt);
}

void MessageBox_Notify(const wxString& caption, const wxString& text) {
    MessageBox_PostAndWait(caption, text, DialogButtonSet().OK());
}

bool MessageBox_AskYesNo(const wxString& caption, const wxString& text) {
    const DialogButtonSet buttons = DialogButtonSet().Yes().No();
    const int answer = wxAppWithHelpers::IsMainThread()
                           ? ShowMessageDialog(caption, text, buttons)
                           : MessageBox_PostAndWait(caption, text, buttons);
    // Whatever is not Yes counts as no, including the wxID_CANCEL from Escape or from a missing
    // application.
    return answer == wxID_YES;
}

bool MessageBox_AskOkCancel(const wxString& caption, const wxString& text) {
    // A box closed with Escape gives false, the same as pressing Cancel.
    return MessageBox_PostAndWait(caption, text, DialogButtonSet().OK().Cancel()) == wxID_OK;
}

// --------------------------------------------------------------------------------------
//  The dialogs
// --------------------------------------------------------------------------------------

int ShowMessageDialog(const wxString& caption, const wxString& text,
                      const DialogButtonSet& buttons) {
    if (!wxAppWithHelpers::IsMainThread()) return wxID_CANCEL;

    wxDialogWithHelpers* dialog = new wxDialogWithHelpers(nullptr, caption);
    // The dialog goes through the toolkit's delayed deletion whatever happens while shown.
    struct DestroyAtEnd {
        wxDialogWithHelpers* dialog;
        ~DestroyAtEnd() { dialog->Destroy(); }
    } destroyAtEnd{dialog};

    // A text of 256 characters gets a width of 460, one of 257 gets 525. Setting it here also
    // keeps AddAnswerButtons from applying its own default width.
    dialog->SetMinSize(wxSize(text.length() < WideTextLength ? 460 : 525, dialog->GetMinHeight()));
    dialog->GetSizer()->Add(&dialog->MakeHeadingLabel(text), SizerFlagsStdExpand());
    // The answer is obtained before destroyAtEnd runs, so the dialog outlives its whole modal
    // loop.
    return AddAnswerButtons(*dialog, buttons);
}

int AddAnswerButtons(wxDialogWithHelpers& dialog, const DialogButtonSet& buttons) {
    if (dialog.GetMinWidth() <= 0) dialog.ApplyMinWidth(400);
    // A dialog that comes without a sizer gets a vertical one, since the row below is added
    // through it.
    if (!dialog.GetSizer()) dialog.SetSizer(new wxBoxSizer(wxVERTICAL));

    MsgButtonsPanel* row = new MsgButtonsPanel(&dialog, buttons);
    dialog.GetSizer()->Add(row, 0, wxALIGN_CENTRE_HORIZONTAL | wxTOP, 8);

    // A question of Yes and No starts on No.
    for (int id : {wxID_OK, wxID_NO, wxID_CLOSE, wxID_RETRY}) {
        // The first listed id that the set holds takes the focus: OK with Cancel starts on OK,
        // while Yes with No skips OK and stops at No. A set with none of the four gets no focus
        // from here.
        if (!buttons.HasButton(id)) continue;
        if (wxWindow* button = row->FindWindow(id)) {
            button->SetFocus();
            break;
        }
    }
    // Escape closes the box (Cancel) even when it has no Cancel button.
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& evt) {
        // With a Cancel button present, Escape is passed on for the toolkit to treat as a press of
        // it. Other keys must be skipped too, or the controls would not receive them.
        if (evt.GetKeyCode() == WXK_ESCAPE && !dialog.FindWindow(wxID_CANCEL))
            dialog.EndModal(wxID_CANCEL);
        else
            evt.Skip();
    });

    // Maps the custom button's answer name back to its id, 4998. It has to be handed over before
    // ShowModal, which returns only once the box is closed.
    std::map<wxString, int> customAnswers;
    if (buttons.HasCustom() && !buttons.GetCustomName().empty())
        customAnswers[buttons.GetCustomName()] = DialogButtonId_Custom;
    dialog.SetCustomAnswers(customAnswers);
    return dialog.ShowModal();
}

void ReleaseDwmLibrary() {}
