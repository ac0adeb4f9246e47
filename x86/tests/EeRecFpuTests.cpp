// The EE recompiler's FPU moves and conversions against the interpreter's FPU where the two
// models agree (the recompiler rounds by eeMxcsr and clamps by the settings; the interpreter
// rounds to nearest in double and keeps infinities), and the edge cases with the values the
// recompiled path must give under each clamp setting. Full mode, which neither the
// interpreter nor an outside tool models, is held to a model of the R5900's arithmetic
// written below, and to the interpreter where the two meet.

#include "EeRecProgramGen.h"
#include "EeRecTestSupport.h"
#include "RegCacheTestSupport.h"

#include "ConsoleCapture.h"

#include "System/Config.h"

#include <gtest/gtest.h>

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace EeRecTest;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

#ifdef ORLIX_REGISTER_SHORTAGE
// This build crowds the caches: six XMM registers (a division with fs, ft, fd and its
// three temporaries fits; a multiply-add, which needs all eight, has its block run through
// the interpreter; full mode borrows) and ECX, EDX, EBX of the x86 ones, so values are
// spilled and reloaded between instructions and the shortage paths of the FPU code run.
class RegisterShortage : public ::testing::Environment {
public:
    void SetUp() override {
        hostXmmSlotLimit = 6;
        hostGprSlotLimit = 4;
    }
    void TearDown() override {
        hostXmmSlotLimit = 8;
        hostGprSlotLimit = 8;
    }
};
const auto* const s_shortage = ::testing::AddGlobalTestEnvironment(new RegisterShortage);
#endif

const u32 Base = EeRecGen::Base;
const u32 DataAddr = EeRecGen::DataAddr;
const u32 DataReg = 7;
const u32 CtlReg = 8;
const u32 Words = 64;    // data words at DataAddr
const u32 CtlWord = 60;  // FCR31 patterns the two models read alike (bits 24 and 0 set)
const u32 FpuStart = 32; // words 32-39 are loaded into f0-f7

// Nearest, denormals as zero, flush to zero, every exception masked.
const u32 NearestDazFtz = 0x9FC0;
const u32 ChopDazFtz = 0xFFC0;

u32 Cop1S(u32 funct, u32 ft, u32 fs, u32 fd) {
    return (17u << 26) | (16u << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
u32 CvtS(u32 fs, u32 fd) {
    return (17u << 26) | (20u << 21) | (fs << 11) | (fd << 6) | 32;
}
u32 CvtW(u32 fs, u32 fd) {
    return Cop1S(36, 0, fs, fd);
}
u32 MovS(u32 fs, u32 fd) {
    return Cop1S(6, 0, fs, fd);
}
u32 NegS(u32 fs, u32 fd) {
    return Cop1S(7, 0, fs, fd);
}
u32 AbsS(u32 fs, u32 fd) {
    return Cop1S(5, 0, fs, fd);
}
u32 Xfer(u32 sub, u32 rt, u32 fs) {
    return (17u << 26) | (sub << 21) | (rt << 16) | (fs << 11);
}
u32 Mfc1(u32 rt, u32 fs) {
    return Xfer(0, rt, fs);
}
u32 Cfc1(u32 rt, u32 fs) {
    return Xfer(2, rt, fs);
}
u32 Mtc1(u32 rt, u32 fs) {
    return Xfer(4, rt, fs);
}
u32 Ctc1(u32 rt, u32 fs) {
    return Xfer(6, rt, fs);
}
u32 Lwc1(u32 ft, u32 word) {
    return EeAsm::I(49, DataReg, ft, 4 * word);
}
u32 Swc1(u32 ft, u32 word) {
    return EeAsm::I(57, DataReg, ft, 4 * word);
}

// Normal singles (no denormal: DAZ would zero it in the clamps) and integers whose single
// patterns are normal too.
const u32 Values[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x40000000, 0x3F000000,
                      0x40400000, 0xC06CCCCD, 0x501502F9, 0xAEDBE6FF, 0x4F000000, 0xCF000000,
                      0x7F7FFFFF, 0xFF7FFFFF, 0x7EFFFFFF, 0x01000001, 0xFF000000, 0x12345678,
                      0x89ABCDEF, 0x4EFFFFFF, 0x3FFFFFFF};
const u32 CtlPatterns[] = {0x01000001, 0x01830061, 0x01800001, 0x01020041};

// The clamp levels, cumulative as the user and the game database set them.
struct Level {
    const char* name;
    bool overflow, extra;
};
const Level Levels[] = {
    {"None", false, false}, {"Normal", true, false}, {"Extra + Preserve Sign", true, true}};

struct Settings {
    bool overflow = false, extra = false, full = false;
    u32 mxcsr = NearestDazFtz;
};

// The FPU settings for one run, put back afterwards.
class ScopedSettings {
public:
    explicit ScopedSettings(const Settings& s) : m_rec(EmuConfig.Cpu.Recompiler), m_mxcsr(eeMxcsr) {
        EmuConfig.Cpu.Recompiler.fpuOverflow = s.overflow;
        EmuConfig.Cpu.Recompiler.fpuExtraOverflow = s.extra;
        EmuConfig.Cpu.Recompiler.fpuFullMode = s.full;
        // Recompiled code runs under the host MXCSR that the settings put in force.
        eeMxcsr = s.mxcsr;
        _mm_setcsr(eeMxcsr);
    }
    ~ScopedSettings() {
        EmuConfig.Cpu.Recompiler = m_rec;
        eeMxcsr = m_mxcsr;
        _mm_setcsr(eeMxcsr);
    }

private:
    decltype(EmuConfig.Cpu.Recompiler) m_rec;
    u32 m_mxcsr;
};

struct Program {
    std::vector<u32> words;
    std::vector<u32> data; // at DataAddr
    u32 fcr31 = 0x01000001;
    u32 acc = 0, accFlag = 0;
    u32 stop = 0;
    u32 seed = 0;
};

// Prologue: r1-r6 from quads 0-5, f0-f7 from words 32-39, r8 an FCR31 pattern; then the
// body; then J stop.
Program Frame(const std::vector<u32>& body, u32 seed) {
    Program p;
    p.seed = seed;
    std::mt19937 rng(seed);
    for (u32 i = 0; i < Words; ++i)
        p.data.push_back(Values[rng() % (sizeof(Values) / 4)]);
    p.data[CtlWord] = CtlPatterns[rng() % 4];
    p.words.push_back(EeAsm::I(15, 0, DataReg, DataAddr >> 16));
    for (u32 r = 1; r <= 6; ++r)
        p.words.push_back(EeAsm::I(30, DataReg, r, 16 * (r - 1))); // LQ
    for (u32 f = 0; f < 8; ++f)
        p.words.push_back(Lwc1(f, FpuStart + f));
    p.words.push_back(EeAsm::I(35, DataReg, CtlReg, 4 * CtlWord)); // LW
    p.words.insert(p.words.end(), body.begin(), body.end());
    p.stop = Base + 4 * (u32)(p.words.size() + 2);
    p.words.push_back(EeAsm::Jump(2, p.stop));
    p.words.push_back(EeAsm::Nop());
    return p;
}

// One random instruction over f0-f7 and r1-r6, fields aliased often. withIntegers lets
// CVT_W make integer patterns that are denormal singles, which the clamps flush under DAZ.
u32 RandomInstruction(std::mt19937& rng, bool withIntegers) {
    auto pick = [&](u32 n) { return (u32)(rng() % n); };
    const u32 fs = pick(8), fd = pick(3) == 0 ? fs : pick(8);
    const u32 rt = 1 + pick(6);
    switch (pick(withIntegers ? 12 : 11)) {
    case 0:
    case 1:
        return MovS(fs, fd);
    case 2:
        return NegS(fs, fd);
    case 3:
        return AbsS(fs, fd);
    case 4:
        return CvtS(fs, fd);
    case 5:
        return Mfc1(pick(7), fs);
    case 6:
        return Mtc1(pick(7), fs);
    case 7:
        return pick(2) ? Cfc1(rt, pick(2) ? 31 : pick(32)) : Ctc1(CtlReg, pick(2) ? 31 : 1);
    case 8:
        return Swc1(fs, 40 + pick(16));
    case 9:
        return Lwc1(fs, pick(Words - 4));
    case 10:
        return EeAsm::I(31, DataReg, rt, 16 * pick(3)); // SQ: a GPR's upper bits in memory
    default:
        return CvtW(fs, fd);
    }
}

Program RandomProgram(u32 seed, u32 length, bool withIntegers) {
    std::mt19937 rng(seed * 7919u);
    std::vector<u32> body;
    while (body.size() < length)
        body.push_back(RandomInstruction(rng, withIntegers));
    return Frame(body, seed);
}

class EeRecFpu : public ::testing::Test {
protected:
    EeTestMachine machine;

    void Place(const Program& p) {
        machine.Reset();
        machine.Load(Base, p.words);
        machine.WriteBytes(DataAddr, p.data.data(), 4 * p.data.size());
        eeRegs.CP0.n.Status = 0x70000000;
        std::memset(&fpuRegs, 0, sizeof(fpuRegs));
        fpuRegs.fprc[0] = 0x00002E30;
        fpuRegs.fprc[31] = p.fcr31;
        fpuRegs.ACC.UL = p.acc;
        fpuRegs.ACCflag = p.accFlag;
    }

    EeState Interpret(const Program& p) {
        Place(p);
        RunTo(eeInterpreterInterface, p.stop);
        return EeState::Take(machine.Ram(), EeTestMachine::RamSize);
    }

    EeState Recompile(const Program& p, const Settings& s) {
        ScopedSettings scoped(s);
        Place(p);
        RecScope rec;
        RunTo(eeRecompilerInterface, p.stop);
        lastMxcsr = _mm_getcsr();
        return EeState::Take(machine.Ram(), EeTestMachine::RamSize);
    }

    u32 lastMxcsr = 0; // the host MXCSR when the last recompiled run ended

    void Check(const Program& p, const Settings& s) {
        SCOPED_TRACE(testing::Message() << "seed " << p.seed);
        const EeState interp = Interpret(p);
        EeState rec = Recompile(p, s);
        rec.regs.cycle = interp.regs.cycle;
        // Named first, so a difference says where it is.
        for (u32 r = 0; r < 32; ++r)
            EXPECT_EQ(interp.fpu.fpr[r].UL, rec.fpu.fpr[r].UL) << "f" << r;
        EXPECT_EQ(interp.fpu.fprc[31], rec.fpu.fprc[31]) << "FCR31";
        EXPECT_EQ(interp.fpu.ACC.UL, rec.fpu.ACC.UL) << "ACC";
        ExpectSameState(interp, rec);
    }
};

TEST_F(EeRecFpu, RandomProgramsMatchTheInterpreterAtEveryLevel) {
    for (const Level& level : Levels) {
        SCOPED_TRACE(level.name);
        Settings s;
        s.overflow = level.overflow;
        s.extra = level.extra;
        for (u32 seed = 1; seed <= 40; ++seed)
            Check(RandomProgram(seed, 40, !level.overflow), s);
    }
}

// Long runs keep FPU values in slots across many instructions and crowd the XMM cache.
TEST_F(EeRecFpu, LongProgramsMatchTheInterpreter) {
    for (u32 seed = 700; seed < 704; ++seed)
        Check(RandomProgram(seed, 300, true), Settings{});
}

// Full mode's moves and conversions give what the interpreter gives on these values.
TEST_F(EeRecFpu, FullModeMovesAndConversionsMatchTheInterpreter) {
    Settings s;
    s.overflow = s.extra = s.full = true;
    for (u32 seed = 90; seed < 100; ++seed)
        Check(RandomProgram(seed, 40, true), s);
}

// ---- edge cases: one instruction on f1 (and f2) into f3, or a transfer ----

struct Edge {
    const char* what;
    u32 word;
    u32 f1;
    Settings settings;
    u32 f3; // expected
};

class EeRecFpuEdges : public EeRecFpu {
protected:
    // f1 is loaded from memory, or first moved through a written slot (cached).
    EeState Run(const Edge& e, bool cached) {
        std::vector<u32> body;
        if (cached) body.push_back(MovS(2, 1));
        body.push_back(e.word);
        Program p = Frame(body, 1);
        p.data[FpuStart + 1] = e.f1;
        p.data[FpuStart + 2] = e.f1;
        p.data[FpuStart + 3] = 0xA5A5A5A5;
        return Recompile(p, e.settings);
    }
};

Settings With(bool overflow, bool extra, u32 mxcsr = NearestDazFtz) {
    Settings s;
    s.overflow = overflow;
    s.extra = extra;
    s.mxcsr = mxcsr;
    return s;
}

TEST_F(EeRecFpuEdges, MovesAndConversionsGiveTheirValues) {
    const Settings none = With(false, false), over = With(true, false), extra = With(false, true),
                   both = With(true, true);
    const Edge edges[] = {
        {"NEG_S +0", NegS(1, 3), 0x00000000, none, 0x80000000},
        {"NEG_S NaN, overflow", NegS(1, 3), 0x7FC00000, over, 0x7F7FFFFF},
        {"NEG_S NaN, no clamp", NegS(1, 3), 0x7FC00000, none, 0xFFC00000},
        {"NEG_S -inf, overflow", NegS(1, 3), 0xFF800000, over, 0x7F7FFFFF},
        {"NEG_S +inf, extra alone", NegS(1, 3), 0x7F800000, extra, 0xFF800000},
        {"ABS_S -inf, overflow", AbsS(1, 3), 0xFF800000, over, 0x7F7FFFFF},
        {"ABS_S -inf, no clamp", AbsS(1, 3), 0xFF800000, none, 0x7F800000},
        {"ABS_S -NaN, overflow", AbsS(1, 3), 0xFFC00000, over, 0x7F7FFFFF},
        {"ABS_S -3.7", AbsS(1, 3), 0xC06CCCCD, both, 0x406CCCCD},
        {"MOV_S NaN, overflow", MovS(1, 3), 0xFFC00001, both, 0xFFC00001},
        {"CVT_W 2^31", CvtW(1, 3), 0x4F000000, none, 0x7FFFFFFF},
        {"CVT_W -2^31", CvtW(1, 3), 0xCF000000, none, 0x80000000},
        {"CVT_W -3.7", CvtW(1, 3), 0xC06CCCCD, both, 0xFFFFFFFD},
        {"CVT_W -NaN", CvtW(1, 3), 0xFFC00000, none, 0x80000000},
        {"CVT_W -NaN, both clamps", CvtW(1, 3), 0xFFC00000, both, 0x80000000},
        {"CVT_W +inf, both clamps", CvtW(1, 3), 0x7F800000, both, 0x7FFFFFFF},
        {"CVT_W -inf, overflow", CvtW(1, 3), 0xFF800000, over, 0x80000000},
        {"CVT_W 2.9 under Nearest truncates", CvtW(1, 3), 0x4039999A, none, 2},
        {"CVT_S 0x7FFFFFFF, Chop", CvtS(1, 3), 0x7FFFFFFF, With(false, false, ChopDazFtz),
         0x4EFFFFFF},
        {"CVT_S 0x7FFFFFFF, Nearest", CvtS(1, 3), 0x7FFFFFFF, none, 0x4F000000},
        {"CVT_S -7", CvtS(1, 3), 0xFFFFFFF9, over, 0xC0E00000},
    };
    for (const Edge& e : edges) {
        for (bool cached : {false, true}) {
            SCOPED_TRACE(testing::Message() << e.what << (cached ? ", fs cached" : ""));
            const EeState s = Run(e, cached);
            EXPECT_EQ(e.f3, s.fpu.fpr[3].UL);
        }
    }
}

// fd = fs: the instruction works in the one slot.
TEST_F(EeRecFpuEdges, DestinationSharingTheSource) {
    const Edge edges[] = {
        {"NEG_S f1, f1", NegS(1, 1), 0x3F800000, With(true, true), 0xBF800000},
        {"CVT_W f1, f1", CvtW(1, 1), 0xC06CCCCD, With(true, true), 0xFFFFFFFD},
        {"CVT_S f1, f1", CvtS(1, 1), 0xFFFFFFF9, With(false, false), 0xC0E00000},
    };
    for (const Edge& e : edges)
        for (bool cached : {false, true}) {
            SCOPED_TRACE(testing::Message() << e.what << (cached ? ", fs cached" : ""));
            EXPECT_EQ(e.f3, Run(e, cached).fpu.fpr[1].UL);
        }
}

// The operand clamp of CVT_W leaves fs as it was: a cached fs clamped in place would reach
// memory as the largest finite value while an uncached one keeps its infinity.
TEST_F(EeRecFpuEdges, ConversionKeepsACachedInfinity) {
    for (u32 inf : {0x7F800000u, 0xFF800000u, 0x7FC00000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << inf);
        Program p = Frame({MovS(2, 1), CvtW(1, 3), Swc1(1, 50)}, 1);
        p.data[FpuStart + 2] = inf;
        const EeState s = Recompile(p, With(true, true));
        EXPECT_EQ(inf, s.fpu.fpr[1].UL);
        u32 stored;
        std::memcpy(&stored, &s.ram[DataAddr + 4 * 50], 4);
        EXPECT_EQ(inf, stored);
    }
}

TEST_F(EeRecFpuEdges, ControlAndGprTransfers) {
    // CFC1 of FCR31 after CTC1 wrote all ones reads the mask; CFC1 from FCR1 changes nothing;
    // CTC1 to FCR1 has no effect; MFC1 sign-extends and keeps bits 64-127.
    Program p = Frame({EeAsm::I(9, 0, 9, 0xFFFF), Ctc1(9, 31), Cfc1(1, 31), Cfc1(2, 1), Ctc1(0, 1),
                       Mfc1(3, 4), Cfc1(5, 0)},
                      1);
    p.data[FpuStart + 4] = 0x80000000;
    p.data[4 * 1 + 0] = 0x11111111; // r2's low word
    for (const Settings& s : {With(false, false), With(true, true)}) {
        const EeState st = Recompile(p, s);
        EXPECT_EQ(0xFFFFFFFFu, st.fpu.fprc[31]);
        EXPECT_EQ(0x0183C079u, st.regs.GPR.r[1]._u32[0]);
        EXPECT_EQ(0u, st.regs.GPR.r[1]._u32[1]);
        EXPECT_EQ(0x11111111u, st.regs.GPR.r[2]._u32[0]);
        EXPECT_EQ(0u, st.fpu.fprc[1]);
        EXPECT_EQ(0x80000000u, st.regs.GPR.r[3]._u32[0]);
        EXPECT_EQ(0xFFFFFFFFu, st.regs.GPR.r[3]._u32[1]);
        EXPECT_EQ(p.data[4 * 2 + 2], st.regs.GPR.r[3]._u32[2]);
        EXPECT_EQ(p.data[4 * 2 + 3], st.regs.GPR.r[3]._u32[3]);
        EXPECT_EQ(0x00002E30u, st.regs.GPR.r[5]._u32[0]);
    }
}

// ---- arithmetic ----

enum Funct : u32 {
    ADD = 0,
    SUB = 1,
    MUL = 2,
    DIV = 3,
    SQRT = 4,
    MAX = 40,
    MIN = 41,
    ADDA = 24,
    SUBA = 25,
    MULA = 26,
    MADD = 28,
    MSUB = 29,
    MADDA = 30,
    MSUBA = 31,
};

// Singles whose sums, differences, products and the quotients below are exact singles.
const u32 Exact[] = {0x3F800000, 0xBF800000, 0x40000000, 0xC0000000, 0x40400000,
                     0xC0400000, 0x40800000, 0x40A00000, 0xC0E00000, 0x3F000000,
                     0x3E800000, 0x41000000, 0xC1100000, 0x41800000};

// Random programs of the arithmetic over exact operands: fd = fs, fd = ft and distinct,
// operands cached by an earlier instruction or loaded afresh from memory, ACC written and
// read again.
Program RandomArithmetic(u32 seed, u32 length) {
    std::mt19937 rng(seed * 104729u);
    auto pick = [&](u32 n) { return (u32)(rng() % n); };
    std::vector<u32> body;
    while (body.size() < length) {
        // f6 (16) and f7 (the divisor) are only read: no square root of a negative.
        const u32 fs = pick(8), ft = pick(4) == 0 ? fs : pick(8);
        const u32 pickedFd = pick(3) == 0 ? fs : pick(3) == 0 ? ft : pick(6);
        const u32 fd = pickedFd > 5 ? pick(6) : pickedFd;
        if (pick(4) == 0) {
            static const u32 accForms[] = {MADD, MSUB, MADDA, MSUBA};
            const u32 f = accForms[pick(4)];
            // ACC starts afresh so that repeated accumulation stays exact.
            body.push_back(Cop1S(pick(2) ? ADDA : MULA, ft, fs, 0));
            body.push_back(Cop1S(f, pick(8), pick(8), f >= MADDA ? 0 : fd));
            continue;
        }
        switch (pick(14)) {
        case 0:
            body.push_back(Cop1S(ADD, ft, fs, fd));
            break;
        case 1:
            body.push_back(Cop1S(SUB, ft, fs, fd));
            break;
        case 2:
            body.push_back(Cop1S(MUL, ft, fs, fd));
            break;
        case 3:
            body.push_back(Cop1S(MAX, ft, fs, fd));
            break;
        case 4:
            body.push_back(Cop1S(MIN, ft, fs, fd));
            break;
        case 5:
            body.push_back(Cop1S(ADDA, ft, fs, 0));
            break;
        case 6:
            body.push_back(Cop1S(SUBA, ft, fs, 0));
            break;
        case 7:
            body.push_back(Cop1S(MULA, ft, fs, 0));
            break;
        case 8: // a power-of-two divisor in f7
            body.push_back(Cop1S(DIV, 7, fs, fd));
            break;
        case 9:
            body.push_back(Lwc1(fd, FpuStart + pick(8)));
            break;
        case 10:
            body.push_back(Swc1(fs, 40 + pick(16)));
            break;
        case 11:
            body.push_back(Mfc1(1 + pick(6), fs));
            break;
        case 12:
            body.push_back(Cop1S(SQRT, 6, 0, fd));
            break; // f6 = 16
        default:
            body.push_back(MovS(fs, fd));
            break;
        }
    }
    Program p = Frame(body, seed);
    std::mt19937 values(seed);
    for (u32 i = 0; i < 8; ++i)
        p.data[FpuStart + i] = Exact[values() % (sizeof(Exact) / 4)];
    p.data[FpuStart + 6] = 0x41800000;                          // 16
    p.data[FpuStart + 7] = (pick(2) ? 0x40000000 : 0xBE800000); // 2 or -0.25
    return p;
}

TEST_F(EeRecFpu, ExactArithmeticMatchesTheInterpreter) {
    Settings s = With(true, true);
    for (u32 seed = 1; seed <= 60; ++seed)
        Check(RandomArithmetic(seed, 30), s);
}

struct Arith {
    const char* what;
    u32 funct, fs, ft;
    Settings settings;
    u32 fd;
    bool mulHack = false, negDivHack = false;
};

TEST_F(EeRecFpuEdges, ArithmeticGivesItsValues) {
    const Settings none = With(false, false), over = With(true, false), both = With(true, true);
    const u32 modes[] = {0x9FC0, 0xBFC0, 0xDFC0, 0xFFC0};
    std::vector<Arith> rows = {
        {"1 + the largest single below 2^-23, Nearest", ADD, 0x3F800000, 0x33FFFFFF, none,
         0x3F800000},
        {"1 - the largest single below 2^-23, Chop", SUB, 0x3F800000, 0x33FFFFFF,
         With(false, false, ChopDazFtz), 0x3F7FFFFF},
        {"equal exponents", ADD, 0x3FC00000, 0x3FA00000, none, 0x40300000},
        {"0.25 * pi, hack", MUL, 0x3E800000, 0x40490FDB, none, 0x3F490FDA, true},
        {"0.25 * pi, no hack", MUL, 0x3E800000, 0x40490FDB, none, 0x3F490FDB},
        {"pi * 0.25, hack", MUL, 0x40490FDB, 0x3E800000, none, 0x3F490FDB, true},
        {"max * 2, overflow", MUL, 0x7F7FFFFF, 0x40000000, over, 0x7F7FFFFF},
        {"max * 2, no clamp", MUL, 0x7F7FFFFF, 0x40000000, none, 0x7F800000},
        {"MAX NaN, 1, overflow", MAX, 0x7FC00000, 0x3F800000, over, 0x7F7FFFFF},
        {"MAX -NaN, 1, overflow", MAX, 0xFFC00000, 0x3F800000, over, 0x3F800000},
        {"MIN -inf, 1, overflow", MIN, 0xFF800000, 0x3F800000, over, 0xFF7FFFFF},
        {"ADD +inf + 1, both", ADD, 0x7F800000, 0x3F800000, both, 0x7F7FFFFF},
        {"1 / 3, NegDivHack", DIV, 0x3F800000, 0x40400000, none, 0x3EAAAAAA, false, true},
        {"-1 / 3, NegDivHack", DIV, 0xBF800000, 0x40400000, none, 0xBEAAAAAB, false, true},
        {"1 / -0", DIV, 0x3F800000, 0x80000000, none, 0xFF7FFFFF},
        {"-0 / +0", DIV, 0x80000000, 0x00000000, none, 0xFF7FFFFF},
        {"1 / denormal under DAZ", DIV, 0x3F800000, 0x00000001, none, 0x7F7FFFFF},
        {"SQRT -4", SQRT, 0, 0xC0800000, none, 0x40000000},
        {"SQRT -0", SQRT, 0, 0x80000000, none, 0x00000000},
    };
    for (u32 mode : modes) {
        rows.push_back({"1 + 2^-30 in every mode", ADD, 0x3F800000, 0x30800000,
                        With(false, false, mode), 0x3F800000});
        rows.push_back({"1 / 3 without the hack in every mode", DIV, 0x3F800000, 0x40400000,
                        With(false, false, mode), 0x3EAAAAAB});
        rows.push_back({"1 / 3 with the hack in every mode", DIV, 0x3F800000, 0x40400000,
                        With(false, false, mode), 0x3EAAAAAA, false, true});
    }
    for (const Arith& r : rows) {
        for (bool cached : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << (cached ? ", cached" : "") << " mxcsr "
                                            << std::hex << r.settings.mxcsr);
            const auto fixes = EmuConfig.Gamefixes;
            EmuConfig.Gamefixes.FpuMulHack = r.mulHack;
            EmuConfig.Gamefixes.FpuNegDivHack = r.negDivHack;
            std::vector<u32> body;
            if (cached) body = {MovS(4, 1), MovS(5, 2)};
            body.push_back(Cop1S(r.funct, 2, 1, 3));
            Program p = Frame(body, 1);
            p.data[FpuStart + 1] = p.data[FpuStart + 4] = r.fs;
            p.data[FpuStart + 2] = p.data[FpuStart + 5] = r.ft;
            const EeState st = Recompile(p, r.settings);
            EmuConfig.Gamefixes = fixes;
            EXPECT_EQ(r.fd, st.fpu.fpr[3].UL);
        }
    }
}

// FCR31 after divisions: the flags of the last one, the sticky bits of all; after the
// rounding overrides of DIV_S and SQRT_S the host runs under eeMxcsr again.
TEST_F(EeRecFpuEdges, DivisionFlagsAndTheMxcsrAfterwards) {
    struct Row {
        const char* what;
        u32 fs, ft, fcr31;
    };
    const Row rows[] = {
        {"1 / 0", 0x3F800000, 0, 0x01010021},
        {"0 / 0", 0, 0, 0x01020041},
        {"1 / 2 after 0 / 0 and 1 / 0", 0, 0, 0x01000061},
    };
    for (u32 mode : {0x9FC0u, 0xFFC0u, 0xDFC0u}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.what << " mxcsr " << std::hex << mode);
            std::vector<u32> body = {Cop1S(DIV, 2, 1, 3)};
            if (r.fcr31 == 0x01000061) {
                body = {Cop1S(DIV, 2, 1, 3), Cop1S(DIV, 2, 4, 3), Cop1S(DIV, 5, 4, 3),
                        Cop1S(SQRT, 4, 0, 6)};
            }
            Program p = Frame(body, 1);
            p.data[FpuStart + 1] = r.fs;
            p.data[FpuStart + 2] = r.ft;
            p.data[FpuStart + 4] = 0x3F800000;
            p.data[FpuStart + 5] = 0x40000000;
            const EeState st = Recompile(p, With(true, true, mode));
            EXPECT_EQ(r.fcr31, st.fpu.fprc[31]);
            EXPECT_EQ(mode, lastMxcsr & 0xFFC0);
        }
    }
}

// ---- compares and condition branches ----

enum CompareFunct : u32 { C_F = 48, C_EQ = 50, C_LT = 52, C_LE = 54 };

u32 Compare(u32 funct, u32 fs, u32 ft) {
    return Cop1S(funct, ft, fs, 0);
}
// BC1F 0, BC1T 1, BC1FL 2, BC1TL 3; offset in words from the delay slot.
u32 Bc1(u32 kind, s32 offset) {
    return (17u << 26) | (8u << 21) | (kind << 16) | ((u32)offset & 0xFFFF);
}
u32 Addiu(u32 reg, u32 imm) {
    return EeAsm::Addiu(reg, reg, imm);
}

// Compares of finite values (negative ones, both zeros, the largest magnitudes) each
// followed by a forward branch of every kind, with a counting delay slot and counting
// instructions between the slot and the target.
Program RandomCompareBranch(u32 seed, u32 count) {
    std::mt19937 rng(seed * 15485863u);
    auto pick = [&](u32 n) { return (u32)(rng() % n); };
    static const u32 functs[] = {C_F, C_EQ, C_LT, C_LE};
    std::vector<u32> body;
    for (u32 i = 0; i < count; ++i) {
        const u32 fs = pick(8), ft = pick(4) == 0 ? fs : pick(8);
        if (pick(3) == 0) body.push_back(NegS(fs, pick(8)));
        body.push_back(Compare(functs[pick(4)], fs, ft));
        const u32 skip = pick(3);
        body.push_back(Bc1(pick(4), (s32)skip + 1));
        body.push_back(Addiu(9 + pick(3), 1 + pick(100))); // delay slot
        for (u32 k = 0; k < skip; ++k)
            body.push_back(Addiu(12, 1u << k));
    }
    Program p = Frame(body, seed);
    static const u32 finite[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0xC0000000,
                                 0x40000000, 0x7F7FFFFF, 0xFF7FFFFF, 0x3F800001, 0xBF800001};
    for (u32 f = 0; f < 8; ++f)
        p.data[FpuStart + f] = finite[rng() % (sizeof(finite) / 4)];
    return p;
}

TEST_F(EeRecFpu, ComparesAndBranchesMatchTheInterpreter) {
    for (const Level& level : Levels) {
        SCOPED_TRACE(level.name);
        for (u32 seed = 1; seed <= 40; ++seed)
            Check(RandomCompareBranch(seed, 12), With(level.overflow, level.extra));
    }
}

TEST_F(EeRecFpuEdges, ComparesSetTheConditionBit) {
    struct Row {
        const char* what;
        u32 funct, fs, ft;
        bool hack;
        bool set;
    };
    const Row rows[] = {
        {"C_LT max, +inf", C_LT, 0x7F7FFFFF, 0x7F800000, false, false},
        {"C_EQ max, +inf", C_EQ, 0x7F7FFFFF, 0x7F800000, false, true},
        {"C_LT -NaN, -1", C_LT, 0xFFC00000, 0xBF800000, false, true},
        {"C_LE NaN, max", C_LE, 0x7FC00000, 0x7F7FFFFF, false, true},
        {"C_EQ NaN, 1", C_EQ, 0x7FC00000, 0x3F800000, false, false},
        {"C_EQ +inf, max, hack", C_EQ, 0x7F800000, 0x7F7FFFFF, true, false},
        {"C_LT -inf, -max, hack", C_LT, 0xFF800000, 0xFF7FFFFF, true, false},
        {"C_EQ +0, -0", C_EQ, 0x00000000, 0x80000000, false, true},
        {"C_LT -1, -2", C_LT, 0xBF800000, 0xC0000000, false, false},
        {"C_LT -2, -1", C_LT, 0xC0000000, 0xBF800000, false, true},
        {"C_LE -1, -1", C_LE, 0xBF800000, 0xBF800000, false, true},
        {"C_LE 1, -1", C_LE, 0x3F800000, 0xBF800000, false, false},
        {"C_F", C_F, 0x3F800000, 0x3F800000, false, false},
    };
    for (const Row& r : rows) {
        for (u32 start : {0x01000001u, 0x01830061u}) {
            for (bool cached : {false, true}) {
                SCOPED_TRACE(testing::Message() << r.what << (cached ? ", cached" : "") << " FCR31 "
                                                << std::hex << start);
                const auto fixes = EmuConfig.Gamefixes;
                EmuConfig.Gamefixes.FpuCompareHack = r.hack;
                std::vector<u32> body;
                if (cached) body = {MovS(4, 1), MovS(5, 2)};
                body.push_back(Compare(r.funct, 1, 2));
                body.push_back(Swc1(1, 50));
                body.push_back(Swc1(2, 51));
                Program p = Frame(body, 1);
                p.fcr31 = start;
                p.data[FpuStart + 1] = p.data[FpuStart + 4] = r.fs;
                p.data[FpuStart + 2] = p.data[FpuStart + 5] = r.ft;
                const EeState st = Recompile(p, With(false, false));
                EmuConfig.Gamefixes = fixes;
                EXPECT_EQ((start & ~0x00800000u) | (r.set ? 0x00800000u : 0), st.fpu.fprc[31]);
                // The clamps work on copies: the operands are stored unchanged.
                u32 stored[2];
                std::memcpy(stored, &st.ram[DataAddr + 4 * 50], 8);
                EXPECT_EQ(r.fs, stored[0]);
                EXPECT_EQ(r.ft, stored[1]);
            }
        }
    }
}

TEST_F(EeRecFpuEdges, BranchesTakeTheirPathsAndDelaySlots) {
    struct Row {
        const char* what;
        u32 kind;
        bool condition;
        u32 r9; // 1: delay slot ran; 2: the instruction after it ran (not taken)
    };
    const Row rows[] = {
        {"BC1F, bit clear: taken", 0, false, 1},  {"BC1F, bit set", 0, true, 3},
        {"BC1T, bit set: taken", 1, true, 1},     {"BC1T, bit clear", 1, false, 3},
        {"BC1FL, bit clear: taken", 2, false, 1}, {"BC1FL, bit set: slot skipped", 2, true, 2},
        {"BC1TL, bit set: taken", 3, true, 1},    {"BC1TL, bit clear: slot skipped", 3, false, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Program p = Frame({Bc1(r.kind, 2), Addiu(9, 1), Addiu(9, 2), EeAsm::Nop()}, 1);
        p.fcr31 = r.condition ? 0x01800001 : 0x01000001;
        EXPECT_EQ(r.r9, Recompile(p, With(false, false)).regs.GPR.r[9]._u32[0]);
        EXPECT_EQ(r.r9, Interpret(p).regs.GPR.r[9]._u32[0]);
    }
}

// The accumulate forms mask their addition too: ACC = 1 (ADDA 1 + 0), then 1 + 2^-15 * 2^-15
// is 1 in every rounding mode, and MSUB_S of the same gives 1 as well.
TEST_F(EeRecFpuEdges, AccumulateMasksItsAddition) {
    for (u32 mode : {0x9FC0u, 0xBFC0u, 0xDFC0u, 0xFFC0u}) {
        for (u32 funct : {u32(MADD), u32(MSUB)}) {
            SCOPED_TRACE(testing::Message() << std::hex << mode << " funct " << funct);
            Program p = Frame({Cop1S(ADDA, 0, 1, 0), Cop1S(funct, 2, 2, 3)}, 1);
            p.data[FpuStart + 0] = 0;
            p.data[FpuStart + 1] = 0x3F800000;
            p.data[FpuStart + 2] = 0x38000000; // 2^-15
            EXPECT_EQ(0x3F800000u, Recompile(p, With(true, true, mode)).fpu.fpr[3].UL);
        }
    }
}

// The operand clamps work on copies: an infinity held in a written slot of fs or ft reaches
// memory unchanged, as it does when the operand was not cached.
TEST_F(EeRecFpuEdges, OperandClampsKeepCachedOperands) {
    const u32 words[] = {Cop1S(ADD, 2, 1, 3), Cop1S(SUB, 2, 1, 3), Cop1S(MUL, 2, 1, 3),
                         Cop1S(DIV, 2, 1, 3), Cop1S(MAX, 2, 1, 3), Cop1S(MADD, 2, 1, 3),
                         Cop1S(ADDA, 2, 1, 0)};
    for (u32 word : words) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        Program p = Frame({MovS(4, 1), MovS(5, 2), word, Swc1(1, 50), Swc1(2, 51)}, 1);
        p.data[FpuStart + 4] = 0x7F800000;
        p.data[FpuStart + 5] = 0xFF800000;
        const EeState st = Recompile(p, With(true, true));
        u32 stored[2];
        std::memcpy(stored, &st.ram[DataAddr + 4 * 50], 8);
        EXPECT_EQ(0x7F800000u, stored[0]);
        EXPECT_EQ(0xFF800000u, stored[1]);
    }
}

TEST_F(EeRecFpuEdges, ReciprocalSquareRootResultsAndFlags) {
    struct Row {
        const char* what;
        u32 fs, ft, fd, fcr31;
    };
    const Row rows[] = {
        {"1, 0", 0x3F800000, 0, 0x7F7FFFFF, 0x01010021},
        {"-1, 0", 0xBF800000, 0, 0xFF7FFFFF, 0x01010021},
        {"0, 0", 0, 0, 0x7F7FFFFF, 0x01020041},
        {"4, -4", 0x40800000, 0xC0800000, 0x40000000, 0x01020041},
        {"-8, 16", 0xC1000000, 0x41800000, 0xC0000000, 0x01000001},
    };
    for (const Row& r : rows) {
        for (bool sameSlot : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << (sameSlot ? ", fd = ft" : ""));
            const u32 fd = sameSlot ? 2 : 3;
            Program p = Frame({MovS(4, 1), MovS(5, 2), Cop1S(22, 2, 1, fd)}, 1);
            p.data[FpuStart + 4] = r.fs;
            p.data[FpuStart + 5] = r.ft;
            const EeState st = Recompile(p, With(true, true));
            EXPECT_EQ(r.fd, st.fpu.fpr[fd].UL);
            EXPECT_EQ(r.fcr31, st.fpu.fprc[31]);
        }
    }
}

// ---- full mode ----

enum MoreFunct : u32 { F_ABS = 5, F_MOV = 6, F_NEG = 7, F_RSQRT = 22 };

// An independent model of full mode: the R5900's values (exponent 255 one binade above the
// largest single, exponent 0 as zero or, without DAZ, as the host's denormal), the adder's
// alignment, saturation, the three narrowings below 2^-126 and every FCR31 and ACCflag
// rule. Only the core double operation and its rounding come from the host.
namespace FullModel {

const u32 C = 0x800000, I = 0x20000, D = 0x10000, O = 0x8000, U = 0x4000;
const u32 SI = 0x40, SD = 0x20, SO = 0x10, SU = 0x8;

struct State {
    u32 fpr[32] = {};
    u32 fcr31 = 0, acc = 0, accFlag = 0;
};

u64 Bits(double x) {
    u64 b;
    std::memcpy(&b, &x, 8);
    return b;
}
double Double(u64 b) {
    double x;
    std::memcpy(&x, &b, 8);
    return x;
}

double Widen(u32 v, bool daz) {
    const u64 sign = (u64)(v >> 31) << 63;
    const u32 e = (v >> 23) & 0xFF, m = v & 0x7FFFFF;
    if (e == 0) {
        if (daz || m == 0) return Double(sign);
        const double x = std::ldexp((double)m, -149);
        return sign ? -x : x;
    }
    return Double(sign | (u64)(e + 896) << 52 | (u64)m << 29);
}

// The host's conversion and operations under a rounding mode (0 nearest, 1 down, 2 up,
// 3 chop), denormals untouched (the model applies DAZ itself; no result here is denormal).
struct Rounding {
    explicit Rounding(u32 mode) : saved(_mm_getcsr()) { _mm_setcsr(0x1F80 | mode << 13); }
    ~Rounding() { _mm_setcsr(saved); }
    u32 saved;
};
u32 ToSingle(double x, u32 mode) {
    Rounding r(mode);
    const float f = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(x)));
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}
double Apply(char op, double a, double b, u32 mode) {
    Rounding r(mode);
    const __m128d x = _mm_set_sd(a), y = _mm_set_sd(b);
    switch (op) {
    case '+':
        return _mm_cvtsd_f64(_mm_add_sd(x, y));
    case '-':
        return _mm_cvtsd_f64(_mm_sub_sd(x, y));
    case '*':
        return _mm_cvtsd_f64(_mm_mul_sd(x, y));
    case '/':
        return _mm_cvtsd_f64(_mm_div_sd(x, y));
    default: // square root of b
        return _mm_cvtsd_f64(_mm_sqrt_sd(y, y));
    }
}

enum Variant { Adder, Multiplier, Silent };

u32 Narrow(double x, Variant v, bool accForm, State& st, u32 mode) {
    const bool flags = v != Silent;
    if (flags) st.fcr31 &= ~(O | U);
    if (accForm) st.accFlag &= ~1u;
    const u64 xb = Bits(x);
    const u32 sign = (u32)(xb >> 63) << 31;
    const double ax = std::fabs(x);
    auto saturate = [&] {
        if (flags) st.fcr31 |= O | SO;
        if (accForm) st.accFlag |= 1;
        return sign | 0x7FFFFFFF;
    };
    if (ax >= 0x1p129) return saturate();
    if (ax >= 0x1p128) {
        const u32 half = ToSingle(x / 2, mode);
        return (half & 0x7FFFFFFF) == 0x7F800000 ? saturate() : half + 0x00800000;
    }
    if (ax >= 0x1p-126) return ToSingle(x, mode);
    if (v == Adder) {
        if (x == 0) return sign;
        st.fcr31 |= U | SU;
        return sign | (u32)((xb << 12) >> 41);
    }
    if (v == Multiplier && x != 0) st.fcr31 |= U | SU;
    return sign;
}

void Align(u32& a, u32& b) {
    const int d = (int)((a >> 23) & 0xFF) - (int)((b >> 23) & 0xFF);
    if (d >= 25)
        b &= 0x80000000;
    else if (d > 0)
        b &= 0xFFFFFFFFu << (d - 1);
    else if (d == 0)
        return;
    else if (d <= -25)
        a &= 0x80000000;
    else
        a &= 0xFFFFFFFFu << (-d - 1);
}

struct Machine {
    State st;
    u32 mxcsr = 0x1F80;
    bool mulHack = false, negDivHack = false;

    bool Daz() const { return mxcsr & 0x40; }
    u32 Mode() const { return (mxcsr >> 13) & 3; }
    double W(u32 v) const { return Widen(v, Daz()); }
    bool Zero(u32 v) const { return (v & 0x7FFFFFFF) == 0 || (Daz() && !(v & 0x7F800000)); }

    // p = fs * ft as a product; true when FpuMulHack replaced it.
    u32 Product(u32 a, u32 b, bool accForm, bool beforeAddition) {
        if (mulHack && a == 0x3E800000 && b == 0x40490FDB) {
            if (beforeAddition) st.fcr31 &= ~(O | U);
            return 0x3F490FDA;
        }
        return Narrow(Apply('*', W(a), W(b), Mode()), Multiplier, accForm, st, Mode());
    }

    u32 MaddMsub(u32 a, u32 b, bool subtract, bool accForm) {
        u32 p = Product(a, b, false, true);
        u32 c = st.acc;
        Align(c, p);
        auto saturate = [&](u32 r) {
            st.fcr31 = (st.fcr31 & ~(O | U)) | O | SO;
            if (accForm) st.accFlag |= 1;
            return r | 0x7FFFFFFF;
        };
        if (st.fcr31 & O) return saturate(subtract ? p ^ 0x80000000 : p);
        if (st.accFlag & 1) return saturate(c);
        return Narrow(Apply(subtract ? '-' : '+', W(c), W(p), Mode()), Adder, accForm, st, Mode());
    }

    u32 ZeroDivisor(u32 a) {
        st.fcr31 |= Zero(a) ? I | SI : D | SD;
        return a;
    }

    // One COP1 S-format instruction (funct) on fs, ft into fd / ACC / C.
    void Run(u32 funct, u32 fs, u32 ft, u32 fd) {
        const u32 a = st.fpr[fs], b = st.fpr[ft];
        const u32 nearest = 0, down = 1;
        switch (funct) {
        case ADD:
        case SUB:
        case ADDA:
        case SUBA: {
            u32 x = a, y = b;
            Align(x, y);
            const bool acc = funct >= ADDA;
            const u32 r =
                Narrow(Apply((funct == ADD || funct == ADDA) ? '+' : '-', W(x), W(y), Mode()),
                       Adder, acc, st, Mode());
            (acc ? st.acc : st.fpr[fd]) = r;
            break;
        }
        case MUL:
            st.fpr[fd] = Product(a, b, false, false);
            break;
        case MULA:
            st.acc = Product(a, b, true, false);
            break;
        case MADD:
        case MSUB:
            st.fpr[fd] = MaddMsub(a, b, funct == MSUB, false);
            break;
        case MADDA:
        case MSUBA:
            st.acc = MaddMsub(a, b, funct == MSUBA, true);
            break;
        case DIV: {
            st.fcr31 &= ~(D | I);
            const u32 mode = negDivHack ? down : nearest;
            st.fpr[fd] = Zero(b) ? (ZeroDivisor(a) ^ b) | 0x7FFFFFFF
                                 : Narrow(Apply('/', W(a), W(b), mode), Silent, false, st, mode);
            break;
        }
        case SQRT: {
            st.fcr31 &= ~(D | I);
            u32 v = b;
            if (v >> 31) {
                st.fcr31 |= I | SI;
                v &= 0x7FFFFFFF;
            }
            st.fpr[fd] = Narrow(Apply('q', 0, W(v), nearest), Silent, false, st, nearest);
            break;
        }
        case F_RSQRT: {
            st.fcr31 &= ~(D | I);
            u32 v = b;
            if (v >> 31) {
                st.fcr31 |= I | SI;
                v &= 0x7FFFFFFF;
            }
            if (Zero(v)) {
                st.fpr[fd] = ZeroDivisor(a) | 0x7FFFFFFF;
            } else {
                const double root = Apply('q', 0, W(v), nearest);
                st.fpr[fd] = Narrow(Apply('/', W(a), root, nearest), Silent, false, st, nearest);
            }
            break;
        }
        case MAX:
        case MIN: {
            st.fcr31 &= ~(O | U);
            // Sign and magnitude order.
            auto key = [](u32 v) { return (v >> 31) ? -(s64)(v & 0x7FFFFFFF) - 1 : (s64)v; };
            const bool aFirst = funct == MAX ? key(a) > key(b) : key(a) < key(b);
            st.fpr[fd] = aFirst ? a : b;
            break;
        }
        case C_EQ:
        case C_LT:
        case C_LE: {
            const double x = W(a), y = W(b);
            const bool set = funct == C_EQ ? x == y : funct == C_LT ? x < y : x <= y;
            st.fcr31 = set ? st.fcr31 | C : st.fcr31 & ~C;
            break;
        }
        case F_NEG:
            st.fcr31 &= ~(O | U);
            st.fpr[fd] = a ^ 0x80000000;
            break;
        case F_ABS:
            st.fcr31 &= ~(O | U);
            st.fpr[fd] = a & 0x7FFFFFFF;
            break;
        case F_MOV:
            st.fpr[fd] = a;
            break;
        }
    }
};

} // namespace FullModel

// Operands weighted to exponents 0, 1, 254 and 255, to the mantissa's ends, and to pairs
// whose products land near 2^-126, 2^128 and 2^129.
u32 FuzzValue(std::mt19937& rng) {
    static const u32 exponents[] = {0, 1, 2, 63, 64, 126, 127, 128, 191, 192, 253, 254, 255};
    const u32 sign = (rng() & 1) << 31;
    const u32 e = rng() % 3 == 0 ? 1 + rng() % 254 : exponents[rng() % 13];
    u32 m = rng() & 0x7FFFFF;
    if (rng() % 4 == 0) m = rng() % 2 ? rng() % 4 : 0x7FFFFF - rng() % 4;
    return sign | e << 23 | m;
}

const u32 FullFuncts[] = {ADD,  SUB,  MUL,  DIV,   SQRT,  F_ABS, F_MOV, F_NEG, F_RSQRT, ADDA, SUBA,
                          MULA, MADD, MSUB, MADDA, MSUBA, MAX,   MIN,   C_EQ,  C_LT,    C_LE};

bool WritesFd(u32 funct) {
    return funct < ADDA || funct == MADD || funct == MSUB || funct == MAX || funct == MIN;
}

const u32 FuzzIn = 64;    // data words of the operands
const u32 FuzzOut = 2048; // data words of the results and FCR31 after each instruction

struct FuzzRun {
    Program program;
    FullModel::Machine model;      // the state the model expects at the end
    std::vector<u32> expected;     // words from FuzzOut on
    std::vector<std::string> what; // the instruction that stored each
};

// count instructions over f1-f7: each operand loaded afresh or left from earlier work (in a
// slot, often written), fd = fs, fd = ft or distinct, the ACC forms interleaved; after each
// the result and FCR31 (as CFC1 reads it) are stored.
FuzzRun RandomFull(u32 seed, u32 count, u32 mxcsr, bool mulHack, bool negDivHack) {
    std::mt19937 rng(seed * 2654435761u);
    auto pick = [&](u32 n) { return (u32)(rng() % n); };
    std::vector<u32> body;
    std::vector<u32> inputs;
    struct Step {
        // 0: load c into fa; 1: fb = fa; 2: operation a on fs b, ft c into fd d.
        u32 kind, a, b, c, d;
    };
    std::vector<Step> steps;
    u32 out = FuzzOut;
    for (u32 i = 0; i < count; ++i) {
        const u32 funct = FullFuncts[pick(sizeof(FullFuncts) / 4)];
        const u32 fs = 1 + pick(7), ft = pick(6) == 0 ? fs : 1 + pick(7);
        const u32 fd = pick(4) == 0 ? fs : pick(3) == 0 ? ft : 1 + pick(7);
        const bool hackPair = mulHack && pick(4) == 0;
        for (u32 r : {fs, ft}) {
            if (r == ft && ft == fs) break;
            const u32 how = pick(3);
            if (how == 2 && !hackPair) continue; // what earlier instructions left
            u32 v = FuzzValue(rng);
            if (hackPair) v = r == fs ? 0x3E800000 : 0x40490FDB;
            const u32 word = FuzzIn + (u32)inputs.size();
            inputs.push_back(v);
            if (how == 1) {
                // Through another register and a MOV_S: the operand is a written slot.
                u32 via = 1;
                while (via == fs || via == ft)
                    ++via;
                body.push_back(Lwc1(via, word));
                body.push_back(MovS(via, r));
                steps.push_back({0, via, 0, v, 0});
                steps.push_back({1, via, r, 0, 0});
            } else {
                body.push_back(Lwc1(r, word));
                steps.push_back({0, r, 0, v, 0});
            }
        }
        body.push_back(Cop1S(funct, ft, fs, WritesFd(funct) ? fd : 0));
        steps.push_back({2, funct, fs, ft, WritesFd(funct) ? fd : 0});
        if (WritesFd(funct)) body.push_back(Swc1(fd, out++));
        body.push_back(Cfc1(9, 31));
        body.push_back(EeAsm::I(43, DataReg, 9, 4 * out++)); // SW
    }
    FuzzRun run;
    run.program = Frame(body, seed);
    Program& p = run.program;
    p.data.resize(out, 0);
    std::copy(inputs.begin(), inputs.end(), p.data.begin() + FuzzIn);
    static const u32 starts[] = {0x01000001, 0x01008011, 0x0100C019, 0x01830061};
    p.fcr31 = starts[pick(4)];
    p.acc = FuzzValue(rng);
    p.accFlag = pick(3) == 0;

    FullModel::Machine& m = run.model;
    m.mxcsr = mxcsr;
    m.mulHack = mulHack;
    m.negDivHack = negDivHack;
    for (u32 f = 0; f < 8; ++f)
        m.st.fpr[f] = p.data[FpuStart + f];
    m.st.fcr31 = p.fcr31;
    m.st.acc = p.acc;
    m.st.accFlag = p.accFlag;
    for (const Step& s : steps) {
        if (s.kind == 0) {
            m.st.fpr[s.a] = s.c;
        } else if (s.kind == 1) {
            m.st.fpr[s.b] = m.st.fpr[s.a];
        } else {
            const u32 a = m.st.fpr[s.b], b = m.st.fpr[s.c];
            m.Run(s.a, s.b, s.c, s.d);
            std::ostringstream what;
            what << "funct " << s.a << std::hex << " fs " << a << " ft " << b;
            if (WritesFd(s.a)) {
                run.expected.push_back(m.st.fpr[s.d]);
                run.what.push_back(what.str());
            }
            run.expected.push_back((m.st.fcr31 & 0x0083C078) | 0x01000001);
            run.what.push_back(what.str() + ", FCR31");
        }
    }
    return run;
}

class EeRecFpuFull : public EeRecFpu {
protected:
    // Runs the generated code and holds it to the model: every stored result and FCR31, the
    // registers, ACC and ACCflag at the end, and the host MXCSR back at eeMxcsr.
    void CheckFull(const FuzzRun& run, u32 mxcsr) {
        SCOPED_TRACE(testing::Message()
                     << "seed " << run.program.seed << " mxcsr " << std::hex << mxcsr);
        Settings s = With(true, true, mxcsr);
        s.full = true;
        const auto fixes = EmuConfig.Gamefixes;
        EmuConfig.Gamefixes.FpuMulHack = run.model.mulHack;
        EmuConfig.Gamefixes.FpuNegDivHack = run.model.negDivHack;
        const EeState st = Recompile(run.program, s);
        EmuConfig.Gamefixes = fixes;
        for (size_t i = 0; i < run.expected.size(); ++i) {
            u32 got;
            std::memcpy(&got, &st.ram[DataAddr + 4 * (FuzzOut + i)], 4);
            ASSERT_EQ(run.expected[i], got) << run.what[i];
        }
        for (u32 f = 1; f < 8; ++f)
            EXPECT_EQ(run.model.st.fpr[f], st.fpu.fpr[f].UL) << "f" << f;
        EXPECT_EQ(run.model.st.fcr31, st.fpu.fprc[31]);
        EXPECT_EQ(run.model.st.acc, st.fpu.ACC.UL);
        EXPECT_EQ(run.model.st.accFlag, st.fpu.ACCflag);
        EXPECT_EQ(mxcsr & 0xFFC0, lastMxcsr & 0xFFC0);
    }
};

TEST_F(EeRecFpuFull, RandomPatternsMatchTheModelInEveryMxcsrMode) {
    for (u32 round = 0; round < 4; ++round) {
        for (u32 dazFtz : {0u, 0x40u, 0x8000u, 0x8040u}) {
            const u32 mxcsr = 0x1F80 | round << 13 | dazFtz;
            for (u32 seed = 1; seed <= 6; ++seed)
                CheckFull(RandomFull(seed + 100 * round + dazFtz, 40, mxcsr, seed % 3 == 0,
                                     seed % 2 == 0),
                          mxcsr);
        }
    }
}

// Where the two models meet (exponents 1-254, exact results, "Nearest") the interpreter
// judges full mode: registers and FCR31.
TEST_F(EeRecFpuFull, ExactArithmeticMatchesTheInterpreter) {
    Settings s = With(false, false, 0x1F80);
    s.full = true;
    for (u32 seed = 1; seed <= 40; ++seed)
        Check(RandomArithmetic(seed, 30), s);
}

// The edge values of full mode: fs in f1, ft in f2, the result in f3 (or ACC), loaded from
// memory or through written slots.
TEST_F(EeRecFpuFull, EdgesGiveTheirValuesAndFlags) {
    const u32 Chop = 0xFFC0, Nearest = 0x9FC0;
    const u32 Start = 0x01000001, Overflowed = 0x01008011;
    struct Row {
        const char* what;
        u32 funct, fs, ft;
        u32 result, fcr31; // expected; result in f3, or ACC for the ACC forms
        u32 mxcsr = Chop;
        u32 acc = 0, accFlag = 0, startFcr31 = Start;
        bool mulHack = false, negDivHack = false;
        u32 accFlagAfter = 0;
    };
    const Row rows[] = {
        {"2^128 + 1", ADD, 0x7F800000, 0x3F800000, 0x7F800000, Start},
        {"2^128 + 2^128", ADD, 0x7F800000, 0x7F800000, 0x7FFFFFFF, 0x01008011},
        {"-2^128 - 2^128", SUB, 0xFF800000, 0x7F800000, 0xFFFFFFFF, 0x01008011},
        // Just below 2^129, a sum that rounds up overflows (raising the single infinity
        // into exponent 255 would give a zero of the other sign).
        {"a sum rounding up to 2^129", ADD, 0x7FFFFFFF, 0x73800000, 0x7FFFFFFF, 0x01008011,
         Nearest},
        {"a negative sum rounding to -2^129", ADD, 0xFFFFFFFF, 0xF3800000, 0xFFFFFFFF, 0x01008011,
         Nearest},
        {"the same sum chopped", ADD, 0x7FFFFFFF, 0x73800000, 0x7FFFFFFF, Start},
        {"1 - 0x33800001, chop", SUB, 0x3F800000, 0x33800001, 0x3F7FFFFF, Start},
        {"equal values, chop", SUB, 0x3FC00000, 0x3FC00000, 0x00000000, Start},
        {"a tiny difference", SUB, 0x00800003, 0x00800000, 0x00400000, 0x01004009},
        {"a tiny negative difference", SUB, 0x00800000, 0x00800003, 0x80400000, 0x01004009},
        {"an add clears an earlier O", ADD, 0x3F800000, 0x3F800000, 0x40000000, 0x01000011, Chop, 0,
         0, Overflowed},
        {"a product below 2^-126", MUL, 0x00800000, 0xBF000000, 0x80000000, 0x01004009},
        {"a zero product", MUL, 0x00000000, 0x3F800000, 0x00000000, Start},
        {"an overflowing product", MUL, 0x7F7FFFFF, 0x7F7FFFFF, 0x7FFFFFFF, 0x01008011},
        {"0 / 0", DIV, 0x00000000, 0x00000000, 0x7FFFFFFF, 0x01020041},
        {"-0 / 0", DIV, 0x80000000, 0x00000000, 0xFFFFFFFF, 0x01020041},
        {"1 / 0", DIV, 0x3F800000, 0x00000000, 0x7FFFFFFF, 0x01010021},
        {"1 / -denormal under DAZ", DIV, 0x3F800000, 0x80000001, 0xFFFFFFFF, 0x01010021},
        {"1 / 3, NegDivHack under chop", DIV, 0x3F800000, 0x40400000, 0x3EAAAAAA, Start, Chop, 0, 0,
         Start, false, true},
        {"-1 / 3, NegDivHack", DIV, 0xBF800000, 0x40400000, 0xBEAAAAAB, Start, Chop, 0, 0, Start,
         false, true},
        {"1 / 3 nearest under chop", DIV, 0x3F800000, 0x40400000, 0x3EAAAAAB, Start},
        {"SQRT -4", SQRT, 0, 0xC0800000, 0x40000000, 0x01020041},
        {"SQRT 5 nearest under NegDivHack", SQRT, 0, 0x40A00000, 0x400F1BBD, Start, Chop, 0, 0,
         Start, false, true},
        {"RSQRT 1, 6 nearest under NegDivHack", F_RSQRT, 0x3F800000, 0x40C00000, 0x3ED105EC, Start,
         Chop, 0, 0, Start, false, true},
        {"RSQRT 1, 0", F_RSQRT, 0x3F800000, 0, 0x7FFFFFFF, 0x01010021},
        {"RSQRT -1, -0", F_RSQRT, 0xBF800000, 0x80000000, 0xFFFFFFFF, 0x01030061},
        {"MADD, the product overflows against ACC of the other sign", MADD, 0x7F7FFFFF, 0x7F7FFFFF,
         0x7FFFFFFF, 0x01008011, Chop, 0xFF000000},
        {"MSUB, the product overflows", MSUB, 0x7F7FFFFF, 0x7F7FFFFF, 0xFFFFFFFF, 0x01008011, Chop,
         0x3F800000},
        {"MADD after an ACC overflow", MADD, 0x3F800000, 0x3F800000, 0xFFFFFFFF, 0x01008011, Chop,
         0xFF800000, 1, Start, false, false, 1},
        {"MADDA keeps the ACC overflow", MADDA, 0x3F800000, 0x3F800000, 0x7FFFFFFF, 0x01008011,
         Chop, 0x7FFFFFFF, 1, Start, false, false, 1},
        {"ADDA clears the ACC overflow", ADDA, 0x3F800000, 0x3F800000, 0x40000000, Start, Chop,
         0x7FFFFFFF, 1},
        {"MULA overflows the ACC", MULA, 0x7F7FFFFF, 0x7F7FFFFF, 0x7FFFFFFF, 0x01008011, Chop, 0, 0,
         Start, false, false, 1},
        {"MIN -0, +0", MIN, 0x80000000, 0x00000000, 0x80000000, Start},
        {"MAX 0x7F800001, 1", MAX, 0x7F800001, 0x3F800000, 0x7F800001, Start},
        {"MIN clears O and U", MIN, 0xFF800000, 0xFFFFFFFF, 0xFFFFFFFF, 0x0100C019 & ~0xC000u, Chop,
         0, 0, 0x0100C019},
        {"NEG clears O and U", F_NEG, 0x7F800001, 0, 0xFF800001, 0x01000019, Chop, 0, 0,
         0x0100C019},
        {"ABS", F_ABS, 0xFFFFFFFF, 0, 0x7FFFFFFF, Start},
        {"MOV keeps FCR31", F_MOV, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0x0100C019, Chop, 0, 0, 0x0100C019},
        {"0.25 * pi, FpuMulHack", MUL, 0x3E800000, 0x40490FDB, 0x3F490FDA, Overflowed, Chop, 0, 0,
         Overflowed, true},
        {"pi * 0.25, FpuMulHack", MUL, 0x40490FDB, 0x3E800000, 0x3F490FDB, 0x01000011, Chop, 0, 0,
         Overflowed, true},
        {"0.25 * pi without the hack", MUL, 0x3E800000, 0x40490FDB, 0x3F490FDB, 0x01000011, Chop, 0,
         0, Overflowed},
        {"MADD under FpuMulHack after an overflow", MADD, 0x3E800000, 0x40490FDB, 0x3FE487ED,
         0x01000011, Nearest, 0x3F800000, 0, Overflowed, true},
    };
    for (const Row& r : rows) {
        for (bool cached : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << (cached ? ", cached" : ""));
            const bool toAcc = r.funct == ADDA || r.funct == MULA || r.funct == MADDA;
            std::vector<u32> body;
            if (cached) body = {MovS(4, 1), MovS(5, 2)};
            body.push_back(Cop1S(r.funct, 2, 1, toAcc ? 0 : 3));
            Program p = Frame(body, 1);
            p.data[FpuStart + 1] = p.data[FpuStart + 4] = r.fs;
            p.data[FpuStart + 2] = p.data[FpuStart + 5] = r.ft;
            p.fcr31 = r.startFcr31;
            p.acc = r.acc;
            p.accFlag = r.accFlag;
            Settings s = With(true, true, r.mxcsr);
            s.full = true;
            const auto fixes = EmuConfig.Gamefixes;
            EmuConfig.Gamefixes.FpuMulHack = r.mulHack;
            EmuConfig.Gamefixes.FpuNegDivHack = r.negDivHack;
            const EeState st = Recompile(p, s);
            EmuConfig.Gamefixes = fixes;
            EXPECT_EQ(r.result, toAcc ? st.fpu.ACC.UL : st.fpu.fpr[3].UL);
            EXPECT_EQ(r.fcr31, st.fpu.fprc[31]);
            EXPECT_EQ(r.accFlagAfter, st.fpu.ACCflag);
        }
    }
}

TEST_F(EeRecFpuFull, ComparesAndConversions) {
    struct Row {
        const char* what;
        u32 word, fs, ft;
        u32 f3, fcr31;
    };
    const u32 unchanged = 0xA5A5A5A5;
    const Row rows[] = {
        {"C_LT 0x7FFFFFFF, 2^128", Compare(C_LT, 1, 2), 0x7FFFFFFF, 0x7F800000, unchanged,
         0x01000001},
        {"C_LT 2^128, 0x7FFFFFFF", Compare(C_LT, 1, 2), 0x7F800000, 0x7FFFFFFF, unchanged,
         0x01800001},
        {"C_EQ +0, -0", Compare(C_EQ, 1, 2), 0x00000000, 0x80000000, unchanged, 0x01800001},
        {"C_LE -1, -2", Compare(C_LE, 1, 2), 0xBF800000, 0xC0000000, unchanged, 0x01000001},
        {"C_LE -2, -2", Compare(C_LE, 1, 2), 0xC0000000, 0xC0000000, unchanged, 0x01800001},
        {"CVT_W 3e9", CvtW(1, 3), 0x4F32D05E, 0, 0x7FFFFFFF, 0x01000001},
        {"CVT_W -3e9", CvtW(1, 3), 0xCF32D05E, 0, 0x80000000, 0x01000001},
        {"CVT_W -1.5", CvtW(1, 3), 0xBFC00000, 0, 0xFFFFFFFF, 0x01000001},
        {"CVT_W 0x7F800001", CvtW(1, 3), 0x7F800001, 0, 0x7FFFFFFF, 0x01000001},
        {"CVT_S -7", CvtS(1, 3), 0xFFFFFFF9, 0, 0xC0E00000, 0x01000001},
    };
    for (const Row& r : rows) {
        for (bool cached : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << (cached ? ", cached" : ""));
            std::vector<u32> body;
            if (cached) body = {MovS(4, 1), MovS(5, 2)};
            body.push_back(r.word);
            Program p = Frame(body, 1);
            p.data[FpuStart + 1] = p.data[FpuStart + 4] = r.fs;
            p.data[FpuStart + 2] = p.data[FpuStart + 5] = r.ft;
            p.data[FpuStart + 3] = unchanged;
            Settings s = With(false, false, 0xFFC0);
            s.full = true;
            const EeState st = Recompile(p, s);
            EXPECT_EQ(r.f3, st.fpu.fpr[3].UL);
            EXPECT_EQ(r.fcr31, st.fpu.fprc[31]);
        }
    }
}

// A shortage beyond what the template can live with: four XMM registers hold fs, ft, fd and
// ACC, and the temporaries are borrowed from slots no operand occupies, saved and restored.
// The allocation lines are written, the code is emitted whole (no block goes through the
// interpreter) and the model's values come out; after the run the borrowed slots' guest
// registers are intact, which the final registers show.
TEST_F(EeRecFpuFull, TemporariesAreBorrowedOnAShortage) {
    const u32 xmm = hostXmmSlotLimit, gpr = hostGprSlotLimit;
    hostXmmSlotLimit = 4;
    hostGprSlotLimit = 4;
    eeRecFallbackLogged = false;
    CapturedConsole console;
    for (u32 seed = 1; seed <= 12; ++seed) {
        const u32 mxcsr = seed % 2 ? 0xFFC0 : 0x1F80;
        CheckFull(RandomFull(seed + 5000, 40, mxcsr, seed % 3 == 0, seed % 4 == 0), mxcsr);
    }
    // One instruction on its own, with no more slots than its operands need.
    struct Row {
        const char* line;
        u32 slots, word, f3;
    };
    const Row rows[] = {
        {"FPU: ADD/SUB Allocation Error!", 3, Cop1S(SUB, 2, 1, 3), 0xC0400000},
        {"FPU: DIV Allocation Error!", 3, Cop1S(DIV, 2, 1, 3), 0x3E800000},
        {"FPU: RSQRT Allocation Error!", 3, Cop1S(F_RSQRT, 2, 1, 3), 0x3F000000},
        {"FPU: SQRT Allocation Error!", 2, Cop1S(SQRT, 2, 0, 3), 0x40000000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        CapturedConsole lines;
        hostXmmSlotLimit = r.slots;
        Program p = Frame({r.word}, 1);
        p.data[FpuStart + 1] = 0x3F800000; // 1
        p.data[FpuStart + 2] = 0x40800000; // 4
        Settings s = With(false, false);
        s.full = true;
        EXPECT_EQ(r.f3, Recompile(p, s).fpu.fpr[3].UL);
        EXPECT_TRUE(lines.Contains(r.line));
    }
    hostXmmSlotLimit = xmm;
    hostGprSlotLimit = gpr;
    for (const wxString& line : console.Lines())
        EXPECT_FALSE(line.Contains(L"through the interpreter")) << line;
}

// Every full-mode sequence fits its short jumps: blocks of every instruction under every
// setting compile without the interpreter's help.
TEST_F(EeRecFpuFull, EveryInstructionCompilesWithoutTheFallback) {
    eeRecFallbackLogged = false;
    CapturedConsole console;
    for (u32 seed = 1; seed <= 8; ++seed)
        CheckFull(RandomFull(seed + 7000, 60, 0x1F80, seed & 1, seed & 2), 0x1F80);
    for (const wxString& line : console.Lines()) {
        EXPECT_FALSE(line.Contains(L"through the interpreter")) << line;
        EXPECT_FALSE(line.Contains(L"j8 greater")) << line;
    }
}

// fpuFullMode is read while compiling: a block keeps its path until the cache is reset.
TEST_F(EeRecFpuFull, BlocksKeepTheirPathUntilTheCacheReset) {
    Program p = Frame({Cop1S(ADD, 2, 1, 3)}, 1);
    p.data[FpuStart + 1] = p.data[FpuStart + 2] = 0x7F800000;
    const u32 fullSum = 0x7FFFFFFF, ieeeSum = 0x7F800000; // 2^128 + 2^128 and inf + inf
    Settings s = With(false, false);
    s.full = true;
    ScopedSettings scoped(s);
    RecScope rec;
    auto run = [&] {
        Place(p);
        RunTo(eeRecompilerInterface, p.stop);
        return fpuRegs.fpr[3].UL;
    };
    EXPECT_EQ(fullSum, run());
    EmuConfig.Cpu.Recompiler.fpuFullMode = false;
    EXPECT_EQ(fullSum, run()) << "compiled before the change";
    eeRecReset();
    EXPECT_EQ(ieeeSum, run()) << "compiled after the reset";
    EmuConfig.Cpu.Recompiler.fpuFullMode = true;
    EXPECT_EQ(ieeeSum, run());
    eeRecReset();
    EXPECT_EQ(fullSum, run());
}

} // namespace
