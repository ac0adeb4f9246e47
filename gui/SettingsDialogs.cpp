#include "SettingsDialogs.h"

#include "AppBoot.h"
#include "AppConfig.h"
#include "AppImages.h"
#include "BusyCursor.h"
#include "DialogAnswers.h"
#include "MessageBoxes.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/filepicker.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/spinctrl.h>

wxDEFINE_EVENT(SelectPageEvent, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(BaseApplicableDialog, wxDialogWithHelpers);

namespace {
// Narrower dialogs cut the button row.
const int ApplicableDialogMinWidth = 425;

DialogStyleOptions ApplicableOptions(const DialogStyleOptions& options) {
    DialogStyleOptions copy(options);
    copy.MinimumSize.SetWidth(std::max(copy.MinimumSize.GetWidth(), ApplicableDialogMinWidth));
    copy.hasMinimizeBox = true;
    return copy;
}
} // namespace

// --------------------------------------------------------------------------------------
//  BaseApplicableDialog
// --------------------------------------------------------------------------------------

BaseApplicableDialog::BaseApplicableDialog() {
    InitGroup();
}

BaseApplicableDialog::BaseApplicableDialog(wxWindow* parent, const wxString& title,
                                           const DialogStyleOptions& options)
    : wxDialogWithHelpers(parent, title, ApplicableOptions(options)) {
    InitGroup();
}

BaseApplicableDialog::~BaseApplicableDialog() {
    // The panels go while this is still a dialog with a group: they find it dismantled.
    m_ApplyGroup.Dismantle();
    DestroyChildren();
}

void BaseApplicableDialog::InitGroup() {
    Bind(WindowCreatedEvent, &BaseApplicableDialog::OnCreated, this);
    wxCommandEvent created(WindowCreatedEvent, GetId());
    created.SetEventObject(this);
    AddPendingEvent(created);
}

void BaseApplicableDialog::OnCreated(wxCommandEvent& evt) {
    evt.Skip();
    if (evt.GetId() == GetId()) OnCreatedHook();
}

// --------------------------------------------------------------------------------------
//  ListbookSettingsDialog
// --------------------------------------------------------------------------------------

ListbookSettingsDialog::ListbookSettingsDialog(const wxString& title, wxWindow* parent,
                                               int minWidth)
    : BaseApplicableDialog(parent, title, DialogStyleOptions()) {
    ApplyMinWidth(minWidth);

    Bind(wxEVT_BUTTON, &ListbookSettingsDialog::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, &ListbookSettingsDialog::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_BUTTON, &ListbookSettingsDialog::OnApply, this, wxID_APPLY);
    Bind(wxEVT_BUTTON, &ListbookSettingsDialog::OnScreenshot, this, wxID_SAVE);
    Bind(SelectPageEvent, &ListbookSettingsDialog::OnSelectPage, this);
    Bind(wxEVT_CLOSE_WINDOW, &ListbookSettingsDialog::OnCloseWindow, this);

    // Bound after the button handlers: the toolkit calls the last-bound handler first, so a
    // click on the screenshot button lights Apply before the picture is taken.
    const wxEventTypeTag<wxCommandEvent> changes[] = {
        wxEVT_TEXT,   wxEVT_TEXT_ENTER, wxEVT_RADIOBUTTON, wxEVT_COMBOBOX, wxEVT_CHECKBOX,
        wxEVT_BUTTON, wxEVT_CHOICE,     wxEVT_LISTBOX,     wxEVT_SLIDER,
    };
    for (const auto& type : changes)
        Bind(type, &ListbookSettingsDialog::OnSomethingChanged, this);
    Bind(wxEVT_SPINCTRL, [this](wxSpinEvent& evt) { OnSomethingChanged(evt); });
    Bind(wxEVT_DIRPICKER_CHANGED, [this](wxFileDirPickerEvent& evt) { OnSomethingChanged(evt); });
}

void ListbookSettingsDialog::OnCreated(wxCommandEvent& evt) {
    evt.Skip();
    if (m_listbook) SetListbookIconSpacing(m_listbook, GetClientSize().GetWidth());
}

void ListbookSettingsDialog::EnableApplyButton() {
    if (wxWindow* apply = FindWindow(wxID_APPLY)) apply->Enable();
}

void ListbookSettingsDialog::CreateListbook(wxImageList& images) {
    m_listbook = new wxListbook(this, wxID_ANY);
    m_listbook->SetImageList(&images);
    m_ApplyGroup.m_book = m_listbook;
}

void ListbookSettingsDialog::AddPageWindow(wxWindow* page, const wxString& label, int iconId) {
    const wxString& remembered = RememberedPageLabel();
    const bool select = remembered.IsSameAs(label, false);
    m_listbook->AddPage(page, wxGetTranslation(label), select, iconId);
}

void ListbookSettingsDialog::AddOkCancel() {
    wxDialogWithHelpers::AddOkCancel(true);
    if (wxWindow* apply = FindWindow(wxID_APPLY)) apply->Disable();

    BuiltinImage picture(BuiltinImage_ButtonIcon_Camera);
    wxBitmapButton* screenshot =
        new wxBitmapButton(this, wxID_SAVE, wxBitmap(picture.Get()), wxDefaultPosition,
                           wxDefaultSize, wxBU_AUTODRAW, wxDefaultValidator, L"button");
    screenshot->SetToolTip(
        wxGetTranslation(L"Saves a snapshot of this settings panel to a PNG file."));
    GetExtraButtons()->Add(screenshot, wxSizerFlags().Centre());
}

void ListbookSettingsDialog::OnSomethingChanged(wxCommandEvent& evt) {
    evt.Skip();
    const int id = evt.GetId();
    if (m_allowApplyActivation && id != wxID_OK && id != wxID_CANCEL && id != wxID_APPLY)
        EnableApplyButton();
}

void ListbookSettingsDialog::RememberSelectedPage() {
    if (!m_listbook) return;
    const int selected = m_listbook->GetSelection();
    if (selected >= 0 && size_t(selected) < m_labels.size())
        RememberedPageLabel() = m_labels[selected];
}

void ListbookSettingsDialog::HideOrSkip(wxCommandEvent& evt) {
    // The dialog base closes (destroys) a modeless dialog on OK and Cancel; a settings
    // dialog only hides and is shown again by its opener.
    if (IsModal())
        evt.Skip();
    else
        Hide();
}

void ListbookSettingsDialog::OnApply(wxCommandEvent&) {
    ScopedDialogButtonsLock lock(*this);
    BeforeApply();
    if (m_ApplyGroup.CommitAll()) lock.ForgetApply();
    RememberSelectedPage();
    // Saved after a failed commit too: the files then hold the rolled-back settings.
    GuiConfig_SaveAll();
}

void ListbookSettingsDialog::OnOk(wxCommandEvent& evt) {
    ScopedDialogButtonsLock lock(*this);
    BeforeApply();
    if (!m_ApplyGroup.CommitAll()) return;
    if (wxWindow* apply = FindWindow(wxID_APPLY)) apply->Disable();
    RememberSelectedPage();
    GuiConfig_SaveAll();
    // Apply stays dark; OK and Cancel come back with the lock's end, so that the hidden
    // dialog works when its opener shows it again.
    lock.ForgetApply();
    HideOrSkip(evt);
}

void ListbookSettingsDialog::OnCancel(wxCommandEvent& evt) {
    BeforeCancel();
    HideOrSkip(evt);
    RememberSelectedPage();
}

void ListbookSettingsDialog::OnCloseWindow(wxCloseEvent&) {
    // Not passed on: the toolkit's own close handling presses Cancel, and the close box
    // must not run BeforeCancel.
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Destroy();
}

void ListbookSettingsDialog::OnSelectPage(wxCommandEvent& evt) {
    if (!m_listbook) return;
    for (size_t i = 0; i < m_labels.size(); ++i) {
        if (m_labels[i] == evt.GetString()) {
            m_listbook->SetSelection(i);
            return;
        }
    }
}

wxString ListbookSettingsDialog::ScreenshotDefaultName() const {
    wxString page;
    if (m_listbook && m_listbook->GetSelection() >= 0)
        page = L"_" + m_listbook->GetPageText(m_listbook->GetSelection());
    wxString name =
        wxString::Format(L"%s_%s%s.png", FormatWithAppName(L"%s").Lower(), GetDialogName(), page);
    name.Replace(L"/", L"-");
    return name;
}

wxBitmap ListbookSettingsDialog::CaptureClientArea() {
    // The frame and title bar belong to the window manager here: only the client area is
    // ours to copy.
    const wxSize size = GetClientSize();
    wxBitmap bitmap(size.GetWidth(), size.GetHeight());
    wxClientDC source(this);
    wxMemoryDC target(bitmap);
    target.Blit(0, 0, size.GetWidth(), size.GetHeight(), &source, 0, 0);
    target.SelectObject(wxNullBitmap);
    return bitmap;
}

void ListbookSettingsDialog::OnScreenshot(wxCommandEvent&) {
    const wxBitmap bitmap = CaptureClientArea();
    const wxString caption = wxGetTranslation(L"Save dialog screenshots to...");
    const wxString folder = g_Conf->Folders.Snapshots.ToString();
    const wxString defaultName = ScreenshotDefaultName();

    wxString path;
    if (!DialogAnswers::AnswerFileDialog(caption, path))
        path =
            wxFileSelector(caption, folder, defaultName, L"png", wxFileSelectorDefaultWildcardStr,
                           wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
    if (path.empty()) return;

    bool saved;
    {
        BusyCursorScope busy(Cursor_ReallyBusy);
        // The failure is reported below, not in the toolkit's own log window.
        wxLogNull quiet;
        saved = bitmap.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
    }
    // A picture the user asked for and did not get is worth a word.
    if (!saved)
        MessageBox_Notify(wxGetTranslation(L"Screenshot failed"),
                          wxString::Format(wxGetTranslation(L"The screenshot could not be saved to "
                                                            L"\"%s\"."),
                                           path));
}

// --------------------------------------------------------------------------------------
//  ScopedDialogButtonsLock
// --------------------------------------------------------------------------------------

ScopedDialogButtonsLock::ScopedDialogButtonsLock(ListbookSettingsDialog& dialog)
    : m_dialog(dialog), m_apply(dialog.FindWindow(wxID_APPLY)), m_ok(dialog.FindWindow(wxID_OK)),
      m_cancel(dialog.FindWindow(wxID_CANCEL)) {
    m_dialog.SetTrackingChanges(false);
    for (wxWindow* button : {m_apply, m_ok, m_cancel})
        if (button) button->Disable();
}

ScopedDialogButtonsLock::~ScopedDialogButtonsLock() {
    for (wxWindow* button : {m_apply, m_ok, m_cancel})
        if (button) button->Enable();
    m_dialog.SetTrackingChanges(true);
}

void SetListbookIconSpacing(wxListbook*, int) {}

namespace {
// A closed top-level window lives on until the next idle time without being marked as
// being deleted: an opener must not raise it only to see it go.
bool IsGoing(wxWindow* top) {
    return top->IsBeingDeleted() || wxPendingDelete.Member(top);
}
} // namespace

wxWindow* FindDialogByKey(const wxString& key) {
    const wxString name = L"Dialog:" + key;
    for (wxWindow* top : wxTopLevelWindows) {
        if (IsGoing(top)) continue;
        if (wxWindow* found = wxWindow::FindWindowByName(name, top)) return found;
    }
    for (wxWindow* top : wxTopLevelWindows) {
        if (IsGoing(top)) continue;
        if (wxWindow* found = wxWindow::FindWindowByLabel(name, top)) return found;
    }
    return nullptr;
}
