// The R5900's multimedia instructions: the MMI major opcode with its four sub-tables and
// the pipeline-1 multiply and divide forms. They treat the 128-bit GPRs as vectors of
// bytes, halfwords, words or doublewords, and HI/LO as four words or as two 64-bit
// halves (pipeline 0 = low half, pipeline 1 = high half).
//
// Every handler reads the fields of the decoded word it is given. An instruction that
// writes only rd does nothing when rd is 0; one that also writes HI/LO updates them
// whatever rd is.

#include "R5900.h"
#include "R5900Internal.h"
#include "R5900OpCodeTables.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// ---------------------------------------------------------------------------------------
// Instruction fields and register access
// ---------------------------------------------------------------------------------------

using EeGpr::RdNum;
using EeGpr::RsNum;
using EeGpr::RtNum;
using EeGpr::SaNum;

// The reference points straight into the register file and does nothing special for register 0, so
// a handler must test rd for 0 before it writes through this.
__fi u128& Gpr(u32 n) {
    return eeRegs.GPR.r[n];
}
__fi u128& Hi() {
    return eeRegs.HI;
}
__fi u128& Lo() {
    return eeRegs.LO;
}

// A lane view of a 128-bit value; plain copies so the compiler can keep them in registers.
template <typename T> struct Lanes {
    // 16 lanes for bytes, 8 for halfwords, 4 for words and 2 for doublewords; lane 0 holds the
    // lowest bytes of the register.
    static constexpr int Count = 16 / sizeof(T);
    T v[Count];

    static Lanes Of(const u128& src) {
        Lanes l;
        // memcpy reinterprets the register without breaking the aliasing rules that a pointer cast
        // to T would run into.
        std::memcpy(l.v, &src, 16);
        return l;
    }
    void StoreTo(u128& dest) const { std::memcpy(&dest, v, 16); }
};

__fi s64 SignExtend32(u32 value) {
    // The step through s32 makes the sign bit spread: 0x80000000 becomes 0xFFFFFFFF80000000,
    // whereas a direct cast from u32 to s64 would fill the upper half with zeros.
    return (s64)(s32)value;
}

// ---------------------------------------------------------------------------------------
// Per-lane steps
// ---------------------------------------------------------------------------------------

// The narrowest host type that holds a sum or difference of two lanes: int for bytes and
// halfwords (64-bit arithmetic is a register pair on this host), s64 for words.
template <typename T> using WideLane = typename std::conditional<(sizeof(T) < 4), int, s64>::type;

// W must be wider than T, so that the value arrives unwrapped and both limits of T can be
// represented in it. For T = s8, a sum of 200 comes back as 127 and -200 as -128.
template <typename T, typename W> __fi T SaturateSigned(W value) {
    constexpr W lo = std::numeric_limits<T>::min();
    constexpr W hi = std::numeric_limits<T>::max();
    return (T)(value < lo ? lo : (value > hi ? hi : value));
}

template <typename T> __fi T AddSaturateSigned(T a, T b) {
    // Both operands are widened before the addition, so the true sum reaches the clamp. For words,
    // 0x7FFFFFFF + 1 is 2147483648 in s64 and clamps back to 0x7FFFFFFF; added as s32 it would
    // already have overflowed.
    return SaturateSigned<T>((WideLane<T>)a + (WideLane<T>)b);
}

template <typename T> __fi T SubSaturateSigned(T a, T b) {
    return SaturateSigned<T>((WideLane<T>)a - (WideLane<T>)b);
}

template <typename T> __fi T AddSaturateUnsigned(T a, T b) {
    // Bytes and halfwords are promoted to int, so cutting the sum back to T is what makes the
    // carry show up as a wrap. For bytes, 200 + 100 becomes 44, which is below 200, and the result
    // is 255.
    const T sum = (T)(a + b);
    return sum < a ? std::numeric_limits<T>::max() : sum;
}

template <typename T> __fi T SubSaturateUnsigned(T a, T b) {
    // The comparison comes first because the difference would wrap below zero: 5 - 9 gives 0
    // rather than 252 for bytes.
    return a > b ? (T)(a - b) : (T)0;
}

template <typename T> __fi T CompareGreater(T a, T b) {
    // A true lane is all ones and a false one all zeros, so the result can serve as a bit mask.
    // The signedness of T decides the ordering, so callers must choose signed lanes for a signed
    // compare.
    return a > b ? (T) ~(T)0 : (T)0;
}

template <typename T> __fi T CompareEqual(T a, T b) {
    return a == b ? (T) ~(T)0 : (T)0;
}

template <typename T> __fi T Maximum(T a, T b) {
    return a > b ? a : b;
}

template <typename T> __fi T Minimum(T a, T b) {
    return a < b ? a : b;
}

// The most negative lane value has no positive twin: it saturates.
template <typename T> __fi T AbsoluteSaturate(T a) {
    if (a == std::numeric_limits<T>::min()) return std::numeric_limits<T>::max();
    return a < 0 ? (T)-a : a;
}

// Multiply-accumulate operand: (HI word << 32) | LO word with the LO word zero-extended.
__fi s64 Accumulator(u32 hiWord, u32 loWord) {
    return (s64)(((u64)hiWord << 32) | loWord);
}

// Writes a 64-bit result back as a pair of sign-extended words into the given half.
__fi void SetHiLoHalf(int half, u64 value) {
    // Each 32-bit piece fills a whole 64-bit half, so the odd words hold only copies of a sign
    // bit. For 0x0000000180000000 the LO half becomes 0xFFFFFFFF80000000 and the HI half 1.
    // Accumulator's callers therefore join the even words only.
    Lo()._u64[half] = (u64)SignExtend32((u32)value);
    Hi()._u64[half] = (u64)SignExtend32((u32)(value >> 32));
}

__fi void SetHiLoHalfDiv(int half, const EeDivResult& r) {
    // The quotient goes to LO and the remainder to HI. Unsigned results are sign-extended too: a
    // quotient of 0xFFFFFFFF fills the LO half with ones.
    Lo()._u64[half] = (u64)SignExtend32(r.quotient);
    Hi()._u64[half] = (u64)SignExtend32(r.remainder);
}

// Leading bits equal to the sign bit, not counting the sign bit itself.
__fi u32 LeadingSignBits(u32 value) {
    // Inverting a negative value turns its leading ones into zeros, so one count serves both
    // signs. The value 1 has 31 leading zeros and gives 30. Both 0 and 0xFFFFFFFF normalize to 0,
    // for which __builtin_clz is undefined, hence the separate answer of 31.
    const u32 normalized = (value & 0x80000000u) ? ~value : value;
    return normalized == 0 ? 31 : (u32)__builtin_clz(normalized) - 1;
}

// ---------------------------------------------------------------------------------------
// Shapes of the handlers
// ---------------------------------------------------------------------------------------

// rd = f(rs lane, rt lane) for every lane.
template <typename T, typename F> __fi void LanewiseRsRt(const EeDecodedOp& op, F f) {
    const u32 rd = RdNum(op);
    if (rd == 0) return;
    // Both sources are copied in full before anything is stored, so rd may be the same register as
    // rs or rt.
    const Lanes<T> a = Lanes<T>::Of(Gpr(RsNum(op)));
    const Lanes<T> b = Lanes<T>::Of(Gpr(RtNum(op)));
    Lanes<T> r;
    for (int i = 0; i < Lanes<T>::Count; ++i)
        r.v[i] = f(a.v[i], b.v[i]);
    r.StoreTo(Gpr(rd));
}

// rd = f(rt lane) for every lane.
template <typename T, typename F> __fi void LanewiseRt(const EeDecodedOp& op, F f) {
    const u32 rd = RdNum(op);
    if (rd == 0) return;
    const Lanes<T> b = Lanes<T>::Of(Gpr(RtNum(op)));
    Lanes<T> r;
    for (int i = 0; i < Lanes<T>::Count; ++i)
        r.v[i] = f(b.v[i]);
    r.StoreTo(Gpr(rd));
}

// rd lane i = rt or rs lane as the map says: entries below Count take rt's lane, entries
// from Count take rs's lane (Count + k for rs lane k).
template <typename T, int N> __fi void Rearrange(const EeDecodedOp& op, const int (&map)[N]) {
    // N is deduced from the map, so a map written for another lane width fails to compile. The
    // entries themselves must lie between 0 and 2N - 1, since they index src directly.
    static_assert(N == 16 / sizeof(T), "one entry per lane");
    const u32 rd = RdNum(op);
    if (rd == 0) return;
    T src[2 * N];
    // rt fills the lower N entries and rs the upper N, which is the numbering the maps use. With
    // words, the map {0, 4, 1, 5} yields rt.w0, rs.w0, rt.w1, rs.w1. Copying both first also lets
    // rd name a source.
    std::memcpy(src, &Gpr(RtNum(op)), 16);
    std::memcpy(src + N, &Gpr(RsNum(op)), 16);
    Lanes<T> r;
    for (int i = 0; i < N; ++i)
        r.v[i] = src[map[i]];
    r.StoreTo(Gpr(rd));
}

// The variable word shifts: d0 from rt.w0, d1 from rt.w2, each sign-extended.
template <typename F> __fi void VariableWordShift(const EeDecodedOp& op, F shift) {
    const u32 rd = RdNum(op);
    if (rd == 0) return;
    const u128 rs = Gpr(RsNum(op));
    const u128 rt = Gpr(RtNum(op));
    u128& d = Gpr(rd);
    // Only the low five bits of the count matter, so 33 shifts by 1. The sign extension applies to
    // the logical shifts as well: a result with bit 31 set fills the upper word with ones.
    d._u64[0] = (u64)SignExtend32(shift(rt._u32[0], rs._u32[0] & 31));
    d._u64[1] = (u64)SignExtend32(shift(rt._u32[2], rs._u32[2] & 31));
}

// The halfword products of PMULTH and its accumulating forms, in HI/LO word order:
// LO.w0 = h0, LO.w1 = h1, HI.w0 = h2, HI.w1 = h3, LO.w2 = h4, LO.w3 = h5, HI.w2 = h6, HI.w3 = h7.
struct HalfwordProducts {
    s32 p[8];
};

// A product of two signed halfwords fits in s32 even at its largest, -32768 * -32768 = 0x40000000,
// so nothing is lost before the accumulating step.
__fi HalfwordProducts MultiplyHalfwords(const EeDecodedOp& op) {
    const Lanes<s16> a = Lanes<s16>::Of(Gpr(RsNum(op)));
    const Lanes<s16> b = Lanes<s16>::Of(Gpr(RtNum(op)));
    HalfwordProducts r;
    for (int i = 0; i < 8; ++i)
        r.p[i] = (s32)a.v[i] * (s32)b.v[i];
    return r;
}

// Where halfword product i lands: register (0 = LO, 1 = HI) and word.
constexpr int HalfwordProductReg[8] = {0, 0, 1, 1, 0, 0, 1, 1};
// Used with the table above at the same index: product 5 has register 0 and word 3, so it lands in
// LO.w3.
constexpr int HalfwordProductWord[8] = {0, 1, 0, 1, 2, 3, 2, 3};

// Returns a reference to the live register word, so callers can both read the old accumulator and
// overwrite it.
__fi u32& HiLoWord(int reg, int word) {
    return reg ? Hi()._u32[word] : Lo()._u32[word];
}

// rd receives LO.w0, HI.w0, LO.w2, HI.w2 (the halfword multiply family).
__fi void WriteRdFromHiLoEvenWords(const EeDecodedOp& op) {
    const u32 rd = RdNum(op);
    if (rd == 0) return;
    u128& d = Gpr(rd);
    // Takes the words HI/LO hold at this moment, so it must run after the new results are stored.
    // For the plain and accumulating multiplies these are the words of products 0, 2, 4 and 6; for
    // the horizontal forms they are the low result of each pair.
    d._u32[0] = Lo()._u32[0];
    d._u32[1] = Hi()._u32[0];
    d._u32[2] = Lo()._u32[2];
    d._u32[3] = Hi()._u32[2];
}

// The callback gets the old HI/LO word and the product as u32, so sums and differences wrap modulo
// 2^32 without signed overflow. Each of the eight products has a word of its own, so the updates
// don't disturb one another. HI/LO change even when rd is 0, since that test comes only in the
// last step.
template <typename F> __fi void AccumulateHalfwordProducts(const EeDecodedOp& op, F combine) {
    const HalfwordProducts prod = MultiplyHalfwords(op);
    for (int i = 0; i < 8; ++i) {
        u32& w = HiLoWord(HalfwordProductReg[i], HalfwordProductWord[i]);
        w = combine(w, (u32)prod.p[i]);
    }
    WriteRdFromHiLoEvenWords(op);
}

// The horizontal forms: words 2k and 2k+1 of one register from halfwords 2j and 2j+1.
template <typename F> __fi void HorizontalHalfwordProducts(const EeDecodedOp& op, F pair) {
    const HalfwordProducts prod = MultiplyHalfwords(op);
    for (int j = 0; j < 4; ++j) {
        const s32 even = prod.p[2 * j];
        const s32 odd = prod.p[2 * j + 1];
        u32 low, high;
        // low and high start out uninitialized, so the callback must set both.
        pair(even, odd, low, high);
        // Pairs j = 0..3 go to LO.w0/w1, HI.w0/w1, LO.w2/w3, HI.w2/w3.
        const int reg = j & 1;
        // For j = 3 this gives register 1 and word 2, so the pair fills HI.w2 and HI.w3.
        const int word = (j >> 1) * 2;
        HiLoWord(reg, word) = low;
        HiLoWord(reg, word + 1) = high;
    }
    WriteRdFromHiLoEvenWords(op);
}

// Word products into both halves: d0 from w0, d1 from w2.
template <typename F>
__fi void WordProductsIntoHalves(const EeDecodedOp& op, F productOf, bool accumulate,
                                 bool subtract) {
    // The flags choose between product, HI/LO plus product and HI/LO minus product; subtract has
    // no effect unless accumulate is set.
    const u128 rs = Gpr(RsNum(op));
    const u128 rt = Gpr(RtNum(op));
    u64 results[2];
    for (int half = 0; half < 2; ++half) {
        const s64 product = productOf(rs._u32[half * 2], rt._u32[half * 2]);
        s64 value = product;
        if (accumulate) {
            // The old value must be read before SetHiLoHalf replaces it. Writing half 0 leaves
            // words 2 and 3 alone, so the second pass still sees its original accumulator.
            const s64 acc = Accumulator(Hi()._u32[half * 2], Lo()._u32[half * 2]);
            // The arithmetic is done in u64, where overflow wraps modulo 2^64, since signed
            // overflow would be undefined.
            value = subtract ? (s64)((u64)acc - (u64)product) : (s64)((u64)acc + (u64)product);
        }
        results[half] = (u64)value;
        SetHiLoHalf(half, results[half]);
    }
    const u32 rd = RdNum(op);
    if (rd == 0) return;
    // rd receives the full 64-bit results, unlike the HI/LO halves, where each is split into two
    // sign-extended words.
    Gpr(rd)._u64[0] = results[0];
    Gpr(rd)._u64[1] = results[1];
}

__fi s64 SignedProduct(u32 a, u32 b) {
    // Each operand is widened before multiplying, which keeps all 64 bits of the product.
    return (s64)(s32)a * (s64)(s32)b;
}
__fi s64 UnsignedProduct(u32 a, u32 b) {
    // The s64 return type only carries the bit pattern, so that this is interchangeable with
    // SignedProduct. 0xFFFFFFFF squared is 0xFFFFFFFE00000001, negative as an s64, but the callers
    // turn it back to unsigned before adding or storing it.
    return (s64)((u64)a * (u64)b);
}

// The scalar multiply forms of pipeline 0 and 1: rd.d0 gets the low word sign-extended.
__fi void ScalarMultiply(const EeDecodedOp& op, int half, s64 product, bool accumulate) {
    s64 value = product;
    if (accumulate) {
        // half * 2 picks the even word of the chosen pipeline: w0 for pipeline 0 and w2 for
        // pipeline 1.
        const s64 acc = Accumulator(Hi()._u32[half * 2], Lo()._u32[half * 2]);
        value = (s64)((u64)acc + (u64)product);
    }
    SetHiLoHalf(half, (u64)value);
    const u32 rd = RdNum(op);
    // Only the low doubleword of rd is written, for pipeline 1 as well; the upper 64 bits keep
    // their old contents.
    if (rd != 0) Gpr(rd)._u64[0] = (u64)SignExtend32((u32)value);
}

// Both pipelines take their operands from word 0 of rs and rt; only the HI/LO half used by
// ScalarMultiply differs.
__fi s64 ScalarSignedProduct(const EeDecodedOp& op) {
    return SignedProduct(Gpr(RsNum(op))._u32[0], Gpr(RtNum(op))._u32[0]);
}
__fi s64 ScalarUnsignedProduct(const EeDecodedOp& op) {
    return UnsignedProduct(Gpr(RsNum(op))._u32[0], Gpr(RtNum(op))._u32[0]);
}

// PMFHL's SLW form: the 64-bit HI:LO word pair saturated to a signed word.
__fi u64 SaturatedWordPair(int word) {
    // HI word 0 with LO word 0x80000000 is 2147483648 and saturates to 0x7FFFFFFF. HI word
    // 0xFFFFFFFF with the same LO word is -2147483648, which fits and comes back as
    // 0xFFFFFFFF80000000.
    const s64 value = Accumulator(Hi()._u32[word], Lo()._u32[word]);
    return (u64)(s64)SaturateSigned<s32>(value);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Parallel arithmetic and logic
// ---------------------------------------------------------------------------------------

void __fastcall eeInterpOp_PADDB(const EeDecodedOp& op) {
    // The cast drops the carry, so bytes wrap: 200 + 100 gives 44. Unsigned lanes serve signed
    // data too, because the wrapped bits are the same.
    LanewiseRsRt<u8>(op, [](u8 a, u8 b) { return (u8)(a + b); });
}
void __fastcall eeInterpOp_PADDH(const EeDecodedOp& op) {
    LanewiseRsRt<u16>(op, [](u16 a, u16 b) { return (u16)(a + b); });
}
void __fastcall eeInterpOp_PADDW(const EeDecodedOp& op) {
    LanewiseRsRt<u32>(op, [](u32 a, u32 b) { return a + b; });
}
void __fastcall eeInterpOp_PSUBB(const EeDecodedOp& op) {
    LanewiseRsRt<u8>(op, [](u8 a, u8 b) { return (u8)(a - b); });
}
void __fastcall eeInterpOp_PSUBH(const EeDecodedOp& op) {
    LanewiseRsRt<u16>(op, [](u16 a, u16 b) { return (u16)(a - b); });
}
void __fastcall eeInterpOp_PSUBW(const EeDecodedOp& op) {
    LanewiseRsRt<u32>(op, [](u32 a, u32 b) { return a - b; });
}

// The signed lane type picks the limits: 127 + 1 stays 127 and -128 + -1 stays -128.
void __fastcall eeInterpOp_PADDSB(const EeDecodedOp& op) {
    LanewiseRsRt<s8>(op, AddSaturateSigned<s8>);
}
void __fastcall eeInterpOp_PADDSH(const EeDecodedOp& op) {
    LanewiseRsRt<s16>(op, AddSaturateSigned<s16>);
}
void __fastcall eeInterpOp_PADDSW(const EeDecodedOp& op) {
    LanewiseRsRt<s32>(op, AddSaturateSigned<s32>);
}
void __fastcall eeInterpOp_PSUBSB(const EeDecodedOp& op) {
    LanewiseRsRt<s8>(op, SubSaturateSigned<s8>);
}
void __fastcall eeInterpOp_PSUBSH(const EeDecodedOp& op) {
    LanewiseRsRt<s16>(op, SubSaturateSigned<s16>);
}
// Widening matters here too: 0 minus -2147483648 is 2147483648, which clamps to 0x7FFFFFFF.
void __fastcall eeInterpOp_PSUBSW(const EeDecodedOp& op) {
    LanewiseRsRt<s32>(op, SubSaturateSigned<s32>);
}

// Lanes are unsigned, so a sum past 255 becomes 255, and the matching subtractions stop at 0.
void __fastcall eeInterpOp_PADDUB(const EeDecodedOp& op) {
    LanewiseRsRt<u8>(op, AddSaturateUnsigned<u8>);
}
void __fastcall eeInterpOp_PADDUH(const EeDecodedOp& op) {
    LanewiseRsRt<u16>(op, AddSaturateUnsigned<u16>);
}
void __fastcall eeInterpOp_PADDUW(const EeDecodedOp& op) {
    LanewiseRsRt<u32>(op, AddSaturateUnsigned<u32>);
}
void __fastcall eeInterpOp_PSUBUB(const EeDecodedOp& op) {
    LanewiseRsRt<u8>(op, SubSaturateUnsigned<u8>);
}
void __fastcall eeInterpOp_PSUBUH(const EeDecodedOp& op) {
    LanewiseRsRt<u16>(op, SubSaturateUnsigned<u16>);
}
void __fastcall eeInterpOp_PSUBUW(const EeDecodedOp& op) {
    LanewiseRsRt<u32>(op, SubSaturateUnsigned<u32>);
}

void __fastcall eeInterpOp_PADSBH(const EeDecodedOp& op) {
    const u32 rd = RdNum(op);
    if (rd == 0) return;
    const Lanes<u16> a = Lanes<u16>::Of(Gpr(RsNum(op)));
    const Lanes<u16> b = Lanes<u16>::Of(Gpr(RtNum(op)));
    Lanes<u16> r;
    // The lower four halfwords take rs - rt and the upper four take rs + rt, both wrapping at 16
    // bits.
    for (int i = 0; i < 4; ++i)
        r.v[i] = (u16)(a.v[i] - b.v[i]);
    for (int i = 4; i < 8; ++i)
        r.v[i] = (u16)(a.v[i] + b.v[i]);
    r.StoreTo(Gpr(rd));
}

// The lanes must be signed: byte 0x80 counts as -128 and is not greater than 0x7F.
void __fastcall eeInterpOp_PCGTB(const EeDecodedOp& op) {
    LanewiseRsRt<s8>(op, CompareGreater<s8>);
}
void __fastcall eeInterpOp_PCGTH(const EeDecodedOp& op) {
    LanewiseRsRt<s16>(op, CompareGreater<s16>);
}
void __fastcall eeInterpOp_PCGTW(const EeDecodedOp& op) {
    LanewiseRsRt<s32>(op, CompareGreater<s32>);
}
void __fastcall eeInterpOp_PCEQB(const EeDecodedOp& op) {
    LanewiseRsRt<u8>(op, CompareEqual<u8>);
}
void __fastcall eeInterpOp_PCEQH(const EeDecodedOp& op) {
    LanewiseRsRt<u16>(op, CompareEqual<u16>);
}
void __fastcall eeInterpOp_PCEQW(const EeDecodedOp& op) {
    LanewiseRsRt<u32>(op, CompareEqual<u32>);
}

void __fastcall eeInterpOp_PMAXH(const EeDecodedOp& op) {
    LanewiseRsRt<s16>(op, Maximum<s16>);
}
void __fastcall eeInterpOp_PMAXW(const EeDecodedOp& op) {
    LanewiseRsRt<s32>(op, Maximum<s32>);
}
void __fastcall eeInterpOp_PMINH(const EeDecodedOp& op) {
    LanewiseRsRt<s16>(op, Minimum<s16>);
}
void __fastcall eeInterpOp_PMINW(const EeDecodedOp& op) {
    LanewiseRsRt<s32>(op, Minimum<s32>);
}

// Reads rt alone; the lane 0x8000 has no positive counterpart and gives 0x7FFF.
void __fastcall eeInterpOp_PABSH(const EeDecodedOp& op) {
    LanewiseRt<s16>(op, AbsoluteSaturate<s16>);
}
void __fastcall eeInterpOp_PABSW(const EeDecodedOp& op) {
    LanewiseRt<s32>(op, AbsoluteSaturate<s32>);
}

// Bitwise results don't depend on the lane width, so two 64-bit lanes cover the register with the
// fewest steps.
void __fastcall eeInterpOp_PAND(const EeDecodedOp& op) {
    LanewiseRsRt<u64>(op, [](u64 a, u64 b) { return a & b; });
}
void __fastcall eeInterpOp_POR(const EeDecodedOp& op) {
    LanewiseRsRt<u64>(op, [](u64 a, u64 b) { return a | b; });
}
void __fastcall eeInterpOp_PXOR(const EeDecodedOp& op) {
    LanewiseRsRt<u64>(op, [](u64 a, u64 b) { return a ^ b; });
}
void __fastcall eeInterpOp_PNOR(const EeDecodedOp& op) {
    LanewiseRsRt<u64>(op, [](u64 a, u64 b) { return ~(a | b); });
}

// ---------------------------------------------------------------------------------------
// Shifts
// ---------------------------------------------------------------------------------------

void __fastcall eeInterpOp_PSLLH(const EeDecodedOp& op) {
    // A halfword shift uses four bits of the count, so a field value of 17 shifts by 1.
    const u32 s = SaNum(op) & 15;
    LanewiseRt<u16>(op, [s](u16 v) { return (u16)(v << s); });
}
void __fastcall eeInterpOp_PSRLH(const EeDecodedOp& op) {
    const u32 s = SaNum(op) & 15;
    // An unsigned lane promotes to a non-negative int, so zeros come in from the left; PSRAH uses
    // s16 lanes to bring in copies of the sign instead.
    LanewiseRt<u16>(op, [s](u16 v) { return (u16)(v >> s); });
}
void __fastcall eeInterpOp_PSRAH(const EeDecodedOp& op) {
    const u32 s = SaNum(op) & 15;
    LanewiseRt<s16>(op, [s](s16 v) { return (s16)(v >> s); });
}
void __fastcall eeInterpOp_PSLLW(const EeDecodedOp& op) {
    // The field is used unmasked in the three word shifts, so it has to be below 32, as a five-bit
    // field is.
    const u32 s = SaNum(op);
    LanewiseRt<u32>(op, [s](u32 v) { return v << s; });
}
void __fastcall eeInterpOp_PSRLW(const EeDecodedOp& op) {
    const u32 s = SaNum(op);
    LanewiseRt<u32>(op, [s](u32 v) { return v >> s; });
}
void __fastcall eeInterpOp_PSRAW(const EeDecodedOp& op) {
    const u32 s = SaNum(op);
    LanewiseRt<s32>(op, [s](s32 v) { return v >> s; });
}

void __fastcall eeInterpOp_PSLLVW(const EeDecodedOp& op) {
    VariableWordShift(op, [](u32 v, u32 s) { return v << s; });
}
void __fastcall eeInterpOp_PSRLVW(const EeDecodedOp& op) {
    VariableWordShift(op, [](u32 v, u32 s) { return v >> s; });
}
void __fastcall eeInterpOp_PSRAVW(const EeDecodedOp& op) {
    // The cast to s32 makes the shift copy the sign bit; going back to u32 fits what
    // VariableWordShift sign-extends.
    VariableWordShift(op, [](u32 v, u32 s) { return (u32)((s32)v >> s); });
}

void __fastcall eeInterpOp_QFSRV(const EeDecodedOp& op) {
    const u32 rd = RdNum(op);
    if (rd == 0) return;
    // rs:rt as 32 bytes, rt the low half; SA counts bytes (MTSA and friends keep it 0-15).
    u8 src[32];
    std::memcpy(src, &Gpr(RtNum(op)), 16);
    std::memcpy(src + 16, &Gpr(RsNum(op)), 16);
    // The mask keeps the 16-byte window inside src: the largest shift, 15, reads bytes 15 to 30. A
    // shift of 4 gives rt.w1, rt.w2, rt.w3, rs.w0. When rs and rt are the same register, the
    // effect is a rotation to the right.
    const u32 shift = eeRegs.sa & 15;
    u128 result;
    std::memcpy(&result, src + shift, 16);
    Gpr(rd) = result;
}

// ---------------------------------------------------------------------------------------
// Rearrangement (maps: k = rt lane k, N + k = rs lane k)
// ---------------------------------------------------------------------------------------

void __fastcall eeInterpOp_PEXTLB(const EeDecodedOp& op) {
    // Interleaves the low eight bytes of both sources, rt's byte first. If rs holds zero, this
    // widens rt's bytes to halfwords without sign.
    static const int map[16] = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    Rearrange<u8>(op, map);
}
void __fastcall eeInterpOp_PEXTUB(const EeDecodedOp& op) {
    static const int map[16] = {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
    Rearrange<u8>(op, map);
}
void __fastcall eeInterpOp_PEXTLH(const EeDecodedOp& op) {
    static const int map[8] = {0, 8, 1, 9, 2, 10, 3, 11};
    Rearrange<u16>(op, map);
}
void __fastcall eeInterpOp_PEXTUH(const EeDecodedOp& op) {
    static const int map[8] = {4, 12, 5, 13, 6, 14, 7, 15};
    Rearrange<u16>(op, map);
}
void __fastcall eeInterpOp_PEXTLW(const EeDecodedOp& op) {
    static const int map[4] = {0, 4, 1, 5};
    Rearrange<u32>(op, map);
}
void __fastcall eeInterpOp_PEXTUW(const EeDecodedOp& op) {
    static const int map[4] = {2, 6, 3, 7};
    Rearrange<u32>(op, map);
}
void __fastcall eeInterpOp_PPACB(const EeDecodedOp& op) {
    // Keeps the even bytes, the low half of each halfword: rt's eight go to the lower half of rd
    // and rs's to the upper. The rest is cut off without saturation, so 0x0123 becomes 0x23.
    static const int map[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    Rearrange<u8>(op, map);
}
void __fastcall eeInterpOp_PPACH(const EeDecodedOp& op) {
    static const int map[8] = {0, 2, 4, 6, 8, 10, 12, 14};
    Rearrange<u16>(op, map);
}
void __fastcall eeInterpOp_PPACW(const EeDecodedOp& op) {
    static const int map[4] = {0, 2, 4, 6};
    Rearrange<u32>(op, map);
}
void __fastcall eeInterpOp_PINTH(const EeDecodedOp& op) {
    // Pairs rt's lower halfwords with rs's upper ones: rt.h0, rs.h4, rt.h1, rs.h5 and so on.
    // PINTEH pairs the even halfwords of both instead.
    static const int map[8] = {0, 12, 1, 13, 2, 14, 3, 15};
    Rearrange<u16>(op, map);
}
void __fastcall eeInterpOp_PINTEH(const EeDecodedOp& op) {
    static const int map[8] = {0, 8, 2, 10, 4, 12, 6, 14};
    Rearrange<u16>(op, map);
}
void __fastcall eeInterpOp_PCPYLD(const EeDecodedOp& op) {
    static const int map[2] = {0, 2};
    Rearrange<u64>(op, map);
}
void __fastcall eeInterpOp_PCPYUD(const EeDecodedOp& op) {
    // The source order is the reverse of PCPYLD: rs's upper doubleword goes to the low half of rd
    // and rt's upper doubleword to the high half.
    static const int map[2] = {3, 1};
    Rearrange<u64>(op, map);
}
void __fastcall eeInterpOp_PCPYH(const EeDecodedOp& op) {
    // Spreads h0 over the lower four halfwords and h4 over the upper four.
    static const int map[8] = {0, 0, 0, 0, 4, 4, 4, 4};
    Rearrange<u16>(op, map);
}
void __fastcall eeInterpOp_PEXCH(const EeDecodedOp& op) {
    // Swaps the middle two halfwords of each doubleword, while PEXEH below swaps the even ones, h0
    // with h2 and h4 with h6.
    static const int map[8] = {0, 2, 1, 3, 4, 6, 5, 7};
    Rearrange<u16>(op, map);
}
void __fastcall eeInterpOp_PEXCW(const EeDecodedOp& op) {
    static const int map[4] = {0, 2, 1, 3};
    Rearrange<u32>(op, map);
}
void __fastcall eeInterpOp_PEXEH(const EeDecodedOp& op) {
    static const int map[8] = {2, 1, 0, 3, 6, 5, 4, 7};
    Rearrange<u16>(op, map);
}
void __fastcall eeInterpOp_PEXEW(const EeDecodedOp& op) {
    static const int map[4] = {2, 1, 0, 3};
    Rearrange<u32>(op, map);
}
void __fastcall eeInterpOp_PREVH(const EeDecodedOp& op) {
    static const int map[8] = {3, 2, 1, 0, 7, 6, 5, 4};
    Rearrange<u16>(op, map);
}
void __fastcall eeInterpOp_PROT3W(const EeDecodedOp& op) {
    // Rotates the lower three words, giving w1, w2, w0, and leaves w3 in place.
    static const int map[4] = {1, 2, 0, 3};
    Rearrange<u32>(op, map);
}

void __fastcall eeInterpOp_PPAC5(const EeDecodedOp& op) {
    // Each word packs to 16 bits: the top five bits of its three lower bytes, then bit 31 as bit
    // 15. 0x80F8F8F8 becomes 0x0000FFFF. The low three bits of those bytes and bits 24 to 30 are
    // dropped.
    LanewiseRt<u32>(op, [](u32 w) {
        return ((w >> 3) & 0x1F) | (((w >> 11) & 0x1F) << 5) | (((w >> 19) & 0x1F) << 10) |
               ((w >> 16) & 0x8000);
    });
}

void __fastcall eeInterpOp_PEXT5(const EeDecodedOp& op) {
    // The reverse of PPAC5: 0xFFFF expands to 0x80F8F8F8. The low three bits of each expanded byte
    // stay zero, so a byte of 0xFF packed and expanded again returns as 0xF8. The upper halfword
    // of the source word is ignored.
    LanewiseRt<u32>(op, [](u32 w) {
        return ((w & 0x1F) << 3) | (((w >> 5) & 0x1F) << 11) | (((w >> 10) & 0x1F) << 19) |
               ((w & 0x8000) << 16);
    });
}

void __fastcall eeInterpOp_PLZCW(const EeDecodedOp& op) {
    const u32 rd = RdNum(op);
    if (rd == 0) return;
    const u128 rs = Gpr(RsNum(op));
    // Only words 0 and 1 are counted and written; the upper doubleword of rd stays as it was.
    Gpr(rd)._u32[0] = LeadingSignBits(rs._u32[0]);
    Gpr(rd)._u32[1] = LeadingSignBits(rs._u32[1]);
}

// ---------------------------------------------------------------------------------------
// HI and LO transfers
// ---------------------------------------------------------------------------------------

void __fastcall eeInterpOp_PMFHI(const EeDecodedOp& op) {
    // The condition both fetches rd and skips the copy when it is 0.
    if (const u32 rd = RdNum(op)) Gpr(rd) = Hi();
}
void __fastcall eeInterpOp_PMFLO(const EeDecodedOp& op) {
    if (const u32 rd = RdNum(op)) Gpr(rd) = Lo();
}
void __fastcall eeInterpOp_PMTHI(const EeDecodedOp& op) {
    // There is no rd test here, because the destination is HI itself.
    Hi() = Gpr(RsNum(op));
}
void __fastcall eeInterpOp_PMTLO(const EeDecodedOp& op) {
    Lo() = Gpr(RsNum(op));
}

void __fastcall eeInterpOp_MFHI1(const EeDecodedOp& op) {
    // Copies the upper half of HI into the low doubleword of rd and leaves rd's upper doubleword
    // alone.
    if (const u32 rd = RdNum(op)) Gpr(rd)._u64[0] = Hi()._u64[1];
}
void __fastcall eeInterpOp_MFLO1(const EeDecodedOp& op) {
    if (const u32 rd = RdNum(op)) Gpr(rd)._u64[0] = Lo()._u64[1];
}
void __fastcall eeInterpOp_MTHI1(const EeDecodedOp& op) {
    Hi()._u64[1] = Gpr(RsNum(op))._u64[0];
}
void __fastcall eeInterpOp_MTLO1(const EeDecodedOp& op) {
    Lo()._u64[1] = Gpr(RsNum(op))._u64[0];
}

void __fastcall eeInterpOp_PMFHL(const EeDecodedOp& op) {
    const u32 rd = RdNum(op);
    if (rd == 0) return;
    const u128 hi = Hi();
    const u128 lo = Lo();
    u128 r = Gpr(rd);
    // The shift-amount field selects the format here rather than a count. A value outside the five
    // cases returns before the final store, so rd keeps its contents.
    switch (SaNum(op)) {
    case 0: // LW
        r._u32[0] = lo._u32[0];
        r._u32[1] = hi._u32[0];
        r._u32[2] = lo._u32[2];
        r._u32[3] = hi._u32[2];
        break;
    case 1: // UW
        r._u32[0] = lo._u32[1];
        r._u32[1] = hi._u32[1];
        r._u32[2] = lo._u32[3];
        r._u32[3] = hi._u32[3];
        break;
    case 2: // SLW
        r._u64[0] = SaturatedWordPair(0);
        r._u64[1] = SaturatedWordPair(2);
        break;
    case 3: // LH
    case 4: // SH
    {
        // This is the order in which PMULTH stores its products, so after a PMULTH halfword i of
        // rd comes from product i.
        const u32 words[8] = {lo._u32[0], lo._u32[1], hi._u32[0], hi._u32[1],
                              lo._u32[2], lo._u32[3], hi._u32[2], hi._u32[3]};
        const bool saturate = SaNum(op) == 4;
        // A word of 0x00012345 gives 0x2345 in the truncating form and 0x7FFF in the saturating
        // one.
        for (int i = 0; i < 8; ++i)
            r._u16[i] = saturate ? (u16)SaturateSigned<s16>((s32)words[i]) : (u16)words[i];
        break;
    }
    default:
        return;
    }
    Gpr(rd) = r;
}

void __fastcall eeInterpOp_PMTHL(const EeDecodedOp& op) {
    // Only format 0 has an effect. It undoes PMFHL's format 0: the even words of LO and HI are
    // replaced, and the odd words keep their values.
    if (SaNum(op) != 0) return;
    const u128 rs = Gpr(RsNum(op));
    Lo()._u32[0] = rs._u32[0];
    Hi()._u32[0] = rs._u32[1];
    Lo()._u32[2] = rs._u32[2];
    Hi()._u32[2] = rs._u32[3];
}

// ---------------------------------------------------------------------------------------
// Multiply, multiply-add and divide
// ---------------------------------------------------------------------------------------

void __fastcall eeInterpOp_PMULTH(const EeDecodedOp& op) {
    // Ignoring the old word turns the accumulating helper into a plain multiply.
    AccumulateHalfwordProducts(op, [](u32, u32 p) { return p; });
}
void __fastcall eeInterpOp_PMADDH(const EeDecodedOp& op) {
    AccumulateHalfwordProducts(op, [](u32 w, u32 p) { return w + p; });
}
void __fastcall eeInterpOp_PMSUBH(const EeDecodedOp& op) {
    AccumulateHalfwordProducts(op, [](u32 w, u32 p) { return w - p; });
}

void __fastcall eeInterpOp_PHMADH(const EeDecodedOp& op) {
    HorizontalHalfwordProducts(op, [](s32 even, s32 odd, u32& low, u32& high) {
        // With products even = 20 and odd = 300, low is 320 and high is 300. The sum is unsigned
        // because two products of 0x40000000 add up to 0x80000000, beyond s32.
        low = (u32)odd + (u32)even;
        high = (u32)odd;
    });
}

void __fastcall eeInterpOp_PHMSBH(const EeDecodedOp& op) {
    HorizontalHalfwordProducts(op, [](s32 even, s32 odd, u32& low, u32& high) {
        // With even = 20 and odd = 300, low is 280 and high is the complement of 300, 0xFFFFFED3.
        // Only low reaches rd; high stays in the odd HI/LO words.
        low = (u32)odd - (u32)even;
        high = ~(u32)odd;
    });
}

void __fastcall eeInterpOp_PMULTW(const EeDecodedOp& op) {
    WordProductsIntoHalves(op, SignedProduct, false, false);
}
void __fastcall eeInterpOp_PMULTUW(const EeDecodedOp& op) {
    // Signedness shows in HI: word 0xFFFFFFFF times 2 leaves 1 in the HI half here, but all ones
    // in PMULTW, where the operand is -1.
    WordProductsIntoHalves(op, UnsignedProduct, false, false);
}
void __fastcall eeInterpOp_PMADDW(const EeDecodedOp& op) {
    WordProductsIntoHalves(op, SignedProduct, true, false);
}
void __fastcall eeInterpOp_PMADDUW(const EeDecodedOp& op) {
    WordProductsIntoHalves(op, UnsignedProduct, true, false);
}
void __fastcall eeInterpOp_PMSUBW(const EeDecodedOp& op) {
    WordProductsIntoHalves(op, SignedProduct, true, true);
}

void __fastcall eeInterpOp_PDIVW(const EeDecodedOp& op) {
    const u128 rs = Gpr(RsNum(op));
    const u128 rt = Gpr(RtNum(op));
    // Words 0 and 2 are divided, and each result fills one HI/LO half. A divisor of zero is passed
    // on as it is, so its result is settled by eeDivideSigned. The divide forms write no general
    // register.
    for (int half = 0; half < 2; ++half)
        SetHiLoHalfDiv(half, eeDivideSigned((s32)rs._u32[half * 2], (s32)rt._u32[half * 2]));
}

void __fastcall eeInterpOp_PDIVUW(const EeDecodedOp& op) {
    const u128 rs = Gpr(RsNum(op));
    const u128 rt = Gpr(RtNum(op));
    for (int half = 0; half < 2; ++half)
        SetHiLoHalfDiv(half, eeDivideUnsigned(rs._u32[half * 2], rt._u32[half * 2]));
}

void __fastcall eeInterpOp_PDIVBW(const EeDecodedOp& op) {
    const u128 rs = Gpr(RsNum(op));
    // One divisor serves all four words: the lowest halfword of rt, sign-extended, so 0xFFFE
    // divides by -2.
    const s32 divisor = (s16)Gpr(RtNum(op))._u16[0];
    for (int i = 0; i < 4; ++i) {
        const EeDivResult r = eeDivideSigned((s32)rs._u32[i], divisor);
        // Quotients and remainders fill all four words of LO and HI, so they are stored as plain
        // 32-bit values without the sign extension of the other divides.
        Lo()._u32[i] = r.quotient;
        Hi()._u32[i] = r.remainder;
    }
}

void __fastcall eeInterpOp_MULT1(const EeDecodedOp& op) {
    // Half 1 directs the result to the upper halves of HI/LO, leaving the lower halves to pipeline
    // 0.
    ScalarMultiply(op, 1, ScalarSignedProduct(op), false);
}
void __fastcall eeInterpOp_MULTU1(const EeDecodedOp& op) {
    ScalarMultiply(op, 1, ScalarUnsignedProduct(op), false);
}
void __fastcall eeInterpOp_MADD(const EeDecodedOp& op) {
    // Accumulates in the lower halves of HI/LO; MADD1 does the same in the upper halves, so the
    // two running sums are independent.
    ScalarMultiply(op, 0, ScalarSignedProduct(op), true);
}
void __fastcall eeInterpOp_MADDU(const EeDecodedOp& op) {
    ScalarMultiply(op, 0, ScalarUnsignedProduct(op), true);
}
void __fastcall eeInterpOp_MADD1(const EeDecodedOp& op) {
    ScalarMultiply(op, 1, ScalarSignedProduct(op), true);
}
void __fastcall eeInterpOp_MADDU1(const EeDecodedOp& op) {
    ScalarMultiply(op, 1, ScalarUnsignedProduct(op), true);
}

void __fastcall eeInterpOp_DIV1(const EeDecodedOp& op) {
    // The operands come from word 0 although the results go to the upper halves of HI/LO.
    SetHiLoHalfDiv(1, eeDivideSigned((s32)Gpr(RsNum(op))._u32[0], (s32)Gpr(RtNum(op))._u32[0]));
}

void __fastcall eeInterpOp_DIVU1(const EeDecodedOp& op) {
    SetHiLoHalfDiv(1, eeDivideUnsigned(Gpr(RsNum(op))._u32[0], Gpr(RtNum(op))._u32[0]));
}
