// The GS ring: packets of 16-byte units written in place by one producer and executed in
// order by the thread "MTGS", which alone opens, feeds, freezes and closes the GS plugin.

#include "Mtgs.h"

#include "EeReset.h"
#include "Gs.h"
#include "System/Config.h"
#include "System/Plugins.h"
#include "System/SysCoreSeams.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostMemory.h"

#include <algorithm>
#include <cstring>

#include <sched.h>

GsRingStorage GsRing;
MtgsTestHooks mtgsTestHooks = {};
MtgsOpenTimeouts mtgsOpenTimeouts = {2000, 12000};
void* GsWindowHandle = nullptr;
bool RenderswitchEnabled = false;

namespace {

// Units committed before the ring thread is woken for GIF data alone.
const s32 WakeThresholdUnits = 8192;
// Space waits this small spin instead of sleeping.
const u32 SpinWaitLimit = 128;
// Slice of every producer wait: between slices it checks that the ring thread still lives.
const int ProducerSliceMs = 100;

// Frame skipping, kept across plugin opens and machine resets.
s32 FramesDrawnCount = 0;
s32 FramesSkippedCount = 0;
bool SkippingFrames = false;

void VOXA_CALLBACK GsIrqCallbackStub() {}

u32 PacketUnits(const GsRingUnit& header) {
    return header.w[0] <= RingCmd_Vsync ? header.w[1] + 1 : 1;
}

// Block copy of whole 16-byte units.
void CopyUnits(void* dest, const void* src, u32 units) {
    std::memcpy(dest, src, size_t(units) * sizeof(GsRingUnit));
}

const wxChar* const UnresponsiveText =
    L"The MTGS thread has become unresponsive while waiting for the GS plugin to open.";

} // namespace

MtgsThread::MtgsThread()
    : ReadPos(0), WritePos(0), RingBusy(false), SpaceWaiting(false), SpaceWaitCount(0),
      QueuedVsyncs(0), VsyncWaiting(false), PendingUnits(0), PluginOpened(false), PacketStart(0),
      PacketSize(0), PacketWritePos(0), m_holdsRing(false) {
    m_name = L"MTGS";
}

MtgsThread::~MtgsThread() {
    Cancel(true);
}

// ---------------------------------------------------------------------------------------
//  Producer side
// ---------------------------------------------------------------------------------------

u32 MtgsThread::FreeUnits() const {
    const u32 read = ReadPos.load(std::memory_order_acquire);
    const u32 write = WritePos.load(std::memory_order_relaxed);
    return write < read ? read - write : read - write + GsRingUnits;
}

void MtgsThread::RethrowIfDead() {
    if (IsRunning() && !HasPendingException()) return;
    RethrowException();
    if (!IsRunning())
        throw Exception::RuntimeError().SetBothMessages(
            L"The GS ring thread is not running; the GS ring cannot make room.");
}

void MtgsThread::WaitProducer(Semaphore& sem) {
    sem.WaitWithoutYield(wxTimeSpan::Milliseconds(ProducerSliceMs));
    RethrowIfDead();
}

void MtgsThread::WaitForRingSpace(u32 units) {
    // At most the whole ring is free and more than the request must be: a request of the
    // ring's size or more would wait forever.
    if (units >= GsRingUnits)
        throw Exception::RuntimeError().SetBothMessages(
            wxString::Format(L"GS ring: a packet of %u units can never fit the ring of %u units.",
                             units, GsRingUnits));
    const u32 free = FreeUnits();
    if (free > units) return;

    const u32 wait = std::max((GsRingUnits - free) / 4, units + 1);
    if (wait <= SpinWaitLimit) {
        WakeGsThread();
        u32 spins = 0;
        while (FreeUnits() <= units) {
            if ((++spins & 0xFFF) == 0) {
                RethrowIfDead();
                sched_yield();
            }
            __builtin_ia32_pause();
        }
        return;
    }
    SpaceWaitCount.store(s32(wait));
    while (FreeUnits() <= units) {
        SpaceWaiting.exchange(true);
        WakeGsThread();
        if (FreeUnits() > units) break;
        WaitProducer(RingSpaceSem);
    }
}

u32 MtgsThread::ReservePacket(GsRingCommand command, u32 units) {
    PacketSize = units;
    WaitForRingSpace(units + 1);
    const u32 write = WritePos.load(std::memory_order_relaxed);
    GsRingUnit& header = GsRingBuffer[write];
    header.w[0] = command;
    header.w[1] = units;
    PacketStart = write;
    PacketWritePos = (write + 1) & GsRingMask;
    return PacketWritePos;
}

void MtgsThread::WriteUnit(const void* unit) {
    std::memcpy(PacketCursorPtr(), unit, sizeof(GsRingUnit));
    PacketWritePos = (PacketWritePos + 1) & GsRingMask;
}

void MtgsThread::CommitPacket() {
    GsRingBuffer[PacketStart].w[1] = ((PacketWritePos - PacketStart) & GsRingMask) - 1;
    WritePos.store(PacketWritePos, std::memory_order_release);
    // The ring thread clears RingBusy and then looks at WritePos once more before it
    // sleeps; the fence keeps this store ahead of the load below, so one of the two sides
    // always sees the other and a packet is never left behind a sleeping thread.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (EmuConfig.GS.SynchronousMTGS) {
        WaitUntilIdle();
    } else if (!RingBusy.load(std::memory_order_relaxed)) {
        PendingUnits += s32(PacketSize);
        if (PendingUnits > WakeThresholdUnits) WakeGsThread();
    }
    PacketSize = 0;
}

void MtgsThread::PostSimpleCommand(u32 command, u32 first, u32 second) {
    PostHeaderOnly(command, first, second, true);
}

void MtgsThread::PostFreeze(int mode, MtgsFreezeRequest* request) {
    PostHeaderOnly(RingCmd_Freeze, u32(mode), u32(reinterpret_cast<uptr>(request)), false);
}

void MtgsThread::PostHeaderOnly(u32 command, u32 first, u32 second, bool clearLastWord) {
    WaitForRingSpace(1);
    const u32 write = WritePos.load(std::memory_order_relaxed);
    GsRingUnit& unit = GsRingBuffer[write];
    unit.w[0] = command;
    unit.w[1] = first;
    unit.w[2] = second;
    if (clearLastWord) unit.w[3] = 0;
    WritePos.store((write + 1) & GsRingMask, std::memory_order_release);
    if (EmuConfig.GS.SynchronousMTGS)
        WaitUntilIdle();
    else
        PendingUnits += 1;
}

void MtgsThread::RequestFreeze(int mode, MtgsFreezeRequest* request) {
    GetCorePlugins().OpenPlugin(PluginId_GS);
    PostFreeze(mode, request);
    Resume();
    WaitUntilIdle();
}

void MtgsThread::SendGameCrc(u32 crc) {
    PostSimpleCommand(RingCmd_GameCrc, crc, 0);
}

void MtgsThread::PostVsync() {
    const u32 d = ReservePacket(RingCmd_Vsync, GsVsyncDataUnits);
    if (d + 15 < GsRingUnits) {
        CopyUnits(&GsRingBuffer[d], GsPrivRegs, 15);
    } else {
        const u32 first = GsRingUnits - d;
        CopyUnits(&GsRingBuffer[d], GsPrivRegs, first);
        CopyUnits(&GsRingBuffer[0], GsPrivRegs + first * 16, 15 - first);
    }
    PacketWritePos = (d + 15) & GsRingMask;

    GsRingUnit tail;
    std::memcpy(&tail.w[0], GsPrivRegs + GsRegOffset::Csr, 4);
    std::memcpy(&tail.w[1], GsPrivRegs + GsRegOffset::Imr, 4);
    std::memcpy(&tail.w[2], GsPrivRegs + GsRegOffset::Siglblid, 8);
    WriteUnit(&tail);
    CommitPacket();
    if (PendingUnits != 0) WakeGsThread();

    const s32 limit = EmuConfig.GS.VsyncQueueSize;
    const s32 previous = QueuedVsyncs.fetch_add(1);
    if (mtgsTestHooks.AfterVsyncQueued) mtgsTestHooks.AfterVsyncQueued();
    if (previous < limit || !(EmuConfig.GS.VsyncEnable || EmuConfig.GS.FrameLimitEnable)) return;

    // The flag goes up before the count is looked at again: a ring thread that ran the
    // queue down in between either left the count low (no wait) or sees the flag and posts.
    VsyncWaiting.exchange(true);
    while (QueuedVsyncs.load() > limit)
        WaitProducer(VsyncSem);
}

void MtgsThread::ResetRing() {
    ReadPos.store(WritePos.load(std::memory_order_relaxed), std::memory_order_release);
    QueuedVsyncs.store(0);
    VsyncWaiting.store(false);
    PostSimpleCommand(RingCmd_Reset, 0, 0);
    PostSimpleCommand(RingCmd_FrameSkipOff, 0, 0);
    WakeGsThread();
    gifPathResetAll();
}

void MtgsThread::WaitUntilIdle() {
    // On the ring thread itself the wait could never end.
    if (!IsRunning() || IsCallingThread()) return;
    const SysThreadMode now = GetMode();
    if (now == ThreadMode_NoThread || now == ThreadMode_Closed) return;
    if (GetReadPos() != GetWritePos()) {
        WakeGsThread();
        RethrowException();
        while (GetReadPos() != GetWritePos()) {
            RingMutex.Acquire();
            RingMutex.Release();
            RethrowIfDead();
            if (GetReadPos() != GetWritePos()) sched_yield();
        }
    }
    std::memcpy(GsThreadRegs, GsPrivRegs, GsRegBlockSize);
}

void MtgsThread::WakeGsThread() {
    if (!RingBusy.load(std::memory_order_relaxed)) WakeSignal().Post();
    PendingUnits = 0;
}

// ---------------------------------------------------------------------------------------
//  Opening and closing the plugin
// ---------------------------------------------------------------------------------------

void MtgsThread::AwaitPluginOpen() {
    if (PluginOpened.load()) return;
    // An open that already failed ended the thread: its error, not a restarted thread.
    RethrowException();
    Resume();
    if (OpenedSem.WaitWithoutYield(wxTimeSpan::Milliseconds(mtgsOpenTimeouts.firstMs))) {
        RethrowException();
        return;
    }
    RethrowException();
    if (OpenedSem.WaitWithoutYield(wxTimeSpan::Milliseconds(mtgsOpenTimeouts.secondMs))) {
        RethrowException();
        return;
    }
    RethrowException();
    throw Exception::PluginOpenError(PluginId_GS).SetBothMessages(UnresponsiveText);
}

bool MtgsThread::WaitPluginOpened(int ms) {
    if (PluginOpened.load()) return true;
    if (!OpenedSem.WaitWithoutYield(wxTimeSpan::Milliseconds(ms))) return false;
    OpenedSem.Post(); // left for AwaitPluginOpen and later waiters
    return true;
}

void MtgsThread::PrepareResume() {
    OpenedSem.Reset();
}

void MtgsThread::ResumeHook(bool fromClosed) {
    if (fromClosed) OpenGsPlugin();
}

void MtgsThread::CloseHook() {
    CloseGsPlugin();
}

void MtgsThread::OpenGsPlugin() {
    if (PluginOpened.load()) return;
    std::memcpy(GsThreadRegs, GsPrivRegs, GsRegBlockSize);
    GSsetBaseMem(GsThreadRegs);
    GSirqCallback(GsIrqCallbackStub);

    const EmuCoreConfig::GsOptions& gs = EmuConfig.GS;
    s32 result;
    if (GSopen2)
        result = GSopen2(&GsWindowHandle, RenderswitchEnabled ? 1 | 4 : 1);
    else
        result = GSopen(&GsWindowHandle, "ORLIX", RenderswitchEnabled ? 2 : 1);

    if (RenderswitchEnabled) {
        MainConsole.WithExtraIndent(2).WriteLine(L"Forced software switch enabled.");
        if (gs.VsyncEnable) {
            GSsetVsync(0);
            MainConsole.WithExtraIndent(2).WriteLine(L"Vsync temporarily disabled");
        }
    } else {
        GSsetVsync(gs.FrameLimitEnable && gs.VsyncEnable ? 1 : 0);
    }

    if (result != 0) {
        if (IsDevelLogEnabled())
            DiagConsole.WriteLine(wxString::Format(L"GSopen Failed: return code: 0x%x", result));
        throw Exception::PluginOpenError(PluginId_GS);
    }
    PluginOpened.store(true);
    // Before the opener wakes: it goes on to open the plugins that share the GS window, and
    // the plugin must not be handed the game CRC after them.
    GSsetGameCRC(s32(ElfCrc), 0);
    OpenedSem.Post();
}

void MtgsThread::CloseGsPlugin() {
    if (!PluginOpened.exchange(false)) return;
    SysCorePlugins& plugins = GetCorePlugins();
    if (plugins.IsOpen(PluginId_GS))
        plugins.ClosePlugin(PluginId_GS);
    else
        plugins.CallPluginClose(PluginId_GS); // opened by a resume outside the manager
}

// ---------------------------------------------------------------------------------------
//  The ring thread
// ---------------------------------------------------------------------------------------

void MtgsThread::OnStart() {
    PluginOpened.store(false);
    ReadPos.store(0);
    WritePos.store(0);
    RingBusy.store(false);
    PacketSize = 0;
    PacketWritePos = 0;
    PacketStart = 0;
    QueuedVsyncs.store(0);
    VsyncWaiting.store(false);
    SpaceWaiting.store(false);
    SpaceWaitCount.store(0);
    PendingUnits = 0;
    RingSpaceSem.Reset();
    VsyncSem.Reset();
    _parent::OnStart();
}

void MtgsThread::OnCleanupInThread() {
    ReleaseRingInThread();
    // A producer asleep for space or for the vsync queue must notice that the thread ended.
    RingSpaceSem.Post();
    VsyncSem.Post();
    // So must a waiter for the plugin's open: an open that failed ended the thread with its
    // error stored, which the waiter re-throws once woken instead of sleeping out its time.
    OpenedSem.Post();
    try {
        CloseGsPlugin();
    } catch (...) {
        MainConsole.WriteError(L"(MTGS) Closing the GS plugin at the thread's end failed.");
    }
    _parent::OnCleanupInThread();
}

void MtgsThread::AcquireRingInThread() {
    RingMutex.Acquire();
    m_holdsRing = true;
    RingBusy.store(true);
}

void MtgsThread::ReleaseRingInThread() {
    RingBusy.store(false);
    if (!m_holdsRing) return;
    m_holdsRing = false;
    RingMutex.Release();
}

void MtgsThread::RunTask() {
    RunRingLoop();
}

void MtgsThread::RunRingLoop() {
    for (;;) {
        ReleaseRingInThread();
        // A producer that committed while the ring was still marked busy posted no wake:
        // sleep only when nothing arrived after the batch ended.
        if (ReadPos.load(std::memory_order_relaxed) == WritePos.load(std::memory_order_acquire))
            WakeSignal().WaitWithoutYield();
        HandleStateRequests();
        AcquireRingInThread();
        ExecuteBatch();
        ReleaseRingInThread();
        EndOfBatchWakes();
    }
}

void MtgsThread::EndOfBatchWakes() {
    if (SpaceWaiting.exchange(false)) {
        SpaceWaitCount.exchange(0);
        RingSpaceSem.Post();
    }
    if (VsyncWaiting.exchange(false)) VsyncSem.Post();
}

void MtgsThread::ExecuteBatch() {
    for (;;) {
        const u32 read = ReadPos.load(std::memory_order_relaxed);
        const u32 write = WritePos.load(std::memory_order_acquire);
        if (read == write) return;
        if (EmuConfig.GS.DisableOutput) {
            // Discarded vsyncs still leave the queue, or a producer would wait for them.
            s32 vsyncs = 0;
            for (u32 at = read; at != write; at = (at + PacketUnits(GsRingBuffer[at])) & GsRingMask)
                vsyncs += GsRingBuffer[at].w[0] == RingCmd_Vsync;
            ReadPos.store(write, std::memory_order_release);
            if (vsyncs) QueuedVsyncs.fetch_sub(vsyncs);
            return;
        }
        const u32 units = ExecutePacket(read);
        ReadPos.store((read + units) & GsRingMask, std::memory_order_release);
        ReleaseSpaceWaiter(units);
    }
}

void MtgsThread::ReleaseSpaceWaiter(u32 units) {
    if (!SpaceWaiting.load()) return;
    if (SpaceWaitCount.fetch_sub(s32(units)) <= 0) {
        SpaceWaiting.exchange(false);
        RingSpaceSem.Post();
    }
}

u32 MtgsThread::ExecutePacket(u32 at) {
    const GsRingUnit& header = GsRingBuffer[at];
    const u32 command = header.w[0], first = header.w[1], second = header.w[2];
    const u32 data = (at + 1) & GsRingMask;
    switch (command) {
    case RingCmd_GifPath1:
    case RingCmd_GifPath2:
    case RingCmd_GifPath3:
        TransferGif(command, data, first);
        return first + 1;
    case RingCmd_Vsync:
        ExecuteVsync(data);
        return first + 1;
    case RingCmd_FrameSkipOff:
        GSsetFrameSkip(0);
        break;
    case RingCmd_Freeze: {
        MtgsFreezeRequest* request = reinterpret_cast<MtgsFreezeRequest*>(uptr(second));
        request->result =
            GetCorePlugins().CallFreeze(PluginId_GS, s32(first), request->data) ? 1 : 0;
        break;
    }
    case RingCmd_Reset:
        if (GSreset) GSreset();
        break;
    case RingCmd_SoftReset:
        GSgifSoftReset(first);
        break;
    case RingCmd_GameCrc:
        GSsetGameCRC(s32(first), 0);
        break;
    default: // RingCmd_RateNotice: nothing for the plugin
        break;
    }
    return 1;
}

void MtgsThread::TransferGif(u32 command, u32 data, u32 units) {
    u32* first = GsRingBuffer[data].w;
    auto transfer = [command](u32* mem, u32 n) {
        if (command == RingCmd_GifPath1)
            GSgifTransfer(mem, n);
        else if (command == RingCmd_GifPath2)
            GSgifTransfer2(mem, n);
        else
            GSgifTransfer3(mem, n);
    };
    if (data + units < GsRingUnits) {
        transfer(first, units);
    } else {
        transfer(first, GsRingUnits - data);
        transfer(GsRingBuffer[0].w, (data + units) & GsRingMask);
    }
}

void MtgsThread::ExecuteVsync(u32 data) {
    const u32 first = std::min<u32>(15, GsRingUnits - data);
    CopyUnits(GsThreadRegs, &GsRingBuffer[data], first);
    CopyUnits(GsThreadRegs + first * 16, &GsRingBuffer[0], 15 - first);
    const GsRingUnit& tail = GsRingBuffer[(data + 15) & GsRingMask];
    std::memcpy(GsThreadRegs + GsRegOffset::Csr, &tail.w[0], 4);
    std::memcpy(GsThreadRegs + GsRegOffset::Imr, &tail.w[1], 4);
    std::memcpy(GsThreadRegs + GsRegOffset::Siglblid, &tail.w[2], 8);

    GSvsync(s32(tail.w[0] & GsCsrField));

    const EmuCoreConfig::GsOptions& gs = EmuConfig.GS;
    if (!gs.FrameSkipEnable) {
        if (SkippingFrames) {
            GSsetFrameSkip(0);
            SkippingFrames = false;
        }
    } else {
        GSsetFrameSkip(SkippingFrames ? 1 : 0);
        if (SkippingFrames) {
            if (++FramesSkippedCount >= gs.FramesToSkip) {
                FramesSkippedCount = 0;
                SkippingFrames = false;
            }
        } else if (++FramesDrawnCount >= gs.FramesToDraw) {
            FramesDrawnCount = 0;
            SkippingFrames = true;
        }
    }

    if (!GSopen2) GetCorePlugins().UpdatePad();

    QueuedVsyncs.fetch_sub(1);
    if (VsyncWaiting.exchange(false)) VsyncSem.Post();

    ReleaseRingInThread();
    HandleStateRequests();
    AcquireRingInThread();
}

// ---------------------------------------------------------------------------------------
//  The global instance and its connections
// ---------------------------------------------------------------------------------------

void MtgsRestartFrameSkip() {
    FramesDrawnCount = 0;
    FramesSkippedCount = 0;
    SkippingFrames = false;
}

namespace {
// Never destroyed by a static destructor: a thread stopped during the process's static
// clean-up would call into plugins and consoles already gone.
MtgsThread* mtgsInstance = nullptr;
} // namespace

MtgsThread& GetMtgs() {
    if (!mtgsInstance) mtgsInstance = new MtgsThread;
    return *mtgsInstance;
}

bool MtgsHasStoredError() {
    return mtgsInstance && mtgsInstance->HasPendingException();
}

void MtgsRethrowStoredError() {
    if (mtgsInstance) mtgsInstance->RethrowException();
}

void MtgsShutdown() {
    delete mtgsInstance; // its destructor cancels the thread and waits for it
    mtgsInstance = nullptr;
}
