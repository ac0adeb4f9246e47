// The components selector on the real toolkit: the plugin lists filled by the worker from
// libraries built here, the Configure buttons, the apply of the choices, and the BIOS list
// built from the project's own ROM images.

#include "GuiInput.h"
#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include "AppBoot.h"
#include "AppConfig.h"
#include "BiosSelector.h"
#include "ConfigDialogs.h"
#include "DirPicker.h"
#include "PluginComboInput.h"
#include "PluginSelector.h"
#include "SettingsDialogs.h"
#include "TestRomLayout.h"
#include "WindowTools.h"

#include "CapturedConsole.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/weakref.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>

namespace {

// ---- fixture libraries ----

const char* const GsSource = R"(
unsigned VOXAgetLibType(void) { return 0x01; }
const char* VOXAgetLibName(void) { return "Test GS"; }
unsigned VOXAgetLibVersion2(unsigned type) { return 0x03060102; }
int configureCalls = 0;
char settingsDir[512];
void GSconfigure(void) { ++configureCalls; }
void GSsetSettingsDir(const char* dir) { int i = 0; while (dir[i] && i < 511) { settingsDir[i] = dir[i]; ++i; } settingsDir[i] = 0; }
)";
// Reports PAD at API version 3, held in bits 16 to 23, where the selector takes 2. The library
// loads and names itself properly, so its version is the only ground for leaving it out of the PAD
// list.
const char* const PadSource = R"(
unsigned VOXAgetLibType(void) { return 0x02; }
const char* VOXAgetLibName(void) { return "Old PAD"; }
unsigned VOXAgetLibVersion2(unsigned type) { return 0x00030000; }
)";
// Serves two kinds and answers each with its own version word. Bits 16 to 23 hold the API version,
// 5 for both. The label is made of the second lowest, lowest and highest byte in that order:
// 0x00050001 shows as 0.1.0 and 0x01050200 as 2.0.1.
const char* const SoundDiscSource = R"(
unsigned VOXAgetLibType(void) { return 0x04 | 0x08; }
const char* VOXAgetLibName(void) { return "Two Kinds"; }
unsigned VOXAgetLibVersion2(unsigned type) { return type == 0x04 ? 0x00050001 : 0x01050200; }
)";
// A loadable library with the same type and API version as the GS fixture, but without
// VOXAgetLibName. The missing entry alone must make the probe refuse it.
const char* const NamelessSource = R"(
unsigned VOXAgetLibType(void) { return 0x01; }
unsigned VOXAgetLibVersion2(unsigned type) { return 0x00060000; }
)";

// Every kind at the API version the selector takes for it.
const char* const AllKindsSource = R"(
unsigned VOXAgetLibType(void) { return 0x7F; }
const char* VOXAgetLibName(void) { return "All"; }
unsigned VOXAgetLibVersion2(unsigned type) {
    switch (type) {
    case 0x01: return 6 << 16;
    case 0x02: case 0x40: return 2 << 16;
    case 0x04: case 0x08: return 5 << 16;
    default: return 3 << 16;
    }
}
)";

// Compiles `source` into folder/name.so and returns whether gcc ended with 0. The .c file is
// removed on success and failure alike, so the folder the selector scans holds only what the test
// means to put there. The default is a 32-bit build; "-m64" makes a library of the other width.
bool BuildLibrary(const std::string& folder, const std::string& name, const char* source,
                  const char* bits = "-m32") {
    const std::string src = folder + "/" + name + ".c";
    // The temporary stream closes at the end of this statement, so the source is fully on disk
    // before gcc reads it.
    std::ofstream(src) << source;
    int rc = -1;
    RunTool({"gcc", bits, "-shared", "-fPIC", "-o", folder + "/" + name + ".so", src}, &rc);
    std::remove(src.c_str());
    return rc == 0;
}

// Delivers the queued events, then runs the loop for its whole time limit, as the condition never
// holds. The tests call it after Destroy(), because the toolkit deletes top-level windows later,
// from the loop, and not within the call.
void Settle() {
    wxTheApp->ProcessPendingEvents();
    RunLoopUntil([] { return false; }, 20);
}

// Copies the rows in their shown order, so that a test can compare a whole list at once and sees
// extra, missing or reordered entries.
std::vector<wxString> Entries(wxComboBox* combo) {
    std::vector<wxString> texts;
    for (unsigned i = 0; i < combo->GetCount(); ++i) texts.push_back(combo->GetString(i));
    return texts;
}

// The page through the dialog's screenshot button, under its default name, beside this
// test's screen pictures in the build tree.
void SaveThroughScreenshotButton(ListbookSettingsDialog& dialog, const wxString& label) {
    // Takes a picture only to learn which folder the harness writes to; the page is then saved
    // beside it.
    const wxString folder = wxFileName(Screenshot(label + L" page")).GetPath();
    // A fatal assertion in a helper leaves only the helper: the calling test goes on and still
    // destroys its dialog.
    ASSERT_FALSE(folder.empty());
    const wxString name = dialog.ScreenshotDefaultName();
    EXPECT_EQ(FormatWithAppName(L"%s").Lower() + L"_AppSettings_" + label + L".png", name);
    const wxString path = folder + L"/" + name;
    // A picture of an earlier run must not pass for this one.
    if (wxFileExists(path)) wxRemoveFile(path);
    // Has to stand before the click and stay alive until the file exists, since the file dialog
    // opened by the button takes its path from here.
    ScriptedAnswers answers(L"FileDialog=" + path);
    Click(dialog.FindWindow(wxID_SAVE));
    EXPECT_TRUE(RunLoopUntil([&] { return wxFileExists(path); }));
}

// Gives each test settings of its own, with the plugin or BIOS folder pointed at a temporary one.
// The folder must be set before a panel is refreshed or a dialog opened, as the lists are filled
// from it.
class ComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitSettingsFiles(false);
        GuiConfig_SaveAll();
    }
    // Points the plugins folder at `folder` (not the default).
    static void UsePluginsFolder(const std::string& folder) {
        // The plugins folder is set in the global UserFolders, while the BIOS folder below belongs
        // to g_Conf. In both cases the default flag must be cleared as well, or the path set here
        // would not count.
        UserFolders.UseDefaultPlugins = false;
        UserFolders.Plugins = wxDirName(wxString::FromUTF8(folder));
    }
    static void UseBiosFolder(const std::string& folder) {
        g_Conf->Folders.UseDefaultBios = false;
        g_Conf->Folders.Bios = wxDirName(wxString::FromUTF8(folder));
    }
    static bool EnumerationEnded(PluginSelectorPanel& panel) {
        // Waits for both signs. That no run is active is also true of a panel never refreshed; the
        // choices being shown again tells that the page has moved on from its progress display.
        // Returns false when the time runs out, so callers assert it before they read a combo.
        return RunLoopUntil([&] { return !panel.IsEnumerating() && panel.GetChoicePanel().IsShown(); });
    }

    // Members are built in this order and destroyed in reverse, so the broadcasters exist before
    // the settings home and outlive it.
    StatusBroadcasters broadcasters;
    SettingsHome home;
};

// ---- the plugins page ----

TEST(PluginGauge, EndsBeforeTheLastFiles) {
    // Pairs of file count and expected range. The range stops 2 short of 8 files and 3 short of 16
    // or 17, and stays at 1 for an empty folder and for a single file, so the gauge never gets an
    // empty range.
    const int cases[][2] = {{0, 1}, {1, 1}, {2, 1}, {8, 6}, {16, 13}, {17, 14}};
    for (const auto& c : cases) EXPECT_EQ(c[1], PluginGaugeRange(c[0])) << c[0] << " files";
}

// The panel's own gauge over real folders; a value past the range would be a toolkit
// assertion, and the last files of 8 and 16 are reported past it.
TEST_F(ComponentsTest, ThePanelsGaugeFillsBeforeTheLastFilesOfTheFolder) {
    // The library is compiled once and then copied under new names, which spares a compiler run
    // for each of the 25 files.
    TempFolder built;
    ASSERT_TRUE(BuildLibrary(built.Path(), "gs", GsSource));
    const struct {
        int files;
        int range;
    } cases[] = {{1, 1}, {8, 6}, {16, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " files");
        TempFolder plugins;
        for (int i = 0; i < c.files; ++i) {
            std::ifstream in(built.Path() + "/gs.so", std::ios::binary);
            std::ofstream(plugins.Path() + "/gs" + std::to_string(i) + ".so", std::ios::binary)
                << in.rdbuf();
        }
        UsePluginsFolder(plugins.Path());
        // The weak reference turns null when the frame is really deleted, which the end of the
        // loop body waits for.
        wxWeakRef<wxFrame> frame(new wxFrame(nullptr, wxID_ANY, L"host"));
        auto* panel = new PluginSelectorPanel(frame);
        frame->Show();
        panel->ForceRefresh();
        ASSERT_TRUE(EnumerationEnded(*panel));
        EXPECT_EQ(c.range, panel->GetStatusPanel().GetGauge()->GetRange());
        // Identical copies still count one entry per file: 8 files give a range of 6 but 8 rows.
        // The shorter gauge must not cost any entries.
        EXPECT_EQ(unsigned(c.files), panel->GetChoicePanel().GetCombo(PluginId_GS)->GetCount());
        frame->Destroy();
        // The wait keeps one round's frame and panel from living on after their plugins folder is
        // removed at the end of the body.
        ASSERT_TRUE(RunLoopUntil([&] { return !frame; }));
    }
}

// Runs the real dialog over one folder holding a good library, one of a wrong version, one of two
// kinds, one without a name, a text file and perhaps one of the other width. Checks the lists
// first, then the console line and colour each refusal leaves.
TEST_F(ComponentsTest, TheWorkerListsEachLibraryForTheKindsItServes) {
    TempFolder plugins;
    const std::string dir = plugins.Path();
    ASSERT_TRUE(BuildLibrary(dir, "gs", GsSource));
    ASSERT_TRUE(BuildLibrary(dir, "pad", PadSource));
    ASSERT_TRUE(BuildLibrary(dir, "sndcd", SoundDiscSource));
    ASSERT_TRUE(BuildLibrary(dir, "nameless", NamelessSource));
    std::ofstream(dir + "/x.so") << "not a library\n";
    // Not every toolchain can build the other width, so a failure here only skips the check that
    // depends on it.
    const bool have64 = BuildLibrary(dir, "wide", GsSource, "-m64");
    UsePluginsFolder(dir);
    const wxString gs = wxString::FromUTF8(dir + "/gs.so");
    // Stored before the dialog opens, so that the finished run can find this file among the
    // entries and preselect it.
    g_Conf->BaseFilenames.Plugins[PluginId_GS] = wxFileName(gs);

    // Set up before the dialog, because the refusals are written to the console while the folder
    // is being read.
    CapturedConsole console;
    ComponentsSelectorDialog* dialog = OpenComponentsSelectorDialog(nullptr);
    EXPECT_EQ(L"Dialog:AppSettings", dialog->GetName());
    EXPECT_EQ((std::vector<wxString>{L"Plugins", L"BIOS", L"Folders"}), dialog->GetPageLabels());
    auto* panel = dynamic_cast<PluginSelectorPanel*>(dialog->GetListbook()->GetPage(0));
    ASSERT_NE(nullptr, panel);
    // There is no ForceRefresh here, unlike in the tests of the bare panel: the dialog has to
    // start the run by itself.
    dialog->GetListbook()->SetSelection(0);
    ASSERT_TRUE(EnumerationEnded(*panel));

    PluginChoicePanel& choices = panel->GetChoicePanel();
    EXPECT_EQ(std::vector<wxString>{L"Test GS 1.2.3 [gs]"}, Entries(choices.GetCombo(PluginId_GS)));
    EXPECT_EQ(0, choices.GetCombo(PluginId_GS)->GetSelection());
    EXPECT_TRUE(choices.GetCombo(PluginId_PAD)->GetCount() == 0);
    // One library, two kinds, each with its own version.
    EXPECT_EQ(std::vector<wxString>{L"Two Kinds 0.1.0 [sndcd]"},
              Entries(choices.GetCombo(PluginId_SPU2)));
    EXPECT_EQ(std::vector<wxString>{L"Two Kinds 2.0.1 [sndcd]"},
              Entries(choices.GetCombo(PluginId_CDVD)));
    // Nothing loaded: each kind with an entry may be configured.
    EXPECT_TRUE(choices.GetConfigureButton(PluginId_GS)->IsEnabled());
    // No fixture serves USB, so its list is empty and there is nothing to configure.
    EXPECT_FALSE(choices.GetConfigureButton(PluginId_USB)->IsEnabled());

    // Returns the colour of the first captured line that contains the text, ignoring case, or -1
    // when there is none. The -1 also serves below to show that a message was not written.
    auto colourOf = [&](const wxString& part) {
        for (const CapturedConsole::Line& line : console.Entries())
            if (line.text.Lower().Contains(part.Lower())) return int(line.color);
        return -1;
    };
    // The 3 is read from the fixture's 0x00030000; the 2 is the version taken for PAD.
    EXPECT_EQ(Color_StrongOrange,
              colourOf(L"PAD Plugin " + wxString::FromUTF8(dir) + L"/pad.so:  Version 3 != 2"));
    EXPECT_EQ(Color_StrongOrange, colourOf(L"File is not a ORLIX plugin"));
    EXPECT_EQ(Color_StrongOrange, colourOf(L"File is not a valid dynamic library."));
    EXPECT_EQ(Color_StrongRed,
              colourOf(L"Some kinda plugin failure: " + wxString::FromUTF8(dir) + L"/x.so"));
    EXPECT_EQ(Color_StrongRed, colourOf(L"Some kinda plugin failure: " +
                                        wxString::FromUTF8(dir) + L"/nameless.so"));
    if (have64)
        EXPECT_EQ(Color_StrongRed, colourOf(L"Some kinda plugin failure: " +
                                            wxString::FromUTF8(dir) + L"/wide.so"));
    // A library of a version the kind does not take is no failure of the file.
    EXPECT_EQ(-1, colourOf(L"Some kinda plugin failure: " + wxString::FromUTF8(dir) + L"/pad.so"));

    // A real change lights Apply also when Configure ends enabled (nothing is loaded here).
    wxWindow* apply = dialog->FindWindow(wxID_APPLY);
    ASSERT_NE(nullptr, apply);
    // Switched off by hand, so that finding it enabled afterwards shows the effect of the choice
    // and not a state left from opening.
    apply->Disable();
    Choose(choices.GetCombo(PluginId_GS), 0);
    EXPECT_TRUE(choices.GetConfigureButton(PluginId_GS)->IsEnabled());
    EXPECT_TRUE(apply->IsEnabled());

    // A refresh mid-run replaces the run: nothing is listed twice.
    panel->ForceRefresh();
    panel->ForceRefresh();
    ASSERT_TRUE(EnumerationEnded(*panel));
    EXPECT_EQ(1u, choices.GetCombo(PluginId_GS)->GetCount());

    dialog->GetListbook()->SetSelection(0);
    Settle();
    SaveThroughScreenshotButton(*dialog, L"Plugins");
    dialog->Destroy();
    Settle();
}

TEST_F(ComponentsTest, AnEmptyFolderStartsNoWorker) {
    // The temporary folder is left empty. The panel must be finished as soon as ForceRefresh
    // returns, which is why no event loop runs before the checks.
    TempFolder plugins;
    UsePluginsFolder(plugins.Path());
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"host");
    auto* panel = new PluginSelectorPanel(frame);
    panel->ForceRefresh();
    EXPECT_FALSE(panel->IsEnumerating());
    EXPECT_TRUE(panel->GetChoicePanel().IsShown());
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        EXPECT_TRUE(panel->GetChoicePanel().GetCombo(pid)->GetCount() == 0);
        EXPECT_FALSE(panel->GetChoicePanel().GetConfigureButton(pid)->IsEnabled());
    }
    // Nothing stored: applying changes nothing.
    const wxString before = g_Conf->GetPluginFilePath(PluginId_GS);
    // Must return without throwing, whereas a folder that has libraries but none for PAD is
    // rejected with CannotApplySettings. An exception here would fail the test.
    panel->Apply();
    EXPECT_EQ(before, g_Conf->GetPluginFilePath(PluginId_GS));
    frame->Destroy();
    Settle();
}

TEST_F(ComponentsTest, APanelDestroyedMidRunWaitsForItsWorker) {
    TempFolder plugins;
    // Six libraries give the worker a run long enough to be interrupted.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(BuildLibrary(plugins.Path(), "gs" + std::to_string(i), GsSource));
    UsePluginsFolder(plugins.Path());
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"host");
    auto* panel = new PluginSelectorPanel(frame);
    panel->ForceRefresh();
    EXPECT_TRUE(panel->IsEnumerating());
    EXPECT_EQ(PluginGaugeRange(6), panel->GetStatusPanel().GetGauge()->GetRange());
    // Before and after the status panel released the worker.
    panel->Destroy();
    auto* second = new PluginSelectorPanel(frame);
    second->ForceRefresh();
    // The first panel was destroyed with no events handled since its refresh. Here the queued ones
    // are delivered first, so the second panel goes at a later stage of its run.
    wxTheApp->ProcessPendingEvents();
    second->Destroy();
    frame->Destroy();
    Settle();
}

TEST_F(ComponentsTest, ConfigureCallsTheLibrarysOwnEntryOnceWithTheFolders) {
    TempFolder plugins;
    ASSERT_TRUE(BuildLibrary(plugins.Path(), "gs", GsSource));
    UsePluginsFolder(plugins.Path());
    const std::string lib = plugins.Path() + "/gs.so";
    // Held here too, so that the recorded calls outlive the panel's own handle.
    void* handle = dlopen(lib.c_str(), RTLD_NOW);
    // Opening the same file again yields the same loaded copy with a raised reference count, so
    // the variables looked up below are the very ones the panel's call changes. They stay readable
    // until the dlclose at the end.
    ASSERT_NE(nullptr, handle);
    int* calls = static_cast<int*>(dlsym(handle, "configureCalls"));
    const char* settingsDir = static_cast<const char*>(dlsym(handle, "settingsDir"));

    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"host");
    auto* panel = new PluginSelectorPanel(frame);
    frame->Show();
    panel->ForceRefresh();
    ASSERT_TRUE(EnumerationEnded(*panel));
    Click(panel->GetChoicePanel().GetConfigureButton(PluginId_GS));
    EXPECT_EQ(1, *calls);
    // The fixture copies the string it receives in GSsetSettingsDir, so this shows both that the
    // entry was called and which folder it was given.
    EXPECT_EQ(GuiConfig::GetSettingsFolder().ToString(), wxString::FromUTF8(settingsDir));
    // The windows are enabled again.
    EXPECT_TRUE(frame->IsEnabled());

    // A kind without a selection does nothing.
    Click(panel->GetChoicePanel().GetConfigureButton(PluginId_PAD));
    // The PAD list is empty, so the count must still be that of the GS click.
    EXPECT_EQ(1, *calls);
    frame->Destroy();
    Settle();
    dlclose(handle);
}

TEST_F(ComponentsTest, AChangedChoiceWithoutItsTaskIsRejectedAtOnce) {
    TempFolder plugins;
    ASSERT_TRUE(BuildLibrary(plugins.Path(), "gs", GsSource));
    // Files for GS and for the two sound and disc kinds leave PAD as a kind with no entry, and the
    // rejection must name that one.
    ASSERT_TRUE(BuildLibrary(plugins.Path(), "gs2", GsSource));
    ASSERT_TRUE(BuildLibrary(plugins.Path(), "sndcd", SoundDiscSource));
    UsePluginsFolder(plugins.Path());
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"host");
    auto* panel = new PluginSelectorPanel(frame);
    panel->ForceRefresh();
    ASSERT_TRUE(EnumerationEnded(*panel));

    // PAD has no library: the rejection names it.
    try {
        panel->Apply();
        // Reached only when Apply returns normally; without it a missing rejection would pass
        // unnoticed.
        ADD_FAILURE() << "accepted without a PAD";
    } catch (Exception::CannotApplySettings& ex) {
        EXPECT_EQ(panel, ex.Panel);
        EXPECT_TRUE(ex.FormatDisplayMessage().StartsWith(L"Please select a valid plugin for the PAD.\n\n"));
        // Only the first line is compared, as more text may follow it in the diagnostic message.
        EXPECT_EQ(L"PluginSelectorPanel: Invalid or missing selection for the PAD plugin.",
                  ex.FormatDiagnosticMessage().BeforeFirst(L'\n'));
    }
    frame->Destroy();
    Settle();
}

TEST_F(ComponentsTest, AppliedChoicesSwapOnlyWhenAFileChangedAndNeverWithoutTheTask) {
    TempFolder plugins;
    ASSERT_TRUE(BuildLibrary(plugins.Path(), "all1", AllKindsSource));
    ASSERT_TRUE(BuildLibrary(plugins.Path(), "all2", AllKindsSource));
    UsePluginsFolder(plugins.Path());
    const wxString first = wxString::FromUTF8(plugins.Path() + "/all1.so");
    const wxString second = wxString::FromUTF8(plugins.Path() + "/all2.so");
    // Every kind starts from the first file, so the first Apply finds no difference, and the later
    // change of GS is the only one.
    for (int pid = 0; pid < PluginId_Count; ++pid)
        g_Conf->BaseFilenames.Plugins[pid] = wxFileName(first);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"host");
    auto* panel = new PluginSelectorPanel(frame);
    panel->ForceRefresh();
    ASSERT_TRUE(EnumerationEnded(*panel));
    PluginChoicePanel& choices = panel->GetChoicePanel();
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        ASSERT_EQ(2u, choices.GetCombo(pid)->GetCount());
        EXPECT_EQ(first, g_Conf->GetPluginFilePath(PluginsEnum_t(pid)));
    }

    // The same files: nothing opens (an unlisted dialog would fail the harness).
    panel->Apply();
    EXPECT_EQ(first, g_Conf->GetPluginFilePath(PluginId_GS));

    // Another GS: the swap needs the executor, which this program lacks: a clear refusal,
    // at once, and no waiting dialog.
    wxComboBox* gs = choices.GetCombo(PluginId_GS);
    // The order of the two rows is not assumed: row 0 is taken if it is all2, otherwise row 1.
    // Either way the choice moves away from the stored all1.
    Choose(gs, gs->GetString(0).Contains(L"[all2]") ? 0 : 1);
    try {
        panel->Apply();
        ADD_FAILURE() << "swapped without an executor";
    } catch (Exception::CannotApplySettings& ex) {
        EXPECT_EQ(panel, ex.Panel);
        EXPECT_NE(wxNOT_FOUND, ex.FormatDisplayMessage().Find(L"cannot be changed now"));
    }
    // The new path is already in g_Conf when the refusal is thrown: Apply of the panel alone does
    // not restore the old one.
    EXPECT_EQ(second, g_Conf->GetPluginFilePath(PluginId_GS)); // the group rolls it back
    EXPECT_FALSE(wxWindow::FindWindowByLabel(L"Applying settings..."));
    frame->Destroy();
    Settle();
}

TEST(ApplyPluginsWait, CannotBeClosedBeforeTheTaskIsDone) {
    const wxString none[PluginId_Count];
    ApplyPluginsDialog* dialog = new ApplyPluginsDialog(nullptr, none);
    // Tells a closed but living dialog from a deleted one, and lets the test look at it without
    // touching freed memory.
    wxWeakRef<ApplyPluginsDialog> ref(dialog);
    dialog->Show();
    ASSERT_TRUE(RunLoopUntil([&] { return dialog->IsShownOnScreen(); }));
    // Neither the close box nor Escape ends it while the task still reports to it.
    EXPECT_FALSE(dialog->Close());
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    // A key event made by hand has no source; it is set to the dialog, as with a real key press
    // there.
    escape.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(escape);
    Settle();
    // Fatal on purpose: the lines below use the raw pointer, which would dangle if the dialog had
    // been deleted.
    ASSERT_TRUE(ref);
    EXPECT_TRUE(dialog->IsShown());
    // The task ends: now it closes.
    dialog->GetSyncher()->Signal();
    // The notice is addressed by window id and handled in the event loop, so the task counts as
    // done only after the loop has run. Closing before that would be refused as above.
    WaitForTaskDialog::PostTaskComplete(dialog->GetId());
    ASSERT_TRUE(RunLoopUntil([&] { return dialog->IsTaskDone(); }));
    dialog->Close();
    EXPECT_TRUE(RunLoopUntil([&] { return !ref; }));
}

TEST(PluginApplyNotice, NamesTheApplicationTwice) {
    const wxString notice = PluginApplyFailedNotice();
    const wxString name = AppDisplayName();
    const int first = notice.Find(name);
    ASSERT_NE(wxNOT_FOUND, first);
    // Searches only the text after the first hit, so the same occurrence is not counted twice.
    EXPECT_NE(wxNOT_FOUND, notice.Mid(first + name.length()).Find(name));
}

TEST(PluginProbe, ReportsWhatIsWrongWithAFile) {
    TempFolder folder;
    ASSERT_TRUE(BuildLibrary(folder.Path(), "nameless", NamelessSource));
    std::ofstream(folder.Path() + "/x.so") << "text\n";
    struct Case {
        const char* file;
        const wxChar* diag;
    };
    // A text file and a missing file both fail to load and share one message. The nameless library
    // loads but lacks a required entry, which gives the other.
    const Case cases[] = {{"/x.so", L"File is not a valid dynamic library."},
                          {"/nameless.so", L"File is not a ORLIX plugin"},
                          {"/missing.so", L"File is not a valid dynamic library."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const wxString path = wxString::FromUTF8(folder.Path() + c.file);
        try {
            // The constructor does the probing, so a bad file shows as an exception and there is
            // no object to ask.
            PluginFileProbe probe(path);
            ADD_FAILURE() << "probed";
        } catch (Exception::BadStream& ex) {
            // The plugin manager's own text spells the name its way: no case here.
            EXPECT_NE(wxNOT_FOUND, ex.FormatDiagnosticMessage().Lower().Find(wxString(c.diag).Lower()))
                << ex.FormatDiagnosticMessage();
            // The path is compared with its case kept, since file names differ by case here.
            EXPECT_NE(wxNOT_FOUND, ex.FormatDiagnosticMessage().Find(path));
        }
    }
}

// ---- the BIOS page ----

void WriteRom(const std::string& path, const char* romver, size_t size = TestRom::RomSize) {
    // Builds an image around the version string and writes its first `size` bytes; `size` must not
    // exceed the image. The fifth character of `romver` selects the region in the description: J
    // gives Japan, A USA and E Europe.
    const std::vector<std::uint8_t> rom = TestRom::Image({0, 0, 0, 0}, romver);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), size);
}

TEST_F(ComponentsTest, TheBiosListIsSortedByDescriptionAndStoresTheChosenFile) {
    TempFolder bios;
    const std::string dir = bios.Path();
    // Names sort a, b, c; descriptions Europe, Japan, USA: c, a, b.
    WriteRom(dir + "/a.bin", "0160JC20040101");
    WriteRom(dir + "/b.bin", "0160AC20040101");
    WriteRom(dir + "/c.bin", "0160EC20040101");
    // One byte short of 512 KiB. The file still enters the file list, which has 4 names, but gets
    // no row, which leaves 3.
    WriteRom(dir + "/short.bin", "0160EC20040101", 524287);
    std::ofstream(dir + "/.hidden") << "x";
    wxMkdir(wxString::FromUTF8(dir + "/sub"));
    // A valid image, so that a scan going down into subfolders would show up as an extra row.
    WriteRom(dir + "/sub/d.bin", "0160HC20040101");
    UseBiosFolder(dir);

    ComponentsSelectorDialog* dialog = OpenComponentsSelectorDialog(nullptr);
    dialog->GetListbook()->SetSelection(1);
    auto* page = dynamic_cast<BiosListPage*>(dialog->GetListbook()->GetPage(1));
    ASSERT_NE(nullptr, page);
    // The BIOS list is read within this call; no worker has to be waited for.
    page->ForceRefresh();
    wxListBox* list = page->GetListBox();
    ASSERT_EQ(3u, list->GetCount());
    EXPECT_GE(list->GetMinSize().y, 96);
    EXPECT_EQ(wxFONTFAMILY_TELETYPE, list->GetFont().GetFamily());
    EXPECT_EQ(4u, page->GetFileList()->size()); // a, b, c, short: neither sub nor .hidden
    const char* expected[] = {"c.bin", "a.bin", "b.bin"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i]);
        list->SetSelection(i);
        page->Apply();
        EXPECT_EQ(wxString::FromUTF8(dir + "/" + expected[i]), g_Conf->GetBiosFilePath());
        // The choice is saved in each round, so that the text searched next is that of the file
        // just applied and not of the round before.
        GuiConfig_SaveAll();
        EXPECT_NE(std::string::npos, ReadFileText(GuiConfig::GetUiSettingsFilePath())
                                         .find(std::string("BIOS=") + dir + "/" + expected[i]));
    }
    // The configured file is preselected after a rescan.
    page->ForceRefresh();
    // A row's client data is its index into the file list. The two orders differ, because rows are
    // sorted by description and short.bin has no row, so a row number must not be used as a file
    // index. The last file applied above was b.bin.
    EXPECT_EQ(wxString::FromUTF8(dir + "/b.bin"),
              (*page->GetFileList())[size_t(list->GetClientData(list->GetSelection()))]);
    Settle();
    SaveThroughScreenshotButton(*dialog, L"BIOS");
    dialog->Destroy();
    Settle();
}

TEST_F(ComponentsTest, NoBiosSelectionIsRejected) {
    TempFolder bios;
    UseBiosFolder(bios.Path());
    // Created on the stack and never shown: the page can be refreshed and applied without a
    // visible window.
    BiosChoiceDialog dialog;
    dialog.GetPage()->ForceRefresh();
    try {
        dialog.GetPage()->Apply();
        ADD_FAILURE() << "accepted";
    } catch (Exception::CannotApplySettings& ex) {
        EXPECT_EQ(dialog.GetPage(), ex.Panel);
        EXPECT_EQ(L"Please select a valid BIOS.  If you are unable to make a valid selection "
                  L"then press cancel to close the Configuration panel.",
                  ex.FormatDisplayMessage());
    }
}

TEST_F(ComponentsTest, ADoubleClickInTheBiosDialogActsAsOk) {
    struct Case {
        const char* name;
        bool withImage;
    };
    const Case cases[] = {{"an image chosen", true}, {"nothing to choose", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder bios;
        if (c.withImage) WriteRom(bios.Path() + "/only.bin", "0160JC20040101");
        UseBiosFolder(bios.Path());
        // A name that neither case provides as a file. It must give way to only.bin after an
        // accepted choice and stay as it was after a rejected one.
        g_Conf->BaseFilenames.Bios = wxFileName(L"before.bin");
        // Answers the message box that the rejection opens with OK, which is 5100 in the toolkit.
        // With an image chosen, no such box is expected.
        ScriptedAnswers answers(L"Cannot apply settings...=5100");
        BiosChoiceDialog* dialog = new BiosChoiceDialog();
        wxWeakRef<BiosChoiceDialog> ref(dialog);
        dialog->Show();
        dialog->GetPage()->ForceRefresh();
        wxListBox* list = dialog->GetPage()->GetListBox();
        if (c.withImage) list->SetSelection(0);
        // The event is built by hand and sent to the list, so the case without any row can be
        // tried too, where a real double click would have nothing to hit.
        wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, list->GetId());
        dclick.SetEventObject(list);
        dclick.SetInt(0);
        list->GetEventHandler()->ProcessEvent(dclick);
        Settle();
        // Modeless here: OK closes and destroys it; a rejection keeps it open.
        if (c.withImage)
            EXPECT_TRUE(RunLoopUntil([&] { return !ref; }));
        else
            EXPECT_TRUE(ref && ref->IsShown());
        EXPECT_EQ(c.withImage ? wxString::FromUTF8(bios.Path() + "/only.bin")
                              : bios.Path() + wxString(L"/before.bin"),
                  g_Conf->GetBiosFilePath());
        // Only the rejected case still has a dialog here. It is removed before the next round
        // changes the folder.
        if (ref) ref->Destroy();
        Settle();
    }
}

TEST_F(ComponentsTest, TheBiosErrorHandlersLauncherRunsTheDialogModally) {
    TempFolder bios;
    WriteRom(bios.Path() + "/only.bin", "0160JC20040101");
    UseBiosFolder(bios.Path());
    // Cancelled by script: the real dialog ran, with its list made current first.
    ScriptedAnswers answers(L"Dialog:BiosSelector=5101");
    // The launcher passes on the result of the modal run: 5101 is the toolkit's Cancel, as given
    // by the script.
    EXPECT_EQ(5101, ShowBiosChoiceDialog());
    EXPECT_FALSE(wxWindow::FindWindowByName(L"Dialog:BiosSelector"));
}

} // namespace
