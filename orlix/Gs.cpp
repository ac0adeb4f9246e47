// The GS privileged registers: the write rules of CSR, IMR and SMODE1, the GS reset, the
// field toggle at vsync end, the GIF path records a reset clears, and the "GIFpath"
// savestate block.
//
// The rules reach the register block and the held signal through the memory map's views
// (eeHwServices), which GsConnectServices points at this unit's storage; the memory map's
// narrow handlers call the same functions.

#include "Gs.h"

#include "Counters.h"
#include "EeSysServices.h"
#include "Hw.h"
#include "HwRegs.h"
#include "HwServices.h"
#include "MemoryMap.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstring>

alignas(16) u8 GsPrivRegs[GsRegBlockSize];
bool GsSignalPending = false;
u32 GsPendingSignalId = 0;
u32 GsPendingSignalMask = 0;

GifPathState gifPaths[GifPathCount];
u32 GifPathStatus = 0x555;

namespace {

u8* RegAt(u32 offset, u32 size) {
    u8* gs = eeHwServices.gsRegs;
    return gs ? gs + (offset & 0x13FF & ~(size - 1)) : nullptr;
}
u32 Load32(u32 offset) {
    u32 v = 0;
    if (const u8* p = RegAt(offset, 4)) std::memcpy(&v, p, 4);
    return v;
}
void Store(u32 offset, const void* data, u32 size) {
    if (u8* p = RegAt(offset, size)) std::memcpy(p, data, size);
}
void Store32(u32 offset, u32 v) {
    Store(offset, &v, 4);
}

bool SignalPending() {
    const bool* pending = eeHwServices.gsSignal.pending;
    return pending && *pending;
}

void PostCommand(u32 command, u32 first) {
    if (eeSysServices.GsPostSimpleCommand) eeSysServices.GsPostSimpleCommand(command, first, 0, 0);
}

void ResetCsrAndImr() {
    const u64 csr = GsCsrResetValue;
    Store(GsRegOffset::Csr, &csr, 8);
    if (eeHwServices.gsSignal.pending) *eeHwServices.gsSignal.pending = false;
    const u64 imr = GsImrResetValue;
    Store(GsRegOffset::Imr, &imr, 8);
}

void CsrReset() {
    if (eeHwServices.GsPluginHasSoftReset && eeHwServices.GsPluginHasSoftReset()) {
        for (u32 path = 0; path < GifPathCount; ++path) {
            if (eeHwServices.GifPathSoftReset) eeHwServices.GifPathSoftReset(path);
            PostCommand(RingCmd_SoftReset, 1u << path);
        }
    } else {
        PostCommand(RingCmd_Reset, 0);
    }
    ResetCsrAndImr();
}

void CsrSignalAcknowledge(u32& csr) {
    const GsSignalView& sig = eeHwServices.gsSignal;
    if (SignalPending()) {
        const u32 id = Load32(GsRegOffset::Siglblid);
        Store32(GsRegOffset::Siglblid, (id & ~*sig.mask) | (*sig.value & *sig.mask));
        if (!(Load32(GsRegOffset::Imr) & 0x100)) gsIrq();
        csr |= 1;
    } else {
        csr &= ~1u;
    }
    if (sig.pending) *sig.pending = false;
    // PATH1 may have been waiting for this acknowledge.
    const u32 gifStat = eeHwReg32(EeHwAddr::GifStat);
    if ((gifStat & 0x100) && ((gifStat >> 10) & 3) <= 1) eeHwCall(eeHwServices.GifPathTransfer);
}

} // namespace

void gifPathSoftReset(u32 path) {
    gifPathReset(GifPathId(path));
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
    if (!eeHwServices.gsRegs) return;
    if (value & 0x200) CsrReset();
    u32 csr = Load32(GsRegOffset::Csr);
    if (value & 1) CsrSignalAcknowledge(csr);
    csr &= ~(value & 0x1E);
    Store32(GsRegOffset::Csr, csr);
}

void gsImrWrite(u32 value) {
    if (!eeHwServices.gsRegs) return;
    const u32 imr = (value & 0x1F00) | 0x6000;
    Store32(GsRegOffset::Imr, imr);
    u32 csr = Load32(GsRegOffset::Csr);
    if ((csr & 0x1F) & ~(imr >> 8)) gsIrq();
    if (SignalPending() && !(imr & 0x100)) {
        csr |= 1;
        Store32(GsRegOffset::Csr, csr);
        gsIrq();
    }
}

void gsDisplayModeWrite(u32 address, u32 value) {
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
    eeHwCall(eeHwServices.MtgsResetRing);
    UpdateVSyncRate();
    if (eeHwServices.gifPathStatus) *eeHwServices.gifPathStatus = 0x555;
    if (eeHwServices.gsRegs) gsClearRegs(eeHwServices.gsRegs);
    ResetCsrAndImr();
    eeHwReg32(EeHwAddr::GifStat) = 0;
    eeHwReg32(EeHwAddr::GifCtrl) = 0;
    eeHwReg32(EeHwAddr::GifMode) = 0;
}

void gsPostVsyncEnd() {
    if (u8* csr = RegAt(GsRegOffset::Csr, 4)) {
        u32 v;
        std::memcpy(&v, csr, 4);
        v ^= GsCsrField;
        std::memcpy(csr, &v, 4);
    }
    eeSysCall(eeSysServices.GsPostVsync);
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
        stat = (stat & ~0x1000u) | (u32(*value & 1) << 12);
        Store(GsRegOffset::Busdir, value, 8);
        eeSysCall(eeSysServices.GsWaitUntilIdleIfRunning);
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
    Store(FoldedOffset(address, 8), value, 8);
}

void gsWrite128_Mirror(u32 address, const u128* value) {
    Store(FoldedOffset(address, 16), value, 16);
}
