#pragma once

// The interface language: the toolkit's locale chosen and switched, the system's three
// catalogs ("orlix_Main", "orlix_Iconized", "orlix_Tertiary") loaded into it, and the list
// of languages that have a catalog. Message ids are U.S. English. Main thread only.

#include <vector>

#include <wx/string.h>

struct LanguageListEntry {
    int Id;
    wxString CanonicalName;
    wxString EnglishName;

    // From the toolkit's language table; both names empty when it has no entry for `id`.
    explicit LanguageListEntry(int id);
    LanguageListEntry(int id, const wxString& canonicalName, const wxString& englishName)
        : Id(id), CanonicalName(canonicalName), EnglishName(englishName) {}
};
typedef std::vector<LanguageListEntry> LanguageList;

// Switches the interface language: `name` a canonical name ("de_DE"), empty or "default"
// for the language of `id`; id 0 is the operating system's language. False, with a line
// in the log, when the language is unknown, not supported by the operating system or has
// none of the catalogs: the previous language stays in force. Never throws.
bool SetLanguage(const wxString& name, int id);

// " System Default" first, then every specific language that is U.S. English or has the
// "orlix_Main" catalog.
void BuildLanguageList(LanguageList& list);

// The toolkit's ids that name a language without its region (Chinese, traditional Chinese,
// English, Serbian, Spanish), never offered: their regional variants are.
bool IsGenericLanguageId(int id);
wxString GetLanguageEnglishName(int id);

// The current working folder joins the catalog search folders (once).
void AddCatalogSearchFolder();
