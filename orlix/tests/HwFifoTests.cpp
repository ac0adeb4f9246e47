// The FIFO windows at every width, through the real register pages into the real VIF0,
// VIF1, GIF and IPU FIFOs.

#include "DmaTestSupport.h"
#include "GsRingPackets.h"

#include "ConsoleCapture.h"

#include "Gif.h"
#include "Ipu.h"
#include "Mtgs.h"
#include "System/Plugins.h"
#include "Vif.h"
#include "VifDma.h"
#include "Vtlb.h"

#include "Utilities/HostMemory.h"

namespace {

// Sends guest reads and writes of each width to the FIFO windows and checks which unit took the
// quadword, how many quadwords the read sides gave up and what was logged. FifoTest resets the
// units, replaces the GS download function with one that returns numbered data, and notes the ring
// position so that GIF output can be picked out later. Each sink leaves its own trace: ROW
// registers for the VIFs, a ring packet for the GIF, the input FIFO for the IPU. The VIFs show
// theirs only if ArmRows ran before the write under test.
const u32 Kseg1 = 0xA0000000;

u128 Words(u32 a, u32 b, u32 c, u32 d) {
    const u32 w[4] = {a, b, c, d};
    u128 q;
    std::memcpy(&q, w, 16);
    return q;
}
// Quadword n of the read sides: (n * 0x10 + 0, ... n * 0x10 + 3).
u128 Numbered(u32 n) {
    // The value tells where it was taken from: 0x73 is word 3 of quadword 7.
    return Words(n * 0x10 + 0, n * 0x10 + 1, n * 0x10 + 2, n * 0x10 + 3);
}

// The GS download behind VIF1's read side hands out numbered quadwords.
u32 downloadNext = 0;
// Each call fills 16 bytes and advances downloadNext, so the counter also shows how many quadwords
// were taken.
void VOXA_CALLBACK NumberedDownload(uint64_t* mem) {
    const u128 q = Numbered(downloadNext++);
    std::memcpy(mem, &q, 16);
}

enum class Sink { Vif0, Vif1, Gif, IpuIn, None };

class FifoTest : public DmaMachineTest {
protected:
    void SetUp() override {
        DmaMachineTest::SetUp();
        // The write test calls SetUp again for each table row. Without this flag the second call
        // would save NumberedDownload as the original, and TearDown would leave it installed.
        if (!saved) {
            saved = true;
            savedRead = GSreadFIFO;
            savedRead2 = GSreadFIFO2;
        }
        GSreadFIFO = NumberedDownload;
        GSreadFIFO2 = nullptr;
        vif0ResetState();
        vif1ResetState();
        gifPathResetAll();
        GifPathStatus = 0x555;
        gifDmaReset();
        ipuResetAll();
        downloadNext = 0;
        // Taken after the resets, so that Packets() starts with what the test itself sends.
        ringStart = GetMtgs().GetWritePos();
    }
    void TearDown() override {
        GSreadFIFO = savedRead;
        GSreadFIFO2 = savedRead2;
        gifPathResetAll();
        GifPathStatus = 0x555;
        DmaMachineTest::TearDown();
    }

    // VIF1 turned toward the EE with `qwc` quadwords of GS download, numbered from `first`.
    static void Download(u32 qwc, u32 first) {
        downloadNext = first;
        vif1.gsDownloadQwc = qwc;
        // Replaces the whole register. The count field stops at 16: 2 pending quadwords show as 2,
        // 40 would show as 16.
        vif1Regs.stat = VifStat::Fdr | (std::min(qwc, 16u) << VifStat::FqcShift);
    }
    // The IPU's output FIFO holding numbered quadwords first, first + 1, ...
    static void IpuOutput(u32 count, u32 first) {
        for (u32 n = 0; n < count; ++n) {
            const u128 q = Numbered(first + n);
            // A failed ASSERT leaves only this helper; the calling test goes on.
            ASSERT_EQ(1, ipuOutFifoWrite(1, &q));
        }
    }
    // Both VIFs wait for STROW's four words, so the next quadword pushed lands in ROW.
    static void ArmRows() {
        // The code sits in the last word so that nothing of this quadword is left over for ROW. In
        // word 0, the three words behind it would already count as row data.
        const u128 strow = Words(0, 0, 0, u32(VifCmd::Strow) << 24);
        VtlbWrite128(Kseg1 | EeHwAddr::Vif0Fifo, &strow);
        const u32 stat = vif1Regs.stat;
        // The push needs VIF1 facing away from the EE, so Fdr is cleared for it and the former
        // value is put back afterwards.
        vif1Regs.stat = 0;
        VtlbWrite128(Kseg1 | EeHwAddr::Vif1Fifo, &strow);
        vif1Regs.stat = stat;
        ASSERT_EQ(u32(VifCmd::Strow), vif0.cmd);
        ASSERT_EQ(u32(VifCmd::Strow), vif1.cmd);
    }
    static u128 Row(const VifUnitState& v) { return Words(v.row[0], v.row[1], v.row[2], v.row[3]); }
    std::vector<RingPacket> Packets() const { return RingPacketsSince(ringStart); }

    GSreadFIFOFn savedRead = nullptr;
    GSreadFIFO2Fn savedRead2 = nullptr;
    bool saved = false;
    u32 ringStart = 0;
};

struct FifoWriteCase {
    const char* name;
    u32 addr;
    int size;
    u64 value;
    Sink sink;
    // In the 128-bit case this is also the quadword written, and value goes unused.
    u128 pushed;  // the quadword the sink received
    u32 vif1Pops; // quadwords taken from VIF1's read side first
    u32 ipuPops;  // quadwords taken from the IPU's output FIFO first
};

TEST_F(FifoTest, WritesBecomeWholeQuadwords) {
    // The low four address bits place the value in the quadword. Widths below 32 bits first read
    // the word they merge into, which pops the read side: at 0x10005002, download quadword 1 gives
    // 0x10, and 0xBEEF in its upper half makes 0xBEEF0010. Rows that omit the pop counts get zero.
    const FifoWriteCase cases[] = {
        {"32-bit GIF, word 2", 0x10006008, 32, 0x12345678, Sink::Gif, Words(0, 0, 0x12345678, 0)},
        {"64-bit VIF0, upper half", 0x10004008, 64, 0x1111222233334444ull, Sink::Vif0,
         Words(0, 0, 0x33334444, 0x11112222)},
        {"64-bit VIF1, lower half", 0x10005000, 64, 0xAB, Sink::Vif1, Words(0xAB, 0, 0, 0)},
        {"16-bit VIF1 merges into a download word", 0x10005002, 16, 0xBEEF, Sink::Vif1,
         Words(0xBEEF0010, 0, 0, 0), 1},
        {"8-bit VIF0 into zeros", 0x10004007, 8, 0x7F, Sink::Vif0, Words(0, 0x7F000000, 0, 0)},
        {"16-bit GIF into zeros", 0x1000600E, 16, 0x4242, Sink::Gif, Words(0, 0, 0, 0x42420000)},
        {"32-bit IPU input", 0x10007010, 32, 5, Sink::IpuIn, Words(5, 0, 0, 0)},
        {"32-bit IPU output side: nothing", 0x10007000, 32, 5, Sink::None, {}},
        {"8-bit IPU output side pops and drops", 0x10007000, 8, 1, Sink::None, {}, 0, 1},
        {"every address of a page reaches its FIFO", 0x10006FF4, 32, 9, Sink::Gif,
         Words(0, 9, 0, 0)},
        {"128-bit VIF1", 0x10005000, 128, 0, Sink::Vif1, Words(1, 2, 3, 4)},
    };
    for (const FifoWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs again so that no FIFO content carries over from the row before.
        SetUp();
        ArmRows();
        // Snapshot before the write, so that a VIF which is not the sink can be checked for being
        // left alone.
        const u128 rows[2] = {Row(vif0), Row(vif1)};
        Download(c.vif1Pops, 1);
        IpuOutput(4, 1);
        // Moved past anything the setup steps sent, so that only the write under test is counted.
        ringStart = GetMtgs().GetWritePos();
        const u32 a = Kseg1 | c.addr;
        switch (c.size) {
        case 8:
            VtlbWrite8(a, static_cast<u8>(c.value));
            break;
        case 16:
            VtlbWrite16(a, static_cast<u16>(c.value));
            break;
        case 32:
            VtlbWrite32(a, static_cast<u32>(c.value));
            break;
        case 64:
            VtlbWrite64(a, &c.value);
            break;
        default:
            VtlbWrite128(a, &c.pushed);
            break;
        }
        EXPECT_EQ(c.sink == Sink::Vif0 ? c.pushed : rows[0], Row(vif0));
        EXPECT_EQ(c.sink == Sink::Vif1 ? c.pushed : rows[1], Row(vif1));
        const std::vector<RingPacket> packets = Packets();
        if (c.sink == Sink::Gif) {
            ASSERT_EQ(1u, packets.size());
            EXPECT_EQ(u32(RingCmd_GifPath3), packets[0].command);
            ASSERT_EQ(16u, packets[0].bytes.size());
            EXPECT_EQ(0, std::memcmp(packets[0].bytes.data(), &c.pushed, 16));
        } else {
            EXPECT_TRUE(packets.empty());
        }
        EXPECT_EQ(c.sink == Sink::IpuIn ? 1u : 0u, ipu.bits.IFC);
        if (c.sink == Sink::IpuIn) EXPECT_EQ(c.pushed, ipu.in.data[0]);
        // Numbering began at 1, so one pop leaves 2 here; of the four IPU quadwords one pop leaves
        // 3.
        EXPECT_EQ(1 + c.vif1Pops, downloadNext);
        EXPECT_EQ(4 - c.ipuPops, ipuOutFifoCount());
    }
}

TEST_F(FifoTest, FullIpuInputLetsTheCommandRunAndLosesTheQuadword) {
    for (u32 n = 0; n < 8; ++n) {
        const u128 q = Numbered(n + 1);
        VtlbWrite128(Kseg1 | 0x10007010, &q);
    }
    ASSERT_EQ(8u, ipu.bits.IFC);
    const u128 q = Words(1, 2, 3, 4);
    VtlbWrite128(Kseg1 | 0x10007010, &q);
    EXPECT_EQ(8u, ipu.bits.IFC); // not busy: nothing runs, and the quadword is lost
    // An FDEC waiting for input: the IPU runs and fills its bit buffer from the FIFO.
    ipu.cmd.Current = 0x40000000;
    // With BUSY set, the write to the full FIFO runs the waiting command first.
    Reg(0x10002010) = 0x80000000;
    VtlbWrite128(Kseg1 | 0x10007010, &q);
    EXPECT_FALSE(Reg(0x10002010) & IpuCtrlBusy);
    // The command took two quadwords, yet the new one was still not stored; otherwise this would
    // be 7.
    EXPECT_EQ(6u, ipu.bits.IFC);
    // Quadword 1 begins with 0x10, stored as bytes 10 00 00 00 and read with the first byte on
    // top.
    EXPECT_EQ(0x10000000u, Reg(0x10002000)); // the head's first bytes, in stream order
    // Neither lost quadword overwrote a slot, not even one of the two just freed.
    for (u32 n = 0; n < 8; ++n)
        EXPECT_EQ(Numbered(n + 1), ipu.in.data[n]) << "slot " << n;
}

TEST_F(FifoTest, ReadsPopAWholeQuadwordForEveryWidth) {
    IpuOutput(6, 1);
    Download(2, 7);
    std::vector<u32> words;
    for (u32 offset : {0x0u, 0x4u, 0x8u, 0xCu})
        words.push_back(VtlbRead32(Kseg1 | 0x10007000 | offset));
    // Each read pops a quadword and then picks its word by offset: word 0 of quadword 1, word 1 of
    // quadword 2, and so on.
    EXPECT_EQ((std::vector<u32>{0x10, 0x21, 0x32, 0x43}), words); // four quadwords
    EXPECT_EQ(0x0052u, VtlbRead16(Kseg1 | 0x10007008));
    EXPECT_EQ(0x0000u, VtlbRead16(Kseg1 | 0x1000700A) & 0xFF00);
    u64 wide = 0;
    VtlbRead64(Kseg1 | 0x10005008, &wide);
    // Words 2 and 3 of quadword 7, the lower-addressed one in the low half.
    EXPECT_EQ(0x0000007300000072ull, wide);
    u128 q = {};
    VtlbRead128(Kseg1 | 0x10005000, &q);
    EXPECT_EQ(Words(0x80, 0x81, 0x82, 0x83), q);
    EXPECT_EQ(0u, ipuOutFifoCount());
    // Started at 7, and two reads took one quadword each.
    EXPECT_EQ(9u, downloadNext);
    EXPECT_EQ(0u, vif1.gsDownloadQwc);
}

TEST_F(FifoTest, WriteOnlyWindowsReadZeroAndBytesComeFromTheBlock) {
    IpuOutput(1, 1);
    Reg(0x10004000) = 0x44332211;
    // Filled with ones so that a zero result must come from the read.
    u128 q = Words(1, 1, 1, 1);
    VtlbRead128(Kseg1 | 0x10004000, &q);
    EXPECT_EQ(u128::From64(0), q);
    EXPECT_EQ(0u, VtlbRead32(Kseg1 | 0x10006000));
    EXPECT_EQ(0u, VtlbRead32(Kseg1 | 0x10007010)); // the IPU input side
    EXPECT_EQ(0x22u, VtlbRead8(Kseg1 | 0x10004001));
    // Unlike the 8-bit write, an 8-bit read leaves the output FIFO alone.
    EXPECT_EQ(0u, VtlbRead8(Kseg1 | 0x10007000));
    EXPECT_EQ(1u, ipuOutFifoCount()); // nothing was popped
    EXPECT_TRUE(Packets().empty());
}

TEST_F(FifoTest, NarrowAccessesAreNotedWithDevelopmentLogs) {
    Download(2, 1);
    vif1.gsDownloadQwc = 16;
    SetDevelLogEnabled(true);
    CapturedConsole log;
    u64 wide;
    VtlbRead64(Kseg1 | 0x10005000, &wide);
    VtlbRead64(Kseg1 | 0x10005008, &wide);
    // Logs two lines, because the narrow write reads the 32-bit word before writing it back.
    VtlbWrite16(Kseg1 | 0x10006000, 1);
    VtlbWrite64(Kseg1 | 0x10006000, &wide);
    const u128 q = {};
    // Adds no line: a full quadword needs no widening.
    VtlbWrite128(Kseg1 | 0x10006000, &q);
    SetDevelLogEnabled(false);
    const std::vector<wxString> expected = {
        L"Reading 64-bit FIFO data (upper 64 bits discarded)",
        L"Reading 64-bit FIFO data (lower 64 bits discarded)",
        L"Reading 32-bit FIFO data",
        L"Writing 32-bit FIFO data (zero-extended to 128 bits)",
        L"Writing 64-bit FIFO data (zero-extended to 128 bits)",
    };
    EXPECT_EQ(expected, log.Lines());
    for (const auto& line : log.Entries())
        EXPECT_EQ(Color_Cyan, line.color);
}

} // namespace
