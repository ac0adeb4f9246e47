#pragma once

// The sector buffer of the PS1 CD-ROM controller, which the CDVD drive shares: the drive's
// sector fetch fills it and its delivery copies out of it. Both units reach it only through
// these two copies, each bounded by the buffer's 2,352 bytes.

#include "Utilities/Dependencies.h"

static const u32 CdromSectorBufferBytes = 2352;

// Copies min(bytes, 2,352) bytes of `src` into the buffer and zeroes the rest of it; returns
// the bytes copied.
u32 cdromSectorBufferStore(const u8* src, u32 bytes);
// Copies min(bytes, 2,352) bytes of the buffer to `dest` and zeroes dest up to `bytes`;
// returns the bytes copied from the buffer.
u32 cdromSectorBufferLoad(u8* dest, u32 bytes);
