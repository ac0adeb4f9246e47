#pragma once

// The bases of the settings dialogs. `BaseApplicableDialog` owns the `ApplyGroup` of the
// panels built inside it; `ListbookSettingsDialog` adds pages in a listbook, OK, Cancel and
// Apply with their order of steps, an Apply button that lights up on the first change, the
// remembered last page, page selection by label and a screenshot button. The dialogs are
// modeless as a rule: OK and Cancel hide them, the close box destroys them. Main thread.

#include "ApplicableSettings.h"

#include <wx/listbook.h>

#include <vector>

class wxImageList;

// Selects the page whose untranslated label is the event's string (exact match).
wxDECLARE_EVENT(SelectPageEvent, wxCommandEvent);

class BaseApplicableDialog : public wxDialogWithHelpers, public IApplyGroupHolder {
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(BaseApplicableDialog);

public:
    BaseApplicableDialog();
    BaseApplicableDialog(wxWindow* parent, const wxString& title,
                         const DialogStyleOptions& options = DialogStyleOptions());
    ~BaseApplicableDialog() override;

    ApplyGroup& GetApplyGroup() override { return m_ApplyGroup; }
    wxString GetDialogName() const override { return L"Unnamed"; }

    virtual void OnCreated(wxCommandEvent& evt);
    // Hooks of the created event; nothing here.
    virtual void OnCreatedHook() {}
    virtual void OnAfterCreatedHook() {}
    virtual void OnBeforeDestroyHook() {}

protected:
    void InitGroup();

    ApplyGroup m_ApplyGroup;
};

class ListbookSettingsDialog : public BaseApplicableDialog {
public:
    ListbookSettingsDialog(const wxString& title, wxWindow* parent, int minWidth);

    virtual void EnableApplyButton();
    // The settings string that remembers the label of the last selected page.
    virtual wxString& RememberedPageLabel() = 0;
    virtual void BeforeApply() {}
    // Cancel only: the close box does not run it.
    virtual void BeforeCancel() {}

    void OnCreated(wxCommandEvent& evt) override;

    void CreateListbook(wxImageList& images);
    // Builds a page of type T as a child of the listbook; its panels join the group with the
    // new page's index. The remembered label (any case) selects it.
    template <typename T> T* AddPage(const wxString& label, int iconId);
    // OK, Cancel and Apply (disabled), and the screenshot button in the button row.
    void AddOkCancel();

    wxListbook* GetListbook() const { return m_listbook; }
    const std::vector<wxString>& GetPageLabels() const { return m_labels; }
    bool IsTrackingChanges() const { return m_allowApplyActivation; }
    void SetTrackingChanges(bool on) { m_allowApplyActivation = on; }

    // The screenshot's default file name: "<app>_<key>[_<page>].png", lower-case
    // application name, the shown page text, "/" made "-".
    wxString ScreenshotDefaultName() const;
    // The painted client area as the screenshot button copies it.
    wxBitmap CaptureClientArea();

protected:
    void OnOk(wxCommandEvent& evt);
    void OnCancel(wxCommandEvent& evt);
    void OnApply(wxCommandEvent& evt);
    void OnScreenshot(wxCommandEvent& evt);
    void OnSelectPage(wxCommandEvent& evt);
    void OnCloseWindow(wxCloseEvent& evt);
    void OnSomethingChanged(wxCommandEvent& evt);
    void RememberSelectedPage();
    // A modeless dialog is hidden; a modal run ends through the toolkit.
    void HideOrSkip(wxCommandEvent& evt);

    wxListbook* m_listbook = nullptr;
    std::vector<wxString> m_labels; // untranslated, by page index
    bool m_allowApplyActivation = true;

private:
    void AddPageWindow(wxWindow* page, const wxString& label, int iconId);
};

template <typename T> T* ListbookSettingsDialog::AddPage(const wxString& label, int iconId) {
    m_labels.push_back(label);
    m_ApplyGroup.m_curPage = int(m_labels.size()) - 1;
    T* page = new T(m_listbook);
    AddPageWindow(page, label, iconId);
    return page;
}

// Disables Apply, OK and Cancel and stops change tracking for its scope; a forgotten button
// keeps the state it has at the end.
class ScopedDialogButtonsLock {
public:
    explicit ScopedDialogButtonsLock(ListbookSettingsDialog& dialog);
    ~ScopedDialogButtonsLock();
    ScopedDialogButtonsLock(const ScopedDialogButtonsLock&) = delete;
    ScopedDialogButtonsLock& operator=(const ScopedDialogButtonsLock&) = delete;

    void ForgetApply() { m_apply = nullptr; }

private:
    ListbookSettingsDialog& m_dialog;
    wxWindow* m_apply;
    wxWindow* m_ok;
    wxWindow* m_cancel;
};

// Spreads the page icons over the width: nothing to do with this toolkit's list view,
// which lays its icons out by itself.
void SetListbookIconSpacing(wxListbook* listbook, int width);

// Finds the window named "Dialog:" + key (or, failing that, labelled so) among the
// top-level windows and their children; null when there is none.
wxWindow* FindDialogByKey(const wxString& key);

// The openers of the settings dialogs: raise the open one, or create it; then show it and
// give it the focus.
template <typename T> T* OpenDialogByKey(const wxString& key, wxWindow* parent) {
    wxWindow* found = FindDialogByKey(key);
    T* dialog = found ? dynamic_cast<T*>(found) : nullptr;
    if (!dialog) {
        dialog = new T(parent);
        // Named at once: a second opener call may come before the created event.
        dialog->SetName(L"Dialog:" + key);
    }
    dialog->Show();
    dialog->Raise();
    dialog->SetFocus();
    return dialog;
}
