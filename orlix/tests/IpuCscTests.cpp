// The IPU's colour conversion: the fixed-point conversion and its thresholds, the vector
// form against the per-pixel one, the BT.601 video-range formula as an outside check, and
// the CSC and PACK commands driven through the register page and the FIFO ports.

#include "IpuTestSupport.h"

#include "CapturedConsole.h"
#include "IpuCsc.h"

#include <cmath>
#include <iterator>
#include <random>

namespace {

using IpuMpeg::GuestDecoder;

void FillMacroblock(u8 y, u8 cb, u8 cr) {
    std::memset(ipu.dec.Mb8.Y, y, 256);
    std::memset(ipu.dec.Mb8.Cb, cb, 64);
    std::memset(ipu.dec.Mb8.Cr, cr, 64);
}

struct ConversionCase {
    u8 y, cb, cr, th0, th1;
    u8 rgba[4];
    u16 rgb16;
};

const ConversionCase ConversionCases[] = {
    {16, 128, 128, 0, 0, {0, 0, 0, 0x80}, 0x0000},        // black
    {235, 128, 128, 0, 0, {255, 255, 255, 0x80}, 0x7FFF}, // white: (509 + 1) >> 1
    {0, 128, 128, 0, 0, {0, 0, 0, 0x80}, 0x0000},         // Y below 16 counts as 16
    {128, 128, 255, 0, 0, {255, 27, 130, 0x80}, 0x407F},
    {23, 128, 128, 0x10, 0x40, {0, 0, 0, 0}, 0x0000},     // (8, 8, 8) below TH0: cleared
    {23, 128, 143, 0x10, 0x40, {32, 0, 8, 0x40}, 0x8404}, // one channel above TH0
    {23, 128, 163, 0x10, 0x40, {64, 0, 8, 0x80}, 0x0408}, // one channel at TH1
    {23, 128, 128, 0, 0x40, {8, 8, 8, 0x40}, 0x8421},     // TH1 alone never clears
    {71, 128, 128, 0, 0x40, {64, 64, 64, 0x80}, 0x2108},
};

TEST(IpuCscConversion, EdgesAndThresholds) {
    for (const ConversionCase& c : ConversionCases) {
        SCOPED_TRACE(testing::Message() << "Y " << int(c.y) << " Cb " << int(c.cb) << " Cr "
                                        << int(c.cr) << " TH " << int(c.th0) << "/" << int(c.th1));
        ipu.threshold[0] = c.th0;
        ipu.threshold[1] = c.th1;
        for (void (*convert)() : {ipuYcbcrToRgb32, ipuYcbcrToRgb32Scalar}) {
            FillMacroblock(c.y, c.cb, c.cr);
            convert();
            ipuRgb32ToRgb16();
            for (int i = 0; i < 256; i++) {
                ASSERT_EQ(0, std::memcmp(c.rgba, ipu.dec.Rgb32[i], 4))
                    << "pixel " << i << ": " << int(ipu.dec.Rgb32[i][0]) << ","
                    << int(ipu.dec.Rgb32[i][1]) << "," << int(ipu.dec.Rgb32[i][2]) << ","
                    << int(ipu.dec.Rgb32[i][3]);
                ASSERT_EQ(c.rgb16, ipu.dec.Rgb16[i]) << "pixel " << i;
            }
        }
    }
    ipu.threshold[0] = ipu.threshold[1] = 0;
}

// Every chroma sample serves a 2 x 2 block of luminance; random macroblocks with random
// thresholds, plus the extremes of every input.
TEST(IpuCscConversion, VectorFormEqualsThePerPixelForm) {
    std::mt19937 rng(35);
    for (int n = 0; n < 4000; n++) {
        u8* mb = ipu.dec.Mb8.Y;
        for (int i = 0; i < 384; i++) {
            const u32 r = rng();
            mb[i] = (n & 3) == 0 ? static_cast<u8>(r & 1 ? 255 : 0) : static_cast<u8>(r);
        }
        ipu.threshold[0] = n & 4 ? static_cast<u8>(rng() & 0x3F) : 0;
        ipu.threshold[1] = n & 8 ? static_cast<u8>(rng()) : 0;
        ipuYcbcrToRgb32Scalar();
        u8 expected[256][4];
        std::memcpy(expected, ipu.dec.Rgb32, sizeof(expected));
        std::memset(ipu.dec.Rgb32, 0xCD, sizeof(ipu.dec.Rgb32));
        ipuYcbcrToRgb32();
        ASSERT_EQ(0, std::memcmp(expected, ipu.dec.Rgb32, sizeof(expected))) << "macroblock " << n;
        // RGB16 against its definition.
        ipuRgb32ToRgb16();
        for (int i = 0; i < 256; i++) {
            const u8* p = expected[i];
            const u16 want =
                (p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10 | (p[3] == 0x40 ? 0x8000 : 0);
            ASSERT_EQ(want, ipu.dec.Rgb16[i]) << "macroblock " << n << " pixel " << i;
        }
    }
    ipu.threshold[0] = ipu.threshold[1] = 0;
}

// RGB16 of any RGB32 bytes, alpha values next to 0x40 included, against its definition.
TEST(IpuCscConversion, Rgb16OfAnyBytes) {
    std::mt19937 rng(76);
    const u8 alphas[] = {0x40, 0x00, 0x80, 0xC0, 0x41, 0x3F, 0xFF};
    for (int n = 0; n < 200; n++) {
        for (auto& p : ipu.dec.Rgb32) {
            const u32 r = rng();
            std::memcpy(p, &r, 4);
            if (r & 0x100) p[3] = alphas[(r >> 12) % std::size(alphas)];
        }
        ipuRgb32ToRgb16();
        for (int i = 0; i < 256; i++) {
            const u8* p = ipu.dec.Rgb32[i];
            const u16 want =
                (p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10 | (p[3] == 0x40 ? 0x8000 : 0);
            ASSERT_EQ(want, ipu.dec.Rgb16[i]) << "round " << n << " pixel " << i;
        }
    }
}

// ITU-R BT.601 video range in doubles, clamped to the byte range.
void Bt601(double y, double cb, double cr, double out[3]) {
    y = 1.164383 * (y - 16);
    cb -= 128;
    cr -= 128;
    out[0] = y + 1.596027 * cr;
    out[1] = y - 0.391762 * cb - 0.812968 * cr;
    out[2] = y + 2.017232 * cb;
    for (int k = 0; k < 3; k++)
        out[k] = std::min(std::max(out[k], 0.0), 255.0);
}

TEST(IpuCscConversion, WithinOneAndAHalfOfBt601) {
    double worst = 0;
    for (int y = 16; y <= 235; y += 3)
        for (int cb = 16; cb <= 240; cb += 4)
            for (int cr = 16; cr <= 240; cr += 4) {
                FillMacroblock(static_cast<u8>(y), static_cast<u8>(cb), static_cast<u8>(cr));
                ipuYcbcrToRgb32();
                double want[3];
                Bt601(y, cb, cr, want);
                for (int k = 0; k < 3; k++) {
                    const double d = std::abs(ipu.dec.Rgb32[0][k] - want[k]);
                    worst = std::max(worst, d);
                    ASSERT_LE(d, 1.5)
                        << "Y " << y << " Cb " << cb << " Cr " << cr << " channel " << k;
                }
            }
    RecordProperty("worst", std::to_string(worst));
}

// ---- the commands through the register page and the FIFO ports ----

class IpuCscCommandTest : public IpuTest {
protected:
    void SetUp() override { IpuTest::SetUp(); }

    // `count` macroblocks of random samples, as the stream (48 quadwords each).
    static std::vector<u128> RandomMacroblocks(int count, u32 seed) {
        std::mt19937 rng(seed);
        std::vector<u128> q(count * 24 + 2);
        u8* b = reinterpret_cast<u8*>(q.data());
        for (int i = 0; i < count * 384; i++)
            b[i] = static_cast<u8>(rng());
        std::memset(b + count * 384, 0, 32);
        return q;
    }

    // What CSC must output for the macroblock at `mb` of the stream.
    static std::vector<u128> Expected(const std::vector<u128>& s, int mb, bool rgb16) {
        std::memcpy(&ipu.dec.Mb8, reinterpret_cast<const u8*>(s.data()) + mb * 384, 384);
        ipuYcbcrToRgb32Scalar();
        ipuRgb32ToRgb16();
        const u128* from = rgb16 ? reinterpret_cast<const u128*>(ipu.dec.Rgb16)
                                 : reinterpret_cast<const u128*>(ipu.dec.Rgb32);
        return std::vector<u128>(from, from + (rgb16 ? 32 : 64));
    }

    static bool Same(const std::vector<u128>& a, const std::vector<u128>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 16) == 0;
    }
};

// MBC 2: 96 reads, 128 quadwords out, the same output however the input and output come
// and go; the stop after 40 written quadwords resumes with the 41st.
TEST_F(IpuCscCommandTest, CscOutputIsUnbrokenAcrossStops) {
    for (bool rgb16 : {false, true}) {
        for (size_t perStep : {size_t(1), size_t(3), size_t(8)}) {
            SCOPED_TRACE(testing::Message() << "RGB16 " << rgb16 << " fed " << perStep);
            const std::vector<u128> s = RandomMacroblocks(2, 7 + perStep);
            std::vector<u128> want = Expected(s, 0, rgb16), second = Expected(s, 1, rgb16);
            want.insert(want.end(), second.begin(), second.end());
            Command(0);
            ClearInterrupt();
            Command(0x70000000u | (rgb16 ? 1u << 27 : 0) | 2);
            size_t fed = 0;
            std::vector<u128> out;
            bool sawStop40 = false;
            for (int steps = 0; steps < 10000 && (Busy() || OutCount()); steps++) {
                fed += Feed(s, fed, perStep);
                // Take the output one quadword at a time; with 32 taken the full FIFO
                // holds the next 8, so the command waits with 40 written.
                if (OutCount() == 8 && out.size() == 32 && ipu.cmd.Index == 0) {
                    EXPECT_EQ(40, ipu.cmd.Pos1);
                    sawStop40 = true;
                }
                if (OutCount()) out.push_back(Pop());
            }
            EXPECT_EQ(!rgb16, sawStop40);
            EXPECT_FALSE(Busy());
            EXPECT_TRUE(InterruptRaised());
            EXPECT_TRUE(Same(want, out)) << out.size() << " quadwords";
        }
    }
}

TEST_F(IpuCscCommandTest, CscWithMbcZeroEndsAtOnce) {
    ClearInterrupt();
    Command(0x70000000u);
    EXPECT_FALSE(Busy());
    EXPECT_TRUE(InterruptRaised());
    EXPECT_EQ(0u, OutCount());
}

// PACK reads 8 words a macroblock (the RGB16 output shows each one taking the next four
// quadwords); OFM 0 sends 8 zero quadwords, OFM 1 the RGB16 of the
// whole Mb8 (its rows past the first four keep what they held) and says once per command
// that the VQ form is missing.
TEST_F(IpuCscCommandTest, PackSizesAndTheVqMessage) {
    for (bool rgb16 : {false, true}) {
        SCOPED_TRACE(rgb16);
        const int mbc = 3;
        const std::vector<u128> s = RandomMacroblocks(1, 99); // 24 quadwords, 4 per macroblock
        u8 held[384];
        for (int i = 0; i < 384; i++)
            held[i] = static_cast<u8>(i * 7);
        std::memcpy(&ipu.dec.Mb8, held, 384);
        CapturedConsole console;
        Command(0);
        Command(0x80000000u | (rgb16 ? 1u << 27 : 0) | mbc);
        size_t fed = 0;
        std::vector<u128> out;
        for (int steps = 0; steps < 10000 && (Busy() || OutCount()); steps++) {
            fed += Feed(s, fed, 1);
            if (OutCount()) out.push_back(Pop());
        }
        EXPECT_FALSE(Busy());
        ASSERT_EQ(size_t((rgb16 ? 32 : 8) * mbc), out.size());
        for (int mb = 0; mb < mbc; mb++) {
            std::vector<u128> want(8, u128{});
            if (rgb16) {
                std::memcpy(held, reinterpret_cast<const u8*>(s.data()) + mb * 64, 64);
                std::memcpy(&ipu.dec.Mb8, held, 384);
                ipuYcbcrToRgb32Scalar();
                ipuRgb32ToRgb16();
                const u128* r = reinterpret_cast<const u128*>(ipu.dec.Rgb16);
                want.assign(r, r + 32);
            }
            const std::vector<u128> got(out.begin() + mb * want.size(),
                                        out.begin() + (mb + 1) * want.size());
            EXPECT_TRUE(Same(want, got)) << "macroblock " << mb;
        }
        const std::vector<wxString> lines = console.Lines();
        const size_t messages =
            std::count(lines.begin(), lines.end(), wxString("IPU: VQ not implemented"));
        EXPECT_EQ(rgb16 ? 1u : 0u, messages);
        if (rgb16) {
            EXPECT_TRUE(console.AllErrors());
        }
    }
}

// A loaded state whose steps point outside the command's buffers ends it unwritten.
TEST_F(IpuCscCommandTest, StepsOutsideTheCommandEndIt) {
    const s32 bad[][3] = {{0, 49, 0}, {0, 0, 65}, {-1, 0, 0}, {0, -1, 0}};
    for (const auto& b : bad) {
        Command(0x70000002u);
        ipu.cmd.Index = b[0];
        ipu.cmd.Pos0 = b[1];
        ipu.cmd.Pos1 = b[2];
        ClearInterrupt();
        ipuResumeCommand();
        EXPECT_FALSE(Busy());
        EXPECT_EQ(0u, OutCount());
    }
}

} // namespace
