// The unpack recompiler and its block cache: blocks, and whole commands from their VIFcode,
// against the C++ model and the interpreter loops on every format, mask pattern, mode and
// write cycle on each SIMD host; the displacement window against the host's disassembler;
// blocks shared by shapes that differ only in ADDR or in an unused MASK; a cache that resets
// in the middle of a run; spans that wrap; and a code cache that cannot be mapped.

#include "ConsoleCapture.h"
#include "VifUnpackSseSupport.h"

#include "Dmac.h"
#include "System/SysHostMemory.h"
#include "Vif.h"
#include "VifUnpack.h"
#include "VifUnpackRec.h"
#include "VifUnpackModel.h"
#include "VuRegs.h"

#include "Utilities/Console.h"
#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include <sys/mman.h>
#include <random>
#include <vector>

using namespace VifUnpackSse;

namespace {

const auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new VifUnpackModel::PageFaultEnvironment);

u32 Code(u32 cmd, u32 num = 0, u32 imm = 0) {
    return (cmd << 24) | (num << 16) | imm;
}

const u32 Guard = 64;
const u8 Canary = 0xA5;

class VifUnpackRecTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_hw = std::make_unique<EeHwRegBlock>(eeHwRegs);
        std::memcpy(m_vu, vuRegs, sizeof(vuRegs));
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        vifUnpackGenerateSseRoutines();
        nVifReserveCache(0);
        nVifReserveCache(1);
        for (u32 u = 0; u < 2; ++u) {
            m_mem[u].assign(MemBytes(u) + 2 * Guard, Canary);
            std::memset(Mem(u), 0, MemBytes(u));
            vuRegs[u].DataMem = Mem(u);
            dmaChannel(u).qwc = 0xFFFF;
        }
        vif0ResetState();
        vif1ResetState();
    }
    void TearDown() override {
        EXPECT_TRUE(CanariesIntact(0));
        EXPECT_TRUE(CanariesIntact(1));
        eeHwRegs = *m_hw;
        std::memcpy(vuRegs, m_vu, sizeof(vuRegs));
        for (int vif = 0; vif < 2; ++vif) {
            if (nVif[vif].reserveBytes) {
                nVifReleaseCache(vif);
                nVif[vif].reserveBytes = 0;
                nVif[vif].unmappedLogged = false;
                nVifReserveCache(vif);
            }
        }
        vif0ResetState();
        vif1ResetState();
    }

    static u32 MemBytes(u32 unit) { return unit ? 0x4000 : 0x1000; }
    u8* Mem(u32 unit) { return m_mem[unit].data() + Guard; }
    bool CanariesIntact(u32 unit) const {
        const std::vector<u8>& m = m_mem[unit];
        for (u32 i = 0; i < Guard; ++i)
            if (m[i] != Canary || m[m.size() - 1 - i] != Canary) return false;
        return true;
    }
    static void Feed(const std::vector<u32>& words) {
        dmaChannel(1).qwc = 0xFFFF;
        ASSERT_TRUE(vif1TransferWords(words.data(), (u32)words.size(), false));
    }
    static u32 BucketCount(const VifUnpackBlockKey& key) {
        return nVif[1].blocks->Count(HashBucket::IndexOf(key));
    }

    // Puts the shape into the VIF's registers as vifUnpackBegin leaves them.
    static void SetShape(int vif, const UnpackShape& s, u32 destQw) {
        VifRegisters& regs = vifRegs(vif);
        VifUnitState& v = vifState[vif];
        regs.num = s.num ? s.num : 256;
        regs.mode = s.mode;
        regs.cycle = s.cl | s.wl << 8;
        regs.mask = s.mask;
        v.tagCmd = 0x60 | (s.masked ? 0x10 : 0) | s.format;
        v.usn = s.usn;
        v.tagAddr = destQw * 16;
        v.cl = 0;
    }

    // The shape's UNPACK with its data and four NOPs behind, run whole from its VIFcode
    // twice (from its decode or whatever block ran last, then from the block its first run
    // left) and then by its two passes (the VIFcode and the data fed apart) from the same
    // start: each whole run must take the command, write what the model writes from the
    // stream's bytes, and leave every field of the command as the passes leave them.
    bool WholeCommandMatchesItsPasses(const UnpackShape& s, const u8* data, const u8* start,
                                      const u32 (&row)[4], const u32 (&col)[4], u32 destQw) {
        const u32 cl = s.wl ? s.cl : 1, wl = s.wl ? s.wl : 1;
        const u32 needed = vifUnpackDataWords(s.num ? s.num : 256, s.format, cl, wl);
        std::vector<u32> stream(1 + needed + 4, 0);
        stream[0] = Code(0x60 | (s.masked ? 0x10 : 0) | s.format, s.num & 0xff,
                         destQw | (s.usn ? 0x4000 : 0));
        std::memcpy(&stream[1], data, 4 * needed);
        std::vector<u8> expected(start, start + 0x4000);
        u32 modelRow[4] = {row[0], row[1], row[2], row[3]};
        ReferenceUnpack(s, reinterpret_cast<const u8*>(&stream[1]), expected.data() + destQw * 16,
                        modelRow, col);

        struct Fields {
            u32 code, num, tagAddr, tagSize, tagCmd, cmd, cl, lastCmd, usn, partialBytes;
            u32 row[4];
        };
        VifRegisters& regs = vifRegs(1);
        VifUnitState& v = vifState[1];
        auto prepare = [&] {
            std::memcpy(Mem(1), start, 0x4000);
            std::memcpy(v.row, row, 16);
            std::memcpy(v.col, col, 16);
            regs.mode = s.mode;
            regs.cycle = s.cl | s.wl << 8;
            regs.mask = s.mask;
            v.cmd = 0;
            v.tagAddr = v.tagSize = v.tagCmd = v.cl = v.lastCmd = v.usn = 0;
            vifPartial[1].bytes = 0;
        };
        auto fields = [&] {
            Fields f = {regs.code, regs.num, v.tagAddr, v.tagSize, v.tagCmd,
                        v.cmd,     v.cl,     v.lastCmd, v.usn,     vifPartial[1].bytes};
            std::memcpy(f.row, v.row, 16);
            return f;
        };

        prepare();
        const u32 used = vif1UnpackWhole(stream.data(), u32(stream.size()));
        const Fields whole = fields();
        const bool wholeMemoryOk = std::memcmp(Mem(1), expected.data(), 0x4000) == 0;
        prepare();
        const u32 usedAgain = vif1UnpackWhole(stream.data(), u32(stream.size()));
        const Fields again = fields();
        const bool againMemoryOk = std::memcmp(Mem(1), expected.data(), 0x4000) == 0;

        prepare();
        dmaChannel(1).qwc = 0xFFFF;
        vif1TransferWords(stream.data(), 1, false);
        // Without the NOPs, which would be read as VIFcodes of their own (the buffer then
        // gives the executors the same zeros behind the data).
        vif1TransferWords(stream.data() + 1, needed, false);
        const Fields passes = fields();
        return used == 1 + needed && wholeMemoryOk && usedAgain == used && againMemoryOk &&
               std::memcmp(&whole, &passes, sizeof(Fields)) == 0 &&
               std::memcmp(&again, &passes, sizeof(Fields)) == 0 &&
               std::memcmp(whole.row, modelRow, 16) == 0 &&
               std::memcmp(Mem(1), expected.data(), 0x4000) == 0;
    }

    std::vector<u8> m_mem[2];

private:
    std::unique_ptr<EeHwRegBlock> m_hw;
    VuUnitRegs m_vu[2];
};

struct CycleCase {
    u32 cl, wl;
};
const CycleCase Cycles[] = {{1, 1}, {4, 4}, {0, 0},   {4, 2},  {2, 4},
                            {1, 4}, {3, 1}, {255, 1}, {1, 255}};

// Largest NUM (up to want) whose writes fit 16 KB from quadword 0.
u32 FittingNum(u32 want, u32 cl, u32 wl) {
    while (want > 1 && vifUnpackSpanBytes(want, cl ? cl : 1, wl ? wl : 1) > 0x4000)
        --want;
    return want;
}

TEST_F(VifUnpackRecTest, BlocksMatchTheModelAndTheLoopsOnEveryHost) {
    std::mt19937 rng(5133);
    const u32 masks[] = {0x00000000, 0x55555555, 0xAAAAAAAA, 0xFFFFFFFF, 0x1BE4E41B, 0};
    std::vector<u8> data(4096 + 64);
    std::vector<u8> start(0x4000), byModel(0x4000), byBlock(0x4000);
    int cases = 0;
    for (const SimdHost& host : SimdHosts) {
        ScopedSimdHost scope(host);
        nVifClearBlockCache(1); // blocks are compiled for one host
        for (int format : Formats)
            for (u32 mi = 0; mi < 6; ++mi)
                for (u32 mode = 0; mode < 4; ++mode)
                    for (int m = 0; m < 2; ++m)
                        for (const CycleCase& c : Cycles) {
                            const u32 mask = mi == 5 ? (u32)rng() : masks[mi];
                            const u32 effCl = c.wl ? c.cl : 1, effWl = c.wl ? c.wl : 1;
                            u32 num = FittingNum(1 + rng() % 48, effCl, effWl);
                            if (rng() % 16 == 0 && vifUnpackSpanBytes(256, effCl, effWl) <= 0x4000)
                                num = 0; // 256 writes
                            const UnpackShape shape{
                                format, ((mi + mode + m) & 1) != 0, m != 0, mode, c.cl, c.wl, num,
                                mask};
                            const u32 span = vifUnpackSpanBytes(num ? num : 256, effCl, effWl);
                            const u32 destQw = (rng() % ((0x4000 - span) / 16 + 1));
                            for (u8& b : data)
                                b = (u8)rng();
                            for (u8& b : start)
                                b = (u8)rng();
                            u32 row[4], col[4];
                            for (int i = 0; i < 4; ++i) {
                                row[i] = rng();
                                col[i] = rng();
                            }

                            // The model.
                            byModel = start;
                            u32 modelRow[4] = {row[0], row[1], row[2], row[3]};
                            ReferenceUnpack(shape, data.data(), byModel.data() + destQw * 16,
                                            modelRow, col);

                            const bool wholeOk = WholeCommandMatchesItsPasses(
                                shape, data.data(), start.data(), row, col, destQw);

                            // The block.
                            std::memcpy(Mem(1), start.data(), 0x4000);
                            std::memcpy(vifState[1].row, row, 16);
                            std::memcpy(vifState[1].col, col, 16);
                            SetShape(1, shape, destQw);
                            ASSERT_TRUE(nVifRunCachedBlock(1, data.data(), effCl < effWl));
                            std::memcpy(byBlock.data(), Mem(1), 0x4000);
                            const bool blockRowOk = std::memcmp(vifState[1].row, modelRow, 16) == 0;

                            // The interpreter loop.
                            std::memcpy(Mem(1), start.data(), 0x4000);
                            std::memcpy(vifState[1].row, row, 16);
                            SetShape(1, shape, destQw);
                            vifUnpackRunLoop(1, data.data());

                            ++cases;
                            const bool ok = wholeOk && byBlock == byModel && blockRowOk &&
                                            std::memcmp(Mem(1), byModel.data(), 0x4000) == 0 &&
                                            std::memcmp(vifState[1].row, modelRow, 16) == 0;
                            ASSERT_TRUE(ok) << host.name << " format " << format << " usn "
                                            << shape.usn << " M " << m << " mode " << mode << " CL "
                                            << c.cl << " WL " << c.wl << " NUM " << num << std::hex
                                            << " mask " << mask << "\n whole command " << wholeOk
                                            << " block memory " << (byBlock == byModel)
                                            << " block row " << blockRowOk << " loop memory "
                                            << (std::memcmp(Mem(1), byModel.data(), 0x4000) == 0);
                        }
    }
    EXPECT_EQ(4 * 13 * 6 * 4 * 2 * 9, cases);
}

TEST_F(VifUnpackRecTest, SourceAndDestinationMoveInStepsOf240) {
    ScopedSimdHost scope(SimdHosts[2]);
    VifUnpackBlockKey key = {};
    key.num = 10;
    key.type = 12; // V4-32
    key.cl = key.wl = 1;
    u8* code = nVifGetBlock(1, key);
    ASSERT_NE(nullptr, code);
    std::vector<std::string> text = DisassembleX86(code, 200);
    std::vector<std::string> want;
    for (int i = 0; i < 8; ++i) {
        char buf[64];
        snprintf(buf, sizeof(buf), i ? "movups xmm%d,[edx+0x%x]" : "movups xmm%d,[edx]", i, 16 * i);
        want.push_back(buf);
        snprintf(buf, sizeof(buf), i ? "movaps [ecx+0x%x],xmm%d" : "movaps [ecx],xmm%d", 16 * i, i);
        want.push_back(i ? buf : "movaps [ecx],xmm0");
    }
    for (const char* tail :
         {"add edx,0xf0", "add ecx,0xf0", "movups xmm0,[edx-0x70]", "movaps [ecx-0x70],xmm0",
          "movups xmm1,[edx-0x60]", "movaps [ecx-0x60],xmm1", "ret"})
        want.push_back(tail);
    text.resize(want.size());
    EXPECT_EQ(Join(want), Join(text));
}

std::vector<u32> Unpack(u32 format, u32 num, u32 addr, std::vector<u32> payload, bool m = false) {
    std::vector<u32> w = {Code(0x60 | (m ? 0x10 : 0) | format, num, addr)};
    w.insert(w.end(), payload.begin(), payload.end());
    return w;
}

TEST_F(VifUnpackRecTest, ShapesThatDifferInAddrOrAnUnusedMaskShareABlock) {
    Feed({Code(0x01, 0, 0x0101), Code(0x20), 0x12345678});
    Feed(Unpack(0, 2, 0x10, {1, 2}));
    Feed(Unpack(0, 2, 0x40, {3, 4}));
    Feed({Code(0x20), 0xFFFFFFFF});
    Feed(Unpack(0, 2, 0x80, {5, 6}));
    VifUnpackBlockKey key = {};
    key.num = 2;
    key.cl = key.wl = 1;
    EXPECT_EQ(1u, BucketCount(key));
    EXPECT_EQ(5u, *reinterpret_cast<u32*>(Mem(1) + 0x800));

    // With M the MASK is part of the shape.
    Feed(Unpack(0, 2, 0x90, {7, 8}, true));
    Feed({Code(0x20), 0x12345678});
    Feed(Unpack(0, 2, 0xA0, {9, 10}, true));
    key.type = 0x10;
    EXPECT_EQ(2u, BucketCount(key));
}

// The last block run is tried before the table: a MASK change must not run the old mask's
// block, and after a cache clear it must not point at code a later compile put there.
TEST_F(VifUnpackRecTest, TheLastBlockRunFollowsMaskChangesAndCacheClears) {
    const u32 data[4] = {9, 9, 9, 9}, row[4] = {1, 2, 3, 4};
    const auto quadword = [this](u32 qw) { return Mem(1) + 16 * qw; };
    Feed({Code(0x01, 0, 0x0101), Code(0x30), 1, 2, 3, 4, Code(0x20), 0x55555555});
    Feed(Unpack(0, 1, 0, {9}, true)); // every field from ROW
    Feed({Code(0x20), 0});
    Feed(Unpack(0, 1, 1, {9}, true)); // every field from the data
    EXPECT_EQ(0, std::memcmp(row, quadword(0), 16));
    EXPECT_EQ(0, std::memcmp(data, quadword(1), 16));

    Feed({Code(0x20), 0x55555555});
    Feed(Unpack(0, 1, 2, {9}, true));
    nVifClearBlockCache(1);
    // The data-mask shape compiles first into the emptied cache, where the ROW-mask block
    // ran last, without running.
    VifUnpackBlockKey dataShape = {};
    dataShape.num = 1;
    dataShape.type = 0x10;
    dataShape.cl = dataShape.wl = 1;
    ASSERT_NE(nullptr, nVifGetBlock(1, dataShape));
    Feed(Unpack(0, 1, 3, {9}, true));
    EXPECT_EQ(0, std::memcmp(row, quadword(2), 16));
    EXPECT_EQ(0, std::memcmp(row, quadword(3), 16));
}

// A whole command goes straight to the last block when its VIFcode's shape bits, CYCLE,
// MODE and MASK are the last one's: a change in any of them between two commands of the
// same VIFcode must reach the second, and one that leaves the block (another address, MASK
// without M) must not change what it writes.
TEST_F(VifUnpackRecTest, AWholeCommandFollowsEveryChangeSinceTheLastOne) {
    struct Pair {
        const char* what;
        UnpackShape first, second;
        u32 secondDestQw;
    };
    const u32 m55 = 0x55555555, mAA = 0xAAAAAAAA, mE4 = 0x1BE4E41B;
    const Pair pairs[] = {
        {"the same command",
         {12, false, false, 0, 1, 1, 16, 0},
         {12, false, false, 0, 1, 1, 16, 0},
         0},
        {"another address",
         {12, false, false, 0, 1, 1, 16, 0},
         {12, false, false, 0, 1, 1, 16, 0},
         0x200},
        {"CYCLE to filling",
         {12, false, false, 0, 1, 1, 16, 0},
         {12, false, false, 0, 2, 4, 16, 0},
         0},
        {"CYCLE to skipping",
         {14, false, false, 0, 1, 1, 16, 0},
         {14, false, false, 0, 4, 2, 16, 0},
         0},
        {"CYCLE 0 0 to 1 1",
         {13, false, false, 0, 0, 0, 16, 0},
         {13, false, false, 0, 1, 1, 16, 0},
         0},
        {"MODE 0 to 1", {12, false, false, 0, 1, 1, 8, 0}, {12, false, false, 1, 1, 1, 8, 0}, 0},
        {"MODE 2 to 3", {8, false, false, 2, 1, 1, 8, 0}, {8, false, false, 3, 1, 1, 8, 0}, 0},
        {"MASK with M", {12, false, true, 0, 1, 1, 8, m55}, {12, false, true, 0, 1, 1, 8, mAA}, 0},
        {"MASK without M",
         {12, false, false, 0, 1, 1, 8, m55},
         {12, false, false, 0, 1, 1, 8, mE4},
         0},
        {"M set", {13, false, false, 0, 1, 1, 8, mE4}, {13, false, true, 0, 1, 1, 8, mE4}, 0},
        {"USN", {13, false, false, 0, 1, 1, 8, 0}, {13, true, false, 0, 1, 1, 8, 0}, 0},
        {"NUM", {4, false, false, 0, 1, 1, 8, 0}, {4, false, false, 0, 1, 1, 9, 0}, 0},
        {"NUM 256 to 255",
         {15, false, false, 0, 1, 1, 0, 0},
         {15, false, false, 0, 1, 1, 255, 0},
         0},
        {"the format", {12, false, false, 0, 1, 1, 8, 0}, {8, false, false, 0, 1, 1, 8, 0}, 0},
    };
    std::mt19937 rng(76);
    std::vector<u8> data(4096 + 64), start(0x4000);
    const u32 row[4] = {rng(), rng(), rng(), rng()}, col[4] = {rng(), rng(), rng(), rng()};
    for (const Pair& pair : pairs) {
        for (u8& b : data)
            b = u8(rng());
        for (u8& b : start)
            b = u8(rng());
        EXPECT_TRUE(
            WholeCommandMatchesItsPasses(pair.first, data.data(), start.data(), row, col, 0))
            << pair.what;
        EXPECT_TRUE(WholeCommandMatchesItsPasses(pair.second, data.data(), start.data(), row, col,
                                                 pair.secondDestQw))
            << pair.what;
    }
}

// The passes' path makes another block the last one without the VIFcode it came from: a
// whole command of the earlier VIFcode must not run that block.
TEST_F(VifUnpackRecTest, AWholeCommandAfterThePassesOfAnotherRunsItsOwnBlock) {
    const auto lane = [this](u32 qw) { return *reinterpret_cast<u32*>(Mem(1) + 16 * qw); };
    Feed({Code(0x01, 0, 0x0101)});
    Feed(Unpack(0, 2, 0x10, {1, 2, 0, 0, 0, 0})); // whole
    Feed(Unpack(0, 1, 0x20, {9}));                // by its passes: no words behind the data
    Feed(Unpack(0, 2, 0x30, {5, 6, 0, 0, 0, 0})); // whole again
    EXPECT_EQ(2u, lane(0x11));
    EXPECT_EQ(9u, lane(0x20));
    EXPECT_EQ(5u, lane(0x30));
    EXPECT_EQ(6u, lane(0x31));
}

// ---- the outside model of the unpack unit's tests, run through the blocks ----

using namespace VifUnpackModel;

TEST_F(VifUnpackRecTest, MatchesTheOutsideModelThroughTheBlocks) {
    std::mt19937 rng(5132);
    u32 compiled = 0; // feeds that compiled a block (the others wrap or write nothing)
    for (const SimdHost& host : {SimdHosts[0], SimdHosts[2]}) {
        ScopedSimdHost scope(host);
        for (u32 seed = 11; seed <= 13; ++seed) {
            for (const ModelCase& c : LoadModel(seed, 150)) {
                SCOPED_TRACE(testing::Message()
                             << host.name << " seed " << seed << " code " << std::hex << c.stream[0]
                             << " cycle " << c.cycle << " mode " << c.mode << " mask " << c.mask);
                for (int feed = 0; feed < 2; ++feed) {
                    u32* mem = reinterpret_cast<u32*>(Mem(c.vif));
                    const u32 words = MemBytes(c.vif) / 4;
                    const std::vector<u32> expected = PrepareCase(c, mem, words);
                    const VifUnitState& v = vifState[c.vif];
                    const std::vector<u32> blocks =
                        feed ? RandomBlocks(c, rng) : std::vector<u32>{u32(c.stream.size())};
                    u32 at = 0;
                    for (u32 n : blocks) {
                        dmaChannel(c.vif).qwc = 0xFFFF;
                        if (c.vif)
                            vif1TransferWords(c.stream.data() + at, n, false);
                        else
                            vif0TransferWords(c.stream.data() + at, n, false);
                        at += n;
                    }
                    compiled += nVif[c.vif].writePos != nVif[c.vif].reserve->GetPtr();
                    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), mem))
                        << (feed ? "in blocks" : "whole");
                    ASSERT_EQ(0, std::memcmp(c.rowAfter, v.row, 16))
                        << (feed ? "in blocks" : "whole");
                }
            }
        }
    }
    EXPECT_GT(compiled, 900u); // of 1800 feeds (1412 when written)
}

struct LiteralCase {
    const char* name;
    std::vector<u32> stream;
    u32 qw;
    std::vector<u32> expected; // quadwords from qw, 4 words each
    std::vector<u32> row;      // ROW0-3 after, when given
};

TEST_F(VifUnpackRecTest, EdgeCasesThroughTheStream) {
    const LiteralCase cases[] = {
        {"MODE 2 S-32 accumulates",
         {Code(0x30), 10, 10, 10, 10, Code(0x05, 0, 2), Code(0x01, 0, 0x0101), Code(0x60, 3, 0x20),
          1, 2, 3},
         0x20,
         {11, 11, 11, 11, 13, 13, 13, 13, 16, 16, 16, 16},
         {16, 16, 16, 16}},
        {"CL 4 WL 2 skips two quadwords",
         {Code(0x01, 0, 0x0204), Code(0x60, 4, 0x30), 1, 2, 3, 4},
         0x30,
         {1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 4, 4, 4, 4},
         {}},
        {"V3-32 takes w from the next word",
         {Code(0x01, 0, 0x0101), Code(0x68, 1, 0x40), 7, 8, 9, Code(0x00)},
         0x40,
         {7, 8, 9, 0},
         {}},
    };
    for (const LiteralCase& c : cases) {
        SCOPED_TRACE(c.name);
        vif1ResetState();
        std::memset(Mem(1), 0, 0x4000);
        Feed(c.stream);
        EXPECT_EQ(0, std::memcmp(c.expected.data(), Mem(1) + 16 * c.qw, 4 * c.expected.size()));
        if (!c.row.empty()) {
            EXPECT_EQ(0, std::memcmp(c.row.data(), vifState[1].row, 16));
        }
    }
}

// VIF0 reads and writes its own ROW and COL and VU0 memory; its destinations keep 8 bits.
TEST_F(VifUnpackRecTest, Vif0BlocksUseItsOwnRegistersAndMemory) {
    const std::vector<u32> stream = {Code(0x30),
                                     10,
                                     20,
                                     30,
                                     40,
                                     Code(0x31),
                                     5,
                                     6,
                                     7,
                                     8,
                                     Code(0x05, 0, 2),
                                     Code(0x01, 0, 0x0404),
                                     Code(0x20),
                                     0x1BE4E41B,
                                     Code(0x75, 5, 0x310),
                                     1,
                                     2,
                                     3,
                                     4,
                                     5,
                                     Code(0),
                                     Code(0),
                                     Code(0)};
    dmaChannel(0).qwc = 0xFFFF;
    ASSERT_TRUE(vif0TransferWords(stream.data(), (u32)stream.size(), false));
    std::vector<u8> expected(0x1000, 0);
    u32 row[4] = {10, 20, 30, 40};
    const u32 col[4] = {5, 6, 7, 8};
    const u32 data[] = {1, 2, 3, 4, 5, 0, 0, 0};
    ReferenceUnpack({5, false, true, 2, 4, 4, 5, 0x1BE4E41B}, reinterpret_cast<const u8*>(data),
                    expected.data() + 0x100, row, col);
    EXPECT_EQ(0, std::memcmp(expected.data(), Mem(0), 0x1000));
    EXPECT_EQ(0, std::memcmp(row, vifState[0].row, 16));
    EXPECT_EQ(0u, vifState[1].row[0]);
    VifUnpackBlockKey key = {};
    key.num = 5;
    key.type = 0x15;
    key.mode = 2;
    key.cl = key.wl = 4;
    key.mask = 0x1BE4E41B;
    EXPECT_NE(nullptr, nVif[0].blocks->Find(key)); // the block ran, not the loop
    EXPECT_EQ(nullptr, nVif[1].blocks->Find(key));
}

TEST_F(VifUnpackRecTest, CacheResetInTheMiddleOfARunRunsEveryUnpackOnce) {
    nVifReleaseCache(1);
    nVif[1].reserveBytes = nVif[1].resetMargin + 0x2000; // room for a few blocks only
    nVifReserveCache(1);
    vif1ResetState();
    SetDevelLogEnabled(true);
    CapturedConsole console;
    // MODE 2 counts every run in ROW: an unpack run twice, or not at all, shows there.
    Feed({Code(0x05, 0, 2), Code(0x01, 0, 0x0101)});
    u32 expectedRow = 0;
    for (u32 num = 1; num <= 64; ++num) {
        std::vector<u32> payload(num, 1);
        Feed(Unpack(0, num, 0, payload));
        expectedRow += num;
        ASSERT_EQ(expectedRow, vifState[1].row[0]) << "NUM " << num;
        EXPECT_EQ(expectedRow, *reinterpret_cast<u32*>(Mem(1) + 16 * (num - 1))) << "NUM " << num;
    }
    SetDevelLogEnabled(false);
    EXPECT_NE(wxString::npos, console.Text().find(L"nVif Recompiler Cache Reset!"));
    EXPECT_LE(nVif[1].writePos, (u8*)nVif[1].reserve->GetPtr() + 0x2000);
}

TEST_F(VifUnpackRecTest, WrappingSpanRunsTheLoopAndKeepsMemoryInside) {
    // S-32 of 4 writes from quadword 0x3fe: 0x3fe, 0x3ff, then 0 and 1.
    Feed({Code(0x01, 0, 0x0101), Code(0x60, 4, 0x3fe), 1, 2, 3, 4});
    EXPECT_EQ(1u, *reinterpret_cast<u32*>(Mem(1) + 0x3fe0));
    EXPECT_EQ(2u, *reinterpret_cast<u32*>(Mem(1) + 0x3ff0));
    EXPECT_EQ(3u, *reinterpret_cast<u32*>(Mem(1) + 0x0000));
    EXPECT_EQ(4u, *reinterpret_cast<u32*>(Mem(1) + 0x0010));

    // Whole, after the same command ran at an address where it fits: its block is the last
    // one, and still the loop writes.
    Feed({Code(0x60, 4, 0x100), 5, 6, 7, 8, 0, 0, 0, 0});
    Feed({Code(0x60, 4, 0x3fe), 9, 10, 11, 12, 0, 0, 0, 0});
    EXPECT_EQ(8u, *reinterpret_cast<u32*>(Mem(1) + 0x1030));
    EXPECT_EQ(9u, *reinterpret_cast<u32*>(Mem(1) + 0x3fe0));
    EXPECT_EQ(10u, *reinterpret_cast<u32*>(Mem(1) + 0x3ff0));
    EXPECT_EQ(11u, *reinterpret_cast<u32*>(Mem(1) + 0x0000));
    EXPECT_EQ(12u, *reinterpret_cast<u32*>(Mem(1) + 0x0010));

    // Asked directly, the executor compiles the block, refuses to run it, and keeps it.
    const UnpackShape shape{12, false, false, 0, 1, 1, 2, 0};
    SetShape(1, shape, 0x3ff);
    alignas(16) u32 src[12] = {};
    EXPECT_FALSE(nVifRunCachedBlock(1, reinterpret_cast<const u8*>(src), false));
    EXPECT_NE(nullptr, nVif[1].blocks->Find(nVifCurrentKey(1)));
}

// Data that end at the last word before an inaccessible page: nothing may read past them,
// whichever executor runs, and the writes are those of data followed by zeros.
TEST_F(VifUnpackRecTest, DataEndingBeforeAProtectedPageDoNotFault) {
    u8* const pages = static_cast<u8*>(
        mmap(nullptr, 2 * __pagesize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, (void*)pages);
    ASSERT_EQ(0, mprotect(pages + __pagesize, __pagesize, PROT_NONE));
    std::mt19937 rng(7);
    const CycleCase cycles[] = {{1, 1}, {1, 4}, {4, 2}};
    for (const SimdHost& host : {SimdHosts[0], SimdHosts[2]}) {
        ScopedSimdHost scope(host);
        nVifClearBlockCache(1);
        for (int format : Formats)
            for (const CycleCase& c : cycles)
                for (u32 num : {1u, 7u, 64u}) {
                    const u32 words = vifUnpackDataWords(num, (u32)format, c.cl, c.wl);
                    std::vector<u32> stream = {Code(0x01, 0, c.wl << 8 | c.cl),
                                               Code(0x60 | format, num, 0)};
                    std::vector<u8> data(4 * words + 32, 0);
                    for (u32 i = 0; i < 4 * words; ++i)
                        data[i] = (u8)rng();
                    for (u32 i = 0; i < words; ++i) {
                        u32 w;
                        std::memcpy(&w, &data[4 * i], 4);
                        stream.push_back(w);
                    }
                    u32* const at = reinterpret_cast<u32*>(pages + __pagesize) - stream.size();
                    std::memcpy(at, stream.data(), 4 * stream.size());
                    std::vector<u8> expected(0x4000, 0);
                    u32 row[4] = {}, col[4] = {};
                    ReferenceUnpack({format, false, false, 0, c.cl, c.wl, num, 0}, data.data(),
                                    expected.data(), row, col);
                    vif1ResetState();
                    std::memset(Mem(1), 0, 0x4000);
                    dmaChannel(1).qwc = 0xFFFF;
                    ASSERT_TRUE(vif1TransferWords(at, (u32)stream.size(), false));
                    ASSERT_EQ(0, std::memcmp(expected.data(), Mem(1), 0x4000))
                        << host.name << " format " << format << " CL " << c.cl << " WL " << c.wl
                        << " NUM " << num;
                }
    }
    munmap(pages, 2 * __pagesize);
}

TEST_F(VifUnpackRecTest, UnmappableCacheRunsTheLoopsAndSaysSoOnce) {
    nVifReleaseCache(1);
    nVif[1].reserveBytes = 0xFFFFF000; // no process can map this
    nVifReserveCache(1);
    ASSERT_FALSE(nVif[1].reserve->IsOk());
    vif1ResetState();
    CapturedConsole console;
    Feed({Code(0x01, 0, 0x0101), Code(0x60, 2, 0x10), 5, 6});
    Feed(Unpack(0, 2, 0x20, {7, 8}));
    EXPECT_EQ(6u, *reinterpret_cast<u32*>(Mem(1) + 0x110));
    EXPECT_EQ(8u, *reinterpret_cast<u32*>(Mem(1) + 0x210));
    const wxString text = console.Text();
    const size_t first = text.find(L"no unpack code cache");
    ASSERT_NE(wxString::npos, first);
    EXPECT_EQ(wxString::npos, text.find(L"no unpack code cache", first + 1));
}

// The provider pack reserves again what a reset already reserved: the blocks stay valid.
TEST_F(VifUnpackRecTest, ReservingAgainKeepsTheBlocks) {
    ScopedSimdHost ssse3(SimdHosts[2]); // blocks follow each other without alignment
    VifUnpackBlockKey key = {};
    key.num = 8;
    key.cl = key.wl = 1;
    u8* const code = nVifGetBlock(1, key);
    u8* const position = nVif[1].writePos;
    nVifReserveCache(1);
    EXPECT_EQ(position, nVif[1].writePos);
    EXPECT_EQ(code, nVifGetBlock(1, key));
    key.num = 9;
    EXPECT_EQ(position, nVifGetBlock(1, key)); // the next block follows, nothing is overwritten
}

TEST_F(VifUnpackRecTest, BucketsTellWhenTheyHoldManyBlocks) {
    SetDevelLogEnabled(true);
    CapturedConsole console;
    VifUnpackBlockKey key = {};
    key.num = 4;
    for (u8 cl = 1; cl <= 5; ++cl) {
        key.cl = key.wl = cl;
        ASSERT_NE(nullptr, nVifGetBlock(1, key));
    }
    SetDevelLogEnabled(false);
    EXPECT_EQ(5u, BucketCount(key));
    EXPECT_NE(wxString::npos,
              console.Text().find(L"recVifUnpk: Bucket 0x0004 has 4 micro-programs"));
}

} // namespace
