// The R5900 trace disassembler: exact lines for the layout and the operand kinds, the
// table coverage, and its mnemonics against the host's disassembler.

#include "DisasmSymbols.h"
#include "R5900Trace.h"

#include "FPU.h"
#include "R5900.h"
#include "VuRegs.h"

#include "HostObjdump.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs the printer chosen by the top six bits of the code and returns its line. Operand values
// come from eeRegs, fpuRegs and vuRegs as they stand, so a test must set them before calling. The
// string starts with stale text on purpose: no expected line contains it, so a printer has to
// replace the string instead of appending to it.
std::string Trace(u32 code, u32 pc = 0) {
    eeRegs.pc = pc;
    std::string out = "previous content";
    eeTraceOpcodeTable[code >> 26](out, code);
    return out;
}

// The fields are not masked, so an argument wider than its field would spill into the one above
// it. For COP2 macro words rs carries the value 16 or more, which sets bit 25.
u32 R(u32 op, u32 rs, u32 rt, u32 rd, u32 sa, u32 fn) {
    return (op << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
// The mask lets a negative offset be passed as 0xFFFF or as a sign-extended value without touching
// rt.
u32 I(u32 op, u32 rs, u32 rt, u32 imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

class R5900Trace : public ::testing::Test {
protected:
    // Expected lines contain register contents, so each test starts from zeroed registers and sets
    // just the ones it wants to see. Without this, values left by an earlier test would show up in
    // the text.
    void SetUp() override {
        memset(&eeRegs, 0, sizeof(eeRegs));
        memset(&fpuRegs, 0, sizeof(fpuRegs));
        memset(&vuRegs[0], 0, sizeof(vuRegs[0]));
    }
    // Runs even when an assertion ends a test early, so names set by one test cannot appear at the
    // end of another test's jump lines.
    void TearDown() override { disasmSetSymbols(nullptr, 0); }
};

// Pins the fixed columns: ten characters for the code in parentheses, a space, the mnemonic padded
// to seven, then a tab. The mnemonic therefore starts at index 11, which later tests rely on when
// they cut it out.
TEST_F(R5900Trace, LineLayout) {
    // The printed value is the one before execution: sp stays 7fffff00 as the destination too. The
    // immediate appears as its raw 16-bit field, fff0 (65520), not as -16.
    eeRegs.GPR.n.sp._u32[0] = 0x7fffff00;
    EXPECT_EQ(Trace(0x27bdfff0),
              "(27bdfff0) ADDIU  \t00000000_7fffff00 (sp),7fffff00 (sp),fff0 (65520),");
    // Only the all-zero word is tested as NOP. The next case also has r0 as its destination, but
    // its rt and shift amount are not zero, so it must still print as SLL.
    EXPECT_EQ(Trace(0), "(00000000) NOP    \t");
    EXPECT_EQ(Trace(R(0, 0, 3, 0, 4, 0)),
              "(00030100) SLL    \t00000000_00000000 (r0),00000000 (v1),04 (4),");
    // Major opcodes that must reach the bad-operation printer. The expected text holds the whole
    // word, for example 19 << 26 gives 4c000000.
    for (u32 major : {19u, 29u, 48u, 50u, 52u, 53u, 56u, 58u, 59u, 60u, 61u}) {
        char expected[64];
        snprintf(expected, sizeof(expected), "(%8.8x) *** Bad OP ***\t", major << 26);
        EXPECT_EQ(Trace(major << 26), expected) << major;
    }
}

// Checks the width and naming of each operand kind. The register words all differ, so a swapped
// half or a wrong source register changes the text.
TEST_F(R5900Trace, OperandKinds) {
    eeRegs.GPR.r[2]._u32[0] = 0x11111111;
    eeRegs.GPR.r[2]._u32[1] = 0x22222222;
    eeRegs.GPR.r[2]._u32[2] = 0x33333333;
    eeRegs.GPR.r[2]._u32[3] = 0x44444444;
    // Only the upper doubleword of v1 is set. PEXTUW must therefore show 66666666_55555555 for it,
    // while PEXTLW, which shows the lower doubleword, must print zeros.
    eeRegs.GPR.r[3]._u32[2] = 0x55555555;
    eeRegs.GPR.r[3]._u32[3] = 0x66666666;
    // HI is set in its upper word and LO in its lower word, so MFHI and MFLO also prove the order
    // in which the two halves are printed.
    eeRegs.HI._u32[1] = 0xAAAA0001;
    eeRegs.LO._u32[0] = 0xBBBB0002;
    eeRegs.sa = 0x48;
    eeRegs.CP0.r[12] = 0x70400004;
    fpuRegs.fpr[1].f = 1.5f;
    fpuRegs.fpr[2].f = -2.25f;
    fpuRegs.fprc[31] = 0x01000001;
    fpuRegs.ACC.f = 0.5f;
    // Components x, y, z and w become 1, 2, 3 and 4, so the value alone tells which one was
    // picked: VMADDx shows 1.000000 and VSQRT with z selected shows 3.000000.
    for (int c = 0; c < 4; ++c)
        vuRegs[0].VF[3].F[c] = (float)(c + 1);
    vuRegs[0].ACC.F[3] = 8.0f;
    vuRegs[0].VI[5].UL[0] = 0x1234;
    // VI[22] is printed as Q, and as a float, not as an integer: the VADDq line at the end expects
    // 0.250000 from it.
    vuRegs[0].VI[22].F[0] = 0.25f;

    struct Case {
        u32 code;
        const char* line;
    };
    // Two cases show derived values. SYSCALL prints the 20-bit field above the function bits:
    // 0x0123448c >> 6 is 48d12. DSLL32 prints the effective shift, so a zero sa field reads 20
    // (32), where DSLL with the same field reads 00 (0).
    const Case cases[] = {
        {R(0, 2, 3, 1, 0, 0x2D), "(0043082d) DADDU  \t00000000_00000000 (at),22222222_11111111 "
                                 "(v0),00000000_00000000 (v1),"},
        {R(0, 0, 0, 4, 0, 16),
         "(00002010) MFHI   \t00000000_00000000 (a0),aaaa0001_00000000 (hi),"},
        {R(0, 0, 0, 4, 0, 18),
         "(00002012) MFLO   \t00000000_00000000 (a0),00000000_bbbb0002 (lo),"},
        {R(0, 0, 0, 4, 0, 40), "(00002028) MFSA   \t00000000_00000000 (a0),00000048,"},
        {(0x48D12u << 6) | 12, "(0123448c) SYSCALL\t00048d12,"},
        {I(30, 2, 2, 0x10), "(78420010) LQ     \t44444444_33333333_22222222_11111111 (v0),0010 "
                            "(11111111 (v0)),"},
        {R(0, 0, 2, 5, 0, 60), "(0002283c) DSLL32 \t00000000_00000000 (a1),22222222_11111111 "
                               "(v0),20 (32),"},
        {R(0, 0, 2, 5, 0, 56), "(00022838) DSLL   \t00000000_00000000 (a1),22222222_11111111 "
                               "(v0),00 (0),"},
        {R(16, 0, 2, 12, 0, 0), "(40026000) MFC0   \t11111111 (v0),70400004 (Status),"},
        {R(17, 2, 2, 31, 0, 0), "(4442f800) CFC1   \t22222222_11111111 (v0),01000001 (FStatus),"},
        {R(17, 16, 2, 1, 3, 40), "(460208e8) MAXs   \t0.000000 (FPR3),1.500000 (FPR1),-2.250000 "
                                 "(FPR2),"},
        {R(17, 16, 2, 1, 3, 41), "(460208e9) MINs   \t0.000000 (FPR3),1.500000 (FPR1),-2.250000 "
                                 "(FPR2),"},
        {R(17, 16, 2, 1, 3, 24), "(460208d8) ADDAs  \t0.500000 (ACC),1.500000 (FPR1),-2.250000 "
                                 "(FPR2),"},
        {R(18, 2, 2, 5, 0, 0), "(48422800) CFC2   \t11111111 (v0),00001234 (VI05),"},
        {R(18, 16, 3, 0, 1, 34), "(4a030062) VADDi  \tw=0.000000 z=0.000000 y=0.000000 x=0.000000 "
                                 "(VF01),w=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF00),"
                                 "0.000000 (I),"},
        {R(28, 2, 3, 1, 18, 40), "(70430ca8) PEXTUW \t00000000_00000000_00000000_00000000 (at),"
                                 "44444444_33333333 (v0),66666666_55555555 (v1),"},
        {R(28, 2, 3, 1, 18, 8), "(70430c88) PEXTLW \t00000000_00000000_00000000_00000000 (at),"
                                "22222222_11111111 (v0),00000000_00000000 (v1),"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Trace(c.code), c.line) << std::hex << c.code;
    }

    // The VU0 operands: components w to x, the accumulator, one component, Q.
    const u32 vmaddx = R(18, 16, 3, 2, 1, 8);
    EXPECT_EQ(Trace(vmaddx),
              "(4a031048) VMADDx \tw=0.000000 z=0.000000 y=0.000000 x=0.000000 "
              "(VF01),w=8.000000 z=0.000000 y=0.000000 x=0.000000 (ACC),"
              "w=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF02),x=1.000000 (VF03),");
    // A word of the second special table, whose index is bits 6-10 times 4 plus bits 0-1: 6 * 4 +
    // 0 = 24 is VMULAx. Setting the low bits to 1 or 3 below moves to entries 25 and 27.
    const u32 vmulax = 0x4A00003C | (3u << 16) | (2u << 11) | (6u << 6) | 0;
    EXPECT_EQ(Trace(vmulax), "(4a0311bc) VMULAx \tw=8.000000 z=0.000000 y=0.000000 x=0.000000 "
                             "(ACC),w=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF02),"
                             "x=1.000000 (VF03),");
    EXPECT_EQ(Trace(vmulax | 1), "(4a0311bd) VMULAy \t");
    EXPECT_EQ(Trace(vmulax | 3), "(4a0311bf) VMULAw \t");
    // Index 14 * 4 + 1 = 57 selects VSQRT, and the value 2 in bits 23-24 selects component z of
    // VF03.
    const u32 vsqrt = 0x4A00003C | (2u << 23) | (3u << 16) | (14u << 6) | 1;
    EXPECT_EQ(Trace(vsqrt), "(4b0303bd) VSQRT  \tQ z=3.000000 (VF03),");
    EXPECT_EQ(Trace(R(18, 16, 0, 0, 1, 32)),
              "(4a000060) VADDq  \tw=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF01),"
              "w=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF00),0.250000 (Q),");
}

TEST_F(R5900Trace, BranchAndJumpTargets) {
    eeRegs.GPR.r[31]._u32[0] = 0x00100008;
    eeRegs.GPR.r[4]._u32[0] = 0x00200000;
    // A branch to itself: pc + 4 - 4.
    EXPECT_EQ(Trace(I(5, 0, 0, 0xFFFF), 0x00100000),
              "(1400ffff) BNE    \t00000000_00000000 (r0),00000000_00000000 (r0),00100000,");
    // The target takes its top four bits from the pc and the rest from the field: 0x40 << 2 is
    // 0x100, giving 90000100. The ra operand is the register's present content, 00100008, not the
    // return address this jump would write.
    EXPECT_EQ(Trace((3u << 26) | 0x40, 0x90000010), "(0c000040) JAL    \t90000100,00100008 (ra),");

    // The first address is the target of the J and JAL words, the second is the content of a0, so
    // both immediate and register jumps are looked up.
    DisasmSymbol symbols[2] = {{0x90000100, "main"}, {0x00200000, "callee"}};
    disasmSetSymbols(symbols, 2);
    EXPECT_EQ(Trace((3u << 26) | 0x40, 0x90000010),
              "(0c000040) JAL    \t90000100,00100008 (ra),main");
    EXPECT_EQ(Trace((2u << 26) | 0x40, 0x90000010), "(08000040) J      \t90000100,main");
    EXPECT_EQ(Trace(R(0, 4, 0, 0, 0, 8)), "(00800008) JR     \t00200000 (a0),callee");
    EXPECT_EQ(Trace(R(0, 4, 0, 31, 0, 9)),
              "(0080f809) JALR   \t00200000 (a0),00100008 (ra),callee");
    // ra holds 00100008, which has no symbol, so the line ends after its last operand.
    EXPECT_EQ(Trace(R(0, 31, 0, 0, 0, 8)), "(03e00008) JR     \t00100008 (ra),");
}

TEST_F(R5900Trace, TableCoverage) {
    // COP0 sends only 0, 4, 8 and 16 on; COP2 sends all of 16-31 to the macro table.
    for (u32 rs = 17; rs < 32; ++rs)
        EXPECT_NE(Trace(R(16, rs, 0, 0, 0, 0)).find("*** Bad OP ***"), std::string::npos) << rs;
    // For rs 16-31 the low four bits are the dest field, which must not influence the choice of
    // the macro instruction.
    for (u32 rs = 16; rs < 32; ++rs)
        EXPECT_EQ(Trace(R(18, rs, 0, 0, 0, 56)).substr(11, 7), "VCALLMS") << rs;
    EXPECT_EQ(Trace(R(28, 0, 0, 0, 0, 24)), "(70000018) MULT1  \t");
}

// Instructions the trace once named wrongly or reported as bad operations.
TEST_F(R5900Trace, EveryValidInstructionIsNamed) {
    struct Case {
        u32 code;
        const char* mnemonic;
    };
    // PEXT5 and PPAC5 share function 8 with the other entries of their group and are told apart by
    // the sa field, 30 and 31.
    const Case cases[] = {
        {R(0, 0, 0, 0, 0, 47), "DSUBU"},   {R(28, 0, 0, 0, 0, 0), "MADD"},
        {R(28, 0, 0, 0, 0, 1), "MADDU"},   {R(28, 0, 0, 0, 0, 32), "MADD1"},
        {R(28, 0, 0, 0, 0, 33), "MADDU1"}, {R(28, 0, 0, 0, 0, 4), "PLZCW"},
        {R(28, 0, 0, 0, 0, 16), "MFHI1"},  {R(28, 0, 0, 0, 0, 17), "MTHI1"},
        {R(28, 0, 0, 0, 0, 18), "MFLO1"},  {R(28, 0, 0, 0, 0, 19), "MTLO1"},
        {R(28, 0, 0, 0, 0, 26), "DIV1"},   {R(28, 0, 0, 0, 0, 27), "DIVU1"},
        {R(28, 0, 0, 0, 0, 48), "PMFHL"},  {R(28, 0, 0, 0, 0, 49), "PMTHL"},
        {R(28, 0, 0, 0, 0, 52), "PSLLH"},  {R(28, 0, 0, 0, 0, 54), "PSRLH"},
        {R(28, 0, 0, 0, 0, 55), "PSRAH"},  {R(28, 0, 0, 0, 0, 60), "PSLLW"},
        {R(28, 0, 0, 0, 0, 62), "PSRLW"},  {R(28, 0, 0, 0, 0, 63), "PSRAW"},
        {R(28, 0, 0, 0, 30, 8), "PEXT5"},  {R(28, 0, 0, 0, 31, 8), "PPAC5"},
    };
    for (const Case& c : cases) {
        const std::string line = Trace(c.code);
        // Cuts the mnemonic from index 11 up to its padding or the tab. A bad operation would
        // yield "***" here and fail the comparison.
        EXPECT_EQ(line.substr(11, line.find_first_of(" \t", 11) - 11), c.mnemonic) << line;
    }
}

// --------------------------------------------------------------------------------------
//  Mnemonics against the host
// --------------------------------------------------------------------------------------

// The trace's names in the host's spelling.
std::string HostSpelling(const std::string& trace) {
    // Looked up before the general rule, which could not produce several of these: CEQs would
    // become ceq.s, not c.eq.s. NOP maps to sll because the host is run without aliases.
    static const std::map<std::string, std::string> special = {
        {"NOP", "sll"},     {"CVTWs", "trunc.w.s"}, {"CVTSw", "cvt.s.w"},
        {"CFs", "c.f.s"},   {"CEQs", "c.eq.s"},     {"CLTs", "c.lt.s"},
        {"CLEs", "c.le.s"}, {"VMINIi", "vminii"},   {"VCALLMSR", "vcallmsr"},
    };
    const auto s = special.find(trace);
    if (s != special.end()) return s->second;
    // The dot is decided on the original case. ADDs ends in a small s after a capital and becomes
    // add.s; VCALLMS ends in a capital S and stays vcallms.
    std::string out;
    for (char c : trace)
        out += (char)tolower((unsigned char)c);
    // FPU single forms: ADDs is add.s.
    if (trace.size() > 1 && trace.back() == 's' && isupper((unsigned char)trace[trace.size() - 2]))
        out.insert(out.size() - 1, ".");
    return out;
}

TEST_F(R5900Trace, MnemonicsMatchTheHost) {
    // One word per table slot, the other fields as the host's assembler leaves them.
    std::vector<u32> words;
    // The index is ORed into the base, so the base must leave the stepped field zero, or different
    // slots would collapse into the same word.
    auto add = [&](u32 count, u32 step, u32 base) {
        for (u32 i = 0; i < count; ++i)
            words.push_back(base | i * step);
    };
    // rs 1 keeps the host from printing the aliases of rs 0 (dli, neg ...).
    add(64, 1u << 26, 1u << 21);
    add(64, 1, (1u << 21) | (1u << 11));
    add(32, 1u << 16, 1u << 26);
    add(32, 1u << 21, 16u << 26);
    add(64, 1, (16u << 26) | (16u << 21));
    add(32, 1u << 21, 17u << 26);
    add(64, 1, (17u << 26) | (16u << 21));
    add(32, 1u << 21, 18u << 26);
    add(4, 1u << 16, (18u << 26) | (8u << 21));
    // Stops at 60 because functions 60-63 lead to the second special table, which the loop below
    // covers with its 128 entries.
    add(60, 1, 0x4A000000);
    for (u32 i = 0; i < 128; ++i)
        words.push_back(0x4A00003C | ((i >> 2) << 6) | (i & 3));
    add(64, 1, 28u << 26);
    // Each of these four MMI functions opens a sub-table of 32 entries indexed by bits 6-10.
    for (u32 fn : {8u, 40u, 9u, 41u})
        add(32, 1u << 6, (28u << 26) | fn);

    const auto host = HostObjdump::Disassemble(words, 0, "-m mips:5900 -M no-aliases,gpr-names=32");
    // Must stop the test, since the loop pairs both lists by index and would read past the end of
    // a shorter host list.
    ASSERT_EQ(host.size(), words.size());
    int compared = 0;
    for (size_t n = 0; n < words.size(); ++n) {
        const std::string line = Trace(words[n]);
        const std::string ours = line.substr(11, line.find_first_of(" \t", 11) - 11);
        const std::string& theirs = host[n].first;
        // Slots that either side leaves unnamed are skipped: our bad operations, the host's .word,
        // and its two-character generic names such as c0 or c2.
        if (line.find("*** Bad OP ***") != std::string::npos || theirs == ".word" ||
            (theirs.rfind("c", 0) == 0 && theirs.size() == 2))
            continue;
        ++compared;
        // The host puts a dest mask or an interlock on some COP2 mnemonics, and prints
        // CLIP with its w broadcast and the COP0/COP1 register traps with their codes.
        const std::string spelled = HostSpelling(ours);
        // A longer host name is accepted only if a dot follows ours, so vadd matches vadd.xyzw but
        // add does not match addu.
        EXPECT_TRUE(theirs == spelled || theirs.rfind(spelled + ".", 0) == 0 ||
                    (spelled == "vclip" && theirs.rfind("vclipw", 0) == 0))
            << std::hex << words[n] << ": " << ours << " vs " << theirs;
    }
    // Guards against a pass in which nearly everything was skipped; the tables above supply 768
    // words.
    EXPECT_GT(compared, 300);
}

} // namespace
