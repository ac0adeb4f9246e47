#pragma once

// The game database editor: one game of "GameIndex.dbf" looked up by serial, its name,
// region, compatibility, comments, patches and game fixes edited and written back into the
// database file the application loaded. Main thread.

#include "ApplicableSettings.h"
#include "SettingsDialogs.h"

#include <wx/listctrl.h>

#include <array>
#include <vector>

class GameIndexDatabase;
class kxCheckOption;
class wxTextCtrl;

// The database's games as a virtual report list: serial, title, region, compatibility and
// whether the game carries patches.
class GameDatabaseListView : public wxListView {
public:
    explicit GameDatabaseListView(wxWindow* parent);

    std::vector<wxString>& GetSerials() { return m_serials; }

protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long) const override { return -1; }
    wxListItemAttr* OnGetItemAttr(long) const override { return nullptr; }

    std::vector<wxString> m_serials;
};

class GameDbEditorPanel : public BaseApplicablePanel {
public:
    static const int FieldCount = 6;

    explicit GameDbEditorPanel(wxWindow* parent);

    // Shows the record of the serial (the running game's for an empty one).
    void PopulateFields(const wxString& serial = wxEmptyString);
    // Stores the controls into the database in memory; false when there is nothing to
    // store (no database, no serial). Rejects a serial the fields were not searched for.
    bool WriteFieldsToDatabase();

    void Apply() override;
    void ReloadFromSettings() override {}

protected:
    void OnSearch(wxCommandEvent& evt);

    wxTextCtrl* m_fields[FieldCount];
    std::vector<kxCheckOption*> m_fixes;
    GameDatabaseListView* m_list;
    // The serial whose record the fields show (the searched one when it was not found),
    // so that fields are never written over another game's record.
    wxString m_shownSerial;
};

// "Game database - <app>": the editor as its one panel.
class GameDbEditorDialog : public ListbookSettingsDialog {
public:
    explicit GameDbEditorDialog(wxWindow* parent);

    wxString GetDialogName() const override { return L"GameDatabase"; }
    wxString& RememberedPageLabel() override;
};

GameDbEditorDialog* OpenGameDbEditorDialog(wxWindow* parent);
