#pragma once

// The recently used disc images: the "Iso Selector" submenu of the CD&VD menu lists them
// after its "Browse..." item, and choosing one makes it the current disc. The application
// owns the list (it outlives the main frame, which only borrows the submenu); it is stored
// in the UI settings file, group "RecentIso", keys "Filename00", "Filename01" ... oldest
// first. Main thread only.

#include "AppStatusEvents.h"

#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

class IniAccessor;
class wxMenu;
class wxMenuItem;

class RecentIsoHistory : public wxEvtHandler, public AppStatusSubscriber {
public:
    struct Entry {
        wxString path; // normalized
        wxMenuItem* item = nullptr;
    };

    // Loads from the open UI settings file and takes every menu command first (the main
    // frame pushes it in front of its own handler).
    explicit RecentIsoHistory(wxMenu* menu);
    ~RecentIsoHistory() override;

    // An empty path changes nothing; a listed one (exact text) only becomes current;
    // otherwise it is appended as the current entry and the oldest go beyond the maximum.
    void Add(const wxString& path);
    void Clear();
    void Load(IniAccessor& ini);
    void Save(IniAccessor& ini);

    const std::vector<Entry>& GetEntries() const { return m_entries; }
    int GetCurrentIndex() const { return m_cursel; }
    int GetMaxLength() const { return m_maxLength; }

protected:
    void OnUiSettingsLoadSave(const AppStatusEvent& evt) override;
    void OnSelect(wxCommandEvent& evt);
    void InsertIntoMenu(Entry& entry);
    void RemoveItemsFromMenu();
    void RemoveEntry(size_t index);

    std::vector<Entry> m_entries;
    wxMenu* m_menu; // not owned
    int m_maxLength;
    int m_cursel;
    wxMenuItem* m_separator;
};

// The submenu with its "Browse..." item (id 27) and the history that fills the rest.
class RecentIsoSubmenu {
public:
    RecentIsoSubmenu();
    ~RecentIsoSubmenu();
    RecentIsoSubmenu(const RecentIsoSubmenu&) = delete;
    RecentIsoSubmenu& operator=(const RecentIsoSubmenu&) = delete;

    wxMenu& GetMenu() { return *m_menu; }
    RecentIsoHistory& GetHistory() { return *m_history; }

protected:
    std::unique_ptr<wxMenu> m_menu;
    std::unique_ptr<RecentIsoHistory> m_history;
};
