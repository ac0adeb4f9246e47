#pragma once

// The workload's stages in the order ee_main runs them, for the test and the benchmark; one
// line each (and one include).

#include "Workload.h"

#include "CountersStage.h"

namespace Workload {

inline std::vector<Stage> StageTable() {
    return {
        CountersStage::Stage(),
    };
}

} // namespace Workload
