// Block copy, compare and zero routines for the hot paths, in SSE2.
//
// The compiler must not turn the small loops below back into calls of the runtime
// library's routines, hence no-tree-loop-distribute-patterns.

#include "Utilities/MemcpyFast.h"

#include "Utilities/Assertions.h"

#include <emmintrin.h>

#define FAST_MEM_ROUTINE __attribute__((optimize("no-tree-loop-distribute-patterns")))

namespace {

// Below this many 64-byte blocks the copy uses ordinary stores: the data is likely to be
// read soon, and streaming stores only pay off for large blocks.
const size_t StreamingBlockThreshold = 32;
// Prefetch distance ahead of the source.
const size_t PrefetchAhead = 568;

FAST_MEM_ROUTINE __fi void CopySmall(u8*& dest, const u8*& src, size_t count) {
    for (size_t words = (count / 4) % 16; words; --words) {
        u32 word;
        __builtin_memcpy(&word, src, 4);
        __builtin_memcpy(dest, &word, 4);
        src += 4;
        dest += 4;
    }
    for (size_t bytes = count % 4; bytes; --bytes)
        *dest++ = *src++;
}

// Copies 64 bytes; the streaming form needs a 16-byte aligned dest.
template <bool Streaming> __fi void Copy64(u8* dest, const u8* src) {
    __m128i lanes[4];
    for (int i = 0; i < 4; ++i)
        lanes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src) + i);
    for (int i = 0; i < 4; ++i) {
        if (Streaming)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dest) + i, lanes[i]);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest) + i, lanes[i]);
    }
}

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

FAST_MEM_ROUTINE void FastMemcpy(void* dest_, const void* src_, size_t count) {
    u8* dest = static_cast<u8*>(dest_);
    const u8* src = static_cast<const u8*>(src_);

    if (count < 64) {
        CopySmall(dest, src, count);
        return;
    }

    // The streaming stores need a 16-byte aligned destination; the copied bytes are the
    // same whatever the alignment step does.
    for (size_t head = (16 - (uptr(dest) & 15)) & 15; head; --head, --count)
        *dest++ = *src++;

    size_t blocks = count / 64;
    const bool streaming = blocks >= StreamingBlockThreshold;
    for (; blocks; --blocks) {
        _mm_prefetch(reinterpret_cast<const char*>(src + PrefetchAhead), _MM_HINT_NTA);
        if (streaming)
            Copy64<true>(dest, src);
        else
            Copy64<false>(dest, src);
        src += 64;
        dest += 64;
    }

    CopySmall(dest, src, count % 64);
    if (streaming)
        _mm_sfence(); // streaming stores are weakly ordered: publish them before returning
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
