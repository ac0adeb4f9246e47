#include "DontShowAgain.h"

#include "AppConfig.h"
#include "CheckOptions.h"
#include "DialogBases.h"
#include "MessageBoxes.h"

#include "Utilities/StringFormat.h"

#include <wx/checkbox.h>
#include <wx/config.h>

#include <vector>

namespace {

const wxChar* const GroupPath = L"/PopupDisablers";

// The remembered answer's id, or 0 when the user is to be asked: a value silences the
// popup when its first comma-separated word is "disabled", "off" or "no" (any case).
int RememberedAnswer(wxConfigBase& config, const DialogButtonSet& buttons,
                     const wxString& popupId) {
    config.SetPath(GroupPath);
    const bool recording = config.IsRecordingDefaults();
    config.SetRecordDefaults(false);
    const wxString value = config.Read(popupId, L"enabled").Lower();
    config.SetRecordDefaults(recording);
    config.SetPath(L"/");

    // Every comma splits, so "disabled," has an empty second word.
    std::vector<wxString> parts(1);
    for (wxUniChar c : value) {
        if (c == L',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() < 2) return 0;
    if (parts[0] != L"disabled" && parts[0] != L"off" && parts[0] != L"no") return 0;
    const int answer = buttons.FindButtonByName(parts[1]);
    // A word that names none of this question's buttons is no answer to it: the user is
    // asked rather than handed -3 (a caller would take that as consent).
    return answer > 0 ? answer : 0;
}

} // namespace

int AskWithDontShowAgain(wxDialogWithHelpers& dialog, const DialogButtonSet& buttons,
                         const wxString& popupId) {
    wxConfigBase* config = GetAppConfig();
    if (config) {
        if (const int answer = RememberedAnswer(*config, buttons, popupId)) return answer;
    }

    if (!dialog.GetSizer()) dialog.SetSizer(new wxBoxSizer(wxVERTICAL));
    kxCheckOption* dontShow = nullptr;
    if (config) {
        dialog.GetSizer()->AddSpacer(8);
        dontShow = new kxCheckOption(&dialog, wxGetTranslation(L"Do not show this dialog again."));
        dialog.GetSizer()->Add(dontShow);
        dontShow->SetToolTip(
            buttons.GetFlags() == DialogButtonSet::Flag_OK
                ? wxGetTranslation(L"The popup will not be shown again.  This setting can be "
                                   L"undone from the settings panels.")
                : wxGetTranslation(L"Disables this popup and whatever response you select here "
                                   L"will be automatically used from now on."));
    }

    const int answer = AddAnswerButtons(dialog, buttons);
    if (config && dontShow->GetValue()) {
        const wxString name = buttons.ButtonName(answer);
        if (!name.empty()) {
            config->SetPath(GroupPath);
            config->Write(popupId, L"disabled," + name);
            config->SetPath(L"/");
            config->Flush();
        }
    }
    return answer;
}

void ResetRememberedAnswers() {
    wxConfigBase* config = GetAppConfig();
    if (!config) return;
    config->DeleteGroup(GroupPath);
    config->Flush();
}

wxString ConfirmSysResetText() {
    return TranslateText(L"!Notice:ConfirmSysReset",
                         L"This action will reset the existing PS2 virtual machine state; all "
                         L"current progress will be lost.  Are you sure?");
}
