#pragma once

// What the guest exception entry leaves behind, read back for the tests of the EE core.

#include "R5900.h"

#include <vector>

// The guest exception entered since Install, read from what the real entry writes: the
// code is Cause (every entry writes it whole; Install leaves a value no entry writes), the
// pc at entry is EPC (4 more for a delay slot, which BD marks) and the delay-slot state is
// BD. Install clears EXL and BEV, so that an entry records EPC and goes to `vector`; one
// entry is recorded until the next Install.
struct RecordedExceptions {
    struct Entry {
        u32 code;
        u32 pc;
        u32 branch; // the delay-slot state at entry
    };
    static constexpr u32 NoEntry = 0xFFFFFFFF;
    static constexpr u32 CauseBd = 0x80000000;
    static constexpr u32 vector = 0x80000180; // pc after a general exception's entry

    static void Install() {
        eeRegs.CP0.n.Cause = NoEntry;
        eeRegs.CP0.n.Status &= ~(EeStatus::EXL | EeStatus::BEV);
    }
    static std::vector<Entry> Entries() {
        const u32 cause = eeRegs.CP0.n.Cause;
        if (cause == NoEntry) return {};
        const bool delaySlot = (cause & CauseBd) != 0;
        return {{cause & ~CauseBd, eeRegs.CP0.n.EPC + (delaySlot ? 4u : 0u), delaySlot ? 1u : 0u}};
    }
};
