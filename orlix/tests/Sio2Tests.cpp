// SIO2 on the real IOP memory map and event schedule, at a settable IOP cycle: the command
// list and its port selection, the DMA channels 11 and 12 with their completions, RECV3,
// the rewind, the full buffer, and the faults of a long command list, a read at the end of
// a full buffer and a channel 12 without replies; then the "sio2" savestate block.

#include "SioTestSupport.h"

#include "Utilities/Exceptions.h"

namespace {

using namespace SioTest;

// 8448 bytes, or 0x2100, judging by the limits named in the tests below. It bounds both sendSize
// and recvIndex.
const u32 Full = Sio2BufferSize;

class Sio2Test : public SioMachineTest {
protected:
    // Cycle 1000 gives the event checks a known start. In DPCR2 each channel has four bits from
    // channel 7 up, so bits 19 and 23 enable channels 11 and 12. In DICR2 bits 20 and 21 let the
    // same two channels raise their completion flags, which appear eight bits higher, at 28 and
    // 29.
    void SetUp() override {
        SioMachineTest::SetUp();
        iopRegs.cycle = 1000;
        iopMemStore32(Addr::Dpcr2, (1u << 19) | (1u << 23));
        iopMemStore32(Addr::Dicr2, (1u << 20) | (1u << 21));
    }
    // CHCR has to be written last: the store that sets its bit 24 runs the transfer at once, using
    // the MADR and BCR already in place.
    static void StartChannel(u32 channel, u32 madr, u32 bcr, u32 chcr) {
        iopMemStore32(Ch(channel, 0), madr);
        iopMemStore32(Ch(channel, 4), bcr);
        iopMemStore32(Ch(channel, 8), chcr);
    }
    static bool Pending(u32 event) { return (iopRegs.eventPending >> event) & 1; }
    // Takes an absolute cycle, not a step. An event fires here once its eventStart plus eventDelta
    // has been reached.
    static void RunTo(u32 cycle) {
        iopRegs.cycle = cycle;
        iopEventTest();
    }
    // Bytes 0x00 with no command: the SIO answers each with 0xFF and starts nothing.
    static void SendIdle(u32 count) {
        for (u32 i = 0; i < count; ++i)
            FifoByte(0);
    }
};

// The low bits of a command word pick the port and bits 8 up give the length, so 0x301 is port 1
// for three bytes. The first byte loads the word and already counts against it, leaving 2. cmdPort
// is the index of the next word in the list, not a port number.
TEST_F(Sio2Test, CommandWordSelectsItsPortForItsLength) {
    for (u32 next : {0x00000200u, 0u}) {
        SCOPED_TRACE(next);
        Sio2NewTransfer();
        Sio2Command(0, 1, 3); // 0x00000301
        iopMemStore32(Addr::Sio2Send3 + 4, next);
        FifoByte(0);
        EXPECT_EQ(0x2002, sio.ctrl);
        EXPECT_EQ(1u, sio2.cmdPort);
        EXPECT_EQ(2u, sio2.cmdLength);
        FifoByte(0);
        FifoByte(0);
        EXPECT_EQ(0u, sio2.cmdLength);
        FifoByte(0); // the fourth byte: the next word's command, when there is one
        // With 0x200 the fourth byte loads port 0 with length 2, leaving 1. A zero word loads
        // nothing, so port and index stay, yet the byte still enters the buffer.
        EXPECT_EQ(next ? 0x0002 : 0x2002, sio.ctrl);
        EXPECT_EQ(next ? 2u : 1u, sio2.cmdPort);
        EXPECT_EQ(next ? 1u : 0u, sio2.cmdLength);
        EXPECT_EQ(4u, sio2.sendSize);
    }
}

TEST_F(Sio2Test, ChannelsCompleteAfterTheirDelaysWithTheirFlags) {
    u8* ram = machine.Ram();
    for (u32 i = 0; i < 32; ++i)
        ram[0x3000 + i] = 0;
    Sio2NewTransfer();
    // BCR 0x00010008 is one block of eight words, 32 bytes. The data moves during this store; only
    // the completion waits for the event, due at 1000 + 2 = 1002.
    StartChannel(11, 0x3000, 0x00010008, 0x01000201);
    EXPECT_EQ(32u, sio2.sendSize);
    EXPECT_EQ(0x3020u, iopHwReg32(Ch(11, 0)));
    ASSERT_TRUE(Pending(11));
    EXPECT_EQ(1000u, iopRegs.eventStart[11]);
    EXPECT_EQ(2, iopRegs.eventDelta[11]);
    RunTo(1001);
    EXPECT_TRUE(iopHwReg32(Ch(11, 8)) & (1u << 24));
    RunTo(1002);
    EXPECT_FALSE(iopHwReg32(Ch(11, 8)) & (1u << 24));
    // The mask leaves out the enable bits set in SetUp, so only completion flags are compared.
    EXPECT_EQ(1u << 28, iopHwReg32(Addr::Dicr2) & 0xFF000000);
    EXPECT_TRUE(iopHwReg32(IopHwAddr::IStat) & (1u << 3));

    // Cleared so that bit 3 can only come back from channel 12. The channel 11 flag in DICR2 is
    // left standing, which is why both flags are expected at the end.
    iopHwReg32(IopHwAddr::IStat) = 0;
    // Forty bytes are marked and 32 overwritten, so the 0xEE left at 0x5020 shows where the
    // channel stopped. Its event starts from cycle 1002 and is due 8 later, at 1010.
    std::memset(ram + 0x5000, 0xEE, 40);
    StartChannel(12, 0x5000, 0x00010008, 0x41000200);
    EXPECT_EQ(0x5020u, iopHwReg32(Ch(12, 0)));
    EXPECT_EQ(std::vector<u8>(32, 0xFF), std::vector<u8>(ram + 0x5000, ram + 0x5020));
    EXPECT_EQ(0xEE, ram[0x5020]);
    ASSERT_TRUE(Pending(12));
    EXPECT_EQ(8, iopRegs.eventDelta[12]);
    RunTo(1009);
    EXPECT_TRUE(iopHwReg32(Ch(12, 8)) & (1u << 24));
    RunTo(1010);
    EXPECT_FALSE(iopHwReg32(Ch(12, 8)) & (1u << 24));
    EXPECT_EQ((1u << 28) | (1u << 29), iopHwReg32(Addr::Dicr2) & 0xFF000000);
    EXPECT_TRUE(iopHwReg32(IopHwAddr::IStat) & (1u << 3));
}

// Channel 11 starts on 0x01000201 and channel 12 on 0x41000200. Here the first lacks bit 0 and the
// second lacks bit 30 and has bit 0. Nothing is scheduled, so bit 24 stays set however long the
// machine runs.
TEST_F(Sio2Test, WrongChcrNeverStartsNorCompletes) {
    Sio2NewTransfer();
    StartChannel(11, 0x3000, 0x00010008, 0x01000200);
    StartChannel(12, 0x5000, 0x00010008, 0x01000201);
    EXPECT_EQ(0u, sio2.sendSize);
    EXPECT_EQ(0x3000u, iopHwReg32(Ch(11, 0)));
    EXPECT_EQ(0x5000u, iopHwReg32(Ch(12, 0)));
    EXPECT_FALSE(Pending(11));
    EXPECT_FALSE(Pending(12));
    RunTo(100000);
    EXPECT_TRUE(iopHwReg32(Ch(11, 8)) & (1u << 24));
    EXPECT_TRUE(iopHwReg32(Ch(12, 8)) & (1u << 24));
    EXPECT_EQ(0u, iopHwReg32(Addr::Dicr2) & 0xFF000000);
}

TEST_F(Sio2Test, Recv3GivesTheReplyClassOnceThenThePacketSize) {
    UseCards({{0, 0}});
    Sio2NewTransfer();
    Sio2Command(0, 0, 2);
    FifoByte(0x81);
    FifoByte(0x21);
    // This read has a side effect: it hands out the reply class, moves it to sio.packetSize and
    // clears recv3. The next read therefore returns the packet size in the upper half, 0x8C << 16
    // = 0x8C0000.
    EXPECT_EQ(0x8Cu, iopMemLoad32(Addr::Sio2Recv3));
    EXPECT_EQ(0x8Cu, sio.packetSize);
    EXPECT_EQ(0x8C0000u, iopMemLoad32(Addr::Sio2Recv3));
    EXPECT_EQ(0x1100u, iopMemLoad32(Addr::Sio2Recv1));
    // RECV1 and RECV3 writes are plain storage.
    iopMemStore32(Addr::Sio2Recv1, 0x1234);
    iopMemStore32(Addr::Sio2Recv3, 0x8B);
    EXPECT_EQ(0x1100u, sio2.recv1);
    EXPECT_EQ(0u, sio2.recv3);
    EXPECT_EQ(0x1234u, iopHwReg32(Addr::Sio2Recv1));
}

TEST_F(Sio2Test, EndOfTransferRewindsTheRepliesAndRaisesItsInterrupt) {
    UseCards({{0, 0}});
    Sio2NewTransfer();
    Sio2Command(0, 0, 4);
    for (u8 b : {0x81, 0x27, 0x00, 0x00})
        FifoByte(b);
    const std::vector<u8> replies = {0xFF, 0xFF, 0xFF, 0x2B};
    for (u8 r : replies)
        EXPECT_EQ(r, FifoReply());
    // Bit 0 ends the transfer and does not stay set, so 0x0C1 reads back as 0x0C0. The replies are
    // not consumed by reading: after the rewind the same four come out again.
    iopMemStore32(Addr::Sio2Ctrl, 0x0C1);
    EXPECT_EQ(0x0C0u, iopMemLoad32(Addr::Sio2Ctrl));
    EXPECT_TRUE(iopHwReg32(IopHwAddr::IStat) & (1u << 17));
    for (u8 r : replies)
        EXPECT_EQ(r, FifoReply());
    // The next transfer's rewind resets the SIO's command state, not its terminator.
    sio.terminator = 0xAA;
    // A value no reset would leave, so the zero expected below must come from the control write.
    sio.mcdState = 99;
    Sio2NewTransfer();
    EXPECT_EQ(0u, sio2.sendSize);
    EXPECT_EQ(0u, sio.mcdState);
    EXPECT_EQ(5, sio.stat);
    EXPECT_EQ(0x40, sio.ctrl);
    EXPECT_EQ(0xAA, sio.terminator);
}

TEST_F(Sio2Test, TheByteAfterAFullBufferIsAnsweredButDropped) {
    Sio2NewTransfer();
    SendIdle(Full - 1);
    FifoByte(0x61);
    EXPECT_EQ(Full, sio2.sendSize);
    EXPECT_EQ(0x1100u, sio2.recv1);
    EXPECT_EQ(0, CountLines(console, L"sendSize"));
    // Cleared so that its return to 0x1100 proves the extra byte still reached the SIO, although
    // sendSize no longer moves.
    sio2.recv1 = 0;
    FifoByte(0x61); // the 8449th
    EXPECT_EQ(0x1100u, sio2.recv1);
    EXPECT_EQ(Full, sio2.sendSize);
    ASSERT_EQ(1u, console.Entries().size());
    EXPECT_EQ(L"*ORLIX*: sendSize >= 8448", console.Entries()[0].text);
    EXPECT_EQ(Color_StrongOrange, console.Entries()[0].color);

    // By DMA the line is a plain one, and the transfer stops at once.
    console.Clear();
    // Three blocks of 0xFFF words ask for 49140 bytes. With the buffer already full, one byte is
    // taken before the channel gives up, hence MADR 0x3001.
    StartChannel(11, 0x3000, 0x00030FFF, 0x01000201);
    EXPECT_EQ(0x3001u, iopHwReg32(Ch(11, 0)));
    ASSERT_EQ(1u, console.Entries().size());
    EXPECT_EQ(L"*ORLIX*: sendSize >= 8448", console.Entries()[0].text);
    EXPECT_NE(Color_StrongOrange, console.Entries()[0].color);

    // From empty, a long channel-11 transfer stops when the buffer is full.
    Sio2NewTransfer();
    console.Clear();
    // The same request now stops on reaching the limit, at 0x3000 + 0x2100 = 0x5100. No byte is
    // offered beyond it, so no line is logged.
    StartChannel(11, 0x3000, 0x00030FFF, 0x01000201);
    EXPECT_EQ(Full, sio2.sendSize);
    EXPECT_EQ(0x3000u + Full, iopHwReg32(Ch(11, 0)));
    EXPECT_TRUE(console.Entries().empty());
}

// ---- faults ----

// Sixteen words of one byte each, then more bytes: the word after the list (recv3) must
// never start a command.
TEST_F(Sio2Test, NoCommandStartsPastTheSixteenthWord) {
    // Sixteen one-byte commands use up the list and leave cmdPort at 16, one past the last index.
    // The 3000 further bytes stay well below the buffer limit, so a full buffer cannot be what
    // holds the command state still.
    Sio2NewTransfer();
    for (u32 i = 0; i < 16; ++i)
        Sio2Command(i, 1, 1);
    SendIdle(16);
    EXPECT_EQ(16u, sio2.cmdPort);
    sio2.recv3 = 0x8C; // a non-zero word just past send3
    SendIdle(3000);
    EXPECT_EQ(16u, sio2.cmdPort);
    EXPECT_EQ(0x2002, sio.ctrl);
}

TEST_F(Sio2Test, ReadsAtTheEndOfAFullBufferAreOverruns) {
    Sio2NewTransfer();
    SendIdle(Full);
    Sio2EndTransfer();
    for (u32 i = 0; i < Full; ++i)
        ASSERT_EQ(0xFF, FifoReply()) << i;
    EXPECT_EQ(0, CountLines(console, L"*ORLIX*: buffer overrun"));
    // An overrun read returns 0, logs an error and leaves recvIndex at the limit, so repeated
    // reads cannot push it further.
    EXPECT_EQ(0, FifoReply());
    EXPECT_EQ(0, FifoReply());
    EXPECT_EQ(Full, sio2.recvIndex);
    EXPECT_EQ(2, CountLines(console, L"*ORLIX*: buffer overrun"));
    EXPECT_TRUE(console.AllErrors());

    // Channel 12 over the whole buffer and one byte more.
    console.Clear();
    machine.Ram()[0x10000 + Full] = 0xEE;
    // Full / 4 + 1 is 2113 words, 8452 bytes. The channel copies the whole buffer even though the
    // FIFO reads left recvIndex at its end, then stops at 8448 without touching the marked byte or
    // logging an overrun.
    StartChannel(12, 0x10000, (1u << 16) | (Full / 4 + 1), 0x41000200);
    EXPECT_EQ(0x10000u + Full, iopHwReg32(Ch(12, 0)));
    EXPECT_EQ(0xEE, machine.Ram()[0x10000 + Full]);
    EXPECT_EQ(0, CountLines(console, L"*ORLIX*: buffer overrun"));
}

// Even the largest BCR must not keep the channel running over an empty buffer: it logs one
// overrun, moves MADR by two and still schedules its completion, so a program waiting on it is
// released.
TEST_F(Sio2Test, Channel12WithNothingReceivedEndsAtOnce) {
    Sio2NewTransfer();
    StartChannel(12, 0x10000, 0xFFFFFFFF, 0x41000200);
    EXPECT_EQ(1, CountLines(console, L"*ORLIX*: buffer overrun"));
    EXPECT_EQ(0x10002u, iopHwReg32(Ch(12, 0)));
    EXPECT_TRUE(Pending(12));
}

// ---- "sio2" ----

void FreezeSio2(StateFreezeBase& s) {
    s.FreezeSio2();
}

TEST_F(Sio2Test, Sio2BlockRoundTripsByteForByte) {
    UseCards({{0, 0}});
    Sio2NewTransfer();
    Sio2Command(0, 0, 9);
    Sio2Command(1, 1, 5);
    // Nine bytes for the first command and five for the second. With one reply read and the four
    // registers set below, many fields are non-zero, so a field left out of the block would show.
    for (u8 b : {0x81, 0x23, 0x34, 0x12, 0, 0, 0, 0, 0, 0x01, 0x42, 0, 0, 0})
        FifoByte(b);
    FifoReply();
    iopMemStore32(0x1F808278, 0x11);
    iopMemStore32(0x1F80827C, 0x22);
    iopMemStore32(0x1F808280, 0x33);
    iopMemStore32(0x1F808244, 0x44);
    const Sio2State before = sio2;
    const std::vector<u8> saved = SaveSection(FreezeSio2);
    ASSERT_EQ(sizeof(Sio2State), saved.size());
    EXPECT_EQ(0, std::memcmp(saved.data(), &before, sizeof(before)));
    // Wiped so that a match after loading can only come from the saved bytes.
    std::memset(&sio2, 0, sizeof(sio2));
    LoadSection(FreezeSio2, saved);
    EXPECT_EQ(0, std::memcmp(&sio2, &before, sizeof(before)));
    EXPECT_EQ(saved, SaveSection(FreezeSio2));
    EXPECT_EQ(0x44u, iopMemLoad32(0x1F808244));
}

// Each case patches one field of a block saved from a zeroed state. The limits themselves must
// load, since 8448 means a full or fully read buffer and 16 a finished command list; one more is
// refused, as it would index past the end.
TEST_F(Sio2Test, HostileSio2BlocksAreLoadErrors) {
    const std::vector<u8> good = SaveSection(FreezeSio2);
    struct Case {
        const char* what;
        u32 offset;
        u32 value;
        bool loads;
    };
    // The offsets are byte positions in the block, which is a plain image of Sio2State, so they
    // must follow any change to that layout.
    const Case cases[] = {
        {"sendSize 8448", 108, Full, true},
        {"sendSize 8449", 108, Full + 1, false},
        {"recvIndex 8448", 164, Full, true},
        {"recvIndex 8449", 164, Full + 1, false},
        {"recvIndex 0xFFFFFFFF", 164, ~0u, false},
        {"cmdPort 16", 172, 16, true},
        {"cmdPort 17", 172, 17, false},
        {"cmdPort 0x80000000", 172, 0x80000000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = good;
        std::memcpy(&bytes[c.offset], &c.value, 4);
        // A marker that tells the outcomes apart: a good load replaces it with the saved 0, while
        // a refused one must throw before changing the live state.
        sio2.intr = 0x77;
        if (c.loads) {
            LoadSection(FreezeSio2, bytes);
            EXPECT_EQ(0u, sio2.intr);
        } else {
            EXPECT_THROW(LoadSection(FreezeSio2, bytes), Exception::SaveStateLoadError);
            EXPECT_EQ(0x77u, sio2.intr); // the running block is kept
        }
    }
}

} // namespace
