#include "BusyCursor.h"

#include "TextLabels.h"

#include "Utilities/Threading.h"

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/intl.h>

#include <vector>

namespace {

std::deque<int>& CursorStack() {
    static std::deque<int> stack;
    return stack;
}

int currentKind = Cursor_NotBusy;

// The stock names: the numbers other toolkits give these cursors are not this one's.
const wxCursor& KindaBusyCursor() {
    static std::unique_ptr<wxCursor> holder(new wxCursor(wxCURSOR_ARROWWAIT));
    return *holder;
}
const wxCursor& ReallyBusyCursor() {
    static const wxCursor* cursor = new wxCursor(wxCURSOR_WAIT);
    return *cursor;
}

// The scopes of the threading library's blocked waits, newest last.
std::vector<std::unique_ptr<BusyCursorScope>>& HookScopes() {
    static std::vector<std::unique_ptr<BusyCursorScope>> scopes;
    return scopes;
}
void PushHookScope(int kind) {
    HookScopes().push_back(std::make_unique<BusyCursorScope>(kind));
}
void PopHookScope() {
    if (!HookScopes().empty()) HookScopes().pop_back();
}
const Threading::BusyCursorHooks cursorHooks = {PushHookScope, PopHookScope};

} // namespace

void SetBusyCursorKind(int kind) {
    switch (kind) {
    case Cursor_NotBusy:
        // The windows' own cursors come back (a text box keeps its beam).
        wxSetCursor(wxNullCursor);
        break;
    case Cursor_KindaBusy:
        wxSetCursor(KindaBusyCursor());
        break;
    case Cursor_ReallyBusy:
        wxSetCursor(ReallyBusyCursor());
        break;
    default:
        return;
    }
    currentKind = kind;
}

int GetBusyCursorKind() {
    return currentKind;
}

const std::deque<int>& GetBusyCursorStack() {
    return CursorStack();
}

BusyCursorScope::BusyCursorScope(int kind) {
    std::deque<int>& stack = CursorStack();
    int top = stack.empty() ? Cursor_NotBusy : stack.back();
    if (top < kind) {
        SetBusyCursorKind(kind);
        top = kind;
    }
    stack.push_back(top);
}

BusyCursorScope::~BusyCursorScope() {
    if (!wxTheApp) return;
    std::deque<int>& stack = CursorStack();
    if (stack.empty()) {
        SetBusyCursorKind(Cursor_NotBusy);
        return;
    }
    const int popped = stack.back();
    stack.pop_back();
    if (stack.empty())
        SetBusyCursorKind(Cursor_NotBusy);
    else if (stack.back() != popped)
        SetBusyCursorKind(stack.back());
}

void InstallBusyCursorHooks() {
    Threading::SetBusyCursorHooks(&cursorHooks);
}

// --------------------------------------------------------------------------------------
//  WaitForTaskDialog
// --------------------------------------------------------------------------------------

wxDEFINE_EVENT(TaskCompleteEvent, wxCommandEvent);
wxIMPLEMENT_DYNAMIC_CLASS(WaitForTaskDialog, wxDialogWithHelpers);

WaitForTaskDialog::WaitForTaskDialog(wxWindow* parent, const wxString& heading,
                                     const wxString& message)
    : wxDialogWithHelpers(parent, wxGetTranslation(L"Waiting for tasks..."), DialogStyleOptions()),
      m_sync(std::make_shared<SyncActionWaiter>()) {
    ApplyMinWidth(300);
    const wxString head = heading.empty() ? wxGetTranslation(L"Waiting for task...") : heading;
    const wxString text = message.empty() ? head : message;

    Bind(TaskCompleteEvent, &WaitForTaskDialog::OnTaskComplete, this);

    wxSizer& sizer = *GetSizer();
    sizer.AddSpacer(12);
    kxHeadingLabel& label = MakeHeadingLabel(text);
    sizer.Add(&label, 0, wxEXPAND | wxALL, 4);
    sizer.AddSpacer(12);
}

void WaitForTaskDialog::PostTaskComplete(wxWindowID dialogId) {
    // Through the application, never the dialog's pointer: the user may have closed and
    // destroyed the dialog before the task ended.
    if (!wxTheApp) return;
    wxTheApp->CallAfter([dialogId] {
        wxWindow* window = wxWindow::FindWindowById(dialogId);
        if (WaitForTaskDialog* dialog = wxDynamicCast(window, WaitForTaskDialog)) {
            wxCommandEvent evt(TaskCompleteEvent, dialogId);
            dialog->GetEventHandler()->ProcessEvent(evt);
        }
    });
}

void WaitForTaskDialog::OnTaskComplete(wxCommandEvent& evt) {
    evt.Skip();
    // The semaphore is posted once: a second completion must not wait on it again.
    if (!m_taskDone) {
        try {
            Threading::ScopedCancelDisable noCancel;
            m_sync->WaitSignal();
        } catch (Exception::BaseException& ex) {
            // Kept until the modal loop has ended, then thrown by ShowModal.
            m_taskError.reset(ex.Clone());
        }
        m_taskDone = true;
    }
    if (IsModal()) EndModal(wxID_OK);
}

int WaitForTaskDialog::ShowModal() {
    // A completion handled before the loop began would leave the dialog open for good.
    if (m_taskDone || m_sync->IsSignalled())
        CallAfter([this] {
            wxCommandEvent evt(TaskCompleteEvent, GetId());
            GetEventHandler()->ProcessEvent(evt);
        });
    const int result = wxDialogWithHelpers::ShowModal();
    if (m_taskError) {
        std::unique_ptr<Exception::BaseException> error = std::move(m_taskError);
        error->Rethrow();
    }
    return result;
}
