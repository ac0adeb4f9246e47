// The IPU's block decoding, IDCT, BDEC and IDEC, and its savestate section.

#include "IpuTestSupport.h"

#include "IpuInternal.h"
#include "IpuState.h"
#include "Utilities/Exceptions.h"

#include <cmath>
#include <random>

namespace {

// ---- IDCT against a double-precision one, by the IEEE Std 1180-1990 procedure ----

struct Ieee1180Random {
    u32 randx = 1;
    // The procedure's own generator, so the blocks are the standard's.
    long Next(long low, long high) {
        randx = randx * 1103515245u + 12345u;
        const u32 i = randx & 0x7FFFFFFE;
        double x = static_cast<double>(i) / static_cast<double>(0x7FFFFFFF);
        x *= static_cast<double>(low + high + 1);
        return static_cast<long>(x) - low;
    }
};

double CosTable(int x, int u) {
    static double table[8][8];
    static bool built = false;
    if (!built) {
        for (int a = 0; a < 8; a++)
            for (int b = 0; b < 8; b++)
                table[a][b] =
                    (b == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * a + 1) * b * M_PI / 16);
        built = true;
    }
    return table[x][u];
}

// out[v][u] = sum over y, x of in[y][x] c(y, v) c(x, u) (forward) or the reverse.
void Transform(const double in[64], double out[64], bool forward) {
    double tmp[64];
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) {
            double s = 0;
            for (int n = 0; n < 8; n++)
                s += in[r * 8 + n] * (forward ? CosTable(n, k) : CosTable(k, n));
            tmp[r * 8 + k] = s;
        }
    for (int c = 0; c < 8; c++)
        for (int k = 0; k < 8; k++) {
            double s = 0;
            for (int n = 0; n < 8; n++)
                s += tmp[n * 8 + c] * (forward ? CosTable(n, k) : CosTable(k, n));
            out[k * 8 + c] = s;
        }
}

double Clamp(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

struct Ieee1180Case {
    long low, high;
    int sign;
};

TEST(IpuIdct, MeetsIeee1180Accuracy) {
    for (const Ieee1180Case c :
         {Ieee1180Case{256, 255, 1}, Ieee1180Case{5, 5, 1}, Ieee1180Case{300, 300, 1},
          Ieee1180Case{256, 255, -1}, Ieee1180Case{5, 5, -1}, Ieee1180Case{300, 300, -1}}) {
        SCOPED_TRACE(testing::Message() << "[-" << c.low << ", " << c.high << "] sign " << c.sign);
        Ieee1180Random random;
        double errorSum[64] = {}, squareSum[64] = {};
        int peak = 0;
        const int blocks = 10000;
        for (int n = 0; n < blocks; n++) {
            double pixels[64], coefs[64], reference[64];
            for (double& p : pixels)
                p = static_cast<double>(random.Next(c.low, c.high) * c.sign);
            Transform(pixels, coefs, true);
            s16 block[64];
            for (int p = 0; p < 64; p++) {
                coefs[p] = Clamp(std::floor(coefs[p] + 0.5), -2048, 2047);
                block[ipuStorageIndex(p)] = static_cast<s16>(coefs[p]);
            }
            Transform(coefs, reference, false);
            ipuIdct(block);
            for (int p = 0; p < 64; p++) {
                const int ref = static_cast<int>(Clamp(std::floor(reference[p] + 0.5), -256, 255));
                const int got = static_cast<int>(Clamp(block[p], -256, 255));
                const int e = got - ref;
                peak = std::max(peak, std::abs(e));
                errorSum[p] += e;
                squareSum[p] += e * e;
            }
        }
        double totalError = 0, totalSquare = 0, worstMse = 0, worstMean = 0;
        for (int p = 0; p < 64; p++) {
            worstMse = std::max(worstMse, squareSum[p] / blocks);
            worstMean = std::max(worstMean, std::fabs(errorSum[p]) / blocks);
            totalError += errorSum[p];
            totalSquare += squareSum[p];
        }
        EXPECT_LE(peak, 1);
        EXPECT_LE(worstMse, 0.06);
        EXPECT_LE(totalSquare / (64.0 * blocks), 0.02);
        EXPECT_LE(worstMean, 0.015);
        EXPECT_LE(std::fabs(totalError) / (64.0 * blocks), 0.0015);
    }
}

TEST(IpuIdct, DcOnlyBlocks) {
    struct Case {
        s16 dc;
        s16 sample;
    };
    // DC 300: the row pass gives 2400 (300 << 3) for every column; (2400 + 32) << 11 >> 17.
    for (const Case c : {Case{0, 0}, Case{300, 38}, Case{1024, 128}, Case{-1024, -128}}) {
        SCOPED_TRACE(c.dc);
        s16 block[64] = {};
        block[0] = c.dc;
        ipuIdct(block);
        for (int p = 0; p < 64; p++)
            ASSERT_EQ(c.sample, block[p]) << p;
    }
}

// A block whose DC is joined by a single other coefficient, at every position and with
// either sign, must leave the DC-only path: it equals the scalar form.
TEST(IpuIdct, OneCoefficientBesideTheDcEqualsTheScalarForm) {
    for (int p = 1; p < 64; p++) {
        for (const s16 value : {s16(1), s16(-1), s16(2047)}) {
            alignas(16) s16 a[64] = {}, b[64] = {};
            a[0] = b[0] = 1024;
            a[p] = b[p] = value;
            ipuIdct(a);
            ipuIdctScalar(b);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "coefficient " << value << " at " << p;
        }
    }
}

// Blocks with coefficients in the first row only, any 16-bit values, equal the scalar form.
TEST(IpuIdct, FirstRowBlocksEqualTheScalarForm) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::bernoulli_distribution present(0.5);
    for (int n = 0; n < 20000; n++) {
        alignas(16) s16 a[64] = {}, b[64] = {};
        for (int p = 0; p < 8; p++)
            a[p] = b[p] = present(random) ? static_cast<s16>(value(random)) : 0;
        ipuIdct(a);
        ipuIdctScalar(b);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "block " << n;
    }
}

// ---- coefficients and their dequantisation ----

struct CoefCase {
    const char* name;
    bool intra;
    bool mpeg1;
    bool b15;
    const char* bits;
    u8 w; // the matrix byte at every scan index
    s32 q;
    u32 scanIndex; // where the one value lands
    s16 value;     // 0: nothing is stored
    u32 consumed;  // bits read by the block
};

TEST_F(IpuTest, CoefficientsAreDequantisedByTheirForm) {
    const CoefCase cases[] = {
        {"non-intra escape -1 rounds down", false, false, false, "000001 000000 1111 1111 1111 10",
         17, 2, 0, -4, 26},
        {"non-intra first 1s", false, false, false, "1 1 10", 16, 2, 0, -3, 4},
        {"non-intra table code", false, false, false, "011 0 10", 16, 2, 1, 3, 6},
        {"non-intra MPEG-1 escape", false, true, false, "000001 000000 1111 1111 10", 16, 2, 0, -3,
         22},
        {"intra table code", true, false, false, "11 0 10", 16, 2, 1, 2, 5},
        {"intra MPEG-1 oddified", true, true, false, "11 0 10", 16, 2, 1, 1, 5},
        {"intra MPEG-1 long escape", true, true, false, "000001 000000 1000 0000 0000 0001 10", 16,
         2, 1, -509, 30},
        {"intra escape clamps", true, false, false, "000001 000000 0111 1111 1111 10", 255, 62, 1,
         2047, 26},
        {"intra table B.15", true, false, true, "10 0 0110", 16, 2, 1, 2, 7},
        {"invalid code ends the block", true, false, false, "0000 0000 0000 0000", 16, 2, 1, 0, 0},
        {"run past the block ends it", true, false, false, "000001 111111 0000 0000 0001", 16, 2, 1,
         0, 12},
    };
    for (const CoefCase& c : cases) {
        SCOPED_TRACE(c.name);
        ipuResetAll();
        ipu.dec.Mpeg1 = c.mpeg1;
        ipu.dec.IntraVlcFormat = c.b15;
        ipu.dec.QuantScale = c.q;
        std::memset(ipu.dec.IntraQuantMatrix, c.w, 64);
        std::memset(ipu.dec.NonIntraQuantMatrix, c.w, 64);
        const std::vector<u128> s = BitWriter().Bits(c.bits).Quadwords();
        ipuInFifoPush(s.size(), s.data());
        ASSERT_TRUE(c.intra ? ipuDecodeIntraBlock() : ipuDecodeNonIntraBlock());
        for (u32 i = 0; i < 64; i++) {
            const s16 expected = i == c.scanIndex ? c.value : 0;
            EXPECT_EQ(expected, ipu.dec.Block[ipuScanStorage[0][i]]) << "scan index " << i;
        }
        EXPECT_EQ(c.consumed, ipu.bits.BP);
    }
}

// The decoders' loop over held codes against the same blocks read one code per ensure, on
// random streams: every table form and escape, every scan and start position, quadwords
// arriving a few at a time, and blocks resumed mid-way. The whole unit state must agree.
TEST_F(IpuTest, BlockLoopEqualsTheStepwiseDecodingOnRandomStreams) {
    std::mt19937 random(76);
    // Denser zeros give the long codes, escapes, invalid codes and long runs.
    const double onesDensity[] = {0.5, 0.3, 0.15};
    static IpuUnitState start, fast;
    for (int n = 0; n < 30000; n++) {
        ipuResetAll();
        ipu.dec.Mpeg1 = random() & 1;
        ipu.dec.IntraVlcFormat = random() & 1;
        ipu.dec.AlternateScan = random() & 1;
        ipu.dec.QuantScale = static_cast<s32>(random() % 128);
        for (int k = 0; k < 64; k++) {
            ipu.dec.IntraQuantMatrix[k] = static_cast<u8>(random());
            ipu.dec.NonIntraQuantMatrix[k] = static_cast<u8>(random());
        }
        ipu.bits.BP = random() % 128;
        ipu.cmd.CoefIndex = random() % 4 == 0 ? static_cast<s32>(random() % 65) : 0;
        const bool intra = random() & 1;
        std::bernoulli_distribution one(onesDensity[n % 3]);
        std::vector<u128> stream(2 + random() % 12);
        for (u128& q : stream)
            for (int b = 0; b < 128; b++)
                if (one(random)) q._u8[b / 8] |= 0x80 >> (b % 8);
        const size_t perFeed = 1 + random() % 8;
        std::memcpy(&start, &ipu, sizeof(ipu));
        const auto run = [&](bool stepwise) {
            size_t fed = 0;
            for (;;) {
                fed += ipuInFifoPush(static_cast<int>(std::min(perFeed, stream.size() - fed)),
                                     stream.data() + fed);
                ipuCoefficientsStepwise = stepwise;
                const bool ended = intra ? ipuDecodeIntraBlock() : ipuDecodeNonIntraBlock();
                ipuCoefficientsStepwise = false;
                if (ended || fed == stream.size()) return ended;
            }
        };
        const bool fastEnded = run(false);
        std::memcpy(&fast, &ipu, sizeof(ipu));
        std::memcpy(&ipu, &start, sizeof(ipu));
        ASSERT_EQ(run(true), fastEnded) << "stream " << n;
        ASSERT_EQ(0, std::memcmp(&fast.dec.Block, &ipu.dec.Block, sizeof(ipu.dec.Block)))
            << "stream " << n;
        ASSERT_EQ(0, std::memcmp(&fast, &ipu, sizeof(ipu))) << "stream " << n;
    }
}

// Codes read one after another from the same window: an escape that reaches past what
// the short codes before it left of the window, then short codes again.
TEST_F(IpuTest, CodesAfterAnEscapeReadTheStreamOnward) {
    ipuResetAll();
    ipu.dec.QuantScale = 2;
    std::memset(ipu.dec.IntraQuantMatrix, 16, 64);
    const std::vector<u128> s = BitWriter()
                                    .Bits("110 110 110 0111")             // scan 1-3 +2, 5 -2
                                    .Bits("000001 000000 0000 0000 0011") // escape: scan 6 +6
                                    .Bits("111 10")                       // scan 7 -2, end
                                    .Quadwords();
    ipuInFifoPush(s.size(), s.data());
    ASSERT_TRUE(ipuDecodeIntraBlock());
    const s16 expected[8] = {0, 2, 2, 2, 0, -2, 6, -2};
    for (u32 i = 0; i < 64; i++)
        EXPECT_EQ(i < 8 ? expected[i] : 0, ipu.dec.Block[ipuScanStorage[0][i]])
            << "scan index " << i;
    EXPECT_EQ(42u, ipu.bits.BP);
}

// ---- BDEC and IDEC ----

const char* LumaDc0 = "100 10"; // DC size 0, end of block
const char* ChromaDc0 = "00 10";

// Drains the output FIFO, resuming the command, until neither gives anything more.
std::vector<u16> DrainAll() {
    std::vector<u16> out;
    for (;;) {
        if (!OutCountNow()) VtlbRead32(EeHwAddr::IpuCtrl);
        if (!OutCountNow()) return out;
        u128 q;
        ipuOutFifoPop(&q);
        for (int i = 0; i < 8; i++)
            out.push_back(q._u16[i]);
    }
}

TEST_F(IpuTest, BdecIntraPredictsTheDcAtTheSetPrecision) {
    Reg(EeHwAddr::IpuCtrl) = 2u << 16; // IDP 2
    ipu.dec.DcPred[0] = 512;
    BitWriter w;
    w.Bits("01 11 10"); // size 2, +3
    for (int k = 1; k < 4; k++)
        w.Bits(LumaDc0);
    w.Bits(ChromaDc0).Bits(ChromaDc0);
    Feed(w.Quadwords());
    Command(0x28000000); // BDEC, MBI, no DC reset
    EXPECT_EQ(515, ipu.dec.DcPred[0]);
    // 515 << 1 = 1030: 1030 << 3 in the rows, (8240 + 32) << 11 >> 17 in the columns.
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(129, ipu.dec.Mb16.Y[i]) << i;
}

TEST_F(IpuTest, BdecFieldDctPlacesBlockTwoOnOddRows) {
    BitWriter w;
    w.Bits(LumaDc0).Bits(LumaDc0).Bits("101 100 10").Bits("101 011 10"); // +4, then -4
    w.Bits(ChromaDc0).Bits(ChromaDc0);
    Feed(w.Quadwords());
    Command(0x2E000000); // BDEC: MBI, DCR, DT
    const std::vector<u16> out = DrainAll();
    ASSERT_EQ(384u, out.size());
    for (int r = 0; r < 16; r++)
        for (int col = 0; col < 16; col++)
            ASSERT_EQ((r & 1) && col < 8 ? 132 : 128, out[r * 16 + col]) << r << "," << col;
    EXPECT_EQ(63u, (Ctrl() >> 8) & 0x3F);
}

TEST_F(IpuTest, BdecWithAnEmptyPatternOutputsZeros) {
    ipu.codedBlockPattern = 0x3F;
    std::memset(&ipu.dec.Mb16, 0x55, sizeof(ipu.dec.Mb16));
    Feed(BitWriter().Bits("0000 0000 1").Quadwords());
    Command(0x20000000); // BDEC, non-intra
    const std::vector<u16> out = DrainAll();
    ASSERT_EQ(384u, out.size());
    for (u16 v : out)
        ASSERT_EQ(0, v);
    EXPECT_EQ(0u, (Ctrl() >> 8) & 0x3F);
    EXPECT_FALSE(Busy());
}

TEST_F(IpuTest, IdecEndsTheSliceAtAStartCode) {
    BitWriter w;
    for (int mb = 0; mb < 2; mb++) {
        w.Bits("1"); // intra
        for (int k = 0; k < 4; k++)
            w.Bits(LumaDc0);
        w.Bits(ChromaDc0).Bits(ChromaDc0);
        if (mb == 0) w.Bits("1"); // increment 1
    }
    w.AlignZero().Byte(0).Byte(0).Byte(1).Byte(0xB3); // the next start code
    const std::vector<u128> s = w.Quadwords(3);
    Feed(s);
    Reg(EeHwAddr::IpuCtrl) = IpuCtrlScd;
    Command(0x10000000);
    std::vector<u16> out;
    while (Busy())
        for (u16 v : DrainAll())
            out.push_back(v);
    // Two macroblocks of RGB32, 64 quadwords each.
    ASSERT_EQ(2u * 64 * 8, out.size());
    EXPECT_TRUE(Ctrl() & IpuCtrlScd);
    EXPECT_EQ(0u, ipu.bits.BP % 8);
    EXPECT_EQ(0x000001B3u, VtlbRead32(EeHwAddr::IpuTop));
    EXPECT_TRUE(InterruptRaised());
    // Every sample is 128 (no coefficients, DC 0): one grey, 1.164 * (128 - 16) = 130.4, with
    // alpha 0x80, in every pixel of both macroblocks.
    const u8* pixels = reinterpret_cast<const u8*>(out.data());
    for (size_t i = 0; i < out.size() / 2; i++) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 3; k++)
            ASSERT_NEAR(130, pixels[4 * i + k], 1);
        ASSERT_EQ(0x80, pixels[4 * i + 3]);
    }
}

// Feeds the rest of the stream and drains the output until the command has ended.
void FeedToTheEnd(const std::vector<u128>& s, size_t fed) {
    do
        fed += FeedSome(s, fed, 8);
    while (!DrainAll().empty() || (VtlbRead32(EeHwAddr::IpuCtrl) & IpuCtrlBusy));
}

// A long intra macroblock whose escapes cross many quadwords.
std::vector<u128> LongIntraMacroblock(u32 seed) {
    std::mt19937 random(seed);
    BitWriter w;
    for (int k = 0; k < 6; k++) {
        w.Bits(k < 4 ? "101 110" : "110 101"); // a DC differential
        for (int i = 0; i < 30; i++)
            w.Bits("000001").Value(0, 6).Value((random() & 0xFFF) | 1, 12);
        w.Bits("10");
    }
    return w.Quadwords(3);
}

struct BdecRun {
    std::vector<u16> out;
    s16 dcPred[3];
};

// BDEC fed `perStep` quadwords per resume, its output drained `drain` quadwords at a time.
BdecRun RunBdec(const std::vector<u128>& s, size_t perStep, u32 drain) {
    BdecRun r;
    ipuResetAll();
    ipu.dec.QuantScale = 0;
    std::memset(ipu.dec.IntraQuantMatrix, 16, 64);
    size_t fed = 0;
    VtlbWrite32(EeHwAddr::IpuCmd, 0x2C050000); // BDEC: MBI, DCR, QSC 5
    while (VtlbRead32(EeHwAddr::IpuCtrl) & IpuCtrlBusy) {
        fed += FeedSome(s, fed, perStep);
        for (u32 i = 0; i < drain && OutCountNow(); i++) {
            u128 q;
            ipuOutFifoPop(&q);
            for (int j = 0; j < 8; j++)
                r.out.push_back(q._u16[j]);
        }
    }
    for (u16 v : DrainAll())
        r.out.push_back(v);
    std::memcpy(r.dcPred, ipu.dec.DcPred, sizeof(r.dcPred));
    return r;
}

TEST_F(IpuTest, BdecResumedAtEveryStopEndsTheSame) {
    const std::vector<u128> s = LongIntraMacroblock(1);
    const BdecRun whole = RunBdec(s, 8, 8);
    const BdecRun steps = RunBdec(s, 1, 1);
    ASSERT_EQ(384u, whole.out.size());
    EXPECT_EQ(whole.out, steps.out);
    EXPECT_EQ(0, std::memcmp(whole.dcPred, steps.dcPred, sizeof(whole.dcPred)));
    bool varied = false;
    for (u16 v : whole.out)
        varied |= v != whole.out[0];
    EXPECT_TRUE(varied);
}

TEST_F(IpuTest, AStopAfterTheDcDoesNotRepeatIt) {
    // Block 0's DC and four escapes take 102 bits: fed one quadword, BDEC stops inside the
    // block's coefficients with its DC done, as a whole coefficient is read in one step.
    const std::vector<u128> s = LongIntraMacroblock(2);
    Feed(s, 0, 1);
    Command(0x2C050000);
    ASSERT_TRUE(Busy());
    EXPECT_EQ(0, ipu.cmd.DcPending);
    EXPECT_EQ(1, ipu.cmd.Pos1);
    EXPECT_EQ(5, ipu.cmd.CoefIndex);       // four escapes done, the fifth lacks its bits
    EXPECT_EQ(128 + 6, ipu.dec.DcPred[0]); // "101 110": size 3, +6
    FeedToTheEnd(s, 1);
    EXPECT_EQ(128 + 4 * 6, ipu.dec.DcPred[0]); // each luma block's +6 once
}

TEST_F(IpuTest, AStopBeforeTheDcRepeatsIt) {
    // Block 0 ends at bit 98 of the first quadword: block 1's DC step cannot have its 32 bits.
    BitWriter w;
    w.Bits("100");
    for (int i = 0; i < 3; i++)
        w.Bits("000001").Value(0, 6).Value(0x010, 12);
    w.Bits("0010 0110 0").Bits("0010 0110 0").Bits("11 0").Bits("10");
    ASSERT_EQ(98u, w.BitCount());
    w.Bits("101 110 10").Bits(LumaDc0).Bits(LumaDc0).Bits(ChromaDc0).Bits(ChromaDc0);
    const std::vector<u128> s = w.Quadwords(3);
    Feed(s, 0, 1);
    Command(0x2C050000);
    ASSERT_TRUE(Busy());
    EXPECT_EQ(1, ipu.cmd.DcPending);
    EXPECT_EQ(2, ipu.cmd.Pos1);
    EXPECT_EQ(128, ipu.dec.DcPred[0]);
    EXPECT_EQ(98u, ipu.bits.BP);
    FeedToTheEnd(s, 1);
    EXPECT_EQ(128 + 6, ipu.dec.DcPred[0]);
}

TEST_F(IpuTest, AStopAfterTheLastCoefficientResumesAtTheEndCode) {
    // A non-intra block with all 64 coefficients (the first "1s", 62 of "11s", an escape at
    // bit 224), its end of block at bit 248: fed two quadwords, BDEC stops before the end
    // code with the index at 64. Resumed at 0 instead, "10" would read as a first code.
    BitWriter w;
    w.Value(0, 31).Bits("0101 1").Bits("1 0"); // 31 bits skipped by FB; pattern: block 5
    for (int i = 1; i < 63; i++)
        w.Bits("11 0");
    ASSERT_EQ(224u, w.BitCount());
    w.Bits("000001 000000").Value(7, 12);
    w.Bits("10").Bits("1").Value(0, 31);
    const std::vector<u128> s = w.Quadwords(3);
    auto run = [&](size_t first) {
        ipuResetAll();
        std::memset(ipu.dec.NonIntraQuantMatrix, 16, 64);
        const size_t fed = Feed(s, 0, first);
        Command(0x2001001F); // BDEC, non-intra, QSC 1, FB 31
        if (first == 2) {
            EXPECT_TRUE(Busy());
            EXPECT_EQ(64, ipu.cmd.CoefIndex);
        }
        std::vector<u16> out;
        for (size_t more = fed; more < s.size() || Busy() || OutCountNow();) {
            more += Feed(s, more, 8);
            for (u16 v : DrainAll())
                out.push_back(v);
        }
        return std::make_pair(out, VtlbRead32(EeHwAddr::IpuTop));
    };
    const auto whole = run(8), split = run(2);
    ASSERT_EQ(384u, whole.first.size());
    EXPECT_EQ(whole.first, split.first);
    EXPECT_EQ(0x80000000u, whole.second) << "the bit after the end code";
    EXPECT_EQ(whole.second, split.second);
}

// ---- savestate ----

std::vector<u8> SaveSection() {
    VmStateBuffer buffer(L"ipu test");
    SaveStateWriter writer(buffer);
    ipuFreezeState(writer);
    return std::vector<u8>(buffer.GetPtr(), buffer.GetPtr() + writer.Position());
}

void LoadSection(const std::vector<u8>& bytes) {
    VmStateBuffer buffer(static_cast<int>(bytes.size()), L"ipu test");
    std::memcpy(buffer.GetPtr(), bytes.data(), bytes.size());
    SaveStateReader reader(buffer);
    ipuFreezeState(reader);
}

TEST_F(IpuTest, SectionHasItsFixedSize) {
    EXPECT_EQ(size_t(IpuStateSectionBytes), SaveSection().size());
}

TEST_F(IpuTest, StateSavedMidOutputAndMidBlockEndsTheSame) {
    const std::vector<u128> s = LongIntraMacroblock(3);
    const BdecRun whole = RunBdec(s, 8, 8);
    for (size_t stopAfter : {size_t(2), s.size()}) { // mid-block, then mid-output
        SCOPED_TRACE(stopAfter);
        ipuResetAll();
        ipu.dec.QuantScale = 0;
        std::memset(ipu.dec.IntraQuantMatrix, 16, 64);
        size_t fed = FeedSome(s, 0, stopAfter);
        VtlbWrite32(EeHwAddr::IpuCmd, 0x2C050000);
        for (int i = 0; i < 100 && fed < stopAfter; i++) {
            fed += FeedSome(s, fed, stopAfter - fed);
            Busy();
        }
        ASSERT_TRUE(Busy());
        const std::vector<u8> saved = SaveSection();
        u8 regs[64];
        std::memcpy(regs, &eeHwRegs.bytes[EeHwAddr::IpuCmd - EeHwAddr::Base], 64);

        ipuResetAll(); // the machine goes on elsewhere before the load
        LoadSection(saved);
        std::memcpy(&eeHwRegs.bytes[EeHwAddr::IpuCmd - EeHwAddr::Base], regs, 64);
        std::vector<u16> out;
        do {
            fed += FeedSome(s, fed, 8);
            for (u16 v : DrainAll())
                out.push_back(v);
        } while (Busy() || OutCountNow());
        EXPECT_EQ(whole.out, out);
    }
}

TEST_F(IpuTest, DamagedSectionsAreRefusedAndChangeNothing) {
    struct Case {
        const char* name;
        u32 offset;
        u32 value;
    };
    const u32 bits = 288, decoder = 288 + 48 + 32 + 2 + 4, command = decoder + 3028;
    const Case cases[] = {
        {"input read index 33", 128, 33},
        {"output write index 6", 144 + 132, 6},
        {"IFC 9", bits + 36, 9},
        {"BP 128", bits + 32, 128},
        {"FP 3", bits + 40, 3},
        {"OutLeft past the state", decoder + 2944, 174},
        {"OutIndex negative", decoder + 2948, 0xFFFFFFFF},
        {"CoefIndex 70", command + 20, 70},
        {"CoefIndex 65", command + 20, 65},
    };
    ipu.bits.BP = 5;
    const std::vector<u8> good = SaveSection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bad = good;
        std::memcpy(&bad[c.offset], &c.value, 4);
        ipu.bits.BP = 5;
        EXPECT_THROW(LoadSection(bad), Exception::SaveStateLoadError);
        EXPECT_EQ(5u, ipu.bits.BP);
    }
    std::vector<u8> shortSection(good.begin(), good.end() - 1);
    EXPECT_THROW(LoadSection(shortSection), Exception::SaveStateLoadError);
    EXPECT_NO_THROW(LoadSection(good));
}

TEST_F(IpuTest, StepsOutOfRangeEndTheCommand) {
    Command(0x20000000); // BDEC waiting for input
    ASSERT_TRUE(Busy());
    ipu.cmd.Pos1 = 40;
    Feed(BitWriter().Bits("1").Quadwords());
    EXPECT_FALSE(Busy());
    EXPECT_EQ(-1, ipu.cmd.Current);
}

} // namespace

namespace {

TEST(IpuIdct, VectorFormEqualsTheScalarFormOnAnyInput) {
    std::mt19937 random(7);
    struct Range {
        int low, high;
        double density;
    };
    // Coefficients of real streams, and any 16-bit values, where the 32-bit sums wrap.
    for (const Range r :
         {Range{-2048, 2047, 0.2}, Range{-2048, 2047, 1.0}, Range{-32768, 32767, 1.0}}) {
        std::uniform_int_distribution<int> value(r.low, r.high);
        std::bernoulli_distribution present(r.density);
        for (int n = 0; n < 20000; n++) {
            alignas(16) s16 a[64], b[64];
            for (int p = 0; p < 64; p++)
                a[p] = b[p] = present(random) ? static_cast<s16>(value(random)) : 0;
            ipuIdct(a);
            ipuIdctScalar(b);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof(a)))
                << "block " << n << " of [" << r.low << ", " << r.high << "]";
        }
    }
}

} // namespace
