#pragma once

// Scripted answers for modal dialogs, so that tests and unattended runs never wait on one.
// ORLIX_DIALOG_ANSWERS holds name=answer pairs joined by ";". The name is the dialog's
// window name ("Dialog:BiosSelector") or else its title; "*" stands for every other dialog.
// The answer is a button id ("5103") or the answer name of one of the dialog's custom
// buttons. While the variable is set, every modal dialog is shown and ended with its
// answer at the next idle; a dialog with no answer ends with Cancel (5101) and its title
// and text are logged (and reported to the unlisted handler, which GUI tests make a
// failure).

#include <map>

#include <wx/string.h>

class wxDialog;

namespace DialogAnswers {

// Cancel: the answer of a dialog the script does not list.
static const int UnlistedAnswer = 5101;

// True while ORLIX_DIALOG_ANSWERS is set (even to an empty text).
bool IsActive();
// Reads the variable again (it is read once, at the first use).
void Reload();

// The scripted answer text for a dialog; false when neither its name, its title nor "*"
// is listed.
bool Find(const wxString& windowName, const wxString& title, wxString& answer);

// The button id an answer text stands for: a decimal id, or a custom button's answer
// name; -1 when it is neither.
int ResolveButton(const wxString& answer, const std::map<wxString, int>& customAnswers = {});

// When the script is active, arranges for the dialog, about to be shown modally, to end
// with its answer as soon as its modal loop runs, and returns true. Does nothing and
// returns false otherwise.
bool ArrangeAnswer(wxDialog& dialog, const std::map<wxString, int>& customAnswers = {});

// When the script is active, answers a file selector in place of showing it, and returns
// true: path becomes the answer listed under "FileDialog" or the selector's title ("*"
// answers every dialog, so it is not taken for a path); an unlisted selector is reported
// like an unanswered dialog and cancelled (empty path). Returns false otherwise.
bool AnswerFileDialog(const wxString& title, wxString& path);

// Called with the title and text of a dialog the script does not answer.
// Returns the handler installed before.
typedef void UnlistedHandlerFn(const wxString& title, const wxString& text);
UnlistedHandlerFn* SetUnlistedHandler(UnlistedHandlerFn* handler);

// The text a dialog shows: its message (message dialogs) or its static labels, joined by
// line ends.
wxString DialogText(const wxDialog& dialog);

} // namespace DialogAnswers
