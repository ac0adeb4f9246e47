// The VIF UNPACK command through the real command loop and block bookkeeping: against an
// outside model of the formats, MASK, MODE and CYCLE (fed whole and in random blocks),
// the edge cases as a table, the data gathering across blocks, the routine tables and
// the choice between the loops and a compiled block, and the bounds (canaries around both data
// memories, data that end at a page before an unmapped one).

#include "ConsoleCapture.h"
#include "HostTools.h"
#include "StateSectionSupport.h"

#include "Dmac.h"
#include "Vif.h"
#include "VifUnpack.h"
#include "VifUnpackModel.h"
#include "VifUnpackRec.h"
#include "VuRegs.h"

#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Runs at static initialisation, before any test starts. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may free it; the pointer exists only to give the
// registration call a place at namespace scope.
const auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new VifUnpackModel::PageFaultEnvironment);

// Differs from the zeros and the 0xee bytes that the tests put in VU memory, so a stray write of
// either value into a guard is noticed.
const u8 Canary = 0xA5;
// A multiple of 16, so that `data` behind the lower guard keeps the alignment of the struct.
const u32 Guard = 64;

// VIF0 has 256 quadwords and VIF1 has 1024, which is why the tests mask quadword addresses with
// 0xff and 0x3ff.
u32 MemBytes(u32 vif) {
    return vif ? 0x4000 : 0x1000;
}

// VU data memory with canaries on both sides, 16-byte aligned like the real one.
struct alignas(16) GuardedMemory {
    u8 below[Guard];
    // Sized for VIF1. For VIF0 just the first 0x1000 bytes serve as memory, and the bytes behind
    // them keep the canary value and act as its upper guard.
    u8 data[0x4000];
    u8 above[Guard];
};

// Builds the VIFcode: command byte 0x60 with M as 0x10 and the format in its low bits, then NUM,
// FLG, USN and ADDR. For example, Unpack(2, 5, 0) is 0x62050000. NUM is cut to eight bits, so 256
// would be encoded as 0. ADDR is not masked and must stay within 0x3ff, or it runs into the bits
// above it.
u32 Unpack(u32 format, u32 num, u32 addr, bool m = false, bool usn = false, bool flg = false) {
    return (0x60u | (m ? 0x10u : 0) | format) << 24 | (num & 0xff) << 16 | (usn ? 1u << 14 : 0) |
           (flg ? 1u << 15 : 0) | addr;
}

// The units, registers, routine table and code caches are process-wide, so the fixture saves what
// it replaces and points both VU data memories at its own guarded buffers. Each test then begins
// with zeroed memory, no generated routines and no code cache; a test that needs one of these
// installs it itself.
class VifUnpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_hw = std::make_unique<EeHwRegBlock>(eeHwRegs);
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        // The table has to be copied before it is cleared. With empty entries the MODE 0 loops
        // fall back to the C++ routines, so a test sees generated routines only if it puts them
        // in.
        std::memcpy(m_sse, vifUnpackSseTable, sizeof(m_sse));
        std::memset(vifUnpackSseTable, 0, sizeof(vifUnpackSseTable));
        // Without a code cache the block executor declines and the loops run.
        nVifReleaseCache(0);
        nVifReleaseCache(1);
        for (u32 u = 0; u < 2; ++u) {
            m_dataMem[u] = vuRegs[u].DataMem;
            // The canary fill covers the whole struct and must come first; the next line then
            // clears just the part that is this unit's memory. In the other order the canaries
            // would overwrite the zeros.
            std::memset(&m_mem[u], Canary, sizeof(GuardedMemory));
            std::memset(m_mem[u].data, 0, MemBytes(u));
            vuRegs[u].DataMem = m_mem[u].data;
        }
        vif0ResetState();
        vif1ResetState();
    }
    void TearDown() override {
        eeHwRegs = *m_hw;
        // A test may have reserved a cache, and one left behind would let compiled blocks run in a
        // later test.
        nVifReleaseCache(0);
        nVifReleaseCache(1);
        std::memcpy(vifUnpackSseTable, m_sse, sizeof(m_sse));
        // The buffers die with the fixture object, so the old pointers must be back before that or
        // vuRegs would point at freed memory.
        for (u32 u = 0; u < 2; ++u)
            vuRegs[u].DataMem = m_dataMem[u];
        vif0ResetState();
        vif1ResetState();
    }

    static bool Transfer(u32 vif, const u32* words, u32 n) {
        // A channel with room for any stream: the count only feeds the DMA bookkeeping.
        dmaChannel(vif).qwc = 0xffff;
        return vif ? vif1TransferWords(words, n, false) : vif0TransferWords(words, n, false);
    }
    static bool Transfer(u32 vif, const std::vector<u32>& words) {
        return Transfer(vif, words.data(), u32(words.size()));
    }
    bool CanariesIntact() const {
        for (u32 u = 0; u < 2; ++u) {
            // For VIF0 this lies inside `data`, at 0x1000; for VIF1 it is the start of `above`.
            // Only 64 bytes on each side are looked at, so a write that lands further away goes
            // unseen.
            const u8* hi = m_mem[u].data + MemBytes(u);
            for (u32 i = 0; i < Guard; ++i)
                if (m_mem[u].below[i] != Canary || hi[i] != Canary) return false;
        }
        return true;
    }
    u32* Qw(u32 vif, u32 q) { return reinterpret_cast<u32*>(m_mem[vif].data + 16 * q); }
    // Returns a copy, so the values stay as they were even if a later transfer changes the memory.
    std::vector<u32> Words(u32 vif, u32 q) {
        const u32* p = Qw(vif, q);
        return {p[0], p[1], p[2], p[3]};
    }
    // CL is the low byte and WL the next one: SetCycle(1, 4, 2) stores 0x0204. Both must fit in
    // eight bits.
    static void SetCycle(u32 vif, u32 cl, u32 wl) { vifRegs(vif).cycle = cl | wl << 8; }

    GuardedMemory m_mem[2];

private:
    std::unique_ptr<EeHwRegBlock> m_hw;
    VifUnpackRoutine m_sse[VifUnpackSseCount];
    u8* m_dataMem[2];
};

// ---- the outside model ----

using namespace VifUnpackModel;

TEST_F(VifUnpackTest, MatchesTheModelFedWholeAndInBlocks) {
    // The fixed seed makes the block splits repeatable, so a failing case can be run again.
    std::mt19937 rng(33);
    u32 run = 0;
    for (u32 seed = 1; seed <= 4; ++seed) {
        for (const ModelCase& c : LoadModel(seed, 150)) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " case " << run++ << " code "
                                            << std::hex << c.stream[0] << " cycle " << c.cycle
                                            << " mode " << c.mode << " mask " << c.mask);
            for (int feed = 0; feed < 2; ++feed) {
                SCOPED_TRACE(feed ? "in blocks" : "whole");
                u32* mem = reinterpret_cast<u32*>(m_mem[c.vif].data);
                const u32 words = MemBytes(c.vif) / 4;
                // Called once for each feed, because the first run has already changed the memory
                // and the unit. It returns the memory the model expects afterwards.
                const std::vector<u32> expected = PrepareCase(c, mem, words);
                VifRegisters& regs = vifRegs(c.vif);
                VifUnitState& v = vifState[c.vif];

                if (feed == 0) {
                    Transfer(c.vif, c.stream);
                } else {
                    u32 at = 0;
                    // The block lengths have to add up to the whole stream; if words were missing,
                    // the command would still be waiting in the checks below.
                    for (u32 n : RandomBlocks(c, rng)) {
                        Transfer(c.vif, c.stream.data() + at, n);
                        at += n;
                    }
                }
                // The command must be finished, with no writes left to count and no bytes left in
                // the buffer that gathers split data.
                EXPECT_EQ(0u, v.cmd);
                EXPECT_EQ(0u, regs.num);
                EXPECT_EQ(0u, vifPartial[c.vif].bytes);
                // Compares the whole data memory, so a write to a quadword that should have been
                // skipped or protected fails as well. The message names just the first differing
                // word.
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), mem)) << [&] {
                    for (u32 i = 0; i < words; ++i)
                        if (expected[i] != mem[i])
                            return testing::Message()
                                   << "first difference at word " << std::hex << i << ": " << mem[i]
                                   << " != " << expected[i];
                    return testing::Message();
                }();
                // MODE can change the row registers, so they are part of the result along with the
                // memory.
                EXPECT_EQ(0, std::memcmp(c.rowAfter, v.row, 16));
                ASSERT_TRUE(CanariesIntact());
            }
        }
    }
}

// ---- edge cases ----

struct EdgeCase {
    const char* name;
    u32 vif;
    // MASK holds one byte per mask row, lowest byte first, with two bits per field from x up: 0
    // takes the data, 1 the ROW register of that field, 2 the COL register of that write's
    // position in the cycle, 3 leaves the field alone. So 0xe4 gives data, ROW, COL and protected
    // for x, y, z and w.
    u32 cl, wl, mode, mask, tops;
    u32 row; // all four row registers
    // The UNPACK code and its data, in some cases followed by further VIFcodes that show where the
    // command ended.
    std::vector<u32> stream;
    // quadword -> fields expected afterwards (memory starts as zeros, cols are 0xC0 + r)
    std::vector<std::pair<u32, std::vector<u32>>> expect;
    std::vector<u32> rowAfter; // empty: not checked
    u32 firstUntouched;        // a quadword that must stay zero (0xffff: none)
};

// Lies beyond the last quadword of both memories, so it cannot be confused with a real one.
const u32 None = 0xffff;
std::vector<u32> Qv(u32 x, u32 y, u32 z, u32 w) {
    return {x, y, z, w};
}
std::vector<u32> All(u32 v) {
    return {v, v, v, v};
}

// Three of the results worked out: with FLG, 0x3f0 + 0x20 = 0x410 wraps to 0x10 in 1024 quadwords.
// In MODE 2 the row starts at 10 and goes to 11, 13 and 16 as 1, 2 and 3 are added, and each sum
// is also what is written. V4-5 0x8421 has 1 in each five-bit field, which becomes 8 when shifted
// left by three, and its top bit becomes 0x80.
TEST_F(VifUnpackTest, EdgeCases) {
    // Elements of a filling unpack: the writes repeat the next element.
    const u32 e0 = 0x10, e1 = 0x11, e2 = 0x12;
    // The values are positional: name, vif, cl, wl, mode, mask, tops, row, stream, expected
    // quadwords, rows afterwards, untouched quadword. Adding a field to the struct in the middle
    // shifts them all.
    const EdgeCase cases[] = {
        {"NUM field 0 makes 256 V4-32 writes",
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         [] {
             std::vector<u32> s = {Unpack(12, 0, 0)};
             // NUM 0 stands for 256 writes of four words each, hence 1024 words; the last quadword
             // gets 1020 to 1023.
             for (u32 i = 0; i < 1024; ++i)
                 s.push_back(i);
             return s;
         }(),
         {{0, Qv(0, 1, 2, 3)}, {255, Qv(1020, 1021, 1022, 1023)}},
         {},
         256},
        {"VIF0 ADDR 0xff NUM 2 wraps to quadword 0",
         0,
         1,
         1,
         0,
         0,
         0,
         0,
         {Unpack(0, 2, 0x3ff, false, false, true), 7, 8},
         {{0xff, All(7)}, {0, All(8)}},
         {},
         1},
        {"VIF1 FLG with TOPS 0x3f0, ADDR 0x20 starts at 0x10",
         1,
         1,
         1,
         0,
         0,
         0x3f0,
         0,
         {Unpack(0, 1, 0x20, false, false, true), 5},
         {{0x10, All(5)}},
         {},
         0x20},
        {"CL 4 WL 2 NUM 6 skips two quadwords a cycle",
         1,
         4,
         2,
         0,
         0,
         0,
         0,
         {Unpack(0, 6, 0x40), 1, 2, 3, 4, 5, 6},
         {{0x40, All(1)},
          {0x41, All(2)},
          {0x44, All(3)},
          {0x45, All(4)},
          {0x48, All(5)},
          {0x49, All(6)}},
         {},
         0x42},
        {"CL 1 WL 4 NUM 8 fills with the next element",
         1,
         1,
         4,
         0,
         0,
         0,
         0,
         {Unpack(0, 8, 0), e0, e1, e2},
         {{0, All(e0)},
          {1, All(e1)},
          {2, All(e1)},
          {3, All(e1)},
          {4, All(e1)},
          {5, All(e2)},
          {6, All(e2)},
          {7, All(e2)}},
         {},
         8},
        {"MASK 0xe4: data, ROW1, COL0, protected",
         1,
         4,
         4,
         0,
         0xe4,
         0,
         0x70,
         {Unpack(12, 1, 3, true), 1, 2, 3, 4},
         {{3, Qv(1, 0x70, 0xC0, 0)}},
         {},
         None},
        {"MODE 2 accumulates S-32 into the rows",
         1,
         1,
         1,
         2,
         0,
         0,
         10,
         {Unpack(0, 3, 0), 1, 2, 3},
         {{0, All(11)}, {1, All(13)}, {2, All(16)}},
         {16, 16, 16, 16},
         3},
        {"V4-5 0x8421 ignores MODE",
         1,
         1,
         1,
         1,
         0,
         0,
         100,
         {Unpack(15, 1, 0), 0x8421},
         {{0, Qv(8, 8, 8, 0x80)}},
         {100, 100, 100, 100},
         None},
        // The next element, not taken, is the VIFcode behind the data (a NOP).
        {"MODE 2 filling adds the repeated element again",
         1,
         1,
         3,
         2,
         0,
         0,
         0,
         {Unpack(0, 3, 0), 5, 3},
         {{0, All(5)}, {1, All(8)}, {2, All(11)}},
         {11, 11, 11, 11},
         3},
        {"V3-32 NUM 1 takes w from the next word",
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         {Unpack(8, 1, 0), 1, 2, 3, 0x00abcdef},
         {{0, Qv(1, 2, 3, 0x00abcdef)}},
         {},
         1},
        {"VIF0 S-32 at 0xfe wraps through the loop",
         0,
         1,
         1,
         0,
         0,
         0,
         0,
         {Unpack(0, 4, 0xfe), 1, 2, 3, 4},
         {{0xfe, All(1)}, {0xff, All(2)}, {0, All(3)}, {1, All(4)}},
         {},
         2},
        {"MODE 3 acts as MODE 1",
         1,
         1,
         1,
         3,
         0,
         0,
         10,
         {Unpack(0, 2, 0), 1, 2},
         {{0, All(11)}, {1, All(12)}},
         {10, 10, 10, 10},
         2},
        {"every MASK bit set writes nothing",
         1,
         1,
         1,
         0,
         0xffffffff,
         0,
         0,
         {Unpack(0, 3, 0, true), 1, 2, 3},
         {},
         {},
         0},
        {"MASK row 3 serves cl 3 and beyond",
         1,
         6,
         6,
         0,
         0x55000000,
         0,
         9,
         {Unpack(0, 6, 0, true), 1, 2, 3, 4, 5, 6},
         {{0, All(1)}, {1, All(2)}, {2, All(3)}, {3, All(9)}, {4, All(9)}, {5, All(9)}},
         {},
         6},
        {"CL = WL = 0 is 1/1 with MASK row 0",
         1,
         0,
         0,
         0,
         0x0000ff00,
         0,
         0,
         {Unpack(0, 3, 0, true), 1, 2, 3},
         {{0, All(1)}, {1, All(2)}, {2, All(3)}},
         {},
         3},
        {"format 3 takes no words and writes nothing",
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         {Unpack(3, 4, 0), Unpack(0, 1, 5), 6},
         {{5, All(6)}},
         {},
         0},
        {"format 11 takes no words and writes nothing",
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         {Unpack(11, 4, 0), Unpack(0, 1, 5), 6},
         {{5, All(6)}},
         {},
         0},
        {"format 3 with M takes no words",
         0,
         1,
         1,
         0,
         0,
         0,
         0,
         {Unpack(3, 0, 0, true), Unpack(0, 1, 5), 6},
         {{5, All(6)}},
         {},
         0},
        {"S-8 0x80 sign- and zero-extended",
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         {Unpack(2, 1, 0), 0x80, Unpack(2, 1, 1, false, true), 0x80},
         {{0, All(0xffffff80)}, {1, All(0x80)}},
         {},
         2},
        {"V2-16 signed",
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         {Unpack(5, 1, 0), 0xfedc1234},
         {{0, Qv(0x1234, 0xfffffedc, 0x1234, 0xfffffedc)}},
         {},
         1},
        {"V4-5 0xffff",
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         {Unpack(15, 1, 0), 0xffff},
         {{0, Qv(0xf8, 0xf8, 0xf8, 0x80)}},
         {},
         1},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The resets come before the settings of the case, so nothing from the case before, such
        // as a half-read command, carries over.
        vif0ResetState();
        vif1ResetState();
        std::memset(m_mem[c.vif].data, 0, MemBytes(c.vif));
        SetCycle(c.vif, c.cl, c.wl);
        vifRegs(c.vif).mode = c.mode;
        vifRegs(c.vif).mask = c.mask;
        vifRegs(c.vif).tops = c.tops;
        for (u32 i = 0; i < 4; ++i) {
            // The rows are all equal, but each column value differs, so a field filled from COL
            // shows which cycle position it was taken at.
            vifState[c.vif].row[i] = c.row;
            vifState[c.vif].col[i] = 0xC0 + i;
        }
        EXPECT_TRUE(Transfer(c.vif, c.stream));
        EXPECT_EQ(0u, vifState[c.vif].cmd);
        // Only the listed quadwords are compared. Writes elsewhere show up through the untouched
        // quadword and the canaries.
        for (const auto& e : c.expect)
            EXPECT_EQ(e.second, Words(c.vif, e.first)) << "quadword " << e.first;
        if (!c.rowAfter.empty()) {
            EXPECT_EQ(c.rowAfter, std::vector<u32>(vifState[c.vif].row, vifState[c.vif].row + 4));
        }
        if (c.firstUntouched != None) {
            EXPECT_EQ(All(0), Words(c.vif, c.firstUntouched));
        }
        EXPECT_TRUE(CanariesIntact());
    }
}

// WL 0 drops the command only when CL is not 0; with both 0 the command runs as 1/1, as the table
// above has it.
TEST_F(VifUnpackTest, WlZeroWithClDropsTheCommand) {
    CapturedConsole console;
    // The log switch is global, so its state is kept and put back before the checks. The message
    // is expected only with the switch on.
    const bool devel = IsDevelLogEnabled();
    SetDevelLogEnabled(true);
    SetCycle(0, 3, 0);
    // The would-be data word is read as a VIFcode: MARK 0x1234.
    Transfer(0, {Unpack(0, 1, 0), 0x07001234});
    SetDevelLogEnabled(devel);
    EXPECT_TRUE(console.Contains(L"Vif0 CL 3, WL 0"));
    EXPECT_EQ(0x1234u, vif0Regs.mark);
    EXPECT_EQ(0u, vif0.cmd);
    EXPECT_EQ(All(0), Words(0, 0));
}

// An UNPACK with the I bit whose data are all in the block runs whole and stops the VIF
// behind its data, as any VIFcode with the I bit does; under MII the words after it run on.
TEST_F(VifUnpackTest, AWholeUnpackWithTheIBitStopsBehindItsData) {
    for (const bool mii : {false, true}) {
        SCOPED_TRACE(mii ? "under MII" : "without MII");
        vif1ResetState();
        std::memset(m_mem[1].data, 0, MemBytes(1));
        vif1Regs.err = mii ? VifErr::Mii : 0;
        SetCycle(1, 1, 1);
        // Thirteen words: an UNPACK with its one data word and four NOPs, a second UNPACK with its
        // data word, then STCYCL with CL 4 and WL 4 and four more NOPs. A stop behind the first
        // data word therefore leaves 11 words.
        const std::vector<u32> words = {0x80000000u | Unpack(0, 1, 2), 7, 0, 0, 0, 0,
                                        Unpack(0, 1, 3), 9, 0x01000404, 0, 0, 0, 0};
        EXPECT_EQ(mii, Transfer(1, words));
        EXPECT_EQ(All(7), Words(1, 2));
        EXPECT_EQ(mii ? 0u : 1u, vif1.irqCount);
        EXPECT_EQ(mii ? 0u : u32(words.size() - 2), vif1.wordsLeft);
        EXPECT_EQ(mii ? 0u : VifStat::Vis, vif1Regs.stat & VifStat::Vis);
        // The second UNPACK and the STCYCL behind it run only under MII.
        EXPECT_EQ(mii ? All(9) : All(0), Words(1, 3));
        EXPECT_EQ(mii ? 0x0404u : 0x0101u, vif1Regs.cycle & 0xffff);
    }
}

// ---- data in several blocks ----

TEST_F(VifUnpackTest, SplitDataIsCountedThenRunFromTheFirstElement) {
    // CL equals WL, so nothing is skipped or repeated, and the cycle position simply counts the
    // writes.
    SetCycle(1, 8, 8);
    // Five S-8 elements fill five bytes, which take two words. The first word brings four of them:
    // NUM drops from 5 to 1, the cycle position goes to 4, and one word stays outstanding with 4
    // bytes buffered.
    Transfer(1, {Unpack(2, 5, 0), 0x04030201});
    EXPECT_EQ(0x62u, vif1.cmd);
    EXPECT_EQ(1u, vif1Regs.num);
    EXPECT_EQ(4u, vif1.cl);
    EXPECT_EQ(1u, vif1.tagSize);
    EXPECT_EQ(4u, vifPartial[1].bytes);
    EXPECT_EQ(All(0), Words(1, 0)); // nothing written yet
    // The last element is the low byte; the other three only pad the word. With the data complete,
    // all five writes run from the buffer, beginning at quadword 0 and not where the count had
    // stopped.
    Transfer(1, {0x05});
    for (u32 q = 0; q < 5; ++q)
        EXPECT_EQ(All(q + 1), Words(1, q));
    EXPECT_EQ(All(0), Words(1, 5));
    EXPECT_EQ(0u, vif1Regs.num);
    EXPECT_EQ(0u, vifPartial[1].bytes);
}

TEST_F(VifUnpackTest, FillingSplitCountsTheWritesThatTakeNoElement) {
    // CL 1 WL 3: each element is one data write and two repeats.
    SetCycle(1, 1, 3);
    // The count stops with the bytes: the element's write is counted, its repeats wait
    // for the next element's bytes.
    Transfer(1, {Unpack(0, 9, 0), 1});
    EXPECT_EQ(8u, vif1Regs.num);
    EXPECT_EQ(1u, vif1.cl);
    // Two repeats of the first cycle and the write that takes this element are now counted: 8 - 3
    // = 5.
    Transfer(1, {2});
    EXPECT_EQ(5u, vif1Regs.num);
    EXPECT_EQ(1u, vif1.cl);
    Transfer(1, {3});
    // The repeats use the element that follows, so quadwords 1 to 3 hold 2 and quadwords 4 to 6
    // hold 3. Only quadwords 0, 3 and 6 take an element.
    EXPECT_EQ(All(1), Words(1, 0));
    EXPECT_EQ(All(2), Words(1, 1));
    EXPECT_EQ(All(3), Words(1, 6));
}

TEST_F(VifUnpackTest, TheWordsBehindTheDataArriveWithItOrAreZeros) {
    // V3-32's w and a filling write's next element are read behind the data: from the
    // block's next words, or zeros when the block ends with the data.
    struct Case {
        const char* name;
        std::vector<std::vector<u32>> blocks;
        std::vector<u32> w; // field w of quadword 0
    };
    // Where a block ends with the data, the 0x77 comes in a later transfer, after the write has
    // been made. It can no longer reach w and is read as a VIFcode with command byte 0.
    const Case cases[] = {
        {"whole, next word in the block", {{Unpack(8, 1, 0), 1, 2, 3, 0x77}}, {0x77}},
        {"whole, block ends with the data", {{Unpack(8, 1, 0), 1, 2, 3}, {0x77}}, {0}},
        {"split, next word in the block", {{Unpack(8, 1, 0), 1}, {2, 3, 0x77}}, {0x77}},
        {"split, block ends with the data", {{Unpack(8, 1, 0), 1, 2}, {3}, {0x77}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vif1ResetState();
        // Memory is not zero beforehand, so a 0 in w proves that a zero was written and not that
        // the field was left alone.
        std::memset(m_mem[1].data, 0xee, 64);
        SetCycle(1, 1, 1);
        for (const auto& b : c.blocks)
            Transfer(1, b);
        EXPECT_EQ(Qv(1, 2, 3, c.w[0]), Words(1, 0));
    }
}

TEST_F(VifUnpackTest, ANewUnpackDropsBytesLeftByOneAResetCutShort) {
    // A split V4-32 unpack, then an FBRST reset clears the state but not the buffer.
    Transfer(1, {Unpack(12, 4, 0), 9, 9, 9});
    ASSERT_EQ(12u, vifPartial[1].bytes);
    vifClearUnitState(1);
    // The largest unpack, 1024 words, fills the 4096-byte buffer exactly. Were the 12 old bytes
    // kept, the data would land three words late and run past its end.
    std::vector<u32> s = {Unpack(12, 0, 0)};
    for (u32 i = 0; i < 1024; ++i)
        s.push_back(i + 1);
    // The code and 599 data words, then the other 425. The split sends the data through the buffer
    // instead of straight from the block.
    Transfer(1, s.data(), 600);
    Transfer(1, s.data() + 600, u32(s.size()) - 600);
    EXPECT_EQ(Qv(1, 2, 3, 4), Words(1, 0));
    EXPECT_EQ(Qv(1021, 1022, 1023, 1024), Words(1, 255));
    EXPECT_TRUE(CanariesIntact());
}

// ---- the savestate ----

TEST_F(VifUnpackTest, ASplitUnpackResumesFromTheSavestate) {
    SetCycle(1, 1, 1);
    Transfer(1, {Unpack(0, 3, 0), 1});
    // Taken with one of three data words in the buffer, so the section has to carry those bytes as
    // well as the unit state.
    const std::vector<u8> saved = SaveSection(vifFreezeVif1);
    const VifRegisters regs = vif1Regs; // the register page has a section of its own
    // The reset must come before both restores. Quadword 0 can then get its value only from the
    // word kept in the savestate.
    vif1ResetState();
    vif1Regs = regs;
    LoadSection(vifFreezeVif1, saved);
    Transfer(1, {2, 3});
    EXPECT_EQ(All(1), Words(1, 0));
    EXPECT_EQ(All(3), Words(1, 2));
}

TEST_F(VifUnpackTest, SavestateRefusesMoreUnpackDataThanTheBufferHolds) {
    Transfer(1, {Unpack(12, 0, 0), 1, 2, 3, 4}); // 4 of 1024 words buffered
    std::vector<u8> bytes = SaveSection(vifFreezeVif1);
    const u32 tagSize = 1024; // with the 16 bytes buffered, 16 bytes too many
    // Patches the saved bytes in place, which relies on the section beginning with the
    // VifUnitState, so that the field offset is also the offset in the section.
    std::memcpy(&bytes[offsetof(VifUnitState, tagSize)], &tagSize, 4);
    vif1ResetState();
    EXPECT_THROW(LoadSection(vifFreezeVif1, bytes), Exception::SaveStateLoadError);
    // The refused load must not leave the saved UNPACK active in the unit.
    EXPECT_EQ(0u, vif1.cmd);
}

TEST_F(VifUnpackTest, InconsistentRestoredStatesCompleteWithinBounds) {
    // A savestate can pair any UNPACK state with any register page; none may hang, read
    // past the data or write outside VU memory.
    struct Case {
        const char* name;
        // `code` and `cycle` go to the registers as they are; `tagSize` is the number of data
        // words still to come, and `partialBytes` how much the buffer already claims to hold.
        u32 code, cycle, num, tagSize, partialBytes;
    };
    const Case cases[] = {
        {"no element size, NUM all ones", Unpack(3, 4, 0), 0x0101, 0xffffffff, 3, 0},
        {"filling with CL 0, NUM all ones", Unpack(12, 4, 0), 0x0400, 0xffffffff, 3, 0},
        {"fewer words than the code needs", Unpack(12, 0, 0x3f0), 0x0101, 7, 2, 0},
        {"full buffer, last words short", Unpack(12, 0, 0), 0x0101, 1, 2, 4088},
        {"WL 0 with CL set, skipping by CL", Unpack(12, 4, 0x3f0), 0x0004, 4, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vif1ResetState();
        vif1Regs.code = c.code;
        vif1Regs.cycle = c.cycle;
        vif1Regs.num = c.num;
        // Sets by hand what decoding the UNPACK would have set, so that the next words are taken
        // as its data and not as VIFcodes.
        vif1.cmd = vif1.tagCmd = c.code >> 24;
        vif1.tagSize = c.tagSize;
        // A byte address: quadword 0x3f0 becomes 0x3f00, only 16 quadwords before the end, so
        // longer runs from there must wrap.
        vif1.tagAddr = (c.code & 0x3ff) * 16;
        // With 4088 bytes claimed and two words to come, the buffer ends up exactly full at 4096.
        vifPartial[1].bytes = c.partialBytes;
        const std::vector<u32> words = {1, 2, 3, 4};
        // One word, then three: enough for the two or three outstanding words of the cases, and
        // the second block has to finish the command. Values this small have command byte 0, so
        // words left over are harmless NOPs.
        Transfer(1, words.data(), 1);
        Transfer(1, words.data() + 1, 3);
        EXPECT_EQ(0u, vif1.cmd);
        EXPECT_EQ(0u, vifPartial[1].bytes);
        EXPECT_TRUE(CanariesIntact());
    }
}

// ---- routine tables and executors ----

TEST_F(VifUnpackTest, RoutineTableShape) {
    for (u32 vif = 0; vif < 2; ++vif) {
        // A new set for each unit, so the count below is per unit.
        std::set<VifUnpackRoutine> distinct;
        // Three modes are enough, because MODE 3 acts as MODE 1.
        for (u32 mode = 0; mode < 3; ++mode)
            for (u32 usn = 0; usn < 2; ++usn)
                for (u32 m = 0; m < 2; ++m)
                    for (u32 f = 0; f < 16; ++f) {
                        const VifUnpackRoutine r =
                            vifUnpackRoutineTable[vifUnpackRoutineIndex(int(vif), mode, usn, m, f)];
                        // A format without an element size must have no routine, and each other
                        // format must have one.
                        EXPECT_EQ(vifUnpackElementSize[f] == 0, r == nullptr) << f;
                        if (r) distinct.insert(r);
                    }
        // Far fewer than the 192 slots of a unit, since slots share a routine where a setting
        // makes no difference. Giving such a slot a routine of its own changes this number.
        EXPECT_EQ(92u, distinct.size());
    }
    // V3-32 can share the V4-32 routine because its w is read from the word behind the element,
    // and USN means nothing for full 32-bit fields.
    EXPECT_EQ(vifUnpackRoutineTable[vifUnpackRoutineIndex(0, 0, 0, 0, 8)],
              vifUnpackRoutineTable[vifUnpackRoutineIndex(0, 0, 1, 0, 12)]); // V3/V4-32
    // V4-5 ignores both MODE and USN, so these two slots must agree.
    EXPECT_EQ(vifUnpackRoutineTable[vifUnpackRoutineIndex(1, 2, 0, 1, 15)],
              vifUnpackRoutineTable[vifUnpackRoutineIndex(1, 0, 1, 1, 15)]); // V4-5
}

TEST_F(VifUnpackTest, MaskTablesFromMaskRowAndCol) {
    VifUnitState st{};
    VifRegisters regs{};
    for (u32 i = 0; i < 4; ++i) {
        st.row[i] = 0x100 + i;
        st.col[i] = 0x200 + i;
    }
    // The lowest byte is row 0. Row 3, 0x1b, reads from x up as 3, 2, 1, 0: protected, COL3, ROW2,
    // data, which gives the 0x203 and 0x102 in `fill`. Row 2, 0xe4, is the reverse and gives 0x101
    // and 0x202.
    regs.mask = 0x1b'e4'00'ff; // row 0: all protected; row 1: all data; 2: 0xe4; 3: 0x1b
    vifUnpackBuildMaskTables(st, regs);
    const u32 F = 0xffffffff;
    // Four words per mask row. A field is set in one of the two masks, or in neither when it comes
    // from ROW or COL; only then is its `fill` entry not zero.
    const u32 data[16] = {0, 0, 0, 0, F, F, F, F, F, 0, 0, 0, 0, 0, 0, F};
    const u32 prot[16] = {F, F, F, F, 0, 0, 0, 0, 0, 0, 0, F, F, 0, 0, 0};
    const u32 fill[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x101, 0x202, 0, 0, 0x203, 0x102, 0};
    EXPECT_EQ(0, std::memcmp(data, vifUnpackMasks.dataMask, 64));
    EXPECT_EQ(0, std::memcmp(prot, vifUnpackMasks.protectMask, 64));
    EXPECT_EQ(0, std::memcmp(fill, vifUnpackMasks.fill, 64));
    // Checked on row 1; as each row is 16 bytes long, the others are then aligned too, as aligned
    // SSE access requires.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(&vifUnpackMasks.fill[4]) % 16);
}

// What a stand-in generated routine saw.
struct SseCall {
    u32 row;
    u32 cl;
};
// A global, because the routines are plain function pointers and have no other way to hand back
// what they saw.
std::vector<SseCall> g_sseCalls;
// The template parameter makes four separate functions, so each table slot can be recognised by
// the row it reports. Only field x is written.
template <u32 Row> void __fastcall FakeSse(u32* dest, const void*) {
    g_sseCalls.push_back({Row, vif1.cl});
    dest[0] = 0x5e0 + Row;
}

TEST_F(VifUnpackTest, Mode0LoopsUseTheGeneratedRoutinesPerMaskRow) {
    const VifUnpackRoutine fakes[4] = {FakeSse<0>, FakeSse<1>, FakeSse<2>, FakeSse<3>};
    // Fills just the slots of the masked S-32 unpack used below, one per mask row.
    for (u32 r = 0; r < 4; ++r)
        vifUnpackSseTable[vifUnpackSseIndex(0, 1, 0, r)] = fakes[r];
    g_sseCalls.clear();
    SetCycle(1, 6, 6);
    vif1Regs.mask = 0x0000ff00;
    vif1.row[1] = 0x77;
    Transfer(1, {Unpack(0, 6, 0, true), 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(6u, g_sseCalls.size());
    // Six writes in one cycle of six: positions 0 to 3 pick their own mask row, and the positions
    // after that stay on row 3.
    const u32 rows[6] = {0, 1, 2, 3, 3, 3};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i], g_sseCalls[i].row);
        EXPECT_EQ(0x5e0 + rows[i], Qw(1, i)[0]);
    }
    // Element 4 is field x of mask row 1, which MASK 0x0000ff00 protects fully. The tables must be
    // ready even when generated routines do the writing, since those may read them.
    EXPECT_EQ(0xffffffffu, vifUnpackMasks.protectMask[4]); // built before the loop
    // Unmasked, the table is still empty: the C++ MODE 0 routine runs.
    Transfer(1, {Unpack(0, 1, 9), 42});
    EXPECT_EQ(All(42), Words(1, 9));
    // Still six: the unmasked unpack did not go through the fakes.
    EXPECT_EQ(6u, g_sseCalls.size());
}

// The compiled block runs only when the writes fit without wrapping; otherwise, or without
// a code cache, the loop makes the same writes.
TEST_F(VifUnpackTest, BlockExecutorRunsOnlyWhenTheWritesFit) {
    struct Case {
        const char* name;
        u32 vif, addr, cl, wl;
        bool cache;
        bool blockRuns;
    };
    // Each case makes two writes. From 0x3fe they end exactly at the last quadword and fit; from
    // 0x3ff the second wraps to 0. With CL 3 and WL 1 from 0x3fd, the second write falls on 0x400,
    // one past the end.
    const Case cases[] = {
        {"fits", 1, 0x3fe, 1, 1, true, true},
        {"fits, filling", 0, 0x00, 1, 2, true, true},
        {"wraps: the loop", 1, 0x3ff, 1, 1, true, false},
        {"VIF0 wraps", 0, 0xff, 1, 1, true, false},
        {"skipping span past the end", 1, 0x3fd, 3, 1, true, false},
        {"no code cache: the loop", 1, 0x10, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches are needed, as a cache reserved by an earlier case would otherwise remain
        // for the case that must run without one.
        if (c.cache)
            nVifReserveCache(int(c.vif));
        else
            nVifReleaseCache(int(c.vif));
        vif0ResetState();
        vif1ResetState();
        std::memset(m_mem[c.vif].data, 0, MemBytes(c.vif));
        SetCycle(c.vif, c.cl, c.wl);
        Transfer(c.vif, {Unpack(0, 2, c.addr), 0x31, 0x32});
        // The reset emptied the last-block record; only a block that ran fills it.
        EXPECT_EQ(c.blockRuns, nVif[c.vif].last.code != nullptr);
        // Holds whichever executor ran, since the first write takes the first element in all the
        // cases.
        EXPECT_EQ(All(0x31), Words(c.vif, c.addr & (c.vif ? 0x3ff : 0xff)));
        EXPECT_EQ(0u, vifState[c.vif].cmd);
        EXPECT_TRUE(CanariesIntact());
    }
}

// ---- bounds ----

TEST_F(VifUnpackTest, DataEndingBeforeAnUnmappedPageDoNotFault) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Two pages, of which the second is made inaccessible, so reading even one byte behind the
    // first page raises a fault.
    u8* map = static_cast<u8*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, map);
    ASSERT_EQ(0, mprotect(map + page, page, PROT_NONE));
    struct Case {
        const char* name;
        u32 code;
        u32 cl, wl, mode;
        std::vector<u32> data;
        u32 q;                 // quadword checked
        std::vector<u32> want; // its fields
    };
    // What would be read behind the data has to come out as 0. V3-8 with NUM 4 uses exactly 12
    // bytes, so w of the last element would be byte 13; the V4-32 case takes one element and fills
    // the second write from the missing next one. The V3-16 case gets its w from the padding in
    // its last word.
    const Case cases[] = {
        {"V3-32 reads w behind the data", Unpack(8, 1, 0), 1, 1, 0, {1, 2, 3}, 0, Qv(1, 2, 3, 0)},
        {"V3-8 NUM 4",
         Unpack(10, 4, 0),
         1,
         1,
         0,
         {0x04030201, 0x08070605, 0x0c0b0a09},
         3,
         Qv(10, 11, 12, 0)},
        {"filling V4-32 reads the next element",
         Unpack(12, 2, 0),
         1,
         2,
         0,
         {1, 2, 3, 4},
         1,
         Qv(0, 0, 0, 0)},
        {"MODE 1 masked V3-16",
         Unpack(9, 1, 0, true),
         1,
         1,
         1,
         {0x00020001, 0x00000003},
         0,
         Qv(1, 2, 3, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vif1ResetState();
        SetCycle(1, c.cl, c.wl);
        vif1Regs.mode = c.mode;
        // Not zero, so that an expected 0 must really have been written.
        std::memset(m_mem[1].data, 0xee, 64);
        std::vector<u32> s = {c.code};
        s.insert(s.end(), c.data.begin(), c.data.end());
        // Steps back from the page boundary by the length of the stream, so its last word ends
        // right at the inaccessible page.
        u32* at = reinterpret_cast<u32*>(map + page) - s.size();
        std::memcpy(at, s.data(), 4 * s.size());
        // Whole, and the data split with their end at the page's end.
        Transfer(1, at, u32(s.size()));
        EXPECT_EQ(c.want, Words(1, c.q));
        // Filled again so that the split run cannot pass on what the whole run left behind.
        std::memset(m_mem[1].data, 0xee, 64);
        // The code and one data word. Each case has at least two data words, so the second block
        // is never empty and again ends at the boundary.
        Transfer(1, at, 2);
        Transfer(1, at + 2, u32(s.size()) - 2);
        EXPECT_EQ(c.want, Words(1, c.q));
    }
    munmap(map, 2 * page);
    EXPECT_TRUE(CanariesIntact());
}

} // namespace
