#include "AssertionDialog.h"

#include "AppBoot.h"
#include "MessageBoxes.h"
#include "TextLabels.h"

#include "Utilities/Console.h"
#include "Utilities/StackDump.h"

#include <wx/button.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Written by the thread that got Ignore, read by every thread that fails a check: atomic,
// so that the suppression is seen everywhere without a data race.
std::atomic<bool> suppressAssertions{false};

int AskThroughTheMainThread(const wxString& message, const wxString& details) {
    return AssertionBox_PostAndWait(message, details);
}

} // namespace

AssertionAskFn* AskAssertionQuestion = AskThroughTheMainThread;

bool AreAssertionsSuppressed() {
    return suppressAssertions.load();
}

void ResetAssertionSuppressionForTests() {
    suppressAssertions.store(false);
}

wxString StackTraceText(const char* function) {
    // The toolkit's walker keeps state of its own between frames and calls: two threads
    // walking at once crash it.
    static std::mutex walkLock;
    std::lock_guard<std::mutex> locker(walkLock);
    StackDumpWalker walker;
    walker.Walk(3, 200);
    return walker.GetStackTrace();
}

bool GuiAssertionHandler(const AssertionOrigin& origin, const wxChar* msg) {
    if (suppressAssertions.load()) return false;

    const wxString trace = StackTraceText(origin.function);
    const wxString report = FormatAssertionText(origin, msg);

    // Standard error stands in for the debugger's output.
    std::fputs(report.utf8_str().data(), stderr);
    std::fflush(stderr);
    // Through "%s": a report holding format directives is text.
    MainConsole.WriteError(L"%s", report.wc_str());
    MainConsole.WriteLine(L"%s", trace.wc_str());

    const wxString message =
        L"Assertion failed: " +
        wxString(msg && *msg ? msg : (origin.condition ? origin.condition : L""));
    const wxString details = report + L"\nStacktrace:\n" + trace;

    // Another thread may have got Ignore while this one walked its stack.
    if (suppressAssertions.load()) return false;
    switch (AskAssertionQuestion(message, details)) {
    case wxID_YES:
        return true;
    case wxID_IGNORE:
        suppressAssertions.store(true);
        return false;
    default:
        return false;
    }
}

namespace {
DialogStyleOptions AssertionOptions(bool hasDetails) {
    DialogStyleOptions options;
    options.isResizable = hasDetails;
    return options;
}
} // namespace

AssertFailureDialog::AssertFailureDialog(const wxString& message, const wxString& details)
    : wxDialogWithHelpers(nullptr,
                          wxGetTranslation(L"Assertion Failure - ") + FormatWithAppName(L"%s"),
                          AssertionOptions(!details.empty())) {
    ApplyMinWidth(720);

    wxFlexGridSizer* grid = new wxFlexGridSizer(1, 0, 0);
    grid->AddGrowableCol(0);
    SetSizer(grid);

    wxTextCtrl* traceText = nullptr;
    if (!details.empty()) {
        grid->AddGrowableRow(1);
        traceText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxHSCROLL,
                                   wxDefaultValidator, L"text");
        const wxFont font = MakeConsoleFont(8);
        traceText->SetDefaultStyle(wxTextAttr(wxNullColour, wxNullColour, font));
        traceText->SetFont(font);
        traceText->SetValue(details);
        traceText->SetMinSize(
            wxSize(traceText->GetMinWidth(), traceText->GetCharHeight() * 18 + 18));
        traceText->SetInsertionPoint(0);
        traceText->ShowPosition(0);
    }

    grid->Add(&MakeHeadingLabel(message), wxSizerFlags().Expand().Border(wxALL, 4));
    if (traceText)
        grid->Add(traceText, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 8));
    grid->Add(&MakeHeadingLabel(L"\nDo you want to stop the program [Yes/No]?\nOr press [Ignore] "
                                L"to suppress further assertions."),
              wxSizerFlags().Expand().Border(wxALL, 4));
    MsgButtonsPanel* buttons = new MsgButtonsPanel(this, DialogButtonSet().Yes().No().Ignore());
    grid->Add(buttons, wxSizerFlags().Centre().Border(wxALL, 10));
    if (wxWindow* yes = buttons->FindWindow(wxID_YES)) yes->SetFocus();
}
