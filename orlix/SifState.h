#pragma once

// The SIF's block of the savestate section "SIFdma" (the stream writes the section's tag
// before it): Sif0State and Sif1State, 560 bytes each as they lie in memory. The channel
// registers travel with the hardware register block.
//
// Kept out of Sif.h: Memory.h declares a namespace under the stream class's name, so no
// source may include both.

#include "System/SaveState.h"

// Both directions: writes the block, or reads it back into both states. A block whose
// flag bytes are neither 0 nor 1, whose FIFO positions
// lie outside the ring or whose size is outside 0-128 or does not match the positions
// throws Exception::SaveStateLoadError and leaves both states unchanged.
void FreezeSifDma(StateFreezeBase& state);
