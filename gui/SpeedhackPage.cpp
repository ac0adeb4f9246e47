/*
 * Builds the controls of the page and carries values between them and a settings record. The
 * constructor creates the widgets, binds the handlers and then fills the page through ShowConfig,
 * which ReloadFromSettings and the Restore Defaults button use as well. Apply is the way back and
 * the one place here that writes to g_Conf, so whatever the user moves or restores stays on screen
 * only until it runs. EnableHackColumns enables or disables the two columns as a whole.
 */
#include "SpeedhackPage.h"

#include "AppConfig.h"
#include "CheckOptions.h"
#include "TextLabels.h"

#include "Utilities/StringFormat.h"

#include <wx/button.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/statline.h>

namespace {

// One entry of a position table: the translation key and the English text that TranslateText
// receives with it. Entries must stay in slider order, as the label methods pick them by index.
struct PositionText {
    const wxChar* key;
    const wxChar* text;
};

// By EE slider position - 1.
const PositionText EeTexts[] = {
    {L"!Panel:Speedhacks:EECycleX1",
     L"1 - Default cyclerate. This closely matches the actual speed of a real PS2 "
     L"EmotionEngine."},
    {L"!Panel:Speedhacks:EECycleX2",
     L"2 - Reduces the EE's cyclerate by about 33%.  Mild speedup for most games with high "
     L"compatibility."},
    {L"!Panel:Speedhacks:EECycleX3",
     L"3 - Reduces the EE's cyclerate by about 50%.  Moderate speedup, but *will* cause "
     L"stuttering audio on many FMVs."},
};

// By VU slider position.
const PositionText VuTexts[] = {
    {L"!Panel:Speedhacks:VUCycleStealOff",
     L"0 - Disables VU Cycle Stealing.  Most compatible setting!"},
    {L"!Panel:Speedhacks:VUCycleSteal1",
     L"1 - Mild VU Cycle Stealing.  Lower compatibility, but some speedup for most games."},
    {L"!Panel:Speedhacks:VUCycleSteal2",
     L"2 - Moderate VU Cycle Stealing.  Even lower compatibility, but significant speedups in "
     L"some games."},
    {L"!Panel:Speedhacks:VUCycleSteal3",
     L"3 - Maximum VU Cycle Stealing.  Usefulness is limited, as this will cause flickering "
     L"visuals or slowdown in most games."},
};

// Written to the hacks' bitset as a whole by OnRestoreDefaults; the two slider values are set
// separately there.
const u32 DefaultHackFlags = 0x0E;

// Creates one check box with its explanation and returns it for the page to keep. The key and tip
// go through TranslateText here, while the label and subtext have to arrive translated.
kxCheckOption* AddHack(wxStaticBoxSizer& box, const wxString& label, const wxString& subtext,
                       const wxChar* tipKey, const wxChar* tip) {
    // The parent is the static box, not the column: controls laid out by a wxStaticBoxSizer belong
    // inside its box, and the parent window also deletes them.
    kxCheckOption* option = new kxCheckOption(box.GetStaticBox(), label, subtext);
    option->SetToolTip(TranslateText(tipKey, tip));
    box.Add(option, wxSizerFlags().Expand());
    return option;
}

// A slider and its red position text in a labelled box; both share the tooltip.
wxSlider* AddSlider(wxWindow* column, wxSizer& into, const wxString& label, int min, int max,
                    const wxString& tip, kxHeadingLabel*& text) {
    // Adding this sizer to the outer one at the end hands over its ownership. The slider and the
    // text are windows and belong to the static box instead.
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, column, label);
    // The thumb starts at the minimum; ShowConfig moves it to the stored value before the page's
    // constructor ends.
    wxSlider* slider =
        new wxSlider(box->GetStaticBox(), wxID_ANY, min, min, max, wxDefaultPosition, wxDefaultSize,
                     wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS, wxDefaultValidator, L"slider");
    // The toolkit moves the thumb by one position for a line or a page step itself.
    slider->SetLineSize(1);
    slider->SetPageSize(1);
    // Goes back to the caller through the reference parameter. Its wording comes later, from the
    // label methods that ShowConfig calls.
    text = new kxHeadingLabel(box->GetStaticBox());
    // Reserves the height of three lines up front, so that going from a one-line text to a longer
    // one does not push the controls below around.
    text->SetMinLines();
    text->SetForegroundColour(wxColour(L"Red"));
    slider->SetToolTip(tip);
    text->SetToolTip(tip);
    box->Add(slider, wxSizerFlags().Expand());
    box->Add(text, wxSizerFlags().Expand());
    into.Add(box, wxSizerFlags().Expand().Border(wxALL, 4));
    return slider;
}

} // namespace

// Creates both columns from top to bottom, then the outer layout, then the bindings. ShowConfig
// has to stay last because it dereferences the sliders, labels, panels and check boxes made before
// it.
SpeedhackPage::SpeedhackPage(wxWindow* parent) : PresetAwarePanel(parent, wxVERTICAL) {
    m_check_Enable = new kxCheckOption(
        this, wxGetTranslation(L"Enable speedhacks"),
        TranslateText(L"!Panel:Speedhacks:Overview",
                      L"Speedhacks usually improve emulation speed, but can cause glitches, "
                      L"broken audio, and false FPS readings.  When having emulation problems, "
                      L"disable this panel first."));
    m_check_Enable->SetToolTip(wxGetTranslation(
        L"A safe and easy way to make sure that all speedhacks are completely disabled."));
    // Both lookups may give null: an option can come without an explanation, and a window outside
    // any sizer has no sizer item. The border is then left as it was.
    if (kxTextLabel* sub = m_check_Enable->GetSubText()) {
        if (wxSizer* holder = sub->GetContainingSizer())
            if (wxSizerItem* item = holder->GetItem(sub)) item->SetBorder(1);
    }

    wxPanelWithHelpers* left = new wxPanelWithHelpers(this, wxVERTICAL);
    wxPanelWithHelpers* right = new wxPanelWithHelpers(this, wxVERTICAL);
    left->ApplyMinWidth(300);
    right->ApplyMinWidth(300);
    // Despite the names these are the whole columns, not just the slider boxes: disabling them
    // also greys the check boxes below the sliders and, on the right, the Restore Defaults button.
    m_eeSliderPanel = left;
    m_vuSliderPanel = right;

    // Positions run from 1 to 3 while the stored rate runs from 0 to 2, hence the offset of one in
    // ShowConfig, Apply and UpdateEeCycleRateLabel.
    m_slider_eecycle = AddSlider(
        left, *left->GetSizer(), wxGetTranslation(L"EE Cyclerate [Not Recommended]"), 1, 3,
        TranslateText(L"!ContextTip:Speedhacks:EECycleRate Slider",
                      L"Setting higher values on this slider effectively reduces the clock "
                      L"speed of the EmotionEngine's R5900 core cpu, and typically brings big "
                      L"speedups to games that fail to utilize the full potential of the real "
                      L"PS2 hardware."),
        m_msg_eecycle);
    wxStaticBoxSizer* other =
        new wxStaticBoxSizer(wxVERTICAL, left, wxGetTranslation(L"Other Hacks"));
    m_check_intc = AddHack(
        *other, wxGetTranslation(L"Enable INTC Spin Detection"),
        wxGetTranslation(L"Huge speedup for some games, with almost no compatibility side "
                         L"effects. [Recommended]"),
        L"!ContextTip:Speedhacks:INTC",
        L"This hack works best for games that use the INTC Status register to wait for vsyncs, "
        L"which includes primarily non-3D RPG titles. Games that do not use this method of "
        L"vsync will see little or no speedup from this hack.");
    m_check_waitloop = AddHack(
        *other, wxGetTranslation(L"Enable Wait Loop Detection"),
        wxGetTranslation(L"Moderate speedup for some games, with no known side effects. "
                         L"[Recommended]"),
        L"!ContextTip:Speedhacks:BIFC0",
        L"Primarily targetting the EE idle loop at address 0x81FC0 in the kernel, this hack "
        L"attempts to detect loops whose bodies are guaranteed to result in the same machine "
        L"state for every iteration until a scheduled event triggers emulation of another "
        L"unit.  After a single iteration of such loops, we advance to the time of the next "
        L"event or the end of the processor's timeslice, whichever comes first.");
    m_check_fastCDVD = AddHack(
        *other, wxGetTranslation(L"Enable fast CDVD"),
        wxGetTranslation(L"Fast disc access, less loading times. [Not Recommended]"),
        L"!ContextTip:Speedhacks:fastCDVD",
        L"Some games have issues with this: they need the disc read at its real speed (often "
        L"noted as 'mode 1' or 'slow DVD').");
    left->GetSizer()->Add(other, wxSizerFlags().Expand().Border(wxALL, 4));

    // Here the position, 0 to 3, is the stored value itself, so no offset is applied.
    m_slider_vustealer = AddSlider(
        right, *right->GetSizer(), wxGetTranslation(L"VU Cycle Stealing [Not Recommended]"), 0, 3,
        TranslateText(L"!ContextTip:Speedhacks:VUCycleStealing Slider",
                      L"This slider controls the amount of cycles the VU unit steals from the "
                      L"EmotionEngine.  Higher values increase the number of cycles stolen from "
                      L"the EE for each VU microprogram the game runs."),
        m_msg_vustealer);
    wxStaticBoxSizer* micro =
        new wxStaticBoxSizer(wxVERTICAL, right, wxGetTranslation(L"microVU Hacks"));
    m_check_vuFlagHack = AddHack(
        *micro, wxGetTranslation(L"mVU Flag Hack"),
        wxGetTranslation(L"Good Speedup and High Compatibility; may cause garbage graphics, "
                         L"SPS, etc... [Recommended]"),
        L"!ContextTip:Speedhacks:vuFlagHack",
        L"Updates Status Flags only on blocks which will read them, instead of all the time. "
        L"This is safe most of the time, and Super VU does something similar by default.");
    m_check_vuBlockHack = AddHack(
        *micro, wxGetTranslation(L"mVU Block Hack"),
        wxGetTranslation(
            L"Good Speedup and High Compatibility; may cause garbage graphics, SPS, etc..."),
        L"!ContextTip:Speedhacks:vuBlockHack",
        L"Assumes that very far into future blocks will not need old flag instance data. This "
        L"should be pretty safe. It is unknown if this breaks any game...");
    m_check_vuMinMax =
        AddHack(*micro, wxGetTranslation(L"mVU Min/Max Hack"),
                wxGetTranslation(L"Small Speedup; may cause black screens, garbage graphics, SPS, "
                                 L"etc... [Not Recommended]"),
                L"!ContextTip:Speedhacks:vuMinMax",
                L"Uses SSE's Min/Max Floating Point Operations instead of custom logical Min/Max "
                L"routines. Known to break some games.");
    right->GetSizer()->Add(micro, wxSizerFlags().Expand().Border(wxALL, 4));
    right->GetSizer()->AddSpacer(4);
    // A child of the right column, so it can be pressed only while the hacks themselves can be
    // edited.
    wxButton* restore =
        new wxButton(right, wxID_DEFAULT, wxGetTranslation(L"Restore Defaults"), wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, L"button");
    restore->SetToolTip(wxGetTranslation(
        L"Resets all speedhack options to their defaults, which consequently turns them all "
        L"OFF."));
    right->GetSizer()->Add(restore, wxSizerFlags().Right().Border(wxALL, 4));

    // Two columns without gaps. Both are growable, so extra page width is shared between them
    // instead of staying empty on the right.
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    grid->Add(left, wxSizerFlags().Expand());
    grid->Add(right, wxSizerFlags().Expand());

    wxSizer& sizer = *GetSizer();
    // The master switch sits outside the two columns, since it must stay usable while they are
    // disabled.
    sizer.Add(m_check_Enable, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(new wxStaticLine(this), wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer.AddSpacer(4);
    sizer.Add(grid, wxSizerFlags().Expand());

    m_check_Enable->GetCheckbox().Bind(wxEVT_CHECKBOX, &SpeedhackPage::OnEnableToggled, this);
    restore->Bind(wxEVT_BUTTON, &SpeedhackPage::OnRestoreDefaults, this);
    // Thumb tracking is not bound, so the text changes when a drag has ended rather than during
    // it.
    m_slider_eecycle->Bind(wxEVT_SCROLL_CHANGED, &SpeedhackPage::OnEeSliderChanged, this);
    m_slider_vustealer->Bind(wxEVT_SCROLL_CHANGED, &SpeedhackPage::OnVuSliderChanged, this);
    // Single steps arrive as these separate event types. One handler serves both sliders, as it
    // refreshes both texts without asking which thumb moved.
    for (wxSlider* slider : {m_slider_eecycle, m_slider_vustealer}) {
        for (const auto& type : {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,
                                 wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM})
            slider->Bind(type, &SpeedhackPage::OnSliderScroll, this);
    }
    ShowConfig(*g_Conf, 0);
}

// Discards whatever was changed on the page since the last Apply, as the controls are refilled
// from g_Conf.
void SpeedhackPage::ReloadFromSettings() {
    ShowConfig(*g_Conf, 0);
}

// Copies a record to the controls without changing it. The record need not be the current
// settings: OnRestoreDefaults passes an edited copy. The second parameter is not used here.
void SpeedhackPage::ShowConfig(const GuiConfig& config, int) {
    const EmuCoreConfig::SpeedhackOptions& hacks = config.EmuOptions.Speedhacks;
    // Has to come before EnableHackColumns below, which reads the tick from the check box and not
    // from the record.
    m_check_Enable->SetValue(config.EnableSpeedHacks);
    // A stored rate of 1 puts the thumb at position 2, and the label then takes entry 1 of
    // EeTexts, the text that begins with "2 - Reduces".
    m_slider_eecycle->SetValue(hacks.EECycleRate + 1);
    m_slider_vustealer->SetValue(hacks.VUCycleSteal);
    // Setting a slider from code raises no scroll event, so the handlers do not run and the texts
    // have to be brought in line here.
    UpdateEeCycleRateLabel();
    UpdateVuCycleStealLabel();
    m_check_intc->SetValue(hacks.IntcStat);
    m_check_waitloop->SetValue(hacks.WaitLoop);
    m_check_fastCDVD->SetValue(hacks.fastCDVD);
    m_check_vuFlagHack->SetValue(hacks.vuFlagHack);
    m_check_vuBlockHack->SetValue(hacks.vuBlockHack);
    m_check_vuMinMax->SetValue(hacks.vuMinMax);
    // Passes the record on explicitly: with the default argument the columns would follow the
    // presets flag in g_Conf rather than the one being shown.
    EnableHackColumns(&config);
    // The new texts may need a different amount of room, so the page is laid out again.
    Layout();
    // While presets are on the whole page is locked, including the master switch, which the state
    // of the columns alone would leave usable.
    Enable(!config.EnablePresets);
}

// The tick comes from the control and the presets flag from the record, so a tick that has not
// been applied yet already counts here.
void SpeedhackPage::EnableHackColumns(const GuiConfig* config) {
    if (!config) config = g_Conf.get();
    const bool enable = m_check_Enable->GetValue() && !config->EnablePresets;
    m_eeSliderPanel->Enable(enable);
    m_vuSliderPanel->Enable(enable);
}

void SpeedhackPage::Apply() {
    g_Conf->EnableSpeedHacks = m_check_Enable->GetValue();
    EmuCoreConfig::SpeedhackOptions& hacks = g_Conf->EmuOptions.Speedhacks;
    // Undoes the offset of ShowConfig: position 3 is stored as 2. The slider's lower limit of 1
    // keeps the difference from reaching -1, which the cast to u8 would turn into 255.
    hacks.EECycleRate = u8(m_slider_eecycle->GetValue() - 1);
    hacks.VUCycleSteal = u8(m_slider_vustealer->GetValue());
    hacks.IntcStat = m_check_intc->GetValue();
    hacks.WaitLoop = m_check_waitloop->GetValue();
    hacks.fastCDVD = m_check_fastCDVD->GetValue();
    hacks.vuFlagHack = m_check_vuFlagHack->GetValue();
    hacks.vuBlockHack = m_check_vuBlockHack->GetValue();
    hacks.vuMinMax = m_check_vuMinMax->GetValue();
    // The stored hacks take effect again instead of the command line's "nohacks".
    AppOverrides.DisableSpeedhacks = false;
}

// The copy has presets switched off, so the columns follow the tick alone, whatever g_Conf says.
// It is discarded at the end, and no setting changes until Apply.
void SpeedhackPage::OnEnableToggled(wxCommandEvent& evt) {
    GuiConfig editable(*g_Conf);
    editable.EnablePresets = false;
    EnableHackColumns(&editable);
    // Skip lets wx go on looking for further handlers, so a parent window can still notice the
    // change.
    evt.Skip();
}

// Edits a copy of the current settings, so the defaults only appear on the page and Apply has to
// store them.
void SpeedhackPage::OnRestoreDefaults(wxCommandEvent& evt) {
    GuiConfig defaults(*g_Conf);
    defaults.EmuOptions.Speedhacks.bitset = DefaultHackFlags;
    defaults.EmuOptions.Speedhacks.EECycleRate = 0;
    defaults.EmuOptions.Speedhacks.VUCycleSteal = 0;
    // With presets left on in the copy, ShowConfig would disable the page it has just filled.
    defaults.EnablePresets = false;
    // The switch keeps what it shows.
    defaults.EnableSpeedHacks = m_check_Enable->GetValue();
    ShowConfig(defaults, 0);
    evt.Skip();
}

// Positions 1 to 3 become index 0 to 2. An index outside the table leaves the former text in place
// instead of reading past the array.
void SpeedhackPage::UpdateEeCycleRateLabel() {
    const int index = m_slider_eecycle->GetValue() - 1;
    if (index < 0 || index >= int(WXSIZEOF(EeTexts))) return;
    m_msg_eecycle->SetLabel(TranslateText(EeTexts[index].key, EeTexts[index].text));
}

// Position 0 has a text of its own, so the index is the position. The bounds check guards against
// an invalid read if the slider's range is extended without the table.
void SpeedhackPage::UpdateVuCycleStealLabel() {
    const int index = m_slider_vustealer->GetValue();
    if (index < 0 || index >= int(WXSIZEOF(VuTexts))) return;
    m_msg_vustealer->SetLabel(TranslateText(VuTexts[index].key, VuTexts[index].text));
}

void SpeedhackPage::OnEeSliderChanged(wxScrollEvent& evt) {
    UpdateEeCycleRateLabel();
    evt.Skip();
}

void SpeedhackPage::OnVuSliderChanged(wxScrollEvent& evt) {
    UpdateVuCycleStealLabel();
    evt.Skip();
}

// Runs for the step events of both sliders. For the slider that did not move, this just sets the
// same words again.
void SpeedhackPage::OnSliderScroll(wxScrollEvent& evt) {
    // The toolkit has moved the thumb already (line and page steps are one position):
    // stepping again here would skip a position. Only the text follows.
    UpdateEeCycleRateLabel();
    UpdateVuCycleStealLabel();
    evt.Skip();
}
