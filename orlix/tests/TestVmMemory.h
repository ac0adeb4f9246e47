#pragma once

// The virtual machine's real memories (the EE block, IOP RAM and the VU memories) for
// tests of the memory map and the units on it, with an empty ROM of the project's own as
// the configured BIOS for as long as the object lives.

#include "ConsoleCapture.h"
#include "TestRom.h"

#include "System/SysHostMemory.h"

class TestVmMemory {
public:
    TestVmMemory() : m_bios(TestRom::Image({0x00, 0x00, 0x00, 0x00})) {
        CapturedConsole quiet;
        mem.ReserveAll();
    }
    // The memory-map reset with every memory cleared.
    void Reset() {
        CapturedConsole quiet;
        mem.ResetAll();
    }

private:
    TestRom::ScopedBios m_bios; // outlives the memories, which read it at each reset

public:
    SysHostMemory mem;
};
