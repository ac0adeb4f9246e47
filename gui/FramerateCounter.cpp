/*
 * Works out the frame rate and the thread loads by comparing the newest reading in a ring with the
 * oldest one still held, which smooths each figure over the ring's length. FramerateCounter takes
 * one reading per Tick and does its arithmetic only when GetFramerate asks. ThreadTimeCpuUsage
 * samples and calculates together in UpdateStats and keeps the percentages for its getters. Reset
 * fills either ring with current readings, so later differences do not reach back past it.
 */
#include "FramerateCounter.h"

#include "AppCoreThread.h"
#include "Mtgs.h"

#include "Utilities/HostSystem.h"
#include "Utilities/Threading.h"

FramerateCounter::FramerateCounter(CounterFn counter, u64 frequency)
    : m_counter(counter ? counter : HostTickCount), m_frequency(frequency), m_index(0),
      m_unfilled(SampleCount), m_frameCount(0) {
    Reset();
}

void FramerateCounter::Reset() {
    for (u64& sample : m_samples)
        sample = m_counter();
    m_index = 0;
    m_unfilled = SampleCount;
}

void FramerateCounter::Tick() {
    ++m_frameCount;
    m_index = (m_index + 1) % SampleCount;
    m_samples[m_index] = m_counter();
    if (m_unfilled > 1) --m_unfilled;
}

double FramerateCounter::GetFramerate() const {
    // After 32 ticks m_unfilled is 32 and the slot after the newest still holds a Reset reading,
    // so the span covers 32 intervals. Tick stops the count at 1, which gives the 63 intervals
    // between 64 samples.
    if (m_unfilled > SampleCount - MinimumSamples) return 0.0;
    const u64 span = m_samples[m_index] - m_samples[(m_index + 1) % SampleCount];
    // 64-bit: a 32-bit mean of nanosecond intervals wraps once a frame takes 4.29 s.
    const u64 mean = span / (SampleCount - m_unfilled);
    if (mean == 0) return 0.0;
    const u64 frequency = m_frequency ? m_frequency : HostTickFrequency();
    return double(frequency) / double(mean);
}

// --------------------------------------------------------------------------------------
//  ThreadTimeCpuUsage
// --------------------------------------------------------------------------------------

namespace {
u64 CoreThreadTime() {
    return GetCoreThread().CpuTime();
}
u64 RingThreadTime() {
    return GetMtgs().CpuTime();
}

// A thread that ended between the samples reads 0 now: its share is 0, not a wrapped
// difference.
int Percent(u64 newer, u64 older, u64 elapsed) {
    return newer < older ? 0 : int((newer - older) * 100 / elapsed);
}
} // namespace

CpuUsageClocks CpuUsageClocks::Default() {
    return CpuUsageClocks{CoreThreadTime, RingThreadTime, Threading::CurrentThreadCpuTime,
                          HostTickCount, 0};
}

ThreadTimeCpuUsage::ThreadTimeCpuUsage(const CpuUsageClocks& clocks)
    : m_clocks(clocks), m_index(0), m_eePercent(0), m_gsPercent(0), m_guiPercent(0) {
    Reset();
}

ThreadTimeCpuUsage::Sample ThreadTimeCpuUsage::TakeSample() const {
    Sample s;
    s.ee = m_clocks.EeThreadTime ? m_clocks.EeThreadTime() : 0;
    s.gs = m_clocks.GsThreadTime ? m_clocks.GsThreadTime() : 0;
    s.gui = m_clocks.GuiThreadTime ? m_clocks.GuiThreadTime() : 0;
    s.counter = m_clocks.Counter();
    return s;
}

void ThreadTimeCpuUsage::Reset() {
    for (Sample& s : m_samples)
        s = TakeSample();
}

void ThreadTimeCpuUsage::UpdateStats() {
    const Sample& newest = m_samples[m_index] = TakeSample();
    m_index = (m_index + 1) % SampleCount;
    const Sample& oldest = m_samples[m_index];

    const u64 frequency =
        m_clocks.counterFrequency ? m_clocks.counterFrequency : HostTickFrequency();
    // Scales the counter difference to the 100 ns units of the CPU times. With a nanosecond
    // counter, one second gives 10000000 units, and a thread charged 5000000 of them shows 50
    // percent.
    const u64 elapsed = frequency ? (newest.counter - oldest.counter) * 10000000ull / frequency : 0;
    // Two updates within one interval of the units would divide by zero: the last figures
    // stand instead.
    if (elapsed == 0) return;
    m_eePercent = Percent(newest.ee, oldest.ee, elapsed);
    m_gsPercent = Percent(newest.gs, oldest.gs, elapsed);
    m_guiPercent = Percent(newest.gui, oldest.gui, elapsed);
}
