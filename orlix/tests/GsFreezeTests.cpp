// The "GIFpath" savestate block: its size, a save and load round trip, a damaged tag, the
// held signal's id and mask, and the region of a loaded state.

#include "GsFreeze.h"

#include "EeSysServices.h"
#include "HwServices.h"
#include "System/SaveState.h"

#include "ConsoleCapture.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<u32> rateNotices; // the frame rates the vsync-rate recomputation posted

class GsFreezeTest : public ::testing::Test {
protected:
    void SetUp() override {
        eeHwServices = {};
        GsConnectServices();
        eeSysServices.GsPostSimpleCommand = [](u32 command, u32 a, u32, u32) {
            if (command == RingCmd_RateNotice) rateNotices.push_back(a);
        };
        gsSetRegionMode(0);
        rateNotices.clear();
    }
    void TearDown() override {
        gsSetRegionMode(0);
        eeSysServices.GsPostSimpleCommand = nullptr;
        eeHwServices = {};
    }

    void Fill(u8 seed) {
        for (u32 k = 0; k < GsRegBlockSize; ++k)
            GsPrivRegs[k] = u8(k * 7 + seed);
        for (GifPathState& p : gifPaths)
            std::memset(&p, seed, sizeof(p));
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
    EXPECT_EQ(0, std::memcmp(buffer.GetPtr() + 8192 + 5, "GIFpath\0", 8));
    std::vector<u8> regs(GsPrivRegs, GsPrivRegs + GsRegBlockSize);
    std::vector<u8> paths(reinterpret_cast<u8*>(gifPaths),
                          reinterpret_cast<u8*>(gifPaths) + sizeof(gifPaths));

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
    ASSERT_EQ(1u, rateNotices.size());
    const u32 palRate = rateNotices[0];
    {
        SaveStateWriter writer(buffer);
        gsFreezeGifPath(writer);
    }
    gsSetRegionMode(0);
    rateNotices.clear();
    SaveStateReader reader(buffer);
    gsFreezeGifPath(reader);
    EXPECT_EQ(1u, gsGetRegionMode());
    EXPECT_EQ(std::vector<u32>{palRate}, rateNotices);
}

TEST_F(GsFreezeTest, AHeldSignalLoadsWithoutStaleIdAndMask) {
    GsSignalPending = true;
    {
        SaveStateWriter writer(buffer);
        gsFreezeGifPath(writer);
    }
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
        truncated.MakeRoomFor(100);
        SaveStateReader reader(truncated);
        EXPECT_THROW(gsFreezeGifPath(reader), Exception::SaveStateLoadError);
        EXPECT_EQ(0, std::memcmp(before.data(), GsPrivRegs, before.size()));
    }
}
