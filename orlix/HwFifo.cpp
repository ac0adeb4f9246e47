// The FIFO windows of VIF0 (0x10004000), VIF1 (0x10005000), the GIF (0x10006000) and the
// IPU (0x10007000): every load and store there is a whole-quadword FIFO operation. A
// narrow store is zero-extended to a quadword; a narrow load takes one part of a popped
// quadword and loses the rest. On the IPU page address bit 4 chooses the FIFO: clear the
// output FIFO (read side), set the input FIFO (write side). Address bits within a page
// pick only the word, half or byte of a narrow access.

#include "HwHandlers.h"

#include "Hw.h"
#include "Ipu.h"
#include "VifDma.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

#include <cstring>

namespace {

enum FifoPage : u32 { FifoVif0 = 4, FifoVif1 = 5, FifoGif = 6, FifoIpu = 7 };

void Note(const char* text) {
    if (IsDevelLogEnabled()) DiagConsole.WriteLineColored(Color_Cyan, "%s", text);
}
void NoteRead32() {
    Note("Reading 32-bit FIFO data");
}

bool IpuInputSide(u32 addr) {
    return (addr & 0x10) != 0;
}

// One quadword from the page's read side; zeros from the write-only windows.
u128 PopQuadword(u32 page, u32 addr) {
    u128 q = {};
    if (page == FifoVif1)
        ReadFIFO_VIF1(&q);
    else if (page == FifoIpu && !IpuInputSide(addr))
        ipuOutFifoPop(&q);
    return q;
}

void IpuPush(u32 addr, const u128& q) {
    if (!IpuInputSide(addr)) return;
    const int taken = ipuInFifoPush(1, &q);
    // A full input FIFO lets the command run; the quadword that did not fit is lost.
    if (taken == 0 && (eeHwReg32(EeHwAddr::IpuCtrl) & 0x80000000)) ipuResumeCommand();
}

void PushQuadword(u32 page, u32 addr, const u128& q) {
    switch (page) {
    case FifoVif0:
        vif0FifoPush(&q);
        break;
    case FifoVif1:
        vif1FifoPush(&q);
        break;
    case FifoGif:
        gifFifoPush(&q);
        break;
    default:
        IpuPush(addr, q);
        break;
    }
}

u32 WordOf(const u128& q, u32 addr) {
    u32 w;
    std::memcpy(&w, reinterpret_cast<const u8*>(&q) + (addr & 0xC), 4);
    return w;
}

u32 FifoRead32(u32 page, u32 addr) {
    NoteRead32();
    return WordOf(PopQuadword(page, addr), addr);
}

void FifoWrite32(u32 page, u32 addr, u32 value) {
    Note("Writing 32-bit FIFO data (zero-extended to 128 bits)");
    u128 q = {};
    std::memcpy(reinterpret_cast<u8*>(&q) + (addr & 0xC), &value, 4);
    PushQuadword(page, addr, q);
}

// The word a narrow store merges into: the VIF0 and GIF windows read as zero.
u32 NarrowWriteBase(u32 page, u32 addr) {
    NoteRead32();
    if (page == FifoVif0 || page == FifoGif) return 0;
    return WordOf(PopQuadword(page, addr), addr);
}

template <u32 Page> mem16_t __fastcall __ealign Read16(u32 addr) {
    return static_cast<mem16_t>(FifoRead32(Page, addr) >> ((addr & 2) * 8));
}
template <u32 Page> mem32_t __fastcall __ealign Read32(u32 addr) {
    return FifoRead32(Page, addr);
}
template <u32 Page> void __fastcall __ealign Read64(u32 addr, mem64_t* dest) {
    const bool upperHalf = (addr & 8) != 0;
    if (IsDevelLogEnabled())
        DiagConsole.WriteLineColored(Color_Cyan, "Reading 64-bit FIFO data (%s 64 bits discarded)",
                                     upperHalf ? "lower" : "upper");
    const u128 q = PopQuadword(Page, addr);
    *dest = upperHalf ? q.hi : q.lo;
}
template <u32 Page> void __fastcall __ealign Read128(u32 addr, mem128_t* dest) {
    *dest = PopQuadword(Page, addr);
}
// The IPU's output port is read a quadword at a time by every guest decoder: the pop writes
// straight into the caller's quadword (it gives zeros when empty), with no copy between.
template <> void __fastcall __ealign Read128<FifoIpu>(u32 addr, mem128_t* dest) {
    if (!IpuInputSide(addr))
        ipuOutFifoPop(dest);
    else
        *dest = u128{};
}

template <u32 Page> void __fastcall __ealign Write8(u32 addr, mem8_t value) {
    const u32 shift = (addr & 3) * 8;
    const u32 w = (NarrowWriteBase(Page, addr) & ~(0xFFu << shift)) | (u32(value) << shift);
    FifoWrite32(Page, addr, w);
}
template <u32 Page> void __fastcall __ealign Write16(u32 addr, mem16_t value) {
    const u32 shift = (addr & 2) * 8;
    const u32 w = (NarrowWriteBase(Page, addr) & ~(0xFFFFu << shift)) | (u32(value) << shift);
    FifoWrite32(Page, addr, w);
}
template <u32 Page> void __fastcall __ealign Write32(u32 addr, mem32_t value) {
    FifoWrite32(Page, addr, value);
}
template <u32 Page> void __fastcall __ealign Write64(u32 addr, const mem64_t* value) {
    Note("Writing 64-bit FIFO data (zero-extended to 128 bits)");
    u128 q = {};
    if (addr & 8)
        q.hi = *value;
    else
        q.lo = *value;
    PushQuadword(Page, addr, q);
}
template <u32 Page> void __fastcall __ealign Write128(u32 addr, const mem128_t* value) {
    PushQuadword(Page, addr, *value);
}

template <u32 Page> HwPageReads Reads() {
    return {hwGenericRead8, Read16<Page>, Read32<Page>, Read64<Page>, Read128<Page>};
}
template <u32 Page> HwPageWrites Writes() {
    return {Write8<Page>, Write16<Page>, Write32<Page>, Write64<Page>, Write128<Page>};
}

} // namespace

HwPageReads hwFifoPageReads(u32 page) {
    switch (page) {
    case FifoVif0:
        return Reads<FifoVif0>();
    case FifoVif1:
        return Reads<FifoVif1>();
    case FifoGif:
        return Reads<FifoGif>();
    default:
        return Reads<FifoIpu>();
    }
}

HwPageWrites hwFifoPageWrites(u32 page) {
    switch (page) {
    case FifoVif0:
        return Writes<FifoVif0>();
    case FifoVif1:
        return Writes<FifoVif1>();
    case FifoGif:
        return Writes<FifoGif>();
    default:
        return Writes<FifoIpu>();
    }
}
