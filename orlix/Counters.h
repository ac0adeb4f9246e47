#pragma once

// The EE's four 16-bit counters and the machine's video timing. A frame alternates a
// render period and a vertical blank, a scanline a render period and a horizontal blank.
// Counters are never advanced cycle by cycle: each keeps the cycle of its last update and
// is brought up to date when read, written or due; the event test asks when the next
// counter or sync event is due (nextsCounter + nextCounter) and calls rcntUpdate then.
//
// Thread use: core thread only.

#include "Utilities/Dependencies.h"

#include <cstddef>

// RCNTn_MODE bits.
namespace RcntMode {
static const u32 ClockSelect = 3u << 0; // 0 bus/2, 1 every 32, 2 every 512, 3 hblank
static const u32 GateEnable = 1u << 2;
static const u32 GateVblank = 1u << 3; // gate source: 0 hblank, 1 vblank
static const u32 GateModeShift = 4;    // bits 4-5
static const u32 ZeroReturn = 1u << 6;
static const u32 Counting = 1u << 7;
static const u32 TargetIrq = 1u << 8;
static const u32 OverflowIrq = 1u << 9;
static const u32 TargetFlag = 1u << 10;
static const u32 OverflowFlag = 1u << 11;
static const u32 ClockHblank = 3;
} // namespace RcntMode

// Set in `target` when the target has been passed: no target event until the counter
// wraps or is written.
static const u32 RcntTargetPassed = 0x10000000;

struct EeCounter {
    u32 count;  // value as of sCycleT
    u32 mode;   // RCNTn_MODE bits
    u32 target; // 16-bit target, plus RcntTargetPassed
    u32 hold;
    u32 rate;     // EE cycles per count
    u32 intcLine; // INTC interrupt number: 9-12
    u32 sCycleT;  // EE cycle at which count was last brought up to date
};

struct SyncCounter {
    u32 Mode;   // hsync: 0 render, 1 blank; vsync: 0 render, 3 blank
    u32 sCycle; // start cycle of the current period
    u32 CycleT; // length of the current period
};

enum SyncMode : u32 { SyncRender = 0, HsyncBlank = 1, VsyncBlank = 3 };

struct VSyncInfo {
    u32 frameRate; // 1/100 Hz of a frame (two fields): 2997 for 59.94 Hz fields
    u32 Render;    // cycles of one field's render period
    u32 Blank;     // cycles of one field's vertical blank
    u32 GSBlank;   // field cycles not covered by whole half-frames of scanlines
    u32 hRender;
    u32 hBlank;
    u32 hScanlinesPerFrame;
};

struct EeCounterState {
    // Saved in this order ("EE-Subsystems" savestate section).
    EeCounter counters[4];
    SyncCounter hsync;
    SyncCounter vsync;
    s32 nextCounter;  // cycles from nextsCounter to the next counter or vsync event
    u32 nextsCounter; // EE cycle of the last counter update

    u32 gateMask;     // bit n: counter n is gated
    u32 frame;        // incremented at every vblank end
    u32 gsRegionMode; // 1 PAL, 0 NTSC
    VSyncInfo vsyncInfo;
};
static_assert(sizeof(EeCounter) == 28, "seven words per counter");
static_assert(sizeof(SyncCounter) == 12, "three words per sync record");
static_assert(offsetof(EeCounterState, hsync) == 112, "the counters' savestate layout");
static_assert(offsetof(EeCounterState, vsync) == 124, "the counters' savestate layout");
static_assert(offsetof(EeCounterState, nextCounter) == 136, "the counters' savestate layout");
static_assert(offsetof(EeCounterState, gateMask) == 144, "the counters' savestate layout");
static const u32 EeCountersFreezeSize = 144;

extern EeCounterState eeCounters;

static const u32 GsRegionNtsc = 0;
static const u32 GsRegionPal = 1;

void rcntInit();
u32 rcntReadCount(u32 n);
void rcntWriteCount(u32 n, u32 value);
void rcntWriteMode(u32 n, u32 value);
void rcntWriteTarget(u32 n, u32 value);
void rcntWriteHold(u32 n, u32 value);
void rcntResetCount(u32 n);
void rcntApplyGate(u32 n);
// Counter n's target test (raises its line, or marks the target passed) and overflow
// test (raises its line and wraps), on its current count.
void rcntTestTarget(u32 n);
void rcntTestOverflow(u32 n);
void rcntScheduleOne(u32 n);
void rcntScheduleAll();
// The counter part of the update: vsync start/end, the four counters, the next event.
void rcntUpdate();
// The hsync part: runs whenever the current hsync period has ended.
void rcntUpdateHsync();
// Counters 0 and 1 take their current count as hold (the SBUS interrupt).
void rcntSbusHold();

// The counters' next due times, read by the EE event test's counter step and limits.
struct EeCounterTimes {
    u32 nextsCounter; // the EE cycle of the last counter update
    s32 nextCounter;  // cycles from nextsCounter to the next counter or vsync event
    u32 hsyncStart;   // hsync sCycle: start of the current hblank/hrender period
    s32 hsyncCycleT;  // hsync CycleT: length of that period
};
EeCounterTimes rcntCounterTimes();

// Recomputes VSyncInfo and the frame limiter for the region mode and the settings.
void UpdateVSyncRate();
// VSyncInfo from a frame rate (1/100 Hz) and the scanlines per frame.
VSyncInfo VSyncInfoCalc(u32 frameRate, u32 scanlines);
// The vblank work, given the cycle at which the period began.
void VSyncStart(u32 sCycle);
void VSyncEnd(u32 sCycle);

// The savestate block (StateFreezeBase::FreezeEeCounters, in Counters.cpp): the counter
// records, both sync records, nextCounter and nextsCounter; after loading, gated counters
// restart waiting for their gate and the IOP is asked to run.
