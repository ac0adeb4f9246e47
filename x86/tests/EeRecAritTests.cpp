// The integer templates, their constant propagation, the GPR transfer helpers and the ALU
// and SA instructions, compiled one at a time outside a block and run on the host against
// the real EeCoreRegs: edge values in every operand placement (constant, in memory, in an
// XMM or MMX copy), what each form emits, and what reaches memory when.

#include "EeRecInstructionTest.h"

#include "EmitterTestSupport.h"
#include "HostRegHomes.h"
#include "iR5900.h"
#include "iR5900Templates.h"

#include "EeRecAritEdges.h"

#include "EeTestMachine.h"

#include <regex>

using EmitterTest::OracleCase;

namespace {

using namespace EeAsm;
using EeRecAritEdges::EdgeRow;
using EeRecAritEdges::kEdgeRows;
using EeRecAritEdges::Sp;

// Four different words, so a check can tell which word of a cached copy reached which word of a
// home. An MMX load takes just the first two. The tests share this array: one that changes it has
// to put it back.
__aligned16 u32 g_pattern[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
// Receives values from the code under test while it runs, so that they can be compared afterwards.
__aligned16 u32 g_out[4];

// Reads the home in memory, which is out of date while a pending constant or a written cache copy
// is newer. Tests flush or free the register first when they want its current value.
u64 Gpr(int r) {
    return eeRegs.GPR.r[r]._u64[0];
}
u64 GprUpper(int r) {
    return eeRegs.GPR.r[r]._u64[1];
}
// Changes the home alone; the constant table and the cache slots are not told.
void SetGpr(int r, u64 v) {
    eeRegs.GPR.r[r]._u64[0] = v;
}
// Clears the stored bit, so the constant is pending, and leaves the home as it was. A test can
// thus tell a value taken from the table from one read out of memory.
void SetConst(int r, u64 v) {
    eeConstRegs.isConst |= 1u << r;
    eeConstRegs.stored &= ~(1u << r);
    eeConstRegs.values[r].UD[0] = v;
}
// A plain bit test for registers 0 to 31. Unlike eeIsConstGpr it has no guard for HI and LO, whose
// numbers would shift past the mask.
bool IsConst(int r) {
    return (eeConstRegs.isConst >> r) & 1;
}

// The recompile routine of the word's record.
void (*RoutineOf(u32 w))() {
    // The word has to be in eeRegs.code before decoding, and it stays there because the routine
    // reads its register fields from the same place.
    eeRegs.code = w;
    return eeDecodeLeaf().recompile;
}

class EeRecArit : public EeRecInstructionTest {
protected:
    // Compiles word through its record's routine; returns the bytes it emitted.
    size_t Compile(u32 w) {
        void (*routine)() = RoutineOf(w);
        // The expectation only records a failure and goes on, so the null test before the call is
        // still needed.
        EXPECT_NE(nullptr, routine) << std::hex << w;
        u8* const start = CodeWritePtr;
        if (routine) routine();
        // Counts code bytes only. A fold changes the constant table and leaves the pointer alone,
        // which gives 0.
        return static_cast<size_t>(CodeWritePtr - start);
    }
};

// ---- results on the edge values ----

// Where the sources of a row are: a bit per source (1 rs, 2 rt) set when it is constant.
const int Loaded = 0, RsConst = 1, RtConst = 2, BothConst = 3;

TEST_F(EeRecArit, EdgeValuesInEveryPlacementOfTheSources) {
    for (const EdgeRow& row : kEdgeRows) {
        const int rs = EeField::Rs(row.word), rt = EeField::Rt(row.word);
        const bool rType = EeField::Opcode(row.word) == 0;
        for (int placement : {Loaded, RsConst, RtConst, BothConst}) {
            // An immediate form has no rt source. Its rt field is the destination, so marking it
            // constant would test something else; these rows run with two placements instead of
            // four.
            if (!rType && (placement & RtConst)) continue;
            SCOPED_TRACE(testing::Message() << row.name << ", placement " << placement);
            SetUp();
            const u64 upper = GprUpper(row.dst);
            // rt before rs: when the two are one register, rs's value is the one it holds.
            if (rType && rt != 0) SetGpr(rt, row.rt);
            if (rs != 0) SetGpr(rs, row.rs);
            // The constant is taken from the home, not from the row, so it is right even when rt
            // and rs are one register. r0 is skipped because it already counts as constant.
            if ((placement & RsConst) && rs != 0) SetConst(rs, Gpr(rs));
            if ((placement & RtConst) && rt != 0) SetConst(rt, Gpr(rt));
            // Asked of the mask, not of the placement: r0 is constant in all four, and for ADDU
            // with rs = rt marking one source marks both. Such rows fold even under RsConst alone.
            const bool allConst = IsConst(rs) && (!rType || IsConst(rt));
            size_t bytes = 0;
            // A fold leaves its result in the constant table only, so the flush is what brings it
            // to memory. The bytes are counted before the flush, which keeps its store out of the
            // count.
            Run([&] {
                bytes = Compile(row.word);
                eeFlushGpr(row.dst);
            });
            EXPECT_EQ(row.expected, Gpr(row.dst));
            EXPECT_EQ(upper, GprUpper(row.dst)) << "bits 64-127";
            // The destination becomes constant exactly when nothing was left to compute at run
            // time. A leftover const bit would make later instructions use an old value.
            EXPECT_EQ(allConst, IsConst(row.dst));
            if (allConst) {
                EXPECT_EQ(0u, bytes) << "a fold emits nothing";
                EXPECT_EQ(row.expected, eeConstRegs.values[row.dst].UD[0]);
            }
        }
    }
}

// What the folds and emitters compute, beside the table: random operands against a 64-bit
// model of each instruction, in every placement.
TEST_F(EeRecArit, RandomOperandsAgainstAModel) {
    struct Op {
        // The offset keeps the two number spaces apart: 0x119 is opcode 25, DADDIU, while plain 33
        // is the funct of ADDU.
        u32 funct; // R-type funct, or 0x100 + opcode for the immediate forms
        // For the immediate forms b is the raw 16-bit field, and the model extends it. Arithmetic
        // and compares go through s16, SLTIU then comparing unsigned; the logical forms use the
        // field zero-extended.
        u64 (*model)(u64 a, u64 b);
    };
    static const Op ops[] = {
        {33, [](u64 a, u64 b) { return (u64)(s64)(s32)(u32)(a + b); }},
        {35, [](u64 a, u64 b) { return (u64)(s64)(s32)(u32)(a - b); }},
        {45, [](u64 a, u64 b) { return a + b; }},
        {47, [](u64 a, u64 b) { return a - b; }},
        {36, [](u64 a, u64 b) { return a & b; }},
        {37, [](u64 a, u64 b) { return a | b; }},
        {38, [](u64 a, u64 b) { return a ^ b; }},
        {39, [](u64 a, u64 b) { return ~(a | b); }},
        {42, [](u64 a, u64 b) { return (u64)((s64)a < (s64)b); }},
        {43, [](u64 a, u64 b) { return (u64)(a < b); }},
        {0x109, [](u64 a, u64 i) { return (u64)(s64)(s32)(u32)(a + (u64)(s64)(s16)i); }},
        {0x119, [](u64 a, u64 i) { return a + (u64)(s64)(s16)i; }},
        {0x10A, [](u64 a, u64 i) { return (u64)((s64)a < (s64)(s16)i); }},
        {0x10B, [](u64 a, u64 i) { return (u64)(a < (u64)(s64)(s16)i); }},
        {0x10C, [](u64 a, u64 i) { return (a & i) & 0xFFFF; }},
        {0x10D, [](u64 a, u64 i) { return a | (i & 0xFFFF); }},
        {0x10E, [](u64 a, u64 i) { return a ^ (i & 0xFFFF); }},
    };
    static const u64 edges[] = {0,
                                1,
                                0xFFFFFFFFFFFFFFFFull,
                                0x7FFFFFFF,
                                0xFFFFFFFF80000000ull,
                                0x00000000FFFFFFFFull,
                                0xFFFFFFFF00000000ull,
                                0x8000000000000000ull,
                                0x0000000080000000ull};
    // A fixed seed makes the rounds the same on each run, so a reported round number can be found
    // again.
    std::mt19937 gen(61);
    // Half of the draws are edge values, since uniform 64-bit numbers would hardly ever give equal
    // high words or a zero low word.
    auto value = [&]() -> u64 {
        if (gen() % 2) return edges[gen() % (sizeof(edges) / sizeof(edges[0]))];
        return ((u64)gen() << 32) | gen();
    };
    const int regs[] = {0, 4, 5, 6};
    for (int round = 0; round < 3000; ++round) {
        const Op& op = ops[gen() % (sizeof(ops) / sizeof(ops[0]))];
        // Sources may be r0, but the destination is drawn from the other three, because a write to
        // r0 emits nothing to compare. With so few registers, in-place forms and equal sources
        // come up often.
        const int rs = regs[gen() % 4], rt = regs[gen() % 4], rd = regs[1 + gen() % 3];
        const bool imm = op.funct >= 0x100;
        const u32 immField = (u32)gen() % 2 ? (u32)value() & 0xFFFF : (u32)gen() & 0xFFFF;
        // The drawn rd goes into the rt field of an immediate form, which is that form's
        // destination.
        const u32 w = imm ? I(op.funct - 0x100, rs, rd, immField) : Sp(op.funct, rs, rt, rd);
        const int placement = (int)(gen() % 4);
        SCOPED_TRACE(testing::Message() << "round " << round << " word " << std::hex << w
                                        << " placement " << placement);
        SetUp();
        if (!imm && rt) SetGpr(rt, value());
        if (rs) SetGpr(rs, value());
        // Both operands are read back after the homes are set. If rs and rt are the same register,
        // b is then the value of rs, as the hardware would see it.
        const u64 a = Gpr(rs), b = imm ? immField : Gpr(rt);
        if ((placement & RsConst) && rs) SetConst(rs, a);
        if ((placement & RtConst) && rt && !imm) SetConst(rt, b);
        const u64 upper = GprUpper(rd);
        Run([&] {
            Compile(w);
            eeFlushGpr(rd);
        });
        // An assertion, not an expectation: the first mismatch ends the test instead of repeating
        // one error over thousands of rounds.
        ASSERT_EQ(op.model(a, b), Gpr(rd));
        ASSERT_EQ(upper, GprUpper(rd));
    }
}

// ---- what the forms emit ----

TEST_F(EeRecArit, ShortFormsAsTheHostDisassemblerReadsThem) {
    const std::string lo4 = Abs(&eeRegs.GPR.r[4]), hi4 = Abs(&eeRegs.GPR.r[4], 4);
    // The order of the instructions carries the result. Doubling shifts the high word first, while
    // EAX and memory still hold the old low word: 0x80000001 gives high 1, then low 2. Negating
    // sets the carry when the low word is not zero, and ADC adds it before the high word is
    // negated: for 1 the low word becomes 0xFFFFFFFF and the high word goes 0, 1, 0xFFFFFFFF. For
    // ADDIU, LAHF puts the sign flag in bit 15 of AX, the shift by 15 fills AX with it, and CWDE
    // fills EAX.
    struct Case {
        const char* name;
        u32 word;
        std::string expected;
    } table[] = {
        {"DADDU r4, r4, r4 doubles in place", Sp(45, 4, 4, 4),
         "mov eax," + lo4 + "; shld DWORD PTR " + hi4 + ",eax,0x1; shl DWORD PTR " + lo4 + ",1"},
        {"DSUBU r4, r0, r4 negates in place", Sp(47, 0, 4, 4),
         "neg DWORD PTR " + lo4 + "; adc DWORD PTR " + hi4 + ",0x0; neg DWORD PTR " + hi4},
        {"ADDIU r4, r4, 0 recomputes the high word", I(9, 4, 4, 0),
         "add DWORD PTR " + lo4 + ",0x0; lahf; sar ax,0xf; cwde; mov " + hi4 + ",eax"},
    };
    std::vector<OracleCase> cases;
    for (const Case& c : table) {
        SetUp();
        cases.push_back(
            {c.name, EmitterTest::Emit([&] { Compile(c.word); }), c.expected, false, ""});
    }
    EmitterTest::CheckAgainstOracles(cases);
}

// Coincident registers and constant words that need no code, or no read of a source.
TEST_F(EeRecArit, CoincidencesReadOnlyWhatTheyNeed) {
    const std::string lo4 = Abs(&eeRegs.GPR.r[4]), hi4 = Abs(&eeRegs.GPR.r[4], 4);
    const std::string lo5 = Abs(&eeRegs.GPR.r[5]), hi5 = Abs(&eeRegs.GPR.r[5], 4);
    // constReg is -1 when no source is made constant. In the rows that have a constant r6, the
    // expected code holds no store of r6: the emitter works from the value in the table.
    struct Case {
        const char* name;
        u32 word;
        int constReg;
        u64 constValue;
        std::string expected;
    } table[] = {
        {"SUBU r5, r6, r6 reads nothing", Sp(35, 6, 6, 5), -1, 0,
         "mov DWORD PTR " + lo5 + ",0x0; mov DWORD PTR " + hi5 + ",0x0"},
        {"AND with constant 0 reads nothing", Sp(36, 4, 6, 5), 6, 0,
         "mov DWORD PTR " + lo5 + ",0x0; mov DWORD PTR " + hi5 + ",0x0"},
        {"AND rd = rs = rt is nothing", Sp(36, 4, 4, 4), -1, 0, ""},
        {"OR in place with constant 0xFFFFFFFF_00000000", Sp(37, 4, 6, 4), 6, 0xFFFFFFFF00000000ull,
         "mov DWORD PTR " + hi4 + ",0xffffffff"},
        {"DADDU in place with constant 0 is nothing", Sp(45, 4, 6, 4), 6, 0, ""},
        {"ADDU r4, r4, r0 stores the high word only", Sp(33, 4, 0, 4), -1, 0,
         "mov eax," + lo4 + "; cdq; mov DWORD PTR " + hi4 + ",edx"},
        {"NOR rd = rs = rt inverts in place", Sp(39, 4, 4, 4), -1, 0,
         "not DWORD PTR " + lo4 + "; not DWORD PTR " + hi4},
        {"ORI in place with 0 is nothing", I(13, 4, 4, 0), -1, 0, ""},
        {"ANDI with 0 reads nothing", I(12, 4, 5, 0), -1, 0,
         "mov DWORD PTR " + lo5 + ",0x0; mov DWORD PTR " + hi5 + ",0x0"},
    };
    std::vector<OracleCase> cases;
    for (const Case& c : table) {
        SetUp();
        // The constant decides word by word. OR with 0xFFFFFFFF_00000000 leaves the low word alone
        // and makes the high word all ones, so one immediate store is enough. ADDU with r0 cannot
        // stop there: the low word stays, but 0x1234567880000000 must become 0xFFFFFFFF80000000,
        // hence the CDQ.
        if (c.constReg >= 0) SetConst(c.constReg, c.constValue);
        cases.push_back(
            {c.name, EmitterTest::Emit([&] { Compile(c.word); }), c.expected, false, ""});
    }
    EmitterTest::CheckAgainstOracles(cases);
}

// The jumps' targets (which objdump prints as offsets in the batch) are the results'
// business; here the conditions count.
std::string WithoutJumpTargets(std::string text) {
    // Keeps the mnemonic and drops the address, so a jump reads as plain jl or ja.
    static const std::regex target("(j[a-z]+) 0x[0-9a-f]+");
    return std::regex_replace(text, target, "$1");
}

// The compare with a constant source reverses its jumps when rs is the constant.
TEST_F(EeRecArit, CompareWithAConstantRsReversesItsJumps) {
    const std::string lo5 = Abs(&eeRegs.GPR.r[5]), hi5 = Abs(&eeRegs.GPR.r[5], 4);
    const std::string lo4 = Abs(&eeRegs.GPR.r[4]), hi4 = Abs(&eeRegs.GPR.r[4], 4);
    const std::string tail = "; xor eax,eax; mov " + lo4 + ",eax; mov DWORD PTR " + hi4 + ",0x0";
    // The memory operand stays on the left of CMP, so with rs constant the question 7 < r5 is
    // asked as r5 > 7 and jl turns into jg. EAX starts as 1 and the final XOR makes it 0 on the
    // path where the compare fails. High words are compared signed for SLT and unsigned for SLTU;
    // the low words, reached when the high words are equal, are compared unsigned in both.
    struct Case {
        const char* name;
        u32 word;
        int constReg;
        std::string expected;
    } table[] = {
        {"SLT, rt constant", Sp(42, 5, 6, 4), 6,
         "mov eax,0x1; cmp DWORD PTR " + hi5 + ",0x0; jl; jg; cmp DWORD PTR " + lo5 + ",0x7; jb" +
             tail},
        {"SLT, rs constant", Sp(42, 6, 5, 4), 6,
         "mov eax,0x1; cmp DWORD PTR " + hi5 + ",0x0; jg; jl; cmp DWORD PTR " + lo5 + ",0x7; ja" +
             tail},
        {"SLTU, rs constant", Sp(43, 6, 5, 4), 6,
         "mov eax,0x1; cmp DWORD PTR " + hi5 + ",0x0; ja; jb; cmp DWORD PTR " + lo5 + ",0x7; ja" +
             tail},
    };
    std::vector<OracleCase> cases;
    for (const Case& c : table) {
        SetUp();
        // The constant 7 has a high word of 0 and a low word of 7, which are the two immediates in
        // the expected compares.
        SetConst(c.constReg, 7);
        cases.push_back(
            {c.name, EmitterTest::Emit([&] { Compile(c.word); }), c.expected, false, ""});
    }
    EmitterTest::CheckAgainstOracles(cases, WithoutJumpTargets);
}

// The XMM copy's store: MOVSS for a slot marked single (and always for MTSA), MOVD else.
TEST_F(EeRecArit, XmmCopiesStoreTheirLowWordWithTheirMove) {
    const std::string sa = Abs(&eeRegs.sa);
    struct Case {
        const char* name;
        bool single;
        bool mtsa;
        std::string expected;
    } table[] = {
        {"a GPR copy", false, false, "movd DWORD PTR " + Abs(g_out) + ",xmm0"},
        {"a slot marked single", true, false, "movss DWORD PTR " + Abs(g_out) + ",xmm0"},
        {"MTSA", false, true, "movss DWORD PTR " + sa + ",xmm0; and DWORD PTR " + sa + ",0xf"},
    };
    std::vector<OracleCase> cases;
    for (const Case& c : table) {
        SetUp();
        // The slot is filled in by hand, with no code to load xmm0. That is enough because the
        // emitted code is only disassembled, not run.
        hostXmmSlots[0] = HostXmmSlot{1, 10, HostXmmGpr, HostMode::Read | HostMode::Write, 0, 0, 1};
        hostXmmSingle[0] = c.single;
        cases.push_back({c.name, EmitterTest::Emit([&] {
                             if (c.mtsa)
                                 Compile(Sp(41, 10, 0, 0));
                             else
                                 eeStoreGprLowToMem(10, ptr32[g_out]);
                         }),
                         c.expected, false, ""});
        // The mark is reset by hand, so that it does not outlast the row that set it.
        hostXmmSingle[0] = 0;
    }
    EmitterTest::CheckAgainstOracles(cases);
}

// ---- the templates ----

TEST_F(EeRecArit, WritesToR0EmitNothingAndTouchNothing) {
    // The words cover a register form, an immediate form, the all-zero word and a form whose
    // sources are r0 as well.
    for (u32 w : {Sp(33, 5, 6, 0), I(9, 5, 0, 1), R(0, 0, 0, 0, 0), Sp(33, 0, 0, 0)}) {
        SCOPED_TRACE(testing::Message() << std::hex << w);
        SetUp();
        // A pending constant and a cached copy give the routine something to disturb: it must
        // neither store r5 nor change the slot of r6.
        SetConst(5, 3);
        hostXmmAllocGpr(6, HostMode::Read);
        const HostXmmSlot before = hostXmmSlots[0];
        const ConstRegFile consts = eeConstRegs;
        void (*routine)() = RoutineOf(w);
        // Taken after the allocation, so that whatever the allocation emits is not counted against
        // the instruction.
        u8* const start = CodeWritePtr;
        // A word with no routine is accepted here, unlike in Compile, since doing nothing is the
        // right outcome.
        if (routine) routine();
        EXPECT_EQ(start, CodeWritePtr);
        EXPECT_EQ(0, std::memcmp(&consts, &eeConstRegs, sizeof(consts)));
        EXPECT_EQ(0, std::memcmp(&before, &hostXmmSlots[0], sizeof(before)));
    }
}

// The callbacks a template picks, the word they get, and the destination's const bit when
// they run.
TEST_F(EeRecArit, TemplatesPickTheirCallbackAndClearTheDestinationAfterIt) {
    // The templates take plain function pointers, which cannot carry captures, so the callbacks
    // report through static variables. These survive from row to row and have to be reset.
    static std::string s_called;
    static int s_info;
    static bool s_rdConstInEmitter;
    struct Callbacks {
        static void Fold() { s_called += "fold"; }
        static void Rs(int i) { Note("rs", i); }
        static void Rt(int i) { Note("rt", i); }
        static void Regs(int i) { Note("regs", i); }
        static void Note(const char* what, int i) {
            s_called += what;
            s_info = i;
            // Samples the const bit while the emitter is running. With rd = rs constant, clearing
            // it any earlier would hide the source's value from the emitter.
            s_rdConstInEmitter = IsConst(eeRecRd());
        }
    };
    struct Case {
        u32 word;
        std::vector<int> constRegs;
        const char* expected;
        bool rdConstAfter;
    } table[] = {
        {Sp(33, 5, 6, 4), {}, "regs", false}, {Sp(33, 5, 6, 4), {5}, "rs", false},
        {Sp(33, 5, 6, 4), {6}, "rt", false},  {Sp(33, 5, 6, 4), {5, 6}, "fold", true},
        {Sp(33, 0, 6, 4), {}, "rs", false},  // r0 is a constant zero
        {Sp(33, 4, 6, 4), {4}, "rs", false}, // rd = rs, still constant in the emitter
        {Sp(33, 0, 0, 4), {}, "fold", true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " " << c.expected);
        SetUp();
        for (int r : c.constRegs)
            SetConst(r, 1);
        s_called.clear();
        // A value no emitter should receive, so a 0 seen later proves that the word was passed.
        s_info = -1;
        eeRegs.code = c.word;
        eeRecompileRdRsRt(Callbacks::Fold, Callbacks::Rs, Callbacks::Rt, Callbacks::Regs,
                          RecOperandFlags::RdRsRt);
        EXPECT_EQ(c.expected, s_called);
        // A fold receives no info word and records no const bit, so these two checks apply to the
        // emitters only.
        if (s_called != "fold") {
            EXPECT_EQ(0, s_info);
            EXPECT_EQ(std::find(c.constRegs.begin(), c.constRegs.end(), 4) != c.constRegs.end(),
                      s_rdConstInEmitter);
        }
        EXPECT_EQ(c.rdConstAfter, IsConst(4));
        if (c.rdConstAfter) {
            // If the stored bit stayed set, a later flush would take the new constant for written
            // and memory would keep the old value.
            EXPECT_FALSE((eeConstRegs.stored >> 4) & 1) << "a new constant is not stored";
        }
    }
    // A compare (no rd written) with rd field 0 is still compiled.
    SetUp();
    s_called.clear();
    // RsRt is 0xC0 and lacks WritesRd, 0x10, so a zero rd field does not end the template early as
    // it would with RdRsRt.
    eeRegs.code = Sp(33, 5, 6, 0);
    eeRecompileRdRsRt(Callbacks::Fold, Callbacks::Rs, Callbacks::Rt, Callbacks::Regs,
                      RecOperandFlags::RsRt);
    EXPECT_EQ("regs", s_called);
}

// The one-source templates: nothing for a destination r0, a fold for a constant source,
// else the emitter (word 0) with the destination's const bit cleared after it.
TEST_F(EeRecArit, OneSourceTemplates) {
    static std::string s_called;
    static int s_info;
    struct Callbacks {
        static void Fold() { s_called += "fold"; }
        static void Emit(int i) {
            s_called += "emit";
            s_info = i;
        }
    };
    // srcConst and dstConst mark registers 5 and 4. The row with source r0 sets neither and still
    // folds, because r0 counts as constant by itself.
    struct Case {
        bool sa;  // eeRecompileRdRtSa (dst rd, src rt), else eeRecompileRtRsImm (rt, rs)
        u32 word; // dst 4, src 5 unless noted
        bool srcConst, dstConst;
        const char* expected;
        bool dstConstAfter;
    } table[] = {
        {false, I(9, 5, 4, 1), false, true, "emit", false},
        {false, I(9, 5, 4, 1), true, false, "fold", true},
        {false, I(9, 5, 0, 1), true, false, "", false},
        {false, I(9, 0, 4, 1), false, false, "fold", true},
        {true, R(0, 0, 5, 4, 3), false, true, "emit", false},
        {true, R(0, 0, 5, 4, 3), true, false, "fold", true},
        {true, R(0, 0, 5, 0, 3), false, false, "", false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        SetUp();
        if (c.srcConst) SetConst(5, 9);
        if (c.dstConst) SetConst(4, 9);
        s_called.clear();
        s_info = -1;
        eeRegs.code = c.word;
        u8* const start = CodeWritePtr;
        if (c.sa)
            eeRecompileRdRtSa(Callbacks::Fold, Callbacks::Emit);
        else
            eeRecompileRtRsImm(Callbacks::Fold, Callbacks::Emit);
        // The callbacks emit nothing, so any byte would come from the template. In the rows with a
        // constant destination this also shows that its pending value is dropped without a store,
        // being about to be overwritten.
        EXPECT_EQ(start, CodeWritePtr);
        EXPECT_EQ(c.expected, s_called);
        if (s_called == "emit") {
            EXPECT_EQ(0, s_info);
        }
        EXPECT_EQ(c.dstConstAfter, IsConst(4));
        if (c.dstConstAfter) {
            EXPECT_FALSE((eeConstRegs.stored >> 4) & 1);
        }
    }
}

// The destination's cached copies: written back and released (XMM), dropped unwritten
// (MMX), unless the instruction may keep rd's old value; a fold drops both first.
TEST_F(EeRecArit, TemplatesReleaseTheDestinationsCopies) {
    // An XMM copy holds 128 bits and the instruction replaces only the low 64, so dropping it
    // unwritten would lose bits 64-127. An MMX copy holds just the 64 bits that are replaced, and
    // is written back only if rd may keep its old value.
    struct Case {
        const char* name;
        bool inXmm;
        int flags;
        bool bothConst;
        bool homeGetsCopy;
    } table[] = {
        {"XMM, writes rd", true, RecOperandFlags::RdRsRt, false, true},
        {"XMM, fold", true, RecOperandFlags::RdRsRt, true, true},
        {"MMX, writes rd", false, RecOperandFlags::RdRsRt, false, false},
        {"MMX, fold", false, RecOperandFlags::RdRsRt, true, false},
        {"MMX, keeps rd", false, RecOperandFlags::RdRsKeepRd, false, true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Two constant sources send the template down its fold path, where the destination's
        // copies are released as well.
        if (c.bothConst) {
            SetConst(5, 1);
            SetConst(6, 2);
        }
        const u128 home = eeRegs.GPR.r[4];
        eeRegs.code = Sp(33, 5, 6, 4);
        Run([&] {
            // Allocating for writing marks the copy as newer than memory. The pattern loaded into
            // it next is what the home receives if the copy is written back.
            const int slot =
                c.inXmm ? hostXmmAllocGpr(4, HostMode::Write) : hostMmxAlloc(4, HostMode::Write);
            if (c.inXmm)
                xMovpsLoad(xMOVUPS, xRegisterSSE(slot), ptr[g_pattern]);
            else
                hostEmitMmLoadMem(slot, ptr[g_pattern]);
            hostXmmClearNeeded();
            hostMmxClearNeeded();
            // The callbacks are empty, so a change in the home of r4 can come only from the
            // release of its copy.
            eeRecompileRdRsRt([] {}, [](int) {}, [](int) {}, [](int) {}, c.flags);
        });
        EXPECT_EQ(-1, hostXmmCheck(4, HostXmmGpr, 0));
        EXPECT_EQ(-1, hostMmxCheck(4, 0));
        EXPECT_EQ(c.homeGetsCopy ? g_pattern[0] : home._u32[0], eeRegs.GPR.r[4]._u32[0]);
        if (c.inXmm) {
            EXPECT_EQ(g_pattern[3], eeRegs.GPR.r[4]._u32[3]) << "bits 64-127 written back";
        }
    }
}

TEST_F(EeRecArit, DeleteAndFlushOfARegister) {
    struct Case {
        const char* name;
        // keepValue decides whether the newest value survives in memory. Dropping a constant
        // leaves the home with its old contents and clears the const bit, while keeping one stores
        // it and leaves it constant.
        bool constant, inMmx, keepValue;
        bool stillConst, homeGetsValue, mmxKept;
    } table[] = {
        {"constant, keep", true, false, true, true, true, false},
        {"constant, drop", true, false, false, false, false, false},
        {"MMX, keep", false, true, true, false, true, false},
        {"MMX, drop", false, true, false, false, false, false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        SetUp();
        const u32 home = eeRegs.GPR.r[4]._u32[0];
        // The constant equals the first pattern word, so constant rows and MMX rows share one
        // expected value.
        if (c.constant) SetConst(4, g_pattern[0]);
        Run([&] {
            if (c.inMmx) hostEmitMmLoadMem(hostMmxAlloc(4, HostMode::Write), ptr[g_pattern]);
            hostMmxClearNeeded();
            eeDeleteGpr(4, c.keepValue);
        });
        EXPECT_EQ(c.stillConst, IsConst(4));
        EXPECT_EQ(c.homeGetsValue ? g_pattern[0] : home, eeRegs.GPR.r[4]._u32[0]);
        EXPECT_EQ(c.mmxKept, hostMmxCheck(4, 0) >= 0);
    }
    // A flush keeps everything and writes once.
    SetUp();
    // This value has bits in both words, so a flush that stored only the low word would be
    // noticed.
    SetConst(4, 0x1234567890ull);
    size_t first = 0, second = 0;
    Run([&] {
        first = EmittedBy([] { eeFlushGpr(4); });
        // The first flush sets the stored bit as it emits, so the second finds nothing pending
        // although none of the code has run yet.
        second = EmittedBy([] { eeFlushGpr(4); });
    });
    EXPECT_TRUE(IsConst(4));
    EXPECT_EQ(0x1234567890ull, Gpr(4));
    EXPECT_GT(first, 0u);
    EXPECT_EQ(0u, second) << "a stored constant is not stored again";
    // r0 has no value to write back, so both calls must emit nothing, even with keepValue false,
    // and its home must stay as it was.
    const u128 r0 = eeRegs.GPR.r[0];
    Run([&] {
        EXPECT_EQ(0u, EmittedBy([] {
                      eeFlushGpr(0);
                      eeDeleteGpr(0, false);
                  }));
    });
    EXPECT_EQ(0, std::memcmp(&r0, &eeRegs.GPR.r[0], 16));
}

// The caches' sync modes as the templates rely on them, for GPR copies.
TEST_F(EeRecArit, SyncModesOfGprCopies) {
    struct Case {
        bool xmm;
        int mode;
        // The two caches differ only in mode 2: the XMM copy is still written back, for the sake
        // of bits 64-127, while the MMX copy is discarded. Mode 1 is the one that keeps the copy
        // in its slot.
        bool homeWritten, stillCached;
    } table[] = {
        {true, 0, true, false},  {true, 1, true, true},  {true, 2, true, false},
        {false, 0, true, false}, {false, 1, true, true}, {false, 2, false, false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(testing::Message() << (c.xmm ? "XMM" : "MMX") << " mode " << c.mode);
        SetUp();
        const u32 home = eeRegs.GPR.r[9]._u32[0];
        Run([&] {
            if (c.xmm)
                xMovpsLoad(xMOVUPS, xRegisterSSE(hostXmmAllocGpr(9, HostMode::Write)),
                           ptr[g_pattern]);
            else
                hostEmitMmLoadMem(hostMmxAlloc(9, HostMode::Write), ptr[g_pattern]);
            if (c.xmm)
                hostXmmSyncGpr(9, c.mode);
            else
                hostMmxSyncReg(9, c.mode);
        });
        EXPECT_EQ(c.homeWritten ? g_pattern[0] : home, eeRegs.GPR.r[9]._u32[0]);
        EXPECT_EQ(c.stillCached,
                  c.xmm ? hostXmmCheck(9, HostXmmGpr, 0) >= 0 : hostMmxCheck(9, 0) >= 0);
    }
}

// ---- the transfer helpers ----

TEST_F(EeRecArit, LowWordMovesTakeTheNewestCopy) {
    // The places differ in where the newest value is: in the home, in the constant table, or in a
    // register while the home is out of date.
    enum Where { Memory, Constant, Xmm, XmmSingle, Mmx };
    for (Where where : {Memory, Constant, Xmm, XmmSingle, Mmx}) {
        for (bool toMemory : {false, true}) {
            SCOPED_TRACE(testing::Message() << where << (toMemory ? " to memory" : " to EDX"));
            SetUp();
            u32 expected = eeRegs.GPR.r[10]._u32[0];
            if (where == Constant) {
                // The two halves differ and the home is left alone, so reading the high word or
                // memory by mistake gives another result.
                SetConst(10, 0x5555AAAA77778888ull);
                expected = 0x77778888;
            }
            // Compared after the run to show that a move only reads: neither a pending constant
            // nor a newer copy may reach the home as a side effect.
            const u128 home = eeRegs.GPR.r[10];
            g_out[0] = 0;
            size_t bytes = 0;
            Run([&] {
                if (where == Xmm || where == XmmSingle) {
                    const int s = hostXmmAllocGpr(10, HostMode::Write);
                    xMovpsLoad(xMOVUPS, xRegisterSSE(s), ptr[g_pattern]);
                    hostXmmSingle[s] = where == XmmSingle;
                }
                if (where == Mmx)
                    hostEmitMmLoadMem(hostMmxAlloc(10, HostMode::Write), ptr[g_pattern]);
                hostXmmClearNeeded();
                hostMmxClearNeeded();
                bytes = EmittedBy([&] {
                    if (toMemory) {
                        eeStoreGprLowToMem(10, ptr32[g_out]);
                    } else {
                        eeMoveGprLowToHostReg(10, edx.Id);
                        // EDX is copied to memory so that both directions end in the same check.
                        // This store adds to the byte count, which is why the count is checked
                        // only for moves to memory.
                        xMovRegToMem(ptr32[g_out], edx);
                    }
                });
                hostXmmClearNeeded();
                hostMmxClearNeeded();
            });
            if (where != Memory && where != Constant) expected = g_pattern[0];
            EXPECT_EQ(expected, g_out[0]);
            EXPECT_EQ(0, std::memcmp(&home, &eeRegs.GPR.r[10], 16)) << "the copies stay";
            if (where == Constant) {
                EXPECT_FALSE((eeConstRegs.stored >> 10) & 1);
                if (toMemory) {
                    // Two bytes of opcode and addressing, four of address and four of immediate. A
                    // sequence through a register would also overwrite that register.
                    EXPECT_EQ(10u, bytes) << "one immediate store";
                }
            }
            if (where == Mmx) {
                EXPECT_EQ(1, hostMmxUsed);
            }
        }
    }
}

// The state is false on purpose: both caches claim a copy of r0 and its const bit is cleared. The
// helper has to test for r0 before it looks at any of them. The bytes 31 C0 are xor eax,eax.
TEST_F(EeRecArit, LowWordOfR0IsAnXorWhateverTheCachesHold) {
    hostXmmSlots[0] = HostXmmSlot{1, 0, HostXmmGpr, HostMode::Read | HostMode::Write, 0, 0, 1};
    hostMmxSlots[0] = HostMmxSlot{1, 0, HostMode::Read | HostMode::Write, 0, 1};
    eeConstRegs.isConst = 0;
    const EmitterTest::Bytes code = EmitterTest::Emit([] { eeMoveGprLowToHostReg(0, eax.Id); });
    EXPECT_EQ((EmitterTest::Bytes{0x31, 0xC0}), code) << EmitterTest::Hex(code);
}

// HI and LO are never constant: the const mask has bits for GPRs only.
TEST_F(EeRecArit, LowWordOfHiAndLoComesFromTheirHomes) {
    for (int reg : {32, 33}) {
        SCOPED_TRACE(reg);
        SetUp();
        // x86 takes a 32-bit shift count modulo 32, so without a range check HI (32) would land on
        // the bit of r0 and LO (33) on the bit of r1. With r1 constant, LO would then wrongly read
        // 0x11.
        SetConst(1, 0x11);
        g_out[0] = 0;
        Run([&] {
            eeMoveGprLowToHostReg(reg, eax.Id);
            xMovRegToMem(ptr32[g_out], eax);
        });
        EXPECT_EQ(reg == 32 ? eeRegs.HI._u32[0] : eeRegs.LO._u32[0], g_out[0]);
    }
}

TEST_F(EeRecArit, ReleaseBeforeASplitWritesEverythingBack) {
    // Sets up one value of each kind before the split: a pending constant, a GPR copy in XMM, an
    // FPR copy in XMM and HI in MMX. None of them is in its home yet.
    SetConst(5, 0x0102030405060708ull);
    int gprSlot = -1, fprSlot = -1, mm = -1;
    Run([&] {
        gprSlot = hostXmmAllocGpr(6, HostMode::Write);
        xMovpsLoad(xMOVUPS, xRegisterSSE(gprSlot), ptr[g_pattern]);
        fprSlot = hostXmmAllocFpr(-1, 3, HostMode::Write);
        xMovpsLoad(xMOVUPS, xRegisterSSE(fprSlot), ptr[g_pattern]);
        mm = hostMmxAlloc(HostMmxHi, HostMode::Write);
        hostEmitMmLoadMem(mm, ptr[g_pattern]);
        hostXmmClearNeeded();
        hostMmxClearNeeded();
        eeReleaseDeadRegs();
    });
    EXPECT_EQ(0x0102030405060708ull, Gpr(5));
    // Storing a constant does not end it, so code compiled after the split may still use the
    // value.
    EXPECT_TRUE(IsConst(5)) << "stored, still constant";
    EXPECT_EQ(g_pattern[0], eeRegs.GPR.r[6]._u32[0]);
    // The last word shows that all 128 bits of the XMM copy were written, not just the half that
    // the integer instructions use.
    EXPECT_EQ(g_pattern[3], eeRegs.GPR.r[6]._u32[3]);
    EXPECT_EQ(g_pattern[1], eeRegs.HI._u32[1]);
    EXPECT_EQ(g_pattern[0], fpuRegs.fpr[3].UL);
    EXPECT_TRUE(hostXmmSlots[gprSlot].inUse) << "GPR copies are kept";
    EXPECT_TRUE(hostMmxSlots[mm].inUse);
    EXPECT_FALSE(hostXmmSlots[fprSlot].inUse) << "anything else leaves the XMM cache";
}

// ---- the SA moves ----

TEST_F(EeRecArit, SaMovesFromEveryPlace) {
    enum Where { Memory, Constant, Xmm, Mmx };
    // MTSAB keeps four bits of the XOR: 0x13 ^ 0x05 is 0x16, which leaves 6. MTSAH keeps three and
    // doubles them: 0xF ^ 8 is 7, which gives 14. MTSA masks with 15, so 0x1234567F gives 0xF.
    struct Case {
        const char* name;
        u32 word;
        u32 rs;
        u32 expected;
    } table[] = {
        {"MTSAB 0x13 ^ 0x05", I(1, 5, 24, 0x05), 0x13, 6},
        {"MTSAB high bits ignored", I(1, 5, 24, 0xFFF0), 0xFFFFFFF3, 3},
        {"MTSAH 3 ^ 1", I(1, 5, 25, 1), 3, 4},
        {"MTSAH 7 ^ 8", I(1, 5, 25, 8), 0xF, 14},
        {"MTSA", Sp(41, 5, 0, 0), 0x1234567F, 0xF},
    };
    for (const Case& c : table) {
        for (Where where : {Memory, Constant, Xmm, Mmx}) {
            SCOPED_TRACE(testing::Message() << c.name << " from " << where);
            SetUp();
            // The cached cases load this word into their copy, so the pattern has to carry the
            // row's operand.
            g_pattern[0] = c.rs;
            // The bits above the low word are noise: the result depends on the low word of rs
            // alone.
            SetGpr(5, c.rs | 0xABCD000000000000ull);
            if (where == Constant) SetConst(5, Gpr(5));
            if (where == Xmm || where == Mmx) SetGpr(5, 0); // stale home
            // None of the rows expects this value, so an instruction that fails to write SA, or
            // only ORs into it, is caught.
            eeRegs.sa = 0xFFFF;
            Run([&] {
                if (where == Xmm)
                    xMovpsLoad(xMOVUPS, xRegisterSSE(hostXmmAllocGpr(5, HostMode::Write)),
                               ptr[g_pattern]);
                if (where == Mmx)
                    hostEmitMmLoadMem(hostMmxAlloc(5, HostMode::Write), ptr[g_pattern]);
                hostXmmClearNeeded();
                hostMmxClearNeeded();
                Compile(c.word);
            });
            EXPECT_EQ(c.expected, eeRegs.sa);
        }
    }
    // Later tests expect four different pattern words, so the first one is put back.
    g_pattern[0] = 0x11111111;
}

// A constant register may also have a loaded copy (the caches store the constant and keep
// it): MFSA into that copy must end the constant, or the old value would still be read.
TEST_F(EeRecArit, MfsaIntoTheCopyOfAConstantEndsTheConstant) {
    for (bool xmm : {true, false}) {
        SCOPED_TRACE(xmm ? "XMM" : "MMX");
        SetUp();
        eeRegs.sa = 9;
        // The allocation below caches r4 while its const bit stays set, so both the table and the
        // copy can answer for the register. The constant 0x77 and the new value 9 tell which one
        // did.
        SetConst(4, 0x77);
        g_out[0] = 0;
        Run([&] {
            if (xmm)
                hostXmmAllocGpr(4, HostMode::Read);
            else
                hostMmxAlloc(4, HostMode::Read);
            hostXmmClearNeeded();
            hostMmxClearNeeded();
            Compile(R(40, 0, 0, 4, 0));
            eeMoveGprLowToHostReg(4, eax.Id);
            xMovRegToMem(ptr32[g_out], eax);
            // Freeing the slots writes the changed copy back, which is what makes the check of the
            // home below meaningful.
            hostXmmFreeAll();
            hostMmxFreeAll();
        });
        EXPECT_FALSE(IsConst(4));
        EXPECT_EQ(9u, g_out[0]);
        EXPECT_EQ(9u, Gpr(4));
    }
}

TEST_F(EeRecArit, MfsaIntoEveryPlaceKeepsTheUpperBits) {
    enum Where { Memory, Constant, Xmm, Mmx };
    for (Where where : {Memory, Constant, Xmm, Mmx}) {
        SCOPED_TRACE(where);
        SetUp();
        // Bit 31 is set so that sign extension would show: MFSA has to leave the high word 0, not
        // 0xFFFFFFFF.
        eeRegs.sa = 0x8000000D;
        if (where == Constant) SetConst(4, 0x77);
        const u128 home = eeRegs.GPR.r[4];
        size_t bytes = 0;
        u32 staleLow = 0;
        Run([&] {
            // The copy gets contents that differ from the home, so the upper words found later
            // tell whether they came from the copy or from memory.
            if (where == Xmm)
                xMovpsLoad(xMOVUPS, xRegisterSSE(hostXmmAllocGpr(4, HostMode::Read)),
                           ptr[g_pattern]);
            if (where == Mmx) hostEmitMmLoadMem(hostMmxAlloc(4, HostMode::Read), ptr[g_pattern]);
            hostXmmClearNeeded();
            hostMmxClearNeeded();
            bytes = EmittedBy([&] { Compile(R(40, 0, 0, 4, 0)); });
            hostXmmClearNeeded();
            hostMmxClearNeeded();
            // What memory holds before the copy goes home.
            xMovMemToReg(eax, ptr32[&eeRegs.GPR.r[4]._u32[0]]);
            // Reads the home at run time, after MFSA but before the slots are freed. The address
            // of a local works because the code runs while this test is still active.
            xMovRegToMem(ptr32[&staleLow], eax);
            hostXmmFreeAll();
            hostMmxFreeAll();
        });
        EXPECT_GT(bytes, 0u);
        EXPECT_FALSE(IsConst(4));
        EXPECT_EQ(0x000000008000000Dull, Gpr(4));
        // With an XMM copy, bits 64-127 come from the copy when it is written back. In the other
        // places they never leave memory and must equal the earlier home.
        if (where == Xmm) {
            EXPECT_EQ(g_pattern[2], eeRegs.GPR.r[4]._u32[2]);
            EXPECT_EQ(g_pattern[3], eeRegs.GPR.r[4]._u32[3]);
        } else {
            EXPECT_EQ(home._u64[1], GprUpper(4));
        }
        if (where == Mmx) {
            EXPECT_EQ(home._u32[0], staleLow) << "memory stays stale until the write-back";
        }
    }
    SetUp();
    EXPECT_EQ(0u, Compile(R(40, 0, 0, 0, 0))) << "MFSA r0";
}

} // namespace
