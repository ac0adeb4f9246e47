#pragma once

// Confirmations the user can silence: the dialog gets a "Do not show this dialog again."
// box; a ticked box remembers the answer in the UI settings file, group "/PopupDisablers",
// under the popup id, and later calls return it without showing anything. Main thread.

#include <wx/string.h>

class DialogButtonSet;
class wxDialogWithHelpers;

// Stored answers read "disabled,<button name>" ("disabled", "off" or "no", any case); a
// stored name that is none of the question's buttons asks again.
// Shows the dialog (with the set's buttons, AddAnswerButtons) unless an answer is
// remembered for `popupId`; returns the pressed or remembered button's id. Without an
// open UI settings file nothing is remembered or read.
int AskWithDontShowAgain(wxDialogWithHelpers& dialog, const DialogButtonSet& buttons,
                         const wxString& popupId);

// Forgets every remembered answer (the group "/PopupDisablers" is emptied and the file
// flushed); nothing without an open UI settings file.
void ResetRememberedAnswers();

// "This action will reset the existing PS2 virtual machine state; all current progress will
// be lost.  Are you sure?" (the translated notice "!Notice:ConfirmSysReset").
wxString ConfirmSysResetText();
