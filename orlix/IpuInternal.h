#pragma once

// What the IPU's command engine (Ipu.cpp) and its decoders (IpuDecode.cpp) share: the bit
// reader's inline core and the commands' entry points.

#include "Ipu.h"
#include "HwRegs.h"

#include <cstring>

#include <emmintrin.h>

// The stream's next bits from Q0|Q1, most significant first: eight bytes from BP's byte,
// so at least 57 bits are exact.
static __fi u64 ipuBitsWindow64() {
    const IpuBitStream& b = ipu.bits;
    const u32 bp = b.BP & 127;
    u64 raw;
    std::memcpy(&raw, reinterpret_cast<const u8*>(b.Q) + (bp >> 3), 8);
    return __builtin_bswap64(raw) << (bp & 7);
}

// ipuBitsEnsure and ipuBitsAdvance with their common case inline: both quadwords held, a
// position that stays inside Q0.
static __fi bool ipuBitsHave(u32 n) {
    return ipu.bits.FP == 2 || ipuBitsEnsure(n);
}
static __fi void ipuBitsSkip(u32 n) {
    IpuBitStream& b = ipu.bits;
    if ((b.BP & 127) + n < 128)
        b.BP = (b.BP & 127) + n;
    else
        ipuBitsAdvance(n);
}

static __fi u32 ipuBitsPeekInline(u32 n) {
    return static_cast<u32>(ipuBitsWindow64() >> (64 - n));
}

// Zeroes a buffer of whole quadwords. The decoder's buffers are small, and memset's
// string store costs more to start than these few vector stores take.
static __fi void ipuZeroQuadwords(void* buffer, size_t bytes) {
    __m128i* q = static_cast<__m128i*>(buffer);
    __m128i zero = _mm_setzero_si128();
    // Hidden from the optimiser, which would turn a loop of known zeros back into memset.
    __asm__("" : "+x"(zero));
#pragma GCC unroll 8
    for (size_t i = 0; i < bytes / 16; i++)
        _mm_storeu_si128(q + i, zero);
}

// Ends a command: BUSY cleared, no command current, the IPU interrupt raised.
void ipuFinishCommand();
// The tail of IDEC, BDEC, VDEC and FDEC: BSTOP = the next 32 bits; false to wait for them.
bool ipuCommandEndTail();
// Next 8 bits zero: the position goes to the next byte boundary and SCD is set. False to
// wait for the bits.
bool ipuStartCodeCheck();

void ipuCmdVdec();
void ipuCmdFdec();
void ipuCmdSetiq();
void ipuCmdSetvq();
void ipuCmdIdec();
void ipuCmdBdec();

// The macroblock-address count of IDEC (not part of the savestate).
extern s32 ipuMbAddressCount;

static __fi u32& ipuCtrl() {
    return eeHwReg32(EeHwAddr::IpuCtrl);
}

// One entry of a variable-length code table: the decoded value and the code's length in
// bits (without a sign bit that follows). Length 0 marks a pattern that is no code.
struct IpuVlc {
    s8 value;
    u8 length;
};

// The DC size codes of luma (by the first 9 bits) and chroma (by the first 10).
extern IpuVlc ipuDcLumaTable[512];
extern IpuVlc ipuDcChromaTable[1024];

// A DC differential; the caller ensured 32 bits. The size code and its differential come
// from one window (they take at most 21 bits), and the position moves once.
static __fi s32 ipuDcDifferential(const IpuVlc* table, u32 indexBits) {
    const u32 w = static_cast<u32>(ipuBitsWindow64() >> 32);
    const IpuVlc e = table[w >> (32 - indexBits)];
    const u32 size = u8(e.value);
    if (size == 0) {
        ipuBitsSkip(e.length);
        return 0;
    }
    const u32 v = (w << e.length) >> (32 - size);
    ipuBitsSkip(e.length + size);
    // A clear top bit means a negative differential, v - (2^size - 1); chosen without a
    // branch, as the sign is as good as random.
    const u32 negative = ((v >> (size - 1)) & 1) - 1;
    return static_cast<s32>(v - (negative & ((1u << size) - 1)));
}

// One entry of a DCT coefficient table.
struct IpuDctVlc {
    u8 run; // IpuDctEndOfBlock, IpuDctEscape, IpuDctInvalid, or the run
    u8 level;
    u8 length;
    u8 reserved;
};
enum : u8 { IpuDctEndOfBlock = 64, IpuDctEscape = 65, IpuDctInvalid = 66 };

// The coefficient tables: `high` the first-bits window for 16 bits of at least 0x0400,
// indexed by the top 8 bits; `low` the rest, indexed by the low 10 of the 16 bits.
struct IpuDctTable {
    IpuDctVlc high[256];
    IpuDctVlc low[1024];
};
extern IpuDctTable ipuDctB14;
extern IpuDctTable ipuDctB15;
// The codes of up to 8 bits of each table by the first 8 bits, packed for the decoding
// loop: bits 0-7 the length with the sign bit (so that the window shifts by the entry as
// loaded), 8-15 the run, 16-23 the level, 24-31 the length without the sign bit. Every
// other pattern (end of block, escape, the longer codes) has run 64.
extern u32 ipuDctShortB14[256];
extern u32 ipuDctShortB15[256];

// Problems found while building the code tables (overlapping codes, patterns no code
// covers where the standard's code is complete); empty when the tables are sound.
const char* ipuVlcSelfCheck();

// Storage index of each scan index, for the zigzag [0] and the alternate scan [1].
extern u8 ipuScanStorage[2][64];
