// The shifts, LUI, HI/LO moves, conditional moves and the scalar multiply, divide and
// multiply-add instructions, compiled one at a time outside a block and run on the host
// against the real EeCoreRegs: the edge values with the sources constant or in memory,
// operands left dirty in XMM and MMX copies, and which halves of HI, LO and rd survive.

#include "EeRecInstructionTest.h"
#include "EeRecTestSupport.h"

#include "HostRegHomes.h"
#include "iR5900.h"
#include "iR5900Templates.h"

#include "EeTestMachine.h"
#include "EmitterTestSupport.h"

#include <string>
#include <vector>

namespace {

using namespace EeAsm;

// HI and LO take the register numbers just past the 32 GPRs, and the same numbers serve in the
// slot caches and in gprUsage, so one helper or table row can name a GPR, HI or LO alike.
const u32 kHi = 32, kLo = 33;

// Returns a reference to the home in memory only. A newer copy in a host slot or in eeConstRegs
// shows here after it has been flushed, which is what CompileAndRun does before the tests read it.
u128& Reg(int r) {
    return r == kHi ? eeRegs.HI : r == kLo ? eeRegs.LO : eeRegs.GPR.r[r];
}
// Tells the recompiler that r is known without touching memory: the stored bit is cleared, so the
// home counts as out of date. Only bits 0-63 can be constant; bits 64-127 stay in memory or in an
// XMM slot. r must be a GPR below 32, since the masks have one bit each.
void SetConst(int r, u64 v) {
    eeConstRegs.isConst |= 1u << r;
    eeConstRegs.stored &= ~(1u << r);
    eeConstRegs.values[r].UD[0] = v;
}
bool IsConst(int r) {
    return (eeConstRegs.isConst >> r) & 1;
}
// Major opcode 28 with the sa field left 0. The pipeline-1 instructions and the multiply-adds are
// selected by funct alone; PADDW, funct 8, also relies on the zero in bits 6-10.
u32 MmiWord(u32 funct, u32 rs, u32 rt, u32 rd) {
    return (28u << 26) | (rs << 21) | (rt << 16) | (rd << 11) | funct;
}

// Where the source and the destination live: memory, a dirty XMM copy, a dirty MMX copy.
enum Where { Memory, Xmm, Mmx };
// Indexed by Where, so the order must follow the enumerators.
const char* const kWhere[] = {"memory", "XMM", "MMX"};

// Where the caches hold reg now; written tells whether that copy is newer than memory.
Where CachedIn(int reg, bool* written = nullptr) {
    // The type is compared as well as the number, because a slot can hold something other than a
    // GPR under the same number. XMM slots are searched first, so a register found there is
    // reported as Xmm whatever the MMX slots hold.
    for (const HostXmmSlot& x : hostXmmSlots)
        if (x.inUse && x.type == HostXmmGpr && x.reg == reg) {
            if (written) *written = (x.mode & HostMode::Write) != 0;
            return Xmm;
        }
    for (const HostMmxSlot& m : hostMmxSlots)
        if (m.inUse && m.reg == reg) {
            if (written) *written = (m.mode & HostMode::Write) != 0;
            return Mmx;
        }
    // This also covers a register known only as a constant, since eeConstRegs is not looked at.
    // written is left as the caller set it in this case.
    return Memory;
}

// The host disassembler's text of each piece of code, in one run of it.
std::vector<std::string> Texts(const std::vector<std::vector<u8>>& codes) {
    // Result i belongs to code i, which lets the callers match the texts to their table rows by
    // index. Assemble is off because the bytes are already there and only their text is wanted.
    std::vector<EmitterTest::OracleCase> cases(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        cases[i].Name = "code";
        cases[i].Assemble = false;
        cases[i].Code = codes[i];
    }
    std::vector<std::string> texts = EmitterTest::Disassemble(cases);
    // The operand size words are dropped so that the forms in the tables can be written as "movq
    // ds:" or "mov ds:".
    for (std::string& t : texts)
        t = EmitterTest::StripPtrSizes(t);
    return texts;
}

using EeRecTest::Count;

// The recompiler's constant buffer, which the folded multiplies and divides load from,
// lives with the recompiler's allocation in the EE memory reserve.
const auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new EeRecTest::MemoryEnvironment);

// One buffer per cached copy: the loads run after every value is written.
__aligned16 u64 g_cached[8][2];
// Index of the next free buffer. A buffer cannot be reused within one run, because the emitted
// load reads it only when the code executes, after later calls have filled theirs. SetUp starts
// again at 0, and there is room for eight copies between two calls of it.
int g_cachedUsed = 0;

// Runs one instruction at a time: a test seeds registers through Reg, SetConst, InXmm and InMmx,
// CompileAndRun emits the loads, the instruction and the flushes, executes them and brings
// constants home, and the test then reads Reg. Byte counts and the code member cover the
// instruction alone, without the loads and flushes around it.
class EeRecShift : public EeRecInstructionTest {
protected:
    // Made before SetUp points the code buffer at the fixture's own.
    EeRecTest::RecScope rec;

    // Tests also call this themselves between rows, so that constants and cached copies of one
    // case do not reach the next. Each register gets its own pattern: r4 holds 0x0404040404040404
    // below and 0xFBFBFBFBFBFBFBFB above, so a half that is lost or taken from another register
    // shows. The loop starts at 1 because r0 must stay zero, and runs to 33 to include HI and LO.
    void SetUp() override {
        EeRecInstructionTest::SetUp();
        g_cachedUsed = 0;
        for (int r = 1; r < 34; ++r) {
            Reg(r)._u64[0] = 0x0101010101010101ull * r;
            Reg(r)._u64[1] = ~(0x0101010101010101ull * r);
        }
    }

    // The code of the last Compile.
    std::vector<u8> code;

    // Compiles w through its record's routine and returns the bytes emitted.
    size_t Compile(u32 w) {
        // The decoder takes no argument and the routines take none either; the instruction word
        // reaches them through eeRegs.code.
        eeRegs.code = w;
        void (*routine)() = eeDecodeLeaf().recompile;
        EXPECT_NE(nullptr, routine) << std::hex << w;
        eeRegs.code = w;
        const u8* const start = CodeWritePtr;
        // EXPECT_NE does not end the test, so a missing routine must be skipped here rather than
        // called.
        const size_t bytes = EmittedBy([&] {
            if (routine) routine();
        });
        // The bytes are copied because the buffer is written again for the next row, while Texts
        // disassembles the whole table at the end.
        code.assign(start, start + bytes);
        return bytes;
    }

    // Compiles and runs w; every cached copy and constant reaches memory afterwards. after
    // looks at the caches as the instruction left them.
    size_t CompileAndRun(u32 w, const std::function<void()>& before = {},
                         const std::function<void()>& after = {}) {
        // Everything in the lambda happens at compile time; the emitted code executes afterwards.
        // The order matters: before puts copies into slots, the needed marks are cleared as
        // between two instructions, w is compiled, after sees the slots as w left them, and only
        // then do the flushes empty them.
        size_t bytes = 0;
        Run([&] {
            if (before) before();
            hostXmmClearNeeded();
            hostMmxClearNeeded();
            bytes = Compile(w);
            if (after) after();
            hostXmmFlushAll();
            hostMmxFlushAll();
        });
        // A folded result may exist in eeConstRegs alone, with no code to store it, so it is
        // copied home here. Only bits 0-63 are written; an upper half must have come home through
        // the flush. A test that wants to see the emitted code store a constant has to use Run
        // instead.
        for (int r = 1; r < 32; ++r)
            if (IsConst(r)) Reg(r)._u64[0] = eeConstRegs.values[r].UD[0];
        return bytes;
    }

    // reg's low 64 bits made v in a written MMX slot (memory keeps the old value).
    static void InMmx(int reg, u64 v) {
        // This emits a load, so it may be called only while code is being compiled, in practice
        // from the before callback. Write mode marks the slot newer than memory, which makes the
        // flush store it. Bits 64-127 are not held by the slot and stay in memory.
        u64* const buf = g_cached[g_cachedUsed++];
        buf[0] = v;
        hostEmitMmLoadMem(hostMmxAlloc(reg, HostMode::Write), ptr[buf]);
    }
    // reg's 128 bits made (lo, hi) in a written XMM slot.
    static void InXmm(int reg, u64 lo, u64 hi) {
        // Like InMmx this emits a load for run time, but the slot owns the whole register: the
        // flush replaces bits 64-127 in memory too, so hi must be the value the test expects to
        // survive.
        u64* const buf = g_cached[g_cachedUsed++];
        buf[0] = lo;
        buf[1] = hi;
        xMovpsLoad(xMOVUPS, xRegisterSSE(hostXmmAllocGpr(reg, HostMode::Write)), ptr[buf]);
    }
};

// ---- shifts and conditional moves on edge values ----

TEST_F(EeRecShift, EdgeValuesConstantAndInMemory) {
    const int rs = 5, rt = 6, rd = 4;
    // expected is the full 64-bit rd. The 32-bit shifts use five bits of the amount and
    // sign-extend: SLLV by 33 shifts by 33 & 31 = 1, and SLL of 1 by 31 gives 0x80000000, extended
    // to 0xFFFFFFFF80000000. The 64-bit ones use six bits: DSLLV by 65 shifts by 1. MOVZ tests all
    // 64 bits, so rt = 0x100000000 is not zero and rd keeps its seed.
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
        // The same row must give the same result as run-time code (0), with either operand as an
        // immediate (1 and 2) and folded entirely (3). The expected value comes from the table, so
        // a folding error cannot hide behind an equal error in the emitted code.
        for (int placement = 0; placement < 4; ++placement) { // bit 0 rs const, bit 1 rt const
            SCOPED_TRACE(testing::Message() << row.name << ", placement " << placement);
            SetUp();
            Reg(rs)._u64[0] = row.rsValue;
            Reg(rt)._u64[0] = row.rtValue;
            if (placement & 1) SetConst(rs, row.rsValue);
            if (placement & 2) SetConst(rt, row.rtValue);
            // These instructions write 64 bits of a 128-bit register, so the upper half is noted
            // before the run and compared after it.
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
    // Even a shift by 0 is not a plain copy: SRL yields a 32-bit result and sign-extends it, so
    // 0x80000000 becomes 0xFFFFFFFF80000000.
    EXPECT_EQ(0u, CompileAndRun(R(2, 0, 6, 4, 0)));
    EXPECT_TRUE(IsConst(4));
    EXPECT_EQ(0xFFFFFFFF80000000ull, eeConstRegs.values[4].UD[0]);
    SetUp();
    EXPECT_EQ(0u, CompileAndRun(R(0, 0, 0, 0, 0)));
    // DSRAV with rd = 0 must be dropped before its operands are looked at, or r0 could be
    // overwritten.
    EXPECT_EQ(0u, CompileAndRun(R(23, 5, 6, 0)));
    // DSRAV by a constant 40 is the DSRA32 by 8.
    SetUp();
    // 40 is 32 + 8, and DSRA32 adds 32 to its sa field, so both words below shift r6 by 40 bits.
    SetConst(5, 40);
    eeRegs.code = R(23, 5, 6, 4);
    size_t dsrav = 0, dsra32 = 0;
    Run([&] {
        dsrav = Compile(R(23, 5, 6, 4));
        dsra32 = Compile(R(63, 0, 6, 4, 8));
    });
    // Only the lengths are compared; the value for a shift by 40 is checked in the edge table
    // above.
    EXPECT_EQ(dsra32, dsrav);
}

// The 64-bit shifts by a register run in MMX slots and leave rd in a written MMX slot; a
// constant amount below 32 takes the immediate MMX form, one of 32 or more the EAX form.
TEST_F(EeRecShift, DoublewordShiftsByAnAmountRunInMmx) {
    const int rs = 5, rt = 6, rd = 4;
    enum Source { RtInMemory, RtConst, RsConst, RtInXmm };
    // form is text that must occur in the disassembly and rdAfter is the place of rd before the
    // flush. DSRAV by a register contains pcmpgtd because MMX has no 64-bit arithmetic shift, so
    // the sign is built by a comparison. DSLLV by a constant 40 moves the low word up by 32 and
    // shifts it by the remaining 8, hence "shl eax,0x8" and an rd left in memory.
    struct Row {
        const char* name;
        u32 word;
        Source source;
        u64 rsValue, rtValue, expected;
        const char* form;
        Where rdAfter;
    } table[] = {
        {"DSLLV", R(20, rs, rt, rd), RtInMemory, 33, 1, 0x200000000ull, "psllq mm", Mmx},
        {"DSRLV", R(22, rs, rt, rd), RtInMemory, 4, 0x8000000000000000ull, 0x0800000000000000ull,
         "psrlq mm", Mmx},
        {"DSRAV", R(23, rs, rt, rd), RtInMemory, 4, 0x8000000000000000ull, 0xF800000000000000ull,
         "pcmpgtd", Mmx},
        {"DSRAV by 0", R(23, rs, rt, rd), RtInMemory, 64, 0x8000000000000001ull,
         0x8000000000000001ull, "pcmpgtd", Mmx},
        {"DSRAV by 63 of a positive value", R(23, rs, rt, rd), RtInMemory, 63,
         0x7FFFFFFFFFFFFFFFull, 0, "pcmpgtd", Mmx},
        {"DSRAV of rt dirty in XMM", R(23, rs, rt, rd), RtInXmm, 36, 0x8000000000000000ull,
         0xFFFFFFFFF8000000ull, "pcmpgtd", Mmx},
        {"DSLLV of a constant", R(20, rs, rt, rd), RtConst, 1, 0x8000000000000001ull, 2, "psllq mm",
         Mmx},
        {"DSRAV of a constant", R(23, rs, rt, rd), RtConst, 40, 0x8000000000000000ull,
         0xFFFFFFFFFF800000ull, "pcmpgtd", Mmx},
        {"DSRAV by a constant 8", R(23, rs, rt, rd), RsConst, 8, 0x8000000000000000ull,
         0xFF80000000000000ull, "psrad mm", Mmx},
        {"DSRLV by a constant 0", R(22, rs, rt, rd), RsConst, 0, 0x8000000000000001ull,
         0x8000000000000001ull, "psrlq mm", Mmx},
        {"DSLLV by a constant 40", R(20, rs, rt, rd), RsConst, 40, 3, 0x30000000000ull,
         "shl eax,0x8", Memory},
    };
    std::vector<std::vector<u8>> codes;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        SetUp();
        const u64 rtUpper = 0x0123456789ABCDEFull;
        Reg(rs)._u64[0] = row.rsValue;
        // With rt in XMM the home gets 0xDEAD, so code that reads memory instead of the slot gives
        // a wrong result.
        Reg(rt)._u64[0] = row.source == RtInXmm ? 0xDEAD : row.rtValue;
        if (row.source == RtConst) SetConst(rt, row.rtValue);
        if (row.source == RsConst) SetConst(rs, row.rsValue);
        const u64 rdUpper = Reg(rd)._u64[1];
        Where rdAfter = Memory;
        bool written = false;
        CompileAndRun(
            row.word,
            [&] {
                if (row.source == RtInXmm) InXmm(rt, row.rtValue, rtUpper);
            },
            [&] { rdAfter = CachedIn(rd, &written); });
        codes.push_back(code);
        EXPECT_EQ(row.expected, Reg(rd)._u64[0]);
        EXPECT_EQ(rdUpper, Reg(rd)._u64[1]) << "rd's bits 64-127";
        EXPECT_EQ(row.rdAfter, rdAfter) << "where rd is left";
        if (rdAfter == Mmx) {
            EXPECT_TRUE(written) << "rd's MMX copy is written";
        }
        if (row.source == RtInXmm) {
            // rt is only a source, but its value has to leave the XMM slot to be shifted in MMX;
            // its bits 64-127 must not be lost on the way.
            EXPECT_EQ(rtUpper, Reg(rt)._u64[1]) << "rt's XMM upper half";
        }
        // A shift takes MMX slots for intermediate values. One that stayed in use would shrink the
        // pool for the instructions compiled after it.
        for (const HostMmxSlot& m : hostMmxSlots)
            EXPECT_FALSE(m.inUse && m.reg == HostMmxTemp) << "a temporary left in use";
    }
    const std::vector<std::string> texts = Texts(codes);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_NE(std::string::npos, texts[i].find(table[i].form))
            << table[i].name << ": " << texts[i];
}

TEST_F(EeRecShift, ConditionalMovesSettledAtCompileTime) {
    // rt constant 5: MOVZ emits nothing and rd keeps its constant.
    SetConst(6, 5);
    SetConst(4, 77);
    // 5 is not zero, so the move is known not to happen. rd must then stay constant as well, since
    // nothing has changed it.
    EXPECT_EQ(0u, CompileAndRun(R(10, 5, 6, 4)));
    EXPECT_TRUE(IsConst(4));
    EXPECT_EQ(77u, eeConstRegs.values[4].UD[0]);
    // MOVN with the same rt and a constant rs folds.
    SetUp();
    SetConst(6, 5);
    SetConst(5, 0x99);
    // Here the move is known to happen and its source is known, so rd simply becomes the constant
    // 0x99.
    EXPECT_EQ(0u, CompileAndRun(R(11, 5, 6, 4)));
    EXPECT_EQ(0x99u, eeConstRegs.values[4].UD[0]);
    // MOVZ rd, rd, rt.
    SetUp();
    // Whether or not rt is zero, rd ends up with its own value, so no test of rt is needed.
    EXPECT_EQ(0u, CompileAndRun(R(10, 4, 6, 4)));
    // A constant rd with an unknown rt reaches memory first and is not constant after:
    // rt is not zero, so MOVZ leaves rd at its old (constant) value.
    SetUp();
    SetConst(4, 0x5555);
    Reg(6)._u64[0] = 1;
    // Run is used instead of CompileAndRun because the latter copies constants home itself. This
    // way 0x5555 can be in memory only if the emitted code stored it; SetUp had left
    // 0x0404040404040404 there.
    Run([&] { Compile(R(10, 5, 6, 4)); });
    EXPECT_FALSE(IsConst(4));
    EXPECT_EQ(0x5555u, Reg(4)._u64[0]);
}

// ---- LUI and the HI/LO moves ----

TEST_F(EeRecShift, LuiIsAConstantAndKeepsAnXmmUpperHalf) {
    // The immediate goes to bits 16-31 and the result is sign-extended from bit 31, so 0x8000
    // gives 0xFFFFFFFF80000000 and not 0x80000000.
    EXPECT_EQ(0u, CompileAndRun(I(15, 0, 5, 0x8000)));
    EXPECT_TRUE(IsConst(5));
    EXPECT_EQ(0xFFFFFFFF80000000ull, eeConstRegs.values[5].UD[0]);
    EXPECT_EQ(0u, CompileAndRun(I(15, 0, 0, 0x1234)));
    EXPECT_EQ(0u, Reg(0)._u64[0]);
    SetUp();
    // LUI turns r5 into a constant, which covers bits 0-63 only. The slot holds the newest bits
    // 64-127, so they have to be saved when the low half is replaced; memory still has the seed
    // there.
    CompileAndRun(I(15, 0, 5, 1), [] { InXmm(5, 1, 0xABCDEF0012345678ull); });
    EXPECT_EQ(0x10000u, Reg(5)._u64[0]);
    EXPECT_EQ(0xABCDEF0012345678ull, Reg(5)._u64[1]) << "the XMM copy's upper half";
}

TEST_F(EeRecShift, HiLoMovesKeepTheHalvesTheyDoNotWrite) {
    // upperSrc and upperDst say which 64-bit half is read and which is written. MFHI1 and MFLO1
    // read the upper half of HI or LO into the lower half of rd; MTHI1 and MTLO1 write the lower
    // half of rs into the upper half of HI or LO.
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
    // Four different values, so that a half moved from or to the wrong place cannot pass by
    // chance.
    const u64 srcLo = 0x1111222233334444ull, srcHi = 0x5555666677778888ull;
    const u64 dstLo = 0x9999AAAABBBBCCCCull, dstHi = 0xDDDDEEEEFFFF0000ull;
    for (const Row& row : table) {
        for (int s : {Memory, Xmm, Mmx}) {
            for (int d : {Memory, Xmm, Mmx}) {
                if (s == Mmx && row.upperSrc) continue; // an MMX copy holds no upper half
                SCOPED_TRACE(testing::Message() << row.name << ", source in " << kWhere[s]
                                                << ", destination in " << kWhere[d]);
                SetUp();
                // The upper halves go to memory in every placement, as an MMX copy leaves them
                // there. The lower halves are written to memory only when that is where the
                // operand lives; otherwise the seed remains as a stale value that must not be
                // used.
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
                // One half of the destination receives the moved value and the other must keep
                // dstLo or dstHi, whichever the instruction does not write.
                const u64 moved = row.upperSrc ? srcHi : srcLo;
                EXPECT_EQ(row.upperDst ? dstLo : moved, Reg(row.dst)._u64[0]) << "words 0-1";
                EXPECT_EQ(row.upperDst ? moved : dstHi, Reg(row.dst)._u64[1]) << "words 2-3";
                EXPECT_EQ(srcLo, Reg(row.src)._u64[0]) << "the source";
            }
        }
    }
}

// Each path of the moves: the form it emits, no copy through EAX and EDX when a copy is
// cached, and where the destination (and a source given up) is left.
TEST_F(EeRecShift, HiLoMovesGoThroughTheCachedCopies) {
    // Marks a place that is not checked. It is not a Where value, which is why dstAfter and
    // srcAfter are ints.
    const int any = -1;
    // s and d are the places before the move, dstAfter and srcAfter those after it. The form
    // follows from which half must survive: movlps loads the low half of rd's slot and keeps its
    // upper half; movhlps takes the source's upper half into the low one; punpcklqdq joins two low
    // halves, as MTHI1 needs. Where the destination ends in memory although it was in XMM, movhps
    // stores the upper half before the slot is given up.
    struct Row {
        const char* name;
        u32 word;
        int src, dst;
        Where s, d;
        const char* form;
        int dstAfter, srcAfter;
    } table[] = {
        {"MFLO", R(18, 0, 0, 4), (int)kLo, 4, Xmm, Xmm, "movhps ds:", Memory, Xmm},
        {"MFLO", R(18, 0, 0, 4), (int)kLo, 4, Xmm, Mmx, "movdq2q", Mmx, Xmm},
        {"MFLO", R(18, 0, 0, 4), (int)kLo, 4, Xmm, Memory, "movq ds:", Memory, Xmm},
        {"MFLO", R(18, 0, 0, 4), (int)kLo, 4, Mmx, Xmm, "movhps ds:", Memory, Mmx},
        {"MFLO", R(18, 0, 0, 4), (int)kLo, 4, Mmx, Mmx, "movq mm", Mmx, Mmx},
        {"MFLO", R(18, 0, 0, 4), (int)kLo, 4, Memory, Xmm, "movlps xmm", Xmm, Memory},
        {"MFLO", R(18, 0, 0, 4), (int)kLo, 4, Memory, Mmx, "movq mm", Mmx, Memory},
        {"MFHI1", MmiWord(0x10, 0, 0, 4), (int)kHi, 4, Xmm, Xmm, "movhlps", Xmm, Xmm},
        {"MFHI1", MmiWord(0x10, 0, 0, 4), (int)kHi, 4, Xmm, Memory, "movhps ds:", Memory, Xmm},
        {"MFHI1", MmiWord(0x10, 0, 0, 4), (int)kHi, 4, Memory, Xmm, "punpckhqdq", Xmm, Memory},
        {"MFHI1", MmiWord(0x10, 0, 0, 4), (int)kHi, 4, Memory, Mmx, "movq mm", Mmx, Memory},
        {"MTLO", R(19, 5, 0, 0), 5, (int)kLo, Xmm, Xmm, "punpcklqdq", Xmm, Memory},
        {"MTLO", R(19, 5, 0, 0), 5, (int)kLo, Mmx, Xmm, "movhps ds:", Memory, Mmx},
        {"MTLO", R(19, 5, 0, 0), 5, (int)kLo, Memory, Xmm, "movlps xmm", Xmm, Memory},
        {"MTLO", R(19, 5, 0, 0), 5, (int)kLo, Xmm, Mmx, "movdq2q", Mmx, Xmm},
        {"MTLO", R(19, 5, 0, 0), 5, (int)kLo, Mmx, Mmx, "movq mm", Mmx, Mmx},
        {"MTLO", R(19, 5, 0, 0), 5, (int)kLo, Memory, Mmx, "movq mm", Mmx, Memory},
        {"MTLO", R(19, 5, 0, 0), 5, (int)kLo, Xmm, Memory, "movq ds:", Memory, Xmm},
        {"MTLO", R(19, 5, 0, 0), 5, (int)kLo, Mmx, Memory, "movq ds:", Memory, Mmx},
        {"MTHI1", MmiWord(0x11, 5, 0, 0), 5, (int)kHi, Xmm, Xmm, "punpcklqdq xmm", Xmm, Xmm},
        {"MTHI1", MmiWord(0x11, 5, 0, 0), 5, (int)kHi, Memory, Xmm, "punpcklqdq", Xmm, any},
        {"MTHI1", MmiWord(0x11, 5, 0, 0), 5, (int)kHi, Mmx, Xmm, "punpcklqdq", Xmm, Memory},
        {"MTHI1", MmiWord(0x11, 5, 0, 0), 5, (int)kHi, Mmx, Memory, "movq ds:", Memory, Mmx},
    };
    std::vector<std::vector<u8>> codes;
    for (const Row& row : table) {
        SCOPED_TRACE(testing::Message() << row.name << ", source in " << kWhere[row.s]
                                        << ", destination in " << kWhere[row.d]);
        SetUp();
        int dstAfter = Memory, srcAfter = Memory;
        CompileAndRun(
            row.word,
            [&] {
                // The numbers serve only to fill the slots; the values moved are checked in the
                // test above, this one looks at the code and the places.
                if (row.s == Xmm) InXmm(row.src, 1, 2);
                if (row.s == Mmx) InMmx(row.src, 1);
                if (row.d == Xmm) InXmm(row.dst, 3, 4);
                if (row.d == Mmx) InMmx(row.dst, 3);
            },
            [&] {
                // Both are noted before the flush, when the slots still show what the move itself
                // did.
                dstAfter = CachedIn(row.dst);
                srcAfter = CachedIn(row.src);
            });
        codes.push_back(code);
        EXPECT_EQ(row.dstAfter, dstAfter) << "where the destination is left";
        if (row.srcAfter != any) {
            EXPECT_EQ(row.srcAfter, srcAfter) << "where the source is left";
        }
    }
    const std::vector<std::string> texts = Texts(codes);
    for (size_t i = 0; i < texts.size(); ++i) {
        const Row& row = table[i];
        SCOPED_TRACE(testing::Message()
                     << row.name << ", source in " << kWhere[row.s] << ", destination in "
                     << kWhere[row.d] << ": " << texts[i]);
        EXPECT_NE(std::string::npos, texts[i].find(row.form));
        EXPECT_EQ(0u, Count(texts[i], "mov eax,")) << "a copy through EAX";
    }
}

TEST_F(EeRecShift, MoveFromHiLoIntoR0AndMoveOfAConstant) {
    // MFLO into r0 has no effect, so no code may be emitted for it.
    EXPECT_EQ(0u, CompileAndRun(R(18, 0, 0, 0)));
    SetUp();
    // r0 as the source is a known zero, which must replace the seed in LO's words 0-1.
    CompileAndRun(R(19, 0, 0, 0)); // MTLO r0
    EXPECT_EQ(0u, Reg(kLo)._u64[0]);
    SetUp();
    SetConst(5, 0x8000000000000001ull);
    // Holds HI's words 0-1, the half that MTHI1 must leave alone.
    const u64 hiUpper = Reg(kHi)._u64[0];
    CompileAndRun(MmiWord(0x11, 5, 0, 0)); // MTHI1
    EXPECT_EQ(0x8000000000000001ull, Reg(kHi)._u64[1]);
    EXPECT_EQ(hiUpper, Reg(kHi)._u64[0]);
}

// ---- multiply, divide, multiply-add ----

TEST_F(EeRecShift, MultiplyDivideEdgesFoldedAndAtRunTime) {
    const int rs = 5, rt = 6, rd = 4;
    // half is the index of the 64-bit half of HI and LO in use: 0 for pipeline 0, 1 for the forms
    // ending in 1. Results are 32-bit words sign-extended to 64. Division by zero does not trap:
    // LO becomes -1, or 1 for a negative dividend of DIV, and HI the dividend. MADD1 starts from
    // HI:LO = 1:0, which is 0x100000000; adding -1 leaves 0xFFFFFFFF, so LO is ~0 and HI is 0.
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
            // Only the half in use gets the row's input. The other keeps its seed, which differs
            // between HI and LO.
            Reg(kHi)._u64[row.half] = row.hiIn;
            Reg(kLo)._u64[row.half] = row.loIn;
            // Taken after the inputs are in place and before the run, since the comparisons below
            // need the untouched halves as they were.
            const u128 hi = Reg(kHi), lo = Reg(kLo), rdBefore = Reg(rd);
            CompileAndRun(row.word);
            EXPECT_EQ(row.lo, Reg(kLo)._u64[row.half]) << "LO";
            EXPECT_EQ(row.hi, Reg(kHi)._u64[row.half]) << "HI";
            EXPECT_EQ(lo._u64[1 - row.half], Reg(kLo)._u64[1 - row.half]) << "LO's other half";
            EXPECT_EQ(hi._u64[1 - row.half], Reg(kHi)._u64[1 - row.half]) << "HI's other half";
            // The multiplies and multiply-adds put the new LO into rd as well; the divides have no
            // rd and must leave r4 as it was.
            EXPECT_EQ(row.writesRd ? row.lo : rdBefore._u64[0], Reg(rd)._u64[0]) << "rd";
            EXPECT_EQ(rdBefore._u64[1], Reg(rd)._u64[1]) << "rd's words 2-3";
        }
    }
}

// HI and LO left dirty in XMM or MMX slots (by an MMI instruction or a move), and a source
// left dirty in XMM whose memory copy is stale: the pipeline-1 forms keep words 0-1, the
// accumulating forms read the cached value, the sources come from the newest copy.
TEST_F(EeRecShift, MultiplyDivideWithCachedOperands) {
    // accumulates marks the forms that add the product to the old HI:LO, and which therefore
    // depend on the cached values and not just on the halves being kept.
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
            // An MMX copy holds words 0-1 only, so the upper halves must already be right in
            // memory for that placement. The lower halves in memory stay at their seeds and are
            // stale in both.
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
            // DIV and DIV1 both have 26 in their low six bits and differ in the major opcode;
            // setting bit 0 folds 26 and 27 together.
            const bool isDiv = ((row.word & 63) | 1) == 27 || ((row.word & 63) | 1) == 0x1B;
            // HI and LO each contribute 32 bits. For MADD the sum is 0x100000010 + 36 =
            // 0x100000034, so LO is 0x34 and HI 1; for MADDU1 it is 0x200000020 + 36 =
            // 0x200000044.
            const u64 acc = row.accumulates ? (cachedHi[row.half] << 32) | cachedLo[row.half] : 0;
            const u64 value = isDiv ? 4 : acc + 36;
            // Zero extension is enough for the expected LO here because the low words stay below
            // 0x80000000; a row with larger operands would need the sign extension the instruction
            // performs.
            EXPECT_EQ(isDiv ? 4 : (u64)(u32)value, Reg(kLo)._u64[row.half]) << "LO";
            EXPECT_EQ(isDiv ? 0 : (value >> 32), Reg(kHi)._u64[row.half]) << "HI";
            EXPECT_EQ(cachedLo[1 - row.half], Reg(kLo)._u64[1 - row.half]) << "LO's other half";
            EXPECT_EQ(cachedHi[1 - row.half], Reg(kHi)._u64[1 - row.half]) << "HI's other half";
            EXPECT_EQ(12u, Reg(5)._u64[0]);
        }
    }
}

// Both operands constant: the result goes straight into cached copies of LO and HI through
// the constant buffer (the MMX copy only for the lower form, which overwrites all it holds),
// else as immediates; the pipeline-1 forms keep words 0-1. MADD of two constants adds the
// product as immediates.
TEST_F(EeRecShift, FoldedMultiplyAndDivideStoreIntoTheCachedCopies) {
    const int rs = 5, rt = 6, rd = 4;
    // count is the exact number of times form occurs. Two cached copies take one load each; in
    // memory, LO and HI take two 32-bit immediate stores each, so four. MULT1 with MMX copies also
    // has four, as MMX cannot hold words 2-3. For MADDU1 the product 0x1FFFFFFFE plus 0x20 is
    // 0x20000001E, giving LO 0x1E and HI 2.
    struct Row {
        const char* name;
        u32 word;
        int half;
        Where hiLo;
        u64 rsValue, rtValue, lo, hi;
        const char* form;
        size_t count;
    } table[] = {
        {"MULT, MMX", R(24, rs, rt, rd), 0, Mmx, (u64)-2, 3, (u64)-6, ~0ull, "movq mm", 2},
        {"MULT, XMM", R(24, rs, rt, rd), 0, Xmm, (u64)-2, 3, (u64)-6, ~0ull, "movlps xmm", 2},
        {"MULT, memory", R(24, rs, rt, rd), 0, Memory, (u64)-2, 3, (u64)-6, ~0ull, "mov ds:", 4},
        {"MULT1, XMM", MmiWord(0x18, rs, rt, rd), 1, Xmm, (u64)-2, 3, (u64)-6, ~0ull, "movhps xmm",
         2},
        {"MULT1, MMX", MmiWord(0x18, rs, rt, rd), 1, Mmx, (u64)-2, 3, (u64)-6, ~0ull, "mov ds:", 4},
        {"DIV1, XMM", MmiWord(0x1A, rs, rt, 0), 1, Xmm, 7, (u64)-2, (u64)-3, 1, "movhps xmm", 2},
        {"DIV 0x80000000 / -1, XMM", R(26, rs, rt, 0), 0, Xmm, 0x80000000, ~0ull,
         0xFFFFFFFF80000000ull, 0, "movlps xmm", 2},
        {"DIVU / 0, MMX", R(27, rs, rt, 0), 0, Mmx, 0x80000005, 0, ~0ull, 0xFFFFFFFF80000005ull,
         "movq mm", 2},
        // LO holds 0x10 in words 0-1 and 0x20 in words 2-3, HI 0: the sums carry into HI.
        {"MADD", MmiWord(0x00, rs, rt, rd), 0, Memory, (u64)-2, 3, 0xA, 0, "adc ecx,0xffffffff", 1},
        {"MADDU1", MmiWord(0x21, rs, rt, rd), 1, Xmm, 0xFFFFFFFF, 2, 0x1E, 2, "add eax,0xfffffffe",
         1},
    };
    std::vector<std::vector<u8>> codes;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        SetUp();
        const u64 lo[2] = {0x10, 0x20}, hi[2] = {0, 0};
        for (int h = 0; h < 2; ++h) {
            Reg(kLo)._u64[h] = lo[h];
            Reg(kHi)._u64[h] = hi[h];
        }
        // The homes of rs and rt keep their seeds, so a routine that read an operand from memory
        // instead of using the constant would give a wrong result.
        SetConst(rs, row.rsValue);
        SetConst(rt, row.rtValue);
        const u128 rdBefore = Reg(rd);
        CompileAndRun(row.word, [&] {
            if (row.hiLo == Xmm) {
                InXmm(kLo, lo[0], lo[1]);
                InXmm(kHi, hi[0], hi[1]);
            } else if (row.hiLo == Mmx) {
                InMmx(kLo, lo[0]);
                InMmx(kHi, hi[0]);
            }
        });
        codes.push_back(code);
        EXPECT_EQ(row.lo, Reg(kLo)._u64[row.half]) << "LO";
        EXPECT_EQ(row.hi, Reg(kHi)._u64[row.half]) << "HI";
        EXPECT_EQ(lo[1 - row.half], Reg(kLo)._u64[1 - row.half]) << "LO's other half";
        EXPECT_EQ(hi[1 - row.half], Reg(kHi)._u64[1 - row.half]) << "HI's other half";
        // Bits 11-15 hold rd. The divide rows have 0 there, so r4 must be unchanged for them.
        const bool writesRd = ((row.word >> 11) & 31) == (u32)rd;
        EXPECT_EQ(writesRd ? row.lo : rdBefore._u64[0], Reg(rd)._u64[0]) << "rd";
        EXPECT_EQ(rdBefore._u64[1], Reg(rd)._u64[1]) << "rd's words 2-3";
    }
    const std::vector<std::string> texts = Texts(codes);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(table[i].count, Count(texts[i], table[i].form))
            << table[i].name << ": " << texts[i];
        // The text also matches inside "imul ", so neither kind of multiplication may remain in
        // code whose product was known when it was compiled.
        EXPECT_EQ(0u, Count(texts[i], "mul ")) << table[i].name << ": " << texts[i];
    }
}

// The run-time forms: an operand constant as an immediate, a constant divisor still tested,
// the liveness of LO and HI, a cached rd that asks for XMM caching updated in place, and rs
// left dirty in XMM by an MMI instruction just before.
TEST_F(EeRecShift, MultiplyAndDivideAtRunTime) {
    const int rs = 5, rt = 6, rd = 4;
    const u64 rdUpper = 0xAAAABBBBCCCCDDDDull;
    // loUsage and hiUsage are the liveness given to the routine, and rdLow is separate from lo
    // because the two can differ. With LO dead, 7 x 3 leaves LO at its old 0x10, yet rd still
    // receives 21. With only RecUsage::Read set for HI, MULT1 skips HI's words 2-3, which keep
    // 0x2.
    struct Row {
        const char* name;
        u32 word;
        int half;
        u64 rsValue, rtValue;
        int constant; // 0 none, 1 rs, 2 rt
        u8 loUsage, hiUsage;
        bool rdInXmm;
        u64 lo, hi, rdLow;
        const char* form;
    } table[] = {
        {"MULT, rs constant", R(24, rs, rt, rd), 0, (u64)-2, 3, 1, 5, 5, false, (u64)-6, ~0ull,
         (u64)-6, "mov eax,0xfffffffe"},
        {"MULTU, rt constant", R(25, rs, rt, rd), 0, 0xFFFFFFFF, 2, 2, 5, 5, false,
         0xFFFFFFFFFFFFFFFEull, 1, 0xFFFFFFFFFFFFFFFEull, "mov eax,0x2"},
        {"DIV by a constant 0", R(26, rs, rt, 0), 0, 5, 0, 2, 5, 5, false, ~0ull, 5, 0,
         "cmp ecx,0x0"},
        {"DIV 0x80000000 / constant -1", R(26, rs, rt, 0), 0, 0x80000000, ~0ull, 2, 5, 5, false,
         0xFFFFFFFF80000000ull, 0, 0, "idiv ecx"},
        {"DIVU1 by a constant 0", MmiWord(0x1B, rs, rt, 0), 1, (u64)-5, 0, 2, 5, 5, false, ~0ull,
         (u64)-5, 0, "div ecx"},
        {"MULT, LO dead", R(24, rs, rt, rd), 0, 7, 3, 0, 0, 5, false, 0x10, 0, 21, "imul"},
        {"MULT1, HI's upper half dead", MmiWord(0x18, rs, rt, rd), 1, (u64)-1, 3, 0, 5,
         RecUsage::Read, false, (u64)-3, 0x2, (u64)-3, "imul"},
        {"MULT into rd cached in XMM", R(24, rs, rt, rd), 0, 0x10000, 0x10000, 0, 5, 5, true, 0, 1,
         0, "movlps xmm"},
    };
    std::vector<std::vector<u8>> codes;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        SetUp();
        const u64 lo[2] = {0x10, 0x20}, hi[2] = {0x1, 0x2};
        for (int h = 0; h < 2; ++h) {
            Reg(kLo)._u64[h] = lo[h];
            Reg(kHi)._u64[h] = hi[h];
        }
        Reg(rs)._u64[0] = row.rsValue;
        Reg(rt)._u64[0] = row.rtValue;
        Reg(rd)._u64[1] = rdUpper;
        if (row.constant == 1) SetConst(rs, row.rsValue);
        if (row.constant == 2) SetConst(rt, row.rtValue);
        // These stand for what block analysis would have found. They have to be set after SetUp
        // and before the compile, as the routine decides from them which stores to leave out.
        records[0].gprUsage[kLo] = row.loUsage;
        records[0].gprUsage[kHi] = row.hiUsage;
        if (row.rdInXmm) records[0].gprUsage[rd] |= RecUsage::InXmm;
        const u64 rdBefore = Reg(rd)._u64[0];
        Where rdAfter = Memory;
        CompileAndRun(
            row.word,
            [&] {
                // The slot's low half is 0x77, different from the result, while its upper half
                // equals the one in memory, so the check of words 2-3 holds whether or not the
                // slot is written back.
                if (row.rdInXmm) InXmm(rd, 0x77, rdUpper);
            },
            [&] { rdAfter = CachedIn(rd); });
        codes.push_back(code);
        EXPECT_EQ(row.lo, Reg(kLo)._u64[row.half]) << "LO";
        EXPECT_EQ(row.hi, Reg(kHi)._u64[row.half]) << "HI";
        EXPECT_EQ(lo[1 - row.half], Reg(kLo)._u64[1 - row.half]) << "LO's other half";
        EXPECT_EQ(hi[1 - row.half], Reg(kHi)._u64[1 - row.half]) << "HI's other half";
        const bool writesRd = ((row.word >> 11) & 31) == (u32)rd;
        // A row without rd has 0 in rdLow, which is not compared; rd's value from before the run
        // is used instead.
        EXPECT_EQ(writesRd ? row.rdLow : rdBefore, Reg(rd)._u64[0]) << "rd";
        EXPECT_EQ(rdUpper, Reg(rd)._u64[1]) << "rd's words 2-3";
        if (row.rdInXmm) {
            EXPECT_EQ(Xmm, rdAfter) << "rd's XMM copy kept";
        }
    }
    const std::vector<std::string> texts = Texts(codes);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_NE(std::string::npos, texts[i].find(table[i].form))
            << table[i].name << ": " << texts[i];

    // PADDW leaves rs in a dirty XMM slot; MULT must read that value, not the stale home.
    SetUp();
    // Adding r0 makes PADDW a 128-bit copy, so rs becomes 12 in its slot while its home still
    // reads 0xDEAD. MULT then has to give 12 x 3 = 36.
    Reg(7)._u64[0] = 12;
    Reg(rs)._u64[0] = 0xDEAD;
    Reg(rt)._u64[0] = 3;
    // Run is called directly because two instructions must share one piece of code, with the
    // cached state of the first carried into the second. The needed marks are cleared between
    // them, and the flush comes after both.
    Run([&] {
        Compile(MmiWord(0x08, 7, 0, rs)); // PADDW rs, r7, r0
        hostXmmClearNeeded();
        hostMmxClearNeeded();
        Compile(R(24, rs, rt, 0));
        hostXmmFlushAll();
        hostMmxFlushAll();
    });
    EXPECT_EQ(36u, Reg(kLo)._u64[0]);
    // MULT reads rs without giving up its value: the slot's 12 must still reach memory.
    EXPECT_EQ(12u, Reg(rs)._u64[0]);
}

} // namespace
