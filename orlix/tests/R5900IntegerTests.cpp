// The integer instructions: the R5900's own results (three-operand MULT, division by zero,
// overflow that still writes), the register rules (high 64 bits kept, register 0 never
// written), loads and stores with their alignment errors, traps, SYSCALL and BREAK.

#include "EeTestDoubles.h"
#include "EeTestMachine.h"
#include "R5900Exceptions.h"
#include "R5900OpCodeTables.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace EeAsm;

// Pseudo register numbers of the cases: HI, LO and SA beside the 32 GPRs.
const u32 HI = 32, LO = 33, SA = 34;
const u64 HighPattern = 0xC0FFEE00DEADBEEFull; // the high 64 bits every GPR starts with

// One register and its 64-bit value, used both to prepare a case and to state its expected result.
// The number is a GPR below 32 or one of the pseudo numbers above.
struct RegValue {
    u32 reg;
    u64 value;
};

// One instruction with the registers set before it and those checked after it. Beyond the
// registers in out, only the high halves and register 0 are checked, so a case that wants a
// register left alone must name it in both lists, as "DIV never writes rd" does with register 5.
struct IntCase {
    const char* what;
    u32 word;
    std::vector<RegValue> in;
    std::vector<RegValue> out;
    int exception = -1; // guest exception code expected, -1 for none
};

// Writes only the low 64 bits, so the pattern that SetUp placed in the high half survives. Any
// number above LO is taken as SA, which is cut to 32 bits.
void SetReg(const RegValue& r) {
    if (r.reg < 32)
        eeRegs.GPR.r[r.reg].lo = r.value;
    else if (r.reg == HI)
        eeRegs.HI.lo = r.value;
    else if (r.reg == LO)
        eeRegs.LO.lo = r.value;
    else
        eeRegs.sa = (u32)r.value;
}

// The counterpart of SetReg: it reads low halves only, and SA comes back zero-extended.
u64 GetReg(u32 reg) {
    if (reg < 32) return eeRegs.GPR.r[reg].lo;
    if (reg == HI) return eeRegs.HI.lo;
    if (reg == LO) return eeRegs.LO.lo;
    return eeRegs.sa;
}

// Base of the integer tests. The registers live in the global eeRegs, so cases would see each
// other's results; for this reason SetUp is not left to the framework alone but is called again
// before each case.
class R5900Integer : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Reset();
        RecordedExceptions::Install();
        // The pattern is XORed with the register number so that each high half is unique: register
        // 8 gets a value ending in BEE7, register 9 one ending in BEE6. An instruction that copied
        // a whole 128-bit register would be noticed. Register 0 is left out since it must stay 0.
        for (u32 r = 1; r < 32; ++r)
            eeRegs.GPR.r[r].hi = HighPattern ^ r;
    }

    // Executes the word as the instruction at 0x1000.
    static void Execute(u32 word) {
        // While an instruction runs, pc already points past it. The tests depend on this: a trap
        // is expected to report 0x1000, an address error 0x1004.
        eeRegs.pc = 0x1004;
        eeRegs.code = word;
        // Calls the handler directly, without the interpreter's loop, so no further instruction
        // runs and pc changes only if the handler changes it.
        eeDecodeLeaf().interpret();
    }

    // Runs each case from a fresh state: set up, load the inputs, execute, compare. Besides the
    // listed outputs it checks the rules that hold for these instructions in general, so a case
    // does not have to repeat them.
    void RunCases(std::initializer_list<IntCase> cases) {
        for (const IntCase& c : cases) {
            SCOPED_TRACE(c.what);
            // A virtual call: in the load and store tests it runs the derived SetUp, which also
            // refills memory and points T0 at it. That is why most load cases have no inputs. The
            // inputs have to be applied afterwards, or they would be overwritten.
            SetUp();
            for (const RegValue& r : c.in)
                SetReg(r);
            Execute(c.word);
            for (const RegValue& r : c.out)
                EXPECT_EQ(GetReg(r.reg), r.value) << "register " << r.reg;
            // These instructions produce 64-bit results, and the upper half of the 128-bit
            // register must come through unchanged, in the destination as well as in the sources.
            for (u32 r = 1; r < 32; ++r)
                EXPECT_EQ(eeRegs.GPR.r[r].hi, HighPattern ^ r) << "high half of register " << r;
            EXPECT_EQ(eeRegs.GPR.r[0].lo, 0u);
            if (c.exception < 0) {
                EXPECT_TRUE(RecordedExceptions::Entries().empty());
            } else {
                // Must stop here if it fails, because the next line reads the first entry. Exactly
                // one is required, so an exception raised twice is an error too.
                ASSERT_EQ(RecordedExceptions::Entries().size(), 1u);
                EXPECT_EQ(RecordedExceptions::Entries()[0].code, (u32)c.exception);
            }
        }
    }

    EeTestMachine machine;
};

// SPECIAL and immediate encodings with t0 = 8, t1 = 9, t2 = 10.
const u32 T0 = 8, T1 = 9, T2 = 10;
// Register form: rs is T0, rt is T1 and the result goes to T2 unless the caller picks another rd.
// The multiply and divide cases pass 0 for no destination or 5 for a register to watch.
u32 Sp(u32 funct, u32 rd = T2, u32 sa = 0) {
    return R(funct, T0, T1, rd, sa);
}
// Immediate form: rs is T0 and the result goes to rt, which is T1. So immediate cases expect their
// result in T1, register cases theirs in T2.
u32 Imm(u32 op, u32 imm) {
    return I(op, T0, T1, imm);
}

// An overflow is expected to do two things: raise code 0x30 and still write the destination. For
// ADDI, 0x7FFFFFFF + 1 leaves 0x0000000080000000, the full 64-bit sum of the extended operands,
// while ADDIU sign-extends the 32-bit sum to 0xFFFFFFFF80000000.
TEST_F(R5900Integer, ArithmeticAndOverflow) {
    // Operands with garbage in their upper words show which forms read 32 bits: ADD of
    // 0x1234567800000001 and 0x9ABCDEF0FFFFFFFF is 1 + (-1) = 0. DADDIU needs all 64 bits:
    // 0x100000000 - 0x8000 = 0xFFFF8000. The last case would leave 3 in register 0 if the write
    // were not suppressed.
    RunCases({
        {"ADDIU wraps without exception",
         Imm(9, 1),
         {{T0, 0x7FFFFFFF}},
         {{T1, 0xFFFFFFFF80000000ull}}},
        {"ADDI overflows and still writes bit 32 into the second word",
         Imm(8, 1),
         {{T0, 0x7FFFFFFF}},
         {{T1, 0x0000000080000000ull}},
         0x30},
        {"ADD negative overflow",
         Sp(32),
         {{T0, 0x80000000}, {T1, 0xFFFFFFFF}},
         {{T2, 0xFFFFFFFF7FFFFFFFull}},
         0x30},
        {"ADD uses only the low words",
         Sp(32),
         {{T0, 0x1234567800000001ull}, {T1, 0x9ABCDEF0FFFFFFFFull}},
         {{T2, 0}}},
        {"SUB plain", Sp(34), {{T0, 5}, {T1, 7}}, {{T2, 0xFFFFFFFFFFFFFFFEull}}},
        {"SUB of 0x80000000 from 0 overflows",
         Sp(34),
         {{T0, 0}, {T1, 0x80000000}},
         {{T2, 0x0000000080000000ull}},
         0x30},
        {"DADD overflow writes the sum",
         Sp(44),
         {{T0, 0x7FFFFFFFFFFFFFFFull}, {T1, 1}},
         {{T2, 0x8000000000000000ull}},
         0x30},
        {"DADD opposite signs never overflow",
         Sp(44),
         {{T0, 0x8000000000000000ull}, {T1, 0x7FFFFFFFFFFFFFFFull}},
         {{T2, 0xFFFFFFFFFFFFFFFFull}}},
        {"DSUB of INT64_MIN from 0 overflows",
         Sp(46),
         {{T0, 0}, {T1, 0x8000000000000000ull}},
         {{T2, 0x8000000000000000ull}},
         0x30},
        {"DSUB plain", Sp(46), {{T0, 3}, {T1, 5}}, {{T2, 0xFFFFFFFFFFFFFFFEull}}},
        {"DADDI sign-extends imm", Imm(24, 0xFFFF), {{T0, 0}}, {{T1, 0xFFFFFFFFFFFFFFFFull}}},
        {"DADDI overflow",
         Imm(24, 0xFFFF),
         {{T0, 0x8000000000000000ull}},
         {{T1, 0x7FFFFFFFFFFFFFFFull}},
         0x30},
        {"ADDU ignores the second words",
         Sp(33),
         {{T0, 0x1234567800000001ull}, {T1, 0x900000002ull}},
         {{T2, 3}}},
        {"SUBU sign-extends", Sp(35), {{T0, 0}, {T1, 1}}, {{T2, 0xFFFFFFFFFFFFFFFFull}}},
        {"DADDU 64-bit", Sp(45), {{T0, 0xFFFFFFFFull}, {T1, 1}}, {{T2, 0x100000000ull}}},
        {"DSUBU 64-bit", Sp(47), {{T0, 0x100000000ull}, {T1, 1}}, {{T2, 0xFFFFFFFFull}}},
        {"DADDIU", Imm(25, 0x8000), {{T0, 0x100000000ull}}, {{T1, 0xFFFF8000ull}}},
        {"destination 0 is never written", R(33, T0, T1, 0), {{T0, 1}, {T1, 2}}, {{0, 0}}},
    });
}

// The logical immediates are zero-extended, so ANDI clears the bits above 15 and ORI keeps them.
// The comparing immediates are sign-extended even in the unsigned form: SLTIU turns 0xFFFF into 64
// one bits, the largest unsigned value, so just one operand is not below it.
TEST_F(R5900Integer, LogicAndCompare) {
    // Two cases have operands whose low words alone would give the opposite answer. SLT with
    // 0x100000000 against 0x7FFFFFFF must give 0, though the low word 0 is smaller, and MOVZ must
    // not move for rt = 0x100000000, whose low word is 0.
    RunCases({
        {"AND",
         Sp(36),
         {{T0, 0xFF00FF00FF00FF00ull}, {T1, 0x0FF00FF00FF00FF0ull}},
         {{T2, 0x0F000F000F000F00ull}}},
        {"OR", Sp(37), {{T0, 0xF000000000000000ull}, {T1, 1}}, {{T2, 0xF000000000000001ull}}},
        {"XOR",
         Sp(38),
         {{T0, 0xFFFF0000FFFF0000ull}, {T1, 0xFFFFFFFF00000000ull}},
         {{T2, 0x0000FFFFFFFF0000ull}}},
        {"NOR", Sp(39), {{T0, 0}, {T1, 0}}, {{T2, 0xFFFFFFFFFFFFFFFFull}}},
        {"ANDI clears the second word",
         Imm(12, 0x8001),
         {{T0, 0xFFFFFFFFFFFFFFFFull}},
         {{T1, 0x8001}}},
        {"ORI keeps the second word",
         Imm(13, 0x1234),
         {{T0, 0xAAAAAAAA00000000ull}},
         {{T1, 0xAAAAAAAA00001234ull}}},
        {"XORI zero-extends imm",
         Imm(14, 0xFFFF),
         {{T0, 0x8000000000000000ull}},
         {{T1, 0x800000000000FFFFull}}},
        {"LUI sign-extends", Imm(15, 0x8000), {}, {{T1, 0xFFFFFFFF80000000ull}}},
        {"SLT signed 64-bit", Sp(42), {{T0, 0xFFFFFFFFFFFFFFFFull}, {T1, 1}}, {{T2, 1}}},
        {"SLTU unsigned 64-bit", Sp(43), {{T0, 0xFFFFFFFFFFFFFFFFull}, {T1, 1}}, {{T2, 0}}},
        {"SLT looks at all 64 bits", Sp(42), {{T0, 0x100000000ull}, {T1, 0x7FFFFFFF}}, {{T2, 0}}},
        {"SLTI", Imm(10, 0xFFFF), {{T0, 0xFFFFFFFFFFFFFFFEull}}, {{T1, 1}}},
        {"SLTIU 0xFFFF compares with all ones",
         Imm(11, 0xFFFF),
         {{T0, 0x7FFFFFFFFFFFFFFFull}},
         {{T1, 1}}},
        {"SLTIU all ones is not below all ones",
         Imm(11, 0xFFFF),
         {{T0, 0xFFFFFFFFFFFFFFFFull}},
         {{T1, 0}}},
        {"MOVZ moves when rt is zero",
         Sp(10),
         {{T0, 0x123456789ull}, {T1, 0}, {T2, 7}},
         {{T2, 0x123456789ull}}},
        {"MOVZ tests all 64 bits of rt",
         Sp(10),
         {{T0, 5}, {T1, 0x100000000ull}, {T2, 7}},
         {{T2, 7}}},
        {"MOVN keeps rd when rt is zero", Sp(11), {{T0, 5}, {T1, 0}, {T2, 7}}, {{T2, 7}}},
        {"MOVN moves when rt is not zero", Sp(11), {{T0, 5}, {T1, 1}, {T2, 7}}, {{T2, 5}}},
    });
}

// Variable shifts mask their amount: SLLV uses 33 & 31 = 1 and DSLLV 65 & 63 = 1, so both turn 1
// into 2. The forms ending in 32 add 32 to the amount field: DSLL32 by 1 shifts by 33, and DSRA32
// by 31 shifts by 63, leaving only copies of the sign bit.
TEST_F(R5900Integer, Shifts) {
    RunCases({
        {"SLL sign-extends", R(0, 0, T1, T2, 1), {{T1, 0x40000000}}, {{T2, 0xFFFFFFFF80000000ull}}},
        {"SRL is logical on the low word",
         R(2, 0, T1, T2, 4),
         {{T1, 0xFFFFFFFF80000000ull}},
         {{T2, 0x08000000}}},
        {"SRA", R(3, 0, T1, T2, 4), {{T1, 0x80000000}}, {{T2, 0xFFFFFFFFF8000000ull}}},
        {"SLLV takes 5 bits of rs", R(4, T0, T1, T2), {{T0, 33}, {T1, 1}}, {{T2, 2}}},
        {"SRLV", R(6, T0, T1, T2), {{T0, 31}, {T1, 0x80000000}}, {{T2, 1}}},
        {"SRAV", R(7, T0, T1, T2), {{T0, 31}, {T1, 0x80000000}}, {{T2, 0xFFFFFFFFFFFFFFFFull}}},
        {"DSLL", R(56, 0, T1, T2, 4), {{T1, 0x0F00000000000001ull}}, {{T2, 0xF000000000000010ull}}},
        {"DSRL", R(58, 0, T1, T2, 4), {{T1, 0x8000000000000000ull}}, {{T2, 0x0800000000000000ull}}},
        {"DSRA", R(59, 0, T1, T2, 4), {{T1, 0x8000000000000000ull}}, {{T2, 0xF800000000000000ull}}},
        {"DSLL32", R(60, 0, T1, T2, 1), {{T1, 1}}, {{T2, 0x200000000ull}}},
        {"DSRL32", R(62, 0, T1, T2, 0), {{T1, 0x8000000000000000ull}}, {{T2, 0x80000000ull}}},
        {"DSRA32",
         R(63, 0, T1, T2, 31),
         {{T1, 0x8000000000000000ull}},
         {{T2, 0xFFFFFFFFFFFFFFFFull}}},
        {"DSLLV takes 6 bits of rs", R(20, T0, T1, T2), {{T0, 65}, {T1, 1}}, {{T2, 2}}},
        {"DSRLV", R(22, T0, T1, T2), {{T0, 63}, {T1, 0x8000000000000000ull}}, {{T2, 1}}},
        {"DSRAV",
         R(23, T0, T1, T2),
         {{T0, 32}, {T1, 0x8000000000000000ull}},
         {{T2, 0xFFFFFFFF80000000ull}}},
    });
}

// LO and HI each receive a sign-extended 32-bit half, in the unsigned forms too. -3 * 4 = -12
// gives LO ...FFF4 and HI all ones. 0x7FFFFFFF * 2 = 0xFFFFFFFE gives LO 0xFFFFFFFFFFFFFFFE,
// although the product is positive, and HI 0.
TEST_F(R5900Integer, MultiplyDivideAndHiLo) {
    // Division never fails for the guest. By zero, HI takes the dividend and LO becomes -1, or 1
    // for a negative dividend in DIV. 0x80000000 / -1 keeps 0x80000000 with remainder 0; in C++
    // both divisions are undefined, so they cannot be left to the host's operator.
    RunCases({
        {"MULT with rd writes LO and rd",
         Sp(24, 5),
         {{T0, 0x7FFFFFFF}, {T1, 2}},
         {{LO, 0xFFFFFFFFFFFFFFFEull}, {HI, 0}, {5, 0xFFFFFFFFFFFFFFFEull}}},
        {"MULT signed",
         Sp(24, 0),
         {{T0, 0xFFFFFFFD}, {T1, 4}},
         {{LO, 0xFFFFFFFFFFFFFFF4ull}, {HI, 0xFFFFFFFFFFFFFFFFull}}},
        {"MULTU",
         Sp(25, 0),
         {{T0, 0xFFFFFFFF}, {T1, 0xFFFFFFFF}},
         {{LO, 1}, {HI, 0xFFFFFFFFFFFFFFFEull}}},
        {"DIV most negative by -1",
         Sp(26, 0),
         {{T0, 0x80000000}, {T1, 0xFFFFFFFF}},
         {{LO, 0xFFFFFFFF80000000ull}, {HI, 0}}},
        {"DIV truncates", Sp(26, 0), {{T0, (u64)-7}, {T1, 2}}, {{LO, (u64)-3}, {HI, (u64)-1}}},
        {"DIV 5 by 0", Sp(26, 0), {{T0, 5}, {T1, 0}}, {{LO, 0xFFFFFFFFFFFFFFFFull}, {HI, 5}}},
        {"DIV -5 by 0", Sp(26, 0), {{T0, (u64)-5}, {T1, 0}}, {{LO, 1}, {HI, (u64)-5}}},
        {"DIV never writes rd",
         Sp(26, 5),
         {{T0, 6}, {T1, 3}, {5, 77}},
         {{LO, 2}, {HI, 0}, {5, 77}}},
        {"DIVU sign-extends its results",
         Sp(27, 0),
         {{T0, 0xFFFFFFFF}, {T1, 1}},
         {{LO, 0xFFFFFFFFFFFFFFFFull}, {HI, 0}}},
        {"DIVU", Sp(27, 0), {{T0, 0xFFFFFFFF}, {T1, 2}}, {{LO, 0x7FFFFFFF}, {HI, 1}}},
        {"DIVU by 0",
         Sp(27, 0),
         {{T0, 0x80000000}, {T1, 0}},
         {{LO, 0xFFFFFFFFFFFFFFFFull}, {HI, 0xFFFFFFFF80000000ull}}},
        {"MFHI", R(16, 0, 0, T2), {{HI, 0x123456789ull}}, {{T2, 0x123456789ull}}},
        {"MFLO", R(18, 0, 0, T2), {{LO, 0x987654321ull}}, {{T2, 0x987654321ull}}},
        {"MTHI", R(17, T0, 0, 0), {{T0, 0xABCDEF0123ull}}, {{HI, 0xABCDEF0123ull}}},
        {"MTLO", R(19, T0, 0, 0), {{T0, 0xABCDEF0123ull}}, {{LO, 0xABCDEF0123ull}}},
    });
}

// MTSAB combines rs and the immediate by exclusive or: 5 ^ 3 = 6, where an addition would give 8.
// MTSAH does the same and doubles the result to count bytes: 6 * 2 = 12. MFSA starts with T2 all
// ones to show that the whole 64-bit register is replaced.
TEST_F(R5900Integer, ShiftAmountRegister) {
    RunCases({
        {"MFSA", R(40, 0, 0, T2), {{SA, 0xF}, {T2, 0xFFFFFFFFFFFFFFFFull}}, {{T2, 0xF}}},
        {"MTSA keeps 4 bits", R(41, T0, 0, 0), {{T0, 0x1234}}, {{SA, 4}}},
        {"MTSAB", RegImm(24, T0, 3), {{T0, 5}}, {{SA, 6}}},
        {"MTSAH counts halfwords in bytes", RegImm(25, T0, 3), {{T0, 5}}, {{SA, 12}}},
    });
}

TEST_F(R5900Integer, TrapsEnterTheTrapExceptionAtTheInstruction) {
    struct Case {
        const char* what;
        u32 word;
        // The values for T0 and T1. The immediate forms do not use rt, so their rt is just 0.
        u64 rs, rt;
        bool traps;
    };
    // The pairs with -1 and 1 separate signed from unsigned comparison, as each outcome flips
    // between the two. Immediates are sign-extended in both: 0xFFFF is -1 for TGEI, so 0 >= -1
    // traps, but the largest unsigned value for TGEIU, so 5 does not reach it.
    const Case cases[] = {
        {"TEQ equal", Sp(52), 0, 0, true},
        {"TEQ differs in the high word", Sp(52), 0x100000000ull, 0, false},
        {"TNE", Sp(54), 1, 0, true},
        {"TGE signed", Sp(48), (u64)-1, 1, false},
        {"TGEU unsigned", Sp(49), (u64)-1, 1, true},
        {"TLT signed", Sp(50), (u64)-1, 1, true},
        {"TLTU unsigned", Sp(51), (u64)-1, 1, false},
        {"TGEI", RegImm(8, T0, 0xFFFF), 0, 0, true},
        {"TGEIU compares with all ones", RegImm(9, T0, 0xFFFF), 5, 0, false},
        {"TLTI", RegImm(10, T0, 0), (u64)-2, 0, true},
        {"TLTIU", RegImm(11, T0, 0xFFFF), 5, 0, true},
        {"TEQI", RegImm(12, T0, 0xFFFF), (u64)-1, 0, true},
        {"TNEI", RegImm(14, T0, 0xFFFF), (u64)-1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Opened before the instruction runs, because the trap writes its message during the call.
        CapturedConsole console;
        eeRegs.GPR.r[T0].lo = c.rs;
        eeRegs.GPR.r[T1].lo = c.rt;
        Execute(c.word);
        if (c.traps) {
            ASSERT_EQ(RecordedExceptions::Entries().size(), 1u);
            EXPECT_EQ(RecordedExceptions::Entries()[0].code, 0x34u);
            // One instruction before the 0x1004 that Execute stored: the trap has to step pc back
            // before it enters the exception.
            EXPECT_EQ(RecordedExceptions::Entries()[0].pc, 0x1000u);
            EXPECT_TRUE(console.Contains("Trap exception at 0x00001000"));
        } else {
            EXPECT_TRUE(RecordedExceptions::Entries().empty());
            // An untaken trap leaves pc alone, so execution would go on with the next instruction.
            EXPECT_EQ(eeRegs.pc, 0x1004u);
        }
    }
}

// SYSCALL serves the debug-output call (v1 0x7C; a0 2 closes the DECI2 channel) and then
// enters its exception; BREAK serves nothing.
TEST_F(R5900Integer, SyscallAndBreakEnterTheirExceptionsAtTheInstruction) {
    eeRegs.GPR.n.v1._u64[0] = 0x7C;
    eeRegs.GPR.n.a0._u64[0] = 2;
    // Any nonzero value serves; it makes the clearing by the debug call visible.
    eeDeci2Addr = 0x1234;
    Execute(12); // SYSCALL
    EXPECT_EQ(eeDeci2Addr, 0u) << "the debug call was served";
    ASSERT_EQ(RecordedExceptions::Entries().size(), 1u);
    EXPECT_EQ(RecordedExceptions::Entries()[0].code, 0x20u);
    EXPECT_EQ(RecordedExceptions::Entries()[0].pc, 0x1000u);

    // Set again, since SYSCALL has just cleared it. This time it must survive.
    eeDeci2Addr = 0x1234;
    // Starts a new record, so that the exception from SYSCALL is not counted with the one from
    // BREAK.
    RecordedExceptions::Install();
    Execute(13); // BREAK
    ASSERT_EQ(RecordedExceptions::Entries().size(), 1u);
    EXPECT_EQ(RecordedExceptions::Entries()[0].code, 0x24u);
    EXPECT_EQ(RecordedExceptions::Entries()[0].pc, 0x1000u);
    EXPECT_EQ(eeDeci2Addr, 0x1234u);
    // This is a global, so the test clears it again for whatever runs next.
    eeDeci2Addr = 0;
}

TEST_F(R5900Integer, DoNothingInstructions) {
    const u32 words[] = {I(51, T0, T1, 0), 15, I(47, T0, 0, 0),
                         48u << 26}; // PREF, SYNC, CACHE, Unknown
    for (u32 word : words) {
        SetUp();
        // The copy is taken after SetUp and before Execute. Only the GPRs are compared as a block,
        // because Execute itself stores pc and code.
        const EeCoreRegs before = eeRegs;
        Execute(word);
        EXPECT_EQ(std::memcmp(&before.GPR, &eeRegs.GPR, sizeof(eeRegs.GPR)), 0) << std::hex << word;
        EXPECT_EQ(eeRegs.pc, 0x1004u);
    }
}

// COP2 hands the word to the VU0 macro-mode operation its rs field selects: a transfer, a
// macro operation, or nothing at all for an unassigned rs.
TEST_F(R5900Integer, Cop2RunsTheOperationItsRsFieldSelects) {
    // The VU0 registers are global too. The test keeps a copy of them and puts it back at the end,
    // so the values written here do not reach other tests.
    VuUnitRegs& vu0 = vuRegs[0];
    const VuUnitRegs saved = vu0;
    // Small powers of two, so the sums 17, 34, 68 and 136 are exact and can be compared for
    // equality. They also differ from lane to lane, which would reveal swapped lanes.
    const float a[4] = {1, 2, 4, 8}, b[4] = {16, 32, 64, 128};
    std::memcpy(vu0.VF[2].F, a, 16);
    std::memcpy(vu0.VF[3].F, b, 16);
    // Cleared so that a sum left in VF4 from before cannot pass for the result.
    std::memset(vu0.VF[4].F, 0, 16);
    const u32 cop2 = 18u << 26;

    // rs 1, QMFC2: VF2 into T0, all 128 bits.
    Execute(cop2 | (1u << 21) | (T0 << 16) | (2u << 11));
    EXPECT_EQ(std::memcmp(&eeRegs.GPR.r[T0], vu0.VF[2].UL, 16), 0);

    // rs 31 (a macro operation with dest xyzw), VADD: VF4 = VF2 + VF3.
    Execute(cop2 | (0x1Fu << 21) | (3u << 16) | (2u << 11) | (4u << 6) | 0x28);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(vu0.VF[4].F[i], a[i] + b[i]) << i;

    // Unassigned rs values change nothing and log nothing.
    for (u32 rs : {0u, 3u, 4u, 7u, 9u, 15u}) {
        SCOPED_TRACE(rs);
        const EeCoreRegs before = eeRegs;
        const VuUnitRegs vuBefore = vu0;
        CapturedConsole console;
        // Names T1 and VF2 as a transfer would. Their contents differ, so a value wrongly moved in
        // either direction would show up in one of the comparisons below.
        Execute(cop2 | (rs << 21) | (T1 << 16) | (2u << 11));
        EXPECT_EQ(std::memcmp(&before.GPR, &eeRegs.GPR, sizeof(eeRegs.GPR)), 0);
        EXPECT_EQ(std::memcmp(vuBefore.VF, vu0.VF, sizeof(vu0.VF)), 0);
        EXPECT_TRUE(console.Lines().empty());
    }
    vu0 = saved;
}

// --------------------------------------------------------------------------------------
//  Loads and stores
// --------------------------------------------------------------------------------------

class R5900LoadStore : public R5900Integer {
protected:
    // A multiple of 16, so the offset alone decides how an access is aligned.
    static const u32 Base = 0x2000;
    void SetUp() override {
        // Has to come first: it resets the machine whose memory and registers the following lines
        // fill.
        R5900Integer::SetUp();
        // Each byte tells its own offset, so a wrong address shows in the value. The 64 bytes run
        // from 0x80 to 0xBF and all have their top bit set, which makes sign and zero extension
        // differ at any width below 64 bits.
        for (u32 i = 0; i < 64; ++i)
            machine.Ram()[Base + i] = (u8)(0x80 + i);       // bytes 80 81 82 ...
        eeRegs.GPR.r[T0].lo = 0xFFFFFFFF00000000ull | Base; // the high word of rs is ignored
    }
    // T0 is the base and T1 the target. The layout is the same for stores, so the misalignment
    // test passes store opcodes through it as well.
    static u32 Load(u32 op, u32 offset) { return I(op, T0, T1, offset); }
};

// Memory is little-endian: LW at offset 4 reads the bytes 84 85 86 87 as 0x87868584 and fills the
// upper word with ones, while LWU leaves it 0. In the last case the base is 0x2001 and the offset
// 0xFFFF is -1, so the byte at 0x2000 is read.
TEST_F(R5900LoadStore, LoadsExtendAsTheirFormSays) {
    RunCases({
        {"LB sign-extends", Load(32, 0), {}, {{T1, 0xFFFFFFFFFFFFFF80ull}}},
        {"LBU zero-extends", Load(36, 1), {}, {{T1, 0x81}}},
        {"LH", Load(33, 2), {}, {{T1, 0xFFFFFFFFFFFF8382ull}}},
        {"LHU", Load(37, 2), {}, {{T1, 0x8382}}},
        {"LW", Load(35, 4), {}, {{T1, 0xFFFFFFFF87868584ull}}},
        {"LWU", Load(39, 4), {}, {{T1, 0x87868584ull}}},
        {"LD", Load(55, 8), {}, {{T1, 0x8F8E8D8C8B8A8988ull}}},
        {"negative offset", I(32, T0, T1, 0xFFFF), {{T0, Base + 1}}, {{T1, 0xFFFFFFFFFFFFFF80ull}}},
    });
}

// 0x2000 + 0x1F = 0x201F is rounded down to 0x2010, whose first byte is 0x90. No address error is
// raised, unlike with the narrower loads and stores.
TEST_F(R5900LoadStore, LqIgnoresTheLowFourAddressBits) {
    Execute(Load(30, 0x1F));
    EXPECT_EQ(eeRegs.GPR.r[T1].lo, 0x9796959493929190ull);
    EXPECT_EQ(eeRegs.GPR.r[T1].hi, 0x9F9E9D9C9B9A9998ull);

    // Four different words, so the reads below can tell that the low half is stored first and the
    // high half after it.
    eeRegs.GPR.r[T1].lo = 0x1111111122222222ull;
    eeRegs.GPR.r[T1].hi = 0x3333333344444444ull;
    Execute(I(31, T0, T1, 0x2F)); // SQ at Base + 0x2F stores at Base + 0x20
    EXPECT_EQ(machine.Read32(Base + 0x20), 0x22222222u);
    EXPECT_EQ(machine.Read32(Base + 0x2C), 0x33333333u);
    // The byte right after the quadword still has its fill value 0x80 + 0x30, so the store did not
    // run on to the unrounded address.
    EXPECT_EQ(machine.Ram()[Base + 0x30], 0xB0);
}

// The first word shows the widths: SB puts 88 into byte 0, byte 1 keeps its fill value 81, and SH
// puts 88 77 into bytes 2 and 3, which reads back as 0x77888188.
TEST_F(R5900LoadStore, StoresWriteTheLowBitsOfRt) {
    eeRegs.GPR.r[T1].lo = 0x1122334455667788ull;
    Execute(I(40, T0, T1, 0)); // SB
    Execute(I(41, T0, T1, 2)); // SH
    Execute(I(43, T0, T1, 4)); // SW
    Execute(I(63, T0, T1, 8)); // SD
    EXPECT_EQ(machine.Read32(Base), 0x77888188u);
    EXPECT_EQ(machine.Read32(Base + 4), 0x55667788u);
    EXPECT_EQ(machine.Read32(Base + 8), 0x55667788u);
    EXPECT_EQ(machine.Read32(Base + 12), 0x11223344u);
}

TEST_F(R5900LoadStore, MisalignedAccessesThrowBeforeTouchingAnything) {
    struct Case {
        u32 op;
        u32 offset;
        bool store;
    };
    // Each offset breaks the alignment of its own width. The 4 used with LD and SD would do for a
    // word, so it shows that these two require a multiple of 8.
    const Case cases[] = {{33, 1, false}, {37, 3, false}, {35, 2, false}, {39, 1, false},
                          {55, 4, false}, {41, 1, true},  {43, 2, true},  {63, 4, true}};
    for (const Case& c : cases) {
        SetUp();
        eeRegs.GPR.r[T1].lo = 0x5555555555555555ull;
        // Execute stores the same pc and code again. Setting them before the copy is taken lets
        // the whole register structure be compared afterwards, not just the GPRs.
        eeRegs.pc = 0x1004;
        eeRegs.code = Load(c.op, c.offset);
        const EeCoreRegs before = eeRegs;
        std::vector<u8> ram(machine.Ram() + Base, machine.Ram() + Base + 64);
        const u32 addr = Base + c.offset;
        try {
            // The address error arrives as a C++ exception that leaves the handler, not as an
            // entry in RecordedExceptions, so reaching the next line is already a failure.
            Execute(Load(c.op, c.offset));
            ADD_FAILURE() << "no address error for op " << c.op;
        } catch (R5900Exception::AddressError& ex) {
            EXPECT_EQ(ex.Address, addr);
            EXPECT_EQ(ex.OnWrite, c.store);
            EXPECT_EQ(ex.Message(), wxString::Format(L"Address error, addr=0x%x [%s]", addr,
                                                     c.store ? L"store" : L"load"));
            EXPECT_EQ(ex.GetPc(), 0x1004u); // pc points past the instruction
        }
        // The check must come before any change: a load may not have touched T1, and a store may
        // not have written part of its value.
        EXPECT_EQ(std::memcmp(&before, &eeRegs, sizeof(eeRegs)), 0) << "op " << c.op;
        EXPECT_EQ(std::memcmp(ram.data(), machine.Ram() + Base, 64), 0) << "op " << c.op;
    }
}

// Leaves a pattern in the stack below the caller's frame, where the next call's locals lie.
__attribute__((noinline)) void DirtyTheStack() {
    // Volatile keeps the compiler from dropping writes that nobody reads. The function must not be
    // inlined, because its frame has to be gone before the instruction runs and reuses that part
    // of the stack.
    volatile u8 junk[4096];
    for (u32 i = 0; i < sizeof(junk); ++i)
        junk[i] = u8(0xA5 ^ i);
}

// The memory map reports a miss and leaves a 64-bit destination as it was: the loads that
// read through a local must not hand the host's stack to the guest.
TEST_F(R5900LoadStore, LoadsFromAnUnmappedAddressGiveZero) {
    const u32 unmapped = 0x30000000;
    // The partial loads show that the missing memory bytes count as zero while the rest of rt is
    // kept. At byte 2 of the doubleword, LDL replaces the top three bytes and keeps five, and LDR
    // replaces the low six and keeps two.
    const struct {
        const char* what;
        u32 word;
        u64 result;
    } cases[] = {
        {"LW", Load(35, 0), 0},
        {"LD", Load(55, 0), 0},
        {"LDL keeps the low bytes of rt", Load(26, 2), 0x0000004455667788ull},
        {"LDR keeps the high bytes of rt", Load(27, 2), 0x1122000000000000ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Replaces the base address that SetUp has just stored, so it has to follow that call.
        eeRegs.GPR.r[T0].lo = unmapped;
        eeRegs.GPR.r[T1].lo = 0x1122334455667788ull;
        CapturedConsole console;
        // Directly before the instruction, because any call in between, such as setting up the
        // registers or the console, could overwrite the pattern.
        DirtyTheStack();
        Execute(c.word);
        EXPECT_EQ(GetReg(T1), c.result);
        // A miss is reported on the console only. Nothing is thrown here, so the load completes
        // with zero bytes.
        EXPECT_TRUE(console.Contains(L"(EE pc:00001004) TLB Miss, addr=0x30000000 [load]"));
    }
}

TEST(R5900Exceptions, AddressErrorOfAStoreNamesTheAddressAndStore) {
    const R5900Exception::AddressError ex(0x00100001, true);
    EXPECT_EQ(ex.Message(), L"Address error, addr=0x100001 [store]");
    // A rethrown address error is caught as its base class with the same fields.
    try {
        // The derived handler stands first on purpose: a base handler before it would also catch
        // the derived class, and the two could not be told apart.
        ex.Rethrow();
    } catch (R5900Exception::AddressError&) {
        ADD_FAILURE() << "rethrown as the derived class";
    } catch (R5900Exception::BaseAddressError& copy) {
        EXPECT_EQ(copy.Address, 0x00100001u);
        EXPECT_TRUE(copy.OnWrite);
        EXPECT_EQ(copy.Message(), ex.Message());
    }
    // In contrast to the address error, a TLB miss keeps its own class when it is rethrown and
    // when it is cloned.
    const R5900Exception::TLBMiss miss(0x12345678, false);
    EXPECT_EQ(miss.Message(), L"TLB Miss, addr=0x12345678 [load]");
    EXPECT_THROW(miss.Rethrow(), R5900Exception::TLBMiss);
    // The caller owns the clone, so it goes straight into a unique_ptr. The pointer form of
    // dynamic_cast gives null for a wrong class, which the next line can test.
    std::unique_ptr<BaseR5900Exception> clone(miss.Clone());
    EXPECT_NE(dynamic_cast<R5900Exception::TLBMiss*>(clone.get()), nullptr);
}

// An unaligned word (double word) is loaded by the pair LWR a / LWL a+3 (LDR a / LDL a+7)
// and stored by SWR / SWL (SDR / SDL), at every alignment.
TEST_F(R5900LoadStore, UnalignedPairsMoveWholeUnalignedValues) {
    // Eight offsets cover each position within a doubleword, and for the word pairs each position
    // within a word twice.
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        SetUp();
        u64 expected;
        // memcpy reads the unaligned value without breaking the host's alignment rules and serves
        // as the reference for both loads.
        std::memcpy(&expected, machine.Ram() + Base + i, 8);

        // For i = 1, LWR at 1 puts the bytes 81 82 83 into the low 24 bits and LWL at 4 puts 84 on
        // top, giving 0x84838281. LWL sign-extends the word to 64 bits, which the check expects.
        Execute(Load(38, i));     // LWR
        Execute(Load(34, i + 3)); // LWL
        EXPECT_EQ(eeRegs.GPR.r[T1].lo, (u64)(s64)(s32)(u32)expected);

        Execute(Load(27, i));     // LDR
        Execute(Load(26, i + 7)); // LDL
        EXPECT_EQ(eeRegs.GPR.r[T1].lo, expected);

        eeRegs.GPR.r[T1].lo = 0x0123456789ABCDEFull;
        // The stores use offsets from 0x20 and later from 0x30. The word ends at 0x2A at the
        // latest and the doubleword at 0x3E, so they neither overlap nor leave the 64 filled
        // bytes.
        Execute(I(46, T0, T1, 0x20 + i));     // SWR
        Execute(I(42, T0, T1, 0x20 + i + 3)); // SWL
        u32 word;
        std::memcpy(&word, machine.Ram() + Base + 0x20 + i, 4);
        EXPECT_EQ(word, 0x89ABCDEFu);
        // The partial stores must merge with what is in memory: the byte after the word still has
        // the fill value of its offset.
        EXPECT_EQ(machine.Ram()[Base + 0x20 + i + 4], (u8)(0x80 + 0x20 + i + 4))
            << "byte after the word";

        Execute(I(45, T0, T1, 0x30 + i));     // SDR
        Execute(I(44, T0, T1, 0x30 + i + 7)); // SDL
        u64 dword;
        std::memcpy(&dword, machine.Ram() + Base + 0x30 + i, 8);
        EXPECT_EQ(dword, 0x0123456789ABCDEFull);
        // For i = 0 the value starts on a doubleword boundary, so SDR and SDL touch no doubleword
        // that also has bytes before it.
        if (i > 0) {
            EXPECT_EQ(machine.Ram()[Base + 0x30 + i - 1], (u8)(0x80 + 0x30 + i - 1))
                << "byte before";
        }
    }
}

// LWL always ends with the sign byte of the word and so extends it; LWR does so only when it loads
// all four bytes. At offset 5 LWR takes 85 86 87 and leaves both the top byte 12 and the upper
// word as they were.
TEST_F(R5900LoadStore, LwrKeepsTheSecondWordUnlessItLoadsAWholeWord) {
    RunCases({
        {"LWR i = 0 replaces all 64 bits",
         Load(38, 4),
         {{T1, 0x1234567812345678ull}},
         {{T1, 0xFFFFFFFF87868584ull}}},
        {"LWR i = 1 changes the low 24 bits only",
         Load(38, 5),
         {{T1, 0x1234567812345678ull}},
         {{T1, 0x1234567812878685ull}}},
        {"LWL i = 3 replaces the word and sign-extends",
         Load(34, 7),
         {{T1, 0x1234567812345678ull}},
         {{T1, 0xFFFFFFFF87868584ull}}},
        {"LWL i = 0 keeps the low 24 bits",
         Load(34, 4),
         {{T1, 0x1234567812345678ull}},
         {{T1, 0xFFFFFFFF84345678ull}}},
        {"LDL i = 0 keeps the low 56 bits",
         Load(26, 8),
         {{T1, 0x1122334455667788ull}},
         {{T1, 0x8822334455667788ull}}},
        {"LDR i = 7 keeps the high 56 bits",
         Load(27, 15),
         {{T1, 0x1122334455667788ull}},
         {{T1, 0x112233445566778Full}}},
    });
}

// Reading a device register can have an effect, so a load must reach memory even when its result
// is thrown away. The recording handler counts the reads that arrive.
TEST_F(R5900LoadStore, LoadsIntoRegisterZeroStillRead) {
    const VtlbHandler id = RegisterRecordingHandler();
    // The handler is attached to the physical page first, and the next line makes that page
    // visible at the same virtual address.
    VtlbMapHandler(id, 0x00700000, VtlbPageSize);
    VtlbVMap(0x00700000, 0x00700000, VtlbPageSize);
    // Emptied after the mapping, so that only reads made by the loop are counted.
    HandlerRecorder::Reset();
    eeRegs.GPR.r[T0].lo = 0x00700000;
    // LB, LBU, LH, LHU, LW, LWU, LD, LQ, LWL, LWR, LDL and LDR. The address is a multiple of 16,
    // so none of them raises an address error.
    const u32 ops[] = {32, 36, 33, 37, 35, 39, 55, 30, 34, 38, 26, 27};
    for (u32 op : ops)
        Execute(I(op, T0, 0, 0));
    // Exactly one access for each of the 12 loads: a skipped read fails the check, and so does a
    // read split into two.
    EXPECT_EQ(HandlerRecorder::calls.size(), ArraySize(ops));
    EXPECT_EQ(eeRegs.GPR.r[0].lo, 0u);
    EXPECT_EQ(eeRegs.GPR.r[0].hi, 0u);
}

} // namespace
