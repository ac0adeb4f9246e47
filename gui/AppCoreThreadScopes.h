#pragma once

// Scopes that hold the core thread stopped while their owner changes the machine: a close
// scope closes it (plugins closed), a pause scope pauses it (plugins left open). When the
// scope ends the core thread is resumed, unless it was not running or already stopped when
// the scope began. A scope inside another scope of the same thread does nothing.
//
// Every change of the core thread's state runs on the executor, so a scope made on another
// thread posts an event that stops the core thread there and then keeps the executor
// waiting until the scope ends: no other executor event runs meanwhile. A scope made on
// the executor itself stops the core thread directly.
//
// A thread that holds a scope must therefore never wait for a later executor event. A
// pause scope followed by a close scope on one thread (not the executor) would wait for
// ever behind its own held event: that is detected, asserted in debug builds, and
// otherwise logged with the close scope treated as nested.

#include "System/SysExecEvent.h"

#include "Utilities/SyncActionWaiter.h"
#include "Utilities/Threading.h"

#include <memory>

class CoreThreadScopeEvent;

// The destructors may throw: an error of the resume that ends a scope made on the executor
// leaves its destructor (unless another error is already unwinding, when it is logged).
class CoreThreadScope {
public:
    virtual ~CoreThreadScope() noexcept(false) = default;
    CoreThreadScope(const CoreThreadScope&) = delete;
    CoreThreadScope& operator=(const CoreThreadScope&) = delete;

    // The mark only decides the resume type sent to the executor; the executor resumes the
    // core thread at the end of the scope either way.
    virtual void AllowResume() { m_allowResume = true; }
    virtual void DisallowResume() { m_allowResume = false; }

    bool IsNested() const { return m_nested; }
    bool WasAlreadyStopped() const { return m_alreadyStopped; }

protected:
    CoreThreadScope() = default;

    // Posts the event (owned) to the executor and waits until it has stopped the core
    // thread, re-throwing its error. False (the event deleted) on the executor itself, for
    // a null event, or when there is no executor queue to run it.
    virtual bool PostAndWait(CoreThreadScopeEvent* evt);
    // Ends a non-nested scope: resumes directly on the executor, else tells the executor
    // event to let go and waits until it has.
    void Release();

    bool m_allowResume = false;
    bool m_alreadyStopped = false;
    bool m_nested = false;
    // Held by an executor event (PostAndWait returned true).
    bool m_posted = false;
    SyncActionWaiter m_syncCompletion;
    SyncActionWaiter m_syncResume;
    Threading::Mutex m_resumeLock;
};

class CoreThreadCloseScope : public CoreThreadScope {
public:
    CoreThreadCloseScope();
    ~CoreThreadCloseScope() noexcept(false) override;
};

class CoreThreadPauseScope : public CoreThreadScope {
public:
    // A given event (owned) is posted in place of a new PauseCoreThreadEvent; it is deleted
    // unposted when the scope is nested.
    explicit CoreThreadPauseScope(CoreThreadScopeEvent* evt = nullptr);
    ~CoreThreadPauseScope() noexcept(false) override;
};

// Held while a modal dialog is shown: pauses the core thread when the GS plugin can reopen
// its window in place (it provides GSopen2), else closes it.
class CoreThreadDialogScope {
public:
    CoreThreadDialogScope();
    ~CoreThreadDialogScope() noexcept(false);
    CoreThreadDialogScope(const CoreThreadDialogScope&) = delete;
    CoreThreadDialogScope& operator=(const CoreThreadDialogScope&) = delete;

    void AllowResume() { m_scope->AllowResume(); }
    void DisallowResume() { m_scope->DisallowResume(); }
    // Whether the held scope is a pause scope.
    bool IsPause() const { return m_isPause; }

protected:
    std::unique_ptr<CoreThreadScope> m_scope;
    bool m_isPause;
};

// Whether this thread holds a close scope or a pause scope (not nested ones).
bool IsCoreThreadClosedByScope();
bool IsCoreThreadPausedByScope();

// The executor side of a scope made on another thread: the event stops the core thread on
// the executor and holds it stopped until the scope ends. Subclasses do their own work
// while the core thread is stopped, before HoldUntilReleased gives the completion signal.
class CoreThreadScopeEvent : public SysExecEvent {
public:
    // Filled by CoreThreadScope::PostAndWait.
    void SetScopeSignals(SyncActionWaiter* completion, SyncActionWaiter* resume,
                         Threading::Mutex* resumeLock);

protected:
    // Run on the executor before the completion signal is given.
    virtual void PreStep() {}
    // Gives the completion signal, waits for the scope's end and sets `local` (the
    // executor's own scope) to resume by the type received.
    void HoldUntilReleased(CoreThreadScope& local);
    // The completion signal doubles as the waiting caller of the base: an error the event
    // raises reaches the creating thread while it still waits.

    SyncActionWaiter* m_syncResume = nullptr;
    Threading::Mutex* m_resumeLock = nullptr;
};

class CloseCoreThreadEvent : public CoreThreadScopeEvent {
public:
    SysExecEvent* Clone() const override { return new CloseCoreThreadEvent(*this); }
    wxString GetEventName() const override { return L"CloseCoreThread"; }

protected:
    void Invoke() override;
};

class PauseCoreThreadEvent : public CoreThreadScopeEvent {
public:
    SysExecEvent* Clone() const override { return new PauseCoreThreadEvent(*this); }
    wxString GetEventName() const override { return L"PauseCoreThread"; }

protected:
    void Invoke() override;
};
