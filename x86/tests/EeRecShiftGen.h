#pragma once

// Straight-line programs of the shifts, LUI, the HI/LO moves, the conditional moves and the
// scalar multiply, divide and multiply-add instructions for the recompiler's differential
// runs. Each source is made a compile-time constant (a folding chain), loaded (LD), copied
// into an XMM slot by an MMI instruction (PADDW src, src, r0) or left by the previous
// instruction; HI and LO are filled whole (PMTHI/PMTLO) and through the narrow moves.
// Bits 64-127 of every work register are seeded, so a lost upper half shows.

#include "EeRecAritGen.h"

#include <vector>

namespace EeRecShiftGen {

using namespace EeAsm;

const u32 TableReg = EeRecAritGen::TableReg;
const u32 Work[] = {1, 2, 3, 4, 5, 6};
// Amounts, dividends and divisors in one list.
const u64 Values[] = {0,
                      1,
                      31,
                      32,
                      33,
                      40,
                      63,
                      65,
                      0x80000000,
                      0x8000000000000000ull,
                      0xFFFFFFFFFFFFFFFFull,
                      0x7FFFFFFF,
                      0xFFFFFFFFFFFFFFFEull, // -2
                      7,
                      0xFFFFFFFFFFFFFFFBull, // -5
                      0x00000001FFFFFFFFull};
const u32 ValueCount = sizeof(Values) / sizeof(Values[0]);
const u32 Sas[] = {0, 1, 4, 31};

inline u32 MmiWord(u32 funct, u32 rs, u32 rt, u32 rd) {
    return (28u << 26) | (rs << 21) | (rt << 16) | (rd << 11) | funct;
}

// The instructions under test: R-type SPECIAL functs, then MMI functs (+ 100), then LUI.
const u32 SpecialForms[] = {0,  2,  3,  4,  6,  7,  20, 22, 23, 56, 58, 59, 60,
                            62, 63, 16, 17, 18, 19, 10, 11, 24, 25, 26, 27};
const u32 MmiForms[] = {0x00, 0x01, 0x10, 0x11, 0x12, 0x13, 0x18, 0x19, 0x1A, 0x1B, 0x20, 0x21};

inline EeRecGen::Program Make(u32 seed, u32 count = 48) {
    EeRecAritGen::Builder b(seed);
    std::vector<u32>& words = b.words();
    words.push_back(I(15, 0, TableReg, 0));
    words.push_back(I(13, TableReg, TableReg, 0));
    for (u32 r : Work)
        words.push_back(I(30, TableReg, r, 8 * ValueCount + 16 * r)); // LQ
    // HI and LO whole, from the seeded registers (the MMI leaves them in XMM slots).
    words.push_back(EeRecGen::Mmi(8, 0x29, 1, 0, 0)); // PMTHI r1
    words.push_back(EeRecGen::Mmi(9, 0x29, 2, 0, 0)); // PMTLO r2
    auto reg = [&] { return Work[b.Pick(6)]; };
    const u32 formCount = (u32)(sizeof(SpecialForms) / 4 + sizeof(MmiForms) / 4 + 1);
    for (u32 i = 0; i < count; ++i) {
        u32 rs = reg(), rt = reg(), rd = reg();
        switch (b.Pick(8)) {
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
            rs = 0;
            break;
        case 4:
            rt = 0;
            break;
        case 5:
            rd = 0;
            break;
        default:
            break;
        }
        const u32 srcs[2] = {rs, rt};
        for (int k = 0; k < 2; ++k) {
            const u32 r = srcs[k];
            if (r == 0 || (k == 1 && r == rs)) continue;
            const u32 v = b.Pick(ValueCount);
            switch (b.Pick(5)) {
            case 0:
                words.push_back(I(55, TableReg, r, 8 * v)); // LD
                break;
            case 1:
                b.MakeConstAny(r, Values[v]);
                break;
            case 2:
                words.push_back(I(55, TableReg, r, 8 * v));
                words.push_back(EeRecGen::Mmi(0, 8, r, 0, r)); // PADDW r, r, r0: into XMM
                break;
            case 3:
                words.push_back(I(55, TableReg, r, 8 * v));
                words.push_back(R(56, 0, r, r, 0)); // DSLL r, r, 0
                break;
            default: // whatever the previous instruction left
                break;
            }
        }
        const u32 f = b.Pick(formCount);
        const u32 sa = b.Pick(3) == 0 ? b.Pick(32) : Sas[b.Pick(4)];
        if (f < sizeof(SpecialForms) / 4)
            words.push_back(R(SpecialForms[f], rs, rt, rd, sa));
        else if (f < formCount - 1)
            words.push_back(MmiWord(MmiForms[f - sizeof(SpecialForms) / 4], rs, rt, rd));
        else
            words.push_back(I(15, 0, rd, b.Pick(4) == 0 ? 0x8000 : b.Pick(0x10000))); // LUI
    }
    // HI and LO whole into registers the state comparison sees.
    words.push_back(EeRecGen::Mmi(8, 0x09, 0, 0, 7)); // PMFHI r7
    words.push_back(EeRecGen::Mmi(9, 0x09, 0, 0, 8)); // PMFLO r8

    EeRecGen::Program p;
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
    for (u64 v : Values) {
        words.push_back((u32)v);
        words.push_back((u32)(v >> 32));
    }
    for (u32 r = 0; r < 32; ++r) {
        const u64 low = EeRecAritGen::SeedLow(r, seed), high = EeRecAritGen::SeedHigh(r, seed);
        words.push_back((u32)low);
        words.push_back((u32)(low >> 32));
        words.push_back((u32)high);
        words.push_back((u32)(high >> 32));
    }
    p.words = words;
    return p;
}

} // namespace EeRecShiftGen
