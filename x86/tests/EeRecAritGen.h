#pragma once

// Straight-line programs of the integer ALU instructions and the SA moves for the
// recompiler's differential runs, with a 64-bit model of what they compute. Operands come
// from an edge list; each source is made a compile-time constant (a chain of folding
// instructions from r0), loaded (LD from a table after the code) or left by the previous
// instruction; registers coincide often (rd = rs, rd = rt, rs = rt, r0 anywhere). Bits
// 64-127 of every work register are seeded (LQ) with a pattern that must survive.
//
// The interpreter traps on signed overflow of ADD, ADDI, SUB, DADD, DADDI and DSUB, the
// recompiler wraps; where the model sees an overflow the unsigned twin is emitted instead.

#include "EeRecProgramGen.h"

#include <random>
#include <vector>

namespace EeRecAritGen {

using namespace EeAsm;

const u32 TableReg = 9; // address of the edge table and the upper-bit patterns
const u32 Work[] = {1, 2, 3, 4, 5, 6};
const u64 Edges[] = {0,
                     1,
                     0xFFFFFFFFFFFFFFFFull,
                     0x7FFFFFFF,
                     0xFFFFFFFF80000000ull,
                     0x00000000FFFFFFFFull,
                     0xFFFFFFFF00000000ull,
                     0x8000000000000000ull};
const u32 EdgeCount = sizeof(Edges) / sizeof(Edges[0]);
const u32 TableSlots = EdgeCount; // doublewords before the upper-bit patterns

struct Model {
    u64 gpr[32] = {};
    u32 sa = 0;
};

struct Program {
    EeRecGen::Program prog;
    Model model;
    u64 upper[32] = {}; // the seeded bits 64-127 of the work registers
};

inline u64 Sx32(u64 v) {
    return (u64)(s64)(s32)(u32)v;
}
inline bool AddOverflows32(u64 a, u64 b) {
    const s64 r = (s64)(s32)(u32)a + (s64)(s32)(u32)b;
    return r != (s32)r;
}
inline bool SubOverflows32(u64 a, u64 b) {
    const s64 r = (s64)(s32)(u32)a - (s64)(s32)(u32)b;
    return r != (s32)r;
}
inline bool AddOverflows64(u64 a, u64 b) {
    const u64 r = a + b;
    return ((a ^ r) & (b ^ r)) >> 63;
}
inline bool SubOverflows64(u64 a, u64 b) {
    const u64 r = a - b;
    return ((a ^ b) & (a ^ r)) >> 63;
}

class Builder {
public:
    explicit Builder(u32 seed) : m_rng(seed) {}

    u32 Pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(m_rng); }
    Model& model() { return m_model; }

    // Emits w after applying it to the model. Returns the word emitted (an overflowing
    // trapping form becomes its unsigned twin).
    u32 Put(u32 w) {
        w = Apply(w);
        m_words.push_back(w);
        return w;
    }
    std::vector<u32>& words() { return m_words; }

    // A folding chain from r0 that leaves v in reg, known at compile time.
    void MakeConst(u32 reg, u64 v) {
        auto doubling = [&](u32 n, bool wide) {
            for (u32 i = 0; i < n; ++i)
                Put(R(wide ? 45 : 33, reg, reg, reg)); // DADDU / ADDU reg, reg, reg
        };
        switch (v) {
        case 0:
        case 1:
            Put(I(13, 0, reg, (u32)v)); // ORI
            return;
        case 0xFFFFFFFFFFFFFFFFull:
            Put(I(9, 0, reg, 0xFFFF)); // ADDIU -1
            return;
        case 0x7FFFFFFF:
            Put(I(13, 0, reg, 0x8000));
            doubling(16, false);
            Put(I(9, reg, reg, 0xFFFF));
            return;
        case 0xFFFFFFFF80000000ull:
            Put(I(13, 0, reg, 0x8000));
            doubling(16, false);
            return;
        case 0xFFFFFFFF00000000ull:
            Put(I(9, 0, reg, 0xFFFF));
            doubling(32, true);
            return;
        case 0x00000000FFFFFFFFull:
            Put(I(9, 0, reg, 0xFFFF));
            doubling(32, true);
            Put(R(39, reg, 0, reg)); // NOR reg, reg, r0
            return;
        default: // 0x80000000_00000000
            Put(I(13, 0, reg, 0x8000));
            doubling(16, false);
            doubling(32, true);
            return;
        }
    }

    // Any 64-bit value: 16-bit chunks from the top, ORI each in after shifting by 16
    // (sixteen DADDU doublings).
    void MakeConstAny(u32 reg, u64 v) {
        int top = 3;
        while (top > 0 && ((v >> (16 * top)) & 0xFFFF) == 0)
            --top;
        Put(I(13, 0, reg, (u32)(v >> (16 * top)) & 0xFFFF));
        for (int c = top - 1; c >= 0; --c) {
            for (int i = 0; i < 16; ++i)
                Put(R(45, reg, reg, reg));
            Put(I(13, reg, reg, (u32)(v >> (16 * c)) & 0xFFFF));
        }
    }

private:
    std::mt19937 m_rng;
    Model m_model;
    std::vector<u32> m_words;

    u32 Apply(u32 w) {
        u64* g = m_model.gpr;
        const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const u64 a = g[rs], b = g[rt];
        const u64 simm = (u64)(s64)(s16)(w & 0xFFFF), zimm = w & 0xFFFF;
        u64 result = 0;
        u32 dst = 32; // none
        if (op == 0) {
            const u32 f = w & 63;
            dst = rd;
            switch (f) {
            case 32: // ADD
                if (AddOverflows32(a, b)) w = (w & ~63u) | 33;
                [[fallthrough]];
            case 33:
                result = Sx32(a + b);
                break;
            case 34: // SUB
                if (SubOverflows32(a, b)) w = (w & ~63u) | 35;
                [[fallthrough]];
            case 35:
                result = Sx32(a - b);
                break;
            case 44: // DADD
                if (AddOverflows64(a, b)) w = (w & ~63u) | 45;
                [[fallthrough]];
            case 45:
                result = a + b;
                break;
            case 46: // DSUB
                if (SubOverflows64(a, b)) w = (w & ~63u) | 47;
                [[fallthrough]];
            case 47:
                result = a - b;
                break;
            case 36:
                result = a & b;
                break;
            case 37:
                result = a | b;
                break;
            case 38:
                result = a ^ b;
                break;
            case 39:
                result = ~(a | b);
                break;
            case 42:
                result = (s64)a < (s64)b;
                break;
            case 43:
                result = a < b;
                break;
            case 40: // MFSA
                result = m_model.sa;
                break;
            case 41: // MTSA
                m_model.sa = (u32)a & 15;
                dst = 32;
                break;
            default:
                dst = 32;
                break;
            }
        } else if (op == 1) { // MTSAB, MTSAH
            if (rt == 24) m_model.sa = ((u32)a ^ (u32)zimm) & 15;
            if (rt == 25) m_model.sa = (((u32)a ^ (u32)zimm) & 7) * 2;
        } else {
            dst = rt;
            switch (op) {
            case 8: // ADDI
                if (AddOverflows32(a, simm)) w = (w & 0x03FFFFFF) | (9u << 26);
                [[fallthrough]];
            case 9:
                result = Sx32(a + simm);
                break;
            case 24: // DADDI
                if (AddOverflows64(a, simm)) w = (w & 0x03FFFFFF) | (25u << 26);
                [[fallthrough]];
            case 25:
                result = a + simm;
                break;
            case 10:
                result = (s64)a < (s64)simm;
                break;
            case 11:
                result = a < simm;
                break;
            case 12:
                result = a & zimm;
                break;
            case 13:
                result = a | zimm;
                break;
            case 14:
                result = a ^ zimm;
                break;
            default:
                dst = 32;
                break;
            }
        }
        if (dst != 32 && dst != 0) g[dst] = result;
        return w;
    }
};

// The 23 instructions and the SA moves, as word makers over (rs, rt, rd, imm).
struct Form {
    bool rType;
    u32 code;    // funct (R-type) or opcode
    int sources; // 1: rs only, 2: rs and rt, 0: none (MFSA)
};
const Form Forms[] = {
    {true, 32, 2},   {true, 33, 2},  {true, 44, 2},  {true, 45, 2},  {true, 34, 2},
    {true, 35, 2},   {true, 46, 2},  {true, 47, 2},  {true, 36, 2},  {true, 37, 2},
    {true, 38, 2},   {true, 39, 2},  {true, 42, 2},  {true, 43, 2},  {false, 8, 1},
    {false, 9, 1},   {false, 24, 1}, {false, 25, 1}, {false, 10, 1}, {false, 11, 1},
    {false, 12, 1},  {false, 13, 1}, {false, 14, 1}, {true, 41, 1},  {true, 40, 0},
    {false, 124, 1}, // MTSAB (REGIMM rt 24)
    {false, 125, 1}, // MTSAH (REGIMM rt 25)
};
const u32 FormCount = sizeof(Forms) / sizeof(Forms[0]);

// The seeded 128-bit value of work register r.
inline u64 SeedLow(u32 r, u32 seed) {
    return 0x0101010101010101ull * (r + seed % 7);
}
inline u64 SeedHigh(u32 r, u32 seed) {
    return ~SeedLow(r, seed) ^ ((u64)seed << 32);
}

// Ends the program with J stop; the stop's block (compiled, never run) ends at once; then
// the table of `count` doublewords, 16-aligned, then the upper-bit patterns. The first two
// words are patched to load the table's address into TableReg.
inline void Finish(Program& out, Builder& b, u32 seed, const u64* table64, u32 count) {
    std::vector<u32>& words = b.words();
    EeRecGen::Program& p = out.prog;
    p.seed = seed;
    p.stop = EeRecGen::Base + 4 * ((u32)words.size() + 2);
    for (int k = 0; k < 2; ++k) {
        words.push_back(Jump(2, p.stop));
        words.push_back(Nop());
    }
    while (words.size() % 4)
        words.push_back(Nop());
    const u32 table = EeRecGen::Base + 4 * (u32)words.size();
    words[0] = I(15, 0, TableReg, table >> 16);
    words[1] = I(13, TableReg, TableReg, table & 0xFFFF);
    for (u32 e = 0; e < TableSlots; ++e) {
        const u64 v = e < count ? table64[e] : 0;
        words.push_back((u32)v);
        words.push_back((u32)(v >> 32));
    }
    // Pattern area: register r's 16 bytes at 16 * r.
    for (u32 r = 0; r < 32; ++r) {
        const u64 low = SeedLow(r, seed), high = SeedHigh(r, seed);
        words.push_back((u32)low);
        words.push_back((u32)(low >> 32));
        words.push_back((u32)high);
        words.push_back((u32)(high >> 32));
    }
    p.words = words;
    out.model = b.model();
    for (u32 r : Work)
        out.upper[r] = SeedHigh(r, seed);
}

// The start of every program: TableReg (patched by Finish) and the seeded registers.
inline void Start(Builder& b, u32 seed) {
    for (u32 r : Work)
        b.model().gpr[r] = SeedLow(r, seed);
    std::vector<u32>& words = b.words();
    words.push_back(I(15, 0, TableReg, 0));
    words.push_back(I(13, TableReg, TableReg, 0));
    for (u32 r : Work)
        words.push_back(I(30, TableReg, r, 8 * TableSlots + 16 * r));
}

// One program of `count` instructions (before their operand set-up).
inline Program Make(u32 seed, u32 count = 40) {
    Builder b(seed);
    Program out;
    Start(b, seed);
    auto reg = [&] { return Work[b.Pick(6)]; };
    u32 last = Work[0];
    for (u32 i = 0; i < count; ++i) {
        const Form& f = Forms[b.Pick(FormCount)];
        u32 rs = reg(), rt = reg(), rd = reg();
        switch (b.Pick(8)) { // coincidences drawn often
        case 0:
            rd = rs;
            break;
        case 1:
            rd = rt;
            break;
        case 2:
            rt = rs;
            break;
        case 3:
            rd = rt = rs;
            break;
        case 4:
            rs = 0;
            break;
        case 5:
            rt = 0;
            break;
        case 6:
            rd = 0;
            break;
        default:
            break;
        }
        // The sources' provenance: constant, loaded or left by the previous instruction.
        // Loads come first: the interpreter runs LD and forgets every constant.
        u32 srcs[2] = {rs, rt};
        u32 choice[2] = {b.Pick(3), b.Pick(3)};
        for (int k = 0; k < f.sources; ++k) {
            if (choice[k] != 2 || last == 0) continue;
            if (srcs[1] == srcs[0]) srcs[1] = last;
            srcs[k] = last;
        }
        const u32 sources = f.sources == 2 && srcs[1] == srcs[0] ? 1 : f.sources;
        for (u32 pass = 0; pass < 2; ++pass) {
            for (u32 k = 0; k < sources; ++k) {
                if (srcs[k] == 0 || choice[k] == 2 || choice[k] != 1 - pass) continue;
                const u32 e = b.Pick(EdgeCount);
                if (pass == 0) {
                    b.Put(I(55, TableReg, srcs[k], 8 * e)); // LD
                    b.model().gpr[srcs[k]] = Edges[e];
                } else {
                    b.MakeConst(srcs[k], Edges[e]);
                }
            }
        }
        rs = srcs[0];
        rt = srcs[1];
        const u32 imm = b.Pick(4) == 0 ? (u32)Edges[b.Pick(EdgeCount)] & 0xFFFF : b.Pick(0x10000);
        u32 w;
        if (f.code >= 124)
            w = I(1, rs, f.code - 100, imm);
        else if (f.rType && f.code == 41)
            w = R(41, rs, 0, 0); // MTSA
        else if (f.rType && f.code == 40)
            w = R(40, 0, 0, rd); // MFSA
        else if (f.rType)
            w = R(f.code, rs, rt, rd);
        else
            w = I(f.code, rs, rd, imm);
        b.Put(w);
        last = f.code == 41 || f.code >= 124 ? last : rd;
    }
    Finish(out, b, seed, Edges, EdgeCount);
    return out;
}

// One instruction on the given source values, made constants (folding chains) or loaded
// (LD), in a program of its own.
inline Program Single(u32 w, u64 rsValue, u64 rtValue, bool constant, u32 seed) {
    Builder b(seed);
    Program out;
    Start(b, seed);
    const u32 rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    const bool rType = (w >> 26) == 0;
    const u64 table[2] = {rsValue, rtValue};
    // rt first: when the fields name one register, it holds rs's value.
    const u32 regs[2] = {rt, rs};
    for (int k = 0; k < 2; ++k) {
        const u32 r = regs[k];
        if (r == 0 || (k == 0 && !rType)) continue;
        if (constant) {
            b.MakeConstAny(r, table[1 - k]);
        } else {
            b.Put(I(55, TableReg, r, 8 * (1 - k))); // LD
            b.model().gpr[r] = table[1 - k];
        }
    }
    b.Put(w);
    Finish(out, b, seed, table, 2);
    return out;
}

} // namespace EeRecAritGen
