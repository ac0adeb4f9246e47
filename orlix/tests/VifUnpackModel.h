// The outside model of UNPACK (tests/data/vif_unpack_model.py), shared by the tests that
// run its cases through the interpreter loops and through the compiled blocks: the cases,
// the machine set-up of one case, and block splits that keep the stream's words behind
// the data with the block that completes the unpack; and the test environment that the
// compiled blocks' code cache needs.
#pragma once

#include "HostTools.h"

#include "Vif.h"
#include "VifUnpackRec.h"

#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace VifUnpackModel {

// A code cache reserve listens for page faults; both VIFs' caches go before the source.
class PageFaultEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CreatePageFaultSource(); }
    void TearDown() override {
        nVifReleaseCache(0);
        nVifReleaseCache(1);
        DestroyPageFaultSource();
    }
};

struct ModelCase {
    u32 vif, cycle, mode, mask, tops, row[4], col[4], memseed;
    std::vector<u32> stream;
    u32 dataEnd; // words up to the end of the data
    std::vector<std::pair<u32, std::vector<u32>>> writes;
    u32 rowAfter[4];
};

// The model's cases: lines C (set-up), S (stream), D (words up to the data's end), W (a
// quadword written), R (ROW after), E (end), all numbers in hex.
inline std::vector<ModelCase> LoadModel(u32 seed, u32 count) {
    const HostTools::Result r =
        HostTools::Run("python3 " + std::string(ORLIX_TEST_DATA_DIR) + "/vif_unpack_model.py " +
                       std::to_string(seed) + " " + std::to_string(count));
    EXPECT_EQ(0, r.status) << r.output;
    std::vector<ModelCase> cases;
    std::istringstream in(r.output);
    std::string line;
    ModelCase c{};
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind, t;
        s >> kind;
        std::vector<u32> v;
        while (s >> t)
            v.push_back(u32(std::stoul(t, nullptr, 16)));
        if (kind == "C" && v.size() == 14) {
            c = ModelCase{};
            c.vif = v[0];
            c.cycle = v[1];
            c.mode = v[2];
            c.mask = v[3];
            c.tops = v[4];
            std::copy(v.begin() + 5, v.begin() + 9, c.row);
            std::copy(v.begin() + 9, v.begin() + 13, c.col);
            c.memseed = v[13];
        } else if (kind == "S") {
            c.stream = v;
        } else if (kind == "D" && v.size() == 1) {
            c.dataEnd = v[0];
        } else if (kind == "W" && v.size() == 5) {
            c.writes.push_back({v[0], {v[1], v[2], v[3], v[4]}});
        } else if (kind == "R" && v.size() == 4) {
            std::memcpy(c.rowAfter, v.data(), 16);
        } else if (kind == "E") {
            cases.push_back(c);
        }
    }
    EXPECT_EQ(count, cases.size());
    return cases;
}

inline u32 InitialWord(u32 seed, u32 i) {
    return seed * 0x9E3779B1u + i * 0x85EBCA77u;
}

// Resets both VIFs, loads the case's registers, fills the VIF's data memory (`words`
// words at `mem`) from the case's seed and returns the memory the model expects after it.
inline std::vector<u32> PrepareCase(const ModelCase& c, u32* mem, u32 words) {
    vif0ResetState();
    vif1ResetState();
    VifRegisters& regs = vifRegs(c.vif);
    VifUnitState& v = vifState[c.vif];
    regs.cycle = c.cycle;
    regs.mode = c.mode;
    regs.mask = c.mask;
    regs.tops = c.tops;
    std::memcpy(v.row, c.row, 16);
    std::memcpy(v.col, c.col, 16);
    for (u32 i = 0; i < words; ++i)
        mem[i] = InitialWord(c.memseed, i);
    std::vector<u32> expected(mem, mem + words);
    for (const auto& w : c.writes)
        std::copy(w.second.begin(), w.second.end(), expected.begin() + 4 * w.first);
    return expected;
}

// Block sizes that keep the stream's words behind the data in the block that completes the
// unpack: the executors see them there, and zeros when they come in a later block.
inline std::vector<u32> RandomBlocks(const ModelCase& c, std::mt19937& rng) {
    const u32 total = u32(c.stream.size());
    const u32 behind = std::min<u32>(4, total - c.dataEnd);
    // With no data words the unpack completes in the block that holds the first word after
    // the VIFcode.
    const u32 firstBarred = c.dataEnd + (c.dataEnd == 1 ? 1 : 0);
    std::vector<u32> sizes;
    u32 at = 0;
    while (at < total) {
        u32 end = std::min(total, at + 1 + u32(rng() % 7));
        while (end >= firstBarred && end < c.dataEnd + behind)
            ++end;
        end = std::min(end, total);
        sizes.push_back(end - at);
        at = end;
    }
    return sizes;
}

} // namespace VifUnpackModel
