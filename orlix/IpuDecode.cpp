// The IPU's macroblock commands: BDEC decodes one macroblock into 16-bit YCbCr samples,
// IDEC decodes a slice of intra macroblocks and hands each to the colour conversion. Both
// share the block decoding: DC prediction, the coefficient codes with their
// dequantisation, the integer IDCT and the placement of the blocks in the macroblock.
//
// The stream comes from a guest: this file is built with wrapping signed arithmetic, as
// the hardware's 32-bit sums wrap when a stream drives the IDCT past its range.

#include "IpuCsc.h"
#include "IpuInternal.h"

#include "Hw.h"

#include <algorithm>

#include <emmintrin.h>

s32 ipuMbAddressCount;
bool ipuCoefficientsStepwise;

namespace {

IpuDecoderState& dec = ipu.dec;
IpuCommandState& cmd = ipu.cmd;

s16 Clamp2048(s32 v) {
    return static_cast<s16>(std::min(std::max(v, -2048), 2047));
}

s32 QuantScaleInUse() {
    // A loaded state may hold any scale; the real ones are at most 112.
    return dec.QuantScale & 0x7F;
}

// The stream's next 32 bits from bit `bp` of Q0|Q1, exact.
__fi u32 WindowAt(u32 bp) {
    const u8* bytes = reinterpret_cast<const u8*>(ipu.bits.Q) + (bp >> 3);
    u32 high, low;
    std::memcpy(&high, bytes, 4);
    std::memcpy(&low, bytes + 4, 4);
    const u64 pair = u64(__builtin_bswap32(high)) << 32 | __builtin_bswap32(low);
    return static_cast<u32>((pair << (bp & 7)) >> 32);
}

// What one coefficient step read: its bits, and whether the block ended with it.
enum : u32 { CoefBitsMask = 0xFF, CoefBlockEnded = 0x100 };

// A table code's level dequantised by its weight (matrix entry times scale), unsigned.
template <bool Intra, bool Mpeg1> __fi s32 TableFormMagnitude(u32 level, s32 wq) {
    if (!Intra) return ((2 * static_cast<s32>(level) + 1) * wq) >> 5;
    const s32 value = (static_cast<s32>(level) * wq) >> 4;
    return Mpeg1 ? (value - 1) | 1 : value;
}

// The same, then signed.
template <bool Intra, bool Mpeg1> __fi s32 TableFormValue(u32 level, s32 wq, bool negative) {
    // The sign bit is as good as random: negated without a branch.
    const s32 mask = -static_cast<s32>(negative);
    return (TableFormMagnitude<Intra, Mpeg1>(level, wq) ^ mask) - mask;
}

// The longest code with its sign, all but the escapes: 16 bits and 1.
const s32 ShortFormBits = 17;

// One coefficient code from the top of `w`, which holds at least ShortFormBits exact bits;
// an escape (up to 28 bits in MPEG-1) reads its window again at `bp`. The coefficient is
// dequantised into Block and the scan index moved on.
template <bool Intra, bool Mpeg1>
__fi u32 DecodeCoefficient(u32 w, u32 bp, s32& i, const IpuDctTable& table, s32 q, const u8* scan) {
    const u8* matrix = Intra ? dec.IntraQuantMatrix : dec.NonIntraQuantMatrix;
    const u32 w16 = w >> 16;
    IpuDctVlc e;
    if (!Intra && i == 0 && w16 >= 0x8000)
        e = IpuDctVlc{0, 1, 1, 0}; // a block's first code 1s: run 0, level 1
    else if (w16 >= 0x0400)
        e = table.high[w16 >> 8];
    else
        e = table.low[w16 & 0x3FF];
    u32 used = e.length;
    s32 value;
    if (e.run < 64) {
        i += e.run;
        if (i >= 64) return used | CoefBlockEnded; // a run past the block's end
        value = TableFormValue<Intra, Mpeg1>(e.level, matrix[i] * q, (w << used) >> 31);
        used += 1;
    } else if (e.run == IpuDctEscape) {
        w = WindowAt(bp);
        i += (w << used) >> 26;
        used += 6;
        // A run past the block's end: only the escape and its run are read.
        if (i >= 64) return used | CoefBlockEnded;
        s32 level;
        if (Mpeg1) {
            level = static_cast<s8>((w << used) >> 24);
            used += 8;
            if ((level & 0x7F) == 0) {
                level = 2 * level + static_cast<s32>((w << used) >> 24);
                used += 8;
            }
        } else {
            level = static_cast<s32>(w << used) >> 20;
            used += 12;
        }
        const s32 wq = matrix[i] * q;
        if (Intra) {
            value = (level * wq) >> 4;
            if (Mpeg1) value = value >= 0 ? (value - 1) | 1 : value | 1;
        } else {
            const s32 odd = (level + (level < 0 ? -1 : 0)) * 2 + 1;
            if (Mpeg1) {
                value = odd * wq / 32;
                value = value >= 0 ? (value - 1) | 1 : value | 1;
            } else {
                value = (odd * wq) >> 5;
            }
        }
    } else {
        // The end of the block reads its code; a pattern that is no code reads nothing.
        return (e.run == IpuDctEndOfBlock ? used : 0) | CoefBlockEnded;
    }
    dec.Block[scan[i]] = Clamp2048(value);
    i++;
    return used;
}

// A table code's magnitude dequantised, clamped for its sign (`negative` all ones or 0) and
// signed: the same value as clamping the signed value to [-2048, 2047]. No magnitude is below
// -1 (the MPEG-1 oddification of 0), so the lower bound never acts on it.
template <bool Intra, bool Mpeg1> __fi s16 TableFormCoefficient(u32 level, s32 wq, s32 negative) {
    const s32 value = std::min(TableFormMagnitude<Intra, Mpeg1>(level, wq), 2047 - negative);
    return static_cast<s16>((value ^ negative) - negative);
}

// One code read through the general decoder, whatever the bit reader holds: true when the
// block ended with it.
template <bool Intra, bool Mpeg1, bool B15> bool DecodeOneCode(s32& i, const u8* scan, s32 q) {
    const IpuDctTable& table = B15 ? ipuDctB15 : ipuDctB14;
    IpuBitStream& bits = ipu.bits;
    const u32 bp = bits.BP & 127;
    const u32 step = DecodeCoefficient<Intra, Mpeg1>(WindowAt(bp), bp, i, table, q, scan);
    const u32 taken = step & CoefBitsMask;
    if (bp + taken >= 128) {
        bits.BP = bp;
        ipuBitsAdvance(taken);
    } else {
        bits.BP = bp + taken;
    }
    return step & CoefBlockEnded;
}

// The codes read from the bits held, until the block ends (true) or the next code's 32
// bits are no longer all held (false). With both quadwords held every code that starts
// inside Q0 has them, with Q0 alone every code that starts 32 bits before its end: the
// codes run on with the position in a register, and the quadwords move once at the end.
// The window moves with the position and is read again when its exact bits run short, so
// a code's lookup waits only for the length of the code before it.
template <bool Intra, bool Mpeg1, bool B15, bool BothHeld>
__fi bool DecodeHeldCodes(s32& index, const u8* scan, s32 q) {
    const IpuDctTable& table = B15 ? ipuDctB15 : ipuDctB14;
    const u8* matrix = Intra ? dec.IntraQuantMatrix : dec.NonIntraQuantMatrix;
    IpuBitStream& bits = ipu.bits;
    const u32 limit = BothHeld ? 128 : 128 - 32 + 1;
    u32 bp = bits.BP & 127;
    s32 i = index;
    u32 window = WindowAt(bp);
    s32 exact = 32; // below ShortFormBits after an escape read past the window
    bool ended = false;
    while (bp < limit) {
        if (exact < ShortFormBits) {
            window = WindowAt(bp);
            exact = 32;
        }
        // The common form first: a code of up to 8 bits that stays inside the block. Every
        // other pattern has run 64 and fails the one test of the run.
        const u32 e = (B15 ? ipuDctShortB15 : ipuDctShortB14)[window >> 24];
        const s32 run = (e >> 8) & 0xFF;
        if ((Intra || i != 0 || window < 0x80000000u) && i + run < 64) {
            i += run;
            const s32 negative = static_cast<s32>(window << (e >> 24)) >> 31;
            dec.Block[scan[i]] =
                TableFormCoefficient<Intra, Mpeg1>((e >> 16) & 0xFF, matrix[i] * q, negative);
            i++;
            const u32 used = e & 0xFF;
            bp += used;
            window <<= used;
            exact -= static_cast<s32>(used);
            continue;
        }
        const u32 step = DecodeCoefficient<Intra, Mpeg1>(window, bp, i, table, q, scan);
        const u32 taken = step & CoefBitsMask;
        bp += taken;
        if (step & CoefBlockEnded) {
            ended = true;
            break;
        }
        window <<= taken;
        exact -= static_cast<s32>(taken);
    }
    if (BothHeld && bp >= 128) {
        // The bit reader's advance past Q0, which only both held allow: Q1 becomes Q0.
        bits.Q[0] = bits.Q[1];
        bits.FP = 1;
        bp -= 128;
    }
    bits.BP = bp;
    index = i;
    return ended;
}

// Stepwise reads every code through the general decoder, one per ensure: the reference the
// loop over held codes is checked against.
template <bool Intra, bool Mpeg1, bool B15, bool Stepwise> bool DecodeBlockCoefficients() {
    // The scan on the stack: the loop then addresses it, the matrix and Block without
    // holding a register for any of them.
    alignas(16) u8 scan[64];
    std::memcpy(scan, ipuScanStorage[dec.AlternateScan & 1], sizeof(scan));
    const s32 q = QuantScaleInUse();
    // 64 is a place of its own: past the last coefficient, before the end of block. A stop
    // there must not resume at 0, where a non-intra block reads the end code as "1s".
    s32 i = std::clamp<s32>(cmd.CoefIndex, 0, 64);
    if (Intra && i == 0) i = 1;
    for (;;) {
        // One step reads a whole coefficient, so a stop never leaves a code half read.
        if (!ipuBitsHave(32)) {
            cmd.CoefIndex = i;
            return false;
        }
        const bool ended = Stepwise ? DecodeOneCode<Intra, Mpeg1, B15>(i, scan, q)
                           : ipu.bits.FP == 2
                               ? DecodeHeldCodes<Intra, Mpeg1, B15, true>(i, scan, q)
                               : DecodeHeldCodes<Intra, Mpeg1, B15, false>(i, scan, q);
        if (ended) break;
    }
    cmd.CoefIndex = 0;
    return true;
}

template <bool Intra, bool Stepwise> bool DecodeBlockBy() {
    if (dec.Mpeg1) return DecodeBlockCoefficients<Intra, true, false, Stepwise>();
    // Only intra blocks of MPEG-2 may use Table B.15.
    if (Intra && dec.IntraVlcFormat) return DecodeBlockCoefficients<Intra, false, true, Stepwise>();
    return DecodeBlockCoefficients<Intra, false, false, Stepwise>();
}

template <bool Intra> bool DecodeBlock() {
    return ipuCoefficientsStepwise ? DecodeBlockBy<Intra, true>() : DecodeBlockBy<Intra, false>();
}

// ---- IDCT ----

const s32 W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// x in natural order; the even and odd halves of the butterfly shared by both passes.
struct Butterfly {
    s32 a0, a1, a2, a3, p0, p1, p2, p3;
};

Butterfly Halves(s32 t0, s32 t1, const s32 x[8]) {
    Butterfly r;
    s32 u = W6 * (x[2] + x[6]);
    const s32 t2 = u + (W2 - W6) * x[2];
    const s32 t3 = u - (W2 + W6) * x[6];
    r.a0 = t0 + t2;
    r.a1 = t1 + t3;
    r.a2 = t1 - t3;
    r.a3 = t0 - t2;
    u = W7 * (x[1] + x[7]);
    r.p0 = u + (W1 - W7) * x[1];
    r.p1 = u - (W1 + W7) * x[7];
    u = W3 * (x[3] + x[5]);
    r.p2 = u + (W5 - W3) * x[5];
    r.p3 = u - (W3 + W5) * x[3];
    return r;
}

// Natural column or row c sits at storage position StoredAt[c].
const u8 StoredAt[8] = {0, 4, 1, 5, 2, 6, 3, 7};

void RowPass(s16* row) {
    s32 x[8];
    for (int c = 0; c < 8; c++)
        x[c] = row[StoredAt[c]];
    if (!(x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7])) {
        const s16 dc = static_cast<s16>(x[0] * 8);
        for (int c = 0; c < 8; c++)
            row[c] = dc;
        return;
    }
    const s32 t0 = x[0] * 2048 + 128 + x[4] * 2048;
    const s32 t1 = x[0] * 2048 + 128 - x[4] * 2048;
    const Butterfly h = Halves(t0, t1, x);
    const s32 b0 = h.p0 + h.p2, b3 = h.p1 + h.p3;
    const s32 d0 = h.p0 - h.p2, d1 = h.p1 - h.p3;
    const s32 b1 = ((d0 + d1) * 181) >> 8, b2 = ((d0 - d1) * 181) >> 8;
    row[0] = static_cast<s16>((h.a0 + b0) >> 8);
    row[1] = static_cast<s16>((h.a1 + b1) >> 8);
    row[2] = static_cast<s16>((h.a2 + b2) >> 8);
    row[3] = static_cast<s16>((h.a3 + b3) >> 8);
    row[4] = static_cast<s16>((h.a3 - b3) >> 8);
    row[5] = static_cast<s16>((h.a2 - b2) >> 8);
    row[6] = static_cast<s16>((h.a1 - b1) >> 8);
    row[7] = static_cast<s16>((h.a0 - b0) >> 8);
}

void ColumnPass(const s16* in, s16* out, int col) {
    s32 x[8];
    for (int r = 0; r < 8; r++)
        x[r] = in[StoredAt[r] * 8 + col];
    const s32 t0 = (x[0] + 32) * 2048 + x[4] * 2048;
    const s32 t1 = (x[0] + 32) * 2048 - x[4] * 2048;
    const Butterfly h = Halves(t0, t1, x);
    const s32 b0 = h.p0 + h.p2, b3 = h.p1 + h.p3;
    const s32 d0 = (h.p0 - h.p2) >> 8, d1 = (h.p1 - h.p3) >> 8;
    const s32 b1 = (d0 + d1) * 181, b2 = (d0 - d1) * 181;
    const s32 results[8] = {h.a0 + b0, h.a1 + b1, h.a2 + b2, h.a3 + b3,
                            h.a3 - b3, h.a2 - b2, h.a1 - b1, h.a0 - b0};
    for (int r = 0; r < 8; r++)
        out[r * 8 + col] = static_cast<s16>(results[r] >> 17);
}

// ---- block placement ----

// Where block k lands in a macroblock's samples (Y, Cb and Cr back to back): the index of
// its first sample and the pitch of its rows, by frame (0) or field (1) DCT. A table, not
// branches: the block index follows the variable-length coefficient loop, whose branches
// leave the predictor no pattern to find it by.
struct BlockPlace {
    u16 offset;
    u16 pitch;
};
constexpr BlockPlace BlockPlaces[2][6] = {
    {{0, 16}, {8, 16}, {128, 16}, {136, 16}, {256, 8}, {320, 8}},
    {{0, 32}, {8, 32}, {16, 32}, {24, 32}, {256, 8}, {320, 8}}};
static_assert(offsetof(IpuDecoderState, Mb8.Cb) - offsetof(IpuDecoderState, Mb8.Y) == 256 &&
                  offsetof(IpuDecoderState, Mb8.Cr) - offsetof(IpuDecoderState, Mb8.Y) == 320 &&
                  offsetof(IpuDecoderState, Mb16.Cr) - offsetof(IpuDecoderState, Mb16.Y) == 640,
              "the planes of a macroblock lie back to back");

BlockPlace PlaceOf(int k) {
    return BlockPlaces[(dec.MacroblockModes & IpuMbFieldDct) ? 1 : 0][k];
}

// Most intra blocks of flat pictures carry their DC alone, and many of the rest only
// coefficients of the first row. The column pass then sees x[0] alone in every column and
// gives (x0 + 32) >> 6 all down it: the first row's pass is all there is to do, and every
// output row is the same. IdctOfFirstRow gives that row, or false for any other block;
// IdctFull is the whole transform in place.
bool IdctOfFirstRow(const s16 block[64], __m128i& row);
void IdctFull(s16 block[64]);

// An intra block whose eight rows are all `row`.
void OutputIntraRows(int k, __m128i row) {
    const BlockPlace p = PlaceOf(k);
    u8* plane = reinterpret_cast<u8*>(&dec.Mb8);
    const __m128i bytes = _mm_packus_epi16(row, _mm_setzero_si128());
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(plane + p.offset + r * p.pitch), bytes);
}

void OutputIntra(int k) {
    const BlockPlace p = PlaceOf(k);
    u8* plane = reinterpret_cast<u8*>(&dec.Mb8);
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++) {
        const __m128i* row = reinterpret_cast<const __m128i*>(&dec.Block[r * 8]);
        // The unsigned saturating pack is the clamp to 0-255.
        const __m128i bytes = _mm_packus_epi16(_mm_load_si128(row), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(plane + p.offset + r * p.pitch), bytes);
    }
}

void OutputNonIntra(int k) {
    const BlockPlace p = PlaceOf(k);
    s16* plane = reinterpret_cast<s16*>(&dec.Mb16);
    for (int r = 0; r < 8; r++) {
        const s16* row = &dec.Block[r * 8];
        std::memcpy(plane + p.offset + r * p.pitch, row, 16);
    }
}

void ResetDcPredictors() {
    const s16 v = static_cast<s16>(128 << (dec.IntraDcPrecision & 3));
    dec.DcPred[0] = dec.DcPred[1] = dec.DcPred[2] = v;
}

bool DcStep(int k) {
    if (!ipuBitsHave(32)) {
        cmd.DcPending = 1;
        return false;
    }
    cmd.DcPending = 0;
    const int p = k < 4 ? 0 : k - 3;
    const s32 diff =
        k < 4 ? ipuDcDifferential(ipuDcLumaTable, 9) : ipuDcDifferential(ipuDcChromaTable, 10);
    dec.DcPred[p] = static_cast<s16>(dec.DcPred[p] + diff);
    const u32 idp = dec.IntraDcPrecision & 3;
    dec.Block[0] = static_cast<s16>(static_cast<u32>(dec.DcPred[p]) << (3 - std::min(idp, 3u)));
    return true;
}

// The blocks of a macroblock from the one recorded in `pos` (k + 1 while inside block k);
// false when it must stop for input.
template <bool Intra> bool DecodeBlocks(s32& pos, u32 pattern) {
    for (int k = pos > 0 ? pos - 1 : 0; k < 6; k++) {
        if (!(pattern & (0x20 >> k))) continue;
        if (pos != k + 1) {
            // A block begins from zeros: the last block's samples, or the coefficients an
            // abandoned command left, are still in Block.
            pos = k + 1;
            cmd.DcPending = Intra;
            cmd.CoefIndex = 0;
            ipuZeroQuadwords(dec.Block, sizeof(dec.Block));
        }
        if (Intra && cmd.DcPending && !DcStep(k)) return false;
        if (!DecodeBlock<Intra>()) return false;
        if (Intra) {
            // The samples go straight to Mb8; Block keeps the coefficients until the next
            // block clears it.
            __m128i row;
            if (IdctOfFirstRow(dec.Block, row)) {
                OutputIntraRows(k, row);
            } else {
                IdctFull(dec.Block);
                OutputIntra(k);
            }
        } else {
            ipuIdct(dec.Block);
            OutputNonIntra(k);
        }
    }
    pos = 7;
    return true;
}

// Mb16 = Mb8 with every byte zero-extended; both buffers are Y, Cb, Cr back to back.
void WidenMb8() {
    const __m128i* in = reinterpret_cast<const __m128i*>(&dec.Mb8);
    __m128i* out = reinterpret_cast<__m128i*>(&dec.Mb16);
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < sizeof(dec.Mb8) / 16; i++) {
        const __m128i v = _mm_load_si128(in + i);
        _mm_store_si128(out + 2 * i, _mm_unpacklo_epi8(v, zero));
        _mm_store_si128(out + 2 * i + 1, _mm_unpackhi_epi8(v, zero));
    }
}

// Writes what the result cursor still holds; false while quadwords remain.
bool WriteResult() {
    s32 index = std::min(std::max(dec.OutIndex, 0), IpuDecoderOutQuadwords);
    s32 left = std::min(std::max(dec.OutLeft, 0), IpuDecoderOutQuadwords - index);
    const u128* base = reinterpret_cast<const u128*>(&dec.Mb8);
    const int n = ipuOutFifoWrite(left, base + index);
    dec.OutIndex = index + n;
    dec.OutLeft = left - n;
    return dec.OutLeft == 0;
}

void SetCursorMb16() {
    dec.OutIndex = (offsetof(IpuDecoderState, Mb16) - offsetof(IpuDecoderState, Mb8)) / 16;
    dec.OutLeft = sizeof(dec.Mb16) / 16;
}

void ClearTopWordAndEcd() {
    ipuCtrl() &= ~IpuCtrlEcd;
    eeHwReg32(EeHwAddr::IpuTop) = 0;
}

void EndCommand() {
    ipuFinishCommand();
}

// The last two steps of IDEC and BDEC: the start-code check at step `check`, then the end
// tail.
void EndSteps(s32 check) {
    if (cmd.Pos0 == check) {
        if (!ipuStartCodeCheck()) return;
        cmd.Pos0 = check + 1;
    }
    if (!ipuCommandEndTail()) return;
    EndCommand();
}

// A loaded state's step outside the command's range ends the command, touching nothing.
bool StepsInRange(s32 pos0, s32 maxPos0, s32 pos1, s32 maxPos1, s32 pos2, s32 maxPos2) {
    if (pos0 >= 0 && pos0 <= maxPos0 && pos1 >= 0 && pos1 <= maxPos1 && pos2 >= 0 &&
        pos2 <= maxPos2)
        return true;
    EndCommand();
    return false;
}

} // namespace

bool ipuDecodeIntraBlock() {
    return DecodeBlock<true>();
}

bool ipuDecodeNonIntraBlock() {
    return DecodeBlock<false>();
}

void ipuIdctScalar(s16 block[64]) {
    for (int r = 0; r < 8; r++)
        RowPass(block + r * 8);
    alignas(16) s16 out[64];
    for (int c = 0; c < 8; c++)
        ColumnPass(block, out, c);
    std::memcpy(block, out, sizeof(out));
}

namespace {

// The same IDCT eight lanes at a time. Each product pair of the butterfly is one PMADDWD
// (W6 (x2 + x6) + (W2 - W6) x2 = W2 x2 + W6 x6, and so on), exact in 32 bits, and the
// factor 181 is a sum of shifts, so the results equal the scalar form bit for bit, wrapping
// included.

__m128i Pair(s32 a, s32 b) {
    return _mm_set1_epi32(
        static_cast<s32>((static_cast<u32>(a) & 0xFFFF) | (static_cast<u32>(b) << 16)));
}

__m128i Times181(__m128i v) {
    const __m128i v4 = _mm_slli_epi32(v, 2), v16 = _mm_slli_epi32(v, 4);
    const __m128i v32 = _mm_slli_epi32(v, 5), v128 = _mm_slli_epi32(v, 7);
    return _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(v128, v32), _mm_add_epi32(v16, v4)), v);
}

// A pass's 32-bit sum shifted down to its 16-bit result. The row pass keeps the low 16
// bits of sum >> 8, which are bits 8-23 of the sum: moved to the top and shifted back,
// they come sign-extended, so the pack never saturates. The column pass's sum >> 17 always
// fits 16 bits.
template <bool Column> __fi __m128i Result32(__m128i sum) {
    return Column ? _mm_srai_epi32(sum, 17) : _mm_srai_epi32(_mm_slli_epi32(sum, 8), 16);
}

// x[0..7] in natural order, one lane per row or column; Column selects the column pass.
template <bool Column> __fi void Pass(const __m128i x[8], __m128i out[8]) {
    const __m128i even[2] = {_mm_unpacklo_epi16(x[0], x[4]), _mm_unpackhi_epi16(x[0], x[4])};
    const __m128i evenOdd[2] = {_mm_unpacklo_epi16(x[2], x[6]), _mm_unpackhi_epi16(x[2], x[6])};
    const __m128i odd17[2] = {_mm_unpacklo_epi16(x[1], x[7]), _mm_unpackhi_epi16(x[1], x[7])};
    const __m128i odd35[2] = {_mm_unpacklo_epi16(x[3], x[5]), _mm_unpackhi_epi16(x[3], x[5])};
    const __m128i bias = _mm_set1_epi32(Column ? 32 * 2048 : 128);
    __m128i o[8][2];
#pragma GCC unroll 8
    for (int h = 0; h < 2; h++) {
        const __m128i t0 = _mm_add_epi32(_mm_madd_epi16(even[h], Pair(2048, 2048)), bias);
        const __m128i t1 = _mm_add_epi32(_mm_madd_epi16(even[h], Pair(2048, -2048)), bias);
        const __m128i t2 = _mm_madd_epi16(evenOdd[h], Pair(W2, W6));
        const __m128i t3 = _mm_madd_epi16(evenOdd[h], Pair(W6, -W2));
        const __m128i a0 = _mm_add_epi32(t0, t2), a3 = _mm_sub_epi32(t0, t2);
        const __m128i a1 = _mm_add_epi32(t1, t3), a2 = _mm_sub_epi32(t1, t3);
        const __m128i p0 = _mm_madd_epi16(odd17[h], Pair(W1, W7));
        const __m128i p1 = _mm_madd_epi16(odd17[h], Pair(W7, -W1));
        const __m128i p2 = _mm_madd_epi16(odd35[h], Pair(W3, W5));
        const __m128i p3 = _mm_madd_epi16(odd35[h], Pair(-W5, W3));
        const __m128i b0 = _mm_add_epi32(p0, p2), b3 = _mm_add_epi32(p1, p3);
        __m128i d0 = _mm_sub_epi32(p0, p2), d1 = _mm_sub_epi32(p1, p3);
        __m128i b1, b2;
        if (Column) {
            d0 = _mm_srai_epi32(d0, 8);
            d1 = _mm_srai_epi32(d1, 8);
            b1 = Times181(_mm_add_epi32(d0, d1));
            b2 = Times181(_mm_sub_epi32(d0, d1));
        } else {
            b1 = _mm_srai_epi32(Times181(_mm_add_epi32(d0, d1)), 8);
            b2 = _mm_srai_epi32(Times181(_mm_sub_epi32(d0, d1)), 8);
        }
        o[0][h] = Result32<Column>(_mm_add_epi32(a0, b0));
        o[1][h] = Result32<Column>(_mm_add_epi32(a1, b1));
        o[2][h] = Result32<Column>(_mm_add_epi32(a2, b2));
        o[3][h] = Result32<Column>(_mm_add_epi32(a3, b3));
        o[4][h] = Result32<Column>(_mm_sub_epi32(a3, b3));
        o[5][h] = Result32<Column>(_mm_sub_epi32(a2, b2));
        o[6][h] = Result32<Column>(_mm_sub_epi32(a1, b1));
        o[7][h] = Result32<Column>(_mm_sub_epi32(a0, b0));
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++)
        out[k] = _mm_packs_epi32(o[k][0], o[k][1]);
}

__fi void Transpose8x8(__m128i r[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

bool IdctOfFirstRow(const s16 block[64], __m128i& row) {
    __m128i v[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++)
        v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    const __m128i below =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(v[1], v[2]), v[3]),
                     _mm_or_si128(_mm_or_si128(v[4], v[5]), _mm_or_si128(v[6], v[7])));
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(below, zero)) != 0xFFFF) return false;
    __m128i first;
    const __m128i ac = _mm_andnot_si128(_mm_cvtsi32_si128(0xFFFF), v[0]);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(ac, zero)) == 0xFFFF) {
        // DC alone: the row pass gives s16(dc * 8) in every column.
        first = _mm_set1_epi16(static_cast<s16>(block[0] * 8));
    } else {
        alignas(16) s16 rowPass[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(rowPass), v[0]);
        RowPass(rowPass);
        first = _mm_load_si128(reinterpret_cast<const __m128i*>(rowPass));
    }
    // (x0 + 32) >> 6 without leaving 16 bits: x0 >> 6, plus 1 where bit 5 is set.
    row = _mm_add_epi16(_mm_srai_epi16(first, 6),
                        _mm_and_si128(_mm_srai_epi16(first, 5), _mm_set1_epi16(1)));
    return true;
}

void IdctFull(s16 block[64]) {
    __m128i v[8], x[8], out[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++)
        v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    // Row pass, one lane per stored row: v[position] after the transpose.
    Transpose8x8(v);
#pragma GCC unroll 8
    for (int c = 0; c < 8; c++)
        x[c] = v[StoredAt[c]];
    Pass<false>(x, out);
    Transpose8x8(out); // out[stored row]: the row's results in natural column order
#pragma GCC unroll 8
    // Column pass, one lane per column: the stored rows in natural row order.
    for (int r = 0; r < 8; r++)
        x[r] = out[StoredAt[r]];
    Pass<true>(x, v);
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), v[r]);
}

} // namespace

void ipuIdct(s16 block[64]) {
    __m128i row;
    if (!IdctOfFirstRow(block, row)) {
        IdctFull(block);
        return;
    }
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), row);
}

void ipuCmdBdec() {
    if (!StepsInRange(cmd.Pos0, 5, cmd.Pos1, 7, cmd.Pos2, 0)) return;
    switch (cmd.Pos0) {
    case 0:
        if (dec.Dcr) ResetDcPredictors();
        ClearTopWordAndEcd();
        ipuZeroQuadwords(&dec.Mb8, sizeof(dec.Mb8));
        ipuZeroQuadwords(&dec.Mb16, sizeof(dec.Mb16));
        cmd.Pos0 = 1;
        [[fallthrough]];
    case 1:
        if (!ipuBitsEnsure(32)) return;
        cmd.Pos0 = 2;
        [[fallthrough]];
    case 2:
        if (dec.MacroblockModes & IpuMbIntra) {
            dec.Cbp = 63;
            if (!DecodeBlocks<true>(cmd.Pos1, 63)) return;
            WidenMb8();
        } else {
            // The pattern is read once; a resumed macroblock goes on at its block.
            if (cmd.Pos1 == 0) dec.Cbp = ipuDecodeCbp();
            if (!DecodeBlocks<false>(cmd.Pos1, dec.Cbp & 63)) return;
        }
        ipu.codedBlockPattern = dec.Cbp;
        ipuCtrl() &= ~IpuCtrlScd;
        SetCursorMb16();
        cmd.Pos0 = 3;
        [[fallthrough]];
    case 3:
        if (!WriteResult()) return;
        ipuMbAddressCount = 0;
        cmd.Pos0 = 4;
        [[fallthrough]];
    default:
        EndSteps(4);
    }
}

namespace {

// The macroblock-address increment after a macroblock: false to stop, `sliceEnded` when
// no increment follows.
bool NextMacroblockAddress(bool& sliceEnded) {
    for (;;) {
        if (!ipuBitsEnsure(16)) return false;
        const u32 w = ipuBitsPeekInline(16);
        if (w >= 0x0300) break;
        const u32 code = w >> 5;
        if (code == 8) {
            ipuMbAddressCount += 33;
        } else if (code != 15) {
            sliceEnded = true;
            return true;
        }
        ipuBitsAdvance(11);
    }
    const u32 r = ipuDecodeMbai();
    ipuMbAddressCount += static_cast<s32>(r & 0xFFFF) - 1;
    if (ipuMbAddressCount != 0) ResetDcPredictors(); // macroblocks were skipped
    return true;
}

// IDEC's macroblock loop; false to stop, true when the slice has ended.
bool IdecMacroblocks() {
    for (;;) {
        switch (cmd.Pos1) {
        case 0:
            dec.MacroblockModes = ipuDecodeMbModes();
            if (dec.MacroblockModes & IpuMbQuant) dec.QuantScale = ipuDecodeQuantScale();
            dec.Cbp = 63;
            ipuZeroQuadwords(&dec.Mb8, sizeof(dec.Mb8));
            ipuZeroQuadwords(&dec.Rgb32, sizeof(dec.Rgb32));
            cmd.Pos1 = 1;
            [[fallthrough]];
        case 1:
            if (!DecodeBlocks<true>(cmd.Pos2, 63)) return false;
            ipuConvertIdecMacroblock();
            cmd.Pos1 = 2;
            [[fallthrough]];
        case 2:
            if (!WriteResult()) return false;
            ipuMbAddressCount = 0;
            cmd.Pos1 = 3;
            [[fallthrough]];
        case 3: {
            bool sliceEnded = false;
            if (!NextMacroblockAddress(sliceEnded)) return false;
            if (sliceEnded) {
                ipu.codedBlockPattern = dec.Cbp;
                ipuCtrl() &= ~IpuCtrlScd;
                return true;
            }
            cmd.Pos1 = 4;
            [[fallthrough]];
        }
        default:
            if (!ipuBitsEnsure(16)) return false;
            cmd.Pos1 = 0;
            cmd.Pos2 = 0;
        }
    }
}

} // namespace

void ipuCmdIdec() {
    if (!StepsInRange(cmd.Pos0, 4, cmd.Pos1, 4, cmd.Pos2, 7)) return;
    switch (cmd.Pos0) {
    case 0:
        ResetDcPredictors();
        ClearTopWordAndEcd();
        cmd.Pos0 = 1;
        [[fallthrough]];
    case 1:
        if (!ipuBitsEnsure(32)) return;
        cmd.Pos0 = 2;
        [[fallthrough]];
    case 2:
        if (!IdecMacroblocks()) return;
        cmd.Pos0 = 3;
        [[fallthrough]];
    default:
        EndSteps(3);
    }
}
