#pragma once

// The configuration dialogs assembled from the settings-dialog bases. Main thread.

#include "SettingsDialogs.h"

// "Appearance/Themes - <app>": one page, "Appearance".
class AppearanceDialog : public ListbookSettingsDialog {
public:
    explicit AppearanceDialog(wxWindow* parent);

    wxString GetDialogName() const override { return L"InterfaceConfig"; }
    wxString& RememberedPageLabel() override;
};

// The "Appearance" page: nothing of the settings to edit; it offers to forget the answers
// the user asked not to be asked again.
class AppearancePage : public BaseApplicablePanel {
public:
    explicit AppearancePage(wxWindow* parent);

    void Apply() override {}
    void ReloadFromSettings() override {}

protected:
    void OnResetAnswers(wxCommandEvent& evt);
};

// "Components Selectors - <app>": the plugins, the BIOS image and the folders.
class ComponentsSelectorDialog : public ListbookSettingsDialog {
public:
    explicit ComponentsSelectorDialog(wxWindow* parent);

    wxString GetDialogName() const override { return L"AppSettings"; }
    wxString& RememberedPageLabel() override;
};

ComponentsSelectorDialog* OpenComponentsSelectorDialog(wxWindow* parent);

// True when the command line names a plugin file of any kind.
bool HasPluginOverride();
// Warns that the command line overrides what the dialog shows (unless asked not to).
void ShowComponentsOverridesNotice();
// The application's error handlers' modal run: built, run and destroyed.
int RunComponentsSelectorDialog();
