/*
 * Offers the available languages in a sorted combo box and stores the choice in g_Conf, through
 * Apply or at once through the page's own button, which calls the same method. Entries are found
 * by canonical name when loading and by English name when applying.
 */
#include "LanguageSelector.h"

#include "AppConfig.h"

#include <wx/button.h>
#include <wx/combobox.h>

LanguagePage::LanguagePage(wxWindow* parent) : BaseApplicablePanel(parent, wxHORIZONTAL) {
    BuildLanguageList(m_langs);

    wxArrayString labels;
    labels.reserve(m_langs.size());
    for (const LanguageListEntry& entry : m_langs)
        labels.Add(entry.EnglishName);

    // The system default's label begins with a blank, so it sorts first.
    m_picker = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              labels, wxCB_READONLY | wxCB_SORT, wxDefaultValidator, L"comboBox");
    m_apply = new wxButton(this, LanguageApplyButtonId, wxGetTranslation(L"Apply"),
                           wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
    m_apply->SetToolTip(wxGetTranslation(L"Make this language my default right now!"));

    wxSizer& sizer = *GetSizer();
    sizer.AddSpacer(5);
    sizer.Add(m_picker);
    sizer.AddSpacer(5);
    sizer.Add(m_apply);
    sizer.AddSpacer(5);

    Bind(wxEVT_BUTTON, &LanguagePage::OnApplyClicked, this, LanguageApplyButtonId);
    m_picker->SetSelection(0);
}

// Entry 0 is the fallback when no canonical name matches the stored code; the comparison ignores
// case.
void LanguagePage::ReloadFromSettings() {
    m_picker->SetSelection(0);
    if (g_Conf->LanguageCode.empty()) g_Conf->LanguageCode = L"default";

    for (const LanguageListEntry& entry : m_langs)
        if (entry.CanonicalName.IsSameAs(g_Conf->LanguageCode, false))
            m_picker->SetStringSelection(entry.EnglishName);
}

void LanguagePage::Apply() {
    // The box is sorted, so its index need not match m_langs; the text identifies the entry.
    const wxString chosen = m_picker->GetStringSelection();
    // Set first, so that the default remains if nothing matches or SetLanguage returns false.
    g_Conf->LanguageCode = L"default";
    g_Conf->LanguageId = wxLANGUAGE_DEFAULT;

    for (const LanguageListEntry& entry : m_langs) {
        if (entry.EnglishName != chosen) continue;
        if (SetLanguage(entry.CanonicalName, entry.Id)) {
            g_Conf->LanguageCode = entry.CanonicalName;
            g_Conf->LanguageId = entry.Id;
        }
        break;
    }
}

void LanguagePage::OnApplyClicked(wxCommandEvent& evt) {
    // Skip lets other handlers see the click too.
    evt.Skip();
    Apply();
}
