#pragma once

// The counters stage.

#include "Workload.h"

namespace CountersStage {

const u32 ResultOffset = 0;
const u32 ResultBytes = 0;

inline std::vector<u8> Expected(const Workload::Inputs&) {
    return {};
}

inline Workload::Stage Stage() {
    return {"counters", Workload::WindowCounters, ResultOffset, ResultBytes, nullptr, Expected,
            nullptr};
}

} // namespace CountersStage
