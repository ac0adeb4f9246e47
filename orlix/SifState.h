#pragma once

// The SIF's savestate section "SIFdma": the 32-byte section tag, then Sif0State and
// Sif1State, 560 bytes each as they lie in memory. The channel registers travel with the
// hardware register block.
//
// Kept out of Sif.h: Memory.h declares a namespace under the stream class's name, so no
// source may include both.

#include "System/SaveState.h"

// Both directions: writes the section, or reads it back into both states. A section
// whose tag does not match, whose flag bytes are neither 0 nor 1, whose FIFO positions
// lie outside the ring or whose size is outside 0-128 or does not match the positions
// throws Exception::SaveStateLoadError and leaves both states unchanged.
void FreezeSifDma(StateFreezeBase& state);
