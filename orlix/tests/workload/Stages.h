#pragma once

// The workload's stages in the order ee_main runs them, for the test and the benchmark; one
// line each (and one include).

#include "Workload.h"

#include "CountersStage.h"
#include "IpuStage.h"
#include "SprStage.h"

namespace Workload {

inline std::vector<Stage> StageTable() {
    return {
        CountersStage::Stage(),
        SprStage::Stage(),
        IpuStage::Stage(),
    };
}

} // namespace Workload
