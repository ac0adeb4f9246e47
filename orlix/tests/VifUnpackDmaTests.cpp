// UNPACK on the real VIF DMA channels: a chain whose tags cut the unpack's data into
// blocks lands the same writes in VU data memory as one whole block would, with the
// stream's next word as V3's w.

#include "DmaTestSupport.h"

#include "Vif.h"
#include "VifDma.h"
#include "VifUnpack.h"

namespace {

u32 Code(u32 cmd, u32 num = 0, u32 imm = 0) {
    return (cmd << 24) | (num << 16) | imm;
}

class VifUnpackDmaTest : public DmaMachineTest {
protected:
    void SetUp() override {
        DmaMachineTest::SetUp();
        vif0ResetState();
        vif1ResetState();
    }
    void TearDown() override {
        vif0ResetState();
        vif1ResetState();
        DmaMachineTest::TearDown();
    }
    static void Put(u32 addr, const std::vector<u32>& words) {
        std::memcpy(Ram(addr), words.data(), 4 * words.size());
    }
    // Runs the channel's event until it is no longer pending.
    static void Run(u32 unit) {
        for (int i = 0; i < 40 && Pending(unit); ++i)
            RunDue(unit);
    }
};

TEST_F(VifUnpackDmaTest, AChainCutThroughTheDataWritesAsOneBlock) {
    ControllerOn();
    for (u32 unit : {0u, 1u}) {
        SCOPED_TRACE(unit);
        ASSERT_NE(nullptr, vuRegs[unit].DataMem);
        std::memset(vuRegs[unit].DataMem, 0, unit ? 0x4000 : 0x1000);
        // V3-32, NUM 3: nine words, six in the first tag's block and three in the second,
        // followed there by a MARK, which is also the last element's w.
        const u32 d[9] = {0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x30, 0x31, 0x32};
        DmaMachineTest::Tag(Ram(0x3000), 2, DmaTagCnt, 0);
        Put(0x3010, {Code(VifCmd::Stcycl, 0, 0x0101), Code(0x68, 3, 0x10), d[0], d[1], d[2], d[3],
                     d[4], d[5]});
        DmaMachineTest::Tag(Ram(0x3030), 1, DmaTagCnt, 0);
        Put(0x3040, {d[6], d[7], d[8], Code(VifCmd::Mark, 0, 0x55)});
        DmaMachineTest::Tag(Ram(0x3050), 0, DmaTagEnd, 0);
        dmaChannel(unit).tadr = 0x3000;
        dmaChannel(unit).qwc = 0;
        GuestWrite32(unit ? EeHwAddr::DmaVif1 : EeHwAddr::DmaVif0,
                     (1u << DmaChcr::ModeShift) | DmaChcr::Dir | DmaChcr::Str);
        Run(unit);
        EXPECT_FALSE(dmaChannel(unit).str());
        const u32* q = reinterpret_cast<const u32*>(vuRegs[unit].DataMem + 0x100);
        const u32 want[12] = {0x10, 0x11, 0x12, 0x20, 0x20, 0x21,
                              0x22, 0x30, 0x30, 0x31, 0x32, Code(VifCmd::Mark, 0, 0x55)};
        EXPECT_EQ(0, std::memcmp(want, q, sizeof(want)));
        EXPECT_EQ(0x55u, vifRegs(unit).mark);
        EXPECT_EQ(0u, vifState[unit].cmd);
    }
}

} // namespace
