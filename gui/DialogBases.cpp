/*
 * Provides the common base of the program's dialogs and panels, with helpers for filling and
 * laying out their sizers. A dialog binds its handlers on construction and posts itself an event
 * that later sets its window name. Showing it fits it, restores its stored place or centres it,
 * and records the resulting rectangle; Destroy compares the final rectangle with that record and
 * stores a changed one for the next time. The layout helpers hand out child windows that their
 * parent owns, and filter sizer flags so that conflicting alignments do not reach the toolkit.
 */
#include "DialogBases.h"

#include "AppConfig.h"
#include "DialogAnswers.h"
#include "TextLabels.h"

#include "Utilities/IniInterface.h"

#include <wx/config.h>
#include <wx/cshelp.h>
#include <wx/dcclient.h>
#include <wx/statbox.h>

wxDEFINE_EVENT(DialogCreatedEvent, wxCommandEvent);

// Dynamic creation goes through the default constructor, so both classes must keep one.
wxIMPLEMENT_DYNAMIC_CLASS(wxDialogWithHelpers, wxDialog);
wxIMPLEMENT_DYNAMIC_CLASS(wxPanelWithHelpers, wxPanel);

namespace {
const wxChar* const DialogPositionsGroup = L"DialogPositions";
// wxALIGN_LEFT and wxALIGN_TOP are zero in the toolkit, so clearing these bits is what aligns an
// item to the left and top.
const int AlignmentBits =
    wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL | wxALIGN_BOTTOM;

// Turns the store's recording of defaults off for the scope, so that reading a missing key
// writes nothing.
class NoDefaultsRecorded {
public:
    explicit NoDefaultsRecorded(wxConfigBase& cfg) : m_cfg(cfg) { m_cfg.SetRecordDefaults(false); }
    ~NoDefaultsRecorded() { m_cfg.SetRecordDefaults(true); }

private:
    wxConfigBase& m_cfg;
};

// Starts from zero and not from the toolkit's default dialog style, so a dialog gets just the
// decorations its options ask for.
long DialogStyleFor(const DialogStyleOptions& options) {
    long style = 0;
    if (options.isResizable) style |= wxRESIZE_BORDER;
    if (options.hasCaption) style |= wxCAPTION;
    if (options.hasMaximizeBox) style |= wxMAXIMIZE_BOX;
    if (options.hasMinimizeBox) style |= wxMINIMIZE_BOX;
    if (options.hasSystemMenu) style |= wxSYSTEM_MENU;
    if (options.hasCloseBox) style |= wxCLOSE_BOX;
    return style;
}
} // namespace

// Like Caption and CloseBox, returns a changed copy, so calls can be chained and the options they
// start from stay as they were.
DialogStyleOptions DialogStyleOptions::Vertical() const {
    DialogStyleOptions copy(*this);
    copy.SizerOrientation = wxVERTICAL;
    return copy;
}

DialogStyleOptions DialogStyleOptions::Caption() const {
    DialogStyleOptions copy(*this);
    copy.hasCaption = true;
    return copy;
}

DialogStyleOptions DialogStyleOptions::CloseBox() const {
    DialogStyleOptions copy(*this);
    copy.hasCloseBox = true;
    return copy;
}

// --------------------------------------------------------------------------------------
//  wxDialogWithHelpers
// --------------------------------------------------------------------------------------

wxDialogWithHelpers::wxDialogWithHelpers() : m_hasContextHelp(false), m_extraButtonSizer(nullptr) {
    Init(DialogStyleOptions());
}

wxDialogWithHelpers::wxDialogWithHelpers(wxWindow* parent, const wxString& title,
                                         const DialogStyleOptions& options)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, DialogStyleFor(options),
               L"dialog"),
      m_hasContextHelp(options.hasContextHelp), m_extraButtonSizer(nullptr) {
    // With an orientation of 0 the dialog gets no sizer here, and the AddOkCancel overload that
    // looks for one adds nothing until a sizer is set.
    if (options.SizerOrientation != 0) {
        wxBoxSizer* sizer = new wxBoxSizer(options.SizerOrientation);
        sizer->AddSpacer(4);
        SetSizer(sizer);
    }
    Init(options);
    // Passing the present maximum back keeps it, since SetSizeHints sets both limits.
    SetSizeHints(options.MinimumSize, GetMaxSize());
}

wxDialogWithHelpers::~wxDialogWithHelpers() = default;

void wxDialogWithHelpers::Init(const DialogStyleOptions& options) {
    // The toolkit marks top-level dialogs with this extra style; a dialog with a minimise
    // box behaves as a frame.
    if (options.hasMinimizeBox) SetExtraStyle(GetExtraStyle() & ~wxTOPLEVEL_EX_DIALOG);
    m_extraButtonSizer = nullptr;
    // Set returns the provider installed before and leaves it to the caller, hence the delete. The
    // provider is global, so the new one serves the whole program.
    if (m_hasContextHelp) delete wxHelpProvider::Set(new wxSimpleHelpProvider());

    Bind(DialogCreatedEvent, &wxDialogWithHelpers::OnDialogCreated, this);
    Bind(wxEVT_BUTTON, &wxDialogWithHelpers::OnOkCancel, this, wxID_OK);
    Bind(wxEVT_BUTTON, &wxDialogWithHelpers::OnOkCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &wxDialogWithHelpers::OnCloseWindow, this);

    // The event is posted and not sent: it is handled from the event loop, when the constructors
    // of derived classes have finished and GetDialogName can give their name. AddPendingEvent
    // queues a copy, so the local object may go out of scope.
    wxCommandEvent created(DialogCreatedEvent, GetId());
    created.SetEventObject(this);
    AddPendingEvent(created);
}

void wxDialogWithHelpers::ApplyDialogName() {
    const wxString name = GetDialogName();
    if (!name.empty()) SetName(L"Dialog:" + name);
}

void wxDialogWithHelpers::OnDialogCreated(wxCommandEvent& evt) {
    evt.Skip();
    // The id check ignores a created event that belongs to another window.
    if (evt.GetId() == GetId()) ApplyDialogName();
}

// For a modeless dialog, Close leads through OnCloseWindow to Destroy, which stores the rectangle.
// Skip then lets the toolkit's own button handling run, and a modal dialog depends on it to end.
void wxDialogWithHelpers::OnOkCancel(wxCommandEvent& evt) {
    // A modal dialog is ended by the toolkit's own OK and Cancel handling alone: a close
    // request there would end the modal loop with Cancel first, and the OK that follows
    // would end it a second time.
    if (!IsModal()) Close();
    evt.Skip();
}

// A modal dialog is not destroyed here, because its modal loop is still running and its creator
// still needs it; the skipped event lets the toolkit end it as cancelled. Destroying a top-level
// window only schedules its deletion, so the event can still be passed on afterwards.
void wxDialogWithHelpers::OnCloseWindow(wxCloseEvent& evt) {
    if (!IsModal()) Destroy();
    evt.Skip();
}

void wxDialogWithHelpers::CentreSmart() {
    wxWindow* parent = GetParent();
    if (parent) {
        const wxSize mine = GetSize();
        const wxSize theirs = parent->GetSize();
        // One dimension is enough. For a dialog of 400 by 300, a parent 601 wide or 451 high is
        // centred on, while one of 600 by 450 is not and the screen is used.
        if (mine.GetWidth() * 1.5 < theirs.GetWidth() ||
            mine.GetHeight() * 1.5 < theirs.GetHeight()) {
            CentreOnParent(wxBOTH);
            return;
        }
    }
    CentreOnScreen(wxBOTH);
}

// The size must be settled before the place, because centring depends on it. Fit comes first, so
// that the fitted size is also the fallback when no size is stored. Without a name or a settings
// store the dialog is just fitted and centred.
void wxDialogWithHelpers::SmartCenterFit() {
    Fit();
    const wxString name = GetDialogName();
    wxConfigBase* cfg = GetAppConfig();
    if (name.empty() || !cfg) {
        CentreSmart();
        return;
    }
    IniReader ini(cfg);
    IniPathScope group(ini, DialogPositionsGroup);
    NoDefaultsRecorded noDefaults(*cfg);

    // Only a resizable dialog takes its stored size; any other keeps the size that fits its
    // present contents.
    if (GetWindowStyle() & wxRESIZE_BORDER) {
        wxSize size;
        ini.Entry(name + L"_Size", size, GetSize());
        SetSize(size);
    }
    const wxString posKey = name + L"_Pos";
    // Checked beforehand because a missing position means centring, which no default value could
    // express. The key may exist as an entry or as a group, so both are looked for.
    if (!cfg->HasEntry(posKey) && !cfg->HasGroup(posKey)) {
        CentreSmart();
    } else {
        wxPoint pos;
        ini.Entry(posKey, pos, GetPosition());
        SetPosition(pos);
    }
}

// Must run after SmartCenterFit, so that Destroy sees only later moves and resizes as changes. A
// rectangle that is not empty also tells Destroy that the dialog was shown.
void wxDialogWithHelpers::RememberRect() {
    m_CreatedRect = GetRect();
}

bool wxDialogWithHelpers::Show(bool show) {
    // Hiding leaves the recorded rectangle alone, so Destroy can still compare against the last
    // showing.
    if (show) {
        SmartCenterFit();
        RememberRect();
    }
    return wxDialog::Show(show);
}

int wxDialogWithHelpers::ShowModal() {
    // The script answers by window name: the name must not wait for the created event.
    ApplyDialogName();
    SmartCenterFit();
    RememberRect();
    // Must come before the toolkit's ShowModal, which does not return until the dialog has ended.
    DialogAnswers::ArrangeAnswer(*this, m_customAnswers);
    return wxDialog::ShowModal();
}

bool wxDialogWithHelpers::Destroy() {
    const wxString name = GetDialogName();
    wxConfigBase* cfg = GetAppConfig();
    const wxRect rect = GetRect();
    // A dialog never shown has no place of its own: storing its unplaced rectangle would
    // move the next one away from the centre.
    const bool wasShown = !m_CreatedRect.IsEmpty();
    // An untouched dialog stores nothing and so stays centred next time: shown at (100, 100) and
    // dragged to (150, 100) it is stored, left in place it is not. A minimised dialog is skipped
    // because its rectangle is not the place the user chose.
    if (wasShown && !IsIconized() && cfg && !name.empty() && rect != m_CreatedRect) {
        IniWriter ini(cfg);
        IniPathScope group(ini, DialogPositionsGroup);
        if (GetWindowStyle() & wxRESIZE_BORDER) {
            wxSize size = rect.GetSize();
            ini.Entry(name + L"_Size", size, size);
        }
        wxPoint pos = rect.GetPosition();
        ini.Entry(name + L"_Pos", pos, pos);
    }
    return wxDialog::Destroy();
}

int wxDialogWithHelpers::GetCharHeight() const {
    return GetWindowCharHeight(this);
}

// The dialog owns the new label, as it does those of the two functions below; callers must not
// delete it.
wxStaticText& wxDialogWithHelpers::Text(const wxString& label) {
    return *new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                             wxALIGN_CENTRE_VERTICAL, L"staticText");
}

kxTextLabel& wxDialogWithHelpers::MakeLabel(const wxString& label) {
    return *new kxTextLabel(this, label, wxALIGN_CENTRE_HORIZONTAL);
}

kxHeadingLabel& wxDialogWithHelpers::MakeHeadingLabel(const wxString& label) {
    return *new kxHeadingLabel(this, label);
}

void wxDialogWithHelpers::AddOkCancel(wxSizer& sizer, bool hasApply) {
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer();
    // Buttons with a stock id and an empty label get the toolkit's standard label.
    buttons->AddButton(new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    0, wxDefaultValidator, L"button"));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, L"button"));
    if (hasApply)
        buttons->AddButton(new wxButton(this, wxID_APPLY, wxEmptyString, wxDefaultPosition,
                                        wxDefaultSize, 0, wxDefaultValidator, L"button"));

    // Empty at first and owned by the row; buttons added to it later appear at the left, apart
    // from the standard ones.
    m_extraButtonSizer = new wxBoxSizer(wxHORIZONTAL);
    if (m_hasContextHelp) SetExtraStyle(wxDIALOG_EX_CONTEXTHELP);

    wxFlexGridSizer* row = new wxFlexGridSizer(2, 0, 0);
    // Spare width is shared 1 to 15: of 160 extra pixels the left column gets 10 and the standard
    // buttons' column 150.
    row->AddGrowableCol(0, 1);
    row->AddGrowableCol(1, 15);
    row->Add(m_extraButtonSizer, wxSizerFlags().Left());
    // The filter drops the centring here, because wxEXPAND already makes the item fill its cell.
    row->Add(buttons, 0, FlagsTheSizerHonours(*row, wxEXPAND | wxALIGN_CENTRE_HORIZONTAL));

    sizer.Add(row, 0, wxEXPAND | wxALL, 4);
    // Realize puts the buttons into the platform's order, so it must follow the last AddButton.
    buttons->Realize();
}

void wxDialogWithHelpers::AddOkCancel(bool hasApply) {
    if (wxSizer* sizer = GetSizer()) AddOkCancel(*sizer, hasApply);
}

namespace {
// The sizer works out its minimum from its own items, so it is given the width as well as the
// window. The heights are carried over: the window's present minimum, and what the sizer's
// contents need now.
void ApplyMinWidthTo(wxWindow& win, int width) {
    win.SetMinSize(wxSize(width, win.GetMinHeight()));
    if (wxSizer* sizer = win.GetSizer())
        sizer->SetMinSize(wxSize(width, sizer->CalcMin().GetHeight()));
}
} // namespace

wxDialogWithHelpers& wxDialogWithHelpers::ApplyMinWidth(int width) {
    ApplyMinWidthTo(*this, width);
    return *this;
}

// --------------------------------------------------------------------------------------
//  wxPanelWithHelpers
// --------------------------------------------------------------------------------------

wxPanelWithHelpers::wxPanelWithHelpers() {}

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent, wxOrientation orient)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              L"panel") {
    Init();
    SetSizer(new wxBoxSizer(orient));
}

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent, const wxString& staticBoxLabel)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              L"panel") {
    Init();
    // The box is a child of the panel and frames all that is later added to the panel's sizer.
    SetSizer(new wxStaticBoxSizer(wxVERTICAL, this, staticBoxLabel));
}

void wxPanelWithHelpers::Init() {
    SetThemeEnabled(true);
}

wxPanelWithHelpers& wxPanelWithHelpers::ApplyMinWidth(int width) {
    ApplyMinWidthTo(*this, width);
    return *this;
}

kxTextLabel& wxPanelWithHelpers::MakeLabel(const wxString& label) {
    return *new kxTextLabel(this, label, wxALIGN_CENTRE_HORIZONTAL);
}

kxHeadingLabel& wxPanelWithHelpers::MakeHeadingLabel(const wxString& label) {
    return *new kxHeadingLabel(this, label);
}

// Each call adds a frame around the present contents, so a second call nests the first box in
// another. A panel without a sizer gets an empty box.
wxPanelWithHelpers& wxPanelWithHelpers::WrapInLabelledBox(const wxString& label) {
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, this, label);
    // The old sizer moves into the box: the panel must not delete it when the box replaces it.
    wxSizer* previous = GetSizer();
    SetSizer(nullptr, false);
    if (previous) box->Add(previous, 0, wxEXPAND);
    SetSizer(box);
    return *this;
}

// --------------------------------------------------------------------------------------
//  Free helpers
// --------------------------------------------------------------------------------------

wxStaticText* MakeStaticText(wxWindow* parent, const wxString& label) {
    return new wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                            L"staticText");
}

wxTextCtrl* CreateNumericTextCtrl(wxWindow* parent, int digits, long style) {
    wxTextCtrl* ctrl = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                      wxDefaultSize, style, wxDefaultValidator, L"text");
    FitWidthToDigits(ctrl, digits);
    return ctrl;
}

// Measures one zero more than asked for and adds 10 pixels: 4 digits give the width of "00000"
// plus 10. The text extent depends on the font, so a font must be set before this call. The height
// stays unconstrained.
void FitWidthToDigits(wxWindow* win, int digits) {
    const int width = win->GetTextExtent(wxString(L'0', digits + 1)).GetWidth();
    win->SetMinSize(wxSize(width + 10, wxDefaultCoord));
}

void FitSpinWidthToDigits(wxWindow* win) {
    const int width = win->GetTextExtent(wxString(L'0', 7)).GetWidth();
    win->SetMinSize(wxSize(width + 28, wxDefaultCoord));
}

// The counterpart of ApplyMinWidthTo: it sets the height on both window and sizer and keeps their
// widths.
void SetMinHeightWithSizer(wxWindow* win, int height) {
    win->SetMinSize(wxSize(win->GetMinWidth(), height));
    if (wxSizer* sizer = win->GetSizer())
        sizer->SetMinSize(wxSize(sizer->CalcMin().GetWidth(), height));
}

void AddSpacer(wxWindow* win, int size) {
    if (wxSizer* sizer = win->GetSizer()) sizer->AddSpacer(size);
}

int GetWindowCharHeight(const wxWindow* win) {
    // A null window gives 0; otherwise the result is one more than the font's character height, so
    // 15 gives 16.
    if (!win) return 0;
    // The device context wants a non-const window, though it is used here only for measuring.
    wxClientDC dc(const_cast<wxWindow*>(win));
    dc.SetFont(win->GetFont());
    return dc.GetCharHeight() + 1;
}

// A box sizer aligns items only across its direction, and an expanded item is not aligned at all;
// the toolkit's debug checks complain about flags that ask for more. In a vertical box,
// wxALIGN_RIGHT | wxALIGN_BOTTOM becomes wxALIGN_RIGHT. Grid sizers align both ways, so without
// wxEXPAND their flags pass unchanged. Border and other bits are kept throughout.
int FlagsTheSizerHonours(const wxSizer& sizer, int flags) {
    if (flags & wxEXPAND) return flags & ~AlignmentBits;
    if (const wxBoxSizer* box = dynamic_cast<const wxBoxSizer*>(&sizer)) {
        if (box->GetOrientation() == wxVERTICAL)
            flags &= ~(wxALIGN_CENTRE_VERTICAL | wxALIGN_BOTTOM);
        else
            flags &= ~(wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT);
    }
    return flags;
}

// Centre and Middle add their bit to the alignment passed in, so the two can be combined, while
// the other cases replace it. The result may still hold bits the target sizer ignores;
// AddSizerItem removes them, since only there is the sizer known.
SizerItemRecord AlignedSizerItem(SizerAlignment align, wxWindow* win, int flags, int proportion) {
    switch (align) {
    case Align_Centre:
        flags |= wxALIGN_CENTRE_HORIZONTAL;
        break;
    case Align_Middle:
        flags |= wxALIGN_CENTRE_VERTICAL;
        break;
    case Align_Left:
    case Align_Top:
        flags &= ~AlignmentBits;
        break;
    case Align_Right:
        flags = (flags & ~(wxALIGN_CENTRE_HORIZONTAL | wxALIGN_BOTTOM | wxALIGN_CENTRE_VERTICAL)) |
                wxALIGN_RIGHT;
        break;
    case Align_Bottom:
        flags = (flags & ~(wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL)) |
                wxALIGN_BOTTOM;
        break;
    }
    return SizerItemRecord{win, flags, proportion};
}

void AddSizerItem(wxSizer& sizer, const SizerItemRecord& item, int border) {
    // The border applies only to the sides named in the flags, such as wxALL or wxLEFT.
    sizer.Add(item.window, item.proportion, FlagsTheSizerHonours(sizer, item.flags), border);
}

wxSizerFlags SizerFlagsStdSpace() {
    return wxSizerFlags().Border(wxALL, 4);
}
wxSizerFlags SizerFlagsStdRightAligned() {
    // Nothing filters these flags on the way to a sizer, so this one belongs in a vertical box or
    // a grid; a horizontal box does not honour right alignment.
    return wxSizerFlags().Border(wxALL, 4).Right();
}
wxSizerFlags SizerFlagsSubGroup() {
    // There is no top border, so groups stacked in a column are 2 pixels apart and not 4.
    return wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 2);
}
wxSizerFlags SizerFlagsStdExpand() {
    return wxSizerFlags().Expand().Border(wxALL, 4);
}
wxSizerFlags SizerFlagsCentreBig() {
    return wxSizerFlags().Border(wxALL, 10).Centre();
}
wxSizerFlags SizerFlagsBottomBorder(int border) {
    return wxSizerFlags().Border(wxBOTTOM, border);
}
wxSizerFlags SizerFlagsLeftBorder(int border) {
    return wxSizerFlags().Border(wxLEFT, border);
}
wxSizerFlags SizerFlagsBorder(int flags, int border) {
    return wxSizerFlags().Border(flags, border);
}
