#pragma once

// A thread that other threads open, pause, close and resume without ever stopping it from
// outside. Requesters only change `mode` under `modeLock` and signal; the thread itself
// reaches the new state at its next Checkpoint, runs the matching hook and parks until it
// is resumed. Closed means parked with the plugins closed, paused means parked with them
// left open. The emulation thread and the GS ring thread derive from it.
//
// Thread use: Suspend, Pause and Resume are called by other threads (on the thread itself
// they return at once); Checkpoint and the hooks run on the thread only.

#include "Utilities/Threading.h"

#include <atomic>

// The numeric order is relied on: above Paused the machine may be running, Closing and
// above mean execution must stop.
enum SysThreadMode : s32 {
    ThreadMode_NoThread = 0, // before the first start and after the thread's clean-up
    ThreadMode_Closed,       // parked after its close hook
    ThreadMode_Paused,       // parked after its pause hook
    ThreadMode_Opened,       // running its task
    ThreadMode_Closing,      // close requested, not yet taken at the checkpoint
    ThreadMode_Pausing,      // pause requested, not yet taken at the checkpoint
};

class SysThreadStateBase : public Threading::kxThread {
    typedef Threading::kxThread _parent;

public:
    SysThreadStateBase();
    ~SysThreadStateBase() override;

    void Start() override;

    // Requests Closed. Non-blocking returns once the request is made; blocking returns once
    // the thread has run its close hook and parked. A non-blocking request while another
    // thread pauses the machine throws Exception::CancelEvent.
    virtual void Suspend(bool isBlocking = true);
    // Starts the thread when needed, then requests Opened. Throws
    // Exception::ThreadCreationError when the thread cannot be started.
    virtual void Resume();
    // Requests Paused and waits until the thread has parked.
    virtual void Pause();

    SysThreadMode GetMode() const { return (SysThreadMode)mode.load(); }

protected:
    // Called by Resume under modeLock just before the mode becomes Opened.
    virtual void PrepareResume() {}
    // Called by the thread once per iteration of its task loop; true when it was parked or
    // took a state change during the call.
    virtual bool Checkpoint();
    bool HandleStateRequests();

    virtual void CloseHook() = 0;
    virtual void PauseHook() = 0;
    // fromClosed: the thread leaves Closed (true) or Paused (false).
    virtual void ResumeHook(bool fromClosed) = 0;

    void OnStart() override;
    void OnStartInThread() override;
    void OnCleanupInThread() override;

    // Releases runLock when the thread holds it (the thread's own clean-up paths).
    void ReleaseRunLockInThread();

    std::atomic<s32> mode;
    Threading::RecursiveMutex modeLock;
    Semaphore resumeSignal;
    Semaphore modeChangeAck;
    Threading::Mutex runLock;

private:
    bool IsThreadSelf() const { return IsCallingThread(); }
    // Waits until the thread has parked or ended (acquire, then release runLock).
    void WaitForPark();
    void AcquireRunLockInThread();
    bool TakeClosing();
    bool ParkWhile(SysThreadMode parked);
    // Waits on the semaphore in slices until it is posted or the thread has ended.
    void WaitWhileRunning(Semaphore& signal);

    // Set by a blocking Suspend (under modeLock) that waits on modeChangeAck; the thread
    // clears it and posts the acknowledgement when it takes the Closing request.
    std::atomic<bool> m_closeAckWanted;
    // Posted by the thread each time it leaves a parked wait and owns runLock again.
    Semaphore m_leftPark;
    bool m_holdsRunLock; // thread only: whether this thread currently owns runLock
};
