#pragma once

// A test suite over one set of the machine's real memories (TestVmMemory): reserved when
// the suite starts, since reserving and mapping them is slow, and released when it ends,
// with the hardware services left empty. Suites whose tests only read what one reset
// made take it once at the start; suites whose tests change memory reset before each
// test, at the point of their own set-up that needs it.
//
// EeGuestAccess holds the guest-side helpers of the suites that drive the DMA channels.

#include "TestVmMemory.h"

#include "HwRegs.h"
#include "MemoryTypes.h"
#include "R5900.h"

#include <gtest/gtest.h>

enum class VmSuiteReset {
    AtSuiteStart, // one memory-map reset shared by the whole suite
    ByEachTest,   // the suite's SetUp calls vm->Reset() itself
};

template <VmSuiteReset When> class VmMemorySuite : public ::testing::Test {
protected:
    static inline TestVmMemory* vm = nullptr;

    static void SetUpTestSuite() {
        vm = new TestVmMemory();
        if (When == VmSuiteReset::AtSuiteStart) vm->Reset();
    }
    static void TearDownTestSuite() {
        delete vm;
        vm = nullptr;
    }
};

struct EeGuestAccess {
    static u8* Ram(u32 addr = 0) { return GuestMemory.eeMem + EeMemOffset::MainRam + addr; }
    static u32& Reg(u32 addr) { return eeHwReg32(addr); }
    static bool Pending(u32 bit) { return (eeRegs.interrupt & (1u << bit)) != 0; }
    // Moves time to the event's due cycle and runs the real event test.
    static void RunDue(u32 bit) {
        eeRegs.cycle = eeRegs.sCycle[bit] + (u32)eeRegs.eCycle[bit];
        eeEventTest();
    }
};
