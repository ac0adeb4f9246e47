// The VU's FDIV and EFU operations: the exact values and status bits of their edges as
// one table, and random moderate arguments against a model outside the system (python3's
// math, rounded to single with struct, tests/data/vu_fdiv_efu_model.py).

#include "HostTools.h"
#include "VuProgram.h"

#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace VuTest;

// Each sticky bit is its current bit shifted left by six: 0x10 becomes 0x400 and 0x20 becomes
// 0x800. The status rows rely on this pairing.
constexpr u32 I = 0x10, D = 0x20, IS = 0x400, DS = 0x800;
// Bit patterns of +FLT_MAX and -FLT_MAX. They differ in the sign bit alone, and a DIV by zero is
// expected to yield them instead of an infinity.
constexpr u32 Max = 0x7f7fffff, NegMax = 0xff7fffff, PlusInf = 0x7f800000;

u32 F(float f) {
    return Bits(f);
}

// Runs a DIV/SQRT/RSQRT or EFU word on a unit with VF01 = fs and VF02 = ft, lanes given.
u32 Word(const char* op, u32 fsf, u32 ftf) {
    return Lower(op).S(1).T(2).Fsf(fsf).Ftf(ftf);
}

bool IsFdiv(const std::string& op) {
    return op == "DIV" || op == "SQRT" || op == "RSQRT";
}

struct Case {
    const char* op;
    // Aggregate initialization fills missing lanes with zero, so a row's {one} means (1, 0, 0, 0)
    // and {} means four zeros.
    u32 fs[4], ft[4];
    u32 fsf, ftf;
    u32 statusBefore;
    u32 result;
    u32 statusAfter; // FDIV only
};

// Reads the staged result and status straight after the instruction, with no retirement in
// between, so latency plays no part here. FDIV operations leave their result in StagedQ, the EFU
// ones in StagedP.
u32 Execute(unsigned unit, const Case& c, u32& status) {
    VuProgram program(unit);
    VuUnitRegs& vu = program.Regs();
    std::memcpy(vu.VF[1].UL, c.fs, 16);
    std::memcpy(vu.VF[2].UL, c.ft, 16);
    // The new status is built from the old staged one, so this is seeded before the instruction
    // runs.
    vu.StagedStatus = c.statusBefore;
    {
        // The block ends the guard before the results are read, so the changed host floating-point
        // mode covers the instruction alone.
        ScopedNearestMxcsr mxcsr;
        ExecLower(unit, Word(c.op, c.fsf, c.ftf));
    }
    status = vu.StagedStatus;
    return IsFdiv(c.op) ? AsBits(vu.StagedQ) : AsBits(vu.StagedP);
}

TEST(VuDivEfu, ExactValuesAndStatusBits) {
    const u32 one = F(1), zero = 0;
    const Case rows[] = {
        {"DIV", {one}, {F(3)}, 0, 0, 0, 0x3eaaaaab, 0},
        {"DIV", {one}, {zero}, 0, 0, 0, Max, D},
        {"DIV", {F(-1)}, {zero}, 0, 0, 0, NegMax, D},
        {"DIV", {zero}, {zero}, 0, 0, 0, Max, I},
        {"DIV", {one}, {0x80000000}, 0, 0, 0, NegMax, D},     // -0.0 divisor: the sign counts
        {"DIV", {one}, {0x00000001}, 0, 0, 0, Max, D},        // a denormal divisor is zero
        {"DIV", {one}, {PlusInf}, 0, 0, 0, 0x00000000, 0},    // 1 / FLT_MAX underflows to +0
        {"DIV", {0, F(6)}, {0, 0, F(-2)}, 1, 2, 0, F(-3), 0}, // the lanes fsf and ftf
        {"DIV", {one}, {F(3)}, 0, 0, D, 0x3eaaaaab, DS},      // the last D becomes sticky
        {"DIV", {one}, {F(3)}, 0, 0, 0x3cf, 0x3eaaaaab, 0x3cf},
        {"SQRT", {}, {F(-4)}, 0, 0, 0, F(2), I},
        {"SQRT", {}, {0x80000000}, 0, 0, 0, 0, 0},
        {"SQRT", {}, {0, 0, 0, F(9)}, 0, 3, I, F(3), IS},
        {"RSQRT", {one}, {F(4)}, 0, 0, 0, F(0.5f), 0},
        {"RSQRT", {one}, {F(-4)}, 0, 0, 0, F(0.5f), I},
        {"RSQRT", {one}, {zero}, 0, 0, 0, Max, D},
        {"RSQRT", {zero}, {zero}, 0, 0, 0, 0, D | I},
        {"RSQRT", {F(-1)}, {0x80000000}, 0, 0, 0, Max, D},
        {"ERCPR", {zero}, {}, 0, 0, 0, 0, 0},
        {"ERCPR", {0x80000000}, {}, 0, 0, 0, 0x80000000, 0},
        {"ERCPR", {Max}, {}, 0, 0, 0, 0x00200000, 0}, // a denormal, not clamped
        {"ERCPR", {0, 0, F(4)}, {}, 2, 0, 0, F(0.25f), 0},
        {"ESQRT", {F(-2)}, {}, 0, 0, 0, F(-2), 0},
        {"ESQRT", {F(16)}, {}, 0, 0, 0, F(4), 0},
        {"ERSQRT", {F(-4)}, {}, 0, 0, 0, F(-4), 0},
        {"ERSQRT", {F(4)}, {}, 0, 0, 0, F(0.5f), 0},
        {"ERSQRT", {zero}, {}, 0, 0, 0, 0, 0},
        {"EEXP", {F(-1)}, {}, 0, 0, 0, 0x402df854, 0},
        {"EEXP", {0xff800000}, {}, 0, 0, 0, PlusInf, 0}, // -Inf clamps to -FLT_MAX
        {"ESIN", {one}, {}, 0, 0, 0, 0x3f576aa4, 0},
        {"EATAN", {one}, {}, 0, 0, 0, 0x3f490fdb, 0},
        {"EATANxy", {F(-1), zero}, {}, 0, 0, 0, 0x40490fdb, 0},
        {"EATANxy", {zero, F(5)}, {}, 0, 0, 0, 0, 0},
        {"EATANxz", {F(-1), F(5), 0x80000000}, {}, 0, 0, 0, 0xc0490fdb, 0},
        {"ESUM", {one, F(2), F(3), F(4)}, {}, 0, 0, 0, F(10), 0},
        {"ESADD", {F(2e19f), F(2e19f), F(2e19f)}, {}, 0, 0, 0, PlusInf, 0},
        {"ESADD", {F(1), F(2), F(3), F(100)}, {}, 0, 0, 0, F(14), 0},
        {"ERSADD", {F(1), F(1), F(2)}, {}, 0, 0, 0, 0x3e2aaaab, 0},
        {"ERSADD", {}, {}, 0, 0, 0, 0, 0},
        {"ELENG", {F(3), F(4)}, {}, 0, 0, 0, F(5), 0},
        {"ERLENG", {F(3), F(4)}, {}, 0, 0, 0, F(0.2f), 0},
        {"ERLENG", {}, {}, 0, 0, 0, 0, 0},
    };
    for (unsigned unit = 0; unit < 2; ++unit) {
        for (const Case& c : rows) {
            SCOPED_TRACE(testing::Message() << "VU" << unit << " " << c.op << " " << std::hex
                                            << c.fs[c.fsf] << " " << c.ft[c.ftf]);
            u32 status;
            EXPECT_EQ(Execute(unit, c, status), c.result);
            // EFU rows must leave the status as it was, so their statusAfter is ignored.
            EXPECT_EQ(status, IsFdiv(c.op) ? c.statusAfter : c.statusBefore);
        }
    }
}

// Random moderate arguments of every operation against the model.
TEST(VuDivEfu, RandomArgumentsMatchTheModel) {
    // A fixed seed repeats the raw generator sequence from run to run.
    std::mt19937 rng(124);
    const auto uniform = [&](double lo, double hi) {
        return F((float)std::uniform_real_distribution<double>(lo, hi)(rng));
    };
    struct Range {
        const char* op;
        double lo, hi;
    };
    // ESQRT and ERSQRT get no negative input here, since the table above already fixes that they
    // return it unchanged.
    const Range ranges[] = {
        {"DIV", -1e6, 1e6},    {"SQRT", -1e6, 1e6},  {"RSQRT", -1e6, 1e6},  {"ESADD", -1e3, 1e3},
        {"ERSADD", -1e3, 1e3}, {"ELENG", -1e3, 1e3}, {"ERLENG", -1e3, 1e3}, {"EATANxy", -10, 10},
        {"EATANxz", -10, 10},  {"ESUM", -1e4, 1e4},  {"ESQRT", 0, 1e6},     {"ERSQRT", 0, 1e6},
        {"ERCPR", -1e6, 1e6},  {"ESIN", -10, 10},    {"EATAN", -100, 100},  {"EEXP", -20, 20},
    };
    std::vector<Case> cases;
    for (const Range& r : ranges) {
        for (int i = 0; i < 300; ++i) {
            // Braced initializers are evaluated left to right, so fsf takes the first draw and ftf
            // the second. With 16 operations this makes 4800 cases.
            Case c{r.op, {}, {}, rng() % 4, rng() % 4, 0, 0, 0};
            for (u32& lane : c.fs)
                lane = uniform(r.lo, r.hi);
            for (u32& lane : c.ft)
                lane = uniform(r.lo, r.hi);
            cases.push_back(c);
        }
    }
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    {
        // The block closes the stream, which flushes in.txt before the model gets it as standard
        // input.
        std::ofstream in(dir / "in.txt");
        for (const Case& c : cases) {
            in << c.op << std::hex;
            for (u32 lane : c.fs)
                in << " " << lane;
            for (u32 lane : c.ft)
                in << " " << lane;
            in << std::dec << " " << c.fsf << " " << c.ftf << "\n";
        }
    }
    const HostTools::Result r = HostTools::Run("python3 " + std::string(ORLIX_TEST_DATA_DIR) +
                                               "/vu_fdiv_efu_model.py < " + (dir / "in.txt"));
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream out(r.output);
    size_t neighbours = 0;
    // The model prints one pair of words per case in input order, so this loop must walk the cases
    // in the order they were written.
    for (const Case& c : cases) {
        u32 expected = 0, alternative = 0;
        ASSERT_TRUE(out >> std::hex >> expected >> alternative);
        u32 status;
        const u32 got = Execute(1, c, status);
        // An exact match is the norm; the alternative is tolerated but counted, and the last check
        // caps the count at 4800 / 100 = 48 cases.
        if (got != expected) ++neighbours;
        EXPECT_TRUE(got == expected || got == alternative)
            << c.op << std::hex << " fs " << c.fs[0] << " " << c.fs[1] << " " << c.fs[2] << " "
            << c.fs[3] << " ft " << c.ft[c.ftf] << " lanes " << c.fsf << c.ftf << ": " << got
            << " expected " << expected;
    }
    EXPECT_LE(neighbours, cases.size() / 100);
}

} // namespace
