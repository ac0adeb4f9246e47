#pragma once

// The workload's stages in the order ee_main runs them, for the test and the benchmark; one
// line each (and one include).

#include "Workload.h"

#include "CountersStage.h"
#include "IopStage.h"
#include "IpuStage.h"
#include "SprStage.h"
#include "Vif0Stage.h"
#include "Vif1Stage.h"

namespace Workload {

inline std::vector<Stage> StageTable() {
    return {
        CountersStage::Stage(),
        Vif1Stage::Stage(),
        Vif0Stage::Stage(),
        SprStage::Stage(),
        IpuStage::Stage(),
        IopStage::Stage(),
    };
}

} // namespace Workload
