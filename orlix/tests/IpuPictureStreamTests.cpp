// The IPU decoding MPEG-1 and MPEG-2 streams with P and B pictures as a guest decoder
// drives it (VDEC for the macroblock headers and motion codes, FDEC for the fixed fields,
// BDEC for the blocks; the motion compensation is the guest's), against the host's ffmpeg
// decoding the same stream. Every picture is predicted from the guest's own pictures.

#include "IpuPictureDecoder.h"
#include "IpuTestSupport.h"

#include <cstdio>

namespace {

using namespace IpuMpeg;

struct InterCase {
    const char* name;
    const char* options;
    bool mpeg1;
    int frames;
    bool fieldModes = false; // field motion and field DCT must both appear
};

// Each picture's place in display order, by its place in the stream: an I or P picture is
// shown when the next one arrives, a B picture at once.
std::vector<size_t> DisplayOrder(const Stream& st) {
    std::vector<size_t> order(st.pictures.size());
    size_t shown = 0;
    ptrdiff_t held = -1;
    for (size_t n = 0; n < st.pictures.size(); n++) {
        if (st.pictures[n].type == 3) {
            order[n] = shown++;
            continue;
        }
        if (held >= 0) order[size_t(held)] = shown++;
        held = ptrdiff_t(n);
    }
    if (held >= 0) order[size_t(held)] = shown++;
    return order;
}

// ffmpeg's picture `shown` (display order) at a visible sample of plane c.
u8 Reference(const Stream& st, const std::vector<u8>& reference, size_t shown, int c, u32 x,
             u32 y) {
    const size_t frameBytes = size_t(st.width) * st.height * 3 / 2;
    const u8* plane = reference.data() + shown * frameBytes +
                      (c == 0 ? 0 : st.width * st.height * (c == 1 ? 4 : 5) / 4);
    return plane[size_t(y) * (c ? st.width / 2 : st.width) + x];
}

// Per plane over the stream's P and B pictures (`predicted`) and its I pictures.
struct StreamStats {
    PlaneStats predicted[3], intra[3];
};

StreamStats Compare(const Stream& st, const std::vector<Frame>& shown,
                    const std::vector<u8>& reference) {
    const std::vector<size_t> order = DisplayOrder(st);
    StreamStats stats;
    for (size_t n = 0; n < st.pictures.size(); n++) {
        const Frame& f = shown[order[n]];
        PlaneStats* into = st.pictures[n].type == 1 ? stats.intra : stats.predicted;
        for (int c = 0; c < 3; c++) {
            const u32 w = c ? st.width / 2 : st.width, h = c ? st.height / 2 : st.height;
            for (u32 y = 0; y < h; y++)
                for (u32 x = 0; x < w; x++)
                    into[c].Add(f.plane[c][size_t(y) * f.Width(c) + x],
                                Reference(st, reference, order[n], c, x, y));
        }
    }
    return stats;
}

class IpuInterPictureTest : public IpuTest, public testing::WithParamInterface<InterCase> {};

TEST_P(IpuInterPictureTest, PicturesMatchFfmpeg) {
    const InterCase& c = GetParam();
    std::vector<u8> stream, reference;
    ASSERT_TRUE(MakeStream(c.options, c.mpeg1, c.frames, stream, reference));
    const Stream st = Parse(stream, c.mpeg1);
    ASSERT_EQ(size_t(c.frames), st.pictures.size());
    ASSERT_EQ(size_t(st.width) * st.height * 3 / 2 * c.frames, reference.size());
    size_t types[4] = {};
    for (const Picture& p : st.pictures)
        types[p.type & 3]++;
    ASSERT_GT(types[2], 0u) << "P pictures";
    ASSERT_GT(types[3], 0u) << "B pictures";

    PictureDecoder decoder;
    const std::vector<Frame> shown = decoder.DecodeAll(stream, st);
    ASSERT_EQ("", decoder.error);
    ASSERT_EQ(size_t(c.frames), shown.size());
    EXPECT_GT(decoder.coded, 0u);
    if (st.width >= 320) {
        EXPECT_GT(decoder.skipped, 0u); // the small pictures skip none
    }
    EXPECT_GT(decoder.bidirectional, 0u);
    if (c.fieldModes) {
        EXPECT_GT(decoder.fieldMotion, 0u);
        EXPECT_GT(decoder.fieldDct, 0u);
    }
    std::printf("%s: macroblocks intra %zu, coded %zu, predicted only %zu, skipped %zu, "
                "field motion %zu, field DCT %zu, bidirectional %zu\n",
                c.name, decoder.intra, decoder.coded, decoder.predictedOnly, decoder.skipped,
                decoder.fieldMotion, decoder.fieldDct, decoder.bidirectional);

    {
        // Every block of every picture again with each coefficient code read on its own:
        // the same pictures, bit for bit.
        ScopedStepwiseCoefficients stepwise;
        PictureDecoder again;
        const std::vector<Frame> same = again.DecodeAll(stream, st);
        ASSERT_EQ(shown.size(), same.size());
        for (size_t n = 0; n < shown.size(); n++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(shown[n].plane[c], same[n].plane[c])
                    << "picture " << n << " plane " << c;
    }

    const StreamStats stats = Compare(st, shown, reference);
    for (int plane = 0; plane < 3; plane++) {
        SCOPED_TRACE(testing::Message() << "plane " << plane);
        const PlaneStats& i = stats.intra[plane];
        const PlaneStats& p = stats.predicted[plane];
        std::printf("%s plane %d: I max %d PSNR %.1f; P/B max %d PSNR %.1f, %.3f%% off by 2+\n",
                    c.name, plane, i.maxDiff, i.Psnr(), p.maxDiff, p.Psnr(),
                    100.0 * p.offBy2 / p.samples);
        EXPECT_LE(i.maxDiff, 3);
        EXPECT_GE(i.Psnr(), 50.0);
        EXPECT_LE(p.maxDiff, 8);
        EXPECT_GE(p.Psnr(), 40.0);
    }

    // Predicted from ffmpeg's own reference pictures, no error of earlier pictures is carried
    // into a picture: what is left is the block decoding's and the IDCT's own, held to the
    // bounds of the intra pictures.
    const std::vector<size_t> order = DisplayOrder(st);
    PictureDecoder fromReference;
    fromReference.substituteReference = [&](size_t n, Frame& f) {
        for (int c = 0; c < 3; c++)
            for (u32 y = 0; y < (c ? st.height / 2 : st.height); y++)
                for (u32 x = 0; x < (c ? st.width / 2 : st.width); x++)
                    f.plane[c][size_t(y) * f.Width(c) + x] =
                        Reference(st, reference, order[n], c, x, y);
    };
    const std::vector<Frame> alone = fromReference.DecodeAll(stream, st);
    ASSERT_EQ("", fromReference.error);
    const StreamStats aloneStats = Compare(st, alone, reference);
    for (int plane = 0; plane < 3; plane++) {
        SCOPED_TRACE(testing::Message() << "from ffmpeg's references, plane " << plane);
        const PlaneStats& p = aloneStats.predicted[plane];
        std::printf("%s plane %d from ffmpeg's references: P/B max %d PSNR %.1f, %.3f%% off by "
                    "2+\n",
                    c.name, plane, p.maxDiff, p.Psnr(), 100.0 * p.offBy2 / p.samples);
        if (c.mpeg1) {
            // The IPU dequantises an MPEG-1 non-intra table code by the MPEG-2 formula,
            // without the oddification an MPEG-1 decoder applies: a few levels apart.
            EXPECT_LE(p.maxDiff, 8);
            EXPECT_GE(p.Psnr(), 45.0);
        } else {
            EXPECT_LE(p.maxDiff, 3);
            EXPECT_LT(p.offBy2, p.samples / 1000 + 1);
            EXPECT_GE(p.Psnr(), 50.0);
        }
    }

    // Fed one quadword per resume, every picture is the same.
    PictureDecoder slow(1);
    const std::vector<Frame> again = slow.DecodeAll(stream, st);
    ASSERT_EQ("", slow.error);
    ASSERT_EQ(shown.size(), again.size());
    for (size_t n = 0; n < shown.size(); n++)
        for (int plane = 0; plane < 3; plane++)
            ASSERT_EQ(shown[n].plane[plane], again[n].plane[plane]) << n << " " << plane;
}

const InterCase InterCases[] = {
    {"gop5", "-f lavfi -i testsrc2=size=64x64:rate=25 -g 5 -bf 2 -q:v 4", false, 8},
    {"qvga", "-f lavfi -i testsrc2=size=320x240:rate=10 -g 9 -bf 2 -q:v 3", false, 9},
    // Fields of two moments woven into each frame: field motion and field DCT pay.
    {"interlaced",
     "-f lavfi -i testsrc2=size=64x64:rate=50 -vf interlace -g 6 -bf 2 -q:v 4 "
     "-flags +ildct+ilme",
     false, 8},
    {"interlaced_qvga",
     "-f lavfi -i testsrc2=size=320x240:rate=50 -vf interlace -g 6 -bf 2 -q:v 5 "
     "-flags +ildct+ilme -alternate_scan 1",
     false, 6, true},
    {"non_linear",
     "-f lavfi -i testsrc=size=64x64:rate=25 -g 5 -bf 1 -q:v 8 -qmax 28 -non_linear_quant 1",
     false, 7},
    {"rate_controlled",
     "-f lavfi -i testsrc2=size=320x240:rate=25 -g 6 -bf 2 -b:v 1M -lumi_mask 0.3 -p_mask 0.3",
     false, 7},
    {"mpeg1", "-f lavfi -i testsrc2=size=64x64:rate=25 -g 5 -bf 2 -q:v 4", true, 8},
    {"mpeg1_qvga", "-f lavfi -i testsrc=size=320x240:rate=25 -g 6 -bf 2 -q:v 3", true, 6},
};

INSTANTIATE_TEST_SUITE_P(Streams, IpuInterPictureTest, testing::ValuesIn(InterCases),
                         [](const testing::TestParamInfo<InterCase>& i) { return i.param.name; });

} // namespace
