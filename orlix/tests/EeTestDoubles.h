#pragma once

// Recording stand-ins for the units the EE core calls through eeSeams.

#include "EeEventSeams.h"
#include "R5900.h"

#include <vector>

// Records every guest exception entered (its code and the pc at entry) and clears
// branch as the real entry does, so that a delay slot does not go on to its target.
struct RecordedExceptions {
    struct Entry {
        u32 code;
        u32 pc;
        u32 branch; // the delay-slot state at entry
    };
    static inline std::vector<Entry> entries;
    static inline u32 vector = 0x80000180; // pc after entry

    static void Enter(u32 code) {
        entries.push_back({code, eeRegs.pc, eeRegs.branch});
        eeRegs.branch = 0;
        eeRegs.pc = vector;
    }
    static void Install() {
        entries.clear();
        eeSeams.EnterException = Enter;
    }
};
