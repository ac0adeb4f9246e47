/*
 * Joins the program's folder, "Langs" and then the language name into the toolkit's resource
 * paths; the resource category plays no part.
 */
#include "AppTraits.h"

#include "System/ProgramFolder.h"

wxString OrlixStandardPaths::GetResourcesDir() const {
    return GetProgramFolder().Combine(wxDirName(L"Langs")).ToString();
}

wxString OrlixStandardPaths::GetLocalizedResourcesDir(const wxString& lang, ResourceCat) const {
    return wxDirName(GetResourcesDir()).Combine(wxDirName(lang)).ToString();
}

wxStandardPaths& OrlixAppTraits::GetStandardPaths() {
    static OrlixStandardPaths paths;
    return paths;
}
