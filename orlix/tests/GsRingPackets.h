#pragma once

// The packets in the GS ring from a write position on, read back while the ring thread is
// not started (the tests' walks leave their packets where they put them).

#include "Mtgs.h"

#include <vector>

struct RingPacket {
    u32 command;
    std::vector<u8> bytes;
};

inline std::vector<RingPacket> RingPacketsSince(u32 start) {
    std::vector<RingPacket> out;
    const u32 end = GetMtgs().GetWritePos();
    for (u32 at = start; at != end;) {
        const GsRingUnit& h = GsRingBuffer[at];
        RingPacket p{h.w[0], {}};
        const u32 units = h.w[0] <= RingCmd_GifPath3 ? h.w[1] : 0;
        at = (at + 1) & GsRingMask;
        for (u32 i = 0; i < units; ++i, at = (at + 1) & GsRingMask) {
            const u8* b = reinterpret_cast<const u8*>(&GsRingBuffer[at]);
            p.bytes.insert(p.bytes.end(), b, b + 16);
        }
        out.push_back(std::move(p));
    }
    return out;
}
