// The SIO's byte protocol for pads, the multitap and memory cards, driven three ways with
// the same scripts: through the SIO registers, through SIO2's FIFO, and by an R3000 program
// that runs SIO2's DMA channels 11 and 12. Then the faults of long lengths, unbounded
// positions and slot bytes, and the "sio" savestate block with card ejection.

#include "SioTestSupport.h"

#include "HostTools.h"
#include "R3000A.h"

#include "Utilities/Exceptions.h"

#include <algorithm>
#include <functional>

namespace {

using namespace SioTest;

const int Any = -1;
const int AsAtStart = -2; // the command's RECV1 is the start byte's

// One byte and what follows it: the reply read back, RECV1, RECV3, the SIO status and
// whether it raised I_STAT bit 7 (Any: not checked).
struct Step {
    u8 in;
    int reply;
    int recv1;
    int recv3;
    int stat;
    int irq;
};
struct Command {
    u32 port;
    std::vector<Step> steps;
};
struct Settings {
    const char* pad = "rec_PAD";
    int32_t setSlot = 0;
    u8 startPoll = 0xFF;
    std::vector<u8> poll;
    bool multitap[2] = {false, false};
    bool cardPresent = true; // port 0, slot 0
    u8 padSlot[2] = {0, 0};
    u8 mcdSlot[2] = {0, 0};
};
struct Script {
    const char* name;
    Settings settings;
    std::vector<Command> commands;
    std::vector<std::string> padCalls;
    std::function<void()> after;
};

// ---- building the scripts ----

// A pad transfer: start, command 0x42, then the pad's reply; the reply to the command
// gives the length.
std::vector<Step> PadSteps(u8 startPoll, const std::vector<u8>& poll, int recv1 = 0x1100) {
    const u32 words = poll[0] & 0x0F;
    const u32 bufCount = words ? 2 * words + 2 : 34;
    std::vector<Step> steps = {{0x01, startPoll, recv1, Any, 0x203, 1}};
    for (u32 k = 1; k <= bufCount; ++k) {
        const bool last = k == bufCount;
        steps.push_back({u8(k == 1 ? 0x42 : 0x00), poll[k - 1], recv1, Any, last ? 0x205 : 0x203,
                         last ? 0 : 1});
    }
    return steps;
}

// A card command: the start, the command byte, then data bytes with their replies; the
// last data byte ends the transfer.
std::vector<Step> CardSteps(u8 cmd, int recv1, int recv3, const std::vector<u8>& data,
                            const std::vector<int>& replies, int commandRecv1 = AsAtStart) {
    const int later = commandRecv1 == AsAtStart ? recv1 : commandRecv1;
    std::vector<Step> steps = {{0x81, 0xFF, recv1, Any, 0x203, 1},
                               {cmd, 0xFF, later, recv3, 0x203, 1}};
    for (size_t i = 0; i < data.size(); ++i) {
        const bool last = i + 1 == data.size();
        steps.push_back({data[i], replies[i], later, recv3, last ? 0x205 : 0x203, 0});
    }
    return steps;
}

// Command 0x23 to page `sector` (bufCount 8: seven data bytes).
std::vector<Step> SetPage(u32 sector, int recv1 = 0x1100) {
    return CardSteps(0x23, recv1, 0x8C,
                     {u8(sector), u8(sector >> 8), u8(sector >> 16), u8(sector >> 24), 0, 0, 0},
                     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x2B, 0x55});
}

// Command 0x43 reading 128 bytes at `offset` of card (0, 0).
std::vector<Step> Read128(u32 offset, int recv3) {
    std::vector<u8> data(132, 0);
    data[0] = 0x80;
    std::vector<int> replies = {0xFF, 0x2B};
    u8 x = 0;
    for (u32 i = 0; i < 128; ++i) {
        const u8 b = Pattern(0, 0, offset + i);
        replies.push_back(b);
        x ^= b;
    }
    replies.push_back(x);
    replies.push_back(0x55);
    return CardSteps(0x43, 0x1100, recv3, data, replies);
}

std::vector<Step> EraseBlock() {
    std::vector<int> replies = {0x2B, 0x55};
    replies.resize(130, 0xFF);
    replies.push_back(0x2B);
    replies.push_back(0x55);
    return CardSteps(0x82, 0x1100, 0x8C, std::vector<u8>(132, 0), replies);
}

std::vector<Step> WriteThree(u8 checksum, bool good) {
    return CardSteps(0x42, 0x1100, 0x8C, {0x03, 0x11, 0x22, 0x44, checksum, 0, 0},
                     {0xFF, 0x11, 0x22, 0x44, 0xFF, good ? checksum : 0x2B, 0x55});
}

std::vector<Step> Commit(int recv1) {
    return CardSteps(0x81, 0x1100, 0x8C, {0, 0, 0, 0, 0, 0, 0},
                     {0x2B, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, recv1);
}

// The pages of card (0, 0) that the scripts write or erase.
const u32 WrittenPage = 2;
const u32 ErasedBlock = 0x1230;

void ExpectCardPattern(u32 offset, u32 size) {
    EXPECT_EQ(PatternBytes(0, 0, offset, size), CardBytes(0, 0, offset, size)) << offset;
}

const std::vector<u8> Digital = {0x41, 0x5A, 0x12, 0x34};
const std::vector<u8> Dual = {0x73, 0x5A, 1, 2, 3, 4, 5, 6};
std::vector<u8> Pressure() {
    std::vector<u8> poll = {0x70, 0x5A};
    for (u8 i = 0; i < 32; ++i)
        poll.push_back(u8(0xC0 + i));
    return poll;
}
std::vector<std::string> PadCalls(int port, int slot, u32 polls, bool setSlot = true) {
    std::vector<std::string> calls;
    if (setSlot)
        calls.push_back("PAD PADsetSlot(" + std::to_string(port) + ", " + std::to_string(slot) +
                        ")");
    calls.push_back("PAD PADstartPoll(" + std::to_string(port) + ")");
    calls.push_back("PAD PADpoll(66)");
    for (u32 i = 1; i < polls; ++i)
        calls.push_back("PAD PADpoll(0)");
    return calls;
}

std::vector<Script> Scripts() {
    const u32 page = 0x1234 * 528;
    Settings digital;
    digital.poll = Digital;
    Settings noSlot = digital;
    noSlot.pad = "rec_PAD_noslot";
    Settings dual;
    dual.poll = Dual;
    Settings pressure;
    pressure.poll = Pressure();
    Settings absent;
    absent.cardPresent = false;
    Settings tap = digital;
    tap.multitap[0] = true;
    tap.setSlot = 1;
    Settings tapNoSlot = tap;
    tapNoSlot.setSlot = 0;
    Settings tapOff;
    tapOff.padSlot[1] = 2;
    tapOff.mcdSlot[1] = 3;
    Settings sized;

    // The multitap on port 0, then pad slot 2 chosen (bufCount 6).
    const std::vector<Step> chooseSlot2 = {
        {0x21, 0xFF, 0x1100, Any, 0x203, 1}, {0x21, 0x80, 0x1100, Any, 0x203, 1},
        {0x02, 0x5A, 0x1100, Any, 0x203, 1}, {0x00, 0x00, 0x1100, Any, 0x203, 1},
        {0x00, 0x00, 0x1100, Any, 0x203, 1}, {0x00, 0x00, 0x1100, Any, 0x203, 1},
        {0x00, 0x00, 0x1100, Any, 0x205, 1}};
    const std::vector<Step> noPadAfterTap = {{0x01, 0xFF, 0x1D100, Any, 0x203, 1},
                                             {0x42, 0x80, 0x1D100, Any, 0x203, 1},
                                             {0x00, 0x5A, 0x1D100, Any, 0x203, 1},
                                             {0x00, 0x00, 0x1D100, Any, 0x203, 1},
                                             {0x00, 0x00, 0x1D100, Any, 0x205, 0}};
    std::vector<std::string> tapPadCalls = PadCalls(1, 3, 4);

    return {
        {"slot 0 is polled though PADsetSlot gives 0; bufCount 4",
         digital,
         {{0, PadSteps(0xFF, Digital)}},
         PadCalls(1, 1, 4)},
        {"slot 0 is polled without PADsetSlot",
         noSlot,
         {{0, PadSteps(0xFF, Digital)}},
         PadCalls(1, 1, 4, false)},
        {"0x73 gives bufCount 8 on port 1", dual, {{1, PadSteps(0xFF, Dual)}}, PadCalls(2, 1, 8)},
        {"0x70 gives bufCount 34", pressure, {{0, PadSteps(0xFF, Pressure())}}, PadCalls(1, 1, 34)},
        {"an absent card still replies", absent, {{0, SetPage(0, 0x1D100)}}, {}},
        {"terminator 0xAA after 0x27; the 0x28 reply ends in 0x55",
         {},
         {{0, CardSteps(0x27, 0x1100, 0x8B, {0xAA, 0, 0}, {0xFF, 0x2B, 0xAA})},
          {0, CardSteps(0x28, 0x1100, 0x8B, {0, 0, 0}, {0x2B, 0xAA, 0x55})},
          {0, CardSteps(0x11, 0x1100, 0x8C, {0, 0, 0, 0, 0, 0, 0},
                        {0x2B, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}},
         {},
         [] { EXPECT_EQ(0xAA, sio.terminator); }},
        {"a 128-byte read continues in its page",
         {},
         {{0, SetPage(0x1234)}, {0, Read128(page, 0x8C)}, {0, Read128(page + 128, 0x8C)}},
         {},
         [] { EXPECT_EQ(256u, sio.sectorOffset); }},
        {"erase of page 0x1234 erases the block at 0x1230",
         {},
         {{0, SetPage(0x1234)}, {0, EraseBlock()}},
         {},
         [] {
             const u32 block = ErasedBlock * 528;
             EXPECT_EQ(std::vector<u8>(McdEraseBlockBytes, 0xFF),
                       CardBytes(0, 0, block, McdEraseBlockBytes));
             ExpectCardPattern(block - 528, 528);
             ExpectCardPattern(block + McdEraseBlockBytes, 528);
         }},
        {"0x42 with a good checksum writes once at its offset",
         {},
         {{0, SetPage(WrittenPage)},
          {0, WriteThree(0x11 ^ 0x22 ^ 0x44, true)},
          {0, Commit(0x1600)}},
         {},
         [] {
             // Flash bits only clear: the bytes land ANDed over the card's.
             const u32 at = WrittenPage * 528;
             const std::vector<u8> was = PatternBytes(0, 0, at, 3);
             EXPECT_EQ((std::vector<u8>{u8(was[0] & 0x11), u8(was[1] & 0x22), u8(was[2] & 0x44)}),
                       CardBytes(0, 0, at, 3));
             ExpectCardPattern(at - 528, 528);
             ExpectCardPattern(at + 3, 528 - 3);
             EXPECT_EQ(3u, sio.sectorOffset);
         }},
        {"0x42 with a bad checksum writes nothing",
         {},
         {{0, SetPage(WrittenPage)}, {0, WriteThree(0x78, false)}, {0, Commit(0x1600)}},
         {},
         [] {
             ExpectCardPattern(WrittenPage * 528, 528);
             EXPECT_EQ(0u, sio.sectorOffset);
         }},
        {"0x26 reports the default size with its XOR byte",
         sized,
         {{0, CardSteps(0x26, 0x1100, 0x83, std::vector<u8>(11, 0),
                        {0x2B, 0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x52, 0x55})}},
         {}},
        {"the multitap chooses pad slot 2",
         tap,
         {{0, chooseSlot2}, {0, PadSteps(0xFF, Digital)}},
         tapPadCalls,
         [] { EXPECT_EQ(2, sio.activePadSlot[0]); }},
        {"pad slot 2 that PADsetSlot refuses is no pad",
         tapNoSlot,
         {{0, chooseSlot2}, {0, noPadAfterTap}},
         {"PAD PADsetSlot(1, 3)"}},
        {"multitap off on port 1 resets both slots",
         tapOff,
         // bufCount is still 0: the start byte's reply ends the transfer.
         {{1, {{0x21, 0x00, 0x1D100, Any, 0x205, 1}, {0x00, 0xFF, 0x1D100, Any, 0x205, 1}}}},
         {},
         [] {
             EXPECT_EQ(0, sio.activePadSlot[1]);
             EXPECT_EQ(0, sio.activeMcdSlot[1]);
         }},
    };
}

// ---- the guest program of the DMA way ----

// Rewinds SIO2, copies the 16 command words from 0x1000 into send3, starts channel 11
// (bytes at 0x2000, BCR at 0x1040) and waits for its DICR2 flag, then channel 12 (replies
// to 0x4000, BCR at 0x1044) and its flag, and ends the transfer.
const char DmaProgram[] = R"(
    .set noreorder
    li      $9, 0x1f808000
    lui     $8, 0x1f80
    sw      $0, 0x268($9)
    li      $10, 0x1000
    li      $11, 0
1:  lw      $12, 0($10)
    addu    $13, $9, $11
    sw      $12, 0x200($13)
    addiu   $11, $11, 4
    li      $14, 64
    bne     $11, $14, 1b
    addiu   $10, $10, 4
    li      $12, 0x00880000     # DPCR2: channels 11 and 12
    sw      $12, 0x1570($8)
    li      $12, 0x00300000     # DICR2: their interrupts
    sw      $12, 0x1574($8)
    lw      $15, 0x1040($0)
    li      $12, 0x2000
    sw      $12, 0x1540($8)
    sw      $15, 0x1544($8)
    li      $12, 0x01000201
    sw      $12, 0x1548($8)
    lui     $14, 0x1000         # DICR2 flag of channel 11
2:  lw      $12, 0x1574($8)
    and     $12, $12, $14
    beqz    $12, 2b
    nop
    lw      $15, 0x1044($0)
    li      $12, 0x4000
    sw      $12, 0x1550($8)
    sw      $15, 0x1554($8)
    li      $12, 0x41000200
    sw      $12, 0x1558($8)
    lui     $14, 0x2000         # DICR2 flag of channel 12
3:  lw      $12, 0x1574($8)
    and     $12, $12, $14
    beqz    $12, 3b
    nop
    li      $12, 1
    sw      $12, 0x268($9)
4:  b       4b
    nop
)";

const u32 ProgramBase = 0x8000;
const u32 BranchToSelf = 0x1000FFFF;

bool AssembleDmaProgram(std::vector<u8>& code) {
    static std::vector<u8> cached;
    if (cached.empty()) {
        HostTools::TempDir dir;
        if (!dir.ok()) return false;
        if (!HostTools::WriteFile(dir / "dma.S", DmaProgram, sizeof(DmaProgram) - 1)) return false;
        if (!HostTools::RunAll(
                {"mipsel-linux-gnu-as -march=r3000 -EL -o " + dir / "dma.o" + " " + dir / "dma.S",
                 "mipsel-linux-gnu-objcopy -O binary -j .text " + dir / "dma.o" + " " +
                     dir / "dma.bin"}))
            return false;
        std::vector<unsigned char> bytes;
        if (!HostTools::ReadFile(dir / "dma.bin", bytes)) return false;
        cached.assign(bytes.begin(), bytes.end());
    }
    code = cached;
    return !code.empty();
}

// ---- the three ways ----

class SioScriptTest : public SioMachineTest {
protected:
    enum Way { Registers, Fifo, Dma };

    void Prepare(const Script& s) {
        UsePad(s.settings.pad);
        iopHwReset();
        std::memset(&sio2, 0, sizeof(sio2));
        EmuConfig.MultitapPort0_Enabled = s.settings.multitap[0];
        EmuConfig.MultitapPort1_Enabled = s.settings.multitap[1];
        RecordingPadReplies& pad = RecordingPad();
        pad.Clear();
        pad.setSlot = s.settings.setSlot;
        pad.startPoll = s.settings.startPoll;
        pad.poll = s.settings.poll;
        if (s.settings.cardPresent) {
            UseCards({{0, 0}});
            ASSERT_TRUE(RestoreCard(0, 0, WrittenPage * 528, 528));
            ASSERT_TRUE(RestoreCard(0, 0, ErasedBlock * 528, McdEraseBlockBytes));
        } else {
            UseCards({});
        }
        for (u32 p = 0; p < 2; ++p) {
            sio.activePadSlot[p] = s.settings.padSlot[p];
            sio.activeMcdSlot[p] = s.settings.mcdSlot[p];
        }
        TakeCalls();
    }

    // Every command padded with zeros to one length, a multiple of 4: DMA blocks have one
    // size, and each command must begin a block to be started.
    static u32 PaddedLength(const Script& s) {
        size_t longest = 0;
        for (const Command& c : s.commands)
            longest = std::max(longest, c.steps.size());
        return u32((longest + 3) & ~size_t(3));
    }

    static void Check(const Step& step, size_t at, int reply) {
        SCOPED_TRACE("byte " + std::to_string(at));
        if (step.reply != Any) {
            EXPECT_EQ(step.reply, reply);
        }
        if (step.recv1 != Any) {
            EXPECT_EQ(u32(step.recv1), iopMemLoad32(Addr::Sio2Recv1));
        }
        if (step.recv3 != Any) {
            EXPECT_EQ(u32(step.recv3), sio2.recv3);
        }
        if (step.stat != Any) {
            EXPECT_EQ(step.stat, iopMemLoad16(Addr::SioStat));
        }
        if (step.irq != Any) {
            EXPECT_EQ(step.irq != 0, SioIrq());
        }
    }

    // The replies of every byte sent (padding included), checked byte by byte except for
    // the DMA way, which only sees the end.
    std::vector<u8> Run(const Script& s, Way way) {
        Prepare(s);
        const u32 length = PaddedLength(s);
        std::vector<u8> replies;
        if (way == Registers) {
            for (const Command& c : s.commands) {
                SelectPort(c.port);
                for (u32 i = 0; i < length; ++i) {
                    ClearSioIrq();
                    const u8 in = i < c.steps.size() ? c.steps[i].in : 0;
                    replies.push_back(RegisterByte(in));
                    if (i < c.steps.size()) Check(c.steps[i], i, replies.back());
                }
            }
            return replies;
        }
        if (way == Fifo) {
            Sio2NewTransfer();
            for (u32 i = 0; i < s.commands.size(); ++i)
                Sio2Command(i, s.commands[i].port, length);
            for (const Command& c : s.commands) {
                for (u32 i = 0; i < length; ++i) {
                    ClearSioIrq();
                    FifoByte(i < c.steps.size() ? c.steps[i].in : 0);
                    if (i < c.steps.size()) Check(c.steps[i], i, sio2.buf[sio2.sendSize - 1]);
                }
            }
            Sio2EndTransfer();
            for (u32 i = 0; i < s.commands.size() * length; ++i)
                replies.push_back(FifoReply());
            return replies;
        }
        std::vector<u8> code;
        if (!AssembleDmaProgram(code)) {
            ADD_FAILURE() << "the DMA program did not assemble";
            return replies;
        }
        u8* ram = machine.Ram();
        std::memcpy(ram + ProgramBase, code.data(), code.size());
        std::memset(ram + 0x1000, 0, 64);
        for (u32 i = 0; i < s.commands.size(); ++i) {
            const u32 word = s.commands[i].port | (length << 8);
            std::memcpy(ram + 0x1000 + 4 * i, &word, 4);
            for (u32 k = 0; k < length; ++k)
                ram[0x2000 + i * length + k] =
                    k < s.commands[i].steps.size() ? s.commands[i].steps[k].in : 0;
        }
        const u32 bcr = (u32(s.commands.size()) << 16) | (length / 4);
        std::memcpy(ram + 0x1040, &bcr, 4);
        std::memcpy(ram + 0x1044, &bcr, 4);
        iopRegs.pc = 0x80000000 + ProgramBase;
        for (int n = 0; n < 100000 && iopMemLoad32(iopRegs.pc) != BranchToSelf; ++n) {
            iopIntExecuteOne();
            iopEventTest();
        }
        EXPECT_EQ(BranchToSelf, iopMemLoad32(iopRegs.pc)) << "the program did not end";
        EXPECT_EQ(0x30000000u, iopHwReg32(Addr::Dicr2) & 0x30000000);
        EXPECT_TRUE(iopHwReg32(IopHwAddr::IStat) & (1u << 17)); // the end of the transfer
        replies.assign(ram + 0x4000, ram + 0x4000 + s.commands.size() * length);
        return replies;
    }
};

TEST_F(SioScriptTest, ScriptsGiveTheSameRepliesThroughRegistersFifoAndDma) {
    for (const Script& s : Scripts()) {
        SCOPED_TRACE(s.name);
        std::vector<u8> first;
        std::vector<std::string> firstPad;
        for (Way way : {Registers, Fifo, Dma}) {
            SCOPED_TRACE(way == Registers ? "registers" : way == Fifo ? "FIFO" : "DMA");
            const std::vector<u8> replies = Run(s, way);
            const std::vector<std::string> padCalls = TakeCalls();
            if (!s.padCalls.empty()) {
                EXPECT_EQ(s.padCalls, padCalls);
            }
            if (s.after) s.after();
            if (way == Registers) {
                first = replies;
                firstPad = padCalls;
            } else {
                EXPECT_EQ(first, replies);
                EXPECT_EQ(firstPad, padCalls);
            }
        }
    }
}

// ---- faults ----

class SioFaultTest : public SioMachineTest {
protected:
    // The bytes of the block that no transfer may touch, and the fields beside the buffer.
    struct Canary {
        u16 stat, mode, ctrl, baud;
        u32 reserved[3];
        u8 slots[4];
    };
    static Canary Take() {
        return {sio.stat,
                sio.mode,
                sio.ctrl,
                sio.baud,
                {sio.reserved280, sio.reserved300, u32(sio.reserved297 | sio.reserved299 << 8)},
                {sio.activePadSlot[0], sio.activePadSlot[1], sio.activeMcdSlot[0],
                 sio.activeMcdSlot[1]}};
    }
    static void ExpectSame(const Canary& a) {
        const Canary b = Take();
        EXPECT_EQ(0, std::memcmp(&a.mode, &b.mode, sizeof(Canary) - offsetof(Canary, mode)));
    }
    static void Bytes(std::initializer_list<u8> bytes) {
        for (u8 b : bytes)
            RegisterByte(b);
    }
};

TEST_F(SioFaultTest, CardLengthsAboveTheBufferAreClampedTo250) {
    for (u8 cmd : {0x42, 0x43}) {
        SCOPED_TRACE(cmd);
        iopHwReset();
        UseCards({{0, 0}});
        SelectPort(0);
        const Canary before = Take();
        Bytes({0x81, cmd, 0xFF});
        EXPECT_EQ(255u, sio.bufCount);
        for (int i = 0; i < 300; ++i)
            RegisterByte(0x5A);
        EXPECT_LE(sio.parp, 255u);
        EXPECT_LE(sio.bufCount, 255u);
        EXPECT_EQ(0x55, sio.terminator);
        ExpectSame(before);
        if (cmd == 0x43) {
            // One read of 250 bytes at the card's start.
            EXPECT_EQ(PatternBytes(0, 0, 0, 250), std::vector<u8>(sio.buf + 4, sio.buf + 254));
            EXPECT_EQ(250u, sio.sectorOffset);
        }
    }
}

TEST_F(SioFaultTest, ReadWriteCommandPositionsStopAtTheBuffersEnd) {
    for (u8 cmd : {0x52, 0x57}) {
        SCOPED_TRACE(cmd);
        iopHwReset();
        SelectPort(0);
        const Canary before = Take();
        Bytes({0x81, cmd});
        for (int i = 0; i < 1000; ++i)
            RegisterByte(u8(i));
        EXPECT_EQ(255u, sio.parp);
        EXPECT_EQ(8u, sio.bufCount);
        ExpectSame(before);
    }
}

TEST_F(SioFaultTest, SlotBytesAboveThreeSelectNoDevice) {
    EmuConfig.MultitapPort0_Enabled = true;
    UseCards({{0, 0}});
    RecordingPad().setSlot = 1;
    SelectPort(0);
    // Card slot 0xFF, then pad slot 0xFF.
    Bytes({0x21, 0x22, 0xFF, 0, 0, 0, 0});
    Bytes({0x21, 0x21, 0xFF, 0, 0, 0, 0});
    EXPECT_LE(sio.activeMcdSlot[0], 3);
    EXPECT_LE(sio.activePadSlot[0], 3);
    TakeCalls();

    // A card selection and a whole read: nothing reaches the component, the data reads zero.
    // Selecting no card spends none of an ejection's absent selections.
    mcdEjectCountdown[0] = 5;
    Bytes({0x81});
    EXPECT_EQ(0x1D100u, sio2.recv1);
    EXPECT_EQ(5u, mcdEjectCountdown[0]);
    mcdEjectCountdown[0] = 0;
    Bytes({0x43, 0x04, 0, 0, 0, 0, 0, 0, 0});
    // The card's bytes are not zero: a read that reached it would show.
    EXPECT_EQ((std::vector<u8>{0x2B, 0, 0, 0, 0, 0}), std::vector<u8>(sio.buf + 3, sio.buf + 9));

    // The pad: no plugin call, no pad.
    Bytes({0x01});
    EXPECT_EQ(0x1D100u, sio2.recv1);
    EXPECT_EQ(3u, sio.padState);
    EXPECT_TRUE(TakeCalls().empty());

    // A slot byte in range selects again.
    Bytes({0, 0, 0, 0}); // the pad's count
    Bytes({0x21, 0x22, 0x00, 0, 0, 0, 0});
    Bytes({0x81});
    EXPECT_EQ(0x1100u, sio2.recv1);
}

// The multitap's command byte writes at bufCount - 1, which is below the buffer while
// bufCount is still 0 after a reset (the multitap being off set no length).
TEST_F(SioFaultTest, StoresBeforeTheBufferAreDropped) {
    iopMemStore16(0x1F80104E, 0xABCD);
    SelectPort(0);
    const Canary before = Take();
    Bytes({0x21, 0x00});
    EXPECT_EQ(1u, sio.mtapState);
    EXPECT_EQ(0, sio.buf[0]);
    ExpectSame(before);
    EXPECT_EQ(0xABCD, iopMemLoad16(0x1F80104E));
}

// A page number whose card address lies above 4 GB: the component's offsets are 32-bit.
TEST_F(SioFaultTest, CardAddressesAbove32BitsNeverReachTheComponent) {
    UseCards({{0, 0}});
    SelectPort(0);
    Bytes({0x81, 0x23, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0});
    EXPECT_EQ(0xFFFFFFFFu, sio.sector);
    Bytes({0x81, 0x43, 0x04, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 0}), std::vector<u8>(sio.buf + 4, sio.buf + 8));
    Bytes({0x81, 0x42, 0x01, 0x33, 0x33, 0, 0});
    Bytes({0x81, 0x82, 0});
    // Cut to 32 bits, the write and the erase would have landed somewhere in the card.
    EXPECT_TRUE(CardBytes(0, 0, 0, McdBlankCardBytes) == PatternBytes(0, 0, 0, McdBlankCardBytes));
}

// ---- "sio" ----

TEST_F(SioFaultTest, SioBlockRoundTripsByteForByte) {
    UseCards({{0, 0}, {1, 0}});
    ASSERT_TRUE(ChangeCardByte(0, 0, 1000));
    ASSERT_TRUE(ChangeCardByte(1, 0, 2001));
    const u64 crc0 = GetCorePlugins().McdGetCRC(0, 0);
    const u64 crc1 = GetCorePlugins().McdGetCRC(1, 0);
    ASSERT_NE(crc0, crc1);
    SelectPort(0);
    Bytes({0x81, 0x27, 0xAA, 0, 0, 0x81, 0x23, 0x34, 0x12});
    const SioState before = sio;
    const std::vector<u8> saved = SaveSection([](StateFreezeBase& s) { s.FreezeSio(); });
    ASSERT_EQ(32u + 320 + 128, saved.size());
    EXPECT_EQ(0, std::memcmp(saved.data(), "sio", 4));
    EXPECT_EQ(0, std::memcmp(&saved[32], &before, 320));
    u64 record[2][8] = {};
    record[0][0] = crc0;
    record[1][0] = crc1;
    EXPECT_EQ(0, std::memcmp(&saved[352], record, sizeof(record)));

    iopHwReset();
    LoadSection([](StateFreezeBase& s) { s.FreezeSio(); }, saved);
    EXPECT_EQ(0, std::memcmp(&sio, &before, sizeof(sio)));
    EXPECT_EQ(0u, mcdEjectCountdown[0]);
    EXPECT_EQ(0u, mcdEjectCountdown[1]);
    const std::vector<u8> again = SaveSection([](StateFreezeBase& s) { s.FreezeSio(); });
    EXPECT_EQ(saved, again);
}

TEST_F(SioFaultTest, HostileSioBlocksAreLoadErrors) {
    const std::vector<u8> good = SaveSection([](StateFreezeBase& s) { s.FreezeSio(); });
    struct Case {
        const char* what;
        u32 offset;
        u32 size;
        u32 value;
    };
    const Case cases[] = {
        {"bufCount 256", 264, 4, 256},
        {"parp 256", 268, 4, 256},
        {"parp 0xFFFFFFFF", 268, 4, ~0u},
        {"mcdState 2", 272, 4, 2},
        {"rdwr 3", 276, 4, 3},
        {"padState 4", 284, 4, 4},
        {"mtapState 3", 288, 4, 3},
        {"mtapState 0x23", 288, 4, 0x23},
        {"pad slot 4 on port 0", 316, 1, 4},
        {"pad slot 0xFF on port 1", 317, 1, 0xFF},
        {"card slot 4 on port 0", 318, 1, 4},
        {"card slot 9 on port 1", 319, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bad = good;
        std::memcpy(&bad[32 + c.offset], &c.value, c.size);
        iopHwReset();
        sio.terminator = 0x77;
        EXPECT_THROW(LoadSection([](StateFreezeBase& s) { s.FreezeSio(); }, bad),
                     Exception::SaveStateLoadError);
        EXPECT_EQ(0x77, sio.terminator); // the running block is kept
    }
}

// A state saved with one card and loaded with another: with ejection on, port 0's next 128
// selections see no card, then the card; with it off, none.
TEST_F(SioFaultTest, ChangedCardIsEjectedFor128SelectionsWhenEjectionIsOn) {
    UseCards({{0, 0}, {1, 0}});
    const std::vector<u8> saved = SaveSection([](StateFreezeBase& s) { s.FreezeSio(); });
    const u64 before = GetCorePlugins().McdGetCRC(0, 0);
    ASSERT_TRUE(ChangeCardByte(0, 0, 1000)); // another card in port 0
    ASSERT_NE(before, GetCorePlugins().McdGetCRC(0, 0));

    for (bool ejection : {true, false}) {
        SCOPED_TRACE(ejection ? "ejection on" : "ejection off");
        EmuConfig.McdEnableEjection = ejection;
        iopHwReset();
        LoadSection([](StateFreezeBase& s) { s.FreezeSio(); }, saved);
        EXPECT_EQ(0u, mcdEjectCountdown[1]);
        u32 absent = 0;
        for (u32 i = 0; i < 130; ++i) {
            SelectPort(0);
            RegisterByte(0x81);
            RegisterByte(0x00); // an unknown command ends the card's transfer
            if (sio2.recv1 == 0x1D100) {
                EXPECT_EQ(absent, i) << "the absent selections come first";
                ++absent;
            }
        }
        EXPECT_EQ(ejection ? 128u : 0u, absent);
        SelectPort(1);
        RegisterByte(0x81);
        EXPECT_EQ(0x1100u, sio2.recv1);
    }
}

} // namespace
