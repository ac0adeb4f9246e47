// Saving and loading a full savestate (32 MB of EE memory and the rest) through an
// archive, in MB/s of state for each step: the download (the machine copied to memory,
// the only time the machine is stopped), the writer thread (compression and file output,
// with its chunk yields), and the load. The whole-machine stream into memory runs beside
// them as the reference: it is the plain copy that every step starts from.

#include "System/SaveState.h"
#include "System/States.h"
#include "System/SysHostMemory.h"

#include "Utilities/Console.h"

#include <benchmark/benchmark.h>
#include <wx/filefn.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

void NoText(const wxString&) {}
void NoColor(ConsoleColor) {}
void NoLine() {}
const ConsoleWriterTable SilentWriter = {NoText, NoText, NoColor, NoText, NoLine, NoText, 0};

// The machine, with memory that compresses about as well as a game's: runs of repeated
// words broken by varying ones.
struct BenchMachine {
    SysHostMemory memory;
    std::string folder;

    BenchMachine() {
        InstallConsoleWriter(SilentWriter);
        memory.ReserveAll();
        memory.CommitAll();
        u32 x = 12345;
        for (u32 i = 0; i < EeMemSize::MainRam; i += 4) {
            if ((i & 0x3F) == 0) x = x * 1664525u + 1013904223u;
            const u32 word = (i & 0x40) ? x : i >> 12;
            std::memcpy(GuestMemory.eeMem + i, &word, 4);
        }
        char pattern[] = "/tmp/orlix-statebench-XXXXXX";
        if (mkdtemp(pattern)) folder = pattern;
        saveStateAppSeams = {};
        saveStateAppSeams.HasActiveMachine = [] { return true; };
    }
    ~BenchMachine() {
        if (!folder.empty()) {
            wxRemoveFile(Path());
            rmdir(folder.c_str());
        }
    }
    wxString Path() const { return wxString::FromUTF8((folder + "/bench.jzq").c_str()); }
};

BenchMachine& Machine() {
    static BenchMachine machine;
    return machine;
}

s64 StateBytes(const StateMemberList& list) {
    s64 total = 0;
    for (const StateMemberRecord& record : list.records)
        total += record.size;
    return total;
}

void BM_StreamToMemory(benchmark::State& state) {
    Machine();
    VmStateBuffer buffer(L"bench");
    s64 bytes = 0;
    for (auto _ : state) {
        SaveStateWriter writer(buffer);
        writer.FreezeEverything();
        bytes += writer.Position();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_StreamToMemory)->Unit(benchmark::kMillisecond);

void BM_Download(benchmark::State& state) {
    Machine();
    StateMemberList list;
    s64 bytes = 0;
    for (auto _ : state) {
        StatesDownload(list);
        bytes += StateBytes(list);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond);

void BM_ZipAndWriterThread(benchmark::State& state) {
    BenchMachine& machine = Machine();
    auto list = std::make_shared<StateMemberList>();
    StatesDownload(*list);
    s64 bytes = 0;
    for (auto _ : state) {
        StatesZipToDisk(list, machine.Path());
        States_WaitForPendingSaves();
        bytes += StateBytes(*list);
    }
    state.SetBytesProcessed(bytes);
}
// The work runs on the writer thread: wall-clock time is what counts.
BENCHMARK(BM_ZipAndWriterThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadArchive(benchmark::State& state) {
    BenchMachine& machine = Machine();
    auto list = std::make_shared<StateMemberList>();
    StatesDownload(*list);
    StatesZipToDisk(list, machine.Path());
    States_WaitForPendingSaves();
    s64 bytes = 0;
    for (auto _ : state) {
        StatesUnzipFromDisk(machine.Path());
        bytes += StateBytes(*list);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LoadArchive)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
