/*
 * Answers modal dialogs and file selectors from a script held in an environment variable. The text
 * is split into name and answer pairs at first use and kept in one shared script, which is read
 * and replaced under scriptLock. For a dialog, the pairs are searched, the answer found is turned
 * into a button id, and an idle handler ends the dialog once its modal loop runs. A file selector
 * gets its path straight from the pairs. What the script leaves open is logged, passed to the
 * unlisted handler and cancelled.
 */
#include "DialogAnswers.h"

#include "TextLabels.h"

#include "Utilities/Console.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

namespace DialogAnswers {

namespace {

struct Script {
    bool loaded = false;
    bool active = false;
    std::vector<std::pair<wxString, wxString>> pairs;
};

// Guards script. The mutex is not recursive, so code that holds it must not call IsActive, Find or
// Reload.
std::mutex scriptLock;
Script script;
std::atomic<UnlistedHandlerFn*> unlistedHandler{nullptr};

// The caller holds scriptLock. Starting from a fresh Script drops the old pairs, so a variable
// that has been unset since leaves the script inactive.
void LoadLocked() {
    script = Script();
    script.loaded = true;
    wxString text;
    if (!wxGetEnv(L"ORLIX_DIALOG_ANSWERS", &text)) return;
    script.active = true;
    wxStringTokenizer pairs(text, L";", wxTOKEN_STRTOK);
    while (pairs.HasMoreTokens()) {
        const wxString pair = pairs.GetNextToken();
        // Searches from the end, so the last equals sign splits the pair: "A=B=5103" gives the
        // name "A=B" and the answer "5103".
        const int eq = pair.Find(L'=', true);
        if (eq == wxNOT_FOUND) continue;
        script.pairs.emplace_back(pair.Left(eq).Trim().Trim(false),
                                  pair.Mid(eq + 1).Trim().Trim(false));
    }
}

// The reference may be used only while the caller holds scriptLock, because Reload replaces the
// pairs.
const Script& Current() {
    if (!script.loaded) LoadLocked();
    return script;
}

void CollectLabels(const wxWindow& window, wxString& text) {
    for (const wxWindow* child : window.GetChildren()) {
        if (const auto* label = dynamic_cast<const wxStaticText*>(child)) {
            if (!text.empty()) text += L"\n";
            text += label->GetLabelText();
        } else if (const auto* wrapping = dynamic_cast<const kxTextLabel*>(child)) {
            if (!text.empty()) text += L"\n";
            text += wrapping->GetLabel();
        }
        CollectLabels(*child, text);
    }
}

// Ends the dialog from inside its modal loop, at the loop's first idle. Until the dialog is
// modal it asks for idle time again: an answer looked at before ShowModal showed the dialog
// must not be dropped (the dialog would then wait for ever). A dialog that was shown and is
// hidden again ended another way and is left alone.
void EndWhenModal(wxDialog& dialog, int id) {
    // The flags are shared pointers because the lambda captures by value and cannot change a plain
    // captured bool.
    auto seenShown = std::make_shared<bool>(false);
    auto done = std::make_shared<bool>(false);
    dialog.Bind(wxEVT_IDLE, [&dialog, id, seenShown, done](wxIdleEvent& evt) {
        evt.Skip();
        if (*done) return;
        if (dialog.IsModal()) {
            *done = true;
            dialog.EndModal(id);
        } else if (dialog.IsShown() || !*seenShown) {
            *seenShown = *seenShown || dialog.IsShown();
            evt.RequestMore();
        } else {
            *done = true;
        }
    });
}

} // namespace

bool IsActive() {
    std::lock_guard<std::mutex> locker(scriptLock);
    return Current().active;
}

void Reload() {
    std::lock_guard<std::mutex> locker(scriptLock);
    LoadLocked();
}

bool Find(const wxString& windowName, const wxString& title, wxString& answer) {
    std::lock_guard<std::mutex> locker(scriptLock);
    const Script& s = Current();
    // The keys form the outer loop, so a specific name wins wherever it stands: with
    // "*=5101;Setup=5103" a dialog titled Setup gets 5103. Among pairs with the same name the
    // first one wins.
    for (const wxString& key : {windowName, title, wxString(L"*")}) {
        if (key.empty()) continue;
        for (const auto& pair : s.pairs) {
            if (pair.first == key) {
                answer = pair.second;
                return true;
            }
        }
    }
    return false;
}

int ResolveButton(const wxString& answer, const std::map<wxString, int>& customAnswers) {
    long id;
    // A negative number is not taken as an id but looked up as a custom answer name, which keeps
    // -1 free to mean that nothing was found.
    if (answer.ToLong(&id) && id >= 0) return int(id);
    const auto found = customAnswers.find(answer);
    return found == customAnswers.end() ? -1 : found->second;
}

UnlistedHandlerFn* SetUnlistedHandler(UnlistedHandlerFn* handler) {
    return unlistedHandler.exchange(handler);
}

wxString DialogText(const wxDialog& dialog) {
    if (const auto* message = dynamic_cast<const wxMessageDialog*>(&dialog))
        return message->GetMessage();
    wxString text;
    CollectLabels(dialog, text);
    return text;
}

bool ArrangeAnswer(wxDialog& dialog, const std::map<wxString, int>& customAnswers) {
    if (!IsActive()) return false;
    wxString answer;
    int id = -1;
    if (Find(dialog.GetName(), dialog.GetTitle(), answer))
        id = ResolveButton(answer, customAnswers);
    // Reached both when no pair matches and when the matching answer is neither an id nor a custom
    // name.
    if (id < 0) {
        const wxString text = DialogText(dialog);
        MainConsole.WriteError(L"Unanswered dialog \"" + dialog.GetTitle() + L"\": " + text);
        if (UnlistedHandlerFn* handler = unlistedHandler.load()) handler(dialog.GetTitle(), text);
        id = UnlistedAnswer;
    }
    EndWhenModal(dialog, id);
    return true;
}

bool AnswerFileDialog(const wxString& title, wxString& path) {
    if (!IsActive()) return false;
    path.clear();
    {
        // The lock covers the search alone, so that the unlisted handler below runs without it and
        // may call back into this namespace.
        std::lock_guard<std::mutex> locker(scriptLock);
        for (const wxString& key : {wxString(L"FileDialog"), title}) {
            for (const auto& pair : Current().pairs) {
                if (pair.first == key) {
                    path = pair.second;
                    return true;
                }
            }
        }
    }
    MainConsole.WriteError(L"Unanswered file dialog \"" + title + L"\"");
    if (UnlistedHandlerFn* handler = unlistedHandler.load()) handler(title, wxEmptyString);
    return true;
}

} // namespace DialogAnswers
