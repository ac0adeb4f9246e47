/*
 * Queues boots for the executor and carries them out there, and opens settings dialogs by window
 * name. A boot goes in a fixed order: settings saved, plugins checked, reset requested, disc
 * source and ELF chosen, and the core thread resumed last, so that it starts with all of them in
 * place. The launchers share one helper that prefers a dialog already open to building a second.
 */
#include "AppBoot.h"

#include "App.h"
#include "AppConfig.h"
#include "AppCoreThread.h"
#include "BiosSelector.h"
#include "CdvdAccess.h"
#include "ConfigDialogs.h"

#include <wx/dialog.h>
#include <wx/intl.h>

// --------------------------------------------------------------------------------------
//  SysExecuteEvent
// --------------------------------------------------------------------------------------

wxString SysExecuteEvent::GetProgressMessage() const {
    return wxGetTranslation(L"Executing PS2 Virtual Machine...");
}

void SysExecuteEvent::Invoke() {
    if (wxAppWithHelpers* app = GetAppWithHelpers())
        app->RunFunctionSync(GuiConfig_SaveAll);
    else
        GuiConfig_SaveAll();

    // Checked before the reset, so a refused boot leaves the core thread as it was; only the
    // settings have been saved by then.
    if (!GetCorePlugins().AllLoaded()) {
        // A refused boot said nothing: the user saw no reaction to the command.
        MainConsole.WriteWarning(L"Boot request ignored: not all plugins are loaded.");
        return;
    }

    AppCoreThread& core = GetCoreThread();
    core.RequestReset();

    SetLastIsoPath(g_Conf ? g_Conf->CurrentIso : wxString());

    // Without a given kind the active source stays; only a null one is filled in, with no disc.
    if (m_UseCDVDsrc)
        SelectDiscSource(m_cdvdsrc_type);
    else if (!CdvdActiveSource)
        cdvdSelectSource(CdvdSource_NoDisc);

    if (m_UseELFOverride && !core.HasActiveMachine()) core.SetBootElfPath(m_elf_override);

    core.Resume();
}

void OrlixApp::PostSysExecute(int sourceKind, const wxString& elfPath) {
    m_executor.PostEvent(new SysExecuteEvent(sourceKind, elfPath));
}

void OrlixApp::PostSysExecuteDefault() {
    m_executor.PostEvent(new SysExecuteEvent());
}

// --------------------------------------------------------------------------------------
//  Launchers
// --------------------------------------------------------------------------------------

namespace {

int RunNamedDialog(const wxString& dialogName, int (*runNew)()) {
    if (wxWindow* window = wxWindow::FindWindowByName(L"Dialog:" + dialogName)) {
        window->SetFocus();
        wxDialog* dialog = wxDynamicCast(window, wxDialog);
        // A dialog inside ShowModal cannot enter it again, and the cast gives null for a window of
        // another class.
        if (!dialog || dialog->IsModal()) return wxID_CANCEL;
        const int result = dialog->ShowModal();
        dialog->Destroy();
        return result;
    }
    return runNew();
}

} // namespace

int ShowComponentsSelectorDialog() {
    return RunNamedDialog(L"AppSettings", RunComponentsSelectorDialog);
}

int ShowBiosChoiceDialog() {
    return RunNamedDialog(L"BiosSelector", RunBiosChoiceDialog);
}

wxString FormatWithAppName(const wxString& format) {
    return wxString::Format(format, OrlixAppName);
}
