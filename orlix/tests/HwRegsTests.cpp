// Reads and writes of the EE hardware pages through the memory map: live counter values,
// the IPU, GIF and VIF registers, page F (INTC, SIO, SBUS, the memory controller) and the
// narrow and wide access rules, with recording doubles of the units the registers reach.

#include "HwRegsTestSupport.h"

#include "EeEventSeams.h"
#include "Gs.h"
#include "Ipu.h"
#include "Vif.h"

#include "System/TraceLog.h"

#include "ConsoleCapture.h"
#include "EeSysTestSupport.h"

#include "Utilities/HostMemory.h"

namespace {

const u32 Kseg1 = 0xA0000000;

u32 Read32(u32 paddr) {
    return VtlbRead32(Kseg1 | paddr);
}
void Write32(u32 paddr, u32 v) {
    VtlbWrite32(Kseg1 | paddr, v);
}

// --------------------------------------------------------------------------------------
//  Counters
// --------------------------------------------------------------------------------------

TEST_F(HwPagesTest, CounterPagesReadTheLiveCounters) {
    Write32(0x10000010, RcntMode::Counting | 1); // BUSCLK/16: one count per 32 cycles
    Write32(0x10000000, 7);
    eeRegs.cycle += 32 * 100 + 5;
    EXPECT_EQ(107u, Read32(0x10000000));
    EXPECT_EQ(107u, VtlbRead16(Kseg1 | 0x10000000));
    EXPECT_EQ(0u, VtlbRead16(Kseg1 | 0x10000002)); // the upper half of a 16-bit register
    EXPECT_EQ(0u, VtlbRead8(Kseg1 | 0x10000000));  // bytes come from the block copy

    Write32(0x10000810, 0); // counter 1 stopped: its stored count
    Write32(0x10000800, 0x12345);
    eeRegs.cycle += 1000;
    EXPECT_EQ(0x2345u, Read32(0x10000800));
    Write32(0x10000820, 0x1FFFF);
    EXPECT_EQ(0xFFFFu, Read32(0x10000820));
    Write32(0x10000830, 0xABCDEF);
    EXPECT_EQ(0xABCDEFu, eeCounters.counters[1].hold); // all 32 bits kept ...
    EXPECT_EQ(0xCDEFu, Read32(0x10000830));            // ... 16 read back
    EXPECT_EQ(0u, Reg(0x10000830));                    // and never the block's copy

    Reg(0x10000040) = 0xABCD1234; // no register: the block's low half
    EXPECT_EQ(0x1234u, Read32(0x10000040));
    Write32(0x10001830, 0x55); // counter 3 has no HOLD: stored
    EXPECT_EQ(0x55u, Reg(0x10001830));
}

TEST_F(HwPagesTest, CounterWritesProgramTheCounters) {
    Write32(0x10001020, 3);
    Write32(0x10001000, 5);
    EXPECT_NE(0u, eeCounters.counters[2].target & RcntTargetPassed);
    EXPECT_EQ(3u, Read32(0x10001020));

    eeCounters.counters[0].mode |= RcntMode::TargetFlag;
    Write32(0x10000010, 0);
    EXPECT_NE(0u, Read32(0x10000010) & RcntMode::TargetFlag);
    Write32(0x10000010, RcntMode::TargetFlag);
    EXPECT_EQ(0u, Read32(0x10000010) & RcntMode::TargetFlag);

    // A 16-bit write merges with the live count, not with the stored one.
    Write32(0x10000010, RcntMode::Counting); // bus clock/2
    Write32(0x10000000, 0);
    eeRegs.cycle += 2 * 0x123;
    VtlbWrite8(Kseg1 | 0x10000001, 0x40);
    EXPECT_EQ(0x4023u, eeCounters.counters[0].count);
}

TEST_F(HwPagesTest, GatedCounterIsStoppedByItsModeWrite) {
    Write32(0x10000810, RcntMode::Counting | RcntMode::GateEnable | RcntMode::GateVblank);
    EXPECT_EQ(0u, Read32(0x10000810) & RcntMode::Counting);
    eeRegs.cycle += 5000;
    EXPECT_EQ(0u, Read32(0x10000800));
}

// --------------------------------------------------------------------------------------
//  IPU
// --------------------------------------------------------------------------------------

// The IPU reset with its bit reader holding `held` quadwords; quadword n's byte i is
// n * 0x40 + i, so a 32-bit peek names where it was taken.
void ResetIpuHolding(u32 held, u32 bitPointer) {
    ipuResetAll();
    ipu.codedBlockPattern = 0;
    for (u32 n = 0; n < 2; ++n)
        for (u32 i = 0; i < 16; ++i)
            reinterpret_cast<u8*>(&ipu.bits.Q[n])[i] = static_cast<u8>(n * 0x40 + i);
    ipu.bits.FP = held;
    ipu.bits.BP = bitPointer;
}

// Quadwords into the input FIFO whose bytes are 0x80 + n * 0x10 + i.
void FeedIpu(u32 count) {
    for (u32 n = 0; n < count; ++n) {
        u128 q;
        for (u32 i = 0; i < 16; ++i)
            reinterpret_cast<u8*>(&q)[i] = static_cast<u8>(0x80 + n * 0x10 + i);
        ASSERT_EQ(1, ipuInFifoPush(1, &q));
    }
}

TEST_F(HwPagesTest, IpuControlAndBitPointerAreAssembledAtTheRead) {
    ResetIpuHolding(2, 0x05);
    FeedIpu(3);
    ipu.codedBlockPattern = 0x2A;
    Reg(0x10002010) = 0x0080FFFF;
    EXPECT_EQ(0x0080EAF3u, Read32(0x10002010));
    EXPECT_EQ(0x0080EAF3u, Reg(0x10002010)); // written back
    EXPECT_EQ(0x00020305u, Read32(0x10002020));
    EXPECT_EQ(0x00020305u, Read32(0x10002120)); // only the low 8 bits select
    EXPECT_EQ(3u, ipu.bits.IFC);                // not busy: the reads ran no command

    // Busy: the IPU goes on first, and the count read is the one after that. The FDEC left
    // waiting for input takes the FIFO's head into its bit buffer and ends.
    ResetIpuHolding(0, 0);
    FeedIpu(1);
    ipu.cmd.Current = 0x40000000;
    Reg(0x10002010) = 0x80000001;
    EXPECT_EQ(0u, Read32(0x10002010) & (0x8000000Fu));
    EXPECT_EQ(0x80818283u, Reg(0x10002000));

    // 64-bit reads give the stored words as they are.
    Reg(0x10002010) = 0x11;
    Reg(0x10002014) = 0x22;
    u64 wide = 0;
    VtlbRead64(Kseg1 | 0x10002010, &wide);
    EXPECT_EQ(0x0000002200000011ull, wide);
}

TEST_F(HwPagesTest, IpuControlWriteKeepsTheCountersAndCorrectsThePrecision) {
    ResetIpuHolding(0, 0);
    FeedIpu(2);
    Reg(0x10002010) = 0x8000ABCD;
    CapturedConsole log;
    Write32(0x10002010, 0x3FFF0000 | 0x30000);
    EXPECT_EQ(0x8000ABCDu | (0x07F30000u & ~0x20000u), Reg(0x10002010));
    EXPECT_EQ(1u, (Reg(0x10002010) >> 16) & 3);
    EXPECT_TRUE(log.Contains(L"IPU Invalid Intra DC Precision, switching to 9 bits"));
    EXPECT_EQ(2u, ipu.bits.IFC);
    // RST: the IPU's soft reset empties the FIFOs and drops the command.
    ipu.cmd.Current = 0x50000000;
    Write32(0x10002010, 0x40000000);
    EXPECT_EQ(0u, ipu.bits.IFC);
    EXPECT_EQ(-1, ipu.cmd.Current);
    EXPECT_EQ(0u, Reg(0x10002010));
}

struct IpuCommandCase {
    const char* name;
    u32 command;
    u32 ctrlBefore;
    u32 expectBusy;
    u32 intcStat;
    bool cmdTop63, top63;
    s32 current; // the command the IPU holds after the start
};

TEST_F(HwPagesTest, IpuCommandStarts) {
    const IpuCommandCase cases[] = {
        {"BCLR", 0x00000045, 0x8000C000, 0, 1u << 8, false, false, 0x00000045},
        {"SETTH", 0x90020003, 0, 0, 1u << 8, false, false, s32(0x90020003)},
        {"VDEC", 0x30000000, 0, 1, 0, true, true, 0x30000000},
        {"SETIQ", 0x50000000, 0, 1, 0, false, false, 0x50000000},
        {"PACK", 0x80000001, 0, 1, 0, false, false, s32(0x80000001)},
        // The start sets BUSY and runs the IPU at once: a code that names no command ends
        // there.
        {"code 12", 0xC0000000, 0, 0, 0, false, false, -1},
    };
    for (const IpuCommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetIpuHolding(0, 0);
        if (c.command == 0x00000045) FeedIpu(1); // BCLR has a FIFO to empty; the rest wait
        std::memset(&ipu.cmd, 0xEE, sizeof(ipu.cmd));
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        Reg(0x10002010) = c.ctrlBefore;
        Write32(0x10002000, c.command);
        EXPECT_EQ(c.expectBusy, Reg(0x10002010) >> 31);
        EXPECT_EQ(0u, Reg(0x10002010) & 0x4000); // bits 14-15 cleared
        EXPECT_EQ(c.intcStat, Reg(0x1000F000));
        EXPECT_EQ(c.cmdTop63, (Reg(0x10002004) >> 31) != 0);
        EXPECT_EQ(c.top63, (Reg(0x10002034) >> 31) != 0);
        EXPECT_EQ(c.current, ipu.cmd.Current);
        EXPECT_EQ(0, ipu.cmd.Index); // the command state starts cleared
        if (c.command == 0x00000045) {
            // BCLR empties the input FIFO and sets the bit pointer.
            EXPECT_EQ(0u, ipu.bits.IFC);
            EXPECT_EQ(0x45u, ipu.bits.BP);
        }
    }
    EXPECT_EQ(3u, ipu.threshold[0]); // from the SETTH case
    EXPECT_EQ(2u, ipu.threshold[1]);
}

TEST_F(HwPagesTest, IpuDecoderCommandsSetUpTheDecoder) {
    // IDEC: picture type forced to 1 in CTRL; no input, so the decoder waits with its setup.
    ResetIpuHolding(0, 0);
    Reg(0x10002010) = 0x00F50000;    // MPEG-1, q-scale type, intra VLC, alt scan, precision 1
    Write32(0x10002000, 0x1A0B0000); // flags: bit 24 clear, 25 set, 27 set; scale 0x0B
    const IpuDecoderState& d = ipu.dec;
    EXPECT_TRUE(Reg(0x10002010) & IpuCtrlBusy);
    EXPECT_EQ(1u, (Reg(0x10002010) >> 24) & 7);
    EXPECT_EQ(1, d.CodingType);
    EXPECT_TRUE(d.Mpeg1 && d.QScaleType && d.IntraVlcFormat && d.AlternateScan);
    EXPECT_EQ(1, d.IntraDcPrecision);
    EXPECT_EQ(ipuNonLinearQuantScale[0x0B], d.QuantScale);
    EXPECT_TRUE(d.FramePredFrameDct && d.Sgn && !d.Dte && d.Ofm);
    EXPECT_EQ(1, d.Dcr);

    // BDEC with the non-linear scale.
    ResetIpuHolding(0, 0);
    Reg(0x10002010) = 0x00400000;    // q-scale type 1
    Write32(0x10002000, 0x2E130000); // scale code 0x13, bits 25-27 set
    EXPECT_TRUE(Reg(0x10002010) & IpuCtrlBusy);
    EXPECT_EQ(0u, (Reg(0x10002010) >> 24) & 7); // CTRL keeps its own
    EXPECT_EQ(36, d.QuantScale);
    EXPECT_EQ(1, d.Dcr);
    EXPECT_EQ(0x21, d.MacroblockModes);

    ResetIpuHolding(0, 0);
    Reg(0x10002010) = 0;
    Write32(0x10002000, 0x20050000); // linear scale: code x 2
    EXPECT_EQ(10, ipu.dec.QuantScale);
    EXPECT_EQ(2, ipu.dec.MacroblockModes);
}

struct IpuAdvanceCase {
    const char* name;
    u32 held, bitPointer, fifo, forward;
    u32 peek; // FDEC's word: the 32 bits at the pointer after the advance
    u32 bitPointerAfter;
};

TEST_F(HwPagesTest, DecoderCommandsMoveTheBitPointerByTheirForwardField) {
    const IpuAdvanceCase cases[] = {
        // Crossing a quadword with two held: the second becomes the first.
        {"two held", 2, 0x60, 0, 0x30, 0x42434445, 0x10},
        {"within the first", 2, 0x08, 0, 0x10, 0x03040506, 0x18},
        // One held and crossed: the reader goes on at the FIFO's head.
        {"one held", 1, 0x70, 1, 0x18, 0x81828384, 0x08},
        // None held: the pointer is inside the FIFO's head, which is dropped.
        {"none held", 0, 0x7F, 2, 0x01, 0x90919293, 0x00},
    };
    for (const IpuAdvanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetIpuHolding(c.held, c.bitPointer);
        FeedIpu(c.fifo);
        Write32(0x10002000, 0x40000000 | c.forward); // FDEC
        EXPECT_FALSE(Reg(0x10002010) & IpuCtrlBusy);
        EXPECT_EQ(c.peek, Reg(0x10002000)) << std::hex << Reg(0x10002000);
        EXPECT_EQ(c.bitPointerAfter, ipu.bits.BP);
    }
}

// --------------------------------------------------------------------------------------
//  GIF and VIF
// --------------------------------------------------------------------------------------

TEST_F(HwPagesTest, GifControlAndMode) {
    Reg(0x10003010) = 5;
    Reg(0x10003020) = 0x1F000305;
    // RST clears the GIF's registers after PSE was stored: GIF_CTRL reads 0, while
    // GIF_STAT's PSE follows the value.
    Write32(0x10003000, 0x9);
    EXPECT_EQ(0u, Reg(0x10003000));
    EXPECT_EQ(0u, Reg(0x10003010));
    EXPECT_EQ(8u, Reg(0x10003020));
    Write32(0x10003000, 0x8);
    EXPECT_EQ(8u, Reg(0x10003000));
    Write32(0x10003000, 0);
    EXPECT_EQ(0u, Reg(0x10003020) & 8);
    Write32(0x10003010, 0xFF);
    EXPECT_EQ(0xFFu, Reg(0x10003010));
    EXPECT_EQ(5u, Reg(0x10003020) & 7);
}

TEST_F(HwPagesTest, GifStatOphToggleFollowsTheGameFix) {
    Reg(0x10003020) = 0x10;
    EmuConfig.Gamefixes.OPHFlagHack = false;
    EXPECT_EQ(Read32(0x10003020), Read32(0x10003020));
    EmuConfig.Gamefixes.OPHFlagHack = true;
    const u32 first = Read32(0x10003020);
    EXPECT_EQ(0x200u, first ^ Read32(0x10003020));
}

// The two VIFs' unit states cleared, with a transfer's cycles counted.
void ClearVifs() {
    vifClearUnitState(0);
    vifClearUnitState(1);
    vifDmaCycles = 123;
}

TEST_F(HwPagesTest, VifRowAndColLiveInTheVifs) {
    ClearVifs();
    Write32(0x10003930, 0x33);
    Write32(0x10003D70, 0x77);
    EXPECT_EQ(0x33u, vifState[0].row[3]);
    EXPECT_EQ(0x77u, vifState[1].col[3]);
    EXPECT_EQ(0u, Reg(0x10003930));
    vifState[1].row[0] = 0xAB;
    EXPECT_EQ(0xABu, Read32(0x10003D00));
    Reg(0x10003904) = 5; // not a register: the block
    EXPECT_EQ(5u, Read32(0x10003904));
}

TEST_F(HwPagesTest, VifStatWritesTakeOnlyTheFifoDirection) {
    ClearVifs();
    vif1.gsDownloadQwc = 40;
    Reg(0x10003800) = 0x1234;
    Write32(0x10003800, 0xFFFFFFFF); // VIF0_STAT: ignored
    EXPECT_EQ(0x1234u, Reg(0x10003800));
    Write32(0x10003C00, 0xFFFFFFFF);
    EXPECT_EQ((1u << 23) | (16u << 24), Reg(0x10003C00));
    vif1.gsDownloadQwc = 3;
    Write32(0x10003C00, 1u << 23);
    EXPECT_EQ((1u << 23) | (3u << 24), Reg(0x10003C00));
    Write32(0x10003C00, 0);
    EXPECT_EQ(0u, Reg(0x10003C00));
}

TEST_F(HwPagesTest, VifFbrstResetBreakStopAndStallCancel) {
    ClearVifs();
    vifState[0].row[2] = 0x5A; // part of the unit state the reset clears
    vifState[1].row[2] = 0xA5;
    Reg(0x10003800) = 0xFFFFFFFF;
    Reg(0x10003820) = 7;
    Reg(0x10008020) = 0xABCD1234;
    Reg(0x10004004) = 0x55;
    Reg(0x10008000) = 0x100; // VIF0 channel running
    CapturedConsole log;
    Write32(0x10003810, 1);
    EXPECT_EQ(0u, vifState[0].row[2]);
    EXPECT_EQ(0xA5u, vifState[1].row[2]);
    EXPECT_EQ(0xF0FFF0FCu, Reg(0x10003800));
    EXPECT_EQ(0u, Reg(0x10003820));
    EXPECT_EQ(0xABCD0000u, Reg(0x10008020));
    EXPECT_EQ(0u, Reg(0x10004004));
    EXPECT_NE(0u, eeRegs.interrupt & 1);
    EXPECT_EQ(4, eeRegs.eCycle[0]);
    EXPECT_EQ(0u, Reg(0x10003810)); // FBRST is never stored

    eeRegs.interrupt = (1u << 1) | (1u << 10);
    Write32(0x10003C10, 2);
    EXPECT_EQ(0u, eeRegs.interrupt);
    EXPECT_EQ(0x200u, Reg(0x10003C00) & 0x203);
    EXPECT_TRUE(log.Contains(L"vif1 force break"));

    Write32(0x10003C10, 4);
    EXPECT_EQ(1u, vifState[1].stalled);
    EXPECT_EQ(0x100u, Reg(0x10003C00) & 0x103);

    // Stall cancel after a stop: the VIF's cycles restart and the channel goes on.
    Reg(0x10009000) = 0x100;
    Reg(0x1000E000) = 2 << 2; // VIF1 drains the MFIFO
    Write32(0x10003C10, 8);
    EXPECT_EQ(0u, Reg(0x10003C00) & 0x3F00);
    EXPECT_EQ(0u, vifDmaCycles);
    EXPECT_NE(0u, eeRegs.interrupt & (1u << 10));
    EXPECT_EQ(0, eeRegs.eCycle[10]);
}

// The reset hands PATH3 to the GIF only when VIF1's mask held it: the mask set, the
// channel running and PATH3 idle at a packet boundary. What the GIF then does (go on,
// wait, end) is its own and is tested with it: here the GIF's step runs and schedules its
// next one.
TEST_F(HwPagesTest, Vif1ResetResumesAMaskedPath3) {
    const struct {
        const char* name;
        u32 mask, gifChcr, path3Status;
        bool gifStep;
    } cases[] = {
        {"held by the mask", 1, 0x100, 5, true},
        {"no mask", 0, 0x100, 5, false},
        {"channel stopped", 1, 0, 5, false},
        {"PATH3 inside a packet", 1, 0x100, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifPathStatus = c.path3Status << 8;
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        eeRegs.interrupt = 0;
        Reg(0x10003CF0) = c.mask;
        Reg(0x1000A000) = c.gifChcr;
        Reg(0x1000A020) = 4;
        Reg(0x10003020) = 0x1F000002;
        Write32(0x10003C10, 1);
        EXPECT_EQ(c.gifStep ? 1u << EeEventGif : 0u, eeRegs.interrupt);
        EXPECT_EQ(0x1F000000u, Reg(0x10003020)); // GIF_STAT bit 1 cleared by every VIF1 reset
        EXPECT_EQ(0u, Reg(0x10003CF0));
    }
    GifPathStatus = 0x555;
}

// --------------------------------------------------------------------------------------
//  Page F
// --------------------------------------------------------------------------------------

TEST_F(HwPagesTest, PageFReads) {
    Reg(0x1000F240) = 0x10;
    Reg(0x1000F260) = 0x1D000060;
    Reg(0x1000F130) = 5;
    Reg(0x1000F410) = 5;
    Reg(0x1000F010) = 0x44;
    EXPECT_EQ(0xF0000112u, Read32(0x1000F240));
    EXPECT_EQ(0u, Read32(0x1000F260));
    EXPECT_EQ(0u, Read32(0x1000F130));
    EXPECT_EQ(0u, Read32(0x1000F410));
    EXPECT_EQ(0x44u, Read32(0x1000F010));
    EXPECT_EQ(0x12u, VtlbRead8(Kseg1 | 0x1000F240)); // bytes of the assembled word
    EXPECT_EQ(0xF0u, VtlbRead8(Kseg1 | 0x1000F243));
}

TEST_F(HwPagesTest, MemoryControllerAnswersTheDeviceProbeTwice) {
    Write32(0x1000F430, 0x00210040); // resets the reply count (MCH_DRD bit 7 clear)
    Reg(0x1000F430) = 0x00210000;
    std::vector<u32> replies;
    for (int i = 0; i < 3; ++i)
        replies.push_back(Read32(0x1000F440));
    EXPECT_EQ((std::vector<u32>{0x1F, 0x1F, 0}), replies);

    Reg(0x1000F440) = 0x80; // with DRD bit 7 set the count is not reset
    Write32(0x1000F430, 0x00210040);
    Reg(0x1000F430) = 0x00210000;
    EXPECT_EQ(0u, Read32(0x1000F440));

    const struct {
        u32 ricm, reply;
    } others[] = {{0x00230000, 0x0D0D},
                  {0x00240000, 0x0090},
                  {0x0040001B, 0x1B},
                  {0x00400040, 0},
                  {0x00990000, 0}};
    for (const auto& o : others) {
        Reg(0x1000F430) = o.ricm;
        EXPECT_EQ(o.reply, Read32(0x1000F440)) << std::hex << o.ricm;
    }
    Write32(0x1000F430, 0xFFFFFFFF);
    EXPECT_EQ(0x7FFFFFFFu, Reg(0x1000F430));
    EXPECT_EQ(0u, Read32(0x1000F430));
}

TEST_F(HwPagesTest, IntcStatPollSkipsToTheNextEvent) {
    intcSkip = true;
    SetUp();
    eeRegs.cycle = 1000;
    eeNextEventCycle = 1500;
    Reg(0x1000F000) = 0x4;
    EXPECT_EQ(0x4u, Read32(0x1000F000));
    EXPECT_EQ(1500u, eeRegs.cycle);
    eeNextEventCycle = 1400; // already due
    Read32(0x1000F000);
    EXPECT_EQ(1500u, eeRegs.cycle);
    eeNextEventCycle = 2000;
    u64 wide = ~0ull;
    VtlbRead64(Kseg1 | 0x1000F000, &wide); // wide reads never skip
    EXPECT_EQ(0x4ull, wide);
    EXPECT_EQ(1500u, eeRegs.cycle);
    EXPECT_EQ(0x4u, VtlbRead16(Kseg1 | 0x1000F000));
    EXPECT_EQ(2000u, eeRegs.cycle);
    Read32(0x1000F010); // other page-F registers do not skip
    eeNextEventCycle = 2500;
    Read32(0x1000F010);
    EXPECT_EQ(2000u, eeRegs.cycle);
}

TEST_F(HwPagesTest, InterruptRegisterWrites) {
    Reg(0x1000F000) = 0x0104;
    Write32(0x1000F000, 0x4);
    EXPECT_EQ(0x0100u, Reg(0x1000F000));
    // Narrow writes pass the whole word read back: the other set bits are cleared too.
    Reg(0x1000F000) = 0x0104;
    VtlbWrite8(Kseg1 | 0x1000F000, 0x04);
    EXPECT_EQ(0u, Reg(0x1000F000));

    Write32(0x1000F010, 0x4);
    Write32(0x1000F010, 0x4);
    EXPECT_EQ(0u, Reg(0x1000F010));
    Write32(0x1000F010, 0xFFFF0004); // bits 16-31 are not mask bits
    EXPECT_EQ(0x4u, Reg(0x1000F010));

    // Unmasking a pending line lets the CPU take it within a few cycles.
    eeRegs.CP0.n.Status = EeStatus::IE | EeStatus::EIE | (1u << 10);
    Reg(0x1000F000) = 0x8;
    Write32(0x1000F010, 0x8);
    EXPECT_EQ(4, NextDelta());
}

TEST_F(HwPagesTest, SbusRegisters) {
    Reg(0x1000F220) = 0x1;
    Write32(0x1000F220, 0x10);
    EXPECT_EQ(0x11u, Reg(0x1000F220));
    Reg(0x1000F230) = 0xFF;
    Write32(0x1000F230, 0x0F);
    EXPECT_EQ(0xF0u, Reg(0x1000F230));
    Reg(0x1000F240) = 0x2000;
    Write32(0x1000F240, 0xFFFF);
    EXPECT_EQ(0x2100u, Reg(0x1000F240));
    Write32(0x1000F240, 0);
    EXPECT_EQ(0x2000u, Reg(0x1000F240));
    Write32(0x1000F260, 0x1234);
    EXPECT_EQ(0u, Reg(0x1000F260));
}

class SioConsoleTest : public HwPagesTest {
protected:
    void SetUp() override {
        HwPagesTest::SetUp();
        SysConsole.eeConsole.Enabled = true;
    }
    void TearDown() override {
        SysConsole.eeConsole.Enabled = false;
        HwPagesTest::TearDown();
    }
    static std::vector<wxString> Texts() {
        std::vector<wxString> texts;
        for (const auto& p : CapturedConsole::Pieces())
            texts.push_back(p.text);
        return texts;
    }
};

TEST_F(SioConsoleTest, LinesArePrintedWholeAtTheirEnd) {
    CapturedConsole console;
    for (u8 b : {0x41, 0x0D, 0x0A, 0x0A})
        VtlbWrite8(Kseg1 | 0x1000F180, b);
    EXPECT_EQ(std::vector<wxString>{L"A\n"}, Texts());
    EXPECT_EQ(Color_Cyan, CapturedConsole::Pieces()[0].color);
    EXPECT_EQ(0u, sioConsoleLine.length);
}

TEST_F(SioConsoleTest, ZeroBytesOfWordStoresDoNotStartTheNextLine) {
    CapturedConsole console;
    Write32(0x1000F180, 0x000A4B4F); // "OK\n" and a zero byte
    Write32(0x1000F180, 0x0A216948); // "Hi!\n"
    EXPECT_EQ((std::vector<wxString>{L"OK\n", L"Hi!\n"}), Texts());
}

TEST_F(SioConsoleTest, LongLinesAreCutAndTheSourceSwitchesTheOutput) {
    CapturedConsole console;
    for (int i = 0; i < 1030; ++i)
        VtlbWrite8(Kseg1 | 0x1000F180, 'x');
    ASSERT_EQ(1u, CapturedConsole::Pieces().size());
    EXPECT_EQ(1023u, CapturedConsole::Pieces()[0].text.length());
    EXPECT_EQ(7u, sioConsoleLine.length);

    SysConsole.eeConsole.Enabled = false;
    VtlbWrite8(Kseg1 | 0x1000F180, '\n');
    EXPECT_EQ(1u, CapturedConsole::Pieces().size());
    EXPECT_EQ(0u, sioConsoleLine.length); // the line is dropped, not kept for later
}

TEST_F(SioConsoleTest, OtherBytesOfPageFMergeIntoTheirWord) {
    CapturedConsole console;
    Reg(0x1000F100) = 0x11223344;
    VtlbWrite8(Kseg1 | 0x1000F101, 0xAA);
    EXPECT_EQ(0x1122AA44u, Reg(0x1000F100));
    EXPECT_TRUE(CapturedConsole::Pieces().empty());
}

// --------------------------------------------------------------------------------------
//  Access widths
// --------------------------------------------------------------------------------------

TEST_F(HwPagesTest, WideWritesPassTheirFirstWord) {
    const u128 q = {{0x1111111122222222ull, 0x3333333344444444ull}};
    VtlbWrite128(Kseg1 | 0x1000E020, &q); // DMAC_PCR
    EXPECT_EQ(0x22222222u, Reg(0x1000E020));
    EXPECT_EQ(0u, Reg(0x1000E024));
    const u64 d = 0x5555555566666666ull;
    VtlbWrite64(Kseg1 | 0x10003040, &d);
    EXPECT_EQ(0x66666666u, Reg(0x10003040));
    EXPECT_EQ(0u, Reg(0x10003044));
    // The IPU page keeps both words at other offsets and starts a command at IPU_CMD.
    VtlbWrite64(Kseg1 | 0x10002010, &d);
    EXPECT_EQ(0x66666666u, Reg(0x10002010)); // no CTRL rules on a 64-bit store
    EXPECT_EQ(0x55555555u, Reg(0x10002014));

    u128 back = {};
    Reg(0x1000E020) = 0x77;
    VtlbRead128(Kseg1 | 0x1000E020, &back);
    EXPECT_EQ(u128::From64(0x77), back);
}

TEST_F(HwPagesTest, NarrowWritesMergeWithTheWordReadBack) {
    Reg(0x1000E020) = 0x11223344;
    VtlbWrite16(Kseg1 | 0x1000E022, 0xBEEF);
    EXPECT_EQ(0xBEEF3344u, Reg(0x1000E020));
    VtlbWrite8(Kseg1 | 0x1000E021, 0x00);
    EXPECT_EQ(0xBEEF0044u, Reg(0x1000E020));
    EXPECT_EQ(0xBEu, VtlbRead8(Kseg1 | 0x1000E023));
    EXPECT_EQ(0xBEEFu, VtlbRead16(Kseg1 | 0x1000E022));
}

} // namespace
