/*
 * Builds the trace-log settings page from the program's list of trace sources and moves its check
 * boxes to and from the settings. The constructor walks the list once, places a box per source by
 * its category and keeps the boxes in list order, so one index pairs a box with its source in the
 * later loops. The group and sub-group switches are held apart from these, as bits in the emulator
 * settings. A click marks the page as changed; Apply does nothing without that mark, while
 * ReloadFromSettings overwrites the boxes regardless of it.
 */
#include "TraceLogPage.h"

#include "AppConfig.h"
#include "TextLabels.h"

#include "System/TraceLog.h"

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>

namespace {

// The program log's five console sources come first in the list; they are its own.
const int ConsoleSourceCount = 5;

// Index 0 here is entry 5 of the full list, and the page's highest index, 31, is entry 36. The
// constructor, Apply and ReloadFromSettings must start from this same pointer, or m_checks would
// pair a box with another source.
TraceLogSource* const* PageSources() {
    return GetAllTraceLogSources() + ConsoleSourceCount;
}

} // namespace

// --------------------------------------------------------------------------------------
//  TraceLogGroupPanel
// --------------------------------------------------------------------------------------

TraceLogGroupPanel::TraceLogGroupPanel(wxWindow* parent, const wxString& label, int minWidth)
    : CheckBoxFrame(parent, label) {
    ApplyMinWidth(minWidth);
    m_general = new wxStaticBoxSizer(wxVERTICAL, this, L"General");
    m_disasm = new CheckBoxFrame(this, L"Disasm");
    m_registers = new CheckBoxFrame(this, L"Registers");
    m_events = new CheckBoxFrame(this, L"Events");

    // Two columns, filled row by row: General and Registers on top, Events and Disasm below. Both
    // columns grow, so the frames share any extra width.
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 5, 0);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    const wxSizerFlags flags = wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 2);
    grid->Add(m_general, flags);
    grid->Add(m_registers, flags);
    grid->Add(m_events, flags);
    grid->Add(m_disasm, flags);

    GetGroupSizer().Add(4, 4);
    GetGroupSizer().Add(grid, wxSizerFlags().Expand());
    // A starting value; ReloadFromSettings replaces it with bit 0 of the processor's filter bits.
    SetValue(true);
}

namespace {

// The match is exact and case-sensitive. A null result sends a source to the General box in the
// page's constructor, but StoreGroupBits and LoadGroupBits use the result directly, so the three
// names they pass must stay known here.
CheckBoxFrame* SubGroupByName(const wxString& name, CheckBoxFrame* disasm, CheckBoxFrame* registers,
                              CheckBoxFrame* events) {
    if (name == L"Disasm") return disasm;
    if (name == L"Registers") return registers;
    if (name == L"Events") return events;
    return nullptr;
}

} // namespace

EeTraceLogGroup::EeTraceLogGroup(wxWindow* parent) : TraceLogGroupPanel(parent, L"EE Logs", 300) {}

CheckBoxFrame* EeTraceLogGroup::GetSubGroup(const wxString& name) {
    return SubGroupByName(name, m_disasm, m_registers, m_events);
}

IopTraceLogGroup::IopTraceLogGroup(wxWindow* parent)
    : TraceLogGroupPanel(parent, L"IOP Logs", 280) {}

CheckBoxFrame* IopTraceLogGroup::GetSubGroup(const wxString& name) {
    return SubGroupByName(name, m_disasm, m_registers, m_events);
}

// --------------------------------------------------------------------------------------
//  TraceLogPage
// --------------------------------------------------------------------------------------

TraceLogPage::TraceLogPage(wxWindow* parent)
    : BaseApplicablePanel(parent, wxVERTICAL), m_checks(new kxCheckOption*[SourceCount]()) {
    m_miscGroup = new wxStaticBoxSizer(wxHORIZONTAL, this, L"Misc");
    m_eeGroup = new EeTraceLogGroup(this);
    m_iopGroup = new IopTraceLogGroup(this);

    TraceLogSource* const* sources = PageSources();
    // m_checks starts zeroed and the loop ends at the first null source, so with fewer than 32
    // sources the remaining slots stay null.
    for (int i = 0; i < SourceCount && sources[i]; ++i) {
        const TraceLogSource& source = *sources[i];
        const wxString category = source.GetCategory();
        // "EE.Disasm" splits into "EE" and "Disasm" and lands in that sub-group's frame. A plain
        // "EE" leaves the second part empty, which matches no sub-group, so the box goes under
        // General. A first part other than EE or IOP goes to Misc.
        const wxString first = category.BeforeFirst(L'.');
        const wxString second = category.AfterFirst(L'.');

        TraceLogGroupPanel* group = first == L"EE"    ? m_eeGroup
                                    : first == L"IOP" ? m_iopGroup
                                                      : nullptr;
        // The window parent and the sizer are chosen together, because a control must be a child
        // of the window whose sizer lays it out.
        wxWindow* parentWindow = this;
        wxSizer* container = m_miscGroup;
        if (group) {
            if (CheckBoxFrame* sub = group->GetSubGroup(second)) {
                parentWindow = sub;
                container = &sub->GetGroupSizer();
            } else {
                parentWindow = group;
                container = group->GetGeneralSizer();
            }
        }
        kxCheckOption* check = new kxCheckOption(parentWindow, source.GetName());
        m_checks[i] = check;
        container->Add(check, wxSizerFlags().Expand());
        if (source.HasDescription()) check->SetToolTip(source.GetDescription());
    }

    m_masterEnable = new kxCheckOption(
        this, wxGetTranslation(L"Enable Trace Logging"),
        wxGetTranslation(L"Trace logs are all written to emuLog.txt.  Toggle trace logging at "
                         L"any time using F10."));
    m_masterEnable->SetToolTip(
        wxGetTranslation(L"Warning: Enabling trace logs is typically very slow, and is a leading "
                         L"cause of 'What happened to my FPS?' problems. :)"));

    wxFlexGridSizer* groups = new wxFlexGridSizer(2, 0, 0);
    groups->AddGrowableCol(0);
    groups->AddGrowableCol(1);
    groups->Add(m_eeGroup, wxSizerFlags().Expand().Border(wxALL, 4));
    groups->Add(m_iopGroup, wxSizerFlags().Expand().Border(wxALL, 4));

    wxSizer& sizer = *GetSizer();
    sizer.Add(m_masterEnable, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                               L"staticLine"),
              wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer.Add(5, 5);
    sizer.Add(groups, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(m_miscGroup, wxSizerFlags().Border(wxALL, 4));

    // Check box clicks are command events, which travel up the chain of parents, so this one
    // binding also hears the boxes nested inside the groups.
    Bind(wxEVT_CHECKBOX, &TraceLogPage::OnCheckBoxClicked, this);
}

void TraceLogPage::OnCheckBoxClicked(wxCommandEvent& evt) {
    evt.Skip();
    m_changed = true;
    if (evt.GetEventObject() == &m_masterEnable->GetCheckbox()) UpdateGroupsEnabled();
}

// The master switch drives the two processor groups; the Misc boxes are left alone.
// ReloadFromSettings calls this itself as its last step, after the master box has its loaded
// value.
void TraceLogPage::UpdateGroupsEnabled() {
    const bool enabled = m_masterEnable->GetValue();
    m_eeGroup->Enable(enabled);
    m_iopGroup->Enable(enabled);
}

namespace {

// Bits 0 to 3 of a processor's filter bits from its group's frames; the others stay.
void StoreGroupBits(u32& bitset, TraceLogGroupPanel& group) {
    // The position in this array is the bit number. With old bits 0xF0 and just the group and
    // Events boxes ticked, bits 0 and 3 are set and 1 and 2 cleared, giving 0xF9.
    const bool bits[] = {
        group.GetValue(),
        group.GetSubGroup(L"Disasm")->GetValue(),
        group.GetSubGroup(L"Registers")->GetValue(),
        group.GetSubGroup(L"Events")->GetValue(),
    };
    for (int bit = 0; bit < 4; ++bit) {
        if (bits[bit])
            bitset |= 1u << bit;
        else
            bitset &= ~(1u << bit);
    }
}

// The inverse of StoreGroupBits, so the masks must follow its array order: 0xF9 ticks the group
// and Events and clears Disasm and Registers.
void LoadGroupBits(u32 bitset, TraceLogGroupPanel& group) {
    group.SetValue(bitset & 1);
    group.GetSubGroup(L"Disasm")->SetValue(bitset & 2);
    group.GetSubGroup(L"Events")->SetValue(bitset & 8);
    group.GetSubGroup(L"Registers")->SetValue(bitset & 4);
}

} // namespace

// Values go to two places: the master switch and group bits into g_Conf, the single boxes into the
// source objects themselves.
void TraceLogPage::Apply() {
    if (!m_changed) return;
    EmuCoreConfig::TraceLogFilters& trace = g_Conf->EmuOptions.Trace;
    trace.Enabled = m_masterEnable->GetValue();
    StoreGroupBits(trace.EE.bitset, *m_eeGroup);
    StoreGroupBits(trace.IOP.bitset, *m_iopGroup);
    m_changed = false;

    TraceLogSource* const* sources = PageSources();
    for (int i = 0; i < SourceCount && sources[i]; ++i)
        if (m_checks[i]) sources[i]->Enabled = m_checks[i]->GetValue();
}

void TraceLogPage::ReloadFromSettings() {
    const EmuCoreConfig::TraceLogFilters& trace = g_Conf->EmuOptions.Trace;
    m_masterEnable->SetValue(trace.Enabled);
    LoadGroupBits(trace.EE.bitset, *m_eeGroup);
    LoadGroupBits(trace.IOP.bitset, *m_iopGroup);

    TraceLogSource* const* sources = PageSources();
    for (int i = 0; i < SourceCount && sources[i]; ++i)
        if (m_checks[i]) m_checks[i]->SetValue(sources[i]->Enabled);
    UpdateGroupsEnabled();
}

// --------------------------------------------------------------------------------------
//  TraceLoggingDialog
// --------------------------------------------------------------------------------------

TraceLoggingDialog::TraceLoggingDialog(wxWindow* parent)
    : ListbookSettingsDialog(wxGetTranslation(L"Trace Logging"), parent, 720) {
    GetSizer()->Add(new TraceLogPage(this), wxSizerFlags().Expand().Border(wxALL, 4));
    AddOkCancel();
}

// The caller gets a reference, so the string has to outlive the call; the static keeps one copy
// for the whole run.
wxString& TraceLoggingDialog::RememberedPageLabel() {
    // No listbook: the label is never shown, so it is not worth a setting.
    static wxString label = L"TraceLogs";
    return label;
}

TraceLoggingDialog* OpenTraceLoggingDialog(wxWindow* parent) {
    return OpenDialogByKey<TraceLoggingDialog>(L"TraceLogSettings", parent);
}
