#pragma once

// The packets in the GS ring from a write position on, read back while the ring thread is
// not started (the tests' walks leave their packets where they put them).

#include "Mtgs.h"

#include <string>
#include <vector>

struct RingPacket {
    u32 command;
    std::vector<u8> bytes;
    u32 first = 0, second = 0; // the header's words 1 and 2 (a command's arguments)
};

inline std::vector<RingPacket> RingPacketsSince(u32 start) {
    std::vector<RingPacket> out;
    const u32 end = GetMtgs().GetWritePos();
    for (u32 at = start; at != end;) {
        const GsRingUnit& h = GsRingBuffer[at];
        RingPacket p{h.w[0], {}, h.w[1], h.w[2]};
        const u32 units = h.w[0] <= RingCmd_Vsync ? h.w[1] : 0;
        at = (at + 1) & GsRingMask;
        for (u32 i = 0; i < units; ++i, at = (at + 1) & GsRingMask) {
            const u8* b = reinterpret_cast<const u8*>(&GsRingBuffer[at]);
            p.bytes.insert(p.bytes.end(), b, b + 16);
        }
        out.push_back(std::move(p));
    }
    return out;
}

// The packets since `start` as "command:first", in order.
inline std::vector<std::string> RingCommandsSince(u32 start) {
    std::vector<std::string> out;
    for (const RingPacket& p : RingPacketsSince(start))
        out.push_back(std::to_string(p.command) + ":" + std::to_string(p.first));
    return out;
}

// Stands for a GS plugin that exports "GSgifSoftReset": the GS unit asks only whether the
// export is there; the ring thread would call it.
inline void VOXA_CALLBACK RingTestGifSoftReset(uint32_t) {}
