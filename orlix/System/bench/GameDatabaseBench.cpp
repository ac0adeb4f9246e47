// Loading "GameIndex.dbf", which happens on every start: a generated database of 10,000
// records in the shape of the real file (serial, name, region, compatibility, a few game
// fixes, a patch block in every tenth record), in records per second. The reference run
// beside it only reads the same file's lines, so the ratio shows what parsing and the
// dictionary add to the plain text reading.

#include "System/GameDatabase.h"

#include "Utilities/Console.h"
#include "Utilities/StreamWrappers.h"

#include <benchmark/benchmark.h>
#include <wx/wfstream.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

const int RecordCount = 10000;

void NoText(const wxString&) {}
void NoColor(ConsoleColor) {}
void NoLine() {}
const ConsoleWriterTable SilentWriter = {NoText, NoText, NoColor, NoText, NoLine, NoText, 0};

// The generated file, written once and removed at exit.
struct GeneratedDatabase {
    std::string path;

    GeneratedDatabase() {
        char pattern[] = "/tmp/orlix-gamedb-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) return;
        close(fd);
        path = pattern;
        std::string text = "-- Generated game database\n; for the loading benchmark\n\n";
        for (int i = 0; i < RecordCount; ++i) {
            char record[512];
            std::snprintf(record, sizeof(record),
                          "Serial = SLUS-%05d\nName   = Generated Game Number %d\n"
                          "Region = NTSC-U\nCompat = %d\neeRoundMode = 1\nvuClampMode = 2\n",
                          i, i, i % 6);
            text += record;
            if (i % 10 == 0)
                text += "[patches = 1a2b3c4d]\n  comment=Generated patch\n"
                        "  patch=1,EE,0012A0B4,word,0000000A\n[/patches]\n";
            text += "---------------------------------------------\n";
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) path.clear();
        if (f) std::fclose(f);
    }
    ~GeneratedDatabase() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

const GeneratedDatabase& Database(benchmark::State& state) {
    static GeneratedDatabase db;
    if (db.path.empty()) state.SkipWithError("the generated database could not be written");
    return db;
}

void BM_GameDatabaseLoad(benchmark::State& state) {
    const GeneratedDatabase& file = Database(state);
    if (file.path.empty()) return;
    const wxString path = wxString::FromUTF8(file.path.c_str());
    InstallConsoleWriter(SilentWriter);
    for (auto _ : state) {
        GameIndexDatabase db;
        db.LoadFromFile(path);
        benchmark::DoNotOptimize(db.GetGameCount());
    }
    state.SetItemsProcessed(state.iterations() * RecordCount);
}
BENCHMARK(BM_GameDatabaseLoad)->Unit(benchmark::kMillisecond);

void BM_GameDatabaseReadLinesOnly(benchmark::State& state) {
    const GeneratedDatabase& file = Database(state);
    if (file.path.empty()) return;
    const wxString path = wxString::FromUTF8(file.path.c_str());
    for (auto _ : state) {
        wxFFileInputStream input(path, L"rb");
        wxString line;
        size_t chars = 0;
        while (!input.Eof()) {
            ReadLine(input, line);
            chars += line.length();
        }
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * RecordCount);
}
BENCHMARK(BM_GameDatabaseReadLinesOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
