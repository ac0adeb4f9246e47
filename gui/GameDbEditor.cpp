/*
 * Lets the user look up, change and save one game's record in the game database. PopulateFields
 * fills the text fields and gamefix boxes from a record and remembers its serial in m_shownSerial.
 * Apply then has WriteFieldsToDatabase check the input and store the record in memory before the
 * whole database goes to its file. Problems the user can correct are thrown as CannotApplySettings
 * with a message. The text fields, their keys and their labels share the index order of
 * GameDbField, and the boxes follow GamefixId, so a new entry must be added at the same position
 * in each.
 */
#include "GameDbEditor.h"

#include "App.h"
#include "AppBoot.h"
#include "AppConfig.h"
#include "BusyCursor.h"
#include "CheckOptions.h"
#include "TextLabels.h"

#include "System/Config.h"
#include "System/GameDatabase.h"
#include "System/SysCoreThread.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

namespace {

// Field order is write order.
enum GameDbField {
    Field_Serial,
    Field_Name,
    Field_Region,
    Field_Compat,
    Field_Comments,
    Field_Patches
};

const wxChar* const FieldKeys[GameDbEditorPanel::FieldCount] = {
    L"Serial", L"Name", L"Region", L"Compat", L"[comments]", L"[patches]",
};

GameIndexDatabase* OpenDatabase() {
    OrlixApp* app = GetOrlixApp();
    // Null only when there is no application object; callers check for that before using the
    // database.
    return app ? &app->OpenGameDatabase() : nullptr;
}

// The file the application loaded its database from: the editor writes back there, never
// to a name resolved against the working folder.
wxString DatabaseFileName() {
    return OrlixApp::GameDatabaseFile.empty() ? GameIndexDatabase::DefaultFileName()
                                              : OrlixApp::GameDatabaseFile;
}

wxString FixKey(GamefixId id) {
    // The record's key is the fix's name with "Hack" appended. Reading and writing both build it
    // here, so they cannot drift apart.
    return wxString(EmuCoreConfig::GamefixFlags::GetName(id)) + L"Hack";
}

// A verbose rejection of the apply naming what is wrong.
Exception::CannotApplySettings Rejection(wxWindow* panel, const wxString& message) {
    Exception::CannotApplySettings ex(panel);
    ex.SetDiagMsg(message).SetUserMsg(message);
    return ex;
}

// A block's value as the database reads it back: lines each ending in "\n". A line that
// would end the block early (its end marker, in any case) cannot be stored.
wxString BlockValue(const wxString& key, const wxString& label, const wxString& text,
                    wxWindow* panel) {
    if (text.empty()) return text;
    // Builds the end marker from the start marker by dropping its first bracket: "[patches]"
    // becomes "[/patches]".
    const wxString endMarker = L"[/" + key.Mid(1);
    wxString normalised(text);
    // The pairs must go first. If single carriage returns were replaced before them, each "\r\n"
    // would turn into two line ends and add a blank line.
    normalised.Replace(L"\r\n", L"\n");
    normalised.Replace(L"\r", L"\n");
    // Drops one final line end, because the loop adds one to every line. Both "a" and "a\n" come
    // out as "a\n", while further blank lines at the end are kept.
    if (normalised.Last() == L'\n') normalised.RemoveLast();
    wxString value;
    // The null escape character turns off wxSplit's default backslash escaping, so backslashes in
    // comments and patches pass through unchanged.
    for (const wxString& line : wxSplit(normalised, L'\n', L'\0')) {
        // Spaces around the line and letter case are ignored, so " [/PATCHES] " is rejected as
        // well. Stripping serves the comparison only; accepted lines are stored with their spaces.
        if (line.Strip(wxString::both).IsSameAs(endMarker, false)) {
            throw Rejection(
                panel,
                wxString::Format(
                    wxGetTranslation(L"The %s field holds the line \"%s\", which would end its "
                                     L"block in the game database. Change that line."),
                    label.c_str(), line.c_str()));
        }
        value << line << L"\n";
    }
    return value;
}

} // namespace

// --------------------------------------------------------------------------------------
//  GameDatabaseListView
// --------------------------------------------------------------------------------------

GameDatabaseListView::GameDatabaseListView(wxWindow* parent)
    : wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL,
                 wxDefaultValidator, L"listCtrl") {
    struct Column {
        const wxChar* label;
        int width;
        wxListColumnFormat align;
    };
    static const Column columns[] = {
        {L"Serial", 96, wxLIST_FORMAT_LEFT},    {L"Title", 132, wxLIST_FORMAT_LEFT},
        {L"Region", 72, wxLIST_FORMAT_CENTRE},  {L"Compat", 48, wxLIST_FORMAT_CENTRE},
        {L"Patches", 48, wxLIST_FORMAT_CENTRE},
    };
    for (const Column& column : columns)
        AppendColumn(wxGetTranslation(column.label), column.align, column.width);
}

wxString GameDatabaseListView::OnGetItemText(long item, long column) const {
    GameIndexDatabase* db = OpenDatabase();
    GameDatabaseRecord game;
    // The row is checked against m_serials before it is used as an index. A serial the database no
    // longer finds gives blank cells instead of failing.
    if (!db || item < 0 || size_t(item) >= m_serials.size() ||
        !db->LookupRecord(game, m_serials[item]))
        return wxEmptyString; // what the toolkit's own provider gives, without its assertion
    switch (column) {
    case 0:
        return m_serials[item];
    case 1:
        return game.GetString(L"Name");
    case 2:
        return game.GetString(L"Region");
    case 3:
        return game.GetString(L"Compat");
    case 4:
        return game.GetString(L"[patches]").empty() ? L"No" : L"Yes";
    default:
        return wxEmptyString;
    }
}

// --------------------------------------------------------------------------------------
//  GameDbEditorPanel
// --------------------------------------------------------------------------------------

GameDbEditorPanel::GameDbEditorPanel(wxWindow* parent) : BaseApplicablePanel(parent, wxVERTICAL) {
    wxButton* search = new wxButton(this, wxID_ANY, wxGetTranslation(L"Search"), wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, L"button");
    for (int i = 0; i < FieldCount; ++i) {
        const long style = i >= Field_Comments ? wxTE_MULTILINE : 0;
        m_fields[i] =
            new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
        FitWidthToDigits(m_fields[i], 40);
    }
    // The third state means that the record has no key for the fix, which differs from a fix
    // stored as off. The user may pick it to remove the key again.
    const long threeStates = wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER;
    for (int id = 0; id < GamefixId_COUNT; ++id) {
        const wxString name = EmuCoreConfig::GamefixFlags::GetName(GamefixId(id));
        // Boxes are appended in id order, so m_fixes[id] belongs to that GamefixId; the loops that
        // load and store the fixes rely on this.
        m_fixes.push_back(new kxCheckOption(this, name, wxWindowID(wxID_ANY), threeStates));
    }

    wxSizer& sizer = *GetSizer();
    kxHeadingLabel* heading = new kxHeadingLabel(this, wxGetTranslation(L"Game Database Editor"));
    heading->SetFont(heading->GetFont().Bold());
    sizer.Add(heading, wxSizerFlags().Expand().Border(wxALL, 4));
    m_list = new GameDatabaseListView(this);
    sizer.Add(m_list, wxSizerFlags().Expand().Border(wxALL, 4));

    const wxString labels[FieldCount] = {
        L"Serial: ",
        wxGetTranslation(L"Name: "),
        wxGetTranslation(L"Region: "),
        wxGetTranslation(L"Compatibility: "),
        wxGetTranslation(L"Comments: "),
        wxGetTranslation(L"Patches: "),
    };
    wxFlexGridSizer* grid = new wxFlexGridSizer(5, 4, 0);
    grid->AddGrowableCol(0);
    // Adds exactly five cells, the grid's column count. One more or fewer would shift every
    // following label and field into the wrong column.
    auto blankRow = [&] {
        grid->Add(5, 5);
        grid->Add(5, 5);
        grid->Add(new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_CENTRE_HORIZONTAL),
                  wxSizerFlags().Expand());
        grid->Add(5, 5);
        grid->Add(5, 5);
    };
    blankRow();
    for (int i = 0; i < FieldCount; ++i) {
        grid->Add(new wxStaticText(this, wxID_ANY, labels[i]));
        grid->Add(5, 5);
        grid->Add(m_fields[i], wxSizerFlags().Align(wxALIGN_CENTRE_HORIZONTAL));
        grid->Add(5, 5);
        if (i == Field_Serial)
            grid->Add(search);
        else
            grid->Add(5, 5);
    }
    blankRow();

    wxStaticBoxSizer* fixBox =
        new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation(L"Gamefixes"));
    wxFlexGridSizer* fixGrid = new wxFlexGridSizer(3, 0, 16);
    fixGrid->AddGrowableCol(0);
    for (kxCheckOption* fix : m_fixes)
        fixGrid->Add(fix, wxSizerFlags().Expand());
    fixBox->Add(fixGrid, wxSizerFlags().Centre().Border(wxALL, 10));

    sizer.Add(grid, wxSizerFlags().Centre());
    sizer.Add(fixBox, wxSizerFlags().Centre());

    search->Bind(wxEVT_BUTTON, &GameDbEditorPanel::OnSearch, this);
    // The empty serial makes the panel open on the game that is currently identified, if the
    // database has it.
    PopulateFields(wxEmptyString);
}

void GameDbEditorPanel::PopulateFields(const wxString& serial) {
    GameIndexDatabase* db = OpenDatabase();
    if (!db) return;
    const wxString key = serial.empty() ? SysGetGameIdentifier() : serial;
    GameDatabaseRecord game;
    if (db->LookupRecord(game, key)) {
        for (int i = 0; i < FieldCount; ++i)
            m_fields[i]->SetValue(game.GetString(FieldKeys[i]));
        for (int id = 0; id < GamefixId_COUNT; ++id) {
            const wxString fixKey = FixKey(GamefixId(id));
            // A missing key must not be shown as off: the next apply would then write an explicit
            // false into a record that had no setting.
            if (game.HasKey(fixKey))
                m_fixes[id]->SetValue(game.GetBool(fixKey));
            else
                m_fixes[id]->SetIndeterminate();
        }
    } else {
        // A serial the database lacks is where a new game is entered: it stays.
        m_fields[Field_Serial]->SetValue(key);
        for (int i = Field_Name; i < FieldCount; ++i)
            m_fields[i]->Clear();
        // For a game not in the database the boxes are cleared, not left undetermined, so applying
        // stores an explicit false for each fix the user leaves alone.
        for (kxCheckOption* fix : m_fixes)
            fix->SetValue(false);
    }
    // Set for unknown serials too, so a newly typed game passes the serial check in
    // WriteFieldsToDatabase once Search has been pressed.
    m_shownSerial = key;
}

void GameDbEditorPanel::OnSearch(wxCommandEvent& evt) {
    evt.Skip();
    if (OpenDatabase()) PopulateFields(m_fields[Field_Serial]->GetValue());
}

// Returns false when there is nothing to store, namely no database or an empty serial, and throws
// when the input is rejected. The database is changed only at the end, so a rejection leaves the
// stored record as it was.
bool GameDbEditorPanel::WriteFieldsToDatabase() {
    GameIndexDatabase* db = OpenDatabase();
    if (!db) return false;
    const wxString serial = m_fields[Field_Serial]->GetValue();
    if (serial.empty()) return false;
    // The fields show another game's record: writing them would copy that game over this one.
    if (serial != m_shownSerial)
        throw Rejection(
            this,
            wxString::Format(
                wxGetTranslation(L"The fields show the game \"%s\", not \"%s\": press Search first "
                                 L"to edit the game of the serial you typed."),
                m_shownSerial.c_str(), serial.c_str()));

    const wxString labels[FieldCount] = {
        L"Serial",
        wxGetTranslation(L"Name"),
        wxGetTranslation(L"Region"),
        wxGetTranslation(L"Compatibility"),
        wxGetTranslation(L"Comments"),
        wxGetTranslation(L"Patches"),
    };
    // All values are collected and checked before the record is built, so a bad line in the
    // patches cannot leave a game half updated.
    wxString values[FieldCount];
    for (int i = 0; i < FieldCount; ++i) {
        values[i] = m_fields[i]->GetValue();
        if (i >= Field_Comments) values[i] = BlockValue(FieldKeys[i], labels[i], values[i], this);
    }

    GameDatabaseRecord game;
    // Starts from the existing record so that keys this panel does not show are carried over. For
    // a new game the lookup finds nothing, hence the serial is set explicitly below.
    db->LookupRecord(game, serial);
    game.serial = serial;
    for (int i = 0; i < FieldCount; ++i)
        game.WriteString(FieldKeys[i], values[i]);
    for (int id = 0; id < GamefixId_COUNT; ++id) {
        wxCheckBox& box = m_fixes[id]->GetCheckbox();
        // An undetermined box removes the key, which makes the fix show as undetermined again when
        // the record is next loaded.
        if (box.Get3StateValue() == wxCHK_UNDETERMINED)
            game.DeleteKey(FixKey(GamefixId(id)));
        else
            game.WriteBool(FixKey(GamefixId(id)), box.Get3StateValue() == wxCHK_CHECKED);
    }
    db->StoreRecord(game);
    return true;
}

void GameDbEditorPanel::Apply() {
    // With an empty serial there is nothing to save, so the apply ends quietly and the dialog can
    // close without touching the file.
    if (!WriteFieldsToDatabase()) return;
    MainConsole.WriteLine(L"Saving changes to Game Database...");
    GameIndexDatabase* db = OpenDatabase();
    try {
        // The pointer needs no null check here: WriteFieldsToDatabase returns true only after it
        // has obtained the database itself.
        db->SaveToFile(DatabaseFileName());
    } catch (Exception::BaseException& ex) {
        // The old file stands (the save writes a temporary file first); the dialog stays open
        // with the edits so that the user can try again.
        throw Rejection(this, wxGetTranslation(L"The game database could not be saved:") + L"\n" +
                                  ex.FormatDisplayMessage());
    }
}

// --------------------------------------------------------------------------------------
//  GameDbEditorDialog
// --------------------------------------------------------------------------------------

GameDbEditorDialog::GameDbEditorDialog(wxWindow* parent)
    : ListbookSettingsDialog(FormatWithAppName(wxGetTranslation(L"Game database - %s")), parent,
                             580) {
    // Held until the constructor ends, because building the panel opens the database, which can
    // mean loading it first.
    BusyCursorScope busy(Cursor_ReallyBusy);
    GetSizer()->Add(new GameDbEditorPanel(this), wxSizerFlags().Expand().Border(wxALL, 4));
    AddOkCancel();
}

wxString& GameDbEditorDialog::RememberedPageLabel() {
    // Returns a reference into the settings record, so a change made through it lands there
    // directly; g_Conf must exist by the time this is called.
    return g_Conf->GameDatabaseTabName;
}

GameDbEditorDialog* OpenGameDbEditorDialog(wxWindow* parent) {
    return OpenDialogByKey<GameDbEditorDialog>(L"GameDatabase", parent);
}
