// The formatters against the runtime library's snprintf on a typical log line and a
// disassembler-style line.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "Utilities/StringFormat.h"

namespace {

// Times the same formatting job done by the C library and by the StringFormat.h formatters, for a
// narrow log line, a wide log line, a disassembly line and a floating-point line. Both sides of a
// pair get the same arguments, so their times can be compared directly. The counter or value moves
// on after each pass to vary the input, and DoNotOptimize keeps the result from being discarded.
void Bench_Snprintf_LogLine(benchmark::State& state) {
    char buffer[256];
    int i = 0;
    for (auto _ : state) {
        std::snprintf(buffer, sizeof(buffer), "(%s) %08x: value %d of %u [%5.2s]", "Counters",
                      0x1234u + i, i, 42u, "abc");
        benchmark::DoNotOptimize(buffer);
        ++i;
    }
}
BENCHMARK(Bench_Snprintf_LogLine);

void Bench_FastFormatNarrow_LogLine(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        // Built inside the loop, so the formatter's construction and destruction count towards the
        // time, unlike the fixed buffer of the snprintf run.
        FastFormatNarrow text;
        text.Write("(%s) %08x: value %d of %u [%5.2s]", "Counters", 0x1234u + i, i, 42u, "abc");
        benchmark::DoNotOptimize(text.GetResult());
        ++i;
    }
}
BENCHMARK(Bench_FastFormatNarrow_LogLine);

void Bench_Swprintf_LogLine(benchmark::State& state) {
    wchar_t buffer[256];
    int i = 0;
    for (auto _ : state) {
        // The limit is counted in wide characters, not bytes, and wide arguments need %ls here,
        // where FastFormatWide is given plain %s.
        std::swprintf(buffer, 256, L"(%ls) %08x: value %d of %u [%5.2ls]", L"Counters", 0x1234u + i,
                      i, 42u, L"abc");
        benchmark::DoNotOptimize(buffer);
        ++i;
    }
}
BENCHMARK(Bench_Swprintf_LogLine);

void Bench_FastFormatWide_LogLine(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        FastFormatWide text;
        text.Write(L"(%s) %08x: value %d of %u [%5.2s]", L"Counters", 0x1234u + i, i, 42u, L"abc");
        benchmark::DoNotOptimize(text.GetResult());
        ++i;
    }
}
BENCHMARK(Bench_FastFormatWide_LogLine);

void Bench_Snprintf_Disasm(benchmark::State& state) {
    char buffer[128];
    int i = 0;
    for (auto _ : state) {
        // The mask keeps the offset to four hex digits: i = 65537 prints as 0x1.
        std::snprintf(buffer, sizeof(buffer), "%-7s %s, 0x%x(%s)", "lw", "t0", unsigned(i & 0xffff),
                      "sp");
        benchmark::DoNotOptimize(buffer);
        ++i;
    }
}
BENCHMARK(Bench_Snprintf_Disasm);

void Bench_StdStringFormat_Disasm(benchmark::State& state) {
    // Kept across passes, so capacity the string retains can be reused.
    std::string text;
    int i = 0;
    for (auto _ : state) {
        StdStringFormat(text, "%-7s %s, 0x%x(%s)", "lw", "t0", unsigned(i & 0xffff), "sp");
        benchmark::DoNotOptimize(text.data());
        ++i;
    }
}
BENCHMARK(Bench_StdStringFormat_Disasm);

void Bench_StdStringFormat_Float(benchmark::State& state) {
    std::string text;
    double v = 1.0;
    for (auto _ : state) {
        StdStringFormat(text, "%f %e", v, v);
        benchmark::DoNotOptimize(text.data());
        // A quarter is exact in binary, so v runs 1.0, 1.25, 1.5 without rounding drift.
        v += 0.25;
    }
}
BENCHMARK(Bench_StdStringFormat_Float);

void Bench_Snprintf_Float(benchmark::State& state) {
    char buffer[128];
    double v = 1.0;
    for (auto _ : state) {
        std::snprintf(buffer, sizeof(buffer), "%f %e", v, v);
        benchmark::DoNotOptimize(buffer);
        v += 0.25;
    }
}
BENCHMARK(Bench_Snprintf_Float);

} // namespace

BENCHMARK_MAIN();
