#pragma once

// Hand-tuned memory routines for the hot paths (savestates, disc and DMA transfers, the
// recompilers' caches and tables, the VU program caches). None supports overlapping blocks.

#include "Dependencies.h"

// Copies count bytes, as fast as the runtime library's copy (which it is: nothing
// hand-written beat it on the hot paths' block sizes).
void FastMemcpy(void* dest, const void* src, size_t count);

// Compares two blocks whose size is a multiple of 8 bytes: 1 when they differ, 0 when equal.
// A remainder that is not 8, 16 or 24 bytes is not compared (checked in debug builds).
u32 FastMemEqual(const void* a, const void* b, size_t count);

// Zeroes count bytes at a 16-byte aligned dest; count must be a multiple of 16 (both
// checked in debug builds). Returns the address just past the zeroed area.
void* MemZeroSse(size_t count, void* dest);

// Typed form: zeroes a whole object whose size is a multiple of 16.
template <typename T> static __fi void MemZeroSse(T& dest) {
    static_assert(sizeof(T) % 16 == 0, "MemZeroSse needs a size that is a multiple of 16");
    MemZeroSse(sizeof(T), &dest);
}
