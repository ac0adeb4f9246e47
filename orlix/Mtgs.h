#pragma once

// The GS ring and the thread "MTGS" that owns the GS plugin. Producers on the core thread
// (or one other thread while the core thread is parked) write packets of 16-byte units
// into the ring; the ring thread executes them in order and is the only thread that
// opens, feeds, resets, freezes and closes the GS plugin.
//
// Ordering: WritePos is stored with release after a packet's units and header, and read
// with acquire by the ring thread; ReadPos the same way in the other direction.
//
// Thread use: the producer operations on one producer thread at a time; the hooks and the
// loop on the ring thread.

#include "System/SysThreadBase.h"

#include "Gs.h"
#include "System/Plugins.h"

#include <atomic>

static_assert(sizeof(void*) == 4, "a freeze request pointer travels in one header word");

static const u32 GsRingMask = GsRingUnits - 1;
// The largest packet (header included) the ring can ever hold: one unit always stays free.
static const u32 GsRingMaxReserve = GsRingUnits - 2;

struct alignas(16) GsRingUnit {
    u32 w[4];
};

// The ring, directly followed by the ring thread's copy of the GS privileged registers
// (the plugin's base memory).
struct alignas(16) GsRingStorage {
    GsRingUnit units[GsRingUnits];
    u8 threadRegs[0x2000];
};
extern GsRingStorage GsRing;
#define GsRingBuffer (GsRing.units)
#define GsThreadRegs (GsRing.threadRegs)

static const u32 GsVsyncDataUnits = 16;

struct MtgsFreezeRequest {
    PluginFreezeData* data;
    s32 result; // 1 the plugin's freeze succeeded, 0 it failed
};

// What a test may slip in between two steps of the ring's protocol (null: nothing).
struct MtgsTestHooks {
    // PostVsync, after the queue count was raised and before it decides to wait.
    void (*AfterVsyncQueued)();
};
extern MtgsTestHooks mtgsTestHooks;

// How long AwaitPluginOpen waits, in two steps (tests shorten them).
struct MtgsOpenTimeouts {
    int firstMs;
    int secondMs;
};
extern MtgsOpenTimeouts mtgsOpenTimeouts;

class MtgsThread : public SysThreadStateBase {
    typedef SysThreadStateBase _parent;

public:
    MtgsThread();
    ~MtgsThread() override;

    // ---- producer side ----
    void WaitForRingSpace(u32 units);
    u32 ReservePacket(GsRingCommand command, u32 units);
    u8* PacketCursorPtr() const { return reinterpret_cast<u8*>(&GsRingBuffer[PacketWritePos]); }
    // Stores one unit at the cursor and advances it (at most the reserved count).
    void WriteUnit(const void* unit);
    // The packet's write position, and setting it back (a dropped PATH1 packet) or on
    // past units a walk stored itself (at most the reserved count).
    u32 PacketCursor() const { return PacketWritePos; }
    void SetPacketCursor(u32 pos) { PacketWritePos = pos & (GsRingUnits - 1); }
    void CommitPacket();
    void PostSimpleCommand(u32 command, u32 first, u32 second);
    void PostFreeze(int mode, MtgsFreezeRequest* request);
    // Opens the GS plugin when needed, posts the freeze and waits for it; the request's
    // result then says whether the plugin's freeze succeeded.
    void RequestFreeze(int mode, MtgsFreezeRequest* request);
    void SendGameCrc(u32 crc);
    void PostVsync();
    void ResetRing();
    void WaitUntilIdle();
    void WakeGsThread();

    // On the thread that opens the plugins: resumes the ring thread and waits until it
    // reports the plugin open, re-throwing its error; a silent thread is a PluginOpenError.
    void AwaitPluginOpen();
    bool IsPluginOpened() const { return PluginOpened.load(); }
    bool WaitPluginOpened(int ms);

    // Read by tests and the benchmark.
    u32 GetReadPos() const { return ReadPos.load(std::memory_order_acquire); }
    u32 GetWritePos() const { return WritePos.load(std::memory_order_relaxed); }
    s32 GetQueuedVsyncs() const { return QueuedVsyncs.load(); }
    u32 FreeUnits() const;

protected:
    void OnStart() override;
    void OnCleanupInThread() override;
    void RunTask() override;
    void PrepareResume() override;
    void CloseHook() override;
    void PauseHook() override {}
    void ResumeHook(bool fromClosed) override;

private:
    void OpenGsPlugin();
    void CloseGsPlugin();
    // A packet of its header alone (simple commands, freeze requests).
    void PostHeaderOnly(u32 command, u32 first, u32 second, bool clearLastWord);
    void RunRingLoop();
    void ExecuteBatch();
    u32 ExecutePacket(u32 at);
    void ExecuteVsync(u32 data);
    void TransferGif(u32 command, u32 first, u32 units);
    void ReleaseSpaceWaiter(u32 units);
    void EndOfBatchWakes();
    void AcquireRingInThread();
    void ReleaseRingInThread();
    // Producer waits that end with the stored error when the ring thread is gone.
    void WaitProducer(Semaphore& sem);
    void RethrowIfDead();

    std::atomic<u32> ReadPos;
    std::atomic<u32> WritePos;
    std::atomic<bool> RingBusy;
    std::atomic<bool> SpaceWaiting;
    std::atomic<s32> SpaceWaitCount;
    std::atomic<s32> QueuedVsyncs;
    std::atomic<bool> VsyncWaiting;
    Threading::Mutex RingMutex;
    Semaphore RingSpaceSem;
    Semaphore VsyncSem;
    s32 PendingUnits;
    Semaphore OpenedSem;
    std::atomic<bool> PluginOpened;
    u32 PacketStart;
    u32 PacketSize;
    u32 PacketWritePos;
    bool m_holdsRing; // ring thread only
};

// Frame skipping starts over from drawing (tests: the state otherwise lives on).
void MtgsRestartFrameSkip();

// The global GS ring thread; built on first use, shut down by MtgsShutdown.
MtgsThread& GetMtgs();
// Ends the ring thread (the program's exit path, never a static destructor).
void MtgsShutdown();
// Whether the ring thread holds an error it stored for the core thread; false while there is
// no ring thread.
bool MtgsHasStoredError();
// Re-throws on the caller an error the ring thread stored, if any.
void MtgsRethrowStoredError();

// The display handle the GS window publishes; null until a GS window exists.
extern void* GsWindowHandle;
// Set by the renderer-switch key command.
extern bool RenderswitchEnabled;
