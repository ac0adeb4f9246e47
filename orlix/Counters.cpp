// The four EE counters. Each counts EE cycles divided by its rate (bus clock / 2, / 32,
// / 512) or scanlines; it can be gated by the hblank or vblank signal, and raises its
// INTC line when it reaches its target or wraps past 0xFFFF. Counts are computed from the
// cycle of the last update, so nothing runs per cycle; the scheduling step works out the
// cycle at which the next target or overflow falls due.

#include "Counters.h"

#include "Cdvd.h"

#include "EeSysServices.h"
#include "FrameLimiter.h"
#include "IopCounters.h"
#include "Gs.h"
#include "Hw.h"
#include "Memory.h"
#include "Mtgs.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/SaveState.h"
#include "System/SysCpuProviders.h"
#include "System/TraceLog.h"

#include <cstring>

// Keeps four programmable counters and the hsync and vsync periods in one shared record. A write
// to a counter's count, mode or target settles its elapsed time, applies the change and then lets
// ScheduleCounter pull the next due time closer. rcntUpdate closes a finished vsync period first,
// catches up the running cycle-clocked counters, tests them and rebuilds the due time from
// scratch. rcntUpdateHsync runs separately and steps the hblank-clocked counters by one as a blank
// ends. Both sync paths also drive the gates through GateStepA and GateStepB.
EeCounterState eeCounters;

namespace {

const u32 CountWrap = 0x10000;
const s32 RetestSoon = 4;

EeCounter& Counter(u32 n) {
    return eeCounters.counters[n & 3];
}
u32 Now() {
    return eeRegs.cycle;
}

bool IsCounting(const EeCounter& c) {
    return (c.mode & RcntMode::Counting) != 0;
}
bool IsHblankClocked(const EeCounter& c) {
    return (c.mode & RcntMode::ClockSelect) == RcntMode::ClockHblank;
}
bool CountsCycles(const EeCounter& c) {
    return IsCounting(c) && !IsHblankClocked(c);
}
u32 GateMode(const EeCounter& c) {
    return (c.mode >> RcntMode::GateModeShift) & 3;
}

// For the hblank clock the rate is a whole scanline, taken from vsyncInfo, so the video timing
// must be computed before this is called for such a mode.
u32 RateFor(u32 mode) {
    static const u32 Rates[3] = {2, 32, 512};
    const u32 select = mode & RcntMode::ClockSelect;
    if (select == RcntMode::ClockHblank)
        return eeCounters.vsyncInfo.hRender + eeCounters.vsyncInfo.hBlank;
    return Rates[select];
}

// Adds the whole counts elapsed since sCycleT; the fraction of a count stays pending.
void CatchUp(EeCounter& c, u32 now) {
    // The signed difference survives a wrap of the 32-bit cycle count. A start cycle still ahead
    // of now counts as no time elapsed.
    s32 elapsed = (s32)(now - c.sCycleT);
    if (elapsed < 0) elapsed = 0;
    c.count += (u32)elapsed / c.rate;
    // Backdates the stamp by the remainder. At rate 32 with 100 cycles elapsed, 3 counts are added
    // and the stamp becomes now - 4, so the next count comes 28 cycles later instead of 32.
    c.sCycleT = now - (u32)elapsed % c.rate;
}

void RestartFromZero(EeCounter& c, u32 start) {
    c.mode |= RcntMode::Counting;
    c.count = 0;
    c.target &= 0xFFFF;
    c.sCycleT = start;
}

// With TargetIrq and ZeroReturn both set, the target is subtracted so the overshoot survives:
// count 105 with target 100 becomes 5, and the target stays armed. Otherwise the target gets
// RcntTargetPassed, which lifts it above a 16-bit count, so the first comparison keeps the event
// from repeating until the mark is cleared.
void TestTarget(EeCounter& c) {
    if (c.count < c.target) return;
    if (c.mode & RcntMode::TargetIrq) {
        c.mode |= RcntMode::TargetFlag;
        hwIntcRaise(c.intcLine);
        if (c.mode & RcntMode::ZeroReturn) {
            c.count -= c.target;
            return;
        }
    }
    c.target |= RcntTargetPassed;
}

void TestOverflow(EeCounter& c) {
    if (c.count <= 0xFFFF) return;
    if (c.mode & RcntMode::OverflowIrq) {
        c.mode |= RcntMode::OverflowFlag;
        hwIntcRaise(c.intcLine);
    }
    // Subtracting keeps the counts past the wrap, 0x10005 becoming 5, and clearing the mark below
    // arms the target for the new lap.
    c.count -= CountWrap;
    c.target &= 0xFFFF;
}

// Pulls nextCounter (and the event test) to a due time t relative to nextsCounter.
void ConsiderDue(s32 t) {
    if (t >= eeCounters.nextCounter) return;
    eeCounters.nextCounter = t;
    eeLimitNextEvent(eeCounters.nextsCounter, t);
}

// Only cycle-clocked running counters need a due time; hblank-clocked ones are tested in
// HblankEnds.
void ScheduleCounter(const EeCounter& c) {
    if (!CountsCycles(c)) return;
    // A count already past its unmarked target or the wrap has an event outstanding, and the
    // subtractions below would underflow, so a retest is asked for in 4 cycles.
    if (c.count > CountWrap || c.count > c.target) {
        eeCounters.nextCounter = RetestSoon;
        return;
    }
    // May wrap below zero, since the stamp can precede nextsCounter; the cast to s32 restores the
    // sign. With the stamp 4 cycles back, rate 32 and count 0xFF00, overflow is due in 256 * 32 -
    // 4 = 8188 cycles.
    const u32 base = c.sCycleT - eeCounters.nextsCounter;
    ConsiderDue((s32)(base + (CountWrap - c.count) * c.rate));
    if (!(c.target & RcntTargetPassed)) ConsiderDue((s32)(base + (c.target - c.count) * c.rate));
}

// nextCounter from the vsync record, then every counter.
void ScheduleFromVsync() {
    const u32 now = Now();
    // Must be set before the loop, because ScheduleCounter measures its due times from it.
    eeCounters.nextsCounter = now;
    // The end of the current vsync period is the upper limit; counters can only bring it closer.
    eeCounters.nextCounter = (s32)(eeCounters.vsync.sCycle + eeCounters.vsync.CycleT - now);
    for (const EeCounter& c : eeCounters.counters)
        ScheduleCounter(c);
    if (eeCounters.nextCounter < 0) eeCounters.nextCounter = 0;
}

void ApplyGate(u32 n) {
    EeCounter& c = Counter(n);
    // A counter clocked by hblank cannot also be gated by hblank: that combination leaves it
    // ungated and its count untouched.
    const bool gateOn =
        (c.mode & RcntMode::GateEnable) && ((c.mode & RcntMode::GateVblank) || !IsHblankClocked(c));
    if (gateOn) {
        c.count = 0;
        c.sCycleT = Now();
        eeCounters.gateMask |= 1u << n;
        c.mode &= ~RcntMode::Counting; // the gate starts it
    } else {
        eeCounters.gateMask &= ~(1u << n);
    }
}

enum GateSource { GateHblank, GateVblank };

template <typename Fn> void ForEachGated(GateSource source, Fn fn) {
    for (u32 n = 0; n < 4; ++n) {
        EeCounter& c = eeCounters.counters[n];
        if (!(eeCounters.gateMask & (1u << n))) continue;
        if (((c.mode & RcntMode::GateVblank) != 0) != (source == GateVblank)) continue;
        fn(c);
    }
}

// Vblank start and hblank end.
void GateStepA(GateSource source, u32 s) {
    ForEachGated(source, [s](EeCounter& c) {
        switch (GateMode(c)) {
        case 0:
            c.mode |= RcntMode::Counting;
            c.sCycleT = s;
            break;
        case 1:
        case 3:
            RestartFromZero(c, s);
            break;
        default:
            break;
        }
    });
}

// Vblank end and hblank start.
void GateStepB(GateSource source, u32 s) {
    ForEachGated(source, [s](EeCounter& c) {
        switch (GateMode(c)) {
        case 0:
            // The open stretch must be folded in before Counting is cleared, since CountsCycles
            // tests that bit. An hblank-clocked counter is skipped because its count is already
            // current.
            if (CountsCycles(c)) c.count += (Now() - c.sCycleT) / c.rate;
            c.mode &= ~RcntMode::Counting;
            c.sCycleT = s;
            break;
        case 2:
        case 3:
            RestartFromZero(c, s);
            break;
        default:
            break;
        }
    });
}

// Sets a GS CSR interrupt bit once and raises the GS line unless IMR masks it.
void RaiseGsInterrupt(u64 csrBit, u64 imrBit) {
    u64& csr = GsPrivReg64(GsRegOffset::Csr);
    if (csr & csrBit) return;
    csr |= csrBit;
    if (!(GsPrivReg64(GsRegOffset::Imr) & imrBit)) hwIntcRaise(IntcGs);
}

const u64 CsrHsint = 1u << 2;
const u64 CsrVsint = 1u << 3;
const u64 CsrField = 1u << 13;
const u64 ImrHsint = 1u << 10;
const u64 ImrVsint = 1u << 11;

void HblankEnds() {
    SyncCounter& h = eeCounters.hsync;
    for (EeCounter& c : eeCounters.counters) {
        if (!IsCounting(c) || !IsHblankClocked(c)) continue;
        c.count += 1;
        // Target goes before overflow: with target 0xFFF0 and count 0x10000, wrapping first would
        // leave 0 and the target event would be missed.
        TestTarget(c);
        TestOverflow(c);
    }
    GateStepA(GateHblank, h.sCycle);
    iopCountersHblankEnd();
    // Advances by the nominal length of the finished period, not to the current cycle, so a late
    // event test does not make the scanlines drift.
    h.sCycle += eeCounters.vsyncInfo.hBlank;
    h.CycleT = eeCounters.vsyncInfo.hRender;
    h.Mode = SyncRender;
}

void HrenderEnds() {
    SyncCounter& h = eeCounters.hsync;
    RaiseGsInterrupt(CsrHsint, ImrHsint);
    GateStepB(GateHblank, h.sCycle);
    iopCountersHblankStart();
    h.sCycle += eeCounters.vsyncInfo.hRender;
    h.CycleT = eeCounters.vsyncInfo.hBlank;
    h.Mode = HsyncBlank;
}

// Makes at most one transition per call, and passes the old start cycle to the vblank work before
// the record moves on.
void UpdateVsync() {
    SyncCounter& v = eeCounters.vsync;
    if ((s32)(Now() - v.sCycle) < (s32)v.CycleT) return;
    const VSyncInfo& info = eeCounters.vsyncInfo;
    if (v.Mode == VsyncBlank) {
        VSyncEnd(v.sCycle);
        v.sCycle += info.Blank;
        v.CycleT = info.Render;
        v.Mode = SyncRender;
    } else {
        VSyncStart(v.sCycle);
        v.sCycle += info.Render;
        // Once per field, shifts the scanline clock by the cycles that whole scanlines do not
        // cover, keeping hsync in step with vsync.
        eeCounters.hsync.sCycle += info.GSBlank;
        v.CycleT = info.Blank;
        v.Mode = VsyncBlank;
    }
}

} // namespace

EeCounterTimes rcntCounterTimes() {
    return {eeCounters.nextsCounter, eeCounters.nextCounter, eeCounters.hsync.sCycle,
            (s32)eeCounters.hsync.CycleT};
}

// --------------------------------------------------------------------------------------
//  Register operations
// --------------------------------------------------------------------------------------

void rcntInit() {
    const u32 now = Now();
    eeCounters.frame = 0;
    std::memset(eeCounters.counters, 0, sizeof(eeCounters.counters));
    for (u32 n = 0; n < 4; ++n) {
        EeCounter& c = eeCounters.counters[n];
        c.target = 0xFFFF;
        c.rate = 2;
        c.intcLine = IntcTimer0 + n;
    }
    eeCounters.gateMask = 0;
    eeCounters.hsync.Mode = SyncRender;
    eeCounters.hsync.sCycle = now;
    eeCounters.vsync.Mode = SyncRender;
    eeCounters.vsync.sCycle = now;

    const u32 region = EmuConfig.GS.DefaultRegionMode == Region_PAL ? GsRegionPal : GsRegionNtsc;
    // Timing that was never computed would run a vsync at every event test.
    if (eeCounters.gsRegionMode != region || eeCounters.vsyncInfo.frameRate == 0) {
        eeCounters.gsRegionMode = region;
        UpdateVSyncRate();
    }
    for (EeCounter& c : eeCounters.counters) {
        c.count = 0;
        c.sCycleT = now;
    }
    ScheduleFromVsync();
}

// Computes the current value without storing it, so reading neither moves the stamp nor raises an
// interrupt.
u32 rcntReadCount(u32 n) {
    const EeCounter& c = Counter(n);
    if (CountsCycles(c)) return c.count + (Now() - c.sCycleT) / c.rate;
    return c.count;
}

void rcntWriteCount(u32 n, u32 value) {
    EeCounter& c = Counter(n);
    const u32 now = Now();
    c.target &= 0xFFFF;
    c.count = value & 0xFFFF;
    // A count equal to the target stays unmarked, so its event still fires at the next test;
    // rcntWriteTarget marks the equal case as passed.
    if (c.count > c.target) c.target |= RcntTargetPassed;
    if (!IsCounting(c)) {
        c.sCycleT = now;
    } else if (!IsHblankClocked(c) && (s32)(now - c.sCycleT) > 0) {
        // The written value replaces the whole counts elapsed, but the fraction of a count in
        // progress is kept.
        c.sCycleT = now - (now - c.sCycleT) % c.rate;
    }
    rcntScheduleOne(n);
}

void rcntWriteMode(u32 n, u32 value) {
    EeCounter& c = Counter(n);
    const u32 now = Now();
    // Elapsed cycles must be settled at the old rate before the mode and rate change.
    if (CountsCycles(c)) {
        if (now != c.sCycleT) CatchUp(c, now);
    } else if (!IsCounting(c)) {
        c.sCycleT = now;
    }
    // Flags 10 and 11 clear when 1 is written; bits 0-9 are taken from the value.
    c.mode = (c.mode & ~value & 0xC00) | (value & 0x3FF);
    c.rate = RateFor(c.mode);
    // Needs the new mode. Enabling a gate zeroes the count and stops the counter until its signal
    // arrives.
    ApplyGate(n);
    rcntScheduleOne(n);
}

void rcntWriteTarget(u32 n, u32 value) {
    EeCounter& c = Counter(n);
    const u32 now = Now();
    c.target = value & 0xFFFF;
    if (CountsCycles(c) && now != c.sCycleT) CatchUp(c, now);
    if (c.count >= c.target) c.target |= RcntTargetPassed;
    rcntScheduleOne(n);
}

void rcntWriteHold(u32 n, u32 value) {
    Counter(n).hold = value;
}

void rcntResetCount(u32 n) {
    EeCounter& c = Counter(n);
    c.count = 0;
    c.sCycleT = Now();
}

void rcntApplyGate(u32 n) {
    ApplyGate(n);
}

void rcntTestTarget(u32 n) {
    TestTarget(Counter(n));
}

void rcntTestOverflow(u32 n) {
    TestOverflow(Counter(n));
}

void rcntScheduleOne(u32 n) {
    ScheduleCounter(Counter(n));
}

void rcntScheduleAll() {
    ScheduleFromVsync();
}

void rcntSbusHold() {
    eeCounters.counters[0].hold = rcntReadCount(0);
    eeCounters.counters[1].hold = rcntReadCount(1);
}

// --------------------------------------------------------------------------------------
//  Event-test steps
// --------------------------------------------------------------------------------------

void rcntUpdate() {
    // Runs before the counters because a vblank edge can start, stop or restart gated ones.
    UpdateVsync();
    const u32 now = Now();
    for (EeCounter& c : eeCounters.counters) {
        if (!IsCounting(c)) continue;
        if (IsHblankClocked(c)) {
            // Keeps the stamp recent: rcntWriteMode leaves it alone for such a counter, so an old
            // one would turn into counts on a switch to a cycle clock.
            c.sCycleT = now; // counted per scanline
            continue;
        }
        CatchUp(c, now);
        TestTarget(c);
        TestOverflow(c);
    }
    ScheduleFromVsync();
}

void rcntUpdateHsync() {
    const SyncCounter& h = eeCounters.hsync;
    // Handles one finished period per call; the signed difference keeps the test valid across a
    // cycle wrap.
    if ((s32)(Now() - h.sCycle) < (s32)h.CycleT) return;
    if (h.Mode == HsyncBlank)
        HblankEnds();
    else
        HrenderEnds();
}

// --------------------------------------------------------------------------------------
//  Vblank work
// --------------------------------------------------------------------------------------

void VSyncStart(u32 sCycle) {
    eeSysCall(eeSysServices.VsyncHook);
    eeCpu->CheckExecutionState();
    TraceLogWrite(SysTrace.EE.Counters,
                  "    ================  EE COUNTER VSYNC START (frame: %d)  ================",
                  (int)eeCounters.frame);
    SysVuProvidersVsync();
    RaiseGsInterrupt(CsrVsint, ImrVsint);
    hwIntcRaise(IntcVblankStart);
    cdvdClockTick();
    iopCountersVBlankStart();
    GateStepA(GateVblank, sCycle);
}

void VSyncEnd(u32 sCycle) {
    TraceLogWrite(SysTrace.EE.Counters,
                  "    ================  EE COUNTER VSYNC END (frame: %d)  ================",
                  (int)eeCounters.frame);
    eeCounters.frame += 1;
    // Toggling the bit at each vblank end makes successive fields alternate.
    GsPrivReg64(GsRegOffset::Csr) ^= CsrField;
    GetMtgs().PostVsync();
    hwIntcRaise(IntcVblankEnd);
    iopCountersVBlankEnd();
    GateStepB(GateVblank, sCycle);
    if (EmuConfig.GS.FrameLimitEnable) FrameLimiterWait();
}

// --------------------------------------------------------------------------------------
//  Savestate
// --------------------------------------------------------------------------------------

void StateFreezeBase::FreezeEeCounters() {
    // Covers the first 144 bytes: four counters of 28, two sync records of 12 and two words. The
    // gate mask lies outside, so loading rebuilds it below.
    FreezeBytes(&eeCounters, int(EeCountersFreezeSize));
    // Saving stops here, because the steps below would reset gated counters in the running
    // machine.
    if (IsWriting()) return;
    for (u32 n = 0; n < 4; ++n) {
        // The rate is derived from the mode: a stored rate of 0 would divide by zero.
        eeCounters.counters[n].rate = RateFor(eeCounters.counters[n].mode);
        // So is the interrupt line, by the counter's number: a stored one could raise
        // another unit's interrupt.
        eeCounters.counters[n].intcLine = IntcTimer0 + n;
        rcntApplyGate(n);
    }
    iopRunPending = true;
}
