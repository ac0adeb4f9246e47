// The SIF on the real EE memory block, the real 2 MB IOP memory, the real DMA controller
// and event test, with the IOP's register words and event schedule; the IOP's clears are
// recorded. Canaries guard every area next to one a copy reaches.

#include "DmaTestSupport.h"

#include "Sif.h"

#include "IopCore.h"
#include "IopHw.h"
#include "IopMem.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace {

const u32 Sif0Chcr = EeHwAddr::DmaSif0;
const u32 Sif1Chcr = EeHwAddr::DmaSif1;
const u32 Str = DmaChcr::Str;
const u32 Chain = DmaModeChain << DmaChcr::ModeShift;
const u32 Tte = DmaChcr::Tte;
const u32 Tie = DmaChcr::Tie;
const u32 IopLast = 0x80000000;

// The IOP as the SIF sees it: the IOP's own channel 9 and 10 register words, its event
// schedule, and a recording Clear in its current CPU. Built with
// SIF_TESTS_ON_THE_REAL_IOP, the starts are CHCR writes through its register handlers;
// otherwise the SIF's IOP-side start calls.
struct TestIop {
    static inline std::vector<std::pair<u32, u32>> clears;
    static inline IopCpuInterface cpu = {};

    static u32& ch9Madr() { return iopHwReg32(0x1F801520); }
    static u32& ch9Tadr() { return iopHwReg32(0x1F80152C); }
    static u32& ch10Madr() { return iopHwReg32(0x1F801530); }

    static void Install() {
        iopHwReset();
        iopRegs.eventPending = 0;
        iopHwReg32(0x1F801570) = (1u << 11) | (1u << 15); // DPCR2: channels 9 and 10
        clears.clear();
        cpu = iopInterpreterCpu;
        cpu.Clear = RecordClear;
        iopCpu = &cpu;
    }
    static void Uninstall() { iopCpu = &iopInterpreterCpu; }
    static void RecordClear(u32 addr, u32 words) { clears.push_back({addr, words}); }
    // The SIF events the IOP holds, with the IOP cycles after which each falls due.
    static std::vector<std::pair<u32, s32>> Events() {
        std::vector<std::pair<u32, s32>> events;
        for (u32 n : {u32(IopEventSif0), u32(IopEventSif1)})
            if (iopRegs.eventPending & (1u << n)) events.push_back({n, iopRegs.eventDelta[n]});
        return events;
    }
    // Channel 9 started on a tag list at tadr.
    static void StartSif0(u32 tadr) {
        ch9Tadr() = tadr;
#ifdef SIF_TESTS_ON_THE_REAL_IOP
        iopHwWrite32_Page1(0x1F801528, 0x01000000);
#else
        sif0IopStart();
#endif
    }
    static void StartSif1() {
#ifdef SIF_TESTS_ON_THE_REAL_IOP
        iopHwWrite32_Page1(0x1F801538, 0x01000000);
#else
        sif1IopStart();
#endif
    }
    // The IOP words whose recompiled code was dropped.
    static std::set<u32> ClearedWords() {
        std::set<u32> words;
        for (const auto& c : clears)
            for (u32 i = 0; i < c.second; ++i)
                words.insert(c.first + 4 * i);
        return words;
    }
};

class SifTest : public DmaMachineTest {
protected:
    void SetUp() override {
        DmaMachineTest::SetUp();
        ASSERT_NE(nullptr, GuestMemory.iopMem);
        sifResetAll();
        TestIop::Install();
        ControllerOn();
    }
    void TearDown() override {
        TestIop::Uninstall();
        sifResetAll();
        DmaMachineTest::TearDown();
    }

    static u8* Iop(u32 addr) { return GuestMemory.iopMem + addr; }
    static void Put(u8* at, std::initializer_list<u32> words) {
        std::memcpy(at, words.begin(), 4 * words.size());
    }
    static u32 Word(const u8* at) {
        u32 w;
        std::memcpy(&w, at, 4);
        return w;
    }
    // count words of a pattern: word i is (seed << 16) + i.
    static void FillWords(u8* at, u32 count, u32 seed) {
        for (u32 i = 0; i < count; ++i) {
            const u32 w = (seed << 16) + i;
            std::memcpy(at + 4 * i, &w, 4);
        }
    }
    static std::vector<u32> Words(const u8* at, u32 count) {
        std::vector<u32> out(count);
        std::memcpy(out.data(), at, 4 * count);
        return out;
    }
    // An IOP SIF0 tag: the IOP block and the EE destination tag sent ahead of it.
    static void IopTag(u32 at, u32 data, u32 words, u32 eeQwc, u32 eeId, u32 eeAddr,
                       bool eeIrq = false) {
        Put(Iop(at), {data, words, eeQwc | (eeId << 28) | (eeIrq ? 0x80000000u : 0), eeAddr});
    }
    static DmaChannelRegs& Sif0() { return dmaChannel(EeEventSif0); }
    static DmaChannelRegs& Sif1() { return dmaChannel(EeEventSif1); }
    static bool Ended(u32 channel) {
        return !dmaChannel(channel).str() && (Reg(EeHwAddr::DmacStat) & (1u << channel)) != 0;
    }
    static bool FifoWithinBounds(const SifChannelState& sif) {
        return sif.fifo.size >= 0 && sif.fifo.size <= 128 && sif.fifo.readPos >= 0 &&
               sif.fifo.readPos < 128 && sif.fifo.writePos >= 0 && sif.fifo.writePos < 128;
    }
};

// ---- SIF0: IOP to EE ----

struct Sif0Case {
    const char* name;
    bool eeFirst;
    u32 firstEeId; // cnt, or cnts with stall control on
};

TEST_F(SifTest, Sif0MovesAnIopTagListIntoEeDestinationChainsInBothStartOrders) {
    const Sif0Case cases[] = {
        {"EE first, cnt", true, DmaTagCnt},
        {"IOP first, cnt", false, DmaTagCnt},
        {"EE first, cnts with STS 1", true, 0},
        {"IOP first, cnts with STS 1", false, 0},
    };
    for (const Sif0Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.firstEeId == 0) Reg(EeHwAddr::DmacCtrl) |= DmacStallSif0 << DmacCtrlBits::StsShift;
        // Blocks of 5 and 7 words: each goes as 8 words, 2 quadwords on the EE side.
        FillWords(Iop(0x10000), 8, 0xA);
        FillWords(Iop(0x20000), 8, 0xB);
        IopTag(0x1000, 0x10000, 5, 2, c.firstEeId, 0x2000);
        IopTag(0x1010, 0x20000 | IopLast, 7, 2, DmaTagEnd, 0x3000);
        const Canary guards[] = {Guard(Ram(0x1FC0)), Guard(Ram(0x2020)), Guard(Ram(0x2FC0)),
                                 Guard(Ram(0x3020))};
        Reg(EeHwAddr::SbusF240) = 0x20;

        if (c.eeFirst) {
            GuestWrite32(Sif0Chcr, Chain | Str);
            EXPECT_TRUE(Sif0State.ee.busy);
            EXPECT_EQ(0x2020u, Reg(EeHwAddr::SbusF240)); // only marked: nothing to move
            EXPECT_EQ(0, Sif0State.fifo.size);
            TestIop::StartSif0(0x1000);
        } else {
            TestIop::StartSif0(0x1000);
            EXPECT_EQ(24, Sif0State.fifo.size); // two EE tags and two blocks wait
            GuestWrite32(Sif0Chcr, Chain | Str);
        }

        EXPECT_EQ(Words(Iop(0x10000), 8), Words(Ram(0x2000), 8));
        EXPECT_EQ(Words(Iop(0x20000), 8), Words(Ram(0x3000), 8));
        for (const Canary& g : guards)
            EXPECT_TRUE(Intact(g));
        EXPECT_EQ(0u, Reg(EeHwAddr::SbusF240) & 0x2020);
        EXPECT_EQ(0x3020u, Sif0().madr);
        EXPECT_EQ(0u, Sif0().qwcCount());
        EXPECT_EQ(0x20020u, TestIop::ch9Madr());
        EXPECT_EQ(0x1020u, TestIop::ch9Tadr());
        EXPECT_FALSE(Sif0State.ee.busy || Sif0State.iop.busy);
        EXPECT_EQ(0, Sif0State.fifo.size);
        // 16 words moved on the IOP side: 4 IOP cycles.
        EXPECT_EQ((std::vector<std::pair<u32, s32>>{{IopEventSif0, 4}}), TestIop::Events());
        if (c.firstEeId == 0) {
            EXPECT_EQ(0x2020u, Reg(EeHwAddr::DmacStadr));
        }

        ASSERT_TRUE(Pending(EeEventSif0));
        EXPECT_EQ(8, Delay(EeEventSif0)); // 4 quadwords, 2 cycles each
        EXPECT_TRUE(dmaChannel(EeEventSif0).str());
        RunDue(EeEventSif0);
        EXPECT_TRUE(Ended(EeEventSif0));
    }
}

// ---- SIF1: EE to IOP ----

struct EeBlock {
    u32 id;
    u32 qwc;
};

struct Sif1Case {
    const char* name;
    std::vector<EeBlock> chain;
    bool tte;
    bool eeFirst;
};

// Lays a source chain out at 0x4000 that carries `stream` word for word: with TTE each
// tag's words 2-3 carry the next two words, the blocks the rest. Tags of next jump to
// 0x6000 + 0x100 * i, ref blocks lie at 0x8000 + 0x100 * i.
void LayOutChain(const std::vector<EeBlock>& chain, bool tte, const std::vector<u32>& stream) {
    u8* ram = GuestMemory.eeMem + EeMemOffset::MainRam;
    u32 tadr = 0x4000;
    size_t pos = 0;
    auto take = [&](u32 n) {
        std::vector<u32> words(n, 0xDEADBEEF);
        for (u32 i = 0; i < n && pos < stream.size(); ++i)
            words[i] = stream[pos++];
        return words;
    };
    for (size_t i = 0; i < chain.size(); ++i) {
        const EeBlock& b = chain[i];
        const u32 tagAt = tadr;
        u32 addr = 0, data = tagAt + 16;
        switch (b.id) {
        case DmaTagNext:
            addr = 0x6000 + 0x100 * static_cast<u32>(i);
            tadr = addr;
            break;
        case DmaTagRef:
        case DmaTagRefs:
        case DmaTagRefe:
            addr = data = 0x8000 + 0x100 * static_cast<u32>(i);
            tadr = tagAt + 16;
            break;
        default: // cnt, end
            tadr = data + 16 * b.qwc;
            break;
        }
        const std::vector<u32> extra = tte ? take(2) : std::vector<u32>{0x5A5A5A5A, 0xA5A5A5A5};
        const u32 tag[4] = {b.qwc | (b.id << 28), addr, extra[0], extra[1]};
        std::memcpy(ram + tagAt, tag, 16);
        const std::vector<u32> words = take(4 * b.qwc);
        std::memcpy(ram + data, words.data(), 4 * words.size());
    }
}

TEST_F(SifTest, Sif1CarriesEeSourceChainsIntoIopBlocksInBothStartOrders) {
    // Two IOP blocks of 6 and 10 words (the SIF1 count stays as it is): 24 words.
    std::vector<u32> stream = {0x30000, 6, 0, 0};
    for (u32 i = 0; i < 6; ++i)
        stream.push_back(0xC0DE0000 + i);
    stream.insert(stream.end(), {0x40000 | IopLast, 10, 0, 0});
    for (u32 i = 0; i < 10; ++i)
        stream.push_back(0xFEED0000 + i);
    // The chains' quadwords: 6 without TTE; with TTE every tag brings two words.
    const Sif1Case cases[] = {
        {"cnt next ref end, EE first", {{1, 2}, {2, 1}, {3, 2}, {7, 1}}, false, true},
        {"cnt next ref end, IOP first", {{1, 2}, {2, 1}, {3, 2}, {7, 1}}, false, false},
        {"cnt next ref end with TTE, EE first", {{1, 1}, {2, 1}, {3, 1}, {7, 1}}, true, true},
        {"cnt next ref end with TTE, IOP first", {{1, 1}, {2, 1}, {3, 1}, {7, 1}}, true, false},
        {"refs refe, EE first", {{4, 3}, {0, 3}}, false, true},
        {"refs refe, IOP first", {{4, 3}, {0, 3}}, false, false},
        {"refs refe with TTE, EE first", {{4, 2}, {0, 3}}, true, true},
        {"refs refe with TTE, IOP first", {{4, 2}, {0, 3}}, true, false},
    };
    for (const Sif1Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CapturedConsole log;
        LayOutChain(c.chain, c.tte, stream);
        const Canary guards[] = {Guard(Iop(0x2FFC0)), Guard(Iop(0x30018)), Guard(Iop(0x3FFC0)),
                                 Guard(Iop(0x40028))};
        u32 qwc = 0;
        for (const EeBlock& b : c.chain)
            qwc += b.qwc;
        Sif1().tadr = 0x4000;
        Reg(EeHwAddr::SbusF240) = 0x40;

        if (c.eeFirst) {
            GuestWrite32(Sif1Chcr, Chain | (c.tte ? Tte : 0) | Str);
            EXPECT_EQ(0x4040u, Reg(EeHwAddr::SbusF240));
            TestIop::StartSif1();
        } else {
            TestIop::StartSif1();
            EXPECT_TRUE(Sif1State.iop.busy); // waits for data
            GuestWrite32(Sif1Chcr, Chain | (c.tte ? Tte : 0) | Str);
        }

        EXPECT_EQ(std::vector<u32>(stream.begin() + 4, stream.begin() + 10),
                  Words(Iop(0x30000), 6));
        EXPECT_EQ(std::vector<u32>(stream.begin() + 14, stream.end()), Words(Iop(0x40000), 10));
        for (const Canary& g : guards)
            EXPECT_TRUE(Intact(g));
        std::set<u32> written;
        for (u32 i = 0; i < 6; ++i)
            written.insert(0x30000 + 4 * i);
        for (u32 i = 0; i < 10; ++i)
            written.insert(0x40000 + 4 * i);
        EXPECT_EQ(written, TestIop::ClearedWords());
        EXPECT_EQ(0x40028u, TestIop::ch10Madr());
        EXPECT_EQ(0u, Reg(EeHwAddr::SbusF240) & 0x4040);
        EXPECT_FALSE(Sif1State.ee.busy || Sif1State.iop.busy);
        EXPECT_EQ(0, Sif1State.fifo.size);
        EXPECT_EQ(c.tte, log.Contains(L"SIF1 TTE"));
        ASSERT_EQ(1u, TestIop::Events().size());
        EXPECT_EQ(IopEventSif1, TestIop::Events()[0].first);
        EXPECT_GE(TestIop::Events()[0].second, 1);
        ASSERT_TRUE(Pending(EeEventSif1));
        EXPECT_EQ(2 * static_cast<s32>(qwc), Delay(EeEventSif1));
        RunDue(EeEventSif1);
        EXPECT_TRUE(Ended(EeEventSif1));
    }
}

TEST_F(SifTest, Sif1CntKeepsTadrOnMadrAndTieEndsTheChainAtAnIrqTag) {
    // cnt with IRQ, then a tag that must never be read.
    Put(Ram(0x4000), {1 | (1u << 28) | 0x80000000u, 0, 0, 0});
    Put(Ram(0x4010), {0x50000 | IopLast, 4, 0, 0});
    Put(Ram(0x4020), {0xFFFFFFFF, 0xFFFFFFFF, 0, 0});
    Sif1().tadr = 0x4000;
    TestIop::StartSif1();
    {
        CapturedConsole log;
        GuestWrite32(Sif1Chcr, Chain | Tie | Str);
        EXPECT_TRUE(log.Contains(L"SIF1 TIE"));
    }
    EXPECT_EQ(0x4020u, Sif1().tadr); // cnt: TADR follows MADR
    EXPECT_EQ(0x4020u, Sif1().madr);
    EXPECT_FALSE(Sif1State.ee.busy);
    EXPECT_TRUE(Pending(EeEventSif1));
    EXPECT_EQ(2, Delay(EeEventSif1));
}

// ---- edge cases ----

TEST_F(SifTest, Sif0IopSideAloneRoundsItsBlockAndWaitsForTheEe) {
    FillWords(Iop(0x10000), 8, 0xC);
    IopTag(0x1000, 0x10000 | IopLast, 5, 2, DmaTagEnd, 0x2000);
    TestIop::StartSif0(0x1000);
    // The EE tag takes one quadword (its upper two words unwritten), then 8 words.
    EXPECT_EQ(12, Sif0State.fifo.size);
    EXPECT_EQ(2 | (DmaTagEnd << 28), Sif0State.fifo.data[0]);
    EXPECT_EQ(0x2000u, Sif0State.fifo.data[1]);
    EXPECT_EQ(0u, Sif0State.fifo.data[2]);
    EXPECT_EQ(0u, Sif0State.fifo.data[3]);
    EXPECT_EQ(Words(Iop(0x10000), 8),
              std::vector<u32>(Sif0State.fifo.data + 4, Sif0State.fifo.data + 12));
    EXPECT_EQ((std::vector<std::pair<u32, s32>>{{IopEventSif0, 2}}), TestIop::Events());
    EXPECT_FALSE(Sif0State.iop.busy);
    EXPECT_FALSE(Pending(EeEventSif0));
}

TEST_F(SifTest, AStepWithFewerFreeWordsThanItMovesAtOnceMovesNothing) {
    for (u32 free = 1; free <= 3; ++free) {
        SCOPED_TRACE(free);
        SetUp();
        // SIF0's IOP side is due to read a tag: it needs a whole free quadword.
        IopTag(0x1000, 0x10000, 4, 1, DmaTagCnt, 0x2000);
        TestIop::ch9Tadr() = 0x1000;
        Sif0State.fifo.size = static_cast<s32>(128 - free);
        Sif0State.fifo.writePos = Sif0State.fifo.size;
        Sif0State.iop.busy = true;
        sif0Transfer();
        EXPECT_EQ(static_cast<s32>(128 - free), Sif0State.fifo.size);
        EXPECT_EQ(0x1000u, TestIop::ch9Tadr());

        // SIF1's EE side moves whole quadwords only.
        Sif1().madr = 0x2000;
        Sif1().setQwcCount(1);
        Sif1().chcr = Str;
        Sif1State.fifo = Sif0State.fifo;
        Sif1State.ee.busy = true;
        sif1Transfer();
        EXPECT_EQ(static_cast<s32>(128 - free), Sif1State.fifo.size);
        EXPECT_EQ(0x2000u, Sif1().madr);

        // A TTE tag sends two words ahead of its data: it is read once two are free.
        Put(Ram(0x4000), {1 | (DmaTagCnt << 28), 0, 0x77, 0x88});
        Sif1().tadr = 0x4000;
        Sif1().setQwcCount(0);
        Sif1().chcr = Chain | Tte | Str;
        {
            CapturedConsole quiet;
            sif1Transfer();
        }
        EXPECT_EQ(free >= 2 ? 0x4010u : 0x4000u, Sif1().tadr);
        EXPECT_EQ(static_cast<s32>(free >= 2 ? 130 - free : 128 - free), Sif1State.fifo.size);
        EXPECT_TRUE(FifoWithinBounds(Sif0State) && FifoWithinBounds(Sif1State));
    }
}

TEST_F(SifTest, FifoMovesRefuseMoreThanTheRingHoldsOrHasWaiting) {
    SifFifo fifo = {};
    std::vector<u32> words(129, 0x11111111);
    EXPECT_FALSE(SifFifoWrite(fifo, words.data(), 129));
    EXPECT_TRUE(SifFifoWrite(fifo, words.data(), 100));
    EXPECT_FALSE(SifFifoWrite(fifo, words.data(), 29));
    EXPECT_FALSE(SifFifoRead(fifo, words.data(), 101));
    EXPECT_EQ(100, fifo.size);
    // Wrapped both ways: 100 read, 120 written from position 100.
    std::vector<u32> out(100);
    EXPECT_TRUE(SifFifoRead(fifo, out.data(), 100));
    for (u32 i = 0; i < 120; ++i)
        words[i] = i;
    EXPECT_TRUE(SifFifoWrite(fifo, words.data(), 120));
    EXPECT_EQ(92, fifo.writePos);
    out.resize(120);
    EXPECT_TRUE(SifFifoRead(fifo, out.data(), 120));
    EXPECT_EQ(std::vector<u32>(words.begin(), words.begin() + 120), out);
    EXPECT_EQ(92, fifo.readPos);
    EXPECT_EQ(0, fifo.size);
}

struct EndDelayCase {
    const char* name;
    bool timingHack;
    s32 delay;
};

TEST_F(SifTest, AnEeSideThatMovedNothingStillEndsTwoCyclesLater) {
    const EndDelayCase cases[] = {{"no fix", false, 2}, {"EETimingHack", true, 8}};
    for (const EndDelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EmuConfig.Gamefixes.EETimingHack = c.timingHack;
        // An empty last IOP block whose EE tag is an end of QWC 0.
        IopTag(0x1000, IopLast, 0, 0, DmaTagEnd, 0x2000);
        GuestWrite32(Sif0Chcr, Chain | Str);
        TestIop::StartSif0(0x1000);
        ASSERT_TRUE(Pending(EeEventSif0));
        EXPECT_EQ(c.delay, Delay(EeEventSif0));
        EXPECT_FALSE(Sif0State.ee.busy);
        // The IOP side, which moved no word either, ends one IOP cycle later.
        EXPECT_EQ((std::vector<std::pair<u32, s32>>{{IopEventSif0, 1}}), TestIop::Events());
    }
}

TEST_F(SifTest, CntsDestinationTagSetsTheStallAddressKeepingBit31) {
    Reg(EeHwAddr::DmacCtrl) |= DmacStallSif0 << DmacCtrlBits::StsShift;
    Reg(EeHwAddr::DmacStadr) = 0x80000000;
    FillWords(Iop(0x10000), 16, 0xD);
    IopTag(0x1000, 0x10000 | IopLast, 16, 4, 0, 0x1000);
    GuestWrite32(Sif0Chcr, Chain | Str);
    TestIop::StartSif0(0x1000);
    EXPECT_EQ(0x80001040u, Reg(EeHwAddr::DmacStadr));
    EXPECT_EQ(Words(Iop(0x10000), 16), Words(Ram(0x1000), 16));
}

struct StallAddressCase {
    u32 sts;
    u32 id;
    bool sets;
};

// A cnts destination tag moves the stall address whichever unit is the stall source;
// other tags, or no stall source, leave it alone.
TEST_F(SifTest, CntsSetsTheStallAddressWithAnyStallSource) {
    const StallAddressCase cases[] = {
        {0, 0, false}, {1, 0, true},          {2, 0, true},
        {3, 0, true},  {1, DmaTagCnt, false}, {3, DmaTagCnt, false},
    };
    for (const StallAddressCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "STS " << c.sts << ", id " << c.id);
        SetUp();
        Reg(EeHwAddr::DmacCtrl) |= c.sts << DmacCtrlBits::StsShift;
        Reg(EeHwAddr::DmacStadr) = 0x80000000;
        FillWords(Iop(0x10000), 16, 0xD);
        IopTag(0x1000, 0x10000, 16, 4, c.id, 0x1000);
        IopTag(0x1010, IopLast, 0, 0, DmaTagEnd, 0x8000);
        GuestWrite32(Sif0Chcr, Chain | Str);
        TestIop::StartSif0(0x1000);
        EXPECT_EQ(c.sets ? 0x80001040u : 0x80000000u, Reg(EeHwAddr::DmacStadr));
        EXPECT_EQ(Words(Iop(0x10000), 16), Words(Ram(0x1000), 16));
    }
}

struct SbusCase {
    const char* name;
    u32 sif;
    bool eeFirst;
};

// The start that runs a direction's loop clears, when the loop ends, that direction's busy
// bit and its low bit (5 for SIF0, 6 for SIF1), whatever was set since the first start,
// and no other bit of SBUS_F240.
TEST_F(SifTest, TheLoopClearsItsDirectionsSbusBitsAndNoOthers) {
    const SbusCase cases[] = {
        {"SIF0, EE first", 0, true},
        {"SIF0, IOP first", 0, false},
        {"SIF1, EE first", 1, true},
        {"SIF1, IOP first", 1, false},
    };
    for (const SbusCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FillWords(Iop(0x10000), 4, 0x5);
        IopTag(0x1000, 0x10000 | IopLast, 4, 1, DmaTagEnd, 0x2000);
        Put(Ram(0x4000), {2 | (DmaTagEnd << 28), 0, 0, 0, 0x30000 | IopLast, 4, 0, 0});
        FillWords(Ram(0x4020), 4, 0x6);
        Sif1().tadr = 0x4000;
        auto startEe = [&] { GuestWrite32(c.sif ? Sif1Chcr : Sif0Chcr, Chain | Str); };
        auto startIop = [&] {
            if (c.sif)
                TestIop::StartSif1();
            else
                TestIop::StartSif0(0x1000);
        };
        if (c.eeFirst)
            startEe();
        else
            startIop();
        Reg(EeHwAddr::SbusF240) = ~0u;
        if (c.eeFirst)
            startIop();
        else
            startEe();
        const SifChannelState& sif = c.sif ? Sif1State : Sif0State;
        EXPECT_FALSE(sif.ee.busy || sif.iop.busy); // the transfer ran to its end
        const u32 cleared = c.sif ? SbusSif1Busy | 0x40 : SbusSif0Busy | 0x20;
        EXPECT_EQ(~cleared, Reg(EeHwAddr::SbusF240));
    }
}

// ---- faults ----

TEST_F(SifTest, IopBlocksWrapAtTheEndOfIopMemory) {
    const Canary low = Guard(Iop(0x10));
    const Canary high = Guard(Iop(0x1FFF00));
    // SIF0: 8 words from 0x1FFFF0 are its last 4 words and the first 4.
    FillWords(Iop(0x1FFFF0), 4, 0xE);
    FillWords(Iop(0), 4, 0xF);
    IopTag(0x1000, 0x1FFFF0 | IopLast, 8, 2, DmaTagEnd, 0x2000);
    GuestWrite32(Sif0Chcr, Chain | Str);
    TestIop::StartSif0(0x1000);
    std::vector<u32> want = Words(Iop(0x1FFFF0), 4);
    const std::vector<u32> wrapped = Words(Iop(0), 4);
    want.insert(want.end(), wrapped.begin(), wrapped.end());
    EXPECT_EQ(want, Words(Ram(0x2000), 8));
    EXPECT_EQ(0x200010u, TestIop::ch9Madr()); // the register itself is not masked

    // SIF1: 4 words to 0x1FFFF8 land 2 at the end and 2 at 0; the clears split too.
    Put(Ram(0x4000), {2 | (DmaTagEnd << 28), 0, 0, 0});
    Put(Ram(0x4010), {0x1FFFF8 | IopLast, 4, 0, 0, 0x111, 0x222, 0x333, 0x444});
    Sif1().tadr = 0x4000;
    TestIop::StartSif1();
    GuestWrite32(Sif1Chcr, Chain | Str);
    EXPECT_EQ((std::vector<u32>{0x111, 0x222}), Words(Iop(0x1FFFF8), 2));
    EXPECT_EQ((std::vector<u32>{0x333, 0x444}), Words(Iop(0), 2));
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0x1FFFF8, 2}, {0, 2}}), TestIop::clears);
    EXPECT_TRUE(Intact(low));
    EXPECT_TRUE(Intact(high));
}

TEST_F(SifTest, Sif1CallOrRetTagStopsTheChainWithOneLinePerStart) {
    for (u32 id : {DmaTagCall, DmaTagRet}) {
        SCOPED_TRACE(id);
        SetUp();
        Put(Ram(0x4000), {id << 28, 0x5000, 0, 0});
        Sif1().tadr = 0x4000;
        CapturedConsole log;
        TestIop::StartSif1();
        GuestWrite32(Sif1Chcr, Chain | Str); // returns: the loop does not spin
        EXPECT_EQ(std::vector<wxString>{L"Bad addr1 source chain"}, log.Lines());
        EXPECT_EQ(0x4000u, Sif1().tadr);
        EXPECT_TRUE(Sif1().str());
        EXPECT_TRUE(Sif1State.ee.busy);
        EXPECT_FALSE(Pending(EeEventSif1));
    }
}

TEST_F(SifTest, AnEeAddressThatDoesNotTranslateStopsTheChannelAndTheLoop) {
    {
        SCOPED_TRACE("SIF0");
        FillWords(Iop(0x10000), 8, 0x1);
        IopTag(0x1000, 0x10000 | IopLast, 8, 2, DmaTagEnd, 0x10004000);
        CapturedConsole log;
        GuestWrite32(Sif0Chcr, Chain | Str);
        TestIop::StartSif0(0x1000);
        EXPECT_TRUE(log.Contains(L"dmaGetAddr BUSERR"));
        EXPECT_FALSE(Sif0().str());
        EXPECT_EQ(DmacStatBits::Beis | (1u << EeEventSif0), Reg(EeHwAddr::DmacStat));
        EXPECT_FALSE(Sif0State.ee.busy);
        EXPECT_FALSE(Pending(EeEventSif0)); // dropped, not ended
        EXPECT_EQ(8, Sif0State.fifo.size);  // the block stays where it was
    }
    {
        SCOPED_TRACE("SIF1");
        SetUp();
        Put(Ram(0x4000), {2 | (DmaTagRefe << 28), 0x10004000, 0, 0});
        Sif1().tadr = 0x4000;
        CapturedConsole log;
        TestIop::StartSif1();
        GuestWrite32(Sif1Chcr, Chain | Str);
        EXPECT_TRUE(log.Contains(L"dmaGetAddr BUSERR"));
        EXPECT_FALSE(Sif1().str());
        EXPECT_EQ(DmacStatBits::Beis | (1u << EeEventSif1), Reg(EeHwAddr::DmacStat));
        EXPECT_FALSE(Sif1State.ee.busy);
        EXPECT_TRUE(Sif1State.iop.busy);
        EXPECT_EQ(0, Sif1State.fifo.size);
    }
}

TEST_F(SifTest, WithoutIopMemoryTheEeSideIsOnlyMarkedBusy) {
    u8* const iopMem = GuestMemory.iopMem;
    GuestMemory.iopMem = nullptr;
    GuestWrite32(Sif0Chcr, Chain | Str);
    GuestWrite32(Sif1Chcr, Chain | Str);
    sif0IopStart(); // an IOP start with nowhere to read does nothing
    GuestMemory.iopMem = iopMem;
    EXPECT_TRUE(Sif0State.ee.busy && Sif1State.ee.busy);
    EXPECT_FALSE(Sif0State.iop.busy || Sif1State.iop.busy);
    EXPECT_EQ(0x6000u, Reg(EeHwAddr::SbusF240) & 0x6000);
    EXPECT_FALSE(Pending(EeEventSif0) || Pending(EeEventSif1));
}

TEST_F(SifTest, Sif2EndsAtOnce) {
    Reg(EeHwAddr::DmacStat) = 1u << (DmacStatBits::CimShift + 7);
    CapturedConsole log;
    GuestWrite32(EeHwAddr::DmaSif2, Str);
    EXPECT_TRUE(log.Contains(L"*ORLIX*: dmaSIF2"));
    EXPECT_TRUE(Ended(7));
}

TEST_F(SifTest, ALongTransferNeverOverfillsTheRing) {
    // 300 words in one IOP block; the EE takes them 16 quadwords at a time.
    FillWords(Iop(0x10000), 300, 0x3);
    IopTag(0x1000, 0x10000 | IopLast, 300, 75, DmaTagEnd, 0x2000);
    const Canary after = Guard(Ram(0x2000 + 1200));
    TestIop::StartSif0(0x1000);
    EXPECT_EQ(128, Sif0State.fifo.size);
    EXPECT_TRUE(Sif0State.iop.busy);
    GuestWrite32(Sif0Chcr, Chain | Str);
    EXPECT_TRUE(FifoWithinBounds(Sif0State));
    EXPECT_EQ(Words(Iop(0x10000), 300), Words(Ram(0x2000), 300));
    EXPECT_TRUE(Intact(after));
    // The EE's start restarts both cycle counts: the 31 IOP cycles of the first 124 words
    // are not counted.
    EXPECT_EQ((std::vector<std::pair<u32, s32>>{{IopEventSif0, 75 - 31}}), TestIop::Events());
}

// ---- chains that loop on their tags ----

enum class TagLoop {
    Sif1EmptyRunThenEnd, // finite: more empty next tags than a pass reads, then an end
    Sif0EmptyRunThenEnd, // finite: IOP tags of 0 words, then the last block
    Sif1NextNamingItself,
    Sif1NextPair,
    Sif1ZeroWordIopTags, // the EE's next loop carries IOP tags of 0 words, never last
    Sif0ZeroWordIopTags, // IOP memory of zeros: tags of 0 words for ever (TADR wraps)
};

struct TagLoopCase {
    const char* name;
    TagLoop shape;
    u32 sif;
};

// The finite shapes come first and assert that the store left the chain running: on a
// loop that read every tag at once they stop the test before the endless shapes, which
// would never return.
TEST_F(SifTest, AChainThatLoopsOnItsTagsLeavesTheStoreAndGoesOnFromItsEvent) {
    const TagLoopCase cases[] = {
        {"SIF1: a long run of empty next tags, then end", TagLoop::Sif1EmptyRunThenEnd, 1},
        {"SIF0: a long run of IOP tags of 0 words, then the last", TagLoop::Sif0EmptyRunThenEnd, 0},
        {"SIF1: next of QWC 0 naming itself", TagLoop::Sif1NextNamingItself, 1},
        {"SIF1: two next tags naming each other", TagLoop::Sif1NextPair, 1},
        {"SIF1: IOP tags of 0 words carried by a looping chain", TagLoop::Sif1ZeroWordIopTags, 1},
        {"SIF0: IOP tags of 0 words that are never last", TagLoop::Sif0ZeroWordIopTags, 0},
    };
    const u32 run = 3 * SifTagsPerPass + 5;
    for (const TagLoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const bool finite =
            c.shape == TagLoop::Sif1EmptyRunThenEnd || c.shape == TagLoop::Sif0EmptyRunThenEnd;
        const u32 event = c.sif ? EeEventSif1 : EeEventSif0;
        SifChannelState& sif = c.sif ? Sif1State : Sif0State;
        switch (c.shape) {
        case TagLoop::Sif1EmptyRunThenEnd:
            for (u32 i = 0; i < run; ++i)
                Put(Ram(0x10000 + 16 * i), {DmaTagNext << 28, 0x10000 + 16 * (i + 1), 0, 0});
            Put(Ram(0x10000 + 16 * run), {DmaTagEnd << 28, 0, 0, 0});
            break;
        case TagLoop::Sif0EmptyRunThenEnd:
            std::memset(Iop(0x1000), 0, 16 * run);
            FillWords(Iop(0x40000), 4, 0x9);
            IopTag(0x1000 + 16 * run, 0x40000 | IopLast, 4, 1, DmaTagEnd, 0x2000);
            break;
        case TagLoop::Sif1NextNamingItself:
            Put(Ram(0x10000), {DmaTagNext << 28, 0x10000, 0, 0});
            break;
        case TagLoop::Sif1NextPair:
            Put(Ram(0x10000), {DmaTagNext << 28, 0x10100, 0, 0});
            Put(Ram(0x10100), {DmaTagNext << 28, 0x10000, 0, 0});
            break;
        case TagLoop::Sif1ZeroWordIopTags:
            Put(Ram(0x10000), {1 | (DmaTagNext << 28), 0x10000, 0, 0, 0x30000, 0, 0, 0});
            break;
        case TagLoop::Sif0ZeroWordIopTags:
            std::memset(GuestMemory.iopMem, 0, IopMainRamSize);
            break;
        }
        Sif1().tadr = 0x10000;
        Reg(EeHwAddr::SbusF240) = 0;
        GuestWrite32(c.sif ? Sif1Chcr : Sif0Chcr, Chain | Str);
        if (c.sif)
            TestIop::StartSif1();
        else
            TestIop::StartSif0(0x1000);

        ASSERT_TRUE(sif.ee.busy) << "the whole chain was read inside the store";
        ASSERT_TRUE(Pending(event));
        EXPECT_TRUE(dmaChannel(event).str());
        EXPECT_TRUE(sif.iop.busy);
        EXPECT_TRUE(FifoWithinBounds(sif));

        // Each event test reads one more bounded run and returns; its loop clears the
        // direction's SBUS_F240 bits as a start's loop does.
        const u32 sbusBits = c.sif ? SbusSif1Busy | 0x40 : SbusSif0Busy | 0x20;
        for (int n = 0; n < 8 && sif.ee.busy; ++n) {
            const u32 tadr = c.sif ? Sif1().tadr : TestIop::ch9Tadr();
            Reg(EeHwAddr::SbusF240) = ~0u;
            RunDue(event);
            EXPECT_EQ(~sbusBits, Reg(EeHwAddr::SbusF240));
            EXPECT_TRUE(FifoWithinBounds(sif));
            if (!finite) {
                EXPECT_TRUE(sif.ee.busy && sif.iop.busy);
                EXPECT_TRUE(dmaChannel(event).str());
                EXPECT_TRUE(Pending(event));
                if (c.shape == TagLoop::Sif0ZeroWordIopTags) {
                    EXPECT_NE(tadr, TestIop::ch9Tadr()); // the walk went on
                }
            }
        }
        if (!finite) continue;

        // The run of tags is behind it: the chain ends as it would have at once.
        ASSERT_FALSE(sif.ee.busy);
        ASSERT_TRUE(Pending(event));
        RunDue(event);
        EXPECT_TRUE(Ended(event));
        if (c.shape == TagLoop::Sif0EmptyRunThenEnd) {
            EXPECT_EQ(Words(Iop(0x40000), 4), Words(Ram(0x2000), 4));
            EXPECT_FALSE(sif.iop.busy);
        } else {
            EXPECT_EQ(0x10000 + 16 * run, Sif1().tadr);
        }
    }
}

} // namespace
