#pragma once

// The EE main memory reserve (RAM, scratchpad, ROM) committed and listening for page
// faults, made once for a test suite: for tests that need real faults on protected RAM.

#include "Memory.h"

#include "Utilities/PageFaultSource.h"

struct EeMemorySuite {
    static inline EeMainMemoryReserve* ee = nullptr;

    static void Create() {
        CreatePageFaultSource();
        ee = new EeMainMemoryReserve();
        ee->Reserve();
        // Not Reset: that also lays out the memory map and loads a BIOS image.
        ee->EnsureFaultListener();
        ee->CommitAndClear();
    }
    static void Destroy() {
        delete ee;
        ee = nullptr;
        DestroyPageFaultSource();
    }
};
