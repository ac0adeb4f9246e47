// The COP1 handlers: the documented edge vectors, a property test against an independent
// model, the same model under a hostile host MXCSR, and an IEEE machine (a MIPS32 FPU under
// user-mode emulation) as an outside oracle where no clamping applies.

#include "FPU.h"
#include "R5900.h"
#include "R5900OpCodeTables.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef void (*Handler)();

constexpr u32 RegFs = 1, RegFt = 2, RegFd = 3;

u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

float Float(u32 b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// COP1.S with fmt = 16, fields ft/fs/fd and the function.
u32 EncodeS(u32 funct) { return (17u << 26) | (16u << 21) | (RegFt << 16) | (RegFs << 11) | (RegFd << 6) | funct; }

struct FpuState {
    u32 fs, ft, acc = 0, fcr31 = 0;
};

struct FpuResult {
    u32 fd, acc, fcr31;
};

FpuResult RunFpu(Handler h, const FpuState& in) {
    std::memset(&fpuRegs, 0, sizeof(fpuRegs));
    fpuRegs.fpr[RegFs].UL = in.fs;
    fpuRegs.fpr[RegFt].UL = in.ft;
    fpuRegs.fpr[RegFd].UL = 0xDEADBEEF;
    fpuRegs.ACC.UL = in.acc;
    fpuRegs.fprc[0] = 0x2E00;
    fpuRegs.fprc[31] = in.fcr31;
    eeRegs.code = EncodeS(0);
    h();
    return {fpuRegs.fpr[RegFd].UL, fpuRegs.ACC.UL, fpuRegs.fprc[31]};
}

constexpr u32 One = 0x3F800000, Two = 0x40000000, Four = 0x40800000, MinusFour = 0xC0800000;
constexpr u32 Max = 0x7F7FFFFF, Inf = 0x7F800000, NegZero = 0x80000000;

TEST(FpuVectors, Table) {
    const float tiny = std::ldexp(1.0f, -70);
    const struct {
        const char* name;
        Handler handler;
        FpuState in;
        u32 fd;       // expected fd (or ACC for the A forms, see below)
        u32 fcr31;    // expected FCR31
        bool toAcc;
    } rows[] = {
        {"ADD_S max+max overflows", eeInterp_ADD_S, {Max, Max}, Max, (1u << 4) | (1u << 15), false},
        {"MUL_S 1 x inf uses max", eeInterp_MUL_S, {One, Inf}, Max, 0, false},
        {"MUL_S tiny x tiny underflows", eeInterp_MUL_S, {Bits(tiny), Bits(tiny)}, 0, (1u << 3) | (1u << 14), false},
        {"MUL_S -tiny x tiny keeps sign", eeInterp_MUL_S, {Bits(-tiny), Bits(tiny)}, NegZero, (1u << 3) | (1u << 14), false},
        {"DIV_S 1 / +0", eeInterp_DIV_S, {One, 0}, Max, (1u << 5) | (1u << 16), false},
        {"DIV_S 0 / -0", eeInterp_DIV_S, {0, NegZero}, 0xFF7FFFFF, (1u << 6) | (1u << 17), false},
        {"DIV_S max / tiny is limited quietly", eeInterp_DIV_S, {Max, Bits(std::ldexp(1.0f, -100))}, Max, 0, false},
        {"SQRT_S -4", eeInterp_SQRT_S, {0, MinusFour}, Two, (1u << 6) | (1u << 17), false},
        {"SQRT_S -0", eeInterp_SQRT_S, {0, NegZero}, NegZero, 0, false},
        {"SQRT_S clears D", eeInterp_SQRT_S, {0, Four, 0, 1u << 16}, Two, 0, false},
        {"RSQRT_S 4 / sqrt 4", eeInterp_RSQRT_S, {Four, Four}, Two, 0, false},
        {"RSQRT_S by 0", eeInterp_RSQRT_S, {One, 0}, Max, (1u << 5) | (1u << 16), false},
        {"RSQRT_S negative", eeInterp_RSQRT_S, {Four, MinusFour}, Two, (1u << 6) | (1u << 17), false},
        {"ABS_S clears U/O keeps sticky", eeInterp_ABS_S, {0xC0000000, 0, 0, 0xC018}, Two, 0x18, false},
        {"NEG_S", eeInterp_NEG_S, {Two, 0, 0, 0x8000}, 0xC0000000, 0, false},
        {"MAX_S", eeInterp_MAX_S, {One, Two}, Two, 0, false},
        {"MAX_S clears U/O keeps sticky", eeInterp_MAX_S, {Two, One, 0, 0xC018}, Two, 0x18, false},
        {"MIN_S clears U/O keeps sticky", eeInterp_MIN_S, {Two, One, 0, 0xC018}, One, 0x18, false},
        {"MIN_S equal gives fs", eeInterp_MIN_S, {NegZero, 0}, NegZero, 0, false},
        {"MAX_S +0, -0 gives fs", eeInterp_MAX_S, {0, NegZero}, 0, 0, false},
        {"MAX_S -0, +0 gives fs", eeInterp_MAX_S, {NegZero, 0}, NegZero, 0, false},
        {"MOV_S copies a NaN", eeInterp_MOV_S, {0x7FC00001, 0}, 0x7FC00001, 0, false},
        {"ADDA_S", eeInterp_ADDA_S, {One, One}, Two, 0, true},
        {"MADD_S clamps ACC", eeInterp_MADD_S, {One, One, Inf}, Max, 0, false},
        {"MSUB_S", eeInterp_MSUB_S, {Two, Two, Four}, 0, 0, false},
        {"MADDA_S", eeInterp_MADDA_S, {Two, Two, Four}, Bits(8.0f), 0, true},
        // MADD_S limits the product on its own before the sum: max x max - max is 0.
        {"MADD_S product limited first", eeInterp_MADD_S, {Max, Max, 0xFF7FFFFF}, 0, 0, false},
        // MADDA_S takes ACC as it stands: an infinite ACC overflows instead of being clamped.
        {"MADDA_S does not clamp ACC", eeInterp_MADDA_S, {One, One, Inf}, Max, 0x8010, true},
        {"MSUBA_S underflows to signed zero", eeInterp_MSUBA_S, {0, 0, 0x80000001}, NegZero, 0x4008, true},
        {"SUBA_S", eeInterp_SUBA_S, {One, Two}, 0xBF800000, 0, true},
        {"MULA_S overflow", eeInterp_MULA_S, {0xFF7FFFFF, Max}, 0xFF7FFFFF, 0x8010, true},
        {"DIV_S keeps earlier sticky bits", eeInterp_DIV_S, {One, 0x00000001, 0, 0x48}, Max, 0x48 | 0x10020, false},
        {"CVT_S of 7", eeInterp_CVT_S, {7, 0}, Bits(7.0f), 0, false},
        {"CVT_W 3.7", eeInterp_CVT_W, {Bits(3.7f), 0}, 3, 0, false},
        {"CVT_W -3.7", eeInterp_CVT_W, {Bits(-3.7f), 0}, (u32)-3, 0, false},
        {"CVT_W 2^31", eeInterp_CVT_W, {Bits(2147483648.0f), 0}, 0x7FFFFFFF, 0, false},
        {"CVT_W -2^31", eeInterp_CVT_W, {Bits(-2147483648.0f), 0}, 0x80000000, 0, false},
        {"CVT_W NaN", eeInterp_CVT_W, {0x7FC00000, 0}, 0x7FFFFFFF, 0, false},
        {"CVT_W largest below 2^31", eeInterp_CVT_W, {0x4EFFFFFF, 0}, 0x7FFFFF80, 0, false},
        {"CVT_W -inf", eeInterp_CVT_W, {0xFF800000, 0}, 0x80000000, 0, false},
        {"CVT_S rounds to nearest even", eeInterp_CVT_S, {0x01000001, 0}, 0x4B800000, 0, false},
        {"C_LT true", eeInterp_C_LT, {One, Two}, 0xDEADBEEF, 1u << 23, false},
        {"C_LE false", eeInterp_C_LE, {Two, One, 0, 1u << 23}, 0xDEADBEEF, 0, false},
        {"C_EQ -0 = +0", eeInterp_C_EQ, {NegZero, 0}, 0xDEADBEEF, 1u << 23, false},
        {"C_F clears", eeInterp_C_F, {One, One, 0, (1u << 23) | 1}, 0xDEADBEEF, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const FpuResult r = RunFpu(row.handler, row.in);
        EXPECT_EQ(row.toAcc ? r.acc : r.fd, row.fd) << std::hex << (row.toAcc ? r.acc : r.fd);
        EXPECT_EQ(r.fcr31, row.fcr31) << std::hex << r.fcr31;
    }
}

TEST(FpuTransfers, ControlRegistersAndMoves) {
    std::memset(&eeRegs, 0, sizeof(eeRegs));
    std::memset(&fpuRegs, 0, sizeof(fpuRegs));
    fpuRegs.fprc[0] = 0x2E00;
    fpuRegs.fprc[31] = 0x81000001;

    auto encodeMove = [](u32 rsField, u32 rt, u32 fs) { return (17u << 26) | (rsField << 21) | (rt << 16) | (fs << 11); };

    eeRegs.GPR.r[5]._u64[0] = 0x12345678;
    eeRegs.code = encodeMove(6, 5, 0);  // CTC1 fs 0: nothing
    eeInterp_CTC1();
    EXPECT_EQ(fpuRegs.fprc[0], 0x2E00u);

    eeRegs.code = encodeMove(6, 5, 31);
    eeInterp_CTC1();
    EXPECT_EQ(fpuRegs.fprc[31], 0x12345678u);

    fpuRegs.fprc[31] = 0x81000001;
    eeRegs.code = encodeMove(2, 6, 31);  // CFC1 sign-extends
    eeInterp_CFC1();
    EXPECT_EQ(eeRegs.GPR.r[6]._u64[0], 0xFFFFFFFF81000001ull);

    eeRegs.code = encodeMove(2, 6, 0);  // CFC1 of FCR0
    eeInterp_CFC1();
    EXPECT_EQ(eeRegs.GPR.r[6]._u64[0], 0x2E00u);

    eeRegs.GPR.r[7]._u64[0] = 0x77;
    eeRegs.code = encodeMove(2, 7, 5);  // CFC1 of an unused control register: nothing
    eeInterp_CFC1();
    EXPECT_EQ(eeRegs.GPR.r[7]._u64[0], 0x77u);

    fpuRegs.fpr[9].UL = 0xBF800000;
    eeRegs.code = encodeMove(0, 8, 9);  // MFC1 sign-extends
    eeInterp_MFC1();
    EXPECT_EQ(eeRegs.GPR.r[8]._u64[0], 0xFFFFFFFFBF800000ull);

    eeRegs.code = encodeMove(0, 0, 9);  // MFC1 to r0 changes nothing
    eeInterp_MFC1();
    EXPECT_EQ(eeRegs.GPR.r[0]._u64[0], 0u);

    eeRegs.code = encodeMove(4, 8, 10);  // MTC1 takes the low word
    eeInterp_MTC1();
    EXPECT_EQ(fpuRegs.fpr[10].UL, 0xBF800000u);
}

// ---------------------------------------------------------------------------------------
// Property test: an independent model of the same rules on random normal-range operands.
// ---------------------------------------------------------------------------------------

u32 ModelClamp(u32 b) {
    const u32 exponent = (b >> 23) & 0xFF;
    if (exponent == 0) return b & 0x80000000u;
    if (exponent == 0xFF) return (b & 0x80000000u) | 0x7F7FFFFFu;
    return b;
}

// Rounds a double once to single, then limits it as the FPU would, reporting the flags.
u32 ModelRound(double value, u32& flags) {
    const float f = (float)value;
    if (std::isinf(f)) {
        flags |= 0x8010;
        return std::signbit(f) ? 0xFF7FFFFFu : 0x7F7FFFFFu;
    }
    if (std::fpclassify(f) == FP_SUBNORMAL) {
        flags |= 0x4008;
        return std::signbit(f) ? 0x80000000u : 0;
    }
    return Bits(f);
}

double ModelValue(u32 b) { return (double)Float(ModelClamp(b)); }

// A value with a random sign, mantissa and an exponent in the given range.
u32 RandomFloat(std::mt19937& rng, int minExp, int maxExp) {
    const u32 exponent = (u32)(minExp + (int)(rng() % (u32)(maxExp - minExp + 1)));
    return (rng() & 0x80000000u) | (exponent << 23) | (rng() & 0x7FFFFF);
}

struct PropertyCase {
    const char* name;
    Handler handler;
    FpuState in;
    u32 fd, fcr31;
    u32 acc = 0xDEADBEEF;  // expected ACC for the A forms; 0xDEADBEEF: ACC unchecked
};

constexpr u32 ModelDivideFlags = 0x10020, ModelInvalidFlags = 0x20040;

u32 ModelLargest(u32 sign) { return (sign & 0x80000000u) | 0x7F7FFFFFu; }
u32 ModelExponent(u32 b) { return (b >> 23) & 0xFF; }

// MADDA/MSUBA (ACC used unclamped, one rounding), DIV, SQRT and RSQRT on one operand set.
// The ACC is kept finite: no instruction leaves anything else there.
void AddAccumulatorAndDivideCases(std::vector<PropertyCase>& cases, u32 a, u32 b, u32 acc) {
    const double product = ModelValue(a) * ModelValue(b);
    u32 flags = 0;
    const u32 madda = ModelRound((double)Float(acc) + product, flags);
    cases.push_back({"MADDA_S", eeInterp_MADDA_S, {a, b, acc}, 0xDEADBEEF, flags, madda});
    flags = 0;
    const u32 msuba = ModelRound((double)Float(acc) - product, flags);
    cases.push_back({"MSUBA_S", eeInterp_MSUBA_S, {a, b, acc}, 0xDEADBEEF, flags, msuba});

    u32 ignored = 0;
    if (ModelExponent(b) == 0) {
        const u32 divFlags = ModelExponent(a) != 0 ? ModelDivideFlags : ModelInvalidFlags;
        cases.push_back({"DIV_S", eeInterp_DIV_S, {a, b}, ModelLargest(a ^ b), divFlags});
        cases.push_back({"RSQRT_S", eeInterp_RSQRT_S, {a, b}, ModelLargest(a ^ b), ModelDivideFlags});
    } else {
        cases.push_back({"DIV_S", eeInterp_DIV_S, {a, b}, ModelRound(ModelValue(a) / ModelValue(b), ignored), 0});
        const double root = ModelValue(Bits((float)std::sqrt(std::fabs(ModelValue(b)))));
        const u32 rsqrtFlags = (b & 0x80000000u) ? ModelInvalidFlags : 0;
        cases.push_back({"RSQRT_S", eeInterp_RSQRT_S, {a, b}, ModelRound(ModelValue(a) / root, ignored), rsqrtFlags});
    }

    // SQRT_S starts with D set: it is cleared whatever the operand.
    const u32 dFlag = 1u << 16;
    if ((b & 0xFF800000u) == 0x80000000u) {
        cases.push_back({"SQRT_S", eeInterp_SQRT_S, {0, b, 0, dFlag}, 0x80000000u, 0});
    } else {
        const u32 root = Bits((float)std::sqrt(std::fabs(ModelValue(b))));
        const u32 sqrtFlags = (b & 0x80000000u) ? ModelInvalidFlags : 0;
        cases.push_back({"SQRT_S", eeInterp_SQRT_S, {0, b, 0, dFlag}, root, sqrtFlags});
    }
}

// CVT_S rounds to nearest and clamps (only a zero can be affected).
PropertyCase ConvertToSingleCase(s32 value) {
    return {"CVT_S", eeInterp_CVT_S, {(u32)value, 0}, ModelClamp(Bits((float)value)), 0};
}

// CVT_W saturates from 2^31 on (exponent field above 157) and truncates below.
PropertyCase ConvertToWordCase(u32 bits) {
    u32 expected;
    if (ModelExponent(bits) > 157)
        expected = (bits & 0x80000000u) ? 0x80000000u : 0x7FFFFFFFu;
    else
        expected = (u32)(s32)std::trunc((double)Float(bits));
    return {"CVT_W", eeInterp_CVT_W, {bits, 0}, expected, 0};
}

// Built under the build's own (round-to-nearest) MXCSR, so the model is the reference.
std::vector<PropertyCase> MakePropertyCases() {
    const struct {
        const char* name;
        Handler handler;
        double (*op)(double, double);
    } ops[] = {
        {"ADD_S", eeInterp_ADD_S, [](double x, double y) { return x + y; }},
        {"SUB_S", eeInterp_SUB_S, [](double x, double y) { return x - y; }},
        {"MUL_S", eeInterp_MUL_S, [](double x, double y) { return x * y; }},
    };
    std::mt19937 rng(31);
    std::vector<PropertyCase> cases;
    for (int i = 0; i < 20000; ++i) {
        // Every exponent, so that the clamps, overflow and underflow are all reached.
        const u32 a = RandomFloat(rng, 0, 255);
        const u32 b = RandomFloat(rng, 0, 255);
        for (const auto& op : ops) {
            u32 flags = 0;
            const u32 expected = ModelRound(op.op(ModelValue(a), ModelValue(b)), flags);
            cases.push_back({op.name, op.handler, {a, b}, expected, flags});
        }
        // MADD_S: the product is rounded and clamped on its own before the addition.
        const u32 acc = RandomFloat(rng, 0, 255);
        u32 ignored = 0, flags = 0;
        const double product = ModelValue(ModelRound(ModelValue(a) * ModelValue(b), ignored));
        const u32 madd = ModelRound(ModelValue(acc) + product, flags);
        cases.push_back({"MADD_S", eeInterp_MADD_S, {a, b, acc}, madd, flags});
        flags = 0;
        const u32 msub = ModelRound(ModelValue(acc) - product, flags);
        cases.push_back({"MSUB_S", eeInterp_MSUB_S, {a, b, acc}, msub, flags});
        AddAccumulatorAndDivideCases(cases, a, b, RandomFloat(rng, 0, 254));
        cases.push_back(ConvertToSingleCase((s32)rng()));
        cases.push_back(ConvertToWordCase(RandomFloat(rng, 0, 255)));
    }
    return cases;
}

void CheckPropertyCases(const std::vector<PropertyCase>& cases, u32 hostMxcsr) {
    const u32 saved = _mm_getcsr();
    _mm_setcsr(hostMxcsr);
    std::vector<FpuResult> results;
    results.reserve(cases.size());
    for (const PropertyCase& c : cases) results.push_back(RunFpu(c.handler, c.in));
    const u32 after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(after & ~0x3Fu, hostMxcsr & ~0x3Fu) << "the handlers restore the host MXCSR";
    for (size_t i = 0; i < cases.size(); ++i) {
        const PropertyCase& c = cases[i];
        ASSERT_EQ(results[i].fd, c.fd) << c.name << std::hex << " fs=" << c.in.fs << " ft=" << c.in.ft
                                       << " acc=" << c.in.acc;
        ASSERT_EQ(results[i].fcr31, c.fcr31) << c.name << std::hex << " fs=" << c.in.fs << " ft=" << c.in.ft;
        if (c.acc != 0xDEADBEEF) {
            ASSERT_EQ(results[i].acc, c.acc) << c.name << std::hex << " fs=" << c.in.fs << " ft=" << c.in.ft
                                             << " acc=" << c.in.acc;
        }
    }
}

TEST(FpuProperty, MatchesModel) { CheckPropertyCases(MakePropertyCases(), 0x1F80); }

TEST(FpuProperty, IndependentOfHostMxcsr) {
    // Round toward zero with flush-to-zero and denormals-are-zero: what a guest may ask for.
    CheckPropertyCases(MakePropertyCases(), 0x1F80 | 0x6000 | 0x8000 | 0x0040);
}

// ---------------------------------------------------------------------------------------
// Outside oracle: the same operations on an IEEE single-precision FPU. With normal operands
// and normal results no clamping applies and both must agree bit for bit.
// ---------------------------------------------------------------------------------------

std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir && *dir ? dir : "/tmp";
    return base + "/orlix_fpu_" + std::to_string(getpid()) + "_" + name;
}

// Per pair (fs, ft): add, sub, mul, div, sqrt(fs), FCSR after c.eq, c.lt, c.le.
constexpr int kOracleWords = 8;

const char* kOracleProgram = R"(
    .set noreorder
    .set hardfloat
    .text
    .globl __start
__start:
    lui   $t0, %hi(pairs)
    addiu $t0, $t0, %lo(pairs)
    lui   $t1, %hi(results)
    addiu $t1, $t1, %lo(results)
    lui   $t2, %hi(count)
    lw    $t2, %lo(count)($t2)
1:  lwc1  $f0, 0($t0)
    lwc1  $f2, 4($t0)
    add.s $f4, $f0, $f2
    swc1  $f4, 0($t1)
    sub.s $f4, $f0, $f2
    swc1  $f4, 4($t1)
    mul.s $f4, $f0, $f2
    swc1  $f4, 8($t1)
    div.s $f4, $f0, $f2
    swc1  $f4, 12($t1)
    abs.s $f6, $f0
    sqrt.s $f4, $f6
    swc1  $f4, 16($t1)
    c.eq.s $f0, $f2
    cfc1  $t3, $31
    sw    $t3, 20($t1)
    c.lt.s $f0, $f2
    cfc1  $t3, $31
    sw    $t3, 24($t1)
    c.le.s $f0, $f2
    cfc1  $t3, $31
    sw    $t3, 28($t1)
    addiu $t0, $t0, 8
    addiu $t2, $t2, -1
    bnez  $t2, 1b
    addiu $t1, $t1, 32
    li    $a0, 1
    lui   $a1, %hi(results)
    addiu $a1, $a1, %lo(results)
    lui   $a2, %hi(size)
    lw    $a2, %lo(size)($a2)
    li    $v0, 4004
    syscall
    li    $a0, 0
    li    $v0, 4001
    syscall
    nop
)";

bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST(FpuOracle, AgreesWithIeeeFpuOnNormalValues) {
    std::mt19937 rng(24);
    std::vector<u32> pairs;
    while (pairs.size() < 2 * 400) {
        // Exponents near 1.0 keep every result normal.
        pairs.push_back(RandomFloat(rng, 100, 154));
        pairs.push_back((rng() % 8) == 0 ? pairs.back() : RandomFloat(rng, 100, 154));
    }
    const size_t count = pairs.size() / 2;

    std::ostringstream source;
    source << kOracleProgram << "    .data\ncount: .word " << count
           << "\nsize: .word " << count * kOracleWords * 4 << "\npairs:\n";
    for (u32 w : pairs) source << "    .word 0x" << std::hex << w << "\n";
    source << std::dec << "results: .space " << count * kOracleWords * 4 << "\n";

    const std::string asmPath = TempPath("oracle.s"), objPath = TempPath("oracle.o"),
                      exePath = TempPath("oracle"), outPath = TempPath("oracle.out");
    std::ofstream(asmPath) << source.str();
    ASSERT_TRUE(RunCommand("mipsel-linux-gnu-as -march=mips32r2 -mhard-float -o " + objPath + " " + asmPath))
        << "mipsel binutils are installed by scripts/setup.sh";
    ASSERT_TRUE(RunCommand("mipsel-linux-gnu-ld -o " + exePath + " " + objPath));
    // The 24Kf is the 24K core with its FPU (the 24Kc has none).
    ASSERT_TRUE(RunCommand("qemu-mipsel -cpu 24Kf " + exePath + " > " + outPath));

    std::ifstream out(outPath, std::ios::binary);
    std::vector<u32> oracle(count * kOracleWords);
    out.read((char*)oracle.data(), (std::streamsize)(oracle.size() * 4));
    ASSERT_EQ((size_t)out.gcount(), oracle.size() * 4);
    for (const std::string& p : {asmPath, objPath, exePath, outPath}) std::remove(p.c_str());

    const Handler arithmetic[] = {eeInterp_ADD_S, eeInterp_SUB_S, eeInterp_MUL_S, eeInterp_DIV_S};
    const Handler compares[] = {eeInterp_C_EQ, eeInterp_C_LT, eeInterp_C_LE};
    for (size_t i = 0; i < count; ++i) {
        const u32 fs = pairs[2 * i], ft = pairs[2 * i + 1];
        const u32* expected = &oracle[i * kOracleWords];
        SCOPED_TRACE(testing::Message() << std::hex << "fs=" << fs << " ft=" << ft);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(RunFpu(arithmetic[k], {fs, ft}).fd, expected[k]) << "op " << k;
        EXPECT_EQ(RunFpu(eeInterp_SQRT_S, {0, fs & 0x7FFFFFFF}).fd, expected[4]);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(RunFpu(compares[k], {fs, ft}).fcr31 & (1u << 23), expected[5 + k] & (1u << 23)) << "cmp " << k;
    }
}

} // namespace

#include "ConsoleCapture.h"
#include "EeTestMachine.h"

namespace {

// A misaligned COP1 load or store only writes its message: no guest or host exception,
// no memory access, no register change.
TEST(FpuLoadStore, MisalignedAddressOnlyLogs) {
    const struct {
        const char* name;
        Handler handler;
        u32 opcode;
        const wchar_t* message;
    } rows[] = {
        {"LWC1", eeInterp_LWC1, 49, L"FPU (LWC1 Opcode): Invalid Unaligned Memory Address"},
        {"SWC1", eeInterp_SWC1, 57, L"FPU (SWC1 Opcode): Invalid Unaligned Memory Address"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        std::memset(&fpuRegs, 0, sizeof(fpuRegs));
        eeRegs.GPR.r[4]._u32[0] = 0x00100000;
        fpuRegs.fpr[7].UL = 0x12345678;
        // base = r4, ft = f7, imm = 2: bit 1 of the address set.
        eeRegs.code = (row.opcode << 26) | (4u << 21) | (7u << 16) | 2u;
        CapturedConsole log;
        row.handler();
        EXPECT_EQ(fpuRegs.fpr[7].UL, 0x12345678u);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0], wxString(row.message));
        EXPECT_TRUE(log.AllErrors());
    }
}

// The address is the low word of base plus the sign-extended offset.
TEST(FpuLoadStore, AlignedAccessesUseTheLowWordOfBasePlusTheSignedOffset) {
    EeTestMachine machine;
    std::memset(&fpuRegs, 0, sizeof(fpuRegs));
    machine.Write32(0x2000, 0x3F800000);
    eeRegs.GPR.r[4]._u64[0] = 0xFFFFFFFF00002008ull;
    eeRegs.code = (49u << 26) | (4u << 21) | (7u << 16) | 0xFFF8u;  // LWC1 f7, -8(r4)
    eeInterp_LWC1();
    EXPECT_EQ(fpuRegs.fpr[7].UL, 0x3F800000u);

    fpuRegs.fpr[8].UL = 0x40490FDB;
    eeRegs.code = (57u << 26) | (4u << 21) | (8u << 16) | 4u;  // SWC1 f8, 4(r4)
    eeInterp_SWC1();
    EXPECT_EQ(machine.Read32(0x200C), 0x40490FDBu);
    EXPECT_EQ(machine.Read32(0x2008), 0u);
}

} // namespace

namespace {

// Compares see denormal operands as they are, whatever the host MXCSR says.
TEST(FpuProperty, ComparesIgnoreHostDenormalsAreZero) {
    const u32 saved = _mm_getcsr();
    _mm_setcsr(0x1F80 | 0x0040 | 0x8000);  // DAZ + FTZ
    const u32 lt = RunFpu(eeInterp_C_LT, {0, 1}).fcr31;
    const u32 eq = RunFpu(eeInterp_C_EQ, {0, 1}).fcr31;
    const u32 max = RunFpu(eeInterp_MAX_S, {1, 0}).fd;
    const u32 min = RunFpu(eeInterp_MIN_S, {0x80000001, 0}).fd;
    _mm_setcsr(saved);
    EXPECT_EQ(lt, 1u << 23);
    EXPECT_EQ(eq, 0u);
    EXPECT_EQ(max, 1u);
    EXPECT_EQ(min, 0x80000001u);
}

} // namespace
