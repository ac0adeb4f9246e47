#pragma once

// Core threads for tests that need the mode and hand-over logic without a machine, and the
// check that a resume fails to start the thread.

#include "System/SysCoreThread.h"

#include "ThreadTestSupport.h"

#include "Utilities/Exceptions.h"

#include <unistd.h>

#include <atomic>

// A core thread whose CPU run is a short sleep and whose reset only counts.
class IdleCoreThread : public SysCoreThread {
public:
    std::atomic<int> resets{0};
    ~IdleCoreThread() override { Cancel(true); }

protected:
    void DoCpuReset() override { ++resets; }
    void RunCpu() override {
        machineActive = true;
        usleep(200);
    }
};

// Resumes within the bound; true when the resume failed with Exception::ThreadCreationError
// (the text of which names the failure).
inline bool ResumeFailsToStart(SysThreadStateBase& thread, int boundMs) {
    bool threw = false;
    ThreadTest::ReturnsWithin(boundMs, "resume", [&]() {
        try {
            thread.Resume();
        } catch (const Exception::ThreadCreationError& ex) {
            threw = ex.FormatDiagnosticMessage().Find(L"Thread creation failure.") != wxNOT_FOUND;
        }
    });
    return threw;
}
