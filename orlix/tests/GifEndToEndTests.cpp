// A GIF DMA chain in guest RAM through the real event test, the GS ring and the real ring
// thread into Orlix's own GS plugin, which records the PATH3 bytes it receives (a CRC-32
// checked against zlib's); a VU1 XGKICK (PATH1) and a VIF1 chain's DIRECT (PATH2) the same way.

#include "VmMemorySuite.h"
#include "VuTimedProvider.h"

#include "Dmac.h"
#include "HwRegs.h"
#include "MemoryTypes.h"
#include "R5900.h"
#include "Vtlb.h"

#include "Gif.h"
#include "Gs.h"
#include "Mtgs.h"
#include "Vif.h"
#include "VifDma.h"
#include "VifUnpack.h"
#include "VuExec.h"
#include "System/Config.h"

#include "../System/tests/PluginSupport.h"
#include "../System/tests/ThreadTestSupport.h"
#include "GsRecord.h"

#include "Utilities/Exceptions.h"

#include <dlfcn.h>
#include <zlib.h>

#include <random>

using ThreadTest::ReturnsWithin;

namespace {

// Builds GIF packets in guest memory, sends them down each of the three GIF paths and compares
// what the GS plugin recorded with the bytes that were built. The fixture loads and opens the
// plugin before each test and closes it afterwards. A test copies the path's record, starts the
// transfer and calls Idle() so that the ring is drained before the record is read again. Because
// the record's counts and CRC run on from one transfer to the next, the tests compare the change
// since that copy, not absolute values.
const int Bound = 10000;

// RTLD_NOLOAD gives a handle only if the library is already in the process, so the fixture must
// have loaded the plugin first. dlclose drops just the reference taken here; the record stays
// mapped as long as the loaded plugin does, so the returned reference must not be used after
// TearDown.
OrlixGsRecord& Record() {
    void* library = dlopen(OwnPlugin("GS").utf8_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, library);
    auto get = reinterpret_cast<OrlixGsRecordFn>(dlsym(library, "OrlixGsGetRecord"));
    dlclose(library);
    return *get();
}

// Wakes the ring thread before waiting, so that packets already committed are consumed. Call it
// before reading the plugin's record, which is filled on the far side of the ring.
void Idle() {
    ReturnsWithin(Bound, "wait until idle", [] {
        GetMtgs().WakeGsThread();
        GetMtgs().WaitUntilIdle();
    });
}

class GifEndToEndTest : public VmMemorySuite<VmSuiteReset::ByEachTest>, public EeGuestAccess {
protected:
    // Packs a DMA tag: QWC in the low bits of the first word, the ID from bit 28, the address in
    // the second word. With qwc 41 and id 1 the first word is 0x10000029. qwc is not masked, so it
    // must fit its 16 bits or it would spill into the fields above.
    static void Tag(u8* at, u32 qwc, u32 id, u32 addr) {
        const u32 words[4] = {qwc | (id << 28), addr, 0, 0};
        std::memcpy(at, words, 16);
    }

    void SetUp() override {
        vm->Reset();
        dmacReset();
        eeRegs.interrupt = 0;
        // The next event lies a full EeEventTestMaxDelta ahead, so the test begins with nothing
        // due.
        eeRegs.cycle = 1000;
        eeNextEventCycle = 1000 + EeEventTestMaxDelta;
        savedGs = EmuConfig.GS;
        // With SynchronousMTGS off the packets cross to the ring thread. The options below turn
        // off the frame limiter, vsync and frame skipping, so that none of them delays or drops
        // work.
        EmuConfig.GS.SynchronousMTGS = EmuConfig.GS.DisableOutput = false;
        EmuConfig.GS.FrameLimitEnable = EmuConfig.GS.VsyncEnable = false;
        EmuConfig.GS.FrameSkipEnable = false;
        gifPathResetAll();
        GifPathStatus = 0x555;
        gifDmaReset();
        std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
        RecordingSet rec;
        // Just the GS entry of the set is replaced, so the real plugin sits behind the ring while
        // the other entries stay as the set supplies them.
        rec.files[PluginId_GS] = OwnPlugin("GS");
        GetCorePlugins().Load(rec.files);
        ASSERT_TRUE(GetCorePlugins().AllLoaded());
        ReturnsWithin(Bound, "open", [] { GetCorePlugins().Open(); });
        ASSERT_TRUE(GetMtgs().IsPluginOpened());
        ReturnsWithin(Bound, "open finished",
                      [] { GetMtgs().PostSimpleCommand(RingCmd_RateNotice, 0, 0); });
        // Drains what opening left in the ring, so that a test's first copy of the record is not
        // followed by late arrivals.
        Idle();
        TakeCalls();
    }
    void TearDown() override {
        ReturnsWithin(Bound, "close and unload", [] {
            try {
                // An exception from Close is swallowed so that Shutdown and Unload still run and
                // the next test can load the plugin afresh.
                GetCorePlugins().Close();
            } catch (const Exception::BaseException&) {
            }
            GetCorePlugins().Shutdown();
            GetCorePlugins().Unload();
        });
        EmuConfig.GS = savedGs;
        TakeCalls();
        dmacReset();
    }
    EmuCoreConfig::GsOptions savedGs;
    CapturedConsole console;
};

TEST_F(GifEndToEndTest, AChainInRamReachesTheGsPluginByteForByte) {
    // Three packets: IMAGE, PACKED with A+D, REGLIST; cnt, ref and end tags.
    std::mt19937 rng(22);
    auto fill = [&](u8* at, u32 qwc) {
        for (u32 i = 0; i < 16 * qwc; ++i)
            at[i] = u8(rng());
    };
    // EOP (bit 15) is set in every tag made here, so each of the three tags ends its own packet;
    // that is why three calls are expected at the plugin.
    auto tag = [](u8* at, u32 nloop, u32 flg, u32 nreg, u64 regs) {
        const u64 lo = nloop | (1u << 15) | (u64(flg) << 58) | (u64(nreg) << 60);
        std::memcpy(at, &lo, 8);
        std::memcpy(at + 8, &regs, 8);
    };
    // cnt: 1 + 40 QW of IMAGE.
    Tag(Ram(0x10000), 41, DmaTagCnt, 0);
    tag(Ram(0x10010), 40, 2, 0, 0);
    fill(Ram(0x10020), 40);
    // ref: PACKED, two registers, the second A+D at an inert register.
    const u32 refs = 0x20000;
    // The cnt block ends at 0x10010 + 41 * 16 = 0x102A0, and the DMA controller reads the next tag
    // there. A ref tag's data lies elsewhere, so the tag after it follows directly, at 0x102B0.
    Tag(Ram(0x10020 + 40 * 16), 7, DmaTagRef, refs);
    // Descriptors are read from the low nibble up: 1 first, then 0xE, which is A+D. Three loops of
    // two registers make 6 quadwords, 7 with the tag.
    tag(Ram(refs), 3, 0, 2, 0xE1);
    fill(Ram(refs + 16), 6);
    // Byte 8 of an A+D quadword is the register address. Left random, it could name SIGNAL, FINISH
    // or another register that acts on the GIF.
    for (u32 i = 0; i < 3; ++i)
        Ram(refs + 16 + 32 * i + 16)[8] = 0x3F;
    // end: REGLIST of 5 registers in 3 QW.
    const u32 endAt = 0x10020 + 40 * 16 + 16;
    Tag(Ram(endAt), 4, DmaTagEnd, 0);
    // Five 64-bit registers fill two and a half quadwords, which REGLIST rounds up to 3; with the
    // GIFtag the block is 4.
    tag(Ram(endAt + 16), 1, 1, 5, 0x12345);
    fill(Ram(endAt + 32), 3);

    // The expected stream leaves the DMA tags out, since they steer the channel and are not sent
    // to the GIF: 41 + 7 + 4 = 52 quadwords.
    std::vector<u8> expect(Ram(0x10010), Ram(0x10010) + 41 * 16);
    expect.insert(expect.end(), Ram(refs), Ram(refs) + 7 * 16);
    expect.insert(expect.end(), Ram(endAt + 16), Ram(endAt + 16) + 4 * 16);

    const OrlixGsPathRecord before = Record().path[2];
    Reg(EeHwAddr::DmacCtrl) |= DmacCtrlBits::Dmae;
    dmaChannel(2).tadr = 0x10000;
    dmaChannel(2).qwc = 0;
    // The write to CHCR goes through the guest address map, because that write is what starts the
    // channel; enable, TADR and QWC must be in place before it.
    VtlbWrite32(0xA0000000 | EeHwAddr::DmaGif, (1u << DmaChcr::ModeShift) | DmaChcr::Str);
    for (int i = 0; i < 20 && Pending(EeEventGif); ++i)
        RunDue(EeEventGif);
    EXPECT_FALSE(dmaChannel(2).str());
    EXPECT_TRUE(Reg(EeHwAddr::DmacStat) & 4);
    Idle();
    const OrlixGsPathRecord& after = Record().path[2];
    EXPECT_EQ(3u, after.calls - before.calls);
    EXPECT_EQ(u32(expect.size() / 16), after.units - before.units);
    // zlib's crc32 continues from the value passed in, so seeding it with the earlier CRC gives
    // what the plugin must hold after exactly these bytes.
    EXPECT_EQ(u32(crc32(before.crc, expect.data(), uInt(expect.size()))), after.crc);
}

TEST_F(GifEndToEndTest, AVu1XgkickReachesTheGsPluginByteForByte) {
    // PACKED with A+D at an inert register, then IMAGE; it starts 16 QW before the end of
    // VU1 memory and wraps to address 0.
    u8* mem = vuRegs[1].DataMem;
    ASSERT_NE(nullptr, mem);
    std::mt19937 rng(29);
    std::vector<u8> packet(16 * (1 + 4 + 1 + 30));
    for (u8& b : packet)
        b = u8(rng());
    // The first tag has no EOP, so the IMAGE tag after its 4 quadwords still belongs to the same
    // packet and only that one ends it.
    const u64 packed = 4 | (u64(1) << 60), packedRegs = 0xE;
    const u64 image = 30 | (1u << 15) | (u64(2) << 58), imageRegs = 0;
    std::memcpy(&packet[0], &packed, 8);
    std::memcpy(&packet[8], &packedRegs, 8);
    for (u32 i = 1; i <= 4; ++i)
        packet[16 * i + 8] = 0x3F;
    std::memcpy(&packet[16 * 5], &image, 8);
    std::memcpy(&packet[16 * 5 + 8], &imageRegs, 8);
    std::memcpy(mem + 0x3F00, packet.data(), 16 * 16);
    std::memcpy(mem, packet.data() + 16 * 16, packet.size() - 16 * 16);

    const OrlixGsPathRecord before = Record().path[0];
    vu1XgkickTransfer(0x3F00);
    Idle();
    const OrlixGsPathRecord& after = Record().path[0];
    // The number of pieces the plugin gets is left open; the units and the CRC below pin down the
    // content.
    EXPECT_LE(1u, after.calls - before.calls);
    EXPECT_EQ(u32(packet.size() / 16), after.units - before.units);
    EXPECT_EQ(u32(crc32(before.crc, packet.data(), uInt(packet.size()))), after.crc);
    EXPECT_TRUE(gifPathIdle(GifPath1));
}

TEST_F(GifEndToEndTest, AVif1ChainsUnpackAndDirectDataReachVu1AndTheGsPluginByteForByte) {
    TimedProvider vu1(1);
    VuCpuProvider* const savedVu1 = CpuVU1;
    CpuVU1 = &vu1;
    vif1ResetState();
    vuRegs[0].VI[VuVi::VpuStat].UL[0] = 0;

    // The chain: one cnt tag per block of VIFcodes and data, then an end tag.
    u32 at = 0x30000;
    // The tag counts whole quadwords, so the words must come in multiples of four. The zero words
    // in the blocks are VIF NOPs used as padding: three NOPs, the MPG code and 8 program words
    // make 3 quadwords.
    const auto block = [&](const std::vector<u32>& words) {
        const u32 qwc = u32(words.size() / 4);
        Tag(Ram(at), qwc, DmaTagCnt, 0);
        std::memcpy(Ram(at + 16), words.data(), 4 * words.size());
        at += 16 + 16 * qwc;
    };
    const auto code = [](u32 cmd, u32 num, u32 imm) { return (cmd << 24) | (num << 16) | imm; };
    // MPG of 4 doublewords at micro address 8 (bytes 0x40), then MSCAL of that address.
    const std::vector<u32> program = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::vector<u32> mpg = {0, 0, 0, code(VifCmd::Mpg, 4, 8)};
    mpg.insert(mpg.end(), program.begin(), program.end());
    block(mpg);
    block({0, 0, 0, code(VifCmd::Mscal, 0, 8)});
    std::mt19937 rng(32);
    // STCYCL 1/1, then UNPACK V4-32 of 4 quadwords at VU1 address 0x10 (bytes 0x100).
    std::vector<u32> vertices(16);
    for (u32& w : vertices)
        w = u32(rng());
    std::vector<u32> unpack = {code(VifCmd::Stcycl, 0, 0x0101), 0, 0,
                               code(VifCmd::Unpack | 0x0C, 4, 0x10)};
    unpack.insert(unpack.end(), vertices.begin(), vertices.end());
    block(unpack);
    // DIRECT of two GIF packets: PACKED with A+D at an inert register, then IMAGE.
    std::vector<u32> gif(4 * (1 + 2 + 1 + 20));
    for (u32& w : gif)
        w = u32(rng());
    const u64 packed = 2 | (u64(1) << 60), packedRegs = 0xE;
    const u64 image = 20 | (1u << 15) | (u64(2) << 58);
    std::memcpy(&gif[0], &packed, 8);
    std::memcpy(&gif[2], &packedRegs, 8);
    gif[4 + 2] = gif[8 + 2] = 0x3F; // the A+D register byte of both data quadwords
    std::memcpy(&gif[12], &image, 8);
    gif[14] = gif[15] = 0;
    // Three NOPs put the DIRECT code in the last word of its quadword, so the GIF data starts on a
    // quadword boundary. Its immediate is the length, 96 / 4 = 24 quadwords.
    std::vector<u32> direct = {0, 0, 0, code(VifCmd::Direct, 0, u32(gif.size() / 4))};
    direct.insert(direct.end(), gif.begin(), gif.end());
    block(direct);
    Tag(Ram(at), 0, DmaTagEnd, 0);

    const OrlixGsPathRecord before = Record().path[1];
    Reg(EeHwAddr::DmacCtrl) |= DmacCtrlBits::Dmae;
    dmaChannel(1).tadr = 0x30000;
    dmaChannel(1).qwc = 0;
    VtlbWrite32(0xA0000000 | EeHwAddr::DmaVif1,
                (1u << DmaChcr::ModeShift) | DmaChcr::Dir | DmaChcr::Str);
    for (int i = 0; i < 40 && Pending(EeEventVif1); ++i)
        RunDue(EeEventVif1);
    EXPECT_FALSE(dmaChannel(1).str());
    EXPECT_TRUE(Reg(EeHwAddr::DmacStat) & 2);
    Idle();

    EXPECT_EQ(0, std::memcmp(vuRegs[1].MicroMem + 0x40, program.data(), 4 * program.size()));
    EXPECT_EQ(1u, vu1.runs);
    // Micro address 8 counts doublewords while TPC is compared in bytes: 8 * 8 = 0x40.
    EXPECT_EQ(0x40u, vuRegs[1].VI[VuVi::Tpc].UL[0]);
    EXPECT_EQ(0, std::memcmp(vuRegs[1].DataMem + 0x100, vertices.data(), 4 * vertices.size()));
    const OrlixGsPathRecord& after = Record().path[1];
    EXPECT_EQ(u32(gif.size() / 4), after.units - before.units);
    EXPECT_EQ(u32(crc32(before.crc, reinterpret_cast<const u8*>(gif.data()), uInt(4 * gif.size()))),
              after.crc);
    EXPECT_TRUE(gifPathIdle(GifPath2));
    CpuVU1 = savedVu1;
}

} // namespace
