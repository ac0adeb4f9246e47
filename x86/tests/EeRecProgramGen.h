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
#include "Vtlb.h"

#include <cstring>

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
    u32 skip = 1 + g.Pick(4);
    const u32 form = g.Pick(10);
    // A likely branch over one instruction reaches B + 8 taken or not: the cycle model could
    // not tell whether its delay slot ran.
    if (form >= 6 && form <= 8 && skip == 1) skip = 2;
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

// ---- every branch kind and the jumps ----
//
// Branches over operands made from a value table, constant at compile time (built in
// place) or read back from memory; the delay slot a body instruction, a store or a write
// to the compared register; self-loops (offset -1) on a bounded counter; JR and JALR to
// computed targets, JAL. Branches never sit in delay slots. A linking branch gets r31 set
// to its own link value first: the R5900 interpreter links only when taken, compiled code
// always, and the programs compare only what both agree on.

const u32 BranchRs = 6, BranchRt = 9, BuildReg = 10, LinkRd = 11;

const u64 BranchValues[] = {0,
                            1,
                            0x0000000100000000ull,
                            0xFFFFFFFF00000000ull,
                            0x0000000080000000ull,
                            0x0000000500000007ull,
                            0x0000000600000007ull,
                            0xFFFFFFFFFFFFFFFFull};

// reg = value: LUI/ORI of each word, the high word shifted up, the low one zero-extended.
inline void BuildValue(Gen& g, u32 reg, u64 value, bool inMemory) {
    const u32 hi = (u32)(value >> 32), lo = (u32)value;
    g.Put(I(15, 0, reg, hi >> 16));
    g.Put(I(13, reg, reg, hi & 0xFFFF));
    g.Put(Special(60, 0, reg, reg, 0)); // DSLL32
    g.Put(I(15, 0, BuildReg, lo >> 16));
    g.Put(I(13, BuildReg, BuildReg, lo & 0xFFFF));
    g.Put(Special(60, 0, BuildReg, BuildReg, 0)); // DSLL32
    g.Put(Special(62, 0, BuildReg, BuildReg, 0)); // DSRL32
    g.Put(Special(37, reg, BuildReg, reg));       // OR
    if (inMemory) {
        const u32 at = 0xF0 + 8 * (reg == BranchRt);
        g.Put(I(63, DataReg, reg, at)); // SD
        g.Put(I(55, DataReg, reg, at)); // LD: no longer known at compile time
    }
}

inline u32 WordAddress(size_t index) {
    return Base + 4 * (u32)index;
}

// LUI/ORI of an address below 0x80000000.
inline void BuildAddress(Gen& g, u32 reg, u32 addr) {
    g.Put(I(15, 0, reg, addr >> 16));
    g.Put(I(13, reg, reg, addr & 0xFFFF));
}

inline void DelaySlot(Gen& g, const std::vector<const Kind*>& kinds) {
    switch (g.Pick(4)) {
    case 0:
        g.Put(I(25, BranchRs, BranchRs, g.Imm())); // DADDIU on the compared register
        break;
    case 1:
        g.Put(I(63, DataReg, BranchRs, 8 * g.Pick(DataBytes / 8 - 2))); // SD
        break;
    default:
        Straight(g, kinds, 1);
    }
}

inline void EveryBranch(Gen& g, const std::vector<const Kind*>& kinds) {
    // op, REGIMM rt (op 1), two operands, links.
    static const struct {
        u32 op, rt;
        bool two, link;
    } forms[] = {
        {4, 0, true, false},  {5, 0, true, false},  {20, 0, true, false},  {21, 0, true, false},
        {6, 0, false, false}, {7, 0, false, false}, {22, 0, false, false}, {23, 0, false, false},
        {1, 0, false, false}, {1, 1, false, false}, {1, 2, false, false},  {1, 3, false, false},
        {1, 16, false, true}, {1, 17, false, true}, {1, 18, false, true},  {1, 19, false, true}};
    const auto& f = forms[g.Pick(16)];
    const u32 values = sizeof(BranchValues) / sizeof(BranchValues[0]);
    const u64 a = BranchValues[g.Pick(values)];
    BuildValue(g, BranchRs, a, g.Pick(2));
    if (f.two) {
        // Often the same value, so that equality is tried as often as not.
        const u64 b = g.Pick(2) ? a : BranchValues[g.Pick(values)];
        BuildValue(g, BranchRt, b, g.Pick(2));
    }
    const u32 skip = 2 + g.Pick(3);
    if (f.link) BuildAddress(g, 31, WordAddress(g.words.size() + 2) + 8);
    g.Put(f.op == 1 ? RegImm(f.rt, BranchRs, skip) : I(f.op, BranchRs, BranchRt, skip));
    DelaySlot(g, kinds);
    Straight(g, kinds, skip - 1);
}

// A branch to itself with the counter's decrement in its delay slot.
inline void SelfLoop(Gen& g) {
    g.Put(Addiu(LoopReg, 0, 1 + g.Pick(5)));
    g.Put(I(g.Pick(2) ? 5 : 21, LoopReg, 0, 0xFFFF)); // BNE or BNEL, offset -1
    g.Put(Addiu(LoopReg, LoopReg, 0xFFFF));
}

// JR, JALR (rd a scratch register, rs itself or r0) and JAL over 1-3 instructions.
inline void ComputedJump(Gen& g, const std::vector<const Kind*>& kinds) {
    const u32 skip = 2 + g.Pick(3);
    const u32 form = g.Pick(4);
    const size_t jump = g.words.size() + (form == 3 ? 0 : 2);
    const u32 target = WordAddress(jump + 1 + skip);
    if (form == 3) {
        g.Put(Jump(3, target)); // JAL
    } else {
        BuildAddress(g, BranchRs, target);
        static const u32 rds[] = {0, LinkRd, BranchRs};
        g.Put(form == 0 ? R(8, BranchRs, 0, 0) : R(9, BranchRs, 0, rds[form]));
    }
    DelaySlot(g, kinds);
    Straight(g, kinds, skip - 1);
}

// Like Make, with the chunks of this section mixed in.
inline Program MakeEveryBranch(u32 seed, const std::vector<std::string>& names, u32 chunks = 24) {
    Gen g(seed);
    const std::vector<const Kind*> kinds = Whitelist(names);
    g.Put(I(15, 0, DataReg, DataAddr >> 16));
    for (u32 r : WorkRegs)
        if (r) {
            g.Put(I(15, 0, r, g.Imm()));
            g.Put(I(13, r, r, g.Imm()));
        }
    for (u32 p = 0; p < chunks; ++p) {
        const u32 what = g.Pick(8);
        if (what < 3)
            EveryBranch(g, kinds);
        else if (what == 3)
            SelfLoop(g);
        else if (what == 4)
            ComputedJump(g, kinds);
        else if (what == 5)
            CountedLoop(g, kinds);
        else
            Straight(g, kinds, 1 + g.Pick(4));
    }
    Program prog;
    prog.seed = seed;
    prog.stop = Base + 4 * (u32)(g.words.size() + 2);
    g.Put(Jump(2, prog.stop));
    g.Put(Nop());
    prog.words = g.words;
    return prog;
}

// ---- a page that handlers serve, and the scratchpad ----

const u32 ScratchVirt = 0x70000000, DeviceVirt = 0x01000000, DevicePhys = 0x1E000000;

// What the handler page's handlers saw: calls by kind, and a checksum of the addresses
// and data written.
struct DeviceLog {
    u32 reads, writes;
    u64 written;
    bool operator==(const DeviceLog& o) const {
        return reads == o.reads && writes == o.writes && written == o.written;
    }
};
inline DeviceLog deviceLog;

// The word the page holds at a; byte and halfword reads take their lanes of it.

inline u32 DeviceWord(u32 a) {
    return (a & ~3u) * 0x9E3779B9u ^ 0x80C08001u;
}
inline mem8_t __fastcall DevR8(u32 a) {
    ++deviceLog.reads;
    return (mem8_t)(DeviceWord(a) >> (8 * (a & 3)));
}
inline mem16_t __fastcall DevR16(u32 a) {
    ++deviceLog.reads;
    return (mem16_t)(DeviceWord(a) >> (8 * (a & 2)));
}
inline mem32_t __fastcall DevR32(u32 a) {
    ++deviceLog.reads;
    return DeviceWord(a);
}
inline void __fastcall DevR64(u32 a, mem64_t* d) {
    ++deviceLog.reads;
    *d = ((u64)DeviceWord(a + 4) << 32) | DeviceWord(a);
}
inline void __fastcall DevR128(u32 a, mem128_t* d) {
    ++deviceLog.reads;
    const u32 w[4] = {DeviceWord(a), DeviceWord(a + 4), DeviceWord(a + 8), DeviceWord(a + 12)};
    std::memcpy(d, w, 16);
}
inline void DevNote(u32 a, u64 v) {
    ++deviceLog.writes;
    deviceLog.written = deviceLog.written * 31 + a + v;
}
inline void __fastcall DevW8(u32 a, mem8_t v) {
    DevNote(a, v);
}
inline void __fastcall DevW16(u32 a, mem16_t v) {
    DevNote(a, v);
}
inline void __fastcall DevW32(u32 a, mem32_t v) {
    DevNote(a, v);
}
inline void __fastcall DevW64(u32 a, const mem64_t* v) {
    DevNote(a, *v);
}
inline void __fastcall DevW128(u32 a, const mem128_t* v) {
    u64 w[2];
    std::memcpy(w, v, 16);
    DevNote(a, w[0] ^ (w[1] * 3));
}

// A new handler of the page (a registration lasts as long as the VTLB's handler table),
// and the page mapped to it.
inline VtlbHandler RegisterDevice() {
    return VtlbRegisterNewHandler(DevR8, DevR16, DevR32, DevR64, DevR128, DevW8, DevW16, DevW32,
                                  DevW64, DevW128);
}
inline void MapDevice(VtlbHandler handler) {
    VtlbMapHandler(handler, DevicePhys, VtlbPageSize);
    VtlbVMap(DeviceVirt, DevicePhys, VtlbPageSize);
}

// Straight-line programs of every load and store over the data area and low RAM: the base
// the data register (constant, or loaded so that it is known only at run time) or r0,
// destinations among the work registers and r0, the unaligned eight at every offset, the
// FPU and VU0 transfers (quadwords at any offset). Accesses the interpreter would fault on
// (misaligned LH ... SD) are kept aligned.
//
// With otherAreas, accesses also go to the scratchpad (base ScratchReg) and to a page that
// handlers serve (base DeviceReg).
const u32 ScratchReg = 10, DeviceReg = 11;

inline Program LoadStoreProgram(u32 seed, bool runTimeBase, bool otherAreas = false) {
    Gen g(seed);
    const u32 d = DataReg;
    g.Put(I(15, 0, d, DataAddr >> 16));
    if (runTimeBase) {
        if (seed & 2) g.Put(I(13, d, d, 0x80));
        g.Put(I(43, 0, d, 0x100)); // SW d, 0x100(r0)
        g.Put(I(35, 0, d, 0x100)); // LW d, 0x100(r0)
    }
    if (otherAreas) {
        // 0x100 into the area, so that negative offsets stay inside it.
        g.Put(I(15, 0, ScratchReg, ScratchVirt >> 16));
        g.Put(I(13, ScratchReg, ScratchReg, 0x100));
        g.Put(I(15, 0, DeviceReg, DeviceVirt >> 16));
        g.Put(I(13, DeviceReg, DeviceReg, 0x100));
        if (runTimeBase) {
            g.Put(I(43, 0, ScratchReg, 0x104));
            g.Put(I(35, 0, ScratchReg, 0x104));
            g.Put(I(43, 0, DeviceReg, 0x108));
            g.Put(I(35, 0, DeviceReg, 0x108));
        }
    }
    for (u32 r : WorkRegs)
        if (r) {
            g.Put(I(15, 0, r, g.Imm()));
            g.Put(I(13, r, r, g.Imm()));
        }
    // op, alignment (0: any offset)
    static const u32 ops[][2] = {{32, 1}, {33, 2}, {35, 4}, {36, 1}, {37, 2}, {39, 4}, {55, 8},
                                 {30, 0}, {40, 1}, {41, 2}, {43, 4}, {63, 8}, {31, 0}, {34, 0},
                                 {38, 0}, {26, 0}, {27, 0}, {42, 0}, {46, 0}, {44, 0}, {45, 0},
                                 {49, 4}, {57, 4}, {54, 0}, {62, 0}, {9, 1},  {13, 1}};
    for (u32 n = 0; n < 48; ++n) {
        const u32* o = ops[g.Pick(sizeof(ops) / sizeof(ops[0]))];
        const u32 rt = (o[0] == 49 || o[0] == 57 || o[0] == 54 || o[0] == 62) ? g.Pick(4) : g.Reg();
        if (o[0] == 9 || o[0] == 13) { // ADDIU, ORI: new values to store
            g.Put(I(o[0], g.Reg(), rt, g.Imm()));
            continue;
        }
        const u32 align = o[1] ? o[1] : 1;
        // 0: the data area, 1: low RAM through r0, 2: the scratchpad, 3: the handler page.
        const u32 area = otherAreas ? g.Pick(4) : (g.Pick(4) == 0 ? 1 : 0);
        const u32 bases[] = {d, 0, ScratchReg, DeviceReg};
        u32 off = g.Pick(0xF0 / align) * align;
        if (area == 1) off += 0x200;
        if (area >= 2 && g.Pick(2)) off = (off - 0x100) & 0xFFFF;
        g.Put(I(o[0], bases[area], rt, off));
    }
    Program prog;
    prog.seed = seed;
    prog.stop = Base + 4 * (u32)(g.words.size() + 2);
    g.Put(Jump(2, prog.stop));
    g.Put(Nop());
    prog.words = g.words;
    return prog;
}

} // namespace EeRecGen
