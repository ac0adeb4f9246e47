// Block reads per second from an indexed ("BDV2") dump of 100,000 records against one of
// 100: the lookup of a sector among the records must not grow with the dump, so the two
// runs should deliver about the same rate (the read of the block itself is the same). The
// ratio of their median times per block is printed at the end.

#include "IsoFile.h"
#include "MedianRates.h"

#include "Utilities/Exceptions.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Small blocks keep the 100,000-record dump at 2 MB and put the weight on the lookup.
const u32 kBlockSize = 16;

// A dump with the records in reverse sector order and the volume descriptor's identifier
// in the record of sector 16.
std::string MakeDump(u32 records) {
    char pattern[] = "/tmp/orlix-bench-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) return std::string();
    const u32 stride = kBlockSize + 4;
    u8 header[16] = {'B', 'D', 'V', '2'};
    const u32 fields[3] = {kBlockSize, records + 16, 24};
    std::memcpy(header + 4, fields, sizeof(fields));
    bool ok = ftruncate64(fd, 16 + static_cast<s64>(records) * stride) == 0 &&
              pwrite64(fd, header, 16, 0) == 16;
    for (u32 i = 0; i < records && ok; ++i) {
        const u32 sector = records - 1 - i + 16;
        const s64 at = 16 + static_cast<s64>(i) * stride;
        ok = pwrite64(fd, &sector, 4, at) == 4;
        if (sector == 16) {
            u8 pvd[8] = {1, 'C', 'D', '0', '0', '1', 1, 0};
            ok = ok && pwrite64(fd, pvd, sizeof(pvd), at + 4) == sizeof(pvd);
        }
    }
    close(fd);
    if (!ok) {
        unlink(pattern);
        return std::string();
    }
    return pattern;
}

void ReadDumpBlocks(benchmark::State& state) {
    const u32 records = static_cast<u32>(state.range(0));
    const std::string path = MakeDump(records);
    if (path.empty()) {
        state.SkipWithError("cannot write the dump");
        return;
    }
    {
        isoFile iso;
        try {
            iso.Open(wxString::FromUTF8(path.c_str()));
        } catch (const Exception::BaseException&) {
            state.SkipWithError("the dump does not open");
        }
        if (iso.partCount) {
            std::vector<u8> buffer(IsoSectorBufferSize);
            u32 next = 12345;
            for (auto _ : state) {
                next = next * 1103515245u + 12345u;
                iso.ReadBlockChecked(buffer.data(), 16 + (next >> 8) % records);
                benchmark::DoNotOptimize(buffer.data());
            }
            state.SetItemsProcessed(state.iterations());
        }
    }
    unlink(path.c_str());
}

BENCHMARK(ReadDumpBlocks)->Arg(100)->Arg(100000)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    return RunWithMedianRates(argc, argv, [](const MedianRateReporter& reporter) {
        const MedianRateReporter::Median* large = reporter.Find("ReadDumpBlocks/100000");
        const MedianRateReporter::Median* small = reporter.Find("ReadDumpBlocks/100");
        if (large && small)
            std::printf("time per block, ReadDumpBlocks/100000 / ReadDumpBlocks/100 (medians of "
                        "%d and %d runs): %.2f\n",
                        int(large->runs), int(small->runs), small->rate / large->rate);
    });
}
