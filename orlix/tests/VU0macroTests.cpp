// VU0 macro mode: words assembled by GNU as run through the EE interpreter's COP2 record
// and are held against the same instruction run by VU0's pair step and drained; the
// transfers, branches, LQC2/SQC2, the interlock and the waits on VU0 programs.

#include "ConsoleCapture.h"
#include "EeTestMachine.h"
#include "TestRom.h"
#include "VtlbTestSupport.h"
#include "VuProgram.h"

#include "EeEventSeams.h"
#include "HwRegs.h"
#include "R5900.h"
#include "System/SysCpuProviders.h"
#include "VU0macro.h"
#include "VuExec.h"

#include "Utilities/Exceptions.h"

#include <random>
#include <sstream>

namespace {

using namespace VuTest;

// Checks that an EE interpreter drives VU0 correctly when its instructions are met one at a time
// in the EE stream. Lines are assembled by GNU as, or given as ready words, loaded at this guest
// address and stepped; results are then read from the global vuRegs, eeRegs and eeHwRegs. The
// central test runs each word twice from one saved state, as an EE instruction and as a micro pair
// followed by a drain, and compares the register images. The other tests hold results worked by
// hand. Since the registers are global, a test that marks VU0 as running clears VPU-STAT before
// its next case.
const u32 CodeAt = 0x1000;

// Gives a reference to the low word of an integer or control register, so tests both preset and
// read through it. The other three words of the slot stay as they are.
u32& Vi(u32 index, unsigned unit = 0) {
    return vuRegs[unit].VI[index].UL[0];
}

// Assembles the lines (one instruction each, no reordering) into their words.
std::vector<u32> AssembleWords(const std::vector<std::string>& lines) {
    // Without noreorder GNU as may move instructions or fill delay slots itself, and word i would
    // no longer belong to line i.
    std::string source = ".set noreorder\n";
    for (const std::string& line : lines)
        source += line + "\n";
    HostTools::TempDir dir;
    std::vector<u8> code;
    // A failed assembly gives an empty vector. Callers compare the size with their line count
    // before they index the words.
    if (!TestRom::Assemble(source, dir, code)) return {};
    std::vector<u32> words(code.size() / 4);
    std::memcpy(words.data(), code.data(), words.size() * 4);
    // Cuts whatever follows the last line's word, such as section padding, so that the words and
    // the lines share one index.
    words.resize(lines.size());
    return words;
}

// The EE machine with VU0 and VU1 of their own, VU execution and macro mode connected.
class Vu0Macro : public ::testing::Test {
protected:
    // The register block is copied before it is cleared, since TearDown writes that copy back. The
    // providers installed here belong to the fixture and record nothing about the ones they
    // replace.
    void SetUp() override {
        m_hw = std::make_unique<EeHwRegBlock>(eeHwRegs);
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        CpuVU0 = &m_vu0;
        CpuVU1 = &m_vu1;
    }
    // Must put the old providers back, because m_vu0 and m_vu1 die with the fixture while CpuVU0
    // and CpuVU1 outlive it. This also covers tests that pointed CpuVU0 at a recorder of their
    // own.
    void TearDown() override {
        eeHwRegs = *m_hw;
        CpuVU0 = m_cpuVu0;
        CpuVU1 = m_cpuVu1;
    }
    // Runs one EE word at CodeAt through the interpreter.
    void Run(u32 word) {
        // Loading also brings pc back to CodeAt, so successive calls run at the same address and a
        // plain instruction ends at CodeAt + 4.
        machine.Load(CodeAt, {word});
        eeInterpExecOne();
    }

    EeTestMachine machine;
    // VU0's program and data memory. Tests that start VU1 make a second VuProgram for unit 1.
    VuProgram vu{0};
    Vu0InterpreterProvider m_vu0;
    Vu1InterpreterProvider m_vu1;

private:
    std::unique_ptr<EeHwRegBlock> m_hw;
    // These initialisers read the globals while the fixture is constructed, which is before SetUp
    // replaces them.
    VuCpuProvider* m_cpuVu0 = CpuVU0;
    VuCpuProvider* m_cpuVu1 = CpuVU1;
};

// ---------------------------------------------------------------------------------------
// Macro against micro
// ---------------------------------------------------------------------------------------

// The float model's classes: zeros, denormals, normals, the largest, infinity, NaN.
u32 RandomFloat(std::mt19937& rng) {
    // In order: +0, -0, the smallest denormal, the largest negative denormal, 1.5, -2.25, the
    // largest finite value, minus infinity, a NaN and the smallest normal.
    static const u32 classes[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x3FC00000,
                                  0xC0100000, 0x7F7FFFFF, 0xFF800000, 0x7FC00000, 0x00800000};
    // Two draws in three are ordinary numbers with random sign and mantissa. The exponent field
    // runs from 100 to 155, so magnitudes lie from 2^-27 to just below 2^29 and a product of two
    // stays finite.
    if (rng() % 3) return (rng() & 0x807FFFFF) | ((100 + rng() % 56) << 23);
    return classes[rng() % std::size(classes)];
}

// Fills VU0's operands and flags but leaves VF00 and VI00 alone, as they hold constants. VU1, TPC,
// VPU-STAT and Cycle also keep their values, so the caller snapshots after this call.
void RandomState(std::mt19937& rng) {
    VuUnitRegs& vu = vuRegs[0];
    for (u32 r = 1; r < 32; ++r)
        for (u32 l = 0; l < 4; ++l)
            vu.VF[r].UL[l] = RandomFloat(rng);
    for (u32 l = 0; l < 4; ++l)
        vu.ACC.UL[l] = RandomFloat(rng);
    for (u32 r = 1; r < 16; ++r) // some addresses reach VU1's registers (bit 14 of x16)
        vu.VI[r].UL[0] = (rng() % 0x400) | (rng() % 4 == 0 ? 0x400 : 0);
    // The visible flags and their staged copies start equal, so neither mode begins with a flag
    // result pending that the other could not see.
    Vi(VuVi::Status) = vu.StagedStatus = rng() & 0xFFF;
    Vi(VuVi::Mac) = vu.StagedMac = rng() & 0xFFFF;
    Vi(VuVi::Clip) = vu.StagedClip = rng() & 0xFFFFFF;
    // The upper bits are fixed at those of 1.0 and only the 23 mantissa bits vary, so R read as a
    // float lies in [1, 2).
    Vi(VuVi::R) = 0x3F800000 | (rng() & 0x7FFFFF);
    Vi(VuVi::I) = RandomFloat(rng);
    Vi(VuVi::Q) = RandomFloat(rng);
}

// What both modes must leave alike (TPC and Cycle are micro mode's own).
struct Outcome {
    // Both register files are indexed by unit first, then by register.
    VuVectorReg vf[2][32];
    VuIntegerReg vi[2][32];
    VuVectorReg acc;
    std::vector<u8> data;
};

// Copies the visible state only, so a micro run has to be drained first; a result still in a
// pipeline would be missed. Both units are taken because a VU0 store can land in VU1's registers:
// a VI of 0x400 times 16 is address 0x4000. Status, MAC and clip flags come along as VI slots.
Outcome Capture(VuProgram& vu) {
    Outcome o;
    for (unsigned u = 0; u < 2; ++u) {
        std::memcpy(o.vf[u], vuRegs[u].VF, sizeof(o.vf[u]));
        std::memcpy(o.vi[u], vuRegs[u].VI, sizeof(o.vi[u]));
        // The micro run moves TPC and the macro run does not, so it is zeroed in both images.
        o.vi[u][VuVi::Tpc] = {};
    }
    o.acc = vuRegs[0].ACC;
    o.data.assign(vu.Data(0), vu.Data(0) + VuProgram::MemSize(0));
    return o;
}

// Compares bit patterns rather than floats: 0x80000000 and 0x00000000 count as different, and
// equal NaN patterns count as the same. EXPECT keeps going, so one call reports every differing
// lane.
void ExpectSame(const Outcome& macro, const Outcome& micro, const std::string& what) {
    for (unsigned u = 0; u < 2; ++u) {
        for (u32 r = 0; r < 32; ++r) {
            for (u32 l = 0; l < 4; ++l) {
                EXPECT_EQ(macro.vf[u][r].UL[l], micro.vf[u][r].UL[l])
                    << what << ": VU" << u << " VF" << r << " lane " << l;
                EXPECT_EQ(macro.vi[u][r].UL[l], micro.vi[u][r].UL[l])
                    << what << ": VU" << u << " VI" << r << " word " << l;
            }
        }
    }
    for (u32 l = 0; l < 4; ++l)
        EXPECT_EQ(macro.acc.UL[l], micro.acc.UL[l]) << what << ": ACC lane " << l;
    // Comparing to a bool first keeps the memory contents out of the failure message.
    EXPECT_TRUE(macro.data == micro.data) << what << ": VU0 data memory";
}

// The mask runs from 1 to 15, so the suffix has at least one letter. Bit 8 stands for x and bit 1
// for w: a mask of 10 gives "xz".
std::string Dest(std::mt19937& rng) {
    const u32 mask = 1 + rng() % 15;
    std::string d;
    for (u32 i = 0; i < 4; ++i)
        if (mask & (8 >> i)) d += "xyzw"[i];
    return d;
}
// Gives exactly one letter, for operands that take a single lane, such as both sources of vdiv.
char Field(std::mt19937& rng) {
    return "xyzw"[rng() % 4];
}

// One GNU line per member with random registers and fields.
std::vector<std::string> RandomMembers(std::mt19937& rng) {
    // Register 0 is among the choices, as source and as destination, so the constant VF00 and VI00
    // are exercised too.
    const auto vf = [&] { return "$vf" + std::to_string(rng() % 32); };
    const auto vi = [&] { return "$vi" + std::to_string(rng() % 16); };
    std::vector<std::string> lines;
    const auto add = [&](const std::string& line) { lines.push_back(line); };
    for (const char* op : {"add", "sub", "madd", "msub", "mul", "max", "mini"}) {
        const std::string m = std::string("v") + op;
        // Max and mini have neither an accumulator form nor a Q form, so they give 6 lines each,
        // while the other five operations give 7 lines in each of two forms.
        const bool acc = std::string(op) != "max" && std::string(op) != "mini";
        for (int form = 0; form < (acc ? 2 : 1); ++form) {
            const std::string a = form ? "a" : "";
            const auto target = [&] { return form ? std::string("$ACC") : vf(); };
            add(m + a + "." + Dest(rng) + " " + target() + ", " + vf() + ", " + vf());
            // In a broadcast form the letter stands both in the mnemonic and on the last operand,
            // as in "vaddx.yz $vf3, $vf4, $vf5x".
            for (char bc : std::string("xyzw"))
                add(m + a + bc + "." + Dest(rng) + " " + target() + ", " + vf() + ", " + vf() +
                    bc);
            add(m + a + "i." + Dest(rng) + " " + target() + ", " + vf() + ", $I");
            if (acc) add(m + a + "q." + Dest(rng) + " " + target() + ", " + vf() + ", $Q");
        }
    }
    add("vopmula.xyz $ACC, " + vf() + "xyz, " + vf() + "xyz");
    add("vopmsub.xyz " + vf() + "xyz, " + vf() + "xyz, " + vf() + "xyz");
    for (const char* op : {"viadd", "visub", "viand", "vior"})
        add(std::string(op) + " " + vi() + ", " + vi() + ", " + vi());
    // The immediate is a signed five-bit value from -16 to 15. The cast comes before the
    // subtraction because unsigned arithmetic would wrap: a draw of 3 has to become -13.
    add("viaddi " + vi() + ", " + vi() + ", " + std::to_string((int)(rng() % 32) - 16));
    for (const char* op : {"vitof0", "vitof4", "vitof12", "vitof15", "vftoi0", "vftoi4",
                           "vftoi12", "vftoi15", "vabs", "vmove", "vmr32"})
        add(std::string(op) + "." + Dest(rng) + " " + vf() + ", " + vf());
    add("vclipw.xyz " + vf() + "xyz, " + vf() + "w");
    add("vnop");
    add("vwaitq");
    // These four lines also change their address register, after the access for the ++ forms and
    // before it for the -- forms, so the VI comparison covers that as well.
    add("vlqi." + Dest(rng) + " " + vf() + ", (" + vi() + "++)");
    add("vsqi." + Dest(rng) + " " + vf() + ", (" + vi() + "++)");
    add("vlqd." + Dest(rng) + " " + vf() + ", (--" + vi() + ")");
    add("vsqd." + Dest(rng) + " " + vf() + ", (--" + vi() + ")");
    add("vdiv $Q, " + vf() + Field(rng) + ", " + vf() + Field(rng));
    add("vsqrt $Q, " + vf() + Field(rng));
    add("vrsqrt $Q, " + vf() + Field(rng) + ", " + vf() + Field(rng));
    add("vmtir " + vi() + ", " + vf() + Field(rng));
    add("vmfir." + Dest(rng) + " " + vf() + ", " + vi());
    add(std::string("vilwr.") + Field(rng) + " " + vi() + ", (" + vi() + ")");
    add(std::string("viswr.") + Field(rng) + " " + vi() + ", (" + vi() + ")");
    add("vrnext." + Dest(rng) + " " + vf() + ", $R");
    add("vrget." + Dest(rng) + " " + vf() + ", $R");
    add("vrinit $R, " + vf() + Field(rng));
    add("vrxor $R, " + vf() + Field(rng));
    return lines;
}

// The micro pair of an EE operation word: the VU fields stand at the same bits; upper
// operations have no opcode bits above them, lower ones have 0x40 in bits 25..31.
Pair MicroPairOf(u32 word) {
    // Keeps bits 0 to 24. For vadd.xyzw $vf1, $vf1, $vf1, 0x4BE10868, this leaves 0x01E10868, and
    // its funct 0x28 is below 0x30, so it becomes the upper half of the pair.
    const u32 fields = word & 0x01FFFFFF;
    const u32 funct = word & 0x3F;
    const bool special2 = funct >= 0x3C;
    // From funct 0x3C on, the operation number is built from bits 6 to 10 and the low two bits.
    // With 0x0C in bits 6 to 10 and low bits 0 the index is 0x30, the first that belongs to the
    // lower half.
    const u32 index = special2 ? ((word >> 4) & 0x7C) | (word & 3) : funct;
    const bool lower = index >= 0x30;
    if (lower) return {0x80000000u | fields, UpperNop};
    return {LowerNop, fields};
}

// Each word runs from a random state as an EE instruction, its outcome is captured, the state is
// put back, and the same operation runs as a micro pair. Only the route through the interpreter
// differs, so a mismatch points to one of the two modes.
TEST_F(Vu0Macro, EveryMemberMatchesTheMicroInstructionAfterADrain) {
    std::mt19937 rng(30);
    for (int round = 0; round < 8; ++round) {
        const std::vector<std::string> lines = RandomMembers(rng);
        // The count is 5 * 14 + 2 * 6 for the arithmetic loop plus 36 lines after it. Adding a
        // line to RandomMembers means changing this number.
        ASSERT_EQ(lines.size(), 118u);
        const std::vector<u32> words = AssembleWords(lines);
        ASSERT_EQ(words.size(), lines.size());
        for (size_t i = 0; i < words.size(); ++i) {
            RandomState(rng);
            // Taken after the random fill and before the macro run. Both units are saved, since a
            // store may have written VU1's registers.
            const VuUnitRegs before[2] = {vuRegs[0], vuRegs[1]};
            const std::vector<u8> data(vu.Data(0), vu.Data(0) + VuProgram::MemSize(0));
            const u32 cycle = vuRegs[0].Cycle;

            Run(words[i]);
            EXPECT_EQ(vuRegs[0].Cycle, cycle) << lines[i] << ": macro mode runs no cycles";
            // Has to be captured before the restore below overwrites the macro results.
            const Outcome macro = Capture(vu);

            vuRegs[0] = before[0];
            vuRegs[1] = before[1];
            std::memcpy(vu.Data(0), data.data(), data.size());
            // The restored registers bring back an older TPC, while the pair under test sits at
            // the start of the program.
            Vi(VuVi::Tpc) = 0;
            // The 23 NOP pairs after the operation give slow results, such as the Q of vrsqrt,
            // time to reach the visible registers before the capture.
            std::vector<Pair> program(24, Pair{LowerNop, UpperNop}); // the drain
            program[0] = MicroPairOf(words[i]);
            vu.Run(program);
            ExpectSame(macro, Capture(vu), lines[i]);
            // Stops at the first operation that differs, with its assembly line in the message.
            if (HasFailure()) return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Transfers
// ---------------------------------------------------------------------------------------

TEST_F(Vu0Macro, TransfersMoveQuadwordsAndControlWords) {
    // The four words all differ, so a swapped word or half would show in the comparison.
    const u128 gpr = {{0x1111111122222222ull, 0x3333333344444444ull}};
    struct Case {
        const char* line;
        u32 vi5;          // VI05 before
        u64 lo, hi;       // GPR2 after
        bool vf3FromGpr2; // VF03 = the GPR2 value before
    };
    // The rows with register 0 as destination expect the write to be dropped: GPR0 stays zero and
    // VF00 keeps its constant. CFC2 sign-extends the 32-bit value into the low doubleword, so
    // 0x80000000 becomes 0xFFFFFFFF80000000, and it leaves the high doubleword of the GPR as it
    // was.
    const Case cases[] = {
        {"qmfc2 $2, $vf3", 0, 0x0000000200000001ull, 0x0000000400000003ull, false},
        {"qmfc2.i $0, $vf3", 0, gpr.lo, gpr.hi, false},
        {"qmtc2 $2, $vf3", 0, gpr.lo, gpr.hi, true},
        {"qmtc2.i $2, $vf0", 0, gpr.lo, gpr.hi, false},
        {"cfc2 $2, $vi5", 0x8000, 0x8000, gpr.hi, false},
        {"cfc2.i $2, $vi5", 0x80000000, 0xFFFFFFFF80000000ull, gpr.hi, false},
        {"cfc2 $0, $vi5", 0x80000000, gpr.lo, gpr.hi, false},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases)
        lines.push_back(c.line);
    const std::vector<u32> words = AssembleWords(lines);
    ASSERT_EQ(words.size(), lines.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const Case& c = cases[i];
        // The words 1, 2, 3, 4 make the doublewords 0x0000000200000001 and 0x0000000400000003 that
        // the table expects.
        vuRegs[0].VF[3].UL[0] = 1, vuRegs[0].VF[3].UL[1] = 2;
        vuRegs[0].VF[3].UL[2] = 3, vuRegs[0].VF[3].UL[3] = 4;
        vuRegs[0].VF[0].UL[3] = 0x3F800000;
        Vi(5) = c.vi5;
        eeRegs.GPR.r[2] = gpr;
        Run(words[i]);
        EXPECT_EQ(eeRegs.GPR.r[2].lo, c.lo) << c.line;
        EXPECT_EQ(eeRegs.GPR.r[2].hi, c.hi) << c.line;
        EXPECT_EQ(eeRegs.GPR.r[0].lo | eeRegs.GPR.r[0].hi, 0u) << c.line;
        EXPECT_EQ(vuRegs[0].VF[3].UD[0], c.vf3FromGpr2 ? gpr.lo : 0x0000000200000001ull) << c.line;
        EXPECT_EQ(vuRegs[0].VF[0].UL[3], 0x3F800000u) << c.line;
    }
}

TEST_F(Vu0Macro, Ctc2WritesByTheRegisterTable) {
    struct Case {
        u32 vi;
        u32 written;
        u32 readBack; // by CFC2
    };
    // Rows that read back 0x00AA are registers that ignore CTC2: the value seeded before the write
    // survives in MAC, TPC and VPU-STAT. VI00 reads as zero whatever is written.
    const Case cases[] = {
        {0, 0x1234, 0},
        {5, 0x12345678, 0x12345678}, // the whole word
        {VuVi::Status, 0xFFF, 0xFFF},
        {VuVi::Mac, 0x1234, 0x00AA},
        {VuVi::Clip, 0x123456, 0x123456},
        {VuVi::R, 0x3F812345, 0x3F812345},
        {VuVi::Q, 0x40000000, 0x40000000},
        {VuVi::Tpc, 0x100, 0x00AA},
        {VuVi::Cmsar0, 0x10, 0x10},
        {VuVi::VpuStat, 0x100, 0x00AA},
        {30, 0x77, 0x77},
    };
    for (const Case& c : cases) {
        Vi(c.vi) = c.vi == 0 ? 0 : 0xAA;
        vuRegs[0].StagedStatus = 0x3;
        vuRegs[0].StagedClip = 0x5;
        // The upper word is all ones to show that only the low 32 bits of the GPR take part.
        eeRegs.GPR.r[2].lo = 0xFFFFFFFF00000000ull | c.written;
        Run(0x48C20000 | c.vi << 11); // ctc2 $2, $vi<n>
        Run(0x48430000 | c.vi << 11); // cfc2 $3, $vi<n>
        EXPECT_EQ(eeRegs.GPR.r[3]._u32[0], c.readBack) << c.vi;
        EXPECT_EQ(vuRegs[0].StagedStatus, 0x3u) << c.vi; // the slot only
        EXPECT_EQ(vuRegs[0].StagedClip, 0x5u) << c.vi;
    }
}

TEST_F(Vu0Macro, FbrstKeepsTheStopEnablesAndResetsTheUnits) {
    struct Case {
        u32 value;
        u32 fbrst, vpuStat; // after; VPU-STAT and FBRST start at 0x0505 / 0xFFFF
        bool vif0Waits, vif1Waits;
        int fixmeLines;
    };
    // VU1's bits stand eight above VU0's. In 0x0E, bits 2 and 3 are the enables and bit 1 resets
    // VU0, which clears the low byte of VPU-STAT from 0x0505 to 0x0500. In 0xE00 the same happens
    // to VU1 and leaves 0x0005.
    const Case cases[] = {
        {0x0E, 0x000, 0x0500, false, true, 0},  // the reset clears the enables just kept
        {0x0C, 0x00C, 0x0505, true, true, 0},
        {0x101, 0x000, 0x0505, true, true, 2},  // force breaks only log
        {0xC0C, 0xC0C, 0x0505, true, true, 0},
        {0xE00, 0x000, 0x0005, true, false, 0}, // VU1 reset
    };
    for (const Case& c : cases) {
        CapturedConsole console;
        Vi(VuVi::Fbrst) = 0xFFFF;
        Vi(VuVi::VpuStat) = 0x0505;
        // Bit 2 is set in both VIF status registers, and a unit's reset is expected to clear it in
        // its own VIF only.
        eeHwReg32(EeHwAddr::Vif0Stat) = eeHwReg32(EeHwAddr::Vif1Stat) = 4;
        eeRegs.GPR.r[2].lo = c.value;
        Run(0x48C2E000); // ctc2 $2, $vi28
        EXPECT_EQ(Vi(VuVi::Fbrst), c.fbrst) << std::hex << c.value;
        EXPECT_EQ(Vi(VuVi::VpuStat), c.vpuStat) << std::hex << c.value;
        EXPECT_EQ((eeHwReg32(EeHwAddr::Vif0Stat) & 4) != 0, c.vif0Waits) << std::hex << c.value;
        EXPECT_EQ((eeHwReg32(EeHwAddr::Vif1Stat) & 4) != 0, c.vif1Waits) << std::hex << c.value;
        EXPECT_EQ(console.Contains("fixme: VU0 Force Break"), c.fixmeLines == 2);
        EXPECT_EQ(console.Contains("fixme: VU1 Force Break"), c.fixmeLines == 2);
    }
}

TEST_F(Vu0Macro, Cmsar1StartsAnIdleVu1AtTheByteAddress) {
    VuProgram vu1(1);
    // The pair after the one with the E bit still runs, so the program covers 16 bytes and TPC
    // ends at 0x108 + 0x10 = 0x118.
    vu1.Load({{LowerNop, UpperNop | VuUpperBit::E}, {LowerNop, UpperNop}}, 0x108);
    for (bool running : {false, true}) {
        // The mark has to survive, because a write to CMSAR1 starts a program and does not store
        // its value.
        Vi(VuVi::Cmsar1) = 0x55;
        Vi(VuVi::Tpc, 1) = 0;
        // With VU1 marked as running the write must start nothing, so TPC stays 0 and the running
        // bit stays set.
        Vi(VuVi::VpuStat) = running ? (u32)VuVpuStat::Vu1Running : 0u;
        eeRegs.GPR.r[2].lo = 0xFFFF0108;
        Run(0x48C2F800); // ctc2 $2, $vi31
        EXPECT_EQ(Vi(VuVi::Cmsar1), 0x55u) << running;
        EXPECT_EQ(Vi(VuVi::Tpc, 1), running ? 0u : 0x118u) << running; // ran to its end
        EXPECT_EQ(Vi(VuVi::VpuStat) & VuVpuStat::Vu1Running, running ? 0x100u : 0u) << running;
    }
}

TEST_F(Vu0Macro, Cmsar1IsTheByteAddressNotAnAddressOfEightByteUnits) {
    // A program at the written address and another at eight times it, each leaving its own
    // mark in VI01.
    const auto program = [](u32 mark) {
        return std::vector<Pair>{{Lower("IADDIU").T(1).S(0).Imm15(mark), UpperNop | VuUpperBit::E},
                                 {LowerNop, UpperNop}};
    };
    const u32 values[] = {0x0108, 0x07F0, 0x12340010};
    for (u32 value : values) {
        SCOPED_TRACE(testing::Message() << std::hex << value);
        VuProgram vu1(1);
        const u32 at = value & 0xffff;
        vu1.Load(program(1), at);
        // For 0x0108 the second program lies at 0x0840, for 0x07F0 at 0x3F80 and for 0x0010 at
        // 0x0080. VI01 therefore reads 2 instead of 1 if the address were scaled by eight.
        vu1.Load(program(2), (at * 8) & 0x3fff);
        Vi(VuVi::VpuStat) = 0;
        eeRegs.GPR.r[2].lo = value;
        Run(0x48C2F800); // ctc2 $2, $vi31
        EXPECT_EQ(Vi(1, 1), 1u);
        EXPECT_EQ(Vi(VuVi::Tpc, 1), at + 0x10);
    }
}

// ---------------------------------------------------------------------------------------
// Branches, LQC2 and SQC2
// ---------------------------------------------------------------------------------------

TEST_F(Vu0Macro, Bc2BranchesOnVu1Running) {
    struct Case {
        const char* branch;
        bool vu1Running;
        bool taken, slotRan;
    };
    // A likely branch that is not taken skips its slot; the plain forms run the slot either way.
    const Case cases[] = {
        {"bc2f", false, true, true},  {"bc2f", true, false, true},  {"bc2t", true, true, true},
        {"bc2t", false, false, true}, {"bc2fl", true, false, false}, {"bc2tl", false, false, false},
        {"bc2fl", false, true, true}, {"bc2tl", true, true, true},
    };
    for (const Case& c : cases) {
        const std::vector<u32> words =
            AssembleWords({std::string(c.branch) + " . + 16", "addiu $3, $3, 1"});
        ASSERT_EQ(words.size(), 2u);
        machine.Load(CodeAt, words);
        eeRegs.GPR.r[3].lo = 0;
        // VU0's running bit is set in each case, so a branch that tested the wrong unit would go
        // the wrong way when VU1 is idle.
        Vi(VuVi::VpuStat) = (c.vu1Running ? (u32)VuVpuStat::Vu1Running : 0u) | VuVpuStat::Vu0Running;
        CapturedConsole console;
        // One step runs a taken branch together with its slot, and also carries an untaken likely
        // branch past the slot.
        eeInterpExecOne();
        if (!c.taken && c.slotRan) eeInterpExecOne(); // the slot runs as the next instruction
        EXPECT_EQ(eeRegs.pc, c.taken ? CodeAt + 16 : CodeAt + 8) << c.branch << c.vu1Running;
        EXPECT_EQ(eeRegs.GPR.r[3].lo, c.slotRan ? 1u : 0u) << c.branch << c.vu1Running;
        EXPECT_EQ(console.Contains("VU0 Macro Branch"), c.taken) << c.branch << c.vu1Running;
        EXPECT_EQ(eeRegs.branch, 0u);
    }
    Vi(VuVi::VpuStat) = 0;
}

TEST_F(Vu0Macro, Lqc2AndSqc2UseTheQuadwordOfTheAddress) {
    const std::vector<u32> words =
        AssembleWords({"lqc2 $vf1, 0x14($4)", "sqc2 $vf1, -0x1c($4)", "sqc2 $vf0, 0x24($4)"});
    ASSERT_EQ(words.size(), 3u);
    eeRegs.GPR.r[4].lo = 0x2000;
    // Sixteen different bytes make a wrong lane or byte order visible.
    for (u32 i = 0; i < 16; ++i)
        machine.Ram()[0x2010 + i] = (u8)(0x40 + i);
    vuRegs[0].VF[0].F[3] = 1.0f;
    Run(words[0]); // 0x2014 reads 0x2010
    EXPECT_EQ(std::memcmp(&vuRegs[0].VF[1], machine.Ram() + 0x2010, 16), 0);
    Run(words[1]); // 0x1FE4 writes 0x1FE0
    EXPECT_EQ(std::memcmp(machine.Ram() + 0x1FE0, machine.Ram() + 0x2010, 16), 0);
    Run(words[2]); // VF00 itself
    EXPECT_EQ(std::memcmp(machine.Ram() + 0x2020, &vuRegs[0].VF[0], 16), 0);
    EXPECT_EQ(machine.Read32(0x202C), 0x3F800000u);
}

TEST_F(Vu0Macro, Lqc2IntoVf0StillReadsAHandlerPage) {
    // The page is backed by a recording handler instead of RAM. A load into VF00 changes no
    // register, yet its bus read must still happen, because reading a handler page can have
    // effects of its own.
    const VtlbHandler id = RegisterRecordingHandler();
    VtlbMapHandler(id, 0x00700000, VtlbPageSize);
    VtlbVMap(0x00700000, 0x00700000, VtlbPageSize);
    HandlerRecorder::Reset();
    vuRegs[0].VF[0] = {};
    vuRegs[0].VF[0].F[3] = 1.0f;
    const VuVectorReg vf0 = vuRegs[0].VF[0];
    eeRegs.GPR.r[4].lo = 0x00700000;
    Run(0xD8800024); // lqc2 $vf0, 0x24($4)
    // An ASSERT, since the lines below index the first call. The address 0x00700024 is expected to
    // arrive as 0x00700020, one 128-bit read.
    ASSERT_EQ(HandlerRecorder::calls.size(), 1u);
    EXPECT_EQ(HandlerRecorder::calls[0].addr, 0x00700020u);
    EXPECT_EQ(HandlerRecorder::calls[0].size, VtlbSize128);
    EXPECT_EQ(std::memcmp(&vuRegs[0].VF[0], &vf0, 16), 0);
}

// ---------------------------------------------------------------------------------------
// Operations in sequence: no pipeline
// ---------------------------------------------------------------------------------------

TEST_F(Vu0Macro, ResultsAndFlagsAreVisibleToTheNextInstruction) {
    const std::vector<u32> words = AssembleWords({
        "vdiv $Q, $vf1x, $vf2x",             // 6 / 3
        "vmulq.xyzw $vf3, $vf1, $Q",         // uses the new Q at once
        "vadd.xyzw $vf4, $vf5, $vf5",        // 0x7F7FFFFF + 0x7F7FFFFF
        "vadd.xyzw $vf6, $vf0, $vf0",        // zero in x, y, z; status history in bits 6-9
        "vdiv $Q, $vf1x, $vf0x",             // 6 / 0
        "cfc2 $2, $vi16",
    });
    ASSERT_EQ(words.size(), 6u);
    VuUnitRegs& vu = vuRegs[0];
    vu.VF[0] = {};
    vu.VF[0].F[3] = 1.0f;
    // Q becomes 6 / 3 = 2, so the product in VF03 is 12, 2, 4, 6.
    WriteLane(vu.VF[1], 6.0f, 1.0f, 2.0f, 3.0f);
    WriteLane(vu.VF[2], 3.0f, 0, 0, 0);
    for (u32 l = 0; l < 4; ++l)
        vu.VF[5].UL[l] = 0x7F7FFFFF;
    Run(words[0]);
    EXPECT_EQ(vu.VI[VuVi::Q].F[0], 2.0f);
    Run(words[1]);
    EXPECT_EQ(vu.VF[3].F[0], 12.0f);
    EXPECT_EQ(vu.VF[3].F[3], 6.0f);
    Run(words[2]);
    // The sum is too large for the format and stays at the largest finite value instead of
    // becoming infinity.
    for (u32 l = 0; l < 4; ++l)
        EXPECT_EQ(vu.VF[4].UL[l], 0x7F7FFFFFu);
    EXPECT_EQ(Vi(VuVi::Mac) & 0xF000, 0xF000u); // O in each field
    EXPECT_EQ(Vi(VuVi::Status) & 0x8, 0x8u);
    Run(words[3]);
    // The history bits take in the flags of the earlier operation only: the zero result of this
    // vadd shows in bit 0 but not yet in bit 6, so the field is exactly 0x200.
    EXPECT_EQ(Vi(VuVi::Status) & 0x3C0, 0x200u); // the O of the one before
    EXPECT_EQ(Vi(VuVi::Status) & 0x1, 0x1u);
    Run(words[4]);
    EXPECT_EQ(vu.VI[VuVi::Q].UL[0], 0x7F7FFFFFu);
    EXPECT_EQ(Vi(VuVi::Status) & 0x20, 0x20u); // D
    Run(words[5]);
    EXPECT_EQ(eeRegs.GPR.r[2]._u32[0], Vi(VuVi::Status));
}

TEST_F(Vu0Macro, UnassignedEncodingsDoNothing) {
    std::vector<u32> words;
    for (u32 fmt : {0u, 3u, 4u, 7u, 9u, 15u})
        words.push_back(0x48000000 | fmt << 21 | 0x1234);
    for (u32 rt = 4; rt < 32; ++rt)
        words.push_back(0x49000000 | rt << 16 | 4);
    // The register fields are 1, 1 and 3 with all four lanes selected, so an operation carried out
    // by mistake would work on random registers and show up.
    for (u32 funct : {0x33u, 0x36u, 0x37u, 0x3Au, 0x3Bu})
        words.push_back(0x4BE00000 | 0x21 << 11 | 0x3 << 6 | funct);
    // Encodes an index the way MicroPairOf decodes it: 0x2B becomes 0xA in bits 6 to 10 with low
    // six bits 0x3F, which gives the word 0x4BE10ABF.
    for (u32 index : {0x2Bu, 0x32u, 0x33u, 0x44u, 0x55u, 0x7Fu})
        words.push_back(0x4BE00000 | 0x21 << 11 | (index >> 2) << 6 | 0x3C | (index & 3));
    std::mt19937 rng(7);
    for (u32 word : words) {
        RandomState(rng);
        const VuUnitRegs before = vuRegs[0];
        const EeCoreRegs ee = eeRegs;
        CapturedConsole console;
        Run(word);
        // Compares the bytes in front of the Cycle member; Cycle and what follows it are left out.
        EXPECT_EQ(std::memcmp(&before, &vuRegs[0], offsetof(VuUnitRegs, Cycle)), 0) << std::hex << word;
        EXPECT_EQ(std::memcmp(&ee.GPR, &eeRegs.GPR, sizeof(ee.GPR)), 0) << std::hex << word;
        EXPECT_EQ(eeRegs.pc, CodeAt + 4) << std::hex << word;
        EXPECT_TRUE(console.Lines().empty()) << std::hex << word;
    }
}

// ---------------------------------------------------------------------------------------
// Interlock, waits and starts
// ---------------------------------------------------------------------------------------

const std::vector<Pair> Forever = {{Lower("B").Imm11(-1), UpperNop}, {LowerNop, UpperNop}};

// The program is two pairs longer than the count: one with the E bit and the one that still runs
// after it. So 300 gives 302 pairs.
std::vector<Pair> NopsThenEnd(size_t nops) {
    std::vector<Pair> program(nops, Pair{LowerNop, UpperNop});
    program.push_back({LowerNop, UpperNop | VuUpperBit::E});
    program.push_back({LowerNop, UpperNop});
    return program;
}

// Only marks VU0 as running from address 0 and executes nothing; the wait under test advances the
// program. The OR leaves VU1's running bit alone.
void StartVu0() {
    Vi(VuVi::VpuStat) |= VuVpuStat::Vu0Running;
    Vi(VuVi::Tpc) = 0;
}

// Records where each start slice begins and runs nothing.
struct StartRecorder : Vu0InterpreterProvider {
    std::vector<u32> starts;
    // As nothing is executed, a recorded program does not end by itself, and the test has to clear
    // VPU-STAT.
    void ExecuteBlock(bool startUp) override {
        if (startUp) starts.push_back(Vi(VuVi::Tpc));
    }
};

TEST_F(Vu0Macro, VcallmsStartsAtImm15TimesEightAndVcallmsrAtCmsar0) {
    StartRecorder recorder;
    CpuVU0 = &recorder;
    const std::vector<u32> words = AssembleWords({"vcallms 0x3fff8", "vcallmsr $vi27"});
    ASSERT_EQ(words.size(), 2u);
    // The largest 15-bit immediate, 0x7FFF, times eight is 0x3FFF8, and TPC is expected to receive
    // it uncut.
    Run(words[0]);
    // The recorder left VU0 marked as running, and the second call would wait for it.
    Vi(VuVi::VpuStat) = 0;
    Vi(VuVi::Cmsar0) = 0xFFFF0010; // the low 16 bits count
    Run(words[1]);
    EXPECT_EQ(recorder.starts, (std::vector<u32>{0x3FFF8, 0x80}));
    EXPECT_EQ(Vi(VuVi::VpuStat) & VuVpuStat::Vu0Running, VuVpuStat::Vu0Running);
    Vi(VuVi::VpuStat) = 0;
}

TEST_F(Vu0Macro, InterlockChargesTwiceTheVu0CyclesThatRan) {
    vu.Load(NopsThenEnd(300));
    // Bit 0 of the word selects the interlocked form, so clearing it below gives plain qmfc2.
    const u32 qmfc2i = 0x48221801; // qmfc2.i $2, $vf3
    struct Case {
        bool running;
        bool interlock;
    };
    for (const Case c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
        if (c.running) StartVu0();
        const u32 vuStart = vuRegs[0].Cycle, eeStart = eeRegs.cycle;
        Run(c.interlock ? qmfc2i : qmfc2i & ~1u);
        const u32 ran = vuRegs[0].Cycle - vuStart;
        // Requires zero cycles unless VU0 runs and the instruction interlocks; the exact number of
        // the remaining case is bounded below instead.
        EXPECT_EQ(ran, c.running && c.interlock ? ran : 0u);
        if (c.running && c.interlock) {
            EXPECT_GE(ran, 302u);
            EXPECT_EQ(Vi(VuVi::VpuStat) & VuVpuStat::Vu0Running, 0u);
        }
        // The difference holds the wait alone: 302 VU0 cycles would charge 604 EE cycles, and an
        // instruction that does not wait charges none here.
        EXPECT_EQ(eeRegs.cycle - eeStart, 2 * ran) << c.running << c.interlock;
        Vi(VuVi::VpuStat) = 0;
    }
    // With both counters at zero, the direct call can be checked on their final values.
    vuRegs[0].Cycle = 0;
    eeRegs.cycle = 0;
    StartVu0();
    vu0WaitFinishCharged();
    EXPECT_EQ(eeRegs.cycle, 2 * vuRegs[0].Cycle);
}

TEST_F(Vu0Macro, AnMBitPairReleasesTheInterlockWithinOneSlice) {
    std::vector<Pair> program = Forever;
    // The M bit sits on the branch pair itself, so the endless loop meets it on each pass.
    program[0].upper |= VuUpperBit::M;
    vu.Load(program);
    StartVu0();
    vuRegs[0].MicroFlags = 2; // left from before: cleared first
    const u32 vuStart = vuRegs[0].Cycle, eeStart = eeRegs.cycle;
    Run(0x48221801); // qmfc2.i $2, $vf3
    const u32 ran = vuRegs[0].Cycle - vuStart;
    EXPECT_GT(ran, 0u);
    // The wait may overrun its slice by one pair at most. The program has no end, so without the M
    // bit the wait would not return.
    EXPECT_LE(ran, (u32)Cop2InterlockSlicePairs + 1);
    EXPECT_EQ(eeRegs.cycle - eeStart, 2 * ran);
    EXPECT_NE(Vi(VuVi::VpuStat) & VuVpuStat::Vu0Running, 0u); // still running
    Vi(VuVi::VpuStat) = 0;
}

int g_checks = 0;
void LeaveOnSecondCheck() {
    // Lets the first check pass, so the wait goes round at least once before it is left. Tests
    // reset the counter before each run.
    if (++g_checks == 2) throw Exception::ExitCpuExecute();
}

// A wait on a program without end lets the core thread leave; pc stays on the waiting
// instruction (on its branch in a delay slot), which runs again once VU0 has stopped.
TEST_F(Vu0Macro, WaitsLeaveWithPcOnTheWaitingInstruction) {
    // Copies the interpreter's table and swaps only the state check, so everything else runs as
    // usual.
    EeCpuInterface checking = eeInterpreterInterface;
    checking.CheckExecutionState = LeaveOnSecondCheck;
    eeCpu = &checking;
    vu.Load(Forever);
    struct Case {
        std::vector<std::string> lines;
        u32 resumeAt; // pc after the resumed run
    };
    const Case cases[] = {
        {{"qmfc2.i $2, $vf3"}, CodeAt + 4},
        {{"beq $0, $0, . + 16", "qmfc2.i $2, $vf3"}, CodeAt + 16},
        {{"vcallms 0x100"}, CodeAt + 4}, // GNU takes the byte address
        {{"ctc2.i $0, $vi5"}, CodeAt + 4},
    };
    for (const Case& c : cases) {
        const std::vector<u32> words = AssembleWords(c.lines);
        ASSERT_EQ(words.size(), c.lines.size());
        machine.Load(CodeAt, words);
        // GPR2 starts at 0 and VF03 at 0x1234, which tells an interrupted transfer from a
        // completed one.
        vuRegs[0].VF[3].UD[0] = 0x1234;
        eeRegs.GPR.r[2].lo = 0;
        StartVu0();
        g_checks = 0;
        EXPECT_THROW(eeInterpExecOne(), Exception::ExitCpuExecute) << c.lines.back();
        // In the delay-slot case pc must be back on the beq: resuming on the slot alone would lose
        // the jump to CodeAt + 16.
        EXPECT_EQ(eeRegs.pc, CodeAt) << c.lines.back();
        EXPECT_EQ(eeRegs.branch, 0u) << c.lines.back();
        EXPECT_EQ(eeRegs.GPR.r[2].lo, 0u) << c.lines.back();
        // Holds while TPC is inside the loop below 0x100. At 0x100, the target of the vcallms, the
        // comparison would be 0x100 against 0 and fail.
        EXPECT_EQ(Vi(VuVi::Tpc) & 0xFFF, Vi(VuVi::Tpc) < 0x100 ? Vi(VuVi::Tpc) : 0u)
            << c.lines.back(); // VCALLMS has not started its program
        Vi(VuVi::VpuStat) = 0; // the program ended while the machine was paused
        StartRecorder recorder;
        CpuVU0 = &recorder;
        // Continues from the saved pc without loading again, which is what a resumed core thread
        // does.
        eeInterpExecOne();
        // The recorder goes out of scope at the end of this pass, and the next case needs VU0 to
        // execute its loop again.
        CpuVU0 = &m_vu0;
        EXPECT_EQ(eeRegs.pc, c.resumeAt) << c.lines.back();
        if (c.lines.back().rfind("qmfc2", 0) == 0) {
            EXPECT_EQ(eeRegs.GPR.r[2].lo, 0x1234u);
        }
        if (c.lines.back().rfind("vcallms", 0) == 0) {
            EXPECT_EQ(recorder.starts, std::vector<u32>{0x100});
        }
        Vi(VuVi::VpuStat) = 0;
    }
}

// A macro operation works on VU0's registers at once, while its program runs.
TEST_F(Vu0Macro, OperationsDoNotWaitForARunningProgram) {
    vu.Load(Forever);
    StartVu0();
    WriteLane(vuRegs[0].VF[1], 1.0f, 2.0f, 3.0f, 4.0f);
    // Cycle must stay the same across the addition, which shows that VU0's program was not
    // advanced to make way for it.
    const u32 vuStart = vuRegs[0].Cycle;
    Run(0x4BE10868); // vadd.xyzw $vf1, $vf1, $vf1
    EXPECT_EQ(vuRegs[0].VF[1].F[3], 8.0f);
    EXPECT_EQ(vuRegs[0].Cycle, vuStart);
    Vi(VuVi::VpuStat) = 0;
}

// ---------------------------------------------------------------------------------------
// A guest program
// ---------------------------------------------------------------------------------------

TEST_F(Vu0Macro, GuestProgramLeavesItsResultsInRam) {
    const std::vector<std::string> lines = {
        "ori $4, $0, 0x2000",
        "lqc2 $vf1, 0($4)",
        "lq $8, 16($4)",
        "qmtc2 $8, $vf2",
        "vmul.xyzw $vf3, $vf1, $vf2",
        "vaddw.xyz $vf3, $vf3, $vf0w",
        "sqc2 $vf3, 32($4)",
        "vcallms 0",
        "qmfc2.i $9, $vf5",
        "sq $9, 48($4)",
        "nop",
    };
    const std::vector<u32> words = AssembleWords(lines);
    ASSERT_EQ(words.size(), lines.size());
    // VU0's program: VF05 = VF01 + VF02.
    vu.Load({{LowerNop, Upper("ADD", 0xf, 2, 1, 5)},
             {LowerNop, UpperNop | VuUpperBit::E},
             {LowerNop, UpperNop}});
    vuRegs[0].VF[0] = {};
    vuRegs[0].VF[0].F[3] = 1.0f;
    // The product is 10, 40, 90, 160, and adding the 1.0 of VF00's w lane to x, y and z gives 11,
    // 41, 91, 160. VU0's own program then leaves the sum 11, 22, 33, 44, which qmfc2.i fetches
    // after waiting for its end.
    const float in[8] = {1, 2, 3, 4, 10, 20, 30, 40};
    machine.WriteBytes(0x2000, in, sizeof(in));
    machine.Load(CodeAt, words);
    // The run stops at the final nop, word 10 at 0x1028, when both stores are done.
    ASSERT_TRUE(EeTestMachine::RunUntil(CodeAt + 4 * (u32)(words.size() - 1), 100));
    float out[8];
    std::memcpy(out, machine.Ram() + 0x2020, sizeof(out));
    const float expected[8] = {11, 41, 91, 160, 11, 22, 33, 44};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(Vi(VuVi::VpuStat) & VuVpuStat::Vu0Running, 0u);
}

} // namespace
