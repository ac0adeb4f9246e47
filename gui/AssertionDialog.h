#pragma once

// What every failed check of the system ends in once the GUI runs: the report goes to
// standard error and the program log, and the user is asked on the main thread whether to
// stop, go on, or ignore all further failed checks. Any thread.

#include "DialogBases.h"

#include "Utilities/Assertions.h"

// The calling thread's stack as text, three frames skipped, at most 200 lines.
wxString StackTraceText(const char* function);

// Blocks the calling thread until the user answered; true when the program is to stop
// (Yes). After Ignore it returns false at once, showing and logging nothing.
bool GuiAssertionHandler(const AssertionOrigin& origin, const wxChar* msg);

// The question GuiAssertionHandler asks (AssertionBox_PostAndWait); tests replace it.
typedef int AssertionAskFn(const wxString& message, const wxString& details);
extern AssertionAskFn* AskAssertionQuestion;

// True once the user chose Ignore.
bool AreAssertionsSuppressed();
// Tests only: the run starts over without the suppression.
void ResetAssertionSuppressionForTests();

// "Assertion Failure - <app>": the message, the details box (only for non-empty details)
// and Yes, No and Ignore. Main thread; the caller shows it modally.
class AssertFailureDialog : public wxDialogWithHelpers {
public:
    AssertFailureDialog(const wxString& message, const wxString& details);
};
