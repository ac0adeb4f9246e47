// The IPU's FIFOs, its command engine and its resets. The register page (HwRead.cpp,
// HwWrite.cpp) stores the registers, starts commands and calls in here; the commands' own
// steps live in IpuDecode.cpp.

#include "IpuInternal.h"
#include "IpuCsc.h"
#include "IpuDma.h"
#include "IpuState.h"

#include "Dmac.h"
#include "Hw.h"
#include "R5900.h"
#include "Utilities/Exceptions.h"

#include <algorithm>

IpuUnitState ipu;

const u8 ipuNonLinearQuantScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10, 12,
                                       14, 16, 18, 20, 22, 24, 28, 32, 36,  40, 44,
                                       48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

namespace {

// Zeroes the ring and both indexes. The quadword count lives elsewhere (IFC in the bit reader, OFC
// in IPU_CTRL), so each caller must clear that too.
void FifoClear(IpuFifo& f) {
    std::memset(&f, 0, sizeof(f));
}

// Rewrites only bits 4-7 of IPU_CTRL; the count must not exceed 8.
void SetOutFifoCount(u32 count) {
    ipuCtrl() = (ipuCtrl() & ~0xF0u) | (count << 4);
}

} // namespace

// ---- FIFOs ----

int ipuInFifoPush(int count, const u128* source) {
    IpuBitStream& b = ipu.bits;
    const u32 held = std::min<u32>(b.IFC, 8);
    // Takes only what fits: with 6 held and 5 offered, 2 go in and the caller keeps the other 3. A
    // negative count skips the loop and returns 0.
    const int n = std::min<int>(count, static_cast<int>(8 - held));
    u32 pos = ipu.in.writePos;
    for (int i = 0; i < n; i++) {
        ipu.in.data[ipuFifoSlot(pos)] = source[i];
        ipuFifoAdvance(pos);
    }
    ipu.in.writePos = pos;
    b.IFC = held + std::max(n, 0);
    return std::max(n, 0);
}

int ipuInFifoPop(u128* dest) {
    IpuBitStream& b = ipu.bits;
    // Runs before the empty check, so a pop that finds nothing still wakes an IPU1 transfer parked
    // on the waiting mark.
    if (b.IFC < 3 && eeRegs.eCycle[EeEventIpu1] == Ipu1DmaWaitingMark)
        eeScheduleEvent(EeEventIpu1, dmaEventDelay(32));
    if (b.IFC == 0) return 0;
    *dest = ipu.in.data[ipuFifoSlot(ipu.in.readPos)];
    ipuFifoAdvance(ipu.in.readPos);
    b.IFC = std::min<u32>(b.IFC, 8) - 1;
    return 1;
}

// Returns how many quadwords fitted, possibly 0; a command adds that to its own position and
// offers the rest on its next resume.
int ipuOutFifoWrite(int count, const u128* source) {
    const u32 held = ipuOutFifoCount();
    const int n = std::min<int>(count, static_cast<int>(8 - held));
    if (n <= 0) return 0;
    u32 pos = ipu.out.writePos;
    for (int i = 0; i < n; i++) {
        ipu.out.data[ipuFifoSlot(pos)] = source[i];
        ipuFifoAdvance(pos);
    }
    ipu.out.writePos = pos;
    SetOutFifoCount(held + n);
    return n;
}

// When fewer than `count` are held, the tail of `dest` stays untouched, unlike ipuOutFifoPop,
// which writes zeros on empty.
void ipuOutFifoRead(int count, u128* dest) {
    const u32 held = ipuOutFifoCount();
    const int n = std::max(std::min<int>(count, static_cast<int>(held)), 0);
    u32 pos = ipu.out.readPos;
    for (int i = 0; i < n; i++) {
        dest[i] = ipu.out.data[ipuFifoSlot(pos)];
        ipuFifoAdvance(pos);
    }
    ipu.out.readPos = pos;
    SetOutFifoCount(held - n);
}

// ---- command engine ----

void ipuFinishCommand() {
    // BUSY and the current command are cleared first, so the unit is already idle when the
    // interrupt is raised.
    ipuCtrl() &= ~IpuCtrlBusy;
    ipu.cmd.Current = -1;
    hwIntcRaise(IntcIpu);
}

// Without 32 bits available it returns false before touching a register, so the step can simply be
// repeated.
bool ipuCommandEndTail() {
    if (!ipuBitsEnsure(32)) return false;
    eeHwReg32(EeHwAddr::IpuTop) = ipuBitsPeek32();
    eeHwReg32(EeHwAddr::IpuTop + 4) &= ~0x80000000u;
    eeHwReg32(EeHwAddr::IpuCmd + 4) &= ~0x80000000u;
    return true;
}

bool ipuStartCodeCheck() {
    u8 next;
    if (!ipuGetBits8(&next)) return false;
    if (next == 0) {
        // Skips to the next byte boundary: BP 13 has 5 bits used, so 3 more are skipped to reach
        // 16.
        if (const u32 partial = ipu.bits.BP & 7) ipuBitsAdvance(8 - partial);
        ipuCtrl() |= IpuCtrlScd;
    }
    return true;
}

// Dispatches on the command word's top four bits. CSC and PACK only report completion, so they are
// finished here. An idle Current of -1 shifts down to 15 and lands in the default case.
void ipuResumeCommand() {
    switch (static_cast<u32>(ipu.cmd.Current) >> 28) {
    case 1:
        ipuCmdIdec();
        break;
    case 2:
        ipuCmdBdec();
        break;
    case 3:
        ipuCmdVdec();
        break;
    case 4:
        ipuCmdFdec();
        break;
    case 5:
        ipuCmdSetiq();
        break;
    case 6:
        ipuCmdSetvq();
        break;
    case 7:
        if (ipuResumeCsc()) ipuFinishCommand();
        break;
    case 8:
        if (ipuResumePack()) ipuFinishCommand();
        break;
    default:
        // Codes 10-15 name no command, and BUSY may be set by a raw 64-bit IPU_CTRL write
        // with no command current: there is no work, so nothing is reported either.
        ipuCtrl() &= ~IpuCtrlBusy;
        ipu.cmd.Current = -1;
        break;
    }
}

// Drops all buffered input and restarts the reader at the bit given by the command's low seven
// bits. The output FIFO and its count are kept. BP must be set after the memset, which would erase
// it.
void ipuCmdBclr(u32 command) {
    FifoClear(ipu.in);
    std::memset(&ipu.bits, 0, sizeof(ipu.bits));
    ipuCtrl() &= ~(IpuCtrlBusy | 0xFu);
    eeHwReg32(EeHwAddr::IpuCmd + 4) &= ~0x80000000u;
    ipu.bits.BP = command & 0x7F;
}

void ipuStartDecoder(const IpuDecoderSetup& s) {
    IpuDecoderState& d = ipu.dec;
    d.Mpeg1 = s.mpeg1;
    d.IntraVlcFormat = s.intraVlcFormat;
    d.QScaleType = s.qScaleType;
    d.AlternateScan = s.alternateScan;
    d.IntraDcPrecision = s.intraDcPrecision;
    d.CodingType = 1;
    d.Dcr = s.dctType;
    if (s.command == 1) {
        const u32 code = s.quantiserScale & 31;
        // Code 10 gives 12 from the non-linear table but 20 on the linear scale; the mask keeps
        // the index inside the 32 entries.
        d.QuantScale = s.qScaleType ? ipuNonLinearQuantScale[code] : code * 2;
        d.FramePredFrameDct = s.idecFlags[0];
        d.Sgn = s.idecFlags[1];
        d.Dte = s.idecFlags[2];
        d.Ofm = s.idecFlags[3];
    } else {
        // BDEC passes a finished scale, so no table or doubling applies.
        d.QuantScale = s.quantiserScale;
        d.MacroblockModes = s.macroblockType;
        ipuZeroQuadwords(&d.Mb8, sizeof(d.Mb8));
        ipuZeroQuadwords(&d.Mb16, sizeof(d.Mb16));
    }
}

// Both values zero turn the threshold pass off; it reads them at each colour conversion.
void ipuSetThresholds(u8 low, u8 high) {
    ipu.threshold[0] = low;
    ipu.threshold[1] = high;
}

namespace {

void ClearCommandState() {
    std::memset(&ipu.cmd, 0, sizeof(ipu.cmd));
    ipu.cmd.Current = -1;
}

} // namespace

// Keeps the decoder block, with its quantiser matrices, and the thresholds. Zeroing IPU_CTRL also
// zeroes OFC, matching the emptied output ring.
void ipuSoftReset() {
    FifoClear(ipu.in);
    FifoClear(ipu.out);
    ipu.codedBlockPattern = 0;
    ipuCtrl() = 0;
    eeHwReg32(EeHwAddr::IpuTop) = 0;
    ClearCommandState();
    eeHwReg32(EeHwAddr::IpuCmd + 4) &= ~0x80000000u;
    std::memset(&ipu.bits, 0, sizeof(ipu.bits));
}

void ipuResetAll() {
    std::memset(&eeHwRegs.bytes[EeHwAddr::IpuCmd - EeHwAddr::Base], 0, 64);
    std::memset(&ipu.bits, 0, sizeof(ipu.bits));
    std::memset(&ipu.dec, 0, sizeof(ipu.dec));
    // 3 is MPEG-2's code for a frame picture; the memset above would otherwise leave 0.
    ipu.dec.PictureStructure = 3;
    FifoClear(ipu.in);
    FifoClear(ipu.out);
    ClearCommandState();
    ipuMbAddressCount = 0;
}

// ---- savestate ----

namespace {

bool FifoIndexesValid(const IpuFifo& f) {
    return f.readPos < 32 && f.writePos < 32 && f.readPos % 4 == 0 && f.writePos % 4 == 0;
}

// The loaded values that index host memory or bound a loop; everything else is masked or
// checked where it is used.
bool SectionValid(const IpuUnitState& s) {
    // OutIndex is bounded before it is subtracted, and subtracting avoids overflow from a huge
    // OutLeft. With 173 quadwords in range, OutIndex 136 allows OutLeft up to 37, enough for the
    // 32 of Rgb16.
    const IpuDecoderState& d = s.dec;
    return FifoIndexesValid(s.in) && FifoIndexesValid(s.out) && s.bits.BP < 128 &&
           s.bits.IFC <= 8 && s.bits.FP <= 2 && s.cmd.CoefIndex >= 0 && s.cmd.CoefIndex <= 64 &&
           d.OutIndex >= 0 && d.OutLeft >= 0 && d.OutIndex <= IpuDecoderOutQuadwords &&
           d.OutLeft <= IpuDecoderOutQuadwords - d.OutIndex;
}

// Order and sizes are the saved format, so a change here breaks existing states. The decoder goes
// without its tail padding, and indx4 is not saved.
void FreezeBlocks(StateFreezeBase& state, IpuUnitState& s) {
    state.FreezeBytes(&s.in, sizeof(s.in));
    state.FreezeBytes(&s.out, sizeof(s.out));
    state.FreezeBytes(&s.bits, sizeof(s.bits));
    state.FreezeBytes(s.vqClut, sizeof(s.vqClut));
    state.FreezeBytes(s.threshold, sizeof(s.threshold));
    state.FreezeBytes(&s.codedBlockPattern, sizeof(s.codedBlockPattern));
    state.FreezeBytes(&s.dec, IpuDecoderStateBytes);
    state.FreezeBytes(&s.cmd, sizeof(s.cmd));
}

} // namespace

void ipuFreezeState(StateFreezeBase& state) {
    if (state.IsWriting()) {
        FreezeBlocks(state, ipu);
        return;
    }
    // Loaded into a copy first, so a damaged or short section leaves the IPU as it was.
    static IpuUnitState loaded;
    // Starting from the live state keeps members that FreezeBlocks does not load, such as indx4,
    // when the copy is assigned back.
    loaded = ipu;
    FreezeBlocks(state, loaded);
    if (!SectionValid(loaded))
        throw Exception::SaveStateLoadError(state.GetBuffer().Name)
            .SetDiagMsg("IPU savestate section holds out-of-range FIFO or decoder positions");
    ipu = loaded;
}
