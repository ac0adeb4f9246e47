// The DMA controller's CHCR rule and held-back starts through the channel registers, and
// the starts that run inline (IPU0, IPU1, SIF0-2), with the real channels behind them.

#include "HwRegsTestSupport.h"

#include "ConsoleCapture.h"

#include "IpuDma.h"
#include "Sif.h"

#include "Utilities/HostMemory.h"

namespace {

const u32 Kseg1 = 0xA0000000;

void Write32(u32 paddr, u32 v) {
    VtlbWrite32(Kseg1 | paddr, v);
}

// The real channels' starts, seen by what each leaves: its channel ended (its CIS bit) or
// its first step scheduled. Only what changed since Mark() counts, in channel order.
struct RealStarts {
    struct Channel {
        u32 index;
        const char* name;
    };
    static constexpr Channel Channels[] = {
        {0, "vif0"}, {1, "vif1"}, {2, "gif"}, {8, "spr0"}, {9, "spr1"}};
    struct Event {
        bool pending;
        u32 start;
        s32 delay;
        bool operator==(const Event& o) const {
            return pending == o.pending && start == o.start && delay == o.delay;
        }
    };
    static inline u32 markStat;
    static inline Event marked[10];
    static Event Now(u32 c) {
        return {(eeRegs.interrupt & (1u << c)) != 0, eeRegs.sCycle[c], eeRegs.eCycle[c]};
    }
    static void Mark() {
        markStat = eeHwReg32(EeHwAddr::DmacStat);
        for (const Channel& ch : Channels)
            marked[ch.index] = Now(ch.index);
    }
    static std::vector<std::string> Seen() {
        std::vector<std::string> seen;
        const u32 stat = eeHwReg32(EeHwAddr::DmacStat);
        for (const Channel& ch : Channels) {
            const u32 bit = 1u << ch.index;
            const Event now = Now(ch.index);
            const bool ended = (stat & bit) && !(markStat & bit);
            const bool scheduled = now.pending && !(now == marked[ch.index]);
            if (ended || scheduled) seen.push_back(ch.name);
        }
        return seen;
    }
};

class DmacTest : public HwPagesTest {
protected:
    void SetUp() override {
        HwPagesTest::SetUp();
        ipuDmaReset();
        RealStarts::Mark();
    }
};

const u32 GifChcr = 0x1000A000;

TEST_F(DmacTest, StartsWaitForTheControllerAndAreNeverLost) {
    Write32(GifChcr, 0x100);
    EXPECT_EQ(0x4u, DmaPendingMask);
    EXPECT_TRUE(RealStarts::Seen().empty());
    Write32(0x10008000, 0x100); // VIF0 too
    Write32(0x1000E000, 1);
    EXPECT_EQ((std::vector<std::string>{"vif0", "gif"}), RealStarts::Seen());
    EXPECT_TRUE(DmaPendingMaskClear());
    RealStarts::Mark();
    Write32(0x1000E000, 1); // DMAE already set: nothing more
    EXPECT_TRUE(RealStarts::Seen().empty());
}

TEST_F(DmacTest, SuspendedControllerHoldsStartsUntilEnablewReleases) {
    Write32(0x1000E000, 1);
    Write32(0x1000F590, 0x10000);
    EXPECT_EQ(0x10000u, Reg(0x1000F520));
    Write32(0x1000D400, 0x100);
    EXPECT_EQ(0x200u, DmaPendingMask);
    Write32(0x1000F590, 0x1201);
    EXPECT_EQ(std::vector<std::string>{"spr1"}, RealStarts::Seen());
    EXPECT_EQ(0u, DmaPendingMask);
}

TEST_F(DmacTest, HeldChannelWhoseStrWasClearedIsNotStarted) {
    Write32(0x10009000, 0x100); // VIF1 held
    Reg(0x10009000) = 0;        // STR gone meanwhile
    Write32(0x1000E000, 1);
    EXPECT_TRUE(RealStarts::Seen().empty());
    EXPECT_EQ(0x2u, DmaPendingMask); // stays until a later start or stop clears it
}

TEST_F(DmacTest, BusyChannelRules) {
    Write32(0x1000E000, 1);
    Reg(GifChcr) = 0xABCD0145; // running, tag half set
    eeRegs.interrupt = (1u << 2) | (1u << 11) | (1u << 1);
    RealStarts::Mark();
    Write32(GifChcr, 0x100); // STR again: ignored
    EXPECT_EQ(0xABCD0145u, Reg(GifChcr));
    EXPECT_TRUE(RealStarts::Seen().empty());
    Write32(GifChcr, 0x0044); // stop: only STR goes, the events with it
    EXPECT_EQ(0xABCD0045u, Reg(GifChcr));
    EXPECT_EQ(1u << 1, eeRegs.interrupt);

    // Suspended: the control half is replaced, the tag half kept.
    Reg(GifChcr) = 0xABCD0145;
    eeRegs.interrupt = (1u << 2) | (1u << 11);
    DmaPendingMask = 0x4;
    Reg(0x1000F520) = 0x10000;
    Write32(GifChcr, 0xFFFF0004);
    EXPECT_EQ(0xABCD0004u, Reg(GifChcr));
    EXPECT_EQ(0u, eeRegs.interrupt);
    EXPECT_EQ(0u, DmaPendingMask);
}

TEST_F(DmacTest, RunningChannelsKeepTheirAddressesAndCounts) {
    Reg(GifChcr) = 0x100;
    Write32(0x1000E000, 1);
    Write32(GifChcr + 0x20, 9); // QWC of a running channel: dropped
    EXPECT_EQ(0u, Reg(GifChcr + 0x20));
    Reg(0x1000F520) = 0x10000; // suspended: stored
    Write32(GifChcr + 0x20, 9);
    EXPECT_EQ(9u, Reg(GifChcr + 0x20));
    Reg(0x1000F520) = 0;
    Write32(GifChcr + 0x04, 5); // offsets below 0x10 are always stored
    EXPECT_EQ(5u, Reg(GifChcr + 0x04));
}

TEST_F(DmacTest, DmacStatClearsStatusAndTogglesMask) {
    Reg(0x1000E010) = 0x00000006;
    Write32(0x1000E010, 0x00040004);
    EXPECT_EQ(0x00040002u, Reg(0x1000E010));
    Write32(0x1000E100, 0x00040000); // the alias acts the same
    EXPECT_EQ(0x00000002u, Reg(0x1000E010));

    // A status bit whose mask is now set lets the CPU take the DMAC interrupt.
    eeRegs.CP0.n.Status = EeStatus::IE | EeStatus::EIE | (1u << 11);
    Write32(0x1000E010, 0x00020000);
    EXPECT_EQ(4, NextDelta());
}

// Every channel's end sets its CIS bit and, only with its CIM bit set, tests the DMAC
// interrupt: the CPU, which takes it, then meets the next event test within 4 cycles.
TEST_F(DmacTest, AChannelEndTestsTheInterruptWhenItsMaskBitIsSet) {
    eeRegs.CP0.n.Status = EeStatus::IE | EeStatus::EIE | (1u << 11);
    for (u32 channel = 0; channel < DmaChannelCount; ++channel) {
        for (bool cim : {false, true}) {
            SCOPED_TRACE(testing::Message() << "channel " << channel << (cim ? ", CIM" : ""));
            const u32 mask = cim ? 1u << (DmacStatBits::CimShift + channel) : 0;
            Reg(0x1000E010) = mask;
            Reg(dmaChannelChcrAddr(channel)) = 0x104;
            eeNextEventCycle = (s32)eeRegs.cycle + EeEventTestMaxDelta;
            dmaEndChannel(channel);
            EXPECT_EQ(4u, Reg(dmaChannelChcrAddr(channel)));
            EXPECT_EQ(mask | (1u << channel), Reg(0x1000E010));
            EXPECT_EQ(cim ? 4 : EeEventTestMaxDelta, NextDelta());
        }
    }
}

TEST_F(DmacTest, StallFieldChangesAreNotedWithDevelopmentLogs) {
    SetDevelLogEnabled(true);
    CapturedConsole log;
    Write32(0x1000E000, 0x30 | 0x40);
    SetDevelLogEnabled(false);
    EXPECT_TRUE(log.Contains(L"32bit Stall Source Changed to 3"));
    EXPECT_TRUE(log.Contains(L"32bit Stall Destination Changed to 1"));
}

struct InlineStartCase {
    const char* name;
    u32 chcrAddr;
    u32 chcr;
    u32 qwc;
    // IPU1's transfer state after the start: in progress, stage, no more tags, tag id. A
    // start that sets none leaves the reset state, "0 0 1 0".
    const char* ipu1State;
    bool strAfter;
    u32 dmacStatAfter;
    const wchar_t* line;
};

TEST_F(DmacTest, InlineStarts) {
    const InlineStartCase cases[] = {
        {"IPU1 normal", 0x1000B400, 0x100, 3, "1 0 1 0", true, 0, nullptr},
        {"IPU1 chain, tag 5, IRQ and TIE", 0x1000B400, 0xD0000184, 2, "1 1 1 5", true, 0, nullptr},
        {"IPU1 chain, empty", 0x1000B400, 0xD0000184, 0, "0 1 0 5", true,
         DmacStatBits::Beis, // its step reads the next tag, at an address this machine lacks
         nullptr},
        {"IPU1 normal, empty", 0x1000B400, 0x100, 0, "0 0 1 0", false, 1u << 4,
         L"IPU1 Normal error!"},
        {"IPU1 upper count bits", 0x1000B400, 0x100, 0x10000, "0 0 1 0", false, 1u << 4,
         L"IPU1 Normal error!"},
        {"SIF2", 0x1000C800, 0x100, 1, "0 0 1 0", false, 1u << 7, L"*ORLIX*: dmaSIF2"},
    };
    for (const InlineStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        ipuDmaReset();
        Reg(0x1000E000) = 1;
        Reg(c.chcrAddr + 0x20) = c.qwc;
        CapturedConsole log;
        Write32(c.chcrAddr, c.chcr);
        const std::string ipu1 =
            std::to_string(ipu1Dma.InProgress) + " " + std::to_string(ipu1Dma.TransferMode) + " " +
            std::to_string(ipu1Dma.NoMoreTags) + " " + std::to_string(ipu1Dma.ChainTagId);
        EXPECT_EQ(c.ipu1State, ipu1);
        EXPECT_EQ(c.strAfter, (Reg(c.chcrAddr) & 0x100) != 0);
        EXPECT_EQ(c.dmacStatAfter, Reg(0x1000E010));
        if (c.line) {
            EXPECT_TRUE(log.Contains(c.line));
        }
    }
}

TEST_F(DmacTest, Ipu0StartSchedulesItsEventEvenAfterACountError) {
    Reg(0x1000E000) = 1;
    Reg(0x1000E010) = 1u << 19;
    Reg(0x1000B020) = 0x00050001;
    Write32(0x1000B000, 0x100);
    EXPECT_EQ(0u, Reg(0x1000B020));
    EXPECT_EQ(0u, Reg(0x1000B000) & 0x100);
    EXPECT_EQ((1u << 19) | (1u << 3), Reg(0x1000E010));
    EXPECT_NE(0u, eeRegs.interrupt & (1u << 3));
    EXPECT_EQ(64, eeRegs.eCycle[3]);
    EmuConfig.Gamefixes.EETimingHack = true;
    Reg(0x1000B000) = 0;
    Write32(0x1000B000, 0x100);
    EXPECT_EQ(8, eeRegs.eCycle[3]);
}

// A transfer that ran restarted the sides' cycle counts (and its steps count from 0).
const s32 NoTransferCycles = 0xDEAD;
bool SifTransferRan(const SifChannelState& s) {
    return s.ee.cycles != NoTransferCycles && s.iop.cycles != NoTransferCycles;
}

TEST_F(DmacTest, SifTransfersRunWhenBothSidesAreBusy) {
    sifResetAll();
    for (SifChannelState* s : {&Sif0State, &Sif1State})
        s->ee.cycles = s->iop.cycles = NoTransferCycles;
    Reg(0x1000E000) = 1;
    Reg(0x1000F240) = 0x20;
    Write32(0x1000C000, 0x100); // IOP side idle: only marked
    EXPECT_TRUE(Sif0State.ee.busy);
    EXPECT_FALSE(SifTransferRan(Sif0State));
    EXPECT_EQ(0x2020u, Reg(0x1000F240));

    Sif1State.iop.busy = true;
    Reg(0x1000F240) = 0x40;
    Write32(0x1000C400, 0x100);
    EXPECT_TRUE(SifTransferRan(Sif1State));
    EXPECT_EQ(0u, Reg(0x1000F240));
    sifResetAll();
}

} // namespace

namespace {

// ---- the CHCR rule, every channel state against every controller state ----

enum ChannelState { Idle, Running, Held };

struct Controller {
    u32 ctrl;
    u32 enabler;
};
const Controller DmaeOff = {0, 0}, On = {1, 0}, Suspended = {1, 0x10000}, Hold2 = {1, 0x20000},
                 Hold3 = {1, 0x30000};

struct ChcrCase {
    ChannelState state;
    bool writeStr;
    Controller controller;
    u32 chcrAfter;
    bool started;
    bool pendingAfter;
    bool eventsAfter; // the channel's events still scheduled (running channels only)
};

TEST_F(DmacTest, ChcrWriteRuleForEveryChannelAndControllerState) {
    const u32 SetValue = 0x188, ClearValue = 0x088, Busy = 0xABCD0145;
    const ChcrCase cases[] = {
        {Idle, true, DmaeOff, SetValue, false, true, false},
        {Idle, true, On, SetValue, true, false, false},
        {Idle, true, Suspended, SetValue, false, true, false},
        {Idle, true, Hold2, SetValue, false, true, false},
        {Idle, true, Hold3, SetValue, false, true, false},
        {Idle, false, DmaeOff, ClearValue, false, false, false},
        {Idle, false, On, ClearValue, false, false, false},
        {Idle, false, Suspended, ClearValue, false, false, false},
        {Idle, false, Hold3, ClearValue, false, false, false},

        {Running, true, DmaeOff, Busy, false, false, true},
        {Running, true, On, Busy, false, false, true},
        {Running, true, Suspended, 0xABCD0188, false, false, true},
        {Running, true, Hold2, Busy, false, false, true},
        {Running, true, Hold3, Busy, false, false, true},
        {Running, false, DmaeOff, 0xABCD0045, false, false, false},
        {Running, false, On, 0xABCD0045, false, false, false},
        {Running, false, Suspended, 0xABCD0088, false, false, false},
        {Running, false, Hold2, 0xABCD0045, false, false, false},
        {Running, false, Hold3, 0xABCD0045, false, false, false},

        {Held, true, DmaeOff, Busy, false, true, false},
        {Held, true, On, Busy, false, true, false},
        {Held, true, Suspended, 0xABCD0188, false, true, false},
        {Held, true, Hold3, Busy, false, true, false},
        {Held, false, DmaeOff, 0xABCD0045, false, false, false},
        {Held, false, On, 0xABCD0045, false, false, false},
        {Held, false, Suspended, 0xABCD0088, false, false, false},
        {Held, false, Hold2, 0xABCD0045, false, false, false},
        {Held, false, Hold3, 0xABCD0045, false, false, false},
    };
    // VIF1, whose start only schedules its first step: the rule's effects stand as written.
    const u32 Vif1Chcr = 0x10009000;
    const u32 vif1Events = (1u << 1) | (1u << 10);
    for (const ChcrCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "state " << c.state << ", STR " << c.writeStr << ", ctrl "
                     << c.controller.ctrl << ", enabler " << std::hex << c.controller.enabler);
        Reg(0x1000E000) = c.controller.ctrl;
        Reg(0x1000F520) = c.controller.enabler;
        Reg(0x1000E010) = 0;
        Reg(Vif1Chcr) = c.state == Idle ? 0 : Busy;
        DmaPendingMask = c.state == Held ? 0x2 : 0;
        eeRegs.interrupt = (c.state == Running ? vif1Events : 0) | (1u << 2); // the GIF's stays
        RealStarts::Mark();

        Write32(Vif1Chcr, c.writeStr ? SetValue : ClearValue);
        EXPECT_EQ(c.chcrAfter, Reg(Vif1Chcr));
        EXPECT_EQ(c.started, RealStarts::Seen() == std::vector<std::string>{"vif1"});
        EXPECT_EQ(c.pendingAfter, DmaPendingMask == 0x2);
        const u32 firstStep = c.started ? 1u << 1 : 0;
        EXPECT_EQ((c.eventsAfter ? vif1Events : firstStep) | (1u << 2), eeRegs.interrupt);
        EXPECT_EQ(0u, Reg(0x1000E010)); // never a status bit
    }
}

TEST_F(DmacTest, AStaleHeldBitNeverStartsARunningChannelAgain) {
    // A bit left behind (the channel's STR vanished while it was held, as a loaded
    // savestate can leave it): the next start clears it.
    DmaPendingMask = 0x4;
    Write32(0x1000E000, 1);
    Write32(GifChcr, 0x100);
    EXPECT_EQ(std::vector<std::string>{"gif"}, RealStarts::Seen());
    EXPECT_TRUE(DmaPendingMaskClear());
    RealStarts::Mark();
    Write32(0x1000E000, 0);
    Write32(0x1000E000, 1);
    Reg(0x1000F520) = 0x10000;
    Write32(0x1000F590, 0);
    EXPECT_TRUE(RealStarts::Seen().empty());
}

TEST_F(DmacTest, OnlyAReleaseOfBit16LetsEnablewStartHeldChannels) {
    Write32(0x1000E000, 1);
    Write32(0x1000F590, 0x20000);
    Write32(0x10008000, 0x100);
    Write32(0x1000F590, 0); // bit 16 was never set: the start stays held
    EXPECT_TRUE(RealStarts::Seen().empty());
    EXPECT_EQ(0x1u, DmaPendingMask);
    Write32(0x1000E000, 0);
    Write32(0x1000E000, 1); // a DMAE rise releases it
    EXPECT_EQ(std::vector<std::string>{"vif0"}, RealStarts::Seen());
}

TEST_F(DmacTest, HeldStartsAreRebuiltAfterALoad) {
    Reg(0x10008000) = 0x100; // STR, no event: held
    Reg(0x10009000) = 0x100; // STR with its event pending: running
    Reg(0x1000D400) = 0x100; // held
    Reg(0x1000A000) = 0x044; // idle
    eeRegs.interrupt = 1u << 1;
    DmaPendingMask = 0x4; // whatever the process held before the load
    dmacRebuildPendingMask();
    EXPECT_EQ(0x201u, DmaPendingMask);
    Reg(0x1000E000) = 1; // a controller that runs holds nothing
    dmacRebuildPendingMask();
    EXPECT_EQ(0u, DmaPendingMask);
}

TEST_F(DmacTest, ScheduledStepsNoteARepeatAndFollowTheTimingFix) {
    eeScheduleEvent(8, 100);
    SetDevelLogEnabled(true);
    CapturedConsole log;
    dmaScheduleEvent(8, 20);
    dmaScheduleEvent(9, 20);
    SetDevelLogEnabled(false);
    EXPECT_EQ(std::vector<wxString>{L"***** EE > Twice-thrown int on IRQ 8"}, log.Lines());
    EXPECT_EQ(20, eeRegs.eCycle[8]);
    EXPECT_EQ(20, NextDelta());
    EmuConfig.Gamefixes.EETimingHack = true;
    dmaScheduleEvent(9, 300);
    EXPECT_EQ(8, eeRegs.eCycle[9]);
}

struct RingCase {
    u32 rbor, rbsr, spr0Madr, addr, available;
};

TEST_F(DmacTest, MfifoRingArithmetic) {
    const u32 B = 0x100000;
    const RingCase cases[] = {
        {B, 0x3F0, B, B, 0},         // the drain at the writer: empty
        {B, 0x3F0, B, B + 0x3F0, 1}, // one behind it across the end
        {B, 0x3F0, B + 0x100, B, 16},
        {B, 0x3F0, B + 0x100, B + 0x200, 48},
        {0, 0x1FFFFF0, 0x100000, 0, 0xFFFF}, // 65536 in a 32 MB ring: saturated
        {0, 0x1FFFFF0, 0x1000, 0x1FFFFF0, 0x101},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.spr0Madr << " " << c.addr);
        Reg(0x1000E050) = c.rbor;
        Reg(0x1000E040) = c.rbsr;
        Reg(0x1000D010) = c.spr0Madr;
        EXPECT_EQ(c.available, mfifoQwcAvailable(c.addr));
    }
    Reg(0x1000E050) = 0x80000000 | B; // bit 31 of both is ignored
    Reg(0x1000E040) = 0x800003F0;
    EXPECT_EQ(B, mfifoWrapAddr(B + 0x400));
    EXPECT_EQ(B + 0x3F0, mfifoWrapAddr(0x3F0));
    EXPECT_EQ(B + 0x10, mfifoWrapAddr(0x80100010));
    EXPECT_TRUE(mfifoInRing(B + 0x3F0));
    EXPECT_FALSE(mfifoInRing(B + 0x400));
}

TEST_F(DmacTest, StallControlBetweenSourceAndDrain) {
    Reg(0x1000E060) = 0x80000000;
    dmacSetStallAddress(0xFFFF1230);
    EXPECT_EQ(0xFFFF1230u, Reg(0x1000E060)); // bit 31 kept, bits 0-30 from the source
    Reg(0x1000E060) = 0x00001230;
    dmacSetStallAddress(0x80002000);
    EXPECT_EQ(0x00002000u, Reg(0x1000E060));
    // A block ending exactly at the stall address: VIF1 stalls, the GIF does not.
    EXPECT_TRUE(dmaRefsBlockStalls(0x1000, 0x100, true));
    EXPECT_FALSE(dmaRefsBlockStalls(0x1000, 0x100, false));
    EXPECT_TRUE(dmaRefsBlockStalls(0x1000, 0x101, false));
    EXPECT_FALSE(dmaRefsBlockStalls(0x1000, 0xFF, true));

    eeRegs.CP0.n.Status = EeStatus::IE | EeStatus::EIE | (1u << 11);
    Reg(0x1000E010) = DmacStatBits::Sim;
    Reg(0x10009030) = 0x5010; // TADR past the refs tag
    Reg(0x10009020) = 0x00070040;
    dmaStallDrain(1);
    EXPECT_EQ(0x5000u, Reg(0x10009030));
    EXPECT_EQ(0x00070000u, Reg(0x10009020));
    EXPECT_EQ(DmacStatBits::Sim | DmacStatBits::Sis, Reg(0x1000E010));
    EXPECT_EQ(4, NextDelta());
}

} // namespace

namespace {

TEST_F(DmacTest, RunIfEnabledRunsOnlyWhileTheControllerRuns) {
    const Controller controllers[] = {DmaeOff, On, Suspended, Hold2};
    const bool runs[] = {false, true, false, false};
    for (size_t i = 0; i < ArraySize(controllers); ++i) {
        UnitCalls::calls.clear();
        Reg(0x1000E000) = controllers[i].ctrl;
        Reg(0x1000F520) = controllers[i].enabler;
        EXPECT_EQ(runs[i], dmacRunIfEnabled([] { UnitCalls::Add("start"); }));
        EXPECT_EQ(runs[i], !UnitCalls::calls.empty());
    }
}

} // namespace
