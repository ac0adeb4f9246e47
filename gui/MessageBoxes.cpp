#include "MessageBoxes.h"

#include "DialogBases.h"
#include "TextLabels.h"

#include "Utilities/SyncActionWaiter.h"

#include <wx/button.h>
#include <wx/stackwalk.h>
#include <wx/textctrl.h>

#include <map>

wxIMPLEMENT_DYNAMIC_CLASS(BaseMessageBoxEvent, kxActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(kxMessageBoxEvent, BaseMessageBoxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(kxAssertionEvent, BaseMessageBoxEvent);

namespace {

// Texts this long get the wider box.
const size_t WideTextLength = 257;

wxButton* NewAnswerButton(wxWindow* parent, int id, const wxString& label = wxEmptyString) {
    return new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                        L"button");
}

class FrameCollector : public wxStackWalker {
public:
    wxString text;

protected:
    void OnStackFrame(const wxStackFrame& frame) override {
        text += wxString::Format(L"%2u: %s\n", unsigned(frame.GetLevel()),
                                 frame.GetName().empty() ? wxString(L"??") : frame.GetName());
    }
};

wxString CurrentStackTrace() {
    FrameCollector collector;
    collector.Walk(2);
    return collector.text;
}

} // namespace

DialogButtonSet& DialogButtonSet::SetCustom(const wxString& label, const char* name) {
    m_customLabel = label;
    m_customName = wxString::FromUTF8(name ? name : "");
    return Set(Bit_Custom);
}

// --------------------------------------------------------------------------------------
//  Request events
// --------------------------------------------------------------------------------------

void BaseMessageBoxEvent::InvokeEvent() {
    // RunAction gives it to the waiter: a waiter released here could be gone by then.
    m_result = ShowDialog();
}

int BaseMessageBoxEvent::RunAndWait(BaseMessageBoxEvent& evt) {
    SyncActionWaiter sync;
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
    sync.RethrowError();
    return sync.GetResult();
}

int kxMessageBoxEvent::ShowDialog() {
    return ShowMessageDialog(m_Title, m_Content, m_Buttons);
}

int kxAssertionEvent::ShowDialog() {
    return AssertFailureDialog(m_Content, m_Stacktrace);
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
    return answer == wxID_YES;
}

bool MessageBox_AskOkCancel(const wxString& caption, const wxString& text) {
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

    dialog->SetMinSize(wxSize(text.length() < WideTextLength ? 460 : 525, dialog->GetMinHeight()));
    dialog->GetSizer()->Add(&dialog->MakeHeadingLabel(text), SizerFlagsStdExpand());
    return AddAnswerButtons(*dialog, buttons);
}

int AddAnswerButtons(wxDialogWithHelpers& dialog, const DialogButtonSet& buttons) {
    if (dialog.GetMinWidth() <= 0) dialog.SetMinSize(wxSize(400, dialog.GetMinHeight()));
    if (!dialog.GetSizer()) dialog.SetSizer(new wxBoxSizer(wxVERTICAL));

    wxStdDialogButtonSizer* standard = new wxStdDialogButtonSizer();
    wxBoxSizer* others = new wxBoxSizer(wxHORIZONTAL);
    std::map<wxString, int> customAnswers;
    std::vector<int> ids;

    if (buttons.HasCustom()) {
        others->Add(NewAnswerButton(&dialog, DialogButtonId_Custom, buttons.GetCustomLabel()),
                    SizerFlagsStdSpace());
        ids.push_back(DialogButtonId_Custom);
        if (!buttons.GetCustomName().empty())
            customAnswers[buttons.GetCustomName()] = DialogButtonId_Custom;
    }
    if (buttons.Has(DialogButtonSet::Bit_Reset)) {
        others->Add(NewAnswerButton(&dialog, wxID_RESET), SizerFlagsStdSpace());
        ids.push_back(wxID_RESET);
    }
    if (buttons.Has(DialogButtonSet::Bit_Retry)) {
        others->Add(NewAnswerButton(&dialog, wxID_RETRY), SizerFlagsStdSpace());
        ids.push_back(wxID_RETRY);
    }
    const std::pair<bool, int> standardButtons[] = {
        {buttons.HasOK(), wxID_OK},
        {buttons.HasCancel(), wxID_CANCEL},
        {buttons.HasYes(), wxID_YES},
        {buttons.HasNo(), wxID_NO},
    };
    for (const auto& b : standardButtons) {
        if (!b.first) continue;
        standard->AddButton(NewAnswerButton(&dialog, b.second));
        ids.push_back(b.second);
    }
    standard->Realize();

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(others, 0, wxALIGN_CENTRE_VERTICAL);
    row->AddStretchSpacer();
    row->Add(standard, 0, wxALIGN_CENTRE_VERTICAL);
    dialog.GetSizer()->Add(row, SizerFlagsStdExpand());

    // OK and Cancel end the modal loop through the toolkit; the others end it here.
    for (int id : ids) {
        if (id == wxID_OK || id == wxID_CANCEL) continue;
        dialog.Bind(
            wxEVT_BUTTON, [&dialog](wxCommandEvent& evt) { dialog.EndModal(evt.GetId()); }, id);
    }
    // Escape closes the box (Cancel) even when it has no Cancel button.
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& evt) {
        if (evt.GetKeyCode() == WXK_ESCAPE && !dialog.FindWindow(wxID_CANCEL))
            dialog.EndModal(wxID_CANCEL);
        else
            evt.Skip();
    });
    if (!ids.empty()) dialog.SetAffirmativeId(ids.back());

    dialog.SetCustomAnswers(customAnswers);
    return dialog.ShowModal();
}

int AssertFailureDialog(const wxString& text, const wxString& stacktrace) {
    wxDialogWithHelpers dialog(nullptr, L"Assertion Failure - ", DialogStyleOptions().Vertical());
    dialog.GetSizer()->Add(&dialog.MakeHeadingLabel(text), SizerFlagsStdExpand());
    wxTextCtrl* trace =
        new wxTextCtrl(&dialog, wxID_ANY, stacktrace, wxDefaultPosition, wxSize(640, 200),
                       wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL, wxDefaultValidator, L"text");
    trace->SetFont(MakeConsoleFont(9));
    dialog.GetSizer()->Add(trace, 1, wxEXPAND | wxALL, 4);
    return AddAnswerButtons(dialog, DialogButtonSet().OK());
}

bool AppAssertionHandler(const AssertionOrigin& origin, const wxChar* msg) {
    if (!GetAppWithHelpers()) {
        AssertionTrap(origin, msg);
        return false;
    }
    AssertionBox_PostAndWait(FormatAssertionText(origin, msg), CurrentStackTrace());
    // The report has been seen; a trap without a debugger would end the program.
    return false;
}
