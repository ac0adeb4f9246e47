#include "DontShowAgain.h"

#include "AppConfig.h"
#include "DialogBases.h"
#include "MessageBoxes.h"

#include "Utilities/StringFormat.h"

#include <wx/checkbox.h>

namespace {

const wxChar* const GroupPath = L"/PopupDisablers";

// The answers by name, so that the file reads as words; a custom button's answer is its
// answer name.
struct AnswerName {
    int id;
    const wxChar* name;
};
const AnswerName AnswerNames[] = {
    {wxID_OK, L"ok"}, {wxID_CANCEL, L"cancel"}, {wxID_YES, L"yes"},
    {wxID_NO, L"no"}, {wxID_RESET, L"reset"},   {wxID_RETRY, L"retry"},
};

wxString NameOfAnswer(int id, const DialogButtonSet& buttons) {
    if (id == DialogButtonId_Custom) return buttons.GetCustomName();
    for (const AnswerName& a : AnswerNames)
        if (a.id == id) return a.name;
    return wxString();
}

// -1 for a text that names none of the set's buttons: a hand-edited or stale entry shows
// the dialog again rather than answering for a button the dialog does not have.
int AnswerOfName(const wxString& name, const DialogButtonSet& buttons) {
    if (buttons.HasCustom() && !buttons.GetCustomName().empty() &&
        name.IsSameAs(buttons.GetCustomName(), false))
        return DialogButtonId_Custom;
    static const DialogButtonSet::Bit bits[] = {
        DialogButtonSet::Bit_OK, DialogButtonSet::Bit_Cancel, DialogButtonSet::Bit_Yes,
        DialogButtonSet::Bit_No, DialogButtonSet::Bit_Reset,  DialogButtonSet::Bit_Retry,
    };
    for (size_t i = 0; i < WXSIZEOF(AnswerNames); ++i)
        if (buttons.Has(bits[i]) && name.IsSameAs(AnswerNames[i].name, false))
            return AnswerNames[i].id;
    return -1;
}

wxString EntryPath(const wxString& popupId) {
    return wxString(GroupPath) + L"/" + popupId;
}

} // namespace

int AskWithDontShowAgain(wxDialogWithHelpers& dialog, const DialogButtonSet& buttons,
                         const wxString& popupId) {
    wxConfigBase* config = GetAppConfig();
    if (config) {
        wxString remembered;
        if (config->Read(EntryPath(popupId), &remembered)) {
            const int answer = AnswerOfName(remembered.Strip(wxString::both), buttons);
            if (answer != -1) return answer;
        }
    }

    if (!dialog.GetSizer()) dialog.SetSizer(new wxBoxSizer(wxVERTICAL));
    wxCheckBox* dontShow =
        new wxCheckBox(&dialog, wxID_ANY, wxGetTranslation(L"Do not show this dialog again."));
    dialog.GetSizer()->Add(dontShow, wxSizerFlags().Border(wxALL, 8));

    const int answer = AddAnswerButtons(dialog, buttons);
    if (config && dontShow->IsChecked()) {
        const wxString name = NameOfAnswer(answer, buttons);
        if (!name.empty()) {
            config->Write(EntryPath(popupId), name);
            config->Flush();
        }
    }
    return answer;
}

wxString ConfirmSysResetText() {
    return TranslateText(L"!Notice:ConfirmSysReset",
                         L"This action will reset the existing PS2 virtual machine state; all "
                         L"current progress will be lost.  Are you sure?");
}
