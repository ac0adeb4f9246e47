#pragma once

// Files dropped onto the main frame: one ELF executable is booted (after a reset
// confirmation when a machine is active), one disc image becomes the current ISO (with the
// swap-or-reset question). The toolkit's drop callback only classifies the file; the
// dialogs and the boot run later on the main thread from the application's queue, each
// action finding the frame again by id (it may be gone).

#include "wxAppWithHelpers.h"

#include <wx/dnd.h>

class MainFrame;

class MainFrameDropTarget : public wxFileDropTarget {
public:
    explicit MainFrameDropTarget(MainFrame* owner) : m_owner(owner) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

protected:
    MainFrame* m_owner;
};

// Whether a file is a disc image the ISO source reads (isoFile::TryOpen); tests replace it.
extern bool (*DropTargetIsDiscImage)(const wxString& path);

// The action of a drop, run on the main thread.
class DropActionEvent : public kxActionEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(DropActionEvent);

public:
    enum Kind { ManyFiles, Elf, Iso };

    explicit DropActionEvent(Kind kind = ManyFiles, wxWindowID owner = wxID_NONE,
                             const wxString& isoPath = wxString())
        : m_kind(kind), m_ownerId(owner), m_isoPath(isoPath) {}
    DropActionEvent(const DropActionEvent&) = default;
    wxEvent* Clone() const override { return new DropActionEvent(*this); }

    Kind GetKind() const { return m_kind; }
    const wxString& GetIsoPath() const { return m_isoPath; }

protected:
    void InvokeEvent() override;
    void ShowManyFilesError(wxWindow* owner);
    void BootElf(wxWindow* owner);
    void SwapIso(wxWindow* owner);

    Kind m_kind;
    wxWindowID m_ownerId;
    wxString m_isoPath;
};
