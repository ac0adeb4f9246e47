// The IPU DMA channels on the real machine pieces: started by guest CHCR writes, stepped
// only by the real event test, moving data between EE RAM and the IPU's FIFOs.

#include "DmaTestSupport.h"

#include "Gs.h"
#include "Hw.h"
#include "IpuTestSupport.h"
#include "Ipu.h"
#include "IpuCsc.h"
#include "IpuDma.h"
#include "IpuDmaRun.h"
#include "IpuState.h"
#include "StateSectionSupport.h"

namespace {

const u32 Str = DmaChcr::Str;
const u32 Chain = DmaModeChain << DmaChcr::ModeShift;
using IpuDmaRun::Ipu0Chcr;
using IpuDmaRun::Ipu1Chcr;

class IpuDmaTest : public DmaMachineTest {
protected:
    void SetUp() override {
        DmaMachineTest::SetUp();
        IpuDmaRun::Connect();
    }

    static DmaChannelRegs& Ipu0() { return dmaChannel(EeEventIpu0); }
    static DmaChannelRegs& Ipu1() { return dmaChannel(EeEventIpu1); }
    static bool Ended(u32 channel) {
        return !dmaChannel(channel).str() && (Reg(EeHwAddr::DmacStat) & (1u << channel)) != 0;
    }
    // `count` quadwords of the pattern into the IPU's output FIFO.
    static void Produce(u32 count, u32 seed, u32 first = 0) {
        std::vector<u8> q(16 * size_t(count + first));
        FillQwords(q.data(), count + first, seed);
        ASSERT_EQ(int(count),
                  ipuOutFifoWrite(int(count), reinterpret_cast<u128*>(q.data()) + first));
    }
    static std::vector<u128> InFifo() {
        std::vector<u128> q;
        u128 v;
        while (ipuInFifoPop(&v))
            q.push_back(v);
        return q;
    }
    static bool FifoHolds(const std::vector<u128>& q, const u8* ram, size_t count) {
        return q.size() == count && std::memcmp(q.data(), ram, 16 * count) == 0;
    }
};

// IPU0 takes what the output FIFO holds, 8 at most, every 2 x n cycles, and ends at the
// step after QWC reached 0.
TEST_F(IpuDmaTest, Ipu0MovesWhatTheFifoHoldsAndEnds) {
    Ipu0().madr = 0x1000;
    Ipu0().qwc = 10;
    GuestWrite32(Ipu0Chcr, Str);
    ASSERT_TRUE(Pending(EeEventIpu0));
    EXPECT_EQ(64, Delay(EeEventIpu0));
    Produce(8, 0x33);
    RunDue(EeEventIpu0);
    EXPECT_EQ(2u, Ipu0().qwcCount());
    EXPECT_EQ(16, Delay(EeEventIpu0));
    Produce(2, 0x33, 8);
    RunDue(EeEventIpu0);
    EXPECT_EQ(0u, Ipu0().qwcCount());
    EXPECT_EQ(4, Delay(EeEventIpu0));
    EXPECT_FALSE(Ended(EeEventIpu0));
    RunDue(EeEventIpu0);
    EXPECT_TRUE(Ended(EeEventIpu0));
    EXPECT_FALSE(Pending(EeEventIpu0));
    EXPECT_TRUE(HoldsQwords(Ram(0x1000), 10, 0x33));
    EXPECT_EQ(0x1000u + 160, Ipu0().madr);
}

// With no output the step polls and resumes the command, which here has its input and
// now outputs: PACK with OFM 0 gives 8 zero quadwords for 4 of input.
TEST_F(IpuDmaTest, Ipu0PollsAndResumesTheCommand) {
    for (bool timingHack : {false, true}) {
        SCOPED_TRACE(timingHack);
        SetUp();
        EmuConfig.Gamefixes.EETimingHack = timingHack;
        Ipu0().madr = 0x2000;
        Ipu0().qwc = 8;
        std::memset(Ram(0x2000), 0xEE, 128);
        GuestWrite32(0x10002000, 0x80000001); // PACK, one macroblock
        ASSERT_TRUE(eeHwReg32(EeHwAddr::IpuCtrl) & IpuCtrlBusy);
        GuestWrite32(Ipu0Chcr, Str);
        RunDue(EeEventIpu0);
        EXPECT_EQ(timingHack ? 8 : 64, Delay(EeEventIpu0));
        EXPECT_EQ(0u, ipuOutFifoCount());
        std::vector<u8> input(64, 0x10);
        ASSERT_EQ(4, ipuInFifoPush(4, reinterpret_cast<u128*>(input.data())));
        RunDue(EeEventIpu0);
        EXPECT_EQ(timingHack ? 8 : 64, Delay(EeEventIpu0));
        EXPECT_EQ(8u, ipuOutFifoCount());
        RunDue(EeEventIpu0);
        RunDue(EeEventIpu0);
        EXPECT_TRUE(Ended(EeEventIpu0));
        for (int i = 0; i < 128; i++)
            ASSERT_EQ(0, Ram(0x2000)[i]) << i;
    }
}

// A bad MADR moves nothing and writes nothing; the step polls again. A block ending at the
// RAM end writes only RAM; the rest goes to the dummy area, never past RAM.
TEST_F(IpuDmaTest, Ipu0NeverWritesThroughAFailedOrEndedArea) {
    {
        CapturedConsole console;
        Ipu0().madr = 0x10008000;
        Ipu0().qwc = 4;
        GuestWrite32(Ipu0Chcr, Str);
        Produce(4, 0x44);
        RunDue(EeEventIpu0);
        EXPECT_EQ(4u, Ipu0().qwcCount());
        EXPECT_EQ(4u, ipuOutFifoCount());
        EXPECT_EQ(64, Delay(EeEventIpu0));
        EXPECT_TRUE(console.Contains("*ORLIX*: DMA error: 10008000"));
    }
    SetUp();
    const Canary after = Guard(Ram(EeMemSize::MainRam));
    Ipu0().madr = EeMemSize::MainRam - 32;
    Ipu0().qwc = 4;
    GuestWrite32(Ipu0Chcr, Str);
    Produce(4, 0x45);
    RunDue(EeEventIpu0);
    EXPECT_EQ(0u, Ipu0().qwcCount());
    EXPECT_TRUE(HoldsQwords(Ram(EeMemSize::MainRam - 32), 2, 0x45));
    EXPECT_TRUE(Intact(after));
}

// STS 3 with STD 2: the block's end sets DMAC_STADR, says "GIFSTALL", and the channel's end
// says "IPU GIF Stall" and clears the flag.
TEST_F(IpuDmaTest, Ipu0AsStallSource) {
    CapturedConsole console;
    Reg(EeHwAddr::DmacCtrl) =
        DmacCtrlBits::Dmae | (3u << DmacCtrlBits::StsShift) | (2u << DmacCtrlBits::StdShift);
    Reg(EeHwAddr::DmacStadr) = 0x80000000;
    Ipu0().madr = 0x3000;
    Ipu0().qwc = 2;
    GuestWrite32(Ipu0Chcr, Str);
    Produce(2, 0x55);
    RunDue(EeEventIpu0);
    EXPECT_EQ(0x80003020u, Reg(EeHwAddr::DmacStadr));
    EXPECT_TRUE(console.Contains("GIFSTALL"));
    EXPECT_EQ(u32(IpuDmaGifStall), IpuDmaFlags);
    EXPECT_FALSE(console.Contains("IPU GIF Stall"));
    RunDue(EeEventIpu0);
    EXPECT_TRUE(Ended(EeEventIpu0));
    EXPECT_TRUE(console.Contains("IPU GIF Stall"));
    EXPECT_EQ(0u, IpuDmaFlags);
}

// QWC with its upper half set ends either channel at once with CIS.
TEST_F(IpuDmaTest, QwcUpperBitsEndTheStart) {
    for (u32 chcr : {Ipu0Chcr, Ipu1Chcr}) {
        SetUp();
        const u32 channel = dmaChannelFromChcr(chcr);
        dmaChannel(channel).qwc = 0x10002;
        dmaChannel(channel).madr = 0x1000;
        GuestWrite32(chcr, Str);
        EXPECT_TRUE(Ended(channel)) << channel;
        EXPECT_EQ(0u, dmaChannel(channel).qwc);
        EXPECT_EQ(0u, ipu.bits.IFC);
    }
}

// IPU1 normal: 8 of 20 into the empty FIFO at the start, the next step after 16 cycles;
// with the FIFO full the step parks on the waiting mark, and the IPU reading the FIFO down
// below 3 wakes it 32 cycles later.
TEST_F(IpuDmaTest, Ipu1NormalFillsParksAndIsWoken) {
    Ipu1().madr = 0x4000;
    Ipu1().qwc = 20;
    FillQwords(Ram(0x4000), 20, 0x66);
    GuestWrite32(Ipu1Chcr, Str);
    EXPECT_EQ(8u, ipu.bits.IFC);
    EXPECT_EQ(12u, Ipu1().qwcCount());
    ASSERT_TRUE(Pending(EeEventIpu1));
    EXPECT_EQ(16, Delay(EeEventIpu1));
    RunDue(EeEventIpu1);
    EXPECT_FALSE(Pending(EeEventIpu1));
    EXPECT_EQ(Ipu1DmaWaitingMark, Delay(EeEventIpu1));
    u128 q;
    for (int i = 0; i < 6; i++)
        ipuInFifoPop(&q);
    EXPECT_FALSE(Pending(EeEventIpu1)) << "the reads so far found 3 or more";
    ipuInFifoPop(&q); // finds 2
    ASSERT_TRUE(Pending(EeEventIpu1));
    EXPECT_EQ(32, Delay(EeEventIpu1));
    RunDue(EeEventIpu1);
    EXPECT_EQ(8u, ipu.bits.IFC);
    EXPECT_EQ(5u, Ipu1().qwcCount());
}

// A chain of cnt (2) then end (3, IRQ with TIE): with QWC 0 the CHCR write reads the first
// tag itself; each step moves one tag's block; the due event after the last ends it.
TEST_F(IpuDmaTest, Ipu1ChainReadsTagsAndEnds) {
    Tag(Ram(0x5000), 2, DmaTagCnt, 0);
    FillQwords(Ram(0x5010), 2, 0x77);
    Tag(Ram(0x5030), 3, DmaTagEnd, 0, true);
    FillQwords(Ram(0x5040), 3, 0x78);
    Reg(EeHwAddr::DmacStat) = 1u << (DmacStatBits::CimShift + EeEventIpu1);
    Ipu1().tadr = 0x5000;
    Ipu1().qwc = 0;
    GuestWrite32(Ipu1Chcr, Str | Chain | DmaChcr::Tie);
    EXPECT_EQ(2u, ipu.bits.IFC) << "the first tag's block, inside the CHCR write";
    EXPECT_EQ(0x5030u, Ipu1().tadr);
    EXPECT_EQ(4, Delay(EeEventIpu1));
    RunDue(EeEventIpu1);
    EXPECT_EQ(5u, ipu.bits.IFC);
    EXPECT_FALSE(Ended(EeEventIpu1));
    RunDue(EeEventIpu1);
    EXPECT_TRUE(Ended(EeEventIpu1));
    EXPECT_EQ(2, ipu1Dma.TransferMode);
    const std::vector<u128> got = InFifo();
    ASSERT_EQ(5u, got.size());
    EXPECT_TRUE(HoldsQwords(reinterpret_cast<const u8*>(got.data()), 2, 0x77));
    EXPECT_TRUE(HoldsQwords(reinterpret_cast<const u8*>(got.data() + 2), 3, 0x78));
}

struct Ipu1EmptyTagCase {
    const char* name;
    u32 id;       // the first tag's, QWC 0, at 0x6000
    u32 addr;     // its ADDR
    bool endless; // a chain that never ends: it only has to keep returning
};

// Tags of QWC 0 take the step's chain rules all the same: a next goes on to its ADDR, an
// end or refe ends the chain. A chain that loops on them keeps running, one tag per event
// test, each test returning with the channel busy and its event scheduled.
TEST_F(IpuDmaTest, Ipu1FollowsTagsOfQwcZeroAndALoopOfThemKeepsReturning) {
    const Ipu1EmptyTagCase cases[] = {
        {"next to a cnt block and an end", DmaTagNext, 0x7000, false},
        {"end", DmaTagEnd, 0, false},
        {"refe", DmaTagRefe, 0x7000, false},
        {"next naming itself", DmaTagNext, 0x6000, true},
    };
    for (const Ipu1EmptyTagCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Tag(Ram(0x6000), 0, c.id, c.addr);
        Tag(Ram(0x7000), 2, DmaTagCnt, 0);
        FillQwords(Ram(0x7010), 2, 0x5E);
        Tag(Ram(0x7030), 0, DmaTagEnd, 0);
        Ipu1().tadr = 0x6000;
        Ipu1().qwc = 0;
        GuestWrite32(Ipu1Chcr, Str | Chain);
        for (int n = 0; n < 8 && !Ended(EeEventIpu1); ++n) {
            ASSERT_TRUE(Pending(EeEventIpu1));
            RunDue(EeEventIpu1);
        }
        if (c.endless) {
            EXPECT_TRUE(Ipu1().str());
            EXPECT_TRUE(Pending(EeEventIpu1));
            EXPECT_EQ(0x6000u, Ipu1().tadr);
            continue;
        }
        EXPECT_TRUE(Ended(EeEventIpu1));
        const std::vector<u128> got = InFifo();
        if (c.addr == 0x7000 && c.id == DmaTagNext) {
            ASSERT_EQ(2u, got.size());
            EXPECT_TRUE(HoldsQwords(reinterpret_cast<const u8*>(got.data()), 2, 0x5E));
            EXPECT_EQ(0x7030u, Ipu1().tadr);
        } else {
            EXPECT_TRUE(got.empty());
        }
    }
}

struct Ipu1ErrorCase {
    const char* name;
    u32 chcr, qwc, madr;
    u32 tagId; // with a chain: the first tag's id at 0x6000, QWC 1, ADDR 0x6100
    const char* message;
    u32 fifoAfter;
    bool ended, parked;
};

TEST_F(IpuDmaTest, Ipu1Errors) {
    const char* const modeError =
        "IPU ERROR: different transfer mode!, Please report to ORLIX Team";
    const Ipu1ErrorCase cases[] = {
        {"normal QWC 0", Str, 0, 0x6000, 0, "IPU1 Normal error!", 0, true, false},
        {"bad MADR", Str, 4, 0x10008000, 0, "ipu1dma NULL!", 0, false, true},
        {"refs", Str | Chain, 0, 0, DmaTagRefs, modeError, 1, false, false},
        {"call", Str | Chain, 0, 0, DmaTagCall, modeError, 1, false, false},
        {"ret", Str | Chain, 0, 0, DmaTagRet, modeError, 1, false, false},
    };
    for (const Ipu1ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CapturedConsole console;
        eeHwReg32(EeHwAddr::IpuCtrl) = IpuCtrlBusy;
        Ipu1().madr = c.madr;
        Ipu1().qwc = c.qwc;
        Ipu1().tadr = 0x6000;
        Tag(Ram(0x6000), 1, c.tagId, 0x6100);
        FillQwords(Ram(0x6100), 1, 0x99);
        // MADR keeps its value for the ids the IPU does not take: the block is moved
        // from there (the quadword after the tag here).
        FillQwords(Ram(0), 1, 0x98);
        GuestWrite32(Ipu1Chcr, c.chcr);
        EXPECT_TRUE(console.Contains(c.message));
        EXPECT_EQ(c.fifoAfter, ipu.bits.IFC);
        EXPECT_EQ(c.ended, Ended(EeEventIpu1));
        EXPECT_EQ(c.parked, !Pending(EeEventIpu1) && Delay(EeEventIpu1) == Ipu1DmaWaitingMark);
        if (c.ended) {
            EXPECT_FALSE(eeHwReg32(EeHwAddr::IpuCtrl) & IpuCtrlBusy);
        }
        if (c.fifoAfter) {
            EXPECT_TRUE(HoldsQwords(reinterpret_cast<const u8*>(ipu.in.data), 1, 0x98));
        }
    }
}

// With IPUWaitHack and a busy GIF path, IPU1 moves nothing and comes back in 32 cycles.
TEST_F(IpuDmaTest, Ipu1WaitsForTheGif) {
    EmuConfig.Gamefixes.IPUWaitHack = true;
    GifPathStatus = 0x551;
    Ipu1().madr = 0x4000;
    Ipu1().qwc = 4;
    GuestWrite32(Ipu1Chcr, Str);
    EXPECT_EQ(0u, ipu.bits.IFC);
    EXPECT_EQ(32, Delay(EeEventIpu1));
    GifPathStatus = 0x555;
    RunDue(EeEventIpu1);
    EXPECT_EQ(4u, ipu.bits.IFC);
}

// "IPUdma" and "IPU" saved while IPU1 is parked on the waiting mark: after a reload the
// channel is woken and goes on exactly as the run that was never saved. The event state
// and the registers travel in their own sections; the test carries them across itself.
TEST_F(IpuDmaTest, ParkedIpu1ResumesTheSameAfterAReload) {
    Ipu1().madr = 0x4000;
    Ipu1().qwc = 20;
    FillQwords(Ram(0x4000), 20, 0x6A);
    GuestWrite32(Ipu1Chcr, Str);
    RunDue(EeEventIpu1);
    ASSERT_EQ(Ipu1DmaWaitingMark, Delay(EeEventIpu1));
    const std::vector<u8> dmaSection = SaveSection(ipuFreezeDmaState);
    EXPECT_EQ(24u, dmaSection.size());
    const std::vector<u8> ipuSection = SaveSection(ipuFreezeState);
    const EeCoreRegs savedRegs = eeRegs;
    std::vector<u8> savedHw(sizeof(eeHwRegs));
    std::memcpy(savedHw.data(), &eeHwRegs, sizeof(eeHwRegs));

    auto runOn = [&] {
        u128 q;
        for (int i = 0; i < 7; i++)
            ipuInFifoPop(&q);
        RunDue(EeEventIpu1);
        RunDue(EeEventIpu1);
        struct {
            u32 qwc, madr, ifc;
            std::vector<u128> fifo;
        } r{Ipu1().qwcCount(), Ipu1().madr, ipu.bits.IFC, InFifo()};
        return r;
    };
    const auto first = runOn();
    EXPECT_EQ(5u, first.qwc);

    ipuResetAll();
    ipuDmaReset();
    LoadSection(ipuFreezeDmaState, dmaSection);
    LoadSection(ipuFreezeState, ipuSection);
    eeRegs = savedRegs;
    std::memcpy(&eeHwRegs, savedHw.data(), sizeof(eeHwRegs));
    EXPECT_EQ(0, std::memcmp(&ipu1Dma, dmaSection.data() + 4, sizeof(ipu1Dma)));
    const auto second = runOn();
    EXPECT_EQ(first.qwc, second.qwc);
    EXPECT_EQ(first.madr, second.madr);
    EXPECT_EQ(first.ifc, second.ifc);
    ASSERT_EQ(first.fifo.size(), second.fifo.size());
    EXPECT_EQ(0, std::memcmp(first.fifo.data(), second.fifo.data(), 16 * first.fifo.size()));
}

// ---- end to end: an ffmpeg stream in EE RAM, IPU1 feeding, IDEC per slice, IPU0 draining ----

struct FeedCase {
    const char* name;
    bool chain;
};

TEST_F(IpuDmaTest, IdecFedAndDrainedByDmaMatchesThePortRun) {
    std::vector<u8> bytes, frames;
    ASSERT_TRUE(MakeIntraStream("-f lavfi -i testsrc2=size=320x240:rate=25 -q:v 4", false, 1, bytes,
                                frames));
    const IpuMpeg::Stream st = IpuMpeg::Parse(bytes, false);
    ASSERT_EQ(1u, st.pictures.size());
    const IpuMpeg::Picture& p = st.pictures[0];
    ASSERT_GE(p.slices.size(), 3u);
    for (const FeedCase& c : {FeedCase{"normal", false}, FeedCase{"chain", true}}) {
        for (size_t n = 0; n < 3; n++) {
            SCOPED_TRACE(testing::Message() << c.name << " slice " << n);
            const std::vector<u128> slice = IpuMpeg::SliceQuadwords(bytes, p.slices[n]);
            // The port run.
            SetUp();
            ASSERT_TRUE(IpuDmaRun::LoadIntraMatrix(p));
            std::vector<u128> want;
            size_t fed = 0;
            EXPECT_TRUE(IpuDmaRun::SliceCommands(p, 0, [&](u32 word) {
                return IpuDmaRun::PortCommand(word, slice, fed, &want);
            }));
            ASSERT_FALSE(want.empty());
            ASSERT_EQ(0u, want.size() % 64);

            // The DMA run: IPU1 feeds from RAM, IPU0 drains the IDEC output into RAM.
            SetUp();
            ASSERT_TRUE(IpuDmaRun::LoadIntraMatrix(p));
            Reg(EeHwAddr::DmacStat) = 0;
            const u32 in = 0x100000, out = 0x200000;
            const Canary after = Guard(Ram(out + 16 * u32(want.size())));
            IpuDmaRun::LayOut(slice, in, c.chain);
            const IpuDmaRun::SliceRun r = IpuDmaRun::RunSliceByDma(
                p, 0, in, u32(slice.size()), c.chain, out, u32(want.size()));
            EXPECT_TRUE(r.ended);
            EXPECT_EQ(3, r.interrupts) << "one per command";
            const u32 stat = Reg(EeHwAddr::DmacStat);
            EXPECT_TRUE(stat & (1u << EeEventIpu0)) << "CIS3";
            EXPECT_TRUE(stat & (1u << EeEventIpu1)) << "CIS4";
            EXPECT_EQ(0, std::memcmp(Ram(out), want.data(), 16 * want.size()));
            EXPECT_TRUE(Intact(after));
        }
    }
}

} // namespace
