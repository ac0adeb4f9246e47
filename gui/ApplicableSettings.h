#pragma once

// The settings panels and their apply transaction. A panel shows part of the settings in its
// controls and writes them only when its window's group commits them: every panel built
// inside a settings dialog registers in that dialog's `ApplyGroup`, and OK or Apply commits
// the whole group at once, or nothing when one panel rejects its values. Every living panel
// reloads its controls when settings are applied, and once after it was built. Main thread.

#include "AppStatusEvents.h"
#include "DialogBases.h"

#include <list>

class BaseApplicablePanel;
class GuiConfig;
class wxBookCtrlBase;

// Posted by a panel or a settings dialog to itself once it exists, with its own id: the
// derived constructor has run by the time it is processed.
wxDECLARE_EVENT(WindowCreatedEvent, wxCommandEvent);

// The marker of a panel built outside a listbook page (-1 is a valid "none" elsewhere in
// the toolkit, so the group keeps its own).
static const int ApplyGroup_NoPage = -3;

// The panels of one settings window, committed together.
class ApplyGroup {
public:
    ApplyGroup() = default;
    ApplyGroup(const ApplyGroup&) = delete;
    ApplyGroup& operator=(const ApplyGroup&) = delete;

    // Applies every panel in registration order, then hands the settings to the
    // application (ApplyGuiConfig). A rejection (Exception::CannotApplySettings) restores the
    // settings and the user-mode folders, shows "Cannot apply settings..." unless it is
    // silent, brings the rejecting panel's page to the front and returns false; any other
    // error restores them too and is passed on.
    bool CommitAll();

    void Add(BaseApplicablePanel* panel) { m_panels.push_back(panel); }
    void Remove(BaseApplicablePanel* panel) { m_panels.remove(panel); }
    // Panels destroyed afterwards (with the owning window) find no group.
    void Dismantle() {
        m_panels.clear();
        m_dismantled = true;
    }
    bool IsDismantled() const { return m_dismantled; }
    const std::list<BaseApplicablePanel*>& Panels() const { return m_panels; }

    int m_curPage = ApplyGroup_NoPage; // the page being built
    wxBookCtrlBase* m_book = nullptr;  // not owned

private:
    std::list<BaseApplicablePanel*> m_panels; // not owned
    bool m_dismantled = false;
};

// The window that owns a group (settings dialogs, wizard pages).
class IApplyGroupHolder {
public:
    virtual ApplyGroup& GetApplyGroup() = 0;

protected:
    virtual ~IApplyGroupHolder() = default;
};

// The group of the nearest ancestor of `window` (itself excluded) that owns one, found by
// its run-time class; null when there is none or it is being taken apart.
ApplyGroup* FindApplyGroup(wxWindow* window);

class BaseApplicablePanel : public wxPanelWithHelpers {
public:
    BaseApplicablePanel(wxWindow* parent, wxOrientation orient);
    BaseApplicablePanel(wxWindow* parent, const wxString& staticLabel);
    ~BaseApplicablePanel() override;

    // Writes the controls into the current settings (g_Conf); rejects by throwing
    // Exception::CannotApplySettings, as a rule naming this panel.
    virtual void Apply() = 0;
    // Loads the controls from the current settings.
    virtual void ReloadFromSettings() = 0;
    virtual void OnUiSettingsLoadSave(const AppStatusEvent&) {}
    virtual void OnVmSettingsLoadSave(const AppStatusEvent&) {}
    virtual void OnAppExiting() {}
    virtual bool ShowsConfigCopy() const { return false; }
    virtual void OnCreated(wxCommandEvent& evt);

    int GetPageIndex() const { return m_pageIndex; }
    wxBookCtrlBase* GetBook() const { return m_book; }

private:
    void Init();

    class Subscription : public AppStatusSubscriber {
    public:
        explicit Subscription(BaseApplicablePanel& owner) : m_owner(owner) {}

    protected:
        void OnUiSettingsLoadSave(const AppStatusEvent& evt) override {
            m_owner.OnUiSettingsLoadSave(evt);
        }
        void OnVmSettingsLoadSave(const AppStatusEvent& evt) override {
            m_owner.OnVmSettingsLoadSave(evt);
        }
        void OnSettingsApplied() override { m_owner.ReloadFromSettings(); }
        void OnAppExiting() override { m_owner.OnAppExiting(); }

    private:
        BaseApplicablePanel& m_owner;
    };

    int m_pageIndex = ApplyGroup_NoPage;
    wxBookCtrlBase* m_book = nullptr; // not owned
    Subscription m_subscription;
};

// A panel that can show a settings copy (a preset's preview) as well as the current one.
class PresetAwarePanel : public BaseApplicablePanel {
public:
    using BaseApplicablePanel::BaseApplicablePanel;

    bool ShowsConfigCopy() const override { return true; }
    // Flags: 1 preset preview (only the values presets control), 2 also the sub-panels.
    virtual void ShowConfig(const GuiConfig& config, int flags) = 0;
};
