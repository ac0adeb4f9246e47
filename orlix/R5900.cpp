// The EE event test: everything emulated outside the CPU core advances only from here.
// It runs at branches; it takes pending interrupts, runs the counters and vsync, the DMA
// channels' scheduled events, lets the IOP and VU0 catch up with the EE, and decides
// when the next test is due (eeNextEventCycle, which the recompiler polls).
//
// All due-time tests are signed differences of wrapping 32-bit cycle counts.

#include "R5900.h"

#include "COP0.h"
#include "Counters.h"
#include "EeEventSeams.h"
#include "Gif.h"
#include "Hw.h"
#include "IopCore.h"
#include "IpuDma.h"
#include "Sif.h"
#include "Spr.h"
#include "System/SysCpuProviders.h"
#include "VifDma.h"
#include "VuExec.h"

#include <algorithm>

alignas(16) EeCoreRegs eeRegs;

u32 eeOpCycleAccum = 0;
s32 eeNextEventCycle = 0;
bool eeEventTestActive = false;
s32 iopOwedEeCycles = 0;
u32 iopLastSyncEeCycle = 0;
bool iopRunPending = false;

namespace {

const u32 IntcSbusLine = 1u << IntcSbus;

// The IOP is pulled forward when it owes more than this many EE cycles ...
const s32 IopOwedLimit = 192;
// ... to an event test at most this far ahead.
const s32 IopOwedNextTest = 48;
// A delay this short makes a running IOP block return at once.
const s32 IopBreakDelay = 28;

__fi s32 CyclesSince(u32 start) {
    return (s32)(eeRegs.cycle - start);
}

// The event test reads the register block itself, as every other user does.
__fi u32 HwRead(u32 addr) {
    return eeHwReg32(addr);
}

// DMA runs only while the DMAC is enabled and not held (DMAC_ENABLER bits 16-23 = 1).
bool DmacRunning() {
    return (HwRead(EeHwAddr::DmacCtrl) & 1) != 0 &&
           ((HwRead(EeHwAddr::DmacEnabler) >> 16) & 0xFF) != 1;
}

bool IntcPending(u32 stat) {
    return stat != 0 && (stat & HwRead(EeHwAddr::IntcMask)) != 0;
}

bool DmacPending() {
    return hwDmacStatPending(HwRead(EeHwAddr::DmacStat)) && DmacRunning();
}

// The pending lines are entered as the exception code: their Cause bits are the Status
// bits that enable them.
void TestInterrupts() {
    u32 pending = 0;
    const u32 intcStat = HwRead(EeHwAddr::IntcStat);
    if (IntcPending(intcStat)) {
        pending |= EeStatus::IM2;
        if (intcStat & IntcSbusLine) rcntSbusHold();
    }
    if (DmacPending()) pending |= EeStatus::IM3;

    if ((eeRegs.CP0.n.Status & pending) != 0 && eeInterruptsEnabled())
        eeRaiseGuestException(pending);
}

void TestCounters(const EeCounterTimes& times) {
    if (CyclesSince(times.nextsCounter) >= times.nextCounter) {
        rcntUpdate();
        eePerfUpdate();
    }
}

void TestHsync(const EeCounterTimes& times) {
    if (CyclesSince(times.hsyncStart) >= times.hsyncCycleT) rcntUpdateHsync();
}

// A channel's event and the unit's handler that runs when it comes due.
template <u32 N, void (*Run)()> struct DmaEvent {
    static const u32 bit = 1u << N;
    static __fi void Test() {
        if (!(eeRegs.interrupt & bit)) return;
        const u32 start = eeRegs.sCycle[N];
        const s32 delay = eeRegs.eCycle[N];
        if (CyclesSince(start) >= delay) {
            eeRegs.interrupt &= ~bit;
            Run();
        } else {
            eeLimitNextEvent(start, delay);
        }
    }
    static __fi bool RunIf(u32 n) {
        if (n != N) return false;
        Run();
        return true;
    }
};

template <typename... Events> struct DmaEventList {
    static const u32 mask = (Events::bit | ...);
    static __fi void Test() { (Events::Test(), ...); }
    static __fi bool RunIf(u32 n) { return (Events::RunIf(n) || ...); }
};

// The busy channels first; the others only when one of them is scheduled at all.
using DmaFirstEvents =
    DmaEventList<DmaEvent<EeEventVif1, vif1ScheduledEvent>, DmaEvent<EeEventGif, gifDmaEvent>,
                 DmaEvent<EeEventSif0, sif0DmaEvent>, DmaEvent<EeEventSif1, sif1DmaEvent>>;
using DmaOtherEvents =
    DmaEventList<DmaEvent<EeEventVif0, vif0ScheduledEvent>, DmaEvent<EeEventIpu0, ipu0DmaEvent>,
                 DmaEvent<EeEventIpu1, ipu1DmaInterrupt>, DmaEvent<EeEventSpr0, spr0DmaEvent>,
                 DmaEvent<EeEventSpr1, spr1DmaEvent>,
                 DmaEvent<EeEventVif1Mfifo, vif1MfifoScheduledEvent>,
                 DmaEvent<EeEventGifMfifo, gifMfifoEvent>>;

void TestDmaEvents() {
    // Most tests find no channel event scheduled: they then skip the DMAC state reads as
    // well, which have no effect of their own.
    if (!(eeRegs.interrupt & (DmaFirstEvents::mask | DmaOtherEvents::mask))) return;
    if (!DmacRunning()) return;
    DmaFirstEvents::Test();
    if (eeRegs.interrupt & DmaOtherEvents::mask) DmaOtherEvents::Test();
}

void RunIop() {
    iopOwedEeCycles += (s32)(eeRegs.cycle - iopLastSyncEeCycle);
    iopLastSyncEeCycle = eeRegs.cycle;
    if (iopOwedEeCycles > 0) iopRunPending = true;
    iopEventTest();
    if (iopRunPending) {
        iopOwedEeCycles = iopExecuteOwed(iopOwedEeCycles);
        iopRunPending = false;
    }
}

void LimitNextEventByUnits(const EeCounterTimes& times) {
    if (iopOwedEeCycles > IopOwedLimit) eeSetNextEventDelta(IopOwedNextTest);
    eeSetNextEventDelta(eeCyclesToIopEvent(iopCyclesToNextEvent(), iopOwedEeCycles));
    eeLimitNextEvent(times.hsyncStart, times.hsyncCycleT);
    eeLimitNextEvent(times.nextsCounter, times.nextCounter);
}

// A host exception thrown out of a unit's step must not leave the flag set: the IOP and
// the INTC/DMAC writes would then cut every IOP block short from then on.
struct EventTestActiveScope {
    EventTestActiveScope() { eeEventTestActive = true; }
    ~EventTestActiveScope() { eeEventTestActive = false; }
};

} // namespace

void eeEventTest() {
    EventTestActiveScope active;
    eeNextEventCycle = (s32)(eeRegs.cycle + EeEventTestMaxDelta);

    TestInterrupts();

    TestCounters(rcntCounterTimes());
    // The counter step moves the hsync and counter times: read them again.
    TestHsync(rcntCounterTimes());
    eeTimerTest();
    TestDmaEvents();

    RunIop();
    vuCurrentProvider(0).ExecuteBlock(false);

    LimitNextEventByUnits(rcntCounterTimes());
}

s32 eeCyclesToIopEvent(s32 iopCycles, s32 owedEeCycles) {
    // In 64 bits: an IOP event far off (a loaded state can leave one) overflows the product.
    const s64 delta = s64(iopCycles) * EeCyclesPerIopCycle - owedEeCycles;
    return (s32)std::max<s64>(-EeEventTestMaxDelta, std::min<s64>(delta, EeEventTestMaxDelta));
}

bool eeRunDmaEvent(u32 n) {
    return DmaFirstEvents::RunIf(n) || DmaOtherEvents::RunIf(n);
}

void eeSetNextEventDelta(s32 delta) {
    eeLimitNextEvent(eeRegs.cycle, delta);
}

void eeScheduleEvent(u32 n, s32 delay) {
    eeRegs.interrupt |= 1u << n;
    eeRegs.sCycle[n] = eeRegs.cycle;
    eeRegs.eCycle[n] = delay;
    if (delay <= IopBreakDelay) iopBreakBlock();
    eeSetNextEventDelta(delay);
}
