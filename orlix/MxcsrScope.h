#pragma once

// The host MXCSR under which the emulated floating-point units compute.
//
// The core thread runs with the guest's rounding and flush settings loaded into the host
// MXCSR. The FPU and VU results are defined for round to nearest without flush-to-zero or
// denormals-are-zero, so their arithmetic runs under that MXCSR and puts the host's back
// afterwards. Nothing is loaded when the host already matches.

#include "Utilities/Dependencies.h"

#include <xmmintrin.h>

// All exceptions masked, round to nearest, no flush-to-zero, no denormals-are-zero.
constexpr u32 NearestNoFlushMxcsr = 0x1F80;
inline const u32 kNearestNoFlushMxcsr = NearestNoFlushMxcsr;

inline bool HostMxcsrIsNearestNoFlush(u32 mxcsr) {
    return (mxcsr & ~0x3Fu) == NearestNoFlushMxcsr; // the sticky exception flags do not count
}

// For one operation computed inline. The compiler does not know that MXCSR changes
// results and moves SSE instructions across a plain _mm_setcsr (a compare was seen running
// after the restore), so the operands come out of the load and the result goes into the
// restore as asm operands: data dependencies the compiler must keep.
class NearestMxcsrScope {
public:
    NearestMxcsrScope() : m_saved(_mm_getcsr()), m_needed(!HostMxcsrIsNearestNoFlush(m_saved)) {}

    void Enter(float& a) {
        if (m_needed) asm volatile("ldmxcsr %1" : "+x"(a) : "m"(kNearestNoFlushMxcsr));
    }
    void Enter(float& a, float& b) {
        if (m_needed) asm volatile("ldmxcsr %2" : "+x"(a), "+x"(b) : "m"(kNearestNoFlushMxcsr));
    }
    void Enter(float& a, float& b, float& c) {
        if (m_needed)
            asm volatile("ldmxcsr %3" : "+x"(a), "+x"(b), "+x"(c) : "m"(kNearestNoFlushMxcsr));
    }
    void Enter(s32& a) {
        if (m_needed) asm volatile("ldmxcsr %1" : "+r"(a) : "m"(kNearestNoFlushMxcsr));
    }

    float Leave(float result) {
        if (m_needed) asm volatile("ldmxcsr %1" : "+x"(result) : "m"(m_saved));
        return result;
    }
    u32 Leave(u32 result) {
        if (m_needed) asm volatile("ldmxcsr %1" : "+r"(result) : "m"(m_saved));
        return result;
    }

private:
    u32 m_saved;
    bool m_needed;
};

// For a run of operations that read their operands from memory and store their results to
// memory (the VU bodies on their register block): entered once per run or per operation,
// never per lane. The memory clobbers keep those loads after the load of the MXCSR and
// those stores before the restore.
class ScopedNearestMxcsr {
public:
    ScopedNearestMxcsr() : m_saved(_mm_getcsr()), m_needed(!HostMxcsrIsNearestNoFlush(m_saved)) {
        if (m_needed) asm volatile("ldmxcsr %0" : : "m"(kNearestNoFlushMxcsr) : "memory");
    }
    ~ScopedNearestMxcsr() {
        if (m_needed) asm volatile("ldmxcsr %0" : : "m"(m_saved) : "memory");
    }
    ScopedNearestMxcsr(const ScopedNearestMxcsr&) = delete;
    ScopedNearestMxcsr& operator=(const ScopedNearestMxcsr&) = delete;

private:
    u32 m_saved;
    bool m_needed;
};
