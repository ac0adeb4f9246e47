#pragma once

// The bases of the system's dialogs and panels: a sizer made with the window, factories for
// the wrapping labels, the OK/Cancel/Apply row, minimum-width helpers, centring rules and,
// for a dialog that has a name, its size and position remembered in the UI settings' group
// "DialogPositions" (as name + "_Size" and name + "_Pos", "x,y"). Main thread only.

#include <map>

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class kxTextLabel;
class kxHeadingLabel;
// The creation options of a dialog. Builders return a modified copy.
struct DialogStyleOptions {
    wxSize MinimumSize;
    int SizerOrientation; // 0 no sizer, wxHORIZONTAL, wxVERTICAL
    bool isResizable;
    bool hasContextHelp;
    bool hasCaption;
    bool hasMinimizeBox;
    bool hasMaximizeBox;
    bool hasSystemMenu;
    bool hasCloseBox;

    DialogStyleOptions()
        : MinimumSize(wxDefaultSize), SizerOrientation(wxVERTICAL), isResizable(false),
          hasContextHelp(false), hasCaption(true), hasMinimizeBox(false), hasMaximizeBox(false),
          hasSystemMenu(true), hasCloseBox(true) {}

    DialogStyleOptions Vertical() const;
    DialogStyleOptions Caption() const;
    DialogStyleOptions CloseBox() const;
};

// Posted by a dialog to itself at creation, carrying its id: then its virtual name is known.
wxDECLARE_EVENT(DialogCreatedEvent, wxCommandEvent);

class wxDialogWithHelpers : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(wxDialogWithHelpers);

public:
    wxDialogWithHelpers();
    wxDialogWithHelpers(wxWindow* parent, const wxString& title,
                        const DialogStyleOptions& options = DialogStyleOptions());
    ~wxDialogWithHelpers() override;

    // The OK (5100), Cancel (5101) and optional Apply (5102) row; the second form uses the
    // dialog's own sizer, which must exist.
    void AddOkCancel(wxSizer& sizer, bool hasApply = false);
    void AddOkCancel(bool hasApply = false);
    // Callers add their own buttons here, left of the row; null until AddOkCancel ran.
    wxBoxSizer* GetExtraButtons() const { return m_extraButtonSizer; }

    wxDialogWithHelpers& ApplyMinWidth(int width);

    virtual void SmartCenterFit();
    // A dialog that returns a name gets its geometry remembered.
    virtual wxString GetDialogName() const { return wxString(); }
    virtual wxStaticText& Text(const wxString& label);
    virtual kxTextLabel& MakeLabel(const wxString& label = wxEmptyString);
    virtual kxHeadingLabel& MakeHeadingLabel(const wxString& label = wxEmptyString);

    // Centred on the parent when the dialog is less than two thirds of the parent in either
    // direction; on the screen otherwise.
    void CentreSmart();

    bool Show(bool show = true) override;
    // Runs through the scripted answers (ORLIX_DIALOG_ANSWERS) when they are active.
    int ShowModal() override;
    // The answer names of the dialog's own buttons, for the scripted answers.
    void SetCustomAnswers(const std::map<wxString, int>& answers) { m_customAnswers = answers; }
    bool Destroy() override;
    int GetCharHeight() const override;

protected:
    void Init(const DialogStyleOptions& options);
    void ApplyDialogName();
    void OnDialogCreated(wxCommandEvent& evt);
    void OnOkCancel(wxCommandEvent& evt);
    void OnCloseWindow(wxCloseEvent& evt);
    void RememberRect();

    bool m_hasContextHelp;
    wxBoxSizer* m_extraButtonSizer; // owned by the sizer tree
    wxRect m_CreatedRect;
    std::map<wxString, int> m_customAnswers;
};

class wxPanelWithHelpers : public wxPanel {
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(wxPanelWithHelpers);

public:
    wxPanelWithHelpers();
    wxPanelWithHelpers(wxWindow* parent, wxOrientation orient);
    wxPanelWithHelpers(wxWindow* parent, const wxString& staticBoxLabel);

    virtual wxPanelWithHelpers& ApplyMinWidth(int width);
    kxTextLabel& MakeLabel(const wxString& label = wxEmptyString);
    kxHeadingLabel& MakeHeadingLabel(const wxString& label = wxEmptyString);
    // A labelled box becomes the panel's sizer; the previous sizer goes inside it.
    wxPanelWithHelpers& WrapInLabelledBox(const wxString& label);

protected:
    void Init();
};

wxStaticText* MakeStaticText(wxWindow* parent, const wxString& label);
wxTextCtrl* CreateNumericTextCtrl(wxWindow* parent, int digits, long style = 0);
// Minimum width: the extent of n + 1 zeros in the control's font + 10; height unset.
void FitWidthToDigits(wxWindow* win, int digits);
// Minimum width: the extent of seven zeros + 28; height unset.
void FitSpinWidthToDigits(wxWindow* win);
void SetMinHeightWithSizer(wxWindow* win, int height);
void AddSpacer(wxWindow* win, int size);
// The text height of the window's font + 1; 0 for none.
int GetWindowCharHeight(const wxWindow* win);

// A sizer item: the window with its flags and proportion, aligned as asked.
enum SizerAlignment {
    Align_Centre = 0,
    Align_Middle,
    Align_Left,
    Align_Right,
    Align_Top,
    Align_Bottom,
};
struct SizerItemRecord {
    wxWindow* window;
    int flags;
    int proportion;
};
SizerItemRecord AlignedSizerItem(SizerAlignment align, wxWindow* win, int flags,
                                 int proportion = 0);
// Adds the record's window to the sizer (flags filtered as by FlagsTheSizerHonours).
void AddSizerItem(wxSizer& sizer, const SizerItemRecord& item, int border = 0);

// The flags without the alignment bits the sizer ignores (vertical alignment in a vertical
// box, horizontal in a horizontal one, any alignment beside expand), which the toolkit
// reports as mistakes: the layout stays the same.
int FlagsTheSizerHonours(const wxSizer& sizer, int flags);

// {proportion, flags, border}
wxSizerFlags SizerFlagsStdSpace();
wxSizerFlags SizerFlagsStdRightAligned();
wxSizerFlags SizerFlagsSubGroup();
wxSizerFlags SizerFlagsStdExpand();
wxSizerFlags SizerFlagsCentreBig();
wxSizerFlags SizerFlagsBottomBorder(int border);
wxSizerFlags SizerFlagsLeftBorder(int border);
wxSizerFlags SizerFlagsBorder(int flags, int border);
