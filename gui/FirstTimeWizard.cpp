/*
 * Builds and runs a three-page wizard: language and documentation links, plugin choice, BIOS
 * choice. Going forward asks the current page whether it is ready and then commits its apply
 * group; a refusal vetoes the move, so a later page is reached only once the earlier one is
 * committed. Leaving the first page also raises the import question when a settings file exists.
 * Entering the plugin or BIOS page refreshes its list if stale. The outcome travels as the
 * dialog's return code.
 */
#include "FirstTimeWizard.h"

#include "AppBoot.h"
#include "AppConfig.h"
#include "BiosSelector.h"
#include "DialogAnswers.h"
#include "ImportSettingsDialog.h"
#include "LanguageSelector.h"
#include "PluginSelector.h"
#include "TextLabels.h"

#include "System/BuildVersion.h"

#include "Utilities/StringFormat.h"

#include <cstdint>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>

namespace {

const wxChar* const OnlineGuideAddress = L"https://orlix.example.org/docs/configuration/";

// The constructor stores the number 0, 1 or 2 itself in the client data pointer, so there is
// nothing to own or free. A page whose client data was not set would also read as 0, the welcome
// page.
int PageIndex(const wxWizardPage* page) {
    return int(reinterpret_cast<std::intptr_t>(page->GetClientData()));
}

} // namespace

// --------------------------------------------------------------------------------------
//  ApplicableWizardPage
// --------------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(ApplicableWizardPage, wxWizardPageSimple);

ApplicableWizardPage::ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev)
    : wxWizardPageSimple(parent, prev, nullptr) {}

ApplicableWizardPage::~ApplicableWizardPage() {
    // The panels go while this is still a page with a group: they find it dismantled.
    m_ApplyGroup.Dismantle();
    // Left to the window base class, the panels would be deleted only after the member
    // m_ApplyGroup is gone.
    DestroyChildren();
}

// --------------------------------------------------------------------------------------
//  WizardWelcomePanel
// --------------------------------------------------------------------------------------

wxString OfflineDocsAddress(const wxString& installFolder) {
    // The folder goes in as a path, so it needs no trailing separator. For version 1.2.3 the file
    // name ends in "1.2.3.pdf", and the link opens only if the installed document has exactly that
    // name.
    wxFileName docs(installFolder, wxEmptyString);
    docs.AppendDir(L"Docs");
    docs.SetFullName(wxString::Format(L"ORLIX FAQ %u.%u.%u.pdf", unsigned(OrlixVersionHi),
                                      unsigned(OrlixVersionMid), unsigned(OrlixVersionLo)));
    return wxFileName::FileNameToURL(docs);
}

WizardWelcomePanel::WizardWelcomePanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL) {
    ApplyMinWidth(600);

    const wxString faqFile = OfflineDocsAddress(UserFolders.Install.ToString());

    // The box is created before the controls it surrounds, because they are its siblings and
    // creation order decides which is stacked on top.
    wxStaticBoxSizer* langSel =
        new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation(L"Language selector"));
    m_language = new LanguagePage(this);
    langSel->Add(m_language, wxSizerFlags().Centre().Border(wxALL, 10));
    langSel->Add(&MakeHeadingLabel(wxGetTranslation(
                     L"Change the language only if you need to.\nThe system default should be "
                     L"fine for most operating systems.")),
                 wxSizerFlags().Expand());
    langSel->AddSpacer(8);

    wxSizer& sizer = *GetSizer();
    sizer.Add(langSel, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.AddSpacer(GetCharHeight() * 2);

    // The application name goes in after the lookup, so a translation has to keep the %s.
    kxHeadingLabel& welcome =
        MakeHeadingLabel(FormatWithAppName(wxGetTranslation(L"Welcome to %s!")));
    MakeFontBold(welcome);
    sizer.Add(&welcome, wxSizerFlags().Expand());
    sizer.AddSpacer(GetCharHeight());

    sizer.Add(&MakeHeadingLabel(FormatWithAppName(TranslateText(
                  L"!Wizard:Welcome",
                  L"This wizard will help guide you through configuring plugins, memory cards, "
                  L"and BIOS.  It is recommended if this is your first time installing %s that "
                  L"you view the readme and configuration guide."))),
              wxSizerFlags().Expand());
    sizer.AddSpacer(GetCharHeight() * 2);

    const wxSizerFlags linkFlags = wxSizerFlags().Centre().Border(wxALL, 5);
    sizer.Add(new wxHyperlinkCtrl(this, wxID_ANY,
                                  wxGetTranslation(L"Configuration Guides (online)"),
                                  OnlineGuideAddress, wxDefaultPosition, wxDefaultSize,
                                  wxHL_DEFAULT_STYLE, L"hyperlink"),
              linkFlags);
    sizer.Add(new wxHyperlinkCtrl(this, wxID_ANY, wxGetTranslation(L"Readme / FAQ (Offline/PDF)"),
                                  faqFile, wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE,
                                  L"hyperlink"),
              linkFlags);
}

// --------------------------------------------------------------------------------------
//  StartupWizard
// --------------------------------------------------------------------------------------

StartupWizard::StartupWizard()
    : wxWizard(nullptr, wxID_ANY,
               FormatWithAppName(wxGetTranslation(L"%s First Time Configuration"))) {
    // Each page is given its predecessor here; its successor does not exist yet, so the forward
    // links follow through SetNext. The pages come before the panels, which take them as parents.
    m_page_intro = new ApplicableWizardPage(this);
    m_page_plugins = new ApplicableWizardPage(this, m_page_intro);
    m_page_bios = new ApplicableWizardPage(this, m_page_plugins);

    m_panel_intro = new WizardWelcomePanel(m_page_intro);
    m_panel_PluginSel = new PluginSelectorPanel(m_page_plugins);
    m_panel_BiosSel = new BiosListPage(m_page_bios);

    const wxSizerFlags panelFlags = wxSizerFlags().Expand().Border(wxALL, 4);
    const struct {
        ApplicableWizardPage* page;
        wxWindow* panel;
    } pages[] = {{m_page_intro, m_panel_intro},
                 {m_page_plugins, m_panel_PluginSel},
                 {m_page_bios, m_panel_BiosSel}};
    for (const auto& p : pages) {
        p.page->SetSizer(new wxBoxSizer(wxVERTICAL));
        p.page->GetSizer()->Add(p.panel, panelFlags);
    }

    m_page_bios->GetSizer()->AddSpacer(12);
    m_page_bios->GetSizer()->Add(
        new kxHeadingLabel(
            m_page_bios,
            TranslateText(L"!Wizard:Bios:Tutorial",
                          L"ORLIX requires a *legal* copy of the PS2 BIOS in order to run "
                          L"games.\nYou cannot use a copy obtained from a friend or the "
                          L"Internet.\nYou must dump the BIOS from your *own* Playstation 2 "
                          L"console.")),
        panelFlags);

    // The position in the table becomes the index that PageIndex reads back. OnPageChanging relies
    // on the welcome page being 0, so reordering the table would move the import question to
    // another page.
    for (std::intptr_t i = 0; i < 3; ++i)
        pages[i].page->SetClientData(reinterpret_cast<void*>(i));

    // The BIOS page gets no successor, and that makes the wizard show Finish there instead of
    // Next.
    m_page_intro->SetNext(m_page_plugins);
    m_page_plugins->SetNext(m_page_bios);

    // The wizard is sized to fit every page: the BIOS page, with its tutorial below the
    // list, is the tallest, and a page taller than the area overlaps the buttons.
    GetPageAreaSizer()->Add(m_page_intro);
    GetPageAreaSizer()->Add(m_page_plugins);
    GetPageAreaSizer()->Add(m_page_bios);

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &StartupWizard::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &StartupWizard::OnPageChanging, this);
    // List and button events are command events and travel up from the panels, so one handler here
    // serves the lists of every page.
    Bind(wxEVT_LISTBOX_DCLICK, &StartupWizard::OnDoubleClicked, this);
    Bind(wxEVT_BUTTON, &StartupWizard::OnRestartRequested, this, WizardRestartId);
}

// The event's page is the one being left. Moving back passes without a commit or a check. Finish
// on the last page arrives here as a forward move too, so the BIOS page is committed like the
// others.
void StartupWizard::OnPageChanging(wxWizardEvent& evt) {
    if (!evt.GetPage() || !evt.GetDirection()) return;

    const int index = PageIndex(evt.GetPage());
    if (ApplicableWizardPage* page = dynamic_cast<ApplicableWizardPage*>(GetCurrentPage())) {
        // The rejecting panel's message has been shown by the group.
        if (!page->ReadyToApply() || !page->GetApplyGroup().CommitAll()) {
            evt.Veto();
            return;
        }
    }

    if (index != 0) return;
    if (wxFileName::FileExists(GuiConfig::GetUiSettingsFilePath()) ||
        wxFileName::FileExists(GuiConfig::GetVmSettingsFilePath())) {
        // The page is already committed at this point: declining keeps the user on the welcome
        // page but does not undo the commit. The question returns on the next attempt as long as
        // either file exists.
        ImportSettingsDialog question(this);
        if (question.ShowModal() != wxID_OK) evt.Veto();
    }
}

// Here the event's page is the one just entered, and moves in both directions arrive, so a list is
// also checked when the user comes back to it.
void StartupWizard::OnPageChanged(wxWizardEvent& evt) {
    if (evt.GetPage() == m_page_plugins)
        m_panel_PluginSel->RefreshIfStale();
    else if (evt.GetPage() == m_page_bios)
        m_panel_BiosSel->RefreshIfStale();
}

// Turns a double click in a list into a press of Next or Finish, so it goes through the same
// commit and possible veto as a real click.
void StartupWizard::OnDoubleClicked(wxCommandEvent&) {
    // The wizard takes only clicks that come from its own forward button.
    wxWindow* forward = FindWindow(wxID_FORWARD);
    if (!forward) return;
    wxCommandEvent click(wxEVT_BUTTON, wxID_FORWARD);
    click.SetEventObject(forward);
    forward->GetEventHandler()->ProcessEvent(click);
}

// EndModal may be called only during a modal run. Otherwise the code is stored for GetReturnCode
// and the window is just hidden.
void StartupWizard::OnRestartRequested(wxCommandEvent& evt) {
    evt.Skip();
    if (IsModal()) {
        EndModal(WizardRestartId);
    } else {
        SetReturnCode(WizardRestartId);
        Hide();
    }
}

int RunStartupWizard() {
    StartupWizard wizard;
    DialogAnswers::ArrangeAnswer(wizard);
    // RunWizard's own result only tells finished from not finished; the return code is read
    // afterwards to tell a restart from a cancel.
    wizard.RunWizard(wizard.GetFirstPage());
    return wizard.GetReturnCode();
}
