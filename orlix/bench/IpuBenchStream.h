#pragma once

// The stream of the IPU benchmarks: an MPEG stream's bytes, its parse and its slices in
// quadwords, as the guest decoder feeds them.

#include "../tests/IpuMpegStream.h"

#include <vector>

struct BenchStream {
    std::vector<u8> bytes;
    IpuMpeg::Stream parsed;
    std::vector<std::vector<std::vector<u128>>> slices; // per picture
    size_t macroblocks = 0;
    bool ok = false;

    // Parses `bytes` (kept) into pictures and slices; ok when there are pictures.
    void Parse() {
        parsed = IpuMpeg::Parse(bytes, false);
        slices.clear();
        for (const IpuMpeg::Picture& p : parsed.pictures) {
            slices.emplace_back();
            for (const auto& slice : p.slices)
                slices.back().push_back(IpuMpeg::SliceQuadwords(bytes, slice));
        }
        macroblocks =
            parsed.pictures.size() * ((parsed.width + 15) / 16) * ((parsed.height + 15) / 16);
        ok = !parsed.pictures.empty();
    }
};
