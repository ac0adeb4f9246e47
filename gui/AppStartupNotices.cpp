/*
 * Turns recompiler start-up failures into changed emulator options and report text, and builds the
 * two start-up notices. The failures are first gathered from the provider pack into a plain
 * record, which is then applied to the options; the text that comes back is what the report dialog
 * displays. Keeping the record separate lets the option rules work without touching the pack.
 * Nothing is kept between calls.
 */
#include "AppStartupNotices.h"

#include "DialogBases.h"
#include "DontShowAgain.h"
#include "MessageBoxes.h"
#include "TextLabels.h"

#include "System/SysCpuProviders.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

// Copies the pointers, not the errors, so the record must not be used after the error objects are
// gone. A null entry means that recompiler reported no failure.
RecompilerFailures RecompilerFailures::FromPack(const SysCpuProviderPack& pack) {
    RecompilerFailures f;
    f.failure[EE] = pack.GetRecFailure_EE();
    f.failure[IOP] = pack.GetRecFailure_IOP();
    f.failure[MicroVU0] = pack.GetRecFailure_MicroVU0();
    f.failure[MicroVU1] = pack.GetRecFailure_MicroVU1();
    f.failure[SuperVU0] = pack.GetRecFailure_SuperVU0();
    f.failure[SuperVU1] = pack.GetRecFailure_SuperVU1();
    f.hasMicroVU0 = pack.IsRecAvailable_MicroVU0();
    f.hasMicroVU1 = pack.IsRecAvailable_MicroVU1();
    f.hasSuperVU0 = pack.IsRecAvailable_SuperVU0();
    f.hasSuperVU1 = pack.IsRecAvailable_SuperVU1();
    return f;
}

wxString ApplyRecompilerFailures(const RecompilerFailures& f,
                                 EmuCoreConfig::RecompilerOptions& options) {
    wxString lines;
    // Dereferences the error without a check, so call it only for a non-null entry. The labels end
    // in a newline and a tab, which puts the message indented on its own line.
    auto line = [&lines](const wxChar* label, const Exception::RuntimeError* error) {
        lines += label;
        lines += error->FormatDisplayMessage() + L"\n\n";
    };
    typedef RecompilerFailures R;
    if (f.failure[R::EE]) {
        line(L"* R5900 (EE)\n\t", f.failure[R::EE]);
        options.EnableEE = false;
    }
    if (f.failure[R::IOP]) {
        line(L"* R3000A (IOP)\n\t", f.failure[R::IOP]);
        options.EnableIOP = false;
    }
    // The enable flag is only ever ANDed, so a unit the user switched off stays off. With
    // EnableVU0 true and SuperVU0 available, the unit stays enabled and merely changes recompiler;
    // without SuperVU0 it is disabled.
    if (f.failure[R::MicroVU0]) {
        line(L"* microVU0\n\t", f.failure[R::MicroVU0]);
        options.UseMicroVU0 = false;
        options.EnableVU0 = options.EnableVU0 && f.hasSuperVU0;
    }
    if (f.failure[R::MicroVU1]) {
        line(L"* microVU1\n\t", f.failure[R::MicroVU1]);
        options.UseMicroVU1 = false;
        options.EnableVU1 = options.EnableVU1 && f.hasSuperVU1;
    }
    // Runs after the microVU0 step and has the last word on both flags. If both recompilers failed
    // and hasMicroVU0 is false, UseMicroVU0 and EnableVU0 both end up false, even if the earlier
    // step had left the unit enabled.
    if (f.failure[R::SuperVU0]) {
        line(L"* SuperVU0\n\t", f.failure[R::SuperVU0]);
        options.UseMicroVU0 = f.hasMicroVU0;
        options.EnableVU0 = options.EnableVU0 && options.UseMicroVU0;
    }
    if (f.failure[R::SuperVU1]) {
        line(L"* SuperVU1\n\t", f.failure[R::SuperVU1]);
        options.UseMicroVU1 = f.hasMicroVU1;
        options.EnableVU1 = options.EnableVU1 && options.UseMicroVU1;
    }
    return lines;
}

void ShowRecompilerReport(const wxString& lines) {
    wxDialogWithHelpers dialog(nullptr, wxGetTranslation(L"ORLIX Recompiler Error(s)"),
                               DialogStyleOptions().Vertical());
    wxSizer& sizer = *dialog.GetSizer();
    sizer.AddSpacer(12);
    sizer.Add(&dialog.MakeHeadingLabel(TranslateText(
                  L"!Notice:RecompilerInit:Header",
                  L"Warning: Some of the configured PS2 recompilers failed to initialize and "
                  L"have been disabled:")),
              SizerFlagsStdExpand());
    sizer.AddSpacer(6);
    // The dialog is the parent and deletes the control, so there is no delete here. Being
    // read-only and multiline, the box lets a long report scroll while its height stays fixed.
    wxTextCtrl* box = new wxTextCtrl(&dialog, wxID_ANY, lines, wxDefaultPosition, wxSize(-1, 120),
                                     wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, L"text");
    sizer.Add(box, wxSizerFlags().Expand().Border(wxALL, 16));
    sizer.Add(&dialog.MakeHeadingLabel(TranslateText(
                  L"!Notice:RecompilerInit:Footer",
                  L"Note: Recompilers are not necessary for ORLIX to run, however they "
                  L"typically improve emulation speed substantially. You may have to manually "
                  L"re-enable the recompilers listed above, if you resolve the errors.")),
              SizerFlagsStdExpand());
    AddAnswerButtons(dialog, DialogButtonSet().OK());
}

int ShowSse2NoticeDialog() {
    wxDialogWithHelpers dialog(nullptr, wxGetTranslation(L"ORLIX - SSE2 Recommended"),
                               DialogStyleOptions().Vertical());
    dialog.GetSizer()->Add(
        &dialog.MakeHeadingLabel(TranslateText(
            L"!Notice:Startup:NoSSE2",
            L"Warning: Your computer does not support SSE2, which is required by many "
            L"ORLIX recompilers and plugins. Your options will be limited and emulation "
            L"will be *very* slow.")),
        SizerFlagsStdExpand());
    return AskWithDontShowAgain(dialog, DialogButtonSet().OK(), L"Error.Startup.NoSSE2");
}

// Leaves the UseMicroVU0 and UseMicroVU1 choices as they were, so they still apply if the units
// are enabled again.
void DisableSse2Recompilers(EmuCoreConfig::RecompilerOptions& options) {
    options.EnableEE = false;
    options.EnableVU0 = false;
    options.EnableVU1 = false;
}
