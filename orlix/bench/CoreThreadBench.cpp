// What the core thread's state handling costs the running machine: the checkpoint of the
// run loop and the EE's exit check, which run at every vsync, each beside a plain atomic
// load; and a pause/resume round trip from another thread, beside a semaphore ping-pong
// between two threads (the least any hand-over between two threads can cost).

#include "EeEventSeams.h"
#include "System/SysCoreThread.h"

#include "../System/tests/CorePluginsSupport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

// A core thread whose CPU run spins until the exit check says leave, as the EE does at
// its vsync checks, with no machine behind it.
class SpinCoreThread : public SysCoreThread {
public:
    ~SpinCoreThread() override { Cancel(true); }

    // The run loop's checkpoint with nothing requested, as the loop makes it.
    bool OpenedCheckpoint() { return Checkpoint(); }
    void MarkOpened() { mode.store(ThreadMode_Opened); }

protected:
    void DoCpuReset() override {}
    void RunCpu() override {
        machineActive = true;
        while (!MustLeaveExecution()) {
        }
    }
};

void BM_AtomicLoadReference(benchmark::State& state) {
    std::atomic<s32> value{ThreadMode_Opened};
    for (auto _ : state)
        benchmark::DoNotOptimize(value.load());
}
BENCHMARK(BM_AtomicLoadReference);

void BM_CheckpointWhileOpened(benchmark::State& state) {
    SpinCoreThread core;
    core.MarkOpened();
    for (auto _ : state)
        benchmark::DoNotOptimize(core.OpenedCheckpoint());
}
BENCHMARK(BM_CheckpointWhileOpened);

void BM_VsyncExitCheck(benchmark::State& state) {
    SpinCoreThread core;
    core.MarkOpened();
    for (auto _ : state)
        benchmark::DoNotOptimize(core.MustLeaveExecution());
}
BENCHMARK(BM_VsyncExitCheck);

void BM_SemaphorePingPongReference(benchmark::State& state) {
    Semaphore ping, pong;
    std::atomic<bool> stop{false};
    std::thread echo([&]() {
        for (;;) {
            ping.WaitWithoutYield();
            if (stop) return;
            pong.Post();
        }
    });
    for (auto _ : state) {
        ping.Post();
        pong.WaitWithoutYield();
    }
    stop = true;
    ping.Post();
    echo.join();
}
BENCHMARK(BM_SemaphorePingPongReference)->UseRealTime();

void BM_PauseResumeRoundTrip(benchmark::State& state) {
    // The core thread starts only with every plugin loaded.
    ScopedRecordingPlugins plugins;
    SpinCoreThread core;
    core.Resume();
    for (auto _ : state) {
        core.Pause();
        core.Resume();
    }
    core.Suspend(true);
}
BENCHMARK(BM_PauseResumeRoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
