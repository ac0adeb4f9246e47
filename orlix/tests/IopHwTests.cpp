// The IOP's hardware registers, DMA channels and root counters on the real IOP memory
// map, with recording plugins for SPU2, DEV9 and USB and a recording code Clear.

#include "IopCounters.h"
#include "IopDma.h"
#include "IopHw.h"
#include "IopTestMachine.h"
#include "Sif.h"
#include "StateSectionSupport.h"

#include "EeSysServices.h"
#include "System/Plugins.h"
#include "System/TraceLog.h"

#include "CapturedConsole.h"
#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- recording plugins and Clear ----

std::vector<std::string> calls;

// The second number defaults to 0, so a one-argument call is still logged with two: a read of
// 0x1F801C00 becomes "SPU2read 1f801c00 0". Both are in hex without a prefix, and expected strings
// written out by hand must match that.
std::string Call(const char* name, u32 a, u32 b = 0) {
    char text[96];
    std::snprintf(text, sizeof(text), "%s %x %x", name, a, b);
    return text;
}

// Returns 0x5151 so that a value from the plugin can be told apart from one read out of the
// register block, which the read test fills with 0xC0.
uint16_t VOXA_CALLBACK RecSpu2Read(uint32_t addr) {
    calls.push_back(Call("SPU2read", addr));
    return 0x5151;
}
void VOXA_CALLBACK RecSpu2Write(uint32_t addr, uint16_t v) {
    calls.push_back(Call("SPU2write", addr, v));
}
// The DMA recorders turn the host pointer into an offset from the start of IOP RAM. The host
// address can differ between runs, the offset can't, so expectations can use plain IOP addresses.
void VOXA_CALLBACK RecSpu2ReadDma4(uint16_t* mem, uint32_t size) {
    calls.push_back(Call("SPU2readDMA4Mem", u32(reinterpret_cast<u8*>(mem) - iopRamPointer(0)), size));
}
void VOXA_CALLBACK RecSpu2WriteDma4(uint16_t* mem, uint32_t size) {
    calls.push_back(Call("SPU2writeDMA4Mem", u32(reinterpret_cast<u8*>(mem) - iopRamPointer(0)), size));
}
void VOXA_CALLBACK RecSpu2InterruptDma4() {
    calls.push_back("SPU2interruptDMA4");
}
void VOXA_CALLBACK RecDev9Read(uint32_t* mem, int32_t size) {
    calls.push_back(Call("DEV9readDMA8Mem", u32(reinterpret_cast<u8*>(mem) - iopRamPointer(0)), u32(size)));
}
void VOXA_CALLBACK RecDev9Write(uint32_t* mem, int32_t size) {
    calls.push_back(Call("DEV9writeDMA8Mem", u32(reinterpret_cast<u8*>(mem) - iopRamPointer(0)), u32(size)));
}
void VOXA_CALLBACK RecDev9Write16(uint32_t addr, uint16_t v) {
    calls.push_back(Call("DEV9write16", addr, v));
}

void VOXA_CALLBACK RecSpu2Async(uint32_t cycles) {
    calls.push_back(Call("SPU2async", cycles));
}

void RecordClear(u32 addr, u32 words) {
    calls.push_back(Call("Clear", addr, words));
}
// Starts from the interpreter's table so that each entry except Clear keeps its normal function.
IopCpuInterface RecordingCpu() {
    IopCpuInterface cpu = iopInterpreterCpu;
    cpu.Clear = RecordClear;
    return cpu;
}
// Kept at namespace scope because SetUp stores its address in iopCpu, so it must outlive each
// single test.
const IopCpuInterface recordingCpu = RecordingCpu();

// Switches the hooks together. SPU2async is left out on purpose of the tests' exact call lists:
// the one test that records it sets and clears it itself.
void SetPlugins(bool on) {
    SPU2read = on ? RecSpu2Read : nullptr;
    SPU2write = on ? RecSpu2Write : nullptr;
    SPU2readDMA4Mem = on ? RecSpu2ReadDma4 : nullptr;
    SPU2writeDMA4Mem = on ? RecSpu2WriteDma4 : nullptr;
    SPU2interruptDMA4 = on ? RecSpu2InterruptDma4 : nullptr;
    DEV9readDMA8Mem = on ? RecDev9Read : nullptr;
    DEV9writeDMA8Mem = on ? RecDev9Write : nullptr;
    DEV9write16 = on ? RecDev9Write16 : nullptr;
}

// Goes through the IOP's memory load functions, so device handlers and read side effects run. A
// width other than 1 or 2 means 32 bits; narrower results are zero-extended.
u32 Read(u32 addr, u32 width) {
    return width == 1 ? iopMemLoad8(addr) : width == 2 ? iopMemLoad16(addr) : iopMemLoad32(addr);
}
// Narrow writes drop the upper bits of v, so one table can hold the values for all three widths.
void Write(u32 addr, u32 width, u32 v) {
    if (width == 1)
        iopMemStore8(addr, u8(v));
    else if (width == 2)
        iopMemStore16(addr, u16(v));
    else
        iopMemStore32(addr, v);
}

// Direct access to the stored register word, past the handlers: setting a value here starts no DMA
// and acknowledges nothing. The write table passes it unaligned addresses and relies on getting
// the word that contains them.
u32& Reg(u32 addr) {
    return iopHwReg32(addr);
}
// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing trouble
// on the host.
u32 RamWord(u32 offset) {
    u32 v;
    std::memcpy(&v, iopRamPointer(offset), 4);
    return v;
}

class IopHwTest : public ::testing::Test {
protected:
    IopTestMachine machine;
    // The log is emptied last, so a test starts with no entries from the reset or from an earlier
    // test, since calls is shared by all of them.
    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        iopCpu = &recordingCpu;
        iopHwReset();
        SetPlugins(true);
        calls.clear();
    }
    // The hooks and the console switch are globals, so they are put back here to keep recorders
    // out of whatever runs next.
    void TearDown() override {
        SetPlugins(false);
        SysConsole.iopConsole.Enabled = false;
    }
    // Runs the IOP clock forward and lets the counters catch up.
    void Run(u32 cycles) {
        // No instructions are executed: the clock jumps by the whole amount and the counters then
        // handle the span in one go. Splitting a Run in two can therefore matter when a test looks
        // at what happens in between.
        iopRegs.cycle += cycles;
        iopCountersAdvance();
    }
};

// ---- registers ----

struct BlockRow {
    const char* what;
    u32 addr;
    u32 width;
    u32 before; // the 32-bit word at addr & ~3 before the write
    u32 value;
    u32 after;
    // The whole expected log, so an empty list means that no plugin may be called.
    std::vector<std::string> calls;
};

TEST_F(IopHwTest, RegisterWritesReachTheirDeviceInTheirWidth) {
    // Writing I_STAT ands the value in: 0x1FF with 0xFFFFFFF7 leaves 0x1F7. In the top byte of
    // DICR a written 1 clears a flag and bit 31 isn't stored, so 0x83 with 0x80 written becomes
    // 0x03. A 16-bit write to the low half leaves those flags alone, and 8-bit writes skip these
    // rules and just replace the byte.
    const BlockRow rows[] = {
        {"I_STAT ack bit 3", 0x1F801070, 4, 0x1FF, 0xFFFFFFF7, 0x1F7, {}},
        {"I_STAT ack bit 3", 0x1F801070, 2, 0x1FF, 0xFFF7, 0x1F7, {}},
        {"I_STAT all ones", 0x1F801070, 4, 0x1FF, 0xFFFFFFFF, 0x1FF, {}},
        {"I_STAT high half", 0x1F801072, 2, 0x300FF, 0x2, 0x200FF, {}},
        {"I_STAT 8-bit is storage", 0x1F801070, 1, 0x1FF, 0x01, 0x101, {}},
        {"DICR 32", 0x1F8010F4, 4, 0x83000000, 0x80FF0000, 0x03FF0000, {}},
        {"DICR 16 low", 0x1F8010F4, 2, 0x83000000, 0x1234, 0x83001234, {}},
        {"DICR 16 high", 0x1F8010F6, 2, 0x83000000, 0x80FF, 0x03FF0000, {}},
        {"DICR2 32", 0x1F801574, 4, 0x83000000, 0x80FF0000, 0x03FF0000, {}},
        {"DICR 8-bit is storage", 0x1F8010F7, 1, 0x83000000, 0x80, 0x80000000, {}},
        {"SIO STAT 16", 0x1F801044, 2, 0x1234, 0xFFFF, 0x1234, {}},
        {"SIO STAT 32", 0x1F801044, 4, 0x1234, 0xFFFFFFFF, 0x1234, {}},
        {"SPU 16", 0x1F801C00, 2, 0, 0xBEEF, 0, {"SPU2write 1f801c00 beef"}},
        {"SPU 32 dropped", 0x1F801C00, 4, 0, 0xBEEF, 0, {}},
        {"SPU 8 storage", 0x1F801DFF, 1, 0, 0xAB, 0xAB000000, {}},
        {"DEV9 16 stored too", 0x1F80146E, 2, 0, 0x77, 0x00770000, {"DEV9write16 1f80146e 77"}},
        {"counter 8-bit is storage", 0x1F801104, 1, 0, 0x55, 0x55, {}},
        {"page 3 32-bit keeps 16", 0x1F803000, 4, 0, 0x12345678, 0x5678, {}},
        {"plain storage", 0x1F801450, 2, 0xAAAAAAAA, 0x1234, 0xAAAA1234, {}},
        {"page 8 unassigned 32 dropped", 0x1F808300, 4, 0, 0x12345678, 0, {}},
    };
    for (const BlockRow& row : rows) {
        SCOPED_TRACE(std::string(row.what) + " width " + std::to_string(row.width));
        iopHwReset();
        calls.clear();
        // Seeded after the reset and past the handlers, so the write under test is the first one
        // the device sees.
        Reg(row.addr) = row.before;
        Write(row.addr, row.width, row.value);
        EXPECT_EQ(row.after, Reg(row.addr));
        EXPECT_EQ(row.calls, calls);
    }
    // An 8-bit counter write left the counter alone.
    EXPECT_EQ(0x400u, iopCounters[0].mode);
}

TEST_F(IopHwTest, RegisterReadsAskTheirDeviceInTheirWidth) {
    struct Row {
        u32 addr;
        u32 width;
        u32 value;
        std::vector<std::string> calls;
    };
    // A value made of C0 bytes came from the register block. The others were supplied by a
    // handler: 0x5151 by the plugin, 0 by the live counter, and 0x10 and 0xF by fixed answers. The
    // SPU address reaches the plugin at 16 bits but not at 8 or 32.
    const Row rows[] = {
        {0x1F801C00, 2, 0x5151, {"SPU2read 1f801c00 0"}},
        {0x1F801C00, 4, 0xC0C0C0C0, {}},
        {0x1F801DFE, 1, 0xC0, {}},
        {0x1F801070, 4, 0xC0C0C0C0, {}},
        {0x1F801078, 2, 0xC0C0, {}},
        {0x1F801100, 2, 0, {}}, // counter 0's count, not the block
        {0x1F801102, 2, 0xC0C0, {}},
        {0x1F803100, 1, 0x10, {}},
        {0x1F808270, 4, 0xF, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.addr << " width " << row.width);
        iopHwReset();
        // Filled after the reset, so the block holds 0xC0 throughout whatever the reset put there.
        std::memset(IopHwRegBlock, 0xC0, IopHwRegBlockSize);
        calls.clear();
        EXPECT_EQ(row.value, Read(row.addr, row.width));
        EXPECT_EQ(row.calls, calls);
    }
}

// A read returns the old value and then stores zero, so the second read in each pass gives 0.
// Anything that peeks at this register through the load functions changes it.
TEST_F(IopHwTest, ReadingICtrlTurnsItOff) {
    for (u32 width : {2u, 4u}) {
        Write(0x1F801078, width, 1);
        EXPECT_EQ(1u, Read(0x1F801078, width));
        EXPECT_EQ(0u, Read(0x1F801078, width));
    }
}

TEST_F(IopHwTest, CounterRegistersByWidth) {
    // Counter 3 is 32 bits wide and is reached in halves. Writing the upper half keeps the lower
    // one, here 0, which gives 0x12340000.
    Write(0x1F801482, 2, 0x1234); // counter 3's count high half
    EXPECT_EQ(0x12340000u, iopCounterReadCount32(3));
    EXPECT_EQ(0x1234u, Read(0x1F801482, 2));
    EXPECT_EQ(0u, Read(0x1F801480, 2));
    Write(0x1F80148A, 2, 0x0005); // target high half
    // Below the count already: the new target is marked passed.
    EXPECT_EQ(0x50000ull | IopCounterTargetPassed, iopCounters[3].target);
    // The passed mark lies outside the register's 32 bits, so the guest reads back just the half
    // it wrote.
    EXPECT_EQ(0x5u, Read(0x1F80148A, 2));

    // A mode write sets bit 10 as well, so 0x10 reads back as 0x410.
    Write(0x1F801114, 2, 0x0010); // counter 1 mode
    EXPECT_EQ(0x410u, Read(0x1F801114, 4));
    Write(0x1F801118, 4, 0x12345); // counter 1 target keeps 16 bits
    EXPECT_EQ(0x2345u, Read(0x1F801118, 4));
}

TEST_F(IopHwTest, ConsolePortWritesWholeLines) {
    CapturedConsole console;
    SysConsole.iopConsole.Enabled = true;
    // The CR ends the line and the LF right after it is swallowed, so one line feed comes out. Z
    // has no line end yet: it waits in the line buffer, though its byte is already in the
    // register.
    for (char c : std::string("AB\r\nZ"))
        Write(0x1F80380C, 1, u8(c));
    EXPECT_EQ(wxString("AB\n"), console.Text());
    EXPECT_EQ('Z', IopHwRegBlock[0x380C]);
    // This empties the captured text, not the port's own line buffer, so the waiting Z turns up in
    // the next check.
    console.Clear();
    for (char c : std::string("\n\rX\n"))
        Write(0x1F80380C, 1, u8(c));
    // The Z line ends at the line feed; after CR the next LF is dropped as well.
    EXPECT_EQ(wxString("Z\n\nX\n"), console.Text());
    ASSERT_EQ(3u, console.Pieces().size());
    EXPECT_EQ(Color_Yellow, console.Pieces()[0].color);

    console.Clear();
    // A line without an end isn't held back for ever: after 1023 characters the text comes out as
    // it is, with no line feed added.
    for (int i = 0; i < 1023; ++i)
        Write(0x1F80380C, 1, 'q');
    EXPECT_EQ(wxString(std::string(1023, 'q')), console.Text());

    console.Clear();
    SysConsole.iopConsole.Enabled = false;
    // With the console disabled even a line end prints nothing.
    Write(0x1F80380C, 1, '\n');
    EXPECT_TRUE(console.Text().empty());
}

// ---- DMA ----

TEST_F(IopHwTest, ChcrStartsOnlyWithTheEnableBit) {
    // Address, then block size and count: 0x00010004 is one block of 4 words, which the plugin is
    // told as 8 halfwords.
    Reg(0x1F8010C0) = 0x1000;
    Reg(0x1F8010C4) = 0x00010004;
    // Bit 24 asks for a start, but the channel's enable bit in DPCR is still clear, so no transfer
    // begins.
    Write(0x1F8010C8, 4, 0x01000200);
    EXPECT_TRUE(calls.empty());
    // Channel n is enabled by bit 4n+3, which is 19 for channel 4. The earlier request isn't
    // remembered, so CHCR has to be written again.
    Write(0x1F8010F0, 4, 1u << 19); // DPCR alone starts nothing
    EXPECT_TRUE(calls.empty());
    Write(0x1F8010C8, 4, 0x01000200);
    EXPECT_EQ(Call("SPU2readDMA4Mem", 0x1000, 8), calls.at(0));
    // Written again while busy, the channel starts again.
    calls.clear();
    Write(0x1F8010C8, 4, 0x01000200);
    EXPECT_EQ(Call("SPU2readDMA4Mem", 0x1000, 8), calls.at(0));
}

TEST_F(IopHwTest, SpuDmaPassesHalfwordsAndClearsTheWrittenCode) {
    // The channel 4 enable in DPCR and its interrupt enable in DICR, bit 16+4. Without the second,
    // the completion below would raise no interrupt.
    Reg(0x1F8010F0) = 1u << 19;
    Reg(0x1F8010F4) = 1u << 20;
    Reg(0x1F8010C0) = 0x2000;
    // 0x10 words times 2 blocks is 32 words. The plugin counts halfwords, 64, while Clear counts
    // words, 32.
    Reg(0x1F8010C4) = 0x00020010;
    Write(0x1F8010C8, 4, 0x01000200);
    // The plugin fills RAM first and Clear follows for the same range, so code translated from the
    // old contents isn't kept.
    const std::vector<std::string> want = {Call("SPU2readDMA4Mem", 0x2000, 64),
                                           Call("Clear", 0x2000, 32)};
    EXPECT_EQ(want, calls);
    EXPECT_EQ(0x01000200u, Reg(0x1F8010C8)); // busy until the plugin reports the end

    calls.clear();
    // The end callback tells the plugin, drops the busy bit 24 from CHCR, sets the channel's DICR
    // flag, bit 24+4, and raises I_STAT bit 3 and the matching Cause bit.
    spu2Dma4EndCallback();
    EXPECT_EQ(std::vector<std::string>{"SPU2interruptDMA4"}, calls);
    EXPECT_EQ(0x200u, Reg(0x1F8010C8));
    EXPECT_EQ(1u << 28, Reg(0x1F8010F4) & 0xFF000000);
    EXPECT_TRUE(iopRegs.cp0[IopCop0::Cause] & (1u << 13));
    EXPECT_EQ(8u, Reg(0x1F801070));
}

TEST_F(IopHwTest, SpuDmaPacesTheSpu2PluginByItsLength) {
    // Set by hand because SetPlugins doesn't cover it, and cleared at the end of the test for the
    // same reason.
    SPU2async = RecSpu2Async;
    iopCountersReset();
    EXPECT_EQ(0x2400, iopCounters[IopCounterSpu2].period);
    Run(50);
    // Three cycles a word. Starting the transfer first hands the plugin the 50 cycles that have
    // already passed, so the 96 are counted from the start of the DMA.
    iopDmaSpuStart(0x2000, 0x00010020, 0x01000201); // 32 words: 96 cycles
    EXPECT_EQ(Call("SPU2async", 50), calls.at(0));
    EXPECT_EQ(96, counterNextDelta);
    calls.clear();
    // One cycle short of the deadline, to show that the update comes at 96 and not before.
    Run(95);
    EXPECT_TRUE(calls.empty());
    Run(1);
    EXPECT_EQ(std::vector<std::string>{Call("SPU2async", 96)}, calls);
    // Then back to its own period.
    EXPECT_EQ(0x2400, iopCounters[IopCounterSpu2].period);
    SPU2async = nullptr;
}

// The transfer is finished within the CHCR write itself, so the results can be checked at once. In
// both cases the busy bit goes; the flag, the Cause bit and I_STAT follow only when the interrupt
// is enabled.
TEST_F(IopHwTest, CompletionWithItsInterruptDisabledOnlyEndsTheChannel) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        iopHwReset();
        iopRegs.cp0[IopCop0::Cause] = 0;
        // Channel 8 is the second one in DICR2, so its enable is bit 16+1 and its flag bit 24+1.
        Reg(0x1F801574) = enabled ? 1u << 17 : 0;
        Reg(0x1F801510) = 0x3000;
        Reg(0x1F801514) = 0x00010002;
        // The second DPCR starts at channel 7, which puts the enable of channel 8 at bit 7.
        Reg(0x1F801570) = 1u << 7;
        calls.clear();
        Write(0x1F801518, 4, 0x01000001); // DEV9, bit 9 clear: nothing moves
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(0x1u, Reg(0x1F801518));
        EXPECT_EQ(enabled ? (1u << 25 | 1u << 17) : 0u, Reg(0x1F801574));
        EXPECT_EQ(enabled ? 1u << 17 : 0u, iopRegs.cp0[IopCop0::Cause]);
        EXPECT_EQ(enabled ? 8u : 0u, Reg(0x1F801070));
    }
}

// Each entry holds the address of the word 4 bytes below it, and the last one holds 0xFFFFFF. The
// count includes that marker: 4 words from 0x1000 fill down to 0xFF4 and leave 0xFF0 untouched.
TEST_F(IopHwTest, OrderingTableRunsDownwardsAndEndsWithTheMarker) {
    iopDmaOtcStart(0x1000, 4, 0x11000002);
    EXPECT_EQ(0xFFCu, RamWord(0x1000));
    EXPECT_EQ(0xFF8u, RamWord(0xFFC));
    EXPECT_EQ(0xFF4u, RamWord(0xFF8));
    EXPECT_EQ(0xFFFFFFu, RamWord(0xFF4));
    EXPECT_EQ(0u, RamWord(0xFF0));
}

TEST_F(IopHwTest, CopiesStayInsideIopRam) {
    u8* const ram = iopRamPointer(0);
    // A known byte pattern over the expansion and SIF areas, so a copy that runs out of RAM shows
    // up as a changed byte.
    std::memset(ram + IopMemOffset::Expansion, 0xC5, IopExpansionSize + IopSifAreaSize);
    // A table longer than RAM ends at once, every entry inside RAM.
    iopDmaOtcStart(0x1000, 0xFFFFFFFF, 0x11000002);
    iopDmaOtcStart(0x1FFFFC, 0, 0x11000002); // its marker would land past the end
    // From 0x1FFF00 there are 0x100 bytes left in the 2 MB of RAM, and the huge length is cut to
    // that. SPU2 gets it as 0x80 halfwords, DEV9 as 0x100 bytes.
    iopDmaSpuStart(0x1FFF00, 0xFFFFFFFF, 0x01000201);
    iopDmaDev9Start(0x1FFF00, 0xFFFFFFFF, 0x01000200);
    const std::vector<std::string> want = {Call("SPU2writeDMA4Mem", 0x1FFF00, 0x80),
                                           Call("DEV9readDMA8Mem", 0x1FFF00, 0x100)};
    EXPECT_EQ(want, calls);
    for (u32 i = 0; i < IopExpansionSize + IopSifAreaSize; ++i)
        ASSERT_EQ(0xC5, ram[IopMemOffset::Expansion + i]) << i;
}

TEST_F(IopHwTest, SifChannelsStartTheSifLoop) {
    // The SIF state is global, so it is reset before and after: the busy checks need both
    // directions idle, and a channel left busy would carry over into other tests.
    sifResetAll();
    Reg(0x1F801570) = 1u << 15; // channel 10
    Write(0x1F801538, 4, 0x01000000);
    EXPECT_TRUE(Sif1State.iop.busy);
    EXPECT_FALSE(Sif0State.iop.busy);
    // Added to the register rather than assigned, so channel 10 stays enabled while channel 9 is
    // switched on.
    Reg(0x1F801570) |= 1u << 11; // channel 9
    Write(0x1F801528, 4, 0x01000000);
    EXPECT_TRUE(Sif0State.iop.busy);
    sifResetAll();
}

// ---- counters ----

TEST_F(IopHwTest, PrescalersAndClockSources) {
    struct Row {
        u32 counter;
        u32 mode;
        u32 cycles;
        u32 count;
    };
    // Counters 4 and 5 divide by 8, 16 or 256 for modes 0x2000, 0x4000 and 0x6000, so 512 cycles
    // at 256 give 2. Mode 0x100 halves the clock for counter 0 but moves counter 1 to hblanks, so
    // cycles alone leave it at 0. Counter 2 divides by 8 with 0x200. Gate bit 0 stops counters 2
    // and 4.
    const Row rows[] = {
        {4, 0x2000, 80, 10}, {4, 0x4000, 80, 5}, {5, 0x6000, 512, 2}, {4, 0x0001, 80, 0},
        {0, 0x0100, 80, 40}, {1, 0x0100, 80, 0}, {2, 0x0200, 80, 10}, {2, 0x0001, 80, 0},
        {3, 0x0000, 80, 80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "counter " << row.counter << " mode " << row.mode);
        iopCountersReset();
        // Created anew for each row, so a message from an earlier row can't satisfy the check.
        CapturedConsole console;
        iopCounterWriteMode(row.counter, row.mode);
        Run(row.cycles);
        EXPECT_EQ(row.count, iopCounterReadCount32(row.counter));
        // Of the gated rows just counter 4 warns; counter 2 stops silently.
        EXPECT_EQ(row.counter >= 4 && row.mode == 1,
                  console.Contains(wxString::Format("Gate set on IOP Counter %d, disabling",
                                                    (int)row.counter)));
    }
    // Counter 1 on hblanks counts only the ticks.
    iopCountersReset();
    iopCounterWriteMode(1, 0x0100);
    iopCountersHblankStart();
    iopCountersHblankStart();
    EXPECT_EQ(2u, iopCounterReadCount32(1));
}

TEST_F(IopHwTest, ATargetBelowTheCountWaitsForTheWrap) {
    iopCounterWriteMode(0, 0x10);
    // The count is set before the target, so 100 is already behind 150 when it is written and has
    // to wait for the next round.
    iopCounterWriteCount16(0, 150);
    iopCounterWriteTarget16(0, 100);
    Run(1000);
    EXPECT_EQ(0u, Reg(0x1F801070));
    // The count stands at 1150, so this lands exactly on the wrap. Mode 0x10 asks for the target
    // interrupt but not for the overflow one, so the wrap itself is silent.
    Run(0x10000 - 1150); // wraps at 0x10000
    EXPECT_EQ(0u, iopCounterReadCount16(0));
    EXPECT_EQ(0u, Reg(0x1F801070));
    Run(100);
    EXPECT_EQ(0x10u, Reg(0x1F801070));
}

// Mode 0x18 is target interrupt plus reset on target, and 0x58 adds bit 6, repeat. After 1010
// cycles the count has gone back by 1000 and keeps the 10 left over. The second 1000 cycles reach
// the target again, but without repeat no further interrupt comes.
TEST_F(IopHwTest, ResetOnTargetRepeatsOnlyWithBit6) {
    for (bool repeat : {true, false}) {
        SCOPED_TRACE(repeat);
        iopCountersReset();
        CapturedConsole console;
        Reg(0x1F801070) = 0;
        iopCounterWriteMode(3, repeat ? 0x58 : 0x18);
        iopCounterWriteTarget32(3, 1000);
        Run(1010);
        EXPECT_EQ(0x4000u, Reg(0x1F801070));
        EXPECT_EQ(10u, iopCounterReadCount32(3));
        Reg(0x1F801070) = 0;
        Run(1000);
        EXPECT_EQ(repeat ? 0x4000u : 0u, Reg(0x1F801070));
        EXPECT_EQ(!repeat, console.Contains("Counter 3 repeat intr not set on zero ret, ignoring target"));
    }
}

TEST_F(IopHwTest, AModeReadClearsTheReachedFlags) {
    iopCounterWriteMode(0, 0x30); // target and overflow interrupts
    iopCounterWriteTarget16(0, 10);
    // The count passes the target at 10, which sets mode bit 11, 0x800. The read below reports it
    // and clears it.
    Run(20);
    EXPECT_EQ(0x800u, Read(0x1F801104, 2) & 0x1800);
    // One full round takes the count from 20 past the overflow, flagged by bit 12, 0x1000. The
    // last read gives 0 because the one before it cleared that flag.
    Run(0x10000);
    EXPECT_EQ(0x1000u, Read(0x1F801104, 2) & 0x1800);
    EXPECT_EQ(0u, Read(0x1F801104, 2) & 0x1800);
}

// Mode 7 is the gate bit plus gate mode 3: the counter stands still until a vblank has ended.
// Later vblanks neither stop nor reset it, so 100 and 50 add up to 150.
TEST_F(IopHwTest, GateModeThreeRunsFreelyFromTheFirstVblankEnd) {
    iopCounterWriteMode(1, 0x7);
    Run(100);
    EXPECT_EQ(0u, iopCounterReadCount32(1));
    iopCountersVBlankStart();
    iopCountersVBlankEnd();
    // Vblank start raises bit 0 and vblank end bit 11.
    EXPECT_EQ(0x801u, Reg(0x1F801070));
    Run(100);
    EXPECT_EQ(100u, iopCounterReadCount32(1));
    iopCountersVBlankStart();
    iopCountersVBlankEnd();
    Run(50);
    EXPECT_EQ(150u, iopCounterReadCount32(1));
}

TEST_F(IopHwTest, HblankGatesCounterZeroBetweenStartAndEnd) {
    iopCounterWriteMode(0, 0x1); // gate mode 0: stopped in the blank
    // The mask has one bit for each gated counter, here bit 0 for counter 0.
    EXPECT_EQ(1, hblankGateMask);
    iopCountersHblankEnd();
    Run(30);
    iopCountersHblankStart();
    Run(30);
    EXPECT_EQ(30u, iopCounterReadCount32(0));
    // The end of the blank restarts the count from zero, so the result is 5 and not 35.
    iopCountersHblankEnd();
    Run(5);
    EXPECT_EQ(5u, iopCounterReadCount32(0));
}

TEST_F(IopHwTest, AfterResetNoTargetFiresBeforeItIsWritten) {
    // The first step stops one short of the 16-bit overflow and the second goes past it, so the
    // counters are checked on both sides of the wrap.
    Run(0xFFFF);
    Run(0x1000);
    EXPECT_EQ(0u, Reg(0x1F801070));
}

// Reset marks every target passed, whatever it held before: none of them takes part in
// the next counter event, which is the 16-bit counters' overflow.
TEST_F(IopHwTest, EveryTargetReadsAsPassedAfterReset) {
    for (u32 i = 0; i < 6; ++i) {
        iopCounterWriteMode(i, 0x10);
        // Small, different targets, so that a counter the reset missed would show its old value.
        // The 3 cycles run below stay under the lowest of them, 5.
        iopCounterWriteTarget32(i, 5 + i);
    }
    Run(3);
    iopCountersReset();
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(IopCounterTargetPassed, iopCounters[i].target);
    }
    Run(10);
    // After 10 cycles the 16-bit counters are 65526 short of overflowing. A target still taking
    // part would bring the next event closer.
    EXPECT_EQ(0x10000 - 10, counterNextDelta);
}

// An 8-bit read of a counter register reads the register block only: the counter's mode
// flags stay for the next full read.
TEST_F(IopHwTest, AnEightBitCounterReadHasNoSideEffect) {
    const struct {
        u32 addr, counter;
    } cases[] = {
        {0x1F801104, 0}, {0x1F801105, 0}, {0x1F801100, 0}, {0x1F801124, 2},
        {0x1F801484, 3}, {0x1F801487, 3}, {0x1F8014A4, 5}, {0x1F801480, 3},
    };
    // Run with the developer log on and off, because logging a read must not touch the counter
    // either.
    for (bool verbose : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.addr << " verbose " << verbose);
            iopCountersReset();
            iopCounterWriteMode(c.counter, 0x10); // interrupt on target
            iopCounterWriteTarget32(c.counter, 10);
            Run(20);
            const IopCounter before = iopCounters[c.counter];
            ASSERT_EQ(0x800u, before.mode & 0x800) << "the target was reached";
            // All four bytes are alike, so the same 0xC3 is expected whichever byte of the word is
            // read.
            Reg(c.addr & ~3u) = 0xC3C3C3C3;
            SetDevelLogEnabled(verbose);
            EXPECT_EQ(0xC3u, Read(c.addr, 1));
            SetDevelLogEnabled(false);
            EXPECT_EQ(0, std::memcmp(&before, &iopCounters[c.counter], sizeof(before)));
            // Each counter's registers share a 16-byte group with the mode at offset 4, so
            // 0x1F801487 leads to 0x1F801484. This read comes last because it clears the flag it
            // looks for.
            const u32 modeAddr = (c.addr & ~0xFu) + 4;
            EXPECT_EQ(0x800u, Read(modeAddr, 2) & 0x800) << "a full mode read still sees it";
        }
    }
}

TEST_F(IopHwTest, CountersRoundTripAndAZeroRateIsRefused) {
    // Gate bits on counters 0 and 3, so that the masks checked after loading are not zero: bit 0
    // for hblank and bit 3, value 8, for vblank.
    iopCounterWriteMode(0, 0x101);
    iopCounterWriteMode(3, 0x1);
    iopCounterWriteTarget32(4, 0x1234);
    Run(77);
    const std::vector<u8> saved = SaveSection(iopFreezeCounters);
    EXPECT_EQ(32u + IopCountersFreezeSize, saved.size());
    IopCounter before[IopCounterCount];
    std::memcpy(before, iopCounters, sizeof(before));
    const s32 delta = counterNextDelta;
    // Wipes the live state first, so a load that restored nothing could not pass.
    iopCountersReset();
    LoadSection(iopFreezeCounters, saved);
    EXPECT_EQ(0, std::memcmp(before, iopCounters, sizeof(before)));
    EXPECT_EQ(delta, counterNextDelta);
    EXPECT_EQ(1, hblankGateMask);
    EXPECT_EQ(8, vblankGateMask);

    std::vector<u8> broken = saved;
    // The counters follow the section's 32-byte header, which puts this on the rate of counter 2.
    std::memset(&broken[32 + 2 * sizeof(IopCounter) + offsetof(IopCounter, rate)], 0, 4);
    iopCountersReset();
    EXPECT_THROW(LoadSection(iopFreezeCounters, broken), Exception::SaveStateLoadError);
    // A refused load leaves the counters as the reset set them: counter 2 still has rate 1, and
    // the gate mask from the saved state hasn't been taken over.
    EXPECT_EQ(1u, iopCounters[2].rate);
    EXPECT_EQ(0, hblankGateMask);

    // A counter's interrupt bit follows from its number: a stored one would raise the bits
    // of other units.
    broken = saved;
    const u32 foreign = 0xFFFFFFFF;
    std::memcpy(&broken[32 + 4 * sizeof(IopCounter) + offsetof(IopCounter, interrupt)], &foreign,
                4);
    // This load is accepted, unlike the one with the zero rate, and the stored bits are replaced
    // by the counter's own, bit 15 for counter 4.
    LoadSection(iopFreezeCounters, broken);
    EXPECT_EQ(0x8000u, iopCounters[4].interrupt);
}

} // namespace
