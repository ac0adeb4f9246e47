// The scratchpad channels on the real EE memory block, the real register pages and the
// real event test: steps and their delays, interleave, chains, the MFIFO ring, the
// bounds of every area a copy may reach (canaries next to it), translation failures and
// the VU micro-memory clear.

#include "DmaTestSupport.h"

#include "VuTimedProvider.h"

#include "Gif.h"
#include "Vif.h"

#include <string>

namespace {

const u32 Spr0Chcr = EeHwAddr::DmaSpr0;
const u32 Spr1Chcr = EeHwAddr::DmaSpr1;
const u32 Str = DmaChcr::Str;
const u32 Chain = DmaModeChain << DmaChcr::ModeShift;
const u32 Interleave = DmaModeInterleave << DmaChcr::ModeShift;

class SprTest : public DmaMachineTest {
protected:
    // Starts a channel through its CHCR with the controller on; returns the delays of the
    // steps that follow, each run by the event test when due, until the channel ends.
    std::vector<s32> RunToEnd(u32 chcrAddr, u32 chcr, u32 maxSteps = 16) {
        const u32 bit = dmaChannelFromChcr(chcrAddr);
        ControllerOn();
        GuestWrite32(chcrAddr, chcr);
        std::vector<s32> delays;
        for (u32 i = 0; i < maxSteps && Pending(bit); ++i) {
            delays.push_back(Delay(bit));
            RunDue(bit);
        }
        return delays;
    }
    static bool Ended(u32 channel) {
        return !dmaChannel(channel).str() && (Reg(EeHwAddr::DmacStat) & (1u << channel)) != 0;
    }
};

struct NormalCase {
    const char* name;
    u32 channel;
    u32 qwc;
    std::vector<s32> delays;
};

TEST_F(SprTest, NormalTransfersLeaveTheLastQuadwordForTheNextStep) {
    const NormalCase cases[] = {
        {"SPR1, QWC 5", EeEventSpr1, 5, {8, 2}},
        {"SPR1, QWC 1", EeEventSpr1, 1, {2}},
        {"SPR0, QWC 5", EeEventSpr0, 5, {8, 2}},
        {"SPR0, QWC 1", EeEventSpr0, 1, {2}},
    };
    for (const NormalCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        DmaChannelRegs& ch = dmaChannel(c.channel);
        ch.madr = 0x1000;
        ch.qwc = c.qwc;
        ch.sadr = 0x200;
        const bool toScratch = c.channel == EeEventSpr1;
        FillQwords(toScratch ? Ram(0x1000) : Scratch(0x200), c.qwc, 0x5E);
        EXPECT_EQ(c.delays, RunToEnd(dmaChannelChcrAddr(c.channel), Str));
        EXPECT_TRUE(Ended(c.channel));
        EXPECT_TRUE(HoldsQwords(toScratch ? Scratch(0x200) : Ram(0x1000), c.qwc, 0x5E));
        EXPECT_EQ(0x1000 + 16 * c.qwc, ch.madr);
        EXPECT_EQ(0x200 + 16 * c.qwc, ch.sadr);
        EXPECT_EQ(0u, ch.qwcCount());
    }
}

TEST_F(SprTest, InterleaveMovesTransferCountsAndSkipsBetweenThem) {
    Reg(EeHwAddr::DmacSqwc) = (4u << 16) | 2; // transfer 4, skip 2
    Spr1().madr = 0x2000;
    Spr1().qwc = 10;
    FillQwords(Ram(0x2000), 16, 0x17);
    EXPECT_EQ(std::vector<s32>{20}, RunToEnd(Spr1Chcr, Interleave | Str));
    EXPECT_TRUE(Ended(EeEventSpr1));
    // Memory quadwords 0-3, 6-9 and 12-13 arrive back to back.
    EXPECT_TRUE(HoldsQwords(Scratch(0x00), 4, 0x17, 0));
    EXPECT_TRUE(HoldsQwords(Scratch(0x40), 4, 0x17, 6));
    EXPECT_TRUE(HoldsQwords(Scratch(0x80), 2, 0x17, 12));
    EXPECT_EQ(0x2000u + 16 * (10 + 3 * 2), Spr1().madr);
    EXPECT_EQ(160u, Spr1().sadr);
}

TEST_F(SprTest, Spr0ChainEndsAfterAnIrqTagWhileTieIsSet) {
    Tag(Scratch(0), 2, DmaTagCnt, 0x3000, true);
    FillQwords(Scratch(16), 2, 0x33);
    Tag(Scratch(48), 1, DmaTagCnt, 0x4000); // must never be read
    EXPECT_EQ((std::vector<s32>{2, 2}), RunToEnd(Spr0Chcr, Chain | DmaChcr::Tie | Str));
    EXPECT_TRUE(Ended(EeEventSpr0));
    EXPECT_TRUE(HoldsQwords(Ram(0x3000), 2, 0x33));
    EXPECT_EQ(48u, Spr0().sadr);
    EXPECT_EQ(0x3000u + 32, Spr0().madr);
    EXPECT_EQ(0x90000000u, Spr0().chcr & 0xF0000000); // the tag's id and IRQ
}

TEST_F(SprTest, Spr1ChainFollowsTagsAndCopiesThemWithTte) {
    Spr1().tadr = 0x5000;
    Tag(Ram(0x5000), 2, DmaTagCnt, 0, false, 0x1111);
    FillQwords(Ram(0x5010), 2, 0x41);
    Tag(Ram(0x5030), 1, DmaTagRef, 0x7000, false, 0x2222);
    FillQwords(Ram(0x7000), 1, 0x42);
    Tag(Ram(0x5040), 0, DmaTagEnd, 0, false, 0x3333);
    const std::vector<s32> delays = RunToEnd(Spr1Chcr, Chain | DmaChcr::Tte | Str);
    EXPECT_EQ((std::vector<s32>{2, 2, 2, 0}), delays);
    EXPECT_TRUE(Ended(EeEventSpr1));
    // tag, 2 data, tag, 1 data, the end tag.
    EXPECT_EQ(0, std::memcmp(Scratch(0x00), Ram(0x5000), 16));
    EXPECT_TRUE(HoldsQwords(Scratch(0x10), 2, 0x41));
    EXPECT_EQ(0, std::memcmp(Scratch(0x30), Ram(0x5030), 16));
    EXPECT_TRUE(HoldsQwords(Scratch(0x40), 1, 0x42));
    EXPECT_EQ(0, std::memcmp(Scratch(0x50), Ram(0x5040), 16));
    EXPECT_EQ(0x5040u, Spr1().tadr); // end stays on itself
}

// Chains that loop on tags of QWC 0 for ever: SPR1 on next tags in memory, SPR0 on a
// scratchpad of empty destination tags that SADR walks round. Each event test reads one
// tag and returns with the channel running and its event scheduled again.
TEST_F(SprTest, AChainLoopingOnEmptyTagsReturnsFromEveryEventTest) {
    struct Case {
        const char* name;
        u32 channel;
        u32 other; // SPR1: the loop's second tag (the first itself when it names itself)
    } cases[] = {
        {"SPR1, next naming itself", EeEventSpr1, 0x3000},
        {"SPR1, two next tags naming each other", EeEventSpr1, 0x3100},
        {"SPR0, a scratchpad of empty tags", EeEventSpr0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        DmaChannelRegs& ch = dmaChannel(c.channel);
        if (c.channel == EeEventSpr1) {
            Tag(Ram(0x3000), 0, DmaTagNext, c.other);
            if (c.other != 0x3000) Tag(Ram(c.other), 0, DmaTagNext, 0x3000);
            ch.tadr = 0x3000;
        } else {
            std::memset(Scratch(0), 0, EeMemSize::Scratch); // cnts tags of QWC 0
            ch.sadr = EeMemSize::Scratch - 32;              // walks round the end
        }
        ch.qwc = 0;
        const std::vector<s32> delays =
            RunToEnd(dmaChannelChcrAddr(c.channel), (DmaModeChain << DmaChcr::ModeShift) | Str, 8);
        EXPECT_EQ(8u, delays.size());
        EXPECT_TRUE(ch.str());
        EXPECT_TRUE(Pending(c.channel));
        EXPECT_FALSE(Ended(c.channel));
        if (c.channel == EeEventSpr1) {
            EXPECT_TRUE(ch.tadr == 0x3000 || ch.tadr == c.other);
        } else {
            EXPECT_LT(ch.sadr & 0x3FFF, 0x100u); // past the end and round to the start
        }
    }
}

// The drain that SPR0 wakes marks its FIFO filled: the GIF's FQC, VIF1's MFIFO-empty flag.
bool gifTold() {
    return (eeHwReg32(EeHwAddr::GifStat) & GifStatBits::Fqc) == 16u << 24;
}
bool vif1Told() {
    return !(vif1.dmaFlags & VifDmaFlags::MfifoEmpty);
}

TEST_F(SprTest, Spr0MfifoWriteWrapsAtTheRingEndAndWakesTheDrain) {
    const u32 base = 0x100000;
    Reg(EeHwAddr::DmacRbor) = base;
    Reg(EeHwAddr::DmacRbsr) = 0x3F0; // 64 quadwords
    const u32 drainsToTest[] = {DmacMfifoGif, DmacMfifoVif1};
    for (u32 mfd : drainsToTest) {
        SCOPED_TRACE(mfd);
        std::memset(Ram(base), 0, 0x400);
        Reg(EeHwAddr::DmacStat) = 0;
        Reg(EeHwAddr::GifStat) = 0;
        vif1.dmaFlags = VifDmaFlags::MfifoEmpty;
        Reg(EeHwAddr::DmacCtrl) = mfd << DmacCtrlBits::MfdShift;
        Spr0().madr = base + 0x3C0; // 4 quadwords before the end
        Spr0().qwc = 8;
        Spr0().sadr = 0x100;
        FillQwords(Scratch(0x100), 8, 0x66);
        ControllerOn();
        GuestWrite32(Spr0Chcr, Str);
        EXPECT_EQ(0, Delay(EeEventSpr0));
        EXPECT_TRUE(HoldsQwords(Ram(base + 0x3C0), 4, 0x66, 0));
        EXPECT_TRUE(HoldsQwords(Ram(base), 4, 0x66, 4));
        EXPECT_EQ(base + 0x40, Spr0().madr);
        EXPECT_EQ(0u, sprDma.SprMfifoTransferred);
        RunDue(EeEventSpr0);
        EXPECT_TRUE(Ended(EeEventSpr0));
        EXPECT_EQ(mfd == DmacMfifoGif, gifTold());
        EXPECT_EQ(mfd == DmacMfifoVif1, vif1Told());
    }
}

TEST_F(SprTest, HeldWhileTheControllerIsOffSteppedByTheEventTestStoppedByChcr) {
    Spr1().tadr = 0x6000;
    Tag(Ram(0x6000), 3, DmaTagCnt, 0);
    Tag(Ram(0x6040), 3, DmaTagCnt, 0);
    Tag(Ram(0x6080), 3, DmaTagEnd, 0);
    FillQwords(Ram(0x6010), 3, 0x70);
    FillQwords(Ram(0x6050), 3, 0x71);
    FillQwords(Ram(0x6090), 3, 0x72);

    GuestWrite32(Spr1Chcr, Chain | Str);
    EXPECT_EQ(1u << EeEventSpr1, DmaPendingMask);
    EXPECT_FALSE(Pending(EeEventSpr1));
    GuestWrite32(EeHwAddr::DmacCtrl, DmacCtrlBits::Dmae);
    EXPECT_EQ(0u, DmaPendingMask);
    EXPECT_EQ(4, Delay(EeEventSpr1)); // tag, then 2 of its 3 quadwords

    eeRegs.cycle += 3; // not yet due
    eeEventTest();
    EXPECT_EQ(0x6030u, Spr1().madr);
    RunDue(EeEventSpr1);
    EXPECT_EQ(2, Delay(EeEventSpr1));
    EmuConfig.Gamefixes.EETimingHack = true;
    RunDue(EeEventSpr1);
    EXPECT_EQ(8, Delay(EeEventSpr1));
    EXPECT_TRUE(HoldsQwords(Scratch(0x30), 2, 0x71));

    GuestWrite32(Spr1Chcr, Chain); // stopped: no status, no further step
    EXPECT_FALSE(Pending(EeEventSpr1));
    const u32 madr = Spr1().madr;
    eeRegs.cycle += 1000;
    eeEventTest();
    EXPECT_EQ(madr, Spr1().madr);
    EXPECT_EQ(0u, Reg(EeHwAddr::DmacStat) & (1u << EeEventSpr1));
}

TEST_F(SprTest, NoCopyLeavesTheAreaItStartedIn) {
    // SPR0 over the end of RAM: the rest goes to the write dummy area, not the scratchpad.
    {
        SCOPED_TRACE("RAM end");
        const Canary scratch = Guard(Scratch(0));
        Spr0().madr = 0x01FFFFE0;
        Spr0().qwc = 5;
        Spr0().sadr = 0x2000;
        FillQwords(Scratch(0x2000), 5, 0x80);
        RunToEnd(Spr0Chcr, Str);
        EXPECT_TRUE(Intact(scratch));
        EXPECT_TRUE(HoldsQwords(Ram(0x01FFFFE0), 2, 0x80));
    }
    // SPR1 from SADR 0x3FF0 with QWC 100: the scratchpad wraps, the ROM after it stays.
    {
        SCOPED_TRACE("scratchpad end");
        SetUp();
        const Canary rom = Guard(Area(EeMemOffset::Rom));
        Spr1().madr = 0x8000;
        Spr1().qwc = 100;
        Spr1().sadr = 0x3FF0;
        FillQwords(Ram(0x8000), 100, 0x81);
        RunToEnd(Spr1Chcr, Str);
        EXPECT_TRUE(Intact(rom));
        EXPECT_TRUE(HoldsQwords(Scratch(0x3FF0), 1, 0x81, 0));
        EXPECT_TRUE(HoldsQwords(Scratch(0), 99, 0x81, 1));
    }
    // SPR0 over the end of VU0 data's first page: the next page is translated again (the
    // 4 KB memory repeats over its window), VU1 micro memory after it stays.
    {
        SCOPED_TRACE("VU0 data page end");
        SetUp();
        const Canary vu1Micro = Guard(vuRegs[1].MicroMem);
        Spr0().madr = 0x11004FF0;
        Spr0().qwc = 3;
        Spr0().sadr = 0;
        FillQwords(Scratch(0), 3, 0x82);
        RunToEnd(Spr0Chcr, Str);
        EXPECT_TRUE(Intact(vu1Micro));
        EXPECT_TRUE(HoldsQwords(vuRegs[0].DataMem + 0xFF0, 1, 0x82, 0));
        EXPECT_TRUE(HoldsQwords(vuRegs[0].DataMem, 2, 0x82, 1));
    }
    // A ring that runs past the end of RAM is not written through one pointer: nothing is
    // copied, the counts go on, one message for the whole start.
    {
        SCOPED_TRACE("ring past RAM end");
        SetUp();
        Reg(EeHwAddr::GifStat) = 0;
        // Unaligned, so that the ring's offsets reach past RAM into the scratchpad.
        const Canary scratch = Guard(Scratch(0x3C0));
        const Canary ring = Guard(Ram(0x01FFFC00));
        Reg(EeHwAddr::DmacRbor) = 0x01FFFC00;
        Reg(EeHwAddr::DmacRbsr) = 0x7F0;
        Reg(EeHwAddr::DmacCtrl) = DmacMfifoGif << DmacCtrlBits::MfdShift;
        Reg(EeHwAddr::DmacSqwc) = 4u << 16;
        Spr0().madr = 0x01FFFFC0;
        Spr0().qwc = 8;
        Spr0().sadr = 0x2000;
        CapturedConsole log;
        RunToEnd(Spr0Chcr, Interleave | Str);
        EXPECT_TRUE(Intact(scratch));
        EXPECT_TRUE(Intact(ring));
        EXPECT_TRUE(gifTold());
        EXPECT_EQ(
            (std::vector<wxString>{L"SPR MFIFO ring at 01fffc00 is not in EE RAM: nothing copied",
                                   L"GIF MFIFO Write outside MFIFO area"}),
            log.Lines());
    }
}

TEST_F(SprTest, AnAddressThatDoesNotTranslateRetriesAtOnceAndIsReportedOncePerStart) {
    Spr1().madr = 0x10004000;
    Spr1().qwc = 2;
    CapturedConsole log;
    ControllerOn();
    GuestWrite32(Spr1Chcr, Str);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Pending(EeEventSpr1));
        EXPECT_EQ(0, Delay(EeEventSpr1));
        eeEventTest();
    }
    EXPECT_EQ(std::vector<wxString>{L"*ORLIX*: DMA error: 10004000"}, log.Lines());
    EXPECT_EQ(2u, Spr1().qwcCount());

    GuestWrite32(Spr1Chcr, 0); // stopped by the guest, started again
    GuestWrite32(Spr1Chcr, Str);
    EXPECT_EQ((std::vector<wxString>{L"*ORLIX*: DMA error: 10004000",
                                     L"*ORLIX*: DMA error: 10004000 repeated 4 times",
                                     L"*ORLIX*: DMA error: 10004000"}),
              log.Lines());
}

TEST_F(SprTest, Spr1TagThatCannotBeReadEndsTheChannelAtItsNextEvent) {
    Spr1().tadr = 0x10004000;
    Spr1().madr = 0x1230;
    CapturedConsole log;
    const std::vector<s32> delays = RunToEnd(Spr1Chcr, Chain | Str);
    EXPECT_EQ(std::vector<s32>{0}, delays);
    EXPECT_TRUE(Ended(EeEventSpr1));
    EXPECT_NE(0u, Reg(EeHwAddr::DmacStat) & DmacStatBits::Beis);
    EXPECT_EQ(0x1230u, Spr1().madr); // no ADDR taken from a tag never read
    EXPECT_TRUE(log.Contains(L"*ORLIX*: DMA error: 10004000"));
    EXPECT_TRUE(log.Contains(L"SPR1 Tag BUSERR"));
}

struct Clear {
    u32 unit, offset, size;
    bool operator==(const Clear& o) const {
        return unit == o.unit && offset == o.offset && size == o.size;
    }
};

// The current VU providers, recording the ranges they are told to clear.
struct RecordingProviders {
    TimedProvider vu[2] = {TimedProvider(0), TimedProvider(1)};
    VuCpuProvider* saved[2] = {CpuVU0, CpuVU1};
    RecordingProviders() {
        CpuVU0 = &vu[0];
        CpuVU1 = &vu[1];
    }
    ~RecordingProviders() {
        CpuVU0 = saved[0];
        CpuVU1 = saved[1];
    }
    std::vector<Clear> Clears() const {
        std::vector<Clear> all;
        for (u32 unit = 0; unit < 2; ++unit)
            for (const auto& c : vu[unit].clears)
                all.push_back({unit, c.first, c.second});
        return all;
    }
};

TEST_F(SprTest, VuMicroClearsReachTheVuProvidersOnlyForMicroMemory) {
    RecordingProviders providers;
    const u32 addrs[] = {0x11001230, 0x11003FF0, 0x11008010, 0x1100BFF0, 0x11004000, 0x10FFFFF0};
    for (u32 a : addrs)
        sprClearVuMicro(a, 8);
    EXPECT_EQ((std::vector<Clear>{{0, 0x230, 8}, {0, 0xFF0, 8}, {1, 0x010, 8}, {1, 0x3FF0, 8}}),
              providers.Clears());

    // Both micro memories are handler pages: no SPR0 transfer reaches them.
    const u32 micro[] = {0x11000000, 0x11008000};
    for (u32 a : micro) {
        SetUp();
        RecordingProviders quietProviders;
        Spr0().madr = a;
        Spr0().qwc = 2;
        CapturedConsole quiet;
        ControllerOn();
        GuestWrite32(Spr0Chcr, Str);
        eeEventTest();
        EXPECT_TRUE(quietProviders.Clears().empty());
    }
}

} // namespace
