// The trace-log settings on the real toolkit: where each source's box lands, what OK writes
// (nothing unless something was clicked; then the master switch, bits 0 to 3 of both
// groups and the sources' flags), the switches that disable what they head, and the
// sources' keys in the UI settings file.

#include "GuiInput.h"
#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include "AppBoot.h"
#include "AppConfig.h"
#include "CheckOptions.h"
#include "TextLabels.h"
#include "TraceLogPage.h"

#include "System/TraceLog.h"

#include <wx/checkbox.h>
#include <wx/statline.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {




// The trace sources (the five console sources come first in the list).
std::vector<TraceLogSource*> PageSources() {
    std::vector<TraceLogSource*> sources;
    // The list ends with a null pointer. The start at 5 relies on the console sources coming first
    // and on there being five of them; another one added there must change this number.
    for (TraceLogSource* const* src = GetAllTraceLogSources() + 5; *src; ++src)
        sources.push_back(*src);
    return sources;
}

// The same key the settings file uses. A source with an empty category gives a key that starts
// with the dot, such as ".SIF".
wxString KeyOf(const TraceLogSource& source) {
    return source.GetCategory() + L"." + source.GetShortName();
}

// The page's controls as the window tree holds them: every source box by the box it sits
// in ("Misc", "EE General", "EE Disasm", ...).
struct Page {
    // These pointers, and those in the maps below, belong to the window tree and are valid until
    // the dialog is destroyed with this object.
    TraceLoggingDialog* dialog = nullptr;
    TraceLogPage* page = nullptr;
    kxCheckOption* master = nullptr;
    std::map<wxString, CheckBoxFrame*> frames; // "EE", "EE Disasm", ...
    std::map<wxString, std::vector<kxCheckOption*>> boxes;

    Page() {
        dialog = OpenTraceLoggingDialog(nullptr);
        // Lets the events queued by the opening run before the window tree is read.
        RunPendingEvents();
        // Leaves page null when the dialog has no such child; the tests assert on it before they
        // go on.
        for (wxWindow* child : dialog->GetChildren())
            if ((page = dynamic_cast<TraceLogPage*>(child))) break;
        if (!page) return;
        for (wxWindow* child : page->GetChildren()) {
            if (kxCheckOption* option = dynamic_cast<kxCheckOption*>(child)) {
                // The master switch is told from the other boxes by its label alone. An option
                // that sits directly on the page under another label counts as "Misc".
                if (option->GetCheckbox().GetLabel() == L"Enable Trace Logging")
                    master = option;
                else
                    boxes[L"Misc"].push_back(option);
            }
            if (TraceLogGroupPanel* group = dynamic_cast<TraceLogGroupPanel*>(child))
                AddGroup(*group);
        }
    }
    ~Page() {
        // EXPECT, because ASSERT returns from the function and cannot be used in a destructor. The
        // dialog still exists after an OK, which just hides it.
        EXPECT_TRUE(DestroyAndWait(dialog));
    }
    void AddGroup(TraceLogGroupPanel& group) {
        // The first word of the group's label is its name, and it starts the names of the boxes
        // inside it.
        const wxString name = group.GetCheckbox().GetLabel().BeforeFirst(L' ');
        frames[name] = &group;
        for (wxWindow* child : group.GetChildren()) {
            // An option directly in the group goes to "EE General" or "IOP General"; one inside a
            // sub-frame goes under the group's name and the frame's label, such as "EE Disasm".
            if (kxCheckOption* option = dynamic_cast<kxCheckOption*>(child))
                boxes[name + L" General"].push_back(option);
            else if (CheckBoxFrame* sub = dynamic_cast<CheckBoxFrame*>(child)) {
                const wxString subName = name + L" " + sub->GetCheckbox().GetLabel();
                frames[subName] = sub;
                for (wxWindow* inner : sub->GetChildren())
                    if (kxCheckOption* option = dynamic_cast<kxCheckOption*>(inner))
                        boxes[subName].push_back(option);
            }
        }
    }
    // The box is needed because labels repeat: "Bios" is in both General boxes and "Counters" in
    // both Events boxes. An unknown box name is added to the map as an empty list and gives null.
    kxCheckOption* Find(const wxString& box, const wxString& label) {
        for (kxCheckOption* option : boxes[box])
            if (option->GetCheckbox().GetLabel() == label) return option;
        return nullptr;
    }
    void Ok() { Click(dialog->FindWindow(wxID_OK)); }
};

class TraceLogSettingsTest : public ::testing::Test {
protected:
    // The sources' flags belong to the whole process and not to the settings home, so they are
    // saved here for TearDown to put back.
    void SetUp() override {
        for (TraceLogSource* source : PageSources())
            saved.push_back(source->Enabled);
        InitSettingsFiles(false);
        // Puts both settings files on disk, so a test can read them before it has changed a thing.
        GuiConfig_SaveAll();
    }
    void TearDown() override {
        std::vector<TraceLogSource*> sources = PageSources();
        // PageSources walks the same list in the same order each time, so an index finds the flag
        // saved for that source.
        for (size_t i = 0; i < sources.size(); ++i)
            sources[i]->Enabled = saved[i];
    }
    // Reads the file anew at each call, so the tests compare what was written and not what the
    // program holds in memory.
    IniGroups UiIni() const {
        return ParseIniText(ReadFileText(GuiConfig::GetUiSettingsFilePath()));
    }
    IniGroups VmIni() const {
        return ParseIniText(ReadFileText(GuiConfig::GetVmSettingsFilePath()));
    }

    // As a member it exists before SetUp writes the settings and goes away after TearDown.
    SettingsHome home;
    std::vector<bool> saved;
};

TEST_F(TraceLogSettingsTest, EverySourceHasItsBoxInTheBoxItsCategoryNames) {
    // The keys are compared letter by letter, so EE's "DmaCtrl" and IOP's "DmaCrl" must stay spelt
    // as they are.
    struct Row {
        const wxChar* key;
        const wxChar* label;
        const wxChar* box;
    } const table[] = {
        {L".SIF", L"SIF (EE <-> IOP)", L"Misc"},
        {L"EE.Bios", L"Bios", L"EE General"},
        {L"EE.Memory", L"Memory", L"EE General"},
        {L"EE.Disasm.R5900", L"R5900 Core", L"EE Disasm"},
        {L"EE.Disasm.COP0", L"COP0", L"EE Disasm"},
        {L"EE.Disasm.FPU", L"COP1/FPU", L"EE Disasm"},
        {L"EE.Disasm.VUmacro", L"COP2/VUmacro", L"EE Disasm"},
        {L"EE.Disasm.Cache", L"Cache", L"EE Disasm"},
        {L"EE.Registers.HwRegs", L"Hardware Regs", L"EE Registers"},
        {L"EE.Registers.UnknownRegs", L"Unknown Regs", L"EE Registers"},
        {L"EE.Registers.DmaRegs", L"DMA Regs", L"EE Registers"},
        {L"EE.Registers.IPU", L"IPU", L"EE Registers"},
        {L"EE.GIFtags", L"GIFtags", L"EE General"},
        {L"EE.VIFcodes", L"VIFcodes", L"EE General"},
        {L"EE.MSKPATH3", L"MSKPATH3", L"EE General"},
        {L"EE.Events.DmaCtrl", L"DMA Controller", L"EE Events"},
        {L"EE.Events.Counters", L"Counters", L"EE Events"},
        {L"EE.Events.MFIFO", L"Scratchpad MFIFO", L"EE Events"},
        {L"EE.Events.VIF", L"VIF", L"EE Events"},
        {L"EE.Events.GIF", L"GIF", L"EE Events"},
        {L"IOP.Bios", L"Bios", L"IOP General"},
        {L"IOP.Memorycards", L"Memorycards", L"IOP General"},
        {L"IOP.Pad", L"Pad", L"IOP General"},
        {L"IOP.Disasm.R3000A", L"R3000A Core", L"IOP Disasm"},
        {L"IOP.Disasm.COP2/GPU", L"COP2", L"IOP Disasm"},
        {L"IOP.Disasm.Memory", L"Memory", L"IOP Disasm"},
        {L"IOP.Registers.HwRegs", L"Hardware Regs", L"IOP Registers"},
        {L"IOP.Registers.UnknownRegs", L"Unknown Regs", L"IOP Registers"},
        {L"IOP.Registers.DmaRegs", L"DMA Regs", L"IOP Registers"},
        {L"IOP.Events.DmaCrl", L"DMA Controller", L"IOP Events"},
        {L"IOP.Events.Counters", L"Counters", L"IOP Events"},
        {L"IOP.Events.CDVD", L"CDVD", L"IOP Events"},
    };
    Page page;
    ASSERT_TRUE(page.page && page.master);
    EXPECT_EQ(L"Dialog:TraceLogSettings", page.dialog->GetName());
    EXPECT_EQ(L"Trace Logging", page.dialog->GetTitle());
    EXPECT_GE(page.dialog->GetMinWidth(), 720);

    const std::vector<TraceLogSource*> sources = PageSources();
    // As many as the table has rows, so a new source fails here until it gets a row.
    ASSERT_EQ(32u, sources.size());
    for (const Row& row : table) {
        const TraceLogSource* source = nullptr;
        for (TraceLogSource* candidate : sources)
            if (KeyOf(*candidate) == row.key) source = candidate;
        ASSERT_TRUE(source) << row.key;
        EXPECT_EQ(row.label, source->GetName()) << row.key;
        kxCheckOption* option = page.Find(row.box, row.label);
        ASSERT_TRUE(option) << row.key;
        if (source->HasDescription()) {
            EXPECT_NE(L"", option->GetCheckbox().GetToolTipText()) << row.key;
        }
    }
    // The search above proves that a box is present; these counts, 32 in all, prove that no box is
    // there twice or in a wrong place as well.
    const std::map<wxString, size_t> counts = {
        {L"Misc", 1},         {L"EE General", 5},    {L"EE Disasm", 5},
        {L"EE Registers", 4}, {L"EE Events", 5},     {L"IOP General", 3},
        {L"IOP Disasm", 3},   {L"IOP Registers", 3}, {L"IOP Events", 3},
    };
    for (const auto& count : counts)
        EXPECT_EQ(count.second, page.boxes[count.first].size()) << count.first;

    EXPECT_GE(page.frames[L"EE"]->GetMinWidth(), 300);
    EXPECT_GE(page.frames[L"IOP"]->GetMinWidth(), 280);
    EXPECT_EQ(L"Trace logs are all written to emuLog.txt.  Toggle trace logging at any time "
              L"using F10.",
              page.master->GetSubText()->GetLabel().Strip(wxString::both));
    EXPECT_NE(wxNOT_FOUND, page.master->GetCheckbox().GetToolTipText().Find(L"FPS"));
    EXPECT_TRUE(dynamic_cast<wxStaticLine*>(page.page->FindWindow(L"staticLine")));
    EXPECT_EQ(FormatWithAppName(L"%s").Lower() + L"_TraceLogSettings.png",
              page.dialog->ScreenshotDefaultName());
    // The screenshot is taken for its folder, where the dialog's own picture is then saved.
    const wxString folder = wxFileName(Screenshot(L"TraceLogSettings")).GetPath();
    ASSERT_FALSE(folder.empty());
    const wxString path = folder + L"/" + page.dialog->ScreenshotDefaultName();
    // Must be in place before the click, as the file dialog that the click opens takes its answer
    // from here.
    ScriptedAnswers answers(L"FileDialog=" + path);
    Click(page.dialog->FindWindow(wxID_SAVE));
    EXPECT_TRUE(RunLoopUntil([&] { return FileExists(path); }));
}

TEST_F(TraceLogSettingsTest, OkWithoutAClickWritesNothing) {
    Page page;
    ASSERT_TRUE(page.page);
    // What the settings and the sources hold now differs from what the page shows; an OK
    // that wrote the boxes would put the page's back.
    EmuCoreConfig::TraceLogFilters& trace = g_Conf->EmuOptions.Trace;
    trace.Enabled = true;
    trace.EE.bitset = 0xFFFFFFFF;
    trace.IOP.bitset = 0x0000000A;
    SysTrace.IOP.CDVD.Enabled = true;
    // Brings the files in line with the changed values, so the comparison below starts from a
    // state that the page does not show.
    GuiConfig_SaveAll();
    const IniGroups vmBefore = VmIni();
    const IniGroups uiBefore = UiIni();
    // Makes sure that the groups exist: at() would throw without them.
    ASSERT_EQ(1u, vmBefore.count("EmuCore/TraceLog"));
    ASSERT_EQ(1u, uiBefore.count("TraceLogSources"));

    page.Ok();
    EXPECT_FALSE(page.dialog->IsShown());
    EXPECT_EQ(vmBefore.at("EmuCore/TraceLog"), VmIni()["EmuCore/TraceLog"]);
    EXPECT_EQ(uiBefore.at("TraceLogSources"), UiIni()["TraceLogSources"]);
    EXPECT_TRUE(SysTrace.IOP.CDVD.Enabled);
}

TEST_F(TraceLogSettingsTest, OneClickedSourceWritesTheSwitchesAndKeepsTheHighBits) {
    // A reference to the live settings, so the checks after OK see what the page applied.
    EmuCoreConfig::TraceLogFilters& trace = g_Conf->EmuOptions.Trace;
    trace.Enabled = true;
    trace.EE.bitset = 0xFFFFFFF0 | 0x1;        // the group, no sub-group
    trace.IOP.bitset = 0xFFFFFFF0 | 0x2 | 0x8; // sub-groups without the group
    GuiConfig_SaveAll();
    Page page;
    ASSERT_TRUE(page.page);
    EXPECT_TRUE(page.master->GetValue());
    EXPECT_TRUE(page.frames[L"EE"]->GetValue());
    EXPECT_FALSE(page.frames[L"EE Disasm"]->GetValue());
    // 0x2 stands for Disasm, 0x4 for Registers and 0x8 for Events. A sub-group's box shows its own
    // bit even while the group's bit 0 is off, as here.
    EXPECT_TRUE(page.frames[L"IOP Disasm"]->GetValue());
    EXPECT_FALSE(page.frames[L"IOP Registers"]->GetValue());
    EXPECT_TRUE(page.frames[L"IOP Events"]->GetValue());

    // Changed behind the page's back: the apply puts the boxes' bits back, the others stay.
    trace.Enabled = false;
    trace.EE.bitset = 0x0000000E;
    trace.IOP.bitset = 0xFFFFFFF5;

    kxCheckOption* bios = page.Find(L"EE General", L"Bios");
    ASSERT_TRUE(bios);
    // A real click, since OK writes nothing unless a box was clicked. The one click is enough to
    // apply the whole page.
    ASSERT_TRUE(ClickWithPointer(&bios->GetCheckbox()));
    ASSERT_TRUE(RunLoopUntil([&] { return bios->GetValue(); }));
    page.Ok();
    EXPECT_FALSE(page.dialog->IsShown());

    EXPECT_TRUE(trace.Enabled);
    // The high bits come from the current 0x0000000E, where they are zero, and the low four from
    // the boxes, which show just the group: 0x1.
    EXPECT_EQ(0x00000001u, trace.EE.bitset);
    // The high bits of 0xFFFFFFF5 stay and its low four, 0x5, give way to the boxes' 0xA.
    EXPECT_EQ(0xFFFFFFFAu, trace.IOP.bitset);
    EXPECT_TRUE(SysTrace.EE.Bios.Enabled);
    IniGroups vm = VmIni();
    EXPECT_EQ("enabled", vm["EmuCore/TraceLog"]["Enabled"]);
    EXPECT_EQ("1", vm["EmuCore/TraceLog"]["EE.bitset"]);
    // The file holds the bits as a signed number: 0xFFFFFFFA is written as -6.
    EXPECT_EQ(std::to_string(int(0xFFFFFFFAu)), vm["EmuCore/TraceLog"]["IOP.bitset"]);
    EXPECT_EQ("enabled", UiIni()["TraceLogSources"]["EE.Bios"]);
}

TEST_F(TraceLogSettingsTest, SwitchesDisableWhatTheyHead) {
    g_Conf->EmuOptions.Trace.Enabled = true;
    // Bit 0 and the three sub-group bits are all set, so a control found disabled later was
    // disabled by a click.
    g_Conf->EmuOptions.Trace.EE.bitset = 0xF;
    g_Conf->EmuOptions.Trace.IOP.bitset = 0xF;
    Page page;
    ASSERT_TRUE(page.page && page.master);
    EXPECT_TRUE(page.frames[L"EE"]->IsEnabled());
    EXPECT_TRUE(page.frames[L"IOP"]->IsEnabled());

    ASSERT_TRUE(ClickWithPointer(&page.master->GetCheckbox()));
    // The click arrives through the event loop, so the test waits for EE; IOP must have changed in
    // the same step.
    ASSERT_TRUE(RunLoopUntil([&] { return !page.frames[L"EE"]->IsEnabled(); }));
    EXPECT_FALSE(page.frames[L"IOP"]->IsEnabled());
    ASSERT_TRUE(ClickWithPointer(&page.master->GetCheckbox()));
    ASSERT_TRUE(RunLoopUntil([&] { return page.frames[L"EE"]->IsEnabled(); }));
    EXPECT_TRUE(page.frames[L"IOP"]->IsEnabled());

    CheckBoxFrame* disasm = page.frames[L"EE Disasm"];
    ASSERT_TRUE(ClickWithPointer(&disasm->GetCheckbox()));
    ASSERT_TRUE(RunLoopUntil([&] { return !disasm->GetValue(); }));
    for (kxCheckOption* option : page.boxes[L"EE Disasm"])
        EXPECT_FALSE(option->IsEnabled()) << option->GetCheckbox().GetLabel();
    // A sibling sub-group must not follow the switch of the one that was turned off.
    for (kxCheckOption* option : page.boxes[L"EE Events"])
        EXPECT_TRUE(option->IsEnabled()) << option->GetCheckbox().GetLabel();
}

TEST_F(TraceLogSettingsTest, TheSourcesKeysReadBackAsWritten) {
    std::vector<TraceLogSource*> sources = PageSources();
    // A mixed pattern, so that a load that shifts the flags or gives them all one value fails.
    for (size_t i = 0; i < sources.size(); ++i)
        sources[i]->Enabled = i % 3 == 0;
    // These three have the unusual keys that are looked up in the file below, so they are on
    // whatever the pattern gave them.
    SysTrace.SIF.Enabled = true;
    SysTrace.IOP.COP2.Enabled = true;
    SysTrace.IOP.DMAC.Enabled = true;
    // Copied after the three lines above, so it holds the values that are really saved.
    std::vector<bool> written;
    for (TraceLogSource* source : sources)
        written.push_back(source->Enabled);
    GuiConfig_SaveAll();

    // Cleared before the load, so a flag found on afterwards can have come from the file alone.
    for (TraceLogSource* source : sources)
        source->Enabled = false;
    AppLoadUiSettings();
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(written[i], sources[i]->Enabled) << KeyOf(*sources[i]);

    IniGroups ui = UiIni();
    EXPECT_EQ("enabled", ui["TraceLogSources"][".SIF"]);
    EXPECT_EQ("enabled", ui["TraceLogSources"]["IOP.Events.DmaCrl"]);
    // The "/" of the key is a group separator to the file configuration.
    EXPECT_EQ("enabled", ui["TraceLogSources/IOP.Disasm.COP2"]["GPU"]);
    // The program log's own sources stay out of this group.
    EXPECT_EQ(32u, ui["TraceLogSources"].size() + ui["TraceLogSources/IOP.Disasm.COP2"].size());
}

} // namespace
