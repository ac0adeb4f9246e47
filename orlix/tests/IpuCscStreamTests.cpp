// IDEC's colour output on whole MPEG intra pictures made by the host's ffmpeg: each
// macroblock's RGB equals what the CSC command makes of BDEC's samples of the same
// macroblock, and the picture matches ffmpeg's own decode converted by the BT.601 formula.

#include "IpuTestSupport.h"

#include "HostTools.h"
#include "IpuCsc.h"
#include "IpuMpegStream.h"

#include <cmath>

namespace {

using namespace IpuMpeg;

// One encoded stream and one output setting: ofm picks RGB16 over RGB32, sgn flips the top bit of
// each colour, and th0 and th1 are the alpha thresholds. The name becomes the test's suffix.
struct ColourCase {
    const char* name;
    const char* options;
    bool mpeg1;
    bool ofm, sgn;
    u8 th0, th1;
};

class IpuIdecColourTest : public IpuTest, public testing::WithParamInterface<ColourCase> {};

// Decodes each slice twice, once by IDEC straight to RGB and once by BDEC to samples that the CSC
// command then converts, and wants the same quadwords from both. Cases with default output
// settings are also measured against ffmpeg's frames.
TEST_P(IpuIdecColourTest, IdecEqualsCscOfBdecAndFfmpeg) {
    const ColourCase& c = GetParam();
    std::vector<u8> stream, frames;
    ASSERT_TRUE(MakeIntraStream(c.options, c.mpeg1, 2, stream, frames));
    const Stream st = Parse(stream, c.mpeg1);
    ASSERT_EQ(2u, st.pictures.size());
    const u32 mbw = (st.width + 15) / 16;
    // Planar 4:2:0: a full luminance plane and two quarter-size chroma planes, so 64x64 takes 4096
    // + 1024 + 1024 = 6144 bytes.
    const size_t frameBytes = st.width * st.height * 3 / 2;
    ASSERT_EQ(frameBytes * 2, frames.size());
    const bool plain = !c.ofm && !c.sgn && !c.th0 && !c.th1;
    // Quadwords per macroblock: 256 pixels of 2 bytes make 32, of 4 bytes make 64.
    const size_t perMb = c.ofm ? 32 : 64;

    GuestDecoder guest;
    guest.idecFlags = (c.sgn ? 1u << 25 : 0) | (c.ofm ? 1u << 27 : 0);
    // TH0 goes in the low byte and TH1 from bit 16, so 0x30 and 0x90 give 0x90900030.
    Command(0x90000000u | c.th0 | c.th1 << 16);

    int maxDiff = 0;
    double squares = 0;
    size_t samples = 0, macroblocks = 0;
    for (size_t n = 0; n < st.pictures.size(); n++) {
        const Picture& p = st.pictures[n];
        guest.LoadMatrix(p);
        for (const auto& slice : p.slices) {
            const std::vector<u128> s = SliceQuadwords(stream, slice);
            const GuestDecoder::Slice idec = guest.IdecSlice(p, s, 8);
            const GuestDecoder::Slice bdec = guest.BdecSlice(p, s, 8);
            ASSERT_TRUE(idec.ended && bdec.ended);
            const size_t count = idec.mb8.size();
            ASSERT_EQ(count, bdec.mb8.size());
            ASSERT_EQ(count * perMb, idec.out.size());

            // The CSC command over BDEC's samples of the whole slice.
            std::vector<u128> samplesIn(count * 24 + 2, u128{});
            // A macroblock is 256 Y, 64 Cb and 64 Cr bytes, 384 in all or 24 quadwords; two zero
            // quadwords trail the last one.
            for (size_t i = 0; i < count; i++)
                std::memcpy(reinterpret_cast<u8*>(samplesIn.data()) + i * 384, bdec.mb8[i].data(),
                            384);
            Command(0);
            size_t fed = 0;
            std::vector<u128> csc;
            // The macroblock count sits in the command's low bits. No sign flag is passed here, so
            // the test applies the flip itself below.
            ASSERT_TRUE(
                guest.RunCommand(0x70000000u | (c.ofm ? 1u << 27 : 0) | static_cast<u32>(count),
                                 samplesIn, fed, 8, &csc));
            ASSERT_EQ(idec.out.size(), csc.size());
            // The sign flip turns the top bit of R, G and B: bit 4 of each RGB16 field.
            const u32 flip = c.sgn ? (c.ofm ? 0x42104210u : 0x808080u) : 0;
            // The mask leaves alpha out (the top byte, or bit 15 of each RGB16 pixel), so alpha
            // must match as it is.
            for (size_t i = 0; i < csc.size(); i++)
                for (int w = 0; w < 4; w++)
                    ASSERT_EQ(csc[i]._u32[w] ^ flip, idec.out[i]._u32[w])
                        << "macroblock " << i / perMb << " quadword " << i % perMb;

            if (!plain) continue;
            // The fourth byte of an MPEG slice start code is the slice's row counted from 1, so 00
            // 00 01 01 is row 0.
            const u32 row = stream[slice.first + 3] - 1;
            const u8* f = frames.data() + n * frameBytes;
            const u8* cbPlane = f + st.width * st.height;
            const u8* crPlane = cbPlane + st.width * st.height / 4;
            for (size_t i = 0; i < count; i++) {
                // A slice may run past the right edge: with 20 columns and firstColumn 0,
                // macroblock 25 lands in column 5 of the next row.
                const u32 mbx = (idec.firstColumn + i) % mbw;
                const u32 mby = row + (idec.firstColumn + i) / mbw;
                const u8* rgb = reinterpret_cast<const u8*>(&idec.out[i * 64]);
                for (u32 y = 0; y < 16; y++)
                    for (u32 x = 0; x < 16; x++) {
                        const u32 px = mbx * 16 + x, py = mby * 16 + y;
                        const double Y = f[py * st.width + px];
                        // Each chroma sample is repeated over its 2 x 2 pixels, with no
                        // interpolation: at width 64, pixel (5, 3) reads sample 1 * 32 + 2 = 34.
                        const double cb = cbPlane[(py / 2) * (st.width / 2) + px / 2] - 128.0;
                        const double cr = crPlane[(py / 2) * (st.width / 2) + px / 2] - 128.0;
                        const double yy = 1.164383 * (Y - 16);
                        const double want[3] = {yy + 1.596027 * cr,
                                                yy - 0.391762 * cb - 0.812968 * cr,
                                                yy + 2.017232 * cb};
                        for (int k = 0; k < 3; k++) {
                            const double w = std::min(std::max(want[k], 0.0), 255.0);
                            // RGB32 pixels lie in raster order within the macroblock, 4 bytes
                            // each; k stops at 2, so alpha is not compared.
                            const double d = std::abs(rgb[(y * 16 + x) * 4 + k] - w);
                            maxDiff = std::max(maxDiff, static_cast<int>(std::lround(d)));
                            squares += d * d;
                            samples++;
                        }
                    }
            }
            macroblocks += count;
        }
    }
    if (plain) {
        // Shows that the slices covered both pictures in full: 320x240 gives 2 * 20 * 15 = 600
        // macroblocks.
        EXPECT_EQ(2u * mbw * ((st.height + 15) / 16), macroblocks);
        EXPECT_LE(maxDiff, 10);
        // PSNR over all colour samples: 42 dB allows a mean squared error of about 4.1, or roughly
        // 2 levels. An exact match divides by zero, and the resulting infinity passes.
        EXPECT_GE(10 * std::log10(255.0 * 255.0 * samples / squares), 42.0);
    }
}

// Only the first three cases are plain and reach the ffmpeg comparison; the others change the
// output format, sign or thresholds and rest on IDEC against CSC alone.
const ColourCase ColourCases[] = {
    {"q2_rgb32", "-f lavfi -i testsrc=size=64x64:rate=25 -q:v 2", false, false, false, 0, 0},
    {"qvga_rgb32", "-f lavfi -i testsrc2=size=320x240:rate=25 -q:v 4", false, false, false, 0, 0},
    {"mpeg1_rgb32", "-f lavfi -i testsrc2=size=64x64:rate=25 -q:v 4", true, false, false, 0, 0},
    {"qvga_rgb16", "-f lavfi -i testsrc2=size=320x240:rate=25 -q:v 4", false, true, false, 0, 0},
    {"sgn_rgb32", "-f lavfi -i testsrc2=size=64x64:rate=25 -q:v 3", false, false, true, 0, 0},
    {"sgn_rgb16", "-f lavfi -i testsrc2=size=64x64:rate=25 -q:v 3", false, true, true, 0, 0},
    {"thresholds", "-f lavfi -i testsrc=size=64x64:rate=25 -q:v 3", false, false, false, 0x30,
     0x90},
    {"threshold_rgb16", "-f lavfi -i testsrc=size=64x64:rate=25 -q:v 3", false, true, true, 0,
     0x90},
};

// googletest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, IpuIdecColourTest, testing::ValuesIn(ColourCases),
                         [](const testing::TestParamInfo<ColourCase>& i) { return i.param.name; });

} // namespace
