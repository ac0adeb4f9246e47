// The IOP root counters. A counter's value is kept as (count, startCycle) and brought up to
// date only when read, written or when its next event falls due, so the counters cost
// nothing between events.

#include "IopCounters.h"

#include "IopCore.h"
#include "IopMem.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstring>

// Time is turned into counter values here only on demand: iopEventTest calls iopCountersAdvance
// once counterNextDelta cycles have passed since counterNextStart, and that brings the
// cycle-clocked counters up to date, raises their interrupts, paces the plugins and works out the
// next due cycle. Register writes and gate restarts change one record and then call
// iopCounterSchedule, which can only pull that cycle closer. Hblank-clocked counters stay out of
// the schedule and move one count per iopCountersHblankTick. The gate masks mirror mode bit 0 of
// counters 0, 1 and 3, so whatever replaces a mode must update them too.
IopCounter iopCounters[IopCounterCount];
u32 counterNextStart = 0;
s32 counterNextDelta = 0;
u8 hblankGateMask = 0;
u8 vblankGateMask = 0;

namespace {

const u32 InterruptBits[6] = {0x10, 0x20, 0x40, 0x4000, 0x8000, 0x10000};

namespace Mode {
const u32 GateEnable = 1u << 0;
const u32 ResetOnTarget = 1u << 3;
const u32 TargetIrq = 1u << 4;
const u32 OverflowIrq = 1u << 5;
const u32 Repeat = 1u << 6;
const u32 Toggle = 1u << 7;
const u32 ClockSource = 1u << 8;
const u32 Prescale8 = 1u << 9;
const u32 IrqRequest = 1u << 10;
const u32 TargetReached = 1u << 11;
const u32 OverflowReached = 1u << 12;
} // namespace Mode

__fi u32 Now() {
    return iopRegs.cycle;
}

__fi bool Is16Bit(u32 i) {
    return i < 3;
}

// One past the largest value, so Cap(i) - 1 doubles as the counter's bit mask.
__fi u64 Cap(u32 i) {
    return Is16Bit(i) ? 0x10000ull : 0x100000000ull;
}

__fi bool Running(const IopCounter& c) {
    return !(c.mode & IopCounterStopped);
}

__fi bool CycleClocked(const IopCounter& c) {
    return c.rate != IopCounterHblankRate;
}

__fi void RaiseIStat(u32 bits) {
    iopHwReg32(IopHwAddr::IStat) |= bits;
}

// The unsigned cycle difference stays right when the cycle counter wraps. With count 100, rate 8
// and 50 cycles gone the result is 106. A stopped or hblank-clocked counter has no cycles to add,
// and its stored count is already current.
u64 CurrentValue(const IopCounter& c) {
    if (Running(c) && CycleClocked(c)) return c.count + (Now() - c.startCycle) / c.rate;
    return c.count;
}

// A gate-mask bit that follows bit 0 of a counter's mode.
void SetGateBit(u8& mask, u8 bit, bool on) {
    mask = on ? u8(mask | bit) : u8(mask & ~bit);
}

void RecomputeGateMasks() {
    SetGateBit(hblankGateMask, 1, iopCounters[0].mode & Mode::GateEnable);
    SetGateBit(vblankGateMask, 2, iopCounters[1].mode & Mode::GateEnable);
    SetGateBit(vblankGateMask, 8, iopCounters[3].mode & Mode::GateEnable);
}

// Pulls the counters' next event to `c` cycles after counterNextStart when that is sooner.
void OfferNextEvent(s64 c) {
    // Compared unsigned, so a negative `c` looks huge and leaves a non-negative counterNextDelta
    // alone.
    if ((u64)c >= (u64)(s64)counterNextDelta) return;
    counterNextDelta = (s32)c;
    // The event test itself waits for iopNextEventCycle, so that has to move as well or the
    // counters would be looked at too late.
    if ((s64)(s32)((u32)iopNextEventCycle - counterNextStart) > c)
        iopNextEventCycle = (s32)(counterNextStart + (u32)c);
}

// Overflow past `cap` (0xffff or 0xffffffff): the interrupt, then both values cut.
void Overflow(IopCounter& c, u64 mask) {
    if (c.mode & Mode::OverflowIrq) {
        RaiseIStat(c.interrupt);
        c.mode |= Mode::OverflowReached;
        if (c.mode & Mode::Toggle) c.mode &= ~Mode::IrqRequest;
    }
    c.count &= mask;
    // The mask also drops bit 36, which arms a passed target again for the next round.
    c.target &= mask;
}

void Stop(u32 i) {
    IopCounter& c = iopCounters[i];
    // The elapsed cycles must be folded in before the stopped bit is set, because CurrentValue
    // ignores them afterwards.
    c.count = CurrentValue(c) & (Cap(i) - 1);
    c.mode |= IopCounterStopped;
}

void Restart(u32 i) {
    IopCounter& c = iopCounters[i];
    c.count = 0;
    c.startCycle = Now();
    // Cleared before scheduling, since iopCounterSchedule skips a stopped counter.
    c.mode &= ~IopCounterStopped;
    iopCounterSchedule(i);
}

void WriteTarget(u32 i, u64 value) {
    IopCounter& c = iopCounters[i];
    c.target = value;
    // A target at or below the current value can't be met until the count wraps. With the count at
    // 500 and a target of 300, the flag holds the target back until Overflow clears it.
    if (CurrentValue(c) >= c.target) c.target |= IopCounterTargetPassed;
    iopCounterSchedule(i);
}

void WriteCount(u32 i, u64 value) {
    IopCounter& c = iopCounters[i];
    // Keeps the part of a count already run: at rate 8 with 21 cycles gone, startCycle becomes 5
    // cycles ago and the next count comes after 3 more.
    if (CycleClocked(c)) c.startCycle = Now() - (Now() - c.startCycle) % c.rate;
    c.count = value;
    c.target &= 0xFFFFFFFFull;
    iopCounterSchedule(i);
}

// One plugin-pacing record: calls `async` once its period has passed; returns the cycles
// until it is wanted again.
s32 PacePlugin(IopCounter& r, SPU2asyncFn async) {
    const s32 elapsed = (s32)(Now() - r.startCycle);
    if (elapsed >= r.period) {
        async((u32)elapsed);
        // The wait returned is the period that just ended, while the record goes back to its
        // standard rate. After a DMA period of 300 the counters are therefore visited again in 300
        // cycles, and that visit returns what remains of the full rate.
        const s32 before = r.period;
        r.startCycle = Now();
        r.period = (s32)r.rate;
        return before;
    }
    return r.period - elapsed;
}

// Before the first IOP reset the records already hold their reset values, so that an
// event test or a savestate of a machine not yet reset never divides by a zero rate.
struct ResetAtStart {
    ResetAtStart() { iopCountersReset(); }
} resetAtStart;

} // namespace

u32 iopCounterReadCount16(u32 i) {
    return (u32)CurrentValue(iopCounters[i]);
}

u32 iopCounterReadCount32(u32 i) {
    return (u32)CurrentValue(iopCounters[i]);
}

// Bit 36 is still in the result once the target has passed.
u64 iopCounterReadTarget(u32 i) {
    return iopCounters[i].target;
}

u32 iopCounterReadMode(u32 i) {
    IopCounter& c = iopCounters[i];
    const u32 value = c.mode;
    c.mode = (c.mode & ~(Mode::TargetReached | Mode::OverflowReached)) | Mode::IrqRequest;
    return value;
}

void iopCounterWriteCount16(u32 i, u32 value) {
    iopCounters[i].target &= 0xFFFF;
    WriteCount(i, value & 0xFFFF);
}

void iopCounterWriteCount32(u32 i, u32 value) {
    WriteCount(i, value);
}

void iopCounterWriteTarget16(u32 i, u32 value) {
    WriteTarget(i, value & 0xFFFF);
}

void iopCounterWriteTarget32(u32 i, u32 value) {
    WriteTarget(i, value);
}

void iopCounterWriteMode(u32 i, u32 value) {
    IopCounter& c = iopCounters[i];
    // Replaces the whole mode, so an earlier stopped bit goes too; the cases below set it again
    // where the gate calls for it.
    c.mode = value | Mode::IrqRequest;
    // Gate enable and the two-bit gate type. Counters 2, 4 and 5 are stopped for types 0 and 3
    // (values 1 and 7), while values 3 and 5 leave them running.
    const u32 gateBits = c.mode & 7;
    switch (i) {
    case 2:
        c.rate = (value & Mode::Prescale8) ? 8 : 1;
        // Counter 2 has no gate signal: a gated mode never lets it run.
        if (gateBits == 7 || gateBits == 1) c.mode |= IopCounterStopped;
        break;
    case 0:
    case 1: {
        c.rate = 1;
        if (value & Mode::ClockSource) c.rate = (i == 0) ? 2 : IopCounterHblankRate;
        const bool gated = value & Mode::GateEnable;
        // A gated counter waits here until a blank signal calls Restart.
        if (gated) c.mode |= IopCounterStopped;
        if (i == 0)
            SetGateBit(hblankGateMask, 1, gated);
        else
            SetGateBit(vblankGateMask, 2, gated);
        break;
    }
    case 3: {
        c.rate = (value & Mode::ClockSource) ? IopCounterHblankRate : 1;
        const bool gated = c.mode & Mode::GateEnable;
        if (gated) c.mode |= IopCounterStopped;
        SetGateBit(vblankGateMask, 8, gated);
        break;
    }
    default: {
        static const u32 Prescales[4] = {1, 8, 16, 256};
        // Bits 13 and 14 pick the prescale: 0x4000 gives index 2, 16 cycles per count.
        c.rate = Prescales[(value >> 13) & 3];
        if (gateBits == 7 || gateBits == 1) {
            MainConsole.WriteLine("Gate set on IOP Counter %d, disabling", (int)i);
            c.mode |= IopCounterStopped;
        }
        break;
    }
    }
    c.count = 0;
    c.startCycle = Now();
    // Cutting to the register width also clears the passed flag, so the target counts again from
    // zero.
    c.target &= Is16Bit(i) ? 0xFFFFull : 0xFFFFFFFFull;
    iopCounterSchedule(i);
}

void iopCounterSchedule(u32 i) {
    const IopCounter& c = iopCounters[i];
    if (!Running(c) || !CycleClocked(c)) return;
    const u64 cap = Cap(i);
    // The count is already past an event, so the counters are made due within 4 cycles of
    // counterNextStart instead of computing a negative distance.
    if (c.count > cap || c.count > c.target) {
        counterNextDelta = 4;
        return;
    }
    // Distances are wanted from counterNextStart, not from startCycle. For count 0xFFF0 of 0x10000
    // at rate 8, last updated 10 cycles ago, with counterNextStart 30 cycles ago: 128 - 10 + 30 =
    // 148, which is 118 cycles from now.
    const s64 spent = (s64)(u32)(Now() - c.startCycle);
    const s64 sinceStart = (s64)(s32)(Now() - counterNextStart);
    OfferNextEvent((s64)((cap - c.count) * c.rate) - spent + sinceStart);
    if (c.target & IopCounterTargetPassed) return;
    OfferNextEvent((s64)((c.target - c.count) * c.rate) - spent + sinceStart);
}

void iopCounterCheckTarget(u32 i) {
    IopCounter& c = iopCounters[i];
    // Expects an up-to-date count. A passed target has bit 36 set and so exceeds the count, which
    // ends the check here.
    if (c.count < c.target) return;
    if (c.mode & Mode::TargetIrq) {
        if (c.mode & Mode::Toggle) c.mode &= ~Mode::IrqRequest;
        c.mode |= Mode::TargetReached;
        RaiseIStat(c.interrupt);
    }
    if (c.mode & Mode::ResetOnTarget) {
        // Subtracting rather than zeroing keeps the overshoot: count 103 with target 100 goes on
        // from 3.
        c.count -= c.target;
        if (!(c.mode & Mode::Repeat)) {
            MainConsole.WriteLine("Counter %x repeat intr not set on zero ret, ignoring target",
                                  (unsigned)i);
            c.target |= IopCounterTargetPassed;
        }
    } else {
        // The count runs on to overflow, and until then the target must not fire again.
        c.target |= IopCounterTargetPassed;
    }
}

void iopCountersAdvance() {
    const u32 now = Now();
    iopNextEventCycle = (s32)(now + 32);
    // Set to the maximum first, because OfferNextEvent only ever lowers it.
    counterNextDelta = 0x7FFFFFFF;
    counterNextStart = now;

    for (u32 i = 0; i < 6; ++i) {
        IopCounter& c = iopCounters[i];
        if (!Running(c) || !CycleClocked(c)) continue;
        const s32 elapsed = (s32)(now - c.startCycle);
        if (elapsed <= 0) continue;
        c.count += (u32)elapsed / c.rate;
        // The remainder stays owed: 21 cycles at rate 8 add 2 counts and leave startCycle 5 cycles
        // back.
        c.startCycle = (c.rate == 1) ? now : now - (u32)elapsed % c.rate;
    }
    for (u32 i = 0; i < 6; ++i) {
        IopCounter& c = iopCounters[i];
        if (!Running(c) || !CycleClocked(c)) continue;
        // The target goes before overflow, since a reset on target can bring the count back below
        // the cap.
        iopCounterCheckTarget(i);
        if (c.count > Cap(i) - 1) Overflow(c, Cap(i) - 1);
    }

    if (SPU2async) counterNextDelta = PacePlugin(iopCounters[IopCounterSpu2], SPU2async);
    if (USBasync) {
        const s32 usb = PacePlugin(iopCounters[IopCounterUsb], USBasync);
        if (usb < counterNextDelta) counterNextDelta = usb;
    }

    // Comes after the pacing, which assigns counterNextDelta outright and would wipe out the
    // counters' offers.
    for (u32 i = 0; i < 6; ++i)
        iopCounterSchedule(i);
}

void iopCountersHblankTick(u32 blank) {
    if (blank == 0) {
        for (u32 i : {1u, 3u}) {
            IopCounter& c = iopCounters[i];
            // Mode bit 8 selects the hblank clock and bit 0 the gate. An ungated counter ticks on
            // every hblank, a gated one only while not stopped.
            const bool free = (c.mode & 0x101) == 0x100;
            const bool gatedRunning = (c.mode & (IopCounterStopped | 0x101)) == 0x101;
            if (!free && !gatedRunning) continue;
            c.count += 1;
            iopCounterCheckTarget(i);
            if (c.count > Cap(i) - 1) Overflow(c, i == 1 ? 0xFFFFull : 0xFFFFFFFFull);
        }
    }
    // The argument serves as the counter index too, so 0 works counter 0's gate.
    iopCounterBlankBegin(blank);
}

void iopCounterBlankBegin(u32 i) {
    const IopCounter& c = iopCounters[i];
    if (!(c.mode & Mode::GateEnable)) return;
    // Type 0 counts between blanks and holds its value during one; type 2 counts only during a
    // blank. Types 1 and 3 act at the blank's end alone.
    switch ((c.mode >> 1) & 3) {
    case 0:
        Stop(i);
        break;
    case 2:
        Restart(i);
        break;
    default:
        break;
    }
}

void iopCounterBlankEnd(u32 i) {
    const IopCounter& c = iopCounters[i];
    if (!(c.mode & Mode::GateEnable)) return;
    switch ((c.mode >> 1) & 3) {
    case 0:
    case 1:
        Restart(i);
        break;
    case 2:
        Stop(i);
        break;
    default:
        // Type 3 waits for one blank end, then runs on without being reset by later ones.
        if (c.mode & IopCounterStopped)
            Restart(i);
        else
            iopCounterSchedule(i);
        break;
    }
}

void iopCountersVBlankStart() {
    // cdvdClockTick runs once per vsync from the EE's own vsync start.
    RaiseIStat(1u << 0);
    if (vblankGateMask & 2) iopCounterBlankBegin(1);
    if (vblankGateMask & 8) iopCounterBlankBegin(3);
}

void iopCountersVBlankEnd() {
    RaiseIStat(1u << 11);
    if (vblankGateMask & 2) iopCounterBlankEnd(1);
    if (vblankGateMask & 8) iopCounterBlankEnd(3);
}

void iopCountersHblankStart() {
    iopCountersHblankTick(0);
}

void iopCountersHblankEnd() {
    // Counter 0 is the only one with an hblank gate, so a nonzero mask is enough to decide.
    if (hblankGateMask) iopCounterBlankEnd(0);
}

void iopCountersReset() {
    std::memset(iopCounters, 0, sizeof(iopCounters));
    for (u32 i = 0; i < 6; ++i) {
        IopCounter& c = iopCounters[i];
        c.mode = Mode::IrqRequest;
        c.rate = 1;
        // Count and target are both 0 here; without the flag the first advance would take that as
        // a target reached.
        c.target = IopCounterTargetPassed;
        c.interrupt = InterruptBits[i];
    }
    if (SPU2async) {
        IopCounter& r = iopCounters[IopCounterSpu2];
        r.rate = 0x2400;
        r.period = 0x2400;
        r.mode = 8;
    }
    if (USBasync) {
        IopCounter& r = iopCounters[IopCounterUsb];
        r.rate = 0x9000;
        r.period = 0x9000;
        r.mode = 8;
    }
    for (IopCounter& c : iopCounters)
        c.startCycle = Now();
    // Due one cycle later, so the first advance works out the real schedule.
    counterNextDelta = 1;
    counterNextStart = Now();
    hblankGateMask = 0;
    vblankGateMask = 0;
}

void iopCountersSpu2DmaPace(u32 words) {
    if (!SPU2async) return;
    IopCounter& r = iopCounters[IopCounterSpu2];
    const u32 now = Now();
    SPU2async(now - r.startCycle);
    // Three IOP cycles per word: 128 words give 384. PacePlugin puts the standard rate back after
    // this one period.
    const s32 period = (s32)(words * 3);
    r.period = period;
    r.startCycle = now;
    // Moves the base to now without moving the due cycle: start 1000 and delta 500 seen at 1200
    // become 1200 and 300.
    counterNextDelta = (s32)(counterNextStart + (u32)counterNextDelta - now);
    counterNextStart = now;
    if (period < counterNextDelta) counterNextDelta = period;
    if ((u32)iopNextEventCycle - now > (u32)counterNextDelta)
        iopNextEventCycle = (s32)(now + (u32)counterNextDelta);
}

void iopFreezeCounters(StateFreezeBase& state) {
    // Loading goes through local copies, so a refused state leaves the live counters as they were.
    IopCounter records[IopCounterCount];
    s32 delta = counterNextDelta;
    u32 start = counterNextStart;
    SaveStateCheckTag(state, "iopCounters");
    if (state.IsWriting()) std::memcpy(records, iopCounters, sizeof(records));
    state.FreezeBytes(records, sizeof(records));
    state.Freeze(delta);
    state.Freeze(start);
    if (state.IsWriting()) return;
    // Every count is a division by the rate: a zero from the stream would fault the host.
    for (u32 i = 0; i < 6; ++i) {
        if (records[i].rate == 0)
            throw Exception::SaveStateLoadError(state.GetBuffer().Name)
                .SetDiagMsg(wxString(L"iopCounters section: a counter with rate 0"));
    }
    // So is each counter's interrupt bit: a stored one could raise other units' bits.
    for (u32 i = 0; i < 6; ++i)
        records[i].interrupt = InterruptBits[i];
    std::memcpy(iopCounters, records, sizeof(records));
    counterNextDelta = delta;
    counterNextStart = start;
    // The masks aren't in the stream, so they are rebuilt from the loaded modes.
    RecomputeGateMasks();
}
