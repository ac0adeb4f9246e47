/*
 * Paces fields against a running deadline. Each wait moves the deadline on by one field and sleeps
 * off the whole milliseconds left, so a slightly late field shortens the sleeps after it.
 */
#include "FrameLimiter.h"

#include "Utilities/HostSystem.h"
#include "Utilities/Threading.h"

namespace {

void SleepHost(int ms) {
    Threading::Sleep(ms);
}

const s64 MaxFramesBehind = 8;

} // namespace

FrameLimiterClock frameLimiterClock = {HostTickCount, HostTickFrequency, SleepHost};
FrameLimiterState frameLimiter = {0, 0};

u64 FrameLimiterScaledRate(u32 frameRate, s32 limitScalar) {
    const u64 scalar = limitScalar <= 0 ? 100 : (u64)limitScalar;
    return scalar * frameRate / 100;
}

u64 FrameLimiterTicksFor(u32 frameRate, s32 limitScalar, u64 frequency) {
    const u64 d = FrameLimiterScaledRate(frameRate, limitScalar);
    // A tiny rate or scalar from the settings would divide by zero.
    const u64 divisor = (d * 1000 + 50) / 100;
    // At 5994, scalar 100 and a 10,000,000 Hz clock, the divisor is 59940 and the result 83416
    // ticks: half a frame, as a frame has two fields.
    return (frequency * 500) / (divisor == 0 ? 1 : divisor);
}

void FrameLimiterWait() {
    const u64 ticks = frameLimiter.ticksPerFrame;
    const u64 now = frameLimiterClock.Now();
    const u64 expected = frameLimiter.last + ticks;
    const s64 delta = (s64)(now - expected);

    if (delta > MaxFramesBehind * (s64)ticks) {
        // Puts the next deadline at now, which drops the backlog.
        frameLimiter.last = now - ticks;
        return;
    }
    frameLimiter.last = expected;
    if (delta >= 0) return;

    const u64 frequency = frameLimiterClock.Frequency();
    if (frequency == 0) return;
    const s64 ms = (s64)(((u64)(-delta) * 1000) / frequency);
    if (ms > 4)
        frameLimiterClock.SleepMs((int)ms);
    else if (ms > 2)
        frameLimiterClock.SleepMs(1);
}

void FrameLimiterReset() {
    frameLimiter.last = frameLimiterClock.Now();
}
