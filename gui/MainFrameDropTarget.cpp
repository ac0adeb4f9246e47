/*
 * Sorts what is dropped on the main frame by reading the file's first bytes, then trying it as a
 * disc image, and hands the result on as a DropActionEvent. The drop callback itself opens no
 * dialog and boots nothing; it queues the event and returns. When the event runs, InvokeEvent
 * looks the frame up by id and chooses the error, boot or swap routine, each of which holds a
 * CoreThreadDialogScope while it works. An ELF path travels through g_Conf->CurrentELF, while an
 * ISO path travels inside the event.
 */
#include "MainFrameDropTarget.h"

#include "App.h"
#include "AppBoot.h"
#include "AppConfig.h"
#include "AppCoreThread.h"
#include "AppCoreThreadScopes.h"
#include "DialogBases.h"
#include "DontShowAgain.h"
#include "MainFrame.h"
#include "MessageBoxes.h"
#include "TextLabels.h"
#include "WindowTools.h"

#include "IsoFile.h"

#include <cstring>
#include <fstream>

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(DropActionEvent, kxActionEvent);

namespace {

bool TryOpenAsDiscImage(const wxString& path) {
    isoFile iso;
    return iso.TryOpen(path);
}

const unsigned char ElfMagic[4] = {0x7F, 'E', 'L', 'F'};

// ELF by its first bytes; throws CannotCreateStream when the file cannot be read.
bool HasElfMagic(const wxString& path) {
    std::ifstream file(path.fn_str(), std::ios::binary);
    if (!file) throw Exception::CannotCreateStream(path);
    // A file shorter than four bytes sets the stream's fail state but does not throw. The gcount
    // test then makes it "not ELF", so a 3-byte file goes on to the disc image test.
    char header[16] = {};
    file.read(header, sizeof(header));
    return file.gcount() >= 4 && std::memcmp(header, ElfMagic, 4) == 0;
}

// The error is shown from the idle queue by the application's error reporting.
void ReportLater(Exception::BaseException* owned) {
    // Ownership of the exception passes to the carrier event; without an application nobody would
    // take it, so it is deleted here.
    if (wxAppWithHelpers* app = GetAppWithHelpers())
        app->AddIdleEvent(ActionCarrierEvent(owned));
    else
        delete owned;
}

void AddIdleAction(const DropActionEvent& evt) {
    if (wxAppWithHelpers* app = GetAppWithHelpers()) app->AddIdleEvent(evt);
}

void PostAction(const DropActionEvent& evt) {
    if (wxAppWithHelpers* app = GetAppWithHelpers()) PostEventClone(app, evt);
}

} // namespace

bool (*DropTargetIsDiscImage)(const wxString& path) = TryOpenAsDiscImage;

bool MainFrameDropTarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) {
    return m_owner && m_owner->OnDropFiles(x, y, filenames);
}

bool MainFrame::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames) {
    if (filenames.GetCount() > 1) {
        AddIdleAction(DropActionEvent(DropActionEvent::ManyFiles, GetId()));
        return false;
    }
    if (filenames.IsEmpty()) return false;

    const wxString& path = filenames[0];
    // This runs inside the toolkit's C drop callback: an exception leaving it would end the
    // program, so every kind is caught and reported later.
    try {
        MainConsole.WriteLine(L"(Drag&Drop) Received filename: " + path);
        // The ELF test comes first because it reads only 16 bytes, and its exception for an
        // unreadable file skips the disc image test altogether.
        if (HasElfMagic(path)) {
            MainConsole.WriteLine(L"(Drag&Drop) Found ELF file type!");
            // Must be set before the event is posted: the Elf event carries no path, and BootElf
            // reads it from here.
            if (g_Conf) g_Conf->CurrentELF = path;
            PostAction(DropActionEvent(DropActionEvent::Elf, GetId()));
            return true;
        }
        if (DropTargetIsDiscImage(path)) {
            DiagConsole.WriteLine(L"(Drag&Drop) Found valid ISO file type!");
            PostAction(DropActionEvent(DropActionEvent::Iso, GetId(), path));
            return true;
        }
    } catch (Exception::BaseException& ex) {
        // The caught object dies with this handler, so the queue needs a heap copy of its own.
        ReportLater(ex.Clone());
    } catch (std::runtime_error& ex) {
        ReportLater(new Exception::RuntimeError(ex));
    } catch (std::exception& ex) {
        ReportLater(new Exception::RuntimeError(ex));
    } catch (...) {
        ReportLater(new Exception::RuntimeError(Exception::RuntimeError().SetDiagMsg(
            L"(Drag&Drop) Unknown error while reading " + path)));
    }
    return false;
}

void DropActionEvent::InvokeEvent() {
    // Gives null once the frame is gone; the dialogs below then simply have no parent.
    wxWindow* owner = wxWindow::FindWindowById(m_ownerId);
    switch (m_kind) {
    case ManyFiles:
        ShowManyFilesError(owner);
        break;
    case Elf:
        BootElf(owner);
        break;
    case Iso:
        SwapIso(owner);
        break;
    }
}

void DropActionEvent::ShowManyFilesError(wxWindow* owner) {
    CoreThreadDialogScope paused;
    wxDialogWithHelpers dialog(owner, wxGetTranslation(L"Drag and Drop Error"));
    dialog.GetSizer()->Add(&dialog.MakeHeadingLabel(FormatWithAppName(
                               wxGetTranslation(L"It is an error to drop multiple files onto a "
                                                L"%s window.  One at a time please, thank "
                                                L"you."))),
                           SizerFlagsStdExpand());
    AddAnswerButtons(dialog, DialogButtonSet().Cancel());
}

void DropActionEvent::BootElf(wxWindow* owner) {
    CoreThreadDialogScope paused;
    // Only a running machine has something to lose, so without one the boot goes ahead unasked.
    if (GetCoreThread().HasActiveMachine()) {
        wxDialogWithHelpers dialog(owner, wxGetTranslation(L"Confirm PS2 Reset"));
        wxSizer& sizer = *dialog.GetSizer();
        sizer.Add(&dialog.MakeHeadingLabel(FormatWithAppName(
                      wxGetTranslation(L"You have dropped the following ELF binary into %s:\n\n"))),
                  SizerFlagsStdExpand());
        sizer.AddSpacer(dialog.GetCharHeight());
        sizer.Add(&dialog.Text(g_Conf ? g_Conf->CurrentELF : wxString()), SizerFlagsCentreBig());
        sizer.AddSpacer(dialog.GetCharHeight());
        sizer.Add(&dialog.MakeHeadingLabel(ConfirmSysResetText()), SizerFlagsStdExpand());
        if (AskWithDontShowAgain(dialog, DialogButtonSet().Reset().Cancel(), L"DragDrop.BootELF") ==
            wxID_CANCEL) {
            paused.AllowResume();
            return;
        }
    }
    if (!g_Conf) return;
    // Set only after the confirmation, so a cancelled drop leaves the boot mode as it was.
    g_Conf->EmuOptions.FastBoot = true;
    if (OrlixApp* app = GetOrlixApp()) app->PostSysExecute(g_Conf->CdvdSource, g_Conf->CurrentELF);
}

void DropActionEvent::SwapIso(wxWindow* owner) {
    // The scope is lent to ConfirmIsoSwapOrReset, which decides on each outcome whether the core
    // may resume.
    CoreThreadDialogScope paused;
    ConfirmIsoSwapOrReset(owner, paused, m_isoPath,
                          wxString::Format(wxGetTranslation(L"You have dropped the following ISO "
                                                            L"image into %s:"),
                                           AppDisplayName()));
}
