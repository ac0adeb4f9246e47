// The VIF units: VIFcode streams through the real command loop and block bookkeeping, the
// EE's register writes through the register page, the VU starts and waits against a
// provider that only advances the unit's cycle count, the micro-program upload against
// canaried micro memory, and the savestate blocks through the real stream.

#include "ConsoleCapture.h"
#include "StateSectionSupport.h"
#include "VuTimedProvider.h"

#include "Dmac.h"
#include "EeEventSeams.h"
#include "EeSysServices.h"
#include "Gs.h"
#include "HwHandlers.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/SysCpuProviders.h"
#include "Vif.h"
#include "VuExec.h"
#include "VuRegs.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// The running bits of both VUs sit in this one register of VU0, so tests of VU1 set it here as
// well.
u32& VpuStat() {
    return vuRegs[0].VI[VuVi::VpuStat].UL[0];
}

u32 Code(u32 cmd, u32 num = 0, u32 imm = 0, bool irq = false) {
    return (irq ? 0x80000000u : 0) | (cmd << 24) | (num << 16) | imm;
}

const u32 Canary = 0xA5;
const u32 Guard = 64;

// The units under test are globals, so the fixture saves what it touches, puts all of it into a
// known state and hands it back afterwards. Each test starts with both VIFs reset, no pending
// events and VU providers that run no microcode.
class VifTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_hw = std::make_unique<EeHwRegBlock>(eeHwRegs);
        m_vu = std::make_unique<SavedVu>();
        std::memcpy(m_vu->regs, vuRegs, sizeof(vuRegs));
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        m_seams = eeSeams;
        m_sys = eeSysServices;
        m_cpu0 = CpuVU0;
        m_cpu1 = CpuVU1;
        m_cycle = eeRegs.cycle;
        m_interrupt = eeRegs.interrupt;
        m_pathStatus = GifPathStatus;
        eeSeams = {};
        eeSysServices = {};
        vif0ResetState();
        vif1ResetState();
        vifDmaCycles = 0;
        vifVuCycles[0] = vifVuCycles[1] = 0;
        vifWordsAtStart = 0;
        vifPath3MaskRequest = 0;
        eeRegs.interrupt = 0;
        // A 5 in the nibble from bit 8 means PATH3 is idle; tests that need a busy path overwrite
        // this.
        GifPathStatus = 0x555;
        CpuVU0 = &m_provider[0];
        CpuVU1 = &m_provider[1];
        for (u32 u = 0; u < 2; ++u) {
            // Micro memory sits between two guard strips of 64 canary bytes, and MicroMem points
            // past the first one, so an upload that runs over either end damages a strip and not
            // foreign memory.
            m_micro[u].assign(MicroBytes(u) + 2 * Guard, u8(Canary));
            std::memset(m_micro[u].data() + Guard, 0, MicroBytes(u));
            vuRegs[u].MicroMem = m_micro[u].data() + Guard;
            vuRegs[u].Cycle = 1000;
            vuRegs[u].MicroFlags = 0;
        }
        VpuStat() = 0;
        // A channel with room for every test's stream.
        for (u32 u = 0; u < 2; ++u) {
            // 0x100 quadwords are 1024 words, while the longest stream using this default is the
            // 513 words of an MPG. A channel that runs out lifts a stall, which would hide what a
            // test looks for.
            dmaChannel(u).qwc = 0x100;
            dmaChannel(u).madr = 0x1000;
        }
    }
    void TearDown() override {
        eeHwRegs = *m_hw;
        std::memcpy(vuRegs, m_vu->regs, sizeof(vuRegs));
        eeSeams = m_seams;
        eeSysServices = m_sys;
        CpuVU0 = m_cpu0;
        CpuVU1 = m_cpu1;
        eeRegs.cycle = m_cycle;
        eeRegs.interrupt = m_interrupt;
        GifPathStatus = m_pathStatus;
        // The VIF state is not saved, only reset. This comes last because the reset also clears
        // the VIF registers in the page just copied back.
        vif0ResetState();
        vif1ResetState();
    }

    static u32 MicroBytes(u32 unit) { return unit ? 0x4000 : 0x1000; }
    static bool Transfer(u32 unit, const std::vector<u32>& words, bool isTag = false) {
        return Transfer(unit, words.data(), u32(words.size()), isTag);
    }
    // The count is in words. Setting isTag marks the words as coming with a DMA tag, so they do
    // not advance the channel. False means the unit stopped on a stall.
    static bool Transfer(u32 unit, const u32* words, u32 n, bool isTag = false) {
        return unit ? vif1TransferWords(words, n, isTag) : vif0TransferWords(words, n, isTag);
    }
    bool CanariesIntact(u32 unit) const {
        const std::vector<u8>& m = m_micro[unit];
        // One pass checks both strips, the front one upwards and the back one from its last byte
        // down.
        for (u32 i = 0; i < Guard; ++i)
            if (m[i] != Canary || m[m.size() - 1 - i] != Canary) return false;
        return true;
    }

    CapturedConsole m_console;
    TimedProvider m_provider[2] = {TimedProvider(0), TimedProvider(1)};
    std::vector<u8> m_micro[2];

private:
    // A plain wrapper that lets make_unique put both register files on the heap as one object.
    struct SavedVu {
        VuUnitRegs regs[2];
    };
    std::unique_ptr<EeHwRegBlock> m_hw;
    std::unique_ptr<SavedVu> m_vu;
    EeEventSeams m_seams;
    EeSysServices m_sys;
    VuCpuProvider* m_cpu0;
    VuCpuProvider* m_cpu1;
    u32 m_cycle;
    u32 m_interrupt;
    u32 m_pathStatus;
};

// ---- the loop, one VIFcode stream per case ----

struct LoopCase {
    const char* name;
    u32 unit;
    u32 err;
    std::vector<u32> words;
    bool accepted; // what the transfer returns
    std::function<void(const VifUnitState&, const VifRegisters&, const CapturedConsole&)> check;
};

// Each case starts from a reset unit with CYCLE at 0xAB0000. A trailing STCYCL works as a probe:
// CYCLE changes only if the loop got past the code before it.
TEST_F(VifTest, CommandStreamsSetRegistersAndState) {
    const LoopCase cases[] = {
        {"STCYCL keeps the upper half of CYCLE", 1, 0, {Code(0x01, 0, 0x0408)}, true,
         [](const VifUnitState&, const VifRegisters& r, const CapturedConsole&) {
             // Only the low 16 bits come from the immediate; the 0xAB above them must survive.
             EXPECT_EQ(0xAB0408u, r.cycle);
         }},
        {"OFFSET BASE ITOP STMOD MARK", 1, 0,
         {Code(0x03, 0, 0x1123), Code(0x02, 0, 0x0456), Code(0x04, 0, 0x7FF), Code(0x05, 0, 7),
          Code(0x07, 0, 0xBEEF)},
         true,
         [](const VifUnitState&, const VifRegisters& r, const CapturedConsole&) {
             // The immediates are wider than the registers: 0x1123 is cut to ten bits as 0x123,
             // 0x456 becomes 0x056, 0x7FF becomes 0x3FF and mode 7 becomes 3. TOPS equals BASE
             // because OFFSET, coming after BASE, copies it there.
             EXPECT_EQ(0x123u, r.base);
             EXPECT_EQ(0x056u, r.ofst);
             EXPECT_EQ(0x123u, r.tops);
             EXPECT_EQ(0x3FFu, r.itops);
             EXPECT_EQ(3u, r.mode);
             EXPECT_EQ(0xBEEFu, r.mark);
             EXPECT_EQ(0u, r.stat & VifStat::Dbf);
             EXPECT_NE(0u, r.stat & VifStat::Mrk);
             EXPECT_EQ(0x07u, vif1.lastCmd);
         }},
        {"STMASK takes its data word", 0, 0, {Code(0x20), 0xDEADBEEF, Code(0x00)}, true,
         [](const VifUnitState& v, const VifRegisters& r, const CapturedConsole&) {
             EXPECT_EQ(0xDEADBEEFu, r.mask);
             // The closing NOP shows that the loop took exactly one data word and then went back
             // to reading codes.
             EXPECT_EQ(0u, v.cmd);
         }},
        {"STROW and STCOL", 1, 0, {Code(0x30), 1, 2, 3, 4, Code(0x31), 5, 6, 7, 8}, true,
         [](const VifUnitState& v, const VifRegisters&, const CapturedConsole&) {
             EXPECT_EQ((std::vector<u32>{1, 2, 3, 4}), std::vector<u32>(v.row, v.row + 4));
             EXPECT_EQ((std::vector<u32>{5, 6, 7, 8}), std::vector<u32>(v.col, v.col + 4));
         }},
        {"unknown code stalls with ER1", 1, 0, {Code(0x08), Code(0x01, 0, 0x11)}, false,
         [](const VifUnitState& v, const VifRegisters& r, const CapturedConsole& c) {
             EXPECT_NE(0u, r.stat & VifStat::Er1);
             EXPECT_EQ(1u, v.stalled);
             // The bad code itself is consumed; the one word left is the STCYCL behind it, so
             // CYCLE keeps its old value.
             EXPECT_EQ(1u, v.wordsLeft);
             EXPECT_EQ(0xAB0000u, r.cycle);
             EXPECT_TRUE(c.Contains(L"Vif1: Unknown VifCmd! [8]"));
         }},
        {"unknown code with ME1 goes on", 1, VifErr::Me1, {Code(0x08), Code(0x01, 0, 0x11)}, true,
         [](const VifUnitState&, const VifRegisters& r, const CapturedConsole& c) {
             // ME1 suppresses the flag, the stall and the console message together, and the bad
             // code passes like a NOP.
             EXPECT_EQ(0u, r.stat & VifStat::Er1);
             EXPECT_EQ(0xAB0011u, r.cycle);
             EXPECT_TRUE(c.Lines().empty());
         }},
        {"OFFSET is unknown on VIF0", 0, 0, {Code(0x02, 0, 5)}, false,
         [](const VifUnitState&, const VifRegisters& r, const CapturedConsole& c) {
             EXPECT_NE(0u, r.stat & VifStat::Er1);
             EXPECT_TRUE(c.Contains(L"Vif0: Unknown VifCmd! [2]"));
         }},
        {"NOP with the I bit stops and stalls", 1, 0, {Code(0, 0, 0, true), Code(0x01, 0, 0x11)},
         false,
         [](const VifUnitState& v, const VifRegisters& r, const CapturedConsole&) {
             EXPECT_EQ(1u, v.irqCount);
             EXPECT_EQ(1u, v.wordsLeft);
             EXPECT_NE(0u, r.stat & VifStat::Vis);
             EXPECT_EQ(0xAB0000u, r.cycle);
         }},
        {"NOP with the I bit under MII goes on", 1, VifErr::Mii,
         {Code(0, 0, 0, true), Code(0x01, 0, 0x11)}, true,
         [](const VifUnitState& v, const VifRegisters& r, const CapturedConsole&) {
             EXPECT_EQ(0u, v.irqCount);
             EXPECT_EQ(0u, r.stat & VifStat::Vis);
             EXPECT_EQ(0xAB0011u, r.cycle);
         }},
        {"a run of NOPs leaves its last code in CODE", 1, 0,
         {Code(0x00, 1, 0x11), Code(0x00, 2, 0x22), Code(0x00, 3, 0x33)}, true,
         [](const VifUnitState& v, const VifRegisters& r, const CapturedConsole&) {
             EXPECT_EQ(Code(0x00, 3, 0x33), r.code);
             EXPECT_EQ(0u, v.wordsLeft);
             EXPECT_EQ(0u, v.lastCmd);
         }},
        {"a NOP with the I bit inside a run of NOPs stops there", 1, 0,
         {Code(0x00, 0, 1), Code(0x00, 0, 2), Code(0, 0, 3, true), Code(0x00, 0, 4),
          Code(0x01, 0, 0x11)},
         false,
         [](const VifUnitState& v, const VifRegisters& r, const CapturedConsole&) {
             EXPECT_EQ(1u, v.irqCount);
             EXPECT_EQ(2u, v.wordsLeft);
             EXPECT_EQ(Code(0, 0, 3, true), r.code);
             EXPECT_EQ(0xAB0000u, r.cycle);
         }},
        {"MARK with the I bit counts but sets no VIS", 0, 0, {Code(0x07, 0, 9, true)}, true,
         [](const VifUnitState& v, const VifRegisters& r, const CapturedConsole&) {
             EXPECT_EQ(1u, v.irqCount);
             EXPECT_EQ(0u, r.stat & VifStat::Vis);
             EXPECT_EQ(9u, r.mark);
         }},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        vif0ResetState();
        vif1ResetState();
        m_console.Clear();
        VifRegisters& regs = vifRegs(c.unit);
        // Set after the resets, which clear the registers.
        regs.cycle = 0xAB0000;
        regs.err = c.err;
        EXPECT_EQ(c.accepted, Transfer(c.unit, c.words));
        c.check(vifState[c.unit], regs, m_console);
    }
}

TEST_F(VifTest, LoopStartClearsEr1AndSetsVps) {
    // An ER1 left by an earlier stall must not outlive the start of the next transfer.
    vif1Regs.stat = VifStat::Er1;
    Transfer(1, {Code(0)});
    EXPECT_EQ(VifStat::Vps, vif1Regs.stat & (VifStat::Vps | VifStat::Er1));
}

// ---- split feeding ----

std::vector<u32> RandomSetupStream(std::mt19937& rng, size_t commands) {
    static const u32 Plain[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x07};
    std::vector<u32> words;
    for (size_t i = 0; i < commands; ++i) {
        switch (rng() % 4) {
        case 0:
            words.push_back(Code(Plain[rng() % 7], rng() & 0xFF, rng() & 0xFFFF));
            break;
        case 1:
            words.push_back(Code(0x20));
            words.push_back(u32(rng()));
            break;
        // Two of the four draws land here, so about half of the commands are STROW or STCOL with
        // four data words, the ones a cut can split.
        default:
            words.push_back(Code(rng() % 2 ? 0x30 : 0x31));
            for (int k = 0; k < 4; ++k)
                words.push_back(u32(rng()));
        }
    }
    return words;
}

struct Snapshot {
    std::vector<u32> values;
    bool operator==(const Snapshot& o) const { return values == o.values; }
};
// Collects what a setup stream can change in VIF1. VPS is masked out because the loop sets it by
// itself, whatever the codes are.
Snapshot Take() {
    const VifRegisters& r = vif1Regs;
    Snapshot s;
    s.values = {r.cycle, r.mode, r.mask, r.code, r.itops, r.base, r.ofst, r.tops, r.mark,
                r.stat & ~VifStat::Vps, vif1.cmd, vif1.tagSize};
    s.values.insert(s.values.end(), vif1.row, vif1.row + 4);
    s.values.insert(s.values.end(), vif1.col, vif1.col + 4);
    return s;
}

// The stream runs whole, then one word at a time, then in random pieces, and each way must end in
// the same snapshot. The fixed seed makes a failure repeatable.
TEST_F(VifTest, SplitFeedingGivesTheSameState) {
    std::mt19937 rng(31);
    const std::vector<u32> stream = RandomSetupStream(rng, 200);
    const u32 n = u32(stream.size());
    // At up to five words a command, 200 commands can take 250 quadwords a pass, and there are
    // seven passes; the fixture's 0x100 would run out.
    dmaChannel(1).qwc = 0xFFFF;

    ASSERT_TRUE(Transfer(1, stream));
    const Snapshot whole = Take();

    vif1ResetState();
    for (u32 i = 0; i < n; ++i)
        ASSERT_TRUE(Transfer(1, &stream[i], 1));
    EXPECT_TRUE(whole == Take());

    for (int round = 0; round < 5; ++round) {
        vif1ResetState();
        for (u32 at = 0; at < n;) {
            // Pieces of one to nine words, cut to what is left, so that the borders fall inside
            // commands as well as inside quadwords.
            const u32 len = std::min<u32>(n - at, 1 + rng() % 9);
            ASSERT_TRUE(Transfer(1, &stream[at], len));
            at += len;
        }
        EXPECT_TRUE(whole == Take()) << "round " << round;
    }
}

TEST_F(VifTest, StrowCutInTheMiddleResumes) {
    const std::vector<u32> first = {Code(0x30), 10, 11};
    const std::vector<u32> second = {12, 13, Code(0x07, 0, 0x42)};
    Transfer(1, first);
    EXPECT_EQ(0x30u, vif1.cmd);
    // Two of the four words have arrived: tagAddr is the next row slot to fill, and tagSize is the
    // number of words still due. The next transfer starts with data, not with a code.
    EXPECT_EQ(2u, vif1.tagAddr);
    EXPECT_EQ(2u, vif1.tagSize);
    Transfer(1, second);
    EXPECT_EQ((std::vector<u32>{10, 11, 12, 13}), std::vector<u32>(vif1.row, vif1.row + 4));
    EXPECT_EQ(0x42u, vif1Regs.mark);
}

// ---- block bookkeeping ----

struct BookCase {
    const char* name;
    // Words of the current quadword already taken by an earlier transfer, 0 to 3.
    u8 offsetBefore;
    std::vector<u32> words;
    bool isTag;
    u32 chcr;
    u32 qwc;
    u32 dmaCyclesBefore;
    // VU time not yet charged; the case's transfer cycles are taken off it, because both units
    // work at the same time.
    u32 vuCyclesBefore;
    // after
    bool accepted;
    u32 wordOffset;
    u32 qwcAfter;
    u32 madrAfter;
    u32 tadrAfter;
    u32 dmaCycles;
    u32 vuCycles;
};

// Checks what a transfer does to the channel and the cycle counts. QWC and MADR move only by
// completed quadwords, while the rest is kept in wordOffset.
TEST_F(VifTest, TransferBookkeeping) {
    const u32 nop = Code(0);
    const u32 bad = Code(0x08);
    // A running chain transfer on a cnt tag, the case in which TADR must follow MADR.
    const u32 cntRunning = DmaChcr::Str | (DmaTagCnt << 28);
    // Two words cost one cycle, rounded down, and words before the resume point count: offset 3
    // plus one word is 4 words, 2 cycles, and three words alone cost 1, so 7 becomes 8. The VU
    // time loses the whole DMA total: 10 less 2 leaves 8, while 10 less 22 stops at 0. When QWC
    // reaches 0 the transfer is accepted even though its last word was a bad code.
    const BookCase cases[] = {
        {"one quadword", 0, {nop, nop, nop, nop}, false, 0, 5, 0, 0, true, 0, 4, 0x1010, 0, 2, 0},
        {"resume at word 3", 3, {nop}, false, 0, 5, 0, 0, true, 0, 4, 0x1010, 0, 2, 0},
        {"stop inside a quadword", 0, {nop, bad, nop, nop, nop, nop}, false, 0, 5, 0, 0, false, 2, 5,
         0x1000, 0, 1, 0},
        {"cnt tag follows MADR", 0, {nop, nop, nop, nop, nop, nop, nop, nop}, false, cntRunning, 5,
         0, 0, true, 0, 3, 0x1020, 0x1020, 4, 0},
        {"last quadword clears the stall", 0, {nop, nop, nop, bad, nop}, false, 0, 1, 0, 0, true, 0,
         0, 0x1010, 0, 2, 0},
        {"cycles round down", 0, {nop, nop, nop}, false, 0, 5, 7, 0, true, 3, 5, 0x1000, 0, 8, 0},
        {"VU time overlaps", 0, {nop, nop, nop, nop}, false, 0, 5, 0, 10, true, 0, 4, 0x1010, 0, 2,
         8},
        {"VU time all covered", 0, {nop, nop, nop, nop}, false, 0, 5, 20, 10, true, 0, 4, 0x1010, 0,
         22, 0},
        {"tag words leave the channel", 2, {nop, nop}, true, 0, 5, 0, 0, true, 0, 5, 0x1000, 0, 2,
         0},
        {"tag stop inside a quadword", 0, {nop, bad, nop}, true, 0, 5, 0, 0, false, 2, 5, 0x1000, 0,
         1, 0},
    };
    for (const BookCase& c : cases) {
        SCOPED_TRACE(c.name);
        vif1ResetState();
        DmaChannelRegs& ch = dmaChannel(1);
        ch.chcr = c.chcr;
        ch.qwc = c.qwc;
        ch.madr = 0x1000;
        ch.tadr = 0;
        vif1.wordOffset = c.offsetBefore;
        vif1.dmaFlags = VifDmaFlags::InProgress;
        vifDmaCycles = c.dmaCyclesBefore;
        vifVuCycles[1] = c.vuCyclesBefore;
        EXPECT_EQ(c.accepted, Transfer(1, c.words, c.isTag));
        EXPECT_EQ(c.wordOffset, vif1.wordOffset);
        EXPECT_EQ(c.qwcAfter, ch.qwc);
        EXPECT_EQ(c.madrAfter, ch.madr);
        EXPECT_EQ(c.tadrAfter, ch.tadr);
        EXPECT_EQ(c.dmaCycles, vifDmaCycles);
        EXPECT_EQ(c.vuCycles, vifVuCycles[1]);
        // The in-progress flag falls exactly when the channel has run empty.
        EXPECT_EQ(c.qwcAfter == 0 ? 0 : VifDmaFlags::InProgress, vif1.dmaFlags);
    }
}

// ---- EE writes ----

struct FbrstCase {
    const char* name;
    u32 unit;
    u32 value;
    u8 stalled;
    u32 statBefore;
    bool channelRuns;
    // The DMAC's MFIFO drain setting; with VIF1 as the drain, a resume must schedule the MFIFO
    // event and not the plain VIF1 event.
    u32 mfd;
    // after
    u32 statAfter;
    u32 eventsAfter; // of the events 0, 1 and 10
    // A reset with the channel running schedules after 4 cycles, a resume by STC after 0.
    s32 delay;       // of the one event scheduled, -1 for none
    u8 stalledAfter;
    const wchar_t* message;
};

TEST_F(VifTest, FbrstWrites) {
    const u32 events = (1u << EeEventVif0) | (1u << EeEventVif1) | (1u << EeEventVif1Mfifo);
    const u32 all = events;
    // The value's bits are RST 1, FBK 2, STP 4 and STC 8; 9 behaves as a plain RST. Of 0x1F803F03,
    // RST leaves bits 12 and 13 on VIF1, and also bits 23 and 28 on VIF0. FBK and STP on VIF1
    // cancel both its own event and the MFIFO one, while on VIF0 only FBK cancels anything. STC
    // clears the status even when it schedules nothing; for that it needs a stalled unit, a stall
    // bit and a running channel.
    const FbrstCase cases[] = {
        {"RST", 1, 1, 1, 0x1F803F03, false, 0, 0x00003000, all, -1, 0, nullptr},
        {"RST VIF0 keeps bit 28", 0, 1, 1, 0x1F803F03, false, 0, 0x10803000, all, -1, 0, nullptr},
        {"RST with the channel running", 0, 1, 1, 0, true, 0, 0, all, 4, 0, nullptr},
        {"RST and STC", 1, 9, 1, VifStat::Vss, true, 0, 0, all, 4, 0, nullptr},
        {"FBK", 1, 2, 0, 3, false, 0, VifStat::Vfs, 1u << EeEventVif0, -1, 0,
         L"vif1 force break"},
        {"FBK VIF0", 0, 2, 0, 3, false, 0, VifStat::Vfs, all & ~(1u << EeEventVif0), -1, 0,
         L"vif0 force break"},
        {"STP", 1, 4, 0, 3, false, 0, VifStat::Vss, 1u << EeEventVif0, -1, 1, nullptr},
        {"STP VIF0 keeps events", 0, 4, 0, 3, false, 0, VifStat::Vss, all, -1, 1, nullptr},
        {"STC of a stalled VIF", 1, 8, 1, VifStat::Vis | VifStat::Er0, true, 0, 0, all, 0, 1,
         nullptr},
        {"STC through the MFIFO", 1, 8, 1, VifStat::Vss, true, DmacMfifoVif1, 0, all, 0, 1,
         nullptr},
        {"STC not stalled", 1, 8, 0, VifStat::Vss, true, 0, 0, all, -1, 0, nullptr},
        {"STC without a stall bit", 1, 8, 1, VifStat::Int, true, 0, 0, all, -1, 1, nullptr},
        {"STC with the channel stopped", 0, 8, 1, VifStat::Vfs, false, 0, 0, all, -1, 1, nullptr},
    };
    for (const FbrstCase& c : cases) {
        SCOPED_TRACE(c.name);
        vif0ResetState();
        vif1ResetState();
        m_console.Clear();
        vifRegs(c.unit).stat = c.statBefore;
        vifState[c.unit].stalled = c.stalled;
        // Leaves the unit in the middle of a STROW, which RST must drop.
        vifState[c.unit].cmd = 0x30;
        // A nonzero leftover, so that a resume which fails to restart the cycle count shows up.
        vifDmaCycles = 77;
        dmaChannel(c.unit).chcr = c.channelRuns ? DmaChcr::Str : 0;
        eeHwReg32(EeHwAddr::DmacCtrl) = c.mfd << DmacCtrlBits::MfdShift;
        // All three events are pending beforehand, so a write that cancels one shows as a cleared
        // bit. A write that schedules one cannot be seen here, hence the marker below.
        eeRegs.interrupt = events;
        // Scheduling the same event again replaces its start and delay; a marker shows
        // which was scheduled by the write.
        for (u32 e : {0u, 1u, 10u})
            eeRegs.eCycle[e] = -1;
        gifVifWrite32(c.unit ? EeHwAddr::Vif1Fbrst : EeHwAddr::Vif0Fbrst, c.value);
        EXPECT_EQ(c.statAfter, vifRegs(c.unit).stat);
        EXPECT_EQ(c.eventsAfter, eeRegs.interrupt & events);
        EXPECT_EQ(c.stalledAfter, vifState[c.unit].stalled);
        // For the plain events the event number equals the unit number. RST does not look at the
        // MFIFO setting, so it is excluded from the first choice.
        const u32 scheduled =
            c.unit == 1 && c.mfd == DmacMfifoVif1 && !(c.value & 1) ? EeEventVif1Mfifo : c.unit;
        EXPECT_EQ(c.delay, eeRegs.eCycle[scheduled]);
        if (c.value & 1) {
            EXPECT_EQ(0u, vifState[c.unit].cmd);
        }
        if (c.delay == 0) {
            EXPECT_EQ(0u, vifDmaCycles);
        }
        if (c.message) {
            EXPECT_TRUE(m_console.Contains(c.message));
        }
    }
}

// The mask exists twice, in VIF1's own register and as bit 1 of GIF_STAT; a reset has to clear
// both. The GIF channel is stopped here, so there is nothing to resume.
TEST_F(VifTest, Vif1ResetLiftsItsPath3Mask) {
    vif1Regs.path3Mask = 1;
    eeHwReg32(EeHwAddr::GifStat) = 0x2;
    vif1.stalled = 1;
    gifVifWrite32(EeHwAddr::Vif1Fbrst, 1);
    EXPECT_EQ(0u, vif1Regs.path3Mask);
    EXPECT_EQ(0u, eeHwReg32(EeHwAddr::GifStat) & 0x2);
    EXPECT_EQ(0u, vif1.stalled);
}

TEST_F(VifTest, Vif1ResetResumesTheMaskedPath3) {
    GifPathStatus = 5u << 8; // PATH3 idle in the GIF's own view
    // A started GIF channel with four quadwords left and the DMAC enabled: a transfer that stands
    // still only because of the mask. Lifting the mask without restarting it would leave the
    // channel hanging.
    eeHwReg32(EeHwAddr::DmaGif) = DmaChcr::Str;
    eeHwReg32(EeHwAddr::DmaGif + DmaReg::Qwc) = 4;
    eeHwReg32(EeHwAddr::DmacCtrl) = 1;
    vif1Regs.path3Mask = 1;
    eeHwReg32(EeHwAddr::GifStat) = 0x2;
    const bool devel = IsDevelLogEnabled();
    // The message checked below goes to the developer log, so that log is switched on for this
    // write and then put back.
    SetDevelLogEnabled(true);
    gifVifWrite32(EeHwAddr::Vif1Fbrst, 1);
    SetDevelLogEnabled(devel);
    // The GIF's step ran on the channel and scheduled its next one.
    EXPECT_EQ(1u << EeEventGif, eeRegs.interrupt);
    EXPECT_TRUE(m_console.Contains(L"VIF Path3 Resume on FBRST MSK = 1"));
    EXPECT_EQ(0u, vif1Regs.path3Mask);
    EXPECT_EQ(0u, eeHwReg32(EeHwAddr::GifStat) & 0x2);
}

// VIF0 ignores writes to STAT, and VIF1 takes only the FDR bit from them. Setting FDR also fills
// the FIFO count from bit 24 up, capped at 16, so 40 waiting quadwords show as 16; clearing FDR
// clears the count.
TEST_F(VifTest, StatMarkRowColWrites) {
    gifVifWrite32(EeHwAddr::Vif0Stat, 0xFFFFFFFF);
    EXPECT_EQ(0u, vif0Regs.stat);
    vif1.gsDownloadQwc = 40;
    gifVifWrite32(EeHwAddr::Vif1Stat, VifStat::Fdr);
    EXPECT_EQ(VifStat::Fdr | (16u << 24), vif1Regs.stat);
    gifVifWrite32(EeHwAddr::Vif1Stat, 0);
    EXPECT_EQ(0u, vif1Regs.stat);

    vif1Regs.stat = VifStat::Mrk;
    // Writing MARK stores the value and acknowledges the MRK flag in one step.
    gifVifWrite32(EeHwAddr::Vif1Mark, 0x1234);
    EXPECT_EQ(0u, vif1Regs.stat);
    EXPECT_EQ(0x1234u, vif1Regs.mark);

    // The row and column registers lie 16 bytes apart and are kept in the unit state, so writes
    // and reads must be routed there.
    gifVifWrite32(0x10003D20, 0x77); // VIF1_ROW2
    gifVifWrite32(0x10003970, 0x88); // VIF0_COL3
    EXPECT_EQ(0x77u, vif1.row[2]);
    EXPECT_EQ(0x88u, vif0.col[3]);
    EXPECT_EQ(0x77u, gifVifRead32(0x10003D20));
}

// The reset must clear just the 392 bytes of registers. The 0xEE fill shows both a register left
// out and a clear that runs on into the rest of the 0x400 bytes.
TEST_F(VifTest, ResetClearsRegistersWithinThePage) {
    u8* page = &eeHwRegs.bytes[EeHwAddr::Vif0Stat - EeHwAddr::Base];
    std::memset(page, 0xEE, 0x400);
    vif0.row[0] = 5;
    vifPartial[0].bytes = 16;
    vif0ResetState();
    for (u32 i = 0; i < 0x400; ++i)
        ASSERT_EQ(i < 392 ? 0 : 0xEE, page[i]) << i;
    EXPECT_EQ(0u, vif0.row[0]);
    EXPECT_EQ(0u, vifPartial[0].bytes);
    EXPECT_EQ(1u, vifPartial[1].vif);
}

// ---- VU accounting and starts ----

struct ChargeCase {
    u32 unit;
    // atStart is the word count when the VU was started and left is the count now; the difference
    // is what the VIF moved while the VU ran.
    u32 atStart, left, vuCycles;
    bool running;
    bool mBit;
    u32 runCost;
    u32 dmaCycles;
    u8 stalled;
};

TEST_F(VifTest, FlushChargesTheVu) {
    // With 10 words at the start and 4 now, 6 words took 3 cycles, so 10 VU cycles are charged as
    // 7; 26 words cover all 10. A count that did not fall gives no overlap. Waiting for a running
    // VU charges its cost twice: 25 becomes 50, on top of the 4 already owed.
    const ChargeCase cases[] = {
        {1, 8, 8, 10, false, false, 0, 10, 0},   // nothing moved since the start
        {1, 8, 9, 10, false, false, 0, 10, 0},   // more left than at the start
        {1, 10, 4, 10, false, false, 0, 7, 0},   // 6 words overlap 3 cycles
        {1, 30, 4, 10, false, false, 0, 0, 0},   // all overlapped
        {1, 8, 8, 0, true, false, 25, 50, 0},    // still running: waited for
        {0, 8, 8, 4, true, false, 25, 54, 0},
        {0, 8, 8, 4, true, true, 25, 4, 1},      // VU0 with the M bit does not wait
        {1, 8, 8, 4, true, true, 25, 54, 0},     // the M bit only holds back VU0
    };
    for (const ChargeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " a " << c.atStart << " b "
                                        << c.left << " c " << c.vuCycles << " run " << c.running
                                        << " M " << c.mBit);
        vifState[c.unit] = {};
        vifDmaCycles = 0;
        vifVuCycles[c.unit] = c.vuCycles;
        vifWordsAtStart = c.atStart;
        vifState[c.unit].wordsLeft = c.left;
        VpuStat() = c.running ? u32(c.unit ? VuVpuStat::Vu1Running : VuVpuStat::Vu0Running) : 0u;
        // The M bit is read from VU0's flags in every case, also when VU1 is the unit under test.
        vuRegs[0].MicroFlags = c.mBit ? 2 : 0;
        m_provider[c.unit].cost = c.runCost;
        vifRegs(c.unit).code = Code(0x10);
        vifState[c.unit].cmd = 0x10;
        // The command is called straight from the table, without the loop, so code and cmd are set
        // by hand above and no word costs mix into the cycle count.
        VifCmdOp flush = (c.unit ? vif1CmdTable : vif0CmdTable)[0x10];
        flush(0, nullptr);
        EXPECT_EQ(c.dmaCycles, vifDmaCycles);
        EXPECT_EQ(c.stalled, vifState[c.unit].stalled);
        EXPECT_EQ(0u, vifVuCycles[c.unit]);
        EXPECT_EQ(0u, vifState[c.unit].cmd);
    }
}

// Follows the double buffer through three starts. Each start copies the old TOPS to TOP, then
// flips TOPS between BASE + OFST (0x140) and BASE (0x100), with DBF telling which half is next.
TEST_F(VifTest, Vif1StartsDoubleBuffer) {
    m_provider[1].cost = 30;
    Transfer(1, {Code(0x03, 0, 0x100), Code(0x02, 0, 0x40), Code(0x04, 0, 0x1234), Code(0)});
    vifDmaCycles = 0;
    // The start ends the block even though a NOP follows. The immediate counts 8-byte
    // instructions, so 0x10 gives address 0x80, and ITOPS was cut from 0x1234 to 0x234.
    EXPECT_FALSE(Transfer(1, {Code(0x14, 0, 0x10), Code(0)}));
    EXPECT_EQ(0x80u, vuRegs[1].VI[VuVi::Tpc].UL[0]);
    EXPECT_EQ(0x140u, vif1Regs.tops);
    EXPECT_EQ(0x100u, vif1Regs.top); // TOPS as OFFSET left it
    EXPECT_EQ(0x234u, vif1Regs.itop);
    EXPECT_NE(0u, vif1Regs.stat & VifStat::Dbf);
    EXPECT_NE(0u, vif1Regs.stat & VifStat::Vew);
    EXPECT_EQ(30u, vifVuCycles[1]);
    EXPECT_EQ(2u, vifWordsAtStart); // the MSCAL's own word was not yet counted
    EXPECT_EQ(1u, m_provider[1].runs);

    // Moves TPC away from where the first start put it, so that a MSCNT which reloaded the old
    // address would be caught.
    vuRegs[1].VI[VuVi::Tpc].UL[0] = 0x300;
    Transfer(1, {Code(0x17)});
    EXPECT_EQ(0x300u, vuRegs[1].VI[VuVi::Tpc].UL[0]); // MSCNT goes on at TPC
    EXPECT_EQ(0x100u, vif1Regs.tops);
    EXPECT_EQ(0x140u, vif1Regs.top);
    EXPECT_EQ(0u, vif1Regs.stat & VifStat::Dbf);

    // OFFSET puts TOPS back to BASE and clears DBF, so this start gives the same pair as the first
    // one.
    Transfer(1, {Code(0x02, 0, 0x40), Code(0x14)});
    EXPECT_EQ(0x140u, vif1Regs.tops);
    EXPECT_EQ(0x100u, vif1Regs.top);
}

TEST_F(VifTest, OffsetClearsTheDoubleBufferFlag) {
    // BASE 0x100, OFFSET 0x40, MSCAL: TOPS = BASE + OFST and DBF set.
    Transfer(1, {Code(0x03, 0, 0x100), Code(0x02, 0, 0x40), Code(0x14)});
    ASSERT_NE(0u, vif1Regs.stat & VifStat::Dbf);
    EXPECT_EQ(0x140u, vif1Regs.tops);
    // OFFSET has to reset TOPS together with the flag. With DBF alone cleared, TOPS would stay at
    // 0x140 and the next start would hand that to the program as TOP.
    Transfer(1, {Code(0x02, 0, 0x20)});
    EXPECT_EQ(0u, vif1Regs.stat & VifStat::Dbf);
    EXPECT_EQ(0x100u, vif1Regs.tops);
    // The next start gives BASE + OFST again rather than BASE.
    Transfer(1, {Code(0x14)});
    EXPECT_EQ(0x120u, vif1Regs.tops);
    EXPECT_EQ(0x100u, vif1Regs.top);
    EXPECT_NE(0u, vif1Regs.stat & VifStat::Dbf);
}

// VIF0's ITOPS holds only eight bits, so the start cuts 0x1FF to 0xFF in both ITOPS and ITOP and
// reports it. The unit then stalls, but unlike VIF1 it does not show VEW.
TEST_F(VifTest, Vif0StartCutsItops) {
    m_provider[0].cost = 12;
    vif0Regs.itops = 0x1FF;
    Transfer(0, {Code(0x14, 0, 0x20)});
    EXPECT_EQ(0xFFu, vif0Regs.itops);
    EXPECT_EQ(0xFFu, vif0Regs.itop);
    EXPECT_TRUE(m_console.Contains(L"VIF0 ITOP overrun! 1ff"));
    EXPECT_EQ(0x100u, vuRegs[0].VI[VuVi::Tpc].UL[0]);
    EXPECT_EQ(12u, vifVuCycles[0]);
    EXPECT_EQ(0u, vif0Regs.stat & VifStat::Vew);
    EXPECT_EQ(1u, vif0.stalled);
}

// ---- the GIF's flushes ----

struct GifCase {
    const char* name;
    u32 cmd;
    bool p1q;
    // PATH3's state as the GIF holds it: 5 is idle, 1 is busy.
    u32 path3;
    bool channelRuns;
    u32 lastCmd;
    bool stalls;
    // What the unit waits for: 2 after FLUSH and FLUSHE, 1 after FLUSHA, and 0 when it does not
    // wait for the GIF.
    u32 gifWait;
    bool maskApplied;
};

// FLUSH and FLUSHE look at the PATH1 queue, FLUSHA also at PATH3. MSKPATH3 stalls while the
// channel runs, unless the command before it was FLUSHA, which has already waited.
TEST_F(VifTest, FlushesWaitForTheGif) {
    const GifCase cases[] = {
        {"FLUSH, queue empty", 0x11, false, 0, false, 0, false, 0, false},
        {"FLUSH waits for PATH1", 0x11, true, 5, false, 0, true, 2, false},
        {"FLUSHE waits as FLUSH", 0x10, true, 5, false, 0, true, 2, false},
        {"FLUSHA, PATH3 idle", 0x13, false, 5, false, 0, false, 0, false},
        {"FLUSHA, PATH3 busy", 0x13, false, 1, false, 0, true, 1, false},
        {"FLUSHA, PATH1 queued", 0x13, true, 5, false, 0, true, 1, false},
        {"MSKPATH3, channel stopped", 0x06, false, 5, false, 0, false, 0, true},
        {"MSKPATH3 while the channel runs", 0x06, false, 5, true, 0, true, 0, false},
        {"MSKPATH3 right after FLUSHA", 0x06, false, 5, true, 0x13, false, 0, true},
    };
    for (const GifCase& c : cases) {
        SCOPED_TRACE(c.name);
        vif1ResetState();
        vifPath3MaskRequest = 0;
        eeHwReg32(EeHwAddr::Vif1Path3Mask) = 0;
        eeHwReg32(EeHwAddr::GifStat) = c.p1q ? 1u << 8 : 0;
        GifPathStatus = c.path3 << 8;
        dmaChannel(1).chcr = c.channelRuns ? DmaChcr::Str : 0;
        vif1.lastCmd = c.lastCmd;
        // Bit 15 of the immediate asks MSKPATH3 to set the mask; the flushes do not use it.
        vif1Regs.code = Code(c.cmd, 0, 0x8000);
        vif1.cmd = c.cmd;
        vif1CmdTable[c.cmd](0, nullptr);
        EXPECT_EQ(c.stalls, vif1.stalled != 0);
        EXPECT_EQ(c.gifWait, vif1.gifWait);
        EXPECT_EQ(c.gifWait != 0, (vif1Regs.stat & VifStat::Vgw) != 0);
        // The GIF took the request (mask bit set from the immediate's bit 15) or it waits.
        EXPECT_EQ(c.maskApplied ? 1u : 0u, eeHwReg32(EeHwAddr::Vif1Path3Mask));
        // A held back MSKPATH3 leaves its request here for later, while one the GIF has taken
        // leaves 0.
        EXPECT_EQ(c.cmd == 0x06 && !c.maskApplied ? 0x11 : 0, vifPath3MaskRequest);
        // A waiting command still counts as finished: the wait lives in stalled and gifWait, not
        // in cmd.
        EXPECT_EQ(0u, vif1.cmd);
    }
}

// ---- MPG ----

std::vector<u32> Program(u32 words, u32 seed) {
    std::vector<u32> p(words);
    for (u32 i = 0; i < words; ++i)
        p[i] = seed * 0x9E3779B1u + i * 0x01000193u;
    return p;
}

// A NUM of 0 stands for 256 instructions, 512 words. Address 0x1FF is byte 0xFF8, the last 8 bytes
// of VU0's 4 KB, so two words land there and the other 510 go to address 0. Each of the two pieces
// drops compiled code for its own range: 8 bytes, then 2040.
TEST_F(VifTest, MpgWrapsInsideMicroMemory) {
    std::vector<u32> words = {Code(0x4A, 0, 0x1FF)};
    const std::vector<u32> program = Program(512, 1);
    words.insert(words.end(), program.begin(), program.end());
    m_console.Clear();
    EXPECT_TRUE(Transfer(0, words));
    u8* mem = vuRegs[0].MicroMem;
    EXPECT_EQ(0, std::memcmp(mem + 0xFF8, program.data(), 8));
    EXPECT_EQ(0, std::memcmp(mem, program.data() + 2, 510 * 4));
    EXPECT_TRUE(CanariesIntact(0));
    EXPECT_TRUE(CanariesIntact(1));
    ASSERT_EQ(2u, m_provider[0].clears.size());
    EXPECT_EQ(std::make_pair(0xFF8u, 8u), m_provider[0].clears[0]);
    EXPECT_EQ(std::make_pair(0u, 2040u), m_provider[0].clears[1]);
}

// Address 0x7FE is byte 0x3FF0, so of the 24 bytes 16 fit before the end of VU1's memory and 8
// wrap to 0. Sending the same words again must compare equal in both pieces and clear nothing, or
// the provider would have to recompile for every repeated upload.
TEST_F(VifTest, MpgOfUnchangedWordsKeepsCompiledCode) {
    const std::vector<u32> program = Program(6, 2);
    std::vector<u32> words = {Code(0x4A, 3, 0x7FE)};
    words.insert(words.end(), program.begin(), program.end());
    Transfer(1, words);
    ASSERT_EQ(2u, m_provider[1].clears.size()); // 0x3FF0 and the wrap to 0
    m_provider[1].clears.clear();
    Transfer(1, words);
    EXPECT_TRUE(m_provider[1].clears.empty());
    EXPECT_EQ(0, std::memcmp(vuRegs[1].MicroMem + 0x3FF0, program.data(), 16));
    EXPECT_EQ(0, std::memcmp(vuRegs[1].MicroMem, program.data() + 4, 8));
    EXPECT_TRUE(CanariesIntact(1));
}

TEST_F(VifTest, MpgSplitAcrossBlocks) {
    const std::vector<u32> program = Program(4, 3);
    // Two instructions are four words. Only the first arrives here, so three stay due and the
    // second block must go on at byte 0x84, not at 0x80.
    Transfer(1, {Code(0x4A, 2, 0x10), program[0]});
    EXPECT_EQ(0x4Au, vif1.cmd);
    EXPECT_EQ(3u, vif1.tagSize);
    Transfer(1, {program[1], program[2], program[3], Code(0x07, 0, 1)});
    EXPECT_EQ(0, std::memcmp(vuRegs[1].MicroMem + 0x80, program.data(), 16));
    // MARK comes right behind the program, so it runs only if MPG stopped after exactly four
    // words.
    EXPECT_EQ(1u, vif1Regs.mark);
}

// ---- savestate ----

TEST_F(VifTest, SavestateRoundTrip) {
    // Runs with an empty partial transfer buffer and with a full one of 4096 bytes.
    for (u32 bytes : {0u, 4096u}) {
        SCOPED_TRACE(bytes);
        vif0.row[1] = 0x11;
        vif0.wordOffset = 2;
        vif1.gsDownloadQwc = 9;
        vif1.gifWait = 3;
        vifDmaCycles = 123;
        vifPartial[0].bytes = bytes;
        vifPartial[1].bytes = bytes;
        for (u32 i = 0; i < bytes; ++i) {
            vifPartial[0].data[i] = u8(i);
            vifPartial[1].data[i] = u8(i * 3);
        }
        const std::vector<u8> dma = SaveSection(vifFreezeDma);
        const std::vector<u8> one = SaveSection(vifFreezeVif1);
        // VIF0's state travels in the DMA section and VIF1's in its own. A unit takes 120 bytes,
        // then a 4-byte count, then only as many buffer bytes as are in use.
        EXPECT_EQ(32u + 4 + 120 + 4 + bytes, dma.size());
        EXPECT_EQ(120u + 4 + bytes, one.size());
        // The resets wipe the live state, so the values checked below can only have come from the
        // stream.
        vif0ResetState();
        vif1ResetState();
        vifDmaCycles = 0;
        LoadSection(vifFreezeDma, dma);
        LoadSection(vifFreezeVif1, one);
        EXPECT_EQ(0x11u, vif0.row[1]);
        EXPECT_EQ(2u, vif0.wordOffset);
        EXPECT_EQ(9u, vif1.gsDownloadQwc);
        EXPECT_EQ(3u, vif1.gifWait);
        EXPECT_EQ(123u, vifDmaCycles);
        EXPECT_EQ(bytes, vifPartial[1].bytes);
        if (bytes) {
            EXPECT_EQ(u8(4095 * 3), vifPartial[1].data[4095]);
        }
    }
}

// The good section carries 8 buffer bytes. The bad counts are above the 4096 limit, not whole
// words (6), or more than the stream holds (12); the last case keeps the count but loses a byte.
TEST_F(VifTest, SavestateRefusesBadCounts) {
    vifPartial[1].bytes = 8;
    const std::vector<u8> good = SaveSection(vifFreezeVif1);
    struct Bad {
        u32 count;
        bool truncate;
    };
    for (Bad bad : {Bad{0xFFFFFFFF, false}, Bad{4097, false}, Bad{6, false}, Bad{12, false},
                    Bad{8, true}}) {
        SCOPED_TRACE(bad.count);
        std::vector<u8> bytes = good;
        // The count follows the 120 bytes of unit state.
        std::memcpy(&bytes[120], &bad.count, 4);
        if (bad.truncate) bytes.pop_back();
        vif1ResetState();
        // A marker set after the reset. The state precedes the count in the stream, so a loader
        // that applied it while reading would overwrite this before finding the bad count.
        vif1.row[0] = 0x5A;
        EXPECT_THROW(LoadSection(vifFreezeVif1, bytes), Exception::SaveStateLoadError);
        EXPECT_EQ(0x5Au, vif1.row[0]); // nothing applied
        EXPECT_EQ(0u, vifPartial[1].bytes);
    }
}

// The fields that size a copy or select a wait: a file's value that no running VIF holds
// is refused before anything is applied.
TEST_F(VifTest, SavestateRefusesFieldsOutOfRange) {
    struct Case {
        const char* what;
        void (*damage)(VifUnitState&);
    } const cases[] = {
        {"MPG expecting 513 words",
         [](VifUnitState& v) {
             v.cmd = VifCmd::Mpg;
             v.tagSize = 513;
         }},
        {"MPG expecting 1M words",
         [](VifUnitState& v) {
             v.cmd = VifCmd::Mpg | 0x80;
             v.tagSize = 0x100000;
         }},
        {"DIRECT expecting more than 1M bytes",
         [](VifUnitState& v) {
             v.cmd = VifCmd::Direct;
             v.tagSize = 0x40001;
         }},
        {"word offset 4", [](VifUnitState& v) { v.wordOffset = 4; }},
        {"DMA mode 3", [](VifUnitState& v) { v.dmaMode = 3; }},
        {"GIF wait 4", [](VifUnitState& v) { v.gifWait = 4; }},
    };
    for (const Case& c : cases) {
        for (const u32 unit : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.what << ", VIF" << unit);
            vif0ResetState();
            vif1ResetState();
            c.damage(vifState[unit]);
            const std::vector<u8> bytes = SaveSection(unit ? vifFreezeVif1 : vifFreezeDma);
            vif0ResetState();
            vif1ResetState();
            // VIF0 and VIF1 are loaded by different functions, so each has to prove by itself that
            // it checks before it applies.
            vifState[unit].row[0] = 0x5A;
            try {
                LoadSection(unit ? vifFreezeVif1 : vifFreezeDma, bytes);
                ADD_FAILURE() << "loaded";
            } catch (Exception::SaveStateLoadError& ex) {
                // The exception is caught by hand because the message matters too: it must name
                // the section that was refused.
                EXPECT_TRUE(ex.DiagMsg.StartsWith(unit ? L"VIF1 section: " : L"VIFdma section: "))
                    << ex.DiagMsg;
            }
            EXPECT_EQ(0x5Au, vifState[unit].row[0]); // nothing applied
        }
    }
    // The largest values a running VIF holds still load.
    vif1ResetState();
    vif1.cmd = VifCmd::Mpg;
    vif1.tagSize = 512;
    vif1.wordOffset = 3;
    vif1.dmaMode = 2;
    vif1.gifWait = 3;
    // Together with the refused 513, 4 and 3 above, this pins the limits for the MPG size, the
    // word offset, the DMA mode and the GIF wait exactly.
    const std::vector<u8> edge = SaveSection(vifFreezeVif1);
    vif1ResetState();
    EXPECT_NO_THROW(LoadSection(vifFreezeVif1, edge));
    EXPECT_EQ(512u, vif1.tagSize);
}

} // namespace
