/*
 * Fills three settings panels from a GuiConfig and writes their edits back to the global g_Conf;
 * the GS thread panel holds the frame-skip and limiter panels inside it. Each constructor builds
 * its controls and ends with ShowConfig, which dereferences them, so they must exist by then.
 * ReloadFromSettings repeats that step, while Apply goes the other way. The flags of ShowConfig
 * are bits: 2 makes the outer panel pass the config on to the embedded ones, and 1 marks a
 * preview. With EnablePresets set, the controls a preset governs are greyed out.
 */
#include "GsPage.h"

#include "AppConfig.h"
#include "CheckOptions.h"
#include "TextLabels.h"

#include "Utilities/Exceptions.h"
#include "Utilities/StringFormat.h"

#include <wx/spinctrl.h>
#include <wx/textctrl.h>

namespace {

// The box starts at its lower bound, since min is passed as the initial value too; the panels'
// ShowConfig then puts in the real setting.
wxSpinCtrl* MakeSpin(wxWindow* parent, int min = 0, int max = 100) {
    wxSpinCtrl* spin = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                      wxDefaultSize, wxSP_ARROW_KEYS, min, max, min, L"wxSpinCtrl");
    FitSpinWidthToDigits(spin);
    // Never narrower than the toolkit draws its buttons and text: it cannot lay out less.
    const int needed = spin->GetBestSize().GetWidth();
    // A fitted minimum of 40 pixels against a best width of 90 becomes 90; one of 120 stays. The
    // -1 leaves the minimum height unset.
    if (spin->GetMinWidth() < needed) spin->SetMinSize(wxSize(needed, -1));
    return spin;
}

// label, 5-pixel spacer, control, unit, 5-pixel spacer
void AddLimiterRow(wxWindow* parent, wxFlexGridSizer& grid, const wxString& label,
                   wxWindow* control, const wxString& unit) {
    // Five cells make exactly one row, so the grid passed in must have five columns; with another
    // number the labels, controls and units of later rows would drift out of line.
    grid.Add(MakeStaticText(parent, label), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
    grid.Add(5, 5);
    grid.Add(control, wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
    grid.Add(MakeStaticText(parent, unit), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
    grid.Add(5, 5);
}

} // namespace

// --------------------------------------------------------------------------------------
//  FrameSkipPage
// --------------------------------------------------------------------------------------

FrameSkipPage::FrameSkipPage(wxWindow* parent) : PresetAwarePanel(parent, wxVERTICAL) {
    ApplyMinWidth(280);
    // The position of an item is its meaning: ShowConfig selects and Apply reads back 0, 1 or 2,
    // so reordering this list means changing both.
    const RadioGroupItem modes[] = {
        RadioGroupItem(wxGetTranslation(L"Disabled [default]")),
        RadioGroupItem(wxGetTranslation(L"Skip when on Turbo only (TAB to enable)")),
        RadioGroupItem(wxGetTranslation(L"Constant skipping"), wxEmptyString,
                       wxGetTranslation(L"Normal and Turbo limit rates skip frames.  Slow "
                                        L"motion mode will still disable frameskipping.")),
    };
    m_radio_SkipMode = new kxRadioGroup(this, modes, 3);
    m_radio_SkipMode->Realize();

    m_spin_FramesToDraw = MakeSpin(this);
    m_spin_FramesToSkip = MakeSpin(this);
    wxFlexGridSizer* grid = new wxFlexGridSizer(4, 0, 0);
    // make_pair turns the label literals into pointers, so both pairs have one type, which the
    // braced list needs. Each pass adds four cells, one full row of the grid: spin box, gap,
    // label, gap.
    for (auto row : {std::make_pair(m_spin_FramesToDraw, L"Frames to Draw"),
                     std::make_pair(m_spin_FramesToSkip, L"Frames to Skip")}) {
        grid->Add(row.first, wxSizerFlags().Border(wxTOP, 2));
        grid->Add(10, 10);
        grid->Add(MakeStaticText(this, wxGetTranslation(row.second)),
                  wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
        grid->Add(10, 10);
    }

    wxSizer& sizer = *GetSizer();
    sizer.Add(m_radio_SkipMode, wxSizerFlags().Expand());
    sizer.Add(grid, wxSizerFlags().Border(wxALL, 4));
    kxTextLabel& notice = MakeLabel(TranslateText(
        L"!Panel:Frameskip:Heading",
        L"Notice: Due to PS2 hardware design, precise frame skipping is impossible. Enabling "
        L"it will cause severe graphical errors in some games."));
    sizer.Add(&notice, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.AddSpacer(24);

    ShowConfig(*g_Conf, 0);
}

void FrameSkipPage::ReloadFromSettings() {
    ShowConfig(*g_Conf, 0);
}

// Unlike the limiter panel, this one ignores the flags, so a preview and a plain reload are shown
// the same way.
void FrameSkipPage::ShowConfig(const GuiConfig& config, int) {
    const GuiConfig::FramerateSettings& rates = config.Framerate;
    // SkipOnLimit is tested first because constant skipping stores both flags as true: that pair
    // must give 2, not 1. SkipOnTurbo alone gives 1, neither gives 0.
    m_radio_SkipMode->SetSelection(rates.SkipOnLimit ? 2 : rates.SkipOnTurbo ? 1 : 0);
    m_spin_FramesToDraw->SetValue(config.EmuOptions.GS.FramesToDraw);
    m_spin_FramesToSkip->SetValue(config.EmuOptions.GS.FramesToSkip);
    // Enable is called on the panel itself, so presets lock the radio group and both spin boxes
    // together.
    Enable(!config.EnablePresets);
}

// Reverses the mapping of ShowConfig: the selected mode becomes two flags in Framerate plus
// FrameSkipEnable in the GS options. A selection outside 0 to 2 matches no case and leaves all
// three as they were.
void FrameSkipPage::Apply() {
    EmuCoreConfig::GsOptions& gs = g_Conf->EmuOptions.GS;
    GuiConfig::FramerateSettings& rates = g_Conf->Framerate;
    gs.FramesToDraw = m_spin_FramesToDraw->GetValue();
    gs.FramesToSkip = m_spin_FramesToSkip->GetValue();
    switch (m_radio_SkipMode->GetSelection()) {
    case 0:
        rates.SkipOnLimit = false, rates.SkipOnTurbo = false, gs.FrameSkipEnable = false;
        break;
    case 1:
        // Skipping follows turbo: the turbo command switches it, so it is left as it is.
        rates.SkipOnLimit = false, rates.SkipOnTurbo = true;
        break;
    case 2:
        rates.SkipOnLimit = true, rates.SkipOnTurbo = true, gs.FrameSkipEnable = true;
        break;
    }
    rates.ClampScalars();
}

// --------------------------------------------------------------------------------------
//  FrameLimiterPage
// --------------------------------------------------------------------------------------

FrameLimiterPage::FrameLimiterPage(wxWindow* parent) : PresetAwarePanel(parent, wxVERTICAL) {
    ApplyMinWidth(280);
    m_check_LimiterDisable = new kxCheckOption(
        this, wxGetTranslation(L"Disable Framelimiting"),
        wxGetTranslation(L"Useful for running benchmarks. Toggle this option in-game by "
                         L"pressing F4."));
    m_check_LimiterDisable->SetToolTip(
        TranslateText(L"!ContextTip:Framelimiter:Disable",
                      L"Note that when Framelimiting is disabled, Turbo and SlowMotion modes "
                      L"will not be available either."));

    m_spin_NominalPct = MakeSpin(this, 10, 1000);
    m_spin_SlomoPct = MakeSpin(this, 1, 1000);
    m_spin_TurboPct = MakeSpin(this, 10, 1000);
    m_text_BaseNtsc = CreateNumericTextCtrl(this, 7, wxTE_RIGHT);
    m_text_BasePal = CreateNumericTextCtrl(this, 7, wxTE_RIGHT);

    wxFlexGridSizer* speeds = new wxFlexGridSizer(5, 0, 0);
    AddLimiterRow(this, *speeds, wxGetTranslation(L"Base Framerate Adjust:"), m_spin_NominalPct,
                  L"%");
    AddLimiterRow(this, *speeds, wxGetTranslation(L"Slow Motion Adjust:"), m_spin_SlomoPct, L"%");
    AddLimiterRow(this, *speeds, wxGetTranslation(L"Turbo Adjust:"), m_spin_TurboPct, L"%");
    // Five empty cells, 15 pixels high, fill a fourth row and set the speeds apart from the frame
    // rates below.
    for (int i = 0; i < 5; ++i)
        speeds->Add(5, 15);
    wxFlexGridSizer* rates = new wxFlexGridSizer(5, 0, 0);
    AddLimiterRow(this, *rates, wxGetTranslation(L"NTSC Framerate:"), m_text_BaseNtsc,
                  wxGetTranslation(L"FPS"));
    AddLimiterRow(this, *rates, wxGetTranslation(L"PAL Framerate:"), m_text_BasePal,
                  wxGetTranslation(L"FPS"));

    wxSizer& sizer = *GetSizer();
    sizer.Add(m_check_LimiterDisable, wxSizerFlags().Expand());
    sizer.Add(speeds, wxSizerFlags().Border(wxALL, 4));
    sizer.Add(rates, wxSizerFlags().Border(wxALL, 4));

    ShowConfig(*g_Conf, 0);
}

void FrameLimiterPage::ReloadFromSettings() {
    ShowConfig(*g_Conf, 0);
}

// The limiter box is inverted: FrameLimitEnable true shows as an unticked box. Bit 1 of flags
// skips only that box; speeds and frame rates are shown in a preview too.
void FrameLimiterPage::ShowConfig(const GuiConfig& config, int flags) {
    const EmuCoreConfig::GsOptions& gs = config.EmuOptions.GS;
    // Presets keep the user's limiter switch: a preview leaves the box alone.
    if (!(flags & 1)) m_check_LimiterDisable->SetValue(!gs.FrameLimitEnable);
    // The spin boxes hold Raw itself, and Apply hands their value to FromRaw, so no scaling is
    // needed: a Raw of 150 shows as 150.
    m_spin_NominalPct->SetValue(config.Framerate.NominalScalar.Raw);
    m_spin_TurboPct->SetValue(config.Framerate.TurboScalar.Raw);
    m_spin_SlomoPct->SetValue(config.Framerate.SlomoScalar.Raw);
    // ChangeValue sets the text without the text event that SetValue would send.
    m_text_BaseNtsc->ChangeValue(gs.FramerateNTSC.ToString());
    m_text_BasePal->ChangeValue(gs.FrameratePAL.ToString());

    // Presets lock the three speeds but not the limiter box, which remains the user's own choice.
    const bool editable = !config.EnablePresets;
    m_spin_NominalPct->Enable(editable);
    m_spin_TurboPct->Enable(editable);
    m_spin_SlomoPct->Enable(editable);
    // The frame-rate boxes are display only, with or without presets; Apply still reads their text
    // back.
    m_text_BaseNtsc->Disable();
    m_text_BasePal->Disable();
}

// Takes the switch and speeds from the controls and the two frame rates from their texts, which
// must both parse. A failure is thrown as CannotApplySettings; its diagnostic message quotes both
// inputs, the user's message does not.
void FrameLimiterPage::Apply() {
    EmuCoreConfig::GsOptions& gs = g_Conf->EmuOptions.GS;
    GuiConfig::FramerateSettings& rates = g_Conf->Framerate;
    gs.FrameLimitEnable = !m_check_LimiterDisable->GetValue();
    rates.NominalScalar = Fixed100::FromRaw(m_spin_NominalPct->GetValue());
    rates.TurboScalar = Fixed100::FromRaw(m_spin_TurboPct->GetValue());
    rates.SlomoScalar = Fixed100::FromRaw(m_spin_SlomoPct->GetValue());

    const wxString ntsc = m_text_BaseNtsc->GetValue();
    const wxString pal = m_text_BasePal->GetValue();
    if (!Fixed100::TryParse(gs.FramerateNTSC, ntsc) || !Fixed100::TryParse(gs.FrameratePAL, pal)) {
        throw Exception::CannotApplySettings(this)
            .SetDiagMsg(wxString::Format(L"Error while parsing either NTSC or PAL framerate "
                                         L"settings.\n\tNTSC Input = %s\n\tPAL Input  = %s",
                                         ntsc, pal))
            .SetUserMsg(wxGetTranslation(L"Error while parsing either NTSC or PAL framerate "
                                         L"settings.  Settings must be valid floating point "
                                         L"numerics."));
    }
    rates.ClampScalars();
}

// --------------------------------------------------------------------------------------
//  GsThreadOptionsPage
// --------------------------------------------------------------------------------------

GsThreadOptionsPage::GsThreadOptionsPage(wxWindow* parent) : PresetAwarePanel(parent, wxVERTICAL) {
    // wxWidgets expects the windows in a sizer to be children of the window it lays out, so each
    // control below is created with the column panel that will hold it as its parent.
    wxPanelWithHelpers* left = new wxPanelWithHelpers(this, wxVERTICAL);
    wxPanelWithHelpers* right = new wxPanelWithHelpers(this, wxVERTICAL);
    // The frame-skip panel registers before the limiter: its Apply comes first.
    m_skip = new FrameSkipPage(right);
    m_skip->WrapInLabelledBox(wxGetTranslation(L"Frame Skipping"));
    m_limiter = new FrameLimiterPage(left);
    m_limiter->WrapInLabelledBox(wxGetTranslation(L"Framelimiter"));

    m_check_SynchronousGS = new kxCheckOption(
        left, wxGetTranslation(L"Use Synchronized MTGS"),
        wxGetTranslation(L"For troubleshooting potential bugs in the MTGS only, as it is "
                         L"potentially very slow."));
    m_check_SynchronousGS->SetToolTip(TranslateText(
        L"!ContextTip:GS:SyncMTGS",
        L"Enable this if you think MTGS thread sync is causing crashes or graphical errors."));
    m_check_DisableOutput = new kxCheckOption(
        left, wxGetTranslation(L"Disable all GS output"),
        wxGetTranslation(L"Completely disables all GS plugin activity; ideal for benchmarking "
                         L"EEcore components."));
    m_check_DisableOutput->SetToolTip(TranslateText(
        L"!ContextTip:GS:DisableOutput",
        L"Removes any benchmark noise caused by the MTGS thread or GPU overhead.  This option "
        L"is best used in conjunction with savestates: save a state at an ideal scene, enable "
        L"this option, and re-load the savestate.\n\nWarning: This option can be enabled "
        L"on-the-fly but typically cannot be disabled on-the-fly (video will typically be "
        L"garbage)."));

    left->GetSizer()->Add(m_limiter, wxSizerFlags().Expand());
    left->GetSizer()->AddSpacer(5);
    left->GetSizer()->Add(m_check_SynchronousGS, wxSizerFlags().Expand());
    left->GetSizer()->Add(m_check_DisableOutput, wxSizerFlags().Expand());
    right->GetSizer()->Add(m_skip, wxSizerFlags().Expand());
    right->GetSizer()->AddSpacer(5);

    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    grid->Add(left, wxSizerFlags().Expand().Border(wxALL, 4));
    grid->Add(right, wxSizerFlags().Expand().Border(wxALL, 4));
    GetSizer()->Add(grid, wxSizerFlags().Expand());

    // Zero is enough here: the two embedded panels have already shown g_Conf in their own
    // constructors.
    ShowConfig(*g_Conf, 0);
}

void GsThreadOptionsPage::ReloadFromSettings() {
    ShowConfig(*g_Conf, 0);
}

// This panel's own two boxes are updated on every call. The embedded panels follow only if bit 2
// is set; a plain reload leaves them to their own ReloadFromSettings.
void GsThreadOptionsPage::ShowConfig(const GuiConfig& config, int flags) {
    const EmuCoreConfig::GsOptions& gs = config.EmuOptions.GS;
    m_check_SynchronousGS->SetValue(gs.SynchronousMTGS);
    m_check_DisableOutput->SetValue(gs.DisableOutput);
    m_check_SynchronousGS->Enable(!config.EnablePresets);
    m_check_DisableOutput->Enable(!config.EnablePresets);
    // The embedded panels get 1 rather than the caller's flags, so with flags 2 as well as 3 the
    // limiter treats the config as a preview and keeps its disable box as it is.
    if (flags & 2) {
        m_skip->ShowConfig(config, 1);
        m_limiter->ShowConfig(config, 1);
    }
}

// Writes only the two boxes of this panel. It does not call Apply on the embedded panels, which
// have to be applied separately.
void GsThreadOptionsPage::Apply() {
    g_Conf->EmuOptions.GS.SynchronousMTGS = m_check_SynchronousGS->GetValue();
    g_Conf->EmuOptions.GS.DisableOutput = m_check_DisableOutput->GetValue();
}
