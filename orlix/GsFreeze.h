#pragma once

// The savestate block "GIFpath": the GS privileged registers, the held-signal flag, the
// video region and the three GIF path records. Kept apart from Gs.h so that the stream's
// class is not needed wherever the registers are.

#include "Gs.h"

class StateFreezeBase;

static const int GsFreezeRegsBytes = GsRegBlockSize;
static const int GsFreezeTagBytes = 32;
static const int GsFreezeGifPathBytes = sizeof(GifPathState) * GifPathCount;
static_assert(GsFreezeGifPathBytes == 144, "three 48-byte path records");
static const int GsFreezeBlockBytes =
    GsFreezeRegsBytes + 1 + 4 + GsFreezeTagBytes + GsFreezeGifPathBytes;
static_assert(GsFreezeBlockBytes == 8192 + 1 + 4 + 32 + 144, "the block's layout is fixed");

// Saves or loads the block through the stream's byte freeze. A load whose tag is not
// "GIFpath" throws Exception::SaveStateLoadError.
void gsFreezeGifPath(StateFreezeBase& state);
