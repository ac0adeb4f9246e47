// Extended cheat codes: one- and two-line codes that add to memory, fill and copy ranges,
// follow pointer chains, and skip later codes on a comparison. The first line of a
// multi-line code leaves its type pending; the next extended record completes it. The
// state lives across application passes and across the two lists, as the codes were
// written for a device that ran them as one stream.
//
// Address word A: the top four bits choose the code, A28 = A & 0x0FFFFFFF its address;
// D: the data's low 32 bits. Reads and writes go through the EE memory map.

#include "Patch.h"

#include "MemoryTypes.h"
#include "Vtlb.h"

#include <algorithm>
#include <cstring>

namespace {

enum ExtendedPending : u32 {
    Pending_None = 0,
    Pending_Add32 = 0x3040,
    Pending_Sub32 = 0x3050,
    Pending_Fill = 0x4000,
    Pending_Copy = 0x5000,
    Pending_Pointer = 0x6000,
    Pending_PointerChain = 0x6001,
};

struct ExtendedCodeState {
    u32 skipCount;
    u32 pendingType;
    u32 pendingAddr;
    u32 pendingCount;
    u32 pendingValue; // the fill's increment, or the pointer code's value
    u32 pointerSize;  // 0 byte, 1 short, 2 word
};

ExtendedCodeState s_ext = {};

// Fill and copy counts come from the code (a copy of up to 4 GB per vsync): a run stops
// at its first access outside direct-mapped guest memory and never spans more than the
// EE's main memory, so that it can neither walk the whole address space through the
// unmapped-memory handlers nor stall the core thread.
const u64 MaxRunSpan = EeMemSize::MainRam;

bool InGuestMemory(u64 addr, u32 size) {
    const u64 last = addr + size - 1;
    return last <= 0xFFFFFFFFull && VtlbGetHostPtr(static_cast<u32>(addr)) &&
           VtlbGetHostPtr(static_cast<u32>(last));
}

u32 A28(u32 a) {
    return a & 0x0FFFFFFF;
}

bool IsPointer(u32 p) {
    return (p & 0x0FFFFFFC) != 0;
}

void WritePointerTarget() {
    switch (s_ext.pointerSize) {
    case 0:
        VtlbWrite8(s_ext.pendingAddr, static_cast<u8>(s_ext.pendingValue));
        break;
    case 1:
        VtlbWrite16(s_ext.pendingAddr, static_cast<u16>(s_ext.pendingValue));
        break;
    case 2:
        VtlbWrite32(s_ext.pendingAddr, s_ext.pendingValue);
        break;
    default:
        break;
    }
}

// A chain that meets a null pointer ends there, and the next extended record starts a
// code of its own: skipping records here would swallow whatever code follows the chain.
void StopPointerChain() {
    s_ext.pendingType = Pending_None;
}

// One level of a pointer chain: follows the pointer at the pending address and adds the
// offset. True when the chain goes on.
bool FollowPointer(u32 readAddr, u32 offset) {
    const u32 p = VtlbRead32(readAddr);
    s_ext.pendingAddr = p + offset;
    --s_ext.pendingCount;
    if (s_ext.pendingCount == 0) {
        s_ext.pendingType = Pending_None;
        if (IsPointer(p)) WritePointerTarget();
        return false;
    }
    if (!IsPointer(p)) {
        StopPointerChain();
        return false;
    }
    return true;
}

void RunFill(u32 a, u32 d) {
    for (u32 i = 0; i < s_ext.pendingCount; ++i) {
        const u64 offset = static_cast<u64>(i) * s_ext.pendingValue;
        const u64 addr = s_ext.pendingAddr + offset;
        if (offset + 4 > MaxRunSpan || !InGuestMemory(addr, 4)) break;
        VtlbWrite32(static_cast<u32>(addr), a + i * d);
    }
}

// The result of copying one byte after the other, in whole blocks: a destination that
// starts inside the source reads back the bytes just written, so the first (dst - src)
// bytes repeat; each block of that length overlaps nothing it has not already written.
void ForwardByteCopy(u8* dst, const u8* src, size_t n) {
    if (dst <= src || dst >= src + n) {
        std::memmove(dst, src, n);
        return;
    }
    const size_t step = size_t(dst - src);
    for (size_t done = 0; done < n; done += step)
        std::memcpy(dst + done, src + done, std::min(step, n - done));
}

void RunCopy(u32 d) {
    const u64 count = std::min<u64>(s_ext.pendingCount, MaxRunSpan);
    // Page by page through the host pointers: a 32 MB copy through the memory map byte by
    // byte takes long enough each vsync to stall the core thread. The bytes still go
    // forward one at a time, so an overlapping copy repeats its pattern as before.
    for (u64 i = 0; i < count;) {
        const u64 from = static_cast<u64>(s_ext.pendingAddr) + i;
        const u64 to = static_cast<u64>(d) + i;
        if (!InGuestMemory(from, 1) || !InGuestMemory(to, 1)) break;
        const u64 toPageEnd = std::min(VtlbPageSize - (from & VtlbPageMask),
                                       VtlbPageSize - (to & VtlbPageMask));
        const u64 n = std::min(count - i, toPageEnd);
        const u8* src = static_cast<const u8*>(VtlbGetHostPtr(static_cast<u32>(from)));
        u8* dst = static_cast<u8*>(VtlbGetHostPtr(static_cast<u32>(to)));
        ForwardByteCopy(dst, src, size_t(n));
        i += n;
    }
}

void ContinuePointer(u32 a, u32 d) {
    if (s_ext.pendingValue == 0) {
        const u32 p = VtlbRead32(s_ext.pendingAddr);
        s_ext.pendingType = Pending_None;
        if (a < 0x100) {
            s_ext.pointerSize = 0;
            s_ext.pendingAddr = p + a;
        } else if (a < 0x1000) {
            s_ext.pointerSize = 1;
            s_ext.pendingAddr = p + a * 2;
        } else {
            s_ext.pointerSize = 2;
            s_ext.pendingAddr = p + a * 4;
        }
        if (IsPointer(p)) {
            const u32 saved = s_ext.pendingValue;
            s_ext.pendingValue = d;
            WritePointerTarget();
            s_ext.pendingValue = saved;
        }
        return;
    }
    s_ext.pendingCount = (a & 0xFFFF) ? (a & 0xFFFF) : 1;
    s_ext.pointerSize = (a >> 16) & 0xF;
    s_ext.pendingType = Pending_PointerChain;
    FollowPointer(s_ext.pendingAddr, d);
}

void ContinuePointerChain(u32 a, u32 d) {
    // This line holds two levels: the second is still in it when the first stops.
    if (!FollowPointer(A28(s_ext.pendingAddr), a)) return;
    FollowPointer(s_ext.pendingAddr, d);
}

void CompletePending(u32 a, u32 d) {
    switch (s_ext.pendingType) {
    case Pending_Add32:
        VtlbWrite32(s_ext.pendingAddr, VtlbRead32(s_ext.pendingAddr) + a);
        s_ext.pendingType = Pending_None;
        break;
    case Pending_Sub32:
        VtlbWrite32(s_ext.pendingAddr, VtlbRead32(s_ext.pendingAddr) - a);
        s_ext.pendingType = Pending_None;
        break;
    case Pending_Fill:
        RunFill(a, d);
        s_ext.pendingType = Pending_None;
        break;
    case Pending_Copy:
        RunCopy(d);
        s_ext.pendingType = Pending_None;
        break;
    case Pending_Pointer:
        ContinuePointer(a, d);
        break;
    case Pending_PointerChain:
        ContinuePointerChain(a, d);
        break;
    default:
        s_ext.pendingType = Pending_None;
        break;
    }
}

// Type 3: 8- and 16-bit add and subtract, or the first line of a 32-bit one. False for a
// sub-code it does not know (which runs as the comparison).
bool StartIncrement(u32 a, u32 d) {
    switch (a & 0xFFFF0000) {
    case 0x30000000:
        VtlbWrite8(d, static_cast<u8>(VtlbRead8(d) + (a & 0xFF)));
        return true;
    case 0x30100000:
        VtlbWrite8(d, static_cast<u8>(VtlbRead8(d) - (a & 0xFF)));
        return true;
    case 0x30200000:
        VtlbWrite16(d, static_cast<u16>(VtlbRead16(d) + (a & 0xFFFF)));
        return true;
    case 0x30300000:
        VtlbWrite16(d, static_cast<u16>(VtlbRead16(d) - (a & 0xFFFF)));
        return true;
    case 0x30400000:
        s_ext.pendingType = Pending_Add32;
        s_ext.pendingAddr = d;
        return true;
    case 0x30500000:
        s_ext.pendingType = Pending_Sub32;
        s_ext.pendingAddr = d;
        return true;
    default:
        return false;
    }
}

// Type 7: OR, AND and XOR on 8 or 16 bits.
void RunBoolean(u32 a, u32 d) {
    const u32 at = A28(a);
    switch ((d >> 20) & 0xF) {
    case 0:
        VtlbWrite8(at, static_cast<u8>(VtlbRead8(at) | d));
        break;
    case 1:
        VtlbWrite16(at, static_cast<u16>(VtlbRead16(at) | d));
        break;
    case 2:
        VtlbWrite8(at, static_cast<u8>(VtlbRead8(at) & d));
        break;
    case 3:
        VtlbWrite16(at, static_cast<u16>(VtlbRead16(at) & d));
        break;
    case 4:
        VtlbWrite8(at, static_cast<u8>(VtlbRead8(at) ^ d));
        break;
    case 5:
        VtlbWrite16(at, static_cast<u16>(VtlbRead16(at) ^ d));
        break;
    default:
        break;
    }
}

// Skips the next record when the 16-bit value at A28 differs from D's low half.
void RunCompare(u32 a, u32 d) {
    const u32 mode = d & 0xFFFF0000;
    if (mode != 0 && mode != 0x100000 && mode != 0x200000 && mode != 0x300000) return;
    if (VtlbRead16(A28(a)) != (d & 0xFFFF)) s_ext.skipCount = 1;
}

// Type E: skips the next (A >> 16) & 0xFFF records when the 16-bit value differs.
void RunMultiSkip(u32 a, u32 d) {
    if ((d & 0xC0000000) != 0) return;
    if (VtlbRead16(A28(d)) != (a & 0xFFFF)) s_ext.skipCount = (a >> 16) & 0xFFF;
}

void StartCode(u32 a, u32 d) {
    switch (a >> 28) {
    case 0:
        VtlbWrite8(A28(a), static_cast<u8>(d));
        return;
    case 1:
        VtlbWrite16(A28(a), static_cast<u16>(d));
        return;
    case 2:
        VtlbWrite32(A28(a), d);
        return;
    case 3:
        if (!StartIncrement(a, d)) RunCompare(a, d);
        return;
    case 4:
        s_ext.pendingAddr = A28(a);
        s_ext.pendingCount = d >> 16;
        s_ext.pendingValue = (d & 0xFFFF) * 4;
        s_ext.pendingType = Pending_Fill;
        return;
    case 5:
        s_ext.pendingAddr = A28(a);
        s_ext.pendingCount = d;
        s_ext.pendingType = Pending_Copy;
        return;
    case 6:
        s_ext.pendingAddr = A28(a);
        s_ext.pendingCount = 0;
        s_ext.pendingValue = d;
        s_ext.pendingType = Pending_Pointer;
        return;
    case 7:
        RunBoolean(a, d);
        return;
    case 0xE:
        RunMultiSkip(a, d);
        return;
    case 0xF:
        return;
    default:
        RunCompare(a, d);
        return;
    }
}

} // namespace

void patchRunExtendedCode(const PatchRecord& record) {
    const u32 a = record.addr;
    const u32 d = static_cast<u32>(record.data);
    if (s_ext.skipCount > 0) {
        --s_ext.skipCount;
        return;
    }
    if (s_ext.pendingType != Pending_None)
        CompletePending(a, d);
    else
        StartCode(a, d);
}

void patchResetExtendedState() {
    s_ext = ExtendedCodeState();
}
