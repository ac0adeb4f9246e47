// Macroblocks per second of the IPU's BDEC (intra, RAW16) and IDEC (with its colour
// conversion) decoding a 320x240 intra MPEG-2 stream as a guest decoder drives them, beside
// libavcodec (one thread) decoding the same stream in the same run. The stream is made by the
// host's ffmpeg at start-up.

#include "IpuBenchStream.h"
#include "IpuLibavcodec.h"
#include "IpuCsc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>


namespace {

const BenchStream& Stream() {
    static BenchStream s;
    static bool made = false;
    if (made) return s;
    made = true;
    char dir[] = "/tmp/orlix-ipu-bench-XXXXXX";
    if (!mkdtemp(dir)) return s;
    const std::string path = std::string(dir) + "/s.m2v";
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
                                "-frames:v 10 -g 1 -q:v 4 -c:v mpeg2video -f mpeg2video " +
                                path;
    if (std::system(command.c_str()) != 0) return s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        u8 buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            s.bytes.insert(s.bytes.end(), buffer, buffer + got);
        std::fclose(f);
    }
    std::remove(path.c_str());
    rmdir(dir);
    s.Parse();
    return s;
}

void BM_IpuBdec(benchmark::State& state) {
    const BenchStream& s = Stream();
    if (!s.ok) {
        state.SkipWithError("no stream (is ffmpeg installed?)");
        return;
    }
    IpuMpeg::MapHwPagesWithIpu();
    IpuMpeg::GuestDecoder guest;
    guest.keepSamples = false;
    size_t decoded = 0, quadwords = 0;
    // One slice's buffers, reused: the driver allocates nothing in the timed loop.
    IpuMpeg::GuestDecoder::Slice r;
    for (auto _ : state) {
        for (size_t n = 0; n < s.slices.size(); n++) {
            guest.LoadMatrix(s.parsed.pictures[n]);
            for (const std::vector<u128>& slice : s.slices[n]) {
                guest.BdecSlice(s.parsed.pictures[n], slice, 8, r);
                decoded += r.macroblocks;
                quadwords += r.outQuadwords;
            }
        }
    }
    // RAW16 gives 48 quadwords a macroblock.
    if (decoded != s.macroblocks * state.iterations() || quadwords != 48 * decoded)
        state.SkipWithError("macroblocks lost");
    state.SetItemsProcessed(static_cast<int64_t>(decoded));
}
BENCHMARK(BM_IpuBdec)->Name("IpuBdecIntraRaw16")->Unit(benchmark::kMillisecond);

// IDEC with its colour conversion and the whole RGB output taken through the FIFO port.
template <bool Rgb16> void BM_IpuIdecColour(benchmark::State& state) {
    const BenchStream& s = Stream();
    if (!s.ok) {
        state.SkipWithError("no stream (is ffmpeg installed?)");
        return;
    }
    IpuMpeg::MapHwPagesWithIpu();
    IpuMpeg::GuestDecoder guest;
    guest.idecFlags = Rgb16 ? 1u << 27 : 0;
    guest.keepSamples = false;
    size_t idecMacroblocks = 0, quadwords = 0;
    IpuMpeg::GuestDecoder::Slice r;
    for (auto _ : state) {
        for (size_t n = 0; n < s.slices.size(); n++) {
            guest.LoadMatrix(s.parsed.pictures[n]);
            for (const std::vector<u128>& slice : s.slices[n]) {
                guest.IdecSlice(s.parsed.pictures[n], slice, 8, r);
                idecMacroblocks += r.macroblocks;
                quadwords += r.outQuadwords;
            }
        }
    }
    if (idecMacroblocks != s.macroblocks * state.iterations() ||
        quadwords != idecMacroblocks * (Rgb16 ? 32 : 64))
        state.SkipWithError("macroblocks lost");
    state.SetItemsProcessed(static_cast<int64_t>(idecMacroblocks));
}
BENCHMARK_TEMPLATE(BM_IpuIdecColour, false)->Name("IpuIdecCscRgb32")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_IpuIdecColour, true)->Name("IpuIdecCscRgb16")->Unit(benchmark::kMillisecond);

// The conversion alone, one macroblock at a time.
void BM_IpuYcbcrToRgb32(benchmark::State& state) {
    for (int i = 0; i < 384; i++)
        reinterpret_cast<u8*>(&ipu.dec.Mb8)[i] = static_cast<u8>(i * 37);
    for (auto _ : state) {
        ipuYcbcrToRgb32();
        benchmark::DoNotOptimize(ipu.dec.Rgb32);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IpuYcbcrToRgb32)->Name("IpuYcbcrToRgb32");
void BM_IpuYcbcrToRgb32Scalar(benchmark::State& state) {
    for (auto _ : state) {
        ipuYcbcrToRgb32Scalar();
        benchmark::DoNotOptimize(ipu.dec.Rgb32);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IpuYcbcrToRgb32Scalar)->Name("IpuYcbcrToRgb32Scalar");

#ifdef ORLIX_HAVE_LIBAVCODEC
void BM_Libavcodec(benchmark::State& state) {
    const BenchStream& s = Stream();
    LibavcodecBenchmark(state, s.ok ? s.bytes : std::vector<u8>{},
                        s.parsed.pictures.empty() ? 0 : s.macroblocks / s.parsed.pictures.size());
}
BENCHMARK(BM_Libavcodec)->Name("LibavcodecOneThread")->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
