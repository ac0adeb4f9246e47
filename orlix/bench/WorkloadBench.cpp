// Emulated EE cycles per host second over the whole workload (orlix/tests/workload) on the
// interpreters (EE, IOP, VU), on the real core thread with the project's plugins and the GS
// ring thread: from the end of the machine's reset to the program's closing line, so that
// the machine's set-up and the plugins' opening are left out. The baseline the recompilers
// are measured against; medians of a few runs. With ORLIX_WORKLOAD_WINDOWS set, each run's
// program time is written to standard error as "window <start> <end>" in nanoseconds of
// CLOCK_MONOTONIC, so that a sampling profiler's samples (perf record -k CLOCK_MONOTONIC)
// can be kept to the program.

#include "Stages.h"
#include "Workload.h"

#include "MedianRates.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const int Repetitions = 5;

long long Nanoseconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The inputs are made once: every run reads the same disc.
Workload::Inputs& TheInputs() {
    static std::unique_ptr<Workload::Inputs> in;
    if (!in) {
        in.reset(new Workload::Inputs);
        for (const Workload::Stage& s : Workload::StageTable())
            if (s.AddInputs) s.AddInputs(*in);
    }
    return *in;
}

void BM_WorkloadInterpreters(benchmark::State& state) {
    Workload::Inputs& in = TheInputs();
    const std::vector<u8> code = Workload::Code();
    if (code.empty()) {
        state.SkipWithError("the workload's code is missing");
        return;
    }
    int64_t cycles = 0;
    int run = 0;
    for (auto _ : state) {
        const std::string card = in.dir / ("bench" + std::to_string(run++) + ".ps2");
        const Workload::Result r = Workload::RunToEnd(code, in, card);
        std::remove(card.c_str());
        if (!r.finished || r.programSeconds <= 0) {
            state.SkipWithError("the workload did not reach its closing line");
            return;
        }
        state.SetIterationTime(r.programSeconds);
        if (std::getenv("ORLIX_WORKLOAD_WINDOWS"))
            std::fprintf(stderr, "window %lld %lld\n", Nanoseconds(r.programStart),
                         Nanoseconds(r.programEnd));
        cycles += r.programCycles;
    }
    state.SetItemsProcessed(cycles);
    state.counters["ee_cycles_per_run"] =
        benchmark::Counter(double(cycles) / double(state.iterations()));
}
BENCHMARK(BM_WorkloadInterpreters)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(Repetitions)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWithMedianRates(argc, argv, [](const MedianRateReporter& reporter) {
        if (const MedianRateReporter::Median* m = reporter.Find("BM_WorkloadInterpreters"))
            std::printf("\nEmulated EE cycles per host second (median of %lld runs): %.0f\n",
                        (long long)m->runs, m->rate);
    });
}
