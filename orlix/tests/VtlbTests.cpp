// The EE memory map's tables and C accessors against a small map: RAM through the user
// and kernel segments, mirrors, handler pages with the physical address they receive,
// unmapped space, accesses that run past their page's end and the handler-id limit.

#include "Vtlb.h"
#include "VtlbTestSupport.h"

#include "R5900.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Starts each test from a fresh map, with RAM at physical 0 seen through the user range and the
// kernel segments. A test that changes physical mappings must map the virtual side again before
// using it.
class VtlbMapTest : public ::testing::Test {
protected:
    LowHostBuffer ram{0x40000}; // 256 KB of "RAM" below host 0x80000000

    void SetUp() override {
        ASSERT_TRUE(ram.ok());
        VtlbInit();
        // Comes before the two virtual mappings below, which take over the physical entries as
        // they are at that moment.
        VtlbMapBlock(ram.ptr(), 0, ram.size());
        VtlbVMap(0, 0, VtlbPhysSpace);
        VtlbVMapKernelSegments();
        HandlerRecorder::Reset();
        HandlerRecorder::slotsUsed = 0;
    }
};

TEST_F(VtlbMapTest, RamWordReadsAlikeThroughUserAndKernelSegments) {
    const u32 offset = 0x1230;
    *reinterpret_cast<u32*>(ram.ptr() + offset) = 0xDEADBEEF;
    // All three addresses name physical 0x1230: the kernel segments at 0x80000000 and 0xA0000000
    // both start at physical 0.
    for (u32 segment : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        SCOPED_TRACE(segment);
        EXPECT_EQ(0xDEADBEEFu, VtlbRead32(segment + offset));
    }
    VtlbWrite32(0xA0000000 + offset, 0x01020304);
    EXPECT_EQ(0x01020304u, *reinterpret_cast<u32*>(ram.ptr() + offset));
    EXPECT_EQ(ram.ptr() + offset, VtlbGetHostPtr(0x80000000 + offset));
}

// Widths of 1, 2, 4, 8 and 16 bytes at offsets 1, 2, 4, 8 and 16 fill bytes 1 to 31 without
// overlap, so all the writes can be made first and read back afterwards.
TEST_F(VtlbMapTest, DirectAccessOfEveryWidth) {
    const u32 addr = 0x80002000;
    VtlbWrite8(addr + 1, 0xAB);
    VtlbWrite16(addr + 2, 0xCDEF);
    VtlbWrite32(addr + 4, 0x11223344);
    const mem64_t d64 = 0x8877665544332211ull;
    VtlbWrite64(addr + 8, &d64);
    mem128_t d128;
    for (int i = 0; i < 16; ++i)
        d128._u8[i] = static_cast<u8>(0xF0 + i);
    VtlbWrite128(addr + 16, &d128);

    EXPECT_EQ(0xABu, VtlbRead8(addr + 1));
    EXPECT_EQ(0xCDEFu, VtlbRead16(addr + 2));
    EXPECT_EQ(0x11223344u, VtlbRead32(addr + 4));
    mem64_t r64 = 0;
    VtlbRead64(addr + 8, &r64);
    EXPECT_EQ(d64, r64);
    mem128_t r128 = {};
    VtlbRead128(addr + 16, &r128);
    EXPECT_EQ(d128, r128);
    EXPECT_EQ(0xABu, ram.ptr()[0x2001]);
}

TEST_F(VtlbMapTest, BlockSmallerThanRangeMirrors) {
    // 16 KB of RAM repeated over 64 KB at physical 0x11000000.
    VtlbMapBlock(ram.ptr() + 0x10000, 0x11000000, 0x10000, 0x4000);
    // SetUp's user mapping was made before this block existed, so the range has to be mapped again
    // to pick up the new entries.
    VtlbVMap(0x11000000, 0x11000000, 0x10000);
    VtlbVMapKernelSegments(); // the segments copy physical entries: refresh them
    *reinterpret_cast<u32*>(ram.ptr() + 0x10000 + 0x124) = 0x5A5A1234;
    for (u32 mirror = 0; mirror < 4; ++mirror) {
        SCOPED_TRACE(mirror);
        // Mirror 3 reads 0x11000124 + 0xC000 = 0x1100C124, which must land on the same host word
        // as 0x11000124.
        EXPECT_EQ(0x5A5A1234u, VtlbRead32(0x11000124 + mirror * 0x4000));
        EXPECT_EQ(ram.ptr() + 0x10000 + 0x124, VtlbGetPhysHostPtr(0x11000124 + mirror * 0x4000));
    }
    VtlbWrite32(0xB100C124, 0x77); // the last mirror through the uncached segment
    EXPECT_EQ(0x77u, *reinterpret_cast<u32*>(ram.ptr() + 0x10124));
}

TEST_F(VtlbMapTest, HandlerPagesReceiveThePhysicalAddress) {
    const VtlbHandler id = RegisterRecordingHandler();
    VtlbMapHandler(id, 0x10000000, 0x2000);
    VtlbVMapKernelSegments();                 // re-copy the physical entries into the segments
    VtlbVMap(0x70000000, 0x10001000, 0x1000); // a TLB-like mapping of the second page

    // The handler must see the physical address, whichever virtual range was used: 0x70000020 is
    // offset 0x20 in a page mapped to 0x10001000, hence 0x10001020.
    struct Case {
        u32 vaddr;
        u32 paddr;
    } cases[] = {
        {0xB0000010, 0x10000010},
        {0x90001FFC, 0x10001FFC},
        {0x70000020, 0x10001020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vaddr);
        HandlerRecorder::Reset();
        VtlbWrite32(c.vaddr, 0xCAFE);
        // Fatal on purpose, since the checks below index calls[0].
        ASSERT_EQ(1u, HandlerRecorder::calls.size());
        EXPECT_EQ(c.paddr, HandlerRecorder::calls[0].addr);
        EXPECT_EQ(VtlbSize32, HandlerRecorder::calls[0].size);
        EXPECT_EQ(VtlbWrite, HandlerRecorder::calls[0].dir);
        EXPECT_EQ(0xCAFEu, HandlerRecorder::calls[0].value);
    }
    HandlerRecorder::Reset();
    // The recorder derives its answer from the address it receives, so an equal value also
    // confirms the translation on the read path.
    EXPECT_EQ(HandlerRecorder::ReadValue(0x10000010, VtlbSize16), VtlbRead16(0xB0000010));
    ASSERT_EQ(1u, HandlerRecorder::calls.size());
    EXPECT_EQ(0x10000010u, HandlerRecorder::calls[0].addr);
}

// Null entries at registration are filled with defaults: narrow reads give 0, wide reads leave the
// destination alone and writes do nothing.
TEST_F(VtlbMapTest, MissingFunctionsOfAHandlerSetGetDefaults) {
    const VtlbHandler id = VtlbNewHandler();
    VtlbRegisterHandler(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
    VtlbMapHandler(id, 0x12000000, 0x1000);
    VtlbVMapKernelSegments();
    EXPECT_EQ(0u, VtlbRead8(0x92000001));
    EXPECT_EQ(0u, VtlbRead16(0x92000002));
    EXPECT_EQ(0u, VtlbRead32(0x92000004));
    mem128_t dest;
    // A nonzero start value tells an untouched destination from one that was cleared.
    dest.lo = dest.hi = 0x1111;
    VtlbRead128(0x92000010, &dest); // untouched by the default
    EXPECT_EQ(0x1111u, dest.lo);
    VtlbWrite32(0x92000004, 5); // ignored, no crash
}

TEST_F(VtlbMapTest, UnmappedPhysicalSpaceGoesToThePhysicalMissHandlers) {
    RecordInto(VtlbUnmappedPhysHandler0);
    RecordInto(VtlbUnmappedPhysHandler1);
    // Bit 31 of the physical address selects the miss set: 0x30000000 goes to the first and
    // 0x90000000 to the second. The virtual addresses have no part in that choice.
    VtlbVMap(0x40000000, 0x30000000, 0x1000);
    VtlbVMap(0x40001000, 0x90000000, 0x1000);
    VtlbRead32(0x40000008);
    VtlbRead32(0x40001008);
    ASSERT_EQ(2u, HandlerRecorder::calls.size());
    EXPECT_EQ(0x30000008u, HandlerRecorder::calls[0].addr);
    EXPECT_EQ(VtlbUnmappedPhysHandler0, HandlerRecorder::calls[0].id);
    EXPECT_EQ(0x10000008u, HandlerRecorder::calls[1].addr); // bit 31 cleared by the encoding
    EXPECT_EQ(VtlbUnmappedPhysHandler1, HandlerRecorder::calls[1].id);

    // The top physical page: its last bytes wrap addr + entry to host addresses below the
    // handler id, which are no host memory.
    VtlbVMap(0x40002000, 0xFFFFF000, 0x1000);
    HandlerRecorder::Reset();
    // The sum here is 0x80000000 + 0x7FFFFFFF + 3 for handler id 3, which wraps to 2. A handler
    // test that looked only at the sign of the sum would take this for a host address.
    VtlbRead8(0x40002FFF);
    ASSERT_EQ(1u, HandlerRecorder::calls.size());
    EXPECT_EQ(0x7FFFFFFFu, HandlerRecorder::calls[0].addr);
    EXPECT_EQ(VtlbUnmappedPhysHandler1, HandlerRecorder::calls[0].id);
}

TEST_F(VtlbMapTest, UnmappedVirtualSpaceReachesTheMissHandlerWithBit31Cleared) {
    RecordInto(VtlbUnmappedVirtHandler0);
    RecordInto(VtlbUnmappedVirtHandler1);
    // The set follows bit 31 of the virtual address, and the handler receives the address without
    // that bit: 0xC0001234 arrives as 0x40001234 in the second set.
    struct Case {
        u32 vaddr;
        u32 expected;
        VtlbHandler id;
    } cases[] = {
        {0x30000010, 0x30000010, VtlbUnmappedVirtHandler0},
        {0xC0001234, 0x40001234, VtlbUnmappedVirtHandler1},
        {0xFFFFFFF0, 0x7FFFFFF0, VtlbUnmappedVirtHandler1}, // the last page is unmapped too
        // Its last byte wraps addr + entry to host address 0, which is no host memory.
        {0xFFFFFFFF, 0x7FFFFFFF, VtlbUnmappedVirtHandler1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vaddr);
        HandlerRecorder::Reset();
        VtlbRead32(c.vaddr);
        // Holds for 0xFFFFFFFF as well: although its four bytes run past the last page, one miss
        // is expected, at the first byte's address.
        ASSERT_EQ(1u, HandlerRecorder::calls.size());
        EXPECT_EQ(c.expected, HandlerRecorder::calls[0].addr);
        EXPECT_EQ(c.id, HandlerRecorder::calls[0].id);
    }
}

TEST_F(VtlbMapTest, UnmapTurnsMappedPagesBackIntoMisses) {
    RecordInto(VtlbUnmappedVirtHandler0);
    // Removes the single page at 0x1FFFF000; the write below must then reach the virtual miss set
    // instead of following the page's physical entry.
    VtlbVMapUnmap(0x20000000 - 0x1000, 0x1000);
    VtlbWrite8(0x1FFFF004, 1);
    ASSERT_EQ(1u, HandlerRecorder::calls.size());
    EXPECT_EQ(0x1FFFF004u, HandlerRecorder::calls[0].addr);
    EXPECT_EQ(nullptr, VtlbGetHostPtr(0x1FFFF004));
}

// Uses the built-in miss sets, so it depends on VtlbInit in SetUp replacing any recording sets
// that an earlier test put in their place.
TEST_F(VtlbMapTest, MissHandlersLogTheLineWithThePcAndReturnZero) {
    CapturedConsole log;
    // Each logged line starts with this register, so it is given a known value before the first
    // miss.
    eeRegs.pc = 0xBFC01234;
    EXPECT_EQ(0u, VtlbRead32(0x30000000));
    mem64_t dest = 0x1234;
    VtlbRead64(0x30000008, &dest);
    EXPECT_EQ(0x1234u, dest); // a missed wide read leaves the destination alone
    // The handler sees the address with bit 31 cleared, so the log shows 0x40000002 for this
    // store.
    VtlbWrite16(0xC0000002, 7);
    const std::vector<wxString> lines = log.Lines();
    ASSERT_EQ(3u, lines.size());
    const wxString pc = L"(EE pc:BFC01234) ";
    EXPECT_EQ(pc + L"TLB Miss, addr=0x30000000 [load]", lines[0]);
    EXPECT_EQ(pc + L"TLB Miss, addr=0x30000008 [load]", lines[1]);
    EXPECT_EQ(pc + L"TLB Miss, addr=0x40000002 [store]", lines[2]);
    EXPECT_TRUE(log.AllErrors());
}

TEST_F(VtlbMapTest, NullHandlerIsSilent) {
    CapturedConsole log;
    // The null set answers like a miss, with reads of 0 and ignored writes, but it must not log
    // anything.
    VtlbMapHandler(VtlbNullHandler, 0x02000000, 0x1000);
    VtlbVMapKernelSegments();
    EXPECT_EQ(0u, VtlbRead32(0x82000000));
    VtlbWrite32(0x82000000, 1);
    EXPECT_TRUE(log.Lines().empty());
}

// Four neighbouring guest pages that are not neighbours on the host: RAM page A, RAM page
// B, a recording handler page and RAM page C. Host bytes right after A and B belong to
// neither, so a copy that runs on past a page's end shows there.
class VtlbPageEndTest : public VtlbMapTest {
protected:
    // Lies above the 0x40000 bytes of RAM that the base SetUp maps at physical 0, so the two
    // ranges do not collide.
    static const u32 Base = 0x00200000; // guest and physical
    static const u32 PageA = Base, PageB = Base + 0x1000, PageH = Base + 0x2000,
                     PageC = Base + 0x3000;

    VtlbHandler recorder = 0;

    void SetUp() override {
        // Must run first: it initialises the map, and the handler id and mappings added below
        // belong to that new state.
        VtlbMapTest::SetUp();
        VtlbMapBlock(ram.ptr() + 0x10000, PageA, VtlbPageSize);
        VtlbMapBlock(ram.ptr() + 0x20000, PageB, VtlbPageSize);
        recorder = RegisterRecordingHandler();
        VtlbMapHandler(recorder, PageH, VtlbPageSize);
        VtlbMapBlock(ram.ptr() + 0x30000, PageC, VtlbPageSize);
        // Comes last, once all four physical pages are in place. The kernel segments are not
        // refreshed, so tests of this class use the addresses from Base directly.
        VtlbVMap(Base, Base, 4 * VtlbPageSize);
    }
    // The host byte of a guest address on a RAM page, or null on the handler page.
    u8* HostByte(u32 addr) const {
        // For 0x00201002 the page is PageB and the offset 2, which gives the host byte at ram +
        // 0x20002.
        const u32 page = addr & ~VtlbPageMask, offset = addr & VtlbPageMask;
        if (page == PageA) return ram.ptr() + 0x10000 + offset;
        if (page == PageB) return ram.ptr() + 0x20000 + offset;
        if (page == PageC) return ram.ptr() + 0x30000 + offset;
        return nullptr;
    }
    // Chooses the accessor by byte count; any size other than 2, 4 or 8 is handled as 16. The
    // bytes are copied through a local because the source may not be aligned for the wider types.
    static void Write(u32 addr, u32 size, const u8* bytes) {
        u16 v16;
        u32 v32;
        mem64_t v64;
        mem128_t v128;
        switch (size) {
        case 2:
            std::memcpy(&v16, bytes, 2);
            return VtlbWrite16(addr, v16);
        case 4:
            std::memcpy(&v32, bytes, 4);
            return VtlbWrite32(addr, v32);
        case 8:
            std::memcpy(&v64, bytes, 8);
            return VtlbWrite64(addr, &v64);
        default:
            std::memcpy(&v128, bytes, 16);
            return VtlbWrite128(addr, &v128);
        }
    }
    // The counterpart of Write. The wide locals start uninitialised, so the result is defined only
    // where the accessor fills its destination, as RAM and the recording handlers do.
    static void Read(u32 addr, u32 size, u8* bytes) {
        u16 v16;
        u32 v32;
        mem64_t v64;
        mem128_t v128;
        switch (size) {
        case 2:
            v16 = VtlbRead16(addr);
            return (void)std::memcpy(bytes, &v16, 2);
        case 4:
            v32 = VtlbRead32(addr);
            return (void)std::memcpy(bytes, &v32, 4);
        case 8:
            VtlbRead64(addr, &v64);
            return (void)std::memcpy(bytes, &v64, 8);
        default:
            VtlbRead128(addr, &v128);
            return (void)std::memcpy(bytes, &v128, 16);
        }
    }
};

TEST_F(VtlbPageEndTest, AnAccessPastItsPageEndTakesEachByteFromItsOwnAddress) {
    using Call = HandlerRecorder::Call;
    // Each case starts on one page and ends on the next. At PageH + 0xFF9, a 128-bit access has 7
    // bytes on the handler page and 9 in RAM; at PageA + 0xFF8 it is split 8 and 8, though the
    // address is 8-aligned.
    struct Case {
        const char* name;
        u32 addr;
        u32 size;
    } cases[] = {
        {"16 bits, RAM into RAM", PageA + 0xFFF, 2},
        {"32 bits, one byte over", PageA + 0xFFF, 4},
        {"32 bits, three bytes over", PageA + 0xFFD, 4},
        {"64 bits", PageA + 0xFFB, 8},
        {"128 bits, from an 8-aligned address", PageA + 0xFF8, 16},
        {"32 bits, RAM into the handler page", PageB + 0xFFE, 4},
        {"64 bits, RAM into the handler page", PageB + 0xFFD, 8},
        {"128 bits, the handler page into RAM", PageH + 0xFF9, 16},
        {"32 bits, the handler page into RAM", PageH + 0xFFF, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so that any byte found after pages A and B comes
        // from this case's write.
        std::memset(ram.ptr(), 0, ram.size());
        u8 value[16];
        for (u32 i = 0; i < c.size; ++i)
            value[i] = static_cast<u8>(0xA0 + i);

        HandlerRecorder::Reset();
        Write(c.addr, c.size, value);
        // The model of a split access: RAM bytes land at their own host address, and each byte on
        // the handler page becomes one 8-bit call, in ascending address order.
        std::vector<Call> expected;
        for (u32 i = 0; i < c.size; ++i) {
            const u32 at = c.addr + i;
            if (u8* host = HostByte(at))
                EXPECT_EQ(value[i], *host) << "byte " << i;
            else
                expected.push_back({recorder, VtlbSize8, VtlbWrite, at, value[i]});
        }
        // For the cases that stay in RAM the expected list is empty, so this also proves that no
        // handler was called.
        EXPECT_EQ(expected, HandlerRecorder::calls);
        // Nothing landed in the host bytes after pages A and B, which no guest page maps.
        for (u32 i = 0; i < 16; ++i) {
            EXPECT_EQ(0, ram.ptr()[0x11000 + i]) << "past page A, byte " << i;
            EXPECT_EQ(0, ram.ptr()[0x21000 + i]) << "past page B, byte " << i;
        }

        HandlerRecorder::Reset();
        // Marks the bytes after pages A and B. A read that ran on along host memory would return
        // 0xEE in place of the next guest page's bytes.
        for (u32 i = 0; i < 16; ++i)
            ram.ptr()[0x11000 + i] = ram.ptr()[0x21000 + i] = 0xEE;
        u8 got[16] = {};
        Read(c.addr, c.size, got);
        expected.clear();
        for (u32 i = 0; i < c.size; ++i) {
            const u32 at = c.addr + i;
            const u8* host = HostByte(at);
            // The recorder stores 0 as the value of a read, so the expected call carries 0 too.
            if (!host) expected.push_back({recorder, VtlbSize8, VtlbRead, at, 0});
            const u8 want =
                host ? *host : static_cast<u8>(HandlerRecorder::ReadValue(at, VtlbSize8));
            EXPECT_EQ(want, got[i]) << "byte " << i;
        }
        EXPECT_EQ(expected, HandlerRecorder::calls);
    }
}

// Crossing the page end, not misalignment, is what splits an access. Four bytes at 0xFFB end at
// 0xFFE, one short of the last byte of the page.
TEST_F(VtlbPageEndTest, AnUnalignedAccessInsideItsPageStaysOneAccess) {
    const u32 word = 0x11223344;
    VtlbWrite32(PageA + 0xFFB, word);
    u32 host;
    // Copied bytewise, as the host address is not aligned for a u32.
    std::memcpy(&host, HostByte(PageA + 0xFFB), 4);
    EXPECT_EQ(word, host);
    EXPECT_EQ(word, VtlbRead32(PageA + 0xFFB));

    HandlerRecorder::Reset();
    const mem64_t wide = 0x0102030405060708ull;
    VtlbWrite64(PageH + 0xFF5, &wide);
    mem64_t back = 0;
    // The bytes 0xFF7 to 0xFFE still fit the page, so the handler gets one 64-bit call with the
    // unaligned address unchanged.
    VtlbRead64(PageH + 0xFF7, &back);
    EXPECT_EQ(HandlerRecorder::ReadValue(PageH + 0xFF7, VtlbSize64), back);
    EXPECT_EQ(
        (std::vector<HandlerRecorder::Call>{{recorder, VtlbSize64, VtlbWrite, PageH + 0xFF5, wide},
                                            {recorder, VtlbSize64, VtlbRead, PageH + 0xFF7, 0}}),
        HandlerRecorder::calls);
}

TEST(VtlbHandlerIds, BuiltInSetsTakeTheFirstFiveIds) {
    VtlbInit();
    EXPECT_EQ(5u, VtlbHandlerCount);
    EXPECT_EQ(0u, VtlbUnmappedVirtHandler0);
    EXPECT_EQ(1u, VtlbUnmappedVirtHandler1);
    EXPECT_EQ(2u, VtlbUnmappedPhysHandler0);
    EXPECT_EQ(3u, VtlbUnmappedPhysHandler1);
    EXPECT_EQ(4u, VtlbNullHandler);
    // After initialisation, physical pages belong to the null set until something is mapped there;
    // the first and last entries are checked as the ends of the table.
    EXPECT_EQ(VtlbHandlerFlag | VtlbNullHandler, VtlbPhysMap[0]);
    EXPECT_EQ(VtlbHandlerFlag | VtlbNullHandler, VtlbPhysMap[VtlbPhysPages - 1]);
}

TEST(VtlbHandlerIds, RegistrationPastTheTableFailsLoudly) {
    VtlbInit();
    // Remembers the entry that a store one past the end of the read column would hit, to show
    // below that the refused registration wrote nothing.
    void* const sentinel = VtlbHandlerTable[VtlbSize8][VtlbWrite][0];
    while (VtlbHandlerCount < VtlbMaxHandlers)
        VtlbNewHandler();
    EXPECT_THROW(VtlbNewHandler(), Exception::RuntimeError);
    EXPECT_EQ(VtlbMaxHandlers, VtlbHandlerCount);
    // VtlbMaxHandlers is the first id out of range, as valid ids run from 0 to VtlbMaxHandlers -
    // 1.
    EXPECT_THROW(VtlbRegisterHandler(VtlbMaxHandlers, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr),
                 Exception::RuntimeError);
    // The column after the read half of size 8 is the write half: untouched.
    EXPECT_EQ(sentinel, VtlbHandlerTable[VtlbSize8][VtlbWrite][0]);
    // Initialising again gives back the ids used up above and leaves just the five built-in sets,
    // so the full table is not carried into other tests.
    VtlbInit();
    EXPECT_EQ(5u, VtlbHandlerCount);
}

} // namespace
