// The "SPRdma" savestate section through the savestate stream in both directions, damaged
// sections, and a start held at save time that runs once after the load.

// No header here may bring in Memory.h: it declares a namespace under the name of the
// stream's class.
#include "R5900.h"
#include "Spr.h"
#include "SprState.h"

#include "StateSectionSupport.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class SprStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        dmacReset();
        sprDmaReset();
    }
    void TearDown() override {
        dmacReset();
    }
    // What the DMAC_CTRL page handler does with a write.
    static void WriteCtrl(u32 value) {
        u32& ctrl = eeHwReg32(EeHwAddr::DmacCtrl);
        const u32 old = ctrl;
        ctrl = value;
        if (!(old & 1) && (value & 1) && !DmaPendingMaskClear()) dmacStartPendingChannels();
    }
    static std::vector<u8> Save() { return SaveSection(FreezeSprDma); }
    static void Load(const std::vector<u8>& bytes) { LoadSection(FreezeSprDma, bytes); }
};

TEST_F(SprStateTest, SectionLayoutAndRoundTrip) {
    sprDma = {true, false, 0x12345678};
    const std::vector<u8> bytes = Save();
    std::vector<u8> expected(32, 0);
    std::memcpy(expected.data(), "SPRdma", 6);
    const u8 tail[] = {1, 0, 0x78, 0x56, 0x34, 0x12};
    expected.insert(expected.end(), tail, tail + sizeof(tail));
    EXPECT_EQ(expected, bytes);

    sprDma = {false, true, 0};
    Load(bytes);
    EXPECT_TRUE(sprDma.Spr0Finished);
    EXPECT_FALSE(sprDma.Spr1Finished);
    EXPECT_EQ(0x12345678u, sprDma.SprMfifoTransferred);
}

TEST_F(SprStateTest, DamagedSectionsAreLoadErrorsAndChangeNothing) {
    sprDma = {false, true, 7};
    const std::vector<u8> good = Save();
    std::vector<u8> wrongTag = good, badFlag = good, shortSection = good;
    wrongTag[3] = 'X';
    badFlag[33] = 2;
    shortSection.resize(good.size() - 1);
    for (const std::vector<u8>* bytes : {&wrongTag, &badFlag, &shortSection}) {
        sprDma = {true, false, 99};
        EXPECT_THROW(Load(*bytes), Exception::SaveStateLoadError);
        EXPECT_TRUE(sprDma.Spr0Finished);
        EXPECT_FALSE(sprDma.Spr1Finished);
        EXPECT_EQ(99u, sprDma.SprMfifoTransferred);
    }
}

// SPR1's start schedules its first step: the cycle of that step tells a second start.
TEST_F(SprStateTest, AStartHeldAtSaveTimeRunsOnceAfterTheLoad) {
    dmaWriteChcr(EeEventSpr1, 0x100, dmaChannelStartOp(EeEventSpr1)); // DMAE off: held
    ASSERT_EQ(0x200u, DmaPendingMask);
    const EeHwRegBlock regs = eeHwRegs;
    const EeCoreRegs core = eeRegs;
    const std::vector<u8> section = Save();

    // A fresh process: nothing held until the load has put registers and events back.
    DmaPendingMask = 0;
    eeHwRegs = regs;
    eeRegs = core;
    Load(section);
    dmacRebuildPendingMask();

    EXPECT_EQ(0x200u, DmaPendingMask);
    const u32 spr1Event = 1u << EeEventSpr1;
    EXPECT_EQ(0u, eeRegs.interrupt & spr1Event);
    eeRegs.cycle = 500;
    WriteCtrl(1);
    EXPECT_NE(0u, eeRegs.interrupt & spr1Event);
    EXPECT_EQ(500u, eeRegs.sCycle[EeEventSpr1]);
    eeRegs.cycle = 600;
    WriteCtrl(0);
    WriteCtrl(1);
    EXPECT_EQ(500u, eeRegs.sCycle[EeEventSpr1]) << "started a second time";
}

} // namespace
