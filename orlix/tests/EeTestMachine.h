#pragma once

// A small EE machine for tests of the CPU core: 8 MB of RAM below host 0x80000000 mapped
// at guest virtual 0 (and through the kernel segments), the register file and the event
// state cleared, the units the event test runs quiet (the counters reset, far from their
// next event; an idle IOP CPU; VU0 stopped), and helpers to place instruction words.

#include "ConsoleCapture.h"
#include "Counters.h"
#include "EeEventSeams.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "HwRegs.h"
#include "IopCore.h"
#include "IopCounters.h"
#include "MemoryMap.h"
#include "R5900.h"
#include "VuRegs.h"
#include "Vtlb.h"
#include "VtlbTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

// An IOP CPU that takes every cycle it is owed and runs nothing: the EE's own tests see the
// event test's IOP step as that of a machine whose IOP idles.
inline const IopCpuInterface* IdleIopCpu() {
    static const IopCpuInterface cpu = [] {
        IopCpuInterface c = iopInterpreterCpu;
        c.ExecuteBlock = [](s32) { return 0; };
        return c;
    }();
    return &cpu;
}

class EeTestMachine {
public:
    static const u32 RamSize = 0x800000;

    EeTestMachine() : m_ram(RamSize) {
        EXPECT_TRUE(m_ram.ok()) << "no host memory below 0x80000000";
        VtlbInit();
        // The handler ids of an earlier memory map died with its handler table: the core
        // thread's INTC page remap must find none, as before a machine's first reset.
        std::fill(std::begin(eeMapHandlerIds), std::end(eeMapHandlerIds), EeMapNoHandler);
        if (m_ram.ok()) {
            VtlbMapBlock(m_ram.ptr(), 0, RamSize);
            VtlbVMap(0, 0, RamSize);
            VtlbVMap(0x80000000, 0, RamSize);
        }
        Reset();
    }
    ~EeTestMachine() {
        eeSeams = {};
        eeSysServices = {};
        eeCpu = &eeInterpreterInterface;
        iopCpu = &iopInterpreterCpu;
    }
    EeTestMachine(const EeTestMachine&) = delete;
    EeTestMachine& operator=(const EeTestMachine&) = delete;

    // Registers, event state, seams and boot state as after a reset with nothing plugged in.
    void Reset() {
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        eeOpCycleAccum = 0;
        eeNextEventCycle = 4;
        eeEventTestActive = false;
        iopOwedEeCycles = 0;
        iopLastSyncEeCycle = 0;
        iopRunPending = false;
        eeSeams = {};
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        eeFastBootPending = false;
        eeGameStarted = false;
        ElfEntry = ElfEntryUnknown;
        eeSysServices = {};
        eeCpu = &eeInterpreterInterface;
        if (m_ram.ok()) std::memset(m_ram.ptr(), 0, RamSize);
        {
            CapturedConsole quiet;
            rcntInit();
        }
        iopCpu = IdleIopCpu();
        std::memset(&iopRegs, 0, sizeof(iopRegs));
        iopNextEventCycle = 0;
        // The IOP's counters from reset, brought up to date: their next event is far off, as
        // on an idle IOP.
        iopCountersReset();
        iopCountersAdvance();
        vuRegs[0].VI[VuVi::VpuStat].UL[0] = 0;
    }

    u8* Ram() const { return m_ram.ptr(); }

    void Write32(u32 addr, u32 value) { std::memcpy(m_ram.ptr() + addr, &value, 4); }
    u32 Read32(u32 addr) const {
        u32 value;
        std::memcpy(&value, m_ram.ptr() + addr, 4);
        return value;
    }
    void WriteBytes(u32 addr, const void* data, size_t size) {
        std::memcpy(m_ram.ptr() + addr, data, size);
    }

    // Places the words at addr and points pc at the first.
    void Load(u32 addr, const std::vector<u32>& words) {
        for (size_t i = 0; i < words.size(); ++i)
            Write32(addr + 4 * (u32)i, words[i]);
        eeRegs.pc = addr;
    }

    // Steps instructions until pc equals stop; false when the limit was reached first.
    static bool RunUntil(u32 stop, u32 maxInstructions = 1000000) {
        for (u32 i = 0; i < maxInstructions; ++i) {
            if (eeRegs.pc == stop) return true;
            eeInterpExecOne();
        }
        return eeRegs.pc == stop;
    }

private:
    LowHostBuffer m_ram;
};

// Encoders of the instruction words the tests place by hand.
namespace EeAsm {
inline u32 R(u32 funct, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
inline u32 I(u32 op, u32 rs, u32 rt, u32 imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
inline u32 Jump(u32 op, u32 target) {
    return (op << 26) | ((target >> 2) & 0x03FFFFFF);
}
inline u32 RegImm(u32 rt, u32 rs, u32 imm) {
    return I(1, rs, rt, imm);
}
inline u32 Nop() {
    return 0;
}
inline u32 Addiu(u32 rt, u32 rs, u32 imm) {
    return I(9, rs, rt, imm);
}
inline u32 Beq(u32 rs, u32 rt, s32 offsetWords) {
    return I(4, rs, rt, (u32)offsetWords);
}
} // namespace EeAsm
