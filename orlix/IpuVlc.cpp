// The IPU's bit reader over the input FIFO, its variable-length code tables and the
// commands that only read the stream: VDEC, FDEC, SETIQ and SETVQ.
//
// Every code table is built once from the list of its codes as written in the MPEG-2
// standard's annex, so each code appears exactly once in the source.

#include "IpuInternal.h"

#include "Hw.h"
#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

#include <string>

// ---- bit reader ----

bool ipuBitsEnsure(u32 bits) {
    // Tops the reader up towards two held quadwords, even when the request would fit in the first.
    // On false, what was popped stays in Q and FP counts it, so the caller can simply ask again
    // later. With one quadword held and BP 96, 32 bits end at exactly 128 and are served; with BP
    // 100 they would end at 132 and have to wait.
    IpuBitStream& b = ipu.bits;
    while (b.FP < 2) {
        if (ipuInFifoPop(&b.Q[b.FP])) {
            b.FP++;
            continue;
        }
        // Only Q0 is held: a request that ends inside it is served.
        if (b.FP > 0 && (b.BP & 127) + bits <= 128) break;
        return false;
    }
    return true;
}

// Peeks without moving the position. The window is exact for at least 57 bits at any bit offset,
// so its top 32 always are; the caller must have ensured them.
u32 ipuBitsPeek32() {
    return static_cast<u32>(ipuBitsWindow64() >> 32);
}

void ipuBitsAdvance(u32 bits) {
    IpuBitStream& b = ipu.bits;
    // BP may still be 128 or more from an earlier step, so it is masked first. From at most 127, a
    // step of up to 128 bits ends below 256, and the single subtraction below brings it back into
    // one quadword.
    b.BP = (b.BP & 127) + bits;
    if (b.BP < 128) return;
    b.BP -= 128;
    // Q0 is used up: the second quadword moves down and becomes the current one, so the new BP
    // counts from its start. With only one held, FP drops to 0 and the next ipuBitsEnsure fetches
    // its successor.
    if (b.FP == 2) {
        b.Q[0] = b.Q[1];
        b.FP = 1;
        return;
    }
    if (b.FP == 0) {
        // The quadword being skipped was never taken into Q0.
        u128 dropped;
        ipuInFifoPop(&dropped);
    }
    b.FP = 0;
}

// Takes n bits, 1 to 32, without asking the FIFO. The caller must have ensured them; n = 0 would
// shift the 64-bit window by 64, which is undefined.
static u32 GetBits(u32 n) {
    const u32 v = ipuBitsPeekInline(n);
    ipuBitsAdvance(n);
    return v;
}

// Unlike ipuGetBits64 this leaves the position where it is, so a second call gives the same byte
// until something advances the reader.
bool ipuGetBits8(u8* value) {
    if (!ipuBitsEnsure(8)) return false;
    *value = static_cast<u8>(ipuBitsPeekInline(8));
    return true;
}

// Takes all 64 bits or none: on false neither dest nor the position has changed, which lets
// LoadTable repeat the same read.
bool ipuGetBits64(u8* dest) {
    if (!ipuBitsEnsure(64)) return false;
    const u32 bp = ipu.bits.BP & 127;
    const u8* bytes = reinterpret_cast<const u8*>(ipu.bits.Q) + (bp >> 3);
    // At a bit offset of 3 the window has been shifted left by 3 and its low 3 bits are zero;
    // bytes[8] >> 5 fills them with the top 3 bits of the ninth byte.
    u64 v = ipuBitsWindow64();
    // The window is exact for 57 bits; the last byte's low bits come from the ninth byte.
    if (bp & 7) v |= bytes[8] >> (8 - (bp & 7));
    // The first byte of the stream is the top byte of v, so the bytes go out from the top down and
    // dest keeps stream order.
    for (int i = 0; i < 8; i++)
        dest[i] = static_cast<u8>(v >> (56 - 8 * i));
    ipuBitsAdvance(64);
    return true;
}

// ---- code tables ----

namespace {

// The value is signed for the dual-prime code of -1. Decoders that expect flags or patterns read
// it back through u8, so a set top bit does not spread into the upper bits of their result.
struct Code {
    const char* bits; // the code's bits, spaces for reading only
    s8 value;
};
// For the end-of-block and escape codes, run holds a marker of 64 or more in place of a real run,
// and level is 0.
struct DctCode {
    const char* bits;
    u8 run;
    u8 level;
};

std::string selfCheck;

// Notes a problem and lets the build go on, so one start can report several, as in "B.14:
// overlapping codes; ".
void Complain(const char* table, const char* what) {
    selfCheck += table;
    selfCheck += ": ";
    selfCheck += what;
    selfCheck += "; ";
}

// The code's value and length; a code longer than the window is an error of the list.
bool Parse(const char* bits, u32& value, u32& length) {
    // Each character other than a space counts as one bit, and '1' alone sets it: "0001 1" gives
    // value 3 and length 5.
    value = length = 0;
    for (const char* c = bits; *c; c++) {
        if (*c == ' ') continue;
        value = value << 1 | (*c == '1');
        length++;
    }
    return length > 0;
}

// Every table index beginning with the code gets the entry.
template <typename Entry, typename Make>
void Place(const char* name, Entry* table, u32 indexBits, u32 skipZeros, const char* bits,
           Make make) {
    // Short codes fill many entries, so one lookup by a fixed number of bits finds a code of any
    // length. In the 11-bit table "011" has value 3 and length 3: it starts at 3 << 8 = 768 and
    // fills 256 entries, up to 1023.
    u32 value, length;
    Parse(bits, value, length);
    // The tests run in this order because the lengths are unsigned: a code shorter than skipZeros
    // must be caught before the subtraction wraps. The last test rejects a code with a 1 among the
    // bits to be skipped.
    if (length < skipZeros || length - skipZeros > indexBits || (value >> (length - skipZeros))) {
        Complain(name, "code outside the window");
        return;
    }
    length -= skipZeros;
    // For "0000 0011 01" in the 10-bit window, six zeros are skipped and 4 bits of value 13
    // remain: first is 13 << 6 = 832 and 64 entries are filled.
    const u32 first = value << (indexBits - length);
    for (u32 i = first; i < first + (1u << (indexBits - length)); i++) {
        // Length 0 means a free entry, which works because the tables have static storage and
        // start zeroed. An overlap is reported, and the later code then replaces the earlier one.
        if (table[i].length) Complain(name, "overlapping codes");
        // The stored length includes the skipped zeros, since a decoder must advance over the
        // whole code.
        table[i] = make(length + skipZeros);
    }
}

template <size_t N>
void Build(const char* name, IpuVlc* table, u32 indexBits, const Code (&codes)[N]) {
    for (const Code& c : codes)
        Place(name, table, indexBits, 0, c.bits, [&](u32 len) {
            return IpuVlc{c.value, static_cast<u8>(len)};
        });
}

// Reports the first gap in [from, to) and stops, so a missing short code gives one message and not
// one for each index it should have filled. Callers leave out ranges that rightly have no code.
template <typename Entry>
void ExpectComplete(const char* name, const Entry* table, u32 from, u32 to) {
    for (u32 i = from; i < to; i++)
        if (!table[i].length) {
            Complain(name, "a pattern no code covers");
            return;
        }
}

// The values are the address increment less 1; ipuDecodeMbai adds the 1 back, which gives 1 to 33.
const Code MbaiCodes[] = {
    {"1", 0},
    {"011", 1},
    {"010", 2},
    {"0011", 3},
    {"0010", 4},
    {"0001 1", 5},
    {"0001 0", 6},
    {"0000 111", 7},
    {"0000 110", 8},
    {"0000 1011", 9},
    {"0000 1010", 10},
    {"0000 1001", 11},
    {"0000 1000", 12},
    {"0000 0111", 13},
    {"0000 0110", 14},
    {"0000 0101 11", 15},
    {"0000 0101 10", 16},
    {"0000 0101 01", 17},
    {"0000 0101 00", 18},
    {"0000 0100 11", 19},
    {"0000 0100 10", 20},
    {"0000 0100 011", 21},
    {"0000 0100 010", 22},
    {"0000 0100 001", 23},
    {"0000 0100 000", 24},
    {"0000 0011 111", 25},
    {"0000 0011 110", 26},
    {"0000 0011 101", 27},
    {"0000 0011 100", 28},
    {"0000 0011 011", 29},
    {"0000 0011 010", 30},
    {"0000 0011 001", 31},
    {"0000 0011 000", 32},
};
// Patterns starting with 00 are no code here, so indices 0 to 15 of this table stay empty.
// ipuDecodeMbModes rejects them by the top two bits before it looks anything up.
const Code MbTypeICodes[] = {{"1", IpuMbIntra}, {"01", IpuMbIntra | IpuMbQuant}};
const Code MbTypePCodes[] = {
    {"1", IpuMbForward | IpuMbPattern},
    {"01", IpuMbPattern},
    {"001", IpuMbForward},
    {"0001 1", IpuMbIntra},
    {"0001 0", IpuMbQuant | IpuMbForward | IpuMbPattern},
    {"0000 1", IpuMbQuant | IpuMbPattern},
    {"0000 01", IpuMbQuant | IpuMbIntra},
};
const Code MbTypeBCodes[] = {
    {"10", IpuMbForward | IpuMbBackward},
    {"11", IpuMbForward | IpuMbBackward | IpuMbPattern},
    {"010", IpuMbBackward},
    {"011", IpuMbBackward | IpuMbPattern},
    {"0010", IpuMbForward},
    {"0011", IpuMbForward | IpuMbPattern},
    {"0001 1", IpuMbIntra},
    {"0001 0", IpuMbQuant | IpuMbForward | IpuMbBackward | IpuMbPattern},
    {"0000 11", IpuMbQuant | IpuMbForward | IpuMbPattern},
    {"0000 10", IpuMbQuant | IpuMbBackward | IpuMbPattern},
    {"0000 01", IpuMbQuant | IpuMbIntra},
};
// The last code is a real one with value 0, so a result of 0 does not by itself mean that the
// lookup failed; only the entry's length tells.
const Code CbpCodes[] = {
    {"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},
    {"1010", 32},        {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},
    {"1000 0", 40},      {"0111 1", 28},      {"0111 0", 44},      {"0110 1", 52},
    {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},      {"0100 1", 2},
    {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
    {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},
    {"0010 100", 33},    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},
    {"0010 000", 34},    {"0001 1111", 7},    {"0001 1110", 11},   {"0001 1101", 19},
    {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},   {"0001 1001", 21},
    {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
    {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},
    {"0001 0000", 43},   {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},
    {"0000 1100", 38},   {"0000 1011", 29},   {"0000 1010", 45},   {"0000 1001", 53},
    {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},   {"0000 0101", 54},
    {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
};
// Magnitude - 1; the sign bit follows every code but the single 1 (magnitude 0).
const Code MotionCodes[] = {
    {"01", 0},
    {"001", 1},
    {"0001", 2},
    {"0000 11", 3},
    {"0000 101", 4},
    {"0000 100", 5},
    {"0000 011", 6},
    {"0000 0101 1", 7},
    {"0000 0101 0", 8},
    {"0000 0100 1", 9},
    {"0000 0100 01", 10},
    {"0000 0100 00", 11},
    {"0000 0011 11", 12},
    {"0000 0011 10", 13},
    {"0000 0011 01", 14},
    {"0000 0011 00", 15},
};
const Code DualPrimeCodes[] = {{"0", 0}, {"10", 1}, {"11", -1}};
// The value is the number of differential bits that follow the code, from 0 to 11.
// ipuDcDifferential uses it as a shift count.
const Code DcLumaCodes[] = {
    {"100", 0},      {"00", 1},        {"01", 2},           {"101", 3},
    {"110", 4},      {"1110", 5},      {"1111 0", 6},       {"1111 10", 7},
    {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
};
const Code DcChromaCodes[] = {
    {"00", 0},
    {"01", 1},
    {"10", 2},
    {"110", 3},
    {"1110", 4},
    {"1111 0", 5},
    {"1111 10", 6},
    {"1111 110", 7},
    {"1111 1110", 8},
    {"1111 1111 0", 9},
    {"1111 1111 10", 10},
    {"1111 1111 11", 11},
};

// Table B.14 in its AC form (10 ends the block, 11 is run 0 level 1).
const DctCode B14Codes[] = {
    {"10", IpuDctEndOfBlock, 0},
    {"11", 0, 1},
    {"011", 1, 1},
    {"0100", 0, 2},
    {"0101", 2, 1},
    {"0010 1", 0, 3},
    {"0011 1", 3, 1},
    {"0011 0", 4, 1},
    {"0001 10", 1, 2},
    {"0001 11", 5, 1},
    {"0001 01", 6, 1},
    {"0001 00", 7, 1},
    {"0000 110", 0, 4},
    {"0000 100", 2, 2},
    {"0000 111", 8, 1},
    {"0000 101", 9, 1},
    {"0000 01", IpuDctEscape, 0},
    {"0010 0110", 0, 5},
    {"0010 0001", 0, 6},
    {"0010 0101", 1, 3},
    {"0010 0100", 3, 2},
    {"0010 0111", 10, 1},
    {"0010 0011", 11, 1},
    {"0010 0010", 12, 1},
    {"0010 0000", 13, 1},
    {"0000 0010 10", 0, 7},
    {"0000 0011 00", 1, 4},
    {"0000 0010 11", 2, 3},
    {"0000 0011 11", 4, 2},
    {"0000 0010 01", 5, 2},
    {"0000 0011 10", 14, 1},
    {"0000 0011 01", 15, 1},
    {"0000 0010 00", 16, 1},
    {"0000 0001 1101", 0, 8},
    {"0000 0001 1000", 0, 9},
    {"0000 0001 0011", 0, 10},
    {"0000 0001 0000", 0, 11},
    {"0000 0001 1011", 1, 5},
    {"0000 0001 0100", 2, 4},
    {"0000 0001 1100", 3, 3},
    {"0000 0001 0010", 4, 3},
    {"0000 0001 1110", 6, 2},
    {"0000 0001 0101", 7, 2},
    {"0000 0001 0001", 8, 2},
    {"0000 0001 1111", 17, 1},
    {"0000 0001 1010", 18, 1},
    {"0000 0001 1001", 19, 1},
    {"0000 0001 0111", 20, 1},
    {"0000 0001 0110", 21, 1},
    {"0000 0000 1101 0", 0, 12},
    {"0000 0000 1100 1", 0, 13},
    {"0000 0000 1100 0", 0, 14},
    {"0000 0000 1011 1", 0, 15},
    {"0000 0000 1011 0", 1, 6},
    {"0000 0000 1010 1", 1, 7},
    {"0000 0000 1010 0", 2, 5},
    {"0000 0000 1001 1", 3, 4},
    {"0000 0000 1001 0", 5, 3},
    {"0000 0000 1000 1", 9, 2},
    {"0000 0000 1000 0", 10, 2},
    {"0000 0000 1111 1", 22, 1},
    {"0000 0000 1111 0", 23, 1},
    {"0000 0000 1110 1", 24, 1},
    {"0000 0000 1110 0", 25, 1},
    {"0000 0000 1101 1", 26, 1},
    {"0000 0000 0111 11", 0, 16},
    {"0000 0000 0111 10", 0, 17},
    {"0000 0000 0111 01", 0, 18},
    {"0000 0000 0111 00", 0, 19},
    {"0000 0000 0110 11", 0, 20},
    {"0000 0000 0110 10", 0, 21},
    {"0000 0000 0110 01", 0, 22},
    {"0000 0000 0110 00", 0, 23},
    {"0000 0000 0101 11", 0, 24},
    {"0000 0000 0101 10", 0, 25},
    {"0000 0000 0101 01", 0, 26},
    {"0000 0000 0101 00", 0, 27},
    {"0000 0000 0100 11", 0, 28},
    {"0000 0000 0100 10", 0, 29},
    {"0000 0000 0100 01", 0, 30},
    {"0000 0000 0100 00", 0, 31},
    {"0000 0000 0011 000", 0, 32},
    {"0000 0000 0010 111", 0, 33},
    {"0000 0000 0010 110", 0, 34},
    {"0000 0000 0010 101", 0, 35},
    {"0000 0000 0010 100", 0, 36},
    {"0000 0000 0010 011", 0, 37},
    {"0000 0000 0010 010", 0, 38},
    {"0000 0000 0010 001", 0, 39},
    {"0000 0000 0010 000", 0, 40},
    {"0000 0000 0011 111", 1, 8},
    {"0000 0000 0011 110", 1, 9},
    {"0000 0000 0011 101", 1, 10},
    {"0000 0000 0011 100", 1, 11},
    {"0000 0000 0011 011", 1, 12},
    {"0000 0000 0011 010", 1, 13},
    {"0000 0000 0011 001", 1, 14},
    {"0000 0000 0001 0011", 1, 15},
    {"0000 0000 0001 0010", 1, 16},
    {"0000 0000 0001 0001", 1, 17},
    {"0000 0000 0001 0000", 1, 18},
    {"0000 0000 0001 0100", 6, 3},
    {"0000 0000 0001 1010", 11, 2},
    {"0000 0000 0001 1001", 12, 2},
    {"0000 0000 0001 1000", 13, 2},
    {"0000 0000 0001 0111", 14, 2},
    {"0000 0000 0001 0110", 15, 2},
    {"0000 0000 0001 0101", 16, 2},
    {"0000 0000 0001 1111", 27, 1},
    {"0000 0000 0001 1110", 28, 1},
    {"0000 0000 0001 1101", 29, 1},
    {"0000 0000 0001 1100", 30, 1},
    {"0000 0000 0001 1011", 31, 1},
};
// Table B.15's codes of up to 10 bits; its longer codes are Table B.14's.
const DctCode B15Codes[] = {
    {"0110", IpuDctEndOfBlock, 0},
    {"10", 0, 1},
    {"010", 1, 1},
    {"110", 0, 2},
    {"0010 1", 2, 1},
    {"0111", 0, 3},
    {"0011 1", 3, 1},
    {"0001 10", 4, 1},
    {"0011 0", 1, 2},
    {"0001 11", 5, 1},
    {"0000 110", 6, 1},
    {"0000 100", 7, 1},
    {"1110 0", 0, 4},
    {"0000 111", 2, 2},
    {"0000 101", 8, 1},
    {"1111 000", 9, 1},
    {"0000 01", IpuDctEscape, 0},
    {"1110 1", 0, 5},
    {"0001 01", 0, 6},
    {"1111 001", 1, 3},
    {"0010 0110", 3, 2},
    {"1111 010", 10, 1},
    {"0010 0001", 11, 1},
    {"0010 0101", 12, 1},
    {"0010 0100", 13, 1},
    {"0001 00", 0, 7},
    {"0010 0111", 1, 4},
    {"1111 1100", 2, 3},
    {"1111 1101", 4, 2},
    {"0000 0010 0", 5, 2},
    {"0000 0010 1", 14, 1},
    {"0000 0011 1", 15, 1},
    {"0000 0011 01", 16, 1},
    {"1111 011", 0, 8},
    {"1111 100", 0, 9},
    {"0010 0011", 0, 10},
    {"0010 0010", 0, 11},
    {"0010 0000", 1, 5},
    {"0000 0011 00", 2, 4},
    {"1111 1010", 0, 12},
    {"1111 1011", 0, 13},
    {"1111 1110", 0, 14},
    {"1111 1111", 0, 15},
};

IpuVlc MbaiTable[2048];     // by the first 11 bits
IpuVlc MbTypeTables[3][64]; // I, P, B by the first 6 bits
IpuVlc CbpTable[512];       // by the first 9 bits
// Indices from 512 up stay empty: they begin with a 1, which DecodeMotionCode handles before it
// looks here.
IpuVlc MotionTable[1024];   // by the first 10 bits
IpuVlc DualPrimeTable[4];

// Spaces are passed over without being counted, so the grouping of a code's digits does not affect
// which window it goes into.
u32 LeadingZeros(const char* bits) {
    u32 n = 0;
    for (const char* c = bits; *c && (*c == '0' || *c == ' '); c++)
        n += *c == '0';
    return n;
}

// A code with a 1 in its first six bits goes into the 8-bit window, a longer one into
// the 10-bit window after its six leading zeros.
void PlaceDct(const char* name, IpuDctTable& t, const DctCode& c) {
    const auto make = [&](u32 len) { return IpuDctVlc{c.run, c.level, static_cast<u8>(len), 0}; };
    // "0000 01" has five leading zeros and takes entries 4 to 7 of the 8-bit window. "0000 0010
    // 00" has six and goes into the other window at 512 to 575. Entries 0 to 3 of the 8-bit window
    // are left empty for this reason.
    if (LeadingZeros(c.bits) < 6)
        Place(name, t.high, 8, 0, c.bits, make);
    else
        Place(name, t.low, 10, 6, c.bits, make);
}

// These entries get a length of 16 and no longer count as free, so this runs after the codes are
// placed; Place would report a later code here as overlapping.
void MarkInvalid(IpuDctTable& t) {
    // Below 0x0010 of the 16 bits no code exists: the block ends there.
    for (u32 i = 0; i < 16; i++)
        t.low[i] = IpuDctVlc{IpuDctInvalid, 0, 16, 0};
}

// The short codes of `t` packed for the decoding loop; every other pattern gets run 64.
void PackShortCodes(const IpuDctTable& t, u32* packed) {
    for (u32 k = 0; k < 256; k++) {
        // Example from B.14: "11" is run 0, level 1, length 2, so entries 192 to 255 are packed as
        // 3 | 0 << 8 | 1 << 16 | 2 << 24 = 0x02010003.
        const IpuDctVlc e = t.high[k];
        // The first four patterns begin the codes of the 10-bit window.
        const bool general = k < 4 || e.run >= 64;
        const u32 length = e.length;
        packed[k] =
            general ? 64u << 8 : (length + 1) | u32(e.run) << 8 | u32(e.level) << 16 | length << 24;
    }
}

void BuildDctTables() {
    for (const DctCode& c : B14Codes)
        PlaceDct("B.14", ipuDctB14, c);
    // In the 10-bit window B.15's own codes fill 512 to 1023, from "0000 0010 0" up to "0000 0011
    // 1". The copy below fills 0 to 511, so neither overwrites the other, but B.14 must already be
    // complete.
    for (const DctCode& c : B15Codes)
        PlaceDct("B.15", ipuDctB15, c);
    // Table B.15 shares B.14's codes of 12 bits and more (seven or more leading zeros).
    for (u32 i = 0; i < 0x200; i++)
        ipuDctB15.low[i] = ipuDctB14.low[i];
    // The ranges start at the first index a code can have: 4 in the 8-bit window, as 0 to 3 have
    // six leading zeros, and 16 in the 10-bit one, as the entries below it are marked invalid
    // afterwards.
    ExpectComplete("B.14", ipuDctB14.high, 4, 256);
    ExpectComplete("B.14", ipuDctB14.low, 16, 1024);
    ExpectComplete("B.15", ipuDctB15.high, 4, 256);
    ExpectComplete("B.15", ipuDctB15.low, 16, 1024);
    MarkInvalid(ipuDctB14);
    MarkInvalid(ipuDctB15);
    PackShortCodes(ipuDctB14, ipuDctShortB14);
    PackShortCodes(ipuDctB15, ipuDctShortB15);
}

void BuildScans() {
    // Both lists give row * 8 + column for each scan index: the third coefficient is at 8 (row 1,
    // column 0) in zigzag order and at 16 (row 2, column 0) in the alternate order.
    static const u8 zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    static const u8 alternate[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                     41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                     51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                     53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
    // The position in storage is worked out here once, so a decoder gets from scan index to
    // storage index with a single lookup.
    for (u32 i = 0; i < 64; i++) {
        ipuScanStorage[0][i] = static_cast<u8>(ipuStorageIndex(zigzag[i]));
        ipuScanStorage[1][i] = static_cast<u8>(ipuStorageIndex(alternate[i]));
    }
}

// All tables are filled by this constructor during static initialisation, so the decoders must not
// be used by another unit's static constructors, whose order relative to this one is not fixed.
struct TableBuilder {
    TableBuilder() {
        Build("B.1", MbaiTable, 11, MbaiCodes);
        // 0x300 >> 5 is 24, the index of the lowest code, "0000 0011 000". ipuDecodeMbai tests its
        // 16 bits against the same 0x0300 before it uses the table.
        ExpectComplete("B.1", MbaiTable, 0x300 >> 5, 2048);
        Build("B.2", MbTypeTables[0], 6, MbTypeICodes);
        Build("B.3", MbTypeTables[1], 6, MbTypePCodes);
        Build("B.4", MbTypeTables[2], 6, MbTypeBCodes);
        // Only index 0 is without a code in these two tables, which is why the decoder's check for
        // six zero bits is enough.
        ExpectComplete("B.3", MbTypeTables[1], 1, 64);
        ExpectComplete("B.4", MbTypeTables[2], 1, 64);
        Build("B.9", CbpTable, 9, CbpCodes);
        ExpectComplete("B.9", CbpTable, 1, 512);
        Build("B.10", MotionTable, 10, MotionCodes);
        // 12 is the index of the lowest listed code, "0000 0011 00", and 512 the first index with
        // its top bit set.
        ExpectComplete("B.10", MotionTable, 12, 512);
        // The twelve patterns below the 10-bit codes read as magnitude 1, length 10.
        for (u32 i = 0; i < 12; i++)
            MotionTable[i] = IpuVlc{0, 10};
        Build("B.11", DualPrimeTable, 2, DualPrimeCodes);
        Build("B.12", ipuDcLumaTable, 9, DcLumaCodes);
        Build("B.13", ipuDcChromaTable, 10, DcChromaCodes);
        // The DC tables have no gaps, so every lookup in ipuDcDifferential finds a code and moves
        // the position.
        ExpectComplete("B.12", ipuDcLumaTable, 0, 512);
        ExpectComplete("B.13", ipuDcChromaTable, 0, 1024);
        BuildDctTables();
        BuildScans();
    }
};

} // namespace

IpuVlc ipuDcLumaTable[512];
IpuVlc ipuDcChromaTable[1024];
IpuDctTable ipuDctB14;
IpuDctTable ipuDctB15;
u32 ipuDctShortB14[256];
u32 ipuDctShortB15[256];
u8 ipuScanStorage[2][64];
// This must stay below selfCheck: within a unit, objects are initialised in order of definition,
// and the constructor may append to that string.
static TableBuilder tableBuilder;

// The pointer stays valid because nothing appends to the string once tableBuilder has been
// constructed.
const char* ipuVlcSelfCheck() {
    return selfCheck.c_str();
}

// ---- decoders ----

u32 ipuDecodeMbai() {
    // Needs 16 bits ensured by the caller. The result has the code's length from bit 16 and the
    // increment below it: "011" gives 0x30002. A result of 0 means no code, and the position has
    // not moved.
    const u32 w = ipuBitsPeekInline(16);
    if (w >= 0x0300) {
        const IpuVlc e = MbaiTable[w >> 5];
        ipuBitsAdvance(e.length);
        return (u32(e.length) << 16) | u32(e.value + 1);
    }
    // Two 11-bit patterns below the table's range are still codes: "0000 0001 000" (escape) and,
    // in MPEG-1 only, "0000 0001 111" (stuffing). They return length 11 with 35 and 34, just above
    // the largest increment of 33.
    const u32 code = w >> 5;
    if (code == 8) {
        ipuBitsAdvance(11);
        return 0xB0023;
    }
    if (code == 15 && ipu.dec.Mpeg1) {
        ipuBitsAdvance(11);
        return 0xB0022;
    }
    return 0;
}

// Reads the type code and then whatever motion-type and DCT-type bits the picture calls for, at
// most 9 bits in all. The caller must have ensured them. 0 is returned for a pattern that is no
// code.
u32 ipuDecodeMbModes() {
    IpuDecoderState& d = ipu.dec;
    const u32 w = ipuBitsPeekInline(16);
    const bool frame = d.PictureStructure == 3;
    switch (d.CodingType) {
    case 1: {
        if ((w >> 14) == 0) return 0;
        const IpuVlc e = MbTypeTables[0][w >> 10];
        ipuBitsAdvance(e.length);
        u32 modes = u8(e.value);
        // The DCT type is in the stream only for frame pictures without FramePredFrameDct; reading
        // it in other cases would take a bit of the next element.
        if (!d.FramePredFrameDct && frame) modes |= GetBits(1) * IpuMbFieldDct;
        return modes;
    }
    case 2: {
        if ((w >> 10) == 0) return 0;
        const IpuVlc e = MbTypeTables[1][w >> 10];
        ipuBitsAdvance(e.length);
        u32 modes = u8(e.value);
        // With FramePredFrameDct in a frame picture the stream carries neither motion type nor DCT
        // type, so frame motion is filled in and no further bits are taken.
        if (frame && d.FramePredFrameDct)
            return (modes & IpuMbForward) ? modes | IpuMbFrameMotion : modes;
        // The two motion-type bits land in bits 6 and 7 of the result. They come before the
        // DCT-type bit in the stream, so the two reads cannot be swapped.
        if (modes & IpuMbForward) modes |= GetBits(2) << 6;
        if (frame && (modes & (IpuMbIntra | IpuMbPattern))) modes |= GetBits(1) * IpuMbFieldDct;
        return modes;
    }
    case 3: {
        if ((w >> 10) == 0) return 0;
        const IpuVlc e = MbTypeTables[2][w >> 10];
        ipuBitsAdvance(e.length);
        u32 modes = u8(e.value);
        // Unlike types 1 and 2, this type also returns the length of the type code, from bit 16
        // up; the motion and DCT bits read after it are not counted.
        const u32 length = u32(e.length) << 16;
        if (frame && d.FramePredFrameDct) return modes | IpuMbFrameMotion | length;
        if (!(modes & IpuMbIntra)) modes |= GetBits(2) << 6;
        if (frame && (modes & (IpuMbIntra | IpuMbPattern))) modes |= GetBits(1) * IpuMbFieldDct;
        return modes | length;
    }
    case 4:
        if (IsDevelLogEnabled())
            DiagConsole.WriteLineColored(Color_StrongOrange, " Rare MPEG command! ");
        // The bit is taken whether it is 1 or 0; a 1 returns type 1 with length 1.
        return GetBits(1) ? 0x10001 : 0;
    default:
        return 0;
    }
}

u32 ipuDecodeCbp() {
    // Nine zero bits are no code: they hit the empty entry 0, so the result is 0 and the position
    // stays.
    const IpuVlc e = CbpTable[ipuBitsPeekInline(9)];
    ipuBitsAdvance(e.length);
    return u8(e.value);
}

u32 ipuDecodeQuantScale() {
    // Five bits give 0 to 31, so the non-linear table needs 32 entries. On the linear scale a code
    // of 5 means 10.
    const u32 code = GetBits(5);
    return ipu.dec.QScaleType ? ipuNonLinearQuantScale[code] : code * 2;
}

// The 9 must match the width DcLumaCodes was built with, and the chroma call's 10 likewise;
// another width would index the wrong entries. The caller must have ensured 32 bits.
s32 ipuDecodeDcLuma() {
    return ipuDcDifferential(ipuDcLumaTable, 9);
}

s32 ipuDecodeDcChroma() {
    return ipuDcDifferential(ipuDcChromaTable, 10);
}

// ---- stream commands ----

namespace {

u32 DecodeMotionCode() {
    const u32 w = ipuBitsPeekInline(16);
    // The single 1 is motion 0 and has no sign bit, so it returns before the sign is read. Its
    // length of 1 keeps the result non-zero, and VDEC does not take it for an error.
    if (w & 0x8000) {
        ipuBitsAdvance(1);
        return 0x00010000;
    }
    const IpuVlc e = MotionTable[w >> 6];
    ipuBitsAdvance(e.length);
    const s32 m = e.value + 1;
    // The sign bit is taken from the stream but not counted in the returned length: "001" followed
    // by a 1 is -2, returned as 0x3FFFE, while the position moves by 4.
    const s32 v = GetBits(1) ? -m : m;
    return (u32(e.length) << 16) | (u32(v) & 0xFFFF);
}

u32 DecodeDualPrime() {
    const IpuVlc e = DualPrimeTable[ipuBitsPeekInline(2)];
    ipuBitsAdvance(e.length);
    // "11" gives 0x2FFFF, length 2 and -1 in 16 bits. "0" gives 0x10000, so a zero difference
    // still differs from a failed decode.
    return (u32(e.length) << 16) | (u32(s32(e.value)) & 0xFFFF);
}

} // namespace

void ipuCmdVdec() {
    IpuCommandState& c = ipu.cmd;
    // Pos0 is the step the command has reached: 0 until the code is decoded, then 1. If the tail
    // has to wait for bits, the next call goes straight to it and does not decode a second code.
    if (c.Pos0 == 0) {
        if (!ipuBitsEnsure(32)) return;
        const u32 ctrl = ipuCtrl();
        u32 result = 0;
        switch ((u32(c.Current) >> 26) & 3) {
        case 0:
            // Set before the decode, because ipuDecodeMbai accepts the stuffing code only when
            // Mpeg1 is set.
            ipu.dec.Mpeg1 = (ctrl >> 23) & 1;
            result = ipuDecodeMbai();
            break;
        case 1:
            // Forced on so that, in a frame picture, only the type code is taken from the stream
            // and no motion-type or DCT-type bits after it.
            ipu.dec.FramePredFrameDct = 1;
            ipu.dec.CodingType = (ctrl >> 24) & 7;
            result = ipuDecodeMbModes();
            break;
        case 2:
            result = DecodeMotionCode();
            break;
        default:
            result = DecodeDualPrime();
            break;
        }
        eeHwReg32(EeHwAddr::IpuCmd) = result;
        // A result of 0 stands for a pattern that is no code and sets ECD; a decoded code clears
        // an ECD left by an earlier command.
        ipuCtrl() = result ? ipuCtrl() & ~IpuCtrlEcd : ipuCtrl() | IpuCtrlEcd;
        c.Pos0 = 1;
    }
    if (!ipuCommandEndTail()) return;
    ipuFinishCommand();
}

void ipuCmdFdec() {
    if (!ipuBitsEnsure(32)) return;
    eeHwReg32(EeHwAddr::IpuCmd) = ipuBitsPeek32();
    // The result can be ignored: the 32 bits the tail needs were ensured above and the position
    // has not moved since.
    ipuCommandEndTail();
    ipuFinishCommand();
}

// Pos0 counts the 8-byte reads already stored. When the FIFO runs dry the function returns with
// the count kept, and the next call goes on at dest + 8 * Pos0 without reading anything twice.
static void LoadTable(u8* dest, s32 quadwordReads) {
    IpuCommandState& c = ipu.cmd;
    // A loaded state's step outside the table ends the command without writing.
    if (c.Pos0 < 0) c.Pos0 = quadwordReads;
    for (; c.Pos0 < quadwordReads; c.Pos0++)
        if (!ipuGetBits64(dest + 8 * c.Pos0)) return;
    ipuFinishCommand();
}

void ipuCmdSetiq() {
    // Bit 27 of the command word selects the matrix. Eight reads of 8 bytes fill its 64 entries,
    // in stream order.
    const bool nonIntra = (u32(ipu.cmd.Current) >> 27) & 1;
    LoadTable(nonIntra ? ipu.dec.NonIntraQuantMatrix : ipu.dec.IntraQuantMatrix, 8);
}

void ipuCmdSetvq() {
    // Four reads of 8 bytes: the table takes 32 bytes, stored in stream order with no swap of the
    // bytes within an entry.
    LoadTable(reinterpret_cast<u8*>(ipu.vqClut), 4);
}
