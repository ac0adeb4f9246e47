/*
 * Keeps an oldest-first list of disc image paths and mirrors it as radio items in a menu. Loading
 * and selecting both lead to one current index: paths read from the settings store go through Add,
 * which drops duplicates and trims to the maximum, while a menu choice is matched by item id and
 * passed to the disc swap. Saving rewrites the whole group from the list. The menu must outlive
 * the history, which holds raw pointers to it and its items.
 */
#include "RecentIsoList.h"

#include "App.h"
#include "AppConfig.h"
#include "AppCoreThreadScopes.h"
#include "MainFrame.h"

#include "Utilities/IniInterface.h"
#include "Utilities/Path.h"

#include <wx/confbase.h>
#include <wx/intl.h>
#include <wx/menu.h>

namespace {

const int MenuId_IsoBrowse = 27;

// Recording of defaults off for the scope (nothing without a store).
class NoDefaultRecording {
public:
    explicit NoDefaultRecording(IniAccessor& ini) : m_config(ini.GetConfig()) {
        if (m_config) m_config->SetRecordDefaults(false);
    }
    ~NoDefaultRecording() {
        if (m_config) m_config->SetRecordDefaults(true);
    }

private:
    wxConfigBase* m_config;
};

// Pads to two digits: index 3 gives "Filename03", while 100 simply grows to "Filename100".
wxString FilenameKey(size_t index) {
    return wxString::Format(L"Filename%02d", int(index));
}

int ConfiguredMaxLength() {
    return g_Conf ? g_Conf->RecentIsoCount : 12;
}

} // namespace

RecentIsoHistory::RecentIsoHistory(wxMenu* menu)
    : m_menu(menu), m_maxLength(ConfiguredMaxLength()), m_cursel(0), m_separator(nullptr) {
    IniReader loader(GetAppConfig());
    Load(loader);
    Bind(wxEVT_MENU, &RecentIsoHistory::OnSelect, this);
}

RecentIsoHistory::~RecentIsoHistory() {
    Unbind(wxEVT_MENU, &RecentIsoHistory::OnSelect, this);
}

void RecentIsoHistory::RemoveItemsFromMenu() {
    for (Entry& entry : m_entries) {
        if (entry.item) m_menu->Destroy(entry.item);
        entry.item = nullptr;
    }
    // Destroy deletes the item, so the pointer is cleared; InsertIntoMenu takes a null separator
    // as the sign to append a new one.
    if (m_separator) m_menu->Destroy(m_separator);
    m_separator = nullptr;
}

void RecentIsoHistory::InsertIntoMenu(Entry& entry) {
    if (!m_separator) m_separator = m_menu->AppendSeparator();
    entry.item = m_menu->AppendRadioItem(wxID_ANY, PathTools::FullNameOf(entry.path), entry.path);
}

// The index must be valid. Later entries move down by one and m_cursel is not adjusted, so the
// caller sets it afterwards.
void RecentIsoHistory::RemoveEntry(size_t index) {
    if (m_entries[index].item) m_menu->Destroy(m_entries[index].item);
    m_entries.erase(m_entries.begin() + index);
}

void RecentIsoHistory::Add(const wxString& path) {
    if (path.IsEmpty()) return;
    const wxString normalized = PathTools::NormalizeFile(path);

    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].path != normalized) continue;
        m_cursel = int(i);
        if (m_entries[i].item) m_entries[i].item->Check();
        return;
    }

    // Appending before trimming lets the newest entry survive even a maximum of 0. With a maximum
    // of 12, a 13th path pushes out index 0 and becomes current at index 11.
    m_entries.push_back(Entry{normalized, nullptr});
    InsertIntoMenu(m_entries.back());
    m_entries.back().item->Check();
    while (m_entries.size() > 1 && int(m_entries.size()) > m_maxLength)
        RemoveEntry(0);
    m_cursel = int(m_entries.size()) - 1;
}

void RecentIsoHistory::Clear() {
    RemoveItemsFromMenu();
    m_entries.clear();
    m_cursel = 0;
}

void RecentIsoHistory::Load(IniAccessor& ini) {
    if (!ini.GetConfig()) return;
    NoDefaultRecording noDefaults(ini);
    RemoveItemsFromMenu();
    m_maxLength = ConfiguredMaxLength();
    {
        IniPathScope group(ini, L"RecentIso");
        for (int i = 0; i < m_maxLength; ++i) {
            wxString path;
            // A missing key yields an empty path, which Add ignores, so gaps in the numbering do
            // no harm.
            ini.Entry(FilenameKey(i), path, wxString());
            Add(path);
        }
    }
    // Added last so that the configured image, if there is one, ends up as the current entry.
    if (g_Conf) Add(g_Conf->CurrentIso);
}

void RecentIsoHistory::Save(IniAccessor& ini) {
    wxConfigBase* config = ini.GetConfig();
    if (!config) return;
    NoDefaultRecording noDefaults(ini);
    // Deleted first, or a list that has become shorter would leave its old higher-numbered keys
    // behind.
    config->DeleteGroup(L"RecentIso");
    IniPathScope group(ini, L"RecentIso");
    for (size_t i = 0; i < m_entries.size(); ++i) {
        wxString path = m_entries[i].path;
        ini.Entry(FilenameKey(i), path, wxString());
    }
}

void RecentIsoHistory::OnUiSettingsLoadSave(const AppStatusEvent& evt) {
    if (!evt.ini) return;
    if (evt.ini->IsLoading())
        Load(*evt.ini);
    else
        Save(*evt.ini);
}

void RecentIsoHistory::OnSelect(wxCommandEvent& evt) {
    size_t index = 0;
    while (index < m_entries.size() &&
           !(m_entries[index].item && m_entries[index].item->GetId() == evt.GetId()))
        ++index;
    if (index == m_entries.size() || !g_Conf) {
        // Commands that match no entry, "Browse..." among them, must travel on to the next
        // handler.
        evt.Skip();
        return;
    }
    const wxString path = m_entries[index].path;
    if (g_Conf->CdvdSource == CDVD_SourceType_Iso && path == g_Conf->CurrentIso) {
        evt.Skip();
        return;
    }
    m_cursel = int(index);

    CoreThreadDialogScope paused;
    ConfirmIsoSwapOrReset(GetMainFramePtr(), paused, path,
                          wxGetTranslation(L"You have selected the following ISO image into "
                                           L"ORLIX:\n\n"));
    paused.AllowResume();
}

RecentIsoSubmenu::RecentIsoSubmenu() : m_menu(std::make_unique<wxMenu>()) {
    m_menu->Append(MenuId_IsoBrowse, wxGetTranslation(L"Browse..."),
                   wxGetTranslation(L"Browse for an Iso that is not in your recent history."));
    // Created after "Browse..." is appended, because loading already adds the separator and
    // entries below it.
    m_history = std::make_unique<RecentIsoHistory>(m_menu.get());
}

RecentIsoSubmenu::~RecentIsoSubmenu() {
    m_history.reset();
}
