#pragma once

// The sixteen EE hardware pages mapped on their own at guest 0x10000000 (and through the
// kernel segments), the register block, the counters and the event state cleared, and a
// recording double of the units the registers reach.

#include "Counters.h"
#include "Dmac.h"
#include "Hw.h"
#include "HwHandlers.h"
#include "R5900.h"
#include "System/Config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Every call of a unit, in order, as "name arguments".
struct UnitCalls {
    static inline std::vector<std::string> calls;
    static void Add(const std::string& call) { calls.push_back(call); }
    static std::string Hex(u32 v) {
        char text[16];
        std::snprintf(text, sizeof(text), "%x", v);
        return text;
    }
};

class HwPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        VtlbInit();
        for (u32 page = 0; page < HwPageCount; ++page) {
            const HwPageReads r = hwPageReads(page, page == 0xF && intcSkip);
            const HwPageWrites w = hwPageWrites(page);
            const VtlbHandler id = VtlbRegisterNewHandler(r.r8, r.r16, r.r32, r.r64, r.r128, w.w8,
                                                          w.w16, w.w32, w.w64, w.w128);
            VtlbMapHandler(id, EeHwAddr::Base + page * VtlbPageSize, VtlbPageSize);
        }
        VtlbVMapKernelSegments();
        VtlbVMap(0, 0, VtlbPhysSpace);
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        DmaPendingMask = 0;
        hwMchReplyCount = 0;
        sioConsoleLine = {};
        eeRegs.cycle = 1000;
        eeNextEventCycle = 1000 + 3000;
        eeEventTestActive = false;
        rcntInit();
        UnitCalls::calls.clear();
        savedConfig = EmuConfig;
    }
    void TearDown() override {
        DmaPendingMask = 0;
        EmuConfig.Speedhacks = savedConfig.Speedhacks;
        EmuConfig.Gamefixes = savedConfig.Gamefixes;
    }

    static u32& Reg(u32 addr) { return eeHwReg32(addr); }
    static s32 NextDelta() { return eeNextEventCycle - (s32)eeRegs.cycle; }

    bool intcSkip = false;
    EmuCoreConfig savedConfig;
};
