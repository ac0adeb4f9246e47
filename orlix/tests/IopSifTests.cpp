// The SIF with the real IOP side: the IOP's channel 10 started by its register writes
// while the EE runs its source chain, the bytes arriving in IOP RAM, event 10 ending the
// channel with its DICR2 flag and I_STAT bit 3, and the IOP taking the interrupt.

#include "DmaTestSupport.h"

#include "EeEventSeams.h"
#include "IopCore.h"
#include "IopHw.h"
#include "IopMem.h"
#include "Sif.h"

namespace {

const u32 Chain = DmaModeChain << DmaChcr::ModeShift;

class IopSifTest : public DmaMachineTest {
protected:
    EeEventSeams savedEeSeams;
    void SetUp() override {
        DmaMachineTest::SetUp();
        ASSERT_NE(nullptr, GuestMemory.iopMem);
        savedEeSeams = eeSeams;
        iopInstallSeams();
        eeSeams = savedEeSeams; // the EE event test does not run IOP slices here
        iopCpuReset();
        sifResetAll();
        sifInstallDmaSeams();
        ControllerOn();
    }
    void TearDown() override {
        sifIop = {};
        iopUnitSeams = {};
        sifResetAll();
        DmaMachineTest::TearDown();
    }
    static u32 IopWord(u32 addr) {
        u32 w;
        std::memcpy(&w, GuestMemory.iopMem + addr, 4);
        return w;
    }
};

TEST_F(IopSifTest, Sif1StartedByIopRegistersEndsWithItsInterrupt) {
    // One EE end tag carrying the IOP tag and four data words.
    const u32 chain[12] = {2u | (7u << 28), 0, 0, 0,           0x30000u | 0x80000000u, 4, 0, 0,
                           0xA0A0A0A0,       0xB1B1B1B1, 0xC2C2C2C2, 0xD3D3D3D3};
    std::memcpy(Ram(0x4000), chain, sizeof(chain));
    dmaChannel(EeEventSif1).tadr = 0x4000;
    GuestWrite32(EeHwAddr::DmaSif1, Chain | DmaChcr::Str);

    iopHwWrite32_Page1(0x1F801570, 1u << 15); // DPCR2: channel 10
    iopHwWrite32_Page1(0x1F801574, 1u << 19); // DICR2: its interrupt
    iopHwWrite32_Page1(0x1F801074, 1u << 3);  // I_MASK: DMA
    iopHwWrite32_Page1(0x1F801078, 1);        // I_CTRL
    iopHwWrite32_Page1(0x1F801538, 0x01000000);

    EXPECT_EQ(0xA0A0A0A0u, IopWord(0x30000));
    EXPECT_EQ(0xD3D3D3D3u, IopWord(0x3000C));
    EXPECT_EQ(0x30010u, iopHwReg32(0x1F801530));
    ASSERT_TRUE(iopRegs.eventPending & (1u << IopEventSif1));
    EXPECT_TRUE(iopHwReg32(0x1F801538) & (1u << 24));

    iopRegs.cp0[IopCop0::Sr] = 0x401; // interrupts on, IM bit 10
    iopRegs.cycle += iopRegs.eventDelta[IopEventSif1];
    iopEventTest();
    EXPECT_EQ(0u, iopHwReg32(0x1F801538) & (1u << 24));
    EXPECT_EQ(1u << 27, iopHwReg32(0x1F801574) & 0xFF000000);
    EXPECT_EQ(8u, iopHwReg32(0x1F801070) & 8);
    EXPECT_TRUE(iopRegs.cp0[IopCop0::Cause] & (1u << 19));
    EXPECT_EQ(0x80000080u, iopRegs.pc);
}

} // namespace
