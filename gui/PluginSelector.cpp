/*
 * Lets the user pick one library per plugin kind from a folder and swaps the loaded plugins when
 * the choice changes. IsListCurrent reads the folder, RebuildList starts a worker that opens the
 * files in turn, and the worker's events fill the combo boxes on the main thread. Combo entries
 * hold indexes into m_FileList, so boxes and list belong together. Apply writes the choices to
 * g_Conf and, if a path changed, shows a modal dialog while a job on the executor saves the
 * machine's state, reloads the plugins and restores the state, or tries to put the previous
 * plugins back.
 */
#include "PluginSelector.h"

#include "App.h"
#include "AppConfig.h"
#include "AppCorePlugins.h"
#include "AppCoreThread.h"
#include "AppCoreThreadScopes.h"
#include "DirPicker.h"
#include "DontShowAgain.h"
#include "MessageBoxes.h"
#include "TextLabels.h"
#include "WindowTools.h"

#include "System/SaveState.h"

#include "Utilities/Console.h"
#include "Utilities/Path.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

// The int is the index of the finished file and the extra long is the serial of the worker that
// sent it.
wxDEFINE_EVENT(PluginEnumeratedEvent, wxCommandEvent);
// The extra long is the worker's serial; 0 marks a finish that no worker reported.
wxDEFINE_EVENT(EnumFinishedEvent, wxCommandEvent);
// The panel posts this to itself, and its handler gives the worker the go-ahead for the first
// file.
wxDEFINE_EVENT(ShowEnumStatusEvent, wxCommandEvent);

// Lets the gauge fill up a little before the last file. For 40 files the range is 40 - 5 - 1 = 34;
// for a single file the sum is 0 and is raised to 1.
int PluginGaugeRange(int fileCount) {
    return std::max(1, fileCount - fileCount / 8 - 1);
}

wxString PluginApplyFailedNotice() {
    return wxString::Format(
        TranslateText(L"!Notice:PluginSelector:ApplyFailed",
                      L"All plugins must have valid selections for %s to run.  If you are "
                      L"unable to make a valid selection due to missing plugins or an "
                      L"incomplete install of %s, then press cancel to close the "
                      L"Configuration panel."),
        AppDisplayName(), AppDisplayName());
}

namespace {

wxString ShortName(int pid) {
    return wxString::FromUTF8(PluginKinds[pid].shortname);
}

// The folder that the selector's panels and the swap's recovery name for one kind.
wxString ConfiguredPluginFile(int pid) {
    return g_Conf->GetPluginFilePath(PluginsEnum_t(pid));
}

} // namespace

// --------------------------------------------------------------------------------------
//  PluginFileProbe
// --------------------------------------------------------------------------------------

PluginFileProbe::PluginFileProbe(const wxString& path) : m_path(path) {
    // The toolkit would queue its own message box about the failure from this thread.
    wxLogNull noToolkitLog;
    // wxDL_NOW resolves all symbols while loading, so a library with an unresolved function fails
    // here and not later in the middle of a call.
    if (!m_lib.Load(path, wxDL_NOW))
        throw Exception::BadStream(path).SetBothMessages(
            L"File is not a valid dynamic library.");
    // The three pointers are usable only while m_lib stays loaded, that is, for the life of this
    // probe.
    m_getType = reinterpret_cast<TypeFn*>(m_lib.GetSymbol(L"VOXAgetLibType"));
    m_getName = reinterpret_cast<NameFn*>(m_lib.GetSymbol(L"VOXAgetLibName"));
    m_getVersion = reinterpret_cast<VersionFn*>(m_lib.GetSymbol(L"VOXAgetLibVersion2"));
    if (!m_getType || !m_getName || !m_getVersion) throw Exception::NotEnumerablePlugin(path);
    m_type = m_getType();
}

wxString PluginFileProbe::GetName() const {
    const char* name = m_getName();
    return name ? wxString::FromUTF8(name) : wxString();
}

u32 PluginFileProbe::GetVersion(u32 typeBit) const {
    return m_getVersion(typeBit);
}

// --------------------------------------------------------------------------------------
//  PluginEnumThread
// --------------------------------------------------------------------------------------

PluginEnumThread::PluginEnumThread(PluginSelectorPanel& master, int serial)
    : m_results(size_t(std::max(0, master.GetFileCount()))), m_master(master),
      m_serial(serial), m_busy(Cursor_KindaBusy) {}

PluginEnumThread::~PluginEnumThread() {
    // Cooperative: the worker stops between files, never inside a library's code.
    Cancel();
}

// Runs on the worker thread. Each result is written to its own entry of m_results before the event
// with its index is queued, and the panel reads an entry only on that event, so the two threads do
// not touch the same entry at once.
void PluginEnumThread::RunTask() {
    DiagConsole.WriteLine(L"Plugin Enumeration Thread started...");
    // Until the status panel is up (its handler releases us, a cancel wakes us).
    WakeSignal().WaitWithoutYield();
    CancelableSleep(2);
    for (int i = 0; i < m_master.GetFileCount(); ++i) {
        {
            // A cancel must not cut through code of the opened library. The block ends before the
            // event is posted, so a cancel takes effect at CancelableSleep, between two files.
            Threading::ScopedCancelDisable inLibraryCode;
            EnumerateFile(i);
        }
        wxCommandEvent evt(PluginEnumeratedEvent);
        evt.SetInt(i);
        // Events already queued outlive a replaced worker; the serial lets the panel tell them
        // from those of the current one.
        evt.SetExtraLong(m_serial);
        m_master.GetEventHandler()->AddPendingEvent(evt);
        CancelableSleep(5);
    }
    // Queued after the events of all files, so the panel has filled its boxes by the time it
    // handles this one.
    wxCommandEvent done(EnumFinishedEvent);
    done.SetExtraLong(m_serial);
    m_master.GetEventHandler()->AddPendingEvent(done);
    DiagConsole.WriteLine(L"Plugin Enumeration Thread complete!");
}

// Fills one entry with two bit masks: enumerated tells that the library could be opened and asked,
// passed tells for which kinds it is usable. The name and version texts are stored as strings of
// our own because the library is unloaded when the probe goes out of scope.
void PluginEnumThread::EnumerateFile(int index) {
    PluginEnumEntry& entry = m_results[index];
    entry.enumerated = 0;
    const wxString path = m_master.GetFileName(index);
    try {
        PluginFileProbe probe(path);
        entry.name = probe.GetName();
        for (int pid = 0; pid < PluginId_Count; ++pid) {
            const PluginKindInfo& kind = PluginKinds[pid];
            // Set before the type test, for kinds the library does not offer as well. The mask
            // therefore stays 0 when the probe could not be built, which is what
            // OnPluginEnumerated reports as a failure.
            entry.enumerated |= kind.typeBit;
            if (!(probe.GetType() & kind.typeBit)) continue;
            const u32 v = probe.GetVersion(kind.typeBit);
            // Bits 16 to 23 hold the interface version, which must match the kind's exactly; the
            // other three bytes form the text shown. For example, 0x03060201 has interface version
            // 6 and is shown as 2.1.3.
            const int api = (v >> 16) & 0xff;
            if (api == kind.version) {
                entry.passed |= kind.typeBit;
                entry.version[pid] =
                    wxString::Format(L"%d.%d.%d", (v >> 8) & 0xff, v & 0xff, (v >> 24) & 0xff);
            } else {
                // A mismatch leaves only this kind's bit out of passed; a library that serves
                // several kinds can still be offered for the others.
                MainConsole.WriteWarning(wxString::Format(L"%s Plugin %s:  Version %x != %x",
                                                          ShortName(pid), path, api,
                                                          kind.version));
            }
        }
    } catch (Exception::BadStream& ex) {
        // A file that is no loadable library is only logged, and RunTask goes on with the next
        // one.
        MainConsole.WriteWarning(ex.FormatDiagnosticMessage());
    }
}

// --------------------------------------------------------------------------------------
//  PluginChoicePanel
// --------------------------------------------------------------------------------------

PluginChoicePanel::PluginChoicePanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL) {
    m_folders = new DirPicker(this, FolderId_Plugins, wxGetTranslation(L"Plugins Search Path:"),
                              wxGetTranslation(L"Select a folder with ORLIX plugins"));

    // One row per kind with label, combo box and button; only the combo column takes up extra
    // width. The grid is created on the heap because the panel's sizer owns it once it is added
    // below.
    wxFlexGridSizer& grid = *new wxFlexGridSizer(PluginId_Count, 3, 16, 10);
    grid.AddGrowableCol(1);
    grid.SetFlexibleDirection(wxHORIZONTAL);
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        m_combos[pid] = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                       wxDefaultSize, 0, nullptr, wxCB_READONLY,
                                       wxDefaultValidator, L"comboBox");
        m_configure[pid] = new wxButton(this, ButtonId_Configure, wxGetTranslation(L"Configure..."),
                                        wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                        L"button");
        // All these buttons share one id, so the kind travels as client data; OnConfigureClicked
        // reads it back from there.
        m_configure[pid]->SetClientData(reinterpret_cast<void*>(intptr_t(pid)));
        grid.Add(MakeStaticText(this, ShortName(pid)),
                 wxSizerFlags().Border(wxLEFT | wxTOP, 2));
        grid.Add(m_combos[pid], wxSizerFlags().Expand());
        grid.Add(m_configure[pid]);
    }

    kxHeadingLabel& hint = m_folders->MakeHeadingLabel(wxGetTranslation(
        L"Click the Browse button to select a different folder for ORLIX plugins."));
    m_folders->GetSizer()->Insert(0, &hint, wxSizerFlags().Expand());

    wxSizer& s = *GetSizer();
    s.Add(&grid, wxSizerFlags().Expand());
    s.AddSpacer(6);
    s.Add(m_folders, wxSizerFlags().Expand().Border(wxALL, 4));
}

// The old entries must go before a new enumeration, since their client data are indexes into the
// previous file list. The Configure buttons stay disabled until a kind has a selection again.
void PluginChoicePanel::ResetChoices() {
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        m_combos[pid]->Clear();
        m_combos[pid]->SetSelection(wxNOT_FOUND);
        m_combos[pid]->SetValue(wxEmptyString);
        m_configure[pid]->Disable();
    }
}

wxDirName PluginChoicePanel::GetPluginsFolder() const {
    return m_folders->GetPath();
}

// --------------------------------------------------------------------------------------
//  PluginEnumStatusPanel
// --------------------------------------------------------------------------------------

PluginEnumStatusPanel::PluginEnumStatusPanel(wxWindow* parent)
    : wxPanelWithHelpers(parent, wxVERTICAL) {
    // The range of 10 is only a start value; IsListCurrent sets the real one whenever it finds
    // files.
    m_gauge = new wxGauge(this, wxID_ANY, 10, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL,
                          wxDefaultValidator, L"gauge");
    m_gauge->SetToolTip(wxGetTranslation(L"I'm givin' her all she's got, Captain!"));
    m_label = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, L"staticText");

    wxSizer& s = *GetSizer();
    kxHeadingLabel& heading = MakeHeadingLabel(wxGetTranslation(L"Enumerating available plugins..."));
    heading.SetFont(heading.GetFont().Bold());
    s.Add(&heading, wxSizerFlags().Expand().Border(wxALL, 4));
    s.Add(m_gauge, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 32));
    s.Add(m_label, wxSizerFlags().Expand().Border(wxALL, 4));
    // This panel is in no sizer of its parent. Fit gives it the height that OnShowEnumStatus keeps
    // when it sets the width and centres it.
    Fit();
}

void PluginEnumStatusPanel::SetGaugeRange(int range) {
    m_gauge->SetRange(range);
}

void PluginEnumStatusPanel::AdvanceProgress(const wxString& text) {
    m_label->SetLabel(text);
    ++m_progress;
    // The range ends before the last files: the toolkit refuses values beyond it.
    m_gauge->SetValue(std::min(m_progress, m_gauge->GetRange()));
}

void PluginEnumStatusPanel::ResetProgress() {
    m_progress = 0;
    m_gauge->SetValue(0);
    m_label->SetLabel(wxEmptyString);
}

// --------------------------------------------------------------------------------------
//  PluginSelectorPanel
// --------------------------------------------------------------------------------------

PluginSelectorPanel::PluginSelectorPanel(wxWindow* parent) : FolderScanPanel(parent) {
    m_StatusPanel = new PluginEnumStatusPanel(this);
    m_ComponentBoxes = new PluginChoicePanel(this);
    // The choices keep their place in the layout while hidden, which leaves room for the status
    // panel shown over it and gives OnShowEnumStatus a size to go by.
    GetSizer()->Add(m_ComponentBoxes,
                    wxSizerFlags().Expand().Border(wxALL, 4).ReserveSpaceEvenIfHidden());
    m_StatusPanel->Hide();
    m_ComponentBoxes->Hide();

    Bind(PluginEnumeratedEvent, [this](wxCommandEvent& evt) { OnPluginEnumerated(evt); });
    Bind(EnumFinishedEvent, [this](wxCommandEvent& evt) { OnEnumFinished(evt); });
    Bind(ShowEnumStatusEvent, &PluginSelectorPanel::OnShowEnumStatus, this);
    for (int pid = 0; pid < PluginId_Count; ++pid)
        m_ComponentBoxes->GetCombo(pid)->Bind(wxEVT_COMBOBOX,
                                              &PluginSelectorPanel::OnPluginChoiceChanged, this);
    Bind(wxEVT_BUTTON, &PluginSelectorPanel::OnConfigureClicked, this, ButtonId_Configure);
}

PluginSelectorPanel::~PluginSelectorPanel() {
    // The worker reads the file list: it ends first.
    m_EnumeratorThread.reset();
    m_FileList.reset();
}

void PluginSelectorPanel::ReloadFromSettings() {
    m_ComponentBoxes->GetFolderPicker()->ReloadFromSettings();
}

// Translates the position in the combo box into an index of m_FileList. The two differ because a
// box lists only the files that passed for its kind: file 7 may be entry 0, with 7 as its client
// data. Returns -1 when nothing is selected.
int PluginSelectorPanel::SelectedFileIndex(int pid) const {
    wxComboBox* combo = m_ComponentBoxes->GetCombo(pid);
    const int sel = combo->GetSelection();
    if (sel == wxNOT_FOUND) return -1;
    return int(reinterpret_cast<intptr_t>(combo->GetClientData(sel)));
}

// Compares the folder with the stored list and stores the new one in any case, so RebuildList can
// work from it. While a worker exists the answer is true without a look at the folder, which also
// keeps the list unchanged under the worker that reads it.
bool PluginSelectorPanel::IsListCurrent() {
    if (m_EnumeratorThread) return true;
    auto fresh = std::make_unique<wxArrayString>();
    EnumeratePluginFiles(m_ComponentBoxes->GetPluginsFolder().ToString(), *fresh);
    const bool same = m_FileList && *m_FileList == *fresh;
    if (fresh->empty()) {
        // An empty folder is kept as a null list, not as an empty array; RebuildList, Apply and
        // the event handlers test for null.
        m_FileList.reset();
    } else {
        m_StatusPanel->SetGaugeRange(PluginGaugeRange(int(fresh->size())));
        m_FileList = std::move(fresh);
    }
    return same;
}

// Does nothing without a grandparent or when no window with this id is found in it, so the panel
// can also be used outside a wizard.
void PluginSelectorPanel::EnableWizardForward(bool enable) {
    wxWindow* grand = GetGrandParent();
    if (!grand) return;
    if (wxWindow* forward = grand->FindWindow(5106)) forward->Enable(enable);
}

// Starts a new enumeration of m_FileList. The choices are hidden and the way forward is blocked
// until OnEnumFinished undoes both, so each path through here must end in that handler.
void PluginSelectorPanel::RebuildList() {
    m_ComponentBoxes->ResetChoices();
    if (!m_FileList) {
        // With no files there is nothing to wait for, and the handler is called directly. The
        // event's extra long is 0, which the handler does not take for a replaced worker.
        wxCommandEvent none(EnumFinishedEvent);
        OnEnumFinished(none);
        return;
    }
    m_ComponentBoxes->Hide();
    EnableWizardForward(false);
    // Posted, not called: it is handled after this method has returned, when m_EnumeratorThread
    // already holds the new worker. Until then that worker waits.
    GetEventHandler()->AddPendingEvent(wxCommandEvent(ShowEnumStatusEvent));
    // The serial goes up with each rebuild, so queued events of the previous worker no longer
    // match.
    auto fresh = std::make_unique<PluginEnumThread>(*this, ++m_threadSerial);
    // The previous worker is cancelled and waited for before its events stop counting.
    m_EnumeratorThread = std::move(fresh);
    m_EnumeratorThread->Start();
}

void PluginSelectorPanel::OnShowEnumStatus(wxCommandEvent& evt) {
    evt.Skip();
    if (m_EnumeratorThread) {
        const wxSize box = m_ComponentBoxes->GetSize();
        m_StatusPanel->SetSize(box.x - 8, m_StatusPanel->GetSize().y);
        m_StatusPanel->CentreOnParent(wxBOTH);
        m_StatusPanel->Show();
        // Comes last so that the status panel is shown before the first library is opened.
        m_EnumeratorThread->ReleaseFirstFile();
    }
}

void PluginSelectorPanel::OnPluginEnumerated(wxCommandEvent& evt) {
    // Drops events from a replaced worker, whose indexes refer to results that are gone and
    // perhaps to another list.
    if (!m_FileList || !m_EnumeratorThread ||
        evt.GetExtraLong() != m_EnumeratorThread->GetSerial())
        return;
    const int index = evt.GetInt();
    const int count = int(m_FileList->size());
    // The event reports a finished file, while the label names the one being worked on now. With
    // three files, index 0 shows the name of file 1, and index 2 shows the closing text.
    m_StatusPanel->AdvanceProgress(index + 1 < count ? (*m_FileList)[index + 1]
                                                     : wxGetTranslation(L"Completing tasks..."));
    const PluginEnumEntry& result = m_EnumeratorThread->Result(index);
    const wxString& path = (*m_FileList)[index];
    if (result.enumerated == 0)
        MainConsole.WriteError(L"Some kinda plugin failure: " + path);
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        const u32 bit = PluginKinds[pid].typeBit;
        // The kind is listed only if its bit is set in both masks. A library that passed for two
        // kinds is added to two boxes, with the same file index in each.
        if (!(result.enumerated & result.passed & bit)) continue;
        wxComboBox* combo = m_ComponentBoxes->GetCombo(pid);
        const int at = combo->Append(wxString::Format(L"%s %s [%s]", result.name,
                                                      result.version[pid],
                                                      PathTools::NameOf(path)),
                                     reinterpret_cast<void*>(intptr_t(index)));
        // Preselects the file the settings name. Kinds whose configured file does not turn up are
        // left without a selection for OnEnumFinished to deal with.
        if (g_Conf->IsPluginFile(PluginsEnum_t(pid), path)) {
            combo->SetSelection(at);
            m_ComponentBoxes->GetConfigureButton(pid)->Enable();
        }
    }
}

void PluginSelectorPanel::OnEnumFinished(wxCommandEvent& evt) {
    // A finished event of a replaced worker: the current one reports its own end.
    if (evt.GetEventObject() == nullptr && m_EnumeratorThread &&
        evt.GetExtraLong() != 0 && evt.GetExtraLong() != m_EnumeratorThread->GetSerial())
        return;
    // The results are no longer needed, as the boxes hold their own text and file indexes. With
    // the worker gone, IsListCurrent looks at the folder again.
    m_EnumeratorThread.reset();
    const bool allLoaded = GetCorePlugins().AllLoaded();
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        wxComboBox* combo = m_ComponentBoxes->GetCombo(pid);
        // A kind without usable files stays without a selection, which Apply later refuses; a
        // selection made from the settings or by the user is kept.
        if (combo->GetCount() == 0 || combo->GetSelection() != wxNOT_FOUND) continue;
        combo->SetSelection(0);
        // The first entry is only a fallback and not the configured file, and while all plugins
        // are loaded OnConfigureClicked accepts no other than the configured one.
        m_ComponentBoxes->GetConfigureButton(pid)->Enable(!allLoaded);
    }
    m_ComponentBoxes->Show();
    m_StatusPanel->Hide();
    m_StatusPanel->ResetProgress();
    EnableWizardForward(true);
}

void PluginSelectorPanel::OnPluginChoiceChanged(wxCommandEvent& evt) {
    // Always on to the dialog: a real change must light its Apply button, whatever the
    // Configure button ends as.
    evt.Skip();
    if (IsBeingDeleted() || m_ComponentBoxes->IsBeingDeleted()) return;
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        // One handler serves all the combo boxes, so the kind is found by comparing window ids.
        if (m_ComponentBoxes->GetCombo(pid)->GetId() != evt.GetId()) continue;
        const int file = SelectedFileIndex(pid);
        const bool configured = m_FileList && file >= 0 && file < int(m_FileList->size()) &&
                                g_Conf->IsPluginFile(PluginsEnum_t(pid), (*m_FileList)[file]);
        // Follows the rule of OnConfigureClicked: before all plugins are loaded any selected
        // library may be configured, afterwards only the one named in the settings.
        m_ComponentBoxes->GetConfigureButton(pid)->Enable(!GetCorePlugins().AllLoaded() ||
                                                           configured);
        return;
    }
}

// Sets the Configure buttons anew from the settings. Here a button is enabled only for the
// configured file, whether or not all plugins are loaded, and kinds without a selection keep their
// button as it is.
void PluginSelectorPanel::OnPluginStatus() {
    if (IsBeingDeleted()) return;
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        const int file = SelectedFileIndex(pid);
        if (file < 0) continue;
        const bool configured = m_FileList && !m_FileList->empty() &&
                                file < int(m_FileList->size()) &&
                                g_Conf->IsPluginFile(PluginsEnum_t(pid), (*m_FileList)[file]);
        m_ComponentBoxes->GetConfigureButton(pid)->Enable(configured);
    }
}

// Opens the chosen library and runs its own configuration dialog with the machine paused. Requests
// without a valid kind, file or library entry point end quietly, before anything is paused or
// disabled.
void PluginSelectorPanel::OnConfigureClicked(wxCommandEvent& evt) {
    if (IsBeingDeleted()) return;
    wxWindow* button = wxDynamicCast(evt.GetEventObject(), wxWindow);
    if (!button) return;
    const int pid = int(reinterpret_cast<intptr_t>(button->GetClientData()));
    if (pid < 0 || pid >= PluginId_Count) return;
    const int file = SelectedFileIndex(pid);
    if (file < 0 || !m_FileList || file >= int(m_FileList->size())) return;
    const wxString path = (*m_FileList)[file];

    SysCorePlugins& plugins = GetCorePlugins();
    const bool allLoaded = plugins.AllLoaded();
    if (allLoaded && !g_Conf->IsPluginFile(PluginsEnum_t(pid), path)) {
        MainConsole.WriteWarning(
            L"(PluginSelector) Plugin name mismatch, configuration request ignored.");
        return;
    }

    // Declared before the window disabler and the pause scope, so it is destroyed after them: the
    // library stays loaded until both have ended.
    wxDynamicLibrary lib;
    {
        wxLogNull noToolkitLog;
        if (!lib.Load(path, wxDL_NOW)) return;
    }
    typedef void ConfigureFn();
    typedef void FolderFn(const char*);
    // The exported names begin with the kind's short name: a kind with the short name GS is
    // expected to export GSconfigure.
    const wxString name = ShortName(pid);
    ConfigureFn* configure = nullptr;
    {
        wxLogNull noToolkitLog;
        configure = reinterpret_cast<ConfigureFn*>(lib.GetSymbol(name + L"configure"));
    }
    if (!configure) return;

    // The plugin's dialog is not one of the toolkit's, so our own windows have to be disabled to
    // keep the user out of them until configure returns.
    wxWindowDisabler disabled;
    CoreThreadPauseScope paused(new SaveSinglePluginEvent(PluginsEnum_t(pid)));
    // Without a full set of loaded plugins the library may not have been told its folders yet, so
    // it gets them before its dialog opens. Both exports are optional. The path text is a
    // temporary that lives only until the call returns.
    if (!allLoaded) {
        wxLogNull noToolkitLog;
        if (auto* settings = reinterpret_cast<FolderFn*>(lib.GetSymbol(name + L"setSettingsDir")))
            settings(GuiConfig::GetSettingsFolder().ToString().utf8_str());
        if (auto* logs = reinterpret_cast<FolderFn*>(lib.GetSymbol(name + L"setLogDir")))
            logs(GuiConfig::GetLogsFolder().ToString().utf8_str());
    }
    configure();
    // Reached only when configure has returned; if something throws before that, the scope ends
    // without leave to resume the machine.
    paused.AllowResume();
}

// --------------------------------------------------------------------------------------
//  Applying the choices
// --------------------------------------------------------------------------------------

namespace {

// Asks, on the main thread, whether the running machine may be shut down for the swap.
class ApplyPluginsConfirmEvent : public kxActionEvent {
public:
    ApplyPluginsConfirmEvent(ApplyPluginsDialog* owner, SyncActionWaiter* sync)
        : kxActionEvent(sync), m_owner(owner) {}
    wxEvent* Clone() const override { return new ApplyPluginsConfirmEvent(*this); }

protected:
    void InvokeEvent() override {
        wxDialogWithHelpers dialog(m_owner, wxGetTranslation(L"Shutdown PS2 virtual machine?"));
        dialog.GetSizer()->Add(
            &dialog.MakeHeadingLabel(TranslateText(
                L"!Notice:PluginSelector:ConfirmShutdown",
                L"Warning!  Changing plugins requires a complete shutdown and reset of the PS2 "
                L"virtual machine. ORLIX will attempt to save and restore the state, but if "
                L"the newly selected plugins are incompatible the recovery may fail, and "
                L"current progress will be lost.\n\nAre you sure you want to apply settings "
                L"now?")),
            wxSizerFlags().Expand());
        const int answer = AskWithDontShowAgain(dialog, DialogButtonSet().OK().Cancel(),
                                                L"PluginSelector.ConfirmShutdown");
        // A refusal is reported as an exception because Invoke looks at no result; any other
        // answer lets the swap go on.
        if (answer == wxID_CANCEL)
            throw Exception::CannotApplySettings(m_owner->GetApplicableSettingsPanel())
                .SetDiagMsg(L"Cannot apply settings: canceled by user because plugins changed "
                            L"while the emulation state was active.");
    }

    ApplyPluginsDialog* m_owner;
};

// The swap itself, run by the executor while ApplyPluginsDialog waits. It carries its own copy of
// the previous file names, since the array it is given is a local of PluginSelectorPanel::Apply.
// Clones share the waiter through the shared pointer.
class ApplyPluginsEvent : public SysExecEvent {
public:
    ApplyPluginsEvent(ApplyPluginsDialog& dialog, const wxString (&previous)[PluginId_Count])
        : SysExecEvent(dialog.GetSyncher().get()), m_waiter(dialog.GetSyncher()),
          m_owner(&dialog), m_dialogId(dialog.GetId()) {
        for (int pid = 0; pid < PluginId_Count; ++pid) m_previous[pid] = previous[pid];
    }
    SysExecEvent* Clone() const override { return new ApplyPluginsEvent(*this); }
    wxString GetEventName() const override { return L"PluginSelectorPanel::ApplyPlugins"; }

protected:
    void Invoke() override;
    void Finish() override {
        PostDone();
        SysExecEvent::Finish();
    }
    // Reports the end of the task to the dialog once. Invoke calls it on success and Finish calls
    // it again; m_owner doubles as the mark for "not reported yet", so the second call does
    // nothing. If Invoke throws, Finish makes the first call.
    void PostDone() {
        if (!m_owner) return;
        m_owner = nullptr;
        WaitForTaskDialog::PostTaskComplete(m_dialogId);
    }
    // Puts the previous plugins back and the machine's state into them; false when that
    // fails too (the caller keeps the machine suspended).
    bool Recover(std::unique_ptr<VmStateBuffer>& state);

    // Keeps the waiter alive while this event may still signal it.
    std::shared_ptr<SyncActionWaiter> m_waiter;
    ApplyPluginsDialog* m_owner;
    wxWindowID m_dialogId;
    wxString m_previous[PluginId_Count];
};

// The order is pause, ask, save the state, close, swap, restore, resume. Both scopes need
// AllowResume before they end, so an exception on the way leaves the machine suspended unless
// leave was given first.
void ApplyPluginsEvent::Invoke() {
    CoreThreadPauseScope paused;
    std::unique_ptr<VmStateBuffer> state;
    if (GetCoreThread().HasActiveMachine()) {
        // Leave to resume is given just for the question: if the user declines, the exception ends
        // the scope and the machine runs on. Once the user has agreed it is withdrawn, because
        // from here on a failure must not restart the machine by itself.
        paused.AllowResume();
        ApplyPluginsConfirmEvent confirm(m_owner, nullptr);
        GetAppWithHelpers()->RunActionSync(confirm);
        paused.DisallowResume();
        // The state is taken while the old plugins are still loaded and initialized. Without an
        // active machine the pointer stays null, and the restoring steps are skipped.
        state = std::make_unique<VmStateBuffer>(L"StateBuffer_ApplyNewPlugins");
        SaveStateWriter(*state).FreezeEverything();
    }

    CoreThreadCloseScope closed;
    SysCorePlugins& plugins = GetCorePlugins();
    try {
        plugins.Shutdown();
        plugins.Unload();
        // The new file names are already in g_Conf, where PluginSelectorPanel::Apply put them
        // before it started the swap.
        LoadPluginsFromConfig();
        if (plugins.HasUninitializedPlugin()) {
            // The plugins get their folders before Init, so that they can use them while they
            // start up.
            PassLogsFolderToPlugins();
            PassSettingsFolderToPlugins();
            plugins.Init();
        }
    } catch (Exception::PluginError&) {
        // The settings go back to the previous files on the main thread; the machine must
        // not be left without plugins or its state.
        if (Recover(state)) {
            closed.AllowResume();
            paused.AllowResume();
        }
        // Passes on the original PluginError even after a successful recovery, as the user must
        // still learn that the new selection failed. An error inside Recover has been handled
        // there and does not replace it.
        throw;
    }
    if (state) GetCoreThread().RecoverStateUnderPause(*state);
    PostDone();
    closed.AllowResume();
    paused.AllowResume();
}

// Repeats the steps of Invoke with the previous files. Shutdown and Unload come first again
// because the failed attempt may have left some of the new plugins loaded.
bool ApplyPluginsEvent::Recover(std::unique_ptr<VmStateBuffer>& state) {
    SysCorePlugins& plugins = GetCorePlugins();
    try {
        plugins.Shutdown();
        plugins.Unload();
        // Loads from the saved names, because g_Conf already holds the new selection.
        plugins.Load(m_previous);
        if (plugins.HasUninitializedPlugin()) {
            PassLogsFolderToPlugins();
            PassSettingsFolderToPlugins();
            plugins.Init();
        }
        if (state) GetCoreThread().RecoverStateUnderPause(*state);
        return true;
    } catch (Exception::BaseException& ex) {
        // The saved state stays with the kept buffer; the machine stays suspended.
        static std::unique_ptr<VmStateBuffer> kept;
        // The static pointer outlives this event. The test keeps a buffer from an earlier failure
        // in place when this swap had no machine state to save.
        if (state) kept = std::move(state);
        MainConsole.WriteError(L"(PluginSelector) The previous plugins could not be restored "
                               L"either; the virtual machine stays suspended and its state is "
                               L"kept in memory. " +
                               ex.FormatDiagnosticMessage());
        return false;
    }
}

} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(ApplyPluginsDialog, WaitForTaskDialog);

// Creating the dialog already starts the swap, as the job is posted here; ShowModal only waits for
// its end. The handlers are bound first, so closing is under control from the start.
ApplyPluginsDialog::ApplyPluginsDialog(PluginSelectorPanel* panel,
                                       const wxString (&previous)[PluginId_Count])
    : WaitForTaskDialog(nullptr, wxGetTranslation(L"Applying settings...")), m_panel(panel) {
    Bind(wxEVT_CLOSE_WINDOW, &ApplyPluginsDialog::OnCloseAttempt, this);
    Bind(wxEVT_CHAR_HOOK, &ApplyPluginsDialog::OnCharHook, this);
    // Without an executor the event is dropped: the selector refuses before it gets here.
    if (OrlixApp* app = GetOrlixApp())
        app->GetExecutor().PostEvent(new ApplyPluginsEvent(*this, previous));
}

void ApplyPluginsDialog::OnCloseAttempt(wxCloseEvent& evt) {
    // The executor's task still reports to this dialog.
    if (!m_taskDone && evt.CanVeto()) {
        evt.Veto();
        return;
    }
    evt.Skip();
}

// The toolkit treats Escape in a dialog as Cancel, which SwapPlugins would report as a cancelled
// load while the job still runs. The key is therefore swallowed until the task is done.
void ApplyPluginsDialog::OnCharHook(wxKeyEvent& evt) {
    if (evt.GetKeyCode() == WXK_ESCAPE && !m_taskDone) return;
    evt.Skip();
}

void PluginSelectorPanel::Apply() {
    if (!m_FileList) return;
    wxString previous[PluginId_Count];
    // Taken before the loop below overwrites g_Conf; the copy serves both the comparison and the
    // recovery.
    for (int pid = 0; pid < PluginId_Count; ++pid) previous[pid] = ConfiguredPluginFile(pid);

    for (int pid = 0; pid < PluginId_Count; ++pid) {
        const int file = SelectedFileIndex(pid);
        if (file < 0 || file >= int(m_FileList->size()))
            throw Exception::CannotApplySettings(this)
                .SetDiagMsg(wxString::Format(
                    L"PluginSelectorPanel: Invalid or missing selection for the %s plugin.",
                    ShortName(pid)))
                .SetUserMsg(wxString::Format(wxGetTranslation(L"Please select a valid plugin "
                                                              L"for the %s."),
                                             ShortName(pid)) +
                            L"\n\n" + PluginApplyFailedNotice());
        g_Conf->BaseFilenames.Plugins[pid] = wxFileName((*m_FileList)[file]);
    }
    g_Conf->Folders.ApplyDefaults();

    // Compares the paths from the same getter before and after the settings were written. If the
    // user only confirms the present files, no swap starts and a running machine is not disturbed.
    bool changed = false;
    for (int pid = 0; pid < PluginId_Count; ++pid)
        if (previous[pid] != ConfiguredPluginFile(pid)) changed = true;
    if (!changed) return;
    SwapPlugins(previous);
}

// Runs the swap behind a modal dialog and turns its failures into CannotApplySettings, the
// exception Apply also uses for a missing selection. It returns normally only if the dialog ended
// with something other than Cancel.
void PluginSelectorPanel::SwapPlugins(const wxString (&previous)[PluginId_Count]) {
    OrlixApp* app = GetOrlixApp();
    // Without a queue nothing would ever end the waiting dialog.
    if (!app || !app->GetExecutor().GetQueue() || app->GetExecutor().GetQueue()->IsShuttingDown())
        throw Exception::CannotApplySettings(this).SetBothMessages(
            wxGetTranslation(L"The plugins cannot be changed now: the task that swaps them "
                             L"is not running."));
    try {
        ApplyPluginsDialog dialog(this, previous);
        if (dialog.ShowModal() == wxID_CANCEL)
            throw Exception::CannotApplySettings(this).SetDiagMsg(
                L"User canceled plugin load process.");
    } catch (Exception::PluginError& ex) {
        // The exception's PluginId selects the short name, so the message tells the user which of
        // the chosen plugins failed and why.
        throw Exception::CannotApplySettings(this)
            .SetDiagMsg(ex.FormatDiagnosticMessage())
            .SetUserMsg(wxString::Format(wxGetTranslation(L"The selected %s plugin failed to "
                                                          L"load.\n\nReason: %s\n\n"),
                                         ShortName(ex.PluginId), ex.FormatDisplayMessage()) +
                        PluginApplyFailedNotice());
    }
}
