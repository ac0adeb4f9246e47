#pragma once

// Holds emulation to the configured frame rate: at every vblank end the core thread
// sleeps until the host time at which that field is due. It never runs ahead to catch up
// after a long stall; more than eight fields late it starts counting afresh.
//
// Thread use: core thread only.

#include "Utilities/Dependencies.h"

// The host clock the limiter reads and sleeps on (performance counter by default; tests
// put in their own).
struct FrameLimiterClock {
    u64 (*Now)();
    u64 (*Frequency)(); // ticks per second of Now
    void (*SleepMs)(int ms);
};

extern FrameLimiterClock frameLimiterClock;

struct FrameLimiterState {
    u64 ticksPerFrame; // host ticks per field
    u64 last;          // expected host time of the last field
};

extern FrameLimiterState frameLimiter;

// A frame rate (1/100 Hz) under a limit scalar (percent; 0 or less counts as 100).
u64 FrameLimiterScaledRate(u32 frameRate, s32 limitScalar);
// Host ticks per field for a frame rate (1/100 Hz) under a limit scalar.
u64 FrameLimiterTicksFor(u32 frameRate, s32 limitScalar, u64 frequency);
// Sleeps until the next field is due.
void FrameLimiterWait();
// The next field is due one field from now.
void FrameLimiterReset();
