/*
 * Builds the About box in one constructor, which adds its rows to the dialog's sizer from the name
 * down to the closing button. The credits are held as UTF-8 bytes and converted through a
 * function-local static when the first box is constructed; later boxes read the same wide strings.
 * OpenAboutDialog leaves finding or creating the box to OpenDialogByKey.
 */
#include "AboutDialog.h"

#include "AppBoot.h"
#include "AppImages.h"
#include "SettingsDialogs.h"
#include "TextLabels.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>

namespace {

// The credits as the program stores them: 8-bit UTF-8, each section heading its line.
const char DevelopersUtf8[] =
    "The Orlix core team (emulation core, recompilers, user interface)\n\n"
    "Previous versions: the founding Orlix team\n\n"
    "Betatesting: the Orlix testers\n\n"
    "Webmasters: the Orlix site maintainers";
// The three escaped bytes are one UTF-8 dash. A hex escape takes in every hex digit after it, so
// the space also keeps the "a" of "and" out of the last one.
const char ContributorsUtf8[] =
    "Everyone who sent patches, reports and translations to Orlix\n\n"
    "Plugin Specialists: the authors of the Orlix plugins\n\n"
    "Special thanks to: the users of Orlix, for their patience \xE2\x80\x94 and their bug "
    "reports";

const wxChar* const WebsiteAddress = L"https://orlix.example.org/";
const wxChar* const RepositoryAddress = L"https://orlix.example.org/source/";

int conversions = 0;

struct CreditTexts {
    wxString developers;
    wxString contributors;
    CreditTexts()
        : developers(wxString::FromUTF8(DevelopersUtf8)),
          contributors(wxString::FromUTF8(ContributorsUtf8)) {
        ++conversions;
    }
};

// Made wide on first use and kept for the run.
const CreditTexts& Credits() {
    static const CreditTexts texts;
    return texts;
}

// Runs while the base class is still being constructed, so it is a free function that needs
// nothing from the dialog.
DialogStyleOptions AboutOptions() {
    DialogStyleOptions options;
    options.isResizable = true;
    options.MinimumSize.SetWidth(460);
    return options;
}

// The labels are made by the dialog, but the returned sizer belongs to nobody until the caller
// adds it to another sizer.
wxStaticBoxSizer* CreditsBox(wxDialogWithHelpers& dialog, const wxString& heading,
                             const wxString& text, int minWidth) {
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, &dialog);
    kxHeadingLabel& title = dialog.MakeHeadingLabel(heading);
    MakeFontBold(title);
    kxTextLabel& label = dialog.MakeLabel(text);
    // Only the width is new here: the label's own minimum height is passed back as it was.
    label.SetMinSize(wxSize(minWidth, label.GetMinHeight()));
    box->Add(&title, wxSizerFlags().Expand().Border(wxALL, 4));
    box->Add(&label, wxSizerFlags().Expand().Border(wxALL, 4));
    return box;
}

} // namespace

// Gives 0 until the first box is constructed and 1 from then on, however many are opened.
int AboutDialog::CreditTextConversions() {
    return conversions;
}

AboutDialog::AboutDialog(wxWindow* parent)
    : wxDialogWithHelpers(parent, FormatWithAppName(wxGetTranslation(L"About %s")),
                          AboutOptions()) {
    const CreditTexts& credits = Credits();
    BuiltinImage picture(BuiltinImage_AboutPicture);
    m_bitmap_dualshock =
        new wxStaticBitmap(this, wxID_ANY, wxBitmap(picture.Get()), wxDefaultPosition,
                           wxDefaultSize, wxBORDER_SUNKEN, L"staticBitmap");

    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 4);
    // Spare width is shared 4 to 3: of 70 extra pixels the developers get 40 and the contributors
    // 30.
    grid->AddGrowableCol(0, 4);
    grid->AddGrowableCol(1, 3);
    grid->Add(CreditsBox(*this, L"Developers", credits.developers, 240),
              wxSizerFlags().Expand().Border(wxALL, 4));
    grid->Add(CreditsBox(*this, L"Contributors", credits.contributors, 200),
              wxSizerFlags().Expand().Border(wxALL, 4));

    wxBoxSizer* pictureRow = new wxBoxSizer(wxHORIZONTAL);
    // Equal stretch on both sides keeps the picture centred when the dialog is widened.
    pictureRow->AddStretchSpacer();
    pictureRow->Add(m_bitmap_dualshock, wxSizerFlags().Border(wxALL, 4));
    pictureRow->AddStretchSpacer();

    wxSizer& sizer = *GetSizer();
    sizer.AddSpacer(4);
    kxTextLabel& name = MakeLabel(FormatWithAppName(L"%s"));
    MakeFontBold(name);
    sizer.Add(&name, wxSizerFlags().Expand());
    sizer.Add(&MakeLabel(wxGetTranslation(L"A Playstation 2 Emulator")), wxSizerFlags().Expand());
    sizer.Add(grid, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(new wxHyperlinkCtrl(this, wxID_ANY,
                                  wxGetTranslation(L"ORLIX Official Website and Forums"),
                                  WebsiteAddress, wxDefaultPosition, wxDefaultSize,
                                  wxHL_DEFAULT_STYLE, L"hyperlink"),
              wxSizerFlags(1).Border(wxALL, 3));
    sizer.Add(new wxHyperlinkCtrl(this, wxID_ANY, wxGetTranslation(L"ORLIX source code repository"),
                                  RepositoryAddress, wxDefaultPosition, wxDefaultSize,
                                  wxHL_DEFAULT_STYLE, L"hyperlink"),
              wxSizerFlags(1).Border(wxALL, 3));
    sizer.Add(pictureRow, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(new wxButton(this, wxID_OK, L"I've seen enough", wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, L"button"),
              wxSizerFlags().Centre().Border(wxALL, 10));

    // Measured last, because the best size depends on the rows added above. It is used only when
    // no minimum height is set: a best height of 310 then gives 400, and 520 stays 520.
    const int best = GetMinHeight() > 0 ? GetMinHeight() : GetBestSize().GetHeight();
    SetMinSize(wxSize(GetMinWidth(), std::max(400, best)));
}

// The key is the same text that GetDialogName returns; change the two together.
AboutDialog* OpenAboutDialog(wxWindow* parent) {
    return OpenDialogByKey<AboutDialog>(L"AboutBox", parent);
}
