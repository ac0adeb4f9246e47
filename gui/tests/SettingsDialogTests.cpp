// The settings-dialog framework on the real toolkit: the apply transaction of a listbook
// dialog's panels, the Apply button and the screenshot button driven by simulated input, the
// folder pickers with their questions, the folder-scan panels and the Appearance dialog.

#include "GuiInput.h"
#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include "AppConfig.h"
#include "AppImages.h"
#include "CheckOptions.h"
#include "ConfigDialogs.h"
#include "DialogAnswers.h"
#include "DirPicker.h"
#include "FolderScanPanel.h"
#include "MessageBoxes.h"
#include "SettingsDialogs.h"
#include "AboutDialog.h"
#include "AppBoot.h"

#include "Utilities/Exceptions.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/dir.h>
#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

// ---- fake pages whose Apply follows a script ----

enum class Verdict { Accept, RejectVerbose, RejectSilent, Throw };

// Shared between a test and the panels its dialogs build: the test fills in the verdicts, and the
// panels record here what was called on them. A panel takes its index from built when it is
// constructed, and that index selects its verdict and identifies it in both logs.
struct PanelScript {
    std::vector<Verdict> verdicts; // by construction order
    std::vector<int> applied;      // construction indexes, in call order
    std::vector<int> reloads;      // construction indexes
    int built = 0;
    int generation = 0; // panels of older dialogs record nothing
};
// Null unless a ScriptScope is alive. The panels dereference it unchecked when they are
// constructed, applied and reloaded, so none may outlive the scope with a reload still queued.
PanelScript* script = nullptr;

// Stands in for a real settings page. Its Apply writes to the live g_Conf first and then accepts,
// rejects or throws as scripted, so a test can see whether the group put back what had been
// written before the failure.
class ScriptedPanel : public BaseApplicablePanel {
public:
    explicit ScriptedPanel(wxWindow* parent)
        : BaseApplicablePanel(parent, wxVERTICAL), m_index(script->built++),
          m_generation(script->generation) {
        // The option gives the page a real check box, which a later test clicks to see the Apply
        // button light up.
        GetSizer()->Add(new kxCheckOption(this, L"option"));
    }
    // The call is logged and the settings are written before the verdict is looked up. A rejecting
    // panel has therefore changed g_Conf as well, and the rollback has to cover its writes along
    // with those of the panels before it.
    void Apply() override {
        script->applied.push_back(m_index);
        // A write that a rollback must undo.
        g_Conf->DeskTheme = wxString::Format(L"written by %d", m_index);
        // One above the index, so that even panel 0 writes a value (1) that differs from the 0 the
        // test starts from.
        g_Conf->EmuOptions.Speedhacks.EECycleRate = m_index + 1;
        // A panel beyond the end of the verdicts accepts. With two verdicts for three panels,
        // index 2 falls through to Accept.
        switch (m_index < int(script->verdicts.size()) ? script->verdicts[m_index]
                                                       : Verdict::Accept) {
        case Verdict::Accept:
            break;
        case Verdict::RejectVerbose:
            throw Exception::CannotApplySettings(this);
        case Verdict::RejectSilent:
            // Still a rejection, but one that brings up no message box and leaves the selected
            // page as it is.
            throw Exception::CannotApplySettings(this).SuppressMessage();
        case Verdict::Throw:
            // Not derived from CannotApplySettings, so it takes the path for unexpected errors
            // instead of the one for refused settings.
            throw std::runtime_error("not a rejection");
        }
    }
    // The generation is compared because a panel may still get a reload after the test has moved
    // on to its next dialog. Its index would then be mistaken for that of a new panel.
    void ReloadFromSettings() override {
        if (m_generation == script->generation) script->reloads.push_back(m_index);
    }

private:
    int m_index;
    int m_generation;
};

// A page holding a second panel inside it: the enclosing one registers first.
class NestedPage : public ScriptedPanel {
public:
    explicit NestedPage(wxWindow* parent) : ScriptedPanel(parent) {
        // The base constructor has already taken its index when this runs, so the inner panel gets
        // the next one: 1 for the page and 2 for the panel inside it, after the first page's 0.
        GetSizer()->Add(new ScriptedPanel(this));
    }
};

// Three scripted panels on two pages: index 0 on page 0, indexes 1 and 2 both on page 1. A verbose
// rejection by either of the last two must therefore bring up page 1.
class TestDialog : public ListbookSettingsDialog {
public:
    explicit TestDialog(wxWindow* parent, const wxString& secondLabel = L"Second")
        : ListbookSettingsDialog(L"Test settings", parent, 300) {
        CreateListbook(AppImages_ConfigIcons());
        AddPage<ScriptedPanel>(L"First", 0);
        AddPage<NestedPage>(secondLabel, 0);
        GetSizer()->Add(m_listbook, wxSizerFlags().Expand());
        AddOkCancel();
    }
    wxString GetDialogName() const override { return L"TestSettings"; }
    // Returned by reference, so the dialog both reads its starting page from this setting and
    // stores the last page in it. The tests set it before opening a dialog and read it again after
    // Cancel.
    wxString& RememberedPageLabel() override { return g_Conf->ComponentsTabName; }
    void BeforeCancel() override { ++beforeCancel; }
    // The base runs first, so the hook sees the dialog with Apply already enabled.
    void EnableApplyButton() override {
        ListbookSettingsDialog::EnableApplyButton();
        if (onEnableApply) onEnableApply();
    }

    int beforeCancel = 0;
    // Empty in most tests. It is checked before the call because calling an empty std::function
    // throws.
    std::function<void()> onEnableApply;
};

// Ties the script pointer to the lifetime of the data. As the last member of the fixture it is
// destroyed first, so a test has to destroy its dialogs before it ends.
struct ScriptScope {
    PanelScript data;
    ScriptScope() { script = &data; }
    ~ScriptScope() { script = nullptr; }
};

// A missing file yields a marker instead of an empty text, so a before and after comparison also
// notices a file that was created or removed.
std::string FileBytes(const wxString& path) {
    return FileExists(path) ? ReadFileText(path) : std::string("<missing>");
}

class SettingsDialogTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are constructed, so the settings home is already in place
    // when the files are initialised. The page label is fixed and saved so that dialogs open on
    // the page called First.
    void SetUp() override {
        InitSettingsFiles(false);
        g_Conf->ComponentsTabName = L"First";
        GuiConfig_SaveAll();
    }
    wxString UiFile() const { return GuiConfig::GetUiSettingsFilePath(); }
    wxString VmFile() const { return GuiConfig::GetVmSettingsFilePath(); }

    // The applied notice reaches the panels through these.
    StatusBroadcasters broadcasters;
    SettingsHome home;
    ScriptScope scope;
};

// ---- the apply transaction ----

TEST_F(SettingsDialogTest, TheGroupCommitsAllPanelsOrNone) {
    // One click on OK or Apply with given verdicts. The applied list ends at the first panel that
    // rejects, since the group stops there: {A, V, A} gives {0, 1} and panel 2 is not called.
    struct Case {
        const char* name;
        std::vector<Verdict> verdicts;
        bool viaOk;
        std::vector<int> applied;
        bool committed;
        bool box;
        int page; // selected after the click
    };
    const Verdict A = Verdict::Accept, V = Verdict::RejectVerbose, S = Verdict::RejectSilent;
    const Case cases[] = {
        {"all accept, Apply", {A, A, A}, false, {0, 1, 2}, true, false, 0},
        {"all accept, OK", {A, A, A}, true, {0, 1, 2}, true, false, 0},
        {"first rejects verbosely", {V, A, A}, false, {0}, false, true, 0},
        {"enclosing rejects verbosely", {A, V, A}, false, {0, 1}, false, true, 1},
        {"nested rejects verbosely, OK", {A, A, V}, true, {0, 1, 2}, false, true, 1},
        {"enclosing rejects silently", {A, S, A}, false, {0, 1}, false, false, 0},
        {"last rejects silently, OK", {A, A, S}, true, {0, 1, 2}, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is rewound for a new dialog. Without resetting built, the second case's
        // panels would get indexes 3 to 5, lie beyond the verdicts and accept everything. The new
        // generation silences panels left over from the previous case.
        script->verdicts = c.verdicts;
        script->applied.clear();
        script->built = 0;
        ++script->generation;
        script->reloads.clear();
        g_Conf->DeskTheme = L"default";
        g_Conf->EmuOptions.Speedhacks.EECycleRate = 0;
        g_Conf->ComponentsTabName = L"First";
        // Serves as a marker for saving. The file gets 5 here and memory is set to 17 below, so a
        // 5 found in the file after the click means nothing was saved, and a 17 means a save took
        // place.
        g_Conf->RecentIsoCount = 5;
        GuiConfig_SaveAll();
        const std::string ui = FileBytes(UiFile()), vm = FileBytes(VmFile());
        // Held only in memory: a save after the click writes it.
        g_Conf->RecentIsoCount = 17;

        // An answer is scripted only for the cases that expect the rejection box.
        ScriptedAnswers answers(c.box ? L"Cannot apply settings...=5100" : L"");
        TestDialog* dialog = new TestDialog(nullptr);
        dialog->Show();
        RunPendingEvents();
        EXPECT_EQ(0, dialog->GetListbook()->GetSelection());
        // The first reload of a panel comes from its own created event, delivered by the pending
        // events. The log is cleared afterwards so that the check after the click counts only
        // reloads caused by the applied notice.
        EXPECT_EQ((std::vector<int>{0, 1, 2}), script->reloads);
        script->reloads.clear();

        Click(dialog->FindWindow(c.viaOk ? wxID_OK : wxID_APPLY));
        EXPECT_EQ(c.applied, script->applied);
        EXPECT_EQ(c.page, dialog->GetListbook()->GetSelection());
        if (c.committed) {
            // The panels write the same setting one after another, so after a full commit the
            // value of the last one, index 2, remains.
            EXPECT_EQ(L"written by 2", g_Conf->DeskTheme);
            // The applied notice reloads every panel.
            EXPECT_EQ((std::vector<int>{0, 1, 2}), script->reloads);
            EXPECT_NE(ui, FileBytes(UiFile()));
            EXPECT_FALSE(dialog->FindWindow(wxID_APPLY)->IsEnabled());
            // OK hides the dialog after a commit, while Apply leaves it open.
            EXPECT_EQ(!c.viaOk, dialog->IsShown());
        } else {
            EXPECT_EQ(L"default", g_Conf->DeskTheme);
            // A second setting, nested in the emulator options, shows that the rollback reaches
            // below the top level of the configuration. With {A, A, V} it went through 1, 2 and 3
            // before returning to 0.
            EXPECT_EQ(0, g_Conf->EmuOptions.Speedhacks.EECycleRate);
            // A refused apply sends no applied notice, so the panels are not reloaded from the
            // rolled-back settings.
            EXPECT_TRUE(script->reloads.empty());
            EXPECT_TRUE(dialog->IsShown());
            // The user must be able to correct the page and try again, or cancel, after a refusal.
            for (int id : {wxID_OK, wxID_CANCEL, wxID_APPLY})
                EXPECT_TRUE(dialog->FindWindow(id)->IsEnabled()) << id;
            // Holds for a failed Apply too: it does save, but by then the emulator options are
            // back at their old values.
            EXPECT_EQ(vm, FileBytes(VmFile()));
            const IniGroups saved = ParseIniText(FileBytes(UiFile()));
            // Apply saves the rolled-back settings; a failed OK saves nothing.
            EXPECT_EQ(c.viaOk ? "5" : "17", saved.count("")
                                                ? saved.at("").count("RecentIsoCount")
                                                      ? saved.at("").at("RecentIsoCount")
                                                      : ""
                                                : "");
            if (c.viaOk) {
                EXPECT_EQ(ui, FileBytes(UiFile()));
            }
        }
        EXPECT_TRUE(DestroyAndWait(dialog));
    }
}

// An exception other than a rejection must not leave the settings half written, and must not be
// swallowed either. CommitAll is called directly, so the exception reaches the test without
// passing through a button's event handler.
TEST_F(SettingsDialogTest, AnotherErrorRollsBackAndIsPassedOn) {
    script->verdicts = {Verdict::Accept, Verdict::Throw};
    const wxString settingsFolder = UserFolders.Settings.ToString();
    TestDialog* dialog = new TestDialog(nullptr);
    RunPendingEvents();
    // Set after the pending events and just before the commit, so this is the value the rollback
    // has to restore. Panel 0 has overwritten it by the time panel 1 throws.
    g_Conf->DeskTheme = L"before";
    EXPECT_THROW(dialog->GetApplyGroup().CommitAll(), std::runtime_error);
    EXPECT_EQ(L"before", g_Conf->DeskTheme);
    // The folders kept outside g_Conf must also be as they were.
    EXPECT_EQ(settingsFolder, UserFolders.Settings.ToString());
    EXPECT_TRUE(DestroyAndWait(dialog));
}

// A panel outside any settings dialog belongs to no group; one in a plain dialog has no page.
TEST_F(SettingsDialogTest, PanelsFindTheirGroupByTheirAncestorsClass) {
    wxDialogWithHelpers plain(nullptr, L"plain");
    ScriptedPanel* loose = new ScriptedPanel(&plain);
    EXPECT_EQ(nullptr, FindApplyGroup(loose));
    EXPECT_EQ(ApplyGroup_NoPage, loose->GetPageIndex());

    BaseApplicableDialog* owner = new BaseApplicableDialog(nullptr, L"owner");
    EXPECT_EQ(425, owner->GetMinWidth());
    EXPECT_EQ(L"Unnamed", owner->GetDialogName());
    // An ordinary panel in between shows that the search for the group goes up through the
    // ancestors and does not stop at the direct parent.
    wxPanel* between = new wxPanel(owner);
    ScriptedPanel* inner = new ScriptedPanel(between);
    EXPECT_EQ(&owner->GetApplyGroup(), FindApplyGroup(inner));
    EXPECT_EQ(ApplyGroup_NoPage, inner->GetPageIndex());
    EXPECT_EQ(1u, owner->GetApplyGroup().Panels().size());
    // Each reloads once, for its own created event only.
    RunPendingEvents();
    EXPECT_EQ((std::vector<int>{0, 1}), script->reloads);
    // A panel has to leave its group when it is destroyed, or the next commit would call Apply
    // through a dangling pointer.
    delete inner;
    EXPECT_TRUE(owner->GetApplyGroup().Panels().empty());
    EXPECT_TRUE(DestroyAndWait(owner));
}

TEST_F(SettingsDialogTest, PagesAreChosenByLabel) {
    // Deliberately in odd case: the label remembered in the settings is matched without regard to
    // case.
    g_Conf->ComponentsTabName = L"sECOND";
    TestDialog* dialog = new TestDialog(nullptr);
    RunPendingEvents();
    // The remembered label matches in any case; a select event only exactly.
    EXPECT_EQ(1, dialog->GetListbook()->GetSelection());
    wxCommandEvent select(SelectPageEvent);
    select.SetString(L"first");
    dialog->GetEventHandler()->ProcessEvent(select);
    EXPECT_EQ(1, dialog->GetListbook()->GetSelection());
    select.SetString(L"First");
    dialog->GetEventHandler()->ProcessEvent(select);
    EXPECT_EQ(0, dialog->GetListbook()->GetSelection());

    // Cancel remembers the page and hides; the close box skips BeforeCancel and destroys.
    Click(dialog->FindWindow(wxID_CANCEL));
    EXPECT_EQ(L"First", g_Conf->ComponentsTabName);
    EXPECT_EQ(1, dialog->beforeCancel);
    EXPECT_FALSE(dialog->IsShown());
    // Cancel only hid the dialog, so the same object can be shown again to try the close box.
    dialog->Show();
    dialog->Close();
    EXPECT_EQ(1, dialog->beforeCancel);
    // The dialog is found by its key until its deletion has gone through the event loop, so the
    // test waits for the lookup to come back empty.
    EXPECT_TRUE(RunLoopUntil([] { return FindDialogByKey(L"TestSettings") == nullptr; }));
}

// ---- the Apply and screenshot buttons under simulated input ----

TEST_F(SettingsDialogTest, ChangesLightApplyAndTheScreenshotIsTheClientArea) {
    // The slash in the label cannot stand in a file name. The default screenshot name must turn
    // A/B into A-B.
    TestDialog* dialog = new TestDialog(nullptr, L"A/B");
    dialog->Show();
    RunPendingEvents();
    wxWindow* apply = dialog->FindWindow(wxID_APPLY);
    EXPECT_FALSE(apply->IsEnabled());

    wxWindow* check = wxWindow::FindWindowByName(L"check", dialog->GetListbook()->GetPage(0));
    ASSERT_TRUE(check);
    ASSERT_TRUE(ClickWithPointer(check));
    EXPECT_TRUE(RunLoopUntil([&] { return apply->IsEnabled(); }));

    // The screenshot button lights Apply too, before the picture is saved.
    apply->Disable();
    // The default name carries the label of the selected page, so the second page is chosen before
    // the name is read.
    dialog->GetListbook()->SetSelection(1);
    EXPECT_EQ(FormatWithAppName(L"%s").Lower() + L"_TestSettings_A-B.png",
              dialog->ScreenshotDefaultName());
    const wxString path =
        g_Conf->Folders.Snapshots.ToString() + L"/" + dialog->ScreenshotDefaultName();
    // The folder has to exist, or saving the picture would fail.
    wxDirName(g_Conf->Folders.Snapshots).Mkdir();
    // Starts as true so that the check below also fails if the hook is never called. The hook
    // overwrites it with whether the file was there when Apply was enabled.
    bool savedBeforeApply = true;
    dialog->onEnableApply = [&] { savedBeforeApply = FileExists(path); };
    ScriptedAnswers answers(L"FileDialog=" + path);
    wxWindow* screenshot = dialog->FindWindow(wxID_SAVE);
    ASSERT_TRUE(dynamic_cast<wxBitmapButton*>(screenshot));
    EXPECT_EQ(L"button", screenshot->GetName());
    EXPECT_EQ(L"Saves a snapshot of this settings panel to a PNG file.",
              screenshot->GetToolTipText());
    ASSERT_TRUE(ClickWithPointer(screenshot));
    ASSERT_TRUE(RunLoopUntil([&] { return FileExists(path); }));
    EXPECT_FALSE(savedBeforeApply);
    EXPECT_TRUE(apply->IsEnabled());

    wxImage picture;
    // Loading is retried because the file can exist before its contents are completely written.
    ASSERT_TRUE(RunLoopUntil([&] { return picture.LoadFile(path, wxBITMAP_TYPE_PNG); }));
    EXPECT_EQ(dialog->GetClientSize(), picture.GetSize());
    std::set<unsigned> colours;
    // Samples one pixel in seven. The image data holds three bytes per pixel, so pixel 7 starts at
    // byte 21, and its red, green and blue are packed into one number for the set.
    for (int i = 0; i < picture.GetWidth() * picture.GetHeight(); i += 7) {
        const unsigned char* p = picture.GetData() + 3 * i;
        colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
    // An unpainted or blank picture would have one or two colours at most, so more than two shows
    // that real content was captured.
    EXPECT_GT(colours.size(), 2u);
    Screenshot(L"ListbookSettingsDialog");
    EXPECT_TRUE(DestroyAndWait(dialog));
}

// The chosen path lies in a folder that does not exist, so writing the picture fails and the error
// box is answered by the script.
TEST_F(SettingsDialogTest, AScreenshotThatCannotBeSavedIsReported) {
    TestDialog* dialog = new TestDialog(nullptr);
    dialog->Show();
    ASSERT_TRUE(WaitUntilDrawn(dialog));
    ScriptedAnswers answers(L"FileDialog=" + home.WxPath() +
                            L"/no-such-folder/shot.png;Screenshot failed=5100");
    std::vector<wxString> unanswered;
    Click(dialog->FindWindow(wxID_SAVE));
    EXPECT_FALSE(FileExists(home.WxPath() + L"/no-such-folder/shot.png"));
    EXPECT_TRUE(DestroyAndWait(dialog));
}

// ---- the folder pickers ----

class CountingScanPanel : public FolderScanPanel {
public:
    explicit CountingScanPanel(wxWindow* parent, FolderId id) : FolderScanPanel(parent) {
        picker = new DirPicker(this, id, L"Folder", L"Choose");
        GetSizer()->Add(picker, wxSizerFlags().Expand());
    }
    void Apply() override {}
    void ReloadFromSettings() override {}
    void RebuildList() override { ++rebuilds; }
    // Scans the folder, compares the result with the previous scan and then keeps the new one. The
    // call changes its own answer: after a change it returns false once and true from then on, so
    // the caller has to rebuild when it gets false.
    bool IsListCurrent() override {
        ++scans;
        wxArrayString files;
        const wxString folder = picker->GetPath().ToString();
        // A missing folder is not scanned and counts as an empty list. Only the files directly in
        // the folder are taken.
        if (wxDirName(folder).Exists()) wxDir::GetAllFiles(folder, &files, L"", wxDIR_FILES);
        // Directory listings come in no fixed order. Unsorted, the same files could look like a
        // change.
        files.Sort();
        std::vector<wxString> fresh(files.begin(), files.end());
        const bool current = stored && *stored == fresh;
        stored = fresh;
        return current;
    }

    DirPicker* picker;
    int rebuilds = 0, scans = 0;
    // Unset until the first scan, which tells "never scanned" from "scanned and empty". The first
    // scan therefore reports a change even for an empty folder.
    std::optional<std::vector<wxString>> stored;
};

// The folder pickers are on the second page and the dialog opens on the first, so a rejection by a
// picker is visible as a switch to page 1.
class FoldersDialog : public ListbookSettingsDialog {
public:
    explicit FoldersDialog(wxWindow* parent)
        : ListbookSettingsDialog(L"Folders test", parent, 300) {
        CreateListbook(AppImages_ConfigIcons());
        AddPage<wxPanelWithHelpersPage>(L"Other", 0);
        folders = AddPage<FoldersPage>(L"Folders", 0);
        GetSizer()->Add(m_listbook, wxSizerFlags().Expand());
        AddOkCancel();
    }
    wxString GetDialogName() const override { return L"FoldersTest"; }
    wxString& RememberedPageLabel() override { return g_Conf->ComponentsTabName; }

    struct wxPanelWithHelpersPage : wxPanelWithHelpers {
        explicit wxPanelWithHelpersPage(wxWindow* parent)
            : wxPanelWithHelpers(parent, wxVERTICAL) {}
    };
    FoldersPage* folders;
};

// Finds the picker by the path it shows, compared with the folder in the settings. It works only
// while the picker still shows the stored folder, and returns the first match if two folders share
// a path. Only direct children of the page are searched.
DirPicker* PickerOf(wxWindow* page, FolderId id) {
    for (wxWindow* child : page->GetChildren()) {
        DirPicker* picker = dynamic_cast<DirPicker*>(child);
        if (picker && picker->GetPath() == GetFolderForId(id)) return picker;
    }
    return nullptr;
}

// Ticking the box must switch the picker to the default folder and refresh the dependent list with
// a single scan, while the stored setting stays custom.
TEST_F(SettingsDialogTest, UseDefaultDisablesThePickerAndRescansItsListOnce) {
    const wxString custom = home.WxPath() + L"/custom-snaps";
    wxDirName(custom).Mkdir();
    WriteFileText(custom + L"/shot.png", "png");
    g_Conf->Folders.Set(wxDirName(custom), FolderId_Snapshots, false);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"scan");
    CountingScanPanel* panel = new CountingScanPanel(frame, FolderId_Snapshots);
    frame->Show();
    ASSERT_TRUE(WaitUntilOnScreen(frame));
    panel->Show();
    // Taken after the panel is on screen, so the counts checked below come from the click alone.
    // The extra Show on a visible panel has added no rebuild.
    const int rebuilds = panel->rebuilds, scans = panel->scans;
    EXPECT_EQ(1, rebuilds);
    EXPECT_EQ(custom, panel->picker->GetPath().ToString());
    EXPECT_TRUE(panel->picker->GetPicker()->IsEnabled());

    wxWindow* box = wxWindow::FindWindowByName(L"check", panel->picker);
    // The tooltip keeps its trailing blank (wrapped: line ends stand where blanks were).
    wxString tip = box->GetToolTipText();
    tip.Replace(L"\n", L" ");
    EXPECT_EQ(L"When checked this folder will automatically reflect the default associated with "
              L"ORLIX's current usermode setting. ",
              tip);
    ASSERT_TRUE(ClickWithPointer(box));
    ASSERT_TRUE(RunLoopUntil([&] { return !panel->picker->GetPicker()->IsEnabled(); }));
    EXPECT_EQ(GetDefaultFolder(FolderId_Snapshots), panel->picker->GetPath());
    EXPECT_EQ(rebuilds + 1, panel->rebuilds);
    EXPECT_EQ(scans + 1, panel->scans);
    // Nothing reaches the settings before Apply.
    EXPECT_FALSE(g_Conf->Folders.IsDefault(FolderId_Snapshots));
    EXPECT_TRUE(DestroyAndWait(frame));
}

// Showing the panel is what triggers a scan. The list is rebuilt on the first showing, and later
// only if the set of file names differs from the last scan.
TEST_F(SettingsDialogTest, FolderScansRebuildOnlyWhenTheFolderChanged) {
    const wxString folder = home.WxPath() + L"/scan";
    wxDirName(folder).Mkdir();
    WriteFileText(folder + L"/b.bin", "b");
    g_Conf->Folders.Set(wxDirName(folder), FolderId_Bios, false);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"scan");
    CountingScanPanel* panel = new CountingScanPanel(frame, FolderId_Bios);
    panel->Hide();
    frame->Show();
    ASSERT_TRUE(WaitUntilOnScreen(frame));
    panel->Show();
    panel->Hide();
    panel->Show();
    EXPECT_EQ(1, panel->rebuilds);

    struct Step {
        const char* name;
        std::function<void()> change;
        // The total since the panel was created, not the number for this step. Renaming c.bin to
        // a.bin leaves two files, yet counts as a change because the names are compared.
        int rebuilds;
    } steps[] = {
        {"unchanged", [] {}, 1},
        {"added", [&] { WriteFileText(folder + L"/c.bin", "c"); }, 2},
        {"renamed to first place", [&] { wxRenameFile(folder + L"/c.bin", folder + L"/a.bin"); },
         3},
        {"unchanged again", [] {}, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        panel->Hide();
        panel->Show();
        EXPECT_EQ(step.rebuilds, panel->rebuilds);
    }
    // The refresh button rebuilds without a change in the folder: the total goes from 3 to 4.
    wxCommandEvent refresh(wxEVT_BUTTON);
    panel->OnRefreshClicked(refresh);
    EXPECT_EQ(4, panel->rebuilds);
    EXPECT_TRUE(DestroyAndWait(frame));
}

// When the chosen folder does not exist, OK either creates it, after asking or from a remembered
// answer, or refuses the whole apply and keeps the dialog open on the folder page.
TEST_F(SettingsDialogTest, AMissingFolderIsCreatedOrTheApplyRejected) {
    const wxString blocker = home.WxPath() + L"/a-file";
    WriteFileText(blocker, "not a folder");
    struct Case {
        const char* name;
        wxString folder;
        wxString script;
        const char* remembered; // "CreateNewFolder" in the UI file, or null
        bool committed;
    };
    const Case cases[] = {
        {"Create", home.WxPath() + L"/deleted/savestates", L"Create folder?=create", nullptr, true},
        {"Cancel", home.WxPath() + L"/deleted/savestates",
         L"Create folder?=5101;Cannot apply settings...=5100", nullptr, false},
        {"under a file", blocker + L"/savestates",
         L"Create folder?=create;Cannot apply settings...=5100", nullptr, false},
        {"remembered", home.WxPath() + L"/deleted/savestates", L"", "disabled,create", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The Create case leaves the folder behind, so it is removed to let the following cases
        // start without one.
        wxFileName::Rmdir(home.WxPath() + L"/deleted", wxPATH_RMDIR_RECURSIVE);
        g_Conf->Folders.Set(wxDirName(c.folder), FolderId_Savestates, false);
        g_Conf->ComponentsTabName = L"Other";
        wxConfigBase* config = GetAppConfig();
        // A remembered answer would suppress the question. It is cleared first and written only
        // for the case that tests it, and the save below puts it in the file before the snapshot
        // is taken.
        config->DeleteEntry(L"/PopupDisablers/CreateNewFolder");
        if (c.remembered) config->Write(L"/PopupDisablers/CreateNewFolder", c.remembered);
        GuiConfig_SaveAll();
        const std::string ui = FileBytes(UiFile());

        wxString shownText;
        ScriptedAnswers answers(c.script);
        FoldersDialog* dialog = new FoldersDialog(nullptr);
        dialog->Show();
        RunPendingEvents();
        EXPECT_EQ(0, dialog->GetListbook()->GetSelection());
        EXPECT_EQ(c.folder, PickerOf(dialog->folders, FolderId_Savestates)->GetPath().ToString());
        Click(dialog->FindWindow(wxID_OK));
        EXPECT_EQ(c.committed, wxDirName(c.folder).Exists());
        EXPECT_EQ(!c.committed, dialog->IsShown());
        if (c.committed) {
            EXPECT_EQ(c.folder, g_Conf->Folders.Savestates.ToString());
        } else {
            EXPECT_EQ(1, dialog->GetListbook()->GetSelection());
            EXPECT_EQ(ui, FileBytes(UiFile()));
        }
        EXPECT_TRUE(DestroyAndWait(dialog));
    }
}

TEST_F(SettingsDialogTest, AFolderThatCannotBeMadeIsRejectedWithTheSystemsError) {
    const wxString blocker = home.WxPath() + L"/a-file";
    WriteFileText(blocker, "not a folder");
    g_Conf->Folders.Set(wxDirName(blocker + L"/logs"), FolderId_Logs, false);
    // With the creation remembered, Apply tries to make the folder at once and asks nothing.
    GetAppConfig()->Write(L"/PopupDisablers/CreateNewFolder", L"disabled,create");
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"picker");
    DirPicker* picker = new DirPicker(frame, FolderId_Logs, L"Logs", L"Choose");
    try {
        picker->Apply();
        ADD_FAILURE() << "no rejection";
    } catch (Exception::CannotApplySettings& ex) {
        EXPECT_EQ(picker, ex.Panel);
        EXPECT_TRUE(ex.ShowMessage);
        EXPECT_NE(wxNOT_FOUND, ex.FormatDisplayMessage().Find(blocker + L"/logs"));
        // The expected text is that of EEXIST, the error for making a folder where the file a-file
        // already stands. A plain mkdir of a path below a file would give ENOTDIR.
        EXPECT_NE(wxNOT_FOUND,
                  ex.FormatDisplayMessage().Find(wxString::FromUTF8(std::strerror(EEXIST))));
    }
    // Opening it says so and opens nothing.
    std::vector<wxArrayString> launched;
    // The opener is a plain function pointer, so the lambda that replaces it cannot capture
    // anything. This static pointer gives it access to the local list.
    static std::vector<wxArrayString>* record;
    record = &launched;
    FnType_LaunchProgram* saved = LaunchDesktopOpener;
    LaunchDesktopOpener = [](const wxArrayString& argv) {
        record->push_back(argv);
        return true;
    };
    {
        // Opening a missing folder first offers to create it. Creation fails because of the file
        // in the way, a second box reports that, and no program is launched.
        ScriptedAnswers answers(L"Path does not exist=create;Cannot create folder=5100");
        wxCommandEvent click(wxEVT_BUTTON);
        wxWindow* open = wxWindow::FindWindowByName(L"button", picker);
        click.SetId(open->GetId());
        click.SetEventObject(open);
        open->GetEventHandler()->ProcessEvent(click);
    }
    EXPECT_TRUE(launched.empty());

    // A folder whose name reads like an address is handed over as a file address.
    const wxString odd = home.WxPath() + L"/http:/x";
    wxDirName(odd).Mkdir();
    g_Conf->Folders.Set(wxDirName(odd), FolderId_Logs, false);
    // The picker still shows the logs path from before, so it has to read the new folder from the
    // settings.
    picker->ReloadFromSettings();
    {
        wxWindow* open = wxWindow::FindWindowByName(L"button", picker);
        wxCommandEvent click(wxEVT_BUTTON, open->GetId());
        click.SetEventObject(open);
        open->GetEventHandler()->ProcessEvent(click);
    }
    ASSERT_EQ(1u, launched.size());
    EXPECT_TRUE(launched[0].Last().StartsWith(L"file://"));
    EXPECT_NE(wxNOT_FOUND, launched[0].Last().Find(L"/http:/x"));
    // The real opener is put back before the local list that the replacement writes to goes out of
    // scope.
    LaunchDesktopOpener = saved;
    EXPECT_TRUE(DestroyAndWait(frame));
}

// ---- the Appearance dialog ----

TEST_F(SettingsDialogTest, TheAppearanceDialogOpensOnceAndNamesItsScreenshot) {
    AppearanceDialog* first = OpenDialogByKey<AppearanceDialog>(L"InterfaceConfig", nullptr);
    // A second request for the same key must return the dialog that is already open.
    AppearanceDialog* second = OpenDialogByKey<AppearanceDialog>(L"InterfaceConfig", nullptr);
    EXPECT_EQ(first, second);
    RunPendingEvents();
    EXPECT_EQ(L"Dialog:InterfaceConfig", first->GetName());
    EXPECT_GE(first->GetMinWidth(), 400);
    EXPECT_EQ(FormatWithAppName(L"Appearance/Themes - %s"), first->GetTitle());
    EXPECT_EQ(FormatWithAppName(L"%s").Lower() + L"_InterfaceConfig_Appearance.png",
              first->ScreenshotDefaultName());

    // The page forgets the remembered answers after asking.
    GetAppConfig()->Write(L"/PopupDisablers/CreateNewFolder", L"disabled,create");
    {
        ScriptedAnswers answers(L"Reset remembered answers=5103");
        Click(wxWindow::FindWindowByLabel(L"Reset remembered answers", first));
    }
    EXPECT_FALSE(GetAppConfig()->HasEntry(L"/PopupDisablers/CreateNewFolder"));
    EXPECT_TRUE(DestroyAndWait(first));
}

} // namespace

namespace {

// ---- the About box ----

TEST_F(SettingsDialogTest, TheAboutBoxOpensOnceAtItsMinimumSize) {
    // A remembered size far below the minimum.
    GetAppConfig()->Write(L"/DialogPositions/AboutBox_Size", L"100,100");
    // Counted across the whole run, so the value may already be 1 if the box was opened earlier.
    // The difference is then 0, and the total of 1 checked below shows that the credits are
    // converted once and reused.
    const int conversionsBefore = AboutDialog::CreditTextConversions();
    AboutDialog* first = OpenAboutDialog(nullptr);
    AboutDialog* second = OpenAboutDialog(nullptr);
    EXPECT_EQ(first, second);
    EXPECT_LE(AboutDialog::CreditTextConversions() - conversionsBefore, 1);
    EXPECT_EQ(1, AboutDialog::CreditTextConversions());
    EXPECT_EQ(L"Dialog:AboutBox", first->GetName());
    EXPECT_EQ(FormatWithAppName(L"About %s"), first->GetTitle());
    ASSERT_TRUE(RunLoopUntil([&] { return first->IsShownOnScreen(); }));
    // The stored 100 by 100 must give way to the minimum of 460 by 400.
    EXPECT_GE(first->GetSize().GetWidth(), 460);
    EXPECT_GE(first->GetSize().GetHeight(), 400);

    auto* picture =
        dynamic_cast<wxStaticBitmap*>(wxWindow::FindWindowByName(L"staticBitmap", first));
    ASSERT_TRUE(picture);
    EXPECT_EQ(wxSize(380, 180), picture->GetBitmap().GetSize());
    std::vector<wxString> links;
    for (wxWindow* child : first->GetChildren())
        if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(child)) links.push_back(link->GetURL());
    EXPECT_EQ((std::vector<wxString>{L"https://orlix.example.org/",
                                     L"https://orlix.example.org/source/"}),
              links);
    // Waits for painting, so that the kept picture does not show an empty window.
    ASSERT_TRUE(WaitUntilDrawn(first));
    Screenshot(L"AboutBox");

    wxWindow* button = wxWindow::FindWindowByLabel(L"I've seen enough", first);
    ASSERT_TRUE(button);
    EXPECT_EQ(wxID_OK, button->GetId());
    Click(button);
    EXPECT_TRUE(RunLoopUntil([] { return FindDialogByKey(L"AboutBox") == nullptr; }));
}

// The picture as an outside reader sees it.
TEST(AboutPicture, IsAJpegOf380By180) {
    TempFolder folder;
    unsigned size = 0;
    const unsigned char* data = BuiltinImageData(BuiltinImage_AboutPicture, &size);
    const std::string path = folder.Path() + "/about.jpg";
    // The stream is a temporary, destroyed at the end of this statement. The file is thus flushed
    // and closed before the tool below reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), size);
    EXPECT_EQ("JPEG 380 180", RunTool({"identify", "-format", "%m %w %h", path}));
}

} // namespace
