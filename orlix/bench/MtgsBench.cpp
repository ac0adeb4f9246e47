// GS ring throughput: PATH3 packets of 1, 16, 256 and 4096 units written by this thread,
// carried by the real ring thread into Orlix's own GS plugin (which reads every byte for
// its CRC-32), beside a plain memcpy of the same bytes. Bytes per second, side by side.

#include "Mtgs.h"
#include "System/Config.h"

#include "../System/tests/PluginSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// The process's plugin manager with Orlix's GS and the recording plugins of the rest,
// opened once for the whole program and closed on its way out.
struct OpenedRing {
    OpenedRing() {
        EmuConfig.GS.FrameLimitEnable = EmuConfig.GS.VsyncEnable = false;
        EmuConfig.GS.SynchronousMTGS = EmuConfig.GS.DisableOutput = false;
        RecordingSet rec;
        rec.files[PluginId_GS] = OwnPlugin("GS");
        GetCorePlugins().Load(rec.files);
        GetCorePlugins().Open();
        TakeCalls();
    }
    ~OpenedRing() {
        GetCorePlugins().Close();
        GetCorePlugins().Shutdown();
        GetCorePlugins().Unload();
    }
};

void BM_RingPath3(benchmark::State& state) {
    const u32 units = u32(state.range(0));
    std::vector<u8> data(size_t(units) * 16, 0x5A);
    MtgsThread& mtgs = GetMtgs();
    for (auto _ : state) {
        mtgs.ReservePacket(RingCmd_GifPath3, units);
        for (u32 k = 0; k < units; ++k)
            mtgs.WriteUnit(&data[size_t(k) * 16]);
        mtgs.CommitPacket();
    }
    mtgs.WaitUntilIdle(); // the bytes count once the plugin has them
    state.SetBytesProcessed(int64_t(state.iterations()) * units * 16);
}
BENCHMARK(BM_RingPath3)->Arg(1)->Arg(16)->Arg(256)->Arg(4096)->UseRealTime();

void BM_MemcpyReference(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * 16;
    std::vector<u8> src(bytes, 0x5A), dest(bytes);
    for (auto _ : state) {
        std::memcpy(dest.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyReference)->Arg(1)->Arg(16)->Arg(256)->Arg(4096)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        OpenedRing ring;
        benchmark::RunSpecifiedBenchmarks();
    }
    MtgsShutdown();
    return 0;
}
