#pragma once

// Patch records as the patch and cheat lists hold them, for tests that fill the lists
// themselves.

#include "System/Patch.h"

// An enabled record.
inline PatchRecord PatchRecordOf(u32 placement, PatchCpu cpu, u32 addr, PatchOperandSize type,
                                 u64 data) {
    PatchRecord r = {};
    r.enabled = 1;
    r.type = type;
    r.cpu = cpu;
    r.placetopatch = placement;
    r.addr = addr;
    r.data = data;
    return r;
}

// An enabled record that writes one EE word.
inline PatchRecord WordPatch(u32 placement, u32 addr, u32 value) {
    return PatchRecordOf(placement, PatchCpu_EE, addr, PatchSize_Word, value);
}
