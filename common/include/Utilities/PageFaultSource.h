#pragma once

// Page faults of the host: a write or read of a page that is reserved but not committed,
// or protected against the access, raises SIGSEGV (or SIGBUS). One process-wide signal
// handler hands the faulting address to the global PageFaultSource, which asks its
// listeners in registration order; the first that handles the fault (commits the page,
// lifts a protection) makes the faulting instruction run again. When no listener handles
// it, the handler puts back the signal action that was there before and returns, so the
// fault ends the process as it would have without us.
//
// The dispatch runs inside the signal handler: it takes no lock and allocates nothing. The
// listener list is a fixed-size snapshot that registration (under a lock, outside faults)
// republishes. Listeners are registered and removed while no thread executes guest code.
// An exception thrown by a listener never leaves the signal handler: it is logged and the
// fault is treated as unhandled.
//
// Threads that run guest code call InstallPageFaultSignalStack once, so that the handler
// has a stack of its own even when the fault is a stack overflow.

#include "Dependencies.h"
#include "EventSource.h"

#include <setjmp.h>

#include <atomic>

namespace Exception {
class BaseException;
}

struct PageFaultInfo {
    uptr addr;  // the faulting data address

    explicit PageFaultInfo(uptr address) : addr(address) {}
};

class IEventListener_PageFault : public ListenerInterfaceBase<PageFaultInfo> {
public:
    ~IEventListener_PageFault() override = default;

    // Page faults arrive through DispatchException; this reports an assertion failure.
    void DispatchEvent(const PageFaultInfo& evt) override;

    virtual void DispatchException(const PageFaultInfo& evt, bool& handled) {
        OnPageFaultEvent(evt, handled);
    }

protected:
    // Runs inside the signal handler on the faulting thread: set handled only when the
    // access can now succeed.
    virtual void OnPageFaultEvent(const PageFaultInfo& evt, bool& handled) {}
};

// A listener that registers itself with the global PageFaultSource (which must exist) for
// its whole life.
class EventListener_PageFault : public IEventListener_PageFault {
public:
    EventListener_PageFault();
    ~EventListener_PageFault() override;
};

class PageFaultSource {
    DeclareNoncopyableObject(PageFaultSource);

public:
    // The snapshot is a fixed array so that the signal handler never allocates.
    static const int MaxListeners = 64;

    PageFaultSource();
    virtual ~PageFaultSource();

    // Appends the listener (one listener may be added more than once). Throws
    // Exception::RuntimeError when MaxListeners entries are registered.
    void Add(IEventListener_PageFault& listener);
    // Removes every entry of the listener; returns once no fault handler can still be
    // calling it.
    void RemoveListener(IEventListener_PageFault& listener);
    int GetListenerCount() const;

    // Asks the listeners about the fault; true when one handled it. Safe inside a signal
    // handler. A listener's exception is logged and makes the result false.
    bool Dispatch(const PageFaultInfo& info);

protected:
    // Calls DispatchException of each listener in order, stopping after the first that
    // handles the fault.
    virtual bool DispatchRaw(IEventListener_PageFault* const* listeners, int count,
                             const PageFaultInfo& info);

private:
    struct Snapshot {
        IEventListener_PageFault* listeners[MaxListeners];
        int count;
        std::atomic<int> readers;  // dispatches walking this snapshot
    };

    Snapshot m_snapshots[2];
    std::atomic<Snapshot*> m_current;
    EventSourceDetail::ListLock m_lock;  // guards registration and the inactive snapshot

    Snapshot* AcquireSnapshot();
    Snapshot* Publish(IEventListener_PageFault* const* listeners, int count);
    static void WaitForReaders(const Snapshot* snapshot);
};

// The global source: null until CreatePageFaultSource; created when the virtual machine's
// host memory is reserved. Creating it also installs the signal handler and the signal
// stack of the calling thread.
PageFaultSource* GetPageFaultSource();
void CreatePageFaultSource();
// Destroys the global source and restores the signal actions that were installed before.
void DestroyPageFaultSource();

// The filter of one fault: hands the address to the global source; true when handled
// (false also when no source exists).
bool PageFaultExceptionFilter(uptr faultAddress);

// A recovery point for a thread that runs guest code. While one is armed on a thread, a
// fault of that thread whose listener fails does not end the process: the handler keeps a
// copy of the listener's error and jumps back to the point, where the thread re-throws it,
// outside the handler. Use it in the frame that calls sigsetjmp and stays alive around the
// guarded code:
//     PageFaultRecovery recovery;
//     if (sigsetjmp(recovery.Point(), 1) == 0) RunGuestCode();
//     else recovery.RethrowError();
// The frames between the point and the fault are left without running their destructors:
// guard only code that holds no locks or resources there (the CPU's execute loop).
class PageFaultRecovery {
    DeclareNoncopyableObject(PageFaultRecovery);

public:
    PageFaultRecovery();  // arms the point for the calling thread
    ~PageFaultRecovery(); // disarms it (re-arming an enclosing one)

    sigjmp_buf& Point() { return m_point; }
    // Throws the kept error with its exact type; does nothing when none was kept.
    void RethrowError();

private:
    friend struct PageFaultRecoveryAccess;
    sigjmp_buf m_point;
    Exception::BaseException* m_error;
    PageFaultRecovery* m_enclosing;
};

// Gives the calling thread an alternate signal stack for the fault handler (once per
// thread; freed when the thread ends). Throws Exception::OutOfMemory when it cannot be
// allocated.
void InstallPageFaultSignalStack();

// The reserves that commit on faults are declared with the fault source.
#include "VirtualMemory.h"
