// The IPU decoding whole MPEG-1 and MPEG-2 intra pictures as a guest decoder drives it,
// against the host's ffmpeg: the streams are made at test time, the headers are parsed here,
// and each slice is decoded once by IDEC and once macroblock by macroblock with BDEC.

#include "IpuTestSupport.h"

#include "HostTools.h"
#include "IpuMpegStream.h"

#include <functional>

namespace {

// Each case yields a three-picture stream and ffmpeg's decoded frames. Every slice passes through
// the guest decoder's IDEC and BDEC paths, whose samples must agree exactly with each other, with
// a one-quadword feed and with stepwise coefficient reading. Only then are the IDEC samples placed
// in the picture and compared with ffmpeg's, with differences gathered per plane and judged once
// at the end.
struct StreamCase {
    const char* name;
    const char* options;
    bool mpeg1;
};

using namespace IpuMpeg;

class IpuFfmpegTest : public IpuTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(IpuFfmpegTest, IntraPicturesMatchFfmpeg) {
    const StreamCase& c = GetParam();
    std::vector<u8> stream, frames;
    ASSERT_TRUE(MakeIntraStream(c.options, c.mpeg1, 3, stream, frames));
    const Stream st = Parse(stream, c.mpeg1);
    ASSERT_EQ(3u, st.pictures.size());
    const u32 mbw = (st.width + 15) / 16, mbh = (st.height + 15) / 16;
    // 4:2:0 planes stored back to back: 64x64 gives 4096 + 1024 + 1024 = 6144 bytes. The size
    // check on all three pictures keeps the pointer arithmetic below inside the buffer.
    const size_t frameBytes = st.width * st.height * 3 / 2;
    ASSERT_EQ(frameBytes * 3, frames.size());

    GuestDecoder guest;
    // Kept across pictures, so the bounds at the end apply to each plane over the whole stream.
    PlaneStats stats[3];
    for (size_t n = 0; n < st.pictures.size(); n++) {
        const Picture& p = st.pictures[n];
        ASSERT_EQ(1u, p.type);
        guest.LoadMatrix(p);
        u32 decoded = 0;
        for (const auto& slice : p.slices) {
            const std::vector<u128> s = SliceQuadwords(stream, slice);
            const GuestDecoder::Slice idecSlice = guest.IdecSlice(p, s, 8);
            const GuestDecoder::Slice bdecSlice = guest.BdecSlice(p, s, 8);
            for (const GuestDecoder::Slice* r : {&idecSlice, &bdecSlice}) {
                ASSERT_TRUE(r->ended);
                EXPECT_FALSE(r->extraInfo);
                EXPECT_TRUE(r->startCode);
                // At a start code, or at the zero bytes a stream may stuff before one.
                EXPECT_TRUE(r->stopWord == 0 || (r->stopWord & 0xFFFFFF00u) == 0x100)
                    << std::hex << r->stopWord;
            }
            const std::vector<std::vector<u8>>& idec = idecSlice.mb8;
            const u32 column = idecSlice.firstColumn;
            // 64 quadwords are 1024 bytes, four for each of a macroblock's 256 pixels.
            EXPECT_EQ(idec.size() * 64, idecSlice.outQuadwords);
            // Must stop here on a mismatch, as the loop indexes both vectors with the same i.
            ASSERT_EQ(idec.size(), bdecSlice.mb8.size());
            for (size_t i = 0; i < idec.size(); i++)
                ASSERT_EQ(idec[i], bdecSlice.mb8[i]) << "macroblock " << i;
            ASSERT_EQ(idec, guest.IdecSlice(p, s, 1).mb8) << "fed one quadword per resume";
            ASSERT_EQ(bdecSlice.mb8, guest.BdecSlice(p, s, 1).mb8) << "fed one quadword per resume";
            {
                // Every block again with each code read on its own: the same samples and
                // the same colours, bit for bit.
                ScopedStepwiseCoefficients stepwise;
                const GuestDecoder::Slice again = guest.IdecSlice(p, s, 8);
                ASSERT_EQ(idec, again.mb8) << "stepwise";
                ASSERT_EQ(idecSlice.out.size(), again.out.size()) << "stepwise";
                // The raw IDEC output is compared too, at 16 bytes a quadword; the equal sizes
                // asserted first keep memcmp within both buffers.
                ASSERT_EQ(
                    0, std::memcmp(idecSlice.out.data(), again.out.data(), 16 * again.out.size()))
                    << "stepwise";
                ASSERT_EQ(bdecSlice.mb8, guest.BdecSlice(p, s, 8).mb8) << "stepwise";
            }

            // The fourth byte of the slice start code is the macroblock row counted from 1, so 00
            // 00 01 01 is row 0.
            const u32 row = stream[slice.first + 3] - 1;
            for (size_t i = 0; i < idec.size(); i++) {
                // A slice may run on into the next row: with 20 macroblocks a row and a first
                // column of 18, i = 3 lands in column 1 one row down.
                const u32 mbx = (column + i) % mbw, mby = row + (column + i) / mbw;
                ASSERT_LT(mby, mbh);
                const u8* f = frames.data() + n * frameBytes;
                for (int y = 0; y < 16; y++)
                    for (int x = 0; x < 16; x++)
                        stats[0].Add(idec[i][y * 16 + x],
                                     f[(mby * 16 + y) * st.width + mbx * 16 + x]);
                // A macroblock's samples lie as 256 Y, then 64 Cb, then 64 Cr.
                for (int plane = 1; plane < 3; plane++) {
                    // Cb starts after the luma plane and Cr a quarter plane later: at 4096 and
                    // 5120 for 64x64.
                    const u8* chroma = f + st.width * st.height * (plane == 1 ? 4 : 5) / 4;
                    for (int y = 0; y < 8; y++)
                        for (int x = 0; x < 8; x++)
                            stats[plane].Add(idec[i][256 + (plane - 1) * 64 + y * 8 + x],
                                             chroma[(mby * 8 + y) * st.width / 2 + mbx * 8 + x]);
                }
            }
            decoded += idec.size();
        }
        // The slices together must account for the whole picture, 16 macroblocks for 64x64.
        EXPECT_EQ(mbw * mbh, decoded) << "picture " << n;
    }
    for (int plane = 0; plane < 3; plane++) {
        SCOPED_TRACE(plane);
        EXPECT_LE(stats[plane].maxDiff, 3);
        // Fewer than one sample in a thousand, roughly: the 12288 luma samples of three 64x64
        // pictures allow at most 12.
        EXPECT_LT(stats[plane].offBy2, stats[plane].samples / 1000 + 1);
        EXPECT_GE(stats[plane].Psnr(), 50.0);
    }
}

// Sizes must be multiples of 16, since the comparison reads full macroblocks from ffmpeg's
// unpadded planes.
const StreamCase StreamCases[] = {
    {"q2", "-f lavfi -i testsrc=size=64x64:rate=25 -q:v 2", false},
    {"q8", "-f lavfi -i testsrc2=size=64x64:rate=25 -q:v 8", false},
    {"q20", "-f lavfi -i testsrc=size=64x64:rate=25 -q:v 20", false},
    {"qvga", "-f lavfi -i testsrc2=size=320x240:rate=25 -q:v 4", false},
    {"lumi_mask", "-f lavfi -i testsrc2=size=320x240:rate=25 -b:v 2M -lumi_mask 0.3", false},
    {"intra_vlc", "-f lavfi -i testsrc2=size=64x64:rate=25 -q:v 3 -intra_vlc 1", false},
    {"alternate_ildct",
     "-f lavfi -i testsrc2=size=64x64:rate=25 -q:v 3 -alternate_scan 1 -flags +ildct", false},
    {"dc9", "-f lavfi -i testsrc=size=64x64:rate=25 -q:v 3 -dc 9", false},
    {"dc10", "-f lavfi -i testsrc=size=64x64:rate=25 -q:v 3 -dc 10", false},
    {"non_linear", "-f lavfi -i testsrc2=size=64x64:rate=25 -q:v 6 -qmax 28 -non_linear_quant 1",
     false},
    {"mpeg1", "-f lavfi -i testsrc2=size=64x64:rate=25 -q:v 4", true},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, IpuFfmpegTest, testing::ValuesIn(StreamCases),
                         [](const testing::TestParamInfo<StreamCase>& i) { return i.param.name; });

} // namespace
