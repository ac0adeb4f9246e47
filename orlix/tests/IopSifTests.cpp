// The SIF with the real IOP side: the IOP's channel 10 started by its register writes
// while the EE runs its source chain, the bytes arriving in IOP RAM, event 10 ending the
// channel with its DICR2 flag and I_STAT bit 3, and the IOP taking the interrupt.

#include "DmaTestSupport.h"
#include "HostTools.h"

#include "IopCore.h"
#include "IopHw.h"
#include "IopMem.h"
#include "R3000A.h"
#include "Sif.h"

namespace {

const u32 Chain = DmaModeChain << DmaChcr::ModeShift;

class IopSifTest : public DmaMachineTest {
protected:
    void SetUp() override {
        DmaMachineTest::SetUp();
        ASSERT_NE(nullptr, GuestMemory.iopMem);
        iopCpuReset();
        sifResetAll();
        ControllerOn();
    }
    void TearDown() override {
        sifResetAll();
        DmaMachineTest::TearDown();
    }
    // DMA on, the channels 7-13 interrupt of `channel`, the DMA line of the interrupt
    // controller, then CHCR written with the start bit.
    static void StartIopChannel(u32 channel) {
        const u32 n = channel - 7;
        iopHwWrite32_Page1(0x1F801570, 1u << (4 * n + 3)); // DPCR2
        iopHwWrite32_Page1(0x1F801574, 1u << (16 + n));    // DICR2
        iopHwWrite32_Page1(0x1F801074, 1u << 3);           // I_MASK: DMA
        iopHwWrite32_Page1(0x1F801078, 1);                 // I_CTRL
        iopHwWrite32_Page1(0x1F801500 + 0x10 * n + 8, 0x01000000);
    }
    // The channel's event falls due: it ends with its flag, I_STAT bit 3, and the IOP
    // takes the interrupt.
    static void ExpectEndedWithInterrupt(u32 channel, u32 event) {
        const u32 n = channel - 7;
        const u32 chcr = 0x1F801500 + 0x10 * n + 8;
        ASSERT_TRUE(iopRegs.eventPending & (1u << event));
        EXPECT_TRUE(iopHwReg32(chcr) & (1u << 24));
        iopRegs.cp0[IopCop0::Sr] = 0x401; // interrupts on, IM bit 10
        iopRegs.cycle += iopRegs.eventDelta[event];
        iopEventTest();
        EXPECT_EQ(0u, iopHwReg32(chcr) & (1u << 24));
        EXPECT_EQ(1u << (24 + n), iopHwReg32(0x1F801574) & 0xFF000000);
        EXPECT_EQ(8u, iopHwReg32(0x1F801070) & 8);
        EXPECT_TRUE(iopRegs.cp0[IopCop0::Cause] & (1u << (16 + n)));
        EXPECT_EQ(0x80000080u, iopRegs.pc);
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

    StartIopChannel(10);

    EXPECT_EQ(0xA0A0A0A0u, IopWord(0x30000));
    EXPECT_EQ(0xD3D3D3D3u, IopWord(0x3000C));
    EXPECT_EQ(0x30010u, iopHwReg32(0x1F801530));
    ExpectEndedWithInterrupt(10, IopEventSif1);
}

TEST_F(IopSifTest, Sif0StartedByIopRegistersEndsWithItsInterrupt) {
    // The IOP's tag list at 0x1000: one last block of 4 words at 0x31000, sent to the EE
    // behind a destination end tag for 0x5000.
    const u32 tag[4] = {0x31000u | 0x80000000u, 4, 1u | (7u << 28), 0x5000};
    const u32 data[4] = {0x11112222, 0x33334444, 0x55556666, 0x77778888};
    std::memcpy(GuestMemory.iopMem + 0x1000, tag, sizeof(tag));
    std::memcpy(GuestMemory.iopMem + 0x31000, data, sizeof(data));
    iopHwWrite32_Page1(0x1F80152C, 0x1000); // channel 9 TADR
    GuestWrite32(EeHwAddr::DmaSif0, Chain | DmaChcr::Str);
    StartIopChannel(9);

    EXPECT_EQ(0, std::memcmp(Ram(0x5000), data, sizeof(data)));
    EXPECT_EQ(0x1010u, iopHwReg32(0x1F80152C));
    ExpectEndedWithInterrupt(9, IopEventSif0);
}

// The same SIF1 transfer, channel 10 started by an R3000 program the host's assembler
// built: its register stores reach the DMA through the IOP's own memory map.
const char StartSif1Program[] = R"(
    .set noreorder
    lui     $8, 0x1f80
    li      $9, 0x8000          # DPCR2: channel 10
    sw      $9, 0x1570($8)
    lui     $9, 0x8             # DICR2: channel 10's interrupt
    sw      $9, 0x1574($8)
    li      $9, 8               # I_MASK: DMA
    sw      $9, 0x1074($8)
    li      $9, 1               # I_CTRL
    sw      $9, 0x1078($8)
    lui     $9, 0x0100          # CHCR: start
    sw      $9, 0x1538($8)
1:  b       1b
    nop
)";

TEST_F(IopSifTest, AnIopProgramStartsSif1WhileTheEeRunsItsChain) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(HostTools::WriteFile(dir / "start.S", StartSif1Program, sizeof(StartSif1Program) - 1));
    ASSERT_TRUE(HostTools::RunAll(
        {"mipsel-linux-gnu-as -march=r3000 -EL -o " + dir / "start.o" + " " + dir / "start.S",
         "mipsel-linux-gnu-objcopy -O binary -j .text " + dir / "start.o" + " " + dir / "start.bin"}));
    std::vector<unsigned char> code;
    ASSERT_TRUE(HostTools::ReadFile(dir / "start.bin", code));
    ASSERT_GE(code.size(), 13u * 4); // the section is padded to 16 bytes
    std::memcpy(GuestMemory.iopMem + 0x100, code.data(), code.size());

    const u32 chain[12] = {2u | (7u << 28), 0, 0, 0,           0x30000u | 0x80000000u, 4, 0, 0,
                           0x01020304,       0x05060708, 0x090A0B0C, 0x0D0E0F10};
    std::memcpy(Ram(0x4000), chain, sizeof(chain));
    dmaChannel(EeEventSif1).tadr = 0x4000;
    GuestWrite32(EeHwAddr::DmaSif1, Chain | DmaChcr::Str);

    iopRegs.pc = 0x80000100;
    const u32 loop = 0x80000100 + 11 * 4;
    for (int n = 0; n < 100 && iopRegs.pc != loop; ++n)
        iopIntExecuteOne();
    ASSERT_EQ(loop, iopRegs.pc);
    EXPECT_EQ(0x01020304u, IopWord(0x30000));
    EXPECT_EQ(0x0D0E0F10u, IopWord(0x3000C));
    ExpectEndedWithInterrupt(10, IopEventSif1);
}

} // namespace
