// Macroblocks per second of IDEC with its colour conversion (RGB32 and RGB16) on a 320x240
// intra MPEG-2 stream fed by IPU1 DMA from EE RAM and drained by IPU0 DMA into EE RAM, on
// the real event test and DMA core, beside libavcodec (one thread) decoding the same stream
// in the same run. The ratios of the median rates to libavcodec's are printed at the end.

#include "DmaTestSupport.h"
#include "IpuBenchStream.h"
#include "IpuDmaRun.h"
#include "IpuTestSupport.h"
#include "Mtgs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "IpuLibavcodec.h"

namespace {

const u32 StreamAt = 0x100000, OutputAt = 0x1000000;
// Runs of each benchmark, whose median rates the ratios compare.
const int Repetitions = 9;

const BenchStream& Stream() {
    static BenchStream s;
    static bool made = false;
    if (made) return s;
    made = true;
    std::vector<u8> decoded;
    if (!MakeIntraStream("-f lavfi -i testsrc2=size=320x240:rate=25 -q:v 4", false, 10, s.bytes,
                         decoded))
        return s;
    s.Parse();
    return s;
}

// The machine pieces, reserved once for the program.
struct Machine {
    EeTestMachine machine;
    TestVmMemory vm;
};
Machine& TheMachine() {
    static Machine m;
    return m;
}

void ResetMachine() {
    Machine& m = TheMachine();
    DmaMachineReset(m.machine, m.vm);
    // The run's time passes vsyncs: the frame limiter would sleep the benchmark to the
    // guest's frame rate, and a vsync would wait for a GS thread that no benchmark runs.
    EmuConfig.GS.FrameLimitEnable = false;
    EmuConfig.GS.VsyncEnable = false;
    IpuDmaRun::Connect();
}

// One slice laid out in RAM, and the output quadwords the port run gave for it.
struct LaidOut {
    u32 at, qwc;
    std::vector<u128> want;
};

template <bool Rgb16> void BM_IpuDmaIdecCsc(benchmark::State& state) {
    const BenchStream& s = Stream();
    if (!s.ok) {
        state.SkipWithError("no stream (is ffmpeg installed?)");
        return;
    }
    const u32 flags = Rgb16 ? 1u << 27 : 0;
    const u32 perMacroblock = Rgb16 ? 32 : 64;
    // The port run gives each slice's output, the measure of the DMA run's.
    ResetMachine();
    std::vector<std::vector<LaidOut>> layout(s.slices.size());
    u32 at = StreamAt;
    for (size_t n = 0; n < s.slices.size(); n++) {
        IpuDmaRun::LoadIntraMatrix(s.parsed.pictures[n]);
        for (const std::vector<u128>& slice : s.slices[n]) {
            LaidOut l{at, u32(slice.size()), {}};
            size_t fed = 0;
            IpuDmaRun::SliceCommands(s.parsed.pictures[n], flags, [&](u32 word) {
                return IpuDmaRun::PortCommand(word, slice, fed, &l.want);
            });
            layout[n].push_back(std::move(l));
            at += 16 * u32(slice.size());
        }
    }
    ResetMachine();
    for (size_t n = 0; n < s.slices.size(); n++)
        for (size_t i = 0; i < s.slices[n].size(); i++)
            IpuDmaRun::LayOut(s.slices[n][i], layout[n][i].at, false);

    size_t macroblocks = 0;
    bool same = true, check = true;
    for (auto _ : state) {
        for (size_t n = 0; n < s.slices.size(); n++) {
            // Each vsync's packet stays in the GS ring, which nothing drains here: emptied
            // once a picture, it never fills (a picture passes a few vsyncs).
            GetMtgs().ResetRing();
            const IpuMpeg::Picture& p = s.parsed.pictures[n];
            IpuDmaRun::LoadIntraMatrix(p);
            for (const LaidOut& l : layout[n]) {
                const u32 outQwc = u32(l.want.size());
                const IpuDmaRun::SliceRun r =
                    IpuDmaRun::RunSliceByDma(p, flags, l.at, l.qwc, false, OutputAt, outQwc);
                if (!r.ended) {
                    state.SkipWithError("a slice never ended");
                    return;
                }
                // The first pass checks every slice's output; later passes give the same
                // output and are timed without the check.
                if (check && std::memcmp(IpuDmaRun::Ram(OutputAt), l.want.data(), 16 * outQwc))
                    same = false;
                macroblocks += outQwc / perMacroblock;
            }
        }
        check = false;
    }
    if (!same) state.SkipWithError("the DMA run's output differs from the port run's");
    if (macroblocks != s.macroblocks * state.iterations()) state.SkipWithError("macroblocks lost");
    state.SetItemsProcessed(static_cast<int64_t>(macroblocks));
}
BENCHMARK_TEMPLATE(BM_IpuDmaIdecCsc, false)
    ->Name("IpuDmaIdecCscRgb32")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(Repetitions);
BENCHMARK_TEMPLATE(BM_IpuDmaIdecCsc, true)
    ->Name("IpuDmaIdecCscRgb16")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(Repetitions);

#ifdef ORLIX_HAVE_LIBAVCODEC
void BM_Libavcodec(benchmark::State& state) {
    const BenchStream& s = Stream();
    LibavcodecBenchmark(state, s.ok ? s.bytes : std::vector<u8>{},
                        s.parsed.pictures.empty() ? 0 : s.macroblocks / s.parsed.pictures.size());
}
BENCHMARK(BM_Libavcodec)
    ->Name("LibavcodecOneThread")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(Repetitions);
#endif

// The console output, and each benchmark's median rate beside libavcodec's at the end. One
// repetition is only a sample of a shared machine's load (libavcodec's first one is often
// far off), and the ratio of two deviations or variations means nothing: medians only.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto rate = r.counters.find("items_per_second");
            if (r.error_occurred || rate == r.counters.end()) continue;
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[name] = {rate->second, r.repetitions};
            else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                medians[name] = {rate->second, 1}; // a single run is its own median
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        const auto reference = medians.find("LibavcodecOneThread");
        if (reference == medians.end() || reference->second.rate <= 0) return;
        for (const auto& [name, median] : medians)
            if (name != reference->first)
                std::printf("%s / LibavcodecOneThread (medians of %d and %d runs): %.2f\n",
                            name.c_str(), int(median.runs), int(reference->second.runs),
                            median.rate / reference->second.rate);
    }

private:
    struct Median {
        double rate;
        int64_t runs;
    };
    std::map<std::string, Median> medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
