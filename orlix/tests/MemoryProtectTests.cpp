// EE RAM code-page protection with real page faults: a plain C++ store into a protected
// page faults, the RAM listener makes the page writable (manual mode), the recording EE
// interface receives exactly one Clear of the page's block and the store lands. Also the
// VU reserve's register reset and the "vuMicroRegs" freeze layout.

#include "Memory.h"
#include "R5900.h"
#include "System/SaveState.h"
#include "System/TraceLog.h"
#include "tests/ConsoleCapture.h"
#include "tests/EeMemorySuite.h"
#include "tests/VuProgram.h"

#include "Utilities/HostMemory.h"
#include "Utilities/PageFaultSource.h"

#include <csignal>
#include <unistd.h>
#include <cstdlib>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ClearCall {
    u32 addr;
    u32 size;
    bool operator==(const ClearCall& o) const { return addr == o.addr && size == o.size; }
};
std::vector<ClearCall> g_clears;
void RecordClear(u32 addr, u32 size) {
    g_clears.push_back({addr, size});
}

// The EE main memory block committed and mapped at physical 0 (RAM) and 0x1FC00000 (ROM),
// with a recording EE interface installed.
class RamProtectionTest : public ::testing::Test {
protected:
    EeCpuInterface recording = eeInterpreterInterface;
    EeCpuInterface* savedCpu = nullptr;

    static void SetUpTestSuite() { EeMemorySuite::Create(); }
    static void TearDownTestSuite() { EeMemorySuite::Destroy(); }

    void SetUp() override {
        ASSERT_NE(nullptr, GuestMemory.eeMem);
        // Ending exactly at the bound is legal (where the fallback places it under ASan).
        ASSERT_LE(reinterpret_cast<uptr>(GuestMemory.eeMem) + EeMemSize::Total, 0x80000000u);
        VtlbInit();
        VtlbMapBlock(GuestMemory.eeMem, 0, EeMemSize::MainRam);
        VtlbMapBlock(EeMemArea(EeMemOffset::Rom), 0x1FC00000, EeMemSize::Rom);
        recording.Clear = RecordClear;
        savedCpu = eeCpu;
        eeCpu = &recording;
        RamPageProtectionReset();
        g_clears.clear();
    }
    void TearDown() override {
        RamPageProtectionReset();
        eeCpu = savedCpu;
        SysConsole.eeRecPerf.Enabled = false;
    }

    static volatile u32* RamWord(u32 offset) {
        return reinterpret_cast<volatile u32*>(GuestMemory.eeMem + offset);
    }
    static const RamPageProtection& Entry(u32 offset) {
        return RamPageProtectionTable[offset >> 12];
    }
};

TEST_F(RamProtectionTest, WriteToProtectedPageUnprotectsClearsOnceAndLands) {
    RamPageMarkProtected(0x80012345); // through the kernel segment's address
    EXPECT_EQ(RamProtWrite, Entry(0x12000).protMode);
    EXPECT_EQ(0x80012000u, Entry(0x12000).blockAddress);
    EXPECT_EQ(0, RamPageQueryMode(0x12000));

    *RamWord(0x12010) = 0xFEEDFACE; // faults: the page is read-only

    EXPECT_EQ(0xFEEDFACEu, *RamWord(0x12010));
    EXPECT_EQ(RamProtManual, Entry(0x12000).protMode);
    EXPECT_EQ(1, RamPageQueryMode(0x12000));
    ASSERT_EQ(1u, g_clears.size());
    EXPECT_EQ((ClearCall{0x80012000, 1024}), g_clears[0]);

    *RamWord(0x12020) = 1; // manual mode: writable, no further clear
    EXPECT_EQ(1u, g_clears.size());
}

TEST_F(RamProtectionTest, ProtectionModesAndTheirLogLines) {
    SysConsole.eeRecPerf.Enabled = true;
    CapturedConsole log;

    RamPageMarkProtected(0x00034000);
    RamPageMarkProtected(0xA0034800); // already protected: address only, no line
    EXPECT_EQ(0xA0034000u, Entry(0x34000).blockAddress);
    *RamWord(0x34004) = 5;
    RamPageMarkProtected(0x00034000); // manual -> protected again
    *RamWord(0x34008) = 6;

    const std::vector<wxString> lines = log.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"Protected page @ 0x00034", lines[0]);
    EXPECT_EQ(L"Re-protecting page @ 0x00034", lines[1]);
    ASSERT_EQ(2u, g_clears.size());
    EXPECT_EQ(0xA0034000u, g_clears[0].addr); // the last block that asked for the page
    EXPECT_EQ(0x00034000u, g_clears[1].addr);
    EXPECT_EQ(6u, *RamWord(0x34008));
}

TEST_F(RamProtectionTest, NoLinesWhileTheLogSourceIsOff) {
    CapturedConsole log;
    RamPageMarkProtected(0x00050000);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(RamProtectionTest, FaultsOutsideMainRamAreNotTakenByTheRamListener) {
    PageFaultSource* source = GetPageFaultSource();
    ASSERT_NE(nullptr, source);
    const uptr base = reinterpret_cast<uptr>(GuestMemory.eeMem);
    const uptr outside[] = {base + EeMemOffset::Scratch, base + EeMemOffset::Rom + 0x100, base - 4,
                            base + EeMemSize::Total};
    for (uptr addr : outside) {
        SCOPED_TRACE(addr);
        EXPECT_FALSE(source->Dispatch(PageFaultInfo(addr)));
    }
    EXPECT_TRUE(g_clears.empty());
    EXPECT_TRUE(source->Dispatch(PageFaultInfo(base + EeMemSize::MainRam - 1)));
}

// A real write fault in the scratchpad is no RAM listener's business: it stays unhandled
// and the process dies of it as it would without the listener.
TEST_F(RamProtectionTest, RealFaultInTheScratchpadIsNotTaken) {
    u8* scratch = EeMemArea(EeMemOffset::Scratch);
    EXPECT_EXIT(
        {
            // A listener that wrongly claims the fault would retry the write for ever: the
            // alarm ends that child quickly, with a signal the test does not accept.
            alarm(10);
            HostMemory::Protect(scratch, VtlbPageSize, PageAccess_ReadOnly());
            *reinterpret_cast<volatile u32*>(scratch) = 1;
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(g_clears.empty());
}

TEST_F(RamProtectionTest, ResetClearsTheTableAndMakesRamWritable) {
    for (u32 page : {0x0u, 0x1000u, 0x1FFF000u})
        RamPageMarkProtected(page);
    RamPageProtectionReset();
    for (u32 i = 0; i < RamPageCount; ++i)
        ASSERT_TRUE(RamPageProtectionTable[i].blockAddress == 0 &&
                    RamPageProtectionTable[i].protMode == 0)
            << i;
    *RamWord(0x1FFF000) = 9;
    *RamWord(0) = 9;
    EXPECT_TRUE(g_clears.empty());
}

TEST_F(RamProtectionTest, QueryModeOutsideMainRam) {
    struct Case {
        u32 paddr;
        int mode;
    } cases[] = {
        {0x00000000, 0},  {0x01FFF000, 0},  {0x02000000, -1},
        {0x1FC00000, -1}, {0x10000000, -1}, {0x30000000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paddr);
        EXPECT_EQ(c.mode, RamPageQueryMode(c.paddr));
    }
}

// --------------------------------------------------------------------------------------
//  VU memory
// --------------------------------------------------------------------------------------

TEST(VuOnChipMemory, ReserveSetsPointersAndResetClearsRegisters) {
    CreatePageFaultSource();
    {
        VuOnChipMemoryReserve vu;
        vu.Reserve();
        u8* base = vu.GetPtr();
        ASSERT_NE(nullptr, base);
        EXPECT_EQ(base, vuRegs[0].MicroMem);
        EXPECT_EQ(base + 0x1000, vuRegs[0].DataMem);
        EXPECT_EQ(base + 0x2000, vuRegs[1].MicroMem);
        EXPECT_EQ(base + 0x6000, vuRegs[1].DataMem);

        for (VuUnitRegs& regs : vuRegs) {
            std::memset(regs.VF, 0x3C, sizeof(regs.VF));
            std::memset(regs.VI, 0x3C, sizeof(regs.VI));
            std::memset(&regs.ACC, 0x3C, sizeof(regs.ACC));
        }
        vu.Reset();
        EXPECT_TRUE(vu.IsCommitted());
        for (u32 i = 0; i < VuMemOffset::Total; ++i)
            ASSERT_EQ(0, base[i]) << i;
        for (const VuUnitRegs& regs : vuRegs) {
            EXPECT_EQ(0.0f, regs.VF[0].F[0]);
            EXPECT_EQ(0.0f, regs.VF[0].F[1]);
            EXPECT_EQ(0.0f, regs.VF[0].F[2]);
            EXPECT_EQ(1.0f, regs.VF[0].F[3]);
            const u8* rest = reinterpret_cast<const u8*>(&regs.VF[1]);
            for (size_t i = 0; i < sizeof(regs.VF) - 16 + sizeof(regs.VI) + sizeof(regs.ACC); ++i)
                ASSERT_EQ(0, rest[i]) << i;
        }
        vu.Release();
        EXPECT_EQ(nullptr, vuRegs[0].MicroMem);
        EXPECT_EQ(nullptr, vuRegs[1].DataMem);
    }
    DestroyPageFaultSource();
}

// Records every block passed to the stream; the 32-byte tags are recorded by their text.
class RecordingFreezer : public SaveStateWriter {
public:
    VmStateBuffer buffer;
    std::vector<std::string> tags;
    std::vector<std::pair<const void*, u32>> blocks;
    RecordingFreezer() : SaveStateWriter(buffer) {}
    virtual void FreezeTag(const char* tag) { tags.push_back(tag); }
    void FreezeBytes(void* data, int size) override {
        if (size == SaveStateTagSize && data == m_tagspace)
            FreezeTag(m_tagspace);
        else
            blocks.push_back({data, u32(size)});
        SaveStateWriter::FreezeBytes(data, size);
    }
};

TEST(VuMicroRegsFreeze, LayoutIsAccCodeVfViPerUnit) {
    RecordingFreezer freezer;
    freezer.FreezeVuMicroRegs();
    ASSERT_EQ(std::vector<std::string>{"vuMicroRegs"}, freezer.tags);
    std::vector<std::pair<const void*, u32>> expected;
    for (VuUnitRegs& regs : vuRegs) {
        expected.push_back({&regs.ACC, 16});
        expected.push_back({&regs.Code, 4});
        expected.push_back({regs.VF, 512});
        expected.push_back({regs.VI, 512});
    }
    EXPECT_EQ(expected, freezer.blocks);
    u32 total = 0;
    for (const auto& block : freezer.blocks)
        total += block.second;
    EXPECT_EQ(VuMicroRegsFreezeSize, total);
}

// A state frozen while a micro program runs would lose its pending branch, end bit and
// flags: the running programs are finished first, and only when one runs.
TEST(VuMicroRegsFreeze, FinishesRunningProgramsFirst) {
    static std::vector<std::string>* order;
    std::vector<std::string> events;
    order = &events;
    struct LoggingFreezer : RecordingFreezer {
        // The running bits as the section begins: the programs must have ended by then.
        void FreezeTag(const char* tag) override {
            const u32 running =
                vuRegs[0].VI[VuVi::VpuStat].UL[0] & (VuVpuStat::Vu0Running | VuVpuStat::Vu1Running);
            order->push_back(std::string(tag) + (running ? " while running" : ""));
        }
    } freezer;
    const struct {
        u32 vpuStat;
        bool ran[2]; // which unit's program ran to its end
    } rows[] = {
        {0x000, {false, false}}, {0x001, {true, false}},  {0x100, {false, true}},
        {0x101, {true, true}},   {0x606, {false, false}}, // stop bits only: nothing runs
    };
    const u32 endPair[4] = {VuTest::LowerNop, VuTest::UpperNop | VuUpperBit::E, VuTest::LowerNop,
                            VuTest::UpperNop};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.vpuStat);
        VuTest::VuProgram program(0, 0);
        for (VuUnitRegs& vu : vuRegs)
            std::memcpy(vu.MicroMem, endPair, sizeof(endPair)); // an E pair at TPC 0
        events.clear();
        vuRegs[0].VI[VuVi::VpuStat].UL[0] = row.vpuStat;
        freezer.FreezeVuMicroRegs();
        EXPECT_EQ(std::vector<std::string>{"vuMicroRegs"}, events);
        for (u32 unit = 0; unit < 2; ++unit)
            EXPECT_EQ(row.ran[unit], vuRegs[unit].Cycle != 0) << "unit " << unit;
        EXPECT_EQ(row.vpuStat & ~0x101u, vuRegs[0].VI[VuVi::VpuStat].UL[0]);
    }
}

} // namespace
