/*
 * Switches the interface language and works out which languages can be offered. SetLanguage turns
 * a canonical name or a toolkit id into one table entry, sets up a new wxLocale for it and loads
 * the translation catalogs; BuildLanguageList makes a similar attempt, with one catalog, for each
 * specific language id. Both rely on a wxLocale becoming current when it is initialised and
 * restoring the one before it when deleted. Catalogs are looked for in the toolkit's search
 * folders, which AddCatalogSearchFolder extends, so it has to run first.
 */
#include "Languages.h"

#include "Utilities/Console.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

namespace {

const wxChar* const CatalogNames[] = {L"orlix_Main", L"orlix_Iconized", L"orlix_Tertiary"};

// The toolkit's table by canonical name, without its partial matches on descriptions or
// on the language alone: a name that is not a canonical name is refused.
const wxLanguageInfo* FindByCanonicalName(const wxString& name) {
    for (int id = wxLANGUAGE_UNKNOWN + 1; id < wxLANGUAGE_USER_DEFINED; ++id) {
        const wxLanguageInfo* info = wxLocale::GetLanguageInfo(id);
        if (info && info->CanonicalName.IsSameAs(name, false)) return info;
    }
    return nullptr;
}

// A locale set up as the system's default reports the default id; it has the system's
// language.
int LanguageOf(const wxLocale& locale) {
    const int language = locale.GetLanguage();
    return language == wxLANGUAGE_DEFAULT ? wxLocale::GetSystemLanguage() : language;
}

} // namespace

LanguageListEntry::LanguageListEntry(int id) : Id(id) {
    if (wxLocale::GetLanguageInfo(id)) {
        CanonicalName = wxLocale::GetLanguageCanonicalName(id);
        EnglishName = GetLanguageEnglishName(id);
    }
}

bool IsGenericLanguageId(int id) {
    switch (id) {
    case wxLANGUAGE_CHINESE:
    case wxLANGUAGE_CHINESE_TRADITIONAL_EXPLICIT:
    case wxLANGUAGE_ENGLISH:
    case wxLANGUAGE_SERBIAN:
    case wxLANGUAGE_SPANISH:
        return true;
    default:
        return false;
    }
}

wxString GetLanguageEnglishName(int id) {
    switch (id) {
    case wxLANGUAGE_CHINESE:
    case wxLANGUAGE_CHINESE_TRADITIONAL_EXPLICIT:
        return L"Chinese (Traditional)";
    case wxLANGUAGE_CHINESE_HONGKONG:
        return L"Chinese (Traditional, Hong Kong)";
    case wxLANGUAGE_CHINESE_MACAU:
        return L"Chinese (Traditional, Macau)";
    case wxLANGUAGE_CHINESE_TAIWAN:
        return L"Chinese (Traditional, Taiwan)";
    default:
        return wxLocale::GetLanguageName(id);
    }
}

bool SetLanguage(const wxString& name, int id) {
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(id);
    if (!info) MainConsole.WriteWarning(L"Invalid language identifier (wxID=%d)", id);
    const wxLanguageInfo* const byId = info;

    // A name that disagrees with the id wins over it: "de_DE" with id 0 on a French system gives
    // German. An empty name or "default" leaves the choice to the id, which must then be valid.
    if (!info || !(name.empty() || name.IsSameAs(info->CanonicalName, false))) {
        if (!name.empty() && !name.IsSameAs(L"default", false)) {
            info = FindByCanonicalName(name);
            if (!info) {
                MainConsole.WriteWarning(L"Unrecognized language canonical name '%ls'",
                                         name.wc_str());
                return false;
            }
        } else if (!info) {
            return false;
        }
    }

    // Repeated calls for the language in force stop here instead of stacking locales.
    if (wxLocale* current = wxGetLocale(); current && LanguageOf(*current) == info->Language)
        return true;

    const wxString englishName = GetLanguageEnglishName(info->Language);
    // The operating system's language is set up as the system's own default locale
    // ("C" included), which a locale named by its language may not be installed as.
    const int initLanguage =
        (id == wxLANGUAGE_DEFAULT && info == byId) ? int(wxLANGUAGE_DEFAULT) : info->Language;
    // Made with new because a locale that succeeds must outlive this call: it is then the one
    // wxGetLocale returns. On the failure paths, deleting it puts the previous locale back.
    wxLocale* locale = new wxLocale();
    bool supported;
    {
        // The toolkit's own complaint would reach the user as a box; the line below says it.
        wxLogNull noToolkitLog;
        supported = locale->Init(initLanguage, wxLOCALE_LOAD_DEFAULT);
    }
    if (!supported) {
        MainConsole.WriteWarning(L"SetLanguage: '%s' [%s] is not supported by the operating system",
                                 englishName.wc_str(), info->CanonicalName.wc_str());
        delete locale;
        return false;
    }

    const int language = LanguageOf(*locale);
    // A system language the toolkit cannot name still counts as success; no catalog is loaded, so
    // the U.S. English message ids are shown.
    if (language == wxLANGUAGE_UNKNOWN) {
        MainConsole.WriteLine(
            L"System-default language is unknown?  Defaulting back to English/US.");
        return true;
    }
    // The message ids are U.S. English already, so no catalog is needed; British English, say,
    // goes on to look for them.
    if (language == wxLANGUAGE_ENGLISH || language == wxLANGUAGE_ENGLISH_US) return true;

    MainConsole.WriteLine(L"Loading language translation databases for '%s' [%s]",
                          englishName.wc_str(), info->CanonicalName.wc_str());
    // One catalog is enough: with only the first found, two yellow lines are written and the
    // result is true.
    bool anyFound = false;
    for (const wxChar* catalog : CatalogNames) {
        if (locale->AddCatalog(catalog, wxLANGUAGE_ENGLISH_US, wxEmptyString)) {
            anyFound = true;
            continue;
        }
        MainConsole.WithExtraIndent(1).WriteLineColored(
            Color_StrongYellow, L"%ls not found -- translation dictionary may be incomplete.",
            catalog);
    }
    if (!anyFound) {
        MainConsole.WriteWarning(L"SetLanguage: Requested translation is not implemented yet.");
        delete locale;
        return false;
    }
    return true;
}

// Appends without clearing, so the caller passes an empty list.
void BuildLanguageList(LanguageList& list) {
    wxLogNull noToolkitLog;

    list.emplace_back(wxLANGUAGE_DEFAULT, L"default", L" System Default");
    for (int id = wxLANGUAGE_UNKNOWN + 1; id < wxLANGUAGE_USER_DEFINED; ++id) {
        if (IsGenericLanguageId(id) || !wxLocale::GetLanguageInfo(id)) continue;
        // Each trial locale is current only until its delete, so the language in use is back
        // before the next id is tried.
        wxLocale* locale = new wxLocale();
        const bool ok = locale->Init(id, 0);
        // U.S. English is listed even if its locale cannot be set up; any other language needs
        // both a working locale and the first catalog.
        if (id == wxLANGUAGE_ENGLISH_US ||
            (ok && locale->AddCatalog(CatalogNames[0], wxLANGUAGE_ENGLISH_US, wxEmptyString)))
            list.emplace_back(id);
        delete locale;
    }
}

void AddCatalogSearchFolder() {
    static std::vector<wxString> added;
    const wxString cwd = wxGetCwd();
    // Compared by folder: after a change of working folder, a further call adds the new one and
    // keeps the earlier ones.
    if (std::find(added.begin(), added.end(), cwd) != added.end()) return;
    added.push_back(cwd);
    wxLocale::AddCatalogLookupPathPrefix(cwd);
}
