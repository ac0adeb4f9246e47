// The VIF data paths on the real machine pieces: DIRECT and DIRECTHL into the GS ring (the
// ring thread is not started, so the packets stay where the GIF walk put them), the VIF0
// and VIF1 channels through the real event test and DMA core, the GS download, VIF1's MFIFO
// drain with the ring in EE RAM, and the FIFO ports through the real register pages.

#include "DmaTestSupport.h"
#include "GsRingPackets.h"
#include "StateSectionSupport.h"
#include "VuTimedProvider.h"

#include "Gif.h"
#include "Gs.h"
#include "Mtgs.h"
#include "System/Plugins.h"
#include "Vif.h"
#include "VifDma.h"
#include "Vtlb.h"
#include "VuExec.h"

#include "Utilities/Exceptions.h"

#include <functional>

namespace {

const u32 Str = DmaChcr::Str;
const u32 Dir = DmaChcr::Dir;
const u32 Chain = 1u << DmaChcr::ModeShift;
const u32 Tte = DmaChcr::Tte;

u32 Code(u32 cmd, u32 num = 0, u32 imm = 0, bool irq = false) {
    return (irq ? 0x80000000u : 0) | (cmd << 24) | (num << 16) | imm;
}

// A GIFtag of IMAGE data: nloop quadwords follow.
std::vector<u32> ImageTag(u32 nloop, bool eop = true) {
    const u64 lo = (nloop & 0x7FFF) | (u64(eop) << 15) | (u64(2) << 58);
    return {u32(lo), u32(lo >> 32), 0, 0};
}
// n data words that tell themselves apart.
std::vector<u32> Words(u32 n, u32 seed) {
    std::vector<u32> w(n);
    for (u32 i = 0; i < n; ++i)
        w[i] = seed * 0x10000 + i;
    return w;
}
std::vector<u32> Cat(std::initializer_list<std::vector<u32>> parts) {
    std::vector<u32> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
// A GIF packet of IMAGE data: its tag and nloop quadwords.
std::vector<u32> ImagePacket(u32 nloop, u32 seed) {
    return Cat({ImageTag(nloop), Words(4 * nloop, seed)});
}
// Three NOPs and a DIRECT (or DIRECTHL) of `qwc` quadwords in the last word.
std::vector<u32> DirectCode(u32 qwc, u32 cmd = VifCmd::Direct) {
    return {0, 0, 0, Code(cmd, 0, qwc)};
}
std::vector<u8> Bytes(const std::vector<u32>& words) {
    std::vector<u8> b(4 * words.size());
    std::memcpy(b.data(), words.data(), b.size());
    return b;
}

// GS download data handed out by the test's GS entries: quadword i of a transfer holds
// bytes 0x40 + i.
u32 downloadCalls = 0;
u32 downloadNext = 0;
void VOXA_CALLBACK TestReadFifo2(uint64_t* mem, int32_t qwc) {
    ++downloadCalls;
    for (s32 i = 0; i < qwc; ++i)
        std::memset(reinterpret_cast<u8*>(mem) + 16 * i, int(0x40 + downloadNext++), 16);
}
void VOXA_CALLBACK TestReadFifo(uint64_t* mem) {
    ++downloadCalls;
    std::memset(mem, int(0x40 + downloadNext++), 16);
}

class VifDmaTest : public DmaMachineTest {
protected:
    void SetUp() override {
        DmaMachineTest::SetUp();
        // Table tests call SetUp again before each case: the outside state is kept once.
        if (!saved) {
            saved = true;
            savedRead2 = GSreadFIFO2;
            savedRead = GSreadFIFO;
            savedVu1 = CpuVU1;
            savedLog = IsDevelLogEnabled();
        }
        GSreadFIFO2 = nullptr;
        GSreadFIFO = nullptr;
        downloadCalls = downloadNext = 0;
        CpuVU1 = &provider;
        vuRegs[0].VI[VuVi::VpuStat].UL[0] = 0;
        vif0ResetState();
        vif1ResetState();
        vifDmaCycles = 0;
        vifVuCycles[0] = vifVuCycles[1] = 0;
        vifPath3MaskRequest = 0;
        gifPathResetAll();
        GifPathStatus = 0x555;
        gifDmaReset();
        GsSignalPending = false;
        std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
        Reg(EeHwAddr::GifStat) = 0;
        Reg(EeHwAddr::IntcStat) = 0;
        ringStart = GetMtgs().GetWritePos();
        SetDevelLogEnabled(true);
    }
    void TearDown() override {
        SetDevelLogEnabled(savedLog);
        GSreadFIFO2 = savedRead2;
        GSreadFIFO = savedRead;
        CpuVU1 = savedVu1;
        gifPathResetAll();
        GifPathStatus = 0x555;
        GsSignalPending = false;
        DmaMachineTest::TearDown();
    }

    // ---- the ring ----
    std::vector<RingPacket> Packets() const { return RingPacketsSince(ringStart); }
    std::vector<u8> Path2Bytes() const {
        std::vector<u8> all;
        for (const auto& p : Packets()) {
            EXPECT_EQ(u32(RingCmd_GifPath2), p.command);
            all.insert(all.end(), p.bytes.begin(), p.bytes.end());
        }
        return all;
    }

    // ---- guest data and channels ----
    static void Put(u32 addr, const std::vector<u32>& words) {
        std::memcpy(Ram(addr), words.data(), 4 * words.size());
    }
    // A source-chain tag with its upper two words.
    static void PutTag(u32 addr, u32 qwc, u32 id, u32 tagAddr, u32 w2 = 0, u32 w3 = 0,
                       bool irq = false) {
        Put(addr, {qwc | (id << 28) | (irq ? 0x80000000u : 0), tagAddr, w2, w3});
    }
    static DmaChannelRegs& Ch(u32 unit) { return dmaChannel(unit); }
    static void Start(u32 unit, u32 chcr) {
        GuestWrite32(unit ? EeHwAddr::DmaVif1 : EeHwAddr::DmaVif0, chcr);
    }
    // Runs the channel's events (1 and 10 for VIF1) until none is pending; the delays seen.
    std::vector<s32> Run(u32 unit, int limit = 40) {
        std::vector<s32> delays;
        for (int i = 0; i < limit; ++i) {
            u32 bit = unit;
            if (unit == 1 && !Pending(1)) bit = EeEventVif1Mfifo;
            if (!Pending(bit)) break;
            delays.push_back(Delay(bit));
            RunDue(bit);
        }
        return delays;
    }
    // Runs the channel's due events until one leaves for the core thread, as a VU wait does
    // when a pause lands; false if none left within the limit.
    static bool RunUntilItLeaves(u32 unit, int limit = 10) {
        for (int i = 0; i < limit && Pending(unit); ++i) {
            try {
                RunDue(unit);
            } catch (const Exception::ExitCpuExecute&) {
                return true;
            }
        }
        return false;
    }
    static bool Ended(u32 unit) {
        return (Reg(EeHwAddr::DmacStat) & (1u << unit)) && !Ch(unit).str();
    }
    static u32 Fqc(u32 unit) { return (vifRegs(unit).stat >> VifStat::FqcShift) & 0x1F; }
    static u32 GifStat() { return Reg(EeHwAddr::GifStat); }

    TimedProvider provider{1};
    VuCpuProvider* savedVu1 = nullptr;
    GSreadFIFO2Fn savedRead2 = nullptr;
    GSreadFIFOFn savedRead = nullptr;
    bool savedLog = false;
    bool saved = false;
    u32 ringStart = 0;
};

// ---- DIRECT and DIRECTHL ----

TEST_F(VifDmaTest, DirectWordsTwoPerBlockGoToTheRingAsOneQuadword) {
    const std::vector<u32> packet = ImageTag(0); // a one-quadword GIF packet
    Ch(1).qwc = 0x100;
    EXPECT_FALSE(vif1TransferWords(DirectCode(1).data(), 4, false));
    EXPECT_EQ(4u, vif1.tagSize);
    EXPECT_TRUE(GifStat() & GifStatBits::P2q);

    EXPECT_FALSE(vif1TransferWords(packet.data(), 2, false));
    EXPECT_EQ(0u, vif1.wordsLeft);
    EXPECT_EQ(2u, vifDirectPartial.count);
    EXPECT_TRUE(Packets().empty());

    vif1TransferWords(packet.data() + 2, 2, false);
    EXPECT_EQ(0u, vifDirectPartial.count);
    EXPECT_EQ(0u, vif1.cmd);
    EXPECT_EQ(Bytes(packet), Path2Bytes());
    EXPECT_EQ(1u, Packets().size());
    EXPECT_FALSE(GifStat() & GifStatBits::P2q);
}

TEST_F(VifDmaTest, DirectImmediateZeroExpects262144Words) {
    Ch(1).qwc = 0x100;
    vif1TransferWords(DirectCode(0).data(), 4, false);
    EXPECT_EQ(0x40000u, vif1.tagSize);
    EXPECT_EQ(u32(VifCmd::Direct), vif1.cmd);
    EXPECT_TRUE(vif1.stalled);
}

TEST_F(VifDmaTest, DirectCutsIntoPath3ImageWhileDirectHlWaits) {
    const std::vector<u32> packet = ImagePacket(1, 7);
    struct Case {
        u32 cmd;
        u32 path3;
        bool passes;
    } cases[] = {
        {VifCmd::Direct, 1, true},  {VifCmd::DirectHl, 1, false}, {VifCmd::Direct, 0, true},
        {VifCmd::Direct, 2, false}, {VifCmd::DirectHl, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cmd " << c.cmd << " PATH3 " << c.path3);
        SetUp();
        Ch(1).qwc = 0x100;
        gifSetPathStatus(GifPath3, c.path3);
        if (c.path3 < 5) Reg(EeHwAddr::GifStat) = 3u << GifStatBits::ApathShift;
        vif1TransferWords(DirectCode(2, c.cmd).data(), 4, false);
        vif1TransferWords(packet.data(), 8, false);
        EXPECT_EQ(c.passes ? Bytes(packet) : std::vector<u8>{}, Path2Bytes());
        EXPECT_EQ(c.passes ? 0u : VifStat::Vgw, vif1Regs.stat & VifStat::Vgw);
        EXPECT_EQ(c.passes ? 0u : 8u, vif1.wordsLeft);
        if (!c.passes) {
            EXPECT_EQ(0u, vif1.gifWait);
        }
    }
}

TEST_F(VifDmaTest, DirectConsumesNothingWhileASignalIsHeldOrTheGifIsPaused) {
    const std::vector<u32> packet = ImagePacket(1, 3);
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "GIF paused" : "SIGNAL held");
        SetUp();
        CapturedConsole console;
        Ch(1).qwc = 0x100;
        vif1TransferWords(DirectCode(2).data(), 4, false);
        if (paused)
            Reg(EeHwAddr::GifStat) |= GifStatBits::Pse;
        else
            GsSignalPending = true;
        EXPECT_FALSE(vif1TransferWords(packet.data(), 8, false));
        EXPECT_EQ(8u, vif1.wordsLeft);
        EXPECT_EQ(8u, vif1.tagSize);
        EXPECT_TRUE(vif1.stalled);
        EXPECT_TRUE(Packets().empty());
        EXPECT_EQ(paused, console.Contains(L"Gif dma temp paused? VIF DIRECT"));
        EXPECT_EQ(paused ? VifStat::Vgw : 0u, vif1Regs.stat & VifStat::Vgw);
        if (paused) {
            EXPECT_EQ(3u, vif1.gifWait);
        }
    }
}

TEST_F(VifDmaTest, TwoGifPacketsOfOneDirectTakeTwoDmaSteps) {
    ControllerOn();
    const std::vector<u32> a = ImagePacket(1, 1), b = ImagePacket(2, 2);
    Put(0x2000, Cat({DirectCode(5), a, b}));
    Ch(1).madr = 0x2000;
    Ch(1).qwc = 6;
    Start(1, Dir | Str);
    // start, set-up, the VIFcode, packet a, packet b, end
    EXPECT_EQ((std::vector<s32>{4, 2, 2, 4, 6}), Run(1));
    EXPECT_TRUE(Ended(1));
    const auto packets = Packets();
    ASSERT_EQ(2u, packets.size());
    EXPECT_EQ(Bytes(a), packets[0].bytes);
    EXPECT_EQ(Bytes(b), packets[1].bytes);
    // The last step gave the GIF back.
    EXPECT_EQ(5u, gifPathStatusOf(GifPath2));
    EXPECT_EQ(0u, GifStat() & (GifStatBits::Apath | GifStatBits::Oph));
}

TEST_F(VifDmaTest, DirectPartialWordsAreEmptyAfterAResetAndALoadButKeptByFbrstReset) {
    Ch(1).qwc = 0x100;
    const std::vector<u32> packet = ImageTag(0);
    const auto gather = [&] {
        vif1TransferWords(DirectCode(1).data(), 4, false);
        vif1TransferWords(packet.data(), 2, false);
        ASSERT_EQ(2u, vifDirectPartial.count);
    };
    gather();
    GuestWrite32(EeHwAddr::Vif1Fbrst, 1);
    EXPECT_EQ(2u, vifDirectPartial.count);

    vif1ResetState();
    EXPECT_EQ(0u, vifDirectPartial.count);

    gather();
    const std::vector<u8> saved = SaveSection(vifFreezeVif1);
    LoadSection(vifFreezeVif1, saved);
    EXPECT_EQ(0u, vifDirectPartial.count);
    const u32 zero[4] = {};
    EXPECT_EQ(0, std::memcmp(zero, vifDirectPartial.words, 16));
}

// ---- the VIF channels on the event test ----

TEST_F(VifDmaTest, Vif0NormalBlockOfQwcZeroTakesThreeSteps) {
    ControllerOn();
    Ch(0).qwc = 0;
    Start(0, Dir | Str);
    EXPECT_EQ((std::vector<s32>{4, 2, 0}), Run(0));
    EXPECT_TRUE(Ended(0));
    EXPECT_EQ(0u, Fqc(0));
}

TEST_F(VifDmaTest, TagTransferFeedsTagWordsTwoAndThreeBeforeTheData) {
    ControllerOn();
    for (u32 unit : {0u, 1u}) {
        SCOPED_TRACE(unit);
        // STMASK in tag word 2 takes word 3 as its mask; the data set ROW.
        PutTag(0x3000, 2, DmaTagCnt, 0, Code(VifCmd::Stmask), 0xAAAA5555);
        Put(0x3010, Cat({{Code(VifCmd::Strow)}, Words(4, 9), {0, 0, 0}}));
        PutTag(0x3030, 0, DmaTagEnd, 0);
        Ch(unit).tadr = 0x3000;
        Ch(unit).qwc = 0;
        Start(unit, Chain | Tte | Dir | Str);
        Run(unit, 1); // the tag with its words
        EXPECT_EQ(0xAAAA5555u, vifRegs(unit).mask);
        EXPECT_EQ(0u, vifState[unit].row[0]);
        Run(unit, 1); // the data
        EXPECT_EQ(Words(4, 9), std::vector<u32>(vifState[unit].row, vifState[unit].row + 4));
        EXPECT_EQ(0x3030u, Ch(unit).madr);
        EXPECT_EQ(0x3030u, Ch(unit).tadr);
        Run(unit);
        EXPECT_TRUE(Ended(unit));
    }
}

TEST_F(VifDmaTest, TagWordsCutShortGoOnFromTheWordAfterTheStop) {
    ControllerOn();
    VuCpuProvider* const savedVu0 = CpuVU0;
    TimedProvider vu0(0);
    CpuVU0 = &vu0;
    for (u32 unit : {0u, 1u}) {
        SCOPED_TRACE(unit);
        TimedProvider& vu = unit ? provider : vu0;
        vu.runs = 0;
        // MSCAL in tag word 2 stops the VIF after one word; word 3 (MARK) comes next time.
        PutTag(0x3000, 0, DmaTagEnd, 0, Code(VifCmd::Mscal), Code(VifCmd::Mark, 0, 0x77));
        Ch(unit).tadr = 0x3000;
        Ch(unit).qwc = 0;
        Start(unit, Chain | Tte | Dir | Str);
        Run(unit, 1); // the tag, up to the MSCAL
        EXPECT_EQ(1u, vu.runs);
        EXPECT_EQ(3u, vifState[unit].wordOffset); // counted from the tag's quadword
        EXPECT_EQ(0u, vifRegs(unit).mark);
        Run(unit);
        EXPECT_TRUE(Ended(unit));
        EXPECT_EQ(0x77u, vifRegs(unit).mark);
        EXPECT_EQ(1u, vu.runs); // the MSCAL is not fed again
    }
    CpuVU0 = savedVu0;
}

TEST_F(VifDmaTest, CallStackOverflowAndAnEmptyReturnEndTheChain) {
    ControllerOn();
    struct Case {
        const char* name;
        u32 asp;
        u32 id;
        bool warns;
    } cases[] = {
        {"call with ASP 2", 2, DmaTagCall, true},
        {"ret with ASP 0", 0, DmaTagRet, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ControllerOn();
        CapturedConsole console;
        PutTag(0x3000, 0, c.id, 0x5000);
        PutTag(0x5000, 0, DmaTagEnd, 0); // reached only if the chain went on
        Ch(1).tadr = 0x3000;
        Ch(1).qwc = 0;
        Start(1, Chain | (c.asp << DmaChcr::AspShift) | Dir | Str);
        EXPECT_EQ((std::vector<s32>{4, 1}), Run(1));
        EXPECT_TRUE(Ended(1));
        EXPECT_EQ(c.warns,
                  console.Contains(L"Call Stack Overflow (report if it fixes/breaks anything)"));
    }
}

// A chain of next tags of QWC 0 that loops for ever: each event test reads one tag and
// returns with the channel running and its event scheduled again.
TEST_F(VifDmaTest, AChainLoopingOnEmptyNextTagsReturnsFromEveryEventTest) {
    struct Case {
        const char* name;
        u32 unit;
        u32 other; // the second tag of the loop; the first itself when it names itself
    } cases[] = {
        {"VIF0, next naming itself", 0, 0x3000},
        {"VIF0, two next tags naming each other", 0, 0x3100},
        {"VIF1, next naming itself", 1, 0x3000},
        {"VIF1, two next tags naming each other", 1, 0x3100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ControllerOn();
        PutTag(0x3000, 0, DmaTagNext, c.other);
        if (c.other != 0x3000) PutTag(c.other, 0, DmaTagNext, 0x3000);
        Ch(c.unit).tadr = 0x3000;
        Ch(c.unit).qwc = 0;
        Start(c.unit, Chain | (c.unit ? Dir : 0) | Str);
        EXPECT_EQ(8u, Run(c.unit, 8).size());
        EXPECT_TRUE(Ch(c.unit).str());
        EXPECT_TRUE(Pending(c.unit));
        EXPECT_TRUE(Ch(c.unit).tadr == 0x3000 || Ch(c.unit).tadr == c.other);
        EXPECT_FALSE(Reg(EeHwAddr::DmacStat) & (1u << c.unit));
    }
}

TEST_F(VifDmaTest, Vif1StallsOnARefsBlockThatReachesStadr) {
    struct Case {
        u32 stadr;
        bool stalls;
    } cases[] = {{0x6030, false}, {0x6020, true}, {0x6010, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.stadr);
        SetUp();
        Reg(EeHwAddr::DmacCtrl) = DmacCtrlBits::Dmae | (DmacStallVif1 << DmacCtrlBits::StdShift);
        Reg(EeHwAddr::DmacStadr) = c.stadr;
        PutTag(0x3000, 2, DmaTagRefs, 0x6000);
        PutTag(0x3010, 0, DmaTagEnd, 0);
        Put(0x6000, std::vector<u32>(8, 0));
        Ch(1).tadr = 0x3000;
        Ch(1).qwc = 0;
        CapturedConsole console;
        Start(1, Chain | Dir | Str);
        for (int run = 0; run < 3; ++run) {
            Run(1, 1);
            EXPECT_EQ(c.stalls ? 0x3000u : 0x3010u, Ch(1).tadr);
        }
        EXPECT_EQ(c.stalls, (Reg(EeHwAddr::DmacStat) & DmacStatBits::Sis) != 0);
        if (c.stalls) {
            EXPECT_TRUE(Pending(1));
        }
    }
}

TEST_F(VifDmaTest, AnInterruptBitMidBlockRaisesIntc5AndStops) {
    ControllerOn();
    Put(0x2000, {0, Code(VifCmd::Nop, 0, 0, true), 0, 0, 0, 0, 0, 0});
    Ch(1).madr = 0x2000;
    Ch(1).qwc = 2;
    Start(1, Dir | Str);
    Run(1, 3); // start, set-up, the block up to the code
    EXPECT_TRUE(vif1Regs.stat & VifStat::Vis);
    EXPECT_TRUE(Reg(EeHwAddr::IntcStat) & (1u << 5));
    EXPECT_TRUE(vif1Regs.stat & VifStat::Int);
    EXPECT_EQ(0u, vif1.irqCount);
    EXPECT_FALSE(Pending(1));
    EXPECT_EQ(2u, Ch(1).qwcCount());
}

// A VU program that runs until the test lets it end at the next slice, and an EE check
// that leaves execution while the test asks, as the core thread's does on a pause.
class EndlessProvider : public TimedProvider {
public:
    explicit EndlessProvider(u32 unit) : TimedProvider(unit) {}
    void Execute(s32) override { Slice(); }
    void ExecuteBlock(bool) override { Slice(); }
    bool ends = false;

private:
    void Slice() {
        vuRegs[vuIndex].Cycle += 100;
        if (ends)
            vuRegs[0].VI[VuVi::VpuStat].UL[0] &=
                ~(vuIndex ? VuVpuStat::Vu1Running : VuVpuStat::Vu0Running);
    }
};
bool leaveExecution = false;
void LeaveWhenAsked() {
    if (leaveExecution) throw Exception::ExitCpuExecute();
}

TEST_F(VifDmaTest, APauseDuringAVuWaitKeepsTheChainRunningAfterTheResume) {
    EeCpuInterface leaving = eeInterpreterInterface;
    leaving.CheckExecutionState = LeaveWhenAsked;
    VuCpuProvider* const savedVu0 = CpuVU0;
    EndlessProvider endless[2] = {EndlessProvider(0), EndlessProvider(1)};
    const u32 flushCodes[] = {VifCmd::FlushE, VifCmd::Flush};
    struct Case {
        u32 unit;
        bool inTagWords; // the FLUSHE comes in the tag's upper words (CHCR.TTE)
    } cases[] = {{0, false}, {1, false}, {0, true}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "VIF" << c.unit << (c.inTagWords ? " tag" : " data"));
        SetUp(); // the machine's reset puts the interpreter back
        ControllerOn();
        eeCpu = &leaving;
        CpuVU0 = &endless[0];
        CpuVU1 = &endless[1];
        const u32 flush = Code(flushCodes[c.unit]);
        const u32 mark = Code(VifCmd::Mark, 0, 0x1234);
        if (c.inTagWords) {
            PutTag(0x3000, 1, DmaTagCnt, 0, flush, mark);
            Put(0x3010, {Code(VifCmd::Stmod, 0, 1), 0, 0, 0});
        } else {
            PutTag(0x3000, 1, DmaTagCnt, 0);
            Put(0x3010, {Code(VifCmd::Stmod, 0, 1), flush, mark, 0});
        }
        PutTag(0x3020, 0, DmaTagEnd, 0);
        Ch(c.unit).tadr = 0x3000;
        Ch(c.unit).qwc = 0;
        vuRegs[0].VI[VuVi::VpuStat].UL[0] = c.unit ? VuVpuStat::Vu1Running : VuVpuStat::Vu0Running;
        Start(c.unit, Chain | (c.inTagWords ? Tte : 0) | Dir | Str);

        leaveExecution = true;
        ASSERT_TRUE(RunUntilItLeaves(c.unit));
        // The channel is still due, and the waiting VIFcode is read again after the resume.
        EXPECT_TRUE(Pending(c.unit));
        EXPECT_EQ(0u, vifState[c.unit].cmd);
        EXPECT_TRUE(vifState[c.unit].stalled);
        EXPECT_TRUE(Ch(c.unit).str());
        if (c.inTagWords) {
            EXPECT_EQ(2u, vifState[c.unit].wordOffset);
            EXPECT_EQ(0x3000u, Ch(c.unit).tadr);
        } else {
            EXPECT_EQ(1u, vifState[c.unit].wordOffset);
            EXPECT_EQ(0x3010u, Ch(c.unit).madr);
            EXPECT_EQ(1u, Ch(c.unit).qwcCount());
            EXPECT_EQ(1u, vifRegs(c.unit).mode);
        }

        // Resumed with the program ended: the VIF finishes the chain, and the words it used
        // before the wait (the STMOD of the data) do not run again.
        leaveExecution = false;
        vuRegs[0].VI[VuVi::VpuStat].UL[0] = 0;
        vifRegs(c.unit).mode = 0;
        Run(c.unit);
        EXPECT_TRUE(Ended(c.unit));
        EXPECT_EQ(0x1234u, vifRegs(c.unit).mark);
        EXPECT_EQ(c.inTagWords ? 1u : 0u, vifRegs(c.unit).mode);
        EXPECT_EQ(0u, vifState[c.unit].cmd);
    }
    CpuVU0 = savedVu0;
}

TEST_F(VifDmaTest, ADownloadOfFourIntoSixReadsFourAndZeroFillsTwo) {
    for (bool wholeBlock : {true, false}) {
        SCOPED_TRACE(wholeBlock ? "GSreadFIFO2" : "GSreadFIFO per quadword");
        SetUp();
        ControllerOn();
        if (wholeBlock)
            GSreadFIFO2 = TestReadFifo2;
        else
            GSreadFIFO = TestReadFifo;
        std::memset(Ram(0x7000), 0xEE, 7 * 16);
        vif1.gsDownloadQwc = 4;
        Reg(EeHwAddr::GifStat) = GifStatBits::Oph;
        Ch(1).madr = 0x7000;
        Ch(1).qwc = 6;
        Start(1, Str);
        EXPECT_EQ((std::vector<s32>{4, 2, 12}), Run(1));
        EXPECT_TRUE(Ended(1));
        for (u32 i = 0; i < 6; ++i)
            for (u32 b = 0; b < 16; ++b)
                ASSERT_EQ(i < 4 ? 0x40 + i : 0u, *Ram(0x7000 + 16 * i + b)) << i;
        EXPECT_EQ(0xEE, *Ram(0x7060));
        EXPECT_EQ(wholeBlock ? 1u : 4u, downloadCalls);
        EXPECT_EQ(0u, vif1.gsDownloadQwc);
        EXPECT_EQ(0u, Fqc(1));
        EXPECT_EQ(0x7060u, Ch(1).madr);
        EXPECT_FALSE(GifStat() & GifStatBits::Oph);
    }
}

TEST_F(VifDmaTest, ABadTagAddressIsReportedOncePerStartAndRetriedWithDelayZero) {
    ControllerOn();
    CapturedConsole console;
    Ch(1).tadr = 0x10008000;
    Ch(1).qwc = 0;
    Start(1, Chain | Dir | Str);
    Run(1, 6);
    EXPECT_TRUE(Pending(1));
    EXPECT_EQ(0, Delay(1));
    EXPECT_TRUE(Reg(EeHwAddr::DmacStat) & DmacStatBits::Beis);
    const auto count = [&](const wxString& line) {
        int n = 0;
        for (const wxString& l : console.Lines())
            n += l == line;
        return n;
    };
    EXPECT_EQ(1, count(L"*ORLIX*: DMA error: 10008000"));
    EXPECT_EQ(1, count(L"Vif1 Tag BUSERR"));
    EXPECT_EQ(0x10008000u, Ch(1).tadr);
    // The next start closes the run with its count.
    Start(1, Chain | Dir | Str);
    EXPECT_EQ(1, count(L"*ORLIX*: DMA error: 10008000 repeated 6 times"));
}

TEST_F(VifDmaTest, ABadDataAddressDropsTheBlock) {
    ControllerOn();
    CapturedConsole console;
    Ch(0).madr = 0x10008000;
    Ch(0).qwc = 3;
    vif0.cmd = VifCmd::Strow;
    vif0.tagSize = 2;
    Start(0, Dir | Str);
    Run(0);
    EXPECT_TRUE(Ended(0));
    EXPECT_EQ(0u, Ch(0).qwcCount());
    EXPECT_EQ(0u, vif0.cmd);
    EXPECT_EQ(0u, vif0.tagSize);
    EXPECT_TRUE(console.Contains(L"*ORLIX*: DMA error: 10008000"));
}

// Blocks end at the end of RAM or of the scratchpad: no byte beyond is read or written.
TEST_F(VifDmaTest, BlocksAndDownloadsStopAtTheEndOfTheirArea) {
    struct Case {
        const char* name;
        u32 madr;
        u8* last;  // the block's last quadword in its area
        u8* after; // the next host bytes
        bool download;
    } cases[] = {
        {"block at the end of RAM", 0x01FFFFE0, Ram(0x01FFFFF0), Scratch(0), false},
        {"download at the end of RAM", 0x01FFFFE0, Ram(0x01FFFFF0), Scratch(0), true},
        {"download at the scratchpad's end", 0x80003FE0, Scratch(0x3FF0), Area(EeMemOffset::Rom),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ControllerOn();
        GSreadFIFO2 = TestReadFifo2;
        const Canary canary = Guard(c.after);
        if (!c.download) {
            // MPG of 2 doublewords: the code's quadword, then 1 data quadword in RAM.
            std::vector<u32> words = {0, 0, 0, Code(VifCmd::Mpg, 2, 0), 1, 2, 3, 4};
            std::memcpy(c.last - 16, words.data(), 32);
        }
        vif1.gsDownloadQwc = 4;
        Ch(1).madr = c.madr;
        Ch(1).qwc = 4;
        Start(1, c.download ? Str : Dir | Str);
        Run(1);
        EXPECT_TRUE(Intact(canary));
        EXPECT_EQ(0u, Ch(1).qwcCount());
        if (c.download) {
            EXPECT_EQ(0x41, *c.last);
        }
        if (!c.download) {
            EXPECT_EQ(4u, vuRegs[1].MicroMem[12]);
        }
    }
}

// ---- VIF1 and the GIF ----

TEST_F(VifDmaTest, GifPathAvailableTable) {
    struct Case {
        bool vgw;
        u32 gifWait;
        u32 path3;
        bool p1q, imt, pse;
        u32 cmd;
        bool signal;
        bool go;
    } cases[] = {
        {false, 0, 5, false, false, false, VifCmd::Direct, false, true},
        {false, 0, 5, false, false, false, VifCmd::Direct, true, false},
        {false, 0, 5, false, false, false, VifCmd::DirectHl, true, false},
        {false, 0, 5, false, false, false, VifCmd::Mscal, true, true},
        {true, 0, 5, false, false, false, VifCmd::Direct, false, true},
        {true, 0, 5, true, false, false, VifCmd::Direct, false, false},
        {true, 0, 1, false, true, false, VifCmd::Direct, false, true},
        {true, 0, 0, false, true, false, VifCmd::Direct, false, true},
        {true, 0, 1, false, false, false, VifCmd::Direct, false, false},
        {true, 0, 1, false, true, false, VifCmd::DirectHl, false, false},
        {true, 0, 2, false, true, false, VifCmd::Direct, false, false},
        {true, 0, 1, true, true, false, VifCmd::Direct, false, false},
        {true, 0, 5, false, false, false, VifCmd::Direct, true, false},
        {true, 1, 5, false, false, false, 0, false, true},
        {true, 1, 0, false, false, false, 0, false, false},
        {true, 1, 5, true, false, false, 0, false, false},
        {true, 3, 0, true, false, false, VifCmd::Direct, false, true},
        {true, 3, 5, false, false, true, VifCmd::Direct, false, false},
        {true, 2, 0, false, false, false, 0, false, true},
        {true, 2, 5, true, false, false, 0, false, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row++);
        eeRegs.interrupt = 0;
        vif1Regs.stat = c.vgw ? VifStat::Vgw : 0;
        vif1.gifWait = u8(c.gifWait);
        vif1.cmd = c.cmd;
        GifPathStatus = 0x055 | (c.path3 << 8);
        Reg(EeHwAddr::GifStat) = (c.p1q ? GifStatBits::P1q : 0) | (c.imt ? GifStatBits::Imt : 0);
        Reg(EeHwAddr::GifCtrl) = c.pse ? GifStatBits::Pse : 0;
        GsSignalPending = c.signal;
        EXPECT_EQ(c.go, vif1GifPathAvailable(EeEventVif1));
        EXPECT_EQ(!c.go, Pending(EeEventVif1));
        if (!c.go) {
            EXPECT_EQ(128, Delay(EeEventVif1));
        }
        if (c.go) {
            EXPECT_FALSE(vif1Regs.stat & VifStat::Vgw);
        }
    }
}

// ---- MFIFO ----

class VifMfifoTest : public VifDmaTest {
protected:
    static const u32 RingBase = 0x100000, RingSize = 0x1000;
    void SetUpRing(u32 base = RingBase, u32 size = RingSize) {
        Reg(EeHwAddr::DmacCtrl) = DmacCtrlBits::Dmae | (DmacMfifoVif1 << DmacCtrlBits::MfdShift);
        Reg(EeHwAddr::DmacRbor) = base;
        Reg(EeHwAddr::DmacRbsr) = size - 16;
    }
    static void ProducerAt(u32 end) { Spr0().madr = end; }
    // An MPG of 14 doublewords in the last word of the block's first quadword, then its
    // 28 data words: 8 quadwords in all.
    static std::vector<u32> MpgBlock(u32 seed) {
        return Cat({{0, 0, 0, Code(VifCmd::Mpg, 14, 0)}, Words(28, seed)});
    }
    static bool MicroHolds(const std::vector<u32>& words) {
        return std::memcmp(vuRegs[1].MicroMem, words.data(), 4 * words.size()) == 0;
    }
};

TEST_F(VifMfifoTest, ACntBlockThreeQuadwordsBeforeTheEndWrapsToTheBase) {
    SetUpRing();
    const std::vector<u32> block = MpgBlock(5);
    const u32 tagAt = RingBase + RingSize - 64; // tag, then 3 quadwords to the end
    PutTag(tagAt, 8, DmaTagCnt, 0);
    Put(tagAt + 16, std::vector<u32>(block.begin(), block.begin() + 12));
    Put(RingBase, std::vector<u32>(block.begin() + 12, block.end()));
    PutTag(RingBase + 80, 0, DmaTagEnd, 0);
    ProducerAt(RingBase + 96);
    Ch(1).tadr = tagAt;
    Ch(1).qwc = 0;
    Start(1, Chain | Dir | Str);
    Run(1, 1); // event 1 hands over: the tag and the wrapping block
    EXPECT_TRUE(MicroHolds(std::vector<u32>(block.begin() + 4, block.end())));
    EXPECT_EQ(RingBase + 80, Ch(1).madr);
    EXPECT_EQ(RingBase + 80, Ch(1).tadr);
    Run(1);
    EXPECT_TRUE(Ended(1));
}

TEST_F(VifMfifoTest, AnEmptyRingRaisesMeisAndSpr0WakesTheDrain) {
    SetUpRing();
    ProducerAt(RingBase);
    Ch(1).tadr = RingBase;
    Ch(1).qwc = 0;
    Start(1, Chain | Dir | Str);
    Run(1, 1); // event 1 hands over: nothing in the ring
    ASSERT_TRUE(Pending(EeEventVif1Mfifo));
    EXPECT_EQ(4, Delay(EeEventVif1Mfifo));
    EXPECT_TRUE(vif1.dmaFlags & VifDmaFlags::MfifoEmpty);
    RunDue(EeEventVif1Mfifo);
    EXPECT_TRUE(Reg(EeHwAddr::DmacStat) & DmacStatBits::Meis);
    EXPECT_FALSE(Pending(EeEventVif1Mfifo));

    const std::vector<u32> block = MpgBlock(6);
    PutTag(RingBase, 8, DmaTagCnt, 0);
    Put(RingBase + 16, block);
    PutTag(RingBase + 144, 0, DmaTagEnd, 0);
    ProducerAt(RingBase + 160);
    EXPECT_EQ(4u, vif1MfifoReadTag(10));
    EXPECT_FALSE(vif1.dmaFlags & VifDmaFlags::MfifoEmpty);
    ASSERT_TRUE(Pending(EeEventVif1Mfifo));
    // A second wake-up while the drain is pending only clears the flag.
    vif1.dmaFlags |= VifDmaFlags::MfifoEmpty;
    EXPECT_EQ(0u, vif1MfifoReadTag(1));
    EXPECT_FALSE(vif1.dmaFlags & VifDmaFlags::MfifoEmpty);
    Run(1);
    EXPECT_TRUE(Ended(1));
    EXPECT_TRUE(MicroHolds(std::vector<u32>(block.begin() + 4, block.end())));
}

TEST_F(VifMfifoTest, RefDataOutsideTheRingIsFedFromItsAddressAndTheTagReadEmptiesTheRing) {
    SetUpRing();
    const std::vector<u32> block = MpgBlock(7);
    Put(0x8000, block);
    PutTag(RingBase, 8, DmaTagRef, 0x8000);
    ProducerAt(RingBase + 16);
    Ch(1).tadr = RingBase;
    Ch(1).qwc = 0;
    Start(1, Chain | Dir | Str);
    Run(1, 1);
    EXPECT_TRUE(MicroHolds(std::vector<u32>(block.begin() + 4, block.end())));
    EXPECT_EQ(0x8080u, Ch(1).madr);
    // TADR reached SPR0's MADR: the next step raises MEIS and waits.
    EXPECT_TRUE(vif1.dmaFlags & VifDmaFlags::MfifoEmpty);
    Reg(EeHwAddr::DmacStat) &= ~DmacStatBits::Meis;
    Run(1);
    EXPECT_TRUE(Reg(EeHwAddr::DmacStat) & DmacStatBits::Meis);
    EXPECT_TRUE(Ch(1).str());
}

TEST_F(VifMfifoTest, AProducerOutsideTheRingFeedsNoWordsFromPastTheRing) {
    // SPR0's MADR far above a 256-byte ring: the ring never holds more than itself, so a
    // 32-quadword block that wraps must not read the MARK code that sits behind it.
    const u32 size = 0x100;
    SetUpRing(RingBase, size);
    const u32 tagAt = RingBase + size - 64; // tag, then 3 quadwords to the end
    PutTag(tagAt, 32, DmaTagCnt, 0);
    Put(RingBase + size, {Code(VifCmd::Mark, 0, 0x1234), 0, 0, 0});
    ProducerAt(RingBase + 0x100000);
    Ch(1).tadr = tagAt;
    Ch(1).qwc = 0;
    Start(1, Chain | Dir | Str);
    Run(1, 1);
    EXPECT_EQ(0u, vif1Regs.mark);
    EXPECT_LT(Ch(1).qwcCount(), 32u);
}

TEST_F(VifMfifoTest, ARingPastTheEndOfRamFeedsNothingAndReportsOnce) {
    // An 8 KB ring 4 KB below the end of RAM: not aligned to its size, so its half past
    // the end of RAM is reached by the wrap. TADR 0x02000000 wraps to the base.
    const u32 base = 0x01FFF000;
    SetUpRing(base, 0x2000);
    const Canary canary = Guard(Scratch(0));
    PutTag(base, 200, DmaTagCnt, 0);
    ProducerAt(base + 0x800);
    Ch(1).tadr = 0x02000000;
    Ch(1).qwc = 0;
    CapturedConsole console;
    Start(1, Chain | Dir | Str);
    Run(1, 3);
    EXPECT_TRUE(Intact(canary));
    EXPECT_EQ(0u, Ch(1).qwcCount());
    int reports = 0;
    for (const wxString& l : console.Lines())
        reports += l == L"*ORLIX*: DMA error: 01fff000";
    EXPECT_EQ(1, reports);
}

// ---- FIFO ports ----

class VifFifoTest : public VifDmaTest {
protected:
    static void Store(u32 addr, const std::vector<u32>& words) {
        u128 q;
        std::memcpy(&q, words.data(), 16);
        VtlbWrite128(0xA0000000 | addr, &q);
    }
    static u128 Load(u32 addr) {
        u128 q = {};
        VtlbRead128(0xA0000000 | addr, &q);
        return q;
    }
};

TEST_F(VifFifoTest, ADirectCodeStallsVif1AndTheNextWriteFeedsItsData) {
    const std::vector<u32> packet = ImageTag(0);
    Store(EeHwAddr::Vif1Fifo, DirectCode(1));
    EXPECT_EQ(u32(VifCmd::Direct), vif1.cmd);
    EXPECT_TRUE(Packets().empty());
    Store(EeHwAddr::Vif1Fifo, packet);
    EXPECT_EQ(Bytes(packet), Path2Bytes());
    EXPECT_EQ(0u, vif1.cmd);
    // The FIFO write gave the GIF back after the packet.
    EXPECT_EQ(5u, gifPathStatusOf(GifPath2));
    EXPECT_EQ(0u, GifStat() & GifStatBits::Apath);
    EXPECT_EQ(0u, Ch(1).qwcCount());
}

TEST_F(VifFifoTest, AWriteAfterAStalledBlockFeedsAllFourWordsAnew) {
    CapturedConsole console;
    vif1.wordOffset = 3;
    vif1.stalled = 1;
    Ch(1).qwc = 0;
    Store(EeHwAddr::Vif1Fifo, Cat({{Code(VifCmd::Strow)}, Words(3, 4)}));
    EXPECT_TRUE(console.Contains(L"Offset on VIF1 FIFO start!"));
    EXPECT_EQ(Words(3, 4), std::vector<u32>(vif1.row, vif1.row + 3));
    EXPECT_EQ(0u, Ch(1).qwcCount());
    EXPECT_EQ(0u, vif1.wordOffset);
}

TEST_F(VifFifoTest, Vif0WritesRunTheCommandLoopAndKeepQwc) {
    Ch(0).qwc = 0;
    Store(EeHwAddr::Vif0Fifo, {Code(VifCmd::Stcycl, 0, 0x0404), Code(VifCmd::Strow), 1, 2});
    EXPECT_EQ(0x0404u, vif0Regs.cycle);
    EXPECT_EQ(u32(VifCmd::Strow), vif0.cmd);
    EXPECT_NE(0u, vif0Regs.stat & VifStat::Vps);
    Store(EeHwAddr::Vif0Fifo, {3, 4, 0, 0});
    EXPECT_EQ((std::vector<u32>{1, 2, 3, 4}), std::vector<u32>(vif0.row, vif0.row + 4));
    EXPECT_EQ(0u, vif0Regs.stat & VifStat::Vps);
    EXPECT_EQ(0u, Ch(0).qwcCount());
}

TEST_F(VifFifoTest, AWriteWhoseFlushWaitsAtAPauseWaitsAgainInTheNextTransfer) {
    EeCpuInterface leaving = eeInterpreterInterface;
    leaving.CheckExecutionState = LeaveWhenAsked;
    VuCpuProvider* const savedVu0 = CpuVU0;
    EndlessProvider endless[2] = {EndlessProvider(0), EndlessProvider(1)};
    const u32 flushCodes[] = {VifCmd::FlushE, VifCmd::Flush};
    struct Case {
        u32 unit;
        bool byDma; // the next transfer is a DMA block, which meets a second pause first
    } cases[] = {{0, false}, {1, false}, {0, true}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "VIF" << c.unit << (c.byDma ? " DMA" : " FIFO"));
        SetUp(); // the machine's reset puts the interpreter back
        ControllerOn();
        eeCpu = &leaving;
        endless[c.unit].ends = false;
        CpuVU0 = &endless[0];
        CpuVU1 = &endless[1];
        const u32 flush = flushCodes[c.unit];
        const u32 fifo = c.unit ? EeHwAddr::Vif1Fifo : EeHwAddr::Vif0Fifo;
        Ch(c.unit).qwc = 0;
        vuRegs[0].VI[VuVi::VpuStat].UL[0] = c.unit ? VuVpuStat::Vu1Running : VuVpuStat::Vu0Running;
        leaveExecution = true;
        EXPECT_THROW(Store(fifo, {Code(VifCmd::Stmod, 0, 1), Code(flush), 0, 0}),
                     Exception::ExitCpuExecute);
        // The store is not repeated: the quadword left the FIFO whole, and the FLUSHE is
        // still in progress.
        EXPECT_EQ(0u, Ch(c.unit).qwcCount());
        EXPECT_EQ(1u, vifRegs(c.unit).mode);
        EXPECT_EQ(flush, vifState[c.unit].cmd);
        EXPECT_TRUE(vuIsRunning(c.unit));
        const u32 before = vuRegs[c.unit].Cycle;
        const std::vector<u32> next = {Code(VifCmd::Mark, 0, 0x55), 0, 0, 0};
        if (c.byDma) {
            Put(0x2000, next);
            Ch(c.unit).madr = 0x2000;
            Ch(c.unit).qwc = 1;
            Start(c.unit, Dir | Str);
            ASSERT_TRUE(RunUntilItLeaves(c.unit));
            EXPECT_EQ(flush, vifState[c.unit].cmd);
            EXPECT_TRUE(Pending(c.unit));
            EXPECT_EQ(1u, Ch(c.unit).qwcCount());
            leaveExecution = false;
            endless[c.unit].ends = true; // it ends within the next slice
            Run(c.unit);
            EXPECT_TRUE(Ended(c.unit));
        } else {
            leaveExecution = false;
            endless[c.unit].ends = true;
            Store(fifo, next);
        }
        // The next transfer waited for the program before its own words ran.
        EXPECT_FALSE(vuIsRunning(c.unit));
        EXPECT_NE(before, vuRegs[c.unit].Cycle);
        EXPECT_EQ(0x55u, vifRegs(c.unit).mark);
        EXPECT_EQ(0u, vifState[c.unit].cmd);
        EXPECT_EQ(0u, Ch(c.unit).qwcCount());
    }
    leaveExecution = false;
    CpuVU0 = savedVu0;
}

TEST_F(VifFifoTest, AnEmptyFifoReadIsReportedOnceAndReturnsNothing) {
    CapturedConsole console;
    vif1Regs.stat = VifStat::Fdr;
    for (int i = 0; i < 3; ++i) {
        const u128 q = Load(EeHwAddr::Vif1Fifo);
        EXPECT_EQ(0u, q.lo | q.hi);
    }
    int reports = 0;
    for (const wxString& l : console.Lines())
        reports += l.Contains(L"FQC = 0 on VIF FIFO READ!");
    EXPECT_EQ(1, reports);
    EXPECT_TRUE(console.Text().Contains(L"ReadFIFO_VIF1"));
}

TEST_F(VifFifoTest, ADownloadReadTakesOneQuadwordAndLowersTheCounts) {
    GSreadFIFO = TestReadFifo;
    vif1.gsDownloadQwc = 17;
    vif1Regs.stat = VifStat::Fdr | (16u << VifStat::FqcShift);
    Reg(EeHwAddr::GifStat) = GifStatBits::Oph;
    const u128 q = Load(EeHwAddr::Vif1Fifo);
    EXPECT_EQ(0x4040404040404040ull, q.lo);
    EXPECT_EQ(16u, vif1.gsDownloadQwc);
    EXPECT_EQ(16u, Fqc(1));
    EXPECT_FALSE(GifStat() & GifStatBits::Oph);
    // Toward the VIF a read returns nothing.
    vif1Regs.stat = 4u << VifStat::FqcShift;
    EXPECT_EQ(0u, Load(EeHwAddr::Vif1Fifo).lo);
    EXPECT_EQ(1u, downloadCalls);
}

TEST_F(VifFifoTest, GifWritesAreOnePath3PacketEachEvenWhileASignalIsHeld) {
    const std::vector<u32> packet = ImagePacket(1, 8);
    dmaChannel(2).chcr = Str | (DmaTagCnt << 28);
    dmaChannel(2).qwc = 2;
    dmaChannel(2).madr = 0x4000;
    GsSignalPending = true;
    Store(EeHwAddr::GifFifo, std::vector<u32>(packet.begin(), packet.begin() + 4));
    Store(EeHwAddr::GifFifo, std::vector<u32>(packet.begin() + 4, packet.end()));
    const auto packets = Packets();
    ASSERT_EQ(2u, packets.size());
    std::vector<u8> all;
    for (const auto& p : packets) {
        EXPECT_EQ(u32(RingCmd_GifPath3), p.command);
        EXPECT_EQ(16u, p.bytes.size());
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    }
    EXPECT_EQ(Bytes(packet), all);
    EXPECT_EQ(0u, dmaChannel(2).qwcCount());
    EXPECT_EQ(0x4020u, dmaChannel(2).madr);
    EXPECT_EQ(0x4020u, dmaChannel(2).tadr);
    EXPECT_EQ(5u, gifPathStatusOf(GifPath3));
    EXPECT_EQ(0u, GifStat() & (GifStatBits::Apath | GifStatBits::Oph));
}

} // namespace
