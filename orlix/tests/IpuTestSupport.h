#pragma once

// The IPU driven as a guest drives it: through the register page and the FIFO windows,
// with the EE's hardware pages mapped alone. The counters are left out: their header
// names a namespace that the savestate stream's class shares.

#include "HostTools.h"
#include "Hw.h"
#include "HwHandlers.h"
#include "Ipu.h"
#include "IpuMpegStream.h"
#include "R5900.h"
#include "Vtlb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

// A bit stream built from text ("0101 11"; spaces are for reading) and raw values.
class BitWriter {
public:
    BitWriter& Bits(const std::string& text) {
        for (char c : text)
            if (c == '0' || c == '1') Bit(c == '1');
        return *this;
    }
    BitWriter& Value(u32 v, u32 count) {
        for (u32 i = count; i-- > 0;)
            Bit((v >> i) & 1);
        return *this;
    }
    BitWriter& Byte(u8 b) { return Value(b, 8); }
    BitWriter& AlignZero() {
        while (bits % 8)
            Bit(false);
        return *this;
    }
    // The stream in quadwords, zero-padded, plus `padding` quadwords of zeros.
    std::vector<u128> Quadwords(u32 padding = 2) const {
        std::vector<u8> b = bytes;
        b.resize((b.size() + 15) / 16 * 16 + padding * 16, 0);
        std::vector<u128> q(b.size() / 16);
        std::memcpy(q.data(), b.data(), b.size());
        return q;
    }
    u32 BitCount() const { return bits; }

private:
    void Bit(bool one) {
        if (bits % 8 == 0) bytes.push_back(0);
        if (one) bytes.back() |= 0x80 >> (bits % 8);
        bits++;
    }
    std::vector<u8> bytes;
    u32 bits = 0;
};

// A stream of `frames` pictures made by the host's ffmpeg from `options` (its source,
// quality and picture structure), and ffmpeg's own decode of it as yuv420p frames in
// display order.
inline bool MakeStream(const std::string& options, bool mpeg1, int frames,
                       std::vector<u8>& stream, std::vector<u8>& decoded) {
    HostTools::TempDir dir;
    if (!dir.ok()) return false;
    const std::string m2v = dir / "s.m2v", yuv = dir / "s.yuv";
    return HostTools::RunAll({
               "ffmpeg -v error -y " + options + " -frames:v " + std::to_string(frames) +
                   (mpeg1 ? " -c:v mpeg1video -f mpeg1video " : " -c:v mpeg2video -f mpeg2video ") +
                   m2v,
               "ffmpeg -v error -y -threads 1 -i " + m2v +
                   " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + yuv,
           }) &&
           HostTools::ReadFile(m2v, stream) && HostTools::ReadFile(yuv, decoded);
}

// An intra-only stream (every picture an I picture).
inline bool MakeIntraStream(const std::string& options, bool mpeg1, int frames,
                            std::vector<u8>& stream, std::vector<u8>& decoded) {
    return MakeStream(options + " -g 1", mpeg1, frames, stream, decoded);
}

// How the samples of a plane differ from a reference decode's.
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
    double Psnr() const {
        return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / squares);
    }
};

inline size_t FeedSome(const std::vector<u128>& q, size_t from, size_t most) {
    return IpuMpeg::FeedPort(q, from, most);
}

inline u32 OutCountNow() {
    return ipuOutFifoCount();
}

// Every coefficient code read through the general decoder while it lives.
struct ScopedStepwiseCoefficients {
    ScopedStepwiseCoefficients() { ipuCoefficientsStepwise = true; }
    ~ScopedStepwiseCoefficients() { ipuCoefficientsStepwise = false; }
};

class IpuTest : public ::testing::Test {
protected:
    void SetUp() override { IpuMpeg::MapHwPagesWithIpu(); }
    void TearDown() override {}

    static u32& Reg(u32 addr) { return eeHwReg32(addr); }

    static void Command(u32 word) { VtlbWrite32(EeHwAddr::IpuCmd, word); }
    static u32 Ctrl() { return VtlbRead32(EeHwAddr::IpuCtrl); }
    static u64 Read64(u32 addr) {
        u64 v;
        VtlbRead64(addr, &v);
        return v;
    }
    static bool Busy() { return Ctrl() & IpuCtrlBusy; }
    static bool InterruptRaised() { return Reg(0x1000F000) & (1u << IntcIpu); }
    static void ClearInterrupt() { Reg(0x1000F000) = 0; }
    static size_t Feed(const std::vector<u128>& q, size_t from = 0, size_t most = ~size_t(0)) {
        return FeedSome(q, from, most);
    }
    static u128 Pop() {
        u128 q;
        VtlbRead128(EeHwAddr::IpuFifo, &q);
        return q;
    }
    static u32 OutCount() { return (Ctrl() >> 4) & 0xF; }
};
