// The GS privileged registers: the write rules of CSR, IMR and SMODE1, the GS reset, the
// field toggle at vsync end, the GIF path records a reset clears, and the "GIFpath"
// savestate block.
//
// The memory map's narrow handlers call the same functions; the ring thread gets the GS
// plugin's share (resets, rate notices, vsyncs) as ring packets.

#include "Gs.h"

#include "Counters.h"
#include "Hw.h"
#include "HwRegs.h"
#include "MemoryMap.h"
#include "Mtgs.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstring>

// Keeps the GS privileged registers in one byte block and applies side effects to the few that
// have them. Wide writes arrive by page: those with behaviour go through gsCsrWrite, gsImrWrite or
// gsDisplayModeWrite, and the rest are stored at a folded offset. CSR and IMR share the held
// SIGNAL, which a CSR write acknowledges and an IMR write can unmask; both raise the GS interrupt
// through gsIrq. Resets and vsyncs change the block here and are posted to the ring thread as
// well.
alignas(16) u8 GsPrivRegs[GsRegBlockSize];
bool GsSignalPending = false;
u32 GsPendingSignalId = 0;
u32 GsPendingSignalMask = 0;

GifPathState gifPaths[GifPathCount];
// Three nibbles of 5: all paths idle.
u32 GifPathStatus = 0x555;

namespace {

u8* RegAt(u32 offset, u32 size) {
    // Folds the mirrors onto the block and aligns down to the access size, which must be a power
    // of two: 0x1410 gives 0x1010, and an 8-byte access at 0x100C lands on 0x1008.
    return GsPrivRegs + (offset & 0x13FF & ~(size - 1));
}
u32 Load32(u32 offset) {
    u32 v;
    std::memcpy(&v, RegAt(offset, 4), 4);
    return v;
}
void Store(u32 offset, const void* data, u32 size) {
    std::memcpy(RegAt(offset, size), data, size);
}
void Store32(u32 offset, u32 v) {
    Store(offset, &v, 4);
}

void PostCommand(u32 command, u32 first) {
    GetMtgs().PostSimpleCommand(command, first, 0);
}

void ResetCsrAndImr() {
    const u64 csr = GsCsrResetValue;
    Store(GsRegOffset::Csr, &csr, 8);
    // A SIGNAL held before the reset is dropped, or a later acknowledge would apply its id.
    GsSignalPending = false;
    const u64 imr = GsImrResetValue;
    Store(GsRegOffset::Imr, &imr, 8);
}

void CsrReset() {
    // A plugin with a soft reset gets one command per path, with bits 1, 2 and 4, and the path
    // records are reset along with it. Otherwise a single full reset is posted.
    if (GSgifSoftReset) {
        for (u32 path = 0; path < GifPathCount; ++path) {
            gifPathSoftReset(path);
            PostCommand(RingCmd_SoftReset, 1u << path);
        }
    } else {
        PostCommand(RingCmd_Reset, 0);
    }
    ResetCsrAndImr();
}

void CsrSignalAcknowledge(u32& csr) {
    // The held SIGNAL takes the place of the one acknowledged, so CSR bit 0 stays set and only the
    // masked id bits change: 0x11112222 with id 0x3333 and mask 0xFFFF becomes 0x11113333.
    if (GsSignalPending) {
        const u32 id = Load32(GsRegOffset::Siglblid);
        Store32(GsRegOffset::Siglblid,
                (id & ~GsPendingSignalMask) | (GsPendingSignalId & GsPendingSignalMask));
        if (!(Load32(GsRegOffset::Imr) & 0x100)) gsIrq();
        csr |= 1;
    } else {
        csr &= ~1u;
    }
    GsSignalPending = false;
    // PATH1 may have been waiting for this acknowledge.
    const u32 gifStat = eeHwReg32(EeHwAddr::GifStat);
    // Bit 8 is P1Q. PATH1 may go on only if APATH is 0 or 1, that is, while neither PATH2 nor
    // PATH3 holds the GIF.
    if ((gifStat & 0x100) && ((gifStat >> 10) & 3) <= 1) gifPath1Flush();
}

} // namespace

void gifPathSoftReset(u32 path) {
    gifPathReset(GifPathId(path));
    // For path 2 this clears bits 8-11 and writes 0x500, leaving the other two paths' fields
    // alone.
    GifPathStatus = (GifPathStatus & ~(0xFu << (path * 4))) | (5u << (path * 4));
}

namespace {

u32 FoldedOffset(u32 address, u32 size) {
    return address & 0x13FF & ~(size - 1);
}

// The registers with behaviour answer at their own address only; the folds onto them
// (0x12001410, 0x12002010, ...) are plain storage.
u32 PageOffset(u32 address) {
    return address & 0xFFFF;
}

} // namespace

// ---- GIF paths ----

void gifPathReset(GifPathId path) {
    GifPathState& p = gifPaths[path];
    std::memset(&p, 0, sizeof(p));
    p.tag._u32[0] = 0x8000; // end of packet: the path is idle
}

void gifPathResetAll() {
    for (u32 path = 0; path < GifPathCount; ++path)
        gifPathReset(GifPathId(path));
}

// ---- register rules ----

void gsCsrWrite(u32 value) {
    if (value & 0x200) CsrReset();
    // Loaded after the reset, so the remaining bits act on the fresh value and the store below
    // does not bring the old one back.
    u32 csr = Load32(GsRegOffset::Csr);
    if (value & 1) CsrSignalAcknowledge(csr);
    // Writing 1 clears bits 1-4; bit 0 is left out because a held SIGNAL may keep it set.
    csr &= ~(value & 0x1E);
    Store32(GsRegOffset::Csr, csr);
}

void gsImrWrite(u32 value) {
    const u32 imr = (value & 0x1F00) | 0x6000;
    Store32(GsRegOffset::Imr, imr);
    u32 csr = Load32(GsRegOffset::Csr);
    // Mask bits 8-12 line up with event bits 0-4 after the shift: a set CSR bit 1 interrupts with
    // IMR 0x6000 but not with 0x6200.
    if ((csr & 0x1F) & ~(imr >> 8)) gsIrq();
    // The held SIGNAL becomes visible but stays held; its id is applied at the acknowledge.
    if (GsSignalPending && !(imr & 0x100)) {
        csr |= 1;
        Store32(GsRegOffset::Csr, csr);
        gsIrq();
    }
}

void gsDisplayModeWrite(u32 address, u32 value) {
    // Both bits 13 and 14 must be set for PAL: 0x6000 selects it, 0x4000 gives NTSC.
    if (PageOffset(address) == GsRegOffset::Smode1)
        gsSetRegionMode((value & 0x6000) == 0x6000 ? GsRegionPal : GsRegionNtsc);
}

bool gsIsInterlaced() {
    return (Load32(GsRegOffset::Smode2) & 1) != 0;
}

void gsSetRegionMode(u32 mode) {
    if (mode == eeCounters.gsRegionMode) return;
    eeCounters.gsRegionMode = mode;
    UpdateVSyncRate();
}

u32 gsGetRegionMode() {
    return eeCounters.gsRegionMode;
}

void gsIrq() {
    hwIntcRaise(IntcGs);
}

void gsReset() {
    GetMtgs().ResetRing();
    UpdateVSyncRate();
    GifPathStatus = 0x555;
    gsClearRegs();
    // Must follow gsClearRegs, which zeroes the whole block, CSR and IMR included.
    ResetCsrAndImr();
    eeHwReg32(EeHwAddr::GifStat) = 0;
    eeHwReg32(EeHwAddr::GifCtrl) = 0;
    eeHwReg32(EeHwAddr::GifMode) = 0;
}

void gsPostVsyncEnd() {
    Store32(GsRegOffset::Csr, Load32(GsRegOffset::Csr) ^ GsCsrField);
    GetMtgs().PostVsync();
}

void gsClearRegs() {
    gsClearRegs(GsPrivRegs);
}

void gsClearRegs(u8* block) {
    std::memset(block, 0, GsRegBlockSize);
}

// ---- wide handlers ----

void gsWrite64_DisplayPage(u32 address, const u64* value) {
    Store(FoldedOffset(address, 8), value, 8);
    gsDisplayModeWrite(address, u32(*value));
}

void gsWrite128_DisplayPage(u32 address, const u128* value) {
    Store(FoldedOffset(address, 16), value, 16);
    gsDisplayModeWrite(address, value->_u32[0]);
}

void gsWrite64_ControlPage(u32 address, const u64* value) {
    switch (PageOffset(address)) {
    case GsRegOffset::Csr:
        gsCsrWrite(u32(*value));
        break;
    case GsRegOffset::Imr:
        gsImrWrite(u32(*value));
        break;
    case GsRegOffset::Busdir: {
        u32& stat = eeHwReg32(EeHwAddr::GifStat);
        // BUSDIR bit 0 shows up as GIF_STAT bit 12. The wait below lets the ring thread finish its
        // queued work before the program goes on.
        stat = (stat & ~0x1000u) | (u32(*value & 1) << 12);
        Store(GsRegOffset::Busdir, value, 8);
        GetMtgs().WaitUntilIdle();
        break;
    }
    default:
        Store(FoldedOffset(address, 8), value, 8);
        break;
    }
}

void gsWrite128_ControlPage(u32 address, const u128* value) {
    switch (PageOffset(address)) {
    case GsRegOffset::Csr:
        // Only the low word reaches the CSR and IMR rules; the other 96 bits are not stored.
        gsCsrWrite(value->_u32[0]);
        break;
    case GsRegOffset::Imr:
        gsImrWrite(value->_u32[0]);
        break;
    default:
        Store(FoldedOffset(address, 16), value, 16);
        break;
    }
}

void gsWrite64_Mirror(u32 address, const u64* value) {
    // No register rule runs here, even where the fold lands on CSR, as 0x12003000 does.
    Store(FoldedOffset(address, 8), value, 8);
}

void gsWrite128_Mirror(u32 address, const u128* value) {
    Store(FoldedOffset(address, 16), value, 16);
}
