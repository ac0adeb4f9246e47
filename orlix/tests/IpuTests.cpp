// The IPU's registers, FIFOs, command engine, bit reader and stream commands.

#include "IpuTestSupport.h"

#include "IpuInternal.h"

namespace {

// Drives the IPU by writing its registers and FIFOs as a guest would, then checks the registers,
// the popped quadwords and the state held in `ipu`. A command starts when its word is written,
// with the command code in the top four bits. If its input runs short it stays busy until a later
// feed and read let it go on, or until another command replaces it. Quadwords that must be told
// apart carry a number in their lowest word, so a pop shows which one came out. `ipu` outlives a
// single case, so loops that need a fresh unit call ipuResetAll at the top of the pass.
u128 Quad(u32 tag) {
    u128 q = {};
    q._u32[0] = tag;
    return q;
}

TEST_F(IpuTest, CodeTablesAreSoundPrefixCodes) {
    EXPECT_STREQ("", ipuVlcSelfCheck());
}

TEST_F(IpuTest, BitPointerRegisterIsComposedAtA32BitRead) {
    ipu.bits.BP = 37;
    ipu.bits.IFC = 5;
    ipu.bits.FP = 2;
    // BP 37 is 0x25 in the low byte, IFC 5 sits at bit 8 and FP 2 at bit 16, which gives
    // 0x00020525.
    EXPECT_EQ(0x00020525u, VtlbRead32(EeHwAddr::IpuBp));
}

TEST_F(IpuTest, ControlIsRefreshedAt32BitsAndRawAt64) {
    ipu.codedBlockPattern = 0x2A;
    ipu.bits.IFC = 3;
    Reg(EeHwAddr::IpuCtrl) = 0x00010000;
    // This read has to come first. The 32-bit read below merges in the live fields, IFC 3 at bit 0
    // and the pattern 0x2A at bit 8, and also stores the result back, after which the raw word is
    // gone.
    EXPECT_EQ(0x00010000u, Read64(EeHwAddr::IpuCtrl));
    EXPECT_EQ(0x00012A03u, Ctrl());
    EXPECT_EQ(0x00012A03u, Reg(EeHwAddr::IpuCtrl));
}

TEST_F(IpuTest, BclrSetsThePositionAndKeepsTheOutputFifo) {
    const u128 q = Quad(1);
    ipuInFifoPush(1, &q);
    ipuOutFifoWrite(1, &q);
    ipu.bits.FP = 1;
    // Code 0 with 0x7F in its low seven bits: the position becomes 127 while the input count and
    // FP drop to zero.
    Command(0x0000007F);
    EXPECT_EQ(127u, ipu.bits.BP);
    EXPECT_EQ(0u, ipu.bits.IFC);
    EXPECT_EQ(0u, ipu.bits.FP);
    EXPECT_EQ(1u, OutCount());
    EXPECT_TRUE(InterruptRaised());
    EXPECT_FALSE(Busy());
}

TEST_F(IpuTest, SetthStoresBothThresholdsWithoutBusy) {
    // The low half carries the first threshold, 0x80, and the half above it the second, 0xFF,
    // below command code 9.
    Command(0x90FF0080);
    EXPECT_EQ(0x80, ipu.threshold[0]);
    EXPECT_EQ(0xFF, ipu.threshold[1]);
    EXPECT_TRUE(InterruptRaised());
    EXPECT_FALSE(Busy());
}

TEST_F(IpuTest, FifoWritesTakeOnlyWhatFits) {
    std::vector<u128> q(48);
    for (u32 i = 0; i < 48; i++)
        q[i] = Quad(i);
    // Setting the count by hand leaves room for two of the eight quadwords, so a push of ten
    // reports 2.
    ipu.bits.IFC = 6;
    EXPECT_EQ(2, ipuInFifoPush(10, q.data()));
    EXPECT_EQ(8u, ipu.bits.IFC);

    EXPECT_EQ(3, ipuOutFifoWrite(3, q.data()));
    // Three are already queued, so five of these 48 fit. Starting at q + 3 continues the tags, and
    // the pops below must give 0 to 7 without a gap.
    EXPECT_EQ(5, ipuOutFifoWrite(48, q.data() + 3));
    EXPECT_EQ(8u, OutCount());
    EXPECT_EQ(0, ipuOutFifoWrite(1, q.data()));
    for (u32 i = 0; i < 8; i++)
        EXPECT_EQ(i, Pop()._u32[0]);
}

// Writes that wrap past the ring's end, from every ring position, and from positions a
// loaded state left with low bits set: the quadwords leave in the order they came.
TEST_F(IpuTest, OutputWritesWrapTheRingInOrder) {
    std::vector<u128> q(8);
    for (u32 i = 0; i < 8; i++)
        q[i] = Quad(100 + i);
    for (u32 pos = 0; pos < 32; pos++) {
        for (int count = 1; count <= 8; count++) {
            SCOPED_TRACE(testing::Message() << "position " << pos << ", " << count << " quadwords");
            ipuResetAll();
            // Equal positions make an empty ring that starts at `pos`.
            ipu.out.writePos = ipu.out.readPos = pos;
            ASSERT_EQ(count, ipuOutFifoWrite(count, q.data()));
            EXPECT_EQ(u32(count), OutCount());
            // Positions count 32-bit words, four to a quadword, in a ring of 32. The mask 28 wraps
            // the sum and drops the low two bits: from position 30, two quadwords give 28 + 8 =
            // 36, which becomes 4.
            EXPECT_EQ(((pos & ~3u) + 4 * u32(count)) & 28, ipu.out.writePos & 28);
            for (int i = 0; i < count; i++)
                EXPECT_EQ(100u + i, Pop()._u32[0]);
        }
    }
}

TEST_F(IpuTest, EmptyOutputPortReadsZeros) {
    const u128 q = Quad(7);
    ipuOutFifoWrite(1, &q);
    EXPECT_EQ(7u, Pop()._u32[0]);
    // The destination starts non-zero, so a zero afterwards proves that the pop wrote to it even
    // though the FIFO was empty.
    u128 dest = Quad(0xDEAD);
    ipuOutFifoPop(&dest);
    EXPECT_EQ(0u, dest._u32[0]);
    EXPECT_EQ(0u, VtlbRead32(EeHwAddr::IpuFifo));
}

TEST_F(IpuTest, InputPopSchedulesTheWaitingChannel) {
    struct Case {
        u32 ifc;
        int taken;
    };
    // The channel must be scheduled whether the pop finds a quadword or an empty FIFO.
    for (const Case c : {Case{2, 1}, Case{0, 0}}) {
        SCOPED_TRACE(c.ifc);
        ipuResetAll();
        std::vector<u128> q = {Quad(1), Quad(2)};
        ipuInFifoPush(c.ifc, q.data());
        eeRegs.interrupt = 0;
        // A value the pop would not produce, so that 32 below can only have been written by the
        // pop.
        eeRegs.eCycle[EeEventIpu1] = 0x9999;
        u128 dest = {};
        EXPECT_EQ(c.taken, ipuInFifoPop(&dest));
        EXPECT_TRUE(eeRegs.interrupt & (1u << EeEventIpu1));
        EXPECT_EQ(32, eeRegs.eCycle[EeEventIpu1]);
        if (c.taken) {
            EXPECT_EQ(1u, dest._u32[0]);
        }
    }
}

TEST_F(IpuTest, NamelessCodesAndStrayBusyEndQuietly) {
    for (u32 code = 10; code <= 15; code++) {
        SCOPED_TRACE(code);
        ClearInterrupt();
        Command(code << 28);
        EXPECT_FALSE(Busy());
        EXPECT_EQ(-1, ipu.cmd.Current);
        EXPECT_FALSE(InterruptRaised());
    }
    // A raw 64-bit write can set BUSY with no command current.
    const u64 busy = 0x80000000;
    VtlbWrite64(EeHwAddr::IpuCtrl, &busy);
    EXPECT_FALSE(Busy());
}

TEST_F(IpuTest, SoftResetDuringIdecKeepsTopBusy) {
    Command(0x10000000); // IDEC with no input: waits
    ASSERT_TRUE(Busy());
    VtlbWrite32(EeHwAddr::IpuCtrl, IpuCtrlRst);
    EXPECT_EQ(0u, Ctrl());
    EXPECT_EQ(-1, ipu.cmd.Current);
    // Bit 63 is the busy flag in both 64-bit registers. The reset clears it in the command
    // register, but TOP keeps it although no command is current.
    EXPECT_TRUE(Read64(EeHwAddr::IpuTop) >> 63);
    EXPECT_FALSE(Read64(EeHwAddr::IpuCmd) >> 63);
}

// ---- bit reader ----

TEST_F(IpuTest, EnsureServesRequestsInsideTheOneHeldQuadword) {
    ipu.bits.FP = 1;
    ipu.bits.BP = 100;
    // With the FIFO empty, one held quadword read from bit 100 has 128 - 100 = 28 bits left.
    // Exactly 28 is still served; 32 is refused.
    EXPECT_TRUE(ipuBitsEnsure(16));
    EXPECT_TRUE(ipuBitsEnsure(28));
    EXPECT_FALSE(ipuBitsEnsure(32));
}

TEST_F(IpuTest, AdvancePastTheFirstQuadword) {
    struct Case {
        u32 fp;
        u32 fpAfter;
        u32 ifcAfter;
        u32 q0After;
    };
    // FIFO: one quadword tagged 9; Q0 tagged 1, Q1 tagged 2.
    for (const Case c : {Case{2, 1, 1, 2}, Case{1, 0, 1, 1}, Case{0, 0, 0, 1}}) {
        SCOPED_TRACE(c.fp);
        ipuResetAll();
        const u128 head = Quad(9);
        ipuInFifoPush(1, &head);
        ipu.bits.Q[0] = Quad(1);
        ipu.bits.Q[1] = Quad(2);
        ipu.bits.FP = c.fp;
        ipu.bits.BP = 100;
        ipuBitsAdvance(40);
        // 100 + 40 = 140, which is 12 bits into the next quadword.
        EXPECT_EQ(12u, ipu.bits.BP);
        EXPECT_EQ(c.fpAfter, ipu.bits.FP);
        EXPECT_EQ(c.ifcAfter, ipu.bits.IFC);
        EXPECT_EQ(c.q0After, ipu.bits.Q[0]._u32[0]);
    }
}

TEST_F(IpuTest, FdecReadsExact32BitsAtAnOddPosition) {
    const std::vector<u128> s =
        BitWriter().Bits("0001 0010 0011 0100 0101 0110 0111 1000 1001 1010").Quadwords();
    Feed(s);
    Command(0x40000004); // FDEC, FB 4
    EXPECT_FALSE(Busy());
    // Skipping four bits of 12 34 56 78 9A leaves 23456789, so the 32 bits span five bytes.
    EXPECT_EQ(0x23456789u, VtlbRead32(EeHwAddr::IpuCmd));
    EXPECT_EQ(0x23456789u, VtlbRead32(EeHwAddr::IpuTop));
    EXPECT_EQ(0u, Read64(EeHwAddr::IpuTop) >> 63);
    EXPECT_TRUE(InterruptRaised());
}

struct VdecCase {
    const char* name;
    u32 table;
    u32 ctrl;
    const char* bits;
    // The expected result word. Increment 33 gives 0x000B0021, length 11 above value 33. The upper
    // half is not simply the number of bits in the row: motion -2 reports 3 for the four bits
    // 0011, and the coded P type leaves it zero.
    u32 data;
};

TEST_F(IpuTest, VdecDecodesEachTable) {
    const VdecCase cases[] = {
        {"motion 0", 2, 0, "1", 0x00010000},
        {"motion -2", 2, 0, "0011", 0x0003FFFE},
        {"motion invalid", 2, 0, "0000 0000 00 0", 0x000A0001},
        {"motion +16", 2, 0, "0000 0011 00 0", 0x000A0010},
        {"dual prime -1", 3, 0, "11", 0x0002FFFF},
        {"dual prime 0", 3, 0, "0", 0x00010000},
        {"escape", 0, 0, "0000 0001 000", 0x000B0023},
        {"stuffing MPEG-2", 0, 0, "0000 0001 111", 0},
        {"stuffing MPEG-1", 0, 1u << 23, "0000 0001 111", 0x000B0022},
        {"increment 1", 0, 0, "1", 0x00010001},
        {"increment 33", 0, 0, "0000 0011 000", 0x000B0021},
        {"no code", 0, 0, "0000 0000 0000 0000", 0},
        {"B interpolated", 1, 3u << 24, "10", 0x0002008C},
        {"P forward coded", 1, 2u << 24, "1", 0x8A},
        {"I intra quant", 1, 1u << 24, "01", 0x11},
        {"D", 1, 4u << 24, "1", 0x10001},
    };
    for (const VdecCase& c : cases) {
        SCOPED_TRACE(c.name);
        ipuResetAll();
        ClearInterrupt();
        // Stores straight into the register page, so the picture type and the MPEG-1 bit are set
        // without running the control register's write handler.
        Reg(EeHwAddr::IpuCtrl) = c.ctrl;
        Feed(BitWriter().Bits(c.bits).Quadwords());
        Command(0x30000000 | (c.table << 26));
        EXPECT_FALSE(Busy());
        EXPECT_EQ(c.data, VtlbRead32(EeHwAddr::IpuCmd));
        // A zero result stands for a failed decode, and the error flag must be set in those rows
        // and no others.
        EXPECT_EQ(c.data == 0, (Ctrl() & IpuCtrlEcd) != 0);
        EXPECT_TRUE(InterruptRaised());
    }
}

TEST_F(IpuTest, VdecWaitsForInputAndClearsErrorFlagsAtStart) {
    Reg(EeHwAddr::IpuCtrl) = IpuCtrlEcd | IpuCtrlScd;
    Command(0x30000000);
    EXPECT_TRUE(Busy());
    EXPECT_EQ(0u, Ctrl() & (IpuCtrlEcd | IpuCtrlScd));
    EXPECT_TRUE(Read64(EeHwAddr::IpuCmd) >> 63);
    Feed(BitWriter().Bits("011").Quadwords());
    EXPECT_FALSE(Busy()); // the read resumes the command
    EXPECT_EQ(0x00030002u, VtlbRead32(EeHwAddr::IpuCmd));
}

TEST_F(IpuTest, SetiqContinuesWithTheNextReadAfterAStop) {
    // The matrix begins in the middle of the first quadword (BCLR to BP 64).
    std::vector<u8> bytes(16 * 7, 0);
    for (u32 i = 0; i < 64; i++)
        bytes[8 + i] = static_cast<u8>(i + 1);
    std::vector<u128> stream(bytes.size() / 16);
    std::memcpy(stream.data(), bytes.data(), bytes.size());
    // The position is set before feeding because this command also empties the input FIFO.
    Command(0x00000040);

    Feed(stream, 0, 2);
    Command(0x58000000); // SETIQ, non-intra
    EXPECT_TRUE(Busy());
    // Two quadwords are 32 bytes, less the 8 skipped, which leaves 24. Pos0 therefore counts
    // groups of eight matrix bytes, and the command must resume at the fourth.
    EXPECT_EQ(3, ipu.cmd.Pos0);
    Feed(stream, 2);
    EXPECT_FALSE(Busy());
    for (u32 i = 0; i < 64; i++)
        EXPECT_EQ(i + 1, ipu.dec.NonIntraQuantMatrix[i]) << i;
    EXPECT_TRUE(InterruptRaised());
}

TEST_F(IpuTest, WritingTheCommandAbandonsABusyOne) {
    Command(0x20000000); // BDEC waits for input
    ASSERT_TRUE(Busy());
    Feed(BitWriter().Bits("1").Quadwords());
    Command(0x40000000); // FDEC
    EXPECT_FALSE(Busy());
    // The fed 1 is still the top bit, so the abandoned command consumed nothing from the stream.
    EXPECT_EQ(0x80000000u, VtlbRead32(EeHwAddr::IpuCmd));
}

} // namespace
