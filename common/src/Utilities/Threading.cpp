// The notion of the main thread and the GUI yield of its waits, thread names and times,
// deadlines, the thread log source and the texts of thread errors.

#include "ThreadingInternal.h"

#include <time.h>

#include <cerrno>

#include <wx/app.h>
#include <wx/thread.h>

#include "Utilities/Exceptions.h"

ThreadLogSource ThreadLog(L"kxThread", L"kxThread",
                          L"Threading activity: start, detach, sync, deletion, etc.");
ThreadLogSource AppEventsLog(L"AppEvents", L"App Events",
                             L"Includes idle event processing and some other uncommon event usages.");

ThreadLogSource::ThreadLogSource(const wxChar* shortName, const wxChar* name,
                                 const wxChar* description)
    : ConsoleLogLineWriter(Color_Default),
      ShortName(shortName),
      Name(name),
      Description(description),
      Enabled(false) {}

void ThreadLogSource::WriteText(const wxString& text, ConsoleColor color) const {
    if (!IsActive())
        return;
    ScopedConsoleColor colored(color == Color_Current ? DefaultColor : color);
    DoWriteLine(text);
}

namespace Threading {

// --------------------------------------------------------------------------------------
//  Main thread
// --------------------------------------------------------------------------------------

namespace {

std::atomic<bool> mainRecorded{false};
std::atomic<pthread_t> recordedMain{pthread_t()};

// Set around every GUI yield of a wait; written only by the thread that yields (the main
// thread) but readable from any thread.
std::atomic<bool> insideWaitYield{false};
// The count of the yielding thread's waits that are inside their yield.
thread_local int yieldingWaits = 0;

thread_local int cancelDisabled = 0;

std::atomic<const BusyCursorHooks*> busyCursorHooks{nullptr};

class ScopedWaitYield {
public:
    ScopedWaitYield() : m_prev(insideWaitYield.load()) {
        insideWaitYield.store(true);
        ++yieldingWaits;
    }
    ~ScopedWaitYield() {
        --yieldingWaits;
        insideWaitYield.store(m_prev);
    }

private:
    bool m_prev;
};

}  // namespace

void RecordMainThread() {
    recordedMain.store(pthread_self());
    mainRecorded.store(true);
}

void ForgetMainThread() { mainRecorded.store(false); }

bool IsMainThread() {
    const wxThreadIdType toolkitMain = wxThread::GetMainId();
    if (toolkitMain != 0)
        return wxThread::GetCurrentId() == toolkitMain;
    if (mainRecorded.load())
        return pthread_equal(pthread_self(), recordedMain.load()) != 0;
    return true;
}

// The application object may be a console one (tools, tests): reach it through the console
// base's accessor, since the GUI macro downcasts to a class the object need not be.
bool IsYieldingThread() { return IsMainThread() && wxAppConsole::GetInstance() != nullptr; }

void YieldToGui() {
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app)
        return;
    ScopedWaitYield yielding;
    app->Yield(true);
}

bool WaitYieldIsRecursive(const wxChar* callerName) {
    if (yieldingWaits <= 0)
        return false;
    ThreadLog.WriteText(L"(thread:" + CurrentThreadName() + L") Yield recursion in " +
                        wxString(callerName) + L"; opening modal dialog.");
    return true;
}

bool OutsideWaitYield() { return !insideWaitYield.load(); }

void SetBusyCursorHooks(const BusyCursorHooks* hooks) { busyCursorHooks.store(hooks); }

WaitBusyCursorScope::WaitBusyCursorScope(int kind) : m_hooks(busyCursorHooks.load()) {
    if (m_hooks && m_hooks->Push)
        m_hooks->Push(kind);
    else
        m_hooks = nullptr;
}

WaitBusyCursorScope::~WaitBusyCursorScope() {
    if (m_hooks && m_hooks->Pop)
        m_hooks->Pop();
}

// --------------------------------------------------------------------------------------
//  Cancellation state of the calling thread
// --------------------------------------------------------------------------------------

ScopedCancelDisable::ScopedCancelDisable() { ++cancelDisabled; }
ScopedCancelDisable::~ScopedCancelDisable() { --cancelDisabled; }
bool CancelEnabledForThisThread() { return cancelDisabled == 0; }

// --------------------------------------------------------------------------------------
//  Names, times, sleeps, deadlines
// --------------------------------------------------------------------------------------

wxString CurrentThreadName() {
    if (const kxThread* thread = CurrentThread())
        return thread->GetName();
    return IsMainThread() ? L"Main/UI" : L"Unknown";
}

static u64 TimespecToTicks(const struct timespec& ts) {
    return (u64)ts.tv_sec * 10000000ull + (u64)ts.tv_nsec / 100u;
}

u64 CurrentThreadCpuTime() {
    struct timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return 0;
    return TimespecToTicks(ts);
}

u64 CpuTimeTicksPerSecond() { return 10000000; }

u64 kxThread::CpuTime() const {
    if (!m_hasCpuClock.load())
        return 0;
    struct timespec ts;
    if (clock_gettime(m_cpuClock, &ts) != 0)
        return 0;
    return TimespecToTicks(ts);
}

static void PlainSleep(int ms) {
    if (ms <= 0)
        return;
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void Sleep(int ms) {
    if (kxThread* thread = CurrentThread())
        ThreadInternals::Sleep(*thread, ms);
    else
        PlainSleep(ms);
}

void NameThreadForDebugger(const char* name) {
    // The kernel keeps 15 bytes; never cut a UTF-8 sequence in half.
    size_t len = strnlen(name ? name : "", 15 + 1);
    if (len > 15) {
        len = 15;
        while (len > 0 && ((unsigned char)name[len] & 0xC0) == 0x80)
            --len;
    }
    char shortName[16];
    memcpy(shortName, name ? name : "", len);
    shortName[len] = 0;
    pthread_setname_np(pthread_self(), shortName);
}

void NameThreadForDebugger(const wxString& name) {
    NameThreadForDebugger(static_cast<const char*>(name.ToUTF8()));
}

struct timespec MonotonicDeadlineMs(s64 ms) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (ms < 0)
        ms = 0;
    const s64 maxSeconds = 0x7FFFFFFF;
    const s64 seconds = now.tv_sec + ms / 1000;
    long nsec = now.tv_nsec + (long)(ms % 1000) * 1000000L;
    s64 totalSeconds = seconds + nsec / 1000000000L;
    nsec %= 1000000000L;
    // A deadline past the 32-bit time_t range is clamped, so a long wait waits rather than
    // failing at once.
    if (ms / 1000 > maxSeconds || totalSeconds > maxSeconds) {
        totalSeconds = maxSeconds;
        nsec = 999999999L;
    }
    struct timespec deadline;
    deadline.tv_sec = (time_t)totalSeconds;
    deadline.tv_nsec = nsec;
    return deadline;
}

struct timespec MonotonicDeadline(const wxTimeSpan& span) {
    return MonotonicDeadlineMs(span.GetMilliseconds().GetValue());
}

}  // namespace Threading

// --------------------------------------------------------------------------------------
//  Thread errors: "%s" is filled with the thread's name as text, never used as a format.
// --------------------------------------------------------------------------------------

static wxString FillThreadName(const wxString& msg, const Threading::kxThread* thread) {
    wxString text(msg);
    text.Replace(L"%s", thread ? thread->GetName() : wxString(L"Null Thread Object"), false);
    return text;
}

wxString Exception::BaseThreadError::FormatDiagnosticMessage() const {
    return FillThreadName(DiagMsg, OwnerThread);
}

wxString Exception::BaseThreadError::FormatDisplayMessage() const {
    return FillThreadName(UserMsg, OwnerThread);
}
