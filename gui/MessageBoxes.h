#pragma once

// Questions to the user from any thread. Dialogs exist only on the main thread: off it, these
// functions post a request event there and wait for the answer; on it they show the dialog
// at once. The answer is the toolkit's id of the pressed button.

#include "DialogBases.h"
#include "wxAppWithHelpers.h"

#include "Utilities/Assertions.h"

class wxDialogWithHelpers;

// The buttons of a question: a flag word of the toolkit's standard buttons and one button
// with its own label and answer name (the word a remembered answer is stored under).
class DialogButtonSet {
public:
    enum Flag : u32 {
        Flag_OK = 0x001,
        Flag_Cancel = 0x002,
        Flag_Yes = 0x004,
        Flag_No = 0x008,
        Flag_ToAll = 0x010, // with Yes and No: their "to all" buttons too
        Flag_Apply = 0x020, // never shown as a button
        Flag_Abort = 0x040,
        Flag_Retry = 0x080,
        Flag_Ignore = 0x100,
        Flag_Reset = 0x200,
        Flag_Close = 0x400,
    };

    DialogButtonSet() : m_flags(0) {}
    DialogButtonSet(const DialogButtonSet&) = default;
    DialogButtonSet& operator=(const DialogButtonSet&) = default;
    ~DialogButtonSet() = default;

    DialogButtonSet& OK() { return Set(Flag_OK); }
    DialogButtonSet& Cancel() { return Set(Flag_Cancel); }
    DialogButtonSet& Yes() { return Set(Flag_Yes); }
    DialogButtonSet& No() { return Set(Flag_No); }
    DialogButtonSet& ToAll() { return Set(Flag_ToAll); }
    DialogButtonSet& Apply() { return Set(Flag_Apply); }
    DialogButtonSet& Abort() { return Set(Flag_Abort); }
    DialogButtonSet& Retry() { return Set(Flag_Retry); }
    DialogButtonSet& Ignore() { return Set(Flag_Ignore); }
    DialogButtonSet& Reset() { return Set(Flag_Reset); }
    DialogButtonSet& Close() { return Set(Flag_Close); }
    // The custom button's label and its answer name (8-bit text).
    DialogButtonSet& SetCustom(const wxString& label, const char* name);
    void CopyFrom(const DialogButtonSet& src) { *this = src; }

    u32 GetFlags() const { return m_flags; }
    bool Has(Flag flag) const { return (m_flags & flag) != 0; }
    bool HasOK() const { return Has(Flag_OK); }
    bool HasCancel() const { return Has(Flag_Cancel); }
    bool HasYes() const { return Has(Flag_Yes); }
    bool HasNo() const { return Has(Flag_No); }
    // The custom button exists while its label is not empty.
    bool HasCustom() const { return !m_customLabel.empty(); }
    const wxString& GetCustomLabel() const { return m_customLabel; }
    const wxString& GetCustomName() const { return m_customName; }

    // Whether the set shows the button of this answer id (an id of 4999 or below stands
    // for the custom button).
    bool HasButton(int id) const;
    // The name a remembered answer is stored under ("ok", "yestoall", the custom name...);
    // empty for an id of no button.
    wxString ButtonName(int id) const;
    // The id of the set's first button of exactly this name (OK, Cancel, Apply, Yes, No, Yes
    // to all, No to all, Abort, Retry, Ignore, Reset, Close, custom): -1 for an empty name,
    // -3 when no button has it.
    int FindButtonByName(const wxString& name) const;

private:
    DialogButtonSet& Set(Flag flag) {
        m_flags |= flag;
        return *this;
    }

    u32 m_flags;
    wxString m_customLabel;
    wxString m_customName;
};

// The id of the custom-labelled button.
static const int DialogButtonId_Custom = 4998;

// A row of the set's buttons (custom, OK, Yes, Yes to all, Abort, Retry, Reset, Close, No,
// No to all, Ignore, Cancel); a click ends the modal loop of the enclosing dialog with the
// button's id. Main thread.
class MsgButtonsPanel : public wxPanelWithHelpers {
public:
    MsgButtonsPanel(wxWindow* parent, const DialogButtonSet& buttons);

    virtual void AddStockButton(int id);
    virtual void AddCustomButton(int id, const wxString& label);
    virtual void OnButtonClicked(wxCommandEvent& evt);
};

// A question for the main thread; its action shows the dialog and gives the pressed button's
// id to the waiter.
class BaseMessageBoxEvent : public kxActionEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(BaseMessageBoxEvent);

public:
    explicit BaseMessageBoxEvent(const wxString& content = wxEmptyString,
                                 SyncActionWaiter* sync = nullptr)
        : kxActionEvent(sync), m_Content(content) {}
    BaseMessageBoxEvent(const BaseMessageBoxEvent&) = default;
    wxEvent* Clone() const override { return new BaseMessageBoxEvent(*this); }

    // Runs the question on the main thread and waits for it (from any thread); an error
    // raised while showing it is re-thrown here. Returns the pressed button's id.
    static int RunAndWait(BaseMessageBoxEvent& evt);

protected:
    void InvokeEvent() override;
    virtual int ShowDialog() { return wxID_OK; }

    wxString m_Content;
};

class kxMessageBoxEvent : public BaseMessageBoxEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(kxMessageBoxEvent);

public:
    kxMessageBoxEvent() = default;
    kxMessageBoxEvent(const wxString& title, const wxString& content,
                      const DialogButtonSet& buttons, SyncActionWaiter* sync = nullptr)
        : BaseMessageBoxEvent(content, sync), m_Title(title), m_Buttons(buttons) {}
    kxMessageBoxEvent(const kxMessageBoxEvent&) = default;
    wxEvent* Clone() const override { return new kxMessageBoxEvent(*this); }

protected:
    int ShowDialog() override;

    wxString m_Title;
    DialogButtonSet m_Buttons;
};

class kxAssertionEvent : public BaseMessageBoxEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(kxAssertionEvent);

public:
    kxAssertionEvent() = default;
    kxAssertionEvent(const wxString& content, const wxString& trace,
                     SyncActionWaiter* sync = nullptr)
        : BaseMessageBoxEvent(content, sync), m_Stacktrace(trace) {}
    kxAssertionEvent(const kxAssertionEvent&) = default;
    wxEvent* Clone() const override { return new kxAssertionEvent(*this); }

protected:
    int ShowDialog() override;

    wxString m_Stacktrace;
};

int MessageBox_PostAndWait(const wxString& caption, const wxString& text,
                           const DialogButtonSet& buttons);
int AssertionBox_PostAndWait(const wxString& text, const wxString& stacktrace);

// OK only; returns once the box was closed.
void MessageBox_Notify(const wxString& caption, const wxString& text);
// True for Yes (5103).
bool MessageBox_AskYesNo(const wxString& caption, const wxString& text);
// True for OK (5100).
bool MessageBox_AskOkCancel(const wxString& caption, const wxString& text);

// Main thread only: elsewhere it shows nothing and answers Cancel (5101).
int ShowMessageDialog(const wxString& caption, const wxString& text,
                      const DialogButtonSet& buttons);

// Adds the set's button row to the bottom of the dialog (a minimum width of 400 when it has
// none), shows it modally and returns the pressed button's id.
int AddAnswerButtons(wxDialogWithHelpers& dialog, const DialogButtonSet& buttons);

// Releases the desktop compositor's library loaded at start-up. This desktop has none to
// load, so there is nothing to release; any number of calls is safe.
void ReleaseDwmLibrary();
