/*
 * Turns errors that leave a main-thread event handler into the reaction the user sees.
 * OrlixApp::CallEventHandler wraps the toolkit's dispatch and chooses by exception type: a log
 * line, a message box, the end of the main loop, a resume of the core thread, or a question. The
 * BIOS question is asked at once, inside the catch clause. Plugin errors are cloned into a carrier
 * event for the idle queue; its InvokeEvent later asks through AskPluginConfiguration and warns
 * when the user declines.
 */
#include "AppErrorGuard.h"

#include "App.h"
#include "AppBoot.h"
#include "AppConfig.h"
#include "AppCoreThread.h"
#include "AppCorePlugins.h"
#include "DialogBases.h"
#include "MessageBoxes.h"
#include "TextLabels.h"

#include "Utilities/Exceptions.h"

#include <memory>

#include <wx/intl.h>

// The toolkit's run-time class information creates these objects without arguments, so their
// constructors default the error to null; a carrier without an error asks nothing when it runs.
wxIMPLEMENT_DYNAMIC_CLASS(PluginInitErrorCarrier, ActionCarrierEvent);
wxIMPLEMENT_DYNAMIC_CLASS(PluginErrorCarrier, ActionCarrierEvent);

namespace {

const wxChar* const MessageTitle = L"ORLIX Message";

// A missing or broken BIOS: offers the BIOS selector and boots again with the new choice.
void AskBiosConfiguration(const Exception::BaseException& error) {
    wxDialogWithHelpers dialog(nullptr, wxGetTranslation(L"PS2 BIOS Error"),
                               DialogStyleOptions().Vertical());
    const wxString heading = error.FormatDisplayMessage() + L"\n\n" + BiosDumpRequiredNotice() +
                             L"\n\n" +
                             wxGetTranslation(L"Press Ok to go to the BIOS Configuration Panel.");
    dialog.GetSizer()->Add(&dialog.MakeHeadingLabel(heading), wxSizerFlags().Expand().Border());
    if (AddAnswerButtons(dialog, DialogButtonSet().OK().Cancel()) == wxID_CANCEL) {
        MainConsole.WriteWarning(L"User denied option to re-configure BIOS.");
        return;
    }
    if (ShowBiosChoiceDialog() == wxID_CANCEL) {
        MainConsole.WriteWarning(L"User canceled BIOS configuration.");
        return;
    }
    // Reached only when both dialogs were accepted, as either cancel returns before the boot is
    // posted.
    if (OrlixApp* app = GetOrlixApp()) app->PostSysExecuteDefault();
}

// The carriers' common run: the question, then the warning when it was declined. The
// carried error goes in every case.
void AskAfterPluginError(Exception::BaseException* owned, const wxChar* declinedLine) {
    std::unique_ptr<Exception::BaseException> error(owned);
    if (!error) return;
    if (AskPluginConfiguration(*error)) return;
    MainConsole.WriteError(declinedLine);
    MessageBox_PostAndWait(MessageTitle,
                           wxGetTranslation(L"Warning!  System plugins have not been loaded.  "
                                            L"ORLIX may be inoperable."),
                           DialogButtonSet().OK());
}

} // namespace

wxString BiosDumpRequiredNotice() {
    return wxGetTranslation(
        L"ORLIX requires a PS2 BIOS in order to run.  For legal reasons, you *must* obtain a "
        L"BIOS from an actual PS2 unit that you own (borrowing doesn't count).  Please consult "
        L"the FAQs and Guides for further instructions.");
}

bool AskPluginConfiguration(const Exception::BaseException& error) {
    if (!wxWindow::FindWindowByName(L"CoreSettings")) {
        const wxString text =
            error.FormatDisplayMessage() +
            wxGetTranslation(L"\n\nPress Ok to go to the Plugin Configuration Panel.");
        if (!MessageBox_AskOkCancel(MessageTitle, text)) return false;
    }
    // Set before the selector is shown, since this name picks the page it opens on.
    if (g_Conf) g_Conf->ComponentsTabName = L"Plugins";
    return ShowComponentsSelectorDialog() != wxID_CANCEL;
}

void PluginInitErrorCarrier::InvokeEvent() {
    Exception::BaseException* error = m_error;
    // Cleared before the question because the helper takes over the error and deletes it; a
    // pointer left here would dangle.
    m_error = nullptr;
    AskAfterPluginError(error, L"User-canceled plugin configuration after plugin initialization "
                               L"failure.  Plugins unloaded.");
}

void PluginErrorCarrier::InvokeEvent() {
    Exception::BaseException* error = m_error;
    m_error = nullptr;
    AskAfterPluginError(error, L"User-canceled plugin configuration; Plugins not loaded!");
}

void OrlixApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                                wxEvent& event) const {
    // The toolkit declares the dispatch const; the guard's answers change the application.
    OrlixApp& app = const_cast<OrlixApp&>(*this);
    // The first clause that matches wins, so a type has to stand above its bases: RuntimeError
    // comes last to take what the clauses before it left. An exception of none of these types
    // leaves this function.
    try {
        wxAppWithHelpers::CallEventHandler(handler, functor, event);
    } catch (Exception::StartupAborted& ex) {
        MainConsole.WriteWarning(ex.FormatDiagnosticMessage());
        app.ExitMainLoop();
    } catch (Exception::BiosLoadFailed& ex) {
        AskBiosConfiguration(ex);
    } catch (Exception::SaveStateLoadError& ex) {
        MainConsole.WriteWarning(ex.FormatDiagnosticMessage());
        GetCoreThread().Resume();
    } catch (Exception::PluginOpenError& ex) {
        // No shutdown or unload is posted here, unlike in the next two clauses; only the question
        // follows.
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
        app.AddIdleEvent(PluginInitErrorCarrier(ex.Clone()));
    } catch (Exception::PluginInitError& ex) {
        // The shutdown is posted before the question is queued. The carrier gets a clone because
        // the caught object ends with this clause, while the question runs later.
        PostPluginShutdown();
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
        app.AddIdleEvent(PluginInitErrorCarrier(ex.Clone()));
    } catch (Exception::PluginError& ex) {
        PostPluginUnload();
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
        app.AddIdleEvent(PluginErrorCarrier(ex.Clone()));
    } catch (Exception::CancelEvent& ex) {
        MainConsole.WriteWarning(ex.FormatDiagnosticMessage());
    } catch (Exception::RuntimeError& ex) {
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
        MessageBox_Notify(MessageTitle, ex.FormatDisplayMessage());
    }
}
