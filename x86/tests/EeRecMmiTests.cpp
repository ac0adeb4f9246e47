// The EE recompiler's multimedia instructions against the interpreter's (no outside
// reference models them): random straight-line programs over 128-bit edge values with the
// register fields aliased often, the edge cases with their known results, and the register
// cache's state around the instructions that hand slots over or keep rd's copies. Every
// run is repeated with the host's SIMD features cut to SSE2, SSSE3 and SSE4.1.

#include "EeRecProgramGen.h"
#include "EeRecTestSupport.h"
#include "HostRegHomes.h"
#include "RegCacheTestSupport.h"
#include "VifUnpackSseSupport.h"
#include "iR5900Mmi.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace EeRecTest;
using EeRecGen::Mmi;

// Static initialisation registers the environment before the tests start, and googletest then owns
// and deletes the object. The variable exists only to make the registering call happen.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

// The hosts the routines tell apart, those this machine can run.
std::vector<VifUnpackSse::SimdHost> Hosts() {
    // The two flags are SSE4.1 and SSSE3, in that order. The SSE2 row needs no check and is
    // present on each machine, so a loop over the hosts makes at least one recompiler run.
    std::vector<VifUnpackSse::SimdHost> out = {{false, false, "SSE2"}};
    if (HostCpu.Features1.hasSSSE3) out.push_back({false, true, "SSSE3"});
    // The SSE4.1 row sets both flags, so the machine must have both features; otherwise a routine
    // could emit an instruction the host cannot execute.
    if (HostCpu.Features1.hasSSE41 && HostCpu.Features1.hasSSSE3)
        out.push_back({true, true, "SSE4.1"});
    return out;
}

// ---- the instructions ----

enum Field { Free, SaShift, SaPmfhl, SaPmthl };

// One MMI instruction. For a Free form `sub` is a fixed part of the encoding. For the others those
// same bits carry an operand, so `sub` is 0 in the table, Word fills in its own argument, and `sa`
// tells the generators which range that argument may have.
struct MmiForm {
    const char* name;
    u32 sub, funct;
    Field sa;
};

// clang-format off
const MmiForm Forms[] = {
    {"PADDW", 0, 8, Free}, {"PSUBW", 1, 8, Free}, {"PCGTW", 2, 8, Free}, {"PMAXW", 3, 8, Free},
    {"PADDH", 4, 8, Free}, {"PSUBH", 5, 8, Free}, {"PCGTH", 6, 8, Free}, {"PMAXH", 7, 8, Free},
    {"PADDB", 8, 8, Free}, {"PSUBB", 9, 8, Free}, {"PCGTB", 10, 8, Free},
    {"PADDSW", 16, 8, Free}, {"PSUBSW", 17, 8, Free}, {"PEXTLW", 18, 8, Free},
    {"PPACW", 19, 8, Free}, {"PADDSH", 20, 8, Free}, {"PSUBSH", 21, 8, Free},
    {"PEXTLH", 22, 8, Free}, {"PPACH", 23, 8, Free}, {"PADDSB", 24, 8, Free},
    {"PSUBSB", 25, 8, Free}, {"PEXTLB", 26, 8, Free}, {"PPACB", 27, 8, Free},
    {"PEXT5", 30, 8, Free}, {"PPAC5", 31, 8, Free},
    {"PABSW", 1, 40, Free}, {"PCEQW", 2, 40, Free}, {"PMINW", 3, 40, Free},
    {"PADSBH", 4, 40, Free}, {"PABSH", 5, 40, Free}, {"PCEQH", 6, 40, Free},
    {"PMINH", 7, 40, Free}, {"PCEQB", 10, 40, Free}, {"PADDUW", 16, 40, Free},
    {"PSUBUW", 17, 40, Free}, {"PEXTUW", 18, 40, Free}, {"PADDUH", 20, 40, Free},
    {"PSUBUH", 21, 40, Free}, {"PEXTUH", 22, 40, Free}, {"PADDUB", 24, 40, Free},
    {"PSUBUB", 25, 40, Free}, {"PEXTUB", 26, 40, Free}, {"QFSRV", 27, 40, Free},
    {"PMADDW", 0, 9, Free}, {"PSLLVW", 2, 9, Free}, {"PSRLVW", 3, 9, Free},
    {"PMSUBW", 4, 9, Free}, {"PMFHI", 8, 9, Free}, {"PMFLO", 9, 9, Free},
    {"PINTH", 10, 9, Free}, {"PMULTW", 12, 9, Free}, {"PDIVW", 13, 9, Free},
    {"PCPYLD", 14, 9, Free}, {"PMADDH", 16, 9, Free}, {"PHMADH", 17, 9, Free},
    {"PAND", 18, 9, Free}, {"PXOR", 19, 9, Free}, {"PMSUBH", 20, 9, Free},
    {"PHMSBH", 21, 9, Free}, {"PEXEH", 26, 9, Free}, {"PREVH", 27, 9, Free},
    {"PMULTH", 28, 9, Free}, {"PDIVBW", 29, 9, Free}, {"PEXEW", 30, 9, Free},
    {"PROT3W", 31, 9, Free},
    {"PMADDUW", 0, 41, Free}, {"PSRAVW", 3, 41, Free}, {"PMTHI", 8, 41, Free},
    {"PMTLO", 9, 41, Free}, {"PINTEH", 10, 41, Free}, {"PMULTUW", 12, 41, Free},
    {"PDIVUW", 13, 41, Free}, {"PCPYUD", 14, 41, Free}, {"POR", 18, 41, Free},
    {"PNOR", 19, 41, Free}, {"PEXCH", 26, 41, Free}, {"PCPYH", 27, 41, Free},
    {"PEXCW", 30, 41, Free},
    {"PLZCW", 0, 4, Free}, {"PMFHL", 0, 48, SaPmfhl}, {"PMTHL", 0, 49, SaPmthl},
    {"PSLLH", 0, 52, SaShift}, {"PSRLH", 0, 54, SaShift}, {"PSRAH", 0, 55, SaShift},
    {"PSLLW", 0, 60, SaShift}, {"PSRLW", 0, 62, SaShift}, {"PSRAW", 0, 63, SaShift},
};
// clang-format on

const MmiForm& FormNamed(const char* name) {
    for (const MmiForm& f : Forms)
        if (std::strcmp(f.name, name) == 0) return f;
    // A misspelt name fails the test but lets it go on. The first form, PADDW, is returned so that
    // the reference stays valid.
    ADD_FAILURE() << "no form " << name;
    return Forms[0];
}

// The last argument counts only for forms whose sa field is an operand: Word(PSRAW, 0, 2, 3, 31)
// shifts by 31, while a Free form ignores it. Callers can therefore pass one value for the whole
// table.
u32 Word(const MmiForm& f, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    const u32 sub = f.sa == Free ? f.sub : sa;
    return Mmi(sub, f.funct, rs, rt, rd);
}
u32 Word(const char* name, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    return Word(FormNamed(name), rs, rt, rd, sa);
}

// ---- edge values ----

const u8 EdgeBytes[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE};
const u16 EdgeHalves[] = {0, 1, 0xFFFF, 0x7FFF, 0x8000, 0x8001, 0x00FF, 0x7C1F};
// The 33 is there for the variable shifts, which use the low five bits of the amount: 33 acts as
// 1.
const u32 EdgeWords[] = {0,          1,          0xFFFFFFFF, 0x7FFFFFFF, 0x80000000,
                         0x80000001, 0x00012345, 0xFFFF0000, 0x40000000, 33,
                         0xC0000000, 0x0000FFFF, 0x12345678};

// Picks bytes, halfwords, words or plain random words with equal chance, so lanes of each width
// meet their own limits. All draws come from `rng`, so a seed gives the same value again with the
// same standard library.
u128 EdgeValue(std::mt19937& rng) {
    u128 v;
    // The distribution includes both ends, hence n - 1. n must be at least 1, as 0 would wrap to
    // the full 32-bit range.
    auto pick = [&](u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng); };
    switch (pick(4)) {
    case 0:
        for (u8& b : v._u8)
            b = EdgeBytes[pick(sizeof(EdgeBytes))];
        break;
    case 1:
        for (u16& h : v._u16)
            h = EdgeHalves[pick(sizeof(EdgeHalves) / 2)];
        break;
    case 2:
        for (u32& w : v._u32)
            w = EdgeWords[pick(sizeof(EdgeWords) / 4)];
        break;
    default:
        for (u32& w : v._u32)
            w = (u32)rng();
        break;
    }
    return v;
}

// Words are given from the lowest up: w0 is bits 0-31 of the register and w3 bits 96-127.
u128 Q(u32 w0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0) {
    u128 v;
    v._u32[0] = w0;
    v._u32[1] = w1;
    v._u32[2] = w2;
    v._u32[3] = w3;
    return v;
}
u128 All(u32 w) {
    return Q(w, w, w, w);
}
u128 Halves(u16 h) {
    u128 v;
    for (u16& x : v._u16)
        x = h;
    return v;
}

// ---- programs ----

const u32 Base = EeRecGen::Base;
// The low 16 bits of this address must be zero, because Frame builds it in DataReg with a single
// LUI.
const u32 DataAddr = EeRecGen::DataAddr;
// It lies outside r0-r6, the registers the generators write, so the base address holds for the
// whole program. A body that writes r7 would send later loads and stores elsewhere.
const u32 DataReg = 7;
// Loads and stores pick a quadword below this count, so they stay inside the 256 bytes that Place
// fills and never touch the program itself.
const u32 Quads = 16;

// A program with its whole start state. Place copies it into the machine before each run, so both
// CPUs begin alike. `stop` has to match the length of `words`: whoever inserts a word must move it
// and encode the jump again.
struct Program {
    std::vector<u32> words;
    std::vector<u128> data; // at DataAddr
    u128 hi, lo;
    u32 sa = 0;
    u32 stop = 0;
    u32 seed = 0;
};

// The prologue loads registers 1-6 from the data area; the body follows; the end is J stop.
Program Frame(const std::vector<u32>& body, u32 seed) {
    Program p;
    p.seed = seed;
    // The seed decides the data, HI and LO, not the body. Their order matters: another draw put
    // before these would change the values of all existing seeds.
    std::mt19937 rng(seed);
    for (u32 i = 0; i < Quads; ++i)
        p.data.push_back(EdgeValue(rng));
    p.hi = EdgeValue(rng);
    p.lo = EdgeValue(rng);
    p.words.push_back(EeAsm::I(15, 0, DataReg, DataAddr >> 16));
    // Registers 1-6 receive data[0] to data[5]. With the LUI this makes a prologue of seven words,
    // so the body starts at words[7], an index a test below relies on.
    for (u32 r = 1; r <= 6; ++r)
        p.words.push_back(EeAsm::I(30, DataReg, r, 16 * (r - 1))); // LQ
    p.words.insert(p.words.end(), body.begin(), body.end());
    // The address just past the jump and its delay slot, which are not yet in `words`, hence the
    // 2. With an empty body there are 7 words and stop is Base + 36.
    p.stop = Base + 4 * (u32)(p.words.size() + 2);
    p.words.push_back(EeAsm::Jump(2, p.stop));
    p.words.push_back(EeAsm::Nop());
    return p;
}

// Holds a reference, so the generator must outlive the picker, and each pick advances the
// generator its caller sees.
struct RegPicker {
    std::mt19937& rng;
    u32 Pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng); }
    u32 Reg() { return Pick(7); } // r0-r6
};

// One random body instruction: mostly MMI with aliased fields, some loads and stores,
// integer readers of MMI results and fresh constants for MMI to read.
void RandomInstruction(RegPicker& g, std::vector<u32>& out) {
    // Five of the twenty values pick the special cases below, so three in four instructions are
    // MMI.
    const u32 what = g.Pick(20);
    if (what == 0) {
        out.push_back(EeAsm::I(30, DataReg, 1 + g.Pick(6), 16 * g.Pick(Quads))); // LQ
        return;
    }
    if (what == 1) {
        out.push_back(EeAsm::I(31, DataReg, g.Reg(), 16 * g.Pick(Quads))); // SQ
        return;
    }
    if (what == 2) {
        // OR, ADDU, DADDU, SLL read the low words of an MMI result.
        static const u32 functs[] = {37, 33, 45, 0};
        // Funct 0 is SLL, which has no rs but takes a shift amount; for the other three it is the
        // reverse. Each branch leaves the unused field zero.
        const u32 f = functs[g.Pick(4)];
        out.push_back(EeAsm::R(f, f ? g.Reg() : 0, g.Reg(), 1 + g.Pick(6), f ? 0 : g.Pick(32)));
        return;
    }
    if (what == 3) {
        // The pair makes a value the recompiler knows while compiling, so MMI instructions also
        // meet constant operands. It adds two words in one call.
        const u32 r = 1 + g.Pick(6);
        out.push_back(EeAsm::I(15, 0, r, g.Pick(0x10000))); // LUI
        out.push_back(EeAsm::I(13, r, r, g.Pick(0x10000))); // ORI
        return;
    }
    if (what == 4) {
        // Changes the shift amount that a later QFSRV uses; without it sa would stay at the 0 that
        // these programs start with.
        out.push_back(EeAsm::RegImm(24, g.Reg(), g.Pick(16))); // MTSAB
        return;
    }
    const MmiForm& f = Forms[g.Pick(sizeof(Forms) / sizeof(Forms[0]))];
    u32 rs = g.Reg(), rt = g.Reg(), rd = g.Reg();
    // Four of six draws force an alias, which independent picks from seven registers would give
    // too rarely. The other two leave the fields as drawn.
    switch (g.Pick(6)) {
    case 0:
        rd = rs;
        break;
    case 1:
        rd = rt;
        break;
    case 2:
        rs = rt;
        break;
    case 3:
        rs = rt = rd;
        break;
    default:
        break;
    }
    // Comes after the aliasing, so it can undo one: with rd = rs = 4, clearing rs leaves rd at 4
    // and an r0 operand.
    if (g.Pick(6) == 0) (g.Pick(2) ? rs : rt) = 0;
    u32 sa = 0;
    if (f.sa == SaShift) sa = g.Pick(32);
    // PMFHL has the forms 0 to 4, and PMTHL only form 0. One PMTHL in four gets sa 1, which must
    // change nothing.
    if (f.sa == SaPmfhl) sa = g.Pick(5);
    if (f.sa == SaPmthl) sa = g.Pick(4) == 0;
    out.push_back(Word(f, rs, rt, rd, sa));
}

Program RandomProgram(u32 seed, u32 length) {
    // The multiplier keeps the body's random sequence apart from the one Frame starts with the
    // plain seed for the data.
    std::mt19937 rng(seed * 7919u);
    RegPicker g{rng};
    std::vector<u32> body;
    // A LUI/ORI pair can carry the body one word past `length`: at 39 of 40 words it ends at 41.
    while (body.size() < length)
        RandomInstruction(g, body);
    return Frame(body, seed);
}

// ---- running ----

class EeRecMmi : public ::testing::Test {
protected:
    EeTestMachine machine;

    // Has to run before each execution, since a run changes RAM, the registers, HI, LO and sa.
    // Reset comes first, because it would otherwise wipe what is loaded here.
    void Place(const Program& p) {
        machine.Reset();
        machine.Load(Base, p.words);
        machine.WriteBytes(DataAddr, p.data.data(), 16 * p.data.size());
        eeRegs.CP0.n.Status = 0x70000000;
        eeRegs.HI = p.hi;
        eeRegs.LO = p.lo;
        eeRegs.sa = p.sa;
    }

    EeState Interpret(const Program& p) {
        Place(p);
        RunTo(eeInterpreterInterface, p.stop);
        return EeState::Take(machine.Ram(), EeTestMachine::RamSize);
    }

    EeState Recompile(const Program& p) {
        Place(p);
        // The scope closes after the return value is built, so the state is taken while the
        // recompiler is still set up.
        RecScope rec;
        RunTo(eeRecompilerInterface, p.stop);
        return EeState::Take(machine.Ram(), EeTestMachine::RamSize);
    }

    // The recompiler's run against the interpreter's, on every host.
    void Check(const Program& p) {
        SCOPED_TRACE(testing::Message() << "seed " << p.seed);
        // The interpreter runs once and serves as the reference for all hosts. What both CPUs get
        // wrong in the same way passes here; the fixed results of EeRecMmiEdges cover that side.
        const EeState interp = Interpret(p);
        for (const VifUnpackSse::SimdHost& host : Hosts()) {
            SCOPED_TRACE(host.name);
            // Must be in force before Recompile, because the host's features decide which code is
            // generated. It ends with the iteration, so the next host starts from the real ones.
            VifUnpackSse::ScopedSimdHost scoped(host);
            EeState rec = Recompile(p);
            // Cycle counts are not under test, so the interpreter's is copied over before the
            // whole states are compared.
            rec.regs.cycle = interp.regs.cycle;
            ExpectSameState(interp, rec);
        }
    }
};

TEST_F(EeRecMmi, RandomProgramsMatchTheInterpreter) {
    for (u32 seed = 1; seed <= 60; ++seed)
        Check(RandomProgram(seed, 40));
}

// Long runs keep results in slots across many instructions and crowd the XMM cache.
TEST_F(EeRecMmi, LongProgramsMatchTheInterpreter) {
    for (u32 seed = 500; seed < 506; ++seed)
        Check(RandomProgram(seed, 300));
}

// Every instruction with every aliasing of its fields, r0 in each place.
TEST_F(EeRecMmi, EveryAliasingOfEveryInstruction) {
    struct Fields {
        u32 rs, rt, rd;
    };
    // Registers are not loaded again between rows, so later rows work on the results of earlier
    // ones. No row has rd = r0; the RdZeroEmitsNothing test covers that for the forms that write
    // only rd.
    const Fields fields[] = {{1, 2, 3}, {1, 2, 1}, {1, 2, 2}, {1, 1, 3}, {1, 1, 1},
                             {0, 2, 3}, {1, 0, 3}, {0, 0, 3}, {0, 2, 2}, {1, 0, 1},
                             {2, 1, 3}, {4, 3, 5}, {4, 3, 4}};
    u32 seed = 3000;
    for (const MmiForm& f : Forms) {
        SCOPED_TRACE(f.name);
        std::vector<u32> body;
        for (const Fields& x : fields) {
            // `seed` changes only after a form's body is built, so all rows of PMFHL use one of
            // its five forms here. The random programs draw the others.
            const u32 sa = f.sa == SaShift ? 13 : f.sa == SaPmfhl ? (seed % 5) : 0;
            body.push_back(Word(f, x.rs, x.rt, x.rd, sa));
            // Saves each result before a later row overwrites the register. The size is odd at
            // this point, so the stores go to quadwords 1, 3 ... 15 and, from the ninth row on, to
            // 1 again.
            body.push_back(EeAsm::I(31, DataReg, x.rd, 16 * (body.size() % Quads))); // SQ
        }
        Check(Frame(body, ++seed));
    }
}

// A check that fails: the recompiler's run of one instruction differs from the program.
TEST_F(EeRecMmi, APlantedDifferenceFails) {
    Program p = Frame({Word("PADDW", 1, 2, 3)}, 9);
    // With 1 in both registers the sum is 2 and the difference 0 in word 0, and both are 0 in the
    // other words. That gives a single failure, and EXPECT_NONFATAL_FAILURE accepts no more than
    // one.
    p.data[0] = p.data[1] = Q(1); // only word 0 tells the two apart
    const EeState interp = Interpret(p);
    // Index 7 is the first word after the seven-word prologue. The length is unchanged, so the
    // jump and `stop` still fit.
    p.words[7] = Word("PSUBW", 1, 2, 3);
    EeState rec = Recompile(p);
    rec.regs.cycle = interp.regs.cycle;
    // The program lies in the RAM that is compared, so its changed word would count as a second
    // difference. Copying the interpreter's code bytes leaves only the register.
    std::memcpy(&rec.ram[Base], &interp.ram[Base], 4 * p.words.size());
    EXPECT_NONFATAL_FAILURE(ExpectSameState(interp, rec), "register 3 word");
}

// ---- the edge cases with their known results ----

struct Edge {
    const char* what;
    u32 word;
    // Start values: rs always goes to r1 and rt to r2, whatever registers the word names, so a row
    // must use those fields to read them.
    u128 rs, rt, hi, lo;
    // Expected: rd (the word's rd field) or, when `hilo`, HI and LO.
    u128 rd;
    // Rows that end at `rd` leave this false through aggregate initialisation, and then HI and LO
    // are not checked. When it is true, rd is not checked, so an instruction that writes both
    // needs two rows, as PMULTUW has.
    bool hilo;
    u128 expHi, expLo;
};

// Checks single instructions against written-out results, for the interpreter as well as for each
// host, so an error common to both CPUs shows.
class EeRecMmiEdges : public EeRecMmi {
protected:
    void Run(const Edge& e) {
        SCOPED_TRACE(e.what);
        Program p = Frame({}, 1);
        p.data[0] = e.rs;            // r1
        p.data[1] = e.rt;            // r2
        // The fill makes untouched words visible: PLZCW must leave 0xA5A5A5A5 in words 2 and 3. It
        // is also an operand when r3 is a source.
        p.data[2] = All(0xA5A5A5A5); // r3, the destination
        p.hi = e.hi;
        p.lo = e.lo;
        // The instruction goes in front of the jump and its delay slot. That moves the end by one
        // word, so `stop` and the jump are both renewed.
        p.words.insert(p.words.end() - 2, e.word);
        p.stop += 4;
        p.words[p.words.size() - 2] = EeAsm::Jump(2, p.stop);
        const EeState interp = Interpret(p);
        ExpectResult(e, interp, "interpreter");
        for (const VifUnpackSse::SimdHost& host : Hosts()) {
            VifUnpackSse::ScopedSimdHost scoped(host);
            ExpectResult(e, Recompile(p), host.name);
        }
    }

    static void ExpectResult(const Edge& e, const EeState& s, const char* who) {
        for (int w = 0; w < 4; ++w) {
            if (e.hilo) {
                EXPECT_EQ(e.expHi._u32[w], s.regs.HI._u32[w]) << who << " HI word " << w;
                EXPECT_EQ(e.expLo._u32[w], s.regs.LO._u32[w]) << who << " LO word " << w;
            } else {
                const u32 rd = (e.word >> 11) & 31;
                EXPECT_EQ(e.rd._u32[w], s.regs.GPR.r[rd]._u32[w]) << who << " rd word " << w;
            }
        }
    }
};

const u128 Z = Q(0);

TEST_F(EeRecMmiEdges, SaturationAndAbsoluteValues) {
    // Where rd stands in rt's place as r3, the second operand is the fill and not the row's rt:
    // PSUBH gives 9 - 0xA5A5 = 0x5A64 per halfword. PADSBH subtracts in the low four halfwords, 7
    // - 2 = 5, and adds in the upper four, 7 + 2 = 9.
    const Edge edges[] = {
        {"PADDUW 0xFFFFFFFF + 1", Word("PADDUW", 1, 2, 3), All(0xFFFFFFFF), All(1), Z, Z,
         All(0xFFFFFFFF)},
        {"PADDUW 0x7FFFFFFF + 1", Word("PADDUW", 1, 2, 3), All(0x7FFFFFFF), All(1), Z, Z,
         All(0x80000000)},
        {"PSUBUW 0 - 1, 5 - 5, 0x80000000 - 1", Word("PSUBUW", 1, 2, 3), Q(0, 5, 0x80000000, 2),
         Q(1, 5, 1, 3), Z, Z, Q(0, 0, 0x7FFFFFFF, 0)},
        {"PADDSW", Word("PADDSW", 1, 2, 3), Q(0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 1),
         Q(1, 0xFFFFFFFF, 0xFFFFFFFF, 1), Z, Z, Q(0x7FFFFFFF, 0x80000000, 0x7FFFFFFE, 2)},
        {"PSUBSW", Word("PSUBSW", 1, 2, 3), Q(0x80000000, 0x7FFFFFFF, 0, 7),
         Q(1, 0xFFFFFFFF, 0x80000000, 2), Z, Z, Q(0x80000000, 0x7FFFFFFF, 0x7FFFFFFF, 5)},
        {"PABSW of the most negative word", Word("PABSW", 0, 2, 3), Z,
         Q(0x80000000, 0xFFFFFFFF, 5, 0x80000001), Z, Z, Q(0x7FFFFFFF, 1, 5, 0x7FFFFFFF)},
        {"PABSH of the most negative halfword", Word("PABSH", 0, 2, 3), Z, Halves(0x8000), Z, Z,
         Halves(0x7FFF)},
        {"PSUBH with rd in rt's place", Word("PSUBH", 1, 3, 3), Halves(9), Z, Z, Z, Halves(0x5A64)},
        {"PADSBH with rd in rt's place", Word("PADSBH", 1, 2, 2), Halves(7), Halves(2), Z, Z,
         Q(0x00050005, 0x00050005, 0x00090009, 0x00090009)},
        {"PADDW of r0 and r0", Word("PADDW", 0, 0, 3), Z, Z, Z, Z, Z},
        {"POR with r0 is a copy", Word("POR", 1, 0, 3), Q(1, 2, 3, 4), Z, Z, Z, Q(1, 2, 3, 4)},
        {"PMAXW with rd in rt's place", Word("PMAXW", 1, 2, 2), Q(5, 0xFFFFFFFF, 0, 9),
         Q(3, 1, 0x80000000, 9), Z, Z, Q(5, 1, 0, 9)},
        {"PMINW", Word("PMINW", 1, 2, 3), Q(5, 0xFFFFFFFF, 0, 9), Q(3, 1, 0x80000000, 9), Z, Z,
         Q(3, 0xFFFFFFFF, 0x80000000, 9)},
    };
    for (const Edge& e : edges)
        Run(e);
}

TEST_F(EeRecMmiEdges, HiLoTransfersAndMultiplies) {
    // Each word has its own digit, so a word that was moved or lost can be told from one that was
    // kept.
    const u128 hl = Q(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    // PHMADH on halves of 3 and 2 puts the pair sum 6 + 6 = 12 in the even words and leaves the
    // single product 6 in the odd ones. The last row shows that rd = r0 does not cancel the
    // accumulation: -1 * 3 takes LO from 2 to -1 and HI from 1 to -2.
    const Edge edges[] = {
        {"PMFHL.SH saturates", Word("PMFHL", 0, 0, 3, 4), Z, Z, Q(0x00012345, 0xFFFF0000, 1, 2),
         Q(0xFFFF0000, 0x00012345, 3, 0x80000000),
         Q(0x7FFF8000, 0x80007FFF, 0x80000003, 0x00020001)},
        {"PMTHL sa 1 changes nothing", Word("PMTHL", 1, 0, 0, 1), Q(1, 2, 3, 4), Z, hl, hl, Z, true,
         hl, hl},
        {"PMTHL.LW keeps the odd words", Word("PMTHL", 1, 0, 0, 0), Q(1, 2, 3, 4), Z, hl, hl, Z,
         true, Q(2, 0x22222222, 4, 0x44444444), Q(1, 0x22222222, 3, 0x44444444)},
        {"PMULTUW 0xFFFFFFFF squared: rd", Word("PMULTUW", 1, 2, 3), All(0xFFFFFFFF),
         All(0xFFFFFFFF), Z, Z, Q(1, 0xFFFFFFFE, 1, 0xFFFFFFFE)},
        {"PMULTUW 0xFFFFFFFF squared: HI, LO", Word("PMULTUW", 1, 2, 3), All(0xFFFFFFFF),
         All(0xFFFFFFFF), Z, Z, Z, true, Q(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF),
         Q(1, 0, 1, 0)},
        {"PMADDW with an r0 operand re-splits the accumulators", Word("PMADDW", 0, 2, 3), Z, All(7),
         Q(0x80000000, 9, 5, 9), Q(0xFFFFFFFF, 9, 6, 9), Q(0xFFFFFFFF, 0x80000000, 6, 5)},
        {"PHMADH leaves the odd products", Word("PHMADH", 1, 2, 0), Halves(3), Halves(2), Z, Z, Z,
         true, Q(12, 6, 12, 6), Q(12, 6, 12, 6)},
        {"PHMSBH leaves their complements", Word("PHMSBH", 1, 2, 0), Halves(3), Halves(2), Z, Z, Z,
         true, Q(0, ~6u, 0, ~6u), Q(0, ~6u, 0, ~6u)},
        {"PMADDH with rd = r0", Word("PMADDH", 1, 2, 0), Halves(0xFFFF), Halves(3), All(1), All(2),
         Z, true, All(0xFFFFFFFE), All(0xFFFFFFFF)},
    };
    for (const Edge& e : edges)
        Run(e);
}

TEST_F(EeRecMmiEdges, RearrangementsAndShifts) {
    // PLZCW gives the number of leading bits equal to the sign bit, less one: 31 for 0, 30 for 1,
    // and 1 for 0xDFFFFFFF, which starts with two ones. PSLLH uses four bits of its amount, so 16
    // shifts by 0.
    const Edge edges[] = {
        {"PEXTLW with rs = r0", Word("PEXTLW", 0, 2, 3), Z, Q(1, 2, 3, 4), Z, Z, Q(1, 0, 2, 0)},
        {"PCPYUD with rt = r0 and rd = rs", Word("PCPYUD", 3, 0, 3), Z, Z, Z, Z,
         Q(0xA5A5A5A5, 0xA5A5A5A5, 0, 0)},
        {"PSRAW by 31", Word("PSRAW", 0, 2, 3, 31), Z, Q(0x80000000, 5, 0xFFFFFFFF, 0), Z, Z,
         Q(0xFFFFFFFF, 0, 0xFFFFFFFF, 0)},
        {"PSLLH by 16 copies", Word("PSLLH", 0, 2, 3, 16), Z, Q(1, 2, 3, 4), Z, Z, Q(1, 2, 3, 4)},
        {"PSRAVW by 33 shifts by 1", Word("PSRAVW", 1, 2, 3), Q(33, 0, 2, 0),
         Q(0x80000000, 0, 0x40, 0), Z, Z, Q(0xC0000000, 0xFFFFFFFF, 0x10, 0)},
        {"PSLLVW results are sign-extended", Word("PSLLVW", 1, 2, 3), Q(1, 0, 0, 0),
         Q(0x40000000, 0, 7, 0), Z, Z, Q(0x80000000, 0xFFFFFFFF, 7, 0)},
        {"PEXT5 of 0x8000", Word("PEXT5", 0, 2, 3), Z, Q(0x8000, 0x801F, 0x03E0, 0x7C00), Z, Z,
         Q(0x80000000, 0x800000F8, 0x0000F800, 0x00F80000)},
        {"PPAC5 of all ones", Word("PPAC5", 0, 2, 3), Z, Q(0x80F8F8F8, 0x00F8F8F8, 0x80000000, 0),
         Z, Z, Q(0xFFFF, 0x7FFF, 0x8000, 0)},
        {"PLZCW 0, -1", Word("PLZCW", 1, 0, 3), Q(0, 0xFFFFFFFF, 9, 9), Z, Z, Z,
         Q(31, 31, 0xA5A5A5A5, 0xA5A5A5A5)},
        {"PLZCW 1, 0x80000000", Word("PLZCW", 1, 0, 3), Q(1, 0x80000000), Z, Z, Z,
         Q(30, 0, 0xA5A5A5A5, 0xA5A5A5A5)},
        {"PLZCW 0xDFFFFFFF", Word("PLZCW", 1, 0, 3), Q(0xDFFFFFFF, 0xC0000000), Z, Z, Z,
         Q(1, 1, 0xA5A5A5A5, 0xA5A5A5A5)},
    };
    for (const Edge& e : edges)
        Run(e);
}

// The constant form of PLZCW agrees with the run-time form.
TEST_F(EeRecMmi, PlzcwOfAConstantAgreesWithTheRunTimeForm) {
    // The low words 0, -1, 1, 0x80000000 and one with bits 31 and 30 set, 29 clear.
    const u32 values[][2] = {{0, 0}, {0xFFFF, 0xFFFF}, {0, 1}, {0x8000, 0}, {0xDFFF, 0xFFFF}};
    // The LUI sign-extends, so the second word counted is 0 or all ones and gives 31. {0x8000, 0}
    // therefore yields 0 and 31. The second PLZCW in the program overwrites its own constant
    // source.
    for (const auto& v : values) {
        SCOPED_TRACE(testing::Message() << std::hex << v[0] << " " << v[1]);
        // LUI r4, v0; ORI r4, r4, v1 makes the constant; PLZCW r5, r4 then folds; SQ shows it.
        Check(Frame({EeAsm::I(15, 0, 4, v[0]), EeAsm::I(13, 4, 4, v[1]), Word("PLZCW", 4, 0, 5),
                     EeAsm::I(31, DataReg, 5, 0), Word("PLZCW", 4, 0, 4),
                     EeAsm::I(31, DataReg, 4, 16)},
                    77));
    }
}

// ---- the faults ----

TEST_F(EeRecMmi, PhmadhWithRdInRsPlace) {
    Program p = Frame({Word("PHMADH", 4, 5, 4), EeAsm::I(31, DataReg, 4, 0)}, 41);
    // Each halfword pair has its own product: word 0 is 2 * 3 + 3 * 2 = 12. In word 3 both
    // products are -32768 * 32767, whose sum, -2147418112, still fits in 32 bits.
    p.data[3] = Q(0x00030002, 0x00050004, 0xFFFF0007, 0x80007FFF);
    p.data[4] = Q(0x00020003, 0x00010009, 0x00020002, 0x7FFF8000);
    Check(p);
}

TEST_F(EeRecMmi, QfsrvMasksAnShiftAmountFromOutside) {
    for (const u32 rs : {2u, 4u}) { // r2:r1 adjacent, r4:r1 through the scratch area
        SCOPED_TRACE(rs);
        Program p = Frame({Word("QFSRV", rs, 1, 5), EeAsm::I(31, DataReg, 5, 0)}, 43);
        // No instruction of this program writes sa, so the value reaches QFSRV only through the
        // register that Place sets.
        p.sa = 0x1F;
        Check(p);
    }
}

TEST_F(EeRecMmi, PmfhlWithoutAFormKeepsRd) {
    // PMFHL has no forms 5 and 7. One of the two names r6, which still holds its loaded value, and
    // the other r5, whose newest value is the PADDW result just before it; both values must
    // survive.
    Program p = Frame({Word("PMFHI", 0, 0, 3), Word("PADDW", 1, 2, 5), Word("PMFHL", 0, 0, 6, 5),
                       Word("PMFHL", 0, 0, 5, 7), EeAsm::I(31, DataReg, 5, 0)},
                      45);
    // Has to exist before Check, since the message is printed during its runs.
    CapturedConsole console;
    Check(p);
    EXPECT_TRUE(console.Contains(L"PMFHL??  *orlix head esplode!*"));
}

// ---- the register cache around single instructions ----

class EeRecMmiSlots : public RegCacheTest {
protected:
    __aligned16 u32 pattern[4] = {0x01234567, 0x89ABCDEF, 0x00000001, 0xFFFFFFFF};

    // eeDecodeLeaf takes the instruction from eeRegs.code, so this must precede it.
    void SetCode(u32 word) { eeRegs.code = word; }
    // Reads the register's home in memory. A value still held in an XMM slot or an MMX copy is not
    // seen until it has been flushed.
    u128 Gpr(int r) const { return eeRegs.GPR.r[r]; }
};

TEST_F(EeRecMmiSlots, RdZeroEmitsNothing) {
    std::vector<const MmiForm*> writesOnlyRd;
    for (const MmiForm& f : Forms) {
        // These change HI or LO and so have work to do even with rd = r0. A new form of that kind
        // in the table must be listed here too, or the zero-byte check below fails for it.
        static const char* const hiLo[] = {
            "PMADDW", "PMSUBW", "PMULTW",  "PDIVW", "PMADDH", "PHMADH",  "PMSUBH", "PHMSBH",
            "PMULTH", "PDIVBW", "PMADDUW", "PMTHI", "PMTLO",  "PMULTUW", "PDIVUW", "PMTHL"};
        bool skip = false;
        for (const char* n : hiLo)
            skip |= std::strcmp(n, f.name) == 0;
        if (!skip) writesOnlyRd.push_back(&f);
    }
    for (const MmiForm* f : writesOnlyRd) {
        SCOPED_TRACE(f->name);
        // Starts each form from fresh caches, so that one form's state cannot affect the next.
        SetUp();
        // Gives the cache a live entry, so that an unwanted allocation or release has something to
        // disturb.
        hostXmmAllocGpr(1, HostMode::Read);
        const HostXmmSlot before[8] = {hostXmmSlots[0], hostXmmSlots[1], hostXmmSlots[2],
                                       hostXmmSlots[3], hostXmmSlots[4], hostXmmSlots[5],
                                       hostXmmSlots[6], hostXmmSlots[7]};
        const u32 consts = eeConstRegs.isConst;
        SetCode(Word(*f, 1, 2, 0, 3));
        const size_t bytes = EmittedBy([] { eeDecodeLeaf().recompile(); });
        EXPECT_EQ(0u, bytes);
        EXPECT_EQ(0, std::memcmp(before, hostXmmSlots, sizeof(before)));
        EXPECT_EQ(consts, eeConstRegs.isConst);
    }
}

// A value written into an MMX copy of register `reg` by an earlier instruction: its home
// is stale.
void PlaceDirtyInMmx(int reg, const u32* value) {
    // Call it inside Run: the load is emitted here and takes place only when the code executes, so
    // `value` must still exist then.
    const int mm = hostMmxAlloc(reg, HostMode::Write);
    hostEmitMmLoadMem(mm, ptr[value]);
    hostMmxUsed = 1;
    hostMmxClearNeeded();
}

TEST_F(EeRecMmiSlots, DivisionsKeepRdsNewestCopy) {
    // The divisions put their results in HI and LO, so rd is just a field here. Treating r3 as
    // written would drop its MMX copy and bring back the old home value.
    for (const char* name : {"PDIVW", "PDIVUW", "PDIVBW"}) {
        SCOPED_TRACE(name);
        SetUp();
        SetCode(Word(name, 1, 2, 3));
        eeRegs.GPR.r[2]._u32[0] = 3;
        Run([&] {
            PlaceDirtyInMmx(3, pattern);
            eeDecodeLeaf().recompile();
            // Writes the cached copies home so that Gpr can see them. An MMX copy holds 64 bits,
            // hence only two words are checked.
            eeFlushBeforeCall(EeFlush::Interp);
        });
        EXPECT_EQ(pattern[0], Gpr(3)._u32[0]);
        EXPECT_EQ(pattern[1], Gpr(3)._u32[1]);
    }
}

TEST_F(EeRecMmiSlots, PlzcwOfItselfReadsBothWordsOfItsNewestCopy) {
    __aligned16 static const u32 value[4] = {0x00001234, 0xFFFFFFF0, 0, 0};
    SetCode(Word("PLZCW", 8, 0, 8));
    const u128 before = Gpr(8);
    Run([&] {
        PlaceDirtyInMmx(8, value);
        eeDecodeLeaf().recompile();
        eeFlushBeforeCall(EeFlush::Interp);
    });
    // 0x1234 has 19 leading zeros, so the count is 18; 0xFFFFFFF0 has 28 leading ones and gives
    // 27. The second count fails if the first result overwrites the source too early or the stale
    // home is read.
    EXPECT_EQ(18u, Gpr(8)._u32[0]);
    EXPECT_EQ(27u, Gpr(8)._u32[1]);
    EXPECT_EQ(before._u32[2], Gpr(8)._u32[2]);
    EXPECT_EQ(before._u32[3], Gpr(8)._u32[3]);
}

// PPACW builds rd in a temporary that becomes rd's slot; the old one goes unwritten.
TEST_F(EeRecMmiSlots, PpacwHandsItsTemporaryOverToRd) {
    SetCode(Word("PPACW", 1, 2, 3));
    const u128 home = Gpr(3);
    const u128 rs = Gpr(1), rt = Gpr(2);
    int oldSlot = -1, newSlot = -1;
    Run([&] {
        // Write mode makes the old slot dirty, so an ordinary release would store it to r3's home,
        // which the comparison with `home` would show.
        oldSlot = hostXmmAllocGpr(3, HostMode::Read | HostMode::Write);
        hostXmmClearNeeded();
        eeDecodeLeaf().recompile();
        for (int s = 0; s < 8; ++s)
            if (hostXmmSlots[s].inUse && hostXmmSlots[s].type == HostXmmGpr &&
                hostXmmSlots[s].reg == 3)
                newSlot = s;
    });
    ASSERT_GE(newSlot, 0);
    EXPECT_NE(oldSlot, newSlot);
    EXPECT_FALSE(hostXmmSlots[oldSlot].inUse);
    EXPECT_TRUE(hostXmmSlots[newSlot].mode & HostMode::Write);
    EXPECT_EQ(0, std::memcmp(&home, &eeRegs.GPR.r[3], 16))
        << "nothing written back from the old slot";
    // The result exists only in the host register until now. This second run emits and executes
    // the store to its home.
    Run([] { hostXmmFreeAll(); });
    EXPECT_EQ(rt._u32[0], Gpr(3)._u32[0]);
    EXPECT_EQ(rt._u32[2], Gpr(3)._u32[1]);
    EXPECT_EQ(rs._u32[0], Gpr(3)._u32[2]);
    EXPECT_EQ(rs._u32[2], Gpr(3)._u32[3]);
}

// PPACB with rs = r0 has a form for a crowded cache; both give the same result.
TEST_F(EeRecMmiSlots, PpacbOfR0IsTheSameWithAndWithoutAFreeSlot) {
    std::vector<u128> results;
    for (const int busy : {5, 6}) {
        SCOPED_TRACE(busy);
        SetUp();
        std::memcpy(&eeRegs.GPR.r[2], pattern, 16);
        SetCode(Word("PPACB", 0, 2, 3));
        // rt and rd take two of the slots left; with five taken one stays free.
        Run([&] {
            // Marks the slots as taken temporaries, so that the allocator has just three or two of
            // the eight left.
            for (int s = 0; s < busy; ++s)
                hostXmmSlots[s] = HostXmmSlot{1, 0, HostXmmTemp, 0, 1, 0, 1};
            eeDecodeLeaf().recompile();
            // Belongs inside the same Run, so that rd is stored home before Gpr reads it.
            hostXmmFreeAll();
        });
        results.push_back(Gpr(3));
    }
    EXPECT_EQ(0, std::memcmp(&results[0], &results[1], 16));
    const u8* bytes = reinterpret_cast<const u8*>(pattern);
    // The even bytes of rt fill the lower half: the first word 0x01234567 gives 0x67, then 0x23.
    // The upper half comes from r0 and is zero.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[2 * i], results[0]._u8[i]) << "byte " << i;
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(0, results[0]._u8[i]) << "byte " << i;
}

// The logic forms follow the data kind of their slot: a zeroing POR of a register whose
// slot holds floating-point data is an XORPS.
TEST_F(EeRecMmiSlots, LogicFollowsTheSlotsDataKind) {
    SetCode(Word("POR", 0, 0, 3));
    const int d = hostXmmAllocGpr(3, HostMode::Write);
    // Set by hand after the allocation, since it is this mark on the slot that the recompiled POR
    // has to follow.
    hostXmmSingle[d] = 1;
    hostXmmClearNeeded();
    // Taken after the allocation, so that only the bytes of the POR are disassembled. The code is
    // not executed here.
    u8* const body = CodeWritePtr;
    eeDecodeLeaf().recompile();
    const std::vector<std::string> text =
        VifUnpackSse::DisassembleX86(body, static_cast<size_t>(CodeWritePtr - body));
    // An ASSERT, because text[0] below needs an entry to exist.
    ASSERT_EQ(1u, text.size());
    EXPECT_EQ("xorps xmm" + std::to_string(d) + ",xmm" + std::to_string(d), text[0]);
}

} // namespace
