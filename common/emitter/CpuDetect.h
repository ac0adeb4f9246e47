#pragma once

// Host processor detection: vendor, family and model, the CPUID feature words packed into
// the two words the whole program tests, the logical CPUs available to the process, the
// clock measured against the performance counter, and the MXCSR bits the host accepts.
// Runs once on the main thread at start-up; the record is read-only afterwards.

#include "x86types.h"

#include <wx/string.h>

// What the detection reads from the host, replaceable so that other processors, counters
// and affinity masks can be simulated. Host() is the real machine.
struct HostCpuProbe {
    void (*Cpuid)(u32 leaf, u32 regs[4]); // EAX, EBX, ECX, EDX of the leaf
    u64 (*ReadCounter)();                 // performance counter (HostTickCount)
    u64 (*CounterFrequency)();            // its ticks per second
    u64 (*ReadTsc)();
    // Affinity masks of CPUs 0-31; false when the host does not tell.
    bool (*GetProcessAffinity)(u32* processMask, u32* systemMask);
    // Pins the calling thread to the CPUs of mask; stores the previous mask. False on failure.
    bool (*SetThreadAffinity)(u32 mask, u32* previousMask);
    void (*SleepMs)(u32 ms);
    // Runs FXSAVE into a 512-byte, 16-byte aligned area.
    void (*SaveFpuState)(u8* area);

    static const HostCpuProbe& Host();
};

// Packed feature word 1: leaf-1 EDX (bits 7, 10, 20 and 31 left out), then four ECX bits.
union HostCpuFeatures1 {
    u32 Word;
    struct {
        u32 hasFPU : 1, hasVME : 1, hasDE : 1, hasPSE : 1, hasTSC : 1, hasMSR : 1, hasPAE : 1;
        u32 hasCX8 : 1, hasAPIC : 1;
        u32 hasSEP : 1, hasMTRR : 1, hasPGE : 1, hasMCA : 1, hasCMOV : 1, hasPAT : 1, hasPSE36 : 1,
            hasPSN : 1, hasCLFSH : 1;
        u32 hasDS : 1, hasACPI : 1, hasMMX : 1, hasFXSR : 1, hasSSE : 1, hasSSE2 : 1, hasSS : 1,
            hasHTT : 1, hasTM : 1, hasIA64 : 1;
        u32 hasSSE3 : 1, hasSSSE3 : 1, hasSSE41 : 1, hasSSE42 : 1;
    };
};
static_assert(sizeof(HostCpuFeatures1) == 4, "packed feature word 1 is one word");

// Packed feature word 2: bits 0-4 from leaf 0x80000001; the other bits are left as they are.
union HostCpuFeatures2 {
    u32 Word;
    struct {
        u32 hasAmdMmxExtensions : 1, hasLongMode : 1, has3DNowExtensions : 1, has3DNow : 1,
            hasSSE4a : 1;
        u32 : 27;
    };
};
static_assert(sizeof(HostCpuFeatures2) == 4, "packed feature word 2 is one word");

struct HostCpuInfo {
    u8 Identified;
    s32 VendorIndex; // 0 "GenuineIntel", 1 "AuthenticAMD", 2 any other
    s32 Family;      // leaf-1 EAX bits 8-11
    s32 Model;       // bits 4-7
    s32 x86PType;    // bits 12-13
    s32 Stepping;    // bits 0-3
    u32 x86Flags[2]; // leaf-1 EDX, ECX
    u32 x86EFlags;   // leaf 0x80000001 EDX
    u32 x86EFlags2;  // leaf 0x80000001 ECX
    char VendorName[16];
    char BrandName[50]; // 48 characters and at least two zero bytes
    HostCpuFeatures1 Features1;
    HostCpuFeatures2 Features2;
    u32 Speed; // not filled by the detection
    u32 LogicalCores;

    // Fills the record from CPUID once.
    void Identify(const HostCpuProbe& probe = HostCpuProbe::Host());
    // Identify, the AMD hyper-threading quirk, then the logical CPU count.
    void Detect(const HostCpuProbe& probe = HostCpuProbe::Host());
    void CountLogicalCpus(const HostCpuProbe& probe = HostCpuProbe::Host());
    // The clock in MHz measured against the counter; 0 without TSC.
    u32 MeasureClockSpeed(const HostCpuProbe& probe = HostCpuProbe::Host()) const;
    // Sets MxcsrMask (nothing without SSE).
    void DetectMxcsrMask(const HostCpuProbe& probe = HostCpuProbe::Host()) const;

    const wxChar* GetTypeName() const;
};

extern HostCpuInfo HostCpu;

// The MXCSR bits the host accepts.
extern u32 MxcsrMask;

// TSC ticks elapsed over counterTicks performance-counter ticks, with the calling thread
// pinned to the first CPU of the process for the measurement.
u64 MeasureTscTicks(u64 counterTicks, const HostCpuProbe& probe = HostCpuProbe::Host());

// Pins the calling thread to the lowest CPU of the process affinity for its lifetime.
class CpuPinScope {
public:
    explicit CpuPinScope(const HostCpuProbe& probe = HostCpuProbe::Host());
    virtual ~CpuPinScope();

    bool IsPinned() const { return m_pinned; }
    DeclareNoncopyableObject(CpuPinScope);

private:
    const HostCpuProbe& m_probe;
    bool m_pinned;
    u32 m_previousMask;
};

// "Nearest", "NegativeInfinity", "PositiveInfinity", "Chop"; "Invalid" otherwise.
const wxChar* SseRoundModeName(int mode);

// Operations on an MXCSR word held by the caller.
inline u32 MxcsrApplyMask(u32 mxcsr) {
    return mxcsr & MxcsrMask;
}
inline u32 MxcsrMaskAllExceptions(u32 mxcsr) {
    return mxcsr | 0x1F80;
}
inline u32 MxcsrClearExceptionFlags(u32 mxcsr) {
    return mxcsr & ~0x3Fu;
}
inline u32 MxcsrSetRoundMode(u32 mxcsr, u32 mode) {
    return (mxcsr & ~0x6000u) | ((mode & 3) << 13);
}

// The active EE MXCSR word. The core's settings code stores it here when it applies the
// EE word (it lives below the core so that the emitter library needs nothing above it).
extern u32 MxcsrActiveEeWord;
// Bits 13-14 of the active EE MXCSR word.
inline u32 MxcsrGetEeRoundMode() {
    return (MxcsrActiveEeWord >> 13) & 3;
}
