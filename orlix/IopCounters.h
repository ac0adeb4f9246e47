#pragma once

// The IOP's six root counters (0-2 16-bit, 3-5 32-bit), evaluated lazily against the IOP
// cycle counter, plus two records that pace the SPU2 and USB plugins' asynchronous
// updates. The hardware registers route the counter registers here; the EE's timing code
// delivers the blank signals.

#include "Utilities/Dependencies.h"

#include "System/SaveState.h"

#include <cstddef>

struct IopCounter {
    u64 count;      // value at startCycle
    u64 target;     // bit 36: target passed, raises nothing and is not scheduled
    u32 mode;       // mode register bits 0-14, bit 28 stopped
    u32 rate;       // IOP cycles per count; IopCounterHblankRate counts hblank pulses
    u32 interrupt;  // the counter's I_STAT bit
    u32 startCycle; // IOP cycle at which count was last brought up to date
    s32 period;     // records 6 and 7: IOP cycles until the next plugin update
    u32 reserved;
};

// The records are saved byte for byte: their layout is part of the savestate format.
static_assert(sizeof(IopCounter) == 40, "IopCounter record");
static_assert(offsetof(IopCounter, target) == 8 && offsetof(IopCounter, mode) == 16 &&
                  offsetof(IopCounter, rate) == 20 && offsetof(IopCounter, interrupt) == 24 &&
                  offsetof(IopCounter, startCycle) == 28 && offsetof(IopCounter, period) == 32 &&
                  offsetof(IopCounter, reserved) == 36,
              "IopCounter layout");

static const u32 IopCounterCount = 8; // six counters, SPU2 pacing, USB pacing
static const u32 IopCounterSpu2 = 6;
static const u32 IopCounterUsb = 7;
static const u32 IopCounterHblankRate = 0x2001;
static const u32 IopCounterStopped = 0x10000000;
static const u64 IopCounterTargetPassed = 1ull << 36;

extern IopCounter iopCounters[IopCounterCount];
extern u32 counterNextStart;
extern s32 counterNextDelta;
extern u8 hblankGateMask; // bit 0: counter 0 gated by hblank
extern u8 vblankGateMask; // bits 1 and 3: counters 1 and 3 gated by vblank

// ---- register operations (counter i, value zero-extended from the access width) ----
u32 iopCounterReadCount16(u32 i);
u32 iopCounterReadCount32(u32 i);
u64 iopCounterReadTarget(u32 i);
// Returns the mode, then clears bits 11 and 12 and sets bit 10.
u32 iopCounterReadMode(u32 i);
void iopCounterWriteCount16(u32 i, u32 value);
void iopCounterWriteCount32(u32 i, u32 value);
void iopCounterWriteMode(u32 i, u32 value);
void iopCounterWriteTarget16(u32 i, u32 value);
void iopCounterWriteTarget32(u32 i, u32 value);

// ---- time ----
void iopCountersAdvance();
void iopCountersHblankTick(u32 c);
void iopCounterBlankBegin(u32 i);
void iopCounterBlankEnd(u32 i);
// The blank signals the EE's timing delivers: vblank start and end raise I_STAT bits 0 and
// 11 and move the vblank gates of counters 1 and 3; hblank start clocks the hblank-clocked
// counts and begins counter 0's gate, hblank end ends it.
void iopCountersVBlankStart();
void iopCountersVBlankEnd();
void iopCountersHblankStart();
void iopCountersHblankEnd();
void iopCounterSchedule(u32 i);
void iopCounterCheckTarget(u32 i);
void iopCountersReset();
// An SPU2 DMA of `words` words starts: bring the plugin up to date and let the counters
// call it again once the transfer's time has passed.
void iopCountersSpu2DmaPace(u32 words);

// The tag "iopCounters", the eight records, counterNextDelta, counterNextStart. A load
// with a zero rate in a counter record is refused.
static const u32 IopCountersFreezeSize = sizeof(IopCounter) * IopCounterCount + 4 + 4;
void iopFreezeCounters(StateFreezeBase& state);
