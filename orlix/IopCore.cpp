// The IOP core: exception entry, the interrupt-controller model, the event schedule and
// its test, the slice bookkeeping with the EE event test, and reset.

#include "IopCore.h"

#include "CdRom.h"
#include "Cdvd.h"
#include "EeEventSeams.h"
#include "Hw.h"
#include "IopCounters.h"
#include "IopDma.h"
#include "IopHostDevice.h"
#include "IopHw.h"
#include "IopMem.h"
#include "R5900.h"
#include "Sif.h"
#include "Sio.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

#include <cstring>

IopCoreRegs iopRegs;

s32 iopNextEventCycle = 0;
s32 iopSliceBudget = -1;
u32 iopResetCount = 0;
s32 iopSliceBreak = 0;
bool iopEventDispatchActive = false;

const IopCpuInterface* iopCpu = &iopInterpreterCpu;

namespace {

u32& Sr() {
    return iopRegs.cp0[IopCop0::Sr];
}

// The interrupt check pulls the next test this close.
const s32 EeInterruptCheckDelta = 16;
const s32 IopInterruptCheckDelta = 2;

__fi s32 SinceNow(u32 t) {
    return (s32)(t - iopRegs.cycle);
}

__fi void LimitNextEvent(u32 start, s32 delta) {
    if ((s32)((u32)iopNextEventCycle - start) > delta)
        iopNextEventCycle = (s32)(start + (u32)delta);
}

bool InterruptLinePending() {
    return iopHwReg32(IopHwAddr::ICtrl) != 0 &&
           (iopHwReg32(IopHwAddr::IStat) & iopHwReg32(IopHwAddr::IMask)) != 0;
}

// The SIF channels end: CHCR's busy bit, then the channels 7-13 end interrupt.
void SifChannelEnd(u32 chcrAddr, u32 channel) {
    iopHwReg32(chcrAddr) &= ~(1u << 24);
    iopDma2EndIrq(channel - 7);
}

void RunEvent(u32 n) {
    switch (n) {
    case IopEventSif0:
        SifChannelEnd(IopHwAddr::Dma9Chcr, 9);
        break;
    case IopEventSif1:
        SifChannelEnd(IopHwAddr::Dma10Chcr, 10);
        break;
    case IopEventCdvdAction:
        cdvdRunAction();
        break;
    case IopEventSio2In:
        sio2DmaInDone();
        break;
    case IopEventSio2Out:
        sio2DmaOutDone();
        break;
    case IopEventCdromCommand:
        cdromCommandEvent();
        break;
    case IopEventCdromRead:
        cdromReadEvent();
        break;
    case IopEventCdvdRead:
        cdvdReadEvent();
        break;
    case IopEventDev9Irq:
        Dev9InterruptFire();
        break;
    case IopEventUsbIrq:
        UsbInterruptFire();
        break;
    default:
        break;
    }
}

void TestEvent(u32 n) {
    const u32 bit = 1u << n;
    if (!(iopRegs.eventPending & bit)) return;
    const u32 start = iopRegs.eventStart[n];
    const s32 delta = iopRegs.eventDelta[n];
    if ((s32)(iopRegs.cycle - start) >= delta) {
        iopRegs.eventPending &= ~bit;
        RunEvent(n);
    } else {
        LimitNextEvent(start, delta);
    }
}

const u32 FirstEvents[] = {IopEventSif0, IopEventSif1, IopEventCdvdRead};
const u32 OtherEvents[] = {IopEventCdvdAction,   IopEventSio2In,    IopEventSio2Out,
                           IopEventCdromCommand, IopEventCdromRead, IopEventDev9Irq,
                           IopEventUsbIrq};

constexpr u32 EventMask(const u32* events, size_t count) {
    u32 mask = 0;
    for (size_t i = 0; i < count; ++i)
        mask |= 1u << events[i];
    return mask;
}
const u32 OtherEventsMask = EventMask(OtherEvents, ArraySize(OtherEvents));

// A handler that throws must not leave the flag set: every later interrupt check would
// then believe a dispatch is under way.
struct DispatchScope {
    DispatchScope() { iopEventDispatchActive = true; }
    ~DispatchScope() { iopEventDispatchActive = false; }
};

void RunDueEvents() {
    // Each event is visited once: a handler that schedules its own event again (the
    // CDVD read does, sector after sector) runs at a later test.
    DispatchScope dispatch;
    for (u32 n : FirstEvents)
        TestEvent(n);
    if (iopRegs.eventPending & OtherEventsMask) {
        for (u32 n : OtherEvents)
            TestEvent(n);
    }
}

} // namespace

// ---- what the EE event test runs of the IOP ----

s32 iopExecuteOwed(s32 owed) {
    return iopCpu ? iopCpu->ExecuteBlock(owed) : owed;
}

s32 iopCyclesToNextEvent() {
    return SinceNow((u32)iopNextEventCycle);
}

void iopBreakBlock() {
    if (iopSliceBudget > 0) {
        iopSliceBreak += iopSliceBudget;
        iopSliceBudget = 0;
    }
}

void iopEnterException(u32 code, bool inDelaySlot) {
    u32& cause = iopRegs.cp0[IopCop0::Cause];
    cause = (cause & ~0x8000007Fu) | (code & 0x7F);
    if (inDelaySlot) {
        cause |= 0x80000000u;
        iopRegs.cp0[IopCop0::Epc] = iopRegs.pc - 4;
    } else {
        iopRegs.cp0[IopCop0::Epc] = iopRegs.pc;
    }
    iopRegs.pc = (Sr() & IopSr::Bev) ? 0xBFC00180 : 0x80000080;
    Sr() = (Sr() & ~0x3Fu) | ((Sr() & 0x0F) << 2);
}

void iopIntcCheckPending() {
    if (!InterruptLinePending()) return;
    if (!eeEventTestActive) {
        eeSetNextEventDelta(EeInterruptCheckDelta);
        iopRunPending = true;
    } else if (!iopEventDispatchActive) {
        LimitNextEvent(iopRegs.cycle, IopInterruptCheckDelta);
    }
}

void iopScheduleEvent(u32 n, s32 delta) {
    n &= 31;
    const u32 bit = 1u << n;
    if ((iopRegs.eventPending & bit) && IsDevelLogEnabled())
        DiagConsole.WriteWarning("***** IOP > Twice-thrown int on IRQ %d", (int)n);
    iopRegs.eventPending |= bit;
    iopRegs.eventStart[n] = iopRegs.cycle;
    iopRegs.eventDelta[n] = delta;
    LimitNextEvent(iopRegs.cycle, delta);
    // Outside a slice the EE must come back to the IOP in time for the event.
    if (iopSliceBudget < 0) eeSetNextEventDelta(eeCyclesToIopEvent(iopCyclesToNextEvent(), 0));
}

bool iopInterruptWanted() {
    return InterruptLinePending() && (Sr() & 0xFE01) >= 0x401;
}

void iopEventTest() {
    if ((s32)(iopRegs.cycle - counterNextStart) >= counterNextDelta) {
        iopCountersAdvance();
        iopRunPending = true;
    } else {
        iopNextEventCycle = (s32)(counterNextStart + (u32)counterNextDelta);
    }

    if (iopRegs.eventPending) RunDueEvents();

    if (iopInterruptWanted()) {
        iopEnterException(IopExcCode::Interrupt, false);
        iopRunPending = true;
    }
}

void iopCpuReset() {
    ++iopResetCount;
    std::memset(&iopRegs, 0, sizeof(iopRegs));
    iopRegs.pc = IopResetVector;
    Sr() = IopSr::ResetValue;
    iopRegs.cp0[IopCop0::PrId] = IopPrIdValue;
    iopSliceBreak = 0;
    iopSliceBudget = -1;
    iopNextEventCycle = (s32)(iopRegs.cycle + 4);
    iopEventDispatchActive = false;
    iopHwReset();
    hleHostCloseAll();
}
