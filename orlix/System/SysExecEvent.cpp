/*
 * Runs an event's work and then its finish step, each under its own guard, so that an error in the
 * work is reported while a waiting caller can still receive it, and the caller is released
 * afterwards even when the work failed.
 */
#include "SysExecEvent.h"

#include "Utilities/Exceptions.h"
#include "Utilities/SyncActionWaiter.h"

#include <memory>

namespace {

// Runs one step of an event, catching what it raises as an owned error copy.
template <typename Step> Exception::BaseException* RunGuarded(Step step) {
    try {
        step();
    } catch (Exception::BaseException& ex) {
        return ex.Clone();
    } catch (std::runtime_error& ex) {
        return new Exception::RuntimeError(ex);
    }
    return nullptr;
}

} // namespace

void SysExecEvent::InvokeEvent() {
    ReportError(RunGuarded([this] { Invoke(); }));
    ReportError(RunGuarded([this] { Finish(); }));
}

void SysExecEvent::ReleaseCaller() {
    // A second call finds null here and returns, so the waiter is signalled once.
    if (!m_sync) return;
    SyncActionWaiter* sync = m_sync;
    m_sync = nullptr;
    sync->Signal();
}

int SysExecEvent::GetCallerResult() const {
    return m_sync ? m_sync->GetResult() : 0;
}

void SysExecEvent::ReportError(Exception::BaseException* owned) {
    if (!owned) return;
    owned->DiagMsg = L"(" + GetEventName() + L") " + owned->DiagMsg;
    if (m_sync)
        m_sync->StoreError(owned);
    else
        Threading::PostErrorToMainThread(owned);
}
