#pragma once

// Random guest programs for the recompiler's differential runs: straight-line and branchy
// code (forward branches and their likely forms, counted loops, forward jumps) over few
// registers and r0, with constants made by LUI/ORI or loaded from a data area. Each
// instruction kind has a name; a run draws only from the kinds its whitelist names, so that
// each recompiler family adds its own kinds and its own whitelist.
//
// Programs stay exception-free: no overflowing arithmetic, aligned accesses inside the data
// area, no traps. They end with J to the stop address, so the stop is a block start.

#include "EeTestMachine.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace EeRecGen {

using namespace EeAsm;

// Registers the bodies work on; r0 among them. DataReg holds the data area's address and
// LoopReg the loop counter: the bodies never write them.
const u32 WorkRegs[] = {0, 1, 2, 3, 4, 5};
const u32 DataReg = 7;
const u32 LoopReg = 8;
const u32 DataBytes = 0x100;

struct Gen {
    std::mt19937 rng;
    std::vector<u32> words;

    explicit Gen(u32 seed) : rng(seed) {}
    u32 Pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng); }
    u32 Reg() { return WorkRegs[Pick(sizeof(WorkRegs) / sizeof(WorkRegs[0]))]; }
    u32 Imm() { return Pick(8) == 0 ? 0x8000 | Pick(0x8000) : Pick(0x10000); }
    void Put(u32 w) { words.push_back(w); }
};

struct Kind {
    const char* name;
    std::function<void(Gen&)> emit;
};

inline u32 Special(u32 funct, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    return R(funct, rs, rt, rd, sa);
}
inline u32 Mmi(u32 sub, u32 funct, u32 rs, u32 rt, u32 rd) {
    return (28u << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sub << 6) | funct;
}

// Every kind the generator knows.
inline const std::vector<Kind>& AllKinds() {
    static const std::vector<Kind> kinds = {
        {"LUI", [](Gen& g) { g.Put(I(15, 0, g.Reg(), g.Imm())); }},
        {"ORI", [](Gen& g) { g.Put(I(13, g.Reg(), g.Reg(), g.Imm())); }},
        {"ADDIU", [](Gen& g) { g.Put(I(9, g.Reg(), g.Reg(), g.Imm())); }},
        {"DADDIU", [](Gen& g) { g.Put(I(25, g.Reg(), g.Reg(), g.Imm())); }},
        {"ANDI", [](Gen& g) { g.Put(I(12, g.Reg(), g.Reg(), g.Imm())); }},
        {"XORI", [](Gen& g) { g.Put(I(14, g.Reg(), g.Reg(), g.Imm())); }},
        {"SLTI", [](Gen& g) { g.Put(I(10, g.Reg(), g.Reg(), g.Imm())); }},
        {"SLTIU", [](Gen& g) { g.Put(I(11, g.Reg(), g.Reg(), g.Imm())); }},
        {"ALU",
         [](Gen& g) {
             // ADDU SUBU AND OR XOR NOR SLT SLTU DADDU DSUBU MOVZ MOVN
             static const u32 functs[] = {33, 35, 36, 37, 38, 39, 42, 43, 45, 47, 10, 11};
             g.Put(Special(functs[g.Pick(12)], g.Reg(), g.Reg(), g.Reg()));
         }},
        {"SHIFT",
         [](Gen& g) {
             // SLL SRL SRA DSLL DSRL DSRA DSLL32 DSRL32 DSRA32
             static const u32 functs[] = {0, 2, 3, 56, 58, 59, 60, 62, 63};
             const u32 rd = g.Reg() ? g.Reg() : 1; // SLL r0, r0, 0 is the NOP
             g.Put(Special(functs[g.Pick(9)], 0, g.Reg(), rd, g.Pick(32)));
         }},
        {"SHIFTV",
         [](Gen& g) {
             static const u32 functs[] = {4, 6, 7, 20, 22, 23}; // SLLV SRLV SRAV DSLLV DSRLV DSRAV
             g.Put(Special(functs[g.Pick(6)], g.Reg(), g.Reg(), g.Reg()));
         }},
        {"MULTDIV",
         [](Gen& g) {
             static const u32 functs[] = {24, 25, 26, 27}; // MULT MULTU DIV DIVU
             g.Put(Special(functs[g.Pick(4)], g.Reg(), g.Reg(), g.Pick(2) ? g.Reg() : 0));
         }},
        {"HILO",
         [](Gen& g) {
             static const u32 functs[] = {16, 17, 18, 19}; // MFHI MTHI MFLO MTLO
             const u32 f = functs[g.Pick(4)];
             g.Put(f == 17 || f == 19 ? Special(f, g.Reg(), 0, 0) : Special(f, 0, 0, g.Reg()));
         }},
        {"MMI",
         [](Gen& g) {
             // PADDW PSUBW PAND POR PXOR PCPYLD PCPYUD
             static const u32 forms[][2] = {{0, 8},  {1, 8},  {18, 9}, {18, 37},
                                            {19, 9}, {14, 9}, {14, 41}};
             const u32* f = forms[g.Pick(7)];
             g.Put(Mmi(f[0], f[1], g.Reg(), g.Reg(), g.Reg()));
         }},
        {"LOAD",
         [](Gen& g) {
             // LB LH LW LBU LHU LWU LD LQ, offsets aligned for the width
             static const u32 ops[][2] = {{32, 1}, {33, 2}, {35, 4}, {36, 1},
                                          {37, 2}, {39, 4}, {55, 8}, {30, 16}};
             const u32* o = ops[g.Pick(8)];
             g.Put(I(o[0], DataReg, g.Reg(), g.Pick(DataBytes / o[1]) * o[1]));
         }},
        {"STORE",
         [](Gen& g) {
             static const u32 ops[][2] = {{40, 1}, {41, 2}, {43, 4}, {63, 8}, {31, 16}};
             const u32* o = ops[g.Pick(5)];
             g.Put(I(o[0], DataReg, g.Reg(), g.Pick(DataBytes / o[1]) * o[1]));
         }},
    };
    return kinds;
}

// The kinds of one run, by name.
inline std::vector<const Kind*> Whitelist(const std::vector<std::string>& names) {
    std::vector<const Kind*> out;
    for (const std::string& n : names)
        for (const Kind& k : AllKinds())
            if (n == k.name) out.push_back(&k);
    return out;
}

// Every straight-line kind; the base's fallback runs them all.
inline std::vector<std::string> BaseWhitelist() {
    std::vector<std::string> names;
    for (const Kind& k : AllKinds())
        names.push_back(k.name);
    return names;
}

inline void Straight(Gen& g, const std::vector<const Kind*>& kinds, u32 n) {
    for (u32 i = 0; i < n; ++i)
        kinds[g.Pick((u32)kinds.size())]->emit(g);
}

// A forward branch over 1-4 instructions, its delay slot a straight-line instruction.
inline void ForwardBranch(Gen& g, const std::vector<const Kind*>& kinds) {
    const u32 skip = 1 + g.Pick(4);
    const u32 form = g.Pick(10);
    const u32 rs = g.Reg(), rt = g.Reg();
    u32 w;
    switch (form) {
    case 0:
        w = I(4, rs, rt, skip);
        break; // BEQ
    case 1:
        w = I(5, rs, rt, skip);
        break; // BNE
    case 2:
        w = I(6, rs, 0, skip);
        break; // BLEZ
    case 3:
        w = I(7, rs, 0, skip);
        break; // BGTZ
    case 4:
        w = RegImm(0, rs, skip);
        break; // BLTZ
    case 5:
        w = RegImm(1, rs, skip);
        break; // BGEZ
    case 6:
        w = I(20, rs, rt, skip);
        break; // BEQL
    case 7:
        w = I(21, rs, rt, skip);
        break; // BNEL
    case 8:
        w = RegImm(3, rs, skip);
        break; // BGEZL
    default:
        w = Jump(2, 0);
        break; // J, target patched below
    }
    const size_t at = g.words.size();
    g.Put(w);
    Straight(g, kinds, 1);
    Straight(g, kinds, skip - 1);
    if (form == 9) g.words[at] = Jump(2, 0) | (u32)(at + 1 + skip); // word index, made absolute
}

// A counted loop of 1-5 passes over a straight-line body.
inline void CountedLoop(Gen& g, const std::vector<const Kind*>& kinds) {
    g.Put(Addiu(LoopReg, 0, 1 + g.Pick(5)));
    const size_t top = g.words.size();
    Straight(g, kinds, 1 + g.Pick(6));
    g.Put(Addiu(LoopReg, LoopReg, 0xFFFF));
    g.Put(I(5, LoopReg, 0, (u32)(top - g.words.size() - 1))); // BNE back to top
    g.Put(Nop());
}

struct Program {
    std::vector<u32> words; // at Base
    u32 stop;
    u32 seed;
};

const u32 Base = 0x10000;
const u32 DataAddr = 0x20000;

// A program of `chunks` chunks, ending in J stop; NOP. Branchy programs mix in forward
// branches, jumps and loops.
inline Program Make(u32 seed, const std::vector<std::string>& names, bool branchy,
                    u32 chunks = 24) {
    Gen g(seed);
    const std::vector<const Kind*> kinds = Whitelist(names);
    // The data pointer and a few constants.
    g.Put(I(15, 0, DataReg, DataAddr >> 16));
    for (u32 r : WorkRegs)
        if (r) {
            g.Put(I(15, 0, r, g.Imm()));
            g.Put(I(13, r, r, g.Imm()));
        }
    for (u32 p = 0; p < chunks; ++p) {
        const u32 what = branchy ? g.Pick(6) : 0;
        if (what == 4)
            ForwardBranch(g, kinds);
        else if (what == 5)
            CountedLoop(g, kinds);
        else
            Straight(g, kinds, 1 + g.Pick(4));
    }
    Program prog;
    prog.seed = seed;
    // J words hold word indices until here: made guest addresses.
    for (u32& w : g.words)
        if ((w >> 26) == 2) w = Jump(2, Base + 4 * (w & 0x03FFFFFF));
    prog.stop = Base + 4 * (u32)(g.words.size() + 2);
    g.Put(Jump(2, prog.stop));
    g.Put(Nop());
    prog.words = g.words;
    return prog;
}

} // namespace EeRecGen
