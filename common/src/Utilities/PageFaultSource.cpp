// The page-fault source: the SIGSEGV/SIGBUS handler and its lock-free listener list.

#include "Utilities/PageFaultSource.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

// --------------------------------------------------------------------------------------
//  Listeners
// --------------------------------------------------------------------------------------

void IEventListener_PageFault::DispatchEvent(const PageFaultInfo& evt) {
    pxFailRel(L"Don't call me, damnit.  Use DispatchException instead.");
}

EventListener_PageFault::EventListener_PageFault() {
    PageFaultSource* source = GetPageFaultSource();
    // Without the source the first fault of the listener's memory would crash silently.
    if (!source)
        throw Exception::RuntimeError().SetDiagMsg(
            L"A page fault listener was created before the page fault source exists.");
    source->Add(*this);
}

EventListener_PageFault::~EventListener_PageFault() {
    if (PageFaultSource* source = GetPageFaultSource())
        source->RemoveListener(*this);
}

// --------------------------------------------------------------------------------------
//  PageFaultSource
// --------------------------------------------------------------------------------------

PageFaultSource::PageFaultSource() {
    for (Snapshot& snapshot : m_snapshots) {
        snapshot.count = 0;
        snapshot.readers.store(0);
    }
    m_current.store(&m_snapshots[0]);
}

PageFaultSource::~PageFaultSource() = default;

// A dispatch walks the snapshot it has announced itself on; registration refills only the
// other snapshot, once nobody walks it, and then publishes it. Re-checking m_current after
// the announcement closes the window in which registration could start refilling it.
PageFaultSource::Snapshot* PageFaultSource::AcquireSnapshot() {
    for (;;) {
        Snapshot* snapshot = m_current.load();
        snapshot->readers.fetch_add(1);
        if (m_current.load() == snapshot)
            return snapshot;
        snapshot->readers.fetch_sub(1);
    }
}

// Called under m_lock; returns the snapshot it replaced. Never from a listener: a dispatch
// in progress on the same thread would wait for itself.
PageFaultSource::Snapshot* PageFaultSource::Publish(IEventListener_PageFault* const* listeners, int count) {
    Snapshot* current = m_current.load();
    Snapshot* next = (current == &m_snapshots[0]) ? &m_snapshots[1] : &m_snapshots[0];
    WaitForReaders(next);
    for (int i = 0; i < count; ++i)
        next->listeners[i] = listeners[i];
    next->count = count;
    m_current.store(next);
    return current;
}

void PageFaultSource::WaitForReaders(const Snapshot* snapshot) {
    while (snapshot->readers.load() != 0)
        sched_yield();
}

void PageFaultSource::Add(IEventListener_PageFault& listener) {
    EventSourceDetail::ScopedListLock locker(m_lock);
    const Snapshot* current = m_current.load();
    if (current->count >= MaxListeners)
        throw Exception::RuntimeError().SetDiagMsg(
            wxString::Format(L"Too many page fault listeners (at most %d).", MaxListeners));
    IEventListener_PageFault* list[MaxListeners];
    for (int i = 0; i < current->count; ++i)
        list[i] = current->listeners[i];
    list[current->count] = &listener;
    Publish(list, current->count + 1);
}

void PageFaultSource::RemoveListener(IEventListener_PageFault& listener) {
    EventSourceDetail::ScopedListLock locker(m_lock);
    const Snapshot* current = m_current.load();
    IEventListener_PageFault* list[MaxListeners];
    int count = 0;
    for (int i = 0; i < current->count; ++i)
        if (current->listeners[i] != &listener)
            list[count++] = current->listeners[i];
    if (count == current->count)
        return;
    // The caller may destroy the listener as soon as this returns: a fault being handled
    // on another thread must have finished with the old list first.
    WaitForReaders(Publish(list, count));
}

int PageFaultSource::GetListenerCount() const { return m_current.load()->count; }

bool PageFaultSource::DispatchRaw(IEventListener_PageFault* const* listeners, int count,
                                  const PageFaultInfo& info) {
    bool handled = false;
    for (int i = 0; i < count && !handled; ++i)
        listeners[i]->DispatchException(info, handled);
    return handled;
}

namespace {
// The calling thread's armed recovery point, if any (read inside the signal handler).
thread_local PageFaultRecovery* t_recovery = nullptr;
}  // namespace

struct PageFaultRecoveryAccess {
    // Keeps the first listener error of a fault for the calling thread's armed point.
    static void Keep(Exception::BaseException* copy) {
        if (t_recovery && !t_recovery->m_error) {
            t_recovery->m_error = copy;
            return;
        }
        delete copy;
    }
    // Jumps back to the calling thread's armed point when it kept an error.
    static void RecoverIfKept() {
        PageFaultRecovery* recovery = t_recovery;
        if (recovery && recovery->m_error)
            siglongjmp(recovery->m_point, 1);
    }
};

PageFaultRecovery::PageFaultRecovery() : m_point(), m_error(nullptr), m_enclosing(t_recovery) {
    t_recovery = this;
}

PageFaultRecovery::~PageFaultRecovery() {
    t_recovery = m_enclosing;
    delete m_error;
}

void PageFaultRecovery::RethrowError() {
    std::unique_ptr<Exception::BaseException> error(m_error);
    m_error = nullptr;
    if (error)
        error->Rethrow();
}

namespace {
void LogListenerFailure(const PageFaultInfo& info, const wxString& what) {
    MainConsole.WriteError(wxString::Format(L"Page fault @ 0x%08X could not be handled: ",
                                            unsigned(info.addr)) +
                           what);
}
}  // namespace

bool PageFaultSource::Dispatch(const PageFaultInfo& info) {
    Snapshot* snapshot = AcquireSnapshot();
    bool handled = false;
    // No exception may leave the signal handler (it cannot unwind into the interrupted
    // code): a failing listener is logged and the fault stays unhandled, so it crashes
    // with the reason in the log instead of in a corrupted state.
    try {
        if (snapshot->count > 0)
            handled = DispatchRaw(snapshot->listeners, snapshot->count, info);
    } catch (const Exception::BaseException& ex) {
        LogListenerFailure(info, ex.FormatDiagnosticMessage());
        PageFaultRecoveryAccess::Keep(ex.Clone());
        handled = false;
    } catch (const std::exception& ex) {
        LogListenerFailure(info, wxString::FromUTF8(ex.what()));
        PageFaultRecoveryAccess::Keep(new Exception::RuntimeError(ex));
        handled = false;
    } catch (...) {
        LogListenerFailure(info, L"unknown exception");
        PageFaultRecoveryAccess::Keep(&(new Exception::RuntimeError())->SetDiagMsg(
            L"A page fault listener failed with an unknown exception."));
        handled = false;
    }
    snapshot->readers.fetch_sub(1);
    return handled;
}

// --------------------------------------------------------------------------------------
//  The global source and the signal handler
// --------------------------------------------------------------------------------------

namespace {

std::atomic<PageFaultSource*> s_source{nullptr};

struct SignalSlot {
    int signal;
    struct sigaction previous;
    std::atomic<bool> installed;
};
SignalSlot s_signals[] = {{SIGSEGV, {}, {false}}, {SIGBUS, {}, {false}}};

SignalSlot* FindSlot(int sig) {
    for (SignalSlot& slot : s_signals)
        if (slot.signal == sig)
            return &slot;
    return nullptr;
}

void RestorePreviousAction(SignalSlot& slot) {
    if (slot.installed.exchange(false))
        sigaction(slot.signal, &slot.previous, nullptr);
}

// A signal that is not a fault of the interrupted instruction (SI_USER, SI_QUEUE ...)
// would not come back on return: it is raised again for the previous action.
bool IsSynchronousFault(const siginfo_t* info) { return info->si_code > 0; }

void PageFaultSignalHandler(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    bool handled = IsSynchronousFault(info) &&
                   PageFaultExceptionFilter(reinterpret_cast<uptr>(info->si_addr));
    if (!handled) {
        // A failing listener on a thread with a recovery point: its error is re-thrown
        // there, outside this handler, instead of the fault ending the process.
        errno = savedErrno;
        PageFaultRecoveryAccess::RecoverIfKept();
        // Returning re-runs the faulting instruction, which now meets the action that was
        // installed before us (by default: the crash the fault would have been).
        if (SignalSlot* slot = FindSlot(sig))
            RestorePreviousAction(*slot);
        if (!IsSynchronousFault(info))
            raise(sig);
    }
    errno = savedErrno;
}

void InstallSignalHandlers() {
    for (SignalSlot& slot : s_signals) {
        if (slot.installed.load())
            continue;
        struct sigaction action = {};
        action.sa_sigaction = PageFaultSignalHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(slot.signal, &action, &slot.previous) == 0)
            slot.installed.store(true);
    }
}

void RemoveSignalHandlers() {
    for (SignalSlot& slot : s_signals)
        RestorePreviousAction(slot);
}

// The alternate signal stack of one thread, taken down when the thread ends.
struct ThreadSignalStack {
    void* memory = nullptr;
    size_t size = 0;

    ~ThreadSignalStack() {
        if (!memory)
            return;
        stack_t current = {};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == StackBase()) {
            stack_t disable = {};
            disable.ss_flags = SS_DISABLE;
            sigaltstack(&disable, nullptr);
        }
        munmap(memory, size);
    }
    // Above the guard page.
    void* StackBase() const { return static_cast<u8*>(memory) + __pagesize; }
};
thread_local ThreadSignalStack t_signalStack;

// The handler formats log text and may report an assertion: far more than MINSIGSTKSZ.
const size_t SignalStackSize = 256 * 1024;

}  // namespace

void InstallPageFaultSignalStack() {
    if (t_signalStack.memory)
        return;
    size_t size = SignalStackSize + __pagesize;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw Exception::OutOfMemory(L"Page fault signal stack");
    // A guard page below the stack turns an overflow of the handler into a plain crash.
    mprotect(memory, __pagesize, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = static_cast<u8*>(memory) + __pagesize;
    stack.ss_size = SignalStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, size);
        throw Exception::OutOfMemory(L"Page fault signal stack")
            .SetDiagMsg(L"sigaltstack refused the page fault signal stack.");
    }
    t_signalStack.memory = memory;
    t_signalStack.size = size;
}

PageFaultSource* GetPageFaultSource() { return s_source.load(); }

void CreatePageFaultSource() {
    if (!s_source.load()) {
        s_source.store(new PageFaultSource());
    }
    InstallPageFaultSignalStack();
    InstallSignalHandlers();
}

void DestroyPageFaultSource() {
    RemoveSignalHandlers();
    delete s_source.exchange(nullptr);
}

bool PageFaultExceptionFilter(uptr faultAddress) {
    PageFaultSource* source = GetPageFaultSource();
    return source && source->Dispatch(PageFaultInfo(faultAddress));
}
