// Host processor detection.

#include "CpuDetect.h"
#include "AddressEncoding.h"
#include "CodeBuffer.h"

#include "Utilities/Console.h"
#include "Utilities/HostSystem.h"

#include <cpuid.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <x86intrin.h>

HostCpuInfo HostCpu;
u32 MxcsrMask = 0xFFBF;
u32 MxcsrActiveEeWord = 0xFFC0;

namespace {

void HostCpuid(u32 leaf, u32 regs[4]) {
    __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
}

// Reading the frequency also stores it as the program's host tick frequency.
u64 HostCounterFrequency() {
    InitHostTickFrequency();
    return HostTickFrequency();
}

u64 HostTsc() {
    return __rdtsc();
}

u32 LowMask(const cpu_set_t& set) {
    u32 mask = 0;
    for (int cpu = 0; cpu < 32; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= 1u << cpu;
    return mask;
}

bool HostProcessAffinity(u32* processMask, u32* systemMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return false;
    *processMask = LowMask(set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    *systemMask = online >= 32 ? 0xFFFFFFFFu : online > 0 ? (1u << online) - 1 : *processMask;
    return true;
}

// The thread's full CPU set before a pin. The probe speaks in masks of CPUs 0-31, so the
// restore puts back this set: restoring the low mask alone would keep the thread, and every
// thread it starts later, off the CPUs above 31.
struct SavedThreadAffinity {
    bool Valid;
    u32 LowMask;
    cpu_set_t Set;
};
thread_local SavedThreadAffinity t_savedAffinity = {};

bool HostSetThreadAffinity(u32 mask, u32* previousMask) {
    cpu_set_t previous, wanted;
    CPU_ZERO(&previous);
    CPU_ZERO(&wanted);
    if (pthread_getaffinity_np(pthread_self(), sizeof(previous), &previous) != 0) return false;
    bool restoring = t_savedAffinity.Valid && mask == t_savedAffinity.LowMask;
    if (restoring) {
        wanted = t_savedAffinity.Set;
        t_savedAffinity.Valid = false;
    } else {
        for (int cpu = 0; cpu < 32; ++cpu)
            if (mask & (1u << cpu)) CPU_SET(cpu, &wanted);
    }
    if (pthread_setaffinity_np(pthread_self(), sizeof(wanted), &wanted) != 0) return false;
    *previousMask = LowMask(previous);
    if (!restoring) t_savedAffinity = {true, *previousMask, previous};
    return true;
}

void HostSleepMs(u32 ms) {
    usleep(ms * 1000);
}

// FXSAVE through code emitted into the detection's private page (the emitter's first
// customer at start-up). CodeWritePtr is left in the page: every code generator sets it
// before its first emit.
void EmittedFxsave(u8* area) {
    static xCodeBuffer* page = new xCodeBuffer(__pagesize);
    static u8 saveArea[512] __aligned16;
    page->SetProtection(true, false);
    CodeWritePtr = page->GetPtr();
    xWrite8(0x0F);
    xWrite8(0xAE);
    xEncodeModRmSib(xIndirectOperand(xWidthUntyped, saveArea), 0);
    xWrite8(0xC3);
    page->SetProtection(false, true);
    reinterpret_cast<void (*)()>(page->GetPtr())();
    std::memcpy(area, saveArea, sizeof(saveArea));
}

const HostCpuProbe s_hostProbe = {
    HostCpuid,           HostTickCount,         HostCounterFrequency, HostTsc,
    HostProcessAffinity, HostSetThreadAffinity, HostSleepMs,          EmittedFxsave,
};

// Packed word 1 from the leaf-1 EDX and ECX words.
u32 PackFeatures1(u32 edx, u32 ecx) {
    return (edx & 0x7F) | (((edx >> 8) & 0x3) << 7) | (((edx >> 11) & 0x1FF) << 9) |
           (((edx >> 21) & 0x3FF) << 18) | ((ecx & 1) << 28) | (((ecx >> 9) & 1) << 29) |
           (((ecx >> 19) & 1) << 30) | (((ecx >> 20) & 1) << 31);
}

// Bits 0-4 of packed word 2 from the leaf-0x80000001 EDX and ECX words.
u32 PackFeatures2(u32 edx, u32 ecx) {
    return ((edx >> 22) & 1) | (((edx >> 29) & 1) << 1) | (((edx >> 30) & 1) << 2) |
           (((edx >> 31) & 1) << 3) | (((ecx >> 6) & 1) << 4);
}

int VendorIndexOf(const char* vendor) {
    static const char* const known[2] = {"GenuineIntel", "AuthenticAMD"};
    for (int i = 0; i < 2; ++i)
        if (std::memcmp(vendor, known[i], 12) == 0) return i;
    return 2;
}

u32 MaxExtendedLeaf(const HostCpuProbe& probe) {
    u32 regs[4];
    probe.Cpuid(0x80000000u, regs);
    return regs[0];
}

} // namespace

const HostCpuProbe& HostCpuProbe::Host() {
    return s_hostProbe;
}

void HostCpuInfo::Identify(const HostCpuProbe& probe) {
    if (Identified) return;
    Identified = 1;

    u32 regs[4];
    std::memset(VendorName, 0, sizeof(VendorName));
    probe.Cpuid(0, regs);
    u32 maxLeaf = regs[0];
    std::memcpy(VendorName + 0, &regs[1], 4);
    std::memcpy(VendorName + 4, &regs[3], 4);
    std::memcpy(VendorName + 8, &regs[2], 4);
    VendorIndex = VendorIndexOf(VendorName);

    if (maxLeaf >= 1) {
        probe.Cpuid(1, regs);
        Stepping = regs[0] & 0xF;
        Model = (regs[0] >> 4) & 0xF;
        Family = (regs[0] >> 8) & 0xF;
        x86PType = (regs[0] >> 12) & 0x3;
        x86Flags[0] = regs[3];
        x86Flags[1] = regs[2];
    }

    if (MaxExtendedLeaf(probe) >= 0x80000001u) {
        probe.Cpuid(0x80000001u, regs);
        x86EFlags = regs[3];
        x86EFlags2 = regs[2];
    }

    std::memset(BrandName, 0, sizeof(BrandName));
    for (u32 i = 0; i < 3; ++i) {
        probe.Cpuid(0x80000002u + i, regs);
        std::memcpy(BrandName + 16 * i, regs, 16);
    }

    Features1.Word = PackFeatures1(x86Flags[0], x86Flags[1]);
    Features2.Word = (Features2.Word & ~0x1Fu) | PackFeatures2(x86EFlags, x86EFlags2);
}

void HostCpuInfo::Detect(const HostCpuProbe& probe) {
    Identify(probe);
    // AMD reports HTT for multi-core packages that are not hyper-threaded.
    if (MaxExtendedLeaf(probe) >= 0x80000008u && VendorIndex == 1) Features1.hasHTT = 0;
    CountLogicalCpus(probe);
}

void HostCpuInfo::CountLogicalCpus(const HostCpuProbe& probe) {
    LogicalCores = 1;
    u32 processMask, systemMask;
    // A process running only on CPUs above 31 has an empty low mask: it still has one CPU
    // (a count of 0 would size thread pools and divisions by zero).
    if (probe.GetProcessAffinity(&processMask, &systemMask) && processMask != 0)
        LogicalCores = (u32)__builtin_popcount(processMask);
}

CpuPinScope::CpuPinScope(const HostCpuProbe& probe)
    : m_probe(probe), m_pinned(false), m_previousMask(0) {
    u32 processMask, systemMask;
    if (!probe.GetProcessAffinity(&processMask, &systemMask)) return;
    int cpu = processMask ? __builtin_ctz(processMask) : 0;
    if (probe.SetThreadAffinity(1u << cpu, &m_previousMask))
        m_pinned = true;
    else
        MainConsole.WriteWarning(
            "CpuDetect: SetThreadAffinityMask failed...\n\tSystem Affinity : 0x%08x\tProcess "
            "Affinity: 0x%08x\tAttempted Thread Affinity CPU: %i",
            systemMask, processMask, cpu);
    probe.SleepMs(2);
}

CpuPinScope::~CpuPinScope() {
    u32 ignored;
    if (m_pinned) m_probe.SetThreadAffinity(m_previousMask, &ignored);
}

u64 MeasureTscTicks(u64 counterTicks, const HostCpuProbe& probe) {
    CpuPinScope pin(probe);

    // Take the TSC sample right at a counter edge.
    u64 start, t0;
    do {
        start = probe.ReadCounter();
        t0 = probe.ReadTsc();
    } while (probe.ReadCounter() == start);

    u64 now, t1;
    do {
        now = probe.ReadCounter();
        t1 = probe.ReadTsc();
    } while (now - start < counterTicks);

    u64 elapsed = now - start;
    u64 ticks = t1 - t0;
    if (elapsed == counterTicks) return ticks;
    // Scale the TSC count down to exactly counterTicks.
    long double d = (long double)ticks;
    return (u64)(d - (d / (long double)elapsed) * (long double)(elapsed - counterTicks));
}

u32 HostCpuInfo::MeasureClockSpeed(const HostCpuProbe& probe) const {
    // Read first: reading the frequency also stores the host tick frequency, TSC or not.
    s64 f = (s64)probe.CounterFrequency();
    if (!Features1.hasTSC) return 0;
    s64 perMs = f / 1000;
    if (f - perMs * 1000 < 400) return (u32)((s64)MeasureTscTicks((u64)perMs, probe) / 1000);
    return (u32)((s64)MeasureTscTicks((u64)(f / 500), probe) / 2000);
}

void HostCpuInfo::DetectMxcsrMask(const HostCpuProbe& probe) const {
    if (!Features1.hasSSE) return;
    MxcsrMask = Features1.hasSSE2 ? 0xFFFF : 0xFFBF;
    u8 area[512] __aligned16;
    std::memset(area, 0, sizeof(area));
    probe.SaveFpuState(area);
    u32 saved;
    std::memcpy(&saved, area + 28, 4); // MXCSR_MASK of the FXSAVE layout
    if (saved != 0) MxcsrMask = saved;
}

const wxChar* HostCpuInfo::GetTypeName() const {
    static const wxChar* const names[4] = {L"Standard OEM", L"Overdrive", L"Dual", L"Reserved"};
    return x86PType >= 0 && x86PType < 4 ? names[x86PType] : L"Unknown";
}

const wxChar* SseRoundModeName(int mode) {
    static const wxChar* const names[4] = {L"Nearest", L"NegativeInfinity", L"PositiveInfinity",
                                           L"Chop"};
    return mode >= 0 && mode < 4 ? names[mode] : L"Invalid";
}
