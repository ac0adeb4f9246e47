// The shared sector buffer. Until the PS1 CD-ROM controller's state is part of the build this
// array stands in for its sectorBuffer field; the controller's state takes its place.

#include "CdromSectorBuffer.h"

#include <algorithm>
#include <cstring>

namespace {
u8 sectorBuffer[CdromSectorBufferBytes];
}

u32 cdromSectorBufferStore(const u8* src, u32 bytes) {
    const u32 n = std::min(bytes, CdromSectorBufferBytes);
    if (n) std::memcpy(sectorBuffer, src, n);
    std::memset(sectorBuffer + n, 0, CdromSectorBufferBytes - n);
    return n;
}

u32 cdromSectorBufferLoad(u8* dest, u32 bytes) {
    const u32 n = std::min(bytes, CdromSectorBufferBytes);
    if (n) std::memcpy(dest, sectorBuffer, n);
    if (bytes > n) std::memset(dest + n, 0, bytes - n);
    return n;
}
