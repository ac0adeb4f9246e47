#pragma once

// The About box: the application's name and purpose, the credits, the project's links and
// a picture. Opened (once; a second call raises it) by OpenAboutDialog. Main thread.

#include "DialogBases.h"

class wxStaticBitmap;

class AboutDialog : public wxDialogWithHelpers {
public:
    explicit AboutDialog(wxWindow* parent);

    wxString GetDialogName() const override { return L"AboutBox"; }

    // How many times the stored credit texts were made wide (once per run).
    static int CreditTextConversions();

protected:
    wxStaticBitmap* m_bitmap_dualshock;
};

// Raises the open About box or creates it; shows it and gives it the focus.
AboutDialog* OpenAboutDialog(wxWindow* parent);
