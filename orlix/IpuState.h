#pragma once

// The IPU's savestate section, apart from Ipu.h: the stream class is not visible to every
// unit that includes the IPU's interface.

#include "Ipu.h"
#include "System/SaveState.h"

// The "IPU" section's blocks after the tag, in both directions. A damaged section is
// refused with Exception::SaveStateLoadError before any state changes.
void ipuFreezeState(StateFreezeBase& state);

// "IPUdma" after its tag, in both directions: IpuDmaFlags (4 bytes), then Ipu1DmaStatus
// (20 bytes), raw. Every value of either is safe to run with.
void ipuFreezeDmaState(StateFreezeBase& state);
