// The built-in ISO source: one image file read through isoFile, always one data track, the
// tray always closed. Dual-layer DVD images are recognised by a second volume descriptor
// near the middle of the image; where it lies is cached per image in "LayerBreakCache.ini".

#include "CdvdAccess.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

#include <wx/fileconf.h>
#include <wx/filename.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Serves sector reads, track and table-of-contents queries from one global image through the
// function table at the end. ISOopen derives the disc type from the image and resets the layer
// search. A track read fills one shared raw buffer and leaves a pointer and size describing the
// wanted part, which the two buffer getters hand out, so they depend on the read before them. The
// search for a second layer is put off until a DVD table of contents or the dual-layer query needs
// it, and runs at most once per opened image.
isoFile isoImage;

namespace {

u8 isoSectorBuffer[IsoSectorBufferSize];
// Points into isoSectorBuffer, so what it shows lasts only until the next read through that
// buffer.
u8* isoDataPtr = isoSectorBuffer;
u32 isoDataSize = 2048;
s32 isoDiscType = CdvdDisc_None;
s32 isoLayer1Start = -1;
// Tells "searched and not found" from "not searched yet", both of which leave isoLayer1Start at
// -1.
bool isoLayer1Searched = false;

// A negative sector counts from the image's end. False when the sector is not on the image.
bool ResolveSector(u32& sector) {
    // The sum is made in 64 bits so that it cannot wrap. On an image of 1000 blocks, sector
    // 0xFFFFFFFF is -1 and becomes 999, while -1001 gives -1 and is refused.
    const s64 resolved = s32(sector) < 0 ? s64(s32(sector)) + isoImage.blocks : s64(sector);
    if (resolved < 0 || resolved >= s64(isoImage.blocks)) return false;
    sector = u32(resolved);
    return true;
}

struct DataWindow {
    u32 offset;
    u32 size;
};

// The part of a raw block a read mode delivers.
DataWindow WindowOf(s32 mode) {
    // A raw sector has 12 sync bytes, 4 header bytes and 8 subheader bytes before the user data,
    // hence the offsets 12 and 24. A mode outside the enum gets the user data.
    switch (mode) {
    case CdvdMode_2352:
        return {0, 2352};
    case CdvdMode_2340:
        return {12, 2340};
    case CdvdMode_2328:
        return {24, 2328};
    default:
        return {24, 2048};
    }
}

// An ISO 9660 volume descriptor has its type in byte 0 and "CD001" in bytes 1 to 5 of the user
// data.
bool isoIsVolumeDescriptor(const u8* block) {
    return std::memcmp(block + isoImage.blockOffset + 1, "CD001", 5) == 0;
}

// Reads a block and tests it for a volume descriptor.
bool BlockHoldsDescriptor(u32 sector, u8* block) {
    // The buffer is reused for one candidate after another; clearing it keeps an earlier sector's
    // signature from being taken for this one's.
    std::memset(block, 0, IsoSectorBufferSize);
    isoImage.ReadBlockChecked(block, sector);
    return isoIsVolumeDescriptor(block);
}

bool SearchRange(u32 mid, u32 offset) {
    // Keeps mid - offset above 16, so the search cannot reach sector 16, where the first layer's
    // own descriptor lies and would match.
    return offset + 16 < mid;
}

// The sectors of a dump that the layer search would test, in its order: every 16th one out
// from the middle, the lower side first. A dump's block count is only its header's word and
// its unrecorded sectors read as zeros, so only the recorded ones are visited: a small dump
// claiming billions of blocks is searched in a moment.
std::vector<u32> DumpSearchOrder(u32 mid) {
    std::vector<std::pair<u64, u32>> ranked; // (offset, lower side first), sector
    for (const auto& entry : isoImage.dumpIndex) {
        const u32 sector = entry.first;
        const u32 offset = sector < mid ? mid - sector : sector - mid;
        // Doubling the distance leaves the low bit to order the two sides: at distance 16 the
        // lower sector ranks 32 and the upper one 33, both before distance 32 with 64 and 65.
        if (offset % 16 == 0 && SearchRange(mid, offset))
            ranked.emplace_back(u64(offset) * 2 + (sector > mid ? 1 : 0), sector);
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<u32> order;
    for (const auto& r : ranked)
        order.push_back(r.second);
    return order;
}

// The cache key of an image: the hash of its path's UTF-16 code units, low byte first.
wxString LayerBreakCacheKey(const wxString& path) {
    std::vector<u8> units;
    units.reserve(path.length() * 2);
    auto put = [&units](u32 unit) {
        units.push_back(u8(unit));
        units.push_back(u8(unit >> 8));
    };
    for (wxUniChar c : path) {
        const u32 code = c.GetValue();
        // Code points above 0xFFFF are split into surrogates, so the key does not depend on the
        // width of a wide character: U+1F600 gives 0xD83D, 0xDE00.
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
    return wxString::Format(L"%X", ComputeDataHash(units.data(), s32(units.size())));
}

// The settings folder's cache file; none without a settings folder.
std::unique_ptr<wxFileConfig> OpenLayerBreakCache() {
    // A null result means "no cache"; the search tests for it before reading and before writing.
    if (!cdvdAccessSeams.GetSettingsFolder) return nullptr;
    const wxString folder = cdvdAccessSeams.GetSettingsFolder();
    if (folder.IsEmpty()) return nullptr;
    const wxString path = wxFileName(folder, L"LayerBreakCache.ini").GetFullPath();
    ScopedWxLogMute quiet; // an unreadable cache is only a cache miss
    return std::unique_ptr<wxFileConfig>(new wxFileConfig(wxEmptyString, wxEmptyString, path,
                                                          wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
}

void isoFindLayer1Start() {
    if (isoImage.blocks < CdvdMinDualLayerBlocks || isoLayer1Start != -1 || isoLayer1Searched)
        return;

    MainConsole.WriteLine(L"isoFile: searching for layer1...");
    // Set before the first block is read, so a search that ends early is not started again until
    // the next ISOopen.
    isoLayer1Searched = true;

    std::unique_ptr<wxFileConfig> cache = OpenLayerBreakCache();
    const wxString key = LayerBreakCacheKey(isoImage.filename);
    u8 block[IsoSectorBufferSize];

    long cached = -1;
    const bool present = cache && cache->Read(key, &cached);
    if (present) {
        // The key covers only the path, and another image may since have taken that path, so the
        // cached sector counts only if it is on the image and still holds a descriptor. Otherwise
        // the full search runs and replaces the entry.
        if (cached >= 0 && cached < long(isoImage.blocks) &&
            BlockHoldsDescriptor(u32(cached), block)) {
            MainConsole.WriteLine(
                L"isoFile: loaded second layer from settings cache, sector=0x%08x", u32(cached));
            isoLayer1Start = s32(cached);
        } else {
            MainConsole.WriteWarning(L"isoFile: second layer info in the settings cache appears "
                                     L"to be obsolete or invalid.  Ignoring...");
        }
    } else if (IsDevelLogEnabled()) {
        DiagConsole.WriteLine(L"isoFile: no cached info for second layer found.");
    }
    if (isoLayer1Start != -1) return;

    // Rounded down to a multiple of 16, so that stepping by 16 tests only such sectors: 3000005
    // blocks give 1500002, then 1500000.
    const u32 mid = (isoImage.blocks / 2) & ~15u;
    // On a hit `block` keeps the sector's contents, which the type check after the search reads;
    // the loops must therefore stop at the first hit.
    auto found = [&block](u32 sector) {
        if (!BlockHoldsDescriptor(sector, block)) return false;
        isoLayer1Start = s32(sector);
        return true;
    };
    if (isoImage.flags & ISOFLAGS_BLOCKDUMP_V2) {
        for (u32 sector : DumpSearchOrder(mid))
            if (found(sector)) break;
    } else {
        for (u32 offset = 0; SearchRange(mid, offset); offset += 16)
            if (found(mid - offset) || found(mid + offset)) break;
    }

    // Nothing is cached on failure, so the next opening of the image searches again; until then it
    // is reported as single-layer.
    if (isoLayer1Start == -1) {
        MainConsole.WriteError(
            L"isoFile: Couldn't find layer1... iso image is probably corrupt or incomplete.");
        return;
    }
    // Type 1 is a primary volume descriptor. Another type is only logged: the sector is still used
    // and cached.
    const u8 descriptorType = block[isoImage.blockOffset];
    if (descriptorType != 1)
        MainConsole.WriteError(L"isoFile: Invalid partition type on layer 1!? (type=0x%x)",
                               descriptorType);
    MainConsole.WriteLineColored(Color_Blue, L"isoFile: second layer found at sector 0x%08x",
                                 u32(isoLayer1Start));
    // The entry reaches the file when `cache` is destroyed at the end of this function, as
    // wxFileConfig flushes in its destructor.
    if (cache) cache->Write(key, long(isoLayer1Start));
}

// --------------------------------------------------------------------------------------
//  The table's entries
// --------------------------------------------------------------------------------------
void VOXA_CALLBACK ISOclose() {
    isoImage.Close();
}

s32 VOXA_CALLBACK ISOopen(const char* path) {
    // Closed before the path is checked, so a failed open does not leave the previous image in
    // use.
    isoImage.Close();
    if (!path || !*path) {
        MainConsole.WriteError(L"ISO open failed: no file name was given.");
        return -1;
    }
    try {
        isoImage.Open(FromUTF8(path));
    } catch (Exception::BaseException& ex) {
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
        return -1;
    }

    switch (isoImage.type) {
    case ISOTYPE_DVD:
        isoDiscType = CdvdDisc_Ps2Dvd;
        break;
    case ISOTYPE_AUDIO:
        isoDiscType = CdvdDisc_AudioCd;
        break;
    default:
        isoDiscType = CdvdDisc_Ps2Cd;
        break;
    }
    // Both go back together: a stale start or flag would carry the previous image's result over to
    // this one.
    isoLayer1Start = -1;
    isoLayer1Searched = false;
    return 0;
}

s32 VOXA_CALLBACK ISOreadTrack(u32 sector, s32 mode) {
    // A refused sector leaves the buffer and its window as the last successful read set them.
    if (!ResolveSector(sector)) return -1;
    isoImage.ReadBlockChecked(isoSectorBuffer, sector);
    if (mode >= CdvdMode_2352 && mode <= CdvdMode_2048) {
        const DataWindow window = WindowOf(mode);
        isoDataPtr = isoSectorBuffer + window.offset;
        isoDataSize = window.size;
    } else {
        isoDataPtr = isoSectorBuffer;
    }
    return 0;
}

u8* VOXA_CALLBACK ISOgetBuffer() {
    return isoDataPtr;
}

s32 VOXA_CALLBACK ISOreadSubQ(u32 sector, CdvdSubQ* subq) {
    // The answer is computed from the sector number alone: the image is not read, and a sector
    // past its end is not refused.
    u8* q = reinterpret_cast<u8*>(subq);
    q[0] = 0x14;
    q[1] = 0x01;
    q[2] = 0x01;
    cdvdLsnToMsfBcd(q + 3, sector);
    q[6] = 0;
    cdvdLsnToMsfBcd(q + 7, sector + 150);
    return 0;
}

s32 VOXA_CALLBACK ISOgetTN(CdvdTN* tn) {
    tn->strack = 1;
    tn->etrack = 1;
    return 0;
}

s32 VOXA_CALLBACK ISOgetTD(u8 track, CdvdTD* td) {
    // Track 0 asks for the disc's end, which is the block count; `type` is left untouched for it.
    // Any other number gets the data track at sector 0.
    if (track == 0) {
        td->lsn = isoImage.blocks;
    } else {
        td->lsn = 0;
        td->type = CdvdTrack_Mode1;
    }
    return 0;
}

s32 VOXA_CALLBACK ISOgetTOC(void* toc) {
    u8* t = static_cast<u8*>(toc);
    switch (isoDiscType) {
    case CdvdDisc_Ps1Cd:
    case CdvdDisc_Ps1CdAudio:
    case CdvdDisc_Ps2Cd:
    case CdvdDisc_Ps2CdAudio:
    case CdvdDisc_AudioCd: {
        // The caller's buffer must hold 1024 bytes here and 2048 in the DVD branch, as the whole
        // area is cleared first.
        std::memset(t, 0, 1024);
        t[0] = 0x41;
        t[2] = 0xA0;
        t[7] = 0x01;
        t[12] = 0xA1;
        t[17] = 0x01;
        t[22] = 0xA2;
        u8 end[3];
        // The end time includes the 150 sectors of lead-in: 360000 blocks give 360150 / 75 = 4802
        // seconds, stored as 0x80, 0x02.
        cdvdLsnToMsfBcd(end, isoImage.blocks);
        t[27] = end[0];
        t[28] = end[1];
        t[40] = 0x41;
        t[42] = 0x01;
        t[47] = 0x00;
        t[48] = 0x02;
        t[49] = 0x00;
        return 0;
    }
    case CdvdDisc_Ps2Dvd:
    case CdvdDisc_DvdVideo: {
        std::memset(t, 0, 2048);
        // May read many blocks the first time, so it must run before `dual` is taken from its
        // result.
        isoFindLayer1Start();
        const bool dual = isoLayer1Start >= 0;
        static const u8 single[4] = {0x04, 0x02, 0xF2, 0x00};
        static const u8 twoLayers[4] = {0x24, 0x02, 0xF2, 0x00};
        std::memcpy(t, dual ? twoLayers : single, 4);
        t[4] = dual ? 0x41 : 0x86;
        t[5] = dual ? 0x95 : 0x72;
        t[14] = dual ? 0x60 : 0x00;
        t[17] = 0x03;
        if (dual) {
            // DVD physical sector numbers start at 0x30000, so this is the last sector of the
            // first layer, stored high byte first: a start of 0x1A0000 gives 0x1CFFFF, written 00
            // 1C FF FF.
            const u32 end = u32(isoLayer1Start) + 0x2FFFF;
            t[20] = u8(end >> 24);
            t[21] = u8(end >> 16);
            t[22] = u8(end >> 8);
            t[23] = u8(end);
        }
        return 0;
    }
    default:
        return -1;
    }
}

s32 VOXA_CALLBACK ISOgetDiskType() {
    return isoDiscType;
}

s32 VOXA_CALLBACK ISOgetTrayStatus() {
    return 0;
}

s32 VOXA_CALLBACK ISOctrlTrayOpen() {
    return 0;
}

s32 VOXA_CALLBACK ISOctrlTrayClose() {
    return 0;
}

// The callback is dropped, so this source does not announce new discs.
void VOXA_CALLBACK ISOnewDiskCB(PluginCallback) {}

// Mode 0 writes a whole raw block: the caller's buffer holds CdvdSectorBufferBytes.
s32 VOXA_CALLBACK ISOreadSector(u8* buffer, u32 sector, s32 mode) {
    if (!ResolveSector(sector)) return -1;
    if (mode == CdvdMode_2352) {
        // Mode 0 bypasses the shared buffer and writes straight to the caller, so offset and block
        // size together must fit what the caller provides.
        pxAssert(u32(isoImage.blockOffset) + isoImage.blockSize <= CdvdSectorBufferBytes);
        isoImage.ReadBlockChecked(buffer, sector);
        return 0;
    }
    // The other modes go through the shared buffer and so also change what ISOgetBuffer and
    // ISOgetBuffer2 deliver next; mode 0 leaves that alone.
    isoImage.ReadBlockChecked(isoSectorBuffer, sector);
    const DataWindow window = WindowOf(mode);
    isoDataPtr = isoSectorBuffer + window.offset;
    isoDataSize = window.size;
    std::memcpy(buffer, isoDataPtr, isoDataSize);
    return 0;
}

s32 VOXA_CALLBACK ISOgetBuffer2(u8* buffer) {
    std::memcpy(buffer, isoDataPtr, isoDataSize);
    return 0;
}

s32 VOXA_CALLBACK ISOgetDualInfo(s32* dualType, u32* layer1Start) {
    isoFindLayer1Start();
    // Without a second layer the start is given as the block count, the image's end.
    if (isoLayer1Start < 0) {
        *dualType = 0;
        *layer1Start = isoImage.blocks;
    } else {
        *dualType = 1;
        *layer1Start = u32(isoLayer1Start);
    }
    return 0;
}

} // namespace

// The entries are matched to CdvdSourceApi by position. Several neighbours, such as the tray
// functions, share a signature, so the compiler would not notice a swap.
const CdvdSourceApi CdvdIsoApi = {
    ISOclose,       ISOopen,          ISOreadTrack,    ISOgetBuffer,
    ISOreadSubQ,    ISOgetTN,         ISOgetTD,        ISOgetTOC,
    ISOgetDiskType, ISOgetTrayStatus, ISOctrlTrayOpen, ISOctrlTrayClose,
    ISOnewDiskCB,   ISOreadSector,    ISOgetBuffer2,   ISOgetDualInfo,
};
