// The VU float model and upper operations: the flag-setting families against an exact
// model outside the system (python3 with rationals, tests/data/vu_float_model.py) on
// random operands, under the build's MXCSR and under a hostile one; the model's edges and
// every other upper operation by hand-worked rows.

#include "HostTools.h"
#include "VuTestSupport.h"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace VuTest;

constexpr unsigned Unit = 1;
constexpr u32 FsReg = 2, FtReg = 3, FdReg = 4;

VuUnitRegs& Vu() {
    return vuRegs[Unit];
}

// Leaves the unit as the test found it.
class VuUpper : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = Vu();
        std::memset(Vu().VF, 0, sizeof(Vu().VF));
        Vu().VF[0].F[3] = 1.0f;
        Vu().StagedMac = Vu().StagedStatus = Vu().StagedClip = 0;
    }
    void TearDown() override { Vu() = m_saved; }

    // Runs one word as the step does: inside the unit's MXCSR scope.
    static void Run(u32 word) {
        ScopedNearestMxcsr mxcsr;
        ExecUpper(Unit, word);
    }
    static void SetVector(u32 reg, u32 x, u32 y = 0, u32 z = 0, u32 w = 0) {
        Vu().VF[reg].UL[0] = x, Vu().VF[reg].UL[1] = y, Vu().VF[reg].UL[2] = z,
        Vu().VF[reg].UL[3] = w;
    }

private:
    VuUnitRegs m_saved;
};

// ---------------------------------------------------------------------------------------
// Against the exact model
// ---------------------------------------------------------------------------------------

struct ModelCase {
    std::string op; // add sub mul madd msub opmula opmsub
    bool toAcc;
    std::string form; // plain bc i q
    u32 bc, dest;
    u32 fs[4], ft[4], acc[4], i, q, mac, status, dst[4];
    bool fdZero;
    // From the model:
    u32 outDst[4], outMac, outStatus;
};

// Operands over every exponent class: zeros and denormals, infinities and NaNs, values
// near the ends of the range and ordinary ones.
u32 RandomLane(std::mt19937& rng) {
    const u32 sign = (rng() & 1) << 31, fraction = rng() & 0x7fffff;
    u32 exponent;
    switch (rng() % 10) {
    case 0:
        exponent = 0;
        break;
    case 1:
        exponent = 255;
        break;
    case 2:
    case 3:
        exponent = 250 + rng() % 5;
        break;
    case 4:
    case 5:
        exponent = 1 + rng() % 40;
        break;
    default:
        exponent = 100 + rng() % 55;
        break;
    }
    return sign | exponent << 23 | fraction;
}

std::string Mnemonic(const ModelCase& c) {
    if (c.op == "opmula") return "OPMULA";
    if (c.op == "opmsub") return "OPMSUB";
    std::string name = c.op;
    for (char& ch : name)
        ch = (char)std::toupper(ch);
    if (c.toAcc) name += "A";
    if (c.form == "bc") name += "xyzw"[c.bc];
    if (c.form == "i") name += "i";
    if (c.form == "q") name += "q";
    return name;
}

std::vector<ModelCase> MakeModelCases() {
    std::mt19937 rng(111);
    const char* ops[] = {"add", "sub", "mul", "madd", "msub"};
    const char* forms[] = {"plain", "bc", "i", "q"};
    std::vector<ModelCase> cases;
    for (int n = 0; n < 6000; ++n) {
        ModelCase c{};
        const u32 kind = rng() % 22;
        if (kind < 20) {
            c.op = ops[kind % 5];
            c.toAcc = (kind / 5) % 2 == 1;
            c.form = forms[(kind / 10 + rng()) % 4];
        } else {
            c.op = kind == 20 ? "opmula" : "opmsub";
            c.toAcc = kind == 20;
            c.form = "plain";
        }
        c.bc = rng() % 4;
        c.dest = rng() % 4 == 0 ? 0xf : rng() % 16;
        for (u32 lane = 0; lane < 4; ++lane) {
            c.fs[lane] = RandomLane(rng), c.ft[lane] = RandomLane(rng),
            c.acc[lane] = RandomLane(rng);
            c.dst[lane] = rng();
            // Near cancellation: t close to +-s, ACC close to -+s*t.
            if (rng() % 6 == 0) c.ft[lane] = (c.fs[lane] ^ ((rng() & 1) << 31)) + (rng() % 3) - 1;
            if (rng() % 6 == 0) {
                const double p = (double)vuClampedFloat(c.fs[lane]) * vuClampedFloat(c.ft[lane]);
                c.acc[lane] = Bits((float)(c.op == "msub" ? p : -p)) + (rng() % 3) - 1;
            }
        }
        c.i = RandomLane(rng), c.q = RandomLane(rng);
        c.mac = rng() & 0xffff, c.status = rng() & 0xfff;
        if (c.toAcc) std::memcpy(c.dst, c.acc, sizeof(c.dst));
        c.fdZero = !c.toAcc && rng() % 20 == 0;
        cases.push_back(c);
    }
    return cases;
}

// Fills the expected values from the model in one run of python3.
void RunModel(std::vector<ModelCase>& cases) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    {
        std::ofstream in(dir / "in.txt");
        in << std::hex;
        for (const ModelCase& c : cases) {
            in << c.op << ' ' << (c.toAcc ? 1 : 0) << ' ' << c.form << ' ' << c.bc << ' ' << c.dest;
            for (u32 v : c.fs)
                in << ' ' << v;
            for (u32 v : c.ft)
                in << ' ' << v;
            for (u32 v : c.acc)
                in << ' ' << v;
            in << ' ' << c.i << ' ' << c.q << ' ' << c.mac << ' ' << c.status;
            for (u32 v : c.dst)
                in << ' ' << v;
            in << '\n';
        }
    }
    const HostTools::Result r =
        HostTools::Run("python3 " + std::string(ORLIX_TEST_DATA_DIR) + "/vu_float_model.py < " +
                           (dir / "in.txt") + " > " + (dir / "out.txt"),
                       120);
    ASSERT_EQ(0, r.status) << r.output;
    std::ifstream out(dir / "out.txt");
    for (ModelCase& c : cases) {
        out >> std::hex >> c.outDst[0] >> c.outDst[1] >> c.outDst[2] >> c.outDst[3] >> c.outMac >>
            c.outStatus;
        ASSERT_TRUE(out) << "the model gave fewer lines than cases";
    }
}

const std::vector<ModelCase>& ModelCases() {
    static std::vector<ModelCase> cases = [] {
        std::vector<ModelCase> made = MakeModelCases();
        RunModel(made);
        return made;
    }();
    return cases;
}

void CheckAgainstModel(u32 hostMxcsr) {
    const std::vector<ModelCase>& cases = ModelCases();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const u32 saved = _mm_getcsr();
    for (const ModelCase& c : cases) {
        VuUnitRegs& vu = Vu();
        std::memcpy(vu.VF[FsReg].UL, c.fs, 16);
        std::memcpy(vu.VF[FtReg].UL, c.ft, 16);
        std::memcpy(vu.ACC.UL, c.acc, 16);
        std::memcpy(vu.VF[FdReg].UL, c.dst, 16);
        vu.VI[VuVi::I].UL[0] = c.i, vu.VI[VuVi::Q].UL[0] = c.q;
        vu.StagedMac = c.mac, vu.StagedStatus = c.status;
        const u32 word = UpperWord(Mnemonic(c), c.dest, FtReg, FsReg, c.fdZero ? 0 : FdReg);
        _mm_setcsr(hostMxcsr);
        u32 scopeMxcsr;
        {
            ScopedNearestMxcsr mxcsr;
            scopeMxcsr = _mm_getcsr();
            ExecUpper(Unit, word);
        }
        const u32 after = _mm_getcsr();
        _mm_setcsr(saved);
        ASSERT_EQ(hostMxcsr & ~0x3fu, after & ~0x3fu) << "the scope puts the host's MXCSR back";
        ASSERT_EQ(0x1f80u, scopeMxcsr & ~0x3fu);
        const u32* result = c.toAcc ? vu.ACC.UL : c.fdZero ? nullptr : vu.VF[FdReg].UL;
        std::ostringstream where;
        where << Mnemonic(c) << std::hex << " dest " << c.dest << " fs " << c.fs[0] << ' '
              << c.fs[1] << ' ' << c.fs[2] << ' ' << c.fs[3] << " ft " << c.ft[0] << ' ' << c.ft[1]
              << ' ' << c.ft[2] << ' ' << c.ft[3] << " acc " << c.acc[0] << ' ' << c.acc[1] << ' '
              << c.acc[2] << ' ' << c.acc[3] << " i " << c.i << " q " << c.q;
        if (result) {
            for (u32 lane = 0; lane < 4; ++lane)
                ASSERT_EQ(c.outDst[lane], result[lane]) << where.str() << " lane " << lane;
        } else {
            ASSERT_EQ(0x3f800000u, vu.VF[0].UL[3]) << where.str();
            ASSERT_EQ(0u, vu.VF[0].UL[0] | vu.VF[0].UL[1] | vu.VF[0].UL[2]) << where.str();
            ASSERT_EQ(0, std::memcmp(vu.VF[FdReg].UL, c.dst, 16)) << where.str();
        }
        ASSERT_EQ(c.outMac, vu.StagedMac) << where.str();
        ASSERT_EQ(c.outStatus, vu.StagedStatus) << where.str();
    }
}

TEST_F(VuUpper, FlagSettingFormsMatchTheExactModel) {
    CheckAgainstModel(0x1f80);
}

TEST_F(VuUpper, FlagSettingFormsIgnoreTheHostMxcsr) {
    // Round toward zero with flush-to-zero and denormals-are-zero: what a guest may ask for.
    CheckAgainstModel(0x1f80 | 0x6000 | 0x8000 | 0x0040);
}

// The model itself, on the rows worked out by hand (so a wrong model cannot pass).
TEST(VuFloatModel, ModelAgreesWithHandRows) {
    std::vector<ModelCase> rows(2);
    rows[0] = ModelCase{"madd", false, "bc", 0, 0x8, {0x33800020}, {0x3f7fffc0}, {0x3f800001}};
    rows[1] = ModelCase{"add",
                        false,
                        "plain",
                        0,
                        0xf,
                        {Bits(3e38f), 0x3f800000, 0, 0x80000000},
                        {Bits(3e38f), 0xbf800000, 0, 0x80000000}};
    RunModel(rows);
    EXPECT_EQ(0x3f800002u, rows[0].outDst[0]);
    EXPECT_EQ(0x7f7fffffu, rows[1].outDst[0]);
    EXPECT_EQ(0u, rows[1].outDst[1]);
    EXPECT_EQ(0x80000000u, rows[1].outDst[3]);
    EXPECT_EQ(0x8017u, rows[1].outMac); // O x; Z y, z, w; S w
}

// ---------------------------------------------------------------------------------------
// The float model's helpers
// ---------------------------------------------------------------------------------------

TEST(VuFloatModel, ClampTable) {
    const struct {
        u32 in, out;
    } rows[] = {
        {0x00000001, 0x00000000}, {0x807fffff, 0x80000000}, {0x80000000, 0x80000000},
        {0x7f800000, 0x7f7fffff}, {0xff800000, 0xff7fffff}, {0x7fc00000, 0x7f7fffff},
        {0xffffffff, 0xff7fffff}, {0x3f800000, 0x3f800000}, {0x00800000, 0x00800000},
        {0x7f7fffff, 0x7f7fffff},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.out, vuClampFloat(row.in)) << std::hex << row.in;
}

TEST(VuFloatModel, MinMaxOnSignMagnitudePatterns) {
    const struct {
        u32 a, b, min, max;
    } rows[] = {
        {0x00000000, 0x80000000, 0x80000000, 0x00000000}, // -0 below +0
        {0x7fc00000, 0x7f800000, 0x7f800000, 0x7fc00000}, // a positive NaN above +Inf
        {0xffc00000, 0xff800000, 0xffc00000, 0xff800000}, // a negative NaN below -Inf
        {0xbf800000, 0xc0000000, 0xc0000000, 0xbf800000}, // -1, -2
        {0x3f800000, 0xbf800000, 0xbf800000, 0x3f800000},
        {0x00000001, 0x00000000, 0x00000000, 0x00000001}, // denormals as they are
        {0x40000000, 0x40000000, 0x40000000, 0x40000000},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.min, vuFloatMin(row.a, row.b)) << std::hex << row.a << ' ' << row.b;
        EXPECT_EQ(row.min, vuFloatMin(row.b, row.a)) << std::hex << row.a << ' ' << row.b;
        EXPECT_EQ(row.max, vuFloatMax(row.a, row.b)) << std::hex << row.a << ' ' << row.b;
        EXPECT_EQ(row.max, vuFloatMax(row.b, row.a)) << std::hex << row.a << ' ' << row.b;
    }
}

// ---------------------------------------------------------------------------------------
// Hand-worked rows
// ---------------------------------------------------------------------------------------

// One lane x through an operation with dest x: value and the lane's MAC bits.
TEST_F(VuUpper, LaneResultRule) {
    const struct {
        const char* name;
        float fs, ft, acc;
        u32 macBefore; // lane x's Z before
        u32 bits, macX;
    } rows[] = {
        {"ADD", 3.0e38f, 3.0e38f, 0, 0x0000, 0x7f7fffff, 0x8000}, // overflow keeps Z clear
        {"ADD", 3.0e38f, 3.0e38f, 0, 0x0008, 0x7f7fffff, 0x8008}, // ... and set
        {"MUL", -3.0e38f, 2.0f, 0, 0x0000, 0xff7fffff, 0x8080},
        {"MUL", 1.0e-30f, 1.0e-10f, 0, 0x0000, 0x00000000, 0x0808}, // a denormal: Z and U
        {"MUL", 1.0e-30f, 1.0e-30f, 0, 0x0000, 0x00000000, 0x0008}, // rounds to zero: Z only
        {"MUL", -1.0f, 0.0f, 0, 0x0000, 0x80000000, 0x0088},
        {"SUB", 1.0f, 1.0f, 0, 0x0000, 0x00000000, 0x0008},
        {"MADD", 1.5e38f, 2.0f, 3.0e38f, 0x0000, 0x7f7fffff, 0x8000},
        {"MADD", -3.0e38f, 1.0f, 3.0e38f, 0x0000, 0x00000000, 0x0008},
        {"MADD", 2.0e20f, 2.0e20f, -3.0e38f, 0x0000, 0x7f7fffff, 0x8000}, // product unclamped
        {"MSUB", 2.0f, 3.0f, 1.0f, 0x0008, 0xc0a00000, 0x0080},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetVector(FsReg, Bits(row.fs), 0x3f800000, 0x3f800000, 0x3f800000);
        SetVector(FtReg, Bits(row.ft), 0x3f800000, 0x3f800000, 0x3f800000);
        SetVector(FdReg, 1, 2, 3, 4);
        Vu().ACC.UL[0] = Bits(row.acc);
        Vu().StagedMac = row.macBefore | 0x7777; // every other lane's bits set
        Run(UpperWord(row.name, 0x8, FtReg, FsReg, FdReg));
        EXPECT_EQ(row.bits, Vu().VF[FdReg].UL[0]);
        EXPECT_EQ(row.macX, Vu().StagedMac) << "y, z, w bits are cleared";
        EXPECT_EQ(2u, Vu().VF[FdReg].UL[1]); // lanes outside dest keep their values
        EXPECT_EQ(4u, Vu().VF[FdReg].UL[3]);
    }
}

// A MADD whose sum is a tie after rounding to double: one rounding straight to single
// (x87 or a fused multiply-add) gives 0x3f800001.
TEST_F(VuUpper, MultiplyAddRoundsToDoubleThenSingle) {
    Vu().ACC.UL[0] = 0x3f800001;
    SetVector(FsReg, 0x33800020);
    SetVector(FtReg, 0x3f7fffc0);
    Run(UpperWord("MADDx", 0x8, FtReg, FsReg, FdReg));
    EXPECT_EQ(0x3f800002u, Vu().VF[FdReg].UL[0]);
}

TEST_F(VuUpper, StatusKeepsThePreviousSummaryAndTheDivisionBits) {
    Vu().StagedStatus = 0xc30; // division flags, sticky and current
    SetVector(FsReg, Bits(-1.0f), Bits(1.0f), Bits(1.0f), Bits(1.0f));
    SetVector(FtReg, Bits(1.0f), Bits(1.0f), Bits(1.0f), Bits(1.0f));
    Run(UpperWord("MUL", 0xf, FtReg, FsReg, FdReg)); // S in x
    EXPECT_EQ(0xc32u, Vu().StagedStatus);
    SetVector(FsReg, Bits(1.0f), Bits(1.0f), Bits(1.0f), Bits(1.0f));
    Run(UpperWord("MUL", 0xf, FtReg, FsReg, FdReg)); // positive, non-zero
    EXPECT_EQ(0xc30u | 0x080u, Vu().StagedStatus);
    Run(UpperWord("MUL", 0xf, FtReg, FsReg, FdReg));
    EXPECT_EQ(0xc30u, Vu().StagedStatus);
    // Bits 6-9 take bits 0-3 one for one.
    Vu().StagedStatus = 0x00f;
    Run(UpperWord("MUL", 0xf, FtReg, FsReg, FdReg));
    EXPECT_EQ(0x3c0u, Vu().StagedStatus);
}

TEST_F(VuUpper, DestinationsAndOperandOrder) {
    // ADDx with fd = ft: every lane adds ft.x as it was before lane x was written.
    SetVector(FsReg, Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f));
    SetVector(FtReg, Bits(10.0f), Bits(20.0f), Bits(30.0f), Bits(40.0f));
    Run(UpperWord("ADDx", 0xf, FtReg, FsReg, FtReg));
    EXPECT_EQ(Bits(11.0f), Vu().VF[FtReg].UL[0]);
    EXPECT_EQ(Bits(12.0f), Vu().VF[FtReg].UL[1]);
    EXPECT_EQ(Bits(14.0f), Vu().VF[FtReg].UL[3]);
    // The broadcast lane is clamped once: +Inf reads as the largest finite value.
    SetVector(FtReg, 0x7f800000);
    SetVector(FsReg, Bits(-3.0e38f), 0, 0, 0);
    Run(UpperWord("ADDx", 0x8, FtReg, FsReg, FdReg));
    EXPECT_EQ(Bits((float)(3.4028234663852886e38 - (double)-3.0e38f * -1.0)), Vu().VF[FdReg].UL[0]);

    // ADD with dest 0 writes nothing, clears every MAC bit and moves the summary up.
    SetVector(FdReg, 7, 7, 7, 7);
    Vu().StagedMac = 0xffff, Vu().StagedStatus = 0x00b;
    Run(UpperWord("ADD", 0x0, FtReg, FsReg, FdReg));
    EXPECT_EQ(7u, Vu().VF[FdReg].UL[0] & Vu().VF[FdReg].UL[1] & Vu().VF[FdReg].UL[2] &
                      Vu().VF[FdReg].UL[3]);
    EXPECT_EQ(0u, Vu().StagedMac);
    EXPECT_EQ(0x00bu << 6, Vu().StagedStatus);

    // ADD with fd 0 leaves VF00 alone but sets the flags of its lanes.
    SetVector(FsReg, Bits(-1.0f), Bits(0.0f), Bits(1.0f), Bits(2.0f));
    SetVector(FtReg, Bits(0.0f), Bits(0.0f), Bits(0.0f), Bits(0.0f));
    Run(UpperWord("ADD", 0xf, FtReg, FsReg, 0));
    EXPECT_EQ(0u, Vu().VF[0].UL[0] | Vu().VF[0].UL[1] | Vu().VF[0].UL[2]);
    EXPECT_EQ(Bits(1.0f), Vu().VF[0].UL[3]);
    EXPECT_EQ(0x0084u, Vu().StagedMac); // S x, Z y
}

TEST_F(VuUpper, OuterProductLeavesLaneWAlone) {
    SetVector(FsReg, Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(9.0f));
    SetVector(FtReg, Bits(4.0f), Bits(5.0f), Bits(6.0f), Bits(9.0f));
    Run(UpperWord("OPMULA", 0xe, FtReg, FsReg, 0)); // ACC = (2*6, 3*4, 1*5)
    EXPECT_EQ(Bits(12.0f), Vu().ACC.UL[0]);
    EXPECT_EQ(Bits(12.0f), Vu().ACC.UL[1]);
    EXPECT_EQ(Bits(5.0f), Vu().ACC.UL[2]);
    SetVector(FdReg, 0, 0, 0, 0x12345678);
    Vu().StagedMac = 0x1111; // all of w's bits, Z among them
    Vu().StagedStatus = 0;
    // OPMSUB into fs: all six operands are read before a lane is written.
    Run(UpperWord("OPMSUB", 0x1, FtReg, FsReg, FsReg)); // fs = ACC - (2*6, 3*4, 1*5)
    EXPECT_EQ(0u, Vu().VF[FsReg].UL[0]);
    EXPECT_EQ(0u, Vu().VF[FsReg].UL[1]);
    EXPECT_EQ(0u, Vu().VF[FsReg].UL[2]);
    EXPECT_EQ(Bits(9.0f), Vu().VF[FsReg].UL[3]);
    EXPECT_EQ(0x111fu, Vu().StagedMac);
    SetVector(FsReg, Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(9.0f));
    Vu().StagedMac = 0x1111;
    Vu().ACC.UL[0] = Bits(100.0f), Vu().ACC.UL[1] = Bits(100.0f), Vu().ACC.UL[2] = Bits(100.0f);
    Run(UpperWord("OPMSUB", 0xf, FtReg, FsReg, FdReg));
    EXPECT_EQ(0x12345678u, Vu().VF[FdReg].UL[3]);
    EXPECT_EQ(0x1111u, Vu().StagedMac);
    EXPECT_EQ(0xfu & Vu().StagedStatus, 0xfu & 0xf) << "w's Z, S, U and O still count";
}

TEST_F(VuUpper, MaxAndMiniCompareRawPatterns) {
    const u32 nan = 0x7fc00001;
    Vu().VI[VuVi::I].UL[0] = nan;
    SetVector(FsReg, Bits(1.0f), Bits(-5.0f), 0x7f800000, Bits(3.0e38f));
    SetVector(FdReg, 9, 9, 9, 9);
    Vu().StagedMac = 0x1234, Vu().StagedStatus = 0x567;
    Run(UpperWord("MAXi", 0xd, 0, FsReg, FdReg)); // x, y, w
    EXPECT_EQ(nan, Vu().VF[FdReg].UL[0]);
    EXPECT_EQ(nan, Vu().VF[FdReg].UL[1]);
    EXPECT_EQ(9u, Vu().VF[FdReg].UL[2]);
    EXPECT_EQ(nan, Vu().VF[FdReg].UL[3]);
    EXPECT_EQ(0x1234u, Vu().StagedMac);
    EXPECT_EQ(0x567u, Vu().StagedStatus);
    SetVector(FsReg, 0x80000000, 0x00000000, 0x00000001, 0xff800000);
    SetVector(FtReg, 0x00000000, 0x80000000, 0x00000000, 0xffc00000);
    Run(UpperWord("MINI", 0xf, FtReg, FsReg, FdReg));
    EXPECT_EQ(0x80000000u, Vu().VF[FdReg].UL[0]);
    EXPECT_EQ(0x80000000u, Vu().VF[FdReg].UL[1]);
    EXPECT_EQ(0x00000000u, Vu().VF[FdReg].UL[2]);
    EXPECT_EQ(0xffc00000u, Vu().VF[FdReg].UL[3]);
    Run(UpperWord("MAX", 0xf, FtReg, FsReg, FdReg));
    EXPECT_EQ(0x00000000u, Vu().VF[FdReg].UL[0]);
    EXPECT_EQ(0x00000001u, Vu().VF[FdReg].UL[2]); // a denormal passes through
    // MAXy broadcasts ft.y; fd 0 does nothing.
    SetVector(FtReg, 0, Bits(2.0f), 0, 0);
    SetVector(FsReg, Bits(1.0f), Bits(3.0f), Bits(-1.0f), Bits(2.5f));
    Run(UpperWord("MAXy", 0xf, FtReg, FsReg, FdReg));
    EXPECT_EQ(Bits(2.0f), Vu().VF[FdReg].UL[0]);
    EXPECT_EQ(Bits(3.0f), Vu().VF[FdReg].UL[1]);
    EXPECT_EQ(Bits(2.5f), Vu().VF[FdReg].UL[3]);
    Run(UpperWord("MAXy", 0xf, FtReg, FsReg, 0));
    EXPECT_EQ(Bits(1.0f), Vu().VF[0].UL[3]);
}

// ABS, FTOI and ITOF lane by lane from fs into ft; no flags; nothing at all with ft 0.
TEST_F(VuUpper, ConversionsAndAbs) {
    const struct {
        const char* name;
        u32 in, out;
    } rows[] = {
        {"FTOI0", Bits(1.9f), 1},
        {"FTOI0", Bits(-1.9f), (u32)-1},
        {"FTOI4", Bits(1.0f), 16},
        {"FTOI12", Bits(-0.5f), (u32)-2048},
        {"FTOI15", Bits(1.0f), 0x8000},
        {"FTOI0", Bits(3.0e9f), 0x80000000},
        {"FTOI0", Bits(-3.0e9f), 0x80000000},
        {"FTOI0", 0x7f800000, 0x80000000},
        {"FTOI0", 0x00000001, 0},
        {"FTOI0", Bits(-2147483648.0f), 0x80000000}, // fits exactly
        {"FTOI0", Bits(2147483520.0f), 0x7fffff80},  // the largest float below 2^31
        {"FTOI15", Bits(65536.0f), 0x80000000},      // 2^31 after scaling
        {"FTOI15", Bits(65535.0f), 0x7fff8000},
        {"ITOF0", 0x7fffffff, Bits(2147483648.0f)},
        {"ITOF0", 0x80000000, Bits(-2147483648.0f)},
        {"ITOF0", 0x01000001, Bits(16777216.0f)}, // nearest even
        {"ITOF0", 0x01000003, Bits(16777220.0f)},
        {"ITOF15", 0x00008000, Bits(1.0f)},
        {"ITOF4", 0xfffffff0, Bits(-1.0f)},
        {"ITOF12", 0x00000001, Bits(1.0f / 4096.0f)},
        {"ABS", 0x80000000, 0x00000000},
        {"ABS", 0xff800000, 0x7f7fffff},
        {"ABS", 0xffc00000, 0x7f7fffff},
        {"ABS", 0x80000001, 0x00000000},
        {"ABS", Bits(-2.5f), Bits(2.5f)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetVector(FsReg, row.in, row.in, 0x3f800000, row.in);
        SetVector(FtReg, 5, 5, 5, 5);
        Vu().StagedMac = 0xabcd, Vu().StagedStatus = 0x123;
        Run(UpperWord(row.name, 0xd, FtReg, FsReg, 0));
        EXPECT_EQ(row.out, Vu().VF[FtReg].UL[0]) << std::hex << row.in;
        EXPECT_EQ(row.out, Vu().VF[FtReg].UL[3]);
        EXPECT_EQ(5u, Vu().VF[FtReg].UL[2]);
        EXPECT_EQ(0xabcdu, Vu().StagedMac);
        EXPECT_EQ(0x123u, Vu().StagedStatus);
        Run(UpperWord(row.name, 0xf, 0, FsReg, 0));
        EXPECT_EQ(Bits(1.0f), Vu().VF[0].UL[3]);
        EXPECT_EQ(0u, Vu().VF[0].UL[0]);
    }
}

TEST_F(VuUpper, ClipJudgesAgainstTheAbsoluteBound) {
    SetVector(FtReg, 0, 0, 0, Bits(-2.0f)); // bound 2.0
    const struct {
        float x, y, z;
        u32 judgement;
    } rows[] = {
        {2.0f, -2.0f, 0.0f, 0x00}, // equal to the bound sets nothing
        {-2.5f, 0.0f, 0.0f, 0x02}, {2.5f, 3.0f, -3.0f, 0x25},
        {0.0f, -9.0f, 9.0f, 0x18}, {1.0f, 1.0f, 1.0f, 0x00},
    };
    Vu().StagedClip = 0xffffffff;
    Vu().StagedMac = 0x4321, Vu().StagedStatus = 0x765;
    u32 expected = 0xffffffff;
    for (const auto& row : rows) {
        SetVector(FsReg, Bits(row.x), Bits(row.y), Bits(row.z), 0x7f800000);
        Run(UpperWord("CLIP", 0xf, FtReg, FsReg, 0));
        expected = ((expected << 6) | row.judgement) & 0xffffff;
        EXPECT_EQ(expected, Vu().StagedClip);
        EXPECT_EQ(expected, Vu().VI[VuVi::Clip].UL[0]) << "Clip is written at once";
    }
    // After five the oldest judgement has left the 24 bits.
    EXPECT_EQ((0x00u << 18) | (0x02u << 12) | (0x25u << 6) | 0x18u, expected >> 6);
    EXPECT_EQ(0x4321u, Vu().StagedMac);
    EXPECT_EQ(0x765u, Vu().StagedStatus);
    // An infinite operand judges as the largest finite value.
    SetVector(FsReg, 0x7f800000, 0, 0, 0);
    SetVector(FtReg, 0, 0, 0, 0xff800000);
    Run(UpperWord("CLIP", 0xf, FtReg, FsReg, 0));
    EXPECT_EQ(0u, Vu().StagedClip & 0x3f);
}

// Undefined slots and NOP change nothing at all.
TEST_F(VuUpper, UndefinedWordsAndNopDoNothing) {
    for (u32 word : {0x01fffff0u, 0x01fff33cu, 0x01fffabfu, 0x01fff2ffu}) {
        for (u32 i = 0; i < 32; ++i)
            SetVector(i, i, i * 3, ~i, 0x7f800000);
        Vu().StagedMac = 0x1357, Vu().StagedStatus = 0x9ab, Vu().StagedClip = 0xcdef;
        const VuUnitRegs before = Vu();
        Run(word);
        VuUnitRegs after = Vu();
        after.Code = before.Code;
        EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(before))) << std::hex << word;
    }
}

} // namespace
