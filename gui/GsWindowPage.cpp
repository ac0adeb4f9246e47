/*
 * Edits how the GS window looks and behaves, and holds the parser for its two size boxes. The
 * constructor builds the controls and calls ShowConfig to fill them from g_Conf;
 * ReloadFromSettings fills them again, and Apply writes them back. The size travels as text:
 * ShowConfig prints width and height as decimals, and Apply sends both through
 * ParseWindowDimension, throwing CannotApplySettings if either is refused. Bit 1 of the ShowConfig
 * flags marks a preview, which leaves the values in the controls alone.
 */
#include "GsWindowPage.h"

#include "AppConfig.h"
#include "CheckOptions.h"

#include "Utilities/Exceptions.h"
#include "Utilities/StringFormat.h"

#include <wx/combobox.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

// Converts in long long first and checks the range of int separately. "640" gives 640 and " -5"
// gives -5, while "", "640px" and "640 " are refused, the last because trailing blanks are not
// skipped.
bool ParseWindowDimension(const wxString& text, int& value) {
    const std::string utf8(text.utf8_str());
    // strtol itself skips the leading blanks and takes the sign; what it leaves must be
    // nothing, and it must have read at least one digit.
    const char* begin = utf8.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail below.
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE) return false;
    // Catches numbers that fit long long but not int: 3000000000 sets no ERANGE, yet is above
    // INT_MAX.
    if (parsed < INT_MIN || parsed > INT_MAX) return false;
    value = int(parsed);
    return true;
}

namespace {

// Appends the box to the sizer at once, so the order of the calls is the order on the page. The
// tip text is used only when a tipKey is given.
kxCheckOption* MakeOption(wxWindow* parent, wxSizer& sizer, const wxString& label,
                          const wxChar* tipKey = nullptr, const wxChar* tip = nullptr) {
    kxCheckOption* option = new kxCheckOption(parent, label);
    if (tipKey) option->SetToolTip(TranslateText(tipKey, tip));
    sizer.Add(option, wxSizerFlags().Expand());
    return option;
}

} // namespace

GsWindowOptionsPage::GsWindowOptionsPage(wxWindow* parent) : PresetAwarePanel(parent, wxVERTICAL) {
    // The index of an entry is cast to and from AspectRatioType, so this order must follow the
    // enum. The combo box is told to read AspectRatio_MaxCount strings, so a new enum value needs
    // a new entry here, or the read would run past the array.
    const wxString aspects[] = {
        wxGetTranslation(L"Fit to Window/Screen"),
        wxGetTranslation(L"Standard (4:3)"),
        wxGetTranslation(L"Widescreen (16:9)"),
    };
    m_combo_AspectRatio = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                         wxDefaultSize, AspectRatio_MaxCount, aspects,
                                         wxCB_READONLY, wxDefaultValidator, L"comboBox");
    m_text_WindowWidth = CreateNumericTextCtrl(this, 5, wxTE_RIGHT);
    m_text_WindowHeight = CreateNumericTextCtrl(this, 5, wxTE_RIGHT);

    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 4, 4);
    grid->Add(MakeStaticText(this, wxGetTranslation(L"Aspect Ratio:")),
              wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
    grid->Add(m_combo_AspectRatio);
    grid->Add(MakeStaticText(this, wxGetTranslation(L"Custom Window Size:")),
              wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
    // Width, x and height get a sizer of their own so that together they take a single cell of the
    // two-column grid.
    wxBoxSizer* size = new wxBoxSizer(wxHORIZONTAL);
    size->Add(m_text_WindowWidth, wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
    size->Add(MakeStaticText(this, L"x"),
              wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL).Border(wxLEFT | wxRIGHT, 4));
    size->Add(m_text_WindowHeight, wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
    grid->Add(size);

    wxSizer& sizer = *GetSizer();
    sizer.Add(grid, wxSizerFlags().Border(wxALL, 4));
    m_check_SizeLock = MakeOption(this, sizer, wxGetTranslation(L"Disable window resize border"));
    m_check_HideMouse = MakeOption(
        this, sizer, wxGetTranslation(L"Always hide mouse cursor"), L"!ContextTip:Window:HideMouse",
        L"Check this to force the mouse cursor invisible inside the GS window; useful if using "
        L"the mouse as a primary control device for gaming.  By default the mouse auto-hides "
        L"after 2 seconds of inactivity.");
    m_check_CloseGS = MakeOption(
        this, sizer, wxGetTranslation(L"Hide window on suspend"), L"!ContextTip:Window:HideGS",
        L"Completely closes the often large and bulky GS window when pressing ESC or "
        L"suspending the emulator.");
    sizer.Add(new wxStaticLine(this), wxSizerFlags().Expand().Border(wxTOP | wxBOTTOM, 4));
    m_check_Fullscreen = MakeOption(
        this, sizer, wxGetTranslation(L"Default to fullscreen mode on open"),
        L"!ContextTip:Window:Fullscreen",
        L"Enables automatic mode switch to fullscreen when starting or resuming emulation. You "
        L"can still toggle fullscreen display at any time using alt-enter.");
    m_check_DclickFullscreen =
        MakeOption(this, sizer, wxGetTranslation(L"Double-click Toggles Full-Screen mode"));
    // This system's fullscreen is always a window covering the screen: the option has
    // nothing to switch, so it is shown as unavailable rather than as a box that lies.
    m_check_ExclusiveFS =
        MakeOption(this, sizer, wxGetTranslation(L"Use exclusive fullscreen mode (if available)"));
    m_check_ExclusiveFS->SetToolTip(
        wxGetTranslation(L"Exclusive fullscreen mode is not available on this system: "
                         L"fullscreen always covers the screen with a window."));
    // ShowConfig and Apply both pass this box by, so it stays disabled and no setting is read from
    // it.
    m_check_ExclusiveFS->Disable();
    m_check_VsyncEnable = MakeOption(
        this, sizer, wxGetTranslation(L"Wait for vsync on refresh"), L"!ContextTip:Window:Vsync",
        L"Vsync eliminates screen tearing but typically has a big performance hit. It usually "
        L"only applies to fullscreen mode, and may not work with all GS plugins.");

    ShowConfig(*g_Conf, 0);
}

void GsWindowOptionsPage::ReloadFromSettings() {
    ShowConfig(*g_Conf, 0);
}

// In a preview only the last statement takes effect: the vsync box is locked or unlocked, while
// its tick and the other controls keep what they show.
void GsWindowOptionsPage::ShowConfig(const GuiConfig& config, int flags) {
    if (!(flags & 1)) {
        const GuiConfig::GSWindowOptions& window = config.GSWindow;
        m_check_CloseGS->SetValue(window.CloseOnEsc);
        m_check_Fullscreen->SetValue(window.DefaultToFullscreen);
        m_check_HideMouse->SetValue(window.AlwaysHideMouse);
        m_check_SizeLock->SetValue(window.DisableResizeBorders);
        m_check_DclickFullscreen->SetValue(window.IsToggleFullscreenOnDoubleClick);
        m_check_VsyncEnable->SetValue(config.EmuOptions.GS.VsyncEnable);
        m_combo_AspectRatio->SetSelection(int(window.AspectRatio));
        // Without a change event: showing the settings is no edit.
        m_text_WindowWidth->ChangeValue(wxString::Format(L"%d", window.WindowSize.GetWidth()));
        m_text_WindowHeight->ChangeValue(wxString::Format(L"%d", window.WindowSize.GetHeight()));
    }
    m_check_VsyncEnable->Enable(!config.EnablePresets);
}

void GsWindowOptionsPage::Apply() {
    GuiConfig::GSWindowOptions& window = g_Conf->GSWindow;
    window.CloseOnEsc = m_check_CloseGS->GetValue();
    window.DefaultToFullscreen = m_check_Fullscreen->GetValue();
    window.AlwaysHideMouse = m_check_HideMouse->GetValue();
    window.DisableResizeBorders = m_check_SizeLock->GetValue();
    const int aspect = m_combo_AspectRatio->GetSelection();
    // GetSelection returns -1 when nothing is selected; the stored ratio is then kept instead of
    // casting an invalid index.
    if (aspect >= 0 && aspect < AspectRatio_MaxCount) window.AspectRatio = AspectRatioType(aspect);
    g_Conf->EmuOptions.GS.VsyncEnable = m_check_VsyncEnable->GetValue();
    window.IsToggleFullscreenOnDoubleClick = m_check_DclickFullscreen->GetValue();

    // Both texts are parsed into locals before WindowSize is set, so a good width with a bad
    // height changes neither.
    int width = 0, height = 0;
    if (ParseWindowDimension(m_text_WindowWidth->GetValue(), width) &&
        ParseWindowDimension(m_text_WindowHeight->GetValue(), height)) {
        window.WindowSize = wxSize(width, height);
        return;
    }
    throw Exception::CannotApplySettings(this)
        .SetDiagMsg(L"User submitted non-numeric window size parameters!")
        .SetUserMsg(wxGetTranslation(L"Invalid window dimensions specified: Size cannot contain "
                                     L"non-numeric digits! >_<"));
}
