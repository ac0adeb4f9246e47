/*
 * Lets the user keep a standard folder at its default or give it another path, and writes the
 * choice to g_Conf only on Apply. ReloadFromSettings fills the controls from g_Conf; ticking the
 * box, typing or browsing then changes just the controls, and GetPath reads the result back. Apply
 * and the open button both check that the folder exists and share CreateFolderOrReject, which
 * throws when the folder can't be made. The compact form has no default box, so m_checkCtrl is
 * null there and must be tested before use.
 */
#include "DirPicker.h"

#include "AppBoot.h"
#include "AppConfig.h"
#include "CheckOptions.h"
#include "DontShowAgain.h"
#include "MessageBoxes.h"
#include "TextLabels.h"

#include "Utilities/Exceptions.h"
#include "Utilities/StringFormat.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/filepicker.h>
#include <wx/log.h>

#include <cerrno>
#include <cstring>

// The default is looked up on each call rather than stored, so it follows whatever
// GetDefaultFolder returns at that moment. A path stored beside a set flag is not consulted.
wxDirName GetFolderForId(FolderId id) {
    const FolderSettings& folders = g_Conf->Folders;
    return folders.IsDefault(id) ? GetDefaultFolder(id) : folders.Get(id);
}

// --------------------------------------------------------------------------------------
//  DirPicker
// --------------------------------------------------------------------------------------

DirPicker::DirPicker(wxWindow* parent, FolderId folderid, const wxString& label,
                     const wxString& dialogLabel)
    : BaseApplicablePanel(parent, label) {
    Init(folderid, dialogLabel, false);
}

DirPicker::DirPicker(wxWindow* parent, FolderId folderid, const wxString& dialogLabel)
    : BaseApplicablePanel(parent, wxVERTICAL) {
    Init(folderid, dialogLabel, true);
}

// Builds the controls of either form and then loads them. ReloadFromSettings reads m_checkCtrl and
// m_pickerCtrl, so it has to stay the last step.
void DirPicker::Init(FolderId folderid, const wxString& dialogLabel, bool isCompact) {
    m_FolderId = folderid;

    if (!isCompact) {
        m_checkCtrl = new kxCheckOption(this, wxGetTranslation(L"Use default setting"));
        m_checkCtrl->SetToolTip(TranslateText(
            L"!ContextTip:DirPicker:UseDefault",
            L"When checked this folder will automatically reflect the default associated with "
            L"ORLIX's current usermode setting. "));
        // Command events travel from a child up to its parents, so the panel can catch the toggle
        // here. The id limits the handler to this box.
        Bind(wxEVT_CHECKBOX, &DirPicker::OnUseDefaultToggled, this, m_checkCtrl->GetId());
    }

    // The text field keeps a folder that does not exist (a deleted configured one), which
    // this toolkit's own chooser button cannot show: Apply must still see it to offer its
    // creation.
    m_pickerCtrl = new wxDirPickerCtrl(
        this, wxID_ANY, wxEmptyString, dialogLabel, wxDefaultPosition, wxDefaultSize,
        wxDIRP_USE_TEXTCTRL | wxDIRP_SMALL, wxDefaultValidator, L"dirpicker");

    // Named for what opens on this desktop: its file manager.
    m_openButton = new wxButton(this, wxID_ANY, wxGetTranslation(L"Open in File Manager"),
                                wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
    SetWrappedToolTip(m_openButton, wxGetTranslation(L"Open an explorer window to this folder."));
    m_openButton->Bind(wxEVT_BUTTON, &DirPicker::OnOpenInExplorer, this);

    if (isCompact) {
        // Two columns with no vertical gap and 4 pixels between them. Only column 0 grows, so the
        // picker takes the spare width and the button keeps its size.
        wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 4);
        grid->AddGrowableCol(0);
        grid->Add(m_pickerCtrl, wxSizerFlags().Expand());
        grid->Add(m_openButton);
        GetSizer()->Add(grid, wxSizerFlags().Expand());
    } else {
        GetSizer()->Add(m_pickerCtrl, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 4));
        wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(m_checkCtrl, wxSizerFlags().Centre());
        // Takes the row's spare width, which pushes the box to the left edge and the button to the
        // right.
        row->AddStretchSpacer();
        row->Add(m_openButton);
        GetSizer()->Add(row, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 4));
    }

    // Holds back the toolkit's log messages until Init returns, so loading the configured path
    // raises none in front of the user.
    wxLogNull noToolkitLog;
    ReloadFromSettings();
}

wxDirName DirPicker::GetPath() const {
    if (!m_pickerCtrl) return wxDirName();
    // The text field holds what the user typed as well as what was chosen.
    const wxString text =
        m_pickerCtrl->GetTextCtrl() ? m_pickerCtrl->GetTextCtrlValue() : m_pickerCtrl->GetPath();
    return wxDirName(text);
}

// Sets the picker's own value and then the text field separately, so the field shows the path even
// where the picker does not take it over.
void DirPicker::SetPickerPath(const wxDirName& path) {
    m_pickerCtrl->SetPath(path.ToString());
    // Without a text event: a reload is no change of the user's.
    if (wxTextCtrl* text = m_pickerCtrl->GetTextCtrl()) text->ChangeValue(path.ToString());
}

void DirPicker::ReloadFromSettings() {
    const bool useDefault = g_Conf->Folders.IsDefault(m_FolderId);
    if (m_checkCtrl) m_checkCtrl->SetValue(useDefault);
    if (!m_pickerCtrl) return;
    // With the flag set, the labelled form locks the picker. The compact form shows the same
    // default folder but leaves it editable, as it has no box to clear.
    m_pickerCtrl->Enable(IsEnabled() && (!m_checkCtrl || !useDefault));
    SetPickerPath(GetFolderForId(m_FolderId));
}

void DirPicker::OnUseDefaultToggled(wxCommandEvent& evt) {
    evt.Skip();
    UseDefaultPath(m_checkCtrl ? m_checkCtrl->GetValue() : false);
}

// Changes the controls only; the flag reaches g_Conf in Apply. Clearing the box just unlocks the
// picker and leaves the default path in it as a starting point.
void DirPicker::UseDefaultPath(bool useDefault) {
    m_pickerCtrl->Enable(!useDefault);
    if (!useDefault) return;
    const wxDirName path = GetDefaultFolder(m_FolderId);
    SetPickerPath(path);
    // Panels listing the folder's files rescan it, as on a folder the user picked.
    wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, m_pickerCtrl, m_pickerCtrl->GetId(),
                                 path.ToString());
    // Handled before the call returns. The new path is already in the picker by then, so a
    // listener that calls GetPath gets the default folder.
    m_pickerCtrl->GetEventHandler()->ProcessEvent(changed);
}

bool DirPicker::Enable(bool enable) {
    // Enabling the panel must not unlock a picker whose default box is ticked: Enable(true) with a
    // ticked box still leaves the picker disabled.
    if (m_pickerCtrl) m_pickerCtrl->Enable(enable && (!m_checkCtrl || !m_checkCtrl->GetValue()));
    return BaseApplicablePanel::Enable(enable);
}

void DirPicker::CreateFolderOrReject(const wxDirName& path) {
    if (path.Exists()) return;
    // Successful library calls do not clear errno, so without this reset the message could name an
    // earlier, unrelated error.
    errno = 0;
    bool made;
    {
        wxLogNull quiet;
        // The full flag makes missing parents too: for a/b/c with only a present, both b and c are
        // created.
        made = wxFileName::Mkdir(path.ToString(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    // Copied before the message is built, because translating and formatting the text may
    // overwrite errno.
    const int error = errno;
    if (made) return;
    // A folder that could not be made must not be stored as if it existed.
    const wxString message =
        wxString::Format(wxGetTranslation(L"The folder \"%s\" could not be created: %s"),
                         path.ToString(), wxString::FromUTF8(std::strerror(error)));
    throw Exception::CannotApplySettings(this).SetBothMessages(message);
}

// Asks, creates and only then stores. A refusal or a failed creation throws before Folders.Set, so
// g_Conf keeps the folder it had.
void DirPicker::Apply() {
    if (!m_pickerCtrl) return;
    const wxDirName path = GetPath();
    if (!path.Exists()) {
        wxDialogWithHelpers dialog(nullptr, wxGetTranslation(L"Create folder?"));
        dialog.GetSizer()->Add(&dialog.MakeHeadingLabel(FormatWithAppName(wxGetTranslation(
                                   L"A configured folder does not exist.  Should %s try to "
                                   L"create it?"))),
                               SizerFlagsStdExpand());
        dialog.GetSizer()->AddSpacer(12);
        dialog.GetSizer()->Add(&dialog.MakeHeadingLabel(path.ToString()), SizerFlagsStdExpand());
        // A remembered answer comes back without the dialog being shown, so the folder can be
        // created, or the apply rejected, with no question asked.
        const int answer = AskWithDontShowAgain(
            dialog, DialogButtonSet().SetCustom(wxGetTranslation(L"Create"), "create").Cancel(),
            L"CreateNewFolder");
        if (answer == wxID_CANCEL) throw Exception::CannotApplySettings(this);
    }
    CreateFolderOrReject(path);
    // The path is stored even when the flag is set, though GetFolderForId then ignores it. The
    // compact form passes false, so a folder that followed the default becomes a fixed one once
    // applied.
    g_Conf->Folders.Set(path, m_FolderId, m_checkCtrl ? m_checkCtrl->GetValue() : false);
}

// Works on the path now in the controls, applied or not, and stores nothing in g_Conf.
void DirPicker::OnOpenInExplorer(wxCommandEvent&) {
    const wxDirName path = GetPath();
    if (!path.Exists()) {
        wxDialogWithHelpers dialog(nullptr, wxGetTranslation(L"Path does not exist"));
        dialog.ApplyMinWidth(600);
        kxTextLabel& label = dialog.MakeLabel(path.ToString());
        dialog.GetSizer()->Add(&label, wxSizerFlags().Centre().Border(wxALL, 10));
        dialog.GetSizer()->Add(
            &dialog.MakeHeadingLabel(TranslateText(
                L"!Notice:DirPicker:CreatePath",
                L"The specified path/directory does not exist.  Would you like to create it?")),
            SizerFlagsStdExpand());
        // This popup id differs from the one in Apply, so silencing one question leaves the other
        // active.
        const int answer = AskWithDontShowAgain(
            dialog, DialogButtonSet().SetCustom(wxGetTranslation(L"Create"), "create").Cancel(),
            L"DirPicker:CreateOnExplore");
        if (answer == wxID_CANCEL) return;
        try {
            CreateFolderOrReject(path);
        } catch (Exception::CannotApplySettings& ex) {
            // No apply is under way to receive the exception, so it ends here as a message and
            // nothing is opened.
            MessageBox_Notify(wxGetTranslation(L"Cannot create folder"), ex.FormatDisplayMessage());
            return;
        }
    }
    // As a file address: a folder whose name holds "://" stays a folder.
    OpenWithDefaultBrowser(wxFileName::FileNameToURL(wxFileName::DirName(path.ToString())));
}

// --------------------------------------------------------------------------------------
//  FoldersPage
// --------------------------------------------------------------------------------------

FoldersPage::FoldersPage(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL) {
    struct Row {
        FolderId id;
        const wxChar* label;
        const wxChar* prompt;
        const wxChar* tipKey;
        const wxChar* tip;
    };
    // Filled once and holding untranslated text. The loop translates it, so each new page uses the
    // language in force when it is built.
    static const Row rows[] = {
        {FolderId_Savestates, L"Savestates:", L"Select folder for Savestates",
         L"!ContextTip:Folders:Savestates",
         L"This folder is where ORLIX records savestates; which are recorded either by using "
         L"menus/toolbars, or by pressing F1/F3 (load/save)."},
        {FolderId_Snapshots, L"Snapshots:", L"Select a folder for Snapshots",
         L"!ContextTip:Folders:Snapshots",
         L"This folder is where ORLIX saves screenshots.  Actual screenshot image format and "
         L"style may vary depending on the GS plugin being used."},
        {FolderId_Logs, L"Logs/Dumps:", L"Select a folder for logs/dumps",
         L"!ContextTip:Folders:Logs",
         L"This folder is where ORLIX saves its logfiles and diagnostic dumps.  Most plugins "
         L"will also adhere to this folder, however some older plugins may ignore it."},
    };
    wxSizer& sizer = *GetSizer();
    sizer.AddSpacer(5);
    for (const Row& row : rows) {
        // The page is the parent window and deletes the picker along with itself, so no pointer is
        // kept.
        DirPicker* picker =
            new DirPicker(this, row.id, wxGetTranslation(row.label), wxGetTranslation(row.prompt));
        SetWrappedToolTip(picker, TranslateText(row.tipKey, row.tip));
        sizer.Add(picker, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 2));
        sizer.AddSpacer(5);
    }
    // Must follow the loop, since CalcMin measures what the sizer holds at that moment. The height
    // is that of the three pickers plus 26: the first spacer of 5, then 2 of bottom border and 5
    // of spacer for each row.
    sizer.SetMinSize(wxSize(475, sizer.CalcMin().GetHeight()));
}
