#pragma once

// The interface language chosen from the languages that have a translation installed, and
// switched at once with the page's own button. It sits on the first page of the first-time
// wizard, which rebuilds itself in the new language when that button is clicked.

#include "ApplicableSettings.h"
#include "Languages.h"

class wxButton;
class wxComboBox;

// The window id of the page's apply button; a click travels on to the enclosing windows.
static const int LanguageApplyButtonId = 4899;

class LanguagePage : public BaseApplicablePanel {
public:
    explicit LanguagePage(wxWindow* parent);

    // Switches to the chosen language and stores it; a language the system cannot set
    // leaves "default" and 0. Never rejects.
    void Apply() override;
    void ReloadFromSettings() override;

    wxComboBox* GetLanguageBox() const { return m_picker; }
    wxButton* GetApplyButton() const { return m_apply; }
    const LanguageList& GetLanguages() const { return m_langs; }

protected:
    void OnApplyClicked(wxCommandEvent& evt);

    LanguageList m_langs;
    wxComboBox* m_picker = nullptr;
    wxButton* m_apply = nullptr;
};
