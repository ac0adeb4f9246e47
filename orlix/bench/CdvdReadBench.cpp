// Sectors per second of the ISO source's track reads (readTrack, then getBuffer2, mode 3:
// the 2048 bytes of user data) from a 64 MB plain image, in sector order and in a fixed
// shuffled order, beside pread of the same 2048-byte sectors from the same file. The goal
// is at most twice pread's time per sector; the ratios of the median times to pread's are
// printed at the end. Before the timing, each run checks that both roads deliver the
// same bytes.

#include "CdvdAccess.h"
#include "MedianRates.h"

#include "Utilities/StringHelpers.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

const u32 kSectorBytes = 2048;
const u32 kSectors = (64u << 20) / kSectorBytes;
// Runs of each benchmark, whose median rates the ratios compare.
const int Repetitions = 5;

// The image, made once in a temporary folder and removed when the program ends: every
// sector holds its number and a run of its own, sector 16 a volume descriptor, so that
// the image opens as a plain 2048-byte ISO.
class BenchImage {
public:
    BenchImage() {
        char dir[] = "/tmp/orlix-cdvd-bench-XXXXXX";
        if (!mkdtemp(dir)) return;
        m_dir = dir;
        m_path = m_dir + "/disc.iso";
        const int fd = open(m_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_LARGEFILE, 0644);
        if (fd < 0) return;
        bool ok = true;
        std::vector<u8> chunk(256 * kSectorBytes);
        for (u32 first = 0; first < kSectors && ok; first += 256) {
            for (u32 i = 0; i < 256; ++i)
                Sector(first + i, &chunk[i * kSectorBytes]);
            ok = pwrite64(fd, chunk.data(), chunk.size(), s64(first) * kSectorBytes) ==
                 ssize_t(chunk.size());
        }
        ok = close(fd) == 0 && ok;
        m_ok = ok;
    }
    ~BenchImage() {
        if (!m_path.empty()) unlink(m_path.c_str());
        if (!m_dir.empty()) rmdir(m_dir.c_str());
    }

    bool ok() const { return m_ok; }
    const std::string& path() const { return m_path; }

private:
    static void Sector(u32 sector, u8* out) {
        for (u32 i = 0; i < kSectorBytes; ++i)
            out[i] = u8(sector * 13 + i);
        std::memcpy(out, &sector, 4);
        if (sector == 16)
            std::memcpy(out,
                        "\x01"
                        "CD001\x01",
                        7);
    }

    std::string m_dir, m_path;
    bool m_ok = false;
};

const BenchImage& Image() {
    static BenchImage image;
    return image;
}

// Every sector once, in order or shuffled by a fixed seed.
std::vector<u32> ReadOrder(bool shuffled) {
    std::vector<u32> order(kSectors);
    std::iota(order.begin(), order.end(), 0u);
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(20261227));
    return order;
}

bool OpenIsoSource(const std::string& path) {
    cdvdSetIsoFilename(FromUTF8(path.c_str()));
    cdvdSelectSource(CdvdSource_Iso);
    return CdvdActiveSource->open(path.c_str()) == 0;
}

bool ReadIso(u32 sector, u8* buffer) {
    return CdvdActiveSource->readTrack(sector, CdvdMode_2048) == 0 &&
           CdvdActiveSource->getBuffer2(buffer) == 0;
}

bool ReadPread(int fd, u32 sector, u8* buffer) {
    return pread64(fd, buffer, kSectorBytes, s64(sector) * kSectorBytes) == kSectorBytes;
}

// Both roads must hand out the same bytes for every sector of the order.
bool SameBytes(int fd, const std::vector<u32>& order) {
    u8 iso[kSectorBytes], file[kSectorBytes];
    for (u32 sector : order)
        if (!ReadIso(sector, iso) || !ReadPread(fd, sector, file) ||
            std::memcmp(iso, file, kSectorBytes) != 0)
            return false;
    return true;
}

template <bool Iso, bool Shuffled> void BM_ReadSectors(benchmark::State& state) {
    const BenchImage& image = Image();
    if (!image.ok()) {
        state.SkipWithError("cannot write the image");
        return;
    }
    const int fd = open(image.path().c_str(), O_RDONLY | O_LARGEFILE);
    if (fd < 0 || !OpenIsoSource(image.path())) {
        if (fd >= 0) close(fd);
        state.SkipWithError("the image does not open");
        return;
    }
    const std::vector<u32> order = ReadOrder(Shuffled);
    if (!SameBytes(fd, order)) {
        state.SkipWithError("the ISO source and pread deliver different bytes");
    } else {
        u8 buffer[kSectorBytes];
        size_t next = 0;
        bool ok = true;
        for (auto _ : state) {
            const u32 sector = order[next];
            next = next + 1 == order.size() ? 0 : next + 1;
            ok &= Iso ? ReadIso(sector, buffer) : ReadPread(fd, sector, buffer);
            benchmark::DoNotOptimize(buffer);
        }
        if (!ok) state.SkipWithError("a read failed");
        state.SetItemsProcessed(state.iterations());
    }
    CdvdActiveSource->close();
    close(fd);
}
BENCHMARK_TEMPLATE(BM_ReadSectors, true, false)
    ->Name("CdvdIsoSequential")
    ->Repetitions(Repetitions);
BENCHMARK_TEMPLATE(BM_ReadSectors, false, false)->Name("PreadSequential")->Repetitions(Repetitions);
BENCHMARK_TEMPLATE(BM_ReadSectors, true, true)->Name("CdvdIsoRandom")->Repetitions(Repetitions);
BENCHMARK_TEMPLATE(BM_ReadSectors, false, true)->Name("PreadRandom")->Repetitions(Repetitions);

// Each ISO road's median time per sector over pread's in the same order.
void PrintRatios(const MedianRateReporter& reporter) {
    for (const char* order : {"Sequential", "Random"}) {
        const std::string isoName = std::string("CdvdIso") + order;
        const std::string fileName = std::string("Pread") + order;
        const MedianRateReporter::Median* iso = reporter.Find(isoName);
        const MedianRateReporter::Median* file = reporter.Find(fileName);
        if (!iso || !file) continue;
        std::printf("time per sector, %s / %s (medians of %d and %d runs): %.2f (goal: at most "
                    "2)\n",
                    isoName.c_str(), fileName.c_str(), int(iso->runs), int(file->runs),
                    file->rate / iso->rate);
    }
}

} // namespace

int main(int argc, char** argv) {
    return RunWithMedianRates(argc, argv, PrintRatios);
}
