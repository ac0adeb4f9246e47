// VU0 macro mode: words assembled by GNU as run through the EE interpreter's COP2 record
// and are held against the same instruction run by VU0's pair step and drained; the
// transfers, branches, LQC2/SQC2, the interlock and the waits on VU0 programs.

#include "ConsoleCapture.h"
#include "EeTestMachine.h"
#include "TestRom.h"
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

const u32 CodeAt = 0x1000;

u32& Vi(u32 index, unsigned unit = 0) {
    return vuRegs[unit].VI[index].UL[0];
}

// Assembles the lines (one instruction each, no reordering) into their words.
std::vector<u32> AssembleWords(const std::vector<std::string>& lines) {
    std::string source = ".set noreorder\n";
    for (const std::string& line : lines)
        source += line + "\n";
    HostTools::TempDir dir;
    std::vector<u8> code;
    if (!TestRom::Assemble(source, dir, code)) return {};
    std::vector<u32> words(code.size() / 4);
    std::memcpy(words.data(), code.data(), words.size() * 4);
    words.resize(lines.size());
    return words;
}

// The EE machine with VU0 and VU1 of their own, VU execution and macro mode connected.
class Vu0Macro : public ::testing::Test {
protected:
    void SetUp() override {
        m_hw = std::make_unique<EeHwRegBlock>(eeHwRegs);
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        vuExecInstallSeams();
        vu0MacroInstallSeams();
        CpuVU0 = &m_vu0;
        CpuVU1 = &m_vu1;
    }
    void TearDown() override {
        eeHwRegs = *m_hw;
        CpuVU0 = m_cpuVu0;
        CpuVU1 = m_cpuVu1;
    }
    // Runs one EE word at CodeAt through the interpreter.
    void Run(u32 word) {
        machine.Load(CodeAt, {word});
        eeInterpExecOne();
    }

    EeTestMachine machine;
    VuProgram vu{0};
    Vu0InterpreterProvider m_vu0;
    Vu1InterpreterProvider m_vu1;

private:
    std::unique_ptr<EeHwRegBlock> m_hw;
    VuCpuProvider* m_cpuVu0 = CpuVU0;
    VuCpuProvider* m_cpuVu1 = CpuVU1;
};

// ---------------------------------------------------------------------------------------
// Macro against micro
// ---------------------------------------------------------------------------------------

// The float model's classes: zeros, denormals, normals, the largest, infinity, NaN.
u32 RandomFloat(std::mt19937& rng) {
    static const u32 classes[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x3FC00000,
                                  0xC0100000, 0x7F7FFFFF, 0xFF800000, 0x7FC00000, 0x00800000};
    if (rng() % 3) return (rng() & 0x807FFFFF) | ((100 + rng() % 56) << 23);
    return classes[rng() % std::size(classes)];
}

void RandomState(std::mt19937& rng) {
    VuUnitRegs& vu = vuRegs[0];
    for (u32 r = 1; r < 32; ++r)
        for (u32 l = 0; l < 4; ++l)
            vu.VF[r].UL[l] = RandomFloat(rng);
    for (u32 l = 0; l < 4; ++l)
        vu.ACC.UL[l] = RandomFloat(rng);
    for (u32 r = 1; r < 16; ++r) // some addresses reach VU1's registers (bit 14 of x16)
        vu.VI[r].UL[0] = (rng() % 0x400) | (rng() % 4 == 0 ? 0x400 : 0);
    Vi(VuVi::Status) = vu.StagedStatus = rng() & 0xFFF;
    Vi(VuVi::Mac) = vu.StagedMac = rng() & 0xFFFF;
    Vi(VuVi::Clip) = vu.StagedClip = rng() & 0xFFFFFF;
    Vi(VuVi::R) = 0x3F800000 | (rng() & 0x7FFFFF);
    Vi(VuVi::I) = RandomFloat(rng);
    Vi(VuVi::Q) = RandomFloat(rng);
    vu.VI[VuVi::Q].F[0] = vu.VI[VuVi::Q].F[0];
}

// What both modes must leave alike (TPC and Cycle are micro mode's own).
struct Outcome {
    VuVectorReg vf[2][32];
    VuIntegerReg vi[2][32];
    VuVectorReg acc;
    std::vector<u8> data;
};

Outcome Capture(VuProgram& vu) {
    Outcome o;
    for (unsigned u = 0; u < 2; ++u) {
        std::memcpy(o.vf[u], vuRegs[u].VF, sizeof(o.vf[u]));
        std::memcpy(o.vi[u], vuRegs[u].VI, sizeof(o.vi[u]));
        o.vi[u][VuVi::Tpc] = {};
    }
    o.acc = vuRegs[0].ACC;
    o.data.assign(vu.Data(0), vu.Data(0) + VuProgram::MemSize(0));
    return o;
}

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
    EXPECT_TRUE(macro.data == micro.data) << what << ": VU0 data memory";
}

std::string Dest(std::mt19937& rng) {
    const u32 mask = 1 + rng() % 15;
    std::string d;
    for (u32 i = 0; i < 4; ++i)
        if (mask & (8 >> i)) d += "xyzw"[i];
    return d;
}
char Field(std::mt19937& rng) {
    return "xyzw"[rng() % 4];
}

// One GNU line per member with random registers and fields.
std::vector<std::string> RandomMembers(std::mt19937& rng) {
    const auto vf = [&] { return "$vf" + std::to_string(rng() % 32); };
    const auto vi = [&] { return "$vi" + std::to_string(rng() % 16); };
    std::vector<std::string> lines;
    const auto add = [&](const std::string& line) { lines.push_back(line); };
    for (const char* op : {"add", "sub", "madd", "msub", "mul", "max", "mini"}) {
        const std::string m = std::string("v") + op;
        const bool acc = std::string(op) != "max" && std::string(op) != "mini";
        for (int form = 0; form < (acc ? 2 : 1); ++form) {
            const std::string a = form ? "a" : "";
            const auto target = [&] { return form ? std::string("$ACC") : vf(); };
            add(m + a + "." + Dest(rng) + " " + target() + ", " + vf() + ", " + vf());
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
    add("viaddi " + vi() + ", " + vi() + ", " + std::to_string((int)(rng() % 32) - 16));
    for (const char* op : {"vitof0", "vitof4", "vitof12", "vitof15", "vftoi0", "vftoi4",
                           "vftoi12", "vftoi15", "vabs", "vmove", "vmr32"})
        add(std::string(op) + "." + Dest(rng) + " " + vf() + ", " + vf());
    add("vclipw.xyz " + vf() + "xyz, " + vf() + "w");
    add("vnop");
    add("vwaitq");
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
    const u32 fields = word & 0x01FFFFFF;
    const u32 funct = word & 0x3F;
    const bool special2 = funct >= 0x3C;
    const u32 index = special2 ? ((word >> 4) & 0x7C) | (word & 3) : funct;
    const bool lower = index >= 0x30;
    if (lower) return {0x80000000u | fields, UpperNop};
    return {LowerNop, fields};
}

TEST_F(Vu0Macro, EveryMemberMatchesTheMicroInstructionAfterADrain) {
    std::mt19937 rng(30);
    for (int round = 0; round < 8; ++round) {
        const std::vector<std::string> lines = RandomMembers(rng);
        ASSERT_EQ(lines.size(), 118u);
        const std::vector<u32> words = AssembleWords(lines);
        ASSERT_EQ(words.size(), lines.size());
        for (size_t i = 0; i < words.size(); ++i) {
            RandomState(rng);
            const VuUnitRegs before[2] = {vuRegs[0], vuRegs[1]};
            const std::vector<u8> data(vu.Data(0), vu.Data(0) + VuProgram::MemSize(0));
            const u32 cycle = vuRegs[0].Cycle;

            Run(words[i]);
            EXPECT_EQ(vuRegs[0].Cycle, cycle) << lines[i] << ": macro mode runs no cycles";
            const Outcome macro = Capture(vu);

            vuRegs[0] = before[0];
            vuRegs[1] = before[1];
            std::memcpy(vu.Data(0), data.data(), data.size());
            Vi(VuVi::Tpc) = 0;
            std::vector<Pair> program(24, Pair{LowerNop, UpperNop}); // the drain
            program[0] = MicroPairOf(words[i]);
            vu.Run(program);
            ExpectSame(macro, Capture(vu), lines[i]);
            if (HasFailure()) return;
        }
    }
}

} // namespace
