// The lane merge by mask, run on the host: every mask on the SSE4.1 and the SSE2 path, into
// and out of several register pairs, with the other six registers watched.

#include "EmitterExecSupport.h"

#include "emitter/CpuDetect.h"
#include "emitter/LaneBlend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Sixteen bytes per register, so register r sits at offset 16 * r. The alignment is required
// because MOVAPS faults on an address that is not 16-aligned.
struct alignas(16) VectorFile {
    u32 lane[8][4];
};

typedef void(__fastcall* VectorFn)(VectorFile* file);

// Loads xmm0-7 from the file at ECX, runs body, stores them back.
VectorFn BuildAroundFile(EmitterTest::ExecBuffer& buffer, const std::function<void()>& body) {
    return buffer.Build<VectorFn>([&] {
        for (int r = 0; r < 8; ++r)
            xMovpsLoad(xMOVAPS, xRegisterSSE(r), ptr[ecx + 16 * r]);
        // The body must leave ECX intact, since the stores below still address the file through
        // it.
        body();
        for (int r = 0; r < 8; ++r)
            xMovpsStore(xMOVAPS, ptr[ecx + 16 * r], xRegisterSSE(r));
        xRet();
    });
}

// Saves the whole HostCpu record before changing the one flag and puts it back on scope exit, so a
// failing test cannot leave the override behind.
class ScopedSse41 {
public:
    explicit ScopedSse41(bool on) : m_saved(HostCpu) { HostCpu.Features1.hasSSE41 = on; }
    ~ScopedSse41() { HostCpu = m_saved; }

private:
    HostCpuInfo m_saved;
};

TEST(LaneBlend, EveryMaskOnBothPaths) {
    const int pairs[][2] = {{0, 1}, {1, 0}, {3, 7}, {6, 2}};
    EmitterTest::ExecBuffer buffer;
    for (bool sse41 : {false, true}) {
        ScopedSse41 features(sse41);
        for (const auto& pair : pairs) {
            for (int mask = 0; mask < 16; ++mask) {
                const xRegisterSSE to(pair[0]), from(pair[1]);
                VectorFn fn = BuildAroundFile(buffer, [&] { mVUblendByMask(to, from, mask); });
                VectorFile file, before;
                // Gives all 32 lanes distinct values, so a lane taken from the wrong place shows
                // up. Lane 2 of xmm3 gets 3 * 16 + 2 + 1 = 51, stored as 0x33333333.
                for (int r = 0; r < 8; ++r)
                    for (int l = 0; l < 4; ++l)
                        file.lane[r][l] = 0x01010101u * (u32)(r * 16 + l + 1);
                before = file;
                fn(&file);
                SCOPED_TRACE(testing::Message() << (sse41 ? "SSE4.1" : "SSE2") << " mask " << mask
                                                << " xmm" << pair[0] << " <- xmm" << pair[1]);
                for (int l = 0; l < 4; ++l) {
                    // The mask runs opposite to the lane numbers: bit 3 selects lane 0 and bit 0
                    // lane 3, so mask 8 moves only lane 0.
                    const bool moved = (mask & (8 >> l)) != 0;
                    EXPECT_EQ(before.lane[moved ? pair[1] : pair[0]][l], file.lane[pair[0]][l])
                        << "lane " << l;
                }
                for (int r = 0; r < 8; ++r) {
                    if (r == pair[0]) continue;
                    // The source may change only for masks that mVUblendClobbersSource reports;
                    // otherwise it is compared like the uninvolved registers.
                    if (r == pair[1] && mVUblendClobbersSource(mask)) continue;
                    EXPECT_EQ(0, std::memcmp(before.lane[r], file.lane[r], 16)) << "xmm" << r;
                }
            }
        }
    }
}

TEST(LaneBlend, OnlyTheSse2SequencesUseTheSource) {
    const int clobbering[] = {1, 2, 4, 7, 13, 14};
    ScopedSse41 sse2(false);
    for (int mask = 0; mask < 16; ++mask)
        EXPECT_EQ(std::find(std::begin(clobbering), std::end(clobbering), mask) !=
                      std::end(clobbering),
                  mVUblendClobbersSource(mask))
            << mask;
    // Nested inside the first override. Destruction runs in reverse order, so the original HostCpu
    // is restored last.
    ScopedSse41 sse41(true);
    for (int mask = 0; mask < 16; ++mask)
        EXPECT_FALSE(mVUblendClobbersSource(mask)) << mask;
}

} // namespace
