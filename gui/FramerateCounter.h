#pragma once

// What the GS window's title shows of the running machine: the emulated frame rate, from
// the performance-counter times of the last 64 vsyncs, and how busy the core (EE), GS ring
// and GUI threads are, from the CPU time the kernel charged to each.
//
// Thread use: main thread only (the counter is ticked by the application's vsync work there;
// the usage source is updated by the GS window's title timer).

#include "AppStatusEvents.h"

#include "Utilities/Dependencies.h"

#include <memory>

class FramerateCounter {
public:
    static const int SampleCount = 64;
    // Fewer vsyncs than this since the last reset read as 0 fps.
    static const int MinimumSamples = 32;

    // The performance counter and its frequency (tests inject a clock of their own).
    typedef u64 (*CounterFn)();
    explicit FramerateCounter(CounterFn counter = nullptr, u64 frequency = 0);

    void Reset();
    void Tick();
    double GetFramerate() const;
    u32 GetFrameCount() const { return m_frameCount; }

private:
    CounterFn m_counter;
    u64 m_frequency;
    u64 m_samples[SampleCount];
    u32 m_index;
    u32 m_unfilled;
    u32 m_frameCount;
};

class CpuUsageSource {
public:
    virtual ~CpuUsageSource() = default;
    virtual bool IsImplemented() const = 0;
    virtual void UpdateStats() = 0;
    virtual int GetEEcorePercent() const = 0;
    virtual int GetGsPercent() const = 0;
    virtual int GetGuiPercent() const = 0;
};

// Where one sample's figures come from; the defaults read the core thread, the GS ring
// thread, the calling thread and the performance counter.
struct CpuUsageClocks {
    u64 (*EeThreadTime)();  // 100 ns units; 0 when the thread does not run
    u64 (*GsThreadTime)();  // 100 ns units; 0 when the thread does not run
    u64 (*GuiThreadTime)(); // 100 ns units
    u64 (*Counter)();
    u64 counterFrequency;

    static CpuUsageClocks Default();
};

class ThreadTimeCpuUsage : public CpuUsageSource, public CoreStateSubscriber {
public:
    static const int SampleCount = 4;

    explicit ThreadTimeCpuUsage(const CpuUsageClocks& clocks = CpuUsageClocks::Default());

    void Reset();
    bool IsImplemented() const override { return true; }
    void UpdateStats() override;
    int GetEEcorePercent() const override { return m_eePercent; }
    int GetGsPercent() const override { return m_gsPercent; }
    int GetGuiPercent() const override { return m_guiPercent; }

protected:
    void OnCoreThreadResumed() override { Reset(); }

private:
    struct Sample {
        u64 ee, gs, gui; // CPU times, 100 ns units
        u64 counter;
    };
    Sample TakeSample() const;

    CpuUsageClocks m_clocks;
    Sample m_samples[SampleCount];
    u32 m_index;
    int m_eePercent;
    int m_gsPercent;
    int m_guiPercent;
};

class CpuUsageOwner : public CpuUsageSource {
public:
    explicit CpuUsageOwner(const CpuUsageClocks& clocks = CpuUsageClocks::Default())
        : m_usage(std::make_unique<ThreadTimeCpuUsage>(clocks)) {}

    bool IsImplemented() const override { return m_usage->IsImplemented(); }
    void UpdateStats() override { m_usage->UpdateStats(); }
    int GetEEcorePercent() const override { return m_usage->GetEEcorePercent(); }
    int GetGsPercent() const override { return m_usage->GetGsPercent(); }
    int GetGuiPercent() const override { return m_usage->GetGuiPercent(); }

private:
    std::unique_ptr<ThreadTimeCpuUsage> m_usage;
};
