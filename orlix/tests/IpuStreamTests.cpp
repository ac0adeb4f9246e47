// The IPU decoding whole MPEG-1 and MPEG-2 intra pictures as a guest decoder drives it,
// against the host's ffmpeg: the streams are made at test time, the headers are parsed here,
// and each slice is decoded once by IDEC and once macroblock by macroblock with BDEC.

#include "IpuTestSupport.h"

#include "HostTools.h"

#include <cmath>
#include <functional>

namespace {

const u8 DefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
const u8 Zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const u8 Alternate[64] = {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                          41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                          51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                          53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

struct BitReader {
    const u8* data;
    size_t size;
    size_t bit = 0;
    u32 Get(u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; i++, bit++) {
            const size_t byte = bit >> 3;
            v = v << 1 | (byte < size ? (data[byte] >> (7 - (bit & 7))) & 1 : 0);
        }
        return v;
    }
};

struct Picture {
    u32 type = 0;
    u32 ctrl = 0; // IPU_CTRL bits for the picture
    bool framePredFrameDct = true;
    u8 intraMatrix[64]; // natural order
    std::vector<std::pair<size_t, size_t>> slices; // [start code, next start code)
};

struct Stream {
    u32 width = 0, height = 0;
    std::vector<Picture> pictures;
};

size_t NextStartCode(const std::vector<u8>& s, size_t from) {
    for (size_t i = from; i + 3 < s.size(); i++)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) return i;
    return s.size();
}

Stream Parse(const std::vector<u8>& s, bool mpeg1) {
    Stream st;
    u8 matrix[64];
    std::memcpy(matrix, DefaultIntraMatrix, 64);
    for (size_t at = NextStartCode(s, 0); at < s.size();) {
        const size_t next = NextStartCode(s, at + 4);
        const u8 code = s[at + 3];
        BitReader r{s.data() + at + 4, next - at - 4};
        if (code == 0xB3) {
            st.width = r.Get(12);
            st.height = r.Get(12);
            r.Get(4 + 4 + 18 + 1 + 10 + 1);
            std::memcpy(matrix, DefaultIntraMatrix, 64);
            if (r.Get(1))
                for (int i = 0; i < 64; i++) matrix[Zigzag[i]] = static_cast<u8>(r.Get(8));
        } else if (code == 0x00) {
            Picture p;
            r.Get(10);
            p.type = r.Get(3);
            p.ctrl = (p.type << 24) | (mpeg1 ? 1u << 23 : 0);
            std::memcpy(p.intraMatrix, matrix, 64);
            st.pictures.push_back(p);
        } else if (code == 0xB5 && !st.pictures.empty()) {
            Picture& p = st.pictures.back();
            if (r.Get(4) == 8) {
                r.Get(16);
                const u32 idp = r.Get(2);
                r.Get(2 + 1); // structure, top field first
                p.framePredFrameDct = r.Get(1);
                r.Get(1);
                const u32 qst = r.Get(1), ivf = r.Get(1), as = r.Get(1);
                p.ctrl |= idp << 16 | as << 20 | ivf << 21 | qst << 22;
            }
        } else if (code >= 1 && code <= 0xAF && !st.pictures.empty()) {
            st.pictures.back().slices.push_back({at, next});
        }
        at = next;
    }
    return st;
}

// The slice's bytes after its start code, up to and with the next start code, in quadwords.
std::vector<u128> SliceQuadwords(const std::vector<u8>& s, std::pair<size_t, size_t> slice) {
    std::vector<u8> bytes(s.begin() + slice.first + 4,
                          s.begin() + std::min(slice.second + 4, s.size()));
    bytes.resize((bytes.size() + 15) / 16 * 16 + 32, 0);
    std::vector<u128> q(bytes.size() / 16);
    std::memcpy(q.data(), bytes.data(), bytes.size());
    return q;
}

class IpuStreamTest : public IpuTest {
protected:
    static inline std::vector<std::vector<u8>> recorded;
    static void Record() {
        const u8* p = reinterpret_cast<const u8*>(&ipu.dec.Mb8);
        recorded.emplace_back(p, p + sizeof(ipu.dec.Mb8));
        ipu.dec.OutIndex = 72;
        ipu.dec.OutLeft = 64;
    }

    // Feeds the stream `perStep` quadwords per resume and drains the output until the
    // command has ended. Returns the output quadwords.
    size_t RunCommand(u32 word, const std::vector<u128>& s, size_t& fed, size_t perStep,
                      std::vector<u128>* out) {
        Command(word);
        size_t steps = 0;
        for (;;) {
            fed += FeedSome(s, fed, perStep);
            while (OutCountNow()) {
                const u128 q = Pop();
                if (out) out->push_back(q);
            }
            if (!Busy() && !OutCountNow()) break;
            if (++steps > 100000) {
                ADD_FAILURE() << "command " << std::hex << word << " never ends";
                break;
            }
        }
        return steps;
    }

    void LoadMatrix(const Picture& p) {
        std::vector<u8> bytes(16 * 6, 0);
        const bool alternate = p.ctrl & (1u << 20);
        for (int i = 0; i < 64; i++) bytes[i] = p.intraMatrix[(alternate ? Alternate : Zigzag)[i]];
        std::vector<u128> q(bytes.size() / 16);
        std::memcpy(q.data(), bytes.data(), bytes.size());
        Command(0x00000000);
        size_t fed = 0;
        RunCommand(0x50000000, q, fed, 8, nullptr);
    }

    // One slice by IDEC: the macroblocks' Mb8 in order.
    std::vector<std::vector<u8>> IdecSlice(const Picture& p, const std::vector<u128>& s,
                                           size_t perStep, u32& firstColumn) {
        recorded.clear();
        ipuOutputStage.ConvertIdecMacroblock = Record;
        Command(0x00000000);
        Reg(EeHwAddr::IpuCtrl) = p.ctrl;
        size_t fed = 0;
        // The slice header: quantiser scale code and extra bit, skipped by the next command.
        RunCommand(0x40000000, s, fed, perStep, nullptr);
        const u32 header = VtlbRead32(EeHwAddr::IpuCmd);
        const u32 qsc = header >> 27;
        EXPECT_EQ(0u, (header >> 26) & 1) << "extra slice information";
        RunCommand(0x30000006, s, fed, perStep, nullptr); // VDEC: the first increment
        const u32 mbai = VtlbRead32(EeHwAddr::IpuCmd);
        firstColumn = (mbai & 0xFFFF) - 1;
        const u32 dtd = p.framePredFrameDct ? 0 : 1u << 24;
        std::vector<u128> out;
        RunCommand(0x10000000 | dtd | qsc << 16, s, fed, perStep, &out);
        EXPECT_EQ(recorded.size() * 64, out.size());
        EXPECT_TRUE(Ctrl() & IpuCtrlScd);
        // At a start code, or at the zero bytes a stream may stuff before one.
        const u32 top = VtlbRead32(EeHwAddr::IpuTop);
        EXPECT_TRUE(top == 0 || (top & 0xFFFFFF00u) == 0x100) << std::hex << top;
        ipuOutputStage = {};
        return recorded;
    }

    // The same slice macroblock by macroblock: VDEC and FDEC for the headers, BDEC for data.
    std::vector<std::vector<u8>> BdecSlice(const Picture& p, const std::vector<u128>& s,
                                           size_t perStep) {
        std::vector<std::vector<u8>> mbs;
        Command(0x00000000);
        Reg(EeHwAddr::IpuCtrl) = p.ctrl;
        size_t fed = 0;
        RunCommand(0x40000000, s, fed, perStep, nullptr);
        u32 qsc = VtlbRead32(EeHwAddr::IpuCmd) >> 27;
        u32 skip = 6;
        for (bool first = true;; first = false) {
            RunCommand(0x30000000 | skip, s, fed, perStep, nullptr); // increment
            skip = 0;
            RunCommand(0x34000000, s, fed, perStep, nullptr); // macroblock type
            const u32 modes = VtlbRead32(EeHwAddr::IpuCmd);
            RunCommand(0x40000000, s, fed, perStep, nullptr);
            const u32 next = VtlbRead32(EeHwAddr::IpuCmd);
            bool fieldDct = false;
            if (!p.framePredFrameDct) {
                fieldDct = next >> 31;
                skip = 1;
            }
            if (modes & IpuMbQuant) {
                qsc = (next >> (27 - skip)) & 31;
                skip += 5;
            }
            std::vector<u128> out;
            RunCommand(0x28000000 | (fieldDct ? 1u << 25 : 0) | (first ? 1u << 26 : 0) |
                           qsc << 16 | skip,
                       s, fed, perStep, &out);
            skip = 0;
            EXPECT_EQ(48u, out.size());
            std::vector<u8> mb8(384);
            for (int i = 0; i < 384; i++) mb8[i] = static_cast<u8>(out[i / 8]._u16[i % 8]);
            mbs.push_back(mb8);
            if (Ctrl() & IpuCtrlScd) break;
            if (mbs.size() > 10000) break;
        }
        return mbs;
    }
};

struct PlaneStats {
    int maxDiff = 0;
    size_t offBy2 = 0, samples = 0;
    double squares = 0;
    void Add(int a, int b) {
        const int d = std::abs(a - b);
        maxDiff = std::max(maxDiff, d);
        offBy2 += d >= 2;
        squares += d * d;
        samples++;
    }
    double Psnr() const { return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / squares); }
};

struct StreamCase {
    const char* name;
    const char* options;
    bool mpeg1;
};

class IpuFfmpegTest : public IpuStreamTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(IpuFfmpegTest, IntraPicturesMatchFfmpeg) {
    const StreamCase& c = GetParam();
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string m2v = dir / "s.m2v", yuv = dir / "s.yuv";
    ASSERT_TRUE(HostTools::RunAll({
        std::string("ffmpeg -v error -y ") + c.options + " -g 1 -frames:v 3 " +
            (c.mpeg1 ? "-c:v mpeg1video -f mpeg1video " : "-c:v mpeg2video -f mpeg2video ") + m2v,
        "ffmpeg -v error -y -threads 1 -i " + m2v + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + yuv,
    }));
    std::vector<u8> stream, frames;
    ASSERT_TRUE(HostTools::ReadFile(m2v, stream));
    ASSERT_TRUE(HostTools::ReadFile(yuv, frames));
    const Stream st = Parse(stream, c.mpeg1);
    ASSERT_EQ(3u, st.pictures.size());
    const u32 mbw = (st.width + 15) / 16, mbh = (st.height + 15) / 16;
    const size_t frameBytes = st.width * st.height * 3 / 2;
    ASSERT_EQ(frameBytes * 3, frames.size());

    PlaneStats stats[3];
    for (size_t n = 0; n < st.pictures.size(); n++) {
        const Picture& p = st.pictures[n];
        ASSERT_EQ(1u, p.type);
        LoadMatrix(p);
        u32 decoded = 0;
        for (const auto& slice : p.slices) {
            const std::vector<u128> s = SliceQuadwords(stream, slice);
            u32 column;
            const std::vector<std::vector<u8>> idec = IdecSlice(p, s, 8, column);
            const std::vector<std::vector<u8>> bdec = BdecSlice(p, s, 8);
            ASSERT_EQ(idec.size(), bdec.size());
            for (size_t i = 0; i < idec.size(); i++) ASSERT_EQ(idec[i], bdec[i]) << "macroblock " << i;
            u32 unused;
            ASSERT_EQ(idec, IdecSlice(p, s, 1, unused)) << "fed one quadword per resume";
            ASSERT_EQ(bdec, BdecSlice(p, s, 1)) << "fed one quadword per resume";

            const u32 row = stream[slice.first + 3] - 1;
            for (size_t i = 0; i < idec.size(); i++) {
                const u32 mbx = (column + i) % mbw, mby = row + (column + i) / mbw;
                ASSERT_LT(mby, mbh);
                const u8* f = frames.data() + n * frameBytes;
                for (int y = 0; y < 16; y++)
                    for (int x = 0; x < 16; x++)
                        stats[0].Add(idec[i][y * 16 + x], f[(mby * 16 + y) * st.width + mbx * 16 + x]);
                for (int plane = 1; plane < 3; plane++) {
                    const u8* chroma = f + st.width * st.height * (plane == 1 ? 4 : 5) / 4;
                    for (int y = 0; y < 8; y++)
                        for (int x = 0; x < 8; x++)
                            stats[plane].Add(idec[i][256 + (plane - 1) * 64 + y * 8 + x],
                                             chroma[(mby * 8 + y) * st.width / 2 + mbx * 8 + x]);
                }
            }
            decoded += idec.size();
        }
        EXPECT_EQ(mbw * mbh, decoded) << "picture " << n;
    }
    for (int plane = 0; plane < 3; plane++) {
        SCOPED_TRACE(plane);
        EXPECT_LE(stats[plane].maxDiff, 3);
        EXPECT_LT(stats[plane].offBy2, stats[plane].samples / 1000 + 1);
        EXPECT_GE(stats[plane].Psnr(), 50.0);
    }
}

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
    {"non_linear", "-f lavfi -i testsrc2=size=64x64:rate=25 -q:v 6 -qmax 28 -non_linear_quant 1", false},
    {"mpeg1", "-f lavfi -i testsrc2=size=64x64:rate=25 -q:v 4", true},
};

INSTANTIATE_TEST_SUITE_P(Streams, IpuFfmpegTest, testing::ValuesIn(StreamCases),
                         [](const testing::TestParamInfo<StreamCase>& i) { return i.param.name; });

} // namespace
