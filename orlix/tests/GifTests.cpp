// The GIF on the real machine pieces: the GIFtag walk into the GS ring (the ring thread
// is not started, so the packets stay where the walk put them), the register hooks, the
// PATH1 queue and XGKICK, PATH3 arbitration, the GIF DMA channel through the real event
// test, the MFIFO drain, and the "GIFdma" savestate block.

#include "DmaTestSupport.h"
#include "GsRingPackets.h"
#include "HostTools.h"

#include "Gif.h"
#include "Gs.h"
#include "Mtgs.h"
#include "Vif.h"
#include "VuExec.h"
#include "System/SaveState.h"

#include "Utilities/Exceptions.h"

#include <random>
#include <sstream>

namespace {

// Drives the GIF's tag walk, its three paths and its DMA channel from hand-made packets, then
// reads back the ring packets, registers and pending events. Packets are built with GifTag,
// AdQword, Data and Cat, handed over directly, by DMA or by XGKICK, and collected through
// Packets() or AllBytes(). The fixtures build on each other: GifTest resets the GIF state and
// notes the ring position, GifDmaTest adds stepping through the channel's events, and GifMfifoTest
// adds the ring in guest memory. All of them share global machine state, so table-driven tests
// call SetUp again for each row.
const u32 GifChcr = EeHwAddr::DmaGif;
const u32 Str = DmaChcr::Str;
const u32 Chain = 1u << DmaChcr::ModeShift;

// A GIFtag: NLOOP, EOP, FLG, NREG and the sixteen descriptors.
std::vector<u8> GifTag(u32 nloop, bool eop, u32 flg, u32 nreg, u64 regs) {
    // NLOOP is cut to its 15 bits; FLG and NREG are not masked, so they must stay within 3 and 15.
    // GifTag(3, true, 2, 0, 0) gives 0x0800000000008003 in the low half.
    const u64 lo = (nloop & 0x7FFF) | (u64(eop) << 15) | (u64(flg) << 58) | (u64(nreg) << 60);
    std::vector<u8> q(16);
    std::memcpy(q.data(), &lo, 8);
    std::memcpy(q.data() + 8, &regs, 8);
    return q;
}
// An A+D quadword: 64-bit data, register address.
std::vector<u8> AdQword(u64 data, u8 reg) {
    std::vector<u8> q(16, 0);
    std::memcpy(q.data(), &data, 8);
    q[8] = reg;
    return q;
}
// n filler quadwords whose bytes tell them apart.
std::vector<u8> Data(u32 n, u8 seed) {
    // The step of 7 is odd, so the byte pattern repeats only after 256 bytes, or 16 quadwords. A
    // quadword that is lost or moved by less than that shows up in a comparison.
    std::vector<u8> d(16 * size_t(n));
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = u8(seed + i * 7);
    return d;
}
// VIF1's fields that the GIF reads and writes, as a VIF1 at rest holds them.
void ClearVif1Fields() {
    vif1.gsBitbltbuf = vif1.gsTrxreg = 0;
    vif1.gsDownloadQwc = 0;
    vif1.cmd = 0;
    vifPath3MaskRequest = 0;
}
std::vector<u8> Cat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Many tests call SetUp and TearDown themselves for each table row, inside the pair that
// GoogleTest runs. Both must therefore stand being run again at any point and may not count on
// being paired.
class GifTest : public DmaMachineTest {
protected:
    void SetUp() override {
        DmaMachineTest::SetUp();
        GSgifSoftReset = nullptr; // a GS plugin without the soft-reset export
        gifPathResetAll();
        GifPathStatus = 0x555;
        gifDmaReset();
        GsSignalPending = false;
        std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
        // No GS interrupt is masked at the start; tests that need a mask bit set it themselves.
        SetGs32(GsRegOffset::Imr, 0);
        Reg(EeHwAddr::GifStat) = 0;
        Reg(EeHwAddr::IntcStat) = 0;
        // Taken after the resets, so a packet that a reset might commit is not counted as the
        // test's own.
        ringStart = GetMtgs().GetWritePos();
    }
    void TearDown() override {
        GSgifSoftReset = nullptr;
        gifPathResetAll();
        GifPathStatus = 0x555;
        gifDmaReset();
        GsSignalPending = false;
        DmaMachineTest::TearDown();
    }

    static u32 Gs32(u32 off) {
        u32 v;
        std::memcpy(&v, GsPrivRegs + off, 4);
        return v;
    }
    static void SetGs32(u32 off, u32 v) { std::memcpy(GsPrivRegs + off, &v, 4); }

    // The packets committed since the test began.
    std::vector<RingPacket> Packets() const { return RingPacketsSince(ringStart); }
    // Joins the payloads of one command in ring order. Use it where only the bytes matter; use
    // Packets() where the split into packets is part of the check.
    std::vector<u8> AllBytes(u32 command) const {
        std::vector<u8> all;
        for (const auto& p : Packets())
            if (p.command == command) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
        return all;
    }
    static u32 Stat() { return Reg(EeHwAddr::GifStat); }
    static DmaChannelRegs& Gif() { return dmaChannel(2); }
    // Bit 0 of INTC_STAT is the GS interrupt.
    static bool GsIrq() { return Reg(EeHwAddr::IntcStat) & 1; }

    u32 ringStart = 0;
};

// ---- the walk ----

TEST_F(GifTest, WalksTagFormatsIntoOnePath3PacketUnchanged) {
    const u64 noAd = 0x4321;              // four registers, none A+D
    const u64 oneAd = 0x43E1;             // the second of four is A+D
    struct Case {
        const char* name;
        std::vector<u8> stream;
        u32 packetQw; // where the packet ends
    } cases[] = {
        {"PACKED, no A+D, NLOOP 2 x 4", Cat({GifTag(2, true, 0, 4, noAd), Data(8, 1)}), 9},
        {"PACKED, one A+D in four, NLOOP 2",
         Cat({GifTag(2, true, 0, 4, oneAd), Data(1, 2), AdQword(5, 0x3F), Data(2, 3), Data(1, 4),
              AdQword(6, 0x01), Data(2, 5)}),
         9},
        {"REGLIST NREG 3 NLOOP 3: 5 QW", Cat({GifTag(3, true, 1, 3, 0x321), Data(5, 6)}), 6},
        {"NREG 0 is sixteen", Cat({GifTag(1, true, 0, 0, 0x0123456789ABCDEFull), Data(16, 7)}),
         17},
        {"NLOOP 0 with EOP is a whole packet", GifTag(0, true, 0, 1, 0), 1},
        {"NLOOP 0 without EOP, then IMAGE",
         Cat({GifTag(0, false, 0, 1, 0), GifTag(3, true, 2, 0, 0), Data(3, 8)}), 5},
        {"IMAGE NLOOP 4", Cat({GifTag(4, true, 2, 0, 0), Data(4, 9)}), 5},
        {"FLG 3 moves like IMAGE", Cat({GifTag(2, true, 3, 0, 0), Data(2, 10)}), 3},
        {"two tags, EOP on the second",
         Cat({GifTag(1, false, 2, 0, 0), Data(1, 11), GifTag(1, true, 0, 1, 1), Data(1, 12)}), 4},
    };
    // The expected sizes include the tag. REGLIST with 3 loops of 3 registers has 9 values of 8
    // bytes, which is 4.5 quadwords and rounds up to 5, so 6 in all. NREG 0 stands for 16
    // registers and gives 17.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Two quadwords after the packet's end must stay in the source.
        const std::vector<u8> src = Cat({c.stream, Data(2, 0xEE)});
        // The walk is offered two quadwords too many; the count it returns shows that it stopped
        // at the packet's end.
        const u32 taken = gifPath3Transfer(src.data(), u32(src.size() / 16));
        EXPECT_EQ(c.packetQw, taken);
        const auto packets = Packets();
        ASSERT_EQ(1u, packets.size());
        EXPECT_EQ(u32(RingCmd_GifPath3), packets[0].command);
        EXPECT_EQ(c.stream, packets[0].bytes);
        EXPECT_TRUE(gifPathIdle(GifPath3));
        // 3 is the state a finished PATH3 packet is left in. It stays so until gifPath3HandBack,
        // which the random-block tests call before the next packet.
        EXPECT_EQ(3u, gifPathStatusOf(GifPath3));
        TearDown();
    }
}

TEST_F(GifTest, RandomBlockSizesGiveTheSameRingBytesAndBoundaries) {
    std::mt19937 rng(22);
    for (int round = 0; round < 20; ++round) {
        SetUp();
        // A stream of packets with known ends.
        std::vector<u8> stream;
        std::vector<u32> ends;
        const int packets = 1 + rng() % 4;
        for (int p = 0; p < packets; ++p) {
            const int tags = 1 + rng() % 3;
            for (int t = 0; t < tags; ++t) {
                const u32 flg = rng() % 4, nreg = rng() % 16, nloop = rng() % 5;
                // The model of the stream has to apply the same rule as the walk: an NREG of 0
                // means sixteen registers.
                const u32 regsPerLoop = nreg ? nreg : 16;
                u64 regs = 0;
                // About half the descriptors become A+D (0xE) and the rest lie between 0 and 0xD,
                // so the walk meets both kinds within one loop.
                for (u32 i = 0; i < 16; ++i)
                    regs |= u64(rng() % 2 ? 0xE : rng() % 0xE) << (4 * i);
                // Just the last tag of a packet carries EOP; the ends recorded below depend on it.
                const bool eop = t == tags - 1;
                const auto tag = GifTag(nloop, eop, flg, nreg, regs);
                stream.insert(stream.end(), tag.begin(), tag.end());
                // Data length by format: PACKED takes a quadword per register, REGLIST half of one
                // rounded up, and IMAGE or FLG 3 one per loop. With NLOOP 3 and NREG 5 that is 15,
                // 8 or 3 quadwords.
                u32 qw = flg == 0 ? nloop * regsPerLoop
                         : flg == 1 ? (nloop * regsPerLoop + 1) / 2
                                    : nloop;
                for (u32 i = 0; i < qw; ++i) {
                    // A+D quadwords aim at an inert register so the hook changes nothing.
                    auto q = AdQword(rng(), 0x3F);
                    stream.insert(stream.end(), q.begin(), q.end());
                }
            }
            ends.push_back(u32(stream.size() / 16));
        }
        const u32 total = u32(stream.size() / 16);
        u32 at = 0;
        size_t nextEnd = 0;
        while (at < total) {
            // Blocks of 1 to 7 quadwords cut the stream inside tags' data as well as between tags,
            // so the walk has to carry its state from one call to the next.
            const u32 block = std::min<u32>(total - at, 1 + rng() % 7);
            const u32 taken = gifPath3Transfer(stream.data() + 16 * at, block);
            at += taken;
            if (taken < block) {
                // Only a packet's end stops the walk early.
                ASSERT_EQ(ends[nextEnd], at);
            }
            // Each packet has at least its tag, so the ends rise strictly and one index is enough
            // to follow them.
            while (nextEnd < ends.size() && ends[nextEnd] <= at) {
                if (ends[nextEnd] == at) {
                    EXPECT_TRUE(gifPathIdle(GifPath3));
                }
                ++nextEnd;
            }
            // A finished packet still holds the GIF for PATH3; it is handed back before the next
            // block starts a new one.
            if (gifPathStatusOf(GifPath3) == 3) gifPath3HandBack();
        }
        EXPECT_EQ(stream, AllBytes(RingCmd_GifPath3));
        TearDown();
    }
}

// Global because the handler put into gifRegisterHandlers is a lambda without captures and has
// nowhere else to keep what it sees.
std::vector<u64> modelWrites; // A+D data the walk handed to register 0x70

// Streams from a model that knows only the GIFtag format: fed in random block sizes, the
// ring holds the bytes unchanged, PATH3 is idle exactly at the model's packet ends and the
// A+D hook sees the model's writes in order.
TEST_F(GifTest, AnOutsideModelsStreamsWalkUnchangedInRandomBlocks) {
    // The handler table is shared by the whole program, so the original entry is kept and put back
    // after the last seed.
    const GifRegHandler saved = gifRegisterHandlers[0x70];
    gifRegisterHandlers[0x70] = [](const u8* qw) {
        u64 d;
        std::memcpy(&d, qw, 8);
        modelWrites.push_back(d);
    };
    std::mt19937 rng(5);
    for (int seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        SetUp();
        modelWrites.clear();
        const auto r = HostTools::Run(
            "python3 " + std::string(ORLIX_TEST_DATA_DIR) + "/gif_stream_model.py " +
            std::to_string(seed));
        ASSERT_EQ(0, r.status) << r.output;
        std::vector<u8> stream;
        std::vector<u32> ends;
        std::vector<u64> writes;
        std::istringstream in(r.output);
        std::string kind, value;
        // The model prints pairs of kind and value: Q is a quadword as 32 hex digits, E a packet
        // end counted in quadwords from the start, and any other kind the hex data of a write to
        // register 0x70.
        while (in >> kind >> value) {
            if (kind == "Q") {
                for (size_t i = 0; i < 32; i += 2)
                    stream.push_back(u8(std::stoul(value.substr(i, 2), nullptr, 16)));
            } else if (kind == "E") {
                ends.push_back(u32(std::stoul(value)));
            } else {
                writes.push_back(std::stoull(value, nullptr, 16));
            }
        }
        ASSERT_FALSE(ends.empty());
        const u32 total = u32(stream.size() / 16);
        // The stream must finish on a packet end, or the count of ends at the bottom could not
        // come out even.
        ASSERT_EQ(total, ends.back());
        u32 at = 0;
        size_t next = 0;
        while (at < total) {
            const u32 block = std::min<u32>(total - at, 1 + rng() % 9);
            const u32 taken = gifPath3Transfer(stream.data() + 16 * at, block);
            at += taken;
            const bool atEnd = next < ends.size() && ends[next] == at;
            // Checked after each block in both directions: idle at a packet end and busy
            // everywhere else, including between two tags of the same packet.
            ASSERT_EQ(atEnd, gifPathIdle(GifPath3)) << "at quadword " << at;
            if (taken < block) {
                ASSERT_TRUE(atEnd) << "stopped early at " << at;
            }
            if (atEnd) {
                EXPECT_EQ(3u, gifPathStatusOf(GifPath3));
                gifPath3HandBack();
                ++next;
            }
        }
        EXPECT_EQ(ends.size(), next);
        EXPECT_EQ(stream, AllBytes(RingCmd_GifPath3));
        // Comparing in order catches a write that was skipped, repeated or handed over early,
        // which the ring bytes alone would not show.
        EXPECT_EQ(writes, modelWrites);
        TearDown();
    }
    gifRegisterHandlers[0x70] = saved;
}

TEST_F(GifTest, ASignalWhileOneIsUnacknowledgedStallsPath3AfterItsQuadword) {
    SetGs32(GsRegOffset::Csr, 1); // a SIGNAL not yet acknowledged
    const auto stream = Cat({GifTag(5, true, 0, 1, 0xE), AdQword(0x0000FFFF00001234ull, 0x60),
                             AdQword(0x11, 0x3F), AdQword(0x22, 0x3F), AdQword(0x33, 0x3F),
                             AdQword(0x44, 0x3F)});
    std::memcpy(Ram(0x1000), stream.data(), stream.size());
    // The channel registers are filled although the walk is called directly, because the stall
    // itself writes back how far it came: 6 - 2 = 4 quadwords left and MADR at 0x1000 + 2 * 16 =
    // 0x1020.
    Gif().madr = 0x1000;
    Gif().qwc = 6;
    Gif().chcr = Str;
    const u32 taken = gifPath3Transfer(Ram(0x1000), 6);
    EXPECT_EQ(2u, taken);
    EXPECT_TRUE(GsSignalPending);
    // A SIGNAL's data holds the ID in its low word and the mask in its high word, so
    // 0x0000FFFF00001234 splits into 0x1234 and 0xFFFF.
    EXPECT_EQ(0x1234u, GsPendingSignalId);
    EXPECT_EQ(0xFFFFu, GsPendingSignalMask);
    EXPECT_EQ(4u, Gif().qwcCount());
    EXPECT_EQ(0x1020u, Gif().madr);
    // The walk goes nowhere while the signal is held.
    EXPECT_EQ(0u, gifPath3Transfer(Ram(0x1020), 4));
}

TEST_F(GifTest, SignalLabelAndAThirdSignal) {
    SetGs32(GsRegOffset::Imr, 0); // SIGMSK clear
    const auto stream =
        Cat({GifTag(4, true, 0, 1, 0xE), AdQword(0x0000FF00000012ABull, 0x60),
             AdQword(0xFFFFFFFF0000BEEFull, 0x62), AdQword(0x000000FF00000077ull, 0x60),
             AdQword(0x000000FF00000099ull, 0x60)});
    // The first signal is taken at once and raises the GS interrupt; the second is held.
    EXPECT_EQ(4u, gifPath3Transfer(stream.data(), 4));
    EXPECT_TRUE(GsIrq());
    // 0x12AB under the mask 0xFF00 leaves 0x1200; the register was zero before, so nothing else
    // shows through.
    EXPECT_EQ(0x1200u, Gs32(GsRegOffset::Siglblid)); // value AND mask
    EXPECT_EQ(0xBEEFu, Gs32(GsRegOffset::Siglblid + 4));
    EXPECT_TRUE(GsSignalPending);
    EXPECT_EQ(0x77u, GsPendingSignalId);
    // A third one while the second is held is lost.
    GsSignalPending = false;
    // The first signal is still unacknowledged in CSR, so this one is held again instead of being
    // applied. That sets up the slot which the signal after it must not overwrite.
    gifAdRegisterHook(AdQword(0x000000FF00000099ull, 0x60).data());
    EXPECT_EQ(0x99u, GsPendingSignalId);
    gifAdRegisterHook(AdQword(0x000000FF00000055ull, 0x60).data());
    EXPECT_EQ(0x99u, GsPendingSignalId);
}

TEST_F(GifTest, LabelChangesOnlyTheBitsOfItsMask) {
    struct Case {
        u32 old, value, mask, label;
    } cases[] = {
        {0xAAAA5555, 0x12341234, 0x0000FFFF, 0xAAAA1234},
        {0xAAAA5555, 0x12341234, 0xFFFF0000, 0x12345555},
        {0xAAAA5555, 0x12341234, 0, 0xAAAA5555},
        {0, 0xFFFFFFFF, 0x00F000F0, 0x00F000F0},
    };
    // The result is (old & ~mask) | (value & mask). In the first row 0xAAAA0000 is kept and 0x1234
    // comes in, giving 0xAAAA1234.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.old << " " << c.mask);
        // A marker in the signal half, which shares the 64-bit register with the label; a write of
        // the wrong width would destroy it.
        SetGs32(GsRegOffset::Siglblid, 0x600D);
        SetGs32(GsRegOffset::Siglblid + 4, c.old);
        gifAdRegisterHook(AdQword(c.value | (u64(c.mask) << 32), 0x62).data());
        EXPECT_EQ(c.label, Gs32(GsRegOffset::Siglblid + 4));
        EXPECT_EQ(0x600Du, Gs32(GsRegOffset::Siglblid)); // the signal half is left alone
    }
}

TEST_F(GifTest, TrxdirCountsAGsDownload) {
    u32& download = vif1.gsDownloadQwc;
    struct Row {
        u32 xdir, spsm, expect;
        bool message;
    } rows[] = {
        {0, 0, 0, false},   {1, 0, 1024, false}, {1, 1, 768, false}, {1, 2, 512, false},
        {1, 3, 256, false}, {1, 4, 1024, true},  {1, 0x3A, 512, false},
    };
    // The rectangle is 64 x 64 = 4096 pixels. At 4 bytes each that is 16384 bytes or 1024
    // quadwords; the rows with 768, 512 and 256 correspond to 3, 2 and 1 bytes a pixel. SPSM 4
    // logs a message and is counted like 4 bytes.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.spsm);
        download = 0;
        Reg(EeHwAddr::GifStat) = 0;
        CapturedConsole log;
        gifAdRegisterHook(AdQword(u64(r.spsm) << 24, 0x50).data());
        gifAdRegisterHook(AdQword(64 | (u64(64) << 32), 0x52).data());
        // The count is made when TRXDIR is written, from the format and size set by the two writes
        // before it, so those must come first. An XDIR of 1 is the download and also sets OPH.
        gifAdRegisterHook(AdQword(r.xdir, 0x53).data());
        EXPECT_EQ(r.expect, download);
        EXPECT_EQ(r.xdir == 1, (Stat() & GifStatBits::Oph) != 0);
        EXPECT_EQ(r.message, log.Has(L"Illegal format for GS upload: SPSM=004"));
    }
    ClearVif1Fields();
}

TEST_F(GifTest, FinishRaisesTheInterruptOnlyAtAnIdleEnd) {
    const auto stream = Cat({GifTag(2, true, 0, 1, 0xE), AdQword(0, 0x61), AdQword(0, 0x3F)});
    struct Case {
        const char* name;
        u32 blockQw;
        u32 stat;
        u32 imr;
        bool path1Busy;
        bool irq;
    } cases[] = {
        {"whole packet, all idle", 3, 0, 0, false, true},
        {"packet not ended", 2, 0, 0, false, false},
        {"P1Q set", 3, GifStatBits::P1q, 0, false, false},
        {"P2Q set", 3, GifStatBits::P2q, 0, false, false},
        {"FINISHMSK", 3, 0, 1u << 9, false, false},
        {"PATH1 inside a packet", 3, 0, 0, true, false},
    };
    // FINISH sets its CSR bit in each row; what varies is whether the interrupt follows. It does
    // so when the packet has ended, no path is queued or busy, and IMR does not mask it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Reg(EeHwAddr::GifStat) = c.stat;
        SetGs32(GsRegOffset::Imr, c.imr);
        // Loops still to go make PATH1 look as if it were in the middle of a packet, without
        // sending one.
        if (c.path1Busy) gifPaths[GifPath1].nloop = 1;
        gifPath3Transfer(stream.data(), c.blockQw);
        EXPECT_TRUE(Gs32(GsRegOffset::Csr) & 2);
        EXPECT_EQ(c.irq, GsIrq());
        TearDown();
    }
}

TEST_F(GifTest, GifCtrlResetClearsTheRegistersButNotThePaths) {
    GuestWrite32(EeHwAddr::GifMode, 5);
    Reg(EeHwAddr::GifStat) |= GifStatBits::P1q | (3u << GifStatBits::ApathShift);
    gifPaths[GifPath3].nloop = 7;
    const auto p = Cat({GifTag(1, true, 2, 0, 0), Data(1, 1)});
    // With PATH3 shown as the active path, the PATH1 packet appended next stays in the queue
    // instead of being flushed, so there is something the reset could wrongly lose.
    Reg(EeHwAddr::GifStat) |= 3u << GifStatBits::ApathShift;
    ASSERT_TRUE(gifPath1Append(p.data(), 2));
    GuestWrite32(EeHwAddr::GifCtrl, 9); // RST and PSE
    EXPECT_EQ(0u, Reg(EeHwAddr::GifMode));
    // The written 9 holds RST (bit 0) and PSE (bit 3). The reset clears P1Q and APATH, while the
    // pause asked for in the same write takes effect.
    EXPECT_EQ(GifStatBits::Pse, Stat());
    // A transfer that was under way must be able to go on after the reset, so its loop count and
    // the two queued units survive.
    EXPECT_EQ(7u, gifPaths[GifPath3].nloop);
    EXPECT_EQ(2u, Path1Queue.writeIndex);
}

// ---- arbitration ----

TEST_F(GifTest, Path3ArbitrationTable) {
    u32& vifCmd = vif1.cmd;
    struct Row {
        u32 status;
        bool imt, p1q, p2q;
        u32 apath;
        bool vgw, directHl, go;
    } rows[] = {
        {5, false, false, false, 0, false, false, true},
        {5, false, true, false, 0, false, false, false},
        {5, false, false, true, 0, false, false, false},
        {5, false, false, false, 1, false, false, false},
        {5, false, false, false, 2, false, false, false},
        {5, false, false, false, 0, true, false, false},
        {5, false, false, true, 0, false, true, false}, // DIRECTHL only helps inside a packet
        {0, false, false, false, 0, true, false, true},
        {0, false, false, true, 0, false, false, false},
        {0, false, false, true, 0, false, true, true},
        {0, false, false, false, 2, false, true, true},
        {0, false, true, false, 0, false, true, false},
        {1, true, false, false, 1, false, false, false},
        {1, false, false, false, 1, false, false, true}, // image data not interruptible
        {2, false, true, true, 1, true, false, true},
        {3, false, true, true, 2, true, false, true},
    };
    // Status 5 is a path at rest, which any other claim on the GIF holds back. Status 0 is inside
    // a packet, where DIRECTHL gives way to PATH3 but PATH1 does not. Status 1 is image data,
    // refused for an active PATH1 when IMT is set and let through when it is not. In the rows with
    // 2 and 3 the claims make no difference.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "status " << r.status << " apath " << r.apath
                                        << " p1q " << r.p1q << " p2q " << r.p2q);
        // A refusal schedules the GIF event, so events left by the row before are cleared first.
        eeRegs.interrupt = 0;
        gifSetPathStatus(GifPath3, r.status);
        Reg(EeHwAddr::GifMode) = r.imt ? GifStatBits::Imt : 0;
        // IP3 starts as the opposite of what the row expects, so the check below passes only if
        // the call really changes the bit.
        Reg(EeHwAddr::GifStat) = (r.p1q ? GifStatBits::P1q : 0) | (r.p2q ? GifStatBits::P2q : 0) |
                                 (r.apath << GifStatBits::ApathShift) | (r.go ? GifStatBits::Ip3 : 0);
        Reg(EeHwAddr::Vif1Stat) = r.vgw ? 8 : 0;
        vifCmd = r.directHl ? 0x51 : 0x50;
        EXPECT_EQ(r.go, gifPath3CanTransfer());
        EXPECT_EQ(!r.go, (Stat() & GifStatBits::Ip3) != 0);
        EXPECT_EQ(!r.go, Pending(EeEventGif));
        if (!r.go) {
            // A refused transfer is tried again after 16 cycles.
            EXPECT_EQ(16, Delay(EeEventGif));
        }
    }
    ClearVif1Fields();
}

// ---- PATH1 ----

TEST_F(GifTest, Path1QueueFlushesWholePacketsAndDropsUnendedOnes) {
    const auto good = Cat({GifTag(2, true, 2, 0, 0), Data(2, 1)});
    struct Case {
        const char* name;
        u32 units;
        bool dropped;
    } cases[] = {{"a whole packet", 3, false}, {"10 QW of no end", 10, true},
                 {"1023 QW of no end", 1023, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The tag promises 5000 quadwords but only c.units - 1 follow, so the flush runs out of
        // queued data inside the packet.
        std::vector<u8> data = c.dropped ? Cat({GifTag(5000, true, 2, 0, 0), Data(c.units - 1, 2)})
                                         : good;
        ASSERT_TRUE(gifPath1Append(data.data(), c.units));
        CapturedConsole log;
        gifPath1Flush();
        const auto packets = Packets();
        // A dropped packet still leaves one ring packet, but with no bytes in it.
        ASSERT_EQ(1u, packets.size());
        EXPECT_EQ(u32(RingCmd_GifPath1), packets[0].command);
        EXPECT_EQ(c.dropped ? std::vector<u8>{} : good, packets[0].bytes);
        EXPECT_EQ(c.dropped, log.Has(L"GIFTAG error, size exceeded VU memory size"));
        EXPECT_TRUE(gifPathIdle(GifPath1));
        EXPECT_EQ(5u, gifPathStatusOf(GifPath1));
        EXPECT_EQ(0u, Stat() & (GifStatBits::P1q | GifStatBits::Apath | GifStatBits::Oph));
        EXPECT_EQ(0u, Path1Queue.writeIndex);
        TearDown();
    }
}

TEST_F(GifTest, AFullPath1QueueDropsThePacketThatCannotFit) {
    // PATH3 holds the GIF, so the flush cannot empty the queue.
    Reg(EeHwAddr::GifStat) = 3u << GifStatBits::ApathShift;
    const auto packet = Cat({GifTag(1023, true, 2, 0, 0), Data(1023, 3)});
    // Each append is a whole packet of 1 + 1023 quadwords, so the queue is filled to the last unit
    // with nothing left over.
    for (u32 i = 0; i < Path1QueueUnits / 1024; ++i)
        ASSERT_TRUE(gifPath1Append(packet.data(), 1024));
    CapturedConsole log;
    EXPECT_FALSE(gifPath1Append(packet.data(), 1024));
    EXPECT_TRUE(log.Has(L"PATH1 queue full"));
    // The refused packet leaves the write index alone: it is dropped as a whole, not cut to the
    // space that was left.
    EXPECT_EQ(Path1QueueUnits, Path1Queue.writeIndex);
    EXPECT_TRUE(Stat() & GifStatBits::P1q);
    // Once the GIF is free the queue drains whole.
    Reg(EeHwAddr::GifStat) = 0;
    gifPath1Flush();
    // Four packets of 1024 quadwords had fitted, and all of them come out; the fifth is absent.
    EXPECT_EQ(4 * packet.size(), AllBytes(RingCmd_GifPath1).size());
    EXPECT_EQ(0u, Path1Queue.writeIndex);
}

TEST_F(GifTest, ASignalStallKeepsPath1QueuedUntilTheAcknowledge) {
    SetGs32(GsRegOffset::Csr, 1);
    const auto first = Cat({GifTag(2, true, 0, 1, 0xE), AdQword(0x0000FFFF00000001ull, 0x60),
                            AdQword(0x1, 0x3F)});
    const auto second = Cat({GifTag(1, true, 2, 0, 0), Data(1, 4)});
    ASSERT_TRUE(gifPath1Append(first.data(), 3));
    ASSERT_TRUE(gifPath1Append(second.data(), 2));
    gifPath1Flush();
    EXPECT_TRUE(GsSignalPending);
    EXPECT_TRUE(Stat() & GifStatBits::P1q);
    // The queue is read up to and including the SIGNAL: the tag and one A+D quadword. The rest of
    // the first packet and the whole second one wait.
    EXPECT_EQ(2u, Path1Queue.readIndex);
    // The guest acknowledges: the held signal is applied and PATH1 goes on.
    GsSignalPending = false;
    // The flush resumes at unit 2, inside the first packet, so the loop count kept from before the
    // stall must still be valid. A fresh start would read A+D data as a tag.
    gifPath1Flush();
    EXPECT_FALSE(Stat() & GifStatBits::P1q);
    EXPECT_EQ(Cat({first, second}), AllBytes(RingCmd_GifPath1));
    EXPECT_EQ(0u, Path1Queue.writeIndex);
}

TEST_F(GifTest, Vu1XgkickReachesTheRingAsOnePath1Packet) {
    // Seven quadwords in two tags, the first without EOP, so the packet goes on past the wrap.
    // 0x3FC0 is quadword 1020, which leaves 4 before the end of VU1 memory and 3 from address 0.
    const auto packet = Cat({GifTag(1, false, 0, 2, 0xE1), Data(1, 5), AdQword(7, 0x3F),
                             GifTag(3, true, 2, 0, 0), Data(3, 6)});
    u8* mem = vuRegs[1].DataMem;
    std::memcpy(mem + 0x3FC0, packet.data(), 64); // four quadwords at the end, then wrap
    std::memcpy(mem, packet.data() + 64, packet.size() - 64);
    vu1XgkickTransfer(0x3FC0);
    const auto packets = Packets();
    ASSERT_EQ(1u, packets.size());
    EXPECT_EQ(u32(RingCmd_GifPath1), packets[0].command);
    EXPECT_EQ(packet, packets[0].bytes);
    EXPECT_EQ(5u, gifPathStatusOf(GifPath1));
}

// XGKICK's start, size and wrap: the start is masked to VU1 memory; a packet that runs past
// the end wraps to address 0 once, for at most 1023 quadwords; one that finds no end there
// (or starts at quadword 0 or 1 and reaches the end) is dropped whole with a warning.
// Zeroed memory reads as empty tags without EOP, which never end a packet.
TEST_F(GifTest, XgkickStartSizeAndWrapRules) {
    struct Case {
        const char* name;
        u32 start; // the byte address handed to the kick
        u32 nloop; // data quadwords of the IMAGE tag at the start; ~0u: no tag, no end
        const wchar_t* warning;
    } cases[] = {
        {"seven units from 0", 0, 6, nullptr},
        {"from 1020 on past the end: 4, then 6 from 0", 0x3FC0, 9, nullptr},
        {"from 1020 never ending: 1023 in all", 0x3FC0, ~0u,
         L"GIFTAG error, size exceeded VU memory size 3ff"},
        {"from 0 never ending: no wrap", 0, ~0u, L"GIFTAG error, size exceeded VU memory size 400"},
        {"from 1 never ending: no wrap", 0x10, ~0u,
         L"GIFTAG error, size exceeded VU memory size 3ff"},
        {"address bits above the memory are dropped", 0x7FC0, 0, nullptr},
        {"a packet of 1023 quadwords from 1 fits", 0x10, 1022, nullptr},
    };
    const u32 memQw = 1024;
    // With 1022 data quadwords from quadword 1 the packet is 1023 long and ends exactly on the
    // last one, so no wrap is needed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        u8* mem = vuRegs[1].DataMem;
        std::memset(mem, 0, 16 * memQw);
        // The same masking the kick is expected to do: 0x7FC0 / 16 = 2044, and 2044 % 1024 = 1020.
        const u32 first = (c.start / 16) % memQw;
        std::vector<u8> packet;
        if (c.nloop != ~0u) {
            packet = Cat({GifTag(c.nloop, true, 2, 0, 0), Data(c.nloop, 3)});
            for (u32 q = 0; q < packet.size() / 16; ++q)
                std::memcpy(mem + 16 * ((first + q) % memQw), &packet[16 * q], 16);
        }
        CapturedConsole console;
        vu1XgkickTransfer(c.start);
        // For the rows without an end the packet is empty, so this also checks that not a single
        // byte of the dropped data reaches the ring.
        EXPECT_EQ(packet, AllBytes(RingCmd_GifPath1));
        EXPECT_TRUE(gifPathIdle(GifPath1));
        if (c.warning) {
            EXPECT_EQ(console.Lines().size(), 1u);
            EXPECT_TRUE(console.Contains(c.warning));
        } else {
            EXPECT_TRUE(console.Lines().empty());
        }
        TearDown();
    }
}

// XGKICK's packet shapes: what reaches the ring, and that PATH1 hands the GIF back at the
// end (OPH and APATH cleared) so a PATH3 transfer is not refused afterwards.
TEST_F(GifTest, XgkickPacketsOnTheRingLeavePath3Free) {
    u32& download = vif1.gsDownloadQwc;
    struct Row {
        const char* name;
        std::vector<u8> packet;
        u32 download;
        bool finishIrq;
    } rows[] = {
        {"7 units", Cat({GifTag(6, true, 2, 0, 0), Data(6, 1)}), 0, false},
        {"NLOOP 0 without EOP, then IMAGE",
         Cat({GifTag(0, false, 0, 1, 0xE), GifTag(2, true, 2, 0, 0), Data(2, 2)}), 0, false},
        {"NREG 0 is sixteen registers", Cat({GifTag(1, true, 0, 0, 0x1), Data(16, 3)}), 0, false},
        {"SPSM 0x13, 64 x 32 downloads 128",
         Cat({GifTag(3, true, 0, 1, 0xE), AdQword(u64(0x13) << 24, 0x50),
              AdQword(64 | (u64(32) << 32), 0x52), AdQword(1, 0x53)}),
         128, false},
        {"FINISH raises INTC 0", Cat({GifTag(1, true, 0, 1, 0xE), AdQword(0, 0x61)}), 0, true},
    };
    const auto path3 = Cat({GifTag(1, true, 2, 0, 0), Data(1, 8)});
    // The SPSM 0x13 row covers 64 x 32 = 2048 pixels of one byte, which is 2048 / 16 = 128
    // quadwords.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        download = 0;
        u8* mem = vuRegs[1].DataMem;
        const auto trailer = Data(2, 9); // must stay in VU memory
        std::memcpy(mem + 0x100, r.packet.data(), r.packet.size());
        std::memcpy(mem + 0x100 + r.packet.size(), trailer.data(), trailer.size());

        vu1XgkickTransfer(0x100);
        auto packets = Packets();
        ASSERT_EQ(1u, packets.size());
        EXPECT_EQ(u32(RingCmd_GifPath1), packets[0].command);
        EXPECT_EQ(r.packet, packets[0].bytes);
        EXPECT_EQ(r.download, download);
        EXPECT_EQ(r.finishIrq, GsIrq());
        EXPECT_TRUE(gifPathIdle(GifPath1));
        EXPECT_EQ(5u, gifPathStatusOf(GifPath1));
        EXPECT_EQ(0u, Stat() & (GifStatBits::Oph | GifStatBits::Apath));

        // If PATH1 had kept OPH or APATH after its last quadword, this would refuse and PATH3
        // would wait for a path that has nothing more to send.
        EXPECT_TRUE(gifPath3CanTransfer());
        EXPECT_EQ(2u, gifPath3Transfer(path3.data(), 2));
        packets = Packets();
        ASSERT_EQ(2u, packets.size());
        EXPECT_EQ(path3, packets[1].bytes);
        // The download count lives in VIF1's state, which the row filled through TRXDIR; it is
        // cleared so that it does not leak into later tests.
        ClearVif1Fields();
        TearDown();
    }
}

// A SIGNAL held while one is unacknowledged stops the kick inside its packet; the next
// kick, after the acknowledge, starts with that packet's data, not with a tag.
TEST_F(GifTest, XgkickStalledBySignalContinuesAtTheNextKick) {
    SetGs32(GsRegOffset::Csr, 1); // a SIGNAL not yet acknowledged
    // The tag announces 3 A+D quadwords but only the SIGNAL follows it here; the other two lie at
    // 0x400, where the second kick starts.
    const auto head = Cat({GifTag(3, true, 0, 1, 0xE), AdQword(0x0000FFFF00001234ull, 0x60)});
    const auto rest = Cat({AdQword(0x11, 0x3F), AdQword(0x22, 0x3F)});
    u8* mem = vuRegs[1].DataMem;
    std::memcpy(mem + 0x200, head.data(), head.size());
    std::memcpy(mem + 0x400, rest.data(), rest.size());
    const auto trailer = GifTag(5, true, 2, 0, 0); // read as a tag only if the rest were lost
    std::memcpy(mem + 0x400 + rest.size(), trailer.data(), trailer.size());

    vu1XgkickTransfer(0x200);
    EXPECT_TRUE(GsSignalPending);
    EXPECT_FALSE(gifPathIdle(GifPath1));
    EXPECT_EQ(1u, (Stat() & GifStatBits::Apath) >> GifStatBits::ApathShift);
    EXPECT_FALSE(gifPath3CanTransfer()); // PATH1 still owns the GIF

    GsSignalPending = false; // the acknowledge
    SetGs32(GsRegOffset::Csr, 0);
    vu1XgkickTransfer(0x400);
    const auto packets = Packets();
    // One GIF packet becomes two ring packets, one for each kick, since the stall ended the first
    // one early.
    ASSERT_EQ(2u, packets.size());
    EXPECT_EQ(head, packets[0].bytes);
    EXPECT_EQ(rest, packets[1].bytes);
    EXPECT_TRUE(gifPathIdle(GifPath1));
    EXPECT_EQ(0u, Stat() & (GifStatBits::Oph | GifStatBits::Apath));
    EXPECT_TRUE(gifPath3CanTransfer());
}

// ---- the GIF DMA channel ----

class GifDmaTest : public GifTest {
protected:
    // Runs event 2 and 11 until the channel ends; returns the delays seen.
    std::vector<s32> RunChannel(int limit = 50) {
        // Each delay is read before its event runs, because running it may schedule the next one.
        // The limit keeps a chain that does not end from hanging the test.
        std::vector<s32> delays;
        for (int i = 0; i < limit && (Pending(EeEventGif) || Pending(EeEventGifMfifo)); ++i) {
            const u32 bit = Pending(EeEventGif) ? EeEventGif : EeEventGifMfifo;
            delays.push_back(Delay(bit));
            RunDue(bit);
        }
        return delays;
    }
    // Bit 2 of DMAC_STAT is channel 2's completion flag. The channel counts as ended when that
    // flag is set and STR is clear; a bus error leaves STR set and so does not count.
    static bool Ended() { return (Reg(EeHwAddr::DmacStat) & 4) && !Gif().str(); }
};

TEST_F(GifDmaTest, NormalModeMovesTheBlockAndEnds) {
    ControllerOn();
    const auto stream = Cat({GifTag(4, true, 2, 0, 0), Data(4, 1)});
    std::memcpy(Ram(0x2000), stream.data(), stream.size());
    Gif().madr = 0x2000;
    Gif().qwc = 5;
    GuestWrite32(GifChcr, Str);
    // The block went out with the start, and its time is then waited for: 5 quadwords at 2 cycles
    // each make 10.
    EXPECT_EQ(std::vector<s32>{10}, RunChannel());
    EXPECT_TRUE(Ended());
    EXPECT_EQ(stream, AllBytes(RingCmd_GifPath3));
    EXPECT_EQ(0x2050u, Gif().madr);
    EXPECT_EQ(0u, Stat() & GifStatBits::Fqc);
    // The two top bits looked at here are the FIFO field of CSR, and 1 means empty.
    EXPECT_EQ(0x4000u, Gs32(GsRegOffset::Csr) & 0xC000);
}

TEST_F(GifDmaTest, NormalModeWithQwcZeroEndsAtTheStart) {
    ControllerOn();
    Gif().qwc = 0;
    GuestWrite32(GifChcr, Str);
    // The channel ends inside the register write itself, so there is no event to step through.
    EXPECT_TRUE(Ended());
    EXPECT_FALSE(Pending(EeEventGif));
    EXPECT_TRUE(Packets().empty());
}

TEST_F(GifDmaTest, ChainMovesEachBlockAndEndsAfterTheEndTag) {
    ControllerOn();
    const auto a = Cat({GifTag(1, true, 2, 0, 0), Data(1, 1)});
    const auto b = Cat({GifTag(2, true, 2, 0, 0), Data(2, 2)});
    Tag(Ram(0x3000), 2, DmaTagCnt, 0);
    std::memcpy(Ram(0x3010), a.data(), a.size());
    Tag(Ram(0x3030), 3, DmaTagRef, 0x4000);
    std::memcpy(Ram(0x4000), b.data(), b.size());
    Tag(Ram(0x3040), 0, DmaTagEnd, 0);
    Gif().tadr = 0x3000;
    Gif().qwc = 0;
    GuestWrite32(GifChcr, Chain | Str);
    // tag + 2 QW, tag + 3 QW, the end tag.
    EXPECT_EQ((std::vector<s32>{6, 8, 2}), RunChannel());
    EXPECT_TRUE(Ended());
    EXPECT_EQ(Cat({a, b}), AllBytes(RingCmd_GifPath3));
}

TEST_F(GifDmaTest, AThirdNestedCallOverflowsMovesItsBlockAndEndsOnItsTag) {
    ControllerOn();
    const auto a = Cat({GifTag(1, true, 2, 0, 0), Data(1, 1)});
    const auto b = Cat({GifTag(1, true, 2, 0, 0), Data(1, 2)});
    const auto c = Cat({GifTag(1, true, 2, 0, 0), Data(1, 3)});
    // A call tag moves the block that follows it and then jumps to its address, saving the place
    // after the block: 0x3000 + 16 + 2 * 16 = 0x3030. There are two slots for such addresses, so
    // the third call finds none free.
    Tag(Ram(0x3000), 2, DmaTagCall, 0x4000);
    std::memcpy(Ram(0x3010), a.data(), a.size());
    Tag(Ram(0x4000), 2, DmaTagCall, 0x5000);
    std::memcpy(Ram(0x4010), b.data(), b.size());
    Tag(Ram(0x5000), 2, DmaTagCall, 0x6000);
    std::memcpy(Ram(0x5010), c.data(), c.size());
    Tag(Ram(0x6000), 2, DmaTagEnd, 0); // never reached
    std::memcpy(Ram(0x6010), a.data(), a.size());
    Gif().tadr = 0x3000;
    Gif().qwc = 0;
    CapturedConsole log;
    GuestWrite32(GifChcr, Chain | Str);
    RunChannel();
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(log.Contains(L"Call Stack Overflow (report if it fixes/breaks anything)"));
    EXPECT_EQ(Cat({a, b, c}), AllBytes(RingCmd_GifPath3));
    EXPECT_EQ(0x5000u, Gif().tadr); // on the overflowing tag
    // Both saved addresses and the depth of 2 are unchanged, so the overflowing call has pushed
    // nothing.
    EXPECT_EQ(2u, Gif().asp());
    EXPECT_EQ(0x3030u, Gif().asr0);
    EXPECT_EQ(0x4030u, Gif().asr1);
}

// A chain of next tags of QWC 0 that loops for ever: each event test reads one tag and
// returns with the channel running and its event scheduled again.
TEST_F(GifDmaTest, AChainLoopingOnEmptyNextTagsReturnsFromEveryEventTest) {
    for (u32 other : {0x3000u, 0x3100u}) {
        SCOPED_TRACE(other == 0x3000 ? "next naming itself" : "two next tags naming each other");
        SetUp();
        ControllerOn();
        Tag(Ram(0x3000), 0, DmaTagNext, other);
        if (other != 0x3000) Tag(Ram(other), 0, DmaTagNext, 0x3000);
        Gif().tadr = 0x3000;
        Gif().qwc = 0;
        GuestWrite32(GifChcr, Chain | Str);
        // Eight steps, each the 2 cycles of a lone tag. If a single event followed the chain until
        // it found data, it would not return here.
        EXPECT_EQ(std::vector<s32>(8, 2), RunChannel(8));
        EXPECT_TRUE(Gif().str());
        EXPECT_TRUE(Pending(EeEventGif));
        EXPECT_TRUE(Gif().tadr == 0x3000 || Gif().tadr == other);
        EXPECT_FALSE(Ended());
        EXPECT_TRUE(Packets().empty());
    }
}

TEST_F(GifDmaTest, StallsOnlyWhenTheRefsBlockEndsBeyondStadr) {
    // Makes GIF the channel whose refs tags are held back by STADR.
    const u32 std2 = DmacStallGif << DmacCtrlBits::StdShift;
    for (u32 stadr : {0x4030u, 0x4020u}) {
        SCOPED_TRACE(stadr);
        SetUp();
        Reg(EeHwAddr::DmacCtrl) = DmacCtrlBits::Dmae | std2;
        Reg(EeHwAddr::DmacStadr) = stadr;
        const auto b = Cat({GifTag(2, true, 2, 0, 0), Data(2, 2)});
        Tag(Ram(0x3000), 3, DmaTagRefs, 0x4000);
        std::memcpy(Ram(0x4000), b.data(), b.size());
        Tag(Ram(0x3010), 0, DmaTagEnd, 0);
        Gif().tadr = 0x3000;
        GuestWrite32(GifChcr, Chain | Str);
        // The block runs from 0x4000 for 3 quadwords and so ends at 0x4030. An STADR equal to that
        // end lets it through; 0x4020 does not.
        const bool stalls = stadr < 0x4030;
        EXPECT_EQ(stalls, (Reg(EeHwAddr::DmacStat) & DmacStatBits::Sis) != 0);
        if (stalls) {
            // TADR stays on the refs tag and QWC at 0, so the same tag is read again on each try
            // and the block is not lost.
            EXPECT_EQ(0x3000u, Gif().tadr);
            EXPECT_EQ(0u, Gif().qwcCount());
            RunDue(EeEventGif);
            EXPECT_EQ(4, Delay(EeEventGif)); // polls while the block's start lies beyond
            // Moving STADR to the block's end releases the channel; the next event then reads the
            // tag and sends the data.
            Reg(EeHwAddr::DmacStadr) = 0x4030;
        }
        RunChannel();
        EXPECT_TRUE(Ended());
        EXPECT_EQ(b, AllBytes(RingCmd_GifPath3));
        TearDown();
    }
}

TEST_F(GifDmaTest, ABadDataAddressSkipsTheBlockAndResetsPath3) {
    for (bool plugin : {false, true}) {
        SCOPED_TRACE(plugin);
        SetUp();
        GSgifSoftReset = plugin ? RingTestGifSoftReset : nullptr;
        ControllerOn();
        // Puts PATH3 in the middle of a packet, so the idle state checked below can come only from
        // the reset.
        gifPaths[GifPath3].nloop = 3;
        gifSetPathStatus(GifPath3, 1);
        Gif().madr = 0x10004000;
        Gif().qwc = 4;
        CapturedConsole log;
        GuestWrite32(GifChcr, Str);
        EXPECT_TRUE(log.Has(L"Hackfix - NULL GIFchain"));
        EXPECT_TRUE(log.Has(L"*ORLIX*: DMA error: 10004000"));
        // MADR moves on by 4 * 16 = 0x40 as if the block had been sent, so the channel can finish
        // and does not meet the bad address again.
        EXPECT_EQ(0x10004040u, Gif().madr);
        EXPECT_TRUE(gifPathIdle(GifPath3));
        EXPECT_EQ(5u, gifPathStatusOf(GifPath3));
        const auto packets = Packets();
        // The plugin is told to reset only when it has the export; otherwise the ring stays empty,
        // and the block's data is absent in both cases.
        EXPECT_EQ(plugin ? 1u : 0u, packets.size());
        if (plugin) {
            EXPECT_EQ(u32(RingCmd_SoftReset), packets[0].command);
        }
        EXPECT_TRUE(Pending(EeEventGif));
        RunChannel();
        EXPECT_TRUE(Ended());
        TearDown();
    }
}

TEST_F(GifDmaTest, ABadTagAddressReportsOnceSetsBeisAndLeavesTheChannelStarted) {
    ControllerOn();
    const auto a = Cat({GifTag(1, true, 2, 0, 0), Data(1, 1)});
    Tag(Ram(0x3000), 2, DmaTagCnt, 0);
    std::memcpy(Ram(0x3010), a.data(), a.size());
    Tag(Ram(0x3030), 0, DmaTagNext, 0x1FFF0000);
    Gif().tadr = 0x3000;
    Gif().qwc = 0;
    CapturedConsole log;
    GuestWrite32(GifChcr, Chain | Str);
    RunChannel();
    // The whole log is compared, so a second report from a later event would fail the test.
    EXPECT_EQ((std::vector<wxString>{L"*ORLIX*: DMA error: 1fff0000", L"Gif BUSERR"}), log.Lines());
    EXPECT_TRUE(Reg(EeHwAddr::DmacStat) & DmacStatBits::Beis);
    // The channel stays started with no event pending: nothing more happens by itself, and the
    // error is visible to the guest through BEIS.
    EXPECT_TRUE(Gif().str());
    EXPECT_FALSE(Pending(EeEventGif));
    EXPECT_EQ(a, AllBytes(RingCmd_GifPath3));
}

TEST_F(GifDmaTest, DelaysOfTheWaits) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas can take no captures and work on the global
        // machine state. It runs after the common set-up and may override it.
        void (*arrange)();
        s32 delay;
    } cases[] = {
        {"signal held: 128", [] { GsSignalPending = true; }, 128},
        {"controller off: 64", [] { Reg(EeHwAddr::DmacCtrl) = 0; }, 64},
        {"paused: 16", [] { Reg(EeHwAddr::GifCtrl) = 8; }, 16},
        {"masked at a boundary, QWC 0: 4",
         [] {
             // Bit 0 of GIF_MODE masks PATH3. With QWC 0 in chain mode the mask is met between two
             // packets, before a block has been fetched.
             Reg(EeHwAddr::GifMode) = 1;
             Gif().qwc = 0;
             Gif().chcr |= Chain;
             Tag(Ram(0x3000), 0, DmaTagCnt, 0);
             Gif().tadr = 0x3000;
         },
         4},
        {"refused by PATH1: 16", [] { Reg(EeHwAddr::GifStat) |= 1u << GifStatBits::ApathShift; },
         16},
        {"moved 3 QW: 2n", [] {}, 6},
    };
    for (bool hack : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (hack ? " (timing hack)" : ""));
            SetUp();
            EmuConfig.Gamefixes.EETimingHack = hack;
            const auto s = Cat({GifTag(2, true, 2, 0, 0), Data(2, 1)});
            std::memcpy(Ram(0x2000), s.data(), s.size());
            Gif().madr = 0x2000;
            Gif().qwc = 3;
            // STR is set directly rather than by a guest write, so the channel does not start on
            // its own and the single call to gifDmaEvent below is what gets measured.
            Gif().chcr = Str;
            ControllerOn();
            c.arrange();
            eeRegs.interrupt = 0;
            gifDmaEvent();
            ASSERT_TRUE(Pending(EeEventGif));
            // The timing hack replaces each of these waits, short or long, with 8 cycles.
            EXPECT_EQ(hack ? 8 : c.delay, Delay(EeEventGif));
            TearDown();
        }
    }
}

TEST_F(GifDmaTest, Path3MaskParksAtAPacketBoundaryAndTheUnmaskRestarts) {
    ControllerOn();
    u8& request = vifPath3MaskRequest;
    // 0x11 asks for the mask to be set and 0x10, further down, for it to be lifted. Nothing
    // changes until gifApplyPath3Mask acts on the request, which it then clears to 0.
    request = 0x11;
    gifApplyPath3Mask();
    EXPECT_EQ(1u, Reg(EeHwAddr::Vif1Path3Mask));
    EXPECT_TRUE(Stat() & GifStatBits::M3p);
    const auto s = Cat({GifTag(2, true, 2, 0, 0), Data(2, 1)});
    std::memcpy(Ram(0x2000), s.data(), s.size());
    Gif().madr = 0x2000;
    Gif().qwc = 3;
    GuestWrite32(GifChcr, Str);
    EXPECT_TRUE(Stat() & GifStatBits::P3q);
    // A masked block is parked without an event, so the channel does not poll; it depends on the
    // unmask to go on.
    EXPECT_FALSE(Pending(EeEventGif));
    EXPECT_TRUE(Packets().empty());
    request = 0x10;
    gifApplyPath3Mask();
    EXPECT_EQ(0u, request);
    // The data is in the ring before any event has run: lifting the mask moves the parked block
    // itself, and the event afterwards only closes the channel.
    EXPECT_EQ(s, AllBytes(RingCmd_GifPath3));
    RunChannel();
    EXPECT_TRUE(Ended());
    ClearVif1Fields();
}

// A VIF1 reset written by the guest lifts the mask it held over PATH3: a parked block goes
// out at once, and a chain already at its end is closed then and there.
TEST_F(GifDmaTest, AVif1ResetLiftsTheMaskAndTheChannelGoesOnOrEnds) {
    const auto s = Cat({GifTag(2, true, 2, 0, 0), Data(2, 1)});
    for (bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd ? "chain at its end" : "block parked");
        SetUp();
        ControllerOn();
        u8& request = vifPath3MaskRequest;
        request = 0x11;
        gifApplyPath3Mask();
        if (atEnd) {
            Tag(Ram(0x3000), 0, DmaTagEnd, 0);
            Gif().tadr = 0x3000;
            Gif().qwc = 0;
            GuestWrite32(GifChcr, Chain | Str);
        } else {
            std::memcpy(Ram(0x2000), s.data(), s.size());
            Gif().madr = 0x2000;
            Gif().qwc = 3;
            GuestWrite32(GifChcr, Str);
        }
        ASSERT_TRUE(Gif().str());
        ASSERT_TRUE(Packets().empty());
        // Gives the FIFO count a value, so that closing the channel has something to clear.
        Reg(EeHwAddr::GifStat) |= GifStatBits::Fqc;
        // Events left from the start are dropped, so what follows can be put down to the reset
        // alone.
        eeRegs.interrupt = 0;

        GuestWrite32(EeHwAddr::Vif1Fbrst, 1);
        EXPECT_EQ(0u, Reg(EeHwAddr::Vif1Path3Mask));
        if (atEnd) {
            // No block is left to move, so the channel ends within the register write and needs no
            // further event.
            EXPECT_TRUE(Ended());
            EXPECT_EQ(0u, Stat() & GifStatBits::Fqc);
            EXPECT_EQ(0x4000u, Gs32(GsRegOffset::Csr) & 0xC000);
            EXPECT_FALSE(Pending(EeEventGif));
        } else {
            EXPECT_EQ(s, AllBytes(RingCmd_GifPath3));
            RunChannel();
            EXPECT_TRUE(Ended());
        }
        ClearVif1Fields();
        TearDown();
    }
}

// ---- MFIFO ----

class GifMfifoTest : public GifDmaTest {
protected:
    // The base is aligned to the size, and RBSR takes the size as a mask in quadword steps: 0x1000
    // - 16 = 0xFF0. Addresses in the ring wrap by that mask.
    static const u32 RingBase = 0x100000, RingSize = 0x1000;
    void SetUpRing() {
        Reg(EeHwAddr::DmacCtrl) = DmacCtrlBits::Dmae | (DmacMfifoGif << DmacCtrlBits::MfdShift);
        Reg(EeHwAddr::DmacRbor) = RingBase;
        Reg(EeHwAddr::DmacRbsr) = RingSize - 16;
    }
    // SPR0 has written up to `end`.
    static void ProducerAt(u32 end) { Spr0().madr = end; }
};

TEST_F(GifMfifoTest, AnEmptyRingWaitsForSpr0) {
    SetUpRing();
    ProducerAt(RingBase);
    Gif().tadr = RingBase;
    Reg(EeHwAddr::GifStat) = 0;
    GuestWrite32(GifChcr, Chain | Str);
    ASSERT_TRUE(Pending(EeEventGifMfifo));
    EXPECT_EQ(4, Delay(EeEventGifMfifo));
    RunDue(EeEventGifMfifo);
    EXPECT_TRUE(Reg(EeHwAddr::DmacStat) & DmacStatBits::Meis);
    EXPECT_EQ(0u, Stat() & GifStatBits::Fqc);
    // Once the ring is found empty the channel stops polling. It stays started until SPR0 has
    // written more and gifMfifoStep schedules it again.
    EXPECT_FALSE(Pending(EeEventGifMfifo));

    // SPR0 writes a cnt tag and its packet, then an end tag.
    const auto s = Cat({GifTag(2, true, 2, 0, 0), Data(2, 1)});
    Tag(Ram(RingBase), 3, DmaTagCnt, 0);
    std::memcpy(Ram(RingBase + 16), s.data(), s.size());
    Tag(Ram(RingBase + 64), 0, DmaTagEnd, 0);
    // The tag and 3 quadwords fill 64 bytes and the end tag another 16, so SPR0 stands at 80
    // bytes, the 5 quadwords passed to the step below.
    ProducerAt(RingBase + 80);
    gifMfifoStep(5);
    ASSERT_TRUE(Pending(EeEventGifMfifo));
    EXPECT_EQ(4, Delay(EeEventGifMfifo));
    RunChannel();
    EXPECT_TRUE(Ended());
    EXPECT_EQ(s, AllBytes(RingCmd_GifPath3));
}

TEST_F(GifMfifoTest, AWrappingBlockIsTwoWalksInOnePacket) {
    SetUpRing();
    const auto s = Cat({GifTag(5, true, 2, 0, 0), Data(5, 1)});
    // The tag is at 0x100FD0, so of its 6 quadwords two lie at 0x100FE0 and four continue at the
    // ring's base. The end tag comes right after them, at base + 64.
    const u32 tagAt = RingBase + RingSize - 48; // tag, then two quadwords before the end
    Tag(Ram(tagAt), 6, DmaTagCnt, 0);
    std::memcpy(Ram(tagAt + 16), s.data(), 32);
    std::memcpy(Ram(RingBase), s.data() + 32, s.size() - 32);
    Tag(Ram(RingBase + 64), 0, DmaTagEnd, 0);
    ProducerAt(RingBase + 80);
    Gif().tadr = tagAt;
    GuestWrite32(GifChcr, Chain | Str);
    RunChannel();
    EXPECT_TRUE(Ended());
    const auto packets = Packets();
    // The first walk stops at the ring's edge, not at a packet's end, so the second one adds to
    // the same ring packet.
    ASSERT_EQ(1u, packets.size());
    EXPECT_EQ(s, packets[0].bytes);
}

TEST_F(GifMfifoTest, AnEarlyStopSkipsTheSecondWalk) {
    SetUpRing();
    const auto s = Cat({GifTag(1, true, 2, 0, 0), Data(1, 1)}); // ends before the ring's end
    const u32 tagAt = RingBase + RingSize - 64; // three quadwords before the end
    Tag(Ram(tagAt), 5, DmaTagCnt, 0);
    std::memcpy(Ram(tagAt + 16), s.data(), 32);
    const auto next = Cat({GifTag(1, true, 2, 0, 0), Data(1, 2)});
    std::memcpy(Ram(RingBase), next.data(), 32);
    ProducerAt(RingBase + 32);
    Gif().tadr = tagAt;
    GuestWrite32(GifChcr, Chain | Str);
    EXPECT_EQ(s, AllBytes(RingCmd_GifPath3));
    // The packet takes 2 of the 5 quadwords and one more remains before the ring's end. Going on
    // at the base would skip that one and send the next packet's bytes out of order, so 3 stay for
    // a later event.
    EXPECT_EQ(3u, Gif().qwcCount());
}

TEST_F(GifMfifoTest, RefsDataOutsideTheRingComesFromMemory) {
    SetUpRing();
    const auto s = Cat({GifTag(1, true, 2, 0, 0), Data(1, 3)});
    std::memcpy(Ram(0x8000), s.data(), s.size());
    Tag(Ram(RingBase), 2, DmaTagRefs, 0x8000);
    // Refs data is not stored in the ring, so the end tag follows directly and SPR0 has written
    // just two quadwords.
    Tag(Ram(RingBase + 16), 0, DmaTagEnd, 0);
    ProducerAt(RingBase + 32);
    Gif().tadr = RingBase;
    GuestWrite32(GifChcr, Chain | Str);
    EXPECT_EQ(0x8020u, Gif().madr); // not wrapped into the ring
    RunChannel();
    EXPECT_TRUE(Ended());
    EXPECT_EQ(s, AllBytes(RingCmd_GifPath3));
}

TEST_F(GifMfifoTest, ARingPastTheEndOfRamIsAChainError) {
    SetUpRing();
    // 8 KB from 4 KB below the end of RAM: one host pointer cannot walk it.
    const u32 base = EeMemSize::MainRam - 0x1000;
    Reg(EeHwAddr::DmacRbor) = base;
    Reg(EeHwAddr::DmacRbsr) = 0x1FF0;
    const Canary below = Guard(Ram(base - 0x100)); // stays untouched either way
    Tag(Ram(base), 2, DmaTagCnt, 0);
    ProducerAt(base + 0x40);
    Gif().tadr = base - 0x1000; // wraps onto the tag at the base
    CapturedConsole log;
    GuestWrite32(GifChcr, Chain | Str);
    EXPECT_TRUE(log.Has(L"GIF dmaChain error"));
    EXPECT_TRUE(Packets().empty());
    EXPECT_TRUE(Intact(below));
    // The error does not leave the channel hanging: its remaining events still bring it to an end.
    RunChannel();
    EXPECT_TRUE(Ended());
}

TEST_F(GifMfifoTest, AProducerOutsideTheRingSendsNoQuadwordsFromPastTheRing) {
    // A 4 KB ring at the end of RAM and SPR0's MADR far above it: the ring never holds
    // more than itself, so a long image packet from near the ring's end is sent at most
    // one ring's worth at a time and nothing behind RAM (the scratchpad) reaches the GS.
    SetUpRing();
    const u32 base = EeMemSize::MainRam - RingSize;
    Reg(EeHwAddr::DmacRbor) = base;
    const u32 tagAt = base + RingSize - 48; // tag, then two quadwords before the end
    Tag(Ram(tagAt), 0xFFFF, DmaTagCnt, 0);
    // The largest NLOOP together with the largest QWC keeps the packet from ending early, so what
    // limits the transfer is the ring and not the data.
    const auto head = GifTag(0x7FFF, true, 2, 0, 0);
    std::memcpy(Ram(tagAt + 16), head.data(), head.size());
    std::memset(Scratch(0), 0x5C, EeMemSize::Scratch);
    ProducerAt(base + 0x100000);
    Gif().tadr = tagAt;
    GuestWrite32(GifChcr, Chain | Str);
    const size_t sent = AllBytes(RingCmd_GifPath3).size();
    EXPECT_GT(sent, 0u);
    EXPECT_LE(sent, size_t(RingSize));
    // The ring holds 0x1000 / 16 = 256 quadwords, so at most that many may have come off the
    // count.
    EXPECT_GE(Gif().qwcCount(), 0xFFFFu - RingSize / 16);
    // MADR must have been wrapped back into the ring rather than left pointing past its end.
    EXPECT_GE(Gif().madr, base);
    EXPECT_LT(Gif().madr, base + RingSize);
}

// The GIF ends its channel itself, in chain and normal mode and as the MFIFO drain: with
// CIM2 set each end tests the DMAC interrupt, which the CPU then meets within 4 cycles.
TEST_F(GifMfifoTest, EveryGifEndTestsTheInterruptWhenCim2IsSet) {
    enum Way { Normal, Chained, Mfifo };
    for (Way way : {Normal, Chained, Mfifo}) {
        for (bool cim : {false, true}) {
            SCOPED_TRACE(testing::Message() << "way " << way << (cim ? ", CIM2" : ""));
            SetUp();
            ControllerOn();
            // The CPU must be able to take the interrupt: IE and EIE are on, and bit 11 is the
            // mask bit of the DMAC's interrupt line.
            eeRegs.CP0.n.Status = EeStatus::IE | EeStatus::EIE | (1u << 11);
            // The mask bits of DMAC_STAT sit 16 above the channel flags, so channel 2's is bit 18.
            Reg(EeHwAddr::DmacStat) = cim ? 1u << 18 : 0;
            Gif().qwc = 0;
            if (way == Mfifo) {
                SetUpRing();
                Tag(Ram(RingBase), 0, DmaTagEnd, 0);
                ProducerAt(RingBase + 16);
                Gif().tadr = RingBase;
            } else {
                Tag(Ram(0x3000), 0, DmaTagEnd, 0);
                Gif().tadr = 0x3000;
            }
            GuestWrite32(GifChcr, (way == Normal ? 0 : Chain) | Str);
            RunChannel();
            ASSERT_TRUE(Ended());
            // When the interrupt is tested the next event is pulled in to 4 cycles from now;
            // without CIM2 it stays at the full distance.
            EXPECT_EQ(cim ? 4 : EeEventTestMaxDelta, eeNextEventCycle - s32(eeRegs.cycle));
        }
    }
}

// ---- savestate ----

TEST_F(GifTest, GifDmaBlockKeepsQueuedPath1PacketsAndRejectsDamagedCounts) {
    // PATH3 holds the GIF, so three PATH1 units stay queued.
    Reg(EeHwAddr::GifStat) = 3u << GifStatBits::ApathShift;
    const auto p = Cat({GifTag(2, true, 2, 0, 0), Data(2, 9)});
    ASSERT_TRUE(gifPath1Append(p.data(), 3));
    // Values that differ from those after a reset, so the checks after loading show that they came
    // from the buffer.
    gifMfifoFlags = 2;
    Path3Done = 1;
    gifCycles = 44;
    VmStateBuffer buffer(L"test");
    {
        SaveStateWriter w(buffer);
        gifFreezeDma(w);
    }
    gifDmaReset();
    {
        SaveStateReader r(buffer);
        gifFreezeDma(r);
    }
    EXPECT_EQ(2u, gifMfifoFlags);
    EXPECT_EQ(1u, Path3Done);
    EXPECT_EQ(44u, gifCycles);
    EXPECT_EQ(3u, Path1Queue.writeIndex);
    Reg(EeHwAddr::GifStat) = 0;
    // The restored queue must be usable and not just have the right count: the flush walks it and
    // the packet comes out byte for byte.
    gifPath1Flush();
    EXPECT_EQ(p, AllBytes(RingCmd_GifPath1));

    // The count sits after the 32-byte tag and 13 bytes of fields.
    for (u32 bad : {47u, 48u + 16u, 0x10000u + 16u}) {
        // 47 is not a whole number of quadwords, and 0x10010 bytes are 4097 units, one more than
        // the 4096 that fill the queue.
        SCOPED_TRACE(bad);
        VmStateBuffer damaged(L"test");
        {
            SaveStateWriter w(damaged);
            gifFreezeDma(w);
        }
        std::memcpy(damaged.GetPtr() + 32 + 13, &bad, 4);
        // The buffer was written with another value, so finding 7 after the exception shows that
        // the load checked the count before it changed this field.
        gifCycles = 7;
        SaveStateReader r(damaged);
        EXPECT_THROW(gifFreezeDma(r), Exception::SaveStateLoadError);
        EXPECT_EQ(7u, gifCycles);
    }
}

} // namespace
