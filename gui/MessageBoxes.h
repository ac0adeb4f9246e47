#pragma once

// Questions to the user from any thread. Dialogs exist only on the main thread: off it, these
// functions post a request event there and wait for the answer; on it they show the dialog
// at once. The answer is the toolkit's id of the pressed button.

#include "wxAppWithHelpers.h"

#include "Utilities/Assertions.h"

class wxDialogWithHelpers;

// The buttons of a question: bits 0-3 OK, Cancel, Yes, No; then Reset, Retry and one button
// with its own label. The remaining bits are unused.
class DialogButtonSet {
public:
    enum Bit {
        Bit_OK = 0,
        Bit_Cancel,
        Bit_Yes,
        Bit_No,
        Bit_Reset,
        Bit_Retry,
        Bit_Custom,
        Bit_Count = 10,
    };

    DialogButtonSet() : m_bits(0) {}
    DialogButtonSet(const DialogButtonSet&) = default;
    DialogButtonSet& operator=(const DialogButtonSet&) = default;
    ~DialogButtonSet() = default;

    DialogButtonSet& OK() { return Set(Bit_OK); }
    DialogButtonSet& Cancel() { return Set(Bit_Cancel); }
    DialogButtonSet& Yes() { return Set(Bit_Yes); }
    DialogButtonSet& No() { return Set(Bit_No); }
    DialogButtonSet& Reset() { return Set(Bit_Reset); }
    DialogButtonSet& Retry() { return Set(Bit_Retry); }
    // The custom button's label and its answer name (8-bit text).
    DialogButtonSet& SetCustom(const wxString& label, const char* name);
    void CopyFrom(const DialogButtonSet& src) { *this = src; }

    bool Has(Bit bit) const { return (m_bits >> bit) & 1; }
    bool HasOK() const { return Has(Bit_OK); }
    bool HasCancel() const { return Has(Bit_Cancel); }
    bool HasYes() const { return Has(Bit_Yes); }
    bool HasNo() const { return Has(Bit_No); }
    bool HasCustom() const { return Has(Bit_Custom); }
    const wxString& GetCustomLabel() const { return m_customLabel; }
    const wxString& GetCustomName() const { return m_customName; }

private:
    DialogButtonSet& Set(Bit bit) {
        m_bits |= 1u << bit;
        return *this;
    }

    unsigned m_bits : Bit_Count;
    wxString m_customLabel;
    wxString m_customName;
};

// The id of the custom-labelled button.
static const int DialogButtonId_Custom = 4998;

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

// The application's assertion dialog, "Assertion Failure - " with the text and the stack
// dump; returns its modal result.
int AssertFailureDialog(const wxString& text, const wxString& stacktrace);

// The assertion handler the application installs at start-up: the assertion dialog on the
// main thread, from any thread. Stops in the debugger when the dialog's Cancel is chosen.
bool AppAssertionHandler(const AssertionOrigin& origin, const wxChar* msg);
