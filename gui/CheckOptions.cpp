/*
 * Builds composite option controls from plain check boxes, radio buttons and text labels: a check
 * box with an indented explanation, a frame of controls switched by a check box, and a group of
 * described radio buttons. The first two create their parts in the constructor, while the radio
 * group only stores its items until Realize creates the windows. Clicks on the check option's
 * inner box are sent out again under the option's own id.
 */
#include "CheckOptions.h"

#include "TextLabels.h"

namespace {

const int SubTextIndent = 23;

} // namespace

// --------------------------------------------------------------------------------------
//  kxCheckOption
// --------------------------------------------------------------------------------------

kxCheckOption::kxCheckOption(wxWindow* parent, const wxString& label, wxWindowID id,
                             long checkBoxStyle)
    : wxPanelWithHelpers(parent, wxVERTICAL) {
    if (id != wxID_ANY) SetId(id);
    Init(label, wxEmptyString, checkBoxStyle);
}

kxCheckOption::kxCheckOption(wxWindow* parent, const wxString& label, const wxString& subtext,
                             wxWindowID id)
    : wxPanelWithHelpers(parent, wxVERTICAL) {
    if (id != wxID_ANY) SetId(id);
    Init(label, subtext, 0);
}

void kxCheckOption::Init(const wxString& label, const wxString& subtext, long flags) {
    m_label = nullptr;
    m_subtextItem = nullptr;
    m_subPadding = 8;

    m_checkbox = new wxCheckBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, flags,
                                wxDefaultValidator, L"check");
    GetSizer()->Add(m_checkbox, 0, wxEXPAND | wxALL, 4);

    if (!subtext.empty()) {
        m_label = new kxTextLabel(this, subtext, 0);
        wxFlexGridSizer* grid = new wxFlexGridSizer(3, 0, 0);
        grid->AddGrowableCol(1);
        // The grid has three columns: this 23 pixel spacer indents the text below the box, the
        // growable middle column takes the remaining width, and the third stays empty.
        grid->Add(SubTextIndent, SubTextIndent);
        m_subtextItem = grid->Add(m_label, 0, wxEXPAND | wxBOTTOM, m_subPadding);
        GetSizer()->Add(grid, 0, wxEXPAND);
    }

    m_checkbox->Bind(wxEVT_CHECKBOX, &kxCheckOption::OnCheckpartClicked, this);
}

void kxCheckOption::OnCheckpartClicked(wxCommandEvent& evt) {
    evt.Skip();
    // Panels bind to the option's id as if it were the check box.
    wxCommandEvent copy(evt);
    // The copy goes to the panel's handler, not the check box's, so this method is not entered
    // again. The original was skipped and travels on separately under the check box's id.
    copy.SetId(GetId());
    copy.SetEventObject(this);
    GetEventHandler()->ProcessEvent(copy);
}

kxCheckOption& kxCheckOption::SetToolTip(const wxString& text) {
    const wxString wrapped = WrapToolTipText(this, text);
    SetWrappedToolTip(m_checkbox, wrapped);
    if (m_label) SetWrappedToolTip(m_label, wrapped);
    return *this;
}

kxCheckOption& kxCheckOption::SetValue(bool checked) {
    m_checkbox->SetValue(checked);
    return *this;
}

// The third state needs wxCHK_3STATE in the check box style, which only the constructor with a
// style parameter can pass. An option with subtext is two-state and is unchecked instead.
kxCheckOption& kxCheckOption::SetIndeterminate() {
    if (m_checkbox->Is3State())
        m_checkbox->Set3StateValue(wxCHK_UNDETERMINED);
    else
        m_checkbox->SetValue(false);
    return *this;
}

// --------------------------------------------------------------------------------------
//  CheckBoxFrame
// --------------------------------------------------------------------------------------

CheckBoxFrame::CheckBoxFrame(wxWindow* parent, const wxString& label)
    : wxPanelWithHelpers(parent, wxVERTICAL) {
    m_boxSizer = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
    m_checkbox = new wxCheckBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, L"check");
    GetSizer()->Add(m_checkbox);
    GetSizer()->Add(m_boxSizer, 0, wxEXPAND);
    ApplyMinWidth(m_checkbox->GetSize().GetWidth() + 32);
    m_checkbox->Bind(wxEVT_CHECKBOX, &CheckBoxFrame::OnCheckboxClicked, this);
}

void CheckBoxFrame::OnCheckboxClicked(wxCommandEvent& evt) {
    evt.Skip();
    // wxCheckBox::SetValue sends no event, so setting the box again from its own click handler
    // cannot loop.
    SetValue(evt.IsChecked());
}

// Reaches the children that exist at the time of the call: a control added later keeps its own
// state until the next SetValue or effective Enable.
void CheckBoxFrame::EnableFramedControls(bool enable) {
    for (wxWindow* child : GetChildren())
        if (child != m_checkbox) child->Enable(enable);
}

void CheckBoxFrame::SetValue(bool checked) {
    EnableFramedControls(checked);
    m_checkbox->SetValue(checked);
}

// The base class returns false when the state does not change, and the children are then left
// alone. Enabling the frame again respects the check box: while it is unchecked, the framed
// controls stay disabled.
bool CheckBoxFrame::Enable(bool enable) {
    if (!wxPanelWithHelpers::Enable(enable)) return false;
    EnableFramedControls(enable && m_checkbox->GetValue());
    return true;
}

// --------------------------------------------------------------------------------------
//  kxRadioGroup
// --------------------------------------------------------------------------------------

kxRadioGroup::kxRadioGroup(wxWindow* parent, const RadioGroupItem* items, int count)
    : wxPanelWithHelpers(parent, wxVERTICAL), m_items(items, items + (count > 0 ? count : 0)),
      m_IsRealized(false), m_extraSpacing(0), m_indentation(SubTextIndent), m_defaultItem(-1) {}

// Creates the windows once; a repeated call, or one on a group without items, does nothing.
// Spacing and indentation are read here, so they have to be set beforehand.
void kxRadioGroup::Realize() {
    if (m_items.empty() || m_IsRealized) return;
    m_IsRealized = true;
    m_objects.resize(m_items.size());

    // All buttons are created before any subtext, so they follow one another as siblings, and
    // wxRB_GROUP on the first alone makes them one exclusive group.
    for (size_t i = 0; i < m_items.size(); ++i)
        m_objects[i].Button =
            new wxRadioButton(this, wxID_ANY, m_items[i].Label, wxDefaultPosition, wxDefaultSize,
                              i == 0 ? wxRB_GROUP : 0, wxDefaultValidator, L"radioButton");
    for (size_t i = 0; i < m_items.size(); ++i)
        m_objects[i].SubText =
            m_items[i].SubText.empty() ? nullptr : new kxTextLabel(this, m_items[i].SubText, 0);

    wxSizer& sizer = *GetSizer();
    for (size_t i = 0; i < m_items.size(); ++i) {
        sizer.Add(m_objects[i].Button, 0, wxEXPAND | wxALL, 4);
        if (m_objects[i].SubText) {
            sizer.Add(m_objects[i].SubText, 0, wxEXPAND | wxLEFT, m_indentation);
            sizer.Add(m_extraSpacing + 9, m_extraSpacing + 9);
        }
        if (!m_items[i].ToolTip.empty()) SetItemToolTip(int(i), m_items[i].ToolTip);
    }
    ApplyDefaultMarking();
}

// Also returns 0 when no button is checked or the group is not yet realized, so 0 alone does not
// prove that the first item was chosen.
int kxRadioGroup::GetSelection() const {
    for (size_t i = 0; i < m_objects.size(); ++i)
        if (m_objects[i].Button->GetValue()) return int(i);
    return 0;
}

kxRadioGroup& kxRadioGroup::SetSelection(int index) {
    if (IsIndex(index)) m_objects[index].Button->SetValue(true);
    return *this;
}

// Moves the mark and leaves the selection alone. Going from default 1 to 2, button 1 gets the
// panel's font and colour back, and button 2 turns bold and green.
kxRadioGroup& kxRadioGroup::SetDefaultItem(int index) {
    if (index == m_defaultItem) return *this;
    if (IsIndex(m_defaultItem)) {
        wxRadioButton& button = *m_objects[m_defaultItem].Button;
        button.SetFont(GetFont());
        button.SetForegroundColour(GetForegroundColour());
    }
    m_defaultItem = index;
    ApplyDefaultMarking();
    return *this;
}

void kxRadioGroup::ApplyDefaultMarking() {
    if (!IsIndex(m_defaultItem)) return;
    wxRadioButton& button = *m_objects[m_defaultItem].Button;
    button.SetFont(GetFont().Bold());
    button.SetForegroundColour(wxColour(20, 128, 40));
}

kxRadioGroup& kxRadioGroup::SetItemToolTip(int index, const wxString& text) {
    if (!IsIndex(index)) return *this;
    const wxString wrapped = WrapToolTipText(this, text);
    SetWrappedToolTip(m_objects[index].Button, wrapped);
    if (m_objects[index].SubText) SetWrappedToolTip(m_objects[index].SubText, wrapped);
    return *this;
}

// Disabling an item does not uncheck it, so GetSelection can still return its index.
kxRadioGroup& kxRadioGroup::EnableItem(int index, bool enable) {
    if (!IsIndex(index)) return *this;
    m_objects[index].Button->Enable(enable);
    if (m_objects[index].SubText) m_objects[index].SubText->Enable(enable);
    return *this;
}

wxRadioButton* kxRadioGroup::GetButton(int index) const {
    return IsIndex(index) ? m_objects[index].Button : nullptr;
}

kxTextLabel* kxRadioGroup::GetItemSubText(int index) const {
    return IsIndex(index) ? m_objects[index].SubText : nullptr;
}
