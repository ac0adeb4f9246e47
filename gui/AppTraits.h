#pragma once

// The application's toolkit traits: its standard-paths object, one static object built on
// first use, through which the toolkit looks for the translation catalogs in the "Langs"
// folder beside the program (and in its folder for the language searched for).

#include <wx/apptrait.h>
#include <wx/stdpaths.h>

class OrlixStandardPaths : public wxStandardPaths {
public:
    OrlixStandardPaths() = default;

    // The program's own folder joined with "Langs".
    wxString GetResourcesDir() const override;
    // The resources folder joined with the language name.
    wxString GetLocalizedResourcesDir(const wxString& lang, ResourceCat category) const override;
};

class OrlixAppTraits : public wxGUIAppTraits {
public:
    wxStandardPaths& GetStandardPaths() override;
    // The command line's usage and errors, shown by the application (CommandLineHelpOutput).
    wxMessageOutput* CreateMessageOutput() override;
};
