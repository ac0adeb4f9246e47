#pragma once

// The settings panels' composite check and radio controls: a check box with an indented
// explanatory line (kxCheckOption), a check box heading a framed group that switches the
// group on and off (CheckBoxFrame), and radio buttons with explanatory lines, one of which
// may be marked as the recommended default (kxRadioGroup). Main thread only.

#include "DialogBases.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>

#include <vector>

class kxTextLabel;

class kxCheckOption : public wxPanelWithHelpers {
public:
    kxCheckOption(wxWindow* parent, const wxString& label, wxWindowID id = wxID_ANY,
                  long checkBoxStyle = 0);
    kxCheckOption(wxWindow* parent, const wxString& label, const wxString& subtext,
                  wxWindowID id = wxID_ANY);

    kxCheckOption& SetToolTip(const wxString& text);
    kxCheckOption& SetValue(bool checked);
    kxCheckOption& SetIndeterminate();
    bool GetValue() const { return m_checkbox->GetValue(); }

    wxCheckBox& GetCheckbox() { return *m_checkbox; }
    kxTextLabel* GetSubText() const { return m_label; }

protected:
    void Init(const wxString& label, const wxString& subtext, long flags);
    void OnCheckpartClicked(wxCommandEvent& evt);

    wxCheckBox* m_checkbox;
    kxTextLabel* m_label;
    int m_subPadding;
    wxSizerItem* m_subtextItem;
};

class CheckBoxFrame : public wxPanelWithHelpers {
public:
    CheckBoxFrame(wxWindow* parent, const wxString& label);

    // Callers add the framed controls here, created with the frame as their parent.
    wxStaticBoxSizer& GetGroupSizer() { return *m_boxSizer; }
    wxCheckBox& GetCheckbox() { return *m_checkbox; }

    void SetValue(bool checked);
    bool GetValue() const { return m_checkbox->GetValue(); }
    // The framed controls stay off while the heading box is unchecked.
    bool Enable(bool enable = true) override;

protected:
    virtual void OnCheckboxClicked(wxCommandEvent& evt);
    void EnableFramedControls(bool enable);

    wxStaticBoxSizer* m_boxSizer;
    wxCheckBox* m_checkbox;
};

struct RadioGroupItem {
    wxString Label;
    wxString SubText;
    wxString ToolTip;
    int SomeInt = 0;         // kept for the caller
    void* SomePtr = nullptr; // kept for the caller

    RadioGroupItem(const wxString& label = wxEmptyString, const wxString& subtext = wxEmptyString,
                   const wxString& tooltip = wxEmptyString)
        : Label(label), SubText(subtext), ToolTip(tooltip) {}
};

class kxRadioGroup : public wxPanelWithHelpers {
public:
    kxRadioGroup(wxWindow* parent, const RadioGroupItem* items, int count);

    // Creates the buttons and labels once; the items can be edited until then.
    void Realize();
    bool IsRealized() const { return m_IsRealized; }
    RadioGroupItem& Item(int index) { return m_items.at(index); }
    int GetItemCount() const { return int(m_items.size()); }

    // The first checked button; 0 when none is checked or the group is not realized.
    int GetSelection() const;
    kxRadioGroup& SetSelection(int index);
    kxRadioGroup& SetDefaultItem(int index);
    kxRadioGroup& SetItemToolTip(int index, const wxString& text);
    kxRadioGroup& EnableItem(int index, bool enable = true);

    // Null before Realize.
    wxRadioButton* GetButton(int index) const;
    kxTextLabel* GetItemSubText(int index) const;

protected:
    struct ItemObjects {
        wxRadioButton* Button;
        kxTextLabel* SubText;
    };
    bool IsIndex(int index) const { return index >= 0 && index < int(m_objects.size()); }
    void ApplyDefaultMarking();

    std::vector<RadioGroupItem> m_items;
    std::vector<ItemObjects> m_objects;
    bool m_IsRealized;
    int m_extraSpacing;
    int m_indentation;
    int m_defaultItem;
};
