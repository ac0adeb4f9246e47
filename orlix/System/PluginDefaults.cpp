// The entry points the devices call and the defaults that stand in for exports a plugin
// leaves out. A default runs on the thread that calls the entry (the GS ones on the GS
// ring thread, the CDVD ones on the core thread).

#include "Plugins.h"

#include "Mtgs.h"

#include "Utilities/Console.h"
#include "Utilities/StringHelpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#define VOXA_DEFINE_ENTRY_POINT(name, ret, params, args) name##Fn name = nullptr;
VOXA_ALL_KIND_ENTRIES(VOXA_DEFINE_ENTRY_POINT, VOXA_DEFINE_ENTRY_POINT, VOXA_DEFINE_ENTRY_POINT,
                      VOXA_DEFINE_ENTRY_POINT)
#undef VOXA_DEFINE_ENTRY_POINT

CdvdSourceApi CdvdPluginApi = {};

namespace PluginDefaults {

// --------------------------------------------------------------------------------------
//  GSgifTransfer: the single-path entry of older plugins
// --------------------------------------------------------------------------------------
// A packet that reaches the ring's end continues at the ring's start, in the next call.
// "GSgifTransfer1" needs it as one block, so the tail is staged here until its
// continuation arrives. Both halves lie in the ring, so together they never exceed it.
namespace {
struct GifStaging {
    std::vector<u8> bytes; // grows on demand, never beyond the ring's size
    u32 units = 0;
};
GifStaging gifStaging;

const u32 GifUnitBytes = 16;

void ForwardToPath1(const u8* mem) {
    if (GSgifTransfer1) GSgifTransfer1(reinterpret_cast<u32*>(const_cast<u8*>(mem)), 0);
}

void FlushStaged() {
    if (gifStaging.units == 0) return;
    gifStaging.units = 0;
    ForwardToPath1(gifStaging.bytes.data());
}

// Appends units to the staging buffer; false (and nothing copied) when they would not fit.
bool Stage(const u8* mem, u32 units) {
    if (units > GsRingUnits - gifStaging.units) return false;
    const size_t used = size_t(gifStaging.units) * GifUnitBytes;
    const size_t add = size_t(units) * GifUnitBytes;
    if (gifStaging.bytes.size() < used + add) gifStaging.bytes.resize(used + add);
    std::memcpy(gifStaging.bytes.data() + used, mem, add);
    gifStaging.units += units;
    return true;
}
} // namespace

void ResetGifStaging() {
    gifStaging.units = 0;
    gifStaging.bytes.clear();
    gifStaging.bytes.shrink_to_fit();
}

void VOXA_CALLBACK GSgifTransfer(const u32* mem, u32 units) {
    const u8* start = reinterpret_cast<const u8*>(mem);
    const u8* ring = reinterpret_cast<const u8*>(GsRingBuffer);
    const u8* ringEnd = ring + size_t(GsRingUnits) * GifUnitBytes;
    const bool inRing = start >= ring && start < ringEnd;
    const bool reachesEnd = inRing && u64(units) * GifUnitBytes >= u64(ringEnd - start);

    if (reachesEnd) {
        // A tail that does not continue an earlier one goes out on its own first.
        FlushStaged();
        if (!Stage(start, units)) ForwardToPath1(start);
        return;
    }
    if (gifStaging.units != 0) {
        // Only a packet at the ring's start continues the staged tail; staged units are
        // flushed on their own otherwise, never dropped.
        if (start == ring && Stage(start, units)) {
            FlushStaged();
            return;
        }
        FlushStaged();
    }
    ForwardToPath1(start);
}

// --------------------------------------------------------------------------------------
//  Other defaults
// --------------------------------------------------------------------------------------
void VOXA_CALLBACK GSprintf(s32 timeout, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt ? fmt : "", args);
    va_end(args);
    MainConsole.WriteLine(FromUTF8(text));
}

void VOXA_CALLBACK GSgetTitleInfo2(char* dest, size_t length) {
    // A caller's buffer shorter than the text gets as much as fits, still terminated.
    if (!dest || length == 0) return;
    std::snprintf(dest, length, "%s", "GS");
}

void VOXA_CALLBACK SPU2reset() {
    if (!SPU2write) return;
    SPU2write(0x1F90019A, 0x8000); // core 0 control
    SPU2write(0x1F90059A, 0x8000); // core 1 control
}

s32 VOXA_CALLBACK CDVDreadSector(u8* buffer, u32 lsn, s32 mode) {
    const CdvdSourceApi* source = CdvdActiveSource;
    if (!source || !source->readTrack || !source->getBuffer2) return -1;
    if (source->readTrack(lsn, mode) < 0) return -1;
    static const s32 sectorBytes[] = {2352, 2340, 2328, 2048};
    if (mode >= 0 && mode < 4) cdvdLastReadBlockSize = sectorBytes[mode];
    return source->getBuffer2(buffer);
}

s32 VOXA_CALLBACK CDVDgetBuffer2(u8* buffer) {
    const CdvdSourceApi* source = CdvdActiveSource;
    const u8* sector = (source && source->getBuffer) ? source->getBuffer() : nullptr;
    if (!sector) return -2;
    std::memcpy(buffer, sector, size_t(cdvdLastReadBlockSize));
    return 0;
}

s32 VOXA_CALLBACK CDVDgetDualInfo(s32* dualType, u32* layer1Start) {
    const CdvdSourceApi* source = CdvdActiveSource;
    if (!source || !source->getTOC) return 0;
    u8 toc[2064] = {};
    if (source->getTOC(toc) != 0) return 0;
    auto be24 = [&toc](int at) { return u32(toc[at]) << 16 | u32(toc[at + 1]) << 8 | toc[at + 2]; };
    const u8 layers = toc[14];
    if ((layers & 0x60) && (layers & 0x10)) {
        *dualType = 2;
        *layer1Start = be24(25) - 0x2FFFF;
    } else {
        *dualType = (layers & 0x60) ? 1 : 0;
        *layer1Start = be24(21) - 0x2FFFF;
    }
    return 1;
}

} // namespace PluginDefaults
