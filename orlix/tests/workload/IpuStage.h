#pragma once

// The IPU stage's input and its check: an MPEG-2 I picture made by the host's ffmpeg,
// placed in the ROM for the guest, and the guest's RGB32 output held against ffmpeg's own
// decode converted by the BT.601 formula, within the bounds the IPU's picture tests use.
// The IPU's arithmetic is not ffmpeg's, so the expected block is not known to the byte:
// the stage's CRC is checked against the block the guest wrote once that block passes.

#include "Workload.h"

#include "IpuMpegStream.h"
#include "IpuTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace IpuStage {

const u32 Window = Workload::WindowIpu;
const u32 ResultOffset = 0x60000;
// The picture: 3 x 2 macroblocks, one slice per row.
const u32 Width = 48, Height = 32;
const u32 MbWidth = Width / 16, MbHeight = Height / 16;
const u32 ResultBytes = 16 + MbWidth * MbHeight * 1024;
// The guest copies at most this much of the stream into its window.
const u32 MaxStreamBytes = 0x40000;

struct Input {
    std::vector<u8> stream;  // the elementary stream
    std::vector<u8> decoded; // ffmpeg's decode, yuv420p
};

// The picture's coding: intra VLC table 1, the non-linear quantiser scale, 9-bit DC and a
// matrix of its own in the sequence header, so that the guest's reading of each header
// field shows in the picture.
const char FfmpegOptions[] =
    "-f lavfi -i testsrc2=size=48x32:rate=25 -q:v 3 -qmax 28 -intra_vlc 1 -non_linear_quant 1 "
    "-dc 9 -intra_matrix 8,19,26,33,40,18,25,32,39,17,24,31,38,16,23,30,37,15,22,29,36,14,21,"
    "28,35,13,20,27,34,12,19,26,33,40,18,25,32,39,17,24,31,38,16,23,30,37,15,22,29,36,14,21,28,"
    "35,13,20,27,34,12,19,26,33,40,18";

inline bool MakeInput(Input& in) {
    return MakeIntraStream(FfmpegOptions, false, 1, in.stream, in.decoded) &&
           in.decoded.size() == Width * Height * 3 / 2 && in.stream.size() <= MaxStreamBytes;
}

// The ROM attachment: the stream's byte length, then from 16 bytes on the stream.
inline std::vector<u8> RomAttachment(const std::vector<u8>& stream) {
    std::vector<u8> rom(16, 0);
    Workload::PutWord(rom, 0, static_cast<u32>(stream.size()));
    rom.insert(rom.end(), stream.begin(), stream.end());
    return rom;
}

// The stage's status words: slices decoded, slices VDEC refused, slices that ended short,
// IPU interrupts seen after IDEC. `damaged`: the first slice was refused.
inline std::vector<u32> ExpectedStatus(bool damaged) {
    if (damaged) return {MbHeight - 1, 1, 0, MbHeight - 1};
    return {MbHeight, 0, 0, MbHeight};
}

// Empty when the block (ResultBytes at Window + ResultOffset) is the picture; else what
// is wrong. A refused row (`damaged`: row 0) must have kept the zeros it started with.
inline std::string CheckResult(const Input& in, const u8* block, bool damaged) {
    std::ostringstream why;
    const std::vector<u32> status = ExpectedStatus(damaged);
    for (u32 i = 0; i < 4; ++i) {
        u32 got;
        std::memcpy(&got, block + 4 * i, 4);
        if (got != status[i])
            why << "status word " << i << " is " << got << " for " << status[i] << "; ";
    }
    const u8* f = in.decoded.data();
    const u8* cbPlane = f + Width * Height;
    const u8* crPlane = cbPlane + Width * Height / 4;
    int maxDiff = 0;
    double squares = 0;
    size_t samples = 0;
    for (u32 mby = 0; mby < MbHeight; ++mby)
        for (u32 mbx = 0; mbx < MbWidth; ++mbx) {
            const u8* rgb = block + 16 + (mby * MbWidth + mbx) * 1024;
            if (damaged && mby == 0) {
                if (std::any_of(rgb, rgb + 1024, [](u8 b) { return b != 0; }))
                    why << "refused macroblock " << mbx << " was written; ";
                continue;
            }
            for (u32 y = 0; y < 16; ++y)
                for (u32 x = 0; x < 16; ++x) {
                    const u32 px = mbx * 16 + x, py = mby * 16 + y;
                    const double Y = f[py * Width + px];
                    const double cb = cbPlane[(py / 2) * (Width / 2) + px / 2] - 128.0;
                    const double cr = crPlane[(py / 2) * (Width / 2) + px / 2] - 128.0;
                    const double yy = 1.164383 * (Y - 16);
                    const double want[3] = {yy + 1.596027 * cr, yy - 0.391762 * cb - 0.812968 * cr,
                                            yy + 2.017232 * cb};
                    for (int k = 0; k < 3; ++k) {
                        const double w = std::min(std::max(want[k], 0.0), 255.0);
                        const double d = std::abs(rgb[(y * 16 + x) * 4 + k] - w);
                        maxDiff = std::max(maxDiff, static_cast<int>(std::lround(d)));
                        squares += d * d;
                        samples++;
                    }
                }
        }
    const double psnr = squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / squares);
    if (maxDiff > 10 || psnr < 42.0)
        why << "RGB off ffmpeg's decode: max " << maxDiff << ", PSNR " << psnr << "; ";
    return why.str();
}

// ---- the stage record ----

inline std::string DecodedPath(const Workload::Inputs& in) {
    return in.dir / "ipu-ffmpeg.yuv";
}

inline void AddInputs(Workload::Inputs& in) {
    Input input;
    if (!MakeInput(input)) {
        ADD_FAILURE() << "ffmpeg did not make the IPU stage's picture";
        return;
    }
    in.Attach(Workload::RomIpuStream, RomAttachment(input.stream));
    EXPECT_TRUE(HostTools::WriteFile(DecodedPath(in), input.decoded.data(), input.decoded.size()));
}

inline std::string Check(const Workload::Inputs& in, const std::vector<u8>& block, bool damaged) {
    Input input;
    if (!HostTools::ReadFile(DecodedPath(in), input.decoded) ||
        input.decoded.size() != Width * Height * 3 / 2)
        return "no ffmpeg decode of the picture";
    if (block.size() != ResultBytes) return "the result block is missing";
    return CheckResult(input, block.data(), damaged);
}
inline std::string CheckPicture(const Workload::Inputs& in, const std::vector<u8>& block) {
    return Check(in, block, false);
}
inline std::string CheckDamaged(const Workload::Inputs& in, const std::vector<u8>& block) {
    return Check(in, block, true);
}
// Never called: the block is checked by CheckPicture.
inline std::vector<u8> Expected(const Workload::Inputs&) {
    return {};
}

inline Workload::Stage Stage() {
    return {"ipu",    Window,  ResultOffset, ResultBytes, AddInputs,
            Expected, nullptr, nullptr,      CheckPicture};
}

// The first slice's bits after its header are no address increment: VDEC sets ECD, the
// stage reports the refused slice and decodes the others.
inline Workload::Variant Damaged() {
    return {"ipu", "ipu", "ipu slices refused by VDEC (ECD) 00000001", nullptr, CheckDamaged};
}

} // namespace IpuStage
