// Host CPU detection: the real host against /proc/cpuinfo, nproc and taskset, and simulated
// processors, counters and affinity masks for the vendor and frequency cases.

#include "emitter/CpuDetect.h"
#include "EmitterTestSupport.h"

#include "Utilities/Console.h"

#include "CapturedConsole.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cerrno>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <set>

using namespace EmitterTest;

namespace {

// While set, the host refuses to make pages executable (as a hardened kernel may).
bool g_refuseExecutablePages = false;

} // namespace

// Takes the place of the C library's mprotect in this test program.
extern "C" int mprotect(void* addr, size_t len, int prot) {
    using MprotectFn = int (*)(void*, size_t, int);
    // RTLD_NEXT finds the definition that follows this program in the search order. Calling
    // mprotect by name would come straight back into this function.
    static const MprotectFn real = reinterpret_cast<MprotectFn>(dlsym(RTLD_NEXT, "mprotect"));
    // Only requests that include PROT_EXEC are refused, so a page can still be made writable while
    // the flag is set.
    if (g_refuseExecutablePages && (prot & PROT_EXEC)) {
        errno = EACCES;
        return -1;
    }
    return real(addr, len, prot);
}

namespace {

// ---- the real host ----

std::map<std::string, std::string> CpuInfoFields() {
    std::map<std::string, std::string> fields;
    std::istringstream in(ReadFile("/proc/cpuinfo"));
    std::string line;
    // The kernel puts a blank line between processors, so reading stops after the first one's
    // record.
    while (std::getline(in, line) && !line.empty()) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Cuts the tabs before the colon: in "model name\t:" the colon is at 11, the last
        // character that is not blank at 9, and the key is the first 10 characters.
        std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        // Skips the colon and the space after it. A line ending at the colon has no position colon
        // + 2, and substr would throw there, so it gets an empty value.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        fields[key] = value;
    }
    return fields;
}

// Splitting into whole words keeps "sse" from being found inside "ssse3". Without a flags line the
// set is empty.
std::set<std::string> CpuInfoFlags() {
    std::set<std::string> flags;
    std::istringstream words(CpuInfoFields()["flags"]);
    std::string w;
    while (words >> w)
        flags.insert(w);
    return flags;
}

// The record starts zeroed because Detect leaves bits 5-31 of Features2.Word as it finds them.
HostCpuInfo DetectHost() {
    HostCpuInfo info{};
    info.Detect();
    return info;
}

// Strips spaces only, and returns an empty string for input that is empty or all spaces. Needed on
// both sides because the brand string may be padded.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

} // namespace

TEST(EmitterCpuDetect, HostRecordMatchesProcCpuinfo) {
    HostCpuInfo cpu = DetectHost();
    std::map<std::string, std::string> fields = CpuInfoFields();
    std::set<std::string> flags = CpuInfoFlags();
    EXPECT_EQ(fields["vendor_id"], std::string(cpu.VendorName));
    EXPECT_EQ(Trim(fields["model name"]), Trim(cpu.BrandName));
    int expectedVendor = fields["vendor_id"] == "GenuineIntel"   ? 0
                         : fields["vendor_id"] == "AuthenticAMD" ? 1
                                                                 : 2;
    EXPECT_EQ(expectedVendor, cpu.VendorIndex);
    EXPECT_EQ(std::stoi(fields["stepping"]), cpu.Stepping);
    int family = std::stoi(fields["cpu family"]);
    if (family < 15) {
        EXPECT_EQ(family, cpu.Family);
    } else {
        EXPECT_EQ(15, cpu.Family); // the base family only; the extended family is not added
    }
    // For family 6 and from 15 up the kernel merges the extended model bits into its number, so it
    // cannot be compared with the base model: 0x5E there is 0xE here.
    if (family != 6 && family < 15) {
        EXPECT_EQ(std::stoi(fields["model"]), cpu.Model);
    }
    // Pairs the kernel's flag names with the record's bits; "pni" is its name for SSE3 and "lm"
    // for long mode. The check runs both ways, so a bit set without the kernel's flag fails too.
    struct Flag {
        const char* name;
        u32 present; // a bit-field value
    } table[] = {
        {"fpu", cpu.Features1.hasFPU},       {"tsc", cpu.Features1.hasTSC},
        {"cx8", cpu.Features1.hasCX8},       {"cmov", cpu.Features1.hasCMOV},
        {"clflush", cpu.Features1.hasCLFSH}, {"mmx", cpu.Features1.hasMMX},
        {"fxsr", cpu.Features1.hasFXSR},     {"sse", cpu.Features1.hasSSE},
        {"sse2", cpu.Features1.hasSSE2},     {"pni", cpu.Features1.hasSSE3},
        {"ssse3", cpu.Features1.hasSSSE3},   {"sse4_1", cpu.Features1.hasSSE41},
        {"sse4_2", cpu.Features1.hasSSE42},  {"mmxext", cpu.Features2.hasAmdMmxExtensions},
        {"3dnow", cpu.Features2.has3DNow},   {"3dnowext", cpu.Features2.has3DNowExtensions},
        {"sse4a", cpu.Features2.hasSSE4a},   {"lm", cpu.Features2.hasLongMode},
    };
    for (const Flag& f : table)
        EXPECT_EQ(flags.count(f.name) != 0, f.present != 0) << f.name;
    // AMD is left out because detection may clear the HTT bit there, as the simulated vendor rows
    // show.
    if (cpu.VendorIndex != 1) {
        EXPECT_EQ(flags.count("ht") != 0, (bool)cpu.Features1.hasHTT);
    }
    // Start-up needs these.
    EXPECT_TRUE(cpu.Features1.hasMMX && cpu.Features1.hasSSE);
}

TEST(EmitterCpuDetect, LogicalCountIsTheProcessAffinity) {
    // Set only in the child process that the taskset test starts; it carries the count that the
    // restricted affinity should give.
    const char* expected = getenv("ORLIX_EXPECT_LOGICAL_CPUS");
    HostCpuInfo cpu = DetectHost();
    if (expected) {
        // Re-run under taskset by the test below.
        EXPECT_EQ((u32)atoi(expected), cpu.LogicalCores);
        return;
    }
    u32 nproc = (u32)std::stoul(RunTool("nproc"));
    // The probe's masks have 32 bits, so a host with 64 usable CPUs is expected to report 32.
    EXPECT_EQ(nproc < 32 ? nproc : 32u, cpu.LogicalCores);
}

// Runs this same executable again through /proc/<pid>/exe. The mask 0xC is binary 1100, CPUs 2 and
// 3, hence the expected count of two.
TEST(EmitterCpuDetect, LogicalCountUnderTasksetIsTwo) {
    if (getenv("ORLIX_EXPECT_LOGICAL_CPUS")) GTEST_SKIP();
    if (std::stoul(RunTool("nproc --all")) < 4) GTEST_SKIP() << "needs CPUs 2 and 3";
    int status = 0;
    std::string out =
        RunTool("env ORLIX_EXPECT_LOGICAL_CPUS=2 taskset 0xC /proc/" + std::to_string(getpid()) +
                    "/exe --gtest_filter=EmitterCpuDetect.LogicalCountIsTheProcessAffinity 2>&1",
                &status);
    EXPECT_EQ(0, status) << out;
    // A filter that matches no test can also exit with status 0, so the output must show that one
    // test really ran.
    EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
}

// The real pin holds the thread on one CPU of the process and then gives back the thread's
// whole CPU set, CPUs above 31 included (the probe's masks cover CPUs 0-31 only).
TEST(EmitterCpuDetect, HostPinRestoresTheWholeThreadAffinity) {
    cpu_set_t before, during, after;
    ASSERT_EQ(0, pthread_getaffinity_np(pthread_self(), sizeof(before), &before));
    {
        // The destructor at the end of this block gives the affinity back, so the final mask has
        // to be read after it.
        CpuPinScope pin;
        ASSERT_EQ(0, pthread_getaffinity_np(pthread_self(), sizeof(during), &during));
        // Pinning may be refused by the host; then only the restoration is checked.
        if (pin.IsPinned()) {
            EXPECT_EQ(1, CPU_COUNT(&during));
        }
    }
    ASSERT_EQ(0, pthread_getaffinity_np(pthread_self(), sizeof(after), &after));
    EXPECT_TRUE(CPU_EQUAL(&before, &after)) << CPU_COUNT(&before) << " " << CPU_COUNT(&after);
}

TEST(EmitterCpuDetect, HostClockAndMxcsrMask) {
    HostCpuInfo cpu = DetectHost();
    u32 mhz = cpu.MeasureClockSpeed();
    EXPECT_GT(mhz, 200u);
    EXPECT_LT(mhz, 10000u);

    // MxcsrMask is global and is overwritten by the detection, so it is put back at the end for
    // the tests that follow.
    u32 saved = MxcsrMask;
    cpu.DetectMxcsrMask();
    // FXSAVE writes 512 bytes and faults on an address that is not 16-byte aligned. The MXCSR mask
    // is the dword at offset 28.
    alignas(16) u8 area[512] = {};
    asm volatile("fxsave %0" : "=m"(area));
    u32 hostMask;
    std::memcpy(&hostMask, area + 28, 4);
    EXPECT_EQ(hostMask ? hostMask : 0xFFFFu, MxcsrMask);
    MxcsrMask = saved;
}

// ---- simulated hosts ----

namespace {

// The state behind kFakeProbe: the probe functions read their answers from it and record in it
// what was asked of them. The defaults describe a host with four CPUs and working pinning.
struct FakeHost {
    std::map<u32, std::array<u32, 4>> leaves; // EAX, EBX, ECX, EDX
    u64 frequency = 1000000000ull;
    u64 counter = 0;
    // Ticks added by each counter read, so simulated time passes only when the code under test
    // looks at the counter.
    u64 counterStep = 1;
    // Ties the simulated TSC to the counter, which makes the measured clock exactly predictable.
    u64 tscPerTick = 1000;
    u64 counterReads = 0;
    u32 frequencyReads = 0;
    bool affinityKnown = true;
    u32 processMask = 0xF;
    bool pinWorks = true;
    std::vector<u32> pinRequests;
    u32 threadMask = 0xF;
    u32 sleeps = 0;
    u32 fxsaveMask = 0;
};
// Global because the probe's functions are lambdas without captures and can reach the state no
// other way.
FakeHost g_fake;

// Initialised by position, so the order of the lambdas must follow the members of HostCpuProbe.
const HostCpuProbe kFakeProbe = {
    [](u32 leaf, u32 regs[4]) {
        // A leaf that was not set up answers with four zero registers.
        auto it = g_fake.leaves.find(leaf);
        for (int i = 0; i < 4; ++i)
            regs[i] = it == g_fake.leaves.end() ? 0 : it->second[i];
    },
    [] {
        ++g_fake.counterReads;
        // Advances before returning: from 0 with a step of 1, the first read gives 1.
        return g_fake.counter += g_fake.counterStep;
    },
    [] {
        ++g_fake.frequencyReads;
        return g_fake.frequency;
    },
    [] { return g_fake.counter * g_fake.tscPerTick; },
    [](u32* process, u32* system) {
        *process = g_fake.processMask;
        *system = 0xFF;
        return g_fake.affinityKnown;
    },
    [](u32 mask, u32* previous) {
        // Recorded before the failure check, so refused requests count as well. A refusal leaves
        // the thread mask and the caller's previous mask untouched.
        g_fake.pinRequests.push_back(mask);
        if (!g_fake.pinWorks) return false;
        *previous = g_fake.threadMask;
        g_fake.threadMask = mask;
        return true;
    },
    [](u32) { ++g_fake.sleeps; },
    [](u8* area) { std::memcpy(area + 28, &g_fake.fxsaveMask, 4); },
};

// CPUID returns the vendor text in EBX, EDX, ECX, while the leaves are stored as EAX, EBX, ECX,
// EDX; therefore the third word comes before the second. For "GenuineIntel", ECX holds "ntel" and
// EDX "ineI". The text must have 12 characters.
void SetVendor(const char* vendor, u32 maxLeaf) {
    u32 w[3];
    std::memcpy(w, vendor, 12);
    g_fake.leaves[0] = {maxLeaf, w[0], w[2], w[1]};
}

// A processor with the given vendor, standard and extended maxima and leaf-1 words.
void SimulateCpu(const char* vendor, u32 maxLeaf, u32 maxExtLeaf, u32 eax1, u32 edx1, u32 ecx1) {
    // Resets everything, so a test has to set its frequency, masks or counter step after this
    // call.
    g_fake = FakeHost();
    SetVendor(vendor, maxLeaf);
    g_fake.leaves[1] = {eax1, 0, ecx1, edx1};
    g_fake.leaves[0x80000000u] = {maxExtLeaf, 0, 0, 0};
    g_fake.leaves[0x80000001u] = {0, 0, 0x40, 0xC0400000u}; // SSE4a; MMX ext, 3DNow!, 3DNow! ext
    // 47 characters and a terminator make 48 bytes, exactly the three 16-byte leaves copied below.
    const char brand[49] = "Simulated Processor Model 1234 @ 2.00GHz       ";
    for (u32 i = 0; i < 3; ++i) {
        std::array<u32, 4> regs;
        std::memcpy(regs.data(), brand + 16 * i, 16);
        g_fake.leaves[0x80000002u + i] = regs;
    }
}

HostCpuInfo DetectFake() {
    HostCpuInfo info{};
    info.Detect(kFakeProbe);
    return info;
}

const u32 kHttBit = 1u << 28; // leaf-1 EDX HTT

} // namespace

// With the extended maximum at 0x80000008 the AMD row loses its HTT bit, and at 0x80000007 it
// keeps it. "AuthenticAMX" differs in the last letter only, so a comparison of just the first
// words would fail.
TEST(EmitterCpuDetect, VendorsAndTheAmdHyperThreadingQuirk) {
    struct Row {
        const char* vendor;
        u32 maxExtLeaf;
        int vendorIndex;
        bool htt;
    } rows[] = {
        {"GenuineIntel", 0x80000008u, 0, true}, {"AuthenticAMD", 0x80000008u, 1, false},
        {"AuthenticAMD", 0x80000007u, 1, true}, {"CentaurHauls", 0x80000008u, 2, true},
        {"AuthenticAMX", 0x80000008u, 2, true},
    };
    for (const Row& row : rows) {
        // 0x2A5B splits into type 2, family 0xA, model 5 and stepping 0xB, from the high nibble to
        // the low one.
        SimulateCpu(row.vendor, 1, row.maxExtLeaf, 0x00002A5B, kHttBit | (1u << 23), 0);
        HostCpuInfo cpu = DetectFake();
        EXPECT_EQ(row.vendorIndex, cpu.VendorIndex) << row.vendor;
        EXPECT_EQ(row.htt, (bool)cpu.Features1.hasHTT)
            << row.vendor << " " << std::hex << row.maxExtLeaf;
        EXPECT_STREQ(row.vendor, cpu.VendorName);
        EXPECT_EQ(0xB, cpu.Stepping);
        EXPECT_EQ(0x5, cpu.Model);
        EXPECT_EQ(0xA, cpu.Family);
        EXPECT_EQ(2, cpu.x86PType);
        EXPECT_STREQ(L"Dual", cpu.GetTypeName());
        EXPECT_STREQ("Simulated Processor Model 1234 @ 2.00GHz       ", cpu.BrandName);
        // The text fills 48 bytes, so the two bytes after it must be zero for the name to be
        // terminated whatever the leaves hold.
        EXPECT_EQ(0, cpu.BrandName[48]);
        EXPECT_EQ(0, cpu.BrandName[49]);
    }
}

TEST(EmitterCpuDetect, WithoutStandardLeavesOnlyVendorAndBrandAreRead) {
    // Leaf 1 is filled with ones although the maximum is 0, so reading it by mistake would show in
    // the fields below.
    SimulateCpu("GenuineIntel", 0, 0, 0x00003FFF, 0xFFFFFFFF, 0xFFFFFFFF);
    HostCpuInfo cpu = DetectFake();
    EXPECT_EQ(0, cpu.Family);
    EXPECT_EQ(0, cpu.Model);
    EXPECT_EQ(0, cpu.Stepping);
    EXPECT_EQ(0, cpu.x86PType);
    EXPECT_EQ(0u, cpu.x86Flags[0]);
    EXPECT_EQ(0u, cpu.x86Flags[1]);
    EXPECT_EQ(0u, cpu.x86EFlags); // extended maximum 0: leaf 0x80000001 not read
    EXPECT_STREQ("GenuineIntel", cpu.VendorName);
    EXPECT_STREQ("Simulated Processor Model 1234 @ 2.00GHz       ", cpu.BrandName);
    // Identification runs once.
    SimulateCpu("AuthenticAMD", 1, 0, 0, 0, 0);
    cpu.Identify(kFakeProbe);
    EXPECT_STREQ("GenuineIntel", cpu.VendorName);
}

TEST(EmitterCpuDetect, FeatureWordsArePackedAsTabled) {
    // {leaf-1 EDX, leaf-1 ECX, packed word 1}
    const u32 rows[][3] = {
        {0xFFFFFFFFu, 0x00180201u, 0xFFFFFFFFu},
        {0x80100480u, 0xFFE7FDFEu, 0x00000000u}, // EDX bits 7, 10, 20, 31 are not carried
        {1u << 23, 0, 1u << 20},                 // MMX
        {1u << 25, 0, 1u << 22},                 // SSE
        {1u << 26, 0, 1u << 23},                 // SSE2
        {1u << 4, 0, 1u << 4},                   // TSC
        {1u << 9, 0, 1u << 8},                   // APIC
        {1u << 11, 0, 1u << 9},                  // SEP
        {1u << 21, 0, 1u << 18},                 // DS
        {0, 1u << 0, 1u << 28},                  // SSE3
        {0, 1u << 9, 1u << 29},                  // SSSE3
        {0, 1u << 19, 1u << 30},                 // SSE4.1
        {0, 1u << 20, 1u << 31},                 // SSE4.2
    };
    for (const auto& row : rows) {
        // Dropping four EDX bits closes the gaps: bit 9 moves to 8, bit 11 to 9 and bit 23 to 20.
        // The remaining 28 bits fill 0-27, and four ECX bits follow at 28-31.
        SimulateCpu("GenuineIntel", 1, 0x80000001u, 0, row[0], row[1]);
        HostCpuInfo cpu = DetectFake();
        EXPECT_EQ(row[2], cpu.Features1.Word) << std::hex << row[0] << " " << row[1];
        EXPECT_EQ(row[0], cpu.x86Flags[0]);
        EXPECT_EQ(row[1], cpu.x86Flags[1]);
    }
    SimulateCpu("AuthenticAMD", 1, 0x80000001u, 0, 0, 0);
    HostCpuInfo cpu{};
    cpu.Features2.Word = 0xFFFFFFE0u; // bits 5-31 keep what they hold
    cpu.Detect(kFakeProbe);
    // 0x1D is binary 11101: the clear bit 1 is long mode, which the simulated extended leaf does
    // not report.
    EXPECT_EQ(0xFFFFFFE0u | 0x1Du, cpu.Features2.Word); // everything but long mode
    EXPECT_TRUE(cpu.Features2.has3DNow);
    EXPECT_FALSE(cpu.Features2.hasLongMode);
}

TEST(EmitterCpuDetect, ClockMeasurementSpansTheCounterTicksOfTheFrequency) {
    struct Row {
        u64 frequency;
        u64 spannedTicks;
        u32 mhz; // TSC runs 1000 ticks per counter tick
    } rows[] = {
        {3579545, 7159, 3579},    // remainder 545: two milliseconds, / 2000
        {14318180, 14318, 14318}, // remainder 180: one millisecond, / 1000
        {1000000000, 1000000, 1000000},
    };
    for (const Row& row : rows) {
        SimulateCpu("GenuineIntel", 1, 0, 0, 1u << 4, 0);
        HostCpuInfo cpu = DetectFake();
        g_fake.frequency = row.frequency;
        g_fake.counter = 0;
        // At 3579545 Hz two milliseconds are 7159 ticks, or 7159000 TSC ticks; divided by 2000
        // that is 3579 after truncation.
        EXPECT_EQ(row.mhz, cpu.MeasureClockSpeed(kFakeProbe)) << row.frequency;
        // The counter moves one tick per read: two reads find the edge (start, start + 1),
        // then the loop reads on up to start + span.
        EXPECT_EQ(row.spannedTicks + 1, g_fake.counterReads) << row.frequency;
    }
    // An overshooting counter: the TSC count is scaled down to exactly the asked span.
    SimulateCpu("GenuineIntel", 1, 0, 0, 1u << 4, 0);
    g_fake.counterStep = 3;
    // The reads give 3 and 6, so the span starts at 6 and must reach 16. The reads 9, 12 and 15
    // fall short and 18 ends it; 12000 * 10 / 12 is 10000.
    EXPECT_EQ(10000u, MeasureTscTicks(10, kFakeProbe)); // elapsed 12 ticks, 12000 TSC ticks

    SimulateCpu("GenuineIntel", 1, 0, 0, 0, 0); // no TSC
    HostCpuInfo cpu = DetectFake();
    g_fake.counterReads = 0;
    EXPECT_EQ(0u, cpu.MeasureClockSpeed(kFakeProbe));
    EXPECT_EQ(0u, g_fake.counterReads);
    // The frequency is still read: that read is what stores the host tick frequency.
    EXPECT_EQ(1u, g_fake.frequencyReads);
}

TEST(EmitterCpuDetect, PinningUsesTheLowestProcessCpuAndRestoresTheMask) {
    SimulateCpu("GenuineIntel", 1, 0, 0, 1u << 4, 0);
    // The lowest set bit of 0xC is bit 2, so the pin has to ask for mask 0x4, which is CPU 2.
    g_fake.processMask = 0xC;
    g_fake.threadMask = 0xC;
    HostCpuInfo cpu = DetectFake();
    EXPECT_EQ(2u, cpu.LogicalCores);
    {
        CpuPinScope pin(kFakeProbe);
        EXPECT_TRUE(pin.IsPinned());
        EXPECT_EQ(0x4u, g_fake.threadMask);
        EXPECT_EQ(1u, g_fake.sleeps);
    }
    EXPECT_EQ(0xCu, g_fake.threadMask);

    // A failed pin is reported and the measurement runs unpinned.
    g_fake.pinWorks = false;
    g_fake.pinRequests.clear();
    std::string text;
    {
        // The writer lambda captures nothing, so it reaches the local text through a static
        // pointer.
        static std::string* s_text;
        s_text = &text;
        ConsoleWriterTable previous = GetInstalledConsoleWriter();
        // Starts from the installed table so that the entries not replaced here keep working.
        ConsoleWriterTable capture = previous;
        capture.WriteTextLine = [](const wxString& t) { *s_text += t.ToStdString(); };
        capture.SetColor = [](ConsoleColor) {};
        InstallConsoleWriter(capture);
        CpuPinScope pin(kFakeProbe);
        EXPECT_FALSE(pin.IsPinned());
        // Has to come before text goes out of scope, because the capturing writer still points at
        // it.
        InstallConsoleWriter(previous);
    }
    EXPECT_NE(std::string::npos, text.find("CpuDetect: SetThreadAffinityMask failed...")) << text;
    EXPECT_NE(std::string::npos, text.find("Process Affinity: 0x0000000c")) << text;
    EXPECT_NE(std::string::npos, text.find("Attempted Thread Affinity CPU: 2")) << text;
    // Just the failed attempt: after a pin that did not take, the destructor must not ask for a
    // mask to be restored.
    EXPECT_EQ(1u, g_fake.pinRequests.size());

    // Only CPUs above 31: still one CPU.
    g_fake.processMask = 0;
    cpu.CountLogicalCpus(kFakeProbe);
    EXPECT_EQ(1u, cpu.LogicalCores);

    // Without the process mask: one CPU, nothing pinned, no sleep.
    g_fake.affinityKnown = false;
    g_fake.sleeps = 0;
    cpu.CountLogicalCpus(kFakeProbe);
    EXPECT_EQ(1u, cpu.LogicalCores);
    CpuPinScope none(kFakeProbe);
    EXPECT_FALSE(none.IsPinned());
    EXPECT_EQ(0u, g_fake.sleeps);
}

TEST(EmitterCpuDetect, MxcsrMaskFollowsTheFeaturesAndTheSavedImage) {
    struct Row {
        u32 edx1;
        u32 fxsaveMask;
        u32 expected;
    } rows[] = {
        {1u << 25, 0, 0xFFBF},                         // SSE only, image mask 0
        {(1u << 25) | (1u << 26), 0, 0xFFFF},          // SSE2
        {(1u << 25) | (1u << 26), 0x0000FFBF, 0xFFBF}, // the saved mask wins
        {0, 0x1234, 0x5555},                           // no SSE: unchanged
    };
    u32 saved = MxcsrMask;
    for (const Row& row : rows) {
        SimulateCpu("GenuineIntel", 1, 0, 0, row.edx1, 0);
        g_fake.fxsaveMask = row.fxsaveMask;
        HostCpuInfo cpu = DetectFake();
        // A marker value, so the row without SSE can show that the mask is left alone.
        MxcsrMask = 0x5555;
        cpu.DetectMxcsrMask(kFakeProbe);
        EXPECT_EQ(row.expected, MxcsrMask) << std::hex << row.edx1;
    }
    MxcsrMask = 0xFFBF;
    // Bit 6 is the one missing from 0xFFBF, so 0xFFC0 becomes 0xFF80.
    EXPECT_EQ(0xFF80u & 0xFFBF, MxcsrApplyMask(0xFFC0));
    MxcsrMask = saved;
    EXPECT_EQ(0x1F80u, MxcsrMaskAllExceptions(0));
    EXPECT_EQ(0x1F80u, MxcsrClearExceptionFlags(0x1FBF));
    // The rounding mode sits in bits 13-14: 3 << 13 is 0x6000, added to 0x1F80. The next line
    // shows that the old mode is replaced, not combined: 0x7F80 with mode 1 becomes 0x3F80.
    EXPECT_EQ(0x7F80u, MxcsrSetRoundMode(0x1F80, 3));
    EXPECT_EQ(0x3F80u, MxcsrSetRoundMode(0x7F80, 1));
    u32 active = MxcsrActiveEeWord;
    // 0x5F80 has bit 14 set and bit 13 clear, which reads as mode 2.
    MxcsrActiveEeWord = 0x5F80;
    EXPECT_EQ(2u, MxcsrGetEeRoundMode());
    MxcsrActiveEeWord = active;
}

// The MXCSR probe runs emitted code: when its page cannot become executable the detection
// reports the protection failure and throws, instead of calling into the page and crashing;
// once the host allows it again, the probe works.
TEST(EmitterCpuDetect, MxcsrProbeFailsCleanlyWhenItsPageCannotBecomeExecutable) {
    HostCpuInfo cpu = DetectHost();
    if (!cpu.Features1.hasSSE) GTEST_SKIP() << "no SSE: the probe does not run";
    const u32 saved = MxcsrMask;
    cpu.DetectMxcsrMask(); // the probe's page exists from here on
    const u32 hostMask = MxcsrMask;
    // The second round shows that a failure followed by a recovery leaves the probe able to fail
    // and recover again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            CapturedConsole console;
            // Set only around the one call and cleared before the console is checked, so no other
            // code meets the refusal.
            g_refuseExecutablePages = true;
            EXPECT_THROW(cpu.DetectMxcsrMask(), Exception::RuntimeError);
            g_refuseExecutablePages = false;
            EXPECT_TRUE(console.Has(L"VirtualProtect failed @ ")) << console.Text();
        }
        // Cleared so that the comparison cannot pass on a value left from the earlier detection.
        MxcsrMask = 0;
        cpu.DetectMxcsrMask();
        EXPECT_EQ(hostMask, MxcsrMask);
    }
    MxcsrMask = saved;
}

TEST(EmitterCpuDetect, TypeAndRoundModeNames) {
    const wxChar* types[] = {L"Standard OEM", L"Overdrive", L"Dual", L"Reserved", L"Unknown"};
    const wxChar* modes[] = {L"Nearest", L"NegativeInfinity", L"PositiveInfinity", L"Chop",
                             L"Invalid"};
    // Index 4 is just past the four real values of both fields and has to give the fallback names;
    // -1 below checks the other side.
    for (int i = 0; i < 5; ++i) {
        HostCpuInfo cpu{};
        cpu.x86PType = i;
        EXPECT_STREQ(types[i], cpu.GetTypeName());
        EXPECT_STREQ(modes[i], SseRoundModeName(i));
    }
    EXPECT_STREQ(L"Invalid", SseRoundModeName(-1));
}
