#pragma once

// The trace-log settings: the master switch, the EE and IOP groups with their Disasm,
// Registers and Events sub-groups (the emulator settings' filter bits 0 to 3), and one box
// per trace source (the sources' own switches, kept in the UI settings). Main thread.

#include "ApplicableSettings.h"
#include "CheckOptions.h"
#include "SettingsDialogs.h"

#include <memory>

class wxStaticBoxSizer;

// A processor's trace sources: a frame headed by the group switch holding a "General" box
// and the three sub-group frames.
class TraceLogGroupPanel : public CheckBoxFrame {
public:
    TraceLogGroupPanel(wxWindow* parent, const wxString& label, int minWidth);

    virtual wxSizer* GetGeneralSizer() { return m_general; }
    // The frame of the sub-group "Disasm", "Registers" or "Events"; null for any other name.
    virtual CheckBoxFrame* GetSubGroup(const wxString& name) = 0;

protected:
    wxStaticBoxSizer* m_general;
    CheckBoxFrame* m_disasm;
    CheckBoxFrame* m_registers;
    CheckBoxFrame* m_events;
};

class EeTraceLogGroup : public TraceLogGroupPanel {
public:
    explicit EeTraceLogGroup(wxWindow* parent);
    CheckBoxFrame* GetSubGroup(const wxString& name) override;
};

class IopTraceLogGroup : public TraceLogGroupPanel {
public:
    explicit IopTraceLogGroup(wxWindow* parent);
    CheckBoxFrame* GetSubGroup(const wxString& name) override;
};

class TraceLogPage : public BaseApplicablePanel {
public:
    // The sources the page shows: every listed source but the program log's own.
    static const int SourceCount = 32;

    explicit TraceLogPage(wxWindow* parent);

    void Apply() override;
    void ReloadFromSettings() override;

    void UpdateGroupsEnabled();

protected:
    void OnCheckBoxClicked(wxCommandEvent& evt);

    TraceLogGroupPanel* m_eeGroup;
    TraceLogGroupPanel* m_iopGroup;
    kxCheckOption* m_masterEnable;
    wxStaticBoxSizer* m_miscGroup;
    std::unique_ptr<kxCheckOption*[]> m_checks;
    bool m_changed = false;
};

// "Trace Logging": the page as the one panel.
class TraceLoggingDialog : public ListbookSettingsDialog {
public:
    explicit TraceLoggingDialog(wxWindow* parent);

    wxString GetDialogName() const override { return L"TraceLogSettings"; }
    wxString& RememberedPageLabel() override;
};

TraceLoggingDialog* OpenTraceLoggingDialog(wxWindow* parent);
