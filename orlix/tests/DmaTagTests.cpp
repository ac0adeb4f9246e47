// Address translation of both forms on the real EE memory block and memory map, the room
// left in each area, the bus-error reaction, tag loading and the source-chain steps.

#include "DmaTestSupport.h"

namespace {

// Checks how a DMA address becomes a host pointer with a quadword count, and how a source-chain
// tag then moves the channel's registers. The two translators are compared with tables of areas
// and offsets. dmaFetchTag is run on a good and on a bad TADR, and dmaChainStep is called on its
// own, with the registers set by hand to what a loaded tag would leave. State is shared through
// the channel registers, the DMAC status and the guest memory.
class DmaTagTest : public DmaMachineTest {};

enum AreaId {
    AreaRam,
    AreaScratch,
    AreaDummyRead,
    AreaDummyWrite,
    AreaVu0Data,
    AreaVu1Data,
    AreaNone
};

// The VU data memories belong to vuRegs rather than the EE memory block, so an offset is only
// meaningful against the base picked here. AreaNone yields null.
const u8* AreaBase(AreaId area) {
    switch (area) {
    case AreaRam:
        return GuestMemory.eeMem + EeMemOffset::MainRam;
    case AreaScratch:
        return GuestMemory.eeMem + EeMemOffset::Scratch;
    case AreaDummyRead:
        return GuestMemory.eeMem + EeMemOffset::DummyA;
    case AreaDummyWrite:
        return GuestMemory.eeMem + EeMemOffset::DummyB;
    case AreaVu0Data:
        return vuRegs[0].DataMem;
    case AreaVu1Data:
        return vuRegs[1].DataMem;
    default:
        return nullptr;
    }
}

struct TranslateCase {
    u32 addr;
    bool forWrite;
    AreaId area;
    u32 offset;             // from the area's base
    u32 qwc;                // room to the area's (or page's) end
    const wchar_t* message; // "*ORLIX*: DMA error" line, or null
};

// For AreaNone only the null pointer matters; the count is not compared, and the early return
// keeps an offset from being added to a null base.
void ExpectSpan(const TranslateCase& c, const DmaHostSpan& span) {
    if (c.area == AreaNone) {
        EXPECT_EQ(nullptr, span.ptr);
        return;
    }
    EXPECT_EQ(AreaBase(c.area) + c.offset, span.ptr);
    EXPECT_EQ(c.qwc, span.qwc);
}

TEST_F(DmaTagTest, ChannelTranslationAreaByArea) {
    // The low four address bits are dropped, so 0x123F lands at 0x1230. Room is counted in
    // quadwords to the area's end: 0x80000010 leaves (0x4000 - 0x10) / 16 = 0x3FF. Dummy areas
    // ignore the address and give offset 0 with 0x10000 quadwords. The error line shows the
    // address without its top bits, 0x30100000 as 10100000.
    const TranslateCase cases[] = {
        {0x80003FF0, false, AreaScratch, 0x3FF0, 1, nullptr},
        {0xFFFFFFF0, true, AreaScratch, 0x3FF0, 1, nullptr},
        {0x80000010, false, AreaScratch, 0x10, 0x3FF, nullptr},
        {0x10002000, false, AreaScratch, 0x2000, 0x200, nullptr},
        {0x00000000, false, AreaRam, 0, 0x200000, nullptr},
        {0x01FFFFF0, true, AreaRam, 0x01FFFFF0, 1, nullptr}, // one quadword, then translate again
        {0x0000123F, false, AreaRam, 0x1230, (0x2000000 - 0x1230) / 16, nullptr},
        {0x20001230, false, AreaRam, 0x1230, (0x2000000 - 0x1230) / 16, nullptr},
        {0x02000000, false, AreaDummyRead, 0, 0x10000, nullptr},
        {0x0FFFFFF0, true, AreaDummyWrite, 0, 0x10000, nullptr},
        {0x10004000, false, AreaNone, 0, 0, L"*ORLIX*: DMA error: 10004000"},
        {0x1FFFFFF0, false, AreaNone, 0, 0, L"*ORLIX*: DMA error: 1ffffff0"},
        {0x30100000, false, AreaNone, 0, 0, L"*ORLIX*: DMA error: 10100000"},
    };
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr);
        CapturedConsole log;
        ExpectSpan(c, dmaTranslate(c.addr, c.forWrite));
        // Comparing the whole log makes a quiet case fail if it prints anything.
        EXPECT_EQ(c.message ? std::vector<wxString>{c.message} : std::vector<wxString>{},
                  log.Lines());
    }
}

// Here a message marks the addresses that count as bus errors (the channel writes the line).
TEST_F(DmaTagTest, ScratchpadChannelTranslationAreaByArea) {
    // Bit 31 has another meaning in this form: 0x80001230 is main RAM here, while the channel form
    // sends such addresses to the scratchpad. VU room stops at a 4 KB page, so 0x11007010 leaves
    // (0x1000 - 0x10) / 16 = 0xFF.
    const TranslateCase cases[] = {
        {0x70000000, false, AreaScratch, 0, 0x400, nullptr},
        {0xF0003FF0, true, AreaScratch, 0x3FF0, 1, nullptr},
        {0x80001230, false, AreaRam, 0x1230, (0x2000000 - 0x1230) / 16, nullptr},
        {0x0FFFFFF0, false, AreaDummyRead, 0, 0x10000, nullptr},
        {0x02000000, true, AreaDummyWrite, 0, 0x10000, nullptr},
        {0x11004FF0, true, AreaVu0Data, 0xFF0, 1, nullptr},
        {0x11007010, true, AreaVu0Data, 0x010, 0xFF, nullptr}, // the 4 KB repeat
        {0x1100C000, false, AreaVu1Data, 0, 0x100, nullptr},   // one page at a time
        {0x1100FFF0, false, AreaVu1Data, 0x3FF0, 1, nullptr},
        {0x11008000, true, AreaNone, 0, 0, nullptr}, // VU1 micro: handler page, quiet
        {0x11000000, true, AreaNone, 0, 0, L"bus error"},
        {0x10002000, false, AreaNone, 0, 0, L"bus error"},
        {0x11010000, false, AreaNone, 0, 0, L"bus error"},
    };
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr);
        // Starts as true so that a successful or quiet translation has to clear the flag itself.
        bool busError = true;
        ExpectSpan(c, sprTranslate(c.addr, c.forWrite, busError));
        EXPECT_EQ(c.message != nullptr, busError);
    }
}

TEST_F(DmaTagTest, FailedTranslationEndsTheChannelWithABusError) {
    Reg(EeHwAddr::DmacStat) = 1u << (16 + 2); // CIM2: still no interrupt test
    eeRegs.CP0.n.Status = 0x10C01;            // the CPU would take it
    dmaChannel(2).chcr = 0xABCD0104;
    dmaChannel(2).tadr = 0x10004000;
    CapturedConsole log;
    EXPECT_EQ(nullptr, dmaFetchTag(2));
    // Only the start bit, 0x100, is cleared; the upper half and the other low bits survive.
    EXPECT_EQ(0xABCD0004u, dmaChannel(2).chcr);
    EXPECT_EQ((1u << 18) | DmacStatBits::Beis | (1u << 2), Reg(EeHwAddr::DmacStat));
    // The next event stays at the full test distance instead of being pulled closer for the
    // interrupt.
    EXPECT_EQ(1000 + EeEventTestMaxDelta, eeNextEventCycle);
    EXPECT_EQ((std::vector<wxString>{L"*ORLIX*: DMA error: 10004000", L"dmaGetAddr BUSERR"}),
              log.Lines());

    // A missing tag handed to dmaApplyTag: the message and BEIS, the channel runs on.
    Reg(EeHwAddr::DmacStat) = 0;
    dmaChannel(9).chcr = 0x104;
    CapturedConsole log2;
    EXPECT_FALSE(dmaApplyTag(nullptr, 9, "SPR1 Tag"));
    EXPECT_EQ(0x104u, dmaChannel(9).chcr);
    EXPECT_EQ(DmacStatBits::Beis, Reg(EeHwAddr::DmacStat));
    EXPECT_EQ(std::vector<wxString>{L"SPR1 Tag BUSERR"}, log2.Lines());
}

TEST_F(DmaTagTest, LoadingATagTakesItsUpperHalfAndCountOnly) {
    DmaChannelRegs& ch = dmaChannel(1);
    ch.chcr = 0x1234FFFF;
    ch.qwc = 0xBEEF0007;
    ch.tadr = 0x100;
    Tag(Ram(0x100), 0x2345, DmaTagRef, 0x8000, true);
    const u8* tag = dmaFetchTag(1);
    EXPECT_EQ(Ram(0x100), tag);
    EXPECT_EQ(0xB000FFFFu, ch.chcr); // id 3, IRQ; bits 0-15 kept
    EXPECT_EQ(0xBEEF2345u, ch.qwc);  // QWC's upper half kept
    // Fetching leaves TADR on the tag; moving it on is the work of dmaChainStep.
    EXPECT_EQ(0x100u, ch.tadr);
}

struct StepCase {
    const char* name;
    u32 id;
    u32 asp;
    bool ends;
    u32 madr, tadr, aspAfter, asr0, asr1;
    const wchar_t* line;
};

// The tag at 0x1000 with QWC 3 and ADDR 0x8000; ASR0/ASR1 start as 0xA0/0xB0 where used.
TEST_F(DmaTagTest, SourceChainStepsByIdAndCallStack) {
    // After is the address just past the tag and its three quadwords: 0x1000 + 0x10 + 0x30 =
    // 0x1040. A call saves it as the return address.
    const u32 T = 0x1000, A = 0x8000, After = T + 16 + 3 * 16;
    // A call pushes into ASR0, then ASR1, and a ret pops the same way and zeroes the slot it used.
    // A call at ASP 2, or a ret at ASP 0 or 3, ends the chain with TADR and ASP unchanged. A cnt
    // leaves TADR at the data, 0x1010, not past the block.
    const StepCase cases[] = {
        {"refe", DmaTagRefe, 0, true, A, T + 16, 0, 0xA0, 0xB0, nullptr},
        {"cnt", DmaTagCnt, 0, false, T + 16, T + 16, 0, 0xA0, 0xB0, nullptr},
        {"next", DmaTagNext, 0, false, T + 16, A, 0, 0xA0, 0xB0, nullptr},
        {"ref", DmaTagRef, 1, false, A, T + 16, 1, 0xA0, 0xB0, nullptr},
        {"refs", DmaTagRefs, 0, false, A, T + 16, 0, 0xA0, 0xB0, nullptr},
        {"end", DmaTagEnd, 0, true, T + 16, T, 0, 0xA0, 0xB0, nullptr},
        {"call, ASP 0", DmaTagCall, 0, false, T + 16, A, 1, After, 0xB0, nullptr},
        {"call, ASP 1", DmaTagCall, 1, false, T + 16, A, 2, 0xA0, After, nullptr},
        {"call, ASP 2", DmaTagCall, 2, true, T + 16, T, 2, 0xA0, 0xB0,
         L"Call Stack Overflow (report if it fixes/breaks anything)"},
        {"ret, ASP 0", DmaTagRet, 0, true, T + 16, T, 0, 0xA0, 0xB0, nullptr},
        {"ret, ASP 1", DmaTagRet, 1, false, T + 16, 0xA0, 0, 0, 0xB0, nullptr},
        {"ret, ASP 2", DmaTagRet, 2, false, T + 16, 0xB0, 1, 0xA0, 0, nullptr},
        {"ret, ASP 3", DmaTagRet, 3, true, T + 16, T, 3, 0xA0, 0xB0, nullptr},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        DmaChannelRegs& ch = dmaChannel(2);
        ch.chcr = c.asp << DmaChcr::AspShift;
        // No tag is written to memory here: the step takes the tag's ADDR from MADR and its length
        // from QWC.
        ch.madr = A;
        ch.qwc = 3;
        ch.tadr = T;
        ch.asr0 = 0xA0;
        ch.asr1 = 0xB0;
        CapturedConsole log;
        EXPECT_EQ(c.ends, dmaChainStep(2, c.id));
        EXPECT_EQ(c.madr, ch.madr);
        EXPECT_EQ(c.tadr, ch.tadr);
        EXPECT_EQ(c.aspAfter, ch.asp());
        EXPECT_EQ(c.asr0, ch.asr0);
        EXPECT_EQ(c.asr1, ch.asr1);
        EXPECT_EQ(c.line ? std::vector<wxString>{c.line} : std::vector<wxString>{}, log.Lines());
    }

    // The GIF's call to 0 is a cnt whose next tag follows the block.
    DmaChannelRegs& ch = dmaChannel(2);
    // QWC still holds 3 from the last table case, which is why the next tag is expected at 0x1040.
    // ASP must stay 0, since nothing is pushed.
    ch.chcr = 0;
    ch.madr = 0;
    ch.tadr = T;
    EXPECT_FALSE(dmaChainStep(2, DmaTagCall, DmaCallToZero::AsCnt));
    EXPECT_EQ(T + 16, ch.madr);
    EXPECT_EQ(After, ch.tadr);
    EXPECT_EQ(0u, ch.asp());
}

TEST_F(DmaTagTest, ChannelsByTheirChcrAddresses) {
    for (u32 n = 0; n < DmaChannelCount; ++n)
        EXPECT_EQ(n, dmaChannelFromChcr(dmaChannelChcrAddr(n)));
    // Being inside the DMAC's register range is not enough; an address must be exactly a channel's
    // CHCR to name that channel.
    const u32 others[] = {0x1000D410, 0x1000E000, 0x10008010, 0x1000B800, 0};
    for (u32 a : others)
        EXPECT_EQ(DmaNoChannel, dmaChannelFromChcr(a));
    // A fixed address anchors the round trip above, which two functions wrong in matching ways
    // would also pass.
    EXPECT_EQ(0x1000C800u, dmaChannelChcrAddr(7));
}

} // namespace
