// The "GIFpath" savestate block. The same sequence of byte freezes saves and loads it.

#include "GsFreeze.h"

#include "Gif.h"
#include "System/SaveState.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstring>

namespace {

// The path record's counters index its 16 descriptors and bound the walk over a tag's
// loops: only values a walk can leave behind are taken from a file.
const wchar_t* BadPathRecord(const GifPathState& s) {
    if (s.numregs > 16) return L"a path's register count is above 16.";
    if (s.curreg >= 16) return L"a path's register index is 16 or more.";
    if (s.adCount > s.numregs) return L"a path counts more A+D registers than it has.";
    const GifTagFields f = gifTagFields(s.tag);
    if (s.nloop > 0x7FFF) return L"a path's loop count is above the tag's 15 bits.";
    // Within a PACKED or REGLIST loop the index runs below the tag's register count.
    if (s.nloop > 0 && f.flg < 2 && s.curreg >= f.numregs)
        return L"a path's register index lies past its tag's registers.";
    return nullptr;
}

} // namespace

void gsFreezeGifPath(StateFreezeBase& state) {
    // Loaded into copies first: a damaged or short block leaves the running machine's
    // registers as they were.
    u8 regs[GsRegBlockSize];
    GifPathState paths[GifPathCount];
    const bool writing = state.IsWriting();
    if (writing) {
        std::memcpy(regs, GsPrivRegs, sizeof(regs));
        std::memcpy(paths, gifPaths, sizeof(paths));
    }
    // Through a byte: a stored value other than 0 or 1 must not become an invalid bool.
    u8 pending = GsSignalPending ? 1 : 0;
    u32 region = gsGetRegionMode();
    static const char Tag[GsFreezeTagBytes] = "GIFpath";
    char tag[GsFreezeTagBytes];
    std::memcpy(tag, Tag, sizeof(tag));

    state.FreezeBytes(regs, GsFreezeRegsBytes);
    state.FreezeBytes(&pending, 1);
    state.FreezeBytes(&region, 4);
    state.FreezeBytes(tag, GsFreezeTagBytes);
    if (!writing && std::memcmp(tag, Tag, sizeof(tag)) != 0)
        state.ThrowLoadError(L"The savestate's GIFpath block is damaged (its tag does not match).");
    state.FreezeBytes(paths, GsFreezeGifPathBytes);
    if (writing) return;
    for (const GifPathState& path : paths)
        if (const wchar_t* why = BadPathRecord(path))
            state.ThrowLoadError(wxString(L"GIFpath section: ") + why);

    std::memcpy(GsPrivRegs, regs, sizeof(regs));
    std::memcpy(gifPaths, paths, sizeof(paths));
    GsSignalPending = pending != 0;
    // A state of the other region must run at its own rate, not at the running one's.
    gsSetRegionMode(region ? 1 : 0);
    // The block does not carry the held signal's id and mask: the running machine's
    // values would be applied to the loaded one's signal.
    if (GsSignalPending)
        MainConsole.WriteWarning(L"(GIFpath) The savestate holds a pending SIGNAL without its "
                                 L"id and mask; they are taken as 0.");
    GsPendingSignalId = 0;
    GsPendingSignalMask = 0;
}
