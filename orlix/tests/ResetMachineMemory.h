#pragma once

// A virtual machine's memories reserved and reset (the EE memory map laid out), with an
// empty ROM of our own, for suites that drive the real memory map: set up once per suite.

#include "HwServices.h"
#include "System/SysHostMemory.h"

#include "ConsoleCapture.h"
#include "TestRom.h"

class ResetMachineMemory {
public:
    static void SetUp() {
        CapturedConsole quiet;
        bios = new TestRom::ScopedBios(TestRom::Image({0x00, 0x00, 0x00, 0x00}));
        mem = new SysHostMemory();
        mem->ReserveAll();
        mem->ResetAll();
    }
    static void TearDown() {
        delete mem;
        delete bios;
        mem = nullptr;
        bios = nullptr;
        eeHwServices = {};
    }

private:
    static inline SysHostMemory* mem = nullptr;
    static inline TestRom::ScopedBios* bios = nullptr;
};
