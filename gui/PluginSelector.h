#pragma once

// The plugin selector: per plugin kind a list of the libraries of the plugins folder that
// serve it, their own configuration dialogs, and the swap of the running plugins when the
// choice changes. A worker thread opens the libraries while a gauge stands in for the
// lists; it reports only through events posted to the panel. Main thread, but for the
// worker and the swap on the executor.

#include "BusyCursor.h"
#include "FolderScanPanel.h"
#include "AppStatusEvents.h"

#include "Utilities/Path.h"
#include "Utilities/Threading.h"

#include "System/Plugins.h"

#include <wx/arrstr.h>
#include <wx/dynlib.h>

#include <atomic>
#include <memory>
#include <vector>

class DirPicker;
class PluginSelectorPanel;
class wxButton;
class wxComboBox;
class wxGauge;
class wxStaticText;

wxDECLARE_EVENT(PluginEnumeratedEvent, wxCommandEvent);
wxDECLARE_EVENT(EnumFinishedEvent, wxCommandEvent);
wxDECLARE_EVENT(ShowEnumStatusEvent, wxCommandEvent);

// The Configure buttons' window identifier.
static const int ButtonId_Configure = 51;

// n - n/8 - 1, at least 1: the gauge fills before the last files are reported.
int PluginGaugeRange(int fileCount);

// What enumerating one file found.
struct PluginEnumEntry {
    u32 passed = 0;     // type bits of the kinds whose version check passed
    u32 enumerated = 0; // 0 until the file opened as a plugin library, then 0x7F
    wxString name;
    wxString version[PluginId_Count]; // empty unless that kind passed
};

// A library opened for inspection; released with the probe. Throws Exception::BadStream
// for a file that is no loadable library, Exception::NotEnumerablePlugin for one that lacks
// an enumeration entry.
class PluginFileProbe {
public:
    explicit PluginFileProbe(const wxString& path);
    PluginFileProbe(const PluginFileProbe&) = delete;
    PluginFileProbe& operator=(const PluginFileProbe&) = delete;

    wxString GetName() const;
    u32 GetVersion(u32 typeBit) const;
    u32 GetType() const { return m_type; }

private:
    typedef u32 TypeFn();
    typedef const char* NameFn();
    typedef u32 VersionFn(u32 type);

    wxString m_path;
    wxDynamicLibrary m_lib;
    TypeFn* m_getType = nullptr;
    NameFn* m_getName = nullptr;
    VersionFn* m_getVersion = nullptr;
    u32 m_type = 0;
};

class PluginEnumThread : public Threading::kxThread {
public:
    PluginEnumThread(PluginSelectorPanel& master, int serial);
    ~PluginEnumThread() override;

    // Lets the worker open its first library: the status panel is on screen.
    void ReleaseFirstFile() { WakeSignal().Post(); }
    int GetSerial() const { return m_serial; }
    const PluginEnumEntry& Result(int index) const { return m_results[index]; }

protected:
    void RunTask() override;
    void EnumerateFile(int index);

    // A vector, not a SafeList: the entries hold strings, which a bytewise move and a free
    // without destructors would corrupt and leak.
    std::vector<PluginEnumEntry> m_results;
    PluginSelectorPanel& m_master;
    const int m_serial;
    BusyCursorScope m_busy;
};

class PluginChoicePanel : public wxPanelWithHelpers {
public:
    explicit PluginChoicePanel(wxWindow* parent);

    void ResetChoices();
    wxDirName GetPluginsFolder() const;

    wxComboBox* GetCombo(int pid) const { return m_combos[pid]; }
    wxButton* GetConfigureButton(int pid) const { return m_configure[pid]; }
    DirPicker* GetFolderPicker() const { return m_folders; }

private:
    wxComboBox* m_combos[PluginId_Count] = {};
    wxButton* m_configure[PluginId_Count] = {};
    DirPicker* m_folders = nullptr;
};

class PluginEnumStatusPanel : public wxPanelWithHelpers {
public:
    explicit PluginEnumStatusPanel(wxWindow* parent);

    void SetGaugeRange(int range);
    void AdvanceProgress(const wxString& text);
    void ResetProgress();

    wxGauge* GetGauge() const { return m_gauge; }
    wxStaticText* GetStatusLabel() const { return m_label; }

private:
    wxGauge* m_gauge = nullptr;
    wxStaticText* m_label = nullptr;
    s32 m_progress = 0;
};

class PluginSelectorPanel : public FolderScanPanel, public PluginStatusSubscriber {
public:
    explicit PluginSelectorPanel(wxWindow* parent);
    ~PluginSelectorPanel() override;

    virtual void OnPluginEnumerated(wxCommandEvent& evt);
    virtual void OnEnumFinished(wxCommandEvent& evt);

    void Apply() override;
    void ReloadFromSettings() override;
    void RebuildList() override;
    bool IsListCurrent() override;

    // The worker's view of the stored files (unchanged while a worker exists).
    int GetFileCount() const { return m_FileList ? int(m_FileList->size()) : 0; }
    wxString GetFileName(int index) const { return (*m_FileList)[index]; }

    PluginChoicePanel& GetChoicePanel() const { return *m_ComponentBoxes; }
    PluginEnumStatusPanel& GetStatusPanel() const { return *m_StatusPanel; }
    bool IsEnumerating() const { return m_EnumeratorThread != nullptr; }

protected:
    void OnShowEnumStatus(wxCommandEvent& evt);
    void OnPluginChoiceChanged(wxCommandEvent& evt);
    void OnConfigureClicked(wxCommandEvent& evt);
    void OnPluginsLoaded() override { OnPluginStatus(); }
    void OnPluginsUnloaded() override { OnPluginStatus(); }
    void OnPluginStatus();
    // The wizard's forward button (5106) above this panel, when there is one.
    void EnableWizardForward(bool enable);
    int SelectedFileIndex(int pid) const;
    // Applies the changed files: the swap on the executor under the waiting dialog.
    void SwapPlugins(const wxString (&previous)[PluginId_Count]);

    PluginEnumStatusPanel* m_StatusPanel = nullptr;
    PluginChoicePanel* m_ComponentBoxes = nullptr;
    std::unique_ptr<wxArrayString> m_FileList;
    std::unique_ptr<PluginEnumThread> m_EnumeratorThread;
    int m_threadSerial = 0;
};

// The dialog shown while the executor swaps the plugins. It cannot be closed before the
// task is done: the task still works with it.
class ApplyPluginsDialog : public WaitForTaskDialog {
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(ApplyPluginsDialog);

public:
    ApplyPluginsDialog() = default;
    // Posts the swap to the executor (the previous files for a failed swap's recovery).
    ApplyPluginsDialog(PluginSelectorPanel* panel, const wxString (&previous)[PluginId_Count]);

    PluginSelectorPanel* GetApplicableSettingsPanel() const { return m_panel; }
    bool IsTaskDone() const { return m_taskDone; }

protected:
    void OnCloseAttempt(wxCloseEvent& evt);
    void OnCharHook(wxKeyEvent& evt);

    PluginSelectorPanel* m_panel = nullptr;
};

// The application error handler's and the menu's entry to the selector dialog.
wxString PluginApplyFailedNotice();
