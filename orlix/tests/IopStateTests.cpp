// The IOP's savestate blocks: sizes as the format fixes them, a round trip through the
// stream in both directions, and a short stream that changes nothing.

#include "IopState.h"

#include "MemoryTypes.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Gives each test its own IOP memory by swapping the global pointer. The destructor puts the old
// pointer back, even when a test has set it to null. The registers, the event cycle and the
// hardware block are globals and keep what a test leaves in them.
class IopStateTest : public ::testing::Test {
protected:
    IopStateTest() : m_mem(IopMemOffset::Total), m_saved(GuestMemory.iopMem) {
        GuestMemory.iopMem = m_mem.data();
    }
    ~IopStateTest() override { GuestMemory.iopMem = m_saved; }

    // Saving and loading share this one order, which fixes each block's offset in the stream; a
    // reader has to ask for the blocks just as the writer laid them down.
    static void FreezeAll(StateFreezeBase& s) {
        iopFreezeCpuRegs(s);
        iopFreezeNextEventCycle(s);
        iopFreezeSifArea(s);
        iopFreezeRam(s);
        iopFreezeHwRegs(s);
    }

    std::vector<u8> m_mem;
    u8* m_saved;
};

TEST_F(IopStateTest, RoundTripRestoresEveryBlock) {
    // The multiplier is odd, so every word gets a different value and a skipped or swapped word
    // shows up.
    for (u32 i = 0; i < sizeof(iopRegs) / 4; ++i)
        reinterpret_cast<u32*>(&iopRegs)[i] = 0x9E3779B9u * (i + 1);
    iopNextEventCycle = -12345;
    // i * 7 alone repeats every 256 bytes as a u8; the i >> 16 term tells neighbouring 64 KiB
    // banks apart.
    for (u32 i = 0; i < IopMemOffset::Total; ++i)
        m_mem[i] = u8(i * 7 + (i >> 16));
    for (u32 i = 0; i < IopHwRegBlockSize; ++i)
        IopHwRegBlock[i] = u8(i ^ 0x5A);
    const IopCoreRegs regs = iopRegs;
    const std::vector<u8> mem = m_mem;
    std::vector<u8> hw(IopHwRegBlock, IopHwRegBlock + IopHwRegBlockSize);

    VmStateBuffer buffer(L"iop state");
    SaveStateWriter writer(buffer);
    FreezeAll(writer);
    // The terms follow FreezeAll's order and come to 2163740 bytes.
    EXPECT_EQ(writer.Position(), s32(792 + 4 + 256 + 0x200000 + 0x10000));

    // Wiped so that a block can compare equal only if the reader wrote it back.
    std::memset(&iopRegs, 0, sizeof(iopRegs));
    iopNextEventCycle = 0;
    std::memset(m_mem.data(), 0, m_mem.size());
    std::memset(IopHwRegBlock, 0, IopHwRegBlockSize);

    SaveStateReader reader(buffer);
    FreezeAll(reader);
    EXPECT_EQ(reader.Position(), writer.Position());
    EXPECT_EQ(std::memcmp(&iopRegs, &regs, sizeof(regs)), 0);
    EXPECT_EQ(iopNextEventCycle, -12345);
    EXPECT_EQ(std::memcmp(m_mem.data(), mem.data(), IopMemOffset::Expansion), 0);
    EXPECT_EQ(std::memcmp(m_mem.data() + IopMemOffset::Sif, mem.data() + IopMemOffset::Sif, 256),
              0);
    EXPECT_EQ(std::memcmp(IopHwRegBlock, hw.data(), hw.size()), 0);
    // The register file leads the stream in its fixed layout: pc at 520.
    u32 pc;
    std::memcpy(&pc, buffer.GetPtr(520), 4);
    EXPECT_EQ(pc, regs.pc);
}

TEST_F(IopStateTest, AShortStreamThrowsAndChangesNothing) {
    VmStateBuffer buffer(L"short");
    // 100 bytes fall short of the 792 that the register block takes.
    buffer.MakeRoomFor(100);
    iopRegs.pc = 0xBFC00000;
    SaveStateReader reader(buffer);
    EXPECT_THROW(iopFreezeCpuRegs(reader), Exception::SaveStateLoadError);
    EXPECT_EQ(iopRegs.pc, 0xBFC00000u);
}

TEST_F(IopStateTest, UncommittedIopMemoryIsAnErrorNotALoss) {
    GuestMemory.iopMem = nullptr;
    VmStateBuffer buffer(L"none");
    SaveStateWriter writer(buffer);
    EXPECT_THROW(iopFreezeRam(writer), Exception::RuntimeError);
    EXPECT_THROW(iopFreezeSifArea(writer), Exception::RuntimeError);
    // The throw has to come before any byte is written.
    EXPECT_EQ(writer.Position(), 0);
}

} // namespace
