/*
 * Ties settings panels to the window that commits them. While a panel is constructed it searches
 * its ancestors for an apply group, takes over the group's current page and book, and registers;
 * its destructor repeats the search to leave. A commit runs the registered panels against the
 * global settings record and keeps copies, so that an error undoes what earlier panels had already
 * written.
 */
#include "ApplicableSettings.h"

#include "AppConfig.h"
#include "FirstTimeWizard.h"
#include "Folders.h"
#include "MessageBoxes.h"
#include "SettingsDialogs.h"

#include "Utilities/Exceptions.h"

#include <wx/bookctrl.h>

#include <vector>

wxDEFINE_EVENT(WindowCreatedEvent, wxCommandEvent);

namespace {

// The window classes that own a group; a panel finds its group by these alone.
const wxClassInfo* const GroupOwnerClasses[] = {
    wxCLASSINFO(BaseApplicableDialog),
    wxCLASSINFO(ApplicableWizardPage),
};

bool OwnsGroup(const wxWindow* window) {
    for (const wxClassInfo* info : GroupOwnerClasses)
        if (window->IsKindOf(info)) return true;
    return false;
}

// The values a commit must restore besides the settings record: they live outside it.
struct UserModeSnapshot {
    DocsModeType docsMode = DocumentsFolderMode;
    wxDirName settingsFolder = UserFolders.Settings;
    bool useDefaultSettingsFolder = UserFolders.UseDefaultSettingsFolder;

    void Restore() const {
        DocumentsFolderMode = docsMode;
        UserFolders.Settings = settingsFolder;
        UserFolders.UseDefaultSettingsFolder = useDefaultSettingsFolder;
    }
};

} // namespace

// The walk ends at the first owner, even if that one is dismantled or lacks the holder interface:
// an outer window's group is never used instead.
ApplyGroup* FindApplyGroup(wxWindow* window) {
    for (wxWindow* w = window ? window->GetParent() : nullptr; w; w = w->GetParent()) {
        if (!OwnsGroup(w)) continue;
        IApplyGroupHolder* holder = dynamic_cast<IApplyGroupHolder*>(w);
        if (!holder) return nullptr;
        ApplyGroup& group = holder->GetApplyGroup();
        return group.IsDismantled() ? nullptr : &group;
    }
    return nullptr;
}

// --------------------------------------------------------------------------------------
//  ApplyGroup
// --------------------------------------------------------------------------------------

bool ApplyGroup::CommitAll() {
    const UserModeSnapshot userMode;
    const GuiConfig previous(*g_Conf);
    auto rollback = [&] {
        userMode.Restore();
        *g_Conf = previous;
    };

    // A panel's Apply may build or destroy windows: walk a copy of the list.
    const std::vector<BaseApplicablePanel*> panels(m_panels.begin(), m_panels.end());
    // With panels A, B and C, a rejection by B leaves C uncalled and takes back A's writes too.
    // The rollback does not touch the controls, so the user's entries stay there to be corrected.
    try {
        for (BaseApplicablePanel* panel : panels)
            panel->Apply();
    } catch (Exception::CannotApplySettings& ex) {
        rollback();
        if (!ex.ShowMessage) return false;
        MessageBox_Notify(wxGetTranslation(L"Cannot apply settings..."), ex.FormatDisplayMessage());
        BaseApplicablePanel* panel = dynamic_cast<BaseApplicablePanel*>(ex.Panel);
        if (panel && panel->GetBook() && panel->GetPageIndex() != ApplyGroup_NoPage)
            panel->GetBook()->SetSelection(panel->GetPageIndex());
        return false;
    } catch (...) {
        rollback();
        throw;
    }
    ApplyGuiConfig(&previous);
    return true;
}

// --------------------------------------------------------------------------------------
//  BaseApplicablePanel
// --------------------------------------------------------------------------------------

BaseApplicablePanel::BaseApplicablePanel(wxWindow* parent, wxOrientation orient)
    : wxPanelWithHelpers(parent, orient), m_subscription(*this) {
    Init();
}

BaseApplicablePanel::BaseApplicablePanel(wxWindow* parent, const wxString& staticLabel)
    : wxPanelWithHelpers(parent, staticLabel), m_subscription(*this) {
    Init();
}

void BaseApplicablePanel::Init() {
    Bind(WindowCreatedEvent, &BaseApplicablePanel::OnCreated, this);
    // Page and book are copied once, here, so the group's m_curPage and m_book must be set before
    // the panels of that page are built.
    if (ApplyGroup* group = FindApplyGroup(this)) {
        m_pageIndex = group->m_curPage;
        m_book = group->m_book;
        group->Add(this);
    }
    // Queued: the derived constructor builds the controls first.
    wxCommandEvent created(WindowCreatedEvent, GetId());
    created.SetEventObject(this);
    AddPendingEvent(created);
}

BaseApplicablePanel::~BaseApplicablePanel() {
    // The group does not own its panels: without this, a later commit would call Apply through a
    // dangling pointer.
    if (ApplyGroup* group = FindApplyGroup(this)) group->Remove(this);
}

void BaseApplicablePanel::OnCreated(wxCommandEvent& evt) {
    evt.Skip();
    // Command events travel up to parent windows, so a panel that contains other panels also
    // receives their creation events; the id check keeps it from reloading for those.
    if (evt.GetId() == GetId()) ReloadFromSettings();
}
