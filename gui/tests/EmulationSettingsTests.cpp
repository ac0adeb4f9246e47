// The Emulation Settings dialog on a settings home of the test's own: the processor pages'
// mapping of the settings to their controls and back, on a host with and without SSE2, the
// game fixes page, the presets' preview and what reaches the settings, the overrides
// notice, and a user's run through the dialog with simulated clicks.

#include "GuiInput.h"
#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include "AppBoot.h"
#include "AppConfig.h"
#include "CheckOptions.h"
#include "CpuSettingsPages.h"
#include "DialogAnswers.h"
#include "EmulationSettingsDialog.h"
#include "GameFixesPage.h"
#include "GsPage.h"
#include "GsWindowPage.h"
#include "SpeedhackPage.h"
#include "SettingsDialogs.h"
#include "TextLabels.h"

#include "emitter/CpuDetect.h"

#include <wx/combobox.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stdpaths.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {




// What the dialog showed in the menus, in order.
std::vector<GuiConfig> menuRecords;
// Takes the place of the application's menu update. The record is copied, so a later change to the
// settings does not alter what a test compares.
void RecordMenus(const GuiConfig& config) {
    menuRecords.push_back(config);
}

std::vector<wxString> unlistedTitles, unlistedTexts;
// Titles and texts are added together, so the same index in both lists belongs to one dialog.
void RecordUnlisted(const wxString& title, const wxString& text) {
    unlistedTitles.push_back(title);
    unlistedTexts.push_back(text);
}

// Records the dialogs the script does not answer (they end with Cancel) for its scope.
class UnlistedRecorder {
public:
    // The lists are cleared on entry, so the counts in a test start from zero at the recorder's
    // construction. What was recorded stays readable after its scope has ended.
    UnlistedRecorder() : m_saved(DialogAnswers::SetUnlistedHandler(RecordUnlisted)) {
        unlistedTitles.clear();
        unlistedTexts.clear();
    }
    ~UnlistedRecorder() { DialogAnswers::SetUnlistedHandler(m_saved); }

private:
    DialogAnswers::UnlistedHandlerFn* m_saved;
};

// Gives each test the settings, the broadcasters and at most one dialog that TearDown cleans up.
// The members are built before SetUp and destroyed after TearDown, so the dialog goes while the
// settings home still exists. A test that creates a second dialog has to destroy it itself.
class EmulationSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The start-up's detection: the pages read the host's SSE2 bit.
        HostCpu.Identify();
        InitSettingsFiles(false);
        g_Conf->SysSettingsTabName = L"EE/IOP";
        // Writes both settings files at the start, so that a test can compare them later and find
        // a change.
        GuiConfig_SaveAll();
        savedMenus = ShowConfigInMenus;
        ShowConfigInMenus = RecordMenus;
        menuRecords.clear();
    }
    // The dialog goes first: destroying it runs the event loop, and whatever the dialog still
    // shows in the menus must reach the recorder and not the restored function.
    void TearDown() override {
        DestroyDialog();
        ShowConfigInMenus = savedMenus;
    }
    // A destroyed top-level window goes at the next idle time: until then the opener would
    // find it again.
    static void DestroyDialog() {
        wxWindow* open = FindDialogByKey(L"CoreSettings");
        if (!open) return;
        // The id is taken while the window exists. After Destroy the pointer may dangle at the
        // next turn of the loop, whereas a lookup by id simply finds nothing.
        const wxWindowID id = open->GetId();
        open->Destroy();
        EXPECT_TRUE(RunLoopUntil([id] { return !wxWindow::FindWindowById(id); }));
    }

    // Handles what the opening has queued before the test looks at the dialog. The caller does not
    // own the result. A second call while the dialog is open gives the same one back.
    EmulationSettingsDialog* Open() {
        EmulationSettingsDialog* dialog = OpenEmulationSettingsDialog(nullptr);
        RunPendingEvents();
        return dialog;
    }
    // Finds a page by its class and not by its position, so reordering the pages does not break
    // the tests. It returns null when no page has that class.
    template <typename T> T* Page(EmulationSettingsDialog* dialog) {
        wxListbook* book = dialog->GetListbook();
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            if (T* page = dynamic_cast<T*>(book->GetPage(i))) return page;
        return nullptr;
    }
    // The settings files as the current record writes them.
    std::string SavedSettings() {
        // Saves the current record before reading, so the text stands for g_Conf and not for what
        // was on disk. A test that must prove the files untouched reads them directly, since this
        // call would overwrite them.
        GuiConfig_SaveAll();
        return ReadFileText(GuiConfig::GetUiSettingsFilePath()) + "\n--\n" +
               ReadFileText(GuiConfig::GetVmSettingsFilePath());
    }

    StatusBroadcasters broadcasters;
    SettingsHome home;
    void (*savedMenus)(const GuiConfig&) = nullptr;
};

// ---- the processor pages ----

TEST_F(EmulationSettingsTest, VuChoicesMapToTheirSettingsAndBack) {
    EmulationSettingsDialog* dialog = Open();
    VuCpuPage* page = Page<VuCpuPage>(dialog);
    ASSERT_TRUE(page);
    struct Row {
        bool enable, microVU;
        int item;
    };
    // The settings' pair to the item shown; the item applied back to a pair.
    const Row rows[] = {{true, true, 1}, {true, false, 2}, {false, true, 0}, {false, false, 0}};
    // VU1 checks the way from the settings to the control, VU0 the way back. The pair {false,
    // true} shows item 0, and applying item 0 writes {false, false}: the microVU switch does not
    // survive while the recompiler is off.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        g_Conf->EmuOptions.Cpu.Recompiler.EnableVU1 = row.enable;
        g_Conf->EmuOptions.Cpu.Recompiler.UseMicroVU1 = row.microVU;
        page->ReloadFromSettings();
        EXPECT_EQ(row.item, page->Vu1Group().GetSelection());

        // VU0 starts from the opposite of what the row expects, so an Apply that writes nothing
        // fails. For item 1 the switch begins off and must end on.
        g_Conf->EmuOptions.Cpu.Recompiler.EnableVU0 = !row.enable;
        page->Vu0Group().SetSelection(row.item);
        page->Apply();
        EXPECT_EQ(row.item != 0, bool(g_Conf->EmuOptions.Cpu.Recompiler.EnableVU0));
        EXPECT_EQ(row.item == 1, bool(g_Conf->EmuOptions.Cpu.Recompiler.UseMicroVU0));
    }

    EeIopCpuPage* cpu = Page<EeIopCpuPage>(dialog);
    ASSERT_TRUE(cpu);
    // The two processors get opposite values, so a page that mixed up its groups would be noticed.
    g_Conf->EmuOptions.Cpu.Recompiler.EnableEE = false;
    g_Conf->EmuOptions.Cpu.Recompiler.EnableIOP = true;
    cpu->ReloadFromSettings();
    EXPECT_EQ(0, cpu->EeGroup().GetSelection());
    EXPECT_EQ(1, cpu->IopGroup().GetSelection());
    cpu->EeGroup().SetSelection(1);
    cpu->IopGroup().SetSelection(0);
    cpu->Apply();
    EXPECT_TRUE(g_Conf->EmuOptions.Cpu.Recompiler.EnableEE);
    EXPECT_FALSE(g_Conf->EmuOptions.Cpu.Recompiler.EnableIOP);
}

TEST_F(EmulationSettingsTest, RoundModesComeFromTheWordAndApplyWithDenormalsFlushed) {
    EmulationSettingsDialog* dialog = Open();
    AdvancedOptionsFPU& fpu = Page<EeIopCpuPage>(dialog)->Advanced();
    AdvancedOptionsVU& vu = Page<VuCpuPage>(dialog)->Advanced();
    EXPECT_EQ(L"AdvancedOptionsFPU", fpu.GetName());
    EXPECT_EQ(L"AdvancedOptionsVU", vu.GetName());
    // The control word holds the rounding mode in bits 13 and 14, flush-to-zero in bit 15 and
    // denormals-are-zero in bit 6. For round 1 the file's word is 0x2000 | 0x1F80 = 0x3F80, and
    // applying adds 0x8000 and 0x40, which gives 0xBFC0.
    const u32 applied[] = {0x9FC0, 0xBFC0, 0xDFC0, 0xFFC0};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Denormals-are-zero and flush-to-zero off in the file.
        g_Conf->EmuOptions.Cpu.sseMXCSR = u32(round) << 13 | 0x1F80;
        // The VU word runs through the modes backwards, so the two words differ in each pass and a
        // panel that reads or writes the other's word fails.
        g_Conf->EmuOptions.Cpu.sseVUMXCSR = u32(3 - round) << 13 | 0x1F80;
        fpu.ReloadFromSettings();
        vu.ReloadFromSettings();
        EXPECT_EQ(round, fpu.RoundModeGroup().GetSelection());
        EXPECT_EQ(3 - round, vu.RoundModeGroup().GetSelection());
        fpu.Apply();
        vu.Apply();
        EXPECT_EQ(applied[round], g_Conf->EmuOptions.Cpu.sseMXCSR);
        EXPECT_EQ(applied[3 - round], g_Conf->EmuOptions.Cpu.sseVUMXCSR);
    }
}

// The three switches form a chain in which a higher mode includes the lower ones: mode 2 means the
// first two are on. A file can hold a broken chain. The highest switch that is set then decides
// the mode shown, and Apply fills in the ones below it.
TEST_F(EmulationSettingsTest, ClampingShowsTheHighestBitAndAppliesTheWholeChain) {
    EmulationSettingsDialog* dialog = Open();
    AdvancedOptionsFPU& fpu = Page<EeIopCpuPage>(dialog)->Advanced();
    AdvancedOptionsVU& vu = Page<VuCpuPage>(dialog)->Advanced();
    // A reference into the live settings, so the checks below see what Apply has written.
    EmuCoreConfig::RecompilerOptions& rec = g_Conf->EmuOptions.Cpu.Recompiler;

    // Broken chains: only the highest bit set.
    rec.fpuOverflow = false, rec.fpuExtraOverflow = false, rec.fpuFullMode = true;
    rec.vuOverflow = false, rec.vuExtraOverflow = false, rec.vuSignOverflow = true;
    fpu.ReloadFromSettings();
    vu.ReloadFromSettings();
    EXPECT_EQ(3, fpu.ClampModeGroup().GetSelection());
    EXPECT_EQ(L"Full", fpu.ClampModeGroup().GetButton(3)->GetLabel());
    EXPECT_EQ(3, vu.ClampModeGroup().GetSelection());
    fpu.Apply();
    vu.Apply();
    EXPECT_TRUE(rec.fpuOverflow && rec.fpuExtraOverflow && rec.fpuFullMode);
    EXPECT_TRUE(rec.vuOverflow && rec.vuExtraOverflow && rec.vuSignOverflow);

    // The middle switch alone shows mode 2, so the search for the highest switch must not stop at
    // the first one that is off.
    rec.fpuOverflow = false, rec.fpuExtraOverflow = true, rec.fpuFullMode = false;
    fpu.ReloadFromSettings();
    EXPECT_EQ(2, fpu.ClampModeGroup().GetSelection());

    // "None" clears the chain.
    fpu.ClampModeGroup().SetSelection(0);
    vu.ClampModeGroup().SetSelection(0);
    fpu.Apply();
    vu.Apply();
    EXPECT_FALSE(rec.fpuOverflow || rec.fpuExtraOverflow || rec.fpuFullMode);
    // The underflow switch is not part of the chain set up above, but it has to be off as well
    // when "None" is applied.
    EXPECT_FALSE(rec.vuOverflow || rec.vuExtraOverflow || rec.vuSignOverflow || rec.vuUnderflow);
}

// CPUID of this machine with leaf 1's SSE2 bit cleared.
void (*realCpuid)(u32, u32[4]) = nullptr;
// The probe takes a plain function pointer, so the real function is kept in a global. It must be
// set before this one is called. Leaf 1 reports SSE2 in bit 26 of EDX, the fourth register, and
// the other bits and leaves pass through unchanged.
void CpuidWithoutSse2(u32 leaf, u32 regs[4]) {
    realCpuid(leaf, regs);
    if (leaf == 1) regs[3] &= ~(1u << 26);
}

// Makes the global processor record look like a host without SSE2 for its scope. Pages read that
// record when they reload, so they have to be reloaded after the scope begins and again after it
// ends.
class HostWithoutSse2 {
public:
    // The record is copied before anything is changed. SetUp has already filled it, so its
    // Identified mark is cleared before the detection runs again with the altered probe.
    HostWithoutSse2() : m_saved(HostCpu) {
        m_probe = HostCpuProbe::Host();
        realCpuid = m_probe.Cpuid;
        m_probe.Cpuid = CpuidWithoutSse2;
        HostCpu.Identified = 0;
        HostCpu.Identify(m_probe);
    }
    ~HostWithoutSse2() { HostCpu = m_saved; }

private:
    HostCpuInfo m_saved;
    HostCpuProbe m_probe;
};

TEST_F(EmulationSettingsTest, WithoutSse2TheRecompilersAreOffAndDefaultsAvoidThem) {
    // Another window with panels of the same names, made first: Restore Defaults must not
    // reach into it.
    EmulationSettingsDialog* other = new EmulationSettingsDialog(nullptr);
    EmulationSettingsDialog* dialog = Open();
    ASSERT_NE(other, dialog);
    // The default round mode is 3, so a 0 here would turn into 3 if Restore Defaults reached this
    // window. The check at the end of the block looks for the 0.
    Page<EeIopCpuPage>(other)->Advanced().RoundModeGroup().SetSelection(0);
    EeIopCpuPage* cpu = Page<EeIopCpuPage>(dialog);
    VuCpuPage* vus = Page<VuCpuPage>(dialog);
    EXPECT_TRUE(cpu->EeGroup().GetButton(1)->IsThisEnabled());
    const std::string before = SavedSettings();
    {
        HostWithoutSse2 host;
        ASSERT_FALSE(HostCpu.Features1.hasSSE2);
        cpu->ReloadFromSettings();
        vus->ReloadFromSettings();
        EXPECT_FALSE(cpu->EeGroup().GetButton(1)->IsThisEnabled());
        // The IOP recompiler stays available without SSE2, unlike the ones for the EE and the VUs,
        // and so it is still the default below.
        EXPECT_TRUE(cpu->IopGroup().GetButton(1)->IsThisEnabled());
        for (kxRadioGroup* group : {&vus->Vu0Group(), &vus->Vu1Group()}) {
            EXPECT_FALSE(group->GetButton(1)->IsThisEnabled());
            EXPECT_FALSE(group->GetButton(2)->IsThisEnabled());
        }
        // The advanced groups are moved off their defaults first: the round mode from 0 must
        // return to 3, and the clamp modes from 3 and 0 must both return to 1.
        cpu->Advanced().RoundModeGroup().SetSelection(0);
        cpu->Advanced().ClampModeGroup().SetSelection(3);
        vus->Advanced().ClampModeGroup().SetSelection(0);
        // Both pages have a button with this id, so the search starts at the page and not at the
        // dialog.
        Click(cpu->FindWindow(wxID_DEFAULT));
        Click(vus->FindWindow(wxID_DEFAULT));
        EXPECT_EQ(0, cpu->EeGroup().GetSelection());
        EXPECT_EQ(1, cpu->IopGroup().GetSelection());
        EXPECT_EQ(0, vus->Vu0Group().GetSelection());
        EXPECT_EQ(0, vus->Vu1Group().GetSelection());
        EXPECT_EQ(3, cpu->Advanced().RoundModeGroup().GetSelection());
        EXPECT_EQ(1, cpu->Advanced().ClampModeGroup().GetSelection());
        EXPECT_EQ(1, vus->Advanced().ClampModeGroup().GetSelection());
        EXPECT_EQ(0, Page<EeIopCpuPage>(other)->Advanced().RoundModeGroup().GetSelection());
    }
    // TearDown destroys one dialog found by its key, so the second window of the same kind has to
    // go here.
    other->Destroy();
    // Nothing is stored until Apply.
    EXPECT_EQ(before, SavedSettings());
    // The real host again at the next show.
    cpu->ReloadFromSettings();
    EXPECT_EQ(bool(HostCpu.Features1.hasSSE2), cpu->EeGroup().GetButton(1)->IsThisEnabled());
}

// ---- game fixes ----

TEST_F(EmulationSettingsTest, GameFixesKeepTheirTicksWhileTheMasterSwitchIsOff) {
    g_Conf->EnableGameFixes = false;
    g_Conf->EmuOptions.Gamefixes.OPHFlagHack = true;
    // An override in force brings up the overrides notice when the dialog opens. The scripted
    // 5100, wxID_OK, answers it.
    AppOverrides.ApplyCustomGamefixes = true;
    ScriptedAnswers answers(L"Config Overrides Warning=5100");
    EmulationSettingsDialog* dialog = Open();
    GameFixesPage* page = Page<GameFixesPage>(dialog);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->FixOption(Fix_OPHFlag).GetValue());
    for (int i = 0; i < GamefixId_COUNT; ++i)
        EXPECT_FALSE(page->FixOption(GamefixId(i)).IsEnabled()) << i;

    page->MasterSwitch().SetValue(true);
    wxCommandEvent toggled(wxEVT_CHECKBOX, page->MasterSwitch().GetCheckbox().GetId());
    // SetValue on a checkbox sends no event, so the page would not learn of the change. The event
    // a click would send is built by hand and handed to the checkbox's handler, which enables the
    // fixes.
    toggled.SetEventObject(&page->MasterSwitch().GetCheckbox());
    page->MasterSwitch().GetCheckbox().GetEventHandler()->ProcessEvent(toggled);
    EXPECT_TRUE(page->FixOption(Fix_VuAddSub).IsEnabled());
    page->FixOption(Fix_EETiming).SetValue(true);
    // The switch goes off again after a fix was ticked. The commit must store that tick along with
    // the switch: the ticks and the switch are separate settings.
    page->MasterSwitch().SetValue(false);

    ASSERT_TRUE(dialog->GetApplyGroup().CommitAll());
    EXPECT_FALSE(g_Conf->EnableGameFixes);
    EXPECT_TRUE(g_Conf->EmuOptions.Gamefixes.OPHFlagHack);
    EXPECT_TRUE(g_Conf->EmuOptions.Gamefixes.EETimingHack);
    EXPECT_FALSE(g_Conf->EmuOptions.Gamefixes.VuAddSubHack);
    // The stored fixes count again instead of the command line's.
    EXPECT_FALSE(AppOverrides.ApplyCustomGamefixes);
}

// ---- presets ----

TEST_F(EmulationSettingsTest, APresetIsPreviewedWithoutTouchingTheSettings) {
    // Preset 1 is active and the patches are off in the settings. The presets turn the patches on,
    // so this one value tells below whether the menus were given a preview or the settings
    // themselves.
    g_Conf->EnablePresets = true;
    g_Conf->PresetIndex = 1;
    g_Conf->EmuOptions.EnablePatches = false;
    EmulationSettingsDialog* dialog = Open();
    wxSlider& slider = dialog->PresetSlider();
    EXPECT_EQ(L"slider", slider.GetName());
    EXPECT_EQ(0, slider.GetMin());
    EXPECT_EQ(5, slider.GetMax());
    EXPECT_TRUE(slider.IsEnabled());
    EXPECT_GE(dialog->PresetLabel().GetMinSize().GetWidth(), 150);
    wxString label;
    wxColour colour;
    GetPresetLabelAndColour(1, label, colour);
    EXPECT_EQ(label, dialog->PresetLabel().GetLabel());
    GameFixesPage* fixes = Page<GameFixesPage>(dialog);
    // While presets are on the page shows what the preset would set and cannot be edited.
    EXPECT_FALSE(fixes->IsEnabled());
    EXPECT_FALSE(fixes->FixOption(Fix_EETiming).GetValue());

    const std::string before = SavedSettings();
    slider.SetFocus();
    // The simulated key goes to the window that has the focus, so the test waits until the slider
    // has it. The key itself arrives through the event queue, hence the second wait, for the first
    // menu record.
    ASSERT_TRUE(RunLoopUntil([&] { return slider.HasFocus(); }));
    wxUIActionSimulator sim;
    sim.Char(WXK_RIGHT);
    ASSERT_TRUE(RunLoopUntil([&] { return !menuRecords.empty(); }));
    EXPECT_EQ(2, slider.GetValue());
    GetPresetLabelAndColour(2, label, colour);
    EXPECT_EQ(label, dialog->PresetLabel().GetLabel());
    EXPECT_EQ(colour, dialog->PresetLabel().GetForegroundColour());
    // The pages and the menus show preset 2; the settings are as they were.
    EXPECT_TRUE(fixes->FixOption(Fix_EETiming).GetValue());
    EXPECT_TRUE(fixes->MasterSwitch().GetValue());
    EXPECT_TRUE(menuRecords.back().EmuOptions.EnablePatches);
    EXPECT_TRUE(menuRecords.back().EnablePresets);
    // SavedSettings writes the current record again. Equal texts therefore mean that the preview
    // did not alter g_Conf, not merely that nobody saved it.
    EXPECT_EQ(before, SavedSettings());

    // Cancel shows the current settings in the menus again.
    menuRecords.clear();
    Click(dialog->FindWindow(wxID_CANCEL));
    // The list was cleared just before, so exactly one menu update may come from the cancel. Its
    // patches are off, as in the settings and unlike in the preset.
    ASSERT_EQ(1u, menuRecords.size());
    EXPECT_FALSE(menuRecords[0].EmuOptions.EnablePatches);
    EXPECT_FALSE(dialog->IsShown());

    // So does the close box, which destroys the dialog.
    dialog = Open();
    dialog->PreviewPreset(4, true);
    menuRecords.clear();
    dialog->Close();
    ASSERT_EQ(1u, menuRecords.size());
    EXPECT_FALSE(menuRecords[0].EmuOptions.EnablePatches);
    // Opened again before the closed one is gone: a new dialog, not the one going away.
    wxWindowID closed = dialog->GetId();
    // The closed dialog waits for idle time and can still be found among the windows, so the
    // opener has to pass over it. The ids are compared because the old pointer must not be used
    // once that window is gone.
    EmulationSettingsDialog* reopened = OpenEmulationSettingsDialog(nullptr);
    EXPECT_NE(closed, reopened->GetId());
    EXPECT_TRUE(RunLoopUntil([&] { return !wxWindow::FindWindowById(closed); }));
    EXPECT_EQ(reopened, FindDialogByKey(L"CoreSettings"));
    EXPECT_EQ(before, SavedSettings());
}

TEST_F(EmulationSettingsTest, ApplyStoresThePreviewedPreset) {
    g_Conf->EnablePresets = false;
    g_Conf->PresetIndex = 1;
    EmulationSettingsDialog* dialog = Open();
    EXPECT_FALSE(dialog->PresetSlider().IsEnabled());
    EXPECT_TRUE(Page<VuCpuPage>(dialog)->IsEnabled());

    dialog->PresetsBox().SetValue(true);
    wxCommandEvent toggled(wxEVT_CHECKBOX, dialog->PresetsBox().GetCheckbox().GetId());
    toggled.SetEventObject(&dialog->PresetsBox().GetCheckbox());
    dialog->PresetsBox().GetCheckbox().GetEventHandler()->ProcessEvent(toggled);
    EXPECT_TRUE(dialog->PresetSlider().IsEnabled());
    EXPECT_FALSE(Page<VuCpuPage>(dialog)->IsEnabled());
    dialog->PresetSlider().SetValue(4);
    // Moving the slider from code sends no scroll event, so the preview that a user's move would
    // start is called directly.
    dialog->PreviewPreset(4, true);

    Click(dialog->FindWindow(wxID_APPLY));
    EXPECT_TRUE(g_Conf->EnablePresets);
    EXPECT_EQ(4, g_Conf->PresetIndex);
    // The preset is applied to a fresh record of the test's own, and the parts compared below must
    // match it. The expected values thus follow the preset table without being repeated here.
    GuiConfig expected;
    ASSERT_TRUE(ApplyPreset(4, expected));
    EXPECT_EQ(expected.EmuOptions.Cpu, g_Conf->EmuOptions.Cpu);
    EXPECT_EQ(expected.EmuOptions.Gamefixes, g_Conf->EmuOptions.Gamefixes);
    EXPECT_EQ(expected.EnableGameFixes, g_Conf->EnableGameFixes);
    // A separate config object reads the file from disk, which shows that the Apply button also
    // saves and does not just change the record.
    wxFileConfig ui(wxEmptyString, wxEmptyString, GuiConfig::GetUiSettingsFilePath());
    EXPECT_EQ(L"enabled", ui.Read(L"/EnablePresets", wxEmptyString));
    EXPECT_EQ(4, ui.ReadLong(L"/PresetIndex", -1));
}

// ---- the GS page ----

TEST_F(EmulationSettingsTest, FrameSkipModesMapToTheirSwitches) {
    EmulationSettingsDialog* dialog = Open();
    FrameSkipPage& skip = Page<GsThreadOptionsPage>(dialog)->FrameSkip();
    // The switches before, the item they show, and the switches once that item is applied. The
    // active flag is an input as well, because "turbo only" leaves it as it was while the other
    // two modes force it off or on.
    struct Row {
        bool onLimit, onTurbo;
        int shown;
        bool activeBefore;
        // after applying the shown item
        bool onLimitAfter, onTurboAfter, activeAfter;
    };
    const Row rows[] = {
        {false, false, 0, true, false, false, false},
        {false, true, 1, true, false, true, true}, // turbo only keeps what is active
        {false, true, 1, false, false, true, false},
        {true, false, 2, false, true, true, true}, // a file's odd pair: constant skipping
        {true, true, 2, false, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        g_Conf->Framerate.SkipOnLimit = row.onLimit;
        g_Conf->Framerate.SkipOnTurbo = row.onTurbo;
        g_Conf->EmuOptions.GS.FrameSkipEnable = row.activeBefore;
        // The switches do not change between reload and apply, so the values checked afterwards
        // come from the shown item alone.
        skip.ReloadFromSettings();
        EXPECT_EQ(row.shown, skip.ModeGroup().GetSelection());
        skip.Apply();
        EXPECT_EQ(row.onLimitAfter, g_Conf->Framerate.SkipOnLimit);
        EXPECT_EQ(row.onTurboAfter, g_Conf->Framerate.SkipOnTurbo);
        EXPECT_EQ(row.activeAfter, g_Conf->EmuOptions.GS.FrameSkipEnable);
    }
    EXPECT_EQ(L"Constant skipping", skip.ModeGroup().GetButton(2)->GetLabel());
    EXPECT_EQ(L"wxSpinCtrl", skip.FramesToDraw().GetName());
}

TEST_F(EmulationSettingsTest, TheLimiterClampsScalarsAndShowsRatesItCannotEdit) {
    EmulationSettingsDialog* dialog = Open();
    FrameLimiterPage& limiter = Page<GsThreadOptionsPage>(dialog)->FrameLimiter();
    EXPECT_EQ(10, limiter.NominalSpin().GetMin());
    EXPECT_EQ(1, limiter.SlomoSpin().GetMin());
    EXPECT_EQ(10, limiter.TurboSpin().GetMin());
    EXPECT_EQ(1000, limiter.TurboSpin().GetMax());
    EXPECT_EQ(L"59.94", limiter.NtscBox().GetValue());
    EXPECT_EQ(L"50.00", limiter.PalBox().GetValue());
    EXPECT_FALSE(limiter.NtscBox().IsEnabled());

    // The spin control allows 1 but the stored scalar has a lower limit of 5, so the commit raises
    // it. The turbo value of 300 lies within the limits and is stored as it is.
    limiter.SlomoSpin().SetValue(1);
    limiter.TurboSpin().SetValue(300);
    ASSERT_TRUE(dialog->GetApplyGroup().CommitAll());
    EXPECT_EQ(5, g_Conf->Framerate.SlomoScalar.Raw);
    EXPECT_EQ(300, g_Conf->Framerate.TurboScalar.Raw);
    // Frame rates are stored in hundredths: the shown "59.94" becomes 5994 and "50.00" becomes
    // 5000. The boxes are read back even while they are disabled.
    EXPECT_EQ(5994, g_Conf->EmuOptions.GS.FramerateNTSC.Raw);
    EXPECT_EQ(5000, g_Conf->EmuOptions.GS.FrameratePAL.Raw);

    // A preview leaves the user's limiter switch alone; presets keep the box usable.
    limiter.DisableOption().SetValue(true);
    dialog->PreviewPreset(2, true);
    EXPECT_TRUE(limiter.DisableOption().GetValue());
    EXPECT_TRUE(limiter.DisableOption().IsEnabled());
    // The speeds are locked because the limiter is switched off, in contrast to the switch itself,
    // which presets leave usable.
    EXPECT_FALSE(limiter.TurboSpin().IsEnabled());
}

TEST_F(EmulationSettingsTest, AnUnparsableFrameRateRejectsTheApplyAndShowsTheGsPage) {
    EmulationSettingsDialog* dialog = Open();
    FrameLimiterPage& limiter = Page<GsThreadOptionsPage>(dialog)->FrameLimiter();
    // A valid change next to the bad one. It must not be stored either: the scalar is still 50 at
    // the end, so a rejected apply changes nothing in part.
    limiter.SlomoSpin().SetValue(70);
    limiter.NtscBox().ChangeValue(L"59,94x");
    dialog->GetListbook()->SetSelection(0);
    // The files are read directly, since SavedSettings would write them and hide an unwanted save.
    const std::string ui = ReadFileText(GuiConfig::GetUiSettingsFilePath());
    const std::string vm = ReadFileText(GuiConfig::GetVmSettingsFilePath());
    {
        // The error message is a modal dialog that the script does not list. It ends with Cancel
        // and its text is recorded, so the click returns without a user.
        UnlistedRecorder recorder;
        Click(dialog->FindWindow(wxID_OK));
        ASSERT_EQ(1u, unlistedTexts.size());
        EXPECT_TRUE(unlistedTexts[0].Contains(L"Settings must be valid floating point numerics."))
            << unlistedTexts[0];
    }
    EXPECT_TRUE(dialog->IsShown());
    // The first page was selected before the click, so the rejection itself must have brought the
    // failing page forward.
    EXPECT_EQ(L"GS", dialog->GetPageLabels()[dialog->GetListbook()->GetSelection()]);
    EXPECT_EQ(50, g_Conf->Framerate.SlomoScalar.Raw);
    EXPECT_EQ(ui, ReadFileText(GuiConfig::GetUiSettingsFilePath()));
    EXPECT_EQ(vm, ReadFileText(GuiConfig::GetVmSettingsFilePath()));
}

// ---- the GS window page ----

TEST(WindowDimension, TheWholeTextMustBeADecimalInt32) {
    struct Case {
        const wxChar* text;
        bool accepted;
        int value;
    };
    // White space and a sign are accepted in front of the digits but nothing may follow them. The
    // last values that fit a 32-bit int are taken, and one step beyond in either direction is
    // refused rather than wrapped or cut to the limit.
    const Case cases[] = {
        {L"800", true, 800},
        {L"800 ", false, 0},
        {L"8OO", false, 0},
        {L"  800", true, 800},
        {L"+800", true, 800},
        {L"-100", true, -100},
        {L"", false, 0},
        {L" ", false, 0},
        {L"+", false, 0},
        {L"2147483647", true, INT_MAX},
        {L"2147483648", false, 0},
        {L"-2147483648", true, INT_MIN},
        {L"-2147483649", false, 0},
        {L"99999999999999999999", false, 0},
        {L"0x20", false, 0},
    };
    for (const Case& c : cases) {
        // The number starts at 12345 so that a refused text can be seen to leave the caller's
        // value alone.
        int value = 12345;
        EXPECT_EQ(c.accepted, ParseWindowDimension(c.text, value)) << c.text;
        EXPECT_EQ(c.accepted ? c.value : 12345, value) << c.text;
    }
}

TEST_F(EmulationSettingsTest, TheWindowPageStoresAspectsByNameAndKeepsVsyncForPresets) {
    g_Conf->GSWindow.AspectRatio = AspectRatio_16_9;
    EmulationSettingsDialog* dialog = Open();
    GsWindowOptionsPage* page = Page<GsWindowOptionsPage>(dialog);
    ASSERT_TRUE(page);
    EXPECT_EQ(L"comboBox", page->AspectRatioChoice().GetName());
    EXPECT_EQ(L"Widescreen (16:9)", page->AspectRatioChoice().GetStringSelection());
    EXPECT_EQ(L"640", page->WidthBox().GetValue());
    EXPECT_EQ(L"480", page->HeightBox().GetValue());
    // Nothing to switch on this system: shown as unavailable.
    EXPECT_FALSE(page->ExclusiveOption().IsEnabled());
    EXPECT_FALSE(page->ExclusiveOption().GetValue());

    page->AspectRatioChoice().SetSelection(0);
    // Both entries are valid but unusual. The file must hold the parsed numbers, "800,600", and
    // not the text as typed.
    page->WidthBox().ChangeValue(L"+800");
    page->HeightBox().ChangeValue(L"  600");
    ASSERT_TRUE(dialog->GetApplyGroup().CommitAll());
    GuiConfig_SaveAll();
    wxFileConfig ui(wxEmptyString, wxEmptyString, GuiConfig::GetUiSettingsFilePath());
    EXPECT_EQ(L"Stretch", ui.Read(L"/GSWindow/AspectRatio", wxEmptyString));
    EXPECT_EQ(L"800,600", ui.Read(L"/GSWindow/WindowSize", wxEmptyString));

    // A preview changes only whether vsync can be edited; the user's entries stay.
    page->WidthBox().ChangeValue(L"1024");
    // Both controls now differ from the stored settings. A preview that reloaded the page would
    // lose the entries.
    page->VsyncOption().SetValue(true);
    dialog->PreviewPreset(3, true);
    EXPECT_FALSE(page->VsyncOption().IsEnabled());
    EXPECT_TRUE(page->VsyncOption().GetValue());
    EXPECT_TRUE(page->HeightBox().IsEnabled());
    EXPECT_EQ(L"1024", page->WidthBox().GetValue());
    dialog->PreviewPreset(3, false);
    EXPECT_TRUE(page->VsyncOption().IsEnabled());
}

TEST_F(EmulationSettingsTest, ATypedNonNumericWidthIsRejectedOnTheWindowPage) {
    // The dialog opens on another page, so it takes the event below to bring up the window page.
    // That event names the page by its label, and the wait is needed because a hidden field cannot
    // take the focus.
    g_Conf->SysSettingsTabName = L"Game Fixes";
    GuiConfig_SaveAll();
    EmulationSettingsDialog* dialog = Open();
    GsWindowOptionsPage* page = Page<GsWindowOptionsPage>(dialog);
    wxCommandEvent select(SelectPageEvent);
    select.SetString(L"GS Window");
    dialog->GetEventHandler()->ProcessEvent(select);
    ASSERT_TRUE(RunLoopUntil([&] { return page->WidthBox().IsShownOnScreen(); }));

    const std::string ui = ReadFileText(GuiConfig::GetUiSettingsFilePath());
    const std::string vm = ReadFileText(GuiConfig::GetVmSettingsFilePath());
    page->WidthBox().SetFocus();
    ASSERT_TRUE(RunLoopUntil([&] { return page->WidthBox().HasFocus(); }));
    // With the old text selected, the typed characters replace "640" and are not added to it.
    page->WidthBox().SelectAll();
    wxUIActionSimulator sim;
    // Two letters O after the 8, not zeros. The keys pass through the event queue, so the test
    // waits for the full text before it goes on.
    sim.Text("8OO");
    ASSERT_TRUE(RunLoopUntil([&] { return page->WidthBox().GetValue() == L"8OO"; }));
    // Away from the page, so that the rejection has to bring it back.
    dialog->GetListbook()->SetSelection(0);

    {
        UnlistedRecorder recorder;
        // The pointer click is also delivered through the event queue, so the message may not have
        // come up when this call returns. The next line waits for it.
        ASSERT_TRUE(ClickWithPointer(dialog->FindWindow(wxID_OK)));
        ASSERT_TRUE(RunLoopUntil([] { return !unlistedTexts.empty(); }));
        EXPECT_TRUE(unlistedTexts[0].Contains(
            L"Invalid window dimensions specified: Size cannot contain non-numeric digits! >_<"))
            << unlistedTexts[0];
    }
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(L"GS Window", dialog->GetPageLabels()[dialog->GetListbook()->GetSelection()]);
    EXPECT_EQ(wxSize(640, 480), g_Conf->GSWindow.WindowSize);
    EXPECT_EQ(ui, ReadFileText(GuiConfig::GetUiSettingsFilePath()));
    EXPECT_EQ(vm, ReadFileText(GuiConfig::GetVmSettingsFilePath()));
}

// ---- speedhacks ----

TEST_F(EmulationSettingsTest, SpeedhackSlidersShowTheirPositionsText) {
    g_Conf->EnableSpeedHacks = true;
    g_Conf->EmuOptions.Speedhacks.EECycleRate = 2;
    g_Conf->EmuOptions.Speedhacks.VUCycleSteal = 1;
    EmulationSettingsDialog* dialog = Open();
    SpeedhackPage* page = Page<SpeedhackPage>(dialog);
    ASSERT_TRUE(page);
    // The EE slider starts at 1 while the stored rate starts at 0: rate 2 shows as 3, and position
    // 1 is stored as 0 below. The VU slider has no such offset, so its 1 stays 1 both ways.
    EXPECT_EQ(3, page->EeSlider().GetValue());
    EXPECT_TRUE(
        page->EeLabel().GetLabel().StartsWith(L"3 - Reduces the EE's cyclerate by about 50%"));
    EXPECT_TRUE(page->VuLabel().GetLabel().StartsWith(L"1 - Mild VU Cycle Stealing."));
    EXPECT_EQ(wxColour(L"Red"), page->EeLabel().GetForegroundColour());

    page->EeSlider().SetValue(1);
    page->Apply();
    EXPECT_EQ(0, g_Conf->EmuOptions.Speedhacks.EECycleRate);
    EXPECT_EQ(1, g_Conf->EmuOptions.Speedhacks.VUCycleSteal);
}

TEST_F(EmulationSettingsTest, SpeedhackDefaultsAreShownAndStoredOnlyOnApply) {
    g_Conf->EnableSpeedHacks = true;
    // The stored hacks share no bit with the 0x0E expected after Apply. The defaults must
    // therefore clear the bits that were set and set the ones that were not.
    g_Conf->EmuOptions.Speedhacks.bitset = 0x31;
    g_Conf->EmuOptions.Speedhacks.EECycleRate = 2;
    g_Conf->EmuOptions.Speedhacks.VUCycleSteal = 3;
    AppOverrides.DisableSpeedhacks = true;
    ScriptedAnswers answers(L"Config Overrides Warning=5100");
    EmulationSettingsDialog* dialog = Open();
    SpeedhackPage* page = Page<SpeedhackPage>(dialog);
    const std::string before = SavedSettings();

    Click(page->FindWindow(wxID_DEFAULT));
    EXPECT_TRUE(page->MasterSwitch().GetValue());
    EXPECT_TRUE(page->IntcStat().GetValue());
    EXPECT_TRUE(page->WaitLoop().GetValue());
    EXPECT_TRUE(page->VuFlagHack().GetValue());
    EXPECT_FALSE(page->FastCdvd().GetValue());
    EXPECT_FALSE(page->VuBlockHack().GetValue());
    EXPECT_FALSE(page->VuMinMax().GetValue());
    // Position 1 on the EE slider is rate 0, so both sliders are back at no change.
    EXPECT_EQ(1, page->EeSlider().GetValue());
    EXPECT_EQ(0, page->VuSlider().GetValue());
    EXPECT_EQ(before, SavedSettings());

    // The switch off: both columns at once, the button included.
    page->MasterSwitch().SetValue(false);
    wxCommandEvent toggled(wxEVT_CHECKBOX, page->MasterSwitch().GetCheckbox().GetId());
    toggled.SetEventObject(&page->MasterSwitch().GetCheckbox());
    page->MasterSwitch().GetCheckbox().GetEventHandler()->ProcessEvent(toggled);
    EXPECT_FALSE(page->LeftColumn().IsEnabled());
    EXPECT_FALSE(page->RightColumn().IsEnabled());
    EXPECT_FALSE(page->FindWindow(wxID_DEFAULT)->IsEnabled());

    Click(dialog->FindWindow(wxID_APPLY));
    // The restored hacks are stored although the master switch is off: the switch is kept apart
    // and does not clear them.
    EXPECT_EQ(0x0Eu, g_Conf->EmuOptions.Speedhacks.bitset);
    EXPECT_FALSE(g_Conf->EnableSpeedHacks);
    // The stored hacks count again; the notice has nothing left to warn about.
    EXPECT_FALSE(AppOverrides.DisableSpeedhacks);
    // Created after the dialog's own notice has had its chance, so an empty list speaks for the
    // call below alone.
    UnlistedRecorder recorder;
    ShowSysConfigOverridesNotice();
    EXPECT_TRUE(unlistedTitles.empty());
}

TEST_F(EmulationSettingsTest, APageStepMovesTheSliderOnePositionWithinItsRange) {
    g_Conf->EnableSpeedHacks = true;
    g_Conf->SysSettingsTabName = L"Speedhacks";
    g_Conf->EmuOptions.Speedhacks.VUCycleSteal = 1;
    EmulationSettingsDialog* dialog = Open();
    SpeedhackPage* page = Page<SpeedhackPage>(dialog);
    wxSlider& slider = page->VuSlider();
    ASSERT_TRUE(RunLoopUntil([&] { return slider.IsShownOnScreen(); }));
    slider.SetFocus();
    ASSERT_TRUE(RunLoopUntil([&] { return slider.HasFocus(); }));
    wxUIActionSimulator sim;
    // Counted after the toolkit has moved the thumb: one position per step, not two.
    int steps = 0;
    // Skip passes the event on to the other handlers, without which the page would not update the
    // label that the test reads.
    slider.Bind(wxEVT_SCROLL_CHANGED, [&](wxScrollEvent& evt) {
        ++steps;
        evt.Skip();
    });
    sim.Char(WXK_PAGEDOWN);
    ASSERT_TRUE(RunLoopUntil([&] { return steps == 1; }));
    EXPECT_EQ(2, slider.GetValue());
    EXPECT_TRUE(page->VuLabel().GetLabel().StartsWith(L"2 - Moderate VU Cycle Stealing."));

    sim.Char(WXK_PAGEDOWN);
    ASSERT_TRUE(RunLoopUntil([&] { return steps == 2; }));
    EXPECT_EQ(3, slider.GetValue());
    // At the maximum the step leaves it there; the step back after it shows it was taken.
    sim.Char(WXK_PAGEDOWN);
    // The expected path is 3, 3, 2. A step taken at the maximum might produce no event to wait
    // for, so the step back serves as the signal that both keys have been handled.
    sim.Char(WXK_PAGEUP);
    ASSERT_TRUE(RunLoopUntil([&] { return slider.GetValue() == 2; }));
    // The label follows the slider's scroll event, which may come after the value moved.
    EXPECT_TRUE(RunLoopUntil([&] {
        return page->VuLabel().GetLabel().StartsWith(L"2 - Moderate VU Cycle Stealing.");
    }));
    EXPECT_EQ(2, slider.GetValue());
}

// ---- the overrides notice ----

TEST_F(EmulationSettingsTest, TheOverridesNoticeFollowsTheDialogUnlessSilenced) {
    UnlistedRecorder recorder;
    ShowSysConfigOverridesNotice();
    EXPECT_TRUE(unlistedTitles.empty()) << "no override, no notice";

    AppOverrides.DisableSpeedhacks = true;
    Open();
    // The notice comes after the dialog has opened, so the loop has to run until it appears.
    // Having no scripted answer, it ends with Cancel and is recorded.
    EXPECT_TRUE(RunLoopUntil([] { return !unlistedTitles.empty(); }));
    ASSERT_EQ(1u, unlistedTitles.size());
    EXPECT_EQ(L"Config Overrides Warning", unlistedTitles[0]);
    // The opener returns a dialog that is still open, so the first one has to be gone before the
    // silenced case can start from a real opening.
    DestroyDialog();

    unlistedTitles.clear();
    // The entry that a user's "do not show again" would leave for this popup, written here by
    // hand.
    GetAppConfig()->Write(L"/PopupDisablers/Dialog.SysConfig.Overrides", L"DISABLED,OK");
    Open();
    EXPECT_TRUE(unlistedTitles.empty());
}

// ---- a user's run ----

TEST_F(EmulationSettingsTest, AUserSetsTheVuRoundModeWithClicks) {
    // Chop, with denormals-are-zero and flush-to-zero off in the file.
    g_Conf->EmuOptions.Cpu.sseVUMXCSR = 0x7F80;
    g_Conf->SysSettingsTabName = L"EE/IOP";
    GuiConfig_SaveAll();

    EmulationSettingsDialog* dialog = Open();
    // A second opening must give the same dialog. The count of top-level windows by name then
    // shows that no hidden second one was made.
    EXPECT_EQ(dialog, Open());
    int named = 0;
    for (wxWindow* top : wxTopLevelWindows)
        named += top->GetName() == L"Dialog:CoreSettings";
    EXPECT_EQ(1, named);
    EXPECT_EQ(FormatWithAppName(L"Emulation Settings - %s"), dialog->GetTitle());
    EXPECT_GE(dialog->GetMinWidth(), 580);

    wxListView* list = dialog->GetListbook()->GetListView();
    const int vus = 1;
    EXPECT_EQ(L"VUs", dialog->GetPageLabels()[vus]);
    wxRect item;
    ASSERT_TRUE(RunLoopUntil([&] { return list->IsShownOnScreen(); }));
    // The pages are chosen from a list, so the pointer aims at the middle of the entry. The
    // rectangle is meaningful only once the list is on the screen, hence the wait before it.
    ASSERT_TRUE(list->GetItemRect(vus, item));
    ASSERT_TRUE(ClickWithPointer(list, wxPoint(item.x + item.width / 2, item.y + item.height / 2)));
    ASSERT_TRUE(RunLoopUntil([&] { return dialog->GetListbook()->GetSelection() == vus; }));

    AdvancedOptionsVU& vu = Page<VuCpuPage>(dialog)->Advanced();
    // The file starts with round mode 3. Clicking the first button must bring it to 0 in the saved
    // file.
    ASSERT_TRUE(ClickWithPointer(vu.RoundModeGroup().GetButton(0)));
    ASSERT_TRUE(RunLoopUntil([&] { return vu.RoundModeGroup().GetSelection() == 0; }));
    ASSERT_TRUE(ClickWithPointer(dialog->FindWindow(wxID_OK)));
    ASSERT_TRUE(RunLoopUntil([&] { return !dialog->IsShown(); }));

    wxFileConfig vm(wxEmptyString, wxEmptyString, GuiConfig::GetVmSettingsFilePath());
    EXPECT_EQ(0, vm.ReadLong(L"/EmuCore/CPU/VU.Roundmode", -1));
    // The file had both switches off and the user did not touch them. Applying the page turns them
    // on, as in the round mode test above.
    EXPECT_EQ(L"enabled", vm.Read(L"/EmuCore/CPU/VU.DenormalsAreZero", wxEmptyString));
    EXPECT_EQ(L"enabled", vm.Read(L"/EmuCore/CPU/VU.FlushToZero", wxEmptyString));
    // Closing with OK also remembers the page that was open, so the next dialog starts there.
    EXPECT_EQ(L"VUs", g_Conf->SysSettingsTabName);
}

TEST_F(EmulationSettingsTest, TheScreenshotButtonSavesEachPage) {
    EmulationSettingsDialog* dialog = Open();
    // The build tree's screenshot folder, beside this program's own.
    wxFileName where(wxStandardPaths::Get().GetExecutablePath());
    where.RemoveLastDir();
    const wxString folder = where.GetPath() + L"/gui-screenshots/EmulationSettingsDialog";
    ASSERT_TRUE(wxFileName::Mkdir(folder, 0755, wxPATH_MKDIR_FULL));
    for (size_t i = 0; i < dialog->GetPageLabels().size(); ++i) {
        dialog->GetListbook()->SetSelection(i);
        // The picture is taken from what is on the screen, so the newly selected page has to be
        // drawn before the button is clicked.
        ASSERT_TRUE(WaitUntilDrawn(dialog));
        const wxString path = folder + L"/" + dialog->ScreenshotDefaultName();
        // A picture left by an earlier run would satisfy the check below, so it is removed first.
        if (wxFileExists(path)) wxRemoveFile(path);
        // The file dialog is answered with this path. The answer is built anew in each pass,
        // because the default name is asked for after the page has been selected.
        ScriptedAnswers answers(L"FileDialog=" + path);
        Click(dialog->FindWindow(wxID_SAVE));
        EXPECT_TRUE(RunLoopUntil([&] { return FileExists(path); })) << path;
    }
}

} // namespace
