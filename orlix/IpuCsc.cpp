// The IPU's colour conversion and the commands built on it (CSC, PACK), plus the output
// stage of each IDEC macroblock.
//
// The fixed-point form keeps every term doubled: the BT.601 video-range coefficients in
// units of 1/512, each product shifted right by 8 toward minus infinity (the high half of a
// 16 x 16 multiply of value << 8), and the sum halved with rounding at the end.

#include "IpuCsc.h"
#include "IpuInternal.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <emmintrin.h>

namespace {

IpuDecoderState& dec = ipu.dec;
IpuCommandState& cmd = ipu.cmd;

__fi s32 Sat16(s32 v) {
    return std::min(std::max(v, -32768), 32767);
}
__fi u8 HalveToByte(s32 v) {
    return static_cast<u8>(std::min(std::max((Sat16(v) + 1) >> 1, 0), 255));
}

// Pixels whose R, G and B all lie below TH0 become 0, those below TH1 get A 0x40.
void ApplyThresholds() {
    const u8 th0 = ipu.threshold[0], th1 = ipu.threshold[1];
    if (th0 == 0 && th1 == 0) return;
    for (auto& p : dec.Rgb32) {
        const u8 high = std::max(p[0], std::max(p[1], p[2]));
        if (th0 != 0 && high < th0)
            p[0] = p[1] = p[2] = p[3] = 0;
        else if (high < th1)
            p[3] = 0x40;
    }
}

} // namespace

void ipuYcbcrToRgb32Scalar() {
    for (int r = 0; r < 16; r++) {
        for (int c = 0; c < 16; c++) {
            const s32 y = (std::max(dec.Mb8.Y[r * 16 + c] - 16, 0) * 596) >> 8;
            const s32 cb = dec.Mb8.Cb[(r / 2) * 8 + c / 2] - 128;
            const s32 cr = dec.Mb8.Cr[(r / 2) * 8 + c / 2] - 128;
            const s32 rt = (cr * 816) >> 8;
            const s32 gt = Sat16(((cr * -416) >> 8) + ((cb * -200) >> 8));
            const s32 bt = (cb * 1032) >> 8;
            u8* p = dec.Rgb32[r * 16 + c];
            p[0] = HalveToByte(rt + y);
            p[1] = HalveToByte(gt + y);
            p[2] = HalveToByte(bt + y);
            p[3] = 0x80;
        }
    }
    ApplyThresholds();
}

void ipuYcbcrToRgb32() {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias16High = _mm_set1_epi16(16 << 8);
    const __m128i bias128High = _mm_set1_epi16(static_cast<s16>(0x8000));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i kY = _mm_set1_epi16(596);
    const __m128i kRCr = _mm_set1_epi16(816);
    const __m128i kGCr = _mm_set1_epi16(-416);
    const __m128i kGCb = _mm_set1_epi16(-200);
    const __m128i kBCb = _mm_set1_epi16(1032);
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i* out = reinterpret_cast<__m128i*>(dec.Rgb32);
    for (int cr8 = 0; cr8 < 8; cr8++) {
        __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dec.Mb8.Cb + cr8 * 8));
        __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dec.Mb8.Cr + cr8 * 8));
        // (C - 128) << 8 straight from the byte placed in the word's high half: flipping its
        // top bit is the subtraction.
        cb = _mm_xor_si128(_mm_unpacklo_epi8(zero, cb), bias128High);
        cr = _mm_xor_si128(_mm_unpacklo_epi8(zero, cr), bias128High);
        // Each term carries the halving's rounding 1. From bytes, y stays within 0-556 and
        // the terms within +-517, so no sum comes near the 16-bit range and the saturation
        // of the scalar form never acts.
        const __m128i rt = _mm_add_epi16(_mm_mulhi_epi16(cr, kRCr), one);
        const __m128i gt = _mm_add_epi16(
            _mm_adds_epi16(_mm_mulhi_epi16(cr, kGCr), _mm_mulhi_epi16(cb, kGCb)), one);
        const __m128i bt = _mm_add_epi16(_mm_mulhi_epi16(cb, kBCb), one);
        // Each chroma sample serves two neighbouring columns.
        const __m128i terms[3][2] = {
            {_mm_unpacklo_epi16(rt, rt), _mm_unpackhi_epi16(rt, rt)},
            {_mm_unpacklo_epi16(gt, gt), _mm_unpackhi_epi16(gt, gt)},
            {_mm_unpacklo_epi16(bt, bt), _mm_unpackhi_epi16(bt, bt)},
        };
#pragma GCC unroll 2
        for (int half = 0; half < 2; half++) {
            const int row = cr8 * 2 + half;
            const __m128i y8 =
                _mm_load_si128(reinterpret_cast<const __m128i*>(dec.Mb8.Y + row * 16));
            __m128i y[2];
#pragma GCC unroll 2
            for (int h = 0; h < 2; h++) {
                // max(Y - 16, 0) << 8 fits 16 bits unsigned, so the unsigned high half is exact;
                // the byte goes straight into the high half, and the saturating subtraction
                // there is the max.
                const __m128i high = h ? _mm_unpackhi_epi8(zero, y8) : _mm_unpacklo_epi8(zero, y8);
                y[h] = _mm_mulhi_epu16(_mm_subs_epu16(high, bias16High), kY);
            }
            __m128i channel[3];
#pragma GCC unroll 3
            for (int k = 0; k < 3; k++) {
                const __m128i lo = _mm_srai_epi16(_mm_add_epi16(terms[k][0], y[0]), 1);
                const __m128i hi = _mm_srai_epi16(_mm_add_epi16(terms[k][1], y[1]), 1);
                channel[k] = _mm_packus_epi16(lo, hi);
            }
            const __m128i rgLo = _mm_unpacklo_epi8(channel[0], channel[1]);
            const __m128i rgHi = _mm_unpackhi_epi8(channel[0], channel[1]);
            const __m128i baLo = _mm_unpacklo_epi8(channel[2], alpha);
            const __m128i baHi = _mm_unpackhi_epi8(channel[2], alpha);
            _mm_store_si128(out + row * 4 + 0, _mm_unpacklo_epi16(rgLo, baLo));
            _mm_store_si128(out + row * 4 + 1, _mm_unpackhi_epi16(rgLo, baLo));
            _mm_store_si128(out + row * 4 + 2, _mm_unpacklo_epi16(rgHi, baHi));
            _mm_store_si128(out + row * 4 + 3, _mm_unpackhi_epi16(rgHi, baHi));
        }
    }
    ApplyThresholds();
}

void ipuRgb32ToRgb16() {
    const __m128i* in = reinterpret_cast<const __m128i*>(dec.Rgb32);
    __m128i* out = reinterpret_cast<__m128i*>(dec.Rgb16);
    const __m128i maskRB = _mm_set1_epi32(0x00F800F8);
    const __m128i maskG = _mm_set1_epi32(0x0000F800);
    // R's word times 1 plus B's word times 1024 in one PMADDWD; both words are at most 248.
    const __m128i weightsRB = _mm_set1_epi32(0x04000001);
    const __m128i maskA = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i semi = _mm_set1_epi32(0x40000000);
    const __m128i bit15 = _mm_set1_epi16(static_cast<s16>(0x8000));
    for (int i = 0; i < 64; i += 2) {
        __m128i colour[2], isSemi[2];
#pragma GCC unroll 2
        for (int k = 0; k < 2; k++) {
            const __m128i v = _mm_load_si128(in + i + k);
            // The three 5-bit fields three bits above their places, then moved down: at most
            // 0x7FFF, so the signed pack below keeps them as they are.
            __m128i sum = _mm_madd_epi16(_mm_and_si128(v, maskRB), weightsRB);
            sum = _mm_add_epi32(sum, _mm_srli_epi32(_mm_and_si128(v, maskG), 3));
            colour[k] = _mm_srli_epi32(sum, 3);
            isSemi[k] = _mm_cmpeq_epi32(_mm_and_si128(v, maskA), semi);
        }
        // The all-ones compare results pack to all-ones words: bit 15 for A 0x40.
        const __m128i semiBits = _mm_and_si128(_mm_packs_epi32(isSemi[0], isSemi[1]), bit15);
        _mm_store_si128(out + i / 2, _mm_or_si128(_mm_packs_epi32(colour[0], colour[1]), semiBits));
    }
}

namespace {

// Quadword counts of the two results, counted from Mb8 like the result cursor.
const int Rgb32Quadwords = sizeof(IpuDecoderState::Rgb32) / 16;
const int Rgb16Quadwords = sizeof(IpuDecoderState::Rgb16) / 16;
const int Rgb32Cursor = (offsetof(IpuDecoderState, Rgb32) - offsetof(IpuDecoderState, Mb8)) / 16;
const int Rgb16Cursor = (offsetof(IpuDecoderState, Rgb16) - offsetof(IpuDecoderState, Mb8)) / 16;
static_assert(Rgb32Cursor == 72 && Rgb16Cursor == 136, "result cursor positions");

} // namespace

void ipuConvertIdecMacroblock() {
    ipuYcbcrToRgb32();
    if (dec.Sgn) {
        const __m128i flip = _mm_set1_epi32(0x808080);
        __m128i* p = reinterpret_cast<__m128i*>(dec.Rgb32);
        for (int i = 0; i < Rgb32Quadwords; i++)
            _mm_store_si128(p + i, _mm_xor_si128(_mm_load_si128(p + i), flip));
    }
    if (dec.Ofm) {
        ipuRgb32ToRgb16();
        dec.OutIndex = Rgb16Cursor;
        dec.OutLeft = Rgb16Quadwords;
    } else {
        dec.OutIndex = Rgb32Cursor;
        dec.OutLeft = Rgb32Quadwords;
    }
}

namespace {

enum ConvertKind { KindCsc, KindPack };

// CSC and PACK: read `reads` 64-bit words of each macroblock into Mb8, convert, output;
// MBC macroblocks, resumable at every read and every output quadword. True when done.
template <ConvertKind kind> bool ResumeConversion() {
    const u32 word = static_cast<u32>(cmd.Current);
    const s32 mbc = word & 0x7FF;
    const bool ofm = word & (1u << 27);
    const int reads = kind == KindCsc ? 48 : 8;
    const u128* result;
    int total;
    if (ofm) {
        result = reinterpret_cast<const u128*>(dec.Rgb16);
        total = Rgb16Quadwords;
    } else if (kind == KindCsc) {
        result = reinterpret_cast<const u128*>(dec.Rgb32);
        total = Rgb32Quadwords;
    } else {
        result = ipu.indx4;
        total = 8;
    }
    // A loaded state with steps outside the command's ends it rather than reading or
    // writing outside the buffers.
    if (cmd.Index < 0 || cmd.Pos0 < 0 || cmd.Pos0 > reads || cmd.Pos1 < 0 || cmd.Pos1 > total)
        return true;
    u8* const mb8 = dec.Mb8.Y;
    while (cmd.Index < mbc) {
        for (; cmd.Pos0 < reads; cmd.Pos0++)
            if (!ipuGetBits64(mb8 + 8 * cmd.Pos0)) return false;
        // Rgb32/Rgb16 stay as converted until the macroblock is out (they are part of the
        // saved state), so the conversion runs once per macroblock, not once per resume.
        if (cmd.Pos1 == 0) {
            ipuYcbcrToRgb32();
            if (ofm || kind == KindPack) ipuRgb32ToRgb16();
        }
        const int n = ipuOutFifoWrite(total - cmd.Pos1, result + cmd.Pos1);
        // The VQ form is not built: say so once per command, not at every step.
        if (kind == KindPack && ofm && cmd.Index == 0 && cmd.Pos1 == 0 && n > 0)
            MainConsole.WriteError("IPU: VQ not implemented");
        cmd.Pos1 += n;
        if (cmd.Pos1 < total) return false;
        cmd.Pos0 = 0;
        cmd.Pos1 = 0;
        cmd.Index++;
    }
    return true;
}

} // namespace

bool ipuResumeCsc() {
    return ResumeConversion<KindCsc>();
}
bool ipuResumePack() {
    return ResumeConversion<KindPack>();
}
