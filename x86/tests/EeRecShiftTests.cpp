// The shifts, LUI, HI/LO moves, conditional moves and the scalar multiply, divide and
// multiply-add instructions, compiled one at a time outside a block and run on the host
// against the real EeCoreRegs: the edge values with the sources constant or in memory,
// operands left dirty in XMM and MMX copies, and which halves of HI, LO and rd survive.

#include "EeRecInstructionTest.h"

#include "HostRegHomes.h"
#include "iR5900.h"
#include "iR5900Templates.h"

#include "EeTestMachine.h"

namespace {

using namespace EeAsm;

const u32 kHi = 32, kLo = 33;

u128& Reg(int r) {
    return r == kHi ? eeRegs.HI : r == kLo ? eeRegs.LO : eeRegs.GPR.r[r];
}
void SetConst(int r, u64 v) {
    eeConstRegs.isConst |= 1u << r;
    eeConstRegs.stored &= ~(1u << r);
    eeConstRegs.values[r].UD[0] = v;
}
bool IsConst(int r) {
    return (eeConstRegs.isConst >> r) & 1;
}
u32 MmiWord(u32 funct, u32 rs, u32 rt, u32 rd) {
    return (28u << 26) | (rs << 21) | (rt << 16) | (rd << 11) | funct;
}

// One buffer per cached copy: the loads run after every value is written.
__aligned16 u64 g_cached[8][2];
int g_cachedUsed = 0;

class EeRecShift : public EeRecInstructionTest {
protected:
    void SetUp() override {
        EeRecInstructionTest::SetUp();
        g_cachedUsed = 0;
        for (int r = 1; r < 34; ++r) {
            Reg(r)._u64[0] = 0x0101010101010101ull * r;
            Reg(r)._u64[1] = ~(0x0101010101010101ull * r);
        }
    }

    // Compiles w through its record's routine and returns the bytes emitted.
    size_t Compile(u32 w) {
        eeRegs.code = w;
        void (*routine)() = eeDecodeLeaf().recompile;
        EXPECT_NE(nullptr, routine) << std::hex << w;
        eeRegs.code = w;
        return EmittedBy([&] {
            if (routine) routine();
        });
    }

    // Compiles and runs w; every cached copy and constant reaches memory afterwards.
    size_t CompileAndRun(u32 w, const std::function<void()>& before = {}) {
        size_t bytes = 0;
        Run([&] {
            if (before) before();
            hostXmmClearNeeded();
            hostMmxClearNeeded();
            bytes = Compile(w);
            hostXmmFlushAll();
            hostMmxFlushAll();
        });
        for (int r = 1; r < 32; ++r)
            if (IsConst(r)) Reg(r)._u64[0] = eeConstRegs.values[r].UD[0];
        return bytes;
    }

    // reg's low 64 bits made v in a written MMX slot (memory keeps the old value).
    static void InMmx(int reg, u64 v) {
        u64* const buf = g_cached[g_cachedUsed++];
        buf[0] = v;
        hostEmitMmLoadMem(hostMmxAlloc(reg, HostMode::Write), ptr[buf]);
    }
    // reg's 128 bits made (lo, hi) in a written XMM slot.
    static void InXmm(int reg, u64 lo, u64 hi) {
        u64* const buf = g_cached[g_cachedUsed++];
        buf[0] = lo;
        buf[1] = hi;
        xMovpsLoad(xMOVUPS, xRegisterSSE(hostXmmAllocGpr(reg, HostMode::Write)), ptr[buf]);
    }
};

// ---- shifts and conditional moves on edge values ----

TEST_F(EeRecShift, EdgeValuesConstantAndInMemory) {
    const int rs = 5, rt = 6, rd = 4;
    struct Row {
        const char* name;
        u32 word;
        u64 rsValue, rtValue, expected;
    } table[] = {
        {"SRL by 0 sign-extends", R(2, 0, rt, rd, 0), 0, 0x80000000ull, 0xFFFFFFFF80000000ull},
        {"SLL by 31", R(0, 0, rt, rd, 31), 0, 1, 0xFFFFFFFF80000000ull},
        {"SRA by 4", R(3, 0, rt, rd, 4), 0, 0x80000000ull, 0xFFFFFFFFF8000000ull},
        {"SLLV by 33 shifts by 1", R(4, rs, rt, rd), 33, 1, 2},
        {"SRAV by 31", R(7, rs, rt, rd), 31, 0x80000000ull, ~0ull},
        {"SRLV by 0 of a negative word", R(6, rs, rt, rd), 0, 0xFFFFFFFF, ~0ull},
        {"DSLLV by 65 shifts by 1", R(20, rs, rt, rd), 65, 1, 2},
        {"DSLLV by 32", R(20, rs, rt, rd), 32, 0x80000001ull, 0x8000000100000000ull},
        {"DSRAV by 40", R(23, rs, rt, rd), 40, 0x8000000000000000ull, 0xFFFFFFFFFF800000ull},
        {"DSRAV by 0 keeps rt", R(23, rs, rt, rd), 0, 0x8000000000000001ull, 0x8000000000000001ull},
        {"DSRAV by 63", R(23, rs, rt, rd), 63, 0x8000000000000000ull, ~0ull},
        {"DSRLV by 33", R(22, rs, rt, rd), 33, 0x8000000000000000ull, 0x40000000},
        {"DSRLV by 31", R(22, rs, rt, rd), 31, 0x0000000180000000ull, 3},
        {"DSRA by 4", R(59, 0, rt, rd, 4), 0, 0x8000000000000000ull, 0xF800000000000000ull},
        {"DSRL by 4", R(58, 0, rt, rd, 4), 0, 0x8000000000000000ull, 0x0800000000000000ull},
        {"DSRA by 0", R(59, 0, rt, rd, 0), 0, 0x8000000000000000ull, 0x8000000000000000ull},
        {"DSLL by 1 carries into the high word", R(56, 0, rt, rd, 1), 0, 0x80000000ull,
         0x100000000ull},
        {"DSLL32 by 31", R(60, 0, rt, rd, 31), 0, 3, 0x8000000000000000ull},
        {"DSRL32 by 0", R(62, 0, rt, rd, 0), 0, 0x1234567887654321ull, 0x12345678},
        {"DSRA32 by 31", R(63, 0, rt, rd, 31), 0, 0x8000000000000000ull, ~0ull},
        {"MOVN on rt 5 copies", R(11, rs, rt, rd), 0x1122334455667788ull, 5, 0x1122334455667788ull},
        {"MOVZ on a high-word rt keeps rd", R(10, rs, rt, rd), 1, 0x100000000ull,
         0x0404040404040404ull},
        {"MOVZ on rt 0 copies", R(10, rs, rt, rd), 0x8000000000000000ull, 0, 0x8000000000000000ull},
    };
    for (const Row& row : table) {
        for (int placement = 0; placement < 4; ++placement) { // bit 0 rs const, bit 1 rt const
            SCOPED_TRACE(testing::Message() << row.name << ", placement " << placement);
            SetUp();
            Reg(rs)._u64[0] = row.rsValue;
            Reg(rt)._u64[0] = row.rtValue;
            if (placement & 1) SetConst(rs, row.rsValue);
            if (placement & 2) SetConst(rt, row.rtValue);
            const u64 upper = Reg(rd)._u64[1];
            CompileAndRun(row.word);
            EXPECT_EQ(row.expected, Reg(rd)._u64[0]);
            EXPECT_EQ(upper, Reg(rd)._u64[1]) << "bits 64-127";
        }
    }
}

TEST_F(EeRecShift, ConstantFormsEmitNothingOrTheImmediateForm) {
    // A constant rt folds; SLL r0 and a shift into r0 emit nothing.
    SetConst(6, 0x80000000ull);
    EXPECT_EQ(0u, CompileAndRun(R(2, 0, 6, 4, 0)));
    EXPECT_TRUE(IsConst(4));
    EXPECT_EQ(0xFFFFFFFF80000000ull, eeConstRegs.values[4].UD[0]);
    SetUp();
    EXPECT_EQ(0u, CompileAndRun(R(0, 0, 0, 0, 0)));
    EXPECT_EQ(0u, CompileAndRun(R(23, 5, 6, 0)));
    // DSRAV by a constant 40 is the DSRA32 by 8.
    SetUp();
    SetConst(5, 40);
    eeRegs.code = R(23, 5, 6, 4);
    size_t dsrav = 0, dsra32 = 0;
    Run([&] {
        dsrav = Compile(R(23, 5, 6, 4));
        dsra32 = Compile(R(63, 0, 6, 4, 8));
    });
    EXPECT_EQ(dsra32, dsrav);
}

TEST_F(EeRecShift, ConditionalMovesSettledAtCompileTime) {
    // rt constant 5: MOVZ emits nothing and rd keeps its constant.
    SetConst(6, 5);
    SetConst(4, 77);
    EXPECT_EQ(0u, CompileAndRun(R(10, 5, 6, 4)));
    EXPECT_TRUE(IsConst(4));
    EXPECT_EQ(77u, eeConstRegs.values[4].UD[0]);
    // MOVN with the same rt and a constant rs folds.
    SetUp();
    SetConst(6, 5);
    SetConst(5, 0x99);
    EXPECT_EQ(0u, CompileAndRun(R(11, 5, 6, 4)));
    EXPECT_EQ(0x99u, eeConstRegs.values[4].UD[0]);
    // MOVZ rd, rd, rt.
    SetUp();
    EXPECT_EQ(0u, CompileAndRun(R(10, 4, 6, 4)));
    // A constant rd with an unknown rt reaches memory first and is not constant after:
    // rt is not zero, so MOVZ leaves rd at its old (constant) value.
    SetUp();
    SetConst(4, 0x5555);
    Reg(6)._u64[0] = 1;
    Run([&] { Compile(R(10, 5, 6, 4)); });
    EXPECT_FALSE(IsConst(4));
    EXPECT_EQ(0x5555u, Reg(4)._u64[0]);
}

// ---- LUI and the HI/LO moves ----

TEST_F(EeRecShift, LuiIsAConstantAndKeepsAnXmmUpperHalf) {
    EXPECT_EQ(0u, CompileAndRun(I(15, 0, 5, 0x8000)));
    EXPECT_TRUE(IsConst(5));
    EXPECT_EQ(0xFFFFFFFF80000000ull, eeConstRegs.values[5].UD[0]);
    EXPECT_EQ(0u, CompileAndRun(I(15, 0, 0, 0x1234)));
    EXPECT_EQ(0u, Reg(0)._u64[0]);
    SetUp();
    CompileAndRun(I(15, 0, 5, 1), [] { InXmm(5, 1, 0xABCDEF0012345678ull); });
    EXPECT_EQ(0x10000u, Reg(5)._u64[0]);
    EXPECT_EQ(0xABCDEF0012345678ull, Reg(5)._u64[1]) << "the XMM copy's upper half";
}

// Where the source and the destination live: memory, a dirty XMM copy, a dirty MMX copy.
enum Where { Memory, Xmm, Mmx };
const char* const kWhere[] = {"memory", "XMM", "MMX"};

TEST_F(EeRecShift, HiLoMovesKeepTheHalvesTheyDoNotWrite) {
    struct Row {
        const char* name;
        u32 word;
        int src, dst;
        bool upperSrc, upperDst;
    } table[] = {
        {"MFHI", R(16, 0, 0, 4), (int)kHi, 4, false, false},
        {"MFLO", R(18, 0, 0, 4), (int)kLo, 4, false, false},
        {"MFHI1", MmiWord(0x10, 0, 0, 4), (int)kHi, 4, true, false},
        {"MFLO1", MmiWord(0x12, 0, 0, 4), (int)kLo, 4, true, false},
        {"MTHI", R(17, 5, 0, 0), 5, (int)kHi, false, false},
        {"MTLO", R(19, 5, 0, 0), 5, (int)kLo, false, false},
        {"MTHI1", MmiWord(0x11, 5, 0, 0), 5, (int)kHi, false, true},
        {"MTLO1", MmiWord(0x13, 5, 0, 0), 5, (int)kLo, false, true},
    };
    const u64 srcLo = 0x1111222233334444ull, srcHi = 0x5555666677778888ull;
    const u64 dstLo = 0x9999AAAABBBBCCCCull, dstHi = 0xDDDDEEEEFFFF0000ull;
    for (const Row& row : table) {
        for (int s : {Memory, Xmm, Mmx}) {
            for (int d : {Memory, Xmm, Mmx}) {
                if (s == Mmx && row.upperSrc) continue; // an MMX copy holds no upper half
                SCOPED_TRACE(testing::Message() << row.name << ", source in " << kWhere[s]
                                                << ", destination in " << kWhere[d]);
                SetUp();
                Reg(row.src)._u64[1] = srcHi;
                Reg(row.dst)._u64[1] = dstHi;
                if (s == Memory) Reg(row.src)._u64[0] = srcLo;
                if (d == Memory) Reg(row.dst)._u64[0] = dstLo;
                CompileAndRun(row.word, [&] {
                    if (s == Xmm) InXmm(row.src, srcLo, srcHi);
                    if (s == Mmx) InMmx(row.src, srcLo);
                    if (d == Xmm) InXmm(row.dst, dstLo, dstHi);
                    if (d == Mmx) InMmx(row.dst, dstLo);
                });
                const u64 moved = row.upperSrc ? srcHi : srcLo;
                EXPECT_EQ(row.upperDst ? dstLo : moved, Reg(row.dst)._u64[0]) << "words 0-1";
                EXPECT_EQ(row.upperDst ? moved : dstHi, Reg(row.dst)._u64[1]) << "words 2-3";
                EXPECT_EQ(srcLo, Reg(row.src)._u64[0]) << "the source";
            }
        }
    }
}

TEST_F(EeRecShift, MoveFromHiLoIntoR0AndMoveOfAConstant) {
    EXPECT_EQ(0u, CompileAndRun(R(18, 0, 0, 0)));
    SetUp();
    CompileAndRun(R(19, 0, 0, 0)); // MTLO r0
    EXPECT_EQ(0u, Reg(kLo)._u64[0]);
    SetUp();
    SetConst(5, 0x8000000000000001ull);
    const u64 hiUpper = Reg(kHi)._u64[0];
    CompileAndRun(MmiWord(0x11, 5, 0, 0)); // MTHI1
    EXPECT_EQ(0x8000000000000001ull, Reg(kHi)._u64[1]);
    EXPECT_EQ(hiUpper, Reg(kHi)._u64[0]);
}

// ---- multiply, divide, multiply-add ----

TEST_F(EeRecShift, MultiplyDivideEdgesFoldedAndAtRunTime) {
    const int rs = 5, rt = 6, rd = 4;
    struct Row {
        const char* name;
        u32 word;
        u64 rsValue, rtValue, hiIn, loIn;
        u64 lo, hi;
        bool writesRd;
        int half;
    } table[] = {
        {"DIV 0x80000000 / -1", R(26, rs, rt, 0), 0x80000000ull, ~0ull, 0, 0, 0xFFFFFFFF80000000ull,
         0, false, 0},
        {"DIV 7 / -2", R(26, rs, rt, 0), 7, ~1ull, 0, 0, (u64)-3, 1, false, 0},
        {"DIV -7 / 2", R(26, rs, rt, 0), (u64)-7, 2, 0, 0, (u64)-3, (u64)-1, false, 0},
        {"DIV 5 / 0", R(26, rs, rt, 0), 5, 0, 0, 0, ~0ull, 5, false, 0},
        {"DIV -5 / 0", R(26, rs, rt, 0), (u64)-5, 0, 0, 0, 1, (u64)-5, false, 0},
        {"DIVU 5 / 0", R(27, rs, rt, 0), 5, 0, 0, 0, ~0ull, 5, false, 0},
        {"DIVU 0xFFFFFFFF / 2", R(27, rs, rt, 0), 0xFFFFFFFF, 2, 0, 0, 0x7FFFFFFF, 1, false, 0},
        {"DIV looks at the low words only", R(26, rs, rt, 0), 0x100000009ull, 0x100000002ull, 0, 0,
         4, 1, false, 0},
        {"MULT -2 x 3", R(24, rs, rt, rd), (u64)-2, 3, 0, 0, (u64)-6, ~0ull, true, 0},
        {"MULTU 0xFFFFFFFF squared", R(25, rs, rt, rd), 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 1,
         0xFFFFFFFFFFFFFFFEull, true, 0},
        {"MULT1 -2 x 3", MmiWord(0x18, rs, rt, rd), (u64)-2, 3, 0, 0, (u64)-6, ~0ull, true, 1},
        {"MULTU1", MmiWord(0x19, rs, rt, rd), 0x80000000, 4, 0, 0, 0, 2, true, 1},
        {"DIV1 -5 / 0", MmiWord(0x1A, rs, rt, 0), (u64)-5, 0, 0, 0, 1, (u64)-5, false, 1},
        {"DIVU1 9 / 4", MmiWord(0x1B, rs, rt, 0), 9, 4, 0, 0, 2, 1, false, 1},
        {"MADDU carries into HI", MmiWord(0x01, rs, rt, rd), 1, 1, 0, 0xFFFFFFFF, 0, 1, true, 0},
        {"MADD -1 x 1 + 0", MmiWord(0x00, rs, rt, rd), ~0ull, 1, 0, 0, ~0ull, ~0ull, true, 0},
        {"MADD1 borrows", MmiWord(0x20, rs, rt, rd), ~0ull, 1, 1, 0, ~0ull, 0, true, 1},
        {"MADDU1 0xFFFFFFFF x 0xFFFFFFFF + 1", MmiWord(0x21, rs, rt, rd), 0xFFFFFFFF, 0xFFFFFFFF, 0,
         1, 2, 0xFFFFFFFFFFFFFFFEull, true, 1},
    };
    for (const Row& row : table) {
        for (int placement = 0; placement < 4; ++placement) {
            SCOPED_TRACE(testing::Message() << row.name << ", placement " << placement);
            SetUp();
            Reg(rs)._u64[0] = row.rsValue;
            Reg(rt)._u64[0] = row.rtValue;
            if (placement & 1) SetConst(rs, row.rsValue);
            if (placement & 2) SetConst(rt, row.rtValue);
            Reg(kHi)._u64[row.half] = row.hiIn;
            Reg(kLo)._u64[row.half] = row.loIn;
            const u128 hi = Reg(kHi), lo = Reg(kLo), rdBefore = Reg(rd);
            CompileAndRun(row.word);
            EXPECT_EQ(row.lo, Reg(kLo)._u64[row.half]) << "LO";
            EXPECT_EQ(row.hi, Reg(kHi)._u64[row.half]) << "HI";
            EXPECT_EQ(lo._u64[1 - row.half], Reg(kLo)._u64[1 - row.half]) << "LO's other half";
            EXPECT_EQ(hi._u64[1 - row.half], Reg(kHi)._u64[1 - row.half]) << "HI's other half";
            EXPECT_EQ(row.writesRd ? row.lo : rdBefore._u64[0], Reg(rd)._u64[0]) << "rd";
            EXPECT_EQ(rdBefore._u64[1], Reg(rd)._u64[1]) << "rd's words 2-3";
        }
    }
}

// HI and LO left dirty in XMM or MMX slots (by an MMI instruction or a move), and a source
// left dirty in XMM whose memory copy is stale: the pipeline-1 forms keep words 0-1, the
// accumulating forms read the cached value, the sources come from the newest copy.
TEST_F(EeRecShift, MultiplyDivideWithCachedOperands) {
    struct Row {
        const char* name;
        u32 word;
        int half;
        bool accumulates;
    } table[] = {
        {"MULT", R(24, 5, 6, 4), 0, false},          {"DIV", R(26, 5, 6, 0), 0, false},
        {"MULT1", MmiWord(0x18, 5, 6, 4), 1, false}, {"DIV1", MmiWord(0x1A, 5, 6, 0), 1, false},
        {"MADD", MmiWord(0x00, 5, 6, 4), 0, true},   {"MADDU1", MmiWord(0x21, 5, 6, 4), 1, true},
    };
    const u64 cachedLo[2] = {0x0000000000000010ull, 0x0000000000000020ull};
    const u64 cachedHi[2] = {0x0000000000000001ull, 0x0000000000000002ull};
    for (const Row& row : table) {
        for (int where : {Xmm, Mmx}) {
            SCOPED_TRACE(testing::Message() << row.name << ", HI and LO in " << kWhere[where]);
            SetUp();
            Reg(5)._u64[0] = 0xDEAD; // stale: rs's newest value is 12, in XMM
            Reg(6)._u64[0] = 3;
            Reg(kLo)._u64[1] = cachedLo[1];
            Reg(kHi)._u64[1] = cachedHi[1];
            CompileAndRun(row.word, [&] {
                InXmm(5, 12, 0);
                if (where == Xmm) {
                    InXmm(kLo, cachedLo[0], cachedLo[1]);
                    InXmm(kHi, cachedHi[0], cachedHi[1]);
                } else {
                    InMmx(kLo, cachedLo[0]);
                    InMmx(kHi, cachedHi[0]);
                }
            });
            const bool isDiv = ((row.word & 63) | 1) == 27 || ((row.word & 63) | 1) == 0x1B;
            const u64 acc = row.accumulates ? (cachedHi[row.half] << 32) | cachedLo[row.half] : 0;
            const u64 value = isDiv ? 4 : acc + 36;
            EXPECT_EQ(isDiv ? 4 : (u64)(u32)value, Reg(kLo)._u64[row.half]) << "LO";
            EXPECT_EQ(isDiv ? 0 : (value >> 32), Reg(kHi)._u64[row.half]) << "HI";
            EXPECT_EQ(cachedLo[1 - row.half], Reg(kLo)._u64[1 - row.half]) << "LO's other half";
            EXPECT_EQ(cachedHi[1 - row.half], Reg(kHi)._u64[1 - row.half]) << "HI's other half";
            EXPECT_EQ(12u, Reg(5)._u64[0]);
        }
    }
}

} // namespace
