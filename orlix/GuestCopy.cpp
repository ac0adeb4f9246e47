/*
 * Moves bytes between host buffers and guest memory one page at a time, looking up the host
 * pointer anew for each page because neighbouring guest pages need not be neighbours in host
 * memory. The four copy functions pair a virtual or physical lookup with a read or write memcpy
 * and pass both to one walking loop, which gives up at the first null lookup. The text reader has
 * its own loop, since it must also end at a zero byte.
 */
#include "GuestCopy.h"

#include "Vtlb.h"

#include <algorithm>
#include <cstring>

namespace {

typedef void* (*PageLookup)(u32 addr);

// While VtlbLut is null every address counts as unmapped.
void* VirtLookup(u32 vaddr) {
    return VtlbLut ? VtlbGetHostPtr(vaddr) : nullptr;
}
void* PhysLookup(u32 paddr) {
    return VtlbGetPhysHostPtr(paddr);
}

template <typename CopyFn> bool WalkGuest(PageLookup lookup, u32 addr, u32 size, CopyFn copy) {
    u32 done = 0;
    while (done < size) {
        const u32 a = addr + done;
        u8* host = static_cast<u8*>(lookup(a));
        if (host == nullptr) return false;
        // Cuts the piece at the page end: with 4096-byte pages, 0x20 bytes at 0xFF0 go as 0x10 and
        // 0x10.
        const u32 chunk = std::min(size - done, VtlbPageSize - (a & VtlbPageMask));
        copy(host, done, chunk);
        done += chunk;
    }
    return true;
}

bool ReadGuest(PageLookup lookup, u32 addr, void* dest, u32 size) {
    u8* out = static_cast<u8*>(dest);
    return WalkGuest(lookup, addr, size,
                     [out](u8* host, u32 at, u32 n) { std::memcpy(out + at, host, n); });
}

bool WriteGuest(PageLookup lookup, u32 addr, const void* src, u32 size) {
    const u8* in = static_cast<const u8*>(src);
    return WalkGuest(lookup, addr, size,
                     [in](u8* host, u32 at, u32 n) { std::memcpy(host, in + at, n); });
}

} // namespace

bool eeReadGuestVirt(u32 vaddr, void* dest, u32 size) {
    return ReadGuest(VirtLookup, vaddr, dest, size);
}
bool eeWriteGuestVirt(u32 vaddr, const void* src, u32 size) {
    return WriteGuest(VirtLookup, vaddr, src, size);
}
bool eeReadGuestPhys(u32 paddr, void* dest, u32 size) {
    return ReadGuest(PhysLookup, paddr, dest, size);
}
bool eeWriteGuestPhys(u32 paddr, const void* src, u32 size) {
    return WriteGuest(PhysLookup, paddr, src, size);
}

std::string eeReadGuestText(u32 vaddr, u32 maxLength) {
    std::string text;
    while (text.size() < maxLength) {
        const u32 a = vaddr + (u32)text.size();
        const char* host = static_cast<const char*>(VirtLookup(a));
        if (host == nullptr) break;
        const size_t room =
            std::min<size_t>(VtlbPageSize - (a & VtlbPageMask), maxLength - text.size());
        const size_t len = strnlen(host, room);
        text.append(host, len);
        // A length short of the room means a terminator was found; otherwise the text runs on into
        // the next page.
        if (len < room) break;
    }
    return text;
}
