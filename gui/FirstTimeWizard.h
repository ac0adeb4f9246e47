#pragma once

// The first-time configuration wizard that start-up runs before the main window exists:
// a welcome page with the language choice and the documentation links, the plugin
// selector and the BIOS list. Moving forward commits the page being left through its own
// apply group; the language page's Apply button ends the run with the restart code, so
// that start-up builds the wizard anew in the new language. Main thread.

#include "ApplicableSettings.h"

#include <wx/wizard.h>

class BiosListPage;
class LanguagePage;
class PluginSelectorPanel;

// The modal result that asks start-up to build the wizard again (the language page's
// Apply button has that id too).
static const int WizardRestartId = 4899;

// A wizard page whose applicable panels commit together when the wizard leaves it.
class ApplicableWizardPage : public wxWizardPageSimple, public IApplyGroupHolder {
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(ApplicableWizardPage);

public:
    // Made by name it has neither parent nor previous page.
    ApplicableWizardPage() = default;
    explicit ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev = nullptr);
    ~ApplicableWizardPage() override;

    ApplyGroup& GetApplyGroup() override { return m_ApplyGroup; }
    virtual bool ReadyToApply() { return true; }

protected:
    ApplyGroup m_ApplyGroup;
};

// The welcome page's content: the language selector and the two documentation links.
class WizardWelcomePanel : public wxPanelWithHelpers {
public:
    explicit WizardWelcomePanel(wxWindow* parent);

    LanguagePage* GetLanguagePage() const { return m_language; }

protected:
    LanguagePage* m_language = nullptr;
};

class StartupWizard : public wxWizard {
public:
    StartupWizard();

    wxWizardPage* GetFirstPage() const { return m_page_intro; }
    ApplicableWizardPage* GetWelcomePage() const { return m_page_intro; }
    ApplicableWizardPage* GetPluginsPage() const { return m_page_plugins; }
    ApplicableWizardPage* GetBiosPage() const { return m_page_bios; }
    WizardWelcomePanel* GetWelcomePanel() const { return m_panel_intro; }
    PluginSelectorPanel* GetPluginsPanel() const { return m_panel_PluginSel; }
    BiosListPage* GetBiosPanel() const { return m_panel_BiosSel; }

protected:
    virtual void OnPageChanging(wxWizardEvent& evt);
    virtual void OnPageChanged(wxWizardEvent& evt);
    virtual void OnDoubleClicked(wxCommandEvent& evt);
    void OnRestartRequested(wxCommandEvent& evt);

    ApplicableWizardPage* m_page_intro = nullptr;
    ApplicableWizardPage* m_page_plugins = nullptr;
    ApplicableWizardPage* m_page_bios = nullptr;

    WizardWelcomePanel* m_panel_intro = nullptr;
    PluginSelectorPanel* m_panel_PluginSel = nullptr;
    BiosListPage* m_panel_BiosSel = nullptr;
};

// The address of the offline documentation in the installation folder, as a file URL
// (blanks and other characters an address cannot hold are encoded).
wxString OfflineDocsAddress(const wxString& installFolder);

// Builds the wizard, runs it modally from its welcome page and destroys it; the modal
// result: 5100 finished, 4899 restart, anything else cancelled. Scripted dialog answers
// (by its title) end it as they end every modal dialog.
int RunStartupWizard();
