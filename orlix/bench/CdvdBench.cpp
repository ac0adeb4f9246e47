// Sectors per second delivered by the CDVD drive into IOP RAM (DVD reads of 64 sectors
// through the registers, channel 3 and event 19, with fastCDVD on) against the ISO source's
// own rate of track reads and buffer copies from the same image file: the drive's share is
// what lies between the two.

#include "../tests/IopTestMachine.h"

#include "Cdvd.h"
#include "CdvdAccess.h"
#include "IopDma.h"
#include "System/Config.h"

#include "Utilities/Exceptions.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a throwaway ISO and times two ways of getting its sectors: straight from the source API,
// and as drive commands whose data ends in emulated IOP memory. Each benchmark function holds an
// OpenImage, which makes, mounts and finally deletes the image outside the timed loop. Both count
// items in sectors, so their rates compare directly.
const u32 ImageSectors = 4096;
const u32 SectorsPerRead = 64;

// An ISO 9660 image made by genisoimage around one file of ImageSectors sectors.
std::string MakeImage() {
    char pattern[] = "/tmp/orlix-bench-XXXXXX";
    if (!mkdtemp(pattern)) return std::string();
    const std::string dir = pattern;
    std::vector<u8> data(size_t(ImageSectors) * 2048);
    // i * 7 alone would repeat in each sector, as 2048 * 7 is a multiple of 256; adding i >> 11
    // makes sector n of the file start with byte n & 0xFF.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = u8(i * 7 + (i >> 11));
    FILE* f = std::fopen((dir + "/DATA.BIN").c_str(), "wb");
    const bool written = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f) std::fclose(f);
    // The image lies beside the folder, not in it, so it is not packed into itself and outlives
    // the rm below.
    const std::string image = dir + ".iso";
    const std::string make = "genisoimage -quiet -o '" + image + "' '" + dir + "' >/dev/null 2>&1";
    const bool made = written && std::system(make.c_str()) == 0;
    std::system(("rm -rf '" + dir + "'").c_str());
    return made ? image : std::string();
}

struct OpenImage {
    std::string path = MakeImage();
    bool ok = false;
    OpenImage() {
        if (path.empty()) return;
        try {
            cdvdSkipTrayOpen = true;
            cdvdSetIsoFilename(wxString::FromUTF8(path.c_str()));
            cdvdSelectSource(CdvdSource_Iso);
            ok = cdvdOpenMedia();
        } catch (const Exception::BaseException&) {
            ok = false;
        }
    }
    // Also runs when the open failed. The source is closed and deselected before its file is
    // unlinked.
    ~OpenImage() {
        cdvdCloseMedia();
        isoImage.Close();
        cdvdSelectSource(CdvdSource_NoDisc);
        if (!path.empty()) unlink(path.c_str());
    }
};

void BM_IsoSourceTrackReads(benchmark::State& state) {
    OpenImage image;
    if (!image.ok) return state.SkipWithError("the image does not open");
    std::vector<u8> buffer(CdvdSectorBufferBytes);
    u32 sector = 32;
    for (auto _ : state) {
        CdvdIsoApi.readTrack(sector, CdvdMode_2048);
        CdvdIsoApi.getBuffer2(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        // Steps by one through sectors 32 to 4063: after 4063, 4032 % 4032 gives 32 again.
        sector = 32 + (sector - 31) % (ImageSectors - 64);
    }
    state.SetItemsProcessed(state.iterations());
}

void Reg(u8 reg, u8 value) {
    cdvdRegWrite8(reg, value);
}

void BM_DriveDvdReadsIntoIopRam(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count.
    static IopTestMachine machine;
    if (!machine.ok()) return state.SkipWithError("no IOP memory");
    OpenImage image;
    if (!image.ok) return state.SkipWithError("the image does not open");
    machine.Reset();
    iopCpuReset();
    const bool fast = EmuConfig.Speedhacks.fastCDVD;
    EmuConfig.Speedhacks.fastCDVD = true;
    const u32 ch3 = iopDmaChannelBase(3);
    u32 start = 32;
    for (auto _ : state) {
        iopHwReg32(0x1F8010F0) |= 1u << 15;
        iopHwReg32(ch3) = 0x10000;
        // 64 blocks of 0x204 words, which is 2064 bytes for each sector, not 2048.
        iopHwReg32(ch3 + 4) = SectorsPerRead << 16 | 0x204;
        iopHwReg32(ch3 + 8) = 0x41000200;
        const u32 params[3] = {start, SectorsPerRead, 0};
        // Eleven parameter bytes: start sector, count, and three zeros from the last word. They
        // must precede the command written to register 4.
        for (u32 i = 0; i < 11; ++i)
            Reg(0x05, reinterpret_cast<const u8*>(params)[i]);
        Reg(0x04, 0x08);
        // Jumps the IOP clock to the moment the event falls due, so no emulated waiting is timed,
        // and repeats while the event is pending again.
        while (iopRegs.eventPending & (1u << IopEventCdvdRead)) {
            iopRegs.cycle =
                iopRegs.eventStart[IopEventCdvdRead] + u32(iopRegs.eventDelta[IopEventCdvdRead]);
            iopEventTest();
        }
        // Starts run 32, 96 and so on to 3936, then return to 32.
        start = 32 + (start - 32 + SectorsPerRead) % (ImageSectors - 2 * SectorsPerRead);
    }
    EmuConfig.Speedhacks.fastCDVD = fast;
    if (cdvd.readyState != 0x4E) state.SkipWithError("the read did not complete");
    state.SetItemsProcessed(state.iterations() * SectorsPerRead);
}

BENCHMARK(BM_IsoSourceTrackReads);
BENCHMARK(BM_DriveDvdReadsIntoIopRam);

} // namespace

BENCHMARK_MAIN();
