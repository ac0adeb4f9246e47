#pragma once

// The DMA channels on the real machine pieces: the EE memory block, the VU memories and
// the memory-map reset (reserved once per test program, reset before every test), the
// real hardware-register pages and the real event test with the event state cleared.
// Guest helpers write RAM, the scratchpad and registers, and canaries guard the areas
// next to the one a test copies into.

#include "ConsoleCapture.h"
#include "EeTestMachine.h"
#include "TestVmMemory.h"
#include "VmMemorySuite.h"

#include "Dmac.h"
#include "MemoryTypes.h"
#include "R5900.h"
#include "Spr.h"
#include "System/Config.h"
#include "VuRegs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The machine's reset before each test, also for programs that drive the channels outside
// a test (benchmarks): the machine's own map first, then the real one, which wins.
inline void DmaMachineReset(EeTestMachine& machine, TestVmMemory& vm) {
    machine.Reset();
    vm.Reset();
    dmacReset();
    sprDmaReset();
    eeRegs.cycle = 1000;
    eeNextEventCycle = 1000 + EeEventTestMaxDelta;
}

class DmaMachineTest : public VmMemorySuite<VmSuiteReset::ByEachTest>, public EeGuestAccess {
protected:
    // Tests that run a table of cases call it again before each case.
    void SetUp() override {
        savedGamefixes = EmuConfig.Gamefixes;
        DmaMachineReset(machine, *vm);
        ASSERT_NE(nullptr, GuestMemory.eeMem);
    }
    void TearDown() override {
        dmacReset();
        EmuConfig.Gamefixes = savedGamefixes;
    }

    // ---- guest memory ----
    static u8* Scratch(u32 offset = 0) { return GuestMemory.eeMem + EeMemOffset::Scratch + offset; }
    static u8* Area(u32 offset) { return GuestMemory.eeMem + offset; }

    // Quadword i of a recognisable pattern: its four words are (seed, i, ~seed, ~i).
    static void FillQwords(u8* dest, u32 count, u32 seed) {
        for (u32 i = 0; i < count; ++i) {
            const u32 words[4] = {seed, i, ~seed, ~i};
            std::memcpy(dest + 16 * i, words, 16);
        }
    }
    static bool HoldsQwords(const u8* at, u32 count, u32 seed, u32 first = 0) {
        std::vector<u8> want(16 * size_t(count + first));
        FillQwords(want.data(), count + first, seed);
        return std::memcmp(at, want.data() + 16 * first, 16 * size_t(count)) == 0;
    }
    static void Tag(u8* at, u32 qwc, u32 id, u32 addr, bool irq = false, u32 upper = 0) {
        const u32 words[4] = {(qwc & 0xFFFF) | (id << 28) | (irq ? 0x80000000u : 0), addr, upper,
                              ~upper};
        std::memcpy(at, words, 16);
    }

    // Bytes that must not change: 64 bytes of 0xA5 at a host address.
    struct Canary {
        u8* at;
    };
    static Canary Guard(u8* at) {
        std::memset(at, 0xA5, 64);
        return {at};
    }
    static bool Intact(const Canary& c) {
        for (u32 i = 0; i < 64; ++i)
            if (c.at[i] != 0xA5) return false;
        return true;
    }

    // ---- registers ----
    // A guest store through the real register page handlers.
    static void GuestWrite32(u32 paddr, u32 value) { VtlbWrite32(0xA0000000 | paddr, value); }
    static DmaChannelRegs& Spr0() { return dmaChannel(EeEventSpr0); }
    static DmaChannelRegs& Spr1() { return dmaChannel(EeEventSpr1); }
    static void ControllerOn() { Reg(EeHwAddr::DmacCtrl) |= DmacCtrlBits::Dmae; }

    // ---- events ----
    static s32 Delay(u32 bit) { return eeRegs.eCycle[bit]; }

    EeTestMachine machine; // event state and seams cleared; its own RAM map is replaced
    decltype(EmuConfig.Gamefixes) savedGamefixes;
};
