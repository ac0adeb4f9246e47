#pragma once

// A console reporter that also keeps each benchmark's median rate (items per second), so
// that a benchmark program can print its rates against a reference's at the end. One
// repetition is only a sample of a shared machine's load, and the ratio of two deviations
// or variations means nothing: medians only.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class MedianRateReporter : public benchmark::ConsoleReporter {
public:
    struct Median {
        double rate;
        int64_t runs;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto rate = r.counters.find("items_per_second");
            if (r.error_occurred || rate == r.counters.end()) continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[name] = {rate->second, r.repetitions};
            else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                medians[name] = {rate->second, 1}; // a single run is its own median
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median of a benchmark by its name ("Name" or "Name/arg"); null when it did not run
    // or failed.
    const Median* Find(const std::string& name) const {
        const auto found = medians.find(name);
        return found == medians.end() || found->second.rate <= 0 ? nullptr : &found->second;
    }

private:
    std::map<std::string, Median> medians;
};

// A benchmark program's main: runs the benchmarks its command line selects with a
// MedianRateReporter, then hands the reporter to `print` for the lines from the medians.
template <typename Print> int RunWithMedianRates(int argc, char** argv, Print print) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print(static_cast<const MedianRateReporter&>(reporter));
    benchmark::Shutdown();
    return 0;
}
