#pragma once

// The scratchpad channels' savestate section "SPRdma": the 32-byte section tag, then
// Spr0Finished (1 byte), Spr1Finished (1 byte) and SprMfifoTransferred (4 bytes,
// little-endian). The channel registers travel with the hardware register block.

#include "System/SaveState.h"

// Both directions: writes the section, or reads it back into sprDma. A section whose tag
// does not match, or whose flag bytes are neither 0 nor 1, throws
// Exception::SaveStateLoadError and leaves sprDma unchanged.
void FreezeSprDma(StateFreezeBase& state);
