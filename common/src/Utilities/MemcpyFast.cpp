// Block copy, compare and zero routines for the hot paths; compare and zero in SSE2.

#include "Utilities/MemcpyFast.h"

#include "Utilities/Assertions.h"

#include <emmintrin.h>

#include <cstring>

namespace {

__fi bool Differ16(const u8* a, const u8* b) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xffff;
}

__fi bool Differ8(const u8* a, const u8* b) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) & 0xff) != 0xff;
}

__fi bool Differ32(const u8* a, const u8* b) {
    return Differ16(a, b) || Differ16(a + 16, b + 16);
}

} // namespace

// Measured against the runtime library's copy on bench_MemcpyBench, a hand-written copy
// with streaming stores lost at every size up to 4 MB (up to 13 times at 2 KB) and won
// nothing reliable beyond; the library already switches to streaming stores itself for
// blocks far larger than the cache. So the copy is the library's.
void FastMemcpy(void* dest, const void* src, size_t count) {
    std::memcpy(dest, src, count);
}

u32 FastMemEqual(const void* a_, const void* b_, size_t count) {
    pxAssertDebug((count % 8) == 0, L"FastMemEqual: byte count is not a multiple of 8");

    const u8* a = static_cast<const u8*>(a_);
    const u8* b = static_cast<const u8*>(b_);

    // Whole 32-byte blocks first; a final 8, 16 or 24 bytes after them.
    const size_t bulk = count & ~size_t(31);
    for (size_t at = 0; at < bulk; at += 32) {
        if (Differ32(a + at, b + at)) return 1;
    }
    a += bulk;
    b += bulk;

    switch (count - bulk) {
    case 24:
        return (Differ16(a, b) || Differ8(a + 16, b + 16)) ? 1 : 0;
    case 16:
        return Differ16(a, b) ? 1 : 0;
    case 8:
        return Differ8(a, b) ? 1 : 0;
    default:
        return 0; // other remainders are outside the routine's size rule
    }
}

void* MemZeroSse(size_t count, void* dest_) {
    pxAssertDebug((uptr(dest_) & 15) == 0, L"MemZeroSse: destination is not 16-byte aligned");
    pxAssertDebug((count % 16) == 0, L"MemZeroSse: byte count is not a multiple of 16");

    // Unaligned stores cost nothing extra on aligned data and keep a misaligned caller in a
    // release build from faulting.
    __m128i* dest = static_cast<__m128i*>(dest_);
    const __m128i zero = _mm_setzero_si128();

    for (size_t units = (count / 16) % 8; units; --units)
        _mm_storeu_si128(dest++, zero);
    for (size_t blocks = count / 128; blocks; --blocks, dest += 8) {
        _mm_storeu_si128(dest + 0, zero);
        _mm_storeu_si128(dest + 1, zero);
        _mm_storeu_si128(dest + 2, zero);
        _mm_storeu_si128(dest + 3, zero);
        _mm_storeu_si128(dest + 4, zero);
        _mm_storeu_si128(dest + 5, zero);
        _mm_storeu_si128(dest + 6, zero);
        _mm_storeu_si128(dest + 7, zero);
    }
    return dest;
}
