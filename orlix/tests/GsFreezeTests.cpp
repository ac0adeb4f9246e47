// The "GIFpath" savestate block: its size, a save and load round trip, a damaged tag, the
// held signal's id and mask, and the region of a loaded state.

#include "GsFreeze.h"

#include "System/SaveState.h"

#include "ConsoleCapture.h"
#include "GsRingPackets.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The frame rates the vsync-rate recomputation posted to the GS ring since `start`.
std::vector<u32> RateNoticesSince(u32 start) {
    std::vector<u32> rates;
    for (const RingPacket& p : RingPacketsSince(start))
        if (p.command == RingCmd_RateNotice) rates.push_back(p.first);
    return rates;
}

// The tests work on process-wide state: the registers, the path records, the signal variables and
// the region mode. Each test gets a fresh fixture and so a fresh buffer, but these globals carry
// over, so a test sets the values it relies on.
class GsFreezeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The region goes first because changing it can post a rate notice; taking the ring
        // position afterwards keeps that notice out of RateNotices().
        gsSetRegionMode(0);
        ringStart = GetMtgs().GetWritePos();
    }
    void TearDown() override { gsSetRegionMode(0); }
    std::vector<u32> RateNotices() const { return RateNoticesSince(ringStart); }
    u32 ringStart = 0;

    void Fill(u8 seed) {
        // Two seeds give different values at every index: with 3 and 9 each byte differs by 6
        // modulo 256, so a register byte that a load skipped would show up.
        for (u32 k = 0; k < GsRegBlockSize; ++k)
            GsPrivRegs[k] = u8(k * 7 + seed);
        // A pattern a path walk can leave: inside a PACKED loop of 16 registers.
        for (GifPathState& p : gifPaths) {
            // The memset gives every byte a known value, padding included, which lets the tests
            // compare whole records with memcmp. The assignments after it then bring the counters
            // into range.
            std::memset(&p, seed, sizeof(p));
            p.nloop = seed;
            p.curreg = seed % 16;
            p.numregs = 16;
            p.adCount = seed % 16;
        }
    }

    VmStateBuffer buffer{L"GIFpath test"};
};

} // namespace

TEST_F(GsFreezeTest, SaveThenLoadRestoresTheBlock) {
    Fill(3);
    GsSignalPending = false;
    gsSetRegionMode(1);
    {
        SaveStateWriter writer(buffer);
        gsFreezeGifPath(writer);
        EXPECT_EQ(GsFreezeBlockBytes, writer.Position());
    }
    // The tag starts 5 bytes after the first 8192, and the comparison of 8 bytes takes in its
    // terminating zero.
    EXPECT_EQ(0, std::memcmp(buffer.GetPtr() + 8192 + 5, "GIFpath\0", 8));
    std::vector<u8> regs(GsPrivRegs, GsPrivRegs + GsRegBlockSize);
    std::vector<u8> paths(reinterpret_cast<u8*>(gifPaths),
                          reinterpret_cast<u8*>(gifPaths) + sizeof(gifPaths));

    // Everything saved is now overwritten with different values, so the checks below can pass only
    // if the load puts the old ones back.
    Fill(9);
    GsSignalPending = true;
    gsSetRegionMode(0);
    SaveStateReader reader(buffer);
    gsFreezeGifPath(reader);
    EXPECT_EQ(GsFreezeBlockBytes, reader.Position());
    EXPECT_EQ(0, std::memcmp(regs.data(), GsPrivRegs, regs.size()));
    EXPECT_EQ(0, std::memcmp(paths.data(), gifPaths, paths.size()));
    EXPECT_FALSE(GsSignalPending);
    EXPECT_EQ(1u, gsGetRegionMode());
}

TEST_F(GsFreezeTest, APalStateLoadedWhileNtscRunsRunsAtThePalRate) {
    gsSetRegionMode(1);
    ASSERT_EQ(1u, RateNotices().size());
    // The expected rate is taken from the notice that the switch to mode 1 posted, so the test
    // holds no rate constant of its own.
    const u32 palRate = RateNotices()[0];
    {
        SaveStateWriter writer(buffer);
        gsFreezeGifPath(writer);
    }
    gsSetRegionMode(0);
    // Moving the start past the switch back to mode 0 leaves only notices posted by the load, and
    // exactly one is expected.
    ringStart = GetMtgs().GetWritePos();
    SaveStateReader reader(buffer);
    gsFreezeGifPath(reader);
    EXPECT_EQ(1u, gsGetRegionMode());
    EXPECT_EQ(std::vector<u32>{palRate}, RateNotices());
}

TEST_F(GsFreezeTest, AHeldSignalLoadsWithoutStaleIdAndMask) {
    GsSignalPending = true;
    {
        SaveStateWriter writer(buffer);
        gsFreezeGifPath(writer);
    }
    // These are set after the save, so they stand for leftovers of the running session that the
    // load must clear while it keeps the pending flag.
    GsPendingSignalId = 0x1234;
    GsPendingSignalMask = 0xFFFF;
    CapturedConsole console;
    SaveStateReader reader(buffer);
    gsFreezeGifPath(reader);
    EXPECT_TRUE(GsSignalPending);
    EXPECT_EQ(0u, GsPendingSignalId);
    EXPECT_EQ(0u, GsPendingSignalMask);
    ASSERT_EQ(1u, console.Lines().size());
    EXPECT_TRUE(console.Lines()[0].Contains(L"pending SIGNAL"));
}

TEST_F(GsFreezeTest, DamagedBlocksAreLoadErrors) {
    {
        SaveStateWriter writer(buffer);
        gsFreezeGifPath(writer);
    }
    // Known register values in place before the failing loads show whether a refused block changed
    // any of the first 16 bytes.
    Fill(1);
    std::vector<u8> before(GsPrivRegs, GsPrivRegs + 16);
    {
        VmStateBuffer damaged{L"damaged"};
        damaged.MakeRoomFor(buffer.GetSizeInBytes());
        std::memcpy(damaged.GetPtr(), buffer.GetPtr(), buffer.GetSizeInBytes());
        damaged.GetPtr()[8192 + 5] = 'X';
        SaveStateReader reader(damaged);
        EXPECT_THROW(gsFreezeGifPath(reader), Exception::SaveStateLoadError);
        EXPECT_EQ(0, std::memcmp(before.data(), GsPrivRegs, before.size()));
    }
    {
        VmStateBuffer truncated{L"truncated"};
        // A request for 100 bytes ends well before the tag at offset 8197.
        truncated.MakeRoomFor(100);
        SaveStateReader reader(truncated);
        EXPECT_THROW(gsFreezeGifPath(reader), Exception::SaveStateLoadError);
        EXPECT_EQ(0, std::memcmp(before.data(), GsPrivRegs, before.size()));
    }
}

// The record's counters index its 16 descriptors and bound the walk: a file's values that
// no walk leaves are refused before anything is applied.
TEST_F(GsFreezeTest, PathRecordsOutOfRangeAreLoadErrors) {
    struct Case {
        const char* what;
        void (*damage)(GifPathState&);
    } const cases[] = {
        {"register index far out", [](GifPathState& p) { p.curreg = 0x1000000; }},
        {"register index 16", [](GifPathState& p) { p.curreg = 16; }},
        {"register count 17", [](GifPathState& p) { p.numregs = 17; }},
        {"more A+D registers than registers",
         [](GifPathState& p) {
             p.numregs = 2;
             p.adCount = 3;
         }},
        {"loop count past 15 bits", [](GifPathState& p) { p.nloop = 0x8000; }},
        {"index past a PACKED tag's two registers",
         [](GifPathState& p) {
             // The count field is the top four bits, so 2 << 60 means two registers, with valid
             // indexes 0 and 1. Fill leaves numregs at 16, so index 5 is wrong only when measured
             // against the tag.
             const u64 lo = 1 | (u64(2) << 60); // NLOOP 1, PACKED, NREG 2
             std::memcpy(&p.tag, &lo, 8);
             p.nloop = 1;
             p.curreg = 5;
         }},
    };
    for (const Case& c : cases) {
        // With path 2 damaged, the records before it are good, so a loader that applied records
        // one by one would fail the final memcmp.
        for (const u32 path : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.what << ", path " << path);
            Fill(4);
            c.damage(gifPaths[path]);
            {
                SaveStateWriter writer(buffer);
                gsFreezeGifPath(writer);
            }
            Fill(1);
            std::vector<u8> before(reinterpret_cast<u8*>(gifPaths),
                                   reinterpret_cast<u8*>(gifPaths) + sizeof(gifPaths));
            SaveStateReader reader(buffer);
            // A try block is used instead of EXPECT_THROW so that the message can be checked too.
            try {
                gsFreezeGifPath(reader);
                ADD_FAILURE() << "loaded";
            } catch (Exception::SaveStateLoadError& ex) {
                EXPECT_TRUE(ex.DiagMsg.StartsWith(L"GIFpath section: ")) << ex.DiagMsg;
            }
            EXPECT_EQ(0, std::memcmp(before.data(), gifPaths, before.size()));
        }
    }
    // The edges that a walk does leave still load.
    Fill(4);
    // Index 15 is the last of 16 registers, and 0x7FFF is the largest 15-bit loop count, one below
    // the refused 0x8000.
    gifPaths[1].curreg = 15;
    gifPaths[1].nloop = 0x7FFF;
    gifPaths[2] = GifPathState{};
    {
        SaveStateWriter writer(buffer);
        gsFreezeGifPath(writer);
    }
    SaveStateReader reader(buffer);
    EXPECT_NO_THROW(gsFreezeGifPath(reader));
    EXPECT_EQ(15u, gifPaths[1].curreg);
}
