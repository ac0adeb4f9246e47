#pragma once

// The busy cursor while the main thread waits for other threads, the modal dialog shown while
// a task runs elsewhere, and the window tools of the main frame. Main thread only, except
// where a function says otherwise.

#include "DialogBases.h"

#include "Utilities/SyncActionWaiter.h"

#include <deque>
#include <memory>

#include <wx/event.h>
#include <wx/gdicmn.h>

// A heavier kind has a larger value.
enum BusyCursorKind {
    Cursor_NotBusy = 0,
    Cursor_KindaBusy,  // working in the background: the arrow with an hourglass
    Cursor_ReallyBusy, // the hourglass
};

// Sets the process cursor; an unknown kind does nothing.
void SetBusyCursorKind(int kind);
// The kind SetBusyCursorKind set last.
int GetBusyCursorKind();

// Nested scopes share one stack whose top is the heaviest live kind: a lighter scope inside
// a heavier one never changes the cursor, and leaving the outermost restores the arrow.
class BusyCursorScope {
public:
    explicit BusyCursorScope(int kind);
    ~BusyCursorScope();
    BusyCursorScope(const BusyCursorScope&) = delete;
    BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};
const std::deque<int>& GetBusyCursorStack();

// Gives the waits of the threading library the stack (their blocked waits push a kind).
void InstallBusyCursorHooks();

wxDECLARE_EVENT(TaskCompleteEvent, wxCommandEvent);

// Shown while a task runs on another thread. The task gets the waiter (shared: it may end
// after the dialog) and, when done, stores its error there, signals it and calls
// PostTaskComplete with the dialog's id. ShowModal re-throws the task's error after closing.
class WaitForTaskDialog : public wxDialogWithHelpers {
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(WaitForTaskDialog);

public:
    WaitForTaskDialog(wxWindow* parent = nullptr, const wxString& heading = wxEmptyString,
                      const wxString& message = wxEmptyString);

    const std::shared_ptr<SyncActionWaiter>& GetSyncher() const { return m_sync; }
    int ShowModal() override;

    // Any thread: the dialog of that id, when it still exists, closes once the task's waiter
    // has been signalled.
    static void PostTaskComplete(wxWindowID dialogId);

protected:
    void OnTaskComplete(wxCommandEvent& evt);

    std::shared_ptr<SyncActionWaiter> m_sync;
    std::unique_ptr<Exception::BaseException> m_taskError;
    bool m_taskDone = false;
};
